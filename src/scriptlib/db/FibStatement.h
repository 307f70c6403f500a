// What the Firebird components share inside this folder: one prepared
// statement with its descriptors, and the text forms of its values.
#pragma once

#include "rtl/DateTime.h"
#include "rtl/SysUtils.h"
#include "scriptlib/db/FibDatabase.h"
#include "scriptlib/db/FibLibrary.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace scriptlib::db::fib {

using Status = ISC_STATUS_ARRAY;


inline std::string Upper(std::string s) { return FoldFieldName(s); }

// Strips spaces, tabs, carriage returns and line feeds from both ends; an empty or all-blank
// string gives "".
inline std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// Appends the item byte, one length byte and then the value. The length has to fit that single
// byte, so a longer value raises before anything is appended and leaves dpb as it was.
inline void AddDpbString(std::string& dpb, char item, const std::string& value) {
  if (value.size() > 255) throw EDatabaseError("A connection parameter is longer than 255 bytes");
  dpb += item;
  dpb += char(value.size());
  dpb += value;
}

// Formats a scaled integer ("12345", scale -2 -> "123.45").
inline std::string ScaledText(int64_t v, int scale) {
  // A non-negative scale appends that many zeros: 12 at scale 2 gives "1200". Zero stays "0" at
  // any scale.
  if (scale >= 0) {
    std::string s = std::to_string(v);
    if (v != 0) s.append(size_t(scale), '0');
    return s;
  }
  bool neg = v < 0;
  // The magnitude is taken in unsigned arithmetic, so the most negative int64 value is handled
  // without overflowing a signed negation.
  uint64_t u = neg ? uint64_t(0) - uint64_t(v) : uint64_t(v);
  std::string digits = std::to_string(u);
  size_t frac = size_t(-scale);
  // Pads with leading zeros so at least one digit comes before the point: 5 at scale -3 becomes
  // "0005", which is then written as "0.005".
  if (digits.size() <= frac) digits.insert(0, frac - digits.size() + 1, '0');
  digits.insert(digits.size() - frac, ".");
  return (neg ? "-" : "") + digits;
}

// Pads only with a single leading zero, so it expects values from 0 to 99.
inline std::string Two(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }
inline std::string DateText(const tm& t) {
  return std::to_string(t.tm_year + 1900) + "-" + Two(t.tm_mon + 1) + "-" + Two(t.tm_mday);
}
inline std::string TimeText(const tm& t) { return Two(t.tm_hour) + ":" + Two(t.tm_min) + ":" + Two(t.tm_sec); }

// The server keeps a time of day in ten-thousandths of a second, which the
// calendar form it decodes to drops: the fraction is taken from the raw
// value and written back with every digit it has.
inline constexpr int64_t kTicksPerSecond = 10000;
inline constexpr int64_t kTicksPerDay = 86400 * kTicksPerSecond;
// "" for whole seconds, else "." and three or four digits.
inline std::string FractionText(int64_t ticksOfDay) {
  // Adding kTicksPerSecond and dropping the first digit gives a zero-padded four-digit fraction.
  // For example, f = 500 gives "10500", then "0500", and dropping one trailing zero leaves ".050".
  // Only one zero is ever dropped, which keeps three or four digits.
  const int64_t f = ticksOfDay % kTicksPerSecond;
  if (f == 0) return {};
  std::string digits = std::to_string(kTicksPerSecond + f).substr(1);
  if (digits.back() == '0') digits.pop_back();
  return "." + digits;
}
// The time of day of a TDateTime, in ticks (its sign is the date's).
inline int64_t TicksOfDay(double value) {
  // Takes the magnitude of the fractional part, so a negative value yields a non-negative tick
  // count. Rounding could reach a full day, so the result is clamped to kTicksPerDay - 1 and never
  // prints 24:00:00. For example, 0.5 gives 432000000 ticks, which is 12:00:00.
  return std::min<int64_t>(std::llround(std::fabs(value - std::trunc(value)) * double(kTicksPerDay)), kTicksPerDay - 1);
}
// A TDateTime as the server reads a parameter's text: the date, the time of
// day or both, with the fraction of a second.
inline std::string DateTimeParamText(double value, bool date, bool time) {
  const int64_t ticks = TicksOfDay(value);
  std::string out;
  // The date part is formatted from the whole days only; the time is built separately from the
  // rounded ticks.
  if (date) out = rtl::FormatDateTime("yyyy-mm-dd", std::trunc(value));
  if (time) {
    const int64_t secs = ticks / kTicksPerSecond;
    out += (date ? " " : "") + Two(int(secs / 3600)) + ":" + Two(int(secs / 60 % 60)) + ":" + Two(int(secs % 60)) +
           FractionText(ticks);
  }
  return out;
}

// One prepared statement with its output (and input) descriptors.
class Statement {
 public:
  // Keeps references only, so the database and the transaction must outlive the statement.
  Statement(TFIBDatabase& db, TFIBTransaction& tr) : db_(db), tr_(tr) {}
  // Drops the statement handle on destruction and ignores the status of that call.
  ~Statement() {
    if (handle_) {
      Status st;
      Fib().isc_dsql_free_statement(st, &handle_, DSQL_drop);
    }
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  void Prepare(const std::string& sql) {
    Status st;
    isc_db_handle dbh = isc_db_handle(db_.Handle());
    if (Fib().isc_dsql_allocate_statement(st, &dbh, &handle_)) db_.RaiseStatus(st);
    // Prepares first with a descriptor for a single column. The buffer comes from raw operator
    // new, which the FreeDa deleter pairs with.
    out_.reset(static_cast<XSQLDA*>(::operator new(XSQLDA_LENGTH(1))));
    std::memset(out_.get(), 0, XSQLDA_LENGTH(1));
    out_->version = SQLDA_VERSION1;
    out_->sqln = 1;
    isc_tr_handle* trh = reinterpret_cast<isc_tr_handle*>(&tr_.Handle());
    if (Fib().isc_dsql_prepare(st, trh, &handle_, 0, sql.c_str(), unsigned(db_.SQLDialect), out_.get()))
      db_.RaiseStatus(st);
    // When the statement has more columns than the descriptor holds, a descriptor of exactly that
    // size is made and described again. For example, five columns get XSQLDA_LENGTH(5).
    if (out_->sqld > out_->sqln) {
      short n = out_->sqld;
      out_.reset(static_cast<XSQLDA*>(::operator new(XSQLDA_LENGTH(n))));
      std::memset(out_.get(), 0, XSQLDA_LENGTH(n));
      out_->version = SQLDA_VERSION1;
      out_->sqln = n;
      if (Fib().isc_dsql_describe(st, &handle_, SQLDA_VERSION1, out_.get())) db_.RaiseStatus(st);
    }
    cols_ = out_->sqld;
    // The reply is the item byte, a two-byte length and then the value; at most four bytes of the
    // value are read. If the call fails or the reply starts with another item, stmtType_ stays 0
    // and Execute takes the cursor path.
    char item = isc_info_sql_stmt_type;
    char info[16] = {};
    if (!Fib().isc_dsql_sql_info(st, &handle_, 1, &item, sizeof info, info) && info[0] == isc_info_sql_stmt_type) {
      short len = short(Fib().isc_vax_integer(info + 1, 2));
      stmtType_ = int(Fib().isc_vax_integer(info + 3, std::min<short>(len, 4)));
    }
    size_t total = 0;
    std::vector<size_t> offsets;
    for (int i = 0; i < cols_; ++i) {
      XSQLVAR& v = out_->sqlvar[i];
      // A varying column gets two extra bytes for its length prefix, and each column starts on an
      // 8-byte boundary. For example, a 3-byte text column and a 10-byte varying column get
      // offsets 0 and 8, a total of 20, and a 28-byte buffer.
      size_t len = size_t(v.sqllen) + ((v.sqltype & ~1) == SQL_VARYING ? 2 : 0);
      total = (total + 7) & ~size_t(7);
      offsets.push_back(total);
      total += len;
    }
    // sqldata and sqlind point into buffer_ and nulls_, so these two vectors must not be resized
    // until the next Prepare reassigns both.
    buffer_.assign(total + 8, 0);
    nulls_.assign(size_t(cols_), 0);
    for (int i = 0; i < cols_; ++i) {
      out_->sqlvar[i].sqldata = reinterpret_cast<ISC_SCHAR*>(buffer_.data() + offsets[size_t(i)]);
      out_->sqlvar[i].sqlind = &nulls_[size_t(i)];
    }
  }

  // Every parameter goes as text; the server converts it to the column's
  // type. A null or empty Variant is a null.
  void BindParams(const std::vector<rtl::Variant>& params) {
    Status st;
    short n = short(params.size());
    // The descriptor is sized to the number of values given, with at least one slot. describe_bind
    // then reports how many parameters the statement actually takes.
    in_.reset(static_cast<XSQLDA*>(::operator new(XSQLDA_LENGTH(n ? n : 1))));
    std::memset(in_.get(), 0, XSQLDA_LENGTH(n ? n : 1));
    in_->version = SQLDA_VERSION1;
    in_->sqln = n ? n : 1;
    if (Fib().isc_dsql_describe_bind(st, &handle_, SQLDA_VERSION1, in_.get())) db_.RaiseStatus(st);
    if (in_->sqld != n)
      throw EDatabaseError("The statement takes " + std::to_string(in_->sqld) + " parameters, " +
                           std::to_string(n) + " were given");
    // These vectors are sized once before any pointer into them is taken. They must keep their
    // size until Execute has run, because the descriptor points at their elements.
    paramText_.assign(params.size(), {});
    paramNulls_.assign(params.size(), 0);
    paramBlobs_.assign(params.size(), ISC_QUAD{});
    for (size_t i = 0; i < params.size(); ++i) {
      const rtl::Variant& p = params[i];
      XSQLVAR& v = in_->sqlvar[i];
      const int described = v.sqltype & ~1;
      if (p.IsNull() || p.IsEmpty()) {
        paramNulls_[i] = -1;
      } else if (p.Type() == rtl::varDate) {
        // The server reads a date column's text as a date alone.
        paramText_[i] = DateTimeParamText(p.ToDouble(), described != SQL_TYPE_TIME, described != SQL_TYPE_DATE);
      } else if (p.Type() == rtl::varBoolean) {
        paramText_[i] = p.ToBool() ? "TRUE" : "FALSE";
      } else if (p.Type() == rtl::varCurrency) {
        // The raw currency value carries four decimals, so raw 12345 is sent as "1.2345".
        paramText_[i] = ScaledText(p.RawCurrency(), -4);
      } else if (p.IsFloat()) {
        paramText_[i] = rtl::FloatToStr(p.ToDouble());
      } else {
        paramText_[i] = p.ToAnsi();
      }
      // For a blob parameter the text is stored in a new blob, and the descriptor carries that
      // blob's ID instead of the text. A null leaves nothing written.
      if (described == SQL_BLOB && paramNulls_[i] == 0) {
        // A blob goes in as one, of any length, written in segments.
        paramBlobs_[i] = WriteBlob(paramText_[i]);
        v.sqltype = SQL_BLOB + 1;
        v.sqldata = reinterpret_cast<ISC_SCHAR*>(&paramBlobs_[i]);
        v.sqlind = &paramNulls_[i];
        continue;
      }
      // Every other parameter goes as nullable text. sqllen is a short, which caps the text at
      // 32767 bytes.
      if (paramText_[i].size() > 32767) throw EDatabaseError("A parameter value is longer than 32767 bytes");
      v.sqltype = SQL_TEXT + 1;
      v.sqlsubtype = 0;
      v.sqlscale = 0;
      v.sqllen = short(paramText_[i].size());
      v.sqldata = paramText_[i].data();
      v.sqlind = &paramNulls_[i];
    }
  }

  void Execute() {
    Status st;
    isc_tr_handle* trh = reinterpret_cast<isc_tr_handle*>(&tr_.Handle());
    // The row goes into out_ during the execution itself. Setting singletonRow_ to 1 makes the
    // first Fetch return that row and the second return false.
    if (stmtType_ == isc_info_sql_stmt_exec_procedure && cols_ > 0) {
      // A procedure call or a statement with RETURNING gives its one row
      // with the execution; it has no cursor to fetch from.
      if (Fib().isc_dsql_execute2(st, trh, &handle_, SQLDA_VERSION1, in_ ? in_.get() : nullptr, out_.get()))
        db_.RaiseStatus(st);
      singletonRow_ = 1;
      return;
    }
    // Without BindParams, in_ is empty and no input descriptor is passed.
    if (Fib().isc_dsql_execute(st, trh, &handle_, SQLDA_VERSION1, in_ ? in_.get() : nullptr)) db_.RaiseStatus(st);
  }

  // True when column i holds an exact decimal (a scaled integer).
  bool IsScaled(int i) const {
    const XSQLVAR& v = out_->sqlvar[i];
    int t = v.sqltype & ~1;
    return v.sqlscale < 0 && (t == SQL_SHORT || t == SQL_LONG || t == SQL_INT64);
  }

  bool Fetch() {
    // singletonRow_ is -1 for a cursor. After execute2 it is 1: the first call returns true and
    // leaves 0, and the next returns false.
    if (singletonRow_ >= 0) return singletonRow_-- > 0;
    Status st;
    ISC_STATUS r = Fib().isc_dsql_fetch(st, &handle_, SQLDA_VERSION1, out_.get());
    // A fetch status of 100 marks the end of the cursor. Any other non-zero status raises.
    if (r == 100) return false;
    if (r) db_.RaiseStatus(st);
    return true;
  }

  int Columns() const { return cols_; }
  std::string Name(int i) const {
    const XSQLVAR& v = out_->sqlvar[i];
    // The alias is used when it is non-empty, otherwise the column's own name.
    return v.aliasname_length ? std::string(v.aliasname, size_t(v.aliasname_length))
                              : std::string(v.sqlname, size_t(v.sqlname_length));
  }

  // The column's value as text, none for a null.
  std::optional<std::string> Text(int i, size_t maxBytes) {
    const XSQLVAR& v = out_->sqlvar[i];
    // Only nullable types, which have the low type bit set, have their indicator checked.
    if ((v.sqltype & 1) && *v.sqlind < 0) return std::nullopt;
    const char* d = v.sqldata;
    switch (v.sqltype & ~1) {
      case SQL_TEXT: return std::string(d, size_t(v.sqllen));
      case SQL_VARYING: {
        uint16_t n;
        std::memcpy(&n, d, 2);
        // The stored length is clamped to the declared length, so a bad prefix cannot read past
        // the column's slot.
        return std::string(d + 2, std::min<size_t>(n, size_t(v.sqllen)));
      }
      case SQL_SHORT: {
        int16_t x;
        std::memcpy(&x, d, 2);
        return ScaledText(x, v.sqlscale);
      }
      case SQL_LONG: {
        int32_t x;
        std::memcpy(&x, d, 4);
        return ScaledText(x, v.sqlscale);
      }
      case SQL_INT64: {
        int64_t x;
        std::memcpy(&x, d, 8);
        return ScaledText(x, v.sqlscale);
      }
      case SQL_FLOAT: {
        float x;
        std::memcpy(&x, d, 4);
        return rtl::FloatToStr(double(x));
      }
      case SQL_DOUBLE:
      case SQL_D_FLOAT: {
        double x;
        std::memcpy(&x, d, 8);
        return rtl::FloatToStr(x);
      }
      // Reads back as "True"/"False", whereas a parameter is sent as "TRUE"/"FALSE".
      case SQL_BOOLEAN: return std::string(*d ? "True" : "False");
      case SQL_TYPE_DATE: {
        tm t{};
        Fib().isc_decode_sql_date(reinterpret_cast<const ISC_DATE*>(d), &t);
        return DateText(t);
      }
      case SQL_TYPE_TIME: {
        tm t{};
        ISC_TIME time;
        std::memcpy(&time, d, sizeof time);
        Fib().isc_decode_sql_time(&time, &t);
        // The decoded calendar time holds whole seconds, so the fraction comes from the raw ticks.
        return TimeText(t) + FractionText(time);
      }
      case SQL_TIMESTAMP: {
        tm t{};
        ISC_TIMESTAMP ts;
        std::memcpy(&ts, d, sizeof ts);
        Fib().isc_decode_timestamp(&ts, &t);
        // A timestamp whose time is exactly midnight is written as its date alone.
        if (ts.timestamp_time == 0) return DateText(t);
        return DateText(t) + " " + TimeText(t) + FractionText(ts.timestamp_time);
      }
      // The blob is read in full, but raises once it passes maxBytes.
      case SQL_BLOB: return BlobText(*reinterpret_cast<const ISC_QUAD*>(d), maxBytes);
      case SQL_NULL: return std::nullopt;
      default: throw EDatabaseError("Field " + Name(i) + " has a type this client does not read");
    }
  }

  rtl::Variant Value(int i) {
    const XSQLVAR& v = out_->sqlvar[i];
    if ((v.sqltype & 1) && *v.sqlind < 0) return rtl::Variant::Null();
    const char* d = v.sqldata;
    switch (v.sqltype & ~1) {
      case SQL_SHORT:
      case SQL_LONG:
      case SQL_INT64:
        // An unscaled INT64 column gives a 64-bit Variant, while SMALLINT and INTEGER columns give
        // 32-bit ones.
        if (v.sqlscale == 0) {
          int64_t x = 0;
          if ((v.sqltype & ~1) == SQL_SHORT) { int16_t s; std::memcpy(&s, d, 2); x = s; }
          else if ((v.sqltype & ~1) == SQL_LONG) { int32_t s; std::memcpy(&s, d, 4); x = s; }
          else std::memcpy(&x, d, 8);
          if ((v.sqltype & ~1) == SQL_INT64) return rtl::Variant(x);
          return rtl::Variant(int32_t(x));
        }
        return ScaledValue(i);
      case SQL_FLOAT:
      case SQL_DOUBLE:
      // The number goes through FloatToStr's text and is parsed back. The 64-byte bound does not
      // matter here, since only blobs use it.
      case SQL_D_FLOAT: return rtl::Variant(std::stod(*Text(i, 64)));
      case SQL_BOOLEAN: return rtl::Variant(*d != 0);
      case SQL_TIMESTAMP: {
        tm t{};
        ISC_TIMESTAMP ts;
        std::memcpy(&ts, d, sizeof ts);
        Fib().isc_decode_timestamp(&ts, &t);
        // The time is added as a fraction of a day: 432000000 ticks adds 0.5.
        return rtl::Variant::FromDate(rtl::EncodeDate(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday) +
                                      double(ts.timestamp_time) / double(kTicksPerDay));
      }
      case SQL_TYPE_DATE: {
        tm t{};
        Fib().isc_decode_sql_date(reinterpret_cast<const ISC_DATE*>(d), &t);
        return rtl::Variant::FromDate(rtl::EncodeDate(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday));
      }
      default: {
        // Every other type goes through Text, with blobs bounded to 16 MiB.
        std::optional<std::string> s = Text(i, size_t(16) << 20);
        return s ? rtl::Variant::FromAnsi(*s) : rtl::Variant::Null();
      }
    }
  }

 private:
  // An exact decimal: a currency value where its digits fit four decimals,
  // else the exact text (a double would round it).
  rtl::Variant ScaledValue(int i) {
    const XSQLVAR& v = out_->sqlvar[i];
    int64_t x = 0;
    const char* d = v.sqldata;
    switch (v.sqltype & ~1) {
      case SQL_SHORT: { int16_t s; std::memcpy(&s, d, 2); x = s; break; }
      case SQL_LONG: { int32_t s; std::memcpy(&s, d, 4); x = s; break; }
      default: std::memcpy(&x, d, 8);
    }
    // The value is multiplied by ten (4 + scale) times to reach currency's four decimals. For
    // example, 12345 at scale -2 becomes 1234500, which is 123.45. An overflow, or any scale below
    // -4, falls back to the exact text.
    if (v.sqlscale >= -4) {
      int64_t scaled = x;
      bool fits = true;
      for (int k = 0; k < 4 + v.sqlscale && fits; ++k) fits = !__builtin_mul_overflow(scaled, int64_t(10), &scaled);
      if (fits) return rtl::Variant::FromCurrencyScaled(scaled);
    }
    return rtl::Variant::FromAnsi(ScaledText(x, v.sqlscale));
  }

  ISC_QUAD WriteBlob(const std::string& data) {
    Status st;
    isc_db_handle dbh = isc_db_handle(db_.Handle());
    isc_tr_handle* trh = reinterpret_cast<isc_tr_handle*>(&tr_.Handle());
    isc_blob_handle blob = 0;
    ISC_QUAD id{};
    if (Fib().isc_create_blob2(st, &dbh, trh, &blob, &id, 0, nullptr)) db_.RaiseStatus(st);
    // The data is written in segments of at most 32768 bytes, which fit the unsigned short length.
    // Empty data writes no segment and leaves an empty blob.
    for (size_t at = 0; at < data.size(); at += 32768) {
      unsigned short n = static_cast<unsigned short>(std::min<size_t>(32768, data.size() - at));
      // On a failed write the blob is closed with a separate status array, so the status that is
      // raised is the write's own.
      if (Fib().isc_put_segment(st, &blob, n, data.data() + at)) {
        Status cl;
        Fib().isc_close_blob(cl, &blob);
        db_.RaiseStatus(st);
      }
    }
    if (Fib().isc_close_blob(st, &blob)) db_.RaiseStatus(st);
    return id;
  }

  std::string BlobText(ISC_QUAD id, size_t maxBytes) {
    Status st;
    isc_db_handle dbh = isc_db_handle(db_.Handle());
    isc_tr_handle* trh = reinterpret_cast<isc_tr_handle*>(&tr_.Handle());
    isc_blob_handle blob = 0;
    if (Fib().isc_open_blob2(st, &dbh, trh, &blob, &id, 0, nullptr)) db_.RaiseStatus(st);
    std::string out;
    char buf[8192];
    for (;;) {
      unsigned short got = 0;
      // isc_segment means the segment was larger than buf; the part read is still kept, and the
      // next call continues it.
      ISC_STATUS r = Fib().isc_get_segment(st, &blob, &got, sizeof buf, buf);
      if (r == isc_segstr_eof) break;
      if (r && r != isc_segment) {
        Status cl;
        Fib().isc_close_blob(cl, &blob);
        db_.RaiseStatus(st);
      }
      out.append(buf, got);
      // The blob is closed before raising, so an oversized value does not leave the blob handle
      // open.
      if (out.size() > maxBytes) {
        Status cl;
        Fib().isc_close_blob(cl, &blob);
        throw EDatabaseError("A field value is larger than " + std::to_string(maxBytes) + " bytes");
      }
    }
    // The status of the final close is not checked.
    Fib().isc_close_blob(st, &blob);
    return out;
  }

  struct FreeDa {
    void operator()(XSQLDA* p) const { ::operator delete(p); }
  };
  TFIBDatabase& db_;
  TFIBTransaction& tr_;
  isc_stmt_handle handle_ = 0;
  // Both descriptors are freed by FreeDa, matching the raw operator new used to create them.
  std::unique_ptr<XSQLDA, FreeDa> out_, in_;
  std::vector<char> buffer_;
  std::vector<short> nulls_;
  std::vector<std::string> paramText_;
  std::vector<short> paramNulls_;
  std::vector<ISC_QUAD> paramBlobs_;
  int cols_ = 0;
  int stmtType_ = 0;
  int singletonRow_ = -1;  // a row given by the execution: 1 until fetched
};

}  // namespace scriptlib::db::fib

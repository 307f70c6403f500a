/*
 * Implements the script-facing database components on top of the client library's isc_ calls,
 * reached through Fib(): a connection (TFIBDatabase), transactions bound to one connection, a
 * read-only dataset, a script splitter and a script runner. A private Statement class prepares
 * SQL, binds each parameter as text or as a blob, executes, and converts result columns to text or
 * Variants; the query helpers, the dataset and the metadata lists all work through it. Connections
 * register in a mutex-guarded global list so they can be found or closed by name. Transactions
 * join their connection's transactions_ list, and both sides clear stale pointers through free
 * notifications. A transaction must be active before statements run through it; the dataset and
 * the script start one when needed and end it when they finish.
 */
#include "scriptlib/db/FibClient.h"

#include "rtl/DateTime.h"
#include "rtl/SysUtils.h"

#include "scriptlib/db/FibLibrary.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <mutex>

namespace scriptlib::db {

// Throws an EDatabaseError naming the member, for members this client does not provide.
void RaiseUnavailable(const char* member) {
  throw EDatabaseError(std::string(member) + " is not available with this database client");
}

namespace {

using Status = ISC_STATUS_ARRAY;

// fb_interpret formats one message per call and advances p past it, so the loop stops when it
// returns 0 or after 16 messages. Messages are joined by newlines, and an empty result becomes a
// generic "Database error".
std::string StatusText(const ISC_STATUS* status) {
  std::string text;
  char buf[512];
  const ISC_STATUS* p = status;
  for (int n = 0; n < 16 && Fib().fb_interpret(buf, sizeof buf, &p); ++n) {
    if (!text.empty()) text += "\n";
    text += buf;
  }
  return text.empty() ? "Database error" : text;
}

}  // namespace

// Every occurrence of secret in the message text, normally the connection password, becomes
// "****". The next search starts just after the 4-character mask so the mask is never matched
// again. An empty secret skips masking, since find("") would match at every position.
void RaiseClientStatus(const intptr_t* status, const std::string& secret) {
  // The status pointer crosses the header as intptr_t; this cast is valid only because the two
  // types have the same size, which is checked at compile time.
  static_assert(sizeof(ISC_STATUS) == sizeof(intptr_t));
  std::string text = StatusText(reinterpret_cast<const ISC_STATUS*>(status));
  if (!secret.empty())
    for (size_t p = text.find(secret); p != std::string::npos; p = text.find(secret, p + 4))
      text.replace(p, secret.size(), "****");
  throw EDatabaseError(text);
}

namespace {

// Names are compared through FoldFieldName, the same folding used for field names.
std::string Upper(std::string s) { return FoldFieldName(s); }

// Strips spaces, tabs, CR and LF from both ends; an empty or all-blank string gives an empty
// string.
std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// A string item is laid out as the item byte, a single length byte, then the bytes. That one-byte
// length is why anything over 255 bytes is refused rather than cut.
void AddDpbString(std::string& dpb, char item, const std::string& value) {
  if (value.size() > 255) throw EDatabaseError("A connection parameter is longer than 255 bytes");
  dpb += item;
  dpb += char(value.size());
  dpb += value;
}

// Formats a scaled integer ("12345", scale -2 -> "123.45").
std::string ScaledText(int64_t v, int scale) {
  // For scale ≥ 0 the value is v × 10^scale, written by appending zeros: 12 at scale 2 gives
  // "1200". Zero stays "0" rather than "000".
  if (scale >= 0) {
    std::string s = std::to_string(v);
    if (v != 0) s.append(size_t(scale), '0');
    return s;
  }
  bool neg = v < 0;
  // The magnitude is taken in unsigned arithmetic, so the most negative int64 is negated without
  // overflow.
  uint64_t u = neg ? uint64_t(0) - uint64_t(v) : uint64_t(v);
  std::string digits = std::to_string(u);
  size_t frac = size_t(-scale);
  // Pads with leading zeros so at least one digit stays before the point: 5 at scale -3 becomes
  // "0005", then "0.005".
  if (digits.size() <= frac) digits.insert(0, frac - digits.size() + 1, '0');
  digits.insert(digits.size() - frac, ".");
  return (neg ? "-" : "") + digits;
}

// Zero-pads to two digits for dates and times: 7 gives "07"; values of 10 or more are left as they
// are.
std::string Two(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }
std::string DateText(const tm& t) {
  // tm counts years from 1900 and months from 0, hence the +1900 and +1.
  return std::to_string(t.tm_year + 1900) + "-" + Two(t.tm_mon + 1) + "-" + Two(t.tm_mday);
}
std::string TimeText(const tm& t) { return Two(t.tm_hour) + ":" + Two(t.tm_min) + ":" + Two(t.tm_sec); }

// One prepared statement with its output (and input) descriptors.
class Statement {
 public:
  // Keeps references to the connection and the transaction. Both must outlive the statement,
  // because its handles and blob calls use them.
  Statement(TFIBDatabase& db, TFIBTransaction& tr) : db_(db), tr_(tr) {}
  // Only an allocated handle is freed. The status of the free call is not checked, so the
  // destructor cannot throw.
  ~Statement() {
    if (handle_) {
      Status st;
      Fib().isc_dsql_free_statement(st, &handle_, DSQL_drop);
    }
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Allocates a handle and prepares sql with a one-column output descriptor. When the server
  // reports more columns (sqld > sqln), it allocates a descriptor of the right size and describes
  // the statement again. It then reads the statement type and lays out one buffer for all column
  // data plus a parallel array of null indicators. Must run before BindParams, Execute or Fetch.
  void Prepare(const std::string& sql) {
    Status st;
    isc_db_handle dbh = isc_db_handle(db_.Handle());
    if (Fib().isc_dsql_allocate_statement(st, &dbh, &handle_)) db_.RaiseStatus(st);
    // XSQLDA_LENGTH(n) is the header plus n variables. Raw operator new matches the FreeDa
    // deleter, and the memset clears every sqlvar before the client fills it.
    out_.reset(static_cast<XSQLDA*>(::operator new(XSQLDA_LENGTH(1))));
    std::memset(out_.get(), 0, XSQLDA_LENGTH(1));
    out_->version = SQLDA_VERSION1;
    out_->sqln = 1;
    // Points at the transaction's own stored handle, so the client call uses the transaction's
    // current handle value.
    isc_tr_handle* trh = reinterpret_cast<isc_tr_handle*>(&tr_.Handle());
    if (Fib().isc_dsql_prepare(st, trh, &handle_, 0, sql.c_str(), unsigned(db_.SQLDialect), out_.get()))
      db_.RaiseStatus(st);
    if (out_->sqld > out_->sqln) {
      short n = out_->sqld;
      out_.reset(static_cast<XSQLDA*>(::operator new(XSQLDA_LENGTH(n))));
      std::memset(out_.get(), 0, XSQLDA_LENGTH(n));
      out_->version = SQLDA_VERSION1;
      out_->sqln = n;
      if (Fib().isc_dsql_describe(st, &handle_, SQLDA_VERSION1, out_.get())) db_.RaiseStatus(st);
    }
    cols_ = out_->sqld;
    char item = isc_info_sql_stmt_type;
    char info[16] = {};
    // The info reply is: item byte, 2-byte length, then the value. The type is read only when the
    // reply starts with the requested item; otherwise stmtType_ stays 0.
    if (!Fib().isc_dsql_sql_info(st, &handle_, 1, &item, sizeof info, info) && info[0] == isc_info_sql_stmt_type) {
      short len = short(Fib().isc_vax_integer(info + 1, 2));
      stmtType_ = int(Fib().isc_vax_integer(info + 3, std::min<short>(len, 4)));
    }
    size_t total = 0;
    std::vector<size_t> offsets;
    for (int i = 0; i < cols_; ++i) {
      XSQLVAR& v = out_->sqlvar[i];
      // A VARYING column stores a 2-byte length before its sqllen bytes of text, hence the extra
      // 2.
      size_t len = size_t(v.sqllen) + ((v.sqltype & ~1) == SQL_VARYING ? 2 : 0);
      // Rounds the running offset up to a multiple of 8: a column ending at 13 puts the next one
      // at 16.
      total = (total + 7) & ~size_t(7);
      offsets.push_back(total);
      total += len;
    }
    // After this point buffer_ and nulls_ must not be resized, because every sqldata and sqlind
    // points into them.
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
    // Even with no parameters a one-variable descriptor is allocated so describe_bind has
    // somewhere to write; sqld then reports how many ? markers the statement has.
    in_.reset(static_cast<XSQLDA*>(::operator new(XSQLDA_LENGTH(n ? n : 1))));
    std::memset(in_.get(), 0, XSQLDA_LENGTH(n ? n : 1));
    in_->version = SQLDA_VERSION1;
    in_->sqln = n ? n : 1;
    if (Fib().isc_dsql_describe_bind(st, &handle_, SQLDA_VERSION1, in_.get())) db_.RaiseStatus(st);
    // The count of values must equal the count of markers: a statement with 2 markers given 3
    // values fails here, before anything runs.
    if (in_->sqld != n)
      throw EDatabaseError("The statement takes " + std::to_string(in_->sqld) + " parameters, " +
                           std::to_string(n) + " were given");
    // These vectors own the bytes that each input sqldata and sqlind points to, so they must stay
    // untouched until Execute has run.
    paramText_.assign(params.size(), {});
    paramNulls_.assign(params.size(), 0);
    paramBlobs_.assign(params.size(), ISC_QUAD{});
    for (size_t i = 0; i < params.size(); ++i) {
      const rtl::Variant& p = params[i];
      XSQLVAR& v = in_->sqlvar[i];
      // The low bit of sqltype is the nullable flag, so it is masked off before comparing types.
      const int described = v.sqltype & ~1;
      if (p.IsNull() || p.IsEmpty()) {
        // An indicator of -1 sends a null; the parameter's text stays empty.
        paramNulls_[i] = -1;
      } else if (p.Type() == rtl::varDate) {
        // The server reads a date column's text as a date alone.
        const char* form = described == SQL_TYPE_DATE   ? "yyyy-mm-dd"
                           : described == SQL_TYPE_TIME ? "hh:nn:ss.zzz"
                                                        : "yyyy-mm-dd hh:nn:ss.zzz";
        paramText_[i] = rtl::FormatDateTime(form, p.ToDouble());
      } else if (p.Type() == rtl::varBoolean) {
        paramText_[i] = p.ToBool() ? "TRUE" : "FALSE";
      } else if (p.Type() == rtl::varCurrency) {
        // The raw currency integer is written with four decimals: a raw 12345 gives "1.2345".
        paramText_[i] = ScaledText(p.RawCurrency(), -4);
      } else if (p.IsFloat()) {
        paramText_[i] = rtl::FloatToStr(p.ToDouble());
      } else {
        paramText_[i] = p.ToAnsi();
      }
      // For a blob column, the text is stored as a new blob first, and the parameter is re-typed
      // as a nullable blob holding that blob's id. Null values skip this and fall through to the
      // text path with their -1 indicator.
      if (described == SQL_BLOB && paramNulls_[i] == 0) {
        // A blob goes in as one, of any length, written in segments.
        paramBlobs_[i] = WriteBlob(paramText_[i]);
        v.sqltype = SQL_BLOB + 1;
        v.sqldata = reinterpret_cast<ISC_SCHAR*>(&paramBlobs_[i]);
        v.sqlind = &paramNulls_[i];
        continue;
      }
      // The text length goes into the 16-bit sqllen, so 32767 bytes is the most one parameter can
      // carry.
      if (paramText_[i].size() > 32767) throw EDatabaseError("A parameter value is longer than 32767 bytes");
      // SQL_TEXT + 1 is text with the nullable bit set, so the client reads the indicator and a -1
      // still sends a null.
      v.sqltype = SQL_TEXT + 1;
      v.sqlsubtype = 0;
      v.sqlscale = 0;
      v.sqllen = short(paramText_[i].size());
      v.sqldata = paramText_[i].data();
      v.sqlind = &paramNulls_[i];
    }
  }

  // Uses the input descriptor only if BindParams ran; otherwise it passes none. Execute reads the
  // statement type that Prepare stored.
  void Execute() {
    Status st;
    isc_tr_handle* trh = reinterpret_cast<isc_tr_handle*>(&tr_.Handle());
    if (stmtType_ == isc_info_sql_stmt_exec_procedure && cols_ > 0) {
      // A procedure call or a statement with RETURNING gives its one row
      // with the execution; it has no cursor to fetch from.
      if (Fib().isc_dsql_execute2(st, trh, &handle_, SQLDA_VERSION1, in_ ? in_.get() : nullptr, out_.get()))
        db_.RaiseStatus(st);
      // Lets the next Fetch hand out the row that execute2 already wrote into out_, once and
      // without a client call.
      singletonRow_ = 1;
      return;
    }
    // Fetch reads the results of other statements afterwards.
    if (Fib().isc_dsql_execute(st, trh, &handle_, SQLDA_VERSION1, in_ ? in_.get() : nullptr)) db_.RaiseStatus(st);
  }

  // True when column i holds an exact decimal (a scaled integer).
  bool IsScaled(int i) const {
    const XSQLVAR& v = out_->sqlvar[i];
    int t = v.sqltype & ~1;
    return v.sqlscale < 0 && (t == SQL_SHORT || t == SQL_LONG || t == SQL_INT64);
  }

  bool Fetch() {
    // With a row from execute2, the first call returns true (1 becomes 0) and the second returns
    // false (0 becomes -1).
    if (singletonRow_ >= 0) return singletonRow_-- > 0;
    Status st;
    ISC_STATUS r = Fib().isc_dsql_fetch(st, &handle_, SQLDA_VERSION1, out_.get());
    // Status 100 from the fetch means there are no more rows; any other nonzero status is raised
    // as an error.
    if (r == 100) return false;
    if (r) db_.RaiseStatus(st);
    return true;
  }

  int Columns() const { return cols_; }
  std::string Name(int i) const {
    const XSQLVAR& v = out_->sqlvar[i];
    // The alias wins over the column's own name, so "SELECT a AS b" yields b. Both are copied by
    // their stored length.
    return v.aliasname_length ? std::string(v.aliasname, size_t(v.aliasname_length))
                              : std::string(v.sqlname, size_t(v.sqlname_length));
  }

  // The column's value as text, none for a null.
  std::optional<std::string> Text(int i, size_t maxBytes) {
    const XSQLVAR& v = out_->sqlvar[i];
    // Only a nullable column (low bit set) has its indicator checked; a negative indicator means
    // null.
    if ((v.sqltype & 1) && *v.sqlind < 0) return std::nullopt;
    const char* d = v.sqldata;
    switch (v.sqltype & ~1) {
      // CHAR text is returned at its full declared length sqllen, including any padding in the
      // slot.
      case SQL_TEXT: return std::string(d, size_t(v.sqllen));
      case SQL_VARYING: {
        uint16_t n;
        std::memcpy(&n, d, 2);
        // The stored length is capped at sqllen, the size of the slot.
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
      // Booleans read back as "True"/"False", while BindParams sends "TRUE"/"FALSE".
      case SQL_BOOLEAN: return std::string(*d ? "True" : "False");
      case SQL_TYPE_DATE: {
        tm t{};
        Fib().isc_decode_sql_date(reinterpret_cast<const ISC_DATE*>(d), &t);
        return DateText(t);
      }
      case SQL_TYPE_TIME: {
        tm t{};
        Fib().isc_decode_sql_time(reinterpret_cast<const ISC_TIME*>(d), &t);
        return TimeText(t);
      }
      case SQL_TIMESTAMP: {
        tm t{};
        Fib().isc_decode_timestamp(reinterpret_cast<const ISC_TIMESTAMP*>(d), &t);
        // A timestamp at exactly midnight gives only its date part; any other time adds "
        // hh:mm:ss".
        if (t.tm_hour == 0 && t.tm_min == 0 && t.tm_sec == 0) return DateText(t);
        return DateText(t) + " " + TimeText(t);
      }
      // maxBytes bounds how much blob text is read before the read fails.
      case SQL_BLOB: return BlobText(*reinterpret_cast<const ISC_QUAD*>(d), maxBytes);
      case SQL_NULL: return std::nullopt;
      default: throw EDatabaseError("Field " + Name(i) + " has a type this client does not read");
    }
  }

  // Unscaled SHORT and LONG become int32 and INT64 becomes int64. Scaled integers go through
  // ScaledValue. Floats are parsed back from their text, booleans become bools, and timestamps and
  // dates become date Variants. Everything else becomes an Ansi string through Text.
  rtl::Variant Value(int i) {
    const XSQLVAR& v = out_->sqlvar[i];
    if ((v.sqltype & 1) && *v.sqlind < 0) return rtl::Variant::Null();
    const char* d = v.sqldata;
    switch (v.sqltype & ~1) {
      case SQL_SHORT:
      case SQL_LONG:
      case SQL_INT64:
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
      // Floats are formatted by Text and parsed back with stod.
      case SQL_D_FLOAT: return rtl::Variant(std::stod(*Text(i, 64)));
      case SQL_BOOLEAN: return rtl::Variant(*d != 0);
      case SQL_TIMESTAMP: {
        tm t{};
        Fib().isc_decode_timestamp(reinterpret_cast<const ISC_TIMESTAMP*>(d), &t);
        // The date and the time of day are encoded separately and added; milliseconds are passed
        // as 0.
        return rtl::Variant::FromDate(rtl::EncodeDate(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday) +
                                      rtl::EncodeTime(t.tm_hour, t.tm_min, t.tm_sec, 0));
      }
      case SQL_TYPE_DATE: {
        tm t{};
        Fib().isc_decode_sql_date(reinterpret_cast<const ISC_DATE*>(d), &t);
        return rtl::Variant::FromDate(rtl::EncodeDate(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday));
      }
      default: {
        // size_t(16) << 20 is 16 MiB, the most blob text read into a Variant.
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
    // For scales -1 to -4, the integer is multiplied by 10 once for each missing decimal, to reach
    // four: 12345 at scale -2 becomes 1234500, i.e. 123.45 as currency. If any multiplication
    // overflows, or the scale is below -4, the result is the exact text instead.
    if (v.sqlscale >= -4) {
      int64_t scaled = x;
      bool fits = true;
      for (int k = 0; k < 4 + v.sqlscale && fits; ++k) fits = !__builtin_mul_overflow(scaled, int64_t(10), &scaled);
      if (fits) return rtl::Variant::FromCurrencyScaled(scaled);
    }
    return rtl::Variant::FromAnsi(ScaledText(x, v.sqlscale));
  }

  // Creates a blob in the current transaction and writes data in segments of at most 32768 bytes,
  // since a segment length is an unsigned short; an empty string gives an empty blob. Returns the
  // id that the bound parameter points at.
  ISC_QUAD WriteBlob(const std::string& data) {
    Status st;
    isc_db_handle dbh = isc_db_handle(db_.Handle());
    isc_tr_handle* trh = reinterpret_cast<isc_tr_handle*>(&tr_.Handle());
    isc_blob_handle blob = 0;
    ISC_QUAD id{};
    if (Fib().isc_create_blob2(st, &dbh, trh, &blob, &id, 0, nullptr)) db_.RaiseStatus(st);
    for (size_t at = 0; at < data.size(); at += 32768) {
      unsigned short n = static_cast<unsigned short>(std::min<size_t>(32768, data.size() - at));
      if (Fib().isc_put_segment(st, &blob, n, data.data() + at)) {
        // The blob is closed with a separate status vector, so the error raised is the write's
        // own.
        Status cl;
        Fib().isc_close_blob(cl, &blob);
        db_.RaiseStatus(st);
      }
    }
    if (Fib().isc_close_blob(st, &blob)) db_.RaiseStatus(st);
    return id;
  }

  // Reads the blob in segments of up to 8192 bytes until end of blob. isc_segment signals a
  // segment that was only partly read into buf, and its bytes are appended like the rest. The
  // status of the final close is not checked.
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
      ISC_STATUS r = Fib().isc_get_segment(st, &blob, &got, sizeof buf, buf);
      if (r == isc_segstr_eof) break;
      if (r && r != isc_segment) {
        Status cl;
        Fib().isc_close_blob(cl, &blob);
        db_.RaiseStatus(st);
      }
      out.append(buf, got);
      // Checked after each append, so at most one buffer beyond maxBytes is held before the blob
      // is closed and the read fails.
      if (out.size() > maxBytes) {
        Status cl;
        Fib().isc_close_blob(cl, &blob);
        throw EDatabaseError("A field value is larger than " + std::to_string(maxBytes) + " bytes");
      }
    }
    Fib().isc_close_blob(st, &blob);
    return out;
  }

  struct FreeDa {
    // Releases descriptors with raw operator delete, matching the operator new that allocated
    // them.
    void operator()(XSQLDA* p) const { ::operator delete(p); }
  };
  TFIBDatabase& db_;
  TFIBTransaction& tr_;
  // 0 means no handle is allocated; the destructor frees only a nonzero handle.
  isc_stmt_handle handle_ = 0;
  std::unique_ptr<XSQLDA, FreeDa> out_, in_;
  // Column data and null indicators that the out_ variables point into.
  std::vector<char> buffer_;
  std::vector<short> nulls_;
  // Storage for bound parameters that the in_ variables point into.
  std::vector<std::string> paramText_;
  std::vector<short> paramNulls_;
  std::vector<ISC_QUAD> paramBlobs_;
  int cols_ = 0;
  // Stays 0 when the type info call fails or answers with another item.
  int stmtType_ = 0;
  int singletonRow_ = -1;  // a row given by the execution: 1 until fetched
};

}  // namespace

// ---- property classes ----------------------------------------------------------------

TSQLs::TSQLs(classes::TComponent* owner) : owner_(owner) {}

TConditions::~TConditions() = default;

TCondition* TConditions::AddCondition(const std::string& name, const std::string& condition, bool enabled) {
  // Names are unique under FoldFieldName folding, so two names that fold alike clash.
  if (FindCondition(name)) throw EDatabaseError("Condition " + name + " already exists");
  auto c = std::make_unique<TCondition>(this);
  c->Name = name;
  c->Value = condition;
  c->Enabled = enabled;
  TCondition* raw = c.get();
  // items_ owns the condition; the string list holds the raw pointer as its object, which
  // Condition(index) reads back.
  items_.push_back(std::move(c));
  AddObject(name, raw);
  return raw;
}

TCondition* TConditions::FindCondition(const std::string& name) const {
  std::string up = Upper(name);
  for (auto& c : items_)
    if (Upper(c->Name) == up) return c.get();
  return nullptr;
}

TCondition* TConditions::ByName(const std::string& name) const {
  TCondition* c = FindCondition(name);
  if (!c) throw EDatabaseError("Condition " + name + " not found");
  return c;
}

void TConditions::Remove(const std::string& name) {
  TCondition* c = FindCondition(name);
  if (!c) return;
  // The string-list entry is deleted while c is still alive; erasing from items_ then destroys the
  // condition. An unknown name does nothing.
  int i = IndexOfObject(c);
  if (i >= 0) Delete(i);
  std::erase_if(items_, [c](const std::unique_ptr<TCondition>& p) { return p.get() == c; });
}

TCondition* TConditions::Condition(int32_t index) const {
  if (index < 0 || index >= Count()) throw rtl::EListError("List index out of bounds (" + std::to_string(index) + ")");
  // Indexes follow the string list's order.
  return static_cast<TCondition*>(Objects(index));
}

// Joins the enabled conditions, each in parentheses, with " and ": "a=1" and "b=2" give "(a=1) and
// (b=2)". With none enabled the result is empty.
std::string TConditions::EnabledText() const {
  std::string out;
  for (auto& c : items_) {
    if (!c->Enabled) continue;
    if (!out.empty()) out += " and ";
    out += "(" + c->Value + ")";
  }
  return out;
}

// ---- TFIBDatabase ----------------------------------------------------------------------

namespace {
// Every connection component alive, for the routines that find or close
// them by name.
std::mutex gDatabasesLock;
// Raw pointers, added by each constructor and removed first thing in each destructor.
std::vector<TFIBDatabase*> gDatabases;
}  // namespace

TFIBDatabase::TFIBDatabase(classes::TComponent* owner) : classes::TComponent(owner), connectParams_(this), dbParams_(this) {
  std::lock_guard<std::mutex> lock(gDatabasesLock);
  gDatabases.push_back(this);
}

// Returns the first connected component whose DBName equals dbName exactly, or nullptr.
TFIBDatabase* GetConnectedDataBase(const std::string& dbName) {
  std::lock_guard<std::mutex> lock(gDatabasesLock);
  for (TFIBDatabase* db : gDatabases)
    if (db->Connected() && db->DBName() == dbName) return db;
  return nullptr;
}

void CloseAllDatabases() {
  // Connected components are copied under the lock so that Close runs without holding it.
  std::vector<TFIBDatabase*> open;
  {
    std::lock_guard<std::mutex> lock(gDatabasesLock);
    for (TFIBDatabase* db : gDatabases)
      if (db->Connected()) open.push_back(db);
  }
  // Closed outside the lock: a disconnect handler may free a connection.
  for (TFIBDatabase* db : open) {
    bool alive;
    {
      std::lock_guard<std::mutex> lock(gDatabasesLock);
      // Checked again before each Close, because handlers run by an earlier Close may have
      // destroyed this component.
      alive = std::find(gDatabases.begin(), gDatabases.end(), db) != gDatabases.end();
    }
    if (alive) db->Close();
  }
}

TFIBDatabase::~TFIBDatabase() {
  {
    std::lock_guard<std::mutex> lock(gDatabasesLock);
    // Unregisters first, so the global routines cannot reach a connection that is being destroyed.
    std::erase(gDatabases, this);
  }
  // A running transaction ends with its connection, rolled back; neither
  // its handlers' errors nor the client's leave the destructor.
  for (TFIBTransaction* tr : std::vector<TFIBTransaction*>(transactions_)) {
    tr->EndQuietly();
    tr->Unlink();
  }
  // work_ joins transactions_ through SetDefaultDatabase, so the loop above has already ended and
  // unlinked it before it is destroyed here.
  work_.reset();
  try {
    Close();
  } catch (...) {
  }
  // If Close threw before detaching, handle_ is still set, and the connection is detached here
  // with errors ignored.
  if (handle_) {
    Status st;
    isc_db_handle h = isc_db_handle(handle_);
    Fib().isc_detach_database(st, &h);
    handle_ = 0;
  }
}

void TFIBDatabase::Notification(classes::TComponent* component, classes::TOperation operation) {
  classes::TComponent::Notification(component, operation);
  if (operation != classes::opRemove) return;
  // Clears pointers to destroyed transactions, which FreeNotification arranged to be reported
  // here.
  if (component == defaultTransaction_) defaultTransaction_ = nullptr;
  if (component == defaultUpdateTransaction_) defaultUpdateTransaction_ = nullptr;
}

void TFIBDatabase::SetDBName(const std::string& name) {
  // The name can change only while disconnected.
  CheckInactive();
  dbName_ = name;
}

std::string TFIBDatabase::Password() const {
  // A password in ConnectParams takes precedence over a "password" entry in DBParams.
  if (!connectParams_.Password.empty()) return connectParams_.Password;
  return dbParams_.Values("password");
}

// Every client error raised through this connection has its password masked.
void TFIBDatabase::RaiseStatus(const intptr_t* status) const { RaiseClientStatus(status, Password()); }

// Builds the attach parameter buffer: a version byte; user, password, role and character set when
// set, each taken from ConnectParams or else DBParams; then the connect timeout and the SQL
// dialect, each as an item byte, a length of 4 and four bytes of the int32.
std::string TFIBDatabase::Dpb() const {
  std::string dpb(1, char(isc_dpb_version1));
  std::string user = connectParams_.UserName.empty() ? dbParams_.Values("user_name") : connectParams_.UserName;
  std::string role = connectParams_.RoleName.empty() ? dbParams_.Values("sql_role_name") : connectParams_.RoleName;
  std::string charset = connectParams_.CharSet.empty() ? dbParams_.Values("lc_ctype") : connectParams_.CharSet;
  if (!user.empty()) AddDpbString(dpb, isc_dpb_user_name, user);
  std::string pw = Password();
  if (!pw.empty()) AddDpbString(dpb, isc_dpb_password, pw);
  if (!role.empty()) AddDpbString(dpb, isc_dpb_sql_role_name, role);
  if (!charset.empty()) AddDpbString(dpb, isc_dpb_lc_ctype, charset);
  dpb += char(isc_dpb_connect_timeout);
  dpb += char(4);
  int32_t timeout = ConnectTimeoutSeconds;
  dpb.append(reinterpret_cast<const char*>(&timeout), 4);
  dpb += char(isc_dpb_sql_dialect);
  dpb += char(4);
  int32_t dialect = SQLDialect;
  dpb.append(reinterpret_cast<const char*>(&dialect), 4);
  return dpb;
}

void TFIBDatabase::CheckDatabaseName() const {
  if (dbName_.empty()) throw EDatabaseError("Database name is missing");
}
void TFIBDatabase::CheckActive() const {
  if (!handle_) throw EDatabaseError("Database not connected");
}
void TFIBDatabase::CheckInactive() const {
  if (handle_) throw EDatabaseError("Database connected");
}

void TFIBDatabase::Open() {
  // Does nothing when already attached.
  if (handle_) return;
  CheckDatabaseName();
  std::string dpb = Dpb();
  Status st;
  isc_db_handle h = 0;
  if (Fib().isc_attach_database(st, 0, dbName_.c_str(), &h, short(dpb.size()), dpb.data())) RaiseStatus(st);
  // The handle is stored before OnConnect runs, so the handler sees a connected database.
  handle_ = uintptr_t(h);
  if (OnConnect.Assigned()) OnConnect(this);
}

void TFIBDatabase::Close() {
  if (!handle_) return;
  // BeforeDisconnect runs while still attached. Active transactions are then rolled back, and a
  // rollback that raises stops Close with the connection still attached. Detach errors are not
  // checked, and AfterDisconnect runs once handle_ is 0.
  if (BeforeDisconnect.Assigned()) BeforeDisconnect(this);
  for (TFIBTransaction* tr : transactions_)
    if (tr->InTransaction()) tr->Rollback();
  if (work_ && work_->InTransaction()) work_->Rollback();
  Status st;
  isc_db_handle h = isc_db_handle(handle_);
  Fib().isc_detach_database(st, &h);
  handle_ = 0;
  if (AfterDisconnect.Assigned()) AfterDisconnect(this);
}

// Probes the attachment with an ODS version info request; false when not attached or when the
// request fails.
bool TFIBDatabase::TestConnected() const {
  if (!handle_) return false;
  Status st;
  char item = isc_info_ods_version;
  char res[32];
  isc_db_handle h = isc_db_handle(handle_);
  return Fib().isc_database_info(st, &h, 1, &item, sizeof res, res) == 0;
}

// Runs CREATE DATABASE through execute_immediate with zero database and transaction handles. On
// success h holds the new attachment, so the component is connected afterwards.
void TFIBDatabase::CreateDatabase() {
  CheckInactive();
  CheckDatabaseName();
  std::string dpb = Dpb();
  Status st;
  isc_db_handle h = 0;
  isc_tr_handle tr = 0;
  // The file name goes into the statement as a quoted literal; a quote in
  // it is doubled, so it cannot end the literal.
  std::string name;
  for (char c : dbName_) {
    name += c;
    // A name like O'Brien becomes O''Brien inside the quotes.
    if (c == '\'') name += '\'';
  }
  std::string sql = "CREATE DATABASE '" + name + "'";
  std::string user = connectParams_.UserName.empty() ? dbParams_.Values("user_name") : connectParams_.UserName;
  auto quoteLit = [](const std::string& v) {
    std::string q;
    for (char c : v) {
      q += c;
      if (c == '\'') q += '\'';
    }
    return "'" + q + "'";
  };
  if (!user.empty()) sql += " USER " + quoteLit(user);
  std::string pw = Password();
  if (!pw.empty()) sql += " PASSWORD " + quoteLit(pw);
  std::string charset = connectParams_.CharSet.empty() ? dbParams_.Values("lc_ctype") : connectParams_.CharSet;
  if (!charset.empty()) {
    // The character set is written unquoted, so only letters, digits and underscores are accepted.
    for (char c : charset)
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') throw EDatabaseError("Invalid character set name");
    sql += " DEFAULT CHARACTER SET " + charset;
  }
  if (Fib().isc_dsql_execute_immediate(st, &h, &tr, 0, sql.c_str(), unsigned(SQLDialect), nullptr)) {
    // The statement text holds the password: only the client's own error
    // text is raised, cleaned like every other.
    RaiseStatus(st);
  }
  handle_ = uintptr_t(h);
}

void TFIBDatabase::DropDatabase() {
  CheckActive();
  // Active transactions are rolled back before the drop, so the drop does not start while they
  // hold work.
  for (TFIBTransaction* tr : transactions_)
    if (tr->InTransaction()) tr->Rollback();
  if (work_ && work_->InTransaction()) work_->Rollback();
  Status st;
  isc_db_handle h = isc_db_handle(handle_);
  if (Fib().isc_drop_database(st, &h)) RaiseStatus(st);
  // Cleared only on success; a failed drop leaves the component connected.
  handle_ = 0;
}

void TFIBDatabase::SetDefaultTransaction(TFIBTransaction* tr) {
  if (defaultTransaction_ == tr) return;
  // FreeNotification makes Notification clear this pointer if the transaction is destroyed; the
  // old registration is removed first.
  if (defaultTransaction_) RemoveFreeNotification(defaultTransaction_);
  defaultTransaction_ = tr;
  if (tr) {
    FreeNotification(tr);
    // A transaction without a connection is linked to this one; one already linked elsewhere keeps
    // its connection.
    if (!tr->DefaultDatabase()) tr->SetDefaultDatabase(this);
  }
}

void TFIBDatabase::SetDefaultUpdateTransaction(TFIBTransaction* tr) {
  // Unlike SetDefaultTransaction, this does not link the transaction to this connection.
  if (defaultUpdateTransaction_) RemoveFreeNotification(defaultUpdateTransaction_);
  defaultUpdateTransaction_ = tr;
  if (tr) FreeNotification(tr);
}

TFIBTransaction* TFIBDatabase::Transactions(int32_t index) const {
  if (index < 0 || size_t(index) >= transactions_.size())
    throw rtl::EListError("List index out of bounds (" + std::to_string(index) + ")");
  return transactions_[size_t(index)];
}

int32_t TFIBDatabase::FindTransaction(TFIBTransaction* tr) const {
  auto it = std::find(transactions_.begin(), transactions_.end(), tr);
  return it == transactions_.end() ? -1 : int32_t(it - transactions_.begin());
}

int32_t TFIBDatabase::ActiveTransactionCount() const {
  return int32_t(std::count_if(transactions_.begin(), transactions_.end(), [](auto* t) { return t->InTransaction(); }));
}

TFIBTransaction* TFIBDatabase::FirstActiveTransaction() const {
  for (auto* t : transactions_)
    if (t->InTransaction()) return t;
  return nullptr;
}

namespace {
TFIBTransaction& Required(TFIBTransaction* tr) {
  if (!tr) throw EDatabaseError("Transaction not assigned");
  return *tr;
}
}  // namespace

// These forward to the default transaction and raise "Transaction not assigned" when none is set.
void TFIBDatabase::StartTransaction() { Required(defaultTransaction_).StartTransaction(); }
void TFIBDatabase::Commit() { Required(defaultTransaction_).Commit(); }
void TFIBDatabase::Rollback() { Required(defaultTransaction_).Rollback(); }
void TFIBDatabase::CommitRetaining() { Required(defaultTransaction_).CommitRetaining(); }
void TFIBDatabase::RollbackRetaining() { Required(defaultTransaction_).RollbackRetaining(); }

// Picks tr if given, else the default transaction, else a private transaction created on first use
// and linked to this connection.
TFIBTransaction& TFIBDatabase::WorkTransaction(TFIBTransaction* tr) {
  if (tr) return *tr;
  if (defaultTransaction_) return *defaultTransaction_;
  if (!work_) {
    work_ = std::make_unique<TFIBTransaction>(nullptr);
    work_->SetDefaultDatabase(this);
  }
  return *work_;
}

bool TFIBDatabase::Execute(const std::string& sql) {
  // Only database errors are turned into false; any other exception propagates. The connection is
  // opened first if needed.
  try {
    Open();
    InWorkTransaction(nullptr, [&](TFIBTransaction& tr) { tr.ExecSQLImmediate(sql); });
    return true;
  } catch (const EDatabaseError&) {
    return false;
  }
}

// Prepares, binds and executes sql in the work transaction and returns column fieldNo of the first
// row. The result is Null when there are no columns or no row. fieldNo is checked only after a row
// is fetched, so a bad index on an empty result still gives Null.
rtl::Variant TFIBDatabase::QueryValue(const std::string& sql, int32_t fieldNo, const std::vector<rtl::Variant>& params,
                                      TFIBTransaction* trIn) {
  Open();
  rtl::Variant result = rtl::Variant::Null();
  InWorkTransaction(trIn, [&](TFIBTransaction& tr) {
    Statement s(*this, tr);
    s.Prepare(sql);
    s.BindParams(params);
    s.Execute();
    if (s.Columns() > 0 && s.Fetch()) {
      if (fieldNo < 0 || fieldNo >= s.Columns())
        throw EDatabaseError("Field index " + std::to_string(fieldNo) + " out of range");
      result = s.Value(fieldNo);
    }
  });
  return result;
}

rtl::Variant TFIBDatabase::QueryValues(const std::string& sql, const std::vector<rtl::Variant>& params,
                                       TFIBTransaction* tr) {
  // The script's Variant holds one value: a row of one column gives it, a
  // wider row cannot be returned.
  Open();
  rtl::Variant result = rtl::Variant::Null();
  InWorkTransaction(tr, [&](TFIBTransaction& t) {
    Statement s(*this, t);
    s.Prepare(sql);
    s.BindParams(params);
    s.Execute();
    // The check comes after Execute, so the statement has already run when this raises.
    if (s.Columns() > 1) throw EDatabaseError("QueryValues: a row of several values cannot be returned as one Variant");
    if (s.Columns() == 1 && s.Fetch()) result = s.Value(0);
  });
  return result;
}

std::string TFIBDatabase::QueryValueAsStr(const std::string& sql, int32_t fieldNo,
                                          const std::vector<rtl::Variant>& params) {
  rtl::Variant v = QueryValue(sql, fieldNo, params, nullptr);
  if (v.Type() == rtl::varCurrency) {
    // Every digit, without the zeros the currency's four decimals add.
    std::string text = ScaledText(v.RawCurrency(), -4);
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') text.pop_back();
    return text;
  }
  // Null becomes an empty string.
  if (v.IsNull()) return {};
  if (v.Type() == rtl::varDate) return rtl::DateTimeToStr(v.ToDouble());
  if (v.IsFloat()) return rtl::FloatToStr(v.ToDouble());
  return v.ToAnsi();
}

int64_t TFIBDatabase::Gen_Id(const std::string& generatorName, int64_t step, TFIBTransaction* tr) {
  // The name is an identifier, not SQL: a plain one goes as it is (and so
  // matches without regard to case), any other is quoted with its own
  // quotes doubled.
  bool plain = !generatorName.empty() && !std::isdigit(static_cast<unsigned char>(generatorName[0]));
  // "GEN_ORDERS" stays as it is; my-gen becomes "my-gen" in double quotes, and a name starting
  // with a digit is quoted too.
  for (char c : generatorName) plain = plain && (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$');
  std::string q = plain ? generatorName : "\"";
  if (!plain) {
    for (char c : generatorName) {
      q += c;
      if (c == '"') q += '"';
    }
    q += '"';
  }
  // step is written into the SQL as the increment; GEN_ID returns the generator's value after it
  // is applied.
  return QueryValue("SELECT GEN_ID(" + q + ", " + std::to_string(step) + ") FROM RDB$DATABASE", 0, {}, tr).ToInt64();
}

rtl::TDateTime TFIBDatabase::GetServerTime() {
  // The server timestamp arrives as a date Variant and is returned as its double.
  return QueryValue("SELECT CURRENT_TIMESTAMP FROM RDB$DATABASE", 0, {}, nullptr).ToDouble();
}

namespace {
const char* SpaceName(TFBContextSpace s) {
  switch (s) {
    case csSystem: return "SYSTEM";
    case csSession: return "USER_SESSION";
    // Any space other than csSystem and csSession maps to USER_TRANSACTION.
    default: return "USER_TRANSACTION";
  }
}
}  // namespace

rtl::Variant TFIBDatabase::GetContextVariable(TFBContextSpace space, const std::string& name, TFIBTransaction* tr) {
  // The variable name is bound as a parameter; only the namespace, from the fixed set above, is
  // written into the SQL.
  return QueryValue(std::string("SELECT RDB$GET_CONTEXT('") + SpaceName(space) + "', ?) FROM RDB$DATABASE", 0,
                    {rtl::Variant::FromAnsi(name)}, tr);
}

void TFIBDatabase::SetContextVariable(TFBContextSpace space, const std::string& name, const std::string& value,
                                      TFIBTransaction* tr) {
  // The value RDB$SET_CONTEXT returns is discarded.
  QueryValue(std::string("SELECT RDB$SET_CONTEXT('") + SpaceName(space) + "', ?, ?) FROM RDB$DATABASE", 0,
             {rtl::Variant::FromAnsi(name), rtl::Variant::FromAnsi(value)}, tr);
}

std::string TFIBDatabase::ClientVersion() {
  char buf[256] = {};
  Fib().isc_get_client_version(buf);
  return buf;
}
int32_t TFIBDatabase::ClientMajorVersion() { return Fib().isc_get_client_major_version(); }
int32_t TFIBDatabase::ClientMinorVersion() { return Fib().isc_get_client_minor_version(); }

// Requests one info item and decodes the reply (item, 2-byte length, value) as an integer of up to
// 8 bytes. A reply for a different item gives 0.
int64_t TFIBDatabase::InfoInt(uint8_t item) {
  CheckActive();
  Status st;
  char items[1] = {char(item)};
  char res[64] = {};
  isc_db_handle h = isc_db_handle(handle_);
  if (Fib().isc_database_info(st, &h, 1, items, sizeof res, res)) RaiseStatus(st);
  if (uint8_t(res[0]) != item) return 0;
  short len = short(Fib().isc_vax_integer(res + 1, 2));
  return Fib().isc_portable_integer(reinterpret_cast<const ISC_UCHAR*>(res + 3), std::min<short>(len, 8));
}

std::string TFIBDatabase::Version() {
  CheckActive();
  Status st;
  char items[1] = {char(isc_info_firebird_version)};
  char res[512] = {};
  isc_db_handle h = isc_db_handle(handle_);
  if (Fib().isc_database_info(st, &h, 1, items, sizeof res, res)) RaiseStatus(st);
  // item, length, count, then length-prefixed texts.
  if (uint8_t(res[0]) != isc_info_firebird_version) return {};
  // Reads the length byte of the first text after the count; the copy is capped to the space left
  // in res.
  size_t len = uint8_t(res[4]);
  return std::string(res + 5, std::min<size_t>(len, sizeof res - 5));
}

int32_t TFIBDatabase::ODSMajorVersion() { return int32_t(InfoInt(isc_info_ods_version)); }
int32_t TFIBDatabase::PageSize() { return int32_t(InfoInt(isc_info_page_size)); }
int32_t TFIBDatabase::AttachmentID() { return int32_t(InfoInt(isc_info_attachment_id)); }
int32_t TFIBDatabase::DBSQLDialect() { return int32_t(InfoInt(isc_info_db_sql_dialect)); }
bool TFIBDatabase::IsRemoteConnect() const {
  // A colon after position 1 counts as remote ("server:path"); a colon at position 1, as in
  // "C:\data", counts as local.
  return dbName_.find(':') != std::string::npos && dbName_.find(':') > 1;
}

// ---- TFIBTransaction ------------------------------------------------------------------

TFIBTransaction::TFIBTransaction(classes::TComponent* owner) : classes::TComponent(owner) {}

TFIBTransaction::~TFIBTransaction() {
  // A handler that raises still gets the transaction rolled back, and
  // nothing it raises leaves the destructor.
  try {
    TFIBTransaction::Fire(tetBeforeDestroy, TARollback);
  } catch (...) {
  }
  // Rolls back if still active, then leaves the connection's list.
  EndQuietly();
  Unlink();
}

// Tries a normal Rollback first, so end handlers run. If that raised before the handle was
// cleared, the transaction is rolled back directly on the client with errors ignored, and handle_
// is set to 0 either way.
void TFIBTransaction::EndQuietly() noexcept {
  if (!handle_) return;
  try {
    Rollback();
  } catch (...) {
  }
  if (handle_) {
    Status st;
    isc_tr_handle tr = isc_tr_handle(handle_);
    Fib().isc_rollback_transaction(st, &tr);
    handle_ = 0;
  }
}

void TFIBTransaction::Unlink() noexcept {
  if (!database_) return;
  // Removes this transaction from the connection's list and drops the notification, so neither
  // side points at the other.
  std::erase(database_->transactions_, this);
  try {
    RemoveFreeNotification(database_);
  } catch (...) {
  }
  database_ = nullptr;
}

void TFIBTransaction::Notification(classes::TComponent* component, classes::TOperation operation) {
  classes::TComponent::Notification(component, operation);
  // Reached when the connection is destroyed; the transaction forgets it without any client call.
  if (operation == classes::opRemove && component == database_) {
    handle_ = 0;  // the connection ended it when it went
    database_ = nullptr;
  }
}

void TFIBTransaction::SetDefaultDatabase(TFIBDatabase* db) {
  if (db == database_) return;
  // Refused while active. Unlink comes first, so a transaction is in at most one connection's
  // transactions_ list.
  CheckNotInTransaction();
  Unlink();
  database_ = db;
  if (db) {
    db->transactions_.push_back(this);
    FreeNotification(db);
  }
}

TFIBDatabase* TFIBTransaction::Databases(int32_t index) const {
  // Only index 0 exists, and only while a connection is set.
  if (index != 0 || !database_) throw rtl::EListError("List index out of bounds (" + std::to_string(index) + ")");
  return database_;
}

int32_t TFIBTransaction::AddDatabase(TFIBDatabase* db) {
  // Accepts the current connection again or a first one; the index returned is always 0.
  if (database_ && db != database_) throw EDatabaseError("AddDatabase: a transaction here spans one database");
  SetDefaultDatabase(db);
  return 0;
}

void TFIBTransaction::RemoveDatabase(int32_t index) {
  // Databases validates the index and raises for anything but 0 with a connection set.
  Databases(index);
  SetDefaultDatabase(nullptr);
}

void TFIBTransaction::ReplaceDatabase(TFIBDatabase* oldDb, TFIBDatabase* newDb) {
  // Acts only when oldDb is the current connection.
  if (oldDb == database_) SetDefaultDatabase(newDb);
}

TFIBDatabase& TFIBTransaction::Db() const {
  if (!database_) throw EDatabaseError("Database not assigned");
  return *database_;
}

void TFIBTransaction::CheckInTransaction() const {
  if (!handle_) throw EDatabaseError("Transaction is not active");
}
void TFIBTransaction::CheckNotInTransaction() const {
  if (handle_) throw EDatabaseError("Transaction is active");
}
// Only checks that a connection is assigned.
void TFIBTransaction::CheckDatabasesInList() const { Db(); }

// Builds the transaction parameter buffer from TRParams, one known keyword per line,
// case-insensitive, with an optional isc_tpb_ prefix: "ISC_TPB_NOWAIT" adds isc_tpb_nowait. An
// unknown word raises. With no lines, TPBMode chooses a default set, and other modes give only the
// version byte.
std::string TFIBTransaction::Tpb() const {
  static const std::pair<const char*, char> kItems[] = {
      {"read", isc_tpb_read},           {"write", isc_tpb_write},
      {"read_committed", isc_tpb_read_committed}, {"concurrency", isc_tpb_concurrency},
      {"consistency", isc_tpb_consistency}, {"rec_version", isc_tpb_rec_version},
      {"no_rec_version", isc_tpb_no_rec_version}, {"wait", isc_tpb_wait},
      {"nowait", isc_tpb_nowait},       {"autocommit", isc_tpb_autocommit},
  };
  std::string tpb(1, char(isc_tpb_version3));
  std::vector<std::string> lines;
  for (int i = 0; i < trParams_.Count(); ++i) lines.push_back(Trim(trParams_.Strings(i)));
  // A list of blank lines is still a given list, so no defaults are applied and every blank line
  // is skipped.
  if (lines.empty()) {
    if (TPBMode == tpbReadCommitted) lines = {"write", "nowait", "read_committed", "rec_version"};
    else if (TPBMode == tpbRepeatableRead) lines = {"write", "nowait", "concurrency"};
  }
  for (const std::string& l : lines) {
    if (l.empty()) continue;
    std::string name = l;
    for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (name.rfind("isc_tpb_", 0) == 0) name.erase(0, 8);
    bool found = false;
    for (auto& [n, code] : kItems)
      if (name == n) {
        tpb += code;
        found = true;
      }
    if (!found) throw EDatabaseError("Unknown transaction parameter " + l);
  }
  return tpb;
}

void TFIBTransaction::AddEvent(classes::TNotifyEvent event, TpFIBTrEventType type) {
  // Unassigned handlers are ignored, and a handler/type pair is stored only once.
  if (!event.Assigned()) return;
  for (auto& [e, t] : events_)
    if (e == event && t == type) return;
  events_.emplace_back(event, type);
}
void TFIBTransaction::RemoveEvent(classes::TNotifyEvent event, TpFIBTrEventType type) {
  std::erase_if(events_, [&](const auto& p) { return p.first == event && p.second == type; });
}
void TFIBTransaction::AddEndEvent(TEndTrEvent event, TpFIBTrEventType type) {
  if (!event.Assigned()) return;
  for (auto& [e, t] : endEvents_)
    if (e == event && t == type) return;
  endEvents_.emplace_back(event, type);
}
void TFIBTransaction::RemoveEndEvent(TEndTrEvent event, TpFIBTrEventType type) {
  std::erase_if(endEvents_, [&](const auto& p) { return p.first == event && p.second == type; });
}

// Plain handlers of the type run first, then end handlers with the action.
void TFIBTransaction::Fire(TpFIBTrEventType type, TTransactionAction action) {
  // Copies: a handler may add or remove handlers.
  auto events = events_;
  for (auto& [e, t] : events)
    if (t == type) e(this);
  auto endEvents = endEvents_;
  for (auto& [e, t] : endEvents)
    if (t == type) e(this, action, false);
}

// After the registered handlers, the component's own start/end events run, then those of its
// connection when that is a TpFIBDatabase.
void TpFIBTransaction::Fire(TpFIBTrEventType type, TTransactionAction action) {
  TFIBTransaction::Fire(type, action);
  auto* db = dynamic_cast<TpFIBDatabase*>(DefaultDatabase());
  switch (type) {
    case tetBeforeStartTransaction:
      BeforeStart(this);
      if (db) db->BeforeStartTransaction(this);
      break;
    case tetAfterStartTransaction:
      AfterStart(this);
      if (db) db->AfterStartTransaction(this);
      break;
    case tetBeforeEndTransaction:
      BeforeEnd(this, action, false);
      if (db) db->BeforeEndTransaction(this, action, false);
      break;
    case tetAfterEndTransaction:
      AfterEnd(this, action, false);
      if (db) db->AfterEndTransaction(this, action, false);
      break;
    default: break;
  }
}

// Opens the connection if needed. Before-start handlers run before the parameter buffer is built,
// so they can still change TRParams. After-start handlers see the new handle. Start events carry
// TACommit as their action.
void TFIBTransaction::StartTransaction() {
  CheckNotInTransaction();
  TFIBDatabase& db = Db();
  db.Open();
  Fire(tetBeforeStartTransaction, TACommit);
  std::string tpb = Tpb();
  Status st;
  isc_db_handle dbh = isc_db_handle(db.Handle());
  isc_tr_handle tr = 0;
  if (Fib().isc_start_transaction(st, &tr, 1, &dbh, static_cast<unsigned short>(tpb.size()), tpb.data()))
    db.RaiseStatus(st);
  handle_ = uintptr_t(tr);
  Fire(tetAfterStartTransaction, TACommit);
}

// how selects 0 commit, 1 commit retaining, 2 rollback or 3 rollback retaining, plus the action
// the events receive. On success handle_ takes back the value the client left in tr, so
// InTransaction tracks it. On failure the handle is kept, except for rollback, and the after-end
// events do not run.
void TFIBTransaction::End(int how) {
  CheckInTransaction();
  static constexpr TTransactionAction kActions[] = {TACommit, TACommitRetaining, TARollback, TARollbackRetaining};
  const TTransactionAction action = kActions[how & 3];
  Fire(tetBeforeEndTransaction, action);
  Status st;
  isc_tr_handle tr = isc_tr_handle(handle_);
  ISC_STATUS r = 0;
  switch (how) {
    case 0: r = Fib().isc_commit_transaction(st, &tr); break;
    case 1: r = Fib().isc_commit_retaining(st, &tr); break;
    case 2: r = Fib().isc_rollback_transaction(st, &tr); break;
    default: r = Fib().isc_rollback_retaining(st, &tr); break;
  }
  if (r) {
    if (how == 2) handle_ = 0;  // a failed rollback leaves nothing to end
    Db().RaiseStatus(st);
  }
  handle_ = uintptr_t(tr);
  Fire(tetAfterEndTransaction, action);
}

void TFIBTransaction::Commit() { End(0); }
void TFIBTransaction::CommitRetaining() { End(1); }
void TFIBTransaction::Rollback() { End(2); }
void TFIBTransaction::RollbackRetaining() { End(3); }

void TFIBTransaction::SetActive(bool on) {
  // Turning Active off commits; it never rolls back.
  if (on && !handle_) StartTransaction();
  else if (!on && handle_) Commit();
}

int32_t TFIBTransaction::TransactionID() {
  CheckInTransaction();
  Status st;
  char items[1] = {isc_info_tra_id};
  char res[32] = {};
  isc_tr_handle tr = isc_tr_handle(handle_);
  if (Fib().isc_transaction_info(st, &tr, 1, items, sizeof res, res)) Db().RaiseStatus(st);
  short len = short(Fib().isc_vax_integer(res + 1, 2));
  // The reply is item, 2-byte length, then an id of up to 4 bytes.
  return int32_t(Fib().isc_vax_integer(res + 3, std::min<short>(len, 4)));
}

// Runs sql once, without preparing it, in this active transaction, passing the address of handle_.
void TFIBTransaction::ExecSQLImmediate(const std::string& sql) {
  CheckInTransaction();
  TFIBDatabase& db = Db();
  Status st;
  isc_db_handle dbh = isc_db_handle(db.Handle());
  isc_tr_handle* trh = reinterpret_cast<isc_tr_handle*>(&handle_);
  if (Fib().isc_dsql_execute_immediate(st, &dbh, trh, 0, sql.c_str(), unsigned(db.SQLDialect), nullptr)) db.RaiseStatus(st);
}

namespace {
// Always quotes, so savepoint names keep their case: sp1 becomes "sp1" in double quotes.
std::string QuotedIdent(const std::string& name) {
  std::string q = "\"";
  for (char c : name) {
    q += c;
    if (c == '"') q += '"';
  }
  return q + "\"";
}
}  // namespace

void TFIBTransaction::SetSavePoint(const std::string& name) { ExecSQLImmediate("SAVEPOINT " + QuotedIdent(name)); }
void TFIBTransaction::RollBackToSavePoint(const std::string& name) {
  ExecSQLImmediate("ROLLBACK TO SAVEPOINT " + QuotedIdent(name));
}
void TFIBTransaction::ReleaseSavePoint(const std::string& name) {
  ExecSQLImmediate("RELEASE SAVEPOINT " + QuotedIdent(name));
}

// Uses the same rule as Tpb: an explicit read_committed line, or no lines with TPBMode set to
// tpbReadCommitted.
bool TFIBTransaction::IsReadCommitedTransaction() const {
  for (int i = 0; i < trParams_.Count(); ++i) {
    std::string l = Upper(Trim(trParams_.Strings(i)));
    if (l == "READ_COMMITTED" || l == "ISC_TPB_READ_COMMITTED") return true;
  }
  return trParams_.Count() == 0 && TPBMode == tpbReadCommitted;
}

// ---- TpFIBDatabase ---------------------------------------------------------------------

void TpFIBDatabase::GetTableNames(classes::TStrings* names, bool withSystem) {
  // Lists relation names, trimmed by the server and sorted; when withSystem is false, rows with a
  // nonzero system flag are left out.
  if (!names) throw EDatabaseError("GetTableNames: no list given");
  Open();
  InWorkTransaction(nullptr, [&](TFIBTransaction& tr) {
    Statement s(*this, tr);
    s.Prepare(std::string("SELECT TRIM(RDB$RELATION_NAME) FROM RDB$RELATIONS") +
              (withSystem ? "" : " WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0") + " ORDER BY 1");
    s.Execute();
    names->BeginUpdate();
    // The list is cleared only once the query has run, so a prepare error leaves its old contents.
    names->Clear();
    while (s.Fetch()) names->Add(s.Text(0, 1024).value_or(""));
    names->EndUpdate();
  });
}

void TpFIBDatabase::GetFieldNames(const std::string& tableName, classes::TStrings* names, bool withComputedFields) {
  // The table name is bound as a parameter and compared exactly with RDB$RELATION_NAME. Fields
  // come in position order, and computed fields are left out unless asked for.
  if (!names) throw EDatabaseError("GetFieldNames: no list given");
  Open();
  InWorkTransaction(nullptr, [&](TFIBTransaction& tr) {
    Statement s(*this, tr);
    s.Prepare(std::string("SELECT TRIM(rf.RDB$FIELD_NAME) FROM RDB$RELATION_FIELDS rf JOIN RDB$FIELDS f ON "
                          "f.RDB$FIELD_NAME = rf.RDB$FIELD_SOURCE WHERE rf.RDB$RELATION_NAME = ?") +
              (withComputedFields ? "" : " AND f.RDB$COMPUTED_BLR IS NULL") + " ORDER BY rf.RDB$FIELD_POSITION");
    s.BindParams({rtl::Variant::FromAnsi(tableName)});
    s.Execute();
    names->BeginUpdate();
    names->Clear();
    while (s.Fetch()) names->Add(s.Text(0, 1024).value_or(""));
    names->EndUpdate();
  });
}

void TpFIBDatabase::CloseDataSets() {}

void TpFIBDatabase::ForceCloseTransactions() {
  // Rolls back each active transaction linked to this connection; Rollback does not unlink, so the
  // indexes stay valid.
  for (int i = 0; i < TransactionCount(); ++i)
    if (Transactions(i)->InTransaction()) Transactions(i)->Rollback();
}

// ---- TpFIBDataSet ----------------------------------------------------------------------

struct TpFIBDataSet::Cursor {
  // Wraps a Statement so the header can hold it as an opaque type.
  Cursor(TFIBDatabase& db, TFIBTransaction& tr) : stmt(db, tr) {}
  Statement stmt;
};

TpFIBDataSet::TpFIBDataSet(classes::TComponent* owner) : classes::TComponent(owner), sqls_(this) {}

TpFIBDataSet::~TpFIBDataSet() {
  try {
    // Errors from Close are swallowed; clearing the connection and transaction then drops their
    // free notifications.
    Close();
  } catch (...) {
  }
  SetDatabase(nullptr);
  SetTransaction(nullptr);
}

void TpFIBDataSet::Notification(classes::TComponent* component, classes::TOperation operation) {
  classes::TComponent::Notification(component, operation);
  if (operation != classes::opRemove) return;
  // When the connection or transaction goes away, rows and the cursor are dropped and
  // startedTransaction_ is cleared, so Close will not commit through a destroyed object.
  if (component == database_ || component == transaction_) {
    rows_.Close();
    cursor_.reset();
    startedTransaction_ = false;
    if (component == database_) database_ = nullptr;
    if (component == transaction_) transaction_ = nullptr;
  }
}

void TpFIBDataSet::SetDatabase(TFIBDatabase* db) {
  if (db == database_) return;
  // Any open result is closed before the connection changes.
  Close();
  if (database_) RemoveFreeNotification(database_);
  database_ = db;
  if (db) FreeNotification(db);
}

void TpFIBDataSet::SetTransaction(TFIBTransaction* tr) {
  if (tr == transaction_) return;
  Close();
  if (transaction_) RemoveFreeNotification(transaction_);
  transaction_ = tr;
  if (tr) FreeNotification(tr);
}

// Closes any previous result and finds a transaction: its own, else the connection's default. It
// starts that transaction if inactive, then prepares and executes SelectSQL. rows_ gets a reader
// that fetches one row per call and writes each column as text or null, limited by
// Limits.maxCellBytes. Any failure calls Close, which commits a transaction started here.
void TpFIBDataSet::Open() {
  Close();
  if (!database_) throw EDatabaseError("Database not assigned");
  TFIBTransaction* tr = transaction_ ? transaction_ : database_->DefaultTransaction();
  if (!tr) throw EDatabaseError("Transaction not assigned");
  if (!tr->DefaultDatabase()) tr->SetDefaultDatabase(database_);
  database_->Open();
  // Only a transaction started here is committed by Close; one already active is left as it is.
  startedTransaction_ = !tr->InTransaction();
  if (startedTransaction_) tr->StartTransaction();
  try {
    cursor_ = std::make_unique<Cursor>(*database_, *tr);
    cursor_->stmt.Prepare(sqls_.SelectSQL.Text());
    cursor_->stmt.Execute();
    std::vector<std::string> names;
    for (int i = 0; i < cursor_->stmt.Columns(); ++i) names.push_back(cursor_->stmt.Name(i));
    if (names.empty()) throw EDatabaseError("The statement does not return a result set");
    // The reader uses cursor_ through this, so rows_ must close before cursor_ is reset, which is
    // the order Close uses.
    rows_.Open(std::move(names),
               [this](DataSetRows<std::string>::RowWriter& row) {
                 if (!cursor_->stmt.Fetch()) return false;
                 for (int i = 0; i < cursor_->stmt.Columns(); ++i) {
                   std::optional<std::string> text = cursor_->stmt.Text(i, Limits.maxCellBytes);
                   text ? row.Text(*text) : row.Null();
                 }
                 return true;
               },
               Limits);
  } catch (...) {
    Close();
    throw;
  }
}

void TpFIBDataSet::Close() {
  // rows_ is closed first, because its reader uses cursor_.
  rows_.Close();
  cursor_.reset();
  if (startedTransaction_) {
    startedTransaction_ = false;
    TFIBTransaction* tr = transaction_ ? transaction_ : (database_ ? database_->DefaultTransaction() : nullptr);
    if (tr && tr->InTransaction()) tr->Commit();
  }
}

// ---- SQL script ------------------------------------------------------------------------

TFIBSQLParser::TFIBSQLParser(classes::TComponent* owner) : classes::TComponent(owner) {}

// Classifies a statement by its leading words after Trim and Upper. A word matches only at a word
// boundary, so "SETTINGS" is not SET and "COMMITTED" is not COMMIT. The order matters: SET TERM is
// tested before SET, and CREATE DATABASE and DROP DATABASE before CREATE and DROP.
TFIBParseKind TFIBSQLParser::KindOf(const std::string& statement) {
  std::string s = Upper(Trim(statement));
  auto starts = [&](const char* w) {
    size_t n = std::strlen(w);
    return s.compare(0, n, w) == 0 && (s.size() == n || !std::isalnum(static_cast<unsigned char>(s[n])));
  };
  if (s.empty()) return stmtEMPTY;
  if (starts("SET TERM")) return stmtTERM;
  if (starts("COMMIT")) return stmtCOMMIT;
  if (starts("ROLLBACK")) return stmtROLLBACK;
  if (starts("CONNECT")) return stmtCONNECT;
  if (starts("CREATE DATABASE") || starts("CREATE SCHEMA")) return stmtCREATE;
  if (starts("DROP DATABASE")) return stmtDrop;
  if (starts("SET")) return stmtSET;
  if (starts("INPUT")) return stmtINPUT;
  if (starts("CREATE") || starts("ALTER") || starts("DROP") || starts("RECREATE") || starts("DECLARE") ||
      starts("GRANT") || starts("REVOKE") || starts("COMMENT"))
    return stmtDDL;
  if (starts("INSERT") || starts("UPDATE") || starts("DELETE") || starts("SELECT") || starts("EXECUTE") ||
      starts("MERGE") || starts("UPDATE OR INSERT") || starts("WITH"))
    return stmtDML;
  return stmtUNK;
}

std::vector<TFIBSQLParser::Statement> TFIBSQLParser::Statements() const {
  std::vector<Statement> out;
  std::string text = script_.Text();
  std::string term = Terminator.empty() ? ";" : Terminator;
  std::string cur;
  int32_t line = 0, startLine = 0;
  size_t i = 0;
  auto flush = [&]() {
    std::string t = Trim(cur);
    cur.clear();
    if (t.empty()) return;
    TFIBParseKind k = KindOf(t);
    if (k == stmtTERM) {
      std::string rest = Trim(t.substr(8));
      if (rest.empty()) {
        // SET TERM with nothing after it gives an error entry and keeps the current terminator.
        out.push_back({stmtERR, t, startLine});
        return;
      }
      term = rest;
    }
    out.push_back({k, t, startLine});
  };
  bool fresh = true;
  while (i < text.size()) {
    char c = text[i];
    if (fresh && !std::isspace(static_cast<unsigned char>(c))) {
      startLine = line;
      fresh = false;
    }
    if (c == '\n') ++line;
    // An unclosed quote ends parsing with one error entry holding the rest of the text.
    if (c == '\'' || c == '"') {
      size_t j = i + 1;
      for (;;) {
        if (j >= text.size()) {
          out.push_back({stmtERR, Trim(cur + text.substr(i)), startLine});
          return out;
        }
        if (text[j] == '\n') ++line;
        if (text[j] == c) {
          if (j + 1 < text.size() && text[j + 1] == c) {
            j += 2;
            continue;
          }
          break;
        }
        ++j;
      }
      cur.append(text, i, j - i + 1);
      i = j + 1;
      continue;
    }
    // Block comments are dropped, but their newlines are still counted; an unclosed one ends
    // parsing with an error entry.
    if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
      size_t e = text.find("*/", i + 2);
      if (e == std::string::npos) {
        out.push_back({stmtERR, "unterminated comment", line});
        return out;
      }
      line += int32_t(std::count(text.begin() + long(i), text.begin() + long(e), '\n'));
      i = e + 2;
      continue;
    }
    // Drops the comment up to, but not including, its newline, so that newline is still counted.
    if (c == '-' && i + 1 < text.size() && text[i + 1] == '-') {
      size_t e = text.find('\n', i);
      i = e == std::string::npos ? text.size() : e;
      continue;
    }
    // The terminator is matched exactly, and only outside quotes and comments.
    if (text.compare(i, term.size(), term) == 0) {
      flush();
      fresh = true;
      i += term.size();
      continue;
    }
    cur += c;
    ++i;
  }
  // Trailing text without a terminator still becomes a statement.
  flush();
  return out;
}

// Reports each statement through OnParse and each parse error through OnError without stopping;
// currentLine_ follows the statement being reported.
void TFIBSQLParser::Parse() {
  finished_ = false;
  for (const Statement& s : Statements()) {
    currentLine_ = s.line;
    if (s.kind == stmtERR) {
      if (OnError.Assigned()) OnError(this, std::string("Parse error"), s.text, s.line);
      continue;
    }
    if (OnParse.Assigned()) OnParse(this, s.kind, s.text);
  }
  finished_ = true;
}

namespace {
// Reads, writes, fetches and current memory of the connection; false when
// it is not connected or the client refuses.
bool ReadCounters(TFIBDatabase* db, int64_t out[4]) {
  if (!db || !db->Connected()) return false;
  Status st;
  char items[] = {isc_info_reads, isc_info_writes, isc_info_fetches, isc_info_current_memory};
  char res[128] = {};
  isc_db_handle h = isc_db_handle(db->Handle());
  // The four items are requested in one call.
  if (Fib().isc_database_info(st, &h, sizeof items, items, sizeof res, res)) return false;
  const char* p = res;
  // Walks the reply cluster by cluster (item, 2-byte length, value), stopping at isc_info_end or
  // at a length that would pass the buffer. Values are stored in the order the clusters arrive.
  for (int k = 0; k < 4 && p + 3 <= res + sizeof res && uint8_t(*p) != isc_info_end; ++k) {
    short len = short(Fib().isc_vax_integer(p + 1, 2));
    if (len < 0 || p + 3 + len > res + sizeof res) break;
    out[k] = Fib().isc_portable_integer(reinterpret_cast<const ISC_UCHAR*>(p + 3), std::min<short>(len, 8));
    p += 3 + len;
  }
  return true;
}
}  // namespace

void TFIBScriptStats::Start() {
  Clear();
  // Clears, then snapshots the counters; StartingMem takes the current memory value.
  if (ReadCounters(Database, start_)) StartingMem = start_[3];
}

void TFIBScriptStats::Stop() {
  int64_t now[4] = {};
  // If the counters cannot be read, the previous values stay unchanged.
  if (!ReadCounters(Database, now)) return;
  Reads = now[0] - start_[0];
  Writes = now[1] - start_[1];
  Fetches = now[2] - start_[2];
  DeltaMem = now[3] - start_[3];
}

void TFIBScriptStats::Clear() {
  Buffers = Reads = Writes = SeqReads = Fetches = ReadIdx = DeltaMem = StartingMem = 0;
  std::fill(std::begin(start_), std::end(start_), 0);
}

// The parser is created with no owner.
TpFIBScript::TpFIBScript(classes::TComponent* owner) : classes::TComponent(owner), parser_(nullptr) {}

TpFIBScript::~TpFIBScript() {
  SetDatabase(nullptr);
  SetTransaction(nullptr);
}

void TpFIBScript::Notification(classes::TComponent* component, classes::TOperation operation) {
  classes::TComponent::Notification(component, operation);
  if (operation != classes::opRemove) return;
  // Keeps the statistics from reading a destroyed connection.
  if (component == database_) {
    database_ = nullptr;
    stats_.Database = nullptr;
  }
  if (component == transaction_) transaction_ = nullptr;
}

void TpFIBScript::SetDatabase(TFIBDatabase* db) {
  if (database_) RemoveFreeNotification(database_);
  database_ = db;
  // Keeps the statistics' connection in step with the script's.
  stats_.Database = db;
  if (db) FreeNotification(db);
}

void TpFIBScript::SetTransaction(TFIBTransaction* tr) {
  if (transaction_) RemoveFreeNotification(transaction_);
  transaction_ = tr;
  if (tr) FreeNotification(tr);
}

// Runs nothing. It reports each parse error through OnParseError and returns true only if there
// were none.
bool TpFIBScript::ValidateScript() {
  validating_ = true;
  bool ok = true;
  for (const auto& s : parser_.Statements()) {
    if (s.kind != stmtERR) continue;
    ok = false;
    if (OnParseError.Assigned()) OnParseError(this, std::string("Parse error"), s.text, s.line);
  }
  validating_ = false;
  return ok;
}

// Chooses the transaction the same way the dataset does and opens the connection. Statements start
// the transaction lazily through ensure. On success whatever is still active is committed, and
// statistics are taken at the start and end when enabled.
void TpFIBScript::ExecuteScript() {
  if (!database_) throw EDatabaseError("Database not assigned");
  TFIBTransaction* tr = transaction_ ? transaction_ : database_->DefaultTransaction();
  if (!tr) throw EDatabaseError("Transaction not assigned");
  if (!tr->DefaultDatabase()) tr->SetDefaultDatabase(database_);
  database_->Open();
  if (Statistics) stats_.Start();
  auto ensure = [&] {
    if (!tr->InTransaction()) tr->StartTransaction();
  };
  // Whatever stops the script (a failing statement not ignored, or a
  // handler that raises) rolls its transaction back before it is raised,
  // so the script's next Commit cannot keep half of it.
  try {
    RunStatements(*tr, ensure);
  } catch (...) {
    tr->EndQuietly();
    if (Statistics) stats_.Stop();
    throw;
  }
  if (tr->InTransaction()) tr->Commit();
  if (Statistics) stats_.Stop();
}

template <class Ensure>
void TpFIBScript::RunStatements(TFIBTransaction& trRef, Ensure& ensure) {
  TFIBTransaction* tr = &trRef;
  for (const auto& s : parser_.Statements()) {
    if (OnParse.Assigned()) OnParse(this, s.kind, s.text);
    if (OnParamCheck.Assigned()) {
      bool pause = false;
      OnParamCheck(this, pause);
      if (pause) break;
    }
    try {
      switch (s.kind) {
        case stmtEMPTY:
        case stmtTERM: break;
        case stmtCOMMIT:
          if (tr->InTransaction()) tr->Commit();
          break;
        case stmtROLLBACK:
          if (tr->InTransaction()) tr->Rollback();
          break;
        case stmtERR: throw EDatabaseError("Parse error");
        case stmtCONNECT:
        case stmtCREATE:
        case stmtDrop:
        case stmtINPUT:
          // The message names the statement's first word, folded through FoldFieldName.
          throw EDatabaseError("The statement " + FoldFieldName(s.text.substr(0, s.text.find(' '))) +
                               " is not run by a script here; use the database component");
        default:
          ensure();
          tr->ExecSQLImmediate(s.text);
          // After a DDL commit, the next statement starts a new transaction through ensure.
          if (s.kind == stmtDDL && AutoDDL) tr->Commit();
      }
    } catch (const EDatabaseError& e) {
      bool ignore = false;
      if (OnExecuteError.Assigned()) OnExecuteError(this, std::string(e.what()), s.text, s.line, ignore);
      if (!ignore) throw;
    }
  }
}

}  // namespace scriptlib::db

CV_CLASS_INFO(scriptlib::db::TConnectParams)
CV_CLASS_INFO(scriptlib::db::TDBParams)
CV_CLASS_INFO(scriptlib::db::TSQLs)
CV_CLASS_INFO(scriptlib::db::TFormatFields)
CV_CLASS_INFO(scriptlib::db::TAutoUpdateOptions)
CV_CLASS_INFO(scriptlib::db::TCacheSchemaOptions)
CV_CLASS_INFO(scriptlib::db::TBlobSwapSupport)
CV_CLASS_INFO(scriptlib::db::TCondition)
CV_CLASS_INFO(scriptlib::db::TConditions)
CV_CLASS_INFO(scriptlib::db::TFIBDatabase)
CV_CLASS_INFO(scriptlib::db::TFIBTransaction)
CV_CLASS_INFO(scriptlib::db::TpFIBDatabase)
CV_CLASS_INFO(scriptlib::db::TpFIBTransaction)
CV_CLASS_INFO(scriptlib::db::TpFIBDataSet)
CV_CLASS_INFO(scriptlib::db::TFIBSQLParser)
CV_CLASS_INFO(scriptlib::db::TFIBScriptStats)
CV_CLASS_INFO(scriptlib::db::TpFIBScript)

// The form stream: the byte layer (reader, writer, resource header), then
// the component layer (property slots, reading into components, writing
// them with what was kept).
#include "classes/FormStream.h"

#include "classes/Graphics.h"

#include "rtl/Exceptions.h"
#include "rtl/SysUtils.h"
#include "rtl/Text.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <unordered_map>

namespace classes {

namespace {

// The four bytes every form stream starts with; ReadFormStream compares a prefix of at most four
// bytes, so a shorter input fails the comparison rather than running past the end.
constexpr std::string_view kSignature = "TPF0";
constexpr std::string_view SInvalidImage = "Invalid stream format";
// Filled with "Component.Prop" and the inner exception's message whenever a property refuses a
// value or a resolved reference cannot be set.
constexpr std::string_view SPropertyException = "Error reading %s: %s";

// ---- numbers ------------------------------------------------------------------------

uint64_t LoadLE(const char* p, int n) {
  // Builds the value from the last byte down, so the first byte ends up lowest: bytes 34 12 with n
  // = 2 give 0x1234. Callers pass n of 1, 2, 4 or 8.
  uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | uint8_t(p[i]);
  return v;
}

// The inverse of LoadLE, lowest byte first; bytes of v above n are dropped without a check, so
// callers check the range first where it matters (FitsWidth, PutLength).
void StoreLE(std::string& out, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) out.push_back(char(uint8_t(v >> (8 * i))));
}

int64_t SignExtend(uint64_t v, int bytes) {
  if (bytes == 8) return int64_t(v);
  // Flipping the sign bit and then subtracting it sign-extends: for one byte 0xFF the sign is
  // 0x80, 0xFF ^ 0x80 = 0x7F, and 0x7F - 0x80 wraps to -1, while 0x7F stays 127.
  uint64_t sign = uint64_t(1) << (bytes * 8 - 1);
  return int64_t((v ^ sign) - sign);
}

// The x87 80-bit format: 64-bit mantissa with its integer bit, then sign and
// a 15-bit exponent biased 16383.
double ExtendedToDouble(const std::string& raw) {
  // The first eight bytes are the mantissa with its explicit integer bit; bytes 8 and 9 hold the
  // sign and exponent, so raw must hold at least ten bytes.
  uint64_t mantissa = LoadLE(raw.data(), 8);
  unsigned se = unsigned(LoadLE(raw.data() + 8, 2));
  bool negative = se & 0x8000;
  int exponent = int(se & 0x7FFF);
  // Finite values scale the whole 64-bit mantissa as an integer: 0x8000000000000000 (2^63) with
  // exponent 16383 gives ldexp(2^63, 16383 - 16383 - 63) = 1.0.
  double v;
  if (exponent == 0x7FFF) {
    // With the exponent all ones, the shift drops the integer bit; a zero fraction is infinity,
    // anything else is NaN.
    v = (mantissa << 1) == 0 ? std::numeric_limits<double>::infinity() : std::numeric_limits<double>::quiet_NaN();
  } else {
    // A denormal (exponent 0) has the same scale as exponent 1.
    v = std::ldexp(double(mantissa), std::max(exponent, 1) - 16383 - 63);
  }
  // The sign is applied after scaling, so a zero mantissa with the sign bit set comes back as
  // -0.0.
  return negative ? -v : v;
}

std::string DoubleToExtended(double d) {
  uint64_t mantissa = 0;
  // signbit keeps the sign of -0.0 and of a negative NaN, which a comparison with zero would lose.
  unsigned se = std::signbit(d) ? 0x8000 : 0;
  if (std::isnan(d)) {
    se |= 0x7FFF;
    // NaN is written with the integer bit and the top fraction bit set; its payload is not kept.
    mantissa = 0xC000000000000000ull;
  } else if (std::isinf(d)) {
    se |= 0x7FFF;
    mantissa = 0x8000000000000000ull;
  } else if (d != 0) {
    // Worked case: 1.0 gives m = 0.5 and e = 1, so the mantissa is 0.5 * 2^64 = 2^63 and the
    // biased exponent 1 - 1 + 16383 = 16383, which ExtendedToDouble reads back as 1.0. Zero skips
    // this branch and stays all zero bytes apart from the sign.
    int e = 0;
    double m = std::frexp(std::fabs(d), &e);  // m in [0.5, 1): every double fits the 64-bit mantissa
    mantissa = uint64_t(std::ldexp(m, 64));
    se |= unsigned(e - 1 + 16383);
  }
  std::string out;
  StoreLE(out, mantissa, 8);
  StoreLE(out, se, 2);
  return out;
}

// Reinterprets the first sizeof(T) bytes in host byte order; the caller makes sure raw is long
// enough (AsDouble checks the size first).
template <class T>
T LoadFloat(const std::string& raw) {
  T v;
  std::memcpy(&v, raw.data(), sizeof v);
  return v;
}

// Copies the value's bytes in host byte order, matching LoadFloat.
template <class T>
std::string StoreFloat(T v) {
  std::string out(sizeof v, '\0');
  std::memcpy(out.data(), &v, sizeof v);
  return out;
}

// The fixed payload size of the floating kinds; zero for every other type, which IsFloat relies
// on.
size_t RawSizeOf(TValueType t) {
  switch (t) {
    case vaExtended: return 10;
    case vaSingle: return 4;
    case vaDouble:
    case vaDate:
    case vaCurrency: return 8;
    default: return 0;
  }
}

// Any type other than the three narrower integer kinds gets 8, which covers vaInt64.
int IntWidthOf(TValueType t) {
  switch (t) {
    case vaInt8: return 1;
    case vaInt16: return 2;
    case vaInt32: return 4;
    default: return 8;
  }
}

// Checks the signed range of a width: for width 2 the limit is 32768, so -32768 through 32767 fit
// and 32768 does not.
bool FitsWidth(int64_t v, int width) {
  if (width == 8) return true;
  int64_t lim = int64_t(1) << (width * 8 - 1);
  return v >= -lim && v < lim;
}

// ---- the byte reader ----------------------------------------------------------------

class TStreamParser {
 public:
  // The parser only views the bytes, so they must outlive it. base_ is added to pos_ only in error
  // messages, so a parser over a resource's data reports offsets within the whole resource.
  explicit TStreamParser(std::string_view bytes, size_t base = 0) : b_(bytes), base_(base) {}

  size_t Pos() const { return pos_; }
  size_t Remaining() const { return b_.size() - pos_; }

  [[noreturn]] void Fail(const std::string& what) const {
    throw rtl::EReadError(std::string(SInvalidImage) + ": " + what + " at offset " + std::to_string(base_ + pos_));
  }

  // Compares n with what is left instead of adding it to pos_, so even a huge length cannot
  // overflow the check.
  void Need(uint64_t n, const char* what) const {
    if (n > Remaining()) {
      Fail(std::string(what) + " of " + std::to_string(n) + " bytes runs past the end (" +
           std::to_string(Remaining()) + " left)");
    }
  }

  uint8_t Byte(const char* what) {
    Need(1, what);
    return uint8_t(b_[pos_++]);
  }
  uint8_t Peek(const char* what) const {
    Need(1, what);
    return uint8_t(b_[pos_]);
  }
  std::string Bytes(uint64_t n, const char* what) {
    Need(n, what);
    std::string s(b_.substr(pos_, size_t(n)));
    pos_ += size_t(n);
    return s;
  }
  uint64_t Unsigned(int n, const char* what) {
    Need(uint64_t(n), what);
    uint64_t v = LoadLE(b_.data() + pos_, n);
    pos_ += size_t(n);
    return v;
  }
  // A 4-byte length; the class library reads it as a signed Integer.
  uint64_t Length(const char* what) {
    // The four bytes are read as unsigned and then sign-extended; on a negative length the
    // position is moved back so the reported offset points at the length field itself.
    int64_t n = SignExtend(Unsigned(4, what), 4);
    if (n < 0) {
      pos_ -= 4;
      Fail(std::string("negative ") + what + " " + std::to_string(n));
    }
    return uint64_t(n);
  }
  // One length byte, then that many bytes; a zero length gives an empty string, which the set and
  // component readers treat as a terminator or an error.
  std::string ShortString(const char* what) {
    uint8_t n = Byte(what);
    return Bytes(n, what);
  }

  // Reads a type byte and then its payload; nesting is counted only at lists and collections,
  // whose element loops stop at a vaNull byte that is peeked and then skipped.
  TFormValue Value(int depth) {
    size_t at = pos_;
    TFormValue v;
    v.Type = TValueType(Byte("value type"));
    switch (v.Type) {
      case vaNull:
      case vaFalse:
      case vaTrue:
      case vaNil: break;
      case vaList:
        Deeper(depth);
        while (Peek("list") != vaNull) v.List.push_back(Value(depth + 1));
        // Skips the vaNull that ended the list.
        ++pos_;
        break;
      case vaInt8:
      case vaInt16:
      case vaInt32:
      case vaInt64: {
        int w = IntWidthOf(v.Type);
        // Example: vaInt16 with bytes FE FF loads 0xFFFE and sign-extends to -2.
        v.Int = SignExtend(Unsigned(w, "integer"), w);
        break;
      }
      case vaExtended:
      case vaSingle:
      case vaDouble:
      case vaDate:
      case vaCurrency: v.Data = Bytes(RawSizeOf(v.Type), "number"); break;
      case vaString:
      case vaIdent: v.Data = ShortString("string"); break;
      case vaLString:
      case vaUTF8String: v.Data = Bytes(Length("string length"), "string"); break;
      case vaBinary: v.Data = Bytes(Length("binary length"), "binary data"); break;
      case vaWString: {
        uint64_t count = Length("wide string length");
        // count is at most 2^31 - 1, so count * 2 cannot overflow, and a count larger than the
        // data fails here before resize allocates.
        Need(count * 2, "wide string");
        v.Wide.resize(size_t(count));
        for (auto& c : v.Wide) c = char16_t(Unsigned(2, "wide string"));
        break;
      }
      case vaSet:
        // Member names run until an empty short string, that is a single zero length byte.
        for (;;) {
          std::string name = ShortString("set member");
          if (name.empty()) break;
          v.Names.push_back(std::move(name));
        }
        break;
      case vaCollection:
        Deeper(depth);
        while (Peek("collection") != vaNull) {
          TFormItem item;
          uint8_t t = Peek("collection item");
          // An item may start with an order value, recognised only in Int8, Int16 or Int32 form;
          // any other byte must be the item's vaList.
          if (t == vaInt8 || t == vaInt16 || t == vaInt32) {
            item.HasOrder = true;
            item.Order = Value(depth + 1);
          }
          if (Byte("collection item") != vaList) {
            // Steps back so the offset in the error names the offending byte.
            --pos_;
            Fail("collection item without its list");
          }
          item.Props = Properties(depth + 1);
          v.Items.push_back(std::move(item));
        }
        ++pos_;
        break;
      default:
        // Resets to the value's first byte so the error offset points at the unknown type.
        pos_ = at;
        Fail("unknown value type " + std::to_string(int(v.Type)));
    }
    return v;
  }

  // Name/value pairs up to the ending zero byte.
  std::vector<TFormProperty> Properties(int depth) {
    // Property names are short strings, so a zero length byte ends the list; the depth passes
    // unchanged because Value checks nesting itself.
    std::vector<TFormProperty> props;
    while (Peek("property list") != 0) {
      TFormProperty p;
      p.Name = ShortString("property name");
      p.Value = Value(depth);
      props.push_back(std::move(p));
    }
    ++pos_;
    return props;
  }

  TFormComponent Component(int depth) {
    Deeper(depth);
    TFormComponent c;
    uint8_t first = Peek("component");
    // A first byte whose high nibble is 0xF carries filer flags in its low nibble (0xF2 gives
    // Flags 2); any other byte is already the class name's length.
    if ((first & 0xF0) == 0xF0) {
      ++pos_;
      c.Flags = first & 0x0F;
      if (c.Flags & ffChildPos) {
        c.ChildPos = Value(depth);
        if (!c.ChildPos.IsInteger()) Fail("child position that is not an integer");
      }
    }
    c.ClassName = ShortString("class name");
    // The class name must be present; the component name may be empty.
    if (c.ClassName.empty()) Fail("component without a class name");
    c.Name = ShortString("component name");
    c.Props = Properties(depth);
    while (Peek("child list") != 0) c.Children.push_back(Component(depth + 1));
    // After the properties' ending zero, child components follow until another zero byte.
    ++pos_;
    return c;
  }

 private:
  // Depth counts from the root at 0; components, lists and collections each call this before
  // descending.
  void Deeper(int depth) const {
    if (depth >= kMaxFormDepth) Fail("nesting deeper than " + std::to_string(kMaxFormDepth) + " levels");
  }

  std::string_view b_;
  size_t base_;
  size_t pos_ = 0;
};

// ---- the byte writer -----------------------------------------------------------------

[[noreturn]] void WriteFail(const std::string& what) {
  // Every writer error is an EWriteError; the output string built so far is left half written.
  throw rtl::EWriteError("Cannot write the form stream: " + what);
}

// A single length byte limits the string to 255 bytes; the error quotes only the first 32.
void PutShortString(std::string& out, std::string_view s) {
  if (s.size() > 255) WriteFail("\"" + std::string(s.substr(0, 32)) + "...\" is longer than 255 characters");
  out.push_back(char(uint8_t(s.size())));
  out.append(s);
}

void PutLength(std::string& out, size_t n) {
  // The reader takes the four-byte length as signed, so anything above INT32_MAX would come back
  // negative.
  if (n > size_t(std::numeric_limits<int32_t>::max())) WriteFail("a value longer than 2 GB");
  StoreLE(out, n, 4);
}

void PutProperties(std::string& out, const std::vector<TFormProperty>& props, int depth);

// Mirrors TStreamParser::Value: the type byte, then its payload, with the same depth limit the
// reader applies.
void PutValue(std::string& out, const TFormValue& v, int depth) {
  if (depth >= kMaxFormDepth) WriteFail("values nested deeper than " + std::to_string(kMaxFormDepth) + " levels");
  out.push_back(char(v.Type));
  switch (v.Type) {
    case vaNull:
    case vaFalse:
    case vaTrue:
    case vaNil: break;
    case vaList:
      for (const auto& e : v.List) PutValue(out, e, depth + 1);
      out.push_back(char(vaNull));
      break;
    case vaInt8:
    case vaInt16:
    case vaInt32:
    case vaInt64: {
      int w = IntWidthOf(v.Type);
      // StoreLE would drop the high bytes silently, so a value too wide for its declared type is
      // refused here.
      if (!FitsWidth(v.Int, w)) WriteFail(std::to_string(v.Int) + " does not fit " + std::to_string(w) + " bytes");
      StoreLE(out, uint64_t(v.Int), w);
      break;
    }
    case vaExtended:
    case vaSingle:
    case vaDouble:
    case vaDate:
    case vaCurrency:
      // Raw numbers are copied as they are, so their size must already match what the reader will
      // take for the type.
      if (v.Data.size() != RawSizeOf(v.Type)) WriteFail("a number of the wrong size");
      out.append(v.Data);
      break;
    case vaString:
    case vaIdent: PutShortString(out, v.Data); break;
    case vaLString:
    case vaUTF8String:
    case vaBinary:
      PutLength(out, v.Data.size());
      out.append(v.Data);
      break;
    case vaWString:
      PutLength(out, v.Wide.size());
      for (char16_t c : v.Wide) StoreLE(out, c, 2);
      break;
    case vaSet:
      for (const auto& n : v.Names) {
        // An empty name would be read back as the end of the set.
        if (n.empty()) WriteFail("an empty set member name");
        PutShortString(out, n);
      }
      out.push_back(0);
      break;
    case vaCollection:
      for (const auto& item : v.Items) {
        if (item.HasOrder) {
          // The reader recognises an order only in Int8, Int16 or Int32 form; an Int64 order would
          // be read as the item's list byte.
          if (!item.Order.IsInteger() || item.Order.Type == vaInt64) WriteFail("a collection order that is no Integer");
          PutValue(out, item.Order, depth + 1);
        }
        out.push_back(char(vaList));
        PutProperties(out, item.Props, depth + 1);
      }
      out.push_back(char(vaNull));
      break;
    default: WriteFail("unknown value type " + std::to_string(int(v.Type)));
  }
}

// Each property is a short-string name followed by its value; a zero byte ends the list, so an
// empty name would end it early.
void PutProperties(std::string& out, const std::vector<TFormProperty>& props, int depth) {
  for (const auto& p : props) {
    if (p.Name.empty()) WriteFail("a property without a name");
    PutShortString(out, p.Name);
    PutValue(out, p.Value, depth);
  }
  out.push_back(0);
}

void PutComponent(std::string& out, const TFormComponent& c, int depth) {
  if (depth >= kMaxFormDepth) WriteFail("components nested deeper than " + std::to_string(kMaxFormDepth) + " levels");
  // The flag byte is written only for nonzero flags; with none, the class name comes first, as the
  // reader expects.
  if (c.Flags != 0) {
    if (c.Flags > 0x0F) WriteFail("filer flags above 15");
    out.push_back(char(0xF0 | c.Flags));
    if (c.Flags & ffChildPos) {
      // The reader requires an integer child position.
      if (!c.ChildPos.IsInteger() || c.ChildPos.Type == vaInt64) WriteFail("a child position that is no Integer");
      PutValue(out, c.ChildPos, depth);
    }
  }
  if (c.ClassName.empty()) WriteFail("a component without a class name");
  PutShortString(out, c.ClassName);
  PutShortString(out, c.Name);
  PutProperties(out, c.Props, depth);
  for (const auto& child : c.Children) PutComponent(out, child, depth + 1);
  out.push_back(0);
}

// Compares names in order, ASCII case-insensitive, and values through SameFormValue; the same
// properties in another order count as different.
bool SameProps(const std::vector<TFormProperty>& a, const std::vector<TFormProperty>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!rtl::SameTextAscii(a[i].Name, b[i].Name) || !SameFormValue(a[i].Value, b[i].Value)) return false;
  }
  return true;
}

}  // namespace

// ---- TFormValue ------------------------------------------------------------------------

namespace {

// Builds a value of the given type with a raw payload and every other field left empty.
TFormValue ValueOf(TValueType type, std::string data = {}) {
  TFormValue r;
  r.Type = type;
  r.Data = std::move(data);
  return r;
}

}  // namespace

TFormValue TFormValue::Integer(int64_t v) {
  // Picks the narrowest type: 200 fails one byte (limit 128) and fits two, so it becomes vaInt16;
  // -128 stays vaInt8.
  TFormValue r = ValueOf(FitsWidth(v, 1) ? vaInt8 : FitsWidth(v, 2) ? vaInt16 : FitsWidth(v, 4) ? vaInt32 : vaInt64);
  r.Int = v;
  return r;
}
TFormValue TFormValue::Extended(double v) { return ValueOf(vaExtended, DoubleToExtended(v)); }
TFormValue TFormValue::Single(float v) { return ValueOf(vaSingle, StoreFloat(v)); }
// A date is stored as an 8-byte double, the same layout as vaDouble.
TFormValue TFormValue::Date(double v) { return ValueOf(vaDate, StoreFloat(v)); }
// Takes the value already scaled by 10000, so 1.5 is passed as 15000.
TFormValue TFormValue::Currency(int64_t scaled) {
  std::string raw;
  StoreLE(raw, uint64_t(scaled), 8);
  return ValueOf(vaCurrency, std::move(raw));
}
TFormValue TFormValue::String(std::string v) {
  // The 255 limit counts bytes, matching the short string's length byte; longer strings get the
  // four-byte length of vaLString.
  TValueType type = v.size() <= 255 ? vaString : vaLString;
  return ValueOf(type, std::move(v));
}
TFormValue TFormValue::WString(std::u16string v) {
  TFormValue r = ValueOf(vaWString);
  r.Wide = std::move(v);
  return r;
}
TFormValue TFormValue::Ident(std::string v) { return ValueOf(vaIdent, std::move(v)); }
TFormValue TFormValue::Boolean(bool v) { return ValueOf(v ? vaTrue : vaFalse); }
TFormValue TFormValue::Nil() { return ValueOf(vaNil); }
TFormValue TFormValue::Binary(std::string bytes) { return ValueOf(vaBinary, std::move(bytes)); }
TFormValue TFormValue::Set(std::vector<std::string> names) {
  TFormValue r = ValueOf(vaSet);
  r.Names = std::move(names);
  return r;
}
TFormValue TFormValue::ListOf(std::vector<TFormValue> values) {
  TFormValue r = ValueOf(vaList);
  r.List = std::move(values);
  return r;
}

// True for the kinds with a fixed raw size: Extended, Single, Double, Date and Currency.
bool TFormValue::IsFloat() const { return RawSizeOf(Type) != 0; }

bool TFormValue::IsString() const {
  return Type == vaString || Type == vaLString || Type == vaWString || Type == vaUTF8String;
}

double TFormValue::AsDouble() const {
  if (IsInteger()) return double(Int);
  // A payload of the wrong size gives 0 rather than a read past the data; for Currency the raw
  // integer is divided by 10000, so 15000 gives 1.5.
  if (Data.size() != RawSizeOf(Type)) return 0;
  switch (Type) {
    case vaExtended: return ExtendedToDouble(Data);
    case vaSingle: return LoadFloat<float>(Data);
    case vaDouble:
    case vaDate: return LoadFloat<double>(Data);
    case vaCurrency: return double(int64_t(LoadLE(Data.data(), 8))) / 10000.0;
    default: return 0;
  }
}

// Short and long strings and identifiers are converted from ANSI, UTF-8 strings decoded; any other
// type gives an empty string.
std::u16string TFormValue::AsWide() const {
  switch (Type) {
    case vaWString: return Wide;
    case vaUTF8String: return rtl::Utf8ToUtf16(Data);
    case vaString:
    case vaLString:
    case vaIdent: return rtl::AnsiToWide(Data);
    default: return {};
  }
}

// An exact comparison of type and every field, so Int8 5 and Int16 5 differ; SameFormValue is the
// looser one used when merging.
bool TFormValue::operator==(const TFormValue& o) const {
  return Type == o.Type && Int == o.Int && Data == o.Data && Wide == o.Wide && Names == o.Names && List == o.List &&
         Items == o.Items;
}

bool SameFormValue(const TFormValue& a, const TFormValue& b) {
  // Integers of any width compare by value; an integer and a float compare as doubles, and two
  // NaNs count as equal.
  if (a.IsInteger() && b.IsInteger()) return a.Int == b.Int;
  if ((a.IsFloat() || a.IsInteger()) && (b.IsFloat() || b.IsInteger())) {
    double x = a.AsDouble(), y = b.AsDouble();
    return x == y || (std::isnan(x) && std::isnan(y));
  }
  // Any two string kinds compare by their UTF-16 text, so a vaString and a vaWString holding the
  // same text are equal.
  if (a.IsString() && b.IsString()) return a.AsWide() == b.AsWide();
  if (a.Type != b.Type) return false;
  switch (a.Type) {
    case vaIdent: return rtl::SameTextAscii(a.Data, b.Data);
    case vaBinary: return a.Data == b.Data;
    // Sets compare case-insensitive and in any order, with the same number of names.
    case vaSet: {
      if (a.Names.size() != b.Names.size()) return false;
      for (const auto& n : a.Names) {
        bool found = false;
        for (const auto& m : b.Names) found = found || rtl::SameTextAscii(n, m);
        if (!found) return false;
      }
      return true;
    }
    case vaList:
      if (a.List.size() != b.List.size()) return false;
      for (size_t i = 0; i < a.List.size(); ++i) {
        if (!SameFormValue(a.List[i], b.List[i])) return false;
      }
      return true;
    case vaCollection:
      // Collections compare each item's properties in order; the items' order values are not
      // compared.
      if (a.Items.size() != b.Items.size()) return false;
      for (size_t i = 0; i < a.Items.size(); ++i) {
        if (!SameProps(a.Items[i].Props, b.Items[i].Props)) return false;
      }
      return true;
    default: return true;  // the kinds without payload
  }
}

// ---- the stream ---------------------------------------------------------------------------

TFormComponent ReadFormStream(std::string_view bytes) {
  // The input must be the signature and exactly one root component; any bytes left after it fail.
  TStreamParser p(bytes);
  if (p.Bytes(std::min<size_t>(4, bytes.size()), "signature") != kSignature) {
    throw rtl::EReadError(std::string(SInvalidImage) + ": the stream does not begin with TPF0");
  }
  TFormComponent root = p.Component(0);
  if (p.Remaining() != 0) p.Fail(std::to_string(p.Remaining()) + " bytes after the root component");
  return root;
}

std::string WriteFormStream(const TFormComponent& root) {
  // The signature, then the root component written recursively; the writer errors of PutComponent
  // propagate.
  std::string out(kSignature);
  PutComponent(out, root, 0);
  return out;
}

TFormResource ReadFormResource(std::string_view bytes) {
  TStreamParser p(bytes);
  // The header must begin with byte 0xFF and the 16-bit value 10, followed by a zero-terminated
  // name, 16-bit memory flags and a 32-bit data size.
  if (p.Byte("resource header") != 0xFF || p.Unsigned(2, "resource header") != 10) {
    throw rtl::EReadError(std::string(SInvalidImage) + ": no component resource header");
  }
  TFormResource res;
  for (;;) {
    char c = char(p.Byte("resource name"));
    if (c == 0) break;
    res.Name.push_back(c);
  }
  res.MemoryFlags = uint16_t(p.Unsigned(2, "resource header"));
  uint64_t size = p.Unsigned(4, "resource size");
  // Need comes before the subtraction below, so Remaining() - size cannot wrap; the size must then
  // equal exactly what is left.
  p.Need(size, "resource data");
  size_t start = p.Pos();
  if (p.Remaining() != size) p.Fail(std::to_string(p.Remaining() - size) + " bytes after the resource data");
  // The data gets its own parser with base start, so its error offsets still count from the start
  // of the resource.
  TStreamParser data(bytes.substr(start), start);
  // min keeps a size under four from failing inside Bytes; it fails on the signature comparison
  // instead.
  if (data.Bytes(std::min<uint64_t>(4, size), "signature") != kSignature) data.Fail("resource data without TPF0");
  res.Root = data.Component(0);
  if (data.Remaining() != 0) data.Fail(std::to_string(data.Remaining()) + " bytes after the root component");
  return res;
}

std::string WriteFormResource(const TFormResource& resource) {
  // The name is written zero-terminated, so it cannot hold a zero byte, and it is uppercased on
  // the way out.
  if (resource.Name.size() > 63) WriteFail("a resource name longer than 63 characters");
  if (resource.Name.find('\0') != std::string::npos) WriteFail("a resource name holding a zero character");
  // The stream is built first because its length goes into the header ahead of it.
  std::string stream = WriteFormStream(resource.Root);
  std::string out;
  out.push_back(char(0xFF));
  StoreLE(out, 10, 2);
  out.append(rtl::AsciiUpperCase(resource.Name));
  out.push_back(0);
  StoreLE(out, resource.MemoryFlags, 2);
  PutLength(out, stream.size());
  out.append(stream);
  return out;
}

// ---- components ------------------------------------------------------------------------------

namespace {

// One property as the component layer sees it: a published property (of the
// component or of one of its sub-objects, under its dotted name) or one the
// object defines itself.
struct TSlot {
  // Published properties of sub-objects carry a dotted path such as "Font.Size"; names are matched
  // ASCII case-insensitive wherever slots are looked up.
  std::string Name;
  // The current value; nothing when there is none to store (a defined
  // property without value) or the property cannot be read.
  std::function<std::optional<TFormValue>()> Current;
  // Whether a fresh write stores it (stored and not its default).
  std::function<bool()> ShouldWrite;
  // Takes a value read from the stream; false when it cannot (the record is
  // then kept as it stands). Raises for a value the property refuses.
  std::function<bool(const TFormValue&)> Apply;
};

// The named constants an integer type is written with (TColor, TFontCharset).
std::span<const TIntConstant> IdentsOf(const TTypeInfo& type) {
  // Compares the addresses of the type info objects, so only those exact types get named
  // constants; every other type gets an empty span.
  if (&type == &ColorTypeInfo()) return ColorConstants();
  if (&type == &FontCharsetTypeInfo()) return FontCharsetConstants();
  return {};
}

// Only targets of reference properties, whose class inherits TComponent, are passed here, which
// the static_cast relies on.
std::string ComponentRefName(const TObject* obj) {
  if (obj == nullptr) return {};
  return rtl::Utf16ToUtf8(static_cast<const TComponent*>(obj)->Name());
}

[[noreturn]] void InvalidValue() {
  throw EPropertyConvertError(std::string(ClassesConst::SInvalidPropertyValue));
}

// Short and long strings keep their bytes as read; wide and UTF-8 strings are converted through
// UTF-16 to ANSI.
std::string AnsiOf(const TFormValue& v) {
  if (v.Type == vaString || v.Type == vaLString) return v.Data;
  return rtl::WideToAnsi(v.AsWide());
}

// Turns the property's current value into the form value a fresh write stores, choosing the stream
// type from the property's kind and type info.
TFormValue EncodeScalar(const TObject& obj, const TPropInfo& prop) {
  const TTypeInfo& type = prop.PropType();
  switch (prop.Kind()) {
    case tkInteger: {
      int64_t v = prop.GetOrd(obj);
      // An integer with a named constant is written as that identifier; any other value as the
      // narrowest integer.
      for (const auto& c : IdentsOf(type)) {
        if (c.Value == v) return TFormValue::Ident(std::string(c.Name));
      }
      return TFormValue::Integer(v);
    }
    case tkChar: return TFormValue::String(std::string(1, char(prop.GetOrd(obj))));
    case tkWChar: return TFormValue::WString(std::u16string(1, char16_t(prop.GetOrd(obj))));
    case tkBoolean: return TFormValue::Boolean(prop.GetOrd(obj) != 0);
    case tkEnumeration: return TFormValue::Ident(GetEnumName(type, prop.GetOrd(obj)));
    case tkSet: {
      std::vector<std::string> names;
      uint32_t mask = uint32_t(prop.GetOrd(obj));
      const auto& members = type.CompType()->EnumNames();
      // At most 32 members fit the mask read with GetOrd; bit i set names member i.
      for (size_t i = 0; i < members.size() && i < 32; ++i) {
        if (mask >> i & 1) names.push_back(members[i]);
      }
      return TFormValue::Set(std::move(names));
    }
    case tkInt64: return TFormValue::Integer(prop.GetInt64(obj));
    case tkFloat: {
      double v = prop.GetFloat(obj);
      switch (type.FloatType()) {
        case ftSingle: return TFormValue::Single(float(v));
        // Currency is scaled and rounded: 1.23456 becomes llround(12345.6) = 12346.
        case ftCurr: return TFormValue::Currency(std::llround(v * 10000.0));
        case ftDateTime: return TFormValue::Date(v);
        default: return TFormValue::Extended(v);
      }
    }
    case tkString: return TFormValue::String(prop.GetStr(obj));
    case tkWString: return TFormValue::WString(prop.GetWideStr(obj));
    // Any kind this does not handle is written as Nil.
    default: return TFormValue::Nil();
  }
}

// applied is cleared only for an unknown integer constant and for kinds this does not handle;
// every other refusal throws EPropertyConvertError, which the reader wraps with the property's
// name.
void ApplyScalar(TObject& obj, const TPropInfo& prop, const TFormValue& v, bool& applied) {
  const TTypeInfo& type = prop.PropType();
  applied = true;
  switch (prop.Kind()) {
    case tkInteger:
      if (v.IsInteger()) return prop.SetOrd(obj, v.Int);
      if (v.Type == vaIdent) {
        for (const auto& c : IdentsOf(type)) {
          if (rtl::SameTextAscii(c.Name, v.Data)) return prop.SetOrd(obj, c.Value);
        }
        applied = false;  // a constant we do not know: kept as it stands
        return;
      }
      InvalidValue();
    case tkChar:
      if (v.IsInteger()) return prop.SetOrd(obj, v.Int);
      if (v.IsString()) {
        std::string s = AnsiOf(v);
        if (s.size() == 1) return prop.SetOrd(obj, uint8_t(s[0]));
      }
      InvalidValue();
    case tkWChar:
      if (v.IsInteger()) return prop.SetOrd(obj, v.Int);
      if (v.IsString()) {
        std::u16string s = v.AsWide();
        if (s.size() == 1) return prop.SetOrd(obj, s[0]);
      }
      InvalidValue();
    case tkBoolean:
    case tkEnumeration: {
      if (v.Type == vaTrue || v.Type == vaFalse) {
        // True and False are accepted only for a boolean property; an enumeration needs an
        // identifier.
        if (prop.Kind() != tkBoolean) InvalidValue();
        return prop.SetOrd(obj, v.Type == vaTrue ? 1 : 0);
      }
      if (v.Type != vaIdent) InvalidValue();
      int value = GetEnumValue(type, v.Data);
      // GetEnumValue gives a negative number for a name the type does not have.
      if (value < 0) InvalidValue();
      return prop.SetOrd(obj, value);
    }
    case tkSet: {
      if (v.Type != vaSet) InvalidValue();
      uint32_t mask = 0;
      for (const auto& n : v.Names) {
        int bit = GetEnumValue(*type.CompType(), n);
        // An unknown member name refuses the whole set and names that member in the error.
        if (bit < 0) throw EPropertyConvertError(rtl::ErrorFmt(ClassesConst::SInvalidPropertyElement, n));
        mask |= 1u << bit;
      }
      return prop.SetOrd(obj, mask);
    }
    case tkInt64:
      if (v.IsInteger()) return prop.SetInt64(obj, v.Int);
      InvalidValue();
    case tkFloat:
      // A float property also takes an integer record, converted through AsDouble.
      if (v.IsFloat() || v.IsInteger()) return prop.SetFloat(obj, v.AsDouble());
      InvalidValue();
    case tkString:
      if (v.IsString()) return prop.SetStr(obj, AnsiOf(v));
      InvalidValue();
    case tkWString:
      if (v.IsString()) return prop.SetWideStr(obj, v.AsWide());
      InvalidValue();
    default: applied = false;
  }
}

// A component reference waiting for the whole tree: the name it names.
struct TFixup {
  // The property to set on Object once the tree is read; State and Entry point at the record whose
  // Kept flag is set again when Target cannot be resolved.
  TObject* Object;
  const TPropInfo* Prop;
  std::string Target;
  TStreamedComponent* State;
  size_t Entry;
  std::string Where;  // "Component.Prop" for errors
};

// Builds the slots of an object. `fixups` is null when writing.
class TSlotCollector {
 public:
  // With no fixup list (writing and baselines) a reference slot's Apply refuses every value, so
  // the record is kept.
  explicit TSlotCollector(std::vector<TFixup>* fixups) : fixups_(fixups) {}

  // Set by the reader before it applies a record: where a reference's
  // outcome is recorded.
  TStreamedComponent* pendingState = nullptr;
  // The index the next entry will get in pendingState's Entries, which is the record being
  // applied.
  size_t pendingEntry = 0;
  std::string pendingWhere;

  // Appends the object's slots in class order, then those of its readable sub-objects under
  // "name.", then the properties DefineProperties declares; every lambda holds obj and prop by
  // reference, so the slots must not outlive the object.
  void Collect(TObject& obj, const std::string& prefix, std::vector<TSlot>& out, int depth) {
    if (depth >= kMaxFormDepth) WriteFail("sub-objects nested deeper than " + std::to_string(kMaxFormDepth) + " levels");
    for (const TPropInfo* propPtr : obj.ClassInfo().Props()) {
      const TPropInfo& prop = *propPtr;
      std::string name = prefix + prop.Name();
      switch (SlotKindOf(prop)) {
        case TSlotKind::None: continue;
        case TSlotKind::Reference: out.push_back(ReferenceSlot(obj, prop, std::move(name))); continue;
        case TSlotKind::Scalar: out.push_back(ScalarSlot(obj, prop, std::move(name))); continue;
        case TSlotKind::SubObject:
          // A sub-object property that currently holds null contributes no slots.
          if (TObject* sub = prop.GetObject(obj)) {
            const size_t first = out.size();
            Collect(*sub, name + ".", out, depth + 1);
            // "stored" of the property holds for every value inside it
            // (a Font taken from the parent is not written).
            for (size_t i = first; i < out.size(); ++i) {
              // Wraps each inner slot's test so a sub-object whose owning property is not stored
              // writes none of its values.
              out[i].ShouldWrite = [&obj, &prop, inner = std::move(out[i].ShouldWrite)] {
                return prop.IsStored(obj) && inner();
              };
            }
          }
          continue;
      }
    }
    // Defined properties come after the published ones and carry the same prefix.
    if (auto* persistent = dynamic_cast<TPersistent*>(&obj)) {
      TFormFiler filer;
      persistent->DefineProperties(filer);
      for (const auto& def : filer.Definitions()) out.push_back(DefinedSlot(def, prefix + def.Name));
    }
  }

  // The slot Collect would make under `name` (compared as the reader does,
  // ASCII case-insensitive; the first of equal names): a published
  // property, one of a sub-object for a dotted name, or a defined one.
  bool Find(TObject& obj, std::string_view name, TSlot& out, const std::string& prefix = {}, int depth = 0) {
    // Past the depth limit the name is simply not found, so its record is kept.
    if (depth >= kMaxFormDepth) return false;
    const size_t dot = name.find('.');
    // head is the whole name when there is no dot, since substr with npos takes everything.
    const std::string_view head = name.substr(0, dot);
    for (const TPropInfo* propPtr : obj.ClassInfo().Props()) {
      const TPropInfo& prop = *propPtr;
      if (!rtl::SameTextAscii(prop.Name(), head)) continue;
      const TSlotKind kind = SlotKindOf(prop);
      if (kind == TSlotKind::SubObject) {
        if (dot == std::string_view::npos) continue;
        // A failed search inside one sub-object goes on to any later property of the same name.
        if (TObject* sub = prop.GetObject(obj))
          if (Find(*sub, name.substr(dot + 1), out, prefix + prop.Name() + ".", depth + 1)) return true;
        continue;
      }
      // A dotted name never matches a scalar or reference property, and events and variants are
      // never slots.
      if (kind == TSlotKind::None || dot != std::string_view::npos) continue;
      out = kind == TSlotKind::Reference ? ReferenceSlot(obj, prop, prefix + prop.Name())
                                         : ScalarSlot(obj, prop, prefix + prop.Name());
      return true;
    }
    if (auto* persistent = dynamic_cast<TPersistent*>(&obj)) {
      TFormFiler filer;
      persistent->DefineProperties(filer);
      for (const auto& def : filer.Definitions()) {
        // Defined properties are matched by the whole remaining name, dots included.
        if (!rtl::SameTextAscii(def.Name, name)) continue;
        out = DefinedSlot(def, prefix + def.Name);
        return true;
      }
    }
    return false;
  }

 private:
  // What a published property is in a form: nothing (events are bound by
  // scripts; a record of one is kept as it stands), a reference to a
  // component, an object whose own properties are written under its name,
  // or a value.
  enum class TSlotKind { None, Reference, SubObject, Scalar };
  // Class-typed properties whose class inherits TComponent are references; other readable
  // class-typed properties are sub-objects; method and variant properties have no slot.
  static TSlotKind SlotKindOf(const TPropInfo& prop) {
    switch (prop.Kind()) {
      case tkMethod:
      case tkVariant: return TSlotKind::None;
      case tkClass: {
        const TClassInfo* cls = prop.PropType().ClassType();
        if (cls != nullptr && cls->InheritsFrom(TComponent::StaticClassInfo())) return TSlotKind::Reference;
        return prop.IsReadable() ? TSlotKind::SubObject : TSlotKind::None;
      }
      default: return TSlotKind::Scalar;
    }
  }

  // ShouldWrite calls the writer once just to see whether it has a value; Apply always succeeds,
  // so a defined property's record is never kept.
  static TSlot DefinedSlot(const TFormFiler::Definition& def, std::string name) {
    TSlot s;
    s.Name = std::move(name);
    s.Current = def.Write;
    s.ShouldWrite = [w = def.Write] { return w().has_value(); };
    s.Apply = [r = def.Read](const TFormValue& v) {
      r(v);
      return true;
    };
    return s;
  }

  // The value is read only when readable; a fresh write needs the property readable, writable,
  // stored and off its default.
  static TSlot ScalarSlot(TObject& obj, const TPropInfo& prop, std::string name) {
    TSlot s;
    s.Name = std::move(name);
    s.Current = [&obj, &prop]() -> std::optional<TFormValue> {
      if (!prop.IsReadable()) return std::nullopt;
      return EncodeScalar(obj, prop);
    };
    s.ShouldWrite = [&obj, &prop] {
      return prop.IsReadable() && prop.IsWritable() && prop.IsStored(obj) && !prop.IsDefaultValue(obj);
    };
    s.Apply = [&obj, &prop](const TFormValue& v) {
      if (!prop.IsWritable()) return false;
      bool applied = false;
      ApplyScalar(obj, prop, v, applied);
      return applied;
    };
    return s;
  }

  TSlot ReferenceSlot(TObject& obj, const TPropInfo& prop, std::string name) {
    TSlot s;
    s.Name = std::move(name);
    // A null target is Nil; a target without a name has no value because the stream could not name
    // it.
    s.Current = [&obj, &prop]() -> std::optional<TFormValue> {
      if (!prop.IsReadable()) return std::nullopt;
      TObject* target = prop.GetObject(obj);
      if (target == nullptr) return TFormValue::Nil();
      std::string targetName = ComponentRefName(target);
      if (targetName.empty()) return std::nullopt;  // an unnamed component cannot be named in the stream
      return TFormValue::Ident(targetName);
    };
    s.ShouldWrite = [&obj, &prop] {
      // A fresh write skips a null or unnamed target, so a Nil reference is written only when it
      // stands as a kept record.
      if (!prop.IsReadable() || !prop.IsWritable() || !prop.IsStored(obj)) return false;
      TObject* target = prop.GetObject(obj);
      return target != nullptr && !ComponentRefName(target).empty();
    };
    s.Apply = [this, &obj, &prop](const TFormValue& v) {
      // Nil is set at once; an identifier is only queued, because its target may be read later in
      // the tree.
      if (!prop.IsWritable() || fixups_ == nullptr) return false;
      if (v.Type == vaNil) {
        prop.SetObject(obj, nullptr);
        return true;
      }
      if (v.Type != vaIdent) InvalidValue();
      fixups_->push_back({&obj, &prop, v.Data, pendingState, pendingEntry, pendingWhere});
      return true;
    };
    return s;
  }

  std::vector<TFixup>* fixups_;
};

// The key for case-insensitive lookups: names that differ only in ASCII case share a key.
std::string UpperKey(std::string_view s) { return rtl::AsciiUpperCase(s); }

// The property records of one object: what was kept from a read, at its
// place, with the slots' current values merged in class order.
std::vector<TFormProperty> MergeProperties(const std::vector<TSlot>& slots, const TStreamedComponent* state) {
  // Example: slots A, B, C and records C, then X that no slot names. C is applied, so lastTaken is
  // 0; C first writes A and B if they changed since the read, then C itself, and X is written last
  // exactly as it was read.
  std::vector<TFormProperty> out;
  std::unordered_map<std::string, size_t> byName;
  // emplace keeps the first slot of equal names, as Find does.
  for (size_t i = 0; i < slots.size(); ++i) byName.emplace(UpperKey(slots[i].Name), i);
  std::vector<bool> done(slots.size(), false);
  std::vector<bool> inStream(slots.size(), false);

  // A slot that the read did not name is written when it changed since.
  std::unordered_map<std::string, const TFormValue*> unnamed;
  // Load-time values of the slots the stream did not name; a slot still at that value is not
  // written.
  if (state != nullptr) {
    for (const auto& p : state->Unnamed) unnamed.emplace(UpperKey(p.Name), &p.Value);
  }
  // Writes slots below limit that no record names, each once, in class order, skipping those equal
  // to their load-time value.
  auto emitFresh = [&](size_t limit) {
    for (size_t j = 0; j < limit; ++j) {
      if (done[j] || inStream[j]) continue;
      done[j] = true;
      if (!slots[j].ShouldWrite()) continue;
      std::optional<TFormValue> v = slots[j].Current();
      if (!v) continue;
      auto it = unnamed.find(UpperKey(slots[j].Name));
      if (it != unnamed.end() && SameFormValue(*v, *it->second)) continue;
      out.push_back({slots[j].Name, std::move(*v)});
    }
  };

  // A component that was not read for writing, or was created afresh, gets every slot that
  // ShouldWrite accepts.
  if (state == nullptr) {
    emitFresh(slots.size());
    return out;
  }
  // Where each record falls among the slots; the slots that no record names
  // are written after the last record that a slot took.
  std::vector<size_t> slotOf(state->Entries.size(), SIZE_MAX);
  std::vector<size_t> namedSlot(state->Entries.size(), SIZE_MAX);
  size_t lastTaken = SIZE_MAX;
  for (size_t i = 0; i < state->Entries.size(); ++i) {
    auto it = byName.find(UpperKey(state->Entries[i].Prop.Name));
    if (it == byName.end()) continue;
    inStream[it->second] = true;  // a kept record of a known name stands for it
    namedSlot[i] = it->second;
    if (!state->Entries[i].Kept) {
      slotOf[i] = it->second;
      lastTaken = i;
    }
  }
  // With no applied record, fresh slots all go before the kept records.
  if (lastTaken == SIZE_MAX) emitFresh(slots.size());
  for (size_t i = 0; i < state->Entries.size(); ++i) {
    const auto& entry = state->Entries[i];
    size_t k = slotOf[i];
    if (k == SIZE_MAX) {
      // A kept record stands until the property it names is changed.
      size_t named = namedSlot[i];
      std::optional<TFormValue> cur;
      // A kept record stands in for its property until the value differs from the one recorded
      // after the read; then the current value replaces it, or nothing if it should not be
      // written.
      if (named != SIZE_MAX && entry.KeptBaseline && !done[named]) cur = slots[named].Current();
      if (cur && !SameFormValue(*cur, *entry.KeptBaseline)) {
        done[named] = true;
        if (slots[named].ShouldWrite()) out.push_back({slots[named].Name, std::move(*cur)});
      } else {
        out.push_back(entry.Prop);
      }
    } else if (!done[k]) {
      // Unnamed slots that come before this one in class order are written ahead of it, keeping
      // class order among them.
      emitFresh(k);
      done[k] = true;
      std::optional<TFormValue> cur = slots[k].Current();
      // An unchanged value keeps the record as read, so its original type and width survive.
      if (cur && SameFormValue(*cur, entry.Prop.Value)) {
        out.push_back(entry.Prop);  // unchanged: the bytes as they were read
      } else if (cur && slots[k].ShouldWrite()) {
        out.push_back({slots[k].Name, std::move(*cur)});
      }
    }
    // After the last applied record every remaining fresh slot follows, ahead of any later kept
    // records.
    if (i == lastTaken) emitFresh(slots.size());
  }
  return out;
}

// Rebuilds one component's record: the name and class from the object, flags and child position
// from its read state, properties merged with what was kept, and children in the order GetChildren
// gives for root.
TFormComponent WriteRecord(const TComponent& comp, TComponent* root, int depth) {
  if (depth >= kMaxFormDepth) WriteFail("components nested deeper than " + std::to_string(kMaxFormDepth) + " levels");
  TFormComponent rec;
  rec.ClassName = comp.ClassName();
  rec.Name = rtl::Utf16ToUtf8(comp.Name());
  const TStreamedComponent* state = comp.StreamedState().get();
  if (state != nullptr) {
    // Flags and child position come only from the read; a component created afresh gets neither.
    rec.Flags = state->Flags;
    rec.ChildPos = state->ChildPos;
  }
  // The slots only read here; they take the object as writable because
  // reading and writing share them.
  std::vector<TSlot> slots;
  // The collector has no fixup list, so nothing can be applied through these slots.
  TSlotCollector(nullptr).Collect(const_cast<TComponent&>(comp), "", slots, 0);
  rec.Props = MergeProperties(slots, state);
  comp.GetChildren([&](TComponent* child) { rec.Children.push_back(WriteRecord(*child, root, depth + 1)); }, root);
  return rec;
}

// Reads records into components; undoes what it created when anything fails.
class TFormLoader {
 public:
  // The collector gets this loader's fixup list, so reference records are queued until the whole
  // tree exists.
  TFormLoader(TComponent& root, TReadFor purpose) : root_(root), purpose_(purpose), collector_(&fixups_) {}

  void Load(const TFormComponent& rec) {
    // Kept so a reference that names the root as it was written still resolves.
    rootRecordName_ = rec.Name;
    try {
      // The root takes the record's name only if it has none yet.
      if (root_.Name().empty() && !rec.Name.empty()) root_.SetName(rtl::Utf8ToUtf16(rec.Name));
      ReadInto(rec, root_, nullptr, 0);
      ResolveFixups();
    } catch (...) {
      // On any failure the components created so far are deleted newest first, the root leaves its
      // loading state and the exception goes on.
      for (auto it = created_.rbegin(); it != created_.rend(); ++it) delete *it;
      root_.SetStreamingState(csLoading | csReading, false);
      throw;
    }
    // Loaded runs only after every property and reference is set, in read order, parents before
    // their children.
    for (TComponent* comp : loaded_) comp->Loaded();
    // Looking attaches no read state, so a later write of these components is a fresh one.
    if (purpose_ == TReadFor::Looking) return;
    for (auto& [comp, state] : states_) {
      // Baselines are taken after Loaded, so values that Loaded changes count as the state the
      // read left.
      RecordBaselines(*comp, *state);
      comp->SetStreamedState(std::move(state));
    }
  }

 private:
  void ReadInto(const TFormComponent& rec, TComponent& comp, TComponent* parent, int depth) {
    // Nesting is checked here too, because a record tree built in memory need not have passed the
    // parser.
    if (depth >= kMaxFormDepth) {
      throw rtl::EReadError(std::string(SInvalidImage) + ": components nested deeper than " +
                            std::to_string(kMaxFormDepth) + " levels");
    }
    // csReading is cleared once the properties are applied; csLoading stays set.
    comp.SetStreamingState(csLoading | csReading, true);
    loaded_.push_back(&comp);
    if (parent != nullptr) comp.SetParentComponent(parent);

    auto state = std::make_shared<TStreamedComponent>();
    state->Flags = rec.Flags;
    state->ChildPos = rec.ChildPos;
    // Errors name an unnamed component by its class.
    std::string compName = rec.Name.empty() ? rec.ClassName : rec.Name;
    TSlot slot;
    for (const auto& p : rec.Props) {
      // Only a component written again needs the records it was read from.
      TStreamedComponent::Entry entry{purpose_ == TReadFor::Writing ? p : TFormProperty{}, true, std::nullopt};
      // Each record finds its own property: a record names a handful of a
      // class's properties, and collecting them all for every component
      // was most of the time a form took to read.
      if (collector_.Find(comp, p.Name, slot)) {
        // Tells a reference slot which entry to flag if its name later fails to resolve.
        collector_.pendingState = state.get();
        collector_.pendingEntry = state->Entries.size();
        collector_.pendingWhere = compName + "." + p.Name;
        try {
          // An entry starts as kept, so a record that no slot matches is written back as it was
          // read.
          entry.Kept = !slot.Apply(p.Value);
        } catch (const rtl::Exception& e) {
          // Only rtl exceptions are wrapped with the component and property name; others pass
          // through unchanged.
          throw rtl::EReadError(rtl::ErrorFmt(SPropertyException, compName + "." + p.Name, e.what()));
        }
      }
      state->Entries.push_back(std::move(entry));
    }
    comp.SetStreamingState(csReading, false);
    states_.emplace_back(&comp, std::move(state));

    for (const auto& child : rec.Children) {
      const TClassInfo& cls = FindClass(child.ClassName);
      if (!cls.IsComponentClass()) {
        throw rtl::EReadError(rtl::ErrorFmt(ClassesConst::SNotComponentClass, child.ClassName));
      }
      // Every created component is owned by the root, whatever its parent; it is remembered so a
      // failure can delete it.
      TComponent* c = cls.Create(&root_);
      created_.push_back(c);
      // The name is set before the child's properties are read, so references to it resolve in
      // ResolveFixups.
      if (!child.Name.empty()) c->SetName(rtl::Utf8ToUtf16(child.Name));
      ReadInto(child, *c, &comp, depth + 1);
    }
  }

  // The values the read left: of the properties the stream did not name,
  // and of those whose records were kept.
  static void RecordBaselines(TComponent& comp, TStreamedComponent& state) {
    // Collects the slots as they stand after the read and records two sets of values: for kept
    // records whose name matches a slot, the slot's current value as the baseline MergeProperties
    // compares against; for slots no record names, their current value.
    std::vector<TSlot> slots;
    TSlotCollector(nullptr).Collect(comp, "", slots, 0);
    std::unordered_map<std::string, size_t> slotByName;
    for (size_t i = 0; i < slots.size(); ++i) slotByName.emplace(UpperKey(slots[i].Name), i);
    std::unordered_map<std::string, bool> named;
    for (auto& e : state.Entries) {
      std::string key = UpperKey(e.Prop.Name);
      named.emplace(key, true);
      auto it = slotByName.find(key);
      if (e.Kept && it != slotByName.end()) e.KeptBaseline = slots[it->second].Current();
    }
    for (const auto& slot : slots) {
      if (named.count(UpperKey(slot.Name)) != 0) continue;
      if (auto v = slot.Current()) state.Unnamed.push_back({slot.Name, std::move(*v)});
    }
  }

  // A name that no component has, or one of the wrong class, leaves the
  // property unset and its record kept, so it is written back as it was.
  // Names are found through one index of the root's components (the root
  // itself first), ASCII case-insensitive.
  void ResolveFixups() {
    // Unresolved targets flag their entry as kept instead of failing the read.
    if (fixups_.empty()) return;
    std::unordered_map<std::string, TComponent*> byName;
    // emplace keeps the first entry for a key, so the root's current name beats an owned component
    // of the same name.
    byName.emplace(UpperKey(rtl::Utf16ToUtf8(root_.Name())), &root_);
    // The stream names the root as it was written, whatever this one is called.
    byName.emplace(UpperKey(rootRecordName_), &root_);
    for (int i = 0; i < root_.ComponentCount(); ++i) {
      TComponent* c = root_.Components(i);
      if (!c->Name().empty()) byName.emplace(UpperKey(rtl::Utf16ToUtf8(c->Name())), c);
    }
    for (const auto& f : fixups_) {
      auto it = byName.find(UpperKey(f.Target));
      // An empty target never matches, even if some component's key is empty.
      TComponent* target = it != byName.end() && !f.Target.empty() ? it->second : nullptr;
      const TClassInfo* cls = f.Prop->PropType().ClassType();
      // A target whose class is not the property's class, or derived from it, is treated like a
      // missing one.
      if (target == nullptr || (cls != nullptr && !target->InheritsFrom(*cls))) {
        f.State->Entries[f.Entry].Kept = true;
        continue;
      }
      try {
        f.Prop->SetObject(*f.Object, target);
      } catch (const rtl::Exception& e) {
        throw rtl::EReadError(rtl::ErrorFmt(SPropertyException, f.Where, e.what()));
      }
    }
  }

  TComponent& root_;
  const TReadFor purpose_;
  std::string rootRecordName_;
  std::vector<TFixup> fixups_;
  TSlotCollector collector_;
  std::vector<TComponent*> created_;
  std::vector<TComponent*> loaded_;
  std::vector<std::pair<TComponent*, std::shared_ptr<TStreamedComponent>>> states_;
};

}  // namespace

// The root is its own root for GetChildren.
TFormComponent WriteComponent(const TComponent& root) {
  return WriteRecord(root, const_cast<TComponent*>(&root), 0);
}

void ReadComponent(const TFormComponent& record, TComponent& instance, TReadFor purpose) {
  TFormLoader(instance, purpose).Load(record);
}

TComponent* CreateComponent(const TFormComponent& record, TComponent* owner) {
  // The class must be registered and a component class; unique_ptr deletes the new component if
  // reading throws, and the caller owns it otherwise.
  const TClassInfo& cls = FindClass(record.ClassName);
  if (!cls.IsComponentClass()) {
    throw rtl::EReadError(rtl::ErrorFmt(ClassesConst::SNotComponentClass, record.ClassName));
  }
  std::unique_ptr<TComponent> comp(cls.Create(owner));
  ReadComponent(record, *comp);
  return comp.release();
}

// The resource name is uppercased here and again by WriteFormResource.
std::string WriteComponentRes(std::string_view resName, const TComponent& root) {
  TFormResource res;
  res.Name = rtl::AsciiUpperCase(resName);
  res.Root = WriteComponent(root);
  return WriteFormResource(res);
}

// Parses the resource and reads its root component into instance for the given purpose.
void ReadComponentRes(std::string_view bytes, TComponent& instance, TReadFor purpose) {
  ReadComponent(ReadFormResource(bytes).Root, instance, purpose);
}

}  // namespace classes

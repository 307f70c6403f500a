// Variant: factories, conversions between kinds and the operators.
#include "rtl/Variant.h"

#include "rtl/DateTime.h"
#include "rtl/SysUtils.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>

namespace rtl {

Variant Variant::FromAnsi(std::string v) {
  Variant r;
  r.type_ = varString;
  r.text_ = std::move(v);
  return r;
}

Variant Variant::Null() {
  Variant r;
  r.type_ = varNull;
  return r;
}

// Each integer kind, and Currency in ten-thousandths, is stored widened in i64_; only the kind
// code keeps the width, which VarNot and the conversions read back.
#define RTL_INT_FACTORY(Name, CType, Code) \
  Variant Variant::Name(CType v) {         \
    Variant r;                             \
    r.type_ = Code;                        \
    r.i64_ = v;                            \
    return r;                              \
  }
RTL_INT_FACTORY(FromSmallint, int16_t, varSmallint)
RTL_INT_FACTORY(FromShortInt, int8_t, varShortInt)
RTL_INT_FACTORY(FromByte, uint8_t, varByte)
RTL_INT_FACTORY(FromWord, uint16_t, varWord)
RTL_INT_FACTORY(FromCurrencyScaled, int64_t, varCurrency)
#undef RTL_INT_FACTORY

Variant Variant::FromUInt64(uint64_t v) {
  // UInt64 has its own field because values above Int64's maximum do not fit in i64_.
  Variant r;
  r.type_ = varUInt64;
  r.u64_ = v;
  return r;
}

Variant Variant::FromSingle(float v) {
  Variant r;
  r.type_ = varSingle;
  r.sgl_ = v;
  return r;
}

// Scales to ten-thousandths and rounds half away from zero with llround, so 1.23456 gives 12346;
// conversions through CurrencyOf round half to even instead.
Variant Variant::FromCurrency(double v) { return FromCurrencyScaled(int64_t(std::llround(v * 10000.0))); }

Variant Variant::FromDate(double dayNumber) {
  Variant r;
  r.type_ = varDate;
  r.dbl_ = dayNumber;
  return r;
}

Variant Variant::FromBytes(std::vector<uint8_t> v) {
  Variant r;
  r.type_ = varByteArray;
  r.text_ = std::move(v);
  return r;
}

Variant Variant::FromArray(std::vector<Variant> items) {
  Variant r;
  r.type_ = varVariantArray;
  // The items sit behind a pointer to const, so they cannot be changed through the Variant.
  r.text_ = std::make_shared<const std::vector<Variant>>(std::move(items));
  return r;
}

const std::vector<Variant>& Variant::RawArray() const {
  // A shared empty vector is returned when text_ holds no array pointer or a null one, so callers
  // can iterate without checking.
  static const std::vector<Variant> none;
  const auto* held = std::get_if<std::shared_ptr<const std::vector<Variant>>>(&text_);
  return held && *held ? **held : none;
}

const Variant& Variant::Item(int64_t i) const {
  if (type_ != varVariantArray) throw EVariantError(std::string(SysConst::SInvalidVarOp));
  const std::vector<Variant>& items = RawArray();
  // The index is checked as 64 bits before it is narrowed, so a negative or too-large index throws
  // instead of wrapping.
  if (i < 0 || uint64_t(i) >= items.size()) throw EVariantError("Variant array index out of bounds");
  return items[size_t(i)];
}

bool Variant::operator==(const Variant& o) const {
  // Equality needs the same kind and the same stored value, with no conversion: Integer 1 and
  // Int64 1 are unequal, and a NaN Double is unequal to itself.
  if (type_ != o.type_) return false;
  switch (type_) {
    case varEmpty:
    case varNull:
      return true;
    case varSingle:
      return sgl_ == o.sgl_;
    case varDouble:
    case varDate:
      return dbl_ == o.dbl_;
    case varBoolean:
      return bool_ == o.bool_;
    case varOleStr:
      return RawWide() == o.RawWide();
    case varString:
      return RawAnsi() == o.RawAnsi();
    case varByteArray:
      return RawBytes() == o.RawBytes();
    case varVariantArray:
      // Compares element by element, using this operator on each item.
      return RawArray() == o.RawArray();
    case varUInt64:
      return u64_ == o.u64_;
    default:
      // Integer kinds and Currency all compare the widened i64_.
      return i64_ == o.i64_;
  }
}

// ---- conversions ---------------------------------------------------------------
//
// Every conversion follows the same table: empty is 0, "" or False; null
// cannot be converted; numbers convert exactly or with the rounding of the
// Round function (half to even); text is read with the SysUtils readers, and
// "True"/"False" count as -1/0; a value outside the target's range raises the
// overflow text rather than being cut to fit.

namespace {

using Int128 = __int128;

[[noreturn]] void CouldNotConvert(VarType from, VarType to) {
  throw EVariantError(ErrorFmt(SysConst::SVarTypeCouldNotConvert, VarTypeName(from), VarTypeName(to)));
}

[[noreturn]] void Overflow(VarType from, VarType to) {
  throw EVariantError(ErrorFmt(SysConst::SVarOverflow, VarTypeName(from), VarTypeName(to)));
}

[[noreturn]] void InvalidOp() { throw EVariantError(std::string(SysConst::SInvalidVarOp)); }


// "True" or "False" in any case.
bool BoolText(std::u16string_view s, bool& b) {
  // Only the whole words match, ASCII case-blind; b is set only on a match, so on false it keeps
  // its old value.
  if (SameTextAscii(s, u"True")) {
    b = true;
    return true;
  }
  if (SameTextAscii(s, u"False")) {
    b = false;
    return true;
  }
  return false;
}
bool BoolText(std::string_view s, bool& b) {
  if (SameTextAscii(s, "True")) {
    b = true;
    return true;
  }
  if (SameTextAscii(s, "False")) {
    b = false;
    return true;
  }
  return false;
}

template <class F>
auto WithText(const Variant& v, F f) {
  // Gives f a view of the text at its own width, so one generic lambda serves both string kinds;
  // callers pass only string kinds.
  return v.Type() == varOleStr ? f(std::u16string_view(v.RawWide())) : f(std::string_view(v.RawAnsi()));
}

// A double rounded half to even, as a 128-bit integer; false when it is not
// a finite number within +-2^127.
bool RoundToInt(double d, Int128& out) {
  // nearbyint uses the current rounding mode, half to even by default: 2.5 gives 2 and 3.5 gives
  // 4.
  double r = std::nearbyint(d);
  // The test is negated so NaN and infinities fail too; r < 2^127 keeps the cast to Int128
  // defined.
  if (!(r > -0x1p127 && r < 0x1p127)) return false;
  out = Int128(r);
  return true;
}

// Currency (ten-thousandths) to a whole number, half to even.
Int128 CurrencyToInt(int64_t scaled) {
  // Division truncates toward zero, so r carries the sign of scaled. Example: 25000 gives q 2, r
  // 5000, q even, result 2; 35000 gives 4; -35000 gives q -3, r -5000, q odd, result -4.
  Int128 q = scaled / 10000, r = scaled % 10000;
  if (r > 5000 || (r == 5000 && (q & 1))) ++q;
  if (r < -5000 || (r == -5000 && (q & 1))) --q;
  return q;
}

// The value as a whole number, for conversions and integer operators. Throws
// for what has no number; range checks are the caller's.
Int128 IntegerOf(const Variant& v, VarType target) {
  Int128 r;
  switch (v.Type()) {
    case varEmpty:
      return 0;
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
      return v.RawInt();
    case varUInt64:
      return v.RawUInt64();
    case varBoolean:
      // Boolean True is -1, as the conversion table says.
      return v.RawBool() ? -1 : 0;
    case varCurrency:
      return CurrencyToInt(v.RawCurrency());
    case varSingle:
    case varDouble:
    case varDate: {
      double d = v.Type() == varSingle ? double(v.RawSingle()) : v.RawDouble();
      // NaN cannot convert at all; infinities and magnitudes from 2^127 up are reported as
      // overflow instead.
      if (std::isnan(d)) CouldNotConvert(v.Type(), target);
      if (!RoundToInt(d, r)) Overflow(v.Type(), target);
      return r;
    }
    case varOleStr:
    case varString: {
      bool ok = WithText(v, [&](auto s) {
        int64_t i;
        double d;
        bool b;
        // Whole-number text is tried before float so a large Int64 text keeps every digit;
        // "9007199254740993" stays exact, while "2.5" goes the float way and rounds to 2.
        if (TryStrToInt64(s, i)) {
          r = i;
          return true;
        }
        if (TryStrToFloat(s, d)) {
          // An overflow thrown here leaves the lambda and WithText.
          if (!RoundToInt(d, r)) Overflow(v.Type(), target);
          return true;
        }
        if (BoolText(s, b)) {
          r = b ? -1 : 0;
          return true;
        }
        return false;
      });
      if (!ok) CouldNotConvert(v.Type(), target);
      return r;
    }
    default:
      CouldNotConvert(v.Type(), target);
  }
}

Int128 IntegerIn(const Variant& v, VarType target, Int128 lo, Int128 hi) {
  Int128 r = IntegerOf(v, target);
  // The range is checked on the 128-bit value, so Double 3e9 to Integer raises the overflow text
  // instead of wrapping.
  if (r < lo || r > hi) Overflow(v.Type(), target);
  return r;
}

// Text to Double for the numeric conversions: a number, else True/False.
double TextToDouble(const Variant& v, VarType target) {
  double d = 0;
  bool ok = WithText(v, [&](auto s) {
    bool b;
    if (TryStrToFloat(s, d)) return true;
    if (BoolText(s, b)) {
      d = b ? -1 : 0;
      return true;
    }
    return false;
  });
  if (!ok) CouldNotConvert(v.Type(), target);
  return d;
}

double DoubleOf(const Variant& v, VarType target) {
  switch (v.Type()) {
    case varEmpty:
      return 0;
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
      // Int64 and UInt64 values beyond 2^53 can lose low bits here.
      return double(v.RawInt());
    case varUInt64:
      return double(v.RawUInt64());
    case varBoolean:
      return v.RawBool() ? -1 : 0;
    case varSingle:
      return v.RawSingle();
    case varDouble:
    case varDate:
      return v.RawDouble();
    case varCurrency:
      // Currency is divided back to units: 12345 gives 1.2345.
      return double(v.RawCurrency()) / 10000.0;
    case varOleStr:
    case varString:
      return TextToDouble(v, target);
    default:
      CouldNotConvert(v.Type(), target);
  }
}

int64_t CurrencyOf(const Variant& v) {
  constexpr Int128 lo = std::numeric_limits<int64_t>::min(), hi = std::numeric_limits<int64_t>::max();
  Int128 r;
  switch (v.Type()) {
    case varCurrency:
      return v.RawCurrency();
    case varSingle:
    case varDouble:
    case varDate:
    case varOleStr:
    case varString: {
      double d = DoubleOf(v, varCurrency);
      // DoubleOf passes NaN on from a Double or from text without complaint, so it is caught here.
      if (std::isnan(d)) CouldNotConvert(v.Type(), varCurrency);
      // The value is scaled before rounding half to even, so Double 1.5 gives 15000.
      if (!RoundToInt(d * 10000.0, r) || r < lo || r > hi) Overflow(v.Type(), varCurrency);
      return int64_t(r);
    }
    default:
      // Integer kinds, Boolean and empty are scaled exactly: Integer 3 gives 30000, and Int64
      // values past about 9.22e14 overflow after scaling.
      r = IntegerOf(v, varCurrency) * 10000;
      if (r < lo || r > hi) Overflow(v.Type(), varCurrency);
      return int64_t(r);
  }
}

}  // namespace

// Boolean, Currency and empty are not integer kinds here, though IntegerOf accepts them.
bool IsIntegerKind(VarType t) {
  switch (t) {
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
    case varUInt64:
      return true;
    default:
      return false;
  }
}

bool Variant::IsOrdinal() const { return IsIntegerKind(type_) || type_ == varBoolean; }

bool Variant::IsFloat() const {
  return type_ == varSingle || type_ == varDouble || type_ == varCurrency || type_ == varDate;
}

int32_t Variant::ToInt32() const { return int32_t(IntegerIn(*this, varInteger, INT32_MIN, INT32_MAX)); }

int64_t Variant::ToInt64() const { return int64_t(IntegerIn(*this, varInt64, INT64_MIN, INT64_MAX)); }

uint32_t Variant::ToUInt32() const { return uint32_t(IntegerIn(*this, varLongWord, 0, UINT32_MAX)); }

// UINT64_MAX fits in Int128, so the whole unsigned range is checked.
uint64_t Variant::ToUInt64() const { return uint64_t(IntegerIn(*this, varUInt64, 0, UINT64_MAX)); }

double Variant::ToDouble() const { return DoubleOf(*this, varDouble); }

int64_t Variant::ToCurrencyScaled() const { return CurrencyOf(*this); }

// Text is read first as True/False, then as any number, nonzero meaning True: "0.0" is False and
// "yes" raises.
bool Variant::ToBool() const {
  switch (type_) {
    case varEmpty:
      return false;
    case varBoolean:
      return bool_;
    case varSingle:
      return sgl_ != 0;
    case varDouble:
    case varDate:
      return dbl_ != 0;
    case varUInt64:
      return u64_ != 0;
    case varOleStr:
    case varString: {
      bool b = false;
      bool ok = WithText(*this, [&](auto s) {
        double d;
        if (BoolText(s, b)) return true;
        if (!TryStrToFloat(s, d)) return false;
        b = d != 0;
        return true;
      });
      if (!ok) CouldNotConvert(type_, varBoolean);
      return b;
    }
    default:
      // Currency tests its raw ten-thousandths, so 0.0001 is True; null falls through and raises.
      if (IsIntegerKind(type_) || type_ == varCurrency) return i64_ != 0;
      CouldNotConvert(type_, varBoolean);
  }
}

std::u16string Variant::ToWide() const {
  switch (type_) {
    case varOleStr:
      return RawWide();
    case varString:
      return AnsiToWide(RawAnsi());
    case varNull:
    case varByteArray:
    case varVariantArray:
      // Null and arrays have no text.
      CouldNotConvert(type_, varOleStr);
    default:
      // Number, boolean and date texts are made once, by ToAnsi.
      return AnsiToWide(ToAnsi());
  }
}

std::string Variant::ToAnsi() const {
  switch (type_) {
    case varEmpty:
      return {};
    case varString:
      return RawAnsi();
    case varOleStr:
      return WideToAnsi(RawWide());
    case varBoolean:
      return bool_ ? "True" : "False";
    case varSingle:
      return FloatToStr(sgl_);
    case varDouble:
      return FloatToStr(dbl_);
    case varDate:
      return DateTimeToStr(dbl_);
    case varCurrency:
      return CurrToStr(Currency{i64_});
    case varUInt64: {
      // 24 bytes hold the 20 digits of the largest uint64.
      char buf[24];
      auto r = std::to_chars(buf, buf + sizeof buf, u64_);
      return std::string(buf, r.ptr);
    }
    default:
      if (IsIntegerKind(type_)) return IntToStr(i64_);
      // Null and arrays reach here and raise.
      CouldNotConvert(type_, varString);
  }
}

std::vector<uint8_t> Variant::ToBytes() const {
  if (type_ == varByteArray) return RawBytes();
  if (type_ == varEmpty) return {};
  CouldNotConvert(type_, varByteArray);
}

Variant Variant::ChangeType(VarType to) const {
  // The same kind gives an unchanged copy, so no range or text checks happen.
  if (to == type_) return *this;
  switch (to) {
    case varEmpty:
      return Variant();
    case varNull:
      return Null();
    case varSmallint:
      // Each integer target checks its own range before narrowing: Double 300.0 to Byte raises
      // overflow, and 2.5 to Byte gives 2.
      return FromSmallint(int16_t(IntegerIn(*this, to, INT16_MIN, INT16_MAX)));
    case varInteger:
      return Variant(int32_t(IntegerIn(*this, to, INT32_MIN, INT32_MAX)));
    case varShortInt:
      return FromShortInt(int8_t(IntegerIn(*this, to, INT8_MIN, INT8_MAX)));
    case varByte:
      return FromByte(uint8_t(IntegerIn(*this, to, 0, UINT8_MAX)));
    case varWord:
      return FromWord(uint16_t(IntegerIn(*this, to, 0, UINT16_MAX)));
    case varLongWord:
      return Variant(uint32_t(IntegerIn(*this, to, 0, UINT32_MAX)));
    case varInt64:
      return Variant(int64_t(IntegerIn(*this, to, INT64_MIN, INT64_MAX)));
    case varUInt64:
      return FromUInt64(uint64_t(IntegerIn(*this, to, 0, UINT64_MAX)));
    case varSingle: {
      double d = DoubleOf(*this, to);
      // NaN and infinities pass to float as they are; only finite values beyond float's largest
      // raise overflow.
      if (std::isfinite(d) && std::fabs(d) > double(std::numeric_limits<float>::max())) Overflow(type_, to);
      return FromSingle(float(d));
    }
    case varDouble:
      return Variant(DoubleOf(*this, to));
    case varCurrency:
      return FromCurrencyScaled(CurrencyOf(*this));
    case varDate: {
      if (IsString()) {
        // Text becomes a date by the date reader first, a day number second.
        TDateTime d;
        bool ok = WithText(*this, [&](auto s) { return TryStrToDateTime(s, d) || TryStrToFloat(s, d); });
        if (!ok) CouldNotConvert(type_, to);
        return FromDate(d);
      }
      // Other kinds become a day number as they are, through DoubleOf.
      return FromDate(DoubleOf(*this, to));
    }
    case varBoolean:
      return Variant(ToBool());
    case varOleStr:
      return Variant(ToWide());
    case varString:
      return FromAnsi(ToAnsi());
    case varByteArray:
      return FromBytes(ToBytes());
    case varVariantArray:
      // Only empty can become an array, an empty one.
      if (type_ == varEmpty) return FromArray({});
      CouldNotConvert(type_, to);
    default:
      // A kind code outside the cases above is an invalid cast.
      throw EVariantError(std::string(SysConst::SInvalidVarCast));
  }
}

// Names for the conversion and overflow messages; a code outside the enum falls out of the switch
// and gives "Unknown".
const char* VarTypeName(VarType t) {
  switch (t) {
    case varEmpty: return "Empty";
    case varNull: return "Null";
    case varSmallint: return "Smallint";
    case varInteger: return "Integer";
    case varSingle: return "Single";
    case varDouble: return "Double";
    case varCurrency: return "Currency";
    case varDate: return "Date";
    case varOleStr: return "OleStr";
    case varBoolean: return "Boolean";
    case varShortInt: return "ShortInt";
    case varByte: return "Byte";
    case varWord: return "Word";
    case varLongWord: return "LongWord";
    case varInt64: return "Int64";
    case varUInt64: return "UInt64";
    case varString: return "String";
    case varByteArray: return "Array Byte";
    case varVariantArray: return "Array Variant";
  }
  return "Unknown";
}

// ---- operators ---------------------------------------------------------------------
//
// Result kinds:
//   null in any operand gives null; a byte array is an invalid operation.
//   +     two strings (or a string and empty) concatenate; a string meeting a
//         number is read as a Double.
//   + - * the widest operand decides: Double (also Single and text) over
//         Date over Currency over integers. Integers (Boolean is -1/0, empty
//         is 0) give Integer while both operands are at most 32-bit signed
//         kinds and the result fits, else Int64, else UInt64 when an operand
//         is UInt64 and the result fits, else Double. Date - Date is Double;
//         Date * x is Double. Currency that would overflow becomes Double.
//   /     always Double.
//   div mod and or xor shl shr  whole numbers by the integer rule (Round for
//         the others); and/or/xor of two Booleans is Boolean.

namespace {

// The order matters: std::max over these picks the widest kind, Double over Date over Currency
// over Integer.
enum class Arith { kInteger, kCurrency, kDate, kDouble };

// These kinds count as 32-bit signed when sizing a result; LongWord does not, since its values
// reach 2^32-1.
bool IsNarrow(VarType t) {
  return t == varSmallint || t == varInteger || t == varShortInt || t == varByte || t == varWord ||
         t == varBoolean || t == varEmpty;
}

// Text counts as Double, so "1" + 2 is worked out in Double; the remaining kinds (integers,
// Boolean, empty) fall to Integer.
Arith ArithOf(VarType t) {
  switch (t) {
    case varSingle:
    case varDouble:
    case varOleStr:
    case varString:
      return Arith::kDouble;
    case varDate:
      return Arith::kDate;
    case varCurrency:
      return Arith::kCurrency;
    default:
      return Arith::kInteger;
  }
}

bool Fits(Int128 v, Int128 lo, Int128 hi) { return v >= lo && v <= hi; }

// `narrow`: both operands were at most 32-bit signed kinds (or converted to
// values that fit); `unsignedOperand`: one was UInt64.
Variant IntegerResult(Int128 r, bool narrow, bool unsignedOperand, bool doubleOnOverflow) {
  // The narrowest kind is tried first: Integer 2000000000 + Integer 2000000000 is 4e9, which
  // misses Int32 and becomes Int64. Int64 9e18 + UInt64 9e18 misses Int64 and fits UInt64. Past
  // UInt64, + - * give Double, while the whole-number operators raise EIntOverflow.
  if (narrow && Fits(r, INT32_MIN, INT32_MAX)) return Variant(int32_t(r));
  if (Fits(r, INT64_MIN, INT64_MAX)) return Variant(int64_t(r));
  if (unsignedOperand && Fits(r, 0, UINT64_MAX)) return Variant::FromUInt64(uint64_t(r));
  if (doubleOnOverflow) return Variant(double(r));
  throw EIntOverflow(std::string(SysConst::SIntOverflow));
}

void CheckOperands(const Variant& a, const Variant& b) {
  // This runs before the null test, so null combined with an array still raises.
  if (a.Type() == varByteArray || b.Type() == varByteArray || a.IsArray() || b.IsArray()) InvalidOp();
}

// An operand of the integer operators: its whole value and whether it counts
// as a 32-bit one.
struct WholeOperand {
  Int128 value;
  bool narrow;
  bool isUnsigned;
};

WholeOperand Whole(const Variant& v) {
  WholeOperand w;
  w.value = IntegerOf(v, varInt64);
  w.isUnsigned = v.Type() == varUInt64;
  // A Double, Currency, Date or text counts as narrow when its rounded value fits Int32, so Double
  // 5.0 div 2 gives Integer; LongWord, Int64 and UInt64 never count as narrow.
  w.narrow = IsNarrow(v.Type()) || (!IsIntegerKind(v.Type()) && Fits(w.value, INT32_MIN, INT32_MAX));
  // Values above Int64's maximum are allowed only for a UInt64 operand; text "1e19" raises
  // overflow here.
  if (!w.isUnsigned && !Fits(w.value, INT64_MIN, INT64_MAX)) Overflow(v.Type(), varInt64);
  return w;
}

template <class IntOp, class CurOp, class DblOp>
Variant Arithmetic(const Variant& a, const Variant& b, bool isMul, bool isSub, IntOp intOp, CurOp curOp,
                   DblOp dblOp) {
  const Arith kind = std::max(ArithOf(a.Type()), ArithOf(b.Type()));
  switch (kind) {
    case Arith::kDouble:
      return Variant(dblOp(DoubleOf(a, varDouble), DoubleOf(b, varDouble)));
    case Arith::kDate: {
      double r = dblOp(DoubleOf(a, varDate), DoubleOf(b, varDate));
      // Date + x and Date - number stay Date; Date - Date is a span, given as Double, and any
      // product with a Date is Double.
      if (isMul || (isSub && a.Type() == varDate && b.Type() == varDate)) return Variant(r);
      return Variant::FromDate(r);
    }
    case Arith::kCurrency: {
      // The sum or product is formed in 128 bits; a result outside int64 becomes Double in units.
      Int128 r = curOp(a, b);
      if (Fits(r, INT64_MIN, INT64_MAX)) return Variant::FromCurrencyScaled(int64_t(r));
      return Variant(double(r) / 10000.0);
    }
    case Arith::kInteger:
    default: {
      // doubleOnOverflow is true here, so Int64 max * 2 becomes Double and no overflow is raised.
      Int128 x = IntegerOf(a, varInt64), y = IntegerOf(b, varInt64);
      return IntegerResult(intOp(x, y), IsNarrow(a.Type()) && IsNarrow(b.Type()),
                           a.Type() == varUInt64 || b.Type() == varUInt64, true);
    }
  }
}

// Currency operands in ten-thousandths; integers are scaled up.
Int128 Scaled(const Variant& v) {
  // Integer 3 becomes 30000, so it adds to Currency in the same units.
  return v.Type() == varCurrency ? Int128(v.RawCurrency()) : IntegerOf(v, varCurrency) * 10000;
}

Int128 DivRoundEven(Int128 n, Int128 d) {
  // The quotient truncates, then moves away from zero when the remainder is over half of d, or
  // exactly half with q odd. Example with d 10000: 25000 gives 2, 35000 gives 4, and -15000 gives
  // q -1, half, odd, so -2.
  Int128 q = n / d, r = n % d;
  Int128 twice = (r < 0 ? -r : r) * 2, ad = d < 0 ? -d : d;
  if (twice > ad || (twice == ad && (q & 1))) q += ((n < 0) != (d < 0)) ? -1 : 1;
  return q;
}

}  // namespace

Variant VarAdd(const Variant& a, const Variant& b) {
  CheckOperands(a, b);
  if (a.IsNull() || b.IsNull()) return Variant::Null();
  // Concatenation needs at least one string and no number; empty + empty falls through to
  // arithmetic and gives Integer 0.
  if ((a.IsString() || a.IsEmpty()) && (b.IsString() || b.IsEmpty()) && (a.IsString() || b.IsString())) {
    // The result stays 8-bit only when no operand is wide: String "a" + Empty gives String "a",
    // while any wide operand makes the result wide.
    if (a.Type() == varString && b.Type() != varOleStr) return Variant::FromAnsi(a.RawAnsi() + b.ToAnsi());
    if (b.Type() == varString && a.Type() != varOleStr) return Variant::FromAnsi(a.ToAnsi() + b.RawAnsi());
    return Variant(a.ToWide() + b.ToWide());
  }
  return Arithmetic(
      a, b, false, false, [](Int128 x, Int128 y) { return x + y; },
      [](const Variant& x, const Variant& y) { return Scaled(x) + Scaled(y); },
      [](double x, double y) { return x + y; });
}

Variant VarSub(const Variant& a, const Variant& b) {
  CheckOperands(a, b);
  if (a.IsNull() || b.IsNull()) return Variant::Null();
  return Arithmetic(
      a, b, false, true, [](Int128 x, Int128 y) { return x - y; },
      [](const Variant& x, const Variant& y) { return Scaled(x) - Scaled(y); },
      [](double x, double y) { return x - y; });
}

Variant VarMul(const Variant& a, const Variant& b) {
  CheckOperands(a, b);
  if (a.IsNull() || b.IsNull()) return Variant::Null();
  return Arithmetic(
      a, b, true, false, [](Int128 x, Int128 y) { return x * y; },
      [](const Variant& x, const Variant& y) {
        // Currency times Currency keeps four decimals, rounded as Round does.
        if (x.Type() == varCurrency && y.Type() == varCurrency) return DivRoundEven(Scaled(x) * Scaled(y), 10000);
        // Currency times an integer scales one side only: 1.5 (15000) * 3 gives 45000, that is
        // 4.5. Two Currencies: 15000 * 15000 / 10000 gives 22500, that is 2.25.
        return x.Type() == varCurrency ? Scaled(x) * IntegerOf(y, varCurrency)
                                       : IntegerOf(x, varCurrency) * Scaled(y);
      },
      [](double x, double y) { return x * y; });
}

Variant VarDivReal(const Variant& a, const Variant& b) {
  CheckOperands(a, b);
  if (a.IsNull() || b.IsNull()) return Variant::Null();
  // Always Double, even for two Integers: 7 / 2 gives 3.5.
  double x = DoubleOf(a, varDouble), y = DoubleOf(b, varDouble);
  // 0/0 and NaN/0 are invalid operations; any other division by zero is a zero divide.
  if (y == 0) {
    if (x == 0 || std::isnan(x)) throw EInvalidOp(std::string(SysConst::SInvalidOp));
    throw EZeroDivide(std::string(SysConst::SZeroDivide));
  }
  return Variant(x / y);
}

namespace {

template <class Op>
Variant WholeOperation(const Variant& a, const Variant& b, Op op) {
  CheckOperands(a, b);
  if (a.IsNull() || b.IsNull()) return Variant::Null();
  WholeOperand x = Whole(a), y = Whole(b);
  // There is no Double fallback here, so Int64 min div -1, which is 2^63, raises EIntOverflow
  // unless an operand is UInt64.
  return IntegerResult(op(x, y), x.narrow && y.narrow, x.isUnsigned || y.isUnsigned, false);
}

// The operands of and/or/xor as Booleans, when they are: two Booleans, or a
// Boolean with empty or with text.
bool LogicalOperands(const Variant& a, const Variant& b, bool& x, bool& y) {
  auto fits = [](const Variant& v) { return v.Type() == varBoolean || v.IsEmpty() || v.IsString(); };
  // At least one Boolean is needed. Boolean with Integer goes bitwise: True and 1 is -1 and 1,
  // Integer 1. Text with a Boolean goes through ToBool, so "abc" raises.
  if (!(a.Type() == varBoolean || b.Type() == varBoolean) || !fits(a) || !fits(b)) return false;
  x = a.ToBool();
  y = b.ToBool();
  return true;
}

// Bitwise results keep the operands' width: 32 bits for narrow ones, else 64.
Int128 Bits(const WholeOperand& x, const WholeOperand& y, Int128 r) {
  // The bits are combined as uint64 two's complement and cut back to the operands' width; with a
  // UInt64 operand, UInt64 0 or Integer -1 gives 2^64-1 as UInt64.
  if (x.isUnsigned || y.isUnsigned) return Int128(uint64_t(r));
  if (x.narrow && y.narrow) return Int128(int32_t(r));
  return Int128(int64_t(r));
}

}  // namespace

Variant VarIntDiv(const Variant& a, const Variant& b) {
  return WholeOperation(a, b, [](const WholeOperand& x, const WholeOperand& y) {
    if (y.value == 0) throw EDivByZero(std::string(SysConst::SDivByZero));
    // Truncates toward zero: -7 div 2 gives -3.
    return x.value / y.value;
  });
}

Variant VarMod(const Variant& a, const Variant& b) {
  return WholeOperation(a, b, [](const WholeOperand& x, const WholeOperand& y) {
    if (y.value == 0) throw EDivByZero(std::string(SysConst::SDivByZero));
    // The result takes the left operand's sign: -7 mod 2 gives -1.
    return x.value % y.value;
  });
}

Variant VarAnd(const Variant& a, const Variant& b) {
  CheckOperands(a, b);
  bool x, y;
  if (!a.IsNull() && !b.IsNull() && LogicalOperands(a, b, x, y)) return Variant(x && y);
  return WholeOperation(a, b, [](const WholeOperand& p, const WholeOperand& q) {
    return Bits(p, q, Int128(uint64_t(p.value) & uint64_t(q.value)));
  });
}

Variant VarOr(const Variant& a, const Variant& b) {
  CheckOperands(a, b);
  bool x, y;
  if (!a.IsNull() && !b.IsNull() && LogicalOperands(a, b, x, y)) return Variant(x || y);
  return WholeOperation(a, b, [](const WholeOperand& p, const WholeOperand& q) {
    return Bits(p, q, Int128(uint64_t(p.value) | uint64_t(q.value)));
  });
}

Variant VarXor(const Variant& a, const Variant& b) {
  CheckOperands(a, b);
  bool x, y;
  if (!a.IsNull() && !b.IsNull() && LogicalOperands(a, b, x, y)) return Variant(x != y);
  return WholeOperation(a, b, [](const WholeOperand& p, const WholeOperand& q) {
    return Bits(p, q, Int128(uint64_t(p.value) ^ uint64_t(q.value)));
  });
}

// Shifts work on the bits of the left operand's width; the count is taken
// modulo that width, as the processor does.
Variant VarShl(const Variant& a, const Variant& b) {
  return WholeOperation(a, b, [](const WholeOperand& x, const WholeOperand& y) {
    // A negative count wraps: -1 becomes 31 for a narrow left operand.
    unsigned n = unsigned(uint64_t(y.value));
    // A narrow left operand shifts as 32-bit unsigned and is read back as signed: 1 shl 31 gives
    // -2147483648, and 1 shl 32 gives 1.
    if (x.narrow && !x.isUnsigned) return Int128(int32_t(uint32_t(x.value) << (n & 31)));
    uint64_t r = uint64_t(x.value) << (n & 63);
    return x.isUnsigned ? Int128(r) : Int128(int64_t(r));
  });
}

Variant VarShr(const Variant& a, const Variant& b) {
  return WholeOperation(a, b, [](const WholeOperand& x, const WholeOperand& y) {
    unsigned n = unsigned(uint64_t(y.value));
    // The shift is logical, not arithmetic: Integer -1 shr 28 gives 15.
    if (x.narrow && !x.isUnsigned) return Int128(int32_t(uint32_t(x.value) >> (n & 31)));
    uint64_t r = uint64_t(x.value) >> (n & 63);
    return x.isUnsigned ? Int128(r) : Int128(int64_t(r));
  });
}

Variant VarNot(const Variant& a) {
  switch (a.Type()) {
    case varNull:
      return Variant::Null();
    case varByteArray:
    case varVariantArray:
      InvalidOp();
    case varBoolean:
      return Variant(!a.RawBool());
    case varEmpty:
      // Empty counts as 0, so not gives Integer -1.
      return Variant(int32_t(-1));
    // Integer kinds keep their kind.
    case varSmallint:
      // The complement is cut back to the kind's width, so not Byte 0 gives Byte 255.
      return Variant::FromSmallint(int16_t(~a.RawInt()));
    case varShortInt:
      return Variant::FromShortInt(int8_t(~a.RawInt()));
    case varByte:
      return Variant::FromByte(uint8_t(~a.RawInt()));
    case varWord:
      return Variant::FromWord(uint16_t(~a.RawInt()));
    case varInteger:
      return Variant(int32_t(~a.RawInt()));
    case varLongWord:
      return Variant(uint32_t(~a.RawInt()));
    case varInt64:
      return Variant(int64_t(~a.RawInt()));
    case varUInt64:
      return Variant::FromUInt64(~a.RawUInt64());
    default: {
      bool b;
      // Text True/False is negated as a Boolean. Other text, and Double, Currency or Date, go
      // through Whole and come back as Integer or Int64: not Double 5.0 gives Integer -6.
      if (a.IsString() && WithText(a, [&](auto s) { return BoolText(s, b); })) return Variant(!b);
      WholeOperand w = Whole(a);
      return IntegerResult(~w.value, w.narrow, false, false);
    }
  }
}

Variant VarNeg(const Variant& a) {
  switch (a.Type()) {
    case varNull:
      return Variant::Null();
    case varByteArray:
    case varVariantArray:
      InvalidOp();
    case varSingle:
      return Variant::FromSingle(-a.RawSingle());
    case varDouble:
      return Variant(-a.RawDouble());
    case varDate:
      return Variant::FromDate(-a.RawDouble());
    case varOleStr:
    case varString:
      // Text is negated as a Double, so "3" gives -3.0.
      return Variant(-DoubleOf(a, varDouble));
    case varCurrency: {
      Int128 r = -Int128(a.RawCurrency());
      // Negating the most negative Currency does not fit int64 and gives Double.
      if (Fits(r, INT64_MIN, INT64_MAX)) return Variant::FromCurrencyScaled(int64_t(r));
      return Variant(double(r) / 10000.0);
    }
    default:
      // Negating Integer min gives 2147483648, which misses Int32 and becomes Int64; negating
      // Int64 min becomes Double.
      return IntegerResult(-IntegerOf(a, varInt64), IsNarrow(a.Type()), false, true);
  }
}

int VarCompare(const Variant& a, const Variant& b) {
  CheckOperands(a, b);
  // Null equals null and is less than anything else.
  if (a.IsNull() || b.IsNull()) return a.IsNull() == b.IsNull() ? 0 : (a.IsNull() ? -1 : 1);
  if (a.IsEmpty() && b.IsEmpty()) return 0;
  auto sign = [](auto x, auto y) { return x < y ? -1 : (x > y ? 1 : 0); };
  // Text against text (empty counting as ""): ordinal, case-sensitive.
  if ((a.IsString() || a.IsEmpty()) && (b.IsString() || b.IsEmpty())) {
    // Two 8-bit operands compare as bytes; a wide operand makes both wide, compared by UTF-16 unit
    // values.
    if (a.Type() != varOleStr && b.Type() != varOleStr) return sign(a.ToAnsi().compare(b.ToAnsi()), 0);
    return sign(a.ToWide().compare(b.ToWide()), 0);
  }
  // Two Booleans compare as 0/1, so False < True.
  if (a.Type() == varBoolean && b.Type() == varBoolean) return sign(int(a.RawBool()), int(b.RawBool()));
  const Arith kind = std::max(ArithOf(a.Type()), ArithOf(b.Type()));
  // A Boolean mixed with a number uses -1 for True, so True < 0.
  if (kind == Arith::kInteger) return sign(IntegerOf(a, varInt64), IntegerOf(b, varInt64));
  if (kind == Arith::kCurrency) return sign(Scaled(a), Scaled(b));
  // Text against a number is read as Double, and unreadable text raises.
  double x = DoubleOf(a, varDouble), y = DoubleOf(b, varDouble);
  // NaN has no order, so comparing it is an invalid operation.
  if (std::isnan(x) || std::isnan(y)) InvalidOp();
  return sign(x, y);
}

}  // namespace rtl

// Variant: a tagged value of the OLE Automation VARIANT kinds the system uses,
// plus 256 for an 8-bit string, 8209 (0x2011) for an array of bytes and
// 8204 (0x200C) for an array of Variants.
// Copying copies the content. Conversions between kinds go through the one
// FormatSettings (SysUtils.h) for their text forms and raise EVariantError
// when a value cannot be converted.
#pragma once

#include "rtl/Text.h"

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace rtl {

// The type codes are stored in files (binary XML) and seen by scripts
// (VarType): their numbers are fixed.
enum VarType : uint16_t {
  varEmpty = 0,
  varNull = 1,
  varSmallint = 2,   // 16-bit signed
  varInteger = 3,    // 32-bit signed
  varSingle = 4,
  varDouble = 5,
  varCurrency = 6,   // 64-bit integer scaled by 10000
  varDate = 7,       // TDateTime day number
  varOleStr = 8,     // wide string
  varBoolean = 11,
  varShortInt = 16,  // 8-bit signed
  varByte = 17,      // 8-bit unsigned
  varWord = 18,      // 16-bit unsigned
  varLongWord = 19,  // 32-bit unsigned
  varInt64 = 20,
  varUInt64 = 21,
  varString = 256,   // 8-bit string in the process code page
  varByteArray = 0x2011,
  varVariantArray = 0x200C,  // one dimension, from 0
};

class Variant {
 public:
  Variant() = default;
  Variant(int32_t v) : type_(varInteger) { i64_ = v; }
  Variant(int64_t v) : type_(varInt64) { i64_ = v; }
  Variant(uint32_t v) : type_(varLongWord) { u64_ = v; }
  Variant(double v) : type_(varDouble) { dbl_ = v; }
  Variant(bool v) : type_(varBoolean) { bool_ = v; }
  Variant(std::u16string v) : type_(varOleStr), text_(std::move(v)) {}
  Variant(const char16_t* v) : type_(varOleStr), text_(std::u16string(v)) {}
  // An 8-bit string (varString) in the process code page.
  static Variant FromAnsi(std::string v);
  static Variant Null();
  static Variant FromSmallint(int16_t v);
  static Variant FromShortInt(int8_t v);
  static Variant FromByte(uint8_t v);
  static Variant FromWord(uint16_t v);
  static Variant FromUInt64(uint64_t v);
  static Variant FromSingle(float v);
  static Variant FromCurrencyScaled(int64_t scaledBy10000);
  static Variant FromCurrency(double v);  // rounded to 4 decimals
  static Variant FromDate(double dayNumber);
  static Variant FromBytes(std::vector<uint8_t> v);
  static Variant FromArray(std::vector<Variant> items);

  VarType Type() const { return type_; }
  bool IsEmpty() const { return type_ == varEmpty; }
  bool IsNull() const { return type_ == varNull; }
  bool IsOrdinal() const;  // integer kinds and boolean
  bool IsFloat() const;    // single, double, currency, date
  bool IsString() const { return type_ == varOleStr || type_ == varString; }
  bool IsArray() const { return type_ == varVariantArray; }

  // The stored value without conversion; valid only for the matching kinds.
  int64_t RawInt() const { return i64_; }         // signed kinds, varLongWord, varWord, varByte
  uint64_t RawUInt64() const { return u64_; }     // varUInt64
  double RawDouble() const { return dbl_; }       // varDouble, varDate
  float RawSingle() const { return sgl_; }        // varSingle
  int64_t RawCurrency() const { return i64_; }    // varCurrency, scaled by 10000
  bool RawBool() const { return bool_; }          // varBoolean
  const std::u16string& RawWide() const { return Held<std::u16string>(); }
  const std::string& RawAnsi() const { return Held<std::string>(); }
  const std::vector<uint8_t>& RawBytes() const { return Held<std::vector<uint8_t>>(); }
  // The items of an array; none for any other kind.
  const std::vector<Variant>& RawArray() const;
  // Item i of an array; raises EVariantError for another kind or an index
  // outside it.
  const Variant& Item(int64_t i) const;

  // Conversions (Delphi rules): empty converts to 0/""/False, null raises,
  // strings are parsed with FormatSettings (accepting "." and ","), booleans
  // are -1/0 as numbers and "True"/"False" as text.
  int32_t ToInt32() const;
  int64_t ToInt64() const;
  uint32_t ToUInt32() const;
  uint64_t ToUInt64() const;
  double ToDouble() const;
  int64_t ToCurrencyScaled() const;
  bool ToBool() const;
  std::u16string ToWide() const;
  std::string ToAnsi() const;
  std::vector<uint8_t> ToBytes() const;
  // The value converted to another kind (VarAsType).
  Variant ChangeType(VarType to) const;

  bool operator==(const Variant& o) const;  // same kind and same content

 private:
  VarType type_ = varEmpty;
  union {
    int64_t i64_ = 0;
    uint64_t u64_;
    double dbl_;
    float sgl_;
    bool bool_;
  };
  // The string or byte payload, of the one kind the type holds: attribute
  // bags and XML documents keep many values, so a value carries room for
  // one payload, not for all three.
  // An array's items are shared between copies: nothing changes them once
  // made, so a copy reads the same content.
  std::variant<std::monostate, std::u16string, std::string, std::vector<uint8_t>,
               std::shared_ptr<const std::vector<Variant>>>
      text_;

  template <typename T>
  const T& Held() const {
    static const T none{};
    const T* held = std::get_if<T>(&text_);
    return held ? *held : none;
  }
};

// The integer kinds (signed and unsigned, 8 to 64 bits); boolean is not one.
bool IsIntegerKind(VarType t);

// The name of a kind as Delphi's messages give it ("Integer", "String", ...).
const char* VarTypeName(VarType t);

// Variant operators with Delphi's rules (the script engine's variant
// arithmetic goes through these). Two strings concatenate and compare as text
// (ordinal, case-sensitive); a string meeting a number is read as a Double.
// Null in arithmetic gives null; in comparisons null equals null and is less
// than anything else. Variant.cpp lists the result kinds. Division by zero
// raises EDivByZero (div, mod), EZeroDivide or EInvalidOp (/), declared in
// SysUtils.h.
Variant VarAdd(const Variant& a, const Variant& b);
Variant VarSub(const Variant& a, const Variant& b);
Variant VarMul(const Variant& a, const Variant& b);
Variant VarDivReal(const Variant& a, const Variant& b);
Variant VarIntDiv(const Variant& a, const Variant& b);
Variant VarMod(const Variant& a, const Variant& b);
Variant VarAnd(const Variant& a, const Variant& b);
Variant VarOr(const Variant& a, const Variant& b);
Variant VarXor(const Variant& a, const Variant& b);
Variant VarShl(const Variant& a, const Variant& b);
Variant VarShr(const Variant& a, const Variant& b);
Variant VarNot(const Variant& a);
Variant VarNeg(const Variant& a);
// <0, 0, >0; raises EVariantError where the kinds cannot be compared.
int VarCompare(const Variant& a, const Variant& b);

}  // namespace rtl

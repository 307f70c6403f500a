#include "rtl/Variant.h"

#include <cmath>

namespace rtl {

Variant Variant::FromAnsi(std::string v) {
  Variant r;
  r.type_ = varString;
  r.ansi_ = std::move(v);
  return r;
}

Variant Variant::Null() {
  Variant r;
  r.type_ = varNull;
  return r;
}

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
  r.bytes_ = std::move(v);
  return r;
}

bool Variant::operator==(const Variant& o) const {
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
      return wide_ == o.wide_;
    case varString:
      return ansi_ == o.ansi_;
    case varByteArray:
      return bytes_ == o.bytes_;
    case varUInt64:
      return u64_ == o.u64_;
    default:
      return i64_ == o.i64_;
  }
}

}  // namespace rtl

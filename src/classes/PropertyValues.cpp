// Variant-level and by-name access to published properties.
#include "classes/PropertyValues.h"

#include "classes/Classes.h"
#include "classes/ClassesErrors.h"

#include "rtl/SysUtils.h"

namespace classes {

namespace {

// Raised for a string given to a Char or WideChar property that is not exactly one character long,
// such as "ab" or the empty string.
[[noreturn]] void InvalidValue() {
  throw EPropertyConvertError(std::string(ClassesConst::SInvalidPropertyValue));
}

// Raised by both Variant accessors for class and event properties; the message names the
// property's type.
[[noreturn]] void InvalidType(const TPropInfo& prop) {
  throw EPropertyConvertError(rtl::ErrorFmt(ClassesConst::SInvalidPropertyType, prop.PropType().Name()));
}

// The ordinal of an integer property, through the Variant conversion of the
// property's width so that its overflow error names the right type.
int64_t IntegerValue(const TTypeInfo& type, const rtl::Variant& v) {
  // ChangeType to the property's own width does the range check, so 300 for a Byte property fails
  // in the conversion to varByte; RawInt then widens the converted value.
  switch (type.OrdType()) {
    case otSByte: return v.ChangeType(rtl::varShortInt).RawInt();
    case otUByte: return v.ChangeType(rtl::varByte).RawInt();
    case otSWord: return v.ChangeType(rtl::varSmallint).RawInt();
    case otUWord: return v.ChangeType(rtl::varWord).RawInt();
    case otSLong: return v.ChangeType(rtl::varInteger).RawInt();
    case otULong: return v.ChangeType(rtl::varLongWord).RawInt();
  }
  return 0;
}

// Casts the ordinal to the property's width and tags the Variant with that width's kind, so a Word
// property reads back as varWord, not as a 64-bit integer.
rtl::Variant IntegerVariant(const TTypeInfo& type, int64_t v) {
  switch (type.OrdType()) {
    case otSByte: return rtl::Variant::FromShortInt(int8_t(v));
    case otUByte: return rtl::Variant::FromByte(uint8_t(v));
    case otSWord: return rtl::Variant::FromSmallint(int16_t(v));
    case otUWord: return rtl::Variant::FromWord(uint16_t(v));
    case otSLong: return rtl::Variant(int32_t(v));
    case otULong: return rtl::Variant(uint32_t(v));
  }
  return {};
}

}  // namespace

const TPropInfo* GetPropInfo(const TObject& obj, std::string_view name) { return obj.ClassInfo().FindProp(name); }

const TPropInfo& FindPropInfo(const TObject& obj, std::string_view name) {
  const TPropInfo* prop = GetPropInfo(obj, name);
  if (prop == nullptr) throw EPropertyError(rtl::ErrorFmt(ClassesConst::SUnknownProperty, name));
  return *prop;
}

// Reads through the getter that matches the type's kind; every handled case returns, so only
// tkClass and tkMethod reach InvalidType.
rtl::Variant GetPropValue(const TObject& obj, const TPropInfo& prop, bool preferStrings) {
  const TTypeInfo& type = prop.PropType();
  switch (type.Kind()) {
    case tkInteger:
      return IntegerVariant(type, prop.GetOrd(obj));
    case tkChar:
      return rtl::Variant::FromAnsi(std::string(1, char(prop.GetOrd(obj))));
    case tkWChar:
      return rtl::Variant(std::u16string(1, char16_t(prop.GetOrd(obj))));
    case tkBoolean:
      return rtl::Variant(prop.GetOrd(obj) != 0);
    case tkEnumeration: {
      int64_t v = prop.GetOrd(obj);
      // GetEnumName gives an empty string for an ordinal outside the enumeration rather than
      // failing.
      if (preferStrings) return rtl::Variant::FromAnsi(GetEnumName(type, v));
      return rtl::Variant(int32_t(v));
    }
    case tkSet: {
      // A set has at most 32 members, so its mask fits 32 bits; mask 5 over members (a, b, c)
      // reads as "a,c", or as the number 5 without preferStrings.
      uint32_t mask = uint32_t(prop.GetOrd(obj));
      if (preferStrings) return rtl::Variant::FromAnsi(SetToString(type, mask));
      return rtl::Variant(mask);
    }
    case tkInt64:
      return rtl::Variant(prop.GetInt64(obj));
    case tkFloat: {
      double v = prop.GetFloat(obj);
      switch (type.FloatType()) {
        case ftSingle: return rtl::Variant::FromSingle(float(v));
        case ftCurr: return rtl::Variant::FromCurrency(v);
        case ftDateTime: return rtl::Variant::FromDate(v);
        case ftDouble:
        case ftExtended: return rtl::Variant(v);
      }
      return rtl::Variant(v);
    }
    case tkString:
      return rtl::Variant::FromAnsi(prop.GetStr(obj));
    case tkWString:
      return rtl::Variant(prop.GetWideStr(obj));
    case tkVariant:
      return prop.GetVariant(obj);
    case tkClass:
    case tkMethod:
      break;
  }
  InvalidType(prop);
}

// Converts the Variant to what the kind's typed setter takes; every handled case returns, so class
// and event properties reach InvalidType.
void SetPropValue(TObject& obj, const TPropInfo& prop, const rtl::Variant& value) {
  // Refuse before converting, so that a read-only property reports that
  // rather than a conversion error.
  if (!prop.IsWritable()) throw EPropertyError(rtl::ErrorFmt(ClassesConst::SReadOnlyProperty, prop.Name()));
  const TTypeInfo& type = prop.PropType();
  switch (type.Kind()) {
    case tkInteger:
      prop.SetOrd(obj, IntegerValue(type, value));
      return;
    case tkChar:
    case tkWChar: {
      int64_t code;
      // A string must hold exactly one character, whose code is stored; any other Variant is read
      // as its integer code through ToInt64.
      if (value.IsString()) {
        if (type.Kind() == tkChar) {
          std::string s = value.ToAnsi();
          if (s.size() != 1) InvalidValue();
          // The cast through unsigned char keeps codes 128 to 255 positive rather than
          // sign-extending them to negative ordinals.
          code = static_cast<unsigned char>(s[0]);
        } else {
          std::u16string s = value.ToWide();
          if (s.size() != 1) InvalidValue();
          code = s[0];
        }
      } else {
        code = value.ToInt64();
      }
      prop.SetOrd(obj, code);
      return;
    }
    case tkBoolean:
      prop.SetOrd(obj, value.ToBool() ? 1 : 0);
      return;
    case tkEnumeration: {
      // A name is matched ASCII case-insensitively and an unknown one is reported by name; a
      // number is stored as given.
      if (value.IsString()) {
        std::string name = value.ToAnsi();
        int v = GetEnumValue(type, name);
        if (v < 0) throw EPropertyConvertError(rtl::ErrorFmt(ClassesConst::SInvalidPropertyElement, name));
        prop.SetOrd(obj, v);
      } else {
        prop.SetOrd(obj, value.ToInt64());
      }
      return;
    }
    case tkSet:
      // A string goes through StringToSet, so "a, c" and "[a,c]" both give mask 5 over (a, b, c);
      // a number is taken as the mask itself.
      prop.SetOrd(obj, value.IsString() ? int64_t(StringToSet(type, value.ToAnsi())) : value.ToInt64());
      return;
    case tkInt64:
      prop.SetInt64(obj, value.ToInt64());
      return;
    case tkFloat:
      switch (type.FloatType()) {
        case ftSingle: prop.SetFloat(obj, value.ChangeType(rtl::varSingle).RawSingle()); return;
        // ToCurrencyScaled gives the amount times 10000 as an integer, so it is divided back: 1.5
        // arrives as 15000 and is stored as 1.5.
        case ftCurr: prop.SetFloat(obj, double(value.ToCurrencyScaled()) / 10000.0); return;
        case ftDateTime: prop.SetFloat(obj, value.ChangeType(rtl::varDate).RawDouble()); return;
        case ftDouble:
        case ftExtended: prop.SetFloat(obj, value.ToDouble()); return;
      }
      return;
    case tkString:
      prop.SetStr(obj, value.ToAnsi());
      return;
    case tkWString:
      prop.SetWideStr(obj, value.ToWide());
      return;
    case tkVariant:
      prop.SetVariant(obj, value);
      return;
    case tkClass:
    case tkMethod:
      break;
  }
  InvalidType(prop);
}

rtl::Variant GetPropValue(const TObject& obj, std::string_view name, bool preferStrings) {
  return GetPropValue(obj, FindPropInfo(obj, name), preferStrings);
}

// An unknown name fails in FindPropInfo; a read-only property then fails in SetPropValue before
// any conversion.
void SetPropValue(TObject& obj, std::string_view name, const rtl::Variant& value) {
  SetPropValue(obj, FindPropInfo(obj, name), value);
}

}  // namespace classes

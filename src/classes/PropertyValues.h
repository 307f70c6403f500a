// Published properties read and written as rtl::Variant and by name: the
// generic access the script engine uses for a member no import binds, and
// that tools use where the type is not known in advance.
//
// Scalars cross as Variants. Getting gives the kind of the property's own
// width (Byte as varByte, Cardinal as varLongWord, Single as varSingle,
// Currency as varCurrency, TDateTime as varDate, ...), a Char or WideChar as
// a one-character string, an enumeration as its value's name and a set as
// "name,name" unless `preferStrings` is false (then their ordinal and mask).
// Setting converts the Variant with the run-time library's rules (so its
// conversion and overflow errors, EVariantError, pass through); an
// enumeration also takes a value's name, a set also takes the text that
// SetToString writes. Class references and events do not fit a Variant:
// their typed accessors (TPropInfo::GetObject, GetMethod...) carry them, and
// the Variant access refuses them with EPropertyConvertError "Invalid
// property type: <type>".
#pragma once

#include "classes/ClassInfo.h"

#include "rtl/Variant.h"

#include <string_view>

namespace classes {

// The property of obj's class of that name (ASCII case-insensitive);
// nullptr for none.
const TPropInfo* GetPropInfo(const TObject& obj, std::string_view name);
// The same, raising EPropertyError "Property <name> does not exist".
const TPropInfo& FindPropInfo(const TObject& obj, std::string_view name);

rtl::Variant GetPropValue(const TObject& obj, const TPropInfo& prop, bool preferStrings = true);
void SetPropValue(TObject& obj, const TPropInfo& prop, const rtl::Variant& value);
rtl::Variant GetPropValue(const TObject& obj, std::string_view name, bool preferStrings = true);
void SetPropValue(TObject& obj, std::string_view name, const rtl::Variant& value);

}  // namespace classes

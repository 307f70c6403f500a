// Type descriptors: their makers, the built-in ones, and enumeration and
// set names as text.
#include "classes/TypeInfo.h"

#include "classes/ClassInfo.h"
#include "classes/ClassesErrors.h"

#include "rtl/SysUtils.h"

#include <stdexcept>

namespace classes {

namespace {

// Names must pass rtl::IsValidIdent; a failure is a program error, std::logic_error, naming what
// was checked and the name.
void RequireIdent(const std::string& what, std::string_view name) {
  if (!rtl::IsValidIdent(name)) throw std::logic_error(what + " \"" + std::string(name) + "\" is not an identifier");
}

// Blanks and line ends around the names of a set or enumeration text.
std::string_view TrimBlanks(std::string_view s) { return rtl::TrimChars(s, " \t\n\r"); }

// Fills min and max with the whole range of the width, such as -32768 to 32767 for otSWord; any
// other value leaves both untouched.
void OrdRange(TOrdType t, int64_t& min, int64_t& max) {
  switch (t) {
    case otSByte: min = INT8_MIN; max = INT8_MAX; break;
    case otUByte: min = 0; max = UINT8_MAX; break;
    case otSWord: min = INT16_MIN; max = INT16_MAX; break;
    case otUWord: min = 0; max = UINT16_MAX; break;
    case otSLong: min = INT32_MIN; max = INT32_MAX; break;
    case otULong: min = 0; max = UINT32_MAX; break;
  }
}

}  // namespace

// A class reference stores no name; it asks the class info, which ClassType fetches through the
// stored function on each call.
std::string TTypeInfo::Name() const {
  if (kind_ == tkClass) return ClassType()->ClassName();
  return name_;
}

bool TTypeInfo::IsOrdinal() const {
  switch (kind_) {
    case tkInteger:
    case tkChar:
    case tkWChar:
    case tkBoolean:
    case tkEnumeration:
    case tkSet:
      return true;
    default:
      return false;
  }
}

// Boolean narrows the width's range to 0 to 1 and gets the names False and True, so GetEnumName
// and GetEnumValue serve it too.
const TTypeInfo& TTypeInfo::NewOrdinal(TTypeKind kind, std::string name, TOrdType ordType) {
  RequireIdent("type name", name);
  // Every maker allocates its descriptor and never frees it, so the returned reference stays valid
  // for the whole process.
  auto* t = new TTypeInfo;
  t->kind_ = kind;
  t->name_ = std::move(name);
  t->ordType_ = ordType;
  OrdRange(ordType, t->min_, t->max_);
  if (kind == tkBoolean) {
    t->names_ = {"False", "True"};
    t->max_ = 1;
  }
  return *t;
}

const TTypeInfo& TTypeInfo::NewSimple(TTypeKind kind, std::string name) {
  RequireIdent("type name", name);
  auto* t = new TTypeInfo;
  t->kind_ = kind;
  t->name_ = std::move(name);
  return *t;
}

const TTypeInfo& TTypeInfo::NewFloat(std::string name, TFloatType floatType) {
  RequireIdent("type name", name);
  auto* t = new TTypeInfo;
  t->kind_ = tkFloat;
  t->name_ = std::move(name);
  t->floatType_ = floatType;
  return *t;
}

const TTypeInfo& TTypeInfo::NewEnum(std::string name, std::vector<std::string> valueNames) {
  RequireIdent("type name", name);
  // At most 256 values, so each fits the otUByte ordinal it is given; three names give the range 0
  // to 2. All names are checked before anything is allocated.
  if (valueNames.empty() || valueNames.size() > 256) {
    throw std::logic_error("enumeration " + name + " needs 1 to 256 values");
  }
  for (const auto& v : valueNames) RequireIdent("value of " + name, v);
  auto* t = new TTypeInfo;
  t->kind_ = tkEnumeration;
  t->name_ = std::move(name);
  t->ordType_ = otUByte;
  t->max_ = int64_t(valueNames.size()) - 1;
  t->names_ = std::move(valueNames);
  return *t;
}

const TTypeInfo& TTypeInfo::NewSet(std::string name, const TTypeInfo& enumType) {
  RequireIdent("type name", name);
  // Member i is bit i of a 32-bit mask, so the enumeration may have at most 32 values.
  if (enumType.Kind() != tkEnumeration || enumType.EnumNames().size() > 32) {
    throw std::logic_error("set " + name + " needs an enumeration of at most 32 values");
  }
  auto* t = new TTypeInfo;
  t->kind_ = tkSet;
  t->name_ = std::move(name);
  t->ordType_ = otULong;
  t->compType_ = &enumType;
  size_t n = enumType.EnumNames().size();
  // MaxValue is the mask of all members: 3 members give 7, 32 give UINT32_MAX; MinValue stays 0,
  // the empty set.
  t->max_ = n == 32 ? int64_t(UINT32_MAX) : (int64_t(1) << n) - 1;
  return *t;
}

// No name is checked here: Name reads it from the class on demand.
const TTypeInfo& TTypeInfo::NewClassRef(const TClassInfo& (*classInfo)()) {
  auto* t = new TTypeInfo;
  t->kind_ = tkClass;
  t->classType_ = classInfo;
  return *t;
}

const TTypeInfo& TTypeInfo::NewMethod(std::string name, std::string paramsText, const TEventShape* shape) {
  RequireIdent("type name", name);
  auto* t = new TTypeInfo;
  t->kind_ = tkMethod;
  t->name_ = std::move(name);
  t->paramsText_ = std::move(paramsText);
  t->shape_ = shape;
  return *t;
}

// ---- built-in descriptors ----------------------------------------------------------

#define CV_BUILTIN(CppType, Make)                     \
  const TTypeInfo& TypeInfoFor(TypeTag<CppType>) {   \
    static const TTypeInfo& info = Make;              \
    return info;                                      \
  }

// Char takes the range 0 to 255 and WideChar 0 to 65535 from their widths; each descriptor is made
// on the first call and then reused.
CV_BUILTIN(int8_t, TTypeInfo::NewOrdinal(tkInteger, "ShortInt", otSByte))
CV_BUILTIN(uint8_t, TTypeInfo::NewOrdinal(tkInteger, "Byte", otUByte))
CV_BUILTIN(int16_t, TTypeInfo::NewOrdinal(tkInteger, "SmallInt", otSWord))
CV_BUILTIN(uint16_t, TTypeInfo::NewOrdinal(tkInteger, "Word", otUWord))
CV_BUILTIN(int32_t, TTypeInfo::NewOrdinal(tkInteger, "Integer", otSLong))
CV_BUILTIN(uint32_t, TTypeInfo::NewOrdinal(tkInteger, "Cardinal", otULong))
CV_BUILTIN(int64_t, TTypeInfo::NewSimple(tkInt64, "Int64"))
CV_BUILTIN(char, TTypeInfo::NewOrdinal(tkChar, "Char", otUByte))
CV_BUILTIN(char16_t, TTypeInfo::NewOrdinal(tkWChar, "WideChar", otUWord))
CV_BUILTIN(bool, TTypeInfo::NewOrdinal(tkBoolean, "Boolean", otUByte))
CV_BUILTIN(float, TTypeInfo::NewFloat("Single", ftSingle))
CV_BUILTIN(double, TTypeInfo::NewFloat("Double", ftDouble))
CV_BUILTIN(long double, TTypeInfo::NewFloat("Extended", ftExtended))
CV_BUILTIN(rtl::Currency, TTypeInfo::NewFloat("Currency", ftCurr))
CV_BUILTIN(std::string, TTypeInfo::NewSimple(tkString, "String"))
CV_BUILTIN(std::u16string, TTypeInfo::NewSimple(tkWString, "WideString"))
CV_BUILTIN(rtl::Variant, TTypeInfo::NewSimple(tkVariant, "Variant"))

#undef CV_BUILTIN

const TTypeInfo& DateTimeTypeInfo() {
  static const TTypeInfo& info = TTypeInfo::NewFloat("TDateTime", ftDateTime);
  return info;
}

namespace detail {

// The list comes from the preprocessor's text of the enumerator list, so it
// is split on commas; anything else in it (an initializer) fails the
// identifier check.
const TTypeInfo& NewEnumFromList(const char* name, const char* commaList, int count) {
  // Splits the stringized list on commas and trims each piece: "a, b,c" gives a, b and c. A
  // trailing comma yields one name more than the compiled count and raises std::logic_error.
  std::vector<std::string> names;
  std::string_view rest = commaList;
  while (true) {
    size_t comma = rest.find(',');
    names.emplace_back(TrimBlanks(rest.substr(0, comma)));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  if (int(names.size()) != count) throw std::logic_error(std::string("enumeration ") + name + " could not be read");
  return TTypeInfo::NewEnum(name, std::move(names));
}

}  // namespace detail

// ---- enumerations and sets as text ----------------------------------------------------

std::string GetEnumName(const TTypeInfo& type, int64_t value) {
  const auto& names = type.EnumNames();
  // A value outside 0 to n-1, negative included, gives an empty string rather than an error.
  if (value < 0 || value >= int64_t(names.size())) return {};
  return names[size_t(value)];
}

int GetEnumValue(const TTypeInfo& type, std::string_view name) {
  const auto& names = type.EnumNames();
  for (size_t i = 0; i < names.size(); ++i) {
    // The first name that matches ASCII case-insensitively wins, so "TACENTER" finds taCenter.
    if (rtl::SameTextAscii(names[i], name)) return int(i);
  }
  return -1;
}

// Joins the names of the set bits in member order with commas and no spaces; bits beyond the
// enumeration are ignored. Mask 5 over (a, b, c) gives "a,c", or "[a,c]" with brackets.
std::string SetToString(const TTypeInfo& setType, uint32_t mask, bool brackets) {
  std::string out;
  const auto& names = setType.CompType()->EnumNames();
  for (size_t i = 0; i < names.size(); ++i) {
    if (!((mask >> i) & 1u)) continue;
    if (!out.empty()) out += ',';
    out += names[i];
  }
  return brackets ? "[" + out + "]" : out;
}

uint32_t StringToSet(const TTypeInfo& setType, std::string_view text) {
  std::string_view rest = TrimBlanks(text);
  // An opening bracket needs its closing one, else the whole text is reported as the bad element;
  // both are then dropped.
  if (!rest.empty() && rest.front() == '[') {
    rest.remove_prefix(1);
    if (rest.empty() || rest.back() != ']') {
      throw EPropertyConvertError(rtl::ErrorFmt(ClassesConst::SInvalidPropertyElement, text));
    }
    rest.remove_suffix(1);
  }
  uint32_t mask = 0;
  if (TrimBlanks(rest).empty()) return mask;
  // Each piece between commas is trimmed and looked up, so " a , c " over (a, b, c) gives 5. A
  // repeated name only sets its bit again; an empty piece, as in "a,,c", matches no name and
  // raises.
  while (true) {
    size_t comma = rest.find(',');
    std::string_view name = TrimBlanks(rest.substr(0, comma));
    int v = GetEnumValue(*setType.CompType(), name);
    if (v < 0) throw EPropertyConvertError(rtl::ErrorFmt(ClassesConst::SInvalidPropertyElement, name));
    mask |= 1u << v;
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return mask;
}

}  // namespace classes

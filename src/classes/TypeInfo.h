// Type descriptors: what the property table knows about the type of a
// published property, enough for the script engine to convert values, the
// form stream to write them and the property inspector to pick an editor.
//
// A descriptor is made once and lives for the whole process; properties,
// sets and class infos point at it. The descriptor of a C++ type T is
// TypeInfoFor(TypeTag<T>{}), found by argument-dependent lookup, so a type
// declared in any namespace brings its own:
//  - the built-in types below (integers of each width, Char, WideChar,
//    Boolean, the floating types, Currency, String, WideString, Variant);
//  - enumerations declared with CV_ENUM, their sets with CV_SET;
//  - event types declared with CV_EVENT (Events.h);
//  - pointers to classes declared with CV_CLASS (ClassInfo.h).
// TDateTime is a double in C++; a property of that type names
// DateTimeTypeInfo() explicitly (ClassInfo.h: TPropertyDecl::Type).
#pragma once

#include "rtl/SysUtils.h"
#include "rtl/Text.h"
#include "rtl/Variant.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace classes {

class TClassInfo;
struct TEventShape;  // Events.h

// ORDER: the kinds as the property inspector lists them; nothing stores the
// numbers.
enum TTypeKind : uint8_t {
  tkInteger,      // 8, 16 or 32 bits, see TOrdType
  tkInt64,
  tkFloat,        // see TFloatType
  tkChar,         // an 8-bit character
  tkWChar,        // a UTF-16 unit
  tkString,       // an 8-bit string in the process code page
  tkWString,      // a wide string
  tkBoolean,
  tkEnumeration,  // values 0 .. n-1 with their names
  tkSet,          // of an enumeration of at most 32 members, as a bit mask
  tkClass,        // a reference to an object of a given class (not owned)
  tkMethod,       // an event: (code, data)
  tkVariant,
};

enum TOrdType : uint8_t {
  otSByte,  // ShortInt
  otUByte,  // Byte
  otSWord,  // SmallInt
  otUWord,  // Word
  otSLong,  // Integer
  otULong,  // Cardinal
};

enum TFloatType : uint8_t { ftSingle, ftDouble, ftExtended, ftCurr, ftDateTime };

class TTypeInfo {
 public:
  TTypeKind Kind() const { return kind_; }
  // The Pascal name ("Integer", "TAlignment", "TNotifyEvent"); for a class
  // reference the class's name.
  std::string Name() const;

  // Ordinal kinds (tkInteger, tkChar, tkWChar, tkBoolean, tkEnumeration,
  // tkSet): the range a value must lie in. For a set, the masks of its
  // members.
  bool IsOrdinal() const;
  TOrdType OrdType() const { return ordType_; }
  int64_t MinValue() const { return min_; }
  int64_t MaxValue() const { return max_; }

  TFloatType FloatType() const { return floatType_; }  // tkFloat

  // tkEnumeration and tkBoolean ("False", "True"): the value names in order.
  const std::vector<std::string>& EnumNames() const { return names_; }
  const TTypeInfo* CompType() const { return compType_; }  // tkSet: its enumeration
  // tkClass: the referenced class. Looked up on first use, so that two
  // classes may refer to each other.
  const TClassInfo* ClassType() const { return classType_ ? &classType_() : nullptr; }
  // tkMethod: the parameter list as Pascal text ("Sender: TObject").
  const std::string& ParamsText() const { return paramsText_; }
  // tkMethod: the C++ parameters and the type-erased thunk (Events.h); null
  // for an event type made without them.
  const TEventShape* EventShape() const { return shape_; }

  // Makers of descriptors; each returns a new descriptor that lives for the
  // process. A bad description (a name that is not an identifier, a set of
  // more than 32 members) is a program error: std::logic_error.
  static const TTypeInfo& NewOrdinal(TTypeKind kind, std::string name, TOrdType ordType);
  static const TTypeInfo& NewSimple(TTypeKind kind, std::string name);  // tkInt64, strings, tkVariant
  static const TTypeInfo& NewFloat(std::string name, TFloatType floatType);
  static const TTypeInfo& NewEnum(std::string name, std::vector<std::string> valueNames);
  static const TTypeInfo& NewSet(std::string name, const TTypeInfo& enumType);
  static const TTypeInfo& NewClassRef(const TClassInfo& (*classInfo)());
  static const TTypeInfo& NewMethod(std::string name, std::string paramsText, const TEventShape* shape = nullptr);

 private:
  TTypeInfo() = default;
  TTypeKind kind_ = tkInteger;
  std::string name_;
  TOrdType ordType_ = otSLong;
  int64_t min_ = 0;
  int64_t max_ = 0;
  TFloatType floatType_ = ftDouble;
  std::vector<std::string> names_;
  const TTypeInfo* compType_ = nullptr;
  const TClassInfo& (*classType_)() = nullptr;
  std::string paramsText_;
  const TEventShape* shape_ = nullptr;
};

// ---- enumerations and sets -------------------------------------------------------

// The name of value `value` of an enumeration or Boolean type; empty when out
// of range.
std::string GetEnumName(const TTypeInfo& type, int64_t value);
// The value of a name (ASCII case-insensitive); -1 when there is none.
int GetEnumValue(const TTypeInfo& type, std::string_view name);
// "taLeftJustify,taCenter" (in brackets when asked), members in order.
std::string SetToString(const TTypeInfo& setType, uint32_t mask, bool brackets = false);
// Reads the text SetToString writes, with or without brackets, spaces around
// the names allowed. An unknown name raises EPropertyConvertError "Invalid
// property element: <name>".
uint32_t StringToSet(const TTypeInfo& setType, std::string_view text);

// A set of an enumeration declared with CV_ENUM, kept as a bit mask (bit i =
// value i). Declare its Pascal name with CV_SET.
template <class E>
class TSet {
 public:
  constexpr TSet() = default;
  constexpr TSet(std::initializer_list<E> members) {
    for (E e : members) Include(e);
  }
  static constexpr TSet FromMask(uint32_t mask) {
    TSet s;
    s.mask_ = mask;
    return s;
  }
  constexpr uint32_t Mask() const { return mask_; }
  constexpr bool Contains(E e) const { return (mask_ >> unsigned(e)) & 1u; }
  constexpr TSet& Include(E e) {
    mask_ |= 1u << unsigned(e);
    return *this;
  }
  constexpr TSet& Exclude(E e) {
    mask_ &= ~(1u << unsigned(e));
    return *this;
  }
  constexpr bool operator==(const TSet&) const = default;

 private:
  uint32_t mask_ = 0;
};

// Event handlers that know no C++ types read a set argument as its mask.
static_assert(sizeof(TSet<int>) == sizeof(uint32_t));

// ---- descriptors of C++ types ----------------------------------------------------------

template <class T>
struct TypeTag {};

const TTypeInfo& TypeInfoFor(TypeTag<int8_t>);    // ShortInt
const TTypeInfo& TypeInfoFor(TypeTag<uint8_t>);   // Byte
const TTypeInfo& TypeInfoFor(TypeTag<int16_t>);   // SmallInt
const TTypeInfo& TypeInfoFor(TypeTag<uint16_t>);  // Word
const TTypeInfo& TypeInfoFor(TypeTag<int32_t>);   // Integer
const TTypeInfo& TypeInfoFor(TypeTag<uint32_t>);  // Cardinal
const TTypeInfo& TypeInfoFor(TypeTag<int64_t>);   // Int64
const TTypeInfo& TypeInfoFor(TypeTag<char>);      // Char
const TTypeInfo& TypeInfoFor(TypeTag<char16_t>);  // WideChar
const TTypeInfo& TypeInfoFor(TypeTag<bool>);      // Boolean
const TTypeInfo& TypeInfoFor(TypeTag<float>);     // Single
const TTypeInfo& TypeInfoFor(TypeTag<double>);    // Double
const TTypeInfo& TypeInfoFor(TypeTag<long double>);     // Extended
const TTypeInfo& TypeInfoFor(TypeTag<rtl::Currency>);   // Currency
const TTypeInfo& TypeInfoFor(TypeTag<std::string>);     // String
const TTypeInfo& TypeInfoFor(TypeTag<std::u16string>);  // WideString
const TTypeInfo& TypeInfoFor(TypeTag<rtl::Variant>);    // Variant
// TDateTime: a Double that scripts and the inspector treat as a date.
const TTypeInfo& DateTimeTypeInfo();

template <class T>
const TTypeInfo& TypeInfoOf() {
  return TypeInfoFor(TypeTag<T>{});
}

namespace detail {
const TTypeInfo& NewEnumFromList(const char* name, const char* commaList, int count);
}

}  // namespace classes

// CV_ENUM(TAlignment, taLeftJustify, taRightJustify, taCenter);
// declares the enumeration (values 0 .. n-1, no initializers) and its
// descriptor in the current namespace, from one list.
#define CV_ENUM(Name, ...)                                                                       \
  enum Name : uint8_t { __VA_ARGS__ };                                                           \
  constexpr int EnumCountOf(::classes::TypeTag<Name>) {                                          \
    Name values[] = {__VA_ARGS__};                                                               \
    return int(sizeof values / sizeof values[0]);                                                \
  }                                                                                              \
  inline const ::classes::TTypeInfo& TypeInfoFor(::classes::TypeTag<Name>) {                     \
    static const ::classes::TTypeInfo& info =                                                    \
        ::classes::detail::NewEnumFromList(#Name, #__VA_ARGS__, EnumCountOf(::classes::TypeTag<Name>{})); \
    return info;                                                                                 \
  }

// CV_SET(TAnchors, TAnchorKind); declares `TAnchors` as TSet<TAnchorKind>
// and gives the set its Pascal name. Use it in the enumeration's namespace.
#define CV_SET(Name, Enum)                                                                    \
  static_assert(EnumCountOf(::classes::TypeTag<Enum>{}) <= 32, "a set holds at most 32 members"); \
  using Name = ::classes::TSet<Enum>;                                                         \
  inline const ::classes::TTypeInfo& TypeInfoFor(::classes::TypeTag<::classes::TSet<Enum>>) { \
    static const ::classes::TTypeInfo& info =                                                 \
        ::classes::TTypeInfo::NewSet(#Name, ::classes::TypeInfoOf<Enum>());                   \
    return info;                                                                              \
  }

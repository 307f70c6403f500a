// The exceptions of the object model and their English texts, in one table.
// "%s" stands for a name or number, filled in order by rtl::ErrorFmt. The
// Delphi texts are the ones scripts, the form stream and the designer show;
// the few marked "ours" have no counterpart there because the condition they
// report cannot arise in that system (or crashes it).
#pragma once

#include "rtl/Exceptions.h"

#include <string>
#include <string_view>
#include <utility>

namespace classes {

RTL_EXCEPTION_CLASS(EComponentError, rtl::Exception)
RTL_EXCEPTION_CLASS(EFilerError, rtl::EStreamError)
RTL_EXCEPTION_CLASS(EClassNotFound, EFilerError)
RTL_EXCEPTION_CLASS(EPropertyError, rtl::Exception)
RTL_EXCEPTION_CLASS(EPropertyConvertError, rtl::Exception)
RTL_EXCEPTION_CLASS(EAbstractError, rtl::Exception)

namespace ClassesConst {
inline constexpr std::string_view SAssignError = "Cannot assign a %s to a %s";
inline constexpr std::string_view SDuplicateName = "A component named %s already exists";
inline constexpr std::string_view SInvalidName = "'%s' is not a valid component name";
inline constexpr std::string_view SListIndexError = "List index out of bounds (%s)";
inline constexpr std::string_view SDuplicateClass = "A class named %s already exists";
inline constexpr std::string_view SClassNotFound = "Class %s not found";
inline constexpr std::string_view SUnknownProperty = "Property %s does not exist";
inline constexpr std::string_view SInvalidPropertyValue = "Invalid property value";
inline constexpr std::string_view SInvalidPropertyType = "Invalid property type: %s";
inline constexpr std::string_view SInvalidPropertyElement = "Invalid property element: %s";
// ours
inline constexpr std::string_view SReadOnlyProperty = "Property %s is read-only";
inline constexpr std::string_view SWriteOnlyProperty = "Property %s is write-only";
inline constexpr std::string_view SAbstractClass = "Cannot create an instance of the abstract class %s";
inline constexpr std::string_view SNoClassFactory = "Class %s cannot be created through a class reference";
inline constexpr std::string_view SNotComponentClass = "Class %s is not a component class";
inline constexpr std::string_view SOwnerCycle = "A component cannot own itself or one of its owners";
inline constexpr std::string_view STooManyObjects = "Too many objects";
}  // namespace ClassesConst

// The one raiser of "List index out of bounds" for the lists of components,
// controls and items.
[[noreturn]] void ListIndexError(int index);

}  // namespace classes

// Class infos, property entries and their typed accessors, and the class
// registry.
#include "classes/ClassInfo.h"

#include "classes/Classes.h"
#include "classes/ClassesErrors.h"

#include "rtl/SysUtils.h"

#include <mutex>

namespace classes {

// Maps a kind to the alternative of TAnyPropAccess holding its accessors, so it must follow that
// variant's order. Every ordinal kind and Int64 share the int64_t storage at 0. Any kind not
// listed gives -1.
int StorageIndexOf(TTypeKind kind) {
  switch (kind) {
    case tkInteger:
    case tkInt64:
    case tkChar:
    case tkWChar:
    case tkBoolean:
    case tkEnumeration:
    case tkSet:
      return 0;
    case tkFloat:
      return 1;
    case tkString:
      return 2;
    case tkWString:
      return 3;
    case tkClass:
      return 4;
    case tkMethod:
      return 5;
    case tkVariant:
      return 6;
  }
  return -1;
}

// ---- TPropInfo ------------------------------------------------------------------------

bool TPropInfo::IsReadable() const {
  // Visits whichever accessor pair the variant holds; readable means its Get function is
  // non-empty.
  return std::visit([](const auto& a) { return bool(a.Get); }, access_);
}

bool TPropInfo::IsWritable() const {
  return std::visit([](const auto& a) { return bool(a.Set); }, access_);
}

// A predicate, when set, overrides the fixed flag.
bool TPropInfo::IsStored(const TObject& obj) const { return storedIf_ ? storedIf_(obj) : stored_; }

bool TPropInfo::IsDefaultValue(const TObject& obj) const {
  // A write-only property is never treated as default, so the form stream cannot read it to
  // decide.
  if (!IsReadable()) return false;
  switch (Kind()) {
    case tkInteger:
    case tkChar:
    case tkWChar:
    case tkBoolean:
    case tkEnumeration:
    case tkSet:
      // Only a declared default counts for ordinals. With Default(75), a value of 75 is left out
      // and 0 is written; without a default every value is written.
      return hasDefault_ && GetOrd(obj) == default_;
    case tkInt64:
      return GetInt64(obj) == 0;
    case tkFloat:
      return GetFloat(obj) == 0;
    case tkString:
      return GetStr(obj).empty();
    case tkWString:
      return GetWideStr(obj).empty();
    case tkClass:
      return GetObject(obj) == nullptr;
    case tkMethod:
      return !GetMethod(obj).Assigned();
    case tkVariant:
      return GetVariant(obj).IsEmpty();
  }
  // Reached only for a kind the switch does not list.
  return false;
}

void TPropInfo::KindError() const {
  throw EPropertyConvertError(rtl::ErrorFmt(ClassesConst::SInvalidPropertyType, type_->Name()));
}

// The kind check comes first, so a wrong kind raises the type error. A passing check means the
// kind's storage is T, and std::get finds that alternative.
template <class T>
const std::function<T(const TObject&)>& TPropInfo::Getter(bool kindOk) const {
  if (!kindOk) KindError();
  const auto& get = std::get<TPropAccess<T>>(access_).Get;
  if (!get) throw EPropertyError(rtl::ErrorFmt(ClassesConst::SWriteOnlyProperty, name_));
  return get;
}

template <class T>
const std::function<void(TObject&, const T&)>& TPropInfo::Setter(bool kindOk) const {
  if (!kindOk) KindError();
  const auto& set = std::get<TPropAccess<T>>(access_).Set;
  if (!set) throw EPropertyError(rtl::ErrorFmt(ClassesConst::SReadOnlyProperty, name_));
  return set;
}

// Every ordinal kind reads through the int64_t storage.
int64_t TPropInfo::GetOrd(const TObject& obj) const { return Getter<int64_t>(type_->IsOrdinal())(obj); }

void TPropInfo::SetOrd(TObject& obj, int64_t value) const {
  const auto& set = Setter<int64_t>(type_->IsOrdinal());
  // The range check runs after the setter lookup, so a read-only property reports that first. For
  // a type ranging 0..255, the value 300 raises and the setter is never called.
  if (value < type_->MinValue() || value > type_->MaxValue()) {
    throw EPropertyConvertError(std::string(ClassesConst::SInvalidPropertyValue));
  }
  set(obj, value);
}

// Int64 has its own kind test, apart from IsOrdinal, though it shares the int64_t storage.
int64_t TPropInfo::GetInt64(const TObject& obj) const { return Getter<int64_t>(Kind() == tkInt64)(obj); }
void TPropInfo::SetInt64(TObject& obj, int64_t value) const { Setter<int64_t>(Kind() == tkInt64)(obj, value); }

double TPropInfo::GetFloat(const TObject& obj) const { return Getter<double>(Kind() == tkFloat)(obj); }
void TPropInfo::SetFloat(TObject& obj, double value) const { Setter<double>(Kind() == tkFloat)(obj, value); }

std::string TPropInfo::GetStr(const TObject& obj) const { return Getter<std::string>(Kind() == tkString)(obj); }
void TPropInfo::SetStr(TObject& obj, const std::string& value) const {
  Setter<std::string>(Kind() == tkString)(obj, value);
}

std::u16string TPropInfo::GetWideStr(const TObject& obj) const {
  return Getter<std::u16string>(Kind() == tkWString)(obj);
}
void TPropInfo::SetWideStr(TObject& obj, const std::u16string& value) const {
  Setter<std::u16string>(Kind() == tkWString)(obj, value);
}

TObject* TPropInfo::GetObject(const TObject& obj) const { return Getter<TObject*>(Kind() == tkClass)(obj); }

void TPropInfo::SetObject(TObject& obj, TObject* value) const {
  const auto& set = Setter<TObject*>(Kind() == tkClass);
  // The setter downcasts to the property's class: anything else must not
  // reach it.
  if (value != nullptr && !value->InheritsFrom(*type_->ClassType())) {
    throw EPropertyConvertError(std::string(ClassesConst::SInvalidPropertyValue));
  }
  set(obj, value);
}

TMethod TPropInfo::GetMethod(const TObject& obj) const { return Getter<TMethod>(Kind() == tkMethod)(obj); }
void TPropInfo::SetMethod(TObject& obj, const TMethod& value) const {
  Setter<TMethod>(Kind() == tkMethod)(obj, value);
}

rtl::Variant TPropInfo::GetVariant(const TObject& obj) const {
  return Getter<rtl::Variant>(Kind() == tkVariant)(obj);
}
void TPropInfo::SetVariant(TObject& obj, const rtl::Variant& value) const {
  Setter<rtl::Variant>(Kind() == tkVariant)(obj, value);
}

// ---- TClassInfo -------------------------------------------------------------------------

TClassInfo::TClassInfo(std::string name, const TClassInfo* parent, Factory factory, TClassFlags flags,
                       bool isComponent)
    : name_(std::move(name)), parent_(parent), factory_(factory), flags_(flags), isComponent_(isComponent) {
  // The name is checked before anything else is set up, so a bad name raises std::logic_error.
  if (!rtl::IsValidIdent(name_)) throw std::logic_error("class name \"" + name_ + "\" is not an identifier");
  if (parent_ != nullptr) {
    // The parent's table and name map are copied as they stand now. The inherited entries remain
    // the parent's TPropInfo objects, which this class does not own.
    props_ = parent_->props_;
    byName_ = parent_->byName_;
  }
}

bool TClassInfo::InheritsFrom(const TClassInfo& other) const {
  // Walks from this class up the parent chain, so a class inherits from itself.
  for (const TClassInfo* c = this; c != nullptr; c = c->parent_) {
    if (c == &other) return true;
  }
  return false;
}

TObject* TClassInfo::Create() const {
  // The abstract check comes before the factory check, so an abstract class always reports
  // abstract.
  if (IsAbstract()) throw EAbstractError(rtl::ErrorFmt(ClassesConst::SAbstractClass, name_));
  if (factory_ == nullptr) throw EAbstractError(rtl::ErrorFmt(ClassesConst::SNoClassFactory, name_));
  // The factory is called with a null owner; for a component class this makes an unowned
  // component.
  return factory_(nullptr);
}

TComponent* TClassInfo::Create(TComponent* owner) const {
  // A class that is no component is refused before anything else, even when it is abstract.
  if (!isComponent_) throw EComponentError(rtl::ErrorFmt(ClassesConst::SNotComponentClass, name_));
  if (IsAbstract()) throw EAbstractError(rtl::ErrorFmt(ClassesConst::SAbstractClass, name_));
  if (factory_ == nullptr) throw EAbstractError(rtl::ErrorFmt(ClassesConst::SNoClassFactory, name_));
  return static_cast<TComponent*>(factory_(owner));
}

const TPropInfo* TClassInfo::FindProp(std::string_view name) const {
  auto it = byName_.find(rtl::AsciiUpperCase(name));
  // The key is upper-cased as in AddProp, so "caption" finds "Caption".
  return it == byName_.end() ? nullptr : props_[size_t(it->second)];
}

TPropInfo& TClassInfo::AddProp(std::unique_ptr<TPropInfo> prop) {
  if (!rtl::IsValidIdent(prop->name_)) {
    throw std::logic_error("property \"" + prop->name_ + "\" of " + name_ + " is not an identifier");
  }
  std::string key = rtl::AsciiUpperCase(prop->name_);
  auto it = byName_.find(key);
  if (it != byName_.end()) {
    // The redeclared entry replaces the pointer at the inherited index, and byName_ stays
    // unchanged. For a parent with Tag at 0 and Name at 1, a child redeclaring Name keeps it at 1,
    // and a new Caption goes to 2.
    prop->index_ = it->second;  // a redeclaration keeps the inherited place
    props_[size_t(it->second)] = prop.get();
  } else {
    prop->index_ = int(props_.size());
    byName_.emplace(std::move(key), prop->index_);
    props_.push_back(prop.get());
  }
  prop->declaringClass_ = this;
  // Moving the unique_ptr leaves the object where it is, so the raw pointer in props_ stays valid
  // while own_ holds it.
  own_.push_back(std::move(prop));
  return *own_.back();
}

// ---- the class registry --------------------------------------------------------------------

namespace {

struct ClassRegistry {
  std::mutex mutex;
  std::unordered_map<std::string, const TClassInfo*> byName;  // upper-case name -> class
};

ClassRegistry& Registry() {
  // Made once on first call, even across threads. Never destroyed, it stays usable from other
  // statics' destructors.
  static ClassRegistry* registry = new ClassRegistry;  // never freed, like the class infos
  return *registry;
}

}  // namespace

void RegisterClass(const TClassInfo& cls) {
  ClassRegistry& r = Registry();
  std::lock_guard lock(r.mutex);
  const TClassInfo& persistent = TPersistent::StaticClassInfo();
  // Check the whole chain before registering any of it, so that a clash
  // leaves the registry as it was.
  std::vector<const TClassInfo*> chain;
  // The walk stops at an ancestor already registered as this same object. Otherwise it stops after
  // TPersistent itself, or after the first class that does not descend from it, so such a class
  // registers only itself.
  for (const TClassInfo* c = &cls; c != nullptr; c = c->ClassParent()) {
    auto it = r.byName.find(rtl::AsciiUpperCase(c->ClassName()));
    if (it != r.byName.end()) {
      if (it->second == c) break;
      // A different class under the same upper-cased name raises before anything from the chain is
      // added.
      throw EFilerError(rtl::ErrorFmt(ClassesConst::SDuplicateClass, c->ClassName()));
    }
    chain.push_back(c);
    if (c == &persistent || !c->InheritsFrom(persistent)) break;
  }
  // Every name in the chain was checked absent under the lock, so each emplace inserts.
  for (const TClassInfo* c : chain) r.byName.emplace(rtl::AsciiUpperCase(c->ClassName()), c);
}

const TClassInfo* GetClass(std::string_view name) {
  ClassRegistry& r = Registry();
  std::lock_guard lock(r.mutex);
  auto it = r.byName.find(rtl::AsciiUpperCase(name));
  // Lookup is made under the same lock as registration, with the upper-cased name.
  return it == r.byName.end() ? nullptr : it->second;
}

const TClassInfo& FindClass(std::string_view name) {
  const TClassInfo* c = GetClass(name);
  // Wraps GetClass, turning its null into EClassNotFound.
  if (c == nullptr) throw EClassNotFound(rtl::ErrorFmt(ClassesConst::SClassNotFound, name));
  return *c;
}

}  // namespace classes

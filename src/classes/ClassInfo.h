// Class infos and their published-property tables: the one description of a
// native class that three users read.
//  - The script engine creates objects through a class reference (a virtual
//    constructor: the object is of the class named, with its owner) and
//    reads and writes a published property by name when an import binds no
//    helper for it; it resolves the name once and then calls the typed
//    accessors of the property on its hot path.
//  - The form stream ("TPF0") writes each published property whose value is
//    stored and differs from its default, and reads them back by name,
//    finding classes by name in the registry below.
//  - The designer's property inspector lists the table in order and builds
//    an editor from each property's type (an enumeration's names, a set's
//    members, the class a reference must have, an event's type).
//
// A class's table is its parent's table followed by its own properties; a
// property redeclared under the same name (ASCII case-insensitive) replaces
// the inherited one in place. So a property's Index is its position in the
// table of every class that has it.
//
// Values cross the table by kind (TypeInfo.h): ordinal kinds (integers,
// characters, Boolean, enumerations, sets) as int64_t, Int64 as int64_t,
// floats as double, String as std::string, WideString as std::u16string,
// class references as TObject*, events as TMethod, Variant as rtl::Variant.
// PropertyValues.h adds the access through rtl::Variant and by name.
//
// Declaring a class:
//
//   class TSampleButton : public TComponent {
//     CV_CLASS(TSampleButton, TComponent)
//    public:
//     explicit TSampleButton(TComponent* owner);
//     int32_t Width() const;
//     void SetWidth(int32_t value);
//     CV_PUBLISHED(p) {
//       p.Property("Width", &ThisClass::Width, &ThisClass::SetWidth).Default(75);
//       p.Property("Caption", &ThisClass::Caption, &ThisClass::SetCaption);
//       p.Property("OnClick", &ThisClass::FOnClick, &ThisClass::FOnClick);
//     }
//    private:
//     TNotifyEvent FOnClick;
//   };
//
// and in the class's source file:
//
//   CV_CLASS_INFO(TSampleButton)
//
// A getter is a const member function returning the value (or a const
// reference to it) or a data member; a setter is a member function taking
// the value or a data member; nullptr for an absent one (read-only or
// write-only). The property's type descriptor is TypeInfoOf<value type>().
// Indexed properties are not published; import units bind them with their
// own helpers.
#pragma once

#include "classes/Events.h"
#include "classes/TypeInfo.h"

#include "rtl/Variant.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <variant>
#include <vector>

namespace classes {

class TObject;
class TComponent;
class TClassInfo;
template <class Class>
class TPropertyBuilder;
template <class Class>
class TPropertyDecl;

// The accessors of one property, typed by what crosses the table. Either may
// be empty (read-only, write-only).
template <class T>
struct TPropAccess {
  std::function<T(const TObject&)> Get;
  std::function<void(TObject&, const T&)> Set;
};
// ORDER: alternative i is the storage of the kinds that StorageIndexOf maps
// to i.
using TAnyPropAccess = std::variant<TPropAccess<int64_t>, TPropAccess<double>, TPropAccess<std::string>,
                                    TPropAccess<std::u16string>, TPropAccess<TObject*>, TPropAccess<TMethod>,
                                    TPropAccess<rtl::Variant>>;
int StorageIndexOf(TTypeKind kind);

// One published property. Made by TPropertyBuilder; lives as long as its
// class info (the whole process).
class TPropInfo {
 public:
  const std::string& Name() const { return name_; }
  const TTypeInfo& PropType() const { return *type_; }
  TTypeKind Kind() const { return type_->Kind(); }
  int Index() const { return index_; }
  const TClassInfo& DeclaringClass() const { return *declaringClass_; }
  bool IsReadable() const;
  bool IsWritable() const;

  // The default of an ordinal property ("default" in the declaration); a
  // property without one ("nodefault") is always written.
  bool HasDefault() const { return hasDefault_; }
  int64_t Default() const { return default_; }
  // "stored": false, true, or what the class's predicate says for obj.
  bool IsStored(const TObject& obj) const;
  // Whether the value of obj equals what a new object would need no line
  // for: the declared default for ordinal kinds (never, without one), zero,
  // an empty string, no handler, no object or an unassigned variant for the
  // others. The form stream leaves such properties out.
  bool IsDefaultValue(const TObject& obj) const;

  // Typed access. `obj` must be an instance of a class whose table holds
  // this property (not checked: this is the fast path, the caller found the
  // property through obj's class). Each raises EPropertyConvertError
  // "Invalid property type: <type>" when called for another kind,
  // EPropertyError "Property <name> is write-only" (or "read-only") when the
  // accessor is absent, and passes on what the getter or setter raises.
  // SetOrd refuses a value outside the type's range, SetObject an object of
  // another class, with EPropertyConvertError "Invalid property value".
  int64_t GetOrd(const TObject& obj) const;
  void SetOrd(TObject& obj, int64_t value) const;
  int64_t GetInt64(const TObject& obj) const;
  void SetInt64(TObject& obj, int64_t value) const;
  double GetFloat(const TObject& obj) const;
  void SetFloat(TObject& obj, double value) const;
  std::string GetStr(const TObject& obj) const;
  void SetStr(TObject& obj, const std::string& value) const;
  std::u16string GetWideStr(const TObject& obj) const;
  void SetWideStr(TObject& obj, const std::u16string& value) const;
  TObject* GetObject(const TObject& obj) const;
  void SetObject(TObject& obj, TObject* value) const;
  TMethod GetMethod(const TObject& obj) const;
  void SetMethod(TObject& obj, const TMethod& value) const;
  rtl::Variant GetVariant(const TObject& obj) const;
  void SetVariant(TObject& obj, const rtl::Variant& value) const;

 private:
  template <class>
  friend class TPropertyBuilder;
  template <class>
  friend class TPropertyDecl;
  friend class TClassInfo;

  template <class T>
  const std::function<T(const TObject&)>& Getter(bool kindOk) const;
  template <class T>
  const std::function<void(TObject&, const T&)>& Setter(bool kindOk) const;
  [[noreturn]] void KindError() const;

  std::string name_;
  const TTypeInfo* type_ = nullptr;
  int index_ = -1;
  const TClassInfo* declaringClass_ = nullptr;
  TAnyPropAccess access_;
  bool hasDefault_ = false;
  int64_t default_ = 0;
  bool stored_ = true;
  std::function<bool(const TObject&)> storedIf_;  // when set, replaces stored_
};

enum TClassFlag : uint8_t { cfAbstract = 1 };
using TClassFlags = uint8_t;

// What a class reference is: the class's name, parent, factory, flags and
// published properties. One per class, made on first use by CV_CLASS_INFO and
// never freed.
class TClassInfo {
 public:
  // Creates an object of the class; a component gets `owner` (null for
  // others). The caller owns what it returns unless an owner was given.
  using Factory = TObject* (*)(TComponent* owner);

  // Made by CV_CLASS_INFO (and by TObject for itself).
  TClassInfo(std::string name, const TClassInfo* parent, Factory factory, TClassFlags flags, bool isComponent);
  TClassInfo(const TClassInfo&) = delete;
  TClassInfo& operator=(const TClassInfo&) = delete;

  const std::string& ClassName() const { return name_; }
  const TClassInfo* ClassParent() const { return parent_; }
  // True for the class itself and every descendant.
  bool InheritsFrom(const TClassInfo& other) const;
  bool IsAbstract() const { return flags_ & cfAbstract; }
  bool IsComponentClass() const { return isComponent_; }

  // Virtual constructors: a new object of exactly this class. Create() makes
  // one without owner (the caller owns it); Create(owner) makes a component
  // owned by `owner` (the caller owns it when owner is null). An abstract
  // class raises EAbstractError; a class that cannot be made without
  // further arguments raises EAbstractError "Class <name> cannot be created
  // through a class reference"; Create(owner) of a class that is no
  // component raises EComponentError.
  TObject* Create() const;
  TComponent* Create(TComponent* owner) const;

  // The published properties, ancestors' first, in declaration order.
  int PropCount() const { return int(props_.size()); }
  const TPropInfo& Prop(int index) const { return *props_.at(size_t(index)); }
  const std::vector<const TPropInfo*>& Props() const { return props_; }
  // By name, ASCII case-insensitive; nullptr when there is none.
  const TPropInfo* FindProp(std::string_view name) const;

 private:
  template <class>
  friend class TPropertyBuilder;
  TPropInfo& AddProp(std::unique_ptr<TPropInfo> prop);

  std::string name_;
  const TClassInfo* parent_;
  Factory factory_;
  TClassFlags flags_;
  bool isComponent_;
  std::vector<const TPropInfo*> props_;             // the table; inherited entries are the parent's
  std::vector<std::unique_ptr<TPropInfo>> own_;     // what this class declared. Owned.
  std::unordered_map<std::string, int> byName_;     // upper-case name -> index in props_
};

// ---- the class registry ----------------------------------------------------------------
// Classes that the form stream and the designer find by name. Thread-safe.

// Registers the class and, like Delphi, its ancestors up to TPersistent. A
// class registered again is no error; another class of the same name raises
// EFilerError "A class named <name> already exists" and registers nothing.
void RegisterClass(const TClassInfo& cls);
// ASCII case-insensitive. FindClass raises EClassNotFound "Class <name> not
// found"; GetClass returns nullptr.
const TClassInfo& FindClass(std::string_view name);
const TClassInfo* GetClass(std::string_view name);

// ---- how C++ types cross the table ---------------------------------------------------------

namespace detail {

template <class T>
struct PropStorage;  // no specialization: not a type a published property can have

template <class T>
  requires(std::is_integral_v<T> || std::is_enum_v<T>) && (!std::is_same_v<T, int64_t>)
struct PropStorage<T> {
  using Store = int64_t;
  static int64_t To(T v) {
    if constexpr (std::is_same_v<T, char>) {
      return static_cast<unsigned char>(v);
    } else {
      return static_cast<int64_t>(v);
    }
  }
  static T From(int64_t v) { return static_cast<T>(v); }
};

template <>
struct PropStorage<int64_t> {
  using Store = int64_t;
  static int64_t To(int64_t v) { return v; }
  static int64_t From(int64_t v) { return v; }
};

template <class E>
struct PropStorage<TSet<E>> {
  using Store = int64_t;
  static int64_t To(TSet<E> v) { return v.Mask(); }
  static TSet<E> From(int64_t v) { return TSet<E>::FromMask(uint32_t(v)); }
};

template <class T>
  requires std::is_floating_point_v<T>
struct PropStorage<T> {
  using Store = double;
  static double To(T v) { return double(v); }
  static T From(double v) { return T(v); }
};

template <>
struct PropStorage<rtl::Currency> {
  using Store = double;
  static double To(rtl::Currency v) { return double(v.Scaled) / 10000.0; }
  static rtl::Currency From(double v) { return rtl::Currency{std::llround(v * 10000.0)}; }
};

template <>
struct PropStorage<std::string> {
  using Store = std::string;
  static const std::string& To(const std::string& v) { return v; }
  static const std::string& From(const std::string& v) { return v; }
};

template <>
struct PropStorage<std::u16string> {
  using Store = std::u16string;
  static const std::u16string& To(const std::u16string& v) { return v; }
  static const std::u16string& From(const std::u16string& v) { return v; }
};

template <class T>
struct PropStorage<T*> {
  using Store = TObject*;
  static TObject* To(T* v) { return v; }
  // The value's class was checked against the property's class first.
  static T* From(TObject* v) { return static_cast<T*>(v); }
};

template <class T>
  requires std::is_base_of_v<TEventBase, T>
struct PropStorage<T> {
  using Store = TMethod;
  static TMethod To(const T& v) { return v.Method(); }
  static T From(const TMethod& v) { return T(v); }
};

template <>
struct PropStorage<rtl::Variant> {
  using Store = rtl::Variant;
  static const rtl::Variant& To(const rtl::Variant& v) { return v; }
  static const rtl::Variant& From(const rtl::Variant& v) { return v; }
};

// Getters: R (C::*)() const, or a data member T C::*, or nullptr.
template <class G>
struct GetterTraits;
template <class C, class R>
struct GetterTraits<R (C::*)() const> {
  using Owner = C;
  using Value = std::remove_cvref_t<R>;
};
template <class C, class R>
struct GetterTraits<R (C::*)() const noexcept> : GetterTraits<R (C::*)() const> {};
template <class C, class T>
  requires(!std::is_function_v<T>)
struct GetterTraits<T C::*> {
  using Owner = C;
  using Value = T;
};
template <>
struct GetterTraits<std::nullptr_t> {
  using Owner = void;
  using Value = void;
};

// Setters: void (C::*)(P), or a data member T C::*, or nullptr.
template <class S>
struct SetterTraits;
template <class C, class P>
struct SetterTraits<void (C::*)(P)> {
  using Owner = C;
  using Value = std::remove_cvref_t<P>;
};
template <class C, class P>
struct SetterTraits<void (C::*)(P) noexcept> : SetterTraits<void (C::*)(P)> {};
template <class C, class T>
  requires(!std::is_function_v<T>)
struct SetterTraits<T C::*> {
  using Owner = C;
  using Value = T;
};
template <>
struct SetterTraits<std::nullptr_t> {
  using Owner = void;
  using Value = void;
};

template <class C>
const C& Downcast(const TObject& obj) {
  return static_cast<const C&>(obj);
}
template <class C>
C& Downcast(TObject& obj) {
  return static_cast<C&>(obj);
}

// The accessors of a property, made apart from the builder: their closures,
// and the std::function machinery behind each, then depend only on the
// member pointer's type, so all properties of one signature share them
// whichever class publishes them. Made inside the builder they were
// instantiated anew for every class and property, which made a unit that
// lists many classes cost minutes to compile.
template <class Getter>
auto MakePropGetter(Getter getter) {
  using C = typename GetterTraits<Getter>::Owner;
  using Storage = PropStorage<typename GetterTraits<Getter>::Value>;
  using Store = typename Storage::Store;
  return std::function<Store(const TObject&)>(
      [getter](const TObject& obj) -> Store { return Storage::To(std::invoke(getter, Downcast<C>(obj))); });
}

template <class Setter>
auto MakePropSetter(Setter setter) {
  using C = typename SetterTraits<Setter>::Owner;
  using Storage = PropStorage<typename SetterTraits<Setter>::Value>;
  using Store = typename Storage::Store;
  return std::function<void(TObject&, const Store&)>([setter](TObject& obj, const Store& value) {
    if constexpr (std::is_member_function_pointer_v<Setter>) {
      (Downcast<C>(obj).*setter)(Storage::From(value));
    } else {
      Downcast<C>(obj).*setter = Storage::From(value);
    }
  });
}

}  // namespace detail

// A class reference property's descriptor: the class of T.
template <class T>
  requires requires { T::StaticClassInfo(); }
const TTypeInfo& TypeInfoFor(TypeTag<T*>) {
  static const TTypeInfo& info = TTypeInfo::NewClassRef(&T::StaticClassInfo);
  return info;
}

// ---- declaring the table ----------------------------------------------------------------------

// What Property() returns: the new entry, for the modifiers that follow it.
// A modifier that does not fit the property (a default for a string, a type
// of another storage) is a program error: std::logic_error.
template <class Class>
class TPropertyDecl {
 public:
  explicit TPropertyDecl(TPropInfo& prop) : prop_(prop) {}

  // "default": an ordinal value, given in the property's own C++ type.
  template <class T>
  TPropertyDecl& Default(T value) {
    CheckDefault(detail::PropStorage<T>::To(value));
    prop_.hasDefault_ = true;
    prop_.default_ = detail::PropStorage<T>::To(value);
    return *this;
  }
  // "nodefault": drops an inherited default.
  TPropertyDecl& NoDefault() {
    prop_.hasDefault_ = false;
    prop_.default_ = 0;
    return *this;
  }
  // "stored False" / "stored True".
  TPropertyDecl& Stored(bool stored) {
    prop_.stored_ = stored;
    prop_.storedIf_ = nullptr;
    return *this;
  }
  // "stored IsCaptionStored": a const member function of the class.
  template <class C>
  TPropertyDecl& Stored(bool (C::*predicate)() const) {
    static_assert(std::is_base_of_v<C, Class>, "the predicate must be a member of the class or an ancestor");
    prop_.storedIf_ = [predicate](const TObject& obj) { return (detail::Downcast<C>(obj).*predicate)(); };
    return *this;
  }
  // Names a type other than the C++ type's own (TDateTime for a double, a
  // named integer type); it must be stored the same way.
  TPropertyDecl& Type(const TTypeInfo& type) {
    if (StorageIndexOf(type.Kind()) != StorageIndexOf(prop_.Kind())) {
      throw std::logic_error("property " + prop_.name_ + ": type " + type.Name() + " is stored differently");
    }
    prop_.type_ = &type;
    return *this;
  }

 private:
  void CheckDefault(int64_t value) const {
    if (!prop_.PropType().IsOrdinal()) throw std::logic_error("property " + prop_.name_ + " cannot have a default");
    if (value < prop_.PropType().MinValue() || value > prop_.PropType().MaxValue()) {
      throw std::logic_error("default of property " + prop_.name_ + " is out of range");
    }
  }
  TPropInfo& prop_;
};

// What a class's Published function receives: Property() adds (or, for an
// inherited name, replaces) one entry.
template <class Class>
class TPropertyBuilder {
 public:
  using ClassType = Class;
  explicit TPropertyBuilder(TClassInfo& info) : info_(info) {}

  template <class Getter, class Setter>
  TPropertyDecl<Class> Property(std::string name, Getter getter, Setter setter) {
    using GT = detail::GetterTraits<Getter>;
    using ST = detail::SetterTraits<Setter>;
    using Value = std::conditional_t<std::is_void_v<typename GT::Value>, typename ST::Value, typename GT::Value>;
    static_assert(!std::is_void_v<Value>, "a property needs a getter or a setter");
    static_assert(std::is_void_v<typename GT::Value> || std::is_void_v<typename ST::Value> ||
                      std::is_same_v<typename GT::Value, typename ST::Value>,
                  "getter and setter must agree on the type");
    using Storage = detail::PropStorage<Value>;
    using Store = typename Storage::Store;

    auto prop = std::make_unique<TPropInfo>();
    prop->name_ = std::move(name);
    prop->type_ = &TypeInfoOf<Value>();
    TPropAccess<Store> access;
    if constexpr (!std::is_void_v<typename GT::Value>) {
      using C = typename GT::Owner;
      static_assert(std::is_base_of_v<C, Class>, "the getter must be a member of the class or an ancestor");
      access.Get = detail::MakePropGetter(getter);
    }
    if constexpr (!std::is_void_v<typename ST::Value>) {
      using C = typename ST::Owner;
      static_assert(std::is_base_of_v<C, Class>, "the setter must be a member of the class or an ancestor");
      access.Set = detail::MakePropSetter(setter);
    }
    prop->access_ = std::move(access);
    return TPropertyDecl<Class>(info_.AddProp(std::move(prop)));
  }

 private:
  TClassInfo& info_;
};

namespace detail {

template <class Class>
TObject* CreateComponentOf(TComponent* owner) {
  return new Class(owner);
}
template <class Class>
TObject* CreateObjectOf(TComponent*) {
  return new Class();
}

// `publish` calls the class's own Published function when it has one; it is
// made inside the class (by CV_CLASS_INFO) so that Published may be private.
template <class Class, class Parent, class ComponentBase, class Publish>
const TClassInfo& MakeClassInfo(const char* name, TClassFlags flags, Publish publish) {
  static_assert(std::is_base_of_v<Parent, Class> && !std::is_same_v<Parent, Class>,
                "CV_CLASS: the parent must be the class's base");
  constexpr bool component = std::is_base_of_v<ComponentBase, Class>;
  TClassInfo::Factory factory = nullptr;
  if constexpr (std::is_abstract_v<Class>) {
    flags |= cfAbstract;
  } else if constexpr (component && std::is_constructible_v<Class, ComponentBase*>) {
    factory = &CreateComponentOf<Class>;
  } else if constexpr (!component && std::is_default_constructible_v<Class>) {
    factory = &CreateObjectOf<Class>;
  }
  auto* info = new TClassInfo(name, &Parent::StaticClassInfo(), factory, flags, component);
  TPropertyBuilder<Class> builder(*info);
  publish(builder);
  return *info;
}

}  // namespace detail

}  // namespace classes

// CV_CLASS(Class, Parent) opens a class body that derives from Parent (a
// TObject descendant): it declares the class's class info and the
// ClassInfo() override. Ends in `private:`. CV_ABSTRACT_CLASS marks the class
// abstract (class references refuse to create it) even when C++ could
// construct it.
// CV_CLASS_INFO(Class) in the class's own source file defines both: the info
// is made there on first use from the parent's, so the property table is
// instantiated and compiled once, not in every unit that names the class.
// The factory is the constructor taking the owner for a component, the
// default constructor for other classes; without a public one the class
// cannot be created through its class reference.
#define CV_CLASS(Class, Parent) CV_CLASS_WITH_FLAGS_(Class, Parent, 0)
#define CV_ABSTRACT_CLASS(Class, Parent) CV_CLASS_WITH_FLAGS_(Class, Parent, ::classes::cfAbstract)

#define CV_CLASS_WITH_FLAGS_(Class, Parent, Flags)               \
 public:                                                         \
  using ThisClass = Class;                                       \
  using CvParentClass_ = Parent;                                 \
  static constexpr const char* CvClassName_ = #Class;            \
  static constexpr ::classes::TClassFlags CvClassFlags_ = Flags; \
  static const ::classes::TClassInfo& StaticClassInfo();         \
  const ::classes::TClassInfo& ClassInfo() const override;       \
                                                                 \
 private:

// The publishing lambda is made inside a member of the class so that a
// private Published may be called.
#define CV_CLASS_INFO(Class)                                                                   \
  const ::classes::TClassInfo& Class::StaticClassInfo() {                                      \
    static const ::classes::TClassInfo& info =                                                 \
        ::classes::detail::MakeClassInfo<Class, Class::CvParentClass_, ::classes::TComponent>( \
            Class::CvClassName_, Class::CvClassFlags_, [](auto& b) {                           \
              using C = typename std::remove_cvref_t<decltype(b)>::ClassType;                  \
              if constexpr (requires { C::Published(b); }) C::Published(b);                    \
            });                                                                                \
    return info;                                                                               \
  }                                                                                            \
  const ::classes::TClassInfo& Class::ClassInfo() const { return StaticClassInfo(); }

// CV_PUBLISHED(p) { p.Property(...); ... } inside the class body: the
// class's own published properties, one line each. A member template, so
// that its body is instantiated only where CV_CLASS_INFO calls it (with a
// TPropertyBuilder<ThisClass>), not in every unit that reads the header.
#define CV_PUBLISHED(builder) \
  template <class CvBuilder_> \
  static void Published(CvBuilder_& builder)

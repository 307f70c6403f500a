// Events: a handler routine together with the object it works on, stored in
// one slot and copied as one value.
//
// TMethod is the untyped pair. Code is a plain function that takes Data as
// its first argument, followed by the event's own parameters. That shape
// fits both kinds of handler:
//  - a native handler, a member function of a target object, reached through
//    a small adapter function that TEvent::Bind generates (Data = target);
//  - a script handler, for which the script engine supplies its own thunk
//    (Code) and closure (Data).
// Two events are equal when both the code and the data are the same, so the
// same member function bound to two objects gives two different events.
//
// TEvent<void(Params...)> is the typed slot a component declares for each
// event. Parameters that a handler writes back (Delphi's `var Key: Char`,
// `var CanClose: Boolean`) are references in the signature.
//
// The event does not own its target: whoever assigns a handler of an object
// must clear it before that object is freed (components do that in
// Notification).
//
// CV_EVENT declares a named event type with what the script engine and the
// property inspector need to know about it: the type's name and its
// parameter list as Pascal text.
#pragma once

#include "classes/TypeInfo.h"

#include <atomic>
#include <type_traits>
#include <utility>
#include <vector>

namespace classes {

using TCodePointer = void (*)();

struct TMethod {
  TCodePointer Code = nullptr;
  void* Data = nullptr;

  bool Assigned() const { return Code != nullptr; }
  bool operator==(const TMethod&) const = default;
};

// What every typed event shares; the property table reads and writes events
// through it.
class TEventBase {
 public:
  TEventBase() = default;
  explicit TEventBase(const TMethod& method) : method_(method) {}

  bool Assigned() const { return method_.Code != nullptr; }
  const TMethod& Method() const { return method_; }
  void Clear() { method_ = {}; }
  bool operator==(const TEventBase&) const = default;

 protected:
  TMethod method_;
};

template <class Signature>
class TEvent;

template <class... Params>
class TEvent<void(Params...)> : public TEventBase {
 public:
  // The handler's real type: Data first, then the event's parameters.
  using Thunk = void (*)(void* data, Params...);

  TEvent() = default;
  explicit TEvent(const TMethod& method) : TEventBase(method) {}
  TEvent(Thunk code, void* data) : TEventBase(TMethod{reinterpret_cast<TCodePointer>(code), data}) {}

  // A native handler: `Member` of `target`, e.g. Bind<&TForm1::OkClick>(form).
  template <auto Member, class Target>
  static TEvent Bind(Target* target) {
    return TEvent(&Adapter<Member, Target>, target);
  }

  // Calls the handler when one is assigned; does nothing otherwise.
  void operator()(Params... params) const {
    if (method_.Code != nullptr) {
      reinterpret_cast<Thunk>(method_.Code)(method_.Data, std::forward<Params>(params)...);
    }
  }

 private:
  // One adapter function per (member, target class): its address is the
  // event's code, which is what makes two bindings of the same member equal.
  template <auto Member, class Target>
  static void Adapter(void* data, Params... params) {
    (static_cast<Target*>(data)->*Member)(std::forward<Params>(params)...);
  }
};

// ---- events whose handler does not know their C++ types ----------------------
// The script engine reaches a published event through the property table,
// without the event's C++ type (an import unit that binds no helper). Every
// event type declared with CV_EVENT therefore also carries its shape: the
// type descriptor of each parameter (read lazily, so that classes named in
// it may be declared later) and one thunk that hands the arguments, as an
// array of pointers to them, to a process-wide hook. The script engine
// installs the hook and puts the thunk into the events it assigns this way;
// without a hook the thunk does nothing.
//
// What args[k] points at: the argument itself (a var parameter: the
// caller's variable) for every kind, except that an object parameter is
// passed as a TObject* whatever its declared class.

class TObject;

struct TEventParam {
  const TTypeInfo& (*Type)();
  bool ByRef;
};

struct TEventShape {
  std::vector<TEventParam> Params;
  TCodePointer Thunk = nullptr;
};

using TDynamicEventHook = void (*)(void* data, const TEventShape& shape, void* const* args);
inline std::atomic<TDynamicEventHook>& DynamicEventHook() {
  static std::atomic<TDynamicEventHook> hook{nullptr};
  return hook;
}

namespace detail {

template <class P>
constexpr bool IsObjectParam() {
  using U = std::remove_cvref_t<P>;
  return std::is_pointer_v<U> && std::is_class_v<std::remove_pointer_t<U>>;
}

template <class... Ps>
const TEventShape& ShapeOf();

// A parameter the thunk can hand over: an object by value, or a type with a
// descriptor. Events with other parameters (an object by reference, a record
// such as TRect, a window handle) have no shape: a script reaches them
// through the property helpers an import unit binds, whose typed thunk
// (script/ClassImport.h) hands records and object references over.
template <class P>
constexpr bool IsDynamicParam() {
  using U = std::remove_cvref_t<P>;
  if constexpr (IsObjectParam<P>()) return !std::is_reference_v<P>;
  else return requires { TypeInfoFor(TypeTag<U>{}); };
}

template <class... Ps>
void DynamicThunk(void* data, Ps... ps) {
  TDynamicEventHook hook = DynamicEventHook().load();
  if (hook == nullptr) return;
  constexpr size_t n = sizeof...(Ps);
  // Unused when the event has no parameters.
  [[maybe_unused]] TObject* objects[n ? n : 1] = {};
  void* args[n ? n : 1] = {};
  [[maybe_unused]] size_t k = 0;
  (
      [&] {
        if constexpr (IsObjectParam<Ps>()) {
          objects[k] = ps;
          args[k] = &objects[k];
        } else {
          args[k] = const_cast<void*>(static_cast<const void*>(&ps));
        }
        ++k;
      }(),
      ...);
  hook(data, ShapeOf<Ps...>(), args);
}

template <class P>
const TTypeInfo& ParamTypeOf() {
  return TypeInfoOf<std::remove_cvref_t<P>>();
}

template <class... Ps>
const TEventShape& ShapeOf() {
  static const TEventShape shape{
      {TEventParam{&ParamTypeOf<Ps>, std::is_lvalue_reference_v<Ps> && !std::is_const_v<std::remove_reference_t<Ps>>}...},
      reinterpret_cast<TCodePointer>(&DynamicThunk<Ps...>)};
  return shape;
}

template <class... Ps>
const TEventShape* ShapeOfEvent(const TEvent<void(Ps...)>*) {
  if constexpr ((IsDynamicParam<Ps>() && ...)) return &ShapeOf<Ps...>();
  else return nullptr;
}

}  // namespace detail

}  // namespace classes

// CV_EVENT(TNotifyEvent, "Sender: TObject", void(TObject* Sender));
// declares the event type TNotifyEvent in the current namespace. The
// parameter text is the Pascal parameter list scripts see.
#define CV_EVENT(Name, ParamsText, ...)                                                                   \
  struct Name : ::classes::TEvent<__VA_ARGS__> {                                                          \
    using ::classes::TEvent<__VA_ARGS__>::TEvent;                                                         \
    Name() = default;                                                                                     \
    Name(const ::classes::TEvent<__VA_ARGS__>& e) : ::classes::TEvent<__VA_ARGS__>(e) {}                  \
  };                                                                                                      \
  inline const ::classes::TTypeInfo& TypeInfoFor(::classes::TypeTag<Name>) {                              \
    static const ::classes::TTypeInfo& info = ::classes::TTypeInfo::NewMethod(                            \
        #Name, ParamsText, ::classes::detail::ShapeOfEvent(static_cast<const ::classes::TEvent<__VA_ARGS__>*>(nullptr))); \
    return info;                                                                                          \
  }

// The typed binding templates that turn a C++ callable into a native
// routine with its signature; the class importer (ClassImport.h) and the
// function table's rows are built on them.
//
// A binding knows its native signature (from the C++ types); the loader
// compares it with the declaration the script was compiled against and
// refuses the script on a mismatch, so a wrong binding is an error and
// never a call with the wrong argument layout.
//
// Objects cross as generation-checked handles (classes/ObjectHandles.h):
// every object argument, Self included, is resolved and its class checked
// on each call; nil where an object is needed, a freed object or a number
// that is no handle is a script runtime error.
//
// C++ types a binding may use: bool, char, char16_t, the integer types of 8
// to 64 bits, enums, float, double, std::string (8-bit), std::u16string,
// rtl::Variant, script::CurrencyValue for Currency, pointers to TObject
// descendants, events (classes::TEvent), sets of an enumeration of at most 32 members (classes::TSet<E>, or
// script::SetMask for a bare bit mask), structs described with CV_RECORD
// (classes/RecordFields.h: a script record with the same fields, by name,
// in the same order, of fitting types), and non-const references to these
// (var parameters, written back); and, for a const or value open-array
// parameter ("array of T"), std::vector<T> of one of these element types.
#pragma once

#include "classes/Classes.h"
#include "classes/RecordFields.h"
#include "script/NativeCall.h"

#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace script {

// ---- native signatures --------------------------------------------------------------------

struct NativeParam {
  TypeKind kind = TypeKind::Error;
  uint8_t bits = 0;  // Integer: its width; Set: the enumeration's member count, 0 for any
  bool isSigned = false;
  bool single = false;  // Float: a C++ float
  bool currency = false;  // Float: a Currency (CurrencyValue)
  bool byRef = false;
  const classes::TClassInfo* cls = nullptr;  // Class
  std::vector<NativeParam> procParams;       // Proc: the event's parameters
  std::vector<NativeParam> fields;           // Record: its fields in order
  std::vector<NativeParam> element;          // OpenArray: its element (one entry)
  std::string name;                          // a record field: its name
};

inline NativeParam KindParam(TypeKind k) {
  NativeParam p;
  p.kind = k;
  return p;
}

struct NativeSig {
  std::vector<NativeParam> params;
  bool hasResult = false;
  NativeParam result;
};

// Whether a script type fits a native parameter (modes aside).
bool TypeFits(const std::vector<TypeInfo>& types, const TypeInfo& t, const NativeParam& p);
// Whether the script procedure type `pt`, from parameter `first` on, fits
// `params` (with var/out for references) and `result` when given.
bool ParamsFit(const std::vector<TypeInfo>& types, const TypeInfo& pt, size_t first,
               const std::vector<NativeParam>& params, const NativeParam* result);

// What a call needs at run time beyond its arguments: the native class of
// every class type of the loaded program, by type index (null: unbound).
struct ClassLoadContext {
  std::vector<const classes::TClassInfo*> classOf;
};

// A set as a bare bit mask (bit i = member i). Its own type because a plain
// uint32_t already stands for Cardinal; the script's set type must be one of
// an enumeration of at most 32 members.
struct SetMask {
  uint32_t mask = 0;
  constexpr bool operator==(const SetMask&) const = default;
};

// A TObject parameter that also takes a number kept where a list holds an
// item's object (classes::NumberAsObject), for the routines that only store,
// compare or convert it. Every other object parameter refuses a number as
// it refuses a freed object, so no routine follows one.
struct ObjectOrNumber {
  classes::TObject* object = nullptr;
};

// A Currency as it crosses a binding: the amount in ten-thousandths, the
// script's own form, so no digit is lost to a double on the way.
struct CurrencyValue {
  int64_t scaled = 0;
  constexpr bool operator==(const CurrencyValue&) const = default;
};

namespace bind {

[[noreturn]] void NilObject();
[[noreturn]] void FreedObject();
[[noreturn]] void InvalidCast();
[[noreturn]] void HandlerMismatch();

// The object a slot's handle names, checked against `cls`; nullptr for nil.
classes::TObject* ObjectOf(const Slot& s, const classes::TClassInfo& cls);

template <class T>
struct Value;

template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char> &&
           !std::is_same_v<T, char16_t>)
struct Value<T> {
  static NativeParam Sig() {
    NativeParam p;
    p.kind = TypeKind::Integer;
    p.bits = uint8_t(sizeof(T) * 8);
    p.isSigned = std::is_signed_v<T>;
    return p;
  }
  static T Read(NativeCall&, const Slot& s) { return T(s.i); }
  static void Write(Slot& s, T v) { s.i = int64_t(v); }
  static void Clear(Slot&) {}
};

template <class T>
  requires std::is_enum_v<T>
struct Value<T> {
  static NativeParam Sig() {
    NativeParam p;
    p.kind = TypeKind::Enum;
    return p;
  }
  static T Read(NativeCall&, const Slot& s) { return T(s.i); }
  static void Write(Slot& s, T v) { s.i = int64_t(v); }
  static void Clear(Slot&) {}
};

template <>
struct Value<bool> {
  static NativeParam Sig() { return KindParam(TypeKind::Bool); }
  static bool Read(NativeCall&, const Slot& s) { return s.i != 0; }
  static void Write(Slot& s, bool v) { s.i = v ? 1 : 0; }
  static void Clear(Slot&) {}
};

template <>
struct Value<char> {
  static NativeParam Sig() { return KindParam(TypeKind::Char); }
  static char Read(NativeCall&, const Slot& s) { return char(s.i); }
  static void Write(Slot& s, char v) { s.i = uint8_t(v); }
  static void Clear(Slot&) {}
};

template <>
struct Value<char16_t> {
  static NativeParam Sig() { return KindParam(TypeKind::WChar); }
  static char16_t Read(NativeCall&, const Slot& s) { return char16_t(s.i); }
  static void Write(Slot& s, char16_t v) { s.i = uint16_t(v); }
  static void Clear(Slot&) {}
};

template <class T>
  requires std::is_floating_point_v<T>
struct Value<T> {
  static NativeParam Sig() {
    NativeParam p = KindParam(TypeKind::Float);
    p.single = std::is_same_v<T, float>;
    return p;
  }
  static T Read(NativeCall&, const Slot& s) { return T(s.d); }
  static void Write(Slot& s, T v) { s.d = double(v); }
  static void Clear(Slot&) {}
};

template <>
struct Value<CurrencyValue> {
  static NativeParam Sig() {
    NativeParam p = KindParam(TypeKind::Float);
    p.currency = true;
    return p;
  }
  static CurrencyValue Read(NativeCall&, const Slot& s) { return {s.i}; }
  static void Write(Slot& s, CurrencyValue v) { s.i = v.scaled; }
  static void Clear(Slot&) {}
};

template <>
struct Value<std::string> {
  static NativeParam Sig() { return KindParam(TypeKind::AStr); }
  static std::string Read(NativeCall&, const Slot& s) { return AStrOf(s); }
  static void Write(Slot& s, std::string v) { SetAStr(s, std::move(v)); }
  static void Clear(Slot& s) { SetAStr(s, {}); }
};

template <>
struct Value<std::u16string> {
  static NativeParam Sig() { return KindParam(TypeKind::WStr); }
  static std::u16string Read(NativeCall&, const Slot& s) { return WStrOf(s); }
  static void Write(Slot& s, std::u16string v) { SetWStr(s, std::move(v)); }
  static void Clear(Slot& s) { SetWStr(s, {}); }
};

template <>
struct Value<rtl::Variant> {
  static NativeParam Sig() { return KindParam(TypeKind::Variant); }
  static rtl::Variant Read(NativeCall&, const Slot& s) { return VarOf(s); }
  static void Write(Slot& s, rtl::Variant v) { SetVar(s, std::move(v)); }
  static void Clear(Slot& s) { SetVar(s, rtl::Variant{}); }
};

template <class T>
  requires std::is_base_of_v<classes::TObject, T>
struct Value<T*> {
  static NativeParam Sig() {
    NativeParam p = KindParam(TypeKind::Class);
    p.cls = &T::StaticClassInfo();
    return p;
  }
  static T* Read(NativeCall&, const Slot& s) { return static_cast<T*>(ObjectOf(s, T::StaticClassInfo())); }
  // A list item's object may be a number kept in its place; it crosses as
  // such and is never followed.
  static void Write(Slot& s, const classes::TObject* v) { s.u = classes::HandleOf(v).Value(); }
  static void Clear(Slot&) {}
};

template <>
struct Value<ObjectOrNumber> {
  static NativeParam Sig() { return Value<classes::TObject*>::Sig(); }
  static ObjectOrNumber Read(NativeCall& c, const Slot& s) {
    const auto h = classes::TObjectHandle::FromValue(s.u);
    if (h.IsNumber()) return {classes::NumberAsObject(h.Index)};
    return {Value<classes::TObject*>::Read(c, s)};
  }
  static void Write(Slot& s, ObjectOrNumber v) { s.u = classes::HandleOf(v.object).Value(); }
  static void Clear(Slot&) {}
};

// ---- open arrays ---------------------------------------------------------------------------------
// An open-array argument arrives as an array box (null when empty); its
// elements are copied into the vector, so the native side never holds on
// to the script's array. Only a const or value parameter can take one: the
// elements are not written back.
template <class T>
struct Value<std::vector<T>> {
  static NativeParam Sig() {
    NativeParam p = KindParam(TypeKind::OpenArray);
    p.element.push_back(Value<T>::Sig());
    return p;
  }
  static std::vector<T> Read(NativeCall& c, const Slot& s) {
    std::vector<T> v;
    if (const auto* b = static_cast<const Box*>(s.p)) {
      v.reserve(size_t(b->count > 0 ? b->count : 0));
      for (int32_t k = 0; k < b->count; ++k) v.push_back(Value<T>::Read(c, ElemValue(b, k)));
    }
    return v;
  }
  static void Clear(Slot&) {}
};

// ---- sets -------------------------------------------------------------------------------------------
// A set slot owns a box of four 64-bit words; a set that crosses a binding
// fits the first 32 bits of the first word.

// The members of enumeration E when it was declared with CV_ENUM, else 0
// (the load-time check then accepts any enumeration of at most 32 members).
template <class E>
constexpr uint8_t SetMemberCount() {
  if constexpr (requires { EnumCountOf(classes::TypeTag<E>{}); }) return uint8_t(EnumCountOf(classes::TypeTag<E>{}));
  else return 0;
}

uint32_t ReadSetMask(const Slot& s, uint8_t members);
void WriteSetMask(Slot& s, uint32_t mask);

inline NativeParam SetSig(uint8_t members) {
  NativeParam p = KindParam(TypeKind::Set);
  p.bits = members;
  return p;
}

template <class E>
struct Value<classes::TSet<E>> {
  static_assert(SetMemberCount<E>() <= 32, "a set crossing a binding holds at most 32 members");
  static NativeParam Sig() { return SetSig(SetMemberCount<E>()); }
  static classes::TSet<E> Read(NativeCall&, const Slot& s) {
    return classes::TSet<E>::FromMask(ReadSetMask(s, SetMemberCount<E>()));
  }
  static void Write(Slot& s, const classes::TSet<E>& v) { WriteSetMask(s, v.Mask()); }
  static void Clear(Slot&) {}
};

template <>
struct Value<SetMask> {
  static NativeParam Sig() { return SetSig(0); }
  static SetMask Read(NativeCall&, const Slot& s) { return {ReadSetMask(s, 0)}; }
  static void Write(Slot& s, SetMask v) { WriteSetMask(s, v.mask); }
  static void Clear(Slot&) {}
};

template <class T>
struct IsSetValue : std::false_type {};
template <class E>
struct IsSetValue<classes::TSet<E>> : std::true_type {};
template <>
struct IsSetValue<SetMask> : std::true_type {};

// ---- records -----------------------------------------------------------------------------------
// A record slot owns a box with one slot per field; a described struct
// is copied field by field out of it and into it, so the native side works
// on a plain struct and the script's own record changes only through a
// var parameter or a result.

template <class T>
constexpr size_t RecordFieldCount() {
  return std::tuple_size_v<decltype(RecordFieldsOf(classes::TypeTag<T>{}))>;
}

// The record box of a slot with at least `fields` slots; null when the
// slot holds none (the load-time check makes that a slot of another type).
inline Box* RecordBox(const Slot& s, size_t fields) {
  auto* b = static_cast<Box*>(s.p);
  return b && b->count >= 0 && size_t(b->count) >= fields ? b : nullptr;
}

template <class T>
  requires classes::DescribedRecord<T>
struct Value<T> {
  static NativeParam Sig() {
    NativeParam p = KindParam(TypeKind::Record);
    std::apply(
        [&](const auto&... f) {
          (p.fields.push_back([&] {
            NativeParam fp = Value<typename std::remove_cvref_t<decltype(f)>::Type>::Sig();
            fp.name = f.Name;
            return fp;
          }()),
           ...);
        },
        RecordFieldsOf(classes::TypeTag<T>{}));
    return p;
  }
  static T Read(NativeCall& c, const Slot& s) {
    T v{};
    const Box* b = RecordBox(s, RecordFieldCount<T>());
    if (!b) return v;
    size_t i = 0;
    std::apply(
        [&](const auto&... f) {
          ((v.*(f.Member) = Value<typename std::remove_cvref_t<decltype(f)>::Type>::Read(c, b->data[i++])), ...);
        },
        RecordFieldsOf(classes::TypeTag<T>{}));
    return v;
  }
  static void Write(Slot& s, const T& v) {
    Box* b = RecordBox(s, RecordFieldCount<T>());
    // Result and var slots of a record type always own their box.
    if (!b) HandlerMismatch();
    size_t i = 0;
    std::apply(
        [&](const auto&... f) {
          (Value<typename std::remove_cvref_t<decltype(f)>::Type>::Write(b->data[i++], v.*(f.Member)), ...);
        },
        RecordFieldsOf(classes::TypeTag<T>{}));
  }
  // The box belongs to the slot's script type, which frees it.
  static void Clear(Slot&) {}
};

template <class T>
constexpr bool IsRecordValue() {
  return classes::DescribedRecord<T>;
}

// ---- events -------------------------------------------------------------------------------------
// A script handler in an event slot: Code is ScriptThunk for the event's
// parameter list, Data the executor's closure token for the routine (one
// per routine, so assigning the same routine twice gives equal events; see
// Exec::HandlerClosure for how a stale one is refused).

template <class... Ps>
void ScriptThunk(void* data, Ps... ps);

template <class... Ps>
std::vector<NativeParam> EventParams() {
  std::vector<NativeParam> v;
  (v.push_back([] {
    using P = std::remove_cvref_t<Ps>;
    NativeParam p = Value<P>::Sig();
    p.byRef = std::is_lvalue_reference_v<Ps> && !std::is_const_v<std::remove_reference_t<Ps>>;
    return p;
  }()),
   ...);
  return v;
}

// The routine a procedure slot holds when it fits `params` (-1 for nil);
// any other raises the handler mismatch.
int32_t HandlerRoutine(NativeCall& c, const Slot& s, const std::vector<NativeParam>& params);
// The executor's closure token of `routine` for the running program, and
// the routine of one of its live tokens (-1 else).
void* HandlerClosure(NativeCall& c, int32_t routine);
int32_t RoutineOfClosure(NativeCall& c, const void* data);
// The executor that made a live closure; raises "Could not call proc" when
// that executor or run is gone.
Exec& LiveClosureExec(const void* data);
// Runs the closure's routine on its executor with the given argument slots.
void InvokeClosure(Exec& exec, void* data, Slot* const* args, int32_t argc);
// The script type of parameter k of the closure's routine; raises "Could
// not call proc" when the closure no longer names a routine of `exec`.
const TypeInfo& HandlerParamType(const Exec& exec, const void* closure, size_t k);

template <class... Ps>
classes::TEvent<void(Ps...)> EventOfProc(NativeCall& c, const Slot& s) {
  int32_t routine = HandlerRoutine(c, s, EventParams<Ps...>());
  if (routine < 0) return {};
  return classes::TEvent<void(Ps...)>(&ScriptThunk<Ps...>, HandlerClosure(c, routine));
}

template <class... Ps>
void ProcOfEvent(NativeCall& c, Slot& s, const classes::TMethod& m) {
  // A handler that is not one of this executor's script routines (a native
  // one) has no script value: it reads as nil.
  int32_t routine = -1;
  if (m.Code == reinterpret_cast<classes::TCodePointer>(&ScriptThunk<Ps...>))
    routine = RoutineOfClosure(c, m.Data);
  s.i = routine >= 0 ? routine + 1 : 0;
}

template <class... Ps>
NativeParam EventSig(const classes::TEvent<void(Ps...)>*) {
  NativeParam p = KindParam(TypeKind::Proc);
  p.procParams = EventParams<Ps...>();
  return p;
}

template <class E, class... Ps>
E EventRead(NativeCall& c, const Slot& s, const classes::TEvent<void(Ps...)>*) {
  return E(EventOfProc<Ps...>(c, s));
}

template <class... Ps>
void EventWrite(NativeCall& c, Slot& s, const classes::TEvent<void(Ps...)>& e) {
  ProcOfEvent<Ps...>(c, s, e.Method());
}

template <class E>
  requires std::is_base_of_v<classes::TEventBase, E>
struct Value<E> {
  static NativeParam Sig() { return EventSig(static_cast<const E*>(nullptr)); }
  static E Read(NativeCall& c, const Slot& s) { return EventRead<E>(c, s, static_cast<const E*>(nullptr)); }
  // Needs the call for the executor; see WriteResult.
  static void Clear(Slot&) {}
};

// Results: events need the executor to find their routine. A result the
// caller no longer needs is moved into the slot (a string keeps its text).
template <class R, class V>
void WriteResult(NativeCall& c, Slot& s, V&& v) {
  if constexpr (std::is_base_of_v<classes::TEventBase, R>) {
    EventWrite(c, s, v);
  } else {
    Value<R>::Write(s, std::forward<V>(v));
  }
}

// An argument as the callable receives it: a value, or a reference to a
// local copy that is written back after the call.
template <class A>
struct Holder {
  using U = std::remove_cvref_t<A>;
  static constexpr bool kRef = std::is_lvalue_reference_v<A> && !std::is_const_v<std::remove_reference_t<A>>;
  Slot* slot;
  U v;
  Holder(NativeCall& c, Slot* s) : slot(s), v(Value<U>::Read(c, *s)) {}
  // A value parameter gets the copy itself: the holder is done with it.
  decltype(auto) Get() {
    if constexpr (std::is_reference_v<A>) return (v);
    else return std::move(v);
  }
  void Commit(NativeCall& c) {
    if constexpr (kRef) WriteResult<U>(c, *slot, std::move(v));
  }
  static NativeParam Sig() {
    NativeParam p = Value<U>::Sig();
    p.byRef = kRef;
    return p;
  }
};

// A const string parameter reads the script's own text instead of a copy.
// The holder counts itself as one more holder of the text for the call, so
// the text stays as it was even when the call changes or frees the script
// variable it came from (a change copies a text that is shared).
template <class Rep, class Str, void (*Release)(Rep*)>
struct SharedTextHolder {
  static constexpr bool kRef = false;
  Rep* rep;
  SharedTextHolder(NativeCall&, Slot* s) : rep(static_cast<Rep*>(s->p)) {
    if (rep) ++rep->rc;
  }
  SharedTextHolder(SharedTextHolder&& o) noexcept : rep(std::exchange(o.rep, nullptr)) {}
  SharedTextHolder(const SharedTextHolder&) = delete;
  SharedTextHolder& operator=(const SharedTextHolder&) = delete;
  ~SharedTextHolder() { Release(rep); }
  const Str& Get() const {
    static const Str empty;
    return rep ? rep->s : empty;
  }
  void Commit(NativeCall&) {}
  static NativeParam Sig() { return Value<Str>::Sig(); }
};
template <>
struct Holder<const std::u16string&> : SharedTextHolder<WStrRep, std::u16string, &WStrRelease> {
  using SharedTextHolder::SharedTextHolder;
};
template <>
struct Holder<const std::string&> : SharedTextHolder<StrRep, std::string, &StrRelease> {
  using SharedTextHolder::SharedTextHolder;
};

template <class F>
struct Callable : Callable<decltype(&F::operator())> {};
template <class R, class... A>
struct Callable<R (*)(A...)> {
  using Result = R;
  using Args = std::tuple<A...>;
};
template <class R, class... A>
struct Callable<R (&)(A...)> : Callable<R (*)(A...)> {};
template <class C, class R, class... A>
struct Callable<R (C::*)(A...) const> : Callable<R (*)(A...)> {};
template <class C, class R, class... A>
struct Callable<R (C::*)(A...)> : Callable<R (*)(A...)> {};

// A member function pointer as a callable taking the object first: calling
// it dispatches virtually when the member is virtual.
template <class M>
struct MemberFn;
template <class C, class R, class... A>
struct MemberFn<R (C::*)(A...)> {
  using Class = C;
  R (C::*m)(A...);
  R operator()(C* self, A... a) const { return (self->*m)(std::forward<A>(a)...); }
  using Sig = R(C*, A...);
};
template <class C, class R, class... A>
struct MemberFn<R (C::*)(A...) const> {
  using Class = C;
  R (C::*m)(A...) const;
  R operator()(C* self, A... a) const { return (self->*m)(std::forward<A>(a)...); }
  using Sig = R(C*, A...);
};

// Calls `f` with the script's arguments from `first` on, read into holders
// on the stack, and writes the result and var arguments back. Nothing here
// allocates beyond what the argument values themselves need.
template <class R, class... A, class F, size_t... I>
void CallWith(F& f, NativeCall& c, size_t first, std::index_sequence<I...>) {
  std::tuple<Holder<A>...> hs{Holder<A>(c, c.args[first + I])...};
  if constexpr (std::is_void_v<R>) {
    f(std::get<I>(hs).Get()...);
  } else {
    R r = f(std::get<I>(hs).Get()...);
    WriteResult<std::remove_cvref_t<R>>(c, *c.result, std::forward<R>(r));
  }
  (std::get<I>(hs).Commit(c), ...);
}

// The native routine of callable `f` whose arguments start at `First`.
// Only `f` is captured, so a routine made from a lambda without captures
// fits std::function's own storage: the library's tables make a thousand of
// them at start-up, each a heap block otherwise.
template <size_t First, class R, class... A, class F, size_t... I>
NativeFn MakeFn(F f, std::index_sequence<I...>) {
  return [f](NativeCall& c) mutable { CallWith<R, A...>(f, c, First, std::index_sequence<I...>{}); };
}

template <class R, class... A>
NativeSig SigOf() {
  NativeSig s;
  (s.params.push_back(Holder<A>::Sig()), ...);
  if constexpr (!std::is_void_v<R>) {
    s.hasResult = true;
    s.result = Value<std::remove_cvref_t<R>>::Sig();
  }
  return s;
}

template <class R, class... A>
struct FnParts {
  template <size_t First, class F>
  static NativeFn Fn(F f) {
    return MakeFn<First, R, A...>(std::move(f), std::index_sequence_for<A...>{});
  }
  static NativeSig Sig() { return SigOf<R, A...>(); }
};
template <class R, class Tuple>
struct FnPartsOf;
template <class R, class... A>
struct FnPartsOf<R, std::tuple<A...>> : FnParts<R, A...> {};

}  // namespace bind

// A script routine called from native code through an event.
template <class... Ps>
void bind::ScriptThunk(void* data, Ps... ps) {
  static_assert(((!std::is_base_of_v<classes::TEventBase, std::remove_cvref_t<Ps>>) && ...),
                "events as handler parameters are not supported");
  // A handler's argument slots are plain; a set would need its box.
  static_assert(((!IsSetValue<std::remove_cvref_t<Ps>>::value) && ...), "sets as handler parameters are not supported");
  constexpr size_t n = sizeof...(Ps);
  Slot vals[n ? n : 1] = {};
  // Unused when the handler has no parameters.
  [[maybe_unused]] Slot args[n ? n : 1] = {};
  Slot* argp[n ? n : 1] = {};
  // A record argument lives in a box of the handler's own record type
  // (which fits the event's struct: checked when the handler was assigned).
  const TypeInfo* boxType[n ? n : 1] = {};
  Exec& exec = LiveClosureExec(data);
  struct Cleanup {
    Slot* v;
    const TypeInfo* const* boxType;
    ~Cleanup() {
      size_t j = 0;
      ((boxType[j] ? SlotClear(v[j], boxType[j]) : Value<std::remove_cvref_t<Ps>>::Clear(v[j]), ++j), ...);
    }
  } cleanup{vals, boxType};
  [[maybe_unused]] size_t k = 0;
  (
      [&] {
        using P = std::remove_cvref_t<Ps>;
        if constexpr (IsRecordValue<P>()) {
          const TypeInfo& t = HandlerParamType(exec, data, k);
          SlotInit(vals[k], &t);
          boxType[k] = &t;
        }
        Value<P>::Write(vals[k], ps);
        if (Holder<Ps>::kRef) {
          args[k].p = &vals[k];
          args[k].aux = nullptr;
        } else {
          args[k] = vals[k];
        }
        argp[k] = &args[k];
        ++k;
      }(),
      ...);
  InvokeClosure(exec, data, argp, int32_t(n));
  [[maybe_unused]] NativeCall c{exec, nullptr, nullptr, 0, nullptr, nullptr};
  k = 0;
  (
      [&] {
        using P = std::remove_cvref_t<Ps>;
        if constexpr (Holder<Ps>::kRef) ps = Value<P>::Read(c, vals[k]);
        ++k;
      }(),
      ...);
}

}  // namespace script

// The run-time half of class imports: the class importer that import units
// bind native code on. Its members are made with the binding templates of
// Binding.h, whose rules (which C++ types cross, how objects are checked)
// hold for every member bound here.
#pragma once

#include "script/Binding.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace script {

// ---- the class importer ----------------------------------------------------------------------------

class TPSRuntimeClassImporter;
struct ImportClassRows;
struct ImportRow;
void BindExceptionClass(TPSRuntimeClassImporter& importer);

// The native side of a member binding, made once at bind time and shared
// (immutable) by every program loaded against the binding. A callable that
// takes only the call is already the routine a program's import runs, so a
// call costs one indirect call and no allocation; one that also takes the
// program's class context gets it bound at load (For).
class MemberCall {
 public:
  MemberCall() = default;
  template <class L>
    requires(!std::is_same_v<std::decay_t<L>, MemberCall>)
  MemberCall& operator=(L l) {
    auto data = std::make_shared<const L>(std::move(l));
    if constexpr (std::is_invocable_v<const L&, NativeCall&>) {
      plain_ = [data](NativeCall& c) { (*data)(c); };
      call_ = nullptr;
      data_ = nullptr;
    } else {
      plain_ = nullptr;
      call_ = &Run<L>;
      data_ = std::move(data);
    }
    return *this;
  }
  // The routine a program loaded with class context `ctx` calls.
  NativeFn For(const std::shared_ptr<ClassLoadContext>& ctx) const {
    if (plain_) return plain_;
    if (!call_) return {};
    return [call = call_, data = data_, ctx](NativeCall& c) { call(data.get(), c, *ctx); };
  }
  explicit operator bool() const { return plain_ || call_ != nullptr; }

 private:
  template <class L>
  static void Run(const void* data, NativeCall& c, const ClassLoadContext& ctx) {
    (*static_cast<const L*>(data))(c, ctx);
  }
  NativeFn plain_;
  void (*call_)(const void*, NativeCall&, const ClassLoadContext&) = nullptr;
  std::shared_ptr<const void> data_;
};

// One binding of a class member. `fn` takes the script's arguments as the
// import declares them (Self or the class first).
struct MemberBinding {
  enum Kind : uint8_t { Constructor, Method, PropertyRead, PropertyWrite } kind = Method;
  std::string upper;  // script name, upper-cased
  NativeSig sig;      // the callable's own parameters, after Self / the class
  MemberCall fn;
};

class TPSRuntimeClass {
 public:
  explicit TPSRuntimeClass(const classes::TClassInfo& cls) : cls_(&cls) {}
  const classes::TClassInfo& NativeClass() const { return *cls_; }

  // A constructor. `f` is either (const TClassInfo& cls, args...) -> T*,
  // which creates an object of `cls`, the class the script called through
  // (a descendant of this class), or (args...) -> T*, a wrapper that always
  // creates its own fixed class.
  template <class F>
  void BindConstructor(F f, const std::string& name);
  // The class's own virtual constructor (TClassInfo::Create): declared as
  // "Constructor Create" or "Constructor Create( AOwner : TComponent)".
  void BindVirtualConstructor(const std::string& name);
  // A method: `f` takes Self (a pointer to this class or an ancestor) then
  // the script's arguments. BindMethod calls `f` as given: pass a wrapper
  // that makes a qualified call (self->T::M()) to bypass overrides.
  // BindVirtualMethod takes a member function pointer, called through the
  // object's own class. BindAbstractMethod binds a member that this class
  // declares abstract: `member` is that abstract declaration (of this class
  // or the ancestor that declares it), and every call goes through the
  // object's own class to its implementation, whichever descendant the
  // object is; `descendant` names one class that implements it and must
  // inherit from the member's class (std::logic_error otherwise).
  template <class F>
  void BindMethod(F f, const std::string& name);
  template <class M>
  void BindVirtualMethod(M member, const std::string& name);
  template <class M>
  void BindAbstractMethod(const classes::TClassInfo& descendant, M member, const std::string& name);
  // Property helpers: read (Self, index values...) -> value; write (Self,
  // value, index values...). Pass nullptr for an absent one.
  template <class R, class W>
  void BindPropertyHelpers(R read, W write, const std::string& name);

  // The rows of an import unit's class (ImportTable.h), bound in their
  // place in the order of bindings, each when a member of its name is first
  // searched: a script names few of the classes its lists bind, and few
  // members of those, and making every binding of every class was most of
  // a run-time set-up. Not owned; the rows are the unit's static table.
  // The same rows deferred twice in a row (a unit bound by its plug-in and
  // again by the run-time list) are bound once: a binding and its copy
  // right after it serve every look-up alike.
  void DeferRows(const ImportClassRows& rows) {
    if (deferred_.empty() || deferred_.back() != &rows) deferred_.push_back(&rows);
  }

  // The latest binding of that name and kind, or null; all of them, newest
  // first.
  const MemberBinding* Find(const std::string& upper, MemberBinding::Kind kind) const;
  std::vector<const MemberBinding*> FindAll(const std::string& upper, MemberBinding::Kind kind) const;

 private:
  friend void BindExceptionClass(TPSRuntimeClassImporter& importer);
  template <class F>
  void AddMethod(F f, const std::string& name);
  void Add(MemberBinding b) {
    BindDeferred(b.upper);
    bindings_.push_back(std::move(b));
  }
  // Makes the bindings of the deferred rows of a member name (upper-cased),
  // before any later binding of that name.
  void BindDeferred(const std::string& upper) const;

  const classes::TClassInfo* cls_;
  // In registration order within each name: a name's deferred rows come
  // before every binding of the name added after them.
  mutable std::vector<MemberBinding> bindings_;
  mutable std::vector<const ImportClassRows*> deferred_;
  // The deferred rows by member name, in order, once a search has been made.
  mutable std::unordered_map<std::string, std::vector<const ImportRow*>> deferredByName_;
};

class TPSRuntimeClassImporter {
 public:
  using Binder = void (*)(TPSRuntimeClassImporter&);

  // The class binding of `cls`; an existing one is returned.
  TPSRuntimeClass* BindClass(const classes::TClassInfo& cls);
  // By native class name (ASCII case-insensitive); the latest binding of a
  // name wins.
  const TPSRuntimeClass* FindClass(const std::string& name) const;
  // An import unit's class bindings, made when a class is first searched or
  // bound directly, in their place in the order of bindings: a script that
  // names no class never pays for making the units' rows and class
  // information, which was most of a run-time set-up.
  void Defer(Binder bind) { pending_.push_back(bind); }

 private:
  // Runs the deferred binders, in order, before anything reads or adds to
  // the classes.
  void RunPending() const;

  mutable std::vector<Binder> pending_;
  std::vector<std::unique_ptr<TPSRuntimeClass>> classes_;
  // The task lists bind a few hundred classes, many of them more than once.
  std::unordered_map<const classes::TClassInfo*, TPSRuntimeClass*> byNative_;
};

// Load time: the native class of every class type of `prog`, and the
// native routine of a class member import ("CLASS.MEMBER", ":W" for a
// property write, "!IS"/"!AS"): the declaring class's bindings newest
// first, then its published property of that name; else false with
// "Cannot Import <name>".
struct NativeImport;
struct Program;
std::shared_ptr<ClassLoadContext> MakeClassContext(const TPSRuntimeClassImporter* importer, const Program& prog);
bool ResolveClassImport(const TPSRuntimeClassImporter* importer, const Program& prog, const NativeImport& n,
                        const std::shared_ptr<ClassLoadContext>& ctx, NativeFn& out, std::string& error);

// ---- template definitions ----------------------------------------------------------------------------

namespace bind {
std::string Up(const std::string& s);
classes::TObject* SelfOf(NativeCall& c, const classes::TClassInfo& cls);
// Whether a constructor callable takes the class called through first (a
// constructor without parameters does not).
template <class Args>
constexpr bool FirstIsClassInfo() {
  if constexpr (std::tuple_size_v<Args> == 0) return false;
  else return std::is_same_v<std::remove_cvref_t<std::tuple_element_t<0, Args>>, classes::TClassInfo>;
}
const classes::TClassInfo& CalledClass(NativeCall& c, const ClassLoadContext& ctx, const classes::TClassInfo& base);
}  // namespace bind

template <class F>
void TPSRuntimeClass::AddMethod(F f, const std::string& name) {
  using C = bind::Callable<F>;
  using Args = typename C::Args;
  static_assert(std::tuple_size_v<Args> >= 1, "a method binding takes the object first");
  using SelfP = std::tuple_element_t<0, Args>;
  using Self = std::remove_pointer_t<SelfP>;
  static_assert(std::is_pointer_v<SelfP> && std::is_base_of_v<classes::TObject, Self>,
                "a method binding takes a pointer to the object first");
  auto rest = []<class... A>(std::tuple<SelfP, A...>*) {
    return bind::SigOf<typename C::Result, A...>();
  }(static_cast<Args*>(nullptr));
  MemberBinding b;
  b.kind = MemberBinding::Method;
  b.upper = bind::Up(name);
  b.sig = rest;
  const classes::TClassInfo* need = &Self::StaticClassInfo();
  b.fn = [f, need]<class... A>(std::tuple<SelfP, A...>*) {
    return [f, need](NativeCall& c) {
      auto* self = static_cast<Self*>(bind::SelfOf(c, *need));
      auto inner = [&](A... a) -> typename C::Result { return f(self, std::forward<A>(a)...); };
      bind::CallWith<typename C::Result, A...>(inner, c, 1, std::index_sequence_for<A...>{});
    };
  }(static_cast<Args*>(nullptr));
  Add(std::move(b));
}

template <class F>
void TPSRuntimeClass::BindMethod(F f, const std::string& name) {
  AddMethod(std::move(f), name);
}

template <class M>
void TPSRuntimeClass::BindVirtualMethod(M member, const std::string& name) {
  AddMethod(bind::MemberFn<M>{member}, name);
}

// A pointer to a virtual member calls the object's own override, so the
// abstract declaration reaches every implementation through its slot.
template <class M>
void TPSRuntimeClass::BindAbstractMethod(const classes::TClassInfo& descendant, M member, const std::string& name) {
  using Declarer = typename bind::MemberFn<M>::Class;
  if (!descendant.InheritsFrom(Declarer::StaticClassInfo())) {
    throw std::logic_error("BindAbstractMethod " + name + ": " + descendant.ClassName() + " does not descend from " +
                           Declarer::StaticClassInfo().ClassName());
  }
  AddMethod(bind::MemberFn<M>{member}, name);
}

template <class F>
void TPSRuntimeClass::BindConstructor(F f, const std::string& name) {
  using C = bind::Callable<F>;
  using Args = typename C::Args;
  using R = typename C::Result;
  static_assert(std::is_pointer_v<R> && std::is_base_of_v<classes::TObject, std::remove_pointer_t<R>>,
                "a constructor binding returns the new object");
  MemberBinding b;
  b.kind = MemberBinding::Constructor;
  b.upper = bind::Up(name);
  const classes::TClassInfo* base = cls_;
  if constexpr (bind::FirstIsClassInfo<Args>()) {
    b.sig = []<class... A>(std::tuple<const classes::TClassInfo&, A...>*) {
      return bind::SigOf<R, A...>();
    }(static_cast<Args*>(nullptr));
    b.fn = [f, base]<class... A>(std::tuple<const classes::TClassInfo&, A...>*) {
      return [f, base](NativeCall& c, const ClassLoadContext& ctx) {
        const classes::TClassInfo& cls = bind::CalledClass(c, ctx, *base);
        auto inner = [&](A... a) -> R { return f(cls, std::forward<A>(a)...); };
        bind::CallWith<R, A...>(inner, c, 1, std::index_sequence_for<A...>{});
      };
    }(static_cast<Args*>(nullptr));
  } else {
    b.sig = bind::FnPartsOf<R, Args>::Sig();
    b.fn = [fn = bind::FnPartsOf<R, Args>::template Fn<1>(f)](NativeCall& c) { fn(c); };
  }
  Add(std::move(b));
}

template <class R, class W>
void TPSRuntimeClass::BindPropertyHelpers(R read, W write, const std::string& name) {
  if constexpr (!std::is_null_pointer_v<R>) AddMethod(std::move(read), name);
  if (!bindings_.empty() && !std::is_null_pointer_v<R>) bindings_.back().kind = MemberBinding::PropertyRead;
  if constexpr (!std::is_null_pointer_v<W>) {
    AddMethod(std::move(write), name);
    bindings_.back().kind = MemberBinding::PropertyWrite;
  }
}

}  // namespace script

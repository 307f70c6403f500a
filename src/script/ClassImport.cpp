// The class importer, signature checks and the load-time resolution of
// class member imports.
#include "script/ClassImport.h"

#include "classes/PropertyValues.h"
#include "classes/WaitPins.h"
#include "rtl/Text.h"
#include "script/Exec.h"
#include "script/ScriptException.h"

#include <cstring>

namespace script {

using classes::TClassInfo;
using classes::TObject;

namespace {

// Throws a ScriptError carrying the code and optional parameter text; being noreturn lets the
// one-line run-time checks below call it inside branches without a following return.
[[noreturn]] void Raise(ErrCode c, std::string param = {}) { throw ScriptError{c, std::move(param)}; }

// A script enumeration accepts a native enumeration or any unsigned native integer, whatever its
// width; a script integer needs the same width and signedness. For example, a script 32-bit signed
// Integer against a native uint32 gives false.
bool IntFits(const TypeInfo& t, const NativeParam& p) {
  if (t.kind == TypeKind::Enum) return p.kind == TypeKind::Enum || (p.kind == TypeKind::Integer && !p.isSigned);
  if (t.kind != TypeKind::Integer) return false;
  if (p.kind != TypeKind::Integer) return false;
  return t.bits == p.bits && t.isSigned == p.isSigned;
}

}  // namespace

// Decides whether the script type t may cross as the native parameter p, dispatching on the native
// kind and recursing for record fields, open-array elements and procedural parameters. Every index
// into types is range-checked first, and a bad index gives false rather than a throw.
bool TypeFits(const std::vector<TypeInfo>& types, const TypeInfo& t, const NativeParam& p) {
  switch (p.kind) {
    case TypeKind::Integer:
    case TypeKind::Enum: return IntFits(t, p);
    case TypeKind::Bool: return t.kind == TypeKind::Bool;
    case TypeKind::Char: return t.kind == TypeKind::Char;
    case TypeKind::WChar: return t.kind == TypeKind::WChar;
    case TypeKind::Float:
      if (t.kind != TypeKind::Float) return false;
      // Currency must meet currency on both sides. Otherwise only the single flag has to agree, so
      // a non-single native float fits any script float that is neither Single nor Currency.
      if (p.currency || t.fkind == FloatKind::Currency) return p.currency && t.fkind == FloatKind::Currency;
      return p.single == (t.fkind == FloatKind::Single);
    case TypeKind::AStr: return t.kind == TypeKind::AStr;
    case TypeKind::WStr: return t.kind == TypeKind::WStr;
    case TypeKind::Variant: return t.kind == TypeKind::Variant;
    case TypeKind::Set: {
      if (t.kind != TypeKind::Set || t.base < 0 || size_t(t.base) >= types.size()) return false;
      // Every member must fit the 32-bit mask; a TSet of a known
      // enumeration must also name as many members as the script's.
      const TypeInfo& e = types[size_t(t.base)];
      // The enumeration's ordinals must lie within 0..31 so that each member owns one bit of the
      // mask.
      if (e.kind != TypeKind::Enum || e.low < 0 || e.high >= 32) return false;
      // A native member count of 0 means the count is unknown and is accepted; otherwise the
      // script enumeration must name exactly that many members.
      return p.bits == 0 || e.names.size() == p.bits;
    }
    case TypeKind::Class: return t.kind == TypeKind::Class;
    case TypeKind::Record: {
      // By name as well as by kind: two Integer fields in another order
      // would otherwise cross swapped.
      if (t.kind != TypeKind::Record || t.fields.size() != p.fields.size()) return false;
      for (size_t i = 0; i < p.fields.size(); ++i) {
        const FieldInfo& f = t.fields[i];
        if (f.type < 0 || size_t(f.type) >= types.size()) return false;
        if (!rtl::SameTextAscii(f.name, p.fields[i].name)) return false;
        if (!TypeFits(types, types[size_t(f.type)], p.fields[i])) return false;
      }
      return true;
    }
    // A procedural value fits only a script procedure type without a result whose parameters all
    // match from index 0.
    case TypeKind::Proc: return t.kind == TypeKind::Proc && t.result < 0 && ParamsFit(types, t, 0, p.procParams, nullptr);
    case TypeKind::OpenArray:
      // An open array carries exactly one element descriptor, which must fit the script's element
      // type.
      return t.kind == TypeKind::OpenArray && p.element.size() == 1 && t.base >= 0 && size_t(t.base) < types.size() &&
             TypeFits(types, types[size_t(t.base)], p.element[0]);
    default: return false;
  }
}

// Matches the script procedure's parameters from index first onward against the native list, one
// to one. ResolveClassImport passes 1 to skip the Self or Class parameter. The script result is
// checked only when result is non-null; callers compare result presence themselves.
bool ParamsFit(const std::vector<TypeInfo>& types, const TypeInfo& pt, size_t first,
               const std::vector<NativeParam>& params, const NativeParam* result) {
  // The size is checked against first before subtracting so the unsigned difference cannot wrap.
  if (pt.kind != TypeKind::Proc || pt.params.size() < first || pt.params.size() - first != params.size()) return false;
  for (size_t k = 0; k < params.size(); ++k) {
    const ParamInfo& sp = pt.params[first + k];
    bool ref = sp.mode == ParamMode::Var || sp.mode == ParamMode::Out;
    // Var and out parameters must cross by reference, and all other modes by value.
    if (ref != params[k].byRef) return false;
    if (sp.type < 0 || size_t(sp.type) >= types.size()) return false;
    if (!TypeFits(types, types[size_t(sp.type)], params[k])) return false;
  }
  if (result) {
    if (pt.result < 0 || size_t(pt.result) >= types.size()) return false;
    return TypeFits(types, types[size_t(pt.result)], *result);
  }
  return true;
}

// ---- run-time checks ---------------------------------------------------------------------------

namespace bind {

// Shared run-time failures raised by the bindings; InvalidCast also names the exception class
// EInvalidCast.
void NilObject() { Raise(ErrCode::erNullPointerException); }
void FreedObject() { Raise(ErrCode::erException, RunText(RunMsg::FreedObject)); }
void InvalidCast() { throw ScriptError{ErrCode::erException, RunText(RunMsg::InvalidClassCast), nullptr, "EInvalidCast"}; }
void HandlerMismatch() { Raise(ErrCode::erTypeMismatch); }

// Reads the first word of the set's box as the mask. A null or empty box reads as the empty set. A
// member count within 1..31 clears the bits above it: with 3 members, a stored 0b11010 reads as
// 0b010. A count of 0 or 32 or more returns the word unchanged.
uint32_t ReadSetMask(const Slot& s, uint8_t members) {
  const auto* b = static_cast<const Box*>(s.p);
  if (!b || b->count < 1) return 0;
  uint32_t m = uint32_t(b->data[0].u);
  return members > 0 && members < 32 ? m & ((uint32_t(1) << members) - 1) : m;
}

// Zeroes every word of the box before storing the mask in the first, so no bits from an earlier
// value survive.
void WriteSetMask(Slot& s, uint32_t mask) {
  auto* b = static_cast<Box*>(s.p);
  // Result and var slots of a set type always own their box.
  if (!b || b->count < 1) Raise(ErrCode::erTypeMismatch);
  for (int32_t k = 0; k < b->count; ++k) b->data[k].u = 0;
  b->data[0].u = mask;
}

// Binding names are kept and looked up in ASCII upper case.
std::string Up(const std::string& s) { return rtl::AsciiUpperCase(std::string_view(s)); }

// Resolves an object argument that may be nil: a zero slot gives nullptr. A handle that no longer
// resolves raises the freed-object error, and an object outside cls raises EInvalidCast.
TObject* ObjectOf(const Slot& s, const TClassInfo& cls) {
  if (s.i == 0) return nullptr;
  TObject* o = classes::ResolveHandle(classes::TObjectHandle::FromValue(s.u));
  if (!o) FreedObject();
  if (!o->InheritsFrom(cls)) InvalidCast();
  return o;
}

// Resolves the Self argument, always in args[0]. Unlike ObjectOf, nil is an error here.
TObject* SelfOf(NativeCall& c, const TClassInfo& cls) {
  const Slot& s = *c.args[0];
  if (s.i == 0) NilObject();
  TObject* o = classes::ResolveHandle(classes::TObjectHandle::FromValue(s.u));
  if (!o) FreedObject();
  // The script's static class promises this; a class declared with
  // another parent than its native ancestor could break the promise.
  if (!o->InheritsFrom(cls)) {
    // When the expected class is abstract and is not the root, the abstract-class error is
    // reported instead of an invalid cast.
    if (&cls != &TObject::StaticClassInfo() && cls.IsAbstract()) Raise(ErrCode::erException, RunText(RunMsg::AbstractError));
    InvalidCast();
  }
  return o;
}

// A handler slot holds the routine index plus one, with 0 meaning nil, which returns -1. For
// example, s.i == 5 names routine 4. That routine must take exactly params and return nothing, or
// erTypeMismatch is raised.
int32_t HandlerRoutine(NativeCall& c, const Slot& s, const std::vector<NativeParam>& params) {
  if (s.i == 0) return -1;
  int32_t routine = int32_t(s.i - 1);
  const Program* prog = c.exec.GetProgram();
  if (!prog || routine < 0 || size_t(routine) >= prog->routines.size()) HandlerMismatch();
  const TypeInfo& pt = prog->types[size_t(prog->routines[size_t(routine)].procType)];
  if (!ParamsFit(prog->types, pt, 0, params, nullptr) || pt.result >= 0) HandlerMismatch();
  return routine;
}

// Thin forwards to the executor, which keeps the mapping between routines and handler closures.
void* HandlerClosure(NativeCall& c, int32_t routine) { return c.exec.HandlerClosure(routine); }

int32_t RoutineOfClosure(NativeCall& c, const void* data) { return c.exec.RoutineOfClosure(data); }

// Gives the executor that made the closure, which need not be the one now running.
Exec& LiveClosureExec(const void* data) {
  Exec* live = Exec::ClosureExec(data);
  // The executor or run that made the handler is gone.
  if (!live) throw ScriptError{ErrCode::erCouldNotCallProc, RunText(RunMsg::FinishedHandler)};
  return *live;
}

void InvokeClosure(Exec& exec, void* data, Slot* const* args, int32_t argc) { exec.Invoke(data, args, argc); }

// Looks up the script type of the k-th parameter of the routine behind a closure. Any failed
// lookup is reported as a finished handler.
const TypeInfo& HandlerParamType(const Exec& exec, const void* closure, size_t k) {
  int32_t routine = exec.RoutineOfClosure(closure);
  const Program* prog = exec.GetProgram();
  if (routine >= 0 && prog) {
    const TypeInfo& pt = prog->types[size_t(prog->routines[size_t(routine)].procType)];
    if (k < pt.params.size() && pt.params[k].type >= 0) return prog->types[size_t(pt.params[k].type)];
  }
  throw ScriptError{ErrCode::erCouldNotCallProc, RunText(RunMsg::FinishedHandler)};
}

const TClassInfo& CalledClass(NativeCall& c, const ClassLoadContext& ctx, const TClassInfo& base) {
  int64_t t = c.args[0]->i;
  const TClassInfo* cls = (t >= 0 && size_t(t) < ctx.classOf.size()) ? ctx.classOf[size_t(t)] : nullptr;
  if (!cls) Raise(ErrCode::erCannotImport, t >= 0 && size_t(t) < c.exec.GetProgram()->types.size()
                                               ? c.exec.GetProgram()->types[size_t(t)].name
                                               : std::string());
  // A constructor bound on an ancestor creates the class called through,
  // which must be one of its descendants natively too.
  if (!cls->InheritsFrom(base)) InvalidCast();
  return *cls;
}

}  // namespace bind

// ---- the importer ----------------------------------------------------------------------------------

void TPSRuntimeClass::BindVirtualConstructor(const std::string& name) {
  // Two shapes, told apart at load by the declaration: no argument, or the
  // owner.
  MemberBinding plain;
  // Both shapes share this callable. It tells them apart at run time by argc: 2 or more means an
  // owner was passed.
  plain.kind = MemberBinding::Constructor;
  plain.upper = bind::Up(name);
  plain.sig.hasResult = true;
  plain.sig.result = bind::Value<TObject*>::Sig();
  // The bound class is captured by pointer as the base that CalledClass checks the called class
  // against.
  const TClassInfo* base = cls_;
  plain.fn = [base](NativeCall& c, const ClassLoadContext& ctx) {
    const TClassInfo& cls = bind::CalledClass(c, ctx, *base);
    if (c.argc >= 2) {
      // A nil owner resolves to nullptr and is passed on to Create as is.
      auto* owner = static_cast<classes::TComponent*>(bind::ObjectOf(*c.args[1], classes::TComponent::StaticClassInfo()));
      bind::Value<TObject*>::Write(*c.result, cls.Create(owner));
    } else {
      bind::Value<TObject*>::Write(*c.result, cls.Create());
    }
  };
  // The copy keeps the same callable and kind and only gains the owner parameter.
  MemberBinding withOwner = plain;
  withOwner.sig.params.push_back(bind::Value<classes::TComponent*>::Sig());
  Add(std::move(plain));
  Add(std::move(withOwner));
}

// BindDeferred runs with the name before the scan. The scan goes backwards, so the binding added
// last for a name and kind wins.
const MemberBinding* TPSRuntimeClass::Find(const std::string& upper, MemberBinding::Kind kind) const {
  BindDeferred(upper);
  for (size_t i = bindings_.size(); i-- > 0;)
    if (bindings_[i].kind == kind && bindings_[i].upper == upper) return &bindings_[i];
  return nullptr;
}

// Collects every match, newest first, so callers try later bindings before earlier ones.
std::vector<const MemberBinding*> TPSRuntimeClass::FindAll(const std::string& upper, MemberBinding::Kind kind) const {
  BindDeferred(upper);
  std::vector<const MemberBinding*> v;
  for (size_t i = bindings_.size(); i-- > 0;)
    if (bindings_[i].kind == kind && bindings_[i].upper == upper) v.push_back(&bindings_[i]);
  return v;
}

// Runs queued binders once. Each call to BindClass and FindClass comes through here, so classes
// are bound on first use.
void TPSRuntimeClassImporter::RunPending() const {
  if (pending_.empty()) return;
  // Taken first: each binder binds its classes through BindClass, which
  // comes here.
  std::vector<Binder> pending = std::move(pending_);
  // A moved-from vector is left in a valid but unspecified state; clearing it makes it empty. The
  // nested RunPending calls from BindClass then find nothing to run. Binders queued meanwhile stay
  // for the next call.
  pending_.clear();
  auto& self = const_cast<TPSRuntimeClassImporter&>(*this);
  for (Binder bind : pending) bind(self);
}

// Keeps exactly one runtime class per native class info. A repeat call returns the instance
// created the first time.
TPSRuntimeClass* TPSRuntimeClassImporter::BindClass(const TClassInfo& cls) {
  RunPending();
  // Inserts nullptr first so one lookup both detects a new entry and gives the slot to fill.
  auto [it, added] = byNative_.try_emplace(&cls, nullptr);
  if (added) {
    classes_.push_back(std::make_unique<TPSRuntimeClass>(cls));
    it->second = classes_.back().get();
  }
  return it->second;
}

const TPSRuntimeClass* TPSRuntimeClassImporter::FindClass(const std::string& name) const {
  RunPending();
  // Matches the native class name case-insensitively, newest class first.
  for (size_t i = classes_.size(); i-- > 0;)
    if (rtl::SameTextAscii(classes_[i]->NativeClass().ClassName(), name)) return classes_[i].get();
  return nullptr;
}

// ---- load-time resolution -------------------------------------------------------------------------

std::shared_ptr<ClassLoadContext> MakeClassContext(const TPSRuntimeClassImporter* importer, const Program& prog) {
  // classOf runs parallel to prog.types. It holds a native class for each class type found through
  // the importer, and null for every other entry.
  auto ctx = std::make_shared<ClassLoadContext>();
  ctx->classOf.resize(prog.types.size(), nullptr);
  for (size_t i = 0; i < prog.types.size(); ++i) {
    const TypeInfo& t = prog.types[i];
    if (t.kind != TypeKind::Class) continue;
    const TPSRuntimeClass* rc = importer ? importer->FindClass(t.name) : nullptr;
    if (rc) ctx->classOf[i] = &rc->NativeClass();
    else if (bind::Up(t.name) == "TOBJECT") ctx->classOf[i] = &TObject::StaticClassInfo();
  }
  return ctx;
}

namespace {

// The native parameter a value of a published type crosses as; false for
// the kinds a handler parameter cannot have (events, currency).
bool NativeParamOf(const classes::TTypeInfo& ti, NativeParam& p) {
  using classes::TTypeKind;
  switch (ti.Kind()) {
    case TTypeKind::tkInteger:
      p.kind = TypeKind::Integer;
      // Each ordinal subtype sets its width; only the signed ones set isSigned.
      switch (ti.OrdType()) {
        case classes::otSByte: p.bits = 8, p.isSigned = true; break;
        case classes::otUByte: p.bits = 8; break;
        case classes::otSWord: p.bits = 16, p.isSigned = true; break;
        case classes::otUWord: p.bits = 16; break;
        case classes::otSLong: p.bits = 32, p.isSigned = true; break;
        case classes::otULong: p.bits = 32; break;
      }
      return true;
    case TTypeKind::tkInt64: p.kind = TypeKind::Integer, p.bits = 64, p.isSigned = true; return true;
    case TTypeKind::tkChar: p.kind = TypeKind::Char; return true;
    case TTypeKind::tkWChar: p.kind = TypeKind::WChar; return true;
    case TTypeKind::tkBoolean: p.kind = TypeKind::Bool; return true;
    case TTypeKind::tkEnumeration: p.kind = TypeKind::Enum; return true;
    case TTypeKind::tkFloat:
      // Currency has no native parameter form, so an event carrying it cannot be bound.
      if (ti.FloatType() == classes::ftCurr) return false;
      p.kind = TypeKind::Float, p.single = ti.FloatType() == classes::ftSingle;
      return true;
    case TTypeKind::tkString: p.kind = TypeKind::AStr; return true;
    case TTypeKind::tkWString: p.kind = TypeKind::WStr; return true;
    case TTypeKind::tkVariant: p.kind = TypeKind::Variant; return true;
    case TTypeKind::tkClass: p.kind = TypeKind::Class, p.cls = ti.ClassType(); return true;
    // A set's member count is the number of names in its component enumeration.
    case TTypeKind::tkSet: p.kind = TypeKind::Set, p.bits = uint8_t(ti.CompType()->EnumNames().size()); return true;
    default: return false;
  }
}

// Calls f(std::type_identity<T>{}) with the C++ type that a handler
// argument of descriptor `ti` has (Events.h: objects come as TObject*).
// Only for descriptors NativeParamOf accepts.
template <class F>
void WithCppType(const classes::TTypeInfo& ti, F&& f) {
  using classes::TTypeKind;
  switch (ti.Kind()) {
    case TTypeKind::tkInteger:
      switch (ti.OrdType()) {
        case classes::otSByte: return f(std::type_identity<int8_t>{});
        case classes::otUByte: return f(std::type_identity<uint8_t>{});
        case classes::otSWord: return f(std::type_identity<int16_t>{});
        case classes::otUWord: return f(std::type_identity<uint16_t>{});
        case classes::otSLong: return f(std::type_identity<int32_t>{});
        case classes::otULong: return f(std::type_identity<uint32_t>{});
      }
      // An ordinal subtype not listed above calls f with nothing.
      return;
    case TTypeKind::tkInt64: return f(std::type_identity<int64_t>{});
    case TTypeKind::tkChar: return f(std::type_identity<char>{});
    case TTypeKind::tkWChar: return f(std::type_identity<char16_t>{});
    case TTypeKind::tkBoolean: return f(std::type_identity<bool>{});
    // Enumerations declared with CV_ENUM are one byte.
    case TTypeKind::tkEnumeration: return f(std::type_identity<uint8_t>{});
    case TTypeKind::tkFloat:
      if (ti.FloatType() == classes::ftSingle) return f(std::type_identity<float>{});
      // Single maps to float and Extended to long double; every other float type crosses as
      // double.
      if (ti.FloatType() == classes::ftExtended) return f(std::type_identity<long double>{});
      return f(std::type_identity<double>{});
    case TTypeKind::tkString: return f(std::type_identity<std::string>{});
    case TTypeKind::tkWString: return f(std::type_identity<std::u16string>{});
    case TTypeKind::tkVariant: return f(std::type_identity<rtl::Variant>{});
    case TTypeKind::tkClass: return f(std::type_identity<TObject*>{});
    default: return;
  }
}

// Appends one native parameter per event parameter. It stops with false at the first type
// NativeParamOf rejects, which can leave params partly filled.
bool ShapeParams(const classes::TEventShape& shape, std::vector<NativeParam>& params) {
  for (const auto& sp : shape.Params) {
    NativeParam p;
    if (!NativeParamOf(sp.Type(), p)) return false;
    p.byRef = sp.ByRef;
    params.push_back(std::move(p));
  }
  return true;
}

// The hook behind every event that a script assigned through the property
// table (Events.h): the arguments become the routine's parameter slots, and
// var parameters are written back after it ran. A set argument (a TSet: one
// 32-bit mask) gets a box of the handler's own set type.
void InvokeDynamicEvent(void* data, const classes::TEventShape& shape, void* const* args) {
  // The handler runs on the executor that created its closure.
  Exec* live = Exec::ClosureExec(data);
  if (!live) throw ScriptError{ErrCode::erCouldNotCallProc, RunText(RunMsg::FinishedHandler)};
  size_t n = shape.Params.size();
  // vals hold the converted arguments. slots are what the routine receives: a copy of the value
  // for by-value parameters, or a pointer to vals[k] for by-reference ones, so writes by the
  // routine land in vals.
  std::vector<Slot> vals(n), slots(n);
  std::vector<Slot*> argp(n);
  std::vector<const TypeInfo*> setTypes(n, nullptr);
  // The destructor clears every value by its kind even when conversion or the routine throws.
  struct Cleanup {
    const classes::TEventShape& shape;
    std::vector<Slot>& vals;
    std::vector<const TypeInfo*>& setTypes;
    ~Cleanup() {
      for (size_t k = 0; k < vals.size(); ++k) {
        if (setTypes[k]) SlotClear(vals[k], setTypes[k]);
        else WithCppType(shape.Params[k].Type(), [&]<class T>(std::type_identity<T>) { bind::Value<T>::Clear(vals[k]); });
      }
    }
  } cleanup{shape, vals, setTypes};
  for (size_t k = 0; k < n; ++k) {
    const classes::TTypeInfo& ti = shape.Params[k].Type();
    // A native set crosses as a bare 32-bit mask. The box is typed from the handler's own declared
    // parameter, which must itself be a set.
    if (ti.Kind() == classes::tkSet) {
      const TypeInfo* st = &bind::HandlerParamType(*live, data, k);
      if (st->kind != TypeKind::Set) throw ScriptError{ErrCode::erCouldNotCallProc, RunText(RunMsg::FinishedHandler)};
      SlotInit(vals[k], st);
      setTypes[k] = st;
      uint32_t mask;
      // memcpy reads the mask without assuming alignment or the pointee's type.
      std::memcpy(&mask, args[k], sizeof mask);
      bind::WriteSetMask(vals[k], mask);
    } else {
      WithCppType(ti, [&]<class T>(std::type_identity<T>) { bind::Value<T>::Write(vals[k], *static_cast<T*>(args[k])); });
    }
    if (shape.Params[k].ByRef) {
      slots[k].p = &vals[k];
      slots[k].aux = nullptr;
    } else {
      slots[k] = vals[k];
    }
    argp[k] = &slots[k];
  }
  live->Invoke(data, argp.data(), int32_t(n));
  // This call record serves only as the context for the Read conversions below.
  NativeCall c{*live, nullptr, nullptr, 0, nullptr, nullptr};
  for (size_t k = 0; k < n; ++k) {
    if (!shape.Params[k].ByRef) continue;
    if (setTypes[k]) {
      // A count of 0 returns the whole mask unmasked.
      uint32_t mask = bind::ReadSetMask(vals[k], 0);
      std::memcpy(args[k], &mask, sizeof mask);
      continue;
    }
    WithCppType(shape.Params[k].Type(), [&]<class T>(std::type_identity<T>) {
      // Object var parameters are not written back.
      if constexpr (!std::is_same_v<T, TObject*>) *static_cast<T*>(args[k]) = bind::Value<T>::Read(c, vals[k]);
    });
  }
}

// A published property read or written through the class's table when the
// import binds no helper for it.
bool PublishedAccess(const std::vector<TypeInfo>& types, const TClassInfo& cls, const classes::TPropInfo& prop,
                     const TypeInfo& t, bool write, NativeFn& out) {
  using classes::TTypeKind;
  TTypeKind k = prop.Kind();
  // An accessor the property lacks makes it unusable in that direction.
  if (write ? !prop.IsWritable() : !prop.IsReadable()) return false;
  const TClassInfo* owner = &cls;
  const classes::TPropInfo* p = &prop;
  // Every accessor resolves Self through SelfOf against the owning class. Value arguments come in
  // args[1].
  auto self = [owner](NativeCall& c) -> TObject& { return *bind::SelfOf(c, *owner); };
  switch (k) {
    case TTypeKind::tkInteger:
    case TTypeKind::tkChar:
    case TTypeKind::tkWChar:
    case TTypeKind::tkBoolean:
    case TTypeKind::tkEnumeration:
      // All native ordinal kinds cross through the slot's integer field and need an ordinal script
      // type.
      if (!t.IsOrdinal()) return false;
      if (write) out = [self, p](NativeCall& c) { p->SetOrd(self(c), c.args[1]->i); };
      else out = [self, p](NativeCall& c) { c.result->i = p->GetOrd(self(c)); };
      return true;
    case TTypeKind::tkInt64:
      if (t.kind != TypeKind::Integer) return false;
      if (write) out = [self, p](NativeCall& c) { p->SetInt64(self(c), c.args[1]->i); };
      else out = [self, p](NativeCall& c) { c.result->i = p->GetInt64(self(c)); };
      return true;
    case TTypeKind::tkFloat:
      if (t.kind != TypeKind::Float || t.fkind == FloatKind::Currency) return false;
      if (write) out = [self, p](NativeCall& c) { p->SetFloat(self(c), c.args[1]->d); };
      else out = [self, p](NativeCall& c) { c.result->d = p->GetFloat(self(c)); };
      return true;
    case TTypeKind::tkString:
      if (t.kind != TypeKind::AStr) return false;
      if (write) out = [self, p](NativeCall& c) { p->SetStr(self(c), AStrOf(*c.args[1])); };
      else out = [self, p](NativeCall& c) { SetAStr(*c.result, p->GetStr(self(c))); };
      return true;
    case TTypeKind::tkWString:
      if (t.kind != TypeKind::WStr) return false;
      if (write) out = [self, p](NativeCall& c) { p->SetWideStr(self(c), WStrOf(*c.args[1])); };
      else out = [self, p](NativeCall& c) { SetWStr(*c.result, p->GetWideStr(self(c))); };
      return true;
    case TTypeKind::tkVariant:
      if (t.kind != TypeKind::Variant) return false;
      if (write) out = [self, p](NativeCall& c) { p->SetVariant(self(c), VarOf(*c.args[1])); };
      else out = [self, p](NativeCall& c) { SetVar(*c.result, p->GetVariant(self(c))); };
      return true;
    case TTypeKind::tkClass:
      if (t.kind != TypeKind::Class) return false;
      if (write)
        out = [self, p](NativeCall& c) {
          const TClassInfo* want = p->PropType().ClassType();
          // The new value may be nil. A non-nil value must belong to the property's declared
          // class, or to the root when that class is unknown.
          p->SetObject(self(c), bind::ObjectOf(*c.args[1], want ? *want : TObject::StaticClassInfo()));
        };
      else out = [self, p](NativeCall& c) { bind::Value<TObject*>::Write(*c.result, p->GetObject(self(c))); };
      return true;
    case TTypeKind::tkSet: {
      // The set property fits only if the script set names as many members as the native one.
      // Writes are masked to that count.
      NativeParam np = KindParam(TypeKind::Set);
      np.bits = uint8_t(prop.PropType().CompType()->EnumNames().size());
      if (!TypeFits(types, t, np)) return false;
      uint8_t members = np.bits;
      if (write) out = [self, p, members](NativeCall& c) { p->SetOrd(self(c), bind::ReadSetMask(*c.args[1], members)); };
      else out = [self, p](NativeCall& c) { bind::WriteSetMask(*c.result, uint32_t(p->GetOrd(self(c)))); };
      return true;
    }
    case TTypeKind::tkMethod: {
      // An event reaches a script handler through its shape's thunk; the
      // script's property type must take what the event passes.
      const classes::TEventShape* shape = prop.PropType().EventShape();
      std::vector<NativeParam> params;
      if (!shape || t.kind != TypeKind::Proc || t.result >= 0 || !ShapeParams(*shape, params) ||
          !ParamsFit(types, t, 0, params, nullptr)) {
        return false;
      }
      // Stores the shared hook, so event thunks route calls to InvokeDynamicEvent.
      classes::DynamicEventHook().store(&InvokeDynamicEvent);
      if (write) {
        // params are captured so each assignment can recheck the routine's signature against the
        // event.
        out = [self, p, shape, params](NativeCall& c) {
          int32_t routine = bind::HandlerRoutine(c, *c.args[1], params);
          // Assigning nil stores an empty method.
          p->SetMethod(self(c), routine < 0 ? classes::TMethod{}
                                            : classes::TMethod{shape->Thunk, c.exec.HandlerClosure(routine)});
        };
      } else {
        out = [self, p, shape](NativeCall& c) {
          classes::TMethod m = p->GetMethod(self(c));
          // A handler assigned natively or through a typed helper has no
          // script value here: it reads as nil.
          int32_t routine = m.Code == shape->Thunk ? c.exec.RoutineOfClosure(m.Data) : -1;
          // Encodes the routine as index plus one, with 0 for nil, the same form HandlerRoutine
          // reads.
          c.result->i = routine >= 0 ? routine + 1 : 0;
        };
      }
      return true;
    }
    default: return false;
  }
}

}  // namespace

// Turns one native import of the program into a callable. The names it handles are exception
// imports, !IS and !AS, the root's FREE and CLASSNAME, and CLASS.MEMBER, where a :W suffix marks a
// property write. Failures set error and return false.
bool ResolveClassImport(const TPSRuntimeClassImporter* importer, const Program& prog, const NativeImport& n,
                        const std::shared_ptr<ClassLoadContext>& ctx, NativeFn& out, std::string& error) {
  auto fail = [&](const std::string& why) {
    error = RunText(RunMsg::CannotImport, n.name + why);
    return false;
  };
  if (n.procType < 0 || size_t(n.procType) >= prog.types.size()) return fail("");
  const TypeInfo& pt = prog.types[size_t(n.procType)];
  if (ResolveExceptionImport(n.name, ctx, out)) return true;
  if (n.name == "!IS" || n.name == "!AS") {
    bool isAs = n.name == "!AS";
    out = [ctx, isAs](NativeCall& c) {
      // args[0] is the object and args[1] the script type index of the target class.
      int64_t t = c.args[1]->i;
      const TClassInfo* cls = (t >= 0 && size_t(t) < ctx->classOf.size()) ? ctx->classOf[size_t(t)] : nullptr;
      const Slot& s = *c.args[0];
      TObject* o = s.i ? classes::ResolveHandle(classes::TObjectHandle::FromValue(s.u)) : nullptr;
      if (s.i && !o) bind::FreedObject();
      // An unmapped target class makes ok false: is gives false, and as raises for any non-nil
      // object.
      bool ok = o && cls && o->InheritsFrom(*cls);
      if (!isAs) {
        c.result->i = ok ? 1 : 0;
        return;
      }
      // nil as T is nil, as in the language.
      if (o && !ok) bind::InvalidCast();
      // A successful as returns the same handle value.
      c.result->i = s.i;
    };
    return true;
  }
  size_t dot = n.name.find('.');
  if (dot == std::string::npos) return fail("");
  std::string clsName = n.name.substr(0, dot);
  std::string member = n.name.substr(dot + 1);
  // The suffix counts only when a name remains before it: TFOO.CAPTION:W gives member CAPTION with
  // write set.
  bool write = member.size() > 2 && member.compare(member.size() - 2, 2, ":W") == 0;
  if (write) member.resize(member.size() - 2);

  // The root class's own members.
  if (clsName == "TOBJECT" && (member == "FREE" || member == "CLASSNAME")) {
    if (member == "FREE") {
      out = [](NativeCall& c) {
        // Free of nil does nothing; of a freed object it is an error.
        if (c.args[0]->i == 0) return;
        TObject* o = bind::SelfOf(c, TObject::StaticClassInfo());
        // An object owned by its parent, or pinned by a wait or an event dispatch, is refused with
        // its own error rather than deleted.
        if (o->OwnedByParent()) Raise(ErrCode::erException, RunText(RunMsg::OwnedObjectFree));
        switch (classes::PinReasonOfFree(o)) {
          case classes::TPinReason::Wait: Raise(ErrCode::erException, RunText(RunMsg::WaitingObjectFree));
          case classes::TPinReason::Event: Raise(ErrCode::erException, RunText(RunMsg::DispatchingObjectFree));
          case classes::TPinReason::None: break;
        }
        delete o;
      };
    } else {
      out = [](NativeCall& c) { SetAStr(*c.result, ScriptClassNameOf(*bind::SelfOf(c, TObject::StaticClassInfo()))); };
    }
    return true;
  }

  const TPSRuntimeClass* rc = importer ? importer->FindClass(clsName) : nullptr;
  if (!rc) return fail("");
  // A constructor is told apart by its first parameter being named exactly Class.
  bool isCtor = pt.params.size() >= 1 && pt.params[0].name == "Class";
  std::vector<MemberBinding::Kind> kinds;
  if (write) kinds = {MemberBinding::PropertyWrite};
  else if (isCtor) kinds = {MemberBinding::Constructor};
  else kinds = {MemberBinding::Method, MemberBinding::PropertyRead};
  bool sawMismatch = false;
  for (auto k : kinds) {
    for (const MemberBinding* b : rc->FindAll(member, k)) {
      const NativeParam* res = b->sig.hasResult ? &b->sig.result : nullptr;
      // Constructors give the object, whatever pointer type the callable
      // returns; the script knows its class.
      NativeParam anyObject = KindParam(TypeKind::Class);
      // Any class result is accepted for a constructor.
      if (k == MemberBinding::Constructor) res = &anyObject;
      // The first script parameter (Self or Class) is skipped. The binding and the declaration
      // must agree on whether a result exists.
      bool fits = ParamsFit(prog.types, pt, 1, b->sig.params, res) && (res != nullptr) == (pt.result >= 0);
      if (!fits) {
        sawMismatch = true;
        continue;
      }
      // The first fitting binding wins; within a kind FindAll lists the newest first.
      out = b->fn.For(ctx);
      return true;
    }
  }
  // When some binding existed but none fit, the published-property fallback is not tried.
  if (sawMismatch) return fail(": its binding's signature differs from the declaration");
  // No binding: a published property of that name serves it.
  if (!isCtor) {
    const classes::TPropInfo* prop = rc->NativeClass().FindProp(member);
    // A plain write takes Self and the value; a plain read takes only Self and returns the value.
    bool plain = write ? pt.params.size() == 2 : pt.params.size() == 1 && pt.result >= 0;
    if (prop && plain) {
      // The value type is the second parameter for a write and the result for a read.
      const TypeInfo& vt = prog.types[size_t(write ? pt.params[1].type : pt.result)];
      if (PublishedAccess(prog.types, rc->NativeClass(), *prop, vt, write, out)) return true;
    }
  }
  return fail("");
}

}  // namespace script

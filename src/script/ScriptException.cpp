// Exception objects of scripts: the Exception class binding, the objects
// made for errors that arrive without one, raise of an object and the
// class test of `on` handlers.
#include "script/ScriptException.h"

#include "rtl/Text.h"
#include "script/Exec.h"

namespace script {

using classes::TClassInfo;
using classes::TObject;

// Zeroing handle_ before the delete makes Free idempotent: the destructor's call after an explicit
// Free returns at the first test.
void ExceptionObject::Free() {
  if (!handle_) return;
  TObject* o = classes::ResolveHandle(classes::TObjectHandle::FromValue(handle_));
  handle_ = 0;
  // The script may have freed it itself; its handle then names nothing.
  delete o;
}

// Only an Exception object whose Message no longer equals the text the error's code and param give
// changes the error: its param becomes that Message, and any code but erCustomError becomes
// erException. So an edit of E.Message in a handler survives a re-raise, and a custom error keeps
// its code. With no object, a zero handle or an object that is not an Exception, e stays as it
// was.
void TakeMessageOfObject(ScriptError& e) {
  if (!e.object || !e.object->Handle()) return;
  TObject* o = classes::ResolveHandle(classes::TObjectHandle::FromValue(e.object->Handle()));
  auto* x = dynamic_cast<Exception*>(o);
  if (!x || x->Message == ErrorToString(e.code, e.param)) return;
  if (e.code != ErrCode::erCustomError) e.code = ErrCode::erException;
  e.param = x->Message;
}

// The list is built once, on first call, and returned by reference, so a caller may keep the
// reference.
const std::vector<EngineExceptionClass>& EngineExceptionClasses() {
  // Each parent before its descendants.
  static const std::vector<EngineExceptionClass> classes{
      {"EIntError", "Exception"},  {"EDivByZero", "EIntError"}, {"ERangeError", "EIntError"},
      {"EIntOverflow", "EIntError"}, {"EMathError", "Exception"}, {"EZeroDivide", "EMathError"},
      {"EOverflow", "EMathError"}, {"EInvalidOp", "EMathError"}, {"EInvalidCast", "Exception"},
      {"EConvertError", "Exception"}, {"EVariantError", "Exception"}};
  return classes;
}

// A className already on the error wins over its code. !RAISE sets one from the raised object.
std::string ClassOfError(const ScriptError& e) {
  if (!e.className.empty()) return e.className;
  switch (e.code) {
    case ErrCode::erDivideByZero: return "EDivByZero";
    case ErrCode::erOutOfRange: return "ERangeError";
    default: return "Exception";
  }
}

// ScriptClassName is set only when the script's name differs from the native one. Every other
// object, and an Exception made as its own class, reports its native ClassName.
std::string ScriptClassNameOf(const TObject& o) {
  if (auto* e = dynamic_cast<const Exception*>(&o); e && !e->ScriptClassName.empty()) return e->ScriptClassName;
  return o.ClassName();
}

namespace {

// A negative or past-the-end index, such as the -1 of ClassTypeNamed, gives null instead of
// reading outside classOf.
const TClassInfo* ClassOf(const ClassLoadContext& ctx, int64_t t) {
  return (t >= 0 && size_t(t) < ctx.classOf.size()) ? ctx.classOf[size_t(t)] : nullptr;
}

// A new object for script class `t`: its own native class when it has one
// that is an Exception, else that of its nearest bound ancestor that is.
Exception* MakeException(const Program& prog, const ClassLoadContext& ctx, int32_t t) {
  const TClassInfo* native = nullptr;
  // The guard caps the walk at 10000 steps, so a parent chain that loops still ends. A negative
  // parent or a type that is not a class also ends it, and a t of -1 skips the loop.
  for (int32_t k = t, guard = 0; k >= 0 && size_t(k) < prog.types.size() && guard < 10000; ++guard) {
    const TypeInfo& ti = prog.types[size_t(k)];
    if (ti.kind != TypeKind::Class) break;
    const TClassInfo* c = ClassOf(ctx, k);
    // An abstract native class cannot be created, so it is passed over and the walk goes on to its
    // parent.
    if (c && c->InheritsFrom(Exception::StaticClassInfo()) && !c->IsAbstract()) {
      native = c;
      break;
    }
    k = ti.parent;
  }
  // With no bound ancestor found, a plain Exception is made.
  TObject* o = native ? native->Create() : new Exception();
  auto* e = dynamic_cast<Exception*>(o);
  // If the created object is not an Exception, it is deleted before InvalidCast is called, so
  // nothing is left without an owner.
  if (!e) {
    delete o;
    bind::InvalidCast();
  }
  // Example: a script class EMyErr made as native EConvertError gets ScriptClassName "EMyErr". A
  // script type named "exception" made as Exception gets none, because the comparison ignores
  // ASCII case.
  if (t >= 0 && size_t(t) < prog.types.size()) {
    e->program = &prog;
    e->scriptType = t;
    if (rtl::AsciiUpperCase(std::string_view(prog.types[size_t(t)].name)) !=
        rtl::AsciiUpperCase(std::string_view(e->ClassName())))
      e->ScriptClassName = prog.types[size_t(t)].name;
  }
  return e;
}

// A linear search over the program's class types that ignores ASCII case. The first match wins,
// and the result is -1 when none matches.
int32_t ClassTypeNamed(const Program& prog, const std::string& name) {
  std::string up = rtl::AsciiUpperCase(std::string_view(name));
  for (size_t i = 0; i < prog.types.size(); ++i)
    if (prog.types[i].kind == TypeKind::Class && rtl::AsciiUpperCase(std::string_view(prog.types[i].name)) == up)
      return int32_t(i);
  return -1;
}

// The object of the exception being handled, made on first use for an
// error that came without one. 0 outside every except block.
uint64_t HandledObject(NativeCall& c, const ClassLoadContext& ctx) {
  // The object is made once and kept in the error's shared owner, so later calls within the same
  // handler return the same handle.
  ScriptError* e = c.exec.HandledException();
  if (!e) return 0;
  if (!e->object) {
    const Program& prog = *c.exec.GetProgram();
    std::string name = ClassOfError(*e);
    // When the script declares no such class, t is -1 and a plain Exception is made. The engine's
    // name, e.g. EDivByZero, is then kept as ScriptClassName, so the script still sees that name.
    int32_t t = ClassTypeNamed(prog, name);
    Exception* x = MakeException(prog, ctx, t);
    if (t < 0 && name != x->ClassName()) x->ScriptClassName = name;
    // This full text is what TakeMessageOfObject compares against to tell whether a handler
    // changed the Message.
    x->Message = ErrorToString(e->code, e->param);
    e->object = std::make_shared<ExceptionObject>(x->ObjectHandle().Value());
  }
  return e->object->Handle();
}

// The script's own tree is walked first, and only for an object made for this program. This
// matches classes declared without a native class. Failing that, native inheritance from cls's
// bound class decides, and a cls with no bound class gives false.
bool IsOfClass(const TObject& o, const Program* prog, const ClassLoadContext& ctx, int32_t cls) {
  if (auto* e = dynamic_cast<const Exception*>(&o); e && e->program == prog && prog && e->scriptType >= 0) {
    for (int32_t k = e->scriptType, guard = 0; k >= 0 && size_t(k) < prog->types.size() && guard < 10000; ++guard) {
      if (k == cls) return true;
      if (prog->types[size_t(k)].kind != TypeKind::Class) break;
      k = prog->types[size_t(k)].parent;
    }
  }
  const TClassInfo* n = ClassOf(ctx, cls);
  return n && o.InheritsFrom(*n);
}

}  // namespace

// The constructor reads the script type it is called through from args[0] and the message from
// args[1]. So EMyErr.Create('x') makes EMyErr's nearest bound Exception class, carrying EMyErr as
// its script class.
void BindExceptionClass(TPSRuntimeClassImporter& importer) {
  TPSRuntimeClass* rc = importer.BindClass(Exception::StaticClassInfo());
  MemberBinding ctor;
  ctor.kind = MemberBinding::Constructor;
  ctor.upper = "CREATE";
  ctor.sig.params.push_back(bind::Value<std::string>::Sig());
  ctor.sig.hasResult = true;
  ctor.sig.result = bind::Value<TObject*>::Sig();
  ctor.fn = [](NativeCall& c, const ClassLoadContext& ctx) {
    Exception* e = MakeException(*c.exec.GetProgram(), ctx, int32_t(c.args[0]->i));
    e->Message = AStrOf(*c.args[1]);
    bind::Value<TObject*>::Write(*c.result, e);
  };
  rc->Add(std::move(ctor));
  rc->BindPropertyHelpers([](Exception* e) { return e->Message; },
                          [](Exception* e, const std::string& v) { e->Message = v; }, "Message");
}

bool ResolveExceptionImport(const std::string& name, const std::shared_ptr<ClassLoadContext>& ctx, NativeFn& out) {
  if (name == "!RAISE") {
    out = [](NativeCall& c) {
      const Slot& s = *c.args[0];
      // A zero handle is handed to bind::NilObject, and a handle that resolves to nothing to
      // bind::FreedObject.
      if (s.i == 0) bind::NilObject();
      TObject* o = classes::ResolveHandle(classes::TObjectHandle::FromValue(s.u));
      if (!o) bind::FreedObject();
      ScriptError err;
      err.code = ErrCode::erException;
      auto* e = dynamic_cast<Exception*>(o);
      err.className = ScriptClassNameOf(*o);
      // An object that is not an Exception has no Message, so its class name serves as the error's
      // text.
      err.param = e ? e->Message : err.className;
      // An object an except block holds (raise E inside it) moves on with
      // its owner; any other object is owned from here on.
      err.object = c.exec.OwnerOfException(s.u);
      if (!err.object) err.object = std::make_shared<ExceptionObject>(s.u);
      throw err;
    };
    return true;
  }
  if (name == "!EXCOBJ") {
    // The context is captured by shared pointer, so it lives as long as the returned function.
    out = [ctx](NativeCall& c) { c.result->u = HandledObject(c, *ctx); };
    return true;
  }
  if (name == "!EXCIS") {
    out = [ctx](NativeCall& c) {
      uint64_t h = HandledObject(c, *ctx);
      TObject* o = h ? classes::ResolveHandle(classes::TObjectHandle::FromValue(h)) : nullptr;
      // The test makes the object if it does not exist yet. Outside every except block the handle
      // is 0, and the answer is 0.
      c.result->i = o && IsOfClass(*o, c.exec.GetProgram(), *ctx, int32_t(c.args[0]->i)) ? 1 : 0;
    };
    return true;
  }
  return false;
}

}  // namespace script

CV_CLASS_INFO(script::Exception)

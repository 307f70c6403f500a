// Engine: the facade over compiler, image and executor.
#include "script/Engine.h"

#include "rtl/Text.h"
#include "script/Exec.h"
#include "script/Image.h"
#include "script/ScriptException.h"
#include "script/SysRoutines.h"

#include <algorithm>

namespace script {

Engine::Engine() : exec_(std::make_unique<Exec>()), debugger_(*exec_) {}
Engine::~Engine() = default;

void Engine::RequireUses() const {
  if (!inUses_ || !compiler_) throw DeclareError{MsgText(Msg::OnlyInOnUses)};
}

void Engine::DeclareRoutine(const std::string& declaration) {
  RequireUses();
  compiler_->DeclareRoutine(declaration);
}

void Engine::DeferRoutine(const char* declaration) {
  RequireUses();
  if (!compiler_->DeferRoutine(declaration)) ReportDeclareFailure(std::string(declaration));
}

void Engine::DeclareType(std::string_view name, std::string_view typeText) {
  RequireUses();
  compiler_->DeclareType(name, typeText);
}

void Engine::DeclareTypeCopy(const std::string& name, const std::string& existing) {
  RequireUses();
  compiler_->DeclareTypeCopy(name, existing);
}

void Engine::DeclareConstant(const std::string& name, const std::string& typeName, const rtl::Variant& value) {
  RequireUses();
  compiler_->DeclareConstant(name, typeName, value);
}

void Engine::DeclareVariable(const std::string& name, const std::string& typeName) {
  RequireUses();
  compiler_->DeclareVariable(name, typeName);
}

TPSCompileClass* Engine::LookupClass(const std::string& name) {
  RequireUses();
  int32_t t = compiler_->LookupClass(name);
  return t == -1 ? nullptr : CompileClass(t);
}

TPSCompileClass* Engine::CompileClass(int32_t handle) {
  return &compileClasses_.try_emplace(handle, *this, handle).first->second;
}

TPSCompileClass* Engine::DeclareClass(TPSCompileClass* parent, const std::string& name) {
  RequireUses();
  return CompileClass(compiler_->DeclareClass(parent ? parent->TypeIndex() : -1, name));
}

bool TPSCompileClass::DeclareMethod(const std::string& declaration) {
  engine_->RequireUses();
  return engine_->compiler_->DeclareMethod(type_, declaration);
}

bool TPSCompileClass::DeclareProperty(const std::string& name, const std::string& typeText, int access) {
  engine_->RequireUses();
  return engine_->compiler_->DeclareProperty(type_, name, typeText, access);
}

bool TPSCompileClass::DeferRows(const ClassRows& rows) {
  engine_->RequireUses();
  return engine_->compiler_->DeferRows(type_, rows);
}

void TPSCompileClass::DeclareDefaultProperty(const std::string& name) {
  engine_->RequireUses();
  engine_->compiler_->DeclareDefaultProperty(type_, name);
}

const std::string& TPSCompileClass::Name() const { return engine_->compiler_->ClassName(type_); }

void Engine::ReportDeclareFailure(const std::string& what) {
  declareFailures_.push_back(RunText(RunMsg::ImportRowFailed, what));
}

const std::vector<std::string>& Engine::DeclareFailures() const {
  if (failuresDeferred_) {
    failuresDeferred_ = false;
    // A deferred row fails only when a script reaches it: every row is
    // declared at once here, in a compile's order, on a scratch engine.
    Engine scratch;
    scratch.Plugins = Plugins;
    scratch.OnCompImport = OnCompImport;
    scratch.OnCompile = OnCompile;
    scratch.compiler_ = std::make_unique<Compiler>();
    scratch.UsesHandling(true, true);
    declareFailures_ = std::move(scratch.declareFailures_);
  }
  return declareFailures_;
}

void Engine::DeclareAndBind(const std::string& declaration, NativeFn fn) {
  DeclareRoutine(declaration);
  std::string name = DeclaredRoutineName(declaration);
  declaredBindings_[name] = fn;
  bindings_[name] = std::move(fn);
}

void Engine::BindRoutine(const std::string& name, NativeFn fn) {
  // Tables hand over names already upper case: no second copy for those.
  if (std::none_of(name.begin(), name.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
    bindings_.insert_or_assign(name, std::move(fn));
  else
    bindings_.insert_or_assign(rtl::AsciiUpperCase(std::string_view(name)), std::move(fn));
}

const NativeFn* BindingTable::Find(const std::string& upper) const {
  if (make_) std::call_once(once_, [this] { rows_ = make_(); });
  auto it = rows_.find(upper);
  return it == rows_.end() ? nullptr : &it->second;
}

void Engine::BindTable(const BindingTable& table) {
  // The single bindings so far go below the table rather than being
  // checked against it now, which would make a table that has a maker.
  layers_.push_back({std::move(bindings_), &table});
  bindings_.clear();
}

const NativeFn* Engine::FindBinding(const std::string& upper) const {
  if (auto it = bindings_.find(upper); it != bindings_.end()) return &it->second;
  for (size_t i = layers_.size(); i-- > 0;) {
    if (const NativeFn* fn = layers_[i].table->Find(upper)) return fn;
    if (auto it = layers_[i].below.find(upper); it != layers_[i].below.end()) return &it->second;
  }
  return nullptr;
}

void Engine::RuntimeSetUp() {
  bindings_.clear();
  layers_.clear();
  // The task lists bind a few hundred names: room for them at once rather
  // than rehashing on the way.
  bindings_.reserve(512);
  connected_ = nullptr;
  importer_ = std::make_unique<TPSRuntimeClassImporter>();
  externalResolver_ = nullptr;
  // The engine's own class; units bind their descendants after it.
  BindExceptionClass(*importer_);
  BindTable(SystemRoutineTable());
  for (auto* p : Plugins)
    if (p) p->RuntimeImportEarly(*this, *importer_);
  if (OnExecImport) OnExecImport(*this);
  for (auto* p : Plugins)
    if (p) p->RuntimeImportLate(*this, *importer_);
  ConnectClassImporter(importer_.get());
  for (auto* p : Plugins)
    if (p) p->UsesRuntimeHook(*this);
  // Last, as at Compile, where OnCompile binds them after all of the above.
  for (auto& [name, fn] : declaredBindings_) bindings_[name] = fn;
}

bool Engine::Compile() {
  // The running code, its types and its bindings would go with the old
  // program: a compile from a native call or the debugger's idle handler
  // is refused and leaves everything as it is.
  if (exec_->Running()) {
    messages_ = {CompilerMessage{MsgKind::Error, RunText(RunMsg::BusyCompile), SrcPos{}}};
    return false;
  }
  messages_.clear();
  declareFailures_.clear();
  failuresDeferred_ = false;
  image_.clear();
  // The executor lets go of the old program (and its globals) first: they
  // are cleared with the program's types.
  exec_->Load(nullptr, {});
  program_.reset();
  // Kept first, as the set's own compile would have kept them.
  std::shared_ptr<const DeclarationSet> set = Declarations;
  if (set)
    for (auto& [name, fn] : set->declaredBindings_) declaredBindings_.emplace(name, fn);
  RuntimeSetUp();
  if (set && !set->error_.empty()) {
    messages_.push_back(CompilerMessage{MsgKind::Error, set->error_, SrcPos{}});
    return false;
  }
  if (set) {
    compiler_ = Compiler::WithDeclarationsOf(*set->compiler_);
    declareFailures_ = set->failures_;
  } else {
    // One compile of its own: a script pays for the imports it names only.
    compiler_ = std::make_unique<Compiler>(Compiler::Lazy{});
  }
  compileClasses_.clear();
  if (!UsesHandling(!set, true)) return false;
  failuresDeferred_ = !set;
  auto prog = std::make_unique<Program>();
  // The compiler goes right after this compile, so it need not keep the
  // declarations for another.
  bool ok = compiler_->Compile(Script, *prog, false);
  messages_ = compiler_->Messages();
  debugger_.SetMainScriptName(compiler_->ProgramName());
  compileClasses_.clear();
  compiler_.reset();
  if (!ok) return false;
  image_ = SaveImage(*prog);
  // The program is what the image holds, field for field, so it runs as a
  // saved image would. It is not read back and verified: the verifier
  // guards against images from outside, and this one was made here.
  ResolveTypes(prog->types);
  program_ = std::move(prog);
  if (!Bind()) {
    messages_.push_back(CompilerMessage{MsgKind::Error, imageError_, SrcPos{}});
    program_.reset();
    image_.clear();
    return false;
  }
  return true;
}

bool Engine::UsesHandling(bool withPlugins, bool withOnCompile) {
  inUses_ = true;
  try {
    if (withPlugins)
      for (auto* p : Plugins)
        if (p) p->UsesCompileHook(*this);
    if (withPlugins)
      for (auto* p : Plugins)
        if (p) p->CompileImportEarly(*this);
    if (OnCompImport) OnCompImport(*this);
    if (withPlugins)
      for (auto* p : Plugins)
        if (p) p->CompileImportLate(*this);
    if (withOnCompile && OnCompile) OnCompile(*this);
  } catch (const DeclareError& e) {
    inUses_ = false;
    messages_.push_back(CompilerMessage{MsgKind::Error, e.text, SrcPos{}});
    compileClasses_.clear();
    compiler_.reset();
    return false;
  }
  inUses_ = false;
  return true;
}

DeclarationSet::DeclarationSet() = default;
DeclarationSet::~DeclarationSet() = default;

std::shared_ptr<const DeclarationSet> DeclarationSet::Make(const std::vector<TPSPlugin*>& plugins,
                                                           const std::function<void(Engine&)>& compImport) {
  std::shared_ptr<DeclarationSet> set(new DeclarationSet());
  Engine scratch;
  scratch.Plugins = plugins;
  scratch.OnCompImport = compImport;
  scratch.compiler_ = std::make_unique<Compiler>();
  if (!scratch.UsesHandling(true, false)) {
    set->error_ = scratch.messages_.empty() ? std::string() : scratch.messages_.back().text;
    set->compiler_ = std::make_unique<Compiler>();
  } else {
    set->compiler_ = std::move(scratch.compiler_);
    set->compiler_->ShareDeclarations();
  }
  set->failures_ = scratch.declareFailures_;
  set->declaredBindings_ = scratch.declaredBindings_;
  return set;
}

bool Engine::Bind() {
  // The first of equal names wins, as the compiler resolves them.
  globalIndex_.clear();
  for (size_t i = 0; i < program_->globals.size(); ++i)
    globalIndex_.emplace(rtl::AsciiUpperCase(std::string_view(program_->globals[i].name)), int32_t(i));
  std::vector<NativeFn> natives;
  std::shared_ptr<ClassLoadContext> ctx;
  for (auto& n : program_->natives) {
    if (n.name.starts_with(kExternalImportPrefix)) {
      std::string external = n.name.substr(kExternalImportPrefix.size());
      NativeFn fn;
      if (externalResolver_) fn = externalResolver_(external, program_->types[size_t(n.procType)]);
      if (!fn) fn = [external](NativeCall&) { throw ScriptError{ErrCode::erCouldNotCallProc, external}; };
      natives.push_back(std::move(fn));
      continue;
    }
    if (n.name.find_first_of(".!") != std::string::npos) {
      // A class member: through the connected class importer.
      if (!ctx) ctx = MakeClassContext(connected_, *program_);
      NativeFn fn;
      if (!ResolveClassImport(connected_, *program_, n, ctx, fn, imageError_)) return false;
      natives.push_back(std::move(fn));
      continue;
    }
    const NativeFn* fn = FindBinding(n.name);
    if (!fn || !*fn) {
      imageError_ = RunText(RunMsg::CannotImport, n.name);
      return false;
    }
    natives.push_back(*fn);
  }
  exec_->Load(program_.get(), std::move(natives));
  return true;
}

bool Engine::LoadImage(const std::string& bytes) {
  if (exec_->Running()) {
    imageError_ = RunText(RunMsg::BusyLoadImage);
    return false;
  }
  imageError_.clear();
  exec_->Load(nullptr, {});
  // An image keeps no PROGRAM name: only "" names its main script.
  debugger_.SetMainScriptName({});
  program_.reset();
  auto prog = std::make_unique<Program>();
  if (!LoadImageBytes(bytes, *prog, imageError_)) return false;
  RuntimeSetUp();
  program_ = std::move(prog);
  if (!Bind()) {
    program_.reset();
    return false;
  }
  image_ = bytes;
  return true;
}

bool Engine::Running() const { return exec_->Running(); }
const RuntimeError& Engine::Error() const { return exec_->Error(); }
void Engine::Stop() { exec_->RequestStop(); }
void Engine::SetMaxCallDepth(int32_t depth) { exec_->SetMaxCallDepth(depth); }

bool Engine::Execute() {
  // A second run inside the first would reset the globals and the frames
  // the first one is using: refused, the first run goes on untouched.
  if (exec_->Running()) return false;
  if (!program_) return false;
  // Before any set-up: a stop requested from here on ends this run.
  exec_->BeginRun();
  exec_->ResetGlobals();
  if (OnExecute) OnExecute(*this);
  bool hooks = debugger_.OnLineInfo || debugger_.OnBreakpoint || debugger_.OnIdle;
  exec_->SetDebugHooks(hooks ? debugger_.ExecHooks() : nullptr);
  bool ok = exec_->Run();
  if (OnAfterExecute) OnAfterExecute(*this);
  return ok;
}

const RuntimeError& Engine::HandlerError() const { return exec_->HandlerError(); }

std::string Engine::RuntimeErrorLine() const { return RuntimeErrorLine(exec_->Error()); }

std::string Engine::RuntimeErrorLine(const RuntimeError& e) {
  return RunText(RunMsg::RuntimeErrorLine, {e.text, std::to_string(e.at.row), std::to_string(e.at.col),
                                            std::to_string(e.proc), std::to_string(e.pos)});
}

int32_t Engine::GlobalIndex(const std::string& name) const {
  if (!program_) return -1;
  auto it = globalIndex_.find(rtl::AsciiUpperCase(std::string_view(name)));
  return it == globalIndex_.end() ? -1 : it->second;
}

Slot* Engine::GlobalSlot(int32_t index) {
  if (index < 0) return nullptr;
  Slot* s = exec_->Global(index);
  if (!s) {
    exec_->ResetGlobals();
    s = exec_->Global(index);
  }
  return s;
}

ValueRef Engine::Variable(const std::string& name) {
  int32_t i = GlobalIndex(name);
  if (i < 0) return {};
  return ValueRef(GlobalSlot(i), &program_->types[size_t(program_->globals[size_t(i)].type)]);
}

bool Engine::GetVariableType(const std::string& name, VarTypeInfo& out) const {
  int32_t i = GlobalIndex(name);
  if (i < 0) return false;
  const GlobalInfo& g = program_->globals[size_t(i)];
  const TypeInfo& t = program_->types[size_t(g.type)];
  out.name = g.name;
  out.kind = t.kind;
  out.size = t.Size(program_->types);
  out.type = &t;
  return true;
}

std::vector<std::string> Engine::GlobalNames() const {
  std::vector<std::string> v;
  if (program_)
    for (auto& g : program_->globals) v.push_back(g.name);
  return v;
}

}  // namespace script

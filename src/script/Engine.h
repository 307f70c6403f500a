// Engine: the facade the designer, the task compiler and tools use. It holds
// the script text, the plug-ins and events, compiles (running the plug-ins
// and events in the system's order), keeps the compiled image, binds native
// code by name and executes, and gives access to globals, messages, the
// runtime error and the debugger.
//
// Engine sequence of one Compile:
//   1. run-time set-up: bindings cleared; each plug-in's RuntimeImportEarly;
//      OnExecImport; each RuntimeImportLate; ConnectClassImporter; each
//      UsesRuntimeHook (a new class importer each time);
//   2. compile: the SYSTEM uses handling calls each UsesCompileHook, each
//      CompileImportEarly, OnCompImport, each CompileImportLate, then
//      OnCompile; declarations are accepted only during this handling.
//      With a DeclarationSet the compiler starts from the set's
//      declarations and only OnCompImport and OnCompile are called.
//      Without one, the import tables' rows and routines, plain
//      enumerations, sets and procedure types of them, and classes are
//      kept as texts and declared when the script first names them, each
//      as it would have been at its place among the declarations;
//   3. the program keeps only the types it uses (KeepUsedTypes), becomes
//      the image and is bound; it is not read back from the image.
// Execute: globals reset, OnExecute, run, OnAfterExecute.
//
// Bindings of names. The run-time set-up (at every Compile and LoadImage)
// starts the table anew from the system routines, then the plug-ins and
// OnExecImport bind theirs. A routine bound with DeclareAndBind is kept by
// the engine for its whole life and put back at the end of every run-time
// set-up, so an image this engine compiled loads again without a compile
// (OnCompile, like every compile-time event, does not run at LoadImage).
// It also wins over a run-time binding of the same name, at Compile as at
// LoadImage. Another engine that loads the image binds such a name through
// its own run-time set-up (BindRoutine in OnExecImport or a plug-in's
// run-time hooks); without one the load fails with "Cannot Import <NAME>".
#pragma once

#include "script/ClassImport.h"
#include "script/Compiler.h"
#include "script/Debugger.h"
#include "script/NativeCall.h"
#include "script/ValueRef.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace script {

class Engine;

// The plug-in base: six hooks called in list order; the base does nothing.
class TPSPlugin {
 public:
  virtual ~TPSPlugin() = default;
  virtual void UsesCompileHook(Engine&) {}
  virtual void UsesRuntimeHook(Engine&) {}
  virtual void CompileImportEarly(Engine&) {}
  virtual void CompileImportLate(Engine&) {}
  virtual void RuntimeImportEarly(Engine&, TPSRuntimeClassImporter&) {}
  virtual void RuntimeImportLate(Engine&, TPSRuntimeClassImporter&) {}
};

// A class as the compiler knows it, for import units to declare members
// on. Made by Engine::DeclareClass / LookupClass; valid during the uses
// handling of one compile.
class TPSCompileClass {
 public:
  TPSCompileClass(Engine& engine, int32_t type) : engine_(&engine), type_(type) {}
  // False when the text cannot be read or names a type unknown now (the
  // method is then absent; import units ignore the result).
  bool DeclareMethod(const std::string& declaration);
  // Type text: the property type, then the index types, separated by single
  // spaces. Access: 0 read-write, 1 read-only, 2 write-only. Adds nothing
  // (and gives false) when any type is unknown now.
  bool DeclareProperty(const std::string& name, const std::string& typeText, int access);
  // The indexed property that `Obj[i]` means.
  void DeclareDefaultProperty(const std::string& name);
  // Member rows of an import table, which outlives the compile: the
  // engine's own compile declares them when a script first reaches the
  // class (true). Otherwise false and nothing done: the caller declares
  // them one by one.
  bool DeferRows(const ClassRows& rows);
  const std::string& Name() const;
  int32_t TypeIndex() const { return type_; }

 private:
  Engine* engine_;
  int32_t type_;
};

// Declarations made once and shared, read-only, by the compiles of any
// number of engines. A host whose plug-ins and compile-time imports are
// fixed lists makes one set and gives it to each engine (Engine::
// Declarations); a compile then starts from a copy of the declarations
// instead of reading every declaration text again.
class DeclarationSet {
 public:
  // Runs, in a uses handling of its own, the compile-time hooks of the
  // plug-ins and then `compImport`, in a compile's order (UsesCompileHook,
  // CompileImportEarly, compImport, CompileImportLate), and keeps what they
  // declared (and bound with DeclareAndBind). The plug-ins are used only
  // during the call.
  static std::shared_ptr<const DeclarationSet> Make(const std::vector<TPSPlugin*>& plugins,
                                                    const std::function<void(Engine&)>& compImport);
  ~DeclarationSet();

 private:
  friend class Engine;
  friend struct EngineAccess;
  DeclarationSet();
  std::unique_ptr<Compiler> compiler_;  // declarations only, never compiled with
  std::vector<std::string> failures_;
  std::map<std::string, NativeFn> declaredBindings_;
  std::string error_;  // a declaration that failed: every compile from the set reports it
};

// A global's type as the host sees it.
struct VarTypeInfo {
  std::string name;
  TypeKind kind = TypeKind::Error;
  int64_t size = 0;
  const TypeInfo* type = nullptr;
};

class Engine {
 public:
  using Event = std::function<void(Engine&)>;

  Engine();
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  std::string Script;  // 8-bit script text

  // Plug-ins are not owned; entries may be null (skipped).
  std::vector<TPSPlugin*> Plugins;
  Event OnCompImport, OnCompile, OnExecImport, OnExecute, OnAfterExecute;
  // When set, a compile starts from these declarations and does not call
  // the plug-ins' compile-time hooks (the set holds what they declare);
  // OnCompImport and OnCompile run as ever, for what the host adds. The
  // run-time hooks are called as without a set.
  std::shared_ptr<const DeclarationSet> Declarations;

  // ---- compile-time declarations (only inside the uses handling) -----------
  // Each raises DeclareError with the system's text, or "This function can
  // only be called from within the OnUses event" outside the handling.
  void DeclareRoutine(const std::string& declaration);
  // A routine of a table whose text outlives the compile (a string
  // literal or a table's: a computed std::string does not compile, see
  // Compiler::DeferRoutine). The engine's own
  // compile (without a DeclarationSet) declares it when a script first
  // names it, as it would have been declared here, so a script pays only
  // for what it uses; a set declares it at once. A text that does not
  // declare leaves the name undeclared and, like a failed member row, is
  // listed in DeclareFailures.
  void DeferRoutine(const char* declaration);
  void DeclareType(std::string_view name, std::string_view typeText);
  void DeclareTypeCopy(const std::string& name, const std::string& existing);
  void DeclareConstant(const std::string& name, const std::string& typeName, const rtl::Variant& value);
  // A host variable of any type, exported under its upper-cased name.
  void DeclareVariable(const std::string& name, const std::string& typeName);
  // Classes: LookupClass gives null for an unknown name. DeclareClass with
  // a parent (null: none) makes a new class, or returns the existing one of
  // that name, re-parented when a parent is given.
  TPSCompileClass* LookupClass(const std::string& name);
  TPSCompileClass* DeclareClass(TPSCompileClass* parent, const std::string& name);
  // A declaration an import unit made that failed (a member whose text
  // cannot be read or names a type unknown now). The compile goes on
  // without the member, as the import contract says; the host finds each
  // such text in DeclareFailures, so no member is lost unnoticed.
  void ReportDeclareFailure(const std::string& what);
  // "Unable to register <class>: <declaration>", one per failed row of the
  // last Compile, in the order they were declared. After a compile that
  // deferred rows, the first call declares every row once more (the hooks
  // and events run again on a scratch engine) to find them all.
  const std::vector<std::string>& DeclareFailures() const;
  // A routine declared and bound in one step (OnCompile of the hosts). The
  // binding outlives the compile: see "Bindings of names" above.
  void DeclareAndBind(const std::string& declaration, NativeFn fn);

  // ---- run-time bindings ---------------------------------------------------
  // The latest binding of a name wins.
  void BindRoutine(const std::string& name, NativeFn fn);
  // Binds every routine of a table (upper-cased name -> code) as BindRoutine
  // would, one after the other. The engine refers to the table rather than
  // copying it, so a host's fixed table, made once for the process, costs
  // the run-time set-up of each compile nearly nothing, and a table with a
  // maker is not made before a name is looked up; the table must outlive
  // the engine.
  void BindTable(const BindingTable& table);
  // The class importer of the current run-time set-up (new on every
  // compile and image load), and the one the executor resolves class
  // members through.
  TPSRuntimeClassImporter& ClassImporter() { return *importer_; }
  void ConnectClassImporter(TPSRuntimeClassImporter* importer) { connected_ = importer; }
  // Gives the code of each routine declared `external '...'` (its external
  // text and signature) when a program is bound. Without a resolver, or when
  // it gives none, calling such a routine raises "Could not call proc".
  using ExternalResolver = std::function<NativeFn(const std::string& external, const TypeInfo& signature)>;
  void SetExternalResolver(ExternalResolver resolver) { externalResolver_ = std::move(resolver); }

  // ---- compile and execute --------------------------------------------------
  // While a run is in progress (a native call or the debugger's idle
  // handler calls back), Compile and LoadImage are refused with an error
  // text and Execute gives false; the running program stays as it is.
  bool Compile();
  const std::vector<CompilerMessage>& Messages() const { return messages_; }
  // The compiled image (valid after a successful Compile or LoadImage).
  const std::string& Image() const { return image_; }
  // Loads a saved image; false with ImageError() when it is damaged or a
  // name has no binding ("Cannot Import %s"). Runs the run-time set-up.
  bool LoadImage(const std::string& bytes);
  const std::string& ImageError() const { return imageError_; }
  bool Execute();
  // True while a run (or a handler called from native code) is on the stack.
  bool Running() const;
  const RuntimeError& Error() const;
  // Where a script handler called from native code (a control's event)
  // last raised: the handler's own place, not the run's.
  const RuntimeError& HandlerError() const;
  // "Runtime Error: <text> at [row:col] bytecode pos:proc:pos"
  std::string RuntimeErrorLine() const;
  static std::string RuntimeErrorLine(const RuntimeError& e);
  // Ends the current run at its next call or backward jump (any thread may
  // ask); a stop asked before Execute begins is forgotten.
  void Stop();
  // Script-to-script calls deeper than this raise a stack overflow error.
  void SetMaxCallDepth(int32_t depth);

  // ---- globals ----------------------------------------------------------------
  // By name, case-insensitive; a null ref when there is no such global or
  // the program is not loaded.
  ValueRef Variable(const std::string& name);
  bool GetVariableType(const std::string& name, VarTypeInfo& out) const;
  std::vector<std::string> GlobalNames() const;
  // The loaded program, for tools that print it; null before a successful
  // Compile or LoadImage.
  const Program* GetProgram() const { return program_.get(); }
  Debugger& Debug() { return debugger_; }

 private:
  void RuntimeSetUp();
  // The SYSTEM uses handling: the plug-ins' compile-time hooks (unless
  // `withPlugins` is false) and the events, on compiler_. False after a
  // DeclareError, whose text is in messages_.
  bool UsesHandling(bool withPlugins, bool withOnCompile);
  bool Bind();
  void RequireUses() const;
  // The global's slot, set up when the globals were not yet; -1 / null for
  // an unknown name.
  int32_t GlobalIndex(const std::string& name) const;
  Slot* GlobalSlot(int32_t index);

  friend class TPSCompileClass;
  friend class DeclarationSet;
  friend struct EngineAccess;
  std::unique_ptr<Compiler> compiler_;
  bool inUses_ = false;
  std::unordered_map<int32_t, TPSCompileClass> compileClasses_;  // by class handle (a node stays put)
  TPSCompileClass* CompileClass(int32_t handle);
  std::unique_ptr<TPSRuntimeClassImporter> importer_ = std::make_unique<TPSRuntimeClassImporter>();
  TPSRuntimeClassImporter* connected_ = nullptr;
  std::unordered_map<std::string, NativeFn> bindings_;  // upper-cased name -> code, only ever looked up
  // Tables bound since the set-up began, latest last, each with the single
  // bindings made before it (and after the one before). A name is looked
  // up in bindings_ first, then table and single bindings in turn from the
  // latest, so the latest binding of a name wins as without tables.
  struct BindingLayer {
    std::unordered_map<std::string, NativeFn> below;
    const BindingTable* table;
  };
  std::vector<BindingLayer> layers_;
  // The binding of an upper-cased name; null when there is none.
  const NativeFn* FindBinding(const std::string& upper) const;
  std::map<std::string, NativeFn> declaredBindings_;  // DeclareAndBind's, kept across set-ups
  ExternalResolver externalResolver_;
  std::vector<CompilerMessage> messages_;
  mutable std::vector<std::string> declareFailures_;
  mutable bool failuresDeferred_ = false;  // the last compile deferred rows: failures not yet known
  std::unique_ptr<Program> program_;
  std::string image_;
  std::string imageError_;
  std::unordered_map<std::string, int32_t> globalIndex_;  // upper-cased name -> index of the loaded program
  std::unique_ptr<Exec> exec_;
  Debugger debugger_;
};

}  // namespace script

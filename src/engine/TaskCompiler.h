// The task compiler: turns a task into script bytecode with a script engine
// configured by the task script lists, declares what the generated text uses
// (action records, loop variables, task globals, string constants, WriteLog),
// presets them when the code runs, keeps the code in the task and in a cache
// file, and builds an HTML error text when compiling fails.
//
// The lists live in a module above this one (they name import units that use
// the task model), so the program installs them through TaskScriptLists at
// start-up (lists/TaskCompilerLists.h); without them nothing compiles.
//
// Cache file: sections folder + "Bin/" + task hash + ".cvbn":
//   offset 0   4 bytes  "CVTC"
//   offset 4  38 bytes  the task's GUID text, "{...}" upper case
//   offset 42 ...       the compiled image as the engine made it
// A file whose header is not the task's, whose image is of an older format
// or does not verify is refused.
#pragma once

#include "engine/TaskModel.h"
#include "forall/VariantList.h"
#include "rtl/Clock.h"
#include "script/Engine.h"

#include <memory>
#include <string>
#include <vector>

namespace engine {

class TaskScriptLists {
 public:
  virtual ~TaskScriptLists() = default;
  // Appends the plug-ins to engine.Plugins; the returned object owns them
  // and is kept as long as the engine.
  virtual std::shared_ptr<void> AddPlugins(script::Engine& engine) = 0;
  virtual void CompileImports(script::Engine& engine) = 0;
  virtual void ExecImports(script::Engine& engine, script::TPSRuntimeClassImporter& importer) = 0;
  // What the plug-ins and CompileImports declare, made once for the
  // process; null (the default) has every compile declare them again.
  virtual std::shared_ptr<const script::DeclarationSet> Declarations() { return nullptr; }
};
void InstallTaskScriptLists(std::shared_ptr<TaskScriptLists> lists);
std::shared_ptr<TaskScriptLists> InstalledTaskScriptLists();

inline constexpr const char* kWriteLogDeclaration = "procedure WriteLog(ValueName: WideString; Value: variant);";

class TTaskCompiler {
 public:
  TTaskCompiler(const TActionRegistry* registry, int popupIndex);
  ~TTaskCompiler();
  TTaskCompiler(const TTaskCompiler&) = delete;
  TTaskCompiler& operator=(const TTaskCompiler&) = delete;

  void SetTask(TcvqTask* task) { task_ = task; }
  // Generates and compiles the whole task (statement null) or one action
  // statement. On failure `errors` holds the HTML error text, and the task's
  // previous code and cache file are dropped so old code never runs with new
  // constants.
  bool Compile(WideString& errors, bool saveCache, const WideString& sectionsDir,
               const TcvqStatement* statement = nullptr);

  script::Engine& Engine() { return *engine_; }

  // Script variables to preset when the code runs, by name, with values.
  std::vector<WideString> PresetNames;
  forall::TVariantList PresetValues;
  std::vector<WideString> StringConstants;

  // "<b>" first error "</b><br>" ... with 300 characters of script each side
  // of it; see the .cpp.
  static WideString BuildErrorText(const std::vector<script::CompilerMessage>& messages, const std::string& script);

 private:
  void ScriptCompImport(script::Engine& engine);
  void ScriptCompile(script::Engine& engine);
  void ScriptExecImport(script::Engine& engine);
  void ScriptExecute(script::Engine& engine);
  void WriteLog(const WideString& name, const rtl::Variant& value);

  std::unique_ptr<script::Engine> engine_;
  std::shared_ptr<void> plugins_;
  TcvqTask* task_ = nullptr;
  const TActionRegistry* registry_;
  int popupIndex_;
};

// TcvqTask.Compile: compiles with the error shown in a message box and
// written to the task's log; the task's string constants become the
// compiler's.
bool CompileTask(TcvqTask& task, const TActionRegistry* registry, bool saveCache, const WideString& sectionsDir,
                 const TcvqStatement* statement = nullptr);
// TcvqSection.CompileAll: each task with its header built from the
// registry and its cache written; stops at the first that fails.
bool CompileAll(TcvqSection& section, const TActionRegistry* registry, const WideString& sectionsDir);

// The compiled-code cache. Saving sets NeedOleInit from the code, waits up
// to 16 times 200 ms for a busy file, and writes atomically; loading is true
// when there is no cache file or it is the task's, false when it is refused.
void SaveBinCache(TcvqTask& task, const WideString& sectionsDir, rtl::Clock& clock = rtl::SystemClock());
bool LoadBinCache(TcvqTask& task, const WideString& sectionsDir);

// Connects section files to this compiler (SectionFiles.h).
void InstallSectionCompiler();

}  // namespace engine

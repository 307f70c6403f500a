/*
 * Installs, in this order, an engine::TaskScriptLists adapter whose methods forward to the task
 * script list functions with a null sender, then the section compiler.
 */
#include "lists/TaskCompilerLists.h"

#include "engine/TaskCompiler.h"
#include "lists/TaskScriptLists.h"

namespace lists {

namespace {

class Lists : public engine::TaskScriptLists {
 public:
  // The shared_ptr<void> keeps the new owner, and with it the plug-ins, alive for as long as the
  // compiler holds it.
  std::shared_ptr<void> AddPlugins(script::Engine& engine) override {
    auto owner = std::make_shared<TaskScriptPlugins>();
    AddTaskScriptPlugins(engine, *owner);
    return owner;
  }
  void CompileImports(script::Engine& engine) override { RegisterTaskCompileImports(nullptr, engine); }
  void ExecImports(script::Engine& engine, script::TPSRuntimeClassImporter& importer) override {
    RegisterTaskExecImports(nullptr, engine, importer);
  }
  std::shared_ptr<const script::DeclarationSet> Declarations() override { return TaskScriptDeclarations(); }
};

}  // namespace

void InstallTaskCompilerLists() {
  engine::InstallTaskScriptLists(std::make_shared<Lists>());
  engine::InstallSectionCompiler();
}

}  // namespace lists

// The three fixed lists that give a task script engine its script API: the
// plug-ins, the compile-time imports and the run-time imports. The task
// compiler and the designer's run-script engine both use them, so a change
// here changes both. Each list is one table in the .cpp; an entry whose
// import unit does not exist yet is a comment line in its place.
#pragma once

#include "script/Engine.h"

#include "classes/Classes.h"

#include <memory>
#include <string>
#include <vector>

namespace lists {

// Owns the plug-ins that a list function creates; the engine's Plugins
// list only points at them. The engine's owner keeps one beside the engine
// (declared after it, so it outlives none of the engine's use of them).
class OwnedPlugins {
 public:
  OwnedPlugins() = default;
  OwnedPlugins(const OwnedPlugins&) = delete;
  OwnedPlugins& operator=(const OwnedPlugins&) = delete;

  size_t OwnedCount() const { return owned_.size(); }
  // Frees the plug-ins of an earlier fill that the engine no longer lists,
  // so repeated compiles do not pile them up.
  void DropUnlisted(const script::Engine& engine);
  // Keeps the plug-in and appends it to engine.Plugins.
  void Append(script::Engine& engine, std::unique_ptr<script::TPSPlugin> plugin);

 private:
  std::vector<std::unique_ptr<script::TPSPlugin>> owned_;
};
using TaskScriptPlugins = OwnedPlugins;

// Creates the task plug-ins and appends them to engine.Plugins in list
// order. The caller empties engine.Plugins first when it reuses an engine;
// plug-ins of `owner` that the engine no longer lists are freed then, so
// repeated compiles do not pile them up.
void AddTaskScriptPlugins(script::Engine& engine, TaskScriptPlugins& owner);

// Shaped as the engine's OnCompImport event (the sender is not used).
void RegisterTaskCompileImports(classes::TObject* sender, script::Engine& engine);
// Shaped as the engine's OnExecImport event (the sender is not used).
void RegisterTaskExecImports(classes::TObject* sender, script::Engine& engine,
                             script::TPSRuntimeClassImporter& importer);

// What the task plug-ins and RegisterTaskCompileImports declare, made on
// the first call and shared for the rest of the process: an engine given
// it (Engine::Declarations) starts every compile from these declarations,
// so its OnCompImport leaves RegisterTaskCompileImports out.
std::shared_ptr<const script::DeclarationSet> TaskScriptDeclarations();

// The names of the present entries of each list, in order.
std::vector<std::string> TaskScriptPluginNames();
std::vector<std::string> TaskCompileImportNames();
std::vector<std::string> TaskExecImportNames();

}  // namespace lists

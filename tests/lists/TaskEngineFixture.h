// A task script engine as the task compiler builds one, from the task
// script lists, with Log declared and bound.
#pragma once

#include "lists/TaskScriptLists.h"

#include "ScriptFixture.h"

struct TaskEngine : ScriptFixture {
  lists::TaskScriptPlugins owner;

  void SetUp() override {
    lists::AddTaskScriptPlugins(engine, owner);
    engine.OnCompImport = [](script::Engine& e) { lists::RegisterTaskCompileImports(nullptr, e); };
    engine.OnExecImport = [this](script::Engine& e) {
      lists::RegisterTaskExecImports(nullptr, e, e.ClassImporter());
      // A loaded image finds Log here; a compile also binds it in OnCompile.
      BindLog(e);
    };
    engine.OnCompile = [this](script::Engine& e) {
      DeclareLog(e);
    };
  }
};

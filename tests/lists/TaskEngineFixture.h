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

#include <stdlib.h>

#include <filesystem>
#include <string>

// The same engine with an empty folder of its own for the files a script
// works on, removed afterwards.
struct TaskEngineWithFolder : TaskEngine {
  std::string dir;

  void SetUp() override {
    TaskEngine::SetUp();
    std::string templ = (std::filesystem::temp_directory_path() / "cv_lists_XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    dir = templ;
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::string Path(const std::string& name) const { return dir + "/" + name; }
};

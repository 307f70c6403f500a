// A test fixture for scripts that report through Log: an engine, the lines
// its scripts logged, and the compile and run steps with their compile
// messages as one text. A fixture adds its plug-ins and imports in its own
// SetUp and calls DeclareLog from the engine's OnCompile.
#pragma once

#include "script/Engine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

struct ScriptFixture : ::testing::Test {
  script::Engine engine;
  std::vector<std::string> log;

  // Declares "procedure Log(const s: string);" and binds it to `log`.
  void DeclareLog(script::Engine& e) {
    e.DeclareAndBind("procedure Log(const s: string);", [this](script::NativeCall& c) { log.push_back(c.S(0)); });
  }
  // Binds Log only, for an image loaded without a compile.
  void BindLog(script::Engine& e) {
    e.BindRoutine("Log", [this](script::NativeCall& c) { log.push_back(c.S(0)); });
  }
  std::string Messages() const {
    std::string s;
    for (auto& m : engine.Messages()) s += m.FullText() + "\n";
    return s;
  }
  bool Compile(const std::string& text) {
    engine.Script = text;
    return engine.Compile();
  }
  // The texts of the compile (and load) messages, one a line; empty when
  // the script compiles.
  std::string CompileErrors(const std::string& text) {
    if (Compile(text)) return "";
    std::string s;
    for (auto& m : engine.Messages()) s += m.text + "\n";
    return s;
  }
  // Compiles and executes; a script that does not compile fails the test
  // with its messages.
  bool Run(const std::string& text) {
    if (!Compile(text)) {
      ADD_FAILURE() << Messages();
      return false;
    }
    return engine.Execute();
  }
};

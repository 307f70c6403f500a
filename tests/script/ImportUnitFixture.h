// A fixture for tests of one import unit the test fills in: a plug-in
// declares the test's types, in order, and then the unit, and binds the
// unit at run time; scripts report through Log.
#pragma once

#include "script/Engine.h"
#include "script/ImportTable.h"

#include "ScriptFixture.h"

#include <string>
#include <utility>
#include <vector>

struct ImportUnitFixture : ScriptFixture {
  // (name, type text) pairs, declared before the unit.
  std::vector<std::pair<std::string, std::string>> types;
  script::ImportUnit unit;

  struct Plugin : script::TPSPlugin {
    ImportUnitFixture* f = nullptr;
    void CompileImportEarly(script::Engine& e) override {
      for (auto& [name, text] : f->types) e.DeclareType(name, text);
      script::DeclareImportUnit(e, f->unit);
    }
    void RuntimeImportEarly(script::Engine&, script::TPSRuntimeClassImporter& i) override {
      script::BindImportUnit(i, f->unit);
    }
  } plugin;

  void SetUp() override {
    plugin.f = this;
    engine.Plugins.push_back(&plugin);
    engine.OnCompile = [this](script::Engine& e) { DeclareLog(e); };
  }
};

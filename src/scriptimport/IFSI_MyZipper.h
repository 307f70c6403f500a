// The archive object for scripts: TZipper and its store options. Extract
// names TLMDWideStringList, so the wide-strings unit must be declared first
// for scripts to see that method.
#pragma once

#include "script/Engine.h"

namespace scriptimport {

void DeclareImport_MyZipper(script::Engine& engine);
void BindImport_MyZipper(script::TPSRuntimeClassImporter& importer);

class TPSCE_MyZipper : public script::TPSPlugin {
 public:
  void UsesCompileHook(script::Engine&) override {}
  void UsesRuntimeHook(script::Engine&) override {}
  void CompileImportEarly(script::Engine& engine) override { DeclareImport_MyZipper(engine); }
  void CompileImportLate(script::Engine&) override {}
  void RuntimeImportEarly(script::Engine&, script::TPSRuntimeClassImporter& importer) override {
    importer.Defer(&BindImport_MyZipper);
  }
  void RuntimeImportLate(script::Engine&, script::TPSRuntimeClassImporter&) override {}
};

}  // namespace scriptimport

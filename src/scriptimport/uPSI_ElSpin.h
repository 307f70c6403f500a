// The pack's spin edits (whole and floating-point numbers) for form
// scripts. Needs ElEdits.
#pragma once

#include "script/Engine.h"

namespace scriptimport {

void DeclareImport_ElSpin(script::Engine& engine);
void BindImport_ElSpin(script::TPSRuntimeClassImporter& importer);

class TPSImport_ElSpin : public script::TPSPlugin {
 public:
  void CompileImportEarly(script::Engine& engine) override { DeclareImport_ElSpin(engine); }
  void RuntimeImportEarly(script::Engine&, script::TPSRuntimeClassImporter& importer) override {
    importer.Defer(&BindImport_ElSpin);
  }
};

}  // namespace scriptimport

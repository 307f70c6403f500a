// The pack's group box for form scripts. Its base names a parent no import
// declares, so scripts see only the listed properties (no position or size).
#pragma once

#include "script/Engine.h"

namespace scriptimport {

void DeclareImport_ElGroupBox(script::Engine& engine);
void BindImport_ElGroupBox(script::TPSRuntimeClassImporter& importer);

class TPSImport_ElGroupBox : public script::TPSPlugin {
 public:
  void CompileImportEarly(script::Engine& engine) override { DeclareImport_ElGroupBox(engine); }
  void RuntimeImportEarly(script::Engine&, script::TPSRuntimeClassImporter& importer) override {
    importer.Defer(&BindImport_ElGroupBox);
  }
};

}  // namespace scriptimport

// The pack's radio and check groups for form scripts. Needs ElGroupBox.
#pragma once

#include "script/Engine.h"

namespace scriptimport {

void DeclareImport_ElCheckItemGrp(script::Engine& engine);
void BindImport_ElCheckItemGrp(script::TPSRuntimeClassImporter& importer);

class TPSImport_ElCheckItemGrp : public script::TPSPlugin {
 public:
  void CompileImportEarly(script::Engine& engine) override { DeclareImport_ElCheckItemGrp(engine); }
  void RuntimeImportEarly(script::Engine&, script::TPSRuntimeClassImporter& importer) override {
    importer.Defer(&BindImport_ElCheckItemGrp);
  }
};

}  // namespace scriptimport

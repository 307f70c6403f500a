// The pack's combo box for form scripts. Needs ElBtnEdit.
#pragma once

#include "script/Engine.h"

namespace scriptimport {

void DeclareImport_ElCombos(script::Engine& engine);
void BindImport_ElCombos(script::TPSRuntimeClassImporter& importer);

class TPSImport_ElCombos : public script::TPSPlugin {
 public:
  void CompileImportEarly(script::Engine& engine) override { DeclareImport_ElCombos(engine); }
  void RuntimeImportEarly(script::Engine&, script::TPSRuntimeClassImporter& importer) override {
    importer.Defer(&BindImport_ElCombos);
  }
};

}  // namespace scriptimport

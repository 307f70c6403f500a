// The pack's check boxes and radio buttons for form scripts. Needs ElBtnCtl.
// Only AllowGrayed and State of the check box have helpers; Checked and the
// other listed properties are served by the published properties.
#pragma once

#include "script/Engine.h"

namespace scriptimport {

void DeclareImport_ElCheckCtl(script::Engine& engine);
void BindImport_ElCheckCtl(script::TPSRuntimeClassImporter& importer);

class TPSImport_ElCheckCtl : public script::TPSPlugin {
 public:
  void CompileImportEarly(script::Engine& engine) override { DeclareImport_ElCheckCtl(engine); }
  void RuntimeImportEarly(script::Engine&, script::TPSRuntimeClassImporter& importer) override {
    importer.Defer(&BindImport_ElCheckCtl);
  }
};

}  // namespace scriptimport

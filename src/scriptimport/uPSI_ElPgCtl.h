// The pack's page control and tab sheets for form scripts. Needs
// ElXPThemedControl.
#pragma once

#include "script/Engine.h"

namespace scriptimport {

void DeclareImport_ElPgCtl(script::Engine& engine);
void BindImport_ElPgCtl(script::TPSRuntimeClassImporter& importer);

class TPSImport_ElPgCtl : public script::TPSPlugin {
 public:
  void CompileImportEarly(script::Engine& engine) override { DeclareImport_ElPgCtl(engine); }
  void RuntimeImportEarly(script::Engine&, script::TPSRuntimeClassImporter& importer) override {
    importer.Defer(&BindImport_ElPgCtl);
  }
};

}  // namespace scriptimport

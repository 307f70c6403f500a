// The pack's speed, popup and graphic buttons for form scripts, and the
// routine GetMenuHandle. Needs ElBtnCtl.
#pragma once

#include "script/Engine.h"

namespace scriptimport {

void DeclareImport_ElPopBtn(script::Engine& engine);
void BindImport_ElPopBtn(script::TPSRuntimeClassImporter& importer);
// GetMenuHandle; only the unit's plug-in binds it.
void BindImport_ElPopBtn_Routines(script::Engine& engine);

class TPSImport_ElPopBtn : public script::TPSPlugin {
 public:
  void CompileImportEarly(script::Engine& engine) override { DeclareImport_ElPopBtn(engine); }
  void RuntimeImportEarly(script::Engine& engine, script::TPSRuntimeClassImporter& importer) override {
    importer.Defer(&BindImport_ElPopBtn);
    BindImport_ElPopBtn_Routines(engine);
  }
};

}  // namespace scriptimport

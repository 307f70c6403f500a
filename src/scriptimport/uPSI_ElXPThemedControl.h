// The themed base of the pack's edits, page controls and buttons, for form
// scripts. Its parent, TCustomControl, comes from the class library's
// control imports.
#pragma once

#include "script/Engine.h"

namespace scriptimport {

void DeclareImport_ElXPThemedControl(script::Engine& engine);
void BindImport_ElXPThemedControl(script::TPSRuntimeClassImporter& importer);

class TPSImport_ElXPThemedControl : public script::TPSPlugin {
 public:
  void CompileImportEarly(script::Engine& engine) override { DeclareImport_ElXPThemedControl(engine); }
  void RuntimeImportEarly(script::Engine&, script::TPSRuntimeClassImporter& importer) override {
    importer.Defer(&BindImport_ElXPThemedControl);
  }
};

}  // namespace scriptimport

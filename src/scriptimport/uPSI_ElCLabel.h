// The pack's label base for form scripts (wide caption and hint, colour,
// transparency, border). Its parent, TCustomLabel, comes from the class
// library's control imports.
#pragma once

#include "script/Engine.h"

namespace scriptimport {

void DeclareImport_ElCLabel(script::Engine& engine);
void BindImport_ElCLabel(script::TPSRuntimeClassImporter& importer);

class TPSImport_ElCLabel : public script::TPSPlugin {
 public:
  void CompileImportEarly(script::Engine& engine) override { DeclareImport_ElCLabel(engine); }
  void RuntimeImportEarly(script::Engine&, script::TPSRuntimeClassImporter& importer) override {
    importer.Defer(&BindImport_ElCLabel);
  }
};

}  // namespace scriptimport

// The pack's effect label for form scripts (emboss, shadow, extrude and
// outline colours and offsets). Needs ElCLabel.
#pragma once

#include "script/Engine.h"

namespace scriptimport {

void DeclareImport_ElLabel(script::Engine& engine);
void BindImport_ElLabel(script::TPSRuntimeClassImporter& importer);

class TPSImport_ElLabel : public script::TPSPlugin {
 public:
  void CompileImportEarly(script::Engine& engine) override { DeclareImport_ElLabel(engine); }
  void RuntimeImportEarly(script::Engine&, script::TPSRuntimeClassImporter& importer) override {
    importer.Defer(&BindImport_ElLabel);
  }
};

}  // namespace scriptimport

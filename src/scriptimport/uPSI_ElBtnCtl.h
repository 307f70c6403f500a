// The pack's button control base for form scripts (caption, flat colours,
// the keyboard-cue state). Needs ElXPThemedControl and the pack's types.
#pragma once

#include "script/Engine.h"

namespace scriptimport {

void DeclareImport_ElBtnCtl(script::Engine& engine);
void BindImport_ElBtnCtl(script::TPSRuntimeClassImporter& importer);

class TPSImport_ElBtnCtl : public script::TPSPlugin {
 public:
  void CompileImportEarly(script::Engine& engine) override { DeclareImport_ElBtnCtl(engine); }
  void RuntimeImportEarly(script::Engine&, script::TPSRuntimeClassImporter& importer) override {
    importer.Defer(&BindImport_ElBtnCtl);
  }
};

}  // namespace scriptimport

// The pack's button edit (an edit with a button and an alternate button)
// for form scripts. Needs ElEdits; TuneButton needs ElPopBtn.
#pragma once

#include "script/Engine.h"

namespace scriptimport {

void DeclareImport_ElBtnEdit(script::Engine& engine);
void BindImport_ElBtnEdit(script::TPSRuntimeClassImporter& importer);

class TPSImport_ElBtnEdit : public script::TPSPlugin {
 public:
  void CompileImportEarly(script::Engine& engine) override { DeclareImport_ElBtnEdit(engine); }
  void RuntimeImportEarly(script::Engine&, script::TPSRuntimeClassImporter& importer) override {
    importer.Defer(&BindImport_ElBtnEdit);
  }
};

}  // namespace scriptimport

// The wide-string open and save dialogs for form scripts. Needs the dialogs
// import (TOpenDialog) and the wide string lists.
#pragma once

#include "script/Engine.h"

namespace scriptimport {

void DeclareImport_MyTntDialogs(script::Engine& engine);
void BindImport_MyTntDialogs(script::TPSRuntimeClassImporter& importer);

class TPSImport_MyTntDialogs : public script::TPSPlugin {
 public:
  void CompileImportEarly(script::Engine& engine) override { DeclareImport_MyTntDialogs(engine); }
  void RuntimeImportEarly(script::Engine&, script::TPSRuntimeClassImporter& importer) override {
    importer.Defer(&BindImport_MyTntDialogs);
  }
};

}  // namespace scriptimport

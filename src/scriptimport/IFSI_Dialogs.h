// The class library's standard dialogs (open, save, colour, font, printer
// set-up, print, find, replace) and its message and input routines for
// form scripts. TCommonDialog, declared here, is the parent of the folder
// browser and of the wide file dialogs.
#pragma once

#include "script/Engine.h"

namespace scriptimport {

void DeclareImport_Dialogs(script::Engine& engine);
// The dialog classes; IFSIR_Dialogs makes the same bindings.
void BindImport_Dialogs(script::TPSRuntimeClassImporter& importer);
// MessageDlg, ShowMessage, InputQuery and the others.
void BindImport_Dialogs_Routines(script::Engine& engine);

class TPSCE_Dialogs : public script::TPSPlugin {
 public:
  void UsesCompileHook(script::Engine&) override {}
  void UsesRuntimeHook(script::Engine&) override {}
  void CompileImportEarly(script::Engine& engine) override { DeclareImport_Dialogs(engine); }
  void CompileImportLate(script::Engine&) override {}
  void RuntimeImportEarly(script::Engine& engine, script::TPSRuntimeClassImporter& importer) override {
    importer.Defer(&BindImport_Dialogs);
    BindImport_Dialogs_Routines(engine);
  }
  void RuntimeImportLate(script::Engine&, script::TPSRuntimeClassImporter&) override {}
};

}  // namespace scriptimport

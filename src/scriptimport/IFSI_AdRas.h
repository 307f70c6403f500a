// The dial-up component for scripts: its types, TApdCustomRasDialer with
// its settings, events and operations, the status-display interface
// TApdAbstractRasStatus and TApdRasDialer. AddPhonebookEntry and
// GetPhonebookEntry name record types no unit declares and stay out of the
// script API; the display's three operations and Position are declared but
// have nothing behind them, so a script that calls them cannot be loaded.
#pragma once

#include "script/Engine.h"

namespace scriptimport {

void DeclareImport_AdRas(script::Engine& engine);
void BindImport_AdRas(script::TPSRuntimeClassImporter& importer);

class TPSCE_AdRas : public script::TPSPlugin {
 public:
  void UsesCompileHook(script::Engine&) override {}
  void UsesRuntimeHook(script::Engine&) override {}
  void CompileImportEarly(script::Engine& engine) override { DeclareImport_AdRas(engine); }
  void CompileImportLate(script::Engine&) override {}
  void RuntimeImportEarly(script::Engine&, script::TPSRuntimeClassImporter& importer) override {
    importer.Defer(&BindImport_AdRas);
  }
  void RuntimeImportLate(script::Engine&, script::TPSRuntimeClassImporter&) override {}
};

}  // namespace scriptimport

// The SMTP client for scripts: TSMTPSend (a TSynaClient whose connection
// is a TTCPBlockSocket, so the socket unit's compile-time half runs first)
// and the one-call sending routines.
#pragma once

#include "script/Engine.h"

namespace scriptimport {

void DeclareImport_smtpsend(script::Engine& engine);
void BindImport_smtpsend(script::TPSRuntimeClassImporter& importer);
// SendToRaw, SendTo and SendToEx.
void BindImport_smtpsend_Routines(script::Engine& engine);

class TPSCE_smtpsend : public script::TPSPlugin {
 public:
  void UsesCompileHook(script::Engine&) override {}
  void UsesRuntimeHook(script::Engine&) override {}
  void CompileImportEarly(script::Engine& engine) override { DeclareImport_smtpsend(engine); }
  void CompileImportLate(script::Engine&) override {}
  void RuntimeImportEarly(script::Engine& engine, script::TPSRuntimeClassImporter& importer) override {
    importer.Defer(&BindImport_smtpsend);
    BindImport_smtpsend_Routines(engine);
  }
  void RuntimeImportLate(script::Engine&, script::TPSRuntimeClassImporter&) override {}
};

}  // namespace scriptimport

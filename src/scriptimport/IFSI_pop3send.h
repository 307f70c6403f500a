// The POP3 client for scripts: TPOP3Send (a TSynaClient whose connection is
// a TTCPBlockSocket, so the socket unit's compile-time half runs first).
#pragma once

#include "script/Engine.h"

namespace scriptimport {

void DeclareImport_pop3send(script::Engine& engine);
void BindImport_pop3send(script::TPSRuntimeClassImporter& importer);

class TPSCE_pop3send : public script::TPSPlugin {
 public:
  void UsesCompileHook(script::Engine&) override {}
  void UsesRuntimeHook(script::Engine&) override {}
  void CompileImportEarly(script::Engine& engine) override { DeclareImport_pop3send(engine); }
  void CompileImportLate(script::Engine&) override {}
  void RuntimeImportEarly(script::Engine&, script::TPSRuntimeClassImporter& importer) override {
    importer.Defer(&BindImport_pop3send);
  }
  void RuntimeImportLate(script::Engine&, script::TPSRuntimeClassImporter&) override {}
};

}  // namespace scriptimport

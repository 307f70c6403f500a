// The ICMP echo client and the ping and route routines for scripts.
#pragma once

#include "script/Engine.h"

namespace scriptimport {

// The compile-time half declares the constants, the header and error types, TPINGSend and the
// PingHost and TraceRouteHost declarations.
void DeclareImport_pingsend(script::Engine& engine);
void BindImport_pingsend(script::TPSRuntimeClassImporter& importer);
// PingHost and TraceRouteHost.
void BindImport_pingsend_Routines(script::Engine& engine);

class TPSCE_pingsend : public script::TPSPlugin {
 public:
  void UsesCompileHook(script::Engine&) override {}
  void UsesRuntimeHook(script::Engine&) override {}
  void CompileImportEarly(script::Engine& engine) override { DeclareImport_pingsend(engine); }
  void CompileImportLate(script::Engine&) override {}
  // The class binding is handed to importer.Defer rather than done here, while the two routines
  // are bound at once on the engine. Every other hook is empty.
  void RuntimeImportEarly(script::Engine& engine, script::TPSRuntimeClassImporter& importer) override {
    importer.Defer(&BindImport_pingsend);
    BindImport_pingsend_Routines(engine);
  }
  void RuntimeImportLate(script::Engine&, script::TPSRuntimeClassImporter&) override {}
};

}  // namespace scriptimport

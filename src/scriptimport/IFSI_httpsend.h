// The HTTP client class and the one-call transfers for scripts.
#pragma once

#include "script/Engine.h"

namespace scriptimport {

void DeclareImport_httpsend(script::Engine& engine);
void BindImport_httpsend(script::TPSRuntimeClassImporter& importer);
// HttpGetText, HttpGetBinary, HttpPostBinary, HttpPostURL.
void BindImport_httpsend_Routines(script::Engine& engine);

// Hooks the HTTP import into the engine's compile-time and runtime imports; the uses hooks and the
// late hooks do nothing.
class TPSCE_httpsend : public script::TPSPlugin {
 public:
  void UsesCompileHook(script::Engine&) override {}
  void UsesRuntimeHook(script::Engine&) override {}
  void CompileImportEarly(script::Engine& engine) override { DeclareImport_httpsend(engine); }
  void CompileImportLate(script::Engine&) override {}
  // Class members go onto the importer's deferred queue, but the four routines are bound on the
  // engine at once, inside this call.
  void RuntimeImportEarly(script::Engine& engine, script::TPSRuntimeClassImporter& importer) override {
    importer.Defer(&BindImport_httpsend);
    BindImport_httpsend_Routines(engine);
  }
  void RuntimeImportLate(script::Engine&, script::TPSRuntimeClassImporter&) override {}
};

}  // namespace scriptimport

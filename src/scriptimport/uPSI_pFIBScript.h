// The SQL-script runner, its statement parser and statistics.
#pragma once

#include "script/Engine.h"

namespace scriptimport {

// Declares the script runner, its parser and its statistics, with their event types, to the
// compiler.
void DeclareImport_pFIBScript(script::Engine& engine);
// Binds their native code at run time.
void BindImport_pFIBScript(script::TPSRuntimeClassImporter& importer);

// Declares at compile time right away, and defers the run-time binding to the importer.
class TPSImport_pFIBScript : public script::TPSPlugin {
 public:
  void CompileImportEarly(script::Engine& engine) override { DeclareImport_pFIBScript(engine); }
  void RuntimeImportEarly(script::Engine&, script::TPSRuntimeClassImporter& importer) override {
    importer.Defer(&BindImport_pFIBScript);
  }
};

}  // namespace scriptimport

// The connection and transaction classes task scripts create.
#pragma once

#include "script/Engine.h"

namespace scriptimport {

// Declares the connection and transaction classes, and the types they name, to the script
// compiler.
void DeclareImport_pFIBDatabase(script::Engine& engine);
// Binds those classes' native code at run time.
void BindImport_pFIBDatabase(script::TPSRuntimeClassImporter& importer);

// Declares at compile time right away, but hands the run-time binding to the importer to run
// later.
class TPSImport_pFIBDatabase : public script::TPSPlugin {
 public:
  void CompileImportEarly(script::Engine& engine) override { DeclareImport_pFIBDatabase(engine); }
  void RuntimeImportEarly(script::Engine&, script::TPSRuntimeClassImporter& importer) override {
    importer.Defer(&BindImport_pFIBDatabase);
  }
};

}  // namespace scriptimport

// The database connection and transaction base classes and the plain
// routines of their unit.
#pragma once

#include "script/Engine.h"

namespace scriptimport {

void DeclareImport_FIBDatabase(script::Engine& engine);
void BindImport_FIBDatabase(script::TPSRuntimeClassImporter& importer);
void BindImport_FIBDatabase_Routines(script::Engine& engine);

class TPSImport_FIBDatabase : public script::TPSPlugin {
 public:
  void CompileImportEarly(script::Engine& engine) override { DeclareImport_FIBDatabase(engine); }
  void RuntimeImportEarly(script::Engine& engine, script::TPSRuntimeClassImporter& importer) override {
    importer.Defer(&BindImport_FIBDatabase);
    BindImport_FIBDatabase_Routines(engine);
  }
};

}  // namespace scriptimport

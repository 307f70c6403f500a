// The query object over an ODBC connection and the connection, SQL-script
// and stored-query routines for task scripts.
#pragma once

#include "script/Engine.h"

namespace scriptimport {

void DeclareImport_MyAdo(script::Engine& engine);
void BindImport_MyAdo(script::TPSRuntimeClassImporter& importer);
void BindImport_MyAdo_Routines(script::Engine& engine);

class TPSImport_MyAdo : public script::TPSPlugin {
 public:
  void CompileImportEarly(script::Engine& engine) override { DeclareImport_MyAdo(engine); }
  void RuntimeImportEarly(script::Engine& engine, script::TPSRuntimeClassImporter& importer) override {
    importer.Defer(&BindImport_MyAdo);
    BindImport_MyAdo_Routines(engine);
  }
};

}  // namespace scriptimport

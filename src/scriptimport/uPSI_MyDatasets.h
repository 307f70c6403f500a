// The Firebird query object and the stored-query routines for task scripts.
#pragma once

#include "script/Engine.h"

namespace scriptimport {

void DeclareImport_MyDatasets(script::Engine& engine);
void BindImport_MyDatasets(script::TPSRuntimeClassImporter& importer);
void BindImport_MyDatasets_Routines(script::Engine& engine);

class TPSImport_MyDatasets : public script::TPSPlugin {
 public:
  void CompileImportEarly(script::Engine& engine) override { DeclareImport_MyDatasets(engine); }
  void RuntimeImportEarly(script::Engine& engine, script::TPSRuntimeClassImporter& importer) override {
    importer.Defer(&BindImport_MyDatasets);
    BindImport_MyDatasets_Routines(engine);
  }
};

}  // namespace scriptimport

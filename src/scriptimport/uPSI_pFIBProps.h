// The property classes of the database components (SQL texts, formats,
// connection parameters, conditions ...) and their option types.
#pragma once

#include "script/Engine.h"

namespace scriptimport {

void DeclareImport_pFIBProps(script::Engine& engine);
void BindImport_pFIBProps(script::TPSRuntimeClassImporter& importer);

class TPSImport_pFIBProps : public script::TPSPlugin {
 public:
  void CompileImportEarly(script::Engine& engine) override { DeclareImport_pFIBProps(engine); }
  void RuntimeImportEarly(script::Engine&, script::TPSRuntimeClassImporter& importer) override {
    importer.Defer(&BindImport_pFIBProps);
  }
};

}  // namespace scriptimport

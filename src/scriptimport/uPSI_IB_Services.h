// The database server's service components: server properties,
// configuration, licences, server log, statistics, backup, restore,
// validation and user security.
#pragma once

#include "script/Engine.h"

namespace scriptimport {

void DeclareImport_IB_Services(script::Engine& engine);
void BindImport_IB_Services(script::TPSRuntimeClassImporter& importer);

class TPSImport_IB_Services : public script::TPSPlugin {
 public:
  void CompileImportEarly(script::Engine& engine) override { DeclareImport_IB_Services(engine); }
  void RuntimeImportEarly(script::Engine&, script::TPSRuntimeClassImporter& importer) override {
    importer.Defer(&BindImport_IB_Services);
  }
};

}  // namespace scriptimport

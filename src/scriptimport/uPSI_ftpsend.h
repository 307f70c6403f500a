// The FTP client, its directory listing and the listing's entries for
// scripts. A listing object indexes its entries directly (Items is its
// default property).
#pragma once

#include "script/Engine.h"

namespace scriptimport {

void DeclareImport_ftpsend(script::Engine& engine);
void BindImport_ftpsend(script::TPSRuntimeClassImporter& importer);

class TPSImport_ftpsend : public script::TPSPlugin {
 public:
  void CompileImportEarly(script::Engine& engine) override { DeclareImport_ftpsend(engine); }
  void RuntimeImportEarly(script::Engine&, script::TPSRuntimeClassImporter& importer) override {
    importer.Defer(&BindImport_ftpsend);
  }
};

}  // namespace scriptimport

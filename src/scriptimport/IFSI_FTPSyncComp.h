// The FTP synchronisation for scripts: TSyncDirection and TFTPSyncComp. Its
// option properties name the set types of IFSI_SyncComp, which an engine
// registers first.
#pragma once

#include "script/Engine.h"

namespace scriptimport {

void DeclareImport_FTPSyncComp(script::Engine& engine);
void BindImport_FTPSyncComp(script::TPSRuntimeClassImporter& importer);

class TPSCE_FTPSyncComp : public script::TPSPlugin {
 public:
  void UsesCompileHook(script::Engine&) override {}
  void UsesRuntimeHook(script::Engine&) override {}
  void CompileImportEarly(script::Engine& engine) override { DeclareImport_FTPSyncComp(engine); }
  void CompileImportLate(script::Engine&) override {}
  void RuntimeImportEarly(script::Engine&, script::TPSRuntimeClassImporter& importer) override {
    importer.Defer(&BindImport_FTPSyncComp);
  }
  void RuntimeImportLate(script::Engine&, script::TPSRuntimeClassImporter&) override {}
};

}  // namespace scriptimport

// The SFTP synchronisation for scripts: the constant MaxCnt, TSFTPFilesTree
// (log-in, scans and one comparison a script runs step by step), this
// unit's TSyncDirection and TSFTPSyncComp. The option properties name the
// set types of IFSI_SyncComp, which an engine registers first.
#pragma once

#include "script/Engine.h"

namespace scriptimport {

void DeclareImport_SFTPSyncComp(script::Engine& engine);
void BindImport_SFTPSyncComp(script::TPSRuntimeClassImporter& importer);
// The unit declares no plain routines.
inline void BindImport_SFTPSyncComp_Routines(script::Engine&) {}

class TPSImport_SFTPSyncComp : public script::TPSPlugin {
 public:
  void CompileImportEarly(script::Engine& engine) override { DeclareImport_SFTPSyncComp(engine); }
  void RuntimeImportEarly(script::Engine& engine, script::TPSRuntimeClassImporter& importer) override {
    importer.Defer(&BindImport_SFTPSyncComp);
    BindImport_SFTPSyncComp_Routines(engine);
  }
};

}  // namespace scriptimport

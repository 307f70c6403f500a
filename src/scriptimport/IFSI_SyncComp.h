// The folder tree and the local synchronisation for scripts: the option-set
// types the FTP and SFTP units use too, TFileNode, TFilesTree and TSyncComp.
// TFilesTree.SyncTree synchronises with the option sets it is given, with
// no differences folder and no result lists.
#pragma once

#include "script/Engine.h"

namespace scriptimport {

void DeclareImport_SyncComp(script::Engine& engine);
void BindImport_SyncComp(script::TPSRuntimeClassImporter& importer);
// The unit declares no plain routines.
inline void BindImport_SyncComp_Routines(script::Engine&) {}

class TPSCE_SyncComp : public script::TPSPlugin {
 public:
  void UsesCompileHook(script::Engine&) override {}
  void UsesRuntimeHook(script::Engine&) override {}
  void CompileImportEarly(script::Engine& engine) override { DeclareImport_SyncComp(engine); }
  void CompileImportLate(script::Engine&) override {}
  void RuntimeImportEarly(script::Engine& engine, script::TPSRuntimeClassImporter& importer) override {
    importer.Defer(&BindImport_SyncComp);
    BindImport_SyncComp_Routines(engine);
  }
  void RuntimeImportLate(script::Engine&, script::TPSRuntimeClassImporter&) override {}
};

}  // namespace scriptimport

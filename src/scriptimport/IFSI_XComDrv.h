// The serial port component for scripts: its types, TCustomComm with its
// operations and status, TXComm with its settings and events. The settings
// classes are not declared, so scripts keep the default line format, queue
// sizes, time-outs and event characters.
#pragma once

#include "script/Engine.h"

namespace scriptimport {

void DeclareImport_XComDrv(script::Engine& engine);
void BindImport_XComDrv(script::TPSRuntimeClassImporter& importer);

class TPSCE_XComDrv : public script::TPSPlugin {
 public:
  void UsesCompileHook(script::Engine&) override {}
  void UsesRuntimeHook(script::Engine&) override {}
  void CompileImportEarly(script::Engine& engine) override { DeclareImport_XComDrv(engine); }
  void CompileImportLate(script::Engine&) override {}
  void RuntimeImportEarly(script::Engine&, script::TPSRuntimeClassImporter& importer) override {
    importer.Defer(&BindImport_XComDrv);
  }
  void RuntimeImportLate(script::Engine&, script::TPSRuntimeClassImporter&) override {}
};

}  // namespace scriptimport

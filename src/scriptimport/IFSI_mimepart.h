// One MIME part for scripts: TMimePart, the MIME enumerations, the
// character sets TMimeChar (which the message unit names, so this unit's
// compile-time half runs before it), MaxMimeType and two header routines.
#pragma once

#include "script/Engine.h"

namespace scriptimport {

void DeclareImport_mimepart(script::Engine& engine);
void BindImport_mimepart(script::TPSRuntimeClassImporter& importer);
// NormalizeHeader and GenerateBoundary.
void BindImport_mimepart_Routines(script::Engine& engine);

class TPSCE_mimepart : public script::TPSPlugin {
 public:
  void UsesCompileHook(script::Engine&) override {}
  void UsesRuntimeHook(script::Engine&) override {}
  void CompileImportEarly(script::Engine& engine) override { DeclareImport_mimepart(engine); }
  void CompileImportLate(script::Engine&) override {}
  void RuntimeImportEarly(script::Engine& engine, script::TPSRuntimeClassImporter& importer) override {
    importer.Defer(&BindImport_mimepart);
    BindImport_mimepart_Routines(engine);
  }
  void RuntimeImportLate(script::Engine&, script::TPSRuntimeClassImporter&) override {}
};

}  // namespace scriptimport

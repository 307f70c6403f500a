// A whole mail message for scripts: TMessHeader and TMimeMess. Their
// members name TMimePart and TMimeChar, so the MIME-part unit's
// compile-time half must run first.
#pragma once

#include "script/Engine.h"

namespace scriptimport {

void DeclareImport_mimemess(script::Engine& engine);
// TMessHeader, then TMimeMess.
void BindImport_mimemess(script::TPSRuntimeClassImporter& importer);

class TPSCE_mimemess : public script::TPSPlugin {
 public:
  void UsesCompileHook(script::Engine&) override {}
  void UsesRuntimeHook(script::Engine&) override {}
  void CompileImportEarly(script::Engine& engine) override { DeclareImport_mimemess(engine); }
  void CompileImportLate(script::Engine&) override {}
  void RuntimeImportEarly(script::Engine&, script::TPSRuntimeClassImporter& importer) override {
    importer.Defer(&BindImport_mimemess);
  }
  void RuntimeImportLate(script::Engine&, script::TPSRuntimeClassImporter&) override {}
};

}  // namespace scriptimport

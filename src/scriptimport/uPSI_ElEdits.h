// The pack's edits and memos for form scripts, with their undo records and
// line lists. Needs ElXPThemedControl and the pack's types.
#pragma once

#include "script/Engine.h"

namespace scriptimport {

void DeclareImport_ElEdits(script::Engine& engine);
void BindImport_ElEdits(script::TPSRuntimeClassImporter& importer);

class TPSImport_ElEdits : public script::TPSPlugin {
 public:
  void CompileImportEarly(script::Engine& engine) override { DeclareImport_ElEdits(engine); }
  void RuntimeImportEarly(script::Engine&, script::TPSRuntimeClassImporter& importer) override {
    importer.Defer(&BindImport_ElEdits);
  }
};

}  // namespace scriptimport

// The component pack's wide string lists for scripts: TLMDWideStrings,
// TLMDWideStringList and TLMDWideStringArray. Needs TPersistent, TStream,
// TDuplicates and TNotifyEvent declared first (the standard classes and the
// classes unit).
#pragma once

#include "script/Engine.h"

namespace scriptimport {

void DeclareImport_LMDUnicodeStrings(script::Engine& engine);
void BindImport_LMDUnicodeStrings(script::TPSRuntimeClassImporter& importer);

class TPSImport_LMDUnicodeStrings : public script::TPSPlugin {
 public:
  void CompileImportEarly(script::Engine& engine) override { DeclareImport_LMDUnicodeStrings(engine); }
  void RuntimeImportEarly(script::Engine&, script::TPSRuntimeClassImporter& importer) override {
    importer.Defer(&BindImport_LMDUnicodeStrings);
  }
};

}  // namespace scriptimport

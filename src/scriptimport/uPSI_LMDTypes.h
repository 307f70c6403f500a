// The pack's basic string type names, every one a wide string or a wide
// string list. Declared after the wide string lists ("TLMDStrings" names
// TLMDWideStrings). Nothing to bind at run time.
#pragma once

#include "script/Engine.h"

namespace scriptimport {

void DeclareImport_LMDTypes(script::Engine& engine);

class TPSImport_LMDTypes : public script::TPSPlugin {
 public:
  void CompileImportEarly(script::Engine& engine) override { DeclareImport_LMDTypes(engine); }
  void RuntimeImportEarly(script::Engine&, script::TPSRuntimeClassImporter&) override {}
};

}  // namespace scriptimport

// The constants and event types of the pack's HTML rendering. Declared
// after the pack's type names (the events use TLMDString). Nothing to bind
// at run time.
#pragma once

#include "script/Engine.h"

namespace scriptimport {

void DeclareImport_LMDHTMLUnit(script::Engine& engine);

class TPSImport_LMDHTMLUnit : public script::TPSPlugin {
 public:
  void CompileImportEarly(script::Engine& engine) override { DeclareImport_LMDHTMLUnit(engine); }
  void RuntimeImportEarly(script::Engine&, script::TPSRuntimeClassImporter&) override {}
};

}  // namespace scriptimport

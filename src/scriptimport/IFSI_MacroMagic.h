// The macro component for scripts: the exception ENoSuchMacro, the event
// and state types and TMacroMagic with its five operations and nine
// properties. Scripts make the component with TComponent's constructor.
#pragma once

#include "classes/Classes.h"
#include "script/Engine.h"

namespace scriptimport {

// Known to scripts by name, to catch a missing macro file.
class ENoSuchMacro : public classes::TObject {
  CV_CLASS(ENoSuchMacro, classes::TObject)
};

void DeclareImport_MacroMagic(script::Engine& engine);
void BindImport_MacroMagic(script::TPSRuntimeClassImporter& importer);

class TPSCE_MacroMagic : public script::TPSPlugin {
 public:
  void UsesCompileHook(script::Engine&) override {}
  void UsesRuntimeHook(script::Engine&) override {}
  void CompileImportEarly(script::Engine& engine) override { DeclareImport_MacroMagic(engine); }
  void CompileImportLate(script::Engine&) override {}
  void RuntimeImportEarly(script::Engine&, script::TPSRuntimeClassImporter& importer) override {
    importer.Defer(&BindImport_MacroMagic);
  }
  void RuntimeImportLate(script::Engine&, script::TPSRuntimeClassImporter&) override {}
};

}  // namespace scriptimport

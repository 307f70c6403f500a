// The standard classes as scripts see them: TPersistent and TComponent on
// top of the compiler's own TObject, and the plug-in that hands them (and,
// by its two switches, the classes unit with its streams) to an engine.
#pragma once

#include "script/Engine.h"

namespace script {

// TPersistent (Assign) and TComponent (Create with its owner, Owner, Name,
// Tag, FindComponent, Components[i], ComponentCount).
void DeclareImport_Std(Engine& engine);
void BindImport_Std(TPSRuntimeClassImporter& importer);

// Both switches on by default: the standard classes come with the classes
// unit and its streams.
class TIFPS3CE_Std : public TPSPlugin {
 public:
  bool UseClasses = true;
  bool UseStreams = true;

  void CompileImportEarly(Engine& engine) override;
  void RuntimeImportEarly(Engine& engine, TPSRuntimeClassImporter& importer) override;
};

}  // namespace script

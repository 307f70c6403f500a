// The saved-values object for task scripts.
#pragma once

#include "script/Engine.h"

namespace scriptimport {

void DeclareImport_DBVals(script::Engine& engine);
void BindImport_DBVals(script::TPSRuntimeClassImporter& importer);

// Only the two early hooks are overridden. Compile time declares the class, and run time hands its
// binding to importer.Defer.
class TPSImport_DBVals : public script::TPSPlugin {
 public:
  void CompileImportEarly(script::Engine& engine) override { DeclareImport_DBVals(engine); }
  void RuntimeImportEarly(script::Engine&, script::TPSRuntimeClassImporter& importer) override {
    importer.Defer(&BindImport_DBVals);
  }
};

}  // namespace scriptimport

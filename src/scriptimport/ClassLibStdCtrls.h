// The class library's standard controls as form scripts see them: labels,
// edits, memos, buttons, check boxes, radio buttons, combo boxes and group
// boxes with their enumerations. Needs the control bases (ClassLibControls)
// and the classes unit (TStrings).
#pragma once

#include "script/Engine.h"

namespace scriptimport {

void DeclareImport_StdCtrls(script::Engine& engine);
void BindImport_StdCtrls(script::TPSRuntimeClassImporter& importer);

class TIFPS3CE_StdCtrls : public script::TPSPlugin {
 public:
  void CompileImportEarly(script::Engine& engine) override { DeclareImport_StdCtrls(engine); }
  void RuntimeImportEarly(script::Engine&, script::TPSRuntimeClassImporter& importer) override {
    importer.Defer(&BindImport_StdCtrls);
  }
};

}  // namespace scriptimport

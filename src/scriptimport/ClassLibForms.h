// The class library's forms as form scripts see them: TScrollingWinControl,
// TCustomForm and TForm (showing, modal results, closing and their events)
// and TApplication. Needs the control bases (ClassLibControls), which also
// declare the modal results mrNone .. mrYesToAll.
#pragma once

#include "script/Engine.h"

namespace scriptimport {

void DeclareImport_Forms(script::Engine& engine);
void BindImport_Forms(script::TPSRuntimeClassImporter& importer);

class TIFPS3CE_Forms : public script::TPSPlugin {
 public:
  void CompileImportEarly(script::Engine& engine) override { DeclareImport_Forms(engine); }
  void RuntimeImportEarly(script::Engine&, script::TPSRuntimeClassImporter& importer) override {
    importer.Defer(&BindImport_Forms);
  }
};

}  // namespace scriptimport

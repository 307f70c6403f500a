// The class library's control bases as form scripts see them: the shared
// enumerations, sets and event types of the control units, the modal
// results, TControl, TWinControl, TGraphicControl and TCustomControl, and
// the plug-in that hands them, after the graphics classes they use (TFont,
// TColor), to an engine. Declared after the standard classes (TComponent,
// TNotifyEvent).
//
// Caption and Text are not members of the bases: each control declares
// the one it publishes (StdCtrls, Forms, ExtCtrls).
#pragma once

#include "script/Engine.h"
#include "script/ImportTable.h"

#include <vector>

namespace scriptimport {

// The mouse and key events that pass a shift state, as rows of the class
// that publishes them: a set reaches a script handler only through the
// published-property table, never through a typed helper, so these events
// are members of the controls that publish them rather than of the bases.
// Appended to `rows`.
std::vector<script::ImportRow> WithShiftStateEvents(const classes::TClassInfo& cls,
                                                    std::vector<script::ImportRow> rows = {});

void DeclareImport_Controls(script::Engine& engine);
void BindImport_Controls(script::TPSRuntimeClassImporter& importer);

class TIFPS3CE_Controls : public script::TPSPlugin {
 public:
  void CompileImportEarly(script::Engine& engine) override;
  void RuntimeImportEarly(script::Engine& engine, script::TPSRuntimeClassImporter& importer) override;
};

}  // namespace scriptimport

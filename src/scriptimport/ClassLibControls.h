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

#include "controls/Controls.h"

#include <vector>

namespace scriptimport {

// The mouse and key events that pass a shift state, as rows of the class
// that publishes them: a set reaches a script handler only through the
// published-property table, never through a typed helper, so these events
// are members of the controls that publish them rather than of the bases.
// Appended to `rows`.
std::vector<script::ImportRow> WithShiftStateEvents(const classes::TClassInfo& cls,
                                                    std::vector<script::ImportRow> rows = {});

// Shows or hides a control for a script. A form shows and hides through
// its own Show and Hide (its window, OnShow and OnHide) whatever the type
// the script reaches it by; `again` shows a form already shown once more,
// as Show does, where setting Visible leaves it as it is.
void ShowByScript(controls::TControl* control, bool visible, bool again);

// A control's published Caption.
inline script::ImportRow CaptionRow() { return script::PublishedProperty("Caption", "TCaption", 0); }

// A control's one-byte BorderStyle (none or single) as the enumeration
// scripts know it by; any framed style sets single.
template <class T>
script::ImportRow BorderStyleRow() {
  using controls::TFormBorderStyle;
  return script::Property(
      "BorderStyle", "TBorderStyle", 0, [](T* self) { return TFormBorderStyle(self->BorderStyle()); },
      [](T* self, TFormBorderStyle v) { self->SetBorderStyle(v == controls::bsNone ? 0 : 1); });
}

void DeclareImport_Controls(script::Engine& engine);
void BindImport_Controls(script::TPSRuntimeClassImporter& importer);

class TIFPS3CE_Controls : public script::TPSPlugin {
 public:
  void CompileImportEarly(script::Engine& engine) override;
  void RuntimeImportEarly(script::Engine& engine, script::TPSRuntimeClassImporter& importer) override;
};

}  // namespace scriptimport

// The button edit binds no property helper: every listed property is served
// by the published property of the same name.
#include "scriptimport/uPSI_ElBtnEdit.h"

#include "scriptimport/ControlRows.h"

#include "controls/ElCombos.h"

namespace scriptimport {

using controls::TAltButtonPropHelper;
using namespace script;

namespace {

// Builds TElButtonEdit's list from published properties alone, with no helper row. It holds 25
// main-button names (ButtonCaption through OnButtonClick) and 26 alternate-button names; the extra
// alternate one is AltButtonPosition, typed TLeftRight.
std::vector<ImportRow> ButtonEditRows() {
  std::vector<ImportRow> rows;
  // AppendPublished adds to whatever the vector already holds, which here is nothing, so the list
  // is exactly these pairs in this order.
  AppendPublished(rows, {{"ButtonCaption", "TCaption"},
                         {"ButtonClickSound", "TElSoundName"},
                         {"ButtonDownSound", "TElSoundName"},
                         {"ButtonUpSound", "TElSoundName"},
                         {"ButtonSoundMap", "TElSoundMap"},
                         {"ButtonColor", "TColor"},
                         {"ButtonDown", "Boolean"},
                         {"ButtonEnabled", "Boolean"},
                         {"ButtonFlat", "Boolean"},
                         {"ButtonGlyph", "TBitmap"},
                         {"ButtonHint", "TLMDString"},
                         {"ButtonIcon", "TIcon"},
                         {"ButtonIsSwitch", "Boolean"},
                         {"ButtonNumGlyphs", "Integer"},
                         {"ButtonOldStyled", "Boolean"},
                         {"ButtonPopupPlace", "TPopupPlace"},
                         {"ButtonPullDownMenu", "TPopupMenu"},
                         {"ButtonShowBorder", "Boolean"},
                         {"ButtonShortcut", "TShortcut"},
                         {"ButtonTransparent", "Boolean"},
                         {"ButtonThinFrame", "Boolean"},
                         {"ButtonUseIcon", "Boolean"},
                         {"ButtonVisible", "Boolean"},
                         {"ButtonWidth", "Integer"},
                         {"OnButtonClick", "TNotifyEvent"},
                         {"AltButtonCaption", "TCaption"},
                         {"AltButtonClickSound", "TElSoundName"},
                         {"AltButtonDownSound", "TElSoundName"},
                         {"AltButtonUpSound", "TElSoundName"},
                         {"AltButtonSoundMap", "TElSoundMap"},
                         {"AltButtonColor", "TColor"},
                         {"AltButtonDown", "Boolean"},
                         {"AltButtonEnabled", "Boolean"},
                         {"AltButtonFlat", "Boolean"},
                         {"AltButtonGlyph", "TBitmap"},
                         {"AltButtonHint", "TLMDString"},
                         {"AltButtonIsSwitch", "Boolean"},
                         {"AltButtonIcon", "TIcon"},
                         {"AltButtonNumGlyphs", "Integer"},
                         {"AltButtonOldStyled", "Boolean"},
                         {"AltButtonPopupPlace", "TPopupPlace"},
                         {"AltButtonPosition", "TLeftRight"},
                         {"AltButtonPullDownMenu", "TPopupMenu"},
                         {"AltButtonShortcut", "TShortcut"},
                         {"AltButtonThinFrame", "Boolean"},
                         {"AltButtonTransparent", "Boolean"},
                         {"AltButtonUseIcon", "Boolean"},
                         {"AltButtonShowBorder", "Boolean"},
                         {"AltButtonVisible", "Boolean"},
                         {"AltButtonWidth", "Integer"},
                         {"OnAltButtonClick", "TNotifyEvent"}});
  return rows;
}

// The three classes live in a function-local static, built on the first call and shared by the
// declare and bind paths, so compile-time names and runtime bindings come from one table.
// TAltButtonPropHelper sits on TPersistent. TCustomElButtonEdit adds no rows over TCustomElEdit.
// TElButtonEdit takes its rows from ButtonEditRows.
const ImportUnit& Unit() {
  using H = TAltButtonPropHelper;
  static const ImportUnit unit = {{
      {"TAltButtonPropHelper", "TPersistent", &H::StaticClassInfo,
       +[]() -> std::vector<script::ImportRow> {
         // The helper's constructor row names no C++ function. TuneButton forwards the script's
         // TCustomElGraphicButton pointer straight to the helper's own TuneButton.
         return {
             VirtualCtor("Constructor Create"),
             Direct("Procedure TuneButton( ABtn : TCustomElGraphicButton)",
                    [](H* self, controls::TCustomElGraphicButton* b) { self->TuneButton(b); }),
         };
       }},
      {"TCustomElButtonEdit", "TCustomElEdit", &controls::TCustomElButtonEdit::StaticClassInfo, {}},
      {"TElButtonEdit", "TCustomElButtonEdit", &controls::TElButtonEdit::StaticClassInfo, &ButtonEditRows},
  }};
  return unit;
}

}  // namespace

// Runs from the plugin's compile-time hook. TCustomElButtonEdit's parent, TCustomElEdit, comes
// from the ElEdits import, so that import has to be declared in the engine first.
void DeclareImport_ElBtnEdit(Engine& engine) { DeclareImportUnit(engine, Unit()); }

// The runtime side, reached later through the importer's Defer. It walks the same Unit() table, so
// a class added there appears on both sides with no other change.
void BindImport_ElBtnEdit(TPSRuntimeClassImporter& importer) { BindImportUnit(importer, Unit()); }

}  // namespace scriptimport

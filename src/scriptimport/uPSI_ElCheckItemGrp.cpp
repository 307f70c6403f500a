// The groups' lists are served by the published properties, except the
// per-item ones: a published property cannot take an index, so Checked and
// State of the check group have helpers that pass the item index, and so
// has ItemEnabled of both groups (it would otherwise compile and then be
// refused when the script is loaded).
#include "scriptimport/uPSI_ElCheckItemGrp.h"

#include "scriptimport/ControlRows.h"

#include "controls/ElGroups.h"

namespace scriptimport {

using controls::TCustomElCheckGroup;
using controls::TElCheckGroup;
using controls::TElCheckItemGroup;
using controls::TElRadioGroup;
using namespace script;

namespace {

// An indexed row. The type string "Boolean Integer" gives the value type, then the index type; the
// getter takes the index, and the setter receives value then index and swaps them for
// SetItemEnabled. For ItemEnabled[2] := False the setter gets v = false and i = 2, and calls
// SetItemEnabled(2, false).
ImportRow ItemEnabledRow() {
  using G = TElCheckItemGroup;
  return Property(
      "ItemEnabled", "Boolean Integer", 0, [](G* self, int32_t i) { return self->ItemEnabled(i); },
      [](G* self, bool v, int32_t i) { self->SetItemEnabled(i, v); });
}

// The radio group's list; the check group's is the same without ItemIndex.
std::vector<ImportRow> GroupRows(bool itemIndex) {
  // ItemEnabled is a TElCheckItemGroup member, but that class's own row lists nothing. So each
  // leaf group gets its own copy of the row at the head of its list.
  std::vector<ImportRow> rows = {ItemEnabledRow()};
  AppendPublished(rows, {{"BorderSides", "TLMDBorderSides"},
                         {"Caption", "TLMDString"},
                         {"CaptionColor", "TColor"},
                         {"CheckBoxChecked", "Boolean"},
                         {"Color", "TColor"},
                         {"Columns", "Integer"},
                         {"Ctl3D", "Boolean"},
                         {"DragCursor", "TCursor"},
                         {"DragMode", "TDragMode"},
                         {"Enabled", "Boolean"},
                         {"EndEllipsis", "Boolean"},
                         {"Flat", "Boolean"},
                         {"FlatAlways", "Boolean"},
                         {"Font", "TFont"},
                         {"Hints", "TLMDStrings"},
                         {"HorzOffset", "Integer"},
                         {"ImageForm", "TElImageForm"},
                         {"IsHTML", "Boolean"}});
  // True only for TElRadioGroup, whose ItemIndex row then falls between IsHTML and Items.
  // TElCheckGroup passes false and goes straight from IsHTML to Items.
  if (itemIndex) AppendPublished(rows, {{"ItemIndex", "Integer"}});
  AppendPublished(rows, {{"Items", "TLMDStrings"},
                         {"ItemHeight", "Integer"},
                         {"ItemSpacing", "Integer"},
                         {"MoneyFlat", "Boolean"},
                         {"MoneyFlatInactiveColor", "TColor"},
                         {"MoneyFlatActiveColor", "TColor"},
                         {"MoneyFlatDownColor", "TColor"},
                         {"ParentColor", "Boolean"},
                         {"ParentCtl3D", "Boolean"},
                         {"ParentFont", "Boolean"},
                         {"ParentShowHint", "Boolean"},
                         {"PopupMenu", "TPopupMenu"},
                         {"ShowCheckBox", "Boolean"},
                         {"ShowFocus", "Boolean"},
                         {"ShowHint", "Boolean"},
                         {"Transparent", "Boolean"},
                         {"Visible", "Boolean"},
                         {"VertOffset", "Integer"},
                         {"UseXPThemes", "Boolean"},
                         {"TransparentXPThemes", "Boolean"},
                         {"CheckSound", "TElSoundName"},
                         {"SoundMap", "TElSoundMap"},
                         {"Glyph", "TBitmap"},
                         {"Images", "TCustomImageList"},
                         {"AlphaForImages", "TCustomImageList"},
                         {"UseCustomGlyphs", "Boolean"},
                         {"UseImageList", "Boolean"},
                         {"OnKeyDown", "TKeyEvent"},
                         {"OnKeyUp", "TKeyEvent"},
                         {"OnKeyPress", "TKeyPressEvent"},
                         {"OnClick", "TNotifyEvent"},
                         {"OnDragDrop", "TDragDropEvent"},
                         {"OnDragOver", "TDragOverEvent"},
                         {"OnEndDrag", "TEndDragEvent"},
                         {"OnEnter", "TNotifyEvent"},
                         {"OnExit", "TNotifyEvent"},
                         {"OnStartDrag", "TStartDragEvent"}});
  return rows;
}

// Checked and State use the same indexed pattern as ItemEnabled: for Checked[0] := True the setter
// gets v = true and i = 0, and calls SetChecked(0, true). AllowGrayed takes no index. These rows
// sit on TCustomElCheckGroup, so TElCheckGroup has them on top of its GroupRows list.
std::vector<ImportRow> CustomCheckGroupRows() {
  using G = TCustomElCheckGroup;
  return {
      Property(
          "Checked", "Boolean Integer", 0, [](G* self, int32_t i) { return self->Checked(i); },
          [](G* self, bool v, int32_t i) { self->SetChecked(i, v); }),
      Property(
          "State", "TCheckBoxState Integer", 0, [](G* self, int32_t i) { return self->State(i); },
          [](G* self, controls::TCheckBoxState v, int32_t i) { self->SetState(i, v); }),
      CV_ACCESSOR_ROW(G, AllowGrayed, "Boolean"),
  };
}

// Every class here follows its parent in the list. TElCheckItemGroup's parent, TCustomElGroupBox,
// comes from the ElGroupBox import. TElCheckItemGroup and TCustomElRadioGroup list no rows of
// their own.
const ImportUnit& Unit() {
  // The leaf rows use captureless lambdas, turned into plain function pointers by the unary plus.
  // That is the same form as &CustomCheckGroupRows, and it lets GroupRows take its flag.
  static const ImportUnit unit = {{
      {"TElCheckItemGroup", "TCustomElGroupBox", &TElCheckItemGroup::StaticClassInfo, {}},
      {"TCustomElRadioGroup", "TElCheckItemGroup", &controls::TCustomElRadioGroup::StaticClassInfo, {}},
      {"TElRadioGroup", "TCustomElRadioGroup", &TElRadioGroup::StaticClassInfo,
       +[]() -> std::vector<script::ImportRow> { return GroupRows(true); }},
      {"TCustomElCheckGroup", "TElCheckItemGroup", &TCustomElCheckGroup::StaticClassInfo, &CustomCheckGroupRows},
      {"TElCheckGroup", "TCustomElCheckGroup", &TElCheckGroup::StaticClassInfo,
       +[]() -> std::vector<script::ImportRow> { return GroupRows(false); }},
  }};
  return unit;
}

}  // namespace

// Declares the five group classes from the static table, so ElGroupBox's TCustomElGroupBox must
// already be declared.
void DeclareImport_ElCheckItemGrp(Engine& engine) { DeclareImportUnit(engine, Unit()); }

void BindImport_ElCheckItemGrp(TPSRuntimeClassImporter& importer) { BindImportUnit(importer, Unit()); }

}  // namespace scriptimport

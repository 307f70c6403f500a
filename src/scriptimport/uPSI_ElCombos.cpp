// TCustomElComboBox is declared forward (parent TObject) among the types,
// because the history event types come before its own place, and is then
// re-parented by its class row. The combo box itself binds no helper: its
// long list is served by the published properties.
#include "scriptimport/uPSI_ElCombos.h"

#include "scriptimport/ControlRows.h"

#include "controls/ElCombos.h"

namespace scriptimport {

using controls::TCustomElComboBox;
using namespace script;

namespace {

// Rows for the combo base. CloseUp and DropDown are bound through member pointers, and
// AutoHistoryUpdate through a lambda that calls it. Ctl3D and ParentCtl3D get explicit getter and
// setter lambdas calling Ctl3D()/SetCtl3D and ParentCtl3D()/SetParentCtl3D instead of a row macro.
std::vector<ImportRow> CustomComboRows() {
  using C = TCustomElComboBox;
  // ListBox is typed TElComboListBox, which Unit() lists ahead of this class, so that name is
  // declared before these rows refer to it.
  return {
      Virtual("Procedure CloseUp( AcceptValue : boolean)", &C::CloseUp),
      Virtual("Procedure DropDown", &C::DropDown),
      Direct("Procedure AutoHistoryUpdate", [](C* self) { self->AutoHistoryUpdate(); }),
      CV_READ_ROW(C, ListBox, "TElComboListBox"),
      CV_FIELD_ROW(C, ListBoxPopupMenu, "TPopupMenu"),
      CV_READ_ROW(C, Canvas, "TCanvas"),
      CV_ACCESSOR_ROW(C, DroppedDown, "Boolean"),
      CV_READ_ROW(C, DroppedIndex, "Integer"),
      Property(
          "Ctl3D", "Boolean", 0, [](C* self) { return self->Ctl3D(); }, [](C* self, bool v) { self->SetCtl3D(v); }),
      Property(
          "ParentCtl3D", "Boolean", 0, [](C* self) { return self->ParentCtl3D(); },
          [](C* self, bool v) { self->SetParentCtl3D(v); }),
      CV_READ_ROW(C, SelectedItemIndex, "Integer"),
  };
}

// TElComboBox's rows are all published. Because the base sits on TCustomElButtonEdit, the list
// repeats the button edit's names: all 26 alternate-button names, but only part of the main
// button's. ButtonDown, ButtonGlyph, ButtonIcon, ButtonIsSwitch, ButtonNumGlyphs,
// ButtonPopupPlace, ButtonPullDownMenu, ButtonUseIcon and OnButtonClick are absent.
std::vector<ImportRow> ComboRows() {
  std::vector<ImportRow> rows;
  // Some types named here are declared outside Unit(). AutoHistoryDirection, OnAutoHistoryItemAdd
  // and OnAutoHistoryItemMove use types from DeclareImport_ElCombos, and OnKeyPressEx uses
  // TElKeyPressExEvent from the ElEdits import.
  AppendPublished(
      rows,
      {{"ButtonArrowColor", "TColor"}, {"CanDrop", "Boolean"}, {"DropDownCount", "Integer"},
       {"DropDownWidth", "Integer"}, {"ListTransparentSelection", "Boolean"}, {"AutoCompletion", "Boolean"},
       {"AutoCompleteUseCase", "Boolean"}, {"Items", "TLMDStrings"}, {"ListColor", "TColor"},
       {"ListImageForm", "TElImageForm"}, {"ListInvertSelection", "Boolean"}, {"Sorted", "Boolean"},
       {"UseBackground", "Boolean"}, {"OnDropDown", "TNotifyEvent"}, {"OnCloseUp", "TNotifyEvent"},
       {"AdjustDropDownPos", "Boolean"}, {"ItemIndex", "Integer"}, {"ShowLineHint", "Boolean"},
       {"HorizontalScroll", "Boolean"}, {"Style", "TComboBoxStyle"}, {"ItemHeight", "Integer"},
       {"OnDrawItem", "TDrawItemEvent"}, {"OnMeasureItem", "TMeasureItemEvent"},
       {"DropDownAlignment", "TAlignment"}, {"ShowGripper", "Boolean"},
       {"VertScrollBarStyles", "TElCtrlScrollBarStyles"}, {"HorzScrollBarStyles", "TElCtrlScrollBarStyles"},
       {"UseCustomScrollBars", "Boolean"}, {"RightAlignedView", "Boolean"}, {"OnSelect", "TNotifyEvent"},
       {"AutoHistory", "Boolean"}, {"AutoHistoryDirection", "TElAutoHistoryDirection"},
       {"AutoHistoryLimit", "Integer"}, {"OnAutoHistoryItemAdd", "TElAutoHistoryItemAddEvent"},
       {"OnAutoHistoryItemMove", "TElAutoHistoryItemMoveEvent"}, {"CharCase", "TElEditCharCase"},
       {"AutoSize", "Boolean"}, {"ReadOnly", "Boolean"}, {"MaxLength", "Integer"},
       {"BorderSides", "TLMDBorderSides"}, {"Transparent", "Boolean"}, {"FocusedSelectColor", "TColor"},
       {"FocusedSelectTextColor", "TColor"}, {"HideSelection", "Boolean"}, {"HideSelectColor", "TColor"},
       {"HideSelectTextColor", "TColor"}, {"HighlightAlphaLevel", "Byte"}, {"ImageForm", "TElImageForm"},
       {"IncrementalSearchTimeout", "Integer"}, {"OnMouseEnter", "TNotifyEvent"},
       {"OnMouseLeave", "TNotifyEvent"}, {"OnChange", "TNotifyEvent"}, {"OnSelectionChange", "TNotifyEvent"},
       {"OnKeyPressEx", "TElKeyPressExEvent"}, {"LinkedControl", "TControl"},
       {"LinkedControlPosition", "TElLinkCtlPos"}, {"LinkedControlSpacing", "Integer"},
       {"UseDisabledColors", "Boolean"}, {"DisabledColor", "TColor"}, {"DisabledFontColor", "TColor"},
       {"Text", "TElFString"}, {"Flat", "Boolean"}, {"ActiveBorderType", "TElFlatBorderType"},
       {"InactiveBorderType", "TElFlatBorderType"}, {"LineBorderActiveColor", "TColor"},
       {"LineBorderInactiveColor", "TColor"}, {"UseSystemMenu", "Boolean"}, {"Alignment", "TAlignment"},
       {"AutoSelect", "Boolean"}, {"Background", "TBitmap"}, {"ButtonCaption", "TCaption"},
       {"ButtonClickSound", "TElSoundName"}, {"ButtonDownSound", "TElSoundName"},
       {"ButtonUpSound", "TElSoundName"}, {"ButtonSoundMap", "TElSoundMap"}, {"ButtonColor", "TColor"},
       {"ButtonEnabled", "Boolean"}, {"ButtonFlat", "Boolean"}, {"ButtonHint", "TLMDString"},
       {"ButtonOldStyled", "Boolean"}, {"ButtonShortcut", "TShortcut"}, {"ButtonTransparent", "Boolean"},
       {"ButtonThinFrame", "Boolean"}, {"ButtonShowBorder", "Boolean"}, {"ButtonVisible", "Boolean"},
       {"ButtonWidth", "Integer"}, {"AltButtonCaption", "TCaption"}, {"AltButtonClickSound", "TElSoundName"},
       {"AltButtonDownSound", "TElSoundName"}, {"AltButtonUpSound", "TElSoundName"},
       {"AltButtonSoundMap", "TElSoundMap"}, {"AltButtonColor", "TColor"}, {"AltButtonDown", "Boolean"},
       {"AltButtonEnabled", "Boolean"}, {"AltButtonFlat", "Boolean"}, {"AltButtonGlyph", "TBitmap"},
       {"AltButtonHint", "TLMDString"}, {"AltButtonIsSwitch", "Boolean"}, {"AltButtonIcon", "TIcon"},
       {"AltButtonNumGlyphs", "Integer"}, {"AltButtonOldStyled", "Boolean"},
       {"AltButtonPopupPlace", "TPopupPlace"}, {"AltButtonPosition", "TLeftRight"},
       {"AltButtonPullDownMenu", "TPopupMenu"}, {"AltButtonShowBorder", "Boolean"},
       {"AltButtonShortcut", "TShortcut"}, {"AltButtonThinFrame", "Boolean"},
       {"AltButtonTransparent", "Boolean"}, {"AltButtonUseIcon", "Boolean"}, {"AltButtonVisible", "Boolean"},
       {"AltButtonWidth", "Integer"}, {"OnAltButtonClick", "TNotifyEvent"}, {"BorderStyle", "TBorderStyle"},
       {"Enabled", "Boolean"}, {"PopupMenu", "TPopupMenu"}, {"Color", "TColor"}, {"ParentColor", "Boolean"},
       {"Font", "TFont"}, {"ParentFont", "Boolean"}, {"ParentShowHint", "Boolean"}, {"ShowHint", "Boolean"},
       {"Visible", "Boolean"}, {"OnEnter", "TNotifyEvent"}, {"OnExit", "TNotifyEvent"},
       {"OnClick", "TNotifyEvent"}, {"OnDblClick", "TNotifyEvent"}, {"OnKeyDown", "TKeyEvent"},
       {"OnKeyPress", "TKeyPressEvent"}, {"OnKeyUp", "TKeyEvent"}, {"OnStartDrag", "TStartDragEvent"},
       {"OnDragDrop", "TDragDropEvent"}, {"OnDragOver", "TDragOverEvent"}, {"OnEndDrag", "TEndDragEvent"},
       {"OnMouseDown", "TMouseEvent"}, {"OnMouseMove", "TMouseMoveEvent"}, {"OnMouseUp", "TMouseEvent"}});
  return rows;
}

const ImportUnit& Unit() {
  // TElComboListBox comes first and sits on TElListBox, declared outside this file.
  // TCustomElComboBox's row names TCustomElButtonEdit, which the ElBtnEdit import declares.
  static const ImportUnit unit = {{
      {"TElComboListBox", "TElListBox", &controls::TElComboListBox::StaticClassInfo, {}},
      {"TCustomElComboBox", "TCustomElButtonEdit", &TCustomElComboBox::StaticClassInfo, &CustomComboRows},
      {"TElComboBox", "TCustomElComboBox", &controls::TElComboBox::StaticClassInfo, &ComboRows},
  }};
  return unit;
}

}  // namespace

// The order of steps is fixed: enum and set types, the TCustomElComboBox forward declaration, the
// history types, and only then the class rows that name them.
void DeclareImport_ElCombos(Engine& engine) {
  engine.DeclareType("TElFontSampleMode", "( fsmFontName, fsmFontSample, fsmBoth, fsmNoSample )");
  engine.DeclareType("TElFontDevice", "( efdScreen, efdPrinter, efdBoth )");
  engine.DeclareType("TElFontComboOption",
                     "( foAnsiOnly, foTrueTypeOnly, foIncludeOEMFonts, foIncludeSymbolFonts, foOEMFontsOnly, "
                     "foScalableOnly )");
  // The set follows its element type, TElFontComboOption, declared just above, because it names
  // that type.
  engine.DeclareType("TElFontComboOptions", "set of TElFontComboOption");
  // The parent is found by the upper-case name TOBJECT and passed to the forward declaration; the
  // class row later gives the real parent.
  engine.DeclareClass(engine.LookupClass("TOBJECT"), "TCustomElComboBox");
  // The add and move events share one signature: the sender, the item's text and its index.
  engine.DeclareType("TElAutoHistoryItemAddEvent",
                     "Procedure ( Sender : TObject; const aString : TLMDString; const aIdx : Integer)");
  engine.DeclareType("TElAutoHistoryItemMoveEvent",
                     "Procedure ( Sender : TObject; const aString : TLMDString; const aIdx : Integer)");
  // Named by the combo box's AutoHistoryDirection row.
  engine.DeclareType("TElAutoHistoryDirection", "( ahdFirst, ahdLast )");
  // The unit goes last so its rows can name every type declared above it.
  DeclareImportUnit(engine, Unit());
}

// Binds TCustomElComboBox's class info ahead of the unit, matching its forward declaration on the
// compile side. BindImportUnit then reaches the same class again through its row.
void BindImport_ElCombos(TPSRuntimeClassImporter& importer) {
  importer.BindClass(TCustomElComboBox::StaticClassInfo());
  BindImportUnit(importer, Unit());
}

}  // namespace scriptimport

// The standard controls in table form. The members a custom class holds
// have helpers there; a control's Caption is served by its published
// property, declared on the class that publishes it.
#include "scriptimport/ClassLibStdCtrls.h"

#include "scriptimport/ClassLibControls.h"
#include "scriptimport/ControlRows.h"

#include "controls/StdCtrls.h"

namespace scriptimport {

using namespace controls;
using namespace script;

namespace {

// The side of a check box or radio button is one byte; it crosses as the
// enumeration scripts know it by.
template <class T>
ImportRow LeftRightRow() {
  // Reads the one-byte side as TAlignment and declares it as TLeftRight. A stored 1 reads back as
  // the enumerator numbered 1. Writing taLeftJustify stores 0, and any other value stores 1.
  return Property(
      "Alignment", "TLeftRight", 0, [](T* self) { return TAlignment(self->Alignment()); },
      [](T* self, TAlignment v) { self->SetAlignment(v == taLeftJustify ? 0 : 1); });
}

// TCustomLabel's own layout settings. TLabel adds only its published Caption and the shift-state
// events.
std::vector<ImportRow> CustomLabelRows() {
  using L = TCustomLabel;
  return {
      CV_ACCESSOR_ROW(L, Alignment, "TAlignment"), CV_ACCESSOR_ROW(L, AutoSize, "Boolean"),
      CV_ACCESSOR_ROW(L, Layout, "TTextLayout"),   CV_ACCESSOR_ROW(L, Transparent, "Boolean"),
      CV_ACCESSOR_ROW(L, WordWrap, "Boolean"),
  };
}

// Clear sets the text to an empty string, so it fires whatever SetText fires. Text is declared as
// TCaption and crosses as std::u16string in both directions.
std::vector<ImportRow> CustomEditRows() {
  using E = TCustomEdit;
  return {
      Direct("Procedure Clear", [](E* self) { self->SetText(u""); }),
      Property(
          "Text", "TCaption", 0, [](E* self) { return self->Text(); },
          [](E* self, const std::u16string& v) { self->SetText(v); }),
      CV_ACCESSOR_ROW(E, ReadOnly, "Boolean"),
      CV_ACCESSOR_ROW(E, MaxLength, "Integer"),
      CV_ACCESSOR_ROW(E, CharCase, "TEditCharCase"),
      CV_ACCESSOR_ROW(E, AutoSelect, "Boolean"),
      BorderStyleRow<E>(),
      CV_FIELD_ROW(E, OnChange, "TNotifyEvent"),
  };
}

// TMemo is listed under TCustomEdit, so Text, Clear, ReadOnly and OnChange come from those rows.
// Here it adds the lines, scrolling and wrapping options and its own Alignment.
std::vector<ImportRow> MemoRows() {
  using M = TMemo;
  return {
      CV_ACCESSOR_ROW(M, Lines, "TStrings"),       CV_ACCESSOR_ROW(M, ScrollBars, "TScrollStyle"),
      CV_ACCESSOR_ROW(M, WordWrap, "Boolean"),     CV_ACCESSOR_ROW(M, WantReturns, "Boolean"),
      CV_ACCESSOR_ROW(M, WantTabs, "Boolean"),     CV_ACCESSOR_ROW(M, Alignment, "TAlignment"),
  };
}

// TButton derives directly from TWinControl in the table, so it carries its own Caption row.
std::vector<ImportRow> ButtonRows() {
  using B = TButton;
  return {
      // A click as the user's: OnClick, then the button's modal result.
      Virtual("Procedure Click", &B::Click),
      CaptionRow(),
      CV_ACCESSOR_ROW(B, Cancel, "Boolean"),
      CV_ACCESSOR_ROW(B, Default, "Boolean"),
      CV_ACCESSOR_ROW(B, ModalResult, "TModalResult"),
  };
}

// Alignment uses LeftRightRow, so the check box's one-byte side crosses as TLeftRight, as it does
// for TRadioButton.
std::vector<ImportRow> CustomCheckBoxRows() {
  using K = TCustomCheckBox;
  return {
      CV_ACCESSOR_ROW(K, State, "TCheckBoxState"),
      CV_ACCESSOR_ROW(K, Checked, "Boolean"),
      CV_ACCESSOR_ROW(K, AllowGrayed, "Boolean"),
      LeftRightRow<K>(),
  };
}

// TRadioButton has no custom base in the table, so Caption, Checked and Alignment are all declared
// here.
std::vector<ImportRow> RadioButtonRows() {
  using R = TRadioButton;
  return {CaptionRow(), CV_ACCESSOR_ROW(R, Checked, "Boolean"), LeftRightRow<R>()};
}

std::vector<ImportRow> CustomComboBoxRows() {
  using K = TCustomComboBox;
  return {
      Direct("Procedure Clear",
             [](K* self) {
               // The combo box's Clear empties the item list and then sets the edit text to empty.
               // The edit's Clear only resets the text.
               self->Items()->Clear();
               self->SetText(u"");
             }),
      CV_ACCESSOR_ROW(K, Items, "TStrings"),
      CV_ACCESSOR_ROW(K, ItemIndex, "Integer"),
      Property(
          "Text", "TCaption", 0, [](K* self) { return self->Text(); },
          [](K* self, const std::u16string& v) { self->SetText(v); }),
      CV_ACCESSOR_ROW(K, Style, "TComboBoxStyle"),
      CV_ACCESSOR_ROW(K, Sorted, "Boolean"),
      CV_ACCESSOR_ROW(K, DropDownCount, "Integer"),
      CV_FIELD_ROW(K, OnChange, "TNotifyEvent"),
      CV_FIELD_ROW(K, OnSelect, "TNotifyEvent"),
      CV_FIELD_ROW(K, OnDropDown, "TNotifyEvent"),
      CV_FIELD_ROW(K, OnCloseUp, "TNotifyEvent"),
  };
}

std::vector<ImportRow> CustomListBoxRows() {
  using L = TCustomListBox;
  return {
      Direct("Procedure Clear", [](L* self) { self->Clear(); }),
      CV_ACCESSOR_ROW(L, Items, "TStrings"),
      CV_ACCESSOR_ROW(L, ItemIndex, "Integer"),
      CV_ACCESSOR_ROW(L, MultiSelect, "Boolean"),
      CV_ACCESSOR_ROW(L, ExtendedSelect, "Boolean"),
      Property(
          "Selected", "Boolean Integer", 0, [](L* self, int32_t i) { return self->Selected(i); },
          [](L* self, bool v, int32_t i) { self->SetSelected(i, v); }),
      CV_READ_ROW(L, SelCount, "Integer"),
      CV_ACCESSOR_ROW(L, Sorted, "Boolean"),
      CV_ACCESSOR_ROW(L, TopIndex, "Integer"),
      CV_ACCESSOR_ROW(L, Columns, "Integer"),
      CV_ACCESSOR_ROW(L, IntegralHeight, "Boolean"),
      CV_ACCESSOR_ROW(L, ItemHeight, "Integer"),
      CV_ACCESSOR_ROW(L, Style, "TListBoxStyle"),
      BorderStyleRow<L>(),
  };
}

std::vector<ImportRow> ScrollBarRows() {
  using S = TScrollBar;
  return {
      Direct("Procedure SetParams( APosition, AMin, AMax : Integer)",
             [](S* self, int32_t position, int32_t min, int32_t max) { self->SetParams(position, min, max); }),
      CV_ACCESSOR_ROW(S, Kind, "TScrollBarKind"),
      CV_ACCESSOR_ROW(S, Min, "Integer"),
      CV_ACCESSOR_ROW(S, Max, "Integer"),
      CV_ACCESSOR_ROW(S, Position, "Integer"),
      CV_ACCESSOR_ROW(S, SmallChange, "TScrollBarInc"),
      CV_ACCESSOR_ROW(S, LargeChange, "TScrollBarInc"),
      CV_ACCESSOR_ROW(S, PageSize, "Integer"),
      CV_FIELD_ROW(S, OnChange, "TNotifyEvent"),
      CV_FIELD_ROW(S, OnScroll, "TScrollEvent"),
  };
}

// The unit is static and built once, as in the extra controls. TComboBox and TListBox pass no rows
// of their own, so each gets only the shift-state events on top of its custom base's rows.
const ImportUnit& Unit() {
  static const ImportUnit unit = {{
      {"TCustomLabel", "TGraphicControl", &TCustomLabel::StaticClassInfo, &CustomLabelRows},
      {"TLabel", "TCustomLabel", &TLabel::StaticClassInfo,
       +[]() -> std::vector<script::ImportRow> {
         return WithShiftStateEvents(TLabel::StaticClassInfo(), {CaptionRow()});
       }},
      {"TCustomEdit", "TWinControl", &TCustomEdit::StaticClassInfo, &CustomEditRows},
      {"TEdit", "TCustomEdit", &TEdit::StaticClassInfo,
       +[]() -> std::vector<script::ImportRow> {
         // PasswordChar is declared only; its value is read and written through TEdit's
         // published-property table, not through a typed helper.
         return WithShiftStateEvents(TEdit::StaticClassInfo(), {PublishedProperty("PasswordChar", "Char", 0)});
       }},
      {"TMemo", "TCustomEdit", &TMemo::StaticClassInfo,
       +[]() -> std::vector<script::ImportRow> { return WithShiftStateEvents(TMemo::StaticClassInfo(), MemoRows()); }},
      {"TButton", "TWinControl", &TButton::StaticClassInfo,
       +[]() -> std::vector<script::ImportRow> {
         return WithShiftStateEvents(TButton::StaticClassInfo(), ButtonRows());
       }},
      {"TCustomCheckBox", "TWinControl", &TCustomCheckBox::StaticClassInfo, &CustomCheckBoxRows},
      {"TCheckBox", "TCustomCheckBox", &TCheckBox::StaticClassInfo,
       +[]() -> std::vector<script::ImportRow> {
         return WithShiftStateEvents(TCheckBox::StaticClassInfo(), {CaptionRow()});
       }},
      {"TRadioButton", "TWinControl", &TRadioButton::StaticClassInfo,
       +[]() -> std::vector<script::ImportRow> {
         return WithShiftStateEvents(TRadioButton::StaticClassInfo(), RadioButtonRows());
       }},
      {"TCustomComboBox", "TWinControl", &TCustomComboBox::StaticClassInfo, &CustomComboBoxRows},
      {"TComboBox", "TCustomComboBox", &TComboBox::StaticClassInfo,
       +[]() -> std::vector<script::ImportRow> { return WithShiftStateEvents(TComboBox::StaticClassInfo()); }},
      {"TGroupBox", "TCustomControl", &TGroupBox::StaticClassInfo,
       +[]() -> std::vector<script::ImportRow> {
         return WithShiftStateEvents(TGroupBox::StaticClassInfo(), {CaptionRow()});
       }},
      {"TCustomListBox", "TWinControl", &TCustomListBox::StaticClassInfo, &CustomListBoxRows},
      {"TListBox", "TCustomListBox", &TListBox::StaticClassInfo,
       +[]() -> std::vector<script::ImportRow> { return WithShiftStateEvents(TListBox::StaticClassInfo()); }},
      {"TScrollBar", "TWinControl", &TScrollBar::StaticClassInfo,
       +[]() -> std::vector<script::ImportRow> {
         return WithShiftStateEvents(TScrollBar::StaticClassInfo(), ScrollBarRows());
       }},
  }};
  return unit;
}

}  // namespace

// The enumerations and event types are declared before DeclareImportUnit because the class rows
// name them. TScrollCode comes before TScrollEvent, whose parameter list uses it.
void DeclareImport_StdCtrls(Engine& engine) {
  engine.DeclareType("TCheckBoxState", "( cbUnchecked, cbChecked, cbGrayed )");
  engine.DeclareType("TComboBoxStyle",
                     "( csDropDown, csSimple, csDropDownList, csOwnerDrawFixed, csOwnerDrawVariable )");
  engine.DeclareType("TEditCharCase", "( ecNormal, ecUpperCase, ecLowerCase )");
  engine.DeclareType("TScrollStyle", "( ssNone, ssHorizontal, ssVertical, ssBoth )");
  engine.DeclareType("TTextLayout", "( tlTop, tlCenter, tlBottom )");
  engine.DeclareType("TListBoxStyle", "( lbStandard, lbOwnerDrawFixed, lbOwnerDrawVariable )");
  engine.DeclareType("TScrollBarKind", "( sbHorizontal, sbVertical )");
  // Declared as an alias of SmallInt, not as an enumeration.
  engine.DeclareType("TScrollBarInc", "SmallInt");
  engine.DeclareType("TScrollCode",
                     "( scLineUp, scLineDown, scPageUp, scPageDown, scPosition, scTrack, scTop, scBottom, "
                     "scEndScroll )");
  // ScrollPos is a var parameter, so a script handler can assign a new value to it.
  engine.DeclareType("TScrollEvent",
                     "Procedure ( Sender : TObject; ScrollCode : TScrollCode; var ScrollPos : Integer)");
  DeclareImportUnit(engine, Unit());
}

// Binds the helpers from the same static table that DeclareImport_StdCtrls declared.
void BindImport_StdCtrls(TPSRuntimeClassImporter& importer) { BindImportUnit(importer, Unit()); }

}  // namespace scriptimport

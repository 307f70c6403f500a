// Members that take or give a TPoint cross it as the graphics unit's
// struct.
//
// TElParagraph, TElParagraphList and TElEditStrings name parents no import
// declares, so scripts see only their own members.
#include "scriptimport/uPSI_ElEdits.h"

#include "scriptimport/ControlRows.h"

#include "controls/ElEdits.h"

namespace scriptimport {

using controls::TCustomElEdit;
using controls::TElAction;
using controls::TElActionList;
using controls::TElEdit;
using controls::TElEditStrings;
using controls::TElMemo;
using rtl::WideString;
using namespace script;

namespace {

// Rows for the edit base. Virtual rows hand over member pointers (PosFromCaret, CaretFromPos and
// the three clipboard calls). Direct rows wrap each call in a lambda, so the script's integers
// arrive as int32_t and Scroll's direction as TElEditScrollDir.
std::vector<ImportRow> CustomEditRows() {
  using E = TCustomElEdit;
  // Text and Hint are TElFString and TLMDString to scripts but cross as WideString: the getter
  // wraps Text() or Hint(), and the setter passes the value to SetText or SetHint. UseXPThemes, at
  // the end, is the one published row here; every other entry has a helper.
  return {
      Direct("Function GetNextWord( Index : integer) : integer", [](E* self, int32_t i) { return self->GetNextWord(i); }),
      Direct("Function GetPrevWord( Index : integer) : integer", [](E* self, int32_t i) { return self->GetPrevWord(i); }),
      Direct("Function CaretFromChar( const CharNum : integer) : TPoint",
             [](E* self, int32_t charNum) { return self->CaretFromChar(charNum); }),
      Direct("Function CharFromCaret( const X, Y : integer) : integer",
             [](E* self, int32_t x, int32_t y) { return self->CharFromCaret(x, y); }),
      Virtual("Function PosFromCaret( const X, Y : integer) : TPoint", &E::PosFromCaret),
      Virtual("Procedure CaretFromPos( APos : TPoint; var ACaretX, ACaretY : integer)", &E::CaretFromPos),
      Direct("Procedure SelectAll", [](E* self) { self->SelectAll(); }),
      Virtual("Procedure CutToClipboard", &E::CutToClipboard),
      Virtual("Procedure CopyToClipboard", &E::CopyToClipboard),
      Virtual("Procedure PasteFromClipboard", &E::PasteFromClipboard),
      Direct("Procedure Undo", [](E* self) { self->Undo(); }),
      Direct("Procedure ClearUndo", [](E* self) { self->ClearUndo(); }),
      Direct("Procedure Scroll( ScrollDir : TElEditScrollDir)",
             [](E* self, controls::TElEditScrollDir d) { self->Scroll(d); }),
      Direct("Procedure ScrollCaret", [](E* self) { self->ScrollCaret(); }),
      Direct("Function GetCanUndo : boolean", [](E* self) { return self->GetCanUndo(); }),
      CV_ACCESSOR_ROW(E, SelStart, "integer"),
      CV_ACCESSOR_ROW(E, SelLength, "integer"),
      CV_ACCESSOR_ROW(E, SelText, "TElFString"),
      CV_ACCESSOR_ROW(E, Modified, "boolean"),
      CV_READ_ROW(E, SelectedText, "TElFString"),
      CV_READ_ROW(E, MouseOver, "boolean"),
      CV_READ_ROW(E, LinesCount, "integer"),
      CV_ACCESSOR_ROW(E, TopLine, "integer"),
      CV_ACCESSOR_ROW(E, LeftChar, "integer"),
      CV_FIELD_ROW(E, LeftMargin, "integer"),
      CV_FIELD_ROW(E, RightMargin, "integer"),
      CV_FIELD_ROW(E, HandleDialogKeys, "boolean"),
      Property(
          "Text", "TElFString", 0, [](E* self) { return WideString(self->Text()); },
          [](E* self, const WideString& v) { self->SetText(v); }),
      CV_FIELD_ROW(E, TopMargin, "integer"),
      CV_FIELD_ROW(E, AlignBottom, "boolean"),
      CV_ACCESSOR_ROW(E, CaretX, "integer"),
      CV_ACCESSOR_ROW(E, CaretY, "integer"),
      CV_ACCESSOR_ROW(E, CaretXY, "TPoint"),
      CV_READ_ROW(E, CanUndo, "boolean"),
      CV_FIELD_ROW(E, NotifyUserChangeOnly, "boolean"),
      CV_FIELD_ROW(E, BorderColorDkShadow, "TColor"),
      CV_FIELD_ROW(E, BorderColorFace, "TColor"),
      CV_FIELD_ROW(E, BorderColorShadow, "TColor"),
      CV_FIELD_ROW(E, BorderColorHighlight, "TColor"),
      CV_FIELD_ROW(E, BorderColorWindow, "TColor"),
      Property(
          "Hint", "TLMDString", 0, [](E* self) { return WideString(self->Hint()); },
          [](E* self, const WideString& v) { self->SetHint(v); }),
      PublishedProperty("UseXPThemes", "boolean", 0),
  };
}

// TElEdit's list; TElMemo's is the same without Multiline. Only the rows
// made with helpers bind; the rest are served by the published properties.
template <class E>
std::vector<ImportRow> EditRows(bool multiline) {
  // E is TElEdit or TElMemo; Unit() passes true for TElEdit and false for TElMemo. The calls
  // switch between published runs and helper rows name by name, because the order of the calls is
  // the order of the rows.
  std::vector<ImportRow> rows;
  AppendPublished(rows, {{"AutoSize", "Boolean"}});
  rows.push_back(CV_ACCESSOR_ROW(E, Alignment, "TAlignment"));
  AppendPublished(rows, {{"Background", "TBitmap"},
                         {"BorderSides", "TLMDBorderSides"},
                         {"CharCase", "TElEditCharCase"},
                         {"UseBackground", "Boolean"},
                         {"RightAlignedText", "Boolean"},
                         {"RightAlignedView", "Boolean"}});
  rows.push_back(CV_ACCESSOR_ROW(E, PasswordChar, "WideChar"));
  AppendPublished(rows, {{"MaxLength", "Integer"}, {"Transparent", "Boolean"}, {"FlatFocusedScrollBars", "Boolean"}});
  rows.push_back(CV_ACCESSOR_ROW(E, ReadOnly, "Boolean"));
  AppendPublished(rows, {{"WantTabs", "Boolean"},
                         {"BorderStyle", "TBorderStyle"},
                         {"AutoSelect", "Boolean"},
                         {"HideSelection", "Boolean"},
                         {"TabSpaces", "Integer"}});
  // Lines is typed TLMDStrings for scripts. The getter returns LinesStrings(), and the setter
  // hands a TLMDWideStrings pointer to SetLines.
  rows.push_back(Property(
      "Lines", "TLMDStrings", 0, [](E* self) { return self->LinesStrings(); },
      [](E* self, classes::TLMDWideStrings* v) { self->SetLines(v); }));
  AppendPublished(rows, {{"Text", "TElFString"}, {"ActiveBorderType", "TElFlatBorderType"}});
  rows.push_back(CV_ACCESSOR_ROW(E, Flat, "Boolean"));
  AppendPublished(rows, {{"InactiveBorderType", "TElFlatBorderType"},
                         {"LineBorderActiveColor", "TColor"},
                         {"LineBorderInactiveColor", "TColor"},
                         {"MaxUndoLevel", "Integer"}});
  rows.push_back(CV_ACCESSOR_ROW(E, WordWrap, "Boolean"));
  // With the flag false, as for TElMemo, this row is skipped and ScrollBars follows WordWrap
  // directly.
  if (multiline) rows.push_back(CV_ACCESSOR_ROW(E, Multiline, "Boolean"));
  AppendPublished(rows, {{"ScrollBars", "TScrollStyle"}, {"UseSystemMenu", "Boolean"}, {"LocalizedSystemMenu", "Boolean"}});
  // The change, selection, paste and click events are field rows. OnPasteClipboardText's type,
  // TElPasteClipboardEvent, is declared in DeclareImport_ElEdits before the edit classes.
  rows.push_back(CV_FIELD_ROW(E, OnChange, "TNotifyEvent"));
  rows.push_back(CV_FIELD_ROW(E, OnSelectionChange, "TNotifyEvent"));
  rows.push_back(CV_FIELD_ROW(E, OnPasteClipboardText, "TElPasteClipboardEvent"));
  rows.push_back(CV_FIELD_ROW(E, OnClick, "TNotifyEvent"));
  rows.push_back(CV_FIELD_ROW(E, OnDblClick, "TNotifyEvent"));
  // The binding layer cannot hand a set (the shift state) to a script
  // handler, so these are served by the published properties.
  AppendPublished(rows, {{"OnMouseDown", "TMouseEvent"}, {"OnMouseMove", "TMouseMoveEvent"}, {"OnMouseUp", "TMouseEvent"},
                         {"OnKeyDown", "TKeyEvent"}});
  // OnKeyPress gets a field row, while OnKeyDown before it and OnKeyUp after it stay published.
  rows.push_back(CV_FIELD_ROW(E, OnKeyPress, "TKeyPressEvent"));
  AppendPublished(rows, {{"OnKeyUp", "TKeyEvent"}});
  // Color and DragCursor are typed Longint in this run.
  AppendPublished(rows, {{"Color", "Longint"},
                         {"Ctl3D", "Boolean"},
                         {"DragCursor", "Longint"},
                         {"DragMode", "TDragMode"},
                         {"Enabled", "Boolean"},
                         {"Font", "TFont"},
                         {"ParentColor", "Boolean"},
                         {"ParentCtl3D", "Boolean"},
                         {"ParentFont", "Boolean"},
                         {"ParentShowHint", "Boolean"},
                         {"PopupMenu", "TPopupMenu"},
                         {"ShowHint", "Boolean"},
                         {"Visible", "Boolean"},
                         // The events again, as the pack declares them twice.
                         {"OnClick", "TNotifyEvent"},
                         {"OnDblClick", "TNotifyEvent"},
                         {"OnDragDrop", "TDragDropEvent"},
                         {"OnDragOver", "TDragOverEvent"},
                         {"OnEndDrag", "TEndDragEvent"},
                         {"OnEnter", "TNotifyEvent"},
                         {"OnExit", "TNotifyEvent"},
                         {"OnKeyDown", "TKeyEvent"},
                         {"OnKeyPress", "TKeyPressEvent"},
                         {"OnKeyUp", "TKeyEvent"},
                         {"OnMouseDown", "TMouseEvent"},
                         {"OnMouseMove", "TMouseMoveEvent"},
                         {"OnMouseUp", "TMouseEvent"}});
  return rows;
}

// Nine classes, declared in two ranges by DeclareImport_ElEdits. Indices 0 to 4 run from TElAction
// to TElEditStrings, and 5 onward are TCustomElEdit, TCustomElMemo, TElMemo and TElEdit. Inserting
// a class before index 5 moves the boundary, and the literal 5 there has to move with it.
const ImportUnit& Unit() {
  using A = TElActionList;
  using S = TElEditStrings;
  static const ImportUnit unit = {{
      {"TElAction", "TPersistent", &TElAction::StaticClassInfo,
       +[]() -> std::vector<script::ImportRow> {
         // TElAction's four rows read the public fields Action, CString, EndPos and StartPos
         // directly. Each passes 1 where the other rows in this file pass 0, and nullptr in place
         // of a setter.
         return {
             Property(
                 "Action", "TElActionType", 1, [](TElAction* self) { return self->Action; }, nullptr),
             Property(
                 "CString", "TElFString", 1, [](TElAction* self) { return self->CString; }, nullptr),
             Property(
                 "EndPos", "TPoint", 1, [](TElAction* self) { return self->EndPos; }, nullptr),
             Property(
                 "StartPos", "TPoint", 1, [](TElAction* self) { return self->StartPos; }, nullptr),
         };
       }},
      {"TElActionList", "TPersistent", &A::StaticClassInfo,
       +[]() -> std::vector<script::ImportRow> {
         // The constructor row builds a TElActionList with new. AddAction takes both points by
         // value as TPoint and the text as WideString. PeekItem and PopItem return pointers to
         // TElAction, the class listed just before.
         return {
             Ctor("Constructor Create", [] { return new A; }),
             Direct("Function PeekItem : TElAction", [](A* self) { return self->PeekItem(); }),
             Direct("Function PopItem : TElAction", [](A* self) { return self->PopItem(); }),
             Direct("Procedure Clear", [](A* self) { self->Clear(); }),
             Direct("Procedure AddAction( AAction : TElActionType; ASPos, AEPos : TPoint; AStr : TElFString)",
                    [](A* self, controls::TElActionType action, classes::TPoint start, classes::TPoint end,
                       const WideString& text) { self->AddAction(action, start, end, text); }),
             Direct("Procedure Lock", [](A* self) { self->Lock(); }),
             Direct("Procedure PushItem( Item : TElAction)", [](A* self, TElAction* item) { self->PushItem(item); }),
             Direct("Procedure UnLock", [](A* self) { self->UnLock(); }),
             CV_READ_ROW(A, CanUndo, "Boolean"),
             CV_ACCESSOR_ROW(A, MaxUndo, "Integer"),
         };
       }},
      {"TElParagraph", "TElWideStringList", &controls::TElParagraph::StaticClassInfo, {}},
      {"TElParagraphList", "TElList", &controls::TElParagraphList::StaticClassInfo, {}},
      {"TElEditStrings", "TElWideStringList", &S::StaticClassInfo,
       +[]() -> std::vector<script::ImportRow> {
         // Script var parameters map onto C++ references, so the callee's writes reach the
         // script's variables. That covers InsertText's caret pair, CaretToParagraph's Paragraph
         // and Index, CaretFromParagraph's caret pair, and CutString's S and RealStr.
         // ParagraphStrings is indexed: for ParagraphStrings[3] := T the setter gets v = T and i =
         // 3, and calls SetParagraphStrings(3, T).
         return {
             Ctor("Constructor Create", [] { return new S; }),
             Direct("Procedure InsertText( var ACaretX, ACaretY : integer; const S : WideString)",
                    [](S* self, int32_t& x, int32_t& y, const WideString& s) { self->InsertText(x, y, s); }),
             Direct("Function IndexToParagraph( index : integer) : Integer",
                    [](S* self, int32_t i) { return self->IndexToParagraph(i); }),
             Direct("Procedure CaretToParagraph( ACaretX, ACaretY : integer; var Paragraph, Index : integer)",
                    [](S* self, int32_t x, int32_t y, int32_t& p, int32_t& i) { self->CaretToParagraph(x, y, p, i); }),
             Direct(
                 "Procedure CaretFromParagraph( Paragraph, Index : integer; var ACaretX, ACaretY : integer)",
                 [](S* self, int32_t p, int32_t i, int32_t& x, int32_t& y) { self->CaretFromParagraph(p, i, x, y); }),
             Direct("Function GetReText : TElFString", [](S* self) { return self->GetReText(); }),
             Direct("Function CutString( var S : TElFString; Len : integer; var RealStr : boolean) : TElFString",
                    [](S* self, WideString& s, int32_t len, bool& real) { return self->CutString(s, len, real); }),
             Property(
                 "ParagraphStrings", "TElFString integer", 0,
                 [](S* self, int32_t i) { return self->ParagraphStrings(i); },
                 [](S* self, const WideString& v, int32_t i) { self->SetParagraphStrings(i, v); }),
             CV_READ_ROW(S, ParagraphCount, "Integer"),
             CV_FIELD_ROW(S, OnChange, "TNotifyEvent"),
         };
       }},
      {"TCustomElEdit", "TElXPThemedControl", &TCustomElEdit::StaticClassInfo, &CustomEditRows},
      {"TCustomElMemo", "TCustomElEdit", &controls::TCustomElMemo::StaticClassInfo, {}},
      {"TElMemo", "TCustomElMemo", &TElMemo::StaticClassInfo,
       +[]() -> std::vector<script::ImportRow> { return EditRows<TElMemo>(false); }},
      {"TElEdit", "TCustomElEdit", &TElEdit::StaticClassInfo,
       +[]() -> std::vector<script::ImportRow> { return EditRows<TElEdit>(true); }},
  }};
  return unit;
}

}  // namespace

// TElActionType comes first because TElAction's Action row and TElActionList's AddAction row both
// name it.
void DeclareImport_ElEdits(Engine& engine) {
  engine.DeclareType("TElActionType",
                     "( atInsert, atDelete, atLineBreak, atGroupBreak, atPaste, atBackSpace, atDeleteSel, atInsertSel )");
  // The edit types come between the list classes and the edits.
  DeclareImportClasses(engine, Unit(), 0, 5);
  // TElEditCharCase is named by the CharCase rows and TElEditScrollDir by Scroll, so both must
  // exist before the range from index 5 is declared.
  engine.DeclareType("TElEditCharCase", "( eecNormal, eecUpperCase, eecLowerCase )");
  engine.DeclareType("TElEditScrollDir", "( esdLineUp, esdLineDown, esdPageUp, esdPageDown )");
  // Not named by any row in this file; the combo box's OnKeyPressEx row in the ElCombos import
  // uses it.
  engine.DeclareType("TElKeyPressExEvent", "Procedure ( Sender : TObject; var Key : TElFString)");
  // Named by the OnPasteClipboardText field row in EditRows.
  engine.DeclareType("TElPasteClipboardEvent", "Procedure ( Sender : TObject; var AClipboardText : TElFString)");
  // The upper bound is classes.size(), so with nine classes this covers indices 5 to 8, and a
  // class appended to Unit() lands in this second range.
  DeclareImportClasses(engine, Unit(), 5, Unit().classes.size());
}

// Binding takes the whole unit in one call; only the declaration side is split around the edit
// types.
void BindImport_ElEdits(TPSRuntimeClassImporter& importer) { BindImportUnit(importer, Unit()); }

}  // namespace scriptimport

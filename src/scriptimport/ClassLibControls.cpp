// The control bases in table form: every member has a helper, since the
// bases publish almost nothing of their own (their descendants do).
#include "scriptimport/ClassLibControls.h"

#include "scriptimport/ControlRows.h"

#include "script/GraphicsImport.h"

#include "controls/Controls.h"
#include "controls/Forms.h"

namespace scriptimport {

using namespace controls;
using namespace script;

namespace {

// The cursor shapes a script may give a control's Cursor.
constexpr std::pair<const char*, int32_t> kCursors[] = {
    {"crDefault", 0},      {"crNone", -1},       {"crArrow", -2},      {"crCross", -3},     {"crIBeam", -4},
    {"crSizeNESW", -6},    {"crSizeNS", -7},     {"crSizeNWSE", -8},   {"crSizeWE", -9},    {"crUpArrow", -10},
    {"crHourGlass", -11},  {"crDrag", -12},      {"crNoDrop", -13},    {"crHSplit", -14},   {"crVSplit", -15},
    {"crMultiDrag", -16},  {"crSQLWait", -17},   {"crNo", -18},        {"crAppStart", -19}, {"crHelp", -20},
    {"crHandPoint", -21},  {"crSizeAll", -22},
};

// Each modal result name is published as a TModalResult constant with the controls library's own
// value.
constexpr std::pair<const char*, int32_t> kModalResults[] = {
    {"mrNone", mrNone},   {"mrOk", mrOk},   {"mrCancel", mrCancel}, {"mrAbort", mrAbort},     {"mrRetry", mrRetry},
    {"mrIgnore", mrIgnore}, {"mrYes", mrYes}, {"mrNo", mrNo},       {"mrAll", mrAll},         {"mrNoToAll", mrNoToAll},
    {"mrYesToAll", mrYesToAll},
};

// Show and Hide pass again=true, so Show brings a form up even when its flag already says visible.
// The Visible setter passes false. Refresh, Repaint and Invalidate all run Refresh.
std::vector<ImportRow> ControlRows() {
  using C = TControl;
  return {
      Direct("Procedure BringToFront", [](C* self) { self->BringToFront(); }),
      Direct("Procedure SendToBack", [](C* self) { self->SendToBack(); }),
      Direct("Procedure Show", [](C* self) { ShowByScript(self, true, true); }),
      Direct("Procedure Hide", [](C* self) { ShowByScript(self, false, true); }),
      Direct("Procedure Refresh", [](C* self) { self->Refresh(); }),
      Direct("Procedure Repaint", [](C* self) { self->Refresh(); }),
      Direct("Procedure Invalidate", [](C* self) { self->Refresh(); }),
      Virtual("Procedure SetBounds( ALeft, ATop, AWidth, AHeight : Integer)", &C::SetBounds),
      CV_ACCESSOR_ROW(C, Left, "Integer"),
      CV_ACCESSOR_ROW(C, Top, "Integer"),
      CV_ACCESSOR_ROW(C, Width, "Integer"),
      CV_ACCESSOR_ROW(C, Height, "Integer"),
      // No frame is drawn around a control, so its client area is all of it.
      Property(
          "ClientWidth", "Integer", 0, [](C* self) { return self->Width(); },
          [](C* self, int32_t v) { self->SetWidth(v); }),
      Property(
          "ClientHeight", "Integer", 0, [](C* self) { return self->Height(); },
          [](C* self, int32_t v) { self->SetHeight(v); }),
      Property(
          "Visible", "Boolean", 0, [](C* self) { return self->Visible(); },
          [](C* self, bool v) { ShowByScript(self, v, false); }),
      CV_ACCESSOR_ROW(C, Enabled, "Boolean"),
      CV_ACCESSOR_ROW(C, Hint, "WideString"),
      CV_ACCESSOR_ROW(C, ShowHint, "Boolean"),
      CV_ACCESSOR_ROW(C, ParentShowHint, "Boolean"),
      CV_ACCESSOR_ROW(C, Align, "TAlign"),
      CV_ACCESSOR_ROW(C, Anchors, "TAnchors"),
      Property(
          "Parent", "TWinControl", 0, [](C* self) { return self->Parent(); },
          [](C* self, TWinControl* v) { self->SetParent(v); }),
      CV_ACCESSOR_ROW(C, Color, "TColor"),
      CV_ACCESSOR_ROW(C, Font, "TFont"),
      CV_ACCESSOR_ROW(C, ParentColor, "Boolean"),
      CV_ACCESSOR_ROW(C, ParentFont, "Boolean"),
      CV_ACCESSOR_ROW(C, Cursor, "TCursor"),
      CV_ACCESSOR_ROW(C, DragCursor, "TCursor"),
      CV_ACCESSOR_ROW(C, DragMode, "TDragMode"),
      CV_ACCESSOR_ROW(C, PopupMenu, "TPopupMenu"),
      CV_FIELD_ROW(C, OnClick, "TNotifyEvent"),
      CV_FIELD_ROW(C, OnDblClick, "TNotifyEvent"),
      CV_FIELD_ROW(C, OnDragDrop, "TDragDropEvent"),
      CV_FIELD_ROW(C, OnDragOver, "TDragOverEvent"),
      CV_FIELD_ROW(C, OnEndDrag, "TEndDragEvent"),
      CV_FIELD_ROW(C, OnStartDrag, "TStartDragEvent"),
  };
}

// Controls and ControlCount have no setter (nullptr), so scripts can only read them. Controls is
// indexed by an Integer, and the count is cut to int32_t to match it.
std::vector<ImportRow> WinControlRows() {
  using W = TWinControl;
  return {
      Direct("Function CanFocus : Boolean", [](W* self) { return self->CanFocus(); }),
      Direct("Function Focused : Boolean", [](W* self) { return self->Focused(); }),
      Direct("Procedure SetFocus", [](W* self) { self->SetFocus(); }),
      Direct("Function ContainsControl( Control : TControl) : Boolean",
             [](W* self, TControl* c) { return self->ContainsControl(c); }),
      Property(
          "Controls", "TControl Integer", 1, [](W* self, int32_t i) { return self->Controls(i); }, nullptr),
      Property("ControlCount", "Integer", 1, [](W* self) { return int32_t(self->ControlCount()); }, nullptr),
      CV_ACCESSOR_ROW(W, TabOrder, "Integer"),
      CV_ACCESSOR_ROW(W, TabStop, "Boolean"),
      CV_ACCESSOR_ROW(W, Ctl3D, "Boolean"),
      CV_ACCESSOR_ROW(W, ParentCtl3D, "Boolean"),
      CV_FIELD_ROW(W, OnEnter, "TNotifyEvent"),
      CV_FIELD_ROW(W, OnExit, "TNotifyEvent"),
      CV_FIELD_ROW(W, OnKeyPress, "TKeyPressEvent"),
  };
}

// One static unit, built on first use, is shared by DeclareImport_Controls and
// BindImport_Controls. Its class entries name the class, the parent, the class info and the row
// builder. Entries with {} publish no members.
const ImportUnit& Unit() {
  static const ImportUnit unit = {{
      // Named by TControl's Parent before its own place.
      {"TWinControl", "TObject", &TWinControl::StaticClassInfo, {}},
      {"TDragObject", "TObject", &TDragObject::StaticClassInfo, {}},
      {"TMenu", "TComponent", &TMenu::StaticClassInfo, {}},
      {"TPopupMenu", "TMenu", &TPopupMenu::StaticClassInfo, {}},
      {"TControl", "TComponent", &TControl::StaticClassInfo, &ControlRows},
      {"TWinControl", "TControl", &TWinControl::StaticClassInfo, &WinControlRows},
      {"TGraphicControl", "TControl", &TGraphicControl::StaticClassInfo, {}},
      {"TCustomControl", "TWinControl", &TCustomControl::StaticClassInfo, {}},
  }};
  // The same object is returned on every call, so declaration and binding see identical entries.
  return unit;
}

}  // namespace

// A non-form control only has its Visible flag set, and hiding a form calls Hide.
void ShowByScript(TControl* control, bool visible, bool again) {
  auto* form = dynamic_cast<TCustomForm*>(control);
  if (form == nullptr) {
    control->SetVisible(visible);
    return;
  }
  if (!visible) {
    form->Hide();
    return;
  }
  // The flag alone does not say the form is shown: one read from its file
  // marked visible has no window yet, so the window decides, and only
  // where no widget set can give one does the flag.
  const bool shown = form->Visible() && (form->HandleAllocated() || WidgetSet() == nullptr);
  // Show passes again, so it always calls Show. Visible := True calls Show only when the form is
  // not already shown. Example: a form read from its file with Visible true and no handle, under a
  // widget set, is not shown, so Show runs.
  if (again || !shown) form->Show();
}

// Adds a published property row for each of the five mouse and key events the class actually has,
// found by FindProp. Events it lacks are left out, and the rows come back extended.
std::vector<ImportRow> WithShiftStateEvents(const classes::TClassInfo& cls, std::vector<ImportRow> rows) {
  static constexpr std::pair<const char*, const char*> kEvents[] = {
      {"OnMouseDown", "TMouseEvent"}, {"OnMouseMove", "TMouseMoveEvent"}, {"OnMouseUp", "TMouseEvent"},
      {"OnKeyDown", "TKeyEvent"},     {"OnKeyUp", "TKeyEvent"},
  };
  for (const auto& [name, type] : kEvents) {
    if (cls.FindProp(name) != nullptr) rows.push_back(PublishedProperty(name, type, 0));
  }
  return rows;
}

// Declares each type before any declaration that names it: TAnchorKind before TAnchors,
// TShiftStateItem before TShiftState, and the event signatures before the unit whose rows use
// them.
void DeclareImport_Controls(Engine& engine) {
  engine.DeclareType("TAlignment", "( taLeftJustify, taRightJustify, taCenter )");
  engine.DeclareType("TLeftRight", "TAlignment");
  engine.DeclareType("TAlign", "( alNone, alTop, alBottom, alLeft, alRight, alClient )");
  engine.DeclareType("TAnchorKind", "( akLeft, akTop, akRight, akBottom )");
  engine.DeclareType("TAnchors", "set of TAnchorKind");
  engine.DeclareType("TMouseButton", "( mbLeft, mbRight, mbMiddle )");
  engine.DeclareType("TShiftStateItem", "( ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble )");
  engine.DeclareType("TShiftState", "set of TShiftStateItem");
  engine.DeclareType("TDragMode", "( dmManual, dmAutomatic )");
  engine.DeclareType("TDragState", "( dsDragEnter, dsDragLeave, dsDragMove )");
  engine.DeclareType("TFormBorderStyle", "( bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin )");
  engine.DeclareType("TBorderStyle", "TFormBorderStyle");
  // Captions and texts are wide, as the controls hold them.
  engine.DeclareType("TCaption", "WideString");
  engine.DeclareType("TCursor", "Integer");
  // Every cursor name becomes a TCursor constant carrying its Integer value.
  for (const auto& [name, value] : kCursors) engine.DeclareConstant(name, "TCursor", rtl::Variant(value));
  engine.DeclareType("TModalResult", "Integer");
  // Menu handles and help contexts are plain numbers to scripts; the pack's
  // units name them in members that would otherwise be left out.
  engine.DeclareType("HMENU", "LongWord");
  engine.DeclareType("THelpContext", "Longint");
  for (const auto& [name, value] : kModalResults) engine.DeclareConstant(name, "TModalResult", rtl::Variant(value));
  engine.DeclareType("TMouseEvent",
                     "Procedure ( Sender : TObject; Button : TMouseButton; Shift : TShiftState; X, Y : Integer)");
  engine.DeclareType("TMouseMoveEvent", "Procedure ( Sender : TObject; Shift : TShiftState; X, Y : Integer)");
  engine.DeclareType("TKeyEvent", "Procedure ( Sender : TObject; var Key : Word; Shift : TShiftState)");
  engine.DeclareType("TKeyPressEvent", "Procedure ( Sender : TObject; var Key : Char)");
  engine.DeclareType("TDragDropEvent", "Procedure ( Sender, Source : TObject; X, Y : Integer)");
  engine.DeclareType("TDragOverEvent",
                     "Procedure ( Sender, Source : TObject; X, Y : Integer; State : TDragState; var Accept : Boolean)");
  engine.DeclareType("TEndDragEvent", "Procedure ( Sender, Target : TObject; X, Y : Integer)");
  // Declared before the class it names; a drag object never reaches a
  // handler here (no drag is carried out), so it passes by value.
  engine.DeclareClass(engine.LookupClass("TObject"), "TDragObject");
  engine.DeclareType("TStartDragEvent", "Procedure ( Sender : TObject; DragObject : TDragObject)");
  // The unit comes last because its rows name TAlign, TAnchors, TCursor, TDragMode and the event
  // types declared above.
  DeclareImportUnit(engine, Unit());
}

// The runtime counterpart binds the same Unit, so the bound rows match the declared ones.
void BindImport_Controls(TPSRuntimeClassImporter& importer) { BindImportUnit(importer, Unit()); }

void TIFPS3CE_Controls::CompileImportEarly(Engine& engine) {
  // Graphics is declared before controls, the same order in which the runtime bindings are queued
  // below.
  DeclareImport_Graphics(engine);
  DeclareImport_Controls(engine);
}

void TIFPS3CE_Controls::RuntimeImportEarly(Engine&, TPSRuntimeClassImporter& importer) {
  // Binding is deferred rather than done now; the graphics binding is queued ahead of the controls
  // binding.
  importer.Defer(&BindImport_Graphics);
  importer.Defer(&BindImport_Controls);
}

}  // namespace scriptimport

// The two spin edits share one member list; the floating one types its
// numbers as Double and adds Precision and Digits. Only the spin-specific
// members have helpers, the inherited edit members are served by the
// published properties.
//
// TElSpinEditError has no members; scripts meet it as a class name (and in
// exception handlers, as a descendant of Exception where the engine
// declares that class).
#include "scriptimport/uPSI_ElSpin.h"

#include "scriptimport/ControlRows.h"

#include "script/ScriptException.h"

#include "controls/ElSpin.h"

namespace scriptimport {

// The script face of the spin edit's error, for the class binding.
class TElSpinEditError : public script::Exception {
  // Unit's first row points at this class's StaticClassInfo and passes an empty member factory
  // ({}), so scripts get the class name and the Exception parent but no members of its own.
  CV_CLASS(TElSpinEditError, script::Exception)
 public:
  TElSpinEditError() = default;
};
CV_CLASS_INFO(TElSpinEditError)

using controls::TElFloatSpinEdit;
using controls::TElSpinEdit;
using namespace script;

namespace {

// S is TElSpinEdit or TElFloatSpinEdit; `number` the script type of Value
// and its companions.
template <class S>
std::vector<ImportRow> SpinRows(const char* number) {
  // The spin-specific rows come first, in this order. Value, MaxValue, MinValue, Increment and
  // LargeIncrement all take `number` as their script type, so SpinRows<TElSpinEdit>("Integer")
  // declares Value as Integer while the floating edit's call with "Double" declares it as Double.
  // MouseOver gets a read row only, and ButtonType and ButtonDirection are given by name and enum
  // type with flag 0 instead of through a helper macro.
  std::vector<ImportRow> rows = {
      CV_READ_ROW(S, MouseOver, "Boolean"),
      CV_ACCESSOR_ROW(S, Modified, "Boolean"),
      CV_ACCESSOR_ROW(S, Value, number),
      CV_ACCESSOR_ROW(S, MaxValue, number),
      CV_ACCESSOR_ROW(S, MinValue, number),
      CV_FIELD_ROW(S, AllowEdit, "Boolean"),
      CV_ACCESSOR_ROW(S, Increment, number),
      CV_ACCESSOR_ROW(S, LargeIncrement, number),
      CV_FIELD_ROW(S, ButtonWidth, "Integer"),
      CV_FIELD_ROW(S, UseButtonWidth, "Boolean"),
      PublishedProperty("ButtonType", "TElSpinBtnType", 0),
      CV_FIELD_ROW(S, ButtonColor, "TColor"),
      PublishedProperty("ButtonDirection", "TElSpinBtnDir", 0),
      CV_ACCESSOR_ROW(S, ValueUndefined, "Boolean"),
      CV_ACCESSOR_ROW(S, ReadOnly, "Boolean"),
      CV_FIELD_ROW(S, UseXPThemes, "Boolean"),
      CV_FIELD_ROW(S, ButtonThinFrame, "Boolean"),
      CV_FIELD_ROW(S, ButtonFlat, "Boolean"),
      CV_FIELD_ROW(S, ButtonOldStyled, "Boolean"),
      CV_FIELD_ROW(S, ButtonShowBorder, "Boolean"),
      CV_FIELD_ROW(S, OnUpClick, "TNotifyEvent"),
      CV_FIELD_ROW(S, OnDownClick, "TNotifyEvent"),
  };
  // Each pair is a name followed by its script type, and none of them depends on S, so both spin
  // edits receive the same inherited list, placed after the spin-specific rows.
  AppendPublished(rows, {{"VertScrollBarStyles", "TElCtrlScrollBarStyles"},
                         {"HorzScrollBarStyles", "TElCtrlScrollBarStyles"},
                         {"UseCustomScrollBars", "Boolean"},
                         {"Alignment", "TAlignment"},
                         {"BorderSides", "TLMDBorderSides"},
                         {"MaxLength", "Integer"},
                         {"Transparent", "Boolean"},
                         {"FocusedSelectColor", "TColor"},
                         {"FocusedSelectTextColor", "TColor"},
                         {"HideSelection", "Boolean"},
                         {"HideSelectColor", "TColor"},
                         {"HideSelectTextColor", "TColor"},
                         {"HighlightAlphaLevel", "Integer"},
                         {"LinkedControl", "TControl"},
                         {"LinkedControlPosition", "TElLinkCtlPos"},
                         {"LinkedControlSpacing", "Integer"},
                         {"ImageForm", "TElImageForm"},
                         {"UseDisabledColors", "Boolean"},
                         {"DisabledColor", "TColor"},
                         {"DisabledFontColor", "TColor"},
                         {"OnMouseEnter", "TNotifyEvent"},
                         {"OnMouseLeave", "TNotifyEvent"},
                         {"OnChange", "TNotifyEvent"},
                         {"OnSelectionChange", "TNotifyEvent"},
                         {"ActiveBorderType", "TElFlatBorderType"},
                         {"AutoSelect", "Boolean"},
                         {"AutoSize", "Boolean"},
                         {"Background", "TBitmap"},
                         {"BorderStyle", "TBorderStyle"},
                         {"Color", "TColor"},
                         {"Ctl3D", "Boolean"},
                         {"DragCursor", "TCursor"},
                         {"DragMode", "TDragMode"},
                         {"Enabled", "Boolean"},
                         {"Font", "TFont"},
                         {"Flat", "Boolean"},
                         {"InactiveBorderType", "TElFlatBorderType"},
                         {"LineBorderActiveColor", "TColor"},
                         {"LineBorderInactiveColor", "TColor"},
                         {"ParentColor", "Boolean"},
                         {"ParentCtl3D", "Boolean"},
                         {"ParentFont", "Boolean"},
                         {"ParentShowHint", "Boolean"},
                         {"PopupMenu", "TPopupMenu"},
                         {"ShowHint", "Boolean"},
                         {"UseBackground", "Boolean"},
                         {"UseSystemMenu", "Boolean"},
                         {"Visible", "Boolean"},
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
                         {"OnMouseUp", "TMouseEvent"},
                         {"OnStartDrag", "TStartDragEvent"}});
  // Pushed after the inherited block, so for TElSpinEdit this is the last row; the floating edit's
  // two extra rows follow it.
  rows.push_back(CV_FIELD_ROW(S, AutoDisableSpinButtons, "Boolean"));
  return rows;
}

// Builds the floating edit's list from the shared one with Double as the number type, then appends
// Precision and Digits at the end. Its list therefore has the whole-number edit's layout plus two
// trailing rows.
std::vector<ImportRow> FloatSpinRows() {
  std::vector<ImportRow> rows = SpinRows<TElFloatSpinEdit>("Double");
  rows.push_back(CV_ACCESSOR_ROW(TElFloatSpinEdit, Precision, "integer"));
  rows.push_back(CV_ACCESSOR_ROW(TElFloatSpinEdit, Digits, "Integer"));
  return rows;
}

// Built once, on the first call, as a function-local static and returned by reference, so
// DeclareImport_ElSpin and BindImport_ElSpin read the same table. Each class row holds its row
// factory as a plain function pointer: the unary + turns the captureless lambda for TElSpinEdit
// into one, matching &FloatSpinRows. Both spin edits name TCustomElEdit as their parent.
const ImportUnit& Unit() {
  static const ImportUnit unit = {{
      {"TElSpinEditError", "Exception", &TElSpinEditError::StaticClassInfo, {}},
      {"TElSpinEdit", "TCustomElEdit", &TElSpinEdit::StaticClassInfo,
       +[]() -> std::vector<script::ImportRow> { return SpinRows<TElSpinEdit>("Integer"); }},
      {"TElFloatSpinEdit", "TCustomElEdit", &TElFloatSpinEdit::StaticClassInfo, &FloatSpinRows},
  }};
  return unit;
}

}  // namespace

// The compile-time half: the plug-in calls it from CompileImportEarly so scripts can name these
// classes and their members.
void DeclareImport_ElSpin(Engine& engine) { DeclareImportUnit(engine, Unit()); }

// The run-time half, which the plug-in hands to importer.Defer instead of calling it directly; it
// binds the same table the declaration used.
void BindImport_ElSpin(TPSRuntimeClassImporter& importer) { BindImportUnit(importer, Unit()); }

}  // namespace scriptimport

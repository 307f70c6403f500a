// The check item's visible properties all have helpers; the check box binds
// only AllowGrayed and State, the radio button nothing (published access).
#include "scriptimport/uPSI_ElCheckCtl.h"

#include "scriptimport/ControlRows.h"

#include "controls/ElCheckCtl.h"

namespace scriptimport {

using controls::TElCheckBox;
using controls::TElCheckItem;
using controls::TElRadioButton;
using namespace script;

namespace {

// The names the check box and the radio button share, after AllowGrayed
// and State, in declaration order.
void AppendCheckControlRows(std::vector<ImportRow>& rows) {
  // Both TElCheckBox and TElRadioButton append these 24 names, so a change here reaches both
  // classes. Color is typed Longint in this shared list.
  AppendPublished(rows, {{"Checked", "Boolean"},
                         {"TextDrawType", "TLMDTextDrawType"},
                         {"Caption", "TElFString"},
                         {"PopupMenu", "TPopupMenu"},
                         {"Color", "Longint"},
                         {"ParentColor", "Boolean"},
                         {"Font", "TFont"},
                         {"ParentFont", "Boolean"},
                         {"ParentShowHint", "Boolean"},
                         {"UseXPThemes", "Boolean"},
                         {"OnClick", "TNotifyEvent"},
                         {"OnDblClick", "TNotifyEvent"},
                         {"OnMouseDown", "TMouseEvent"},
                         {"OnMouseMove", "TMouseMoveEvent"},
                         {"OnMouseUp", "TMouseEvent"},
                         {"OnDragDrop", "TDragDropEvent"},
                         {"OnDragOver", "TDragOverEvent"},
                         {"OnEndDrag", "TEndDragEvent"},
                         {"OnEnter", "TNotifyEvent"},
                         {"OnExit", "TNotifyEvent"},
                         {"OnKeyDown", "TKeyEvent"},
                         {"OnKeyPress", "TKeyPressEvent"},
                         {"OnKeyUp", "TKeyEvent"},
                         {"OnStartDrag", "TStartDragEvent"}});
}

// TElCheckItem's rows alternate published runs with helper rows instead of grouping them, because
// the order of the calls is the order of the rows. The list runs from CheckSound, SoundMap and
// CheckAlignment through UseCustomGlyphs and Glyph down to WordWrap.
std::vector<ImportRow> CheckItemRows() {
  using I = TElCheckItem;
  std::vector<ImportRow> rows;
  AppendPublished(rows, {{"CheckSound", "TElSoundName"}, {"SoundMap", "TElSoundMap"}, {"CheckAlignment", "TLeftRight"}});
  rows.push_back(CV_FIELD_ROW(I, UseCustomGlyphs, "Boolean"));
  rows.push_back(CV_ACCESSOR_ROW(I, Glyph, "TBitmap"));
  rows.push_back(CV_FIELD_ROW(I, Flat, "Boolean"));
  AppendPublished(rows, {{"ImageForm", "TElImageForm"}});
  rows.push_back(CV_FIELD_ROW(I, AutoSize, "Boolean"));
  rows.push_back(CV_FIELD_ROW(I, IsHTML, "Boolean"));
  rows.push_back(CV_FIELD_ROW(I, FlatAlways, "Boolean"));
  AppendPublished(rows, {{"Images", "TCustomImageList"}, {"AlphaForImages", "TCustomImageList"}});
  rows.push_back(CV_FIELD_ROW(I, UseImageList, "Boolean"));
  rows.push_back(CV_FIELD_ROW(I, EndEllipsis, "Boolean"));
  rows.push_back(CV_FIELD_ROW(I, Modified, "Boolean"));
  rows.push_back(CV_ACCESSOR_ROW(I, Cursor, "TCursor"));
  rows.push_back(CV_FIELD_ROW(I, LinkColor, "TColor"));
  rows.push_back(CV_FIELD_ROW(I, LinkPopupMenu, "TPopupMenu"));
  rows.push_back(CV_FIELD_ROW(I, LinkStyle, "TFontStyles"));
  AppendPublished(rows, {{"OnImageNeeded", "TElHTMLImageNeededEvent"}});
  // OnLinkClick gets a helper row, while OnImageNeeded just above is served by its published
  // property.
  rows.push_back(CV_FIELD_ROW(I, OnLinkClick, "TElHTMLLinkClickEvent"));
  rows.push_back(CV_FIELD_ROW(I, CheckMargin, "Integer"));
  rows.push_back(CV_FIELD_ROW(I, HandleDialogKeys, "Boolean"));
  rows.push_back(CV_FIELD_ROW(I, ReadOnly, "Boolean"));
  rows.push_back(CV_FIELD_ROW(I, WordWrap, "Boolean"));
  return rows;
}

// The two helper rows go in before the shared list, so AllowGrayed and State precede Checked.
// These are the only helper rows either check control binds; everything else in both lists is
// published.
std::vector<ImportRow> CheckBoxRows() {
  std::vector<ImportRow> rows = {
      CV_ACCESSOR_ROW(TElCheckBox, AllowGrayed, "Boolean"),
      CV_ACCESSOR_ROW(TElCheckBox, State, "TCheckBoxState"),
  };
  AppendCheckControlRows(rows);
  return rows;
}

// Starts from an empty vector, so the radio button gets the shared names only and no helper row.
std::vector<ImportRow> RadioButtonRows() {
  std::vector<ImportRow> rows;
  AppendCheckControlRows(rows);
  return rows;
}

// TElCheckItem sits on TElButtonControl, which comes from the ElBtnCtl import. It is listed first,
// ahead of the two classes that name it as parent.
const ImportUnit& Unit() {
  static const ImportUnit unit = {{
      {"TElCheckItem", "TElButtonControl", &TElCheckItem::StaticClassInfo, &CheckItemRows},
      {"TElCheckBox", "TElCheckItem", &TElCheckBox::StaticClassInfo, &CheckBoxRows},
      {"TElRadioButton", "TElCheckItem", &TElRadioButton::StaticClassInfo, &RadioButtonRows},
  }};
  return unit;
}

}  // namespace

// Declares the three classes from the shared static table, each parent before its child.
void DeclareImport_ElCheckCtl(Engine& engine) { DeclareImportUnit(engine, Unit()); }

void BindImport_ElCheckCtl(TPSRuntimeClassImporter& importer) { BindImportUnit(importer, Unit()); }

}  // namespace scriptimport

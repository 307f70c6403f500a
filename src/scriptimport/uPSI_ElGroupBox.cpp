// No property helper at all: the listed properties are served by the
// published properties of the same name.
#include "scriptimport/uPSI_ElGroupBox.h"

#include "scriptimport/ControlRows.h"

#include "controls/ElGroups.h"

namespace scriptimport {

using namespace script;

namespace {

// Unit() stores this function, not the list it returns, so the rows are built whenever the table's
// builder is called.
std::vector<ImportRow> GroupBoxRows() {
  std::vector<ImportRow> rows;
  // Each pair becomes one row whose name and script type are taken as written, in listed order;
  // for example {"Caption", "TLMDString"} gives scripts a Caption property typed TLMDString.
  AppendPublished(
      rows,
      {{"AutoDisableChildren", "Boolean"}, {"BorderSides", "TLMDBorderSides"}, {"Caption", "TLMDString"},
       {"CaptionColor", "TColor"}, {"CheckBoxChecked", "Boolean"}, {"CheckSound", "TElSoundName"},
       {"Color", "TColor"}, {"Ctl3D", "Boolean"}, {"DragCursor", "TCursor"}, {"DragMode", "TDragMode"},
       {"Enabled", "Boolean"}, {"Flat", "Boolean"}, {"FlatAlways", "Boolean"}, {"Font", "TFont"},
       {"Glyph", "TBitmap"}, {"ImageForm", "TElImageForm"}, {"Images", "TCustomImageList"},
       {"AlphaForImages", "TCustomImageList"}, {"MoneyFlat", "Boolean"}, {"MoneyFlatInactiveColor", "TColor"},
       {"MoneyFlatActiveColor", "TColor"}, {"MoneyFlatDownColor", "TColor"}, {"IsHTML", "Boolean"},
       {"ParentCtl3D", "Boolean"}, {"ParentColor", "Boolean"}, {"ParentFont", "Boolean"},
       {"ParentShowHint", "Boolean"}, {"PopupMenu", "TPopupMenu"}, {"ShowCheckBox", "Boolean"},
       {"ShowFocus", "Boolean"}, {"ShowHint", "Boolean"}, {"SoundMap", "TElSoundMap"},
       {"Transparent", "Boolean"}, {"TransparentXPThemes", "Boolean"}, {"UseCustomGlyphs", "Boolean"},
       {"UseImageList", "Boolean"}, {"UseXPThemes", "Boolean"}, {"Visible", "Boolean"},
       {"OnClick", "TNotifyEvent"}, {"OnDblClick", "TNotifyEvent"}, {"OnDragDrop", "TDragDropEvent"},
       {"OnDragOver", "TDragOverEvent"}, {"OnEndDrag", "TEndDragEvent"}, {"OnEnter", "TNotifyEvent"},
       {"OnExit", "TNotifyEvent"}, {"OnMouseDown", "TMouseEvent"}, {"OnMouseUp", "TMouseEvent"},
       {"OnMouseMove", "TMouseMoveEvent"}, {"OnKeyDown", "TKeyEvent"}, {"OnKeyUp", "TKeyEvent"},
       {"OnKeyPress", "TKeyPressEvent"}, {"OnStartDrag", "TStartDragEvent"}});
  return rows;
}

// A static local, so the table is built once on first call and the same object serves both
// DeclareImport_ElGroupBox and BindImport_ElGroupBox; the declared and the bound class lists
// therefore cannot differ.
const ImportUnit& Unit() {
  // Each entry holds the script class name, its parent's name, the native class info and a row
  // builder. The custom base passes an empty builder and adds no members of its own. It is listed
  // first so that TElGroupBox can name it as parent.
  static const ImportUnit unit = {{
      {"TCustomElGroupBox", "TCustomElPanel", &controls::TCustomElGroupBox::StaticClassInfo, {}},
      {"TElGroupBox", "TCustomElGroupBox", &controls::TElGroupBox::StaticClassInfo, &GroupBoxRows},
  }};
  return unit;
}

}  // namespace

// Declares both classes and their rows from the shared table.
void DeclareImport_ElGroupBox(Engine& engine) { DeclareImportUnit(engine, Unit()); }

// Handed to importer.Defer by TPSImport_ElGroupBox rather than called directly from
// RuntimeImportEarly.
void BindImport_ElGroupBox(TPSRuntimeClassImporter& importer) { BindImportUnit(importer, Unit()); }

}  // namespace scriptimport

// The extra controls in table form.
#include "scriptimport/ClassLibExtCtrls.h"

#include "scriptimport/ClassLibControls.h"
#include "scriptimport/ControlRows.h"

#include "controls/ExtCtrls.h"

namespace scriptimport {

using namespace controls;
using namespace script;

namespace {

std::vector<ImportRow> CustomPanelRows() {
  using P = TCustomPanel;
  return {
      CV_ACCESSOR_ROW(P, Alignment, "TAlignment"),
      CV_ACCESSOR_ROW(P, BevelInner, "TPanelBevel"),
      CV_ACCESSOR_ROW(P, BevelOuter, "TPanelBevel"),
      CV_ACCESSOR_ROW(P, BevelWidth, "Integer"),
      CV_ACCESSOR_ROW(P, BorderWidth, "Integer"),
      BorderStyleRow<P>(),
  };
}

std::vector<ImportRow> CustomRadioGroupRows() {
  using G = TCustomRadioGroup;
  return {
      CV_ACCESSOR_ROW(G, Items, "TStrings"),
      CV_ACCESSOR_ROW(G, ItemIndex, "Integer"),
      CV_ACCESSOR_ROW(G, Columns, "Integer"),
  };
}

const ImportUnit& Unit() {
  static const ImportUnit unit = {{
      {"TBevel", "TGraphicControl", &TBevel::StaticClassInfo,
       {CV_ACCESSOR_ROW(TBevel, Shape, "TBevelShape"), CV_ACCESSOR_ROW(TBevel, Style, "TBevelStyle")}},
      {"TCustomPanel", "TCustomControl", &TCustomPanel::StaticClassInfo, CustomPanelRows()},
      {"TPanel", "TCustomPanel", &TPanel::StaticClassInfo, WithShiftStateEvents(TPanel::StaticClassInfo(), {CaptionRow()})},
      {"TCustomRadioGroup", "TCustomControl", &TCustomRadioGroup::StaticClassInfo, CustomRadioGroupRows()},
      {"TRadioGroup", "TCustomRadioGroup", &TRadioGroup::StaticClassInfo, {CaptionRow()}},
      {"TTimer", "TComponent", &TTimer::StaticClassInfo,
       {CV_ACCESSOR_ROW(TTimer, Enabled, "Boolean"), CV_ACCESSOR_ROW(TTimer, Interval, "Cardinal"),
        CV_FIELD_ROW(TTimer, OnTimer, "TNotifyEvent")}},
  }};
  return unit;
}

}  // namespace

void DeclareImport_ExtCtrls(Engine& engine) {
  engine.DeclareType("TBevelShape", "( bsBox, bsFrame, bsTopLine, bsBottomLine, bsLeftLine, bsRightLine, bsSpacer )");
  engine.DeclareType("TBevelStyle", "( bsLowered, bsRaised )");
  engine.DeclareType("TPanelBevel", "( bvNone, bvLowered, bvRaised, bvSpace )");
  DeclareImportUnit(engine, Unit());
}

void BindImport_ExtCtrls(TPSRuntimeClassImporter& importer) { BindImportUnit(importer, Unit()); }

}  // namespace scriptimport

// Every declared property has helpers.
#include "scriptimport/uPSI_ElLabel.h"

#include "scriptimport/ControlRows.h"

#include "controls/ElCheckCtl.h"

namespace scriptimport {

using controls::TElLabel;
using namespace script;

namespace {

// Uses the same cached-table pattern as the other units: it is built once on first call and shared
// by the declare and bind steps.
const ImportUnit& Unit() {
  using L = TElLabel;
  // The unary plus turns the captureless lambda into a plain function pointer, the same form the
  // other tables pass as &SomeRowsFunction.
  static const ImportUnit unit = {{
      {"TElLabel", "TCustomElLabel", &L::StaticClassInfo,
       +[]() -> std::vector<script::ImportRow> {
         // Fifteen rows, all built with CV_FIELD_ROW. Three of them (Effect, ExtrudePosition and
         // Style) are typed with the enums that DeclareImport_ElLabel declares.
         return {
             CV_FIELD_ROW(L, DarkColor, "TColor"),
             CV_FIELD_ROW(L, Depth, "Integer"),
             CV_FIELD_ROW(L, DisabledDarkColor, "TColor"),
             CV_FIELD_ROW(L, DisabledLightColor, "TColor"),
             CV_FIELD_ROW(L, Effect, "TElLabelEffectStyle"),
             CV_FIELD_ROW(L, ExtrudePosition, "TElLabelExtrudePosition"),
             CV_FIELD_ROW(L, FarColor, "TColor"),
             CV_FIELD_ROW(L, LightColor, "TColor"),
             CV_FIELD_ROW(L, NearColor, "TColor"),
             CV_FIELD_ROW(L, OutlineColor, "TColor"),
             CV_FIELD_ROW(L, ShadowColor, "TColor"),
             CV_FIELD_ROW(L, Striated, "Boolean"),
             CV_FIELD_ROW(L, Style, "TElLabelTextStyle"),
             CV_FIELD_ROW(L, XOffset, "Integer"),
             CV_FIELD_ROW(L, YOffset, "Integer"),
         };
       }},
  }};
  return unit;
}

}  // namespace

// The three enum types must exist before DeclareImportUnit runs, since the Style, Effect and
// ExtrudePosition rows name them. Moving these calls after it would leave those rows with unknown
// types.
void DeclareImport_ElLabel(Engine& engine) {
  engine.DeclareType("TElLabelTextStyle", "( ltsNormal, ltsEmbossed, ltsRecessed, ltsOutlined )");
  engine.DeclareType("TElLabelEffectStyle", "( lesNone, lesShadow, lesExtrude )");
  engine.DeclareType("TElLabelExtrudePosition",
                     "( lepLeft, lepLeftTop, lepTop, lepRightTop, lepRight, lepRightBottom, lepBottom, lepLeftBottom )");
  DeclareImportUnit(engine, Unit());
}

// Binds against the same cached table the declare step used.
void BindImport_ElLabel(TPSRuntimeClassImporter& importer) { BindImportUnit(importer, Unit()); }

}  // namespace scriptimport

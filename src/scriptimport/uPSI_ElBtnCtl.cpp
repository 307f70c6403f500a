// Every declared property has helpers; the action link is a name only (its
// parent, TWinControlActionLink, is declared by no import).
#include "scriptimport/uPSI_ElBtnCtl.h"

#include "scriptimport/ControlRows.h"

#include "controls/ElButtons.h"

namespace scriptimport {

using controls::TElButtonControl;
using rtl::WideString;
using namespace script;

namespace {

// The unit holds two classes. TElButtonControl has full rows. TElButtonActionLink has an empty row
// maker, so only its name and parent are declared.
const ImportUnit& Unit() {
  using B = TElButtonControl;
  static const ImportUnit unit = {{
      {"TElButtonControl", "TElXPThemedControl", &B::StaticClassInfo,
       +[]() -> std::vector<script::ImportRow> {
         // Caption and Hint are read as TLMDString and written through setters taking a
         // WideString. The two UIState values have no setter, so scripts can only read them.
         return {
             Property(
                 "Caption", "TLMDString", 0, [](B* self) { return self->Caption(); },
                 [](B* self, const WideString& v) { self->SetCaption(v); }),
             CV_FIELD_ROW(B, MoneyFlat, "Boolean"),
             CV_FIELD_ROW(B, MoneyFlatActiveColor, "TColor"),
             CV_FIELD_ROW(B, MoneyFlatInactiveColor, "TColor"),
             CV_FIELD_ROW(B, MoneyFlatDownColor, "TColor"),
             Property(
                 "UIStateDrawFocus", "Boolean", 1, [](B* self) { return self->UIStateDrawFocus(); }, nullptr),
             Property(
                 "UIStateDrawAccel", "Boolean", 1, [](B* self) { return self->UIStateDrawAccel(); }, nullptr),
             CV_FIELD_ROW(B, Transparent, "Boolean"),
             Property(
                 "Hint", "TLMDString", 0, [](B* self) { return self->Hint(); },
                 [](B* self, const WideString& v) { self->SetHint(v); }),
         };
       }},
      {"TElButtonActionLink", "TWinControlActionLink", &controls::TElButtonActionLink::StaticClassInfo, {}},
  }};
  return unit;
}

}  // namespace

// The compile-time half declares both classes from the shared static unit.
void DeclareImport_ElBtnCtl(Engine& engine) { DeclareImportUnit(engine, Unit()); }

// The run-time half binds the same unit that the compile-time half declared.
void BindImport_ElBtnCtl(TPSRuntimeClassImporter& importer) { BindImportUnit(importer, Unit()); }

}  // namespace scriptimport

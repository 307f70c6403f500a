// Every declared property has helpers.
#include "scriptimport/uPSI_ElCLabel.h"

#include "scriptimport/ControlRows.h"

#include "controls/ElCheckCtl.h"

namespace scriptimport {

using controls::TCustomElLabel;
using rtl::WideString;
using namespace script;

namespace {

// One class, TCustomElLabel, on TCustomLabel, kept in a function-local static that both the
// declare and the bind functions read.
const ImportUnit& Unit() {
  using L = TCustomElLabel;
  static const ImportUnit unit = {{
      {"TCustomElLabel", "TCustomLabel", &L::StaticClassInfo,
       +[]() -> std::vector<script::ImportRow> {
         // Hint and Caption are typed TLMDString for scripts but cross as WideString. The getter
         // wraps Hint() or Caption() in a WideString, and the setter hands the value to SetHint or
         // SetCaption.
         return {
             CV_FIELD_ROW(L, UseXPThemes, "Boolean"),
             Property(
                 "Hint", "TLMDString", 0, [](L* self) { return WideString(self->Hint()); },
                 [](L* self, const WideString& v) { self->SetHint(v); }),
             Property(
                 "Caption", "TLMDString", 0, [](L* self) { return WideString(self->Caption()); },
                 [](L* self, const WideString& v) { self->SetCaption(v); }),
             CV_ACCESSOR_ROW(L, Color, "TColor"),
             CV_ACCESSOR_ROW(L, Transparent, "Boolean"),
             CV_FIELD_ROW(L, BorderWidth, "TBorderWidth"),
         };
       }},
  }};
  return unit;
}

}  // namespace

// Declare and Bind read the same static table, so the script's declarations and the runtime
// bindings list the same rows in the same order.
void DeclareImport_ElCLabel(Engine& engine) { DeclareImportUnit(engine, Unit()); }

void BindImport_ElCLabel(TPSRuntimeClassImporter& importer) { BindImportUnit(importer, Unit()); }

}  // namespace scriptimport

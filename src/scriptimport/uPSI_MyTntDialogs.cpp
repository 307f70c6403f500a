// The wide properties hide the 8-bit ones of TOpenDialog with the same
// names, so a script that holds the object as a TTntOpenDialog reads wide
// strings and one that holds it as a TOpenDialog the 8-bit copies.
//
// Execute is the wide dialog's own, called directly; the save dialog has no
// binding of its own, and since the wide dialog asks the object which kind
// it is, a TTntSaveDialog still shows the save dialog.
#include "scriptimport/uPSI_MyTntDialogs.h"

#include "scriptimport/ControlRows.h"

#include "controls/MyTntDialogs.h"

namespace scriptimport {

using controls::TTntOpenDialog;
using rtl::WideString;
using namespace script;

namespace {

#define CV_WIDE_ROW(Name)                                                             \
  Property(                                                                           \
      #Name, "WideString", 0, [](D* self) { return WideString(self->Wide##Name()); }, \
      [](D* self, const WideString& v) { self->SetWide##Name(v); })

const ImportUnit& Unit() {
  using D = TTntOpenDialog;
  static const ImportUnit unit = {{
      {"TTntOpenDialog", "TOpenDialog", &D::StaticClassInfo,
       +[]() -> std::vector<script::ImportRow> {
         return {
             Direct("function Execute: boolean", [](D* self) { return self->D::Execute(); }),
             Property(
                 "Files", "TLMDWideStrings", 1, [](D* self) { return self->WideFiles(); }, nullptr),
             CV_WIDE_ROW(DefaultExt),
             CV_WIDE_ROW(FileName),
             CV_WIDE_ROW(Filter),
             CV_WIDE_ROW(InitialDir),
             CV_WIDE_ROW(Title),
         };
       }},
      {"TTntSaveDialog", "TTntOpenDialog", &controls::TTntSaveDialog::StaticClassInfo, {}},
  }};
  return unit;
}

#undef CV_WIDE_ROW

}  // namespace

void DeclareImport_MyTntDialogs(Engine& engine) { DeclareImportUnit(engine, Unit()); }

void BindImport_MyTntDialogs(TPSRuntimeClassImporter& importer) { BindImportUnit(importer, Unit()); }

}  // namespace scriptimport

// The names are written in upper case as the hand-written halves give them;
// scripts may use any case. Execute is the dialog's own, called directly;
// the two flags are written through their setters, the texts directly.
#include "scriptimport/SelectDir.h"

#include "scriptimport/ControlRows.h"

#include "controls/SelectDir.h"

namespace scriptimport {

using controls::TSelectDirectory;
using rtl::WideString;
using namespace script;

namespace {

const ImportUnit& Unit() {
  using D = TSelectDirectory;
  static const ImportUnit unit = {{
      {"TSELECTDIRECTORY", "TCOMMONDIALOG", &D::StaticClassInfo,
       +[]() -> std::vector<script::ImportRow> {
         return {
             Direct("function Execute: Boolean", [](D* self) { return self->D::Execute(); }),
             Property(
                 "DIRECTORY", "WIDESTRING", 1, [](D* self) { return WideString(self->Directory()); }, nullptr),
             Property(
                 "INITIALDIR", "WIDESTRING", 0, [](D* self) { return WideString(self->InitialDir()); },
                 [](D* self, const WideString& v) { self->SetInitialDir(v); }),
             Property(
                 "TITLE", "WIDESTRING", 0, [](D* self) { return WideString(self->Title()); },
                 [](D* self, const WideString& v) { self->SetTitle(v); }),
             Property(
                 "ONLYCOMPUTERS", "BOOLEAN", 0, [](D* self) { return self->OnlyComputers(); },
                 [](D* self, bool v) { self->SetOnlyComputers(v); }),
             Property(
                 "SHOWPRINTERS", "BOOLEAN", 0, [](D* self) { return self->ShowPrinters(); },
                 [](D* self, bool v) { self->SetShowPrinters(v); }),
         };
       }},
  }};
  return unit;
}

}  // namespace

void DeclareSelectDirectoryClass(Engine& engine) { DeclareImportUnit(engine, Unit()); }

void DeclareImport_SelectDir(Engine& engine) { DeclareSelectDirectoryClass(engine); }

void BindSelectDirectoryClass(TPSRuntimeClassImporter& importer) { BindImportUnit(importer, Unit()); }

void BindImport_SelectDir(TPSRuntimeClassImporter& importer) { BindSelectDirectoryClass(importer); }

}  // namespace scriptimport

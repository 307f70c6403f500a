// Script strings here are wide, as the object keeps them.
#include "scriptimport/IFSI_MyZipper.h"

#include "script/ImportTable.h"
#include "scriptlib/archive/Zipper.h"

namespace scriptimport {

namespace {

using namespace script;
using scriptlib::TAbStoreOptions;
using scriptlib::TZipper;
using WS = const rtl::WideString&;

// Built once, on the first call, and shared by the declare and bind passes. The unary plus turns
// the captureless row lambda into a plain function pointer, the same form the other units give as
// their row function.
const ImportUnit& Unit() {
  using Z = TZipper;
  static const ImportUnit unit = {{
      {"TZipper", "TOBJECT", &Z::StaticClassInfo,
       +[]() -> std::vector<script::ImportRow> {
         return {
             VirtualCtor("Constructor Create"),
             Direct("Procedure AddFiles( FileMask : WideString; SearchAttr : Integer)",
                    [](Z* self, WS mask, int32_t attr) { self->AddFiles(mask, attr); }),
             Direct("Procedure Save", [](Z* self) { self->Save(); }),
             Direct("Procedure Extract( FolderName : WideString; sl: TLMDWideStringList)",
                    [](Z* self, WS folder, classes::TLMDWideStringList* sl) { self->Extract(folder, sl); }),
             Property(
                 "Filename", "WideString", 0, [](Z* self) { return self->Filename(); },
                 [](Z* self, WS v) { self->SetFilename(v); }),
             Property(
                 "Password", "WideString", 0, [](Z* self) { return self->Password; },
                 [](Z* self, WS v) { self->Password = v; }),
             Property(
                 "BaseDir", "WideString", 0, [](Z* self) { return self->BaseDir; },
                 [](Z* self, WS v) { self->BaseDir = v; }),
             Property(
                 "StoreOptions", "TAbStoreOptions", 0, [](Z* self) { return self->StoreOptions; },
                 [](Z* self, TAbStoreOptions v) { self->StoreOptions = v; }),
             Property(
                 "CompressionLevel", "byte", 0, [](Z* self) { return self->CompressionLevel; },
                 [](Z* self, uint8_t v) { self->CompressionLevel = v; }),
         };
       }},
  }};
  return unit;
}

}  // namespace

void DeclareImport_MyZipper(Engine& engine) {
  // The enumeration comes before the set built on it, and both come before the unit, because the
  // StoreOptions property names TAbStoreOptions.
  engine.DeclareType("TAbStoreOption",
                     " ( soStripDrive, soStripPath, soRemoveDots, soRecurse, soFreshen, soReplace, soStripBasDir )");
  engine.DeclareType("TAbStoreOptions", "set of TAbStoreOption");
  DeclareImportUnit(engine, Unit());
}

void BindImport_MyZipper(TPSRuntimeClassImporter& importer) { BindImportUnit(importer, Unit()); }

}  // namespace scriptimport

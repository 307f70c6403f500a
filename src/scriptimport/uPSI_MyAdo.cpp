/*
 * Exposes TMyAdoDataset and five database routines to task scripts. One static unit entry ties
 * together the script class name, its TObject parent, the native class info and the row factory.
 * kRoutines pairs each routine's script declaration with its native adapter. Declaring puts the
 * class first and then the routines. Binding is split: class rows go through the runtime class
 * importer, and routines go straight to the engine. ListMembers_MyAdo reuses both tables to report
 * the classes and the routine declarations.
 */
#include "scriptimport/uPSI_MyAdo.h"

#include "scriptimport/RoutineRows.h"
#include "scriptlib/db/MyAdo.h"
#include "scriptimport/DatabaseUnits.h"

namespace scriptimport {

namespace {

using namespace script;
using scriptlib::db::TMyAdoDataset;
using W = const std::u16string&;

// Strings cross as WideString and reach the lambdas as UTF-16 references. Database is typed
// TObject on the script side and is passed through as a TObject pointer.
std::vector<ImportRow> DatasetRows() {
  using D = TMyAdoDataset;
  return {
      CreateRow<D>(),
      Direct("Procedure PerformOperation( Op : integer)", [](D* self, int32_t op) { self->PerformOperation(op); }),
      Direct("Function Eof : boolean", [](D* self) { return self->Eof(); }),
      Direct("Function Bof : boolean", [](D* self) { return self->Bof(); }),
      Direct("Procedure Open", [](D* self) { self->Open(); }),
      Direct("Function FieldValue( FieldName : WideString) : WideString",
             [](D* self, W name) { return self->FieldValue(name); }),
      Property("Database", "TObject", 0, [](D* self) { return self->Database(); },
               [](D* self, classes::TObject* db) { self->SetDatabase(db); }),
      Property("SQL", "WideString", 0, [](D* self) { return self->SQL(); }, [](D* self, W sql) { self->SetSQL(sql); }),
  };
}

const ImportUnit& Unit() {
  // Function-local static, built on first use. Declaring, binding and listing all read this one
  // table, so the pointers ListMembers_MyAdo stores stay valid after the call.
  static const ImportUnit unit{{{"TMyAdoDataset", "TObject", &TMyAdoDataset::StaticClassInfo, &DatasetRows}}};
  return unit;
}

// Declaration and binding both read this array, so each declaration stays paired with its adapter.
// The var parameters are written back to the caller's variables.
const RoutineRow kRoutines[] = {
    {"Function CreateAdoConnect( ConnectionString : WideString; StoreInVar, TaskHash : WideString; StoreIsGlobal : "
     "boolean; CommandTimeout: integer; var err : WideString) : boolean",
     &NativeOf<&scriptlib::db::CreateAdoConnect>},
    {"Function ScriptExecute( VarName, TaskHash : WideString; SQL : WideString; Delimiter : WideString; "
     "DontTransaction: boolean; var err : WideString; var sqlstat: WideString) : boolean",
     &NativeOf<&scriptlib::db::ScriptExecute>},
    {"Function AdoQueryEof( VarName : WideString) : WideString", &NativeOf<&scriptlib::db::AdoQueryEof>},
    {"Function AdoQueryBof( VarName : WideString) : WideString", &NativeOf<&scriptlib::db::AdoQueryBof>},
    {"Function AdoQueryValue( VarName, FieldName : WideString) : WideString", &NativeOf<&scriptlib::db::AdoQueryValue>},
};

}  // namespace

void DeclareImport_MyAdo(Engine& engine) {
  DeclareImportUnit(engine, Unit());
  DeclareRoutineRows(engine, kRoutines);
}

void BindImport_MyAdo(TPSRuntimeClassImporter& importer) { BindImportUnit(importer, Unit()); }

void BindImport_MyAdo_Routines(Engine& engine) { BindRoutineRows(engine, kRoutines); }

void ListMembers_MyAdo(DatabaseMembers& out) {
  for (const ImportUnit* unit : {&Unit()})
    for (const auto& c : unit->classes) out.classes.push_back(&c);
  // Only the declaration text is listed; the adapter pointer is left out.
  for (const RoutineRow& r : kRoutines) out.routines.push_back(r.declaration);
}

}  // namespace scriptimport

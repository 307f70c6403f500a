/*
 * Exposes the TMyFIBDataset query class and three query routines to task scripts, laid out like
 * the ADO import. It holds one static class entry with its row factory and a routine table. A
 * declare step covers both, separate binds handle the class rows and the routines, and a listing
 * reports the classes and routine declarations.
 */
#include "scriptimport/uPSI_MyDatasets.h"

#include "scriptimport/RoutineRows.h"
#include "scriptlib/db/MyDatasets.h"
#include "scriptimport/DatabaseUnits.h"

namespace scriptimport {

namespace {

using namespace script;
using namespace scriptlib::db;
using S = const std::string&;

// Unlike the ADO dataset, field values and SQL cross as 8-bit strings. The Database and
// Transaction properties take the native Firebird database and transaction types rather than
// TObject.
std::vector<ImportRow> DatasetRows() {
  using D = TMyFIBDataset;
  return {
      CreateRow<D>(),
      Direct("Procedure PerformOperation( Op : integer)", [](D* self, int32_t op) { self->PerformOperation(op); }),
      Direct("Function Eof : boolean", [](D* self) { return self->Eof(); }),
      Direct("Function Bof : boolean", [](D* self) { return self->Bof(); }),
      Direct("Procedure Open", [](D* self) { self->Open(); }),
      Direct("Function FieldValue( FieldName : string) : string", [](D* self, S name) { return self->FieldValue(name); }),
      Property("Database", "TpFIBDatabase", 0, [](D* self) { return self->Database(); },
               [](D* self, TpFIBDatabase* db) { self->SetDatabase(db); }),
      Property("Transaction", "TpFIBTransaction", 0, [](D* self) { return self->Transaction(); },
               [](D* self, TpFIBTransaction* tr) { self->SetTransaction(tr); }),
      Property("SQL", "string", 0, [](D* self) { return self->SQL(); }, [](D* self, S sql) { self->SetSQL(sql); }),
  };
}

const ImportUnit& Unit() {
  static const ImportUnit unit{{{"TMyFIBDataset", "TObject", &TMyFIBDataset::StaticClassInfo, &DatasetRows}}};
  return unit;
}

// These routines take and return WideString, although the class itself uses 8-bit strings.
const RoutineRow kRoutines[] = {
    {"Function FbIbQueryEof( VarName : WideString) : WideString", &NativeOf<&FbIbQueryEof>},
    {"Function FbIbQueryBof( VarName : WideString) : WideString", &NativeOf<&FbIbQueryBof>},
    {"Function FbIbQueryValue( VarName, FieldName : WideString) : WideString", &NativeOf<&FbIbQueryValue>},
};

}  // namespace

void DeclareImport_MyDatasets(Engine& engine) {
  DeclareImportUnit(engine, Unit());
  DeclareRoutineRows(engine, kRoutines);
}

void BindImport_MyDatasets(TPSRuntimeClassImporter& importer) { BindImportUnit(importer, Unit()); }

void BindImport_MyDatasets_Routines(Engine& engine) { BindRoutineRows(engine, kRoutines); }

void ListMembers_MyDatasets(DatabaseMembers& out) {
  // Class entries are stored by pointer into the function-local static unit, so they outlive this
  // call.
  for (const ImportUnit* unit : {&Unit()})
    for (const auto& c : unit->classes) out.classes.push_back(&c);
  for (const RoutineRow& r : kRoutines) out.routines.push_back(r.declaration);
}

}  // namespace scriptimport

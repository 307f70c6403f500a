/*
 * Exposes the saved-values object TDBVals to scripts as a descendant of TObject. Declare and Bind
 * share one static Unit(). ListMembers_DBVals also hands that unit's class entries to the database
 * member listing.
 */
#include "scriptimport/uPSI_DBVals.h"

#include "scriptimport/RoutineRows.h"
#include "scriptlib/db/DBVals.h"
#include "scriptimport/DatabaseUnits.h"

namespace scriptimport {

namespace {

using namespace script;
using scriptlib::db::TDBVals;
using S = const std::string&;

// Database is read-write through its accessor and setter. The methods are wrapped in lambdas that
// take strings by const reference, and where the native call returns a value the procedure rows
// drop it. For example, Commit's result never reaches the script.
std::vector<ImportRow> ValsRows() {
  using V = TDBVals;
  return {
      Property("Database", "string", 0, [](V* self) { return self->Database(); },
               [](V* self, S name) { self->SetDatabase(name); }),
      CreateRow<V>(),
      Direct("Procedure Connect", [](V* self) { self->Connect(); }),
      // Natively it says whether compacting worked; scripts see a procedure.
      Direct("Procedure Commit", [](V* self) { self->Commit(); }),
      Direct("Procedure Rollback", [](V* self) { self->Rollback(); }),
      Direct("Procedure AddValue( vl : string)", [](V* self, S vl) { self->AddValue(vl); }),
      Direct("Procedure DelValue( vl : string)", [](V* self, S vl) { self->DelValue(vl); }),
      Direct("Function ValueExist( vl : string) : boolean", [](V* self, S vl) { return self->ValueExist(vl); }),
      Direct("Procedure ExecSQL( sql : string)", [](V* self, S sql) { self->ExecSQL(sql); }),
      Direct("Procedure DelNotValues(vls, delim: string)", [](V* self, S vls, S delim) { self->DelNotValues(vls, delim); }),
  };
}

const ImportUnit& Unit() {
  static const ImportUnit unit{{{"TDBVals", "TObject", &TDBVals::StaticClassInfo, &ValsRows}}};
  return unit;
}

}  // namespace

void DeclareImport_DBVals(Engine& engine) { DeclareImportUnit(engine, Unit()); }

void BindImport_DBVals(TPSRuntimeClassImporter& importer) { BindImportUnit(importer, Unit()); }

// The loop runs over a single unit and pushes the address of each class entry. The pointers stay
// valid because Unit() returns a function-local static.
void ListMembers_DBVals(DatabaseMembers& out) {
  for (const ImportUnit* unit : {&Unit()})
    for (const auto& c : unit->classes) out.classes.push_back(&c);
}

}  // namespace scriptimport

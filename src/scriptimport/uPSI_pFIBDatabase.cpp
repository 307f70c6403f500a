// Alias files, lost-connection recovery and the pack's dataset registry
// have no meaning for this client: those members raise an error naming
// themselves.
#include "scriptimport/uPSI_pFIBDatabase.h"

#include "scriptimport/DatabaseUnits.h"
#include "scriptimport/DbRows.h"

namespace scriptimport {

namespace {

using namespace script;
using namespace scriptlib::db;
using scriptimport::db::Missing;
using scriptimport::db::MissingProperty;
using S = const std::string&;
using classes::TNotifyEvent;
using classes::TStrings;

// The class name that each Missing and MissingProperty row in DatabaseRows is given, so the error
// those members raise can name their class.
constexpr const char* kDb = "TpFIBDatabase";

// Pairs each script declaration of TpFIBDatabase with its native code. ExTestConnected drops its
// Actions argument and only calls TestConnected. ApplyUpdates is declared with no native code.
// InRestoreConnect always reads false, because restoring a lost connection is one of the missing
// members. About reads as an empty string and ignores whatever is written to it.
std::vector<ImportRow> DatabaseRows() {
  using C = TpFIBDatabase;
  return {
      Missing<C, bool()>(kDb, "Function ReadParamsFromAlias : boolean"),
      Missing<C, void()>(kDb, "Procedure WriteParamsToAlias"),
      Direct("Function ExTestConnected( Actions : TOnLostConnectActions) : Boolean",
             [](C* s, TOnLostConnectActions) { return s->TestConnected(); }),
      Missing<C, void()>(kDb, "Procedure WaitRestoreConnect"),
      Missing<C, void()>(kDb, "Procedure StopWaitRestoreConnect"),
      Missing<C, void(classes::TObject*)>(kDb, "Procedure RestoreConnect( Sender : TObject)"),
      Direct("Procedure GetTableNames( TableNames : TStrings; WithSystem : Boolean)",
             [](C* s, TStrings* names, bool sys) { s->GetTableNames(names, sys); }),
      Direct("Procedure GetFieldNames( const TableName : string; FieldNames : TStrings; WithComputedFields : boolean)",
             [](C* s, S table, TStrings* names, bool computed) { s->GetFieldNames(table, names, computed); }),
      DeclaredOnly("Procedure ApplyUpdates( const DataSets : array of TDataSet)"),
      Direct("Procedure ForceCloseTransactions", [](C* s) { s->ForceCloseTransactions(); }),
      Direct("Procedure CloseDataSets", [](C* s) { s->CloseDataSets(); }),
      Direct("Function FIBQueryCount : integer", [](C* s) { return s->FIBQueryCount(); }),
      Direct("Function FIBDataSetsCount : integer", [](C* s) { return s->FIBDataSetsCount(); }),
      PublishedProperty("FIBDataSets", "TFIBCustomDataSet Integer", 1),
      PublishedProperty("FIBQueries", "TFIBQuery Integer", 1),
      FieldProperty("SaveDBParams", "boolean", &C::SaveDBParams),
      Property("InRestoreConnect", "boolean", 1, [](C*) { return false; }, nullptr),
      Property("CacheSchemaOptions", "TCacheSchemaOptions", 0, [](C* s) { return s->CacheSchemaOptions(); },
               [](C* s, TCacheSchemaOptions* v) {
                 // A nil options object from the script leaves the database's options as they
                 // were, instead of being dereferenced.
                 if (!v) return;
                 // The setter copies the four fields into the options object the database already
                 // has and never stores the script's pointer. So after `Db.CacheSchemaOptions :=
                 // X`, changing X again leaves the database unchanged.
                 TCacheSchemaOptions& o = *s->CacheSchemaOptions();
                 o.LocalCacheFile = v->LocalCacheFile;
                 o.AutoSaveToFile = v->AutoSaveToFile;
                 o.AutoLoadFromFile = v->AutoLoadFromFile;
                 o.ValidateAfterLoad = v->ValidateAfterLoad;
               }),
      MissingProperty<C, std::string>(kDb, "AliasName", "string", 0),
      FieldProperty("WaitForRestoreConnect", "Cardinal", &C::WaitForRestoreConnect),
      FieldProperty("SaveAliasParamsAfterConnect", "boolean", &C::SaveAliasParamsAfterConnect),
      FieldProperty("BeforeConnect", "TFIBLoginEvent", &C::BeforeConnect),
      FieldProperty("AfterConnect", "TNotifyEvent", &C::AfterConnect),
      MissingProperty<C, TFIBRestoreConnectEvent>(kDb, "AfterRestoreConnect", "TFIBRestoreConnectEvent", 0),
      FieldProperty("BeforeStartTransaction", "TNotifyEvent", &C::BeforeStartTransaction),
      FieldProperty("AfterStartTransaction", "TNotifyEvent", &C::AfterStartTransaction),
      FieldProperty("BeforeEndTransaction", "TEndTrEvent", &C::BeforeEndTransaction),
      FieldProperty("AfterEndTransaction", "TEndTrEvent", &C::AfterEndTransaction),
      MissingProperty<C, TpFIBAcceptCacheSchema>(kDb, "OnAcceptCacheSchema", "TpFIBAcceptCacheSchema", 0),
      Property("About", "string", 0, [](C*) { return std::string(); }, [](C*, S) {}),
  };
}

// Gives the transaction the same query and dataset counts, and the same indexed FIBDataSets and
// FIBQueries properties, as the database. Its About property has the same empty getter and ignored
// setter.
std::vector<ImportRow> TransactionRows() {
  using C = TpFIBTransaction;
  return {
      Direct("Function FIBQueryCount : integer", [](C* s) { return s->FIBQueryCount(); }),
      Direct("Function FIBDataSetsCount : integer", [](C* s) { return s->FIBDataSetsCount(); }),
      PublishedProperty("FIBDataSets", "TFIBCustomDataSet Integer", 1),
      PublishedProperty("FIBQueries", "TFIBQuery Integer", 1),
      FieldProperty("BeforeStart", "TNotifyEvent", &C::BeforeStart),
      FieldProperty("AfterStart", "TNotifyEvent", &C::AfterStart),
      FieldProperty("BeforeEnd", "TEndTrEvent", &C::BeforeEnd),
      FieldProperty("AfterEnd", "TEndTrEvent", &C::AfterEnd),
      FieldProperty("TPBMode", "TTPBMode", &C::TPBMode),
      FieldProperty("UserKindTransaction", "string", &C::UserKindTransaction),
      Property("About", "string", 0, [](C*) { return std::string(); }, [](C*, S) {}),
  };
}

// Built once, on the first call, and shared by DeclareImport_pFIBDatabase, BindImport_pFIBDatabase
// and ListMembers_pFIBDatabase, so all three see one class table. The rows are handed over as a
// function rather than built here. TFIBDatabase is the parent class name given to the script.
const ImportUnit& DatabaseUnit() {
  static const ImportUnit u{{{"TpFIBDatabase", "TFIBDatabase", &TpFIBDatabase::StaticClassInfo, &DatabaseRows}}};
  return u;
}
// The transaction's one-class unit, built once and shared the same way, with TFIBTransaction as
// its parent name.
const ImportUnit& TransactionUnit() {
  static const ImportUnit u{
      {{"TpFIBTransaction", "TFIBTransaction", &TpFIBTransaction::StaticClassInfo, &TransactionRows}}};
  return u;
}

}  // namespace

// The event and enum types come first because the rows name them. BeforeConnect is a
// TFIBLoginEvent, ExTestConnected takes TOnLostConnectActions, AfterRestoreConnect is a
// TFIBRestoreConnectEvent and OnAcceptCacheSchema is a TpFIBAcceptCacheSchema.
void DeclareImport_pFIBDatabase(Engine& engine) {
  engine.DeclareType("TFIBLoginEvent",
                     "Procedure ( Database : TFIBDatabase; LoginParams : TStrings; var DoConnect : boolean)");
  engine.DeclareType("TOnLostConnectActions", "( laTerminateApp, laCloseConnect, laIgnore, laWaitRestore )");
  engine.DeclareType("TFIBRestoreConnectEvent", "Procedure ( Database : TFIBDatabase)");
  engine.DeclareType("TpFIBAcceptCacheSchema", "Procedure ( const ObjName : string; var Accept : boolean)");
  DeclareImportUnit(engine, DatabaseUnit());
  DeclareImportUnit(engine, TransactionUnit());
}

// Binds the same two units, in the same order they were declared.
void BindImport_pFIBDatabase(TPSRuntimeClassImporter& importer) {
  BindImportUnit(importer, DatabaseUnit());
  BindImportUnit(importer, TransactionUnit());
}

// Appends pointers to the class entries of both units. The units are function statics, so these
// pointers stay valid after this returns.
void ListMembers_pFIBDatabase(DatabaseMembers& out) {
  for (const ImportUnit* unit : {&DatabaseUnit(), &TransactionUnit()})
    for (const auto& c : unit->classes) out.classes.push_back(&c);
}

}  // namespace scriptimport

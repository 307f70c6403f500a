// The members of the connection's server statistics and the pack's own
// helpers (repositories, blob filters, alias files) are declared as the
// scripts know them and raise an error naming the member when called.
// Declarations that name types no import declares ("Long", the server
// handle and logger types) are left out by the compiler, so scripts never
// reach their bindings.
#include "scriptimport/uPSI_FIBDatabase.h"

#include "scriptimport/DatabaseUnits.h"
#include "scriptimport/DbRows.h"

namespace scriptimport {

namespace {

using namespace script;
using namespace scriptlib::db;
using scriptimport::db::Missing;
using scriptimport::db::MissingProperty;
using scriptimport::db::MissingReadOnly;
using S = const std::string&;
using classes::TNotifyEvent;
using classes::TStringList;
using classes::TStrings;
using rtl::Variant;
using Params = std::vector<Variant>;

// Class names passed as the first argument to the Missing helpers, which pair each one with the
// member's name, so a raised error names the right class.
constexpr const char* kDb = "TFIBDatabase";
constexpr const char* kTr = "TFIBTransaction";
constexpr const char* kBase = "TFIBBase";

// The 33 server counters of type "Long", which no import declares.
constexpr const char* kLongProperties[] = {
    "AttachmentID", "Allocation", "BaseLevel", "DBImplementationNo", "DBImplementationClass", "NoReserve",
    "ODSMinorVersion", "ODSMajorVersion", "PageSize", "CurrentMemory", "ForcedWrites", "MaxMemory", "NumBuffers",
    "SweepInterval", "Fetches", "Marks", "Reads", "Writes", "LogFile", "CurLogPartitionOffset", "NumWALBuffers",
    "WALBufferSize", "WALCheckpointLength", "WALCurCheckpointInterval", "WALPrvCheckpointPartOffset",
    "WALGroupCommitWaitUSecs", "WALNumIO", "WALAverageIOSize", "WALNumCommits", "WALAverageGroupCommitSize", "ReadOnly",
    "OldestTransactionID", "OldestActiveTransactionID"};

// Builds the connection's member list. Direct rows wrap a lambda that receives the instance as C*
// and forwards to it, Virtual rows take a member pointer, and Missing rows carry only the class
// name and the declaration. Property rows pair a getter with a setter, and in every row of this
// function flag 1 goes with a null setter.
std::vector<ImportRow> DatabaseRows() {
  using C = TFIBDatabase;
  // Several entries give fixed answers instead of calling the connection:
  // NeedUnicodeFieldsTranslation, EasyFormatsStr, HandleIsShared and StoreConnected always return
  // false, and the three client version functions ignore the instance and call static members.
  // QueryValue1 and QueryValues1 pass an empty parameter list ({}) to the same calls that
  // QueryValue2, QueryValues2 and InternalQueryValue feed with the script's array, so
  // QueryValue1(sql, 0, tr) acts like QueryValue2(sql, 0, [], tr). DatabaseName, DBName and
  // DBFileName all read DBName(), and Version and FBVersion both read Version().
  std::vector<ImportRow> r = {
      Direct("Procedure CheckActive", [](C* s) { s->CheckActive(); }),
      Direct("Procedure CheckInactive", [](C* s) { s->CheckInactive(); }),
      Direct("Procedure CheckDatabaseName", [](C* s) { s->CheckDatabaseName(); }),
      Direct("Procedure Close", [](C* s) { s->Close(); }),
      Direct("Procedure CreateDatabase", [](C* s) { s->CreateDatabase(); }),
      Direct("Procedure DropDatabase", [](C* s) { s->DropDatabase(); }),
      Direct("Function FindTransaction( TR : TFIBTransaction) : Integer",
             [](C* s, TFIBTransaction* t) { return s->FindTransaction(t); }),
      Direct("Procedure ForceClose", [](C* s) { s->ForceClose(); }),
      Missing<C, int32_t(S)>(kDb, "Function IndexOfDBConst( const st : string) : Integer"),
      Virtual("Procedure Open", &C::Open),
      Direct("Function TestConnected : Boolean", [](C* s) { return s->TestConnected(); }),
      Direct("Function GetServerTime : TDateTime", [](C* s) { return s->GetServerTime(); }),
      Direct("Function ClientVersion : string", [](C*) { return C::ClientVersion(); }),
      Direct("Function ClientMajorVersion : integer", [](C*) { return C::ClientMajorVersion(); }),
      Direct("Function ClientMinorVersion : integer", [](C*) { return C::ClientMinorVersion(); }),
      Direct("Function IsFirebirdConnect : boolean", [](C* s) { return s->IsFirebirdConnect(); }),
      Direct("Function NeedUnicodeFieldsTranslation : boolean", [](C*) { return false; }),
      Direct("Function IsUnicodeConnect : boolean", [](C* s) {
        // The CharSet is folded first, so the comparison below sees FoldFieldName's form of it
        // rather than the text as it was set.
        std::string cs = FoldFieldName(s->ConnectParams()->CharSet);
        // Only these two names count as Unicode; any other folded CharSet gives false.
        return cs == "UTF8" || cs == "UNICODE_FSS";
      }),
      Direct("Function GetContextVariable( ContextSpace : TFBContextSpace; const VarName : string; aTransaction : "
             "TFIBTransaction) : Variant",
             [](C* s, TFBContextSpace sp, S name, TFIBTransaction* t) { return s->GetContextVariable(sp, name, t); }),
      Direct("Procedure SetContextVariable( ContextSpace : TFBContextSpace; const VarName, VarValue : string; "
             "aTransaction : TFIBTransaction)",
             [](C* s, TFBContextSpace sp, S name, S value, TFIBTransaction* t) {
               // The value is passed as a string, as its declaration types it; only the getter
               // returns a Variant.
               s->SetContextVariable(sp, name, value, t);
             }),
      Direct("Procedure StartTransaction", [](C* s) { s->StartTransaction(); }),
      Direct("Procedure Commit", [](C* s) { s->Commit(); }),
      Direct("Procedure Rollback", [](C* s) { s->Rollback(); }),
      Direct("Procedure CommitRetaining", [](C* s) { s->CommitRetaining(); }),
      Direct("Procedure RollbackRetaining", [](C* s) { s->RollbackRetaining(); }),
      Direct("Function Gen_Id( const GeneratorName : string; Step : Int64; aTransaction : TFIBTransaction) : Int64",
             [](C* s, S name, int64_t step, TFIBTransaction* t) { return s->Gen_Id(name, step, t); }),
      Direct("Function Execute( const SQL : string) : boolean", [](C* s, S sql) { return s->Execute(sql); }),
      Missing<C, void()>(kDb, "Procedure CreateGUIDDomain"),
      Direct("Function InternalQueryValue( const aSQL : string; FieldNo : integer; ParamValues : array of "
             "variant; aTransaction : TFIBTransaction) : Variant",
             [](C* s, S sql, int32_t no, const Params& p, TFIBTransaction* t) { return s->QueryValue(sql, no, p, t); }),
      Direct("Function QueryValue1( const aSQL : string; FieldNo : integer; aTransaction : TFIBTransaction) : Variant;",
             [](C* s, S sql, int32_t no, TFIBTransaction* t) { return s->QueryValue(sql, no, {}, t); }),
      Direct("Function QueryValue2( const aSQL : string; FieldNo : integer; ParamValues : array of variant; "
             "aTransaction : TFIBTransaction) : Variant;",
             [](C* s, S sql, int32_t no, const Params& p, TFIBTransaction* t) { return s->QueryValue(sql, no, p, t); }),
      Direct("Function QueryValues1( const aSQL : string; aTransaction : TFIBTransaction) : Variant;",
             [](C* s, S sql, TFIBTransaction* t) { return s->QueryValues(sql, {}, t); }),
      Direct("Function QueryValues2( const aSQL : string; ParamValues : array of variant; aTransaction : "
             "TFIBTransaction) : Variant;",
             [](C* s, S sql, const Params& p, TFIBTransaction* t) { return s->QueryValues(sql, p, t); }),
      Direct("Function QueryValueAsStr1( const aSQL : string; FieldNo : integer) : string;",
             [](C* s, S sql, int32_t no) { return s->QueryValueAsStr(sql, no, {}); }),
      Direct("Function QueryValueAsStr2( const aSQL : string; FieldNo : integer; ParamValues : array of variant) "
             ": string;",
             [](C* s, S sql, int32_t no, const Params& p) { return s->QueryValueAsStr(sql, no, p); }),
      Direct("Function EasyFormatsStr : boolean", [](C*) { return false; }),
      // Properties.
      Property("DBParamByDPB", "string Integer", 0, [](C* s, int32_t code) { return s->DBParamByDPB(code); },
               [](C* s, S v, int32_t code) { s->SetDBParamByDPB(code, v); }),
      MissingProperty<C, bool>(kDb, "CanTimeout", "Boolean", 0),
      Property("DatabaseName", "string", 0, [](C* s) { return s->DBName(); }, [](C* s, S v) { s->SetDBName(v); }),
      PublishedProperty("SQLStatisticsMaker", "ISQLStatMaker", 0),
      Property("Connected", "Boolean", 0, [](C* s) { return s->Connected(); }, [](C* s, bool v) { s->SetConnected(v); }),
      Property("BlobSwapSupport", "TBlobSwapSupport", 0, [](C* s) { return s->BlobSwapSupport(); },
               [](C* s, TBlobSwapSupport* v) {
                 // Assigning nil is ignored and leaves the current swap settings in place.
                 if (!v) return;
                 // The setter copies three fields into the connection's own object instead of
                 // storing the script's pointer, so the script keeps its object and later changes
                 // to it have no effect here.
                 TBlobSwapSupport& o = *s->BlobSwapSupport();
                 o.Active = v->Active;
                 o.SwapDir = v->SwapDir;
                 o.MinBlobSizeToSwap = v->MinBlobSizeToSwap;
               }),
      Property("DBName", "string", 0, [](C* s) { return s->DBName(); }, [](C* s, S v) { s->SetDBName(v); }),
      Property("DBParams", "TDBParams", 0, [](C* s) { return s->DBParams(); },
               [](C* s, TDBParams* v) { s->DBParams()->Assign(v); }),
      Property("DefaultTransaction", "TFIBTransaction", 0, [](C* s) { return s->DefaultTransaction(); },
               [](C* s, TFIBTransaction* v) { s->SetDefaultTransaction(v); }),
      Property("DefaultUpdateTransaction", "TFIBTransaction", 0, [](C* s) { return s->DefaultUpdateTransaction(); },
               [](C* s, TFIBTransaction* v) { s->SetDefaultUpdateTransaction(v); }),
      FieldProperty("SQLDialect", "Integer", &C::SQLDialect),
      MissingProperty<C, uint32_t>(kDb, "Timeout", "Cardinal", 0),
      FieldProperty("UseLoginPrompt", "Boolean", &C::UseLoginPrompt),
      MissingProperty<C, TNotifyEvent>(kDb, "OnTimeout", "TNotifyEvent", 0),
      FieldProperty("UpperOldNames", "boolean", &C::UpperOldNames),
      FieldProperty("BeforeDisconnect", "TNotifyEvent", &C::BeforeDisconnect),
      FieldProperty("AfterDisconnect", "TNotifyEvent", &C::AfterDisconnect),
      Property("ConnectParams", "TConnectParams", 0, [](C* s) { return s->ConnectParams(); },
               [](C* s, TConnectParams* v) {
                 // Assigning nil is ignored; otherwise only user name, role, password and
                 // character set are copied, so any other field of the connection's parameters
                 // keeps its value.
                 if (v) {
                   s->ConnectParams()->UserName = v->UserName;
                   s->ConnectParams()->RoleName = v->RoleName;
                   s->ConnectParams()->Password = v->Password;
                   s->ConnectParams()->CharSet = v->CharSet;
                 }
               }),
      FieldProperty("SynchronizeTime", "boolean", &C::SynchronizeTime),
      MissingProperty<C, TDesignDBOptions>(kDb, "DesignDBOptions", "TDesignDBOptions", 0),
      FieldProperty("OnConnect", "TNotifyEvent", &C::OnConnect),
      MissingProperty<C, TFIBUseRepositories>(kDb, "UseRepositories", "TFIBUseRepositories", 0),
      FieldProperty("LibraryName", "string", &C::LibraryName),
      PublishedProperty("SQLLogger", "ISQLLogger", 0),
      FieldProperty("UseBlrToTextFilter", "boolean", &C::UseBlrToTextFilter),
      // Read-only.
      Property("FIBBaseCount", "Integer", 1, [](C* s) { return s->FIBBaseCount(); }, nullptr),
      Property("FIBBases", "TFIBBase Integer", 1, [](C* s, int32_t i) { return s->FIBBases(i); }, nullptr),
      Property("HandleIsShared", "Boolean", 1, [](C*) { return false; }, nullptr),
      Property("TransactionCount", "Integer", 1, [](C* s) { return s->TransactionCount(); }, nullptr),
      Property("FirstActiveTransaction", "TFIBTransaction", 1, [](C* s) { return s->FirstActiveTransaction(); }, nullptr),
      Property("ActiveTransactionCount", "Integer", 1, [](C* s) { return s->ActiveTransactionCount(); }, nullptr),
      Property("Transactions", "TFIBTransaction Integer", 1, [](C* s, int32_t i) { return s->Transactions(i); }, nullptr),
      Property("DBFileName", "string", 1, [](C* s) { return s->DBName(); }, nullptr),
      Property("DBSiteName", "string", 1, [](C* s) { return s->DBSiteName(); }, nullptr),
      Property("IsRemoteConnect", "boolean", 1, [](C* s) { return s->IsRemoteConnect(); }, nullptr),
      Property("Version", "string", 1, [](C* s) { return s->Version(); }, nullptr),
      Property("FBVersion", "string", 1, [](C* s) { return s->Version(); }, nullptr),
      Property("FBAttachCharsetID", "Integer", 1, [](C* s) { return s->FBAttachCharsetID(); }, nullptr),
      Property("ServerMajorVersion", "integer", 1, [](C* s) { return s->ServerMajorVersion(); }, nullptr),
      Property("ServerMinorVersion", "integer", 1, [](C* s) { return s->ServerMinorVersion(); }, nullptr),
      Property("ServerBuild", "integer", 1, [](C* s) { return s->ServerBuild(); }, nullptr),
      Property("ServerRelease", "integer", 1, [](C* s) { return s->ServerRelease(); }, nullptr),
      Property("UserNames", "TStringList", 1, [](C* s) { return s->UserNames(); }, nullptr),
  };
  // Eight per-table counters, each declared read-only as a TStringList through MissingReadOnly, so
  // reading one raises the error naming it.
  for (const char* n : {"BackoutCount", "DeleteCount", "ExpungeCount", "InsertCount", "PurgeCount", "ReadIdxCount",
                        "ReadSeqCount", "UpdateCount"})
    r.push_back(MissingReadOnly<C, TStringList*>(kDb, n, "TStringList"));
  // Five counters declared as read-only integer properties with a string index; the getter is a
  // MissingFn for the member, so reading one raises instead of returning a count.
  for (const char* n : {"IndexedReadCount", "NonIndexedReadCount", "InsertsCount", "UpdatesCount", "DeletesCount"})
    r.push_back(Property(n, "integer string", 1, db::MissingFn<C, int32_t(S), false>{kDb, n}, nullptr));
  // Three more read-only rows that raise when read: one integer counter and two file names.
  r.push_back(MissingReadOnly<C, int32_t>(kDb, "AllModifications", "integer"));
  r.push_back(MissingReadOnly<C, std::string>(kDb, "CurLogFileName", "string"));
  r.push_back(MissingReadOnly<C, std::string>(kDb, "WALPrvCheckpointFilename", "string"));
  // The dialect is narrowed to 16 bits to fit the declared Word; a dialect such as 3 passes
  // through unchanged.
  r.push_back(Property("DBSQLDialect", "Word", 1, [](C* s) { return uint16_t(s->DBSQLDialect()); }, nullptr));
  r.push_back(Property("DifferenceTime", "double", 1, [](C* s) { return s->DifferenceTime(); }, nullptr));
  r.push_back(Property("ServerActiveTransactions", "TStringList", 1, [](C* s) { return s->ServerActiveTransactions(); },
                       nullptr));
  // Fixed at false for every connection.
  r.push_back(Property("StoreConnected", "boolean", 1, [](C*) { return false; }, nullptr));
  // One read-only row per name in kLongProperties, 33 in all, appended last and in array order.
  for (const char* n : kLongProperties) r.push_back(PublishedProperty(n, "Long", 1));
  return r;
}

// Builds the transaction's member list. The five start and end calls are Virtual rows bound
// through member pointers, while the savepoint and check calls go through Direct lambdas. Call is
// declared with no native function attached here. Among the rows with a setter, TRParams copies
// the script's list into the transaction's own with Assign instead of replacing it.
std::vector<ImportRow> TransactionRows() {
  using C = TFIBTransaction;
  return {
      Direct("Function MainDatabase : TFIBDatabase", [](C* s) { return s->MainDatabase(); }),
      Direct("Function FindDatabase( db : TFIBDatabase) : Integer", [](C* s, TFIBDatabase* d) { return s->FindDatabase(d); }),
      Direct("Procedure AddEvent( Event : TNotifyEvent; EventType : TpFIBTrEventType)",
             [](C* s, TNotifyEvent e, TpFIBTrEventType t) { s->AddEvent(e, t); }),
      Direct("Procedure RemoveEvent( Event : TNotifyEvent; EventType : TpFIBTrEventType)",
             [](C* s, TNotifyEvent e, TpFIBTrEventType t) { s->RemoveEvent(e, t); }),
      Direct("Procedure AddEndEvent( Event : TEndTrEvent; EventType : TpFIBTrEventType)",
             [](C* s, TEndTrEvent e, TpFIBTrEventType t) { s->AddEndEvent(e, t); }),
      Direct("Procedure RemoveEndEvent( Event : TEndTrEvent; EventType : TpFIBTrEventType)",
             [](C* s, TEndTrEvent e, TpFIBTrEventType t) { s->RemoveEndEvent(e, t); }),
      Missing<C, void(classes::TComponent*, TKindOnOperation)>(kTr,
                                                              "Procedure DoOnSQLExec( Query : TComponent; Kind : TKindOnOperation)"),
      Direct("Function AddDatabase( db : TFIBDatabase) : Integer", [](C* s, TFIBDatabase* d) { return s->AddDatabase(d); }),
      Direct("Procedure RemoveDatabase( Idx : Integer)", [](C* s, int32_t i) { s->RemoveDatabase(i); }),
      Direct("Procedure ReplaceDatabase( dbOld, dbNew : TFIBDatabase)",
             [](C* s, TFIBDatabase* o, TFIBDatabase* n) { s->ReplaceDatabase(o, n); }),
      Direct("Procedure OnDatabaseDisconnecting( DB : TFIBDatabase)", [](C* s, TFIBDatabase* d) {
        // Rolls back only when the disconnecting database is this transaction's default one and a
        // transaction is open; for any other database, or with nothing open, the call does
        // nothing, and it never commits.
        if (d == s->DefaultDatabase() && s->InTransaction()) s->Rollback();
      }),
      DeclaredOnly("Function Call( ErrCode : ISC_STATUS; RaiseError : Boolean) : ISC_STATUS"),
      Direct("Procedure CheckDatabasesInList", [](C* s) { s->CheckDatabasesInList(); }),
      Direct("Procedure CheckInTransaction", [](C* s) { s->CheckInTransaction(); }),
      Direct("Procedure CheckNotInTransaction", [](C* s) { s->CheckNotInTransaction(); }),
      Virtual("Procedure StartTransaction", &C::StartTransaction),
      Virtual("Procedure Commit", &C::Commit),
      Virtual("Procedure CommitRetaining", &C::CommitRetaining),
      Virtual("Procedure Rollback", &C::Rollback),
      Virtual("Procedure RollbackRetaining", &C::RollbackRetaining),
      Direct("Procedure ExecSQLImmediate( const SQLText : string)", [](C* s, S sql) { s->ExecSQLImmediate(sql); }),
      Direct("Procedure SetSavePoint( const SavePointName : string)", [](C* s, S n) { s->SetSavePoint(n); }),
      Direct("Procedure RollBackToSavePoint( const SavePointName : string)", [](C* s, S n) { s->RollBackToSavePoint(n); }),
      Direct("Procedure ReleaseSavePoint( const SavePointName : string)", [](C* s, S n) { s->ReleaseSavePoint(n); }),
      Direct("Procedure CloseAllQueryHandles", [](C* s) { s->CloseAllQueryHandles(); }),
      Direct("Function IsReadCommitedTransaction : boolean", [](C* s) { return s->IsReadCommitedTransaction(); }),
      Property("DatabaseCount", "Integer", 1, [](C* s) { return s->DatabaseCount(); }, nullptr),
      Property("Databases", "TFIBDatabase Integer", 1, [](C* s, int32_t i) { return s->Databases(i); }, nullptr),
      Property("FIBBaseCount", "Integer", 1, [](C* s) { return s->FIBBaseCount(); }, nullptr),
      Property("FIBBases", "TFIBBase Integer", 1, [](C* s, int32_t i) { return s->FIBBases(i); }, nullptr),
      Property("HandleIsShared", "Boolean", 1, [](C*) { return false; }, nullptr),
      Property("InTransaction", "Boolean", 1, [](C* s) { return s->InTransaction(); }, nullptr),
      Property("TPB", "PChar", 1, [](C* s) { return s->TPB(); }, nullptr),
      PublishedProperty("TPBLength", "Short", 1),
      Property("State", "TTransactionState", 1, [](C* s) { return s->State(); }, nullptr),
      Property("TransactionID", "integer", 1, [](C* s) { return s->TransactionID(); }, nullptr),
      Property("Active", "Boolean", 0, [](C* s) { return s->Active(); }, [](C* s, bool v) { s->SetActive(v); }),
      Property("DefaultDatabase", "TFIBDatabase", 0, [](C* s) { return s->DefaultDatabase(); },
               [](C* s, TFIBDatabase* d) { s->SetDefaultDatabase(d); }),
      // An idle connection or transaction is not ended after a time here:
      // the client's own connect time-out bounds an attach.
      MissingProperty<C, uint32_t>(kTr, "Timeout", "Cardinal", 0),
      MissingProperty<C, TTransactionAction>(kTr, "TimeoutAction", "TTransactionAction", 0),
      Property("TRParams", "TStrings", 0, [](C* s) -> TStrings* { return s->TRParams(); },
               [](C* s, TStrings* v) { s->TRParams()->Assign(v); }),
      MissingProperty<C, TNotifyEvent>(kTr, "OnTimeout", "TNotifyEvent", 0),
  };
}

// Builds the base object's member list. Its constructor takes the owner as a TObject and creates a
// TFIBBase with it, the ten connection and transaction notifications are plain fields, Database
// and Transaction are writable through setters, and the two handle properties are read-only
// published rows.
std::vector<ImportRow> BaseRows() {
  using C = TFIBBase;
  std::vector<ImportRow> r = {
      Ctor("Constructor Create( AOwner : TObject)", [](classes::TObject* o) { return new TFIBBase(o); }),
      Virtual("Procedure CheckDatabase", &C::CheckDatabase),
      Virtual("Procedure CheckTransaction", &C::CheckTransaction),
      FieldProperty("OnDatabaseConnecting", "TNotifyEvent", &C::OnDatabaseConnecting),
      FieldProperty("OnDatabaseConnected", "TNotifyEvent", &C::OnDatabaseConnected),
      FieldProperty("OnDatabaseDisconnecting", "TNotifyEvent", &C::OnDatabaseDisconnecting),
      FieldProperty("OnDatabaseDisconnected", "TNotifyEvent", &C::OnDatabaseDisconnected),
      FieldProperty("OnDatabaseFree", "TNotifyEvent", &C::OnDatabaseFree),
      FieldProperty("OnTransactionEnding", "TNotifyEvent", &C::OnTransactionEnding),
      FieldProperty("OnTransactionEnded", "TNotifyEvent", &C::OnTransactionEnded),
      FieldProperty("OnTransactionStarting", "TNotifyEvent", &C::OnTransactionStarting),
      FieldProperty("OnTransactionStarted", "TNotifyEvent", &C::OnTransactionStarted),
      FieldProperty("OnTransactionFree", "TNotifyEvent", &C::OnTransactionFree),
      Property("Database", "TFIBDatabase", 0, [](C* s) { return s->Database(); },
               [](C* s, TFIBDatabase* d) { s->SetDatabase(d); }),
      PublishedProperty("DBHandle", "PISC_DB_HANDLE", 1),
      Property("Owner", "TObject", 1, [](C* s) { return s->Owner(); }, nullptr),
      PublishedProperty("TRHandle", "PISC_TR_HANDLE", 1),
      Property("Transaction", "TFIBTransaction", 0, [](C* s) { return s->Transaction(); },
               [](C* s, TFIBTransaction* t) { s->SetTransaction(t); }),
  };
  return r;
}

// Keeps the three classes as separate units so DeclareImport_FIBDatabase can declare the types
// each one needs between them.
struct Parts {
  ImportUnit database, transaction, base;
};

// Built once on first use; its units live until the program ends, which ListMembers_FIBDatabase
// relies on when it hands out pointers into them. Each unit holds one class: database, transaction
// and base, with parents TComponent, TComponent and TObject.
const Parts& Unit() {
  static const Parts p{
      {{{"TFIBDatabase", "TComponent", &TFIBDatabase::StaticClassInfo, &DatabaseRows}}},
      {{{"TFIBTransaction", "TComponent", &TFIBTransaction::StaticClassInfo, &TransactionRows}}},
      {{{"TFIBBase", "TObject", &TFIBBase::StaticClassInfo, &BaseRows}}},
  };
  return p;
}

// Marked [[noreturn]] so a lambda declared to return bool, as LoadSchemaFromFile's is, can end in
// this call without a return statement.
[[noreturn]] void NoSchemaCache(const char* name) { RaiseUnavailable(name); }

// The unit's global routines. Three of them raise an error naming the routine, ExistBlobFilter
// always answers false, and GetConnectedDataBase and CloseAllDatabases forward to scriptlib::db.
// Each row's native side is NativeOf instantiated on a captureless lambda turned into a function
// pointer by unary +.
const RoutineRow kRoutines[] = {
    {"Procedure SaveSchemaToFile( const FileName : string)",
     &NativeOf<+[](const std::string&) { NoSchemaCache("SaveSchemaToFile"); }>},
    {"Function LoadSchemaFromFile( const FileName : string; const NeedValidate : boolean) : boolean",
     &NativeOf<+[](const std::string&, bool) -> bool { NoSchemaCache("LoadSchemaFromFile"); }>},
    {"Procedure IBFilterBuffer( DataBase : TFIBDataBase; var BlobBuffer : PChar; var BlobSize : longint; BlobSubType : "
     "integer; ForEncode : boolean)",
     &NativeOf<+[](TFIBDatabase*, std::string&, int32_t&, int32_t, bool) { NoSchemaCache("IBFilterBuffer"); }>},
    {"Function ExistBlobFilter( DataBase : TFIBDataBase; BlobSubType : integer) : boolean",
     &NativeOf<+[](TFIBDatabase*, int32_t) { return false; }>},
    {"Function GetConnectedDataBase( const DBName : string) : TFIBDatabase",
     &NativeOf<+[](const std::string& name) { return scriptlib::db::GetConnectedDataBase(name); }>},
    {"Procedure CloseAllDatabases", &NativeOf<+[] { scriptlib::db::CloseAllDatabases(); }>},
};

}  // namespace

// Declaration order matters here. The three classes are declared first so the member lists below
// can name one another: the connection's rows take TFIBTransaction arguments, and the
// transaction's rows return TFIBDatabase.
void DeclareImport_FIBDatabase(Engine& engine) {
  // The parent is looked up once by its upper-case name and used for all three class declarations.
  auto* obj = engine.LookupClass("TOBJECT");
  engine.DeclareClass(obj, "TFIBDatabase");
  engine.DeclareClass(obj, "TFIBTransaction");
  engine.DeclareClass(obj, "TFIBBase");
  // Each set type follows its element enum, since the set's text names that enum.
  engine.DeclareType("TDesignDBOption", "( ddoIsDefaultDatabase, ddoStoreConnected, ddoNotSavePassword )");
  engine.DeclareType("TDesignDBOptions", "set of TDesignDBOption");
  engine.DeclareType("TpFIBDBEventType", "( detOnConnect, detBeforeDisconnect, detBeforeDestroy )");
  engine.DeclareType("TFIBUseRepository", "( urFieldsInfo, urDataSetInfo, urErrorMessagesInfo )");
  engine.DeclareType("TFIBUseRepositories", "set of TFIBUseRepository");
  engine.DeclareType("TFBContextSpace", "( csSystem, csSession, csTransaction )");
  const Parts& u = Unit();
  // The connection's members come only after TDesignDBOptions, TFIBUseRepositories and
  // TFBContextSpace exist, because its rows use all three.
  DeclareImportUnit(engine, u.database);
  // The transaction's enums and event type are declared next, before its unit, whose rows name
  // TTransactionAction, TpFIBTrEventType and TEndTrEvent.
  engine.DeclareType("TTransactionAction", "( TARollback, TARollbackRetaining, TACommit, TACommitRetaining )");
  engine.DeclareType("TTransactionState",
                     "( tsActive, tsClosed, tsDoRollback, tsDoRollbackRetaining, tsDoCommit, tsDoCommitRetaining )");
  engine.DeclareType("TpFIBTrEventType",
                     "( tetBeforeStartTransaction, tetAfterStartTransaction, tetBeforeEndTransaction, "
                     "tetAfterEndTransaction, tetBeforeDestroy )");
  // TEndTrEvent names both TFIBTransaction and TTransactionAction, so it has to follow each of
  // them.
  engine.DeclareType("TEndTrEvent", "Procedure ( EndingTR : TFIBTransaction; Action : TTransactionAction; Force : Boolean)");
  DeclareImportUnit(engine, u.transaction);
  DeclareImportUnit(engine, u.base);
  // Routine declarations go last; their parameter lists name TFIBDataBase, which is declared
  // above.
  DeclareRoutineRows(engine, kRoutines);
}

// Binds the three classes in the order they were declared. The routines are bound separately by
// BindImport_FIBDatabase_Routines, which needs the engine rather than the class importer.
void BindImport_FIBDatabase(TPSRuntimeClassImporter& importer) {
  const Parts& u = Unit();
  BindImportUnit(importer, u.database);
  BindImportUnit(importer, u.transaction);
  BindImportUnit(importer, u.base);
}

void BindImport_FIBDatabase_Routines(Engine& engine) { BindRoutineRows(engine, kRoutines); }

// Collects pointers to every class row of the three units and the declaration text of every
// routine. The pointers stay valid because they point into the static Parts and the constant
// kRoutines array.
void ListMembers_FIBDatabase(DatabaseMembers& out) {
  const Parts& u = Unit();
  // Units are visited as database, transaction, base, so the classes arrive in that order.
  for (const ImportUnit* unit : {&u.database, &u.transaction, &u.base})
    for (const auto& c : unit->classes) out.classes.push_back(&c);
  // Routines contribute only their declaration strings, not their native functions.
  for (const RoutineRow& r : kRoutines) out.routines.push_back(r.declaration);
}

}  // namespace scriptimport

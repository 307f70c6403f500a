// The services are components: scripts create them with the component
// constructor, and the limbo-transaction and user objects come from their
// services. SQLLogger names a type no import declares, so the compiler
// leaves it out and scripts never reach it.
#include "scriptimport/uPSI_IB_Services.h"

#include "scriptimport/RoutineRows.h"
#include "scriptlib/db/FibServices.h"
#include "scriptimport/DatabaseUnits.h"

namespace scriptimport {

namespace {

using namespace script;
using namespace scriptlib::db::svc;
using S = const std::string&;
using classes::TStrings;

// TStrings properties of the services copy an assigned list into their own.
template <class C>
ImportRow ListProperty(const char* name, classes::TStringList* (C::*list)()) {
  // Reads return the service's own list object, and writes go through Assign, which copies the
  // script's lines into that list. The service therefore never takes ownership of the script's
  // list, and the pointer it hands out stays the same across assignments. The 0 marks a writable
  // property: every row in these tables that passes 1 also passes a null writer.
  return Property(
      name, "TStrings", 0, [list](C* s) -> TStrings* { return (s->*list)(); },
      [list](C* s, TStrings* v) { (s->*list)()->Assign(v); });
}

// The member pointer belongs to TpFIBControlAndQueryService, so the row fits every class below it.
// It is added only to the log, statistics, backup/restore and validation rows. It is not added to
// TpFIBControlAndQueryService's own list or to the security service.
ImportRow TextNotify() { return FieldProperty("OnTextNotify", "TServiceGetTextNotify", &TpFIBControlAndQueryService::OnTextNotify); }

// Attach and Detach are plain procedures. Active is a property whose writer calls SetActive rather
// than storing a field. ServiceParamBySPB is indexed: in the type string the value type comes
// first and the index type second. The reader gets the index, and the writer gets the value before
// the index, so P.ServiceParamBySPB[5] := 'x' reaches SetServiceParamBySPB(5, 'x').
std::vector<ImportRow> CustomServiceRows() {
  using C = TpFIBCustomService;
  return {
      Direct("Procedure Attach", [](C* s) { s->Attach(); }),
      Direct("Procedure Detach", [](C* s) { s->Detach(); }),
      Property("ServiceParamBySPB", "String Integer", 0, [](C* s, int32_t code) { return s->ServiceParamBySPB(code); },
               [](C* s, S v, int32_t code) { s->SetServiceParamBySPB(code, v); }),
      Property("Active", "Boolean", 0, [](C* s) { return s->Active(); }, [](C* s, bool v) { s->SetActive(v); }),
      FieldProperty("ServerName", "string", &C::ServerName),
      FieldProperty("Protocol", "TProtocol", &C::Protocol),
      ListProperty("Params", &C::Params),
      FieldProperty("LoginPrompt", "Boolean", &C::LoginPrompt),
      FieldProperty("OnAttach", "TNotifyEvent", &C::OnAttach),
      FieldProperty("OnLogin", "TLoginEvent", &C::OnLogin),
      FieldProperty("LibraryName", "string", &C::LibraryName),
      PublishedProperty("SQLLogger", "ISQLLogger", 0),
  };
}

// The five record properties are read-only fields, so scripts can read the records but not replace
// them. Their record types are declared just before this class in DeclareImport_IB_Services.
// Options is the only writable member.
std::vector<ImportRow> ServerPropertiesRows() {
  using C = TpFIBServerProperties;
  return {
      Direct("Procedure Fetch", [](C* s) { s->Fetch(); }),
      Direct("Procedure FetchDatabaseInfo", [](C* s) { s->FetchDatabaseInfo(); }),
      Direct("Procedure FetchLicenseInfo", [](C* s) { s->FetchLicenseInfo(); }),
      Direct("Procedure FetchLicenseMaskInfo", [](C* s) { s->FetchLicenseMaskInfo(); }),
      Direct("Procedure FetchConfigParams", [](C* s) { s->FetchConfigParams(); }),
      Direct("Procedure FetchVersionInfo", [](C* s) { s->FetchVersionInfo(); }),
      ReadOnlyField("DatabaseInfo", "TDatabaseInfo", &C::DatabaseInfo),
      ReadOnlyField("LicenseInfo", "TLicenseInfo", &C::LicenseInfo),
      ReadOnlyField("LicenseMaskInfo", "TLicenseMaskInfo", &C::LicenseMaskInfo),
      ReadOnlyField("VersionInfo", "TVersionInfo", &C::VersionInfo),
      ReadOnlyField("ConfigParams", "TConfigParams", &C::ConfigParams),
      FieldProperty("Options", "TPropertyOptions", &C::Options),
  };
}

// ServiceStart is bound through the virtual slot, so a script call on any control service runs the
// override of the object's real class. IsServiceRunning has only a reader.
std::vector<ImportRow> ControlServiceRows() {
  using C = TpFIBControlService;
  return {
      Virtual("Procedure ServiceStart", &C::ServiceStart),
      Property("IsServiceRunning", "Boolean", 1, [](C* s) { return s->IsServiceRunning(); }, nullptr),
  };
}

// Both fetch functions return a string per call and take no arguments. Eof has only a reader, so
// scripts cannot set it.
std::vector<ImportRow> ControlAndQueryRows() {
  using C = TpFIBControlAndQueryService;
  return {
      Direct("Function GetNextLine : string", [](C* s) { return s->GetNextLine(); }),
      Direct("Function GetNextChunk : string", [](C* s) { return s->GetNextChunk(); }),
      Property("Eof", "boolean", 1, [](C* s) { return s->Eof(); }, nullptr),
  };
}

// Each setting is handed to its own method with the script's argument unchanged; DatabaseName is
// the only stored field. ShutdownDatabase takes TShutdownMode, which is declared just before this
// class.
std::vector<ImportRow> ConfigRows() {
  using C = TpFIBConfigService;
  return {
      Direct("Procedure ShutdownDatabase( Options : TShutdownMode; Wait : Integer)",
             [](C* s, TShutdownMode m, int32_t wait) { s->ShutdownDatabase(m, wait); }),
      Direct("Procedure SetSweepInterval( Value : Integer)", [](C* s, int32_t v) { s->SetSweepInterval(v); }),
      Direct("Procedure SetDBSqlDialect( Value : Integer)", [](C* s, int32_t v) { s->SetDBSqlDialect(v); }),
      Direct("Procedure SetPageBuffers( Value : Integer)", [](C* s, int32_t v) { s->SetPageBuffers(v); }),
      Direct("Procedure ActivateShadow", [](C* s) { s->ActivateShadow(); }),
      Direct("Procedure BringDatabaseOnline", [](C* s) { s->BringDatabaseOnline(); }),
      Direct("Procedure SetReserveSpace( Value : Boolean)", [](C* s, bool v) { s->SetReserveSpace(v); }),
      Direct("Procedure SetAsyncMode( Value : Boolean)", [](C* s, bool v) { s->SetAsyncMode(v); }),
      Direct("Procedure SetReadOnly( Value : Boolean)", [](C* s, bool v) { s->SetReadOnly(v); }),
      FieldProperty("DatabaseName", "string", &C::DatabaseName),
  };
}

// Action, Key and ID are plain fields with no setter in between. TLicensingAction is declared just
// before this class.
std::vector<ImportRow> LicensingRows() {
  using C = TpFIBLicensingService;
  return {
      Direct("Procedure AddLicense", [](C* s) { s->AddLicense(); }),
      Direct("Procedure RemoveLicense", [](C* s) { s->RemoveLicense(); }),
      FieldProperty("Action", "TLicensingAction", &C::Action),
      FieldProperty("Key", "String", &C::Key),
      FieldProperty("ID", "String", &C::ID),
  };
}

// Options is a set of TStatOption, so a script writes a value such as [DataPages, IndexPages]. The
// set type is declared just before this class.
std::vector<ImportRow> StatisticalRows() {
  using C = TpFIBStatisticalService;
  return {
      FieldProperty("DatabaseName", "string", &C::DatabaseName),
      FieldProperty("Options", "TStatOptions", &C::Options),
      TextNotify(),
  };
}

// This class contributes only Verbose and the text event; the backup and restore classes add their
// own rows beneath it.
std::vector<ImportRow> BackupRestoreRows() {
  return {FieldProperty("Verbose", "Boolean", &TpFIBBackupRestoreService::Verbose), TextNotify()};
}

// BackupFile is a list that is copied on assignment through ListProperty, while DatabaseName is a
// single string field.
std::vector<ImportRow> BackupRows() {
  using C = TpFIBBackupService;
  return {
      ListProperty("BackupFile", &C::BackupFile),
      FieldProperty("BlockingFactor", "Integer", &C::BlockingFactor),
      FieldProperty("DatabaseName", "string", &C::DatabaseName),
      FieldProperty("Options", "TBackupOptions", &C::Options),
  };
}

// Unlike on the backup service, DatabaseName and BackupFile are both lists here, and both are
// copied on assignment.
std::vector<ImportRow> RestoreRows() {
  using C = TpFIBRestoreService;
  return {
      ListProperty("DatabaseName", &C::DatabaseName),
      ListProperty("BackupFile", &C::BackupFile),
      FieldProperty("PageSize", "Integer", &C::PageSize),
      FieldProperty("PageBuffers", "Integer", &C::PageBuffers),
      FieldProperty("Options", "TRestoreOptions", &C::Options),
  };
}

// Every member is a plain field, both readable and writable. The three enum types are declared
// just before this class.
std::vector<ImportRow> LimboRows() {
  using C = TLimboTransactionInfo;
  return {
      FieldProperty("MultiDatabase", "Boolean", &C::MultiDatabase),
      FieldProperty("ID", "Integer", &C::ID),
      FieldProperty("HostSite", "String", &C::HostSite),
      FieldProperty("RemoteSite", "String", &C::RemoteSite),
      FieldProperty("RemoteDatabasePath", "String", &C::RemoteDatabasePath),
      FieldProperty("State", "TTransactionState", &C::State),
      FieldProperty("Advise", "TTransactionAdvise", &C::Advise),
      FieldProperty("Action", "TServiceTransactionAction", &C::Action),
  };
}

// LimboTransactionInfo is an indexed, read-only property, so V.LimboTransactionInfo[2] calls the
// service's LimboTransactionInfo(2). Its element class is declared just before this one, so the
// type name resolves.
std::vector<ImportRow> ValidationRows() {
  using C = TpFIBValidationService;
  return {
      Direct("Procedure FetchLimboTransactionInfo", [](C* s) { s->FetchLimboTransactionInfo(); }),
      Direct("Procedure FixLimboTransactionErrors", [](C* s) { s->FixLimboTransactionErrors(); }),
      Property("LimboTransactionInfo", "TLimboTransactionInfo integer", 1,
               [](C* s, int32_t i) { return s->LimboTransactionInfo(i); }, nullptr),
      Property("LimboTransactionInfoCount", "Integer", 1, [](C* s) { return s->LimboTransactionInfoCount(); }, nullptr),
      FieldProperty("DatabaseName", "string", &C::DatabaseName),
      FieldProperty("Options", "TValidateOptions", &C::Options),
      FieldProperty("GlobalAction", "TTransactionGlobalAction", &C::GlobalAction),
      TextNotify(),
  };
}

// These are six of the security service's field names on a separate object, all of them plain
// fields.
std::vector<ImportRow> UserInfoRows() {
  using C = TUserInfo;
  return {
      FieldProperty("UserName", "string", &C::UserName),
      FieldProperty("FirstName", "string", &C::FirstName),
      FieldProperty("MiddleName", "string", &C::MiddleName),
      FieldProperty("LastName", "string", &C::LastName),
      FieldProperty("GroupID", "Integer", &C::GroupID),
      FieldProperty("UserID", "Integer", &C::UserID),
  };
}

// The user fields here belong to the service itself and are separate from any TUserInfo.
// UserInfo[i] is read-only and indexed like LimboTransactionInfo. DisplayUser is the only routine
// that takes an argument.
std::vector<ImportRow> SecurityRows() {
  using C = TpFIBSecurityService;
  return {
      Direct("Procedure DisplayUsers", [](C* s) { s->DisplayUsers(); }),
      Direct("Procedure DisplayUser( UserName : string)", [](C* s, S name) { s->DisplayUser(name); }),
      Direct("Procedure AddUser", [](C* s) { s->AddUser(); }),
      Direct("Procedure DeleteUser", [](C* s) { s->DeleteUser(); }),
      Direct("Procedure ModifyUser", [](C* s) { s->ModifyUser(); }),
      Direct("Procedure ClearParams", [](C* s) { s->ClearParams(); }),
      Property("UserInfo", "TUserInfo Integer", 1, [](C* s, int32_t i) { return s->UserInfo(i); }, nullptr),
      Property("UserInfoCount", "Integer", 1, [](C* s) { return s->UserInfoCount(); }, nullptr),
      FieldProperty("SecurityAction", "TSecurityAction", &C::SecurityAction),
      FieldProperty("SQlRole", "string", &C::SQlRole),
      FieldProperty("UserName", "string", &C::UserName),
      FieldProperty("FirstName", "string", &C::FirstName),
      FieldProperty("MiddleName", "string", &C::MiddleName),
      FieldProperty("LastName", "string", &C::LastName),
      FieldProperty("UserID", "Integer", &C::UserID),
      FieldProperty("GroupID", "Integer", &C::GroupID),
      FieldProperty("Password", "string", &C::Password),
  };
}

// One row set per class, in the order the compile-time half declares them
// (and the run-time half binds them).
enum Cls {
  // The enum values are indices into the vector that Units builds, and kClassCount sets its size.
  // Each class comes after its parent, and binding walks the vector in this order.
  kCustom, kProperties, kControl, kControlAndQuery, kConfig, kLicensing, kLog, kStatistical, kBackupRestore,
  kBackup, kRestore, kLimbo, kValidation, kUserInfo, kSecurity, kClassCount
};

// Built once, on the first call, and shared by declaration, binding and ListMembers_IB_Services,
// so all three see the same entries at the same addresses. Since C++11, initialisation of a local
// static is thread-safe.
const std::vector<ImportUnit>& Units() {
  static const std::vector<ImportUnit> u = [] {
    // The vector is sized first and filled by index, so a class's slot depends on the enum, not on
    // the order of these assignments.
    std::vector<ImportUnit> v(kClassCount);
    // Each unit holds a single class entry: the script name, the parent name, the class info and
    // the row function.
    v[kCustom] = {{{"TpFIBCustomService", "TComponent", &TpFIBCustomService::StaticClassInfo, &CustomServiceRows}}};
    v[kProperties] = {{{"TpFIBServerProperties", "TpFIBCustomService", &TpFIBServerProperties::StaticClassInfo,
                        &ServerPropertiesRows}}};
    v[kControl] = {
        {{"TpFIBControlService", "TpFIBCustomService", &TpFIBControlService::StaticClassInfo, &ControlServiceRows}}};
    v[kControlAndQuery] = {{{"TpFIBControlAndQueryService", "TpFIBControlService",
                             &TpFIBControlAndQueryService::StaticClassInfo, &ControlAndQueryRows}}};
    v[kConfig] = {{{"TpFIBConfigService", "TpFIBControlService", &TpFIBConfigService::StaticClassInfo, &ConfigRows}}};
    v[kLicensing] = {
        {{"TpFIBLicensingService", "TpFIBControlService", &TpFIBLicensingService::StaticClassInfo, &LicensingRows}}};
    v[kLog] = {{{"TpFIBLogService", "TpFIBControlAndQueryService", &TpFIBLogService::StaticClassInfo,
                 +[]() -> std::vector<script::ImportRow> { return {TextNotify()}; }}}};
    v[kStatistical] = {{{"TpFIBStatisticalService", "TpFIBControlAndQueryService",
                         &TpFIBStatisticalService::StaticClassInfo, &StatisticalRows}}};
    v[kBackupRestore] = {{{"TpFIBBackupRestoreService", "TpFIBControlAndQueryService",
                           &TpFIBBackupRestoreService::StaticClassInfo, &BackupRestoreRows}}};
    v[kBackup] = {
        {{"TpFIBBackupService", "TpFIBBackupRestoreService", &TpFIBBackupService::StaticClassInfo, &BackupRows}}};
    v[kRestore] = {
        {{"TpFIBRestoreService", "TpFIBBackupRestoreService", &TpFIBRestoreService::StaticClassInfo, &RestoreRows}}};
    // The two info classes descend from TObject, not from the service component.
    v[kLimbo] = {{{"TLimboTransactionInfo", "TObject", &TLimboTransactionInfo::StaticClassInfo, &LimboRows}}};
    v[kValidation] = {{{"TpFIBValidationService", "TpFIBControlAndQueryService",
                        &TpFIBValidationService::StaticClassInfo, &ValidationRows}}};
    v[kUserInfo] = {{{"TUserInfo", "TObject", &TUserInfo::StaticClassInfo, &UserInfoRows}}};
    v[kSecurity] = {{{"TpFIBSecurityService", "TpFIBControlAndQueryService", &TpFIBSecurityService::StaticClassInfo,
                      &SecurityRows}}};
    return v;
  }();
  return u;
}

}  // namespace

// Types and classes are declared interleaved, with each type ahead of the first class whose rows
// name it. Moving a DeclareType below its first user would leave that row with an undeclared type,
// which the compiler drops.
void DeclareImport_IB_Services(Engine& engine) {
  const auto& u = Units();
  // sets builds a set type from its element type. For example, sets("TStatOptions", "TStatOption")
  // declares TStatOptions as "set of TStatOption".
  auto sets = [&](const char* set, const char* of) { engine.DeclareType(set, std::string("set of ") + of); };
  engine.DeclareType("TProtocol", "( TCP, SPX, NamedPipe, Local )");
  engine.DeclareType("TOutputBufferOption", "( ByLine, ByChunk )");
  // The class name is declared on its own first so the TLoginEvent signature on the next line can
  // name it. Its rows come from u[kCustom] two lines further on.
  engine.DeclareClass(engine.LookupClass("TOBJECT"), "TpFIBCustomService");
  engine.DeclareType("TLoginEvent", "Procedure ( Database : TpFIBCustomService; LoginParams : TStrings)");
  DeclareImportUnit(engine, u[kCustom]);
  engine.DeclareType("TDatabaseInfo", "record NoOfAttachments : Integer; NoOfDatabases : Integer; DbName : Variant; end");
  engine.DeclareType("TLicenseInfo", "record Key : Variant; Id : Variant; Desc : Variant; LicensedUsers : Integer; end");
  engine.DeclareType("TLicenseMaskInfo", "record LicenseMask : Integer; CapabilityMask : Integer; end");
  engine.DeclareType("TConfigFileData", "record ConfigFileValue : Variant; ConfigFileKey : Variant; end");
  engine.DeclareType("TConfigParams",
                     "record ConfigFileData : TConfigFileData; BaseLocation : string; LockFileLocation : string; "
                     "MessageFileLocation : string; SecurityDatabaseLocation : string; end");
  engine.DeclareType("TVersionInfo",
                     "record ServerVersion : String; ServerImplementation : string; ServiceVersion : Integer; end");
  engine.DeclareType("TPropertyOption", "( Database, License, LicenseMask, ConfigParameters, Version )");
  sets("TPropertyOptions", "TPropertyOption");
  DeclareImportUnit(engine, u[kProperties]);
  DeclareImportUnit(engine, u[kControl]);
  // Declared ahead of the log service, the first class whose rows use the text event.
  engine.DeclareType("TServiceGetTextNotify", "Procedure ( Sender : TObject; const Text : string)");
  DeclareImportUnit(engine, u[kControlAndQuery]);
  engine.DeclareType("TShutdownMode", "( Forced, DenyTransaction, DenyAttachment )");
  DeclareImportUnit(engine, u[kConfig]);
  engine.DeclareType("TLicensingAction", "( LicenseAdd, LicenseRemove )");
  DeclareImportUnit(engine, u[kLicensing]);
  DeclareImportUnit(engine, u[kLog]);
  engine.DeclareType("TStatOption", "( DataPages, DbLog, HeaderPages, IndexPages, SystemRelations )");
  sets("TStatOptions", "TStatOption");
  DeclareImportUnit(engine, u[kStatistical]);
  DeclareImportUnit(engine, u[kBackupRestore]);
  engine.DeclareType("TBackupOption",
                     "( IgnoreChecksums, IgnoreLimbo, MetadataOnly, NoGarbageCollection, OldMetadataDesc, "
                     "NonTransportable, ConvertExtTables )");
  sets("TBackupOptions", "TBackupOption");
  DeclareImportUnit(engine, u[kBackup]);
  engine.DeclareType("TRestoreOption",
                     "( DeactivateIndexes, NoShadow, NoValidityCheck, OneRelationAtATime, Replace, CreateNewDB, "
                     "UseAllSpace )");
  sets("TRestoreOptions", "TRestoreOption");
  DeclareImportUnit(engine, u[kRestore]);
  engine.DeclareType("TValidateOption",
                     "( LimboTransactions, CheckDB, IgnoreChecksum, KillShadows, MendDB, SweepDB, ValidateDB, "
                     "ValidateFull )");
  sets("TValidateOptions", "TValidateOption");
  // The four enums used by the validation and limbo rows, all declared ahead of those two classes.
  engine.DeclareType("TTransactionGlobalAction", "( CommitGlobal, RollbackGlobal, RecoverTwoPhaseGlobal, NoGlobalAction )");
  engine.DeclareType("TTransactionState", "( LimboState, CommitState, RollbackState, UnknownState )");
  engine.DeclareType("TTransactionAdvise", "( CommitAdvise, RollbackAdvise, UnknownAdvise )");
  engine.DeclareType("TServiceTransactionAction", "( CommitAction, RollbackAction )");
  DeclareImportUnit(engine, u[kLimbo]);
  DeclareImportUnit(engine, u[kValidation]);
  DeclareImportUnit(engine, u[kUserInfo]);
  engine.DeclareType("TSecurityAction", "( ActionAddUser, ActionDeleteUser, ActionModifyUser, ActionDisplayUser )");
  engine.DeclareType("TSecurityModifyParam",
                     "( ModifyFirstName, ModifyMiddleName, ModifyLastName, ModifyUserId, ModifyGroupId, "
                     "ModifyPassword )");
  sets("TSecurityModifyParams", "TSecurityModifyParam");
  DeclareImportUnit(engine, u[kSecurity]);
}

// Binds every unit in enum order, so each parent is bound before its children.
void BindImport_IB_Services(TPSRuntimeClassImporter& importer) {
  for (const ImportUnit& unit : Units()) BindImportUnit(importer, unit);
}

// The pointers handed out point into Units' static vector, which lives until the program ends, so
// they stay valid for the program's lifetime.
void ListMembers_IB_Services(DatabaseMembers& out) {
  for (const ImportUnit& unit : Units())
    for (const auto& c : unit.classes) out.classes.push_back(&c);
}

}  // namespace scriptimport

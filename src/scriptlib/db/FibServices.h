// The database server's service components scripts use (server properties,
// configuration, server log, statistics, backup, restore, validation and
// user security), over the services calls of the server's own client
// library. With no server name and the Local protocol the client runs the
// service in the embedded engine of this process, on local files.
//
// A service is attached, started with its action's parameters and then
// queried for its text output line by line or in chunks until its end.
// Every read of that output is bounded (bytes of a line, of all lines, the
// users and limbo transactions listed) and a started service has an overall
// deadline; passing one fails with a clear error. What this server has no
// meaning for (licences, the SPX and named-pipe protocols) raises
// EDatabaseError naming the member. The password never reaches an error
// text.
//
// The enumerations live in their own namespace: their member names (Local,
// Database, Replace ...) are the scripts' and would clash in the family's.
#pragma once

#include "classes/Classes.h"
#include "classes/ClassesUnit.h"
#include "classes/Events.h"
#include "classes/RecordFields.h"
#include "classes/TypeInfo.h"
#include "rtl/Variant.h"
#include "scriptlib/db/DataSetRows.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace scriptlib::db::svc {

CV_ENUM(TProtocol, TCP, SPX, NamedPipe, Local)
CV_ENUM(TOutputBufferOption, ByLine, ByChunk)
CV_ENUM(TPropertyOption, Database, License, LicenseMask, ConfigParameters, Version)
CV_SET(TPropertyOptions, TPropertyOption)
CV_ENUM(TShutdownMode, Forced, DenyTransaction, DenyAttachment)
CV_ENUM(TLicensingAction, LicenseAdd, LicenseRemove)
CV_ENUM(TStatOption, DataPages, DbLog, HeaderPages, IndexPages, SystemRelations)
CV_SET(TStatOptions, TStatOption)
CV_ENUM(TBackupOption, IgnoreChecksums, IgnoreLimbo, MetadataOnly, NoGarbageCollection, OldMetadataDesc,
        NonTransportable, ConvertExtTables)
CV_SET(TBackupOptions, TBackupOption)
CV_ENUM(TRestoreOption, DeactivateIndexes, NoShadow, NoValidityCheck, OneRelationAtATime, Replace, CreateNewDB,
        UseAllSpace)
CV_SET(TRestoreOptions, TRestoreOption)
CV_ENUM(TValidateOption, LimboTransactions, CheckDB, IgnoreChecksum, KillShadows, MendDB, SweepDB, ValidateDB,
        ValidateFull)
CV_SET(TValidateOptions, TValidateOption)
CV_ENUM(TTransactionGlobalAction, CommitGlobal, RollbackGlobal, RecoverTwoPhaseGlobal, NoGlobalAction)
CV_ENUM(TTransactionState, LimboState, CommitState, RollbackState, UnknownState)
CV_ENUM(TTransactionAdvise, CommitAdvise, RollbackAdvise, UnknownAdvise)
CV_ENUM(TServiceTransactionAction, CommitAction, RollbackAction)
CV_ENUM(TSecurityAction, ActionAddUser, ActionDeleteUser, ActionModifyUser, ActionDisplayUser)
CV_ENUM(TSecurityModifyParam, ModifyFirstName, ModifyMiddleName, ModifyLastName, ModifyUserId, ModifyGroupId,
        ModifyPassword)
CV_SET(TSecurityModifyParams, TSecurityModifyParam)

// ---- the records the server properties hand out ----------------------------------------

struct TDatabaseInfo {
  int32_t NoOfAttachments = 0;
  int32_t NoOfDatabases = 0;
  rtl::Variant DbName;  // the attached database files, one per line
};
CV_RECORD(TDatabaseInfo, NoOfAttachments, NoOfDatabases, DbName)

struct TLicenseInfo {
  rtl::Variant Key, Id, Desc;
  int32_t LicensedUsers = 0;
};
CV_RECORD(TLicenseInfo, Key, Id, Desc, LicensedUsers)

struct TLicenseMaskInfo {
  int32_t LicenseMask = 0;
  int32_t CapabilityMask = 0;
};
CV_RECORD(TLicenseMaskInfo, LicenseMask, CapabilityMask)

// The server reports no configuration-file entries through its services,
// so ConfigFileData stays empty; the locations are its own.
struct TConfigFileData {
  rtl::Variant ConfigFileValue, ConfigFileKey;
};
CV_RECORD(TConfigFileData, ConfigFileValue, ConfigFileKey)

struct TConfigParams {
  TConfigFileData ConfigFileData;
  std::string BaseLocation, LockFileLocation, MessageFileLocation, SecurityDatabaseLocation;
};
CV_RECORD(TConfigParams, ConfigFileData, BaseLocation, LockFileLocation, MessageFileLocation, SecurityDatabaseLocation)

struct TVersionInfo {
  std::string ServerVersion, ServerImplementation;
  int32_t ServiceVersion = 0;
};
CV_RECORD(TVersionInfo, ServerVersion, ServerImplementation, ServiceVersion)

// ---- services ------------------------------------------------------------------------------

class TpFIBCustomService;
CV_EVENT(TLoginEvent, "Database : TpFIBCustomService; LoginParams : TStrings",
         void(classes::TObject*, classes::TStrings*))
CV_EVENT(TServiceGetTextNotify, "Sender : TObject; const Text : string", void(classes::TObject*, std::string))

// Bounds of what one service hands back, and how long a started service
// may take in all.
struct ServiceLimits {
  size_t maxLineBytes = size_t(1) << 20;
  size_t maxOutputBytes = size_t(256) << 20;
  size_t maxEntries = 100000;  // users, limbo transactions
  std::chrono::milliseconds deadline{std::chrono::hours(4)};
};

class TpFIBCustomService : public classes::TComponent {
  CV_CLASS(TpFIBCustomService, classes::TComponent)
 public:
  explicit TpFIBCustomService(classes::TComponent* owner);
  ~TpFIBCustomService() override;

  std::string ServerName;
  TProtocol Protocol = Local;
  // "user_name=", "password=", "sql_role_name=" lines.
  classes::TStringList* Params() { return &params_; }
  bool LoginPrompt = false;
  classes::TNotifyEvent OnAttach;
  TLoginEvent OnLogin;
  std::string LibraryName = "libfbclient.so.2";
  ServiceLimits Limits;

  void Attach();
  void Detach();
  bool Active() const { return handle_ != 0; }
  void SetActive(bool on) { on ? Attach() : Detach(); }
  // The Params value an SPB item code stands for (user name, password,
  // role); other codes raise.
  std::string ServiceParamBySPB(int32_t code) const;
  void SetServiceParamBySPB(int32_t code, const std::string& value);

 protected:
  void CheckActive() const;
  void CheckInactive() const;
  // Starts the action the parameter block describes.
  void StartAction(const std::string& spb);
  // Sends the request items and returns the answer (at most `size` bytes).
  std::string Query(const std::string& send, const std::string& request, size_t size);
  // The whole list a list item (users, limbo transactions) asks for, from
  // as many replies as it takes, closed by isc_info_end.
  std::string QueryList(uint8_t listItem);
  // Reads output to its end, discarding it: an action that reports its
  // failure only through the output raises here.
  void Drain();
  // The next piece of output: a line (without its end) or a chunk; false at
  // the end of the output.
  bool NextOutput(bool byLine, std::string& text);
  // The class and member in error texts.
  [[noreturn]] void Unavailable(const char* member) const;
  [[noreturn]] void RaiseStatus(const intptr_t* status) const;
  bool outputDone_ = true;

 private:
  std::string Password() const;
  classes::TStringList params_;
  uintptr_t handle_ = 0;
  size_t outputBytes_ = 0;
  std::chrono::steady_clock::time_point startedAt_;
};

class TpFIBServerProperties : public TpFIBCustomService {
  CV_CLASS(TpFIBServerProperties, TpFIBCustomService)
 public:
  using TpFIBCustomService::TpFIBCustomService;
  TPropertyOptions Options;
  TDatabaseInfo DatabaseInfo;
  TLicenseInfo LicenseInfo;
  TLicenseMaskInfo LicenseMaskInfo;
  TVersionInfo VersionInfo;
  TConfigParams ConfigParams;

  // Fetches what Options names.
  void Fetch();
  void FetchDatabaseInfo();
  void FetchLicenseInfo();
  void FetchLicenseMaskInfo();
  void FetchConfigParams();
  void FetchVersionInfo();
};

class TpFIBControlService : public TpFIBCustomService {
  CV_CLASS(TpFIBControlService, TpFIBCustomService)
 public:
  using TpFIBCustomService::TpFIBCustomService;
  // Starts the service's action with its current settings.
  virtual void ServiceStart();
  bool IsServiceRunning();

 protected:
  // The action's parameter block; the base class has none to start.
  virtual std::string StartParams();
  void AddDatabaseName(std::string& spb, const std::string& name) const;
};

class TpFIBControlAndQueryService : public TpFIBControlService {
  CV_CLASS(TpFIBControlAndQueryService, TpFIBControlService)
 public:
  using TpFIBControlService::TpFIBControlService;
  // The next line of output ("" at the end, then Eof is true), also handed
  // to OnTextNotify.
  std::string GetNextLine();
  std::string GetNextChunk();
  bool Eof() const { return outputDone_; }
  TServiceGetTextNotify OnTextNotify;
};

class TpFIBConfigService : public TpFIBControlService {
  CV_CLASS(TpFIBConfigService, TpFIBControlService)
 public:
  using TpFIBControlService::TpFIBControlService;
  std::string DatabaseName;
  // Each runs to its end and raises when the server refuses.
  void ShutdownDatabase(TShutdownMode options, int32_t wait);
  void SetSweepInterval(int32_t value);
  void SetDBSqlDialect(int32_t value);
  void SetPageBuffers(int32_t value);
  void ActivateShadow();
  void BringDatabaseOnline();
  void SetReserveSpace(bool value);
  void SetAsyncMode(bool value);
  void SetReadOnly(bool value);
  void ServiceStart() override;

 private:
  // Runs the properties action on DatabaseName with these items.
  void Run(const std::string& items);
  void RunNumber(uint8_t item, uint32_t value);
  void RunChoice(uint8_t item, uint8_t value);
};

class TpFIBLicensingService : public TpFIBControlService {
  CV_CLASS(TpFIBLicensingService, TpFIBControlService)
 public:
  using TpFIBControlService::TpFIBControlService;
  TLicensingAction Action = LicenseAdd;
  std::string Key, ID;
  void AddLicense();
  void RemoveLicense();
  void ServiceStart() override;
};

class TpFIBLogService : public TpFIBControlAndQueryService {
  CV_CLASS(TpFIBLogService, TpFIBControlAndQueryService)
 public:
  using TpFIBControlAndQueryService::TpFIBControlAndQueryService;

 protected:
  std::string StartParams() override;
};

class TpFIBStatisticalService : public TpFIBControlAndQueryService {
  CV_CLASS(TpFIBStatisticalService, TpFIBControlAndQueryService)
 public:
  using TpFIBControlAndQueryService::TpFIBControlAndQueryService;
  std::string DatabaseName;
  TStatOptions Options;

 protected:
  std::string StartParams() override;
};

class TpFIBBackupRestoreService : public TpFIBControlAndQueryService {
  CV_CLASS(TpFIBBackupRestoreService, TpFIBControlAndQueryService)
 public:
  using TpFIBControlAndQueryService::TpFIBControlAndQueryService;
  bool Verbose = false;
};

class TpFIBBackupService : public TpFIBBackupRestoreService {
  CV_CLASS(TpFIBBackupService, TpFIBBackupRestoreService)
 public:
  using TpFIBBackupRestoreService::TpFIBBackupRestoreService;
  // One backup file a line; "name=length" splits the backup at that size.
  classes::TStringList* BackupFile() { return &backupFile_; }
  int32_t BlockingFactor = 0;
  std::string DatabaseName;
  TBackupOptions Options;

 protected:
  std::string StartParams() override;

 private:
  classes::TStringList backupFile_;
};

class TpFIBRestoreService : public TpFIBBackupRestoreService {
  CV_CLASS(TpFIBRestoreService, TpFIBBackupRestoreService)
 public:
  explicit TpFIBRestoreService(classes::TComponent* owner);
  // One database file a line ("name=length" for all but the last).
  classes::TStringList* DatabaseName() { return &databaseName_; }
  classes::TStringList* BackupFile() { return &backupFile_; }
  int32_t PageSize = 4096;
  int32_t PageBuffers = 0;
  TRestoreOptions Options{CreateNewDB};

 protected:
  std::string StartParams() override;

 private:
  classes::TStringList databaseName_, backupFile_;
};

class TLimboTransactionInfo : public classes::TObject {
  CV_CLASS(TLimboTransactionInfo, classes::TObject)
 public:
  bool MultiDatabase = false;
  int32_t ID = 0;
  std::string HostSite, RemoteSite, RemoteDatabasePath;
  TTransactionState State = UnknownState;
  TTransactionAdvise Advise = UnknownAdvise;
  TServiceTransactionAction Action = CommitAction;
};

class TpFIBValidationService : public TpFIBControlAndQueryService {
  CV_CLASS(TpFIBValidationService, TpFIBControlAndQueryService)
 public:
  // Started with LimboTransactions, its listing is what
  // FetchLimboTransactionInfo reads next, without a second start.
  void ServiceStart() override;
  using TpFIBControlAndQueryService::TpFIBControlAndQueryService;
  ~TpFIBValidationService() override;
  std::string DatabaseName;
  TValidateOptions Options;
  TTransactionGlobalAction GlobalAction = NoGlobalAction;

  // Lists the database's limbo transactions (replacing the list).
  void FetchLimboTransactionInfo();
  // Commits or rolls back the listed ones: all by GlobalAction, or each by
  // its own Action when GlobalAction is NoGlobalAction.
  void FixLimboTransactionErrors();
  int32_t LimboTransactionInfoCount() const { return int32_t(limbo_.size()); }
  TLimboTransactionInfo* LimboTransactionInfo(int32_t index) const;

 protected:
  std::string StartParams() override;

 private:
  std::vector<std::unique_ptr<TLimboTransactionInfo>> limbo_;
  // A started run lists the limbo transactions, and nothing has read them.
  bool listingStarted_ = false;
};

class TUserInfo : public classes::TObject {
  CV_CLASS(TUserInfo, classes::TObject)
 public:
  std::string UserName, FirstName, MiddleName, LastName;
  int32_t GroupID = 0, UserID = 0;
};

class TpFIBSecurityService : public TpFIBControlAndQueryService {
  CV_CLASS(TpFIBSecurityService, TpFIBControlAndQueryService)
 public:
  using TpFIBControlAndQueryService::TpFIBControlAndQueryService;
  ~TpFIBSecurityService() override;
  TSecurityAction SecurityAction = ActionDisplayUser;
  std::string SQlRole, UserName, FirstName, MiddleName, LastName, Password;
  int32_t UserID = 0, GroupID = 0;

  // Fills the user list with every user, or the one named.
  void DisplayUsers();
  void DisplayUser(const std::string& userName);
  // Each runs to its end and raises when the server refuses.
  void AddUser();
  void DeleteUser();
  void ModifyUser();
  void ClearParams();
  void ServiceStart() override;
  int32_t UserInfoCount() const { return int32_t(users_.size()); }
  TUserInfo* UserInfo(int32_t index) const;

 private:
  void FetchUsers(const std::string& only);
  // The user's fields that were set since ClearParams.
  std::string UserItems(bool withPassword) const;
  std::vector<std::unique_ptr<TUserInfo>> users_;
};

}  // namespace scriptlib::db::svc

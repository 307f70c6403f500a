// The Firebird connection, transaction, dataset and SQL-script components
// scripts use, over the server's own client library (which also runs the
// embedded engine on a local database file). What the scripts' declarations
// name beyond what this client does (alias files, schema caches, the pack's
// repositories, statistics of older servers ...) raises EDatabaseError
// naming the member.
//
// Values from scripts reach SQL only as parameters where an operation takes
// them (the QueryValue family); an SQL text a script hands over is its job
// and runs as given. The password never appears in an error text.
#pragma once

#include "classes/Classes.h"
#include "classes/ClassesUnit.h"
#include "classes/Events.h"
#include "classes/TypeInfo.h"
#include "rtl/DateTime.h"
#include "rtl/Variant.h"
#include "scriptlib/db/DataSetRows.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace scriptlib::db {

// Raised by members that have no meaning for this client.
[[noreturn]] void RaiseUnavailable(const char* member);
// Raises the client's error of a status vector, with every appearance of
// the secret (a password) masked.
[[noreturn]] void RaiseClientStatus(const intptr_t* status, const std::string& secret);

// ---- property classes ---------------------------------------------------------------

CV_ENUM(TKindOnOperation, koBefore, koAfter)
CV_ENUM(TTPBMode, tpbDefault, tpbReadCommitted, tpbRepeatableRead)
CV_ENUM(TTransactionAction, TARollback, TARollbackRetaining, TACommit, TACommitRetaining)
CV_ENUM(TTransactionState, tsActive, tsClosed, tsDoRollback, tsDoRollbackRetaining, tsDoCommit, tsDoCommitRetaining)
CV_ENUM(TFBContextSpace, csSystem, csSession, csTransaction)
CV_ENUM(TpFIBTrEventType, tetBeforeStartTransaction, tetAfterStartTransaction, tetBeforeEndTransaction,
        tetAfterEndTransaction, tetBeforeDestroy)
// A transaction's end handler: the transaction, how it ends, and whether
// it is forced.
CV_EVENT(TEndTrEvent, "EndingTR : TFIBTransaction; Action : TTransactionAction; Force : Boolean",
         void(classes::TObject*, TTransactionAction, bool))
CV_ENUM(TOnLostConnectActions, laTerminateApp, laCloseConnect, laIgnore, laWaitRestore)
CV_ENUM(TpPrepareOption, pfSetRequiredFields, pfSetReadOnlyFields, pfImportDefaultValues, psUseBooleanField,
        psUseGuidField, psSQLINT64ToBCD, psApplyRepositary, psGetOrderInfo, psAskRecordCount, psCanEditComputedFields,
        psSetEmptyStrToNull, psSupportUnicodeBlobs, psUseLargeIntField)
CV_SET(TpPrepareOptions, TpPrepareOption)

CV_ENUM(TConditionsStateFlag, csInApply, csInCancel, csInRestorePrimarySQL)
CV_SET(TConditionsState, TConditionsStateFlag)
CV_ENUM(TDesignDBOption, ddoIsDefaultDatabase, ddoStoreConnected, ddoNotSavePassword)
CV_SET(TDesignDBOptions, TDesignDBOption)
CV_ENUM(TFIBUseRepository, urFieldsInfo, urDataSetInfo, urErrorMessagesInfo)
CV_SET(TFIBUseRepositories, TFIBUseRepository)
// The extended connection's handlers for logging in, a restored
// connection and the schema cache: declared to scripts, without meaning
// for this client.
CV_EVENT(TFIBLoginEvent, "Database : TFIBDatabase; LoginParams : TStrings; var DoConnect : boolean",
         void(classes::TObject*, classes::TStrings*, bool&))
CV_EVENT(TFIBRestoreConnectEvent, "Database : TFIBDatabase", void(classes::TObject*))
CV_EVENT(TpFIBAcceptCacheSchema, "const ObjName : string; var Accept : boolean", void(std::string, bool&))

class TConnectParams : public classes::TPersistent {
  CV_CLASS(TConnectParams, classes::TPersistent)
 public:
  explicit TConnectParams(classes::TComponent* owner = nullptr) : owner_(owner) {}
  std::string UserName, RoleName, Password, CharSet;
  classes::TComponent* Owner() const { return owner_; }

 private:
  classes::TComponent* owner_;
};

// "name=value" lines of the connection, as the pack's parameter names
// ("user_name", "password", "lc_ctype", "sql_role_name").
class TDBParams : public classes::TStringList {
  CV_CLASS(TDBParams, classes::TStringList)
 public:
  explicit TDBParams(classes::TComponent* owner = nullptr) : owner_(owner) {}

 private:
  classes::TComponent* owner_;
};

class TSQLs : public classes::TPersistent {
  CV_CLASS(TSQLs, classes::TPersistent)
 public:
  explicit TSQLs(classes::TComponent* owner = nullptr);
  classes::TComponent* Owner() const { return owner_; }
  classes::TStringList SelectSQL, UpdateSQL, DeleteSQL, InsertSQL, RefreshSQL;

 private:
  classes::TComponent* owner_;
};

class TFormatFields : public classes::TPersistent {
  CV_CLASS(TFormatFields, classes::TPersistent)
 public:
  explicit TFormatFields(classes::TComponent* = nullptr) {}
  std::string DateTimeDisplayFormat, NumericDisplayFormat, NumericEditFormat, DisplayFormatDate, DisplayFormatTime;
};

CV_ENUM(TWhenGetGenID, wgNever, wgOnNewRecord, wgBeforePost)

class TAutoUpdateOptions : public classes::TPersistent {
  CV_CLASS(TAutoUpdateOptions, classes::TPersistent)
 public:
  explicit TAutoUpdateOptions(classes::TComponent* owner = nullptr) : owner_(owner) {}
  classes::TComponent* Owner() const { return owner_; }
  bool SelectGenID = false, GenBeforePost = false, AutoReWriteSqls = false, CanChangeSQLs = false,
       UpdateOnlyModifiedFields = false, AutoParamsToFields = false, SeparateBlobUpdate = false;
  classes::TStringList KeyFieldList, ParamsToFieldsLinks;
  std::string WhereCondition, UpdateTableName, KeyFields, GeneratorName, ReadySelectSQL;
  TWhenGetGenID WhenGetGenID = wgNever;
  int32_t GeneratorStep = 1;

 private:
  classes::TComponent* owner_;
};

class TCacheSchemaOptions : public classes::TPersistent {
  CV_CLASS(TCacheSchemaOptions, classes::TPersistent)
 public:
  std::string LocalCacheFile;
  bool AutoSaveToFile = false, AutoLoadFromFile = false, ValidateAfterLoad = true;
};

class TBlobSwapSupport : public classes::TPersistent {
  CV_CLASS(TBlobSwapSupport, classes::TPersistent)
 public:
  bool Active = false;
  std::string SwapDir;
  int32_t MinBlobSizeToSwap = 0;
};

class TConditions;

class TCondition : public classes::TObject {
  CV_CLASS(TCondition, classes::TObject)
 public:
  explicit TCondition(TConditions* owner = nullptr) : owner_(owner) {}
  bool Enabled = true;
  std::string Name, Value;

 private:
  TConditions* owner_;
};

// Named WHERE conditions a dataset can apply to its select text; here they
// are kept and listed, and applying them to a text is the dataset's.
class TConditions : public classes::TStringList {
  CV_CLASS(TConditions, classes::TStringList)
 public:
  explicit TConditions(classes::TComponent* owner = nullptr) : owner_(owner) {}
  ~TConditions() override;
  TCondition* AddCondition(const std::string& name, const std::string& condition, bool enabled);
  TCondition* FindCondition(const std::string& name) const;
  TCondition* ByName(const std::string& name) const;  // raises when absent
  void Remove(const std::string& name);
  TCondition* Condition(int32_t index) const;
  // The enabled conditions joined with " and ", each in parentheses.
  std::string EnabledText() const;

 private:
  classes::TComponent* owner_;
  std::vector<std::unique_ptr<TCondition>> items_;
};

// ---- connection and transaction --------------------------------------------------

class TFIBTransaction;

class TFIBDatabase : public classes::TComponent {
  CV_CLASS(TFIBDatabase, classes::TComponent)
 public:
  explicit TFIBDatabase(classes::TComponent* owner);
  ~TFIBDatabase() override;

  const std::string& DBName() const { return dbName_; }
  void SetDBName(const std::string& name);
  TConnectParams* ConnectParams() { return &connectParams_; }
  TDBParams* DBParams() { return &dbParams_; }
  TBlobSwapSupport* BlobSwapSupport() { return &blobSwap_; }
  int32_t SQLDialect = 3;
  bool UseLoginPrompt = false, UpperOldNames = false, SynchronizeTime = false, UseBlrToTextFilter = false;
  // Seconds an attach waits for a server before it fails.
  static constexpr int ConnectTimeoutSeconds = 30;
  std::string LibraryName = "libfbclient.so.2";
  classes::TNotifyEvent BeforeDisconnect, AfterDisconnect, OnConnect;

  virtual void Open();
  void Close();
  void ForceClose() { Close(); }
  bool Connected() const { return handle_ != 0; }
  void SetConnected(bool on) { on ? Open() : Close(); }
  bool TestConnected() const;
  void CheckActive() const;
  void CheckInactive() const;
  void CheckDatabaseName() const;
  // Makes the database file DBName names and stays connected to it.
  void CreateDatabase();
  // Drops the connected database: the file is gone afterwards.
  void DropDatabase();

  TFIBTransaction* DefaultTransaction() const { return defaultTransaction_; }
  void SetDefaultTransaction(TFIBTransaction* tr);
  TFIBTransaction* DefaultUpdateTransaction() const { return defaultUpdateTransaction_; }
  void SetDefaultUpdateTransaction(TFIBTransaction* tr);
  int32_t TransactionCount() const { return int32_t(transactions_.size()); }
  TFIBTransaction* Transactions(int32_t index) const;
  int32_t FindTransaction(TFIBTransaction* tr) const;
  int32_t ActiveTransactionCount() const;
  TFIBTransaction* FirstActiveTransaction() const;

  void StartTransaction();
  void Commit();
  void Rollback();
  void CommitRetaining();
  void RollbackRetaining();
  // Runs the text in the default transaction (started and committed here
  // when it was not active); false when it failed.
  bool Execute(const std::string& sql);
  // The first row's value FieldNo (from 0) of a select, with parameters.
  rtl::Variant QueryValue(const std::string& sql, int32_t fieldNo, const std::vector<rtl::Variant>& params,
                          TFIBTransaction* tr);
  // The first row's values as a Variant array (one value: the value).
  rtl::Variant QueryValues(const std::string& sql, const std::vector<rtl::Variant>& params, TFIBTransaction* tr);
  std::string QueryValueAsStr(const std::string& sql, int32_t fieldNo, const std::vector<rtl::Variant>& params);
  int64_t Gen_Id(const std::string& generatorName, int64_t step, TFIBTransaction* tr);
  rtl::TDateTime GetServerTime();
  rtl::Variant GetContextVariable(TFBContextSpace space, const std::string& name, TFIBTransaction* tr);
  void SetContextVariable(TFBContextSpace space, const std::string& name, const std::string& value,
                          TFIBTransaction* tr);

  static std::string ClientVersion();
  static int32_t ClientMajorVersion();
  static int32_t ClientMinorVersion();
  // "WI-V3.0.11 Firebird 3.0" and the like; the server's own version text.
  std::string Version();
  int32_t ODSMajorVersion();
  int32_t PageSize();
  bool IsFirebirdConnect() const { return true; }
  bool IsRemoteConnect() const;
  int32_t AttachmentID();
  int32_t DBSQLDialect();

  uintptr_t Handle() const { return handle_; }
  // The client's error, cleaned of the password.
  [[noreturn]] void RaiseStatus(const intptr_t* status) const;

 protected:
  void Notification(classes::TComponent* component, classes::TOperation operation) override;

 protected:
  // The given transaction, else the default one, else one of its own.
  TFIBTransaction& WorkTransaction(TFIBTransaction* tr);
  // Runs work(transaction) in WorkTransaction(tr). A transaction that was
  // not running is started for the work and ended with it: committed when
  // the work returns, rolled back when it throws. A running one is left to
  // its owner.
  template <class Work>
  void InWorkTransaction(TFIBTransaction* tr, Work&& work);

 private:
  friend class TFIBTransaction;
  std::string Dpb() const;
  std::string Password() const;
  int64_t InfoInt(uint8_t item);
  std::string dbName_;
  TConnectParams connectParams_;
  TDBParams dbParams_;
  TBlobSwapSupport blobSwap_;
  uintptr_t handle_ = 0;
  TFIBTransaction* defaultTransaction_ = nullptr;
  TFIBTransaction* defaultUpdateTransaction_ = nullptr;
  std::vector<TFIBTransaction*> transactions_;
  std::unique_ptr<TFIBTransaction> work_;  // for queries given no transaction
};

// The first connected component whose DBName is dbName; nil when none is.
TFIBDatabase* GetConnectedDataBase(const std::string& dbName);
// Closes every connected component.
void CloseAllDatabases();

class TFIBTransaction : public classes::TComponent {
  CV_CLASS(TFIBTransaction, classes::TComponent)
 public:
  explicit TFIBTransaction(classes::TComponent* owner);
  ~TFIBTransaction() override;

  TFIBDatabase* DefaultDatabase() const { return database_; }
  void SetDefaultDatabase(TFIBDatabase* db);
  TFIBDatabase* MainDatabase() const { return database_; }
  int32_t DatabaseCount() const { return database_ ? 1 : 0; }
  TFIBDatabase* Databases(int32_t index) const;
  int32_t FindDatabase(TFIBDatabase* db) const { return db && db == database_ ? 0 : -1; }
  int32_t AddDatabase(TFIBDatabase* db);
  void RemoveDatabase(int32_t index);
  void ReplaceDatabase(TFIBDatabase* oldDb, TFIBDatabase* newDb);
  classes::TStringList* TRParams() { return &trParams_; }

  virtual void StartTransaction();
  virtual void Commit();
  virtual void CommitRetaining();
  virtual void Rollback();
  virtual void RollbackRetaining();
  bool InTransaction() const { return handle_ != 0; }
  bool Active() const { return InTransaction(); }
  void SetActive(bool on);
  TTransactionState State() const { return handle_ ? tsActive : tsClosed; }
  int32_t TransactionID();
  void CheckInTransaction() const;
  void CheckNotInTransaction() const;
  void CheckDatabasesInList() const;
  void ExecSQLImmediate(const std::string& sql);
  void SetSavePoint(const std::string& name);
  void RollBackToSavePoint(const std::string& name);
  void ReleaseSavePoint(const std::string& name);
  bool IsReadCommitedTransaction() const;
  TTPBMode TPBMode = tpbDefault;

  // Handlers called at the event type's moment (before and after starting
  // or ending, before the transaction is freed), in the order added; a
  // handler added twice for one type is called once.
  void AddEvent(classes::TNotifyEvent event, TpFIBTrEventType type);
  void RemoveEvent(classes::TNotifyEvent event, TpFIBTrEventType type);
  void AddEndEvent(TEndTrEvent event, TpFIBTrEventType type);
  void RemoveEndEvent(TEndTrEvent event, TpFIBTrEventType type);

  uintptr_t& Handle() { return handle_; }
  TFIBDatabase& Db() const;
  // Rolls back a running transaction, whatever its handlers or the client
  // raise: for the ends that cannot raise (a destructor, a failure path).
  void EndQuietly() noexcept;

 protected:
  void Notification(classes::TComponent* component, classes::TOperation operation) override;
  // Calls the handlers of the moment; `action` is how the transaction ends.
  virtual void Fire(TpFIBTrEventType type, TTransactionAction action);

 private:
  friend class TFIBDatabase;
  std::string Tpb() const;
  void End(int how);
  // Leaves its connection's list without the checks of SetDefaultDatabase.
  void Unlink() noexcept;
  std::vector<std::pair<classes::TNotifyEvent, TpFIBTrEventType>> events_;
  std::vector<std::pair<TEndTrEvent, TpFIBTrEventType>> endEvents_;
  TFIBDatabase* database_ = nullptr;
  classes::TStringList trParams_;
  uintptr_t handle_ = 0;
};

template <class Work>
void TFIBDatabase::InWorkTransaction(TFIBTransaction* tr, Work&& work) {
  TFIBTransaction& t = WorkTransaction(tr);
  const bool started = !t.InTransaction();
  if (started) t.StartTransaction();
  try {
    work(t);
  } catch (...) {
    if (started) t.Rollback();
    throw;
  }
  if (started) t.Commit();
}

class TpFIBDatabase : public TFIBDatabase {
  CV_CLASS(TpFIBDatabase, TFIBDatabase)
 public:
  using TFIBDatabase::TFIBDatabase;
  TCacheSchemaOptions* CacheSchemaOptions() { return &cacheSchema_; }
  bool SaveDBParams = true, SaveAliasParamsAfterConnect = true;
  std::string AliasName;
  uint32_t WaitForRestoreConnect = 30000;
  classes::TNotifyEvent AfterConnect, BeforeStartTransaction, AfterStartTransaction;
  TEndTrEvent BeforeEndTransaction, AfterEndTransaction;
  // The user tables, or with WithSystem also the system tables, sorted.
  void GetTableNames(classes::TStrings* names, bool withSystem);
  void GetFieldNames(const std::string& tableName, classes::TStrings* names, bool withComputedFields);
  void CloseDataSets();
  void ForceCloseTransactions();
  int32_t FIBDataSetsCount() const { return 0; }
  int32_t FIBQueryCount() const { return 0; }

 private:
  TCacheSchemaOptions cacheSchema_;
};

class TpFIBTransaction : public TFIBTransaction {
  CV_CLASS(TpFIBTransaction, TFIBTransaction)
 public:
  using TFIBTransaction::TFIBTransaction;
  std::string UserKindTransaction;
  classes::TNotifyEvent BeforeStart, AfterStart;
  TEndTrEvent BeforeEnd, AfterEnd;
  int32_t FIBDataSetsCount() const { return 0; }
  int32_t FIBQueryCount() const { return 0; }

 protected:
  // Its own four handlers and its connection's, after the added ones.
  void Fire(TpFIBTrEventType type, TTransactionAction action) override;
};

// ---- dataset --------------------------------------------------------------------------

// A select over a connection: rows are fetched as the dataset moves, each
// value kept as 8-bit text.
class TpFIBDataSet : public classes::TComponent, public RowCursor<std::string> {
  CV_CLASS(TpFIBDataSet, classes::TComponent)
 public:
  explicit TpFIBDataSet(classes::TComponent* owner);
  ~TpFIBDataSet() override;

  TFIBDatabase* Database() const { return database_; }
  void SetDatabase(TFIBDatabase* db);
  TFIBTransaction* Transaction() const { return transaction_; }
  void SetTransaction(TFIBTransaction* tr);
  classes::TStrings& SelectSQL() { return sqls_.SelectSQL; }
  bool CachedUpdates = false;
  TpPrepareOptions PrepareOptions{pfSetRequiredFields, pfSetReadOnlyFields, pfImportDefaultValues};

  void Open();
  void Close();
  std::string FieldValue(const std::string& name) const { return CellText(name); }

 protected:
  void Notification(classes::TComponent* component, classes::TOperation operation) override;

 private:
  struct Cursor;
  TFIBDatabase* database_ = nullptr;
  TFIBTransaction* transaction_ = nullptr;
  TSQLs sqls_;
  std::unique_ptr<Cursor> cursor_;
  bool startedTransaction_ = false;
};

// ---- SQL script -----------------------------------------------------------------------

CV_ENUM(TFIBParseKind, stmtDDL, stmtDML, stmtSET, stmtCONNECT, stmtDrop, stmtCREATE, stmtINPUT, stmtUNK, stmtEMPTY,
        stmtTERM, stmtERR, stmtCOMMIT, stmtROLLBACK)

class TpFIBScript;

CV_EVENT(TFIBSQLParseError, "Sender : TObject; Error : string; SQLText : string; LineIndex : Integer",
         void(classes::TObject*, std::string, std::string, int32_t))
CV_EVENT(TFIBSQLExecuteError, "Sender : TObject; Error : string; SQLText : string; LineIndex : Integer; var Ignore : Boolean",
         void(classes::TObject*, std::string, std::string, int32_t, bool&))
CV_EVENT(TFIBSQLParseStmt, "Sender : TObject; AKind : TFIBParseKind; SQLText : string",
         void(classes::TObject*, TFIBParseKind, std::string))
CV_EVENT(TFIBScriptParamCheck, "Sender : TpFIBScript; var Pause : Boolean", void(classes::TObject*, bool&))

// Splits a script into statements at its terminator (changed by
// "SET TERM"), outside quotes and comments.
class TFIBSQLParser : public classes::TComponent {
  CV_CLASS(TFIBSQLParser, classes::TComponent)
 public:
  explicit TFIBSQLParser(classes::TComponent* owner);
  struct Statement {
    TFIBParseKind kind;
    std::string text;
    int32_t line;  // from 0
  };
  // Every statement in order; a parse error (an unterminated quote or
  // comment) comes as stmtERR.
  std::vector<Statement> Statements() const;
  void Parse();
  classes::TStringList* Script() { return &script_; }
  std::string Terminator = ";";
  bool Paused = false;
  bool Finished() const { return finished_; }
  int32_t CurrentLine() const { return currentLine_; }
  classes::TStringList* CurrentTokens() { return &tokens_; }
  TFIBSQLParseStmt OnParse;
  TFIBSQLParseError OnError;

  static TFIBParseKind KindOf(const std::string& statement);

 private:
  classes::TStringList script_, tokens_;
  bool finished_ = false;
  int32_t currentLine_ = 0;
};

class TFIBScriptStats : public classes::TObject {
  CV_CLASS(TFIBScriptStats, classes::TObject)
 public:
  TFIBDatabase* Database = nullptr;
  void Start();
  void Stop();
  void Clear();
  int64_t Buffers = 0, Reads = 0, Writes = 0, SeqReads = 0, Fetches = 0, ReadIdx = 0, DeltaMem = 0, StartingMem = 0;

 private:
  int64_t start_[4] = {};
};

class TpFIBScript : public classes::TComponent {
  CV_CLASS(TpFIBScript, classes::TComponent)
 public:
  explicit TpFIBScript(classes::TComponent* owner);
  ~TpFIBScript() override;

  TFIBDatabase* Database() const { return database_; }
  void SetDatabase(TFIBDatabase* db);
  TFIBTransaction* Transaction() const { return transaction_; }
  void SetTransaction(TFIBTransaction* tr);
  classes::TStringList* Script() { return parser_.Script(); }
  std::string Terminator() const { return parser_.Terminator; }
  void SetTerminator(const std::string& t) { parser_.Terminator = t; }
  bool AutoDDL = true, Statistics = true, Paused = false;
  bool Validating() const { return validating_; }
  TFIBScriptStats* Stats() { return &stats_; }
  classes::TStringList* CurrentTokens() { return parser_.CurrentTokens(); }
  TFIBSQLParseStmt OnParse;
  TFIBSQLParseError OnParseError;
  TFIBSQLExecuteError OnExecuteError;
  TFIBScriptParamCheck OnParamCheck;

  // True when every statement reads; a statement that does not is handed
  // to OnParseError.
  bool ValidateScript();
  // Runs the statements in order in the transaction (started when needed,
  // committed at the end and, with AutoDDL, after each DDL statement). A
  // failing statement goes to OnExecuteError; unless it sets Ignore the
  // transaction is rolled back and the error raised.
  void ExecuteScript();

 protected:
  void Notification(classes::TComponent* component, classes::TOperation operation) override;

 private:
  template <class Ensure>
  void RunStatements(TFIBTransaction& tr, Ensure& ensure);
  TFIBSQLParser parser_;
  TFIBDatabase* database_ = nullptr;
  TFIBTransaction* transaction_ = nullptr;
  TFIBScriptStats stats_;
  bool validating_ = false;
};

}  // namespace scriptlib::db

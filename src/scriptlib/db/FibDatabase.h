// The Firebird connection and transaction components, base and extended.
// The password never appears in an error text.
#pragma once

#include "classes/WaitPins.h"
#include "rtl/DateTime.h"
#include "rtl/Variant.h"
#include "scriptlib/db/FibProps.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace scriptlib::db {

class TFIBTransaction;
class TFIBBase;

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
  // Seconds an attach waits for a server before it fails: 30, or
  // CORVANTA_FB_CONNECT_TIMEOUT_MS rounded up to whole seconds.
  static int ConnectTimeoutSeconds();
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
  // The first row's values as a Variant array (one value: the value; no
  // row: null).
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
  // The parts of the server's version number ("3.0.11.33637": major 3,
  // minor 0, release 11, build 33637); 0 where the text has none.
  int32_t ServerMajorVersion() { return ServerVersionPart(0); }
  int32_t ServerMinorVersion() { return ServerVersionPart(1); }
  int32_t ServerRelease() { return ServerVersionPart(2); }
  int32_t ServerBuild() { return ServerVersionPart(3); }
  // The users attached to the database, as the server lists them; the list
  // is the connection's and is filled again at each call.
  classes::TStringList* UserNames();
  // The server's name for the machine the database file is on.
  std::string DBSiteName();
  // The ids of the transactions running in the database; the list is the
  // connection's and is filled again at each call.
  classes::TStringList* ServerActiveTransactions();
  // The character set the attachment speaks (the server's id of it).
  int32_t FBAttachCharsetID();
  // The server's clock less this machine's, in days.
  double DifferenceTime();
  // The connection parameter a parameter-block code stands for, as
  // DBParams holds it: user name (28), password (29), character set (48)
  // and role (60). Another code raises.
  std::string DBParamByDPB(int32_t code) const;
  void SetDBParamByDPB(int32_t code, const std::string& value);

  // The attachments linked to the connection (TFIBBase), in the order
  // they were linked.
  int32_t FIBBaseCount() const { return int32_t(bases_.size()); }
  TFIBBase* FIBBases(int32_t index) const;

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
  friend class TFIBBase;
  // What its own work goes on using after a handler returns: itself and
  // its transactions, which a handler may therefore not free meanwhile.
  void PinInUse(classes::TObjectPin& pin) const;
  std::string Dpb(int32_t timeoutSeconds) const;
  std::string Password() const;
  int64_t InfoInt(uint8_t item);
  int32_t ServerVersionPart(int index);
  // The database's answers to one information item, each without its
  // item and length.
  std::vector<std::string> InfoClusters(uint8_t item);
  classes::TStringList userNames_, activeTransactions_;
  std::string dbName_;
  TConnectParams connectParams_;
  TDBParams dbParams_;
  TBlobSwapSupport blobSwap_;
  uintptr_t handle_ = 0;
  TFIBTransaction* defaultTransaction_ = nullptr;
  TFIBTransaction* defaultUpdateTransaction_ = nullptr;
  std::vector<TFIBTransaction*> transactions_;
  std::unique_ptr<TFIBTransaction> work_;  // for queries given no transaction
  std::vector<TFIBBase*> bases_;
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
  // The databases the transaction spans: the default one first, then
  // those added, each started and ended with the others as one.
  int32_t DatabaseCount() const { return database_ ? int32_t(1 + others_.size()) : 0; }
  TFIBDatabase* Databases(int32_t index) const;
  int32_t FindDatabase(TFIBDatabase* db) const;
  // Adds a database (the default one when there is none) and returns its
  // index; one already in the list keeps its index.
  int32_t AddDatabase(TFIBDatabase* db);
  // Removing the default database makes the next one the default.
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
  // The parameter block a start sends, made from TRParams (or TPBMode).
  std::string TPB() const { return Tpb(); }
  // Every attachment frees the statement it holds open here.
  void CloseAllQueryHandles();
  TTPBMode TPBMode = tpbDefault;

  // Handlers called at the event type's moment (before and after starting
  // or ending, before the transaction is freed), in the order added; a
  // handler added twice for one type is called once.
  void AddEvent(classes::TNotifyEvent event, TpFIBTrEventType type);
  void RemoveEvent(classes::TNotifyEvent event, TpFIBTrEventType type);
  void AddEndEvent(TEndTrEvent event, TpFIBTrEventType type);
  void RemoveEndEvent(TEndTrEvent event, TpFIBTrEventType type);

  int32_t FIBBaseCount() const { return int32_t(bases_.size()); }
  TFIBBase* FIBBases(int32_t index) const;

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
  friend class TFIBBase;
  // What its own work goes on using after a handler returns: itself and
  // its databases, which a handler may therefore not free meanwhile.
  void PinInUse(classes::TObjectPin& pin) const;
  std::string Tpb() const;
  void End(int how);
  // Leaves its connections' lists without the checks of SetDefaultDatabase.
  void Unlink() noexcept;
  // Leaves one connection's list; the next database becomes the default
  // when it was the default.
  void Forget(TFIBDatabase* db) noexcept;
  // Forget without the free notification (the database is going).
  void DropFromList(TFIBDatabase* db) noexcept;
  std::vector<std::pair<classes::TNotifyEvent, TpFIBTrEventType>> events_;
  std::vector<std::pair<TEndTrEvent, TpFIBTrEventType>> endEvents_;
  TFIBDatabase* database_ = nullptr;
  std::vector<TFIBDatabase*> others_;
  classes::TStringList trParams_;
  uintptr_t handle_ = 0;
  std::vector<TFIBBase*> bases_;
};

// What works through a connection and a transaction links itself to both
// as an attachment and is told, through its handlers, when the connection
// opens, closes or goes and when the transaction starts, ends or goes.
// Each handler gets the attachment as its sender.
class TFIBBase : public classes::TObject {
  CV_CLASS(TFIBBase, classes::TObject)
 public:
  explicit TFIBBase(classes::TObject* owner = nullptr) : owner_(owner) {}
  ~TFIBBase() override;
  classes::TObject* Owner() const { return owner_; }
  TFIBDatabase* Database() const { return database_; }
  void SetDatabase(TFIBDatabase* db);
  TFIBTransaction* Transaction() const { return transaction_; }
  void SetTransaction(TFIBTransaction* tr);
  // Raise unless a connected database, or a transaction, is linked.
  virtual void CheckDatabase() const;
  virtual void CheckTransaction() const;
  // Frees the statement handle it holds open in its transaction, if any.
  virtual void CloseHandle() {}

  classes::TNotifyEvent OnDatabaseConnecting, OnDatabaseConnected, OnDatabaseDisconnecting, OnDatabaseDisconnected,
      OnDatabaseFree, OnTransactionEnding, OnTransactionEnded, OnTransactionStarting, OnTransactionStarted,
      OnTransactionFree;

  // Calls the handler of every attachment in the list that is still in it
  // when its turn comes (a handler may free another attachment).
  static void Tell(const std::vector<TFIBBase*>& list, classes::TNotifyEvent TFIBBase::*handler);

 private:
  friend class TFIBDatabase;
  friend class TFIBTransaction;
  classes::TObject* owner_;
  TFIBDatabase* database_ = nullptr;
  TFIBTransaction* transaction_ = nullptr;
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
  // Called before connecting with the login parameters ("user_name",
  // "password", "sql_role_name", "lc_ctype") to read or change; a handler
  // that clears DoConnect leaves the connection closed, without an error.
  TFIBLoginEvent BeforeConnect;
  classes::TNotifyEvent AfterConnect, BeforeStartTransaction, AfterStartTransaction;
  TEndTrEvent BeforeEndTransaction, AfterEndTransaction;
  // The user tables, or with WithSystem also the system tables, sorted.
  void GetTableNames(classes::TStrings* names, bool withSystem);
  void GetFieldNames(const std::string& tableName, classes::TStrings* names, bool withComputedFields);
  void CloseDataSets();
  void ForceCloseTransactions();
  int32_t FIBDataSetsCount() const { return 0; }
  int32_t FIBQueryCount() const { return 0; }
  // BeforeConnect, then the attach, then AfterConnect.
  void Open() override;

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

}  // namespace scriptlib::db

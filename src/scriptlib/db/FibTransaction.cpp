/*
 * Runs one database transaction that may span a default database and further ones. It keeps
 * two-way links: database_ and others_ here, transactions_ on each database, and free
 * notifications so that a database that goes away unlinks itself. Start and End wrap the client
 * call with events fired before and after it, and with notices to the attached query objects in
 * bases_. The parameter block is built from the text lines in trParams_, or from TPBMode when
 * there are no lines. The list of databases can change only while no transaction is active, except
 * when a database is being freed.
 */
#include "scriptlib/db/FibDatabase.h"

#include "scriptlib/db/FibStatement.h"

namespace scriptlib::db {

using namespace fib;


TFIBTransaction::TFIBTransaction(classes::TComponent* owner) : classes::TComponent(owner) {}

TFIBTransaction::~TFIBTransaction() {
  // A handler that raises still gets the transaction rolled back, and
  // nothing it raises leaves the destructor.
  classes::TObjectPin pin{classes::TPinReason::Event, {}};
  PinInUse(pin);
  try {
    TFIBTransaction::Fire(tetBeforeDestroy, TARollback);
  } catch (...) {
  }
  EndQuietly();
  try {
    TFIBBase::Tell(bases_, &TFIBBase::OnTransactionFree);
  } catch (...) {
  }
  // bases_ is emptied first, and then each former base loses its pointer, so no base keeps
  // pointing at a transaction being destroyed.
  for (TFIBBase* base : std::exchange(bases_, {})) base->transaction_ = nullptr;
  // Drops every database link and free notification last, after the rollback above has used them.
  Unlink();
}

void TFIBTransaction::CloseAllQueryHandles() {
  // Iterates a copy and rechecks membership, because closing one handle may detach that base or
  // others from bases_ while the loop runs.
  const std::vector<TFIBBase*> bases = bases_;
  for (TFIBBase* base : bases)
    if (std::find(bases_.begin(), bases_.end(), base) != bases_.end()) base->CloseHandle();
}

TFIBBase* TFIBTransaction::FIBBases(int32_t index) const {
  if (index < 0 || size_t(index) >= bases_.size())
    throw rtl::EListError("List index out of bounds (" + std::to_string(index) + ")");
  return bases_[size_t(index)];
}

void TFIBTransaction::EndQuietly() noexcept {
  if (!handle_) return;
  try {
    // Tries the normal rollback first, so events and base notices still run.
    Rollback();
  } catch (...) {
  }
  // If Rollback threw before the client call ended the transaction, for example because a handler
  // raised, the handle is still set. This step rolls back directly without events, ignores the
  // status and clears the handle either way.
  if (handle_) {
    Status st;
    isc_tr_handle tr = isc_tr_handle(handle_);
    Fib().isc_rollback_transaction(st, &tr);
    handle_ = 0;
  }
}

void TFIBTransaction::Forget(TFIBDatabase* db) noexcept {
  // A null or unlisted database is ignored, so a second call for the same database does nothing.
  if (!db || FindDatabase(db) < 0) return;
  try {
    RemoveFreeNotification(db);
  } catch (...) {
  }
  DropFromList(db);
}

void TFIBTransaction::DropFromList(TFIBDatabase* db) noexcept {
  std::erase(db->transactions_, this);
  if (db == database_) {
    // Removing the default promotes the first extra database. With database_ A and others_ [B, C],
    // dropping A leaves database_ B and others_ [C]; dropping B instead leaves A and [C].
    database_ = others_.empty() ? nullptr : others_.front();
    if (!others_.empty()) others_.erase(others_.begin());
  } else {
    std::erase(others_, db);
  }
}

// Each Forget removes the current default and promotes the next one, so the loop ends with no
// database listed and every back link and free notification gone.
void TFIBTransaction::Unlink() noexcept {
  while (database_) Forget(database_);
}

void TFIBTransaction::Notification(classes::TComponent* component, classes::TOperation operation) {
  classes::TComponent::Notification(component, operation);
  auto* db = dynamic_cast<TFIBDatabase*>(component);
  // Only a listed database counts. dynamic_cast gives null for other components, and FindDatabase
  // returns -1 for null.
  if (operation == classes::opRemove && FindDatabase(db) >= 0) {
    handle_ = 0;  // the connection ended it when it went
    DropFromList(db);
  }
}

// Unlink drops every database, not only the old default, so a new default leaves the extra
// databases detached. Raises while a transaction is active, unless the database is unchanged.
void TFIBTransaction::SetDefaultDatabase(TFIBDatabase* db) {
  if (db == database_) return;
  CheckNotInTransaction();
  Unlink();
  database_ = db;
  if (db) {
    db->transactions_.push_back(this);
    FreeNotification(db);
  }
}

TFIBDatabase* TFIBTransaction::Databases(int32_t index) const {
  if (index < 0 || index >= DatabaseCount())
    throw rtl::EListError("List index out of bounds (" + std::to_string(index) + ")");
  // Index 0 is database_, and index i > 0 is others_[i - 1].
  return index == 0 ? database_ : others_[size_t(index - 1)];
}

int32_t TFIBTransaction::FindDatabase(TFIBDatabase* db) const {
  if (!db) return -1;
  if (db == database_) return 0;
  auto at = std::find(others_.begin(), others_.end(), db);
  // Example: with others_ [B, C], C is found at offset 1 and reported as index 2.
  return at == others_.end() ? -1 : int32_t(1 + (at - others_.begin()));
}

int32_t TFIBTransaction::AddDatabase(TFIBDatabase* db) {
  if (!db) throw EDatabaseError("AddDatabase: no database given");
  // A database already listed is not added again; its current index is returned.
  if (int32_t at = FindDatabase(db); at >= 0) return at;
  // With no default, the first database added becomes the default, at index 0.
  if (!database_) {
    SetDefaultDatabase(db);
    return 0;
  }
  CheckNotInTransaction();
  others_.push_back(db);
  db->transactions_.push_back(this);
  FreeNotification(db);
  // Returns the new index: with a default and no extras, the first extra gets 1.
  return int32_t(others_.size());
}

void TFIBTransaction::RemoveDatabase(int32_t index) {
  // Databases raises for a bad index before the active check runs.
  TFIBDatabase* db = Databases(index);
  CheckNotInTransaction();
  Forget(db);
}

void TFIBTransaction::ReplaceDatabase(TFIBDatabase* oldDb, TFIBDatabase* newDb) {
  // Replacing the default goes through SetDefaultDatabase, which detaches every extra database as
  // well.
  if (oldDb == database_) SetDefaultDatabase(newDb);
  else if (int32_t at = FindDatabase(oldDb); at > 0 && newDb && FindDatabase(newDb) < 0) {
    CheckNotInTransaction();
    Forget(oldDb);
    AddDatabase(newDb);
  }
}

TFIBDatabase& TFIBTransaction::Db() const {
  if (!database_) throw EDatabaseError("Database not assigned");
  return *database_;
}

void TFIBTransaction::CheckInTransaction() const {
  if (!handle_) throw EDatabaseError("Transaction is not active");
}
void TFIBTransaction::CheckNotInTransaction() const {
  if (handle_) throw EDatabaseError("Transaction is active");
}
// Only checks that a default database is assigned.
void TFIBTransaction::CheckDatabasesInList() const { Db(); }

std::string TFIBTransaction::Tpb() const {
  static const std::pair<const char*, char> kItems[] = {
      {"read", isc_tpb_read},           {"write", isc_tpb_write},
      {"read_committed", isc_tpb_read_committed}, {"concurrency", isc_tpb_concurrency},
      {"consistency", isc_tpb_consistency}, {"rec_version", isc_tpb_rec_version},
      {"no_rec_version", isc_tpb_no_rec_version}, {"wait", isc_tpb_wait},
      {"nowait", isc_tpb_nowait},       {"autocommit", isc_tpb_autocommit},
  };
  // The block is the version byte followed by one code per parameter line.
  std::string tpb(1, char(isc_tpb_version3));
  std::vector<std::string> lines;
  for (int i = 0; i < trParams_.Count(); ++i) lines.push_back(Trim(trParams_.Strings(i)));
  // The defaults apply only when there are no lines at all. A list of blank lines, or a mode other
  // than these two, yields just the version byte.
  if (lines.empty()) {
    if (TPBMode == tpbReadCommitted) lines = {"write", "nowait", "read_committed", "rec_version"};
    else if (TPBMode == tpbRepeatableRead) lines = {"write", "nowait", "concurrency"};
  }
  for (const std::string& l : lines) {
    if (l.empty()) continue;
    std::string name = l;
    for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
    // Case and an optional isc_tpb_ prefix are ignored: "ISC_TPB_WRITE" becomes "write" and adds
    // isc_tpb_write.
    if (name.rfind("isc_tpb_", 0) == 0) name.erase(0, 8);
    bool found = false;
    for (auto& [n, code] : kItems)
      if (name == n) {
        tpb += code;
        found = true;
      }
    // An unrecognised line raises, naming the line as it was written.
    if (!found) throw EDatabaseError("Unknown transaction parameter " + l);
  }
  return tpb;
}

void TFIBTransaction::AddEvent(classes::TNotifyEvent event, TpFIBTrEventType type) {
  // Unassigned handlers are ignored, and the same handler with the same type is registered only
  // once.
  if (!event.Assigned()) return;
  for (auto& [e, t] : events_)
    if (e == event && t == type) return;
  events_.emplace_back(event, type);
}
void TFIBTransaction::RemoveEvent(classes::TNotifyEvent event, TpFIBTrEventType type) {
  std::erase_if(events_, [&](const auto& p) { return p.first == event && p.second == type; });
}
void TFIBTransaction::AddEndEvent(TEndTrEvent event, TpFIBTrEventType type) {
  if (!event.Assigned()) return;
  for (auto& [e, t] : endEvents_)
    if (e == event && t == type) return;
  endEvents_.emplace_back(event, type);
}
void TFIBTransaction::RemoveEndEvent(TEndTrEvent event, TpFIBTrEventType type) {
  std::erase_if(endEvents_, [&](const auto& p) { return p.first == event && p.second == type; });
}

// Plain handlers run before end handlers; end handlers also receive the action and false.
void TFIBTransaction::Fire(TpFIBTrEventType type, TTransactionAction action) {
  // Copies: a handler may add or remove handlers.
  auto events = events_;
  for (auto& [e, t] : events)
    if (t == type) e(this);
  auto endEvents = endEvents_;
  for (auto& [e, t] : endEvents)
    if (t == type) e(this, action, false);
}

void TpFIBTransaction::Fire(TpFIBTrEventType type, TTransactionAction action) {
  // Runs the base handlers first, then this class's own event, then the default database's hook
  // when that database is a TpFIBDatabase. Types not listed here, such as tetBeforeDestroy, reach
  // only the base lists.
  TFIBTransaction::Fire(type, action);
  auto* db = dynamic_cast<TpFIBDatabase*>(DefaultDatabase());
  switch (type) {
    case tetBeforeStartTransaction:
      BeforeStart(this);
      if (db) db->BeforeStartTransaction(this);
      break;
    case tetAfterStartTransaction:
      AfterStart(this);
      if (db) db->AfterStartTransaction(this);
      break;
    case tetBeforeEndTransaction:
      BeforeEnd(this, action, false);
      if (db) db->BeforeEndTransaction(this, action, false);
      break;
    case tetAfterEndTransaction:
      AfterEnd(this, action, false);
      if (db) db->AfterEndTransaction(this, action, false);
      break;
    default: break;
  }
}

void TFIBTransaction::PinInUse(classes::TObjectPin& pin) const {
  pin.Add(this);
  for (int32_t i = 0; i < DatabaseCount(); ++i) pin.Add(Databases(i));
}

void TFIBTransaction::StartTransaction() {
  CheckNotInTransaction();
  classes::TObjectPin pin{classes::TPinReason::Event, {}};
  PinInUse(pin);
  // Db raises before any database is opened when no default is assigned.
  TFIBDatabase& db = Db();
  // Every listed database is opened before the handlers run.
  for (int32_t i = 0; i < DatabaseCount(); ++i) Databases(i)->Open();
  Fire(tetBeforeStartTransaction, TACommit);
  TFIBBase::Tell(bases_, &TFIBBase::OnTransactionStarting);
  // Built after the before-start events, so an unknown parameter raises after they have fired and
  // leaves no transaction.
  std::string tpb = Tpb();
  Status st;
  // One transaction over every database: one block per database, each
  // with the same parameters.
  struct Teb {
    isc_db_handle* db;
    int tpbLength;
    const char* tpb;
  };
  // All handles are collected before any address is taken, since growing the vector could move
  // them; each block points into handles.
  std::vector<isc_db_handle> handles;
  for (int32_t i = 0; i < DatabaseCount(); ++i) handles.push_back(isc_db_handle(Databases(i)->Handle()));
  std::vector<Teb> tebs;
  for (isc_db_handle& h : handles) tebs.push_back(Teb{&h, int(tpb.size()), tpb.data()});
  isc_tr_handle tr = 0;
  // On failure the status is raised through the default database and handle_ stays 0, so no
  // after-start event fires.
  if (Fib().isc_start_multiple(st, &tr, short(tebs.size()), tebs.data())) db.RaiseStatus(st);
  handle_ = uintptr_t(tr);
  TFIBBase::Tell(bases_, &TFIBBase::OnTransactionStarted);
  Fire(tetAfterStartTransaction, TACommit);
}

void TFIBTransaction::End(int how) {
  CheckInTransaction();
  classes::TObjectPin pin{classes::TPinReason::Event, {}};
  PinInUse(pin);
  static constexpr TTransactionAction kActions[] = {TACommit, TACommitRetaining, TARollback, TARollbackRetaining};
  // how maps 0 to commit, 1 to commit retaining, 2 to rollback and 3 to rollback retaining.
  // Masking with 3 keeps the table index in range, and any other value falls to rollback retaining
  // in the switch below.
  const TTransactionAction action = kActions[how & 3];
  Fire(tetBeforeEndTransaction, action);
  TFIBBase::Tell(bases_, &TFIBBase::OnTransactionEnding);
  Status st;
  isc_tr_handle tr = isc_tr_handle(handle_);
  ISC_STATUS r = 0;
  switch (how) {
    case 0: r = Fib().isc_commit_transaction(st, &tr); break;
    case 1: r = Fib().isc_commit_retaining(st, &tr); break;
    case 2: r = Fib().isc_rollback_transaction(st, &tr); break;
    default: r = Fib().isc_rollback_retaining(st, &tr); break;
  }
  // Any failure other than a rollback leaves the handle set, so the transaction still counts as
  // active.
  if (r) {
    if (how == 2) handle_ = 0;  // a failed rollback leaves nothing to end
    Db().RaiseStatus(st);
  }
  // A commit or rollback leaves tr zero and a retaining one keeps it, so handle_ shows whether the
  // transaction goes on.
  handle_ = uintptr_t(tr);
  TFIBBase::Tell(bases_, &TFIBBase::OnTransactionEnded);
  Fire(tetAfterEndTransaction, action);
}

void TFIBTransaction::Commit() { End(0); }
void TFIBTransaction::CommitRetaining() { End(1); }
void TFIBTransaction::Rollback() { End(2); }
void TFIBTransaction::RollbackRetaining() { End(3); }

void TFIBTransaction::SetActive(bool on) {
  // Turning the transaction off commits rather than rolls back; asking for the current state does
  // nothing.
  if (on && !handle_) StartTransaction();
  else if (!on && handle_) Commit();
}

int32_t TFIBTransaction::TransactionID() {
  CheckInTransaction();
  Status st;
  char items[1] = {isc_info_tra_id};
  char res[32] = {};
  isc_tr_handle tr = isc_tr_handle(handle_);
  // The reply is the item byte, a two-byte length at res[1] and the value from res[3]; a length
  // above 4 is cut to 4 bytes.
  if (Fib().isc_transaction_info(st, &tr, 1, items, sizeof res, res)) Db().RaiseStatus(st);
  short len = short(Fib().isc_vax_integer(res + 1, 2));
  return int32_t(Fib().isc_vax_integer(res + 3, std::min<short>(len, 4)));
}

void TFIBTransaction::ExecSQLImmediate(const std::string& sql) {
  CheckInTransaction();
  TFIBDatabase& db = Db();
  Status st;
  isc_db_handle dbh = isc_db_handle(db.Handle());
  // Uses only the default database's handle and dialect. The client gets the address of handle_
  // itself, so any change it makes to the transaction handle lands in the stored one.
  isc_tr_handle* trh = reinterpret_cast<isc_tr_handle*>(&handle_);
  if (Fib().isc_dsql_execute_immediate(st, &dbh, trh, 0, sql.c_str(), unsigned(db.SQLDialect), nullptr)) db.RaiseStatus(st);
}

namespace {
// Wraps the name in double quotes and doubles each quote inside: a"b becomes "a""b".
std::string QuotedIdent(const std::string& name) {
  std::string q = "\"";
  for (char c : name) {
    q += c;
    if (c == '"') q += '"';
  }
  return q + "\"";
}
}  // namespace

void TFIBTransaction::SetSavePoint(const std::string& name) { ExecSQLImmediate("SAVEPOINT " + QuotedIdent(name)); }
void TFIBTransaction::RollBackToSavePoint(const std::string& name) {
  ExecSQLImmediate("ROLLBACK TO SAVEPOINT " + QuotedIdent(name));
}
void TFIBTransaction::ReleaseSavePoint(const std::string& name) {
  ExecSQLImmediate("RELEASE SAVEPOINT " + QuotedIdent(name));
}

bool TFIBTransaction::IsReadCommitedTransaction() const {
  for (int i = 0; i < trParams_.Count(); ++i) {
    // Case is ignored, but the name must be the whole trimmed line.
    std::string l = Upper(Trim(trParams_.Strings(i)));
    if (l == "READ_COMMITTED" || l == "ISC_TPB_READ_COMMITTED") return true;
  }
  // TPBMode counts only when no lines are given.
  return trParams_.Count() == 0 && TPBMode == tpbReadCommitted;
}

}  // namespace scriptlib::db

CV_CLASS_INFO(scriptlib::db::TFIBTransaction)
CV_CLASS_INFO(scriptlib::db::TpFIBTransaction)

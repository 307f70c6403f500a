/*
 * Implements the connection component: a registry of live connections, attach and detach through
 * the client library with a parameter block built from its settings, and one-row queries run in a
 * transaction that is started and ended around them when it was not already running. Open, Close
 * and the destructor tell each linked TFIBBase attachment through TFIBBase::Tell, and pin the
 * connection and its transactions while handlers run. Information calls parse the server's tagged
 * answer buffers. TFIBBase keeps its own pointers and the lists of its connection and transaction
 * in step. TpFIBDatabase adds a login handler before the attach, and catalogue listings.
 */
#include "scriptlib/db/FibDatabase.h"

#include "scriptlib/db/FibStatement.h"

#include "rtl/SysUtils.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <chrono>
#include <cstdlib>
#include <mutex>

namespace scriptlib::db {

using namespace fib;


namespace {
// Every connection component alive, for the routines that find or close
// them by name.
std::mutex gDatabasesLock;
std::vector<TFIBDatabase*> gDatabases;
}  // namespace

TFIBDatabase::TFIBDatabase(classes::TComponent* owner) : classes::TComponent(owner), connectParams_(this), dbParams_(this) {
  // Registration happens here and is undone first in the destructor, so the list holds only
  // connections not yet being destroyed.
  std::lock_guard<std::mutex> lock(gDatabasesLock);
  gDatabases.push_back(this);
}

// Linear search under the lock: the first connected match in registration order wins, compared by
// exact string equality.
TFIBDatabase* GetConnectedDataBase(const std::string& dbName) {
  std::lock_guard<std::mutex> lock(gDatabasesLock);
  for (TFIBDatabase* db : gDatabases)
    if (db->Connected() && db->DBName() == dbName) return db;
  return nullptr;
}

void CloseAllDatabases() {
  std::vector<TFIBDatabase*> open;
  {
    std::lock_guard<std::mutex> lock(gDatabasesLock);
    for (TFIBDatabase* db : gDatabases)
      if (db->Connected()) open.push_back(db);
  }
  // Closed outside the lock: a disconnect handler may free a connection.
  for (TFIBDatabase* db : open) {
    // Each one is looked up again before its Close, since the handlers of an earlier Close may
    // have destroyed it.
    bool alive;
    {
      std::lock_guard<std::mutex> lock(gDatabasesLock);
      alive = std::find(gDatabases.begin(), gDatabases.end(), db) != gDatabases.end();
    }
    if (alive) db->Close();
  }
}

TFIBDatabase::~TFIBDatabase() {
  {
    std::lock_guard<std::mutex> lock(gDatabasesLock);
    std::erase(gDatabases, this);
  }
  // Pins the connection and its transactions so that handlers run during teardown cannot free them
  // while the steps below still use them.
  classes::TObjectPin pin{classes::TPinReason::Event, {}};
  PinInUse(pin);
  try {
    // Errors from OnDatabaseFree handlers are dropped so that teardown goes on.
    TFIBBase::Tell(bases_, &TFIBBase::OnDatabaseFree);
  } catch (...) {
  }
  // Attachments are cut loose by clearing their pointer directly, since the list is already
  // exchanged empty; their later SetDatabase calls then find no connection to leave.
  for (TFIBBase* base : std::exchange(bases_, {})) base->database_ = nullptr;
  // A running transaction ends with its connection, rolled back; neither
  // its handlers' errors nor the client's leave the destructor.
  for (TFIBTransaction* tr : std::vector<TFIBTransaction*>(transactions_)) {
    tr->EndQuietly();
    tr->Forget(this);
  }
  // The work transaction goes before Close, so Close finds none to roll back.
  work_.reset();
  try {
    Close();
  } catch (...) {
  }
  // Close may throw before it clears handle_; a handle still set is detached here, its status
  // ignored.
  if (handle_) {
    Status st;
    isc_db_handle h = isc_db_handle(handle_);
    Fib().isc_detach_database(st, &h);
    handle_ = 0;
  }
}

// Both defaults were registered with FreeNotification, so removal clears them and the connection
// keeps no pointer to a freed transaction.
void TFIBDatabase::Notification(classes::TComponent* component, classes::TOperation operation) {
  classes::TComponent::Notification(component, operation);
  if (operation != classes::opRemove) return;
  if (component == defaultTransaction_) defaultTransaction_ = nullptr;
  if (component == defaultUpdateTransaction_) defaultUpdateTransaction_ = nullptr;
}

void TFIBDatabase::SetDBName(const std::string& name) {
  // The name can change only while disconnected.
  CheckInactive();
  dbName_ = name;
}

std::string TFIBDatabase::Password() const {
  // The ConnectParams password wins over "password" in DBParams.
  if (!connectParams_.Password.empty()) return connectParams_.Password;
  return dbParams_.Values("password");
}

void TFIBDatabase::RaiseStatus(const intptr_t* status) const { RaiseClientStatus(status, Password()); }

int TFIBDatabase::ConnectTimeoutSeconds() {
  const char* v = std::getenv("CORVANTA_FB_CONNECT_TIMEOUT_MS");
  // Unset or non-numeric gives the 30000 ms default.
  const int32_t ms = v ? rtl::StrToIntDef(std::string_view(v), 30000) : 30000;
  // Rounds up to whole seconds: 1500 ms gives 2 and 1 ms gives 1; zero or a negative value gives
  // 30.
  return ms > 0 ? int((int64_t(ms) + 999) / 1000) : 30;
}

std::string TFIBDatabase::Dpb(int32_t timeoutSeconds) const {
  // A version byte first, then each entry as tag, length and bytes; empty login values are left
  // out.
  std::string dpb(1, char(isc_dpb_version1));
  std::string user = connectParams_.UserName.empty() ? dbParams_.Values("user_name") : connectParams_.UserName;
  std::string role = connectParams_.RoleName.empty() ? dbParams_.Values("sql_role_name") : connectParams_.RoleName;
  std::string charset = connectParams_.CharSet.empty() ? dbParams_.Values("lc_ctype") : connectParams_.CharSet;
  if (!user.empty()) AddDpbString(dpb, isc_dpb_user_name, user);
  std::string pw = Password();
  if (!pw.empty()) AddDpbString(dpb, isc_dpb_password, pw);
  if (!role.empty()) AddDpbString(dpb, isc_dpb_sql_role_name, role);
  if (!charset.empty()) AddDpbString(dpb, isc_dpb_lc_ctype, charset);
  // The time-out and dialect go as 4-byte integers in this machine's byte order.
  dpb += char(isc_dpb_connect_timeout);
  dpb += char(4);
  dpb.append(reinterpret_cast<const char*>(&timeoutSeconds), 4);
  dpb += char(isc_dpb_sql_dialect);
  dpb += char(4);
  int32_t dialect = SQLDialect;
  dpb.append(reinterpret_cast<const char*>(&dialect), 4);
  return dpb;
}

void TFIBDatabase::CheckDatabaseName() const {
  if (dbName_.empty()) throw EDatabaseError("Database name is missing");
}
void TFIBDatabase::CheckActive() const {
  if (!handle_) throw EDatabaseError("Database not connected");
}
void TFIBDatabase::CheckInactive() const {
  if (handle_) throw EDatabaseError("Database connected");
}

void TFIBDatabase::PinInUse(classes::TObjectPin& pin) const {
  pin.Add(this);
  for (const TFIBTransaction* tr : transactions_) pin.Add(tr);
}

void TFIBDatabase::Open() {
  // Opening a connected component does nothing.
  if (handle_) return;
  CheckDatabaseName();
  classes::TObjectPin pin{classes::TPinReason::Event, {this}};
  TFIBBase::Tell(bases_, &TFIBBase::OnDatabaseConnecting);
  // Read once, so the message names the time-out the attach was given.
  const int32_t timeout = ConnectTimeoutSeconds();
  std::string dpb = Dpb(timeout);
  Status st;
  isc_db_handle h = 0;
  // The start time tells whether the failure came from the time-out.
  const auto start = std::chrono::steady_clock::now();
  if (Fib().isc_attach_database(st, 0, dbName_.c_str(), &h, short(dpb.size()), dpb.data())) {
    // The client's words for a server that never answered do not say so.
    if (std::chrono::steady_clock::now() - start >= std::chrono::seconds(timeout)) {
      try {
        RaiseStatus(st);
      } catch (const EDatabaseError& e) {
        throw EDatabaseError("The database server did not answer within " + std::to_string(timeout) + " seconds (" +
                             e.what() + ")");
      }
    }
    RaiseStatus(st);
  }
  // The handle is stored only after a successful attach, so the connecting handlers still see the
  // connection as closed.
  handle_ = uintptr_t(h);
  TFIBBase::Tell(bases_, &TFIBBase::OnDatabaseConnected);
  if (OnConnect.Assigned()) OnConnect(this);
}

void TFIBDatabase::Close() {
  // Closing a disconnected component does nothing.
  if (!handle_) return;
  classes::TObjectPin pin{classes::TPinReason::Event, {}};
  PinInUse(pin);
  if (BeforeDisconnect.Assigned()) BeforeDisconnect(this);
  TFIBBase::Tell(bases_, &TFIBBase::OnDatabaseDisconnecting);
  // Running transactions and the work transaction are rolled back before the detach.
  for (TFIBTransaction* tr : transactions_)
    if (tr->InTransaction()) tr->Rollback();
  if (work_ && work_->InTransaction()) work_->Rollback();
  Status st;
  isc_db_handle h = isc_db_handle(handle_);
  // The detach status is not checked: handle_ is cleared either way, then the disconnected
  // handlers and AfterDisconnect run.
  Fib().isc_detach_database(st, &h);
  handle_ = 0;
  TFIBBase::Tell(bases_, &TFIBBase::OnDatabaseDisconnected);
  if (AfterDisconnect.Assigned()) AfterDisconnect(this);
}

TFIBBase* TFIBDatabase::FIBBases(int32_t index) const {
  // An index outside 0..count-1 raises a list error naming the index.
  if (index < 0 || size_t(index) >= bases_.size())
    throw rtl::EListError("List index out of bounds (" + std::to_string(index) + ")");
  return bases_[size_t(index)];
}

// ---- TFIBBase ----------------------------------------------------------------------

TFIBBase::~TFIBBase() {
  // Leaves both lists, so neither connection nor transaction keeps a pointer to a freed
  // attachment.
  SetDatabase(nullptr);
  SetTransaction(nullptr);
}

void TFIBBase::SetDatabase(TFIBDatabase* db) {
  // Linking the same connection again does nothing; otherwise the attachment leaves the old list
  // and joins the end of the new one.
  if (db == database_) return;
  if (database_) std::erase(database_->bases_, this);
  database_ = db;
  if (db) db->bases_.push_back(this);
}

void TFIBBase::SetTransaction(TFIBTransaction* tr) {
  if (tr == transaction_) return;
  if (transaction_) std::erase(transaction_->bases_, this);
  transaction_ = tr;
  if (tr) tr->bases_.push_back(this);
}

// Raises when no connection is linked, then applies the connection's own connected check.
void TFIBBase::CheckDatabase() const {
  if (!database_) throw EDatabaseError("Database not assigned");
  database_->CheckActive();
}

void TFIBBase::CheckTransaction() const {
  if (!transaction_) throw EDatabaseError("Transaction not assigned");
}

void TFIBBase::Tell(const std::vector<TFIBBase*>& list, classes::TNotifyEvent TFIBBase::*handler) {
  // A copy is walked so handlers may change the list, while membership is checked against the live
  // list before each call.
  const std::vector<TFIBBase*> bases = list;
  for (TFIBBase* base : bases)
    if (std::find(list.begin(), list.end(), base) != list.end() && (base->*handler).Assigned())
      (base->*handler)(base);
}

bool TFIBDatabase::TestConnected() const {
  // A disconnected component answers false without asking the server.
  if (!handle_) return false;
  Status st;
  char item = isc_info_ods_version;
  char res[32];
  isc_db_handle h = isc_db_handle(handle_);
  // True only when the server answers an ODS version request on this handle.
  return Fib().isc_database_info(st, &h, 1, &item, sizeof res, res) == 0;
}

void TFIBDatabase::CreateDatabase() {
  CheckInactive();
  CheckDatabaseName();
  std::string dpb = Dpb(ConnectTimeoutSeconds());
  Status st;
  isc_db_handle h = 0;
  // Both handles start empty; the client fills h when the statement creates the database.
  isc_tr_handle tr = 0;
  // The file name goes into the statement as a quoted literal; a quote in
  // it is doubled, so it cannot end the literal.
  std::string name;
  // A name like a'b.fdb becomes 'a''b.fdb' in the statement.
  for (char c : dbName_) {
    name += c;
    if (c == '\'') name += '\'';
  }
  std::string sql = "CREATE DATABASE '" + name + "'";
  std::string user = connectParams_.UserName.empty() ? dbParams_.Values("user_name") : connectParams_.UserName;
  // The same doubling, applied to the user name and password literals.
  auto quoteLit = [](const std::string& v) {
    std::string q;
    for (char c : v) {
      q += c;
      if (c == '\'') q += '\'';
    }
    return "'" + q + "'";
  };
  if (!user.empty()) sql += " USER " + quoteLit(user);
  std::string pw = Password();
  if (!pw.empty()) sql += " PASSWORD " + quoteLit(pw);
  std::string charset = connectParams_.CharSet.empty() ? dbParams_.Values("lc_ctype") : connectParams_.CharSet;
  if (!charset.empty()) {
    // The character set goes in unquoted, so only letters, digits and underscores pass: UTF8 is
    // accepted, "UTF8;" raises.
    for (char c : charset)
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') throw EDatabaseError("Invalid character set name");
    sql += " DEFAULT CHARACTER SET " + charset;
  }
  if (Fib().isc_dsql_execute_immediate(st, &h, &tr, 0, sql.c_str(), unsigned(SQLDialect), nullptr)) {
    // The statement text holds the password: only the client's own error
    // text is raised, cleaned like every other.
    RaiseStatus(st);
  }
  // On success the connection stays attached to the new file, without the connecting handlers
  // being told.
  handle_ = uintptr_t(h);
}

void TFIBDatabase::DropDatabase() {
  CheckActive();
  // Running transactions are rolled back before the drop.
  for (TFIBTransaction* tr : transactions_)
    if (tr->InTransaction()) tr->Rollback();
  if (work_ && work_->InTransaction()) work_->Rollback();
  Status st;
  isc_db_handle h = isc_db_handle(handle_);
  // A failed drop raises before handle_ is cleared, so the connection stays open.
  if (Fib().isc_drop_database(st, &h)) RaiseStatus(st);
  handle_ = 0;
}

void TFIBDatabase::SetDefaultTransaction(TFIBTransaction* tr) {
  // Setting the same transaction does nothing; the new one also gets this connection as its
  // default database when it has none.
  if (defaultTransaction_ == tr) return;
  if (defaultTransaction_) RemoveFreeNotification(defaultTransaction_);
  defaultTransaction_ = tr;
  if (tr) {
    FreeNotification(tr);
    if (!tr->DefaultDatabase()) tr->SetDefaultDatabase(this);
  }
}

void TFIBDatabase::SetDefaultUpdateTransaction(TFIBTransaction* tr) {
  // With no equality check, setting the same transaction removes and then registers its free
  // notification again.
  if (defaultUpdateTransaction_) RemoveFreeNotification(defaultUpdateTransaction_);
  defaultUpdateTransaction_ = tr;
  if (tr) FreeNotification(tr);
}

TFIBTransaction* TFIBDatabase::Transactions(int32_t index) const {
  if (index < 0 || size_t(index) >= transactions_.size())
    throw rtl::EListError("List index out of bounds (" + std::to_string(index) + ")");
  return transactions_[size_t(index)];
}

int32_t TFIBDatabase::FindTransaction(TFIBTransaction* tr) const {
  auto it = std::find(transactions_.begin(), transactions_.end(), tr);
  // -1 when the transaction is not in the list.
  return it == transactions_.end() ? -1 : int32_t(it - transactions_.begin());
}

int32_t TFIBDatabase::ActiveTransactionCount() const {
  return int32_t(std::count_if(transactions_.begin(), transactions_.end(), [](auto* t) { return t->InTransaction(); }));
}

TFIBTransaction* TFIBDatabase::FirstActiveTransaction() const {
  for (auto* t : transactions_)
    if (t->InTransaction()) return t;
  return nullptr;
}

namespace {
TFIBTransaction& Required(TFIBTransaction* tr) {
  // Raises the same text as TFIBBase::CheckTransaction.
  if (!tr) throw EDatabaseError("Transaction not assigned");
  return *tr;
}
}  // namespace

// These five delegate to the default transaction and raise when none is set.
void TFIBDatabase::StartTransaction() { Required(defaultTransaction_).StartTransaction(); }
void TFIBDatabase::Commit() { Required(defaultTransaction_).Commit(); }
void TFIBDatabase::Rollback() { Required(defaultTransaction_).Rollback(); }
void TFIBDatabase::CommitRetaining() { Required(defaultTransaction_).CommitRetaining(); }
void TFIBDatabase::RollbackRetaining() { Required(defaultTransaction_).RollbackRetaining(); }

TFIBTransaction& TFIBDatabase::WorkTransaction(TFIBTransaction* tr) {
  // The given transaction comes first, then the default, then a private one.
  if (tr) return *tr;
  if (defaultTransaction_) return *defaultTransaction_;
  // Made on first use, owned by the connection, with no owner component.
  if (!work_) {
    work_ = std::make_unique<TFIBTransaction>(nullptr);
    work_->SetDefaultDatabase(this);
  }
  return *work_;
}

bool TFIBDatabase::Execute(const std::string& sql) {
  // EDatabaseError from the open or from the SQL gives false; any other exception passes through.
  try {
    Open();
    // With no transaction given, the work transaction is started and committed here when it was
    // not running.
    InWorkTransaction(nullptr, [&](TFIBTransaction& tr) { tr.ExecSQLImmediate(sql); });
    return true;
  } catch (const EDatabaseError&) {
    return false;
  }
}

rtl::Variant TFIBDatabase::QueryValue(const std::string& sql, int32_t fieldNo, const std::vector<rtl::Variant>& params,
                                      TFIBTransaction* trIn) {
  Open();
  // Stays null when the statement has no columns or no row.
  rtl::Variant result = rtl::Variant::Null();
  InWorkTransaction(trIn, [&](TFIBTransaction& tr) {
    Statement s(*this, tr);
    s.Prepare(sql);
    s.BindParams(params);
    s.Execute();
    if (s.Columns() > 0 && s.Fetch()) {
      // fieldNo is checked only once a row arrives, so a select with no rows returns null even for
      // a bad index.
      if (fieldNo < 0 || fieldNo >= s.Columns())
        throw EDatabaseError("Field index " + std::to_string(fieldNo) + " out of range");
      // Only the first row is read; the statement ends with the lambda, before InWorkTransaction
      // commits.
      result = s.Value(fieldNo);
    }
  });
  return result;
}

rtl::Variant TFIBDatabase::QueryValues(const std::string& sql, const std::vector<rtl::Variant>& params,
                                       TFIBTransaction* tr) {
  // A row of one column gives its value, a wider one a Variant array of
  // its values in column order; no row gives null.
  Open();
  rtl::Variant result = rtl::Variant::Null();
  InWorkTransaction(tr, [&](TFIBTransaction& t) {
    Statement s(*this, t);
    s.Prepare(sql);
    s.BindParams(params);
    s.Execute();
    // No columns or no row leaves the result null.
    if (s.Columns() == 0 || !s.Fetch()) return;
    if (s.Columns() == 1) {
      result = s.Value(0);
      return;
    }
    std::vector<rtl::Variant> row;
    for (int i = 0; i < s.Columns(); ++i) row.push_back(s.Value(i));
    result = rtl::Variant::FromArray(std::move(row));
  });
  return result;
}

std::string TFIBDatabase::QueryValueAsStr(const std::string& sql, int32_t fieldNo,
                                          const std::vector<rtl::Variant>& params) {
  rtl::Variant v = QueryValue(sql, fieldNo, params, nullptr);
  // Currency is tested before null and keeps full precision instead of going through a double.
  if (v.Type() == rtl::varCurrency) {
    // Every digit, without the zeros the currency's four decimals add.
    std::string text = ScaledText(v.RawCurrency(), -4);
    // Trailing zeros go, then a bare point: 12.5000 ends as 12.5 and 3.0000 as 3.
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') text.pop_back();
    return text;
  }
  // Null gives an empty string.
  if (v.IsNull()) return {};
  // A date gives its date-time text with FractionText of its TicksOfDay appended.
  if (v.Type() == rtl::varDate) return rtl::DateTimeToStr(v.ToDouble()) + FractionText(TicksOfDay(v.ToDouble()));
  if (v.IsFloat()) return rtl::FloatToStr(v.ToDouble());
  return v.ToAnsi();
}

int64_t TFIBDatabase::Gen_Id(const std::string& generatorName, int64_t step, TFIBTransaction* tr) {
  // The name is an identifier, not SQL: a plain one goes as it is (and so
  // matches without regard to case), any other is quoted with its own
  // quotes doubled.
  bool plain = !generatorName.empty() && !std::isdigit(static_cast<unsigned char>(generatorName[0]));
  // GEN_1 stays plain, while "1GEN" or "my gen" fails the test, so "my gen" is sent as "my gen" in
  // double quotes.
  for (char c : generatorName) plain = plain && (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$');
  std::string q = plain ? generatorName : "\"";
  if (!plain) {
    for (char c : generatorName) {
      q += c;
      if (c == '"') q += '"';
    }
    q += '"';
  }
  // The step goes as decimal text, and the value is read from column 0 as int64, in tr or the work
  // transaction.
  return QueryValue("SELECT GEN_ID(" + q + ", " + std::to_string(step) + ") FROM RDB$DATABASE", 0, {}, tr).ToInt64();
}

rtl::TDateTime TFIBDatabase::GetServerTime() {
  return QueryValue("SELECT CURRENT_TIMESTAMP FROM RDB$DATABASE", 0, {}, nullptr).ToDouble();
}

namespace {
const char* SpaceName(TFBContextSpace s) {
  // Any value other than system or session maps to USER_TRANSACTION.
  switch (s) {
    case csSystem: return "SYSTEM";
    case csSession: return "USER_SESSION";
    default: return "USER_TRANSACTION";
  }
}
}  // namespace

rtl::Variant TFIBDatabase::GetContextVariable(TFBContextSpace space, const std::string& name, TFIBTransaction* tr) {
  // The variable name is bound as a parameter; only the namespace name is spliced into the text.
  return QueryValue(std::string("SELECT RDB$GET_CONTEXT('") + SpaceName(space) + "', ?) FROM RDB$DATABASE", 0,
                    {rtl::Variant::FromAnsi(name)}, tr);
}

void TFIBDatabase::SetContextVariable(TFBContextSpace space, const std::string& name, const std::string& value,
                                      TFIBTransaction* tr) {
  // Run as a select through QueryValue; its result is discarded.
  QueryValue(std::string("SELECT RDB$SET_CONTEXT('") + SpaceName(space) + "', ?, ?) FROM RDB$DATABASE", 0,
             {rtl::Variant::FromAnsi(name), rtl::Variant::FromAnsi(value)}, tr);
}

std::string TFIBDatabase::ClientVersion() {
  // A zeroed 256-byte buffer, so the text ends even if the client writes nothing.
  char buf[256] = {};
  Fib().isc_get_client_version(buf);
  return buf;
}
int32_t TFIBDatabase::ClientMajorVersion() { return Fib().isc_get_client_major_version(); }
int32_t TFIBDatabase::ClientMinorVersion() { return Fib().isc_get_client_minor_version(); }

int64_t TFIBDatabase::InfoInt(uint8_t item) {
  CheckActive();
  Status st;
  char items[1] = {char(item)};
  char res[64] = {};
  isc_db_handle h = isc_db_handle(handle_);
  if (Fib().isc_database_info(st, &h, 1, items, sizeof res, res)) RaiseStatus(st);
  // The answer is item byte, two-byte length, value; an answer for another item gives 0.
  if (uint8_t(res[0]) != item) return 0;
  short len = short(Fib().isc_vax_integer(res + 1, 2));
  // The length is capped at 8 bytes, the most an int64 holds.
  return Fib().isc_portable_integer(reinterpret_cast<const ISC_UCHAR*>(res + 3), std::min<short>(len, 8));
}

std::string TFIBDatabase::Version() {
  CheckActive();
  Status st;
  char items[1] = {char(isc_info_firebird_version)};
  char res[512] = {};
  isc_db_handle h = isc_db_handle(handle_);
  if (Fib().isc_database_info(st, &h, 1, items, sizeof res, res)) RaiseStatus(st);
  // item, length, count, then length-prefixed texts.
  if (uint8_t(res[0]) != isc_info_firebird_version) return {};
  size_t len = uint8_t(res[4]);
  // The copy is bounded by the buffer whatever length the answer claims.
  return std::string(res + 5, std::min<size_t>(len, sizeof res - 5));
}

int32_t TFIBDatabase::ServerVersionPart(int index) {
  // "LI-V3.0.11.33637 Firebird 3.0": the numbers after the platform's "-V".
  const std::string v = Version();
  // For "LI-V3.0.11.33637" the parse starts at "3"; without "-V" it starts at the first digit.
  size_t at = v.find("-V");
  at = at == std::string::npos ? v.find_first_of("0123456789") : at + 2;
  int32_t parts[4] = {};
  for (int k = 0; k < 4 && at < v.size() && std::isdigit(static_cast<unsigned char>(v[at])); ++k) {
    int64_t n = 0;
    while (at < v.size() && std::isdigit(static_cast<unsigned char>(v[at])) && n < INT32_MAX) n = n * 10 + (v[at++] - '0');
    parts[k] = int32_t(std::min<int64_t>(n, INT32_MAX));
    // Only a dot leads on to the next part: "3.0 Firebird" gives 3, 0, 0, 0.
    if (at < v.size() && v[at] == '.') ++at;
    else break;
  }
  return parts[index];
}

std::vector<std::string> TFIBDatabase::InfoClusters(uint8_t item) {
  CheckActive();
  Status st;
  char items[1] = {char(item)};
  // The largest size a short length can pass.
  std::vector<char> res(32767);
  isc_db_handle h = isc_db_handle(handle_);
  if (Fib().isc_database_info(st, &h, 1, items, short(res.size()), res.data())) RaiseStatus(st);
  // Each answer: the item, its length (two bytes), its bytes; the list
  // ends at another item (isc_info_end).
  std::vector<std::string> out;
  // With a length of 5, one answer spans bytes 0 to 7 and the next is read at 8; a claimed length
  // past the buffer ends the list.
  for (size_t at = 0; at + 3 <= res.size() && uint8_t(res[at]) == item;) {
    size_t len = size_t(Fib().isc_vax_integer(res.data() + at + 1, 2));
    if (at + 3 + len > res.size()) break;
    out.emplace_back(res.data() + at + 3, len);
    at += 3 + len;
  }
  return out;
}

classes::TStringList* TFIBDatabase::UserNames() {
  userNames_.Clear();
  // Each name with a length byte of its own.
  for (const std::string& c : InfoClusters(isc_info_user_names))
    if (!c.empty()) userNames_.Add(c.substr(1, std::min<size_t>(uint8_t(c[0]), c.size() - 1)));
  return &userNames_;
}

std::string TFIBDatabase::DBSiteName() {
  // A count, then the file name and the site name, each after its length.
  std::vector<std::string> id = InfoClusters(isc_info_db_id);
  if (id.empty()) return {};
  const std::string& c = id.front();
  size_t at = 1;
  // The first pass skips the file name; the second returns the site name.
  for (int k = 0; k < 2 && at < c.size(); ++k) {
    size_t len = std::min<size_t>(uint8_t(c[at]), c.size() - at - 1);
    if (k == 1) return c.substr(at + 1, len);
    at += 1 + len;
  }
  return {};
}

classes::TStringList* TFIBDatabase::ServerActiveTransactions() {
  activeTransactions_.Clear();
  // Each cluster's bytes are read as one integer of at most 8 bytes.
  for (const std::string& c : InfoClusters(isc_info_active_transactions))
    activeTransactions_.Add(std::to_string(Fib().isc_portable_integer(
        reinterpret_cast<const ISC_UCHAR*>(c.data()), short(std::min<size_t>(c.size(), 8)))));
  return &activeTransactions_;
}

int32_t TFIBDatabase::FBAttachCharsetID() {
  // Reads the monitoring row of this very attachment.
  return QueryValue("SELECT MON$CHARACTER_SET_ID FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = CURRENT_CONNECTION",
                    0, {}, nullptr)
      .ToInt32();
}

// Positive when the server's clock is ahead of this machine's.
double TFIBDatabase::DifferenceTime() { return GetServerTime() - rtl::Now(); }

namespace {
const char* DpbParamName(int32_t code) {
  // Any other code raises, so DBParamByDPB and SetDBParamByDPB handle just these four.
  switch (code) {
    case isc_dpb_user_name: return "user_name";
    case isc_dpb_password: return "password";
    case isc_dpb_lc_ctype: return "lc_ctype";
    case isc_dpb_sql_role_name: return "sql_role_name";
    default: throw EDatabaseError("Unknown connection parameter code " + std::to_string(code));
  }
}
}  // namespace

std::string TFIBDatabase::DBParamByDPB(int32_t code) const { return dbParams_.Values(DpbParamName(code)); }

void TFIBDatabase::SetDBParamByDPB(int32_t code, const std::string& value) {
  dbParams_.SetValues(DpbParamName(code), value);
}

int32_t TFIBDatabase::ODSMajorVersion() { return int32_t(InfoInt(isc_info_ods_version)); }
int32_t TFIBDatabase::PageSize() { return int32_t(InfoInt(isc_info_page_size)); }
int32_t TFIBDatabase::AttachmentID() { return int32_t(InfoInt(isc_info_attachment_id)); }
int32_t TFIBDatabase::DBSQLDialect() { return int32_t(InfoInt(isc_info_db_sql_dialect)); }
bool TFIBDatabase::IsRemoteConnect() const {
  // "C:\data\a.fdb" has its colon at index 1 and counts as local; "srv:/data/a.fdb" has it at 3
  // and counts as remote; no colon counts as local.
  return dbName_.find(':') != std::string::npos && dbName_.find(':') > 1;
}

// ---- TpFIBDatabase ---------------------------------------------------------------------

void TpFIBDatabase::GetTableNames(classes::TStrings* names, bool withSystem) {
  // A null list raises before any connecting.
  if (!names) throw EDatabaseError("GetTableNames: no list given");
  Open();
  InWorkTransaction(nullptr, [&](TFIBTransaction& tr) {
    Statement s(*this, tr);
    // Names are trimmed and sorted; a null system flag counts as a user table.
    s.Prepare(std::string("SELECT TRIM(RDB$RELATION_NAME) FROM RDB$RELATIONS") +
              (withSystem ? "" : " WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0") + " ORDER BY 1");
    s.Execute();
    names->BeginUpdate();
    names->Clear();
    while (s.Fetch()) names->Add(s.Text(0, 1024).value_or(""));
    names->EndUpdate();
  });
}

void TpFIBDatabase::GetFieldNames(const std::string& tableName, classes::TStrings* names, bool withComputedFields) {
  if (!names) throw EDatabaseError("GetFieldNames: no list given");
  Open();
  InWorkTransaction(nullptr, [&](TFIBTransaction& tr) {
    Statement s(*this, tr);
    // Fields come in their position order; computed fields are left out unless asked for.
    s.Prepare(std::string("SELECT TRIM(rf.RDB$FIELD_NAME) FROM RDB$RELATION_FIELDS rf JOIN RDB$FIELDS f ON "
                          "f.RDB$FIELD_NAME = rf.RDB$FIELD_SOURCE WHERE rf.RDB$RELATION_NAME = ?") +
              (withComputedFields ? "" : " AND f.RDB$COMPUTED_BLR IS NULL") + " ORDER BY rf.RDB$FIELD_POSITION");
    // The table name is bound as a parameter and matched exactly.
    s.BindParams({rtl::Variant::FromAnsi(tableName)});
    s.Execute();
    names->BeginUpdate();
    names->Clear();
    while (s.Fetch()) names->Add(s.Text(0, 1024).value_or(""));
    names->EndUpdate();
  });
}

void TpFIBDatabase::Open() {
  // A connected component neither calls BeforeConnect nor attaches again.
  if (Connected()) return;
  classes::TObjectPin pin{classes::TPinReason::Event, {this}};
  if (BeforeConnect.Assigned()) {
    // The handler sees the login parameters the attach would use, the
    // connection parameters' own values over the list's, in the list; what
    // it leaves there is what the attach uses.
    TConnectParams& cp = *ConnectParams();
    TDBParams& params = *DBParams();
    // With UserName "u1" set, the list gets user_name=u1 before the handler runs.
    const std::pair<const char*, std::string*> logins[] = {
        {"user_name", &cp.UserName}, {"password", &cp.Password}, {"sql_role_name", &cp.RoleName}, {"lc_ctype", &cp.CharSet}};
    for (const auto& [name, value] : logins)
      if (!value->empty()) params.SetValues(name, *value);
    bool doConnect = true;
    BeforeConnect(this, &params, doConnect);
    // All four are copied back, empty ones included, so a handler that clears "password" in the
    // list clears the ConnectParams password too.
    for (const auto& [name, value] : logins) *value = params.Values(name);
    // A declined connect returns with no error, no attach and no AfterConnect.
    if (!doConnect) return;
  }
  TFIBDatabase::Open();
  if (AfterConnect.Assigned()) AfterConnect(this);
}

void TpFIBDatabase::CloseDataSets() {}

void TpFIBDatabase::ForceCloseTransactions() {
  // Every transaction in the list that is running is rolled back.
  for (int i = 0; i < TransactionCount(); ++i)
    if (Transactions(i)->InTransaction()) Transactions(i)->Rollback();
}

}  // namespace scriptlib::db

// Registers class information for the three classes defined here.
CV_CLASS_INFO(scriptlib::db::TFIBDatabase)
CV_CLASS_INFO(scriptlib::db::TFIBBase)
CV_CLASS_INFO(scriptlib::db::TpFIBDatabase)

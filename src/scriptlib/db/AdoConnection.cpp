#include "scriptlib/db/AdoConnection.h"

#include "scriptlib/db/OdbcLibrary.h"

#include <algorithm>
#include <utility>
#include <vector>

static_assert(sizeof(SQLLEN) == sizeof(long) && sizeof(SQLULEN) == sizeof(unsigned long) &&
              sizeof(SQLUSMALLINT) == sizeof(unsigned short));

namespace scriptlib::db {

using rtl::WideString;

namespace {

// Text crosses the driver manager as UTF-8 through its 8-bit calls: the
// drivers' wide calls convert through the process locale, which is not
// always UTF-8 and loses letters.

using Pairs = ConnectionPairs;

WideString Trim(std::u16string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == u' ' || s[b] == u'\t')) ++b;
  while (e > b && (s[e - 1] == u' ' || s[e - 1] == u'\t')) --e;
  return WideString(s.substr(b, e - b));
}

WideString Upper(std::u16string_view s) {
  WideString r(s);
  for (auto& c : r)
    if (c >= u'a' && c <= u'z') c = char16_t(c - u'a' + u'A');
  return r;
}

// key=value pairs split at ";", a value may be quoted with " or ' (a doubled
// quote inside stands for one) or braced { } as ODBC strings do.
}  // namespace

Pairs ParseConnectionString(std::u16string_view s) {
  Pairs out;
  size_t i = 0;
  while (i < s.size()) {
    size_t eq = s.find(u'=', i);
    size_t semi = s.find(u';', i);
    if (eq == std::u16string_view::npos || (semi != std::u16string_view::npos && semi < eq)) {
      if (semi == std::u16string_view::npos) break;
      i = semi + 1;
      continue;
    }
    WideString key = Trim(s.substr(i, eq - i));
    size_t j = eq + 1;
    while (j < s.size() && s[j] == u' ') ++j;
    WideString value;
    if (j < s.size() && (s[j] == u'"' || s[j] == u'\'' || s[j] == u'{')) {
      char16_t close = s[j] == u'{' ? u'}' : s[j];
      ++j;
      while (j < s.size()) {
        if (s[j] == close) {
          if (j + 1 < s.size() && s[j + 1] == close) {
            value += close;
            j += 2;
            continue;
          }
          ++j;
          break;
        }
        value += s[j++];
      }
      size_t next = s.find(u';', j);
      i = next == std::u16string_view::npos ? s.size() : next + 1;
    } else {
      size_t next = s.find(u';', j);
      size_t end = next == std::u16string_view::npos ? s.size() : next;
      value = Trim(s.substr(j, end - j));
      i = end == s.size() ? end : end + 1;
    }
    if (!key.empty()) out.emplace_back(std::move(key), std::move(value));
  }
  return out;
}

namespace {

Pairs ParsePairs(std::u16string_view s) { return ParseConnectionString(s); }

const WideString* Find(const Pairs& pairs, std::u16string_view upperKey) {
  for (auto& [k, v] : pairs)
    if (Upper(k) == upperKey) return &v;
  return nullptr;
}

void AppendOdbc(WideString& out, std::u16string_view key, const WideString& value) {
  if (!out.empty() && out.back() != u';') out += u';';
  out += key;
  out += u'=';
  if (value.find_first_of(u";{}") != WideString::npos || (!value.empty() && value.front() == u' ')) {
    out += u'{';
    for (char16_t c : value) {
      out += c;
      if (c == u'}') out += u'}';
    }
    out += u'}';
  } else {
    out += value;
  }
}

std::string DiagText(SQLSMALLINT type, SQLHANDLE handle) {
  std::string text;
  for (SQLSMALLINT rec = 1; rec <= 8; ++rec) {
    SQLCHAR state[6] = {};
    SQLCHAR msg[1024] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    SQLRETURN r = Odbc().SQLGetDiagRec(type, handle, rec, state, &native, msg, sizeof msg, &len);
    if (!SQL_SUCCEEDED(r)) break;
    if (!text.empty()) text += "\n";
    text += reinterpret_cast<const char*>(msg);
  }
  return text;
}

SQLCHAR* Utf8Ptr(std::string& s) { return reinterpret_cast<SQLCHAR*>(s.data()); }

}  // namespace

WideString OdbcStringOf(const ConnectionPairs& pairs) {
  WideString out;
  for (auto& [k, v] : pairs) AppendOdbc(out, k, v);
  return out;
}

namespace {

template <class Next>
std::vector<WideString> ListNames(Next next) {
  std::vector<WideString> out;
  SQLHENV env = nullptr;
  if (!SQL_SUCCEEDED(Odbc().SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) return out;
  Odbc().SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLUSMALLINT dir = SQL_FETCH_FIRST;
  SQLCHAR name[512];
  SQLSMALLINT len = 0;
  while (out.size() < 1000 && SQL_SUCCEEDED(next(env, dir, name, SQLSMALLINT(sizeof name), &len))) {
    out.push_back(rtl::Utf8ToUtf16(reinterpret_cast<const char*>(name)));
    dir = SQL_FETCH_NEXT;
  }
  Odbc().SQLFreeHandle(SQL_HANDLE_ENV, env);
  return out;
}

}  // namespace

std::vector<WideString> OdbcDrivers() {
  return ListNames([](SQLHENV env, SQLUSMALLINT dir, SQLCHAR* name, SQLSMALLINT size, SQLSMALLINT* len) {
    SQLCHAR attrs[2048];
    SQLSMALLINT attrLen = 0;
    return Odbc().SQLDrivers(env, dir, name, size, len, attrs, sizeof attrs, &attrLen);
  });
}

std::vector<WideString> OdbcDataSources() {
  return ListNames([](SQLHENV env, SQLUSMALLINT dir, SQLCHAR* name, SQLSMALLINT size, SQLSMALLINT* len) {
    SQLCHAR desc[1024];
    SQLSMALLINT descLen = 0;
    return Odbc().SQLDataSources(env, dir, name, size, len, desc, sizeof desc, &descLen);
  });
}

WideString OdbcConnectionString(const WideString& connectionString) {
  Pairs pairs = ParsePairs(connectionString);
  const WideString* provider = Find(pairs, u"PROVIDER");
  if (!provider) return connectionString;
  // Only the OLE DB provider for ODBC names what the driver manager knows.
  if (Upper(*provider).rfind(u"MSDASQL", 0) != 0) return connectionString;
  WideString out;
  const WideString* user = Find(pairs, u"USER ID");
  const WideString* password = Find(pairs, u"PASSWORD");
  if (const WideString* ext = Find(pairs, u"EXTENDED PROPERTIES")) {
    Pairs inner = ParsePairs(*ext);
    out = *ext;
    if (user && !Find(inner, u"UID")) AppendOdbc(out, u"UID", *user);
    if (password && !Find(inner, u"PWD")) AppendOdbc(out, u"PWD", *password);
    return out;
  }
  if (const WideString* dsn = Find(pairs, u"DATA SOURCE")) AppendOdbc(out, u"DSN", *dsn);
  if (const WideString* cat = Find(pairs, u"INITIAL CATALOG")) AppendOdbc(out, u"DATABASE", *cat);
  if (user) AppendOdbc(out, u"UID", *user);
  if (password) AppendOdbc(out, u"PWD", *password);
  return out;
}

std::vector<WideString> ConnectionStringSecrets(const WideString& connectionString) {
  std::vector<WideString> out;
  auto collect = [&](const Pairs& pairs, auto& self, int depth) -> void {
    for (auto& [k, v] : pairs) {
      WideString key = Upper(k);
      if ((key == u"PASSWORD" || key == u"PWD") && !v.empty()) out.push_back(v);
      if (key == u"EXTENDED PROPERTIES" && depth < 2) self(ParsePairs(v), self, depth + 1);
    }
  };
  collect(ParsePairs(connectionString), collect, 0);
  return out;
}

// ---- TADOConnection ----------------------------------------------------------------

TADOConnection::TADOConnection(classes::TComponent* owner) : classes::TComponent(owner) {}

TADOConnection::~TADOConnection() {
  try {
    Close();
  } catch (...) {
  }
}

void TADOConnection::SetConnectionString(const WideString& s) {
  if (Connected()) throw EDatabaseError("Operation not allowed when the object is open");
  connectionString_ = s;
}

std::string TADOConnection::Clean(std::string text) const {
  for (const WideString& secret : ConnectionStringSecrets(connectionString_)) {
    std::string s = rtl::Utf16ToUtf8(secret);
    for (size_t p = text.find(s); p != std::string::npos; p = text.find(s, p + 4)) text.replace(p, s.size(), "****");
  }
  return text;
}

void TADOConnection::RaiseDiag(int16_t handleType, void* handle, const std::string& what) const {
  std::string diag = DiagText(handleType, handle);
  throw EDatabaseError(Clean(diag.empty() ? what : diag));
}

void TADOConnection::Open() {
  if (Connected()) return;
  SQLHENV env = nullptr;
  if (!SQL_SUCCEEDED(Odbc().SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)))
    throw EDatabaseError("Cannot start the ODBC driver manager");
  Odbc().SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLHDBC dbc = nullptr;
  if (!SQL_SUCCEEDED(Odbc().SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc))) {
    Odbc().SQLFreeHandle(SQL_HANDLE_ENV, env);
    throw EDatabaseError("Cannot start the ODBC driver manager");
  }
  Odbc().SQLSetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(intptr_t(ConnectionTimeout)), 0);
  const WideString odbcWide = OdbcConnectionString(connectionString_);
  std::string odbc = rtl::Utf16ToUtf8(odbcWide);
  SQLCHAR out[4096];
  SQLSMALLINT outLen = 0;
  SQLRETURN r = Odbc().SQLDriverConnect(dbc, nullptr, Utf8Ptr(odbc), SQL_NTS, out, sizeof out, &outLen, SQL_DRIVER_NOPROMPT);
  // Asked once: connecting again with the option keeps the driver.
  const bool sqlite = SQL_SUCCEEDED(r) && IsSqliteDriver(dbc);
  if (sqlite) {
    std::string options;
    if (ShouldStream(out, outLen, sizeof out)) options += ";StepAPI=1";
    // The driver waits for a busy file up to its own Timeout (100 s unless
    // the string sets it), whatever a statement's time-out says: a command
    // waits no longer than the connection's command time-out.
    if (CommandTimeout > 0 && !Find(ParsePairs(odbcWide), u"TIMEOUT"))
      options += ";Timeout=" + std::to_string(int64_t(CommandTimeout) * 1000);
    if (!options.empty()) {
      // Connected again with the options set: the driver reads them only
      // when connecting.
      Odbc().SQLDisconnect(dbc);
      odbc += options;
      r = Odbc().SQLDriverConnect(dbc, nullptr, Utf8Ptr(odbc), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    }
  }
  std::fill(std::begin(out), std::end(out), SQLCHAR(0));  // it may hold the password
  if (!SQL_SUCCEEDED(r)) {
    std::string diag = DiagText(SQL_HANDLE_DBC, dbc);
    Odbc().SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    Odbc().SQLFreeHandle(SQL_HANDLE_ENV, env);
    throw EDatabaseError(Clean(diag.empty() ? "Cannot connect to the data source" : diag));
  }
  env_ = env;
  dbc_ = dbc;
  sqliteDriver_ = sqlite;
}

// SQLite's ODBC driver builds a query's whole result before its first row
// unless the connection's StepAPI option is on; then it hands the rows over
// as SQLite steps to them. It is turned on unless the connection string or
// the data source chose it. The driver ends such a result when another
// statement runs on the connection, so a query still reading is read to
// its end first (FinishReading).
bool TADOConnection::IsSqliteDriver(void* dbc) {
  char driver[256] = {};
  SQLSMALLINT len = 0;
  return SQL_SUCCEEDED(Odbc().SQLGetInfo(dbc, SQL_DRIVER_NAME, driver, sizeof driver, &len)) &&
         std::string_view(driver).find("sqlite3odbc") != std::string_view::npos;
}

bool TADOConnection::ShouldStream(const unsigned char* out, int outLen, size_t capacity) {
  if (outLen <= 0 || size_t(outLen) >= capacity) return false;
  const WideString completed = rtl::Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(out), size_t(outLen)));
  for (const auto& [key, value] : ParseConnectionString(completed))
    if (Upper(key) == u"STEPAPI") return value.empty();
  return false;
}

void TADOConnection::FinishReading() {
  TADOQuery* query = reading_;
  reading_ = nullptr;
  if (query) query->FetchRest();
}

void TADOConnection::Close() {
  if (!dbc_) return;
  // The driver manager frees the statements with the connection: each
  // query lets go of its own first.
  reading_ = nullptr;
  for (TADOQuery* query : std::exchange(open_, {})) query->LoseCursor();
  if (inTransaction_) {
    Odbc().SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK);
    inTransaction_ = false;
  }
  Odbc().SQLDisconnect(dbc_);
  Odbc().SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
  Odbc().SQLFreeHandle(SQL_HANDLE_ENV, env_);
  dbc_ = env_ = nullptr;
}

void* TADOConnection::Handle() const {
  if (!dbc_) throw EDatabaseError("Connection is closed");
  return dbc_;
}

void TADOConnection::BeginTrans() {
  void* dbc = Handle();
  if (inTransaction_) throw EDatabaseError("A transaction is already active");
  FinishReading();
  if (!SQL_SUCCEEDED(Odbc().SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0)))
    RaiseDiag(SQL_HANDLE_DBC, dbc, "Cannot begin a transaction");
  inTransaction_ = true;
}

void TADOConnection::EndTrans(bool commit) {
  void* dbc = Handle();
  if (!inTransaction_) throw EDatabaseError("No transaction is active");
  FinishReading();
  SQLRETURN r = Odbc().SQLEndTran(SQL_HANDLE_DBC, dbc, commit ? SQL_COMMIT : SQL_ROLLBACK);
  std::string diag = SQL_SUCCEEDED(r) ? std::string() : DiagText(SQL_HANDLE_DBC, dbc);
  // A commit that failed leaves the transaction open with its writes and
  // its locks: the next commit on the connection would apply them, and
  // turning auto-commit back on commits too. It is rolled back first; one
  // that cannot be rolled back stays open, for the caller to roll back.
  if (!SQL_SUCCEEDED(r) && commit &&
      !SQL_SUCCEEDED(Odbc().SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK)))
    throw EDatabaseError(Clean(diag.empty() ? "Cannot end the transaction" : diag));
  if (!SQL_SUCCEEDED(r) && !commit) throw EDatabaseError(Clean(diag.empty() ? "Cannot end the transaction" : diag));
  inTransaction_ = false;
  Odbc().SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
  if (!SQL_SUCCEEDED(r)) throw EDatabaseError(Clean(diag.empty() ? "Cannot end the transaction" : diag));
}

void TADOConnection::CommitTrans() { EndTrans(true); }
void TADOConnection::RollbackTrans() { EndTrans(false); }

void TADOConnection::Execute(const WideString& commandText) {
  void* dbc = Handle();
  FinishReading();
  SQLHSTMT stmt = nullptr;
  if (!SQL_SUCCEEDED(Odbc().SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt))) RaiseDiag(SQL_HANDLE_DBC, dbc, "Cannot run a command");
  std::unique_ptr<void, void (*)(void*)> guard(stmt, [](void* h) { Odbc().SQLFreeHandle(SQL_HANDLE_STMT, h); });
  Odbc().SQLSetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(intptr_t(std::max(CommandTimeout, 0))), 0);
  // SQLite's driver, reading row by row, would run a statement that starts
  // as a query does (an insert after WITH) only as far as its rows are
  // fetched, which is not at all; a command is run whole.
  if (sqliteDriver_)
    Odbc().SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_STATIC), 0);
  std::string text = rtl::Utf16ToUtf8(commandText);
  SQLRETURN r = Odbc().SQLExecDirect(stmt, Utf8Ptr(text), SQLINTEGER(text.size()));
  if (!SQL_SUCCEEDED(r) && r != SQL_NO_DATA) RaiseDiag(SQL_HANDLE_STMT, stmt, "The command failed");
}

// ---- TADOQuery ---------------------------------------------------------------------

TADOQuery::TADOQuery(classes::TComponent* owner) : classes::TComponent(owner) {}

TADOQuery::~TADOQuery() {
  Close();
  if (connection_) RemoveFreeNotification(connection_);
}

void TADOQuery::SetConnection(TADOConnection* c) {
  if (c == connection_) return;
  Close();
  if (connection_) RemoveFreeNotification(connection_);
  connection_ = c;
  if (c) FreeNotification(c);
}

void TADOQuery::Notification(classes::TComponent* component, classes::TOperation operation) {
  classes::TComponent::Notification(component, operation);
  if (operation == classes::opRemove && component == connection_) {
    connection_ = nullptr;  // going: not asked about its reading query any more
    Close();
    if (OnConnectionFreed) OnConnectionFreed(component);
  }
}

void TADOQuery::SetSQL(const WideString& text) {
  Close();
  sql_ = text;
}

void TADOQuery::Open() {
  Close();
  if (!connection_) throw EDatabaseError("Missing Connection or ConnectionString");
  connection_->Open();
  connection_->FinishReading();
  void* dbc = connection_->Handle();
  SQLHSTMT stmt = nullptr;
  if (!SQL_SUCCEEDED(Odbc().SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt)))
    connection_->RaiseDiag(SQL_HANDLE_DBC, dbc, "Cannot open the query");
  stmt_ = stmt;
  connection_->open_.push_back(this);
  Odbc().SQLSetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(intptr_t(std::max(CommandTimeout, 0))), 0);
  std::string text = rtl::Utf16ToUtf8(sql_);
  SQLRETURN r = Odbc().SQLExecDirect(stmt, Utf8Ptr(text), SQLINTEGER(text.size()));
  if (!SQL_SUCCEEDED(r)) {
    try {
      connection_->RaiseDiag(SQL_HANDLE_STMT, stmt, "The query failed");
    } catch (...) {
      Close();
      throw;
    }
  }
  SQLSMALLINT cols = 0;
  Odbc().SQLNumResultCols(stmt, &cols);
  if (cols <= 0) {
    Close();
    throw EDatabaseError("CommandText does not return a result set");
  }
  std::vector<std::string> names;
  std::vector<size_t> widths;
  for (SQLSMALLINT i = 1; i <= cols; ++i) {
    SQLCHAR name[512] = {};
    SQLSMALLINT len = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    Odbc().SQLDescribeCol(stmt, SQLUSMALLINT(i), name, sizeof name, &len, &type, &size, &digits, &nullable);
    len = std::clamp<SQLSMALLINT>(len, 0, SQLSMALLINT(sizeof name - 1));
    names.emplace_back(reinterpret_cast<const char*>(name), size_t(len));
    // Room for the declared size in UTF-8 (up to four bytes a character)
    // and a number's text; a longer value is read whole cell by cell.
    widths.push_back(std::clamp<size_t>(size_t(std::min<SQLULEN>(size, 1024)) * 4 + 1, 64, 4096));
  }
  BindColumns(widths);
  connection_->reading_ = this;
  rows_.Open(std::move(names), [this](Rows::RowWriter& row) { return FetchRow(row); }, Limits);
}

void TADOQuery::FetchRest() { rows_.FetchRest(); }

void TADOQuery::LoseCursor() {
  bound_ = {};
  if (stmt_) {
    Odbc().SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
    stmt_ = nullptr;
  }
  if (connection_) std::erase(connection_->open_, this);
}

// Reading through bound columns fetches a block of rows a call instead of
// one call a cell. It needs the driver to allow SQLGetData on bound columns
// (for a value longer than its buffer) and, for blocks of more than one
// row, within a block after positioning on the row; without that the
// cells are read one by one.
void TADOQuery::BindColumns(const std::vector<size_t>& widths) {
  bound_ = {};
  SQLUINTEGER ext = 0;
  if (!SQL_SUCCEEDED(Odbc().SQLGetInfo(connection_->Handle(), SQL_GETDATA_EXTENSIONS, &ext, sizeof ext, nullptr))) return;
  if (!(ext & SQL_GD_BOUND)) return;
  SQLULEN rowset = (ext & SQL_GD_BLOCK) ? 256 : 1;
  if (!SQL_SUCCEEDED(Odbc().SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(SQL_BIND_BY_COLUMN), 0)))
    return;
  if (!SQL_SUCCEEDED(Odbc().SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(rowset), 0)) ||
      !SQL_SUCCEEDED(Odbc().SQLGetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, &rowset, 0, nullptr)) || rowset < 1 ||
      rowset > 256)
    return;
  bound_.rowset = size_t(rowset);
  bound_.widths = widths;
  bound_.offsets.resize(widths.size());
  size_t total = 0;
  for (size_t c = 0; c < widths.size(); ++c) {
    bound_.offsets[c] = total;
    total += widths[c] * bound_.rowset;
  }
  bound_.data.assign(total, 0);
  bound_.ind.assign(widths.size() * bound_.rowset, 0);
  bound_.status.assign(bound_.rowset, 0);
  Odbc().SQLSetStmtAttr(stmt_, SQL_ATTR_ROWS_FETCHED_PTR, &bound_.fetched, 0);
  Odbc().SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_STATUS_PTR, bound_.status.data(), 0);
  for (size_t c = 0; c < widths.size(); ++c)
    if (!SQL_SUCCEEDED(Odbc().SQLBindCol(stmt_, SQLUSMALLINT(c + 1), SQL_C_CHAR, bound_.data.data() + bound_.offsets[c],
                                  SQLLEN(widths[c]), bound_.ind.data() + c * bound_.rowset))) {
      Odbc().SQLFreeStmt(stmt_, SQL_UNBIND);
      Odbc().SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(1), 0);
      bound_ = {};
      return;
    }
}


void TADOQuery::ReadCell(size_t c, Rows::RowWriter& row) {
  const size_t start = row.Buffer().size();
  char buf[8192];
  for (;;) {
    SQLLEN ind = 0;
    SQLRETURN r = Odbc().SQLGetData(stmt_, SQLUSMALLINT(c + 1), SQL_C_CHAR, buf, sizeof buf, &ind);
    if (r == SQL_NO_DATA) break;
    if (!SQL_SUCCEEDED(r)) connection_->RaiseDiag(SQL_HANDLE_STMT, stmt_, "Cannot read a field");
    if (ind == SQL_NULL_DATA) return row.Null();
    size_t room = sizeof buf - 1;
    size_t got = (ind == SQL_NO_TOTAL || size_t(ind) > room) ? room : size_t(ind);
    row.Buffer().append(buf, got);
    if (row.Buffer().size() - start > Limits.maxCellBytes)
      throw EDatabaseError("A field value is larger than " + std::to_string(Limits.maxCellBytes) + " bytes");
    if (r == SQL_SUCCESS) break;
  }
  row.Close(start);
}

bool TADOQuery::FetchRow(Rows::RowWriter& row) {
  if (!stmt_) throw EDatabaseError("Connection is closed");
  const size_t columns = rows_.FieldNames().size();
  if (bound_.rowset == 0) {
    SQLRETURN r = Odbc().SQLFetch(stmt_);
    if (r == SQL_NO_DATA) return AtEnd();
    if (!SQL_SUCCEEDED(r)) connection_->RaiseDiag(SQL_HANDLE_STMT, stmt_, "Cannot fetch a row");
    for (size_t c = 0; c < columns; ++c) ReadCell(c, row);
    return true;
  }
  if (bound_.next >= bound_.fetched) {
    bound_.fetched = 0;
    bound_.next = 0;
    SQLRETURN r = Odbc().SQLFetchScroll(stmt_, SQL_FETCH_NEXT, 0);
    if (r == SQL_NO_DATA) return AtEnd();
    if (!SQL_SUCCEEDED(r)) connection_->RaiseDiag(SQL_HANDLE_STMT, stmt_, "Cannot fetch a row");
    if (bound_.fetched == 0) return AtEnd();
    if (bound_.fetched > bound_.rowset) throw EDatabaseError("The driver fetched more rows than were asked for");
  }
  size_t k = bound_.next++;
  if (bound_.status[k] == SQL_ROW_ERROR) connection_->RaiseDiag(SQL_HANDLE_STMT, stmt_, "Cannot fetch a row");
  bool positioned = false;
  for (size_t c = 0; c < columns; ++c) {
    SQLLEN ind = bound_.ind[c * bound_.rowset + k];
    size_t width = bound_.widths[c];
    if (ind == SQL_NULL_DATA) {
      row.Null();
    } else if (ind != SQL_NO_TOTAL && ind >= 0 && size_t(ind) < width) {
      row.Text(std::string_view(bound_.data.data() + bound_.offsets[c] + k * width, size_t(ind)));
    } else {
      // Longer than its buffer: the whole value, read on its own.
      if (bound_.rowset > 1 && !positioned) {
        if (!SQL_SUCCEEDED(Odbc().SQLSetPos(stmt_, SQLSETPOSIROW(k + 1), SQL_POSITION, SQL_LOCK_NO_CHANGE)))
          connection_->RaiseDiag(SQL_HANDLE_STMT, stmt_, "Cannot read a field");
        positioned = true;
      }
      ReadCell(c, row);
    }
  }
  return true;
}

bool TADOQuery::AtEnd() {
  if (connection_ && connection_->reading_ == this) connection_->reading_ = nullptr;
  return false;
}

WideString TADOQuery::FieldValue(const WideString& name) const {
  auto cell = rows_.Field(std::u16string_view(name));
  return cell ? rtl::Utf8ToUtf16(*cell) : WideString();
}

void TADOQuery::Close() {
  AtEnd();
  rows_.Close();
  LoseCursor();
}

}  // namespace scriptlib::db

CV_CLASS_INFO(scriptlib::db::TADOConnection)
CV_CLASS_INFO(scriptlib::db::TADOQuery)

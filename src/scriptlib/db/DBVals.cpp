/*
 * Keeps a set of strings in the SQLite table "values" and rewrites scripts' statements for that
 * table. Each operation gets its handle through Db(), which connects on first use. Connect opens
 * or creates the file, sets the busy timeout, and has MakeTable add the table and indexes when
 * they are missing. ExecSQL passes every script statement through SavedValuesSql before running
 * it. Commit closes the handle and compacts the file, and the next operation reopens it. Failures
 * are raised as EDatabaseError, carrying the engine's message where a handle is open.
 */
#include "scriptlib/db/DBVals.h"

#include "forall/TextRoutines.h"
#include "scriptlib/db/DataSetRows.h"

#include <sqlite3.h>

#include <filesystem>
#include <cctype>
#include <memory>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace scriptlib::db {

namespace {

// "values" is a keyword of the engine, so the table's name is quoted.
constexpr const char* kCreateTable =
    "CREATE TABLE IF NOT EXISTS \"values\" ( id INTEGER PRIMARY KEY AUTOINCREMENT, value VARCHAR(1024) NULL )";
constexpr const char* kCreateValueIndex = "CREATE INDEX IF NOT EXISTS values_val ON \"values\"( value ASC )";
constexpr const char* kCreateIdIndex = "CREATE INDEX IF NOT EXISTS values_id ON \"values\"( id ASC )";

// A word is made of letters, digits, '_' and '$'; the cast keeps isalnum away from negative chars.
bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'; }

std::string UpperWord(std::string_view w) {
  std::string u(w);
  for (char& c : u) c = char(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

// Words after which a name is a table's, and words that may follow a
// table's name where no alias stands.
const std::unordered_set<std::string> kBeforeTable = {"FROM", "INTO", "UPDATE", "TABLE", "JOIN", "ON", "EXISTS"};
// Words that open a clause rather than name an alias, so no AS goes before them: in "delete from
// values where ..." nothing is added.
const std::unordered_set<std::string> kNotAlias = {"WHERE", "SET", "AS", "ORDER", "LIMIT", "RETURNING",
                                                   "INDEXED", "NOT", "GROUP", "HAVING", "WINDOW", "UNION",
                                                   "EXCEPT", "INTERSECT", "JOIN", "LEFT", "INNER", "CROSS",
                                                   "NATURAL", "ON", "USING", "DEFAULT", "SELECT", "VALUES"};

}  // namespace

std::string SavedValuesSql(const std::string& sql) {
  // Statements name the table values unquoted, and give it an alias in a
  // delete without AS; the engine takes neither, so both are added. Quoted
  // texts, quoted names and comments pass unchanged.
  std::string out;
  out.reserve(sql.size() + 16);
  // first is the statement's first word, reset at each ';'. previous is the last word or
  // punctuation character. aliasMayFollow is set only right after the table's name was quoted in a
  // DELETE or UPDATE.
  std::string first, previous;
  bool aliasMayFollow = false;
  size_t i = 0;
  while (i < sql.size()) {
    char c = sql[i];
    size_t start = i;
    // A doubled closing quote stays inside the token, except for brackets. A token left open runs
    // to the end of the text.
    if (c == '\'' || c == '"' || c == '`' || c == '[') {
      char close = c == '[' ? ']' : c;
      for (++i; i < sql.size(); ++i)
        if (sql[i] == close) {
          if (close != ']' && i + 1 < sql.size() && sql[i + 1] == close) {
            ++i;
            continue;
          }
          ++i;
          break;
        }
      out.append(sql, start, i - start);
      // A marker no entry of kBeforeTable equals, so the word after a quoted token is never taken
      // for the table.
      previous = "\x01";
      aliasMayFollow = false;
      continue;
    }
    // The comment runs up to the newline, which is then copied as whitespace. Comments and
    // whitespace leave previous and aliasMayFollow as they were.
    if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      i = sql.find('\n', i);
      if (i == std::string::npos) i = sql.size();
      out.append(sql, start, i - start);
      continue;
    }
    if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
      i = sql.find("*/", i + 2);
      i = i == std::string::npos ? sql.size() : i + 2;
      out.append(sql, start, i - start);
      continue;
    }
    if (std::isspace(static_cast<unsigned char>(c))) {
      out += c;
      ++i;
      continue;
    }
    if (IsWordChar(c)) {
      while (i < sql.size() && IsWordChar(sql[i])) ++i;
      std::string word = UpperWord(std::string_view(sql).substr(start, i - start));
      // For "DELETE FROM values v WHERE v.value='x'": VALUES follows FROM and is quoted, and first
      // is DELETE, so the next word V gets "AS ". Then WHERE, being in kNotAlias, gets nothing. A
      // word starting with a digit is never taken for an alias.
      if (aliasMayFollow && !std::isdigit(static_cast<unsigned char>(word[0])) && !kNotAlias.count(word))
        out += "AS ";
      aliasMayFollow = false;
      if (first.empty()) first = word;
      // In "insert into values(value) values(?1)" only the first values follows a word of
      // kBeforeTable. The second follows ")" and stays as written.
      if (word == "VALUES" && kBeforeTable.count(previous)) {
        out += "\"values\"";
        aliasMayFollow = first == "DELETE" || first == "UPDATE";
      } else {
        out.append(sql, start, i - start);
      }
      previous = word;
      continue;
    }
    out += c;
    ++i;
    aliasMayFollow = false;
    previous = std::string(1, c);
    if (c == ';') first.clear();
  }
  return out;
}

namespace {

using Stmt = std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)>;

}  // namespace

TDBVals::~TDBVals() { Close(); }

// A new file name closes the handle, so the next operation opens the new file; the same name keeps
// it open.
void TDBVals::SetDatabase(const std::string& fileName) {
  if (fileName != database_) Close();
  database_ = fileName;
}

void TDBVals::Raise(const std::string& what) const {
  throw EDatabaseError(what + (db_ ? std::string(": ") + sqlite3_errmsg(db_) : std::string()));
}

void TDBVals::Close() {
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

sqlite3* TDBVals::Db() {
  if (!db_) Connect();
  return db_;
}

void TDBVals::Connect() {
  if (db_) return;
  if (database_.empty()) throw EDatabaseError("Database file name is missing");
  std::error_code ec;
  // When existence can't be checked, the file counts as absent. existed decides both the CREATE
  // flag and which message is raised.
  bool existed = std::filesystem::exists(database_, ec);
  sqlite3* db = nullptr;
  // NOMUTEX leaves the handle unserialized, so one TDBVals must not be used from two threads at
  // once.
  int flags = SQLITE_OPEN_READWRITE | (existed ? 0 : SQLITE_OPEN_CREATE) | SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(database_.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    std::string msg = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close_v2(db);
    throw EDatabaseError(existed ? "Cannot open database " + database_ + ": " + msg : "Cannot create database");
  }
  // The timeout is set before MakeTable, so even the table check waits for another writer.
  sqlite3_busy_timeout(db, BusyTimeoutMs);
  db_ = db;
  try {
    MakeTable();
  } catch (...) {
    // The file stays: another program may be filling it by now, and one
    // left without the table gets it on the next Connect.
    Close();
    throw;
  }
}

void TDBVals::MakeTable() {
  sqlite3_stmt* raw = nullptr;
  // Looking in sqlite_master first means a file that already has the table never takes a write
  // lock here.
  if (sqlite3_prepare_v2(db_, "select 1 from sqlite_master where type='table' and name='values'", -1, &raw,
                         nullptr) != SQLITE_OK)
    Raise("Cannot open database " + database_);
  Stmt st(raw, sqlite3_finalize);
  int rc = sqlite3_step(raw);
  if (rc == SQLITE_ROW) return;
  if (rc != SQLITE_DONE) Raise("Cannot open database " + database_);
  // Another program may be making the same file at this moment: the
  // immediate transaction lets one of them make the table, and the other
  // then finds it there.
  ExecSQL("BEGIN IMMEDIATE");
  try {
    for (const char* sql : {kCreateTable, kCreateValueIndex, kCreateIdIndex}) ExecSQL(sql);
    ExecSQL("COMMIT");
  } catch (...) {
    // Run directly rather than through ExecSQL, so a failing rollback cannot replace the error
    // being rethrown.
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

bool TDBVals::Commit() {
  // Returns false when no file is named or none exists yet. Close comes first so this object holds
  // no handle during VACUUM.
  if (database_.empty()) return false;
  Close();
  std::error_code ec;
  if (!std::filesystem::exists(database_, ec)) return false;
  // Compacted in place, inside the engine's own transaction: a copy renamed
  // over the file would drop what another program sharing the file writes
  // through the handle it still holds on the old one.
  sqlite3* db = nullptr;
  // A separate handle without CREATE, so db_ stays null and the next operation reconnects.
  bool ok = sqlite3_open_v2(database_.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
  if (ok) {
    sqlite3_busy_timeout(db, BusyTimeoutMs);
    ok = sqlite3_exec(db, "VACUUM", nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  sqlite3_close_v2(db);
  return ok;
}

void TDBVals::ExecSQL(const std::string& sql) {
  sqlite3* db = Db();
  char* err = nullptr;
  // Script statements are rewritten first; see SavedValuesSql.
  if (sqlite3_exec(db, SavedValuesSql(sql).c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::string msg = err ? err : sqlite3_errmsg(db);
    sqlite3_free(err);
    throw EDatabaseError(msg);
  }
}

void TDBVals::AddValue(const std::string& vl) {
  sqlite3* db = Db();
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, "insert into \"values\"(value) values(?1)", -1, &raw, nullptr) != SQLITE_OK)
    Raise("Cannot add a value");
  Stmt st(raw, sqlite3_finalize);
  // SQLITE_TRANSIENT makes the engine copy the text, and the explicit length keeps embedded NULs.
  sqlite3_bind_text(raw, 1, vl.data(), int(vl.size()), SQLITE_TRANSIENT);
  if (sqlite3_step(raw) != SQLITE_DONE) Raise("Cannot add a value");
}

void TDBVals::DelValue(const std::string& vl) {
  sqlite3* db = Db();
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, "delete from \"values\" where value=?1", -1, &raw, nullptr) != SQLITE_OK)
    Raise("Cannot delete a value");
  Stmt st(raw, sqlite3_finalize);
  sqlite3_bind_text(raw, 1, vl.data(), int(vl.size()), SQLITE_TRANSIENT);
  if (sqlite3_step(raw) != SQLITE_DONE) Raise("Cannot delete a value");
}

bool TDBVals::ValueExist(const std::string& vl) {
  sqlite3* db = Db();
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, "select 1 from \"values\" vl where vl.value=?1 limit 1", -1, &raw, nullptr) != SQLITE_OK)
    Raise("Cannot look a value up");
  Stmt st(raw, sqlite3_finalize);
  sqlite3_bind_text(raw, 1, vl.data(), int(vl.size()), SQLITE_TRANSIENT);
  int rc = sqlite3_step(raw);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) Raise("Cannot look a value up");
  // SQLITE_DONE means no matching row, so false.
  return rc == SQLITE_ROW;
}

void TDBVals::DelNotValues(const std::string& vls, const std::string& delim) {
  // An empty list leaves every row in place instead of emptying the table.
  if (vls.empty()) return;
  std::unordered_set<std::string> keep;
  std::string rest = vls;
  int count = forall::GetStringBlockCountA(vls, delim);
  for (int i = 0; i < count; ++i) keep.insert(forall::GetNextStringBlockA(rest, delim));
  sqlite3* db = Db();
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, "select id, value from \"values\" vl", -1, &raw, nullptr) != SQLITE_OK)
    Raise("Cannot read the values");
  std::vector<sqlite3_int64> gone;
  {
    Stmt st(raw, sqlite3_finalize);
    int rc;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
      auto* text = reinterpret_cast<const char*>(sqlite3_column_text(raw, 1));
      // A null value reads as the empty string.
      std::string value = text ? std::string(text, size_t(sqlite3_column_bytes(raw, 1))) : std::string();
      if (!keep.count(value)) gone.push_back(sqlite3_column_int64(raw, 0));
    }
    if (rc != SQLITE_DONE) Raise("Cannot read the values");
  }
  if (gone.empty()) return;
  if (sqlite3_prepare_v2(db, "delete from \"values\" where id=?1", -1, &raw, nullptr) != SQLITE_OK)
    Raise("Cannot delete a value");
  Stmt del(raw, sqlite3_finalize);
  // All deletes share one transaction; on a failed step it is rolled back before the error is
  // raised.
  ExecSQL("BEGIN");
  for (sqlite3_int64 id : gone) {
    // Each id needs the statement reset before it is bound and stepped again.
    sqlite3_reset(raw);
    sqlite3_bind_int64(raw, 1, id);
    if (sqlite3_step(raw) != SQLITE_DONE) {
      sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
      Raise("Cannot delete a value");
    }
  }
  ExecSQL("COMMIT");
}

}  // namespace scriptlib::db

CV_CLASS_INFO(scriptlib::db::TDBVals)

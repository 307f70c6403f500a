/*
 * Keeps each task's last run time in a SQLite table through one LastExecStore per process, reached
 * through the free functions at the end, which hold gStoreMutex around the global instance while
 * the store holds its own mutex_ around the handle. Open makes the folder, file and table, renames
 * an old column, rebuilds the unique index and only then publishes the handle. Write upserts and
 * Read selects by TaskHash, each repeating failed steps on the injected clock. Close releases the
 * handle and clears the tried flag, so a later Open tries again.
 */
#include "forall/LastExecStore.h"

#include "forall/GeneralLogHook.h"
#include "forall/ProductInfo.h"
#include "rtl/Exceptions.h"

#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <string>

namespace forall {

namespace {

// Both codes mean the file is held elsewhere, so both are retried.
bool IsBusy(int rc) { return rc == SQLITE_BUSY || rc == SQLITE_LOCKED; }

// Runs sql, retrying while another program holds the file. SQLITE_OK or the
// last error code; err gets the last error's text.
int ExecRetry(sqlite3* db, const char* sql, int tries, unsigned delayMs, rtl::Clock& clock, std::string& err) {
  // With tries of 0 the sql never runs and SQLITE_OK is returned.
  int rc = SQLITE_OK;
  for (int i = 0; i < tries; ++i) {
    char* msg = nullptr;
    rc = sqlite3_exec(db, sql, nullptr, nullptr, &msg);
    // The text is copied before sqlite3_free releases it.
    err = msg ? msg : "";
    sqlite3_free(msg);
    if (!IsBusy(rc)) return rc;
    // No sleep follows the last try: 100 tries 500 ms apart wait at most 99 times, about 49.5 s.
    if (i + 1 < tries) clock.SleepMs(delayMs);
  }
  return rc;
}

using Statement = std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)>;

Statement PrepareStatement(sqlite3* db, const char* sql) {
  sqlite3_stmt* st = nullptr;
  // A failed prepare yields an empty Statement, whose deleter never runs.
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) st = nullptr;
  return Statement(st, sqlite3_finalize);
}

// Whether a query of the schema returns a row whose column col equals text.
bool SchemaHas(sqlite3* db, const char* sql, int col, const std::string& text, int uniqueCol = -1,
               bool* unique = nullptr) {
  Statement st = PrepareStatement(db, sql);
  // A query that cannot be prepared reads as "not found".
  if (!st) return false;
  while (sqlite3_step(st.get()) == SQLITE_ROW) {
    const unsigned char* v = sqlite3_column_text(st.get(), col);
    if (v && text == reinterpret_cast<const char*>(v)) {
      // unique is written only on a match, so the caller must set it beforehand.
      if (unique && uniqueCol >= 0) *unique = sqlite3_column_int(st.get(), uniqueCol) != 0;
      return true;
    }
  }
  return false;
}

std::mutex gStoreMutex;
std::unique_ptr<LastExecStore> gStore;

}  // namespace

LastExecStore::~LastExecStore() { Close(); }

bool LastExecStore::IsOpen() {
  std::lock_guard<std::mutex> lock(mutex_);
  return db_ != nullptr;
}

bool LastExecStore::Open(const WideString& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  // tried_ is set before any step that can throw, so a failed Open keeps answering false until
  // Close clears it.
  if (tried_) return db_ != nullptr;
  tried_ = true;
  // Only a path with no "/" at all is joined to the program folder: "TasksExec.abs" is,
  // "logs/TasksExec.abs" is used as given.
  std::string file = rtl::Utf16ToUtf8(path.find(u'/') == WideString::npos ? GetProgramDir() + path : path);
  std::error_code ec;
  // Errors go to ec and are ignored; sqlite3_open_v2 then reports a folder that could not be made.
  std::filesystem::create_directories(std::filesystem::path(file).parent_path(), ec);

  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                           nullptr);
  if (rc != SQLITE_OK) {
    // The handle can exist even when opening fails, so its message is preferred and it is closed
    // either way.
    std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close(db);
    throw rtl::Exception("Can not open " + file + ": " + msg);
  }
  std::string err;
  // The table; a failure here (a file that is not a database, say) raises.
  rc = ExecRetry(db,
                 "CREATE TABLE IF NOT EXISTS Tasks (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                 "TaskHash INTEGER NOT NULL, LastExec1 REAL NULL)",
                 kOpenTries, kOpenDelayMs, clock_, err);
  if (rc != SQLITE_OK) {
    sqlite3_close(db);
    throw rtl::Exception("Can not open " + file + ": " + err);
  }
  // An older file: its column is renamed. Failures are ignored: the
  // statements below then fail and say so.
  if (SchemaHas(db, "PRAGMA table_info(Tasks)", 1, "LastExec") &&
      !SchemaHas(db, "PRAGMA table_info(Tasks)", 1, "LastExec1"))
    ExecRetry(db, "ALTER TABLE Tasks RENAME COLUMN LastExec TO LastExec1", kOpenTries, kOpenDelayMs, clock_, err);
  // The unique index, made in one transaction with the removal of the
  // duplicates an older file may hold (its newest row per task stays).
  bool unique = false;
  // In index_list, column 1 is the index name and column 2 its unique flag.
  bool hasIndex = SchemaHas(db, "PRAGMA index_list(Tasks)", 1, "Task_idx", 2, &unique);
  if (!hasIndex || !unique) {
    ExecRetry(db,
              "BEGIN IMMEDIATE;"
              "DROP INDEX IF EXISTS Task_idx;"
              "DELETE FROM Tasks WHERE id NOT IN (SELECT MAX(id) FROM Tasks GROUP BY TaskHash);"
              "CREATE UNIQUE INDEX IF NOT EXISTS Task_idx ON Tasks(TaskHash ASC);"
              "CREATE INDEX IF NOT EXISTS Task_id ON Tasks(id ASC);"
              "COMMIT",
              kOpenTries, kOpenDelayMs, clock_, err);
    // After a successful COMMIT this fails with no effect; after a failed step it ends the open
    // transaction. Its result is not checked.
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);  // when the commit did not happen
  }
  // The handle is published only after every schema step, so other calls never see a half-prepared
  // file.
  db_ = db;
  return true;
}

void LastExecStore::Write(int32_t taskHash, rtl::TDateTime when) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!db_) return;
  // The statement is made once and reused by every try. ON CONFLICT(TaskHash) needs the unique
  // index, so without it preparing fails and one entry is logged.
  Statement st = PrepareStatement(db_,
                                  "INSERT INTO Tasks(TaskHash, LastExec1) VALUES(?1, ?2) "
                                  "ON CONFLICT(TaskHash) DO UPDATE SET LastExec1 = excluded.LastExec1");
  for (int i = 0; i < kStatementTries; ++i) {
    int rc = SQLITE_ERROR;
    if (st) {
      sqlite3_reset(st.get());
      sqlite3_bind_int(st.get(), 1, taskHash);
      sqlite3_bind_double(st.get(), 2, when);
      rc = sqlite3_step(st.get());
    }
    if (rc == SQLITE_DONE) return;
    // Logged on each failed try, so a store that stays busy writes up to 100 entries.
    WriteGeneralLogEntry(u"WriteLastExec", rtl::Utf8ToUtf16(sqlite3_errmsg(db_)));
    if (!st) return;  // a statement that cannot even be made will not get better
    if (i + 1 < kStatementTries) clock_.SleepMs(kStatementDelayMs);
  }
}

rtl::TDateTime LastExecStore::Read(int32_t taskHash) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!db_) return 0;
  Statement st = PrepareStatement(db_, "SELECT LastExec1 FROM Tasks WHERE TaskHash = ?1");
  if (!st) return 0;
  for (int i = 0; i < kStatementTries; ++i) {
    sqlite3_reset(st.get());
    sqlite3_bind_int(st.get(), 1, taskHash);
    int rc = sqlite3_step(st.get());
    if (rc == SQLITE_ROW)
      return sqlite3_column_type(st.get(), 0) == SQLITE_NULL ? 0 : sqlite3_column_double(st.get(), 0);
    if (rc == SQLITE_DONE) return 0;
    // Any other result is retried; after the last try 0 is returned, indistinguishable from "never
    // ran".
    if (i + 1 < kStatementTries) clock_.SleepMs(kStatementDelayMs);
  }
  return 0;
}

void LastExecStore::Close() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
  // Clearing tried_ lets the next Open open the file again.
  tried_ = false;
}

// ---- the process's store ------------------------------------------------------------------

WideString TasksExecDbPath() { return GetTaskLogsDir(true) + u"TasksExec.abs"; }

bool OpenTasksExecDb(const WideString& path) {
  std::lock_guard<std::mutex> lock(gStoreMutex);
  // The store is made once, with the system clock; an exception from Open propagates and leaves
  // the store closed.
  if (!gStore) gStore = std::make_unique<LastExecStore>();
  return gStore->Open(path);
}

void WriteLastExec(int32_t taskHash, rtl::TDateTime when) {
  std::lock_guard<std::mutex> lock(gStoreMutex);
  if (gStore) gStore->Write(taskHash, when);
}

rtl::TDateTime ReadLastExec(int32_t taskHash) {
  std::lock_guard<std::mutex> lock(gStoreMutex);
  return gStore ? gStore->Read(taskHash) : 0;
}

void CloseTasksExecDb() {
  std::lock_guard<std::mutex> lock(gStoreMutex);
  // Destroying the store closes its database; a later OpenTasksExecDb makes a new one.
  gStore.reset();
}

}  // namespace forall

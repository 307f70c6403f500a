// LastExecStore: when each task last ran, kept outside the section files in
// a small SQLite database, "TasksExec.abs" in the task-logs folder, so that
// every program of the product records and reads it without rewriting
// section files.
//
// Schema:
//   Tasks(id        INTEGER PRIMARY KEY AUTOINCREMENT,
//         TaskHash  INTEGER NOT NULL,
//         LastExec1 REAL NULL)            -- a TDateTime (days since 1899-12-30)
//   UNIQUE INDEX Task_idx ON Tasks(TaskHash)
//   INDEX Task_id ON Tasks(id)
// A write is one upsert on TaskHash, so two programs writing the same task
// at once leave one row, never two. A file made before the unique index
// keeps, per task, its newest row when it is first opened; a file whose
// column is still "LastExec" has it renamed to "LastExec1".
//
// Several programs share the file; one that holds it makes the others' calls
// busy, so every statement is retried (100 times 50 ms apart, opening 100
// times 500 ms apart) on the injected clock. One lock serialises the calls
// of this process.
#pragma once

#include "rtl/Clock.h"
#include "rtl/DateTime.h"
#include "rtl/Text.h"

#include <cstdint>
#include <mutex>

struct sqlite3;

namespace forall {

using rtl::WideString;

class LastExecStore {
 public:
  explicit LastExecStore(rtl::Clock& clock = rtl::SystemClock()) : clock_(clock) {}
  ~LastExecStore();
  LastExecStore(const LastExecStore&) = delete;
  LastExecStore& operator=(const LastExecStore&) = delete;

  // Opens (making the file, its folder and the table when missing) once;
  // later calls only say whether it is open. A path without a folder is
  // taken in the program's folder. Raises rtl::Exception when the database
  // cannot be opened or the table cannot be made; the store then stays
  // closed and later calls say false.
  bool Open(const WideString& path);
  bool IsOpen();
  // Nothing when the store is not open; failures are logged ("WriteLastExec")
  // per try and given up after the last.
  void Write(int32_t taskHash, rtl::TDateTime when);
  // 0 when the store is not open, the task never ran, or the store stayed
  // busy.
  rtl::TDateTime Read(int32_t taskHash);
  void Close();

  static constexpr int kOpenTries = 100;
  static constexpr unsigned kOpenDelayMs = 500;
  static constexpr int kStatementTries = 100;
  static constexpr unsigned kStatementDelayMs = 50;

 private:
  void Prepare();
  rtl::Clock& clock_;
  std::mutex mutex_;
  bool tried_ = false;
  sqlite3* db_ = nullptr;
};

// The process's store ("one critical section"), made at start-up and
// closed at shut-down.
bool OpenTasksExecDb(const WideString& path);
void WriteLastExec(int32_t taskHash, rtl::TDateTime when);
rtl::TDateTime ReadLastExec(int32_t taskHash);
void CloseTasksExecDb();
// The store's file: GetTaskLogsDir(true) + "TasksExec.abs".
WideString TasksExecDbPath();

}  // namespace forall

// Check: a task reads 0 until written, then its time; a second write updates
// its one row; an older file gets its column renamed and its duplicate rows
// folded to the newest; a store another program holds makes writes give up
// after the tries (each logged) and reads give 0, counted on a fake clock;
// two processes writing the same tasks at once leave one row per task; a
// file that is not a database is refused and stays closed.
#include "forall/LastExecStore.h"

#include "TempDirTest.h"
#include "forall/GeneralLogHook.h"
#include "rtl/Exceptions.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

using namespace forall;

namespace {

class LastExecStoreTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    oldLog_ = SetGeneralLogWriter([this](const WideString& s, const WideString&) { logged_.push_back(s); });
  }
  void TearDown() override {
    SetGeneralLogWriter(oldLog_);
    TempDirTest::TearDown();
  }
  // Runs sql on the file through a connection of its own; the first
  // column of the first row, or -1.
  long long Query(const std::string& sql) {
    sqlite3* db = nullptr;
    sqlite3_open(Path("TaskLogs/TasksExec.abs").c_str(), &db);
    long long r = -1;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
      r = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    sqlite3_close(db);
    return r;
  }
  WideString File() const { return WidePath("TaskLogs/TasksExec.abs"); }

  TGeneralLogWriter oldLog_;
  std::vector<WideString> logged_;
};

}  // namespace

TEST_F(LastExecStoreTest, ReadWriteAndUpdate) {
  LastExecStore store;
  EXPECT_EQ(store.Read(7), 0.0);  // not open
  store.Write(7, 1.0);
  ASSERT_TRUE(store.Open(File()));
  EXPECT_TRUE(store.Open(File()));
  EXPECT_EQ(store.Read(7), 0.0);
  store.Write(7, 45000.25);
  store.Write(-8, 1.5);
  EXPECT_EQ(store.Read(7), 45000.25);
  store.Write(7, 45001.5);
  EXPECT_EQ(store.Read(7), 45001.5);
  EXPECT_EQ(store.Read(-8), 1.5);
  EXPECT_EQ(Query("SELECT COUNT(*) FROM Tasks WHERE TaskHash = 7"), 1);
  EXPECT_TRUE(logged_.empty());
}

TEST_F(LastExecStoreTest, OlderFileIsConverted) {
  std::filesystem::create_directories(Path("TaskLogs"));
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(Path("TaskLogs/TasksExec.abs").c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "CREATE TABLE Tasks (id INTEGER PRIMARY KEY AUTOINCREMENT, TaskHash INTEGER NOT NULL, "
                         "LastExec REAL NULL);"
                         "CREATE INDEX Task_idx ON Tasks(TaskHash);"
                         "INSERT INTO Tasks(TaskHash, LastExec) VALUES (5, 1.0), (5, 2.0), (6, 3.0);",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  LastExecStore store;
  ASSERT_TRUE(store.Open(File()));
  EXPECT_EQ(store.Read(5), 2.0);  // the newest row stayed
  EXPECT_EQ(store.Read(6), 3.0);
  store.Write(5, 4.0);
  EXPECT_EQ(Query("SELECT COUNT(*) FROM Tasks WHERE TaskHash = 5"), 1);
  EXPECT_EQ(Query("SELECT LastExec1 FROM Tasks WHERE TaskHash = 5"), 4);
}

TEST_F(LastExecStoreTest, HeldStoreGivesUpAfterTheTries) {
  rtl::FakeClock clock;
  LastExecStore store(clock);
  ASSERT_TRUE(store.Open(File()));
  store.Write(1, 10.0);
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(Path("TaskLogs/TasksExec.abs").c_str(), &holder), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  store.Write(1, 20.0);
  EXPECT_EQ(logged_.size(), size_t(LastExecStore::kStatementTries));
  for (const auto& s : logged_) EXPECT_EQ(s, u"WriteLastExec");
  EXPECT_EQ(clock.NowMs(), uint64_t(LastExecStore::kStatementTries - 1) * LastExecStore::kStatementDelayMs);
  EXPECT_EQ(store.Read(1), 0.0);
  sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(holder);
  EXPECT_EQ(store.Read(1), 10.0);
}

TEST_F(LastExecStoreTest, TwoWriterProcessesLeaveOneRowPerTask) {
  constexpr int kTasks = 30;
  std::filesystem::create_directories(Path("TaskLogs"));
  pid_t kids[2];
  for (int k = 0; k < 2; ++k) {
    kids[k] = ::fork();
    if (kids[k] == 0) {
      SetGeneralLogWriter([](const WideString&, const WideString&) {});
      LastExecStore store;
      if (!store.Open(File())) ::_exit(1);
      for (int i = 0; i < kTasks; ++i) store.Write(i, 100.0 * k + i);
      ::_exit(0);
    }
  }
  for (pid_t kid : kids) {
    int status = 0;
    ::waitpid(kid, &status, 0);
    EXPECT_EQ(status, 0);
  }
  EXPECT_EQ(Query("SELECT COUNT(*) FROM Tasks"), kTasks);
  EXPECT_EQ(Query("SELECT COUNT(DISTINCT TaskHash) FROM Tasks"), kTasks);
}

TEST_F(LastExecStoreTest, NotADatabaseIsRefusedAndStaysClosed) {
  std::filesystem::create_directories(Path("TaskLogs"));
  std::ofstream(Path("TaskLogs/TasksExec.abs"), std::ios::binary) << std::string(4096, 'x');
  LastExecStore store;
  EXPECT_THROW(store.Open(File()), rtl::Exception);
  EXPECT_FALSE(store.Open(File()));
  EXPECT_FALSE(store.IsOpen());
  store.Write(1, 1.0);
  EXPECT_EQ(store.Read(1), 0.0);
}

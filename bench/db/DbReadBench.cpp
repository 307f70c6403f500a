// Reading 100,000 rows through the script's dataset objects against the
// databases' own command-line tools on the same data, in one run:
//
//   TMyFIBDataset (every field of every row as text)  vs  isql-fb
//   TMyAdoDataset over SQLite's ODBC driver           vs  sqlite3
//
// The tools print every row to /dev/null; the datasets read every field of
// every row as the scripts do, with FieldValue. The goal is a ratio of 2 or
// less. The data is made in a folder of its own, removed at the end; the
// embedded Firebird engine keeps its lock files there too.
//
//   build/bench/db/db_read_bench [rows]
//
// With --odbc FILE it only reads the table t of that SQLite file through
// TMyAdoDataset, so that a whole-process timer (hyperfine) can pair it with
// sqlite3 reading the same table.
#include "scriptlib/db/MyAdo.h"
#include "scriptlib/db/MyDatasets.h"

#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace scriptlib::db;

extern char** environ;

namespace {

double Seconds(const std::chrono::steady_clock::time_point& since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Runs the tool with standard output to /dev/null; its time, or -1.
double RunTool(const std::vector<std::string>& argv) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  double s = Seconds(start);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? s : -1;
}

template <class DataSet, class Name>
size_t ReadAll(DataSet& ds, const Name (&fields)[3]) {
  size_t bytes = 0;
  ds.Open();
  while (!ds.Eof()) {
    for (const auto& f : fields) bytes += ds.FieldValue(f).size();
    ds.PerformOperation(1);
  }
  return bytes;
}

void Report(const char* what, double ours, const char* peer, double theirs) {
  std::printf("%-34s %8.3f s   %-8s %8.3f s   ratio %.2f\n", what, ours, peer, theirs, theirs > 0 ? ours / theirs : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--odbc") {
    try {
      auto conn = std::make_unique<TADOConnection>(nullptr);
      conn->SetConnectionString(rtl::Utf8ToUtf16(std::string("Driver=SQLite3;Database=") + argv[2]));
      TMyAdoDataset ds;
      ds.SetDatabase(conn.get());
      ds.SetSQL(u"select id, name, amount from t");
      const std::u16string fields[3] = {u"id", u"name", u"amount"};
      std::printf("%zu\n", ReadAll(ds, fields));
      return 0;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "db_read_bench: %s\n", e.what());
      return 1;
    }
  }
  int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
  fs::path dir = fs::temp_directory_path() / ("cv_db_bench_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  ::setenv("FIREBIRD_LOCK", dir.c_str(), 1);
  int rc = 0;
  try {
    // Firebird: the same rows made on the server side.
    std::string fdb = (dir / "bench.fdb").string();
    {
      TpFIBDatabase db(nullptr);
      db.SetDBName(fdb);
      db.ConnectParams()->UserName = "SYSDBA";
      db.CreateDatabase();
      db.Execute("create table t(id integer, name varchar(40), amount numeric(12,2))");
      db.Execute("execute block as declare i integer = 0; begin while (i < " + std::to_string(rows) +
                 ") do begin insert into t values(:i, 'name ' || :i, :i / 7.0); i = i + 1; end end");
    }
    // SQLite: the same rows.
    std::string sdb = (dir / "bench.db").string();
    {
      sqlite3* db = nullptr;
      sqlite3_open(sdb.c_str(), &db);
      std::string sql = "create table t(id integer, name varchar(40), amount numeric(12,2));"
                        "with recursive n(i) as (select 0 union all select i + 1 from n where i + 1 < " +
                        std::to_string(rows) + ") insert into t select i, 'name ' || i, round(i / 7.0, 2) from n;";
      sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
      sqlite3_close(db);
    }
    std::printf("%d rows, three fields each\n", rows);

    {
      TpFIBDatabase db(nullptr);
      db.SetDBName(fdb);
      db.ConnectParams()->UserName = "SYSDBA";
      TpFIBTransaction tr(nullptr);
      tr.SetDefaultDatabase(&db);
      TMyFIBDataset ds;
      ds.SetDatabase(&db);
      ds.SetTransaction(&tr);
      ds.SetSQL("select id, name, amount from t");
      const std::string fields[3] = {"ID", "NAME", "AMOUNT"};
      auto start = std::chrono::steady_clock::now();
      ReadAll(ds, fields);
      double ours = Seconds(start);
      ds.PerformOperation(3);
      db.Close();
      std::string script = (dir / "read.sql").string();
      std::ofstream(script) << "connect '" << fdb << "' user 'SYSDBA';\nselect id, name, amount from t;\n";
      double theirs = RunTool({"isql-fb", "-q", "-i", script});
      Report("TMyFIBDataset", ours, "isql-fb", theirs);
    }
    {
      auto conn = std::make_unique<TADOConnection>(nullptr);
      conn->SetConnectionString(rtl::Utf8ToUtf16("Driver=SQLite3;Database=" + sdb));
      TMyAdoDataset ds;
      ds.SetDatabase(conn.get());
      ds.SetSQL(u"select id, name, amount from t");
      const std::u16string fields[3] = {u"id", u"name", u"amount"};
      auto start = std::chrono::steady_clock::now();
      ReadAll(ds, fields);
      double ours = Seconds(start);
      ds.PerformOperation(3);
      double theirs = RunTool({"sqlite3", sdb, "select id, name, amount from t"});
      Report("TMyAdoDataset (SQLite ODBC)", ours, "sqlite3", theirs);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "db_read_bench: %s\n", e.what());
    rc = 1;
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return rc;
}

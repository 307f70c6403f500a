// Reading rows through the script's dataset objects against the databases'
// own command-line tools on the same data, in one run:
//
//   TMyFIBDataset (every field of every row as text)  vs  isql-fb
//   TMyAdoDataset over SQLite's ODBC driver           vs  sqlite3
//
// The tools print every row to /dev/null; the datasets read every field of
// every row as the scripts do, with FieldValue. The datasets' first lines
// are their read alone, inside this process (no start-up, no script), shown
// beside the tools' whole-process time for orientation only: that pair is
// not like with like and gets no ratio. The data is made in a folder of its
// own, removed at the end; the embedded Firebird engine keeps its lock
// files there too.
//
// The comparison is the ODBC read as whole processes: psrun running a task
// script that reads every field of every row through TMyAdoDataset, and
// sqlite3 printing the same rows, taken in turn, the order alternating; the
// median wall time and the median peak resident memory of each (by
// /usr/bin/time), and their ratios. The same for one row and for five times the rows shows how what
// the rows cost grows.
//
//   build/bench/db/db_read_bench [rows] [runs]
//
// (the benchmarks are built with -DCV_BUILD_BENCH=ON).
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

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace scriptlib::db;

extern char** environ;

namespace {

double Seconds(const std::chrono::steady_clock::time_point& since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

struct Run {
  double seconds = -1;
  long peakKb = 0;
};

// Runs the program with standard output to /dev/null; its wall time, or
// -1 when it failed.
Run Spawn(const std::vector<std::string>& argv) {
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
  if (rc != 0) return {};
  int status = 0;
  waitpid(pid, &status, 0);
  Run run;
  run.seconds = WIFEXITED(status) && WEXITSTATUS(status) == 0 ? Seconds(start) : -1;
  return run;
}

double RunTool(const std::vector<std::string>& argv) { return Spawn(argv).seconds; }

template <class T>
T Median(std::vector<T> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The median time and peak memory of each of two programs run in turn.
// The peak is the one /usr/bin/time reports: a child spawned from this
// process would count this process's memory, which it had before its exec,
// as its own.
std::pair<Run, Run> Pair(const std::vector<std::string>& ours, const std::vector<std::string>& theirs, int runs,
                         const fs::path& dir) {
  std::vector<double> t[2];
  std::vector<long> m[2];
  const std::string peakFile = (dir / "peak").string();
  for (int i = 0; i < runs; ++i) {
    for (int turn = 0; turn < 2; ++turn) {
      const int k = (i + turn) % 2;  // neither always runs first
      std::vector<std::string> argv = {"/usr/bin/time", "-f", "%M", "-o", peakFile};
      for (const auto& a : k == 0 ? ours : theirs) argv.push_back(a);
      Run r = Spawn(argv);
      if (r.seconds < 0) throw std::runtime_error((k == 0 ? ours : theirs)[0] + " failed");
      std::ifstream in(peakFile);
      long kb = 0;
      if (!(in >> kb)) throw std::runtime_error("no peak memory from /usr/bin/time");
      t[k].push_back(r.seconds);
      m[k].push_back(kb);
    }
  }
  return {{Median(t[0]), Median(m[0])}, {Median(t[1]), Median(m[1])}};
}

void MakeSqlite(const std::string& file, int rows) {
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  std::string sql = "create table t(id integer, name varchar(40), amount numeric(12,2));"
                    "with recursive n(i) as (select 0 union all select i + 1 from n where i + 1 < " +
                    std::to_string(rows) + ") insert into t select i, 'name ' || i, round(i / 7.0, 2) from n;";
  sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

// The task script psrun runs: every field of every row, as a script reads
// them, and the count at the end so a short read fails the run.
std::string ReadScript(const std::string& file, int rows) {
  return "var err, s: WideString; ds: TMyAdoDataset; n: Integer;\n"
         "begin\n"
         "  if not CreateAdoConnect('Driver=SQLite3;Database=" + file + "', 'conn', '', true, 30, err) then\n"
         "    RaiseException(erCustomError, err);\n"
         "  ds := TMyAdoDataset.Create;\n"
         "  ds.Database := GetObVarValue('conn', 'TADOConnection', '');\n"
         "  ds.SQL := 'select id, name, amount from t';\n"
         "  ds.Open;\n"
         "  n := 0;\n"
         "  while not ds.Eof do begin\n"
         "    s := ds.FieldValue('id'); s := ds.FieldValue('name'); s := ds.FieldValue('amount');\n"
         "    n := n + 1;\n"
         "    ds.PerformOperation(1);\n"
         "  end;\n"
         "  if n <> " + std::to_string(rows) + " then RaiseException(erCustomError, 'rows: ' + IntToStr(n));\n"
         "  ds.Free;\n"
         "end.\n";
}

// psrun running the read script against sqlite3 printing the rows.
std::pair<Run, Run> WholeProcesses(const fs::path& dir, int rows, int runs) {
  std::string db = (dir / ("whole" + std::to_string(rows) + ".db")).string();
  MakeSqlite(db, rows);
  std::string script = (dir / ("read" + std::to_string(rows) + ".pas")).string();
  std::ofstream(script) << ReadScript(db, rows);
  auto result = Pair({CV_PSRUN, script}, {"sqlite3", db, "select id, name, amount from t"}, runs, dir);
  std::printf("%7d rows  psrun %7.3f s %7.1f MB   sqlite3 %7.3f s %7.1f MB   time ratio %.2f   memory ratio %.2f\n",
              rows, result.first.seconds, result.first.peakKb / 1024.0, result.second.seconds,
              result.second.peakKb / 1024.0, result.first.seconds / result.second.seconds,
              double(result.first.peakKb) / double(result.second.peakKb));
  return result;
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
  std::printf("%-34s in-process read alone %8.3f s   (%s, a whole process: %.3f s; no ratio, not like with like)\n",
              what, ours, peer, theirs);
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
  int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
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
    MakeSqlite(sdb, rows);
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
    double load[3] = {};
    getloadavg(load, 3);
    std::printf("\nThe comparison: whole processes, median of %d interleaved runs each (load average %.2f %.2f %.2f):\n", runs, load[0], load[1],
                load[2]);
    auto base = WholeProcesses(dir, 1, runs);
    auto small = WholeProcesses(dir, rows, runs);
    auto large = WholeProcesses(dir, rows * 5, runs);
    // What the rows cost over a one-row run, at five times the rows against
    // once: 5 when the cost grows linearly.
    auto growth = [&](auto Run::*field, bool ours) {
      auto pick = [&](const std::pair<Run, Run>& p) { return double((ours ? p.first : p.second).*field); };
      return (pick(large) - pick(base)) / (pick(small) - pick(base));
    };
    std::printf("cost over one row at five times the rows (5 if linear): psrun time x%.2f, memory x%.2f; "
                "sqlite3 time x%.2f, memory x%.2f\n",
                growth(&Run::seconds, true), growth(&Run::peakKb, true), growth(&Run::seconds, false),
                growth(&Run::peakKb, false));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "db_read_bench: %s\n", e.what());
    rc = 1;
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return rc;
}

// Check: task scripts reach the databases the product's way: one script creates a Firebird file, fills it through TpFIBScript, reads it through TMyFIBDataset and parks the dataset as an object variable that a second script reads through FbIbQuery*; the same through an ODBC connection (CreateAdoConnect, ScriptExecute, TMyAdoDataset, AdoQuery*); TDBVals keeps its values from one run to the next; and a member without meaning here fails with its name.
#include "TaskEngineFixture.h"

#include "forall/VarManager.h"
#include "scriptimport/DatabaseUnits.h"

#include "ScopedEnv.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>

using Names = std::vector<std::string>;

namespace {

// An engine made from the lists outside a test's own fixture.
struct NextEngine : TaskEngine {
  // An empty TestBody lets a fixture be created directly, outside gtest's own test runner.
  void TestBody() override {}
};

// The armed flag makes only the first handler call free the victim. victimFreed tells the script
// not to free b a second time. A refused free logs the error's parameter text instead of 'freed'.
const char* const kFreeVictim = R"(var victim: TObject; armed, victimFreed: Boolean;

procedure FreeVictim;
begin
  if not armed then Exit;
  armed := False;
  try
    victim.Free;
    victimFreed := True;
    Log('freed');
  except
    Log(ExceptionParam);
  end;
end;
)";

// Runs each test with a folder of its own, points FIREBIRD_LOCK at that folder, and expands the
// placeholders described at Subst.
struct DbScripts : TaskEngineWithFolder {
  // Holds FIREBIRD_LOCK pointed at the test's folder until TearDown resets it.
  std::unique_ptr<ScopedEnv> lock;
  void SetUp() override {
    TaskEngineWithFolder::SetUp();
    lock = std::make_unique<ScopedEnv>("FIREBIRD_LOCK", Path(""));
  }
  void TearDown() override {
    // Parked object variables outlive a single run. Clearing them here, while the lock setting and
    // folder are still in place, keeps one test's datasets and connections out of the next.
    forall::ObjVarManager().Clear();
    lock.reset();
    TaskEngineWithFolder::TearDown();
  }
  // A second script in an engine of its own, as the next action of a task.
  Names RunNext(const std::string& text) {
    // A fixture that gtest does not run itself, so its SetUp is called by hand. A failed run is
    // only reported, and the log is still returned for the caller to compare.
    NextEngine next;
    next.SetUp();
    EXPECT_TRUE(next.Run(text)) << next.Messages() << next.engine.RuntimeErrorLine();
    return next.log;
  }
  // %DIR% is the test's folder; %NEWDB:name% the lines that create the
  // Firebird file of that name in it as db; %NEWDBTR:name% those and a
  // transaction tr, each the other's default; %FREEVICTIM% a handler's
  // routine that frees `victim` once `armed` is set, logging "freed" or
  // the script error.
  std::string Subst(std::string text) {
    // NEWDBTR expands first, into a NEWDB placeholder plus the transaction lines, so the NEWDB
    // loop below expands what it produced. For "%NEWDBTR:t.fdb%", p + 9 skips the 9-character
    // prefix, end is the closing %, and the name is t.fdb.
    for (size_t p; (p = text.find("%NEWDBTR:")) != std::string::npos;) {
      size_t end = text.find('%', p + 9);
      text.replace(p, end + 1 - p,
                   "%NEWDB:" + text.substr(p + 9, end - p - 9) +
                       "%\n  tr := TpFIBTransaction.Create(nil);\n  tr.DefaultDatabase := db;\n"
                       "  db.DefaultTransaction := tr;");
    }
    // The 7 is the length of "%NEWDB:". The lines inserted here contain %DIR%, which the next loop
    // fills in.
    for (size_t p; (p = text.find("%NEWDB:")) != std::string::npos;) {
      size_t end = text.find('%', p + 7);
      std::string name = text.substr(p + 7, end - p - 7);
      text.replace(p, end + 1 - p,
                   "db := TpFIBDatabase.Create(nil);\n  db.DBName := '%DIR%/" + name +
                       "';\n  db.ConnectParams.UserName := 'SYSDBA';\n  db.CreateDatabase;");
    }
    // DIR goes after both NEWDB loops so the paths they wrote are filled too. The 5 is the
    // placeholder's length.
    for (size_t p; (p = text.find("%DIR%")) != std::string::npos;) text.replace(p, 5, dir);
    // The 12 is the length of "%FREEVICTIM%".
    for (size_t p; (p = text.find("%FREEVICTIM%")) != std::string::npos;) text.replace(p, 12, kFreeVictim);
    return text;
  }
};

}  // namespace

// The first script fills t through a validated TpFIBScript and parks the open dataset as 'rows'.
// The next script, in an engine of its own, finds it by name. Bof is 'True' on the first row, and
// an unknown name reads as Eof and gives an empty value. PerformOperation(1) steps forward and
// PerformOperation(2) goes back to the first row, hence 'one'. Field names match whatever their
// case.
TEST_F(DbScripts, FirebirdDatasetPassesToTheNextScript) {
  ASSERT_TRUE(Run(Subst(R"(
var db: TpFIBDatabase; tr: TpFIBTransaction; sc: TpFIBScript; ds: TMyFIBDataset; err: WideString;
begin
  %NEWDBTR:t.fdb%
  sc := TpFIBScript.Create(nil);
  sc.Database := db;
  sc.Transaction := tr;
  sc.Script.Text := 'create table t(id integer, name varchar(20));'#13#10 +
    'insert into t values(1, ''one'');'#13#10'insert into t values(2, ''two'');';
  if sc.ValidateScript then sc.ExecuteScript;
  Log(db.QueryValueAsStr1('select count(*) from t', 0));
  ds := TMyFIBDataset.Create;
  ds.Database := db;
  ds.Transaction := tr;
  ds.SQL := 'select id, name from t order by id';
  ds.Open;
  Log(ds.FieldValue('name'));
  if not SetObVariable('rows', 'TMyFIBDataset', ds, 1, '', err) then Log(err);
end.)"))) << engine.RuntimeErrorLine();
  EXPECT_EQ(log, (Names{"2", "one"}));
  EXPECT_EQ(RunNext(R"(
var ds: TMyFIBDataset;
begin
  Log(FbIbQueryBof('rows') + ' ' + FbIbQueryEof('missing'));
  ds := TMyFIBDataset(GetObVarValue('rows', 'TMyFIBDataset', ''));
  while FbIbQueryEof('rows') = 'False' do begin
    Log(FbIbQueryValue('rows', 'ID') + '=' + FbIbQueryValue('rows', 'name'));
    ds.PerformOperation(1);
  end;
  ds.PerformOperation(2);
  Log(ds.FieldValue('name') + ' ' + FbIbQueryValue('missing', 'name') + '.');
end.)"),
            (Names{"True True", "1=one", "2=two", "one ."}));
}

// ScriptExecute splits the text on ';' and names the failing statement in st, hence 'bad
// statement'. The next script sees only rows 1 and 2, so the insert of 3 that ran before the bad
// statement is not kept. After the last row, Bof is False and Eof True, and an unknown name reads
// as Bof.
TEST_F(DbScripts, OdbcDatasetPassesToTheNextScript) {
  ASSERT_TRUE(Run(Subst(R"(
var err, st: WideString; ds: TMyAdoDataset;
begin
  if not CreateAdoConnect('Driver=SQLite3;Database=%DIR%/o.db', 'conn', '', true, 30, err) then Log(err);
  if not ScriptExecute('conn', '', 'create table t(id integer, name varchar(20));insert into t values(1,''a'');' +
    'insert into t values(2,''b'')', ';', false, err, st) then Log(err + ' at ' + st);
  if not ScriptExecute('conn', '', 'insert into t values(3,''c'');bad statement', ';', false, err, st) then Log(st);
  ds := TMyAdoDataset.Create;
  ds.Database := GetObVarValue('conn', 'TADOConnection', '');
  ds.SQL := 'select * from t order by id';
  ds.Open;
  if not SetObVariable('q', 'TMyAdoDataset', ds, 1, '', err) then Log(err);
end.)"))) << engine.RuntimeErrorLine();
  EXPECT_EQ(log, (Names{"bad statement"}));
  EXPECT_EQ(RunNext(R"(
begin
  while AdoQueryEof('q') = 'False' do begin
    Log(AdoQueryValue('q', 'id') + AdoQueryValue('q', 'NAME'));
    TMyAdoDataset(GetObVarValue('q', 'TMyAdoDataset', '')).PerformOperation(1);
  end;
  Log(AdoQueryBof('q') + AdoQueryEof('q') + AdoQueryBof('none'));
end.)"),
            (Names{"1a", "2b", "FalseTrueTrue"}));
}

// Connection c2 is opened with a time-out argument of 1, and c with 30. The 5000 rows keep the
// dataset, after one step, still part way through its rows on c when c2 tries to write.
TEST_F(DbScripts, AWriteRefusedWhileAnotherConnectionReadsIsUndoneAndLetsTheFileGo) {
  // A dataset part way through its rows on one connection keeps the file
  // from being committed to by a second one: the script on the second is
  // refused within that connection's command time-out, leaves no lock
  // behind and leaves nothing for its next script to commit.
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(Run(Subst(R"(
var err, st: WideString; ds: TMyAdoDataset;
begin
  if not CreateAdoConnect('Driver=SQLite3;Database=%DIR%/w.db', 'c', '', true, 30, err) then Log(err);
  if not CreateAdoConnect('Driver=SQLite3;Database=%DIR%/w.db', 'c2', '', true, 1, err) then Log(err);
  if not ScriptExecute('c', '', 'create table t(id integer, name varchar(20));with recursive n(i) as ' +
    '(select 1 union all select i + 1 from n where i < 5000) insert into t select i, ''n'' || i from n', ';',
    false, err, st) then Log(err);
  ds := TMyAdoDataset.Create;
  ds.Database := GetObVarValue('c', 'TADOConnection', '');
  ds.SQL := 'select id, name from t';
  ds.Open;
  ds.PerformOperation(1);
  if ScriptExecute('c2', '', 'insert into t values(-1, ''refused'')', ';', false, err, st) then Log('written')
  else Log('refused ' + err);
  ds.Free;
end.)"))) << engine.RuntimeErrorLine();
  // Measured around the whole run, so it includes the refused write's wait.
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_EQ(log.size(), 1u) << ::testing::PrintToString(log);
  // The refusal must come back as the script's logged error, starting with 'refused ' and naming
  // the lock.
  EXPECT_EQ(log[0].rfind("refused ", 0), 0u) << log[0];
  EXPECT_NE(log[0].find("locked"), std::string::npos) << log[0];
  // The driver's own busy wait is 100 s.
  EXPECT_LT(took, std::chrono::seconds(60));
  // A direct SQLite connection taking a write lock with begin immediate proves the refused script
  // left no lock on the file.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(Path("w.db").c_str(), &other), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(other, "begin immediate", nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(other);
  sqlite3_exec(other, "rollback", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  // Connection c2 is still found by name in the next script. A count of 1 with a minimum of -2
  // shows the refused -1 was never committed by c2's later write.
  EXPECT_EQ(RunNext(R"(
var err, st: WideString; ds: TMyAdoDataset;
begin
  if not ScriptExecute('c2', '', 'insert into t values(-2, ''second'')', ';', false, err, st) then Log(err);
  ds := TMyAdoDataset.Create;
  ds.Database := GetObVarValue('c2', 'TADOConnection', '');
  ds.SQL := 'select count(*) as n, min(id) as m from t where id < 0';
  ds.Open;
  Log(ds.FieldValue('n') + ' ' + ds.FieldValue('m'));
  ds.Free;
end.)"),
            (Names{"1 -2"}));
}

// The same script runs twice. The first run creates vals.db and logs 'first'. The second, in
// another engine, finds 'seen' committed and logs 'again', while the fixture's own log keeps its
// single line.
TEST_F(DbScripts, SavedValuesOutliveTheRun) {
  const std::string script = Subst(R"(
var v: TDBVals;
begin
  v := TDBVals.Create;
  v.Database := '%DIR%/vals.db';
  v.Connect;
  if v.ValueExist('seen') then Log('again') else Log('first');
  v.AddValue('seen');
  v.Commit;
  v.Free;
end.)");
  ASSERT_TRUE(Run(script)) << engine.RuntimeErrorLine();
  EXPECT_EQ(RunNext(script), (Names{"again"}));
  EXPECT_EQ(log, (Names{"first"}));
}

// Each statement compiles but raises when it runs. The message names the class that declares the
// member, so TFIBDatabase members reached through a TpFIBDatabase name TFIBDatabase.
TEST_F(DbScripts, MembersWithoutMeaningHereNameThemselves) {
  struct Case {
    const char* statement;
    const char* named;
  } cases[] = {
      {"db.WaitRestoreConnect;", "TpFIBDatabase.WaitRestoreConnect"},
      {"s := db.AliasName;", "TpFIBDatabase.AliasName"},
      {"db.AliasName := 'x';", "TpFIBDatabase.AliasName"},
      {"i := db.AllModifications;", "TFIBDatabase.AllModifications"},
      {"i := db.IndexedReadCount['T'];", "TFIBDatabase.IndexedReadCount"},
      {"db.Timeout := 5;", "TFIBDatabase.Timeout"},
      {"db.CanTimeout := True;", "TFIBDatabase.CanTimeout"},
      {"tr.Timeout := 5;", "TFIBTransaction.Timeout"},
      {"tr.TimeoutAction := TACommit;", "TFIBTransaction.TimeoutAction"},
      {"if tr.OnTimeout = nil then i := 0;", "TFIBTransaction.OnTimeout"},
  };
  for (const Case& c : cases) {
    log.clear();
    ASSERT_TRUE(Compile(std::string(R"(
var db: TpFIBDatabase; tr: TpFIBTransaction; s: string; i: Integer;
begin
  db := TpFIBDatabase.Create(nil);
  tr := TpFIBTransaction.Create(nil);
  try
    )") + c.statement + R"(
  except
    Log(ExceptionToString(ExceptionType, ExceptionParam));
  end;
  tr.Free;
  db.Free;
end.)")) << c.statement << Messages();
    // Compile and Execute are separate steps here, so a compile failure and a run failure each
    // stop the case with their own message.
    ASSERT_TRUE(engine.Execute()) << engine.RuntimeErrorLine();
    ASSERT_EQ(log.size(), 1u) << c.statement;
    EXPECT_NE(log[0].find(std::string(c.named) + " is not available"), std::string::npos) << log[0];
  }
}

// Each case runs on a new m.fdb that the script drops again at the end, so every case can create
// the same file. In the AddDatabase case, adding db2 twice gives index 1 both times and a count of
// 2. Rollback undoes the inserts in both files ('00'), and commit keeps both ('12'). Removing
// index 0 leaves db2 as the default with a count of 1.
TEST_F(DbScripts, MembersTheServerAnswersLoadRunAndGiveItsAnswers) {
  // One script per member: the statements run on a connected database
  // (db, created here) and its transaction (tr), and log what the member
  // gave.
  struct Case {
    const char* member;
    const char* statements;
    // Checks the whole log of one case, for members whose answers depend on the server and cannot
    // be spelled out.
    std::function<bool(const Names&)> holds;
  } cases[] = {
      {"ServerMajorVersion, ServerMinorVersion, ServerRelease, ServerBuild",
       "Log(db.Version);\n  Log(IntToStr(db.ServerMajorVersion) + '.' + IntToStr(db.ServerMinorVersion) + '.' + "
       "IntToStr(db.ServerRelease) + '.' + IntToStr(db.ServerBuild));",
       [](const Names& l) {
         // The joined numbers must not start with a zero major version, and db.Version must
         // contain them as "-V<numbers> ".
         return l.size() == 2 && l[1].rfind("0.", 0) != 0 && l[0].find("-V" + l[1] + " ") != std::string::npos;
       }},
      {"UserNames", "Log(IntToStr(db.UserNames.Count) + ' ' + db.UserNames[0]);",
       [](const Names& l) { return l == Names{"1 SYSDBA"}; }},
      {"DBSiteName", "Log(db.DBSiteName);", [](const Names& l) { return l.size() == 1 && !l[0].empty(); }},
      {"ServerActiveTransactions",
       "tr.StartTransaction;\n  p := IntToStr(tr.TransactionID);\n  Log(p);\n  Log(db.ServerActiveTransactions.Text);\n"
       "  tr.Commit;\n  if db.ServerActiveTransactions.IndexOf(p) < 0 then Log('ended');",
       [](const Names& l) {
         // While the transaction is open, its ID is a CR LF terminated line of the list's text;
         // after the commit it is gone.
         return l.size() == 3 && l[1].find(l[0] + "\r\n") != std::string::npos && l[2] == "ended";
       }},
      {"FBAttachCharsetID",
       "Log(IntToStr(db.FBAttachCharsetID));\n  db.Connected := False;\n  db.ConnectParams.CharSet := 'UTF8';\n"
       "  db.Connected := True;\n  Log(IntToStr(db.FBAttachCharsetID));",
       [](const Names& l) { return l == Names{"0", "4"}; }},
      {"DifferenceTime", "if Abs(db.DifferenceTime) * 86400 < 60 then Log('same clock');",
       [](const Names& l) { return l == Names{"same clock"}; }},
      {"DBParamByDPB",
       "db.DBParams.Values['user_name'] := 'LISTED';\n  Log(db.DBParamByDPB[28]);\n"
       "  db.DBParamByDPB[48] := 'WIN1252';\n  Log(db.DBParams.Values['lc_ctype']);\n"
       "  try\n    Log(db.DBParamByDPB[255]);\n  except\n    Log(ExceptionParam);\n  end;",
       [](const Names& l) { return l == Names{"LISTED", "WIN1252", "Unknown connection parameter code 255"}; }},
      {"TPB",
       "tr.TRParams.Add('read');\n  tr.TRParams.Add('isc_tpb_read_committed');\n  p := tr.TPB;\n"
       "  Log(IntToStr(Length(p)) + ' ' + IntToStr(Ord(p[1])) + ' ' + IntToStr(Ord(p[2])) + ' ' + IntToStr(Ord(p[3])));",
       [](const Names& l) { return l == Names{"3 3 8 15"}; }},
      {"CloseAllQueryHandles",
       "db.Execute('create table q(i integer)');\n  db.Execute('insert into q values(1)');\n"
       "  db.Execute('insert into q values(2)');\n  ds := TMyFIBDataset.Create;\n  ds.Database := db;\n"
       "  ds.Transaction := tr;\n  ds.SQL := 'select i from q order by i';\n  ds.Open;\n"
       "  Log(IntToStr(tr.FIBBaseCount));\n  tr.CloseAllQueryHandles;\n  Log(ds.FieldValue('i'));\n"
       "  try\n    ds.PerformOperation(1);\n  except\n    Log(ExceptionParam);\n  end;\n  ds.Free;\n"
       "  Log(IntToStr(tr.FIBBaseCount));",
       [](const Names& l) { return l == Names{"1", "1", "The query's statement was closed", "0"}; }},
      {"AddDatabase, RemoveDatabase",
       "db.Execute('create table t(i integer)');\n  db2 := TpFIBDatabase.Create(nil);\n  db2.DBName := '%DIR%/m2.fdb';\n"
       "  db2.ConnectParams.UserName := 'SYSDBA';\n  db2.CreateDatabase;\n  db2.Execute('create table t(i integer)');\n"
       "  Log(IntToStr(tr.AddDatabase(db)) + IntToStr(tr.AddDatabase(db2)) + IntToStr(tr.AddDatabase(db2)) + ' ' +\n"
       "      IntToStr(tr.DatabaseCount) + ' ' + IntToStr(tr.FindDatabase(db2)));\n"
       "  tr.StartTransaction;\n  db.QueryValue2('insert into t values(?) returning i', 0, [1], tr);\n"
       "  db2.QueryValue2('insert into t values(?) returning i', 0, [2], tr);\n"
       "  Log(db2.QueryValueAsStr1('select count(*) from t', 0));\n  tr.Rollback;\n"
       "  Log(db.QueryValueAsStr1('select count(*) from t', 0) + db2.QueryValueAsStr1('select count(*) from t', 0));\n"
       "  tr.StartTransaction;\n  db.QueryValue2('insert into t values(?) returning i', 0, [1], tr);\n"
       "  db2.QueryValue2('insert into t values(?) returning i', 0, [2], tr);\n  tr.Commit;\n"
       "  Log(db.QueryValueAsStr1('select sum(i) from t', 0) + db2.QueryValueAsStr1('select sum(i) from t', 0));\n"
       "  tr.RemoveDatabase(0);\n  if tr.DefaultDatabase = db2 then Log(IntToStr(tr.DatabaseCount));\n"
       "  tr.Free;\n  tr := TpFIBTransaction.Create(nil);\n  tr.DefaultDatabase := db;\n  db2.DropDatabase;\n  db2.Free;",
       [](const Names& l) { return l == Names{"011 2 1", "0", "00", "12", "1"}; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member);
    log.clear();
    // The statements are spliced in before Subst runs, so any %DIR% in them is filled in too.
    ASSERT_TRUE(Run(Subst(std::string(R"(
var db, db2: TpFIBDatabase; tr: TpFIBTransaction; p: string; ds: TMyFIBDataset;
begin
  %NEWDB:m.fdb%
  tr := TpFIBTransaction.Create(nil);
  tr.DefaultDatabase := db;
  )") + c.statements + R"(
  tr.Free;
  db.DropDatabase;
  db.Free;
end.)"))) << engine.RuntimeErrorLine();
    EXPECT_TRUE(c.holds(log)) << ::testing::PrintToString(log);
  }
}

TEST_F(DbScripts, LeftOutAreOnlyMembersNamingTypesNoImportDeclares) {
  ASSERT_EQ(CompileErrors("begin end."), "");
  Names failed;
  // The break counts a failure once even when its text matches several of the names.
  for (const std::string& f : engine.DeclareFailures())
    for (const char* name : {"FIB", "TConditions", "TCondition", "TDBParams", "TSQLs", "MyAdo", "DBVals", "TpFIB"})
      if (f.find(name) != std::string::npos) {
        failed.push_back(f);
        break;
      }
  // The 33 "Long" counters; the statistics maker and the loggers of the
  // connection and the services; Call,
  // TPBLength, DBHandle and TRHandle; ApplyUpdates; FIBDataSets and
  // FIBQueries of both extended classes.
  for (const std::string& f : failed) {
    // Every left-out member must name one of these types, all of which no import declares.
    bool known = false;
    for (const char* type : {"Long", "ISQLStatMaker", "ISQLLogger", "ISC_STATUS", "Short", "PISC_DB_HANDLE",
                             "PISC_TR_HANDLE", "TDataSet", "TFIBCustomDataSet", "TFIBQuery"})
      known = known || f.find(type) != std::string::npos;
    EXPECT_TRUE(known) << f;
  }
  // 33 Long counters, 3 for the statistics maker and loggers, 4 for Call, TPBLength, DBHandle and
  // TRHandle, 1 for ApplyUpdates and 4 for FIBDataSets and FIBQueries: 45 in all.
  EXPECT_EQ(failed.size(), 33u + 3u + 4u + 1u + 4u) << ::testing::PrintToString(failed);
}

// The parameters travel as values, not as text spliced into the SQL. The quote in it's matches the
// row, and the string shaped like an injection finds no row, so the count is 0. A single column
// from QueryValues2 comes as a plain value. An empty array for a query with a ? raises.
TEST_F(DbScripts, QueryValuesTakeOpenArraysOfMixedParameters) {
  ASSERT_TRUE(Run(Subst(R"(
var db: TpFIBDatabase; tr: TpFIBTransaction;
begin
  %NEWDBTR:q.fdb%
  db.Execute('create table t(id integer, name varchar(20))');
  db.Execute('insert into t values(1, ''one'')');
  db.Execute('insert into t values(2, ''it''''s'')');
  Log(db.QueryValueAsStr2('select id from t where name = ? and id > ?', 0, ['it''s', 1]));
  Log(db.QueryValueAsStr2('select count(*) from t where name = ?', 0, ['x'' or ''1''=''1']));
  Log(IntToStr(db.QueryValue2('select id from t where name = ?', 0, ['one'], nil)));
  Log(db.QueryValues2('select name from t where id = ?', [2], tr));
  Log(IntToStr(db.InternalQueryValue('select count(*) from t', 0, [], nil)));
  try
    db.QueryValue2('select id from t where id = ?', 0, [], nil);
  except
    Log('refused');
  end;
  db.Free;
end.)"))) << engine.RuntimeErrorLine();
  EXPECT_EQ(log, (Names{"2", "0", "1", "it's", "2", "refused"}));
}

// Row 3 holds a fraction finer than a millisecond. Read back and passed as a parameter, it still
// finds row 3, while the first value, formatted with zzz, shows only milliseconds. An EncodeTime
// with 999 ms matches row 1 exactly, as does the value read from that row.
TEST_F(DbScripts, TimesKeepTheirFractionOfASecondOutAndBackIn) {
  // A value read from a row, handed back as a parameter, finds that row;
  // its text and the dataset's show the fraction the server keeps.
  ASSERT_TRUE(Run(Subst(R"(
var db: TpFIBDatabase; tr: TpFIBTransaction; ds: TMyFIBDataset; v: Variant; d: TDateTime;
begin
  %NEWDBTR:ms.fdb%
  db.Execute('create table t(id integer, ts timestamp, tm time)');
  db.Execute('insert into t values(1, ''2024-02-29 23:59:59.999'', ''23:59:59.999'')');
  db.Execute('insert into t values(2, ''2024-02-29 23:59:59'', ''23:59:59'')');
  db.Execute('insert into t values(3, ''2024-02-29 00:00:00.0005'', ''00:00:00.0005'')');
  v := db.QueryValue1('select ts from t where id = 1', 0, nil);
  Log(FormatDateTime('yyyy-mm-dd hh:nn:ss.zzz', v));
  Log(db.QueryValueAsStr2('select list(id) from t where ts = ?', 0, [v]));
  d := EncodeDate(2024, 2, 29) + EncodeTime(23, 59, 59, 999);
  Log(db.QueryValueAsStr2('select list(id) from t where ts = ?', 0, [d]));
  v := db.QueryValue2('select ts from t where id = ?', 0, [3], nil);
  Log(db.QueryValueAsStr2('select list(id) from t where ts = ?', 0, [v]));
  v := db.QueryValue2('select tm from t where id = ?', 0, [1], tr);
  Log(db.QueryValueAsStr2('select list(id) from t where tm = ?', 0, [v]));
  Log(db.QueryValueAsStr1('select ts from t where id = 1', 0));
  Log(db.QueryValueAsStr1('select tm from t where id = 3', 0));
  ds := TMyFIBDataset.Create;
  ds.Database := db;
  ds.Transaction := tr;
  ds.SQL := 'select ts, tm from t order by id';
  ds.Open;
  while not ds.Eof do begin
    Log(ds.FieldValue('ts') + ' ' + ds.FieldValue('TM'));
    ds.PerformOperation(1);
  end;
  ds.Free;
  db.Free;
end.)"))) << engine.RuntimeErrorLine();
  EXPECT_EQ(log, (Names{"2024-02-29 23:59:59.999", "1", "1", "3", "1", "2024-02-29 23:59:59.999", "00:00:00.0005",
                        "2024-02-29 23:59:59.999 23:59:59.999", "2024-02-29 23:59:59 23:59:59",
                        "2024-02-29 00:00:00.0005 00:00:00.0005"}));
}

// VarType 8204 is varArray (8192) plus varVariant (12): a zero-based array of three variants for
// the three columns. A null column is Null inside the array, and a query with no row gives Null
// itself. Index 3 past the end raises, and indexing a string variant raises too.
TEST_F(DbScripts, AWholeRowComesAsAVariantArrayScriptsIndex) {
  ASSERT_TRUE(Run(Subst(R"(
var db: TpFIBDatabase; tr: TpFIBTransaction; v, w: Variant;
begin
  %NEWDBTR:r.fdb%
  db.Execute('create table t(id integer, name varchar(20), amount numeric(10,2))');
  db.Execute('insert into t values(1, ''one'', 1.25)');
  db.Execute('insert into t values(2, ''two'', null)');
  v := db.QueryValues1('select id, name, amount from t where id = 1', nil);
  Log(IntToStr(VarArrayLowBound(v, 1)) + '..' + IntToStr(VarArrayHighBound(v, 1)) + ' ' + IntToStr(VarType(v)));
  Log(IntToStr(v[0]) + ' ' + v[1] + ' ' + FloatToStr(v[2]));
  w := db.QueryValues2('select name, amount, id from t where id = ? and name = ?', [2, 'two'], tr);
  if VarIsNull(w[1]) then Log(w[0] + ' ' + IntToStr(w[2]) + ' null');
  Log(db.QueryValues2('select name from t where id = ?', [1], nil));
  if VarIsNull(db.QueryValues1('select id, name from t where id = 99', nil)) then Log('no row');
  try
    w := v[3];
  except
    Log('past the end');
  end;
  w := 'text';
  try
    Log(w[0]);
  except
    Log('not an array');
  end;
  db.Free;
end.)"))) << engine.RuntimeErrorLine();
  EXPECT_EQ(log, (Names{"0..2 8204", "1 one 1.25", "two 2 null", "one", "no row", "past the end", "not an array"}));
}

// The backup writes verbose lines until Eof and leaves s.fbk behind. FetchLicenseMaskInfo raises
// an error that names itself, and that line's text is checked apart from the four fixed ones.
TEST_F(DbScripts, ServicesBackUpAndDescribeTheServer) {
  ASSERT_TRUE(Run(Subst(R"(
var db: TpFIBDatabase; b: TpFIBBackupService; p: TpFIBServerProperties; v: TVersionInfo;
    st: TTransactionState; n: Integer;
begin
  %NEWDB:s.fdb%
  db.Execute('create table t(id integer)');
  db.Free;
  b := TpFIBBackupService.Create(nil);
  b.Protocol := Local;
  b.Params.Add('user_name=SYSDBA');
  b.Active := True;
  b.DatabaseName := '%DIR%/s.fdb';
  b.BackupFile.Add('%DIR%/s.fbk');
  b.Verbose := True;
  b.Options := [NoGarbageCollection];
  b.ServiceStart;
  n := 0;
  while not b.Eof do
    if b.GetNextLine <> '' then n := n + 1;
  if n > 0 then Log('lines');
  b.Active := False;
  b.Free;
  p := TpFIBServerProperties.Create(nil);
  p.Params.Add('user_name=SYSDBA');
  p.Attach;
  p.FetchVersionInfo;
  v := p.VersionInfo;
  if Pos('Firebird', v.ServerVersion) > 0 then Log('version');
  if v.ServiceVersion > 0 then Log('service');
  try
    p.FetchLicenseMaskInfo;
  except
    Log(ExceptionToString(ExceptionType, ExceptionParam));
  end;
  p.Free;
  st := LimboState;
  if st = LimboState then Log('state');
end.)"))) << engine.RuntimeErrorLine();
  // Five lines are expected: four fixed texts plus, in fourth place, the error from
  // FetchLicenseMaskInfo.
  ASSERT_EQ(log.size(), 5u) << ::testing::PrintToString(log);
  EXPECT_EQ((Names{log[0], log[1], log[2], log[4]}), (Names{"lines", "version", "service", "state"}));
  EXPECT_NE(log[3].find("TpFIBServerProperties.FetchLicenseMaskInfo"), std::string::npos) << log[3];
  EXPECT_TRUE(std::filesystem::exists(Path("s.fbk")));
}

// Trace: Started was added twice but logs once on the first start, and one RemoveEvent drops it
// entirely. Ending reports commit, then rollback, until RemoveEndEvent removes it. AfterEnd logs
// 'ended 1' after each of the three ends, with the one database still attached.
TEST_F(DbScripts, TransactionHandlersAreCalledAtTheirMoments) {
  ASSERT_TRUE(Run(Subst(R"(
procedure Started(Sender: TObject);
begin
  Log('started');
end;

procedure Ending(EndingTR: TFIBTransaction; Action: TTransactionAction; Force: Boolean);
begin
  if Action = TACommit then Log('commit') else if Action = TARollback then Log('rollback') else Log('other');
end;

procedure Ended(EndingTR: TFIBTransaction; Action: TTransactionAction; Force: Boolean);
begin
  Log('ended ' + IntToStr(EndingTR.DatabaseCount));
end;

var db: TpFIBDatabase; tr: TpFIBTransaction;
begin
  %NEWDB:e.fdb%
  tr := TpFIBTransaction.Create(nil);
  tr.DefaultDatabase := db;
  tr.AddEvent(@Started, tetAfterStartTransaction);
  tr.AddEvent(@Started, tetAfterStartTransaction);
  tr.AddEndEvent(@Ending, tetBeforeEndTransaction);
  tr.AfterEnd := @Ended;
  tr.StartTransaction;
  tr.Commit;
  tr.RemoveEvent(@Started, tetAfterStartTransaction);
  tr.StartTransaction;
  tr.Rollback;
  tr.RemoveEndEvent(@Ending, tetBeforeEndTransaction);
  tr.StartTransaction;
  tr.Commit;
  tr.Free;
  db.Free;
end.)"))) << engine.RuntimeErrorLine();
  EXPECT_EQ(log, (Names{"started", "commit", "ended 1", "rollback", "ended 1", "ended 1"}));
}

TEST_F(DbScripts, AttachmentsHearTheirConnectionAndTransactionAtEachMoment) {
  // One handler per event, each naming its event and whether its sender is
  // the attachment.
  const char* const events[] = {"OnDatabaseConnecting",  "OnDatabaseConnected",   "OnDatabaseDisconnecting",
                                "OnDatabaseDisconnected", "OnDatabaseFree",        "OnTransactionEnding",
                                "OnTransactionEnded",     "OnTransactionStarting", "OnTransactionStarted",
                                "OnTransactionFree"};
  // One handler per event is generated, logging the event's name when its sender is b; links
  // assigns each handler to its event on b.
  std::string handlers = "var b: TFIBBase;\n", links;
  for (const char* e : events) {
    handlers += std::string("procedure H") + e + "(Sender: TObject);\nbegin\n  if Sender = b then Log('" + e +
                "') else Log('" + e + " from another');\nend;\n\n";
    links += std::string("  b.") + e + " := @H" + e + ";\n";
  }
  ASSERT_TRUE(Run(Subst(handlers + R"(
var db: TpFIBDatabase; tr: TpFIBTransaction;
begin
  %NEWDB:b.fdb%
  db.Connected := False;
  tr := TpFIBTransaction.Create(nil);
  tr.DefaultDatabase := db;
  b := TFIBBase.Create(nil);
)" + links + R"(
  b.Database := db;
  b.Transaction := tr;
  Log(IntToStr(db.FIBBaseCount) + ' ' + IntToStr(tr.FIBBaseCount));
  if (db.FIBBases[0] = b) and (tr.FIBBases[0] = b) then Log('listed');
  try
    b.CheckDatabase;
  except
    Log('not connected');
  end;
  db.Connected := True;
  b.CheckDatabase;
  b.CheckTransaction;
  tr.StartTransaction;
  tr.Commit;
  db.Connected := False;
  tr.Free;
  try
    b.CheckTransaction;
  except
    if b.Transaction = nil then Log('no transaction');
  end;
  db.Free;
  if b.Database = nil then Log('no database');
  b.Free;
end.)"))) << engine.RuntimeErrorLine();
  // A failed CheckDatabase while disconnected fires no event. Freeing tr fires OnTransactionFree
  // and clears b.Transaction, and freeing db fires OnDatabaseFree and clears b.Database.
  EXPECT_EQ(log, (Names{"1 1", "listed", "not connected", "OnDatabaseConnecting", "OnDatabaseConnected",
                        "OnTransactionStarting", "OnTransactionStarted", "OnTransactionEnding", "OnTransactionEnded",
                        "OnDatabaseDisconnecting", "OnDatabaseDisconnected", "OnTransactionFree", "no transaction",
                        "OnDatabaseFree", "no database"}));
}

// Trace: the first attach sees the list's user, since the empty connection parameter gives way to
// it, and is stopped by DoConnect. The second sees SYSDBA from the connection parameters. The
// handler's FROM_HANDLER is then what AfterConnect and current_user report.
TEST_F(DbScripts, BeforeConnectSeesAndChangesTheLoginAndCanStopTheConnect) {
  // The handler gets the login the attach would use (the connection
  // parameters' user over the list's), the user it writes there is the one
  // the server sees, and clearing DoConnect leaves the database closed.
  ASSERT_TRUE(Run(Subst(R"(
var refuse: Boolean;

procedure Login(Database: TFIBDatabase; LoginParams: TStrings; var DoConnect: boolean);
begin
  Log('login ' + LoginParams.Values['user_name'] + ' ' + LoginParams.Values['lc_ctype'] + ' ' +
      IntToStr(Ord(Database.Connected)));
  LoginParams.Values['user_name'] := 'FROM_HANDLER';
  DoConnect := not refuse;
end;

procedure Connected(Sender: TObject);
begin
  Log('after ' + TpFIBDatabase(Sender).ConnectParams.UserName);
end;

var db: TpFIBDatabase;
begin
  %NEWDB:l.fdb%
  db.Connected := False;
  db.ConnectParams.UserName := '';
  db.DBParams.Add('user_name=LIST_USER');
  db.DBParams.Add('lc_ctype=UTF8');
  db.BeforeConnect := @Login;
  db.AfterConnect := @Connected;
  refuse := True;
  db.Connected := True;
  if not db.Connected then Log('stopped');
  refuse := False;
  db.ConnectParams.UserName := 'SYSDBA';
  db.Open;
  Log(db.QueryValueAsStr1('select current_user from rdb$database', 0));
  db.Free;
end.)"))) << engine.RuntimeErrorLine();
  EXPECT_EQ(log, (Names{"login LIST_USER UTF8 0", "stopped", "login SYSDBA UTF8 0", "after FROM_HANDLER",
                        "FROM_HANDLER"}));
}

// Freeing the connection under a running transaction and then the transaction must not stop the
// script. A BeforeDestroy handler that raises does not keep tr.Free from ending the transaction
// either: the count of 0 shows the insert was not kept.
TEST_F(DbScripts, FreeingComponentsWithARunningTransactionEndsItAndTheScriptGoesOn) {
  ASSERT_TRUE(Run(Subst(R"(
procedure Refuse(Sender: TObject);
begin
  raise Exception.Create('not now');
end;

var db: TpFIBDatabase; tr: TpFIBTransaction;
begin
  %NEWDB:f.fdb%
  db.Execute('create table t(id integer)');
  tr := TpFIBTransaction.Create(nil);
  tr.DefaultDatabase := db;
  tr.StartTransaction;
  tr.ExecSQLImmediate('insert into t values(1)');
  db.Free;
  tr.Free;
  Log('after the connection');
  %NEWDB:g.fdb%
  db.Execute('create table t(id integer)');
  tr := TpFIBTransaction.Create(nil);
  tr.DefaultDatabase := db;
  tr.AddEvent(@Refuse, tetBeforeDestroy);
  tr.StartTransaction;
  tr.ExecSQLImmediate('insert into t values(1)');
  tr.Free;
  Log('after the transaction ' + db.QueryValueAsStr1('select count(*) from t', 0));
  db.Free;
end.)"))) << engine.RuntimeErrorLine();
  EXPECT_EQ(log, (Names{"after the connection", "after the transaction 0"}));
}

TEST_F(DbScripts, AHandlerFreeingWhatItsEventIsUsingIsRefusedAndTheScriptGoesOn) {
  // Check: a handler that frees the component firing its event, or the
  // connection or transaction that component goes on working with, gets a
  // script error and the run goes on (the component is freed later as
  // usual); an attachment may free itself, as nothing uses it after its
  // handler. Freeing the connection's owner counts as freeing the
  // connection.
  struct Case {
    std::string link;    // how the handler is hooked up
    std::string victim;  // what the handler frees
    bool freed;          // whether the free is allowed
  };
  // HL and HE differ from H only in their parameter lists, which the login and end events need.
  std::vector<Case> cases = {
      {"db.BeforeConnect := @HL", "db", false},
      {"db.AfterConnect := @H", "db", false},
      {"db.OnConnect := @H", "db", false},
      {"tr.AddEvent(@H, tetBeforeDestroy)", "tr", false},
      {"tr.AddEvent(@H, tetBeforeDestroy)", "db", false},
      // Freeing the connection's owner would free the connection.
      {"db.AfterConnect := @H", "owner", false},
      {"tr.AfterEnd := @HE", "owner", false},
  };
  // Every connection and transaction event tried on both db and tr, all refused.
  for (const char* e : {"db.BeforeDisconnect := @H", "db.AfterDisconnect := @H", "db.BeforeStartTransaction := @H",
                        "db.AfterStartTransaction := @H", "db.BeforeEndTransaction := @HE",
                        "db.AfterEndTransaction := @HE", "tr.BeforeStart := @H", "tr.AfterStart := @H",
                        "tr.BeforeEnd := @HE", "tr.AfterEnd := @HE"})
    for (const char* v : {"db", "tr"}) cases.push_back({e, v, false});
  // Attachment events: freeing b itself is allowed, while freeing db or tr is refused.
  for (const char* e : {"OnDatabaseConnecting", "OnDatabaseConnected", "OnDatabaseDisconnecting",
                        "OnDatabaseDisconnected", "OnDatabaseFree", "OnTransactionEnding", "OnTransactionEnded",
                        "OnTransactionStarting", "OnTransactionStarted", "OnTransactionFree"}) {
    const std::string link = std::string("b.") + e + " := @H";
    // Nothing uses the transaction while the connection opens.
    const bool opening = std::string(e).starts_with("OnDatabaseConn");
    for (const char* v : {"b", "db", "tr"})
      if (!(opening && std::string(v) == "tr")) cases.push_back({link, v, std::string(v) == "b"});
  }
  // Creates v.fdb once; each case then opens it in an engine of its own.
  ASSERT_TRUE(Run(Subst("var db: TpFIBDatabase;\nbegin\n  %NEWDB:v.fdb%\n  db.Free;\nend.")))
      << engine.RuntimeErrorLine();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link + " frees " + c.victim);
    const std::string& link = c.link;
    // The connection's own end is the moment of an attachment's
    // OnDatabaseFree, so it goes first there.
    const bool dbFirst = link.find("OnDatabaseFree") != std::string::npos;
    Names got = RunNext(Subst(R"(
var owner: TComponent; db: TpFIBDatabase; tr: TpFIBTransaction; b: TFIBBase;

%FREEVICTIM%
procedure H(Sender: TObject);
begin
  FreeVictim;
end;

procedure HE(EndingTR: TFIBTransaction; Action: TTransactionAction; Force: Boolean);
begin
  FreeVictim;
end;

procedure HL(Database: TFIBDatabase; LoginParams: TStrings; var DoConnect: boolean);
begin
  FreeVictim;
end;

begin
  owner := TComponent.Create(nil);
  db := TpFIBDatabase.Create(owner);
  db.DBName := '%DIR%/v.fdb';
  db.ConnectParams.UserName := 'SYSDBA';
  tr := TpFIBTransaction.Create(nil);
  tr.DefaultDatabase := db;
  b := TFIBBase.Create(nil);
  b.Database := db;
  b.Transaction := tr;
  )" + link + ";\n  victim := " + c.victim + R"(;
  armed := True;
  db.Connected := True;
  tr.StartTransaction;
  tr.Commit;
  db.Connected := False;
  Log('went on');
  )" + (dbFirst ? "db.Free;\n  tr.Free;" : "tr.Free;\n  db.Free;") + R"(
  if not victimFreed then b.Free;
  owner.Free;
  Log('done');
end.)"));
    // Compared as a multiset, so only which lines appear is checked, not their order.
    std::multiset<std::string> lines(got.begin(), got.end());
    EXPECT_EQ(lines, (std::multiset<std::string>{c.freed ? "freed" : "Cannot free an object while an event uses it",
                                                 "went on", "done"}));
  }
}

// The script's one insert goes into a missing table, so OnExecuteError always fires, and HX sets
// Ignore. The cases with no extra link free from that handler alone.
TEST_F(DbScripts, AScriptHandlerFreeingTheScriptOrItsConnectionIsRefusedAndTheScriptGoesOn) {
  // Check: the handlers a SQL script calls between its statements cannot
  // free the script, its connection or its transaction, which the next
  // statements run through; they get a script error and the run goes on.
  const std::pair<const char*, const char*> cases[] = {
      {"sc.OnParse := @HP", "sc"},       {"sc.OnParse := @HP", "db"}, {"sc.OnParse := @HP", "tr"},
      {"sc.OnParamCheck := @HC", "sc"}, {"", "sc"},                  {"", "db"}};
  // Creates s.fdb once; each case then opens it in an engine of its own.
  ASSERT_TRUE(Run(Subst("var db: TpFIBDatabase;\nbegin\n  %NEWDB:s.fdb%\n  db.Free;\nend.")))
      << engine.RuntimeErrorLine();
  for (const auto& [link, victim] : cases) {
    SCOPED_TRACE(std::string(*link ? link : "sc.OnExecuteError := @HX") + " frees " + victim);
    Names got = RunNext(Subst(R"(
var db: TpFIBDatabase; tr: TpFIBTransaction; sc: TpFIBScript;

%FREEVICTIM%
procedure HP(Sender: TObject; AKind: TFIBParseKind; SQLText: string);
begin
  FreeVictim;
end;

procedure HC(Sender: TpFIBScript; var Pause: Boolean);
begin
  FreeVictim;
end;

procedure HX(Sender: TObject; Error: string; SQLText: string; LineIndex: Integer; var Ignore: Boolean);
begin
  Ignore := True;
  FreeVictim;
end;

begin
  db := TpFIBDatabase.Create(nil);
  db.DBName := '%DIR%/s.fdb';
  db.ConnectParams.UserName := 'SYSDBA';
  tr := TpFIBTransaction.Create(nil);
  tr.DefaultDatabase := db;
  sc := TpFIBScript.Create(nil);
  sc.Database := db;
  sc.Transaction := tr;
  sc.Script.Text := 'insert into nowhere values(1);';
  sc.OnExecuteError := @HX;
  )" + std::string(link) + ";\n  victim := " + victim + R"(;
  armed := True;
  sc.ExecuteScript;
  Log('went on');
  sc.Free;
  tr.Free;
  db.Free;
  Log('done');
end.)"));
    EXPECT_EQ(got, (Names{"Cannot free an object while an event uses it", "went on", "done"}));
  }
}

namespace {

std::string UpperText(std::string s) {
  // The cast to unsigned char keeps bytes above 127 from reaching toupper as negative values,
  // which the C library does not accept.
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Trims spaces and tabs at the front, and also ';' at the end: " Integer; " gives "Integer". Text
// of blanks only gives an empty string.
std::string TrimText(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t;") - b + 1);
}

// "CLASS.MEMBER" of every row the compile left out (a type no import
// declares), from texts like "Unable to register TFIBDatabase: property
// PageSize: Long".
std::set<std::string> LeftOutMembers(const std::vector<std::string>& failures) {
  // Example: "Unable to register TFIBDatabase: property PageSize: Long" leaves rest as
  // "TFIBDatabase: property PageSize: Long". The member text after ": " starts with "property ",
  // so the name runs from index 9 to the next ':', giving TFIBDATABASE.PAGESIZE. Names are
  // upper-cased because the keys they are matched against are upper-cased too.
  std::set<std::string> out;
  const std::string lead = "Unable to register ";
  for (const std::string& f : failures) {
    if (f.rfind(lead, 0) != 0) continue;
    std::string rest = f.substr(lead.size());
    size_t colon = rest.find(": ");
    // Without ": " the failure names a routine of no class, so the declaration after the first
    // space is reduced to its name.
    if (colon == std::string::npos) {
      out.insert(UpperText(script::DeclaredName(rest.substr(rest.find(' ') + 1))));
      continue;
    }
    std::string member = rest.substr(colon + 2);
    member = member.rfind("property ", 0) == 0 ? member.substr(9, member.find(':', 9) - 9)
                                                : script::DeclaredName(member);
    out.insert(UpperText(rest.substr(0, colon) + "." + member));
  }
  return out;
}

// A script calling one member after another, each in its own try so that a
// member without meaning here (which raises) does not stop the next; the
// variables it needs are declared as it goes.
struct CallScript {
  // The var section and the statements build up separately and are joined into one program by the
  // caller.
  std::string vars, body;
  // Numbers the variables v0, v1 and so on, so each name is new.
  int n = 0;

  std::string Var(const std::string& type) {
    std::string v = "v" + std::to_string(n++);
    vars += "  " + v + ": " + type + ";\n";
    return v;
  }
  // The arguments of a declaration's parameter list, one variable (of the
  // declared type) per parameter; an open array gets [].
  std::string Args(const std::string& decl) {
    size_t open = decl.find('('), close = decl.rfind(')');
    if (open == std::string::npos || close == std::string::npos) return "";
    std::string args;
    std::stringstream groups(decl.substr(open + 1, close - open - 1));
    for (std::string group; std::getline(groups, group, ';');) {
      size_t colon = group.rfind(':');
      std::string type = TrimText(group.substr(colon + 1));
      std::string names = TrimText(group.substr(0, colon));
      for (const char* mod : {"var ", "const ", "out "})
        if (UpperText(names).rfind(UpperText(mod), 0) == 0) names = names.substr(std::string(mod).size());
      std::stringstream each(names);
      for (std::string name; std::getline(each, name, ',');) {
        if (!args.empty()) args += ", ";
        args += UpperText(type).rfind("ARRAY OF", 0) == 0 ? "[]" : Var(type);
      }
    }
    return "(" + args + ")";
  }
  // Looks for the colon after the last ')', as in "function F(A: Integer): string". Without
  // parentheses, "function Count: Integer" gives Integer from its first colon. A procedure gives
  // an empty text, so Call writes a bare statement.
  static std::string ResultType(const std::string& decl) {
    size_t close = decl.rfind(')');
    size_t colon = decl.find(':', close == std::string::npos ? 0 : close);
    return colon == std::string::npos ? "" : TrimText(decl.substr(colon + 1));
  }
  // Each statement gets its own try, so a member that raises logs "name: error" and the next one
  // still runs.
  void Try(const std::string& what, const std::string& statement) {
    body += "  try\n    " + statement + "\n  except\n    Log('" + what + ": ' + ExceptionToString(ExceptionType, ExceptionParam));\n  end;\n";
  }
  // A method or routine (`self` empty) called with its declared parameters.
  void Call(const std::string& self, const std::string& decl) {
    std::string name = script::DeclaredName(decl);
    std::string call = (self.empty() ? "" : self + ".") + name + Args(decl);
    std::string result = ResultType(decl);
    Try(name, (result.empty() ? call : Var(result) + " := " + call) + ";");
  }
  // Reads the property and, unless read-only, writes back what it read.
  void Property(const std::string& self, const script::ImportRow& row) {
    std::stringstream types{std::string(row.typeText)};
    std::string type, index;
    types >> type;
    std::string at;
    for (std::string idx; types >> idx;) at += (at.empty() ? "" : ", ") + Var(idx);
    std::string target = self + "." + std::string(row.text) + (at.empty() ? "" : "[" + at + "]");
    // The services' unit declares a TTransactionState of its own later,
    // which a script then means by that name: the transaction's state is
    // read as its ordinal.
    if (UpperText(type) == "TTRANSACTIONSTATE" && row.access == 1) {
      Try(std::string(row.text), Var("Integer") + " := Ord(" + target + ");");
      return;
    }
    std::string v = Var(type);
    if (row.access != 2) Try(std::string(row.text), v + " := " + target + ";");
    if (row.access != 1) Try(std::string(row.text), target + " := " + v + ";");
  }
};

}  // namespace

// For each class, the script calls every constructor into X (or Create(nil) for a component with
// none listed), then reaches each member not left out, and finally frees X. Free routines go into
// one further script. Every line logged comes from a caught error, kept as "Class.name: error" for
// the checks at the end.
TEST_F(DbScripts, EveryDeclaredMemberCompilesLoadsAndRuns) {
  ASSERT_EQ(CompileErrors("begin end."), "");
  const std::set<std::string> leftOut = LeftOutMembers(engine.DeclareFailures());
  const scriptimport::DatabaseMembers all = scriptimport::AllDatabaseMembers();
  std::map<std::string, std::string> parentOf;
  for (const auto* c : all.classes) parentOf[UpperText(c->name)] = UpperText(c->parent);
  // Walks up the parent chain and stops at TComponent or at a class the lists do not name.
  auto isComponent = [&](std::string cls) {
    for (; !cls.empty(); cls = parentOf.count(cls) ? parentOf[cls] : "")
      if (cls == "TCOMPONENT") return true;
    return false;
  };
  size_t called = 0;
  std::vector<std::string> raised;  // "Class.Member: error"
  auto run = [&](const std::string& what, const CallScript& s) {
    log.clear();
    std::string text = "var\n  X: " + what + ";\n" + s.vars + "begin\n" + s.body + "end.";
    if (!Compile(text)) {
      ADD_FAILURE() << what << ":\n" << Messages() << engine.ImageError() << "\n" << text;
      return;
    }
    EXPECT_TRUE(engine.Execute()) << what << ": " << engine.RuntimeErrorLine();
    // Every member either returned or raised an error a script can catch,
    // and one without meaning here says so.
    for (const std::string& line : log) {
      // "Cannot Import" would mean a member reached the run without anything behind it.
      EXPECT_EQ(line.find("Cannot Import"), std::string::npos) << line;
      raised.push_back(what + "." + line);
    }
  };
  for (const auto* c : all.classes) {
    CallScript s;
    const std::string self = "X";
    bool made = false;
    // Each constructor is called in turn, each new object replacing X.
    for (const script::ImportRow& row : c->rows.Get())
      if (row.kind == script::ImportRow::Method && UpperText(std::string(row.text)).rfind("CONSTRUCTOR", 0) == 0) {
        s.body += "  X := " + c->name + "." + script::DeclaredName(row.text) + s.Args(std::string(row.text)) + ";\n";
        made = true;
        ++called;
      }
    if (!made && isComponent(UpperText(c->name))) s.body += "  X := " + c->name + ".Create(nil);\n";
    for (const script::ImportRow& row : c->rows.Get()) {
      std::string member = UpperText(c->name + "." + std::string(row.kind == script::ImportRow::Method
                                                                     ? script::DeclaredName(row.text)
                                                                     : std::string(row.text)));
      // Members that failed to declare cannot appear in a script that has to compile.
      if (leftOut.count(member)) continue;
      if (row.kind == script::ImportRow::Method) {
        if (UpperText(std::string(row.text)).rfind("CONSTRUCTOR", 0) == 0) continue;
        s.Call(self, std::string(row.text));
      } else {
        s.Property(self, row);
      }
      ++called;
    }
    // The free is wrapped in a try, so an object left unusable by an earlier call does not fail
    // the run.
    s.body += "  try X.Free; except end;\n";
    run(c->name, s);
  }
  // Free routines have no self; their script declares X as a TObject it never uses.
  CallScript routines;
  for (const char* decl : all.routines) {
    routines.Call("", decl);
    ++called;
  }
  run("TObject", routines);
  EXPECT_GT(called, 300u) << "members walked";
  // Finds the first raised line that starts with "Class.Member: ", or gives an empty text when
  // that member raised nothing.
  auto raisedBy = [&](const std::string& member) {
    for (const std::string& r : raised)
      if (r.rfind(member + ": ", 0) == 0) return r;
    return std::string();
  };
  for (const char* member :
       {"TFIBDatabase.DesignDBOptions", "TFIBDatabase.UseRepositories", "TpFIBDatabase.AfterRestoreConnect", "TpFIBDatabase.OnAcceptCacheSchema"})
    EXPECT_NE(raisedBy(member).find("is not available"), std::string::npos) << member << ": " << raisedBy(member);
  // Reading and writing back the condition's state must raise nothing.
  EXPECT_EQ(raisedBy("TConditions.State"), "");
}

// other names the same file but is not connected yet, so the lookup by name finds db.
// CloseAllDatabases disconnects both, after which the name finds nothing.
TEST_F(DbScripts, ConnectedDatabasesAreFoundByNameAndClosedTogether) {
  ASSERT_TRUE(Run(Subst(R"(
var db, other, found: TpFIBDatabase;
begin
  %NEWDB:c.fdb%
  other := TpFIBDatabase.Create(nil);
  other.DBName := '%DIR%/c.fdb';
  other.ConnectParams.UserName := 'SYSDBA';
  found := TpFIBDatabase(GetConnectedDataBase('%DIR%/c.fdb'));
  if found = db then Log('found') else Log('not found');
  if GetConnectedDataBase('%DIR%/none.fdb') = nil then Log('none');
  other.Connected := True;
  CloseAllDatabases;
  if not db.Connected and not other.Connected then Log('closed');
  if GetConnectedDataBase('%DIR%/c.fdb') = nil then Log('gone');
  other.Free;
  db.Free;
end.)"))) << engine.RuntimeErrorLine();
  EXPECT_EQ(log, (Names{"found", "none", "closed", "gone"}));
}

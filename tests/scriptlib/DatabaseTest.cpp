// Check: the database layer: ADO-style connection strings become ODBC ones, the dataset's row cache moves as a dataset does, SQL scripts over an ODBC connection commit or roll back as a whole, connections stored under a taken name are refused, passwords stay out of error texts, saved values keep their table and rows in a SQLite file, the Firebird client is loaded when first used and a missing one is named in the error, and the Firebird components create, fill and read an embedded database with parameters kept apart from the SQL text.
#include "scriptlib/db/AdoConnection.h"
#include "scriptlib/db/DBVals.h"
#include "scriptlib/db/DataSetRows.h"
#include "scriptlib/db/FibClient.h"
#include "scriptlib/db/FibLibrary.h"
#include "scriptlib/db/FibServices.h"
#include "scriptlib/db/MyAdo.h"
#include "scriptlib/db/MyDatasets.h"
#include "scriptlib/db/OdbcLibrary.h"

#include "forall/CoreStartUp.h"
#include "forall/VarManager.h"
#include "scriptlib/functions/ParkedObjects.h"

#include "InChildProcess.h"
#include "ScopedEnv.h"
#include "ScriptedTcpPeer.h"
#include "TempDirTest.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>
#include <thread>

using namespace scriptlib::db;
using rtl::WideString;

TEST(OdbcConnectionString, AdoFormsNamingADataSourceOrDriverAreTranslated) {
  struct Case {
    std::u16string in, out;
  } cases[] = {
      {u"Provider=MSDASQL.1;Persist Security Info=False;Data Source=sales;User ID=bob;Password=pw",
       u"DSN=sales;UID=bob;PWD=pw"},
      {u"Provider=MSDASQL;Extended Properties=\"DRIVER=SQLite3;Database=/tmp/a.db\";Password=x;User ID=u",
       u"DRIVER=SQLite3;Database=/tmp/a.db;UID=u;PWD=x"},
      {u"Provider=MSDASQL.1;Data Source=d;Initial Catalog=c;Password=a;b", u"DSN=d;DATABASE=c;PWD=a"},
      {u"Provider=MSDASQL.1;Data Source=d;Password='a;b'", u"DSN=d;PWD={a;b}"},
      // Already ODBC, or another provider: handed on unchanged.
      {u"Driver=SQLite3;Database=/tmp/x.db", u"Driver=SQLite3;Database=/tmp/x.db"},
      {u"Provider=SQLOLEDB;Data Source=srv", u"Provider=SQLOLEDB;Data Source=srv"},
  };
  for (const Case& c : cases) EXPECT_EQ(rtl::Utf16ToUtf8(OdbcConnectionString(c.in)), rtl::Utf16ToUtf8(c.out));
  EXPECT_EQ(ConnectionStringSecrets(u"Provider=MSDASQL;Extended Properties=\"DSN=a;PWD=in\";Password=out").size(), 2u);
}

namespace {
// Rows 1..n of one column "N".
DataSetRows<std::string> Numbers(int n, RowLimits limits = {}) {
  DataSetRows<std::string> rows;
  auto next = std::make_shared<int>(0);
  rows.Open({"N"},
            [next, n](DataSetRows<std::string>::RowWriter& r) {
              if (*next >= n) return false;
              r.Text(std::to_string(++*next));
              return true;
            },
            limits);
  return rows;
}
std::string Current(const DataSetRows<std::string>& r) {
  auto c = r.Field("n");
  return c ? std::string(*c) : "null";
}
}  // namespace

TEST(DataSetRows, MovesKeepTheEndAndBeginningFlagsOfADataset) {
  auto rows = Numbers(3);
  EXPECT_TRUE(rows.Bof());
  EXPECT_FALSE(rows.Eof());
  EXPECT_EQ(Current(rows), "1");
  rows.Next();
  rows.Next();
  EXPECT_EQ(Current(rows), "3");
  EXPECT_FALSE(rows.Eof());
  rows.Next();  // past the last row: stays on it, at the end
  EXPECT_TRUE(rows.Eof());
  EXPECT_EQ(Current(rows), "3");
  rows.Prior();
  EXPECT_FALSE(rows.Eof());
  EXPECT_EQ(Current(rows), "2");
  rows.Prior();
  rows.Prior();
  EXPECT_TRUE(rows.Bof());
  EXPECT_EQ(Current(rows), "1");
  rows.Last();
  EXPECT_TRUE(rows.Eof());
  EXPECT_EQ(Current(rows), "3");
  rows.First();
  EXPECT_TRUE(rows.Bof());
  EXPECT_EQ(Current(rows), "1");
  EXPECT_THROW(rows.Field("missing"), EDatabaseError);

  auto empty = Numbers(0);
  EXPECT_TRUE(empty.Eof());
  EXPECT_TRUE(empty.Bof());
  EXPECT_EQ(Current(empty), "null");
  empty.Close();
  EXPECT_THROW(empty.Next(), EDatabaseError);
}

TEST(DataSetRows, KeptRowsHaveABoundCountingEveryCell) {
  // Rows of text, of empty cells and of nulls: each cell costs its text and
  // its place, so rows of nothing but empty or null cells also reach the
  // bound, after as many rows as their cells' places fill.
  struct Case {
    const char* what;
    std::function<void(DataSetRows<std::string>::RowWriter&)> cell;
    size_t rowsBeforeTheBound;
  } cases[] = {
      {"text", [](auto& w) { w.Text("12345678"); }, 4096 / (8 + 4)},
      {"empty", [](auto& w) { w.Text(""); }, 4096 / 4},
      {"null", [](auto& w) { w.Null(); }, 4096 / 4},
  };
  for (const Case& c : cases) {
    DataSetRows<std::string> rows;
    auto n = std::make_shared<size_t>(0);
    rows.Open({"A"},
              [&c, n](DataSetRows<std::string>::RowWriter& w) {
                if (++*n > 100000) return false;  // far past the bound
                c.cell(w);
                return true;
              },
              RowLimits{64, 4096});
    EXPECT_THROW(rows.Last(), EDatabaseError) << c.what;
    EXPECT_EQ(*n, c.rowsBeforeTheBound + 1) << c.what;
  }
}

TEST(DataSetRows, ARowFetchedInPartIsNotKept) {
  // Row 1 whole; row 2 fails after its first cell (a driver error), or
  // gives one cell of two: the dataset keeps row 1 as it was, and as its
  // last (fetching on would skip the row that failed).
  for (int mode : {0, 1}) {
    SCOPED_TRACE(mode);
    DataSetRows<std::string> rows;
    auto calls = std::make_shared<int>(0);
    rows.Open({"A", "B"}, [calls, mode](DataSetRows<std::string>::RowWriter& r) {
      if (++*calls == 1) {
        r.Text("1");
        r.Text("one");
        return true;
      }
      r.Text("2");
      if (mode == 0) throw EDatabaseError("lost the connection");
      return true;
    });
    EXPECT_THROW(rows.Next(), EDatabaseError);
    EXPECT_EQ(std::string(*rows.Field("a")), "1");
    EXPECT_EQ(std::string(*rows.Field("B")), "one");
    rows.Last();
    EXPECT_TRUE(rows.Eof());
    EXPECT_EQ(std::string(*rows.Field("b")), "one");
    EXPECT_EQ(*calls, 2);
  }
}

TEST(DataSetRows, ARepeatedFieldNameFindsItsFirstFieldInAnyOrderOfReads) {
  // Reads in field order, out of it, by wide names and with a name that
  // two fields share (ASCII case aside): each name finds the same field
  // every time, a repeated one its first, an unknown one none.
  DataSetRows<std::u16string> rows;
  auto next = std::make_shared<int>(0);
  rows.Open({"Id", "ID", "Größe", "Name"}, [next](DataSetRows<std::u16string>::RowWriter& r) {
    if (++*next > 2) return false;
    const std::u16string n = *next == 1 ? u"1" : u"2";
    for (const char16_t* t : {u"a", u"b", u"c", u"d"}) r.Text(t + n);
    return true;
  });
  struct Read {
    std::u16string name;
    std::u16string want;  // in row 1
  };
  const std::vector<Read> reads = {{u"id", u"a"}, {u"ID", u"a"}, {u"größe", u"c"}, {u"Größe", u"c"}, {u"name", u"d"},
                                   {u"Id", u"a"}, {u"NAME", u"d"}, {u"id", u"a"},   {u"Id", u"a"}};
  for (int row = 1; row <= 2; ++row) {
    for (const Read& r : reads) {
      auto got = rows.Field(std::u16string_view(r.name));
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(std::u16string(*got), r.want + (row == 1 ? u"1" : u"2")) << rtl::Utf16ToUtf8(r.name) << " row " << row;
    }
    EXPECT_THROW(rows.Field(std::u16string_view(u"Nam")), EDatabaseError);
    // Tried first after Größe, Name is not a name whose letter past ASCII
    // ends in the byte of its A.
    rows.Field(std::u16string_view(u"Größe"));
    EXPECT_THROW(rows.Field(std::u16string_view(u"N\u0141ME")), EDatabaseError);
    rows.Next();
  }
  rows.Close();
  EXPECT_THROW(rows.Field(std::u16string_view(u"Id")), EDatabaseError);
}

TEST(DataSetRows, RowsStayWholeWhereverTheirStorageBreaks) {
  // Thousands of rows with texts, empty texts and nulls in every place of a
  // row; a fetch that fails on row `failAt` (exactly where a new stretch of
  // storage would start, or inside one): every row before it reads back
  // unchanged, forwards and backwards, and the failed row is not kept.
  auto text = [](int row, int col) -> std::optional<std::string> {
    if ((row + col) % 7 == 0) return std::nullopt;
    if ((row + col) % 5 == 0) return std::string();
    return std::to_string(row) + std::string(size_t(row % 13), char('a' + col));
  };
  for (int failAt : {1025, 2049, 3000}) {
    SCOPED_TRACE(failAt);
    DataSetRows<std::string> rows;
    auto next = std::make_shared<int>(0);
    rows.Open({"A", "B", "C"}, [&, next](DataSetRows<std::string>::RowWriter& r) {
      const int row = ++*next;
      for (int col = 0; col < 3; ++col) {
        if (row == failAt && col == 2) throw EDatabaseError("lost the connection");
        auto t = text(row, col);
        t ? r.Text(*t) : r.Null();
      }
      return true;
    });
    auto check = [&](int row) {
      for (int col = 0; col < 3; ++col) {
        auto got = rows.Field(std::string(1, char('a' + col)));
        auto want = text(row, col);
        ASSERT_EQ(got.has_value(), want.has_value()) << row << "," << col;
        if (want) {
          ASSERT_EQ(std::string(*got), *want) << row << "," << col;
        }
      }
    };
    int row = 1;
    for (; row < failAt - 1; ++row) {
      check(row);
      rows.Next();
    }
    check(row);
    EXPECT_THROW(rows.Next(), EDatabaseError);
    check(row);
    rows.Last();
    EXPECT_TRUE(rows.Eof());
    check(failAt - 1);
    for (; row > 1; --row) {
      rows.Prior();
      check(row - 1);
    }
    rows.Next();  // the rows kept are all there is: no further fetch
    check(2);
    EXPECT_EQ(*next, failAt);
  }
}

namespace {
// Text no compressor shortens, the same for the same seed.
std::string Noise(size_t bytes, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(bytes, '\0');
  for (char& c : s) c = char(gen());
  return s;
}
// Field `col` of row `row` (from 0) of a three-field result like a table's,
// with nulls, empty texts and, in row 1500, a cell longer than a whole
// block of the others.
std::optional<std::string> Sample(size_t row, size_t col) {
  if (col == 2 && row == 1500) return Noise(100000, 7);
  if (col == 1 && row % 11 == 3) return std::nullopt;
  if (col == 2 && row % 13 == 5) return std::string();
  switch (col) {
    case 0: return std::to_string(row);
    case 1: return "name " + std::to_string(row);
    default: return std::to_string(row * 37 % 1000) + ".25";
  }
}
}  // namespace

TEST(DataSetRows, CellsReadTheSameAfterStepsBackAndForthAcrossCompressedBlocks) {
  // All 3,500 rows fetched first, so every block the dataset has left is
  // kept compressed; then the dataset goes to each row of the table, there
  // and back, by First, Last, Next and Prior, and every row it passes must
  // read as it was fetched.
  constexpr size_t kRows = 3500;
  DataSetRows<std::string> rows;
  auto next = std::make_shared<size_t>(0);
  rows.Open({"Id", "Name", "Amount"}, [next](DataSetRows<std::string>::RowWriter& r) {
    if (*next == kRows) return false;
    for (size_t col = 0; col < 3; ++col) {
      auto t = Sample(*next, col);
      t ? r.Text(*t) : r.Null();
    }
    ++*next;
    return true;
  });
  size_t at = 0;
  auto check = [&](const char* how) {
    static const char* const names[] = {"ID", "name", "Amount"};
    for (size_t col = 0; col < 3; ++col) {
      auto got = rows.Field(names[col]);
      auto want = Sample(at, col);
      ASSERT_EQ(got.has_value(), want.has_value()) << how << " row " << at << " field " << col;
      if (want) ASSERT_TRUE(*got == *want) << how << " row " << at << " field " << col;
    }
  };
  rows.Last();
  at = kRows - 1;
  check("Last");
  struct Stop {
    const char* what;
    size_t row;
  } const stops[] = {
      {"first row", 0},          {"last row of the first block", 1023}, {"first row of the second block", 1024},
      {"a null", 2049},          {"an empty text", 2059},               {"the long cell", 1500},
      {"last row of the third block", 3071}, {"last row", kRows - 1},   {"first row of the fourth block", 3072},
  };
  auto go = [&](const Stop& s) {
    SCOPED_TRACE(s.what);
    if (s.row == 0) {
      rows.First();
      at = 0;
      EXPECT_TRUE(rows.Bof());
      check("First");
    } else if (s.row == kRows - 1 && at != s.row) {
      rows.Last();
      at = s.row;
      EXPECT_TRUE(rows.Eof());
      check("Last");
    }
    while (at < s.row) {
      rows.Next();
      ++at;
      check("Next");
    }
    while (at > s.row) {
      rows.Prior();
      --at;
      check("Prior");
    }
  };
  ASSERT_FALSE(Sample(2049, 1).has_value());
  ASSERT_EQ(Sample(2059, 2), std::string());
  for (const Stop& s : stops) go(s);
  for (auto s = std::rbegin(stops); s != std::rend(stops); ++s) go(*s);
  // At a border, to and fro.
  go(stops[2]);
  for (int i = 0; i < 3; ++i) {
    go(stops[1]);
    go(stops[2]);
  }
  EXPECT_EQ(*next, kRows);
}

TEST(DataSetRows, RowsKeptCompressedCountWhatTheyCostAndStillEveryCell) {
  // Rows the dataset has moved past are kept compressed, and the bound on
  // what it keeps counts them at that cost plus a byte a cell: rows like a
  // table's fit clearly more often than their plain text and cell ends
  // would, text that does not compress reaches the bound once its bytes
  // do, and 2,000,000 rows of 100 empty cells, which compress to almost
  // nothing, still reach it, with no more memory in use on the way than
  // the bound and a block's worth.
  constexpr size_t kBound = size_t(16) << 20, kMostRows = 2000000;
  struct Kept {
    size_t rows = 0, cells = 0, text = 0;
    size_t Plain() const { return cells * sizeof(uint32_t) + text; }
  };
  struct Case {
    const char* what;
    std::vector<std::string> fields;
    std::function<std::string(size_t row, size_t field)> cell;
    std::function<bool(const Kept&)> kept;
  };
  auto gen = std::make_shared<std::mt19937>(1);
  const Case cases[] = {
      {"a table's rows",
       {"Id", "Name", "Amount"},
       [](size_t row, size_t field) {
         return field == 0 ? std::to_string(row) : field == 1 ? "name " + std::to_string(row) : std::to_string(row * 37 % 1000) + ".25";
       },
       [](const Kept& k) { return k.Plain() > kBound + kBound / 2; }},
      {"noise",
       {"A", "B"},
       [gen](size_t, size_t field) {
         std::string s(field == 0 ? 24 : 8, '\0');
         for (char& c : s) c = char((*gen)());
         return s;
       },
       [](const Kept& k) { return k.text <= kBound; }},
      {"empty cells", std::vector<std::string>(100, "E"), [](size_t, size_t) { return std::string(); },
       [](const Kept& k) { return k.cells <= kBound; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto heapInUse = [] {
      const auto m = mallinfo2();
      return m.uordblks + m.hblkhd;
    };
    const size_t heapBefore = heapInUse();
    size_t heapPeak = heapBefore;
    Kept fetched;
    DataSetRows<std::string> rows;
    rows.Open(c.fields,
              [&](DataSetRows<std::string>::RowWriter& w) {
                if (fetched.rows == kMostRows) return false;
                if (fetched.rows % 256 == 0) heapPeak = std::max(heapPeak, heapInUse());
                for (size_t f = 0; f < c.fields.size(); ++f) {
                  const std::string text = c.cell(fetched.rows, f);
                  w.Text(text);
                  fetched.text += text.size();
                }
                fetched.cells += c.fields.size();
                ++fetched.rows;
                return true;
              },
              RowLimits{64, kBound});
    try {
      rows.Last();
      ADD_FAILURE() << "the bound was not reached";
    } catch (const EDatabaseError& e) {
      EXPECT_STREQ(e.what(), ("The dataset holds more than " + std::to_string(kBound) + " bytes").c_str());
    }
    // The row that passed the bound is not kept.
    Kept kept = fetched;
    --kept.rows;
    kept.cells -= c.fields.size();
    EXPECT_TRUE(c.kept(kept)) << kept.rows << " rows, " << kept.cells << " cells, " << kept.text << " bytes of text";
    EXPECT_LE(heapPeak - heapBefore, kBound + kBound / 16);
    // What was kept still reads back, from the last row to the first.
    rows.Last();
    EXPECT_TRUE(rows.Eof());
    size_t at = kept.rows;
    do {
      --at;
      if (c.what[0] != 'n') {
        ASSERT_EQ(std::string(*rows.Field(c.fields.back())), c.cell(at, c.fields.size() - 1)) << at;
      }
      rows.Prior();
    } while (at > 0);
    EXPECT_TRUE(rows.Bof());
  }
}

// ---- ODBC through SQLite's driver ------------------------------------------------------

class AdoTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    cs_ = u"Driver=SQLite3;Database=" + WidePath("a.db");
    conn_ = std::make_unique<TADOConnection>(nullptr);
    conn_->SetConnectionString(cs_);
    conn_->Open();
    conn_->Execute(u"create table t(id integer, name varchar(20))");
  }
  void TearDown() override {
    forall::ObjVarManager().Clear();
    conn_.reset();
    TempDirTest::TearDown();
  }
  std::u16string Count() {
    TADOQuery q(nullptr);
    q.SetConnection(conn_.get());
    q.SetSQL(u"select count(*) as n from t");
    q.Open();
    return q.FieldValue(u"N");
  }
  WideString cs_;
  std::unique_ptr<TADOConnection> conn_;
};

TEST_F(AdoTest, QueryReadsRowsAsWideTextWithNullsEmpty) {
  conn_->Execute(u"insert into t values(1, 'Grüße'), (2, null)");
  TMyAdoDataset ds;
  ds.SetDatabase(conn_.get());
  ds.SetSQL(u"select * from t order by id");
  EXPECT_EQ(ds.SQL(), u"select * from t order by id");
  ds.Open();
  EXPECT_EQ(ds.FieldValue(u"name"), u"Grüße");
  ds.PerformOperation(7);  // no such move
  EXPECT_EQ(ds.FieldValue(u"ID"), u"1");
  ds.PerformOperation(1);
  EXPECT_EQ(ds.FieldValue(u"name"), u"");
  ds.PerformOperation(1);
  EXPECT_TRUE(ds.Eof());
  ds.PerformOperation(3);
  EXPECT_THROW(ds.FieldValue(u"id"), EDatabaseError);
}

TEST_F(AdoTest, RowsComeWholeAcrossBlocksAndPastTheirDeclaredSize) {
  // SQLite keeps text longer than a column's declared size: such a value,
  // nulls and multi-byte letters must come back whole wherever they fall
  // in a block of fetched rows, and every row once, in order.
  const std::string longText(10000, 'x');
  conn_->BeginTrans();
  for (int i = 1; i <= 600; ++i) {
    std::string name = i % 97 == 0 ? longText + std::to_string(i) : i % 5 == 0 ? "null" : "'Grüße " + std::to_string(i) + "'";
    if (name.front() == 'x') name = "'" + name + "'";
    conn_->Execute(rtl::Utf8ToUtf16("insert into t values(" + std::to_string(i) + ", " + name + ")"));
  }
  conn_->CommitTrans();
  TADOQuery q(nullptr);
  q.SetConnection(conn_.get());
  q.SetSQL(u"select id, name from t order by id");
  q.Open();
  int expected = 1;
  for (; !q.Eof(); q.Next(), ++expected) {
    ASSERT_EQ(q.FieldValue(u"id"), rtl::Utf8ToUtf16(std::to_string(expected)));
    std::string want = expected % 97 == 0 ? longText + std::to_string(expected)
                       : expected % 5 == 0 ? ""
                                           : "Grüße " + std::to_string(expected);
    ASSERT_EQ(rtl::Utf16ToUtf8(q.FieldValue(u"NAME")), want) << expected;
  }
  EXPECT_EQ(expected, 601);
  q.Prior();
  EXPECT_EQ(q.FieldValue(u"id"), u"599");

  // A value past the cell bound fails the read, bound columns or not.
  q.Limits.maxCellBytes = 5000;
  q.Open();
  EXPECT_THROW(q.Last(), EDatabaseError);
}

TEST_F(AdoTest, ADatasetStepsBackThroughThousandsOfRowsAsItReadThem) {
  // 3,500 rows, read forward to the end and then back, First, and forward
  // again as a script does with the dataset's moves: every row it stands
  // on reads as stored, nulls empty, wherever the rows it has passed are
  // kept.
  conn_->Execute(u"with recursive n(i) as (select 1 union all select i + 1 from n where i < 3500) "
                 u"insert into t select i, case when i % 11 = 3 then null when i % 13 = 5 then '' "
                 u"when i = 1500 then replace(hex(zeroblob(30000)), '0', 'x') else 'Grüße ' || i end from n");
  auto name = [](int id) -> WideString {
    if (id % 11 == 3 || id % 13 == 5) return u"";
    if (id == 1500) return WideString(60000, u'x');
    return u"Grüße " + rtl::Utf8ToUtf16(std::to_string(id));
  };
  enum Op { kFirst = 0, kNext = 1, kPrior = 2, kLast = 4 };
  TMyAdoDataset ds;
  ds.SetDatabase(conn_.get());
  ds.SetSQL(u"select id, name from t order by id");
  ds.Open();
  int at = 1;
  auto check = [&](const char* how) {
    if (HasFailure()) return;  // the first wrong row tells it
    ASSERT_EQ(ds.FieldValue(u"ID"), rtl::Utf8ToUtf16(std::to_string(at))) << how;
    ASSERT_EQ(ds.FieldValue(u"name"), name(at)) << how << " " << at;
  };
  for (; !ds.Eof(); ds.PerformOperation(kNext), ++at) check("Next");
  at = 3500;
  check("at the end");
  ds.PerformOperation(kLast);
  check("Last");
  while (at > 1) {
    ds.PerformOperation(kPrior);
    --at;
    check("Prior");
  }
  EXPECT_FALSE(ds.Bof());
  ds.PerformOperation(kPrior);  // before the first: stays on it
  EXPECT_TRUE(ds.Bof());
  check("before the first");
  for (; at < 1100; ++at) ds.PerformOperation(kNext);
  check("Next");
  ds.PerformOperation(kFirst);
  at = 1;
  check("First");
  for (int i = 0; i < 2100; ++i) {
    ds.PerformOperation(kNext);
    ++at;
    check("Next");
  }
}

TEST_F(AdoTest, AQueryStillReadingKeepsEveryRowWhileItsConnectionRunsOtherStatements) {
  // SQLite's driver hands rows over as it steps to them, and ends such a
  // result when another statement runs on its connection: the first
  // query must still give every row, with or without the option named.
  // The rows are made by a command that gives rows itself, which must run
  // whole though nothing fetches them.
  conn_->Execute(u"with recursive n(i) as (select 1 union all select i + 1 from n where i < 3000) "
                 u"insert into t select i, 'n' || i from n");
  struct Case {
    const char* what;
    std::function<void(TADOConnection&)> between;
  } cases[] = {
      {"another query", [](TADOConnection& c) {
         TADOQuery other(nullptr);
         other.SetConnection(&c);
         other.SetSQL(u"select name from t where id < 10");
         other.Open();
         other.Last();
         EXPECT_EQ(other.FieldValue(u"name"), u"n9");
       }},
      {"a command", [](TADOConnection& c) { c.Execute(u"create table if not exists u(x integer)"); }},
      {"a transaction", [](TADOConnection& c) {
         c.BeginTrans();
         c.Execute(u"insert into t values(9999, 'late')");
         c.RollbackTrans();
       }},
  };
  for (const WideString& option : {WideString(), WideString(u"StepAPI=1;")}) {
    for (const Case& c : cases) {
      TADOConnection conn(nullptr);
      conn.SetConnectionString(option + cs_);
      TADOQuery q(nullptr);
      q.SetConnection(&conn);
      q.SetSQL(u"select id from t order by id");
      q.Open();
      q.Next();
      c.between(conn);
      int rows = 2;
      for (q.Next(); !q.Eof(); q.Next()) ++rows;
      EXPECT_EQ(rows, 3000) << c.what << " " << rtl::Utf16ToUtf8(option);
      EXPECT_EQ(q.FieldValue(u"id"), u"3000") << c.what;
      q.First();
      EXPECT_EQ(q.FieldValue(u"id"), u"1") << c.what;
    }
  }
}

// The program runs SQLite without a mutex on connections that do not ask
// for one (forall::ConfigureSqlite): SQLite's ODBC driver's connections
// have none, nor does the driver manager serialize the calls on one
// connection (helgrind finds races in both when two threads share one,
// whatever SQLite's setting). What stays safe, and what a program relies
// on, is a connection used by one thread: two threads each reading through
// their own connection to one file keep every row.
TEST_F(TempDirTest, ThreadsReadingOneFileThroughConnectionsOfTheirOwnKeepTheirRows) {
  EXPECT_EQ(RunInChildProcess([&] {
    // A test before this one in the same process may have started SQLite.
    sqlite3_shutdown();
    ASSERT_TRUE(forall::ConfigureSqlite());

    constexpr int kRows = 4000;
    const WideString cs = u"Driver=SQLite3;Database=" + WidePath("a.db");
    {
      TADOConnection conn(nullptr);
      conn.SetConnectionString(cs);
      conn.Open();
      conn.Execute(u"create table t(id integer, name varchar(20))");
      conn.Execute(u"with recursive n(i) as (select 1 union all select i + 1 from n where i < 4000) "
                   u"insert into t select i, 'name ' || i from n");
    }
    std::atomic<int> ready{0};
    // Each thread reads its half of the rows a few times over.
    auto read = [&](int half, std::string& fault) {
      ready.fetch_add(1);
      while (ready.load() < 2) std::this_thread::yield();
      try {
        TADOConnection conn(nullptr);
        conn.SetConnectionString(cs);
        TADOQuery q(nullptr);
        q.SetConnection(&conn);
        q.SetSQL(rtl::Utf8ToUtf16("select id, name from t where id % 2 = " + std::to_string(half) + " order by id"));
        for (int round = 0; round < 5 && fault.empty(); ++round) {
          q.Open();
          int expected = half == 0 ? 2 : 1;
          for (; !q.Eof() && fault.empty(); q.Next(), expected += 2) {
            const std::string id = rtl::Utf16ToUtf8(q.FieldValue(u"id")), name = rtl::Utf16ToUtf8(q.FieldValue(u"name"));
            if (id != std::to_string(expected) || name != "name " + std::to_string(expected))
              fault = "row " + std::to_string(expected) + " read as " + id + ", " + name;
          }
          if (fault.empty() && expected - 2 != kRows - half) fault = "rows end at " + std::to_string(expected - 2);
        }
      } catch (const std::exception& e) {
        fault = e.what();
      }
    };
    std::string faults[2];
    std::thread even(read, 0, std::ref(faults[0]));
    std::thread odd(read, 1, std::ref(faults[1]));
    even.join();
    odd.join();
    EXPECT_EQ(faults[0], "");
    EXPECT_EQ(faults[1], "");
  }), 0);
}

TEST_F(AdoTest, AQueryReadsAsSQLiteStepsAndLetsTheFileGoAtItsEnd) {
  // While a query is part way through its rows it reads the file, so a
  // writer that wants the file to itself is refused; the whole result
  // built up front would have let it go at once. At the query's end it is
  // let go again.
  conn_->Execute(u"with recursive n(i) as (select 1 union all select i + 1 from n where i < 5000) "
                 u"insert into t select i, 'n' || i from n");
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(Path("a.db").c_str(), &other), SQLITE_OK);
  auto exclusive = [&] {
    int rc = sqlite3_exec(other, "begin exclusive", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) sqlite3_exec(other, "rollback", nullptr, nullptr, nullptr);
    return rc;
  };
  TADOQuery q(nullptr);
  q.SetConnection(conn_.get());
  q.SetSQL(u"select id, name from t");
  q.Open();
  q.Next();
  EXPECT_EQ(exclusive(), SQLITE_BUSY);
  q.Last();
  EXPECT_EQ(q.FieldValue(u"name"), u"n5000");
  EXPECT_EQ(exclusive(), SQLITE_OK);
  sqlite3_close(other);
}

TEST_F(AdoTest, QueriesKeepTheirRowsWhenTheConnectionClosesUnderThem) {
  // One query part way through its rows, one at its end: the rows fetched
  // stay readable, a move past them fails, and nothing is freed twice.
  conn_->Execute(u"insert into t values(1, 'a'), (2, 'b'), (3, 'c')");
  TADOQuery reading(nullptr), done(nullptr);
  for (TADOQuery* q : {&reading, &done}) {
    q->SetConnection(conn_.get());
    q->SetSQL(u"select id, name from t order by id");
  }
  done.Open();
  done.Last();
  reading.Open();
  reading.Next();
  conn_->Close();
  EXPECT_EQ(reading.FieldValue(u"name"), u"b");
  EXPECT_THROW(reading.Next(), EDatabaseError);
  reading.First();
  EXPECT_EQ(reading.FieldValue(u"name"), u"a");
  EXPECT_EQ(done.FieldValue(u"name"), u"c");
  done.Close();
  conn_->Open();
  reading.Open();
  reading.Last();
  EXPECT_EQ(reading.FieldValue(u"id"), u"3");
}

TEST_F(AdoTest, ScriptRunsAsOneTransactionUnlessToldNot) {
  WideString err, stat;
  auto* raw = new TADOConnection(nullptr);
  raw->SetConnectionString(cs_);
  raw->Open();
  forall::TOwnedObject owned = scriptlib::ParkedObject(raw);
  ASSERT_TRUE(forall::ObjVarManager().AddObject(u"c", kAdoConnectionType, err, u"run1", 0, owned));
  const std::u16string script = u"insert into t values(1,'a');insert into nothere values(2);insert into t values(3,'c')";
  struct Case {
    bool dontTransaction;
    const char16_t* rowsAfter;
  } cases[] = {{false, u"0"}, {true, u"1"}};
  for (const Case& c : cases) {
    conn_->Execute(u"delete from t");
    EXPECT_FALSE(ScriptExecute(u"c", u"run1", script, u";", c.dontTransaction, err, stat));
    EXPECT_NE(err.find(u"nothere"), WideString::npos) << rtl::Utf16ToUtf8(err);
    EXPECT_EQ(stat, u"insert into nothere values(2)");
    EXPECT_EQ(Count(), c.rowsAfter) << c.dontTransaction;
  }
  conn_->Execute(u"delete from t");
  EXPECT_TRUE(ScriptExecute(u"c", u"run1", u"insert into t values(1,'a')\r\ninsert into t values(2,'b')", u"", false,
                            err, stat));
  EXPECT_EQ(err, u"");
  EXPECT_EQ(Count(), u"2");
  EXPECT_FALSE(ScriptExecute(u"other", u"run1", u"select 1", u";", false, err, stat));
  EXPECT_EQ(err, u"Can not find ado connection with name other");
}

TEST_F(AdoTest, ConnectionUnderATakenNameIsRefusedAndPasswordsStayOutOfErrors) {
  WideString err;
  EXPECT_TRUE(CreateAdoConnect(cs_, u"db", u"", true, 5, err)) << rtl::Utf16ToUtf8(err);
  EXPECT_FALSE(CreateAdoConnect(cs_, u"db", u"", true, 5, err));
  EXPECT_EQ(err, u"Variable DB of type TADOConnection already exists, can not create it again");
  classes::TObject* stored = scriptlib::ParkedObjectOf(forall::ObjVarManager().GetObVarValue(u"db", kAdoConnectionType, u""));
  EXPECT_EQ(dynamic_cast<TADOConnection*>(stored)->CommandTimeout, 5);

  err.clear();
  EXPECT_FALSE(CreateAdoConnect(u"Driver=NoSuchDriver;UID=u;PWD=Sesame42", u"x", u"", true, 5, err));
  EXPECT_FALSE(err.empty());
  EXPECT_EQ(err.find(u"Sesame42"), WideString::npos) << rtl::Utf16ToUtf8(err);
  EXPECT_EQ(AdoQueryEof(u"nothing"), u"True");
  EXPECT_EQ(AdoQueryValue(u"nothing", u"f"), u"");
}

// ---- saved values ------------------------------------------------------------------------

class DBValsTest : public TempDirTest {};

TEST_F(DBValsTest, NewFileGetsTheTableAndValuesOutliveTheObject) {
  {
    TDBVals v;
    v.SetDatabase(Path("vals.db"));
    v.Connect();
    v.AddValue("a");
    v.AddValue("it's");
    v.AddValue("a");
    v.ExecSQL("BEGIN");
    for (int i = 0; i < 2000; ++i) v.AddValue(std::string(200, 'x'));
    v.ExecSQL("COMMIT");
    v.DelValue(std::string(200, 'x'));
    auto before = std::filesystem::file_size(Path("vals.db"));
    EXPECT_TRUE(v.Commit());
    EXPECT_LT(std::filesystem::file_size(Path("vals.db")), before / 4);
  }
  EXPECT_FALSE(std::filesystem::exists(Path("vals.db.tmp")));
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(Path("vals.db").c_str(), &db), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "select group_concat(name, ',') from (select name from sqlite_master where type in "
                         "('table','index') and name not like 'sqlite%' order by name)", -1, &st, nullptr);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "values,values_id,values_val");
  sqlite3_finalize(st);
  sqlite3_close(db);

  TDBVals again;
  again.SetDatabase(Path("vals.db"));
  again.Connect();
  EXPECT_TRUE(again.ValueExist("it's"));
  EXPECT_FALSE(again.ValueExist("b"));
  again.DelValue("a");
  EXPECT_FALSE(again.ValueExist("a"));
}

TEST_F(DBValsTest, DelNotValuesKeepsExactlyTheListedTexts) {
  TDBVals v;
  v.SetDatabase(Path("v.db"));
  v.Connect();
  for (const char* s : {"a", "b", "A", "ab", "c"}) v.AddValue(s);
  v.DelNotValues("", "|");
  EXPECT_TRUE(v.ValueExist("c"));
  v.DelNotValues("a|b", "|");
  for (const char* s : {"a", "b"}) EXPECT_TRUE(v.ValueExist(s)) << s;
  for (const char* s : {"A", "ab", "c"}) EXPECT_FALSE(v.ValueExist(s)) << s;
}

TEST_F(DBValsTest, MissingFolderCannotBeCreated) {
  TDBVals v;
  v.SetDatabase(Path("no/such/folder/v.db"));
  try {
    v.Connect();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Cannot create database");
  }
}

namespace {
// The default file layer of the engine, with the opening of a main
// database file by one chosen thread held until the test lets it go: the
// second program's Connect waits at its open, after everything it did
// before, for as long as the test needs.
struct HeldOpen {
  static inline sqlite3_vfs* base = nullptr;
  static inline sqlite3_vfs vfs{};
  static inline std::mutex m;
  static inline std::condition_variable cv;
  static inline std::thread::id held;
  static inline bool arrived = false, released = false;

  static int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* out) {
    if ((flags & SQLITE_OPEN_MAIN_DB) && std::this_thread::get_id() == held) {
      std::unique_lock<std::mutex> lock(m);
      arrived = true;
      cv.notify_all();
      cv.wait(lock, [] { return released; });
    }
    return base->xOpen(base, name, f, flags, out);
  }
  HeldOpen() {
    base = sqlite3_vfs_find(nullptr);
    vfs = *base;
    vfs.zName = "cv-held-open";
    vfs.xOpen = &Open;
    vfs.pNext = nullptr;
    sqlite3_vfs_register(&vfs, 1);
  }
  ~HeldOpen() {
    sqlite3_vfs_unregister(&vfs);
    sqlite3_vfs_register(base, 1);
  }
  void WaitArrived() {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [] { return arrived; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(m);
    released = true;
    cv.notify_all();
  }
};

int64_t CountValues(const std::string& file) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return -1;
  }
  sqlite3_stmt* st = nullptr;
  int64_t n = -1;
  if (sqlite3_prepare_v2(db, "select count(*) from \"values\"", -1, &st, nullptr) == SQLITE_OK &&
      sqlite3_step(st) == SQLITE_ROW)
    n = sqlite3_column_int64(st, 0);
  sqlite3_finalize(st);
  sqlite3_close(db);
  return n;
}
}  // namespace

TEST_F(DBValsTest, TwoProgramsMakingOneNewFileKeepEveryStoredValue) {
  const std::string file = Path("shared.db");
  HeldOpen hold;
  std::string secondError;
  std::thread second([&] {
    hold.held = std::this_thread::get_id();
    try {
      TDBVals b;
      b.SetDatabase(file);
      b.Connect();  // found no file, then waits at its open
      b.AddValue("from b");
    } catch (const std::exception& e) {
      secondError = e.what();
    }
  });
  hold.WaitArrived();
  {
    TDBVals a;
    a.SetDatabase(file);
    a.Connect();
    for (int i = 0; i < 20; ++i) a.AddValue("a" + std::to_string(i));
  }
  hold.Release();
  second.join();
  EXPECT_EQ(secondError, "");
  EXPECT_EQ(CountValues(file), 21);
  TDBVals check;
  check.SetDatabase(file);
  check.Connect();
  EXPECT_TRUE(check.ValueExist("a19"));
  EXPECT_TRUE(check.ValueExist("from b"));
}

TEST_F(DBValsTest, AFileWithoutTheTableGetsItAndAFailedConnectLeavesTheFile) {
  const std::string file = Path("empty.db");
  { std::ofstream(file).flush(); }  // made by another program that has not written yet
  TDBVals v;
  v.SetDatabase(file);
  v.Connect();
  v.AddValue("x");
  EXPECT_EQ(CountValues(file), 1);
  // A file that is not a database is refused and left as it was.
  const std::string other = Path("notes.db");
  { std::ofstream(other) << std::string(4096, 'n'); }
  TDBVals w;
  w.SetDatabase(other);
  EXPECT_THROW(w.Connect(), EDatabaseError);
  EXPECT_EQ(std::filesystem::file_size(other), 4096u);
}

TEST_F(DBValsTest, StatementsNamingTheTableAsScriptsWriteThemRun) {
  TDBVals v;
  v.SetDatabase(Path("s.db"));
  v.Connect();
  for (const char* s : {"a", "b", "c", "values", "d"}) v.AddValue(s);
  struct Case {
    const char* sql;
    const char* gone;  // the value the statement removed, or none
  } cases[] = {
      {"delete from values where value='a'", "a"},
      {"DELETE FROM Values vl WHERE vl.value='b'", "b"},
      {"delete from values vl where vl.id=3", "c"},
      {"update values set value='e' where value='d'", "d"},
      {"update values vl set value='f' where vl.value='e'", "e"},
      {"insert into values(value) values('g')", nullptr},
      {"select * from values vl where vl.value='values'", nullptr},
      {"delete from \"values\" where value='from values'", nullptr},
      {"create index values_extra on values( value desc ); drop index values_extra", nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_NO_THROW(v.ExecSQL(c.sql)) << c.sql;
    if (c.gone) {
      EXPECT_FALSE(v.ValueExist(c.gone)) << c.sql;
    }
  }
  for (const char* s : {"values", "f", "g"}) EXPECT_TRUE(v.ValueExist(s)) << s;
  EXPECT_EQ(SavedValuesSql("insert into values(value) values('values from values')"),
            "insert into \"values\"(value) values('values from values')");
  EXPECT_THROW(v.ExecSQL("delete from nothere"), EDatabaseError);
}

TEST(ClientLibraries, AMissingLibraryOrEntryPointIsNamedInTheError) {
  struct Case {
    std::function<void(const char*)> load;
    const char* library;
    const char* what;
    const char* says;
  } cases[] = {
      {LoadFibApi, "libcv-no-such-firebird-client.so", "The Firebird client library",
       "could not be loaded: libcv-no-such-firebird-client.so"},
      // Loads, but is not the client.
      {LoadFibApi, "libm.so.6", "The Firebird client library", "libm.so.6 has no entry point fb_interpret"},
      {LoadOdbcApi, "libcv-no-such-odbc.so", "The ODBC driver manager", "could not be loaded: libcv-no-such-odbc.so"},
      // Loads, but is not the driver manager.
      {LoadOdbcApi, "libm.so.6", "The ODBC driver manager", "libm.so.6 has no entry point SQLAllocHandle"},
  };
  for (const Case& c : cases) {
    try {
      c.load(c.library);
      ADD_FAILURE() << c.library << " loaded";
    } catch (const EDatabaseError& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.what), std::string::npos) << e.what();
    }
  }
}

TEST(ClientLibraries, TheInstalledOnesLoadAndAnswer) {
  // The version the components report comes from the client.
  EXPECT_EQ(TFIBDatabase::ClientMajorVersion(), Fib().isc_get_client_major_version());
  EXPECT_GE(TFIBDatabase::ClientMajorVersion(), 3);
  SQLHENV env = nullptr;
  ASSERT_TRUE(SQL_SUCCEEDED(Odbc().SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)));
  EXPECT_TRUE(SQL_SUCCEEDED(Odbc().SQLFreeHandle(SQL_HANDLE_ENV, env)));
}

// ---- Firebird, embedded --------------------------------------------------------------------

// The embedded engine keeps its lock files in one folder for the life of
// the process: one of this process's own, removed at the end.
class FirebirdLockFolder : public ::testing::Environment {
 public:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("cv_fb_lock_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    env_ = std::make_unique<ScopedEnv>("FIREBIRD_LOCK", dir_.string());
  }
  void TearDown() override {
    env_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

 private:
  std::filesystem::path dir_;
  std::unique_ptr<ScopedEnv> env_;
};
const auto* const kFirebirdLock = ::testing::AddGlobalTestEnvironment(new FirebirdLockFolder);

class FibTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    db_ = std::make_unique<TpFIBDatabase>(nullptr);
    db_->SetDBName(Path("t.fdb"));
    db_->ConnectParams()->UserName = "SYSDBA";
    db_->ConnectParams()->Password = "Sesame42";
    db_->CreateDatabase();
    tr_ = std::make_unique<TpFIBTransaction>(nullptr);
    tr_->SetDefaultDatabase(db_.get());
    db_->SetDefaultTransaction(tr_.get());
  }
  void TearDown() override {
    tr_.reset();
    db_.reset();
    TempDirTest::TearDown();
  }
  void RunScript(const std::string& text) {
    TpFIBScript sc(nullptr);
    sc.SetDatabase(db_.get());
    sc.SetTransaction(tr_.get());
    sc.Script()->SetText(text);
    ASSERT_TRUE(sc.ValidateScript());
    sc.ExecuteScript();
  }
  std::unique_ptr<TpFIBDatabase> db_;
  std::unique_ptr<TpFIBTransaction> tr_;
};

TEST_F(TempDirTest, FirebirdAttachToAServerThatNeverAnswersEndsAtItsTimeOut) {
  // The peer takes the connection and the client's first packet and says
  // nothing; the attach gives up at its connect time-out, closing the
  // connection itself, and says why without the password.
  ScopedEnv timeout("CORVANTA_FB_CONNECT_TIMEOUT_MS", "1000");
  std::atomic<bool> closedByClient{false};
  size_t heard = 0;
  TcpPeer peer([&](PeerConnection& c) {
    char chunk[4096];
    ssize_t n;
    while ((n = ::recv(c.fd, chunk, sizeof chunk, 0)) > 0) heard += size_t(n);
    closedByClient = n == 0;  // not the peer's own receive time-out
  });
  TpFIBDatabase db(nullptr);
  db.SetDBName("127.0.0.1/" + peer.Port() + ":" + Path("never.fdb"));
  db.ConnectParams()->UserName = "SYSDBA";
  db.ConnectParams()->Password = "Sesame42";
  std::string error;
  try {
    db.Open();
  } catch (const EDatabaseError& e) {
    error = e.what();
  }
  peer.Join();
  EXPECT_FALSE(db.Connected());
  EXPECT_EQ(error.rfind("The database server did not answer within 1 seconds (", 0), 0u) << error;
  EXPECT_EQ(error.find("Sesame42"), std::string::npos) << error;
  EXPECT_GT(heard, 0u);
  EXPECT_TRUE(closedByClient);
}

TEST_F(FibTest, ScriptFillsATableTheDatasetReadsBackAsText) {
  RunScript(
      "create table t(id integer, name varchar(20), amount numeric(10,2), d date, ts timestamp, b blob sub_type text);\n"
      "insert into t values(1, 'one; two', -12.5, '2024-02-29', '2024-02-29 13:04:05', 'long text');\n"
      "/* a comment; with a terminator */\n"
      "insert into t values(2, null, 0.05, null, '2024-03-01 00:00:00', null);\n");
  TMyFIBDataset ds;
  ds.SetDatabase(db_.get());
  ds.SetTransaction(tr_.get());
  ds.SetSQL("select * from t order by id");
  EXPECT_FALSE(ds.DataSet().PrepareOptions.Contains(pfImportDefaultValues));
  ds.Open();
  EXPECT_TRUE(ds.Bof());
  EXPECT_EQ(ds.FieldValue("name"), "one; two");
  EXPECT_EQ(ds.FieldValue("AMOUNT"), "-12.50");
  EXPECT_EQ(ds.FieldValue("d"), "2024-02-29");
  EXPECT_EQ(ds.FieldValue("ts"), "2024-02-29 13:04:05");
  EXPECT_EQ(ds.FieldValue("b"), "long text");
  ds.PerformOperation(1);
  EXPECT_EQ(ds.FieldValue("name"), "");
  EXPECT_EQ(ds.FieldValue("amount"), "0.05");
  EXPECT_EQ(ds.FieldValue("ts"), "2024-03-01");
  ds.PerformOperation(1);
  EXPECT_TRUE(ds.Eof());
  ds.PerformOperation(4);
  EXPECT_EQ(ds.FieldValue("id"), "2");
  EXPECT_THROW(ds.FieldValue("nope"), EDatabaseError);
}

TEST_F(FibTest, QueryValuesTakeParametersAsDataNotAsSql) {
  RunScript("create table t(id integer, name varchar(40));\ninsert into t values(1, 'x');");
  std::string hostile = "x' or 1=1 --";
  EXPECT_TRUE(db_->QueryValue("select count(*) from t where name = ?", 0, {rtl::Variant::FromAnsi(hostile)}, nullptr)
                  .ToInt32() == 0);
  EXPECT_EQ(db_->QueryValue("select count(*) from t where name = ?", 0, {rtl::Variant::FromAnsi("x")}, nullptr).ToInt32(),
            1);
  EXPECT_EQ(db_->QueryValueAsStr("select name from t where id = ?", 0, {rtl::Variant(int32_t(1))}), "x");
  EXPECT_TRUE(db_->QueryValue("select name from t where id = 5", 0, {}, nullptr).IsNull());
  EXPECT_THROW(db_->QueryValue("select name from t where id = ?", 0, {}, nullptr), EDatabaseError);
  EXPECT_THROW(db_->Gen_Id("no_such", 1, nullptr), EDatabaseError);
  db_->Execute("create sequence seq_a");
  EXPECT_EQ(db_->Gen_Id("Seq_A", 5, nullptr), 5);
  EXPECT_THROW(db_->Gen_Id("seq_a\", 1) from rdb$database --", 1, nullptr), EDatabaseError);
}

TEST_F(FibTest, FailingStatementRollsBackUnlessTheHandlerIgnoresIt) {
  RunScript("create table t(id integer);");
  TpFIBScript sc(nullptr);
  sc.SetDatabase(db_.get());
  sc.SetTransaction(tr_.get());
  sc.Script()->SetText("insert into t values(1);\ninsert into nothere values(2);\ninsert into t values(3);");
  EXPECT_THROW(sc.ExecuteScript(), EDatabaseError);
  EXPECT_EQ(db_->QueryValueAsStr("select count(*) from t", 0, {}), "0");
  EXPECT_FALSE(tr_->InTransaction());
  EXPECT_TRUE(db_->Execute("delete from t"));
  EXPECT_FALSE(db_->Execute("delete from nothere"));
}

TEST_F(FibTest, ErrorsDoNotCarryThePassword) {
  TpFIBDatabase other(nullptr);
  other.SetDBName(Path("t.fdb"));
  other.ConnectParams()->UserName = "SYSDBA";
  other.ConnectParams()->Password = "Sesame42";
  try {
    other.CreateDatabase();  // the file exists
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(std::string(e.what()).find("Sesame42"), std::string::npos) << e.what();
  }
  TpFIBScript sc(nullptr);
  try {
    sc.ExecuteScript();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Database not assigned");
  }
}

namespace {
[[noreturn]] void RaiseFromHandler(void*, classes::TObject*) { throw std::runtime_error("handler raised"); }
}  // namespace

TEST_F(FibTest, ComponentsFreedInAnyOrderWhileATransactionRunsEndItQuietly) {
  RunScript("create table t(id integer);");
  // 0 the connection, 1 its transaction (whose before-destroy handler
  // raises), 2 an open dataset, 3 an SQL script.
  std::array<int, 4> order = {0, 1, 2, 3};
  int rounds = 0;
  do {
    auto* db = new TpFIBDatabase(nullptr);
    db->SetDBName(Path("t.fdb"));
    db->ConnectParams()->UserName = "SYSDBA";
    db->Open();
    auto* tr = new TpFIBTransaction(nullptr);
    tr->SetDefaultDatabase(db);
    db->SetDefaultTransaction(tr);
    tr->AddEvent(classes::TNotifyEvent(&RaiseFromHandler, nullptr), tetBeforeDestroy);
    tr->StartTransaction();
    tr->ExecSQLImmediate("insert into t values(1)");
    auto* ds = new TpFIBDataSet(nullptr);
    ds->SetDatabase(db);
    ds->SetTransaction(tr);
    ds->SelectSQL().SetText("select id from t");
    ds->Open();
    auto* sc = new TpFIBScript(nullptr);
    sc->SetDatabase(db);
    sc->SetTransaction(tr);
    for (int which : order) {
      switch (which) {
        case 0: delete db; break;
        case 1: delete tr; break;
        case 2: delete ds; break;
        default: delete sc; break;
      }
    }
    ++rounds;
  } while (std::next_permutation(order.begin(), order.end()));
  EXPECT_EQ(rounds, 24);
  // Every round's row was rolled back, and nothing holds the table.
  EXPECT_EQ(db_->QueryValueAsStr("select count(*) from t", 0, {}), "0");
  EXPECT_TRUE(db_->Execute("drop table t"));
}

TEST_F(FibTest, AHandlerThatRaisesRollsTheScriptBackBeforeItsErrorLeaves) {
  RunScript("create table t(id integer);");
  struct Case {
    const char* what;
    std::function<void(TpFIBScript&)> arm;
  } cases[] = {
      {"OnExecuteError",
       [](TpFIBScript& sc) {
         sc.OnExecuteError = TFIBSQLExecuteError(
             [](void*, classes::TObject*, std::string, std::string, int32_t, bool&) {
               throw std::runtime_error("handler raised");
             },
             nullptr);
       }},
      {"OnParse",
       [](TpFIBScript& sc) {
         sc.OnParse = TFIBSQLParseStmt(
             [](void*, classes::TObject*, TFIBParseKind, std::string text) {
               if (text.find("nothere") != std::string::npos) throw std::runtime_error("handler raised");
             },
             nullptr);
       }},
  };
  for (const Case& c : cases) {
    TpFIBScript sc(nullptr);
    sc.SetDatabase(db_.get());
    sc.SetTransaction(tr_.get());
    c.arm(sc);
    sc.Script()->SetText("insert into t values(1);\ninsert into nothere values(2);");
    EXPECT_THROW(sc.ExecuteScript(), std::runtime_error) << c.what;
    EXPECT_FALSE(tr_->InTransaction()) << c.what;
    // The script's own next steps: a commit of whatever is still open.
    if (tr_->InTransaction()) tr_->Commit();
    EXPECT_EQ(db_->QueryValueAsStr("select count(*) from t", 0, {}), "0") << c.what;
  }
}

TEST_F(FibTest, OneCallQueriesKeepExactDecimalsDatesBlobsAndReturningRows) {
  RunScript("create table t(id integer generated by default as identity, amount numeric(18,4), d date, "
            "b blob sub_type text);");
  // An insert that returns the new row's id, committed with the call.
  EXPECT_EQ(db_->QueryValueAsStr("insert into t(amount) values(?) returning id", 0, {rtl::Variant::FromAnsi("1.5")}), "1");
  EXPECT_EQ(db_->QueryValueAsStr("select count(*) from t", 0, {}), "1");
  struct Case {
    rtl::Variant param;
    const char* column;
    const char* asText;
  } cases[] = {
      {rtl::Variant::FromAnsi("12345678901234.5678"), "amount", "12345678901234.5678"},
      {rtl::Variant::FromCurrencyScaled(-98765432101234567), "amount", "-9876543210123.4567"},
      {rtl::Variant::FromDate(rtl::EncodeDate(2024, 2, 29) + rtl::EncodeTime(13, 4, 5, 0)), "d", ""},
      {rtl::Variant::FromAnsi(std::string(100000, 'x') + "end"), "b", nullptr},
  };
  for (const Case& c : cases) {
    std::string col = c.column;
    std::string id = db_->QueryValueAsStr("insert into t(" + col + ") values(?) returning id", 0, {c.param});
    ASSERT_FALSE(id.empty()) << col;
    rtl::Variant back = db_->QueryValue("select " + col + " from t where id = " + id, 0, {}, nullptr);
    if (col == "amount") {
      EXPECT_EQ(back.Type(), rtl::varCurrency);
      EXPECT_EQ(db_->QueryValueAsStr("select amount from t where id = " + id, 0, {}), c.asText);
    } else if (col == "d") {
      EXPECT_EQ(back.ToDouble(), rtl::EncodeDate(2024, 2, 29));
    } else {
      EXPECT_EQ(back.ToAnsi(), c.param.ToAnsi());
    }
  }
  // A value too long for a text parameter is still refused.
  EXPECT_THROW(db_->QueryValue("select count(*) from t where amount = ?", 0,
                               {rtl::Variant::FromAnsi(std::string(40000, '1'))}, nullptr),
               EDatabaseError);
}

TEST_F(FibTest, ScriptStatisticsCountBuffersAndSequentialAndIndexedReads) {
  RunScript("create table t(id integer not null primary key, name varchar(20));\n"
            "insert into t values(1, 'a');\ninsert into t values(2, 'b');\ninsert into t values(3, 'c');");
  struct Case {
    const char* statement;
    bool sequential, indexed;
  } cases[] = {
      {"update t set name = name", true, false},
      {"update t set name = 'x' where id = 2", false, true},
  };
  for (const Case& c : cases) {
    TpFIBScript sc(nullptr);
    sc.SetDatabase(db_.get());
    sc.SetTransaction(tr_.get());
    sc.Script()->SetText(c.statement);
    sc.ExecuteScript();
    EXPECT_GT(sc.Stats()->Buffers, 0) << c.statement;
    // The server's own look-ups of its system tables count too.
    if (c.sequential) {
      EXPECT_GE(sc.Stats()->SeqReads, 3) << c.statement;
    }
    if (c.indexed) {
      EXPECT_GE(sc.Stats()->ReadIdx, 1) << c.statement;
    }
  }
}

TEST_F(FibTest, ParserSplitsAtTheTerminatorOutsideQuotesAndComments) {
  TFIBSQLParser p(nullptr);
  p.Script()->SetText(
      "set term ^ ;\ncreate procedure p as begin exit; end^\nset term ; ^\ninsert into t values('a;b');\n-- x;\ncommit;");
  auto s = p.Statements();
  ASSERT_EQ(s.size(), 5u);
  EXPECT_EQ(s[0].kind, stmtTERM);
  EXPECT_EQ(s[1].kind, stmtDDL);
  EXPECT_EQ(s[1].text, "create procedure p as begin exit; end");
  EXPECT_EQ(s[2].kind, stmtTERM);
  EXPECT_EQ(s[3].text, "insert into t values('a;b')");
  EXPECT_EQ(s[4].kind, stmtCOMMIT);
  p.Script()->SetText("insert into t values('open;");
  EXPECT_EQ(p.Statements().back().kind, stmtERR);
}

// ---- Firebird services, embedded ---------------------------------------------------------------

namespace {
template <class Service>
std::unique_ptr<Service> Attached() {
  auto s = std::make_unique<Service>(nullptr);
  s->Params()->SetValues("user_name", "SYSDBA");
  s->Params()->SetValues("password", "Sesame42");
  s->Attach();
  return s;
}
std::vector<std::string> AllLines(svc::TpFIBControlAndQueryService& s) {
  std::vector<std::string> lines;
  while (!s.Eof()) {
    std::string l = s.GetNextLine();
    if (!s.Eof() || !l.empty()) lines.push_back(l);
  }
  return lines;
}
bool AnyHas(const std::vector<std::string>& lines, const std::string& part) {
  for (const auto& l : lines)
    if (l.find(part) != std::string::npos) return true;
  return false;
}
}  // namespace

TEST_F(FibTest, BackupAndRestoreServicesRoundTripADatabase) {
  RunScript("create table t(id integer, name varchar(20));\ninsert into t values(7, 'seven');");
  db_->Close();
  auto backup = Attached<svc::TpFIBBackupService>();
  backup->DatabaseName = Path("t.fdb");
  backup->BackupFile()->Add(Path("t.fbk"));
  backup->Verbose = true;
  std::vector<std::string> told;
  backup->OnTextNotify = svc::TServiceGetTextNotify(
      +[](void* data, classes::TObject*, std::string text) { static_cast<std::vector<std::string>*>(data)->push_back(text); },
      &told);
  backup->ServiceStart();
  std::vector<std::string> lines = AllLines(*backup);
  EXPECT_TRUE(AnyHas(lines, "T")) << ::testing::PrintToString(lines);
  EXPECT_EQ(told, lines);
  EXPECT_GT(std::filesystem::file_size(Path("t.fbk")), 0u);

  auto restore = Attached<svc::TpFIBRestoreService>();
  restore->BackupFile()->Add(Path("t.fbk"));
  restore->DatabaseName()->Add(Path("r.fdb"));
  restore->ServiceStart();
  AllLines(*restore);
  TpFIBDatabase restored(nullptr);
  restored.SetDBName(Path("r.fdb"));
  restored.ConnectParams()->UserName = "SYSDBA";
  EXPECT_EQ(restored.QueryValueAsStr("select name from t where id = ?", 0, {rtl::Variant(int32_t(7))}), "seven");
  restored.Close();

  // Restoring over an existing file without Replace is the server's error,
  // raised from the output and free of the password.
  restore->ServiceStart();
  try {
    AllLines(*restore);
    FAIL() << "restored over an existing file";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(std::string(e.what()).find("Sesame42"), std::string::npos) << e.what();
  }
}

TEST_F(FibTest, StatisticsPropertiesAndConfigurationServices) {
  db_->Close();
  auto stats = Attached<svc::TpFIBStatisticalService>();
  stats->DatabaseName = Path("t.fdb");
  stats->Options = {svc::HeaderPages};
  stats->ServiceStart();
  EXPECT_TRUE(AnyHas(AllLines(*stats), "header page"));

  auto props = Attached<svc::TpFIBServerProperties>();
  props->Options = {svc::Version, svc::ConfigParameters, svc::Database};
  props->Fetch();
  EXPECT_NE(props->VersionInfo.ServerVersion.find("Firebird"), std::string::npos) << props->VersionInfo.ServerVersion;
  EXPECT_FALSE(props->VersionInfo.ServerImplementation.empty());
  EXPECT_GT(props->VersionInfo.ServiceVersion, 0);
  EXPECT_FALSE(props->ConfigParams.BaseLocation.empty());
  props->Options = {svc::License};
  try {
    props->Fetch();
    FAIL() << "licences fetched";
  } catch (const EDatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("TpFIBServerProperties.FetchLicenseInfo"), std::string::npos) << e.what();
  }

  // Validation of a sound file runs to its end; nothing is in limbo.
  auto validation = Attached<svc::TpFIBValidationService>();
  validation->DatabaseName = Path("t.fdb");
  validation->Options = {svc::ValidateDB};
  validation->ServiceStart();
  AllLines(*validation);
  EXPECT_TRUE(validation->Eof());
  validation->FetchLimboTransactionInfo();
  EXPECT_EQ(validation->LimboTransactionInfoCount(), 0);
  EXPECT_THROW(validation->LimboTransactionInfo(0), rtl::EListError);

  // Read-only set through the configuration service refuses writes until it
  // is set back.
  auto config = Attached<svc::TpFIBConfigService>();
  config->DatabaseName = Path("t.fdb");
  config->SetReadOnly(true);
  EXPECT_FALSE(db_->Execute("create table w(i integer)"));
  db_->Close();
  config->SetReadOnly(false);
  EXPECT_TRUE(db_->Execute("create table w(i integer)"));
  db_->Close();
  config->DatabaseName = Path("missing.fdb");
  EXPECT_THROW(config->SetSweepInterval(1000), EDatabaseError);
}

TEST_F(FibTest, ValidationStartedForLimboTransactionsIsFetchedWithoutASecondStart) {
  db_->Close();
  for (bool started : {true, false}) {
    auto v = Attached<svc::TpFIBValidationService>();
    v->DatabaseName = Path("t.fdb");
    v->Options = svc::TValidateOptions{svc::LimboTransactions};
    if (started) v->ServiceStart();
    EXPECT_NO_THROW(v->FetchLimboTransactionInfo()) << started;
    EXPECT_EQ(v->LimboTransactionInfoCount(), 0);
  }
}

TEST_F(FibTest, ServiceOutputHasBoundsAndADeadline) {
  RunScript("create table t(id integer);");
  db_->Close();
  struct Case {
    const char* what;
    svc::ServiceLimits limits;
    const char* error;
  } cases[] = {
      {"output", {1 << 20, 200, 100000, std::chrono::hours(1)}, "larger than 200 bytes"},
      {"line", {10, 1 << 20, 100000, std::chrono::hours(1)}, "larger than 10 bytes"},
      {"deadline", {1 << 20, 1 << 20, 100000, std::chrono::milliseconds(-1)}, "did not finish within"},
  };
  for (const Case& c : cases) {
    auto backup = Attached<svc::TpFIBBackupService>();
    backup->Limits = c.limits;
    backup->DatabaseName = Path("t.fdb");
    backup->BackupFile()->Clear();
    backup->BackupFile()->Add(Path(std::string(c.what) + ".fbk"));
    backup->Verbose = true;
    backup->ServiceStart();
    try {
      AllLines(*backup);
      FAIL() << c.what;
    } catch (const EDatabaseError& e) {
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << c.what << ": " << e.what();
    }
    EXPECT_TRUE(backup->Eof());
  }
  svc::TpFIBCustomService remote(nullptr);
  remote.Protocol = svc::SPX;
  try {
    remote.Attach();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("TpFIBCustomService.Protocol SPX"), std::string::npos) << e.what();
  }
}

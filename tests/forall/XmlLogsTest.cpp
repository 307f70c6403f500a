// Check: log entries are appended before the closing tag in their exact form
// and time stamp, the file parses after every entry, values are escaped once
// and written in the declared ISO-8859-1 with nothing lost, a short, damaged
// or locked file never loses its old bytes, writers that meet wait
// for each other a bounded time and keep every entry, task logs honour DoNotLog and
// ask the view to show the task again, failed starts reach the general log,
// and the task-log view reads back rows, images and UTF-8 values, adding
// only new rows when the same log is shown again.
#include "forall/TaskLogView.h"
#include "forall/XmlLogs.h"

#include "forall/BinaryXml.h"
#include "forall/ProductInfo.h"
#include "forall/ShellExec.h"
#include "forall/XmlDocument.h"
#include "rtl/AtomicFile.h"
#include "rtl/Clock.h"

#include "TempDirTest.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <signal.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

using namespace forall;
namespace fs = std::filesystem;

namespace {

const std::string kDecl = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>";
const std::string kStamp = "\\d{4}-\\d{2}-\\d{2}T\\d{2}-\\d{2}-\\d{2}";

struct TestTask : TaskLogSubject {
  WideString file, name;
  std::optional<WideString> section;
  bool doNotLog = false;
  WideString TaskLogFileName() const override { return file; }
  WideString TaskLogTaskName() const override { return name; }
  std::optional<WideString> TaskLogSectionName() const override { return section; }
  bool DoNotLog() const override { return doNotLog; }
};

class XmlLogs : public TempDirTest {
 protected:
  void TearDown() override {
    SetTaskLogShowHook({});
    TempDirTest::TearDown();
  }
  std::string Read(const std::string& name) const { return rtl::ReadFileBytes(Path(name)); }
  void Write(const std::string& name, const std::string& bytes) const { rtl::WriteFileAtomic(Path(name), bytes); }
  // The file with every time stamp replaced by "T", for exact comparison
  // once the stamps' form has been checked.
  std::string Stamped(const std::string& name) const {
    std::string bytes = Read(name);
    EXPECT_TRUE(std::regex_search(bytes, std::regex("DtTm=\"" + kStamp + "\""))) << bytes;
    return std::regex_replace(bytes, std::regex("DtTm=\"" + kStamp + "\""), "DtTm=\"T\"");
  }
  static bool Parses(const std::string& bytes) {
    XmlDocument doc;
    try {
      LoadXmlFromBytes(doc, bytes);
    } catch (...) {
      return false;
    }
    return doc.DocumentElement() != nullptr;
  }
};

}  // namespace

TEST(LogTimeStamp, HyphensBetweenTheTimeParts) {
  EXPECT_EQ(LogTimeStamp(rtl::EncodeDate(2024, 2, 9) + rtl::EncodeTime(7, 5, 3, 999)), u"2024-02-09T07-05-03");
  EXPECT_EQ(LogTimeStamp(rtl::EncodeDate(1999, 12, 31) + rtl::EncodeTime(23, 59, 59, 0)), u"1999-12-31T23-59-59");
}

TEST(XmlEscape, EachSpecialCharacterOnce) {
  struct Case {
    const char* text;
    const char* escaped;
  } cases[] = {
      {"plain", "plain"},
      {"a & b", "a &amp; b"},
      {"&amp;", "&amp;amp;"},
      {"<tag attr=\"v\">", "&lt;tag attr=&quot;v&quot;&gt;"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(XmlEscape(c.text), c.escaped) << c.text;
}

TEST_F(XmlLogs, FirstEntryCreatesTheFileAndLaterOnesGoBeforeTheClosingTag) {
  const WideString file = WidePath("sync.log");
  WriteLogEntryToFile(file, "first");
  EXPECT_EQ(Stamped("sync.log"), kDecl + "<CorvantaLog>\r\n<LogNode DtTm=\"T\" Des=\"first\"/></CorvantaLog>");
  // Entries may carry what tasks handle: the log is its owner's only.
  EXPECT_EQ(std::filesystem::status(Path("sync.log")).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_TRUE(Parses(Read("sync.log")));
  WriteLogEntryToFile(file, "second");
  EXPECT_EQ(Stamped("sync.log"), kDecl +
                                     "<CorvantaLog>\r\n<LogNode DtTm=\"T\" Des=\"first\"/>\r\n<LogNode DtTm=\"T\" "
                                     "Des=\"second\"/></CorvantaLog>");
  EXPECT_TRUE(Parses(Read("sync.log")));
}

TEST_F(XmlLogs, ValuesAreEscapedOnceInTheDeclaredEncoding) {
  struct Case {
    std::string description;  // 8-bit, in the process code page (UTF-8 here)
    std::string written;      // ISO-8859-1 bytes
  } cases[] = {
      {"say \"hi\" & <go>", "say &quot;hi&quot; &amp; &lt;go&gt;"},
      {"tab\there\r\nnext", "tab&#9;here&#13;&#10;next"},
      {"bell\x07" "esc\x1b", "bell?esc?"},
      {"caf\xC3\xA9", "caf\xE9"},
      {"\xE2\x82\xAC 5", "&#8364; 5"},
      {"\xF0\x9F\x98\x80", "&#128512;"},
  };
  for (const Case& c : cases) {
    fs::remove(Path("esc.log"));
    WriteLogEntryToFile(WidePath("esc.log"), c.description);
    EXPECT_EQ(Stamped("esc.log"),
              kDecl + "<CorvantaLog>\r\n<LogNode DtTm=\"T\" Des=\"" + c.written + "\"/></CorvantaLog>")
        << c.description;
  }
}

TEST_F(XmlLogs, TaskLogHeaderEscapesNamesOnceAndNamesTheSectionOnlyWhenThereIsOne) {
  TestTask task;
  task.file = WidePath("t1.cvlg");
  task.name = u"Copy & move";
  task.section = u"<Daily>";
  WriteTaskLog("Start", &task);
  EXPECT_EQ(Stamped("t1.cvlg"), kDecl +
                                    "<CorvantaTaskLog Task=\"Copy &amp; move\" Section=\"&lt;Daily&gt;\">\r\n<LogNode "
                                    "DtTm=\"T\" Des=\"Start\"/></CorvantaTaskLog>");
  TestTask loose;
  loose.file = WidePath("t2.cvlg");
  loose.name = u"Alone";
  WriteTaskLog("Start", &loose);
  EXPECT_EQ(Stamped("t2.cvlg"),
            kDecl + "<CorvantaTaskLog Task=\"Alone\">\r\n<LogNode DtTm=\"T\" Des=\"Start\"/></CorvantaTaskLog>");
  WriteTaskLog("Finish", &loose);
  EXPECT_TRUE(Parses(Read("t2.cvlg")));
  EXPECT_EQ(Read("t2.cvlg").rfind("</CorvantaTaskLog>"), Read("t2.cvlg").size() - 18);
}

TEST_F(XmlLogs, ValueEntriesCarryUtf8Bytes) {
  TestTask task;
  task.file = WidePath("v.cvlg");
  task.name = u"T";
  WriteTaskLogValue(u"\u00e9\u20ac", u"Act\"1", &task);
  EXPECT_EQ(Stamped("v.cvlg"), kDecl +
                                   "<CorvantaTaskLog Task=\"T\">\r\n<LogNd DtTm=\"T\" Vl=\"\xC3\xA9\xE2\x82\xAC\" "
                                   "Des=\"Act&quot;1\" utf8=\"1\"/></CorvantaTaskLog>");
}

TEST_F(XmlLogs, NoTaskOrDoNotLogWritesNothingAndTheViewHearsOfEveryWrite) {
  std::vector<WideString> shown;
  SetTaskLogShowHook([&](const TaskLogSubject& t) { shown.push_back(t.TaskLogTaskName()); });
  TestTask task;
  task.file = WidePath("d.cvlg");
  task.name = u"Quiet";
  task.doNotLog = true;
  WriteTaskLog("x", &task);
  WriteTaskLogValue(u"v", u"d", &task);
  WriteTaskLog("x", nullptr);
  WriteTaskLogValue(u"v", u"d", nullptr);
  EXPECT_FALSE(fs::exists(Path("d.cvlg")));
  EXPECT_TRUE(shown.empty());

  task.doNotLog = false;
  task.name = u"Loud";
  WriteTaskLog("x", &task);
  WriteTaskLogValue(u"v", u"d", &task);
  EXPECT_EQ(shown, (std::vector<WideString>{u"Loud", u"Loud"}));
  // A dropped entry is not shown.
  task.file = WidePath("missing/d.cvlg");
  WriteTaskLog("x", &task);
  EXPECT_EQ(shown.size(), 2u);
}

TEST_F(XmlLogs, AnOddTailIsNeverOverwritten) {
  const std::string closing = "</CorvantaLog>";
  struct Case {
    const char* what;
    std::string before;
    std::string kept;  // what stays in front of the new entry
    bool header;
  } cases[] = {
      {"blanks after the tag", kDecl + "<CorvantaLog>" + closing + "\r\n  \n", kDecl + "<CorvantaLog>", false},
      {"shorter than the tag", "<x", "<x", false},
      {"another root's tag", kDecl + "<Other></Other>", kDecl + "<Other></Other>", false},
      {"empty", "", kDecl + "<CorvantaLog>", true},
  };
  for (const Case& c : cases) {
    Write("odd.log", c.before);
    WriteLogEntryToFile(WidePath("odd.log"), "new");
    EXPECT_EQ(Stamped("odd.log"), c.kept + "\r\n<LogNode DtTm=\"T\" Des=\"new\"/>" + closing) << c.what;
  }
}

// A holder that keeps the lock past the wait (a hung writer) costs the entry,
// not the caller: the wait ends on the clock, which runs instantly here.
TEST_F(XmlLogs, ALockHeldPastTheWaitLosesTheEntryAndTheCallerGoesOn) {
  WriteLogEntryToFile(WidePath("busy.log"), "first");
  const std::string before = Read("busy.log");
  int fd = ::open(Path("busy.log").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  rtl::FakeClock clock;
  SetLogWaitClock(clock);
  WriteLogEntryToFile(WidePath("busy.log"), "dropped");
  SetLogWaitClock(rtl::SystemClock());
  EXPECT_EQ(Read("busy.log"), before);
  // It waited its second, looking again and again, before it gave up.
  EXPECT_GE(clock.NowMs(), 1000u);
  EXPECT_LT(clock.NowMs(), 1100u);
  EXPECT_GT(clock.Sleeps(), 10u);
  ::close(fd);
  WriteLogEntryToFile(WidePath("busy.log"), "third");
  EXPECT_NE(Read("busy.log").find("Des=\"third\""), std::string::npos);
  // Nowhere to write: nothing happens, nothing is raised.
  WriteLogEntryToFile(WidePath("no/such/folder/x.log"), "lost");
  WriteLogEntryToFile(WidePath(""), "lost");
  EXPECT_FALSE(fs::exists(Path("no")));
}

// Writers that meet at one log wait for each other instead of dropping
// entries: two threads, then two programs, each write 2,000 entries.
TEST_F(XmlLogs, WritersThatMeetKeepEveryEntry) {
  constexpr int kEach = 2000;
  auto writeAll = [this](const std::string& file, const std::string& who) {
    for (int i = 0; i < kEach; ++i) WriteLogEntryToFile(WidePath(file), who + std::to_string(i));
  };
  auto count = [this](const std::string& file, const std::string& who) {
    const std::string bytes = Read(file);
    EXPECT_TRUE(Parses(bytes)) << file;
    size_t n = 0;
    for (size_t at = bytes.find("Des=\"" + who); at != std::string::npos; at = bytes.find("Des=\"" + who, at + 1)) ++n;
    return n;
  };
  {
    std::thread a(writeAll, "threads.log", "a");
    std::thread b(writeAll, "threads.log", "b");
    a.join();
    b.join();
    EXPECT_EQ(count("threads.log", "a"), size_t(kEach));
    EXPECT_EQ(count("threads.log", "b"), size_t(kEach));
  }
  std::vector<pid_t> kids;
  for (const char* who : {"p", "q"}) {
    pid_t kid = ::fork();
    ASSERT_GE(kid, 0);
    if (kid == 0) {
      writeAll("programs.log", who);
      ::_exit(0);
    }
    kids.push_back(kid);
  }
  for (pid_t kid : kids) {
    int status = 0;
    ASSERT_EQ(::waitpid(kid, &status, 0), kid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(count("programs.log", "p"), size_t(kEach));
  EXPECT_EQ(count("programs.log", "q"), size_t(kEach));
}

// The general log is the data folder's "Corvanta.cvlg"; a failed start that
// no writer collects lands there.
TEST_F(XmlLogs, FailedStartsReachTheGeneralLog) {
  const std::string path = rtl::Utf16ToUtf8(GetOwnDir()) + "Corvanta.cvlg";
  std::optional<std::string> old;
  if (fs::exists(path)) old = rtl::ReadFileBytes(path);
  fs::remove(path);
  SetShellExecLogWriter({});
  EXPECT_FALSE(ShellExecExW(WidePath("no-such-program"), u"", u"", 1));
  std::string bytes = rtl::ReadFileBytes(path);
  EXPECT_TRUE(std::regex_search(bytes, std::regex("^" + std::regex_replace(kDecl, std::regex("[?.]"), "\\$&") +
                                                  "<CorvantaLog>\r\n<LogNode DtTm=\"" + kStamp +
                                                  "\" Sbj=\"ShellExecExW error\" Des=\"[^\"]*no-such-program[^\"]*\"/>"
                                                  "</CorvantaLog>$")))
      << bytes;
  WriteLogEntry(kGeneralLogName, "Subject", "Text");
  EXPECT_NE(rtl::ReadFileBytes(path).find("Sbj=\"Subject\" Des=\"Text\"/></CorvantaLog>"), std::string::npos);
  if (old)
    rtl::WriteFileAtomic(path, *old);
  else
    fs::remove(path);
}

// ---- the task-log view ------------------------------------------------------------------

namespace {

class TaskLogViewTest : public XmlLogs {
 protected:
  void SetUp() override {
    XmlLogs::SetUp();
    task.file = WidePath("view.cvlg");
    task.name = u"Viewed";
    view.SetActionImageLookup([](std::u16string_view name) -> std::optional<int> {
      if (name == u"CopyFile") return 17;
      return std::nullopt;
    });
    view.SetDisplayHook(
        [this](const TaskLogView& v, size_t firstNew) { shows.push_back({v.Rows().size(), firstNew}); });
  }
  TestTask task;
  TaskLogView view;
  std::vector<std::pair<size_t, size_t>> shows;  // (rows, first new row)
};

}  // namespace

TEST_F(TaskLogViewTest, RowsTextsValuesAndImages) {
  Write("view.cvlg", kDecl +
                         "<CorvantaTaskLog Task=\"Viewed\">"
                         "\r\n<LogNode DtTm=\"2024-01-02T03-04-05\" Des=\"Start\"/>"
                         "\r\n<LogNode Dt=\"2003-04-05\" Tm=\"06:07:08\" Des=\"old &amp; plain\"/>"
                         "\r\n<LogNd DtTm=\"2024-01-02T03-04-06\" Vl=\"caf\xC3\xA9\" Des=\"CopyFile\" utf8=\"1\"/>"
                         "\r\n<LogNd DtTm=\"2024-01-02T03-04-07\" Vl=\"caf\xE9\" Des=\"Unknown\"/>"
                         "\r\n<LNd><LogNode DtTm=\"a\" Des=\"CopyFile\"/><LogNode DtTm=\"b\" Des=\"Other\"/></LNd>"
                         "\r\n<LogNode DtTm=\"2024-01-02T03-04-09\" Des=\"Task Finished\"/>"
                         "</CorvantaTaskLog>");
  view.ShowTaskLog(task);
  const auto& rows = view.Rows();
  ASSERT_EQ(rows.size(), 5u);
  struct Expect {
    const char16_t *time, *text, *value;
    int image;
  } expected[] = {
      {u"2024-01-02T03-04-05", u"Start", u"", 4},
      {u"2003-04-05 06:07:08", u"old & plain", u"", 0},
      {u"2024-01-02T03-04-06", u"CopyFile", u"caf\u00e9", 17},
      {u"2024-01-02T03-04-07", u"Unknown", u"caf\u00e9", 1},
      {u"2024-01-02T03-04-09", u"Task Finished", u"", 5},
  };
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].time, expected[i].time) << i;
    EXPECT_EQ(rows[i].text, expected[i].text) << i;
    EXPECT_EQ(rows[i].value, expected[i].value) << i;
    EXPECT_EQ(rows[i].image, expected[i].image) << i;
  }
  ASSERT_EQ(rows[3].children.size(), 2u);
  EXPECT_EQ(rows[3].children[0].image, 17);
  EXPECT_EQ(rows[3].children[1].image, 1);
  EXPECT_EQ(rows[3].children[1].time, u"b");
}

TEST_F(TaskLogViewTest, WrittenValuesReadBackEqual) {
  const WideString value = u"\u041f\u0440\u0438\u0432\u0435\u0442 \"&<>\" \U0001F600";
  WriteTaskLog("Start", &task);
  WriteTaskLogValue(value, u"\u00c4ction", &task);
  view.ShowTaskLog(task);
  ASSERT_EQ(view.Rows().size(), 2u);
  EXPECT_EQ(view.Rows()[1].value, value);
  EXPECT_EQ(view.Rows()[1].text, u"\u00c4ction");
}

TEST_F(TaskLogViewTest, ShownAgainAddsOnlyNewRowsUnlessTheLogStartedAnew) {
  WriteTaskLog("Start", &task);
  WriteTaskLog("step", &task);
  view.ShowTaskLog(task);
  WriteTaskLog("Finish", &task);
  view.ShowTaskLog(task);
  EXPECT_EQ(view.Rows().size(), 3u);
  EXPECT_EQ(view.Rows()[2].text, u"Finish");

  // A new log (another first time) is rebuilt.
  Write("view.cvlg", kDecl + "<CorvantaTaskLog Task=\"Viewed\">\r\n<LogNode DtTm=\"1999-01-01T00-00-00\" "
                             "Des=\"Start\"/></CorvantaTaskLog>");
  view.ShowTaskLog(task);
  EXPECT_EQ(view.Rows().size(), 1u);
  // A log that cannot be read shows nothing.
  Write("view.cvlg", "<CorvantaTaskLog><broken");
  view.ShowTaskLog(task);
  EXPECT_TRUE(view.Rows().empty());
  EXPECT_EQ(shows, (std::vector<std::pair<size_t, size_t>>{{2, 0}, {3, 2}, {1, 0}, {0, 0}}));
}

// What a writer killed mid-entry leaves: the next writer cuts the log back
// to its last whole entry before it appends, and the view shows every whole
// entry before the torn end.
TEST_F(TaskLogViewTest, ATornEndIsCutBackToTheLastWholeEntry) {
  const std::string root = kDecl + "<CorvantaLog>";
  const std::string e1 = "\r\n<LogNode DtTm=\"1\" Des=\"one\"/>";
  const std::string e2 = "\r\n<LogNode DtTm=\"2\" Des=\"two &gt; one\"/>";
  const std::string group = "\r\n<LNd><LogNode DtTm=\"3\" Des=\"in\"/></LNd>";
  // Groups of other writers, their children on lines of their own.
  const std::string lined =
      "\r\n<LNd Des=\"g\">\r\n<LogNode DtTm=\"3\" Des=\"in\"/>\r\n<LogNode DtTm=\"4\" Des=\"in too\"/>\r\n</LNd>";
  const std::string nested = "\r\n<LNd>\r\n<LNd>\r\n<LogNode DtTm=\"3\" Des=\"in\"/>\r\n</LNd>";
  const struct {
    const char* what;
    std::string torn;
    std::string kept;
    size_t rows;
  } cases[] = {
      {"cut inside the last entry", root + e1 + e2.substr(0, 20), root + e1, 1},
      {"cut inside a value", root + e1 + e2.substr(0, e2.size() - 6), root + e1, 1},
      {"closing tag never written", root + e1 + e2, root + e1 + e2, 2},
      {"cut inside the closing tag", root + e1 + e2 + "</Corva", root + e1 + e2, 2},
      {"no whole entry", root + e1.substr(0, 9), root, 0},
      {"cut inside a group", root + e1 + group.substr(0, group.size() - 8), root + e1, 1},
      // The group's rows go under the row before it.
      {"whole group, closing tag never written", root + e1 + group, root + e1 + group, 1},
      {"cut after a whole child of a lined group", root + e1 + lined.substr(0, lined.size() - 8), root + e1, 1},
      {"cut inside a lined group's end tag", root + e1 + lined.substr(0, lined.size() - 3), root + e1, 1},
      {"whole lined group, closing tag never written", root + e1 + lined, root + e1 + lined, 1},
      {"inner group whole, outer one open", root + e1 + nested, root + e1, 1},
      {"group open before any whole entry", root + lined.substr(0, lined.size() - 8), root, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Write("view.cvlg", c.torn);
    TaskLogView fresh;
    fresh.ShowTaskLog(task);
    EXPECT_EQ(fresh.Rows().size(), c.rows);
    WriteLogEntryToFile(task.file, "after");
    const std::string after = Stamped("view.cvlg");
    EXPECT_EQ(after, c.kept + "\r\n<LogNode DtTm=\"T\" Des=\"after\"/></CorvantaLog>");
    EXPECT_TRUE(Parses(after));
  }
}

// Writers killed for real in the middle of their work: whatever they left,
// the next entry is written after the whole ones and the log parses.
TEST_F(TaskLogViewTest, WritersKilledMidEntryNeverSpoilTheLog) {
  const std::string big(2 << 20, 'v');
  for (int round = 0; round < 5; ++round) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t kid = ::fork();
    if (kid == 0) {
      ::close(ready[0]);
      WriteLogEntryToFile(task.file, "whole");
      (void)!::write(ready[1], "x", 1);
      for (;;) WriteLogEntryToFile(task.file, big);
    }
    ::close(ready[1]);
    char c;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    ::usleep(unsigned(1000 + round * 1700));  // somewhere inside an entry of 2 MB
    ::kill(kid, SIGKILL);
    ::waitpid(kid, nullptr, 0);
    WriteLogEntryToFile(task.file, "after");
    const std::string bytes = Read("view.cvlg");
    ASSERT_TRUE(Parses(bytes)) << "round " << round;
    EXPECT_EQ(bytes.substr(bytes.size() - std::string("Des=\"after\"/></CorvantaLog>").size()),
              "Des=\"after\"/></CorvantaLog>");
  }
  TaskLogView fresh;
  fresh.ShowTaskLog(task);
  size_t wholes = 0, afters = 0;
  for (const auto& row : fresh.Rows()) {
    wholes += row.text == u"whole";
    afters += row.text == u"after";
  }
  EXPECT_EQ(wholes, 5u);
  EXPECT_EQ(afters, 5u);
}

// Check: generated task scripts compile against the real task script lists
// and function library (no routine stands in for one the product provides)
// and run: input variables are declared, answered by the user-interface
// program and cleared, conditions, loops and password inputs work; error
// texts show where a compile failed; compiled code is cached and a damaged
// cache is refused.
#include "engine/TaskCompiler.h"

#include "FakePrograms.h"
#include "ScopedEnv.h"
#include "ScopedRuntimeDir.h"
#include "TaskFixture.h"
#include "TempDirTest.h"
#include "engine/RecordCopy.h"
#include "engine/SectionFiles.h"
#include "engine/TaskScript.h"
#include "forall/InputVars.h"
#include "forall/TextRoutines.h"
#include "lists/TaskCompilerLists.h"
#include "rtl/AtomicFile.h"
#include "script/Image.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace engine;
using namespace fixtures;
namespace fs = std::filesystem;

namespace {

// Each test gets a temporary folder from TempDirTest, the compiler lists, the fixture registry,
// and vectors that collect the message boxes and task log lines.
class TaskCompilerTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    // The task script lists are installed before any compile, because the generated scripts
    // compile against them.
    lists::InstallTaskCompilerLists();
    reg_ = FixtureRegistry();
    // Replaces the message box. Each box is stored as "title|message" and answered with OK, so a
    // failed compile neither blocks the test nor goes unseen.
    forall::SetShowHtmlMessageHook([this](const WideString& title, const WideString& message, forall::TMsgDlgType,
                                          const forall::THtmlLinkHandler&) {
      boxes_.push_back(title + u"|" + message);
      return forall::mrOk;
    });
    // Every service is reset first and only the log appender is set. Log lines therefore land in
    // log_ and are not written to a file.
    Services() = {};
    Services().AppendTaskLog = [this](const TcvqTask&, const WideString& line) { log_.push_back(line); };
  }
  // Puts back the message hook, the default services and empty section compiler hooks before the
  // base removes the folder. Otherwise later tests would still call lambdas that capture this
  // destroyed fixture.
  void TearDown() override {
    forall::SetShowHtmlMessageHook({});
    Services() = DefaultTaskServices();
    SectionCompilerHooks() = {};
    TempDirTest::TearDown();
  }
  // The temporary folder in UTF-16 form. It is the folder argument of every compile and cache call
  // below.
  WideString Dir() const { return WidePath(""); }

  std::unique_ptr<TActionRegistry> reg_;
  TcvqSectionList list_;
  std::vector<WideString> boxes_, log_;
};

std::string GlobalText(script::Engine& e, const char* name) {
  script::ValueRef v = e.Variable(name);
  return v.IsNull() ? "<none>" : rtl::Utf16ToUtf8(v.Wide());
}

}  // namespace

TEST_F(TaskCompilerTest, FixtureTaskCompilesWithTheTaskListsAndRuns) {
  // The input variables are answered by the (fake) user-interface program.
  ScopedRuntimeDir runtime;
  // Collects the lines the fake programs write into the runtime folder; With picks out those
  // carrying a given tag.
  FakeLog fakes(runtime.Path() + "/fakes.log");
  // The fake input program's reply for this test: the first answer is alpha, which the ping host
  // below expects.
  ScopedEnv answer("CV_FAKE_INPUT", "ok:alpha|beta");
  TcvqSection& section = list_.AddSection(false);
  TcvqTask& t = BuildFixtureTask(section, *reg_);
  // The header is built before compiling because the script text starts with it.
  t.ScriptHeader = BuildScriptHeader(*reg_, t);
  TTaskCompiler c(reg_.get(), -1);
  c.SetTask(&t);
  WideString errors;
  // Compile gets true and the folder, and the cache file is checked just below to exist after
  // success.
  ASSERT_TRUE(c.Compile(errors, true, Dir())) << rtl::Utf16ToUtf8(errors);
  EXPECT_FALSE(t.CompiledCode.empty());
  EXPECT_TRUE(fs::exists(rtl::Utf16ToUtf8(t.BinCacheFileName(Dir()))));
  ASSERT_TRUE(c.Engine().Execute()) << c.Engine().RuntimeErrorLine();
  // Input variables answered, the first answer fed into the ping, the loop
  // ran over its three items with the last one left in the record; the
  // run's fields were cleared afterwards.
  EXPECT_EQ(GlobalText(c.Engine(), "WideStrN0"), "Who");
  script::Engine& e = c.Engine();
  // Exactly one user-interface call is expected, naming both variables. The two consecutive
  // InputVar actions share one dialog.
  std::vector<std::string> asked = fakes.With("ui input");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_TRUE(asked[0].ends_with(" [Who] [Where]")) << asked[0];
  // The input variables of this run's id are expected gone after the run, so ClearInputVars took
  // effect.
  EXPECT_TRUE(forall::InputVarsOf(rtl::Utf8ToUtf16(GlobalText(e, "TASK_EXEC_GUID"))).empty());
  forall::TVariantList ping1, ping2;
  RecordToVariantList(FindRecordVariable(e, "RESULTPING1"), ping1);
  RecordToVariantList(FindRecordVariable(e, "RESULTPING2"), ping2);
  // Index 2 is Reply, after Success and Time. Reply is "host-alpha" because the Host template
  // "host-[InputVar1.Value]" received the first answer.
  EXPECT_EQ(ping1.Get(2).ToWide(), u"host-alpha");
  // Time is Count × 1.5. The task sets Count to 3, so 3 × 1.5 = 4.5, not the 6.0 the registry
  // default of 4 would give.
  EXPECT_DOUBLE_EQ(ping1.Get(1).ToDouble(), 4.5) << "the raw Count 3 was preset";
  // The TextLoop pings a, b and c in turn, so the last item, c, stays in the second ping's Reply.
  EXPECT_EQ(ping2.Get(2).ToWide(), u"c");
}

// BuildErrorText shows the error's position and text in bold, then other messages plainly, then a
// script excerpt with a bold ERROR marker at the offset. The excerpt holds at most 300 characters
// on each side. Case one: 100 before, all kept, and 500 after, cut to 300. Case two: 1000 before,
// cut to the last 300, and 10 after, all kept. With two errors, only the last is shown, plainly
// and with no excerpt. With no messages the text is empty.
TEST_F(TaskCompilerTest, ErrorTextCases) {
  using script::CompilerMessage;
  using script::MsgKind;
  auto msg = [](MsgKind kind, const char* text, int pos) {
    CompilerMessage m;
    m.kind = kind;
    m.text = text;
    m.at.row = 1;
    // col is the zero-based offset plus one, so offset 100 prints as (1:101).
    m.at.col = pos + 1;
    m.at.pos = pos;
    return m;
  };
  std::string s100 = std::string(100, 'a') + std::string(500, 'b');
  std::string s1000 = std::string(1000, 'a') + "0123456789";
  auto W = [](const std::string& x) { return rtl::Utf8ToUtf16(x); };
  struct Case {
    const char* name;
    std::vector<CompilerMessage> messages;
    std::string script;
    WideString expect;
  } cases[] = {
      {"100 before, 300 after", {msg(MsgKind::Error, "E", 100)}, s100,
       W("<b>[Error] (1:101): E</b><br>" + std::string(100, 'a') + "<b>ERROR</b>" + std::string(300, 'b'))},
      {"1000 before, 10 after", {msg(MsgKind::Error, "E", 1000)}, s1000,
       W("<b>[Error] (1:1001): E</b><br>" + std::string(300, 'a') + "<b>ERROR</b>0123456789")},
      {"hint then error", {msg(MsgKind::Hint, "H", 0), msg(MsgKind::Error, "E", 2)}, "xyz",
       W("<b>[Error] (1:3): E</b><br>[Hint] (1:1): H" "xy<b>ERROR</b>z")},
      {"two errors", {msg(MsgKind::Error, "E1", 0), msg(MsgKind::Error, "E2", 1)}, "xyz", W("[Error] (1:2): E2")},
      {"none", {}, "xyz", W("")},
  };
  for (const Case& c : cases) EXPECT_EQ(TTaskCompiler::BuildErrorText(c.messages, c.script), c.expect) << c.name;
}

TEST_F(TaskCompilerTest, FailedCompileDropsOldCodeAndCacheAndReports) {
  TcvqSection& section = list_.AddSection(false);
  section.Name = u"S";
  TcvqTask& t = BuildFixtureTask(section, *reg_);
  // A clean compile comes first, so there is a cache file and code for the failing compile to
  // remove.
  ASSERT_TRUE(CompileTask(t, reg_.get(), true, Dir()));
  std::string cache = rtl::Utf16ToUtf8(t.BinCacheFileName(Dir()));
  ASSERT_TRUE(fs::exists(cache));
  EXPECT_TRUE(boxes_.empty());

  // An unclosed bracket fails in translation, before the script engine sees any text.
  t.Root().Child(2)->Action()->SetParam(u"Host", u"STRING", rtl::Variant(u"[broken"));  // a translation error
  EXPECT_FALSE(CompileTask(t, reg_.get(), true, Dir()));
  EXPECT_TRUE(t.CompiledCode.empty());
  EXPECT_FALSE(fs::exists(cache));
  ASSERT_EQ(boxes_.size(), 1u);
  // The hook joins title and message with "|". The message names the section as BuildFixtureTask
  // renamed it, not the "S" set above.
  EXPECT_EQ(boxes_[0].substr(0, 51), u"Corvanta|Error while task compiling: <br>Fixtures.E");
  ASSERT_EQ(log_.size(), 1u);
  // The one log line carries the translation error about the bracket count.
  EXPECT_NE(log_[0].find(u"Count of symbols"), WideString::npos);

  // A script error reaches the engine; the text shows where.
  t.Root().Child(2)->Action()->SetParam(u"Host", u"STRING", rtl::Variant(u"fine"));
  // An unknown type in the header passes translation. This failure therefore comes from the script
  // compiler, and its text carries the excerpt marker.
  t.ScriptHeader = "var Broken: NoSuchType;";
  TTaskCompiler c(reg_.get(), -1);
  c.SetTask(&t);
  WideString errors;
  EXPECT_FALSE(c.Compile(errors, true, Dir()));
  EXPECT_NE(errors.find(u"<b>ERROR</b>"), WideString::npos) << rtl::Utf16ToUtf8(errors);
}

// Tasks are compiled in order. The good task gets its header and code, the bad one fails, and the
// task after it gets neither a header nor code.
TEST_F(TaskCompilerTest, CompileAllStopsAtTheFirstFailure) {
  TcvqSection& section = list_.AddSection(false);
  TcvqTask& good = BuildFixtureTask(section, *reg_);
  TcvqTask& bad = section.AddTask(true);
  AddActionStatement(bad.Root(), *reg_, "Ping", 1).Action()->SetParam(u"Host", u"STRING", rtl::Variant(u"[x"));
  TcvqTask& after = BuildFixtureTask(section, *reg_);
  EXPECT_FALSE(CompileAll(section, reg_.get(), Dir()));
  EXPECT_FALSE(good.CompiledCode.empty());
  EXPECT_EQ(good.ScriptHeader.substr(0, 16), "{ first header }");
  EXPECT_TRUE(after.CompiledCode.empty());
  EXPECT_TRUE(after.ScriptHeader.empty());
}

TEST_F(TaskCompilerTest, CacheRoundTripsAndDamageIsRefused) {
  TcvqSection& section = list_.AddSection(false);
  TcvqTask& t = BuildFixtureTask(section, *reg_);
  ASSERT_TRUE(CompileTask(t, reg_.get(), true, Dir()));
  // The code and the file bytes are kept so each damaged variant below starts from the same good
  // file.
  std::string code = t.CompiledCode;
  std::string path = rtl::Utf16ToUtf8(t.BinCacheFileName(Dir()));
  std::string bytes = rtl::ReadFileBytes(path);

  // The code is cleared first, so the equality proves LoadBinCache restored it from the file.
  t.CompiledCode.clear();
  ASSERT_TRUE(LoadBinCache(t, Dir()));
  EXPECT_EQ(t.CompiledCode, code);

  // Each variant alters a copy of the good bytes: new leading bytes, a changed digit at offset 5,
  // half the file, one byte near the end flipped, the first 42 bytes alone, or the image version
  // byte at offset 42 + 4 lowered by one.
  struct Damage {
    const char* name;
    std::string bytes;
  } damages[] = {
      {"magic", "XVTC" + bytes.substr(4)},
      {"other task", bytes.substr(0, 5) + (bytes[5] == '0' ? "1" : "0") + bytes.substr(6)},
      {"truncated", bytes.substr(0, bytes.size() / 2)},
      {"flipped byte", bytes.substr(0, bytes.size() - 3) + char(bytes[bytes.size() - 3] ^ 0x5A) +
                           bytes.substr(bytes.size() - 2)},
      {"header only", bytes.substr(0, 42)},
      // The image's version sits outside its checksum: an image of the
      // previous format reads, and is refused only for its version.
      {"older format", bytes.substr(0, 42 + 4) + char(script::kImageVersion - 1) + bytes.substr(42 + 5)},
  };
  // WriteFileAtomic replaces the whole file each round, so each variant is checked alone. Each
  // must be refused and must leave the code empty.
  for (const Damage& d : damages) {
    rtl::WriteFileAtomic(path, d.bytes);
    t.CompiledCode.clear();
    EXPECT_FALSE(LoadBinCache(t, Dir())) << d.name;
    EXPECT_TRUE(t.CompiledCode.empty()) << d.name;
  }
  fs::remove(path);
  // With the file removed, LoadBinCache still returns true.
  EXPECT_TRUE(LoadBinCache(t, Dir())) << "no cache is no failure";
}

// SaveBinCache sets NeedOleInit for code containing "CreateOLEObject". A directory at the busy
// task's cache path can never be opened as a file, so the save retries.
TEST_F(TaskCompilerTest, CacheSetsNeedOleInitAndSkipsABusyFile) {
  TcvqTask t(nullptr);
  t.SetGuid(TGuid::Create());
  t.CompiledCode = "....CreateOLEObject....";
  rtl::FakeClock clock;
  SaveBinCache(t, Dir(), clock);
  EXPECT_TRUE(t.NeedOleInit);
  EXPECT_TRUE(fs::exists(rtl::Utf16ToUtf8(t.BinCacheFileName(Dir()))));

  TcvqTask busy(nullptr);
  busy.SetGuid(TGuid::Create());
  busy.CompiledCode = "code";
  fs::create_directories(rtl::Utf16ToUtf8(busy.BinCacheFileName(Dir())));  // never opens for writing
  SaveBinCache(busy, Dir(), clock);
  // Fifteen sleeps are expected before the save gives up. The fake clock records them without
  // waiting. The busy task's code lacks the OLE text, so NeedOleInit stays false.
  EXPECT_EQ(clock.Sleeps(), 15u);
  EXPECT_FALSE(busy.NeedOleInit);
}

TEST_F(TaskCompilerTest, SectionsLoadCodeFromTheirCacheAndDropADamagedOne) {
  // Hooks compilation into section saving. The hooks are reset at the end of this test as well as
  // in TearDown.
  InstallSectionCompiler();
  TcvqSectionList built;
  TcvqSection& s = built.AddSection(true);
  BuildFixtureTask(s, *reg_);
  SectionFileOptions options;
  options.registry = reg_.get();
  // Saving a section compiles its new task and writes that task's cache file, which the two
  // asserts below require.
  ASSERT_TRUE(SaveSection(built, Dir(), s, false, options));
  TcvqTask& saved = *s.Task(0);
  ASSERT_FALSE(saved.CompiledCode.empty()) << "a new task is compiled when its section is saved";
  std::string cache = rtl::Utf16ToUtf8(saved.BinCacheFileName(Dir()));
  ASSERT_TRUE(fs::exists(cache));

  TcvqSectionList loaded;
  // A fresh list loaded from the folder takes its code from the cache file, matching the saved
  // task.
  LoadAll(loaded, Dir(), options);
  EXPECT_EQ(loaded.Section(0)->Task(0)->CompiledCode, saved.CompiledCode);

  std::string bytes = rtl::ReadFileBytes(cache);
  // Dropping the last byte damages the file. The next load must leave the code empty and delete
  // the file.
  rtl::WriteFileAtomic(cache, bytes.substr(0, bytes.size() - 1));
  TcvqSectionList again;
  LoadAll(again, Dir(), options);
  EXPECT_TRUE(again.Section(0)->Task(0)->CompiledCode.empty());
  EXPECT_FALSE(fs::exists(cache)) << "a refused cache file is deleted";
  SectionCompilerHooks() = {};
}

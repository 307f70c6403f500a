/*
 * Checks the Pascal text that WholeScript and BuildScriptHeader produce, for the fixture task and
 * for small tasks built in each test. The Script helper clears the errors and constants, then
 * generates the whole task or a single statement. Lf turns CRLF into LF so the text can be
 * compared with the golden file, and Count counts occurrences. TearDown resets DetailedLogFormats
 * because one test sets them.
 */
#include "engine/TaskScript.h"

#include "TaskFixture.h"
#include "rtl/AtomicFile.h"

#include <gtest/gtest.h>

using namespace engine;
using namespace fixtures;

namespace {

// Drops each CR that directly precedes an LF. A lone CR stays.
std::string Lf(const WideString& script) {
  std::string s = rtl::Utf16ToUtf8(script), out;
  for (size_t i = 0; i < s.size(); ++i)
    if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')) out += s[i];
  return out;
}

size_t Count(const std::string& s, const std::string& what) {
  size_t n = 0;
  // The search resumes one past each hit, so overlapping occurrences are counted too.
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

// Returns false on an LF at the start or one not preceded by CR.
bool OnlyCrLfBreaks(const WideString& s) {
  for (size_t i = 0; i < s.size(); ++i)
    if (s[i] == u'\n' && (i == 0 || s[i - 1] != u'\r')) return false;
  return true;
}

class TaskScriptTest : public ::testing::Test {
 protected:
  void SetUp() override { reg_ = FixtureRegistry(); }
  void TearDown() override { DetailedLogFormats() = {}; }
  // Clearing both lists on each call means every assertion sees only the latest generation.
  WideString Script(TcvqTask& t, const TcvqStatement* st = nullptr) {
    errors_.clear();
    constants_.clear();
    return WholeScript(t, reg_.get(), errors_, constants_, st);
  }
  std::unique_ptr<TActionRegistry> reg_;
  TcvqSectionList list_;
  WideString errors_;
  std::vector<WideString> constants_;
};

}  // namespace

TEST_F(TaskScriptTest, FixtureTaskMatchesGoldenText) {
  TcvqTask& t = BuildFixtureTask(list_.AddSection(false), *reg_);
  WideString script = Script(t);
  EXPECT_EQ(errors_, u"");
  std::string golden = rtl::ReadFileBytes(CV_TEST_DIR "/golden/FixtureTask.pas");
  // A trailing newline in the golden file is dropped before the comparison.
  if (!golden.empty() && golden.back() == '\n') golden.pop_back();
  EXPECT_EQ(Lf(script), golden);
  EXPECT_TRUE(OnlyCrLfBreaks(script));
  EXPECT_EQ(Count(Lf(script), "function RunPing("), 1u) << "a type used twice contributes its run function once";
  EXPECT_EQ(Count(Lf(script), "ShowInputVars("), 1u) << "consecutive input variables share one dialog";
  // Literal texts go into the constants list by index. The file name with a quote and a line break
  // is kept there unchanged, not escaped into the script.
  EXPECT_EQ(constants_[2], u"host-");
  EXPECT_EQ(constants_[6], u"/shots/it's\r\nnew.png") << "literals go to constants, never into the script";
  EXPECT_TRUE(t.PendingInputVars.empty());
}

TEST_F(TaskScriptTest, HeaderIsPrependedAndDeclaresUnusedTypes) {
  TcvqTask& t = BuildFixtureTask(list_.AddSection(false), *reg_);
  // The two header strings each end with CRLF. A type section follows that declares the records of
  // the types this task does not use, SendKey and RunTask.
  t.ScriptHeader = BuildScriptHeader(*reg_, t);
  EXPECT_EQ(t.ScriptHeader,
            "{ first header }\r\n{ second header }\r\ntype \r\n\r\n"
            "TSendKeyRec = record Keys: WideString;ProgName: WideString;SendInto: INTEGER; end;\r\n"
            "TSendKeyResult = record Success: BOOLEAN; end;\r\n"
            "TRunTaskRec = record TaskName: WideString;SectionName: WideString; end;\r\n"
            "TRunTaskResult = record Success: BOOLEAN; end;\r\n");
  EXPECT_EQ(Script(t).substr(0, 16), u"{ first header }");

  TcvqTask& empty = list_.Section(0)->AddTask(true);
  for (const char* name : {"Ping", "ScreenShot", "SendKey", "RunTask", "GetDriveInfo", "InputVar"})
    AddActionStatement(empty.Root(), *reg_, name, 1);
  // When the task uses every type, the header is just the two strings and an extra CRLF, with no
  // type section.
  EXPECT_EQ(BuildScriptHeader(*reg_, empty), "{ first header }\r\n{ second header }\r\n\r\n")
      << "no type section when every type is used";
}

// With SelectActions, an unchecked While block leaves out its loop, its child and its child's run
// function. The checked Ping is still called once.
TEST_F(TaskScriptTest, SelectActionsLeavesOutUncheckedBlocksWithTheirRunFunctions) {
  TcvqTask& t = list_.AddSection(false).AddTask(true);
  t.SelectActions = true;
  AddActionStatement(t.Root(), *reg_, "Ping", 1);
  TcvqStatement& block = AddBlock(t.Root(), skWhile);
  block.Checked = false;
  block.WhileParams()->Left = u"[Ping1.Success]";
  block.WhileParams()->Sign = u"=";
  block.WhileParams()->What = rtl::Variant(u"False");
  AddActionStatement(block, *reg_, "ScreenShot", 1);
  std::string s = Lf(Script(t));
  EXPECT_EQ(Count(s, "while"), 0u);
  EXPECT_EQ(Count(s, "ScreenShot"), 0u);
  EXPECT_EQ(Count(s, "RunPing(RecPing1)"), 1u);

  // Generated alone, an unchecked statement still gives its code.
  TcvqStatement& lone = *block.Child(0);
  lone.Checked = false;
  // Generated alone, the unchecked statement still gives its run function and its call.
  std::string alone = Lf(Script(t, &lone));
  EXPECT_EQ(Count(alone, "function RunScreenShot("), 1u);
  EXPECT_EQ(Count(alone, "ResultScreenShot1 := RunScreenShot(RecScreenShot1);"), 1u);
}

// Generated alone, the second of two InputVars shows the dialog and clears the variables itself.
// No code appears for the first.
TEST_F(TaskScriptTest, InputVarAloneClosesItsDialog) {
  TcvqTask& t = list_.AddSection(false).AddTask(true);
  AddActionStatement(t.Root(), *reg_, "InputVar", 1);
  TcvqStatement& second = AddActionStatement(t.Root(), *reg_, "InputVar", 2);
  std::string s = Lf(Script(t, &second));
  EXPECT_EQ(Count(s, "ResultInputVar2.Success := ShowInputVars(TASK_EXEC_GUID, TASK_NAME);"), 1u);
  EXPECT_EQ(Count(s, "ClearInputVars(TASK_EXEC_GUID);"), 1u);
  EXPECT_EQ(Count(s, "ResultInputVar1"), 0u);
}

// A braced name in a PASSWORD or INTEGER input becomes a GetVarValue call, while a plain text
// input becomes a constant. SendKey keeps braces as literal text and only resolves square-bracket
// references such as [Ping1.Reply].
TEST_F(TaskScriptTest, InputAssignmentRules) {
  TcvqTask& t = list_.AddSection(false).AddTask(true);
  TcvqAction& info = *AddActionStatement(t.Root(), *reg_, "GetDriveInfo", 1).Action();
  info.SetParam(u"Secret", u"PASSWORD", rtl::Variant(u"{Stored}"));
  TcvqAction& ping = *AddActionStatement(t.Root(), *reg_, "Ping", 1).Action();
  // Put writes into the value list directly, without SetParam's conversion, so an INTEGER input
  // holds reference text.
  ping.InputValues.Put(1, rtl::Variant(u"{Other}"));  // a reference held by an INTEGER input
  TcvqAction& keys = *AddActionStatement(t.Root(), *reg_, "SendKey", 1).Action();
  keys.SetParam(u"Keys", u"STRING", rtl::Variant(u"{ENTER}[Ping1.Reply]"));
  std::string s = Lf(Script(t));
  EXPECT_EQ(Count(s, "RecGetDriveInfo1.Secret:=GetVarValue('Stored', TASK_EXEC_GUID); "), 1u) << s;
  EXPECT_EQ(Count(s, "RecPing1.Count:=GetVarValue('Other', TASK_EXEC_GUID); "), 1u) << s;
  EXPECT_EQ(Count(s, "RecPing1.Host"), 1u) << "a plain text input is a constant";
  EXPECT_EQ(Count(s, "RecSendKey1.Keys:=WideStrN"), 1u) << "SendKey translates square brackets only";
  EXPECT_EQ(Count(s, "MyVarToStr(ResultPing1.Reply)"), 1u) << s;
  EXPECT_EQ(Count(s, "GetVarValue('ENTER'"), 0u);
  EXPECT_EQ(errors_, u"");

  ping.SetParam(u"Host", u"STRING", rtl::Variant(u"[unbalanced"));
  Script(t);
  // An unbalanced bracket is reported in the errors text together with the offending value.
  EXPECT_NE(errors_.find(u"Count of symbols [,] is odd in [unbalanced"), WideString::npos) << rtl::Utf16ToUtf8(errors_);
}

// Each format's %s receives the caption. Quotes are doubled and CRLF becomes +Chr(13)+Chr(10)+. A
// checked action logs Done or Failed according to its Success. ExitTask logs only its start, then
// Exit.
TEST_F(TaskScriptTest, DetailedLogEscapesQuotesAndLineBreaksOfCaptions) {
  DetailedLogFormats() = {"Start '%s'", "Done %s", "Failed %s"};
  TcvqTask& t = list_.AddSection(false).AddTask(true);
  t.DetailedLog = true;
  TcvqStatement& ifs = AddBlock(t.Root(), skIf);
  ifs.IfParams()->Left = u"[Ping1.Reply]";
  ifs.IfParams()->Sign = u"=";
  ifs.IfParams()->What = rtl::Variant(u"it's\r\nhere");
  AddActionStatement(ifs, *reg_, "Ping", 1);
  AddActionStatement(ifs, *reg_, "ExitTask", 1);
  std::string s = Lf(Script(t));
  EXPECT_EQ(Count(s, "WriteLog('If', 'If [Ping1.Reply] = it''s'+Chr(13)+Chr(10)+'here Then');"), 1u) << s;
  EXPECT_EQ(Count(s, "WriteLog('If', 'End If');"), 1u);
  EXPECT_EQ(Count(s, "WriteLog('Ping', 'Start ''Ping1''');"), 1u) << s;
  EXPECT_EQ(Count(s, "if ResultPing1.Success then WriteLog('Ping', 'Done Ping1') else WriteLog('Ping', 'Failed Ping1');"),
            1u);
  EXPECT_EQ(Count(s, "WriteLog('ExitTask', 'Start ''ExitTask1''');\n    Exit;"), 1u) << s;
}

TEST(TaskScriptCaptions, CaptionsAndLiteralBodies) {
  TcvqTask t(nullptr);
  TcvqStatement& loop = t.Root().AddChild();
  loop.SetKind(skTextLoop);
  loop.TextLoopParams()->LoopNum = 4;
  loop.TextLoopParams()->LoopFile = u"/x.txt";
  loop.TextLoopParams()->LoopByFile = true;
  // A file loop's caption shows its number and the quoted file.
  EXPECT_EQ(loop.Caption(), u"TextLoop4 by file: \"/x.txt\"");
  EXPECT_EQ(loop.EndCaption(), "End TextLoop");
  TcvqStatement& w = t.Root().AddChild();
  w.SetKind(skWhile);
  EXPECT_EQ(w.Caption(), u"") << "no Left, no caption";
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"plain", "plain"}, {"a'b", "a''b"}, {"'", "''"}, {"a\r\nb", "a'+Chr(13)+Chr(10)+'b"}, {"a\nb", "a'+Chr(10)+'b"}};
  // Each quote is doubled. Each line break becomes a closing quote, Chr(13) and Chr(10), or
  // Chr(10) alone for a lone LF, and a reopening quote.
  for (const auto& c : cases) EXPECT_EQ(PascalLiteralBody(c.in), c.out) << c.in;
}

// Check: the designer's test session over two real engines: a Run level pattern's form script fills the input record
// from the test form, the run script pauses at an editor-line breakpoint offset into the full text, steps, shows its
// variables, resumes on "Compile" and gets its breakpoints back; form-script errors stop before the run script;
// run-script messages accumulate; WriteLog appends UTF-16LE lines; Sys and Middle level patterns compile with their
// breakpoints offset and no empty type section.
#include "designer/TestSession.h"

#include "controls/ElEdits.h"
#include "controls/ExtCtrls.h"
#include "controls/Forms.h"
#include "controls/StdCtrls.h"
#include "engine/RecordCopy.h"
#include "rtl/DateTime.h"
#include "rtl/SysUtils.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

using namespace designer;
using Lines = std::vector<std::string>;

namespace {

// The window's side: builds the test form, records what the session shows
// and plays the user's actions while the debugger is paused, one per event.
struct Host : TTestSessionHost {
  std::unique_ptr<controls::TForm> form;
  controls::TElEdit* edit = nullptr;
  std::vector<std::string> fullScripts;  // the messages text of each ShowFullScript
  std::vector<std::string> boxes;
  std::vector<TTestPage> pages;
  std::deque<std::function<void()>> user;
  TTestSession* session = nullptr;
  int topLine = 0;

  controls::TForm* BuildWorkForm() override {
    form.reset();
    form = std::make_unique<controls::TForm>(nullptr);
    auto* work = new controls::TPanel(form.get());
    work->SetName(u"pnlWork");
    work->SetParent(form.get());
    auto* ok = new controls::TButton(form.get());
    ok->SetName(u"btOk");
    ok->SetParent(form.get());
    // Designed controls belong to the work panel, as the form stream reads them.
    edit = new controls::TElEdit(work);
    edit->SetName(u"edName");
    edit->SetParent(work);
    edit->SetText(u"picked");
    return form.get();
  }
  void ActivatePage(TTestPage p) override { pages.push_back(p); }
  void ShowMessage(const std::string& text) override { boxes.push_back(text); }
  void ShowFullScript(const std::string&, const std::string& messages, int32_t) override {
    fullScripts.push_back(messages);
  }
  void ScrollRunScript(int32_t line) override { topLine = line; }
  void HandleOneMessage() override {
    if (user.empty()) {
      ADD_FAILURE() << "paused with nothing left to do";
      session->StopForClose();
      return;
    }
    auto next = std::move(user.front());
    user.pop_front();
    next();
  }
};

struct TestSessionFixture : ::testing::Test {
  Host host;
  TTestSession session{host};
  std::filesystem::path log =
      std::filesystem::temp_directory_path() / ("cv_testsession_" + std::to_string(::getpid()) + ".log");

  void SetUp() override {
    host.session = &session;
    session.SetLogPath(log.string());
  }
  void TearDown() override { std::filesystem::remove(log); }

  // A Run level pattern "Test" whose run script starts at row 41 of the
  // full text: 35 rows of Sys level scripts (the text starts with a line
  // break), one of Middle level scripts, "type " and one record, one other
  // Run level script.
  static TTestPattern RunPattern() {
    TTestPattern p;
    p.Level = dsRunLevel;
    p.Name = "Test";
    p.RecName = "TTestRec";
    p.InputRecordText = "record Name: WideString;\r\nCount: Integer;\r\nend";
    p.ResultRecordText = "record Success: boolean;\r\nend";
    for (int i = 1; i <= 35; ++i) p.SysRunScripts += "\r\n// sys " + std::to_string(i);
    p.MiddleRunScripts = "function Twice(a: Integer): Integer; begin Result := 2 * a; end;";
    p.RecordDeclarations = "TOtherRec = record A : INTEGER; end;";
    p.OtherRunScripts = "function RunOther(Rec: TOtherRec): Boolean; begin Result := Rec.A > 0; end;";
    p.Controls = {{"edName", "TElEdit"}};
    p.FormScript =
        "procedure Init;\r\nbegin\r\n  GlRec.Name := edName.Text;\r\n  GlRec.Count := Twice(1) + 1;\r\n"
        "  if (btOk.Name = 'btOk') and (Application <> nil) then FrmWork.Caption := 'Test';\r\nend;";
    p.RunScript =
        "function RunTest(Rec: TTestRec): TTestResult; begin\r\n"  // 1
        "  Writeln('got ' + Rec.Name);\r\n"                        // 2
        "  WriteLog('Count', Rec.Count);\r\n"                      // 3
        "  Result.Success := Rec.Count = 3;\r\n"                   // 4
        "end;";                                                    // 5
    return p;
  }
};

}  // namespace

TEST_F(TestSessionFixture, RunLevelPatternPausesStepsAndResumes) {
  TTestPattern p = RunPattern();
  session.ToggleBreakpoint(2);
  bool paused = false, stepped = false;
  std::string glRec;
  host.user.push_back([&] {
    paused = true;
    EXPECT_TRUE(session.Paused());
    EXPECT_EQ(session.LineOffset(), 40);
    EXPECT_TRUE(session.RunEngine().Debug().HasBreakpoint("", 42));
    EXPECT_EQ(session.StopLine(), 43);
    EXPECT_EQ(session.ExecutionLine(), 2);
    EXPECT_EQ(session.GutterGlyph(2), 2);
    EXPECT_EQ(session.LineColor(2), TLineColor::Breakpoint);
    // The form script has run and its test form is bound.
    EXPECT_EQ(host.form->Caption(), u"Test");
    // Globals first, then the routine's own.
    const Lines& vars = session.Variables();
    auto at = std::find_if(vars.begin(), vars.end(), [](const std::string& n) { return n == "GLREC"; });
    ASSERT_NE(at, vars.end());
    auto rec = std::find(at, vars.end(), "Rec");
    ASSERT_NE(rec, vars.end());
    size_t local = size_t(rec - vars.begin());
    session.VariableDoubleClicked(int(at - vars.begin()));
    glRec = session.Variables()[size_t(at - vars.begin())];
    // A local, twice: the value replaces the old one, not added to it.
    session.VariableDoubleClicked(int(local));
    session.VariableDoubleClicked(int(local));
    EXPECT_EQ(session.Variables()[local], "Rec : picked ; 3");
    Lines before = session.Variables();
    session.VariableDoubleClicked(int(before.size()));
    EXPECT_EQ(session.Variables(), before);
    session.StepOver();
  });
  host.user.push_back([&] {
    stepped = true;
    EXPECT_EQ(session.ExecutionLine(), 3);
    EXPECT_EQ(session.LineColor(3), TLineColor::Execution);
    EXPECT_EQ(session.LineColor(2), TLineColor::Breakpoint);
    EXPECT_EQ(session.GutterGlyph(2), 2);
    EXPECT_EQ(session.GutterGlyph(3), 0);
    EXPECT_EQ(host.topLine, 1);
    EXPECT_EQ(session.RunScriptMessages().back(), "got picked");
    session.Compile(RunPattern());  // resumes
  });
  session.Compile(p);
  EXPECT_TRUE(paused) << ::testing::PrintToString(session.FormScriptMessages())
                      << ::testing::PrintToString(session.RunScriptMessages())
                      << ::testing::PrintToString(host.fullScripts);
  EXPECT_TRUE(stepped);
  EXPECT_EQ(glRec, "GLREC : picked ; 3");
  EXPECT_EQ(session.FormScriptMessages(), (Lines{"Succesfully compiled", "Successfully executed"}));
  EXPECT_EQ(session.RunScriptMessages(),
            (Lines{"Succesfully compiled", "got picked", "Count = 3", "Succesfully Execute"}));
  EXPECT_TRUE(host.fullScripts.empty());
  // The breakpoint is back on its editor line, nothing stopped or running.
  EXPECT_EQ(session.Breakpoints(), (std::vector<int32_t>{2}));
  EXPECT_TRUE(session.RunEngine().Debug().HasBreakpoint("", 2));
  EXPECT_FALSE(session.RunEngine().Debug().HasBreakpoint("", 42));
  EXPECT_EQ(session.StopLine(), -1);
  EXPECT_EQ(session.ExecutionLine(), 0);
  EXPECT_EQ(session.GutterGlyph(2), 4);
  EXPECT_EQ(session.RunEngine().Variable("GLRESULT").Text(), "True");
}

TEST_F(TestSessionFixture, FormScriptErrorsStopBeforeTheRunScript) {
  struct Case {
    const char* init;
    Lines first;  // the form-script messages before the error lines
    const char* errorStart;
    size_t fullScripts;
    bool pageShown;
  } cases[] = {
      {"procedure Init; begin GlRec.Count := Nothing; end;", {"Failed when compiling"}, "[Error] (", 1, true},
      {"procedure Init; begin raise Exception.Create('form failed'); end;",
       {"Succesfully compiled"},
       "Runtime Error: form failed at [",
       0,
       false},
  };
  for (const Case& c : cases) {
    TTestSession s(host);
    host.fullScripts.clear();
    host.pages.clear();
    TTestPattern p = RunPattern();
    p.FormScript = c.init;
    s.Compile(p);
    const Lines& m = s.FormScriptMessages();
    ASSERT_EQ(m.size(), c.first.size() + 1) << c.init;
    EXPECT_EQ(Lines(m.begin(), m.end() - 1), c.first);
    EXPECT_EQ(m.back().rfind(c.errorStart, 0), 0u) << m.back();
    EXPECT_EQ(host.fullScripts.size(), c.fullScripts);
    EXPECT_EQ(!host.pages.empty() && host.pages.back() == TTestPage::FormScript, c.pageShown);
    // The run script was neither compiled nor run.
    EXPECT_TRUE(s.RunScriptMessages().empty());
    EXPECT_EQ(s.RunEngine().GetProgram(), nullptr);
  }
}

TEST_F(TestSessionFixture, InputRecordWithoutFieldIsRefusedBeforeAnything) {
  for (const char* empty : {"", "record end", "record \r\n end;"}) {
    host.boxes.clear();
    host.pages.clear();
    TTestPattern p = RunPattern();
    p.InputRecordText = empty;
    session.Compile(p);
    EXPECT_EQ(host.boxes, (Lines{"TInputRec = must contain one field or more"})) << empty;
    EXPECT_EQ(host.pages, (std::vector<TTestPage>{TTestPage::Types}));
    EXPECT_EQ(host.form, nullptr);
    EXPECT_TRUE(session.FormScriptMessages().empty());
  }
}

TEST_F(TestSessionFixture, RunScriptMessagesAccumulateAndBreakpointsStayPut) {
  TTestPattern p = RunPattern();
  p.RunScript = "function RunTest(Rec: TTestRec): TTestResult; begin\r\n  Result.Success := Missing;\r\nend;";
  session.ToggleBreakpoint(2);
  session.Compile(p);
  session.Compile(p);
  const Lines& m = session.RunScriptMessages();
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0], m[1]);
  EXPECT_NE(m[0].find("[Error] (42:"), std::string::npos) << m[0];
  // The full-script window shows every message so far.
  ASSERT_EQ(host.fullScripts.size(), 2u);
  EXPECT_EQ(host.fullScripts[1], m[0] + "\r\n" + m[1] + "\r\n");
  // A failed compile puts the breakpoints back, so they do not move.
  EXPECT_EQ(session.Breakpoints(), (std::vector<int32_t>{2}));
  EXPECT_TRUE(session.RunEngine().Debug().HasBreakpoint("", 2));
  EXPECT_FALSE(session.RunEngine().Debug().HasBreakpoint("", 42));
}

TEST_F(TestSessionFixture, WriteLogAppendsUtf16LinesWithoutByteOrderMark) {
  { std::ofstream(log, std::ios::binary) << std::string("k\0", 2); }
  TTestPattern p = RunPattern();
  p.RunScript =
      "function RunTest(Rec: TTestRec): TTestResult; var W: WideString; begin\r\n"
      "  W := 'w\xC3\xA9';\r\n  WriteLog('Count', 5); WriteLog('S', 'it''s'); WriteLog('W', W);\r\nend;";
  session.Compile(p);
  EXPECT_EQ(Lines(session.RunScriptMessages().begin() + 1, session.RunScriptMessages().end() - 1),
            (Lines{"Count = 5", "S = 'it''s'", "W = 'w\xC3\xA9'"}));
  std::ifstream in(log, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // What was there stays; each line is two bytes per character.
  ASSERT_EQ(bytes.substr(0, 2), std::string("k\0", 2));
  ASSERT_EQ(bytes.size() % 2, 0u);
  std::u16string text;
  for (size_t i = 2; i < bytes.size(); i += 2) text += char16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8);
  std::string narrow = rtl::WideToAnsi(text);
  std::regex line(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d: (.*)\r\n)");
  Lines got;
  for (std::sregex_iterator it(narrow.begin(), narrow.end(), line), end; it != end; ++it) got.push_back((*it)[1]);
  EXPECT_EQ(got, (Lines{"Count = 5", "S = 'it''s'", "W = 'w\xC3\xA9'"}));
  EXPECT_EQ(text.substr(text.size() - 10), u"W = 'w\u00e9'\r\n");
}

TEST(VariantToScriptLiteral, EachKindAsTheLogShowsIt) {
  rtl::TFormatSettings saved = rtl::FormatSettings;
  rtl::FormatSettings.DecimalSeparator = u',';
  struct Case {
    rtl::Variant v;
    std::string text;
  } cases[] = {
      {rtl::Variant(), "null"},
      {rtl::Variant::Null(), "null"},
      {rtl::Variant(true), "True"},
      {rtl::Variant(int32_t(-5)), "-5"},
      {rtl::Variant::FromByte(200), "200"},
      {rtl::Variant::FromUInt64(18446744073709551615ull), "18446744073709551615"},
      {rtl::Variant(int64_t(-9000000000)), "-9000000000"},
      {rtl::Variant(1.5), "1.5"},
      {rtl::Variant::FromCurrencyScaled(25000), "2.5"},
      {rtl::Variant::FromAnsi("it's"), "'it''s'"},
      {rtl::Variant(u"wide"), "'wide'"},
      {rtl::Variant::FromBytes({1, 2}), "Unknown type"},
  };
  for (const Case& c : cases) EXPECT_EQ(VariantToScriptLiteral(c.v), c.text) << c.text;
  rtl::TDateTime d = rtl::EncodeDate(2024, 2, 29) + rtl::EncodeTime(13, 5, 0, 0);
  EXPECT_EQ(VariantToScriptLiteral(rtl::Variant::FromDate(d)), "'" + rtl::DateTimeToStr(d) + "'");
  rtl::FormatSettings = saved;
}

TEST_F(TestSessionFixture, SysAndMiddleLevelPatternsCompileAndRunWithOffsetBreakpoints) {
  struct Case {
    uint8_t level;
    int32_t offset;
  } cases[] = {{dsSysLevel, 3}, {dsMiddleLevel, 5}};
  for (const Case& c : cases) {
    TTestPattern p;
    p.Level = c.level;
    p.Name = "Helper";
    p.SysRunScripts = "\r\n// sys 1\r\n// sys 2";
    p.MiddleRunScripts = "// middle 1\r\n// middle 2";
    // No record anywhere: the input record is empty, and no "type " goes
    // into the text.
    p.RunScript = "function Helper(a: Integer): Integer;\r\nbegin\r\n  Result := a + 1;\r\nend;";
    if (c.level == dsSysLevel)
      p.MiddleRunScripts = "function Mid(a: Integer): Integer; begin Result := Helper(a); end;";
    session.ToggleBreakpoint(3);
    bool heldAtOffset = false;
    auto after = session.RunEngine().OnAfterExecute;
    session.RunEngine().OnAfterExecute = [&](script::Engine& e) {
      heldAtOffset = e.Debug().HasBreakpoint("", 3 + c.offset) && !e.Debug().HasBreakpoint("", 3);
      after(e);
    };
    size_t before = session.RunScriptMessages().size();
    session.Compile(p);
    session.RunEngine().OnAfterExecute = after;
    EXPECT_EQ(Lines(session.RunScriptMessages().begin() + long(before), session.RunScriptMessages().end()),
              (Lines{"Succesfully compiled", "Succesfully Execute"}))
        << session.RunEngine().Script;
    EXPECT_EQ(session.LineOffset(), c.offset);
    EXPECT_TRUE(heldAtOffset);
    EXPECT_TRUE(session.RunEngine().Debug().HasBreakpoint("", 3));
    session.ToggleBreakpoint(3);
    EXPECT_TRUE(session.Breakpoints().empty());
  }
}

TEST_F(TestSessionFixture, ClosingWhilePausedEndsTheRunQuietly) {
  session.ToggleBreakpoint(2);
  session.ToggleBreakpoint(4);
  host.user.push_back([&] { session.StopForClose(); });
  session.Compile(RunPattern());
  EXPECT_FALSE(session.RunScriptExecuting());
  EXPECT_TRUE(host.user.empty());
  // No full-script window while the designer closes; the breakpoints are
  // back for the next time.
  EXPECT_TRUE(host.fullScripts.empty());
  EXPECT_EQ(session.RunScriptMessages().back().rfind("Runtime Error: ", 0), 0u) << session.RunScriptMessages().back();
  EXPECT_EQ(session.Breakpoints(), (std::vector<int32_t>{2, 4}));
}

TEST_F(TestSessionFixture, GutterClickWhilePausedLandsOnItsScriptRowAndStays) {
  session.ToggleBreakpoint(2);
  int pauses = 0;
  host.user.push_back([&] {
    ++pauses;
    session.ToggleBreakpoint(4);
    EXPECT_TRUE(session.RunEngine().Debug().HasBreakpoint("", 44));
    session.Compile(RunPattern());
  });
  host.user.push_back([&] {
    ++pauses;
    EXPECT_EQ(session.StopLine(), 45);
    EXPECT_EQ(session.GutterGlyph(4), 2);
    session.Compile(RunPattern());
  });
  session.Compile(RunPattern());
  EXPECT_EQ(pauses, 2);
  EXPECT_EQ(session.Breakpoints(), (std::vector<int32_t>{2, 4}));
}

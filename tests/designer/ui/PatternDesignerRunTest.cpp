// Check: "Compile" and "Step over" in the pattern designer window, driven as
// a user would on the offscreen platform: a Run level pattern's form and run
// script messages in their lists, the missing input field refused, a
// breakpoint set in the editor's gutter pausing the run with its marks
// painted, F8 moving the execution line and F9 resuming, the variables list,
// closing the window while paused ending the run first, the sample product's
// patterns, and a run script posting to the user-interface program through
// the core the designer starts.
#include "designer/PatternTypes.h"
#include "designer/PluginFiles.h"
#include "designer/TestSession.h"
#include "designer/ui/PatternDesignerForm.h"
#include "designer/ui/ScriptEditor.h"
#include "controls/ElEdits.h"
#include "controls/Forms.h"
#include "controls/StdCtrls.h"
#include "controls/qt/QtControls.h"

#include <QAction>
#include <QApplication>
#include <QListWidget>
#include <QTest>
#include <QTimer>

#include <TempDirTest.h>
#include "FakePrograms.h"
#include "IcmpAllowed.h"
#include "ScopedRuntimeDir.h"
#include "forall/CoreStartUp.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>

using namespace designer;
using namespace designer::ui;
namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

namespace {

// Run script lines: 3 and 4 write, 5 sets the result.
constexpr const char* kRunScript =
    "function RunTest(Rec: TTestRec): TTestResult;\r\n"
    "begin\r\n"
    "  Writeln('one');\r\n"
    "  Writeln('two');\r\n"
    "  Result.Success := True;\r\n"
    "end;";

class PatternDesignerRunTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    ASSERT_NE(qApp, nullptr);
    controls::qt::InstallQtControls();
    fs::create_directories(Path("product/Languages"));
    std::ofstream(Path("product/Languages/English.lng")) << "[Info]\nLanguage=English\n";
  }

  // Opens the designer on a Run level pattern "Test"; `fields` false leaves
  // its input record empty.
  std::unique_ptr<TfrmMain> Open(bool fields = true, const char* runScript = kRunScript) {
    set.NewPlugin()->SetName("Tools");
    TDsNode* p = set.Plugin(0)->NewPattern();
    p->SetName("Test");
    p->SetKind(dsRunLevel);
    if (fields) p->SetTypes(TypesToText({{{"Src", "String", rtl::Variant(u"a")}}, {}}));
    p->SetFormScript("procedure Init;\r\nbegin\r\nend;");
    p->SetRunScript(runScript);
    auto w = std::make_unique<TfrmMain>();
    w->reportError = [this](const QString& text) { errors.push_back(text.toStdString()); };
    w->showMessage = [this](const QString& text) { messages.push_back(text.toStdString()); };
    w->showFullScript = [this](const QString&, const QString& text, int) { fullScripts.push_back(text.toStdString()); };
    w->SetPatternName(p->Name());
    w->SetProductDir(Path("product"));
    w->LoadLanguageList();
    w->LoadPattern(*p, set);
    w->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    window = w.get();
    return w;
  }

  // The user: clicks the test form's OK once it shows, and plays one
  // step each time the run is paused. Pausing with no step left fails and
  // ends the run, so a test cannot hang. With `key` the run starts with
  // that key typed into `keyTarget` instead of the command.
  void Compile(QWidget* keyTarget = nullptr, Qt::Key key = Qt::Key_F9) {
    QTimer user;
    user.setInterval(5);
    QObject::connect(&user, &QTimer::timeout, [this] {
      if (controls::TForm* f = window->Model().TestForm(); f && f->Visible()) {
        // Clicked, so the form script's OK handler fills the input record.
        if (auto* ok = dynamic_cast<controls::TButton*>(f->FindComponent(u"btOk"))) ok->Click();
        else f->SetModalResult(controls::mrOk);
      }
      if (!window->Session().Paused() || busy) return;
      if (steps.empty()) {
        ADD_FAILURE() << "paused with nothing left to do";
        window->Session().StopForClose();
        return;
      }
      auto next = std::move(steps.front());
      steps.pop_front();
      busy = true;
      next();
      busy = false;
    });
    user.start();
    if (keyTarget)
      QTest::keyClick(keyTarget, key);
    else
      window->acCompile()->trigger();
  }

  // A click in the run-script editor's marker margin beside `line` (from 1).
  static void ClickGutter(ScriptEditor& e, int line) {
    const long pos = e.positionFromLineIndex(line - 1, 0);
    const int y = int(e.SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0UL, pos)) + e.textHeight(line - 1) / 2;
    const int x = e.marginWidth(ScriptEditor::LineNumberMargin) + e.marginWidth(ScriptEditor::MarkerMargin) / 2;
    QTest::mouseClick(e.viewport(), Qt::LeftButton, {}, QPoint(x, y));
  }
  // A click into the editor's text, which gives it the keyboard.
  static void FocusByClick(ScriptEditor& e) {
    QTest::mouseClick(e.viewport(), Qt::LeftButton, {}, QPoint(e.viewport()->width() - 10, 5));
  }
  // The window in front again, as a click on it makes it once the test
  // form has gone.
  void Activate() {
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window));
  }

  static Lines Items(QListWidget& list) {
    Lines out;
    for (int i = 0; i < list.count(); ++i) out.push_back(list.item(i)->text().toStdString());
    return out;
  }
  static bool HasMarker(ScriptEditor& e, int line, int marker) {
    return (e.markersAtLine(line - 1) & (1u << marker)) != 0;
  }

  // Whether the character at (line, column), both as the user counts
  // them from 1 and 0, is drawn white.
  static bool WhiteAt(ScriptEditor& e, int line, int column) {
    const long pos = e.positionFromLineIndex(line - 1, column);
    return e.SendScintilla(QsciScintillaBase::SCI_INDICATORVALUEAT, 9, pos) != 0;
  }

  TDsStruct set;
  TfrmMain* window = nullptr;
  std::deque<std::function<void()>> steps;
  bool busy = false;
  Lines errors, messages, fullScripts;
};

// With the core started as the designer starts it, a run script reaches the
// product's other programs: PostStringToUI arrives at the (fake)
// user-interface program.
TEST_F(PatternDesignerRunTest, ARunScriptPostsToTheUserInterfaceProgram) {
  ScopedRuntimeDir runtime;
  FakeLog fakes(runtime.Path() + "/fakes.log");
  forall::CoreStartUp();
  struct ShutDown {
    ~ShutDown() { forall::CoreShutDown(); }
  } shutDown;
  FakeProgram ui("CorvanUI.exe", fakes);
  ASSERT_TRUE(ui.Ready());
  auto w = Open(true,
                "function RunTest(Rec: TTestRec): TTestResult;\r\n"
                "begin\r\n"
                "  PostStringToUI(20, 'from the pattern', 7, 8);\r\n"
                "  Result.Success := True;\r\n"
                "end;");
  Compile();
  EXPECT_EQ(Items(*w->RunMessagesList()), (Lines{"Succesfully compiled", "Succesfully Execute"}));
  const std::string queue = "ui queCorvanUI" + std::to_string(ui.Pid()) + " ";
  std::vector<std::string> got = fakes.WaitFor(queue, 1);
  ASSERT_EQ(got.size(), 1u) << ::testing::PrintToString(fakes.Lines());
  EXPECT_EQ(got[0], queue + "20 7 8 from the pattern");
}

TEST_F(PatternDesignerRunTest, CompileShowsBothScriptsMessages) {
  auto w = Open();
  Compile();
  EXPECT_EQ(Items(*w->FormMessagesList()), (Lines{"Succesfully compiled", "Successfully executed"}));
  EXPECT_EQ(Items(*w->RunMessagesList()), (Lines{"Succesfully compiled", "one", "two", "Succesfully Execute"}));
  EXPECT_TRUE(fullScripts.empty()) << fullScripts.front();
  EXPECT_TRUE(errors.empty());
  // The run is over: nothing painted as stopped.
  for (int line = 1; line <= 6; ++line)
    EXPECT_EQ(w->RunScriptEditor()->markersAtLine(line - 1), 0u) << line;
  // A second compile lists the form script's messages afresh.
  Compile();
  EXPECT_EQ(Items(*w->FormMessagesList()), (Lines{"Succesfully compiled", "Successfully executed"}));
}

TEST_F(PatternDesignerRunTest, AnInputRecordWithoutFieldsIsRefused) {
  auto w = Open(false);
  Compile();
  EXPECT_EQ(messages, (Lines{"TInputRec = must contain one field or more"}));
  EXPECT_EQ(w->ActivePage(), TDesignerPage::Types);
  EXPECT_EQ(w->RunMessagesList()->count(), 0);
}

// The keys of the Run menu typed with the focus in the run-script editor,
// and the breakpoint set with a click in its gutter.
TEST_F(PatternDesignerRunTest, BreakpointPausesStepOverMovesAndCompileResumes) {
  auto w = Open();
  w->SetActivePage(TDesignerPage::RunScript);
  Activate();
  ScriptEditor& e = *w->RunScriptEditor();
  ClickGutter(e, 3);
  ASSERT_TRUE(w->Session().HasBreakpoint(3));
  FocusByClick(e);
  ASSERT_TRUE(e.hasFocus());
  bool paused = false, stepped = false;
  steps.push_back([&] {
    paused = true;
    EXPECT_EQ(w->Session().ExecutionLine(), 3);
    EXPECT_TRUE(HasMarker(e, 3, 3));  // glyph 2: stopped on a breakpoint
    EXPECT_TRUE(HasMarker(e, 3, 4));  // white on red
    // The white text ends with the line's text: the CR LF and the next
    // line keep their colours.
    EXPECT_TRUE(WhiteAt(e, 3, 2));
    EXPECT_TRUE(WhiteAt(e, 3, 16));
    EXPECT_FALSE(WhiteAt(e, 3, 17));
    EXPECT_FALSE(WhiteAt(e, 4, 0));
    // Globals, then the routine's own.
    Lines vars = Items(*w->VariablesList());
    auto glRec = std::find(vars.begin(), vars.end(), "GLREC");
    ASSERT_NE(glRec, vars.end());
    EXPECT_NE(std::find(glRec, vars.end(), "Rec"), vars.end());
    QListWidgetItem* item = w->VariablesList()->item(int(glRec - vars.begin()));
    Q_EMIT w->VariablesList()->itemDoubleClicked(item);
    EXPECT_EQ(w->VariablesList()->item(int(glRec - vars.begin()))->text().left(8), "GLREC : ");
    Activate();
    FocusByClick(e);
    QTest::keyClick(&e, Qt::Key_F8);
  });
  steps.push_back([&] {
    stepped = true;
    EXPECT_EQ(w->Session().ExecutionLine(), 4);
    EXPECT_TRUE(HasMarker(e, 4, 5));  // white on blue
    EXPECT_FALSE(HasMarker(e, 4, 4));
    EXPECT_TRUE(HasMarker(e, 3, ScriptEditor::BreakpointMarker));
    EXPECT_EQ(Items(*w->RunMessagesList()).back(), "one");
    QTest::keyClick(&e, Qt::Key_F9);  // resumes
  });
  Compile(&e, Qt::Key_F9);
  EXPECT_TRUE(paused);
  EXPECT_TRUE(stepped);
  EXPECT_EQ(Items(*w->RunMessagesList()), (Lines{"Succesfully compiled", "one", "two", "Succesfully Execute"}));
  EXPECT_EQ(e.Breakpoints(), (std::vector<int>{3}));
  // Breakpoint lines stay white on red; nothing is stopped or executing.
  EXPECT_TRUE(HasMarker(e, 3, 4));
  for (int line = 1; line <= 6; ++line) {
    EXPECT_FALSE(HasMarker(e, line, 3)) << line;
    EXPECT_FALSE(HasMarker(e, line, 5)) << line;
    EXPECT_FALSE(HasMarker(e, line, ScriptEditor::ExecutionMarker)) << line;
  }
}

TEST_F(PatternDesignerRunTest, ClosingWhilePausedEndsTheRunFirst) {
  auto w = Open();
  w->RunScriptEditor()->ToggleBreakpoint(3);
  w->RunScriptEditor()->ToggleBreakpoint(4);
  bool paused = false;
  steps.push_back([&] {
    paused = true;
    w->reject();
    // Still open until the run has ended.
    EXPECT_TRUE(w->isVisible());
  });
  Compile();
  EXPECT_TRUE(paused);
  EXPECT_FALSE(w->Session().RunScriptExecuting());
  EXPECT_FALSE(w->isVisible());
  EXPECT_EQ(w->result(), QDialog::Rejected);
}

}  // namespace

// A control renamed after it was inserted is the script's variable under its
// new name, bound to the test form's control of that name.
TEST_F(PatternDesignerRunTest, ARenamedControlIsSeenUnderItsNewName) {
  auto w = Open();
  auto* edit = new controls::TElEdit(&w->Model().WorkPanel());
  edit->SetName(u"ElEdit1");
  edit->SetParent(&w->Model().WorkPanel());
  w->Model().ControlInserted(edit);
  ASSERT_GE(w->Model().ValidateName(u"ElEdit1", u"edName"), 0);
  edit->SetName(u"edName");
  w->FormScriptEditor()->setText("procedure Init;\r\nbegin\r\n  edName.Text := 'x';\r\n  Writeln(edName.Text);\r\nend;");
  Compile();
  EXPECT_EQ(Items(*w->FormMessagesList()), (Lines{"Succesfully compiled", "Successfully executed"}));
  EXPECT_EQ(Items(*w->RunMessagesList()), (Lines{"x", "Succesfully compiled", "one", "two", "Succesfully Execute"}));
}

// A form-script handler that raises when the user clicks the shown test
// form cannot unwind into Qt's event loop (that aborts the process): it is
// listed as the form script's runtime error, at the raising line, and the
// click's modal result still ends the form so the run goes on.
TEST_F(PatternDesignerRunTest, AHandlerThatRaisesFromAClickIsListedAsARuntimeError) {
  auto w = Open();
  w->FormScriptEditor()->setText(
      "procedure Boom(Sender: TObject);\r\nbegin\r\n  RaiseException(erCustomError, 'boom');\r\nend;\r\n"
      "procedure Init;\r\nbegin\r\n  btOk.OnClick := @Boom;\r\nend;");
  bool clicked = false;
  QTimer user;
  user.setInterval(5);
  QObject::connect(&user, &QTimer::timeout, [&] {
    controls::TForm* f = window->Model().TestForm();
    if (clicked || f == nullptr || !f->Visible()) return;
    auto* ok = dynamic_cast<controls::TControl*>(f->FindComponent(u"btOk"));
    QWidget* button = ok != nullptr ? controls::qt::WidgetOf(*ok) : nullptr;
    if (button == nullptr) {
      ADD_FAILURE() << "the test form's OK button has no widget";
      f->SetModalResult(controls::mrCancel);
      return;
    }
    clicked = true;
    QTest::mouseClick(button, Qt::LeftButton);
  });
  user.start();
  window->acCompile()->trigger();
  ASSERT_TRUE(clicked);
  Lines form = Items(*w->FormMessagesList());
  ASSERT_EQ(form.size(), 3u) << ::testing::PrintToString(form);
  EXPECT_EQ(form[0], "Succesfully compiled");
  EXPECT_EQ(form[1].rfind("Runtime Error: boom at [", 0), 0u) << form[1];
  EXPECT_EQ(form[1].find("[0:0]"), std::string::npos) << form[1];
  EXPECT_EQ(form[2], "Successfully executed");
  EXPECT_EQ(Items(*w->RunMessagesList()), (Lines{"Succesfully compiled", "one", "two", "Succesfully Execute"}));
}

namespace {

// The loaders' view of the main tree, which this test never shows.
struct NoTree : TDsTree {
  Node AddChild(Node, TDsObject*) override { return this; }
  void DeleteChildren(Node) override {}
  void Expand(Node) override {}
};

// A click on a compiler message goes to its line: in the run-script editor
// for a line of its own text, in the "Full script" window for a line of
// the part the designer adds around it.
TEST_F(PatternDesignerRunTest, AClickOnAMessageGoesToItsLine) {
  std::vector<int> positions;
  auto w = Open(true,
                "function RunTest(Rec: TTestRec): TTestResult;\r\n"
                "begin\r\n"
                "  Result.Success := Nonsense;\r\n"
                "end;");
  w->showFullScript = [&](const QString&, const QString&, int position) { positions.push_back(position); };
  Compile();
  ASSERT_FALSE(positions.empty());  // the compile itself shows the script once
  positions.clear();
  QListWidget& list = *w->RunMessagesList();
  ASSERT_GE(list.count(), 1);
  w->SetActivePage(TDesignerPage::RunScript);
  QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualItemRect(list.item(0)).center());
  EXPECT_EQ(w->RunScriptEditor()->CaretLine(), 3);
  EXPECT_TRUE(positions.empty());

  // No function of the pattern's name: the call the designer adds fails.
  auto w2 = Open(true, "function Other(Rec: TTestRec): TTestResult;\r\nbegin\r\nend;");
  w2->showFullScript = [&](const QString&, const QString&, int position) { positions.push_back(position); };
  Compile();
  positions.clear();
  QListWidget& list2 = *w2->RunMessagesList();
  ASSERT_GE(list2.count(), 1);
  w2->SetActivePage(TDesignerPage::RunScript);
  const int caret = w2->RunScriptEditor()->CaretLine();
  QTest::mouseClick(list2.viewport(), Qt::LeftButton, {}, list2.visualItemRect(list2.item(0)).center());
  ASSERT_EQ(positions.size(), 1u);
  EXPECT_GT(positions[0], 0);
  EXPECT_EQ(w2->RunScriptEditor()->CaretLine(), caret);
}

// The breakpoint margin has a colour of its own beside the line numbers,
// and a click on a line number sets a breakpoint as well.
TEST_F(PatternDesignerRunTest, TheBreakpointMarginIsSeenAndTheLineNumbersSetBreakpointsToo) {
  auto w = Open();
  w->SetActivePage(TDesignerPage::RunScript);
  ScriptEditor& e = *w->RunScriptEditor();
  QApplication::processEvents();
  const QImage shot = e.grab().toImage();
  const int numbers = e.marginWidth(ScriptEditor::LineNumberMargin);
  const int y = e.height() - 20;  // below the text: the margins' own colours
  const QColor numberColour(shot.pixel(2, y));
  const QColor markerColour(shot.pixel(numbers + e.marginWidth(ScriptEditor::MarkerMargin) / 2, y));
  EXPECT_EQ(markerColour, ScriptEditor::BreakpointMarginColor());
  EXPECT_NE(markerColour, numberColour);

  const long pos = e.positionFromLineIndex(1, 0);
  const int lineY = int(e.SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0UL, pos)) + e.textHeight(1) / 2;
  QTest::mouseClick(e.viewport(), Qt::LeftButton, {}, QPoint(numbers / 2, lineY));
  EXPECT_TRUE(e.HasBreakpoint(2));
  EXPECT_TRUE(w->Session().HasBreakpoint(2));
}

}  // namespace

// The sample product's Run level patterns compile with everything else of
// the sample in their full texts and run with what their test forms show
// first (the designed defaults).
TEST_F(PatternDesignerRunTest, TheSampleRunLevelPatternsCompileAndRun) {
  NoTree tree;
  TDsAT root;
  root.SetName(kActionsTreeRootName);
  const std::string sample = std::string(CV_TEST_DIR) + "/../../../samples/Product";
  ASSERT_EQ(set.LoadAll(tree, &tree, root, &tree, sample + "/Plugins"), Lines{});
  struct Case {
    const char* pattern;
    Lines runMessages;
  } cases[] = {
      {"CopyFile",
       {"Succesfully compiled", "Source: ", "Destination: ", "The source file can not be read", "Succesfully Execute"}},
      // The ping goes out for real: localhost answers where this process may
      // send ICMP echo requests.
      {"PingHost",
       {"Succesfully compiled", "Ping localhost, timeout 1000 ms",
        IcmpAllowed() ? "localhost answered" : "localhost did not answer", "Succesfully Execute"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    TDsNode* pattern = nullptr;
    for (int i = 0; i < set.Count() && !pattern; ++i)
      for (int j = 0; j < set.Plugin(i)->Count(); ++j)
        if (set.Plugin(i)->Pattern(j)->Name() == c.pattern) pattern = set.Plugin(i)->Pattern(j);
    ASSERT_NE(pattern, nullptr);
    ASSERT_EQ(pattern->Kind(), dsRunLevel);
    auto w = std::make_unique<TfrmMain>();
    w->reportError = [this](const QString& text) { errors.push_back(text.toStdString()); };
    w->showFullScript = [this](const QString&, const QString& text, int) { fullScripts.push_back(text.toStdString()); };
    w->SetPatternName(pattern->Name());
    w->SetProductDir(sample);
    w->LoadPattern(*pattern, set);
    w->show();
    window = w.get();
    Compile();
    EXPECT_EQ(Items(*w->FormMessagesList()), (Lines{"Succesfully compiled", "Successfully executed"}));
    EXPECT_EQ(Items(*w->RunMessagesList()), c.runMessages);
    EXPECT_TRUE(fullScripts.empty()) << fullScripts.front();
    EXPECT_TRUE(errors.empty());
  }
}

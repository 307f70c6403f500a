// Check: the pattern designer window as a user drives it on the offscreen
// platform: the pages and commands of each level, OK writing the pattern
// back and Cancel leaving it untouched, a form that cannot be read stopping
// the opening (so OK can never store an empty form over it), the two
// generators with their confirmation, the help template, the caret label,
// searching only in the script pages, and "Design" on the main window
// opening the designer and enabling "Save" after OK.
#include "designer/PatternScripts.h"
#include "designer/ui/FunctionsPage.h"
#include "designer/ui/MainTreeModel.h"
#include "designer/ui/PatternDesignerForm.h"
#include "designer/ui/PatternLanguagesPage.h"
#include "designer/ui/PluginsForm.h"
#include "designer/ui/ScriptEditor.h"
#include "designer/ui/TypesPage.h"
#include "designer/ui/VarRecForm.h"
#include "classes/ClassInfo.h"
#include "controls/Controls.h"
#include "controls/qt/QtControls.h"
#include "designer/ui/FormDesigner.h"
#include "designer/ui/FuncForm.h"
#include "designer/ui/Palette.h"
#include "designer/ui/PropertyInspector.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>
#include <QTimer>
#include <QToolButton>

#include <TempDirTest.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace designer;
using namespace designer::ui;
namespace fs = std::filesystem;

namespace {

class PatternDesignerFormTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    ASSERT_NE(qApp, nullptr);
    controls::qt::InstallQtControls();
    fs::create_directories(Path("product/Languages"));
    for (const char* l : {"English", "German", "Russian"})
      std::ofstream(Path(std::string("product/Languages/") + l + ".lng")) << "[Info]\nLanguage=" << l << "\n";
  }
  void TearDown() override {
    ScriptSearchMemory() = {};
    TempDirTest::TearDown();
  }

  TDsNode& NewPattern(const std::string& name, uint8_t level) {
    if (set.Count() == 0) set.NewPlugin()->SetName("Tools");
    TDsNode* p = set.Plugin(0)->NewPattern();
    p->SetName(name);
    p->SetKind(level);
    return *p;
  }

  // Opens the designer as "Design" does; questions are answered by `answer`.
  std::unique_ptr<TfrmMain> Open(TDsNode& pattern) {
    auto w = std::make_unique<TfrmMain>();
    w->askYesNo = [this](const QString& text, const QString& title) {
      asked.push_back((title + ": " + text).toStdString());
      return answer;
    };
    w->reportError = [this](const QString& text) { errors.push_back(text.toStdString()); };
    w->SetPatternName(pattern.Name());
    w->SetProductDir(Path("product"));
    w->LoadLanguageList();
    w->LoadPattern(pattern, set);
    w->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    return w;
  }
  static std::string VisiblePages(TfrmMain& w) {
    std::string s;
    for (int i = 0; i < w.Pages()->count(); ++i)
      if (w.Pages()->isTabVisible(i)) s += (s.empty() ? "" : ",") + w.Pages()->tabText(i).toStdString();
    return s;
  }
  static QAction* Action(TfrmMain& w, const char* name) {
    QAction* a = w.findChild<QAction*>(name);
    EXPECT_NE(a, nullptr) << name;
    return a;
  }

  // The window in front with the keyboard, as a click on it makes it.
  static void Activate(TfrmMain& w) {
    w.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&w));
  }
  static QWidget* Overlay(TfrmMain& w) { return w.Designer()->findChild<QWidget*>("FormDesignerOverlay"); }
  static QPoint At(int x, int y) { return QPoint(kWorkPanelLeft + x, kWorkPanelTop + y); }
  // A palette button and then the panel, both with the mouse.
  static void Place(TfrmMain& w, const QString& cls, QPoint p) {
    QTest::mouseClick(w.ControlPalette()->Button(cls), Qt::LeftButton);
    QTest::mouseClick(Overlay(w), Qt::LeftButton, {}, p);
  }
  static std::string Entries(TfrmMain& w) {
    QStringList e;
    for (int i = 0; i < w.ControlBox()->count(); ++i) e << w.ControlBox()->itemText(i);
    return e.join(",").toStdString();
  }
  static controls::TControl* Designed(TfrmMain& w, const char16_t* name) {
    return dynamic_cast<controls::TControl*>(w.Model().FindDesignedControl(name));
  }
  // Opens a menu of the menu bar with a click on its title and clicks the
  // command in it; false (the menu closed with Esc) when the command was
  // greyed out.
  static bool ChooseFromMenu(TfrmMain& w, const QString& title, const char* actionName) {
    auto* bar = w.findChild<QMenuBar*>("MainMenu");
    QAction* command = w.findChild<QAction*>(actionName);
    EXPECT_TRUE(bar && command) << actionName;
    if (!bar || !command) return false;
    QMenu* menu = nullptr;
    for (QAction* a : bar->actions())
      if (a->text() == title) menu = a->menu();
    EXPECT_NE(menu, nullptr) << title.toStdString();
    if (!menu) return false;
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu->menuAction()).center());
    EXPECT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }));
    const bool enabled = command->isEnabled();
    if (enabled)
      QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(command).center());
    else
      QTest::keyClick(menu, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !menu->isVisible(); }));
    // The offscreen platform leaves the window inactive after a popup; a
    // window system gives it back its place in front.
    QTest::qWait(50);
    Activate(w);
    return enabled;
  }
  static void ShowTab(TfrmMain& w, TDesignerPage page) {
    Activate(w);
    QTabBar* tabs = w.Pages()->tabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(int(page)).center());
    EXPECT_EQ(w.ActivePage(), page);
  }

  TDsStruct set;
  bool answer = false;
  std::vector<std::string> asked, errors;
};

TEST_F(PatternDesignerFormTest, EachLevelShowsItsPagesAndCommands) {
  struct Case {
    uint8_t level;
    const char* pages;
    TDesignerPage active;
    bool generators;
    bool stepOverOnceConnected;
  };
  const Case cases[] = {
      {dsRunLevel, "Design,Languages,Types,Form script,Run script,Help template", TDesignerPage::Design, true, true},
      {dsMiddleLevel, "Functions,Run script", TDesignerPage::Functions, false, false},
      {dsSysLevel, "Run script", TDesignerPage::RunScript, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.level));
    auto w = Open(NewPattern("P" + std::to_string(c.level), c.level));
    EXPECT_EQ(w->windowTitle(), "Task designer");
    EXPECT_EQ(VisiblePages(*w), c.pages);
    EXPECT_EQ(w->ActivePage(), c.active);
    EXPECT_EQ(Action(*w, "acGenFormScript")->isEnabled(), c.generators);
    EXPECT_EQ(Action(*w, "acGenRunScript")->isEnabled(), c.generators);
    EXPECT_EQ(Action(*w, "acCompile")->shortcut(), QKeySequence(Qt::Key_F9));
    EXPECT_EQ(Action(*w, "acStepOver")->shortcut(), QKeySequence(Qt::Key_F8));
    EXPECT_TRUE(Action(*w, "acCompile")->isEnabled());
    EXPECT_EQ(Action(*w, "acStepOver")->isEnabled(), c.stepOverOnceConnected);
    // The design panel has no focus: the edit commands are off.
    for (const char* name : {"acCut", "acCopy", "acPaste", "acDelete"}) EXPECT_FALSE(Action(*w, name)->isEnabled());
  }
}

TEST_F(PatternDesignerFormTest, OkWritesThePatternBackAndCancelWritesNothing) {
  TDsNode& p = NewPattern("Copy", dsRunLevel);
  p.SetRunScript("old run");
  p.SetFormScript("old form");
  p.SetTypes(TypesToText({{{"Src", "String", rtl::Variant(u"a")}}, {}}));
  const std::string types = p.Types();

  auto edit = [](TfrmMain& w) {
    w.RunScriptEditor()->setText("new run");
    w.FormScriptEditor()->setText("new form");
    w.TypesPage()->askField = [](TVarRecForm& d) {
      d.SetFieldName("Count");
      d.SetFieldType("Integer");
      return true;
    };
    w.TypesPage()->NewField(TTypesGrid::Result);
  };
  {
    auto w = Open(p);
    EXPECT_EQ(w->TypesPage()->Caption(TTypesGrid::Input)->text(), "TCopyRec");
    EXPECT_EQ(w->TypesPage()->Caption(TTypesGrid::Result)->text(), "TCopyResult");
    EXPECT_EQ(w->RunScriptEditor()->text(), "old run");
    edit(*w);
    QTest::keyClick(w->RunScriptEditor(), Qt::Key_Escape);  // Esc belongs to the editor, not to Cancel
    EXPECT_TRUE(w->isVisible());
    // Changed work is not thrown away without asking: No keeps the window.
    answer = false;
    QTest::mouseClick(w->findChild<QPushButton*>("btCancel"), Qt::LeftButton);
    EXPECT_EQ(asked, (std::vector<std::string>{"Task designer: Discard changes?"}));
    EXPECT_TRUE(w->isVisible());
    answer = true;
    QTest::mouseClick(w->findChild<QPushButton*>("btCancel"), Qt::LeftButton);
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(w->result(), QDialog::Rejected);
  }
  // Nothing changed: Cancel closes without a question.
  {
    asked.clear();
    auto w = Open(p);
    QTest::mouseClick(w->findChild<QPushButton*>("btCancel"), Qt::LeftButton);
    EXPECT_FALSE(w->isVisible());
    EXPECT_TRUE(asked.empty());
  }
  EXPECT_EQ(p.RunScript(), "old run");
  EXPECT_EQ(p.FormScript(), "old form");
  EXPECT_EQ(p.Types(), types);
  EXPECT_FALSE(p.Modified());

  {
    auto w = Open(p);
    edit(*w);
    w->findChild<QPushButton*>("btOk")->click();
    EXPECT_EQ(w->result(), QDialog::Accepted);
  }
  EXPECT_EQ(p.RunScript(), "new run");
  EXPECT_EQ(p.FormScript(), "new form");
  TPatternTypes stored = TypesFromText(p.Types());
  ASSERT_EQ(stored.Result.size(), 1u);
  EXPECT_EQ(stored.Result[0].Name, "Count");
  EXPECT_EQ(p.Form(), "");  // no controls: an empty form
  EXPECT_TRUE(p.Modified());

  // Reopened, "Success" is again the first result row, once.
  auto w = Open(p);
  QTableWidget* res = w->TypesPage()->Grid(TTypesGrid::Result);
  ASSERT_EQ(res->rowCount(), 2);
  EXPECT_EQ(res->item(0, 0)->text(), "Success");
  EXPECT_EQ(res->item(1, 0)->text(), "Count");
}

TEST_F(PatternDesignerFormTest, MiddleLevelFunctionsAreStoredOnOk) {
  TDsNode& p = NewPattern("Files", dsMiddleLevel);
  auto w = Open(p);
  EXPECT_EQ(w->FunctionsPage()->LanguageCombo()->count(), 2);  // German, Russian: not English
  w->FunctionsPage()->askFunc = [](TFuncForm& d) {
    d.SetValues("Copy", "CopyIt(S: String)", "Boolean", "NewGroup");
    return true;
  };
  w->FunctionsPage()->NewFunc();
  EXPECT_EQ(set.FuncStruct().IndexOf("NewGroup"), 0);  // at once, before OK
  EXPECT_TRUE(p.Funcs().empty());
  w->btOkClick();
  ASSERT_EQ(p.Funcs().size(), 1u);
  EXPECT_EQ(p.Funcs()[0]->PasName(), "CopyIt(S: String)");
  // Showing the row with no language chosen gave it an empty-named entry.
  EXPECT_EQ(p.Funcs()[0]->Languages(), (std::vector<std::string>{"German", "Russian", ""}));
}

TEST_F(PatternDesignerFormTest, AFormThatCannotBeReadStopsTheOpeningFromTheMainWindow) {
  std::ofstream(Path("CorvanDesigner.ini")) << "[Main]\nDir=" << Path("product") << "\n";
  fs::create_directories(Path("product/Plugins"));
  TfrmPlugins main(Path("CorvanDesigner.ini"));
  std::vector<std::string> mainErrors;
  main.reportError = [&](const QString& text) { mainErrors.push_back(text.toStdString()); };
  int runs = 0;
  main.runPatternDesigner = [&](TfrmMain& d) {
    ++runs;
    d.btOkClick();
    return d.result();
  };
  main.findChild<QAction*>("acNewPlugin")->trigger();
  main.findChild<QToolButton*>("tbNewPattern")->click();
  auto* pattern = static_cast<TDsNode*>(main.Model().FocusedObject());
  ASSERT_NE(pattern, nullptr);
  auto* design = main.findChild<QPushButton*>("btActpDesign");
  ASSERT_TRUE(design->isEnabled());

  // A readable pattern: OK in the designer enables "Save".
  main.Model().SetSaveState(true);
  ASSERT_FALSE(main.findChild<QAction*>("acSave")->isEnabled());
  design->click();
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(mainErrors.empty());
  EXPECT_TRUE(main.findChild<QAction*>("acSave")->isEnabled());
  EXPECT_TRUE(pattern->Modified());

  // Damaged form bytes: the user is told, the designer never shows, the bytes stay.
  const std::string damaged = "TPF0\x06garbage";
  pattern->SetForm(damaged);
  main.Model().SetSaveState(true);
  design->click();
  EXPECT_EQ(runs, 1);
  ASSERT_EQ(mainErrors.size(), 1u);
  EXPECT_NE(mainErrors[0].find("can not be read"), std::string::npos) << mainErrors[0];
  EXPECT_EQ(pattern->Form(), damaged);
  EXPECT_FALSE(main.findChild<QAction*>("acSave")->isEnabled());
}

TEST_F(PatternDesignerFormTest, GeneratorsAskFirstAndReplaceTheirScript) {
  TDsNode& p = NewPattern("Mail", dsRunLevel);
  p.SetRunScript("keep me");
  auto w = Open(p);
  answer = false;
  Action(*w, "acGenRunScript")->trigger();
  Action(*w, "acGenFormScript")->trigger();
  EXPECT_EQ(w->RunScriptEditor()->text(), "keep me");
  EXPECT_EQ(asked, (std::vector<std::string>{std::string(kGenConfirmTitle) + ": " + kGenRunScriptQuestion,
                                             std::string(kGenConfirmTitle) + ": " + kGenFormScriptQuestion}));
  answer = true;
  Action(*w, "acGenRunScript")->trigger();
  EXPECT_EQ(w->RunScriptEditor()->text(), QString::fromStdU16String(RunScriptText("Mail")));
  EXPECT_TRUE(w->RunScriptEditor()->text().startsWith("function RunMail(Rec: TMailRec): TMailResult;"));
  Action(*w, "acGenFormScript")->trigger();
  EXPECT_TRUE(w->FormScriptEditor()->text().contains("procedure Init;"));
}

TEST_F(PatternDesignerFormTest, HelpTemplateIsBuiltWhenItsPageIsShown) {
  auto w = Open(NewPattern("Mail", dsRunLevel));
  EXPECT_EQ(w->HelpMemo()->toPlainText(), "");
  w->SetActivePage(TDesignerPage::HelpTemplate);
  const QString text = w->HelpMemo()->toPlainText();
  EXPECT_TRUE(text.startsWith(QString::fromUtf8("[b]Миссия действия:[/b]"))) << text.toStdString();
  EXPECT_TRUE(text.endsWith(QString::fromUtf8("[i]Success[/i] - Результат выполнения действия, успешно или нет;")));
  EXPECT_EQ(w->LanguagesPage()->LanguageCombo()->currentText(), "Russian");
}

TEST_F(PatternDesignerFormTest, CaretLabelAndSearchFollowTheActivePage) {
  TDsNode& p = NewPattern("Mail", dsRunLevel);
  p.SetFormScript("abc\r\nabc");
  p.SetRunScript("x\r\nyy find");
  auto w = Open(p);
  int asks = 0;
  w->askSearch = [&](TScriptSearchDialog& d) {
    ++asks;
    d.TextCombo()->setEditText("find");
    return true;
  };
  Action(*w, "acSearch")->trigger();  // the Design page: nothing happens
  EXPECT_EQ(asks, 0);
  w->SetActivePage(TDesignerPage::RunScript);
  QTest::keyClick(w->RunScriptEditor(), Qt::Key_F, Qt::ControlModifier);
  EXPECT_EQ(asks, 1);
  EXPECT_EQ(w->RunScriptEditor()->selectedText(), "find");
  w->RunScriptEditor()->setCursorPosition(1, 2);
  QTest::qWait(20);  // the editor reports caret moves when it updates
  EXPECT_EQ(w->CaretLabel()->text(), "X: 3, Y:2");
  w->SetActivePage(TDesignerPage::FormScript);
  EXPECT_EQ(w->CaretLabel()->text(), "X: 1, Y:1");
}

QString Cell(QTableWidget* grid, int row, int column) {
  QTableWidgetItem* item = grid->item(row, column);
  return item ? item->text() : QString("<none>");
}

std::string Rows(QTableWidget* grid) {
  std::string s;
  for (int r = 0; r < grid->rowCount(); ++r) {
    if (r) s += "|";
    for (int c = 0; c < grid->columnCount(); ++c) s += (c ? "," : "") + Cell(grid, r, c).toStdString();
  }
  return s;
}

TEST_F(PatternDesignerFormTest, TypesPageEditsFieldsAndNeverTheSuccessRow) {
  auto w = Open(NewPattern("Copy", dsRunLevel));
  TTypesPage& page = *w->TypesPage();
  QTableWidget* inp = page.Grid(TTypesGrid::Input);
  QTableWidget* res = page.Grid(TTypesGrid::Result);
  std::function<void(TVarRecForm&)> fill;
  bool shownDefault = true;
  page.askField = [&](TVarRecForm& d) {
    shownDefault = d.NullBox()->isVisibleTo(&d);
    fill(d);
    return true;
  };
  EXPECT_EQ(Rows(inp), "");
  EXPECT_EQ(Rows(res), "Success,boolean,");

  fill = [](TVarRecForm& d) {
    d.SetFieldName("Src");
    d.SetFieldType("String");
    d.SetDefaultValue(rtl::Variant(u"a.txt"));
  };
  page.NewField(TTypesGrid::Input);
  EXPECT_TRUE(shownDefault);
  fill = [](TVarRecForm& d) {
    d.SetFieldName("Count");
    d.SetFieldType("Integer");
  };
  inp->setFocus();
  QTest::keyClick(res, Qt::Key_Insert);
  EXPECT_FALSE(shownDefault);  // result fields have no default
  EXPECT_EQ(Rows(inp), "Src,String,a.txt");
  EXPECT_EQ(Rows(res), "Success,boolean,|Count,Integer,");

  // The "Success" row: Enter, double click, the toolbar and Ctrl+Delete do nothing.
  bool asked = false;
  page.askField = [&](TVarRecForm&) { return asked = true; };
  res->setCurrentCell(0, 0);
  QTest::keyClick(res, Qt::Key_Return);
  Q_EMIT res->cellDoubleClicked(0, 0);
  w->findChild<QAction*>("TBItem16")->trigger();
  QTest::keyClick(res, Qt::Key_Delete, Qt::ControlModifier);
  w->findChild<QAction*>("TBItem17")->trigger();
  EXPECT_FALSE(asked);
  EXPECT_EQ(Rows(res), "Success,boolean,|Count,Integer,");

  // Edit prefills the dialog; Ctrl+Delete deletes the focused field.
  page.askField = [&](TVarRecForm& d) {
    EXPECT_EQ(d.FieldName(), "Src");
    EXPECT_EQ(d.FieldType(), "String");
    EXPECT_EQ(d.GetDefaultValue(), rtl::Variant(u"a.txt"));
    d.SetFieldName("Source");
    return true;
  };
  inp->setCurrentCell(0, 0);
  QTest::keyClick(inp, Qt::Key_Return);
  EXPECT_EQ(Rows(inp), "Source,String,a.txt");
  res->setCurrentCell(1, 0);
  QTest::keyClick(res, Qt::Key_Delete, Qt::ControlModifier);
  EXPECT_EQ(Rows(res), "Success,boolean,");
  EXPECT_TRUE(w->Model().Types().Result.empty());

  // A dialog closed with Cancel changes nothing.
  page.askField = [&](TVarRecForm&) { return false; };
  w->findChild<QAction*>("TBItem12")->trigger();
  QTest::keyClick(inp, Qt::Key_Return);
  EXPECT_EQ(Rows(inp), "Source,String,a.txt");
}

TEST_F(PatternDesignerFormTest, FunctionsPageShowsAndEditsDescriptionsPerLanguage) {
  TDsNode& p = NewPattern("Files", dsMiddleLevel);
  auto f = std::make_unique<forall::TDsFunc>();
  f->SetFuncName(u"Copy");
  f->SetPasName("CopyIt(S: String)");
  f->SetGroup("Files");
  f->Languages() = {"", "German"};
  f->Captions() = {"Copies", "Kopiert"};
  p.Funcs().push_back(std::move(f));
  set.FuncStruct().Add("Files");
  auto w = Open(p);
  TFunctionsPage& page = *w->FunctionsPage();
  EXPECT_EQ(Cell(page.Grid(), 0, 3), "Copies");  // no language chosen: the English one
  page.LanguageCombo()->setCurrentText("German");
  EXPECT_EQ(Cell(page.Grid(), 0, 3), "Kopiert");
  page.LanguageCombo()->setCurrentText("Russian");
  EXPECT_EQ(Cell(page.Grid(), 0, 3), "");
  page.Grid()->item(0, 3)->setText("Kopirovat");
  EXPECT_EQ(w->Model().Functions()[0].Descriptions, (std::vector<std::string>{"Copies", "Kopiert", "Kopirovat"}));

  page.askFunc = [](TFuncForm& d) {
    EXPECT_EQ(d.GroupCombo()->count(), 1);
    d.SetValues("Move", "MoveIt(S: String)", "Integer", "Moving");
    return true;
  };
  w->findChild<QAction*>("itNew")->trigger();
  EXPECT_EQ(Rows(page.Grid()), "Copy,CopyIt(S: String),Files,Kopirovat|Move,MoveIt(S: String),Moving,");
  EXPECT_EQ(set.FuncStruct().Groups(), (std::vector<std::string>{"Files", "Moving"}));

  page.Grid()->setCurrentCell(0, 0);
  page.askFunc = [](TFuncForm& d) {
    EXPECT_EQ(d.NameEdit()->text(), "Copy");
    EXPECT_EQ(d.GroupCombo()->currentText(), "Files");
    d.SetValues("Copy file", "CopyIt(S: String)", "Boolean", "files");  // the same group, other case
    return true;
  };
  w->findChild<QAction*>("itCor")->trigger();
  EXPECT_EQ(Cell(page.Grid(), 0, 0), "Copy file");
  EXPECT_EQ(set.FuncStruct().Groups().size(), 2u);
  page.Grid()->setCurrentCell(1, 0);
  w->findChild<QAction*>("itDel")->trigger();
  EXPECT_EQ(page.Grid()->rowCount(), 1);
  answer = true;  // discard the changed catalogue
  w->findChild<QPushButton*>("btCancel")->click();
  EXPECT_FALSE(asked.empty());
  EXPECT_EQ(p.Funcs()[0]->FuncName(), u"Copy");  // Cancel: the catalogue as it was
}

TEST_F(PatternDesignerFormTest, LanguagesPageStoresTranslationsOnlyForListedLanguagesAndCancelKeepsThem) {
  TDsNode& p = NewPattern("Copy", dsRunLevel);
  p.Langs().SetText("German", "lbPath", "Pfad");
  auto w = Open(p);
  TPatternDesigner& m = w->Model();
  auto add = [&](const char* cls, const char* name) {
    auto* c = dynamic_cast<controls::TControl*>(classes::GetClass(cls)->Create(&m.WorkPanel()));
    c->SetName(rtl::AnsiToWide(name));
    c->SetParent(&m.WorkPanel());
    m.ControlInserted(c);
    return c;
  };
  add("TElLabel", "lbPath")->SetCaption(u"Path");
  add("TElEdit", "edPath");
  w->SetActivePage(TDesignerPage::Languages);
  TPatternLanguagesPage& page = *w->LanguagesPage();
  EXPECT_EQ(Rows(page.Grid()), "lbPath,Path,");
  page.LanguageCombo()->setCurrentText("German");
  EXPECT_EQ(Rows(page.Grid()), "lbPath,Path,Pfad");
  page.Grid()->item(0, 2)->setText("Weg");
  EXPECT_EQ(p.Langs().GetText("German", "lbPath"), "Weg");

  page.LanguageCombo()->setEditText("Klingon");  // not listed: nothing can be edited or stored
  EXPECT_FALSE(page.Grid()->item(0, 2)->flags() & Qt::ItemIsEditable);
  page.Grid()->item(0, 2)->setText("x");
  EXPECT_EQ(p.Langs().GetText("Klingon", "lbPath"), "");

  answer = true;  // discard the two controls added
  w->findChild<QPushButton*>("btCancel")->click();
  EXPECT_EQ(p.Langs().GetText("German", "lbPath"), "Weg");
}

TEST_F(PatternDesignerFormTest, DesignPageKeepsControlBoxInspectorAndEditCommandsInStep) {
  auto w = Open(NewPattern("Copy", dsRunLevel));
  QWidget* overlay = w->Designer()->findChild<QWidget*>("FormDesignerOverlay");
  ASSERT_NE(overlay, nullptr);
  auto at = [](int x, int y) { return QPoint(kWorkPanelLeft + x, kWorkPanelTop + y); };
  auto insert = [&](const char* cls, QPoint p) {
    w->ControlPalette()->Button(cls)->click();
    QTest::mouseClick(overlay, Qt::LeftButton, {}, p);
  };
  auto entries = [&] {
    QStringList e;
    for (int i = 0; i < w->ControlBox()->count(); ++i) e << w->ControlBox()->itemText(i);
    return e.join(",").toStdString();
  };
  insert("TElEdit", at(40, 40));
  insert("TElLabel", at(40, 100));
  EXPECT_EQ(entries(), "ElEdit1:TElEdit,ElLabel1:TElLabel");
  // The control just inserted is the selected one, in the box and the inspector.
  EXPECT_EQ(w->ControlBox()->currentText(), "ElLabel1:TElLabel");
  ASSERT_EQ(w->Designer()->Selection().size(), 1u);
  EXPECT_EQ(w->Inspector()->Object(), w->Designer()->Selection()[0]);

  // The design panel's focus switches the four edit commands.
  w->Designer()->setFocus();
  QApplication::processEvents();
  for (const char* name : {"acCut", "acCopy", "acPaste", "acDelete"}) EXPECT_TRUE(Action(*w, name)->isEnabled());
  w->ControlBox()->setFocus();
  QApplication::processEvents();
  for (const char* name : {"acCut", "acCopy", "acPaste", "acDelete"}) EXPECT_FALSE(Action(*w, name)->isEnabled());

  // Choosing in the control box selects on the surface and shows the inspector.
  w->ControlBox()->setCurrentIndex(0);
  controls::TControl* edit = w->Designer()->Selection().empty() ? nullptr : w->Designer()->Selection()[0];
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->Name(), u"ElEdit1");
  EXPECT_EQ(w->Inspector()->Object(), edit);

  // A rename in the inspector renames the entry.
  EXPECT_TRUE(w->Inspector()->SetValueText("Name", "edName"));
  EXPECT_EQ(entries(), "edName:TElEdit,ElLabel1:TElLabel");

  // Delete, with the design panel focused, takes the entry and the inspector's object away.
  w->Designer()->setFocus();
  QApplication::processEvents();
  Action(*w, "acDelete")->trigger();
  EXPECT_EQ(entries(), "ElLabel1:TElLabel");
  EXPECT_EQ(w->Inspector()->Object(), nullptr);
  EXPECT_EQ(w->Model().Liners().size(), 1u);

  // A double click on a page control adds a tab sheet with the next free number.
  insert("TElPageControl", at(200, 40));
  ASSERT_EQ(w->Designer()->Selection().size(), 1u);
  controls::TControl* pages = w->Designer()->Selection()[0];
  QTest::mouseDClick(overlay, Qt::LeftButton, {}, w->Designer()->ControlRect(*pages).center());
  // The new sheet now covers the middle; select the page control itself again.
  w->Designer()->Select(pages);
  Q_EMIT w->Designer()->DblClick();
  EXPECT_NE(w->Model().FindDesignedControl(u"ElTabSheet1"), nullptr);
  EXPECT_NE(w->Model().FindDesignedControl(u"ElTabSheet2"), nullptr);
}

// A control clicked once (pressed and released where it stands) and
// deleted with the Delete key is gone for the mouse as well: moving the
// mouse afterwards touches nothing, and a control placed later stays
// where it was put.
TEST_F(PatternDesignerFormTest, AClickedControlDeletedWithTheKeyIsGoneForTheMouse) {
  auto w = Open(NewPattern("Copy", dsRunLevel));
  Activate(*w);
  QWidget* overlay = Overlay(*w);
  ASSERT_NE(overlay, nullptr);
  Place(*w, "TElEdit", At(40, 40));
  ASSERT_EQ(Entries(*w), "ElEdit1:TElEdit");
  QTest::mouseClick(overlay, Qt::LeftButton, {}, At(44, 44));
  ASSERT_TRUE(w->Designer()->hasFocus());
  QTest::keyClick(w->Designer(), Qt::Key_Delete);
  EXPECT_EQ(Entries(*w), "");
  EXPECT_EQ(Designed(*w, u"ElEdit1"), nullptr);
  for (int i = 0; i < 8; ++i) QTest::mouseMove(overlay, At(60 + 20 * i, 60 + 10 * i));

  Place(*w, "TElLabel", At(200, 200));
  controls::TControl* label = Designed(*w, u"ElLabel1");
  ASSERT_NE(label, nullptr);
  const QRect placed(label->Left(), label->Top(), label->Width(), label->Height());
  for (int i = 0; i < 8; ++i) QTest::mouseMove(overlay, At(20 + 30 * i, 300 - 20 * i));
  EXPECT_EQ(QRect(label->Left(), label->Top(), label->Width(), label->Height()), placed);
  EXPECT_EQ(Entries(*w), "ElLabel1:TElLabel");
}

// The Edit menu opened with the mouse while the design panel has the focus
// offers Cut, Copy, Paste and Delete, and they act on the selection; what
// is pasted reaches the control box and the Languages page.
TEST_F(PatternDesignerFormTest, EditMenuOpenedWithTheMouseCutsCopiesPastesAndDeletes) {
  auto w = Open(NewPattern("Copy", dsRunLevel));
  Activate(*w);
  QWidget* overlay = Overlay(*w);
  ASSERT_NE(overlay, nullptr);
  Place(*w, "TElLabel", At(40, 40));
  Place(*w, "TElEdit", At(40, 100));
  ASSERT_EQ(Entries(*w), "ElLabel1:TElLabel,ElEdit1:TElEdit");
  QTest::mouseClick(overlay, Qt::LeftButton, {}, At(42, 42));
  ASSERT_EQ(w->ControlBox()->currentText(), "ElLabel1:TElLabel");

  EXPECT_TRUE(ChooseFromMenu(*w, "&Edit", "acCopy"));
  EXPECT_TRUE(ChooseFromMenu(*w, "&Edit", "acPaste"));
  EXPECT_EQ(Entries(*w), "ElLabel1:TElLabel,ElEdit1:TElEdit,ElLabel2:TElLabel");
  // The copy is selected, in the box and in the inspector.
  EXPECT_EQ(w->ControlBox()->currentText(), "ElLabel2:TElLabel");
  EXPECT_EQ(w->Inspector()->Object(), Designed(*w, u"ElLabel2"));
  ASSERT_EQ(w->Model().Liners().size(), 3u);

  // Cut the edit, paste it back under its own name; then delete it.
  QTest::mouseClick(overlay, Qt::LeftButton, {}, At(44, 104));
  ASSERT_EQ(w->ControlBox()->currentText(), "ElEdit1:TElEdit");
  EXPECT_TRUE(ChooseFromMenu(*w, "&Edit", "acCut"));
  EXPECT_EQ(Entries(*w), "ElLabel1:TElLabel,ElLabel2:TElLabel");
  EXPECT_TRUE(ChooseFromMenu(*w, "&Edit", "acPaste"));
  EXPECT_EQ(Entries(*w), "ElLabel1:TElLabel,ElLabel2:TElLabel,ElEdit1:TElEdit");
  EXPECT_TRUE(ChooseFromMenu(*w, "&Edit", "acDelete"));
  EXPECT_EQ(Entries(*w), "ElLabel1:TElLabel,ElLabel2:TElLabel");
  EXPECT_EQ(w->Model().Liners().size(), 2u);
  EXPECT_EQ(w->Inspector()->Object(), nullptr);

  // A click into the inspector takes the keyboard there, and the four away.
  Activate(*w);
  QTest::mouseClick(overlay, Qt::LeftButton, {}, At(42, 42));
  QTreeWidget* inspector = w->Inspector()->Grid();
  QTest::mouseClick(inspector->viewport(), Qt::LeftButton, {}, QPoint(10, 10));
  ASSERT_FALSE(w->Designer()->hasFocus());
  EXPECT_FALSE(ChooseFromMenu(*w, "&Edit", "acDelete"));
  ShowTab(*w, TDesignerPage::Languages);
  QStringList keys;
  QTableWidget* grid = w->LanguagesPage()->Grid();
  for (int r = 0; r < grid->rowCount(); ++r) keys << grid->item(r, 0)->text();
  EXPECT_EQ(keys, QStringList({"ElLabel1", "ElLabel2"}));
  // Away from the Design page the four commands are off.
  EXPECT_FALSE(ChooseFromMenu(*w, "&Edit", "acCopy"));
}

// The Design page with the keyboard alone: Tab goes from the palette to
// the design panel and on to the control box; choosing an entry there with
// the arrow keys selects its control, which Shift+Tab, the arrows and
// Delete then move and delete on the panel.
TEST_F(PatternDesignerFormTest, TheDesignPageIsWorkedWithTheKeyboard) {
  TDsNode& p = NewPattern("Copy", dsRunLevel);
  auto w = Open(p);
  Activate(*w);
  Place(*w, "TElEdit", At(40, 40));
  Place(*w, "TElLabel", At(40, 100));
  QToolButton* last = w->ControlPalette()->Button("TPanel");
  last->setFocus(Qt::TabFocusReason);
  QTest::keyClick(last, Qt::Key_Tab);
  EXPECT_TRUE(w->Designer()->hasFocus()) << QApplication::focusWidget()->objectName().toStdString();
  QTest::keyClick(w->Designer(), Qt::Key_Tab);
  ASSERT_TRUE(w->ControlBox()->hasFocus()) << QApplication::focusWidget()->objectName().toStdString();
  w->ControlBox()->setCurrentIndex(-1);
  QTest::keyClick(w->ControlBox(), Qt::Key_Down);
  ASSERT_EQ(w->ControlBox()->currentText(), "ElEdit1:TElEdit");
  controls::TControl* edit = Designed(*w, u"ElEdit1");
  ASSERT_EQ(w->Designer()->Selection(), std::vector<controls::TControl*>{edit});
  QTest::keyClick(w->ControlBox(), Qt::Key_Tab, Qt::ShiftModifier);
  ASSERT_TRUE(w->Designer()->hasFocus());
  const int left = edit->Left();
  QTest::keyClick(w->Designer(), Qt::Key_Right);
  EXPECT_EQ(edit->Left(), left + FormDesigner::kGridSize);
  QTest::keyClick(w->Designer(), Qt::Key_Delete);
  EXPECT_EQ(Entries(*w), "ElLabel1:TElLabel");
}

// Ctrl+F and F3 typed while the focus is in a script editor search it.
TEST_F(PatternDesignerFormTest, SearchKeysWorkWithTheFocusInTheEditor) {
  TDsNode& p = NewPattern("Mail", dsRunLevel);
  p.SetFormScript("find\r\nx find\r\nfind");
  auto w = Open(p);
  Activate(*w);
  int asks = 0;
  w->askSearch = [&](TScriptSearchDialog& d) {
    ++asks;
    d.TextCombo()->setEditText("find");
    return true;
  };
  ShowTab(*w, TDesignerPage::FormScript);
  ScriptEditor* e = w->FormScriptEditor();
  QTest::mouseClick(e->viewport(), Qt::LeftButton, {}, QPoint(e->viewport()->width() - 5, 5));
  ASSERT_TRUE(e->hasFocus());
  auto selection = [e] {
    int lf = 0, i = 0, lt = 0, it = 0;
    e->getSelection(&lf, &i, &lt, &it);
    return QPoint(i, lf);
  };
  QTest::keyClick(e, Qt::Key_F, Qt::ControlModifier);
  EXPECT_EQ(asks, 1);
  EXPECT_EQ(selection(), QPoint(0, 0));
  QTest::keyClick(e, Qt::Key_F3);
  EXPECT_EQ(selection(), QPoint(2, 1));
  QTest::keyClick(e, Qt::Key_F3);
  EXPECT_EQ(selection(), QPoint(0, 2));
  EXPECT_EQ(e->selectedText(), "find");
  EXPECT_EQ(asks, 1);
}

// The real search dialog, answered with the keys: once it has closed the
// keyboard is back in the editor's window, so F3 goes on searching.
TEST_F(PatternDesignerFormTest, SearchAgainWorksOnceTheSearchDialogHasClosed) {
  TDsNode& p = NewPattern("Mail", dsRunLevel);
  p.SetRunScript("find\r\nx find\r\nfind");
  auto w = Open(p);
  w->askSearch = [](TScriptSearchDialog& d) { return d.exec() == QDialog::Accepted; };
  Activate(*w);
  ShowTab(*w, TDesignerPage::RunScript);
  ScriptEditor* e = w->RunScriptEditor();
  QTest::mouseClick(e->viewport(), Qt::LeftButton, {}, QPoint(e->viewport()->width() - 5, 5));
  bool typed = false;
  QTimer user;
  user.setInterval(10);
  QObject::connect(&user, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<TScriptSearchDialog*>(QApplication::activeModalWidget());
    if (typed || !dialog || !dialog->isVisible() || !QTest::qWaitForWindowActive(dialog, 200)) return;
    typed = true;
    dialog->TextCombo()->lineEdit()->selectAll();
    QTest::keyClicks(dialog->TextCombo()->lineEdit(), "find");
    QTest::keyClick(dialog->TextCombo()->lineEdit(), Qt::Key_Return);
  });
  user.start();
  QTest::keyClick(e, Qt::Key_F, Qt::ControlModifier);
  user.stop();
  ASSERT_TRUE(typed);
  QTest::qWait(50);
  int line = 0, index = 0;
  e->getCursorPosition(&line, &index);
  EXPECT_EQ(QPoint(index, line), QPoint(4, 0));
  QTest::keyClick(e, Qt::Key_F3);
  e->getCursorPosition(&line, &index);
  EXPECT_EQ(QPoint(index, line), QPoint(6, 1));
  EXPECT_TRUE(e->hasFocus());
}

// Designs a small form through the window as a user does (palette, clicks,
// a drag, the inspector), OK, Save, a fresh start from the saved files and
// the designer again: the form is the same, byte for byte. With
// CV_SCREENSHOT_DIR set the designer is also written there as a PNG.
TEST_F(PatternDesignerFormTest, ADesignedFormSurvivesOkSaveAndReload) {
  std::ofstream(Path("CorvanDesigner.ini")) << "[Main]\nDir=" << Path("product") << "\n";
  fs::create_directories(Path("product/Plugins"));
  std::string designed;
  {
    TfrmPlugins main(Path("CorvanDesigner.ini"));
    main.reportError = [&](const QString& text) { errors.push_back(text.toStdString()); };
    main.findChild<QAction*>("acNewPlugin")->trigger();
    main.findChild<QToolButton*>("tbNewPattern")->click();
    main.runPatternDesigner = [&](TfrmMain& d) {
      d.resize(1200, 800);
      d.show();
      EXPECT_TRUE(QTest::qWaitForWindowExposed(&d));
      EXPECT_EQ(d.ActivePage(), TDesignerPage::Design);
      QWidget* overlay = d.Designer()->findChild<QWidget*>("FormDesignerOverlay");
      EXPECT_NE(overlay, nullptr);
      if (!overlay) return int(QDialog::Rejected);
      auto at = [](int x, int y) { return QPoint(kWorkPanelLeft + x, kWorkPanelTop + y); };
      d.ControlPalette()->Button("TElEdit")->click();
      QTest::mouseClick(overlay, Qt::LeftButton, {}, at(40, 40));
      d.ControlPalette()->Button("TElComboBox")->click();
      QTest::mouseClick(overlay, Qt::LeftButton, {}, at(40, 100));
      EXPECT_EQ(d.ControlPalette()->ChosenClass(), "");  // released after the insertion
      QStringList entries;
      for (int i = 0; i < d.ControlBox()->count(); ++i) entries << d.ControlBox()->itemText(i);
      EXPECT_EQ(entries, QStringList({"ElEdit1:TElEdit", "ElComboBox1:TElComboBox"}));

      // Move the edit 16 pixels right and 8 down, then set its text in the inspector.
      QTest::mouseClick(overlay, Qt::LeftButton, {}, at(44, 44));
      EXPECT_EQ(d.ControlBox()->currentText(), "ElEdit1:TElEdit");
      QTest::mousePress(overlay, Qt::LeftButton, {}, at(44, 44));
      QTest::mouseMove(overlay, at(52, 48));
      QTest::mouseMove(overlay, at(60, 52));
      QTest::mouseRelease(overlay, Qt::LeftButton, {}, at(60, 52));
      auto* edit = dynamic_cast<controls::TControl*>(d.Model().FindDesignedControl(u"ElEdit1"));
      EXPECT_NE(edit, nullptr);
      if (!edit) return int(QDialog::Rejected);
      EXPECT_EQ(edit->Left(), 56);
      EXPECT_EQ(edit->Top(), 48);
      EXPECT_EQ(d.Inspector()->Object(), edit);
      EXPECT_TRUE(d.Inspector()->SetValueText("Text", "hello"));
      EXPECT_EQ(edit->Text(), u"hello");

      if (const char* shots = std::getenv("CV_SCREENSHOT_DIR")) {
        d.RunScriptEditor()->setText("function RunTask(Rec: TTaskRec): TTaskResult;\r\nbegin\r\n  Result.Success:=True;\r\nend;\r\n");
        d.RunScriptEditor()->SetBreakpoint(3, true);
        QApplication::processEvents();
        d.grab().save(QString(shots) + "/pattern-designer.png");
        const std::pair<TDesignerPage, const char*> pages[] = {
            {TDesignerPage::Languages, "languages"},   {TDesignerPage::Types, "types"},
            {TDesignerPage::FormScript, "form-script"}, {TDesignerPage::RunScript, "run-script"},
            {TDesignerPage::HelpTemplate, "help-template"},
        };
        for (const auto& [page, name] : pages) {
          d.SetActivePage(page);
          QApplication::processEvents();
          d.grab().save(QString(shots) + "/pattern-designer-" + name + ".png");
        }
        d.SetActivePage(TDesignerPage::Design);
      }
      designed = d.Model().GetFormData();
      d.findChild<QPushButton*>("btOk")->click();
      return d.result();
    };
    main.findChild<QPushButton*>("btActpDesign")->click();
    ASSERT_FALSE(designed.empty());
    EXPECT_TRUE(main.findChild<QAction*>("acSave")->isEnabled());
    main.findChild<QAction*>("acSave")->trigger();
    EXPECT_TRUE(errors.empty()) << errors.front();
  }

  TfrmPlugins main(Path("CorvanDesigner.ini"));
  main.reportError = [&](const QString& text) { errors.push_back(text.toStdString()); };
  TDsNode* pattern = main.Model().Plugins().Plugin(0)->Pattern(0);
  ASSERT_NE(pattern, nullptr);
  EXPECT_EQ(pattern->Form(), designed);
  std::function<MainTree::Item*(MainTree::Item*)> find = [&](MainTree::Item* i) -> MainTree::Item* {
    if (i->data == pattern) return i;
    for (auto& c : i->children)
      if (MainTree::Item* f = find(c.get())) return f;
    return nullptr;
  };
  main.FocusItem(find(main.Model().Tree().Top()));
  ASSERT_EQ(main.Model().FocusedObject(), pattern);
  std::string reopened;
  QStringList entries;
  main.runPatternDesigner = [&](TfrmMain& d) {
    reopened = d.Model().GetFormData();
    for (int i = 0; i < d.ControlBox()->count(); ++i) entries << d.ControlBox()->itemText(i);
    return int(QDialog::Rejected);
  };
  main.findChild<QPushButton*>("btActpDesign")->click();
  EXPECT_EQ(reopened, designed);
  EXPECT_EQ(entries, QStringList({"ElEdit1:TElEdit", "ElComboBox1:TElComboBox"}));
  EXPECT_TRUE(errors.empty()) << errors.front();
}

}  // namespace

// A caption translated on the designer's Languages page lives in memory
// until the main window's Languages page writes its file: closing the main
// window asks before it is lost, No keeps the window, and once "Save to
// file" has written the language nothing is asked.
TEST_F(PatternDesignerFormTest, ClosingTheMainWindowAsksBeforeUnwrittenTranslationsAreLost) {
  std::ofstream(Path("CorvanDesigner.ini")) << "[Main]\nDir=" << Path("product") << "\n";
  fs::create_directories(Path("product/Plugins"));
  TfrmPlugins main(Path("CorvanDesigner.ini"));
  main.askYesNo = [this](const QString& title, const QString& text) {
    asked.push_back((title + ": " + text).toStdString());
    return answer;
  };
  main.runPatternDesigner = [&](TfrmMain& d) {
    d.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&d));
    Activate(d);
    Place(d, "TElLabel", At(40, 40));
    ShowTab(d, TDesignerPage::Languages);
    QComboBox* combo = d.LanguagesPage()->LanguageCombo();
    QTest::mouseClick(combo, Qt::LeftButton);
    QTest::keyClicks(combo, "German");
    QTest::keyClick(combo, Qt::Key_Return);
    QTableWidget* grid = d.LanguagesPage()->Grid();
    EXPECT_EQ(grid->rowCount(), 1);
    if (grid->rowCount() == 1) {
      QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, grid->visualItemRect(grid->item(0, 2)).center());
      QTest::keyClicks(QApplication::focusWidget(), "Beschriftung");
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    }
    QTest::mouseClick(d.findChild<QPushButton*>("btOk"), Qt::LeftButton);
    return d.result();
  };
  main.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
  main.findChild<QAction*>("acNewPlugin")->trigger();
  main.findChild<QToolButton*>("tbNewPattern")->click();
  auto* pattern = static_cast<TDsNode*>(main.Model().FocusedObject());
  ASSERT_NE(pattern, nullptr);
  QTest::mouseClick(main.findChild<QPushButton*>("btActpDesign"), Qt::LeftButton);
  ASSERT_EQ(pattern->Langs().GetText("German", "ElLabel1"), "Beschriftung");

  answer = false;  // neither save the plug-ins nor discard the translation
  EXPECT_FALSE(main.close());
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0], "Save confirm: Do you want to save plugins ?");
  EXPECT_NE(asked[1].find("German"), std::string::npos) << asked[1];
  EXPECT_NE(asked[1].find("Discard changes?"), std::string::npos) << asked[1];
  EXPECT_TRUE(main.isVisible());

  // The Languages page: German chosen, "Save to file".
  main.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
  QTreeView* tree = main.Tree();
  const QModelIndex languages = main.TreeModel()->index(1, 0);
  ASSERT_EQ(languages.data().toString(), "Languages");
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(languages).center());
  auto* lang = main.findChild<QComboBox*>("cbLang");
  QTest::mouseClick(lang->lineEdit(), Qt::LeftButton);
  lang->lineEdit()->selectAll();
  QTest::keyClicks(lang->lineEdit(), "German");
  QTest::mouseClick(main.findChild<QPushButton*>("mxFlatButton1"), Qt::LeftButton);
  EXPECT_TRUE(fs::exists(Path("product/Languages/German_Plugins.plg")));
  asked.clear();
  EXPECT_TRUE(main.close());
  EXPECT_EQ(asked, (std::vector<std::string>{"Save confirm: Do you want to save plugins ?"}));
}

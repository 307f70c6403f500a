// Check: the main window, driven as a user drives it on the offscreen
// platform: a new plug-in and pattern typed into their name edits (a refused
// name shows the hint and gives the old name back), saved, and seen again
// after a restart; each node kind shows its page; closing asks before losing
// changes and stays open when saving fails, and after a whole Save (also of
// a dropped plug-in) closes without asking; drops in the tree follow the
// move rules. With CV_SCREENSHOT_DIR set, each page kind is also written
// there as a PNG.
#include "designer/ui/FullScriptForm.h"
#include "designer/ui/Hints.h"
#include "designer/ui/MainTreeModel.h"
#include "designer/ui/PluginsForm.h"
#include "designer/ui/SearchForm.h"
#include "designer/ui/SelPathForm.h"

#include "forall/ProductInfo.h"

#include <QAction>
#include <QComboBox>
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QLabel>
#include <QStatusBar>
#include <QToolBar>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include "designer/ui/Qsci.h"

#include <TempDirTest.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace designer;
using namespace designer::ui;
namespace fs = std::filesystem;

namespace {

// One application for all tests, gone before the process exits (Qt's
// thread storage is torn down before static destructors would run).
class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // The same checks run once more at a real X server (see CMakeLists);
    // everywhere else the offscreen platform keeps them display-free.
    const QByteArray platform = qgetenv("CV_TEST_QPA_PLATFORM");
    qputenv("QT_QPA_PLATFORM", platform.isEmpty() ? QByteArray("offscreen") : platform);
    app_ = std::make_unique<QApplication>(argc_, argv_);
  }
  void TearDown() override {
    delete &ErrorHintWindow();
    delete &HelperHintWindow();
    app_.reset();
  }

 private:
  int argc_ = 1;
  char name_[17] = "test_designer_ui";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
};
const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

void App() { ASSERT_NE(qApp, nullptr); }

class PluginsFormTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    App();
    fs::create_directories(Path("product/Plugins"));
    std::ofstream(Path("CorvanDesigner.ini")) << "[Main]\nDir=" << Path("product") << "\n";
  }
  void TearDown() override {
    ErrorHintWindow().HideHint();
    TempDirTest::TearDown();
  }

  // A window whose questions are answered by `answer` and whose error
  // messages are collected.
  std::unique_ptr<TfrmPlugins> Open() {
    auto w = std::make_unique<TfrmPlugins>(Path("CorvanDesigner.ini"));
    w->askYesNo = [this](const QString& title, const QString& text) {
      asked.push_back((title + ": " + text).toStdString());
      return answer;
    };
    w->reportError = [this](const QString& text) { errors.push_back(text.toStdString()); };
    w->resize(1000, 640);
    w->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    return w;
  }
  static QAction* Action(TfrmPlugins& w, const char* name) { return w.findChild<QAction*>(name); }
  template <typename T>
  static T* Child(TfrmPlugins& w, const char* name) {
    T* c = w.findChild<T*>(name);
    EXPECT_NE(c, nullptr) << name;
    return c;
  }
  static QString Page(TfrmPlugins& w) { return Child<QStackedWidget>(w, "pcPages")->currentWidget()->objectName(); }
  // Replaces the edit's text by typing, as a user would.
  static void Type(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
  }
  static MainTree::Item* Find(TfrmPlugins& w, const std::string& text) {
    std::function<MainTree::Item*(MainTree::Item*)> walk = [&](MainTree::Item* i) -> MainTree::Item* {
      for (auto& c : i->children) {
        if (w.Model().TextOf(c.get()) == text) return c.get();
        if (MainTree::Item* f = walk(c.get())) return f;
      }
      return nullptr;
    };
    return walk(w.Model().Tree().Top());
  }
  static std::string Children(TfrmPlugins& w, MainTree::Item* item) {
    std::string s;
    QModelIndex parent = w.TreeModel()->IndexOf(item);
    for (int i = 0; i < w.TreeModel()->rowCount(parent); ++i)
      s += (i ? "," : "") + w.TreeModel()->index(i, 0, parent).data().toString().toStdString();
    return s;
  }

  // Opens the menu of the menu bar and clicks its item, as a user does.
  static void Choose(TfrmPlugins& w, const QString& menuTitle, const QString& itemText) {
    QMenuBar* bar = w.menuBar();
    QMenu* menu = nullptr;
    for (QAction* a : bar->actions())
      if (a->text() == menuTitle) menu = a->menu();
    ASSERT_NE(menu, nullptr) << menuTitle.toStdString();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu->menuAction()).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); })) << menuTitle.toStdString();
    QAction* item = nullptr;
    for (QAction* a : menu->actions())
      if (a->text() == itemText) item = a;
    ASSERT_NE(item, nullptr) << itemText.toStdString();
    ASSERT_TRUE(item->isEnabled()) << itemText.toStdString();
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !menu->isVisible(); })) << itemText.toStdString();
  }

  bool answer = false;
  std::vector<std::string> asked, errors;
};

TEST_F(PluginsFormTest, CreateRenameWithARefusedNameSaveAndSeeThemAgain) {
  {
    auto w = Open();
    EXPECT_EQ(w->windowTitle().toStdString(), "Corvanta designer " + forall::FullVersion);
    EXPECT_FALSE(Action(*w, "acSave")->isEnabled());
    Action(*w, "acNewPlugin")->trigger();
    ASSERT_EQ(Page(*w), "tsPlugin");
    auto* name = Child<QLineEdit>(*w, "edPlName");
    EXPECT_EQ(name->text(), "Plugin0");

    Type(name, "My Tools");
    // The space was refused: the hint says why, the edit keeps the name so far.
    TErrorHintWindow& hint = ErrorHintWindow();
    EXPECT_EQ(name->text(), "MyTools");
    EXPECT_EQ(w->Model().TextOf(w->Model().Focused()), "MyTools");
    EXPECT_FALSE(hint.isVisible());  // later keys hid it
    Type(name, "My ");
    EXPECT_EQ(name->text(), "My");
    ASSERT_TRUE(hint.isVisible());
    EXPECT_EQ(hint.text(), "Plugin name can not contain spaces");
    EXPECT_GE(hint.geometry().top(), name->mapToGlobal(QPoint(0, name->height())).y());
    EXPECT_TRUE(Action(*w, "acSave")->isEnabled());
    if (const char* shots = std::getenv("CV_SCREENSHOT_DIR")) {
      // The hint is a window of its own: drawn into the window's picture where it stands.
      QPixmap picture = w->grab();
      QPainter painter(&picture);
      painter.drawPixmap(w->mapFromGlobal(hint.geometry().topLeft()), hint.grab());
      painter.end();
      picture.save(QString(shots) + "/refused-name.png");
    }
    QTest::keyRelease(name, Qt::Key_Space);
    EXPECT_TRUE(hint.isVisible());  // the release of the refused key keeps it
    QTest::keyClicks(name, "Tools");
    EXPECT_FALSE(hint.isVisible());
    EXPECT_EQ(name->text(), "MyTools");

    // A Run level pattern from the toolbar button, renamed; an empty name
    // gives the old one back without a hint.
    Child<QToolButton>(*w, "tbNewPattern")->click();
    ASSERT_EQ(Page(*w), "tsPattern");
    auto* pattern = Child<QLineEdit>(*w, "edTsName");
    Type(pattern, "Ping");
    QTest::keyClick(pattern, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(pattern, Qt::Key_Backspace);
    EXPECT_EQ(pattern->text(), "Ping");
    EXPECT_FALSE(hint.isVisible());
    EXPECT_TRUE(Child<QListWidget>(*w, "lbCats")->isVisible());
    EXPECT_EQ(Children(*w, Find(*w, "MyTools")), "Ping");

    Action(*w, "acSave")->trigger();
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_FALSE(Action(*w, "acSave")->isEnabled());
    EXPECT_TRUE(fs::exists(Path("product/Plugins/MyTools.cvpm")));
    w->close();
    EXPECT_TRUE(asked.empty());  // nothing modified: no question
  }
  auto w = Open();
  MainTree::Item* plugin = Find(*w, "MyTools");
  ASSERT_NE(plugin, nullptr);
  EXPECT_EQ(Children(*w, plugin), "Ping");
  w->FocusItem(Find(*w, "Ping"));
  EXPECT_EQ(Child<QLineEdit>(*w, "edTsName")->text(), "Ping");
  EXPECT_TRUE(w->Model().NothingModified());  // filling the page marked nothing
}

TEST_F(PluginsFormTest, EachNodeKindShowsItsPage) {
  fs::copy(std::string(CV_TEST_DIR) + "/../../../samples/Product", Path("product"),
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  auto w = Open();
  ASSERT_TRUE(w->StartUpProblems().empty()) << w->StartUpProblems().front();
  struct Case {
    const char* node;
    const char* page;
    const char* shot;
  } cases[] = {
      {"Options", "tsOptions", "options"},       {"Languages", "tsLanguages", "languages"},
      {"Plugins", "tsEmpty", "plugins"},         {"FileTools", "tsPlugin", "plugin"},
      {"PingHost", "tsPattern", "pattern-run"},  {"FileHelpers", "tsPattern", "pattern-sys"},
      {"Diagnostics", "tsTreeNode", "tree-node"}, {"Action nodes", "tsEmpty", "actions-tree"},
  };
  const char* shots = std::getenv("CV_SCREENSHOT_DIR");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.node);
    MainTree::Item* item = Find(*w, c.node);
    ASSERT_NE(item, nullptr);
    w->FocusItem(item);
    EXPECT_EQ(Page(*w).toStdString(), c.page);
    if (std::string(c.node) == "Languages") {
      // Choosing a listed language fills the translation column.
      Child<QComboBox>(*w, "cbLang")->setCurrentText("German");
      EXPECT_EQ(w->Model().UiLanguages().Current(), "German");
    }
    if (shots) w->grab().save(QString(shots) + "/" + c.shot + ".png");
  }
  EXPECT_TRUE(w->Model().NothingModified());
  // A Sys level pattern offers neither icon, tree place, translated name,
  // "Show in tray" nor categories.
  w->FocusItem(Find(*w, "FileHelpers"));
  EXPECT_FALSE(Child<QPushButton>(*w, "btActpPath")->isEnabled());
  EXPECT_FALSE(Child<QLineEdit>(*w, "edLangActp")->isEnabled());
  EXPECT_FALSE(Child<QListWidget>(*w, "lbCats")->isVisible());
  // A Run level pattern shows its categories and translated names.
  w->FocusItem(Find(*w, "PingHost"));
  auto* cats = Child<QListWidget>(*w, "lbCats");
  ASSERT_GE(cats->count(), 2);
  EXPECT_EQ(cats->item(0)->checkState(), Qt::Checked);
  EXPECT_EQ(cats->item(1)->checkState(), Qt::Checked);
  Child<QComboBox>(*w, "cbLangActp")->setCurrentText("German");
  EXPECT_EQ(Child<QLineEdit>(*w, "edLangActp")->text(), "HostAnpingen");
  EXPECT_TRUE(w->Model().NothingModified());
  // Tab walks the pattern page in reading order.
  std::vector<std::string> order;
  QWidget* start = Child<QLineEdit>(*w, "edTsName");
  for (QWidget* f = start->nextInFocusChain(); f != start && order.size() < 40; f = f->nextInFocusChain())
    if ((f->focusPolicy() & Qt::TabFocus) && Child<QWidget>(*w, "tsPattern")->isAncestorOf(f) && !f->objectName().isEmpty())
      order.push_back(f->objectName().toStdString());
  EXPECT_EQ(order, (std::vector<std::string>{"Panel1", "btActpPath", "edHelpContext", "cbLangActp", "edLangActp",
                                             "chShowInTray", "lbCats", "btActpDesign"}));
  cats->item(0)->setCheckState(Qt::Unchecked);
  EXPECT_EQ(static_cast<TDsNode*>(w->Model().FocusedObject())->Categories(), "2");
  EXPECT_TRUE(Action(*w, "acSave")->isEnabled());
}

// The main window's Languages page as a user meets it: the node chosen with
// a click, the language typed, and a click on a row opening its translation
// for typing; Enter writes it into the language's file at once.
// What Qt says on stderr while a test runs.
struct QtWarnings {
  QtWarnings() { previous = qInstallMessageHandler(&Record); }
  ~QtWarnings() { qInstallMessageHandler(previous); }
  static void Record(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtWarningMsg) Lines().push_back(text.toStdString());
  }
  static std::vector<std::string>& Lines() {
    static std::vector<std::string> lines;
    return lines;
  }
  QtMessageHandler previous;
};

// The status bar keeps the plug-ins folder after the toolbar's tips have
// covered it, and the tree keeps its room at the window's least size.
TEST_F(PluginsFormTest, StatusBarKeepsTheFolderAndTheTreeItsRoom) {
  auto w = Open();
  auto* folder = Child<QLabel>(*w, "lbPluginsDir");
  ASSERT_NE(folder, nullptr);
  const QString shown = "Plugins folder: " + QString::fromStdString(Path("product") + "/Plugins");
  EXPECT_EQ(folder->text(), shown);
  QToolBar* bar = w->findChild<QToolBar*>();
  ASSERT_NE(bar, nullptr);
  for (QAction* a : bar->actions()) {
    if (QWidget* b = bar->widgetForAction(a); b != nullptr && b->isVisible()) QTest::mouseMove(b);
  }
  QTest::mouseMove(w->Tree()->viewport(), QPoint(5, 5));
  QTest::qWait(20);
  EXPECT_TRUE(QTest::qWaitFor([&] { return w->statusBar()->currentMessage().isEmpty(); }));
  EXPECT_TRUE(folder->isVisible());
  EXPECT_EQ(folder->text(), shown);

  w->resize(w->minimumSizeHint());
  QTest::qWait(20);
  EXPECT_TRUE(QTest::qWaitFor([&] { return w->size() == w->minimumSizeHint() || w->width() < 700; }));
  EXPECT_GE(w->Tree()->width(), 200);
}

TEST_F(PluginsFormTest, ChoosingALanguagesRowOpensItsTranslation) {
  QtWarnings warnings;
  QtWarnings::Lines().clear();
  fs::copy(std::string(CV_TEST_DIR) + "/../../../samples/Product", Path("product"),
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  auto w = Open();
  w->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
  QTreeView* tree = w->Tree();
  const QModelIndex languages = w->TreeModel()->IndexOf(Find(*w, "Languages"));
  ASSERT_TRUE(languages.isValid());
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(languages).center());
  ASSERT_EQ(Page(*w).toStdString(), "tsLanguages");
  auto* combo = Child<QComboBox>(*w, "cbLang");
  QTest::mouseClick(combo->lineEdit(), Qt::LeftButton);
  combo->lineEdit()->selectAll();
  QTest::keyClicks(combo->lineEdit(), "German");
  ASSERT_EQ(w->Model().UiLanguages().Current(), "German");
  auto* grid = Child<QTableWidget>(*w, "vstLangs");
  ASSERT_GE(grid->rowCount(), 2);
  const QString key = grid->item(1, 0)->text();
  // A cell editor is open when the keyboard is in the grid's viewport.
  auto editing = [grid] {
    QWidget* f = QApplication::focusWidget();
    return f != nullptr && grid->viewport()->isAncestorOf(f);
  };

  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualItemRect(grid->item(1, 1)).center());
  EXPECT_EQ(grid->currentRow(), 1);
  EXPECT_EQ(grid->currentColumn(), 2);
  EXPECT_TRUE(editing());
  auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
  ASSERT_NE(editor, nullptr);
  editor->selectAll();
  QTest::keyClicks(editor, "Erweitert");
  QTest::keyClick(editor, Qt::Key_Return);
  EXPECT_EQ(grid->item(1, 2)->text(), "Erweitert");
  std::ifstream file(Path("product/Languages/German.lng"));
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find(key.toStdString() + "=Erweitert"), std::string::npos) << text;

  // The keyboard alone: Down goes to the next row's translation, open.
  QTest::keyClick(grid, Qt::Key_Down);
  EXPECT_EQ(grid->currentRow(), 2);
  EXPECT_EQ(grid->currentColumn(), 2);
  EXPECT_TRUE(editing());
  // Nothing was said on stderr about editing that failed.
  for (const std::string& line : QtWarnings::Lines()) EXPECT_EQ(line.find("editing failed"), std::string::npos) << line;
}

TEST_F(PluginsFormTest, ClosingAsksAndAFailedSaveKeepsTheWindowOpen) {
  auto w = Open();
  Action(*w, "acNewPlugin")->trigger();
  Type(Child<QLineEdit>(*w, "edPlName"), "Edited");
  fs::remove_all(Path("product/Plugins"));
  std::ofstream(Path("product/Plugins")) << "a file where the folder was";
  answer = true;
  EXPECT_FALSE(w->close());
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], "Save confirm: Do you want to save plugins ?");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("stays open"), std::string::npos);
  EXPECT_TRUE(w->isVisible());
  // "No" closes without writing.
  answer = false;
  EXPECT_TRUE(w->close());
}

TEST_F(PluginsFormTest, AfterSavingADropExitAsksNothing) {
  fs::copy(std::string(CV_TEST_DIR) + "/../../../samples/Product", Path("product"),
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  auto w = Open();
  ASSERT_TRUE(w->StartUpProblems().empty()) << w->StartUpProblems().front();
  QTreeView* tree = w->Tree();
  const QModelIndex plugin = w->TreeModel()->IndexOf(Find(*w, "FileTools"));
  ASSERT_TRUE(plugin.isValid());
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(plugin).center());
  ASSERT_EQ(Page(*w).toStdString(), "tsPlugin");

  answer = true;
  Choose(*w, "&Actions", "Drop");
  ASSERT_EQ(asked, std::vector<std::string>{"Delete: You confirm the delete ?"});
  EXPECT_EQ(Find(*w, "FileTools"), nullptr);
  Choose(*w, "&File", "Save");
  EXPECT_FALSE(fs::exists(Path("product/Plugins/FileTools.cvpm")));
  EXPECT_TRUE(fs::exists(Path("product/Plugins/NetTools.cvpm")));
  EXPECT_TRUE(errors.empty()) << errors.front();

  asked.clear();
  Choose(*w, "&File", "Exit");
  EXPECT_TRUE(asked.empty()) << asked.front();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !w->isVisible(); }));
}

TEST_F(PluginsFormTest, DropAsksAndTreeDropsFollowTheMoveRules) {
  auto w = Open();
  Action(*w, "acNewPlugin")->trigger();
  Type(Child<QLineEdit>(*w, "edPlName"), "A");
  Child<QToolButton>(*w, "tbNewPattern")->click();
  Type(Child<QLineEdit>(*w, "edTsName"), "T1");
  w->FocusItem(w->Model().PluginsItem());
  Action(*w, "acNewPlugin")->trigger();
  Type(Child<QLineEdit>(*w, "edPlName"), "B");

  // Dragging T1 onto B through the tree's item model.
  MainTreeModel* m = w->TreeModel();
  std::unique_ptr<QMimeData> data(m->mimeData({m->IndexOf(Find(*w, "T1"))}));
  ASSERT_NE(data, nullptr);
  EXPECT_FALSE(m->canDropMimeData(data.get(), Qt::MoveAction, -1, 0, m->IndexOf(w->Model().OptionsItem())));
  EXPECT_TRUE(m->canDropMimeData(data.get(), Qt::MoveAction, -1, 0, m->IndexOf(Find(*w, "B"))));
  m->dropMimeData(data.get(), Qt::MoveAction, -1, 0, m->IndexOf(Find(*w, "B")));
  EXPECT_TRUE(QTest::qWaitFor([&] { return Children(*w, Find(*w, "B")) == "T1"; }));
  EXPECT_EQ(Children(*w, Find(*w, "A")), "");
  EXPECT_EQ(Children(*w, Find(*w, "B")), "T1");
  EXPECT_EQ(m->mimeData({m->IndexOf(Find(*w, "A"))}), nullptr);  // plug-ins are not dragged

  w->FocusItem(Find(*w, "T1"));
  answer = false;
  Action(*w, "acDrop")->trigger();
  EXPECT_EQ(asked.back(), "Delete: You confirm the delete ?");
  EXPECT_EQ(Children(*w, Find(*w, "B")), "T1");
  answer = true;
  Action(*w, "acDrop")->trigger();
  EXPECT_EQ(Children(*w, Find(*w, "B")), "");
  EXPECT_EQ(Page(*w), "tsEmpty");
}

TEST_F(PluginsFormTest, HintOnAHiddenTabChainAndWhatHidesIt) {
  QTabWidget outer;
  auto* first = new QWidget;
  auto* inner = new QTabWidget;
  outer.addTab(first, "First");
  outer.addTab(inner, "Inner");
  auto* innerFirst = new QWidget;
  auto* holder = new QWidget;
  auto* edit = new QLineEdit(holder);
  inner->addTab(innerFirst, "A");
  inner->addTab(holder, "B");
  outer.resize(400, 300);
  outer.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&outer));
  EXPECT_FALSE(edit->isVisible());

  QString longText = QString("word ").repeated(40).trimmed();
  ShowErrorHint(edit, longText);
  EXPECT_EQ(outer.currentWidget(), inner);
  EXPECT_EQ(inner->currentWidget(), holder);
  TErrorHintWindow& hint = ErrorHintWindow();
  ASSERT_TRUE(hint.isVisible());
  EXPECT_LE(hint.width(), 298 + 8);
  EXPECT_GT(hint.height(), 2 * hint.fontMetrics().height());  // wrapped downward
  EXPECT_EQ(hint.geometry().left(), edit->mapToGlobal(QPoint(6, 0)).x());

  // A mouse click hides it; the click still reaches the widget.
  QTest::mouseClick(edit, Qt::LeftButton);
  EXPECT_FALSE(hint.isVisible());
  EXPECT_FALSE(hint.Hooked());
  ShowErrorHint(edit, "again");
  QTest::keyClick(edit, Qt::Key_X);
  EXPECT_FALSE(hint.isVisible());
  EXPECT_EQ(edit->text(), "x");  // the key went on to the edit
  EXPECT_THROW(ShowErrorHint(nullptr, "x"), EHintError);
  EXPECT_THROW(ShowErrorHintAndAbort(edit, "y"), ESilentAbort);
}

// The select-path dialog answers the mouse and the keys: OK and Enter do
// nothing until a node is chosen, though the tree's first node has the
// keyboard frame once the tree has the focus; a click on a node and Enter
// (or a double click) close with its path; Esc cancels.
TEST_F(PluginsFormTest, SelectPathDialogClosesOnlyWithAChosenNode) {
  TDsAT root;
  root.SetName("Action nodes");
  TDsAT* net = root.NewChild();
  net->SetName("Network");
  net->NewChild()->SetName("Mail");
  root.NewChild()->SetName("Files");
  auto okButton = [](TfrmSelPath& d) {
    for (QPushButton* b : d.findChildren<QPushButton*>())
      if (b->text().remove('&') == "OK") return b;
    return static_cast<QPushButton*>(nullptr);
  };
  auto itemCentre = [](TfrmSelPath& d, QTreeWidgetItem* item) {
    return d.Tree()->visualItemRect(item).center();
  };
  {
    TfrmSelPath sel(root);
    sel.show();
    sel.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&sel));
    QTreeWidget* tree = sel.Tree();
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    QTreeWidgetItem* mail = tree->topLevelItem(0)->child(0);
    ASSERT_NE(mail, nullptr);
    EXPECT_FALSE(mail->isHidden());
    EXPECT_TRUE(tree->topLevelItem(0)->isExpanded());
    tree->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    QPushButton* ok = okButton(sel);
    ASSERT_NE(ok, nullptr);
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_TRUE(sel.isVisible());
    QTest::keyClick(tree, Qt::Key_Return);
    EXPECT_TRUE(sel.isVisible());
    EXPECT_EQ(sel.GetPath(), "");
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, itemCentre(sel, mail));
    EXPECT_EQ(sel.GetPath(), "Network|Mail");
    QTest::keyClick(tree, Qt::Key_Return);
    EXPECT_FALSE(sel.isVisible());
    EXPECT_EQ(sel.result(), QDialog::Accepted);
  }
  {
    // The keyboard alone: Down chooses the node below the frame.
    TfrmSelPath sel(root);
    sel.show();
    sel.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&sel));
    sel.Tree()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(sel.Tree(), Qt::Key_Down);
    EXPECT_EQ(sel.GetPath(), "Network|Mail");
    QTest::keyClick(sel.Tree(), Qt::Key_Escape);
    EXPECT_EQ(sel.result(), QDialog::Rejected);
  }
  {
    TfrmSelPath sel(root);
    sel.show();
    sel.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&sel));
    // As the window system sends it: a click, then the double click.
    const QPoint files = itemCentre(sel, sel.Tree()->topLevelItem(1));
    QTest::mouseClick(sel.Tree()->viewport(), Qt::LeftButton, {}, files);
    QTest::mouseDClick(sel.Tree()->viewport(), Qt::LeftButton, {}, files);
    EXPECT_EQ(sel.result(), QDialog::Accepted);
    EXPECT_EQ(sel.GetPath(), "Files");
  }
}

// The full-script window: the caret where the message points, that line
// in view once the window is shown at its own size, the position label
// following the keys (Down keeps the column), and Esc closing it.
TEST_F(PluginsFormTest, FullScriptShowsTheLineTheMessagePointsTo) {
  struct Case {
    int position;
    const char* caret;
  } cases[] = {{0, "X: 1, Y:1"}, {13, "X: 3, Y:2"}, {1000, "X: 5, Y:3"}};
  for (const Case& c : cases) {
    TfrmFullScript full("program P;\nbegin\nend.", "[Error] (2:3): x", c.position);
    EXPECT_EQ(full.CaretText().toStdString(), c.caret) << c.position;
    EXPECT_TRUE(full.Editor()->isReadOnly());
  }

  QString script;
  for (int i = 1; i <= 300; ++i) script += QString("  Writeln('line %1');\n").arg(i);
  for (int line : {40, 200, 299}) {
    SCOPED_TRACE(line);
    int position = 0;
    for (int i = 1; i < line; ++i) position = int(script.indexOf('\n', position)) + 1;
    TfrmFullScript full(script, "[Error] here", position + 2);
    full.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&full));
    QApplication::processEvents();
    QsciScintilla* e = full.Editor();
    int caretLine = 0, index = 0;
    e->getCursorPosition(&caretLine, &index);
    const int first = e->firstVisibleLine();
    const int onScreen = int(e->SendScintilla(QsciScintilla::SCI_LINESONSCREEN));
    EXPECT_LE(first, caretLine);
    EXPECT_LT(caretLine, first + onScreen - 1);
    QTest::keyClick(e, Qt::Key_Down);
    EXPECT_EQ(full.CaretText(), QString("X: 3, Y:%1").arg(caretLine + 2));
    // Esc with the keyboard in the editor closes the window.
    QTest::keyClick(e, Qt::Key_Escape);
    EXPECT_FALSE(full.isVisible());
    EXPECT_EQ(full.result(), QDialog::Rejected);
  }
}

TEST_F(PluginsFormTest, SearchAndReplaceOverTheScripts) {
  // Search and replace over the scripts.
  MainWindowModel model(Path("CorvanDesigner.ini"));
  model.StartUp();
  TDsRoot* plugin = model.Plugins().NewPlugin();
  plugin->SetName("P");
  TDsNode* t = plugin->NewPattern();
  t->SetName("T");
  t->SetFormScript("ShowMessage(1);");
  t->SetRunScript("ShowMessage(2);");
  TSearchForm search(model);
  search.SearchEdit()->setText("ShowMessage");
  search.StartSearch();
  EXPECT_EQ(search.Results()->toPlainText(), "P.T: FormScript\nP.T: RunScript");
  search.ReplaceEdit()->setText("MsgBox");
  search.StartReplace();
  EXPECT_EQ(t->RunScript(), "MsgBox(2);");
  EXPECT_TRUE(search.Results()->toPlainText().isEmpty());
  EXPECT_TRUE(model.SaveEnabled());
}

}  // namespace

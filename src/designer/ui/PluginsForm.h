// The designer's main window: the tree of everything the designer edits on
// the left, one page for the focused node on the right (options,
// user-interface languages, a plug-in, an action pattern, an actions-tree
// node), the File, Edit and Actions menus and the toolbar. It owns the
// headless MainWindowModel (the state, rules and commands) and only shows
// it and hands the user's input in; every error reaches the user here.
#pragma once

#include "designer/MainWindowModel.h"

#include <QMainWindow>

#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStackedWidget;
class QTableWidget;
class QTextEdit;
class QToolButton;
class QTreeView;

namespace designer::ui {

class MainTreeModel;
class TfrmMain;

class TfrmPlugins : public QMainWindow {
  Q_OBJECT
 public:
  // Runs the start-up (settings, plug-ins, translations); problems are
  // shown once the window is up.
  explicit TfrmPlugins(const std::string& settingsPath, QWidget* parent = nullptr);
  ~TfrmPlugins() override;

  MainWindowModel& Model() { return *model_; }
  QTreeView* Tree() const { return tree_; }
  MainTreeModel* TreeModel() const { return treeModel_; }
  // The problems of the start-up, as shown to the user.
  const std::vector<std::string>& StartUpProblems() const { return startUpProblems_; }

  // The user's answers and choices go through these, so a test can give them.
  std::function<bool(const QString& title, const QString& text)> askYesNo;
  std::function<void(const QString& text)> reportError;
  std::function<QString(const QString& title, const QString& filter)> chooseFile;
  std::function<bool(std::string& path)> choosePath;
  std::function<QString(const QString& title, const QString& start)> chooseFolder;
  // Shows the pattern designer modally; returns its result code.
  std::function<int(TfrmMain& designer)> runPatternDesigner;

  // Focuses a node of the tree as a click would.
  void FocusItem(MainTree::Item* item);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildActions();
  void BuildPages();
  QWidget* BuildOptionsPage();
  QWidget* BuildLanguagesPage();
  QWidget* BuildPluginPage();
  QWidget* BuildPatternPage();
  QWidget* BuildTreeNodePage();

  void FocusChanged(MainTree::Item* item);
  void ShowPage(bool classChanged);
  void FillPluginPage();
  void FillPatternPage();
  void FillTreeNodePage();
  void FillLanguagesPage();
  void UpdateTitle();
  void UpdateCommands();
  void UpdateSaveState();
  // After a command changed the tree: rebuild the view, expand what is
  // marked expanded and show the focused node.
  void TreeChanged();
  void ExpandMarked(MainTree::Item* item);

  void NameEdited(QLineEdit* edit, const QString& text);
  void ChooseIcon();
  void ChoosePath();
  void TranslatedNameLanguageChanged(QComboBox* combo, QLineEdit* edit);
  void CategoriesChanged();
  void DescriptionChanged();
  void ShowIcon(QLabel* label, const std::string& bytes);

  void NewPlugin();
  void NewPattern(uint8_t level);
  void DuplicatePattern();
  void NewActionsTreeNode();
  void DropObject();
  void Save();
  void OpenSearch();
  // "Design": the pattern designer on the focused pattern; its OK enables "Save".
  void OpenPatternDesigner();

  void ProductDirEdited();
  void PluginsDirEdited();
  void ShowPluginsDir();
  void ShowProblems(const std::vector<std::string>& problems);
  // Runs a handler and shows what it raised.
  void Guard(const std::function<void()>& f);

  std::unique_ptr<MainWindowModel> model_;  // Owned.
  std::vector<std::string> startUpProblems_;
  MainTreeModel* treeModel_ = nullptr;
  QTreeView* tree_ = nullptr;
  QStackedWidget* pages_ = nullptr;
  QLabel* pageTitle_ = nullptr;
  QLabel* lbPluginsDir_ = nullptr;
  QLabel* emptyHint_ = nullptr;
  bool restoring_ = false;  // a refused name is being written back
  bool filling_ = false;    // a page is being filled from the model

  QAction *acNewPlugin_, *acSysLevel_, *acMiddleLevel_, *acRunLevel_, *acCopy_, *acNewATNode_, *acDrop_, *acSave_,
      *acSearch_, *acExit_;
  QToolButton* newPatternButton_ = nullptr;

  QWidget *pgEmpty_, *pgOptions_, *pgLanguages_, *pgPlugin_, *pgPattern_, *pgTreeNode_;
  // Options
  QLineEdit *edProductDir_, *edPluginsDir_;
  QCheckBox* chBiDi_;
  // Languages
  QComboBox* cbLang_;
  QTableWidget* vstLangs_;
  // Plug-in
  QLineEdit* edPlName_;
  QTextEdit* rtfPlDescr_;
  // Pattern
  QLineEdit *edTsName_, *edHelpContext_, *edLangActp_;
  QLabel *lbLevel_, *imgActp_, *lbIcon_, *lbLangActp_, *lbCats_;
  QPushButton *btActpIcon_, *btActpPath_, *btActpDesign_;
  QCheckBox* chShowInTray_;
  QComboBox* cbLangActp_;
  QListWidget* lbCatsList_;
  // Tree node
  QLineEdit *edATNodeName_, *edLangAT_;
  QLabel* imgAT_;
  QPushButton* btATIcon_;
  QComboBox* cbLangAT_;
};

}  // namespace designer::ui

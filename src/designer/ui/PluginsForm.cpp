// The main window; what it shows and how is in PluginsForm.h. Divisions:
// helpers; construction (actions, pages); focus and page fills; property
// edits; commands; options and languages; closing.
#include "designer/ui/PluginsForm.h"

#include "designer/PluginFiles.h"
#include "designer/RtfText.h"
#include "designer/ui/DesignerWidgets.h"
#include "designer/ui/Hints.h"
#include "designer/ui/MainTreeModel.h"
#include "designer/ui/PatternDesignerForm.h"
#include "designer/ui/SearchForm.h"
#include "designer/ui/SelPathForm.h"
#include "forall/ProductInfo.h"
#include "rtl/AtomicFile.h"
#include "rtl/Exceptions.h"
#include "rtl/Text.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTableWidget>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <set>

namespace designer::ui {

namespace {

// Narrow model strings and QString convert through rtl::AnsiToWide and rtl::WideToAnsi as UTF-16,
// not through QString's own UTF-8 conversions.
QString Q(const std::string& s) { return QString::fromStdU16String(rtl::AnsiToWide(s)); }
std::string A(const QString& s) { return rtl::WideToAnsi(s.toStdU16String()); }

// Sets a widget's content without its change signals reaching the handlers.
struct Filling {
  // While the guard lives the flag is set; on destruction it gets its earlier value back, not
  // false, so nested guards on one flag keep it set until the outermost ends.
  explicit Filling(bool& flag) : flag_(flag), was_(flag) { flag = true; }
  ~Filling() { flag_ = was_; }
  bool& flag_;
  bool was_;
};

// The description's runs into the rich edit, and back.
void ShowRuns(QTextEdit* edit, const std::vector<TRtfRun>& runs) {
  // Each run carries its own bold, italic and underline. Its text is split at '\n' and insertBlock
  // goes between the pieces, one block per line: a bold "a\nb" becomes "a", a new block, then "b",
  // both bold.
  edit->clear();
  QTextCursor c(edit->document());
  for (const TRtfRun& r : runs) {
    QTextCharFormat f;
    f.setFontWeight(r.bold ? QFont::Bold : QFont::Normal);
    f.setFontItalic(r.italic);
    f.setFontUnderline(r.underline);
    QString text = QString::fromStdU16String(r.text);
    QStringList lines = text.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
      if (i > 0) c.insertBlock();
      c.insertText(lines[i], f);
    }
  }
}

std::vector<TRtfRun> RunsOf(const QTextEdit* edit) {
  std::vector<TRtfRun> runs;
  auto add = [&](const QString& text, const QTextCharFormat& f) {
    // Bold means a weight at or above QFont::Bold, so a weight below it, such as DemiBold, reads
    // back as not bold.
    TRtfRun r{text.toStdU16String(), f.fontWeight() >= QFont::Bold, f.fontItalic(), f.fontUnderline()};
    // Neighbouring pieces with the same three flags merge, so two plain lines come back as the
    // single run "line1\nline2" when the block format is plain too.
    if (!runs.empty() && runs.back().bold == r.bold && runs.back().italic == r.italic &&
        runs.back().underline == r.underline)
      runs.back().text += r.text;
    else
      runs.push_back(std::move(r));
  };
  for (QTextBlock b = edit->document()->begin(); b.isValid(); b = b.next()) {
    // Each block after the first is preceded by a "\n" in the block's own char format, which
    // undoes the split done in ShowRuns.
    if (b != edit->document()->begin()) add("\n", b.charFormat());
    for (auto it = b.begin(); !it.atEnd(); ++it)
      if (it.fragment().isValid()) add(it.fragment().text(), it.fragment().charFormat());
  }
  return runs;
}

// A bold label at 1.25 times the default point size; the constructor uses it for the page title.
QLabel* Heading(const QString& text) {
  auto* l = new QLabel(text);
  QFont f = l->font();
  f.setBold(true);
  f.setPointSizeF(f.pointSizeF() * 1.25);
  l->setFont(f);
  return l;
}

// Tab moves through the widgets in this order, the order they are read in.
void ChainTabOrder(std::initializer_list<QWidget*> widgets) {
  // Each widget is chained after the one before it; a list of one widget or none sets no order.
  QWidget* previous = nullptr;
  for (QWidget* w : widgets) {
    if (previous) QWidget::setTabOrder(previous, w);
    previous = w;
  }
}

// An icon panel: the bitmap, framed, clickable through its button.
QLabel* IconImage(const QString& name) {
  auto* img = new QLabel;
  img->setObjectName(name);
  // The fixed 40x40 size is what ShowIcon scales to: the label size less 4 pixels each way, a
  // 36x36 box inside the frame.
  img->setFixedSize(40, 40);
  img->setFrameShape(QFrame::StyledPanel);
  img->setAlignment(Qt::AlignCenter);
  return img;
}

}  // namespace

// ---- construction --------------------------------------------------------------------

TfrmPlugins::TfrmPlugins(const std::string& settingsPath, QWidget* parent) : QMainWindow(parent) {
  setObjectName("frmPlugins");
  setWindowTitle(Q("Corvanta designer " + forall::FullVersion));
  resize(980, 640);

  // Each dialog the commands use goes through one of these function members, set here to the real
  // dialogs; replacing a member changes what the commands get without changing them.
  askYesNo = [this](const QString& title, const QString& text) {
    return AskYesNo(this, title, text);
  };
  reportError = [this](const QString& text) { QMessageBox::warning(this, windowTitle(), text); };
  chooseFile = [this](const QString& title, const QString& filter) {
    return QFileDialog::getOpenFileName(this, title, QString(), filter);
  };
  // Returns false, leaving path untouched, when the tree-place dialog is not accepted; otherwise
  // writes the chosen path into the caller's string.
  choosePath = [this](std::string& path) {
    TfrmSelPath dialog(model_->ActionsTreeRoot(), this);
    if (dialog.exec() != QDialog::Accepted) return false;
    path = dialog.GetPath();
    return true;
  };
  chooseFolder = [this](const QString& title, const QString& start) {
    return QFileDialog::getExistingDirectory(this, title, start);
  };
  // The pattern designer is shown maximised and modal; exec's result is what OpenPatternDesigner
  // compares with Accepted.
  runPatternDesigner = [](TfrmMain& designer) {
    designer.setWindowState(designer.windowState() | Qt::WindowMaximized);
    return designer.exec();
  };

  // The model is created and started before any widget reads it. StartUp's problems are kept and
  // shown once the event loop runs, through the zero-delay timer at the end.
  model_ = std::make_unique<MainWindowModel>(settingsPath);
  startUpProblems_ = model_->StartUp();
  // Each save-state change of the model re-evaluates whether Save is enabled.
  model_->onSaveStateChanged = [this] { UpdateSaveState(); };

  treeModel_ = new MainTreeModel(*model_, this);
  tree_ = new QTreeView;
  tree_->setObjectName("VST");
  tree_->setModel(treeModel_);
  tree_->setHeaderHidden(true);
  // Internal moves are carried out by MainTreeModel, whose moved signal leads to TreeChanged and
  // so to a full rebuild.
  tree_->setDragDropMode(QAbstractItemView::InternalMove);
  tree_->setDragEnabled(true);
  tree_->setAcceptDrops(true);
  tree_->setDropIndicatorShown(true);
  tree_->setSelectionMode(QAbstractItemView::SingleSelection);
  // Expansion is stored on the tree items, so ExpandMarked can restore it after each rebuild.
  connect(tree_, &QTreeView::expanded, this, [this](const QModelIndex& i) { treeModel_->ItemOf(i)->expanded = true; });
  connect(tree_, &QTreeView::collapsed, this, [this](const QModelIndex& i) { treeModel_->ItemOf(i)->expanded = false; });
  connect(treeModel_, &MainTreeModel::moved, this, [this] { TreeChanged(); });
  // Each change of the current index drives FocusChanged with the item under it, or with null when
  // no index is current.
  connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) { FocusChanged(current.isValid() ? treeModel_->ItemOf(current) : nullptr); });

  // Actions and pages come first: the right side of the splitter takes pages_, which BuildPages
  // creates.
  BuildActions();
  BuildPages();

  auto* right = new QWidget;
  auto* rightLayout = new QVBoxLayout(right);
  pageTitle_ = Heading("");
  pageTitle_->setObjectName("lbPageTitle");
  rightLayout->addWidget(pageTitle_);
  rightLayout->addWidget(pages_, 1);

  auto* split = new QSplitter;
  split->addWidget(tree_);
  split->addWidget(right);
  split->setStretchFactor(0, 1);
  split->setStretchFactor(1, 2);
  split->setSizes({300, 680});
  // However small the window, the tree keeps room for its names.
  tree_->setMinimumWidth(220);
  split->setCollapsible(0, false);
  setCentralWidget(split);

  // Saved expansion is restored, then the plugins item is focused, which fills its page and sets
  // the commands.
  ExpandMarked(model_->Tree().Top());
  FocusItem(model_->PluginsItem());
  UpdateSaveState();
  // The folder stays in the status bar: a permanent part of it, which the
  // toolbar's hover tips and the short messages only cover for a while.
  lbPluginsDir_ = new QLabel;
  lbPluginsDir_->setObjectName("lbPluginsDir");
  statusBar()->addWidget(lbPluginsDir_, 1);
  ShowPluginsDir();
  // The zero-delay timer shows the start-up problems once the event loop runs, after the
  // constructor has finished.
  if (!startUpProblems_.empty()) QTimer::singleShot(0, this, [this] { ShowProblems(startUpProblems_); });
}

TfrmPlugins::~TfrmPlugins() {
  // The view goes before the model it shows.
  delete tree_;
  tree_ = nullptr;
}

void TfrmPlugins::BuildActions() {
  // make creates an action owned by the window, with a standard style icon and its text as
  // tooltip; Drop and Save get other tooltips afterwards.
  auto make = [this](const QString& text, const QString& name, QStyle::StandardPixmap icon, auto slot) {
    auto* a = new QAction(style()->standardIcon(icon), text, this);
    a->setObjectName(name);
    a->setToolTip(text);
    connect(a, &QAction::triggered, this, slot);
    return a;
  };
  acNewPlugin_ = make("New plugin", "acNewPlugin", QStyle::SP_FileDialogNewFolder, [this] { NewPlugin(); });
  // Each level action passes its own level constant to NewPattern.
  acSysLevel_ = make("Sys level unit", "acSysLevel", QStyle::SP_ComputerIcon, [this] { NewPattern(dsSysLevel); });
  acMiddleLevel_ = make("Middle level unit", "acMiddleLevel", QStyle::SP_FileDialogContentsView,
                        [this] { NewPattern(dsMiddleLevel); });
  acRunLevel_ = make("Run level", "acRunLevel", QStyle::SP_MediaPlay, [this] { NewPattern(dsRunLevel); });
  acCopy_ = make("Duplicate action pattern", "acCopy", QStyle::SP_FileLinkIcon, [this] { DuplicatePattern(); });
  acNewATNode_ = make("New actions tree node", "acNewATNode", QStyle::SP_DirLinkIcon, [this] { NewActionsTreeNode(); });
  acDrop_ = make("Drop", "acDrop", QStyle::SP_TrashIcon, [this] { DropObject(); });
  acDrop_->setToolTip("Delete");
  acSave_ = make("Save", "acSave", QStyle::SP_DialogSaveButton, [this] { Save(); });
  acSave_->setToolTip("Save all");
  acSearch_ = make("Search...", "TBItem15", QStyle::SP_FileDialogContentsView, [this] { OpenSearch(); });
  acExit_ = make("Exit", "TBItem5", QStyle::SP_DialogCloseButton, [this] { close(); });

  // One menu serves both the Actions menu and the drop-down of the split toolbar button.
  auto* levels = new QMenu("New action pattern", this);
  levels->setObjectName("mnNewPattern");
  levels->addAction(acSysLevel_);
  levels->addAction(acMiddleLevel_);
  levels->addAction(acRunLevel_);

  QMenu* file = menuBar()->addMenu("&File");
  file->addAction(acSave_);
  file->addSeparator();
  file->addAction(acExit_);
  QMenu* edit = menuBar()->addMenu("&Edit");
  edit->addAction(acCopy_);
  QMenu* actions = menuBar()->addMenu("&Actions");
  actions->addAction(acSearch_);
  actions->addSeparator();
  actions->addAction(acNewPlugin_);
  actions->addAction(acNewATNode_);
  actions->addMenu(levels);
  actions->addSeparator();
  actions->addAction(acDrop_);

  QToolBar* bar = addToolBar("Commands");
  bar->setObjectName("tbCommands");
  bar->setMovable(false);
  bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  bar->addAction(acNewPlugin_);
  bar->addAction(acCopy_);
  newPatternButton_ = new QToolButton;
  newPatternButton_->setObjectName("tbNewPattern");
  newPatternButton_->setText("New action pattern");
  newPatternButton_->setToolTip("New action pattern");
  newPatternButton_->setIcon(style()->standardIcon(QStyle::SP_FileIcon));
  newPatternButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  newPatternButton_->setPopupMode(QToolButton::MenuButtonPopup);
  newPatternButton_->setMenu(levels);
  // The button itself makes a Run level pattern.
  connect(newPatternButton_, &QToolButton::clicked, this, [this] { NewPattern(dsRunLevel); });
  bar->addWidget(newPatternButton_);
  bar->addAction(acNewATNode_);
  bar->addAction(acDrop_);
  bar->addSeparator();
  bar->addAction(acSave_);
}

void TfrmPlugins::BuildPages() {
  // ShowPage switches pages by widget, not index, so the order of addWidget here only decides the
  // stack indices.
  pages_ = new QStackedWidget;
  pages_->setObjectName("pcPages");
  pgEmpty_ = new QWidget;
  pgEmpty_->setObjectName("tsEmpty");
  emptyHint_ = new QLabel;
  emptyHint_->setObjectName("lbEmptyHint");
  emptyHint_->setWordWrap(true);
  emptyHint_->setForegroundRole(QPalette::PlaceholderText);
  auto* emptyLayout = new QVBoxLayout(pgEmpty_);
  emptyLayout->addWidget(emptyHint_);
  emptyLayout->addStretch(1);
  pgOptions_ = BuildOptionsPage();
  pgLanguages_ = BuildLanguagesPage();
  pgPlugin_ = BuildPluginPage();
  pgPattern_ = BuildPatternPage();
  pgTreeNode_ = BuildTreeNodePage();
  for (QWidget* w : {pgEmpty_, pgOptions_, pgLanguages_, pgPlugin_, pgPattern_, pgTreeNode_}) pages_->addWidget(w);
}

QWidget* TfrmPlugins::BuildOptionsPage() {
  auto* page = new QWidget;
  page->setObjectName("tsOptions");
  // The folder edits start from the settings as loaded; later changes go through ProductDirEdited
  // and PluginsDirEdited.
  edProductDir_ = new QLineEdit(Q(model_->Settings().ProductDir()));
  edProductDir_->setObjectName("JvDirectoryEdit1");
  edPluginsDir_ = new QLineEdit(Q(model_->Settings().PluginsDir()));
  edPluginsDir_->setObjectName("JvDirectoryEdit2");
  chBiDi_ = new QCheckBox("BiDirectional");
  chBiDi_->setObjectName("chBiDi");
  chBiDi_->setChecked(model_->Settings().BiDi());
  // Each row pairs an edit with a Browse button. Browse starts at the edit's text, and a cancelled
  // dialog (empty result) changes nothing; a chosen folder is put in the edit and applied. Typed
  // text is applied on editingFinished.
  auto folderRow = [this](QLineEdit* edit, const QString& title, void (TfrmPlugins::*apply)()) {
    auto* row = new QHBoxLayout;
    auto* browse = new QPushButton("Browse...");
    browse->setObjectName(edit->objectName() + "Browse");
    connect(browse, &QPushButton::clicked, this, [this, edit, title, apply] {
      QString dir = chooseFolder(title, edit->text());
      if (dir.isEmpty()) return;
      edit->setText(dir);
      (this->*apply)();
    });
    connect(edit, &QLineEdit::editingFinished, this, apply);
    row->addWidget(edit, 1);
    row->addWidget(browse);
    return row;
  };
  // The BiDi flag is written to the settings on each click, inside Guard like the other model
  // writes that can fail.
  connect(chBiDi_, &QCheckBox::clicked, this, [this](bool on) { Guard([&] { model_->Settings().SetBiDi(on); }); });
  auto* form = new QFormLayout;
  form->addRow("Product folder", folderRow(edProductDir_, "Product folder", &TfrmPlugins::ProductDirEdited));
  form->addRow("Plugins folder", folderRow(edPluginsDir_, "Plugins folder", &TfrmPlugins::PluginsDirEdited));
  form->addRow("", chBiDi_);
  auto* note = new QLabel(
      "Translation files live in the product folder's \"Languages\" folder. Setting the product folder sets the "
      "plugins folder to its \"Plugins\" folder. A changed folder is used by the next Save and the next start.");
  note->setWordWrap(true);
  ChainTabOrder({edProductDir_, page->findChild<QPushButton*>("JvDirectoryEdit1Browse"), edPluginsDir_,
                 page->findChild<QPushButton*>("JvDirectoryEdit2Browse"), chBiDi_});
  auto* where = new QLabel("Settings are kept in " + Q(model_->Settings().Path()));
  where->setObjectName("lbSettingsFile");
  where->setWordWrap(true);
  where->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* layout = new QVBoxLayout(page);
  layout->addLayout(form);
  layout->addWidget(note);
  layout->addWidget(where);
  layout->addStretch(1);
  return page;
}

QWidget* TfrmPlugins::BuildLanguagesPage() {
  auto* page = new QWidget;
  page->setObjectName("tsLanguages");
  cbLang_ = new QComboBox;
  cbLang_->setObjectName("cbLang");
  cbLang_->setEditable(true);
  cbLang_->setMinimumWidth(180);
  cbLang_->setInsertPolicy(QComboBox::NoInsert);
  auto* btNew = new QPushButton("New language");
  btNew->setObjectName("btNewLang");
  vstLangs_ = NewRowGrid("vstLangs", {"Key", "English", "Translation"}, true);
  // The English text and its translation share the width; the translation's
  // title tells the user to choose a language and is never cut.
  ShareWidthKeepingTitle(vstLangs_, 1, 2);
  auto* btSave = new QPushButton("Save to file");
  btSave->setObjectName("mxFlatButton1");
  auto* btLoad = new QPushButton("Load from file");
  btLoad->setObjectName("mxFlatButton2");
  auto* btSaveAll = new QPushButton("Save all to files");
  btSaveAll->setObjectName("ElPopupButton1");

  // A choice or typed text in the combo becomes the current UI language, then the page is
  // refilled. FillLanguagesPage sets the combo under filling_, so its own change does not come
  // back here.
  connect(cbLang_, &QComboBox::currentTextChanged, this, [this](const QString& text) {
    if (filling_) return;
    Guard([&] { model_->UiLanguages().SetCurrent(A(text)); });
    FillLanguagesPage();
  });
  // The trimmed text is offered to the model. On refusal its message, if any, is shown as a hint
  // on the combo and nothing else changes; if NewLanguage throws, added stays false and the same
  // path is taken. Once added, the language becomes current and the page is refilled.
  connect(btNew, &QPushButton::clicked, this, [this] {
    std::string message;
    std::string language = A(cbLang_->currentText().trimmed());
    bool added = false;
    Guard([&] { added = model_->UiLanguages().NewLanguage(language, message); });
    if (!added) {
      if (!message.empty()) ShowErrorHint(cbLang_, Q(message));
      return;
    }
    model_->UiLanguages().SetCurrent(language);
    FillLanguagesPage();
  });
  // Choosing a row opens its translation for typing, as on the pattern
  // designer's Languages page.
  EditColumnOnRowChange(vstLangs_, 2, [this] { return filling_; });
  // After the model takes a translation, the cell is rewritten with what the model stored for that
  // row, under filling_ so the rewrite does not re-enter this handler; a changed or refused value
  // therefore shows as stored.
  connect(vstLangs_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
    if (filling_ || item->column() != 2) return;
    int row = item->row();
    Guard([&] { model_->UiLanguages().SetTranslation(row, A(item->text())); });
    Filling f(filling_);
    item->setText(Q(model_->UiLanguages().Rows()[size_t(row)].translation));
  });
  connect(btSave, &QPushButton::clicked, this, [this] {
    Guard([&] {
      // Save and Load act on the combo's trimmed text, not on the model's current language.
      model_->SaveLanguageFile(A(cbLang_->currentText().trimmed()));
      statusBar()->showMessage("Translation file written", 5000);
    });
  });
  connect(btLoad, &QPushButton::clicked, this, [this] {
    Guard([&] {
      // A false result means there is no file for the language: a status message, not an error.
      if (!model_->LoadLanguageFile(A(cbLang_->currentText().trimmed())))
        statusBar()->showMessage("There is no translation file for this language", 5000);
    });
  });
  connect(btSaveAll, &QPushButton::clicked, this, [this] {
    Guard([&] {
      model_->SaveAllLanguageFiles();
      statusBar()->showMessage("All translation files written", 5000);
    });
  });

  auto* top = new QHBoxLayout;
  top->addWidget(new QLabel("Language"));
  top->addWidget(cbLang_);
  top->addWidget(btNew);
  top->addStretch(1);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(new QLabel("Plugin translations:"));
  bottom->addWidget(btSave);
  bottom->addWidget(btLoad);
  bottom->addWidget(btSaveAll);
  bottom->addStretch(1);
  auto* layout = new QVBoxLayout(page);
  layout->addLayout(top);
  layout->addWidget(vstLangs_, 1);
  layout->addLayout(bottom);
  ChainTabOrder({cbLang_, btNew, vstLangs_, btSave, btLoad, btSaveAll});
  return page;
}

QWidget* TfrmPlugins::BuildPluginPage() {
  auto* page = new QWidget;
  page->setObjectName("tsPlugin");
  edPlName_ = new QLineEdit;
  edPlName_->setObjectName("edPlName");
  rtfPlDescr_ = new QTextEdit;
  rtfPlDescr_->setObjectName("rtfPlDescr");
  rtfPlDescr_->setAcceptRichText(true);
  // Each keystroke in a name edit goes through NameEdited, which may put the stored name back.
  connect(edPlName_, &QLineEdit::textChanged, this, [this](const QString& t) { NameEdited(edPlName_, t); });
  // Each change re-encodes the whole description, except changes made by FillPluginPage under
  // filling_.
  connect(rtfPlDescr_, &QTextEdit::textChanged, this, [this] { DescriptionChanged(); });
  auto* form = new QFormLayout;
  form->addRow("Name", edPlName_);
  auto* layout = new QVBoxLayout(page);
  layout->addLayout(form);
  layout->addWidget(new QLabel("Description"));
  layout->addWidget(rtfPlDescr_, 1);
  ChainTabOrder({edPlName_, rtfPlDescr_});
  return page;
}

QWidget* TfrmPlugins::BuildPatternPage() {
  auto* page = new QWidget;
  page->setObjectName("tsPattern");
  edTsName_ = new QLineEdit;
  edTsName_->setObjectName("edTsName");
  lbLevel_ = new QLabel;
  lbLevel_->setObjectName("lbLevel");
  lbIcon_ = new QLabel("Icon");
  imgActp_ = IconImage("Image2");
  btActpIcon_ = new QPushButton("Choose...");
  btActpIcon_->setObjectName("Panel1");
  btActpPath_ = new QPushButton;
  btActpPath_->setObjectName("btActpPath");
  btActpDesign_ = new QPushButton("Design");
  btActpDesign_->setObjectName("btActpDesign");
  btActpDesign_->setToolTip("Design the pattern's form, records and scripts");
  connect(btActpDesign_, &QPushButton::clicked, this, [this] { OpenPatternDesigner(); });
  chShowInTray_ = new QCheckBox("Show in tray");
  chShowInTray_->setObjectName("chShowInTray");
  edHelpContext_ = new QLineEdit;
  edHelpContext_->setObjectName("edHelpContext");
  lbLangActp_ = new QLabel("Translated name");
  cbLangActp_ = new QComboBox;
  cbLangActp_->setObjectName("cbLangActp");
  cbLangActp_->setMinimumWidth(140);
  edLangActp_ = new QLineEdit;
  edLangActp_->setObjectName("edLangActp");
  lbCats_ = new QLabel("Cats");
  lbCatsList_ = new QListWidget;
  lbCatsList_->setObjectName("lbCats");
  lbCatsList_->setMaximumHeight(120);

  connect(edTsName_, &QLineEdit::textChanged, this, [this](const QString& t) { NameEdited(edTsName_, t); });
  connect(btActpIcon_, &QPushButton::clicked, this, [this] { ChooseIcon(); });
  connect(btActpPath_, &QPushButton::clicked, this, [this] { ChoosePath(); });
  // Tray and help-context changes reach the model only while restoring_ is down.
  connect(chShowInTray_, &QCheckBox::toggled, this, [this](bool on) {
    if (!restoring_) model_->SetShowInTray(on);
  });
  connect(edHelpContext_, &QLineEdit::textChanged, this, [this](const QString& t) {
    if (!restoring_) model_->SetHelpContext(A(t));
  });
  // Changing the language shows that language's translated name; typing in the edit writes a
  // translated name for the combo's current text.
  connect(cbLangActp_, &QComboBox::currentTextChanged, this,
          [this] { TranslatedNameLanguageChanged(cbLangActp_, edLangActp_); });
  connect(edLangActp_, &QLineEdit::textChanged, this, [this](const QString& t) {
    model_->SetTranslatedName(A(cbLangActp_->currentText()), A(t));
  });
  // itemChanged also fires on check toggles, so each check or uncheck rewrites the full category
  // set.
  connect(lbCatsList_, &QListWidget::itemChanged, this, [this] { CategoriesChanged(); });

  auto* icon = new QHBoxLayout;
  icon->addWidget(imgActp_);
  icon->addWidget(btActpIcon_);
  icon->addStretch(1);
  auto* translated = new QHBoxLayout;
  translated->addWidget(cbLangActp_);
  translated->addWidget(edLangActp_, 1);
  auto* form = new QFormLayout;
  form->addRow("Name", edTsName_);
  form->addRow("Level", lbLevel_);
  form->addRow(lbIcon_, icon);
  form->addRow("Tree place", btActpPath_);
  form->addRow("Help context", edHelpContext_);
  form->addRow(lbLangActp_, translated);
  form->addRow("", chShowInTray_);
  form->addRow(lbCats_, lbCatsList_);
  auto* bottom = new QHBoxLayout;
  bottom->addStretch(1);
  bottom->addWidget(btActpDesign_);
  auto* layout = new QVBoxLayout(page);
  layout->addLayout(form);
  layout->addStretch(1);
  layout->addLayout(bottom);
  ChainTabOrder({edTsName_, btActpIcon_, btActpPath_, edHelpContext_, cbLangActp_, edLangActp_, chShowInTray_,
                 lbCatsList_, btActpDesign_});
  return page;
}

QWidget* TfrmPlugins::BuildTreeNodePage() {
  auto* page = new QWidget;
  page->setObjectName("tsTreeNode");
  edATNodeName_ = new QLineEdit;
  edATNodeName_->setObjectName("edATNodeName");
  imgAT_ = IconImage("imgAT");
  btATIcon_ = new QPushButton("Choose...");
  btATIcon_->setObjectName("PanelAT");
  cbLangAT_ = new QComboBox;
  cbLangAT_->setObjectName("cbLangAT");
  cbLangAT_->setMinimumWidth(140);
  edLangAT_ = new QLineEdit;
  edLangAT_->setObjectName("edLangAT");
  connect(edATNodeName_, &QLineEdit::textChanged, this, [this](const QString& t) { NameEdited(edATNodeName_, t); });
  connect(btATIcon_, &QPushButton::clicked, this, [this] { ChooseIcon(); });
  connect(cbLangAT_, &QComboBox::currentTextChanged, this, [this] { TranslatedNameLanguageChanged(cbLangAT_, edLangAT_); });
  connect(edLangAT_, &QLineEdit::textChanged, this, [this](const QString& t) {
    model_->SetTranslatedName(A(cbLangAT_->currentText()), A(t));
  });
  auto* icon = new QHBoxLayout;
  icon->addWidget(imgAT_);
  icon->addWidget(btATIcon_);
  icon->addStretch(1);
  auto* translated = new QHBoxLayout;
  translated->addWidget(cbLangAT_);
  translated->addWidget(edLangAT_, 1);
  auto* form = new QFormLayout;
  form->addRow("Name", edATNodeName_);
  form->addRow("Icon", icon);
  form->addRow("Translated name", translated);
  auto* layout = new QVBoxLayout(page);
  layout->addLayout(form);
  layout->addStretch(1);
  ChainTabOrder({edATNodeName_, btATIcon_, cbLangAT_, edLangAT_});
  return page;
}

// ---- focus and page fills ---------------------------------------------------------------

void TfrmPlugins::FocusItem(MainTree::Item* item) {
  // Selects and scrolls to the item's row; an item with no row in the tree model, null included,
  // clears the current index.
  QModelIndex i = treeModel_->IndexOf(item);
  if (i.isValid()) {
    tree_->setCurrentIndex(i);
    tree_->scrollTo(i);
  } else {
    tree_->setCurrentIndex({});
  }
  // setCurrentIndex says nothing when the index is already current.
  if (model_->Focused() != item) FocusChanged(item);
}

void TfrmPlugins::FocusChanged(MainTree::Item* item) {
  // An open error hint belongs to the previous item's page, so it is hidden first.
  ErrorHintWindow().HideHint();
  bool classChanged = model_->SetFocused(item);
  {
    // The fills run inside a FocusChange scope, the one TranslatedNameLanguageChanged opens so
    // that showing a name counts as no edit; NameEdited skips its title update while it is open.
    MainWindowModel::FocusChange guard(*model_);
    ShowPage(classChanged);
  }
  // Keyboard focus goes back to the tree after each focus change.
  tree_->setFocus(Qt::OtherFocusReason);
}

void TfrmPlugins::ShowPage(bool) {
  // Every page is switched and refilled; the fills are cheap.
  switch (MainWindowModel::PageOf(model_->FocusedKind())) {
    case TDsPageKind::Options: pages_->setCurrentWidget(pgOptions_); break;
    case TDsPageKind::Languages:
      FillLanguagesPage();
      pages_->setCurrentWidget(pgLanguages_);
      break;
    case TDsPageKind::Plugin:
      FillPluginPage();
      pages_->setCurrentWidget(pgPlugin_);
      break;
    case TDsPageKind::Pattern:
      FillPatternPage();
      pages_->setCurrentWidget(pgPattern_);
      break;
    case TDsPageKind::TreeNode:
      FillTreeNodePage();
      pages_->setCurrentWidget(pgTreeNode_);
      break;
    case TDsPageKind::Empty:
      // The plugins item and the actions tree root each get a prompt; any other kind that maps to
      // the empty page gets no text.
      emptyHint_->setText(model_->FocusedKind() == TDsObjectKind::Plugins
                              ? "Choose a plugin or an action pattern in the tree, or press \"New plugin\"."
                              : model_->FocusedKind() == TDsObjectKind::ActionsTreeRoot
                                    ? "Choose a node in the tree, or press \"New actions tree node\"."
                                    : QString());
      pages_->setCurrentWidget(pgEmpty_);
      break;
  }
  UpdateTitle();
  UpdateCommands();
}

void TfrmPlugins::UpdateTitle() {
  // The title is the focused item's text, prefixed by its kind for plugins, patterns and tree
  // nodes; other kinds show the bare text.
  QString title = Q(model_->TextOf(model_->Focused()));
  switch (model_->FocusedKind()) {
    case TDsObjectKind::Plugin: title = "Plugin " + title; break;
    case TDsObjectKind::Pattern: title = "Action pattern " + title; break;
    case TDsObjectKind::ActionsTreeNode: title = "Actions tree node " + title; break;
    default: break;
  }
  pageTitle_->setText(title);
}

void TfrmPlugins::FillPluginPage() {
  // The cast holds because this fill is reached only through ShowPage's Plugin case.
  auto* p = static_cast<TDsRoot*>(model_->FocusedObject());
  edPlName_->setText(Q(p->Name()));
  // The description is shown, not rewritten: what nobody edits stays as it was.
  Filling f(filling_);
  try {
    // If RtfToRuns throws, the raw description is shown as plain text and an error is reported,
    // still under filling_ so nothing is written back.
    ShowRuns(rtfPlDescr_, RtfToRuns(p->Description()));
  } catch (const std::exception& e) {
    rtfPlDescr_->setPlainText(Q(p->Description()));
    reportError(QString("The description can not be shown formatted: ") + e.what());
  }
}

void TfrmPlugins::FillPatternPage() {
  // Reached from ShowPage's Pattern case and after an accepted pattern designer; both times the
  // focused object is a pattern.
  auto* p = static_cast<TDsNode*>(model_->FocusedObject());
  edTsName_->setText(Q(p->Name()));
  lbLevel_->setText(LevelCaption(p->Kind()));
  edHelpContext_->setText(Q(p->HelpContext()));
  edLangActp_->clear();
  chShowInTray_->setChecked(p->ShowInTray());
  // Only Run level patterns have an icon, tree place choice, translated name, tray flag and
  // categories. For other levels these are disabled or hidden, and the fill stops after setting
  // the tree place text.
  const bool run = p->Kind() == dsRunLevel;
  for (QWidget* w : std::initializer_list<QWidget*>{lbIcon_, imgActp_, btActpIcon_, btActpPath_, lbLangActp_,
                                                    cbLangActp_, edLangActp_})
    w->setEnabled(run);
  for (QWidget* w : std::initializer_list<QWidget*>{chShowInTray_, lbCats_, lbCatsList_}) w->setVisible(run);
  if (!run) {
    btActpPath_->setText("Action tree place: " + Q(p->Path()));
    imgActp_->clear();
    return;
  }
  ShowIcon(imgActp_, p->Icon());
  btActpPath_->setText("Action tree place: " + Q(p->Path()));
  {
    Filling f(filling_);
    cbLangActp_->clear();
    // The language combo is refilled with no language chosen; the translated-name edit was cleared
    // above.
    for (const std::string& l : model_->UiLanguages().Languages()) cbLangActp_->addItem(Q(l));
    cbLangActp_->setCurrentIndex(-1);
  }
  Filling f(filling_);
  lbCatsList_->clear();
  // Each known category becomes a checkable item carrying its id in UserRole; all start unchecked.
  for (const auto& [text, id] : model_->Categories()) {
    auto* item = new QListWidgetItem(Q(text), lbCatsList_);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
    item->setData(Qt::UserRole, id);
  }
  try {
    // Each stored id checks the first item with that id; an id with no item is skipped. If
    // CategoryIds throws, no item is checked and an error is reported.
    for (int id : MainWindowModel::CategoryIds(p->Categories()))
      for (int i = 0; i < lbCatsList_->count(); ++i)
        if (lbCatsList_->item(i)->data(Qt::UserRole).toInt() == id) {
          lbCatsList_->item(i)->setCheckState(Qt::Checked);
          break;
        }
  } catch (const std::exception& e) {
    reportError(QString("The categories of this pattern can not be read: ") + e.what());
  }
}

void TfrmPlugins::FillTreeNodePage() {
  auto* n = static_cast<TDsAT*>(model_->FocusedObject());
  // Held for the whole fill, so setting the name edit does not reach NameEdited as an edit.
  Filling r(restoring_);
  edATNodeName_->setText(Q(n->Name()));
  ShowIcon(imgAT_, n->Icon());
  {
    Filling f(filling_);
    cbLangAT_->clear();
    for (const std::string& l : model_->UiLanguages().Languages()) cbLangAT_->addItem(Q(l));
    cbLangAT_->setCurrentIndex(-1);
  }
  edLangAT_->clear();
}

void TfrmPlugins::FillLanguagesPage() {
  Filling f(filling_);
  TDsUiLanguages& ui = model_->UiLanguages();
  // With no current language the typed text is put back, so a name typed for New language survives
  // the refill.
  QString typed = cbLang_->currentText();
  cbLang_->clear();
  for (const std::string& l : ui.Languages()) cbLang_->addItem(Q(l));
  cbLang_->setCurrentText(ui.Current().empty() ? typed : Q(ui.Current()));
  vstLangs_->setRowCount(int(ui.Rows().size()));
  // Translations are editable only while a current language is set.
  const bool editable = !ui.Current().empty();
  for (int i = 0; i < int(ui.Rows().size()); ++i) {
    const TDsUiTextRow& r = ui.Rows()[size_t(i)];
    auto fixed = [](const std::string& s) {
      auto* item = new QTableWidgetItem(Q(s));
      item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
      return item;
    };
    vstLangs_->setItem(i, 0, fixed(r.key));
    vstLangs_->setItem(i, 1, fixed(r.english));
    auto* t = new QTableWidgetItem(Q(r.translation));
    t->setFlags(editable ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable
                         : Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    vstLangs_->setItem(i, 2, t);
  }
  vstLangs_->resizeColumnToContents(0);
  vstLangs_->setHorizontalHeaderLabels(
      {"Key", "English", editable ? Q(ui.Current()) : QString("Translation (choose a language)")});
}

void TfrmPlugins::UpdateCommands() {
  // Each enabled state comes from the model's command table for the focused object.
  TDsCommandStates c = model_->Commands();
  newPatternButton_->setEnabled(c.newPattern);
  acNewATNode_->setEnabled(c.newActionsTreeNode);
  acNewPlugin_->setEnabled(c.newPlugin);
  acDrop_->setEnabled(c.drop);
  acCopy_->setEnabled(c.duplicate);
}

// Save is enabled only while the model says so; onSaveStateChanged keeps this up to date.
void TfrmPlugins::UpdateSaveState() { acSave_->setEnabled(model_->SaveEnabled()); }

void TfrmPlugins::ExpandMarked(MainTree::Item* item) {
  // Every descendant flagged expanded is expanded, even under a collapsed parent, so its state
  // returns when the parent is opened.
  for (auto& c : item->children) {
    if (c->expanded) tree_->expand(treeModel_->IndexOf(c.get()));
    ExpandMarked(c.get());
  }
}

void TfrmPlugins::TreeChanged() {
  // The focused item is taken before Rebuild and focused again after it; if it has no row then,
  // the current index is cleared.
  MainTree::Item* focused = model_->Focused();
  treeModel_->Rebuild();
  ExpandMarked(model_->Tree().Top());
  FocusItem(focused);
  // A rebuild reports no focus change for an unchanged focus; the page and
  // the commands may still be stale.
  FocusChanged(focused);
  UpdateSaveState();
}

// ---- property edits ---------------------------------------------------------------------

void TfrmPlugins::NameEdited(QLineEdit* edit, const QString& text) {
  if (restoring_) return;
  // The model decides. An accepted name refreshes the item's row and, unless a focus change is
  // filling the page, the title. A refused one puts the stored name back under restoring_, with
  // the caret at the end and the model's message as a hint if there is one.
  TDsNameEdit r = model_->EditName(A(text));
  if (r.accepted) {
    treeModel_->Refresh(model_->Focused());
    if (!model_->InFocusChange()) UpdateTitle();
    return;
  }
  Filling f(restoring_);
  edit->setText(Q(r.storedName));
  edit->setCursorPosition(edit->text().size());
  if (!r.message.empty()) ShowErrorHint(edit, Q(r.message));
}

void TfrmPlugins::DescriptionChanged() {
  if (filling_) return;
  // The whole editor content is turned into runs and then into RTF on each change.
  model_->EditDescription(RunsToRtf(RunsOf(rtfPlDescr_)));
}

void TfrmPlugins::ShowIcon(QLabel* label, const std::string& bytes) {
  QPixmap pixmap;
  // Empty bytes or data Qt cannot decode clear the label; otherwise the image is scaled to the
  // label size less 4 pixels each way, keeping its aspect ratio: 36x36 for a 40x40 icon panel.
  if (!bytes.empty() && pixmap.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), uint(bytes.size())))
    label->setPixmap(pixmap.scaled(label->size() - QSize(4, 4), Qt::KeepAspectRatio));
  else
    label->clear();
}

void TfrmPlugins::ChooseIcon() {
  // The file must decode as BMP before the model takes it; otherwise an exception is raised inside
  // Guard and nothing is set. An empty file name (cancelled dialog) does nothing.
  QString file = chooseFile("Icon", "Bitmaps (*.bmp)");
  if (file.isEmpty()) return;
  Guard([&] {
    std::string bytes = rtl::ReadFileBytes(file.toStdString());
    QPixmap check;
    if (!check.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), uint(bytes.size()), "BMP"))
      throw rtl::Exception("The file " + file.toStdString() + " is not a bitmap");
    model_->SetIcon(bytes);
    // Both pages' Choose buttons come here; the focused kind picks which image is refreshed.
    ShowIcon(model_->FocusedKind() == TDsObjectKind::Pattern ? imgActp_ : imgAT_, bytes);
  });
}

void TfrmPlugins::ChoosePath() {
  std::string path;
  if (!choosePath(path)) return;
  // A cancelled choice returns before this, leaving the model and the button text as they were.
  model_->SetPath(path);
  btActpPath_->setText("Actions tree place: " + Q(path));
}

void TfrmPlugins::TranslatedNameLanguageChanged(QComboBox* combo, QLineEdit* edit) {
  if (filling_) return;
  MainWindowModel::FocusChange quiet(*model_);  // showing a name is no edit
  edit->setText(Q(model_->TranslatedName(A(combo->currentText()))));
}

void TfrmPlugins::CategoriesChanged() {
  if (filling_) return;
  std::vector<int> ids;
  // The checked ids, in list order, replace the pattern's whole category set.
  for (int i = 0; i < lbCatsList_->count(); ++i)
    if (lbCatsList_->item(i)->checkState() == Qt::Checked) ids.push_back(lbCatsList_->item(i)->data(Qt::UserRole).toInt());
  model_->SetCheckedCategories(ids);
}

// ---- commands -------------------------------------------------------------------------

void TfrmPlugins::Guard(const std::function<void()>& f) { RunReportingErrors(f, reportError); }

void TfrmPlugins::NewPlugin() {
  // NewPlugin gives no result to test, so the tree is always rebuilt.
  model_->NewPlugin();
  TreeChanged();
}

void TfrmPlugins::NewPattern(uint8_t level) {
  // The other creating commands rebuild the tree only when the model reports a change.
  if (model_->NewPattern(level)) TreeChanged();
}

void TfrmPlugins::DuplicatePattern() {
  if (model_->Duplicate()) TreeChanged();
}

void TfrmPlugins::NewActionsTreeNode() {
  if (model_->NewActionsTreeNode()) TreeChanged();
}

void TfrmPlugins::DropObject() {
  // Drop does nothing unless the model's command table allows it, and then only after a Yes.
  if (!model_->Commands().drop) return;
  if (!askYesNo("Delete", "You confirm the delete ?")) return;
  model_->Drop();
  TreeChanged();
}

void TfrmPlugins::Save() {
  Guard([&] {
    // Save's notes are shown as problems, then the status message; if Save throws, both are
    // skipped, but the Save action's state is updated either way.
    std::vector<std::string> notes = model_->Save();
    ShowProblems(notes);
    statusBar()->showMessage("Saved to " + Q(model_->Settings().PluginsDir()), 5000);
  });
  UpdateSaveState();
}

void TfrmPlugins::OpenPatternDesigner() {
  // Loading follows the order TfrmMain asks for: name, product folder, language list, pattern.
  if (model_->FocusedKind() != TDsObjectKind::Pattern) return;
  auto* pattern = static_cast<TDsNode*>(model_->FocusedObject());
  ErrorHintWindow().HideHint();
  // A stack-owned dialog that lives only for this call.
  TfrmMain designer(this);
  try {
    designer.SetPatternName(pattern->Name());
    designer.SetProductDir(model_->Settings().ProductDir());
    designer.LoadLanguageList();
    designer.LoadPattern(*pattern, model_->Plugins());
  } catch (const std::exception& e) {
    // Nothing was opened, so nothing of the pattern can be overwritten.
    reportError(QString::fromUtf8(e.what()));
    return;
  }
  // Only an accepted designer calls SetSaveState(false) and refills the pattern page; any other
  // result leaves both as they were.
  if (runPatternDesigner(designer) != QDialog::Accepted) return;
  model_->SetSaveState(false);
  FillPatternPage();
}

void TfrmPlugins::OpenSearch() {
  TSearchForm form(*model_, this);
  form.exec();
}

void TfrmPlugins::ShowProblems(const std::vector<std::string>& problems) {
  // All problems go into one error message, one per line, with the final newline trimmed; an empty
  // list shows nothing.
  if (problems.empty()) return;
  QString text;
  for (const std::string& p : problems) text += Q(p) + "\n";
  reportError(text.trimmed());
}

// ---- options ----------------------------------------------------------------------------

void TfrmPlugins::ProductDirEdited() {
  std::string dir = A(edProductDir_->text().trimmed());
  // Unchanged text, such as editingFinished after focus merely moved on, does nothing.
  if (dir == model_->Settings().ProductDir()) return;
  Guard([&] {
    std::vector<std::string> problems = model_->SetProductDir(dir);
    // Setting the product folder also sets the plugins folder, so its edit is refreshed from the
    // settings before the tree is rebuilt.
    edPluginsDir_->setText(Q(model_->Settings().PluginsDir()));
    TreeChanged();
    ShowProblems(problems);
  });
  // The status bar label is updated even when the change failed inside Guard.
  ShowPluginsDir();
}

void TfrmPlugins::PluginsDirEdited() {
  std::string dir = A(edPluginsDir_->text().trimmed());
  // Same as for the product folder, without touching the product folder's edit.
  if (dir == model_->Settings().PluginsDir()) return;
  Guard([&] {
    std::vector<std::string> problems = model_->SetPluginsDir(dir);
    TreeChanged();
    ShowProblems(problems);
  });
  ShowPluginsDir();
}

void TfrmPlugins::ShowPluginsDir() {
  lbPluginsDir_->setText(model_->Settings().PluginsDir().empty()
                             ? QString("No plugins folder is set: choose one on the Options page")
                             : "Plugins folder: " + Q(model_->Settings().PluginsDir()));
}

// ---- closing ----------------------------------------------------------------------------

void TfrmPlugins::closeEvent(QCloseEvent* event) {
  ErrorHintWindow().HideHint();
  // With unsaved changes the user is asked to save; No closes without saving. A save that fails
  // returns its reason, which is reported, and the close is cancelled.
  if (!model_->NothingModified() && askYesNo("Save confirm", "Do you want to save plugins ?")) {
    std::string why = model_->SaveForClose();
    UpdateSaveState();
    if (!why.empty()) {
      reportError(Q(why));
      event->ignore();
      return;
    }
  }
  // Captions typed on a pattern designer's Languages page live only in
  // memory until the Languages page writes their files.
  const std::set<std::string>& unwritten = model_->Plugins().UnwrittenTranslations();
  // Languages with typed but unwritten translations are then listed; answering No to "Discard
  // changes?" keeps the window open.
  if (!unwritten.empty()) {
    QStringList languages;
    for (const std::string& l : unwritten) languages << Q(l);
    if (!askYesNo("Save confirm", "The translations typed for " + languages.join(", ") +
                                      " are not saved to their language files (Languages, \"Save to file\").\n"
                                      "Discard changes?")) {
      event->ignore();
      return;
    }
  }
  event->accept();
}

}  // namespace designer::ui

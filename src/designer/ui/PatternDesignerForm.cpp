// The pattern designer window; what it shows is in PatternDesignerForm.h.
// Divisions: construction (actions, pages); opening and the level's
// context; the design page's events; commands; caret and search.
#include "designer/ui/PatternDesignerForm.h"

#include "designer/PatternScripts.h"
#include "designer/ui/DesignerWidgets.h"
#include "designer/ui/FormDesigner.h"
#include "designer/ui/FunctionsPage.h"
#include "designer/ui/Hints.h"
#include "designer/ui/Palette.h"
#include "designer/ui/PatternLanguagesPage.h"
#include "designer/ui/PropertyInspector.h"
#include "designer/ui/QtText.h"
#include "designer/ui/ScriptEditor.h"
#include "designer/ui/TypesPage.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QTabWidget>
#include <QVBoxLayout>

namespace designer::ui {

namespace {

QString W(const rtl::WideString& s) { return QString::fromStdU16String(s); }

}  // namespace

// ---- construction -------------------------------------------------------------------------

TfrmMain::TfrmMain(QWidget* parent) : QDialog(parent), model_(std::make_unique<TPatternDesigner>()) {
  setObjectName("frmMain");
  setWindowTitle("Task designer");
  setModal(true);
  setSizeGripEnabled(true);
  resize(1100, 760);
  setWindowFlag(Qt::WindowMaximizeButtonHint, true);

  askYesNo = [this](const QString& text, const QString& title) {
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Yes | QMessageBox::No, this);
    return box.exec() == QMessageBox::Yes;
  };
  reportError = [this](const QString& text) { QMessageBox::warning(this, windowTitle(), text); };
  askSearch = [](TScriptSearchDialog& dialog) { return dialog.exec() == QDialog::Accepted; };

  pcMain_ = new QTabWidget;
  pcMain_->setObjectName("DCPageControl1");
  languagesPage_ = new TPatternLanguagesPage(*model_);
  typesPage_ = new TTypesPage(*model_);
  functionsPage_ = new TFunctionsPage(*model_);
  memoHelp_ = new QPlainTextEdit;
  memoHelp_->setObjectName("memoHelp");
  auto* helpPage = new QWidget;
  helpPage->setObjectName("tsHelp");
  auto* helpLayout = new QVBoxLayout(helpPage);
  helpLayout->addWidget(memoHelp_);
  // Added in TDesignerPage order, so a page's index is its enum value.
  const std::pair<QWidget*, TDesignerPage> pages[] = {
      {BuildDesignPage(), TDesignerPage::Design},
      {languagesPage_, TDesignerPage::Languages},
      {typesPage_, TDesignerPage::Types},
      {functionsPage_, TDesignerPage::Functions},
      {BuildScriptPage(seFormScript_, "tsFormScript"), TDesignerPage::FormScript},
      {BuildScriptPage(seRunScript_, "tsRunScript"), TDesignerPage::RunScript},
      {helpPage, TDesignerPage::HelpTemplate},
  };
  for (const auto& [widget, page] : pages) pcMain_->addTab(widget, PageCaption(page));
  seFormScript_->setObjectName("seFormScript");
  seRunScript_->setObjectName("seRunScript");
  connect(pcMain_, &QTabWidget::currentChanged, this, [this] { PageChanged(); });
  for (ScriptEditor* e : {seFormScript_, seRunScript_})
    connect(e, &QsciScintilla::cursorPositionChanged, this, [this] { UpdateCaretLabel(); });

  BuildActions();

  lbCaret_ = new QLabel;
  lbCaret_->setObjectName("lbCaret");
  lbCaret_->setMinimumWidth(140);
  btOk_ = new QPushButton("OK");
  btOk_->setObjectName("btOk");
  btCancel_ = new QPushButton("Cancel");
  btCancel_->setObjectName("btCancel");
  btOk_->setAutoDefault(false);
  btCancel_->setAutoDefault(false);
  connect(btOk_, &QPushButton::clicked, this, [this] { btOkClick(); });
  connect(btCancel_, &QPushButton::clicked, this, &QDialog::reject);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(lbCaret_);
  bottom->addStretch(1);
  bottom->addWidget(btOk_);
  bottom->addWidget(btCancel_);

  auto* layout = new QVBoxLayout(this);
  layout->setMenuBar(findChild<QMenuBar*>("MainMenu"));
  layout->addWidget(pcMain_, 1);
  layout->addLayout(bottom);
  setTabOrder(pcMain_, btOk_);
  setTabOrder(btOk_, btCancel_);

  ApplyContext();
  UpdateCaretLabel();
}

TfrmMain::~TfrmMain() {
  ErrorHintWindow().HideHint();
  // The inspector and the surface watch the model's controls; they let go
  // before the model frees them.
  inspector_->SetObject(nullptr);
  designer_->SetSurface(nullptr);
}

void TfrmMain::BuildActions() {
  auto make = [this](const QString& text, const char* name, const QKeySequence& key, auto slot) {
    auto* a = new QAction(text, this);
    a->setObjectName(name);
    if (!key.isEmpty()) a->setShortcut(key);
    connect(a, &QAction::triggered, this, slot);
    addAction(a);
    return a;
  };
  acOk_ = make("Ok", "TBItem1", {}, [this] { btOkClick(); });
  acCancel_ = make("Cancel", "TBItem2", {}, [this] { reject(); });
  acCut_ = make("Cut", "acCut", QKeySequence(Qt::CTRL | Qt::Key_X), [this] {
    if (model_->EditCommandsEnabled()) designer_->Cut();
  });
  acCopy_ = make("Copy", "acCopy", QKeySequence(Qt::CTRL | Qt::Key_C), [this] {
    if (model_->EditCommandsEnabled()) designer_->Copy();
  });
  acPaste_ = make("Paste", "acPaste", QKeySequence(Qt::CTRL | Qt::Key_V), [this] {
    if (model_->EditCommandsEnabled()) designer_->Paste();
  });
  acDelete_ = make("Delete", "acDelete", QKeySequence(Qt::Key_Delete), [this] {
    if (model_->EditCommandsEnabled()) designer_->DeleteSelection();
  });
  acSearch_ = make("Search", "acSearch", QKeySequence(Qt::CTRL | Qt::Key_F), [this] { acSearchExecute(); });
  acSearchAgain_ = make("Search Again", "acSearchAgain", QKeySequence(Qt::Key_F3), [this] { acSearchAgainExecute(); });
  acGenFormScript_ = make("Gen Form script", "acGenFormScript", {}, [this] { acGenFormScriptExecute(); });
  acGenRunScript_ = make("Gen Run script", "acGenRunScript", {}, [this] { acGenRunScriptExecute(); });
  // No handler of their own: the test session connects to them.
  acCompile_ = make("Compile", "acCompile", QKeySequence(Qt::Key_F9), [] {});
  acStepOver_ = make("Step over", "acStepOver", QKeySequence(Qt::Key_F8), [] {});
  // Cut, Copy, Paste and Delete belong to the design panel's focus; off
  // elsewhere, so the keys reach the editors and grids.
  for (QAction* a : {acCut_, acCopy_, acPaste_, acDelete_}) a->setEnabled(false);

  auto* bar = new QMenuBar(this);
  bar->setObjectName("MainMenu");
  QMenu* file = bar->addMenu("&File");
  file->addAction(acOk_);
  file->addAction(acCancel_);
  QMenu* edit = bar->addMenu("&Edit");
  edit->addActions({acCut_, acCopy_, acPaste_, acDelete_});
  edit->addSeparator();
  edit->addActions({acSearch_, acSearchAgain_});
  QMenu* script = bar->addMenu("&Script");
  script->addActions({acGenFormScript_, acGenRunScript_});
  QMenu* run = bar->addMenu("&Run");
  run->addActions({acCompile_, acStepOver_});
}

QWidget* TfrmMain::BuildDesignPage() {
  auto* page = new QWidget;
  page->setObjectName("tsDesign");
  palette_ = new Palette;
  palette_->setObjectName("JvComponentPanel1");
  designer_ = new FormDesigner;
  designer_->setObjectName("LMDDesignPanel1");
  designer_->setFocusPolicy(Qt::StrongFocus);
  designer_->reportError = [this](const QString& text) { reportError(text); };
  // The design panel: the work panel at (20, 20) with room around it.
  designer_->setMinimumSize(kWorkPanelLeft * 2 + kWorkPanelWidth, kWorkPanelTop * 2 + kWorkPanelHeight);
  auto* scroll = new QScrollArea;
  scroll->setObjectName("sbDesign");
  scroll->setWidget(designer_);
  scroll->setWidgetResizable(true);
  inspector_ = new PropertyInspector;
  inspector_->setObjectName("Inspector");
  inspector_->SetDesigner(designer_);
  inspector_->reportError = [this](const QString& text) { reportError(text); };
  cbControls_ = new QComboBox;
  cbControls_->setObjectName("cbControls");
  cbControls_->setMinimumWidth(200);

  auto* right = new QWidget;
  auto* rightLayout = new QVBoxLayout(right);
  rightLayout->setContentsMargins(0, 0, 0, 0);
  rightLayout->addWidget(cbControls_);
  rightLayout->addWidget(inspector_, 1);
  auto* split = new QSplitter;
  split->addWidget(scroll);
  split->addWidget(right);
  split->setStretchFactor(0, 3);
  split->setStretchFactor(1, 1);
  split->setSizes({760, 300});
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(palette_);
  layout->addWidget(split, 1);

  designer_->SetSurface(&model_->WorkPanel());
  setTabOrder(palette_, designer_);
  setTabOrder(designer_, cbControls_);
  setTabOrder(cbControls_, inspector_);

  connect(palette_, &Palette::ChosenClassChanged, this,
          [this](const QString& cls) { model_->SetChosenClass(AnsiFromQ(cls)); });
  connect(designer_, &FormDesigner::ControlInserting, this, [this](QString& cls) {
    if (const classes::TClassInfo* info = model_->InsertingClass()) cls = QFromAnsi(info->ClassName());
  });
  const auto syncSelection = [this] {
    if (selectingFromBox_) return;
    std::vector<classes::TComponent*> selection(designer_->Selection().begin(), designer_->Selection().end());
    classes::TComponent* shown = model_->SelectionChanged(selection, [this](int entry) {
      fillingBox_ = true;
      cbControls_->setCurrentIndex(entry);
      fillingBox_ = false;
    });
    inspector_->SetObject(shown);
  };
  // The surface selects a new control before it reports the insertion, so
  // the control box learns of the entry only here and selects it again.
  connect(designer_, &FormDesigner::ControlInserted, this, [this, syncSelection](controls::TControl* control) {
    palette_->Release();
    model_->ControlInserted(control);
    RefillControlBox();
    syncSelection();
  });
  connect(designer_, &FormDesigner::ChangeSelection, this, syncSelection);
  connect(designer_, &FormDesigner::ValidateName, this,
          [this](controls::TControl*, const QString& oldName, const QString& newName, bool&) {
            const int entry = model_->ValidateName(oldName.toStdU16String(), newName.toStdU16String());
            if (entry >= 0) cbControls_->setItemText(entry, W(model_->ControlBox()[size_t(entry)].Text));
          });
  connect(designer_, &FormDesigner::DblClick, this, [this] {
    std::vector<classes::TComponent*> selection(designer_->Selection().begin(), designer_->Selection().end());
    if (model_->DblClick(selection)) designer_->Refresh();
  });
  connect(designer_, &FormDesigner::BeforeDelete, this, [this](controls::TControl* control) {
    if (inspector_->Object() == control) inspector_->SetObject(nullptr);
    model_->BeforeDelete(control);
    RefillControlBox();
  });
  connect(designer_, &FormDesigner::Modified, inspector_, &PropertyInspector::Refresh);
  connect(designer_, &FormDesigner::FocusChanged, this, [this](bool focused) { DesignFocusChanged(focused); });
  connect(cbControls_, &QComboBox::currentIndexChanged, this, [this](int index) { ControlBoxChanged(index); });
  return page;
}

QWidget* TfrmMain::BuildScriptPage(ScriptEditor*& editor, const char* name) {
  auto* page = new QWidget;
  page->setObjectName(name);
  editor = new ScriptEditor;
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(editor);
  return page;
}

// ---- opening and the level's context -----------------------------------------------------

void TfrmMain::SetPatternName(const std::string& name) {
  model_->SetPatternName(name);
  typesPage_->Refill();
}

void TfrmMain::SetProductDir(const std::string& dir) { model_->SetProductDir(dir); }

void TfrmMain::LoadLanguageList() {
  model_->LoadLanguageList();
  languagesPage_->Reload();
  functionsPage_->Reload();
}

void TfrmMain::LoadPattern(TDsNode& pattern, TDsStruct& set) {
  inspector_->SetObject(nullptr);
  designer_->ClearSelection();
  model_->LoadPattern(pattern, set);
  designer_->Refresh();
  RefillControlBox();
  seFormScript_->setText(W(model_->FormScript()));
  seRunScript_->setText(W(model_->RunScript()));
  seFormScript_->setCursorPosition(0, 0);
  seRunScript_->setCursorPosition(0, 0);
  typesPage_->Refill();
  functionsPage_->Reload();
  languagesPage_->Reload();
  ApplyContext();
}

void TfrmMain::ApplyContext() {
  const TDesignerContext& c = model_->Context();
  applyingContext_ = true;
  for (TDesignerPage p : c.VisiblePages) pcMain_->setTabVisible(int(p), true);
  pcMain_->setCurrentIndex(int(c.ActivePage));
  for (int i = 0; i < pcMain_->count(); ++i)
    if (std::find(c.VisiblePages.begin(), c.VisiblePages.end(), TDesignerPage(i)) == c.VisiblePages.end())
      pcMain_->setTabVisible(i, false);
  applyingContext_ = false;
  // Before a pattern is loaded no page is shown, and none is filled.
  if (pcMain_->isTabVisible(pcMain_->currentIndex())) PageChanged();
  acGenFormScript_->setEnabled(c.GenFormScriptEnabled);
  acGenRunScript_->setEnabled(c.GenRunScriptEnabled);
  acCompile_->setEnabled(runCommandsConnected);
  acStepOver_->setEnabled(runCommandsConnected && c.StepOverEnabled);
  for (QAction* a : {acCompile_, acStepOver_})
    a->setToolTip(runCommandsConnected ? a->text() : QString("Test runs are not part of this build"));
}

QWidget* TfrmMain::Page(TDesignerPage page) const { return pcMain_->widget(int(page)); }

TDesignerPage TfrmMain::ActivePage() const { return TDesignerPage(std::max(0, pcMain_->currentIndex())); }

void TfrmMain::SetActivePage(TDesignerPage page) {
  if (pcMain_->currentIndex() == int(page))
    PageChanged();
  else
    pcMain_->setCurrentIndex(int(page));
}

void TfrmMain::PageChanged() {
  if (applyingContext_) return;
  ErrorHintWindow().HideHint();
  model_->SetActivePage(ActivePage());
  UpdateEditCommands();
  switch (ActivePage()) {
    case TDesignerPage::HelpTemplate:
      memoHelp_->setPlainText(W(model_->HelpTemplate()));
      // The template is written for one language; the Languages page shows it.
      languagesPage_->ChooseLanguage(QFromAnsi(model_->LangLanguage()));
      break;
    case TDesignerPage::Languages:
      // Controls may have been added or renamed since the page was filled.
      languagesPage_->ChooseLanguage(QFromAnsi(model_->LangLanguage()));
      break;
    default: break;
  }
  UpdateCaretLabel();
}

void TfrmMain::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void TfrmMain::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  UpdateCaretLabel();
}

// ---- the design page's events ---------------------------------------------------------------

void TfrmMain::RefillControlBox() {
  fillingBox_ = true;
  cbControls_->clear();
  for (const TControlBoxEntry& e : model_->ControlBox()) cbControls_->addItem(W(e.Text));
  cbControls_->setCurrentIndex(-1);
  fillingBox_ = false;
}

void TfrmMain::ControlBoxChanged(int index) {
  if (fillingBox_) return;
  selectingFromBox_ = true;
  model_->ControlBoxChange(index, [this](classes::TComponent* control) {
    if (!control) {
      designer_->ClearSelection();
      inspector_->SetObject(nullptr);
    } else if (auto* c = dynamic_cast<controls::TControl*>(control)) {
      designer_->Select(c);
      inspector_->SetObject(c);
    }
  });
  selectingFromBox_ = false;
}

void TfrmMain::DesignFocusChanged(bool focused) {
  model_->SetDesignPanelFocused(focused);
  UpdateEditCommands();
}

void TfrmMain::UpdateEditCommands() {
  for (QAction* a : {acCut_, acCopy_, acPaste_, acDelete_}) a->setEnabled(model_->EditCommandsEnabled());
}

// ---- commands -------------------------------------------------------------------------------

void TfrmMain::Guard(const std::function<void()>& f) { RunReportingErrors(f, reportError); }

void TfrmMain::btOkClick() {
  bool written = false;
  Guard([&] {
    model_->SetFormScript(seFormScript_->text().toStdU16String());
    model_->SetRunScript(seRunScript_->text().toStdU16String());
    model_->Ok();
    written = true;
  });
  if (written) accept();
}

void TfrmMain::acGenFormScriptExecute() {
  auto confirm = [this](const std::string& text, const std::string& title) {
    return askYesNo(QFromAnsi(text), QFromAnsi(title));
  };
  Guard([&] {
    if (model_->GenFormScript(confirm)) seFormScript_->setText(W(model_->FormScript()));
  });
}

void TfrmMain::acGenRunScriptExecute() {
  auto confirm = [this](const std::string& text, const std::string& title) {
    return askYesNo(QFromAnsi(text), QFromAnsi(title));
  };
  Guard([&] {
    if (model_->GenRunScript(confirm)) seRunScript_->setText(W(model_->RunScript()));
  });
}

// ---- caret and search -------------------------------------------------------------------------

ScriptEditor* TfrmMain::ActiveEditor() const {
  if (model_->SearchInFormScript()) return seFormScript_;
  if (model_->SearchInRunScript()) return seRunScript_;
  return nullptr;
}

void TfrmMain::UpdateCaretLabel() {
  ScriptEditor* e = model_->CaretFromRunScript() ? seRunScript_ : seFormScript_;
  lbCaret_->setText(W(designer::CaretLabel(e->CaretColumn(), e->CaretLine())));
}

void TfrmMain::acSearchExecute() {
  if (ScriptEditor* e = ActiveEditor()) RunSearchCommand(*e, askSearch);
}

void TfrmMain::acSearchAgainExecute() {
  if (ScriptEditor* e = ActiveEditor()) RunSearchAgainCommand(*e);
}

}  // namespace designer::ui

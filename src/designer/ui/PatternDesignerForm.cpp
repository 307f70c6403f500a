// The pattern designer window; what it shows is in PatternDesignerForm.h.
// Divisions: construction (actions, pages); opening and the level's
// context; the design page's events; commands; caret and search.
#include "designer/ui/PatternDesignerForm.h"

#include "designer/PatternScripts.h"
#include "designer/TestSession.h"
#include "designer/ui/FullScriptForm.h"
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
#include "controls/Forms.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>
#include <set>
#include <string_view>
#include <utility>

namespace designer::ui {

namespace {

QString W(const rtl::WideString& s) { return QString::fromStdU16String(s); }

// Markers and the indicator the run-script editor's debugger marks use,
// beside the editor's own breakpoint and execution markers.
enum : int {
  StopAtBreakpointMarker = 3,  // glyph 2
  BreakpointLineMarker = 4,    // white on red
  ExecutionLineMarker = 5,     // white on blue
  WhiteTextIndicator = 9,
};

// Adds to `list` what `lines` has beyond it; refills it when it was emptied.
void ShowLines(QListWidget& list, const std::vector<std::string>& lines) {
  if (size_t(list.count()) > lines.size()) list.clear();
  for (size_t i = size_t(list.count()); i < lines.size(); ++i) list.addItem(QFromAnsi(lines[i]));
  if (list.count() > 0) list.scrollToBottom();
}

}  // namespace

// The window's side of the test session.
class TfrmMain::SessionHost final : public TTestSessionHost {
 public:
  explicit SessionHost(TfrmMain& w) : w_(w) {}
  controls::TForm* BuildWorkForm() override { return w_.model_->BuildWorkForm(); }
  void ActivatePage(TTestPage page) override {
    w_.SetActivePage(page == TTestPage::Types ? TDesignerPage::Types : TDesignerPage::FormScript);
  }
  void ShowMessage(const std::string& text) override { w_.showMessage(QFromAnsi(text)); }
  void ShowFullScript(const std::string& script, const std::string& messages, int32_t pos) override {
    w_.showFullScript(QFromAnsi(script), QFromAnsi(messages), pos);
  }
  void MessagesChanged() override { w_.MessagesChanged(); }
  void RepaintRunScript() override { w_.RepaintRunScript(); }
  void ScrollRunScript(int32_t line) override { w_.seRunScript_->setFirstVisibleLine(std::max(0, line - 1)); }
  void VariablesChanged() override { w_.VariablesChanged(); }
  // The paused debugger's idle handler: the window's own events, one wait
  // at a time, so F8, F9, the gutter and closing reach the session.
  void HandleOneMessage() override {
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }

 private:
  TfrmMain& w_;
};

// ---- construction -------------------------------------------------------------------------

TfrmMain::TfrmMain(QWidget* parent) : QDialog(parent), model_(std::make_unique<TPatternDesigner>()) {
  setObjectName("frmMain");
  setWindowTitle("Task designer");
  setModal(true);
  setSizeGripEnabled(true);
  resize(1100, 760);
  setWindowFlag(Qt::WindowMaximizeButtonHint, true);

  askYesNo = [this](const QString& text, const QString& title) {
    return AskYesNo(this, title, text);
  };
  reportError = [this](const QString& text) { QMessageBox::warning(this, windowTitle(), text); };
  askSearch = [](TScriptSearchDialog& dialog) { return dialog.exec() == QDialog::Accepted; };
  showMessage = [this](const QString& text) { QMessageBox::information(this, windowTitle(), text); };
  showFullScript = [this](const QString& script, const QString& messages, int position) {
    ShowFullScript(script, messages, position, this);
  };
  sessionHost_ = std::make_unique<SessionHost>(*this);
  session_ = std::make_unique<TTestSession>(*sessionHost_);
  // The test form shows centred on the designer.
  model_->placeTestForm = [this](controls::TForm& form) {
    const QPoint c = frameGeometry().center();
    form.SetBounds(c.x() - form.Width() / 2, c.y() - form.Height() / 2, form.Width(), form.Height());
  };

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
      {BuildScriptPage(seFormScript_, lbFormMessages_, "tsFormScript"), TDesignerPage::FormScript},
      {BuildScriptPage(seRunScript_, lbRunMessages_, "tsRunScript"), TDesignerPage::RunScript},
      {helpPage, TDesignerPage::HelpTemplate},
  };
  for (const auto& [widget, page] : pages) pcMain_->addTab(widget, PageCaption(page));
  seFormScript_->setObjectName("seFormScript");
  seRunScript_->setObjectName("seRunScript");
  lbFormMessages_->setObjectName("lbFormMessages");
  lbRunMessages_->setObjectName("lbRunMessages");
  connect(seRunScript_, &ScriptEditor::breakpointToggled, this,
          [this](int line, bool on) { RunBreakpointToggled(line, on); });
  seRunScript_->setMarginMarkerMask(ScriptEditor::MarkerMargin, (1 << ScriptEditor::BreakpointMarker) |
                                                                    (1 << ScriptEditor::ExecutionMarker) |
                                                                    (1 << StopAtBreakpointMarker));
  seRunScript_->markerDefine(QsciScintilla::RightArrow, StopAtBreakpointMarker);
  seRunScript_->setMarkerBackgroundColor(QColor(0xd0, 0x20, 0x20), StopAtBreakpointMarker);
  seRunScript_->setMarkerForegroundColor(QColor(0xff, 0xff, 0xff), StopAtBreakpointMarker);
  seRunScript_->markerDefine(QsciScintilla::Background, BreakpointLineMarker);
  seRunScript_->setMarkerBackgroundColor(QColor(Qt::red), BreakpointLineMarker);
  seRunScript_->markerDefine(QsciScintilla::Background, ExecutionLineMarker);
  seRunScript_->setMarkerBackgroundColor(QColor(Qt::blue), ExecutionLineMarker);
  seRunScript_->indicatorDefine(QsciScintilla::TextColorIndicator, WhiteTextIndicator);
  seRunScript_->setIndicatorForegroundColor(QColor(Qt::white), WhiteTextIndicator);
  connect(pcMain_, &QTabWidget::currentChanged, this, [this] { PageChanged(); });
  for (ScriptEditor* e : {seFormScript_, seRunScript_})
    connect(e, &QsciScintilla::cursorPositionChanged, this, [this] { UpdateCaretLabel(); });
  // A click on a message goes to the place it names.
  connect(lbFormMessages_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    GoToMessage(session_->FormMessagePlace(size_t(lbFormMessages_->row(item))), *seFormScript_, *lbFormMessages_);
  });
  connect(lbRunMessages_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    GoToMessage(session_->RunMessagePlace(size_t(lbRunMessages_->row(item))), *seRunScript_, *lbRunMessages_);
  });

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
  acCompile_ = make("Compile", "acCompile", QKeySequence(Qt::Key_F9), [this] { acCompileExecute(); });
  acStepOver_ = make("Step over", "acStepOver", QKeySequence(Qt::Key_F8), [this] { acStepOverExecute(); });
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
  // Opening the menu takes the keyboard for as long as it is open; what
  // counts is where the window's keyboard focus stays meanwhile.
  connect(edit, &QMenu::aboutToShow, this, [this] { DesignFocusChanged(focusWidget() == designer_); });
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
  // The keys belong to the design panel inside; the frame around it would
  // only be one more Tab stop on the way.
  scroll->setFocusPolicy(Qt::NoFocus);
  inspector_ = new PropertyInspector;
  inspector_->setObjectName("Inspector");
  inspector_->setAccessibleName("Properties");
  inspector_->SetDesigner(designer_);
  inspector_->reportError = [this](const QString& text) { reportError(text); };
  cbControls_ = new QComboBox;
  cbControls_->setObjectName("cbControls");
  cbControls_->setAccessibleName("Controls");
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
  // The surface selects what it pasted before it reports it, so the box
  // is told again once it holds the new entries.
  connect(designer_, &FormDesigner::ControlsPasted, this,
          [this, syncSelection](const std::vector<controls::TControl*>& controls) {
            model_->ControlsPasted(std::vector<classes::TComponent*>(controls.begin(), controls.end()));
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
  // The keyboard going to another widget of this window takes the commands
  // from the panel, also when the panel was not told (the window had been
  // in the background); other windows and menus leave them as they are.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    if (now != nullptr && now->window() == this) DesignFocusChanged(now == designer_);
  });
  connect(cbControls_, &QComboBox::currentIndexChanged, this, [this](int index) { ControlBoxChanged(index); });
  return page;
}

QWidget* TfrmMain::BuildScriptPage(ScriptEditor*& editor, QListWidget*& messages, const char* name) {
  auto* page = new QWidget;
  page->setObjectName(name);
  editor = new ScriptEditor;
  messages = new QListWidget;
  auto* top = static_cast<QWidget*>(editor);
  if (std::string_view(name) == "tsRunScript") {
    // The paused run's variables stand beside the run script.
    lbVariables_ = new QListWidget;
    lbVariables_->setObjectName("lbVariables");
    connect(lbVariables_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
      session_->VariableDoubleClicked(lbVariables_->row(item));
      VariablesChanged();
    });
    auto* beside = new QSplitter(Qt::Horizontal);
    beside->addWidget(editor);
    beside->addWidget(lbVariables_);
    beside->setStretchFactor(0, 4);
    beside->setStretchFactor(1, 1);
    top = beside;
  }
  auto* split = new QSplitter(Qt::Vertical);
  split->addWidget(top);
  split->addWidget(messages);
  split->setStretchFactor(0, 4);
  split->setStretchFactor(1, 1);
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(split);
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
  if (session_->ScriptRunning()) {
    CloseOnceStopped(PendingClose::Ok);
    return;
  }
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

// ---- the test session ----------------------------------------------------------------------

void TfrmMain::reject() {
  // Cancel, the close button and Alt+F4 all end here: changed work is not
  // thrown away without asking.
  if (model_->HasChanges(seFormScript_->text().toStdU16String(), seRunScript_->text().toStdU16String()) &&
      !askYesNo("Discard changes?", windowTitle()))
    return;
  if (session_->ScriptRunning()) {
    CloseOnceStopped(PendingClose::Cancel);
    return;
  }
  QDialog::reject();
}

void TfrmMain::CloseOnceStopped(PendingClose how) {
  pendingClose_ = how;
  session_->StopForClose();
  // A Compile under way closes the window once it returns. A handler of the
  // test form that an event loop called (a timer's, after the run) has no
  // such caller: the window looks again from the event loop.
  if (!compiling_) QTimer::singleShot(0, this, [this] { FinishPendingClose(); });
}

void TfrmMain::FinishPendingClose() {
  if (compiling_ || pendingClose_ == PendingClose::None) return;
  // Still on the stack below this event: the script ends at its next call
  // or backward jump, once the event has returned to it.
  if (session_->ScriptRunning()) {
    QTimer::singleShot(10, this, [this] { FinishPendingClose(); });
    return;
  }
  const PendingClose pending = std::exchange(pendingClose_, PendingClose::None);
  if (pending == PendingClose::Ok)
    btOkClick();
  else
    QDialog::reject();
}

// What "Compile" needs of the pattern, as it stands in the window now.
TTestPattern TfrmMain::TestPattern() const {
  TTestPattern p;
  p.Level = model_->Level();
  p.Name = model_->PatternName();
  p.RecName = model_->RecName();
  p.InputRecordText = model_->InputRecordText();
  p.ResultRecordText = model_->ResultRecordText();
  const TDsDeclarations& d = model_->Declarations();
  p.SysRunScripts = d.SysScripts;
  p.MiddleRunScripts = d.MiddleScripts;
  p.OtherRunScripts = d.RunScripts;
  p.RecordDeclarations = d.Records;
  p.FormScript = seFormScript_->Script();
  p.RunScript = seRunScript_->Script();
  // The control's name now, not the one its liner's lines were made with: a
  // rename in the inspector must reach the script's variables and bindings.
  for (const auto& liner : model_->Liners())
    if (const classes::TComponent* c = liner->Control()) p.Controls.push_back({rtl::WideToAnsi(c->Name()), c->ClassName()});
  return p;
}

void TfrmMain::acCompileExecute() {
  if (session_->RunScriptExecuting()) {
    // Resumes the paused run; the Compile below it on the stack carries on.
    Guard([&] { session_->Compile(TestPattern()); });
    return;
  }
  // The form script's test form is up: the compile under way goes on.
  if (compiling_) return;
  SyncBreakpointsFromEditor();
  const TTestPattern p = TestPattern();
  pendingClose_ = PendingClose::None;
  compiling_ = true;
  Guard([&] { session_->Compile(p); });
  compiling_ = false;
  RepaintRunScript();
  VariablesChanged();
  FinishPendingClose();
}

void TfrmMain::GoToMessage(const TTestSession::TMessagePlace& place, ScriptEditor& editor, QListWidget& list) {
  using Kind = TTestSession::TMessagePlace::Kind;
  if (place.Where == Kind::Editor) {
    editor.setCursorPosition(place.Line - 1, place.Column - 1);
    editor.ensureLineVisible(place.Line - 1);
    editor.setFocus(Qt::OtherFocusReason);
  } else if (place.Where == Kind::FullScript) {
    QStringList lines;
    for (int i = 0; i < list.count(); ++i) lines << list.item(i)->text();
    showFullScript(QFromAnsi(place.Script), lines.join("\r\n"), place.Position);
  }
}

void TfrmMain::acStepOverExecute() {
  if (session_->Paused()) Guard([&] { session_->StepOver(); });
}

void TfrmMain::MessagesChanged() {
  ShowLines(*lbFormMessages_, session_->FormScriptMessages());
  ShowLines(*lbRunMessages_, session_->RunScriptMessages());
}

void TfrmMain::VariablesChanged() {
  const std::vector<std::string>& vars = session_->Variables();
  lbVariables_->clear();
  for (const std::string& v : vars) lbVariables_->addItem(QFromAnsi(v));
}

// Editor lines take the session's glyphs and colours; each line is looked
// at once.
void TfrmMain::RepaintRunScript() {
  ScriptEditor& e = *seRunScript_;
  paintingMarks_ = true;
  for (int m : {int(ScriptEditor::ExecutionMarker), int(StopAtBreakpointMarker), int(BreakpointLineMarker),
                int(ExecutionLineMarker)})
    e.markerDeleteAll(m);
  e.clearIndicatorRange(0, 0, std::max(0, e.lines() - 1), e.lineLength(std::max(0, e.lines() - 1)),
                        WhiteTextIndicator);
  for (int line = 1; line <= e.lines(); ++line) {
    if (e.HasBreakpoint(line) != session_->HasBreakpoint(line)) e.SetBreakpoint(line, session_->HasBreakpoint(line));
    const int glyph = session_->GutterGlyph(line);
    if (glyph == 1) e.markerAdd(line - 1, ScriptEditor::ExecutionMarker);
    if (glyph == 2) e.markerAdd(line - 1, StopAtBreakpointMarker);
    const TLineColor color = session_->LineColor(line);
    if (color == TLineColor::Normal) continue;
    e.markerAdd(line - 1, color == TLineColor::Breakpoint ? BreakpointLineMarker : ExecutionLineMarker);
    // Up to the line's end, not its length: the length counts the line
    // break, and scripts written on Windows end theirs with two characters,
    // so the next line's first letter would turn white on white.
    const long from = e.SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, line - 1);
    const long to = e.SendScintilla(QsciScintillaBase::SCI_GETLINEENDPOSITION, line - 1);
    e.SendScintilla(QsciScintillaBase::SCI_SETINDICATORCURRENT, WhiteTextIndicator);
    e.SendScintilla(QsciScintillaBase::SCI_INDICATORFILLRANGE, from, to - from);
  }
  paintingMarks_ = false;
}

void TfrmMain::RunBreakpointToggled(int line, bool on) {
  if (paintingMarks_) return;
  if (session_->HasBreakpoint(line) != on) session_->ToggleBreakpoint(line);
  RepaintRunScript();
}

// Edits move the editor's markers with their lines; before a new compile
// the session takes the breakpoints where they now stand.
void TfrmMain::SyncBreakpointsFromEditor() {
  const std::vector<int> shown = seRunScript_->Breakpoints();
  const std::vector<int32_t> held = session_->Breakpoints();
  std::vector<int> diff;
  std::set_symmetric_difference(shown.begin(), shown.end(), held.begin(), held.end(), std::back_inserter(diff));
  for (int line : diff) session_->ToggleBreakpoint(line);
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

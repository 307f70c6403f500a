// The pattern designer window "Task designer": one action pattern, opened
// by "Design" on the main window, modal and maximised. Its pages show the
// model (TPatternDesigner): the form design surface with palette, control
// box and property inspector; the Languages, Types and Functions pages; the
// form and run script editors; the help template. Which pages a pattern
// gets, which is active and which level-bound commands are on follow the
// model's table for its level. OK writes everything back through the model
// and closes with Accepted; Cancel writes nothing.
//
// The Run menu's "Compile" (F9) and "Step over" (F8) run the pattern in the
// test session: the test form, the two message lists under the script
// editors, the run script's debugger painted into its editor and the
// variables list beside it. While the run is paused the window keeps
// handling its events in a nested loop, so F8, F9 and the gutter work.
#pragma once

#include "designer/PatternDesigner.h"
#include "designer/TestSession.h"

#include <QDialog>

#include <functional>
#include <memory>

class QAction;
class QComboBox;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;


namespace designer::ui {

class FormDesigner;
class Palette;
class PropertyInspector;
class ScriptEditor;
class TFunctionsPage;
class TPatternLanguagesPage;
class TScriptSearchDialog;
class TTypesPage;

class TfrmMain : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmMain(QWidget* parent = nullptr);
  ~TfrmMain() override;

  TPatternDesigner& Model() { return *model_; }

  // ---- opening, in this order ---------------------------------------------------------
  void SetPatternName(const std::string& name);
  void SetProductDir(const std::string& dir);
  void LoadLanguageList();
  // Loads the pattern into the model and every page. Raises with the
  // model's message when the form cannot be read; the window must then not
  // be shown, so OK can never write an empty form over the stored one.
  void LoadPattern(TDsNode& pattern, TDsStruct& set);
  // The level's pages, active page and commands.
  void ApplyContext();

  // ---- parts, for the debugger's work and for tests ------------------------------------
  QTabWidget* Pages() const { return pcMain_; }
  QWidget* Page(TDesignerPage page) const;
  TDesignerPage ActivePage() const;
  void SetActivePage(TDesignerPage page);
  ScriptEditor* FormScriptEditor() const { return seFormScript_; }
  ScriptEditor* RunScriptEditor() const { return seRunScript_; }
  FormDesigner* Designer() const { return designer_; }
  PropertyInspector* Inspector() const { return inspector_; }
  Palette* ControlPalette() const { return palette_; }
  QComboBox* ControlBox() const { return cbControls_; }
  TTypesPage* TypesPage() const { return typesPage_; }
  TFunctionsPage* FunctionsPage() const { return functionsPage_; }
  TPatternLanguagesPage* LanguagesPage() const { return languagesPage_; }
  QPlainTextEdit* HelpMemo() const { return memoHelp_; }
  QLabel* CaretLabel() const { return lbCaret_; }
  QAction* acCompile() const { return acCompile_; }
  QAction* acStepOver() const { return acStepOver_; }
  QListWidget* FormMessagesList() const { return lbFormMessages_; }
  QListWidget* RunMessagesList() const { return lbRunMessages_; }
  QListWidget* VariablesList() const { return lbVariables_; }
  TTestSession& Session() { return *session_; }

  // Compile and Step over do their work once the test session is there.
  bool runCommandsConnected = true;

  // The user's answers go through these, so a test can give them.
  std::function<bool(const QString& text, const QString& title)> askYesNo;
  std::function<void(const QString& text)> reportError;
  std::function<bool(TScriptSearchDialog& dialog)> askSearch;
  // The test session's plain message box and full-script window.
  std::function<void(const QString& text)> showMessage;
  std::function<void(const QString& script, const QString& messages, int position)> showFullScript;

  // ---- commands ----------------------------------------------------------------------
  void btOkClick();
  void acGenFormScriptExecute();
  void acGenRunScriptExecute();
  void acSearchExecute();
  void acSearchAgainExecute();
  // "Compile" (F9): compiles and runs the pattern; resumes a paused run.
  void acCompileExecute();
  // "Step over" (F8), while the run is paused.
  void acStepOverExecute();
  // Cancel and the close button: a running or paused script of the test
  // session is stopped first and the window closes once it has ended.
  void reject() override;
  // Shows the caret of the active page's script editor.
  void UpdateCaretLabel();

 protected:
  void showEvent(QShowEvent* event) override;
  // Esc is no Cancel here: it would throw away every edit of the session
  // when meant for an editor or a grid.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void BuildActions();
  QWidget* BuildDesignPage();
  QWidget* BuildScriptPage(ScriptEditor*& editor, QListWidget*& messages, const char* name);
  class SessionHost;
  TTestPattern TestPattern() const;
  void MessagesChanged();
  void GoToMessage(const TTestSession::TMessagePlace& place, ScriptEditor& editor, QListWidget& list);
  void RepaintRunScript();
  void VariablesChanged();
  void RunBreakpointToggled(int line, bool on);
  void SyncBreakpointsFromEditor();
  void PageChanged();
  void RefillControlBox();
  void DesignFocusChanged(bool focused);
  void UpdateEditCommands();
  void ControlBoxChanged(int index);
  ScriptEditor* ActiveEditor() const;
  void Guard(const std::function<void()>& f);
  enum class PendingClose { None, Ok, Cancel };
  void CloseOnceStopped(PendingClose how);
  // Does the close asked for, once no script of the session runs.
  void FinishPendingClose();

  std::unique_ptr<TPatternDesigner> model_;  // Owned; the widgets are detached from it before it goes.
  QTabWidget* pcMain_ = nullptr;
  QLabel* lbCaret_ = nullptr;
  QPushButton *btOk_ = nullptr, *btCancel_ = nullptr;
  // Design page
  Palette* palette_ = nullptr;
  FormDesigner* designer_ = nullptr;
  PropertyInspector* inspector_ = nullptr;
  QComboBox* cbControls_ = nullptr;
  // Other pages
  TPatternLanguagesPage* languagesPage_ = nullptr;
  TTypesPage* typesPage_ = nullptr;
  TFunctionsPage* functionsPage_ = nullptr;
  ScriptEditor* seFormScript_ = nullptr;
  ScriptEditor* seRunScript_ = nullptr;
  QPlainTextEdit* memoHelp_ = nullptr;
  QListWidget *lbFormMessages_ = nullptr, *lbRunMessages_ = nullptr, *lbVariables_ = nullptr;
  std::unique_ptr<SessionHost> sessionHost_;
  std::unique_ptr<TTestSession> session_;
  // Close asked for while a script ran: done once it has ended.
  PendingClose pendingClose_ = PendingClose::None;
  bool compiling_ = false;      // a Compile is under way further down the stack
  bool paintingMarks_ = false;  // the editor's marks are being set from the session

  QAction *acOk_, *acCancel_, *acCut_, *acCopy_, *acPaste_, *acDelete_, *acSearch_, *acSearchAgain_, *acGenFormScript_,
      *acGenRunScript_, *acCompile_, *acStepOver_;
  bool selectingFromBox_ = false;  // the control box drives the selection
  bool fillingBox_ = false;        // the control box is being filled or selected by the designer
  // Tabs are being shown and hidden: the pages they pass through are not
  // really shown (the help template would be built for nothing).
  bool applyingContext_ = false;
};

}  // namespace designer::ui

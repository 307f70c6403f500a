/*
 * Builds the Pascal editor on QScintilla, together with its search. Breakpoints and the paused
 * line are markers in the marker margin, counted from 0 inside the widget and given out from 1.
 * Find picks a start point from the options and calls findFirst or findFirstInSelection; FindAgain
 * goes on from the caret, or with findNext after a search inside a selection. RunSearchCommand
 * stores the dialog's answer in the process-wide TScriptSearchMemory and searches, and
 * RunSearchAgainCommand reuses that memory.
 */
#include "designer/ui/ScriptEditor.h"

#include "rtl/Text.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGridLayout>
#include <QVBoxLayout>

namespace designer::ui {

TScriptSearchMemory& ScriptSearchMemory() {
  // Made on first use and shared by every editor, so the dialog reopens with the last options and
  // history.
  static TScriptSearchMemory memory;
  return memory;
}

// ---- the editor ---------------------------------------------------------------------------

ScriptEditor::ScriptEditor(QWidget* parent) : QsciScintilla(parent) {
  // The system's fixed-width font, for the lexer's default style and for all its styles.
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  auto* lexer = new QsciLexerPascal(this);
  lexer->setDefaultFont(font);
  lexer->setFont(font);
  setLexer(lexer);
  // The widget holds its text as UTF-8, so any character AnsiToWide yields can be shown.
  setUtf8(true);
  // Scripts are Windows texts; new lines typed here match the stored ones.
  setEolMode(EolWindows);
  setAutoIndent(true);
  setIndentationsUseTabs(false);
  setTabWidth(2);
  setBraceMatching(SloppyBraceMatch);
  // The horizontal scroll bar follows the longest line instead of a fixed width.
  setScrollWidth(1);
  setScrollWidthTracking(true);

  setMarginType(LineNumberMargin, NumberMargin);
  setMarginLineNumbers(LineNumberMargin, true);
  setMarginWidth(LineNumberMargin, QStringLiteral("00000"));
  // The breakpoint margin is a strip of its own colour beside the line
  // numbers, so it is seen as a place to click; a click on a line number
  // sets a breakpoint too (the gutter as a whole), instead of selecting.
  setMarginType(MarkerMargin, SymbolMarginColor);
  setMarginBackgroundColor(MarkerMargin, BreakpointMarginColor());
  setMarginWidth(MarkerMargin, 18);
  setMarginSensitivity(MarkerMargin, true);
  setMarginSensitivity(LineNumberMargin, true);
  // Marker numbers 1 and 2 give the mask 2 | 4 = 6; only these two markers show in this margin.
  setMarginMarkerMask(MarkerMargin, (1 << BreakpointMarker) | (1 << ExecutionMarker));
  markerDefine(Circle, BreakpointMarker);
  setMarkerBackgroundColor(QColor(0xd0, 0x20, 0x20), BreakpointMarker);
  setMarkerForegroundColor(QColor(0x80, 0x00, 0x00), BreakpointMarker);
  markerDefine(RightArrow, ExecutionMarker);
  setMarkerBackgroundColor(QColor(0x20, 0x60, 0xd0), ExecutionMarker);
  connect(this, &QsciScintilla::marginClicked, this, [this](int margin, int line, Qt::KeyboardModifiers) {
    // The signal's line counts from 0, while ToggleBreakpoint takes it from 1.
    if (margin == MarkerMargin || margin == LineNumberMargin) ToggleBreakpoint(line + 1);
  });

  setCaretLineVisible(true);
  setCaretLineBackgroundColor(QColor(0xf2, 0xf6, 0xff));
}

void ScriptEditor::SetScript(const std::string& text) {
  setText(QString::fromStdU16String(rtl::AnsiToWide(text)));
  // A new text starts at the top with no paused line, since the old line would point into other
  // text.
  setCursorPosition(0, 0);
  SetExecutionLine(0);
}

std::string ScriptEditor::Script() const { return rtl::WideToAnsi(text().toStdU16String()); }

int ScriptEditor::CaretColumn() const {
  int line = 0, index = 0;
  getCursorPosition(&line, &index);
  return index + 1;
}

int ScriptEditor::CaretLine() const {
  int line = 0, index = 0;
  getCursorPosition(&line, &index);
  return line + 1;
}

std::vector<int> ScriptEditor::Breakpoints() const {
  std::vector<int> lines;
  const unsigned mask = 1u << BreakpointMarker;
  for (int line = const_cast<ScriptEditor*>(this)->markerFindNext(0, mask); line >= 0;
       line = const_cast<ScriptEditor*>(this)->markerFindNext(line + 1, mask))
    lines.push_back(line + 1);
  return lines;
}

bool ScriptEditor::HasBreakpoint(int line) const {
  // markersAtLine gives one bit per marker on the line; lines below 1 are never asked.
  return line >= 1 && (markersAtLine(line - 1) & (1u << BreakpointMarker)) != 0;
}

void ScriptEditor::SetBreakpoint(int line, bool on) {
  // Lines outside the text and requests that change nothing are ignored, so breakpointToggled is
  // emitted only on a real change.
  if (line < 1 || line > lines() || HasBreakpoint(line) == on) return;
  if (on)
    markerAdd(line - 1, BreakpointMarker);
  else
    markerDelete(line - 1, BreakpointMarker);
  Q_EMIT breakpointToggled(line, on);
}

void ScriptEditor::ToggleBreakpoint(int line) { SetBreakpoint(line, !HasBreakpoint(line)); }

void ScriptEditor::SetExecutionLine(int line) {
  // All execution markers go first, so at most one line carries one.
  markerDeleteAll(ExecutionMarker);
  // Out of range becomes 0: with 10 lines, SetExecutionLine(12) only clears the marker.
  executionLine_ = line >= 1 && line <= lines() ? line : 0;
  if (executionLine_ == 0) return;
  markerAdd(executionLine_ - 1, ExecutionMarker);
  ensureLineVisible(executionLine_ - 1);
}

bool ScriptEditor::NotFound(bool backwards) {
  QApplication::beep();
  int lineFrom = 0, indexFrom = 0, lineTo = 0, indexTo = 0;
  getSelection(&lineFrom, &indexFrom, &lineTo, &indexTo);
  // getSelection gives -1 lines when nothing is selected, and then the caret stays where it is.
  if (lineFrom >= 0) {
    if (backwards)
      setCursorPosition(lineFrom, indexFrom);
    else
      setCursorPosition(lineTo, indexTo);
  }
  return false;
}

bool ScriptEditor::Find(const TScriptSearchOptions& o) {
  const bool forward = !o.backwards;
  // Recorded before the empty-text check, so FindAgain knows which kind of search ran last.
  inSelection_ = o.selectedOnly;
  if (o.text.isEmpty()) return false;
  bool found = false;
  if (o.selectedOnly) {
    // Without a selection this is false and the beep follows; the last argument turns on C++11
    // regular expressions only when regularExpression is set.
    found = hasSelectedText() &&
            findFirstInSelection(o.text, o.regularExpression, o.caseSensitive, o.wholeWords, forward, true, false,
                                 o.regularExpression);
  } else {
    int line = 0, index = 0;
    if (o.fromCaret) {
      int lineFrom = 0, indexFrom = 0, lineTo = 0, indexTo = 0;
      getSelection(&lineFrom, &indexFrom, &lineTo, &indexTo);
      // Forward, the search starts at the selection's end, and backwards at its start, so the
      // match already selected is not found again.
      if (lineFrom >= 0)
        line = forward ? lineTo : lineFrom, index = forward ? indexTo : indexFrom;
      else
        getCursorPosition(&line, &index);
    } else if (!forward) {
      // Backwards over the whole text, the search starts at its end, the position of the text's
      // length.
      line = std::max(0, lines() - 1);
      lineIndexFromPosition(int(SendScintilla(SCI_GETLENGTH)), &line, &index);
    }
    found = findFirst(o.text, o.regularExpression, o.caseSensitive, o.wholeWords, false, forward, line, index, true,
                      false, o.regularExpression);
  }
  return found || NotFound(o.backwards);
}

bool ScriptEditor::FindAgain(const TScriptSearchOptions& o) {
  if (o.text.isEmpty()) return false;
  // findNext goes on from QScintilla's last find, still limited to the selection.
  if (inSelection_) return findNext() || NotFound(o.backwards);
  // Otherwise the search runs again from the caret over the whole text; it gets past the last
  // match because that match is selected.
  TScriptSearchOptions next = o;
  next.fromCaret = true;
  next.selectedOnly = false;
  const bool found = Find(next);
  inSelection_ = false;
  return found;
}

// ---- the dialog ---------------------------------------------------------------------------

TScriptSearchDialog::TScriptSearchDialog(const TScriptSearchMemory& memory, QWidget* parent) : QDialog(parent) {
  setWindowTitle("Search");
  setObjectName("SearchDialog");
  text_ = new QComboBox;
  text_->setObjectName("cbSearchText");
  text_->setEditable(true);
  // Typed texts are not added to the list here; RunSearchCommand keeps the history.
  text_->setInsertPolicy(QComboBox::NoInsert);
  text_->addItems(memory.history);
  text_->setEditText(memory.options.text);
  text_->setMinimumWidth(320);
  auto check = [](const QString& caption, const char* name, bool on) {
    auto* c = new QCheckBox(caption);
    c->setObjectName(name);
    c->setChecked(on);
    return c;
  };
  const TScriptSearchOptions& o = memory.options;
  caseSensitive_ = check("&Case sensitive", "chCaseSensitive", o.caseSensitive);
  wholeWords_ = check("&Whole words only", "chWholeWords", o.wholeWords);
  regularExpression_ = check("&Regular expression", "chRegularExpression", o.regularExpression);
  backwards_ = check("Search &backwards", "chBackwards", o.backwards);
  fromCaret_ = check("From c&aret", "chFromCaret", o.fromCaret);
  selectedOnly_ = check("&Selected text only", "chSelectedOnly", o.selectedOnly);

  auto* fields = new QFormLayout;
  fields->addRow("&Text to find", text_);
  auto* options = new QGridLayout;
  options->addWidget(caseSensitive_, 0, 0);
  options->addWidget(wholeWords_, 1, 0);
  options->addWidget(regularExpression_, 2, 0);
  options->addWidget(backwards_, 0, 1);
  options->addWidget(fromCaret_, 1, 1);
  options->addWidget(selectedOnly_, 2, 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fields);
  layout->addLayout(options);
  layout->addWidget(buttons);
  text_->setFocus();
}

TScriptSearchOptions TScriptSearchDialog::Options() const {
  TScriptSearchOptions o;
  o.text = text_->currentText();
  o.backwards = backwards_->isChecked();
  o.caseSensitive = caseSensitive_->isChecked();
  o.fromCaret = fromCaret_->isChecked();
  o.selectedOnly = selectedOnly_->isChecked();
  o.wholeWords = wholeWords_->isChecked();
  o.regularExpression = regularExpression_->isChecked();
  return o;
}

bool RunSearchCommand(ScriptEditor& editor, const TAskSearch& ask) {
  TScriptSearchMemory& memory = ScriptSearchMemory();
  TScriptSearchDialog dialog(memory, &editor);
  const bool answered = ask(dialog);
  // Without a window manager nobody gives the keyboard back to the editor's
  // window when the dialog closes, and F3 would then go nowhere.
  editor.activateWindow();
  editor.setFocus(Qt::OtherFocusReason);
  if (!answered) return false;
  memory.options = dialog.Options();
  // With an empty text the options are kept, but no history entry is made, no search runs and
  // Search Again stays as it was.
  if (memory.options.text.isEmpty()) return true;
  // Duplicates are removed before the text goes first: history a, b and a search for b give b, a.
  memory.history.removeAll(memory.options.text);
  memory.history.prepend(memory.options.text);
  memory.searched = true;
  // A search that finds nothing still counts as answered; its result is dropped.
  editor.Find(memory.options);
  // Whatever the first search started from, later ones go on from the caret.
  return true;
}

bool RunSearchAgainCommand(ScriptEditor& editor) {
  const TScriptSearchMemory& memory = ScriptSearchMemory();
  // Before any search with a text has run, Search Again does nothing.
  if (!memory.searched) return false;
  return editor.FindAgain(memory.options);
}

}  // namespace designer::ui

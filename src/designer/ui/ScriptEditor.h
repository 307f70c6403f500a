// The pattern designer's script editors: Pascal text with its highlighting,
// line numbers, the caret line shown, and a marker margin for breakpoints
// that the compile-and-debug work reads and paints into (a click toggles a
// breakpoint; the paused line has a marker of its own). The search of the
// "Search" and "Search Again" commands lives here too, with its options
// remembered for the whole process as the user last chose them.
#pragma once

#include "designer/ui/Qsci.h"

#include <QColor>
#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;

namespace designer::ui {

// What one search looks for and how.
struct TScriptSearchOptions {
  QString text;
  bool backwards = false;
  bool caseSensitive = false;
  bool fromCaret = false;
  bool selectedOnly = false;
  bool wholeWords = false;
  bool regularExpression = false;
};

// The search text, its history and the options, for the life of the process.
struct TScriptSearchMemory {
  TScriptSearchOptions options;
  QStringList history;  // most recent first
  bool searched = false;  // "Search Again" repeats only after a search ran
};
TScriptSearchMemory& ScriptSearchMemory();

class ScriptEditor : public QsciScintilla {
  Q_OBJECT
 public:
  // The margins, in the order they stand at the left.
  enum Margin { LineNumberMargin = 0, MarkerMargin = 1 };
  // The markers of the marker margin.
  enum Marker { BreakpointMarker = 1, ExecutionMarker = 2 };

  explicit ScriptEditor(QWidget* parent = nullptr);
  // The colour of the breakpoint margin.
  static QColor BreakpointMarginColor() { return QColor(0xff, 0xf1, 0xc8); }

  // Scripts are stored 8-bit; the editor holds them wide.
  void SetScript(const std::string& text);
  std::string Script() const;

  // The caret as the position label shows it, both from 1.
  int CaretColumn() const;
  int CaretLine() const;

  // Breakpoint lines, from 1, ascending.
  std::vector<int> Breakpoints() const;
  bool HasBreakpoint(int line) const;
  void SetBreakpoint(int line, bool on);
  void ToggleBreakpoint(int line);
  // The line a paused run stands on (from 1); 0 clears the marker.
  void SetExecutionLine(int line);
  int ExecutionLine() const { return executionLine_; }

  // Runs a search: from the caret or over the whole text (from its start,
  // or its end when searching backwards), or inside the selection. True
  // when found (the match is selected); otherwise the selection collapses
  // at its start (backwards) or end and the information beep sounds.
  bool Find(const TScriptSearchOptions& options);
  // The next match after the last one, with the same options.
  bool FindAgain(const TScriptSearchOptions& options);

 Q_SIGNALS:
  void breakpointToggled(int line, bool on);

 private:
  bool NotFound(bool backwards);

  int executionLine_ = 0;
  bool inSelection_ = false;  // the last search ran inside a selection
};

// "Search": the text with its history and the six options.
class TScriptSearchDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TScriptSearchDialog(const TScriptSearchMemory& memory, QWidget* parent = nullptr);
  TScriptSearchOptions Options() const;

  QComboBox* TextCombo() const { return text_; }

 private:
  QComboBox* text_;
  QCheckBox *backwards_, *caseSensitive_, *fromCaret_, *selectedOnly_, *wholeWords_, *regularExpression_;
};

// The "Search" command on an editor: asks (through ask, so a test can
// answer), remembers the answer for the process and runs the search when
// the text is not empty. False when the user cancelled.
using TAskSearch = std::function<bool(TScriptSearchDialog& dialog)>;
bool RunSearchCommand(ScriptEditor& editor, const TAskSearch& ask);
// "Search Again": repeats the last search once one has run.
bool RunSearchAgainCommand(ScriptEditor& editor);

}  // namespace designer::ui

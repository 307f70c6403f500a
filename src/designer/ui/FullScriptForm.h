// "Full script": a complete script, read-only with Pascal highlighting, the
// caret at the place a compiler message or runtime error points to, the
// messages under it and the caret's column and line at the bottom.
#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QPlainTextEdit;
class QsciScintilla;

namespace designer::ui {

class TfrmFullScript : public QDialog {
  Q_OBJECT
 public:
  // position: characters before the place, as the script engine counts them.
  TfrmFullScript(const QString& script, const QString& messages, int position, QWidget* parent = nullptr);

  QsciScintilla* Editor() const { return editor_; }
  // "X: " + column + ", Y:" + line, both from 1.
  QString CaretText() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void UpdateCaretLabel();

  QsciScintilla* editor_;
  QPlainTextEdit* messages_;
  QLabel* caret_;
};

// Shows the window modally.
void ShowFullScript(const QString& script, const QString& messages, int position, QWidget* parent = nullptr);

}  // namespace designer::ui

#include "designer/ui/FullScriptForm.h"

#include <QEvent>
#include <QKeyEvent>
#include <algorithm>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>
#include "designer/ui/Qsci.h"

namespace designer::ui {

TfrmFullScript::TfrmFullScript(const QString& script, const QString& messages, int position, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle("Full script");
  setObjectName("frmFullScript");
  resize(800, 600);
  editor_ = new QsciScintilla;
  editor_->setObjectName("SynMemo1");
  editor_->setUtf8(true);
  auto* lexer = new QsciLexerPascal(editor_);
  lexer->setFont(QFont("Monospace", 10));
  editor_->setLexer(lexer);
  editor_->setMarginType(0, QsciScintilla::NumberMargin);
  editor_->setMarginWidth(0, "00000");
  editor_->setText(script);
  editor_->setReadOnly(true);
  // The engine counts characters of the script as it was handed over; the
  // editor counts bytes of UTF-8, so the place is found by characters.
  const int chars = int(script.size());
  const int at = std::clamp(position, 0, chars);
  const int bytes = int(script.left(at).toUtf8().size());
  editor_->SendScintilla(QsciScintilla::SCI_GOTOPOS, bytes);
  editor_->installEventFilter(this);
  connect(editor_, &QsciScintilla::cursorPositionChanged, this, [this](int, int) { UpdateCaretLabel(); });

  messages_ = new QPlainTextEdit(messages);
  messages_->setObjectName("Memo1");
  messages_->setReadOnly(true);

  auto* split = new QSplitter(Qt::Vertical);
  split->addWidget(editor_);
  split->addWidget(messages_);
  split->setStretchFactor(0, 4);
  split->setStretchFactor(1, 1);

  caret_ = new QLabel;
  caret_->setObjectName("lbCaret");
  auto* close = new QPushButton("Close");
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(caret_, 1);
  bottom->addWidget(close);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(split, 1);
  layout->addLayout(bottom);
  UpdateCaretLabel();
  editor_->setFocus();
}

QString TfrmFullScript::CaretText() const {
  int line = 0, index = 0;
  editor_->getCursorPosition(&line, &index);
  return QString("X: %1, Y:%2").arg(index + 1).arg(line + 1);
}

void TfrmFullScript::UpdateCaretLabel() { caret_->setText(CaretText()); }

// The caret was placed while the editor still had its first, made-up size;
// only now is it as high as it will be shown, so the line the message
// points to is brought to the middle here.
void TfrmFullScript::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  int line = 0, index = 0;
  editor_->getCursorPosition(&line, &index);
  const int onScreen = int(editor_->SendScintilla(QsciScintilla::SCI_LINESONSCREEN));
  editor_->setFirstVisibleLine(std::max(0, line - onScreen / 2));
  // Up and Down keep the caret's column, now that the editor can measure it.
  editor_->SendScintilla(QsciScintilla::SCI_CHOOSECARETX);
}

bool TfrmFullScript::eventFilter(QObject* watched, QEvent* event) {
  // The editor would take Esc for itself (it cancels its own selection
  // modes); the text is read-only, so Esc is the window's: it closes.
  if (watched == editor_ && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
      static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier) {
    reject();
    return true;
  }
  if (watched == editor_ && (event->type() == QEvent::KeyPress || event->type() == QEvent::MouseButtonPress))
    UpdateCaretLabel();
  return QDialog::eventFilter(watched, event);
}

void ShowFullScript(const QString& script, const QString& messages, int position, QWidget* parent) {
  TfrmFullScript form(script, messages, position, parent);
  form.exec();
}

}  // namespace designer::ui

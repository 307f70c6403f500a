// Hint windows: when the designer refuses a value typed into an edit, the
// reason appears in a small yellow window directly under the edit instead
// of a message box; the focus stays in the edit and the hint goes away by
// itself at the user's next key press, mouse click or command. Releasing
// the key or button that caused the refusal keeps it.
//
// While a hint is shown it watches the application's events through an
// event filter that never consumes anything, so every other handler sees
// the same events as before.
#pragma once

#include <QEvent>
#include <QColor>
#include <QWidget>
#include <QObject>
#include <QString>

#include <stdexcept>

class QWidget;

namespace designer::ui {

// Raised only when ShowErrorHint gets no edit.
class EHintError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Ends the current handler without a further message (the hint said it);
// the slot boundary catches it and does nothing.
class ESilentAbort : public std::exception {
 public:
  const char* what() const noexcept override { return "Operation aborted"; }
};

// The base: a frameless tool window showing a text, and the rule that hides it.
class TCustomHintWindow : public QWidget {
  Q_OBJECT
 public:
  explicit TCustomHintWindow(const QColor& background);
  ~TCustomHintWindow() override;

  const QString& text() const { return text_; }

  // Shows the text in the rectangle (screen coordinates) and starts watching.
  void ShowAtRect(const QRect& rect, const QString& text);
  void HideHint();
  bool Hooked() const { return hooked_; }
  // True for the events that hide a hint: key presses, mouse button presses
  // and the wheel (also in a window's frame), shortcuts and application
  // (de)activation; never for releases or mouse moves.
  static bool IsHidingMessage(QEvent::Type type);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  // The frame in the background colour, the text 2 pixels in from the left
  // and the top, black and word-wrapped.
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor background_;
  QString text_;
  bool hooked_ = false;
};

// Light yellow (the info background), black word-wrapped text.
class TErrorHintWindow : public TCustomHintWindow {
  Q_OBJECT
 public:
  TErrorHintWindow();
};

// Lime; created beside the error hint, shown by nothing yet.
class THelperHintWindow : public TCustomHintWindow {
  Q_OBJECT
 public:
  THelperHintWindow();
};

// The two process-wide hint windows, made on first use (a QApplication
// must exist) and freed with it.
TErrorHintWindow& ErrorHintWindow();
THelperHintWindow& HelperHintWindow();

// Shows the message under the edit: tab pages holding the edit are brought
// to the front up the chain, the edit gets the focus when it can take it,
// and the text wraps at 298 pixels.
void ShowErrorHint(QWidget* edit, const QString& message);
[[noreturn]] void ShowErrorHintAndAbort(QWidget* edit, const QString& message);
// Makes every tab page that holds the widget the current page of its tab
// widget, from the nearest outward.
void ActivateTabSheetChain(QWidget* widget);

}  // namespace designer::ui

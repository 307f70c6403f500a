/*
 * Implements the hint windows. A frameless, parentless tool-tip window paints its text on a solid
 * colour. While shown, it filters the whole application's events and hides itself at the first
 * press, shortcut or (de)activation, letting every event through. ShowErrorHint sizes the shared
 * error hint to the wrapped message, places it just under the edit in screen coordinates and shows
 * it; ShowErrorHintAndAbort adds the throw that ends the handler.
 */
#include "designer/ui/Hints.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QPalette>
#include <QPointer>
#include <QStackedWidget>
#include <QTabWidget>
#include <QWidget>

namespace designer::ui {

namespace {

constexpr int kHintWidth = 298;

}  // namespace

TCustomHintWindow::TCustomHintWindow(const QColor& background)
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus),
      background_(background) {
  // Together with WindowDoesNotAcceptFocus, showing the hint neither activates it nor takes the
  // focus, so the caret stays in the edit.
  setAttribute(Qt::WA_ShowWithoutActivating);
  setObjectName("hintWindow");
}

void TCustomHintWindow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), background_);
  p.setPen(background_);
  p.drawRect(rect().adjusted(0, 0, -1, -1));
  p.setPen(Qt::black);
  p.drawText(rect().adjusted(2, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text_);
}

TCustomHintWindow::~TCustomHintWindow() {
  // qApp may already be gone when the window is freed; without an application there is no filter
  // left to remove.
  if (hooked_ && qApp) qApp->removeEventFilter(this);
}

void TCustomHintWindow::ShowAtRect(const QRect& rect, const QString& text) {
  text_ = text;
  update();
  setGeometry(rect);
  show();
  raise();
  // hooked_ keeps this to one install however often the hint is shown again, matching the single
  // remove in HideHint.
  if (!hooked_) qApp->installEventFilter(this);
  hooked_ = true;
}

void TCustomHintWindow::HideHint() {
  if (hooked_) {
    qApp->removeEventFilter(this);
    hooked_ = false;
  }
  hide();
}

bool TCustomHintWindow::IsHidingMessage(QEvent::Type type) {
  switch (type) {
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::ApplicationActivate:
    case QEvent::ApplicationDeactivate:
      return true;
    default:
      return false;
  }
}

bool TCustomHintWindow::eventFilter(QObject* watched, QEvent* event) {
  if (hooked_ && IsHidingMessage(event->type())) HideHint();
  return QWidget::eventFilter(watched, event);  // the event goes on as before
}

// The info background (clInfoBk, light yellow) and black text whatever the
// desktop's tool-tip colours are: some themes make tool tips dark.
TErrorHintWindow::TErrorHintWindow() : TCustomHintWindow(QColor(255, 255, 225)) {
  setObjectName("errorHint");
}

THelperHintWindow::THelperHintWindow() : TCustomHintWindow(QColor(0, 255, 0)) { setObjectName("helperHint"); }

namespace {

// Made on first use and deleted when the application goes.
template <typename T>
T& Instance(QPointer<T>& p) {
  // A QPointer turns null once the window is deleted, so a later call makes a new one; using the
  // window as the receiver drops the connection along with it.
  if (!p) {
    p = new T;
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, p.data(), &QObject::deleteLater);
  }
  return *p;
}

QPointer<TErrorHintWindow> gErrorHint;
QPointer<THelperHintWindow> gHelperHint;

}  // namespace

TErrorHintWindow& ErrorHintWindow() { return Instance(gErrorHint); }
THelperHintWindow& HelperHintWindow() { return Instance(gHelperHint); }

void ActivateTabSheetChain(QWidget* widget) {
  for (QWidget* w = widget; w; w = w->parentWidget()) {
    // A QTabWidget keeps its pages in a QStackedWidget it owns, so a widget whose parent is such a
    // stack is a page.
    auto* stack = qobject_cast<QStackedWidget*>(w->parentWidget());
    if (!stack) continue;
    if (auto* tabs = qobject_cast<QTabWidget*>(stack->parentWidget())) tabs->setCurrentWidget(w);
  }
}

void ShowErrorHint(QWidget* edit, const QString& message) {
  if (!edit) throw EHintError("Хитрая ошибка в модулe Hints");
  // Visibility is checked again after paging: an edit that is still hidden gets no focus but still
  // gets the hint.
  if (!edit->isVisible()) ActivateTabSheetChain(edit);
  if (edit->isVisible() && edit->isEnabled()) edit->setFocus(Qt::OtherFocusReason);
  TErrorHintWindow& hint = ErrorHintWindow();
  // Any hint already shown goes first, and its filter comes off with it.
  hint.HideHint();
  QFontMetrics fm(hint.font());
  QRect text = fm.boundingRect(QRect(0, 0, kHintWidth, 0), Qt::TextWordWrap, message);
  // The hint is placed 6 px in from the left and 1 px below the edit. Example: for an edit 21 px
  // high and text 100×15, it covers 108×18 at (6, 22) of the edit, leaving room for the 2-pixel
  // inset of paintEvent.
  QRect rect(6, edit->height() + 1, text.width() + 6 + 2, text.height() + 1 + 2);
  rect.moveTopLeft(edit->mapToGlobal(rect.topLeft()));
  hint.ShowAtRect(rect, message);
}

void ShowErrorHintAndAbort(QWidget* edit, const QString& message) {
  ShowErrorHint(edit, message);
  throw ESilentAbort();
}

}  // namespace designer::ui

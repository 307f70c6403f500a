// The peer of a form: a top-level window.
#include "controls/qt/QtPeer.h"

#include "controls/Forms.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QResizeEvent>
#include <QScreen>
#include <QWindow>

#include <vector>

namespace controls::qt {

namespace {

class FormWindow : public QWidget {
 public:
  explicit FormWindow(TCustomForm& form) : QWidget(nullptr, Qt::Window), form_(form) {
    setAutoFillBackground(true);
  }
  // Whether the size the form is being given comes from the window itself.
  bool Resizing() const { return resizing_; }

 protected:
  // A user resizing the window resizes the form, which lays its controls
  // out again; their widgets follow through their peers.
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    if (event->size() == QSize(form_.Width(), form_.Height())) return;
    resizing_ = true;
    form_.SetBounds(form_.Left(), form_.Top(), event->size().width(), event->size().height());
    resizing_ = false;
  }
  // A form shown without ShowModal while a modal window is up (a form
  // script's test form over the pattern designer) is that window's
  // transient while it shows: a window manager keeps it above the modal
  // window, and the modal window's block leaves it open to the user's
  // input, instead of showing it under the modal window and dead to
  // clicks. The show event comes before the window is mapped.
  void showEvent(QShowEvent* event) override {
    QWidget::showEvent(event);
    if (windowModality() != Qt::NonModal) return;
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || modal == this || modal->windowHandle() == nullptr || windowHandle() == nullptr) return;
    windowHandle()->setTransientParent(modal->windowHandle());
  }
  void hideEvent(QHideEvent* event) override {
    QWidget::hideEvent(event);
    if (windowHandle() != nullptr && windowModality() == Qt::NonModal) windowHandle()->setTransientParent(nullptr);
  }
  void closeEvent(QCloseEvent* event) override {
    // The form decides (OnCloseQuery, OnClose) and hides itself.
    event->ignore();
    CallFromQt([this] { form_.Close(); });
  }

 private:
  TCustomForm& form_;
  bool resizing_ = false;
};

// Tab goes through the controls as TabOrder says: each parent's windowed
// children in their tab order, a container's own children right after it.
void CollectTabChain(const TWinControl& parent, std::vector<QWidget*>& chain) {
  for (const TWinControl* c : parent.TabList()) {
    if (QWidget* w = WidgetOf(*c)) chain.push_back(w);
    CollectTabChain(*c, chain);
  }
}

class FormPeer final : public WidgetPeer {
 public:
  explicit FormPeer(TCustomForm& form) : WidgetPeer(form, new FormWindow(form)), form_(form) {}

  void Attached() override {
    if (form_.InModal()) widget_->setWindowModality(Qt::ApplicationModal);
    WidgetPeer::Attached();
  }
  void ShowModalWindow() {
    ApplyTabOrder();
    if (widget_->windowModality() != Qt::ApplicationModal) {
      widget_->hide();
      widget_->setWindowModality(Qt::ApplicationModal);
    }
    widget_->show();
  }

 protected:
  void ApplyTabOrder() {
    std::vector<QWidget*> chain;
    CollectTabChain(form_, chain);
    for (size_t i = 1; i < chain.size(); ++i) QWidget::setTabOrder(chain[i - 1], chain[i]);
  }
  void Update(TControlChange what) override {
    if (what == TControlChange::Visible && form_.Visible()) ApplyTabOrder();
    if (what == TControlChange::Bounds) {
      const TSizeConstraints& limits = form_.Constraints();
      widget_->setMinimumSize(limits.MinWidth, limits.MinHeight);
      widget_->setMaximumSize(limits.MaxWidth > 0 ? limits.MaxWidth : QWIDGETSIZE_MAX,
                              limits.MaxHeight > 0 ? limits.MaxHeight : QWIDGETSIZE_MAX);
      widget_->resize(form_.Width(), form_.Height());
      // The user placed the window while resizing it; the form's Left and
      // Top do not move it back.
      if (static_cast<FormWindow*>(widget_.data())->Resizing()) return;
      QPoint at(form_.Left(), form_.Top());
      if (form_.Position() == poScreenCenter || form_.Position() == poDesktopCenter ||
          form_.Position() == poMainFormCenter || form_.Position() == poOwnerFormCenter) {
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
          at = screen->availableGeometry().center() - QPoint(form_.Width() / 2, form_.Height() / 2);
        }
      }
      widget_->move(at);
      return;
    }
    WidgetPeer::Update(what);
  }
  // A form without a caption still gives its window a name (the
  // program's), so window lists and managers can tell it apart.
  void ShowCaption() override {
    QString title = Q(form_.Caption());
    if (title.isEmpty()) title = QGuiApplication::applicationDisplayName();
    if (title.isEmpty()) title = QString::fromStdString(form_.ClassName());
    widget_->setWindowTitle(title);
  }
  void ShowAppearance() override {
    QPalette palette = widget_->palette();
    palette.setColor(QPalette::Window, ToQColor(form_.Color()));
    widget_->setPalette(palette);
    widget_->setFont(ToQFont(*form_.Font(), QApplication::font()));
  }

 private:
  TCustomForm& form_;
};

}  // namespace

bool ShowModalWindow(TCustomForm& form) {
  auto* peer = dynamic_cast<FormPeer*>(form.Peer());
  if (peer == nullptr) return false;
  peer->ShowModalWindow();
  return true;
}

void AddFormPeers(PeerTable& table) {
  table.Add<TCustomForm>([](TCustomForm& c) { return std::make_unique<FormPeer>(c); });
}

}  // namespace controls::qt

// The Qt widget set: the peer factory, the modal loop, timers and the
// clipboard. The peers themselves live in one file per family.
#include "controls/qt/QtControls.h"

#include "controls/qt/QtDialogService.h"
#include "controls/qt/QtPeer.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QFontMetrics>
#include <QTimer>

#include <algorithm>
#include <limits>

namespace controls::qt {

namespace {

const PeerTable& Peers() {
  static const PeerTable table = [] {
    PeerTable t;
    AddFormPeers(t);
    AddStaticPeers(t);
    AddEditPeers(t);
    AddChoicePeers(t);
    AddPagePeers(t);
    AddListPeers(t);
    AddPaintedPeers(t);
    t.Add<TWinControl>([](TWinControl& c) { return std::make_unique<WidgetPeer>(c, new QWidget); });
    return t;
  }();
  return table;
}

class QtWidgetSet final : public TWidgetSet {
 public:
  std::unique_ptr<TControlPeer> CreatePeer(TControl& control) override { return Peers().Make(control); }

  void RunModal(TCustomForm& form) override {
    ShowModalWindow(form);
    QEventLoop loop;
    while (!form.ModalFinished()) {
      if (form.Peer() == nullptr) break;  // freed or hidden for good
      loop.processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents);
    }
    if (QWidget* w = WidgetOf(form)) {
      // Dropping the modality of a window that still shows leaves it in
      // Qt's list of modal windows after it hides, and every other window
      // stays blocked for good; so it hides first (ShowModal hides it next
      // anyway).
      w->hide();
      w->setWindowModality(Qt::NonModal);
    }
  }

  void ProcessMessages() override { QCoreApplication::processEvents(); }

  WideString ClipboardText() override { return W(QGuiApplication::clipboard()->text()); }
  void SetClipboardText(const WideString& text) override { QGuiApplication::clipboard()->setText(Q(text)); }

  int StartTimer(uint32_t milliseconds, std::function<void()> tick) override {
    auto* timer = new QTimer;
    timer->setInterval(int(std::min<uint32_t>(milliseconds, uint32_t(std::numeric_limits<int>::max()))));
    QObject::connect(timer, &QTimer::timeout, timer, [tick = std::move(tick)] { CallFromQt(tick); });
    timer->start();
    int id = ++lastTimer_;
    timers_[id] = timer;
    return id;
  }
  TColor ScreenColor(TColor color) override {
    QColor shown = ToQColor(color);
    return TColor(uint32_t(shown.red()) | uint32_t(shown.green()) << 8 | uint32_t(shown.blue()) << 16);
  }
  classes::TPoint TextExtent(const TFont& font, const WideString& text) override {
    // The font the peers draw with (see WidgetPeer::ShowAppearance).
    const QFontMetrics metrics(ToQFont(font, QApplication::font()));
    return {int32_t(metrics.horizontalAdvance(Q(text))), int32_t(metrics.height())};
  }
  void StopTimer(int id) override {
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    // May be called from the timer's own tick: the object goes later.
    it->second->stop();
    it->second->deleteLater();
    timers_.erase(it);
  }

 private:
  int lastTimer_ = 0;
  std::unordered_map<int, QTimer*> timers_;
};

}  // namespace

void CallFromQt(const std::function<void()>& call) noexcept {
  try {
    call();
  } catch (...) {
    Application().HandleException(std::current_exception());
  }
}

QWidget* WidgetOf(const TControl& control) {
  auto* peer = dynamic_cast<WidgetPeer*>(control.Peer());
  return peer != nullptr ? peer->Widget() : nullptr;
}

void InstallQtControls() {
  static QtWidgetSet widgetSet;
  static QtDialogService dialogs;
  SetWidgetSet(&widgetSet);
  SetDialogService(&dialogs);
}

void UninstallQtControls() {
  SetWidgetSet(nullptr);
  SetDialogService(nullptr);
}

}  // namespace controls::qt

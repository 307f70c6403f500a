// What the Qt widget set's files share: the text, colour, font and image
// conversions, the peer base class and the table that picks a control's
// peer by its class. Only the widget set's own files include it.
#pragma once

#include "controls/qt/QtControls.h"

#include "classes/Graphics.h"
#include "controls/Forms.h"

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPalette>
#include <QPointer>
#include <QSignalBlocker>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <unordered_map>

namespace controls::qt {

QString Q(const WideString& s);
WideString W(const QString& s);
// Text shown by Qt with CR LF line breaks turned into LF, and back.
QString ToQtLines(const WideString& s);
WideString FromQtLines(const QString& s);
// A caption as a Qt label without a buddy must be given it.
QString LabelText(const WideString& caption);
QColor ToQColor(TColor color);
QFont ToQFont(const TFont& font, const QFont& base);
QImage ToQImage(const classes::TBitmap& bitmap);

class WidgetPeer : public TControlPeer {
 public:
  WidgetPeer(TControl& control, QWidget* widget) : control_(control), widget_(widget) {}
  // The control may be freed from inside one of its widget's own signals
  // (a click handler that frees the form), so the widget goes later, from
  // the event loop, silenced and out of sight until then.
  ~WidgetPeer() override {
    *alive_ = false;
    if (widget_.isNull()) return;
    widget_->blockSignals(true);
    widget_->hide();
    widget_->setParent(nullptr);
    widget_->deleteLater();
  }

  QWidget* Widget() const { return widget_.data(); }
  // Where the widgets of child controls go.
  virtual QWidget* Container() const { return widget_.data(); }

  void Attached() override {
    if (TWinControl* parent = control_.Parent()) {
      if (auto* parentPeer = dynamic_cast<WidgetPeer*>(parent->Peer())) widget_->setParent(parentPeer->Container());
    }
    for (TControlChange what : {TControlChange::Bounds, TControlChange::Appearance, TControlChange::Caption,
                                TControlChange::Items, TControlChange::State, TControlChange::Enabled,
                                TControlChange::Visible}) {
      Changed(what);
    }
  }

  void Changed(TControlChange what) final {
    if (widget_.isNull()) return;
    QSignalBlocker blocker(widget_.data());
    Update(what);
  }

 protected:
  virtual void Update(TControlChange what) {
    switch (what) {
      case TControlChange::Bounds:
        widget_->setGeometry(control_.Left(), control_.Top(), control_.Width(), control_.Height());
        break;
      case TControlChange::Visible: widget_->setVisible(control_.Visible()); break;
      case TControlChange::Enabled: widget_->setEnabled(control_.Enabled()); break;
      case TControlChange::Appearance: ShowAppearance(); break;
      case TControlChange::Caption: ShowCaption(); break;
      case TControlChange::State:
      case TControlChange::Items: ShowState(); break;
      case TControlChange::Parent: Restack(); break;
    }
  }
  void Focus() override {
    if (!widget_.isNull()) widget_->setFocus(Qt::OtherFocusReason);
  }
  bool HasFocus() const override { return !widget_.isNull() && widget_->hasFocus(); }
  // Puts the widget where the control stands in its parent's z-order.
  void Restack() {
    TWinControl* parent = control_.Parent();
    if (parent == nullptr) return;
    int count = parent->ControlCount();
    for (int i = 0; i < count; ++i) {
      if (parent->Controls(i) != &control_) continue;
      if (i + 1 == count) {
        widget_->raise();
      } else if (auto* above = dynamic_cast<WidgetPeer*>(parent->Controls(i + 1)->Peer());
                 above != nullptr && above->Widget() != nullptr) {
        widget_->stackUnder(above->Widget());
      }
      return;
    }
  }
  virtual void ShowCaption() {}
  virtual void ShowState() {}
  virtual void ShowAppearance() {
    QPalette palette = widget_->parentWidget() != nullptr ? widget_->parentWidget()->palette() : QPalette();
    if (!control_.ParentColor()) {
      palette.setColor(widget_->backgroundRole(), ToQColor(control_.Color()));
      palette.setColor(QPalette::Window, ToQColor(control_.Color()));
    }
    palette.setColor(QPalette::WindowText, ToQColor(control_.Font()->Color()));
    palette.setColor(QPalette::Text, ToQColor(control_.Font()->Color()));
    widget_->setPalette(palette);
    // Font holds the parent's font while ParentFont is on, so the widget
    // always shows the control's own values; never what Qt would inherit
    // from whatever window the control happens to sit in (the designer's
    // surface and the test form must draw the same).
    widget_->setFont(ToQFont(*control_.Font(), QApplication::font()));
  }

  // Calls `userAction` (which may free the control and this peer), then
  // shows the state the control settled on when the peer still lives.
  void ActThenShow(const std::function<void()>& userAction) {
    std::shared_ptr<bool> alive = alive_;
    CallFromQt(userAction);
    if (*alive) Changed(TControlChange::State);
  }

  TControl& control_;
  QPointer<QWidget> widget_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Which peer a control gets: the row of the nearest class of its lineage,
// so a descendant without a row of its own is shown as its ancestor is.
class PeerTable {
 public:
  using Maker = std::function<std::unique_ptr<WidgetPeer>(TControl&)>;

  template <class T, class Make>
  void Add(Make make) {
    rows_[&T::StaticClassInfo()] = [make](TControl& c) -> std::unique_ptr<WidgetPeer> {
      return make(static_cast<T&>(c));
    };
  }
  // nullptr for a control that no row covers.
  std::unique_ptr<WidgetPeer> Make(TControl& control) const;

 private:
  std::unordered_map<const classes::TClassInfo*, Maker> rows_;
};

// The rows of each family of peers.
void AddFormPeers(PeerTable& table);
void AddStaticPeers(PeerTable& table);
void AddEditPeers(PeerTable& table);
void AddChoicePeers(PeerTable& table);
void AddPagePeers(PeerTable& table);
void AddListPeers(PeerTable& table);
void AddPaintedPeers(PeerTable& table);

// Makes the form's window application-modal and shows it; false when the
// form has no window.
bool ShowModalWindow(TCustomForm& form);

}  // namespace controls::qt

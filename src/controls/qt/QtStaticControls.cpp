// The peers of labels, bevels and panels.
#include "controls/qt/QtPeer.h"

#include "controls/ExtCtrls.h"
#include "controls/StdCtrls.h"

#include <QFrame>
#include <QLabel>

namespace controls::qt {

namespace {

class LabelPeer final : public WidgetPeer {
 public:
  // The base peer receives the new QLabel. The peer keeps a reference to the label control, not a
  // copy.
  explicit LabelPeer(TCustomLabel& label) : WidgetPeer(label, new QLabel), label_(label) {}

 protected:
  void ShowCaption() override { Label()->setText(LabelText(label_.Caption())); }
  void ShowAppearance() override {
    WidgetPeer::ShowAppearance();
    // taCenter and taRightJustify map to their Qt equivalents; any other value, taLeftJustify
    // included, gives left alignment.
    Qt::Alignment h = label_.Alignment() == taCenter         ? Qt::AlignHCenter
                      : label_.Alignment() == taRightJustify ? Qt::AlignRight
                                                             : Qt::AlignLeft;
    // tlCenter and tlBottom map directly; every other layout aligns to the top.
    Qt::Alignment v = label_.Layout() == tlCenter ? Qt::AlignVCenter : label_.Layout() == tlBottom ? Qt::AlignBottom
                                                                                                    : Qt::AlignTop;
    Label()->setAlignment(h | v);
    Label()->setWordWrap(label_.WordWrap());
    // The widget paints its own background only when the label is neither Transparent nor
    // ParentColor; otherwise what lies behind it shows through.
    Label()->setAutoFillBackground(!label_.Transparent() && !label_.ParentColor());
  }

 private:
  // The cast relies on Widget() being the QLabel handed to the base in the constructor.
  QLabel* Label() const { return static_cast<QLabel*>(Widget()); }
  TCustomLabel& label_;
};

class BevelPeer final : public WidgetPeer {
 public:
  explicit BevelPeer(TBevel& bevel) : WidgetPeer(bevel, new QFrame), bevel_(bevel) {}

 protected:
  void ShowAppearance() override {
    auto* frame = static_cast<QFrame*>(Widget());
    // Box is the default, used by every shape the switch does not name.
    QFrame::Shape shape = QFrame::Box;
    switch (bevel_.Shape()) {
      case bsTopLine:
      case bsBottomLine: shape = QFrame::HLine; break;
      case bsLeftLine:
      case bsRightLine: shape = QFrame::VLine; break;
      case bsSpacer: shape = QFrame::NoFrame; break;
      default: break;
    }
    frame->setFrameShape(shape);
    // Every style other than bsRaised is drawn sunken.
    frame->setFrameShadow(bevel_.Style() == bsRaised ? QFrame::Raised : QFrame::Sunken);
  }

 private:
  TBevel& bevel_;
};

// A panel: the outer frame draws the window border (BorderStyle), the
// client area inside it the bevels, with the caption in the middle under
// the children, which count their Left and Top from the client area.
class PanelPeer final : public WidgetPeer {
 public:
  // The frame owns the client area, and the client area owns the caption. `lower()` puts the
  // caption beneath its siblings, so controls later parented to client_ draw over it.
  explicit PanelPeer(TCustomPanel& panel) : WidgetPeer(panel, new QFrame), panel_(panel) {
    client_ = new QFrame(Widget());
    caption_ = new QLabel(client_);
    caption_->setAlignment(Qt::AlignCenter);
    caption_->lower();
  }
  // Returning client_ makes child controls parent to the inner area, so their Left and Top are
  // counted from inside the border.
  QWidget* Container() const override { return client_; }

 protected:
  void Update(TControlChange what) override {
    WidgetPeer::Update(what);
    // Only bounds and appearance changes can alter FrameWidth or the client size, so only those
    // re-place the client area.
    if (what == TControlChange::Bounds || what == TControlChange::Appearance) PlaceClient();
  }
  void ShowCaption() override { caption_->setText(LabelText(panel_.Caption())); }
  void ShowAppearance() override {
    WidgetPeer::ShowAppearance();
    auto* frame = static_cast<QFrame*>(Widget());
    frame->setAutoFillBackground(true);
    int border = panel_.FrameWidth();
    // Border 0 gives no frame; 1 gives a plain box; 2 or more gives a sunken panel. For example,
    // border 3 gives a sunken Panel with line width 3.
    frame->setFrameShape(border == 0 ? QFrame::NoFrame : border == 1 ? QFrame::Box : QFrame::Panel);
    frame->setFrameShadow(border == 1 ? QFrame::Plain : QFrame::Sunken);
    frame->setLineWidth(std::max(border, 1));
    // bvNone removes the inner frame, bvLowered draws it sunken, and any other outer bevel draws
    // it raised.
    client_->setFrameShape(panel_.BevelOuter() == bvNone ? QFrame::NoFrame : QFrame::Panel);
    client_->setFrameShadow(panel_.BevelOuter() == bvLowered ? QFrame::Sunken : QFrame::Raised);
    client_->setLineWidth(panel_.BevelWidth());
    // Unlike the label, a panel caption defaults to centred: only taLeftJustify and taRightJustify
    // move it.
    Qt::Alignment h = panel_.Alignment() == taLeftJustify    ? Qt::AlignLeft
                      : panel_.Alignment() == taRightJustify ? Qt::AlignRight
                                                             : Qt::AlignHCenter;
    caption_->setAlignment(h | Qt::AlignVCenter);
  }

 private:
  void PlaceClient() {
    int border = panel_.FrameWidth();
    // With FrameWidth 2 and a 100x50 client size, client_ sits at (2,2) and is 100x50, just inside
    // the drawn border.
    client_->setGeometry(border, border, panel_.ClientWidth(), panel_.ClientHeight());
    // The caption fills client_ from client_'s own origin, so it is centred within the client area
    // rather than the outer frame.
    caption_->setGeometry(0, 0, panel_.ClientWidth(), panel_.ClientHeight());
  }
  TCustomPanel& panel_;
  QFrame* client_;   // Owned by the frame.
  QLabel* caption_;  // Owned by the client area.
};

}  // namespace

// Registers one peer factory per control class; each factory builds its peer around the control it
// is passed.
void AddStaticPeers(PeerTable& table) {
  table.Add<TCustomLabel>([](TCustomLabel& c) { return std::make_unique<LabelPeer>(c); });
  table.Add<TCustomPanel>([](TCustomPanel& c) { return std::make_unique<PanelPeer>(c); });
  table.Add<TBevel>([](TBevel& c) { return std::make_unique<BevelPeer>(c); });
}

}  // namespace controls::qt

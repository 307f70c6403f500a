// The peers of controls that paint themselves: shapes, images and paint
// boxes.
#include "controls/qt/QtPeer.h"

#include "controls/ExtCtrls.h"

#include <QBrush>
#include <QPaintEvent>
#include <QPainter>
#include <QPen>

namespace controls::qt {

namespace {

// A widget that paints through the peer's routine.
class PaintedWidget : public QWidget {
 public:
  std::function<void(QPainter&)> paint;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    if (paint) paint(painter);
  }
};

// TRect holds the right and bottom edges while QRect takes a width and height: {10, 20, 110, 70}
// becomes QRect(10, 20, 100, 50).
QRect ToQRect(const classes::TRect& r) { return QRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top); }

class PaintedPeer : public WidgetPeer {
 public:
  explicit PaintedPeer(TControl& control) : WidgetPeer(control, new PaintedWidget) {
    // Painting happens only from the widget's paint event, and the subclass's Paint runs inside
    // CallFromQt.
    static_cast<PaintedWidget*>(Widget())->paint = [this](QPainter& painter) { CallFromQt([&] { Paint(painter); }); };
  }
  // The widget outlives the peer until the event loop deletes it.
  ~PaintedPeer() override {
    // With the routine cleared, a paint event reaching the still-living widget draws nothing
    // instead of calling into this peer.
    if (auto* widget = static_cast<PaintedWidget*>(Widget())) widget->paint = nullptr;
  }

 protected:
  virtual void Paint(QPainter& painter) = 0;
  void ShowAppearance() override {
    WidgetPeer::ShowAppearance();
    // update only schedules a repaint; Paint runs later from the paint event.
    Widget()->update();
  }
  void ShowState() override { Widget()->update(); }
};

class ShapePeer final : public PaintedPeer {
 public:
  explicit ShapePeer(TShape& shape) : PaintedPeer(shape), shape_(shape) {}

 protected:
  void Paint(QPainter& painter) override {
    painter.setRenderHint(QPainter::Antialiasing);
    const classes::TPen& pen = *shape_.Pen();
    if (pen.Style() == classes::psClear) {
      painter.setPen(Qt::NoPen);
    } else {
      painter.setPen(QPen(ToQColor(pen.Color()), pen.Width()));
    }
    const classes::TBrush& brush = *shape_.Brush();
    painter.setBrush(brush.Style() == classes::bsClear ? QBrush(Qt::NoBrush) : QBrush(ToQColor(brush.Color())));
    // The outline lies inside the bounds.
    int inset = pen.Style() == classes::psClear ? 0 : pen.Width() / 2;
    // A pen of width 4 insets the figure by 2 on the left and top and by 3 on the right and
    // bottom. A cleared pen insets only the right and bottom, by 1.
    QRect r = ToQRect(shape_.FigureRect()).adjusted(inset, inset, -inset - 1, -inset - 1);
    switch (shape_.Shape()) {
      case stEllipse:
      case stCircle: painter.drawEllipse(r); break;
      case stRoundRect:
      case stRoundSquare: {
        // The corner radius is a quarter of the shorter side: an 80 by 40 figure gets radius 10.
        qreal radius = std::min(r.width(), r.height()) / 4.0;
        painter.drawRoundedRect(r, radius, radius);
        break;
      }
      // Any shape value not named above draws a plain rectangle.
      default: painter.drawRect(r); break;
    }
  }

 private:
  TShape& shape_;
};

class ImagePeer final : public PaintedPeer {
 public:
  explicit ImagePeer(TImage& image) : PaintedPeer(image), image_(image) {}

 protected:
  void Paint(QPainter& painter) override {
    // Only a non-empty bitmap is drawn; any other kind of graphic leaves the widget unpainted.
    auto* bitmap = dynamic_cast<classes::TBitmap*>(image_.Picture()->Graphic());
    if (bitmap == nullptr || bitmap->Empty()) return;
    // The bitmap is scaled into DestRect.
    painter.drawImage(ToQRect(image_.DestRect()), ToQImage(*bitmap));
  }

 private:
  TImage& image_;
};

class PaintBoxPeer final : public PaintedPeer {
 public:
  explicit PaintBoxPeer(TPaintBox& box) : PaintedPeer(box), box_(box) {}

 protected:
  void Paint(QPainter& painter) override {
    // The flag is copied before OnPaint runs, so it can still be read if the handler frees the
    // control and this peer.
    std::shared_ptr<bool> alive = alive_;
    box_.Paint();  // OnPaint may free the control
    if (*alive) painter.drawImage(0, 0, ToQImage(*box_.Surface()));
  }

 private:
  TPaintBox& box_;
};

}  // namespace

void AddPaintedPeers(PeerTable& table) {
  table.Add<TShape>([](TShape& c) { return std::make_unique<ShapePeer>(c); });
  table.Add<TImage>([](TImage& c) { return std::make_unique<ImagePeer>(c); });
  table.Add<TPaintBox>([](TPaintBox& c) { return std::make_unique<PaintBoxPeer>(c); });
}

}  // namespace controls::qt

// The palette: buttons and the icons drawn for the classes.
#include "designer/ui/Palette.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QToolButton>

namespace designer::ui {

namespace {

// The edge in pixels of each square class picture and of each button's icon size.
constexpr int kIconSize = 24;

// A down-pointing triangle centred on (cx, cy).
void DrawArrow(QPainter& p, qreal cx, qreal cy, qreal half, bool down = true) {
  QPainterPath path;
  // dir flips the triangle: pointing down, the base sits at cy - half/2 and the tip at cy +
  // half/2; for example cx 19, cy 9, half 2.5 with down false gives a base at y 10.25 and a tip at
  // y 7.75.
  qreal dir = down ? 1 : -1;
  path.moveTo(cx - half, cy - dir * half / 2);
  path.lineTo(cx + half, cy - dir * half / 2);
  path.lineTo(cx, cy + dir * half / 2);
  path.closeSubpath();
  p.fillPath(path, Qt::black);
}

void DrawBox(QPainter& p, const QRectF& r, const QColor& fill = Qt::white) {
  // The outline is a one-pixel dark gray pen, and the fill defaults to white.
  p.setPen(QPen(Qt::darkGray, 1));
  p.setBrush(fill);
  p.drawRect(r);
}

// A small picture of what the class looks like on a form; a class we have
// no picture for gets its initials.
QIcon ClassIcon(const QString& className) {
  QPixmap pixmap(kIconSize, kIconSize);
  // The pixmap starts transparent, so only the drawn shapes show on the button.
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  // Drawing starts without antialiasing; only the radio group switches it on, for its circles.
  p.setRenderHint(QPainter::Antialiasing, false);
  QFont small = p.font();
  small.setPixelSize(9);
  p.setFont(small);
  // Upper-casing makes the match case-insensitive, so "TElEdit" and "TELEDIT" get the same
  // picture.
  const QString cls = className.toUpper();
  if (cls == "TELLABEL" || cls == "TLABEL") {
    QFont big = p.font();
    big.setPixelSize(17);
    big.setBold(true);
    p.setFont(big);
    p.setPen(Qt::black);
    p.drawText(QRect(0, 0, kIconSize, kIconSize), Qt::AlignCenter, QStringLiteral("A"));
  } else if (cls == "TELEDIT" || cls == "TEDIT") {
    DrawBox(p, QRectF(1.5, 6.5, 21, 11));
    p.setPen(Qt::black);
    p.drawText(QRect(3, 7, 16, 10), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("ab"));
    p.drawLine(17, 8, 17, 15);
  } else if (cls == "TELSPINEDIT" || cls == "TELFLOATSPINEDIT") {
    DrawBox(p, QRectF(1.5, 5.5, 21, 13));
    p.setPen(Qt::black);
    p.drawText(QRect(3, 6, 12, 12), Qt::AlignLeft | Qt::AlignVCenter,
               cls == "TELSPINEDIT" ? QStringLiteral("12") : QStringLiteral("1.5"));
    DrawBox(p, QRectF(15.5, 5.5, 7, 13), QColor(0xE0, 0xE0, 0xE0));
    DrawArrow(p, 19, 9, 2.5, false);
    DrawArrow(p, 19, 15, 2.5, true);
  } else if (cls == "TELCOMBOBOX" || cls == "TCOMBOBOX") {
    DrawBox(p, QRectF(1.5, 6.5, 21, 11));
    DrawBox(p, QRectF(14.5, 6.5, 8, 11), QColor(0xE0, 0xE0, 0xE0));
    DrawArrow(p, 18.5, 12, 3);
    p.setPen(Qt::black);
    p.drawLine(4, 12, 11, 12);
  } else if (cls == "TELMEMO" || cls == "TMEMO") {
    DrawBox(p, QRectF(2.5, 2.5, 19, 19));
    p.setPen(Qt::black);
    // Four text lines at y 6, 10, 14 and 18; the last one stops at x 12 instead of 18, like a
    // short final line.
    for (int y : {6, 10, 14, 18}) p.drawLine(5, y, y == 18 ? 12 : 18, y);
  } else if (cls == "TELPOPUPBUTTON" || cls == "TBUTTON") {
    DrawBox(p, QRectF(1.5, 5.5, 21, 13), QColor(0xE0, 0xE0, 0xE0));
    p.setPen(Qt::black);
    p.drawText(QRect(2, 6, 13, 12), Qt::AlignCenter, QStringLiteral("OK"));
    // Of the two classes, only the popup button gets a drop arrow beside its caption.
    if (cls == "TELPOPUPBUTTON") DrawArrow(p, 18.5, 12, 2.5);
  } else if (cls == "TELPAGECONTROL" || cls == "TELTABSHEET") {
    DrawBox(p, QRectF(1.5, 7.5, 21, 14), QColor(0xF0, 0xF0, 0xF0));
    DrawBox(p, QRectF(1.5, 2.5, 8, 5), QColor(0xF0, 0xF0, 0xF0));
    DrawBox(p, QRectF(9.5, 3.5, 8, 4), QColor(0xD0, 0xD0, 0xD0));
  } else if (cls == "TELCHECKBOX" || cls == "TCHECKBOX") {
    DrawBox(p, QRectF(4.5, 4.5, 15, 15));
    p.setPen(QPen(Qt::black, 2));
    p.drawPolyline(QPolygonF({QPointF(7, 12), QPointF(10.5, 16), QPointF(17, 7.5)}));
  } else if (cls == "TELRADIOGROUP" || cls == "TRADIOGROUP") {
    p.setPen(QPen(Qt::darkGray, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(1.5, 2.5, 21, 19));
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(4.5, 6, 5, 5));
    p.drawEllipse(QRectF(4.5, 14, 5, 5));
    p.setBrush(Qt::black);
    // A filled dot inside the upper circle only, marking it as the chosen item.
    p.drawEllipse(QRectF(5.8, 7.3, 2.4, 2.4));
    p.setPen(Qt::black);
    p.drawLine(12, 8, 19, 8);
    p.drawLine(12, 16, 19, 16);
  } else if (cls == "TPANEL" || cls == "TELGROUPBOX" || cls == "TGROUPBOX") {
    // A white pen for the frame plus dark gray lines along the bottom and right edges.
    p.setPen(QPen(Qt::white, 1));
    p.setBrush(QColor(0xD4, 0xD0, 0xC8));
    p.drawRect(QRectF(2.5, 4.5, 19, 15));
    p.setPen(QPen(Qt::darkGray, 1));
    p.drawLine(QPointF(3, 19.5), QPointF(21.5, 19.5));
    p.drawLine(QPointF(21.5, 5), QPointF(21.5, 19.5));
  } else {
    p.setPen(Qt::black);
    // The initials skip a leading 'T' and keep the original case: "TFoo" gives "Fo" and "Bar"
    // gives "Ba".
    QString initials = className.startsWith(u'T') ? className.mid(1, 2) : className.left(2);
    p.drawText(QRect(0, 0, kIconSize, kIconSize), Qt::AlignCenter, initials);
  }
  return QIcon(pixmap);
}

}  // namespace

QStringList Palette::DefaultClasses() {
  // Splits on commas into eleven class names, in the order the buttons appear.
  return QStringLiteral(
             "TElLabel,TElEdit,TElSpinEdit,TElFloatSpinEdit,TElComboBox,TElMemo,TElPopupButton,TElPageControl,"
             "TElCheckBox,TElRadioGroup,TPanel")
      .split(u',');
}

Palette::Palette(const QStringList& classNames, QWidget* parent) : QWidget(parent), classNames_(classNames) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->setSpacing(1);
  for (const QString& name : classNames_) {
    auto* button = new QToolButton(this);
    // Exclusivity comes from Clicked, not from a button group.
    button->setCheckable(true);
    button->setAutoRaise(true);
    button->setIcon(ClassIcon(name));
    button->setIconSize(QSize(kIconSize, kIconSize));
    button->setToolTip(name);
    // The button shows a picture only; screen readers say the class.
    button->setAccessibleName(name);
    button->setObjectName(name);
    // With duplicate names, emplace keeps the first button in the map, yet every button is still
    // laid out.
    buttons_.emplace(name, button);
    layout->addWidget(button);
    // The lambda captures the button, so Clicked knows which button was pressed.
    connect(button, &QToolButton::clicked, this, [this, button] { Clicked(button); });
  }
  // The trailing stretch keeps the buttons packed at the left.
  layout->addStretch(1);
}

// The class is read back from the tool tip, which holds the class name.
QString Palette::ChosenClass() const { return down_ != nullptr ? down_->toolTip() : QString(); }

QToolButton* Palette::Button(const QString& className) const {
  auto it = buttons_.find(className);
  // An unknown class gives null.
  return it != buttons_.end() ? it->second : nullptr;
}

void Palette::Clicked(QToolButton* button) {
  // The click has already toggled the button: down means newly chosen.
  if (button->isChecked()) {
    // setChecked does not emit clicked, so releasing the previous button does not call Clicked
    // again.
    if (down_ != nullptr && down_ != button) down_->setChecked(false);
    down_ = button;
  } else {
    down_ = nullptr;
  }
  // Sent on every click, including one that releases the button, in which case the class is empty.
  Q_EMIT ChosenClassChanged(ChosenClass());
}

void Palette::Release() {
  // When no button is down, nothing changes and no signal is sent.
  if (down_ == nullptr) return;
  down_->setChecked(false);
  down_ = nullptr;
  Q_EMIT ChosenClassChanged(QString());
}

}  // namespace designer::ui

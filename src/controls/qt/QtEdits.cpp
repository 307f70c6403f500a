// The peers of one-line and multi-line edits, button edits, the pack's combo
// box and spin edits.
#include "controls/qt/QtPeer.h"

#include "controls/ElCombos.h"
#include "controls/ElEdits.h"
#include "controls/ElSpin.h"
#include "controls/StdCtrls.h"

#include <QApplication>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QIcon>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QToolButton>

namespace controls::qt {

namespace {

// One-line edits of both families; `userText` passes typing to the control.
// `frame`, when given, is the peer's widget and holds `edit` with other
// widgets beside it.
class LineEditPeer : public WidgetPeer {
 public:
  // textEdited fires only for the user's edits, not for setText, so ShowCaption writing the
  // control's text does not loop back through userText. The default argument makes a new QLineEdit
  // on each call that does not pass one.
  LineEditPeer(TWinControl& control, std::function<void(const WideString&)> userText, QLineEdit* edit = new QLineEdit,
               QWidget* frame = nullptr)
      : WidgetPeer(control, frame != nullptr ? frame : edit), edit_(edit) {
    QObject::connect(Edit(), &QLineEdit::textEdited, Edit(),
                     [userText](const QString& text) { CallFromQt([&] { userText(W(text)); }); });
  }

 protected:
  QLineEdit* Edit() const { return edit_; }
  // setText moves the cursor to the end, so it runs only when the control's text really differs
  // from what the edit shows, for example after a refused change.
  void ShowCaption() override {
    QString text = Q(control_.Text());
    if (Edit()->text() != text) Edit()->setText(text);
  }
  // A maxLength of 0 or less gives 32767, Qt's own default limit. Any non-zero password character
  // turns on Password echo mode, but the mask Qt draws is its own, not that character.
  void SetLook(bool readOnly, int maxLength, char16_t passwordChar) {
    Edit()->setReadOnly(readOnly);
    Edit()->setMaxLength(maxLength > 0 ? maxLength : 32767);
    Edit()->setEchoMode(passwordChar != 0 ? QLineEdit::Password : QLineEdit::Normal);
  }

 private:
  QLineEdit* edit_;  // The widget itself, or owned by the frame.
};

class StdEditPeer final : public LineEditPeer {
 public:
  explicit StdEditPeer(TCustomEdit& edit)
      : LineEditPeer(edit, [&edit](const WideString& t) { edit.UserSetText(t); }), edit_(edit) {}

 protected:
  // The control's password character is narrowed to char16_t for SetLook, which treats only zero
  // as "none".
  void ShowState() override { SetLook(edit_.ReadOnly(), edit_.MaxLength(), char16_t(edit_.PasswordChar())); }

 private:
  TCustomEdit& edit_;
};

class ElEditPeer : public LineEditPeer {
 public:
  explicit ElEditPeer(TCustomElEdit& edit) : ElEditPeer(edit, new QLineEdit, nullptr) {}

 protected:
  // Lets a button edit pass a line edit that sits inside a frame; the public constructor uses a
  // bare QLineEdit as the widget.
  ElEditPeer(TCustomElEdit& edit, QLineEdit* line, QWidget* frame)
      : LineEditPeer(edit, [&edit](const WideString& t) { edit.UserSetText(t); }, line, frame), edit_(edit) {}
  void ShowState() override { SetLook(edit_.ReadOnly(), edit_.MaxLength(), edit_.PasswordChar()); }
  TCustomElEdit& edit_;
};

// The pack draws "..." on an edit's button; so do we.
QIcon EllipsisIcon() {
  // A 16×16 transparent pixmap with three small dots near the bottom, at x 3, 7 and 11, painted in
  // the palette's ButtonText color as it is at the moment of the call.
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QApplication::palette().color(QPalette::ButtonText));
  for (int x : {3, 7, 11}) painter.drawEllipse(QRectF(x, 11, 2.2, 2.2));
  return QIcon(pixmap);
}

// A button edit: the edit with its buttons beside it, in the control's
// order. A button shows its caption, or without one its default face (the
// pack's "..." on an edit); hint, enabled, flat, switch and down state
// follow the control, and clicks go to it.
class ElButtonEditPeer : public ElEditPeer {
 public:
  explicit ElButtonEditPeer(TCustomElButtonEdit& edit) : ElButtonEditPeer(edit, new QWidget) {}

 protected:
  // The edit takes the stretch, and both tool buttons are made once here. The frame passes focus
  // to the edit, and the buttons never take focus, so a click leaves the caret in the edit.
  ElButtonEditPeer(TCustomElButtonEdit& edit, QWidget* frame)
      : ElEditPeer(edit, new QLineEdit(frame), frame), buttonEdit_(edit) {
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(Edit(), 1);
    frame->setFocusProxy(Edit());
    for (bool alt : {false, true}) {
      auto* b = new QToolButton(frame);
      b->setObjectName(alt ? QStringLiteral("altButton") : QStringLiteral("button"));
      b->setFocusPolicy(Qt::NoFocus);
      // A click calls the control's ButtonClick or AltButtonClick through ActThenShow.
      QObject::connect(b, &QToolButton::clicked, b, [this, alt] {
        ActThenShow([this, alt] {
          if (alt) {
            buttonEdit_.AltButtonClick();
          } else {
            buttonEdit_.ButtonClick();
          }
        });
      });
      (alt ? alt_ : main_) = b;
    }
  }

  // The face of a button without a caption.
  virtual void ShowDefaultFace(QToolButton* button, bool /*alt*/) {
    button->setIcon(EllipsisIcon());
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
  }

  // Both buttons leave the layout, and only those in ButtonOrder come back, in that order; a
  // button missing from ButtonOrder stays hidden.
  void ShowAppearance() override {
    ElEditPeer::ShowAppearance();
    auto* row = static_cast<QHBoxLayout*>(Widget()->layout());
    for (QToolButton* b : {main_, alt_}) {
      row->removeWidget(b);
      b->hide();
    }
    for (bool alt : buttonEdit_.ButtonOrder()) {
      QToolButton* b = alt ? alt_ : main_;
      const auto& e = buttonEdit_;
      const WideString& caption = alt ? e.AltButtonCaption() : e.ButtonCaption();
      // Clears text, icon and arrow before each face is set, so a caption that was removed does
      // not leave its old face behind.
      b->setText(QString());
      b->setIcon(QIcon());
      b->setArrowType(Qt::NoArrow);
      if (caption.empty()) {
        ShowDefaultFace(b, alt);
      } else {
        b->setText(LabelText(caption));
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
      }
      // Width, enabled, hint, flat, switch and down state are copied from the control's fields for
      // whichever button this is.
      b->setMinimumWidth(alt ? e.AltButtonWidth : e.ButtonWidth);
      b->setEnabled(alt ? e.AltButtonEnabled : e.ButtonEnabled);
      b->setToolTip(Q(alt ? e.AltButtonHint : e.ButtonHint));
      b->setAutoRaise(alt ? e.AltButtonFlat : e.ButtonFlat);
      b->setCheckable(alt ? e.AltButtonIsSwitch : e.ButtonIsSwitch);
      b->setChecked(alt ? e.AltButtonDown : e.ButtonDown);
      row->addWidget(b);
      b->show();
    }
  }
  void ShowState() override {
    ElEditPeer::ShowState();
    // A click on a switch may have been refused: the buttons show the
    // control's down state again.
    main_->setChecked(buttonEdit_.ButtonDown);
    alt_->setChecked(buttonEdit_.AltButtonDown);
  }

  TCustomElButtonEdit& buttonEdit_;
  QToolButton* main_ = nullptr;  // Owned by the frame.
  QToolButton* alt_ = nullptr;   // Owned by the frame.
};

// The pack's combo box: a button edit whose main button, an arrow unless
// it has a caption, drops the list of Items under the control. The control
// decides (CanDrop, OnDropDown, DroppedDown); the list only shows it.
class ElComboPeer final : public ElButtonEditPeer {
 public:
  // The list is a popup child of the frame, so it appears above other windows and closes when the
  // user clicks outside it.
  explicit ElComboPeer(TCustomElComboBox& combo) : ElButtonEditPeer(combo, new QWidget), combo_(combo) {
    list_ = new DropList;
    list_->setParent(Widget(), Qt::Popup);
    list_->setObjectName(QStringLiteral("dropDownList"));
    // The handler holds its own copy of the shared flag, and CloseUp is called only while *alive
    // is true.
    std::shared_ptr<bool> alive = alive_;
    list_->onHide = [this, alive] {
      if (*alive) CallFromQt([this] { combo_.CloseUp(false); });
    };
    // A click selects the item's row and then closes the list, both through ActThenShow.
    QObject::connect(list_, &QListWidget::itemClicked, list_, [this](QListWidgetItem* item) {
      int index = list_->row(item);
      ActThenShow([this, index] {
        combo_.UserSelect(index);
        combo_.CloseUp(false);
      });
    });
  }

 protected:
  void ShowDefaultFace(QToolButton* button, bool alt) override {
    if (alt) {
      ElButtonEditPeer::ShowDefaultFace(button, alt);
      return;
    }
    button->setArrowType(Qt::DownArrow);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
  }
  void ShowState() override {
    ElButtonEditPeer::ShowState();
    // A csDropDownList combo is read-only even when ReadOnly is false, so the user can only pick
    // from the list.
    SetLook(combo_.ReadOnly() || combo_.Style() == csDropDownList, combo_.MaxLength(), combo_.PasswordChar());
    QStringList items;
    for (int i = 0; i < combo_.Items()->Count(); ++i) items << Q(combo_.Items()->Strings(i));
    QStringList shown;
    for (int i = 0; i < list_->count(); ++i) shown << list_->item(i)->text();
    // The list is refilled only when the texts differ, so an unchanged list keeps its scroll
    // position.
    if (shown != items) {
      list_->clear();
      list_->addItems(items);
    }
    list_->setCurrentRow(combo_.ItemIndex());
    // The list follows DroppedDown: it opens when the control says dropped and it is hidden, and
    // it closes in the opposite case.
    if (combo_.DroppedDown() && !list_->isVisible()) {
      Drop();
    } else if (!combo_.DroppedDown() && list_->isVisible()) {
      list_->hide();
    }
  }

 private:
  // Tells the control when the user closes the list by clicking elsewhere
  // or with Esc.
  class DropList : public QListWidget {
   public:
    std::function<void()> onHide;

   protected:
    // Fires on any hide, including ShowState's own list_->hide(), and then calls onHide.
    void hideEvent(QHideEvent* event) override {
      QListWidget::hideEvent(event);
      if (onHide) onHide();
    }
  };

  void Drop() {
    QWidget* frame = Widget();
    // Rows are count limited by DropDownCount, but at least 1: with DropDownCount 8, 20 items give
    // 8 rows and 3 items give 3; an empty list gets one row as tall as the frame.
    int rows = std::max(1, std::min(int(combo_.DropDownCount), list_->count()));
    int rowHeight = list_->count() > 0 ? list_->sizeHintForRow(0) : frame->height();
    int width = combo_.DropDownWidth > 0 ? int(combo_.DropDownWidth) : frame->width();
    // Sets the popup just under the frame in screen coordinates, with the height of the rows plus
    // the list's frame on top and bottom.
    list_->setGeometry(QRect(frame->mapToGlobal(QPoint(0, frame->height())),
                             QSize(width, rows * rowHeight + 2 * list_->frameWidth())));
    list_->show();
  }

  TCustomElComboBox& combo_;
  DropList* list_;  // Owned by the frame.
};

class TextEditPeer final : public WidgetPeer {
 public:
  // Used for multi-line edits and memos; the two functions are read on each ShowState, so the
  // widget follows the control's current ReadOnly and WordWrap.
  TextEditPeer(TWinControl& control, std::function<void(const WideString&)> userText,
               std::function<bool()> readOnly, std::function<bool()> wordWrap)
      : WidgetPeer(control, new QPlainTextEdit), readOnly_(std::move(readOnly)), wordWrap_(std::move(wordWrap)) {
    auto* edit = static_cast<QPlainTextEdit*>(Widget());
    QObject::connect(edit, &QPlainTextEdit::textChanged, edit,
                     [edit, userText] { CallFromQt([&] { userText(FromQtLines(edit->toPlainText())); }); });
  }

 protected:
  void ShowCaption() override {
    auto* edit = static_cast<QPlainTextEdit*>(Widget());
    QString text = ToQtLines(control_.Text());
    // setPlainText runs only when the text differs, so the widget's cursor and scroll stay put
    // when the control shows text the widget already has.
    if (edit->toPlainText() != text) edit->setPlainText(text);
  }
  void ShowState() override {
    auto* edit = static_cast<QPlainTextEdit*>(Widget());
    edit->setReadOnly(readOnly_());
    edit->setLineWrapMode(wordWrap_() ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
  }

 private:
  std::function<bool()> readOnly_;
  std::function<bool()> wordWrap_;
};

class SpinPeer final : public WidgetPeer {
 public:
  explicit SpinPeer(TElSpinEdit& spin) : WidgetPeer(spin, new QSpinBox), spin_(spin) {
    QObject::connect(Box(), &QSpinBox::valueChanged, Box(), [this](int v) { CallFromQt([&] { spin_.SetValue(v); }); });
  }

 protected:
  // The value is what this control shows as its caption, so a caption change redoes the whole
  // state.
  void ShowCaption() override { ShowState(); }
  void ShowState() override {
    // A minimum and maximum both 0 mean no limit: 0 and 0 give INT_MIN..INT_MAX, while 0 and 10
    // give 0..10.
    bool unlimited = spin_.MinValue() == 0 && spin_.MaxValue() == 0;
    Box()->setRange(unlimited ? INT_MIN : spin_.MinValue(), unlimited ? INT_MAX : spin_.MaxValue());
    Box()->setSingleStep(spin_.Increment());
    // The range is set before the value, so the value is not clamped to the old range.
    Box()->setValue(spin_.Value());
    Box()->setReadOnly(spin_.ReadOnly());
  }

 private:
  QSpinBox* Box() const { return static_cast<QSpinBox*>(Widget()); }
  TElSpinEdit& spin_;
};

class FloatSpinPeer final : public WidgetPeer {
 public:
  explicit FloatSpinPeer(TElFloatSpinEdit& spin) : WidgetPeer(spin, new QDoubleSpinBox), spin_(spin) {
    QObject::connect(Box(), &QDoubleSpinBox::valueChanged, Box(), [this](double v) { CallFromQt([&] { spin_.SetValue(v); }); });
  }

 protected:
  void ShowCaption() override { ShowState(); }
  void ShowState() override {
    bool unlimited = spin_.MinValue() == 0 && spin_.MaxValue() == 0;
    // Decimals come first, because QDoubleSpinBox rounds the range and the value to the current
    // number of decimals.
    Box()->setDecimals(spin_.Digits());
    Box()->setRange(unlimited ? -1e300 : spin_.MinValue(), unlimited ? 1e300 : spin_.MaxValue());
    Box()->setSingleStep(spin_.Increment());
    Box()->setValue(spin_.Value());
    Box()->setReadOnly(spin_.ReadOnly());
  }

 private:
  QDoubleSpinBox* Box() const { return static_cast<QDoubleSpinBox*>(Widget()); }
  TElFloatSpinEdit& spin_;
};

}  // namespace

void AddEditPeers(PeerTable& table) {
  table.Add<TElSpinEdit>([](TElSpinEdit& c) { return std::make_unique<SpinPeer>(c); });
  table.Add<TElFloatSpinEdit>([](TElFloatSpinEdit& c) { return std::make_unique<FloatSpinPeer>(c); });
  table.Add<TCustomElComboBox>([](TCustomElComboBox& c) { return std::make_unique<ElComboPeer>(c); });
  table.Add<TCustomElButtonEdit>([](TCustomElButtonEdit& c) { return std::make_unique<ElButtonEditPeer>(c); });
  // A TCustomElEdit gets a one-line peer, or a text edit peer when Multiline is on, with ReadOnly
  // and WordWrap read from the control each time.
  table.Add<TCustomElEdit>([](TCustomElEdit& edit) -> std::unique_ptr<WidgetPeer> {
    if (!edit.Multiline()) return std::make_unique<ElEditPeer>(edit);
    return std::make_unique<TextEditPeer>(
        edit, [&edit](const WideString& t) { edit.UserSetText(t); }, [&edit] { return edit.ReadOnly(); },
        [&edit] { return edit.WordWrap(); });
  });
  table.Add<TMemo>([](TMemo& memo) {
    return std::make_unique<TextEditPeer>(
        memo, [&memo](const WideString& t) { memo.UserSetText(t); }, [&memo] { return memo.ReadOnly(); },
        [&memo] { return memo.WordWrap(); });
  });
  table.Add<TCustomEdit>([](TCustomEdit& c) { return std::make_unique<StdEditPeer>(c); });
}

}  // namespace controls::qt

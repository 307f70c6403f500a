// The peers of combo boxes, check boxes, radio buttons, push buttons and
// groups.
#include "controls/qt/QtPeer.h"

#include "controls/ElButtons.h"
#include "controls/ElCheckCtl.h"
#include "controls/ElGroups.h"
#include "controls/ExtCtrls.h"
#include "controls/StdCtrls.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

namespace controls::qt {

namespace {

// The class library's combo box, given how to read the control's items.
class ComboPeer final : public WidgetPeer {
 public:
  struct Access {
    std::function<int()> count;
    std::function<WideString(int)> item;
    std::function<int()> itemIndex;
    std::function<bool()> editable;
    std::function<void(int)> userSelect;
    std::function<void(const WideString&)> userText;
  };
  ComboPeer(TWinControl& control, Access access) : WidgetPeer(control, new QComboBox), access_(std::move(access)) {
    // QComboBox emits activated only when the user picks an item, not when ShowState calls
    // setCurrentIndex, so showing the control's ItemIndex never loops back into UserSelect.
    QObject::connect(Box(), &QComboBox::activated, Box(), [this](int index) { CallFromQt([&] { access_.userSelect(index); }); });
  }

 protected:
  void ShowCaption() override {
    // Only an editable box has edit text to show. The box is written only when its text differs,
    // so text the user just typed and passed on through SetText is not written back over itself.
    if (Box()->isEditable() && Box()->currentText() != Q(control_.Text())) Box()->setEditText(Q(control_.Text()));
  }
  void ShowState() override {
    bool editable = access_.editable();
    // Qt creates the line edit when the box becomes editable and drops it when it stops being
    // editable, so every switch to editable needs a new connection. textEdited reports typing
    // only, not setEditText.
    if (Box()->isEditable() != editable) {
      Box()->setEditable(editable);
      if (editable) {
        QObject::connect(Box()->lineEdit(), &QLineEdit::textEdited, Box(),
                         [this](const QString& t) { CallFromQt([&] { access_.userText(W(t)); }); });
      }
    }
    // The item lists are compared in full, and the box is refilled only when they differ. Clearing
    // the box would lose its selection and edit text on every ShowState.
    QStringList items;
    for (int i = 0; i < access_.count(); ++i) items << Q(access_.item(i));
    QStringList shown;
    for (int i = 0; i < Box()->count(); ++i) shown << Box()->itemText(i);
    if (shown != items) {
      Box()->clear();
      Box()->addItems(items);
    }
    // Runs before ShowCaption because choosing an item replaces an editable box's text with that
    // item. ShowCaption then puts the control's own Text back. An ItemIndex of -1 leaves no item
    // current.
    Box()->setCurrentIndex(access_.itemIndex());
    ShowCaption();
  }

 private:
  QComboBox* Box() const { return static_cast<QComboBox*>(Widget()); }
  Access access_;
};

// The side of its caption a check mark or radio dot sits on.
void ShowMarkSide(QWidget* button, bool markOnRight) {
  // RightToLeft puts the indicator right of the text. LeftToRight puts it on the left.
  button->setLayoutDirection(markOnRight ? Qt::RightToLeft : Qt::LeftToRight);
}

// A check box whose state, AllowGrayed and mark side are read through functions. The control, not
// Qt, decides the next state, since a click calls toggle.
class CheckPeer final : public WidgetPeer {
 public:
  CheckPeer(TWinControl& control, std::function<TCheckBoxState()> state, std::function<bool()> allowGrayed,
            std::function<void()> toggle, std::function<bool()> markOnRight)
      : WidgetPeer(control, new QCheckBox),
        state_(std::move(state)),
        allowGrayed_(std::move(allowGrayed)),
        markOnRight_(std::move(markOnRight)) {
    QObject::connect(Box(), &QCheckBox::clicked, Box(), [this, toggle] { ActThenShow(toggle); });
  }

 protected:
  void ShowCaption() override { Box()->setText(Q(control_.Caption())); }
  void ShowAppearance() override {
    WidgetPeer::ShowAppearance();
    ShowMarkSide(Box(), markOnRight_());
  }
  void ShowState() override {
    // Maps cbChecked to Checked, cbGrayed to PartiallyChecked, and anything else to Unchecked.
    // Tristate follows AllowGrayed so the box offers the third state only when the control does.
    Box()->setTristate(allowGrayed_());
    TCheckBoxState s = state_();
    Box()->setCheckState(s == cbChecked ? Qt::Checked : s == cbGrayed ? Qt::PartiallyChecked : Qt::Unchecked);
  }

 private:
  QCheckBox* Box() const { return static_cast<QCheckBox*>(Widget()); }
  std::function<TCheckBoxState()> state_;
  std::function<bool()> allowGrayed_;
  std::function<bool()> markOnRight_;
};

class RadioPeer final : public WidgetPeer {
 public:
  RadioPeer(TWinControl& control, std::function<bool()> checked, std::function<void()> check,
            std::function<bool()> markOnRight)
      : WidgetPeer(control, new QRadioButton), checked_(std::move(checked)), markOnRight_(std::move(markOnRight)) {
    Button()->setAutoExclusive(false);  // the controls keep their group themselves
    // A click calls check, which for the standard radio button is SetChecked(true). So clicking a
    // checked button keeps it checked.
    QObject::connect(Button(), &QRadioButton::clicked, Button(), [this, check] { ActThenShow(check); });
  }

 protected:
  void ShowCaption() override { Button()->setText(Q(control_.Caption())); }
  void ShowState() override { Button()->setChecked(checked_()); }
  void ShowAppearance() override {
    WidgetPeer::ShowAppearance();
    ShowMarkSide(Button(), markOnRight_());
  }

 private:
  QRadioButton* Button() const { return static_cast<QRadioButton*>(Widget()); }
  std::function<bool()> checked_;
  std::function<bool()> markOnRight_;
};

// Push buttons of both families; checkable ones show Down.
class ButtonPeer final : public WidgetPeer {
 public:
  // A null down makes a plain push button. Otherwise the button is checkable and shows down().
  ButtonPeer(TControl& control, QAbstractButton* button, std::function<bool()> down)
      : WidgetPeer(control, button), down_(std::move(down)) {
    // Every click goes to the control's Click. For a TButton, that is where its ModalResult ends
    // the form's modal loop.
    QObject::connect(button, &QAbstractButton::clicked, button, [this] { ActThenShow([this] { control_.Click(); }); });
  }

 protected:
  void ShowCaption() override { static_cast<QAbstractButton*>(Widget())->setText(Q(control_.Caption())); }
  void ShowState() override {
    auto* button = static_cast<QAbstractButton*>(Widget());
    bool down = down_ ? down_() : false;
    // setCheckable must come before setChecked, because QAbstractButton ignores setChecked on a
    // button that is not checkable. Without down_, the result is always unchecked.
    button->setCheckable(down_ != nullptr);
    button->setChecked(down);
  }

 private:
  std::function<bool()> down_;
};

// A group frame with a title. It gets a check box only when checkable is given and returns true.
// All three functions may be null, as for TGroupBox and item groups.
class GroupBoxPeer : public WidgetPeer {
 public:
  GroupBoxPeer(TWinControl& control, std::function<bool()> checkable, std::function<bool()> checked,
               std::function<void(bool)> setChecked)
      : WidgetPeer(control, new QGroupBox),
        checkable_(std::move(checkable)),
        checked_(std::move(checked)) {
    // QGroupBox emits clicked with the new state only for its check box. With a null setChecked,
    // the click changes nothing in the control.
    QObject::connect(Box(), &QGroupBox::clicked, Box(), [this, setChecked](bool on) {
      ActThenShow([&] {
        if (setChecked) setChecked(on);
      });
    });
  }

 protected:
  QGroupBox* Box() const { return static_cast<QGroupBox*>(Widget()); }
  void ShowCaption() override { Box()->setTitle(Q(control_.Caption())); }
  void ShowState() override {
    // A null checkable_ leaves the frame uncheckable, so checked_ is never called for plain boxes.
    // QGroupBox ignores setChecked unless it is checkable, hence this order.
    Box()->setCheckable(checkable_ && checkable_());
    if (Box()->isCheckable()) Box()->setChecked(checked_());
  }

 private:
  std::function<bool()> checkable_;
  std::function<bool()> checked_;
};

// Radio and check groups: one button per item in a grid of Columns.
class ItemGroupPeer final : public GroupBoxPeer {
 public:
  // state gives each item's mark. For radio groups it is cbChecked for the current item and
  // cbUnchecked for the rest. userClick receives the clicked item's index.
  struct Access {
    std::function<int()> count;
    std::function<WideString(int)> item;
    std::function<int()> columns;
    bool radio = true;
    std::function<TCheckBoxState(int)> state;  // radio: checked or not
    std::function<void(int)> userClick;
  };
  // Passes null functions, so the frame itself is never checkable. The grid belongs to the group
  // box.
  ItemGroupPeer(TWinControl& control, Access access)
      : GroupBoxPeer(control, nullptr, nullptr, nullptr), access_(std::move(access)) {
    layout_ = new QGridLayout(Box());
  }

 protected:
  void ShowState() override {
    int count = access_.count();
    // Buttons are rebuilt only when the item count, any caption or the column count changed.
    // Otherwise only their marks are updated.
    if (int(buttons_.size()) != count || Stale()) Rebuild();
    for (int i = 0; i < count; ++i) {
      // Holds the button's signals while its mark is set from the control.
      QSignalBlocker blocker(buttons_[size_t(i)]);
      TCheckBoxState s = access_.state(i);
      if (auto* box = qobject_cast<QCheckBox*>(buttons_[size_t(i)])) {
        box->setCheckState(s == cbChecked ? Qt::Checked : s == cbGrayed ? Qt::PartiallyChecked : Qt::Unchecked);
      } else {
        buttons_[size_t(i)]->setChecked(s == cbChecked);
      }
    }
  }

 private:
  // Called only when the button count equals the item count, so item(i) stays within the items.
  bool Stale() const {
    for (size_t i = 0; i < buttons_.size(); ++i) {
      if (buttons_[i]->text() != Q(access_.item(int(i)))) return true;
    }
    return columns_ != access_.columns();
  }
  void Rebuild() {
    for (QAbstractButton* b : buttons_) delete b;
    buttons_.clear();
    columns_ = access_.columns();
    int count = access_.count();
    // Rows are the item count divided by the columns, rounded up. For example, 5 items in 2
    // columns gives (5+1)/2 = 3 rows. max() keeps a column count of 0 from dividing by zero.
    int rows = (count + columns_ - 1) / std::max(columns_, 1);
    for (int i = 0; i < count; ++i) {
      QAbstractButton* button = access_.radio ? static_cast<QAbstractButton*>(new QRadioButton(Q(access_.item(i))))
                                              : new QCheckBox(Q(access_.item(i)));
      // Radio items must not switch each other in Qt. Which one is checked comes only from state.
      button->setAutoExclusive(false);
      QObject::connect(button, &QAbstractButton::clicked, Box(), [this, i] { ActThenShow([this, i] { access_.userClick(i); }); });
      // Items fill a column top to bottom before the next one. With 3 rows, items 0 to 2 go in
      // column 0 and items 3 to 4 go in column 1, all at row i % 3.
      layout_->addWidget(button, i % std::max(rows, 1), i / std::max(rows, 1));
      buttons_.push_back(button);
    }
  }

  Access access_;
  QGridLayout* layout_;                   // Owned by the group box.
  std::vector<QAbstractButton*> buttons_;  // Owned by the group box.
  int columns_ = 1;
};

}  // namespace

// Registers a peer factory per control class. Every function captures the control by reference, so
// each ShowState reads the control's current values rather than a copy taken here.
void AddChoicePeers(PeerTable& table) {
  table.Add<TCustomComboBox>([](TCustomComboBox& combo) {
    // The box takes typed text unless the style is csDropDownList. Items are Ansi strings, widened
    // for display. Typing goes straight to SetText.
    return std::make_unique<ComboPeer>(
        combo, ComboPeer::Access{[&combo] { return combo.Items()->Count(); },
                                 [&combo](int i) { return rtl::AnsiToWide(combo.Items()->Strings(i)); },
                                 [&combo] { return combo.ItemIndex(); },
                                 [&combo] { return combo.Style() != csDropDownList; },
                                 [&combo](int i) { combo.UserSelect(i); },
                                 [&combo](const WideString& t) { combo.SetText(t); }});
  });
  // Not checkable, because down is null.
  table.Add<TButton>([](TButton& c) { return std::make_unique<ButtonPeer>(c, new QPushButton, nullptr); });
  table.Add<TCustomElPopupButton>([](TCustomElPopupButton& b) {
    std::function<bool()> down;
    // Only switch buttons and grouped buttons show their Down state. The others act as plain push
    // buttons.
    if (b.IsSwitch || b.GroupIndex != 0) down = [&b] { return b.Down(); };
    return std::make_unique<ButtonPeer>(b, new QPushButton, down);
  });
  table.Add<TCustomElGraphicButton>([](TCustomElGraphicButton& b) {
    std::function<bool()> down;
    if (b.IsSwitch || b.GroupIndex != 0) down = [&b] { return b.Down(); };
    auto* tool = new QToolButton;
    // A Flat button gets a tool button that raises only under the mouse.
    tool->setAutoRaise(b.Flat);
    return std::make_unique<ButtonPeer>(b, tool, down);
  });
  table.Add<TElSpeedButton>(
      [](TElSpeedButton& c) { return std::make_unique<ButtonPeer>(c, new QToolButton, nullptr); });
  // A nonzero CheckAlignment puts the mark on the right of the caption.
  table.Add<TElCheckBox>([](TElCheckBox& box) {
    return std::make_unique<CheckPeer>(
        box, [&box] { return box.State(); }, [&box] { return box.AllowGrayed(); }, [&box] { box.Toggle(); },
        [&box] { return box.CheckAlignment() != 0; });
  });
  // The standard boxes' Alignment is the caption's side, so the mark sits
  // on the right when the caption is left.
  table.Add<TCustomCheckBox>([](TCustomCheckBox& box) {
    // With Alignment 0, the caption is left and the mark sits right. With the default 1, the mark
    // sits left.
    return std::make_unique<CheckPeer>(
        box, [&box] { return box.State(); }, [&box] { return box.AllowGrayed(); }, [&box] { box.Toggle(); },
        [&box] { return box.Alignment() == 0; });
  });
  // A click calls the control's Toggle, so the control decides what a click on a checked button
  // does.
  table.Add<TElRadioButton>([](TElRadioButton& r) {
    return std::make_unique<RadioPeer>(
        r, [&r] { return r.Checked(); }, [&r] { r.Toggle(); }, [&r] { return r.CheckAlignment() != 0; });
  });
  // SetChecked(true) also unchecks the standard radio buttons that share the parent.
  table.Add<TRadioButton>([](TRadioButton& r) {
    return std::make_unique<RadioPeer>(
        r, [&r] { return r.Checked(); }, [&r] { r.SetChecked(true); }, [&r] { return r.Alignment() == 0; });
  });
  table.Add<TCustomElRadioGroup>([](TCustomElRadioGroup& g) {
    return std::make_unique<ItemGroupPeer>(
        g, ItemGroupPeer::Access{[&g] { return g.Items()->Count(); }, [&g](int i) { return g.Items()->Strings(i); },
                                 [&g] { return g.Columns(); }, true,
                                 [&g](int i) { return g.ItemIndex() == i ? cbChecked : cbUnchecked; },
                                 [&g](int i) {
                                   // A click on a disabled item leaves the selection as it was.
                                   if (g.ItemEnabled(i)) g.SetItemIndex(i);
                                 }});
  });
  // A click moves the item to its next state through NextCheckState. For example, checked becomes
  // grayed when AllowGrayed is set, and unchecked otherwise.
  table.Add<TCustomElCheckGroup>([](TCustomElCheckGroup& g) {
    return std::make_unique<ItemGroupPeer>(
        g, ItemGroupPeer::Access{[&g] { return g.Items()->Count(); }, [&g](int i) { return g.Items()->Strings(i); },
                                 [&g] { return g.Columns(); }, false, [&g](int i) { return g.State(i); },
                                 [&g](int i) { g.SetState(i, NextCheckState(g.State(i), g.AllowGrayed())); }});
  });
  // The standard group's items are Ansi strings and are widened here, unlike the pack's groups.
  table.Add<TCustomRadioGroup>([](TCustomRadioGroup& g) {
    return std::make_unique<ItemGroupPeer>(
        g, ItemGroupPeer::Access{[&g] { return g.Items()->Count(); },
                                 [&g](int i) { return rtl::AnsiToWide(g.Items()->Strings(i)); },
                                 [&g] { return g.Columns(); }, true,
                                 [&g](int i) { return g.ItemIndex() == i ? cbChecked : cbUnchecked; },
                                 [&g](int i) { g.SetItemIndex(i); }});
  });
  // The frame shows a check box while ShowCheckBox is true, and clicks on it go to
  // SetCheckBoxChecked.
  table.Add<TCustomElGroupBox>([](TCustomElGroupBox& g) {
    return std::make_unique<GroupBoxPeer>(
        g, [&g] { return g.ShowCheckBox(); }, [&g] { return g.CheckBoxChecked(); },
        [&g](bool on) { g.SetCheckBoxChecked(on); });
  });
  // A plain titled frame with no check box.
  table.Add<TGroupBox>([](TGroupBox& c) { return std::make_unique<GroupBoxPeer>(c, nullptr, nullptr, nullptr); });
}

}  // namespace controls::qt

// The Qt widget set: one peer class per kind of widget, the peer factory,
// the modal loop and the clipboard.
#include "controls/qt/QtControls.h"

#include "controls/qt/QtDialogService.h"

#include "controls/Dialogs.h"
#include "controls/ElButtons.h"
#include "controls/ElCheckCtl.h"
#include "controls/ElCombos.h"
#include "controls/ElGroups.h"
#include "controls/ElPgCtl.h"
#include "controls/ElSpin.h"
#include "controls/ExtCtrls.h"
#include "controls/Forms.h"
#include "controls/StdCtrls.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QEventLoop>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

#include <climits>
#include <functional>
#include <limits>
#include <memory>
#include <unordered_map>

namespace controls::qt {

namespace {

QString Q(const WideString& s) { return QString::fromUtf16(s.data(), qsizetype(s.size())); }
WideString W(const QString& s) { return WideString(reinterpret_cast<const char16_t*>(s.utf16()), size_t(s.size())); }

// Text shown by Qt with CR LF line breaks turned into LF, and back.
QString ToQtLines(const WideString& s) { return Q(s).replace(QStringLiteral("\r\n"), QStringLiteral("\n")); }
WideString FromQtLines(const QString& s) {
  QString t = s;
  return W(t.replace(QStringLiteral("\n"), QStringLiteral("\r\n")));
}

// A label shows "&x" as an underlined x in the class library; Qt labels
// without a buddy show the ampersand, so it goes ("&&" stays one "&").
QString LabelText(const WideString& caption) {
  QString out;
  const QString in = Q(caption);
  for (qsizetype i = 0; i < in.size(); ++i) {
    if (in[i] == u'&') {
      if (i + 1 < in.size() && in[i + 1] == u'&') out += u'&';
      ++i;
      if (i < in.size() && in[i] != u'&') out += in[i];
      continue;
    }
    out += in[i];
  }
  return out;
}

QColor ToQColor(TColor color) {
  // The system colours a form is designed with stand for the desktop's look,
  // so on screen they take the running style's palette; every other colour
  // (and ColorToRGB, which scripts see) keeps its fixed value.
  if (QGuiApplication::instance()) {
    const QPalette palette = QGuiApplication::palette();
    switch (color) {
      case classes::clBtnFace:
      case classes::clMenu:
        return palette.color(QPalette::Window);
      case classes::clWindow:
        return palette.color(QPalette::Base);
      case classes::clWindowText:
        return palette.color(QPalette::Text);
      case classes::clBtnText:
      case classes::clMenuText:
        return palette.color(QPalette::ButtonText);
      case classes::clHighlight:
        return palette.color(QPalette::Highlight);
      case classes::clHighlightText:
        return palette.color(QPalette::HighlightedText);
      default:
        break;
    }
  }
  TColor rgb = classes::ColorToRGB(color);
  return QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
}

QFont ToQFont(const TFont& font, const QFont& base) {
  QFont f = base;
  f.setFamilies({QString::fromStdString(font.Name()), QStringLiteral("Sans Serif")});
  if (font.Height() < 0) {
    f.setPixelSize(-font.Height());
  } else if (font.Height() > 0) {
    f.setPixelSize(font.Height());
  }
  f.setBold(font.Style().Contains(classes::fsBold));
  f.setItalic(font.Style().Contains(classes::fsItalic));
  f.setUnderline(font.Style().Contains(classes::fsUnderline));
  f.setStrikeOut(font.Style().Contains(classes::fsStrikeOut));
  return f;
}

template <class T>
bool Is(const TControl& c) {
  return c.InheritsFrom(T::StaticClassInfo());
}

// ---- the peer base ---------------------------------------------------------------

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
    if (!control_.ParentFont()) widget_->setFont(ToQFont(*control_.Font(), widget_->font()));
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

// ---- forms -------------------------------------------------------------------------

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
  void closeEvent(QCloseEvent* event) override {
    // The form decides (OnCloseQuery, OnClose) and hides itself.
    event->ignore();
    CallFromQt([this] { form_.Close(); });
  }

 private:
  TCustomForm& form_;
  bool resizing_ = false;
};

class FormPeer final : public WidgetPeer {
 public:
  explicit FormPeer(TCustomForm& form) : WidgetPeer(form, new FormWindow(form)), form_(form) {}

  void Attached() override {
    if (form_.InModal()) widget_->setWindowModality(Qt::ApplicationModal);
    WidgetPeer::Attached();
  }
  void ShowModalWindow() {
    if (widget_->windowModality() != Qt::ApplicationModal) {
      widget_->hide();
      widget_->setWindowModality(Qt::ApplicationModal);
    }
    widget_->show();
  }

 protected:
  void Update(TControlChange what) override {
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
  void ShowCaption() override { widget_->setWindowTitle(Q(form_.Caption())); }
  void ShowAppearance() override {
    QPalette palette = widget_->palette();
    palette.setColor(QPalette::Window, ToQColor(form_.Color()));
    widget_->setPalette(palette);
    if (!form_.ParentFont()) widget_->setFont(ToQFont(*form_.Font(), QApplication::font()));
  }

 private:
  TCustomForm& form_;
};

// ---- static controls --------------------------------------------------------------

class LabelPeer final : public WidgetPeer {
 public:
  explicit LabelPeer(TCustomLabel& label) : WidgetPeer(label, new QLabel), label_(label) {}

 protected:
  void ShowCaption() override { Label()->setText(LabelText(label_.Caption())); }
  void ShowAppearance() override {
    WidgetPeer::ShowAppearance();
    Qt::Alignment h = label_.Alignment() == taCenter         ? Qt::AlignHCenter
                      : label_.Alignment() == taRightJustify ? Qt::AlignRight
                                                             : Qt::AlignLeft;
    Qt::Alignment v = label_.Layout() == tlCenter ? Qt::AlignVCenter : label_.Layout() == tlBottom ? Qt::AlignBottom
                                                                                                    : Qt::AlignTop;
    Label()->setAlignment(h | v);
    Label()->setWordWrap(label_.WordWrap());
    Label()->setAutoFillBackground(!label_.Transparent() && !label_.ParentColor());
  }

 private:
  QLabel* Label() const { return static_cast<QLabel*>(Widget()); }
  TCustomLabel& label_;
};

class BevelPeer final : public WidgetPeer {
 public:
  explicit BevelPeer(TBevel& bevel) : WidgetPeer(bevel, new QFrame), bevel_(bevel) {}

 protected:
  void ShowAppearance() override {
    auto* frame = static_cast<QFrame*>(Widget());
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
  explicit PanelPeer(TCustomPanel& panel) : WidgetPeer(panel, new QFrame), panel_(panel) {
    client_ = new QFrame(Widget());
    caption_ = new QLabel(client_);
    caption_->setAlignment(Qt::AlignCenter);
    caption_->lower();
  }
  QWidget* Container() const override { return client_; }

 protected:
  void Update(TControlChange what) override {
    WidgetPeer::Update(what);
    if (what == TControlChange::Bounds || what == TControlChange::Appearance) PlaceClient();
  }
  void ShowCaption() override { caption_->setText(LabelText(panel_.Caption())); }
  void ShowAppearance() override {
    WidgetPeer::ShowAppearance();
    auto* frame = static_cast<QFrame*>(Widget());
    frame->setAutoFillBackground(true);
    int border = panel_.FrameWidth();
    frame->setFrameShape(border == 0 ? QFrame::NoFrame : border == 1 ? QFrame::Box : QFrame::Panel);
    frame->setFrameShadow(border == 1 ? QFrame::Plain : QFrame::Sunken);
    frame->setLineWidth(std::max(border, 1));
    client_->setFrameShape(panel_.BevelOuter() == bvNone ? QFrame::NoFrame : QFrame::Panel);
    client_->setFrameShadow(panel_.BevelOuter() == bvLowered ? QFrame::Sunken : QFrame::Raised);
    client_->setLineWidth(panel_.BevelWidth());
    Qt::Alignment h = panel_.Alignment() == taLeftJustify    ? Qt::AlignLeft
                      : panel_.Alignment() == taRightJustify ? Qt::AlignRight
                                                             : Qt::AlignHCenter;
    caption_->setAlignment(h | Qt::AlignVCenter);
  }

 private:
  void PlaceClient() {
    int border = panel_.FrameWidth();
    client_->setGeometry(border, border, panel_.ClientWidth(), panel_.ClientHeight());
    caption_->setGeometry(0, 0, panel_.ClientWidth(), panel_.ClientHeight());
  }
  TCustomPanel& panel_;
  QFrame* client_;   // Owned by the frame.
  QLabel* caption_;  // Owned by the client area.
};

// ---- edits -------------------------------------------------------------------------

// One-line edits of both families; `userText` passes typing to the control.
// `frame`, when given, is the peer's widget and holds `edit` with other
// widgets beside it.
class LineEditPeer : public WidgetPeer {
 public:
  LineEditPeer(TWinControl& control, std::function<void(const WideString&)> userText, QLineEdit* edit = new QLineEdit,
               QWidget* frame = nullptr)
      : WidgetPeer(control, frame != nullptr ? frame : edit), edit_(edit) {
    QObject::connect(Edit(), &QLineEdit::textEdited, Edit(),
                     [userText](const QString& text) { CallFromQt([&] { userText(W(text)); }); });
  }

 protected:
  QLineEdit* Edit() const { return edit_; }
  void ShowCaption() override {
    QString text = Q(control_.Text());
    if (Edit()->text() != text) Edit()->setText(text);
  }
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
  void ShowState() override { SetLook(edit_.ReadOnly(), edit_.MaxLength(), char16_t(edit_.PasswordChar())); }

 private:
  TCustomEdit& edit_;
};

class ElEditPeer : public LineEditPeer {
 public:
  explicit ElEditPeer(TCustomElEdit& edit) : ElEditPeer(edit, new QLineEdit, nullptr) {}

 protected:
  ElEditPeer(TCustomElEdit& edit, QLineEdit* line, QWidget* frame)
      : LineEditPeer(edit, [&edit](const WideString& t) { edit.UserSetText(t); }, line, frame), edit_(edit) {}
  void ShowState() override { SetLook(edit_.ReadOnly(), edit_.MaxLength(), edit_.PasswordChar()); }
  TCustomElEdit& edit_;
};

// The pack draws "..." on an edit's button; so do we.
QIcon EllipsisIcon() {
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
      b->setText(QString());
      b->setIcon(QIcon());
      b->setArrowType(Qt::NoArrow);
      if (caption.empty()) {
        ShowDefaultFace(b, alt);
      } else {
        b->setText(LabelText(caption));
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
      }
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
  explicit ElComboPeer(TCustomElComboBox& combo) : ElButtonEditPeer(combo, new QWidget), combo_(combo) {
    list_ = new DropList;
    list_->setParent(Widget(), Qt::Popup);
    list_->setObjectName(QStringLiteral("dropDownList"));
    std::shared_ptr<bool> alive = alive_;
    list_->onHide = [this, alive] {
      if (*alive) CallFromQt([this] { combo_.CloseUp(false); });
    };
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
    SetLook(combo_.ReadOnly() || combo_.Style() == csDropDownList, combo_.MaxLength(), combo_.PasswordChar());
    QStringList items;
    for (int i = 0; i < combo_.Items()->Count(); ++i) items << Q(combo_.Items()->Strings(i));
    QStringList shown;
    for (int i = 0; i < list_->count(); ++i) shown << list_->item(i)->text();
    if (shown != items) {
      list_->clear();
      list_->addItems(items);
    }
    list_->setCurrentRow(combo_.ItemIndex());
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
    void hideEvent(QHideEvent* event) override {
      QListWidget::hideEvent(event);
      if (onHide) onHide();
    }
  };

  void Drop() {
    QWidget* frame = Widget();
    int rows = std::max(1, std::min(int(combo_.DropDownCount), list_->count()));
    int rowHeight = list_->count() > 0 ? list_->sizeHintForRow(0) : frame->height();
    int width = combo_.DropDownWidth > 0 ? int(combo_.DropDownWidth) : frame->width();
    list_->setGeometry(QRect(frame->mapToGlobal(QPoint(0, frame->height())),
                             QSize(width, rows * rowHeight + 2 * list_->frameWidth())));
    list_->show();
  }

  TCustomElComboBox& combo_;
  DropList* list_;  // Owned by the frame.
};

class TextEditPeer final : public WidgetPeer {
 public:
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
  void ShowCaption() override { ShowState(); }
  void ShowState() override {
    bool unlimited = spin_.MinValue() == 0 && spin_.MaxValue() == 0;
    Box()->setRange(unlimited ? INT_MIN : spin_.MinValue(), unlimited ? INT_MAX : spin_.MaxValue());
    Box()->setSingleStep(spin_.Increment());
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

// ---- choices -----------------------------------------------------------------------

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
    QObject::connect(Box(), &QComboBox::activated, Box(), [this](int index) { CallFromQt([&] { access_.userSelect(index); }); });
  }

 protected:
  void ShowCaption() override {
    if (Box()->isEditable() && Box()->currentText() != Q(control_.Text())) Box()->setEditText(Q(control_.Text()));
  }
  void ShowState() override {
    bool editable = access_.editable();
    if (Box()->isEditable() != editable) {
      Box()->setEditable(editable);
      if (editable) {
        QObject::connect(Box()->lineEdit(), &QLineEdit::textEdited, Box(),
                         [this](const QString& t) { CallFromQt([&] { access_.userText(W(t)); }); });
      }
    }
    QStringList items;
    for (int i = 0; i < access_.count(); ++i) items << Q(access_.item(i));
    QStringList shown;
    for (int i = 0; i < Box()->count(); ++i) shown << Box()->itemText(i);
    if (shown != items) {
      Box()->clear();
      Box()->addItems(items);
    }
    Box()->setCurrentIndex(access_.itemIndex());
    ShowCaption();
  }

 private:
  QComboBox* Box() const { return static_cast<QComboBox*>(Widget()); }
  Access access_;
};

// The side of its caption a check mark or radio dot sits on.
void ShowMarkSide(QWidget* button, bool markOnRight) {
  button->setLayoutDirection(markOnRight ? Qt::RightToLeft : Qt::LeftToRight);
}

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
  ButtonPeer(TControl& control, QAbstractButton* button, std::function<bool()> down)
      : WidgetPeer(control, button), down_(std::move(down)) {
    QObject::connect(button, &QAbstractButton::clicked, button, [this] { ActThenShow([this] { control_.Click(); }); });
  }

 protected:
  void ShowCaption() override { static_cast<QAbstractButton*>(Widget())->setText(Q(control_.Caption())); }
  void ShowState() override {
    auto* button = static_cast<QAbstractButton*>(Widget());
    bool down = down_ ? down_() : false;
    button->setCheckable(down_ != nullptr);
    button->setChecked(down);
  }

 private:
  std::function<bool()> down_;
};

class GroupBoxPeer : public WidgetPeer {
 public:
  GroupBoxPeer(TWinControl& control, std::function<bool()> checkable, std::function<bool()> checked,
               std::function<void(bool)> setChecked)
      : WidgetPeer(control, new QGroupBox),
        checkable_(std::move(checkable)),
        checked_(std::move(checked)) {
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
  struct Access {
    std::function<int()> count;
    std::function<WideString(int)> item;
    std::function<int()> columns;
    bool radio = true;
    std::function<TCheckBoxState(int)> state;  // radio: checked or not
    std::function<void(int)> userClick;
  };
  ItemGroupPeer(TWinControl& control, Access access)
      : GroupBoxPeer(control, nullptr, nullptr, nullptr), access_(std::move(access)) {
    layout_ = new QGridLayout(Box());
  }

 protected:
  void ShowState() override {
    int count = access_.count();
    if (int(buttons_.size()) != count || Stale()) Rebuild();
    for (int i = 0; i < count; ++i) {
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
    int rows = (count + columns_ - 1) / std::max(columns_, 1);
    for (int i = 0; i < count; ++i) {
      QAbstractButton* button = access_.radio ? static_cast<QAbstractButton*>(new QRadioButton(Q(access_.item(i))))
                                              : new QCheckBox(Q(access_.item(i)));
      button->setAutoExclusive(false);
      QObject::connect(button, &QAbstractButton::clicked, Box(), [this, i] { ActThenShow([this, i] { access_.userClick(i); }); });
      layout_->addWidget(button, i % std::max(rows, 1), i / std::max(rows, 1));
      buttons_.push_back(button);
    }
  }

  Access access_;
  QGridLayout* layout_;                   // Owned by the group box.
  std::vector<QAbstractButton*> buttons_;  // Owned by the group box.
  int columns_ = 1;
};

// ---- pages -------------------------------------------------------------------------

QImage ToQImage(const classes::TBitmap& bitmap);

// A tab widget that lets its owner paint the tab row before the tab bar, a
// child, draws the tabs over it.
class RowPaintedTabs : public QTabWidget {
 public:
  std::function<void(QPainter&, const QRect& row)> paintRow;

  QRect Row() const {
    QRect bar = tabBar()->geometry();
    switch (tabPosition()) {
      case QTabWidget::South: return QRect(0, bar.top(), width(), bar.height());
      case QTabWidget::West: return QRect(bar.left(), 0, bar.width(), height());
      case QTabWidget::East: return QRect(bar.left(), 0, bar.width(), height());
      default: return QRect(0, bar.top(), width(), bar.height());
    }
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    QTabWidget::paintEvent(event);
    if (paintRow && tabBar()->isVisible()) {
      QPainter painter(this);
      paintRow(painter, Row());
    }
  }
};

class PageControlPeer final : public WidgetPeer {
 public:
  explicit PageControlPeer(TElPageControl& pages) : WidgetPeer(pages, new RowPaintedTabs), pages_(pages) {
    // A script's OnDrawTabsBackground paints the row; without a handler
    // the style's own look stays.
    static_cast<RowPaintedTabs*>(Tabs())->paintRow = [this](QPainter& painter, const QRect& row) {
      if (!pages_.OnDrawTabsBackground.Assigned()) return;
      std::shared_ptr<bool> alive = alive_;
      CallFromQt([&] { pages_.PaintTabsBackground(row.width(), row.height()); });  // the handler may free the control
      if (*alive) painter.drawImage(row.topLeft(), ToQImage(*pages_.TabsBackground()));
    };
    QObject::connect(Tabs(), &QTabWidget::currentChanged, Tabs(), [this](int tab) {
      QWidget* page = Tabs()->widget(tab);
      for (int i = 0; i < pages_.PageCount(); ++i) {
        if (WidgetOf(*pages_.Pages(i)) == page) {
          CallFromQt([&] { pages_.UserSelectPage(i); });  // OnChange may free the control: nothing after it
          return;
        }
      }
    });
  }
  // The widget outlives the peer until the event loop deletes it.
  ~PageControlPeer() override {
    if (auto* tabs = static_cast<RowPaintedTabs*>(Widget())) tabs->paintRow = nullptr;
  }

 protected:
  void Update(TControlChange what) override {
    WidgetPeer::Update(what);
    if (what == TControlChange::Items) Rebuild();
  }
  void ShowState() override {
    if (TElTabSheet* active = pages_.ActivePage()) {
      if (QWidget* page = WidgetOf(*active); page != nullptr && Tabs()->indexOf(page) >= 0) {
        Tabs()->setCurrentWidget(page);
      }
    }
  }
  void ShowAppearance() override {
    WidgetPeer::ShowAppearance();
    static constexpr QTabWidget::TabPosition positions[] = {QTabWidget::North, QTabWidget::South, QTabWidget::East,
                                                            QTabWidget::West};
    Tabs()->setTabPosition(positions[pages_.TabPosition()]);
    Tabs()->tabBar()->setVisible(pages_.ShowTabs());
  }

 private:
  void Rebuild() {
    QSignalBlocker blocker(Tabs());
    while (Tabs()->count() > 0) Tabs()->removeTab(0);
    for (int i = 0; i < pages_.PageCount(); ++i) {
      TElTabSheet* sheet = pages_.Pages(i);
      QWidget* page = WidgetOf(*sheet);
      if (page == nullptr || !sheet->TabVisible()) continue;
      int tab = Tabs()->addTab(page, LabelText(sheet->Caption()));
      Tabs()->setTabEnabled(tab, sheet->TabEnabled());
    }
    ShowState();
  }
  QTabWidget* Tabs() const { return static_cast<QTabWidget*>(Widget()); }
  TElPageControl& pages_;
};

// A sheet's widget is a page of its page control's tab widget, which places
// it; the sheet's own bounds are not used.
class TabSheetPeer final : public WidgetPeer {
 public:
  explicit TabSheetPeer(TElTabSheet& sheet) : WidgetPeer(sheet, new QWidget), sheet_(sheet) {}

  void Attached() override {
    Changed(TControlChange::Appearance);
    Changed(TControlChange::Enabled);
    RefreshTabs();
  }

 protected:
  void Update(TControlChange what) override {
    switch (what) {
      case TControlChange::Bounds:
      case TControlChange::Visible: break;
      case TControlChange::Caption:
      case TControlChange::State: RefreshTabs(); break;
      default: WidgetPeer::Update(what);
    }
  }

 private:
  void RefreshTabs() {
    if (TElPageControl* pages = sheet_.PageControl(); pages != nullptr && pages->Peer() != nullptr) {
      pages->Peer()->Changed(TControlChange::Items);
    }
  }
  TElTabSheet& sheet_;
};

// ---- lists, scroll bars and headers ------------------------------------------------

class ListBoxPeer final : public WidgetPeer {
 public:
  explicit ListBoxPeer(TCustomListBox& list) : WidgetPeer(list, new QListWidget), list_(list) {
    QObject::connect(List(), &QListWidget::itemSelectionChanged, List(), [this] {
      CallFromQt([this] {
        if (!list_.MultiSelect()) {
          list_.UserSelect(List()->currentRow());
          return;
        }
        std::vector<bool> marks(size_t(List()->count()), false);
        for (int i = 0; i < List()->count(); ++i) marks[size_t(i)] = List()->item(i)->isSelected();
        list_.UserSetSelection(marks, List()->currentRow());
      });
    });
    QObject::connect(List(), &QListWidget::itemDoubleClicked, List(), [this] { CallFromQt([this] { list_.DblClick(); }); });
  }

 protected:
  void ShowState() override {
    QStringList items;
    for (int i = 0; i < list_.Items()->Count(); ++i) items << Q(rtl::AnsiToWide(list_.Items()->Strings(i)));
    QStringList shown;
    for (int i = 0; i < List()->count(); ++i) shown << List()->item(i)->text();
    if (shown != items) {
      List()->clear();
      List()->addItems(items);
    }
    List()->setSelectionMode(!list_.MultiSelect()      ? QAbstractItemView::SingleSelection
                             : list_.ExtendedSelect() ? QAbstractItemView::ExtendedSelection
                                                      : QAbstractItemView::MultiSelection);
    for (int i = 0; i < List()->count(); ++i) List()->item(i)->setSelected(list_.Selected(i));
    if (list_.ItemIndex() >= 0) List()->setCurrentRow(list_.ItemIndex(), QItemSelectionModel::NoUpdate);
    if (list_.TopIndex() > 0 && list_.TopIndex() < List()->count()) {
      List()->scrollToItem(List()->item(list_.TopIndex()), QAbstractItemView::PositionAtTop);
    }
  }
  void ShowAppearance() override {
    WidgetPeer::ShowAppearance();
    List()->setFrameShape(list_.BorderStyle() != 0 ? QFrame::StyledPanel : QFrame::NoFrame);
    // Columns: the items run down and wrap into the next column.
    List()->setFlow(QListView::TopToBottom);
    List()->setWrapping(list_.Columns() > 0);
  }

 private:
  QListWidget* List() const { return static_cast<QListWidget*>(Widget()); }
  TCustomListBox& list_;
};

class ScrollBarPeer final : public WidgetPeer {
 public:
  explicit ScrollBarPeer(TScrollBar& bar) : WidgetPeer(bar, new QScrollBar), bar_(bar) {
    QObject::connect(Bar(), &QScrollBar::actionTriggered, Bar(), [this](int action) {
      TScrollCode code = scPosition;
      switch (action) {
        case QAbstractSlider::SliderSingleStepAdd: code = scLineDown; break;
        case QAbstractSlider::SliderSingleStepSub: code = scLineUp; break;
        case QAbstractSlider::SliderPageStepAdd: code = scPageDown; break;
        case QAbstractSlider::SliderPageStepSub: code = scPageUp; break;
        case QAbstractSlider::SliderToMinimum: code = scTop; break;
        case QAbstractSlider::SliderToMaximum: code = scBottom; break;
        case QAbstractSlider::SliderMove: code = scTrack; break;
        default: break;
      }
      // The slider has already moved to where the action takes it.
      int position = Bar()->sliderPosition();
      ActThenShow([this, code, position] { bar_.UserScroll(code, position); });
    });
  }

 protected:
  void ShowState() override {
    Bar()->setRange(bar_.Min(), bar_.Max());
    Bar()->setSingleStep(bar_.SmallChange());
    Bar()->setPageStep(std::max(int(bar_.LargeChange()), bar_.PageSize()));
    Bar()->setValue(bar_.Position());
  }
  void ShowAppearance() override {
    WidgetPeer::ShowAppearance();
    Bar()->setOrientation(bar_.Kind() == sbVertical ? Qt::Vertical : Qt::Horizontal);
  }

 private:
  QScrollBar* Bar() const { return static_cast<QScrollBar*>(Widget()); }
  TScrollBar& bar_;
};

class HeaderPeer final : public WidgetPeer {
 public:
  explicit HeaderPeer(THeader& header)
      : WidgetPeer(header, new QHeaderView(Qt::Horizontal)), header_(header), model_(new QStandardItemModel(View())) {
    View()->setModel(model_);
    View()->setSectionsClickable(false);
    View()->setStretchLastSection(false);
    QObject::connect(View(), &QHeaderView::sectionResized, View(), [this](int section, int, int width) {
      pending_ = section;
      CallFromQt([this, section, width] { header_.UserSizeSection(section, width, false); });
    });
    // The release of the mouse ends a sizing: OnSized with the last width.
    View()->viewport()->installEventFilter(&release_);
    release_.onRelease = [this] {
      if (pending_ < 0) return;
      int section = pending_;
      pending_ = -1;
      CallFromQt([this, section] { header_.UserSizeSection(section, View()->sectionSize(section), true); });
    };
  }

 protected:
  void ShowState() override {
    View()->setSectionResizeMode(header_.AllowResize() ? QHeaderView::Interactive : QHeaderView::Fixed);
    QStringList titles;
    for (int i = 0; i < header_.Sections()->Count(); ++i) titles << LabelText(rtl::AnsiToWide(header_.Sections()->Strings(i)));
    model_->setColumnCount(int(titles.size()));
    model_->setHorizontalHeaderLabels(titles);
    for (int i = 0; i < int(titles.size()); ++i) View()->resizeSection(i, header_.SectionWidth(i));
  }
  void ShowAppearance() override {
    WidgetPeer::ShowAppearance();
    View()->setFrameShape(header_.BorderStyle() != 0 ? QFrame::StyledPanel : QFrame::NoFrame);
  }

 private:
  struct ReleaseFilter : QObject {
    std::function<void()> onRelease;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::MouseButtonRelease && onRelease) onRelease();
      return false;
    }
  };
  QHeaderView* View() const { return static_cast<QHeaderView*>(Widget()); }
  THeader& header_;
  QStandardItemModel* model_;  // Owned by the view.
  ReleaseFilter release_;
  int pending_ = -1;
};

// ---- painted controls ---------------------------------------------------------------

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

QImage ToQImage(const classes::TBitmap& bitmap) {
  QImage image(bitmap.Width(), bitmap.Height(), QImage::Format_RGB32);
  for (int32_t y = 0; y < bitmap.Height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int32_t x = 0; x < bitmap.Width(); ++x) row[x] = 0xFF000000u | (bitmap.Pixel(x, y) & 0xFFFFFFu);
  }
  return image;
}

QRect ToQRect(const classes::TRect& r) { return QRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top); }

class PaintedPeer : public WidgetPeer {
 public:
  explicit PaintedPeer(TControl& control) : WidgetPeer(control, new PaintedWidget) {
    static_cast<PaintedWidget*>(Widget())->paint = [this](QPainter& painter) { CallFromQt([&] { Paint(painter); }); };
  }
  // The widget outlives the peer until the event loop deletes it.
  ~PaintedPeer() override {
    if (auto* widget = static_cast<PaintedWidget*>(Widget())) widget->paint = nullptr;
  }

 protected:
  virtual void Paint(QPainter& painter) = 0;
  void ShowAppearance() override {
    WidgetPeer::ShowAppearance();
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
    QRect r = ToQRect(shape_.FigureRect()).adjusted(inset, inset, -inset - 1, -inset - 1);
    switch (shape_.Shape()) {
      case stEllipse:
      case stCircle: painter.drawEllipse(r); break;
      case stRoundRect:
      case stRoundSquare: {
        qreal radius = std::min(r.width(), r.height()) / 4.0;
        painter.drawRoundedRect(r, radius, radius);
        break;
      }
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
    auto* bitmap = dynamic_cast<classes::TBitmap*>(image_.Picture()->Graphic());
    if (bitmap == nullptr || bitmap->Empty()) return;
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
    std::shared_ptr<bool> alive = alive_;
    box_.Paint();  // OnPaint may free the control
    if (*alive) painter.drawImage(0, 0, ToQImage(*box_.Surface()));
  }

 private:
  TPaintBox& box_;
};

// ---- the widget set ----------------------------------------------------------------

std::unique_ptr<WidgetPeer> MakePeer(TControl& c) {
  if (Is<TCustomForm>(c)) return std::make_unique<FormPeer>(static_cast<TCustomForm&>(c));
  if (Is<TElSpinEdit>(c)) return std::make_unique<SpinPeer>(static_cast<TElSpinEdit&>(c));
  if (Is<TElFloatSpinEdit>(c)) return std::make_unique<FloatSpinPeer>(static_cast<TElFloatSpinEdit&>(c));
  if (Is<TCustomElComboBox>(c)) return std::make_unique<ElComboPeer>(static_cast<TCustomElComboBox&>(c));
  if (Is<TCustomElButtonEdit>(c)) return std::make_unique<ElButtonEditPeer>(static_cast<TCustomElButtonEdit&>(c));
  if (Is<TCustomElEdit>(c)) {
    auto& edit = static_cast<TCustomElEdit&>(c);
    if (!edit.Multiline()) return std::make_unique<ElEditPeer>(edit);
    return std::make_unique<TextEditPeer>(
        edit, [&edit](const WideString& t) { edit.UserSetText(t); }, [&edit] { return edit.ReadOnly(); },
        [&edit] { return edit.WordWrap(); });
  }
  if (Is<TMemo>(c)) {
    auto& memo = static_cast<TMemo&>(c);
    return std::make_unique<TextEditPeer>(
        memo, [&memo](const WideString& t) { memo.UserSetText(t); }, [&memo] { return memo.ReadOnly(); },
        [&memo] { return memo.WordWrap(); });
  }
  if (Is<TCustomEdit>(c)) return std::make_unique<StdEditPeer>(static_cast<TCustomEdit&>(c));
  if (Is<TCustomComboBox>(c)) {
    auto& combo = static_cast<TCustomComboBox&>(c);
    return std::make_unique<ComboPeer>(
        combo, ComboPeer::Access{[&combo] { return combo.Items()->Count(); },
                                 [&combo](int i) { return rtl::AnsiToWide(combo.Items()->Strings(i)); },
                                 [&combo] { return combo.ItemIndex(); },
                                 [&combo] { return combo.Style() != csDropDownList; },
                                 [&combo](int i) { combo.UserSelect(i); },
                                 [&combo](const WideString& t) { combo.SetText(t); }});
  }
  if (Is<TButton>(c)) return std::make_unique<ButtonPeer>(c, new QPushButton, nullptr);
  if (Is<TCustomElPopupButton>(c)) {
    auto& b = static_cast<TCustomElPopupButton&>(c);
    std::function<bool()> down;
    if (b.IsSwitch || b.GroupIndex != 0) down = [&b] { return b.Down(); };
    return std::make_unique<ButtonPeer>(c, new QPushButton, down);
  }
  if (Is<TCustomElGraphicButton>(c)) {
    auto& b = static_cast<TCustomElGraphicButton&>(c);
    std::function<bool()> down;
    if (b.IsSwitch || b.GroupIndex != 0) down = [&b] { return b.Down(); };
    auto* tool = new QToolButton;
    tool->setAutoRaise(b.Flat);
    return std::make_unique<ButtonPeer>(c, tool, down);
  }
  if (Is<TElSpeedButton>(c)) return std::make_unique<ButtonPeer>(c, new QToolButton, nullptr);
  if (Is<TElCheckBox>(c)) {
    auto& box = static_cast<TElCheckBox&>(c);
    return std::make_unique<CheckPeer>(
        box, [&box] { return box.State(); }, [&box] { return box.AllowGrayed(); }, [&box] { box.Toggle(); },
        [&box] { return box.CheckAlignment() != 0; });
  }
  // The standard boxes' Alignment is the caption's side, so the mark sits
  // on the right when the caption is left.
  if (Is<TCustomCheckBox>(c)) {
    auto& box = static_cast<TCustomCheckBox&>(c);
    return std::make_unique<CheckPeer>(
        box, [&box] { return box.State(); }, [&box] { return box.AllowGrayed(); }, [&box] { box.Toggle(); },
        [&box] { return box.Alignment() == 0; });
  }
  if (Is<TElRadioButton>(c)) {
    auto& r = static_cast<TElRadioButton&>(c);
    return std::make_unique<RadioPeer>(
        r, [&r] { return r.Checked(); }, [&r] { r.Toggle(); }, [&r] { return r.CheckAlignment() != 0; });
  }
  if (Is<TRadioButton>(c)) {
    auto& r = static_cast<TRadioButton&>(c);
    return std::make_unique<RadioPeer>(
        r, [&r] { return r.Checked(); }, [&r] { r.SetChecked(true); }, [&r] { return r.Alignment() == 0; });
  }
  if (Is<TCustomLabel>(c)) return std::make_unique<LabelPeer>(static_cast<TCustomLabel&>(c));
  if (Is<TElPageControl>(c)) return std::make_unique<PageControlPeer>(static_cast<TElPageControl&>(c));
  if (Is<TElTabSheet>(c)) return std::make_unique<TabSheetPeer>(static_cast<TElTabSheet&>(c));
  if (Is<TCustomElRadioGroup>(c)) {
    auto& g = static_cast<TCustomElRadioGroup&>(c);
    return std::make_unique<ItemGroupPeer>(
        g, ItemGroupPeer::Access{[&g] { return g.Items()->Count(); }, [&g](int i) { return g.Items()->Strings(i); },
                                 [&g] { return g.Columns(); }, true,
                                 [&g](int i) { return g.ItemIndex() == i ? cbChecked : cbUnchecked; },
                                 [&g](int i) {
                                   if (g.ItemEnabled(i)) g.SetItemIndex(i);
                                 }});
  }
  if (Is<TCustomElCheckGroup>(c)) {
    auto& g = static_cast<TCustomElCheckGroup&>(c);
    return std::make_unique<ItemGroupPeer>(
        g, ItemGroupPeer::Access{[&g] { return g.Items()->Count(); }, [&g](int i) { return g.Items()->Strings(i); },
                                 [&g] { return g.Columns(); }, false, [&g](int i) { return g.State(i); },
                                 [&g](int i) { g.SetState(i, NextCheckState(g.State(i), g.AllowGrayed())); }});
  }
  if (Is<TCustomRadioGroup>(c)) {
    auto& g = static_cast<TCustomRadioGroup&>(c);
    return std::make_unique<ItemGroupPeer>(
        g, ItemGroupPeer::Access{[&g] { return g.Items()->Count(); },
                                 [&g](int i) { return rtl::AnsiToWide(g.Items()->Strings(i)); },
                                 [&g] { return g.Columns(); }, true,
                                 [&g](int i) { return g.ItemIndex() == i ? cbChecked : cbUnchecked; },
                                 [&g](int i) { g.SetItemIndex(i); }});
  }
  if (Is<TCustomElGroupBox>(c)) {
    auto& g = static_cast<TCustomElGroupBox&>(c);
    return std::make_unique<GroupBoxPeer>(
        g, [&g] { return g.ShowCheckBox(); }, [&g] { return g.CheckBoxChecked(); },
        [&g](bool on) { g.SetCheckBoxChecked(on); });
  }
  if (Is<TGroupBox>(c)) return std::make_unique<GroupBoxPeer>(static_cast<TWinControl&>(c), nullptr, nullptr, nullptr);
  if (Is<TCustomListBox>(c)) return std::make_unique<ListBoxPeer>(static_cast<TCustomListBox&>(c));
  if (Is<TScrollBar>(c)) return std::make_unique<ScrollBarPeer>(static_cast<TScrollBar&>(c));
  if (Is<THeader>(c)) return std::make_unique<HeaderPeer>(static_cast<THeader&>(c));
  if (Is<TShape>(c)) return std::make_unique<ShapePeer>(static_cast<TShape&>(c));
  if (Is<TImage>(c)) return std::make_unique<ImagePeer>(static_cast<TImage&>(c));
  if (Is<TPaintBox>(c)) return std::make_unique<PaintBoxPeer>(static_cast<TPaintBox&>(c));
  if (Is<TCustomPanel>(c)) return std::make_unique<PanelPeer>(static_cast<TCustomPanel&>(c));
  if (Is<TBevel>(c)) return std::make_unique<BevelPeer>(static_cast<TBevel&>(c));
  if (Is<TWinControl>(c)) return std::make_unique<WidgetPeer>(c, new QWidget);
  return nullptr;
}

class QtWidgetSet final : public TWidgetSet {
 public:
  std::unique_ptr<TControlPeer> CreatePeer(TControl& control) override {
    return MakePeer(control);
  }

  void RunModal(TCustomForm& form) override {
    if (auto* peer = dynamic_cast<FormPeer*>(form.Peer())) peer->ShowModalWindow();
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

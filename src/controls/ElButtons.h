// The pack's buttons: the button control base (TElButtonControl), the
// speed button, the popup button (the form's push button, with a modal
// result) and the graphic button, and their action links.
//
// A popup button with IsSwitch toggles Down on each click; Down buttons of
// one GroupIndex (not 0) beside each other are exclusive, and AllowAllUp
// lets the last one go up.
#pragma once

#include "controls/Controls.h"
#include "controls/ElEdits.h"

namespace controls {

// ppDown is the default of the PopupPlace field in the push button table.
CV_ENUM(TPopupPlace, ppDown, ppRight, ppTop)
CV_EVENT(TPullDownEvent, "Sender : TObject", void(TObject* Sender))

class TElButtonControl : public TElXPThemedControl {
  // Registers the class with TElXPThemedControl as its base.
  CV_CLASS(TElButtonControl, TElXPThemedControl)
 public:
  explicit TElButtonControl(TComponent* owner);

  // Both UI-state queries return true whatever the keyboard state, so focus and accelerators are
  // always treated as drawable.
  bool UIStateDrawFocus() const { return true; }
  bool UIStateDrawAccel() const { return true; }
// Each X(type, name, default, tag) row is expanded by the macro passed in; here CV_DECLARE_FIELD
// turns it into a member with that default, and this class has no published list that expands it
// again.
#define TELBUTTONCONTROL_FIELDS(X)                                 \
  X(bool, MoneyFlat, false, CV_NT)                                 \
  X(TColor, MoneyFlatActiveColor, classes::clBtnFace, CV_CLR)      \
  X(TColor, MoneyFlatInactiveColor, classes::clBtnFace, CV_CLR)    \
  X(TColor, MoneyFlatDownColor, classes::clBtnShadow, CV_CLR)      \
  X(bool, Transparent, false, CV_NT)
  TELBUTTONCONTROL_FIELDS(CV_DECLARE_FIELD)
};

// Has no members of its own beyond the constructor.
class TElButtonActionLink : public TObject {
  CV_CLASS(TElButtonActionLink, TObject)
 public:
  TElButtonActionLink() = default;
};

class TElSpeedButton : public TGraphicControl {
  CV_CLASS(TElSpeedButton, TGraphicControl)
 public:
  explicit TElSpeedButton(TComponent* owner);
  ~TElSpeedButton() override;

  // Whether (X, Y) lies in the ellipse inside the button.
  virtual bool InCircle(int32_t x, int32_t y) const;
  // The four accessors map fixed slots: 0 normal, 1 disabled, 2 mouse-in, 3 pressed. Setters call
  // Assign on the owned bitmap instead of replacing the pointer, so a pointer returned by a getter
  // stays the same object.
  classes::TBitmap* NormalImage() const { return images_[0].get(); }
  void SetNormalImage(classes::TBitmap* v) { images_[0]->Assign(v); }
  classes::TBitmap* DisabledImage() const { return images_[1].get(); }
  void SetDisabledImage(classes::TBitmap* v) { images_[1]->Assign(v); }
  classes::TBitmap* MouseInImage() const { return images_[2].get(); }
  void SetMouseInImage(classes::TBitmap* v) { images_[2]->Assign(v); }
  classes::TBitmap* PressedImage() const { return images_[3].get(); }
  void SetPressedImage(classes::TBitmap* v) { images_[3]->Assign(v); }

// The table is expanded twice: declared as members just below and published inside CV_PUBLISHED,
// so a new row appears in both places.
#define TELSPEEDBUTTON_FIELDS(X)                                   \
  X(TMouseButton, PullDownBtn, mbRight, CV_NT)                     \
  X(int32_t, PullDownInterval, 0, CV_NT)                           \
  X(bool, PullDownEnabled, false, CV_NT)                           \
  X(bool, Transparent, false, CV_NT)                               \
  X(bool, DrawEdge, false, CV_NT)                                  \
  X(bool, Flat, false, CV_NT)                                      \
  X(bool, AutoSize, false, CV_NT)                                  \
  X(TColor, TransparentColor, classes::clFuchsia, CV_CLR)
  TELSPEEDBUTTON_FIELDS(CV_DECLARE_FIELD)
  TPopupMenu* PullDownMenu = nullptr;
  // OnPullDown uses TPullDownEvent, whose only argument is Sender.
  TPullDownEvent OnPullDown;

 private:
  // Enabled and Visible are published with a default of true, matching a freshly constructed
  // control.
  CV_PUBLISHED(p) {
    TELSPEEDBUTTON_FIELDS(CV_PUBLISH_FIELD)
    CV_EV(PullDownMenu);
    CV_EV(OnPullDown);
    CV_PR(NormalImage);
    CV_PR(DisabledImage);
    CV_PR(MouseInImage);
    CV_PR(PressedImage);
    CV_ANCHORS_PR;
    CV_PR(Caption);
    CV_PR(Enabled).Default(true);
    CV_PR(Visible).Default(true);
    CV_EV(OnClick);
  }
  // The constructor allocates every slot, and each bitmap is marked as owned by its parent.
  std::unique_ptr<classes::TBitmap> images_[4];
};

// What the pack's push buttons share, windowed (the popup button) or not
// (the graphic button): ButtonClick is what a click of the face does
// (switch, group, modal result, OnClick); AClick(True) is a click of the
// arrow (OnArrowClick).
template <class Base>
class TElPushButton : public Base {
 public:
  // Shared by the windowed popup button and the windowless graphic button; Base supplies
  // SetBounds, Parent, Enabled and Changed.
  explicit TElPushButton(TComponent* owner);
  ~TElPushButton() override;

  // With arrow true only OnArrowClick fires, and Down and the modal result are left untouched;
  // with false it behaves like a face click.
  virtual void AClick(bool arrow);
  virtual void ButtonClick();
  // Click is sent to ButtonClick, so a programmatic click follows the same switch, group and
  // modal-result path as a user click.
  void Click() override { ButtonClick(); }
  // Both hover queries return false regardless of the pointer position.
  bool MouseInControl() const { return false; }
  bool MouseInArrow() const { return false; }

  bool Down() const { return down_; }
  // The request may be refused. A non-switch button in a non-zero group without AllowAllUp stays
  // down when no other group member is down.
  void SetDown(bool value);
  TModalResult ModalResult() const { return modalResult_; }
  // Any TModalResult is stored as given, and mrNone is the default.
  void SetModalResult(TModalResult value) { modalResult_ = value; }
  classes::TBitmap* Glyph() const { return glyph_.get(); }
  void SetGlyph(classes::TBitmap* value) { glyph_->Assign(value); }
  classes::TBitmap* Background() const { return background_.get(); }
  void SetBackground(classes::TBitmap* value) { background_->Assign(value); }
  classes::TBitmap* DownBackground() const { return downBackground_.get(); }
  void SetDownBackground(classes::TBitmap* value) { downBackground_->Assign(value); }

// The rows are declared here and published both through CV_ELPOPUPBUTTON_PUBLISHED and in
// TElGraphicButton. Of them, GroupIndex, AllowAllUp and IsSwitch are the ones read by ButtonClick
// and SetDown.
#define TELPOPUPBUTTON_FIELDS(X)                                   \
  X(bool, UsePng, false, CV_NT)                                    \
  X(TAlignment, Alignment, taCenter, CV_NT)                        \
  X(bool, BackgroundDrawBorder, false, CV_NT)                      \
  X(int32_t, ImageIndex, -1, CV_NT)                                \
  X(bool, UseImageList, false, CV_NT)                              \
  X(bool, DrawDefaultFrame, true, CV_NT)                           \
  X(bool, DrawFocusFrame, true, CV_NT)                             \
  X(TPopupPlace, PopupPlace, ppDown, CV_NT)                        \
  X(bool, DisableAutoPopup, false, CV_NT)                          \
  X(bool, Cancel, false, CV_NT)                                    \
  X(bool, Default, false, CV_NT)                                   \
  X(bool, AdjustSpaceForGlyph, true, CV_NT)                        \
  X(bool, AllowAllUp, false, CV_NT)                                \
  X(int32_t, GroupIndex, 0, CV_NT)                                 \
  X(bool, Flat, false, CV_NT)                                      \
  X(bool, IsHTML, false, CV_NT)                                    \
  X(TColor, LinkColor, classes::clBlue, CV_CLR)                    \
  X(classes::TFontStyles, LinkStyle, classes::TFontStyles{classes::fsUnderline}, CV_NT) \
  X(TButtonLayout, Layout, blGlyphLeft, CV_NT)                     \
  X(int32_t, Margin, -1, CV_NT)                                    \
  X(bool, ShadowFollowsColor, true, CV_NT)                         \
  X(bool, ShadowsUseCustom, false, CV_NT)                          \
  X(TColor, ShadowBtnHighlight, classes::clBtnHighlight, CV_CLR)   \
  X(TColor, ShadowBtnShadow, classes::clBtnShadow, CV_CLR)         \
  X(TColor, ShadowBtnDkShadow, classes::cl3DDkShadow, CV_CLR)      \
  X(bool, ShowFocus, true, CV_NT)                                  \
  X(bool, ShowGlyph, true, CV_NT)                                  \
  X(bool, ShowText, true, CV_NT)                                   \
  X(int32_t, Spacing, 4, CV_NT)                                    \
  X(bool, UseArrow, false, CV_NT)                                  \
  X(bool, IsSwitch, false, CV_NT)                                  \
  X(bool, FocusOnClick, true, CV_NT)                               \
  X(bool, UseIcon, false, CV_NT)                                   \
  X(bool, ThinFrame, false, CV_NT)                                 \
  X(bool, ShowBorder, true, CV_NT)                                 \
  X(bool, OldStyled, false, CV_NT)
  TELPOPUPBUTTON_FIELDS(CV_DECLARE_FIELD)
  TPopupMenu* PullDownMenu = nullptr;
  // LinkPopupMenu sits beside PullDownMenu as a separate pointer, and both start null.
  TPopupMenu* LinkPopupMenu = nullptr;

  TNotifyEvent OnMouseEnter;
  TNotifyEvent OnMouseLeave;
  // Raised only by AClick(true).
  TNotifyEvent OnArrowClick;
  TElHTMLLinkClickEvent OnLinkClick;

 private:
  // Written only by SetDown, either on this button or when a sibling in the same group goes down.
  bool down_ = false;
  // Passed to EndModalWith on each click of an enabled button, including when it is still mrNone.
  TModalResult modalResult_ = mrNone;
  // The three bitmaps are allocated in the constructor and replaced only by Assign, so their
  // pointers stay stable for the life of the button.
  std::unique_ptr<classes::TBitmap> glyph_;
  std::unique_ptr<classes::TBitmap> background_;
  std::unique_ptr<classes::TBitmap> downBackground_;
};

// The instantiations are compiled only in ElButtons.cpp, so other translation units link to them
// there instead of instantiating them.
extern template class TElPushButton<TElButtonControl>;
extern template class TElPushButton<TGraphicControl>;

class TCustomElPopupButton : public TElPushButton<TElButtonControl> {
  // The template has no CV_CLASS of its own, so the registered base is TElButtonControl.
  CV_CLASS(TCustomElPopupButton, TElButtonControl)
 public:
  explicit TCustomElPopupButton(TComponent* owner) : TElPushButton(owner) {}
};

// TElPopupButton expands this list inside its CV_PUBLISHED block, and TElGraphicButton writes out
// its own, shorter list instead.
#define CV_ELPOPUPBUTTON_PUBLISHED                                 \
  CV_EV(OnMouseEnter);                                             \
  CV_EV(OnMouseLeave);                                             \
  CV_PR(Background);                                               \
  CV_PR(DownBackground);                                           \
  TELPOPUPBUTTON_FIELDS(CV_PUBLISH_FIELD)                          \
  CV_EV(PullDownMenu);                                             \
  CV_PR(ModalResult).Type(ModalResultTypeInfo()).Default(mrNone);  \
  CV_PR(Down).Default(false);                                      \
  CV_PR(Glyph);                                                    \
  CV_EV(LinkPopupMenu);                                            \
  CV_EV(OnArrowClick);                                             \
  CV_EV(UseXPThemes).Default(true);                                \
  CV_PR(Caption);                                                  \
  CV_ANCHORS_PR;                                                   \
  CV_COLOR_PR(Color, classes::clBtnFace);                          \
  CV_PR(ParentColor).Default(false);                               \
  CV_FONT_PR;                                                      \
  CV_PR(ParentFont).Default(true);                                 \
  CV_PR(ParentShowHint).Default(true);                             \
  CV_PR(PopupMenu);                                                \
  CV_PR(Enabled).Default(true);                                    \
  CV_PR(ShowHint).Default(false);                                  \
  CV_PR(TabOrder).Default(-1);                                     \
  CV_PR(TabStop).Default(true);                                    \
  CV_PR(Visible).Default(true);                                    \
  CV_EV(OnLinkClick);                                              \
  CV_EV(OnClick);                                                  \
  CV_EV(OnDblClick);                                               \
  CV_MOUSE_EVENTS;                                                 \
  CV_KEY_EVENTS;                                                   \
  CV_DRAG_EVENTS;                                                  \
  CV_EV(OnEnter);                                                  \
  CV_EV(OnExit)

// Adds only the published list on top of TCustomElPopupButton.
class TElPopupButton : public TCustomElPopupButton {
  CV_CLASS(TElPopupButton, TCustomElPopupButton)
 public:
  explicit TElPopupButton(TComponent* owner) : TCustomElPopupButton(owner) {}

 private:
  // Everything published here comes from CV_ELPOPUPBUTTON_PUBLISHED.
  CV_PUBLISHED(p) { CV_ELPOPUPBUTTON_PUBLISHED; }
};

// Its base is TElButtonActionLink, while the graphic button link derives from TObject.
class TElPopupButtonActionLink : public TElButtonActionLink {
  CV_CLASS(TElPopupButtonActionLink, TElButtonActionLink)
 public:
  TElPopupButtonActionLink() = default;
};

// The graphic button: the popup button without a window of its own.
class TCustomElGraphicButton : public TElPushButton<TGraphicControl> {
  // Registered with TGraphicControl as its base, since TElPushButton has no CV_CLASS.
  CV_CLASS(TCustomElGraphicButton, TGraphicControl)
 public:
  explicit TCustomElGraphicButton(TComponent* owner) : TElPushButton(owner) {}

  // Always returns false, with no check of UseXPThemes.
  bool IsThemeApplied() const { return false; }

// MoneyFlat and Transparent repeat TElButtonControl's rows because this class derives from
// TGraphicControl, not TElButtonControl, and would not otherwise have them.
#define TELGRAPHICBUTTON_FIELDS(X)                                 \
  X(bool, ChangeDisabledText, true, CV_NT)                         \
  X(bool, MoneyFlat, false, CV_NT)                                 \
  X(TColor, MoneyFlatInactiveColor, classes::clBtnFace, CV_CLR)    \
  X(TColor, MoneyFlatActiveColor, classes::clBtnFace, CV_CLR)      \
  X(TColor, MoneyFlatDownColor, classes::clBtnShadow, CV_CLR)      \
  X(bool, Transparent, false, CV_NT)                               \
  X(bool, UseXPThemes, true, CV_NT)                                \
  X(bool, ShortcutsEnabled, false, CV_NT)
  TELGRAPHICBUTTON_FIELDS(CV_DECLARE_FIELD)
  std::string StyleName;
};

class TElGraphicButton : public TCustomElGraphicButton {
  CV_CLASS(TElGraphicButton, TCustomElGraphicButton)
 public:
  explicit TElGraphicButton(TComponent* owner) : TCustomElGraphicButton(owner) {}

 private:
  // The graphic rows are published before the push button rows. The list leaves out the color,
  // font, tab and keyboard entries that the popup button publishes.
  CV_PUBLISHED(p) {
    TELGRAPHICBUTTON_FIELDS(CV_PUBLISH_FIELD)
    CV_EV(ShortcutsEnabled).Default(false);
    CV_EV(StyleName);
    CV_EV(OnMouseEnter);
    CV_EV(OnMouseLeave);
    CV_PR(Background);
    CV_PR(DownBackground);
    TELPOPUPBUTTON_FIELDS(CV_PUBLISH_FIELD)
    CV_EV(PullDownMenu);
    CV_PR(ModalResult).Type(ModalResultTypeInfo()).Default(mrNone);
    CV_PR(Down).Default(false);
    CV_PR(Glyph);
    CV_EV(LinkPopupMenu);
    CV_EV(OnArrowClick);
    CV_ANCHORS_PR;
    CV_PR(Caption);
    CV_EV(OnLinkClick);
    CV_PR(Enabled).Default(true);
    CV_PR(Visible).Default(true);
    CV_EV(OnClick);
  }
};

// Derives straight from TObject and has no members beyond the constructor.
class TElGraphicButtonActionLink : public TObject {
  CV_CLASS(TElGraphicButtonActionLink, TObject)
 public:
  TElGraphicButtonActionLink() = default;
};

// The menu's handle for a script; menus have no window here, so 0.
uintptr_t GetMenuHandle(TMenu* menu);

}  // namespace controls

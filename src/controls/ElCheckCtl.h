// The pack's check boxes and radio buttons, and its labels.
#pragma once

#include "controls/ElButtons.h"
#include "controls/StdCtrls.h"

namespace controls {

// Base of the check box and the radio button. It owns the glyph bitmap, keeps the check alignment
// and declares the shared fields, but holds no checked state of its own.
class TElCheckItem : public TElButtonControl {
  CV_CLASS(TElCheckItem, TElButtonControl)
 public:
  explicit TElCheckItem(TComponent* owner);
  ~TElCheckItem() override;

  classes::TBitmap* Glyph() const { return glyph_.get(); }
  // SetGlyph calls Assign on the owned bitmap with the given one instead of replacing it, so Glyph
  // keeps returning the same pointer.
  void SetGlyph(classes::TBitmap* value) { glyph_->Assign(value); }
  // The side of the caption the check mark sits on (TLeftRight):
  // taLeftJustify, the default, left of it; taRightJustify right of it.
  uint8_t CheckAlignment() const { return checkAlignment_; }
  void SetCheckAlignment(uint8_t value);
// Each entry lists type, name, default and a flag. CV_DECLARE_FIELD expands the list here and
// CV_PUBLISH_FIELD expands it again in CV_ELCHECKITEM_PUBLISHED, so a field added once is both
// declared and published.
#define TELCHECKITEM_FIELDS(X)                                     \
  X(bool, UseCustomGlyphs, false, CV_NT)                           \
  X(bool, Flat, false, CV_NT)                                      \
  X(bool, AutoSize, false, CV_NT)                                  \
  X(bool, IsHTML, false, CV_NT)                                    \
  X(bool, FlatAlways, false, CV_NT)                                \
  X(bool, UseImageList, false, CV_NT)                              \
  X(bool, EndEllipsis, false, CV_NT)                               \
  X(bool, Modified, false, CV_NT)                                  \
  X(TColor, LinkColor, classes::clBlue, CV_CLR)                    \
  X(classes::TFontStyles, LinkStyle, classes::TFontStyles{classes::fsUnderline}, CV_NT) \
  X(int32_t, CheckMargin, -1, CV_NT)                               \
  X(bool, HandleDialogKeys, false, CV_NT)                          \
  X(bool, ReadOnly, false, CV_NT)                                  \
  X(bool, WordWrap, false, CV_NT)
  TELCHECKITEM_FIELDS(CV_DECLARE_FIELD)
  TPopupMenu* LinkPopupMenu = nullptr;
  TElHTMLLinkClickEvent OnLinkClick;

 private:
  // Created in the constructor and never reset in this class, so Glyph never returns null.
  std::unique_ptr<classes::TBitmap> glyph_;
  // Only 0 (left) or 1 (right) is stored, as SetCheckAlignment maps it; the published default
  // uint8_t(0) matches.
  uint8_t checkAlignment_ = 0;  // taLeftJustify
};

// Published list shared by TElCheckBox and TElRadioButton. ParentColor defaults to true here to
// match the SetParentColor(true) in TElCheckItem's constructor.
#define CV_ELCHECKITEM_PUBLISHED                                   \
  TELCHECKITEM_FIELDS(CV_PUBLISH_FIELD)                            \
  CV_PR(CheckAlignment).Type(LeftRightTypeInfo()).Default(uint8_t(0)); \
  CV_PR(Glyph);                                                    \
  CV_EV(LinkPopupMenu);                                            \
  CV_EV(OnLinkClick);                                              \
  CV_PR(Caption);                                                  \
  CV_PR(PopupMenu);                                                \
  CV_ANCHORS_PR;                                                   \
  CV_COLOR_PR(Color, classes::clBtnFace);                          \
  CV_PR(ParentColor).Default(true);                                \
  CV_FONT_PR;                                                      \
  CV_PR(ParentFont).Default(true);                                 \
  CV_PR(ParentShowHint).Default(true);                             \
  CV_PR(Enabled).Default(true);                                    \
  CV_PR(ShowHint).Default(false);                                  \
  CV_PR(TabOrder).Default(-1);                                     \
  CV_PR(TabStop).Default(true);                                    \
  CV_PR(Visible).Default(true);                                    \
  CV_EV(UseXPThemes).Default(true);                                \
  CV_EV(OnClick);                                                  \
  CV_EV(OnDblClick);                                               \
  CV_MOUSE_EVENTS;                                                 \
  CV_DRAG_EVENTS;                                                  \
  CV_EV(OnEnter);                                                  \
  CV_EV(OnExit);                                                   \
  CV_KEY_EVENTS

// State is the value (cbGrayed only with AllowGrayed); each change fires
// OnClick. A read-only box ignores the user's clicks (Toggle).
class TElCheckBox : public TElCheckItem {
  CV_CLASS(TElCheckBox, TElCheckItem)
 public:
  explicit TElCheckBox(TComponent* owner);

  TCheckBoxState State() const { return state_; }
  void SetState(TCheckBoxState value);
  // Checked is true only for cbChecked, so a grayed box reads as unchecked; SetChecked can never
  // produce cbGrayed.
  bool Checked() const { return state_ == cbChecked; }
  void SetChecked(bool value) { SetState(value ? cbChecked : cbUnchecked); }
  bool AllowGrayed() const { return allowGrayed_; }
  void SetAllowGrayed(bool value);
  void Toggle();

 private:
  // Checked is marked Stored(false) since it is derived from State, which is published with its
  // own default.
  CV_PUBLISHED(p) {
    CV_PR(AllowGrayed).Default(false);
    CV_PR(State).Default(cbUnchecked);
    CV_PR(Checked).Stored(false);
    CV_ELCHECKITEM_PUBLISHED;
  }
  // Holds cbGrayed only while allowGrayed_ is true; SetState and SetAllowGrayed both keep this
  // rule.
  TCheckBoxState state_ = cbUnchecked;
  bool allowGrayed_ = false;
};

// Checking one unchecks the other radio buttons of the same parent.
class TElRadioButton : public TElCheckItem {
  CV_CLASS(TElRadioButton, TElCheckItem)
 public:
  explicit TElRadioButton(TComponent* owner);

  bool Checked() const { return checked_; }
  void SetChecked(bool value);
  // Toggle only ever checks. A checked button stays checked because SetChecked returns early on an
  // equal value, and a read-only one does nothing at all.
  void Toggle() {
    if (!ReadOnly) SetChecked(true);
  }

 private:
  CV_PUBLISHED(p) {
    // Unlike the check box, whose Checked is derived from State, the radio button publishes
    // Checked itself with default false.
    CV_PR(Checked).Default(false);
    CV_ELCHECKITEM_PUBLISHED;
  }
  bool checked_ = false;
};

// Adds two plain fields to TCustomLabel with no behaviour in this class; TElLabel publishes them.
class TCustomElLabel : public TCustomLabel {
  CV_CLASS(TCustomElLabel, TCustomLabel)
 public:
  explicit TCustomElLabel(TComponent* owner) : TCustomLabel(owner) {}
  bool UseXPThemes = true;
  int32_t BorderWidth = 0;
};

// CV_ENUM declares each enumeration with its names in order; these type the Style, Effect and
// ExtrudePosition fields of TElLabel.
CV_ENUM(TElLabelTextStyle, ltsNormal, ltsEmbossed, ltsRecessed, ltsOutlined)
CV_ENUM(TElLabelEffectStyle, lesNone, lesShadow, lesExtrude)
CV_ENUM(TElLabelExtrudePosition, lepLeft, lepLeftTop, lepTop, lepRightTop, lepRight, lepRightBottom, lepBottom,
        lepLeftBottom)

class TElLabel : public TCustomElLabel {
  CV_CLASS(TElLabel, TCustomElLabel)
 public:
  explicit TElLabel(TComponent* owner) : TCustomElLabel(owner) {}

// Same declare-and-publish pattern as TELCHECKITEM_FIELDS: each entry becomes a field with its
// default here and a published property in TElLabel's block.
#define TELLABEL_FIELDS(X)                                         \
  X(TColor, DarkColor, classes::clBtnShadow, CV_CLR)               \
  X(int32_t, Depth, 0, CV_NT)                                      \
  X(TColor, DisabledDarkColor, classes::clBtnShadow, CV_CLR)       \
  X(TColor, DisabledLightColor, classes::clBtnHighlight, CV_CLR)   \
  X(TElLabelEffectStyle, Effect, lesNone, CV_NT)                   \
  X(TElLabelExtrudePosition, ExtrudePosition, lepRightBottom, CV_NT) \
  X(TColor, FarColor, classes::clBlack, CV_CLR)                    \
  X(TColor, LightColor, classes::clBtnHighlight, CV_CLR)           \
  X(TColor, NearColor, classes::clBlack, CV_CLR)                   \
  X(TColor, OutlineColor, classes::clWhite, CV_CLR)                \
  X(TColor, ShadowColor, classes::clBtnShadow, CV_CLR)             \
  X(bool, Striated, false, CV_NT)                                  \
  X(TElLabelTextStyle, Style, ltsNormal, CV_NT)                    \
  X(int32_t, XOffset, 2, CV_NT)                                    \
  X(int32_t, YOffset, 2, CV_NT)
  TELLABEL_FIELDS(CV_DECLARE_FIELD)

 private:
  CV_PUBLISHED(p) {
    // The two TCustomElLabel fields are published with the same defaults as their initializers,
    // true and 0.
    CV_EV(UseXPThemes).Default(true);
    CV_EV(BorderWidth).Default(0);
    TELLABEL_FIELDS(CV_PUBLISH_FIELD)
    CV_PR(Alignment).Default(taLeftJustify);
    // AutoSize defaults to true for the label, whereas TElCheckItem's AutoSize field defaults to
    // false.
    CV_PR(AutoSize).Default(true);
    CV_PR(Caption);
    CV_ANCHORS_PR;
    CV_COLOR_PR(Color, classes::clBtnFace);
    CV_PR(Enabled).Default(true);
    CV_FONT_PR;
    CV_PR(Layout).Default(tlTop);
    CV_PR(ParentColor).Default(true);
    CV_PR(ParentFont).Default(true);
    CV_PR(ParentShowHint).Default(true);
    CV_PR(PopupMenu);
    CV_PR(ShowHint).Default(false);
    CV_PR(Transparent).Default(false);
    CV_PR(Visible).Default(true);
    CV_PR(WordWrap).Default(false);
    CV_EV(OnClick);
    CV_EV(OnDblClick);
    CV_DRAG_EVENTS;
    CV_MOUSE_EVENTS;
  }
};

}  // namespace controls

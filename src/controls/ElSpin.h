// The pack's spin edits: an edit that holds a number, with up and down
// buttons. Value is kept between MinValue and MaxValue unless both are 0
// (no limits); the text shows the value and typing a number sets it.
#pragma once

#include "controls/ElEdits.h"

#include "rtl/Exceptions.h"

namespace controls {

RTL_EXCEPTION_CLASS(TElSpinEditError, rtl::Exception)

#define TELSPIN_FIELDS(X)                                        \
  X(bool, AllowEdit, true, CV_NT)                                \
  X(int32_t, ButtonWidth, 14, CV_NT)                             \
  X(bool, UseButtonWidth, false, CV_NT)                          \
  X(TColor, ButtonColor, classes::clBtnFace, CV_CLR)             \
  X(bool, ButtonThinFrame, true, CV_NT)                          \
  X(bool, ButtonFlat, false, CV_NT)                              \
  X(bool, ButtonOldStyled, false, CV_NT)                         \
  X(bool, ButtonShowBorder, true, CV_NT)                         \
  X(bool, UseCustomScrollBars, false, CV_NT)                     \
  X(TColor, FocusedSelectColor, classes::clHighlight, CV_CLR)    \
  X(TColor, FocusedSelectTextColor, classes::clHighlightText, CV_CLR) \
  X(TColor, HideSelectColor, classes::clBtnFace, CV_CLR)         \
  X(TColor, HideSelectTextColor, classes::clBtnShadow, CV_CLR)   \
  X(uint8_t, HighlightAlphaLevel, 255, CV_NT)                    \
  X(int32_t, LinkedControlSpacing, 0, CV_NT)                     \
  X(bool, UseDisabledColors, false, CV_NT)                       \
  X(TColor, DisabledColor, classes::clBtnFace, CV_CLR)           \
  X(TColor, DisabledFontColor, classes::clGrayText, CV_CLR)      \
  X(bool, AutoDisableSpinButtons, true, CV_NT)

// What both spin edits publish after their number properties.
#define CV_ELSPIN_PUBLISHED                                      \
  CV_PR(ValueUndefined).Default(false);                          \
  CV_PR(ReadOnly).Default(false);                                \
  CV_EV(UseXPThemes).Default(true);                              \
  CV_EV(OnUpClick);                                              \
  CV_EV(OnDownClick);                                            \
  TELSPIN_FIELDS(CV_PUBLISH_FIELD)                               \
  p.Property("LinkedControl", &ThisClass::LinkedControl, &ThisClass::SetLinkedControl); \
  CV_EV(OnMouseEnter);                                           \
  CV_EV(OnMouseLeave);                                           \
  CV_PR(Alignment).Default(taLeftJustify);                       \
  CV_PR(MaxLength).Default(0);                                   \
  CV_EV(Transparent).Default(false);                             \
  CV_EV(HideSelection).Default(true);                            \
  CV_EV(AutoSelect).Default(false);                              \
  CV_EV(AutoSize).Default(true);                                 \
  CV_PR(Background);                                             \
  CV_EV(BorderStyle).Type(BorderStyleTypeInfo()).Default(uint8_t(1)); \
  CV_PR(Flat).Default(false);                                    \
  CV_EV(LineBorderActiveColor).Type(::classes::ColorTypeInfo()).Default(classes::clBlack);   \
  CV_EV(LineBorderInactiveColor).Type(::classes::ColorTypeInfo()).Default(classes::clBlack); \
  CV_EV(UseBackground).Default(false);                           \
  CV_EV(UseSystemMenu).Default(true);                            \
  CV_EV(OnChange);                                               \
  CV_EV(OnSelectionChange);                                      \
  CV_ANCHORS_PR;                                                 \
  CV_COLOR_PR(Color, classes::clWindow);                         \
  CV_PR(Ctl3D).Default(true);                                    \
  CV_PR(DragCursor).Type(CursorTypeInfo()).Default(TCursor(-12)); \
  CV_PR(DragMode).Default(dmManual);                             \
  CV_PR(Enabled).Default(true);                                  \
  CV_FONT_PR;                                                    \
  CV_PR(ParentColor).Default(false);                             \
  CV_PR(ParentCtl3D).Default(true);                              \
  CV_PR(ParentFont).Default(true);                               \
  CV_PR(ParentShowHint).Default(true);                           \
  CV_PR(PopupMenu);                                              \
  CV_PR(ShowHint).Default(false);                                \
  CV_PR(TabOrder).Default(-1);                                   \
  CV_PR(TabStop).Default(true);                                  \
  CV_PR(Visible).Default(true);                                  \
  CV_EV(OnClick);                                                \
  CV_EV(OnDblClick);                                             \
  CV_DRAG_EVENTS;                                                \
  CV_EV(OnEnter);                                                \
  CV_EV(OnExit);                                                 \
  CV_KEY_EVENTS;                                                 \
  CV_MOUSE_EVENTS

// What the two spin edits share; T is int32_t or double.
template <class T>
class TElSpinEditBase : public TCustomElEdit {
 public:
  // The text is not set here, because FormatValue is pure virtual in this class. Each derived
  // constructor calls ShowValue instead.
  explicit TElSpinEditBase(TComponent* owner) : TCustomElEdit(owner) {}

  // Returns the stored number even while ValueUndefined hides it.
  T Value() const { return value_; }
  // Clamps the value, clears ValueUndefined, rewrites the text and reports a State change.
  void SetValue(T value);
  T MinValue() const { return minValue_; }
  // Setting either limit clamps the current Value again right away.
  void SetMinValue(T value);
  T MaxValue() const { return maxValue_; }
  void SetMaxValue(T value);
  T Increment() const { return increment_; }
  // The increment is not checked. A value of 0 makes the buttons change nothing, and a negative
  // value reverses their direction.
  void SetIncrement(T value) { increment_ = value; }
  T LargeIncrement() const { return largeIncrement_; }
  void SetLargeIncrement(T value) { largeIncrement_ = value; }
  bool ValueUndefined() const { return valueUndefined_; }
  // Shows or hides the value's text without changing value_ and without reporting a change.
  void SetValueUndefined(bool value);
  TControl* LinkedControl() const { return linkedControl_; }
  // The control is only stored and is not owned.
  void SetLinkedControl(TControl* value) { linkedControl_ = value; }

  // The buttons: one Increment up or down, then OnUpClick / OnDownClick.
  void UpClick();
  // Subtracts Increment through SetValue, so the result is clamped, and is ignored when the edit
  // is ReadOnly.
  void DownClick();
  // The user typed: a number sets Value; anything else is kept as typed
  // until the edit is left (ValueFromText).
  void UserSetText(const WideString& value);
  // Reads Value back from the text; text that is no number restores the
  // value's text.
  void ValueFromText();

  // Declares the shared fields listed in TELSPIN_FIELDS, the same list CV_ELSPIN_PUBLISHED
  // publishes. UserSetText reads AllowEdit.
  TELSPIN_FIELDS(CV_DECLARE_FIELD)

  TNotifyEvent OnUpClick;
  TNotifyEvent OnDownClick;
  TNotifyEvent OnMouseEnter;
  TNotifyEvent OnMouseLeave;

 protected:
  // Turns a number into the edit's text. ShowValue uses it whenever the value is defined.
  virtual WideString FormatValue(T value) const = 0;
  // Returns false for text that is no number. Callers use the value only when it returns true.
  virtual bool ParseValue(const WideString& text, T& value) const = 0;
  // Used by SetValue and to test typed text, which counts as in range when clamping leaves it
  // unchanged.
  T Clamped(T value) const;
  // Writes through TCustomElEdit::SetText, going past the typing path in UserSetText.
  void ShowValue();

 private:
  // With both limits at 0, the value starts unbounded.
  T value_ = 0;
  T minValue_ = 0;
  T maxValue_ = 0;
  // The float edit's constructor sets these to 1.0 and 10.0 again.
  T increment_ = 1;
  T largeIncrement_ = 10;
  bool valueUndefined_ = false;
  TControl* linkedControl_ = nullptr;  // Not owned.
};

class TElSpinEdit : public TElSpinEditBase<int32_t> {
  CV_CLASS(TElSpinEdit, TCustomElEdit)
 public:
  // Shows the initial value, "0", as text.
  explicit TElSpinEdit(TComponent* owner);

 protected:
  WideString FormatValue(int32_t value) const override;
  bool ParseValue(const WideString& text, int32_t& value) const override;

 private:
  CV_PUBLISHED(p) {
    CV_PR(Modified).Default(false);
    // These published defaults match the member initialisers: Value and both limits 0, Increment
    // 1, LargeIncrement 10.
    CV_PR(Value).Default(0);
    CV_PR(MaxValue).Default(0);
    CV_PR(MinValue).Default(0);
    CV_EV(AllowEdit).Default(true);
    CV_PR(Increment).Default(1);
    CV_PR(LargeIncrement).Default(10);
    CV_ELSPIN_PUBLISHED;
  }
};

// Value shown with Digits decimals (fixed notation); Precision is the
// number of significant digits the value keeps.
class TElFloatSpinEdit : public TElSpinEditBase<double> {
  CV_CLASS(TElFloatSpinEdit, TCustomElEdit)
 public:
  // Sets the increments and shows the initial value with the default Digits, so the text reads
  // "0.00".
  explicit TElFloatSpinEdit(TComponent* owner);

  int32_t Precision() const { return precision_; }
  // Clamped to between 1 and 18, after which the text is redrawn.
  void SetPrecision(int32_t value);
  int32_t Digits() const { return digits_; }
  // Clamped to between 0 and 18 decimals, after which the text is redrawn.
  void SetDigits(int32_t value);

 protected:
  WideString FormatValue(double value) const override;
  bool ParseValue(const WideString& text, double& value) const override;

 private:
  CV_PUBLISHED(p) {
    CV_PR(Modified).Default(false);
    CV_PR(Value);
    CV_PR(MaxValue);
    CV_PR(MinValue);
    CV_EV(AllowEdit).Default(true);
    CV_PR(Increment);
    CV_PR(LargeIncrement);
    CV_ELSPIN_PUBLISHED;
    // These defaults match precision_ and digits_ below.
    CV_PR(Precision).Default(15);
    CV_PR(Digits).Default(2);
  }
  int32_t precision_ = 15;
  int32_t digits_ = 2;
};

}  // namespace controls

// Spin edits: value limits, steps and the text that shows the value.
#include "controls/ElSpin.h"

#include "rtl/SysUtils.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace controls {

template <class T>
T TElSpinEditBase<T>::Clamped(T value) const {
  // When both limits are 0, there are no limits and any value passes unchanged.
  if (minValue_ == 0 && maxValue_ == 0) return value;
  // Taking the larger of the two limits as the top keeps the range valid when MaxValue is below
  // MinValue. With min 5 and max 3, a value of 7 becomes 5.
  return std::clamp(value, minValue_, std::max(minValue_, maxValue_));
}

template <class T>
void TElSpinEditBase<T>::ShowValue() {
  // An undefined value shows empty text, and value_ keeps its number.
  TCustomElEdit::SetText(valueUndefined_ ? WideString() : FormatValue(value_));
}

template <class T>
void TElSpinEditBase<T>::SetValue(T value) {
  value_ = Clamped(value);
  valueUndefined_ = false;
  ShowValue();
  Changed(TControlChange::State);
}

template <class T>
void TElSpinEditBase<T>::SetMinValue(T value) {
  minValue_ = value;
  // The current value is clamped again to the new limits, which also redraws the text and clears
  // ValueUndefined.
  SetValue(value_);
}

template <class T>
void TElSpinEditBase<T>::SetMaxValue(T value) {
  maxValue_ = value;
  SetValue(value_);
}

template <class T>
void TElSpinEditBase<T>::SetValueUndefined(bool value) {
  valueUndefined_ = value;
  ShowValue();
}

template <class T>
void TElSpinEditBase<T>::UpClick() {
  if (ReadOnly()) return;
  // The step goes through SetValue, so it stops at the limit. With max 10, value 9 and increment
  // 5, the result is 10.
  SetValue(value_ + increment_);
  OnUpClick(this);
}

template <class T>
void TElSpinEditBase<T>::DownClick() {
  if (ReadOnly()) return;
  SetValue(value_ - increment_);
  OnDownClick(this);
}

template <class T>
void TElSpinEditBase<T>::UserSetText(const WideString& value) {
  if (ReadOnly() || !AllowEdit) {
    // Typing is refused and the edit's text is not stored, but a Caption change is still reported.
    Changed(TControlChange::Caption);
    return;
  }
  T parsed{};
  // Only numbers within the limits update value_. Other text is kept as typed, and the value stays
  // unchanged until ValueFromText runs.
  if (ParseValue(value, parsed) && Clamped(parsed) == parsed) {
    value_ = parsed;
    valueUndefined_ = false;
  }
  TCustomElEdit::UserSetText(value);
}

template <class T>
void TElSpinEditBase<T>::ValueFromText() {
  T parsed{};
  if (ParseValue(Text(), parsed)) {
    // SetValue clamps the parsed number, so an out-of-range entry is pulled back to the nearest
    // limit.
    SetValue(parsed);
  } else {
    ShowValue();
  }
}

// Explicit instantiation for the two supported types, because the template's members are defined
// only in this file.
template class TElSpinEditBase<int32_t>;
template class TElSpinEditBase<double>;

TElSpinEdit::TElSpinEdit(TComponent* owner) : TElSpinEditBase<int32_t>(owner) { ShowValue(); }

WideString TElSpinEdit::FormatValue(int32_t value) const { return rtl::IntToStrW(value); }

bool TElSpinEdit::ParseValue(const WideString& text, int32_t& value) const { return rtl::TryStrToInt(text, value); }

TElFloatSpinEdit::TElFloatSpinEdit(TComponent* owner) : TElSpinEditBase<double>(owner) {
  SetIncrement(1.0);
  SetLargeIncrement(10.0);
  ShowValue();
}

void TElFloatSpinEdit::SetPrecision(int32_t value) {
  // Precision is kept between 1 and 18 significant digits.
  precision_ = std::clamp(value, 1, 18);
  ShowValue();
}

void TElFloatSpinEdit::SetDigits(int32_t value) {
  digits_ = std::clamp(value, 0, 18);
  ShowValue();
}

WideString TElFloatSpinEdit::FormatValue(double value) const {
  // Keep Precision significant digits, then show Digits decimals with the
  // settings' decimal separator.
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*g", precision_, value);
  // Rounding to Precision significant digits comes first. With Precision 2, 1234.5 prints as
  // "1.2e+03", which parses back as 1200 and is then shown with 2 digits as "1200.00".
  double rounded = std::strtod(buffer, nullptr);
  std::snprintf(buffer, sizeof buffer, "%.*f", digits_, rounded);
  WideString text = rtl::Utf8ToUtf16(buffer);
  char16_t separator = rtl::FormatSettings.DecimalSeparator;
  // The '.' produced by snprintf is swapped for the decimal separator from FormatSettings.
  std::replace(text.begin(), text.end(), u'.', separator);
  return text;
}

bool TElFloatSpinEdit::ParseValue(const WideString& text, double& value) const {
  return rtl::TryStrToFloat(text, value);
}

}  // namespace controls

CV_CLASS_INFO(controls::TElSpinEdit)
CV_CLASS_INFO(controls::TElFloatSpinEdit)

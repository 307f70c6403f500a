// The pack's check boxes and radio buttons.
#include "controls/ElCheckCtl.h"

namespace controls {

TElCheckItem::TElCheckItem(TComponent* owner) : TElButtonControl(owner), glyph_(std::make_unique<classes::TBitmap>()) {
  SetBounds(0, 0, 97, 17);
  SetParentColor(true);
  glyph_->SetOwnedByParent();
}

TElCheckItem::~TElCheckItem() = default;

void TElCheckItem::SetCheckAlignment(uint8_t value) {
  // Any non-zero value is stored as 1, so checkAlignment_ only ever holds 0 or 1; for example, 5
  // becomes 1.
  checkAlignment_ = value == 0 ? 0 : 1;
  Changed(TControlChange::Appearance);
}

TElCheckBox::TElCheckBox(TComponent* owner) : TElCheckItem(owner) {}

void TElCheckBox::SetState(TCheckBoxState value) {
  // The grayed-to-unchecked mapping comes before the equality test. Asking an unchecked box
  // without AllowGrayed for cbGrayed therefore changes nothing and fires no Click.
  if (value == cbGrayed && !allowGrayed_) value = cbUnchecked;
  if (value == state_) return;
  state_ = value;
  Changed(TControlChange::State);
  Click();
}

void TElCheckBox::SetAllowGrayed(bool value) {
  allowGrayed_ = value;
  // Going through SetState makes a grayed box report the change and fire Click like any other
  // state change.
  if (!value && state_ == cbGrayed) SetState(cbUnchecked);
}

void TElCheckBox::Toggle() {
  if (ReadOnly) {
    Changed(TControlChange::State);
    return;
  }
  SetState(NextCheckState(state_, allowGrayed_));
}

TElRadioButton::TElRadioButton(TComponent* owner) : TElCheckItem(owner) {}

void TElRadioButton::SetChecked(bool value) {
  if (value == checked_) return;
  checked_ = value;
  Changed(TControlChange::State);
  // Unchecking stops here, leaving the siblings alone and firing no Click; checking clears the
  // siblings first, then clicks.
  if (!value) return;
  UncheckRadioSiblings(*this);
  Click();
}

}  // namespace controls

CV_CLASS_INFO(controls::TElCheckItem)
CV_CLASS_INFO(controls::TElCheckBox)
CV_CLASS_INFO(controls::TElRadioButton)
CV_CLASS_INFO(controls::TCustomElLabel)
CV_CLASS_INFO(controls::TElLabel)

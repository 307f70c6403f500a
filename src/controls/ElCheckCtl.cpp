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
  checkAlignment_ = value == 0 ? 0 : 1;
  Changed(TControlChange::Appearance);
}

TElCheckBox::TElCheckBox(TComponent* owner) : TElCheckItem(owner) {}

void TElCheckBox::SetState(TCheckBoxState value) {
  if (value == cbGrayed && !allowGrayed_) value = cbUnchecked;
  if (value == state_) return;
  state_ = value;
  Changed(TControlChange::State);
  Click();
}

void TElCheckBox::SetAllowGrayed(bool value) {
  allowGrayed_ = value;
  if (!value && state_ == cbGrayed) SetState(cbUnchecked);
}

void TElCheckBox::Toggle() {
  if (ReadOnly) {
    Changed(TControlChange::State);
    return;
  }
  SetState(NextCheckState(state_, allowGrayed_));
}

void UncheckRadioSiblings(TControl& checked) {
  TWinControl* parent = checked.Parent();
  if (parent == nullptr) return;
  for (int i = 0; i < parent->ControlCount(); ++i) {
    TControl* c = parent->Controls(i);
    if (c == &checked) continue;
    if (c->InheritsFrom(TElRadioButton::StaticClassInfo())) static_cast<TElRadioButton*>(c)->SetChecked(false);
    if (c->InheritsFrom(TRadioButton::StaticClassInfo())) static_cast<TRadioButton*>(c)->SetChecked(false);
  }
}

TElRadioButton::TElRadioButton(TComponent* owner) : TElCheckItem(owner) {}

void TElRadioButton::SetChecked(bool value) {
  if (value == checked_) return;
  checked_ = value;
  Changed(TControlChange::State);
  if (!value) return;
  UncheckRadioSiblings(*this);
  Click();
}

}  // namespace controls

// Button clicks: switches, groups of down buttons, modal results.
#include "controls/ElButtons.h"

#include "controls/StdCtrls.h"

namespace controls {

// The default windowed button is 75 by 25 pixels and takes part in tab order from construction.
TElButtonControl::TElButtonControl(TComponent* owner) : TElXPThemedControl(owner) {
  SetBounds(0, 0, 75, 25);
  SetTabStop(true);
}

// The speed button defaults to 23 by 22 and fills all four image slots, so NormalImage through
// PressedImage never return null after construction.
TElSpeedButton::TElSpeedButton(TComponent* owner) : TGraphicControl(owner) {
  SetBounds(0, 0, 23, 22);
  for (auto& image : images_) {
    image = std::make_unique<classes::TBitmap>();
    image->SetOwnedByParent();
  }
}

TElSpeedButton::~TElSpeedButton() = default;

// Normalizes the point against the ellipse inscribed in the client area; for Width 20 and Height
// 10, point (20, 5) gives dx = 1 and dy = 0, so 1 <= 1 and it counts as inside, on the edge. The
// size check keeps rx and ry from being zero.
bool TElSpeedButton::InCircle(int32_t x, int32_t y) const {
  if (Width() <= 0 || Height() <= 0) return false;
  double rx = Width() / 2.0;
  double ry = Height() / 2.0;
  double dx = (x - rx) / rx;
  double dy = (y - ry) / ry;
  return dx * dx + dy * dy <= 1.0;
}

template <class Base>
TElPushButton<Base>::TElPushButton(TComponent* owner)
    : Base(owner),
      glyph_(std::make_unique<classes::TBitmap>()),
      background_(std::make_unique<classes::TBitmap>()),
      downBackground_(std::make_unique<classes::TBitmap>()) {
  this->SetBounds(0, 0, 75, 25);
  glyph_->SetOwnedByParent();
  background_->SetOwnedByParent();
  downBackground_->SetOwnedByParent();
}

template <class Base>
TElPushButton<Base>::~TElPushButton() = default;

template <class Base>
void TElPushButton<Base>::AClick(bool arrow) {
  if (arrow) {
    OnArrowClick(this);
  } else {
    ButtonClick();
  }
}

// Switch and group handling runs before EndModalWith and OnClick, so both already see the new Down
// state.
template <class Base>
void TElPushButton<Base>::ButtonClick() {
  if (!this->Enabled()) return;
  if (IsSwitch) {
    SetDown(!down_);
  } else if (GroupIndex != 0) {
    // A grouped button that is already down stays down on a second click, because SetDown(true)
    // returns early.
    SetDown(true);
  }
  EndModalWith(*this, modalResult_);
  this->OnClick(this);
}

// Returns without calling Changed when the value does not change, so repeated calls cause no extra
// state notifications.
template <class Base>
void TElPushButton<Base>::SetDown(bool value) {
  if (down_ == value) return;
  // The down buttons of one group (not 0) beside each other.
  std::vector<TElPushButton*> group;
  // Only siblings under the same Parent are searched, so a button with no parent or with
  // GroupIndex 0 never has a group.
  if (TWinControl* parent = this->Parent(); parent != nullptr && GroupIndex != 0) {
    for (int i = 0; i < parent->ControlCount(); ++i) {
      auto* other = dynamic_cast<TElPushButton*>(parent->Controls(i));
      if (other != nullptr && other != this && other->GroupIndex == GroupIndex && other->down_) group.push_back(other);
    }
  }
  // The last down button of a group stays down unless AllowAllUp.
  if (!value && GroupIndex != 0 && !AllowAllUp && !IsSwitch && group.empty()) return;
  down_ = value;
  this->Changed(TControlChange::State);
  if (value) {
    // Other buttons are released by writing down_ directly rather than through SetDown, which
    // avoids a second group scan and skips their AllowAllUp check.
    for (TElPushButton* other : group) {
      other->down_ = false;
      other->Changed(TControlChange::State);
    }
  }
}

// The member definitions live in this file, so these two instantiations are the only Base types
// that link.
template class TElPushButton<TElButtonControl>;
template class TElPushButton<TGraphicControl>;

uintptr_t GetMenuHandle(TMenu*) { return 0; }

}  // namespace controls

// There is one registration for each class declared with CV_CLASS in the header; TElPushButton
// itself has none.
CV_CLASS_INFO(controls::TElButtonControl)
CV_CLASS_INFO(controls::TElButtonActionLink)
CV_CLASS_INFO(controls::TElSpeedButton)
CV_CLASS_INFO(controls::TCustomElPopupButton)
CV_CLASS_INFO(controls::TElPopupButton)
CV_CLASS_INFO(controls::TElPopupButtonActionLink)
CV_CLASS_INFO(controls::TCustomElGraphicButton)
CV_CLASS_INFO(controls::TElGraphicButton)
CV_CLASS_INFO(controls::TElGraphicButtonActionLink)

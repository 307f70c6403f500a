// Button clicks: switches, groups of down buttons, modal results.
#include "controls/ElButtons.h"

#include "controls/StdCtrls.h"

namespace controls {

namespace {

// Releases the other down buttons of `button`'s group beside it.
template <class Button>
void ReleaseGroup(Button& button) {
  TWinControl* parent = button.Parent();
  if (button.GroupIndex == 0 || parent == nullptr) return;
  for (int i = 0; i < parent->ControlCount(); ++i) {
    TControl* c = parent->Controls(i);
    if (c == &button || !c->InheritsFrom(Button::StaticClassInfo())) continue;
    auto& other = static_cast<Button&>(*c);
    if (other.GroupIndex == button.GroupIndex && other.Down()) other.SetDown(false);
  }
}

template <class Button>
void SetButtonDown(Button& button, bool& down, bool value) {
  if (down == value) return;
  // The last down button of a group stays down unless AllowAllUp.
  if (!value && button.GroupIndex != 0 && !button.AllowAllUp && !button.IsSwitch) {
    bool othersDown = false;
    if (TWinControl* parent = button.Parent()) {
      for (int i = 0; i < parent->ControlCount(); ++i) {
        TControl* c = parent->Controls(i);
        if (c != &button && c->InheritsFrom(Button::StaticClassInfo()) &&
            static_cast<Button&>(*c).GroupIndex == button.GroupIndex && static_cast<Button&>(*c).Down()) {
          othersDown = true;
        }
      }
    }
    if (!othersDown) return;
  }
  down = value;
  if (value) ReleaseGroup(button);
}

template <class Button>
void FaceClick(Button& button) {
  if (button.IsSwitch) {
    button.SetDown(!button.Down());
  } else if (button.GroupIndex != 0) {
    button.SetDown(true);
  }
  EndModalWith(button, button.ModalResult());
  button.OnClick(&button);
}

}  // namespace

TElButtonControl::TElButtonControl(TComponent* owner) : TElXPThemedControl(owner) {
  SetBounds(0, 0, 75, 25);
  SetTabStop(true);
}

TElSpeedButton::TElSpeedButton(TComponent* owner) : TGraphicControl(owner) {
  SetBounds(0, 0, 23, 22);
  for (auto& image : images_) {
    image = std::make_unique<classes::TBitmap>();
    image->SetOwnedByParent();
  }
}

TElSpeedButton::~TElSpeedButton() = default;

bool TElSpeedButton::InCircle(int32_t x, int32_t y) const {
  if (Width() <= 0 || Height() <= 0) return false;
  double rx = Width() / 2.0;
  double ry = Height() / 2.0;
  double dx = (x - rx) / rx;
  double dy = (y - ry) / ry;
  return dx * dx + dy * dy <= 1.0;
}

TCustomElPopupButton::TCustomElPopupButton(TComponent* owner)
    : TElButtonControl(owner),
      glyph_(std::make_unique<classes::TBitmap>()),
      background_(std::make_unique<classes::TBitmap>()),
      downBackground_(std::make_unique<classes::TBitmap>()) {
  glyph_->SetOwnedByParent();
  background_->SetOwnedByParent();
  downBackground_->SetOwnedByParent();
}

TCustomElPopupButton::~TCustomElPopupButton() = default;

void TCustomElPopupButton::AClick(bool arrow) {
  if (arrow) {
    OnArrowClick(this);
  } else {
    ButtonClick();
  }
}

void TCustomElPopupButton::ButtonClick() {
  if (!Enabled()) return;
  FaceClick(*this);
}

void TCustomElPopupButton::SetDown(bool value) {
  bool before = down_;
  SetButtonDown(*this, down_, value);
  if (down_ != before) Changed(TControlChange::State);
}

TCustomElGraphicButton::TCustomElGraphicButton(TComponent* owner)
    : TGraphicControl(owner),
      glyph_(std::make_unique<classes::TBitmap>()),
      background_(std::make_unique<classes::TBitmap>()),
      downBackground_(std::make_unique<classes::TBitmap>()) {
  SetBounds(0, 0, 75, 25);
  glyph_->SetOwnedByParent();
  background_->SetOwnedByParent();
  downBackground_->SetOwnedByParent();
}

TCustomElGraphicButton::~TCustomElGraphicButton() = default;

void TCustomElGraphicButton::AClick(bool arrow) {
  if (arrow) {
    OnArrowClick(this);
  } else {
    ButtonClick();
  }
}

void TCustomElGraphicButton::ButtonClick() {
  if (!Enabled()) return;
  FaceClick(*this);
}

void TCustomElGraphicButton::SetDown(bool value) {
  bool before = down_;
  SetButtonDown(*this, down_, value);
  if (down_ != before) Changed(TControlChange::State);
}

uintptr_t GetMenuHandle(TMenu*) { return 0; }

}  // namespace controls

// Bevels, panels, radio groups and timers.
#include "controls/ExtCtrls.h"

#include "rtl/Exceptions.h"
#include "rtl/SysUtils.h"

#include <algorithm>

namespace controls {

TBevel::TBevel(TComponent* owner) : TGraphicControl(owner) { SetBounds(0, 0, 50, 50); }

void TBevel::SetShape(TBevelShape value) {
  shape_ = value;
  Changed(TControlChange::Appearance);
}
void TBevel::SetStyle(TBevelStyle value) {
  style_ = value;
  Changed(TControlChange::Appearance);
}

TCustomPanel::TCustomPanel(TComponent* owner) : TCustomControl(owner) { SetBounds(0, 0, 185, 41); }

void TCustomPanel::SetAlignment(TAlignment value) {
  alignment_ = value;
  Changed(TControlChange::Appearance);
}
void TCustomPanel::SetBevelInner(TPanelBevel value) {
  bevelInner_ = value;
  Changed(TControlChange::Appearance);
  Realign();
}
void TCustomPanel::SetBevelOuter(TPanelBevel value) {
  bevelOuter_ = value;
  Changed(TControlChange::Appearance);
  Realign();
}
void TCustomPanel::SetBevelWidth(int32_t value) {
  bevelWidth_ = std::max(value, 1);
  Changed(TControlChange::Appearance);
  Realign();
}
void TCustomPanel::SetBorderWidth(int32_t value) {
  borderWidth_ = std::max(value, 0);
  Changed(TControlChange::Appearance);
  Realign();
}
classes::TRect TCustomPanel::ClientRect() const {
  int32_t inset = borderWidth_;
  if (bevelOuter_ != bvNone) inset += bevelWidth_;
  if (bevelInner_ != bvNone) inset += bevelWidth_;
  return {inset, inset, Width() - inset, Height() - inset};
}
void TCustomPanel::SetBorderStyle(uint8_t value) {
  borderStyle_ = value;
  Changed(TControlChange::Appearance);
}

TCustomRadioGroup::TCustomRadioGroup(TComponent* owner)
    : TCustomControl(owner), items_(std::make_unique<classes::TStringList>()) {
  SetBounds(0, 0, 185, 105);
  SetParentColor(true);
  items_->SetOwnedByParent();
  items_->OnChange = classes::TNotifyEvent::Bind<&TCustomRadioGroup::ItemsChanged>(this);
}

TCustomRadioGroup::~TCustomRadioGroup() { items_->OnChange.Clear(); }

void TCustomRadioGroup::SetItems(classes::TStrings* value) {
  if (value != nullptr) items_->Assign(value);
}

bool TRadioItemIndex::Set(int32_t value, int32_t count, bool loading) {
  if (!loading && (value < -1 || value >= count)) classes::ListIndexError(value);
  if (value == value_) return false;
  value_ = value;
  return true;
}

void TRadioItemIndex::ItemsChanged(int32_t count, bool loading) {
  if (!loading && value_ >= count) value_ = -1;
}

void TRadioItemIndex::Loaded(int32_t count) {
  if (value_ < -1 || value_ >= count) value_ = -1;
}

void TCustomRadioGroup::ItemsChanged(TObject*) {
  itemIndex_.ItemsChanged(items_->Count(), (ComponentState() & classes::csLoading) != 0);
  Changed(TControlChange::Items);
}

void TCustomRadioGroup::SetItemIndex(int32_t value) {
  bool loading = (ComponentState() & classes::csLoading) != 0;
  if (!itemIndex_.Set(value, items_->Count(), loading)) return;
  Changed(TControlChange::State);
  if (!loading) Click();
}

void TCustomRadioGroup::Loaded() {
  TCustomControl::Loaded();
  itemIndex_.Loaded(items_->Count());
  Changed(TControlChange::State);
}

void TCustomRadioGroup::SetColumns(int32_t value) {
  columns_ = std::clamp(value, 1, 16);
  Changed(TControlChange::Items);
}

TTimer::TTimer(TComponent* owner) : TComponent(owner) { Restart(); }

TTimer::~TTimer() { Stop(); }

void TTimer::SetEnabled(bool value) {
  if (value == enabled_) return;
  enabled_ = value;
  Restart();
}

void TTimer::SetInterval(uint32_t value) {
  if (value == interval_) return;
  interval_ = value;
  Restart();
}

void TTimer::Stop() {
  if (timerId_ != 0) widgetSet_->StopTimer(timerId_);
  timerId_ = 0;
  widgetSet_ = nullptr;
}

void TTimer::Restart() {
  Stop();
  if (!enabled_ || interval_ == 0 || WidgetSet() == nullptr) return;
  widgetSet_ = WidgetSet();
  // The handler may free the timer; nothing of it is touched afterwards.
  timerId_ = widgetSet_->StartTimer(interval_, [this] { OnTimer(this); });
  if (timerId_ == 0) widgetSet_ = nullptr;
}

}  // namespace controls

// Group box check box, item groups' items and states.
#include "controls/ElGroups.h"

#include "rtl/Exceptions.h"
#include "rtl/SysUtils.h"

#include <algorithm>

namespace controls {

TCustomElGroupBox::TCustomElGroupBox(TComponent* owner)
    : TCustomPanel(owner), glyph_(std::make_unique<classes::TBitmap>()) {
  // Starts the box at 185 by 105 and follows the parent's color; the ParentColor default of true
  // in CV_ELGROUP_PUBLISHED matches this.
  SetBounds(0, 0, 185, 105);
  SetParentColor(true);
  glyph_->SetOwnedByParent();
}

TCustomElGroupBox::~TCustomElGroupBox() = default;

// Repaints even when the value is unchanged.
void TCustomElGroupBox::SetShowCheckBox(bool value) {
  showCheckBox_ = value;
  Changed(TControlChange::Appearance);
}

// The early return on an unchanged value keeps children that were enabled or disabled by hand from
// being reset. Only the direct children present now are touched; controls added later keep their
// own Enabled.
void TCustomElGroupBox::SetCheckBoxChecked(bool value) {
  if (value == checkBoxChecked_) return;
  checkBoxChecked_ = value;
  Changed(TControlChange::State);
  if (AutoDisableChildren) {
    for (int i = 0; i < ControlCount(); ++i) Controls(i)->SetEnabled(value);
  }
}

TElCheckItemGroup::TElCheckItemGroup(TComponent* owner)
    : TCustomElGroupBox(owner),
      items_(std::make_unique<classes::TLMDWideStringList>()),
      hints_(std::make_unique<classes::TLMDWideStringList>()) {
  // Only items_ gets a change handler, so editing Hints alone does not repaint the group.
  items_->SetOwnedByParent();
  hints_->SetOwnedByParent();
  items_->OnChange = classes::TNotifyEvent::Bind<&TElCheckItemGroup::ItemsChanged>(this);
}

// Unhooks the handler before items_ is destroyed, so that tearing down the list cannot call
// ItemsChanged on a half-destroyed group.
TElCheckItemGroup::~TElCheckItemGroup() { items_->OnChange.Clear(); }

void TElCheckItemGroup::SetItems(classes::TLMDWideStrings* value) {
  // A nullptr is ignored; otherwise the strings are copied into the owned list and `value` stays
  // the caller's.
  if (value != nullptr) items_->Assign(value);
}

void TElCheckItemGroup::SetHints(classes::TLMDWideStrings* value) {
  if (value != nullptr) hints_->Assign(value);
}

void TElCheckItemGroup::SetColumns(int32_t value) {
  // For example 0 becomes 1 and 20 becomes 16.
  columns_ = std::clamp(value, 1, 16);
  Changed(TControlChange::Items);
}

bool TElCheckItemGroup::ItemEnabled(int32_t index) const {
  // itemDisabled_ may be shorter than Items; an index past its end, or a negative one, reads as
  // enabled.
  return index < 0 || size_t(index) >= itemDisabled_.size() || !itemDisabled_[size_t(index)];
}

void TElCheckItemGroup::SetItemEnabled(int32_t index, bool value) {
  if (index < 0 || index >= items_->Count()) return;
  // Pads with false (enabled) so the flag vector covers every current item before one is written.
  itemDisabled_.resize(size_t(items_->Count()), false);
  itemDisabled_[size_t(index)] = !value;
  Changed(TControlChange::Items);
}

void TElCheckItemGroup::ItemsChanged(TObject*) {
  // Flags follow positions, not items: added items start enabled, flags past the new count are
  // dropped, and inserting near the front shifts the later flags onto other items.
  itemDisabled_.resize(size_t(items_->Count()), false);
  Changed(TControlChange::Items);
}

void TCustomElRadioGroup::SetItemIndex(int32_t value) {
  bool loading = (ComponentState() & classes::csLoading) != 0;
  // itemIndex_ decides whether the value is valid and changed; on false nothing is repainted or
  // clicked. No Click fires while the form is loading.
  if (!itemIndex_.Set(value, items_->Count(), loading)) return;
  Changed(TControlChange::State);
  if (!loading) Click();
}

void TCustomElRadioGroup::Loaded() {
  TElCheckItemGroup::Loaded();
  // Runs after the base Loaded, then lets itemIndex_ settle a value stored during loading against
  // the item count that was loaded.
  itemIndex_.Loaded(items_->Count());
  Changed(TControlChange::State);
}

void TCustomElRadioGroup::ItemsChanged(TObject* sender) {
  // The index is adjusted before the base handler repaints, so the repaint sees the new index.
  itemIndex_.ItemsChanged(items_->Count(), (ComponentState() & classes::csLoading) != 0);
  TElCheckItemGroup::ItemsChanged(sender);
}

TCheckBoxState TCustomElCheckGroup::State(int32_t index) const {
  if (index < 0 || index >= items_->Count()) classes::ListIndexError(index);
  // Items not yet covered by states_ read as unchecked.
  return size_t(index) < states_.size() ? states_[size_t(index)] : cbUnchecked;
}

void TCustomElCheckGroup::SetState(int32_t index, TCheckBoxState value) {
  if (index < 0 || index >= items_->Count()) classes::ListIndexError(index);
  // For example, cbGrayed with AllowGrayed off is stored as cbUnchecked. Unlike the radio group,
  // Click fires here even while loading.
  if (value == cbGrayed && !allowGrayed_) value = cbUnchecked;
  states_.resize(size_t(items_->Count()), cbUnchecked);
  if (states_[size_t(index)] == value) return;
  states_[size_t(index)] = value;
  Changed(TControlChange::State);
  Click();
}

void TCustomElCheckGroup::SetAllowGrayed(bool value) {
  allowGrayed_ = value;
  // Only turning AllowGrayed off repaints; it turns every stored grayed state into unchecked, and
  // it repaints even if none was grayed.
  if (value) return;
  for (auto& state : states_) {
    if (state == cbGrayed) state = cbUnchecked;
  }
  Changed(TControlChange::State);
}

void TCustomElCheckGroup::ItemsChanged(TObject* sender) {
  // Resized before the base handler repaints; new items start unchecked.
  states_.resize(size_t(items_->Count()), cbUnchecked);
  TElCheckItemGroup::ItemsChanged(sender);
}

}  // namespace controls

CV_CLASS_INFO(controls::TCustomElGroupBox)
CV_CLASS_INFO(controls::TElGroupBox)
CV_CLASS_INFO(controls::TElCheckItemGroup)
CV_CLASS_INFO(controls::TCustomElRadioGroup)
CV_CLASS_INFO(controls::TElRadioGroup)
CV_CLASS_INFO(controls::TCustomElCheckGroup)
CV_CLASS_INFO(controls::TElCheckGroup)

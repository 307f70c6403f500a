// Button edit and combo box behaviour.
#include "controls/ElCombos.h"

#include "rtl/Exceptions.h"
#include "rtl/SysUtils.h"

namespace controls {

// A null button is ignored; otherwise only Flat and visibility are copied from the helper.
void TAltButtonPropHelper::TuneButton(TCustomElGraphicButton* button) {
  if (button == nullptr) return;
  button->Flat = Flat;
  button->SetVisible(Visible);
}

TCustomElButtonEdit::TCustomElButtonEdit(TComponent* owner)
    : TCustomElEdit(owner),
      buttonGlyph_(std::make_unique<classes::TBitmap>()),
      altButtonGlyph_(std::make_unique<classes::TBitmap>()) {
  buttonGlyph_->SetOwnedByParent();
  altButtonGlyph_->SetOwnedByParent();
}

TCustomElButtonEdit::~TCustomElButtonEdit() = default;

void TCustomElButtonEdit::SetButtonCaption(const WideString& value) {
  buttonCaption_ = value;
  Changed(TControlChange::Appearance);
}

void TCustomElButtonEdit::SetAltButtonCaption(const WideString& value) {
  altButtonCaption_ = value;
  Changed(TControlChange::Appearance);
}

void TCustomElButtonEdit::SetAltButtonPosition(uint8_t value) {
  // Any non-zero value is kept as 1 (right), so ButtonOrder only ever sees 0 or 1.
  altButtonPosition_ = value == 0 ? 0 : 1;
  Changed(TControlChange::Appearance);
}

void TCustomElButtonEdit::ButtonClick() {
  if (!ButtonEnabled) return;
  // A switch button flips its down state before OnButtonClick, so the handler already sees the new
  // ButtonDown.
  if (ButtonIsSwitch) SetShown<&TCustomElButtonEdit::ButtonDown>(!ButtonDown);
  OnButtonClick(this);
}

void TCustomElButtonEdit::AltButtonClick() {
  if (!AltButtonEnabled) return;
  if (AltButtonIsSwitch) SetShown<&TCustomElButtonEdit::AltButtonDown>(!AltButtonDown);
  OnAltButtonClick(this);
}

std::vector<bool> TCustomElButtonEdit::ButtonOrder() const {
  std::vector<bool> order;
  if (ButtonVisible) order.push_back(false);
  // The alternate button goes before or after the main one. With both visible, position 0 gives
  // {true, false} and position 1 gives {false, true}; one visible gives a single entry, none gives
  // an empty vector.
  if (AltButtonVisible) order.insert(altButtonPosition_ == 0 ? order.begin() : order.end(), true);
  return order;
}

TCustomElComboBox::TCustomElComboBox(TComponent* owner)
    : TCustomElButtonEdit(owner),
      items_(std::make_unique<classes::TLMDWideStringList>()),
      listBox_(std::make_unique<TElComboListBox>(nullptr)),
      canvas_(std::make_unique<classes::TCanvas>()) {
  items_->SetOwnedByParent();
  listBox_->SetOwnedByParent();
  canvas_->SetOwnedByParent();
  items_->OnChange = classes::TNotifyEvent::Bind<&TCustomElComboBox::ItemsChanged>(this);
}

// The callback is cleared before the members are destroyed (which happens after this body), so the
// list cannot call ItemsChanged on a half-destroyed combo.
TCustomElComboBox::~TCustomElComboBox() { items_->OnChange.Clear(); }

void TCustomElComboBox::SetItems(classes::TLMDWideStrings* value) {
  if (value != nullptr) items_->Assign(value);
}

void TCustomElComboBox::ItemsChanged(TObject*) {
  // Only an index beyond the new count is reset; for example, 4 becomes -1 after the list shrinks
  // to 3 items. Text is left as it was.
  if (itemIndex_ >= items_->Count()) itemIndex_ = -1;
  Changed(TControlChange::Items);
}

void TCustomElComboBox::SetItemIndex(int32_t value) {
  // While loading, the value is stored with no range check and no text update.
  if ((ComponentState() & classes::csLoading) != 0) {
    itemIndex_ = value;
    return;
  }
  if (value < -1 || value >= items_->Count()) {
    classes::ListIndexError(value);
  }
  itemIndex_ = value;
  // The base SetText is called directly, so this class's SetText does not look the text up again;
  // with duplicate items that lookup would pick the first match.
  TCustomElButtonEdit::SetText(value < 0 ? WideString() : items_->Strings(value));
  Changed(TControlChange::State);
}

void TCustomElComboBox::SetText(const WideString& value) {
  int index = items_->IndexOf(value);
  // A drop-down list keeps only texts found in Items, plus empty text, which gives index -1 unless
  // an empty item exists.
  if (style_ == csDropDownList && index < 0 && !value.empty()) return;
  itemIndex_ = index;
  TCustomElButtonEdit::SetText(value);
  Changed(TControlChange::State);
}

void TCustomElComboBox::SetStyle(TComboBoxStyle value) {
  style_ = value;
  Changed(TControlChange::Appearance);
}

void TCustomElComboBox::UserSelect(int32_t index) {
  SetItemIndex(index);
  OnSelect(this);
}

void TCustomElComboBox::ButtonClick() {
  if (!ButtonEnabled) return;
  TCustomElButtonEdit::ButtonClick();
  // ButtonEnabled is checked here too, because the base's early return would not stop the drop
  // toggle below.
  SetDroppedDown(!droppedDown_);
}

void TCustomElComboBox::DropDown() {
  if (droppedDown_ || !CanDrop) return;
  OnDropDown(this);
  droppedDown_ = true;
  droppedIndex_ = itemIndex_;
  Changed(TControlChange::State);
}

void TCustomElComboBox::CloseUp(bool acceptValue) {
  if (!droppedDown_) return;
  droppedDown_ = false;
  // Only a changed, in-range index is accepted, so UserSelect's SetItemIndex cannot raise even if
  // Items shrank while the list was open.
  if (acceptValue && droppedIndex_ != itemIndex_ && droppedIndex_ >= -1 && droppedIndex_ < items_->Count()) {
    UserSelect(droppedIndex_);
  }
  Changed(TControlChange::State);
  OnCloseUp(this);
}

void TCustomElComboBox::SetDroppedDown(bool value) {
  if (value) {
    DropDown();
  } else {
    CloseUp(false);
  }
}

void TCustomElComboBox::AutoHistoryUpdate() {
  if (!AutoHistory || Text().empty()) return;
  WideString text = Text();
  int existing = items_->IndexOf(text);
  // ahdFirst always targets 0. For ahdLast with 5 items, a new text goes to 5 (appended) and an
  // existing one to 4, the last slot after the move.
  int target = AutoHistoryDirection == ahdFirst ? 0 : items_->Count() - (existing >= 0 ? 1 : 0);
  if (existing >= 0) {
    if (existing == target) return;
    items_->Move(existing, target);
    OnAutoHistoryItemMove(this, text, target);
  } else {
    items_->Insert(target, text);
    OnAutoHistoryItemAdd(this, text, target);
  }
  // Drop the oldest entries beyond the limit (0: no limit).
  while (AutoHistoryLimit > 0 && items_->Count() > AutoHistoryLimit) {
    items_->Delete(AutoHistoryDirection == ahdFirst ? items_->Count() - 1 : 0);
  }
  itemIndex_ = items_->IndexOf(text);
}

}  // namespace controls

CV_CLASS_INFO(controls::TAltButtonPropHelper)
CV_CLASS_INFO(controls::TCustomElButtonEdit)
CV_CLASS_INFO(controls::TElButtonEdit)
CV_CLASS_INFO(controls::TElComboListBox)
CV_CLASS_INFO(controls::TCustomElComboBox)
CV_CLASS_INFO(controls::TElComboBox)

// The standard controls' behaviour: edit text rules, memo lines, button
// modal results, check and radio states, combo selection.
#include "controls/StdCtrls.h"

#include "controls/Forms.h"

#include "rtl/Exceptions.h"
#include "rtl/SysUtils.h"

namespace controls {

// ---- TCustomLabel ----------------------------------------------------------------------

TCustomLabel::TCustomLabel(TComponent* owner) : TGraphicControl(owner) {
  SetBounds(0, 0, 65, 13);
  SetParentColor(true);
}

void TCustomLabel::SetAlignment(TAlignment value) {
  alignment_ = value;
  Changed(TControlChange::Appearance);
}
void TCustomLabel::SetWordWrap(bool value) {
  wordWrap_ = value;
  Changed(TControlChange::Appearance);
}
void TCustomLabel::SetTransparent(bool value) {
  transparent_ = value;
  Changed(TControlChange::Appearance);
}
void TCustomLabel::SetLayout(TTextLayout value) {
  layout_ = value;
  Changed(TControlChange::Appearance);
}

// ---- TCustomEdit -----------------------------------------------------------------------

TCustomEdit::TCustomEdit(TComponent* owner) : TWinControl(owner) {
  SetBounds(0, 0, 121, 21);
  SetColor(classes::clWindow);
  SetTabStop(true);
}

WideString TCustomEdit::Normalized(const WideString& value) const {
  WideString text = value;
  if (maxLength_ > 0 && text.size() > size_t(maxLength_)) text.resize(size_t(maxLength_));
  if (charCase_ == ecUpperCase) text = rtl::WideUpperCase(text);
  if (charCase_ == ecLowerCase) text = rtl::WideLowerCase(text);
  return text;
}

void TCustomEdit::SetText(const WideString& value) {
  WideString text = Normalized(value);
  if (text == Text()) return;
  TWinControl::SetText(text);
  Change();
}

void TCustomEdit::SetReadOnly(bool value) {
  readOnly_ = value;
  Changed(TControlChange::State);
}
void TCustomEdit::SetMaxLength(int32_t value) {
  maxLength_ = value < 0 ? 0 : value;
  Changed(TControlChange::State);
}
void TCustomEdit::SetPasswordChar(char value) {
  passwordChar_ = value;
  Changed(TControlChange::Appearance);
}
void TCustomEdit::SetCharCase(TEditCharCase value) {
  charCase_ = value;
  SetText(Text());
}
void TCustomEdit::SetBorderStyle(uint8_t value) {
  borderStyle_ = value;
  Changed(TControlChange::Appearance);
}

TEdit::TEdit(TComponent* owner) : TCustomEdit(owner) {}

// ---- TMemo -----------------------------------------------------------------------------

TMemo::TMemo(TComponent* owner) : TCustomEdit(owner), lines_(std::make_unique<classes::TStringList>()) {
  SetBounds(0, 0, 185, 89);
  lines_->SetOwnedByParent();
  lines_->OnChange = classes::TNotifyEvent::Bind<&TMemo::LinesChanged>(this);
}

TMemo::~TMemo() { lines_->OnChange.Clear(); }

void TMemo::SetLines(classes::TStrings* value) {
  if (value != nullptr) lines_->Assign(value);
}

void TMemo::LinesChanged(TObject*) {
  if (syncing_) return;
  syncing_ = true;
  std::string text = lines_->Text();
  // The lines' text ends every line with CRLF; the memo's has no last one.
  if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0) text.resize(text.size() - 2);
  TCustomEdit::SetText(rtl::AnsiToWide(text));
  syncing_ = false;
}

void TMemo::SetText(const WideString& value) {
  if (syncing_) return;
  syncing_ = true;
  lines_->SetText(rtl::WideToAnsi(value));
  syncing_ = false;
  TCustomEdit::SetText(value);
}

void TMemo::SetScrollBars(TScrollStyle value) {
  scrollBars_ = value;
  Changed(TControlChange::Appearance);
}
void TMemo::SetWordWrap(bool value) {
  wordWrap_ = value;
  Changed(TControlChange::Appearance);
}
void TMemo::SetAlignment(TAlignment value) {
  alignment_ = value;
  Changed(TControlChange::Appearance);
}

// ---- TButton ---------------------------------------------------------------------------

TButton::TButton(TComponent* owner) : TWinControl(owner) {
  SetBounds(0, 0, 75, 25);
  SetTabStop(true);
}

void EndModalWith(const TControl& button, TModalResult result) {
  if (result == mrNone) return;
  if (TCustomForm* form = button.ParentForm()) form->SetModalResult(result);
}

void TButton::Click() {
  // The modal result first, so OnClick may still change it.
  EndModalWith(*this, modalResult_);
  TWinControl::Click();
}

// ---- check boxes and radio buttons -----------------------------------------------------

TCustomCheckBox::TCustomCheckBox(TComponent* owner) : TWinControl(owner) {
  SetBounds(0, 0, 97, 17);
  SetParentColor(true);
  SetTabStop(true);
}

void TCustomCheckBox::SetState(TCheckBoxState value) {
  if (value == cbGrayed && !allowGrayed_) value = cbUnchecked;
  if (value == state_) return;
  state_ = value;
  Changed(TControlChange::State);
  Click();
}

void TCustomCheckBox::SetAlignment(uint8_t value) {
  alignment_ = value;
  Changed(TControlChange::Appearance);
}

TCheckBoxState NextCheckState(TCheckBoxState state, bool allowGrayed) {
  switch (state) {
    case cbUnchecked: return cbChecked;
    case cbChecked: return allowGrayed ? cbGrayed : cbUnchecked;
    case cbGrayed: break;
  }
  return cbUnchecked;
}

void TCustomCheckBox::Toggle() { SetState(NextCheckState(state_, allowGrayed_)); }

TRadioButton::TRadioButton(TComponent* owner) : TWinControl(owner) { SetBounds(0, 0, 113, 17); }

void TRadioButton::SetChecked(bool value) {
  if (value == checked_) return;
  checked_ = value;
  Changed(TControlChange::State);
  if (!value) return;
  UncheckRadioSiblings(*this);
  Click();
}

// ---- TCustomComboBox -------------------------------------------------------------------

TCustomComboBox::TCustomComboBox(TComponent* owner)
    : TWinControl(owner), items_(std::make_unique<classes::TStringList>()) {
  SetBounds(0, 0, 145, 21);
  SetColor(classes::clWindow);
  SetTabStop(true);
  items_->SetOwnedByParent();
  items_->OnChange = classes::TNotifyEvent::Bind<&TCustomComboBox::ItemsChanged>(this);
}

TCustomComboBox::~TCustomComboBox() { items_->OnChange.Clear(); }

void TCustomComboBox::SetItems(classes::TStrings* value) {
  if (value != nullptr) items_->Assign(value);
}

void TCustomComboBox::ItemsChanged(TObject*) {
  if (itemIndex_ >= items_->Count()) itemIndex_ = -1;
  Changed(TControlChange::Items);
}

void TCustomComboBox::SetItemIndex(int32_t value) {
  // While the form stream loads, ItemIndex may come before Items.
  if ((ComponentState() & classes::csLoading) != 0) {
    itemIndex_ = value;
    return;
  }
  if (value < -1 || value >= items_->Count()) classes::ListIndexError(value);
  itemIndex_ = value;
  TWinControl::SetText(value < 0 ? WideString() : rtl::AnsiToWide(items_->Strings(value)));
  Changed(TControlChange::State);
}

void TCustomComboBox::SetStyle(TComboBoxStyle value) {
  style_ = value;
  Changed(TControlChange::Appearance);
}

void TCustomComboBox::SetSorted(bool value) {
  sorted_ = value;
  items_->SetSorted(value);
}

void TCustomComboBox::SetText(const WideString& value) {
  int index = items_->IndexOf(rtl::WideToAnsi(value));
  if (style_ == csDropDownList && index < 0 && !value.empty()) return;
  itemIndex_ = index;
  TWinControl::SetText(value);
  Changed(TControlChange::State);
}

void TCustomComboBox::UserSelect(int32_t index) {
  SetItemIndex(index);
  OnSelect(this);
  OnChange(this);
}

// ---- TGroupBox -------------------------------------------------------------------------

TGroupBox::TGroupBox(TComponent* owner) : TCustomControl(owner) {
  SetBounds(0, 0, 185, 105);
  SetParentColor(true);
}

}  // namespace controls

// The standard controls' behaviour: edit text rules, memo lines, button
// modal results, check and radio states, combo selection.
#include "controls/StdCtrls.h"

#include "controls/Forms.h"

#include "rtl/Exceptions.h"
#include "rtl/SysUtils.h"

#include <algorithm>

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
  // While the stream is still being read, resizing waits; Loaded adjusts once all properties are
  // in.
  if (!Reading()) AdjustBounds();
}
void TCustomLabel::SetAutoSize(bool value) {
  autoSize_ = value;
  if (!Reading()) AdjustBounds();
}
void TCustomLabel::Loaded() {
  TGraphicControl::Loaded();
  // Applies AutoSize once, with the caption, font and alignment that were read.
  AdjustBounds();
}
void TCustomLabel::AdjustBounds() {
  // Only a single-line auto-sized label is resized; a word-wrapped one keeps the size it was
  // given.
  if (!autoSize_ || wordWrap_ || Reading()) return;
  // What the label shows: "&x" is an underlined x, "&&" one ampersand.
  WideString shown;
  const WideString& caption = Caption();
  for (size_t i = 0; i < caption.size(); ++i) {
    // Trace: "&Save && Exit" becomes "Save & Exit". A lone "&" as the last character is kept,
    // since nothing follows it.
    if (caption[i] == u'&' && i + 1 < caption.size()) ++i;
    shown += caption[i];
  }
  // An empty caption is measured as one space, so the label still gets a measured height.
  if (shown.empty()) shown = u" ";
  const classes::TPoint extent = TextExtent(*Font(), shown);
  int32_t left = Left();
  // A right-justified label keeps its right edge: Left 10, Width 65, new width 40 gives Left 35,
  // so the right edge stays at 75.
  if (alignment_ == taRightJustify) left += Width() - extent.X;
  SetBounds(left, Top(), extent.X, extent.Y);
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
  // MaxLength 0 means no limit. The text is cut first and its case changed after: MaxLength 3 with
  // ecUpperCase turns "abcd" into "ABC".
  if (maxLength_ > 0 && text.size() > size_t(maxLength_)) text.resize(size_t(maxLength_));
  if (charCase_ == ecUpperCase) text = rtl::WideUpperCase(text);
  if (charCase_ == ecLowerCase) text = rtl::WideLowerCase(text);
  return text;
}

void TCustomEdit::SetText(const WideString& value) {
  WideString text = Normalized(value);
  // Compares after normalizing, so Change runs only when the stored text really differs.
  if (text == Text()) return;
  TWinControl::SetText(text);
  Change();
}

void TCustomEdit::SetReadOnly(bool value) {
  readOnly_ = value;
  Changed(TControlChange::State);
}
void TCustomEdit::SetMaxLength(int32_t value) {
  // A negative length is stored as 0, meaning no limit; the current text stays as it is until the
  // next SetText.
  maxLength_ = value < 0 ? 0 : value;
  Changed(TControlChange::State);
}
void TCustomEdit::SetPasswordChar(char value) {
  passwordChar_ = value;
  Changed(TControlChange::Appearance);
}
void TCustomEdit::SetCharCase(TEditCharCase value) {
  charCase_ = value;
  // Passes the current text through Normalized again, so existing text takes the new case and
  // Change runs if it differs.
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
  // Edits made through Lines reach the memo's text through LinesChanged.
  lines_->OnChange = classes::TNotifyEvent::Bind<&TMemo::LinesChanged>(this);
}

// Cleared first, so a change the list reports while it is being destroyed cannot reach
// LinesChanged of a memo that is going away.
TMemo::~TMemo() { lines_->OnChange.Clear(); }

void TMemo::SetLines(classes::TStrings* value) {
  // A nullptr is ignored; otherwise the contents are copied and the memo keeps its own list.
  if (value != nullptr) lines_->Assign(value);
}

void TMemo::LinesChanged(TObject*) {
  // The guard stops the loop text→lines→text. It calls TCustomEdit::SetText directly, so Lines is
  // not rewritten. Trace: lines "a","b" give "a\r\nb\r\n", stored as "a\r\nb".
  if (syncing_) return;
  syncing_ = true;
  std::string text = lines_->Text();
  // The lines' text ends every line with CRLF; the memo's has no last one.
  if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0) text.resize(text.size() - 2);
  TCustomEdit::SetText(rtl::AnsiToWide(text));
  syncing_ = false;
}

void TMemo::SetText(const WideString& value) {
  // A call made while a sync is under way, such as from a change handler fired by LinesChanged,
  // does nothing.
  if (syncing_) return;
  syncing_ = true;
  // Lines is filled under the guard, so the LinesChanged callback returns early; the edit's own
  // text is set afterwards, with its length and case rules.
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
  // A button with mrNone leaves the form's result alone; a control with no parent form changes
  // nothing.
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
  // Grayed is stored only when AllowGrayed is set; otherwise it becomes unchecked. Setting the
  // current state again changes nothing and calls no Click.
  if (value == cbGrayed && !allowGrayed_) value = cbUnchecked;
  if (value == state_) return;
  state_ = value;
  Changed(TControlChange::State);
  // Any real change calls Click, whether it came from the user or from code.
  Click();
}

void TCustomCheckBox::SetAlignment(uint8_t value) {
  alignment_ = value;
  Changed(TControlChange::Appearance);
}

// The cycle is unchecked, checked, grayed (only with AllowGrayed), then unchecked again.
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
  // Only checking calls UncheckRadioSiblings and Click; unchecking just stores the state.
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
  // Trace: ItemIndex 4, and the list shrinks to 3 items, so the index becomes -1. The shown text
  // is not cleared here.
  if (itemIndex_ >= items_->Count()) itemIndex_ = -1;
  Changed(TControlChange::Items);
}

void TCustomComboBox::SetItemIndex(int32_t value) {
  // While the form stream loads, ItemIndex may come before Items.
  if ((ComponentState() & classes::csLoading) != 0) {
    // Stored without a range check, since Items may not be read yet.
    itemIndex_ = value;
    return;
  }
  // -1 is allowed and clears the text; any other out-of-range value goes to ListIndexError.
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
  // Trace with items "A","B" in csDropDownList: SetText("C") is ignored, while SetText("") clears
  // both text and index. In other styles unknown text is kept with index -1.
  if (style_ == csDropDownList && index < 0 && !value.empty()) return;
  itemIndex_ = index;
  TWinControl::SetText(value);
  Changed(TControlChange::State);
}

void TCustomComboBox::UserSelect(int32_t index) {
  // Unlike a plain SetItemIndex, the user path then fires OnSelect and OnChange, in that order.
  SetItemIndex(index);
  OnSelect(this);
  OnChange(this);
}

// ---- TGroupBox -------------------------------------------------------------------------

TGroupBox::TGroupBox(TComponent* owner) : TCustomControl(owner) {
  SetBounds(0, 0, 185, 105);
  SetParentColor(true);
}

// ---- TCustomListBox --------------------------------------------------------------------

TCustomListBox::TCustomListBox(TComponent* owner)
    : TWinControl(owner), items_(std::make_unique<classes::TStringList>()) {
  SetBounds(0, 0, 121, 97);
  SetColor(classes::clWindow);
  SetTabStop(true);
  items_->SetOwnedByParent();
  items_->OnChange = classes::TNotifyEvent::Bind<&TCustomListBox::ItemsChanged>(this);
}

TCustomListBox::~TCustomListBox() { items_->OnChange.Clear(); }

void TCustomListBox::SetItems(classes::TStrings* value) {
  if (value != nullptr) items_->Assign(value);
}

void TCustomListBox::ItemsChanged(TObject*) {
  // Marks do not follow their items through an insertion or a sort: the
  // list cannot tell which item moved where, so a change drops them.
  selected_.assign(multiSelect_ ? size_t(items_->Count()) : 0, false);
  bool loading = (ComponentState() & classes::csLoading) != 0;
  // While loading, the index is kept even when Items has not arrived yet; Loaded checks it
  // afterwards.
  if (!loading && itemIndex_ >= items_->Count()) itemIndex_ = -1;
  if (topIndex_ >= items_->Count()) topIndex_ = 0;
  Changed(TControlChange::Items);
}

void TCustomListBox::SetItemIndex(int32_t value) {
  if ((ComponentState() & classes::csLoading) != 0) {
    itemIndex_ = value;
    return;
  }
  if (value < -1 || value >= items_->Count()) classes::ListIndexError(value);
  itemIndex_ = value;
  // Marks the new current item without clearing other marks.
  if (multiSelect_ && value >= 0) selected_[size_t(value)] = true;
  Changed(TControlChange::State);
}

void TCustomListBox::Loaded() {
  TWinControl::Loaded();
  // A streamed index outside -1..Count-1 becomes -1.
  if (itemIndex_ < -1 || itemIndex_ >= items_->Count()) itemIndex_ = -1;
  Changed(TControlChange::State);
}

void TCustomListBox::SetMultiSelect(bool value) {
  multiSelect_ = value;
  // Switching the mode drops every mark; the current item, when valid, is marked again.
  selected_.assign(value ? size_t(items_->Count()) : 0, false);
  if (value && itemIndex_ >= 0 && itemIndex_ < items_->Count()) selected_[size_t(itemIndex_)] = true;
  Changed(TControlChange::State);
}

bool TCustomListBox::Selected(int32_t index) const {
  if (index < 0 || index >= items_->Count()) classes::ListIndexError(index);
  return multiSelect_ ? bool(selected_[size_t(index)]) : index == itemIndex_;
}

void TCustomListBox::SetSelected(int32_t index, bool value) {
  if (index < 0 || index >= items_->Count()) classes::ListIndexError(index);
  if (multiSelect_) {
    selected_[size_t(index)] = value;
  } else if (value) {
    itemIndex_ = index;
  } else if (index == itemIndex_) {
    itemIndex_ = -1;
  }
  Changed(TControlChange::State);
}

int32_t TCustomListBox::SelCount() const {
  if (!multiSelect_) return -1;  // as the class library answers for single-select lists
  int32_t n = 0;
  for (bool b : selected_) n += b ? 1 : 0;
  return n;
}

void TCustomListBox::SetSorted(bool value) {
  sorted_ = value;
  items_->SetSorted(value);
}

void TCustomListBox::SetTopIndex(int32_t value) {
  // An out-of-range value is ignored without error; on an empty list every value is.
  if (value < 0 || value >= items_->Count()) return;
  topIndex_ = value;
  Changed(TControlChange::State);
}

void TCustomListBox::SetColumns(int32_t value) {
  columns_ = value < 0 ? 0 : value;
  Changed(TControlChange::Appearance);
}

void TCustomListBox::SetBorderStyle(uint8_t value) {
  borderStyle_ = value;
  Changed(TControlChange::Appearance);
}

void TCustomListBox::UserSelect(int32_t index) {
  // Out-of-range input is ignored here, where SetItemIndex calls ListIndexError. In multi-select
  // mode the one item replaces all marks.
  if (index < -1 || index >= items_->Count()) return;
  itemIndex_ = index;
  if (multiSelect_) {
    selected_.assign(selected_.size(), false);
    if (index >= 0) selected_[size_t(index)] = true;
  }
  Changed(TControlChange::State);
  Click();
}

void TCustomListBox::UserSetSelection(const std::vector<bool>& marks, int32_t current) {
  // The marks must match the item count exactly; an out-of-range current leaves ItemIndex as it
  // was, while the marks are still taken.
  if (!multiSelect_ || marks.size() != selected_.size()) return;
  selected_ = marks;
  if (current >= -1 && current < items_->Count()) itemIndex_ = current;
  Changed(TControlChange::State);
  Click();
}

// ---- TScrollBar ------------------------------------------------------------------------

TScrollBar::TScrollBar(TComponent* owner) : TWinControl(owner) {
  SetBounds(0, 0, 121, 16);
  SetTabStop(true);
}

void TScrollBar::SetKind(TScrollBarKind value) {
  if (value == kind_) return;
  kind_ = value;
  // Turning the bar turns its bounds with it, as the class library does.
  if ((ComponentState() & classes::csLoading) == 0) SetBounds(Left(), Top(), Height(), Width());
  Changed(TControlChange::Appearance);
}

void TScrollBar::SetParams(int32_t position, int32_t min, int32_t max) {
  bool loading = (ComponentState() & classes::csLoading) != 0;
  // While loading, the values are stored raw and Loaded reconciles them. Trace: min 0, max 100,
  // position 150 is clamped to 100, and OnChange fires only if that differs from the old position.
  if (max < min && !loading) throw EInvalidOperation("Scroll bar property out of range");
  min_ = min;
  max_ = max;
  if (!loading) position = std::clamp(position, min, max);
  bool moved = position != position_;
  position_ = position;
  Changed(TControlChange::State);
  if (moved && !loading) OnChange(this);
}

void TScrollBar::Loaded() {
  TWinControl::Loaded();
  // Trace: min 10, max 5 makes max 10, so the position is clamped to 10.
  if (max_ < min_) max_ = min_;
  position_ = std::clamp(position_, min_, max_);
  Changed(TControlChange::State);
}

void TScrollBar::SetPageSize(int32_t value) {
  pageSize_ = std::max(value, 0);
  Changed(TControlChange::State);
}

void TScrollBar::UserScroll(TScrollCode code, int32_t position) {
  int32_t pos = position;
  // OnScroll gets the position by reference and may change it before SetPosition applies it.
  OnScroll(this, code, pos);
  SetPosition(pos);
}

}  // namespace controls

CV_CLASS_INFO(controls::TCustomLabel)
CV_CLASS_INFO(controls::TLabel)
CV_CLASS_INFO(controls::TCustomEdit)
CV_CLASS_INFO(controls::TEdit)
CV_CLASS_INFO(controls::TMemo)
CV_CLASS_INFO(controls::TButton)
CV_CLASS_INFO(controls::TCustomCheckBox)
CV_CLASS_INFO(controls::TCheckBox)
CV_CLASS_INFO(controls::TRadioButton)
CV_CLASS_INFO(controls::TCustomComboBox)
CV_CLASS_INFO(controls::TComboBox)
CV_CLASS_INFO(controls::TGroupBox)
CV_CLASS_INFO(controls::TCustomListBox)
CV_CLASS_INFO(controls::TListBox)
CV_CLASS_INFO(controls::TScrollBar)

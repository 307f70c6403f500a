// The class library's standard controls that designed forms may hold:
// labels, edits, memos, buttons, check boxes, radio buttons, combo boxes and
// group boxes. Forms made by the product's designer may contain them beside
// the pack's controls (ElEdits.h and the others), so the form stream and
// form scripts know them too.
#pragma once

#include "controls/Controls.h"

namespace controls {

CV_ENUM(TComboBoxStyle, csDropDown, csSimple, csDropDownList, csOwnerDrawFixed, csOwnerDrawVariable)
CV_ENUM(TListBoxStyle, lbStandard, lbOwnerDrawFixed, lbOwnerDrawVariable)
CV_ENUM(TScrollBarKind, sbHorizontal, sbVertical)
CV_ENUM(TScrollCode, scLineUp, scLineDown, scPageUp, scPageDown, scPosition, scTrack, scTop, scBottom, scEndScroll)
CV_EVENT(TScrollEvent, "Sender: TObject; ScrollCode: TScrollCode; var ScrollPos: Integer",
         void(TObject* Sender, TScrollCode ScrollCode, int32_t& ScrollPos))

class TCustomLabel : public TGraphicControl {
  CV_CLASS(TCustomLabel, TGraphicControl)
 public:
  explicit TCustomLabel(TComponent* owner);

  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment value);
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool value);
  bool WordWrap() const { return wordWrap_; }
  void SetWordWrap(bool value);
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool value);
  TTextLayout Layout() const { return layout_; }
  void SetLayout(TTextLayout value);
  void Loaded() override;

 protected:
  // With AutoSize, the label takes the size of its caption in its font (a
  // space for an empty caption, the width kept when it wraps words); a
  // right-aligned label keeps its right edge.
  void AdjustBounds() override;

 private:
  TAlignment alignment_ = taLeftJustify;
  bool autoSize_ = true;
  bool wordWrap_ = false;
  bool transparent_ = false;
  TTextLayout layout_ = tlTop;
};

class TLabel : public TCustomLabel {
  CV_CLASS(TLabel, TCustomLabel)
 public:
  explicit TLabel(TComponent* owner) : TCustomLabel(owner) {}

 private:
  CV_PUBLISHED(p) {
    CV_PR(Alignment).Default(taLeftJustify);
    CV_ANCHORS_PR;
    CV_PR(AutoSize).Default(true);
    CV_PR(Caption);
    CV_COLOR_PR(Color, classes::clBtnFace);
    CV_PR(Enabled).Default(true);
    CV_FONT_PR;
    CV_PR(Layout).Default(tlTop);
    CV_PR(ParentColor).Default(true);
    CV_PR(ParentFont).Default(true);
    CV_PR(ParentShowHint).Default(true);
    CV_PR(PopupMenu);
    CV_PR(ShowHint).Default(false);
    CV_PR(Transparent).Default(false);
    CV_PR(Visible).Default(true);
    CV_PR(WordWrap).Default(false);
    CV_EV(OnClick);
    CV_EV(OnDblClick);
    CV_DRAG_EVENTS;
    CV_MOUSE_EVENTS;
  }
};

// Edits: Text is the control's text; OnChange follows every change of it,
// whether a script or the user made it.
class TCustomEdit : public TWinControl {
  CV_CLASS(TCustomEdit, TWinControl)
 public:
  explicit TCustomEdit(TComponent* owner);

  void SetText(const WideString& value) override;
  // What the peer calls when the user typed: the same as SetText.
  void UserSetText(const WideString& value) { SetText(value); }

  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool value);
  int32_t MaxLength() const { return maxLength_; }
  void SetMaxLength(int32_t value);
  char PasswordChar() const { return passwordChar_; }
  void SetPasswordChar(char value);
  TEditCharCase CharCase() const { return charCase_; }
  void SetCharCase(TEditCharCase value);
  bool AutoSelect() const { return autoSelect_; }
  void SetAutoSelect(bool value) { autoSelect_ = value; }
  uint8_t BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(uint8_t value);

  TNotifyEvent OnChange;

 protected:
  // Text as the edit holds it: cut to MaxLength, case changed by CharCase.
  WideString Normalized(const WideString& value) const;
  virtual void Change() { OnChange(this); }

 private:
  bool readOnly_ = false;
  int32_t maxLength_ = 0;
  char passwordChar_ = 0;
  TEditCharCase charCase_ = ecNormal;
  bool autoSelect_ = true;
  uint8_t borderStyle_ = 1;  // bsSingle
};

#define CV_EDIT_COMMON_PROPS                                                                  \
  CV_PR(BorderStyle).Type(BorderStyleTypeInfo()).Default(uint8_t(1));                        \
  CV_PR(CharCase).Default(ecNormal);                                                         \
  CV_COLOR_PR(Color, classes::clWindow);                                                     \
  CV_PR(Ctl3D).Default(true);                                                                \
  CV_PR(DragCursor).Type(CursorTypeInfo()).Default(TCursor(-12));                            \
  CV_PR(DragMode).Default(dmManual);                                                         \
  CV_PR(Enabled).Default(true);                                                              \
  CV_FONT_PR;                                                                                \
  CV_PR(MaxLength).Default(0);                                                               \
  CV_PR(ParentColor).Default(false);                                                         \
  CV_PR(ParentCtl3D).Default(true);                                                          \
  CV_PR(ParentFont).Default(true);                                                           \
  CV_PR(ParentShowHint).Default(true);                                                       \
  CV_PR(PopupMenu);                                                                          \
  CV_PR(ReadOnly).Default(false);                                                            \
  CV_PR(ShowHint).Default(false);                                                            \
  CV_PR(TabOrder).Default(-1);                                                               \
  CV_PR(TabStop).Default(true);                                                              \
  CV_PR(Visible).Default(true);                                                              \
  CV_EV(OnChange);                                                                           \
  CV_EV(OnClick);                                                                            \
  CV_EV(OnDblClick);                                                                         \
  CV_DRAG_EVENTS;                                                                            \
  CV_EV(OnEnter);                                                                            \
  CV_EV(OnExit);                                                                             \
  CV_KEY_EVENTS;                                                                             \
  CV_MOUSE_EVENTS

class TEdit : public TCustomEdit {
  CV_CLASS(TEdit, TCustomEdit)
 public:
  explicit TEdit(TComponent* owner);

 private:
  CV_PUBLISHED(p) {
    CV_ANCHORS_PR;
    CV_PR(AutoSelect).Default(true);
    CV_PR(PasswordChar).Default(char(0));
    CV_PR(Text);
    CV_EDIT_COMMON_PROPS;
  }
};

// A memo's text is its Lines joined with CRLF; either side may be set.
class TMemo : public TCustomEdit {
  CV_CLASS(TMemo, TCustomEdit)
 public:
  explicit TMemo(TComponent* owner);
  ~TMemo() override;

  classes::TStrings* Lines() const { return lines_.get(); }
  void SetLines(classes::TStrings* value);
  void SetText(const WideString& value) override;
  TScrollStyle ScrollBars() const { return scrollBars_; }
  void SetScrollBars(TScrollStyle value);
  bool WordWrap() const { return wordWrap_; }
  void SetWordWrap(bool value);
  bool WantReturns() const { return wantReturns_; }
  void SetWantReturns(bool value) { wantReturns_ = value; }
  bool WantTabs() const { return wantTabs_; }
  void SetWantTabs(bool value) { wantTabs_ = value; }
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment value);

 private:
  CV_PUBLISHED(p) {
    CV_PR(Alignment).Default(taLeftJustify);
    CV_ANCHORS_PR;
    CV_PR(Lines);
    CV_PR(ScrollBars).Default(ssNone);
    CV_PR(WantReturns).Default(true);
    CV_PR(WantTabs).Default(false);
    CV_PR(WordWrap).Default(true);
    CV_EDIT_COMMON_PROPS;
  }
  void LinesChanged(TObject* sender);

  std::unique_ptr<classes::TStringList> lines_;
  TScrollStyle scrollBars_ = ssNone;
  bool wordWrap_ = true;
  bool wantReturns_ = true;
  bool wantTabs_ = false;
  TAlignment alignment_ = taLeftJustify;
  bool syncing_ = false;
};

// Clicking a button with a ModalResult ends its form's modal loop with it.
class TButton : public TWinControl {
  CV_CLASS(TButton, TWinControl)
 public:
  explicit TButton(TComponent* owner);

  bool Cancel() const { return cancel_; }
  void SetCancel(bool value) { cancel_ = value; }
  bool Default() const { return default_; }
  void SetDefault(bool value) { default_ = value; }
  TModalResult ModalResult() const { return modalResult_; }
  void SetModalResult(TModalResult value) { modalResult_ = value; }
  void Click() override;

 private:
  CV_PUBLISHED(p) {
    CV_ANCHORS_PR;
    CV_PR(Cancel).Default(false);
    CV_PR(Caption);
    CV_PR(Default).Default(false);
    CV_PR(DragCursor).Type(CursorTypeInfo()).Default(TCursor(-12));
    CV_PR(DragMode).Default(dmManual);
    CV_PR(Enabled).Default(true);
    CV_FONT_PR;
    CV_PR(ModalResult).Type(ModalResultTypeInfo()).Default(mrNone);
    CV_PR(ParentFont).Default(true);
    CV_PR(ParentShowHint).Default(true);
    CV_PR(PopupMenu);
    CV_PR(ShowHint).Default(false);
    CV_PR(TabOrder).Default(-1);
    CV_PR(TabStop).Default(true);
    CV_PR(Visible).Default(true);
    CV_EV(OnClick);
    CV_DRAG_EVENTS;
    CV_EV(OnEnter);
    CV_EV(OnExit);
    CV_KEY_EVENTS;
    CV_MOUSE_EVENTS;
  }
  bool cancel_ = false;
  bool default_ = false;
  TModalResult modalResult_ = mrNone;
};

// Sets a form's modal result from a clicked button of any class.
void EndModalWith(const TControl& button, TModalResult result);

// The state a click gives: unchecked, checked(, grayed with AllowGrayed),
// round again.
TCheckBoxState NextCheckState(TCheckBoxState state, bool allowGrayed);

// Check boxes: State is the value, Checked its two-state view; every change
// of state fires OnClick, as the class library does.
class TCustomCheckBox : public TWinControl {
  CV_CLASS(TCustomCheckBox, TWinControl)
 public:
  explicit TCustomCheckBox(TComponent* owner);

  TCheckBoxState State() const { return state_; }
  // cbGrayed is taken only when AllowGrayed is true.
  void SetState(TCheckBoxState value);
  bool Checked() const { return state_ == cbChecked; }
  void SetChecked(bool value) { SetState(value ? cbChecked : cbUnchecked); }
  bool AllowGrayed() const { return allowGrayed_; }
  void SetAllowGrayed(bool value) { allowGrayed_ = value; }
  uint8_t Alignment() const { return alignment_; }
  void SetAlignment(uint8_t value);
  // The user clicked: the next state in unchecked, checked(, grayed) order.
  void Toggle();

 private:
  TCheckBoxState state_ = cbUnchecked;
  bool allowGrayed_ = false;
  uint8_t alignment_ = 1;  // taRightJustify: the text right of the box
};

class TCheckBox : public TCustomCheckBox {
  CV_CLASS(TCheckBox, TCustomCheckBox)
 public:
  explicit TCheckBox(TComponent* owner) : TCustomCheckBox(owner) {}

 private:
  CV_PUBLISHED(p) {
    CV_PR(Alignment).Type(LeftRightTypeInfo()).Default(uint8_t(1));
    CV_PR(AllowGrayed).Default(false);
    CV_ANCHORS_PR;
    CV_PR(Caption);
    CV_PR(Checked).Default(false);
    CV_COLOR_PR(Color, classes::clBtnFace);
    CV_PR(Ctl3D).Default(true);
    CV_PR(Enabled).Default(true);
    CV_FONT_PR;
    CV_PR(ParentColor).Default(true);
    CV_PR(ParentFont).Default(true);
    CV_PR(ParentShowHint).Default(true);
    CV_PR(PopupMenu);
    CV_PR(ShowHint).Default(false);
    CV_PR(State).Default(cbUnchecked);
    CV_PR(TabOrder).Default(-1);
    CV_PR(TabStop).Default(true);
    CV_PR(Visible).Default(true);
    CV_EV(OnClick);
    CV_DRAG_EVENTS;
    CV_EV(OnEnter);
    CV_EV(OnExit);
    CV_KEY_EVENTS;
    CV_MOUSE_EVENTS;
  }
};

// Checking a radio button unchecks the radio buttons beside it (same
// parent, any radio class).
class TRadioButton : public TWinControl {
  CV_CLASS(TRadioButton, TWinControl)
 public:
  explicit TRadioButton(TComponent* owner);

  bool Checked() const { return checked_; }
  void SetChecked(bool value);
  uint8_t Alignment() const { return alignment_; }
  void SetAlignment(uint8_t value) {
    alignment_ = value;
    Changed(TControlChange::Appearance);
  }

 private:
  CV_PUBLISHED(p) {
    CV_PR(Alignment).Type(LeftRightTypeInfo()).Default(uint8_t(1));
    CV_ANCHORS_PR;
    CV_PR(Caption);
    CV_PR(Checked).Default(false);
    CV_COLOR_PR(Color, classes::clBtnFace);
    CV_PR(Enabled).Default(true);
    CV_FONT_PR;
    CV_PR(ParentFont).Default(true);
    CV_PR(ShowHint).Default(false);
    CV_PR(TabOrder).Default(-1);
    CV_PR(Visible).Default(true);
    CV_EV(OnClick);
    CV_EV(OnDblClick);
    CV_EV(OnEnter);
    CV_EV(OnExit);
    CV_KEY_EVENTS;
    CV_MOUSE_EVENTS;
  }
  bool checked_ = false;
  uint8_t alignment_ = 1;  // taRightJustify
};

// Unchecks the radio buttons of `checked`'s own class beside it. The class
// library's radio buttons and the pack's each turn off only their own kind,
// so a parent holding both keeps one of each checked.
template <class Radio>
void UncheckRadioSiblings(Radio& checked) {
  TWinControl* parent = checked.Parent();
  if (parent == nullptr) return;
  for (int i = 0; i < parent->ControlCount(); ++i) {
    TControl* c = parent->Controls(i);
    if (c != &checked && c->InheritsFrom(Radio::StaticClassInfo())) static_cast<Radio*>(c)->SetChecked(false);
  }
}

// Combo boxes: ItemIndex selects an item and sets Text; -1 selects none.
// Text may hold anything unless the style is a drop-down list.
class TCustomComboBox : public TWinControl {
  CV_CLASS(TCustomComboBox, TWinControl)
 public:
  explicit TCustomComboBox(TComponent* owner);
  ~TCustomComboBox() override;

  classes::TStrings* Items() const { return items_.get(); }
  void SetItems(classes::TStrings* value);
  int32_t ItemIndex() const { return itemIndex_; }
  // Raises EListError for an index outside -1 .. Count-1.
  void SetItemIndex(int32_t value);
  TComboBoxStyle Style() const { return style_; }
  void SetStyle(TComboBoxStyle value);
  bool Sorted() const { return sorted_; }
  void SetSorted(bool value);
  int32_t DropDownCount() const { return dropDownCount_; }
  void SetDropDownCount(int32_t value) { dropDownCount_ = value; }
  void SetText(const WideString& value) override;
  // What the peer calls when the user picked an item: OnSelect and OnChange.
  void UserSelect(int32_t index);

  TNotifyEvent OnChange;
  TNotifyEvent OnSelect;
  TNotifyEvent OnDropDown;
  TNotifyEvent OnCloseUp;

 private:
  void ItemsChanged(TObject* sender);

  std::unique_ptr<classes::TStringList> items_;
  int32_t itemIndex_ = -1;
  TComboBoxStyle style_ = csDropDown;
  bool sorted_ = false;
  int32_t dropDownCount_ = 8;
};

class TComboBox : public TCustomComboBox {
  CV_CLASS(TComboBox, TCustomComboBox)
 public:
  explicit TComboBox(TComponent* owner) : TCustomComboBox(owner) {}

 private:
  CV_PUBLISHED(p) {
    CV_PR(Style).Default(csDropDown);
    CV_ANCHORS_PR;
    CV_COLOR_PR(Color, classes::clWindow);
    CV_PR(Ctl3D).Default(true);
    CV_PR(DropDownCount).Default(8);
    CV_PR(Enabled).Default(true);
    CV_FONT_PR;
    CV_PR(ItemIndex).Default(-1);
    CV_PR(ParentColor).Default(false);
    CV_PR(ParentFont).Default(true);
    CV_PR(ParentShowHint).Default(true);
    CV_PR(PopupMenu);
    CV_PR(ShowHint).Default(false);
    CV_PR(Sorted).Default(false);
    CV_PR(TabOrder).Default(-1);
    CV_PR(TabStop).Default(true);
    CV_PR(Text);
    CV_PR(Visible).Default(true);
    CV_EV(OnChange);
    CV_EV(OnClick);
    CV_EV(OnCloseUp);
    CV_EV(OnDblClick);
    CV_EV(OnDropDown);
    CV_EV(OnEnter);
    CV_EV(OnExit);
    CV_KEY_EVENTS;
    CV_EV(OnSelect);
    CV_PR(Items);
  }
};

class TGroupBox : public TCustomControl {
  CV_CLASS(TGroupBox, TCustomControl)
 public:
  explicit TGroupBox(TComponent* owner);

 private:
  CV_PUBLISHED(p) {
    CV_ANCHORS_PR;
    CV_PR(Caption);
    CV_COLOR_PR(Color, classes::clBtnFace);
    CV_PR(Ctl3D).Default(true);
    CV_PR(Enabled).Default(true);
    CV_FONT_PR;
    CV_PR(ParentColor).Default(true);
    CV_PR(ParentFont).Default(true);
    CV_PR(ShowHint).Default(false);
    CV_PR(TabOrder).Default(-1);
    CV_PR(Visible).Default(true);
    CV_EV(OnClick);
    CV_EV(OnDblClick);
    CV_EV(OnEnter);
    CV_EV(OnExit);
    CV_MOUSE_EVENTS;
  }
};

// List boxes: ItemIndex is the current item (-1: none). With MultiSelect
// every item has its own Selected mark; without it the selected item is the
// current one. The user's click (UserSelect) fires OnClick; a script or
// the form stream setting ItemIndex does not, as in the class library.
// Owner-drawn styles are kept and drawn as standard lists.
class TCustomListBox : public TWinControl {
  CV_CLASS(TCustomListBox, TWinControl)
 public:
  explicit TCustomListBox(TComponent* owner);
  ~TCustomListBox() override;

  classes::TStrings* Items() const { return items_.get(); }
  void SetItems(classes::TStrings* value);
  int32_t ItemIndex() const { return itemIndex_; }
  // Raises EListError outside -1 .. Count-1 (kept as given while loading).
  void SetItemIndex(int32_t value);
  bool MultiSelect() const { return multiSelect_; }
  void SetMultiSelect(bool value);
  bool ExtendedSelect() const { return extendedSelect_; }
  void SetExtendedSelect(bool value) { extendedSelect_ = value; }
  // Raise EListError for an index outside the items.
  bool Selected(int32_t index) const;
  void SetSelected(int32_t index, bool value);
  int32_t SelCount() const;
  bool Sorted() const { return sorted_; }
  void SetSorted(bool value);
  int32_t TopIndex() const { return topIndex_; }
  void SetTopIndex(int32_t value);
  int32_t Columns() const { return columns_; }
  void SetColumns(int32_t value);
  bool IntegralHeight() const { return integralHeight_; }
  void SetIntegralHeight(bool value) { integralHeight_ = value; }
  int32_t ItemHeight() const { return itemHeight_; }
  void SetItemHeight(int32_t value) { itemHeight_ = value > 0 ? value : itemHeight_; }
  TListBoxStyle Style() const { return style_; }
  void SetStyle(TListBoxStyle value) { style_ = value; }
  uint8_t BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(uint8_t value);
  void Clear() { items_->Clear(); }
  void Loaded() override;
  // What the peer calls when the user picked an item; `index` -1: none.
  void UserSelect(int32_t index);
  // The user changed the marks of a multi-select list to `marks`.
  void UserSetSelection(const std::vector<bool>& marks, int32_t current);

 private:
  void ItemsChanged(TObject* sender);

  std::unique_ptr<classes::TStringList> items_;
  std::vector<bool> selected_;  // one per item while MultiSelect
  int32_t itemIndex_ = -1;
  bool multiSelect_ = false;
  bool extendedSelect_ = true;
  bool sorted_ = false;
  int32_t topIndex_ = 0;
  int32_t columns_ = 0;
  bool integralHeight_ = false;
  int32_t itemHeight_ = 13;
  TListBoxStyle style_ = lbStandard;
  uint8_t borderStyle_ = 1;  // bsSingle
};

class TListBox : public TCustomListBox {
  CV_CLASS(TListBox, TCustomListBox)
 public:
  explicit TListBox(TComponent* owner) : TCustomListBox(owner) {}

 private:
  CV_PUBLISHED(p) {
    CV_PR(Align).Default(alNone);
    CV_ANCHORS_PR;
    CV_PR(BorderStyle).Type(BorderStyleTypeInfo()).Default(uint8_t(1));
    CV_COLOR_PR(Color, classes::clWindow);
    CV_PR(Columns).Default(0);
    CV_PR(Ctl3D).Default(true);
    CV_PR(DragCursor).Type(CursorTypeInfo()).Default(TCursor(-12));
    CV_PR(DragMode).Default(dmManual);
    CV_PR(Enabled).Default(true);
    CV_PR(ExtendedSelect).Default(true);
    CV_FONT_PR;
    CV_PR(IntegralHeight).Default(false);
    CV_PR(ItemHeight).Default(13);
    CV_PR(Items);
    CV_PR(MultiSelect).Default(false);
    CV_PR(ParentColor).Default(false);
    CV_PR(ParentCtl3D).Default(true);
    CV_PR(ParentFont).Default(true);
    CV_PR(ParentShowHint).Default(true);
    CV_PR(PopupMenu);
    CV_PR(ShowHint).Default(false);
    CV_PR(Sorted).Default(false);
    CV_PR(Style).Default(lbStandard);
    CV_PR(TabOrder).Default(-1);
    CV_PR(TabStop).Default(true);
    CV_PR(Visible).Default(true);
    CV_EV(OnClick);
    CV_EV(OnDblClick);
    CV_DRAG_EVENTS;
    CV_EV(OnEnter);
    CV_EV(OnExit);
    CV_KEY_EVENTS;
    CV_MOUSE_EVENTS;
  }
};

// Position stays within Min .. Max; every change of it fires OnChange. The
// user's scrolling (UserScroll) first asks OnScroll, which may move the
// position it is given.
class TScrollBar : public TWinControl {
  CV_CLASS(TScrollBar, TWinControl)
 public:
  explicit TScrollBar(TComponent* owner);

  TScrollBarKind Kind() const { return kind_; }
  void SetKind(TScrollBarKind value);
  int32_t Min() const { return min_; }
  void SetMin(int32_t value) { SetParams(position_, value, max_); }
  int32_t Max() const { return max_; }
  void SetMax(int32_t value) { SetParams(position_, min_, value); }
  int32_t Position() const { return position_; }
  void SetPosition(int32_t value) { SetParams(value, min_, max_); }
  // Raises EInvalidOperation "Scroll bar property out of range" when
  // max < min (outside loading, which sets the two one by one); the
  // position is brought within them.
  void SetParams(int32_t position, int32_t min, int32_t max);
  int16_t SmallChange() const { return smallChange_; }
  void SetSmallChange(int16_t value) { smallChange_ = value; }
  int16_t LargeChange() const { return largeChange_; }
  void SetLargeChange(int16_t value) { largeChange_ = value; }
  int32_t PageSize() const { return pageSize_; }
  void SetPageSize(int32_t value);
  void Loaded() override;
  // The user scrolled to `position` by `code`.
  void UserScroll(TScrollCode code, int32_t position);

  TNotifyEvent OnChange;
  TScrollEvent OnScroll;

 private:
  CV_PUBLISHED(p) {
    CV_ANCHORS_PR;
    CV_PR(Ctl3D).Default(true);
    CV_PR(DragCursor).Type(CursorTypeInfo()).Default(TCursor(-12));
    CV_PR(DragMode).Default(dmManual);
    CV_PR(Enabled).Default(true);
    CV_PR(Kind).Default(sbHorizontal);
    CV_PR(LargeChange).Default(int16_t(1));
    CV_PR(Max).Default(100);
    CV_PR(Min).Default(0);
    CV_PR(PageSize).Default(0);
    CV_PR(ParentCtl3D).Default(true);
    CV_PR(ParentShowHint).Default(true);
    CV_PR(PopupMenu);
    CV_PR(Position).Default(0);
    CV_PR(ShowHint).Default(false);
    CV_PR(SmallChange).Default(int16_t(1));
    CV_PR(TabOrder).Default(-1);
    CV_PR(TabStop).Default(true);
    CV_PR(Visible).Default(true);
    CV_EV(OnChange);
    CV_DRAG_EVENTS;
    CV_EV(OnEnter);
    CV_EV(OnExit);
    CV_KEY_EVENTS;
    CV_EV(OnScroll);
  }

  TScrollBarKind kind_ = sbHorizontal;
  int32_t min_ = 0;
  int32_t max_ = 100;
  int32_t position_ = 0;
  int16_t smallChange_ = 1;
  int16_t largeChange_ = 1;
  int32_t pageSize_ = 0;
};

}  // namespace controls

// The pack's button edit (an edit with a button and an optional second
// one) and its combo box, which is a button edit whose button drops a list
// of Items.
#pragma once

#include "controls/ElButtons.h"
#include "controls/StdCtrls.h"
#include "controls/ElEdits.h"

namespace controls {

// Tunes a graphic button to the button edit's look; scripts make one to
// copy settings between buttons.
class TAltButtonPropHelper : public classes::TPersistent {
  CV_CLASS(TAltButtonPropHelper, TPersistent)
 public:
  TAltButtonPropHelper() = default;
  // Gives the button the helper's flat/visible look.
  void TuneButton(TCustomElGraphicButton* button);
  // Copied to a button by TuneButton; a new helper makes a button that is not flat and is visible.
  bool Flat = false;
  bool Visible = true;
};

// Edit with a main and an alternate button. Most button state lives in the field list below, and
// the peer's clicks arrive through ButtonClick and AltButtonClick.
class TCustomElButtonEdit : public TCustomElEdit {
  CV_CLASS(TCustomElButtonEdit, TCustomElEdit)
 public:
  explicit TCustomElButtonEdit(TComponent* owner);
  ~TCustomElButtonEdit() override;

  // The peer reports clicks of the two buttons through these: a disabled
  // button does nothing, a switch button goes down or up, then the
  // button's event fires.
  virtual void ButtonClick();
  // Not virtual, so TCustomElComboBox can only hook the main button's click.
  void AltButtonClick();

  // Both glyph setters call Assign on the owned bitmap rather than replacing it, so the getters
  // keep returning the same pointers.
  classes::TBitmap* ButtonGlyph() const { return buttonGlyph_.get(); }
  void SetButtonGlyph(classes::TBitmap* value) { buttonGlyph_->Assign(value); }
  classes::TBitmap* AltButtonGlyph() const { return altButtonGlyph_.get(); }
  void SetAltButtonGlyph(classes::TBitmap* value) { altButtonGlyph_->Assign(value); }
  // Text drawn on the button in place of its glyph; empty: the glyph, or
  // the pack's "..." when there is none.
  const WideString& ButtonCaption() const { return buttonCaption_; }
  void SetButtonCaption(const WideString& value);
  const WideString& AltButtonCaption() const { return altButtonCaption_; }
  void SetAltButtonCaption(const WideString& value);
  // The side of the main button the second one sits on (TLeftRight):
  // taLeftJustify left of it, taRightJustify (the default) right of it.
  uint8_t AltButtonPosition() const { return altButtonPosition_; }
  // Any non-zero value is stored as 1.
  void SetAltButtonPosition(uint8_t value);
  // Which buttons show, left to right: false the main button, true the
  // second one.
  std::vector<bool> ButtonOrder() const;

// CV_DECLARE_FIELD expands this list here and CV_PUBLISH_SHOWN_FIELD expands it in
// CV_ELBUTTONEDIT_PUBLISHED. ButtonVisible defaults to true but AltButtonVisible to false, so a
// new edit's ButtonOrder is {false}. ButtonDown and AltButtonDown also flip on clicks of switch
// buttons.
#define TELBUTTONEDIT_FIELDS(X)                                    \
  X(TColor, ButtonColor, classes::clBtnFace, CV_CLR)               \
  X(bool, ButtonDown, false, CV_NT)                                \
  X(bool, ButtonEnabled, true, CV_NT)                              \
  X(bool, ButtonFlat, false, CV_NT)                                \
  X(WideString, ButtonHint, u"", CV_NT)                            \
  X(bool, ButtonIsSwitch, false, CV_NT)                            \
  X(int32_t, ButtonNumGlyphs, 1, CV_NT)                            \
  X(bool, ButtonOldStyled, false, CV_NT)                           \
  X(TPopupPlace, ButtonPopupPlace, ppDown, CV_NT)                  \
  X(bool, ButtonShowBorder, true, CV_NT)                           \
  X(uint16_t, ButtonShortcut, 0, CV_NT)                            \
  X(bool, ButtonTransparent, false, CV_NT)                         \
  X(bool, ButtonThinFrame, true, CV_NT)                            \
  X(bool, ButtonUseIcon, false, CV_NT)                             \
  X(bool, ButtonVisible, true, CV_NT)                              \
  X(int32_t, ButtonWidth, 15, CV_NT)                               \
  X(TColor, AltButtonColor, classes::clBtnFace, CV_CLR)            \
  X(bool, AltButtonDown, false, CV_NT)                             \
  X(bool, AltButtonEnabled, true, CV_NT)                           \
  X(bool, AltButtonFlat, false, CV_NT)                             \
  X(WideString, AltButtonHint, u"", CV_NT)                         \
  X(bool, AltButtonIsSwitch, false, CV_NT)                         \
  X(int32_t, AltButtonNumGlyphs, 1, CV_NT)                         \
  X(bool, AltButtonOldStyled, false, CV_NT)                        \
  X(TPopupPlace, AltButtonPopupPlace, ppDown, CV_NT)               \
  X(uint16_t, AltButtonShortcut, 0, CV_NT)                         \
  X(bool, AltButtonThinFrame, true, CV_NT)                         \
  X(bool, AltButtonTransparent, false, CV_NT)                      \
  X(bool, AltButtonUseIcon, false, CV_NT)                          \
  X(bool, AltButtonShowBorder, true, CV_NT)                        \
  X(bool, AltButtonVisible, false, CV_NT)                          \
  X(int32_t, AltButtonWidth, 15, CV_NT)
  TELBUTTONEDIT_FIELDS(CV_DECLARE_FIELD)
  TPopupMenu* ButtonPullDownMenu = nullptr;
  // Raw menu pointers, null by default and published with CV_EV.
  TPopupMenu* AltButtonPullDownMenu = nullptr;

  // Fired by ButtonClick and AltButtonClick after any switch toggle, and never for a disabled
  // button.
  TNotifyEvent OnButtonClick;
  TNotifyEvent OnAltButtonClick;

 private:
  std::unique_ptr<classes::TBitmap> buttonGlyph_;
  std::unique_ptr<classes::TBitmap> altButtonGlyph_;
  WideString buttonCaption_;
  WideString altButtonCaption_;
  // Defaults to 1 (right), matching the published Default(uint8_t(1)), unlike TElCheckItem's
  // alignment, which defaults to 0.
  uint8_t altButtonPosition_ = 1;  // taRightJustify
};

// Published block shared by TElButtonEdit and TElComboBox, each following it with the edit's head
// and tail blocks.
#define CV_ELBUTTONEDIT_PUBLISHED                                  \
  TELBUTTONEDIT_FIELDS(CV_PUBLISH_SHOWN_FIELD)                     \
  CV_PR(ButtonCaption);                                            \
  CV_PR(AltButtonCaption);                                         \
  CV_PR(AltButtonPosition).Type(LeftRightTypeInfo()).Default(uint8_t(1)); \
  CV_PR(ButtonGlyph);                                              \
  CV_PR(AltButtonGlyph);                                           \
  CV_EV(ButtonPullDownMenu);                                       \
  CV_EV(AltButtonPullDownMenu);                                    \
  CV_EV(OnButtonClick);                                            \
  CV_EV(OnAltButtonClick)

class TElButtonEdit : public TCustomElButtonEdit {
  CV_CLASS(TElButtonEdit, TCustomElButtonEdit)
 public:
  explicit TElButtonEdit(TComponent* owner) : TCustomElButtonEdit(owner) {}

 private:
  // Publishes the button edit's properties first, then the edit's head and tail blocks.
  CV_PUBLISHED(p) {
    CV_ELBUTTONEDIT_PUBLISHED;
    CV_ELEDIT_PUBLISHED_HEAD;
    CV_ELEDIT_PUBLISHED_TAIL;
  }
};

// CV_ENUM declares each enumeration with its names in order. Of these, TElAutoHistoryDirection
// types AutoHistoryDirection, whose ahdFirst and ahdLast tell AutoHistoryUpdate which end of Items
// takes new text.
CV_ENUM(TElFontSampleMode, fsmFontName, fsmFontSample, fsmBoth, fsmNoSample)
CV_ENUM(TElFontDevice, efdScreen, efdPrinter, efdBoth)
CV_ENUM(TElFontComboOption, foAnsiOnly, foTrueTypeOnly, foIncludeOEMFonts, foIncludeSymbolFonts, foOEMFontsOnly,
        foScalableOnly)
CV_SET(TElFontComboOptions, TElFontComboOption)
CV_ENUM(TElAutoHistoryDirection, ahdFirst, ahdLast)
CV_EVENT(TElAutoHistoryItemAddEvent, "Sender : TObject; const aString : TLMDString; const aIdx : Integer",
         void(TObject* Sender, const rtl::WideString& aString, int32_t aIdx))
CV_EVENT(TElAutoHistoryItemMoveEvent, "Sender : TObject; const aString : TLMDString; const aIdx : Integer",
         void(TObject* Sender, const rtl::WideString& aString, int32_t aIdx))

// The drop-down list; it has no state of its own here.
class TElComboListBox : public TWinControl {
  CV_CLASS(TElComboListBox, TWinControl)
 public:
  explicit TElComboListBox(TComponent* owner) : TWinControl(owner) {}
};

// ItemIndex selects an item and shows it as Text (-1: none); a text typed
// that equals an item selects it. With AutoHistory, AutoHistoryUpdate puts
// the current text into Items (first or last, at most AutoHistoryLimit).
class TCustomElComboBox : public TCustomElButtonEdit {
  // A button edit whose button toggles the drop-down. itemIndex_ is the selection, droppedDown_
  // says whether the list is open, and droppedIndex_ is the index held while open, which
  // CloseUp(true) turns into a selection.
  CV_CLASS(TCustomElComboBox, TCustomElButtonEdit)
 public:
  explicit TCustomElComboBox(TComponent* owner);
  ~TCustomElComboBox() override;

  // CloseUp(true) accepts the held index and CloseUp(false) discards it; both do nothing when the
  // list is already closed.
  virtual void CloseUp(bool acceptValue);
  virtual void DropDown();
  void AutoHistoryUpdate();
  // Runs the base click, then toggles the drop-down.
  void ButtonClick() override;

  // ListBox returns the list created with no owner in the constructor and kept by listBox_.
  TElComboListBox* ListBox() const { return listBox_.get(); }
  classes::TCanvas* Canvas() const { return canvas_.get(); }
  // droppedDown_ is changed only by DropDown and CloseUp, which SetDroppedDown calls.
  bool DroppedDown() const { return droppedDown_; }
  void SetDroppedDown(bool value);
  // Reads -1 whenever the list is closed, since droppedIndex_ keeps its last value after CloseUp.
  int32_t DroppedIndex() const { return droppedDown_ ? droppedIndex_ : -1; }
  // Same value as ItemIndex here.
  int32_t SelectedItemIndex() const { return itemIndex_; }
  TPopupMenu* ListBoxPopupMenu = nullptr;

  classes::TLMDWideStrings* Items() const { return items_.get(); }
  // Null is ignored; otherwise the given strings are assigned into the owned list, which stays the
  // same object.
  void SetItems(classes::TLMDWideStrings* value);
  int32_t ItemIndex() const { return itemIndex_; }
  // Raises EListError outside -1 .. Count-1 (kept as given while loading).
  void SetItemIndex(int32_t value);
  // Sorting lives on the item list itself; the combo keeps no copy of the flag.
  bool Sorted() const { return items_->Sorted(); }
  void SetSorted(bool value) { items_->SetSorted(value); }
  TComboBoxStyle Style() const { return style_; }
  void SetStyle(TComboBoxStyle value);
  // Looks the text up in Items to set ItemIndex; a csDropDownList combo ignores text not found
  // there.
  void SetText(const WideString& value) override;
  // The user picked an item in the list: OnSelect and OnChange.
  void UserSelect(int32_t index);

// Declared and published from one list like the other field lists. CanDrop gates DropDown, and
// AutoHistory, AutoHistoryDirection and AutoHistoryLimit drive AutoHistoryUpdate, where a limit of
// 0 means none.
#define TELCOMBOBOX_FIELDS(X)                                      \
  X(TColor, ButtonArrowColor, classes::clBtnText, CV_CLR)          \
  X(bool, CanDrop, true, CV_NT)                                    \
  X(int32_t, DropDownCount, 8, CV_NT)                              \
  X(int32_t, DropDownWidth, -1, CV_NT)                             \
  X(bool, ListTransparentSelection, false, CV_NT)                  \
  X(bool, AutoCompletion, false, CV_NT)                            \
  X(bool, AutoCompleteUseCase, false, CV_NT)                       \
  X(TColor, ListColor, classes::clWindow, CV_CLR)                  \
  X(bool, ListInvertSelection, false, CV_NT)                       \
  X(bool, AdjustDropDownPos, true, CV_NT)                          \
  X(bool, ShowLineHint, false, CV_NT)                              \
  X(bool, HorizontalScroll, false, CV_NT)                          \
  X(int32_t, ItemHeight, 16, CV_NT)                                \
  X(TAlignment, DropDownAlignment, taLeftJustify, CV_NT)           \
  X(bool, ShowGripper, false, CV_NT)                               \
  X(bool, UseCustomScrollBars, false, CV_NT)                       \
  X(bool, AutoHistory, false, CV_NT)                               \
  X(TElAutoHistoryDirection, AutoHistoryDirection, ahdFirst, CV_NT) \
  X(int32_t, AutoHistoryLimit, 0, CV_NT)                           \
  X(TColor, FocusedSelectColor, classes::clHighlight, CV_CLR)      \
  X(TColor, FocusedSelectTextColor, classes::clHighlightText, CV_CLR) \
  X(TColor, HideSelectColor, classes::clBtnFace, CV_CLR)           \
  X(TColor, HideSelectTextColor, classes::clBtnShadow, CV_CLR)     \
  X(uint8_t, HighlightAlphaLevel, 255, CV_NT)                      \
  X(int32_t, IncrementalSearchTimeout, 500, CV_NT)                 \
  X(int32_t, LinkedControlSpacing, 0, CV_NT)                       \
  X(bool, UseDisabledColors, false, CV_NT)                         \
  X(TColor, DisabledColor, classes::clBtnFace, CV_CLR)             \
  X(TColor, DisabledFontColor, classes::clGrayText, CV_CLR)
  TELCOMBOBOX_FIELDS(CV_DECLARE_FIELD)
  TControl* LinkedControl = nullptr;

  // OnDropDown fires before the list counts as open, OnCloseUp after it is closed and any value
  // accepted, and OnSelect after UserSelect has set ItemIndex.
  TNotifyEvent OnDropDown;
  TNotifyEvent OnCloseUp;
  TNotifyEvent OnSelect;
  // Both receive the text and the index it was inserted at or moved to.
  TElAutoHistoryItemAddEvent OnAutoHistoryItemAdd;
  TElAutoHistoryItemMoveEvent OnAutoHistoryItemMove;
  TNotifyEvent OnMouseEnter;
  TNotifyEvent OnMouseLeave;
  TElKeyPressExEvent OnKeyPressEx;

 private:
  // Bound to items_'s OnChange in the constructor and unbound in the destructor.
  void ItemsChanged(TObject* sender);

  // Created in the constructor and never reset in this class, so Items, ListBox and Canvas never
  // return null.
  std::unique_ptr<classes::TLMDWideStringList> items_;
  std::unique_ptr<TElComboListBox> listBox_;
  std::unique_ptr<classes::TCanvas> canvas_;
  // -1 means no selection. During loading, SetItemIndex stores the value unchecked, so it can then
  // lie outside the item range.
  int32_t itemIndex_ = -1;
  // Meaningful only while droppedDown_ is true; DroppedIndex hides it otherwise.
  int32_t droppedIndex_ = -1;
  bool droppedDown_ = false;
  // The default csDropDown matches the published default.
  TComboBoxStyle style_ = csDropDown;
};

class TElComboBox : public TCustomElComboBox {
  CV_CLASS(TElComboBox, TCustomElComboBox)
 public:
  explicit TElComboBox(TComponent* owner) : TCustomElComboBox(owner) {}

 private:
  CV_PUBLISHED(p) {
    TELCOMBOBOX_FIELDS(CV_PUBLISH_FIELD)
    CV_PR(Items);
    CV_PR(Sorted).Default(false);
    CV_EV(OnDropDown);
    CV_EV(OnCloseUp);
    // ItemIndex is published with default -1, matching itemIndex_'s initial value.
    CV_PR(ItemIndex).Default(-1);
    CV_PR(Style).Default(csDropDown);
    CV_EV(OnSelect);
    CV_EV(OnAutoHistoryItemAdd);
    CV_EV(OnAutoHistoryItemMove);
    // LinkedControl is a raw pointer published with CV_EV, null by default.
    CV_EV(LinkedControl);
    CV_EV(OnMouseEnter);
    CV_EV(OnMouseLeave);
    CV_EV(OnKeyPressEx);
    CV_ELBUTTONEDIT_PUBLISHED;
    CV_ELEDIT_PUBLISHED_HEAD;
    CV_ELEDIT_PUBLISHED_TAIL;
  }
};

}  // namespace controls

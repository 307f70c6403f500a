// The pack's group box and its item groups: the radio group (one checked
// item, ItemIndex) and the check group (a check state per item).
#pragma once

#include "controls/ExtCtrls.h"
#include "controls/StdCtrls.h"

namespace controls {

class TCustomElGroupBox : public TCustomPanel {
  CV_CLASS(TCustomElGroupBox, TCustomPanel)
 public:
  explicit TCustomElGroupBox(TComponent* owner);
  ~TCustomElGroupBox() override;

  // The glyph stays owned by the box; SetGlyph copies `value` through Assign instead of keeping
  // the pointer.
  classes::TBitmap* Glyph() const { return glyph_.get(); }
  void SetGlyph(classes::TBitmap* value) { glyph_->Assign(value); }
  bool ShowCheckBox() const { return showCheckBox_; }
  void SetShowCheckBox(bool value);
  bool CheckBoxChecked() const { return checkBoxChecked_; }
  // With AutoDisableChildren, the children are enabled as the box is
  // checked.
  void SetCheckBoxChecked(bool value);

// Each entry is type, name, default and type info. The list is expanded once to declare the fields
// and once in CV_ELGROUP_PUBLISHED to publish them, so a default is written in one place only.
#define TELGROUPBOX_FIELDS(X)                                      \
  X(bool, AutoDisableChildren, false, CV_NT)                       \
  X(TColor, CaptionColor, classes::clNone, CV_CLR)                 \
  X(bool, Flat, false, CV_NT)                                      \
  X(bool, FlatAlways, false, CV_NT)                                \
  X(bool, MoneyFlat, false, CV_NT)                                 \
  X(TColor, MoneyFlatInactiveColor, classes::clBtnFace, CV_CLR)    \
  X(TColor, MoneyFlatActiveColor, classes::clBtnFace, CV_CLR)      \
  X(TColor, MoneyFlatDownColor, classes::clBtnShadow, CV_CLR)      \
  X(bool, IsHTML, false, CV_NT)                                    \
  X(bool, ShowFocus, false, CV_NT)                                 \
  X(bool, Transparent, false, CV_NT)                               \
  X(bool, TransparentXPThemes, true, CV_NT)                        \
  X(bool, UseCustomGlyphs, false, CV_NT)                           \
  X(bool, UseImageList, false, CV_NT)                              \
  X(bool, UseXPThemes, true, CV_NT)
  TELGROUPBOX_FIELDS(CV_DECLARE_FIELD)

 private:
  std::unique_ptr<classes::TBitmap> glyph_;
  bool showCheckBox_ = false;
  // Starts checked, so with AutoDisableChildren the children begin enabled.
  bool checkBoxChecked_ = true;
};

// The published list shared by TElGroupBox and, through CV_ELITEMGROUP_PUBLISHED, by the item
// groups. Each Default must match the member's initial value. For example, CheckBoxChecked true
// matches checkBoxChecked_, and ParentColor true matches the constructor.
#define CV_ELGROUP_PUBLISHED                                       \
  TELGROUPBOX_FIELDS(CV_PUBLISH_FIELD)                             \
  CV_PR(Caption);                                                  \
  CV_PR(CheckBoxChecked).Default(true);                            \
  CV_ANCHORS_PR;                                                   \
  CV_COLOR_PR(Color, classes::clBtnFace);                          \
  CV_PR(Ctl3D).Default(true);                                      \
  CV_PR(DragCursor).Type(CursorTypeInfo()).Default(TCursor(-12));  \
  CV_PR(DragMode).Default(dmManual);                               \
  CV_PR(Enabled).Default(true);                                    \
  CV_FONT_PR;                                                      \
  CV_PR(Glyph);                                                    \
  CV_PR(ParentCtl3D).Default(true);                                \
  CV_PR(ParentColor).Default(true);                                \
  CV_PR(ParentFont).Default(true);                                 \
  CV_PR(ParentShowHint).Default(true);                             \
  CV_PR(PopupMenu);                                                \
  CV_PR(ShowCheckBox).Default(false);                              \
  CV_PR(ShowHint).Default(false);                                  \
  CV_PR(TabOrder).Default(-1);                                     \
  CV_PR(Visible).Default(true);                                    \
  CV_EV(OnClick);                                                  \
  CV_EV(OnDblClick);                                               \
  CV_DRAG_EVENTS;                                                  \
  CV_EV(OnEnter);                                                  \
  CV_EV(OnExit);                                                   \
  CV_MOUSE_EVENTS;                                                 \
  CV_KEY_EVENTS

class TElGroupBox : public TCustomElGroupBox {
  CV_CLASS(TElGroupBox, TCustomElGroupBox)
 public:
  explicit TElGroupBox(TComponent* owner) : TCustomElGroupBox(owner) {}

 private:
  CV_PUBLISHED(p) { CV_ELGROUP_PUBLISHED; }
};

// A group box that draws one item per line of Items in Columns columns.
class TElCheckItemGroup : public TCustomElGroupBox {
  CV_CLASS(TElCheckItemGroup, TCustomElGroupBox)
 public:
  explicit TElCheckItemGroup(TComponent* owner);
  ~TElCheckItemGroup() override;

  classes::TLMDWideStrings* Items() const { return items_.get(); }
  void SetItems(classes::TLMDWideStrings* value);
  classes::TLMDWideStrings* Hints() const { return hints_.get(); }
  void SetHints(classes::TLMDWideStrings* value);
  int32_t Columns() const { return columns_; }
  // 1 .. 16.
  void SetColumns(int32_t value);
  // Per item; an index out of range reads True and writes nothing.
  bool ItemEnabled(int32_t index) const;
  void SetItemEnabled(int32_t index, bool value);

  // Plain fields published with matching defaults in CV_ELITEMGROUP_PUBLISHED; unlike Columns,
  // assigning them does not call Changed.
  int32_t ItemHeight = -1;
  int32_t ItemSpacing = 0;
  int32_t HorzOffset = 0;
  int32_t VertOffset = 0;
  bool EndEllipsis = false;

 protected:
  // Called from items_' OnChange. An override must resize its own per-item data first and then
  // call this base version, which repaints.
  virtual void ItemsChanged(TObject* sender);
  // Protected so the radio and check groups can read the item count.
  std::unique_ptr<classes::TLMDWideStringList> items_;

 private:
  std::unique_ptr<classes::TLMDWideStringList> hints_;
  // True means disabled, so padding with false leaves items enabled.
  std::vector<bool> itemDisabled_;
  int32_t columns_ = 1;
};

// Item-group properties, then the whole group box list.
#define CV_ELITEMGROUP_PUBLISHED                                   \
  CV_PR(Columns).Default(1);                                       \
  CV_EV(EndEllipsis).Default(false);                               \
  CV_PR(Hints);                                                    \
  CV_EV(HorzOffset).Default(0);                                    \
  CV_PR(Items);                                                    \
  CV_EV(ItemHeight).Default(-1);                                   \
  CV_EV(ItemSpacing).Default(0);                                   \
  CV_EV(VertOffset).Default(0);                                    \
  CV_ELGROUP_PUBLISHED

class TCustomElRadioGroup : public TElCheckItemGroup {
  CV_CLASS(TCustomElRadioGroup, TElCheckItemGroup)
 public:
  explicit TCustomElRadioGroup(TComponent* owner) : TElCheckItemGroup(owner) {}

  int32_t ItemIndex() const { return itemIndex_.Value(); }
  // Raises EListError outside -1 .. Count-1; a change fires OnClick (see
  // TRadioItemIndex for loading).
  void SetItemIndex(int32_t value);
  void Loaded() override;

 protected:
  void ItemsChanged(TObject* sender) override;

 private:
  // Holds the index together with its rules for values set during loading and for items that
  // change.
  TRadioItemIndex itemIndex_;
};

class TElRadioGroup : public TCustomElRadioGroup {
  CV_CLASS(TElRadioGroup, TCustomElRadioGroup)
 public:
  explicit TElRadioGroup(TComponent* owner) : TCustomElRadioGroup(owner) {}

 private:
  CV_PUBLISHED(p) {
    // Published ahead of Items, so while a form loads ItemIndex can arrive before its items exist.
    // That is why SetItemIndex passes the loading flag and Loaded settles the value afterwards.
    CV_PR(ItemIndex).Default(-1);
    CV_ELITEMGROUP_PUBLISHED;
  }
};

class TCustomElCheckGroup : public TElCheckItemGroup {
  CV_CLASS(TCustomElCheckGroup, TElCheckItemGroup)
 public:
  explicit TCustomElCheckGroup(TComponent* owner) : TElCheckItemGroup(owner) {}

  // Per item; an index out of range raises EListError. A change fires
  // OnClick.
  TCheckBoxState State(int32_t index) const;
  void SetState(int32_t index, TCheckBoxState value);
  // A grayed item reads as not checked; SetChecked(false) always stores cbUnchecked, never
  // cbGrayed.
  bool Checked(int32_t index) const { return State(index) == cbChecked; }
  void SetChecked(int32_t index, bool value) { SetState(index, value ? cbChecked : cbUnchecked); }
  bool AllowGrayed() const { return allowGrayed_; }
  void SetAllowGrayed(bool value);

 protected:
  void ItemsChanged(TObject* sender) override;

 private:
  // May be shorter than Items until the first ItemsChanged, since the constructor does not size
  // it; State treats the missing entries as unchecked.
  std::vector<TCheckBoxState> states_;  // one per item
  bool allowGrayed_ = false;
};

class TElCheckGroup : public TCustomElCheckGroup {
  CV_CLASS(TElCheckGroup, TCustomElCheckGroup)
 public:
  explicit TElCheckGroup(TComponent* owner) : TCustomElCheckGroup(owner) {}

 private:
  CV_PUBLISHED(p) {
    // Published before the item list, as the radio group publishes ItemIndex first.
    CV_PR(AllowGrayed).Default(false);
    CV_ELITEMGROUP_PUBLISHED;
  }
};

}  // namespace controls

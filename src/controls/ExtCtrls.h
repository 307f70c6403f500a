// The class library's extra controls that designed forms use: bevels,
// panels, radio groups and timers.
#pragma once

#include "controls/Controls.h"

namespace controls {

CV_ENUM(TBevelShape, bsBox, bsFrame, bsTopLine, bsBottomLine, bsLeftLine, bsRightLine, bsSpacer)
CV_ENUM(TBevelStyle, bsLowered, bsRaised)
CV_ENUM(TPanelBevel, bvNone, bvLowered, bvRaised, bvSpace)

class TBevel : public TGraphicControl {
  CV_CLASS(TBevel, TGraphicControl)
 public:
  explicit TBevel(TComponent* owner);

  TBevelShape Shape() const { return shape_; }
  void SetShape(TBevelShape value);
  TBevelStyle Style() const { return style_; }
  void SetStyle(TBevelStyle value);

 private:
  CV_PUBLISHED(p) {
    CV_PR(ParentShowHint).Default(true);
    CV_PR(Shape).Default(bsBox);
    CV_PR(ShowHint).Default(false);
    CV_PR(Style).Default(bsLowered);
    CV_PR(Visible).Default(true);
  }
  TBevelShape shape_ = bsBox;
  TBevelStyle style_ = bsLowered;
};

class TCustomPanel : public TCustomControl {
  CV_CLASS(TCustomPanel, TCustomControl)
 public:
  explicit TCustomPanel(TComponent* owner);

  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment value);
  TPanelBevel BevelInner() const { return bevelInner_; }
  void SetBevelInner(TPanelBevel value);
  TPanelBevel BevelOuter() const { return bevelOuter_; }
  void SetBevelOuter(TPanelBevel value);
  int32_t BevelWidth() const { return bevelWidth_; }
  void SetBevelWidth(int32_t value);
  int32_t BorderWidth() const { return borderWidth_; }
  void SetBorderWidth(int32_t value);
  uint8_t BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(uint8_t value);
  // Aligned controls stay inside the border and the bevels.
  classes::TRect ClientRect() const override;

 private:
  TAlignment alignment_ = taCenter;
  TPanelBevel bevelInner_ = bvNone;
  TPanelBevel bevelOuter_ = bvRaised;
  int32_t bevelWidth_ = 1;
  int32_t borderWidth_ = 0;
  uint8_t borderStyle_ = 0;  // bsNone
};

class TPanel : public TCustomPanel {
  CV_CLASS(TPanel, TCustomPanel)
 public:
  explicit TPanel(TComponent* owner) : TCustomPanel(owner) {}

 private:
  CV_PUBLISHED(p) {
    CV_PR(Align).Default(alNone);
    CV_PR(Alignment).Default(taCenter);
    CV_PR(BevelInner).Default(bvNone);
    CV_PR(BevelOuter).Default(bvRaised);
    CV_PR(BevelWidth).Default(1);
    CV_PR(BorderWidth).Default(0);
    CV_PR(BorderStyle).Type(BorderStyleTypeInfo()).Default(uint8_t(0));
    CV_PR(Caption);
    CV_COLOR_PR(Color, classes::clBtnFace);
    CV_PR(Ctl3D).Default(true);
    CV_PR(DragCursor).Type(CursorTypeInfo()).Default(TCursor(-12));
    CV_PR(DragMode).Default(dmManual);
    CV_PR(Enabled).Default(true);
    CV_PR(Font);
    CV_PR(ParentColor).Default(false);
    CV_PR(ParentCtl3D).Default(true);
    CV_PR(ParentFont).Default(true);
    CV_PR(ParentShowHint).Default(true);
    CV_PR(PopupMenu);
    CV_PR(ShowHint).Default(false);
    CV_PR(TabOrder).Default(-1);
    CV_PR(TabStop).Default(false);
    CV_PR(Visible).Default(true);
    CV_EV(OnClick);
    CV_EV(OnDblClick);
    CV_DRAG_EVENTS;
    CV_EV(OnEnter);
    CV_EV(OnExit);
    CV_MOUSE_EVENTS;
  }
};

// The checked item of a radio group, the one rule both radio groups (this
// one and the pack's) follow: -1 (none) or an index of the items. While the
// form stream loads a group, ItemIndex is read before Items: the index is
// then kept as read, no click fires, and it is checked once against the
// loaded items (an index they do not reach becomes -1).
class TRadioItemIndex {
 public:
  int32_t Value() const { return value_; }
  // Whether the index changed; outside -1 .. count-1 raises EListError
  // unless loading. The group clicks on a change that is not a load.
  bool Set(int32_t value, int32_t count, bool loading);
  // The items changed: an index past them becomes -1, except while
  // loading, when the items may still be on their way.
  void ItemsChanged(int32_t count, bool loading);
  // Loading has ended.
  void Loaded(int32_t count);

 private:
  int32_t value_ = -1;
};

// A group of radio items drawn from Items; ItemIndex is the checked one
// (-1: none). Changing it fires OnClick.
class TCustomRadioGroup : public TCustomControl {
  CV_CLASS(TCustomRadioGroup, TCustomControl)
 public:
  explicit TCustomRadioGroup(TComponent* owner);
  ~TCustomRadioGroup() override;

  classes::TStrings* Items() const { return items_.get(); }
  void SetItems(classes::TStrings* value);
  int32_t ItemIndex() const { return itemIndex_.Value(); }
  // Raises EListError for an index outside -1 .. Count-1 (see
  // TRadioItemIndex for loading).
  void SetItemIndex(int32_t value);
  int32_t Columns() const { return columns_; }
  // 1 .. 16.
  void SetColumns(int32_t value);
  void Loaded() override;

 private:
  void ItemsChanged(TObject* sender);
  std::unique_ptr<classes::TStringList> items_;
  TRadioItemIndex itemIndex_;
  int32_t columns_ = 1;
};

class TRadioGroup : public TCustomRadioGroup {
  CV_CLASS(TRadioGroup, TCustomRadioGroup)
 public:
  explicit TRadioGroup(TComponent* owner) : TCustomRadioGroup(owner) {}

 private:
  CV_PUBLISHED(p) {
    CV_PR(Caption);
    CV_COLOR_PR(Color, classes::clBtnFace);
    CV_PR(Columns).Default(1);
    CV_PR(Ctl3D).Default(true);
    CV_PR(Enabled).Default(true);
    CV_PR(Font);
    CV_PR(ItemIndex).Default(-1);
    CV_PR(Items);
    CV_PR(ParentColor).Default(true);
    CV_PR(ParentFont).Default(true);
    CV_PR(ShowHint).Default(false);
    CV_PR(TabOrder).Default(-1);
    CV_PR(Visible).Default(true);
    CV_EV(OnClick);
    CV_EV(OnEnter);
    CV_EV(OnExit);
  }
};

// Fires OnTimer every Interval milliseconds while Enabled, from the event
// loop of the widget set installed when it was started; without a widget
// set (headless) it never fires. Interval 0 stops it.
class TTimer : public TComponent {
  CV_CLASS(TTimer, TComponent)
 public:
  explicit TTimer(TComponent* owner);
  ~TTimer() override;

  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value);
  uint32_t Interval() const { return interval_; }
  void SetInterval(uint32_t value);
  // Whether the widget set is calling the timer now.
  bool Running() const { return timerId_ != 0; }

  TNotifyEvent OnTimer;

 private:
  CV_PUBLISHED(p) {
    CV_PR(Enabled).Default(true);
    CV_PR(Interval).Default(1000u);
    CV_EV(OnTimer);
  }
  void Restart();
  void Stop();

  bool enabled_ = true;
  uint32_t interval_ = 1000;
  TWidgetSet* widgetSet_ = nullptr;  // the one running the timer
  int timerId_ = 0;
};

}  // namespace controls

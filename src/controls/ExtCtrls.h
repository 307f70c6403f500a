// The class library's extra controls that designed forms use: bevels,
// panels, radio groups and timers.
#pragma once

#include "controls/Controls.h"

namespace controls {

CV_ENUM(TBevelShape, bsBox, bsFrame, bsTopLine, bsBottomLine, bsLeftLine, bsRightLine, bsSpacer)
CV_ENUM(TBevelStyle, bsLowered, bsRaised)
CV_ENUM(TPanelBevel, bvNone, bvLowered, bvRaised, bvSpace)
CV_ENUM(TShapeType, stRectangle, stSquare, stRoundRect, stRoundSquare, stEllipse, stCircle)
CV_EVENT(TSectionEvent, "Sender: TObject; ASection, AWidth: Integer",
         void(TObject* Sender, int32_t ASection, int32_t AWidth))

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
    CV_ANCHORS_PR;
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
  // BorderStyle bsSingle is a window border: a sunken edge of 2 pixels on
  // a 3-D panel, a line of 1 otherwise.
  int32_t FrameWidth() const override;
  // Aligned controls stay inside BorderWidth and the bevels.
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
    CV_ANCHORS_PR;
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
    CV_FONT_PR;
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
    CV_ANCHORS_PR;
    CV_PR(Caption);
    CV_COLOR_PR(Color, classes::clBtnFace);
    CV_PR(Columns).Default(1);
    CV_PR(Ctl3D).Default(true);
    CV_PR(Enabled).Default(true);
    CV_FONT_PR;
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

// A figure drawn with Pen and Brush inside the bounds; the square and
// circle kinds use the bounds' shorter side, centred.
class TShape : public TGraphicControl {
  CV_CLASS(TShape, TGraphicControl)
 public:
  explicit TShape(TComponent* owner);
  ~TShape() override;

  TShapeType Shape() const { return shape_; }
  void SetShape(TShapeType value);
  classes::TPen* Pen() const { return pen_.get(); }
  void SetPen(classes::TPen* value) { pen_->Assign(value); }
  classes::TBrush* Brush() const { return brush_.get(); }
  void SetBrush(classes::TBrush* value) { brush_->Assign(value); }
  // Where the figure is drawn: the bounds (from 0, 0), squared for
  // stSquare, stRoundSquare and stCircle.
  classes::TRect FigureRect() const;

 private:
  CV_PUBLISHED(p) {
    CV_PR(Align).Default(alNone);
    CV_ANCHORS_PR;
    CV_PR(Brush);
    CV_PR(DragCursor).Type(CursorTypeInfo()).Default(TCursor(-12));
    CV_PR(DragMode).Default(dmManual);
    CV_PR(Enabled).Default(true);
    CV_PR(ParentShowHint).Default(true);
    CV_PR(Pen);
    CV_PR(Shape).Default(stRectangle);
    CV_PR(ShowHint).Default(false);
    CV_PR(Visible).Default(true);
    CV_DRAG_EVENTS;
    CV_MOUSE_EVENTS;
  }
  void ToolChanged(TObject* sender);

  TShapeType shape_ = stRectangle;
  std::unique_ptr<classes::TPen> pen_;
  std::unique_ptr<classes::TBrush> brush_;
};

// Shows Picture: at its own size from the top left, centred (Center) or
// stretched over the bounds (Stretch); AutoSize sizes the control to it.
// Canvas draws on the picture's bitmap (made when the picture holds none).
class TImage : public TGraphicControl {
  CV_CLASS(TImage, TGraphicControl)
 public:
  explicit TImage(TComponent* owner);
  ~TImage() override;

  classes::TPicture* Picture() const { return picture_.get(); }
  void SetPicture(classes::TPicture* value) { picture_->Assign(value); }
  classes::TCanvas* Canvas() const { return picture_->Bitmap()->Canvas(); }
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool value);
  bool Center() const { return center_; }
  void SetCenter(bool value);
  bool Stretch() const { return stretch_; }
  void SetStretch(bool value);
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool value);
  // Where the picture is drawn, in the control's own coordinates.
  classes::TRect DestRect() const;

 private:
  CV_PUBLISHED(p) {
    CV_PR(Align).Default(alNone);
    CV_ANCHORS_PR;
    CV_PR(AutoSize).Default(false);
    CV_PR(Center).Default(false);
    CV_PR(DragCursor).Type(CursorTypeInfo()).Default(TCursor(-12));
    CV_PR(DragMode).Default(dmManual);
    CV_PR(Enabled).Default(true);
    CV_PR(ParentShowHint).Default(true);
    CV_PR(Picture);
    CV_PR(PopupMenu);
    CV_PR(ShowHint).Default(false);
    CV_PR(Stretch).Default(false);
    CV_PR(Transparent).Default(false);
    CV_PR(Visible).Default(true);
    CV_EV(OnClick);
    CV_EV(OnDblClick);
    CV_DRAG_EVENTS;
    CV_MOUSE_EVENTS;
  }
  void PictureChanged(TObject* sender);

  std::unique_ptr<classes::TPicture> picture_;
  bool autoSize_ = false;
  bool center_ = false;
  bool stretch_ = false;
  bool transparent_ = false;
};

// A surface the script paints in OnPaint. Canvas draws on a bitmap of the
// control's size, which Paint clears to Color before calling the handler
// and the peer then shows.
class TPaintBox : public TGraphicControl {
  CV_CLASS(TPaintBox, TGraphicControl)
 public:
  explicit TPaintBox(TComponent* owner);
  ~TPaintBox() override;

  classes::TCanvas* Canvas() const { return surface_->Canvas(); }
  // The bitmap behind Canvas, as the last Paint left it.
  classes::TBitmap* Surface() const { return surface_.get(); }
  // Readies the surface and fires OnPaint.
  void Paint();

  TNotifyEvent OnPaint;

 private:
  CV_PUBLISHED(p) {
    CV_PR(Align).Default(alNone);
    CV_ANCHORS_PR;
    CV_COLOR_PR(Color, classes::clBtnFace);
    CV_PR(DragCursor).Type(CursorTypeInfo()).Default(TCursor(-12));
    CV_PR(DragMode).Default(dmManual);
    CV_PR(Enabled).Default(true);
    CV_FONT_PR;
    CV_PR(ParentColor).Default(true);
    CV_PR(ParentFont).Default(true);
    CV_PR(ParentShowHint).Default(true);
    CV_PR(PopupMenu);
    CV_PR(ShowHint).Default(false);
    CV_PR(Visible).Default(true);
    CV_EV(OnClick);
    CV_EV(OnDblClick);
    CV_DRAG_EVENTS;
    CV_MOUSE_EVENTS;
    CV_EV(OnPaint);
  }

  std::unique_ptr<classes::TBitmap> surface_;
};

// One page of a notebook; it fills the notebook and shows only while it is
// the notebook's active page.
class TPage : public TCustomControl {
  CV_CLASS(TPage, TCustomControl)
 public:
  explicit TPage(TComponent* owner);

 private:
  CV_PUBLISHED(p) {
    CV_PR(Caption);
    CV_PR(TabOrder).Default(-1);
    CV_PR(Visible).Default(true);
    CV_EV(OnMouseDown);
    CV_EV(OnMouseMove);
    CV_EV(OnMouseUp);
  }
};

// Pages without tabs: the TPage controls inside, in order, one shown at a
// time. Pages (the page names) and the TPage children are kept in step:
// adding, deleting or renaming a name adds, frees or renames its page,
// and a page the form stream reads into the notebook adds its name.
class TNotebook : public TCustomControl {
  CV_CLASS(TNotebook, TCustomControl)
 public:
  explicit TNotebook(TComponent* owner);
  ~TNotebook() override;

  classes::TStrings* Pages() const { return pages_.get(); }
  void SetPages(classes::TStrings* value);
  int32_t PageCount() const { return int32_t(PageControls().size()); }
  // The pages in order (TPage children).
  std::vector<TPage*> PageControls() const;
  int32_t PageIndex() const { return pageIndex_; }
  // An index outside the pages is ignored; a change fires OnPageChanged.
  void SetPageIndex(int32_t value);
  // The name of the active page; setting a name that no page has raises
  // EListError-like "Page '<name>' not found".
  WideString ActivePage() const;
  void SetActivePage(const WideString& value);
  void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) override;
  void Loaded() override;
  // Pages are written inside the notebook whoever owns them.
  void GetChildren(const std::function<void(TComponent*)>& proc, TComponent* root) const override;

  TNotifyEvent OnPageChanged;

 protected:
  void ChildAdded(TControl* child) override;

 private:
  CV_PUBLISHED(p) {
    CV_PR(ActivePage).Stored(false);
    CV_PR(Align).Default(alNone);
    CV_ANCHORS_PR;
    CV_COLOR_PR(Color, classes::clBtnFace);
    CV_PR(Ctl3D).Default(true);
    CV_PR(DragCursor).Type(CursorTypeInfo()).Default(TCursor(-12));
    CV_PR(DragMode).Default(dmManual);
    CV_PR(Enabled).Default(true);
    CV_FONT_PR;
    CV_PR(PageIndex).Default(0);
    CV_PR(ParentColor).Default(true);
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
    CV_EV(OnPageChanged);
  }
  void NamesChanged(TObject* sender);
  void ShowActive();

  std::unique_ptr<classes::TStringList> pages_;
  int32_t pageIndex_ = 0;
  bool syncing_ = false;
};

// A row of titled sections; the user drags a section's right edge to size
// it (AllowResize), which fires OnSizing while dragging and OnSized at the
// end. Sections are the titles; a section's width defaults to 50.
class THeader : public TCustomControl {
  CV_CLASS(THeader, TCustomControl)
 public:
  explicit THeader(TComponent* owner);
  ~THeader() override;

  classes::TStrings* Sections() const { return sections_.get(); }
  void SetSections(classes::TStrings* value);
  // Raises EListError for an index outside the sections.
  int32_t SectionWidth(int32_t index) const;
  void SetSectionWidth(int32_t index, int32_t value);
  bool AllowResize() const { return allowResize_; }
  void SetAllowResize(bool value);
  uint8_t BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(uint8_t value);
  // The user is sizing section `index` to `width` (final: released).
  void UserSizeSection(int32_t index, int32_t width, bool final);

  TSectionEvent OnSizing;
  TSectionEvent OnSized;

 private:
  CV_PUBLISHED(p) {
    CV_PR(Align).Default(alNone);
    CV_PR(AllowResize).Default(true);
    CV_ANCHORS_PR;
    CV_PR(BorderStyle).Type(BorderStyleTypeInfo()).Default(uint8_t(1));
    CV_PR(Enabled).Default(true);
    CV_FONT_PR;
    CV_PR(ParentFont).Default(true);
    CV_PR(ParentShowHint).Default(true);
    CV_PR(PopupMenu);
    CV_PR(Sections);
    CV_PR(ShowHint).Default(false);
    CV_PR(TabOrder).Default(-1);
    CV_PR(TabStop).Default(false);
    CV_PR(Visible).Default(true);
    CV_EV(OnSized);
    CV_EV(OnSizing);
  }
  void SectionsChanged(TObject* sender);

  static constexpr int32_t kDefaultSectionWidth = 50;
  std::unique_ptr<classes::TStringList> sections_;
  std::vector<int32_t> widths_;  // one per section
  bool allowResize_ = true;
  uint8_t borderStyle_ = 1;  // bsSingle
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

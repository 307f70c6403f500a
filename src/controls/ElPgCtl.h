// The pack's page control and its tab sheets. A sheet belongs to a page
// control when its PageControl is set or when it is put into one as a
// child (the form stream does the latter); the page control's pages are its
// sheets in page order, and ActivePage is the one shown.
#pragma once

#include "controls/Controls.h"
#include "controls/ElEdits.h"

namespace controls {

CV_ENUM(TElTabStyle, etsTabs, etsButtons, etsFlatButtons, etsNetTabs, etsFlatTabs, etsModernAngledTabs,
        etsAngledTabs, etsBitmapTabs)
CV_ENUM(TElTabPosition, etpTop, etpBottom, etpRight, etpLeft)
CV_ENUM(TElTabDrawState, edsBackground, edsEdges, edsContents)
CV_ENUM(TElPageScrollBtnState, pbsNone, pbsLeftBtnOver, pbsLeftBtnDown, pbsLeftBtnHeld, pbsRightBtnOver,
        pbsRightBtnDown, pbsRightBtnHeld)
CV_ENUM(TElCloseBtnMode, cbmNone, cbmActive, cbmAll)
CV_EVENT(TElTabGetImageEvent, "Sender : TObject; PageIndex : integer; var ImageIndex : integer",
         void(TObject* Sender, int32_t PageIndex, int32_t& ImageIndex))
CV_EVENT(TElDrawTabsBackgroundEvent, "Sender : TObject; Canvas : TCanvas; Rect : TRect",
         void(TObject* Sender, classes::TCanvas* Canvas, classes::TRect Rect))

class TElPageControl;

class TElTabSheet : public TCustomControl {
  CV_CLASS(TElTabSheet, TCustomControl)
 public:
  explicit TElTabSheet(TComponent* owner);
  ~TElTabSheet() override;

  TElPageControl* PageControl() const { return pageControl_; }
  void SetPageControl(TElPageControl* value);
  void SetParent(TWinControl* parent) override;
  // On a page control a sheet fills its display area whatever is asked.
  void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) override;
  // Position among the page control's pages; -1 without one.
  int32_t PageIndex() const;
  void SetPageIndex(int32_t value);
  // Position among the visible tabs; -1 when hidden or without a control.
  int32_t TabIndex() const;
  bool TabVisible() const { return tabVisible_; }
  void SetTabVisible(bool value);
  bool TabEnabled() const { return tabEnabled_; }
  void SetTabEnabled(bool value);
  bool UseXPThemes() const { return true; }
  TPopupMenu* TabMenu() const { return tabMenu_; }
  void SetTabMenu(TPopupMenu* value) { tabMenu_ = value; }
  void SelectFirst() {}
  bool IsThemeApplied() const { return false; }

#define TELTABSHEET_FIELDS(X)                                   \
  X(TColor, TabColor, classes::clBtnFace, CV_CLR)               \
  X(int32_t, ImageIndex, -1, CV_NT)                             \
  X(bool, UseTabColor, false, CV_NT)                            \
  X(bool, ShowCloseButton, true, CV_NT)                         \
  X(bool, UseFontForTabs, true, CV_NT)                          \
  X(bool, CloseBtnEnabled, true, CV_NT)
  TELTABSHEET_FIELDS(CV_DECLARE_FIELD)
  std::string StyleName;

  TNotifyEvent OnShow;
  TNotifyEvent OnHide;

 private:
  friend class TElPageControl;
  // Fills the page control's display area `r`.
  void PlaceIn(const classes::TRect& r) { TCustomControl::SetBounds(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top); }
  CV_PUBLISHED(p) {
    TELTABSHEET_FIELDS(CV_PUBLISH_FIELD)
    CV_EV(OnShow);
    CV_EV(OnHide);
    CV_PR(TabVisible).Default(true);
    CV_PR(Caption);
    CV_PR(PageIndex).Stored(false);
    CV_PR(TabEnabled).Default(true);
    CV_PR(TabMenu);
    CV_EV(StyleName);
    CV_COLOR_PR(Color, classes::clBtnFace);
    CV_FONT_PR;
    CV_PR(ParentFont).Default(true);
    CV_PR(ShowHint).Default(false);
    CV_PR(Visible).Default(true);
    CV_EV(OnClick);
    CV_EV(OnDblClick);
    CV_EV(OnEnter);
    CV_EV(OnExit);
    CV_MOUSE_EVENTS;
  }
  TElPageControl* pageControl_ = nullptr;  // Not owned.
  bool tabVisible_ = true;
  bool tabEnabled_ = true;
  TPopupMenu* tabMenu_ = nullptr;  // Not owned.
};

class TElPageControl : public TElXPThemedControl {
  CV_CLASS(TElPageControl, TElXPThemedControl)
 public:
  explicit TElPageControl(TComponent* owner);
  ~TElPageControl() override;

  int32_t PageCount() const { return int32_t(pages_.size()); }
  // Raises EListError for an index out of range.
  TElTabSheet* Pages(int32_t index) const;
  TElTabSheet* ActivePage() const { return activePage_; }
  // A sheet of another control is refused (nothing changes); nullptr
  // shows no page. Fires OnChange, the old sheet's OnHide and the new
  // one's OnShow.
  void SetActivePage(TElTabSheet* value);
  int32_t ActivePageIndex() const;
  void SetActivePageIndex(int32_t value);
  // The active page's position among the visible tabs.
  int32_t TabIndex() const { return activePage_ != nullptr ? activePage_->TabIndex() : -1; }
  void SetTabIndex(int32_t value);
  // The first tab the tab row shows: the one set, while it is a visible
  // tab of this control, else the first visible tab.
  TElTabSheet* FirstTab() const;
  // A sheet of another control or a hidden tab is refused (nothing
  // changes); nullptr goes back to the first visible tab.
  void SetFirstTab(TElTabSheet* value);
  TElTabSheet* LastTab() const;

  // The next (or previous) page after CurPage, wrapping around, skipping
  // hidden or disabled tabs when asked; nullptr when there is none.
  TElTabSheet* FindNextPage(TElTabSheet* curPage, bool goForward, bool checkTabVisible, bool checkTabEnabled) const;
  void SelectNextPage(bool goForward);
  TElTabSheet* TabFromPoint(classes::TPoint point) const;
  void UpdateTabs(bool immediate);
  // A new sheet owned by the page control's owner, appended and shown.
  virtual TElTabSheet* NewPage();
  void BeginUpdate() { ++updateCount_; }
  void EndUpdate();
  // The user picked a tab.
  void UserSelectPage(int32_t index) { SetActivePageIndex(index); }
  // Where the pages go: the control less its tab row and a border.
  classes::TRect DisplayRect() const;
  void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) override;
  // Readies the tab row's background, a bitmap of the row's size filled
  // with TabBkColor, and lets OnDrawTabsBackground paint on it (Rect: the
  // whole row); the peer shows it behind the tabs while a handler is
  // assigned.
  void PaintTabsBackground(int32_t width, int32_t height);
  classes::TBitmap* TabsBackground() const { return tabsBackground_.get(); }

  TElTabStyle Style() const { return style_; }
  void SetStyle(TElTabStyle value);
  TElTabPosition TabPosition() const { return tabPosition_; }
  void SetTabPosition(TElTabPosition value);
  bool ShowTabs() const { return showTabs_; }
  void SetShowTabs(bool value);
  TFont* HotTrackFont() const { return hotTrackFont_.get(); }
  void SetHotTrackFont(TFont* value) { hotTrackFont_->Assign(value); }
  TFont* ActiveTabFont() const { return activeTabFont_.get(); }
  void SetActiveTabFont(TFont* value) { activeTabFont_->Assign(value); }
  TElTabSheet* DefaultPage() const { return defaultPage_; }
  void SetDefaultPage(TElTabSheet* value) { defaultPage_ = value; }
  classes::TBitmap* BitmapTab() const { return bitmaps_[0].get(); }
  void SetBitmapTab(classes::TBitmap* value) { bitmaps_[0]->Assign(value); }
  classes::TBitmap* BitmapActiveTab() const { return bitmaps_[1].get(); }
  void SetBitmapActiveTab(classes::TBitmap* value) { bitmaps_[1]->Assign(value); }
  classes::TBitmap* BitmapCloseButton() const { return bitmaps_[2].get(); }
  void SetBitmapCloseButton(classes::TBitmap* value) { bitmaps_[2]->Assign(value); }
  uint32_t TabHeight() const { return tabHeight_; }
  void SetTabHeight(uint32_t value) {
    tabHeight_ = value;
    AlignPages();
  }
  uint32_t TabWidth() const { return tabWidth_; }
  void SetTabWidth(uint32_t value) { tabWidth_ = value; }

#define TELPAGECONTROL_FIELDS(X)                                     \
  X(bool, TrackTab, false, CV_NT)                                    \
  X(TColor, TabBkColorNetStyle, classes::clBtnFace, CV_CLR)          \
  X(TColor, ActiveTabColor, classes::clBtnFace, CV_CLR)              \
  X(bool, ShowAccelChar, true, CV_NT)                                \
  X(bool, DrawFocusRect, true, CV_NT)                                \
  X(bool, Flat, false, CV_NT)                                        \
  X(bool, HotTrack, true, CV_NT)                                     \
  X(TColor, InactiveTabColor, classes::clBtnFace, CV_CLR)            \
  X(int32_t, MinTabHeight, 40, CV_NT)                                \
  X(int32_t, MinTabWidth, 40, CV_NT)                                 \
  X(bool, Multiline, false, CV_NT)                                   \
  X(bool, RaggedRight, true, CV_NT)                                  \
  X(bool, ScrollOpposite, false, CV_NT)                              \
  X(bool, ShowBorder, true, CV_NT)                                   \
  X(bool, ShowImages, true, CV_NT)                                   \
  X(TColor, TabBkColor, classes::clBtnFace, CV_CLR)                  \
  X(bool, ShowTabHints, true, CV_NT)                                 \
  X(bool, SavvyMode, false, CV_NT)                                   \
  X(TColor, FlatTabBorderColor, classes::clBtnShadow, CV_CLR)        \
  X(bool, VerticalSideCaptions, true, CV_NT)                         \
  X(bool, DraggablePages, false, CV_NT)                              \
  X(bool, UseActiveTabFont, false, CV_NT)                            \
  X(TCursor, TabCursor, crDefault, &CursorTypeInfo())                \
  X(TElCloseBtnMode, CloseButtonMode, cbmNone, CV_NT)                \
  X(bool, CenterTabCaptions, false, CV_NT)                           \
  X(int32_t, TabMarginLeft, 0, CV_NT)                                \
  X(int32_t, TabMarginRight, 0, CV_NT)
  TELPAGECONTROL_FIELDS(CV_DECLARE_FIELD)

  TNotifyEvent OnChange;
  TElTabGetImageEvent OnGetImageIndex;
  TElDrawTabsBackgroundEvent OnDrawTabsBackground;

 protected:
  void ChildAdded(TControl* child) override;
  // The tab row follows the font.
  void AdjustBounds() override { AlignPages(); }

 private:
  friend class TElTabSheet;
  CV_PUBLISHED(p) {
    CV_PR(ActivePageIndex).Stored(false);
    TELPAGECONTROL_FIELDS(CV_PUBLISH_FIELD)
    CV_EV(OnChange);
    CV_EV(OnGetImageIndex);
    CV_EV(OnDrawTabsBackground);
    CV_PR(ShowTabs).Default(true);
    CV_PR(Style).Default(etsTabs);
    CV_PR(TabIndex).Stored(false);
    CV_PR(TabPosition).Default(etpTop);
    CV_PR(HotTrackFont);
    CV_PR(BitmapTab);
    CV_PR(BitmapActiveTab);
    CV_PR(BitmapCloseButton);
    CV_PR(ActivePage);
    CV_PR(ActiveTabFont);
    CV_PR(DefaultPage);
    CV_ANCHORS_PR;
    CV_COLOR_PR(Color, classes::clBtnFace);
    CV_PR(Enabled).Default(true);
    CV_FONT_PR;
    CV_PR(ParentFont).Default(true);
    CV_PR(ShowHint).Default(false);
    CV_PR(TabOrder).Default(-1);
    CV_PR(Visible).Default(true);
    CV_EV(UseXPThemes).Default(true);
    CV_EV(OnClick);
    CV_EV(OnDblClick);
    CV_EV(OnEnter);
    CV_EV(OnExit);
    CV_MOUSE_EVENTS;
  }
  void InsertPage(TElTabSheet* sheet);
  void RemovePage(TElTabSheet* sheet);
  void PagesChanged();
  void AlignPages();

  std::vector<TElTabSheet*> pages_;   // Not owned; in page order.
  TElTabSheet* activePage_ = nullptr; // Not owned.
  TElTabSheet* defaultPage_ = nullptr;
  TElTabSheet* firstTab_ = nullptr;   // Not owned.
  // BitmapTab, BitmapActiveTab, BitmapCloseButton.
  std::unique_ptr<classes::TBitmap> bitmaps_[3];
  std::unique_ptr<classes::TBitmap> tabsBackground_;
  TElTabStyle style_ = etsTabs;
  TElTabPosition tabPosition_ = etpTop;
  bool showTabs_ = true;
  uint32_t tabHeight_ = 0;
  uint32_t tabWidth_ = 0;
  std::unique_ptr<TFont> hotTrackFont_;
  std::unique_ptr<TFont> activeTabFont_;
  int updateCount_ = 0;
};

}  // namespace controls

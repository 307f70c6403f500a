// Page control and tab sheets: the page list, the active page and the tab
// order.
#include "controls/ElPgCtl.h"

#include "rtl/Exceptions.h"
#include "rtl/SysUtils.h"

#include <algorithm>

namespace controls {

// ---- TElTabSheet -----------------------------------------------------------------------

TElTabSheet::TElTabSheet(TComponent* owner) : TCustomControl(owner) { SetBounds(0, 0, 200, 150); }

// The sheet leaves its page control before it is destroyed, so RemovePage takes it out of the page
// list and moves the active page, first tab and default page off it while the control can still do
// so.
TElTabSheet::~TElTabSheet() { SetPageControl(nullptr); }

void TElTabSheet::SetPageControl(TElPageControl* value) {
  if (value == pageControl_) return;
  if (pageControl_ != nullptr) pageControl_->RemovePage(this);
  // pageControl_ is set before InsertPage so that the SetBounds call inside InsertPage takes the
  // PlaceIn branch and fills the new control's display area, and so that ChildAdded finds the
  // sheet already attached and does nothing.
  pageControl_ = value;
  if (value != nullptr) {
    value->InsertPage(this);
    // The base SetParent is called directly, skipping this class's override, which would otherwise
    // run SetPageControl again. Clearing the page control with nullptr leaves Parent as it was.
    if (Parent() != value) TCustomControl::SetParent(value);
  }
}

void TElTabSheet::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
  if (pageControl_ != nullptr) {
    PlaceIn(pageControl_->DisplayRect());
    return;
  }
  TCustomControl::SetBounds(left, top, width, height);
}

void TElTabSheet::SetParent(TWinControl* parent) {
  TCustomControl::SetParent(parent);
  // Put into a page control as a child, the sheet becomes one of its pages.
  auto* pageControl = parent != nullptr && parent->InheritsFrom(TElPageControl::StaticClassInfo())
                          ? static_cast<TElPageControl*>(parent)
                          : nullptr;
  // Moving the sheet out of a page control, to another parent or to none, detaches it. The
  // comparison stops a second InsertPage when the sheet is already a page of this parent.
  if (pageControl != pageControl_) SetPageControl(pageControl);
}

int32_t TElTabSheet::PageIndex() const {
  if (pageControl_ == nullptr) return -1;
  const auto& pages = pageControl_->pages_;
  // A linear search of the owner's list, so it costs one pass over the pages.
  return int32_t(std::find(pages.begin(), pages.end(), this) - pages.begin());
}

void TElTabSheet::SetPageIndex(int32_t value) {
  if (pageControl_ == nullptr) return;
  auto& pages = pageControl_->pages_;
  // The list holds at least this sheet here, so the upper bound is never below 0. For example,
  // with pages A, B, C, calling SetPageIndex(5) on B clamps to 2, erasing B gives A, C, and
  // inserting at 2 gives A, C, B.
  value = std::clamp(value, 0, int32_t(pages.size()) - 1);
  pages.erase(pages.begin() + PageIndex());
  pages.insert(pages.begin() + value, this);
  pageControl_->PagesChanged();
}

int32_t TElTabSheet::TabIndex() const {
  if (pageControl_ == nullptr || !tabVisible_) return -1;
  int32_t index = 0;
  for (const TElTabSheet* page : pageControl_->pages_) {
    if (page == this) return index;
    // Only visible tabs are counted. With A visible, B hidden and C visible, C's TabIndex is 1.
    if (page->tabVisible_) ++index;
  }
  return -1;
}

void TElTabSheet::SetTabVisible(bool value) {
  tabVisible_ = value;
  // There is no equality check, so each call notifies, unless BeginUpdate holds notifications
  // back.
  if (pageControl_ != nullptr) pageControl_->PagesChanged();
}

void TElTabSheet::SetTabEnabled(bool value) {
  tabEnabled_ = value;
  if (pageControl_ != nullptr) pageControl_->PagesChanged();
}

// ---- TElPageControl --------------------------------------------------------------------

TElPageControl::TElPageControl(TComponent* owner)
    : TElXPThemedControl(owner), hotTrackFont_(std::make_unique<TFont>()), activeTabFont_(std::make_unique<TFont>()) {
  // This resolves to TElPageControl::SetBounds, whose AlignPages returns at once because there are
  // no pages yet.
  SetBounds(0, 0, 289, 193);
  SetTabStop(true);
  hotTrackFont_->SetOwnedByParent();
  activeTabFont_->SetOwnedByParent();
  for (auto& bitmap : bitmaps_) {
    bitmap = std::make_unique<classes::TBitmap>();
    bitmap->SetOwnedByParent();
  }
  tabsBackground_ = std::make_unique<classes::TBitmap>();
  tabsBackground_->SetOwnedByParent();
}

void TElPageControl::PaintTabsBackground(int32_t width, int32_t height) {
  // The clamps keep negative or oversized requests away from SetSize, so the bitmap and the Rect
  // passed to the handler have the same size.
  int32_t w = std::clamp(width, 0, classes::TBitmap::MaxSide);
  int32_t h = std::clamp(height, 0, classes::TBitmap::MaxSide);
  tabsBackground_->SetSize(w, h);
  classes::TCanvas* canvas = tabsBackground_->Canvas();
  canvas->Brush()->SetColor(TabBkColor);
  canvas->Brush()->SetStyle(classes::bsSolid);
  canvas->FillRect({0, 0, w, h});
  OnDrawTabsBackground(this, canvas, classes::TRect{0, 0, w, h});
}

TElPageControl::~TElPageControl() {
  // Clearing each sheet's back pointer makes a sheet destroyed later return at the equality check
  // in SetPageControl, instead of calling RemovePage on this control. The sheets themselves are
  // not deleted here.
  for (TElTabSheet* page : pages_) page->pageControl_ = nullptr;
  pages_.clear();
}

TElTabSheet* TElPageControl::Pages(int32_t index) const {
  // Valid indexes run from 0 to PageCount() - 1. Any other index goes to ListIndexError.
  if (index < 0 || index >= PageCount()) {
    classes::ListIndexError(index);
  }
  return pages_[size_t(index)];
}

classes::TRect TElPageControl::DisplayRect() const {
  constexpr int32_t kBorder = 2;
  // A tab is its caption's line with room around it, unless set.
  const int32_t row = !showTabs_      ? 0
                      : tabHeight_ > 0 ? int32_t(std::min<uint32_t>(tabHeight_, 4096))
                                       : TextExtent(*Font(), u"Wg").Y + 10;
  // Example: Width 289, Height 193, tabs on top and a row of 24 give {2, 26, 287, 191}.
  classes::TRect r{kBorder, kBorder, Width() - kBorder, Height() - kBorder};
  switch (tabPosition_) {
    case etpTop: r.Top += row; break;
    case etpBottom: r.Bottom -= row; break;
    case etpLeft: r.Left += row; break;
    case etpRight: r.Right -= row; break;
  }
  // A control smaller than its border plus the tab row yields an empty rect rather than a negative
  // size. For example, Height 20 with a top row of 24 gives Top 26 and Bottom 18, which is raised
  // to 26.
  r.Right = std::max(r.Right, r.Left);
  r.Bottom = std::max(r.Bottom, r.Top);
  return r;
}

void TElPageControl::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
  TElXPThemedControl::SetBounds(left, top, width, height);
  // The display area depends on the size, so every resize places the pages again.
  AlignPages();
}

void TElPageControl::AlignPages() {
  // Every page fills the same area: its tab row is measured once.
  if (pages_.empty()) return;
  const classes::TRect r = DisplayRect();
  for (TElTabSheet* page : pages_) page->PlaceIn(r);
}

void TElPageControl::InsertPage(TElTabSheet* sheet) {
  sheet->SetBounds(0, 0, 0, 0);  // placed by DisplayRect once it is a page
  pages_.push_back(sheet);
  // The first page inserted becomes active by direct assignment, so no OnShow or OnChange fires
  // for it.
  if (activePage_ == nullptr) activePage_ = sheet;
  PagesChanged();
}

void TElPageControl::RemovePage(TElTabSheet* sheet) {
  auto it = std::find(pages_.begin(), pages_.end(), sheet);
  // A sheet that is not in the list causes no change and no notification.
  if (it == pages_.end()) return;
  size_t index = size_t(it - pages_.begin());
  pages_.erase(it);
  if (defaultPage_ == sheet) defaultPage_ = nullptr;
  if (firstTab_ == sheet) firstTab_ = nullptr;
  if (activePage_ == sheet) {
    // The page that moves into the removed slot becomes active, or the new last page if the
    // removed one was last. With A, B, C, removing active B makes C active, and removing active C
    // makes B active. This direct assignment fires no OnHide, OnShow or OnChange.
    activePage_ = pages_.empty() ? nullptr : pages_[std::min(index, pages_.size() - 1)];
  }
  PagesChanged();
}

void TElPageControl::ChildAdded(TControl* child) {
  if (child->InheritsFrom(TElTabSheet::StaticClassInfo())) {
    auto* sheet = static_cast<TElTabSheet*>(child);
    // A child tab sheet becomes a page. The check skips sheets that are already attached, for
    // example during SetPageControl.
    if (sheet->pageControl_ != this) sheet->SetPageControl(this);
  }
}

void TElPageControl::PagesChanged() {
  // While BeginUpdate is in effect, changes are only counted, and EndUpdate sends a single
  // notification.
  if (updateCount_ == 0) Changed(TControlChange::Items);
}

void TElPageControl::EndUpdate() {
  // An EndUpdate without a matching BeginUpdate is ignored. Only the call that brings the count
  // back to 0 notifies.
  if (updateCount_ > 0 && --updateCount_ == 0) PagesChanged();
}

void TElPageControl::SetActivePage(TElTabSheet* value) {
  if (value != nullptr && value->pageControl_ != this) return;
  if (value == activePage_) return;
  TElTabSheet* old = activePage_;
  activePage_ = value;
  // The order is: the state change is reported, then the old sheet's OnHide, then the new sheet's
  // OnShow, then the control's OnChange.
  Changed(TControlChange::State);
  if (old != nullptr) old->OnHide(old);
  if (value != nullptr) value->OnShow(value);
  OnChange(this);
}

int32_t TElPageControl::ActivePageIndex() const { return activePage_ != nullptr ? activePage_->PageIndex() : -1; }

void TElPageControl::SetActivePageIndex(int32_t value) {
  // Unlike Pages(), an out-of-range index does not raise an error. It clears the active page
  // instead.
  SetActivePage(value >= 0 && value < PageCount() ? pages_[size_t(value)] : nullptr);
}

void TElPageControl::SetTabIndex(int32_t value) {
  // The first page whose visible-tab position matches becomes active. A value beyond the visible
  // tabs matches nothing and leaves the active page as it is.
  for (TElTabSheet* page : pages_) {
    if (page->TabIndex() == value) {
      SetActivePage(page);
      return;
    }
  }
}

TElTabSheet* TElPageControl::FirstTab() const {
  // A first tab that has since been hidden is passed over, and the first visible tab is used in
  // its place.
  if (firstTab_ != nullptr && firstTab_->TabVisible()) return firstTab_;
  for (TElTabSheet* page : pages_) {
    if (page->TabVisible()) return page;
  }
  return nullptr;
}

void TElPageControl::SetFirstTab(TElTabSheet* value) {
  if (value != nullptr && (value->pageControl_ != this || !value->TabVisible())) return;
  firstTab_ = value;
  Changed(TControlChange::Appearance);
}

TElTabSheet* TElPageControl::LastTab() const {
  for (auto it = pages_.rbegin(); it != pages_.rend(); ++it) {
    if ((*it)->TabVisible()) return *it;
  }
  return nullptr;
}

TElTabSheet* TElPageControl::FindNextPage(TElTabSheet* curPage, bool goForward, bool checkTabVisible,
                                          bool checkTabEnabled) const {
  int32_t count = PageCount();
  if (count == 0) return nullptr;
  int32_t start = curPage != nullptr ? curPage->PageIndex() : -1;
  // With no current page, the start is placed just before the first step's target. Going forward
  // it starts at count - 1, so the first page tried is 0; going back it starts at 0, so the first
  // page tried is count - 1.
  if (start < 0) start = goForward ? count - 1 : 0;
  int32_t i = start;
  for (int32_t step = 0; step < count; ++step) {
    // Adding count before taking the remainder keeps the backward step non-negative. With count 3
    // and i 0, the next index is (0 + 2) % 3 = 2. After count steps the loop reaches curPage
    // itself, so curPage is returned when it is the only page that qualifies.
    i = goForward ? (i + 1) % count : (i + count - 1) % count;
    TElTabSheet* page = pages_[size_t(i)];
    if ((!checkTabVisible || page->TabVisible()) && (!checkTabEnabled || page->TabEnabled())) return page;
  }
  return nullptr;
}

void TElPageControl::SelectNextPage(bool goForward) {
  // When no page qualifies, the active page stays as it is.
  if (TElTabSheet* page = FindNextPage(activePage_, goForward, true, true)) SetActivePage(page);
}

TElTabSheet* TElPageControl::TabFromPoint(classes::TPoint point) const {
  // Tabs are laid out left to right along the top, each as wide as the
  // control's width shared out, MinTabHeight high.
  int32_t visible = 0;
  for (TElTabSheet* page : pages_) visible += page->TabVisible() ? 1 : 0;
  // Only the upper half of MinTabHeight counts as the tab row. With MinTabHeight 40, that is Y
  // from 0 to 19.
  if (visible == 0 || point.Y < 0 || point.Y >= MinTabHeight / 2 || point.X < 0 || point.X >= Width()) {
    return nullptr;
  }
  // Example: Width 300 with 3 visible tabs and X 150 gives 150 * 3 / 300 = 1, which is the second
  // visible tab.
  int32_t index = point.X * visible / std::max(Width(), 1);
  for (TElTabSheet* page : pages_) {
    if (page->TabIndex() == index) return page;
  }
  return nullptr;
}

// The argument is ignored. Every call reports an Items change.
void TElPageControl::UpdateTabs(bool) { Changed(TControlChange::Items); }

TElTabSheet* TElPageControl::NewPage() {
  // The sheet is owned by the page control's owner, not by the page control. SetPageControl
  // appends it, and it becomes active only if no page was active.
  auto* sheet = new TElTabSheet(Owner());
  sheet->SetPageControl(this);
  return sheet;
}

void TElPageControl::SetStyle(TElTabStyle value) {
  style_ = value;
  Changed(TControlChange::Appearance);
}
void TElPageControl::SetTabPosition(TElTabPosition value) {
  tabPosition_ = value;
  Changed(TControlChange::Appearance);
  // DisplayRect depends on the tab position, so the pages are placed again. SetStyle changes only
  // the appearance and does not realign.
  AlignPages();
}
void TElPageControl::SetShowTabs(bool value) {
  showTabs_ = value;
  Changed(TControlChange::Appearance);
  AlignPages();
}

}  // namespace controls

CV_CLASS_INFO(controls::TElTabSheet)
CV_CLASS_INFO(controls::TElPageControl)

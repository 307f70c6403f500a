// Bevels, panels, radio groups and timers.
#include "controls/ExtCtrls.h"

#include "rtl/Exceptions.h"
#include "rtl/SysUtils.h"

#include <algorithm>

namespace controls {

// Starts every bevel at 50 by 50 pixels.
TBevel::TBevel(TComponent* owner) : TGraphicControl(owner) { SetBounds(0, 0, 50, 50); }

void TBevel::SetShape(TBevelShape value) {
  shape_ = value;
  // Shape and style only change how the bevel is drawn, so only an appearance change is reported;
  // no layout follows.
  Changed(TControlChange::Appearance);
}
void TBevel::SetStyle(TBevelStyle value) {
  style_ = value;
  Changed(TControlChange::Appearance);
}

// Starts the panel at 185 by 41 pixels.
TCustomPanel::TCustomPanel(TComponent* owner) : TCustomControl(owner) { SetBounds(0, 0, 185, 41); }

void TCustomPanel::SetAlignment(TAlignment value) {
  alignment_ = value;
  // Alignment only places the caption and takes no part in ClientRect, so no Realign is needed,
  // unlike the bevel and border setters below.
  Changed(TControlChange::Appearance);
}
void TCustomPanel::SetBevelInner(TPanelBevel value) {
  bevelInner_ = value;
  Changed(TControlChange::Appearance);
  // ClientRect depends on both bevels, so aligned children are laid out again after every bevel
  // change.
  Realign();
}
void TCustomPanel::SetBevelOuter(TPanelBevel value) {
  bevelOuter_ = value;
  Changed(TControlChange::Appearance);
  Realign();
}
void TCustomPanel::SetBevelWidth(int32_t value) {
  // Widths below 1 become 1: SetBevelWidth(0) stores 1, so a bevel that is not bvNone always takes
  // at least one pixel.
  bevelWidth_ = std::max(value, 1);
  Changed(TControlChange::Appearance);
  Realign();
}
void TCustomPanel::SetBorderWidth(int32_t value) {
  // A negative border width becomes 0.
  borderWidth_ = std::max(value, 0);
  Changed(TControlChange::Appearance);
  Realign();
}
classes::TRect TCustomPanel::ClientRect() const {
  // The inset adds up the border and each bevel that is not bvNone. For example, BorderWidth 2
  // with both bevels raised and BevelWidth 1 gives 4, and a 185 by 41 client area yields the
  // rectangle from (4, 4) to (181, 37).
  int32_t inset = borderWidth_;
  if (bevelOuter_ != bvNone) inset += bevelWidth_;
  if (bevelInner_ != bvNone) inset += bevelWidth_;
  return {inset, inset, ClientWidth() - inset, ClientHeight() - inset};
}
int32_t TCustomPanel::FrameWidth() const {
  // Border style 0 is bsNone, so it has no frame; any other value counts as a single border.
  if (borderStyle_ == 0) return 0;
  return Ctl3D() ? 2 : 1;
}
void TCustomPanel::SetBorderStyle(uint8_t value) {
  borderStyle_ = value;
  Changed(TControlChange::Appearance);
  // The frame width follows the border style, so the children are realigned.
  Realign();
}

TCustomRadioGroup::TCustomRadioGroup(TComponent* owner)
    : TCustomControl(owner), items_(std::make_unique<classes::TStringList>()) {
  SetBounds(0, 0, 185, 105);
  SetParentColor(true);
  items_->SetOwnedByParent();
  // Every change to Items, from Assign, Add or a load, reaches ItemsChanged through this binding.
  items_->OnChange = classes::TNotifyEvent::Bind<&TCustomRadioGroup::ItemsChanged>(this);
}

// The handler is cleared before items_ is destroyed after this body, so if the list fires OnChange
// as it is freed, the call cannot reach the group.
TCustomRadioGroup::~TCustomRadioGroup() { items_->OnChange.Clear(); }

void TCustomRadioGroup::SetItems(classes::TStrings* value) {
  // A null list is ignored; otherwise the contents are copied and the group keeps its own list.
  if (value != nullptr) items_->Assign(value);
}

bool TRadioItemIndex::Set(int32_t value, int32_t count, bool loading) {
  // Outside loading the bounds are checked. With 3 items, -1, 0, 1 and 2 pass and 3 raises. While
  // loading any value is stored unchecked and left for Loaded.
  if (!loading && (value < -1 || value >= count)) classes::ListIndexError(value);
  // An unchanged index returns false, so the group neither redraws nor clicks.
  if (value == value_) return false;
  value_ = value;
  return true;
}

void TRadioItemIndex::ItemsChanged(int32_t count, bool loading) {
  // Only the upper bound can be overrun here, because Set already kept the value at -1 or above.
  // For example, index 2 becomes -1 when the items drop to 2, while -1 stays -1.
  if (!loading && value_ >= count) value_ = -1;
}

void TRadioItemIndex::Loaded(int32_t count) {
  // Both bounds are checked, because Set stored whatever the stream held. An index of 5 read for 3
  // loaded items becomes -1.
  if (value_ < -1 || value_ >= count) value_ = -1;
}

void TCustomRadioGroup::ItemsChanged(TObject*) {
  itemIndex_.ItemsChanged(items_->Count(), (ComponentState() & classes::csLoading) != 0);
  Changed(TControlChange::Items);
}

void TCustomRadioGroup::SetItemIndex(int32_t value) {
  bool loading = (ComponentState() & classes::csLoading) != 0;
  // The list count is read at call time, so while loading the index may be set before any items
  // exist.
  if (!itemIndex_.Set(value, items_->Count(), loading)) return;
  Changed(TControlChange::State);
  // Loading sets the index silently; only a real change made by the program fires OnClick.
  if (!loading) Click();
}

void TCustomRadioGroup::Loaded() {
  // The base Loaded runs first so that loading is over before the index is checked against the
  // items that were read.
  TCustomControl::Loaded();
  itemIndex_.Loaded(items_->Count());
  // Reported even when the index was already valid, so the loaded check state is drawn once.
  Changed(TControlChange::State);
}

void TCustomRadioGroup::SetColumns(int32_t value) {
  // Column counts are kept between 1 and 16: 0 becomes 1 and 20 becomes 16.
  columns_ = std::clamp(value, 1, 16);
  Changed(TControlChange::Items);
}

// ---- TShape ---------------------------------------------------------------------------

TShape::TShape(TComponent* owner)
    : TGraphicControl(owner), pen_(std::make_unique<classes::TPen>()), brush_(std::make_unique<classes::TBrush>()) {
  SetBounds(0, 0, 65, 65);
  pen_->SetOwnedByParent();
  brush_->SetOwnedByParent();
  // Both tools report to the same handler, so any pen or brush change repaints the figure.
  pen_->OnChange = classes::TNotifyEvent::Bind<&TShape::ToolChanged>(this);
  brush_->OnChange = classes::TNotifyEvent::Bind<&TShape::ToolChanged>(this);
}

// The pen and brush handlers are cleared before the tools are destroyed after this body.
TShape::~TShape() {
  pen_->OnChange.Clear();
  brush_->OnChange.Clear();
}

void TShape::ToolChanged(TObject*) { Changed(TControlChange::Appearance); }

void TShape::SetShape(TShapeType value) {
  shape_ = value;
  Changed(TControlChange::Appearance);
}

classes::TRect TShape::FigureRect() const {
  int32_t w = Width();
  int32_t h = Height();
  if (shape_ == stSquare || shape_ == stRoundSquare || shape_ == stCircle) {
    // The three square kinds use the shorter side, centred. For example, 100 by 60 gives side 60,
    // x 20 and y 0, which is the rectangle from (20, 0) to (80, 60). With an odd leftover the
    // integer division leaves the extra pixel on the right or bottom.
    int32_t side = std::min(w, h);
    int32_t x = (w - side) / 2;
    int32_t y = (h - side) / 2;
    return {x, y, x + side, y + side};
  }
  // Rectangle, round rectangle and ellipse fill the whole bounds.
  return {0, 0, w, h};
}

// ---- TImage ---------------------------------------------------------------------------

TImage::TImage(TComponent* owner) : TGraphicControl(owner), picture_(std::make_unique<classes::TPicture>()) {
  SetBounds(0, 0, 105, 105);
  picture_->SetOwnedByParent();
  picture_->OnChange = classes::TNotifyEvent::Bind<&TImage::PictureChanged>(this);
}

TImage::~TImage() { picture_->OnChange.Clear(); }

void TImage::PictureChanged(TObject*) {
  // The control is resized only to a picture with positive width and height; an empty picture
  // leaves the bounds as they are.
  if (autoSize_ && picture_->Width() > 0 && picture_->Height() > 0) {
    SetBounds(Left(), Top(), picture_->Width(), picture_->Height());
  }
  Changed(TControlChange::Appearance);
}

void TImage::SetAutoSize(bool value) {
  autoSize_ = value;
  // Runs the picture handler at once, so turning AutoSize on fits the control to the picture
  // already loaded.
  PictureChanged(nullptr);
}
void TImage::SetCenter(bool value) {
  center_ = value;
  Changed(TControlChange::Appearance);
}
void TImage::SetStretch(bool value) {
  stretch_ = value;
  Changed(TControlChange::Appearance);
}
void TImage::SetTransparent(bool value) {
  transparent_ = value;
  Changed(TControlChange::Appearance);
}

classes::TRect TImage::DestRect() const {
  // Stretch takes precedence over Center.
  if (stretch_) return {0, 0, Width(), Height()};
  int32_t w = picture_->Width();
  int32_t h = picture_->Height();
  if (!center_) return {0, 0, w, h};
  // Centring can give negative offsets. A 50 by 40 picture in a 105 by 105 control sits from (27,
  // 32) to (77, 72), while a 200 pixel wide picture starts at x -47.
  int32_t x = (Width() - w) / 2;
  int32_t y = (Height() - h) / 2;
  return {x, y, x + w, y + h};
}

// ---- TPaintBox ------------------------------------------------------------------------

TPaintBox::TPaintBox(TComponent* owner) : TGraphicControl(owner), surface_(std::make_unique<classes::TBitmap>()) {
  SetBounds(0, 0, 105, 105);
  SetParentColor(true);
  surface_->SetOwnedByParent();
}

TPaintBox::~TPaintBox() = default;

void TPaintBox::Paint() {
  // The surface follows the control's size on every paint, but neither side grows past
  // TBitmap::MaxSide.
  int32_t w = std::min(Width(), classes::TBitmap::MaxSide);
  int32_t h = std::min(Height(), classes::TBitmap::MaxSide);
  surface_->SetSize(w, h);
  classes::TCanvas* canvas = surface_->Canvas();
  // The font is copied from the control on every paint, so changes made since the last paint reach
  // the canvas.
  canvas->Font()->Assign(Font());
  // The picture starts as the background the box stands on shows on
  // screen, so what OnPaint leaves untouched matches the widgets around it;
  // the handler then finds the brush in the box's own Color.
  canvas->Brush()->SetStyle(classes::bsSolid);
  canvas->Brush()->SetColor(ScreenColor(Color()));
  canvas->FillRect({0, 0, w, h});
  canvas->Brush()->SetColor(Color());
  // The handler runs only after the bitmap is sized and filled, so it always draws on a fresh
  // surface.
  OnPaint(this);
}

// ---- TPage and TNotebook --------------------------------------------------------------

TPage::TPage(TComponent* owner) : TCustomControl(owner) {
  // Starts each page at 150 by 150 pixels. ChildAdded resizes it to the notebook once it is
  // parented there.
  SetBounds(0, 0, 150, 150);
  SetParentColor(true);
}

TNotebook::TNotebook(TComponent* owner) : TCustomControl(owner), pages_(std::make_unique<classes::TStringList>()) {
  SetBounds(0, 0, 150, 150);
  SetParentColor(true);
  pages_->SetOwnedByParent();
  pages_->OnChange = classes::TNotifyEvent::Bind<&TNotebook::NamesChanged>(this);
}

TNotebook::~TNotebook() { pages_->OnChange.Clear(); }

void TNotebook::SetPages(classes::TStrings* value) {
  if (value != nullptr) pages_->Assign(value);
}

std::vector<TPage*> TNotebook::PageControls() const {
  std::vector<TPage*> pages;
  for (int i = 0; i < ControlCount(); ++i) {
    // Only TPage children are collected, in control order, which is the order that Pages and
    // PageIndex refer to.
    if (Controls(i)->InheritsFrom(TPage::StaticClassInfo())) pages.push_back(static_cast<TPage*>(Controls(i)));
  }
  return pages;
}

void TNotebook::GetChildren(const std::function<void(TComponent*)>& proc, TComponent* root) const {
  for (int i = 0; i < ControlCount(); ++i) {
    TControl* c = Controls(i);
    // Pages made by NamesChanged are owned by the notebook itself, so the TPage test passes them
    // along even when root is a different component.
    if (c->Owner() == root || c->InheritsFrom(TPage::StaticClassInfo())) proc(c);
  }
}

void TNotebook::NamesChanged(TObject*) {
  // The flag stops reentry: the pages this handler creates reach ChildAdded, which would otherwise
  // add their names again.
  if (syncing_) return;
  syncing_ = true;
  std::vector<TPage*> pages = PageControls();
  int32_t count = pages_->Count();
  // Pages past the names go; the page's own children go with it only when
  // the page owns them.
  for (size_t i = size_t(count); i < pages.size(); ++i) delete pages[i];
  for (int32_t i = 0; i < count; ++i) {
    // Positions past the existing pages get a new page owned by the notebook. Parenting it runs
    // ChildAdded, which sizes it but, with syncing_ set, adds no name.
    TPage* page = size_t(i) < pages.size() ? pages[size_t(i)] : nullptr;
    if (page == nullptr) {
      page = new TPage(this);
      page->SetParent(this);
    }
    // Pages are matched to names by position, so every page's caption is rewritten, including
    // those that did not change.
    page->SetCaption(rtl::AnsiToWide(pages_->Strings(i)));
  }
  syncing_ = false;
  // An index past the remaining pages moves to the last one; with no names left it becomes 0.
  if (pageIndex_ >= count) pageIndex_ = std::max(count - 1, 0);
  ShowActive();
}

void TNotebook::ChildAdded(TControl* child) {
  if (!child->InheritsFrom(TPage::StaticClassInfo())) return;
  // A page always fills the notebook.
  child->SetBounds(0, 0, Width(), Height());
  if (!syncing_) {
    syncing_ = true;
    // A page added from outside NamesChanged adds its caption as a name. The flag keeps the
    // resulting list change from running NamesChanged.
    pages_->Add(rtl::WideToAnsi(child->Caption()));
    syncing_ = false;
  }
  ShowActive();
}

void TNotebook::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
  TCustomControl::SetBounds(left, top, width, height);
  // The pages take the size the base call settled on, read back through Width and Height.
  for (TPage* page : PageControls()) page->SetBounds(0, 0, Width(), Height());
}

void TNotebook::ShowActive() {
  // Visibility is left alone while loading; Loaded applies it once all pages are read.
  if ((ComponentState() & classes::csLoading) != 0) return;
  std::vector<TPage*> pages = PageControls();
  // With an index that matches no page, every page is hidden.
  for (size_t i = 0; i < pages.size(); ++i) pages[i]->SetVisible(int32_t(i) == pageIndex_);
}

void TNotebook::SetPageIndex(int32_t value) {
  if ((ComponentState() & classes::csLoading) != 0) {
    // While loading the value is stored unchecked, because the pages may not be read yet. Loaded
    // clamps it.
    pageIndex_ = value;
    return;
  }
  // Out of range or unchanged values do nothing: no event fires and the index is kept.
  if (value < 0 || value >= PageCount() || value == pageIndex_) return;
  pageIndex_ = value;
  ShowActive();
  Changed(TControlChange::State);
  OnPageChanged(this);
}

void TNotebook::Loaded() {
  TCustomControl::Loaded();
  // The stream may parent a page before it reads the page's caption: the
  // names are taken once everything is read.
  syncing_ = true;
  pages_->BeginUpdate();
  // The names are rebuilt from the pages' captions, in page order, with syncing_ set so
  // NamesChanged does not act on them.
  pages_->Clear();
  for (TPage* page : PageControls()) pages_->Add(rtl::WideToAnsi(page->Caption()));
  pages_->EndUpdate();
  syncing_ = false;
  // An invalid index after loading becomes 0, the first page.
  if (pageIndex_ < 0 || pageIndex_ >= PageCount()) pageIndex_ = 0;
  ShowActive();
}

WideString TNotebook::ActivePage() const {
  std::vector<TPage*> pages = PageControls();
  // Returns an empty name when no page is active.
  if (pageIndex_ < 0 || size_t(pageIndex_) >= pages.size()) return {};
  return pages[size_t(pageIndex_)]->Caption();
}

void TNotebook::SetActivePage(const WideString& value) {
  if (value == ActivePage()) return;  // also '' on a notebook without pages
  std::vector<TPage*> pages = PageControls();
  for (size_t i = 0; i < pages.size(); ++i) {
    // The first page whose caption matches is chosen.
    if (pages[i]->Caption() == value) {
      SetPageIndex(int32_t(i));
      return;
    }
  }
  // While loading the pages may not be read yet; the index is stored too.
  if ((ComponentState() & classes::csLoading) != 0) return;
  // Outside loading, a name no page has raises an error that carries the name in UTF-8.
  throw rtl::Exception("Page '" + rtl::Utf16ToUtf8(value) + "' not found");
}

// ---- THeader --------------------------------------------------------------------------

THeader::THeader(TComponent* owner) : TCustomControl(owner), sections_(std::make_unique<classes::TStringList>()) {
  SetBounds(0, 0, 250, 25);
  sections_->SetOwnedByParent();
  sections_->OnChange = classes::TNotifyEvent::Bind<&THeader::SectionsChanged>(this);
}

THeader::~THeader() { sections_->OnChange.Clear(); }

void THeader::SetSections(classes::TStrings* value) {
  if (value != nullptr) sections_->Assign(value);
}

void THeader::SectionsChanged(TObject*) {
  // Widths stay tied to positions: new sections at the end get 50 pixels, removed ones drop from
  // the end, and every other width is kept.
  widths_.resize(size_t(sections_->Count()), kDefaultSectionWidth);
  Changed(TControlChange::Items);
}

int32_t THeader::SectionWidth(int32_t index) const {
  // Both index checks raise for any index outside the sections.
  if (index < 0 || size_t(index) >= widths_.size()) classes::ListIndexError(index);
  return widths_[size_t(index)];
}

void THeader::SetSectionWidth(int32_t index, int32_t value) {
  if (index < 0 || size_t(index) >= widths_.size()) classes::ListIndexError(index);
  // Negative widths are stored as 0.
  widths_[size_t(index)] = std::max(value, 0);
  Changed(TControlChange::Items);
}

void THeader::SetAllowResize(bool value) {
  allowResize_ = value;
  Changed(TControlChange::State);
}

void THeader::SetBorderStyle(uint8_t value) {
  borderStyle_ = value;
  Changed(TControlChange::Appearance);
}

void THeader::UserSizeSection(int32_t index, int32_t width, bool final) {
  // Sizing is ignored while AllowResize is off or for a section that does not exist.
  if (!allowResize_ || index < 0 || size_t(index) >= widths_.size()) return;
  widths_[size_t(index)] = std::max(width, 0);
  if (final) {
    OnSized(this, index, width);
  } else {
    OnSizing(this, index, width);
  }
}

// A new timer starts at once with the defaults (enabled, 1000 ms) if a widget set is present.
TTimer::TTimer(TComponent* owner) : TComponent(owner) { Restart(); }

TTimer::~TTimer() { Stop(); }

void TTimer::SetEnabled(bool value) {
  // Setting the same value does nothing, so the running timer is not restarted and its period is
  // not reset.
  if (value == enabled_) return;
  enabled_ = value;
  Restart();
}

void TTimer::SetInterval(uint32_t value) {
  if (value == interval_) return;
  interval_ = value;
  Restart();
}

void TTimer::Stop() {
  // The timer is stopped on the widget set that started it, which may not be the one installed
  // now.
  if (timerId_ != 0) widgetSet_->StopTimer(timerId_);
  timerId_ = 0;
  widgetSet_ = nullptr;
}

void TTimer::Restart() {
  // Stopping first ensures that at most one widget set timer runs for this component.
  Stop();
  if (!enabled_ || interval_ == 0 || WidgetSet() == nullptr) return;
  widgetSet_ = WidgetSet();
  // The handler may free the timer; nothing of it is touched afterwards.
  timerId_ = widgetSet_->StartTimer(interval_, [this] { OnTimer(this); });
  // A zero id means the widget set did not start the timer; Running then reports false.
  if (timerId_ == 0) widgetSet_ = nullptr;
}

}  // namespace controls

CV_CLASS_INFO(controls::TBevel)
CV_CLASS_INFO(controls::TCustomPanel)
CV_CLASS_INFO(controls::TPanel)
CV_CLASS_INFO(controls::TCustomRadioGroup)
CV_CLASS_INFO(controls::TRadioGroup)
CV_CLASS_INFO(controls::TShape)
CV_CLASS_INFO(controls::TImage)
CV_CLASS_INFO(controls::TPaintBox)
CV_CLASS_INFO(controls::TPage)
CV_CLASS_INFO(controls::TNotebook)
CV_CLASS_INFO(controls::THeader)
CV_CLASS_INFO(controls::TTimer)

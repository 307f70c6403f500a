// TControl, TWinControl and the widget-set switch.
#include "controls/Controls.h"

#include "controls/Forms.h"

#include "rtl/Exceptions.h"
#include "rtl/SysUtils.h"

#include <algorithm>

namespace controls {

namespace {
// A function-local static, so the pointer is null from the start even if some static constructor
// calls SetWidgetSet or WidgetSet early. The reference it returns is the one slot that both the
// setter and the getter use.
TWidgetSet*& CurrentWidgetSet() {
  static TWidgetSet* widgetSet = nullptr;
  return widgetSet;
}
}  // namespace

void SetWidgetSet(TWidgetSet* widgetSet) { CurrentWidgetSet() = widgetSet; }
TWidgetSet* WidgetSet() { return CurrentWidgetSet(); }

namespace {
// The headless clipboard: one text for the whole process, read and written only while no widget
// set is installed.
WideString& LocalClipboard() {
  static WideString text;
  return text;
}
}  // namespace

TColor ScreenColor(TColor color) {
  return WidgetSet() != nullptr ? WidgetSet()->ScreenColor(color) : classes::ColorToRGB(color);
}
namespace {
// Measures on a temporary canvas that has been given a copy of the font. The const_cast is there
// only because Assign takes a non-const pointer. The text is converted to ANSI before measuring,
// so the result is an estimate and not what a widget would draw.
classes::TPoint EstimatedTextExtent(const TFont& font, const WideString& text) {
  classes::TCanvas canvas;
  canvas.Font()->Assign(const_cast<TFont*>(&font));
  const std::string ansi = rtl::WideToAnsi(text);
  return {canvas.TextWidth(ansi), canvas.TextHeight(ansi)};
}
}  // namespace

// A widget set that does not override TextExtent gets the same estimate as headless code.
classes::TPoint TWidgetSet::TextExtent(const TFont& font, const WideString& text) {
  return EstimatedTextExtent(font, text);
}

classes::TPoint TextExtent(const TFont& font, const WideString& text) {
  return WidgetSet() != nullptr ? WidgetSet()->TextExtent(font, text) : EstimatedTextExtent(font, text);
}

WideString ClipboardText() { return WidgetSet() != nullptr ? WidgetSet()->ClipboardText() : LocalClipboard(); }

void SetClipboardText(const WideString& text) {
  if (WidgetSet() != nullptr) {
    WidgetSet()->SetClipboardText(text);
  } else {
    LocalClipboard() = text;
  }
}

// Each descriptor is made on the first call and kept as a reference, so every call returns the
// same TTypeInfo.
const classes::TTypeInfo& BorderStyleTypeInfo() {
  static const classes::TTypeInfo& info = classes::TTypeInfo::NewEnum("TBorderStyle", {"bsNone", "bsSingle"});
  return info;
}
const classes::TTypeInfo& LeftRightTypeInfo() {
  static const classes::TTypeInfo& info =
      classes::TTypeInfo::NewEnum("TLeftRight", {"taLeftJustify", "taRightJustify"});
  return info;
}
const classes::TTypeInfo& CursorTypeInfo() {
  static const classes::TTypeInfo& info =
      classes::TTypeInfo::NewOrdinal(classes::tkInteger, "TCursor", classes::otSWord);
  return info;
}
const classes::TTypeInfo& ModalResultTypeInfo() {
  static const classes::TTypeInfo& info =
      classes::TTypeInfo::NewOrdinal(classes::tkInteger, "TModalResult", classes::otSLong);
  return info;
}

// ---- TControl ------------------------------------------------------------------------

TControl::TControl(TComponent* owner) : TComponent(owner), font_(std::make_unique<TFont>()) {
  font_->SetOwnedByParent();
  // Every change to the control's font comes back through FontChanged, including changes made
  // while the parent's font is being taken.
  font_->OnChange = classes::TNotifyEvent::Bind<&TControl::FontChanged>(this);
}

TControl::~TControl() {
  // The peer goes first; SetParent(nullptr) then only takes the control out of its parent's lists
  // and, if it is aligned, lays out the siblings.
  peer_.reset();
  SetParent(nullptr);
}

TCustomForm* TControl::ParentForm() const {
  const TControl* c = this;
  while (c->parent_ != nullptr) c = c->parent_;
  // Walks up to the topmost parent; a chain that does not end in a form gives nullptr.
  if (!c->InheritsFrom(TCustomForm::StaticClassInfo())) return nullptr;
  return const_cast<TCustomForm*>(static_cast<const TCustomForm*>(c));
}

// A parent component that is not a windowed control casts to nullptr, so the control is detached.
void TControl::SetParentComponent(TComponent* parent) { SetParent(dynamic_cast<TWinControl*>(parent)); }

TComponent* TControl::GetParentComponent() const { return parent_; }

void TWinControl::GetChildren(const std::function<void(TComponent*)>& proc, TComponent* root) const {
  for (TControl* c : controls_) {
    // Only children that `root` owns are passed on, in z-order.
    if (c->Owner() == root) proc(c);
  }
}

void TControl::SetParent(TWinControl* parent) {
  if (parent == parent_) return;
  if (parent != nullptr) {
    // The walk runs from the new parent up through its ancestors; meeting this control would make
    // a cycle, so it throws before anything has changed.
    for (const TControl* c = parent; c != nullptr; c = c->parent_) {
      if (c == this) throw rtl::Exception("Control '" + rtl::Utf16ToUtf8(Name()) + "' cannot be its own parent");
    }
  }
  if (parent_ != nullptr) {
    auto& list = parent_->controls_;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    // By address: from ~TControl this is no TWinControl any more.
    auto& tabs = parent_->tabList_;
    tabs.erase(std::remove_if(tabs.begin(), tabs.end(),
                              [this](const TWinControl* c) { return static_cast<const void*>(c) == this; }),
               tabs.end());
    // The space an aligned control leaves goes to the others.
    if (align_ != alNone && (parent_->ComponentState() & classes::csDestroying) == 0) AlignControls(*parent_);
  }
  // The old peer sat in the old parent's widget, so it is freed on every move, including a move to
  // no parent.
  DestroyHandle();
  parent_ = parent;
  if (parent_ != nullptr) {
    if (parentFont_) TakeParentFont();
    // Appended last, so it is on top in z-order and, if windowed, last in tab order.
    parent_->controls_.push_back(this);
    if (auto* self = dynamic_cast<TWinControl*>(this)) parent_->tabList_.push_back(self);
    parent_->ChildAdded(this);
    if (align_ == alNone) {
      // The anchor distances are measured against the new parent's client size.
      TakeAnchorRule(*this);
    } else {
      AlignControls(*parent_);
    }
    // A control moved into a parent that is shown gets its own peer at once.
    if (parent_->HandleAllocated()) HandleNeeded();
  }
}

void TControl::BringToFront() {
  if (parent_ == nullptr) return;
  auto& list = parent_->controls_;
  // Moves this control to the end and keeps the others in their order. Example: [A, B, C] with A
  // brought to front becomes [B, C, A].
  std::stable_partition(list.begin(), list.end(), [this](const TControl* c) { return c != this; });
  Changed(TControlChange::Parent);
}

void TControl::SendToBack() {
  if (parent_ == nullptr) return;
  auto& list = parent_->controls_;
  // Moves this control to the front and keeps the others in their order. Example: [A, B, C] with C
  // sent to back becomes [C, A, B].
  std::stable_partition(list.begin(), list.end(), [this](const TControl* c) { return c == this; });
  Changed(TControlChange::Parent);
}

void TControl::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
  // Constraints are applied before the clamp at 0. Example: a width of 300 with MaxWidth 200
  // becomes 200, and a width of -5 with no limits becomes 0.
  ApplyConstraints(constraints_, width, height);
  width = std::max(width, 0);
  height = std::max(height, 0);
  if (left == left_ && top == top_ && width == width_ && height == height_) {
    // Placed by hand where the layout put it: the parent still lays it out.
    if (parent_ != nullptr && !parent_->aligning_ && align_ != alNone && visible_) AlignControls(*parent_);
    return;
  }
  // Worked out before the fields are overwritten; only a change of size makes a windowed control
  // lay out its own children (BoundsChanged).
  bool sized = width != width_ || height != height_;
  left_ = left;
  top_ = top;
  width_ = width;
  height_ = height;
  Changed(TControlChange::Bounds);
  // Inside AlignControls the parent's aligning_ flag is set, so bounds set by the layout do not
  // lay the parent out again.
  BoundsChanged(*this, sized);
}

void TControl::SetVisible(bool value) {
  if (visible_ == value) return;
  visible_ = value;
  Changed(TControlChange::Visible);
  // Layout skips hidden aligned controls, so hiding one gives its space to the others. Hiding a
  // control that is not aligned moves nothing.
  if (parent_ != nullptr && align_ != alNone) AlignControls(*parent_);
}

void TControl::SetAlign(TAlign value) {
  if (align_ == value) return;
  align_ = value;
  if (parent_ == nullptr) return;
  // The anchor distances are taken from the bounds the layout last gave the control, so it stays
  // where it was.
  if (align_ == alNone) TakeAnchorRule(*this);
  AlignControls(*parent_);
}

void TControl::SetAnchors(TAnchors value) {
  // The distances are measured again from the current bounds, even when the anchors are unchanged.
  // Without a parent nothing is recorded.
  anchors_ = value;
  TakeAnchorRule(*this);
}

void TControl::SetConstraints(const TSizeConstraints& value) {
  constraints_ = value;
  // The current size is run through the new constraints again. Example: a width of 80 with a new
  // MinWidth of 100 becomes 100.
  SetBounds(left_, top_, width_, height_);
}

void TControl::SetEnabled(bool value) {
  if (enabled_ == value) return;
  enabled_ = value;
  Changed(TControlChange::Enabled);
}

void TControl::SetText(const WideString& value) {
  if (text_ == value) return;
  text_ = value;
  Changed(TControlChange::Caption);
  // While the control is read or loaded, its size is not adjusted to the text.
  if (!Reading()) AdjustBounds();
}

void TControl::SetColor(TColor value) {
  // Setting a color always ends taking the parent's color, even when the value is unchanged.
  parentColor_ = false;
  if (color_ == value) return;
  color_ = value;
  Changed(TControlChange::Appearance);
}

void TControl::SetFont(TFont* value) {
  if (value == nullptr) return;
  font_->Assign(value);
  parentFont_ = false;
  Changed(TControlChange::Appearance);
}

void TControl::FontChanged(classes::TObject*) {
  // takingParentFont_ tells a font copied from the parent apart from a change of the control's
  // own; only the latter ends ParentFont.
  if (!takingParentFont_) parentFont_ = false;
  Changed(TControlChange::Appearance);
  if (!Reading()) AdjustBounds();
  if (auto* self = dynamic_cast<TWinControl*>(this)) {
    // Children that take this font copy it again, so a change flows down the tree.
    for (TControl* child : self->controls_)
      if (child->parentFont_) child->TakeParentFont();
  }
}

void TControl::TakeParentFont() {
  if (parent_ == nullptr) return;
  // The flag is set around Assign and cleared again even if Assign throws, so that a later font
  // change is still seen as the control's own.
  takingParentFont_ = true;
  try {
    font_->Assign(parent_->Font());
  } catch (...) {
    takingParentFont_ = false;
    throw;
  }
  takingParentFont_ = false;
}

void TControl::SetParentColor(bool value) {
  // Only the flag is stored; the parent's color is not copied here.
  parentColor_ = value;
  Changed(TControlChange::Appearance);
}

void TControl::SetParentFont(bool value) {
  parentFont_ = value;
  if (value) TakeParentFont();
  Changed(TControlChange::Appearance);
}

void TControl::SetPopupMenu(TPopupMenu* value) {
  // Free notifications are swapped, so that destroying the menu reaches Notification and clears
  // the pointer.
  if (popupMenu_ != nullptr) popupMenu_->RemoveFreeNotification(this);
  popupMenu_ = value;
  if (popupMenu_ != nullptr) popupMenu_->FreeNotification(this);
}

void TControl::Notification(TComponent* component, classes::TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == classes::opRemove && component == popupMenu_) popupMenu_ = nullptr;
}

void TControl::HandleNeeded() {
  if (peer_ != nullptr || WidgetSet() == nullptr) return;
  // CreatePeer may answer nullptr for a class it does not show; the control then stays without a
  // peer and Attached is not called.
  peer_ = WidgetSet()->CreatePeer(*this);
  if (peer_ != nullptr) peer_->Attached();
}

void TControl::DestroyHandle() { peer_.reset(); }

void TControl::Click() { OnClick(this); }

void TControl::Changed(TControlChange what) const {
  // Without a peer, a change is simply dropped, because the peer reads every value when it is
  // attached.
  if (peer_ != nullptr) peer_->Changed(what);
}

// ---- TWinControl ---------------------------------------------------------------------

TWinControl::TWinControl(TComponent* owner) : TControl(owner) {}

TWinControl::~TWinControl() {
  // Orphan what is still inside; the owner frees it. Children go before the
  // parent's peer so that no child peer outlives the widget it sits in.
  // Nothing is laid out in a parent on its way out.
  aligning_ = true;
  while (!controls_.empty()) controls_.back()->SetParent(nullptr);
}

TControl* TWinControl::Controls(int index) const {
  if (index < 0 || index >= ControlCount()) {
    // The valid range is 0 to ControlCount() - 1.
    classes::ListIndexError(index);
  }
  return controls_[size_t(index)];
}

bool TWinControl::ContainsControl(const TControl* control) const {
  // The walk starts at the control itself, so a control counts as containing itself.
  for (const TControl* c = control; c != nullptr; c = c->Parent()) {
    if (c == this) return true;
  }
  return false;
}

bool TWinControl::CanFocus() const {
  const TControl* c = this;
  // Every control on the way up must be visible and enabled. The loop stops at the topmost
  // control, and that one must be a form.
  for (; c != nullptr; c = c->Parent()) {
    if (!c->Visible() || !c->Enabled()) return false;
    if (c->Parent() == nullptr) break;
  }
  return c->InheritsFrom(TCustomForm::StaticClassInfo());
}

void TWinControl::SetFocus() {
  if (!CanFocus()) throw EInvalidOperation("Cannot focus a disabled or invisible window");
  // Headless there is no peer, so once CanFocus passes nothing happens.
  if (Peer() != nullptr) Peer()->Focus();
}

bool TWinControl::Focused() const { return Peer() != nullptr && Peer()->HasFocus(); }

int32_t TWinControl::TabOrder() const {
  // Without a parent this is the stored value, -1 until one is set.
  if (Parent() == nullptr) return tabOrder_;
  const auto& tabs = Parent()->tabList_;
  auto it = std::find(tabs.begin(), tabs.end(), this);
  return it == tabs.end() ? -1 : int32_t(it - tabs.begin());
}

void TWinControl::SetTabOrder(int32_t value) {
  // Read from a stream, the value waits for the parent's Loaded, when
  // every sibling is there.
  tabOrder_ = value;
  if (Parent() == nullptr || (ComponentState() & classes::csReading) != 0) return;
  auto& tabs = Parent()->tabList_;
  auto it = std::find(tabs.begin(), tabs.end(), this);
  if (it == tabs.end()) return;
  tabs.erase(it);
  // Measured after this control has been removed from the list. Example: with 4 windowed siblings,
  // the list holds 3 others, so 10 becomes place 3 (last) and -2 becomes place 0.
  const int32_t place = std::clamp(value, 0, int32_t(tabs.size()));
  tabs.insert(tabs.begin() + place, this);
}

void TWinControl::Loaded() {
  TControl::Loaded();
  // The stored tab orders, each child at its place where the places are
  // free and in range; the rest keep their order behind.
  const int32_t count = int32_t(tabList_.size());
  std::vector<TWinControl*> placed(size_t(count), nullptr);
  std::vector<TWinControl*> rest;
  for (TWinControl* c : tabList_) {
    const int32_t want = c->tabOrder_;
    // A stored order is honoured when it is in range and its slot is still free. Example: A(2),
    // B(0), C(0) gives slots [B, -, A], with C in rest.
    if (want >= 0 && want < count && placed[size_t(want)] == nullptr) {
      placed[size_t(want)] = c;
    } else {
      rest.push_back(c);
    }
  }
  auto next = rest.begin();
  // Each control either fills one slot or goes to rest, so the free slots match rest in number and
  // `next` never runs past its end; in the example C fills slot 1, giving [B, C, A].
  for (auto& slot : placed)
    if (slot == nullptr) slot = *next++;
  tabList_ = std::move(placed);
  AlignControls(*this);
}

void TWinControl::HandleNeeded() {
  TControl::HandleNeeded();
  // Children get peers only after this control has one, since a child's widget sits inside it.
  if (!HandleAllocated()) return;
  // Index loop: a child's peer may add inner controls to the list.
  for (size_t i = 0; i < controls_.size(); ++i) controls_[i]->HandleNeeded();
}

void TWinControl::DestroyHandle() {
  // Children first, then this control's own peer.
  for (TControl* c : controls_) c->DestroyHandle();
  TControl::DestroyHandle();
}

}  // namespace controls

// One CV_CLASS_INFO for each class that Controls.h declares with CV_CLASS.
CV_CLASS_INFO(controls::TDragObject)
CV_CLASS_INFO(controls::TMenu)
CV_CLASS_INFO(controls::TPopupMenu)
CV_CLASS_INFO(controls::TControl)
CV_CLASS_INFO(controls::TWinControl)
CV_CLASS_INFO(controls::TCustomControl)
CV_CLASS_INFO(controls::TGraphicControl)

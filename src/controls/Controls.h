// The control bases of designed parameter forms: TControl, TWinControl,
// TCustomControl, TGraphicControl, with the enumerations and event types
// that every control unit shares, and the widget-set interface through which
// a display layer (controls/qt) shows them.
//
// A control holds all of its state itself. It has no widget until it is
// shown; then the installed widget set gives it a peer, and from there on
// every change of a shown property is passed to the peer (Changed), while
// the peer passes what the user does back through the control's own setters
// and event routines (UserSetText, Click, ...). Without a widget set (tests,
// "/SAVELNGS", the form stream) nothing is ever shown and the classes work
// alone.
//
// Parent and owner are different links: the owner (TComponent) frees, the
// parent shows. A control freed takes itself out of its parent; a windowed
// control freed frees nothing of its children that it does not own, it only
// orphans them.
//
// Division: shared types and events; the peer and widget-set interfaces;
// TMenu and TPopupMenu; TControl; TWinControl; TCustomControl,
// TGraphicControl; helpers that declare a class's plain stored values.
#pragma once

#include "classes/Classes.h"
#include "classes/ClassesUnit.h"
#include "classes/Graphics.h"
#include "classes/WideStrings.h"
#include "controls/AlignLayout.h"
#include "rtl/Exceptions.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace controls {

using classes::TColor;
using classes::TComponent;
using classes::TFont;
using classes::TNotifyEvent;
using classes::TObject;
using rtl::WideString;

// ---- shared types --------------------------------------------------------------------

// An operation the control's state does not allow (modal twice, focus on a
// hidden control).
RTL_EXCEPTION_CLASS(EInvalidOperation, rtl::Exception)

CV_ENUM(TMouseButton, mbLeft, mbRight, mbMiddle)
CV_ENUM(TShiftStateItem, ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble)
CV_SET(TShiftState, TShiftStateItem)
CV_ENUM(TAlignment, taLeftJustify, taRightJustify, taCenter)
CV_ENUM(TAlign, alNone, alTop, alBottom, alLeft, alRight, alClient)
CV_ENUM(TDragMode, dmManual, dmAutomatic)
CV_ENUM(TDragState, dsDragEnter, dsDragLeave, dsDragMove)
CV_ENUM(TCheckBoxState, cbUnchecked, cbChecked, cbGrayed)
CV_ENUM(TScrollStyle, ssNone, ssHorizontal, ssVertical, ssBoth)
CV_ENUM(TButtonLayout, blGlyphLeft, blGlyphRight, blGlyphTop, blGlyphBottom)
CV_ENUM(TTextLayout, tlTop, tlCenter, tlBottom)
CV_ENUM(TFormBorderStyle, bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin)
CV_ENUM(TEditCharCase, ecNormal, ecUpperCase, ecLowerCase)
CV_ENUM(TAnchorKind, akLeft, akTop, akRight, akBottom)
CV_SET(TAnchors, TAnchorKind)

// A control's BorderStyle is the first two values of TFormBorderStyle
// (bsNone, bsSingle) under the name "TBorderStyle"; a label's or check
// box's side is the first two of TAlignment under "TLeftRight". Fields of
// these types are uint8_t published with the descriptor below.
const classes::TTypeInfo& BorderStyleTypeInfo();
const classes::TTypeInfo& LeftRightTypeInfo();
// "TCursor", "TModalResult", "TCaption": named Integer and WideString types.
const classes::TTypeInfo& CursorTypeInfo();
const classes::TTypeInfo& ModalResultTypeInfo();

using TModalResult = int32_t;
inline constexpr TModalResult mrNone = 0;
inline constexpr TModalResult mrOk = 1;
inline constexpr TModalResult mrCancel = 2;
inline constexpr TModalResult mrAbort = 3;
inline constexpr TModalResult mrRetry = 4;
inline constexpr TModalResult mrIgnore = 5;
inline constexpr TModalResult mrYes = 6;
inline constexpr TModalResult mrNo = 7;
inline constexpr TModalResult mrAll = 8;
inline constexpr TModalResult mrNoToAll = 9;
inline constexpr TModalResult mrYesToAll = 10;

using TCursor = int32_t;
inline constexpr TCursor crDefault = 0;

CV_EVENT(TMouseEvent, "Sender: TObject; Button: TMouseButton; Shift: TShiftState; X, Y: Integer",
         void(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y))
CV_EVENT(TMouseMoveEvent, "Sender: TObject; Shift: TShiftState; X, Y: Integer",
         void(TObject* Sender, TShiftState Shift, int32_t X, int32_t Y))
CV_EVENT(TKeyEvent, "Sender: TObject; var Key: Word; Shift: TShiftState",
         void(TObject* Sender, uint16_t& Key, TShiftState Shift))
CV_EVENT(TKeyPressEvent, "Sender: TObject; var Key: Char", void(TObject* Sender, char& Key))
CV_EVENT(TDragDropEvent, "Sender, Source: TObject; X, Y: Integer",
         void(TObject* Sender, TObject* Source, int32_t X, int32_t Y))
CV_EVENT(TDragOverEvent, "Sender, Source: TObject; X, Y: Integer; State: TDragState; var Accept: Boolean",
         void(TObject* Sender, TObject* Source, int32_t X, int32_t Y, TDragState State, bool& Accept))
CV_EVENT(TEndDragEvent, "Sender, Target: TObject; X, Y: Integer",
         void(TObject* Sender, TObject* Target, int32_t X, int32_t Y))
// Drag and drop is not carried out here, so no handler ever returns a drag
// object; the event passes the (always nil) object by value.
class TDragObject : public TObject {
  CV_CLASS(TDragObject, TObject)
 public:
  TDragObject() = default;
};
CV_EVENT(TStartDragEvent, "Sender: TObject; DragObject: TDragObject", void(TObject* Sender, TDragObject* DragObject))

class TControl;
class TWinControl;
class TCustomForm;

namespace detail {
// The class and value type of a data member pointer.
template <class M>
struct FieldOf;
template <class C, class T>
struct FieldOf<T C::*> {
  using Owner = C;
  using Value = T;
};
}  // namespace detail

// ---- peers and the widget set --------------------------------------------------------

// What a shown property change is about; a peer re-reads the values it
// names from the control.
enum class TControlChange : uint8_t {
  Bounds,     // Left, Top, Width, Height
  Visible,
  Enabled,
  Caption,    // the caption or, for edits, the text
  Appearance, // Color, Font, flat/border looks
  State,      // checked, read-only, value, item index, active page, ...
  Items,      // the item list of combos, radio and check groups, memo lines
  Parent,
};

// The display side of one control. Made by the widget set when the control
// is shown, freed with the control (or when its widget set goes).
class TControlPeer {
 public:
  virtual ~TControlPeer() = default;
  // Called once the control holds the peer (its parent's peer exists):
  // the peer takes its place and shows every value.
  virtual void Attached() {}
  virtual void Changed(TControlChange what) = 0;
  // Keyboard focus: a peer that can take it does; the base cannot.
  virtual void Focus() {}
  virtual bool HasFocus() const { return false; }
};

// The display layer: makes peers and runs modal loops. controls/qt
// installs one; without any, controls are never shown and ShowModal
// answers at once (see TCustomForm::ShowModal).
class TWidgetSet {
 public:
  virtual ~TWidgetSet() = default;
  // The peer of a control, or nullptr for a class it does not show.
  virtual std::unique_ptr<TControlPeer> CreatePeer(TControl& control) = 0;
  // Shows the form's peer modally and processes events until the form's
  // ModalResult is not mrNone or the form is hidden.
  virtual void RunModal(TCustomForm& form) = 0;
  virtual void ProcessMessages() = 0;
  // The system clipboard's text.
  virtual WideString ClipboardText() = 0;
  virtual void SetClipboardText(const WideString& text) = 0;
  // Calls `tick` from the event loop every `milliseconds` until StopTimer
  // with the id answered (never 0). A widget set without an event loop of
  // its own answers 0 and never calls.
  virtual int StartTimer(uint32_t /*milliseconds*/, std::function<void()> /*tick*/) { return 0; }
  virtual void StopTimer(int /*id*/) {}
  // The RGB value (as ColorToRGB gives it) that `color` shows as on
  // screen: a system colour takes the running style's look there, while
  // ColorToRGB, which scripts read, keeps the fixed table.
  virtual TColor ScreenColor(TColor color) { return classes::ColorToRGB(color); }
  // The size one line of `text` takes in `font` on screen (what an
  // AutoSize label measures); headless, the canvas's estimate.
  virtual classes::TPoint TextExtent(const TFont& font, const WideString& text);
};

// Not owned; nullptr switches back to headless (peers already made stay).
void SetWidgetSet(TWidgetSet* widgetSet);
TWidgetSet* WidgetSet();
// The widget set's screen colour; headless, ColorToRGB.
TColor ScreenColor(TColor color);
// The widget set's text extent; headless, the canvas's estimate.
classes::TPoint TextExtent(const TFont& font, const WideString& text);
// The widget set's clipboard; headless, one text kept in the process.
WideString ClipboardText();
void SetClipboardText(const WideString& text);

// ---- menus ---------------------------------------------------------------------------

// Menus are only referenced by controls (PopupMenu, PullDownMenu); they
// carry no items of their own here.
class TMenu : public TComponent {
  CV_CLASS(TMenu, TComponent)
 public:
  explicit TMenu(TComponent* owner) : TComponent(owner) {}
};

class TPopupMenu : public TMenu {
  CV_CLASS(TPopupMenu, TMenu)
 public:
  explicit TPopupMenu(TComponent* owner) : TMenu(owner) {}
};

// ---- TControl ------------------------------------------------------------------------

class TControl : public TComponent {
  CV_CLASS(TControl, TComponent)

 public:
  explicit TControl(TComponent* owner);
  ~TControl() override;

  TWinControl* Parent() const { return parent_; }
  // Moves the control into `parent`'s list of controls (last), out of its
  // old parent's. A control cannot be its own parent or an ancestor's.
  // When the new parent is shown, the control is shown too.
  virtual void SetParent(TWinControl* parent);
  // The form stream's view: a control read inside another is parented by it.
  void SetParentComponent(TComponent* parent) override;
  TComponent* GetParentComponent() const override;
  // The form the control is on (itself for a form); nullptr when none.
  TCustomForm* ParentForm() const;

  int32_t Left() const { return left_; }
  int32_t Top() const { return top_; }
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  void SetLeft(int32_t value) { SetBounds(value, top_, width_, height_); }
  void SetTop(int32_t value) { SetBounds(left_, value, width_, height_); }
  void SetWidth(int32_t value) { SetBounds(left_, top_, value, height_); }
  void SetHeight(int32_t value) { SetBounds(left_, top_, width_, value); }
  // A negative width or height is taken as 0, and the size is kept within
  // the constraints. An aligned control is laid out again by its parent.
  virtual void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height);

  bool Visible() const { return visible_; }
  void SetVisible(bool value);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value);

  // The caption (labels, buttons, panels, forms) and the text (edits) are
  // one value, as in the class library.
  const WideString& Caption() const { return text_; }
  void SetCaption(const WideString& value) { SetText(value); }
  const WideString& Text() const { return text_; }
  virtual void SetText(const WideString& value);

  TColor Color() const { return color_; }
  void SetColor(TColor value);
  TFont* Font() const { return font_.get(); }
  void SetFont(TFont* value);
  bool ParentColor() const { return parentColor_; }
  void SetParentColor(bool value);
  bool ParentFont() const { return parentFont_; }
  void SetParentFont(bool value);
  // A font taken from the parent is the parent's to store, as in the class
  // library: the form stream writes Font only for a control with its own.
  bool IsFontStored() const { return !parentFont_; }

  const WideString& Hint() const { return hint_; }
  void SetHint(const WideString& value) { hint_ = value; }
  bool ShowHint() const { return showHint_; }
  void SetShowHint(bool value) { showHint_ = value; }
  bool ParentShowHint() const { return parentShowHint_; }
  void SetParentShowHint(bool value) { parentShowHint_ = value; }

  TCursor Cursor() const { return cursor_; }
  void SetCursor(TCursor value) { cursor_ = value; }
  TCursor DragCursor() const { return dragCursor_; }
  void SetDragCursor(TCursor value) { dragCursor_ = value; }
  TDragMode DragMode() const { return dragMode_; }
  void SetDragMode(TDragMode value) { dragMode_ = value; }
  TAlign Align() const { return align_; }
  void SetAlign(TAlign value);
  TPopupMenu* PopupMenu() const { return popupMenu_; }
  void SetPopupMenu(TPopupMenu* value);
  // Which sides of its parent a control not aligned keeps its distance to
  // when the parent is resized (see AlignControls).
  TAnchors Anchors() const { return anchors_; }
  void SetAnchors(TAnchors value);
  const TSizeConstraints& Constraints() const { return constraints_; }
  void SetConstraints(const TSizeConstraints& value);

  // Z-order among the parent's controls (last on top); the peer restacks.
  void BringToFront();
  void SendToBack();
  // Draws the control again from its values.
  void Refresh() { Changed(TControlChange::Appearance); }
  // The setter of a plain field (see CV_PUBLISH_SHOWN_FIELD) whose value
  // the peer draws: a change is passed on to it.
  template <auto Field>
  void SetShown(typename detail::FieldOf<decltype(Field)>::Value value) {
    auto& field = static_cast<typename detail::FieldOf<decltype(Field)>::Owner&>(*this).*Field;
    if (field == value) return;
    field = std::move(value);
    Changed(TControlChange::Appearance);
  }

  // The peer while the control is shown; nullptr otherwise. Owned.
  TControlPeer* Peer() const { return peer_.get(); }
  bool HandleAllocated() const { return peer_ != nullptr; }
  // Makes the peer (and, for a windowed control, its children's) when a
  // widget set is installed; does nothing when one exists.
  virtual void HandleNeeded();
  // Frees the peer (and the children's).
  virtual void DestroyHandle();

  // What the user did, as the peer reports it; each fires the event.
  virtual void Click();
  void DblClick() { OnDblClick(this); }

  TNotifyEvent OnClick;
  TNotifyEvent OnDblClick;
  TMouseEvent OnMouseDown;
  TMouseMoveEvent OnMouseMove;
  TMouseEvent OnMouseUp;
  TDragDropEvent OnDragDrop;
  TDragOverEvent OnDragOver;
  TEndDragEvent OnEndDrag;
  TStartDragEvent OnStartDrag;

 protected:
  // Passes a change to the peer, when there is one.
  void Changed(TControlChange what) const;
  // A control that sizes itself to its text or font (an AutoSize label)
  // does so here; called after the text or the font changed and once the
  // form stream has loaded it.
  virtual void AdjustBounds() {}
  bool Reading() const { return (ComponentState() & (classes::csReading | classes::csLoading)) != 0; }
  void Notification(TComponent* component, classes::TOperation operation) override;

 private:
  // Any change of Font (the inspector's Font.Size, a stream's Font.Height,
  // a script) makes it the control's own and is drawn; children that take
  // their parent's font follow.
  void FontChanged(classes::TObject* sender);
  void TakeParentFont();

  friend class TWinControl;
  friend void TakeAnchorRule(TControl&);
  friend void AlignControls(TWinControl&);
  CV_PUBLISHED(p) {
    p.Property("Left", &ThisClass::Left, &ThisClass::SetLeft);
    p.Property("Top", &ThisClass::Top, &ThisClass::SetTop);
    p.Property("Width", &ThisClass::Width, &ThisClass::SetWidth);
    p.Property("Height", &ThisClass::Height, &ThisClass::SetHeight);
    p.Property("Cursor", &ThisClass::Cursor, &ThisClass::SetCursor).Type(CursorTypeInfo()).Default(crDefault);
    p.Property("Hint", &ThisClass::Hint, &ThisClass::SetHint);
  }

  TWinControl* parent_ = nullptr;  // Not owned.
  int32_t left_ = 0;
  int32_t top_ = 0;
  int32_t width_ = 0;
  int32_t height_ = 0;
  bool visible_ = true;
  bool enabled_ = true;
  WideString text_;
  TColor color_ = classes::clBtnFace;
  std::unique_ptr<TFont> font_;
  bool parentColor_ = false;
  bool parentFont_ = true;
  bool takingParentFont_ = false;
  WideString hint_;
  bool showHint_ = false;
  bool parentShowHint_ = true;
  TCursor cursor_ = crDefault;
  TCursor dragCursor_ = -12;  // crDrag
  TDragMode dragMode_ = dmManual;
  TAlign align_ = alNone;
  TPopupMenu* popupMenu_ = nullptr;  // Not owned; free-notified.
  TAnchors anchors_{akLeft, akTop};
  TAnchorRule anchorRule_;
  TSizeConstraints constraints_;
  std::unique_ptr<TControlPeer> peer_;
};

// ---- TWinControl ---------------------------------------------------------------------

class TWinControl : public TControl {
  CV_CLASS(TWinControl, TControl)

 public:
  explicit TWinControl(TComponent* owner);
  ~TWinControl() override;

  int ControlCount() const { return int(controls_.size()); }
  // The form stream writes the controls this one parents that `root` owns,
  // inside it and in their order.
  void GetChildren(const std::function<void(TComponent*)>& proc, TComponent* root) const override;
  // Raises EListError "List index out of bounds (<i>)".
  TControl* Controls(int index) const;
  // Whether `control` is this one or lies inside it.
  bool ContainsControl(const TControl* control) const;

  // The place among the parent's windowed children in the order Tab goes
  // through them: a new child comes last, a change moves it (kept within
  // the list) and the others close up. Values read from a form stream are
  // put in place once the parent has loaded. -1 without a parent.
  int32_t TabOrder() const;
  void SetTabOrder(int32_t value);
  // The windowed children in tab order.
  const std::vector<TWinControl*>& TabList() const { return tabList_; }
  bool TabStop() const { return tabStop_; }
  void SetTabStop(bool value) { tabStop_ = value; }
  bool Ctl3D() const { return ctl3D_; }
  // A sunken border of a 3-D control is thicker (see FrameWidth).
  void SetCtl3D(bool value) {
    ctl3D_ = value;
    Changed(TControlChange::Appearance);
    Realign();
  }
  bool ParentCtl3D() const { return parentCtl3D_; }
  void SetParentCtl3D(bool value) { parentCtl3D_ = value; }

  void HandleNeeded() override;
  void DestroyHandle() override;

  // The window border drawn outside the client area, on each side; the
  // children's Left and Top count from inside it, as on the class
  // library's windows. None unless the class has one.
  virtual int32_t FrameWidth() const { return 0; }
  int32_t ClientWidth() const { return std::max(Width() - 2 * FrameWidth(), 0); }
  int32_t ClientHeight() const { return std::max(Height() - 2 * FrameWidth(), 0); }
  // The area aligned controls fill, in the children's coordinates: all of
  // the client area unless the class draws a bevel inside it.
  virtual classes::TRect ClientRect() const { return {0, 0, ClientWidth(), ClientHeight()}; }
  // Lays the children out again; a form read from a stream is laid out
  // once, here, with every control and size in place.
  void Realign() { AlignControls(*this); }
  void Loaded() override;

  // Whether the control can take the keyboard focus: it sits on a form and
  // it and every parent up to the form are visible and enabled.
  bool CanFocus() const;
  // Raises EInvalidOperation "Cannot focus a disabled or invisible window"
  // when CanFocus is false; a shown control takes the focus.
  void SetFocus();
  // Whether the shown control has the keyboard focus; never headless.
  bool Focused() const;

  // The peer reports focus and keys through these.
  void DoEnter() { OnEnter(this); }
  void DoExit() { OnExit(this); }

  TNotifyEvent OnEnter;
  TNotifyEvent OnExit;
  TKeyEvent OnKeyDown;
  TKeyPressEvent OnKeyPress;
  TKeyEvent OnKeyUp;

 protected:
  // Whether a child may be shown now (a page control shows only its active
  // page's); the base says yes.
  virtual void ChildAdded(TControl*) {}

 private:
  friend class TControl;
  friend void AlignControls(TWinControl&);
  friend void BoundsChanged(TControl&, bool);
  std::vector<TControl*> controls_;  // Not owned; in z-order, last on top.
  std::vector<TWinControl*> tabList_;  // Not owned; the windowed ones, in tab order.
  bool aligning_ = false;
  int32_t tabOrder_ = -1;
  bool tabStop_ = false;
  bool ctl3D_ = true;
  bool parentCtl3D_ = true;
};

class TCustomControl : public TWinControl {
  CV_CLASS(TCustomControl, TWinControl)
 public:
  explicit TCustomControl(TComponent* owner) : TWinControl(owner) {}
};

class TGraphicControl : public TControl {
  CV_CLASS(TGraphicControl, TControl)
 public:
  explicit TGraphicControl(TComponent* owner) : TControl(owner) {}
};

// ---- declaring plain stored values ---------------------------------------------------
//
// Many published properties of the pack's controls only store a look the
// peer may or may not draw (MoneyFlatActiveColor, ShadowBtnHighlight, ...).
// A class lists them once, as X(C++ type, Name, default, descriptor), and
// the list both declares the public fields and publishes them:
//
//   #define TMYCONTROL_FIELDS(X) X(bool, Flat, false, CV_NT) X(TColor, LinkColor, clBlue, CV_CLR)
//   TMYCONTROL_FIELDS(CV_DECLARE_FIELD)
//   CV_PUBLISHED(p) { TMYCONTROL_FIELDS(CV_PUBLISH_FIELD) }
//
// CV_NT keeps the C++ type's own descriptor; CV_CLR names TColor.
namespace detail {
template <class Builder, class C, class T, class Setter, class D>
void PublishField(Builder& p, const char* name, T C::*member, Setter setter, const D& def,
                  const classes::TTypeInfo* type) {
  auto decl = p.Property(name, member, setter);
  if (type != nullptr) decl.Type(*type);
  if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
    decl.Default(static_cast<T>(def));
  } else if constexpr (requires { def.Mask(); }) {
    decl.Default(def);
  } else {
    (void)def;
  }
}
}  // namespace detail

}  // namespace controls

#define CV_NT nullptr
#define CV_CLR (&::classes::ColorTypeInfo())
#define CV_DECLARE_FIELD(Type, Name, Def, TI) Type Name = Def;
#define CV_PUBLISH_FIELD(Type, Name, Def, TI) \
  ::controls::detail::PublishField(p, #Name, &ThisClass::Name, &ThisClass::Name, Def, TI);
// A field the peer draws: written through TControl::SetShown.
#define CV_PUBLISH_SHOWN_FIELD(Type, Name, Def, TI) \
  ::controls::detail::PublishField(p, #Name, &ThisClass::Name, &ThisClass::template SetShown<&ThisClass::Name>, Def, TI);

// Lines of a CV_PUBLISHED block: a property with getter Name() and setter
// SetName(), an event or field published under its own member, and the
// event groups most controls publish together.
#define CV_PR(Name) p.Property(#Name, &ThisClass::Name, &ThisClass::Set##Name)
#define CV_EV(Name) p.Property(#Name, &ThisClass::Name, &ThisClass::Name)
// Anchors, published by every control class that a parent lays out.
// Font, written only when the control does not take its parent's.
#define CV_FONT_PR CV_PR(Font).Stored(&::controls::TControl::IsFontStored)
#define CV_ANCHORS_PR CV_PR(Anchors).Default(::controls::TAnchors{::controls::akLeft, ::controls::akTop})
#define CV_COLOR_PR(Name, Def) CV_PR(Name).Type(::classes::ColorTypeInfo()).Default(Def)
#define CV_MOUSE_EVENTS CV_EV(OnMouseDown); CV_EV(OnMouseMove); CV_EV(OnMouseUp)
#define CV_KEY_EVENTS CV_EV(OnKeyDown); CV_EV(OnKeyPress); CV_EV(OnKeyUp)
#define CV_DRAG_EVENTS CV_EV(OnDragDrop); CV_EV(OnDragOver); CV_EV(OnEndDrag); CV_EV(OnStartDrag)

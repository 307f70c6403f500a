#include "scriptlib/functions/WindowPick.h"

#include "controls/ElButtons.h"
#include "platform/MainThreadQueue.h"
#include "platform/X11Display.h"

#include <X11/Xlib.h>

#include <atomic>

namespace scriptlib {

namespace {

using controls::TMouseButton;

constexpr unsigned kTickMs = 300;
constexpr int kFrameWidth = 5;

struct TPickState {
  TMouseButton button = controls::mbLeft;
  // The form's button by handle: a form closed during a pick frees it.
  classes::TObjectHandle curButton;
  bool windowVariant = true;
  bool running = false;
  int timer = 0;
  int32_t lastFramed = 0;
  int32_t picked = 0;
  classes::TPoint point;
};

TPickState& State() {
  static TPickState state;
  return state;
}

// Draws an inverting frame inside the window's rectangle (inset when the
// window covers the whole screen, as a maximized one does); a second call
// erases it.
void ToggleFrame(int32_t wnd) {
  if (wnd == 0) return;
  std::atomic<bool> broken{false};
  Display* d = platform::OpenX11Display(&broken);
  if (!d) return;
  const Window w = Window(uint32_t(wnd)), root = DefaultRootWindow(d);
  XWindowAttributes a;
  if (XGetWindowAttributes(d, w, &a)) {
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(d, w, root, 0, 0, &x, &y, &child);
    const int screen = DefaultScreen(d);
    const bool maximized = a.width >= DisplayWidth(d, screen) && a.height >= DisplayHeight(d, screen);
    const int inset = kFrameWidth / 2 + (maximized ? kFrameWidth : 0);
    XGCValues values{};
    values.function = GXinvert;
    values.line_width = kFrameWidth;
    values.subwindow_mode = IncludeInferiors;
    values.foreground = WhitePixel(d, screen) ^ BlackPixel(d, screen);
    GC gc = XCreateGC(d, root, GCFunction | GCLineWidth | GCSubwindowMode | GCForeground, &values);
    XDrawRectangle(d, root, gc, x + inset, y + inset, unsigned(std::max(a.width - 2 * inset, 1)),
                   unsigned(std::max(a.height - 2 * inset, 1)));
    XFreeGC(d, gc);
    XSync(d, False);
  }
  if (!broken) XCloseDisplay(d);
}

// The pointer as the X server sees it; all buttons up without a display,
// which ends a pick at its first tick.
TPointerState ReadPointer() {
  TPointerState p;
  std::atomic<bool> broken{false};
  Display* d = platform::OpenX11Display(&broken);
  if (!d) return p;
  Window root = 0, child = 0;
  int wx = 0, wy = 0;
  unsigned mask = 0;
  if (XQueryPointer(d, DefaultRootWindow(d), &root, &child, &p.x, &p.y, &wx, &wy, &mask)) {
    // The server reports logical buttons, after any swap of left and right.
    p.left = mask & Button1Mask;
    p.middle = mask & Button2Mask;
    p.right = mask & Button3Mask;
    p.window = int32_t(child);
  }
  if (!broken) XCloseDisplay(d);
  return p;
}

void Begin(TMouseButton button, controls::TElPopupButton* curButton, bool windowVariant) {
  TPickState& s = State();
  s.button = button;
  s.curButton = curButton ? curButton->ObjectHandle() : classes::TObjectHandle{};
  s.windowVariant = windowVariant;
  s.running = true;
  if (!s.timer) s.timer = platform::MainQueue().StartTimer(kTickMs, [] { PickTick(ReadPointer()); });
}

void End() {
  TPickState& s = State();
  if (s.timer) platform::MainQueue().StopTimer(s.timer);
  s.timer = 0;
  s.running = false;
  ToggleFrame(s.lastFramed);
  s.lastFramed = 0;
}

}  // namespace

void PickTick(const TPointerState& pointer) {
  TPickState& s = State();
  if (!s.running) return;
  const bool down = s.button == controls::mbLeft    ? pointer.left
                    : s.button == controls::mbRight ? pointer.right
                                                    : pointer.middle;
  if (down) {
    if (!s.windowVariant) {
      s.point = {pointer.x, pointer.y};
    } else if (pointer.window != s.lastFramed) {
      ToggleFrame(s.lastFramed);
      ToggleFrame(pointer.window);
      s.lastFramed = pointer.window;
      s.picked = pointer.window;
    }
    return;
  }
  auto* button = classes::ResolveHandle<controls::TElPopupButton>(s.curButton);
  if (!button) {
    // Nobody is left to end the pick.
    End();
    return;
  }
  if (button->OnMouseUp.Assigned()) button->OnMouseUp(nullptr, s.button, controls::TShiftState{}, 0, 0);
}

void BeginWindowSelect(TMouseButton button, controls::TElPopupButton* curButton) { Begin(button, curButton, true); }

int32_t EndWindowSelect() {
  End();
  return State().picked;
}

void BeginPosSelect(TMouseButton button, controls::TElPopupButton* curButton) { Begin(button, curButton, false); }

classes::TPoint EndPosSelect() {
  End();
  return State().point;
}

}  // namespace scriptlib

// The X server behind the macro engine: input is watched through the RECORD
// extension (the device events of every client, the synthetic ones of XTest
// too, as the system's journal sees played input) and played through XTest.
#include "scriptlib/macro/MacroManagement.h"

#include "platform/VirtualKeys.h"
#include "platform/X11Display.h"
#include "rtl/Exceptions.h"
#include "scriptlib/net/SocketSupport.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/record.h>
#include <X11/keysym.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bitset>
#include <cstring>
#include <limits>

namespace scriptlib {

using platform::KeysymOfVirtualKey;
using platform::VirtualKeyOfKeysym;

namespace {

// One recorded device event: the core event's 32 bytes.
using RawEvent = std::array<unsigned char, 32>;

template <class T>
T At(const RawEvent& raw, size_t offset) {
  T v;
  std::memcpy(&v, raw.data() + offset, sizeof v);
  return v;
}

// ORDER: the lock modifiers a grab of the hot key must also be made with,
// so Caps Lock or Num Lock being on does not let the key through.
constexpr unsigned kLockVariants[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};
constexpr unsigned kHotKeyModifiers = ControlMask | Mod1Mask;

bool IsControl(KeySym s) { return s == XK_Control_L || s == XK_Control_R; }
bool IsAlt(KeySym s) { return s == XK_Alt_L || s == XK_Alt_R || s == XK_Meta_L || s == XK_Meta_R; }
bool IsBreak(KeySym s) { return s == XK_Pause || s == XK_Break; }

// The keys the system marks as extended: the navigation block apart from
// the keypad, the right-hand Ctrl and Alt, the Windows and menu keys, the
// keypad's Enter and divide, Num Lock and the print key.
bool IsExtendedKeysym(KeySym s) {
  switch (s) {
    case XK_Home:
    case XK_End:
    case XK_Prior:
    case XK_Next:
    case XK_Left:
    case XK_Right:
    case XK_Up:
    case XK_Down:
    case XK_Insert:
    case XK_Delete:
    case XK_Control_R:
    case XK_Alt_R:
    case XK_Super_L:
    case XK_Super_R:
    case XK_Menu:
    case XK_KP_Enter:
    case XK_KP_Divide:
    case XK_Num_Lock:
    case XK_Print:
    case XK_Break: return true;
    default: return false;
  }
}

uint32_t Coordinate(int16_t v) { return uint32_t(int32_t(v)); }

int16_t ToScreen(uint32_t v) {
  const int32_t s = int32_t(v);
  return int16_t(std::clamp<int32_t>(s, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()));
}

// The pointer button a mouse message presses or lets go, and which; 0 for
// a message that only moves the pointer.
unsigned ButtonOf(uint32_t message, bool& down) {
  down = true;
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: return 1;
    case WM_LBUTTONUP: down = false; return 1;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK: return 2;
    case WM_MBUTTONUP: down = false; return 2;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK: return 3;
    case WM_RBUTTONUP: down = false; return 3;
    default: return 0;
  }
}

class X11MacroInput final : public MacroInput {
 public:
  X11MacroInput() : ctrl_(platform::OpenX11Display(&broken_)) {
    if (!ctrl_) throw rtl::Exception(std::string("Macro: there is no display to record or play on"));
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(ctrl_, &event, &error, &major, &minor)) {
      Close();
      throw rtl::Exception(std::string("Macro: the X server does not take synthetic input (XTest)"));
    }
    if (!XRecordQueryVersion(ctrl_, &major, &minor)) {
      Close();
      throw rtl::Exception(std::string("Macro: the X server does not record input (RECORD)"));
    }
    XDisplayKeycodes(ctrl_, &minKeycode_, &maxKeycode_);
    for (int k = minKeycode_; k <= maxKeycode_ && k < 256; ++k)
      syms_[size_t(k)] = XkbKeycodeToKeysym(ctrl_, KeyCode(k), 0, 0);
  }

  ~X11MacroInput() override { Close(); }
  X11MacroInput(const X11MacroInput&) = delete;
  X11MacroInput& operator=(const X11MacroInput&) = delete;

  void Watch(bool pointerToo, bool hotKey) override {
    data_ = platform::OpenX11Display(&dataBroken_);
    if (!data_) throw rtl::Exception(std::string("Macro: there is no display to record or play on"));
    XRecordRange* range = XRecordAllocRange();
    if (!range) throw std::bad_alloc();
    range->device_events.first = KeyPress;
    range->device_events.last = pointerToo ? MotionNotify : KeyRelease;
    XRecordClientSpec clients = XRecordAllClients;
    context_ = XRecordCreateContext(ctrl_, 0, &clients, 1, &range, 1);
    XFree(range);
    if (!context_) throw rtl::Exception(std::string("Macro: the X server refused to record input"));
    XSync(ctrl_, False);
    if (!XRecordEnableContextAsync(data_, context_, &Intercept, reinterpret_cast<XPointer>(this)))
      throw rtl::Exception(std::string("Macro: the X server refused to record input"));
    // Keys already down when watching starts (the Ctrl of a shortcut that
    // started it) count for the stop keys.
    char keys[32] = {};
    XQueryKeymap(ctrl_, keys);
    for (int k = 0; k < 256; ++k) down_[size_t(k)] = (keys[k / 8] >> (k % 8)) & 1;
    chord_ = Held(IsControl, 256) && Held(IsAlt, 256);
    if (hotKey) GrabHotKey();
    Window root = 0, child = 0;
    int x = 0, y = 0;
    unsigned mask = 0;
    pointerKnown_ =
        XQueryPointer(ctrl_, DefaultRootWindow(ctrl_), &root, &child, &pointerX_, &pointerY_, &x, &y, &mask);
  }

  bool Poll(std::vector<ObservedInput>& out) override {
    if (broken_ || dataBroken_) return false;
    net::PipeSignalHeld held;
    XRecordProcessReplies(data_);
    // The grabbed hot key comes as an event of its own (the server does
    // not record a key press that a grab takes); it goes in among the
    // recorded input by its time, once what the server recorded before it
    // has been read too.
    std::vector<uint32_t> hotKeys;
    while (XPending(ctrl_) > 0) {
      XEvent e;
      XNextEvent(ctrl_, &e);
      if (e.type == KeyPress && hotKey_ && e.xkey.keycode == hotKey_)
        hotKeys.push_back(uint32_t(e.xkey.time) - timeBase_);
    }
    if (!hotKeys.empty()) XRecordProcessReplies(data_);
    if (interceptFailed_) {
      interceptFailed_ = false;
      pending_.clear();
      throw rtl::Exception(std::string("Macro: recorded input was lost for want of memory"));
    }
    const size_t first = out.size();
    for (const RawEvent& raw : pending_) Convert(raw, out);
    pending_.clear();
    for (uint32_t t : hotKeys) {
      auto at = std::find_if(out.begin() + std::ptrdiff_t(first), out.end(),
                             [t](const ObservedInput& in) { return int32_t(in.msg.time - t) > 0; });
      ObservedInput stop;
      stop.kind = ObservedInput::HotKey;
      stop.msg.time = t;
      out.insert(at, stop);
    }
    return !(broken_ || dataBroken_);
  }

  void CheckPlayable(const std::vector<TEventMsg>& events) override {
    for (size_t i = 0; i < events.size(); ++i)
      if (IsKeyMessage(events[i].message) && KeycodeOf(events[i]) == 0)
        throw rtl::EInOutError("Macro event " + std::to_string(i + 1) + " presses the key of virtual-key code " +
                               std::to_string(events[i].paramL & 0xFF) + ", which this keyboard does not have");
  }

  void Play(const TEventMsg& e) override {
    if (broken_) throw rtl::Exception(std::string("Macro: the display went away during playback"));
    // A server that went away makes a write fail rather than end the process.
    net::PipeSignalHeld held;
    if (IsKeyMessage(e.message)) {
      const KeyCode k = KeycodeOf(e);
      const bool down = e.message == WM_KEYDOWN || e.message == WM_SYSKEYDOWN;
      XTestFakeKeyEvent(ctrl_, k, down ? True : False, CurrentTime);
      heldKeys_[k] = down;
    } else {
      // The pointer goes to the event's place unless it is there: a button
      // alone moves nothing.
      const int x = ToScreen(e.paramL), y = ToScreen(e.paramH);
      if (!pointerKnown_ || x != pointerX_ || y != pointerY_) {
        XTestFakeMotionEvent(ctrl_, -1, x, y, CurrentTime);
        pointerKnown_ = true;
        pointerX_ = x;
        pointerY_ = y;
      }
      bool down = false;
      if (unsigned button = ButtonOf(e.message, down)) {
        XTestFakeButtonEvent(ctrl_, button, down ? True : False, CurrentTime);
        heldButtons_[button] = down;
      }
    }
    XFlush(ctrl_);
    if (broken_) throw rtl::Exception(std::string("Macro: the display went away during playback"));
  }

  void ReleaseHeld() override {
    if (broken_) return;
    net::PipeSignalHeld held;
    for (size_t k = 0; k < heldKeys_.size(); ++k)
      if (heldKeys_[k]) XTestFakeKeyEvent(ctrl_, unsigned(k), False, CurrentTime);
    for (size_t b = 0; b < heldButtons_.size(); ++b)
      if (heldButtons_[b]) XTestFakeButtonEvent(ctrl_, unsigned(b), False, CurrentTime);
    heldKeys_.reset();
    heldButtons_.reset();
    XSync(ctrl_, False);
  }

  void Beep() override {
    if (broken_) return;
    net::PipeSignalHeld held;
    XBell(ctrl_, 0);
    XFlush(ctrl_);
  }

 private:
  // Called by Xlib: nothing may leave it, and the data is freed whatever
  // happens; an event that could not be kept is reported by the next Poll.
  static void Intercept(XPointer closure, XRecordInterceptData* data) noexcept {
    struct Freed {
      XRecordInterceptData* data;
      ~Freed() { XRecordFreeData(data); }
    } freed{data};
    auto* self = reinterpret_cast<X11MacroInput*>(closure);
    if (data->category == XRecordStartOfData) {
      self->timeBase_ = uint32_t(data->server_time);
    } else if (data->category == XRecordFromServer && data->data_len * 4 >= sizeof(RawEvent)) {
      RawEvent raw;
      std::memcpy(raw.data(), data->data, raw.size());
      try {
        self->pending_.push_back(raw);
      } catch (...) {
        self->interceptFailed_ = true;
      }
    }
  }

  void Convert(const RawEvent& raw, std::vector<ObservedInput>& out) {
    const int type = raw[0] & 0x7F;
    const unsigned detail = raw[1];
    ObservedInput in;
    in.msg.time = At<uint32_t>(raw, 4) - timeBase_;
    if (type == KeyPress || type == KeyRelease) {
      const bool press = type == KeyPress;
      const KeySym sym = syms_[detail];
      const bool ctrl = Held(IsControl, detail), alt = Held(IsAlt, detail);
      if (press && IsBreak(sym) && ctrl) in.kind = ObservedInput::CtrlBreak;
      else if (!press && IsBreak(sym)) in.kind = ObservedInput::BreakUp;
      // A server whose keyboard makes Ctrl+Alt+F12 a console switch keeps
      // the press to itself: its release alone is then the hot key, however
      // the keys are let go, once Ctrl and Alt were down together before it.
      else if (sym == XK_F12 && ((ctrl && alt && press) || (!press && !down_[detail] && chord_)))
        in.kind = ObservedInput::HotKey;
      else if (press && sym == XK_Escape && ctrl) in.kind = ObservedInput::CtrlEsc;
      down_[detail] = press;
      if (sym == XK_F12) chord_ = false;
      else if (Held(IsControl, 256) && Held(IsAlt, 256)) chord_ = true;
      // Keys typed with Alt and without Ctrl are system keys, Alt itself too.
      const bool sys = (alt || IsAlt(sym)) && !ctrl;
      in.msg.message = press ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
      const uint32_t scan = detail >= 8 ? detail - 8 : 0;
      in.msg.paramL = VirtualKeyOfKeysym(sym) | (scan & 0xFF) << 8;
      in.msg.paramH = 1 | (IsExtendedKeysym(sym) ? kExtendedKeyFlag : 0);
      Window focus = 0;
      int revert = 0;
      XGetInputFocus(ctrl_, &focus, &revert);
      in.msg.hwnd = focus == PointerRoot ? 0 : uint32_t(focus);
    } else if (type == MotionNotify || type == ButtonPress || type == ButtonRelease) {
      const bool press = type == ButtonPress;
      switch (type == MotionNotify ? 0 : detail) {
        case 0: in.msg.message = WM_MOUSEMOVE; break;
        case 1: in.msg.message = press ? WM_LBUTTONDOWN : WM_LBUTTONUP; break;
        case 2: in.msg.message = press ? WM_MBUTTONDOWN : WM_MBUTTONUP; break;
        case 3: in.msg.message = press ? WM_RBUTTONDOWN : WM_RBUTTONUP; break;
        default: return;  // wheel and side buttons: see the header
      }
      in.msg.paramL = Coordinate(At<int16_t>(raw, 20));
      in.msg.paramH = Coordinate(At<int16_t>(raw, 22));
    } else {
      return;
    }
    out.push_back(in);
  }

  // Whether a key other than `self` whose symbol passes `is` is down.
  bool Held(bool (*is)(KeySym), unsigned self) const {
    for (size_t k = 0; k < down_.size(); ++k)
      if (down_[k] && k != self && is(syms_[k])) return true;
    return false;
  }

  // The key a key event presses: the key of its virtual-key code, else
  // (a code no key symbol stands for) the key of its scan code.
  KeyCode KeycodeOf(const TEventMsg& e) const {
    const KeySym sym = KeysymOfVirtualKey(uint16_t(e.paramL & 0xFF));
    if (sym != NoSymbol)
      if (KeyCode k = XKeysymToKeycode(ctrl_, sym)) return k;
    const unsigned scan = (e.paramL >> 8) & 0xFF;
    const int k = int(scan) + 8;
    if (scan != 0 && k >= minKeycode_ && k <= maxKeycode_) return KeyCode(k);
    return 0;
  }

  void GrabHotKey() {
    hotKey_ = XKeysymToKeycode(ctrl_, XK_F12);
    if (!hotKey_) return;
    for (unsigned locks : kLockVariants)
      XGrabKey(ctrl_, hotKey_, kHotKeyModifiers | locks, DefaultRootWindow(ctrl_), False, GrabModeAsync, GrabModeAsync);
    XSync(ctrl_, False);
  }

  void Close() {
    if (!ctrl_) return;
    net::PipeSignalHeld held;
    // Closing a broken connection blocks inside Xlib: it is left, and so is
    // the other one, since both went with the server.
    const bool gone = broken_ || dataBroken_;
    if (!gone) {
      if (hotKey_)
        for (unsigned locks : kLockVariants)
          XUngrabKey(ctrl_, hotKey_, kHotKeyModifiers | locks, DefaultRootWindow(ctrl_));
      if (context_) {
        XRecordDisableContext(ctrl_, context_);
        XRecordFreeContext(ctrl_, context_);
      }
      XSync(ctrl_, False);
      XCloseDisplay(ctrl_);
      if (data_) XCloseDisplay(data_);
    }
    ctrl_ = data_ = nullptr;
  }

  std::atomic<bool> broken_{false}, dataBroken_{false};
  Display* ctrl_;            // requests, XTest and the grab
  Display* data_ = nullptr;  // the recorded data only
  XRecordContext context_ = 0;
  uint32_t timeBase_ = 0;
  int minKeycode_ = 8, maxKeycode_ = 255;
  KeyCode hotKey_ = 0;
  bool pointerKnown_ = false;
  int pointerX_ = 0, pointerY_ = 0;
  std::array<KeySym, 256> syms_{};
  std::bitset<256> down_, heldKeys_;
  std::bitset<8> heldButtons_;
  std::vector<RawEvent> pending_;
  bool interceptFailed_ = false;
  // Ctrl and Alt were down together since the last F12 seen.
  bool chord_ = false;
};

}  // namespace

std::unique_ptr<MacroInput> OpenX11MacroInput() { return std::make_unique<X11MacroInput>(); }

}  // namespace scriptlib

// Key sending: the key-string walk, and the X server behind it.
#include "scriptlib/functions/KeySending.h"

#include "scriptlib/functions/FunctionFamilies.h"
#include "scriptlib/functions/ProcessFunctions.h"
#include "scriptlib/functions/SystemFunctions.h"
#include "scriptlib/functions/SystemTool.h"
#include "scriptlib/functions/WindowFunctions.h"

#include "controls/Forms.h"
#include "forall/FileRoutines.h"
#include "forall/ProductInfo.h"
#include "forall/TextRoutines.h"
#include "platform/X11Display.h"
#include "rtl/Exceptions.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <thread>
#include <unordered_map>

namespace scriptlib {

namespace {

enum : uint8_t { kVkShift = 16, kVkControl = 17, kVkMenu = 18, kVkLWin = 91, kVkNumLock = 144, kVkCloseBrace = 221 };

// ORDER: "+", "^", "%", "#" and the shift-state bits 1, 2, 4, 8.
constexpr std::array<uint8_t, 4> kModifierKeys = {kVkShift, kVkControl, kVkMenu, kVkLWin};
constexpr std::u16string_view kModifierChars = u"+^%#";
constexpr int32_t kMaxRepeatCount = 0xffff;

struct KeyName {
  std::string_view name;
  uint8_t code;
};

// ORDER: searched first to last, the first equal name wins.
constexpr KeyName kKeyNames[] = {
    {"BKSP", 8},
    {"BS", 8},
    {"BACKSPACE", 8},
    {"BREAK", 3},
    {"CAPSLOCK", 20},
    {"CLEAR", 12},
    {"DEL", 46},
    {"DELETE", 46},
    {"DOWN", 40},
    {"END", 35},
    {"ENTER", 13},
    {"ESC", 27},
    {"ESCAPE", 27},
    {"F1", 112},
    {"F10", 121},
    {"F11", 122},
    {"F12", 123},
    {"F13", 124},
    {"F14", 125},
    {"F15", 126},
    {"F16", 127},
    {"F2", 113},
    {"F3", 114},
    {"F4", 115},
    {"F5", 116},
    {"F6", 117},
    {"F7", 118},
    {"F8", 119},
    {"F9", 120},
    {"HELP", 47},
    {"HOME", 36},
    {"INS", 45},
    {"LEFT", 37},
    {"NUMLOCK", 144},
    {"NUMPAD_ADD", 107},
    {"NUMPAD_DECIMAL", 110},
    {"NUMPAD_DIVIDE", 111},
    {"NUMPAD_MULTIPLY", 106},
    {"NUMPAD_SEPARATOR", 108},
    {"NUMPAD_SUBTRACT", 109},
    {"NUMPAD0", 96},
    {"NUMPAD1", 97},
    {"NUMPAD2", 98},
    {"NUMPAD3", 99},
    {"NUMPAD4", 100},
    {"NUMPAD5", 101},
    {"NUMPAD6", 102},
    {"NUMPAD7", 103},
    {"NUMPAD8", 104},
    {"NUMPAD9", 105},
    {"PGDN", 34},
    {"PGUP", 33},
    {"PRTSC", 42},
    {"RIGHT", 39},
    {"SCROLLLOCK", 145},
    {"TAB", 9},
    {"UP", 38},
};

// The punctuation keys of the standard keyboard: unshifted and shifted
// character, and the key's code.
constexpr std::u16string_view kShiftedDigits = u")!@#$%^&*(";

WideString Upper(std::u16string_view s) {
  WideString u(s);
  for (char16_t& c : u)
    if (c >= u'a' && c <= u'z') c = char16_t(c - 32);
  return u;
}

// One call's walk of a key string.
class KeyWalk {
 public:
  KeyWalk(bool wait, KeySystem& system) : wait_(wait), system_(system) {}

  bool Run(WideString keys, bool blockInput) {
    for (size_t at = keys.find(u"\r\n"); at != WideString::npos; at = keys.find(u"\r\n", at + 7))
      keys.replace(at, 2, u"{ENTER}");
    if (keys.empty()) return false;
    if (blockInput) system_.BlockInput(true);
    layouts_ = system_.Layouts();
    current_ = system_.ActiveLayout();
    const size_t n = keys.size();
    size_t i = 0;
    while (i < n) {
      const char16_t c = keys[i];
      const size_t modifier = kModifierChars.find(c);
      if ((modifier != std::u16string_view::npos || c == u'(' || c == u'{') && i + 1 < n && keys[i + 1] == c) {
        TypeChar(c);
        i += 2;
      } else if (modifier != std::u16string_view::npos) {
        held_[modifier] = true;
        pending_.push_back({kModifierKeys[modifier], 0, 0});
        ++i;
      } else if (c == u'(') {
        groupOpen_ = true;
        ++i;
      } else if (c == u')') {
        if (i + 1 < n && keys[i + 1] == u')' && !groupOpen_) {
          TypeChar(u')');
          i += 2;
        } else {
          groupOpen_ = false;
          ReleaseHeld();
          ++i;
        }
      } else if (c == u'{') {
        if (!ReadGroup(keys, i, blockInput)) return false;
      } else {
        TypeChar(c);
        ++i;
      }
    }
    Flush();
    if (blockInput) system_.BlockInput(false);
    ReleaseHeld();
    Flush();
    return true;
  }

 private:
  // `i` is at the "{"; moves past the group.
  bool ReadGroup(const WideString& keys, size_t& i, bool blockInput) {
    const size_t close = keys.find(u'}', i + 1);
    if (close == WideString::npos) return Stop(u"No Close", blockInput);
    WideString name = Upper(std::u16string_view(keys).substr(i + 1, close - i - 1));
    i = close + 1;
    if (i < keys.size() && keys[i] == u'}') {
      SendKey(kVkCloseBrace, 1, 1);
      ++i;
      return true;
    }
    WideString count = u"1";
    if (size_t blank = name.find(u' '); blank != WideString::npos) {
      count = name.substr(blank + 1);
      name.resize(blank);
    }
    std::optional<int32_t> number = ToInt32(count);
    if (!number && name != u"LNG") count = u"1";
    const int32_t value = number.value_or(1);
    // A repeat count travels as 16 bits: a negative or larger one would
    // wrap into tens of thousands of presses ({ENTER -1} is 65,535 Enters),
    // so it stops the string as a malformed group does.
    const bool countFits = value >= 0 && value <= kMaxRepeatCount;
    if (name.size() == 1) {
      if (!countFits) return Stop(u"Invalid Key Count", blockInput);
      std::optional<KeyScan> scan = system_.ScanChar(name[0], current_);
      SendKey(scan ? scan->vk : 0, scan ? scan->shift : 0, uint16_t(value));
    } else if (name == u"DELAY") {
      Flush();
      // A negative pause would be an endless one.
      system_.Sleep(uint32_t(std::max(value, 0)));
    } else if (name == u"LNG") {
      Flush();
      const std::string code = rtl::WideToAnsi(count);
      for (size_t l = 0; l < layouts_.size(); ++l)
        if (layouts_[l] == code) {
          current_ = int(l);
          system_.SwitchLayout(current_);
          system_.SwitchLayout(current_);
          break;
        }
    } else if (uint8_t code = KeyNameCode(rtl::WideToAnsi(name))) {
      if (!countFits) return Stop(u"Invalid Key Count", blockInput);
      SendKey(code, 0, uint16_t(value));
    } else {
      system_.ShowMessage(u"Invalid Key Name");
    }
    return true;
  }

  // Shows why the string stops, drops what is pending and gives False.
  bool Stop(const WideString& message, bool blockInput) {
    system_.ShowMessage(message);
    pending_.clear();
    // A modifier whose key-down already went out (before a DELAY or LNG)
    // would stay pressed after the routine ends.
    for (size_t m = 0; m < held_.size(); ++m)
      if (held_[m] && sentDown_[m]) pending_.push_back({kModifierKeys[m], 0, kKeyUp});
    if (!pending_.empty()) system_.Send(pending_, wait_);
    pending_.clear();
    if (blockInput) system_.BlockInput(false);
    return false;
  }

  static std::optional<int32_t> ToInt32(const WideString& text) {
    const std::string s = rtl::WideToAnsi(text);
    int32_t v = 0;
    auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || error != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
  }

  bool AnyHeld() const { return held_[0] || held_[1] || held_[2] || held_[3]; }

  void TypeChar(char16_t c) {
    // The layout a {LNG} group chose is asked first, then the others in
    // the system's order.
    std::optional<KeyScan> scan;
    if (current_ >= 0 && size_t(current_) < layouts_.size()) scan = system_.ScanChar(c, current_);
    for (size_t l = 0; l < layouts_.size() && !scan; ++l)
      if (int(l) != current_) scan = system_.ScanChar(c, int(l));
    if (layouts_.empty()) scan = system_.ScanChar(c, -1);
    const uint8_t shift = scan ? scan->shift : 0;
    if (!AnyHeld() && c != u' ') {
      WithShiftState(shift, [&] {
        pending_.push_back({0, c, kKeyUnicode});
        pending_.push_back({0, c, kKeyUnicode | kKeyUp});
      });
    } else {
      SendKey(scan ? scan->vk : 0, shift, 1);
    }
  }

  void SendKey(uint8_t vk, uint8_t shift, uint16_t count) {
    if (vk == kVkNumLock) {
      system_.ToggleNumLock();
      return;
    }
    const uint32_t extended = IsExtendedKey(vk) ? uint32_t(kKeyExtended) : 0u;
    WithShiftState(shift, [&] {
      for (uint16_t k = 0; k < count; ++k) {
        pending_.push_back({vk, 0, extended});
        pending_.push_back({vk, 0, extended | kKeyUp});
      }
    });
  }

  template <class Keys>
  void WithShiftState(uint8_t shift, Keys keys) {
    for (size_t m = 0; m < kModifierKeys.size(); ++m)
      if (shift & (1u << m)) pending_.push_back({kModifierKeys[m], 0, 0});
    keys();
    for (size_t m = 0; m < kModifierKeys.size(); ++m)
      if (shift & (1u << m)) {
        pending_.push_back({kModifierKeys[m], 0, kKeyUp});
        if (held_[m]) pending_.push_back({kModifierKeys[m], 0, 0});
      }
  }

  void ReleaseHeld() {
    for (size_t m = 0; m < held_.size(); ++m)
      if (held_[m]) pending_.push_back({kModifierKeys[m], 0, kKeyUp});
    held_ = {};
    sentDown_ = {};
  }

  void Flush() {
    for (size_t m = 0; m < held_.size(); ++m) sentDown_[m] = held_[m];
    if (pending_.empty()) return;
    system_.Send(pending_, wait_);
    pending_.clear();
  }

  bool wait_;
  KeySystem& system_;
  std::vector<std::string> layouts_;
  int current_ = -1;
  std::array<bool, 4> held_{};
  std::array<bool, 4> sentDown_{};
  bool groupOpen_ = false;
  std::vector<KeyInput> pending_;
};

// ---- the X server ---------------------------------------------------------------------------

KeySym KeysymOfChar(char32_t c) {
  if ((c >= 0x20 && c < 0x7F) || (c >= 0xA0 && c <= 0xFF)) return KeySym(c);
  return KeySym(0x01000000u | c);
}

// A client reads the keyboard mapping when it gets to a key event; a spare
// key rebound or given back sooner than this would reach it unbound.
constexpr auto kMappingSettle = std::chrono::milliseconds(200);

class X11KeySystem final : public KeySystem {
 public:
  X11KeySystem() : d_(platform::OpenX11Display(&broken_)) {
    if (!d_) throw rtl::Exception(std::string("SendKeys: there is no display to send keys to"));
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(d_, &event, &error, &major, &minor))
      throw rtl::Exception(std::string("SendKeys: the X server does not take synthetic key events (XTest)"));
    XDisplayKeycodes(d_, &minKeycode_, &maxKeycode_);
    XkbStateRec state{};
    if (XkbGetState(d_, XkbUseCoreKbd, &state) == Success) group_ = state.group;
  }
  ~X11KeySystem() override {
    if (broken_) return;  // closing a broken connection blocks inside Xlib
    for (KeyCode k : pressed_) XTestFakeKeyEvent(d_, k, False, CurrentTime);
    if (used_ > 0) {
      XSync(d_, False);
      std::this_thread::sleep_for(kMappingSettle);
      KeySym none[2] = {NoSymbol, NoSymbol};
      for (size_t k = 0; k < std::min(used_, spares_.size()); ++k) XChangeKeyboardMapping(d_, spares_[k], 2, none, 1);
    }
    XCloseDisplay(d_);
  }
  X11KeySystem(const X11KeySystem&) = delete;
  X11KeySystem& operator=(const X11KeySystem&) = delete;

  std::vector<std::string> Layouts() override {
    // In the keyboard's group order; the language codes of one layout each.
    std::vector<std::string> codes;
    std::string all = KeyboardLayouts();
    std::string_view rest = all;
    while (!rest.empty()) {
      size_t comma = rest.find(',');
      std::vector<std::string> code = LanguageCodesOfLayouts(rest.substr(0, comma));
      codes.push_back(code.empty() ? std::string() : code[0]);
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
    return codes;
  }

  int ActiveLayout() override { return group_; }

  std::optional<KeyScan> ScanChar(char16_t c, int layout) override {
    if (layout < 0) return StandardKeyScan(c);
    auto [keycode, level] = Find(KeysymOfChar(c), layout);
    if (!keycode) return std::nullopt;
    // The key's code is that of the key in the same place on the standard
    // keyboard, which the first group of an X keyboard normally is.
    const KeySym base = XkbKeycodeToKeysym(d_, keycode, 0, 0);
    std::optional<KeyScan> standard = base < 0x100 ? StandardKeyScan(char16_t(base)) : std::nullopt;
    if (!standard) return std::nullopt;
    return KeyScan{standard->vk, uint8_t(level)};
  }

  void Send(std::span<const KeyInput> events, bool wait) override {
    for (const KeyInput& e : events) {
      const bool down = !(e.flags & kKeyUp);
      if (e.flags & kKeyUnicode) TypeUtf16(e.scan, down);
      else if (KeyCode k = XKeysymToKeycode(d_, KeysymOfVirtualKey(e.vk))) Press(k, down);
    }
    XSync(d_, False);
    if (wait) ProcessMessages();
  }

  void Sleep(uint32_t milliseconds) override { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

  void SwitchLayout(int layout) override {
    XkbLockGroup(d_, XkbUseCoreKbd, unsigned(layout));
    group_ = layout;
    XSync(d_, False);
  }

  void ToggleNumLock() override {
    const unsigned mask = XkbKeysymToModifiers(d_, XK_Num_Lock);
    if (!mask) return;
    XkbStateRec state{};
    XkbGetState(d_, XkbUseCoreKbd, &state);
    XkbLockModifiers(d_, XkbUseCoreKbd, mask, (state.locked_mods & mask) ? 0 : mask);
    XSync(d_, False);
  }

  void ShowMessage(const WideString& text) override {
    forall::ShowHtmlMessage(rtl::AnsiToWide(forall::ProductName), text, forall::mtError);
  }

  void BlockInput(bool) override {}

 private:
  // The key and level (0 plain, 1 with Shift) of the group that give the
  // key symbol; keycode 0 when none does.
  std::pair<KeyCode, int> Find(KeySym sym, int group) const {
    for (int k = minKeycode_; k <= maxKeycode_; ++k)
      for (int level = 0; level < 2; ++level)
        if (XkbKeycodeToKeysym(d_, KeyCode(k), group, level) == sym) return {KeyCode(k), level};
    return {0, 0};
  }

  void Press(KeyCode k, bool down) {
    XTestFakeKeyEvent(d_, k, down ? True : False, CurrentTime);
    if (down) pressed_.push_back(k);
    else std::erase(pressed_, k);
  }

  // A character outside the basic plane comes as its two UTF-16 halves
  // events; it is typed once the second half goes down.
  void TypeUtf16(char16_t unit, bool down) {
    if (unit >= 0xD800 && unit < 0xDC00) {
      if (down) highSurrogate_ = unit;
      return;
    }
    char32_t c = unit;
    if (unit >= 0xDC00 && unit < 0xE000 && highSurrogate_) {
      c = 0x10000 + ((char32_t(highSurrogate_) - 0xD800) << 10) + (unit - 0xDC00);
      if (!down) highSurrogate_ = 0;
    }
    TypeUnicode(c, down);
  }

  // A character typed as itself: through its key where the keyboard has
  // one, else through a spare key bound to it for the moment.
  void TypeUnicode(char32_t c, bool down) {
    const KeySym sym = KeysymOfChar(c);
    auto [keycode, level] = Find(sym, group_ < 0 ? 0 : group_);
    if (!keycode) {
      keycode = SpareKeyFor(sym);
      if (!keycode) return;
      level = 0;
    }
    if (!down) {
      Press(keycode, false);
      return;
    }
    const KeyCode shift = XKeysymToKeycode(d_, XK_Shift_L);
    const bool shiftDown = std::find(pressed_.begin(), pressed_.end(), shift) != pressed_.end();
    const bool addShift = level == 1 && !shiftDown && shift;
    if (addShift) Press(shift, true);
    Press(keycode, true);
    if (addShift) Press(shift, false);
  }

  // Each character gets a spare key of its own, so that keys already sent
  // keep their meaning; once all are taken, they are all bound anew after
  // one pause.
  KeyCode SpareKeyFor(KeySym sym) {
    if (auto bound = boundSpare_.find(sym); bound != boundSpare_.end()) return bound->second;
    if (!sparesFound_) FindSpares();
    if (spares_.empty()) return 0;
    const KeyCode key = spares_[used_ % spares_.size()];
    if (used_ > 0 && used_ % spares_.size() == 0) {
      XSync(d_, False);
      std::this_thread::sleep_for(kMappingSettle);
      boundSpare_.clear();
    }
    ++used_;
    KeySym both[2] = {sym, sym};
    XChangeKeyboardMapping(d_, key, 2, both, 1);
    XSync(d_, False);
    boundSpare_[sym] = key;
    return key;
  }

  void FindSpares() {
    sparesFound_ = true;
    int perKeycode = 0;
    const int count = maxKeycode_ - minKeycode_ + 1;
    KeySym* map = XGetKeyboardMapping(d_, KeyCode(minKeycode_), count, &perKeycode);
    if (!map) return;
    for (int k = count - 1; k >= 0; --k) {
      bool empty = true;
      for (int i = 0; i < perKeycode; ++i) empty = empty && map[k * perKeycode + i] == NoSymbol;
      if (empty) spares_.push_back(KeyCode(minKeycode_ + k));
    }
    XFree(map);
  }

  std::atomic<bool> broken_{false};
  Display* d_;
  int minKeycode_ = 8, maxKeycode_ = 255;
  int group_ = -1;
  char16_t highSurrogate_ = 0;
  bool sparesFound_ = false;
  std::vector<KeyCode> spares_;
  size_t used_ = 0;  // bindings made; spares_[used_ % size] is next
  std::unordered_map<KeySym, KeyCode> boundSpare_;
  std::vector<KeyCode> pressed_;
};

template <class F>
bool Guarded(F f) {
  try {
    return f();
  } catch (...) {
    controls::Application().HandleException(std::current_exception());
    return false;
  }
}

// Restores the window and brings it to the foreground and the top.
bool Activate(int32_t wnd) {
  if (!RestoreWindow(wnd, 2000)) return false;
  SetForegroundWindow98(wnd);
  return true;
}

}  // namespace

uint8_t KeyNameCode(std::string_view name) {
  for (const KeyName& k : kKeyNames)
    if (k.name == name) return k.code;
  return 0;
}

bool IsExtendedKey(uint16_t vk) { return (vk >= 33 && vk <= 40) || vk == 45 || vk == 46; }

std::optional<KeyScan> StandardKeyScan(char16_t c) {
  if (c >= u'a' && c <= u'z') return KeyScan{uint8_t(c - 32), 0};
  if (c >= u'A' && c <= u'Z') return KeyScan{uint8_t(c), 1};
  if (c >= u'0' && c <= u'9') return KeyScan{uint8_t(c), 0};
  if (size_t d = kShiftedDigits.find(c); d != std::u16string_view::npos) return KeyScan{uint8_t('0' + d), 1};
  for (const platform::PunctuationKey& p : platform::PunctuationKeys()) {
    if (c == p.plain) return KeyScan{p.vk, 0};
    if (c == p.shifted) return KeyScan{p.vk, 1};
  }
  switch (c) {
    case u' ': return KeyScan{32, 0};
    case u'\t': return KeyScan{9, 0};
    case u'\r': return KeyScan{13, 0};
    case u'\b': return KeyScan{8, 0};
    default: return std::nullopt;
  }
}

bool SendKeyString(const WideString& keys, bool wait, bool blockInput, KeySystem& system) {
  return KeyWalk(wait, system).Run(keys, blockInput);
}

bool SendKeys(const WideString& keys, bool wait, int32_t, bool doBlockInput) {
  if (keys.empty()) return false;
  return Guarded([&] {
    X11KeySystem system;
    return SendKeyString(keys, wait, doBlockInput, system);
  });
}

bool AppActivate(const WideString& windowName, const WideString& className) {
  return Guarded([&] {
    for (const TopLevelWindow& w : TopLevelWindowsTopFirst())
      if (forall::IsTextMatchW(windowName, w.title, 1, false) &&
          (className.empty() || forall::IsTextMatchW(className, w.className, 1, false)))
        return Activate(w.handle);
    return false;
  });
}

bool WindowActivate(int32_t windowHandle) {
  if (windowHandle == 0) return false;
  return Guarded([&] { return Activate(windowHandle); });
}

bool SetForegroundWindow98(int32_t wnd) {
  if (!RestoreWindow(wnd, 2000)) return false;
  if (ForegroundWindowHandle() == wnd) return true;
  ActivateWindow(wnd);
  // The window manager answers the request in its own time.
  for (int waited = 0; waited < 1000; waited += 10) {
    if (ForegroundWindowHandle() == wnd) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

namespace {

using W = const std::u16string&;

// ORDER: the declaration set's order within the family.
std::span<const ScriptFunction> Rows() {
  static const ScriptFunction kRows[] = {
      {"function SendKeys(SendKeysString : WideString; Wait : Boolean; Wnd: HWND; DoBlockInput: boolean) : Boolean;",
       Native([](W keys, bool wait, int32_t wnd, bool block) { return SendKeys(keys, wait, wnd, block); })},
      {"function AppActivate(const WindowName, ClassName : WideString): boolean;",
       Native([](W windowName, W className) { return AppActivate(windowName, className); })},
      {"function WindowActivate(WindowHandle : HWND) : boolean;",
       Native([](int32_t wnd) { return WindowActivate(wnd); })},
      {"function SetForegroundWindow98(Wnd: HWND): boolean;",
       Native([](int32_t wnd) { return SetForegroundWindow98(wnd); })},
      {"function SendCtrlAltDel(var ErrDescr: WideString; StrSendKeys: WideString): boolean;",
       Native([](std::u16string&, W) -> bool {
         RaiseNotOnThisSystem("SendCtrlAltDel",
                              "the log-on screen belongs to the display manager and takes no key combination from "
                              "programs");
       })},
  };
  return kRows;
}

}  // namespace

std::span<const ScriptFunction> KeySendingFunctions() { return Rows(); }

}  // namespace scriptlib

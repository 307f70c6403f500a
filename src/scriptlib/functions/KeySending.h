// Key sending and window activation of scripts.
//
// A key string ("+(ab)c{ENTER 3}{DELAY 500}") is walked into keyboard input
// events by SendKeyString, which knows nothing of the display: what it needs
// of the system (keyboard layouts, handing events over, pausing, messages)
// comes through a KeySystem. SendKeys gives it the X server's: events are
// replayed through the XTest extension, a layout is an X keyboard group, and
// a character no key of the keyboard carries is typed through a spare
// keycode bound to it for the moment.
//
// The user's own input is not blocked on request: a client that grabs the
// keyboard also takes the XTest events meant for the target window, and a
// keyboard switched off in the server stays off if the program dies, so
// DoBlockInput is accepted and has no effect here. Keys go to the window
// with the input focus, as typed keys do; an X keyboard's layout (group)
// is the server's, so {LNG} switches it for every window, and the Wnd of
// SendKeys names no window of its own to it.
#pragma once

#include "platform/VirtualKeys.h"
#include "rtl/Text.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace scriptlib {

using rtl::WideString;

// ---- keyboard input events ----------------------------------------------------------------
enum : uint32_t { kKeyExtended = 1, kKeyUp = 2, kKeyUnicode = 4 };

struct KeyInput {
  uint16_t vk = 0;    // virtual-key code; 0 for a Unicode event
  uint16_t scan = 0;  // the character of a Unicode event, else 0
  uint32_t flags = 0;
  bool operator==(const KeyInput&) const = default;
};

// A layout's key for a character: the virtual-key code and the shift state
// (Shift 1, Ctrl 2, Alt 4, the Windows key 8).
struct KeyScan {
  uint8_t vk = 0;
  uint8_t shift = 0;
  bool operator==(const KeyScan&) const = default;
};

// The key-name table's code of a name (upper case), or 0 when absent.
uint8_t KeyNameCode(std::string_view name);
// Page keys, arrows, insert and delete carry the extended-key flag.
bool IsExtendedKey(uint16_t vk);
// The layout-independent key of a character (a United States keyboard):
// none for a character that keyboard has no key for.
std::optional<KeyScan> StandardKeyScan(char16_t c);
// The virtual-key codes of X key symbols, shared with macro playback.
using platform::KeysymOfVirtualKey;
using platform::VirtualKeyOfKeysym;

// What walking a key string needs of the system.
class KeySystem {
 public:
  virtual ~KeySystem() = default;
  // The installed layouts' two-letter language codes, in the system's order.
  virtual std::vector<std::string> Layouts() = 0;
  // The active layout's index in that list; -1 when there is none.
  virtual int ActiveLayout() = 0;
  // The layout's key for the character (layout -1: StandardKeyScan).
  virtual std::optional<KeyScan> ScanChar(char16_t c, int layout) = 0;
  // Hands the events to the input queue in one go; with `wait` returns once
  // they have been taken in.
  virtual void Send(std::span<const KeyInput> events, bool wait) = 0;
  virtual void Sleep(uint32_t milliseconds) = 0;
  // Makes the layout the target window's input language.
  virtual void SwitchLayout(int layout) = 0;
  virtual void ToggleNumLock() = 0;
  // A modal message with the product's name as its title.
  virtual void ShowMessage(const WideString& text) = 0;
  virtual void BlockInput(bool block) = 0;
};

// Walks the key string into events and hands them to the system. False for
// an empty string, for a group without its closing brace ("No Close") and
// for a key repeated a negative number of times or more than 65,535
// ("Invalid Key Count"); an unknown key name ("Invalid Key Name") is
// skipped.
bool SendKeyString(const WideString& keys, bool wait, bool blockInput, KeySystem& system);

// ---- the script routines ------------------------------------------------------------------
// Over the X server DISPLAY names. Any failure (no display, no XTest) is
// handed to the application's exception handler and gives False.
bool SendKeys(const WideString& keys, bool wait, int32_t wnd, bool doBlockInput);
// The first top-level window, topmost first, whose title (and class name,
// when ClassName is not empty) matches the wildcard pattern ignoring case,
// brought to the foreground.
bool AppActivate(const WideString& windowName, const WideString& className);
bool WindowActivate(int32_t windowHandle);
// True when the window is the foreground window afterwards.
bool SetForegroundWindow98(int32_t wnd);

}  // namespace scriptlib

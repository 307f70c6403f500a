/*
 * Translates between the system's virtual-key codes and X key symbols in both directions.
 * KeysymOfVirtualKey tries the letter, digit, function-key and keypad-digit ranges, then the
 * punctuation table, then a fixed switch. VirtualKeyOfKeysym inverts it with a map built once from
 * the switch's extra keys, every code's forward result and the uppercase letters, so the forward
 * rules also decide the reverse.
 */
#include "platform/VirtualKeys.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <unordered_map>
#include <utility>

namespace platform {

namespace {

// Shared with PunctuationKeys and read by KeysymOfVirtualKey, so one table serves key sending and
// recording.
constexpr PunctuationKey kPunctuation[] = {
    {u';', u':', 186}, {u'=', u'+', 187}, {u',', u'<', 188},  {u'-', u'_', 189}, {u'.', u'>', 190},  {u'/', u'?', 191},
    {u'`', u'~', 192}, {u'[', u'{', 219}, {u'\\', u'|', 220}, {u']', u'}', 221}, {u'\'', u'"', 222},
};

}  // namespace

std::span<const PunctuationKey> PunctuationKeys() { return kPunctuation; }

unsigned long KeysymOfVirtualKey(uint16_t vk) {
  // Letters give the lowercase symbol, for example code 67 ('C') gives XK_a + 2, XK_c.
  if (vk >= 'A' && vk <= 'Z') return XK_a + (vk - 'A');
  if (vk >= '0' && vk <= '9') return XK_0 + (vk - '0');
  // Codes 112 to 135 are F1 to F24; 96 to 105 are the keypad digits.
  if (vk >= 112 && vk <= 135) return XK_F1 + (vk - 112);
  if (vk >= 96 && vk <= 105) return XK_KP_0 + (vk - 96);
  // For these ASCII characters the X symbol equals the character's code, so the character converts
  // directly.
  for (const PunctuationKey& p : kPunctuation)
    if (p.vk == vk) return KeySym(p.plain);
  switch (vk) {
    case 3: return XK_Break;
    case 8: return XK_BackSpace;
    case 9: return XK_Tab;
    case 12: return XK_Clear;
    case 13: return XK_Return;
    case 16: return XK_Shift_L;
    case 17: return XK_Control_L;
    case 18: return XK_Alt_L;
    case 19: return XK_Pause;
    case 20: return XK_Caps_Lock;
    case 27: return XK_Escape;
    case 32: return XK_space;
    case 33: return XK_Prior;
    case 34: return XK_Next;
    case 35: return XK_End;
    case 36: return XK_Home;
    case 37: return XK_Left;
    case 38: return XK_Up;
    case 39: return XK_Right;
    case 40: return XK_Down;
    case 42: return XK_Print;
    // Both codes give XK_Print, so the reverse map must choose one.
    case 44: return XK_Print;
    case 45: return XK_Insert;
    case 46: return XK_Delete;
    case 47: return XK_Help;
    case 91: return XK_Super_L;
    case 92: return XK_Super_R;
    case 93: return XK_Menu;
    case 106: return XK_KP_Multiply;
    case 107: return XK_KP_Add;
    case 108: return XK_KP_Separator;
    case 109: return XK_KP_Subtract;
    case 110: return XK_KP_Decimal;
    case 111: return XK_KP_Divide;
    case 144: return XK_Num_Lock;
    case 145: return XK_Scroll_Lock;
    default: return NoSymbol;
  }
}

uint8_t VirtualKeyOfKeysym(unsigned long keysym) {
  static const std::unordered_map<unsigned long, uint8_t> codes = [] {
    std::unordered_map<unsigned long, uint8_t> m;
    // ORDER: first wins. Keys the table above does not name, and the code
    // the system gives the print key of the two that name it.
    const std::pair<KeySym, uint8_t> others[] = {
        {XK_Print, 44},   {XK_Shift_R, 16},   {XK_Control_R, 17}, {XK_Alt_R, 18},       {XK_Meta_L, 18},
        {XK_Meta_R, 18},  {XK_KP_Enter, 13},  {XK_KP_Home, 36},   {XK_KP_Up, 38},       {XK_KP_Prior, 33},
        {XK_KP_Left, 37}, {XK_KP_Begin, 12},  {XK_KP_Right, 39},  {XK_KP_End, 35},      {XK_KP_Down, 40},
        {XK_KP_Next, 34}, {XK_KP_Insert, 45}, {XK_KP_Delete, 46}, {XK_ISO_Left_Tab, 9},
    };
    // emplace keeps an existing key, so these entries win, for example XK_Print stays 44 although
    // code 42 is reached first.
    for (auto [sym, vk] : others) m.emplace(sym, vk);
    // The counter is 16-bit so the loop can pass 255 and end.
    for (uint16_t vk = 1; vk < 256; ++vk)
      if (KeySym sym = KeysymOfVirtualKey(vk); sym != NoSymbol) m.emplace(sym, uint8_t(vk));
    // Shifted letter symbols give the same code as their lowercase ones, for example XK_B gives
    // 66.
    for (KeySym sym = XK_A; sym <= XK_Z; ++sym) m.emplace(sym, uint8_t('A' + (sym - XK_A)));
    return m;
  }();
  auto it = codes.find(keysym);
  return it == codes.end() ? 0 : it->second;
}

}  // namespace platform

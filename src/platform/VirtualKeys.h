// VirtualKeys: the system's virtual-key codes and the X key symbols they
// stand for, shared by key sending and macro recording and playback.
#pragma once

#include <cstdint>
#include <span>

namespace platform {

// A punctuation key of a United States keyboard: its character, the
// character with Shift, and its virtual-key code.
struct PunctuationKey {
  char16_t plain, shifted;
  uint8_t vk;
};
std::span<const PunctuationKey> PunctuationKeys();

// The X key symbol a virtual-key code stands for; 0 (no symbol) when none.
unsigned long KeysymOfVirtualKey(uint16_t vk);
// The virtual-key code of a key by its unshifted X key symbol (either
// Shift key is Shift, a keypad arrow with Num Lock off is the arrow); 0
// when no code stands for the key.
uint8_t VirtualKeyOfKeysym(unsigned long keysym);

}  // namespace platform

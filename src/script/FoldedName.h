// Names compared in any case, eight characters at a time: the imports'
// names are hashed and compared at every start of a script, a few
// thousand of them.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace script {

// The ASCII lower-case letters among eight bytes made upper case; every
// other byte (bytes from 0x80 too) stays as it is.
inline uint64_t FoldAscii8(uint64_t w) {
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  uint64_t low7 = w & ~kHigh;
  // Added per byte without a carry into the next: its bit 7 says >= 'a' and > 'z'.
  uint64_t atLeastA = (low7 + kOnes * (0x80 - 'a')) & kHigh;
  uint64_t pastZ = (low7 + kOnes * (0x80 - 'z' - 1)) & kHigh;
  uint64_t lower = atLeastA & ~pastZ & ~w;
  return w ^ (lower >> 2);  // bit 7 to bit 5, the case bit
}

// Up to eight bytes from p, the rest zero: fixed-size loads only (a short
// one overlapping itself), as a copy of a varying length is a loop.
inline uint64_t LoadNameBytes(const char* p, size_t n) {
  if (n >= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
  }
  if (n >= 4) {
    uint32_t lo, hi;
    std::memcpy(&lo, p, 4);
    std::memcpy(&hi, p + n - 4, 4);
    return lo | uint64_t(hi) << ((n - 4) * 8);
  }
  if (n >= 2) {
    uint16_t lo, hi;
    std::memcpy(&lo, p, 2);
    std::memcpy(&hi, p + n - 2, 2);
    return lo | uint64_t(hi) << ((n - 2) * 8);
  }
  return n ? uint8_t(*p) : 0;
}

// Calls f with each folded word of the name: eight bytes, the last zero-filled.
template <class F>
void ForEachFoldedWord(std::string_view s, F f) {
  for (size_t i = 0; i < s.size(); i += 8) f(FoldAscii8(LoadNameBytes(s.data() + i, s.size() - i)), i);
}

inline bool SameFoldedName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i += 8) {
    uint64_t x = LoadNameBytes(a.data() + i, a.size() - i), y = LoadNameBytes(b.data() + i, b.size() - i);
    if (x != y && FoldAscii8(x) != FoldAscii8(y)) return false;
  }
  return true;
}

// A hash of a name in any case, eight characters a step. Each byte's case
// bit is left out, so names that are the same in any case hash alike; among
// the characters of identifiers (letters, digits, '_') no two others meet
// that way.
inline size_t CaselessNameHash(std::string_view s) {
  constexpr uint64_t kCaseBits = 0x2020202020202020ull;
  uint64_t h = s.size() * 0x9e3779b97f4a7c15ull;
  for (size_t i = 0; i < s.size(); i += 8) {
    h = (h ^ (LoadNameBytes(s.data() + i, s.size() - i) & ~kCaseBits)) * 0xbf58476d1ce4e5b9ull;
    h ^= h >> 31;
  }
  h *= 0x94d049bb133111ebull;
  return size_t(h ^ (h >> 29));
}

}  // namespace script

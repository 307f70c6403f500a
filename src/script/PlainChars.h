// What a character is to the readers of the imports' plain texts: one
// look-up a character instead of a chain of compares, as those texts are
// read at every start of a script.
#pragma once

#include <array>
#include <cstdint>

namespace script {

enum PlainCharClass : uint8_t { kPlainBlank = 1, kPlainLetter = 2, kPlainUnderscore = 4, kPlainDigit = 8 };

inline constexpr std::array<uint8_t, 256> kPlainChars = [] {
  std::array<uint8_t, 256> t{};
  for (char c : {' ', '\t', '\r', '\n', '\f', '\v'}) t[uint8_t(c)] = kPlainBlank;
  for (int c = 'a'; c <= 'z'; ++c) t[size_t(c)] = kPlainLetter;
  for (int c = 'A'; c <= 'Z'; ++c) t[size_t(c)] = kPlainLetter;
  t[uint8_t('_')] = kPlainUnderscore;
  for (int c = '0'; c <= '9'; ++c) t[size_t(c)] = kPlainDigit;
  return t;
}();

// Whether `c` is of any of the classes in `what`.
inline bool IsPlain(char c, uint8_t what) { return kPlainChars[uint8_t(c)] & what; }

}  // namespace script

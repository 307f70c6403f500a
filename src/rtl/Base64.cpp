#include "rtl/Base64.h"

#include <array>
#include <cstdint>

namespace rtl {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Character -> 6-bit value, or -1 for a character the decoder skips.
constexpr std::array<int8_t, 256> MakeDecodeTable() {
  std::array<int8_t, 256> t{};
  for (auto& v : t) v = -1;
  for (int i = 0; i < 64; ++i) t[uint8_t(kAlphabet[i])] = int8_t(i);
  return t;
}
constexpr auto kDecode = MakeDecodeTable();

}  // namespace

std::string Base64Encode(std::string_view bytes) {
  // Sized once and filled through a pointer: forms and icons run to tens of
  // kilobytes, and a save encodes every pattern's.
  std::string out((bytes.size() + 2) / 3 * 4, '\0');
  char* o = out.data();
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    uint32_t v = uint32_t(uint8_t(bytes[i])) << 16 | uint32_t(uint8_t(bytes[i + 1])) << 8 | uint8_t(bytes[i + 2]);
    *o++ = kAlphabet[v >> 18];
    *o++ = kAlphabet[(v >> 12) & 63];
    *o++ = kAlphabet[(v >> 6) & 63];
    *o++ = kAlphabet[v & 63];
  }
  size_t rest = bytes.size() - i;
  if (rest > 0) {
    uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
    if (rest == 2) v |= uint32_t(uint8_t(bytes[i + 1])) << 8;
    *o++ = kAlphabet[v >> 18];
    *o++ = kAlphabet[(v >> 12) & 63];
    *o++ = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    *o++ = '=';
  }
  return out;
}

std::string Base64Decode(std::string_view text) {
  // Room for the most the text can hold, filled a buffer at a time while
  // the text comes in whole groups of four alphabet characters, as every
  // form a plug-in stores does; anything else goes the careful way below.
  // (Through a buffer, each byte of the result is written once: a string
  // sized first would be zeroed first.)
  std::string out;
  out.reserve(text.size() / 4 * 3 + 2);
  char chunk[3 * 1024];
  size_t at = 0;
  for (bool whole = true; whole && text.size() - at >= 4;) {
    char* o = chunk;
    for (; o != chunk + sizeof chunk && text.size() - at >= 4; at += 4) {
      int a = kDecode[uint8_t(text[at])], b = kDecode[uint8_t(text[at + 1])];
      int c = kDecode[uint8_t(text[at + 2])], d = kDecode[uint8_t(text[at + 3])];
      if ((a | b | c | d) < 0) {
        whole = false;
        break;
      }
      uint32_t v = uint32_t(a) << 18 | uint32_t(b) << 12 | uint32_t(c) << 6 | uint32_t(d);
      *o++ = char(v >> 16);
      *o++ = char((v >> 8) & 0xFF);
      *o++ = char(v & 0xFF);
    }
    out.append(chunk, size_t(o - chunk));
  }
  text.remove_prefix(at);
  uint32_t acc = 0;
  int count = 0;  // characters in the current group of four
  for (char ch : text) {
    int v = kDecode[uint8_t(ch)];
    if (v < 0) continue;
    acc = (acc << 6) | uint32_t(v);
    if (++count == 4) {
      out.push_back(char((acc >> 16) & 0xFF));
      out.push_back(char((acc >> 8) & 0xFF));
      out.push_back(char(acc & 0xFF));
      acc = 0;
      count = 0;
    }
  }
  // A tail of 2 characters holds 12 bits (one byte and 4 spare), of 3
  // characters 18 bits (two bytes and 2 spare); one character holds no byte.
  if (count == 2) {
    out.push_back(char((acc >> 4) & 0xFF));
  } else if (count == 3) {
    out.push_back(char((acc >> 10) & 0xFF));
    out.push_back(char((acc >> 2) & 0xFF));
  }
  return out;
}

}  // namespace rtl

#include "forall/Utf8Conv.h"

namespace forall {

uint32_t SurrogatesToCodePoint(char16_t high, char16_t low) {
  return uint32_t(high) * 1024u + uint32_t(low) - 56613888u;
}

std::string WideToUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size() + s.size() / 2);
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDFFF) {
      if (c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
        c = SurrogatesToCodePoint(char16_t(c), s[i + 1]);
        ++i;
      } else {
        c = 0xFFFD;
      }
    }
    // Shortest form of 1 to 6 bytes; from UTF-16 at most 4 are ever needed.
    static const uint32_t kLimits[] = {0x7F, 0x7FF, 0xFFFF, 0x1FFFFF, 0x3FFFFFF, 0x7FFFFFFF};
    static const uint8_t kLead[] = {0x00, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
    int extra = 0;
    while (extra < 5 && c > kLimits[extra]) ++extra;
    char buf[6];
    for (int k = extra; k > 0; --k) {
      buf[k] = char(0x80 | (c & 0x3F));
      c >>= 6;
    }
    buf[0] = char(kLead[extra] | c);
    out.append(buf, size_t(extra) + 1);
  }
  return out;
}

std::u16string Utf8ToWide(std::string_view s) {
  static const uint32_t kOffsets[] = {0x00000000u, 0x00003080u, 0x000E2080u,
                                      0x03C82080u, 0xFA082080u, 0x82082080u};
  std::u16string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    uint8_t b = uint8_t(s[i]);
    int extra = b < 0xC0 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : b < 0xF8 ? 3 : b < 0xFC ? 4 : 5;
    if (i + size_t(extra) >= s.size()) {
      // A sequence cut off by the end of the text.
      out.push_back(0xFFFD);
      break;
    }
    uint32_t d = 0;
    for (int k = 0; k <= extra; ++k) {
      d += uint8_t(s[i + size_t(k)]);
      if (k < extra) d <<= 6;
    }
    i += size_t(extra) + 1;
    d -= kOffsets[extra];
    if (d <= 0xFFFF) {
      out.push_back(char16_t(d));
    } else if (d <= 0x10FFFF) {
      d -= 0x10000;
      out.push_back(char16_t((d >> 10) + 0xD800));
      out.push_back(char16_t((d & 0x3FF) + 0xDC00));
    } else {
      out.push_back(0xFFFD);
    }
  }
  return out;
}

int32_t StringHash(std::string_view s) {
  // h = h * 2 + byte shifts every byte out of the 32 bits after 32 more:
  // only the last 32 bytes can change the result, and a form runs to tens
  // of kilobytes.
  if (s.size() > 32) s.remove_prefix(s.size() - 32);
  uint32_t h = 0;
  for (unsigned char b : s) h = h * 2u + b;
  return int32_t(h);
}

}  // namespace forall

/*
 * Fills 16 bytes from getrandom, retrying after short reads, sets the version 4 and variant bits,
 * and spells the bytes as braced upper-case hex.
 */
#include "platform/Guid.h"

#include <sys/random.h>

#include <cstdint>
#include <stdexcept>

namespace platform {

std::string NewGuidText() {
  uint8_t b[16];
  size_t got = 0;
  while (got < sizeof b) {
    ssize_t n = ::getrandom(b + got, sizeof b - got, 0);
    if (n <= 0) throw std::runtime_error("getrandom failed");
    got += size_t(n);
  }
  b[6] = uint8_t((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = uint8_t((b[8] & 0x3F) | 0x80);  // variant
  static const char kHex[] = "0123456789ABCDEF";
  std::string s = "{";
  for (int i = 0; i < 16; ++i) {
    // Dashes go before bytes 4, 6, 8 and 10, giving the 8-4-4-4-12 groups.
    if (i == 4 || i == 6 || i == 8 || i == 10) s += '-';
    s += kHex[b[i] >> 4];
    s += kHex[b[i] & 15];
  }
  return s + "}";
}

}  // namespace platform

#include "scriptlib/functions/HashUnit.h"

#include "rtl/Text.h"

#include <zlib.h>

#include <algorithm>
#include <vector>

namespace scriptlib {

uint32_t WideTextCrc32(std::u16string_view text) {
  if (text.empty()) return 0;
  // zlib's crc32 is the same CRC; it runs over a bounded buffer of low bytes.
  unsigned char buf[4096];
  uLong crc = crc32(0L, Z_NULL, 0);
  for (size_t done = 0; done < text.size();) {
    size_t n = std::min(sizeof buf, text.size() - done);
    for (size_t k = 0; k < n; ++k) buf[k] = static_cast<unsigned char>(text[done + k] & 0xFF);
    crc = crc32(crc, buf, uInt(n));
    done += n;
  }
  return uint32_t(crc);
}

std::u16string NormalizeLine(std::u16string_view line, bool ignoreCase, bool ignoreBlanks) {
  std::u16string s;
  if (ignoreBlanks) {
    s.reserve(line.size());
    for (char16_t c : line) {
      if (c != u'\t' && c != u' ') s.push_back(c);
    }
  } else {
    s.assign(line);
  }
  if (ignoreCase) s = rtl::WideLowerCase(s);
  return s;
}

int32_t LineHash(std::u16string_view line, bool ignoreCase, bool ignoreBlanks) {
  return int32_t(WideTextCrc32(NormalizeLine(line, ignoreCase, ignoreBlanks)));
}

}  // namespace scriptlib

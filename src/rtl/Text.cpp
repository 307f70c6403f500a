#include "rtl/Text.h"

#include "rtl/Exceptions.h"

#include <iconv.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <unicode/ustring.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <mutex>

namespace rtl {

namespace {

struct CodePageState {
  std::mutex mutex;  // guards name
  std::string name;
  // Read without the lock on every conversion: the UTF-8 case is the common
  // one and must not pay for a mutex.
  std::atomic<bool> utf8{true};
};

bool IsUtf8Name(const std::string& n) {
  std::string u = AsciiUpperCase(n);
  return u == "UTF-8" || u == "UTF8";
}

CodePageState& State() {
  static CodePageState* state = [] {
    auto* s = new CodePageState;
    const char* env = std::getenv("CORVANTA_CODEPAGE");
    s->name = (env && *env) ? env : "UTF-8";
    s->utf8 = IsUtf8Name(s->name);
    if (!s->utf8) {
      iconv_t cd = iconv_open(s->name.c_str(), "UTF-16LE");
      if (cd == reinterpret_cast<iconv_t>(-1)) {
        s->name = "UTF-8";  // an unknown setting must not stop the program
        s->utf8 = true;
      } else {
        iconv_close(cd);
      }
    }
    return s;
  }();
  return *state;
}

// Converts with iconv, replacing each unconvertible input character by the
// given replacement in the target encoding. unitSize is the size of one input
// code unit, so a bad unit can be skipped.
std::string IconvConvert(const std::string& to, const std::string& from, const char* in, size_t inLen,
                         size_t unitSize, const std::string& replacement) {
  iconv_t cd = iconv_open(to.c_str(), from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) throw Exception("Unknown code page " + to + "/" + from);
  std::string out;
  out.resize(inLen * 4 + 16);
  char* inPtr = const_cast<char*>(in);
  size_t inLeft = inLen;
  char* outPtr = out.data();
  size_t outLeft = out.size();
  while (inLeft > 0) {
    size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    if (r != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) {
      size_t used = out.size() - outLeft;
      out.resize(out.size() * 2);
      outPtr = out.data() + used;
      outLeft = out.size() - used;
      continue;
    }
    // EILSEQ or EINVAL: skip one unit (a surrogate pair counts as one when
    // iconv could not take it) and emit the replacement.
    size_t skip = std::min(unitSize, inLeft);
    inPtr += skip;
    inLeft -= skip;
    if (outLeft < replacement.size()) {
      size_t used = out.size() - outLeft;
      out.resize(out.size() * 2 + replacement.size());
      outPtr = out.data() + used;
      outLeft = out.size() - used;
    }
    for (char c : replacement) {
      *outPtr++ = c;
      --outLeft;
    }
  }
  out.resize(out.size() - outLeft);
  iconv_close(cd);
  return out;
}

}  // namespace

void SetCodePage(const std::string& iconvName) {
  bool utf8 = IsUtf8Name(iconvName);
  if (!utf8) {
    iconv_t cd = iconv_open(iconvName.c_str(), "UTF-16LE");
    if (cd == reinterpret_cast<iconv_t>(-1)) throw Exception("Unknown code page " + iconvName);
    iconv_close(cd);
  }
  auto& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.name = iconvName;
  s.utf8 = utf8;
}

std::string CodePage() {
  auto& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.name;
}

bool CodePageIsUtf8() { return State().utf8.load(std::memory_order_relaxed); }

AnsiWriter::AnsiWriter(bool dropUnheld) : dropUnheld_(dropUnheld) {
  if (CodePageIsUtf8()) return;
  std::string cp = CodePage();
  iconv_t cd = iconv_open(cp.c_str(), "UTF-16LE");
  if (cd == reinterpret_cast<iconv_t>(-1)) throw Exception("Unknown code page " + cp + "/UTF-16LE");
  cd_ = cd;
}

AnsiWriter::~AnsiWriter() {
  if (cd_) iconv_close(static_cast<iconv_t>(cd_));
}

void AnsiWriter::Append(std::string& out, std::u16string_view s) {
  if (!cd_) {
    if (!AppendUtf8(out, s)) lossy_ = true;
    return;
  }
  iconv_t cd = static_cast<iconv_t>(cd_);
  // iconv reads UTF-16LE bytes: the units are copied into a small buffer in
  // that order, whole surrogate pairs only, so every piece converts alone.
  constexpr size_t kUnits = 4096;
  char in[kUnits * 2];
  char buf[kUnits * 4];
  auto flush = [&](char* data, size_t len) {
    char* inPtr = data;
    size_t inLeft = len;
    while (inLeft > 0) {
      char* outPtr = buf;
      size_t outLeft = sizeof buf;
      size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
      out.append(buf, size_t(outPtr - buf));
      if (r != static_cast<size_t>(-1) || errno == E2BIG) continue;
      // A character the code page cannot hold (or a cut pair, which the
      // pieces never make): one code point becomes "?" or nothing.
      uint16_t unit = uint16_t(uint8_t(inPtr[0]) | uint8_t(inPtr[1]) << 8);
      size_t skip = (unit >= 0xD800 && unit <= 0xDBFF && inLeft >= 4) ? 4 : 2;
      inPtr += std::min(skip, inLeft);
      inLeft -= std::min(skip, inLeft);
      if (!dropUnheld_) out.push_back('?');
      lossy_ = true;
    }
  };
  size_t used = 0;
  auto put = [&](char16_t c) {
    in[used++] = char(c & 0xFF);
    in[used++] = char(c >> 8);
  };
  for (size_t i = 0; i < s.size(); ++i) {
    if (used + 4 > sizeof in) {
      flush(in, used);
      used = 0;
    }
    char16_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      put(c);
      put(s[++i]);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      put(u'\xFFFD');  // a lone surrogate
      lossy_ = true;
    } else {
      put(c);
    }
  }
  if (used) flush(in, used);
  // Back to the initial shift state, so each piece stands alone.
  char* outPtr = buf;
  size_t outLeft = sizeof buf;
  iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
  out.append(buf, size_t(outPtr - buf));
}

namespace {

AnsiString ToCodePage(std::u16string_view s, bool dropUnheld) {
  if (s.empty()) return {};
  if (CodePageIsUtf8()) return Utf16ToUtf8(s);
  AnsiWriter writer(dropUnheld);
  std::string out;
  out.reserve(s.size());
  writer.Append(out, s);
  return out;
}

}  // namespace

AnsiString WideToAnsi(std::u16string_view s) { return ToCodePage(s, false); }

AnsiString WideToAnsiDroppingUnheld(std::u16string_view s) { return ToCodePage(s, true); }

WideString AnsiToWide(std::string_view s) {
  if (s.empty()) return {};
  if (CodePageIsUtf8()) return Utf8ToUtf16(s);
  std::string cp = CodePage();
  std::string bytes = IconvConvert("UTF-16LE", cp, s.data(), s.size(), 1, std::string("\x3F\x00", 2));
  WideString out(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = char16_t(uint8_t(bytes[2 * i]) | (uint8_t(bytes[2 * i + 1]) << 8));
  return out;
}

namespace {

// How many units at the start of p[0..n) are ASCII.
size_t AsciiUnitsAtStart(const char16_t* p, size_t n) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i high = _mm_set1_epi16(int16_t(0xFF80));
  const __m128i zero = _mm_setzero_si128();
  for (; n - i >= 8; i += 8) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, high), zero)) != 0xFFFF) break;
  }
#endif
  while (i < n && p[i] < 0x80) ++i;
  return i;
}

// Copies n units known to be ASCII as bytes.
void NarrowAscii(const char16_t* p, size_t n, char* o) {
  size_t i = 0;
#if defined(__SSE2__)
  for (; n - i >= 16; i += 16) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i), _mm_packus_epi16(a, b));
  }
#endif
  for (; i < n; ++i) o[i] = char(p[i]);
}

// Appends n units known to be ASCII as bytes, each written once: through a
// small buffer rather than into a resized string, which zeroes what it
// adds before it is written over.
void AppendAscii(std::string& out, const char16_t* p, size_t n) {
  char chunk[4096];
  for (size_t i = 0; i < n; i += sizeof chunk) {
    size_t k = std::min(sizeof chunk, n - i);
    NarrowAscii(p + i, k, chunk);
    out.append(chunk, k);
  }
}

}  // namespace

namespace {

// Escapes: a lone U+DC80..U+DCFF goes out as the byte it stands for (see
// FileNameToUtf16); without them, as U+FFFD like every other lone surrogate.
template <bool Escapes>
bool AppendUtf8As(std::string& out, std::u16string_view s) {
  bool valid = true;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] < 0x80) {
      // A run of ASCII goes over as it is, in one append.
      size_t end = i + AsciiUnitsAtStart(s.data() + i, s.size() - i);
      AppendAscii(out, s.data() + i, end - i);
      i = end - 1;
      continue;
    }
    uint32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (Escapes && c >= 0xDC80 && c <= 0xDCFF) {
      out.push_back(char(c & 0xFF));
      continue;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
      valid = false;
    }
    if (c < 0x80) {
      out.push_back(char(c));
    } else if (c < 0x800) {
      out.push_back(char(0xC0 | (c >> 6)));
      out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(char(0xE0 | (c >> 12)));
      out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(char(0x80 | (c & 0x3F)));
    } else {
      out.push_back(char(0xF0 | (c >> 18)));
      out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(char(0x80 | (c & 0x3F)));
    }
  }
  return valid;
}

}  // namespace

bool AppendUtf8(std::string& out, std::u16string_view s) { return AppendUtf8As<false>(out, s); }

std::string Utf16ToUtf8(std::u16string_view s) {
  std::string out;
  // Nearly every stored text is ASCII: that one is made at its size. The
  // ASCII start of any other is taken as scanned, not scanned again.
  const size_t ascii = AsciiUnitsAtStart(s.data(), s.size());
  out.reserve(ascii == s.size() ? s.size() : s.size() + s.size() / 2);
  AppendAscii(out, s.data(), ascii);
  if (ascii < s.size()) AppendUtf8(out, s.substr(ascii));
  return out;
}
bool AppendFileName(std::string& out, std::u16string_view s) { return AppendUtf8As<true>(out, s); }

std::string Utf16ToFileName(std::u16string_view s) {
  std::string out;
  out.reserve(s.size() + s.size() / 2);
  AppendUtf8As<true>(out, s);  // a unit that stands for no byte is U+FFFD here
  return out;
}

namespace {

// Widens the plain ASCII run at the start of p[0..n) into o; returns its length.
size_t WidenAsciiRun(const uint8_t* p, size_t n, char16_t* o) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (; n - i >= 16; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    if (_mm_movemask_epi8(v) != 0) break;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i), _mm_unpacklo_epi8(v, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i + 8), _mm_unpackhi_epi8(v, zero));
  }
#endif
  for (; i < n && p[i] < 0x80; ++i) o[i] = p[i];
  return i;
}

// Escapes: each byte of a malformed sequence becomes U+DC00 + the byte;
// without them, the sequence becomes one U+FFFD.
template <bool Escapes>
WideString Utf8ToUtf16As(std::string_view s) {
  const size_t n = s.size();
  WideString out(n, u'\0');  // never more units than bytes
  char16_t* o = out.data();
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  size_t i = 0, w = 0;
  auto cont = [&](size_t k) { return k < n && (p[k] & 0xC0) == 0x80; };
  while (i < n) {
    // Names, scripts and most values are plain ASCII: runs of it are widened
    // in blocks, so the decoder below only sees what needs it.
    size_t run = WidenAsciiRun(p + i, n - i, o + w);
    i += run;
    w += run;
    if (i == n) break;
    uint8_t b = p[i];
    uint32_t c;
    size_t len;
    if (b >= 0xC2 && b <= 0xDF) {
      len = 2;
      c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
      c = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
      c = b & 0x07;
    } else {
      o[w++] = Escapes ? char16_t(0xDC00 | b) : char16_t(0xFFFD);
      ++i;
      continue;
    }
    bool ok = true;
    for (size_t k = 1; k < len; ++k) {
      if (!cont(i + k)) {
        ok = false;
        len = k;
        break;
      }
      c = (c << 6) | (p[i + k] & 0x3F);
    }
    if (ok && ((len == 3 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) || (len == 4 && (c < 0x10000 || c > 0x10FFFF))))
      ok = false;
    if (!ok) {
      if (Escapes) {
        o[w++] = char16_t(0xDC00 | b);
        ++i;
      } else {
        o[w++] = 0xFFFD;
        i += len;
      }
      continue;
    }
    if (c >= 0x10000) {
      c -= 0x10000;
      o[w++] = char16_t(0xD800 + (c >> 10));
      o[w++] = char16_t(0xDC00 + (c & 0x3FF));
    } else {
      o[w++] = char16_t(c);
    }
    i += len;
  }
  out.resize(w);
  return out;
}

}  // namespace

WideString Utf8ToUtf16(std::string_view s) { return Utf8ToUtf16As<false>(s); }
WideString FileNameToUtf16(std::string_view s) { return Utf8ToUtf16As<true>(s); }

WideString AsciiUpperCase(std::u16string_view s) {
  WideString r(s);
  for (auto& c : r) c = AsciiUpper(c);
  return r;
}
WideString AsciiLowerCase(std::u16string_view s) {
  WideString r(s);
  for (auto& c : r) c = AsciiLower(c);
  return r;
}
std::string AsciiUpperCase(std::string_view s) {
  std::string r(s);
  for (auto& c : r) c = AsciiUpper(c);
  return r;
}
std::string AsciiLowerCase(std::string_view s) {
  std::string r(s);
  for (auto& c : r) c = AsciiLower(c);
  return r;
}

bool SameTextAscii(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  return true;
}
bool SameTextAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  return true;
}
int CompareTextAscii(std::u16string_view a, std::u16string_view b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    int d = int(AsciiUpper(a[i])) - int(AsciiUpper(b[i]));
    if (d) return d;
  }
  return int(a.size()) - int(b.size()) < 0 ? -1 : (a.size() == b.size() ? 0 : 1);
}

namespace {
enum class CaseMap { Upper, Lower, Fold };

WideString IcuMap(std::u16string_view s, CaseMap map) {
  if (s.empty()) return {};
  WideString out(s.size() + 8, u'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode err = U_ZERO_ERROR;
    auto* dst = reinterpret_cast<UChar*>(out.data());
    auto* src = reinterpret_cast<const UChar*>(s.data());
    int32_t len = map == CaseMap::Upper   ? u_strToUpper(dst, int32_t(out.size()), src, int32_t(s.size()), "", &err)
                  : map == CaseMap::Lower ? u_strToLower(dst, int32_t(out.size()), src, int32_t(s.size()), "", &err)
                                          : u_strFoldCase(dst, int32_t(out.size()), src, int32_t(s.size()),
                                                          U_FOLD_CASE_DEFAULT, &err);
    if (err == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(size_t(len) + 1, u'\0');
      continue;
    }
    if (U_FAILURE(err)) return WideString(s);
    out.resize(size_t(len));
    return out;
  }
  return WideString(s);
}
}  // namespace

WideString WideUpperCase(std::u16string_view s) { return IcuMap(s, CaseMap::Upper); }
WideString WideLowerCase(std::u16string_view s) { return IcuMap(s, CaseMap::Lower); }

WideString WideFoldCase(std::u16string_view s) {
  bool ascii = true;
  for (char16_t c : s) ascii = ascii && c < 0x80;
  return ascii ? AsciiLowerCase(s) : IcuMap(s, CaseMap::Fold);
}

bool SameTextWide(std::u16string_view a, std::u16string_view b) { return CompareTextWide(a, b) == 0; }

int CompareTextWide(std::u16string_view a, std::u16string_view b) {
  UErrorCode err = U_ZERO_ERROR;
  int r = u_strCaseCompare(reinterpret_cast<const UChar*>(a.data()), int32_t(a.size()),
                           reinterpret_cast<const UChar*>(b.data()), int32_t(b.size()), U_FOLD_CASE_DEFAULT, &err);
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

}  // namespace rtl

#include "rtl/TextFile.h"

namespace rtl {

namespace {

constexpr std::string_view kBomUtf8("\xEF\xBB\xBF", 3);
constexpr std::string_view kBomUtf16LE("\xFF\xFE", 2);
constexpr std::string_view kBomUtf16BE("\xFE\xFF", 2);

WideString DecodeUtf16(std::string_view bytes, bool bigEndian) {
  WideString out;
  out.reserve(bytes.size() / 2 + 1);
  size_t i = 0;
  for (; i + 2 <= bytes.size(); i += 2) {
    uint8_t b0 = uint8_t(bytes[i]), b1 = uint8_t(bytes[i + 1]);
    out.push_back(bigEndian ? char16_t(b0 << 8 | b1) : char16_t(b1 << 8 | b0));
  }
  if (i < bytes.size()) out.push_back(u'\xFFFD');  // a cut-off last unit
  return out;
}

std::string EncodeUtf16(std::u16string_view text, bool bigEndian) {
  std::string out;
  out.reserve(text.size() * 2);
  for (char16_t c : text) {
    char hi = char(c >> 8), lo = char(c & 0xFF);
    if (bigEndian) {
      out.push_back(hi);
      out.push_back(lo);
    } else {
      out.push_back(lo);
      out.push_back(hi);
    }
  }
  return out;
}

}  // namespace

std::string_view ByteOrderMark(TextEncoding encoding) {
  switch (encoding) {
    case TextEncoding::Utf8: return kBomUtf8;
    case TextEncoding::Utf16LE: return kBomUtf16LE;
    case TextEncoding::Utf16BE: return kBomUtf16BE;
    case TextEncoding::Ansi: break;
  }
  return {};
}

DecodedText DecodeText(std::string_view bytes) {
  DecodedText r;
  if (bytes.substr(0, 3) == kBomUtf8) {
    r.encoding = TextEncoding::Utf8;
    r.hadBom = true;
    r.text = Utf8ToUtf16(bytes.substr(3));
  } else if (bytes.substr(0, 2) == kBomUtf16LE) {
    r.encoding = TextEncoding::Utf16LE;
    r.hadBom = true;
    r.text = DecodeUtf16(bytes.substr(2), false);
  } else if (bytes.substr(0, 2) == kBomUtf16BE) {
    r.encoding = TextEncoding::Utf16BE;
    r.hadBom = true;
    r.text = DecodeUtf16(bytes.substr(2), true);
  } else {
    r.text = AnsiToWide(bytes);
  }
  return r;
}

std::string EncodeText(std::u16string_view text, TextEncoding encoding, bool withBom) {
  std::string out;
  if (withBom) out = ByteOrderMark(encoding);
  switch (encoding) {
    case TextEncoding::Ansi: out += WideToAnsi(text); break;
    case TextEncoding::Utf8: out += Utf16ToUtf8(text); break;
    case TextEncoding::Utf16LE: out += EncodeUtf16(text, false); break;
    case TextEncoding::Utf16BE: out += EncodeUtf16(text, true); break;
  }
  return out;
}

bool FitsCodePage(std::u16string_view text) {
  for (char16_t c : text)
    if (c >= 0x80) return AnsiToWide(WideToAnsi(text)) == text;
  return true;  // ASCII fits every code page the system supports
}

}  // namespace rtl

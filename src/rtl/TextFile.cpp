/*
 * Reads and writes a whole text file's bytes in one of four encodings, chosen by a leading
 * byte-order mark. DecodeText checks the first two or three bytes, strips the mark and passes the
 * rest to the UTF-8, UTF-16 or code-page decoder; bytes with no mark go to the 8-bit code page.
 * TextEncoder works the other way: it writes the mark first, gathers short pieces in pending_ and
 * converts them together. Each call that reads the output or adds raw bytes flushes pending_
 * first, so bytes stay in append order. EncodeText is a TextEncoder given one piece.
 */
#include "rtl/TextFile.h"

namespace rtl {

namespace {

constexpr std::string_view kBomUtf8("\xEF\xBB\xBF", 3);
constexpr std::string_view kBomUtf16LE("\xFF\xFE", 2);
constexpr std::string_view kBomUtf16BE("\xFE\xFF", 2);

// Pairs bytes into units, low byte first unless bigEndian, and does not check surrogates; bytes 41
// 00 read little-endian give U+0041.
WideString DecodeUtf16(std::string_view bytes, bool bigEndian) {
  WideString out;
  out.reserve(bytes.size() / 2 + 1);
  size_t i = 0;
  // The bound i + 2 <= size stops before a lone last byte, so the loop never reads past the end.
  for (; i + 2 <= bytes.size(); i += 2) {
    uint8_t b0 = uint8_t(bytes[i]), b1 = uint8_t(bytes[i + 1]);
    out.push_back(bigEndian ? char16_t(b0 << 8 | b1) : char16_t(b1 << 8 | b0));
  }
  if (i < bytes.size()) out.push_back(u'\xFFFD');  // a cut-off last unit
  return out;
}

// Grows out once, by two bytes per unit, and then writes in place; U+20AC becomes AC 20
// little-endian and 20 AC big-endian.
void AppendUtf16(std::string& out, std::u16string_view text, bool bigEndian) {
  size_t at = out.size();
  out.resize(at + text.size() * 2);
  char* p = out.data() + at;
  for (char16_t c : text) {
    char hi = char(c >> 8), lo = char(c & 0xFF);
    *p++ = bigEndian ? hi : lo;
    *p++ = bigEndian ? lo : hi;
  }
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

// substr of input shorter than the mark gives a shorter view that compares unequal, so zero- or
// one-byte input is Ansi.
TextEncoding ByteOrderMarkOf(std::string_view bytes) {
  if (bytes.substr(0, 3) == kBomUtf8) return TextEncoding::Utf8;
  if (bytes.substr(0, 2) == kBomUtf16LE) return TextEncoding::Utf16LE;
  if (bytes.substr(0, 2) == kBomUtf16BE) return TextEncoding::Utf16BE;
  return TextEncoding::Ansi;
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
    // No mark: encoding and hadBom keep DecodedText's defaults, Ansi and false.
    r.text = AnsiToWide(bytes);
  }
  return r;
}

TextEncoder::TextEncoder(TextEncoding encoding, bool withBom) : encoding_(encoding) {
  if (encoding == TextEncoding::Ansi) ansi_ = std::make_unique<AnsiWriter>();
  // The mark goes into out_ before any text; for Ansi ByteOrderMark is empty, so withBom adds
  // nothing.
  if (withBom) out_ = ByteOrderMark(encoding);
}

void TextEncoder::Append(std::u16string_view text) {
  // Pieces gather until 32768 units would be passed. Example: with 32000 units pending, a
  // 1000-unit piece flushes them and then waits alone; a 40000-unit piece flushes and is converted
  // straight away.
  constexpr size_t kPending = 1 << 15;
  if (pending_.size() + text.size() > kPending) Flush();
  if (text.size() > kPending)
    Convert(text);  // a long piece goes alone, uncopied
  else
    pending_ += text;
}

void TextEncoder::Convert(std::u16string_view text) {
  switch (encoding_) {
    case TextEncoding::Ansi: ansi_->Append(out_, text); break;
    case TextEncoding::Utf8: AppendUtf8(out_, text); break;
    case TextEncoding::Utf16LE: AppendUtf16(out_, text, false); break;
    case TextEncoding::Utf16BE: AppendUtf16(out_, text, true); break;
  }
}

void TextEncoder::Flush() {
  Convert(pending_);
  pending_.clear();
}

// Flushes first so the raw bytes land after all text appended before them.
void TextEncoder::AppendRaw(std::string_view bytes) {
  Flush();
  out_.append(bytes);
}

// Flushes so pending text has gone through the AnsiWriter before it is asked; encoders other than
// Ansi have no ansi_ and report false.
bool TextEncoder::Lossy() {
  Flush();
  return ansi_ && ansi_->Lossy();
}

std::string TextEncoder::Take() {
  Flush();
  return std::move(out_);
}

std::string EncodeText(std::u16string_view text, TextEncoding encoding, bool withBom) {
  TextEncoder encoder(encoding, withBom);
  encoder.Append(text);
  return encoder.Take();
}

// Only text with a unit at or above 0x80 pays for a round trip; the first such unit converts the
// whole text and compares it with the original.
bool FitsCodePage(std::u16string_view text) {
  for (char16_t c : text)
    if (c >= 0x80) return AnsiToWide(WideToAnsi(text)) == text;
  return true;  // ASCII fits every code page the system supports
}

}  // namespace rtl

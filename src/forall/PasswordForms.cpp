// The ENC64 password form and the compressed blob.
#include "forall/PasswordForms.h"

#include "rtl/Base64.h"
#include "rtl/Text.h"

#include <zlib.h>

#include <charconv>
#include <cstdlib>
#include <cstring>

namespace forall {

namespace {

constexpr std::string_view kEnc64 = "ENC64";
constexpr std::u16string_view kEnc64Wide = u"ENC64";
constexpr std::string_view kUtf8 = "UTF8";
constexpr std::u16string_view kUtf8Wide = u"UTF8";
constexpr char kDefaultKey[] = "853";
constexpr int kFallbackShift = 13;
// The byte a sum of exactly 256 scrambles to (so no zero byte is made).
constexpr unsigned char kWrapByte = 15;

constexpr std::string_view kBlobMagic = "CorvantaStream";
constexpr size_t kBlobHeader = 18;

std::string Scramble(std::string_view bytes, int n) {
  std::string out;
  for (char ch : bytes) {
    if (ch == '\0') break;
    unsigned sum = unsigned(static_cast<unsigned char>(ch)) + unsigned(n);
    out += char(sum == 256 ? kWrapByte : sum & 0xFF);
  }
  return out;
}

std::string Unscramble(std::string_view bytes, int n) {
  std::string out;
  for (char ch : bytes) {
    unsigned char b = static_cast<unsigned char>(ch);
    if (b == 0) break;
    out += char(b == kWrapByte ? 256 - n : (b - n) & 0xFF);
  }
  return out;
}

// UTF-8 of each UTF-16 code unit by itself, so a surrogate pair becomes two
// three-byte sequences, as the other programs write it.
std::string UnitsToUtf8(std::u16string_view s) {
  std::string out;
  for (char16_t u : s) {
    if (u < 0x80) {
      out += char(u);
    } else if (u < 0x800) {
      out += char(0xC0 | (u >> 6));
      out += char(0x80 | (u & 0x3F));
    } else {
      out += char(0xE0 | (u >> 12));
      out += char(0x80 | ((u >> 6) & 0x3F));
      out += char(0x80 | (u & 0x3F));
    }
  }
  return out;
}

// The reverse, for sequences of 1 to 3 bytes; anything else (a stray
// continuation byte, a longer form, a sequence cut short) makes the whole
// text empty.
std::u16string Utf8ToUnits(std::string_view s) {
  std::u16string out;
  auto cont = [&](size_t i) { return i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80; };
  for (size_t i = 0; i < s.size();) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      out += char16_t(b);
      i += 1;
    } else if ((b & 0xE0) == 0xC0 && cont(i + 1)) {
      out += char16_t(((b & 0x1F) << 6) | (s[i + 1] & 0x3F));
      i += 2;
    } else if ((b & 0xF0) == 0xE0 && cont(i + 1) && cont(i + 2)) {
      out += char16_t(((b & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F));
      i += 3;
    } else {
      return {};
    }
  }
  return out;
}

bool StartsWith(std::u16string_view s, std::u16string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

[[noreturn]] void BlobError(const std::string& text) { throw EZDecompressionError(text); }

}  // namespace

std::string ScrambleKey() {
  const char* key = std::getenv("CORVANTA_SCRAMBLE_KEY");
  return key && *key ? std::string(key) : std::string(kDefaultKey);
}

int ScrambleShift(std::string_view key) {
  int n = 0;
  auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), n);
  if (key.empty() || ec != std::errc() || end != key.data() + key.size() || n < 1 || n > 255) return kFallbackShift;
  return n;
}

std::u16string Compr(std::u16string_view text) {
  const int n = ScrambleShift(ScrambleKey());
  std::string inner = std::string(kUtf8) + rtl::Base64Encode(UnitsToUtf8(text));
  return rtl::AnsiToWide(std::string(kEnc64) + rtl::Base64Encode(Scramble(inner, n)));
}

std::u16string DeCompr(std::u16string_view text) {
  const int n = ScrambleShift(ScrambleKey());
  std::u16string r(text);
  // Each round strips one ENC64 layer and so shortens the text: the loop
  // ends. Only the first round may read the legacy form.
  for (bool first = true;; first = false) {
    std::string bytes;
    if (StartsWith(r, kEnc64Wide))
      bytes = Unscramble(rtl::Base64Decode(rtl::WideToAnsi(r.substr(kEnc64Wide.size()))), n);
    else if (first)
      bytes = Unscramble(rtl::WideToAnsi(r), n);
    else
      return r;
    r = rtl::AnsiToWide(bytes);
    if (StartsWith(r, kUtf8Wide)) r = Utf8ToUnits(rtl::Base64Decode(rtl::WideToAnsi(r.substr(kUtf8Wide.size()))));
  }
}

std::string CompressData(std::string_view data) {
  uLongf bound = compressBound(uLong(data.size()));
  std::string out(kBlobHeader + bound, '\0');
  std::memcpy(out.data(), kBlobMagic.data(), kBlobMagic.size());
  uint32_t len = uint32_t(data.size());
  for (int i = 0; i < 4; ++i) out[kBlobMagic.size() + i] = char((len >> (8 * i)) & 0xFF);
  int rc = compress2(reinterpret_cast<Bytef*>(out.data() + kBlobHeader), &bound,
                     reinterpret_cast<const Bytef*>(data.data()), uLong(data.size()), Z_DEFAULT_COMPRESSION);
  if (rc != Z_OK) throw EZDecompressionError(std::string("Compression failed: ") + zError(rc));
  out.resize(kBlobHeader + bound);
  return out;
}

std::string DecompressData(std::string_view blob) {
  if (blob.size() < kBlobHeader) BlobError("Compressed data is shorter than its header");
  uint32_t raw = 0;
  for (int i = 0; i < 4; ++i) raw |= uint32_t(static_cast<unsigned char>(blob[kBlobMagic.size() + i])) << (8 * i);
  const int32_t length = int32_t(raw);
  if (length == 0) return {};
  if (length < 0) BlobError("Compressed data has a negative length");

  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) BlobError("Decompression could not start");
  std::string out;
  std::string_view in = blob.substr(kBlobHeader);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  zs.avail_in = uInt(in.size());
  // The output grows with what the stream yields, never to the length field
  // ahead of it, so a forged length costs nothing. The stream is read to its
  // end, so a cut or damaged trailer is found too; what lies beyond the
  // length is inflated and dropped.
  char buffer[16384];
  int rc = Z_OK;
  while (rc == Z_OK) {
    zs.next_out = reinterpret_cast<Bytef*>(buffer);
    zs.avail_out = sizeof buffer;
    rc = inflate(&zs, Z_NO_FLUSH);
    size_t got = sizeof buffer - zs.avail_out;
    out.append(buffer, std::min(got, size_t(length) - out.size()));
  }
  std::string message = zs.msg ? zs.msg : "";
  inflateEnd(&zs);
  if (rc == Z_BUF_ERROR) BlobError("Compressed data is cut short");
  if (rc != Z_STREAM_END) BlobError(message.empty() ? std::string(zError(rc)) : message);
  if (out.size() < size_t(length)) BlobError("Compressed data ends before its length");
  return out;
}

}  // namespace forall

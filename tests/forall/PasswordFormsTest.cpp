// Check: ENC64 texts are byte for byte those of the product's other programs
// (vectors computed apart from this code from the written form), read back
// through every layer and the legacy form, with the key taken from its
// setting; compressed blobs round-trip, and a short, damaged, cut or forged
// blob raises EZDecompressionError instead of reading or allocating wildly.
#include "forall/PasswordForms.h"

#include "rtl/Text.h"

#include "ScopedEnv.h"

#include <gtest/gtest.h>

#include <string>

using forall::Compr;
using forall::DeCompr;

namespace {

std::string Utf8(const std::u16string& s) { return rtl::Utf16ToUtf8(s); }

}  // namespace

TEST(Enc64, MatchesTheProductsForm) {
  struct Case {
    const char16_t* text;
    const char16_t* form;
  } cases[] = {
      {u"", u"ENC64YmFTRQ=="},
      {u"a", u"ENC64YmFTRWZeSko="},
      {u"P\u00e4ssw\u00f6rd \u20ac", u"ENC64YmFTRWJaXHhwQFtAhERnhmdQUXZ0foRK"},
      // A surrogate pair travels as two three-byte sequences.
      {u"x\U0001F600y", u"ENC64YmFTRXJcP3SDcj9BdFV4Sg=="},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Compr(c.text), c.form) << Utf8(c.text);
    EXPECT_EQ(DeCompr(c.form), c.text) << Utf8(c.text);
  }
  // Scrambled twice, read back in one call.
  EXPECT_EQ(DeCompr(u"ENC64YmFTRV9iQlFbd19nb2JnYmJ5dU9ZPniHZ1VxeW9iPUI="), u"secret");
}

TEST(Enc64, RoundTrips) {
  std::u16string all;
  for (char32_t c = 1; c < 0xD800; c += 7) all += char16_t(c);
  std::u16string longText(200000, u'\u0416');
  for (const std::u16string& t : {std::u16string(), std::u16string(u"pass word"), all, longText}) {
    EXPECT_EQ(DeCompr(Compr(t)), t);
    EXPECT_EQ(DeCompr(Compr(Compr(t))), t);
    // No salt: equal texts give equal forms.
    EXPECT_EQ(Compr(t), Compr(t));
  }
}

TEST(Enc64, MalformedInnerTextBecomesEmpty) {
  // "UTF8" + Base64 of a lone 0xFF, and of a three-byte sequence cut short.
  EXPECT_EQ(DeCompr(u"ENC64YmFTRTyESko="), u"");
  EXPECT_EQ(DeCompr(u"ENC64YmFTRUF8Vko="), u"");
}

TEST(Enc64, LegacyTextIsUnscrambledAsItStands) {
  EXPECT_EQ(DeCompr(u"nop"), u"abc");
  // Characters outside Base64 are skipped.
  EXPECT_EQ(DeCompr(u"ENC64 YmFT\r\nRWZe*Sko="), u"a");

  // The byte 15 stands for a sum of 256: it reads back as 256 - 13.
  const std::string codePage = rtl::CodePage();
  rtl::SetCodePage("ISO-8859-1");
  EXPECT_EQ(DeCompr(u"\x0f"), u"\u00f3");
  EXPECT_EQ(DeCompr(std::u16string(u"ab\0cd", 5)), u"TU");  // a zero byte ends the text
  rtl::SetCodePage(codePage);
}

TEST(Enc64, TheKeyIsASetting) {
  struct Case {
    const char* key;
    int shift;
  } cases[] = {{"853", 13}, {"7", 7}, {"1", 1}, {"255", 255}, {"0", 13}, {"256", 13}, {"x", 13}, {"", 13}, {"12a", 13},
               {"-5", 13}};
  for (const Case& c : cases) EXPECT_EQ(forall::ScrambleShift(c.key), c.shift) << c.key;

  {
    ScopedEnv unset("CORVANTA_SCRAMBLE_KEY", nullptr);
    EXPECT_EQ(forall::ScrambleKey(), "853");
  }
  ScopedEnv key("CORVANTA_SCRAMBLE_KEY", "7");
  EXPECT_EQ(forall::ScrambleKey(), "7");
  EXPECT_NE(Compr(u"a"), u"ENC64YmFTRWZeSko=");
  EXPECT_EQ(DeCompr(Compr(u"a")), u"a");
}

namespace {

std::string Blob(uint32_t length, std::string_view stream) {
  std::string b = "CorvantaStream";
  for (int i = 0; i < 4; ++i) b += char((length >> (8 * i)) & 0xFF);
  return b + std::string(stream);
}

}  // namespace

TEST(CompressedBlob, LayoutAndRoundTrip) {
  // The empty text: magic, a zero length and zlib's stream of nothing.
  EXPECT_EQ(forall::CompressData(""), Blob(0, std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8)));
  EXPECT_EQ(forall::DecompressData(forall::CompressData("")), "");

  std::string varied;
  for (uint32_t i = 0; i < 300000; ++i) varied += char((i * 7919u) % 251u);
  for (const std::string& d : {std::string("x"), std::string(1 << 20, '\0'), varied}) {
    std::string blob = forall::CompressData(d);
    ASSERT_EQ(blob.substr(0, 14), "CorvantaStream");
    EXPECT_EQ(blob.substr(14, 4), Blob(uint32_t(d.size()), "").substr(14));
    EXPECT_EQ(forall::DecompressData(blob), d);
  }
}

TEST(CompressedBlob, ZeroLengthIgnoresTheRestAndTheMagicIsNotChecked) {
  EXPECT_EQ(forall::DecompressData(Blob(0, "")), "");
  EXPECT_EQ(forall::DecompressData(Blob(0, "not a stream")), "");
  std::string blob = forall::CompressData("payload");
  blob.replace(0, 14, "SomethingElse!");
  EXPECT_EQ(forall::DecompressData(blob), "payload");
  // A stream longer than the length field: exactly that many bytes.
  std::string longer = forall::CompressData("payload and more");
  EXPECT_EQ(forall::DecompressData(Blob(7, longer.substr(18))), "payload");
}

TEST(CompressedBlob, BadBlobsAreErrors) {
  const std::string good = forall::CompressData(std::string(5000, 'q') + "tail");
  // Every cut: inside the header, and inside the stream.
  for (size_t n = 0; n < good.size(); ++n)
    EXPECT_THROW(forall::DecompressData(good.substr(0, n)), forall::EZDecompressionError) << n;

  std::string damaged = good;
  damaged[18] = char(0x11);  // the zlib header
  std::string flipped = good;
  for (size_t i = 20; i < flipped.size(); i += 3) flipped[i] = char(flipped[i] ^ 0x5A);
  const std::string stream = good.substr(18);
  for (const std::string& bad : {damaged, flipped, Blob(0x80000000u, stream), Blob(0xFFFFFFFFu, stream),
                                 Blob(0x7FFFFFFF, stream), Blob(5005, stream)})
    EXPECT_THROW(forall::DecompressData(bad), forall::EZDecompressionError);
}

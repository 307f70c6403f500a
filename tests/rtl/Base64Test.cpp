// Check: Base64 uses the standard alphabet with padding, and the decoder skips every foreign character and turns 2- and 3-character tails into bytes.
#include "rtl/Base64.h"

#include <gtest/gtest.h>

namespace {

using rtl::Base64Decode;
using rtl::Base64Encode;

struct Vector {
  const char* bytes;
  const char* text;
};

// The test vectors of the standard.
const Vector kVectors[] = {
    {"", ""},
    {"f", "Zg=="},
    {"fo", "Zm8="},
    {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="},
    {"fooba", "Zm9vYmE="},
    {"foobar", "Zm9vYmFy"},
};

TEST(Base64, StandardVectorsBothWays) {
  for (const auto& v : kVectors) {
    EXPECT_EQ(Base64Encode(v.bytes), v.text) << v.bytes;
    EXPECT_EQ(Base64Decode(v.text), v.bytes) << v.text;
  }
}

TEST(Base64, UsesPlusAndSlashWithoutLineBreaks) {
  EXPECT_EQ(Base64Encode("\xfb\xff\xbf"), "+/+/");
  EXPECT_EQ(Base64Decode("+/+/"), "\xfb\xff\xbf");
  std::string long_(100, 'x');
  EXPECT_EQ(Base64Encode(long_).find_first_of("\r\n"), std::string::npos);
}

TEST(Base64, DecoderSkipsCharactersOutsideTheAlphabet) {
  const std::pair<const char*, const char*> cases[] = {
      {"Zm9v\r\nYmFy", "foobar"},       // line breaks
      {"  Zm9v YmFy\t", "foobar"},      // spaces and tabs
      {"Zm=9v", "foo"},                 // "=" in the middle is skipped too
      {"Zm9vYg", "foob"},               // no padding
      {"Zm9vYg===", "foob"},            // too much padding
      {"Z-m_9*v", "foo"},               // the URL-safe characters are foreign here
      {"\x80Zm9v\xff", "foo"},          // bytes above 127
  };
  for (const auto& [text, bytes] : cases) EXPECT_EQ(Base64Decode(text), bytes) << text;
  // A foreign character far into a long text, past the first few kilobytes.
  std::string bytes(9000, 'q');
  for (size_t at : {size_t(4100), size_t(4096), size_t(11996)}) {
    std::string text = Base64Encode(bytes);
    text.insert(at, "\r\n");
    EXPECT_EQ(Base64Decode(text), bytes) << at;
  }
}

TEST(Base64, TailsOfTwoAndThreeCharactersGiveOneAndTwoBytes) {
  EXPECT_EQ(Base64Decode("Zg"), "f");
  EXPECT_EQ(Base64Decode("Zm8"), "fo");
  EXPECT_EQ(Base64Decode("Zm9vYmFyZg"), "foobarf");
  EXPECT_EQ(Base64Decode("Zm9vYmFyZm8"), "foobarfo");
  // A single leftover character holds no whole byte.
  EXPECT_EQ(Base64Decode("Z"), "");
  EXPECT_EQ(Base64Decode("Zm9vY"), "foo");
  EXPECT_EQ(Base64Decode("===="), "");
}

TEST(Base64, EveryByteValueRoundTrips) {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(char(i));
  // Long texts decode a few kilobytes at a time: lengths across those steps.
  for (size_t len : {size_t(0), size_t(1), size_t(2), size_t(3), size_t(255), size_t(256), size_t(3071), size_t(3072),
                     size_t(3073), size_t(9217)}) {
    std::string part;
    for (size_t i = 0; i < len; ++i) part.push_back(all[(i * 7) % 256]);
    std::string text = Base64Encode(part);
    EXPECT_EQ(text.size() % 4, 0u);
    EXPECT_EQ(Base64Decode(text), part) << len;
  }
}

}  // namespace

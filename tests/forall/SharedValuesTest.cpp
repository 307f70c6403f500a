// Check: the variant list never raises on a bad index, the product's UTF-8
// converters match its byte forms, and StringHash folds as the product does.
#include "forall/Utf8Conv.h"
#include "forall/VariantList.h"

#include <gtest/gtest.h>

using namespace forall;
using rtl::Variant;

TEST(VariantList, BadIndexesAreHarmless) {
  TVariantList list;
  EXPECT_EQ(list.Add(Variant(int32_t(7))), 0);
  EXPECT_EQ(list.Add(Variant(u"x")), 1);
  EXPECT_TRUE(list.Get(-1).IsEmpty());
  EXPECT_TRUE(list.Get(2).IsEmpty());
  list.Put(2, Variant(true));  // at Count: ignored, nothing appended
  list.Put(-1, Variant(true));
  EXPECT_EQ(list.Count(), 2);
  list.Put(0, Variant(u"y"));
  EXPECT_EQ(list.Get(0), Variant(u"y"));
  // Get hands out a copy: changing it does not reach the list.
  Variant copy = list.Get(1);
  copy = Variant(int32_t(1));
  EXPECT_EQ(list.Get(1), Variant(u"x"));
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
}

TEST(StringHash, Folds) {
  struct Case {
    std::string in;
    int32_t hash;
  } cases[] = {{"", 0}, {"A", 65}, {"AB", 196}, {"\xFF", 255}};
  for (const auto& c : cases) EXPECT_EQ(StringHash(c.in), c.hash) << c.in;
  // Only the last 32 bytes survive in the low bits of a 40-byte string.
  std::string a(40, 'a'), b = a;
  b[0] = 'z';
  b[7] = 'b';  // 2^32 times the difference: gone
  EXPECT_EQ(StringHash(a), StringHash(b));
  b[8] = 'b';  // 2^31 times the difference: the sign bit
  EXPECT_NE(StringHash(a), StringHash(b));
  // Wrap-around gives a negative result.
  EXPECT_LT(StringHash(std::string("\x80") + std::string(24, '\0')), 0);
}

TEST(Utf8Conv, ByteForms) {
  struct Case {
    std::u16string wide;
    std::string utf8;
  } cases[] = {
      {u"", ""},
      {u"A", "A"},
      {u"\u00E9", "\xC3\xA9"},
      {u"\u20AC", "\xE2\x82\xAC"},
      {u"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WideToUtf8(c.wide), c.utf8);
    EXPECT_EQ(Utf8ToWide(c.utf8), c.wide);
  }
  EXPECT_EQ(SurrogatesToCodePoint(0xD83D, 0xDE00), 0x1F600u);
}

TEST(Utf8Conv, DamagedInput) {
  // A lone surrogate, at the end or in the middle, becomes U+FFFD.
  EXPECT_EQ(WideToUtf8(u"a\xD83D"), "a\xEF\xBF\xBD");
  EXPECT_EQ(WideToUtf8(u"\xDE00z"), "\xEF\xBF\xBD" "z");
  // A sequence cut off by the end is not read past the end.
  EXPECT_EQ(Utf8ToWide("a\xF0\x9F"), u"a\xFFFD");
  // 6-byte forms are decoded; a value above U+10FFFF becomes U+FFFD.
  EXPECT_EQ(Utf8ToWide("\xF8\x88\x80\x80\x80"), u"\xFFFD");
  // Following bytes are not checked, as the product does.
  EXPECT_EQ(Utf8ToWide("\xC3\x29"), std::u16string(1, char16_t((0xC3 << 6) + 0x29 - 0x3080)));
}

// Check: the mail library's character sets: the enumeration's script text,
// conversions between sets (bad input and missing characters as "?", sets
// iconv lacks left alone), names to sets, decoding to wide text, and the
// preferred set being replaced.
#include "scriptlib/mime/MimeCharsets.h"

#include <gtest/gtest.h>

#include <string>

using namespace scriptlib;
using C = TMimeChar;

TEST(MimeCharsets, TheTypeTextListsEveryMemberInOrder) {
  const std::string& text = MimeCharTypeText();
  EXPECT_EQ(text.rfind("(ISO_8859_1, ISO_8859_2, ", 0), 0u);
  EXPECT_NE(text.find(", UTF_7, UTF_7mod, UCS_2LE, "), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 14), "CP869, CP1125)");
  EXPECT_EQ(MimeCharsets().size(), 108u);
  EXPECT_STREQ(MimeCharsets()[size_t(C::KOI8_R)].name, "KOI8_R");
}

TEST(MimeCharsets, CharsetConversionReencodesTheBytes) {
  struct Case {
    std::string in;
    C from, to;
    std::string out;
  } cases[] = {
      {"Щука", C::UTF_8, C::CP1251, "\xD9\xF3\xEA\xE0"},
      {"\xD9", C::CP1251, C::KOI8_R, "\xFD"},
      {"a€b", C::UTF_8, C::ISO_8859_1, "a?b"},          // a character the target lacks
      {"\xFF" "a", C::UTF_8, C::ISO_8859_1, "?a"},      // bytes that are no UTF-8
      {"A", C::UTF_8, C::UCS_2, std::string("\0A", 2)},
      {"A", C::UTF_8, C::UTF_16LE, std::string("A\0", 2)},
      {"\xE2\x82\xAC", C::UTF_8, C::UCS_2, "\x20\xAC"},
      {"😀", C::UTF_8, C::UCS_2, std::string("\0?", 2)},  // "?" in the target's own form
      {"\xC0\xC1", C::ISO_8859_1, C::UTF_8, "ÀÁ"},
      {"abc", C::C99, C::UTF_8, "abc"},                 // a set iconv lacks: unchanged
      {"", C::UTF_8, C::CP1252, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CharsetConversion(c.in, c.from, c.to), c.out) << c.in << " " << int(c.from) << "->" << int(c.to);
  // A long text converts whole, across iconv's buffer boundaries.
  std::string big(100000, 'x');
  big += "Щ";
  EXPECT_EQ(CharsetConversion(big, C::UTF_8, C::CP1251), std::string(100000, 'x') + "\xD9");
}

TEST(MimeCharsets, GetCPFromIDNamesTheSet) {
  struct Case {
    const char* name;
    C set;
  } cases[] = {
      {"utf-8", C::UTF_8},          {"UTF8", C::UTF_8},           {"windows-1251", C::CP1251},
      {"cp1251", C::CP1251},        {"koi8-r", C::KOI8_R},        {"ISO-8859-2", C::ISO_8859_2},
      {"iso_8859_15", C::ISO_8859_15}, {"Shift_JIS", C::SHIFT_JIS}, {"utf_7mod", C::UTF_7mod},
      {"UTF-7-IMAP", C::UTF_7mod},  {"us-ascii", C::ISO_8859_1},  {"unknown", C::ISO_8859_1},
      {"", C::ISO_8859_1},          {"CP1125", C::CP1125},
  };
  for (const auto& c : cases) EXPECT_EQ(int(GetCPFromID(c.name)), int(c.set)) << c.name;
}

TEST(MimeCharsets, CharsetConversionToWideDecodesToUcs2) {
  EXPECT_EQ(CharsetConversionToWide("\xD9\xF3\xEA\xE0", C::CP1251), u"Щука");
  EXPECT_EQ(CharsetConversionToWide("a😀", C::UTF_8), u"a?");
  EXPECT_EQ(CharsetConversionToWide("", C::UTF_8), u"");
}

TEST(MimeCharsets, SetIdealCharsetReplacesThePreferredSet) {
  ClearIdealCharsets();
  EXPECT_FALSE(IsIdealCharset(C::UTF_8));
  SetIdealCharset(C::UTF_8);
  EXPECT_TRUE(IsIdealCharset(C::UTF_8));
  SetIdealCharset(C::KOI8_R);
  EXPECT_TRUE(IsIdealCharset(C::KOI8_R));
  EXPECT_FALSE(IsIdealCharset(C::UTF_8));
  ClearIdealCharsets();
}

// Check: UTF-8/UTF-16 conversion is lossless for valid text and never reads
// past the end of invalid text; the 8-bit code page replaces what it cannot hold.
#include "rtl/Text.h"
#include "rtl/Exceptions.h"

#include <gtest/gtest.h>

using namespace rtl;

TEST(Text, Utf8RoundTripAndInvalidInput) {
  WideString smiley = u"a\xD83D\xDE00z";
  EXPECT_EQ(Utf16ToUtf8(smiley), "a\xF0\x9F\x98\x80z");
  EXPECT_EQ(Utf8ToUtf16("a\xF0\x9F\x98\x80z"), smiley);
  EXPECT_EQ(Utf16ToUtf8(u"\xD800"), "\xEF\xBF\xBD");     // lone surrogate
  EXPECT_EQ(Utf8ToUtf16("\xE2\x82"), u"\xFFFD");          // cut off at the end
  EXPECT_EQ(Utf8ToUtf16("\xC0\xAF"), u"\xFFFD\xFFFD");    // overlong
}

TEST(Text, CodePageReplacesUnmappable) {
  SetCodePage("ISO-8859-1");
  EXPECT_EQ(WideToAnsi(u"A\u00E9\u4E2D"), "A\xE9?");
  EXPECT_EQ(AnsiToWide("A\xE9"), u"A\u00E9");
  SetCodePage("UTF-8");
  EXPECT_EQ(WideToAnsi(u"\u4E2D"), "\xE4\xB8\xAD");
  EXPECT_THROW(SetCodePage("NO-SUCH-CODEPAGE"), Exception);
}

TEST(Text, CaseFolding) {
  EXPECT_TRUE(SameTextAscii(u"WriteLog", u"WRITELOG"));
  EXPECT_FALSE(SameTextAscii(u"\u00E9", u"\u00C9"));  // scripts fold ASCII only
  EXPECT_EQ(WideUpperCase(u"stra\u00DFe"), u"STRASSE");
  EXPECT_TRUE(SameTextWide(u"\u00E9t\u00E9", u"\u00C9T\u00C9"));
}

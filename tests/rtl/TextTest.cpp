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

TEST(Text, Utf8ConversionKeepsAsciiRunsAroundOtherCharacters) {
  // Plain ASCII goes through a faster path than the rest: the places where
  // one hands over to the other, and appending after existing text.
  struct Case {
    std::string utf8;
    WideString wide;
  };
  const Case cases[] = {
      {"", u""},
      {"plain name", u"plain name"},
      {"\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9"},
      {"ab\xC3\xA9", u"ab\u00E9"},
      {"ab\xE2\x82\xAC" "cd\xF0\x9F\x98\x80" "ef", u"ab\u20AC" u"cd\xD83D\xDE00" u"ef"},
      {std::string(100, 'x') + "\xC3\xA9" + std::string(100, 'y'), WideString(100, u'x') + u"\u00E9" + WideString(100, u'y')},
      // Long ASCII goes over a few kilobytes at a time: across those steps.
      {std::string(4096, 'x'), WideString(4096, u'x')},
      {std::string(9000, 'x'), WideString(9000, u'x')},
      {std::string(5000, 'x') + "\xC3\xA9" + std::string(5000, 'y'), WideString(5000, u'x') + u"\u00E9" + WideString(5000, u'y')},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8ToUtf16(c.utf8), c.wide) << c.utf8;
    EXPECT_EQ(Utf16ToUtf8(c.wide), c.utf8) << c.utf8;
    std::string appended = "head\xC3\xA9";
    EXPECT_TRUE(AppendUtf8(appended, c.wide));
    EXPECT_EQ(appended, "head\xC3\xA9" + c.utf8);
  }
  EXPECT_EQ(Utf8ToUtf16("ab\xE2\x82"), u"ab\xFFFD");  // cut off right after an ASCII run

  // ASCII is widened sixteen bytes at a time: every other sequence at every
  // place in and around such a block, and runs that end at every length.
  const std::pair<std::string, WideString> others[] = {
      {"\xC3\xA9", u"\u00E9"}, {"\xF0\x9F\x98\x80", u"\xD83D\xDE00"}, {"\xFF", u"\xFFFD"}, {"\xE2\x82", u"\xFFFD"}};
  for (const auto& [bytes, unit] : others)
    for (size_t before = 0; before <= 34; ++before)
      for (size_t after : {size_t(0), size_t(1), size_t(15), size_t(16), size_t(17)}) {
        std::string in = std::string(before, 'a') + bytes + std::string(after, 'b');
        EXPECT_EQ(Utf8ToUtf16(in), WideString(before, u'a') + unit + WideString(after, u'b')) << before << " " << after;
      }
}

// A file name's bytes survive the trip through a wide string, whatever
// they are, while the general conversion still shows U+FFFD for them.
TEST(Text, FileNamesKeepTheirBytes) {
  struct Case {
    std::string bytes;
    std::u16string wide;
  };
  const Case cases[] = {
      {"plain.txt", u"plain.txt"},
      {"caf\xc3\xa9 \xf0\x9f\x98\x80.txt", u"caf\u00e9 \U0001F600.txt"},  // valid text unchanged
      {"caf\xe9.txt", u"caf\xdce9.txt"},                                     // a Latin-1 byte
      {"\xff\x80", u"\xdcff\xdc80"},                                       // stray bytes
      {"a\xc3", u"a\xdcc3"},                                                 // cut at the end
      {"\xc3(", u"\xdcc3("},                                                 // lead without its follower
      {"\xc0\xaf", u"\xdcc0\xdcaf"},                                         // overlong "/"
      {"\xed\xb2\x80", u"\xdced\xdcb2\xdc80"},                               // an encoded surrogate
      {"\xf4\x90\x80\x80", u"\xdcf4\xdc90\xdc80\xdc80"},                     // past U+10FFFF
      {"\xf0\x9f\x98\x80\xe9", u"\U0001F600\xdce9"},                         // a pair, then an escape
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(FileNameToUtf16(c.bytes), c.wide);
    std::string back;
    EXPECT_TRUE(AppendFileName(back, c.wide));
    EXPECT_EQ(back, c.bytes);
    EXPECT_EQ(Utf16ToFileName(c.wide), c.bytes);
  }
  EXPECT_EQ(Utf8ToUtf16("caf\xe9.txt"), u"caf\xfffd.txt");
  EXPECT_EQ(Utf16ToUtf8(u"caf\xdce9.txt"), "caf\xef\xbf\xbd.txt");

  // Lone units from elsewhere: U+DC80..U+DCFF are taken as the bytes they
  // stand for; any other lone surrogate stands for no byte and is reported.
  EXPECT_EQ(Utf16ToFileName(u"x\xdcc3\xdca9"), "x\xc3\xa9");
  EXPECT_EQ(FileNameToUtf16("x\xc3\xa9"), u"x\u00e9");
  for (std::u16string lone : {u"a\xd800" u"b", u"a\xdc7f" u"b", u"a\xdbff" u"b"}) {
    std::string out;
    EXPECT_FALSE(AppendFileName(out, lone));
    EXPECT_EQ(out, "a\xef\xbf\xbd" "b");
  }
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

TEST(Text, AnsiWriterConvertsLongTextInPiecesAsOneConversionWould) {
  // Long enough to cross the writer's buffer many times, with a surrogate
  // pair placed on every possible piece boundary.
  WideString longText;
  std::string latin1;
  for (int i = 0; i < 20000; ++i) {
    longText += u"ab\u00E9";
    latin1 += "ab\xE9";
    if (i % 1365 == 0) {
      longText += u"\xD83D\xDE00";  // outside the code page: one "?"
      latin1 += "?";
    }
  }
  struct Case {
    const char* codePage;
    WideString text;
    std::string bytes;
    bool lossy;
  };
  const Case cases[] = {
      {"ISO-8859-1", u"caf\u00E9", "caf\xE9", false},
      {"ISO-8859-1", longText, latin1, true},
      {"ISO-8859-1", u"a\xD800z", "a?z", true},  // a lone surrogate
      {"ISO-8859-1", u"\xDC00\xD800", "??", true},
      {"UTF-8", u"a\xD83D\xDE00", "a\xF0\x9F\x98\x80", false},
      {"UTF-8", u"a\xDC00", "a\xEF\xBF\xBD", true},
      // A stateful code page: each piece ends back in its initial state.
      {"ISO-2022-JP", u"a\u65E5b", "a\x1B$BF|\x1B(Bb", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codePage);
    SetCodePage(c.codePage);
    AnsiWriter writer;
    std::string out = ">";
    writer.Append(out, c.text);
    EXPECT_EQ(out, ">" + c.bytes);
    EXPECT_EQ(writer.Lossy(), c.lossy);
    EXPECT_EQ(WideToAnsi(c.text), c.bytes);
  }
  SetCodePage("UTF-8");
}

// Check: RegExprSearch returns matches, sub-expressions, positions and lines as scripts read them, and a hostile pattern ends with an error instead of hanging.
#include "forall/RegExpr.h"

#include <gtest/gtest.h>

#include <string>

using namespace forall;

namespace {

struct Result {
  bool found = false;
  std::u16string matches, positions, lines, error;
  int count = -1;
};

Result Search(std::u16string_view expr, std::u16string_view text, bool all, bool withLines,
              std::u16string_view sep = u";") {
  Result r;
  r.matches = u"stale";  // every output is replaced
  r.found = RegExprSearch(expr, text, sep, all, withLines, r.matches, r.positions, r.count, r.lines, &r.error);
  return r;
}

TEST(RegExprSearch, FirstMatchOnly) {
  Result r = Search(u"b(\\d+)", u"a b12 c\r\nb34", false, true);
  EXPECT_TRUE(r.found);
  EXPECT_EQ(r.matches, u"b12");
  EXPECT_EQ(r.count, 1);
  EXPECT_EQ(r.positions, u"");
  EXPECT_EQ(r.lines, u"a b12 c");
  EXPECT_EQ(r.error, u"");
}

TEST(RegExprSearch, AllMatchesWithSubExpressions) {
  Result r = Search(u"b(\\d+)", u"a b12 c b34", true, false);
  EXPECT_TRUE(r.found);
  EXPECT_EQ(r.matches, u"b12;12;b34;34");
  EXPECT_EQ(r.positions, u"3;4;9;10");
  EXPECT_EQ(r.count, 4);
  EXPECT_EQ(r.lines, u"");

  // A sub-expression that took no part: empty text at position 0.
  r = Search(u"(a)|(b)", u"xb", true, true);
  EXPECT_EQ(r.matches, u"b;;b");
  EXPECT_EQ(r.positions, u"2;0;2");
  EXPECT_EQ(r.lines, u"xb;;xb");
  EXPECT_EQ(r.count, 3);
}

TEST(RegExprSearch, LinesAndTheDefaultSeparator) {
  Result r = Search(u"x\\d", u"first x1\r\nsecond\r\nthird x2", true, true, u"");
  EXPECT_EQ(r.matches, u"x1\r\nx2");
  EXPECT_EQ(r.positions, u"7\r\n25");
  EXPECT_EQ(r.lines, u"first x1\r\nthird x2");
  EXPECT_EQ(r.count, 2);
}

TEST(RegExprSearch, DialectDetails) {
  EXPECT_TRUE(Search(u"a.b", u"a\nb", false, false).found);          // "." takes line breaks
  EXPECT_EQ(Search(u"(?m)^x", u"a\r\nx", true, false).positions, u"4");  // "\r\n" ends a line
  EXPECT_TRUE(Search(u"(?i)\u00C4B", u"\u00E4b", false, false).found);
  // Positions count UTF-16 units; a pair is one character to the pattern.
  Result r = Search(u".", u"\U0001F600a", true, false);
  EXPECT_EQ(r.matches, u"\U0001F600;a");
  EXPECT_EQ(r.positions, u"1;3");
  // Empty matches step on by one character and end.
  r = Search(u"x*", u"ab", true, false);
  EXPECT_EQ(r.positions, u"1;2;3");
  EXPECT_EQ(r.count, 3);
}

TEST(RegExprSearch, NoMatchAndBadPatterns) {
  Result r = Search(u"zzz", u"abc", true, true);
  EXPECT_FALSE(r.found);
  EXPECT_EQ(r.count, 0);
  EXPECT_EQ(r.matches, u"");
  EXPECT_EQ(r.error, u"");

  r = Search(u"(unclosed", u"abc", false, false);
  EXPECT_FALSE(r.found);
  EXPECT_EQ(r.count, 0);
  EXPECT_NE(r.error.find(u"missing closing parenthesis"), std::u16string::npos);

  // The error text is optional.
  WideString m, p, l;
  int count = 5;
  EXPECT_FALSE(RegExprSearch(u"[", u"abc", u"", true, false, m, p, count, l));
  EXPECT_EQ(count, 0);
}

TEST(RegExprSearch, CatastrophicPatternEndsWithAnError) {
  const std::u16string text = std::u16string(40, u'a') + u"!";
  for (const char16_t* expr : {u"(a+)+$", u"^(a|aa)+$", u"^(\\w+\\s?)*$"}) {
    Result r = Search(expr, text, true, true);
    EXPECT_FALSE(r.found) << rtl::Utf16ToUtf8(expr);
    EXPECT_EQ(r.count, 0);
    EXPECT_EQ(r.error, u"match limit exceeded") << rtl::Utf16ToUtf8(expr);
  }
}

TEST(RegExprSearch, ALimitAfterMatchesKeepsWhatWasFound) {
  // The first line matches quickly; the long tail makes the engine give up.
  const std::u16string text = u"ok\r\n" + std::u16string(40, u'a') + u"!";
  Result r = Search(u"(?m)^ok$|(a+)+$", text, true, false);
  EXPECT_TRUE(r.found);
  EXPECT_EQ(r.matches, u"ok;");
  EXPECT_EQ(r.positions, u"1;0");
  EXPECT_EQ(r.count, 2);
  EXPECT_EQ(r.error, u"match limit exceeded");
}

}  // namespace

// Check: the text routines: trimming, digits, replacing (in texts and in
// files, a failed rewrite keeping the old file and reporting it), log
// files in each encoding, searching texts and files (a byte-order mark is
// no character of the text), key-name translation, transliteration, dates
// read with given formats, week numbers, rounding and the OEM code page.
#include "scriptlib/functions/TextFunctions.h"

#include "classes/WideStrings.h"
#include "rtl/AtomicFile.h"
#include "rtl/DateTime.h"
#include "rtl/Exceptions.h"
#include "rtl/SysUtils.h"

#include "FormatSettingsTest.h"
#include "InChildProcess.h"
#include "ScopedEnv.h"
#include "TempDirTest.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <set>
#include <string>

using namespace scriptlib;
using rtl::W;

// Trimming drops characters up to the blank at both ends, control characters included, but a
// non-breaking space (U+00A0) is no blank here and stays.
TEST(TextFunctions, WideTrimDropsControlCharactersAndBlanksAtBothEnds) {
  struct Case {
    std::u16string in, out;
  } cases[] = {
      {u"\t a", u"a"}, {u"", u""}, {u" \r\n ", u""}, {u"a b", u"a b"}, {u"\x01x\x1F", u"x"}, {u"\u00A0x", u"\u00A0x"},
  };
  for (const auto& c : cases) EXPECT_EQ(WideTrim(c.in), c.out) << rtl::Utf16ToUtf8(c.in);
  // The length counts UTF-16 units: "a" plus one emoji, which takes a surrogate pair, gives 3.
  EXPECT_EQ(WideLength(u"a\U0001F600"), 3);
}

// Every non-digit is thrown away, a minus sign too, so "-5" reads as 5 and "a1b2" as 12; text with
// no digit gives 0.
TEST(TextFunctions, StringToIntKeepsTheDigitsOnly) {
  struct Case {
    const char* in;
    int32_t out;
  } cases[] = {{"a1b2", 12}, {"-5", 5}, {"abc", 0}, {"", 0}, {"x2147483647", 2147483647}, {"007", 7}};
  for (const auto& c : cases) EXPECT_EQ(StringToInt(c.in), c.out) << c.in;
  // One past the largest int32 does not wrap but throws a conversion error.
  EXPECT_THROW(StringToInt("2147483648"), rtl::EConvertError);
}

// Text with no blank comes back whole; a trailing blank leaves nothing after it, so the result is
// empty.
TEST(TextFunctions, RightIntToStrIsWhatFollowsTheLastBlank) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"abc 123", "123"}, {"abc", "abc"}, {"abc ", ""}, {"a b c", "c"}, {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(RightIntToStr(c.in), c.out) << c.in;
}

// Matches are taken left to right without overlap: "aaa" with "aa" replaces the first two and
// leaves the last "a", giving "ba". An empty search text changes nothing, and ignoring case
// reaches non-ASCII letters such as Ä and ä.
TEST(TextFunctions, ReplaceText2ReplacesEveryOccurrence) {
  struct Case {
    std::u16string source, find, replace;
    bool caseSensitive;
    std::u16string out;
  } cases[] = {
      {u"aAa", u"a", u"b", true, u"bAb"},       {u"aAa", u"a", u"b", false, u"bbb"},
      {u"abab", u"ab", u"", true, u""},         {u"abc", u"", u"x", false, u"abc"},
      {u"ÄäÄ", u"ä", u"e", false, u"eee"},      {u"aaa", u"aa", u"b", true, u"ba"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ReplaceText2(c.source, c.find, c.replace, c.caseSensitive), c.out) << rtl::Utf16ToUtf8(c.source);
}

// A Null variant gives the word "Null", while an unassigned variant gives empty text.
TEST(TextFunctions, MyVarToStrNamesNull) {
  EXPECT_EQ(MyVarToStr(rtl::Variant::Null()), u"Null");
  EXPECT_EQ(MyVarToStr(rtl::Variant(int32_t(42))), u"42");
  EXPECT_EQ(MyVarToStr(rtl::Variant(std::u16string(u"ü"))), u"ü");
  EXPECT_EQ(MyVarToStr(rtl::Variant()), u"");
}

TEST(TextFunctions, ConvertToEngTranslatesKeyNames) {
  // The two lists are read side by side: the name at index i in `from` is written as the entry at
  // index i in `eng`.
  classes::TLMDWideStringList from, eng;
  from.Add(u"EINGABE");
  eng.Add(u" ENTER ");
  from.Add(u"LEER");
  eng.Add(u"X");
  struct Case {
    std::u16string in, out;
  } cases[] = {
      {u"{Enter 2}", u"{ENTER 2}"},         // no translation: the name upper-cased, the count kept
      {u"{tab}x", u"{TAB}x"},              // without a count none is written
      {u"{Eingabe}", u"{ENTER}"},          // translated, blanks trimmed
      {u"{eingabe 3}", u"{ENTER 3}"},      // the list finds names in any case
      {u"{Enter 1}", u"{ENTER}"},          // a count of 1 is the default
      {u"{{}a", u"{a"},                    // two braces: one brace, the next character skipped
      {u"a{}}b", u"a}b"},                  // a closing brace group
      {u"ab{cd", u"ab"},                   // an unclosed group ends the text
      {u"{a}{+ 3}", u"{a}{+ 3}"},          // one-character groups stay as written
      {u"{leer}", u"{X}"},                 // translated to one character
  };
  // Each case checks one rule of the brace groups; the comment beside each case names it.
  for (const auto& c : cases) EXPECT_EQ(ConvertToEng(c.in, from, eng), c.out) << rtl::Utf16ToUtf8(c.in);
}

TEST(TextFunctions, TranslitRus2LatSpellsCyrillicInLatin) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"Щука", "Shchuka"},
      {"объём", "ob'yom"},
      {"Цой 1987 abc", "Tsoy 1987 abc"},
      {"ЖЁЛТЫЙ", "ZhYoLTYY"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(TranslitRus2Lat(c.in), c.out) << c.in;
  // A single-byte code page: the letters' own bytes are found.
  std::string page = rtl::CodePage();
  rtl::SetCodePage("CP1251");
  // The expected result matches the UTF-8 "Щука" case above, with the digit and blank passed
  // through.
  EXPECT_EQ(TranslitRus2Lat("\xD9\xF3\xEA\xE0 7"), "Shchuka 7");
  rtl::SetCodePage(page);
}

class TextDates : public FormatSettingsTest {};

// The formats and separators passed in are used only for this one read; the global settings
// compared before and after must be left as they were.
TEST_F(TextDates, MyFormatDateTimeReadsWithTheGivenFormatsAndRestoresThem) {
  rtl::TFormatSettings before = rtl::FormatSettings;
  double dt = -1;
  ASSERT_TRUE(MyFormatDateTime(u"31.12.2023 23:59", u"dd.mm.yyyy", u".", u"hh:nn", u":", dt));
  EXPECT_EQ(rtl::FormatDateTime(std::string_view("yyyy-mm-dd hh:nn:ss"), dt), "2023-12-31 23:59:00");
  EXPECT_EQ(rtl::FormatSettings.ShortDateFormat, before.ShortDateFormat);
  EXPECT_EQ(rtl::FormatSettings.DateSeparator, before.DateSeparator);
  EXPECT_EQ(rtl::FormatSettings.ShortTimeFormat, before.ShortTimeFormat);
  EXPECT_EQ(rtl::FormatSettings.TimeSeparator, before.TimeSeparator);
  // Text that is no date leaves DateTime alone.
  dt = 5;
  // A failed read returns false and must not touch the output, so the 5 set just before is still
  // there.
  EXPECT_FALSE(MyFormatDateTime(u"no date", u"dd.mm.yyyy", u".", u"hh:nn", u":", dt));
  EXPECT_EQ(dt, 5);
  EXPECT_EQ(rtl::FormatSettings.ShortDateFormat, before.ShortDateFormat);
  // An empty time separator with date-only text still reads, and the result is exactly the day's
  // serial with no time fraction.
  ASSERT_TRUE(MyFormatDateTime(u"2024/02/29", u"yyyy/mm/dd", u"/", u"hh:nn", u"", dt));
  EXPECT_EQ(dt, rtl::EncodeDate(2024, 2, 29));
}

TEST(TextFunctions, WeekNumberIsTheIsoWeek) {
  struct Case {
    int y, m, d, week;
  } cases[] = {{2021, 1, 3, 53}, {2021, 1, 4, 1},  {2020, 12, 31, 53}, {2024, 12, 30, 1},
               {2023, 12, 31, 52}, {2026, 6, 15, 25}, {1899, 12, 30, 52}, {1800, 1, 1, 1}};
  // Adding 0.75 puts each date at 18:00, so the time of day must not move the week. The cases
  // cross year ends: 2021-01-03 still belongs to week 53, 2021-01-04 starts week 1, and 2024-12-30
  // is already week 1.
  for (const auto& c : cases)
    EXPECT_EQ(WeekNumber(rtl::EncodeDate(c.y, c.m, c.d) + 0.75), c.week) << c.y << "-" << c.m << "-" << c.d;
}

// A positive digit rounds to that power of ten (1234 with 2 gives 1200), a negative one to that
// many decimals. Halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4, 1250 gives 1200, 1350
// gives 1400. A digit of 254 is expected to round like -2.
TEST(TextFunctions, SimpleRoundToRoundsHalvesToEven) {
  struct Case {
    double value;
    int digit;
    double out;
  } cases[] = {{2.5, 0, 2},       {3.5, 0, 4},      {1234, 2, 1200}, {1250, 2, 1200}, {1350, 2, 1400},
               {1.125, -2, 1.12}, {-2.5, 0, -2},    {1.125, 254, 1.12}, {0.5, 0, 0},   {12.3456, -3, 12.346}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(SimpleRoundTo(c.value, c.digit), c.out) << c.value << " " << c.digit;
}

TEST(TextFunctions, RandomBelowStaysInItsRangeAndReachesAll) {
  // Zero, a negative bound and 1 all give 0, so no call here can fail or leave the range.
  EXPECT_EQ(RandomBelow(0), 0);
  EXPECT_EQ(RandomBelow(-5), 0);
  EXPECT_EQ(RandomBelow(1), 0);
  std::set<int32_t> seen;
  // With 1000 draws below 3, every value must stay in 0..2 and all three must turn up.
  for (int i = 0; i < 1000; ++i) {
    int32_t r = RandomBelow(3);
    ASSERT_GE(r, 0);
    ASSERT_LT(r, 3);
    seen.insert(r);
  }
  EXPECT_EQ(seen.size(), 3u);
}

TEST(TextFunctions, OemTextConvertsToTheCodePageAndBack) {
  // The OEM code page is read from the environment variable that ScopedEnv sets for its lifetime.
  ScopedEnv oem("CORVANTA_OEM_CODEPAGE", "CP437");
  EXPECT_EQ(StrOemToAnsi("\x81" "ber"), "über");
  EXPECT_EQ(StrAnsiToOem("über"), "\x81" "ber");
  // A character the OEM page cannot hold comes out as "?".
  EXPECT_EQ(StrAnsiToOem("Щ"), "?");
  // The second ScopedEnv overrides the first while it lives, so the same functions now use the
  // other page.
  ScopedEnv cyrillic("CORVANTA_OEM_CODEPAGE", "CP866");
  EXPECT_EQ(StrOemToAnsi("\x99"), "Щ");
}

// ---- files -------------------------------------------------------------------------

class TextFiles : public TempDirTest {};

TEST_F(TextFiles, WriteTextLogWritesTheMarkOnlyWhenItCreatesTheFile) {
  struct Case {
    int format;
    const char* expected;
    size_t size;
  } cases[] = {
      {0, "\xFF\xFE" "a\0\r\0\n\0b\0\r\0\n\0", 14},
      {1, "\xEF\xBB\xBF" "a\r\nb\r\n", 9},
  };
  // Two writes to the same file must give one mark: format 0 is UTF-16LE, 2 mark bytes plus 6 per
  // line "x\r\n" gives 14; format 1 is UTF-8, 3 mark bytes plus 3 per line gives 9.
  for (const auto& c : cases) {
    std::u16string name = WidePath("log" + std::to_string(c.format));
    ASSERT_TRUE(WriteTextLog(name, u"a", false, false, true, c.format, true));
    ASSERT_TRUE(WriteTextLog(name, u"b", false, false, true, c.format, true));
    EXPECT_EQ(rtl::ReadFileBytes(rtl::Utf16ToUtf8(name)), std::string(c.expected, c.size)) << c.format;
  }
  // 8-bit text, no line end asked for; an unknown format writes nothing.
  ASSERT_TRUE(WriteTextLog(WidePath("ansi"), u"x", false, true, false, 0, true));
  // The unknown format 7 still returns true, but the file keeps only the "x" from the first write.
  ASSERT_TRUE(WriteTextLog(WidePath("ansi"), u"ü", false, true, true, 7, true));
  EXPECT_EQ(rtl::ReadFileBytes(Path("ansi")), "x");
}

TEST_F(TextFiles, WriteTextLogPrefixesTheTimeAndFailsWhereNoFileCanBe) {
  ASSERT_TRUE(WriteTextLog(WidePath("t"), u"one", true, false, false, 0, false));
  ASSERT_TRUE(WriteTextLog(WidePath("t"), u"two", true, false, false, 0, false));
  std::string text = rtl::ReadFileBytes(Path("t"));
  // Each line carries a "yyyy-mm-dd hh:nn:ss: " prefix and a CRLF end, and the second call appends
  // rather than overwrites.
  EXPECT_TRUE(std::regex_match(text, std::regex(R"((\d{4}-\d\d-\d\d \d\d:\d\d:\d\d: (one|two)\r\n){2})"))) << text;
  // A missing folder is not created, so the write fails; an empty name fails as well.
  EXPECT_FALSE(WriteTextLog(WidePath("missing/t"), u"x", false, false, false, 0, false));
  EXPECT_FALSE(WriteTextLog(u"", u"x", false, false, false, 0, false));
}

TEST_F(TextFiles, ReplaceText2InFileRewritesInTheAskedEncoding) {
  rtl::WriteFileAtomic(Path("f"), "\xEF\xBB\xBF" "one two one");
  bool success = false;
  // Case is ignored here, so "ONE" matches "one". The new text is returned and written back with
  // the UTF-8 mark kept.
  EXPECT_EQ(ReplaceText2InFile(u"ONE", u"drei", false, WidePath("f"), true, 1, true, success), u"drei two drei");
  EXPECT_TRUE(success);
  EXPECT_EQ(rtl::ReadFileBytes(Path("f")), "\xEF\xBB\xBF" "drei two drei");
  // Nothing to replace: the file and the caller's flag stay as they are.
  for (bool flag : {false, true}) {
    success = flag;
    // With nothing replaced, the file is not rewritten and success keeps whatever value the caller
    // gave it.
    EXPECT_EQ(ReplaceText2InFile(u"zzz", u"x", true, WidePath("f"), true, 1, true, success), u"drei two drei");
    EXPECT_EQ(success, flag);
  }
  // A missing file throws rather than returning false.
  EXPECT_THROW(ReplaceText2InFile(u"a", u"b", true, WidePath("missing"), false, 0, false, success), rtl::EFOpenError);
  // A NUL in the name would cut it short at the system: never the file "f".
  std::u16string cut = WidePath("f") + u'\0' + u"x";
  // A name with a NUL inside is refused whole with an open error; the check after it shows "f" was
  // not rewritten.
  EXPECT_THROW(ReplaceText2InFile(u"two", u"x", true, cut, true, 1, true, success), rtl::EFOpenError);
  EXPECT_EQ(rtl::ReadFileBytes(Path("f")), "\xEF\xBB\xBF" "drei two drei");
}

TEST_F(TextFiles, ReplaceText2InFileThatCannotWriteKeepsTheOldFileAndSaysSo) {
  rtl::WriteFileAtomic(Path("f"), "keep me");
  ::chmod(dir_.c_str(), 0555);
  auto body = [&] {
    bool success = true;
    // The folder is read-only, so the rewrite fails, yet the replaced text still comes back while
    // success turns false and the file keeps its old bytes.
    EXPECT_EQ(ReplaceText2InFile(u"keep", u"lose", true, WidePath("f"), false, 0, false, success), u"lose me");
    EXPECT_FALSE(success);
    EXPECT_EQ(rtl::ReadFileBytes(Path("f")), "keep me");
  };
  // Root may write anywhere; an ordinary user may not write here.
  if (::geteuid() == 0) {
    // Root ignores mode bits, so under root the body runs in a child that switches to the
    // unprivileged user; if it cannot switch it exits with 2, and the expected 0 then fails.
    EXPECT_EQ(RunInChildProcess([&] {
                if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
                body();
              }),
              0);
  } else {
    body();
  }
  ::chmod(dir_.c_str(), 0755);
  // A Unicode format that has no encoding is not written over the text.
  rtl::WriteFileAtomic(Path("g"), "\xEF\xBB\xBF" "abc");
  bool success = true;
  // An unknown Unicode format (5) returns the replaced text but reports failure and leaves the
  // file as it was.
  EXPECT_EQ(ReplaceText2InFile(u"a", u"x", true, WidePath("g"), true, 5, true, success), u"xbc");
  EXPECT_FALSE(success);
  EXPECT_EQ(rtl::ReadFileBytes(Path("g")), "\xEF\xBB\xBF" "abc");
}

TEST_F(TextFiles, SearchTextPlainAndRegular) {
  SearchTextResult r;
  // A miss still reports one match, at position 0, carrying the pattern itself as the match text.
  EXPECT_FALSE(SearchText(u"zz", u"abc", u";", false, false, u"", false, false, 0, false, false, r));
  EXPECT_EQ(r.matchesCount, 1);
  EXPECT_EQ(r.allMatchesPositions, u"0");
  EXPECT_EQ(r.allMatches, u"zz");
  // Plain search is case-sensitive and gives the line when asked.
  r = {};
  EXPECT_FALSE(SearchText(u"B", u"abc", u";", false, false, u"", false, false, 0, false, false, r));
  // The result is reset so each call's fields are checked alone.
  r = {};
  EXPECT_TRUE(SearchText(u"two", u"one\r\ntwo x\r\nthree", u";", false, true, u"", false, false, 0, false, false, r));
  // Positions count from 1: "one\r\n" takes five characters, so "two" starts at 6.
  EXPECT_EQ(r.allMatchesPositions, u"6");
  EXPECT_EQ(r.allLines, u"two x");
  r = {};
  // The regular matches "bb" at 2 and "b" at 5 are joined with the ";" separator.
  EXPECT_TRUE(SearchText(u"b+", u"abbcb", u";", true, false, u"", false, false, 0, false, true, r));
  EXPECT_EQ(r.allMatches, u"bb;b");
  EXPECT_EQ(r.allMatchesPositions, u"2;5");
  EXPECT_EQ(r.matchesCount, 2);
}

TEST_F(TextFiles, SearchTextInAFileCountsFromTheFirstCharacterAfterTheMark) {
  rtl::WriteFileAtomic(Path("u8"), "\xEF\xBB\xBF" "abc");
  rtl::WriteFileAtomic(Path("u16"), std::string("\xFF\xFE" "a\0b\0c\0", 8));
  rtl::WriteFileAtomic(Path("be"), std::string("\xFE\xFF\0a\0b\0c", 8));
  rtl::WriteFileAtomic(Path("plain"), "xabc");
  struct Case {
    const char* file;
    bool isUnicode;
    int format;
    bool bom;
    const char16_t* position;
  } cases[] = {
      {"u8", true, 1, false, u"1"},    {"u8", true, 1, true, u"1"},  {"u8", false, 0, false, u"1"},
      {"u16", true, 0, false, u"1"},   {"u16", true, 0, true, u"1"}, {"be", false, 0, true, u"1"},
      {"plain", false, 0, true, u"2"},
  };
  // Whatever its encoding, the mark is never counted, so the 'a' after it is always at 1; the file
  // without a mark has 'a' at 2, after the 'x'.
  for (const auto& c : cases) {
    SearchTextResult r;
    EXPECT_TRUE(SearchText(u"a", u"", u";", false, false, WidePath(c.file), true, c.isUnicode, c.format, c.bom,
                           false, r))
        << c.file << " " << c.format << " " << c.bom;
    EXPECT_EQ(r.allMatchesPositions, c.position) << c.file << " " << c.format << " " << c.bom;
  }
  SearchTextResult r;
  // The regular search sees the text without its mark too.
  EXPECT_TRUE(SearchText(u"^a", u"", u";", true, false, WidePath("u8"), true, true, 1, false, false, r));
  // A missing file or no name is not found; an unknown Unicode format
  // searches the message instead.
  EXPECT_FALSE(SearchText(u"a", u"a", u";", false, false, WidePath("none"), true, false, 0, false, false, r));
  // With a file search asked for, a missing file or an empty name gives false even though the
  // message text contains "a".
  EXPECT_FALSE(SearchText(u"a", u"a", u";", false, false, u"", true, false, 0, false, false, r));
  r = {};
  // The unknown Unicode format 4 makes the search run over the message "xq" instead, so "q" is
  // found at 2.
  EXPECT_TRUE(SearchText(u"q", u"xq", u";", false, false, WidePath("u8"), true, true, 4, false, false, r));
  EXPECT_EQ(r.allMatchesPositions, u"2");
}

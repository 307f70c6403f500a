// Check: string blocks split exactly as task text loops expect, case-insensitive search and editing keep positions, streams and files decode by byte-order mark without keeping the mark, and translations and categories read from language files.
#include "forall/TextRoutines.h"

#include "FileTestDir.h"
#include "rtl/Exceptions.h"
#include "rtl/Streams.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace forall;
using forall_test::FileTestDir;
using namespace std::string_literals;

namespace {

// ---- string blocks ----------------------------------------------------------------

struct BlockCase {
  // Text to split; sep is the separator, and an empty one stands for "\r\n", as the cases show.
  const char16_t* text;
  const char16_t* sep;
  // Expected block count; blocks holds exactly that many entries, and the loop reads them with
  // 1-based i as blocks[i - 1].
  int count;
  std::vector<std::u16string> blocks;  // blocks 1..count
};

// Each case checks the count, every block from 1 to count, and that indexes 0 and count + 2 give
// an empty string instead of failing.
TEST(StringBlocks, CountAndEveryBlock) {
  const BlockCase cases[] = {
      {u"a;b;", u";", 2, {u"a", u"b"}},  // a final separator adds no empty block
      {u"a;b", u";", 2, {u"a", u"b"}},
      {u"", u";", 0, {}},
      {u"a;;b", u";", 3, {u"a", u"", u"b"}},
      {u";a", u";", 2, {u"", u"a"}},
      {u";", u";", 1, {u""}},
      {u"only", u";", 1, {u"only"}},
      {u"one\r\ntwo\r\nthree", u"", 3, {u"one", u"two", u"three"}},  // empty separator: "\r\n"
      {u"xANDyandz", u"and", 3, {u"x", u"y", u"z"}},                // case-insensitive
      {u"a--b---c", u"--", 3, {u"a", u"b", u"-c"}},                 // scanned left to right
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(rtl::Utf16ToUtf8(c.text));
    EXPECT_EQ(GetStringBlockCount(c.text, c.sep), c.count);
    // Block indexes start at 1, so for "a;;b" block 2 is the empty text between the two separators
    // and block 3 is "b".
    for (int i = 1; i <= c.count; ++i) EXPECT_EQ(GetStringBlockN(c.text, c.sep, i), c.blocks[size_t(i) - 1]) << i;
    // Index 0 lies before the first block and yields an empty string.
    EXPECT_EQ(GetStringBlockN(c.text, c.sep, 0), u"");
    // count + 2 skips count + 1, which for "a;b;" is the empty rest after the final separator and
    // is checked on its own below.
    EXPECT_EQ(GetStringBlockN(c.text, c.sep, c.count + 2), u"");
  }
  // One more than the separators is the rest after the last one, empty here.
  EXPECT_EQ(GetStringBlockN(u"a;b;", u";", 3), u"");
}

TEST(StringBlocks, CaseSensitivityByVariant) {
  // With true, "x" and "X" both split, so "1x2X3" has 3 blocks; with false only the exact case
  // splits, giving 2 blocks, the second being "2X3".
  EXPECT_EQ(GetStringBlockCountEx(u"1x2X3", u"x", true), 3);
  EXPECT_EQ(GetStringBlockCountEx(u"1x2X3", u"x", false), 2);
  EXPECT_EQ(GetStringBlockNEx(u"1x2X3", u"x", 2, false), u"2X3");
  EXPECT_EQ(GetStringBlockNEx(u"1x2X3", u"X", 2, true), u"2");
  // Upper-casing keeps positions: "ß" before the separator does not shift it.
  EXPECT_EQ(GetStringBlockN(u"stra\u00DFe|weg", u"|", 2), u"weg");

  // The 8-bit A variants compare by exact case: "x" splits "1x2X3" only at its lower x, so there
  // are 2 blocks, and with "X" block 1 is "1x2".
  EXPECT_EQ(GetStringBlockCountA("1x2X3", "x"), 2);
  EXPECT_EQ(GetStringBlockNA("1x2X3", "X", 1), "1x2");
  // An empty separator stands for "\r\n" in the 8-bit form too.
  EXPECT_EQ(GetStringBlockNA("a\r\nb", "", 2), "b");
  // Empty text has no blocks, as in the wide form.
  EXPECT_EQ(GetStringBlockCountA("", ";"), 0);
}

TEST(StringBlocks, NextBlockConsumesTheText) {
  WideString text = u"first;SECOND;";
  // Both names return the text up to the first separator and cut that block and the separator from
  // the variable passed in.
  EXPECT_EQ(GetStringBlockNext(text, u";"), u"first");
  EXPECT_EQ(text, u"SECOND;");
  EXPECT_EQ(GetNextStringBlock(text, u";"), u"SECOND");
  EXPECT_EQ(text, u"");

  WideString whole = u"no separator here";
  // Without any separator the whole text is the block, and the variable is left empty.
  EXPECT_EQ(GetStringBlockNext(whole, u"|"), u"no separator here");
  EXPECT_EQ(whole, u"");

  WideString mixed = u"aORbor c";
  // The match ignores case, so "OR" ends the first block, while the later lower-case "or" stays in
  // the rest.
  EXPECT_EQ(GetStringBlockNext(mixed, u"or"), u"a");
  EXPECT_EQ(mixed, u"bor c");

  std::string ansi = "k=v&x=y";
  // The 8-bit form consumes the same way; the last block has no separator after it and empties the
  // string.
  EXPECT_EQ(GetNextStringBlockA(ansi, "&"), "k=v");
  EXPECT_EQ(ansi, "x=y");
  EXPECT_EQ(GetNextStringBlockA(ansi, "&"), "x=y");
  EXPECT_EQ(ansi, "");
}

// The loop a task script builds over a text: count, then take blocks one by one.
TEST(StringBlocks, TaskTextLoopSeesEveryBlock) {
  // Four lines with an empty third one and a final "\r\n": the count is 4, because the final
  // separator adds no block.
  const WideString text = u"alpha\r\nbeta\r\n\r\ngamma\r\n";
  WideString rest = text;
  std::vector<WideString> seen;
  // The count is taken once from the full text, then each step consumes one block from the copy,
  // so after four steps the copy is empty.
  for (int i = 1, n = GetStringBlockCount(text, u""); i <= n; ++i) seen.push_back(GetStringBlockNext(rest, u""));
  EXPECT_EQ(seen, (std::vector<WideString>{u"alpha", u"beta", u"", u"gamma"}));
  EXPECT_EQ(rest, u"");
}

// ---- wide string helpers --------------------------------------------------------

TEST(WideHelpers, Searches) {
  // The pattern comes first and the text second; the result is a 1-based position found without
  // regard to case, and 0 when there is no match or the pattern is empty.
  EXPECT_EQ(WidePos(u"B", u"abc"), 2);
  EXPECT_EQ(WidePos(u"", u"abc"), 0);
  EXPECT_EQ(WidePos(u"x", u"abc"), 0);
  // The é in the text matches É in the pattern, and "l'" takes positions 1 and 2, so the match
  // starts at 3.
  EXPECT_EQ(WidePos(u"\u00C9T\u00C9", u"l'\u00E9t\u00E9"), 3);
  // The search starts at the given 1-based offset: from 3 in "banana" the next "a" is at 4, and
  // offsets 0 or past the length (7) give 0.
  EXPECT_EQ(WideTextPosEx(u"a", u"banana", 3), 4);
  EXPECT_EQ(WideTextPosEx(u"A", u"banana", 6), 6);
  EXPECT_EQ(WideTextPosEx(u"a", u"banana", 0), 0);
  EXPECT_EQ(WideTextPosEx(u"a", u"banana", 7), 0);
  // Returns the start of the last match: "an" occurs at 2 and 4 in "banana".
  EXPECT_EQ(WideTextLastPos(u"AN", u"banana"), 4);
  EXPECT_EQ(WideTextLastPos(u"x", u"banana"), 0);
  // Each character is upper-cased on its own, so ß, whose upper form would be two letters, stays
  // as it is and the length does not change.
  EXPECT_EQ(UpperCaseByChar(u"stra\u00DFe \u00E9"), u"STRA\u00DFE \u00C9");
  // A character outside the basic plane is mapped as one (Deseret small to capital).
  EXPECT_EQ(UpperCaseByChar(u"x\U00010428"), u"X\U00010400");
  // Search uses the same mapping, so the capital in the pattern finds the small letter; the
  // surrogate pair starts at UTF-16 position 2.
  EXPECT_EQ(WidePos(u"\U00010400", u"x\U00010428"), 2);
}

TEST(WideHelpers, EditingIsClipped) {
  struct CopyCase {
    int pos, len;
    const char16_t* expected;
  };
  const CopyCase copies[] = {{1, 3, u"abc"}, {4, 10, u"def"}, {0, 2, u"ab"}, {-5, 2, u"ab"},
                             {7, 1, u""},    {3, 0, u""},     {3, -1, u""}, {6, 1, u"f"}};
  // A start below 1 counts as 1, so {0,2} and {-5,2} give "ab"; a length past the end is cut, so
  // {4,10} gives "def"; a start past the end, or a length of 0 or less, gives empty text.
  for (const auto& c : copies) EXPECT_EQ(WideCopy(u"abcdef", c.pos, c.len), c.expected) << c.pos << "," << c.len;

  struct DeleteCase {
    int pos, len;
    const char16_t* expected;
  };
  // {2,2} removes "bc" and {1,6} removes everything; a start of 0 or past the end, or a length of
  // 0, leaves the text unchanged.
  const DeleteCase deletes[] = {{2, 2, u"adef"}, {5, 10, u"abcd"}, {0, 2, u"abcdef"}, {7, 1, u"abcdef"},
                                {1, 0, u"abcdef"}, {1, 6, u""}};
  for (const auto& c : deletes) {
    WideString s = u"abcdef";
    WideDelete(s, c.pos, c.len);
    EXPECT_EQ(s, c.expected) << c.pos << "," << c.len;
  }

  struct InsertCase {
    int pos;
    const char16_t* expected;
  };
  // The text goes before the given position: 0 and 1 put it at the front, and a position past the
  // end (4 or 99) appends it.
  const InsertCase inserts[] = {{1, u"XYabc"}, {2, u"aXYbc"}, {4, u"abcXY"}, {99, u"abcXY"}, {0, u"XYabc"}};
  for (const auto& c : inserts) {
    WideString s = u"abc";
    WideInsert(u"XY", s, c.pos);
    EXPECT_EQ(s, c.expected) << c.pos;
  }
}

TEST(WideHelpers, Replacing) {
  // Every match is replaced, whatever its case.
  EXPECT_EQ(ReplaceText(u"Hello hello HELLO", u"hello", u"bye"), u"bye bye bye");
  EXPECT_EQ(ReplaceText(u"aaa", u"a", u"aa"), u"aaaaaa");  // the replacement is not searched again
  EXPECT_EQ(ReplaceText(u"abc", u"", u"x"), u"abc");
  // Matching goes character by character, so ß never matches the two letters "SS" and the text is
  // left as it was.
  EXPECT_EQ(ReplaceText(u"Stra\u00DFe", u"STRASSE", u"x"), u"Stra\u00DFe");  // one character stays one
  // This variant matches by exact case: only the lower-case "hello" is replaced.
  EXPECT_EQ(WideReplaceAll(u"Hello hello", u"hello", u"bye"), u"Hello bye");
  EXPECT_EQ(WideReplaceAll(u"abc", u"", u"x"), u"abc");
}

TEST(WideHelpers, LineAtPosition) {
  // Positions 1 to 5 cover "one\r\n", 6 to 10 cover "two\r\n", and 11 to 15 cover "three".
  const std::u16string text = u"one\r\ntwo\r\nthree";
  struct Case {
    int pos;
    const char16_t* line;
  };
  // A position on the line's own "\r" (4) or "\n" (5) belongs to that line; 0 maps to the first
  // line and 100 to the last.
  const Case cases[] = {{1, u"one"},   {3, u"one"},     {4, u"one"},     {5, u"one"},  // on the "\r" and "\n"
                        {6, u"two"},   {8, u"two"},     {11, u"three"}, {15, u"three"},
                        {0, u"one"},   {100, u"three"}};
  for (const auto& c : cases) EXPECT_EQ(GetLineAtPos(text, c.pos), c.line) << c.pos;
  EXPECT_EQ(GetLineAtPos(u"", 1), u"");
  EXPECT_EQ(GetLineAtPos(u"a\nb", 3), u"a\nb");  // only "\r\n" ends a line here
}

// Accepted: leading blanks, an optional sign, and digits within -2147483648..2147483647; one past
// either end is refused.
TEST(WideHelpers, IsIntegerStr) {
  struct Case {
    const char16_t* text;
    bool expected;
  };
  // Trailing blanks, a leading tab, a blank after the sign, a fraction or a letter are refused;
  // "0000000001" with ten digits passes, but "00000000001" with eleven does not, although its
  // value is 1.
  const Case cases[] = {
      {u" -2147483648", true}, {u"2147483647", true},   {u"2147483648", false}, {u"-2147483649", false},
      {u"12 ", false},         {u"  +7", true},         {u"0000000001", true},  {u"00000000001", false},
      {u"", false},            {u"-", false},           {u"1.5", false},        {u"\t1", false},
      {u"12a", false},         {u"- 1", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsIntegerStr(c.text), c.expected) << rtl::Utf16ToUtf8(c.text);
}

// ---- streams and text files ------------------------------------------------------

struct DecodeCase {
  // Raw bytes fed to the stream; isUnicode, format and bom are passed to MemoryStreamToString as
  // they stand.
  std::string bytes;
  bool isUnicode;
  int format;
  bool bom;
  std::u16string expected;
};

TEST(StreamDecoding, ByteOrderMarksAndFormats) {
  // With bom set, a found mark picks the encoding and is dropped; without it, isUnicode true reads
  // format 0 as UTF-16LE and 1 as UTF-8, and keeps a mark as U+FEFF.
  const DecodeCase cases[] = {
      {"\xFF\xFEh\0i\0"s, false, 1, true, u"hi"},              // found UTF-16LE, mark not kept
      {"\xFF\xFEh\0i\0"s, true, 0, false, u"\uFEFFhi"},        // taken as it stands
      {"\xFE\xFF\0a\0\n\0b"s, false, 0, true, u"a\r\nb"},      // UTF-16BE, line breaks made CR LF
      {"\xFE\xFF\0a\0\r\0\n\0b\0\n"s, false, 0, true, u"a\r\nb\r\n"},
      {"\xEF\xBB\xBF" "caf\xC3\xA9", false, 0, true, u"caf\u00E9"},  // UTF-8 even when IsUnicode is false
      {"\xEF\xBB\xBF" "x", true, 1, false, u"\uFEFFx"},
      {"caf\xC3\xA9", true, 1, false, u"caf\u00E9"},
      {"abc", true, 0, true, u"abc"},                         // no mark: 8-bit text
      {"h\0i"s, true, 0, false, u"h\uFFFD"},                  // odd last byte
      {"abc", true, 2, false, u""},                           // unknown format
      {"", true, 0, true, u""},
      {"plain", false, 0, false, u"plain"},
  };
  for (const auto& c : cases) {
    rtl::TStringStream stream(c.bytes);
    stream.SetPosition(int64_t(c.bytes.size()));  // decoding starts at 0 wherever the stream is
    EXPECT_EQ(MemoryStreamToString(stream, c.isUnicode, c.format, c.bom), c.expected)
        << "bytes " << c.bytes.size() << " unicode " << c.isUnicode << " format " << c.format << " bom " << c.bom;
  }
}

// The 8-bit form returns every byte, the mark and the embedded zero included, and leaves the
// stream at position 0, not where it was before.
TEST(StreamDecoding, AnsiKeepsTheBytesAndRewinds) {
  rtl::TStringStream stream("\xEF\xBB\xBFraw\0bytes"s);
  stream.SetPosition(4);
  EXPECT_EQ(MemoryStreamToStringAnsi(stream), "\xEF\xBB\xBFraw\0bytes"s);
  EXPECT_EQ(stream.Position(), 0);
}

using TextFileTest = FileTestDir;

TEST_F(TextFileTest, ReadsFilesAndNamesAMissingOne) {
  Write("u16.txt", "\xFF\xFEo\0k\0"s);
  // The file reader takes the same flags as the stream decoder: with bom set the mark is dropped,
  // and without it the mark is kept as U+FEFF.
  EXPECT_EQ(GetFromTextFile(WPath("u16.txt"), false, 0, true), u"ok");
  EXPECT_EQ(GetFromTextFile(WPath("u16.txt"), true, 0, false), u"\uFEFFok");
  try {
    GetFromTextFile(WPath("absent.txt"), false, 0, false);
    FAIL() << "no exception";
  } catch (const rtl::Exception& e) {
    // The message quotes the full path as Path builds it.
    EXPECT_EQ(e.MessageUtf8(), "File \"" + Path("absent.txt") + "\" do not exists");
  }
}

// ---- translations ----------------------------------------------------------------

TEST(Translations, ReadTranslationRules) {
  rtl::IniFile ini;
  // Entries are read by number from the [Translation] section.
  ini.LoadFromText(
      u"[Translation]\r\n"
      u"1=\"&Line one%n%Line two\"\r\n"
      u"2=Save && close\r\n"
      u"3=\"\r\n"
      u"4=\"quoted\" text\r\n");
  // Quotes around the whole value are stripped and %n% becomes "\r\n"; with the flag false every
  // "&" is removed, so "&&" in entry 2 leaves two blanks, and with true the "&" stays.
  EXPECT_EQ(ReadTranslation(1, u"d", false, ini), u"Line one\r\nLine two");
  EXPECT_EQ(ReadTranslation(1, u"d", true, ini), u"&Line one\r\nLine two");
  EXPECT_EQ(ReadTranslation(2, u"d", false, ini), u"Save  close");
  EXPECT_EQ(ReadTranslation(3, u"d", false, ini), u"\"");  // a lone quote is not a pair
  // Quotes are stripped only when they wrap the whole value; here text goes on after the closing
  // quote.
  EXPECT_EQ(ReadTranslation(4, u"d", false, ini), u"\"quoted\" text");
  EXPECT_EQ(ReadTranslation(99, u"&Default", false, ini), u"Default");  // the default is treated alike
  EXPECT_EQ(ReadTranslation(99, u"", false, ini), u"");
}

using CategoryListTest = FileTestDir;

// The old "stale" entry is gone, and six entries are filled; translated texts replace the
// defaults, quotes are stripped, the "&" is kept, and the "---" entry carries category 0 while the
// others carry 1 to 5.
TEST_F(CategoryListTest, TranslatedWhenTheLanguageFileExists) {
  Write("Languages/Deutsch.lng",
        "[Translation]\r\n428=Standard\r\n429=&Erweitert\r\n431=\"Synchronisieren\"\r\n");
  rtl::TWideStringList list;
  list.Add(u"stale");
  FillCategoryList(list, u"Deutsch", WPath("Languages/"));
  ASSERT_EQ(list.Count(), 6);
  const std::vector<std::pair<std::u16string, int>> expected = {
      {u"Standard", 1}, {u"&Erweitert", 2}, {u"---", 0}, {u"Projectors", 3}, {u"Synchronisieren", 4}, {u"Firebird", 5}};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(list.Strings(i), expected[size_t(i)].first) << i;
    EXPECT_EQ(CategoryOf(list, i), expected[size_t(i)].second) << i;
  }

  // An unknown language leaves the built-in texts; the folder here has no trailing slash and still
  // works.
  FillCategoryList(list, u"Klingon", WPath("Languages"));
  ASSERT_EQ(list.Count(), 6);
  EXPECT_EQ(list.Strings(0), u"Standart");
  EXPECT_EQ(list.Strings(1), u"Advanced");
  EXPECT_EQ(CategoryOf(list, 4), 4);

  // Without a folder the product's own language folder is asked.
  FillCategoryList(list, u"NoSuchLanguage");
  // Still six entries, with the built-in texts and the same categories.
  ASSERT_EQ(list.Count(), 6);
  EXPECT_EQ(list.Strings(3), u"Projectors");
  EXPECT_EQ(CategoryOf(list, 2), 0);
}

// ---- the HTML message box --------------------------------------------------------

TEST(HtmlMessage, HookAndHeadlessDefault) {
  // Without a hook, nothing is shown and the call returns mrOk.
  EXPECT_EQ(ShowHtmlMessage(u"Corvanta", u"<b>headless</b>", mtError), mrOk);

  std::u16string seenTitle, seenMessage, followed;
  // mtCustom differs from the expected mtWarning, so the later check proves the hook set it.
  TMsgDlgType seenType = mtCustom;
  SetShowHtmlMessageHook([&](const WideString& title, const WideString& message, TMsgDlgType type,
                             const THtmlLinkHandler& onLink) {
    seenTitle = title;
    seenMessage = message;
    seenType = type;
    // The hook follows one link through the handler, as a click in a dialog would, and its return
    // value becomes the call's result.
    if (onLink) onLink(u"https://example.org/help");
    return 7;
  });
  int result = ShowHtmlMessage(u"Title", u"Error while task compiling: <br>S.T", mtWarning,
                               [&](const WideString& link) { followed = link; });
  // An empty function removes the hook and restores the headless default checked at the end.
  SetShowHtmlMessageHook({});
  EXPECT_EQ(result, 7);
  EXPECT_EQ(seenTitle, u"Title");
  EXPECT_EQ(seenMessage, u"Error while task compiling: <br>S.T");
  EXPECT_EQ(seenType, mtWarning);
  EXPECT_EQ(followed, u"https://example.org/help");
  EXPECT_EQ(ShowHtmlMessage(u"t", u"m", mtInformation), mrOk);  // back to headless
}

}  // namespace

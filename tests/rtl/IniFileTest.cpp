// Check: ini files keep comments, order and spelling when rewritten, match names without case, read the first of duplicates, parse numbers as the class library does, and load and save safely in the encoding they were read in.
#include "rtl/IniFile.h"

#include "rtl/AtomicFile.h"
#include "rtl/ErrorCodes.h"
#include "rtl/Exceptions.h"
#include "rtl/Streams.h"

#include <gtest/gtest.h>

#include "TempDirTest.h"

#include <unistd.h>

#include <cmath>
#include <filesystem>

namespace fs = std::filesystem;
using namespace rtl;

namespace {

// Copies the list into a vector, so that EXPECT_EQ can compare a whole listing and print both
// sides when it fails.
std::vector<WideString> Items(const TWideStringList& l) {
  std::vector<WideString> v;
  for (int i = 0; i < l.Count(); ++i) v.push_back(l.Strings(i));
  return v;
}

// Parses the text in memory with LoadFromText, so a test starts from a known model without
// touching the disk. The model comes back unmodified, as the test of Modified checks.
IniFile FromText(const char* utf8) {
  IniFile ini;
  ini.LoadFromText(W(utf8));
  return ini;
}

// Switches the process code page for one scope and restores the old one in the destructor. The
// restore also runs when an assertion returns early, so later tests see the original setting.
class CodePageScope {
 public:
  explicit CodePageScope(const std::string& cp) : old_(CodePage()) { SetCodePage(cp); }
  ~CodePageScope() { SetCodePage(old_); }

 private:
  std::string old_;
};

// ---- the text model ----------------------------------------------------------------

TEST(IniFile, RewriteKeepsCommentsOrderSpellingAndSpacing) {
  // The input mixes ';' and '#' comments, spaces around '=', a trailing space after a value, a
  // blank line before a section, and a last line without a line end.
  IniFile ini = FromText(
      "; top comment\r\n"
      "[General]\r\n"
      "Name = Alpha \r\n"
      "# hash comment\r\n"
      "Count=3\r\n"
      "\r\n"
      "; about Other\r\n"
      "[Other]\r\n"
      "Key=Value");
  EXPECT_EQ(ini.ReadString(u"general", u"NAME", u""), u"Alpha");
  // Only the Count line is rewritten, and it keeps its spelling "Count". The new key goes after
  // the last key of [General], before the blank line and the comment that lead into [Other]. The
  // new section gets a blank line before it, and the final line gains its CR LF.
  ini.WriteString(u"GENERAL", u"count", u"4");
  ini.WriteString(u"general", u"New", u"x");
  ini.WriteString(u"Third", u"a", u"b");
  EXPECT_EQ(ini.GetText(), W("; top comment\r\n"
                             "[General]\r\n"
                             "Name = Alpha \r\n"
                             "# hash comment\r\n"
                             "Count=4\r\n"
                             "New=x\r\n"
                             "\r\n"
                             "; about Other\r\n"
                             "[Other]\r\n"
                             "Key=Value\r\n"
                             "\r\n"
                             "[Third]\r\n"
                             "a=b\r\n"));
  EXPECT_TRUE(ini.Modified());
}

TEST(IniFile, FirstSectionOfAnEmptyIniHasNoBlankLineBefore) {
  IniFile ini;
  ini.WriteString(u"S", u"k", u"v");
  // The value is trimmed when written, just as " Alpha " is trimmed when read. The first section
  // of an empty file has nothing before it, so it gets no blank line.
  ini.WriteString(u"S", u"k2", u" padded ");
  EXPECT_EQ(ini.GetText(), u"[S]\r\nk=v\r\nk2=padded\r\n");
  EXPECT_EQ(ini.ReadString(u"S", u"k2", u""), u"padded");
}

TEST(IniFile, NewKeyInASectionWithoutKeysGoesAfterItsComments) {
  IniFile ini = FromText("[A]\r\n; note\r\n\r\n[B]\r\n");
  // The new key goes after the comment that follows the header but before the blank line that
  // separates [A] from [B].
  ini.WriteString(u"A", u"k", u"1");
  EXPECT_EQ(ini.GetText(), u"[A]\r\n; note\r\nk=1\r\n\r\n[B]\r\n");
}

TEST(IniFile, LinesOutsideAnySectionAndLinesWithoutEqualsAreKeptButAreNoKeys) {
  // "stray=1" comes before any section and "just text" has no '='. Both stay in the text but are
  // never keys, not even under an empty section name.
  IniFile ini = FromText("stray=1\r\n[S]\r\njust text\r\nk=v\r\n");
  TWideStringList keys;
  ini.ReadSection(u"S", keys);
  EXPECT_EQ(Items(keys), (std::vector<WideString>{u"k"}));
  EXPECT_FALSE(ini.ValueExists(u"", u"stray"));
  EXPECT_EQ(ini.GetText(), u"stray=1\r\n[S]\r\njust text\r\nk=v\r\n");
}

TEST(IniFile, NamesMatchWithoutCaseIncludingNonAsciiLetters) {
  // Section and key names are trimmed and compared with full case folding, so "Größe" matches
  // "GRÖSSE" (ß folds to ss). The write keeps the file's own spelling of both names.
  IniFile ini = FromText("[Größe]\r\nÄnderung=1\r\n[ Spaced ]\r\n  key  =  v  \r\n");
  EXPECT_EQ(ini.ReadString(W("GRÖSSE"), W("änderung"), u""), u"1");
  EXPECT_TRUE(ini.SectionExists(W("größe")));
  EXPECT_EQ(ini.ReadString(u"spaced", u" KEY ", u""), u"v");
  ini.WriteString(W("GRÖSSE"), W("ÄNDERUNG"), u"2");
  EXPECT_EQ(ini.GetText(), W("[Größe]\r\nÄnderung=2\r\n[ Spaced ]\r\n  key  =  v  \r\n"));
}

TEST(IniFile, DuplicatesReadTheFirstAndRemovalTakesEveryCopy) {
  // [A] and [a] are copies of one section, and k and K are copies of one key in the first of them.
  // Reads and listings see only the first copy of each.
  IniFile ini = FromText("[A]\r\nk=1\r\nK=2\r\n[a]\r\nk=3\r\nz=9\r\n[B]\r\nb=1\r\n");
  EXPECT_EQ(ini.ReadString(u"A", u"k", u""), u"1");
  EXPECT_FALSE(ini.ValueExists(u"A", u"z"));  // only the first [A] is read
  TWideStringList list;
  ini.ReadSection(u"a", list);
  EXPECT_EQ(Items(list), (std::vector<WideString>{u"k"}));
  ini.ReadSectionValues(u"a", list);
  EXPECT_EQ(Items(list), (std::vector<WideString>{u"k=1"}));
  ini.ReadSections(list);
  EXPECT_EQ(Items(list), (std::vector<WideString>{u"A", u"B"}));

  // The write lands on the first copy, the one that reads see.
  ini.WriteString(u"a", u"K", u"7");
  EXPECT_EQ(ini.ReadString(u"A", u"k", u""), u"7");
  ini.DeleteKey(u"A", u"k");  // no hidden copy may come back
  EXPECT_EQ(ini.ReadString(u"A", u"k", u"none"), u"none");

  // Both [A] and [a] go, and nothing of them is left in the text.
  ini.EraseSection(u"a");
  EXPECT_FALSE(ini.SectionExists(u"A"));
  EXPECT_EQ(ini.GetText(), u"[B]\r\nb=1\r\n");
}

TEST(IniFile, ListingsDropLaterCopiesAsLookUpsDo) {
  // The listings keep the first of names that match as look-ups match them,
  // non-ASCII letters and full case folding included.
  const struct {
    const char* text;
    std::vector<WideString> sections;
    std::vector<WideString> keys;  // of the first section
  } cases[] = {
      {"[Größe]\r\nÄ=1\r\nä=2\r\n[GRÖSSE]\r\n[größe]\r\n", {W("Größe")}, {W("Ä")}},
      {"[k]\r\nk=1\r\n\u212A=2\r\nK=3\r\n[\u212A]\r\n[x]\r\n", {u"k", u"x"}, {u"k"}},
      {"[Ab]\r\nb=1\r\na=1\r\nB=2\r\n[aB]\r\n[ab ]\r\n[Ac]\r\n", {u"Ab", u"Ac"}, {u"b", u"a"}},
  };
  for (const auto& c : cases) {
    IniFile ini = FromText(c.text);
    TWideStringList list;
    ini.ReadSections(list);
    EXPECT_EQ(Items(list), c.sections) << c.text;
    ini.ReadSection(c.sections[0], list);
    EXPECT_EQ(Items(list), c.keys) << c.text;
    ini.ReadSectionValues(c.sections[0], list);
    // ReadSectionValues gives name=value pairs in the same order as ReadSection, each with the
    // value that ReadString returns for that key.
    ASSERT_EQ(list.Count(), int(c.keys.size())) << c.text;
    for (size_t i = 0; i < c.keys.size(); ++i)
      EXPECT_EQ(list.Strings(int(i)), c.keys[i] + u"=" + ini.ReadString(c.sections[0], c.keys[i], u"")) << c.text;
  }
}

TEST(IniFile, SectionListsAreInFileOrderAndReplaceTheListContent) {
  IniFile ini = FromText(
      "[Info]\r\nLanguage=Deutsch\r\n"
      "[Action_Copy]\r\nActionName=Kopieren\r\ncbMode_Item0=Schnell\r\nFunc_Sum=Summe\r\n"
      "[ActionTree]\r\nFiles=Dateien\r\n");
  TWideStringList list;
  // This entry is there to show that the listings replace the list's content rather than append to
  // it.
  list.Add(u"old");
  ini.ReadSections(list);
  EXPECT_EQ(Items(list), (std::vector<WideString>{u"Info", u"Action_Copy", u"ActionTree"}));
  ini.ReadSection(u"action_copy", list);
  EXPECT_EQ(Items(list), (std::vector<WideString>{u"ActionName", u"cbMode_Item0", u"Func_Sum"}));
  ini.ReadSectionValues(u"Action_Copy", list);
  EXPECT_EQ(list.Values(u"cbmode_item0"), u"Schnell");
  EXPECT_EQ(ini.ReadString(u"Action_Copy", u"func_Sum", u""), u"Summe");
  // A missing section empties the list rather than leaving it as it was.
  ini.ReadSection(u"Missing", list);
  EXPECT_EQ(list.Count(), 0);
}

TEST(IniFile, TextThatWouldReadBackDifferentlyIsRefusedAndChangesNothing) {
  // Each case would parse back as something else once written as a line: a ']' or a line break in
  // a section name, an empty key, a key containing '=' or starting with '[', ';' or '#', and a CR
  // or LF in a key or value.
  const std::tuple<WideString, WideString, WideString> cases[] = {
      {u"a]b", u"k", u"v"}, {u"a\r\nb", u"k", u"v"}, {u"S", u"", u"v"},     {u"S", u"a=b", u"v"},
      {u"S", u"[x", u"v"},  {u"S", u";x", u"v"},     {u"S", u"#x", u"v"},   {u"S", u"k\nx", u"v"},
      {u"S", u"k", u"a\nb"}, {u"S", u"k", u"a\rb"},
  };
  IniFile ini = FromText("[S]\r\nk=old\r\n");
  for (const auto& [section, key, value] : cases) {
    EXPECT_THROW(ini.WriteString(section, key, value), EIniFileException);
  }
  // Every refusal happens before any change, so the text and the Modified flag both stay as they
  // were.
  EXPECT_EQ(ini.GetText(), u"[S]\r\nk=old\r\n");
  EXPECT_FALSE(ini.Modified());
}

// ---- typed values --------------------------------------------------------------------

TEST(IniFile, ReadIntegerAcceptsDecimalAndHexAndFallsBackOnAnythingElse) {
  // Decimal numbers take surrounding spaces and a sign, and must fit the signed 32-bit range. Hex
  // with '$' or "0x" may use all 32 bits, so "$FFFFFFFF" reads as -1, while "$100000000" and
  // "2147483648" fall back. Trailing letters, fractions, empty text, a bare prefix and a space
  // after the sign also give the default.
  const std::pair<const char*, int32_t> cases[] = {
      {"12", 12},           {"  12  ", 12},           {"-7", -7},         {"+5", 5},
      {"$1F", 31},          {"$1f", 31},              {"0x10", 16},       {"0X10", 16},
      {"-$10", -16},        {"$FFFFFFFF", -1},        {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"2147483648", 99},   {"$100000000", 99},       {"12abc", 99},      {"abc", 99},
      {"1.5", 99},          {"", 99},                 {"$", 99},          {"0x", 99},
      {"- 1", 99},
  };
  for (const auto& [text, expected] : cases) {
    IniFile ini = FromText((std::string("[S]\r\nv=") + text + "\r\n").c_str());
    EXPECT_EQ(ini.ReadInteger(u"S", u"v", 99), expected) << '"' << text << '"';
  }
  IniFile ini;
  EXPECT_EQ(ini.ReadInteger(u"S", u"missing", -3), -3);
  // The lowest int32 is written in plain decimal, a form that reads back by the case above.
  ini.WriteInteger(u"S", u"n", -2147483647 - 1);
  EXPECT_EQ(ini.ReadString(u"S", u"n", u""), u"-2147483648");
}

TEST(IniFile, ReadBoolIsAnIntegerNotZero) {
  // Text that parses as an integer is true when nonzero, and anything else gives the default. That
  // is why "yes" with default false reads false, and "true" with default true reads true.
  const std::tuple<const char*, bool, bool> cases[] = {
      // text, default, expected
      {"1", false, true}, {"0", true, false}, {"2", false, true}, {"$0", true, false},
      {"yes", false, false}, {"true", true, true}, {"", true, true},
  };
  for (const auto& [text, def, expected] : cases) {
    IniFile ini = FromText((std::string("[S]\r\nb=") + text + "\r\n").c_str());
    EXPECT_EQ(ini.ReadBool(u"S", u"b", def), expected) << text;
  }
  IniFile ini;
  ini.WriteBool(u"S", u"t", true);
  ini.WriteBool(u"S", u"f", false);
  EXPECT_EQ(ini.GetText(), u"[S]\r\nt=1\r\nf=0\r\n");
}

TEST(IniFile, ReadFloatAcceptsPointAndComma) {
  // A point or a comma is taken as the decimal separator. Thousands separators, two separators,
  // missing mantissa or exponent digits, hex, and overflow such as "1e999" all give the default
  // 42, while INF and -inf are accepted in any case.
  const std::pair<const char*, double> cases[] = {
      {"1.5", 1.5},     {"1,5", 1.5},       {"-2.5e3", -2500}, {"1E-2", 0.01}, {".5", 0.5},
      {"5.", 5},        {"+3", 3},          {"abc", 42},       {"1,234.5", 42}, {"1.2.3", 42},
      {"e5", 42},       {"", 42},           {"1e", 42},        {"0x10", 42},    {"1e999", 42},
      {"INF", HUGE_VAL}, {"-inf", -HUGE_VAL},
  };
  for (const auto& [text, expected] : cases) {
    IniFile ini = FromText((std::string("[S]\r\nf=") + text + "\r\n").c_str());
    EXPECT_EQ(ini.ReadFloat(u"S", u"f", 42), expected) << '"' << text << '"';
  }
  IniFile ini = FromText("[S]\r\nf=NaN\r\n");
  EXPECT_TRUE(std::isnan(ini.ReadFloat(u"S", u"f", 42)));
}

TEST(IniFile, WriteFloatUsesAPointAndReadsBackExactly) {
  // The list covers the smallest subnormal and both infinities. Each must read back bit for bit,
  // so the writer has to emit enough digits.
  const double values[] = {0.1, -2.5, 3.0, 1e20, 1.0 / 3, 5e-324, 123456789.125, HUGE_VAL, -HUGE_VAL};
  for (double v : values) {
    IniFile ini;
    ini.WriteFloat(u"S", u"f", v);
    EXPECT_EQ(ini.ReadString(u"S", u"f", u"").find(u','), WideString::npos);
    EXPECT_EQ(ini.ReadFloat(u"S", u"f", 0), v) << v;
  }
  IniFile ini;
  ini.WriteFloat(u"S", u"a", 0.1);
  ini.WriteFloat(u"S", u"b", 3.0);
  ini.WriteFloat(u"S", u"c", std::nan(""));
  // The written text is the shortest form that reads back exactly: "0.1" rather than a long
  // expansion, and "3" without a fraction.
  EXPECT_EQ(ini.ReadString(u"S", u"a", u""), u"0.1");
  EXPECT_EQ(ini.ReadString(u"S", u"b", u""), u"3");
  EXPECT_TRUE(std::isnan(ini.ReadFloat(u"S", u"c", 0)));
}

TEST(IniFile, ModifiedFollowsRealChanges) {
  IniFile ini = FromText("[S]\r\nk=v\r\n");
  EXPECT_FALSE(ini.Modified());
  // Writing an unchanged value, deleting a missing key and erasing a missing section are not
  // changes. LoadFromText later resets the flag.
  ini.WriteString(u"s", u"K", u"v");  // the same value
  ini.DeleteKey(u"S", u"missing");
  ini.EraseSection(u"missing");
  EXPECT_FALSE(ini.Modified());
  ini.DeleteKey(u"S", u"k");
  EXPECT_TRUE(ini.Modified());
  ini.LoadFromText(u"[X]\r\n");
  EXPECT_FALSE(ini.Modified());
}

// ---- files ------------------------------------------------------------------------------

class IniFileOnDisk : public TempDirTest {};

TEST_F(IniFileOnDisk, UnchangedFileIsWrittenBackByteForByte) {
  std::string bytes = "; c\r\n[A]\r\nx = 1\r\n\r\n[B]\r\ny=2\r\n";
  WriteFileAtomic(Path("a.ini"), bytes);
  IniFile ini;
  // A file without a mark loads as Ansi. Saving it unchanged reproduces every byte, including the
  // spaces around '=' and the blank line.
  ini.LoadFromFile(Path("a.ini"));
  EXPECT_EQ(ini.FileName(), Path("a.ini"));
  EXPECT_EQ(ini.Encoding(), TextEncoding::Ansi);
  ini.SaveToFile(Path("b.ini"));
  EXPECT_EQ(ReadFileBytes(Path("b.ini")), bytes);
}

TEST_F(IniFileOnDisk, Utf16FileIsReadAndWrittenBackAsUtf16) {
  WideString text = W("[Info]\r\nLanguage=Deutsch\r\n[Action_Zählen]\r\nActionName=Zählen\r\n");
  // The encoding is detected from the file's bytes. After the save the file still starts with the
  // FF FE mark, and the lines that were not changed decode as before.
  WriteFileAtomic(Path("German_Plugins.plg"), EncodeText(text, TextEncoding::Utf16LE, true));
  IniFile ini;
  ini.LoadFromFile(Path("German_Plugins.plg"));
  EXPECT_EQ(ini.Encoding(), TextEncoding::Utf16LE);
  EXPECT_EQ(ini.ReadString(W("action_zählen"), u"actionname", u""), W("Zählen"));
  ini.WriteString(u"Info", u"Language", W("Österreichisch"));
  ini.SaveToFile(Path("German_Plugins.plg"));

  std::string bytes = ReadFileBytes(Path("German_Plugins.plg"));
  EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
  DecodedText back = DecodeText(bytes);
  EXPECT_EQ(back.text, W("[Info]\r\nLanguage=Österreichisch\r\n[Action_Zählen]\r\nActionName=Zählen\r\n"));
}

TEST_F(IniFileOnDisk, NewFilesUseTheEncodingSettingExistingOnesTheirOwn) {
  IniFile plain;
  // Loading a missing file leaves an empty model and raises nothing. A new file is written in the
  // encoding given to SetEncoding, and with none set it is plain 8-bit. An existing file keeps the
  // encoding it was read in, whatever SetEncoding said.
  plain.LoadFromFile(Path("new.ini"));  // missing: empty, no error
  plain.WriteString(u"Info", u"Language", u"English");
  plain.SaveToFile(Path("new.ini"));
  EXPECT_EQ(ReadFileBytes(Path("new.ini")), "[Info]\r\nLanguage=English\r\n");

  IniFile wide;
  wide.SetEncoding(TextEncoding::Utf16LE);
  wide.LoadFromFile(Path("new16.ini"));
  wide.WriteString(u"Info", u"Language", u"English");
  wide.SaveToFile(Path("new16.ini"));
  EXPECT_EQ(ReadFileBytes(Path("new16.ini")).substr(0, 2), "\xFF\xFE");

  IniFile existing;
  existing.SetEncoding(TextEncoding::Utf16LE);
  existing.LoadFromFile(Path("new.ini"));  // an 8-bit file stays 8-bit
  existing.SaveToFile(Path("new.ini"));
  EXPECT_EQ(ReadFileBytes(Path("new.ini")), "[Info]\r\nLanguage=English\r\n");
}

TEST_F(IniFileOnDisk, EightBitFileBecomesUtf16RatherThanLoseACharacter) {
  // Under ISO-8859-1, "café" fits in one byte per character (é is E9). The Japanese text does not
  // fit, so the next save switches the whole file to UTF-16LE, and the earlier value still reads
  // back.
  CodePageScope latin1("ISO-8859-1");
  IniFile ini;
  ini.WriteString(u"S", u"k", W("café"));
  ini.SaveToFile(Path("l.ini"));
  EXPECT_EQ(ReadFileBytes(Path("l.ini")), "[S]\r\nk=caf\xE9\r\n");

  ini.WriteString(u"S", u"j", W("日本"));
  ini.SaveToFile(Path("l.ini"));
  IniFile back;
  back.LoadFromFile(Path("l.ini"));
  EXPECT_EQ(back.Encoding(), TextEncoding::Utf16LE);
  EXPECT_EQ(back.ReadString(u"S", u"j", u""), W("日本"));
  EXPECT_EQ(back.ReadString(u"S", u"k", u""), W("café"));
}

TEST_F(IniFileOnDisk, UnreadableFileRaisesAndKeepsTheContent) {
  fs::create_directories(dir_ / "folder.ini");
  IniFile ini = FromText("[Keep]\r\nk=v\r\n");
  try {
    // A folder cannot be loaded: the error quotes the path and the system text for
    // ERROR_ACCESS_DENIED, and the model keeps its earlier content.
    ini.LoadFromFile(Path("folder.ini"));
    FAIL() << "loaded a folder";
  } catch (const EFOpenError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot open file \"" + Path("folder.ini") + "\". Access is denied.");
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  }
  EXPECT_EQ(ini.GetText(), u"[Keep]\r\nk=v\r\n");
}

// What a retrying loader needs: a locked file fails with the sharing
// violation and leaves everything as it was, and the same call succeeds once
// the lock is gone.
TEST_F(IniFileOnDisk, LockedFileFailsLoadAndSaveUntilReleased) {
  WriteFileAtomic(Path("locked.ini"), "[S]\r\nk=disk\r\n");
  IniFile ini = FromText("[S]\r\nk=memory\r\n");
  {
    // While another stream holds the file exclusively, the load fails with the sharing violation
    // and the in-memory value "memory" survives.
    TFileStream other(Path("locked.ini"), fmOpenReadWrite | fmShareExclusive);
    try {
      ini.LoadFromFile(Path("locked.ini"));
      FAIL() << "loaded a locked file";
    } catch (const EFOpenError& e) {
      EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
      EXPECT_EQ(std::string(e.what()), "Cannot open file \"" + Path("locked.ini") + "\". " +
                                           SysErrorMessage(ERROR_SHARING_VIOLATION));
    }
    EXPECT_EQ(ini.ReadString(u"S", u"k", u""), u"memory");
  }
  {
    // A reader that denies writing blocks the save, and the bytes on disk stay as they were.
    TFileStream reader(Path("locked.ini"), fmOpenRead | fmShareDenyWrite);
    EXPECT_THROW(ini.SaveToFile(Path("locked.ini")), EFCreateError);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(ReadFileBytes(Path("locked.ini")), "[S]\r\nk=disk\r\n");
  }
  // Both streams are closed by now, so the same call that failed before succeeds.
  ini.LoadFromFile(Path("locked.ini"));
  EXPECT_EQ(ini.ReadString(u"S", u"k", u""), u"disk");
}

TEST_F(IniFileOnDisk, SaveIntoAMissingFolderFailsWithThePathText) {
  IniFile ini;
  ini.WriteString(u"S", u"k", u"v");
  try {
    // The folder is missing, so the save fails with the path-not-found text. The folder is not
    // created, and the model stays modified.
    ini.SaveToFile(Path("nofolder/x.ini"));
    FAIL() << "saved";
  } catch (const EFCreateError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Cannot create file \"" + Path("nofolder/x.ini") + "\". The system cannot find the path specified.");
  }
  EXPECT_TRUE(ini.Modified());  // nothing was saved
  EXPECT_FALSE(fs::exists(dir_ / "nofolder"));
}

}  // namespace

namespace {

// UTF-16 bytes of a wide text, unit by unit, written out here rather than by
// the encoder under test.
std::string Utf16Bytes(std::u16string_view text, bool bigEndian) {
  // The mark comes first, then each 16-bit unit split into its two bytes in the chosen order. For
  // example, u'A' (0x0041) becomes 00 41 big-endian and 41 00 little-endian.
  std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (char16_t c : text) {
    char hi = char(c >> 8), lo = char(c & 0xFF);
    out += bigEndian ? hi : lo;
    out += bigEndian ? lo : hi;
  }
  return out;
}

}  // namespace

TEST_F(IniFileOnDisk, ResavingKeepsTheEncodingTheMarkAndTheBytesOfUntouchedLines) {
  struct Case {
    const char* name;
    const char* codePage;
    std::string before;  // the file; its line "k=1" becomes "k=2"
    std::string after;
    TextEncoding encoding;
  };
  // The lone surrogate in the comment cannot be encoded as valid text. The UTF-16 cases show that
  // it still comes back unchanged in a line that was not rewritten.
  const WideString wideBefore = u"; \xD800 lone\r\n[A]\r\nname=Z\u00E4hlen\r\nk=1\r\n";
  const WideString wideAfter = u"; \xD800 lone\r\n[A]\r\nname=Z\u00E4hlen\r\nk=2\r\n";
  // In every case only the "k" line changes, and bytes that are invalid in the code page or the
  // encoding survive in the other lines. A UTF-8 mark keeps the file UTF-8 even with bad bytes
  // after it.
  const Case cases[] = {
      {"no mark, bytes invalid in UTF-8", "UTF-8", "; \xFF\xC3(\r\n[A]\r\nbad=\x80x\r\nk=1\r\n",
       "; \xFF\xC3(\r\n[A]\r\nbad=\x80x\r\nk=2\r\n", TextEncoding::Ansi},
      {"no mark, bytes the code page lacks", "WINDOWS-1252", "[A]\r\nbad=\x81\x8D caf\xE9\r\nk=1\r\n",
       "[A]\r\nbad=\x81\x8D caf\xE9\r\nk=2\r\n", TextEncoding::Ansi},
      {"UTF-8 mark, invalid bytes", "UTF-8", "\xEF\xBB\xBF[A]\r\nbad=\xE2\x82 \xC3\xA9\r\nk=1\r\n",
       "\xEF\xBB\xBF[A]\r\nbad=\xE2\x82 \xC3\xA9\r\nk=2\r\n", TextEncoding::Utf8},
      {"UTF-16LE mark", "UTF-8", Utf16Bytes(wideBefore, false), Utf16Bytes(wideAfter, false), TextEncoding::Utf16LE},
      {"UTF-16BE mark", "UTF-8", Utf16Bytes(wideBefore, true), Utf16Bytes(wideAfter, true), TextEncoding::Utf16BE},
      // Lines ending in LF alone come back with CR LF, as every saved line.
      {"no mark, LF lines", "UTF-8", "[A]\nbad=\xFE\nk=1", "[A]\r\nbad=\xFE\r\nk=2\r\n", TextEncoding::Ansi},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The code page is set per case, because the 8-bit cases decide their encoding from it.
    CodePageScope codePage(c.codePage);
    WriteFileAtomic(Path("e.ini"), c.before);
    IniFile ini;
    ini.LoadFromFile(Path("e.ini"));
    EXPECT_EQ(ini.Encoding(), c.encoding);
    ini.WriteString(u"A", u"k", u"2");
    ini.SaveToFile(Path("e.ini"));
    EXPECT_EQ(ReadFileBytes(Path("e.ini")), c.after);
  }
}

TEST_F(IniFileOnDisk, AChangedLineIsConvertedAndItsOldBytesAreNotReused) {
  // The changed line is written from its new text, even where the old one
  // had bytes the code page does not know.
  WriteFileAtomic(Path("c.ini"), "[A]\r\nbad=\xFF\r\nkeep=\xFE\r\n");
  IniFile ini;
  ini.LoadFromFile(Path("c.ini"));
  // The new value is encoded from its text (here as the bytes C3 A9) and the old FF byte is
  // dropped. The untouched "keep" line still holds its FE byte, and the new section is added after
  // a blank line.
  ini.WriteString(u"A", u"bad", W("é"));
  ini.WriteString(u"B", u"new", u"1");
  ini.SaveToFile(Path("c.ini"));
  EXPECT_EQ(ReadFileBytes(Path("c.ini")), "[A]\r\nbad=\xC3\xA9\r\nkeep=\xFE\r\n\r\n[B]\r\nnew=1\r\n");
}

TEST(IniFile, ManyRewritesKeepTheTextRight) {
  // Rewriting values over and over makes the old texts waste that is
  // reclaimed on the way; what reads back must not notice.
  IniFile ini = FromText("; head\r\n[A]\r\nx=0\r\n\r\n[B]\r\ny=0\r\n");
  // Each round overwrites x, y and tmp. Every thousandth round deletes tmp first, so it is added
  // again at the end of [B].
  for (int i = 1; i <= 5000; ++i) {
    ini.WriteInteger(u"A", u"x", i);
    ini.WriteInteger(u"B", u"y", -i);
    if (i % 1000 == 0) ini.DeleteKey(u"B", W("tmp"));
    ini.WriteString(u"B", u"tmp", u"long enough to make waste quickly");
  }
  ini.EraseSection(u"C");
  EXPECT_EQ(ini.GetText(),
            W("; head\r\n[A]\r\nx=5000\r\n\r\n[B]\r\ny=-5000\r\ntmp=long enough to make waste quickly\r\n"));
  // Erasing [A] also removes the blank line that followed it. The head comment stays because it
  // comes before the section header.
  ini.EraseSection(u"a");
  EXPECT_EQ(ini.GetText(), W("; head\r\n[B]\r\ny=-5000\r\ntmp=long enough to make waste quickly\r\n"));
}

TEST(IniFile, LongSectionsAndManySectionsMatchAsShortOnesDo) {
  // Long sections and files of many sections are looked up through indexes;
  // first copies, case folding, removal and where new keys go must not
  // change with the length.
  std::string text = "[Big]\r\n";
  // [Big] holds 40 keys plus a later copy of k5 under "K5", a non-ASCII key and a trailing
  // comment. After it come 300 sections, then later copies of s7 (as "S7") and a section named
  // Größe.
  for (int i = 0; i < 40; ++i) text += "k" + std::to_string(i) + "=" + std::to_string(i) + "\r\n";
  text += "K5=later copy\r\nÄnderung=1\r\n; trailing comment\r\n\r\n";
  for (int i = 0; i < 300; ++i) text += "[s" + std::to_string(i) + "]\r\nv=" + std::to_string(i) + "\r\n";
  text += "[S7]\r\nv=later copy\r\n[Größe]\r\nx=1\r\n";
  IniFile ini = FromText(text.c_str());

  const struct {
    const char* section;
    const char* key;
    const char* value;
  } reads[] = {
      {"big", "K0", "0"},       {"BIG", "k39", "39"},   {"Big", "k5", "5"},      {"Big", "ÄNDERUNG", "1"},
      {"Big", "k40", "none"},   {"s0", "v", "0"},       {"s7", "v", "7"},        {"S299", "V", "299"},
      {"GRÖSSE", "X", "1"},     {"s300", "v", "none"},  {" s12 ", " v ", "12"},
  };
  // Every read must find the first copy: "Big/k5" gives "5", not "later copy", and "s7" gives "7".
  // Names outside the lists, k40 and s300, give the default.
  for (const auto& r : reads)
    EXPECT_EQ(ini.ReadString(W(r.section), W(r.key), u"none"), W(r.value)) << r.section << "/" << r.key;

  // The write changes the first K5. The new key goes after Änderung, the last key, and before the
  // trailing comment.
  ini.WriteString(u"BIG", u"K5", u"five");
  ini.WriteString(u"big", u"new", u"n");
  EXPECT_EQ(ini.ReadString(u"Big", u"k5", u""), u"five");
  EXPECT_NE(ini.GetText().find(W("Änderung=1\r\nnew=n\r\n; trailing comment\r\n")), WideString::npos);
  // Both copies of k5 go, and k6 next to them is untouched. Writing k5 again adds it at the end of
  // the keys, after "new".
  ini.DeleteKey(u"Big", u"k5");  // every copy
  EXPECT_EQ(ini.ReadString(u"Big", u"K5", u"gone"), u"gone");
  EXPECT_EQ(ini.ReadString(u"Big", u"k6", u""), u"6");
  ini.WriteString(u"Big", u"k5", u"back");
  EXPECT_NE(ini.GetText().find(W("new=n\r\nk5=back\r\n; trailing")), WideString::npos);

  // Removing both copies shifts every later section. The lookups after it check that s8 and Größe
  // are still found.
  ini.EraseSection(u"s7");  // both copies; the sections after it move
  EXPECT_FALSE(ini.SectionExists(u"S7"));
  EXPECT_EQ(ini.ReadString(u"s8", u"v", u""), u"8");
  EXPECT_EQ(ini.ReadString(W("größe"), u"x", u""), u"1");
  ini.WriteString(u"Fresh", u"a", u"1");
  // Both writes fold to the same new section, so a single [Fresh] holds the value 2.
  ini.WriteString(u"fresh", u"A", u"2");
  EXPECT_EQ(ini.ReadString(u"FRESH", u"a", u""), u"2");
  TWideStringList list;
  ini.ReadSections(list);
  // The count is Big, the 299 s sections left after removing s7, Größe and Fresh.
  EXPECT_EQ(list.Count(), 1 + 299 + 1 + 1);
}

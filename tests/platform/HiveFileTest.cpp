// Check: a hive's text form gives back every value byte for byte, reads the
// registry editor's UTF-16 and UTF-8 exports, matches keys without regard to
// case while keeping it, and refuses damaged text with a clear error instead
// of crashing or guessing.
#include "platform/HiveFile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace platform;
using rtl::WideString;

namespace {

// Turns a list of byte values into a byte string, so the tests can hold NULs and high bytes
// without escapes.
std::string Bytes(std::initializer_list<int> list) {
  std::string out;
  for (int b : list) out.push_back(char(b));
  return out;
}

// Encodes each UTF-16 unit low byte first, optionally behind the FF FE mark; it makes the UTF-16
// inputs the reader must take.
std::string Utf16Le(std::u16string_view text, bool bom = true) {
  std::string out = bom ? "\xFF\xFE" : "";
  for (char16_t c : text) {
    out.push_back(char(c & 0xFF));
    out.push_back(char(c >> 8));
  }
  return out;
}

// Starts at index 2 to skip the mark FormatHive writes, and joins byte pairs low byte first; a
// trailing odd byte is dropped.
WideString DecodeUtf16Le(const std::string& bytes) {
  WideString out;
  for (size_t i = 2; i + 1 < bytes.size(); i += 2)
    out.push_back(char16_t(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  return out;
}

// Every parse uses the same root name and file name, so error messages begin with the hive
// "test.reg".
std::unique_ptr<RegKeyNode> Parse(const std::string& bytes) {
  return ParseHive(bytes, u"HKEY_CURRENT_USER", "test.reg");
}

// Every value of every key, in order, as "path|name|type|hex bytes" lines.
void Flatten(const RegKeyNode& k, const std::string& path, std::vector<std::string>& out) {
  // A line per key, even one with no values, so empty keys count in the comparison.
  out.push_back("key " + path);
  for (const auto& v : k.Values()) {
    std::string hex;
    for (unsigned char c : v.data) {
      char b[4];
      std::snprintf(b, sizeof b, "%02x", c);
      hex += b;
    }
    out.push_back(path + "|" + rtl::Utf16ToUtf8(v.name) + "|" + std::to_string(v.type) + "|" + hex);
  }
  // Sub-keys are visited in stored order, joined with backslashes, so key order is compared too.
  for (const auto& s : k.SubKeys()) Flatten(*s, path + "\\" + rtl::Utf16ToUtf8(s->Name()), out);
}

std::vector<std::string> Flat(const RegKeyNode& root) {
  std::vector<std::string> out;
  Flatten(root, rtl::Utf16ToUtf8(root.Name()), out);
  return out;
}

// A tree with one value of each kind the text form must carry.
std::unique_ptr<RegKeyNode> EveryType() {
  // Each value is chosen to push the text form to a different spelling; StringData's bytes end in
  // a UTF-16 NUL, as the hex(2) line below shows.
  auto root = std::make_unique<RegKeyNode>(u"HKEY_CURRENT_USER");
  root->SetValue(u"", REG_SZ, StringData(u"root default"));
  RegKeyNode& k = root->Make({u"Software", u"Corvanta", u"Types"});
  k.SetValue(u"", REG_SZ, StringData(u"default value"));
  k.SetValue(u"Plain", REG_SZ, StringData(u"C:\\Path \"quoted\" \u00C4\u4E2D"));
  k.SetValue(u"Empty", REG_SZ, StringData(u""));
  k.SetValue(u"Expand", REG_EXPAND_SZ, StringData(u"%HOME%\\x"));
  k.SetValue(u"Dword", REG_DWORD, DwordData(0xDEADBEEF));
  k.SetValue(u"Qword", REG_QWORD, Bytes({1, 2, 3, 4, 5, 6, 7, 0x80}));
  k.SetValue(u"Binary", REG_BINARY, Bytes({0, 0xFF, 0x10}));
  k.SetValue(u"EmptyBinary", REG_BINARY, "");
  // "one" and "two" each end in a NUL, and the two extra zero bytes close the list.
  k.SetValue(u"Multi", REG_MULTI_SZ, StringData(u"one") + StringData(u"two") + std::string(2, '\0'));
  // Forms the quotes cannot carry: they must fall back to byte lists.
  k.SetValue(u"OddString", REG_SZ, Bytes({0x41, 0x00, 0x42}));
  k.SetValue(u"NoTerminator", REG_SZ, Bytes({0x41, 0x00}));
  k.SetValue(u"InnerNul", REG_SZ, Bytes({0x41, 0, 0, 0, 0x42, 0, 0, 0}));
  k.SetValue(u"LineBreak", REG_SZ, StringData(u"a\r\nb"));
  k.SetValue(u"LoneSurrogate", REG_SZ, StringData(std::u16string(1, char16_t(0xD800))));
  // Two bytes cannot be written as dword:, so this must come out as hex(4).
  k.SetValue(u"ShortDword", REG_DWORD, Bytes({7, 0}));
  k.SetValue(u"BigEndian", REG_DWORD_BIG_ENDIAN, Bytes({0, 0, 0, 1}));
  k.SetValue(u"None", REG_NONE, "");
  k.SetValue(u"HighType", 0x12345678u, Bytes({9}));
  // Quotes, a backslash and '=' in a name must be escaped inside its quotes.
  k.SetValue(u"Name \"with\" \\ and =", REG_SZ, StringData(u"v"));
  // A real value named "@" must stay quoted so it is not read back as the default value.
  k.SetValue(u"@", REG_SZ, StringData(u"not the default"));
  std::string big;
  // 300 bytes force the byte list across several lines.
  for (int i = 0; i < 300; ++i) big.push_back(char(i * 7));
  k.SetValue(u"LongBinary", REG_BINARY, big);
  root->Make({u"Software", u"Empty Key"});
  // Leading and trailing spaces and a ']' inside a key name must survive the key line.
  root->Make({u"Software", u" spaced ] name "});
  return root;
}

}  // namespace

// Reading back gives the same values, and writing again gives the same bytes, so neither side
// loses or invents anything.
TEST(HiveFile, EveryValueTypeRoundTripsByteForByte) {
  auto tree = EveryType();
  std::string bytes = FormatHive(*tree);
  auto back = Parse(bytes);
  EXPECT_EQ(Flat(*back), Flat(*tree));
  // Writing what was read gives the same file.
  EXPECT_EQ(FormatHive(*back), bytes);
}

TEST(HiveFile, WritesTheRegistryEditorForm) {
  std::string bytes = FormatHive(*EveryType());
  ASSERT_GE(bytes.size(), 2u);
  // The output is UTF-16 little-endian behind its byte-order mark.
  EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
  WideString text = DecodeUtf16Le(bytes);
  std::string utf8 = rtl::Utf16ToUtf8(text);
  // The file starts with the header, a blank line, then the root key and its default value as @.
  EXPECT_EQ(utf8.rfind("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER]\r\n@=\"root default\"\r\n", 0),
            0u);
  const char* lines[] = {
      "[HKEY_CURRENT_USER\\Software\\Corvanta\\Types]\r\n@=\"default value\"\r\n",
      "\"Plain\"=\"C:\\\\Path \\\"quoted\\\" \u00C4\u4E2D\"\r\n",
      "\"Empty\"=\"\"\r\n",
      "\"Expand\"=hex(2):25,00,48,00,4f,00,4d,00,45,00,25,00,5c,00,78,00,00,00\r\n",
      "\"Dword\"=dword:deadbeef\r\n",
      "\"Qword\"=hex(b):01,02,03,04,05,06,07,80\r\n",
      "\"Binary\"=hex:00,ff,10\r\n",
      "\"EmptyBinary\"=hex:\r\n",
      "\"Multi\"=hex(7):6f,00,6e,00,65,00,00,00,74,00,77,00,6f,00,00,00,00,00\r\n",
      "\"OddString\"=hex(1):41,00,42\r\n",
      "\"LineBreak\"=hex(1):61,00,0d,00,0a,00,62,00,00,00\r\n",
      "\"ShortDword\"=hex(4):07,00\r\n",
      "\"None\"=hex(0):\r\n",
      "\"HighType\"=hex(12345678):09\r\n",
      "\"Name \\\"with\\\" \\\\ and =\"=\"v\"\r\n",
      "\"@\"=\"not the default\"\r\n",
      "[HKEY_CURRENT_USER\\Software\\Empty Key]\r\n\r\n",
      "[HKEY_CURRENT_USER\\Software\\ spaced ] name ]\r\n",
  };
  for (const char* line : lines) EXPECT_NE(utf8.find(line), std::string::npos) << line;
  // Long byte lists go on over lines of at most 80 columns.
  size_t start = 0;
  while (start < utf8.size()) {
    size_t end = utf8.find("\r\n", start);
    if (end == std::string::npos) end = utf8.size();
    EXPECT_LE(end - start, 80u) << utf8.substr(start, end - start);
    start = end + 2;
  }
  // A wrapped byte list ends a line with a comma and backslash and goes on after a two-space
  // indent.
  EXPECT_NE(utf8.find(",\\\r\n  "), std::string::npos);
}

// One export read three ways, UTF-16 with a mark, UTF-8 with a mark and UTF-8 with bare line
// feeds, must give the same tree.
TEST(HiveFile, ReadsUtf16AndUtf8ExportsAlike) {
  // The text mixes a comment, indented value lines, spaces around '=', a tab-indented continuation
  // and upper-case dword digits, all of which must be taken.
  const std::u16string text =
      u"Windows Registry Editor Version 5.00\r\n"
      u"\r\n"
      u"; a comment\r\n"
      u"[HKEY_CURRENT_USER\\Software\\T\u00E9st]\r\n"
      u"\"S\"=\"x\\\\y\"\r\n"
      u"\"D\"=dword:0000002A\r\n"
      u"  \"B\" = hex:01,02,\\\r\n"
      u"    03,04,\\\r\n"
      u"\t05\r\n"
      u"@=\"def\"\r\n"
      u"\"Q\"=hex(b):ff,00,00,00,00,00,00,00\r\n";
  // Drops every carriage return to make the LF-only copy.
  std::string lf;
  for (char c : rtl::Utf16ToUtf8(text))
    if (c != '\r') lf.push_back(c);
  auto fromUtf16 = Parse(Utf16Le(text));
  auto fromUtf8Bom = Parse("\xEF\xBB\xBF" + rtl::Utf16ToUtf8(text));
  auto fromUtf8Lf = Parse(lf);
  EXPECT_EQ(Flat(*fromUtf8Bom), Flat(*fromUtf16));
  EXPECT_EQ(Flat(*fromUtf8Lf), Flat(*fromUtf16));

  const RegKeyNode* k = fromUtf16->Find({u"Software", u"T\u00E9st"});
  ASSERT_NE(k, nullptr);
  ASSERT_NE(k->FindValue(u"S"), nullptr);
  // The file's doubled backslash is read as one.
  EXPECT_EQ(k->FindValue(u"S")->data, StringData(u"x\\y"));
  // 0000002A is 42.
  EXPECT_EQ(k->FindValue(u"D")->data, DwordData(42));
  EXPECT_EQ(k->FindValue(u"B")->type, REG_BINARY);
  EXPECT_EQ(k->FindValue(u"B")->data, Bytes({1, 2, 3, 4, 5}));
  EXPECT_EQ(k->FindValue(u"")->data, StringData(u"def"));
  EXPECT_EQ(k->FindValue(u"Q")->type, REG_QWORD);
}

// Later lines name existing keys in other cases, including non-ASCII letters, and must land in the
// key first written.
TEST(HiveFile, KeysAndValuesMatchWithoutCaseAndKeepTheirFirstCase) {
  std::string text =
      "Windows Registry Editor Version 5.00\n"
      "[HKEY_CURRENT_USER\\Software\\Abc]\n"
      "\"Name\"=\"1\"\n"
      "[hkey_current_user\\SOFTWARE\\aBC\\Def]\n"
      "[HKEY_CURRENT_USER\\software\\ABC]\n"
      "\"NAME\"=\"2\"\n"
      "[HKEY_CURRENT_USER\\\u00C4rger]\n"
      "[HKEY_CURRENT_USER\\\u00E4RGER\\\u03A3\u03A4]\n"
      "[HKEY_CURRENT_USER\\\u00C4rger\\\u03C3\u03C4]\n";
  auto root = Parse(text);
  // Four spellings give only two top keys, each keeping its first spelling.
  ASSERT_EQ(root->SubKeys().size(), 2u);
  EXPECT_EQ(root->SubKeys()[0]->Name(), u"Software");
  EXPECT_EQ(root->SubKeys()[1]->Name(), u"\u00C4rger");
  const RegKeyNode* abc = root->Find({u"SOFTWARE", u"abc"});
  ASSERT_NE(abc, nullptr);
  EXPECT_EQ(abc->Name(), u"Abc");
  ASSERT_EQ(abc->SubKeys().size(), 1u);
  EXPECT_EQ(abc->SubKeys()[0]->Name(), u"Def");
  // The later value replaced the earlier one in place, keeping its name.
  ASSERT_EQ(abc->Values().size(), 1u);
  EXPECT_EQ(abc->Values()[0].name, u"Name");
  EXPECT_EQ(abc->Values()[0].data, StringData(u"2"));
  const RegKeyNode* greek = root->Find({u"\u00E4rger", u"\u03C3\u03C4"});
  ASSERT_NE(greek, nullptr);
  EXPECT_EQ(greek->Name(), u"\u03A3\u03A4");
  // The Greek names match across case, so Ärger holds a single sub-key.
  EXPECT_EQ(root->SubKeys()[1]->SubKeys().size(), 1u);
}

// Setting "B" replaces "b" in place: the first name and position stay while the type changes to
// DWORD.
TEST(HiveFile, NodeOperationsKeepOrderAndIgnoreCase) {
  RegKeyNode k(u"root");
  k.SetValue(u"b", REG_SZ, StringData(u"1"));
  k.SetValue(u"A", REG_SZ, StringData(u"2"));
  k.SetValue(u"B", REG_DWORD, DwordData(3));
  ASSERT_EQ(k.Values().size(), 2u);
  EXPECT_EQ(k.Values()[0].name, u"b");
  EXPECT_EQ(k.Values()[0].type, REG_DWORD);
  EXPECT_TRUE(k.RemoveValue(u"a"));
  // A second removal finds nothing and returns false.
  EXPECT_FALSE(k.RemoveValue(u"a"));
  EXPECT_EQ(k.Values().size(), 1u);
  k.SubKey(u"Zeta");
  k.SubKey(u"alpha");
  // SubKey returns the existing node for a name in another case instead of adding one.
  EXPECT_EQ(&k.SubKey(u"ZETA"), k.FindSubKey(u"zeta"));
  ASSERT_EQ(k.SubKeys().size(), 2u);
  EXPECT_EQ(k.SubKeys()[0]->Name(), u"Zeta");
  EXPECT_TRUE(k.RemoveSubKey(u"ALPHA"));
  EXPECT_EQ(k.SubKeys().size(), 1u);
}

// Every third name (0, 3, ..., 48: 17 of 50) is removed, then lookups in other cases must still
// find the 33 left at their new positions.
TEST(HiveFile, LookUpsStayRightAfterRemovalsFromTheMiddle) {
  RegKeyNode k(u"root");
  constexpr int kCount = 50;
  auto name = [](int i) { return rtl::Utf8ToUtf16("Name" + std::to_string(i)); };
  for (int i = 0; i < kCount; ++i) {
    k.SetValue(name(i), REG_DWORD, DwordData(uint32_t(i)));
    k.SubKey(name(i)).SetValue(u"", REG_DWORD, DwordData(uint32_t(i)));
  }
  for (int i = 0; i < kCount; i += 3) {
    ASSERT_TRUE(k.RemoveValue(rtl::WideUpperCase(name(i))));
    ASSERT_TRUE(k.RemoveSubKey(name(i)));
  }
  size_t pos = 0;
  for (int i = 0; i < kCount; ++i) {
    const RegValue* v = k.FindValue(rtl::WideLowerCase(name(i)));
    const RegKeyNode* sub = k.FindSubKey(name(i));
    if (i % 3 == 0) {
      EXPECT_EQ(v, nullptr) << i;
      EXPECT_EQ(sub, nullptr) << i;
      continue;
    }
    ASSERT_NE(v, nullptr) << i;
    ASSERT_NE(sub, nullptr) << i;
    EXPECT_EQ(v->data, DwordData(uint32_t(i)));
    // pos counts survivors so far: i = 4 comes after 1 and 2, so it must sit at index 2.
    EXPECT_EQ(v, &k.Values()[pos]);
    EXPECT_EQ(sub, k.SubKeys()[pos].get());
    EXPECT_EQ(sub->FindValue(u"")->data, DwordData(uint32_t(i)));
    ++pos;
  }
  EXPECT_EQ(pos, k.Values().size());
  // A name added after the removals goes at the end and is found there.
  k.SetValue(u"Late", REG_DWORD, DwordData(7));
  // An added name goes at the end and is found there under another case.
  EXPECT_EQ(k.FindValue(u"LATE"), &k.Values().back());
}

// One damaged input: a label for the trace, its bytes, and text the error must contain.
struct DamagedCase {
  const char* label;
  std::string bytes;
  std::string message;  // what the error must say after the file's name
};

TEST(HiveFile, DamagedTextIsRefusedWithItsLine) {
  const std::string h = "Windows Registry Editor Version 5.00\n";
  const std::string k = h + "[HKEY_CURRENT_USER\\A]\n";
  const DamagedCase cases[] = {
      {"empty file", "", "is damaged: the header \"Windows Registry Editor Version 5.00\" is missing"},
      {"no header", "[HKEY_CURRENT_USER\\A]\n", "(line 1): the first line must be"},
      {"old form", "REGEDIT4\n", "(line 1): the old \"REGEDIT4\" form is not supported"},
      {"value before key", h + "\"x\"=\"y\"\n", "(line 2): a value comes before any key"},
      {"other root", h + "[HKEY_LOCAL_MACHINE\\A]\n", "(line 2): the key \"HKEY_LOCAL_MACHINE\\A\" does not belong"},
      {"unclosed key", h + "[HKEY_CURRENT_USER\\A\n", "(line 2): a key line must end with \"]\""},
      {"empty key name", h + "[HKEY_CURRENT_USER\\A\\\\B]\n", "(line 2): the key \"HKEY_CURRENT_USER\\A\\\\B\" has an empty name"},
      {"long key name", h + "[HKEY_CURRENT_USER\\" + std::string(256, 'x') + "]\n", "(line 2): a key name is longer"},
      {"deleted key", h + "[-HKEY_CURRENT_USER\\A]\n", "(line 2): deleting a key is not allowed"},
      {"deleted value", k + "\"x\"=-\n", "(line 3): deleting a value is not allowed"},
      {"unclosed name", k + "\"x=\"y\"\n", "(line 3): \"=\" expected"},
      {"missing equals", k + "\"x\" \"y\"\n", "(line 3): \"=\" expected after the value name"},
      {"unclosed text", k + "\"x\"=\"y\n", "(line 3): a quoted text is not closed"},
      {"bad escape", k + "\"x\"=\"a\\nb\"\n", "(line 3): unknown escape \"\\n\""},
      {"text after quote", k + "\"x\"=\"a\" b\n", "(line 3): text after the closing quote"},
      {"long dword", k + "\"x\"=dword:123456789\n", "(line 3): a dword value needs 1 to 8 hex digits"},
      {"bad dword", k + "\"x\"=dword:12g4\n", "(line 3): a dword value needs"},
      {"bad byte", k + "\"x\"=hex:01,2x,03\n", "(line 3): bad byte \"2x\""},
      {"empty byte", k + "\"x\"=hex:01,,03\n", "(line 3): bad byte \"\""},
      {"bad byte on a later line", k + "\"x\"=hex:01,\\\n  zz\n", "(line 3): bad byte \"zz\""},
      {"bad type", k + "\"x\"=hex(q):01\n", "(line 3): a value type hex(N) needs"},
      {"unknown data", k + "\"x\"=word:1\n", "(line 3): unknown value data \"word:1\""},
      {"continuation at end", k + "\"x\"=hex:01,\\\n", "(line 3): the byte list goes on past the end of the file"},
      {"stray line", k + "x=1\n", "(line 3): unexpected line \"x=1\""},
      {"bad utf8", k + "\"x\"=\"\xC3\x28\"\n", "(line 3): the text is not valid UTF-8"},
      {"nul in text", k + std::string("\"x\"=\"a\0b\"\n", 11), "(line 3): the text holds a NUL character"},
      {"odd utf16", Utf16Le(u"Windows Registry Editor Version 5.00\r\n") + "x",
       "is damaged: UTF-16 text with an odd number of bytes"},
      {"utf16be", "\xFE\xFF", "is damaged: UTF-16 big-endian text is not supported"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    try {
      Parse(c.bytes);
      // Reached only when Parse returned without throwing.
      ADD_FAILURE() << "accepted";
    } catch (const ERegistryException& e) {
      std::string msg = e.MessageUtf8();
      EXPECT_EQ(msg.rfind("Registry hive \"test.reg\" ", 0), 0u) << msg;
      EXPECT_NE(msg.find(c.message), std::string::npos) << msg;
      // The class name is checked too, as scripts see it.
      EXPECT_STREQ(e.ClassName(), "ERegistryException");
    }
  }
}

TEST(HiveFile, TooDeepKeysAreRefused) {
  std::string path = "HKEY_CURRENT_USER";
  // kMaxKeyDepth + 1 levels below the root are refused; the loop below adds exactly kMaxKeyDepth,
  // which is accepted.
  for (size_t i = 0; i <= kMaxKeyDepth; ++i) path += "\\k";
  EXPECT_THROW(Parse("Windows Registry Editor Version 5.00\n[" + path + "]\n"), ERegistryException);
  path = "HKEY_CURRENT_USER";
  for (size_t i = 0; i < kMaxKeyDepth; ++i) path += "\\k";
  EXPECT_NO_THROW(Parse("Windows Registry Editor Version 5.00\n[" + path + "]\n"));
}

// Cut and changed files either read or give the registry error; nothing else
// (no crash, no other exception) may come out of the reader.
TEST(HiveFile, CutOrChangedFilesNeverEscapeTheError) {
  // good is the formatted file as UTF-8 without its mark; utf16 is the raw UTF-16 output.
  std::string good = rtl::Utf16ToUtf8(DecodeUtf16Le(FormatHive(*EveryType())));
  std::string utf16 = FormatHive(*EveryType());
  // Mostly characters that carry meaning in the text form, with a NUL, a non-UTF-8 byte and a
  // plain letter; each changed position takes one by its index mod 10.
  const char replacements[] = {'\0', '\\', '"', ',', '[', ']', '\n', '=', '\xFF', 'z'};
  // Only the registry error is caught: any other exception fails the test, and a crash ends it.
  auto probe = [](const std::string& bytes) {
    try {
      Parse(bytes);
    } catch (const ERegistryException&) {
    }
  };
  // Cuts every 3 bytes in UTF-8 and every 5 in UTF-16, so odd lengths and cuts inside characters
  // both occur.
  for (size_t cut = 0; cut <= good.size(); cut += 3) probe(good.substr(0, cut));
  for (size_t cut = 0; cut <= utf16.size(); cut += 5) probe(utf16.substr(0, cut));
  for (size_t pos = 0; pos < good.size(); pos += 2) {
    std::string changed = good;
    changed[pos] = replacements[pos % sizeof replacements];
    probe(changed);
  }
}

// Key names run from 1 to 255 units with no backslash or line break; value names may be empty and
// hold backslashes but no CR or NUL, and 16384 units are too long.
TEST(HiveFile, NameRules) {
  EXPECT_TRUE(ValidKeyName(u"a"));
  EXPECT_TRUE(ValidKeyName(std::u16string(255, u'x')));
  EXPECT_FALSE(ValidKeyName(u""));
  EXPECT_FALSE(ValidKeyName(std::u16string(256, u'x')));
  EXPECT_FALSE(ValidKeyName(u"a\\b"));
  EXPECT_FALSE(ValidKeyName(u"a\nb"));
  EXPECT_TRUE(ValidValueName(u""));
  EXPECT_TRUE(ValidValueName(u"a\\b"));
  EXPECT_FALSE(ValidValueName(u"a\rb"));
  EXPECT_FALSE(ValidValueName(std::u16string(1, u'\0')));
  EXPECT_FALSE(ValidValueName(std::u16string(16384, u'x')));
}

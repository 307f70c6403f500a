// Check: the binary XML form is read and written byte for byte as other programs expect, bad input gives its error and a cleared document (never a crash), text XML and byte-order marks are handled, and LoadXmlDocument's missing/empty/locked cases behave.
#include "forall/BinaryXml.h"
#include "forall/XmlTextWriter.h"
#include "rtl/AtomicFile.h"
#include "rtl/Exceptions.h"

#include <gtest/gtest.h>

#include "TempDirTest.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <filesystem>

using namespace forall;
using rtl::Variant;
namespace fs = std::filesystem;

namespace {

// Builds test input byte by byte: hex pairs, ASCII text, or ASCII text as
// UTF-16LE units.
struct Bytes {
  std::string s;
  Bytes& h(std::string_view hex) {
    int nibble = -1;
    for (char c : hex) {
      if (c == ' ') continue;
      int v = std::isdigit(uint8_t(c)) ? c - '0' : std::toupper(uint8_t(c)) - 'A' + 10;
      if (nibble < 0) {
        nibble = v;
      } else {
        s.push_back(char(nibble * 16 + v));
        nibble = -1;
      }
    }
    return *this;
  }
  Bytes& a(std::string_view ascii) {
    s.append(ascii);
    return *this;
  }
  Bytes& w(std::string_view ascii) {
    for (char c : ascii) {
      s.push_back(c);
      s.push_back('\0');
    }
    return *this;
  }
};

std::string Hex(std::string_view b) {
  std::string out;
  char buf[4];
  for (char c : b) {
    std::snprintf(buf, sizeof buf, "%02X ", unsigned(uint8_t(c)));
    out += buf;
  }
  return out;
}

// The error text of what a load of these bytes raises ("" when it loads).
// A failed load must leave the document empty, on the name table it had.
std::string LoadError(std::string_view bytes) {
  XmlDocument doc = XmlDocument::Create(u"Before");
  const XmlNameTable* table = &doc.NameTable();
  try {
    LoadXmlFromBytes(doc, bytes);
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(doc.ChildCount(), 0u) << "a failed load left content";
    EXPECT_EQ(doc.AttributeCount(), 0u);
    EXPECT_EQ(&doc.NameTable(), table);
    EXPECT_EQ(doc.NameTable().Find(u"Before"), 5);
    return e.what();
  }
  return "";
}

// Checks a written name table independently of the reader: the first five
// names are the fixed ones, buckets ascend, and every id is listed once, in
// the bucket its name (as a reader decodes it) hashes to.
void CheckWrittenNameTable(const std::string& bytes) {
  ASSERT_GT(bytes.size(), 18u);
  ASSERT_EQ(bytes.substr(0, 14), kBinaryXmlHeader);
  bool wide = (uint8_t(bytes[14]) & 1) != 0;
  size_t pos = 18;
  int32_t n = ReadPackedCount(bytes, pos);
  std::vector<std::u16string> names;
  for (int32_t i = 0; i < n; ++i) {
    int32_t len = ReadPackedCount(bytes, pos);
    if (wide) {
      std::u16string s;
      for (int32_t k = 0; k < len; ++k) s.push_back(char16_t(uint8_t(bytes[pos + 2 * k]) | uint8_t(bytes[pos + 2 * k + 1]) << 8));
      pos += size_t(len) * 2;
      names.push_back(s);
    } else {
      names.push_back(rtl::AnsiToWide(bytes.substr(pos, size_t(len))));
      pos += size_t(len);
    }
  }
  ASSERT_GE(names.size(), 5u);
  EXPECT_EQ(names[0], u"#text");
  EXPECT_EQ(names[1], u"#cdata-section");
  EXPECT_EQ(names[2], u"#comment");
  EXPECT_EQ(names[3], u"#document");
  EXPECT_EQ(names[4], u"xml");
  int32_t buckets = ReadPackedCount(bytes, pos);
  int32_t used = ReadPackedCount(bytes, pos);
  std::vector<int> seen(names.size(), 0);
  int32_t previous = -1;
  for (int32_t k = 0; k < used; ++k) {
    int32_t bucket = ReadPackedCount(bytes, pos);
    EXPECT_GT(bucket, previous);
    previous = bucket;
    int32_t len = ReadPackedCount(bytes, pos);
    int32_t last = -1;
    for (int32_t i = 0; i < len; ++i) {
      int32_t id;
      std::memcpy(&id, bytes.data() + pos, 4);
      pos += 4;
      ASSERT_GE(id, 0);
      ASSERT_LT(size_t(id), names.size());
      EXPECT_GT(id, last) << "ids in a bucket keep the order of addition";
      last = id;
      ++seen[size_t(id)];
      EXPECT_EQ(XmlNameTable::Hash(names[size_t(id)]) % uint32_t(buckets), uint32_t(bucket))
          << rtl::Utf16ToUtf8(names[size_t(id)]);
    }
  }
  for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], 1) << "id " << i;
}

// ---- the file built by hand from the layout --------------------------------------

// Names 5.. in the order a writer meets them in the tree, so a document built
// through the API gets the same ids.
std::string HandBuiltFile() {
  Bytes b;
  b.a("< binary-xml >").h("00 00 00 00");                    // header, options 0
  b.h("0D");                                                // 13 names
  b.h("05").a("#text").h("0E").a("#cdata-section").h("08").a("#comment");
  b.h("09").a("#document").h("03").a("xml");
  b.h("04").a("Root").h("04").a("Text").h("03").a("Int").h("04").a("Bool");  // 5..8
  b.h("05").a("Float").h("03").a("Big").h("03").a("Hex").h("05").a("Child");  // 9..12
  b.h("90 00");                                             // 4096 buckets
  b.h("0D");                                                // 13 in use, ascending:
  b.h("81 56 01 09000000");                                 //  342 Float
  b.h("83 28 01 00000000");                                 //  808 #text
  b.h("85 2B 01 07000000");                                 // 1323 Int
  b.h("86 B2 01 0A000000");                                 // 1714 Big
  b.h("87 B6 01 02000000");                                 // 1974 #comment
  b.h("87 EC 01 08000000");                                 // 2028 Bool
  b.h("8A C2 01 01000000");                                 // 2754 #cdata-section
  b.h("8C F1 01 04000000");                                 // 3313 xml
  b.h("8D 65 01 06000000");                                 // 3429 Text
  b.h("8D 82 01 03000000");                                 // 3458 #document
  b.h("8E 04 01 05000000");                                 // 3588 Root
  b.h("8E 24 01 0C000000");                                 // 3620 Child
  b.h("8F C5 01 0B000000");                                 // 4037 Hex
  // document body: no attributes, two children
  b.h("00 02");
  b.h("07 04 1E").a("version=\"1.0\" encoding=\"utf-8\"").h("00 00");  // declaration
  b.h("01 05 00");                                          // element Root, no own value
  b.h("06");                                                // six attributes
  b.h("06 08 02 E9 00 AC 20");                              //  Text  = "é€" (code 8, UTF-16)
  b.h("07 03 FB FF FF FF");                                 //  Int   = -5
  b.h("08 0B FF FF");                                       //  Bool  = true
  b.h("09 05 00 00 00 00 00 00 04 40");                     //  Float = 2.5
  b.h("0A 14 9A 78 56 34 12 00 00 00");                     //  Big   = 0x123456789A
  b.h("0B 81 00 08").a("0000BEEF");                         //  Hex   = "0000BEEF" (code 256)
  b.h("04");                                                // four children
  b.h("01 0C 03 2A 00 00 00 00 00");                        //  Child, own value 42, empty body
  b.h("03 08 05").w("hello");                               //  text "hello"
  b.h("04 03").a("x<y");                                    //  CDATA
  b.h("08 04").a("note");                                   //  comment
  return b.s;
}

void BuildHandBuiltModel(XmlDocument& doc) {
  doc = XmlDocument::Create(u"Root");
  XmlElement& root = *doc.DocumentElement();
  root.SetAttr(u"Text", u"é€");
  root.SetIntAttr(u"Int", -5);
  root.SetBoolAttr(u"Bool", true);
  root.SetFloatAttr(u"Float", 2.5);
  root.SetInt64Attr(u"Big", 0x123456789A);
  root.SetHexAttr(u"Hex", 0xBEEF);
  root.AppendElement(u"Child").SetValue(Variant(int32_t(42)));
  root.AppendText(Variant(u"hello"));
  root.AppendCData(u"x<y");
  root.AppendComment(u"note");
}

}  // namespace

TEST(BinaryXml, HandBuiltFileReadsIntoTheModel) {
  XmlDocument doc;
  LoadXmlFromBytes(doc, HandBuiltFile());
  EXPECT_EQ(doc.AttributeCount(), 0u);
  ASSERT_EQ(doc.ChildCount(), 2u);
  const XmlProcessingInstruction* decl = doc.Child(0).AsProcessingInstruction();
  ASSERT_NE(decl, nullptr);
  EXPECT_EQ(decl->Target(), u"xml");
  EXPECT_EQ(decl->Data(), u"version=\"1.0\" encoding=\"utf-8\"");
  const XmlElement* root = doc.DocumentElement();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->Name(), u"Root");
  EXPECT_TRUE(root->Value().IsEmpty());

  const std::vector<XmlAttribute> expected = {
      {u"Text", Variant(u"é€")},
      {u"Int", Variant(int32_t(-5))},
      {u"Bool", Variant(true)},
      {u"Float", Variant(2.5)},
      {u"Big", Variant(int64_t(0x123456789A))},
      {u"Hex", Variant::FromAnsi("0000BEEF")},
  };
  ASSERT_EQ(root->AttributeCount(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(root->Attributes()[i].name(), expected[i].name);
    EXPECT_TRUE(root->Attributes()[i].value() == expected[i].value) << rtl::Utf16ToUtf8(expected[i].name);
  }
  EXPECT_EQ(root->GetHexAttr(u"Hex"), 0xBEEFu);

  ASSERT_EQ(root->ChildCount(), 4u);
  const XmlElement* child = root->Child(0).AsElement();
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(child->Name(), u"Child");
  EXPECT_TRUE(child->Value() == Variant(int32_t(42)));
  EXPECT_EQ(child->ChildCount(), 0u);
  ASSERT_NE(root->Child(1).AsText(), nullptr);
  EXPECT_TRUE(root->Child(1).AsText()->Value() == Variant(u"hello"));
  ASSERT_NE(root->Child(2).AsCData(), nullptr);
  EXPECT_EQ(root->Child(2).AsCData()->Data(), u"x<y");
  ASSERT_NE(root->Child(3).AsComment(), nullptr);
  EXPECT_EQ(root->Child(3).AsComment()->Text(), u"note");

  // The file's names became the document's table.
  EXPECT_EQ(doc.NameTable().Count(), 13);
  EXPECT_EQ(doc.NameTable().Find(u"Hex"), 11);
}

TEST(BinaryXml, WriterReproducesTheHandBuiltFile) {
  const std::string file = HandBuiltFile();
  XmlDocument loaded;
  LoadXmlFromBytes(loaded, file);
  EXPECT_EQ(Hex(SaveXmlToBytes(loaded)), Hex(file));

  // The same model built through the API, on a fresh table.
  XmlDocument built;
  BuildHandBuiltModel(built);
  EXPECT_EQ(Hex(SaveXmlToBytes(built, 0)), Hex(file));
  CheckWrittenNameTable(SaveXmlToBytes(built, 0));
  CheckWrittenNameTable(SaveXmlToBytes(built, kBinaryXmlWideStrings));
}

TEST(BinaryXml, PackedCounts) {
  const struct {
    int32_t value;
    const char* bytes;
  } cases[] = {
      {0, "00"},
      {5, "05"},
      {127, "7F"},
      {128, "80 80"},
      {256, "81 00"},
      {300, "81 2C"},
      {8209, "A0 11"},
      {0x7EFF, "FE FF"},
      {0x7F00, "FF 00 7F 00 00"},  // the two-byte form would start with FF
      {0x7FFF, "FF FF 7F 00 00"},
      {0x8000, "FF 00 80 00 00"},
      {-1, "FF FF FF FF FF"},
      {INT32_MIN, "FF 00 00 00 80"},
      {INT32_MAX, "FF FF FF FF 7F"},
  };
  for (const auto& c : cases) {
    std::string expected = Bytes().h(c.bytes).s;
    std::string written;
    WritePackedCount(written, c.value);
    EXPECT_EQ(Hex(written), Hex(expected)) << c.value;
    std::string withTail = expected + "\x42";
    size_t pos = 0;
    EXPECT_EQ(ReadPackedCount(withTail, pos), c.value) << c.bytes;
    EXPECT_EQ(pos, expected.size()) << c.bytes;
    // Every shorter prefix is incomplete.
    for (size_t cut = 0; cut < expected.size(); ++cut) {
      size_t p = 0;
      EXPECT_THROW(ReadPackedCount(std::string_view(expected).substr(0, cut), p), rtl::EReadError) << c.bytes;
    }
  }
}

TEST(BinaryXml, TypedValueBytes) {
  const struct {
    Variant value;
    const char* bytes;  // type code and value bytes
  } cases[] = {
      {Variant(), "00"},
      {Variant::Null(), "01"},
      {Variant::FromSmallint(-2), "02 FE FF"},
      {Variant(int32_t(0x01020304)), "03 04 03 02 01"},
      {Variant::FromSingle(1.0f), "04 00 00 80 3F"},
      {Variant(-2.0), "05 00 00 00 00 00 00 00 C0"},
      {Variant::FromCurrencyScaled(10000), "06 10 27 00 00 00 00 00 00"},
      {Variant::FromDate(1.5), "07 00 00 00 00 00 00 F8 3F"},
      {Variant(u"Aé"), "08 02 41 00 E9 00"},
      {Variant(u""), "08 00"},
      {Variant(false), "0B 00 00"},
      {Variant(true), "0B FF FF"},
      {Variant::FromShortInt(-1), "10 FF"},
      {Variant::FromByte(200), "11 C8"},
      {Variant::FromWord(0xABCD), "12 CD AB"},
      {Variant(uint32_t(0xDEADBEEF)), "13 EF BE AD DE"},
      {Variant(int64_t(-2)), "14 FE FF FF FF FF FF FF FF"},
      {Variant::FromAnsi("ab"), "81 00 02 61 62"},
      {Variant::FromBytes({0, 255}), "A0 11 02 00 FF"},
  };
  for (const auto& c : cases) {
    XmlDocument doc;
    doc.SetAttrValue(u"v", c.value);  // a document attribute: the body ends the file
    std::string bytes = SaveXmlToBytes(doc);
    // ... attribute count 1, name id 5, the value, child count 0.
    std::string tail = Bytes().h("01 05").h(c.bytes).h("00").s;
    ASSERT_GE(bytes.size(), tail.size());
    EXPECT_EQ(Hex(bytes.substr(bytes.size() - tail.size())), Hex(tail)) << c.bytes;
    XmlDocument back;
    LoadXmlFromBytes(back, bytes);
    ASSERT_TRUE(back.FindAttr(u"v").has_value());
    EXPECT_TRUE(*back.FindAttr(u"v") == c.value) << c.bytes;
  }
}

TEST(BinaryXml, WriterRefusesWhatTheFormCannotHold) {
  XmlDocument doc = XmlDocument::Create(u"R");
  doc.DocumentElement()->SetAttrValue(u"u", Variant::FromUInt64(1));
  try {
    SaveXmlToBytes(doc);
    ADD_FAILURE() << "no error";
  } catch (const rtl::Exception& e) {
    EXPECT_STREQ(e.what(), "Write value error: Invalid type");
  }

  XmlDocument deep;
  XmlBody* at = &deep;
  for (int i = 0; i < kXmlMaxDepth; ++i) at = &at->AppendElement(u"E");
  EXPECT_NO_THROW(SaveXmlToBytes(deep));
  at->AppendProcessingInstruction(u"p", u"");  // one level too many
  EXPECT_THROW(SaveXmlToBytes(deep), rtl::EWriteError);
}

// ---- strings and the code page ------------------------------------------------------

class BinaryXmlCodePage : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = rtl::CodePage();
    rtl::SetCodePage("CP1252");
  }
  void TearDown() override { rtl::SetCodePage(saved_); }
  std::string saved_;
};

TEST_F(BinaryXmlCodePage, TextAttributeKeepsUnicodeWhileNamesGoThroughTheCodePage) {
  XmlDocument doc = XmlDocument::Create(u"Größe€Ω");
  doc.DocumentElement()->SetAttr(u"Caption", u"Ωμέγα €");
  doc.DocumentElement()->AppendComment(u"Ω");
  std::string bytes = SaveXmlToBytes(doc, 0);
  // The name is stored as code-page bytes: ö=F6, ß=DF, €=80, Ω has no byte.
  EXPECT_NE(bytes.find(Bytes().h("07 47 72 F6 DF 65 80 3F").s), std::string::npos) << Hex(bytes);
  CheckWrittenNameTable(bytes);

  XmlDocument back;
  LoadXmlFromBytes(back, bytes);
  EXPECT_EQ(back.DocumentElement()->Name(), u"Größe€?");
  EXPECT_EQ(back.DocumentElement()->GetAttr(u"Caption"), u"Ωμέγα €");
  EXPECT_EQ(back.DocumentElement()->Child(0).AsComment()->Text(), u"?");

  // With options bit 0 every string is UTF-16 and nothing is lost.
  LoadXmlFromBytes(back, SaveXmlToBytes(doc, kBinaryXmlWideStrings));
  EXPECT_EQ(back.DocumentElement()->Name(), u"Größe€Ω");
}

TEST_F(BinaryXmlCodePage, NamesTheCodePageMergesAreWrittenAsOneConsistentTable) {
  // "aΩ" and "aΨ" both become "a?" in the code page. The written table must
  // still list each name in the bucket of the text a reader gets back, and a
  // second save must give the same bytes.
  XmlDocument doc = XmlDocument::Create(u"R");
  doc.DocumentElement()->AppendElement(u"aΩ");
  doc.DocumentElement()->AppendElement(u"aΨ");
  std::string first = SaveXmlToBytes(doc, 0);
  CheckWrittenNameTable(first);
  XmlDocument back;
  LoadXmlFromBytes(back, first);
  EXPECT_EQ(back.DocumentElement()->Child(1).AsElement()->Name(), u"a?");
  EXPECT_EQ(Hex(SaveXmlToBytes(back, 0)), Hex(first));
}

TEST_F(BinaryXmlCodePage, AttributesWhoseNamesTheCodePageMergesAreWrittenFolded) {
  // "aΩ" and "aΨ" both become "a?": a reader folds them into the first
  // place, the later value winning, so the writer writes them that way and
  // a document read back saves to the same bytes.
  XmlDocument doc;
  XmlElement& e = doc.AppendElement(u"R");
  e.SetAttr(u"aΩ", u"1");
  e.SetAttr(u"b", u"2");
  e.SetAttr(u"aΨ", u"3");
  std::string first = SaveXmlToBytes(doc, 0);
  XmlDocument back;
  LoadXmlFromBytes(back, first);
  const XmlElement& r = *back.DocumentElement();
  ASSERT_EQ(r.AttributeCount(), 2u);
  EXPECT_EQ(r.Attributes()[0].name(), u"a?");
  EXPECT_EQ(r.Attributes()[0].value(), Variant(WideString(u"3")));
  EXPECT_EQ(r.Attributes()[1].name(), u"b");
  EXPECT_EQ(Hex(SaveXmlToBytes(back, 0)), Hex(first));
  // With UTF-16 strings nothing merges.
  LoadXmlFromBytes(back, SaveXmlToBytes(doc, kBinaryXmlWideStrings));
  EXPECT_EQ(back.DocumentElement()->AttributeCount(), 3u);
}

// Found by the fuzz target: a file whose name table holds two empty names
// and a name with a lone surrogate (so its names are written through the
// code page) gave two attributes the empty name's id on the first save, and
// the next load folded them.
TEST(BinaryXml, FuzzTwoEmptyNamesResaveToTheSameBytes) {
  XmlDocument doc;
  XmlElement& e = doc.AppendElement(u"R");
  e.SetIntAttr(u"x", 1);
  std::string bytes = SaveXmlToBytes(doc, kBinaryXmlWideStrings);
  // Names 5.. are "R" and "x": make "R" a lone surrogate and add two empty
  // names (ids 7, 8) by hand, then point two more attributes at them.
  std::string table = Bytes().h("01 00 D8").s;  // "R" -> U+D800
  size_t r = bytes.find(Bytes().h("01 52 00").s);
  ASSERT_NE(r, std::string::npos);
  bytes.replace(r, 3, table);
  bytes[18] = char(uint8_t(bytes[18]) + 2);  // the name count
  size_t afterNames = r + 3 + 3;             // past "R" and "x"
  bytes.insert(afterNames, Bytes().h("00 00").s);
  // The element's body: one attribute (id 6, integer 1) becomes three.
  size_t body = bytes.find(Bytes().h("01 06 03 01 00 00 00").s, afterNames);
  ASSERT_NE(body, std::string::npos);
  bytes.replace(body, 7, Bytes().h("03 06 03 01 00 00 00 07 03 02 00 00 00 08 03 03 00 00 00").s);
  XmlDocument loaded;
  LoadXmlFromBytes(loaded, bytes);
  ASSERT_EQ(loaded.DocumentElement()->AttributeCount(), 3u);
  std::string first = SaveXmlToBytes(loaded, 0);
  XmlDocument again;
  LoadXmlFromBytes(again, first);
  EXPECT_EQ(again.DocumentElement()->AttributeCount(), 2u);
  EXPECT_EQ(again.DocumentElement()->GetIntAttr(u""), 3);
  EXPECT_EQ(Hex(SaveXmlToBytes(again, 0)), Hex(first));
}

// Found by the fuzz target: an options-1 file whose name holds a lone
// surrogate, saved again with options 0, got its bucket from the wide name
// while the bytes held U+FFFD, so the table disagreed with the hash.
TEST(BinaryXml, FuzzLoneSurrogateNameResavedWithOptions0) {
  Bytes b;
  b.a("< binary-xml >").h("01 00 00 00 06");
  b.h("05").w("#text").h("0E").w("#cdata-section").h("08").w("#comment").h("09").w("#document").h("03").w("xml");
  b.h("02 48 00 65 DF");  // "H" + U+DF65
  b.h("90 00 00");        // 4096 buckets, none listed (the reader rebuilds them)
  b.h("00 01 01 05 00 00 00");  // one element named by id 5
  XmlDocument doc;
  LoadXmlFromBytes(doc, b.s);
  EXPECT_EQ(doc.DocumentElement()->Name(), (std::u16string{u'H', char16_t(0xDF65)}));
  std::string first = SaveXmlToBytes(doc, 0);
  CheckWrittenNameTable(first);
  XmlDocument again;
  LoadXmlFromBytes(again, first);
  EXPECT_EQ(Hex(SaveXmlToBytes(again, 0)), Hex(first));
}

// ---- own value and children ---------------------------------------------------------

TEST(BinaryXml, EightBitTextsOfCommentsCDataAndInstructionsComeBackWhole) {
  // Under UTF-8 these texts are written as UTF-8 bytes and widened on the
  // way back: plain ASCII directly, anything else through the code page.
  struct Restore {
    std::string codePage = rtl::CodePage();
    ~Restore() { rtl::SetCodePage(codePage); }
  } restore;
  rtl::SetCodePage("UTF-8");
  XmlDocument doc;
  XmlElement& root = doc.AppendElement(u"R");
  root.AppendComment(u"plain");
  root.AppendComment(u"Größe Ω");
  root.AppendCData(u"é<");
  root.AppendProcessingInstruction(u"pi", u"naïve");
  XmlDocument back;
  LoadXmlFromBytes(back, SaveXmlToBytes(doc, 0));
  const XmlElement& r = *back.DocumentElement();
  ASSERT_EQ(r.ChildCount(), 4u);
  EXPECT_EQ(r.Child(0).AsComment()->Text(), u"plain");
  EXPECT_EQ(r.Child(1).AsComment()->Text(), u"Größe Ω");
  EXPECT_EQ(r.Child(2).AsCData()->Data(), u"é<");
  EXPECT_EQ(r.Child(3).AsProcessingInstruction()->Data(), u"naïve");
}

TEST(BinaryXml, ValuesOfEveryLengthComeBackWhole) {
  // Lengths around each step of the reader's copy, in units of two bytes
  // (UTF-16 text) and of one (byte arrays).
  const size_t lengths[] = {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 100, 127, 128, 129, 300};
  XmlDocument doc;
  XmlElement& root = doc.AppendElement(u"R");
  for (size_t n : lengths) {
    XmlElement& e = root.AppendElement(u"V");
    WideString text;
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < n; ++i) {
      text.push_back(char16_t(0x3B1 + i % 40));  // no two neighbours alike, high bytes set
      bytes.push_back(uint8_t(i * 7 + 1));
    }
    e.SetAttr(u"t", text);
    e.SetAttrValue(u"b", Variant::FromBytes(bytes));
  }
  XmlDocument back;
  LoadXmlFromBytes(back, SaveXmlToBytes(doc));
  const XmlElement& r = *back.DocumentElement();
  ASSERT_EQ(r.ChildCount(), std::size(lengths));
  for (size_t k = 0; k < std::size(lengths); ++k) {
    const XmlElement& was = *doc.DocumentElement()->Child(k).AsElement();
    const XmlElement& now = *r.Child(k).AsElement();
    EXPECT_EQ(now.GetAttr(u"t"), was.GetAttr(u"t")) << lengths[k];
    EXPECT_EQ(now.FindAttr(u"b"), was.FindAttr(u"b")) << lengths[k];
  }
}

TEST(BinaryXml, OwnValueIsWrittenOnlyWithoutChildren) {
  XmlDocument doc;
  XmlElement& both = doc.AppendElement(u"A");  // id 5
  both.SetValue(Variant(int32_t(7)));
  both.AppendComment(u"c");
  XmlElement& only = doc.AppendElement(u"B");  // id 6
  only.SetValue(Variant(int32_t(7)));
  std::string bytes = SaveXmlToBytes(doc);
  std::string body = Bytes()
                         .h("00 02")
                         .h("01 05 00 00 01 08 01").a("c")  // A: empty value, its comment
                         .h("01 06 03 07 00 00 00 00 00")   // B: keeps 7
                         .s;
  EXPECT_EQ(Hex(bytes.substr(bytes.size() - body.size())), Hex(body));
  XmlDocument back;
  LoadXmlFromBytes(back, bytes);
  EXPECT_TRUE(back.Child(0).AsElement()->Value().IsEmpty());
  EXPECT_EQ(back.Child(0).AsElement()->ChildCount(), 1u);
  EXPECT_TRUE(back.Child(1).AsElement()->Value() == Variant(int32_t(7)));
}

// ---- save, load, save -----------------------------------------------------------------

TEST(BinaryXml, SaveLoadSaveGivesTheSameBytes) {
  XmlDocument doc;
  BuildHandBuiltModel(doc);
  XmlElement& extra = doc.DocumentElement()->AppendElement(u"Extra");
  extra.AppendProcessingInstruction(u"pi", u"data").SetIntAttr(u"n", 1);
  extra.SetAttrValue(u"d", Variant::FromDate(45000.25));
  for (uint32_t options : {0u, kBinaryXmlWideStrings, 0x80000000u}) {
    std::string first = SaveXmlToBytes(doc, options);
    XmlDocument back;
    LoadXmlFromBytes(back, first);
    EXPECT_EQ(Hex(SaveXmlToBytes(back, options)), Hex(first)) << options;
  }
}

// A count may be written in any of its three forms; the reader takes each
// the same, wherever in the file the value lies.
TEST(BinaryXml, CountsReadTheSameInEveryForm) {
  const std::string file = HandBuiltFile();
  const std::string intAttr = Bytes().h("07 03 FB FF FF FF").s;  // Int = -5, one-byte counts
  const size_t at = file.find(intAttr);
  ASSERT_NE(at, std::string::npos);
  struct Case {
    const char* what;
    const char* hex;
  } cases[] = {
      {"two-byte name id and type", "80 07 80 03 FB FF FF FF"},
      {"five-byte name id and type", "FF 07 00 00 00 FF 03 00 00 00 FB FF FF FF"},
      {"five-byte type, two-byte name id", "80 07 FF 03 00 00 00 FB FF FF FF"},
  };
  for (const Case& c : cases) {
    std::string bytes = file;
    bytes.replace(at, intAttr.size(), Bytes().h(c.hex).s);
    XmlDocument doc;
    ASSERT_EQ(LoadError(bytes), "") << c.what;
    LoadXmlFromBytes(doc, bytes);
    EXPECT_EQ(doc.DocumentElement()->GetIntAttr(u"Int"), -5) << c.what;
    EXPECT_EQ(Hex(SaveXmlToBytes(doc)), Hex(file)) << c.what;
    // Near the end too: every cut of the longer file is still refused.
    for (size_t len = kBinaryXmlHeader.size() + 1; len < bytes.size(); ++len)
      EXPECT_EQ(LoadError(bytes.substr(0, len)), "Read data error") << c.what << ", cut at " << len;
  }
}

// ---- bad input -------------------------------------------------------------------------

TEST(BinaryXml, EveryTruncationIsAReadDataError) {
  const std::string file = HandBuiltFile();
  for (size_t len = kBinaryXmlHeader.size() + 1; len < file.size(); ++len)
    EXPECT_EQ(LoadError(file.substr(0, len)), "Read data error") << "cut at " << len;
  EXPECT_EQ(LoadError(file), "");
}

TEST(BinaryXml, HeaderAloneIsParsedAsTextAndFails) {
  std::string error = LoadError(kBinaryXmlHeader);
  EXPECT_NE(error, "");
  EXPECT_NE(error, "Read data error");  // the text parser's error, not the binary reader's
}

namespace {
// The start of a valid file up to the bucket records, with no name beyond the
// fixed five; `rest` follows the bucket count.
std::string FixedNamesThen(std::string_view rest) {
  Bytes b;
  b.a("< binary-xml >").h("00 00 00 00 05");
  b.h("05").a("#text").h("0E").a("#cdata-section").h("08").a("#comment").h("09").a("#document").h("03").a("xml");
  return b.s + Bytes().h(rest).s;
}
}  // namespace

TEST(BinaryXml, CorruptInputsGiveErrors) {
  const struct {
    const char* what;
    std::string bytes;
    const char* error;
  } cases[] = {
      {"huge name count", Bytes().a("< binary-xml >").h("00000000 FF FFFFFF7F").s, "Read data error"},
      {"negative name count", Bytes().a("< binary-xml >").h("00000000 FF FFFFFFFF").s, "Read data error"},
      {"negative string length", Bytes().a("< binary-xml >").h("00000000 01 FF FEFFFFFF").s, "Read data error"},
      {"wide string longer than the rest", Bytes().a("< binary-xml >").h("01000000 01 7F 41 00").s, "Read data error"},
      {"too few names", Bytes().a("< binary-xml >").h("00000000 01 05").a("#text").h("90 00 00 00 00").s,
       "BinaryXML read error: invalid name table"},
      {"wrong fixed name",
       Bytes().a("< binary-xml >").h("00000000 05 05").a("#TEXT").h("0E").a("#cdata-section").h("08").a("#comment")
           .h("09").a("#document").h("03").a("xml").h("90 00 00 00 00").s,
       "BinaryXML read error: invalid name table"},
      {"no buckets", FixedNamesThen("00 00 00 00"), "BinaryXML read error: invalid name table"},
      {"more used buckets than buckets", FixedNamesThen("01 02 00 01 00000000 00 01 01000000 00 00"),
       "BinaryXML read error: invalid name table"},
      {"bucket beyond the count", FixedNamesThen("02 01 02 01 00000000 00 00"),
       "BinaryXML read error: invalid name table"},
      {"buckets out of order", FixedNamesThen("04 02 02 01 00000000 01 01 01000000 00 00"),
       "BinaryXML read error: invalid name table"},
      {"id in a bucket out of range", FixedNamesThen("04 01 00 01 05000000 00 00"),
       "BinaryXML read error: invalid name table"},
      {"negative id in a bucket", FixedNamesThen("04 01 00 01 FFFFFFFF 00 00"),
       "BinaryXML read error: invalid name table"},
      {"huge bucket list", FixedNamesThen("90 00 01 00 FF FFFFFF7F"), "Read data error"},
      {"huge attribute count", FixedNamesThen("90 00 00 FF FFFFFF7F"), "Read data error"},
      {"huge child count", FixedNamesThen("90 00 00 00 FF 00000001"), "Read data error"},
      {"node kind 2", FixedNamesThen("90 00 00 00 01 02 00 00"), "BinaryXML read error: incorrect node type"},
      {"node kind 0", FixedNamesThen("90 00 00 00 01 00 00 00"), "BinaryXML read error: incorrect node type"},
      {"type code 9", FixedNamesThen("90 00 00 01 04 09 00"), "Read value error: Invalid type"},
      {"type code 21", FixedNamesThen("90 00 00 01 04 15 00"), "Read value error: Invalid type"},
      {"type code 0x2012", FixedNamesThen("90 00 00 01 04 A0 12 00"), "Read value error: Invalid type"},
      {"negative type code", FixedNamesThen("90 00 00 01 04 FF FFFFFFFF 00"), "Read value error: Invalid type"},
      // Lengths of attribute text with many bytes still behind them.
      {"negative attribute text length", FixedNamesThen("90 00 00 01 04 08 FF FFFFFFFF" + std::string(24, '0')),
       "Read data error"},
      {"huge attribute text length", FixedNamesThen("90 00 00 01 04 08 FF FFFFFF7F" + std::string(24, '0')),
       "Read data error"},
      {"attribute text longer than the rest", FixedNamesThen("90 00 00 01 04 08 20" + std::string(60, '0')),
       "Read data error"},
      {"element name id out of range", FixedNamesThen("90 00 00 00 01 01 05 00 00 00"),
       "BinaryXML read error: name identifier out of range"},
      {"attribute name id out of range", FixedNamesThen("90 00 00 01 FF 00000080 00 00"),
       "BinaryXML read error: name identifier out of range"},
      {"attribute name id of one byte out of range", FixedNamesThen("90 00 00 01 05 03 00000000" + std::string(24, '0')),
       "BinaryXML read error: name identifier out of range"},
  };
  for (const auto& c : cases) EXPECT_EQ(LoadError(c.bytes), c.error) << c.what;

  // Sanity of the prefix itself: the same bytes with a valid tail load.
  EXPECT_EQ(LoadError(FixedNamesThen("90 00 00 01 04 08 00 01 01 FF FFFFFFFF 00 00 00")), "");
}

TEST(BinaryXml, NestingIsBounded) {
  auto nested = [](int depth) {
    std::string s = FixedNamesThen("90 00 00 00");  // ... no document attributes
    // Per level: one child, an element named "xml" (id 4), no value, no attributes.
    for (int i = 0; i < depth; ++i) s += Bytes().h("01 01 04 00 00").s;
    return s + '\0';  // the innermost element has no children
  };
  EXPECT_EQ(LoadError(nested(kXmlMaxDepth)), "");
  EXPECT_EQ(LoadError(nested(kXmlMaxDepth + 1)), "BinaryXML read error: nesting deeper than 256 levels");
  EXPECT_EQ(LoadError(nested(100000)), "BinaryXML read error: nesting deeper than 256 levels");

  std::string text;
  for (int i = 0; i < 100000; ++i) text += "<a>";
  for (int i = 0; i < 100000; ++i) text += "</a>";
  EXPECT_EQ(LoadError(text), "XML read error: nesting deeper than 256 levels");
}

TEST(BinaryXml, BucketsInTheFileAreNotTrusted) {
  // "Name" is listed under bucket 0, where its hash does not put it; the
  // reader's index must still find it, so a save does not add it again.
  std::string file = FixedNamesThen("");
  file[18] = 6;  // six names
  file += Bytes().h("04").a("Name").h("90 00 01 00 01 05000000 00 01 01 05 00 00 00").s;
  XmlDocument doc;
  LoadXmlFromBytes(doc, file);
  EXPECT_EQ(doc.NameTable().Find(u"Name"), 5);
  EXPECT_EQ(doc.NameTable().Intern(u"Name"), 5);
  std::string saved = SaveXmlToBytes(doc);
  CheckWrittenNameTable(saved);
}

// ---- XML text and byte-order marks --------------------------------------------------------

TEST(BinaryXml, RepeatedAttributeNamesFoldIntoTheFirstPlace) {
  // Files the model never writes, but a reader meets: a later value of a
  // name replaces the first one in its place, in short and long lists and
  // in both forms.
  for (int count : {3, 40}) {
    SCOPED_TRACE(count);
    XmlDocument doc;
    for (int i = 0; i < count; ++i) doc.SetIntAttr(u"n" + rtl::Utf8ToUtf16(std::to_string(i)), i);
    std::string bytes = SaveXmlToBytes(doc);
    // The body ends the file: count, then per attribute a one-byte name id, 03
    // and four bytes, then 00 children. The second half takes the first
    // half's names.
    size_t first = bytes.size() - 1 - size_t(count) * 6;
    int half = (count + 1) / 2;
    for (int i = half; i < count; ++i) bytes[first + size_t(i) * 6] = char(bytes[first + size_t(i - half) * 6]);
    XmlDocument back;
    LoadXmlFromBytes(back, bytes);
    ASSERT_EQ(back.AttributeCount(), size_t(half));
    for (int i = 0; i < half; ++i) {
      EXPECT_EQ(back.Attributes()[size_t(i)].name(), u"n" + rtl::Utf8ToUtf16(std::to_string(i)));
      EXPECT_EQ(back.Attributes()[size_t(i)].value(), Variant(int32_t(i + half < count ? i + half : i)));
    }
  }
  XmlDocument text;
  LoadXmlFromBytes(text, "<R a=\"1\" b=\"2\" a=\"3\"/>");
  const XmlElement* r = text.DocumentElement();
  ASSERT_EQ(r->AttributeCount(), 2u);
  EXPECT_EQ(r->Attributes()[0].name(), u"a");
  EXPECT_EQ(r->GetAttr(u"a"), u"3");
  EXPECT_EQ(r->Attributes()[1].name(), u"b");
}

TEST(BinaryXml, NamesWhoseIdsShareAMaskBitAreNotTakenForRepeats) {
  // A short list remembers the ids it has seen in a 64-bit mask; ids 64
  // apart share a bit but are different names.
  XmlDocument doc;
  XmlElement& many = doc.AppendElement(u"Many");  // id 5
  for (int i = 0; i < 70; ++i) many.SetIntAttr(u"n" + rtl::Utf8ToUtf16(std::to_string(i)), i);  // ids 6..75
  XmlElement& two = doc.AppendElement(u"Two");
  two.SetIntAttr(u"n0", 1);
  two.SetIntAttr(u"n64", 2);
  two.SetIntAttr(u"n0", 3);
  XmlDocument back;
  LoadXmlFromBytes(back, SaveXmlToBytes(doc));
  const XmlElement& read = *back.Child(1).AsElement();
  ASSERT_EQ(read.AttributeCount(), 2u);
  EXPECT_EQ(read.GetIntAttr(u"n0"), 3);
  EXPECT_EQ(read.GetIntAttr(u"n64"), 2);
  EXPECT_EQ(back.Child(0).AsElement()->AttributeCount(), 70u);
}

TEST(BinaryXml, ATableOfMoreNamesThanTheReaderFirstMakesRoomForLoadsWhole) {
  // The reader sizes its table from the name count the file announces, up
  // to a bound; names beyond it go into further room.
  XmlDocument doc;
  XmlElement& root = doc.AppendElement(u"R");
  constexpr int kNames = 66000;
  for (int i = 0; i < kNames; ++i) root.AppendElement(u"e" + rtl::Utf8ToUtf16(std::to_string(i)));
  XmlDocument back;
  LoadXmlFromBytes(back, SaveXmlToBytes(doc));
  ASSERT_EQ(back.NameTable().Count(), doc.NameTable().Count());
  const XmlElement& r = *back.DocumentElement();
  ASSERT_EQ(r.ChildCount(), size_t(kNames));
  for (int i : {0, 65530, 65531, 65536, kNames - 1})
    EXPECT_EQ(r.Child(size_t(i)).AsElement()->Name(), u"e" + rtl::Utf8ToUtf16(std::to_string(i))) << i;
  EXPECT_EQ(back.NameTable().Find(u"e65999"), doc.NameTable().Find(u"e65999"));
}

TEST(BinaryXml, TextXmlMapsToTheModel) {
  XmlDocument doc;
  LoadXmlFromBytes(doc,
                   "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!-- c -->"
                   "<Buffer/><Node Caption=\"a &amp; b\" N=\"5\">text<![CDATA[<x>]]><?pi data?></Node>");
  ASSERT_EQ(doc.ChildCount(), 4u);
  ASSERT_NE(doc.Child(0).AsProcessingInstruction(), nullptr);
  EXPECT_EQ(doc.Child(0).AsProcessingInstruction()->Target(), u"xml");
  EXPECT_EQ(doc.Child(0).AsProcessingInstruction()->Data(), u"version=\"1.0\" encoding=\"utf-8\"");
  EXPECT_EQ(doc.Child(1).AsComment()->Text(), u" c ");
  EXPECT_EQ(doc.DocumentElement()->Name(), u"Buffer");
  const XmlElement* node = doc.FindChild(u"Node");
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->GetAttr(u"Caption"), u"a & b");
  EXPECT_EQ(node->FindAttr(u"N")->Type(), rtl::varOleStr);  // text gives wide strings
  EXPECT_EQ(node->GetIntAttr(u"N"), 5);
  ASSERT_EQ(node->ChildCount(), 3u);
  EXPECT_TRUE(node->Child(0).AsText()->Value() == Variant(u"text"));
  EXPECT_EQ(node->Child(1).AsCData()->Data(), u"<x>");
  EXPECT_EQ(node->Child(2).AsProcessingInstruction()->Target(), u"pi");
  EXPECT_EQ(node->Child(2).AsProcessingInstruction()->Data(), u"data");

  // A text load keeps the document's name table; the save is a valid file.
  CheckWrittenNameTable(SaveXmlToBytes(doc));
}

TEST_F(BinaryXmlCodePage, ByteOrderMarks) {
  const std::string xml = "<R a=\"\xC3\xA9\"/>";  // UTF-8 for é
  std::string utf16;
  for (char16_t c : rtl::Utf8ToUtf16(xml)) {
    utf16.push_back(char(c & 0xFF));
    utf16.push_back(char(c >> 8));
  }
  const struct {
    const char* what;
    std::string bytes;
    std::u16string value;  // of attribute "a"; empty when refused
  } cases[] = {
      {"no mark: 8-bit code page", "<R a=\"\xE9\"/>", u"é"},
      {"no mark: UTF-8 bytes read as CP1252", xml, u"Ã©"},
      {"EF BB BF: UTF-8", "\xEF\xBB\xBF" + xml, u"é"},
      {"FF FE: UTF-16LE", "\xFF\xFE" + utf16, u"é"},
      {"FE FF", "\xFE\xFF" + utf16, u""},
      {"00 00 FE FF", std::string("\x00\x00\xFE\xFF", 4) + utf16, u""},
  };
  for (const auto& c : cases) {
    if (c.value.empty()) {
      EXPECT_EQ(LoadError(c.bytes), "This encoding isn't supported") << c.what;
      continue;
    }
    XmlDocument doc;
    LoadXmlFromBytes(doc, c.bytes);
    ASSERT_NE(doc.DocumentElement(), nullptr) << c.what;
    EXPECT_EQ(doc.DocumentElement()->GetAttr(u"a"), c.value) << c.what;
  }
  // FF FE 00 00 counts as UTF-16LE too (not refused): the U+0000 that follows
  // is then the parser's problem.
  std::string error = LoadError(std::string("\xFF\xFE\x00\x00", 4) + utf16);
  EXPECT_NE(error, "This encoding isn't supported");
}

// ---- files ------------------------------------------------------------------------------

class BinaryXmlFiles : public TempDirTest {
 protected:
  std::u16string Path(const char* name) const { return WidePath(name); }
  std::string Narrow(const std::u16string& p) const { return rtl::Utf16ToUtf8(p); }
};

TEST_F(BinaryXmlFiles, MissingEmptyOrDirectoryGiveFalse) {
  rtl::FakeClock clock;
  XmlDocument doc = XmlDocument::Create(u"Before");
  EXPECT_FALSE(LoadXmlDocument(doc, Path("missing.cvpm"), clock));
  EXPECT_EQ(doc.ChildCount(), 0u);

  rtl::WriteFileAtomic(Narrow(Path("empty.cvpm")), "");
  doc = XmlDocument::Create(u"Before");
  EXPECT_FALSE(LoadXmlDocument(doc, Path("empty.cvpm"), clock));
  EXPECT_EQ(doc.ChildCount(), 0u);

  fs::create_directory(dir_ / "folder.cvpm");
  EXPECT_FALSE(LoadXmlDocument(doc, Path("folder.cvpm"), clock));
  EXPECT_EQ(clock.Sleeps(), 0u);
}

TEST_F(BinaryXmlFiles, SaveToFileThenLoadXmlDocument) {
  XmlDocument doc;
  BuildHandBuiltModel(doc);
  SaveXmlToFile(doc, Path("Net.cvpm"));
  EXPECT_EQ(rtl::ReadFileBytes(Narrow(Path("Net.cvpm"))), HandBuiltFile());
  rtl::FakeClock clock;
  XmlDocument back;
  ASSERT_TRUE(LoadXmlDocument(back, Path("Net.cvpm"), clock));
  EXPECT_EQ(clock.Sleeps(), 0u);
  EXPECT_EQ(Hex(SaveXmlToBytes(back)), Hex(HandBuiltFile()));
}

TEST_F(BinaryXmlFiles, ALargeFileThenASmallOneLoadEachAsItIs) {
  // Loads share the memory they read into: a file read after a larger one
  // must end where it ends, in either form.
  XmlDocument big = XmlDocument::Create(u"Big");
  for (int i = 0; i < 2000; ++i) big.DocumentElement()->AppendElement(u"Item").SetAttr(u"Text", u"a long enough value");
  SaveXmlToFile(big, Path("big.cvpm"));
  XmlDocument small;
  BuildHandBuiltModel(small);
  SaveXmlToFile(small, Path("small.cvpm"));
  rtl::WriteFileAtomic(Narrow(Path("small.xml")), "<Small a=\"1\"/>");
  rtl::FakeClock clock;
  XmlDocument doc;
  ASSERT_TRUE(LoadXmlDocument(doc, Path("big.cvpm"), clock));
  EXPECT_EQ(doc.DocumentElement()->ChildCount(), 2000u);
  ASSERT_TRUE(LoadXmlDocument(doc, Path("small.cvpm"), clock));
  EXPECT_EQ(Hex(SaveXmlToBytes(doc)), Hex(HandBuiltFile()));
  ASSERT_TRUE(LoadXmlDocument(doc, Path("big.cvpm"), clock));
  ASSERT_TRUE(LoadXmlFromFile(Path("small.xml"), doc));
  EXPECT_EQ(doc.DocumentElement()->GetAttr(u"a"), u"1");
}

TEST_F(BinaryXmlFiles, ALargeFileLoadsWholeAndTheDocumentOutlivesIt) {
  // A file of megabytes is read where the system keeps it: the document
  // must hold its own copy, whole, once the file is replaced or gone, and a
  // large file cut short fails like a small one.
  XmlDocument big = XmlDocument::Create(u"Big");
  for (int i = 0; i < 3000; ++i) {
    XmlElement& e = big.DocumentElement()->AppendElement(u"Item");
    e.SetAttr(u"Text", WideString(300, char16_t(u'a' + i % 26)) + rtl::Utf8ToUtf16(std::to_string(i)));
    e.SetIntAttr(u"N", i);
  }
  std::string bytes = SaveXmlToBytes(big);
  ASSERT_GT(bytes.size(), size_t(1) << 20);
  for (std::string form : {std::string("binary"), std::string("text")}) {
    std::string content = form == "binary" ? bytes : forall::SaveXmlToAnsiText(big);
    rtl::WriteFileAtomic(Narrow(Path("big.cvpm")), content);
    rtl::FakeClock clock;
    XmlDocument doc;
    ASSERT_TRUE(LoadXmlDocument(doc, Path("big.cvpm"), clock)) << form;
    rtl::WriteFileAtomic(Narrow(Path("big.cvpm")), "<Other/>");
    fs::remove(Narrow(Path("big.cvpm")));
    if (form == "binary") {
      EXPECT_EQ(Hex(SaveXmlToBytes(doc)), Hex(bytes));
    } else {
      EXPECT_EQ(forall::SaveXmlToAnsiText(doc), content);
    }

    rtl::WriteFileAtomic(Narrow(Path("cut.cvpm")), content.substr(0, content.size() - 100));
    try {
      LoadXmlDocument(doc, Path("cut.cvpm"), clock);
      ADD_FAILURE() << "no error for " << form;
    } catch (const rtl::Exception& e) {
      std::string tail = "\r\n" + Narrow(Path("cut.cvpm"));
      EXPECT_EQ(e.MessageUtf8().substr(e.MessageUtf8().size() - tail.size()), tail) << form;
      if (form == "binary") {
        EXPECT_EQ(e.MessageUtf8(), "Read data error" + tail);
      }
    }
    EXPECT_EQ(doc.ChildCount(), 0u) << form;
  }
}

TEST_F(BinaryXmlFiles, SaveWithAModeKeepsTheFileToItsOwner) {
  XmlDocument doc;
  BuildHandBuiltModel(doc);
  SaveXmlToFile(doc, Path("Secret.cvsc"));
  fs::permissions(Narrow(Path("Secret.cvsc")), fs::perms::others_read, fs::perm_options::add);
  SaveXmlToFile(doc, Path("Secret.cvsc"), 0, 0600);
  EXPECT_EQ(fs::status(Narrow(Path("Secret.cvsc"))).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(rtl::ReadFileBytes(Narrow(Path("Secret.cvsc"))), HandBuiltFile());
}

TEST_F(BinaryXmlFiles, FailedSaveLeavesTheOldFileWhole) {
  XmlDocument doc;
  BuildHandBuiltModel(doc);
  SaveXmlToFile(doc, Path("keep.cvpm"));
  doc.DocumentElement()->SetAttrValue(u"bad", Variant::FromUInt64(1));
  EXPECT_THROW(SaveXmlToFile(doc, Path("keep.cvpm")), rtl::EWriteError);
  EXPECT_EQ(rtl::ReadFileBytes(Narrow(Path("keep.cvpm"))), HandBuiltFile());
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(BinaryXmlFiles, ALargeDocumentIsWrittenInPiecesToTheSameBytes) {
  // The file gets the bytes in pieces of a buffer's worth: values shorter
  // than a piece, just across one, and many pieces long; names, comments
  // and texts between them.
  XmlDocument doc = XmlDocument::Create(u"Root");
  XmlElement& root = *doc.DocumentElement();
  size_t lengths[] = {1, 100, 32767, 32768, 40000, 65535, 65536, 65537, 200000, 3};
  int n = 0;
  for (size_t len : lengths) {
    XmlElement& e = root.AppendElement(u"Item" + rtl::Utf8ToUtf16(std::to_string(n++)));
    e.SetAttr(u"Text", WideString(len, char16_t(u'a' + n % 26)));
    e.SetAttrValue(u"Bytes", Variant::FromBytes(std::vector<uint8_t>(len, uint8_t(n))));
    e.SetIntAttr(u"N", n);
    e.AppendComment(WideString(len / 3 + 1, u'c'));
  }
  for (uint32_t options : {0u, kBinaryXmlWideStrings}) {
    SaveXmlToFile(doc, Path("big.cvpm"), options);
    EXPECT_EQ(rtl::ReadFileBytes(Narrow(Path("big.cvpm"))), SaveXmlToBytes(doc, options)) << options;
  }
  // A failure after pieces went out leaves the old file as it was, and no
  // temporary file.
  std::string before = rtl::ReadFileBytes(Narrow(Path("big.cvpm")));
  root.AppendElement(u"Last").SetAttrValue(u"bad", Variant::FromUInt64(1));
  EXPECT_THROW(SaveXmlToFile(doc, Path("big.cvpm")), rtl::EWriteError);
  EXPECT_EQ(rtl::ReadFileBytes(Narrow(Path("big.cvpm"))), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(BinaryXmlFiles, ParseErrorsNameTheFile) {
  rtl::WriteFileAtomic(Narrow(Path("bad.cvpm")), HandBuiltFile().substr(0, 40));
  rtl::FakeClock clock;
  XmlDocument doc;
  try {
    LoadXmlDocument(doc, Path("bad.cvpm"), clock);
    ADD_FAILURE() << "no error";
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(e.MessageUtf8(), "Read data error\r\n" + Narrow(Path("bad.cvpm")));
  }
  EXPECT_EQ(doc.ChildCount(), 0u);

  rtl::WriteFileAtomic(Narrow(Path("text.xml")), "<a><b></a>");
  try {
    LoadXmlFromFile(Path("text.xml"), doc);
    ADD_FAILURE() << "no error";
  } catch (const rtl::Exception& e) {
    std::string m = e.MessageUtf8();
    std::string tail = "\r\n" + Narrow(Path("text.xml"));
    ASSERT_GT(m.size(), tail.size());
    EXPECT_EQ(m.substr(m.size() - tail.size()), tail);
  }
}

namespace {
// Another program writing the file: an exclusive flock on its own open file.
class Writer {
 public:
  explicit Writer(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_CLOEXEC)) {
    EXPECT_GE(fd_, 0);
    EXPECT_EQ(::flock(fd_, LOCK_EX | LOCK_NB), 0);
  }
  ~Writer() { Release(); }
  void Release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// Releases the writer's lock after a given number of waits.
class ReleasingClock : public rtl::FakeClock {
 public:
  ReleasingClock(Writer& w, unsigned after) : writer_(w), after_(after) {}
  void SleepMs(unsigned ms) override {
    FakeClock::SleepMs(ms);
    if (Sleeps() == after_) writer_.Release();
  }

 private:
  Writer& writer_;
  unsigned after_;
};
}  // namespace

TEST_F(BinaryXmlFiles, LockedFileIsRetried51TimesThenRaises) {
  SaveXmlToFile(XmlDocument::Create(u"R"), Path("locked.cvpm"));
  Writer writer(Narrow(Path("locked.cvpm")));
  rtl::FakeClock clock;
  XmlDocument doc;
  try {
    LoadXmlDocument(doc, Path("locked.cvpm"), clock);
    ADD_FAILURE() << "no error";
  } catch (const rtl::EFOpenError& e) {
    EXPECT_EQ(e.MessageUtf8(), "Can not open file " + Narrow(Path("locked.cvpm")) + " because error " +
                                   std::strerror(EWOULDBLOCK));
  }
  EXPECT_EQ(clock.Sleeps(), 51u);
  EXPECT_EQ(clock.NowMs(), 51u * 150u);
}

TEST_F(BinaryXmlFiles, LockReleasedDuringTheRetriesLoads) {
  SaveXmlToFile(XmlDocument::Create(u"R"), Path("busy.cvpm"));
  Writer writer(Narrow(Path("busy.cvpm")));
  ReleasingClock clock(writer, 50);  // free just before the last try
  XmlDocument doc;
  ASSERT_TRUE(LoadXmlDocument(doc, Path("busy.cvpm"), clock));
  EXPECT_EQ(clock.Sleeps(), 50u);
  EXPECT_EQ(doc.DocumentElement()->Name(), u"R");
}

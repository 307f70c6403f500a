// Check: the text reader builds the same model as parsing with pugixml and
// copying its tree did (the reader the product had), over hand-written
// documents with every construct and a generated one; malformed text is
// refused with a position, never read past its end.
#include "forall/BinaryXml.h"
#include "forall/XmlTextReader.h"
#include "forall/XmlTextWriter.h"
#include "rtl/Exceptions.h"

#include <gtest/gtest.h>

#include "XmlModelDump.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <map>
#include <random>
#include <set>

using namespace forall;

namespace {

using xmldump::Dump;
using xmldump::PugiDump;

std::optional<std::string> OurDump(const std::string& text) {
  XmlDocument doc;
  try {
    LoadXmlFromBytes(doc, text);
  } catch (const rtl::EReadError&) {
    return std::nullopt;
  }
  return Dump(doc);
}

// The first line where two dumps differ, both ways, or "" when they are equal.
std::string FirstDifference(const std::string& a, const std::string& b) {
  size_t line = 0;
  while (line < a.size() && line < b.size()) {
    size_t ea = a.find('\n', line), eb = b.find('\n', line);
    if (ea != eb || a.compare(line, ea - line, b, line, eb - line) != 0)
      return a.substr(line, ea - line) + "\n  vs\n" + b.substr(line, eb - line);
    line = ea + 1;
  }
  return a.size() == b.size() ? "" : "lengths differ";
}

// ---- documents both readers must read alike ----------------------------------

const char* const kSameModel[] = {
    // declaration, comment, PI, CDATA, text, references
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!-- c -->"
    "<Buffer/><Node Caption=\"a &amp; b\" N=\"5\">text<![CDATA[<x>]]><?pi data?></Node>",
    "<?xml version='1.0' standalone = \"yes\" ?><r/>",
    "<?XML version=\"1.0\"?><r/>",
    "<?xml?><r/>",
    "<r><?pi?><?pi  spaced  data  ?><?xml-stylesheet href=\"a\"?></r>",
    // every predefined entity and numeric references in text and values
    "<r a=\"&lt;&gt;&amp;&apos;&quot;\">&lt;&gt;&amp;&apos;&quot;&#65;&#x42;&#X43;&#x20AC;&#128512;</r>",
    // malformed and unknown references stay as text
    "<r a=\"&foo; & &#; &#x; &#12 &#xZ; &amp\">&nbsp; &#x; a & b &#65</r>",
    // line ends in text, CDATA, comments and values; PI data as it is
    "<r a=\"x\r\ny\rz\nw\tv\">l1\r\nl2\rl3\n<![CDATA[c1\r\nc2\r]]><!--m1\r\nm2\r--><?p d1\r\nd2?></r>",
    "<r a=\"&#13;&#10;&#9;\">&#13;&#10;</r>",
    // control characters other than line ends are kept as they are
    "<r a=\"x\x01y\x1Fz\" b=\"a longer value with \x0B in its middle\">t\x02\x0Bt</r>",
    // comments and CDATA know no references
    "<r><!--&amp; &#65; &#0;--><![CDATA[&lt;&#x41;&#0;]]></r>",
    // whitespace-only text goes, text with content keeps its whitespace
    "<r>\n  <a> </a>\n  <b>  x  </b>\t\r\n</r>",
    " \n<r/>\n \n",
    // text outside the root element is dropped, further elements and CDATA kept
    "stray<r/>more<s/><![CDATA[top]]>tail",
    // doctype skipped (with an internal subset)
    "<!DOCTYPE r [ <!ENTITY e \"v>\"> <!-- > --> <?p > ?> <![IGNORE[ <!x> ]]> ]><r/>",
    "<!DOCTYPE r SYSTEM \"r.dtd\"><r/>",
    // repeated attributes fold, quotes, spaces around '='
    "<R a=\"1\" b=\"2\" a=\"3\"/>",
    "<r a = '1'\n\tb\r\n=\"2'\" c='\"'/>",
    // markup characters the reader takes as they are
    "<r a=\"<>\" b=\"]]>\">a > b ]]> c</r>",
    // names with the characters names may hold
    "<ns:r x.y-z_1=\"1\" _a=\"\"><_b.c-d/></ns:r>",
    // UTF-8: in names and values, and bytes that are not valid become U+FFFD
    "<Größe Wert=\"€ Ω \xF0\x9F\x98\x80\">Ωμέγα</Größe>",
    "<r a=\"\xFF\xC3\">\xE2\x82 x \xC3\x28 \xED\xA0\x80</r>",
    // values at the sizes where the reader changes step
    "<r a=\"1234567\" b=\"12345678\" c=\"123456789012345\" d=\"1234567890123456\" e=\"12345678901234567&amp;\""
    " f=\"12345678901234567890123&amp;\" g=\"12345678\r\n\"/>",
    "<r>1234567890123456&amp;</r>",
    // attribute names that share their start, in changing orders
    "<r><a Index=\"1\" Indexes=\"2\"/><a Index=\"3\" Ind=\"4\"/><a Indexes=\"5\" Index=\"6\"/>"
    "<a LongName1=\"7\" LongName2=\"8\"/><a LongName2=\"9\" LongName1=\"10\"/><a LongName12=\"11\"/></r>",
    // end tags with space, empty elements, an empty document element
    "<r ><a></a ><b/><c /></r\n>",
};

TEST(XmlTextReader, BuildsTheModelTheProductsReaderBuilt) {
  for (const char* text : kSameModel) {
    std::optional<std::string> expected = PugiDump(text);
    ASSERT_TRUE(expected) << text;
    std::optional<std::string> got = OurDump(text);
    ASSERT_TRUE(got) << text;
    EXPECT_EQ(*got, *expected) << text;
  }
}

// A document of the shape the product writes, with values that need every
// kind of escape, through the text writer.
TEST(XmlTextReader, GeneratedDocumentMatchesTheReference) {
  std::mt19937 rng(12);
  const std::u16string pieces[] = {u"plain", u"a & b", u"<tag>", u"\"quoted\"", u"it's", u"line\nbreak",
                                   u"tab\there", u"cr\rhere", u"€uro", u"Ωμέγα", u"😀", u"  padded  ",
                                   u"]]>", u"x"};
  XmlDocument doc = XmlDocument::Create(u"Root");
  XmlElement* root = doc.DocumentElement();
  XmlElement* group = nullptr;
  for (int i = 0; i < 3000; ++i) {
    if (i % 50 == 0) group = &root->AppendElement(u"Group");
    XmlElement& e = group->AppendElement(i % 3 ? u"Item" : u"Entry");
    std::u16string value;
    for (int k = int(rng() % 4); k >= 0; --k) value += pieces[rng() % std::size(pieces)];
    e.SetAttr(u"Name", value);
    e.SetIntAttr(u"Index", i);
    if (i % 2) e.SetBoolAttr(u"Enabled", true);
    if (i % 7 == 0) e.AppendText(rtl::Variant(value));
    if (i % 11 == 0) e.AppendComment(u"note " + std::u16string(1, char16_t('a' + i % 26)));
    if (i % 13 == 0) e.AppendCData(u"raw <" + value + u">");
  }
  std::string text = SaveXmlToAnsiText(doc);
  std::optional<std::string> expected = PugiDump(text);
  ASSERT_TRUE(expected);
  std::optional<std::string> got = OurDump(text);
  ASSERT_TRUE(got);
  EXPECT_EQ(FirstDifference(*got, *expected), "");
}

// ---- malformed text --------------------------------------------------------------

std::string LoadError(std::string_view bytes) {
  XmlDocument doc = XmlDocument::Create(u"Before");
  try {
    LoadXmlFromBytes(doc, bytes);
  } catch (const rtl::EReadError& e) {
    EXPECT_EQ(doc.ChildCount(), 0u) << bytes;
    return e.MessageUtf8();
  }
  return "";
}

TEST(XmlTextReader, MalformedTextIsRefusedWithItsPosition) {
  const struct {
    std::string_view text;
    const char* error;
  } cases[] = {
      {"", "XML read error: no document element (at offset 0)"},
      {"<!-- only a comment -->", "XML read error: no document element (at offset 23)"},
      {"<r>", "XML read error: element <r> is not closed (at offset 3)"},
      {"<r><a></r>", "XML read error: end tag </r> does not match <a> (at offset 6)"},
      {"<r></r></s>", "XML read error: end tag </s> without a start tag (at offset 7)"},
      {"<r></r x>", "XML read error: '>' expected (at offset 7)"},
      {"<r></r", "XML read error: '>' expected (at offset 6)"},
      {"<rr></r>", "XML read error: end tag </r> does not match <rr> (at offset 4)"},
      {"<r a=1/>", "XML read error: quoted attribute value expected (at offset 5)"},
      {"<r a/>", "XML read error: '=' expected after the attribute name (at offset 4)"},
      {"<r a=\"1\"b=\"2\"/>", "XML read error: invalid attribute (at offset 8)"},
      {"<r a=\"1/>", "XML read error: attribute value is not closed (at offset 5)"},
      {"<r/ >", "XML read error: '>' expected (at offset 3)"},
      {"<r><1/></r>", "XML read error: invalid character after '<' (at offset 3)"},
      {"<r><!-- x -></r>", "XML read error: comment is not closed (at offset 3)"},
      {"<r><![CDATA[x]></r>", "XML read error: CDATA section is not closed (at offset 3)"},
      {"<r><!ELEMENT x></r>", "XML read error: unknown markup after '<!' (at offset 3)"},
      {"<r><!DOCTYPE r></r>", "XML read error: DOCTYPE inside an element (at offset 3)"},
      {"<!DOCTYPE r \"x><r/>", "XML read error: DOCTYPE is not closed (at offset 0)"},
      {"<!DOCTYPE r [<?> ]><r/>", "XML read error: malformed DOCTYPE (at offset 0)"},
      {"<r><?xml version=\"1.0\"?></r>", "XML read error: declaration inside an element (at offset 3)"},
      {"<?xml v=\"?>\"?><r/>", "XML read error: attribute value is not closed (at offset 8)"},
      {"<?xml version=\"1.0\" junk?><r/>", "XML read error: '=' expected after the attribute name (at offset 24)"},
      {"<?pi data", "XML read error: processing instruction is not closed (at offset 0)"},
      {"<? pi?><r/>", "XML read error: invalid processing instruction (at offset 0)"},
      {"<r>&#0;</r>", "XML read error: character reference to a character text cannot hold (at offset 3)"},
      {"<r a=\"&#xD800;\"/>", "XML read error: character reference to a character text cannot hold (at offset 6)"},
      {"<r>&#x110000;</r>", "XML read error: character reference to a character text cannot hold (at offset 3)"},
      {"<r>&#99999999999999999999999;</r>",
       "XML read error: character reference to a character text cannot hold (at offset 3)"},
      // a NUL ends the text, as it always has for this reader
      {std::string_view("<r>\0</r>", 8), "XML read error: element <r> is not closed (at offset 3)"},
  };
  for (const auto& c : cases) EXPECT_EQ(LoadError(c.text), c.error) << c.text;
  // After a NUL nothing more is read (the string above stops at it).
  EXPECT_EQ(LoadError(std::string_view("<r/>\0<", 6)), "");
}

TEST(XmlTextReader, EveryTruncationIsRefused) {
  const std::string text =
      "<?xml version=\"1.0\"?><!DOCTYPE r><Root a=\"1 &amp; 2\" b='x'><!--c--><B>t&#x20AC;</B>"
      "<![CDATA[d]]><?p q?><E/></Root>";
  ASSERT_EQ(LoadError(text), "");
  for (size_t len = 0; len < text.size(); ++len) {
    // Cut on the heap at its exact size, so a read past the end is caught
    // by the sanitizer build.
    std::unique_ptr<char[]> cut(new char[len ? len : 1]);
    std::memcpy(cut.get(), text.data(), len);
    std::string error = LoadError(std::string_view(cut.get(), len));
    EXPECT_EQ(error.rfind("XML read error: ", 0), 0u) << "cut at " << len << ": " << error;
    EXPECT_NE(error.find("(at offset "), std::string::npos) << "cut at " << len;
  }
}

TEST(XmlTextReader, NestingIsBounded) {
  auto nested = [](int depth) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += "<a>";
    for (int i = 0; i < depth; ++i) s += "</a>";
    return s;
  };
  EXPECT_EQ(LoadError(nested(kXmlMaxDepth)), "");
  EXPECT_EQ(LoadError(nested(kXmlMaxDepth + 1)), "XML read error: nesting deeper than 256 levels");
}

// A document of many repeated attributes is folded in linear time and keeps
// the first place and the last value.
TEST(XmlTextReader, LongListsOfRepeatedNamesFold) {
  std::string text = "<r";
  for (int i = 0; i < 20000; ++i) text += " a" + std::to_string(i % 100) + "=\"" + std::to_string(i) + "\"";
  text += "/>";
  XmlDocument doc;
  LoadXmlFromBytes(doc, text);
  const XmlElement* r = doc.DocumentElement();
  ASSERT_EQ(r->AttributeCount(), 100u);
  EXPECT_EQ(r->Attributes()[7].name(), u"a7");
  EXPECT_EQ(r->GetAttr(u"a7"), u"19907");
}

// Loads go on a document's own name table: names already there keep their
// ids, new ones are added once.
TEST(XmlTextReader, NamesAreInternedOnceInTheDocumentsTable) {
  auto names = std::make_shared<XmlNameTable>();
  int32_t item = names->Intern(u"Item");
  XmlDocument doc(names);
  LoadXmlFromBytes(doc, "<Root><Item Item=\"1\"/><Item New=\"2\"/><New/></Root>");
  EXPECT_EQ(&doc.NameTable(), names.get());
  EXPECT_EQ(names->Find(u"Item"), item);
  EXPECT_EQ(names->Count(), XmlNameTable::kFixedNameCount + 3);
}

}  // namespace

namespace {

// A fresh document's table gets each name once, and the model keeps the
// name it read: with more names than the reader's cache holds at a time,
// with bytes that decode to one name, and with the fixed name "xml".
TEST(XmlTextReader, FreshTablesHoldEachNameOnce) {
  std::string many = "<r>";
  for (int pass = 0; pass < 2; ++pass)
    for (int i = 0; i < 500; ++i) {
      std::string n = std::to_string(i);
      many += "<e" + n + " a" + n + "=\"1\" b=\"2\" a" + std::to_string(i / 2) + "x=\"3\"/>";
    }
  many += "</r>";
  const struct {
    std::string text;
    int32_t names;  // beyond the fixed ones
  } cases[] = {
      {many, 1 + 500 + 500 + 1 + 250},
      // both become "a" U+FFFD; "a" itself stays apart
      {"<r><a\xFF a\xFE=\"1\"/><a\xFE/><a/></r>", 3},
      {"<?xml version=\"1.0\"?><r><xml xml=\"1\"/><?xml-model x?></r>", 2},
  };
  for (const auto& c : cases) {
    XmlDocument doc;
    LoadXmlFromBytes(doc, c.text);
    const XmlNameTable& names = doc.NameTable();
    EXPECT_EQ(names.Count(), XmlNameTable::kFixedNameCount + c.names) << c.text.substr(0, 60);
    std::set<std::u16string> distinct;
    for (int32_t id = 0; id < names.Count(); ++id) distinct.insert(names.NameOf(id));
    EXPECT_EQ(distinct.size(), size_t(names.Count())) << c.text.substr(0, 60);
    std::optional<std::string> expected = PugiDump(c.text);
    ASSERT_TRUE(expected);
    EXPECT_EQ(FirstDifference(Dump(doc), *expected), "") << c.text.substr(0, 60);
  }
}

// A failed load into a document without a table leaves it empty and usable.
TEST(XmlTextReader, FailedLoadLeavesAFreshDocumentEmpty) {
  XmlDocument doc;
  EXPECT_THROW(LoadXmlFromBytes(doc, "<r a=\"1\"><b c=\"2\"></r>"), rtl::EReadError);
  EXPECT_EQ(doc.ChildCount(), 0u);
  LoadXmlFromBytes(doc, "<r a=\"1\"><b c=\"2\"/></r>");
  ASSERT_NE(doc.DocumentElement(), nullptr);
  EXPECT_EQ(doc.DocumentElement()->GetAttr(u"a"), u"1");
  ASSERT_EQ(doc.DocumentElement()->ChildCount(), 1u);
  EXPECT_EQ(doc.DocumentElement()->Children()[0]->AsElement()->GetAttr(u"c"), u"2");
  EXPECT_EQ(doc.NameTable().Count(), XmlNameTable::kFixedNameCount + 4);
}

}  // namespace

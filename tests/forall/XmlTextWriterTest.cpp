// Check: the XML text writer gives the exact conforming layout, every value it writes reads back unchanged (markup, line breaks, non-ASCII under any code page), and what XML cannot carry is refused instead of written broken.
#include "forall/XmlTextWriter.h"

#include "forall/BinaryXml.h"
#include "rtl/Exceptions.h"

#include <gtest/gtest.h>

using namespace forall;
using rtl::Variant;

namespace {

// Saves the process code page before each test and restores it afterwards, so a test that switches
// to CP1252 or UTF-8 does not change the encoding seen by later tests, even when an assertion
// stops it partway.
class XmlTextWriterCodePage : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = rtl::CodePage(); }
  void TearDown() override { rtl::SetCodePage(saved_); }
  std::string saved_;
};

// Reads the written bytes into a fresh document; a load error propagates as an exception and fails
// the calling test.
XmlDocument Reparsed(const std::string& text) {
  XmlDocument doc;
  LoadXmlFromBytes(doc, text);
  return doc;
}

}  // namespace

TEST(XmlTextWriter, LayoutIsDeclarationThenCompactTree) {
  XmlDocument doc = XmlDocument::Create(u"Types", u"1.0");
  XmlElement& root = *doc.DocumentElement();
  XmlElement& t = root.AppendElement(u"Type");
  t.SetAttr(u"Name", u"TInputRec");
  XmlElement& f = t.AppendElement(u"Field");
  f.SetAttr(u"Name", u"Src");
  f.SetAttr(u"Type", u"String");
  f.SetIntAttr(u"Def", -3);
  root.AppendElement(u"Type").SetAttr(u"Name", u"TResultRec");
  // The expected layout is the declaration, CRLF, the whole tree on one line with no indentation,
  // then a closing CRLF; an element with no children is written self-closing, as Field and the
  // second Type show.
  EXPECT_EQ(SaveXmlToText(doc),
            u"<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
            u"<Types><Type Name=\"TInputRec\"><Field Name=\"Src\" Type=\"String\" Def=\"-3\"/></Type>"
            u"<Type Name=\"TResultRec\"/></Types>\r\n");
}

TEST(XmlTextWriter, OtherNodeKindsAndOwnValues) {
  XmlDocument doc = XmlDocument::Create(u"R");
  XmlElement& root = *doc.DocumentElement();
  root.AppendElement(u"V").SetValue(Variant(int32_t(42)));
  root.AppendText(Variant(u"a<b&c>d"));
  root.AppendCData(u"x]]>y");
  root.AppendComment(u" note ");
  root.AppendProcessingInstruction(u"app", u"go=1");
  // Text escapes <, & and >. A CDATA section cannot contain "]]>", so "x]]>y" is split: the first
  // section ends after "]]" and the second begins with ">". The comment keeps its spaces as they
  // are.
  EXPECT_EQ(SaveXmlToText(doc),
            u"<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
            u"<R><V>42</V>a&lt;b&amp;c&gt;d<![CDATA[x]]]]><![CDATA[>y]]><!-- note --><?app go=1?></R>\r\n");

  XmlDocument back = Reparsed(SaveXmlToAnsiText(doc));
  const XmlElement* r = back.DocumentElement();
  ASSERT_NE(r, nullptr);
  ASSERT_GE(r->ChildCount(), 4u);
  // Children are V (0), the text (1), then the two CDATA halves (2 and 3).
  ASSERT_NE(r->Child(2).AsCData(), nullptr);
  // The split section reads back as the two halves of the original text.
  std::u16string cdata = r->Child(2).AsCData()->Data();
  ASSERT_NE(r->Child(3).AsCData(), nullptr);
  EXPECT_EQ(cdata + r->Child(3).AsCData()->Data(), u"x]]>y");
}

// Covers markup characters, CR/LF/tab, edge whitespace, characters outside the BMP and the empty
// string; each value must come back exactly as it was set.
TEST(XmlTextWriter, AttributeValuesReadBackUnchanged) {
  const std::u16string values[] = {
      u"plain",
      u"amp & lt < gt > quote \" apos '",
      u"line\r\nbreaks\nand\ttabs\r",
      u"  leading and trailing spaces  ",
      u"Gr\u00FC\u00DFe \u4E2D \U0001F600",
      u"",
  };
  for (const auto& v : values) {
    XmlDocument doc = XmlDocument::Create(u"R");
    doc.DocumentElement()->SetAttr(u"A", v);
    // The appended "!" keeps the text node from being empty or whitespace-only, so exactly one
    // child exists to compare even for the empty and padded values.
    doc.DocumentElement()->AppendText(Variant(v + u"!"));
    XmlDocument back = Reparsed(SaveXmlToAnsiText(doc));
    ASSERT_NE(back.DocumentElement(), nullptr);
    EXPECT_EQ(back.DocumentElement()->GetAttr(u"A"), v) << rtl::Utf16ToUtf8(v);
    ASSERT_EQ(back.DocumentElement()->ChildCount(), 1u);
    EXPECT_TRUE(back.DocumentElement()->Child(0).AsText()->Value() == Variant(v + u"!")) << rtl::Utf16ToUtf8(v);
  }
}

TEST(XmlTextWriter, TypedAttributesReadBackThroughTypedGetters) {
  XmlDocument doc = XmlDocument::Create(u"R");
  XmlElement& e = *doc.DocumentElement();
  // INT32_MIN is spelled as -2147483647 - 1 because the literal 2147483648 does not fit in int;
  // the extremes and 0.1 check that typed values survive the text form without losing range or
  // precision.
  e.SetIntAttr(u"I", -2147483647 - 1);
  e.SetBoolAttr(u"B", true);
  e.SetBoolAttr(u"F", false);
  e.SetInt64Attr(u"L", -9000000000000000000LL);
  e.SetFloatAttr(u"D", 0.1);
  XmlDocument back = Reparsed(SaveXmlToAnsiText(doc));
  const XmlElement& r = *back.DocumentElement();
  EXPECT_EQ(r.GetIntAttr(u"I"), -2147483647 - 1);
  EXPECT_TRUE(r.GetBoolAttr(u"B"));
  EXPECT_FALSE(r.GetBoolAttr(u"F", true));
  EXPECT_EQ(r.GetInt64Attr(u"L"), -9000000000000000000LL);
  EXPECT_DOUBLE_EQ(r.GetFloatAttr(u"D"), 0.1);
}

// Under an 8-bit code page, every character outside ASCII must become a decimal reference. For
// example, U+0436 becomes &#1078;, and the surrogate pair for U+1F600 becomes the single reference
// &#128512;, not two references.
TEST_F(XmlTextWriterCodePage, EightBitCodePageLosesNoCharacter) {
  rtl::SetCodePage("CP1252");
  XmlDocument doc = XmlDocument::Create(u"R");
  const std::u16string v = u"\u0436\u20AC\u00E9 \U0001F600";  // Cyrillic, euro, é, outside the BMP
  doc.DocumentElement()->SetAttr(u"A", v);
  doc.DocumentElement()->AppendCData(u"\u0436<");
  std::string text = SaveXmlToAnsiText(doc);
  for (char c : text) EXPECT_LT(static_cast<unsigned char>(c), 0x80u) << text;
  EXPECT_NE(text.find("&#1078;"), std::string::npos);
  EXPECT_NE(text.find("&#128512;"), std::string::npos);

  XmlDocument back = Reparsed(text);
  EXPECT_EQ(back.DocumentElement()->GetAttr(u"A"), v);
  // CDATA cannot hold a reference, so its non-ASCII part may come back as separate CDATA and text
  // pieces; both kinds are joined before the result is compared.
  std::u16string body;
  for (const auto& c : back.DocumentElement()->Children()) {
    if (c->AsCData()) body += c->AsCData()->Data();
    if (c->AsText()) body += c->AsText()->Value().ToWide();
  }
  EXPECT_EQ(body, u"\u0436<");
}

// Under UTF-8, the character is written as its own bytes (D0 B6 for U+0436) rather than as a
// reference.
TEST_F(XmlTextWriterCodePage, Utf8CodePageWritesTheCharactersThemselves) {
  rtl::SetCodePage("UTF-8");
  XmlDocument doc = XmlDocument::Create(u"R");
  doc.DocumentElement()->SetAttr(u"A", u"\u0436");
  EXPECT_NE(SaveXmlToAnsiText(doc).find("A=\"\xD0\xB6\""), std::string::npos);
}

TEST(XmlTextWriter, RefusesWhatXmlCannotCarry) {
  struct Case {
    const char* what;
    void (*build)(XmlDocument&);
  };
  const Case cases[] = {
      {"control character", [](XmlDocument& d) { d.DocumentElement()->SetAttr(u"A", std::u16string(u"a\u0001b")); }},
      {"lone surrogate", [](XmlDocument& d) { d.DocumentElement()->SetAttr(u"A", std::u16string(1, char16_t(0xD800))); }},
      {"U+FFFF", [](XmlDocument& d) { d.DocumentElement()->AppendText(Variant(std::u16string(1, char16_t(0xFFFF)))); }},
      {"empty attribute name", [](XmlDocument& d) { d.DocumentElement()->SetAttr(u"", u"x"); }},
      {"name with a space", [](XmlDocument& d) { d.DocumentElement()->AppendElement(u"a b"); }},
      {"name with markup", [](XmlDocument& d) { d.DocumentElement()->SetAttr(u"a<", u"x"); }},
      {"comment with --", [](XmlDocument& d) { d.DocumentElement()->AppendComment(u"a--b"); }},
      {"comment ending in -", [](XmlDocument& d) { d.DocumentElement()->AppendComment(u"a-"); }},
      {"PI data with ?>", [](XmlDocument& d) { d.DocumentElement()->AppendProcessingInstruction(u"p", u"a?>b"); }},
      {"byte array value", [](XmlDocument& d) { d.DocumentElement()->SetAttrValue(u"A", Variant::FromBytes({1, 2})); }},
      {"null value", [](XmlDocument& d) { d.DocumentElement()->SetAttrValue(u"A", Variant::Null()); }},
  };
  // Each case builds one thing that XML cannot represent. Saving it must throw an exception whose
  // message starts with "XML write error: " (rfind at 0 tests the prefix); reaching ADD_FAILURE
  // means the document was written anyway.
  for (const Case& c : cases) {
    XmlDocument doc = XmlDocument::Create(u"R");
    c.build(doc);
    try {
      SaveXmlToText(doc);
      ADD_FAILURE() << c.what << ": written";
    } catch (const rtl::Exception& e) {
      EXPECT_EQ(std::string(e.what()).rfind("XML write error: ", 0), 0u) << c.what << ": " << e.what();
    }
  }
}

// Names and comments have no reference syntax, so non-ASCII in them cannot be expressed in CP1252
// output and is refused. The same documents save under UTF-8, which shows the refusal depends only
// on the code page.
TEST_F(XmlTextWriterCodePage, EightBitRefusesNonAsciiWhereNoReferenceCanStand) {
  rtl::SetCodePage("CP1252");
  XmlDocument names = XmlDocument::Create(u"Gr\u00F6\u00DFe");
  EXPECT_THROW(SaveXmlToAnsiText(names), rtl::Exception);
  XmlDocument comment = XmlDocument::Create(u"R");
  comment.DocumentElement()->AppendComment(u"\u0436");
  EXPECT_THROW(SaveXmlToAnsiText(comment), rtl::Exception);
  // Under UTF-8 both are fine.
  rtl::SetCodePage("UTF-8");
  EXPECT_NO_THROW(SaveXmlToAnsiText(names));
  EXPECT_NO_THROW(SaveXmlToAnsiText(comment));
}

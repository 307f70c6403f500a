// Check: the attribute bag's text form carries every attribute (non-ASCII
// included) to another bag, and a bag reads XML text without the prefix.
#include "forall/XmlStr.h"

#include <gtest/gtest.h>

using namespace forall;

TEST(XmlStr, FreshBagIsEmpty) {
  TXmlStr bag;
  EXPECT_EQ(bag.GetAttr(u"Caption"), u"");
  EXPECT_EQ(bag.GetIntAttr(u"Count"), -1);
}

TEST(XmlStr, TextFormRoundTrip) {
  TXmlStr a;
  a.SetAttr(u"Caption", u"Gr\u00FC\u00DFe \u4E2D");
  a.SetIntAttr(u"Count", 42);
  a.SetAttr(u"Caption", u"Gr\u00FC\u00DFe \u4E2D!");  // overwrites in place
  std::string text = a.GetText();
  ASSERT_EQ(text.substr(0, 3), "E64");
  EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);

  TXmlStr b;
  b.SetText(text);
  EXPECT_EQ(b.GetAttr(u"Caption"), u"Gr\u00FC\u00DFe \u4E2D!");
  EXPECT_EQ(b.GetIntAttr(u"Count"), 42);
  // "Node" is a second top-level element, not a child of "Buffer".
  auto tops = b.Document().ChildElements();
  ASSERT_EQ(tops.size(), 2u);
  EXPECT_EQ(tops[0]->Name(), u"Buffer");
  EXPECT_EQ(tops[0]->ChildCount(), 0u);
  EXPECT_EQ(tops[1]->Name(), u"Node");
  EXPECT_EQ(tops[1]->AttributeCount(), 2u);
}

TEST(XmlStr, ReadsXmlTextAndIgnoresGarbage) {
  TXmlStr b;
  b.SetText("<?xml version=\"1.0\"?><Buffer/><Node Name=\"x\" Size=\"7\"/>");
  EXPECT_EQ(b.GetAttr(u"Name"), u"x");
  EXPECT_EQ(b.GetIntAttr(u"Size"), 7);

  TXmlStr c;
  c.SetText("E64!!!not a document");
  EXPECT_EQ(c.GetAttr(u"Name"), u"");
  c.SetAttr(u"Name", u"after");  // still usable after a failed load
  EXPECT_EQ(c.GetAttr(u"Name"), u"after");
}

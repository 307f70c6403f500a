// Check: HTML2Text keeps the text between tags with one blank between
// pieces, breaks lines at line-break and block-closing tags, drops scripts,
// and decodes the entities in one pass ("&amp;lt;" stays "&lt;").
#include "scriptlib/functions/MyHtmlParser.h"

#include "rtl/Text.h"

#include <gtest/gtest.h>

#include <string>

using scriptlib::HTML2Text;

namespace {

TEST(HtmlToTextTest, Table) {
  struct Case {
    std::u16string html;
    std::u16string text;
  } cases[] = {
      // A text piece is preceded by a blank unless the result ends with one,
      // even when the piece itself is then skipped as empty.
      {u"<p>one<br>two</p>", u"one\r\n two\r\n"},
      {u"<b>Hi</b>", u"Hi"},
      {u"<P>A</P><P>B</P>", u"A\r\n B\r\n"},
      {u"<table><tr><td>1</td><td>2</td></tr></table>", u"1\r\n 2\r\n \r\n "},
      {u"<ul><li>x</li></ul>", u"x\r\n \r\n"},
      {u"<html><script>if (a < b) x = '<br>';</script><b>Hi</b></html>", u"\r\n Hi "},
      {u"<i>a   b\r\n  c</i>", u"a b c"},
      {u"<i>a\r\nb</i>", u"ab"},
      {u"<i>  \r\n </i><i>x</i>", u"x"},
      {u"<i>&amp;lt; &GT; &Nbsp;&quot;&copy; &unknown;</i>", u"&lt; >  \"\u00a9 &unknown;"},
      {u"<i>caf\u00e9 \u4e2d</i>", u"caf\u00e9 \u4e2d"},
      {u"no tags at all", u""},
      {u"<br", u""},
      {u"", u""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HTML2Text(c.html), c.text) << rtl::Utf16ToUtf8(c.html);
  }
}

TEST(HtmlToTextTest, LongInputWithoutClosingMarkers) {
  // Every ">" looks for a "<" that never comes.
  std::u16string html = u"<b>start<" + std::u16string(200000, u'>');
  EXPECT_EQ(HTML2Text(html), u"start");
}

}  // namespace

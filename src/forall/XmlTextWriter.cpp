// The XML text writer. Divisions: character checks; the writer; entry points.
#include "forall/XmlTextWriter.h"

#include "forall/BinaryXml.h"
#include "rtl/Exceptions.h"

#include <cstdio>

namespace forall {

namespace {

[[noreturn]] void WriteFail(const std::string& what) { throw rtl::Exception("XML write error: " + what); }

std::string CodePointText(uint32_t cp) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", unsigned(cp));
  return buf;
}

// XML 1.0's Char production.
bool IsXmlChar(uint32_t cp) {
  return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) || (cp >= 0xE000 && cp <= 0xFFFD) ||
         (cp >= 0x10000 && cp <= 0x10FFFF);
}

// The code point at s[i], advancing i past it; a lone surrogate comes back as
// itself (and fails IsXmlChar).
uint32_t NextCodePoint(std::u16string_view s, size_t& i) {
  char16_t c = s[i++];
  if (c >= 0xD800 && c <= 0xDBFF && i < s.size() && s[i] >= 0xDC00 && s[i] <= 0xDFFF) {
    char16_t low = s[i++];
    return 0x10000u + ((uint32_t(c) - 0xD800u) << 10) + (uint32_t(low) - 0xDC00u);
  }
  return c;
}

bool IsNameBreaker(char16_t c) {
  switch (c) {
    case u' ': case u'\t': case u'\r': case u'\n': case u'<': case u'>': case u'&':
    case u'"': case u'\'': case u'=': case u'/': case u'?': case u'!':
      return true;
    default:
      return c < 0x20;
  }
}

// The text form of a typed value, as the model's text getter renders it (the
// typed getters read that form back).
WideString ValueText(const rtl::Variant& v) {
  if (v.IsNull() || v.Type() == rtl::varByteArray)
    WriteFail(std::string("a value of type ") + (v.IsNull() ? "Null" : "Array Byte") + " has no text form");
  return v.ToWide();
}

class TextWriter {
 public:
  explicit TextWriter(bool asciiOnly) : asciiOnly_(asciiOnly) {}

  void Document(const XmlDocument& doc) {
    if (doc.AttributeCount() != 0) WriteFail("a document with attributes has no text form");
    for (const auto& child : doc.Children()) {
      Node(*child, 1);
      out_ += u"\r\n";
    }
  }

  WideString& Out() { return out_; }

 private:
  void Node(const XmlNode& node, int depth) {
    if (depth > kXmlMaxDepth) WriteFail("the document is nested too deep");
    switch (node.Kind()) {
      case XmlNodeKind::Element: Element(*node.AsElement(), depth); return;
      case XmlNodeKind::Text: Escaped(ValueText(node.AsText()->Value()), false); return;
      case XmlNodeKind::CData: CData(node.AsCData()->Data()); return;
      case XmlNodeKind::Comment: Comment(node.AsComment()->Text()); return;
      case XmlNodeKind::ProcessingInstruction: Pi(*node.AsProcessingInstruction()); return;
    }
    WriteFail("unknown node kind");
  }

  void Element(const XmlElement& e, int depth) {
    out_ += u'<';
    Name(e.Name());
    for (const auto& a : e.Attributes()) {
      out_ += u' ';
      Name(a.name());
      out_ += u"=\"";
      Escaped(ValueText(a.value()), true);
      out_ += u'"';
    }
    // The binary form keeps an own value only while there are no children;
    // the text form does the same, so both forms carry the same tree.
    bool hasValue = e.ChildCount() == 0 && !e.Value().IsEmpty();
    if (e.ChildCount() == 0 && !hasValue) {
      out_ += u"/>";
      return;
    }
    out_ += u'>';
    if (hasValue) Escaped(ValueText(e.Value()), false);
    for (const auto& child : e.Children()) Node(*child, depth + 1);
    out_ += u"</";
    Name(e.Name());
    out_ += u'>';
  }

  void Pi(const XmlProcessingInstruction& pi) {
    if (pi.AttributeCount() != 0 || pi.ChildCount() != 0)
      WriteFail("a processing instruction with attributes or children has no text form");
    if (pi.Data().find(u"?>") != WideString::npos) WriteFail("processing instruction data holds \"?>\"");
    out_ += u"<?";
    Name(pi.Target());
    if (!pi.Data().empty()) {
      out_ += u' ';
      Raw(pi.Data());
    }
    out_ += u"?>";
  }

  void Comment(const WideString& text) {
    if (text.find(u"--") != WideString::npos || (!text.empty() && text.back() == u'-'))
      WriteFail("a comment holds \"--\" or ends with \"-\"");
    out_ += u"<!--";
    Raw(text);
    out_ += u"-->";
  }

  // "]]>" cannot stand inside a section: it is split across two.
  void CData(const WideString& data) {
    out_ += u"<![CDATA[";
    size_t from = 0;
    for (size_t at; (at = data.find(u"]]>", from)) != WideString::npos; from = at + 2) {
      Raw(std::u16string_view(data).substr(from, at + 2 - from), true);
      out_ += u"]]><![CDATA[";
    }
    Raw(std::u16string_view(data).substr(from), true);
    out_ += u"]]>";
  }

  void Name(std::u16string_view name) {
    if (name.empty()) WriteFail("empty name");
    for (char16_t c : name) {
      if (IsNameBreaker(c)) WriteFail("the name \"" + rtl::Utf16ToUtf8(name) + "\" is not an XML name");
      if (asciiOnly_ && c > 0x7F)
        WriteFail("the name \"" + rtl::Utf16ToUtf8(name) + "\" can not be written in the 8-bit code page");
    }
    Raw(name);
  }

  // Text written as it stands (names, comments, PI data, CDATA): only
  // checked. Character references mean nothing there, so outside ASCII in
  // the 8-bit form it is refused, except in CDATA, whose section is closed
  // around the reference (text and CDATA read back as one run of text).
  void Raw(std::u16string_view s, bool inCData = false) {
    for (size_t i = 0; i < s.size();) {
      size_t start = i;
      uint32_t cp = NextCodePoint(s, i);
      if (!IsXmlChar(cp)) WriteFail("character " + CodePointText(cp) + " can not be written");
      if (asciiOnly_ && cp > 0x7F) {
        if (!inCData) WriteFail("character " + CodePointText(cp) + " can not be written in the 8-bit code page here");
        out_ += u"]]>";
        CharRef(cp);
        out_ += u"<![CDATA[";
        continue;
      }
      out_.append(s.substr(start, i - start));
    }
  }

  void Escaped(std::u16string_view s, bool attribute) {
    for (size_t i = 0; i < s.size();) {
      size_t start = i;
      uint32_t cp = NextCodePoint(s, i);
      if (!IsXmlChar(cp)) WriteFail("character " + CodePointText(cp) + " can not be written");
      switch (cp) {
        case u'&': out_ += u"&amp;"; continue;
        case u'<': out_ += u"&lt;"; continue;
        case u'>': out_ += u"&gt;"; continue;
        case u'"':
          if (attribute) {
            out_ += u"&quot;";
            continue;
          }
          break;
        case u'\r': CharRef(cp); continue;
        case u'\n':
        case u'\t':
          if (attribute) {
            CharRef(cp);
            continue;
          }
          break;
        default:
          break;
      }
      if (asciiOnly_ && cp > 0x7F) {
        CharRef(cp);
        continue;
      }
      out_.append(s.substr(start, i - start));
    }
  }

  void CharRef(uint32_t cp) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "&#%u;", unsigned(cp));
    for (const char* p = buf; *p; ++p) out_ += char16_t(*p);
  }

  bool asciiOnly_;
  WideString out_;
};

}  // namespace

WideString SaveXmlToText(const XmlDocument& doc) {
  TextWriter w(false);
  w.Document(doc);
  return std::move(w.Out());
}

std::string SaveXmlToAnsiText(const XmlDocument& doc) {
  if (rtl::CodePageIsUtf8()) return rtl::Utf16ToUtf8(SaveXmlToText(doc));  // lossless: every character was checked
  TextWriter w(true);
  w.Document(doc);
  return rtl::WideToAnsi(w.Out());  // pure ASCII by now
}

}  // namespace forall

/*
 * Keeps a small attribute bag as an XML document whose root is "Buffer" and whose attributes sit
 * on one "Node" element. Setters create that element when it is missing, while getters return ""
 * or -1 when it is absent. GetText and SetText move the whole document to and from text: "E64"
 * followed by the Base64 of the bytes SaveXmlToBytes gives.
 */
#include "forall/XmlStr.h"

#include "forall/BinaryXml.h"
#include "rtl/Base64.h"

namespace forall {

TXmlStr::TXmlStr() : doc_(XmlDocument::Create(u"Buffer", u"1.0", u"utf-8")) {}

// The found element is cached in node_ until SetText clears it; only the first child element named
// "Node" is used.
XmlElement* TXmlStr::NodeElement(bool create) {
  if (!node_) {
    for (XmlElement* e : doc_.ChildElements())
      if (e->Name() == u"Node") {
        node_ = e;
        break;
      }
  }
  if (!node_ && create) node_ = &doc_.AppendElement(u"Node");
  return node_;
}

void TXmlStr::SetAttr(std::u16string_view name, std::u16string_view value) {
  NodeElement(true)->SetAttr(name, WideString(value));
}

void TXmlStr::SetIntAttr(std::u16string_view name, int32_t value) { NodeElement(true)->SetIntAttr(name, value); }

WideString TXmlStr::GetAttr(std::u16string_view name) {
  XmlElement* node = NodeElement(false);
  return node ? node->GetAttr(name, u"") : WideString();
}

int32_t TXmlStr::GetIntAttr(std::u16string_view name) {
  XmlElement* node = NodeElement(false);
  return node ? node->GetIntAttr(name, -1) : -1;
}

std::string TXmlStr::GetText() {
  buffer_ = SaveXmlToBytes(doc_, 0);
  return "E64" + rtl::Base64Encode(buffer_);
}

void TXmlStr::SetText(const std::string& text) {
  // Text without the "E64" prefix is loaded as raw bytes.
  if (text.compare(0, 3, "E64") == 0)
    buffer_ = rtl::Base64Decode(std::string_view(text).substr(3));
  else
    buffer_ = text;
  // The old "Node" belongs to the content being replaced.
  node_ = nullptr;
  try {
    LoadXmlFromBytes(doc_, buffer_);
  } catch (const std::exception&) {
    // A bag that does not load reads as empty: callers test attributes.
  }
}

}  // namespace forall

// TXmlStr: a bag of named attributes that crosses program boundaries as one
// line of text ("E64" + Base64 of the document's binary form). The document
// holds the declaration, the root "Buffer" (always empty) and, once an
// attribute was written, a second top-level element "Node" with all
// attributes. Scripts create it too.
#pragma once

#include "forall/XmlDocument.h"

#include <string>

namespace forall {

class TXmlStr {
 public:
  TXmlStr();

  // Append "Node" on first use, then set a text (code 8) or integer (code 3)
  // attribute; an existing attribute of that name is overwritten.
  void SetAttr(std::u16string_view name, std::u16string_view value);
  void SetIntAttr(std::u16string_view name, int32_t value);
  // "" (or -1) when "Node" or the attribute is missing.
  WideString GetAttr(std::u16string_view name);
  int32_t GetIntAttr(std::u16string_view name);

  // "E64" + Base64 of the binary form (options 0).
  std::string GetText();
  // Text with the "E64" prefix is Base64-decoded; text without it is taken as
  // the document itself (binary form or XML text). A failed load is ignored
  // and leaves the document as the load left it (cleared).
  void SetText(const std::string& text);

  XmlDocument& Document() { return doc_; }

 private:
  // The top-level "Node", found once and kept; created when asked to.
  XmlElement* NodeElement(bool create);

  XmlDocument doc_;
  XmlElement* node_ = nullptr;  // Not owned: a child of doc_.
  std::string buffer_;          // the serialised document of the last Get/SetText
};

}  // namespace forall

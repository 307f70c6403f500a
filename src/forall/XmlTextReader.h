// The XML text reader: text in any of the encodings the product writes or
// accepts (UTF-8 with or without its mark, UTF-16LE by its mark, the 8-bit
// code page) into the document model.
#pragma once

#include "forall/XmlDocument.h"

#include <string_view>

namespace forall {

// Fills an empty document (which keeps its name table) from XML text; raises
// rtl::EReadError with the position on malformed text, leaving the document
// empty.
void ParseXmlText(XmlDocument& doc, std::string_view bytes);

}  // namespace forall

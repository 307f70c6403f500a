// The XML text form of a document, as a conforming writer gives it: the
// declaration and the other top-level nodes each on a line of their own,
// elements without added whitespace, attributes in their order, every value
// escaped so that a conforming reader gives back what was written.
//
// The system writes no XML file in the text form; the one user is the Types
// text that an action pattern keeps in an 8-bit string field. The text reader
// is in BinaryXml.h (LoadXmlFromBytes takes both forms).
//
// Escaping. Markup characters become entities ("&amp;", "&lt;", "&gt;",
// "&quot;"); in attribute values tab, line feed and carriage return become
// character references, and in text a carriage return does, because a reader
// normalises the plain characters away. Typed values are written as the
// document model's text getter gives them ("True", "3", "1.5"), which the
// model's typed getters read back.
//
// Refused with rtl::Exception "XML write error: ...": a character that XML
// cannot carry at all (control characters other than tab, line feed and
// carriage return, lone surrogates, U+FFFE, U+FFFF), an empty name or a name
// holding whitespace or markup, a comment holding "--" or ending in "-", a
// processing instruction whose data holds "?>", and values that have no text
// form (null, byte arrays). Nothing is written half: the text is returned
// only when complete.
#pragma once

#include "forall/XmlDocument.h"

#include <string>

namespace forall {

// The document as wide text.
WideString SaveXmlToText(const XmlDocument& doc);

// The document as 8-bit text in the process code page. With a UTF-8 code page
// this is the UTF-8 form of SaveXmlToText. With any other code page every
// character outside ASCII in text and attribute values is written as a
// character reference, so narrowing never loses a character and the text
// stays true to the "utf-8" its declaration names; a name outside ASCII is
// refused there.
std::string SaveXmlToAnsiText(const XmlDocument& doc);

}  // namespace forall

// Fuzz target for the XML text reader: any input either loads or raises an
// rtl::EReadError leaving the document empty, and never reads beyond its
// bytes (the input is the fuzzer's own exactly sized buffer). Whatever
// pugixml, the parser the reader replaced, accepts must load to the same
// model, and what pugixml refuses must be refused, except where the reader
// is stricter on purpose: a character reference to a character text cannot
// hold (pugixml cut the value short at U+0000 and garbled the others).
#include "forall/BinaryXml.h"
#include "rtl/Exceptions.h"
#include "rtl/Text.h"

#include "XmlModelDump.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace forall;

[[noreturn]] void Finding(const char* what, const std::string& a = {}, const std::string& b = {}) {
  std::fprintf(stderr, "xml_text_fuzz: %s\n%s\n---\n%s\n", what, a.c_str(), b.c_str());
  std::abort();
}

// pugixml reads a declaration's pseudo-attributes as an element's, after
// turning the '?' of its "?>" into '/': a '>' or "/>" before that ends it
// early, and the '/' left behind then ends whatever tag reaches it (so
// "<?xml /><r?>" loads); a "?>" inside a quoted value does the same. The reader ends a declaration only at its "?>" and
// refuses the rest; such inputs are not compared.
bool DeclarationWithTagEnd(std::string_view text) {
  for (size_t at = text.find("<?"); at != std::string_view::npos; at = text.find("<?", at + 2)) {
    std::string_view target = text.substr(at + 2, 4);
    if (target.size() < 4 || (target[0] | ' ') != 'x' || (target[1] | ' ') != 'm' || (target[2] | ' ') != 'l' ||
        !std::strchr(" \t\r\n", target[3]))
      continue;
    size_t stop = text.find("?>", at + 5);
    if (stop == std::string_view::npos) continue;
    std::string_view region = text.substr(at, stop - at);
    if (region.find('>') != std::string_view::npos) return true;
    char quote = 0;  // a "?>" inside quotes: the same '/' is left behind
    for (char c : region)
      if (quote ? c == quote : (c == '"' || c == '\'')) quote = quote ? 0 : c;
    if (quote) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // Byte-order marks and the binary header lead elsewhere; the other target
  // covers them. Here the text is UTF-8 as it stands.
  if (bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF" || bytes.substr(0, 3) == "\xEF\xBB\xBF" ||
      bytes.substr(0, kBinaryXmlHeader.size()) == kBinaryXmlHeader)
    return 0;
  XmlDocument doc;
  std::string ours;
  std::string error;
  try {
    LoadXmlFromBytes(doc, bytes);
    ours = xmldump::Dump(doc);
  } catch (const rtl::EReadError& e) {
    if (doc.ChildCount() != 0) Finding("a failed load left content behind");
    error = e.MessageUtf8();
  }

  // pugixml stops at a NUL as the reader does; depth is the reader's own limit.
  if (error.find("nesting deeper") != std::string::npos || error.find("character reference") != std::string::npos)
    return 0;
  if (DeclarationWithTagEnd(bytes)) return 0;
  std::optional<std::string> theirs = xmldump::PugiDump(bytes);
  if (!theirs) {
    if (error.empty()) Finding("loaded what pugixml refuses", std::string(bytes), ours);
    return 0;
  }
  if (!error.empty()) Finding("refused what pugixml loads", std::string(bytes), error);
  if (ours != *theirs) Finding("a different model", ours, *theirs);
  return 0;
}

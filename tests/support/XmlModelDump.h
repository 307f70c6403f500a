// A canonical text of an XML document model, and the same text of what
// pugixml makes of an XML text (copied as the product's reader once copied
// pugixml's tree: repeated attribute names folded, the declaration's
// pseudo-attributes spelled out as one data text, DOCTYPE left out), so that
// the text reader can be compared with the parser it replaced.
#pragma once

#include "forall/XmlDocument.h"
#include "rtl/Text.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace xmldump {

// ASCII as it is, everything else as \uXXXX.
inline std::string Escaped(std::u16string_view s) {
  std::string out;
  char buf[12];
  for (char16_t c : s) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out.push_back(char(c));
    } else {
      std::snprintf(buf, sizeof buf, "\\u%04X", unsigned(c));
      out += buf;
    }
  }
  return out;
}

inline void Body(const forall::XmlBody& body, std::string& out, int depth) {
  for (const auto& a : body.Attributes())
    out += " " + Escaped(a.name()) + "=" + std::to_string(int(a.type())) + ":" + Escaped(a.value().ToWide());
  out += "\n";
  for (const forall::XmlNode* n : body.Children()) {
    out.append(size_t(depth + 1) * 2, ' ');
    if (const forall::XmlElement* e = n->AsElement()) {
      out += "E " + Escaped(e->Name());
      Body(*e, out, depth + 1);
    } else if (const forall::XmlText* t = n->AsText()) {
      out += "T " + Escaped(t->Value().ToWide()) + "\n";
    } else if (const forall::XmlCData* c = n->AsCData()) {
      out += "C " + Escaped(c->Data()) + "\n";
    } else if (const forall::XmlComment* m = n->AsComment()) {
      out += "M " + Escaped(m->Text()) + "\n";
    } else if (const forall::XmlProcessingInstruction* p = n->AsProcessingInstruction()) {
      out += "P " + Escaped(p->Target()) + " " + Escaped(p->Data());
      Body(*p, out, depth + 1);
    }
  }
}

inline std::string Dump(const forall::XmlDocument& doc) {
  std::string out = "D";
  Body(doc, out, 0);
  return out;
}

inline std::u16string W(const char* utf8) { return rtl::Utf8ToUtf16(utf8); }

inline void PugiBody(const pugi::xml_node& from, std::string& out, int depth) {
  std::vector<std::pair<std::u16string, std::u16string>> attrs;
  for (pugi::xml_attribute a = from.first_attribute(); a; a = a.next_attribute()) {
    std::u16string name = W(a.name());
    auto same = std::find_if(attrs.begin(), attrs.end(), [&](const auto& p) { return p.first == name; });
    if (same != attrs.end()) same->second = W(a.value());
    else attrs.emplace_back(name, W(a.value()));
  }
  for (const auto& [name, value] : attrs) out += " " + Escaped(name) + "=8:" + Escaped(value);
  out += "\n";
  for (pugi::xml_node n = from.first_child(); n; n = n.next_sibling()) {
    if (n.type() == pugi::node_doctype) continue;
    out.append(size_t(depth + 1) * 2, ' ');
    switch (n.type()) {
      case pugi::node_element:
        out += "E " + Escaped(W(n.name()));
        PugiBody(n, out, depth + 1);
        break;
      case pugi::node_pcdata: out += "T " + Escaped(W(n.value())) + "\n"; break;
      case pugi::node_cdata: out += "C " + Escaped(W(n.value())) + "\n"; break;
      case pugi::node_comment: out += "M " + Escaped(W(n.value())) + "\n"; break;
      case pugi::node_pi: out += "P " + Escaped(W(n.name())) + " " + Escaped(W(n.value())) + "\n"; break;
      case pugi::node_declaration: {
        std::string data;
        for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
          if (!data.empty()) data += ' ';
          data += std::string(a.name()) + "=\"" + a.value() + "\"";
        }
        out += "P " + Escaped(W(n.name())) + " " + Escaped(W(data.c_str())) + "\n";
        break;
      }
      default: break;
    }
  }
}

// pugixml's reading of UTF-8 text with the options the product's reader
// used, or nullopt when it refuses the text.
inline std::optional<std::string> PugiDump(std::string_view text) {
  pugi::xml_document parsed;
  unsigned options = pugi::parse_default | pugi::parse_comments | pugi::parse_pi | pugi::parse_declaration;
  if (!parsed.load_buffer(text.data(), text.size(), options, pugi::encoding_utf8)) return std::nullopt;
  std::string out = "D";
  PugiBody(parsed, out, 0);
  return out;
}

}  // namespace xmldump

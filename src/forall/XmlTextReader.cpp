// The XML text reader (parses with pugixml, then copies into the model).
#include "forall/XmlTextReader.h"

#include "forall/BinaryXml.h"
#include "forall/XmlStore.h"

#include "rtl/Exceptions.h"
#include "rtl/Text.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace forall {

namespace {

constexpr const char* kTextDepthError = "XML read error: nesting deeper than 256 levels";
constexpr const char* kEncodingError = "This encoding isn't supported";

// Fills a document from the parsed text straight into its store: names
// interned once per distinct spelling, texts widened into the arena.
class TextCopier {
 public:
  TextCopier(XmlDocument& doc, size_t textSize) : store_(XmlAccess::Store(doc)), names_(store_.Names()) {
    // Texts widen to two bytes a character; nodes and lists take about the rest.
    store_.Expect(2 * textSize + 1024);
  }

  void Copy(const pugi::xml_node& from, XmlBody& to, int depth) {
    uint32_t count = 0;
    for (pugi::xml_node n = from.first_child(); n; n = n.next_sibling())
      if (n.type() != pugi::node_doctype) ++count;
    XmlAccess::ArenaChildren(to, count);
    for (pugi::xml_node n = from.first_child(); n; n = n.next_sibling()) {
      switch (n.type()) {
        case pugi::node_element: {
          if (depth + 1 > kXmlMaxDepth) throw rtl::EReadError(kTextDepthError);
          XmlElement* e = store_.NewElement(NameId(n.name()));
          XmlAccess::Append(to, e);
          if (pugi::xml_attribute first = n.first_attribute()) {
            uint32_t attrs = 0;
            for (pugi::xml_attribute a = first; a; a = a.next_attribute()) ++attrs;
            XmlValueSlot* slot = XmlAccess::ArenaAttrs(*e, attrs);
            marks_.StartList();
            bool repeated = false;
            for (pugi::xml_attribute a = first; a; a = a.next_attribute(), ++slot) {
              *slot = XmlValueSlot{};
              slot->nameId = NameId(a.name());
              repeated |= marks_.Seen(slot->nameId);
              Wide(*slot, a.value());
            }
            if (repeated) XmlAccess::FoldRepeatedNames(*e);
          }
          Copy(n, *e, depth + 1);
          break;
        }
        case pugi::node_pcdata: Leaf(to, store_.NewText(), n.value()); break;
        case pugi::node_cdata: Leaf(to, store_.NewCData(), n.value()); break;
        case pugi::node_comment: Leaf(to, store_.NewComment(), n.value()); break;
        case pugi::node_pi: {
          XmlProcessingInstruction* pi = store_.NewProcessingInstruction(NameId(n.name()));
          XmlAccess::Append(to, pi);
          Wide(XmlAccess::Data(*pi), n.value());
          break;
        }
        case pugi::node_declaration: {
          // The parser splits the declaration into pseudo-attributes; the model
          // keeps it as one data text, as the binary form does.
          std::string data;
          for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
            if (!data.empty()) data += ' ';
            data += std::string(a.name()) + "=\"" + a.value() + "\"";
          }
          XmlProcessingInstruction* pi = store_.NewProcessingInstruction(NameId(n.name()));
          XmlAccess::Append(to, pi);
          Wide(XmlAccess::Data(*pi), data.c_str());
          break;
        }
        default:
          break;  // document type declarations carry nothing the model keeps
      }
    }
  }

 private:
  void Leaf(XmlBody& to, XmlLeaf* leaf, const char* text) {
    XmlAccess::Append(to, leaf);
    Wide(XmlAccess::Value(*leaf), text);
  }

  int32_t NameId(const char* utf8) {
    std::string_view name(utf8);
    // A document uses a few names over and over: a small cache by length and
    // end letters answers most of them before the map is asked.
    Recent& recent = recent_[(name.size() * 31 + uint8_t(utf8[0]) * 7 + uint8_t(name.empty() ? 0 : name.back())) %
                             std::size(recent_)];
    if (recent.id != XmlNameTable::kNoName && recent.name == name) return recent.id;
    uint8_t high = 0;
    for (char c : name) high |= uint8_t(c);
    if (high < 0x80) {
      spelling_.assign(name.begin(), name.end());  // reuses its room
    } else {
      spelling_ = rtl::Utf8ToUtf16(name);
    }
    int32_t id = names_.Intern(spelling_);
    recent = {name, id};
    return id;
  }

  // A text as UTF-16 in the arena: plain ASCII widened as it is copied, other
  // text decoded into the same block (never more units than bytes).
  void Wide(XmlValueSlot& slot, const char* utf8) {
    slot.type = rtl::varOleStr;
    size_t n = std::strlen(utf8);
    if (n == 0) return;
    if (n > UINT32_MAX) throw std::length_error("XML text too long");
    auto* block = static_cast<uint32_t*>(store_.Bump(sizeof(uint32_t) + 2 * n, alignof(uint32_t)));
    auto* units = reinterpret_cast<char16_t*>(block + 1);
    uint8_t high = 0;
    for (size_t i = 0; i < n; ++i) {
      units[i] = char16_t(uint8_t(utf8[i]));
      high |= uint8_t(utf8[i]);
    }
    *block = uint32_t(n);
    if (high & 0x80) {
      WideString w = rtl::Utf8ToUtf16(std::string_view(utf8, n));
      std::memcpy(units, w.data(), w.size() * 2);
      *block = uint32_t(w.size());
    }
    slot.block = block;
  }

  XmlStore& store_;
  XmlNameTable& names_;
  WideString spelling_;  // a name being looked up, as UTF-16
  // Names by their spelling in the parsed text (which outlives the copy).
  struct Recent {
    std::string_view name;
    int32_t id = XmlNameTable::kNoName;
  };
  Recent recent_[64];
  XmlNameMarks marks_;
};

}  // namespace

void ParseXmlText(XmlDocument& doc, std::string_view bytes) {
  auto starts = [&](std::string_view bom) { return bytes.substr(0, bom.size()) == bom; };
  std::string utf8;
  pugi::xml_encoding encoding = pugi::encoding_utf8;
  std::string_view text;
  if (starts(std::string_view("\x00\x00\xFE\xFF", 4)) || starts("\xFE\xFF")) {
    throw rtl::EReadError(kEncodingError);
  } else if (starts("\xFF\xFE")) {
    text = bytes.substr(2);
    encoding = pugi::encoding_utf16_le;
  } else if (starts("\xEF\xBB\xBF")) {
    text = bytes.substr(3);
  } else if (rtl::CodePageIsUtf8()) {
    // Already UTF-8; bytes that are not valid become U+FFFD when the
    // values are taken over, as converting first would make them.
    text = bytes;
  } else {
    utf8 = rtl::Utf16ToUtf8(rtl::AnsiToWide(bytes));
    text = utf8;
  }
  // The parser works in place on a copy of its own, which goes once the tree
  // is taken over; a large one in mapped memory.
  constexpr size_t kMapFrom = size_t(4) << 20;
  struct Scratch {
    size_t size;
    char* bytes;
    explicit Scratch(size_t n)
        : size(std::max<size_t>(n, 1)),
          bytes(size >= kMapFrom ? MapHugeChunk(size) : static_cast<char*>(std::malloc(size))) {
      if (!bytes) throw std::bad_alloc();
    }
    ~Scratch() {
      if (size >= kMapFrom) UnmapChunk(bytes, size);
      else std::free(bytes);
    }
  } scratch(text.size());
  std::memcpy(scratch.bytes, text.data(), text.size());
  pugi::xml_document parsed;
  unsigned options = pugi::parse_default | pugi::parse_comments | pugi::parse_pi | pugi::parse_declaration;
  pugi::xml_parse_result r = parsed.load_buffer_inplace(scratch.bytes, text.size(), options, encoding);
  if (!r) throw rtl::EReadError(std::string(r.description()) + " (at offset " + std::to_string(r.offset) + ")");
  TextCopier(doc, text.size()).Copy(parsed, doc, 0);
}

}  // namespace forall

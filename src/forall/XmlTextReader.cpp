// The XML text reader: one pass over the text, nodes and values placed
// straight into the document's store.
//
// What it accepts is what the product has always read (files written by
// other programs stay readable): markup as XML has it, with these leniencies
// kept: an unknown entity or a malformed reference stays as literal text, a
// "<" or ">" inside an attribute value or ">" in text is taken as it is,
// repeated attribute names fold into one (the last value wins), text outside
// the root element and whitespace-only text are dropped, further top-level
// elements are kept, names are not checked beyond their first character, a
// DOCTYPE is skipped, and a NUL byte ends the text. Attribute values are
// normalised (tab, line feed, carriage return and CR LF become one space),
// and line ends in text, CDATA and comments become line feeds.
//
// Refused, with the offset into the text: unclosed or mismatched tags,
// malformed tags, attributes, comments, CDATA sections, processing
// instructions and DOCTYPEs, a declaration inside an element, a document
// without an element, and a character reference to a character that text
// cannot hold (U+0000, a surrogate, beyond U+10FFFF), which would otherwise
// cut the value short or garble it.
#include "forall/XmlTextReader.h"

#include "forall/BinaryXml.h"
#include "forall/XmlStore.h"

#include "rtl/Exceptions.h"
#include "rtl/Text.h"

#include <array>
#include <bit>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <iterator>
#include <string>
#include <vector>

namespace forall {

namespace {

constexpr const char* kTextDepthError = "XML read error: nesting deeper than 256 levels";
constexpr const char* kEncodingError = "This encoding isn't supported";

// Byte classes: where a name may start, what it may hold, the whitespace
// XML knows, and what a value's fast path has to stop for.
enum : uint8_t {
  kNameStart = 1,
  kNameChar = 2,
  kSpace = 4,
  kTextSpecial = 8,   // '&' and CR in text
  kAttrSpecial = 16,  // '&', tab, LF and CR in attribute values
  kLineEnd = 32,      // CR in CDATA and comments, which know no references
};

constexpr auto kClasses = [] {
  struct Table {
    uint8_t c[256] = {};
  } t;
  for (int b = 0; b < 256; ++b) {
    bool letter = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
    if (letter || b == '_' || b == ':' || b >= 0x80) t.c[b] |= kNameStart | kNameChar;
    if ((b >= '0' && b <= '9') || b == '-' || b == '.') t.c[b] |= kNameChar;
  }
  for (int b : {' ', '\t', '\r', '\n'}) t.c[b] |= kSpace;
  for (int b : {'&', '\r'}) t.c[b] |= kTextSpecial;
  for (int b : {'&', '\t', '\r', '\n'}) t.c[b] |= kAttrSpecial;
  t.c[uint8_t('\r')] |= kLineEnd;
  return t;
}();

inline bool Is(char c, uint8_t cls) { return kClasses.c[uint8_t(c)] & cls; }

// Widens bytes known to need nothing else.
void WidenPlain(const char* from, size_t n, char16_t* units) {
  size_t i = 0;
#ifdef __SSE2__
  const __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= n; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(units + i), _mm_unpacklo_epi8(v, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(units + i + 8), _mm_unpackhi_epi8(v, zero));
  }
  if (i + 8 <= n) {
    __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(from + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(units + i), _mm_unpacklo_epi8(v, zero));
    i += 8;
  }
  // Most values are short: their last bytes go four at a time too.
  if (i + 4 <= n) {
    int32_t four;
    std::memcpy(&four, from + i, 4);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(units + i), _mm_unpacklo_epi8(_mm_cvtsi32_si128(four), zero));
    i += 4;
  }
#endif
  for (; i < n; ++i) units[i] = char16_t(uint8_t(from[i]));
}

// Where a value ends (at `stop`, nullptr when the text ends first) and what
// its bytes hold: one of class `special`, a byte from 0x80 on.
struct Span {
  const char* close;
  bool plain;
  bool high;
};

Span Scan(const char* p, const char* end, char stop, uint8_t special) {
  bool plain = true, high = false;
#ifdef __SSE2__
  // Attribute values stop for '&' and every byte below 0x20 (tab, LF and CR
  // among them; the others and the bytes from 0x80 on, which a signed
  // comparison takes in too, only cost the slower path that handles them
  // anyway); text stops for '&' and CR, CDATA and comments for CR.
  const bool attr = special == kAttrSpecial;
  const __m128i s = _mm_set1_epi8(stop), cr = _mm_set1_epi8('\r');
  const __m128i amp = _mm_set1_epi8(special == kLineEnd ? '\r' : '&'), below = _mm_set1_epi8(attr ? 0x20 : 0);
  while (p + 16 <= end) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    unsigned q = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, s)));
    unsigned h = unsigned(_mm_movemask_epi8(v));
    __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(v, amp), attr ? _mm_cmpgt_epi8(below, v) : _mm_cmpeq_epi8(v, cr));
    unsigned x = special ? unsigned(_mm_movemask_epi8(hit)) : 0;
    if (q) {
      unsigned before = (q & (0u - q)) - 1;
      return {p + std::countr_zero(q), plain && !(x & before), high || (h & before)};
    }
    plain &= !x;
    high |= h != 0;
    p += 16;
  }
#endif
  for (; p < end && *p != stop; ++p) {
    high |= uint8_t(*p) >= 0x80;
    plain &= !Is(*p, special);
  }
  return {p < end ? p : nullptr, plain, high};
}

// Buffers a parse reuses; kept per thread so small documents loaded over and
// over do not allocate them each time.
struct Scratch {
  std::vector<XmlNode*> children;    // of the open elements, innermost last
  std::vector<XmlValueSlot> attrs;   // of the start tag being read
  std::string text;                  // a value with references or line ends resolved
  std::string declaration;           // the declaration's data text
  XmlNameMarks marks;
  // Names seen by this parse (those of an older stamp are free slots), found
  // by linear probing: views of the text, which outlives the parse. Kept at
  // most three quarters full, so a probe soon meets a free slot; a parse
  // with more names starts the cache afresh under a new stamp.
  static constexpr int kRecentBits = 8;
  static constexpr uint32_t kRecentAtMost = 3u << (kRecentBits - 2);
  struct Recent {
    const char* name;
    uint64_t head;
    uint32_t size;
    int32_t id;
    uint64_t stamp = 0;
  };
  Recent recent[1 << kRecentBits];
  // The attribute name that followed a name last time (an element's name
  // for its first attribute): files repeat their attributes in one order,
  // so most names are recognised by one comparison, without a scan.
  Recent next[1 << kRecentBits];
  uint64_t stamp = 0;
  uint32_t recentUsed = 0;  // slots of `recent` this stamp fills

  // A large document's lists are not kept for the rest of the thread's life.
  void Trim() {
    constexpr size_t kKeep = 4096;
    if (children.capacity() > kKeep) std::vector<XmlNode*>().swap(children);
    if (attrs.capacity() > kKeep) std::vector<XmlValueSlot>().swap(attrs);
    if (text.capacity() > 16 * kKeep) std::string().swap(text);
    if (declaration.capacity() > 16 * kKeep) std::string().swap(declaration);
  }
};

class TextParser {
 public:
  TextParser(XmlDocument& doc, std::string_view text, Scratch& scratch)
      : store_(XmlAccess::Store(doc)),
        names_(store_.Names()),
        doc_(doc),
        begin_(text.data()),
        p_(text.data()),
        end_(text.data() + text.size()),
        s_(scratch) {
    s_.children.clear();
    s_.attrs.clear();
    ++s_.stamp;
    s_.recentUsed = 0;
    // A table holding no more than the fixed names yet: while every name this
    // parse adds is in the cache too, a name the cache lacks is new to the
    // table, and is added without asking the table first.
    complete_ = names_.Count() == XmlNameTable::kFixedNameCount;
    // Texts widen to two bytes a character; nodes and lists take about the rest.
    store_.Expect(2 * text.size() + 1024);
  }

  void Parse() {
    bool sawElement = false;
    while (p_ < end_) {
      if (*p_ != '<') {
        Text();
        continue;
      }
      const char* tag = p_++;
      if (p_ == end_) Fail("a tag is cut off", tag);
      char c = *p_;
      if (c == '/') {
        EndTag(tag);
      } else if (c == '!') {
        Exclamation(tag);
      } else if (c == '?') {
        Question(tag);
      } else if (Is(c, kNameStart)) {
        if (depth_ == 0) sawElement = true;
        StartTag();
      } else {
        Fail("invalid character after '<'", tag);
      }
    }
    if (depth_ != 0) Fail("element <" + std::string(open_[depth_ - 1].Name()) + "> is not closed", end_);
    if (!sawElement) Fail("no document element", end_);
    Close(doc_, 0);
  }

 private:
  struct Open {
    XmlElement* element;
    const char* name;
    size_t nameSize;
    size_t firstChild;  // in Scratch::children
    std::string_view Name() const { return {name, nameSize}; }
  };

  [[noreturn]] void Fail(const std::string& what, const char* at) const {
    throw rtl::EReadError("XML read error: " + what + " (at offset " + std::to_string(at - begin_) + ")");
  }

  // Hot loops work on a local pointer: a store to p_ through `this` would
  // have to be repeated at every byte read, as a char may alias anything.
  void SkipSpace() {
    const char* p = p_;
    while (p < end_ && Is(*p, kSpace)) ++p;
    p_ = p;
  }

  bool StartsWith(std::string_view s) const { return size_t(end_ - p_) >= s.size() && std::memcmp(p_, s.data(), s.size()) == 0; }

  // The first occurrence of `s` from p_ on, or nullptr.
  const char* Find(std::string_view s) const {
    const char* at = p_;
    while (size_t(end_ - at) >= s.size()) {
      at = static_cast<const char*>(std::memchr(at, s[0], size_t(end_ - at) - s.size() + 1));
      if (!at) return nullptr;
      if (std::memcmp(at, s.data(), s.size()) == 0) return at;
      ++at;
    }
    return nullptr;
  }

  std::string_view Name() {
    const char* from = p_;
    const char* p = from;
    while (p < end_ && Is(*p, kNameChar)) ++p;
    p_ = p;
    return {from, size_t(p - from)};
  }

  void Adopt(XmlNode* node) { s_.children.push_back(node); }

  // Gives a body its children (those collected since `first`) in one list
  // of the exact size.
  void Close(XmlBody& body, size_t first) {
    size_t count = s_.children.size() - first;
    if (count == 0) return;
    XmlAccess::ArenaChildren(body, uint32_t(count));
    for (size_t i = first; i < s_.children.size(); ++i) XmlAccess::Append(body, s_.children[i]);
    s_.children.resize(first);
  }

  void Text() {
    const char* from = p_;
    Span span = Scan(p_, end_, '<', kTextSpecial);
    p_ = span.close ? span.close : end_;
    span.close = p_;
    if (depth_ == 0) return;  // text outside the root carries nothing the model keeps
    const char* c = from;
    while (c < p_ && Is(*c, kSpace)) ++c;
    if (c == p_) return;
    XmlText* t = store_.NewText();
    Adopt(t);
    Value(XmlAccess::Value(*t), from, span, kTextSpecial);
  }

  void StartTag() {
    if (depth_ + 1 > kXmlMaxDepth) throw rtl::EReadError(kTextDepthError);
    std::string_view name = Name();
    int32_t id = NameId(name);
    XmlElement* e = store_.NewElement(id);
    Adopt(e);
    bool empty = Attributes(*e, id);
    if (empty) return;
    open_[depth_++] = {e, name.data(), name.size(), s_.children.size()};
  }

  // Reads a start tag's attributes up to its "/>" (true) or '>'.
  bool Attributes(XmlBody& body, int32_t elementId) {
    s_.attrs.clear();
    bool closed = false;
    int32_t previous = elementId;
    for (;;) {
      const char* before = p_;
      // Attributes are mostly parted by one space.
      if (p_ + 1 < end_ && *p_ == ' ' && !Is(p_[1], kSpace)) ++p_;
      else SkipSpace();
      if (p_ == end_) Fail("a tag is cut off", p_);
      char c = *p_;
      if (c == '/') {
        if (p_ + 1 == end_ || p_[1] != '>') Fail("'>' expected", p_ + 1);
        p_ += 2;
        closed = true;
        break;
      }
      if (c == '>') {
        ++p_;
        break;
      }
      if (!Is(c, kNameStart) || p_ == before) Fail("invalid attribute", p_);
      XmlValueSlot& slot = s_.attrs.emplace_back();
      Scratch::Recent& guess = s_.next[uint32_t(previous) & ((1u << Scratch::kRecentBits) - 1)];
      if (guess.stamp == s_.stamp && IsAt(guess)) {
        p_ += guess.size;
        slot.nameId = guess.id;
      } else {
        std::string_view name = Name();
        slot.nameId = NameId(name);
        guess = {name.data(), Head(name), uint32_t(name.size()), slot.nameId, s_.stamp};
      }
      previous = slot.nameId;
      // Most files write name="value": the spaces XML allows around '='
      // are looked for only when the '=' is not there.
      if (p_ < end_ && *p_ != '=') SkipSpace();
      if (p_ == end_ || *p_ != '=') Fail("'=' expected after the attribute name", p_);
      ++p_;
      if (p_ < end_ && Is(*p_, kSpace)) SkipSpace();
      if (p_ == end_ || (*p_ != '"' && *p_ != '\'')) Fail("quoted attribute value expected", p_);
      const char quote = *p_++;
      Span span = Scan(p_, end_, quote, kAttrSpecial);
      if (!span.close) Fail("attribute value is not closed", p_ - 1);
      Value(slot, p_, span, kAttrSpecial);
      p_ = span.close + 1;
    }
    if (!s_.attrs.empty()) {
      uint32_t n = uint32_t(s_.attrs.size());
      XmlValueSlot* slots = XmlAccess::ArenaAttrs(body, n);
      // A few slots each: copied in place rather than through a call.
      for (uint32_t i = 0; i < n; ++i) slots[i] = s_.attrs[i];
      bool repeated = false;
      if (n <= 16) {
        // A short list keeps a bit per id (mod 64) and compares ids only
        // when a bit comes up twice; a long one (a crafted file may repeat a
        // name many thousand times) stamps each id once.
        uint64_t seen = 0;
        for (uint32_t i = 0; i < n && !repeated; ++i) {
          uint64_t bit = uint64_t(1) << (uint32_t(slots[i].nameId) & 63);
          if (seen & bit)
            for (uint32_t j = 0; j < i; ++j) repeated |= slots[i].nameId == slots[j].nameId;
          seen |= bit;
        }
      } else {
        s_.marks.StartList();
        for (uint32_t i = 0; i < n; ++i) repeated |= s_.marks.Seen(slots[i].nameId);
      }
      if (repeated) XmlAccess::FoldRepeatedNames(body);
    }
    return closed;
  }

  void EndTag(const char* tag) {
    ++p_;
    if (depth_ == 0) Fail("end tag </" + std::string(Name()) + "> without a start tag", tag);
    const Open& open = open_[depth_ - 1];
    // The name it must have is known: compared, not scanned.
    size_t n = open.nameSize;
    if (size_t(end_ - p_) > n && std::memcmp(p_, open.name, n) == 0 && !Is(p_[n], kNameChar)) {
      p_ += n;
    } else if (std::string_view name = Name(); name != open.Name()) {
      Fail("end tag </" + std::string(name) + "> does not match <" + std::string(open.Name()) + ">", tag);
    }
    SkipSpace();
    if (p_ == end_ || *p_ != '>') Fail("'>' expected", p_);
    ++p_;
    Close(*open.element, open.firstChild);
    --depth_;
  }

  void Exclamation(const char* tag) {
    p_ = tag;
    if (StartsWith("<!--")) {
      p_ += 4;
      const char* close = Find("-->");
      if (!close) Fail("comment is not closed", tag);
      XmlComment* c = store_.NewComment();
      Adopt(c);
      Value(XmlAccess::Value(*c), p_, close, kLineEnd);
      p_ = close + 3;
    } else if (StartsWith("<![CDATA[")) {
      p_ += 9;
      const char* close = Find("]]>");
      if (!close) Fail("CDATA section is not closed", tag);
      XmlCData* c = store_.NewCData();
      Adopt(c);
      Value(XmlAccess::Value(*c), p_, close, kLineEnd);
      p_ = close + 3;
    } else if (StartsWith("<!DOCTYPE")) {
      if (depth_ != 0) Fail("DOCTYPE inside an element", tag);
      SkipDoctype(tag);
    } else {
      Fail("unknown markup after '<!'", tag);
    }
  }

  // A document type declaration: nested declarations counted, quoted strings,
  // comments, processing instructions and conditional sections passed over.
  void SkipDoctype(const char* tag) {
    p_ += 2;
    size_t depth = 0;
    while (p_ < end_) {
      char c = *p_;
      if (c == '<' && StartsWith("<!") && !StartsWith("<!-")) {
        if (StartsWith("<![")) {
          SkipConditional(tag);
        } else {
          p_ += 2;
          ++depth;
        }
      } else if (c == '"' || c == '\'') {
        auto* close = static_cast<const char*>(std::memchr(p_ + 1, c, size_t(end_ - p_ - 1)));
        if (!close) Fail("DOCTYPE is not closed", tag);
        p_ = close + 1;
      } else if (c == '<') {
        const char* close = nullptr;
        if (StartsWith("<?")) {
          p_ += 2;
          close = Find("?>");
          if (close) close += 2;
        } else if (StartsWith("<!--")) {
          p_ += 4;
          close = Find("-->");
          if (close) close += 3;
        }
        if (!close) Fail("malformed DOCTYPE", tag);
        p_ = close;
      } else if (c == '>') {
        ++p_;
        if (depth == 0) return;
        --depth;
      } else {
        ++p_;
      }
    }
    Fail("DOCTYPE is not closed", tag);
  }

  void SkipConditional(const char* tag) {
    p_ += 3;
    size_t depth = 0;
    while (p_ < end_) {
      if (StartsWith("<![")) {
        p_ += 3;
        ++depth;
      } else if (StartsWith("]]>")) {
        p_ += 3;
        if (depth == 0) return;
        --depth;
      } else {
        ++p_;
      }
    }
    Fail("DOCTYPE is not closed", tag);
  }

  void Question(const char* tag) {
    ++p_;
    if (p_ == end_ || !Is(*p_, kNameStart)) Fail("invalid processing instruction", tag);
    std::string_view target = Name();
    bool declaration = target.size() == 3 && (target[0] | ' ') == 'x' && (target[1] | ' ') == 'm' &&
                       (target[2] | ' ') == 'l';
    if (declaration && depth_ != 0) Fail("declaration inside an element", tag);
    XmlProcessingInstruction* pi = store_.NewProcessingInstruction(NameId(target));
    Adopt(pi);
    if (p_ < end_ && *p_ == '?') {
      if (p_ + 1 == end_ || p_[1] != '>') Fail("'>' expected", p_ + 1);
      p_ += 2;
      XmlAccess::Data(*pi).type = rtl::varOleStr;
      return;
    }
    if (p_ == end_ || !Is(*p_, kSpace)) Fail("invalid processing instruction", tag);
    if (declaration) return Declaration(*pi, tag);
    SkipSpace();
    const char* close = Find("?>");
    if (!close) Fail("processing instruction is not closed", tag);
    Value(XmlAccess::Data(*pi), p_, close, 0);
    p_ = close + 2;
  }

  // The declaration's pseudo-attributes are read as attributes are; the model
  // keeps them as one data text, as the binary form does.
  void Declaration(XmlProcessingInstruction& pi, const char* tag) {
    ReadPseudoAttributes(tag);
    Value(XmlAccess::Data(pi), s_.declaration.data(), s_.declaration.data() + s_.declaration.size(), 0);
  }

  // Spells the pseudo-attributes out into Scratch::declaration as
  // name="value" pairs parted by a space.
  void ReadPseudoAttributes(const char* tag) {
    std::string& data = s_.declaration;
    data.clear();
    // The declaration ends at the first "?>", even one inside quotes.
    const char* stop = Find("?>");
    if (!stop) Fail("declaration is not closed", tag);
    for (;;) {
      const char* before = p_;
      SkipSpace();
      if (p_ == stop) {
        p_ += 2;
        return;
      }
      if (!Is(*p_, kNameStart) || p_ == before) Fail("invalid attribute", p_);
      std::string_view name = Name();
      SkipSpace();
      if (p_ == end_ || *p_ != '=') Fail("'=' expected after the attribute name", p_);
      ++p_;
      SkipSpace();
      if (p_ == end_ || (*p_ != '"' && *p_ != '\'')) Fail("quoted attribute value expected", p_);
      const char quote = *p_++;
      auto* close = static_cast<const char*>(std::memchr(p_, quote, size_t(std::max(stop - p_, ptrdiff_t(0)))));
      if (!close) Fail("attribute value is not closed", p_ - 1);
      Resolve(p_, close, kAttrSpecial);
      if (!data.empty()) data += ' ';
      data.append(name);
      data += "=\"";
      data += s_.text;
      data += '"';
      p_ = close + 1;
    }
  }

  // Resolves references and line ends of [from, to) into Scratch::text.
  void Resolve(const char* from, const char* to, uint8_t special) {
    std::string& out = s_.text;
    out.clear();
    for (const char* c = from; c < to;) {
      if (!Is(*c, special)) {
        out.push_back(*c++);
        continue;
      }
      if (*c == '&') {
        c = Reference(c, to, out);
        continue;
      }
      // Line ends: CR LF and a lone CR become LF in text; in attribute values
      // every one of tab, LF, CR and CR LF becomes one space.
      bool attr = special == kAttrSpecial;
      if (*c == '\r' && c + 1 < to && c[1] == '\n') ++c;
      out.push_back(attr ? ' ' : '\n');
      ++c;
    }
  }

  // A reference at `c` appended to `out`; returns where the text goes on.
  // What is not a complete reference stays as it is.
  const char* Reference(const char* c, const char* to, std::string& out) {
    std::string_view rest(c + 1, size_t(to - c - 1));
    static constexpr struct {
      std::string_view name;
      char ch;
    } kNamed[] = {{"lt;", '<'}, {"gt;", '>'}, {"amp;", '&'}, {"apos;", '\''}, {"quot;", '"'}};
    for (const auto& n : kNamed) {
      if (rest.substr(0, n.name.size()) == n.name) {
        out.push_back(n.ch);
        return c + 1 + n.name.size();
      }
    }
    if (rest.empty() || rest[0] != '#') {
      out.push_back('&');
      return c + 1;
    }
    bool hex = rest.size() > 1 && rest[1] == 'x';
    size_t i = hex ? 2 : 1;
    uint64_t code = 0;
    size_t digits = 0;
    for (; i < rest.size(); ++i, ++digits) {
      char d = rest[i];
      int v;
      if (d >= '0' && d <= '9') v = d - '0';
      else if (hex && d >= 'a' && d <= 'f') v = d - 'a' + 10;
      else if (hex && d >= 'A' && d <= 'F') v = d - 'A' + 10;
      else break;
      code = code * (hex ? 16 : 10) + uint64_t(v);
      if (code > 0x10FFFF) code = 0x110000;  // stays out of range without overflowing
    }
    if (digits == 0 || i == rest.size() || rest[i] != ';') {
      out.push_back('&');
      return c + 1;
    }
    if (code == 0 || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
      Fail("character reference to a character text cannot hold", c);
    char16_t units[2] = {char16_t(code), 0};
    size_t count = 1;
    if (code >= 0x10000) {
      units[0] = char16_t(0xD800 + ((code - 0x10000) >> 10));
      units[1] = char16_t(0xDC00 + ((code - 0x10000) & 0x3FF));
      count = 2;
    }
    rtl::AppendUtf8(out, std::u16string_view(units, count));
    return c + 1 + i + 1;
  }

  // A text as UTF-16 in the arena: plain ASCII widened as it is copied, text
  // with references or line ends resolved first, other text decoded into the
  // same block (never more units than bytes).
  void Value(XmlValueSlot& slot, const char* from, const char* to, uint8_t special) {
    // A NUL ended the text, so none is found here: the scan only classifies.
    Span span = Scan(from, to, '\0', special);
    span.close = to;
    Value(slot, from, span, special);
  }

  // The same for a value whose bytes were looked at while its end was found.
  void Value(XmlValueSlot& slot, const char* from, const Span& span, uint8_t special) {
    slot.type = rtl::varOleStr;
    size_t n = size_t(span.close - from);
    if (n == 0) return;
    if (n > UINT32_MAX) throw std::length_error("XML text too long");
    auto* block = static_cast<uint32_t*>(store_.Bump(sizeof(uint32_t) + 2 * n, alignof(uint32_t)));
    if (span.plain && !span.high) {
      WidenPlain(from, n, reinterpret_cast<char16_t*>(block + 1));
      *block = uint32_t(n);
    } else {
      Decode(block, std::string_view(from, n), span.plain, special);
    }
    slot.block = *block ? block : nullptr;
  }

  // A value with references or line ends resolved first, or text beyond
  // ASCII decoded, into a block of room for as many units as it has bytes
  // (never fewer than it needs).
  [[gnu::noinline]] void Decode(uint32_t* block, std::string_view text, bool plain, uint8_t special) {
    auto* units = reinterpret_cast<char16_t*>(block + 1);
    if (!plain) {
      Resolve(text.data(), text.data() + text.size(), special);
      text = s_.text;
    }
    uint8_t high = 0;
    for (char c : text) high |= uint8_t(c);
    if (high & 0x80) {
      WideString w = rtl::Utf8ToUtf16(text);
      std::memcpy(units, w.data(), w.size() * 2);
      *block = uint32_t(w.size());
    } else {
      WidenPlain(text.data(), text.size(), units);
      *block = uint32_t(text.size());
    }
  }

  // Whether the name at p_ is the remembered one (and no longer).
  bool IsAt(const Scratch::Recent& name) const {
    size_t n = name.size;
    if (size_t(end_ - p_) <= n || Is(p_[n], kNameChar)) return false;
    return Head({p_, n}) == name.head && (n <= 8 || std::memcmp(p_ + 8, name.name + 8, n - 8) == 0);
  }

  // Up to the first eight bytes of a name as a number (the rest zero).
  uint64_t Head(std::string_view name) const {
    size_t n = std::min<size_t>(name.size(), 8);
    uint64_t head = 0;
    if (name.data() + 8 <= end_) {
      std::memcpy(&head, name.data(), 8);
      if (n < 8) head &= (uint64_t(1) << (8 * n)) - 1;
    } else {
      std::memcpy(&head, name.data(), n);
    }
    return head;
  }

  int32_t NameId(std::string_view name) {
    // A document uses a few names over and over: a cache by the name's first
    // eight bytes (and length) answers most of them before the table is asked.
    uint64_t head = Head(name);
    uint64_t key = (head ^ (uint64_t(name.size()) << 56)) * 0x9E3779B97F4A7C15ull;
    constexpr uint32_t kMask = (1u << Scratch::kRecentBits) - 1;
    for (uint32_t at = uint32_t(key >> (64 - Scratch::kRecentBits));; at = (at + 1) & kMask) {
      Scratch::Recent& recent = s_.recent[at];
      if (recent.stamp != s_.stamp) return Intern(name, head, recent);
      if (recent.head == head && recent.size == name.size() &&
          (name.size() <= 8 || std::memcmp(recent.name + 8, name.data() + 8, name.size() - 8) == 0))
        return recent.id;
    }
  }

  // A name the cache does not know (`slot` is the free one its probe met):
  // the table's id, the name added when new.
  [[gnu::noinline]] int32_t Intern(std::string_view name, uint64_t head, Scratch::Recent& slot) {
    uint8_t high = 0;
    for (char c : name) high |= uint8_t(c);
    int32_t id;
    char16_t units[64];
    if (high >= 0x80) {
      // Different bytes may decode to one name (a malformed sequence becomes
      // U+FFFD), so only the table can tell whether it is new; the cache is
      // no longer taken as knowing every name, which holds whatever the
      // decoder makes of such bytes.
      complete_ = false;
      id = names_.Intern(rtl::Utf8ToUtf16(name));
    } else if (complete_) {
      id = FixedNameId(name);
      if (id == XmlNameTable::kNoName) {
        XmlAccess::AddLoadedName(names_, name.begin(), name.end());
        id = names_.Count() - 1;
      }
    } else if (name.size() <= std::size(units)) {
      for (size_t i = 0; i < name.size(); ++i) units[i] = char16_t(uint8_t(name[i]));
      id = names_.Intern(std::u16string_view(units, name.size()));
    } else {
      id = names_.Intern(rtl::Utf8ToUtf16(name));
    }
    if (s_.recentUsed == Scratch::kRecentAtMost) {
      // Full enough: the cache starts afresh (the attribute guesses with it)
      // and no longer holds every name added, so the table is asked again.
      ++s_.stamp;
      s_.recentUsed = 0;
      complete_ = false;
      return id;  // the slot met was of the old stamp; the name comes back on its next use
    }
    ++s_.recentUsed;
    slot = {name.data(), head, uint32_t(name.size()), id, s_.stamp};
    return id;
  }

  // The id of an ASCII name that is one of the fixed ones, else kNoName.
  static int32_t FixedNameId(std::string_view name) {
    static const auto kFixed = [] {
      std::array<std::string, XmlNameTable::kFixedNameCount> fixed;
      for (int32_t id = 0; id < XmlNameTable::kFixedNameCount; ++id)
        fixed[size_t(id)] = rtl::Utf16ToUtf8(XmlNameTable::FixedName(id));
      return fixed;
    }();
    for (size_t i = 0; i < kFixed.size(); ++i)
      if (kFixed[i] == name) return int32_t(i);
    return XmlNameTable::kNoName;
  }

  XmlStore& store_;
  XmlNameTable& names_;
  XmlDocument& doc_;
  const char* begin_;
  const char* p_;
  const char* end_;
  Scratch& s_;
  bool complete_;  // every name the table holds beyond the fixed ones is in the cache
  int depth_ = 0;
  Open open_[kXmlMaxDepth];  // filled as elements open, never read beyond depth_
};

}  // namespace

void ParseXmlText(XmlDocument& doc, std::string_view bytes) {
  auto starts = [&](std::string_view bom) { return bytes.substr(0, bom.size()) == bom; };
  std::string utf8;
  std::string_view text;
  if (starts(std::string_view("\x00\x00\xFE\xFF", 4)) || starts("\xFE\xFF")) {
    throw rtl::EReadError(kEncodingError);
  } else if (starts("\xFF\xFE")) {
    std::u16string wide((bytes.size() - 2) / 2, u'\0');
    std::memcpy(wide.data(), bytes.data() + 2, wide.size() * 2);
    utf8 = rtl::Utf16ToUtf8(wide);
    text = utf8;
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
  // Text ends at a NUL, as it always has for this reader.
  if (const void* nul = std::memchr(text.data(), 0, text.size()))
    text = text.substr(0, size_t(static_cast<const char*>(nul) - text.data()));
  XmlStore& store = XmlAccess::Store(doc);
  if (!store.NamesIfAny()) {
    // A document without a table gets one with room for the names a small
    // document uses, in one allocation, rather than growing it name by name.
    constexpr size_t kNamesAtFirst = 32;
    std::shared_ptr<XmlNameTable> names = XmlAccess::LoadingNames(kNamesAtFirst);
    XmlAccess::SetBucketCount(*names, XmlNameTable::kDefaultBucketCount);
    store.SetNames(std::move(names));
  }
  thread_local Scratch scratch;
  struct Trim {
    Scratch& s;
    ~Trim() { s.Trim(); }
  } trim{scratch};
  try {
    TextParser(doc, text, scratch).Parse();
  } catch (...) {
    doc.Clear();  // the table keeps any names the text added, as it keeps all others
    throw;
  }
}

}  // namespace forall

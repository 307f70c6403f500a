/*
 * Reads and writes the registry editor's text export as a RegKeyNode tree. HiveParser decodes the
 * bytes to UTF-16, splits them into line views and checks the header. Key lines then move a
 * current key pointer that the value lines after them fill, and the first fault throws
 * ERegistryException with a line number. The writer walks the tree depth-first in creation order
 * and gives each value the quoted, dword or byte-list form that reads back to the same bytes, then
 * encodes the result as UTF-16LE with its mark. RegKeyNode keeps each list in a vector, with an
 * upper-cased name index beside it that must stay in step.
 */
#include "platform/HiveFile.h"

#include "rtl/SysUtils.h"

#include <algorithm>
#include <cstdio>

namespace platform {

using rtl::WideString;

namespace {

constexpr std::u16string_view kHeader = u"Windows Registry Editor Version 5.00";

// Names that differ only in case map to the same upper-cased key, for both the indexes and the
// root check.
WideString Match(std::u16string_view name) { return rtl::WideUpperCase(name); }

// The blanks of the registry file: spaces and tabs.
constexpr std::u16string_view kBlanks = u" \t";

std::u16string_view TrimLeft(std::u16string_view s) { return rtl::TrimLeftChars(s, kBlanks); }
std::u16string_view TrimRight(std::u16string_view s) { return rtl::TrimRightChars(s, kBlanks); }
std::u16string_view Trim(std::u16string_view s) { return rtl::TrimChars(s, kBlanks); }

int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Parses 1..maxDigits hex digits making up the whole text.
bool ParseHex(std::u16string_view s, size_t maxDigits, uint32_t& out) {
  // The digit limit keeps the value within 32 bits: 8 digits for a dword or a type, 2 for a byte.
  // Example: "1f" gives 1*16+15 = 31.
  if (s.empty() || s.size() > maxDigits) return false;
  uint32_t v = 0;
  for (char16_t c : s) {
    int d = HexDigit(c);
    if (d < 0) return false;
    v = (v << 4) | uint32_t(d);
  }
  out = v;
  return true;
}

// A text shorter than the prefix fails before any comparison.
bool StartsWithNoCase(std::u16string_view s, std::u16string_view prefix) {
  return s.size() >= prefix.size() && rtl::SameTextAscii(s.substr(0, prefix.size()), prefix);
}

// Shows the start of a bad line in an error message.
std::string Quote(std::u16string_view s) {
  constexpr size_t kShown = 40;
  std::string out = "\"" + rtl::Utf16ToUtf8(s.substr(0, kShown));
  if (s.size() > kShown) out += "...";
  return out + "\"";
}

// ---- decoding ------------------------------------------------------------------

class HiveParser {
 public:
  // Holds only a view of rootName and a reference to source, so both must outlive the parser;
  // ParseHive keeps them alive for its single Parse call.
  HiveParser(std::u16string_view rootName, const std::string& source) : rootName_(rootName), source_(source) {}

  std::unique_ptr<RegKeyNode> Parse(std::string_view bytes) {
    // text must live through the whole loop, because every entry of lines_ is a view into it.
    WideString text = Decode(bytes);
    SplitLines(text);
    auto root = std::make_unique<RegKeyNode>(WideString(rootName_));
    root_ = root.get();
    bool sawHeader = false;
    // index_ is a member because Fail reports it and ValueLine advances it over continuation
    // lines, which this loop then does not see again.
    for (index_ = 0; index_ < lines_.size(); ++index_) {
      std::u16string_view line = TrimLeft(lines_[index_]);
      if (TrimRight(line).empty() || line.front() == u';') continue;
      // The first line that is neither blank nor a comment must be the header; a key or value line
      // in that place fails too.
      if (!sawHeader) {
        if (TrimRight(line) == u"REGEDIT4") Fail("the old \"REGEDIT4\" form is not supported");
        if (TrimRight(line) != kHeader) Fail("the first line must be \"Windows Registry Editor Version 5.00\"");
        sawHeader = true;
        continue;
      }
      if (line.front() == u'[') {
        KeyLine(TrimRight(line));
      } else if (line.front() == u'"' || line.front() == u'@') {
        ValueLine(line);
      } else {
        Fail("unexpected line " + Quote(line));
      }
    }
    // Reached without a header only when every line was blank or a comment, an empty file
    // included.
    if (!sawHeader) FailNoLine("the header \"Windows Registry Editor Version 5.00\" is missing");
    return root;
  }

 private:
  [[noreturn]] void Fail(const std::string& what) const {
    // index_ counts from zero, so the message shows index_ + 1.
    throw ERegistryException("Registry hive \"" + source_ + "\" is damaged (line " + std::to_string(index_ + 1) +
                             "): " + what);
  }
  // Takes a line number counted from one, for faults found before the lines are split or while a
  // value spans several lines.
  [[noreturn]] void FailAtLine(size_t line, const std::string& what) const {
    throw ERegistryException("Registry hive \"" + source_ + "\" is damaged (line " + std::to_string(line) +
                             "): " + what);
  }
  [[noreturn]] void FailNoLine(const std::string& what) const {
    throw ERegistryException("Registry hive \"" + source_ + "\" is damaged: " + what);
  }

  static size_t LineOfByte(std::string_view bytes, size_t pos) {
    return size_t(std::count(bytes.begin(), bytes.begin() + std::min(pos, bytes.size()), '\n')) + 1;
  }

  WideString Decode(std::string_view bytes) {
    auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    // FF FE means UTF-16LE: each pair of bytes after the mark is one unit, low byte first.
    if (bytes.size() >= 2 && byte(0) == 0xFF && byte(1) == 0xFE) {
      if (bytes.size() % 2 != 0) FailNoLine("UTF-16 text with an odd number of bytes");
      WideString text;
      // The mark's two bytes yield no unit, hence the minus one.
      text.reserve(bytes.size() / 2 - 1);
      for (size_t i = 2; i < bytes.size(); i += 2) text.push_back(char16_t(byte(i) | (byte(i + 1) << 8)));
      CheckNoNul(text);
      return text;
    }
    if (bytes.size() >= 2 && byte(0) == 0xFE && byte(1) == 0xFF)
      FailNoLine("UTF-16 big-endian text is not supported");
    std::string_view utf8 = bytes;
    // The UTF-8 mark is optional and dropped before conversion; bytes with no mark at all are read
    // as UTF-8.
    if (utf8.size() >= 3 && byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF) utf8.remove_prefix(3);
    WideString text = rtl::Utf8ToUtf16(utf8);
    // The converter turns a malformed sequence into U+FFFD; valid text comes
    // back unchanged, so the first difference is the first bad byte.
    std::string back = rtl::Utf16ToUtf8(text);
    if (back != utf8) {
      size_t i = 0;
      while (i < back.size() && i < utf8.size() && back[i] == utf8[i]) ++i;
      FailAtLine(LineOfByte(utf8, i), "the text is not valid UTF-8");
    }
    CheckNoNul(text);
    return text;
  }

  void CheckNoNul(std::u16string_view text) const {
    size_t pos = text.find(char16_t(0));
    if (pos == std::u16string_view::npos) return;
    // The units before the NUL are searched for line feeds, in the same way LineOfByte counts
    // bytes.
    size_t line = size_t(std::count(text.begin(), text.begin() + pos, u'\n')) + 1;
    FailAtLine(line, "the text holds a NUL character");
  }

  void SplitLines(std::u16string_view text) {
    // A final line break ends the last line; it does not start another.
    size_t start = 0;
    // An empty text yields no lines, while an empty line between two line feeds is kept.
    while (start < text.size()) {
      size_t end = text.find(u'\n', start);
      if (end == std::u16string_view::npos) end = text.size();
      std::u16string_view line = text.substr(start, end - start);
      // A CR is dropped only right before the LF or at the very end, so "a\r\nb\n" gives the two
      // lines "a" and "b".
      if (!line.empty() && line.back() == u'\r') line.remove_suffix(1);
      lines_.push_back(line);
      start = end + 1;
    }
  }

  // "[" root "\" name ... "]"
  void KeyLine(std::u16string_view line) {
    // The line arrives trimmed at both ends, so the "]" must be its last character.
    if (line.size() < 2 || line.back() != u']') Fail("a key line must end with \"]\"");
    std::u16string_view inner = line.substr(1, line.size() - 2);
    if (!inner.empty() && inner.front() == u'-') Fail("deleting a key is not allowed in a hive");
    std::vector<WideString> parts;
    size_t start = 0;
    for (;;) {
      size_t end = inner.find(u'\\', start);
      // Splits at every backslash, and two adjacent backslashes give an empty part that is
      // rejected below. parts always gets at least one entry, so parts[0] exists even for "[]".
      parts.emplace_back(inner.substr(start, end == std::u16string_view::npos ? end : end - start));
      if (end == std::u16string_view::npos) break;
      start = end + 1;
    }
    if (Match(parts[0]) != Match(rootName_))
      Fail("the key " + Quote(inner) + " does not belong to " + rtl::Utf16ToUtf8(rootName_));
    // Only the names below the root remain; a header that names just the root leaves none, and its
    // values go to the root itself.
    parts.erase(parts.begin());
    if (parts.size() > kMaxKeyDepth) Fail("keys are nested deeper than " + std::to_string(kMaxKeyDepth) + " levels");
    for (const auto& p : parts) {
      if (p.empty()) Fail("the key " + Quote(inner) + " has an empty name in its path");
      if (!ValidKeyName(p)) Fail("a key name is longer than 255 characters");
    }
    // Missing keys on the path are created, and a header met again returns the same node, so its
    // values merge.
    current_ = &root_->Make(parts);
  }

  // A quoted text at s[pos] (the opening quote); moves pos past the closing one.
  WideString Quoted(std::u16string_view s, size_t& pos) const {
    WideString out;
    // Only the two escapes that AppendEscaped writes are accepted, so quoted text reads back
    // unchanged.
    for (size_t i = pos + 1; i < s.size(); ++i) {
      char16_t c = s[i];
      if (c == u'"') {
        pos = i + 1;
        return out;
      }
      if (c == u'\\') {
        // A backslash as the last character leaves the text unclosed.
        if (i + 1 >= s.size()) break;
        char16_t e = s[++i];
        if (e != u'\\' && e != u'"') Fail("unknown escape \"\\" + rtl::Utf16ToUtf8(std::u16string_view(&e, 1)) +
                                          "\" in a quoted text (only \\\\ and \\\" exist)");
        out.push_back(e);
        continue;
      }
      out.push_back(c);
    }
    // Fail never returns, so nothing needs to be returned after the loop.
    Fail("a quoted text is not closed");
  }

  void ValueLine(std::u16string_view line) {
    if (!current_) Fail("a value comes before any key");
    // Saved before continuation lines move index_, so byte-list errors name the value's first
    // line.
    size_t startLine = index_;
    size_t pos = 0;
    WideString name;
    if (line.front() == u'@') {
      // "@" is the default value, which is kept under the empty name.
      pos = 1;
    } else {
      name = Quoted(line, pos);
      if (!ValidValueName(name)) Fail("a value name is longer than 16383 characters");
    }
    std::u16string_view rest = TrimLeft(line.substr(pos));
    if (rest.empty() || rest.front() != u'=') Fail("\"=\" expected after the value name");
    // Blanks on both sides of the data are ignored.
    std::u16string_view data = Trim(rest.substr(1));

    if (!data.empty() && data.front() == u'"') {
      size_t p = 0;
      WideString text = Quoted(data, p);
      // Only blanks may follow the closing quote; a trailing comment or a second text fails.
      if (!Trim(data.substr(p)).empty()) Fail("text after the closing quote: " + Quote(data.substr(p)));
      // Stored as UTF-16LE with one NUL, the same bytes that StringData makes for any REG_SZ.
      current_->SetValue(name, REG_SZ, StringData(text));
      return;
    }
    if (data == u"-") Fail("deleting a value is not allowed in a hive");
    if (StartsWithNoCase(data, u"dword:")) {
      uint32_t v = 0;
      // With at most 8 digits the value fits 32 bits; "dword:1" and "dword:00000001" give the same
      // four bytes.
      if (!ParseHex(Trim(data.substr(6)), 8, v)) Fail("a dword value needs 1 to 8 hex digits: " + Quote(data));
      current_->SetValue(name, REG_DWORD, DwordData(v));
      return;
    }
    uint32_t type = REG_BINARY;
    std::u16string_view list;
    if (StartsWithNoCase(data, u"hex:")) {
      list = data.substr(4);
    } else if (StartsWithNoCase(data, u"hex(")) {
      // The search starts at the beginning, so the type is the text between "hex(" and the first
      // "):". Example: "hex(7):00,00" gives type 7.
      size_t close = data.find(u"):");
      if (close == std::u16string_view::npos || !ParseHex(data.substr(4, close - 4), 8, type))
        Fail("a value type hex(N) needs 1 to 8 hex digits: " + Quote(data));
      list = data.substr(close + 2);
    } else {
      Fail("unknown value data " + Quote(data));
    }
    // A byte list may go on over the following lines.
    WideString joined(TrimRight(list));
    // Each trailing backslash is removed and the next line is appended, trimmed on both sides. The
    // lines taken here advance index_, so the main loop resumes after them.
    while (!joined.empty() && joined.back() == u'\\') {
      joined.pop_back();
      // The fault is reported on the value's first line.
      if (index_ + 1 >= lines_.size())
        FailAtLine(startLine + 1, "the byte list goes on past the end of the file");
      ++index_;
      joined += TrimRight(TrimLeft(lines_[index_]));
    }
    current_->SetValue(name, type, ByteList(joined, startLine));
  }

  std::string ByteList(std::u16string_view list, size_t startLine) const {
    std::string out;
    list = Trim(list);
    // An empty list, as in "hex:", gives an empty value, not a fault.
    if (list.empty()) return out;
    size_t start = 0;
    for (;;) {
      size_t end = list.find(u',', start);
      // Each token between commas is trimmed and must be one or two hex digits; an empty token,
      // such as the one after a trailing comma, fails.
      std::u16string_view tok = Trim(list.substr(start, end == std::u16string_view::npos ? end : end - start));
      uint32_t b = 0;
      if (!ParseHex(tok, 2, b)) FailAtLine(startLine + 1, "bad byte " + Quote(tok) + " in a byte list");
      out.push_back(char(b));
      if (end == std::u16string_view::npos) break;
      start = end + 1;
    }
    return out;
  }

  std::u16string_view rootName_;
  const std::string& source_;
  // Views into the text that Parse decodes; they are valid only while Parse runs.
  std::vector<std::u16string_view> lines_;
  size_t index_ = 0;
  // Owned by the unique_ptr that Parse returns.
  RegKeyNode* root_ = nullptr;
  // Null until the first key line; any value line fails while it is.
  RegKeyNode* current_ = nullptr;
};

// ---- encoding ------------------------------------------------------------------

void AppendEscaped(WideString& out, std::u16string_view s) {
  for (char16_t c : s) {
    // Only backslash and quote are escaped, matching the two escapes that Quoted accepts.
    if (c == u'\\' || c == u'"') out.push_back(u'\\');
    out.push_back(c);
  }
}

// Whether quotes give back exactly these REG_SZ bytes.
bool QuotableString(std::string_view data) {
  // Example: "A" stored as 41 00 00 00 passes, since it has two units and the last is the only
  // NUL. 00 00 alone passes as the empty text, and 41 00 with no NUL fails.
  if (data.size() < 2 || data.size() % 2 != 0) return false;
  size_t units = data.size() / 2;
  for (size_t i = 0; i < units; ++i) {
    char16_t c = char16_t(static_cast<unsigned char>(data[2 * i]) | (static_cast<unsigned char>(data[2 * i + 1]) << 8));
    bool last = i + 1 == units;
    if (last != (c == 0)) return false;
    // The text form has no escape for a line break, so such text must be written as bytes.
    if (c == u'\r' || c == u'\n') return false;
  }
  return true;
}

// Widens each char to one unit; it is given only the ASCII that snprintf produces.
void AppendAscii(WideString& out, std::string_view s) { out.append(s.begin(), s.end()); }

void AppendValue(WideString& out, const RegValue& v) {
  // Columns count from where this value's line starts, because out holds the whole file.
  size_t lineStart = out.size();
  if (v.name.empty()) {
    out += u"@";
  } else {
    out += u'"';
    AppendEscaped(out, v.name);
    out += u'"';
  }
  out += u'=';
  if (v.type == REG_SZ && QuotableString(v.data)) {
    out += u'"';
    AppendEscaped(out, DataString(v.data));
    out += u"\"\r\n";
    return;
  }
  char buf[32];
  // Only four-byte REG_DWORD data gets the dword form; any other size falls through to hex(4).
  if (v.type == REG_DWORD && v.data.size() == 4) {
    uint32_t x = 0;
    // Assembles the little-endian bytes most significant first: 78 56 34 12 gives dword:12345678.
    for (int i = 3; i >= 0; --i) x = (x << 8) | static_cast<unsigned char>(v.data[size_t(i)]);
    std::snprintf(buf, sizeof buf, "dword:%08x\r\n", x);
    AppendAscii(out, buf);
    return;
  }
  if (v.type == REG_BINARY) {
    out += u"hex:";
  } else {
    // Any other type prints its number in lower-case hex, the form the hex(N) reader takes.
    std::snprintf(buf, sizeof buf, "hex(%x):", v.type);
    AppendAscii(out, buf);
  }
  // Lines stay within 80 columns, as the registry editor keeps them.
  size_t col = out.size() - lineStart;
  for (size_t i = 0; i < v.data.size(); ++i) {
    std::snprintf(buf, sizeof buf, "%02x%s", static_cast<unsigned char>(v.data[i]), i + 1 < v.data.size() ? "," : "");
    size_t len = std::char_traits<char>::length(buf);
    // Each item is "xx," (3 columns) or a final "xx". An item that would pass column 78 starts a
    // new line after a backslash, indented two spaces, and col > 2 keeps at least one item on
    // every continuation line.
    if (col + len > 78 && col > 2) {
      out += u"\\\r\n  ";
      col = 2;
    }
    AppendAscii(out, buf);
    col += len;
  }
  out += u"\r\n";
}

void AppendKey(WideString& out, const RegKeyNode& key, const WideString& path, bool isRoot) {
  // The root gets a header only when it holds values; every other key gets one even when empty, so
  // empty keys survive a round trip.
  if (!isRoot || !key.Values().empty()) {
    out += u'[' + path + u"]\r\n";
    for (const auto& v : key.Values()) AppendValue(out, v);
    out += u"\r\n";
  }
  // Each subkey's path is its parent's path plus a backslash and its own name.
  for (const auto& sub : key.SubKeys()) AppendKey(out, *sub, path + u'\\' + sub->Name(), false);
}

}  // namespace

// ---- RegKeyNode ----------------------------------------------------------------

RegKeyNode::RegKeyNode(WideString name) : name_(std::move(name)) {}

void RegKeyNode::Unindex(Index& index, Index::iterator it) {
  // Positions after the removed one shift down by one, as the vector's elements do, so the whole
  // index is walked.
  size_t gone = it->second;
  index.erase(it);
  for (auto& [match, pos] : index)
    if (pos > gone) --pos;
}

RegKeyNode* RegKeyNode::FindSubKey(std::u16string_view name) {
  auto it = subKeyIndex_.find(Match(name));
  return it == subKeyIndex_.end() ? nullptr : subKeys_[it->second].get();
}

const RegKeyNode* RegKeyNode::FindSubKey(std::u16string_view name) const {
  return const_cast<RegKeyNode*>(this)->FindSubKey(name);
}

RegKeyNode& RegKeyNode::SubKey(std::u16string_view name) {
  // The index entry is added first, holding the position the new element will take. If the push
  // throws, the entry is removed again so index and vector stay in step. A name that already
  // exists keeps its first case.
  auto [it, added] = subKeyIndex_.try_emplace(Match(name), subKeys_.size());
  if (added) {
    try {
      subKeys_.push_back(std::make_unique<RegKeyNode>(WideString(name)));
    } catch (...) {
      subKeyIndex_.erase(it);
      throw;
    }
  }
  return *subKeys_[it->second];
}

bool RegKeyNode::RemoveSubKey(std::u16string_view name) {
  auto it = subKeyIndex_.find(Match(name));
  if (it == subKeyIndex_.end()) return false;
  // Erasing the unique_ptr destroys the subkey and every key below it.
  subKeys_.erase(subKeys_.begin() + std::ptrdiff_t(it->second));
  Unindex(subKeyIndex_, it);
  return true;
}

const RegValue* RegKeyNode::FindValue(std::u16string_view name) const {
  auto it = valueIndex_.find(Match(name));
  return it == valueIndex_.end() ? nullptr : &values_[it->second];
}

void RegKeyNode::SetValue(std::u16string_view name, uint32_t type, std::string data) {
  // A later SetValue with the same name in another case replaces type and data but keeps the first
  // name's case and position.
  auto [it, added] = valueIndex_.try_emplace(Match(name), values_.size());
  if (added) {
    try {
      values_.push_back(RegValue{WideString(name), type, std::move(data)});
    } catch (...) {
      valueIndex_.erase(it);
      throw;
    }
    return;
  }
  values_[it->second].type = type;
  values_[it->second].data = std::move(data);
}

bool RegKeyNode::RemoveValue(std::u16string_view name) {
  auto it = valueIndex_.find(Match(name));
  if (it == valueIndex_.end()) return false;
  values_.erase(values_.begin() + std::ptrdiff_t(it->second));
  Unindex(valueIndex_, it);
  return true;
}

const RegKeyNode* RegKeyNode::Find(const std::vector<WideString>& path) const {
  const RegKeyNode* k = this;
  for (const auto& p : path) {
    k = k->FindSubKey(p);
    if (!k) return nullptr;
  }
  return k;
}

RegKeyNode* RegKeyNode::Find(const std::vector<WideString>& path) {
  return const_cast<RegKeyNode*>(static_cast<const RegKeyNode*>(this)->Find(path));
}

RegKeyNode& RegKeyNode::Make(const std::vector<WideString>& path) {
  RegKeyNode* k = this;
  // SubKey makes each missing step; an empty path returns this key.
  for (const auto& p : path) k = &k->SubKey(p);
  return *k;
}

// ---- names and data ----------------------------------------------------------------

namespace {
bool HasLineOrNul(std::u16string_view s) {
  // The length 3 is needed because the literal starts with a NUL, which would otherwise end it.
  return s.find_first_of(std::u16string_view(u"\0\r\n", 3)) != std::u16string_view::npos;
}
}  // namespace

bool ValidKeyName(std::u16string_view name) {
  return !name.empty() && name.size() <= kMaxKeyNameLength && name.find(u'\\') == std::u16string_view::npos &&
         !HasLineOrNul(name);
}

// The empty name is allowed, since it is the default value.
bool ValidValueName(std::u16string_view name) { return name.size() <= kMaxValueNameLength && !HasLineOrNul(name); }

std::string StringData(std::u16string_view text) {
  std::string out;
  out.reserve(text.size() * 2 + 2);
  for (char16_t c : text) {
    // Each unit is written low byte first and two zero bytes end the text, so "A" gives 41 00 00
    // 00.
    out.push_back(char(c & 0xFF));
    out.push_back(char(c >> 8));
  }
  out.append(2, '\0');
  return out;
}

WideString DataString(std::string_view data) {
  WideString out;
  // Only whole pairs are read, so an odd last byte is ignored, and reading stops at the first NUL
  // unit.
  for (size_t i = 0; i + 1 < data.size(); i += 2) {
    char16_t c = char16_t(static_cast<unsigned char>(data[i]) | (static_cast<unsigned char>(data[i + 1]) << 8));
    if (c == 0) break;
    out.push_back(c);
  }
  return out;
}

std::string DwordData(uint32_t value) {
  std::string out(4, '\0');
  // Little-endian: 0x12345678 gives 78 56 34 12.
  for (int i = 0; i < 4; ++i) out[size_t(i)] = char((value >> (8 * i)) & 0xFF);
  return out;
}

// ---- whole files ---------------------------------------------------------------------

std::unique_ptr<RegKeyNode> ParseHive(std::string_view bytes, std::u16string_view rootName, const std::string& source) {
  // The parser lives only for this call, as its views and references require.
  return HiveParser(rootName, source).Parse(bytes);
}

std::string FormatHive(const RegKeyNode& root) {
  WideString text(kHeader);
  // A blank line follows the header, just as every key block ends with one.
  text += u"\r\n\r\n";
  AppendKey(text, root, root.Name(), true);
  // The mark FF FE comes first and then every unit low byte first, the form that Decode checks for
  // first.
  std::string out = "\xFF\xFE";
  out.reserve(2 + text.size() * 2);
  for (char16_t c : text) {
    out.push_back(char(c & 0xFF));
    out.push_back(char(c >> 8));
  }
  return out;
}

}  // namespace platform

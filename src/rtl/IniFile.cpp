#include "rtl/IniFile.h"

#include "rtl/AtomicFile.h"
#include "rtl/ErrorCodes.h"
#include "rtl/Exceptions.h"
#include "rtl/Streams.h"
#include "rtl/SysUtils.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <unordered_set>

namespace rtl {

namespace {

bool IsAscii(std::u16string_view s) {
  for (char16_t c : s)
    if (c >= 0x80) return false;
  return true;
}

// Names match by Unicode case folding. Two ASCII names take the short cut
// (folding ASCII is the same either way); a non-ASCII name can still equal
// an ASCII one ("STRASSE" and "straße"), so it always goes the long way.
bool SameName(std::u16string_view a, std::u16string_view b) {
  if (IsAscii(a) && IsAscii(b)) return SameTextAscii(a, b);
  return SameTextWide(a, b);
}

// FNV-1a over the case-folded units; ASCII folds to its lower case, so the
// short cut of SameName hashes alike.
uint64_t NameHash(std::u16string_view name) {
  WideString folded;
  if (!IsAscii(name)) {
    folded = WideFoldCase(name);
    name = folded;
  }
  uint64_t h = 1469598103934665603ull;
  for (char16_t c : name) h = (h ^ AsciiLower(c)) * 1099511628211ull;
  return h;
}

// Sections and keys past this many lines are looked up by hash.
constexpr size_t kKeyIndexFrom = 16;

bool HasLineBreak(std::u16string_view s) {
  return s.find_first_of(u"\r\n") != std::u16string_view::npos;
}

void CheckSectionName(std::u16string_view name) {
  if (HasLineBreak(name) || name.find(u']') != std::u16string_view::npos)
    throw EIniFileException(u"Invalid ini file section name \"" + WideString(name) + u"\"");
}

void CheckKeyName(std::u16string_view key) {
  if (key.empty() || HasLineBreak(key) || key.find(u'=') != std::u16string_view::npos || key[0] == u'[' ||
      key[0] == u';' || key[0] == u'#')
    throw EIniFileException(u"Invalid ini file key name \"" + WideString(key) + u"\"");
}

void CheckValue(std::u16string_view key, std::u16string_view value) {
  if (HasLineBreak(value))
    throw EIniFileException(u"Invalid ini file value of key \"" + WideString(key) + u"\": it holds a line break");
}

// Decimal, "$hex" or "0xhex" with an optional sign; 32 bits. Hexadecimal
// may use all 32 bits ("$FFFFFFFF" is -1), as the class library reads it.
bool ParseInteger(std::u16string_view s, int32_t& out) {
  size_t i = 0, n = s.size();
  bool negative = false;
  if (i < n && (s[i] == u'+' || s[i] == u'-')) negative = s[i++] == u'-';
  bool hex = false;
  if (i < n && s[i] == u'$') {
    hex = true;
    ++i;
  } else if (i + 1 < n && s[i] == u'0' && (s[i + 1] == u'x' || s[i + 1] == u'X')) {
    hex = true;
    i += 2;
  }
  if (i == n) return false;
  uint64_t v = 0;
  const uint64_t limit = hex ? 0xFFFFFFFFull : (negative ? 2147483648ull : 2147483647ull);
  for (; i < n; ++i) {
    char16_t c = s[i];
    unsigned d;
    if (c >= u'0' && c <= u'9')
      d = c - u'0';
    else if (hex && c >= u'a' && c <= u'f')
      d = c - u'a' + 10;
    else if (hex && c >= u'A' && c <= u'F')
      d = c - u'A' + 10;
    else
      return false;
    v = v * (hex ? 16 : 10) + d;
    if (v > limit) return false;
  }
  uint32_t u = uint32_t(v);
  out = int32_t(negative ? 0u - u : u);
  return true;
}

// [sign] digits [("." | ",") digits] [("e" | "E") [sign] digits], at least one
// mantissa digit; or "NAN", "INF", "-INF" as WriteFloat writes them.
bool ParseFloat(std::u16string_view s, double& out) {
  std::string ascii;
  for (char16_t c : s) {
    if (c >= 0x80) return false;
    ascii.push_back(char(c));
  }
  std::string upper = AsciiUpperCase(ascii);
  if (upper == "NAN") {
    out = std::nan("");
    return true;
  }
  if (upper == "INF" || upper == "+INF" || upper == "-INF") {
    out = upper[0] == '-' ? -HUGE_VAL : HUGE_VAL;
    return true;
  }
  size_t i = 0, n = ascii.size();
  auto digits = [&] {
    size_t start = i;
    while (i < n && ascii[i] >= '0' && ascii[i] <= '9') ++i;
    return i - start;
  };
  if (i < n && (ascii[i] == '+' || ascii[i] == '-')) ++i;
  size_t mantissa = digits();
  if (i < n && (ascii[i] == '.' || ascii[i] == ',')) {
    ascii[i++] = '.';
    mantissa += digits();
  }
  if (mantissa == 0) return false;
  if (i < n && (ascii[i] == 'e' || ascii[i] == 'E')) {
    ++i;
    if (i < n && (ascii[i] == '+' || ascii[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  if (i != n) return false;
  // from_chars takes no leading "+".
  const char* first = ascii.data() + (ascii[0] == '+' ? 1 : 0);
  double v = 0;
  auto [ptr, ec] = std::from_chars(first, ascii.data() + n, v);
  if (ec != std::errc() || ptr != ascii.data() + n) return false;
  out = v;
  return true;
}

WideString FormatFloat(double v) {
  if (std::isnan(v)) return u"NAN";
  if (std::isinf(v)) return v < 0 ? u"-INF" : u"INF";
  char buf[64];
  auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return WideString(buf, ptr);
}

WideString Ascii(const std::string& s) { return WideString(s.begin(), s.end()); }

}  // namespace

// ---- parsing and text ----------------------------------------------------------

namespace {

// Where each line's bytes are: the same split as the text's, done over the
// bytes of an 8-bit or UTF-8 file, whose line breaks are the bytes CR and LF.
class ByteLines {
 public:
  explicit ByteLines(std::string_view bytes) : bytes_(bytes) {}
  // The next line's range; false when the bytes ran out first.
  bool Next(size_t& start, uint32_t& length) {
    if (pos_ >= bytes_.size()) return false;
    start = pos_;
    size_t end = bytes_.find_first_of("\r\n", pos_);
    if (end == std::string_view::npos) end = bytes_.size();
    if (end - start >= UINT32_MAX) return false;
    length = uint32_t(end - start);
    pos_ = end;
    if (pos_ < bytes_.size() && bytes_[pos_] == '\r') ++pos_;
    if (pos_ < bytes_.size() && bytes_[pos_] == '\n') ++pos_;
    return true;
  }
  bool AtEnd() const { return pos_ >= bytes_.size(); }

 private:
  std::string_view bytes_;
  size_t pos_ = 0;
};

}  // namespace

std::u16string_view IniFile::KeyOf(const Line& line) const {
  std::u16string_view t = TrimView(TextOf(line));
  return TrimView(t.substr(0, t.find(u'=')));
}

std::u16string_view IniFile::ValueOf(const Line& line) const {
  std::u16string_view t = TrimView(TextOf(line));
  size_t eq = t.find(u'=');
  return eq == std::u16string_view::npos ? std::u16string_view() : TrimView(t.substr(eq + 1));
}

// The text becomes this object's own (text_ takes the place of the view's
// owner), and the lines are ranges of it.
namespace {

// Calls line(start, length) for each line of the text: split at CR, LF and
// CR LF; a final line break adds no empty line.
template <typename F>
void ForEachLine(std::u16string_view text, F&& line) {
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    size_t start = i;
    while (i < n && text[i] != u'\r' && text[i] != u'\n') ++i;
    line(start, i - start);
    if (i < n && text[i] == u'\r') ++i;
    if (i < n && text[i] == u'\n') ++i;
  }
}

bool IsHeader(std::u16string_view trimmed) { return !trimmed.empty() && trimmed[0] == u'['; }

}  // namespace

void IniFile::Parse(std::u16string_view text, std::string bytes, TextEncoding encoding) {
  // A first pass counts each section's lines, so every list is made at its
  // size: growing them would copy the lines and touch memory twice.
  std::vector<uint32_t> counts(1, 0);
  ForEachLine(text, [&](size_t start, size_t length) {
    if (length >= UINT32_MAX) throw EIniFileException("Ini file line too long");
    if (IsHeader(TrimView(text.substr(start, length))))
      counts.push_back(0);
    else
      ++counts.back();
  });
  std::vector<Section> sections(1);
  sections.reserve(counts.size());
  sections[0].lines.reserve(counts[0]);
  ByteLines byteLines(bytes);
  bool bytesMatch = !bytes.empty();
  ForEachLine(text, [&](size_t start, size_t length) {
    Line line;
    line.text = start;
    line.length = uint32_t(length);
    if (bytesMatch) bytesMatch = byteLines.Next(line.bytes, line.byteLength);
    std::u16string_view raw = text.substr(start, length);

    std::u16string_view t = TrimView(raw);
    if (IsHeader(t)) {
      size_t close = t.find(u']', 1);
      std::u16string_view name = TrimView(t.substr(1, close == std::u16string_view::npos ? std::u16string_view::npos : close - 1));
      Section s;
      s.hasHeader = true;
      s.header = line;
      s.name = size_t(name.data() - text.data());
      s.nameLength = uint32_t(name.size());
      s.lines.reserve(counts[sections.size()]);
      sections.push_back(std::move(s));
      return;
    }
    if (t.empty())
      line.kind = Line::Blank;
    else if (t[0] == u';' || t[0] == u'#')
      line.kind = Line::Comment;
    else if (t.find(u'=') != std::u16string_view::npos)
      line.kind = Line::Key;
    if (line.kind == Line::Key || line.kind == Line::Other) sections.back().lastText = sections.back().lines.size();
    sections.back().lines.push_back(line);
  });
  bytesMatch = bytesMatch && byteLines.AtEnd();
  if (!bytesMatch) {
    // Text and bytes split differently (not expected from the decoders):
    // no line is written back from its bytes.
    for (Section& s : sections) {
      s.header.byteLength = kNotRead;
      for (Line& line : s.lines) line.byteLength = kNotRead;
    }
    bytes.clear();
  }
  sections_ = std::move(sections);
  bytes_ = std::move(bytes);
  bytes_.shrink_to_fit();
  bytesEncoding_ = encoding;
  bytesCodePage_ = bytes_.empty() ? std::string() : CodePage();
  wasted_ = 0;
}

void IniFile::SetLineText(Line& line, std::u16string_view text) {
  if (text.size() >= UINT32_MAX) throw EIniFileException("Ini file line too long");
  Forget(line);
  line.text = text_.size();
  line.length = uint32_t(text.size());
  line.byteLength = kNotRead;
  text_ += text;
}

// Rebuilds text_ from the lines in use once most of it is waste, so a run
// of writes keeps the ini's size in line with its content.
void IniFile::Compact() {
  if (wasted_ < 4096 || wasted_ < text_.size() / 2) return;
  WideString packed;
  packed.reserve(text_.size() - wasted_);
  auto move = [&](Line& line) {
    size_t start = packed.size();
    packed += TextOf(line);
    line.text = start;
  };
  for (Section& s : sections_) {
    if (s.hasHeader) {
      size_t nameOffset = s.name - s.header.text;
      move(s.header);
      s.name = s.header.text + nameOffset;
    }
    for (Line& line : s.lines) move(line);
  }
  text_.swap(packed);
  wasted_ = 0;
}

WideString IniFile::GetText() const {
  size_t total = 0;
  for (const Section& s : sections_) {
    if (s.hasHeader) total += s.header.length + 2;
    for (const Line& line : s.lines) total += line.length + 2;
  }
  WideString out;
  out.reserve(total);
  for (const Section& s : sections_) {
    if (s.hasHeader) out.append(TextOf(s.header)).append(u"\r\n");
    for (const Line& line : s.lines) out.append(TextOf(line)).append(u"\r\n");
  }
  return out;
}

void IniFile::LoadFromText(std::u16string_view text) {
  WideString own(text);
  Parse(own, std::string(), TextEncoding::Ansi);
  text_.swap(own);
  Index();
  modified_ = false;
}

namespace {

// Decoding lost something only where it put a replacement character: U+FFFD
// from UTF-8, "?" from another code page. Only then are the bytes worth
// keeping for the lines nobody changes.
bool DecodingMayHaveLost(std::u16string_view text, TextEncoding encoding) {
  if (encoding == TextEncoding::Utf16LE || encoding == TextEncoding::Utf16BE) return false;  // lossless
  bool utf8 = encoding == TextEncoding::Utf8 || CodePageIsUtf8();
  return text.find(utf8 ? u'\xFFFD' : u'?') != std::u16string_view::npos;
}

}  // namespace

void IniFile::LoadFromFile(const std::string& path) {
  std::string bytes;
  try {
    TFileStream file(path, fmOpenRead | fmShareDenyWrite);
    int64_t size = file.Size();
    if (size < 0) RaiseLastOSError("fstat", path);
    bytes.resize(size_t(size));
    file.ReadBuffer(bytes.data(), size);
  } catch (const EFOpenError&) {
    unsigned code = GetLastError();
    if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) throw;
    // A missing file is an empty ini that saving will create.
    sections_ = std::vector<Section>(1);
    sectionIndex_.clear();
    text_.clear();
    bytes_.clear();
    wasted_ = 0;
    fileName_ = path;
    modified_ = false;
    return;
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    throw EFOpenError("Cannot open file \"" + path + "\". " + SysErrorMessage(ERROR_NOT_ENOUGH_MEMORY));
  }
  // The new content is built aside and swapped in, so a failure leaves the
  // ini as it was.
  IniFile fresh;
  try {
    DecodedText decoded = DecodeText(bytes);
    size_t mark = ByteOrderMark(decoded.encoding).size();
    std::string kept;
    if (DecodingMayHaveLost(decoded.text, decoded.encoding)) kept = bytes.substr(mark);
    std::string().swap(bytes);
    fresh.Parse(decoded.text, std::move(kept), decoded.encoding);
    fresh.text_ = std::move(decoded.text);
    fresh.encoding_ = decoded.encoding;
    fresh.Index();
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    throw EFOpenError("Cannot open file \"" + path + "\". " + SysErrorMessage(ERROR_NOT_ENOUGH_MEMORY));
  }
  fresh.fileName_ = path;
  *this = std::move(fresh);
}

// The file's bytes in the encoding: unchanged lines from the bytes they were
// read from when these are in the same encoding, every other line converted
// in pieces of bounded size.
std::string IniFile::Encode(TextEncoding encoding, bool& lossy) const {
  const bool raw = !bytes_.empty() && encoding == bytesEncoding_ && bytesCodePage_ == CodePage();
  TextEncoder encoder(encoding, encoding != TextEncoding::Ansi);
  auto put = [&](const Line& line) {
    if (raw && line.byteLength != kNotRead)
      encoder.AppendRaw(std::string_view(bytes_).substr(line.bytes, line.byteLength));
    else
      encoder.Append(TextOf(line));
    encoder.Append(u"\r\n");
  };
  for (const Section& s : sections_) {
    if (s.hasHeader) put(s.header);
    for (const Line& line : s.lines) put(line);
  }
  lossy = encoder.Lossy();
  return encoder.Take();
}

void IniFile::SaveToFile(const std::string& path) { Save(path, nullptr); }
void IniFile::SaveToFile(const std::string& path, mode_t mode) { Save(path, &mode); }

void IniFile::Save(const std::string& path, const mode_t* mode) {
  TextEncoding encoding = encoding_;
  bool lossy = false;
  std::string bytes = Encode(encoding, lossy);
  if (lossy) {
    // A character the code page cannot hold; UTF-16 keeps every one.
    encoding = TextEncoding::Utf16LE;
    bytes = Encode(encoding, lossy);
  }

  // The file is replaced by rename, which no lock stops; check first that no
  // holder's share mode forbids writing it, as opening it for writing would.
  try {
    TFileStream probe(path, fmOpenWrite | fmShareDenyNone);
  } catch (const EFOpenError&) {
    unsigned code = GetLastError();
    if (code != ERROR_FILE_NOT_FOUND)  // a new file; a missing folder is an error
      throw EFCreateError("Cannot create file \"" + path + "\". " + SysErrorMessage(code));
  }
  if (mode)
    WriteFileAtomic(path, bytes, *mode);
  else
    WriteFileAtomic(path, bytes);
  encoding_ = encoding;
  modified_ = false;
}

// ---- look-up -------------------------------------------------------------------------

void IniFile::Index() {
  IndexSections();
  for (Section& s : sections_) {
    s.keysIndexed = false;
    s.keys.clear();
    if (s.lines.size() >= kKeyIndexFrom) IndexKeys(s);
  }
}

void IniFile::IndexSections() {
  sectionIndex_.clear();
  sectionIndex_.reserve(sections_.size());
  for (size_t i = 1; i < sections_.size(); ++i) {
    std::u16string_view name = NameOf(sections_[i]);
    if (!FindSection(name)) sectionIndex_.emplace(NameHash(name), uint32_t(i));
  }
}

void IniFile::IndexKeys(Section& section) const {
  section.keys.clear();
  section.keys.reserve(section.lines.size());
  section.keysIndexed = true;
  for (size_t i = 0; i < section.lines.size(); ++i) {
    const Line& line = section.lines[i];
    if (line.kind != Line::Key) continue;
    std::u16string_view key = KeyOf(line);
    if (!FindKey(section, key)) section.keys.emplace(NameHash(key), uint32_t(i));
  }
}

const IniFile::Section* IniFile::FindSection(std::u16string_view name) const {
  name = TrimView(name);
  auto [first, last] = sectionIndex_.equal_range(NameHash(name));
  for (auto it = first; it != last; ++it)
    if (SameName(NameOf(sections_[it->second]), name)) return &sections_[it->second];
  return nullptr;
}

IniFile::Section* IniFile::FindSection(std::u16string_view name) {
  return const_cast<Section*>(static_cast<const IniFile*>(this)->FindSection(name));
}

const IniFile::Line* IniFile::FindKey(const Section& section, std::u16string_view key) const {
  key = TrimView(key);
  if (section.keysIndexed) {
    auto [first, last] = section.keys.equal_range(NameHash(key));
    for (auto it = first; it != last; ++it)
      if (SameName(KeyOf(section.lines[it->second]), key)) return &section.lines[it->second];
    return nullptr;
  }
  for (const Line& line : section.lines)
    if (line.kind == Line::Key && SameName(KeyOf(line), key)) return &line;
  return nullptr;
}

const IniFile::Line* IniFile::FindValue(std::u16string_view section, std::u16string_view ident) const {
  const Section* s = FindSection(section);
  return s ? FindKey(*s, ident) : nullptr;
}

// ---- values --------------------------------------------------------------------------

WideString IniFile::ReadString(std::u16string_view section, std::u16string_view ident,
                               std::u16string_view def) const {
  const Line* line = FindValue(section, ident);
  return line ? WideString(ValueOf(*line)) : WideString(def);
}

void IniFile::WriteString(std::u16string_view section, std::u16string_view ident, std::u16string_view value) {
  section = TrimView(section);
  ident = TrimView(ident);
  value = TrimView(value);
  CheckSectionName(section);
  CheckKeyName(ident);
  CheckValue(ident, value);

  Section* s = FindSection(section);
  if (!s) {
    Section& last = sections_.back();
    bool fileHasText = last.hasHeader || !last.lines.empty() || sections_.size() > 1;
    if (fileHasText && (last.lines.empty() || last.lines.back().kind != Line::Blank)) {
      Line blank;
      blank.kind = Line::Blank;
      blank.text = text_.size();
      last.lines.push_back(blank);
    }
    Section fresh;
    fresh.hasHeader = true;
    SetLineText(fresh.header, u"[" + WideString(section) + u"]");
    fresh.name = fresh.header.text + 1;
    fresh.nameLength = uint32_t(section.size());
    sections_.push_back(std::move(fresh));
    s = &sections_.back();
    sectionIndex_.emplace(NameHash(section), uint32_t(sections_.size() - 1));
  }

  if (const Line* found = FindKey(*s, ident)) {
    Line& line = const_cast<Line&>(*found);
    if (ValueOf(line) == value) return;
    // The key keeps its spelling in the file.
    WideString raw = WideString(KeyOf(line)) + u"=" + WideString(value);
    SetLineText(line, raw);
    Compact();
    modified_ = true;
    return;
  }

  // A new key goes after the section's last key (or other text line), so
  // blank lines and comments that lead to the next section stay there; in a
  // section without keys it goes after the last line that is not blank.
  // No key follows that place, so the indexed keys keep their positions.
  size_t at = s->lines.size();
  if (s->lastText != kNone) {
    at = s->lastText + 1;
  } else {
    while (at > 0 && s->lines[at - 1].kind == Line::Blank) --at;
  }
  Line line;
  line.kind = Line::Key;
  SetLineText(line, WideString(ident) + u"=" + WideString(value));
  s->lines.insert(s->lines.begin() + ptrdiff_t(at), line);
  s->lastText = at;
  if (s->keysIndexed)
    s->keys.emplace(NameHash(ident), uint32_t(at));
  else if (s->lines.size() >= kKeyIndexFrom)
    IndexKeys(*s);
  modified_ = true;
}

int32_t IniFile::ReadInteger(std::u16string_view section, std::u16string_view ident, int32_t def) const {
  const Line* line = FindValue(section, ident);
  int32_t v;
  return line && ParseInteger(ValueOf(*line), v) ? v : def;
}

void IniFile::WriteInteger(std::u16string_view section, std::u16string_view ident, int32_t value) {
  WriteString(section, ident, Ascii(std::to_string(value)));
}

bool IniFile::ReadBool(std::u16string_view section, std::u16string_view ident, bool def) const {
  return ReadInteger(section, ident, def ? 1 : 0) != 0;
}

void IniFile::WriteBool(std::u16string_view section, std::u16string_view ident, bool value) {
  WriteString(section, ident, value ? u"1" : u"0");
}

double IniFile::ReadFloat(std::u16string_view section, std::u16string_view ident, double def) const {
  const Line* line = FindValue(section, ident);
  double v;
  return line && ParseFloat(ValueOf(*line), v) ? v : def;
}

void IniFile::WriteFloat(std::u16string_view section, std::u16string_view ident, double value) {
  WriteString(section, ident, FormatFloat(value));
}

// ---- sections --------------------------------------------------------------------------

namespace {

// Which names a listing has already taken, matched as ini names match. The
// set holds views of the names the ini keeps; only non-ASCII names are
// folded into a copy, and only to be hashed.
class SeenNames {
 public:
  explicit SeenNames(size_t expected) : seen_(expected) {}
  bool Add(std::u16string_view name) { return seen_.insert(name).second; }

 private:
  struct FoldedHash {
    size_t operator()(std::u16string_view s) const { return size_t(NameHash(s)); }
  };
  struct SameNameEq {
    bool operator()(std::u16string_view a, std::u16string_view b) const { return SameName(a, b); }
  };
  std::unordered_set<std::u16string_view, FoldedHash, SameNameEq> seen_;
};

}  // namespace

std::vector<const IniFile::Line*> IniFile::FirstKeys(std::u16string_view section) const {
  std::vector<const Line*> found;
  const Section* s = FindSection(section);
  if (!s) return found;
  SeenNames seen(s->lines.size());
  for (const Line& line : s->lines)
    if (line.kind == Line::Key && seen.Add(KeyOf(line))) found.push_back(&line);
  return found;
}

void IniFile::ReadSection(std::u16string_view section, TWideStringList& keys) const {
  std::vector<const Line*> found = FirstKeys(section);
  keys.BeginUpdate();
  keys.Clear();
  for (const Line* f : found) keys.Add(WideString(KeyOf(*f)));
  keys.EndUpdate();
}

void IniFile::ReadSections(TWideStringList& sections) const {
  std::vector<std::u16string_view> names;
  SeenNames seen(sections_.size());
  for (size_t i = 1; i < sections_.size(); ++i)
    if (seen.Add(NameOf(sections_[i]))) names.push_back(NameOf(sections_[i]));
  sections.BeginUpdate();
  sections.Clear();
  for (std::u16string_view n : names) sections.Add(WideString(n));
  sections.EndUpdate();
}

void IniFile::ReadSectionValues(std::u16string_view section, TWideStringList& lines) const {
  std::vector<const Line*> found = FirstKeys(section);
  lines.BeginUpdate();
  lines.Clear();
  for (const Line* f : found) lines.Add(WideString(KeyOf(*f)) + u"=" + WideString(ValueOf(*f)));
  lines.EndUpdate();
}

bool IniFile::SectionExists(std::u16string_view section) const { return FindSection(section) != nullptr; }

bool IniFile::ValueExists(std::u16string_view section, std::u16string_view ident) const {
  return FindValue(section, ident) != nullptr;
}

void IniFile::EraseSection(std::u16string_view section) {
  section = TrimView(section);
  // One pass that keeps the other sections in order: erasing one by one
  // would move the tail once per copy.
  size_t kept = 1;
  for (size_t i = 1; i < sections_.size(); ++i) {
    if (SameName(NameOf(sections_[i]), section)) {
      Forget(sections_[i].header);
      for (const Line& line : sections_[i].lines) Forget(line);
      continue;
    }
    if (kept != i) sections_[kept] = std::move(sections_[i]);
    ++kept;
  }
  if (kept == sections_.size()) return;
  sections_.resize(kept);
  IndexSections();
  modified_ = true;
  Compact();
}

void IniFile::DeleteKey(std::u16string_view section, std::u16string_view ident) {
  Section* s = FindSection(section);
  if (!s) return;
  ident = TrimView(ident);
  auto gone = [&](const Line& line) { return line.kind == Line::Key && SameName(KeyOf(line), ident); };
  size_t before = s->lines.size();
  for (const Line& line : s->lines)
    if (gone(line)) Forget(line);
  s->lines.erase(std::remove_if(s->lines.begin(), s->lines.end(), gone), s->lines.end());
  if (s->lines.size() == before) return;
  s->lastText = kNone;
  for (size_t i = 0; i < s->lines.size(); ++i)
    if (s->lines[i].kind == Line::Key || s->lines[i].kind == Line::Other) s->lastText = i;
  if (s->keysIndexed) IndexKeys(*s);
  modified_ = true;
  Compact();
}

}  // namespace rtl

#include "rtl/IniFile.h"

#include "rtl/AtomicFile.h"
#include "rtl/ErrorCodes.h"
#include "rtl/Exceptions.h"
#include "rtl/Streams.h"

#include <charconv>
#include <cmath>
#include <unordered_set>

namespace rtl {

namespace {

bool IsTrimmed(char16_t c) { return c <= u' '; }

std::u16string_view Trim(std::u16string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && IsTrimmed(s[b])) ++b;
  while (e > b && IsTrimmed(s[e - 1])) --e;
  return s.substr(b, e - b);
}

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

std::vector<IniFile::Section> IniFile::Parse(std::u16string_view text) {
  std::vector<Section> sections(1);
  size_t i = 0, n = text.size();
  while (i < n) {
    size_t start = i;
    while (i < n && text[i] != u'\r' && text[i] != u'\n') ++i;
    std::u16string_view raw = text.substr(start, i - start);
    if (i < n && text[i] == u'\r') ++i;
    if (i < n && text[i] == u'\n') ++i;

    std::u16string_view t = Trim(raw);
    if (!t.empty() && t[0] == u'[') {
      size_t close = t.find(u']', 1);
      Section s;
      s.hasHeader = true;
      s.name = WideString(Trim(t.substr(1, close == std::u16string_view::npos ? std::u16string_view::npos : close - 1)));
      s.raw = WideString(raw);
      sections.push_back(std::move(s));
      continue;
    }
    Line line;
    line.raw = WideString(raw);
    size_t eq = t.find(u'=');
    if (t.empty()) {
      line.kind = Line::Blank;
    } else if (t[0] == u';' || t[0] == u'#') {
      line.kind = Line::Comment;
    } else if (eq != std::u16string_view::npos) {
      line.kind = Line::Key;
      line.key = WideString(Trim(t.substr(0, eq)));
      line.value = WideString(Trim(t.substr(eq + 1)));
    }
    sections.back().lines.push_back(std::move(line));
  }
  return sections;
}

WideString IniFile::GetText() const {
  WideString out;
  for (const Section& s : sections_) {
    if (s.hasHeader) out += s.raw + u"\r\n";
    for (const Line& line : s.lines) out += line.raw + u"\r\n";
  }
  return out;
}

void IniFile::LoadFromText(std::u16string_view text) {
  sections_ = Parse(text);
  modified_ = false;
}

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
    fileName_ = path;
    modified_ = false;
    return;
  }
  DecodedText decoded = DecodeText(bytes);
  sections_ = Parse(decoded.text);
  encoding_ = decoded.encoding;
  fileName_ = path;
  modified_ = false;
}

void IniFile::SaveToFile(const std::string& path) {
  WideString text = GetText();
  TextEncoding encoding = encoding_;
  if (encoding == TextEncoding::Ansi && !FitsCodePage(text)) encoding = TextEncoding::Utf16LE;
  std::string bytes = EncodeText(text, encoding, encoding != TextEncoding::Ansi);

  // The file is replaced by rename, which no lock stops; check first that no
  // holder's share mode forbids writing it, as opening it for writing would.
  try {
    TFileStream probe(path, fmOpenWrite | fmShareDenyNone);
  } catch (const EFOpenError&) {
    unsigned code = GetLastError();
    if (code != ERROR_FILE_NOT_FOUND)  // a new file; a missing folder is an error
      throw EFCreateError("Cannot create file \"" + path + "\". " + SysErrorMessage(code));
  }
  WriteFileAtomic(path, bytes);
  encoding_ = encoding;
  modified_ = false;
}

// ---- look-up -------------------------------------------------------------------------

const IniFile::Section* IniFile::FindSection(std::u16string_view name) const {
  name = Trim(name);
  for (size_t i = 1; i < sections_.size(); ++i)
    if (SameName(sections_[i].name, name)) return &sections_[i];
  return nullptr;
}

IniFile::Section* IniFile::FindSection(std::u16string_view name) {
  return const_cast<Section*>(static_cast<const IniFile*>(this)->FindSection(name));
}

const IniFile::Line* IniFile::FindKey(const Section& section, std::u16string_view key) {
  key = Trim(key);
  for (const Line& line : section.lines)
    if (line.kind == Line::Key && SameName(line.key, key)) return &line;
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
  return line ? line->value : WideString(def);
}

void IniFile::WriteString(std::u16string_view section, std::u16string_view ident, std::u16string_view value) {
  section = Trim(section);
  ident = Trim(ident);
  value = Trim(value);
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
      last.lines.push_back(std::move(blank));
    }
    Section fresh;
    fresh.hasHeader = true;
    fresh.name = WideString(section);
    fresh.raw = u"[" + fresh.name + u"]";
    sections_.push_back(std::move(fresh));
    s = &sections_.back();
  }

  if (const Line* found = FindKey(*s, ident)) {
    Line& line = const_cast<Line&>(*found);
    if (line.value == value) return;
    line.value = WideString(value);
    line.raw = line.key + u"=" + line.value;
    modified_ = true;
    return;
  }

  // A new key goes after the section's last key (or other text line), so
  // blank lines and comments that lead to the next section stay there; in a
  // section without keys it goes after the last line that is not blank.
  size_t at = s->lines.size();
  size_t lastKey = s->lines.size();
  for (size_t i = 0; i < s->lines.size(); ++i)
    if (s->lines[i].kind == Line::Key || s->lines[i].kind == Line::Other) lastKey = i;
  if (lastKey != s->lines.size()) {
    at = lastKey + 1;
  } else {
    while (at > 0 && s->lines[at - 1].kind == Line::Blank) --at;
  }
  Line line;
  line.kind = Line::Key;
  line.key = WideString(ident);
  line.value = WideString(value);
  line.raw = line.key + u"=" + line.value;
  s->lines.insert(s->lines.begin() + ptrdiff_t(at), std::move(line));
  modified_ = true;
}

int32_t IniFile::ReadInteger(std::u16string_view section, std::u16string_view ident, int32_t def) const {
  const Line* line = FindValue(section, ident);
  int32_t v;
  return line && ParseInteger(line->value, v) ? v : def;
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
  return line && ParseFloat(line->value, v) ? v : def;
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
    size_t operator()(std::u16string_view s) const {
      if (!IsAscii(s)) return Hash(WideFoldCase(s));
      return Hash(s);
    }
    // FNV-1a over folded units; ASCII folds to its lower case.
    static size_t Hash(std::u16string_view folded) {
      uint64_t h = 1469598103934665603ull;
      for (char16_t c : folded) h = (h ^ AsciiLower(c)) * 1099511628211ull;
      return size_t(h);
    }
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
    if (line.kind == Line::Key && seen.Add(line.key)) found.push_back(&line);
  return found;
}

void IniFile::ReadSection(std::u16string_view section, TWideStringList& keys) const {
  std::vector<const Line*> found = FirstKeys(section);
  keys.BeginUpdate();
  keys.Clear();
  for (const Line* f : found) keys.Add(f->key);
  keys.EndUpdate();
}

void IniFile::ReadSections(TWideStringList& sections) const {
  std::vector<const WideString*> names;
  SeenNames seen(sections_.size());
  for (size_t i = 1; i < sections_.size(); ++i)
    if (seen.Add(sections_[i].name)) names.push_back(&sections_[i].name);
  sections.BeginUpdate();
  sections.Clear();
  for (const WideString* n : names) sections.Add(*n);
  sections.EndUpdate();
}

void IniFile::ReadSectionValues(std::u16string_view section, TWideStringList& lines) const {
  std::vector<const Line*> found = FirstKeys(section);
  lines.BeginUpdate();
  lines.Clear();
  for (const Line* f : found) lines.Add(f->key + u"=" + f->value);
  lines.EndUpdate();
}

bool IniFile::SectionExists(std::u16string_view section) const { return FindSection(section) != nullptr; }

bool IniFile::ValueExists(std::u16string_view section, std::u16string_view ident) const {
  return FindValue(section, ident) != nullptr;
}

void IniFile::EraseSection(std::u16string_view section) {
  section = Trim(section);
  for (size_t i = sections_.size(); i-- > 1;)
    if (SameName(sections_[i].name, section)) {
      sections_.erase(sections_.begin() + ptrdiff_t(i));
      modified_ = true;
    }
}

void IniFile::DeleteKey(std::u16string_view section, std::u16string_view ident) {
  Section* s = FindSection(section);
  if (!s) return;
  ident = Trim(ident);
  for (size_t i = s->lines.size(); i-- > 0;)
    if (s->lines[i].kind == Line::Key && SameName(s->lines[i].key, ident)) {
      s->lines.erase(s->lines.begin() + ptrdiff_t(i));
      modified_ = true;
    }
}

}  // namespace rtl

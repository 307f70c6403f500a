/*
 * Converts text between the MIME character sets listed in kCharsets, whose order follows the
 * TMimeChar enumeration, by handing each set's iconv name to iconv. A conversion goes from the
 * source set to UTF-32LE and from there to the target. Undecodable bytes and unencodable
 * characters are each replaced by a question mark. GetCPFromID maps a header's charset name to the
 * enumeration through a normalised name index built once on first use. A separate mutex-guarded
 * bitset records at most one charset marked as ideal.
 */
#include "scriptlib/mime/MimeCharsets.h"

#include <bitset>
#include <cerrno>
#include <iconv.h>
#include <mutex>
#include <unordered_map>

namespace scriptlib {

namespace {

// ORDER: the enumeration's.
const MimeCharset kCharsets[] = {
      {"ISO_8859_1", "ISO-8859-1"},
      {"ISO_8859_2", "ISO-8859-2"},
      {"ISO_8859_3", "ISO-8859-3"},
      {"ISO_8859_4", "ISO-8859-4"},
      {"ISO_8859_5", "ISO-8859-5"},
      {"ISO_8859_6", "ISO-8859-6"},
      {"ISO_8859_7", "ISO-8859-7"},
      {"ISO_8859_8", "ISO-8859-8"},
      {"ISO_8859_9", "ISO-8859-9"},
      {"ISO_8859_10", "ISO-8859-10"},
      {"ISO_8859_13", "ISO-8859-13"},
      {"ISO_8859_14", "ISO-8859-14"},
      {"ISO_8859_15", "ISO-8859-15"},
      {"CP1250", "CP1250"},
      {"CP1251", "CP1251"},
      {"CP1252", "CP1252"},
      {"CP1253", "CP1253"},
      {"CP1254", "CP1254"},
      {"CP1255", "CP1255"},
      {"CP1256", "CP1256"},
      {"CP1257", "CP1257"},
      {"CP1258", "CP1258"},
      {"KOI8_R", "KOI8-R"},
      {"CP895", ""},
      {"CP852", "CP852"},
      {"UCS_2", "UCS-2BE"},
      {"UCS_4", "UCS-4BE"},
      {"UTF_8", "UTF-8"},
      {"UTF_7", "UTF-7"},
      {"UTF_7mod", "UTF-7-IMAP"},
      {"UCS_2LE", "UCS-2LE"},
      {"UCS_4LE", "UCS-4LE"},
      {"UTF_16", "UTF-16BE"},
      {"UTF_16LE", "UTF-16LE"},
      {"UTF_32", "UTF-32BE"},
      {"UTF_32LE", "UTF-32LE"},
      {"C99", ""},
      {"JAVA", ""},
      {"ISO_8859_16", "ISO-8859-16"},
      {"KOI8_U", "KOI8-U"},
      {"KOI8_RU", "KOI8-RU"},
      {"CP862", "CP862"},
      {"CP866", "CP866"},
      {"MAC", "MACINTOSH"},
      {"MACCE", "MAC-CENTRALEUROPE"},
      {"MACICE", "MAC-IS"},
      {"MACCRO", ""},
      {"MACRO", ""},
      {"MACCYR", "MAC-CYRILLIC"},
      {"MACUK", "MAC-UK"},
      {"MACGR", ""},
      {"MACTU", ""},
      {"MACHEB", ""},
      {"MACAR", ""},
      {"MACTH", ""},
      {"ROMAN8", "ROMAN8"},
      {"NEXTSTEP", ""},
      {"ARMASCII", "ARMSCII-8"},
      {"GEORGIAN_AC", "GEORGIAN-ACADEMY"},
      {"GEORGIAN_PS", "GEORGIAN-PS"},
      {"KOI8_T", "KOI8-T"},
      {"MULELAO", ""},
      {"CP1133", "CP1133"},
      {"TIS620", "TIS-620"},
      {"CP874", "CP874"},
      {"VISCII", "VISCII"},
      {"TCVN", "TCVN"},
      {"ISO_IR_14", "ISO-IR-14"},
      {"JIS_X0201", ""},
      {"JIS_X0208", ""},
      {"JIS_X0212", ""},
      {"GB1988_80", "GB_1988-80"},
      {"GB2312_80", ""},
      {"ISO_IR_165", ""},
      {"ISO_IR_149", ""},
      {"EUC_JP", "EUC-JP"},
      {"SHIFT_JIS", "SHIFT_JIS"},
      {"CP932", "CP932"},
      {"ISO_2022_JP", "ISO-2022-JP"},
      {"ISO_2022_JP1", ""},
      {"ISO_2022_JP2", "ISO-2022-JP-2"},
      {"GB2312", "GB2312"},
      {"CP936", "CP936"},
      {"GB18030", "GB18030"},
      {"ISO_2022_CN", "ISO-2022-CN"},
      {"ISO_2022_CNE", "ISO-2022-CN-EXT"},
      {"HZ", ""},
      {"EUC_TW", "EUC-TW"},
      {"BIG5", "BIG5"},
      {"CP950", "CP950"},
      {"BIG5_HKSCS", "BIG5-HKSCS"},
      {"EUC_KR", "EUC-KR"},
      {"CP949", "CP949"},
      {"CP1361", "CP1361"},
      {"ISO_2022_KR", "ISO-2022-KR"},
      {"CP737", "CP737"},
      {"CP775", "CP775"},
      {"CP853", ""},
      {"CP855", "CP855"},
      {"CP857", "CP857"},
      {"CP858", "CP858"},
      {"CP860", "CP860"},
      {"CP861", "CP861"},
      {"CP863", "CP863"},
      {"CP864", "CP864"},
      {"CP865", "CP865"},
      {"CP869", "CP869"},
      {"CP1125", "CP1125"},
};
// Keeps the table and the enumeration the same length, so kCharsets[int(c)] is the entry of c, and
// adding to one without the other fails to compile. Entries with an empty iconv name cannot be
// converted; RecodeBytes refuses them.
static_assert(std::size(kCharsets) == size_t(kMimeCharCount));

// Owns one iconv descriptor and closes it once; copying is deleted so two owners never close the
// same descriptor. iconv_open reports failure with iconv_t(-1), which ok() tests.
class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Iconv() {
    if (ok()) iconv_close(cd_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  bool ok() const { return cd_ != iconv_t(-1); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

// Runs the whole input through cd into out. Step is how many input bytes a
// character that cannot be converted takes (1 for bytes of unknown width, 4
// for UTF-32); bad is what stands for it.
void Pump(iconv_t cd, std::string_view in, size_t step, std::string_view bad, std::string& out) {
  char* src = const_cast<char*>(in.data());
  size_t left = in.size();
  char buf[4096];
  auto flushTo = [&](char* end) { out.append(buf, size_t(end - buf)); };
  // Each pass converts as much as fits in buf and flushes it. E2BIG only means buf filled up, so
  // the loop goes on with the rest.
  while (left > 0) {
    char* dst = buf;
    size_t room = sizeof buf;
    size_t r = iconv(cd, &src, &left, &dst, &room);
    flushTo(dst);
    if (r != size_t(-1) || errno == E2BIG) continue;
    // EILSEQ: an unconvertible character; EINVAL: a truncated one at the end.
    out.append(bad);
    // min keeps the skip inside the input when fewer than step bytes remain, as with a character
    // cut off at the end.
    size_t skip = std::min(step, left);
    src += skip;
    left -= skip;
  }
  char* dst = buf;
  size_t room = sizeof buf;
  iconv(cd, nullptr, nullptr, &dst, &room);  // the closing shift sequence of stateful encodings
  flushTo(dst);
}

// Drops '-', '_' and spaces and uppercases ASCII letters, so "utf-8", "UTF_8" and "Utf 8" all give
// UTF8.
std::string Normalized(std::string_view name) {
  std::string n;
  for (char c : name)
    if (c != '-' && c != '_' && c != ' ') n += char((c >= 'a' && c <= 'z') ? c - 32 : c);
  return n;
}

const std::unordered_map<std::string, TMimeChar>& NameIndex() {
  // Built on the first call; a function-local static is initialised once even with concurrent
  // callers.
  static const std::unordered_map<std::string, TMimeChar> kIndex = [] {
    std::unordered_map<std::string, TMimeChar> m;
    for (int i = 0; i < kMimeCharCount; ++i) {
      // emplace never replaces an existing key, so a name already present keeps its earlier
      // charset. Later iconv names, windows names and aliases never override it.
      m.emplace(Normalized(kCharsets[i].name), TMimeChar(i));
      if (*kCharsets[i].iconv) m.emplace(Normalized(kCharsets[i].iconv), TMimeChar(i));
    }
    for (int cp = 1250; cp <= 1258; ++cp)
      m.emplace("WINDOWS" + std::to_string(cp), TMimeChar(int(TMimeChar::CP1250) + cp - 1250));
    // Names mail headers use for the sets iconv spells otherwise.
    const std::pair<const char*, TMimeChar> aliases[] = {
        {"LATIN1", TMimeChar::ISO_8859_1},   {"USASCII", TMimeChar::ISO_8859_1},
        {"ASCII", TMimeChar::ISO_8859_1},    {"UTF16", TMimeChar::UTF_16},
        {"UTF32", TMimeChar::UTF_32},        {"UCS2", TMimeChar::UCS_2},
        {"UCS4", TMimeChar::UCS_4},          {"SJIS", TMimeChar::SHIFT_JIS},
        {"MACINTOSH", TMimeChar::MAC},       {"XMACCE", TMimeChar::MACCE},
        {"XMACCYRILLIC", TMimeChar::MACCYR}, {"IBM866", TMimeChar::CP866},
        {"IBM852", TMimeChar::CP852},        {"KSC5601", TMimeChar::EUC_KR},
        {"GBK", TMimeChar::CP936},           {"BIG5HKSCS", TMimeChar::BIG5_HKSCS},
    };
    for (const auto& [name, c] : aliases) m.emplace(name, c);
    return m;
  }();
  return kIndex;
}

std::mutex idealLock;
// At most one bit is set, since SetIdealCharset clears all bits before setting one.
std::bitset<kMimeCharCount> ideal;

}  // namespace

std::span<const MimeCharset> MimeCharsets() { return kCharsets; }

const std::string& MimeCharTypeText() {
  // Built once: the table names in enumeration order inside parentheses, as in (ISO_8859_1,
  // ISO_8859_2, ..., CP1125).
  static const std::string kText = [] {
    std::string t = "(";
    for (int i = 0; i < kMimeCharCount; ++i) {
      if (i) t += ", ";
      t += kCharsets[i].name;
    }
    return t + ")";
  }();
  return kText;
}

bool RecodeBytes(std::string_view value, const char* from, const char* to, std::string& out) {
  // Two passes through UTF-32 keep the two kinds of failure apart: a bad
  // input sequence is skipped byte by byte, a character the target lacks
  // character by character.
  if (!*from || !*to) return false;  // iconv would take "" for the locale's set
  Iconv decode("UTF-32LE", from), encode(to, "UTF-32LE");
  if (!decode.ok() || !encode.ok()) return false;
  std::string wide;
  wide.reserve(value.size() * 4);
  // Bytes that cannot be decoded become one UTF-32LE question mark each, skipped one byte at a
  // time.
  Pump(decode.get(), value, 1, std::string_view("?\0\0\0", 4), wide);
  std::string bad;
  {
    // The marker is a question mark converted into the target set. If that conversion cannot be
    // opened, bad stays empty and unencodable characters are dropped.
    Iconv mark(to, "UTF-8");
    if (mark.ok()) Pump(mark.get(), "?", 1, "", bad);
  }
  std::string result;
  result.reserve(value.size());
  // A step of 4 skips exactly one UTF-32 character that the target lacks.
  Pump(encode.get(), wide, 4, bad, result);
  // out is assigned only here, so on a false return the caller's out keeps its old contents.
  out = std::move(result);
  return true;
}

std::string CharsetConversion(std::string_view value, TMimeChar charFrom, TMimeChar charTo) {
  int from = int(charFrom), to = int(charTo);
  // Out-of-range sets, and sets whose conversion is refused, give back the input unchanged.
  if (from >= kMimeCharCount || to >= kMimeCharCount) return std::string(value);
  std::string out;
  if (!RecodeBytes(value, kCharsets[from].iconv, kCharsets[to].iconv, out)) return std::string(value);
  return out;
}

TMimeChar GetCPFromID(std::string_view value) {
  const auto& index = NameIndex();
  auto it = index.find(Normalized(value));
  // A name not in the index defaults to ISO_8859_1. For example, "utf-8" normalises to UTF8 and
  // finds UTF_8.
  return it == index.end() ? TMimeChar::ISO_8859_1 : it->second;
}

std::u16string CharsetConversionToWide(std::string_view value, TMimeChar charFrom) {
  // UCS_2 converts to UCS-2BE, so each pair of bytes is read high byte first; an odd byte left at
  // the end is dropped.
  std::string bytes = CharsetConversion(value, charFrom, TMimeChar::UCS_2);
  std::u16string out;
  out.reserve(bytes.size() / 2);
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    out += char16_t((uint8_t(bytes[i]) << 8) | uint8_t(bytes[i + 1]));
  return out;
}

void SetIdealCharset(TMimeChar c) {
  std::lock_guard<std::mutex> hold(idealLock);
  ideal.reset();
  // An out-of-range value clears every mark and sets none.
  if (int(c) < kMimeCharCount) ideal.set(size_t(c));
}

bool IsIdealCharset(TMimeChar c) {
  std::lock_guard<std::mutex> hold(idealLock);
  return int(c) < kMimeCharCount && ideal.test(size_t(c));
}

void ClearIdealCharsets() {
  std::lock_guard<std::mutex> hold(idealLock);
  ideal.reset();
}

}  // namespace scriptlib

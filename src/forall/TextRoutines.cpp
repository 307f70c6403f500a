/*
 * Text helpers for scripts over UTF-16 and byte strings: 1-based case-insensitive searching and
 * copying, separator-delimited blocks, decoding streams and files by their byte-order marks,
 * translation lookup in language ini files, and a hookable HTML message box. Case-insensitive work
 * upper-cases with UpperCaseByChar, which keeps the number of units. A position found in the
 * upper-cased copy therefore cuts the original text at the same place. Block functions number
 * blocks from 1 and use "\r\n" for an empty separator. The message box reads one static hook that
 * SetShowHtmlMessageHook replaces.
 */
#include "forall/TextRoutines.h"

#include "forall/FileRoutines.h"
#include "forall/IniRetry.h"
#include "forall/ProductInfo.h"
#include "forall/Utf8Conv.h"
#include "rtl/Exceptions.h"
#include "rtl/Streams.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <cstdio>
#include <string>

namespace forall {

namespace {

constexpr std::u16string_view kDefaultSep = u"\r\n";
constexpr std::string_view kDefaultSepA = "\r\n";
constexpr std::u16string_view kCrLf = u"\r\n";

// ---- blocks -----------------------------------------------------------------------
// The scans run on texts whose positions equal the original's (upper-cased
// one character at a time), so the ranges found cut the original text.

template <typename CharT>
int CountBlocks(std::basic_string_view<CharT> text, std::basic_string_view<CharT> sep) {
  // A trailing separator adds no empty block: "a\r\nb\r\n" counts 2 and "a\r\n\r\nb" counts 3. sep
  // must not be empty; OrDefault ensures this for every caller.
  if (text.empty()) return 0;
  int count = 0;
  size_t start = 0;
  for (;;) {
    size_t at = text.find(sep, start);
    if (at == text.npos) break;
    ++count;
    start = at + sep.size();
  }
  if (start < text.size()) ++count;
  return count;
}

// The range of block index; false when there is no such block.
template <typename CharT>
bool BlockRange(std::basic_string_view<CharT> text, std::basic_string_view<CharT> sep, int index, size_t& begin,
                size_t& end) {
  // Block i begins after the (i-1)th separator and ends at the next one or at the text's end. For
  // example, "a,b,c" with "," and index 2 gives begin 2, end 3.
  if (index < 1) return false;
  size_t start = 0;
  for (int i = 1;; ++i) {
    size_t at = text.find(sep, start);
    if (i == index) {
      begin = start;
      end = at == text.npos ? text.size() : at;
      return true;
    }
    if (at == text.npos) return false;
    start = at + sep.size();
  }
}

// An empty separator means "\r\n".
std::u16string_view OrDefault(std::u16string_view sep) { return sep.empty() ? kDefaultSep : sep; }
std::string_view OrDefault(std::string_view sep) { return sep.empty() ? kDefaultSepA : sep; }

// ---- decoding ------------------------------------------------------------------------

WideString Utf16Units(std::string_view bytes, bool bigEndian) {
  WideString r;
  r.reserve(bytes.size() / 2 + 1);
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    auto b0 = uint8_t(bytes[i]), b1 = uint8_t(bytes[i + 1]);
    // Two bytes make one unit: 0x41 0x00 is "A" read little-endian and U+4100 read big-endian.
    r += bigEndian ? char16_t((b0 << 8) | b1) : char16_t((b1 << 8) | b0);
  }
  // An odd trailing byte cannot form a unit and becomes U+FFFD.
  if (bytes.size() % 2 != 0) r += u'\uFFFD';
  return r;
}

// Every CR, LF or CR LF made "\r\n"; a text ending in a line break keeps one.
WideString WithCrLfBreaks(std::u16string_view text) {
  WideString r;
  r.reserve(text.size() + text.size() / 16);
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c == u'\r' || c == u'\n') {
      r += kCrLf;
      // A CR LF pair counts once and a lone CR becomes a pair, so "a\r\n\rb" gives "a\r\n\r\nb".
      if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    } else {
      r += c;
    }
  }
  return r;
}

bool StartsWith(std::string_view bytes, std::string_view mark) { return bytes.substr(0, mark.size()) == mark; }

WideString DecodeBytes(std::string_view bytes, bool isUnicode, int unicodeFormat, bool bom) {
  bool bigEndian = false;
  // With bom set, the marks decide and override isUnicode and unicodeFormat: FF FE is
  // little-endian UTF-16, FE FF big-endian UTF-16, EF BB BF UTF-8, and no mark means ANSI. Without
  // bom the caller's values stand, and UTF-16 is read little-endian.
  if (bom) {
    if (StartsWith(bytes, "\xFF\xFE")) {
      isUnicode = true;
      unicodeFormat = 0;
      bytes.remove_prefix(2);
    } else if (StartsWith(bytes, "\xFE\xFF")) {
      isUnicode = true;
      unicodeFormat = 0;
      bigEndian = true;
      bytes.remove_prefix(2);
    } else if (StartsWith(bytes, "\xEF\xBB\xBF")) {
      isUnicode = true;
      unicodeFormat = 1;
      bytes.remove_prefix(3);
    } else {
      isUnicode = false;
    }
  }
  if (!isUnicode) return rtl::AnsiToWide(bytes);
  switch (unicodeFormat) {
    case 0:
      // Big-endian text also has its line breaks made "\r\n"; little-endian text is returned as
      // decoded.
      return bigEndian ? WithCrLfBreaks(Utf16Units(bytes, true)) : Utf16Units(bytes, false);
    case 1:
      return Utf8ToWide(bytes);
    default:
      // A format other than 0 or 1 gives an empty text.
      return {};
  }
}

std::string ReadWholeStream(rtl::TStream& stream) {
  stream.SetPosition(0);
  int64_t size = stream.Size();
  // A negative size gives an empty string, and no read is attempted.
  std::string bytes(size_t(size > 0 ? size : 0), '\0');
  if (!bytes.empty()) stream.ReadBuffer(bytes.data(), int64_t(bytes.size()));
  return bytes;
}

// The unit at i of the upper-cased text: each character is mapped on its
// own, a surrogate pair as one character, and a mapping that would change
// the number of units is not taken.
char16_t UpperUnitAt(std::u16string_view s, size_t i) {
  const char16_t c = s[i];
  // ASCII is mapped without a table lookup.
  if (c < 0x80) return rtl::AsciiUpper(c);
  if (U16_IS_LEAD(c) && i + 1 < s.size() && U16_IS_TRAIL(s[i + 1])) {
    UChar32 up = u_toupper(U16_GET_SUPPLEMENTARY(c, s[i + 1]));
    // A pair is upper-cased as one code point and each half takes its own half of the result. When
    // the result would fit in one unit, the half stays unchanged so the pair keeps two units.
    return up > 0xFFFF ? U16_LEAD(up) : c;
  }
  if (U16_IS_TRAIL(c) && i > 0 && U16_IS_LEAD(s[i - 1])) {
    UChar32 up = u_toupper(U16_GET_SUPPLEMENTARY(s[i - 1], c));
    return up > 0xFFFF ? U16_TRAIL(up) : c;
  }
  // A lone surrogate is kept as it is.
  if (U16_IS_SURROGATE(c)) return c;
  UChar32 up = u_toupper(c);
  // A BMP character whose upper case lies outside the BMP is left alone, since that upper case
  // would need two units.
  return up <= 0xFFFF ? char16_t(up) : c;
}

// The first case-insensitive occurrence of needle at or after from,
// upper-casing the text only as far as the search gets: a separator near
// the start of a long text costs little, which matters to loops that take
// one block after another.
size_t FindNoCase(std::u16string_view text, std::u16string_view needle, size_t from = 0) {
  // An empty needle is never found.
  if (needle.empty() || needle.size() > text.size()) return std::u16string_view::npos;
  const WideString up = UpperCaseByChar(needle);
  // Text units are upper-cased only as they are compared, so the cost grows with how far in the
  // match is, not with the text's length.
  for (size_t i = from; i + up.size() <= text.size(); ++i) {
    size_t k = 0;
    while (k < up.size() && UpperUnitAt(text, i + k) == up[k]) ++k;
    if (k == up.size()) return i;
  }
  return std::u16string_view::npos;
}

TShowHtmlMessageHook& HtmlMessageHook() {
  static TShowHtmlMessageHook hook;
  return hook;
}

}  // namespace

WideString UpperCaseByChar(std::u16string_view s) {
  WideString r(s);
  // Each unit is mapped from the original s, not from r, so the second half of a pair still sees
  // its original first half.
  for (size_t i = 0; i < r.size(); ++i) r[i] = UpperUnitAt(s, i);
  return r;
}

// ---- wide string helpers --------------------------------------------------------

int WidePos(std::u16string_view substr, std::u16string_view s) {
  size_t at = FindNoCase(s, substr);
  // Returns a 1-based position, or 0 when absent; the search text comes second, so WidePos("B",
  // "abc") is 2.
  return at == std::u16string_view::npos ? 0 : int(at) + 1;
}

int WideTextPosEx(std::u16string_view substr, std::u16string_view s, int offset) {
  // offset is 1-based and must lie inside s: offset 3 in "abab" searching "A" returns 3.
  if (offset < 1 || size_t(offset) > s.size()) return 0;
  size_t at = FindNoCase(s, substr, size_t(offset) - 1);
  return at == std::u16string_view::npos ? 0 : int(at) + 1;
}

int WideTextLastPos(std::u16string_view substr, std::u16string_view s) {
  if (substr.empty()) return 0;
  // Both texts are upper-cased in full and the last match counts: WideTextLastPos("a", "abab") is
  // 3.
  size_t at = UpperCaseByChar(s).rfind(UpperCaseByChar(substr));
  return at == WideString::npos ? 0 : int(at) + 1;
}

WideString WideCopy(std::u16string_view s, int sPos, int sLen) {
  // A start below 1 counts as 1 and the length is clamped to the text: WideCopy("abcdef", 5, 10)
  // gives "ef".
  if (sPos < 1) sPos = 1;
  if (sLen < 1 || size_t(sPos) > s.size()) return {};
  return WideString(s.substr(size_t(sPos) - 1, size_t(sLen)));
}

void WideDelete(WideString& s, int sPos, int sLen) {
  // A start outside the text or a length below 1 leaves s unchanged; a length past the end deletes
  // to the end.
  if (sPos < 1 || size_t(sPos) > s.size() || sLen < 1) return;
  s.erase(size_t(sPos) - 1, size_t(sLen));
}

void WideInsert(std::u16string_view text, WideString& s, int sPos) {
  // The position is clamped to 1..size+1, so a large sPos appends.
  size_t at = sPos < 1 ? 0 : std::min(size_t(sPos) - 1, s.size());
  s.insert(at, text);
}

WideString ReplaceText(std::u16string_view sourceString, std::u16string_view findString,
                       std::u16string_view replaceString) {
  // An empty find text returns the source unchanged instead of matching between every unit.
  if (findString.empty()) return WideString(sourceString);
  const WideString upper = UpperCaseByChar(sourceString);
  const WideString find = UpperCaseByChar(findString);
  WideString r;
  size_t start = 0;
  // Matches are taken left to right and do not overlap: replacing "aa" in "AAA" with "b" gives
  // "bA".
  for (size_t at; (at = upper.find(find, start)) != WideString::npos; start = at + find.size()) {
    r.append(sourceString.substr(start, at - start));
    r.append(replaceString);
  }
  r.append(sourceString.substr(start));
  return r;
}

WideString WideReplaceAll(std::u16string_view s, std::u16string_view find, std::u16string_view replace) {
  if (find.empty()) return WideString(s);
  WideString r;
  size_t start = 0;
  // Same loop as ReplaceText, but it compares with exact case.
  for (size_t at; (at = s.find(find, start)) != std::u16string_view::npos; start = at + find.size()) {
    r.append(s.substr(start, at - start));
    r.append(replace);
  }
  r.append(s.substr(start));
  return r;
}

WideString GetLineAtPos(std::u16string_view text, int position) {
  if (text.empty()) return {};
  // position is 1-based and clamped to the text. Only "\r\n" ends a line; a lone CR or LF does
  // not.
  size_t p = position < 1 ? 0 : std::min(size_t(position) - 1, text.size() - 1);
  // On the "\n" of a "\r\n" we are at the end of the line that pair closes.
  if (p > 0 && text[p] == u'\n' && text[p - 1] == u'\r') --p;
  // For example, in "ab\r\ncd" positions 1 to 4 give "ab" and positions 5 and 6 give "cd".
  size_t before = text.substr(0, p).rfind(kCrLf);
  size_t begin = before == std::u16string_view::npos ? 0 : before + kCrLf.size();
  size_t end = text.find(kCrLf, p);
  if (end == std::u16string_view::npos) end = text.size();
  return WideString(text.substr(begin, end - begin));
}

bool IsIntegerStr(std::u16string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == u' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  const size_t first = i;
  int64_t value = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    // An eleventh digit fails at once, so value always fits int64 before the range test; leading
    // zeros count as digits too.
    if (i - first == 10) return false;
    value = value * 10 + (text[i] - u'0');
  }
  if (i == first || i != text.size()) return false;
  if (negative) value = -value;
  // For example, "-2147483648" passes and "2147483648" fails.
  return value >= INT32_MIN && value <= INT32_MAX;
}

// ---- string blocks ----------------------------------------------------------------

int GetStringBlockCountEx(std::u16string_view textString, std::u16string_view textSep, bool caseInsensitive) {
  textSep = OrDefault(textSep);
  if (!caseInsensitive) return CountBlocks(textString, textSep);
  // Case-insensitive counting works on upper-cased copies of both the text and the separator.
  const WideString text = UpperCaseByChar(textString), sep = UpperCaseByChar(textSep);
  return CountBlocks<char16_t>(text, sep);
}

WideString GetStringBlockNEx(std::u16string_view textString, std::u16string_view textSep, int index,
                             bool caseInsensitive) {
  textSep = OrDefault(textSep);
  size_t begin = 0, end = 0;
  bool found;
  if (caseInsensitive) {
    const WideString text = UpperCaseByChar(textString), sep = UpperCaseByChar(textSep);
    found = BlockRange<char16_t>(text, sep, index, begin, end);
  } else {
    found = BlockRange(textString, textSep, index, begin, end);
  }
  // The range found in the upper-cased copy cuts the original, so the block keeps its original
  // case.
  return found ? WideString(textString.substr(begin, end - begin)) : WideString();
}

// The short forms compare case-insensitively.
int GetStringBlockCount(std::u16string_view textString, std::u16string_view textSep) {
  return GetStringBlockCountEx(textString, textSep, true);
}

WideString GetStringBlockN(std::u16string_view textString, std::u16string_view textSep, int index) {
  return GetStringBlockNEx(textString, textSep, index, true);
}

WideString GetStringBlockNext(WideString& textString, std::u16string_view textSep) {
  textSep = OrDefault(textSep);
  // The separator is found case-insensitively and removed along with the block.
  size_t at = FindNoCase(textString, textSep);
  WideString block;
  if (at == std::u16string_view::npos) {
    block = std::move(textString);
    // Cleared after the move, so the text is empty once the last block has been taken.
    textString.clear();
  } else {
    block = textString.substr(0, at);
    textString.erase(0, at + textSep.size());
  }
  return block;
}

WideString GetNextStringBlock(WideString& textString, std::u16string_view textSep) {
  return GetStringBlockNext(textString, textSep);
}

// The byte forms compare exactly.
int GetStringBlockCountA(std::string_view textString, std::string_view textSep) {
  return CountBlocks(textString, OrDefault(textSep));
}

std::string GetStringBlockNA(std::string_view textString, std::string_view textSep, int index) {
  size_t begin = 0, end = 0;
  if (!BlockRange(textString, OrDefault(textSep), index, begin, end)) return {};
  return std::string(textString.substr(begin, end - begin));
}

std::string GetNextStringBlockA(std::string& textString, std::string_view textSep) {
  textSep = OrDefault(textSep);
  size_t at = textString.find(textSep);
  std::string block;
  if (at == std::string::npos) {
    block = std::move(textString);
    textString.clear();
  } else {
    block = textString.substr(0, at);
    textString.erase(0, at + textSep.size());
  }
  return block;
}

// ---- streams and text files ------------------------------------------------------

std::string MemoryStreamToStringAnsi(rtl::TStream& stream) {
  std::string bytes = ReadWholeStream(stream);
  // The position is reset again so the stream can be read once more; MemoryStreamToString does not
  // reset it.
  stream.SetPosition(0);
  return bytes;
}

WideString MemoryStreamToString(rtl::TStream& stream, bool isUnicode, int unicodeFormat, bool bom) {
  return DecodeBytes(ReadWholeStream(stream), isUnicode, unicodeFormat, bom);
}

WideString GetFromTextFile(std::u16string_view fileName, bool isUnicode, int unicodeFormat, bool bom) {
  std::string sys;
  // A name that cannot be converted and a negative attribute value (no such file) both throw.
  if (!ToSysPath(fileName, sys) || FileAttributesOf(fileName) < 0)
    throw rtl::Exception(u"File \"" + WideString(fileName) + u"\" do not exists");
  rtl::TMemoryStream stream;
  stream.LoadFromFile(sys);
  return MemoryStreamToString(stream, isUnicode, unicodeFormat, bom);
}

// ---- translations ----------------------------------------------------------------

WideString ReadTranslation(int number, std::u16string_view defaultText, bool keepAmpersands,
                           const rtl::IniFile& languageIni) {
  // The key is the number written in decimal, in the section Translation.
  WideString text = languageIni.ReadString(u"Translation", rtl::Utf8ToUtf16(std::to_string(number)), defaultText);
  if (text.empty()) return text;
  // The order is: "%n%" becomes "\r\n", ampersands go unless kept, then one pair of enclosing
  // quotes is stripped. For example, "\"A&b%n%c\"" gives "Ab\r\nc".
  text = WideReplaceAll(text, u"%n%", kCrLf);
  if (!keepAmpersands) std::erase(text, u'&');
  if (text.size() >= 2 && text.front() == u'"' && text.back() == u'"') text = text.substr(1, text.size() - 2);
  return text;
}

void FillCategoryList(rtl::TWideStringList& list, std::u16string_view language, std::u16string_view languagesDir) {
  struct Category {
    int number;  // the translation key, 0 for none
    const char16_t* text;
    int id;
  };
  // Each entry is added with its id as the item's object; entries with number 0 keep their
  // built-in text.
  static constexpr Category kCategories[] = {
      {428, u"Standart", 1}, {429, u"Advanced", 2}, {0, u"---", 0},
      {430, u"Projectors", 3}, {431, u"Synchronize", 4}, {0, u"Firebird", 5},
  };

  list.BeginUpdate();
  list.Clear();
  const WideString fileName = AddBackSlash(languagesDir) + WideString(language) + u".lng";
  const int attr = FileAttributesOf(fileName);
  rtl::IniFile ini;
  // Only an existing file that is not a folder is read; otherwise every entry keeps its built-in
  // text.
  const bool translated = attr >= 0 && (attr & faDirectory) == 0;
  try {
    if (translated) LoadIniFileRetry(ini, fileName);
  } catch (...) {
    // EndUpdate before the rethrow keeps BeginUpdate and EndUpdate paired when the language file
    // cannot be loaded.
    list.EndUpdate();
    throw;
  }
  for (const auto& c : kCategories) {
    WideString text = translated && c.number != 0 ? ReadTranslation(c.number, c.text, true, ini) : WideString(c.text);
    // The id is stored in the pointer-sized object slot as a number, not as an address.
    list.AddObject(text, reinterpret_cast<void*>(intptr_t(c.id)));
  }
  list.EndUpdate();
}

void FillCategoryList(rtl::TWideStringList& list, std::u16string_view language) {
  FillCategoryList(list, language, GetLanguagesDir());
}

// ---- the HTML message box --------------------------------------------------------

void SetShowHtmlMessageHook(TShowHtmlMessageHook hook) { HtmlMessageHook() = std::move(hook); }

int ShowHtmlMessage(std::u16string_view title, std::u16string_view message, TMsgDlgType dialogType,
                    const THtmlLinkHandler& onLink) {
  // An installed hook decides the result. Without one, title and message go to stderr as UTF-8 and
  // mrOk is returned.
  if (const auto& hook = HtmlMessageHook()) return hook(WideString(title), WideString(message), dialogType, onLink);
  std::fprintf(stderr, "%s: %s\n", rtl::Utf16ToUtf8(title).c_str(), rtl::Utf16ToUtf8(message).c_str());
  return mrOk;
}

}  // namespace forall

/*
 * Implements the text routines and the table that offers them to scripts. Log writing and in-file
 * replacement share EncodeLogText, so both write 8-bit, UTF-16LE or UTF-8 bytes with an optional
 * mark. File reads decode through MemoryStreamToString. Rows() builds a static table once, and
 * each row pairs a declaration with a Native lambda that adapts script arguments, var parameters
 * included, to the plain functions. Some routines touch shared state: MyFormatDateTime swaps
 * FormatSettings for the call, TranslitRus2Lat caches per thread, and RandomBelow keeps one
 * engine.
 */
#include "scriptlib/functions/TextFunctions.h"

#include "classes/ClassesUnit.h"
#include "classes/WideStrings.h"
#include "forall/FileRoutines.h"
#include "forall/RegExpr.h"
#include "forall/TextRoutines.h"
#include "forall/Utf8Conv.h"
#include "rtl/AtomicFile.h"
#include "rtl/DateTime.h"
#include "rtl/ErrorCodes.h"
#include "rtl/Exceptions.h"
#include "rtl/Streams.h"
#include "platform/Clipboard.h"
#include "rtl/SysUtils.h"
#include "rtl/UniqueFd.h"
#include "scriptlib/functions/FunctionFamilies.h"
#include "scriptlib/mime/MimeCharsets.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace scriptlib {

int WideLength(std::u16string_view s) { return int(s.size()); }

WideString WideTrim(std::u16string_view s) { return rtl::Trim(s); }

// Digits are gathered from anywhere, so "-12a3" gives 123 and the minus sign is dropped.
int32_t StringToInt(std::string_view st) {
  std::string digits;
  for (char c : st)
    if (c >= '0' && c <= '9') digits += c;
  if (digits.empty()) return 0;
  return rtl::StrToInt(digits);
}

std::string RightIntToStr(std::string_view st) {
  // "abc 12" gives "12"; a trailing blank gives an empty string.
  size_t blank = st.rfind(' ');
  return std::string(blank == std::string_view::npos ? st : st.substr(blank + 1));
}

WideString ReplaceText2(std::u16string_view source, std::u16string_view find, std::u16string_view replace,
                        bool caseSensitive) {
  // Only the case-sensitive path uses WideReplaceAll; otherwise ReplaceText does the work.
  return caseSensitive ? forall::WideReplaceAll(source, find, replace) : forall::ReplaceText(source, find, replace);
}

namespace {

// The bytes WriteTextLog puts in a file for a text; false for a Unicode
// format it does not know.
bool EncodeLogText(std::u16string_view text, bool isUnicode, int unicodeFormat, bool withMark, std::string& bytes) {
  // Callers pass an empty bytes. The Unicode branches append with +=, so earlier content would
  // stay when withMark is false.
  if (!isUnicode) {
    bytes = rtl::WideToAnsi(text);
    return true;
  }
  if (unicodeFormat == 0) {
    if (withMark) bytes = "\xFF\xFE";
    bytes.reserve(bytes.size() + text.size() * 2);
    for (char16_t c : text) {
      // Low byte first: 0x0416 becomes the bytes 0x16, 0x04.
      bytes += char(c & 0xFF);
      bytes += char(c >> 8);
    }
    return true;
  }
  if (unicodeFormat == 1) {
    if (withMark) bytes = "\xEF\xBB\xBF";
    bytes += forall::WideToUtf8(text);
    return true;
  }
  return false;
}

// An empty name fails before ToSysPath is asked.
bool SysPathOf(std::u16string_view name, std::string& path) { return !name.empty() && forall::ToSysPath(name, path); }

}  // namespace

bool WriteTextLog(std::u16string_view fileName, std::u16string_view mess, bool writeNow, bool dontWriteCaret,
                  bool isUnicode, int unicodeFormat, bool bom) {
  std::string path;
  if (!SysPathOf(fileName, path)) return false;
  // The first open has no O_CREAT, so the call can tell whether it created the file. That alone
  // decides whether the byte-order mark is written.
  bool created = false;
  // Appending writes at the end even when another writer appended meanwhile.
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    // O_EXCL lets created be true only for a file this call made itself.
    fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    created = fd >= 0;
  }
  if (fd < 0) {
    // Failures are reported as the last error, mapped from errno by ErrnoToWinError.
    rtl::SetLastError(rtl::ErrnoToWinError(errno));
    return false;
  }
  WideString text(mess);
  // The break is added before the timestamp, so with WriteNow "x" becomes the formatted now, ": ",
  // "x", CRLF.
  if (!dontWriteCaret) text += u"\r\n";
  if (writeNow) text = rtl::FormatDateTime(std::u16string_view(u"ddddd tt"), rtl::Now()) + u": " + text;
  std::string bytes;
  bool written = true;
  // An unknown Unicode format leaves bytes empty and written true. Nothing is written then, and
  // only a failing close makes the result false.
  if (EncodeLogText(text, isUnicode, unicodeFormat, bom && created, bytes)) written = rtl::WriteAll(fd, bytes);
  if (!written) rtl::SetLastError(rtl::ErrnoToWinError(errno));
  // Close also runs after a failed write, and a failing close makes the call fail too.
  if (::close(fd) != 0) written = false;
  return written;
}

WideString ReplaceText2InFile(std::u16string_view find, std::u16string_view replace, bool caseSensitive,
                              std::u16string_view fileName, bool unicodeFile, int unicodeFormat, bool bom,
                              bool& success) {
  std::string path;
  // A name holding a NUL would reach the system as another, shorter name.
  if (!forall::ToSysPath(fileName, path))
    throw rtl::EFOpenError("Cannot open file \"" + rtl::Utf16ToUtf8(fileName) + "\". " +
                           rtl::SysErrorMessage(rtl::ERROR_INVALID_NAME));
  // The whole file is read into memory and decoded as unicodeFile, unicodeFormat and bom say.
  rtl::TStringStream content(rtl::ReadFileBytes(path));
  WideString text = forall::MemoryStreamToString(content, unicodeFile, unicodeFormat, bom);
  WideString replaced = ReplaceText2(text, find, replace, caseSensitive);
  // Equal texts return early, leaving the file untouched and success as the caller set it.
  if (replaced == text) return replaced;
  // The new text replaces the file in one step, so a failed write keeps the
  // old text instead of leaving no file or half of one.
  std::string bytes;
  // Here bom writes the mark on every rewrite, not only for a new file. An unknown format sets
  // success false and keeps the old file.
  success = EncodeLogText(replaced, unicodeFile, unicodeFormat, bom, bytes);
  if (!success) return replaced;
  try {
    rtl::WriteFileAtomic(path, bytes);
  } catch (const rtl::Exception&) {
    // The replaced text is returned even when the write failed.
    success = false;
  }
  return replaced;
}

bool SearchText(std::u16string_view searchFor, std::u16string_view messag, std::u16string_view delimBtMatches,
                bool regular, bool wholeLine, std::u16string_view fileName, bool inFile, bool isFileUnicode,
                int unicodeFormat, bool bom, bool retAllMatches, SearchTextResult& result) {
  WideString text(messag);
  if (inFile) {
    std::string path;
    struct stat st {};
    // A bad name, a missing file or a directory returns false with result untouched.
    if (!SysPathOf(fileName, path) || ::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    // A Unicode file in a format nobody knows is not read: the message
    // stays what is searched.
    if (bom || !isFileUnicode || unicodeFormat == 0 || unicodeFormat == 1) {
      // With bom set, any format reaches the decoder.
      rtl::TStringStream content(rtl::ReadFileBytes(path));
      text = forall::MemoryStreamToString(content, isFileUnicode, unicodeFormat, bom);
      // The mark tells the encoding; it is not a character of the text, so
      // positions count from the first real character.
      if (!text.empty() && text[0] == u'\uFEFF') text.erase(0, 1);
    }
  }
  if (regular)
    return forall::RegExprSearch(searchFor, text, delimBtMatches, retAllMatches, wholeLine, result.allMatches,
                                 result.allMatchesPositions, result.matchesCount, result.allLines);
  // An empty searchFor counts as not found. Positions are 1-based: "bc" in "abc" gives at 1,
  // position 2.
  size_t at = searchFor.empty() ? WideString::npos : text.find(searchFor);
  bool found = at != WideString::npos;
  int position = found ? int(at) + 1 : 0;
  result.allMatches = WideString(searchFor);
  // The position goes out as decimal text, "0" when absent.
  result.allMatchesPositions = rtl::AnsiToWide(std::to_string(position));
  // GetLineAtPos takes the same 1-based position.
  if (found && wholeLine) result.allLines = forall::GetLineAtPos(text, position);
  // The plain search stops at the first match, so the count is 1 even when nothing was found.
  result.matchesCount = 1;
  return found;
}

WideString MyVarToStr(const rtl::Variant& v) { return v.IsNull() ? WideString(u"Null") : v.ToWide(); }

WideString ConvertToEng(std::u16string_view s, const classes::TLMDWideStrings& from,
                        const classes::TLMDWideStrings& eng) {
  WideString out;
  size_t i = 0, n = s.size();
  while (i < n) {
    // Text outside braces is copied as is. A group {NAME} or {NAME count} names a key with an
    // optional repeat count.
    if (s[i] != u'{') {
      out += s[i++];
      continue;
    }
    // "{{" writes one '{' and skips three characters, so "{{}" gives "{".
    if (i + 1 < n && s[i + 1] == u'{') {
      out += u'{';
      i += 3;
      continue;
    }
    size_t close = s.find(u'}', i + 1);
    // An unclosed '{' ends the output there and drops the rest of s.
    if (close == std::u16string_view::npos) return out;
    std::u16string_view raw = s.substr(i + 1, close - i - 1);
    i = close + 1;
    // A group followed directly by '}' writes only '}'. "{}}" gives "}", and the group's name is
    // dropped.
    if (i < n && s[i] == u'}') {
      out += u'}';
      ++i;
      continue;
    }
    // Both name and count come from the upper-cased text: "{ctrl 2}" looks up CTRL with count 2. A
    // count of 1 is left out of the output.
    WideString name = rtl::WideUpperCase(raw), count = u"1";
    size_t blank = name.find(u' ');
    if (blank != WideString::npos) {
      count = name.substr(blank + 1);
      name.resize(blank);
      raw = raw.substr(0, blank);
    }
    int index = from.IndexOf(name);
    // From and Eng are parallel lists. An index past Eng's end keeps the upper-cased name, unless
    // it is one character.
    if (index >= 0 && index < eng.Count()) name = WideTrim(eng.Strings(index));
    // A one-character group names that character itself; upper-casing it
    // would make the key string type another key.
    else if (name.size() <= 1) name = WideString(raw);
    out += u'{' + name + (count == u"1" ? WideString() : u' ' + count) + u'}';
  }
  return out;
}

std::string TranslitRus2Lat(std::string_view s) {
  // Each letter's bytes in the process code page; letters the code page
  // cannot hold are not looked for. Made again when the code page changed.
  thread_local std::string page;
  thread_local std::unordered_map<std::string, std::string> letters;
  // The table is rebuilt when it is empty or when rtl::CodePage() differs from the cached name.
  // Being thread_local, each thread keeps its own copy.
  if (letters.empty() || page != rtl::CodePage()) {
    page = rtl::CodePage();
    letters.clear();
    const char16_t* lower = u"абвгдеёжзийклмнопрстуфхцчшщьыъэюя";
    const char16_t* upper = u"АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЬЫЪЭЮЯ";
    const char* lat[] = {"a", "b", "v", "g", "d", "e", "yo", "zh", "z", "i", "y", "k", "l", "m", "n", "o", "p",
                         "r", "s", "t", "u", "f", "kh", "ts", "ch", "sh", "shch", "'", "y", "'", "e", "yu", "ya"};
    const char* upLat[] = {"A", "B", "V", "G", "D", "E", "Yo", "Zh", "Z", "I", "Y", "K", "L", "M", "N", "O", "P",
                           "R", "S", "T", "U", "F", "Kh", "Ts", "Ch", "Sh", "Shch", "'", "Y", "'", "E", "Yu", "Ya"};
    // The 33 letters are matched by position, so lower, upper, lat and upLat must stay aligned. A
    // letter that converts to "?" is left out, and emplace keeps the first entry when two letters
    // give the same bytes.
    for (int k = 0; k < 33; ++k) {
      std::string lo = rtl::WideToAnsi(std::u16string_view(lower + k, 1));
      std::string up = rtl::WideToAnsi(std::u16string_view(upper + k, 1));
      if (lo != "?") letters.emplace(lo, lat[k]);
      if (up != "?") letters.emplace(up, upLat[k]);
    }
  }
  const auto& kLetters = letters;
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    bool done = false;
    // Two-byte matches are tried first, so a letter that takes two bytes in the code page is taken
    // whole. Bytes that match nothing are copied unchanged.
    for (size_t len = 2; len >= 1 && !done; --len) {
      if (i + len > s.size()) continue;
      auto it = kLetters.find(std::string(s.substr(i, len)));
      if (it != kLetters.end()) {
        out += it->second;
        i += len;
        done = true;
      }
    }
    if (!done) out += s[i++];
  }
  return out;
}

bool MyFormatDateTime(std::u16string_view text, std::u16string_view dateFormat, std::u16string_view dateSep,
                      std::u16string_view timeFormat, std::u16string_view timeSep, double& dateTime) {
  rtl::TFormatSettings& fs = rtl::FormatSettings;
  // The destructor puts the four settings back even when parsing throws. During the call, other
  // readers of FormatSettings see the temporary values.
  struct Restore {
    rtl::TFormatSettings& fs;
    WideString shortDate, shortTime;
    char16_t dateSep, timeSep;
    ~Restore() {
      fs.ShortDateFormat = shortDate;
      fs.ShortTimeFormat = shortTime;
      fs.DateSeparator = dateSep;
      fs.TimeSeparator = timeSep;
    }
  } restore{fs, fs.ShortDateFormat, fs.ShortTimeFormat, fs.DateSeparator, fs.TimeSeparator};
  fs.ShortDateFormat = WideString(dateFormat);
  // An empty separator becomes NUL.
  fs.DateSeparator = dateSep.empty() ? u'\0' : dateSep[0];
  fs.ShortTimeFormat = WideString(timeFormat);
  fs.TimeSeparator = timeSep.empty() ? u'\0' : timeSep[0];
  double value = 0;
  // The text is parsed after conversion to the process code page; dateTime stays untouched on
  // failure.
  if (!rtl::TryStrToDateTime(std::string_view(rtl::WideToAnsi(text)), value)) return false;
  dateTime = value;
  return true;
}

int WeekNumber(double dateTime) {
  // Day 0 (1899-12-30) was a Saturday; ISO weekdays run from Monday 1.
  int64_t day = int64_t(std::floor(dateTime));
  // The double modulo keeps negative days in range: day -6 gives (-1 + 7) % 7 + 1 = 7, a Sunday.
  int64_t isoDay = ((day + 5) % 7 + 7) % 7 + 1;
  // The week belongs to the year that holds its Thursday.
  double thursday = double(day - isoDay + 4);
  uint16_t year, month, dayOfMonth;
  rtl::DecodeDate(thursday, year, month, dayOfMonth);
  // Whole weeks since January 1 of that Thursday's year, counted from 1.
  return int((thursday - rtl::EncodeDate(year, 1, 1)) / 7) + 1;
}

double SimpleRoundTo(double value, int digit) {
  // Only the low byte counts: 300 becomes 44, and 255 becomes -1.
  int d = int8_t(digit);
  // Decimal places scale by 10^-d, which a double holds exactly; 10^d for
  // a negative d (0.01 ...) it does not.
  double factor = std::pow(10.0, std::abs(d));
  // With d = -1, 1.25 becomes 12.5, nearbyint gives 12 in the default rounding mode, and the
  // result is 1.2. With d = 2, 1250 becomes 12.5, then 12, then 1200.
  if (d < 0) return std::nearbyint(value * factor) / factor;
  return std::nearbyint(value / factor) * factor;
}

int32_t RandomBelow(int32_t range) {
  if (range <= 0) return 0;
  // One engine serves the whole process. It is seeded from random_device on the first call and
  // shared by all threads.
  static std::mt19937 engine{std::random_device{}()};
  // The distribution's bounds are inclusive, hence range - 1.
  return std::uniform_int_distribution<int32_t>(0, range - 1)(engine);
}

namespace {

std::string OemCodePage() {
  // The variable is read on every call, so a change takes effect at once.
  const char* cp = std::getenv("CORVANTA_OEM_CODEPAGE");
  return cp && *cp ? cp : "CP437";
}

}  // namespace

std::string StrOemToAnsi(std::string_view s) {
  std::string out;
  // When recoding fails, the input comes back unchanged.
  return RecodeBytes(s, OemCodePage().c_str(), rtl::CodePage().c_str(), out) ? out : std::string(s);
}

std::string StrAnsiToOem(std::string_view s) {
  std::string out;
  return RecodeBytes(s, rtl::CodePage().c_str(), OemCodePage().c_str(), out) ? out : std::string(s);
}

}  // namespace scriptlib

// ---- the rows ------------------------------------------------------------------------

namespace scriptlib {

namespace {

using std::string;
using std::u16string;
using W = const std::u16string&;
using A = const std::string&;
using classes::TLMDWideStrings;

// ORDER: the declaration set's order within the family.
std::span<const ScriptFunction> Rows() {
  // Built once on the first call. The array lives for the whole program, so the span handed out
  // stays valid.
  static const ScriptFunction kRows[] = {
      {"function SysErrorMessage(ErrorCode: Integer): string;",
       Native([](int32_t code) { return rtl::WideToAnsi(rtl::Utf8ToUtf16(rtl::SysErrorMessage(unsigned(code)))); })},
      {"function ConvertToEng(s: WideString; From, Eng: TLMDWideStrings): WideString;",
       Native([](W s, TLMDWideStrings* from, TLMDWideStrings* eng) {
         return ConvertToEng(s, Required(from), Required(eng));
       })},
      {"function WideLength(Str: WideString): integer;", Native([](W s) { return int32_t(WideLength(s)); })},
      {"function WideTrim(Str: WideString): WideString;", Native([](W s) { return WideTrim(s); })},
      {"function MyVarToStr(v: variant): WideString;", Native([](const rtl::Variant& v) { return MyVarToStr(v); })},
      {"function WriteTextLog(const FileName: WideString; Mess: WideString; WriteNow: boolean; DontWriteCaret: "
       "boolean; IsUnicode: boolean; UnicodeFormat: integer; BOM: boolean): boolean;",
       Native([](W name, W mess, bool now, bool noCaret, bool isUnicode, int32_t format, bool bom) {
         return WriteTextLog(name, mess, now, noCaret, isUnicode, format, bom);
       })},
      {"function SearchText(SearchFor, Messag, ADelimBtMatches: WideString;Regular, WholeLine: boolean; Filename: "
       "WideString;   InFile, IsFileUnicode: boolean; UnicodeFormat: integer; BOM, RetAllMatches: boolean; var "
       "AllMatches, AllMatchesPositions: WideString; var MatchesCount: integer; var AllLines: WideString): boolean;",
       Native([](W searchFor, W messag, W delim, bool regular, bool wholeLine, W fileName, bool inFile,
                 bool isFileUnicode, int32_t format, bool bom, bool all, u16string& matches, u16string& positions,
                 int32_t& count, u16string& lines) {
         // The result is filled in declaration order (allMatches, allMatchesPositions, allLines,
         // matchesCount). The var arguments seed it, and the results are written back to them.
         SearchTextResult r{matches, positions, lines, count};
         bool found =
             SearchText(searchFor, messag, delim, regular, wholeLine, fileName, inFile, isFileUnicode, format, bom, all, r);
         matches = r.allMatches;
         positions = r.allMatchesPositions;
         lines = r.allLines;
         count = r.matchesCount;
         return found;
       })},
      {"function StringToInt(st: string): integer;", Native([](A st) { return StringToInt(st); })},
      {"function RightIntToStr(st: string): string;", Native([](A st) { return RightIntToStr(st); })},
      {"function ReplaceText2(const SourceString, FindString, ReplaceString: WideString; const CaseSensitive: "
       "boolean): WideString;",
       Native([](W source, W find, W replace, bool caseSensitive) {
         return ReplaceText2(source, find, replace, caseSensitive);
       })},
      {"function ReplaceText2InFile(const FindString, ReplaceString: WideString; const CaseSensitive: boolean; const "
       "Filename: WideString; UnicodeFile: boolean; UnicodeFormat: integer; BOM: boolean; var Success: boolean): "
       "WideString;",
       Native([](W find, W replace, bool caseSensitive, W name, bool unicodeFile, int32_t format, bool bom,
                 bool& success) {
         return ReplaceText2InFile(find, replace, caseSensitive, name, unicodeFile, format, bom, success);
       })},
      {"function ObjectToInteger(Obj: TObject): integer;", Native([](script::ObjectOrNumber o) {
         // What a script holds is the object's handle, or the number a
         // list keeps in an object's place; that is its number.
         return int32_t(classes::HandleOf(o.object).Value());
       })},
      {"procedure WriteStrToStream(const Stream: TStream; Value: String);",
       Native([](classes::TStream* stream, A value) {
         if (!stream) script::bind::NilObject();
         // The string's bytes are written raw, with no length or terminator.
         stream->Native().WriteBuffer(value.data(), int64_t(value.size()));
       })},
      {"function Clipboard2Text: WideString;",
       Native([] { return platform::ReadClipboardText().value_or(u16string()); })},
      {"function Text2Clipboard(const S: WideString): Boolean;",
       Native([](W s) { return platform::WriteClipboardText(s); })},
      {"function TranslitRus2Lat(const Str: string): string;", Native([](A s) { return TranslitRus2Lat(s); })},
      {"function MyFormatDateTime(DateTimeText: WideString; DateFormat, DateSep, TimeFormat, TimeSep: WideString; var "
       "DateTime: TDateTime): boolean;",
       Native([](W text, W dateFormat, W dateSep, W timeFormat, W timeSep, double& dateTime) {
         return MyFormatDateTime(text, dateFormat, dateSep, timeFormat, timeSep, dateTime);
       })},
      {"function WeekNumber(DateTime: TDateTime): Integer;",
       Native([](double dateTime) { return int32_t(WeekNumber(dateTime)); })},
      {"function GetCPFromID(Value: String): TMimeChar;", Native([](A value) { return GetCPFromID(value); })},
      {"function StrOemToAnsi(const S: String): String;", Native([](A s) { return StrOemToAnsi(s); })},
      {"function StrAnsiToOem(const S: String): String;", Native([](A s) { return StrAnsiToOem(s); })},
      {"function Abs(X: double): double;", Native([](double x) { return std::fabs(x); })},
      {"function WideUpperCase(const S: WideString): WideString;", Native([](W s) { return rtl::WideUpperCase(s); })},
      {"function WideLowerCase(const S: WideString): WideString;", Native([](W s) { return rtl::WideLowerCase(s); })},
      {"function Random(Range: Integer): integer;", Native([](int32_t range) { return RandomBelow(range); })},
      {"function CharsetConversion(const Value: String; CharFrom: TMimeChar; CharTo: TMimeChar): String;",
       Native([](A value, TMimeChar from, TMimeChar to) { return CharsetConversion(value, from, to); })},
      {"function CharsetConversionToWide(a: String; CharFrom: TMimeChar): WideString;",
       Native([](A value, TMimeChar from) { return CharsetConversionToWide(value, from); })},
      {"function DecimalSeparator: string;",
       Native([] { return rtl::WideToAnsi(std::u16string_view(&rtl::FormatSettings.DecimalSeparator, 1)); })},
      {"function Frac(X: Extended): Extended;", Native([](double x) { return x - std::trunc(x); })},
      {"function SimpleRoundTo(AValue: Double; ADigit: integer): Double;",
       Native([](double value, int32_t digit) { return SimpleRoundTo(value, digit); })},
      {"procedure SetIdealCharset(AIdealChar: TMimeChar);", Native([](TMimeChar c) { SetIdealCharset(c); })},
  };
  return kRows;
}

}  // namespace

// Every call returns the same static table.
std::span<const ScriptFunction> TextFunctions() { return Rows(); }

}  // namespace scriptlib

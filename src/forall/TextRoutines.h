// Text routines shared by the system and offered to scripts: case-insensitive
// search and editing of wide strings, string blocks (the parts of a text
// between separators, the way scripts walk through lists held in one text),
// decoding a stream or a text file in a chosen encoding, translations read
// from a language file, and the HTML message box.
//
// Positions are 1-based UTF-16 indexes; 0 means "not found". Case-insensitive
// comparison upper-cases both sides one character at a time
// (UpperCaseByChar), so a position found in the upper-cased text is the
// position in the text itself.
//
// Regular-expression search is in RegExpr.h.
#pragma once

#include "rtl/IniFile.h"
#include "rtl/StringList.h"
#include "rtl/Text.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace rtl {
class TStream;
}

namespace forall {

using rtl::WideString;

// The system's wide upper-casing: every character is mapped on its own
// (simple Unicode case mapping), so the length never changes; "ß" stays "ß".
WideString UpperCaseByChar(std::u16string_view s);

// ---- wide string helpers --------------------------------------------------------
// All searches are case-insensitive; an empty Substr is never found.
int WidePos(std::u16string_view substr, std::u16string_view s);
// 0 when Offset is below 1 or beyond S.
int WideTextPosEx(std::u16string_view substr, std::u16string_view s, int offset);
int WideTextLastPos(std::u16string_view substr, std::u16string_view s);
// The substring, clipped to S: a start below 1 counts from 1, a length
// below 1 or a start beyond S gives the empty text.
WideString WideCopy(std::u16string_view s, int sPos, int sLen);
// Deletes the range clipped to S; nothing when SPos is outside S or SLen < 1.
void WideDelete(WideString& s, int sPos, int sLen);
// Inserts Text before position SPos (below 1: at the start; beyond the end:
// appended).
void WideInsert(std::u16string_view text, WideString& s, int sPos);
// Every occurrence replaced, case-insensitive; an empty FindString changes
// nothing.
WideString ReplaceText(std::u16string_view sourceString, std::u16string_view findString,
                       std::u16string_view replaceString);
// Every occurrence replaced, case-sensitive; an empty Find changes nothing.
WideString WideReplaceAll(std::u16string_view s, std::u16string_view find, std::u16string_view replace);
// The line holding the position: from after the last "\r\n" before it (or
// the start) to before the next "\r\n" at or after it (or the end). A
// position on the "\n" of a "\r\n" belongs to the line that pair ends; a
// position below 1 or beyond the text is taken as the first or last character.
WideString GetLineAtPos(std::u16string_view text, int position);
// Leading blanks, an optional sign and 1 to 10 decimal digits with nothing
// after them, the value within the signed 32-bit range.
bool IsIntegerStr(std::u16string_view text);

// ---- string blocks ----------------------------------------------------------------
// Block i is the text between separator i - 1 and separator i; the last block
// is what follows the last separator. An empty separator means "\r\n".
// The count is the number of separators, plus one when text follows the last
// one (an empty text has none). Block N (from 1) is empty when there is no
// such block; Index = separators + 1 gives the rest after the last separator.
int GetStringBlockCount(std::u16string_view textString, std::u16string_view textSep);
WideString GetStringBlockN(std::u16string_view textString, std::u16string_view textSep, int index);
// Returns the text before the first separator and leaves what follows it in
// TextString; without a separator returns the whole text and empties it.
WideString GetStringBlockNext(WideString& textString, std::u16string_view textSep);
WideString GetNextStringBlock(WideString& textString, std::u16string_view textSep);
int GetStringBlockCountEx(std::u16string_view textString, std::u16string_view textSep, bool caseInsensitive);
WideString GetStringBlockNEx(std::u16string_view textString, std::u16string_view textSep, int index,
                             bool caseInsensitive);
// 8-bit texts, separators matched case-sensitively.
int GetStringBlockCountA(std::string_view textString, std::string_view textSep);
std::string GetStringBlockNA(std::string_view textString, std::string_view textSep, int index);
std::string GetNextStringBlockA(std::string& textString, std::string_view textSep);

// ---- streams and text files ------------------------------------------------------
// The whole content as 8-bit text; the stream is left at position 0.
std::string MemoryStreamToStringAnsi(rtl::TStream& stream);
// The whole content from position 0, decoded:
//   BOM true: the first bytes decide (FF FE UTF-16LE, FE FF UTF-16BE,
//     EF BB BF UTF-8, none: 8-bit) in place of IsUnicode and UnicodeFormat,
//     and the mark found is not part of the text;
//   not IsUnicode: 8-bit text in the process code page;
//   UnicodeFormat 0: UTF-16LE units as they are (BOM false keeps a mark that
//     is there); UTF-16BE found by its mark has its line breaks made "\r\n";
//   UnicodeFormat 1: UTF-8 through Utf8ToWide;
//   any other format: the empty text.
// An odd last byte of UTF-16 text becomes U+FFFD.
WideString MemoryStreamToString(rtl::TStream& stream, bool isUnicode, int unicodeFormat, bool bom);
// Reads the file into memory and decodes it as MemoryStreamToString does. A
// missing file raises "File \"<name>\" do not exists"; a file that cannot be
// read raises EFOpenError.
WideString GetFromTextFile(std::u16string_view fileName, bool isUnicode, int unicodeFormat, bool bom);

// ---- translations ----------------------------------------------------------------
// Section "Translation", key = number in decimal, with the default. A
// non-empty result has every "%n%" made "\r\n", every "&" removed unless
// kept, and one pair of enclosing double quotes removed.
WideString ReadTranslation(int number, std::u16string_view defaultText, bool keepAmpersands,
                           const rtl::IniFile& languageIni);
// Clears the list and fills the plug-in categories with their numbers as the
// items' objects (1, 2, the separator "---" without number, 3, 4, 5), their
// texts translated from GetLanguagesDir() + language + ".lng" when that file
// exists (read with LoadIniFileRetry, whose error is raised).
void FillCategoryList(rtl::TWideStringList& list, std::u16string_view language);
// The same with the language files in languagesDir.
void FillCategoryList(rtl::TWideStringList& list, std::u16string_view language, std::u16string_view languagesDir);
// The category number stored as an item's object.
inline int CategoryOf(const rtl::TWideStringList& list, int index) {
  return int(reinterpret_cast<intptr_t>(list.Objects(index)));
}

// ---- the HTML message box --------------------------------------------------------
enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
constexpr int mrOk = 1;

using THtmlLinkHandler = std::function<void(const WideString& link)>;
// Shows a modal box with the title, the message rendered as HTML and one
// "&OK" button, calls onLink for a clicked link, and returns the dialog result.
using TShowHtmlMessageHook = std::function<int(const WideString& title, const WideString& message,
                                               TMsgDlgType dialogType, const THtmlLinkHandler& onLink)>;
// The GUI installs its box at start-up; an empty hook restores the headless
// one, which writes "title: message" to stderr and answers mrOk.
void SetShowHtmlMessageHook(TShowHtmlMessageHook hook);
int ShowHtmlMessage(std::u16string_view title, std::u16string_view message, TMsgDlgType dialogType,
                    const THtmlLinkHandler& onLink = {});

}  // namespace forall

// The text routines of the script library: measuring, trimming, converting
// and replacing text, writing log files, searching texts and files, reading
// dates and numbers, and the clipboard. The rows that offer them to scripts
// are TextFunctions() in FunctionFamilies.h.
//
// Positions are 1-based UTF-16 indexes as everywhere in the script API.
// "8-bit" text is in the process code page (rtl/Text.h).
#pragma once

#include "rtl/Text.h"
#include "rtl/Variant.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace classes {
class TLMDWideStrings;
}

namespace scriptlib {

using rtl::WideString;

int WideLength(std::u16string_view s);
// Without leading and trailing characters at or below the blank.
WideString WideTrim(std::u16string_view s);
// The decimal digits of st, everything else dropped; 0 when there are none.
// A digit run beyond the signed 32-bit range raises EConvertError.
int32_t StringToInt(std::string_view st);
// What follows the last blank (the whole text without one).
std::string RightIntToStr(std::string_view st);

// Every occurrence of Find replaced; an empty Find changes nothing.
WideString ReplaceText2(std::u16string_view source, std::u16string_view find, std::u16string_view replace,
                        bool caseSensitive);
// The file's text with every occurrence replaced. When the text changed the
// file is replaced as a whole (never left half-written) in the encoding
// asked for, and Success tells whether that worked; an unchanged text leaves
// the file and Success alone. A file that cannot be read raises EFOpenError.
WideString ReplaceText2InFile(std::u16string_view find, std::u16string_view replace, bool caseSensitive,
                              std::u16string_view fileName, bool unicodeFile, int unicodeFormat, bool bom,
                              bool& success);

// Appends Mess to the file, creating it when missing: CRLF after it unless
// DontWriteCaret, the current date and time and ": " before it when
// WriteNow; 8-bit text, or UTF-16LE (format 0) or UTF-8 (format 1) with
// their byte-order mark when BOM is set and the call created the file.
// Another Unicode format writes nothing. False when the file can be neither
// opened nor created, or the bytes could not be written.
bool WriteTextLog(std::u16string_view fileName, std::u16string_view mess, bool writeNow, bool dontWriteCaret,
                  bool isUnicode, int unicodeFormat, bool bom);

// Looks for SearchFor in Messag or, InFile, in the file's text (decoded
// as IsFileUnicode, UnicodeFormat and BOM say; a byte-order mark is never
// part of the text searched). Regular runs the regular-expression search;
// otherwise the first case-sensitive occurrence is looked for, AllMatches
// becomes SearchFor, AllMatchesPositions its position ("0" when absent),
// AllLines its line when WholeLine, and MatchesCount 1. False also for a
// missing file.
struct SearchTextResult {
  WideString allMatches, allMatchesPositions, allLines;
  int matchesCount = 0;
};
bool SearchText(std::u16string_view searchFor, std::u16string_view messag, std::u16string_view delimBtMatches,
                bool regular, bool wholeLine, std::u16string_view fileName, bool inFile, bool isFileUnicode,
                int unicodeFormat, bool bom, bool retAllMatches, SearchTextResult& result);

// "Null" for Null, else the variant's wide text.
WideString MyVarToStr(const rtl::Variant& v);

// The key names of a key string translated: From[i] becomes Eng[i].
WideString ConvertToEng(std::u16string_view s, const classes::TLMDWideStrings& from,
                        const classes::TLMDWideStrings& eng);

// Cyrillic letters of an 8-bit text spelled in Latin letters.
std::string TranslitRus2Lat(std::string_view s);

// Reads text as a date-time with the formats and separators given in place
// of the process-wide ones, which are restored afterwards. DateTime is
// written only when the text was read.
bool MyFormatDateTime(std::u16string_view text, std::u16string_view dateFormat, std::u16string_view dateSep,
                      std::u16string_view timeFormat, std::u16string_view timeSep, double& dateTime);

// The ISO 8601 week number.
int WeekNumber(double dateTime);
// Rounded to a multiple of 10^digit (digit taken as a signed byte), exact
// halves to even.
double SimpleRoundTo(double value, int digit);
// 0 to range - 1; 0 when range is not positive.
int32_t RandomBelow(int32_t range);

// The OEM code page, an iconv name from CORVANTA_OEM_CODEPAGE (default
// CP437), to the process code page and back.
std::string StrOemToAnsi(std::string_view s);
std::string StrAnsiToOem(std::string_view s);

}  // namespace scriptlib

// The run-time library's SysUtils: the one FormatSettings object, numbers as
// text both ways, Format, and the small text helpers that scripts and native
// code share. Behaviour and error texts are those a Pascal program expects,
// because scripts see them unchanged.
//
// Divisions: format settings; math exceptions; integers as text; floating
// point as text; currency; Format; text helpers.
//
// Every routine comes for 8-bit strings (the process code page) and for wide
// strings. Where only the result type differs, the wide routine carries a W
// suffix (IntToStrW). None of them reads the C locale.
#pragma once

#include "rtl/Exceptions.h"
#include "rtl/Text.h"
#include "rtl/Variant.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace rtl {

// ---- format settings ---------------------------------------------------------

// What number, date and money texts look like. One process-wide object; it is
// set at start-up on the main thread and only read afterwards, so it is not
// locked. A separator of 0 means "none" (ThousandSeparator only).
struct TFormatSettings {
  char16_t DecimalSeparator = u'.';
  char16_t ThousandSeparator = u',';
  char16_t DateSeparator = u'-';
  char16_t TimeSeparator = u':';
  WideString ShortDateFormat = u"yyyy-mm-dd";
  WideString LongDateFormat = u"dddd, mmmm d, yyyy";
  WideString ShortTimeFormat = u"hh:nn";
  WideString LongTimeFormat = u"hh:nn:ss";
  WideString TimeAMString = u"AM";
  WideString TimePMString = u"PM";
  WideString CurrencyString = u"$";
  // Where the currency string goes: 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $".
  uint8_t CurrencyFormat = 0;
  // Negative amounts, 0 to 15: "($1)", "-$1", "$-1", "$1-", "(1$)", "-1$",
  // "1-$", "1$-", "-1 $", "-$ 1", "1 $-", "$ 1-", "$ -1", "1- $", "($ 1)",
  // "(1 $)".
  uint8_t NegCurrFormat = 0;
  uint8_t CurrencyDecimals = 2;
  // A two-digit year read from text lands within this many years before the
  // current year, or after it.
  int TwoDigitYearCenturyWindow = 50;
  // Index 0 is January and Sunday respectively.
  std::array<WideString, 12> ShortMonthNames{u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                                             u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
  std::array<WideString, 12> LongMonthNames{u"January", u"February", u"March",     u"April",   u"May",      u"June",
                                            u"July",    u"August",   u"September", u"October", u"November", u"December"};
  std::array<WideString, 7> ShortDayNames{u"Sun", u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat"};
  std::array<WideString, 7> LongDayNames{u"Sunday",   u"Monday", u"Tuesday", u"Wednesday",
                                         u"Thursday", u"Friday", u"Saturday"};
};

extern TFormatSettings FormatSettings;

// ---- error texts ---------------------------------------------------------------
// The English texts that this unit, the date routines and the variant
// conversions raise, in one place. "%s" stands for the offending text or kind
// name, filled in order by ErrorFmt.
namespace SysConst {
inline constexpr std::string_view SInvalidInteger = "'%s' is not a valid integer value";
inline constexpr std::string_view SInvalidFloat = "'%s' is not a valid floating point value";
inline constexpr std::string_view SInvalidDate = "'%s' is not a valid date";
inline constexpr std::string_view SInvalidTime = "'%s' is not a valid time";
inline constexpr std::string_view SInvalidDateTime = "'%s' is not a valid date and time";
inline constexpr std::string_view SInvalidFormat = "Format '%s' invalid or incompatible with argument";
inline constexpr std::string_view SArgumentMissing = "No argument for format '%s'";
inline constexpr std::string_view SDateEncodeError = "Invalid argument to date encode";
inline constexpr std::string_view STimeEncodeError = "Invalid argument to time encode";
inline constexpr std::string_view SDivByZero = "Division by zero";
inline constexpr std::string_view SIntOverflow = "Integer overflow";
inline constexpr std::string_view SZeroDivide = "Floating point division by zero";
inline constexpr std::string_view SInvalidOp = "Invalid floating point operation";
inline constexpr std::string_view SVarTypeCouldNotConvert = "Could not convert variant of type (%s) into type (%s)";
inline constexpr std::string_view SVarOverflow = "Overflow while converting variant of type (%s) into type (%s)";
inline constexpr std::string_view SInvalidVarOp = "Invalid variant operation";
inline constexpr std::string_view SInvalidVarCast = "Invalid variant type conversion";
}  // namespace SysConst

// A text of the table with its "%s" placeholders filled in order (UTF-8).
std::string ErrorFmt(std::string_view text, std::string_view arg1 = {}, std::string_view arg2 = {});

// ---- math exceptions -----------------------------------------------------------
// Raised by the variant operators with the texts and class names that scripts
// catch.
RTL_EXCEPTION_CLASS(EDivByZero, Exception)   // "Division by zero"
RTL_EXCEPTION_CLASS(EIntOverflow, Exception)  // "Integer overflow"
RTL_EXCEPTION_CLASS(EZeroDivide, Exception)   // "Floating point division by zero"
RTL_EXCEPTION_CLASS(EInvalidOp, Exception)    // "Invalid floating point operation"

// ---- integers as text ------------------------------------------------------------
std::string IntToStr(int32_t v);
std::string IntToStr(int64_t v);
WideString IntToStrW(int32_t v);
WideString IntToStrW(int64_t v);

// Upper-case hex digits, at least `digits` of them. A negative Integer gives
// its 32-bit two's complement, a negative Int64 its 64-bit one.
std::string IntToHex(int32_t v, int digits);
std::string IntToHex(int64_t v, int digits);
WideString IntToHexW(int32_t v, int digits);
WideString IntToHexW(int64_t v, int digits);

// Reading integers: leading spaces, an optional sign, then decimal digits or
// hex digits after "$", "x" or "0x". Nothing may follow the digits. A decimal
// value must fit the type; hex may use all of its bits ("$FFFFFFFF" is -1).
// Failures raise EConvertError "'<text>' is not a valid integer value".
int32_t StrToInt(std::string_view s);
int32_t StrToInt(std::u16string_view s);
int64_t StrToInt64(std::string_view s);
int64_t StrToInt64(std::u16string_view s);
int32_t StrToIntDef(std::string_view s, int32_t def);
int32_t StrToIntDef(std::u16string_view s, int32_t def);
int64_t StrToInt64Def(std::string_view s, int64_t def);
int64_t StrToInt64Def(std::u16string_view s, int64_t def);
bool TryStrToInt(std::string_view s, int32_t& value);
bool TryStrToInt(std::u16string_view s, int32_t& value);
bool TryStrToInt64(std::string_view s, int64_t& value);
bool TryStrToInt64(std::u16string_view s, int64_t& value);

// ---- floating point as text ------------------------------------------------------
// 15 significant digits, trailing zeros dropped; the exponent form ("1E15",
// "1.5E-5") when the decimal exponent is 15 or more or below -4. "NAN",
// "INF", "-INF" for the special values; negative zero is "0".
std::string FloatToStr(double v);
WideString FloatToStrW(double v);

// Reading: optional spaces, sign, digits with one decimal separator, optional
// exponent, optional spaces. Both "." and "," (and the settings' separator)
// are taken as the decimal separator; there are no thousand separators.
// Failures raise EConvertError "'<text>' is not a valid floating point value".
double StrToFloat(std::string_view s);
double StrToFloat(std::u16string_view s);
double StrToFloatDef(std::string_view s, double def);
double StrToFloatDef(std::u16string_view s, double def);
bool TryStrToFloat(std::string_view s, double& value);
bool TryStrToFloat(std::u16string_view s, double& value);

// ---- currency ----------------------------------------------------------------------
// A Currency value: a 64-bit integer counting ten-thousandths.
struct Currency {
  int64_t Scaled = 0;
};
// All decimals that are not zero, with the settings' decimal separator.
std::string CurrToStr(Currency v);
WideString CurrToStrW(Currency v);

// ---- Format ---------------------------------------------------------------------------
// Specifiers: "%" [index ":"] ["-"] [width] ["." precision] type, where index,
// width and precision may be "*" (taken from the next argument, an integer).
// Types: d u x (integers), e f g n m (floating point, currency and dates),
// s (strings), p (an integer shown as an address), and "%%". An index moves
// the position that later specifiers continue from. A specifier whose
// argument is of another kind raises EConvertError "Format '<fmt>' invalid
// or incompatible with argument"; a missing argument "No argument for format
// '<fmt>'".
std::string Format(std::string_view fmt, std::span<const Variant> args);
WideString Format(std::u16string_view fmt, std::span<const Variant> args);

// ---- text helpers -----------------------------------------------------------------------
// Trim* remove every character up to and including the space.
std::string Trim(std::string_view s);
WideString Trim(std::u16string_view s);
std::string TrimLeft(std::string_view s);
WideString TrimLeft(std::u16string_view s);
std::string TrimRight(std::string_view s);
WideString TrimRight(std::u16string_view s);
// Trim's cut as a view into s, for readers that only look.
std::string_view TrimView(std::string_view s);
std::u16string_view TrimView(std::u16string_view s);
// Views of s without the characters of `chars` at both ends, the start or
// the end: for formats that name their own blanks (a registry file's
// spaces and tabs, a tool's line ends).
std::string_view TrimChars(std::string_view s, std::string_view chars);
std::u16string_view TrimChars(std::u16string_view s, std::u16string_view chars);
std::string_view TrimLeftChars(std::string_view s, std::string_view chars);
std::u16string_view TrimLeftChars(std::u16string_view s, std::u16string_view chars);
std::string_view TrimRightChars(std::string_view s, std::string_view chars);
std::u16string_view TrimRightChars(std::u16string_view s, std::u16string_view chars);

// ASCII letters only.
std::string UpperCase(std::string_view s);
WideString UpperCase(std::u16string_view s);
std::string LowerCase(std::string_view s);
WideString LowerCase(std::u16string_view s);
// Every letter, by Unicode rules.
std::string AnsiUpperCase(std::string_view s);
WideString AnsiUpperCase(std::u16string_view s);
std::string AnsiLowerCase(std::string_view s);
WideString AnsiLowerCase(std::u16string_view s);

// ASCII case-insensitive comparison; CompareText gives <0, 0 or >0.
bool SameText(std::string_view a, std::string_view b);
bool SameText(std::u16string_view a, std::u16string_view b);
int CompareText(std::string_view a, std::string_view b);
int CompareText(std::u16string_view a, std::u16string_view b);

// The text in single quotes, inner quotes doubled.
std::string QuotedStr(std::string_view s);
WideString QuotedStr(std::u16string_view s);

// A Pascal identifier: an ASCII letter or "_", then ASCII letters, digits
// and "_". Names of classes, properties, enumeration values and components
// must be one.
bool IsValidIdent(std::string_view s);
bool IsValidIdent(std::u16string_view s);

enum TReplaceFlag : unsigned { rfReplaceAll = 1, rfIgnoreCase = 2 };
using TReplaceFlags = unsigned;  // TReplaceFlag values or-ed together
// Replaces the first (or, with rfReplaceAll, every) occurrence of oldPattern.
// rfIgnoreCase matches letters by Unicode case. An empty pattern changes
// nothing.
std::string StringReplace(std::string_view s, std::string_view oldPattern, std::string_view newPattern,
                          TReplaceFlags flags);
WideString StringReplace(std::u16string_view s, std::u16string_view oldPattern, std::u16string_view newPattern,
                         TReplaceFlags flags);

}  // namespace rtl

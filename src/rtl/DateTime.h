// TDateTime: dates and times as day numbers, the way scripts and stored
// values hold them, with their text forms from FormatSettings (SysUtils.h).
//
// A TDateTime counts days since 1899-12-30; its fraction is the time of day.
// Before that day the number is negative and the fraction still counts
// forward from midnight: -1.25 is 1899-12-29 06:00, not 1899-12-28 18:00.
// Date and time values are local time, as the system shows them.
#pragma once

#include "rtl/Text.h"

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace rtl {

using TDateTime = double;

// Days from 0001-01-01 to 1899-12-30 (counting the first day as 1).
inline constexpr int DateDelta = 693594;
// The day number of 1970-01-01.
inline constexpr int UnixDateDelta = 25569;

// ---- encoding and decoding -----------------------------------------------------
// Years 1 to 9999. An invalid date raises EConvertError "Invalid argument to
// date encode", an invalid time "Invalid argument to time encode".
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int min, int sec, int msec);
bool TryEncodeDate(int year, int month, int day, TDateTime& date);
bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& time);
// A day number before 0001-01-01 decodes as year, month and day 0. A value
// that is not a number or lies far outside any calendar raises EInvalidOp.
void DecodeDate(TDateTime date, uint16_t& year, uint16_t& month, uint16_t& day);
void DecodeTime(TDateTime time, uint16_t& hour, uint16_t& min, uint16_t& sec, uint16_t& msec);
bool IsLeapYear(int year);
// 1 = Sunday ... 7 = Saturday.
int DayOfWeek(TDateTime date);

// ---- the clock -----------------------------------------------------------------
TDateTime Now();   // local date and time, to the millisecond
TDateTime Date();  // today at midnight
TDateTime Time();  // the time of day alone

// ---- other representations --------------------------------------------------------
// Seconds since 1970-01-01 00:00, both taken as the same clock (no time zone).
int64_t DateTimeToUnix(TDateTime value);
TDateTime UnixToDateTime(int64_t seconds);
// A local TDateTime and the system's time_t (rounded to the second); the
// time zone and daylight saving come from the C library.
std::time_t DateTimeToTimeT(TDateTime value);
TDateTime TimeTToDateTime(std::time_t t);
// Broken-down local time; tm_isdst is -1 (unknown) in the result.
std::tm DateTimeToTm(TDateTime value);
// Raises EConvertError for fields outside their ranges (leap seconds are not
// taken).
TDateTime TmToDateTime(const std::tm& tm);

// ---- text ---------------------------------------------------------------------------
// Tokens, letters in either case:
//   c            ShortDateFormat, then LongTimeFormat unless the time is midnight
//   d dd         day; ddd dddd short and long day name; ddddd ShortDateFormat;
//                dddddd LongDateFormat
//   m mm         month; mmm mmmm short and long month name; directly after an
//                hour token m and mm mean minutes
//   yy yyyy      year in two or four digits
//   h hh         hour (12-hour when an am/pm token follows)
//   n nn  s ss   minutes, seconds;  z zzz  milliseconds
//   t tt         ShortTimeFormat, LongTimeFormat
//   am/pm a/p    the text as written, by half of the day; ampm TimeAMString or
//                TimePMString
//   /  :         DateSeparator, TimeSeparator
//   '...' "..."  literal text
// Every other character is copied.
std::string FormatDateTime(std::string_view format, TDateTime value);
WideString FormatDateTime(std::u16string_view format, TDateTime value);
std::string DateToStr(TDateTime value);
WideString DateToStrW(TDateTime value);
std::string TimeToStr(TDateTime value);
WideString TimeToStrW(TDateTime value);
std::string DateTimeToStr(TDateTime value);
WideString DateTimeToStrW(TDateTime value);

// Reading follows the order of ShortDateFormat's year, month and day with
// DateSeparator between the numbers; a date of two numbers is in the current
// year; a year of one or two digits is placed by TwoDigitYearCenturyWindow.
// A time is h[:n[:s[.z]]] with TimeSeparator and an optional AM/PM before or
// after. Blanks may surround the numbers. Failures raise EConvertError
// "'<text>' is not a valid date" (time, date and time).
TDateTime StrToDate(std::string_view s);
TDateTime StrToDate(std::u16string_view s);
TDateTime StrToTime(std::string_view s);
TDateTime StrToTime(std::u16string_view s);
TDateTime StrToDateTime(std::string_view s);
TDateTime StrToDateTime(std::u16string_view s);
bool TryStrToDate(std::string_view s, TDateTime& value);
bool TryStrToDate(std::u16string_view s, TDateTime& value);
bool TryStrToTime(std::string_view s, TDateTime& value);
bool TryStrToTime(std::u16string_view s, TDateTime& value);
bool TryStrToDateTime(std::string_view s, TDateTime& value);
bool TryStrToDateTime(std::u16string_view s, TDateTime& value);

}  // namespace rtl

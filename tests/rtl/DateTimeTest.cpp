// Check: day numbers encode and decode across the 1899 epoch and leap years, negative days keep their time forward from midnight, and dates and times are written and read by Pascal's tokens and rules.
#include "rtl/DateTime.h"

#include "rtl/SysUtils.h"

#include "ErrorText.h"
#include "FormatSettingsTest.h"
#include "ScopedEnv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

using namespace rtl;

namespace {

// Tests in this fixture set FormatSettings fields directly. They expect defaults such as '-' as
// the date separator and yyyy-mm-dd dates, which FormatSettingsTest has to provide.
class DateTimeText : public FormatSettingsTest {};

// Runs the test body in a fixed time zone and puts the old one back.
class LocalTime : public ::testing::Test {
 protected:
  // Each call replaces the zone; the one from before the test comes back
  // after it.
  void SetZone(const char* tz) {
    // The old ScopedTimeZone is destroyed before the new one is made, so each new one saves the
    // zone the previous one restored, which is the zone from before the test.
    zone_.reset();
    zone_.emplace(tz);
  }
  std::optional<ScopedTimeZone> zone_;
};

struct Ymd {
  int y, m, d;
};

// Wraps DecodeDate's out-parameters into a Ymd so that rows can be compared field by field.
Ymd Decoded(TDateTime t) {
  uint16_t y, m, d;
  DecodeDate(t, y, m, d);
  return {y, m, d};
}

// Formats the decoded time as hh:nn:ss.zzz, so a single string comparison checks all four parts
// and the millisecond rounding.
std::string Clock(TDateTime t) {
  uint16_t h, n, s, ms;
  DecodeTime(t, h, n, s, ms);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03d", h, n, s, ms);
  return buf;
}

// Dates read without a year take the current year, so expectations are built from the same clock.
int CurrentYear() { return Decoded(Now()).y; }

}  // namespace

// ---- the calendar -------------------------------------------------------------------

TEST(DateTime, EncodeDateDayNumbers) {
  // Day 0 is 1899-12-30. 1900-03-01 is day 61 and not 62: counting 1 for Dec 31, 2 for Jan 1, and
  // 60 for Feb 28, the next day is Mar 1 because 1900 has no Feb 29.
  struct Case {
    int y, m, d;
    double day;
  } cases[] = {
      {1899, 12, 30, 0},     {1899, 12, 29, -1},       {1899, 12, 31, 1},      {1900, 1, 1, 2},
      {1900, 3, 1, 61},      {2000, 1, 1, 36526},      {2024, 2, 29, 45351},   {2024, 3, 5, 45356},
      {1, 1, 1, -693593},    {9999, 12, 31, 2958465},  {1600, 2, 29, -109512},
  };
  // Each row is checked both ways: encoding gives the day number, and decoding that number gives
  // back the date.
  for (const Case& c : cases) {
    EXPECT_EQ(EncodeDate(c.y, c.m, c.d), c.day) << c.y << "-" << c.m << "-" << c.d;
    Ymd back = Decoded(c.day);
    EXPECT_EQ(back.y, c.y);
    EXPECT_EQ(back.m, c.m);
    EXPECT_EQ(back.d, c.d);
  }
}

TEST(DateTime, EveryDayRoundTripsAndFollowsTheDayBefore) {
  // Walks the whole calendar: each day decodes to a valid date one day after
  // the previous one, and encodes back to itself.
  Ymd prev = Decoded(-693593);
  ASSERT_EQ(prev.y, 1);
  // This walks about 3.65 million days, from the day after 0001-01-01 through 9999-12-31. ASSERT
  // stops at the first break instead of reporting millions of failures.
  for (int day = -693592; day <= 2958465; ++day) {
    Ymd cur = Decoded(day);
    // A day is next if the day rises by one, if a month rises with day 1, or if the year rises
    // from Dec 31 to Jan 1.
    bool nextDay = (cur.y == prev.y && cur.m == prev.m && cur.d == prev.d + 1) ||
                   (cur.y == prev.y && cur.m == prev.m + 1 && cur.d == 1) ||
                   (cur.y == prev.y + 1 && cur.m == 1 && cur.d == 1 && prev.m == 12 && prev.d == 31);
    ASSERT_TRUE(nextDay) << day;
    ASSERT_EQ(EncodeDate(cur.y, cur.m, cur.d), day);
    prev = cur;
  }
  // The last day walked must fall in year 9999, so the walk covered the whole range.
  EXPECT_EQ(prev.y, 9999);
}

TEST(DateTime, LeapYears) {
  EXPECT_TRUE(IsLeapYear(2000));
  EXPECT_TRUE(IsLeapYear(2024));
  // Century years are leap years only when divisible by 400: 2000 is one, while 1900 and 2100 are
  // not.
  EXPECT_FALSE(IsLeapYear(1900));
  EXPECT_FALSE(IsLeapYear(2100));
  EXPECT_FALSE(IsLeapYear(2023));
  TDateTime d;
  EXPECT_TRUE(TryEncodeDate(2000, 2, 29, d));
  EXPECT_FALSE(TryEncodeDate(1900, 2, 29, d));
  // In 2024, Feb 29 lies between Feb 28 and Mar 1, so they are two days apart; in 2100 they are
  // one day apart.
  EXPECT_EQ(EncodeDate(2024, 3, 1) - EncodeDate(2024, 2, 28), 2);
  EXPECT_EQ(EncodeDate(2100, 3, 1) - EncodeDate(2100, 2, 28), 1);
}

TEST(DateTime, InvalidDatesAndTimesAreRefused) {
  const int dates[][3] = {{2023, 2, 29}, {0, 1, 1}, {10000, 1, 1}, {2024, 13, 1}, {2024, 0, 1},
                          {2024, 4, 31}, {2024, 1, 0}, {-5, 1, 1}};
  for (const auto& d : dates) {
    // The sentinel 123 checks that a refused date leaves the out-parameter untouched. Years
    // outside 1..9999, month 0 or 13, and day 0 or 31 in April are all refused.
    TDateTime v = 123;
    EXPECT_FALSE(TryEncodeDate(d[0], d[1], d[2], v));
    EXPECT_EQ(v, 123);
    EXPECT_EQ(ErrorOf([&] { EncodeDate(d[0], d[1], d[2]); }), "EConvertError: Invalid argument to date encode");
  }
  const int times[][4] = {{24, 0, 0, 0}, {0, 60, 0, 0}, {0, 0, 60, 0}, {0, 0, 0, 1000}, {-1, 0, 0, 0}};
  for (const auto& t : times)
    EXPECT_EQ(ErrorOf([&] { EncodeTime(t[0], t[1], t[2], t[3]); }), "EConvertError: Invalid argument to time encode");
  // The largest valid time is one millisecond short of a whole day.
  EXPECT_EQ(EncodeTime(23, 59, 59, 999), (86400000.0 - 1) / 86400000.0);
}

// The integer part picks the day and the fraction is always time forward from midnight. For
// example, -2.75 is day -2 (1899-12-28) at 0.75 of a day, which is 18:00.
TEST(DateTime, NegativeDaysCountTheirTimeForward) {
  // -1.25 is 1899-12-29 at 06:00 (the fraction is taken as it stands), and
  // -0.25 is the epoch day at 06:00, like 0.25.
  struct Case {
    double value;
    Ymd date;
    const char* time;
  } cases[] = {
      {-1.25, {1899, 12, 29}, "06:00:00.000"}, {-0.25, {1899, 12, 30}, "06:00:00.000"},
      {0.25, {1899, 12, 30}, "06:00:00.000"},  {-2.75, {1899, 12, 28}, "18:00:00.000"},
      {-1.5, {1899, 12, 29}, "12:00:00.000"},  {1.99999998, {1899, 12, 31}, "23:59:59.998"},
      {1.9999999999, {1900, 1, 1}, "00:00:00.000"},  // rounded to the millisecond first
      {-693593.5, {1, 1, 1}, "12:00:00.000"},
  };
  // For 1.99999998, the fraction is 86399998.3 ms, which gives 23:59:59.998. For 1.9999999999, it
  // is 86399999.99 ms, which rounds to a whole day and carries into 1900-01-01.
  for (const Case& c : cases) {
    Ymd d = Decoded(c.value);
    EXPECT_EQ(d.y, c.date.y) << c.value;
    EXPECT_EQ(d.m, c.date.m) << c.value;
    EXPECT_EQ(d.d, c.date.d) << c.value;
    EXPECT_EQ(Clock(c.value), c.time) << c.value;
  }
  // Writing and reading such a value keeps it.
  EXPECT_EQ(DateTimeToStr(-1.25), "1899-12-29 06:00:00");
  // Reading 1899-12-29 06:00 gives back -1.25, not -0.75, so the negative day convention
  // round-trips.
  EXPECT_EQ(StrToDateTime("1899-12-29 06:00:00"), -1.25);
  EXPECT_EQ(StrToDateTime(u"1899-12-28 18:00"), -2.75);
  EXPECT_EQ(DayOfWeek(-1.25), 6);  // a Friday
}

TEST(DateTime, DayOfWeekStartsOnSunday) {
  // Days are numbered 1 for Sunday through 7 for Saturday. 2024-01-01 and 0001-01-01 were Mondays
  // (2), and 2024-03-03 was a Sunday (1) even at 0.99 of the day.
  EXPECT_EQ(DayOfWeek(0), 7);  // 1899-12-30 was a Saturday
  EXPECT_EQ(DayOfWeek(EncodeDate(2024, 1, 1)), 2);
  EXPECT_EQ(DayOfWeek(EncodeDate(2024, 3, 3) + 0.99), 1);
  EXPECT_EQ(DayOfWeek(EncodeDate(1, 1, 1)), 2);
}

TEST(DateTime, BeforeTheFirstYearDecodesAsZeros) {
  // Day -693594 is the day before 0001-01-01; it decodes to all zeros instead of throwing. NaN,
  // 1e300 and infinity do throw EInvalidOp.
  Ymd d = Decoded(-693594);
  EXPECT_EQ(d.y, 0);
  EXPECT_EQ(d.m, 0);
  EXPECT_EQ(d.d, 0);
  EXPECT_EQ(ErrorOf([] { Decoded(std::nan("")); }), "EInvalidOp: Invalid floating point operation");
  EXPECT_EQ(ErrorOf([] { Decoded(1e300); }), "EInvalidOp: Invalid floating point operation");
  EXPECT_EQ(ErrorOf([] { DateTimeToStr(HUGE_VAL); }), "EInvalidOp: Invalid floating point operation");
}

// ---- the clock and other representations -----------------------------------------------

TEST(DateTime, NowDateAndTimeAgree) {
  TDateTime now = Now();
  TDateTime today = Date();
  TDateTime time = Time();
  // This is only a sanity floor, to catch a clock or epoch that is badly off.
  EXPECT_GE(CurrentYear(), 2024);
  EXPECT_EQ(today, std::trunc(today));
  // Now is taken before Date; if midnight passes in between, now falls on the day before today, so
  // the lower bound is today - 1.
  EXPECT_GE(now, today - 1);  // a midnight may pass between the calls
  EXPECT_LT(now, today + 1);
  EXPECT_GE(time, 0);
  EXPECT_LT(time, 1);
}

TEST(DateTime, UnixSeconds) {
  // 946728001 is 946684800 (2000-01-01 00:00 UTC) plus 43201 seconds for 12:00:01.
  EXPECT_EQ(DateTimeToUnix(EncodeDate(1970, 1, 1)), 0);
  EXPECT_EQ(DateTimeToUnix(EncodeDate(2000, 1, 1) + EncodeTime(12, 0, 1, 0)), 946728001);
  EXPECT_EQ(UnixToDateTime(946728001), EncodeDate(2000, 1, 1) + EncodeTime(12, 0, 1, 0));
  EXPECT_EQ(UnixToDateTime(-86400), EncodeDate(1969, 12, 31));
  // Before 1899-12-30 the time of day still counts forward.
  const int64_t sixAmOn29th = -2209161600LL - 86400 + 6 * 3600;
  EXPECT_EQ(UnixToDateTime(sixAmOn29th), -1.25);
  EXPECT_EQ(DateTimeToUnix(-1.25), sixAmOn29th);
  // Half a second rounds to even.
  EXPECT_EQ(DateTimeToUnix(EncodeDate(1970, 1, 1) + EncodeTime(0, 0, 0, 500)), 0);
  EXPECT_EQ(DateTimeToUnix(EncodeDate(1970, 1, 1) + EncodeTime(0, 0, 1, 500)), 2);
  EXPECT_EQ(DateTimeToUnix(EncodeDate(1970, 1, 1) + EncodeTime(0, 0, 1, 499)), 1);
}

TEST_F(LocalTime, TimeTAndTmAreLocal) {
  // POSIX TZ strings invert the sign, so "XST-2" is UTC+2. Local midnight on 1970-01-02 is then
  // 86400 - 7200 UTC seconds.
  SetZone("UTC0");
  EXPECT_EQ(DateTimeToTimeT(EncodeDate(1970, 1, 2)), 86400);
  EXPECT_EQ(TimeTToDateTime(86400 + 3600), EncodeDate(1970, 1, 2) + EncodeTime(1, 0, 0, 0));
  SetZone("XST-2");  // two hours east of UTC
  EXPECT_EQ(DateTimeToTimeT(EncodeDate(1970, 1, 2)), 86400 - 7200);
  EXPECT_EQ(TimeTToDateTime(0), EncodeDate(1970, 1, 1) + EncodeTime(2, 0, 0, 0));
  TDateTime t = EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 9, 0);
  EXPECT_EQ(TimeTToDateTime(DateTimeToTimeT(t)), t);
  // 600 ms rounds up to the next whole second of time_t.
  EXPECT_EQ(DateTimeToTimeT(t + EncodeTime(0, 0, 0, 600)), DateTimeToTimeT(t) + 1);
}

TEST(DateTime, BrokenDownTime) {
  // tm_year counts from 1900 (124), tm_mon is zero-based (2 is March), and tm_wday counts Sunday
  // as 0. tm_yday 64 is 31 + 29 + 4 for a zero-based Mar 5.
  std::tm tm = DateTimeToTm(EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 9, 45));
  EXPECT_EQ(tm.tm_year, 124);
  EXPECT_EQ(tm.tm_mon, 2);
  EXPECT_EQ(tm.tm_mday, 5);
  EXPECT_EQ(tm.tm_hour, 14);
  EXPECT_EQ(tm.tm_min, 7);
  EXPECT_EQ(tm.tm_sec, 9);
  EXPECT_EQ(tm.tm_wday, 2);
  EXPECT_EQ(tm.tm_yday, 64);
  // -1 leaves daylight saving time undecided, as mktime expects.
  EXPECT_EQ(tm.tm_isdst, -1);
  // tm has no millisecond field, so the 45 ms are lost on the way back.
  EXPECT_EQ(TmToDateTime(tm), EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 9, 0));
  // tm_mon 12 becomes month 13, a date error. tm_sec 60 is a time error, so no leap second is
  // accepted.
  tm.tm_mon = 12;
  EXPECT_EQ(ErrorOf([&] { TmToDateTime(tm); }), "EConvertError: Invalid argument to date encode");
  tm.tm_mon = 0;
  tm.tm_sec = 60;
  EXPECT_EQ(ErrorOf([&] { TmToDateTime(tm); }), "EConvertError: Invalid argument to time encode");
}

// ---- writing ----------------------------------------------------------------------------

TEST_F(DateTimeText, FormatDateTimeTokens) {
  // In the cases below, '/' prints DateSeparator ("24-3-5"), quotes copy text literally, and an
  // unterminated quote runs to the end. Letters that are not tokens pass through unchanged.
  const TDateTime t = EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 9, 45);  // a Tuesday
  struct Case {
    const char* format;
    const char* text;
  } cases[] = {
      {"yyyy-mm-dd", "2024-03-05"},
      {"yy/m/d", "24-3-5"},
      {"y", "24"},
      {"ddd dddd", "Tue Tuesday"},
      {"mmm mmmm", "Mar March"},
      {"MMMM DD YYYY", "March 05 2024"},
      {"hh:nn:ss.zzz", "14:07:09.045"},
      {"h:n:s.z", "14:7:9.45"},
      {"hh:mm", "14:07"},        // m after an hour is minutes
      {"h-m", "14-7"},
      {"mm hh", "03 14"},        // before the hour it is the month
      {"hh 'at' mm", "14 at 07"},
      {"h am/pm", "2 pm"},
      {"h AM/PM", "2 PM"},
      {"hh a/p", "02 p"},
      {"h ampm", "2 PM"},
      {"'yyyy' \"mm\"", "yyyy mm"},
      {"'unterminated", "unterminated"},
      {"ddddd", "2024-03-05"},
      {"dddddd", "Tuesday, March 5, 2024"},
      {"c", "2024-03-05 14:07:09"},
      {"", "2024-03-05 14:07:09"},
      {"t", "14:07"},
      {"tt", "14:07:09"},
      {"zz", "45"},
      {"hhh nnn sss zzzz", "14 07 09 045"},
      {"x e g q", "x e g q"},
      {"a", "a"},
  };
  // Each format is checked in both the UTF-8 and UTF-16 forms of FormatDateTime.
  for (const Case& c : cases) {
    EXPECT_EQ(FormatDateTime(c.format, t), c.text) << c.format;
    EXPECT_EQ(FormatDateTime(Utf8ToUtf16(c.format), t), Utf8ToUtf16(c.text)) << c.format;
  }
}

TEST_F(DateTimeText, TwelveHourClock) {
  struct Case {
    int hour;
    const char* text;
  } cases[] = {{0, "12:30 AM"}, {11, "11:30 AM"}, {12, "12:30 PM"}, {23, "11:30 PM"}};
  // On the 12-hour clock, hour 0 shows as 12 AM and hour 12 as 12 PM.
  for (const Case& c : cases)
    EXPECT_EQ(FormatDateTime("hh:nn AM/PM", EncodeTime(c.hour, 30, 0, 0)), c.text) << c.hour;
  // The am/pm must follow the hour without another hour in between.
  EXPECT_EQ(FormatDateTime("h h am/pm", EncodeTime(15, 0, 0, 0)), "15 3 pm");
  // A quoted "am/pm" does not count.
  EXPECT_EQ(FormatDateTime("h 'am/pm'", EncodeTime(15, 0, 0, 0)), "15 am/pm");
  // "ampm" prints these settings strings, while "am/pm" and "a/p" print themselves in the case
  // they were written.
  FormatSettings.TimeAMString = u"vorm.";
  FormatSettings.TimePMString = u"nachm.";
  EXPECT_EQ(FormatDateTime(u"h ampm", EncodeTime(9, 0, 0, 0)), u"9 vorm.");
}

TEST_F(DateTimeText, StandardTextsFollowTheSettings) {
  const TDateTime t = EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 9, 45);
  EXPECT_EQ(DateToStr(t), "2024-03-05");
  EXPECT_EQ(TimeToStr(t), "14:07:09");
  EXPECT_EQ(DateTimeToStr(t), "2024-03-05 14:07:09");
  // Any value at midnight, even with 500 ms past it, is written as the date alone.
  EXPECT_EQ(DateTimeToStrW(EncodeDate(2024, 3, 5)), u"2024-03-05");  // midnight shows no time
  EXPECT_EQ(DateTimeToStr(EncodeDate(2024, 3, 5) + EncodeTime(0, 0, 0, 500)), "2024-03-05");
  FormatSettings.ShortDateFormat = u"dd/mm/yyyy";
  // '/' in ShortDateFormat prints DateSeparator, so "dd/mm/yyyy" shows as "05.03.2024".
  // LongMonthNames is zero-based, so index 2 is March.
  FormatSettings.DateSeparator = u'.';
  FormatSettings.LongTimeFormat = u"hh:nn:ss AM/PM";
  FormatSettings.LongMonthNames[2] = u"M\u00E4rz";
  FormatSettings.LongDateFormat = u"d. mmmm yyyy";
  EXPECT_EQ(DateToStrW(t), u"05.03.2024");
  EXPECT_EQ(TimeToStrW(t), u"02:07:09 PM");
  EXPECT_EQ(FormatDateTime("dddddd", t), "5. M\xC3\xA4rz 2024");
  // A format that names itself stops after two levels instead of recursing.
  FormatSettings.ShortDateFormat = u"[ddddd]";
  // The outer brackets print, ddddd expands the format once more into a second pair of brackets,
  // and the innermost ddddd then prints nothing.
  EXPECT_EQ(DateToStr(t), "[[]]");
}

// ---- reading -----------------------------------------------------------------------------

TEST_F(DateTimeText, StrToDateCases) {
  const int year = CurrentYear();
  struct Case {
    const char* text;
    bool ok;
    int y, m, d;
  } cases[] = {
      {"2024-03-05", true, 2024, 3, 5},
      {" 2024 - 3 - 5 ", true, 2024, 3, 5},
      {"2024-3-5-", true, 2024, 3, 5},
      {"0001-01-01", true, 1, 1, 1},
      {"2024-02-30", false, 0, 0, 0},
      {"2024/03/05", false, 0, 0, 0},
      {"2024-03", false, 0, 0, 0},  // two numbers are month and day, and 2024 is no month
      {"03-05", true, year, 3, 5},
      {"2024-03-05 x", false, 0, 0, 0},
      {"20240-03-05", false, 0, 0, 0},
      {"", false, 0, 0, 0},
      {"-", false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // The sentinel -5 checks that a refused text leaves the out-parameter unchanged. Spaces around
    // numbers and a trailing separator are accepted. '/' is not the separator '-', and the
    // five-digit year 20240 is out of range.
    TDateTime v = -5;
    EXPECT_EQ(TryStrToDate(c.text, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, EncodeDate(c.y, c.m, c.d)) << c.text;
      EXPECT_EQ(StrToDate(Utf8ToUtf16(c.text)), v) << c.text;
    } else {
      EXPECT_EQ(v, -5) << c.text;
      EXPECT_EQ(ErrorOf([&] { StrToDate(c.text); }),
                std::string("EConvertError: '") + c.text + "' is not a valid date");
    }
  }
}

TEST_F(DateTimeText, TwoDigitYearsLandInTheWindow) {
  const int year = CurrentYear();
  // A two-digit year takes the first year at or after base that ends in it. For example, with base
  // 1975, 24 gives 1924, which is below base, so the result is 2024, while 99 gives 1999.
  const int base = year - 50;  // the default window
  for (int yy : {0, 24, 49, 50, 51, 99}) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d-06-15", yy);
    int expected = base / 100 * 100 + yy;
    if (expected < base) expected += 100;
    EXPECT_EQ(StrToDate(text), EncodeDate(expected, 6, 15)) << text;
  }
  // A window of 0 puts every two-digit year in the current century.
  FormatSettings.TwoDigitYearCenturyWindow = 0;
  EXPECT_EQ(StrToDate("99-06-15"), EncodeDate(year / 100 * 100 + 99, 6, 15));
}

TEST_F(DateTimeText, StrToDateFollowsShortDateFormatOrder) {
  // Fields are read in the order ShortDateFormat names them. A text with two fields leaves out the
  // year, which then comes from the clock.
  FormatSettings.DateSeparator = u'/';
  FormatSettings.ShortDateFormat = u"dd/mm/yyyy";
  EXPECT_EQ(StrToDate("05/03/2024"), EncodeDate(2024, 3, 5));
  EXPECT_EQ(StrToDate("5/3"), EncodeDate(CurrentYear(), 3, 5));
  FormatSettings.ShortDateFormat = u"m/d/yyyy";
  EXPECT_EQ(StrToDate("3/5/2024"), EncodeDate(2024, 3, 5));
  // Under "m/d/yyyy" the separator is '/', so an ISO text no longer parses.
  EXPECT_EQ(ErrorOf([] { StrToDate("2024-03-05"); }), "EConvertError: '2024-03-05' is not a valid date");
}

TEST_F(DateTimeText, StrToTimeCases) {
  // With AM or PM the hour must be between 1 and 12, so "13:00 PM" and "0:30 AM" are refused.
  // Digits after the dot count milliseconds, so ".45" is 45 ms.
  struct Case {
    const char* text;
    bool ok;
    int h, n, s, ms;
  } cases[] = {
      {"14:07", true, 14, 7, 0, 0},
      {"14:07:09", true, 14, 7, 9, 0},
      {"14", true, 14, 0, 0, 0},
      {" 2 : 07 PM ", true, 14, 7, 0, 0},
      {"PM 2:07", true, 14, 7, 0, 0},
      {"pm 2:07", true, 14, 7, 0, 0},
      {"12:00 AM", true, 0, 0, 0, 0},
      {"12:00 PM", true, 12, 0, 0, 0},
      {"14:07:09.45", true, 14, 7, 9, 45},  // the digits count milliseconds
      {"13:00 PM", false, 0, 0, 0, 0},
      {"0:30 AM", false, 0, 0, 0, 0},
      {"25:00", false, 0, 0, 0, 0},
      {"14:60", false, 0, 0, 0, 0},
      {"14:", false, 0, 0, 0, 0},
      {"14:07 x", false, 0, 0, 0, 0},
      {"", false, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    TDateTime v = -5;
    EXPECT_EQ(TryStrToTime(c.text, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, EncodeTime(c.h, c.n, c.s, c.ms)) << c.text;
    } else {
      EXPECT_EQ(ErrorOf([&] { StrToTime(Utf8ToUtf16(c.text)); }),
                std::string("EConvertError: '") + c.text + "' is not a valid time");
    }
  }
}

TEST_F(DateTimeText, StrToDateTimeCases) {
  // A text may hold a date, a time or both; a time alone gives a fraction on day 0.
  EXPECT_EQ(StrToDateTime("2024-03-05 14:07:09"), EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 9, 0));
  EXPECT_EQ(StrToDateTime("2024-03-05"), EncodeDate(2024, 3, 5));
  EXPECT_EQ(StrToDateTime("14:07"), EncodeTime(14, 7, 0, 0));
  EXPECT_EQ(StrToDateTime("2024-03-05 2:07 pm"), EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 0, 0));
  // What is written reads back.
  const TDateTime t = EncodeDate(1999, 12, 31) + EncodeTime(23, 59, 58, 0);
  // Text written by DateTimeToStr parses back to the same value.
  EXPECT_EQ(StrToDateTime(DateTimeToStr(t)), t);
  // The error message quotes the whole input, whether the date part, the time part or trailing
  // text is bad.
  for (const char* bad : {"2024-03-05 14:07 garbage", "2024-03-05 25:00", "garbage", "2024-13-05 10:00"})
    EXPECT_EQ(ErrorOf([&] { StrToDateTime(bad); }),
              std::string("EConvertError: '") + bad + "' is not a valid date and time");
}

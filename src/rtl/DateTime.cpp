// TDateTime arithmetic, the clock, and date and time text both ways.
//
// Divisions: the calendar (time stamps, encoding, decoding); the clock and
// other representations; FormatDateTime; reading dates and times.
#include "rtl/DateTime.h"

#include "rtl/Exceptions.h"
#include "rtl/SysUtils.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <time.h>

namespace rtl {

namespace {

constexpr int64_t MSecsPerDay = 86400000;
constexpr int64_t SecsPerDay = 86400;

// Days per month; row 1 is for leap years and is picked everywhere through IsLeapYear.
constexpr uint8_t MonthDays[2][12] = {{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
                                      {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};

// ---- the calendar -----------------------------------------------------------

// A TDateTime split into whole days (1 = 0001-01-01) and milliseconds of the
// day. The value is rounded to the millisecond first, and the fraction of a
// negative value counts forward from its day's midnight.
struct TimeStamp {
  int64_t date;
  int64_t time;
};

// The negated range test also rejects NaN. llrint rounds in the current rounding mode, which is to
// nearest by default. A negative count is split on its absolute value: -1.25 gives 108000000 ms,
// so date -1 and time 21600000 (06:00), and adding DateDelta makes the date 693593.
TimeStamp ToTimeStamp(TDateTime v) {
  // Far beyond any calendar, the milliseconds would not fit 64 bits.
  if (!(v > -1e11 && v < 1e11)) throw EInvalidOp(std::string(SysConst::SInvalidOp));
  int64_t ms = std::llrint(v * double(MSecsPerDay));
  TimeStamp ts;
  if (ms < 0) {
    ts.date = -((-ms) / MSecsPerDay);
    ts.time = (-ms) % MSecsPerDay;
  } else {
    ts.date = ms / MSecsPerDay;
    ts.time = ms % MSecsPerDay;
  }
  ts.date += DateDelta;
  return ts;
}

// Date and time parts put back together by the same rule.
TDateTime Compose(TDateTime date, TDateTime time) { return date >= 0 ? date + time : date - time; }

struct DateParts {
  int year = 0, month = 0, day = 0;
  int dayOfWeek = 0;  // 1 = Sunday; 0 with the date before 0001-01-01
};

// Peels whole 400-, 100-, 4- and 1-year cycles off the zero-based day count, then walks the month
// table. Traced for 693594: 693593 leaves year 1601 and 109205 days, then 1801 and 36157, 1897 and
// 1093, 1899 and 363, which is day 30 of month 12. Day 1 gives dayOfWeek 2, a Monday.
DateParts SplitDate(int64_t t) {
  DateParts p;
  if (t <= 0) return p;
  p.dayOfWeek = int(t % 7) + 1;
  constexpr int64_t D1 = 365, D4 = D1 * 4 + 1, D100 = D4 * 25 - 1, D400 = D100 * 4 + 1;
  --t;
  int64_t y = 1 + (t / D400) * 400;
  t %= D400;
  int64_t i = t / D100, d = t % D100;
  if (i == 4) {  // the last day of a 400-year cycle
    --i;
    d += D100;
  }
  y += i * 100;
  y += (d / D4) * 4;
  d %= D4;
  i = d / D1;
  d %= D1;
  if (i == 4) {  // the last day of a 4-year cycle
    --i;
    d += D1;
  }
  y += i;
  const uint8_t* table = MonthDays[IsLeapYear(int(y)) ? 1 : 0];
  int m = 0;
  while (d >= table[m]) {
    d -= table[m];
    ++m;
  }
  p.year = int(y);
  p.month = m + 1;
  p.day = int(d) + 1;
  return p;
}

struct TimeParts {
  int hour, min, sec, msec;
};

// ms must lie in [0, MSecsPerDay), as ToTimeStamp gives it; 21600000 splits to 6, 0, 0, 0.
TimeParts SplitTime(int64_t ms) {
  return {int(ms / 3600000), int(ms / 60000 % 60), int(ms / 1000 % 60), int(ms % 1000)};
}

// One-based: the day plus the lengths of the months before it, so day 1 of month 3 in a leap year
// is 61.
int DayOfYear(const DateParts& p) {
  const uint8_t* table = MonthDays[IsLeapYear(p.year) ? 1 : 0];
  int n = p.day;
  for (int m = 0; m + 1 < p.month; ++m) n += table[m];
  return n;
}

// ---- FormatDateTime ---------------------------------------------------------

class DateTimeWriter {
 public:
  // The value is split once and every token reads these parts, so a value ToTimeStamp rejects
  // throws here, before any text is made.
  explicit DateTimeWriter(TDateTime v) {
    TimeStamp ts = ToTimeStamp(v);
    date_ = SplitDate(ts.date);
    time_ = SplitTime(ts.time);
  }

  WideString Write(std::u16string_view format) {
    Append(format.empty() ? std::u16string_view(u"c") : format, 0);
    return std::move(out_);
  }

 private:
  static bool StartsWithNoCase(std::u16string_view s, size_t at, std::u16string_view what) {
    return s.size() - at >= what.size() && SameTextAscii(s.substr(at, what.size()), what);
  }

  // Pads with zeros to at least `digits` places and never cuts: Number(7, 2) gives "07", while
  // Number(123, 2) stays "123".
  void Number(int value, int digits) {
    char buf[12];
    int len = std::snprintf(buf, sizeof buf, "%0*d", digits, value);
    out_.append(buf, buf + len);
  }

  void Text(const WideString& s) { out_ += s; }

  // A format inside a format (ddddd, c, t...) is expanded two levels deep
  // at most, so settings that name themselves cannot recurse forever.
  void Nested(std::u16string_view format, int depth) {
    if (depth < 2) Append(format, depth + 1);
  }

  // An hour is on the 12-hour clock when the next "a" after it (outside
  // quotes, before another hour) starts an am/pm token.
  bool AmPmFollows(std::u16string_view f, size_t from) const {
    bool quoted = false;
    for (size_t p = from; p < f.size(); ++p) {
      char16_t c = f[p];
      if ((c == u'a' || c == u'A') && !quoted)
        return StartsWithNoCase(f, p, u"am/pm") || StartsWithNoCase(f, p, u"a/p") || StartsWithNoCase(f, p, u"ampm");
      if (c == u'h' || c == u'H') return false;
      if (c == u'\'' || c == u'"') quoted = !quoted;
    }
    return false;
  }

  // count() swallows further copies of the exact starting character, case included, so "hH" is two
  // one-letter hour tokens and not one two-letter token.
  void Append(std::u16string_view f, int depth) {
    const TFormatSettings& fs = FormatSettings;
    // The last letter seen in this format (nested formats keep their own).
    char16_t lastToken = u' ';
    size_t i = 0;
    while (i < f.size()) {
      const char16_t starter = f[i++];
      char16_t token = AsciiUpper(starter);
      if (token >= u'A' && token <= u'Z') {
        // Only letters update lastToken, so in "hh:mm" the ':' leaves H in place and mm becomes
        // minutes; "hh mmm" gives minutes too.
        if (token == u'M' && lastToken == u'H') token = u'N';
        lastToken = token;
      }
      auto count = [&] {
        int n = 1;
        while (i < f.size() && f[i] == starter) {
          ++i;
          ++n;
        }
        return n;
      };
      switch (token) {
        // One or two y give the year modulo 100 in two digits; three or more give the year padded
        // to four.
        case u'Y': {
          int n = count();
          if (n <= 2)
            Number(date_.year % 100, 2);
          else
            Number(date_.year, 4);
          break;
        }
        // A single m is unpadded and mm has two digits; names need a month of 1 to 12, so a date
        // before year 1 (month 0) prints no name.
        case u'M': {
          int n = count();
          if (n <= 2)
            Number(date_.month, n);
          else if (date_.month > 0)
            Text(n == 3 ? fs.ShortMonthNames[date_.month - 1] : fs.LongMonthNames[date_.month - 1]);
          break;
        }
        // Day names need a weekday, which SplitDate leaves at 0 before year 1, so such dates print
        // no name.
        case u'D': {
          int n = count();
          if (n <= 2)
            Number(date_.day, n);
          else if (n == 3 && date_.dayOfWeek > 0)
            Text(fs.ShortDayNames[date_.dayOfWeek - 1]);
          else if (n == 4 && date_.dayOfWeek > 0)
            Text(fs.LongDayNames[date_.dayOfWeek - 1]);
          else if (n == 5)
            Nested(fs.ShortDateFormat, depth);
          else if (n >= 6)
            Nested(fs.LongDateFormat, depth);
          break;
        }
        // The am/pm look-ahead starts after the run of h letters. Under the 12-hour clock 13
        // prints as 1, 0 as 12, and 12 stays 12.
        case u'H': {
          int n = count();
          if (AmPmFollows(f, i)) twelveHour_ = true;
          int h = time_.hour;
          if (twelveHour_) {
            if (h == 0)
              h = 12;
            else if (h > 12)
              h -= 12;
          }
          Number(h, std::min(n, 2));
          break;
        }
        case u'N':
          Number(time_.min, std::min(count(), 2));
          break;
        case u'S':
          Number(time_.sec, std::min(count(), 2));
          break;
        // A single z is unpadded, zz gives at least two digits, zzz three.
        case u'Z':
          Number(time_.msec, std::min(count(), 3));
          break;
        case u'T':
          Nested(count() == 1 ? fs.ShortTimeFormat : fs.LongTimeFormat, depth);
          break;
        // Repeated c letters act as one. Milliseconds alone do not make a time, so a value at
        // 00:00:00.500 prints only the date.
        case u'C':
          count();
          Nested(fs.ShortDateFormat, depth);
          if (time_.hour != 0 || time_.min != 0 || time_.sec != 0) {
            out_ += u' ';
            Nested(fs.LongTimeFormat, depth);
          }
          break;
        // i already points past the 'a', so at is its index. For "am/pm" the two letters at at or
        // at + 3 are copied in the format's own case, and i then skips the whole token; an 'a'
        // that starts none of the three forms is copied as it is.
        case u'A': {
          const size_t at = i - 1;
          const bool pm = time_.hour >= 12;
          if (StartsWithNoCase(f, at, u"am/pm")) {
            // The letters as the format writes them.
            out_.append(f.substr(pm ? at + 3 : at, 2));
            i = at + 5;
            twelveHour_ = true;
          } else if (StartsWithNoCase(f, at, u"a/p")) {
            out_ += f[pm ? at + 2 : at];
            i = at + 3;
            twelveHour_ = true;
          } else if (StartsWithNoCase(f, at, u"ampm")) {
            Text(pm ? fs.TimePMString : fs.TimeAMString);
            i = at + 4;
            twelveHour_ = true;
          } else {
            out_ += starter;
          }
          break;
        }
        // A zero separator in the settings prints nothing.
        case u'/':
          if (fs.DateSeparator) out_ += fs.DateSeparator;
          break;
        case u':':
          if (fs.TimeSeparator) out_ += fs.TimeSeparator;
          break;
        // The text up to the next identical quote is copied; without one, the rest of the format
        // is literal, and an empty pair such as '' prints nothing.
        case u'\'':
        case u'"': {
          size_t close = f.find(starter, i);
          if (close == std::u16string_view::npos) close = f.size();
          out_.append(f.substr(i, close - i));
          i = close < f.size() ? close + 1 : close;
          break;
        }
        // Letters that are no token, digits and spaces land here and are copied unchanged.
        default:
          out_ += starter;
          break;
      }
    }
  }

  DateParts date_;
  TimeParts time_{};
  WideString out_;
  // Once an hour is on the 12-hour clock, later hours of the same call are too.
  bool twelveHour_ = false;
};

// ---- reading dates and times ----------------------------------------------------

class DateTimeScanner {
 public:
  explicit DateTimeScanner(std::u16string_view s) : s_(s) {}

  bool AtEnd() const { return pos_ >= s_.size(); }

  // year, month and day, in the order ShortDateFormat names them
  bool ScanDate(TDateTime& date) {
    // The first Y, M or D letter in ShortDateFormat sets the order; a format with none of them
    // falls back to month, day, year.
    enum Order { kMDY, kDMY, kYMD } order = kMDY;
    for (char16_t c : FormatSettings.ShortDateFormat) {
      char16_t u = AsciiUpper(c);
      if (u == u'Y' || u == u'M' || u == u'D') {
        order = u == u'Y' ? kYMD : (u == u'M' ? kMDY : kDMY);
        break;
      }
    }
    const char16_t sep = FormatSettings.DateSeparator;
    int n1, n2, n3, l1, l2, l3;
    if (!(ScanNumber(n1, l1) && ScanChar(sep) && ScanNumber(n2, l2))) return false;
    int y, m, d;
    if (ScanChar(sep)) {
      if (!ScanNumber(n3, l3)) return false;
      int yearLen;
      switch (order) {
        case kMDY: y = n3; yearLen = l3; m = n1; d = n2; break;
        case kDMY: y = n3; yearLen = l3; m = n2; d = n1; break;
        default: y = n1; yearLen = l1; m = n2; d = n3; break;
      }
      // Only a year written with one or two digits is windowed, so "0024" has length 4 and stays
      // year 24. With a current year of 2030 and a window of 50, centuryBase is 1980: 85 becomes
      // 1985, while 20 becomes 1920 and then 2020. With a window of 0 the current century is taken
      // as it is.
      if (yearLen <= 2) {
        const int window = FormatSettings.TwoDigitYearCenturyWindow;
        const int centuryBase = CurrentYear() - window;
        y += centuryBase / 100 * 100;
        if (window > 0 && y < centuryBase) y += 100;
      }
    } else {
      // With two numbers, a day-first format reads day then month; month-first and year-first
      // formats both read month then day.
      y = CurrentYear();
      if (order == kDMY) {
        d = n1;
        m = n2;
      } else {
        m = n1;
        d = n2;
      }
    }
    // A trailing separator and blanks are allowed; TryEncodeDate then rejects a day such as 31 in
    // a 30-day month.
    ScanChar(sep);
    ScanBlanks();
    return TryEncodeDate(y, m, d, date);
  }

  // [AM|PM] h[:n[:s[.z]]] [AM|PM]
  bool ScanTime(TDateTime& time) {
    const TFormatSettings& fs = FormatSettings;
    // When a marker comes before the time, none is looked for after it.
    int baseHour = ScanHalfOfDay();
    if (baseHour >= 0) ScanBlanks();
    int hour, min = 0, sec = 0, msec = 0, len;
    if (!ScanNumber(hour, len)) return false;
    if (ScanChar(fs.TimeSeparator)) {
      if (!ScanNumber(min, len)) return false;
      if (ScanChar(fs.TimeSeparator)) {
        if (!ScanNumber(sec, len)) return false;
        // The digits after the separator are read as a count of
        // milliseconds, not as a fraction.
        if (ScanChar(fs.DecimalSeparator) && !ScanNumber(msec, len)) return false;
      }
    }
    if (baseHour < 0) baseHour = ScanHalfOfDay();
    // With a marker the hour must be 1 to 12: 12 AM becomes 0, 12 PM stays 12, and 1 PM becomes
    // 13. Without one, hours of 24 or more fail in TryEncodeTime.
    if (baseHour >= 0) {
      if (hour == 0 || hour > 12) return false;
      if (hour == 12) hour = 0;
      hour += baseHour;
    }
    ScanBlanks();
    return TryEncodeTime(hour, min, sec, msec, time);
  }

 private:
  // Read from the local clock afresh on each call.
  static int CurrentYear() {
    uint16_t y, m, d;
    DecodeDate(Now(), y, m, d);
    return y;
  }

  void ScanBlanks() {
    while (pos_ < s_.size() && s_[pos_] == u' ') ++pos_;
  }

  // Up to four digits: the number stops growing once it reaches 1000.
  bool ScanNumber(int& number, int& length) {
    // Digits stop being read once the value reaches 1000, so "12345" yields 1234 with length 4 and
    // leaves "5" unread. The length counts leading zeros too.
    ScanBlanks();
    size_t i = pos_;
    int n = 0;
    while (i < s_.size() && s_[i] >= u'0' && s_[i] <= u'9' && n < 1000) n = n * 10 + (s_[i++] - u'0');
    if (i == pos_) return false;
    length = int(i - pos_);
    pos_ = i;
    number = n;
    return true;
  }

  bool ScanChar(char16_t c) {
    // Blanks are skipped even when the character then does not match, so pos_ can move on a failed
    // call.
    ScanBlanks();
    if (pos_ < s_.size() && s_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  bool ScanString(std::u16string_view what) {
    // An empty setting never matches, so a blank TimeAMString cannot succeed without reading
    // anything. Only the setting's length of text is compared, by SameTextWide.
    if (what.empty()) return false;
    ScanBlanks();
    if (s_.size() - pos_ < what.size() || !SameTextWide(s_.substr(pos_, what.size()), what)) return false;
    pos_ += what.size();
    return true;
  }

  // 0 for AM, 12 for PM, -1 for neither.
  int ScanHalfOfDay() {
    // The settings' strings are tried before the English AM and PM.
    if (ScanString(FormatSettings.TimeAMString) || ScanString(u"AM")) return 0;
    if (ScanString(FormatSettings.TimePMString) || ScanString(u"PM")) return 12;
    return -1;
  }

  std::u16string_view s_;
  size_t pos_ = 0;
};

template <class Parse>
TDateTime ReadOrThrow(std::string_view s, std::string_view text, Parse parse) {
  TDateTime v;
  // On failure, the widened text is quoted back in UTF-8 inside the message built from `text`.
  if (!parse(AnsiToWide(s), v)) throw EConvertError(ErrorFmt(text, Utf16ToUtf8(AnsiToWide(s))));
  return v;
}

template <class Parse>
TDateTime ReadOrThrow(std::u16string_view s, std::string_view text, Parse parse) {
  TDateTime v;
  if (!parse(s, v)) throw EConvertError(ErrorFmt(text, Utf16ToUtf8(s)));
  return v;
}

// The TryStr names are overloaded, and an overload set cannot be passed where ReadOrThrow deduces
// Parse; these single functions can be.
bool ParseDate(std::u16string_view s, TDateTime& v) { return TryStrToDate(s, v); }
bool ParseTime(std::u16string_view s, TDateTime& v) { return TryStrToTime(s, v); }
bool ParseDateTime(std::u16string_view s, TDateTime& v) { return TryStrToDateTime(s, v); }

}  // namespace

// ---- encoding and decoding ----------------------------------------------------------

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// Counts days from 0001-01-01 with the leap rule, then shifts by DateDelta. For year 1899, month
// 12, day 30: y is 1898, giving 692770 + 474 - 18 + 4 = 693230; the day of the year, 364, makes
// 693594, and the result is 0.
bool TryEncodeDate(int year, int month, int day, TDateTime& date) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
  const uint8_t* table = MonthDays[IsLeapYear(year) ? 1 : 0];
  if (day > table[month - 1]) return false;
  for (int m = 0; m + 1 < month; ++m) day += table[m];
  int64_t y = year - 1;
  date = double(y * 365 + y / 4 - y / 100 + y / 400 + day - DateDelta);
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime d;
  if (!TryEncodeDate(year, month, day, d)) throw EConvertError(std::string(SysConst::SDateEncodeError));
  return d;
}

// The time is a fraction of a day, so 06:00 is 21600000 / 86400000 = 0.25. A 60th second is
// rejected.
bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& time) {
  if (hour < 0 || hour >= 24 || min < 0 || min >= 60 || sec < 0 || sec >= 60 || msec < 0 || msec >= 1000)
    return false;
  time = double(int64_t(hour) * 3600000 + min * 60000 + sec * 1000 + msec) / double(MSecsPerDay);
  return true;
}

TDateTime EncodeTime(int hour, int min, int sec, int msec) {
  TDateTime t;
  if (!TryEncodeTime(hour, min, sec, msec, t)) throw EConvertError(std::string(SysConst::STimeEncodeError));
  return t;
}

// Only the date part is used. ToTimeStamp's range allows a year beyond 65535, which throws rather
// than wrapping.
void DecodeDate(TDateTime date, uint16_t& year, uint16_t& month, uint16_t& day) {
  DateParts p = SplitDate(ToTimeStamp(date).date);
  if (p.year > 0xFFFF) throw EInvalidOp(std::string(SysConst::SInvalidOp));
  year = uint16_t(p.year);
  month = uint16_t(p.month);
  day = uint16_t(p.day);
}

// Only the fraction is used; for a negative value it counts forward from that day's midnight, as
// ToTimeStamp splits it.
void DecodeTime(TDateTime time, uint16_t& hour, uint16_t& min, uint16_t& sec, uint16_t& msec) {
  TimeParts t = SplitTime(ToTimeStamp(time).time);
  hour = uint16_t(t.hour);
  min = uint16_t(t.min);
  sec = uint16_t(t.sec);
  msec = uint16_t(t.msec);
}

// Unlike SplitDate, this also works for days before year 1 through a positive modulo. Day 693594
// leaves 6, giving 7, a Saturday.
int DayOfWeek(TDateTime date) {
  int64_t t = ToTimeStamp(date).date;
  return int(((t % 7) + 7) % 7) + 1;
}

// ---- the clock ----------------------------------------------------------------------

TDateTime Now() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  std::tm tm;
  localtime_r(&ts.tv_sec, &tm);
  // A leap second reported as 60 is held at 59 so that EncodeTime accepts it; the milliseconds
  // come from the nanoseconds.
  return EncodeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday) +
         EncodeTime(tm.tm_hour, tm.tm_min, std::min(tm.tm_sec, 59), int(ts.tv_nsec / 1000000));
}

// Now is not negative here, so truncating drops the time and keeps the day.
TDateTime Date() { return std::trunc(Now()); }

TDateTime Time() {
  TDateTime n = Now();
  return n - std::trunc(n);
}

// ---- other representations ----------------------------------------------------------

int64_t DateTimeToUnix(TDateTime value) {
  TimeStamp ts = ToTimeStamp(value);
  // ts.date - DateDelta is the TDateTime day number, and subtracting UnixDateDelta counts it from
  // 1970.
  int64_t ms = (ts.date - DateDelta - UnixDateDelta) * MSecsPerDay + ts.time;
  // Whole seconds, a half rounded to even.
  int64_t q = ms / 1000, r = ms % 1000;
  // Floor division keeps r in 0..999: -1500 gives q -2 and r 500, and -2 is even, so it stays.
  // 2500 stays 2 and 3500 becomes 4.
  if (r < 0) {
    --q;
    r += 1000;
  }
  if (r > 500 || (r == 500 && (q & 1))) ++q;
  return q;
}

TDateTime UnixToDateTime(int64_t seconds) {
  // Floor division keeps the time of day positive: -3600 gives day -1 and 82800 seconds, which is
  // 23:00 of the day before. Compose then writes any day before day 0 in the negative form.
  int64_t days = seconds / SecsPerDay, rest = seconds % SecsPerDay;
  if (rest < 0) {
    --days;
    rest += SecsPerDay;
  }
  return Compose(double(days + UnixDateDelta), double(rest) / double(SecsPerDay));
}

// Only years 1 to 9999 convert. tm_wday is dayOfWeek - 1 because both count from Sunday, and the
// milliseconds are dropped.
std::tm DateTimeToTm(TDateTime value) {
  TimeStamp ts = ToTimeStamp(value);
  DateParts d = SplitDate(ts.date);
  if (d.year <= 0 || d.year > 9999) throw EInvalidOp(std::string(SysConst::SInvalidOp));
  TimeParts t = SplitTime(ts.time);
  std::tm tm{};
  tm.tm_year = d.year - 1900;
  tm.tm_mon = d.month - 1;
  tm.tm_mday = d.day;
  tm.tm_hour = t.hour;
  tm.tm_min = t.min;
  tm.tm_sec = t.sec;
  tm.tm_wday = d.dayOfWeek - 1;
  tm.tm_yday = DayOfYear(d) - 1;
  tm.tm_isdst = -1;
  return tm;
}

// Fields are not normalized first, so a tm_mday of 32 or a tm_sec of 60 throws EConvertError.
TDateTime TmToDateTime(const std::tm& tm) {
  return Compose(EncodeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday),
                 EncodeTime(tm.tm_hour, tm.tm_min, tm.tm_sec, 0));
}

std::time_t DateTimeToTimeT(TDateTime value) {
  std::tm tm = DateTimeToTm(value);
  // DateTimeToTm drops the milliseconds; a half second or more rounds up
  // (mktime carries a 60th second over).
  if (SplitTime(ToTimeStamp(value).time).msec >= 500) ++tm.tm_sec;
  // With tm_isdst at -1, mktime decides daylight saving itself; a failed mktime's -1 is returned
  // unchanged.
  return mktime(&tm);
}

TDateTime TimeTToDateTime(std::time_t t) {
  std::tm tm;
  // time_t has whole seconds, so the result never carries milliseconds.
  if (!localtime_r(&t, &tm)) throw EInvalidOp(std::string(SysConst::SInvalidOp));
  return TmToDateTime(tm);
}

// ---- text -------------------------------------------------------------------------------

WideString FormatDateTime(std::u16string_view format, TDateTime value) {
  // A fresh writer on each call keeps twelveHour_ from carrying over between calls.
  return DateTimeWriter(value).Write(format);
}
std::string FormatDateTime(std::string_view format, TDateTime value) {
  return WideToAnsi(FormatDateTime(std::u16string_view(AnsiToWide(format)), value));
}

// "ddddd", "tt" and "c" select ShortDateFormat, LongTimeFormat and the c rule.
WideString DateToStrW(TDateTime value) { return FormatDateTime(std::u16string_view(u"ddddd"), value); }
WideString TimeToStrW(TDateTime value) { return FormatDateTime(std::u16string_view(u"tt"), value); }
WideString DateTimeToStrW(TDateTime value) { return FormatDateTime(std::u16string_view(u"c"), value); }
std::string DateToStr(TDateTime value) { return WideToAnsi(DateToStrW(value)); }
std::string TimeToStr(TDateTime value) { return WideToAnsi(TimeToStrW(value)); }
std::string DateTimeToStr(TDateTime value) { return WideToAnsi(DateTimeToStrW(value)); }

// value is written only on success, and any text left after the date makes the call fail.
bool TryStrToDate(std::u16string_view s, TDateTime& value) {
  DateTimeScanner sc(s);
  TDateTime d;
  if (!sc.ScanDate(d) || !sc.AtEnd()) return false;
  value = d;
  return true;
}

bool TryStrToTime(std::u16string_view s, TDateTime& value) {
  DateTimeScanner sc(s);
  TDateTime t;
  if (!sc.ScanTime(t) || !sc.AtEnd()) return false;
  value = t;
  return true;
}

bool TryStrToDateTime(std::u16string_view s, TDateTime& value) {
  DateTimeScanner sc(s);
  TDateTime d, t = 0;
  // A date, optionally followed by a time; the whole text must be read.
  if (sc.ScanDate(d) && (sc.AtEnd() || (sc.ScanTime(t) && sc.AtEnd()))) {
    // A date before day 0 is negative, and Compose subtracts the time so that it still counts
    // forward from midnight.
    value = Compose(d, t);
    return true;
  }
  // When the text is neither a date nor a date and time, it is scanned again from its start as a
  // time alone, which lands on day 0.
  return TryStrToTime(s, value);
}

bool TryStrToDate(std::string_view s, TDateTime& value) { return TryStrToDate(AnsiToWide(s), value); }
bool TryStrToTime(std::string_view s, TDateTime& value) { return TryStrToTime(AnsiToWide(s), value); }
bool TryStrToDateTime(std::string_view s, TDateTime& value) { return TryStrToDateTime(AnsiToWide(s), value); }

// Each kind has its own message: invalid date, time, or date and time.
TDateTime StrToDate(std::string_view s) { return ReadOrThrow(s, SysConst::SInvalidDate, ParseDate); }
TDateTime StrToDate(std::u16string_view s) { return ReadOrThrow(s, SysConst::SInvalidDate, ParseDate); }
TDateTime StrToTime(std::string_view s) { return ReadOrThrow(s, SysConst::SInvalidTime, ParseTime); }
TDateTime StrToTime(std::u16string_view s) { return ReadOrThrow(s, SysConst::SInvalidTime, ParseTime); }
TDateTime StrToDateTime(std::string_view s) { return ReadOrThrow(s, SysConst::SInvalidDateTime, ParseDateTime); }
TDateTime StrToDateTime(std::u16string_view s) {
  return ReadOrThrow(s, SysConst::SInvalidDateTime, ParseDateTime);
}

}  // namespace rtl

// The date and time import over rtl's TDateTime routines.
#include "script/DateUtilsImport.h"

#include "rtl/DateTime.h"

#include <vector>

namespace script {

namespace {

struct DateRoutine {
  const char* name;  // as bound, upper case
  const char* decl;
  NativeFn fn;
};

const std::vector<DateRoutine>& DateRoutines() {
  static const std::vector<DateRoutine> kRoutines = {
      {"ENCODEDATE", "function EncodeDate(Year, Month, Day: Word): TDateTime;",
       [](NativeCall& c) { c.RetF(rtl::EncodeDate(int(c.I(0)), int(c.I(1)), int(c.I(2)))); }},
      {"ENCODETIME", "function EncodeTime(Hour, Min, Sec, MSec: Word): TDateTime;",
       [](NativeCall& c) { c.RetF(rtl::EncodeTime(int(c.I(0)), int(c.I(1)), int(c.I(2)), int(c.I(3)))); }},
      {"TRYENCODEDATE", "function TryEncodeDate(Year, Month, Day: Word; var Date: TDateTime): Boolean;",
       [](NativeCall& c) {
         rtl::TDateTime d = 0;
         bool ok = rtl::TryEncodeDate(int(c.I(0)), int(c.I(1)), int(c.I(2)), d);
         // A failed encoding leaves the variable as it was.
         if (ok) c.args[3]->d = d;
         c.RetB(ok);
       }},
      {"TRYENCODETIME", "function TryEncodeTime(Hour, Min, Sec, MSec: Word; var Time: TDateTime): Boolean;",
       [](NativeCall& c) {
         rtl::TDateTime t = 0;
         bool ok = rtl::TryEncodeTime(int(c.I(0)), int(c.I(1)), int(c.I(2)), int(c.I(3)), t);
         if (ok) c.args[4]->d = t;
         c.RetB(ok);
       }},
      {"DECODEDATE", "procedure DecodeDate(const DateTime: TDateTime; var Year, Month, Day: Word);",
       [](NativeCall& c) {
         uint16_t y, m, d;
         rtl::DecodeDate(c.F(0), y, m, d);
         c.args[1]->i = y;
         c.args[2]->i = m;
         c.args[3]->i = d;
       }},
      {"DECODETIME", "procedure DecodeTime(const DateTime: TDateTime; var Hour, Min, Sec, MSec: Word);",
       [](NativeCall& c) {
         uint16_t h, m, s, ms;
         rtl::DecodeTime(c.F(0), h, m, s, ms);
         c.args[1]->i = h;
         c.args[2]->i = m;
         c.args[3]->i = s;
         c.args[4]->i = ms;
       }},
      {"DAYOFWEEK", "function DayOfWeek(const DateTime: TDateTime): Word;",
       [](NativeCall& c) { c.RetI(rtl::DayOfWeek(c.F(0))); }},
      // Monday 1 .. Sunday 7, where DayOfWeek counts Sunday 1 .. Saturday 7.
      {"ISODAYOFWEEK", "function ISODayOfWeek(const DateTime: TDateTime): Word;",
       [](NativeCall& c) { c.RetI((rtl::DayOfWeek(c.F(0)) + 5) % 7 + 1); }},
      {"DATE", "function Date: TDateTime;", [](NativeCall& c) { c.RetF(rtl::Date()); }},
      {"TIME", "function Time: TDateTime;", [](NativeCall& c) { c.RetF(rtl::Time()); }},
      {"NOW", "function Now: TDateTime;", [](NativeCall& c) { c.RetF(rtl::Now()); }},
      {"DATETIMETOUNIX", "function DateTimeToUnix(D: TDateTime): Int64;",
       [](NativeCall& c) { c.RetI(rtl::DateTimeToUnix(c.F(0))); }},
      {"UNIXTODATETIME", "function UnixToDateTime(U: Int64): TDateTime;",
       [](NativeCall& c) { c.RetF(rtl::UnixToDateTime(c.I(0))); }},
      {"DATETOSTR", "function DateToStr(D: TDateTime): string;",
       [](NativeCall& c) { c.RetS(rtl::DateToStr(c.F(0))); }},
      {"FORMATDATETIME", "function FormatDateTime(const Fmt: string; D: TDateTime): string;",
       [](NativeCall& c) { c.RetS(rtl::FormatDateTime(std::string_view(c.S(0)), c.F(1))); }},
      {"STRTODATE", "function StrToDate(const s: string): TDateTime;",
       [](NativeCall& c) { c.RetF(rtl::StrToDate(std::string_view(c.S(0)))); }},
  };
  return kRoutines;
}

}  // namespace

void DeclareDateTimeRoutines(Engine& engine) {
  for (auto& r : DateRoutines()) engine.DeclareRoutine(r.decl);
}

void BindDateTimeRoutines(Engine& engine) {
  for (auto& r : DateRoutines()) engine.BindRoutine(r.name, r.fn);
}

}  // namespace script

// The date and time import over rtl's TDateTime routines.
#include "script/DateUtilsImport.h"
#include "script/SysRoutines.h"

#include "rtl/DateTime.h"

#include <vector>

namespace script {

namespace {

struct DateRoutine {
  const char* decl;
  NativeFn fn;
};

// The routines the system routines also offer run the system's own native
// functions, so a script behaves the same whichever declaration it meets;
// only the routines the system lacks are implemented here.

const std::vector<DateRoutine>& DateRoutines() {
  static const std::vector<DateRoutine> kRoutines = {
      {"function EncodeDate(Year, Month, Day: Word): TDateTime;", SystemRoutine("EncodeDate")},
      {"function EncodeTime(Hour, Min, Sec, MSec: Word): TDateTime;", SystemRoutine("EncodeTime")},
      {"function TryEncodeDate(Year, Month, Day: Word; var Date: TDateTime): Boolean;",
       [](NativeCall& c) {
         rtl::TDateTime d = 0;
         bool ok = rtl::TryEncodeDate(int(c.I(0)), int(c.I(1)), int(c.I(2)), d);
         // A failed encoding leaves the variable as it was.
         if (ok) c.args[3]->d = d;
         c.RetB(ok);
       }},
      {"function TryEncodeTime(Hour, Min, Sec, MSec: Word; var Time: TDateTime): Boolean;",
       [](NativeCall& c) {
         rtl::TDateTime t = 0;
         bool ok = rtl::TryEncodeTime(int(c.I(0)), int(c.I(1)), int(c.I(2)), int(c.I(3)), t);
         if (ok) c.args[4]->d = t;
         c.RetB(ok);
       }},
      {"procedure DecodeDate(const DateTime: TDateTime; var Year, Month, Day: Word);", SystemRoutine("DecodeDate")},
      {"procedure DecodeTime(const DateTime: TDateTime; var Hour, Min, Sec, MSec: Word);", SystemRoutine("DecodeTime")},
      {"function DayOfWeek(const DateTime: TDateTime): Word;", SystemRoutine("DayOfWeek")},
      // Monday 1 .. Sunday 7, where DayOfWeek counts Sunday 1 .. Saturday 7.
      {"function ISODayOfWeek(const DateTime: TDateTime): Word;",
       [](NativeCall& c) { c.RetI((rtl::DayOfWeek(c.F(0)) + 5) % 7 + 1); }},
      {"function Date: TDateTime;", SystemRoutine("Date")},
      {"function Time: TDateTime;", SystemRoutine("Time")},
      {"function Now: TDateTime;", SystemRoutine("Now")},
      {"function DateTimeToUnix(D: TDateTime): Int64;",
       [](NativeCall& c) { c.RetI(rtl::DateTimeToUnix(c.F(0))); }},
      {"function UnixToDateTime(U: Int64): TDateTime;",
       [](NativeCall& c) { c.RetF(rtl::UnixToDateTime(c.I(0))); }},
      {"function DateToStr(D: TDateTime): string;", SystemRoutine("DateToStr")},
      {"function FormatDateTime(const Fmt: string; D: TDateTime): string;", SystemRoutine("FormatDateTime")},
      {"function StrToDate(const s: string): TDateTime;", SystemRoutine("StrToDate")},
  };
  return kRoutines;
}

}  // namespace

void DeclareDateTimeRoutines(Engine& engine) {
  for (auto& r : DateRoutines()) engine.DeferRoutine(r.decl);
}

void BindDateTimeRoutines(Engine& engine) {
  for (auto& r : DateRoutines()) engine.BindRoutine(DeclaredRoutineName(r.decl), r.fn);
}

}  // namespace script

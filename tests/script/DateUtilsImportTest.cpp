// Check: the date and time import gives the right dates, times, texts and errors whether it is attached as a plug-in, called directly, or both (registered twice over the system routines of the same names).
#include "script/DateUtilsImport.h"
#include "script/Engine.h"

#include "rtl/DateTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace script;

namespace {

// Both attaches the plug-in and also calls the import's declare and bind routines from the engine
// hooks, so every name is registered twice.
enum class Registration { Plugin, Direct, Both };

// Runs `body` with the import registered the given way; the log, or the
// compile messages / runtime error when it fails.
std::vector<std::string> RunWith(Registration how, const std::string& body) {
  // Built fresh on each call so no registration carries over between runs.
  Engine e;
  TIFPS3CE_DateUtils plugin;
  std::vector<std::string> log;
  if (how != Registration::Direct) e.Plugins.push_back(&plugin);
  if (how != Registration::Plugin) {
    e.OnCompImport = [](Engine& en) { DeclareDateTimeRoutines(en); };
    e.OnExecImport = [](Engine& en) { BindDateTimeRoutines(en); };
  }
  // Log is declared in every mode, apart from the import.
  e.OnCompile = [&](Engine& en) {
    en.DeclareAndBind("procedure Log(const s: string);", [&](NativeCall& c) { log.push_back(c.S(0)); });
  };
  e.Script = body;
  // On a compile failure, the messages take the log's place, so a case can expect message text.
  if (!e.Compile()) {
    for (auto& m : e.Messages()) log.push_back(m.FullText());
    return log;
  }
  // The runtime error follows whatever lines were logged before it.
  if (!e.Execute()) log.push_back("error: " + e.Error().text);
  return log;
}

struct DateCase {
  const char* body;
  std::vector<std::string> expected;
};

// Worked values: Sunday gives DayOfWeek 1 and ISODayOfWeek 7, so "17"; 1970-01-02 plus 1 second is
// 86400 + 1 = 86401; 365 days from 1970 lands on 1971-01-01; 18:00 is 0.75 of a day; a failed Try
// call leaves its variable at the 1 or 2 set before.
const DateCase kCases[] = {
    {"begin Log(FormatDateTime('yyyy-mm-dd hh:nn:ss.zzz', EncodeDate(2024, 2, 29) + EncodeTime(13, 5, 9, 7))); end.",
     {"2024-02-29 13:05:09.007"}},
    {"var d: TDateTime;\nbegin\n  d := 1;\n  if not TryEncodeDate(2023, 2, 29, d) then Log(FloatToStr(d));\n"
     "  if TryEncodeDate(2024, 2, 29, d) then Log(DateToStr(d));\nend.",
     {"1", "2024-02-29"}},
    {"var t: TDateTime;\nbegin\n  t := 2;\n  if not TryEncodeTime(24, 0, 0, 0, t) then Log(FloatToStr(t));\n"
     "  if TryEncodeTime(18, 0, 0, 0, t) then Log(FloatToStr(t));\nend.",
     {"2", "0.75"}},
    {"var y, m, d, h, n, s, z: Word;\nbegin\n  DecodeDate(EncodeDate(1999, 12, 31), y, m, d);\n"
     "  DecodeTime(EncodeTime(23, 59, 58, 999), h, n, s, z);\n"
     "  Log(Format('%d %d %d %d %d %d %d', [y, m, d, h, n, s, z]));\nend.",
     {"1999 12 31 23 59 58 999"}},
    // 2024-01-07 is a Sunday, 2024-01-08 a Monday.
    {"begin\n  Log(IntToStr(DayOfWeek(EncodeDate(2024, 1, 7))) + IntToStr(ISODayOfWeek(EncodeDate(2024, 1, 7))));\n"
     "  Log(IntToStr(DayOfWeek(EncodeDate(2024, 1, 8))) + IntToStr(ISODayOfWeek(EncodeDate(2024, 1, 8))));\nend.",
     {"17", "21"}},
    {"begin\n  Log(IntToStr(DateTimeToUnix(EncodeDate(1970, 1, 2) + EncodeTime(0, 0, 1, 0))));\n"
     "  Log(DateToStr(UnixToDateTime(365 * 86400)));\n  Log(IntToStr(DateTimeToUnix(EncodeDate(1969, 12, 31))));\nend.",
     {"86401", "1971-01-01", "-86400"}},
    {"begin\n  if StrToDate('2024-03-04') = EncodeDate(2024, 3, 4) then Log('same');\n"
     "  Log(DateToStr(StrToDate(DateToStr(EncodeDate(2001, 9, 9)))));\nend.",
     {"same", "2001-09-09"}},
    {"var d: TDateTime;\nbegin\n  try d := EncodeDate(2023, 2, 29); except Log(ExceptionMessage); end;\n"
     "  try d := EncodeTime(25, 0, 0, 0); except Log(ExceptionMessage); end;\n"
     "  try d := StrToDate('xyz'); except Log(ExceptionMessage); end;\n  Log('after');\nend.",
     {"Invalid argument to date encode", "Invalid argument to time encode", "'xyz' is not a valid date",
      "after"}},
};

// Every case must give the same log in all three modes.
TEST(DateUtilsImport, RoutinesGiveTheSameResultsHoweverTheImportIsRegistered) {
  for (Registration how : {Registration::Plugin, Registration::Direct, Registration::Both})
    for (auto& c : kCases) EXPECT_EQ(RunWith(how, c.body), c.expected) << int(how) << "\n" << c.body;
}

// 2024-01-01 is a Monday, so ISO day 1; an engine with nothing registered cannot compile the same
// body.
TEST(DateUtilsImport, TheImportBringsTheNamesTheSystemRoutinesLack) {
  const char* body = "var d: TDateTime;\nbegin if TryEncodeDate(2024, 1, 1, d) then Log(IntToStr(ISODayOfWeek(d))); end.";
  EXPECT_EQ(RunWith(Registration::Plugin, body), std::vector<std::string>{"1"});
  Engine bare;
  bare.Script = body;
  EXPECT_FALSE(bare.Compile());
}

TEST(DateUtilsImport, TheClockRoutinesReadTheSystemClock) {
  Engine e;
  TIFPS3CE_DateUtils plugin;
  e.Plugins.push_back(&plugin);
  e.Script = "var n, d, t: TDateTime;\nbegin n := Now; d := Date; t := Time; end.";
  ASSERT_TRUE(e.Compile());
  // Clock readings taken before and after the run bracket the script's Now.
  double before = rtl::Now();
  ASSERT_TRUE(e.Execute());
  double after = rtl::Now();
  double n = e.Variable("n").Float(), d = e.Variable("d").Float(), t = e.Variable("t").Float();
  EXPECT_GE(n, before);
  EXPECT_LE(n, after);
  // Date has no time part and falls on the day of one of the two readings.
  EXPECT_EQ(d, std::trunc(d));
  EXPECT_GE(d, std::trunc(before));
  EXPECT_LE(d, std::trunc(after));
  EXPECT_GE(t, 0.0);
  EXPECT_LT(t, 1.0);
  // The time must reach the time of day of the first reading only when the run stayed within one
  // day; after midnight it can be as low as 0.
  EXPECT_GE(t, std::trunc(before) == std::trunc(after) ? before - std::trunc(before) : 0.0);
}

}  // namespace

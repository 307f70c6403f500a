// Check: a system routine is found by its declared name in any case, declaration texts give the name bindings are keyed by, and an unknown name is refused.
#include "script/SysRoutines.h"

#include <gtest/gtest.h>

#include <cctype>
#include <stdexcept>
#include <string>

using namespace script;

TEST(SysRoutines, DeclaredRoutineNameIsTheIdentifierAfterTheKeyword) {
  struct Case {
    const char* decl;
    const char* name;
  };
  const Case cases[] = {
      {"function Now: TDateTime;", "NOW"},
      {"procedure DecodeDate(const DateTime: TDateTime; var Year, Month, Day: Word);", "DECODEDATE"},
      {"  \tFunction  __CopyS(const s: string): string;", "__COPYS"},
      {"procedure Log_2;", "LOG_2"},
      // Any blank the compiler skips, a line break too.
      {"\r\n  procedure\nAfterBreak;", "AFTERBREAK"},
  };
  for (const Case& c : cases) EXPECT_EQ(DeclaredRoutineName(c.decl), c.name) << c.decl;
}

TEST(SysRoutines, EveryRoutineIsFoundByItsDeclaredNameInAnyCase) {
  for (auto& r : SystemRoutines()) {
    std::string name = DeclaredRoutineName(r.decl);
    ASSERT_FALSE(name.empty()) << r.decl;
    std::string lower = name;
    for (char& ch : lower) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    // Bindings of the same routine share one native function object.
    EXPECT_EQ(&SystemRoutine(name), &r.fn) << r.decl;
    EXPECT_EQ(&SystemRoutine(lower), &r.fn) << r.decl;
  }
}

TEST(SysRoutines, AnUnknownNameIsRefused) {
  EXPECT_THROW(SystemRoutine("ISODayOfWeek"), std::logic_error);
  EXPECT_THROW(SystemRoutine(""), std::logic_error);
}

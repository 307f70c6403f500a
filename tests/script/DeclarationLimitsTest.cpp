// Check: what a lazy compiler keeps of the host's declarations until a script names them is held safely: a deferred
// routine takes only text that outlives the compiler, and a class with more member rows than a class has numbers for
// is a compile error naming the class, at once or kept, instead of an exception out of the compile.
#include "script/Compiler.h"
#include "script/Engine.h"
#include "script/ImportRow.h"
#include "script/ImportTable.h"
#include "script/Program.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <string_view>

using namespace script;

namespace {

template <class Text>
concept Deferrable = requires(Compiler& c, Engine& e, Text t) {
  c.DeferRoutine(t);
  e.DeferRoutine(t);
};

TEST(DeclarationLimits, ADeferredRoutineTakesOnlyTextThatOutlivesTheCompiler) {
  // The text is read when a script first names the routine, long after the
  // call: a computed string would be gone by then.
  static_assert(Deferrable<const char*>);
  static_assert(!Deferrable<std::string>);
  static_assert(!Deferrable<const std::string&>);
  static_assert(!Deferrable<std::string_view>);

  Compiler c{Compiler::Lazy{}};
  static const char kText[] = "function Deferred(N: Integer): Integer;";
  ASSERT_TRUE(c.DeferRoutine(kText));
  Program p;
  ASSERT_TRUE(c.Compile("var I: Integer; begin I := Deferred(2); end.", p, false));
  ASSERT_EQ(p.natives.size(), 1u);
  EXPECT_EQ(p.natives[0].name, "DEFERRED");
}

// Rows "Function M0 : Integer" .. of a class; the texts stay for the process.
std::vector<ImportRow> Rows(int n) {
  static std::deque<std::string> texts;
  std::vector<ImportRow> rows;
  for (int i = 0; i < n; ++i) rows.push_back(DeclaredOnly(texts.emplace_back("Function M" + std::to_string(i) + " : Integer").c_str()));
  return rows;
}

TEST(DeclarationLimits, AClassWithMoreRowsThanItHasNumbersForIsACompileError) {
  static const ClassRows full(Rows(4096));
  static const ClassRows over(Rows(4097));
  struct Case {
    const ClassRows* rows;
    const char* member;
    bool keepDeclarations;
    bool compiles;
  };
  const Case cases[] = {
      {&full, "M4095", false, true},
      {&full, "M4095", true, true},
      {&over, "M0", false, false},
      {&over, "M4096", false, false},
      {&over, "M0", true, false},
  };
  for (const Case& k : cases) {
    Compiler c{Compiler::Lazy{}};
    int32_t cls = c.DeclareClass(c.LookupClass("TObject"), "TBig");
    ASSERT_TRUE(c.DeferRows(cls, *k.rows));
    std::string script = std::string("var B: TBig; I: Integer; begin I := B.") + k.member + "; end.";
    SCOPED_TRACE(script + (k.keepDeclarations ? " (declarations kept)" : ""));
    Program p;
    bool ok = false;
    ASSERT_NO_THROW(ok = c.Compile(script, p, k.keepDeclarations));
    EXPECT_EQ(ok, k.compiles);
    std::string texts;
    for (const CompilerMessage& m : c.Messages()) texts += m.FullText() + "\n";
    EXPECT_EQ(texts.find("Unable to register type TBig") != std::string::npos, !k.compiles) << texts;
    if (k.compiles) {
      ASSERT_EQ(p.natives.size(), 1u);
      EXPECT_EQ(p.natives[0].name, std::string("TBIG.") + k.member);
    }
  }
}

}  // namespace

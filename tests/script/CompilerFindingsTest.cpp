// Check: inputs the compiler fuzzer found stay fixed (kept small, as source text).
#include "script/Engine.h"

#include <gtest/gtest.h>

using namespace script;

// A Boolean "and"/"or" with a Variant or constant operand recursed between
// the short-circuit code and the condition code until the stack ran out.
TEST(CompilerFindings, BooleanWithVariantOperandInConditionCompiles) {
  Engine e;
  std::vector<std::string> out;
  e.OnCompile = [&](Engine& en) {
    en.DeclareAndBind("procedure Writeln(s: string);", [&](NativeCall& c) { out.push_back(c.S(0)); });
  };
  e.Script =
      "var b: Boolean; v: Variant;\n"
      "begin\n"
      "  v := True; b := True;\n"
      "  if b and v then Writeln('a');\n"
      "  if b and True then Writeln('b');\n"
      "  if (b or v) and not b then Writeln('c');\n"
      "end.";
  ASSERT_TRUE(e.Compile());
  ASSERT_TRUE(e.Execute());
  EXPECT_EQ(out, (std::vector<std::string>{"a", "b"}));
}

// Check: long condition chains, deep nests of calls that pick their form by
// an argument's type and flat operator chains of 20,000 and more terms
// compile (each node once: before, each of them took exponential time or ran
// the native stack out) and compute what they should; nesting beyond the
// limits is refused as "Expression too complex", never a crash.
#include "ScriptFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace script;

namespace {

struct CompileScale : ScriptFixture {
  void SetUp() override {
    engine.OnCompile = [this](Engine& e) { DeclareLog(e); };
  }
};

std::string Join(int n, const std::string& sep, const std::function<std::string(int)>& term) {
  std::string s;
  for (int k = 0; k < n; ++k) s += (k ? sep : "") + term(k);
  return s;
}

// 200 terms, mixing and, or, not and comparisons: each true only for the
// values it names, so a wrong jump gives a wrong answer.
TEST_F(CompileScale, TwoHundredTermConditionChain) {
  std::string cond = Join(200, " and ", [](int k) {
    if (k % 3 == 0) return "(b or (i = " + std::to_string(k) + "))";
    if (k % 3 == 1) return "not (i = " + std::to_string(k) + ")";
    return "(i <> " + std::to_string(k) + ")";
  });
  std::string text = "var i: Integer; b: Boolean;\nbegin\n  b := True;\n"
                     "  for i := 0 to 300 do\n"
                     "    if " + cond + " then else Log(IntToStr(i));\n"
                     "  b := False;\n  i := 250;\n"
                     "  if not (" + cond + ") then Log('none');\n"
                     "  b := " + Join(200, " or ", [](int k) { return "(i = " + std::to_string(k * 5) + ")"; }) + ";\n"
                     "  if b then Log('or');\n"
                     "end.";
  ASSERT_TRUE(Run(text));
  std::vector<std::string> want;
  for (int i = 0; i <= 300; ++i)
    if (i < 200 && i % 3 != 0) want.push_back(std::to_string(i));
  want.push_back("none");
  want.push_back("or");
  EXPECT_EQ(log, want);
}

// Copy and Pos choose their 8-bit or wide form by their argument's type:
// 50 levels of them inside each other.
TEST_F(CompileScale, FiftyDeepNestOfCallsTypedByTheirArguments) {
  std::string e = "s";
  for (int k = 0; k < 50; ++k) e = "Copy(" + e + " + 'a', Pos('y', s), 30)";
  std::string w = "w";
  for (int k = 0; k < 50; ++k)
    w = "Copy(" + w + " + 'b', Pos('b', " + (k % 2 ? std::string("w") : std::string("'ab'")) + "), 9)";
  ASSERT_TRUE(Run("var s: string; w: WideString;\nbegin\n  s := 'xyz';\n  w := 'abcdefghijklmnop';\n  Log(" + e +
                  ");\n  Log(" + w + ");\nend."));
  EXPECT_EQ(log, (std::vector<std::string>{"aaa", std::string(9, 'b')}));
}

struct FlatChain {
  const char* name;
  std::string decl;   // var declarations
  std::string stmt;   // statements, the chain among them
  std::string want;   // the line logged
};

TEST_F(CompileScale, FlatChainsOfTwentyThousandOperators) {
  const int n = 20000;
  int64_t sum = 3;  // 3 - 1 + 3 - 1 ...
  for (int k = 0; k < n - 1; ++k) sum += k % 2 ? 3 : -1;
  std::vector<FlatChain> cases = {
      {"integer +", "i: Integer;", "i := 1;\n i := " + Join(n, " + ", [](int) { return "i"; }) + ";\n Log(IntToStr(i));",
       std::to_string(n)},
      {"constant + and -", "i: Int64;",
       "i := 3 " + Join(n - 1, " ", [](int k) { return k % 2 ? "+ 3" : "- 1"; }) + ";\n Log(IntToStr(i));",
       std::to_string(sum)},
      {"and in a condition", "i: Integer;",
       "i := 5;\n if " + Join(n, " and ", [](int) { return "(i > 0)"; }) + " then Log('yes') else Log('no');", "yes"},
      {"or as a value", "i: Integer; b: Boolean;",
       "i := 5;\n b := " + Join(n, " or ", [](int k) { return "(i = " + std::to_string(k + 10) + ")"; }) +
           ";\n if b then Log('yes') else Log('no');",
       "no"},
      {"string +", "s, t: string;",
       "t := 'ab';\n s := " + Join(n, " + ", [](int k) { return k % 2 ? "t" : "'c'"; }) +
           ";\n Log(IntToStr(Length(s)));",
       std::to_string(n / 2 + n)},
      // b xor c or c xor c ...: the short-circuit or and the xor alternate.
      {"xor and or alternating", "b, c: Boolean;",
       "b := True; c := False;\n b := b " + Join(n, " ", [](int k) { return k % 2 ? "or c" : "xor c"; }) +
           ";\n if b then Log('yes') else Log('no');",
       "yes"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    ASSERT_TRUE(Run("var " + c.decl + "\nbegin\n " + c.stmt + "\nend."));
    EXPECT_EQ(log, std::vector<std::string>{c.want});
  }
}

// An else-if chain is a list of branches, not nesting: 2,000 of them
// compile, and each value takes its own branch.
TEST_F(CompileScale, ElseIfChainOfTwoThousandBranches) {
  const int n = 2000;
  std::string text = "var i, r: Integer; s: string;\nbegin\n  for i := 0 to " + std::to_string(n) + " do begin\n"
                     "    s := IntToStr(i);\n"
                     "    if i = 0 then r := 0\n";
  for (int k = 1; k < n; ++k)
    text += "    else if (i = " + std::to_string(k) + ") and (s <> '') then r := r + " + std::to_string(k) + "\n";
  text += "    else r := r - 1;\n  end;\n  Log(IntToStr(r));\nend.";
  ASSERT_TRUE(Run(text));
  EXPECT_EQ(log, std::vector<std::string>{std::to_string(int64_t(n) * (n - 1) / 2 - 1)});
}

// An integer expression whose code makes 300 types (each untyped set
// constructor is one): three of its terms are true for i = 3, so it is
// base + 3.
std::string TypeMakingSum(int base) {
  return std::to_string(base) + " + " +
         Join(300, " + ", [](int k) { return "Ord(i in [" + std::to_string(k % 100) + "])"; });
}

// A subscript whose code makes many types while the array's own type is in
// use: the element written and read is the one the bounds name, for a
// variable, a record field and a value, in arrays that do not start at 0
// (the sanitizer run sees a read of the type table's old storage).
TEST_F(CompileScale, SubscriptThatAddsTypesKeepsTheArraysBounds) {
  std::string ix = TypeMakingSum(3);
  std::string text = "type TArr = array[2..9] of Integer;\n"
                     "var a: TArr; r: record b: TArr; end; i, k: Integer;\n"
                     "function F(const x: TArr): TArr; begin Result := x; end;\n"
                     "begin\n  i := 3;\n"
                     "  a[" + ix + "] := 7;\n  r.b[" + ix + "] := 8;\n"
                     "  for k := 2 to 9 do Log(IntToStr(a[k]) + IntToStr(r.b[k]));\n"
                     "  Log(IntToStr(a[" + ix + "]) + IntToStr(F(r.b)[" + ix + "]));\n"
                     "end.";
  ASSERT_TRUE(Run(text));
  EXPECT_EQ(log, (std::vector<std::string>{"00", "00", "00", "00", "78", "00", "00", "00", "78"}));
}

// The same for the start and count of Copy of an open array, whose result
// type is made from the array's element type after them.
TEST_F(CompileScale, CopyArgumentsThatAddTypesKeepTheElementType) {
  std::string text = "var i: Integer; d: array of Integer;\n"
                     "procedure P(const a: array of Integer);\n"
                     "var c: array of Integer;\n"
                     "begin\n  c := Copy(a, " + TypeMakingSum(0) + ", " + TypeMakingSum(-1) + ");\n"
                     "  Log(IntToStr(Length(c)) + ' ' + IntToStr(c[0]) + ' ' + IntToStr(c[1]));\nend;\n"
                     "begin\n  SetLength(d, 9);\n  for i := 0 to 8 do d[i] := i * 10;\n  i := 3;\n  P(d);\nend.";
  ASSERT_TRUE(Run(text));
  EXPECT_EQ(log, std::vector<std::string>{"2 30 40"});
}

TEST_F(CompileScale, NestingPastTheLimitIsTooComplex) {
  const int n = 5000;
  std::vector<std::string> texts = {
      "var i: Integer;\nbegin\n i := " + std::string(n, '(') + "1" + std::string(n, ')') + ";\nend.",
      "var i: Integer;\nbegin\n i := " + Join(n, "", [](int) { return "Abs("; }) + "1" + std::string(n, ')') + ";\nend.",
      "var b: Boolean;\nbegin\n b := " + Join(n, "", [](int) { return "not "; }) + "True;\nend.",
  };
  for (auto& t : texts) {
    EXPECT_FALSE(Compile(t));
    EXPECT_NE(Messages().find("Expression too complex"), std::string::npos) << Messages();
  }
}

}  // namespace

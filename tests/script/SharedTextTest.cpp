// Check: a string constant and a const string argument of a native routine
// are the script's one text, not copies made at every load and call, and
// sharing them changes nothing a script sees: a variable that holds a
// constant changes alone, and a native routine keeps the text it was given
// while the call changes or frees the variable it came from.
#include "script/Binding.h"

#include "ScriptFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

using namespace script;

namespace {

template <class R, class... A, class F>
NativeFn Typed(F f) {
  return bind::FnPartsOf<R, std::tuple<A...>>::template Fn<0>(std::move(f));
}

struct SharedText : ScriptFixture {
  void SetUp() override {
    engine.OnCompile = [this](Engine& e) {
      DeclareLog(e);
      e.DeclareType("TChange", "procedure");
      // Whether both arguments are one text in memory.
      e.DeclareAndBind("function SameW(const a, b: WideString): Boolean;",
                       Typed<bool, const std::u16string&, const std::u16string&>(
                           [](const std::u16string& a, const std::u16string& b) { return a.data() == b.data(); }));
      e.DeclareAndBind("function SameA(const a, b: string): Boolean;",
                       Typed<bool, const std::string&, const std::string&>(
                           [](const std::string& a, const std::string& b) { return a.data() == b.data(); }));
      // Runs the handler, then gives back the text it was called with.
      e.DeclareAndBind("function ThroughW(const a: WideString; Change: TChange): WideString;",
                       Typed<std::u16string, const std::u16string&, classes::TEvent<void()>>(
                           [](const std::u16string& a, classes::TEvent<void()> change) {
                             change();
                             return a;
                           }));
      e.DeclareAndBind("function ThroughA(const a: string; Change: TChange): string;",
                       Typed<std::string, const std::string&, classes::TEvent<void()>>(
                           [](const std::string& a, classes::TEvent<void()> change) {
                             change();
                             return a;
                           }));
    };
  }
};

}  // namespace

TEST_F(SharedText, AConstantLoadedAgainAndAConstArgumentAreTheSameText) {
  for (const char* type : {"WideString", "string"}) {
    const std::string same = std::string(type) == "string" ? "SameA" : "SameW";
    ASSERT_TRUE(Run(std::string("var s, t: ") + type + "; i: Integer;\n" +
                    "begin\n"
                    "  for i := 1 to 2 do begin\n"
                    "    s := 'a constant longer than a short text';\n"
                    "    if i = 1 then t := s;\n"
                    "  end;\n"
                    "  if " + same + "(s, t) then Log('shared');\n"
                    "  if " + same + "(s, s) then Log('one argument');\n"
                    "  s := s + '!';\n"
                    "  if not " + same + "(s, t) then Log('changed alone');\n"
                    "end."))
        << engine.RuntimeErrorLine();
    EXPECT_EQ(log, (std::vector<std::string>{"shared", "one argument", "changed alone"})) << type;
    log.clear();
  }
}

TEST_F(SharedText, AVariableHoldingAConstantChangesAlone) {
  struct Case {
    const char* change;  // of s, which holds the constant
    const char* want;    // s afterwards
  } cases[] = {
      {"s[1] := 'X'", "Xonstant text"},
      {"SetLength(s, 3)", "con"},
      {"s := s + '!'", "constant text!"},
      {"Delete(s, 1, 9)", "text"},
      {"Insert('a ', s, 1)", "a constant text"},
  };
  for (const char* type : {"WideString", "string"}) {
    for (const Case& c : cases) {
      ASSERT_TRUE(Run(std::string("var s, u: ") + type + "; i: Integer;\n" +
                      "begin\n"
                      "  for i := 1 to 3 do begin\n"
                      "    s := 'constant text';\n"
                      "    " + c.change + ";\n"
                      "    u := u + s + '|';\n"
                      "  end;\n"
                      "  Log(u);\n"
                      "  Log('constant text');\n"
                      "end."))
          << engine.RuntimeErrorLine();
      const std::string want = c.want + std::string("|");
      EXPECT_EQ(log, (std::vector<std::string>{want + want + want, "constant text"})) << type << " " << c.change;
      log.clear();
    }
  }
}

TEST_F(SharedText, ANativeRoutineKeepsItsArgumentWhileTheCallChangesTheVariable) {
  struct Case {
    const char* change;  // of s, in the handler the routine runs
  } cases[] = {{"s := 'other'"}, {"s[1] := 'X'"}, {"s := ''"}, {"SetLength(s, 2)"}};
  for (const char* type : {"WideString", "string"}) {
    const std::string through = std::string(type) == "string" ? "ThroughA" : "ThroughW";
    for (const Case& c : cases) {
      ASSERT_TRUE(Run(std::string("var s, r: ") + type + ";\n" +
                      "procedure Change;\nbegin\n  " + c.change + ";\nend;\n"
                      "begin\n"
                      "  s := 'made at run time ' + IntToStr(42);\n"
                      "  r := " + through + "(s, @Change);\n"
                      "  Log(r);\n"
                      "  r := " + through + "('a constant as it stands', @Change);\n"
                      "  Log(r);\n"
                      "end."))
          << engine.RuntimeErrorLine();
      EXPECT_EQ(log, (std::vector<std::string>{"made at run time 42", "a constant as it stands"})) << type << " " << c.change;
      log.clear();
    }
  }
}

// Check: one table drives both registration halves, so what a script engine
// declares it also binds under the same name; designer-only rows reach only
// engines that register the design halves; every row of the library's table
// names one routine. (The library's rows run in the task lists' tests, whose
// engine declares the types the rows name.)
#include "scriptlib/functions/FunctionRegistration.h"

#include "script/SysRoutines.h"

#include "ScriptFixture.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace script;
using scriptlib::ScriptFunction;
using Names = std::vector<std::string>;

namespace {

// A small table of the library's shape: two routines for every script, one
// for the designer only, and one var parameter.
std::vector<std::string> calls;
const ScriptFunction kTestTable[] = {
    {"function Twice(N: Integer): Integer;", scriptlib::Native([](int32_t n) { return 2 * n; })},
    {"procedure SendKeys(const Keys: WideString; var Sent: Integer);",
     scriptlib::Native([](const std::u16string& keys, int32_t& sent) {
       calls.push_back("SendKeys");
       sent = int32_t(keys.size());
     })},
    {"function BeginWindowSelect: Boolean;", scriptlib::Native([] {
       calls.push_back("BeginWindowSelect");
       return true;
     }),
     true},
};

// An engine set up as the designer's form-script engine (design rows too) or
// as a task engine (the runtime rows only), over the test table.
struct TableEngine : ScriptFixture {
  void SetUpWith(bool designer) {
    calls.clear();
    engine.OnCompImport = [designer](Engine& e) {
      scriptlib::DeclareFunctions(e, kTestTable, false);
      if (designer) scriptlib::DeclareFunctions(e, kTestTable, true);
    };
    engine.OnExecImport = [this, designer](Engine& e) {
      scriptlib::BindFunctions(e, kTestTable, false);
      if (designer) scriptlib::BindFunctions(e, kTestTable, true);
      BindLog(e);
    };
    engine.OnCompile = [this](Engine& e) { DeclareLog(e); };
  }
};

}  // namespace

TEST_F(TableEngine, FormScriptsSeeTheDesignRowsAndAnySpellingOfANameCallsIt) {
  SetUpWith(true);
  ASSERT_TRUE(Run(R"(
var n: Integer;
begin
  if BeginWindowSelect then Log(IntToStr(Twice(21)));
  SendKeys('abc', n); Log(IntToStr(n));
  SENDKEYS('abcd', n); Log(IntToStr(n));
  sendkeys('', n); Log(IntToStr(n));
end.)")) << engine.RuntimeErrorLine();
  EXPECT_EQ(log, (Names{"42", "3", "4", "0"}));
  EXPECT_EQ(calls, (Names{"BeginWindowSelect", "SendKeys", "SendKeys", "SendKeys"}));
}

TEST_F(TableEngine, TaskScriptsDoNotKnowTheDesignRows) {
  SetUpWith(false);
  EXPECT_FALSE(Compile("begin BeginWindowSelect; end."));
  EXPECT_NE(Messages().find("Unknown identifier 'BeginWindowSelect'"), std::string::npos) << Messages();
  EXPECT_TRUE(Run("begin Log(IntToStr(Twice(2))); end.")) << engine.RuntimeErrorLine();
  EXPECT_EQ(log, (Names{"4"}));
}

TEST_F(TableEngine, ACompiledScriptLoadsAgainFromTheBindingsAlone) {
  SetUpWith(true);
  ASSERT_TRUE(Compile("var n: Integer; begin SendKeys('xy', n); Log(IntToStr(Twice(n))); end.")) << Messages();
  const std::string image = engine.Image();
  // The run-time half runs again at load: every name the script uses is
  // found among the bindings the table made.
  ASSERT_TRUE(engine.LoadImage(image)) << engine.ImageError();
  ASSERT_TRUE(engine.Execute()) << engine.RuntimeErrorLine();
  EXPECT_EQ(log, (Names{"4"}));
}

TEST(ScriptFunctionTable, EveryRowNamesOneRoutineOnce) {
  std::set<std::string> seen;
  for (const ScriptFunction& f : scriptlib::ScriptFunctionTable()) {
    const std::string name = DeclaredRoutineName(f.declaration);
    EXPECT_FALSE(name.empty()) << f.declaration;
    EXPECT_TRUE(seen.insert(name).second) << "declared twice: " << name;
    EXPECT_TRUE(bool(f.native)) << name;
  }
}

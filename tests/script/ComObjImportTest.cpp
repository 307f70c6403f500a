// Check: scripts using the OLE declarations compile, hold IDispatch values as variants, and get the catchable "OLE automation is not available on this system" exception from both routines, also when the import is registered twice.
#include "script/ComObjImport.h"
#include "script/Engine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace script;

namespace {

// Compiles body with the OLE declarations and a Log procedure declared `registrations` times, then
// runs it, returning every logged line; on compile failure it returns the compiler messages
// instead, and a runtime error is appended as "error: " plus its text.
std::vector<std::string> RunOle(const std::string& body, int registrations = 1) {
  Engine e;
  std::vector<std::string> log;
  e.OnCompImport = [&](Engine& en) {
    for (int k = 0; k < registrations; ++k) DeclareOleObjectFunctions(en);
    en.DeclareAndBind("procedure Log(const s: string);", [&](NativeCall& c) { log.push_back(c.S(0)); });
  };
  e.OnExecImport = [&](Engine& en) {
    for (int k = 0; k < registrations; ++k) RegisterOleObjectFunctions(en);
  };
  e.Script = body;
  // Execution is skipped when compilation fails, so a test sees either messages or runtime output,
  // never both.
  if (!e.Compile()) {
    for (auto& m : e.Messages()) log.push_back(m.FullText());
    return log;
  }
  if (!e.Execute()) log.push_back("error: " + e.Error().text);
  return log;
}

const std::string kNoOle = "OLE automation is not available on this system";

TEST(ComObjImport, BothRoutinesRaiseACatchableException) {
  for (const char* routine : {"CreateOleObject", "GetActiveOleObject"}) {
    for (int registrations : {1, 2}) {
      // The expected log leaves out 'returned': the call raises before logging, the handler logs
      // the message, D stays empty, and copying it into V keeps V empty.
      std::string body = std::string("var V: Variant; D: IDispatch;\nbegin\n  try\n    D := ") + routine +
                         "('Excel.Application');\n    Log('returned');\n  except\n"
                         "    if ExceptionType = erException then Log(ExceptionMessage);\n  end;\n"
                         "  if VarIsEmpty(D) then Log('unset');\n  V := D;\n  if VarIsEmpty(V) then Log('variant');\nend.";
      EXPECT_EQ(RunOle(body, registrations), (std::vector<std::string>{kNoOle, "unset", "variant"}))
          << routine << " x" << registrations;
      // With no try block the exception ends execution, so 'no' is never logged and only the error
      // text comes back.
      std::string bare = std::string("var V: Variant;\nbegin\n  V := ") + routine + "('Word.Application');\n  Log('no');\nend.";
      EXPECT_EQ(RunOle(bare, registrations), std::vector<std::string>{"error: " + kNoOle}) << routine;
    }
  }
}

TEST(ComObjImport, WithoutTheDeclarationsTheNamesAreUnknown) {
  Engine e;
  // No import hook is set here, so the OLE names are never declared and compilation must fail.
  e.Script = "var V: Variant; begin V := CreateOleObject('x'); end.";
  EXPECT_FALSE(e.Compile());
}

}  // namespace

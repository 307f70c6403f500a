// Check: a compile that starts from a shared declaration set gives the same image, failures and results as one that declares everything itself; the set's plug-in hooks run once, not per compile, while run-time hooks and the host's events still run; a declaration that failed while making the set fails every compile from it; a host declaration that changes one of the set's types changes it for its own compile only; and compiled images keep only the types their program uses.
#include "script/Engine.h"
#include "script/Image.h"
#include "script/Program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace script;

namespace {

// Declares a unit's worth of types, constants, a class and routines, most
// of which a script never names; counts its compile-time calls.
struct UnitPlugin : TPSPlugin {
  int compileCalls = 0;
  int runtimeCalls = 0;
  void CompileImportEarly(Engine& e) override {
    ++compileCalls;
    for (int i = 0; i < 50; ++i) {
      std::string n = std::to_string(i);
      e.DeclareType("TUnused" + n, "record A" + n + ": Integer; B: string; end;");
      e.DeclareRoutine("function Unused" + n + "(const R: TUnused" + n + "; X: Double): WideString;");
    }
    e.DeclareType("TPair", "record Left, Right: Integer; end;");
    e.DeclareRoutine("function Sum(const P: TPair): Integer;");
    e.DeclareAndBind("function Triple(N: Integer): Integer;", [](NativeCall& c) { c.RetI(c.I(0) * 3); });
    e.DeclareClass(e.LookupClass("Exception"), "EUnitError");
    // Read as a member whose type is unknown: a failure the host can see.
    if (!e.DeclareClass(e.LookupClass("TObject"), "TWidget")->DeclareMethod("procedure Paint(C: TNoSuchCanvas)"))
      e.ReportDeclareFailure("TWidget: procedure Paint(C: TNoSuchCanvas)");
  }
  void RuntimeImportEarly(Engine& e, TPSRuntimeClassImporter&) override {
    ++runtimeCalls;
    e.BindRoutine("Sum", [](NativeCall& c) {
      ValueRef p = c.Arg(0);
      c.RetI(p.Field(0).Ordinal() + p.Field(1).Ordinal());
    });
  }
};

const char* kScript =
    "var P: TPair; Total: Integer; Caught: string;\n"
    "begin\n"
    "  P.Left := 4; P.Right := 5;\n"
    "  Total := Triple(Sum(P));\n"
    "  try\n"
    "    raise EUnitError.Create('bad');\n"
    "  except\n"
    "    on E: EUnitError do Caught := E.Message;\n"
    "  end;\n"
    "  Log(IntToStr(Total) + ' ' + Caught);\n"
    "end.";

struct Host {
  std::vector<std::string> log;
  void Attach(Engine& e) {
    e.OnCompile = [this](Engine& en) {
      en.DeclareAndBind("procedure Log(const s: string);", [this](NativeCall& c) { log.push_back(c.S(0)); });
    };
  }
};

std::vector<std::string> NativeNames(const Engine& e) {
  std::vector<std::string> names;
  for (auto& n : e.GetProgram()->natives) names.push_back(n.name);
  return names;
}

}  // namespace

TEST(DeclarationSet, CompilesAsTheHooksWouldAndRunsTheirHooksOnce) {
  UnitPlugin direct;
  Engine plain;
  Host plainHost;
  plain.Plugins = {&direct};
  plainHost.Attach(plain);
  plain.Script = kScript;
  ASSERT_TRUE(plain.Compile());
  ASSERT_TRUE(plain.Execute()) << plain.RuntimeErrorLine();

  UnitPlugin shared;
  auto set = DeclarationSet::Make({&shared}, nullptr);
  EXPECT_EQ(shared.compileCalls, 1);
  for (int round = 0; round < 2; ++round) {
    Engine e;
    Host host;
    UnitPlugin own;
    e.Plugins = {&own};
    e.Declarations = set;
    host.Attach(e);
    e.Script = kScript;
    ASSERT_TRUE(e.Compile()) << (e.Messages().empty() ? "" : e.Messages()[0].FullText());
    EXPECT_EQ(own.compileCalls, 0) << "the set holds what the plug-in declares";
    EXPECT_EQ(own.runtimeCalls, 1);
    // The same program; the engine's own compile numbers the types it
    // declares on the way in the order the script reaches them.
    EXPECT_EQ(NativeNames(e), NativeNames(plain));
    EXPECT_EQ(e.GetProgram()->routines.size(), plain.GetProgram()->routines.size());
    EXPECT_EQ(e.DeclareFailures(), plain.DeclareFailures());
    ASSERT_EQ(e.DeclareFailures().size(), 1u);
    ASSERT_TRUE(e.Execute()) << e.RuntimeErrorLine();
    EXPECT_EQ(host.log, plainHost.log);
    EXPECT_EQ(host.log, (std::vector<std::string>{"27 bad"}));
    // Each image runs in the other's engine too.
    ASSERT_TRUE(e.LoadImage(plain.Image())) << e.ImageError();
    ASSERT_TRUE(e.Execute()) << e.RuntimeErrorLine();
    EXPECT_EQ(host.log, (std::vector<std::string>{"27 bad", "27 bad"}));
  }
  EXPECT_EQ(shared.compileCalls, 1);
}

TEST(DeclarationSet, AFailedDeclarationFailsEveryCompileFromTheSet) {
  struct Broken : TPSPlugin {
    void CompileImportEarly(Engine& e) override { e.DeclareRoutine("function Broken(: Integer;"); }
  } broken;
  Engine reference;
  reference.Plugins = {&broken};
  reference.Script = "begin end.";
  ASSERT_FALSE(reference.Compile());

  auto set = DeclarationSet::Make({&broken}, nullptr);
  for (int round = 0; round < 2; ++round) {
    Engine e;
    e.Declarations = set;
    e.Script = "begin end.";
    ASSERT_FALSE(e.Compile());
    ASSERT_EQ(e.Messages().size(), 1u);
    EXPECT_EQ(e.Messages()[0].text, reference.Messages().back().text);
  }
}

TEST(DeclarationSet, AHostChangeToASetTypeStaysInItsOwnCompile) {
  UnitPlugin unit;
  auto set = DeclarationSet::Make({&unit}, nullptr);
  // TWidget descends from TObject in the set; assigning one to an
  // Exception compiles only where the host re-parents it.
  const char* script = "var W: TWidget; E: Exception;\nbegin\n  E := W;\nend.";
  for (bool reparent : {true, false, true}) {
    Engine e;
    e.Declarations = set;
    if (reparent)
      e.OnCompImport = [](Engine& en) { en.DeclareClass(en.LookupClass("EUnitError"), "TWidget"); };
    e.Script = script;
    EXPECT_EQ(e.Compile(), reparent) << (e.Messages().empty() ? "" : e.Messages()[0].FullText());
  }
}

TEST(KeepUsedTypes, AnImageCarriesItsOwnTypesNotTheHosts) {
  UnitPlugin unit;
  Engine e;
  Host host;
  e.Plugins = {&unit};
  host.Attach(e);
  e.Script = kScript;
  ASSERT_TRUE(e.Compile());
  const Program& p = *e.GetProgram();
  std::vector<std::string> names;
  for (const TypeInfo& t : p.types) names.push_back(t.name);
  auto has = [&](const std::string& n) { return std::find(names.begin(), names.end(), n) != names.end(); };
  EXPECT_TRUE(has("TPair"));
  EXPECT_TRUE(has("EUnitError")) << "exception classes stay for matching by name";
  for (int i = 0; i < 50; ++i) EXPECT_FALSE(has("TUnused" + std::to_string(i))) << i;
  EXPECT_LT(p.types.size(), size_t(TypeTable::tCount) + 30);

  // The image loads and runs in another engine as compiled.
  Engine other;
  Host otherHost;
  UnitPlugin otherUnit;
  other.Plugins = {&otherUnit};
  other.OnExecImport = [&](Engine& en) {
    en.BindRoutine("Log", [&](NativeCall& c) { otherHost.log.push_back(c.S(0)); });
    en.BindRoutine("Triple", [](NativeCall& c) { c.RetI(c.I(0) * 3); });
  };
  ASSERT_TRUE(other.LoadImage(e.Image())) << other.ImageError();
  ASSERT_TRUE(other.Execute()) << other.RuntimeErrorLine();
  EXPECT_EQ(otherHost.log, (std::vector<std::string>{"27 bad"}));
  EXPECT_EQ(ImageVersionOf(e.Image()), kImageVersion);
  EXPECT_EQ(ImageVersionOf("CVP"), 0u);
}

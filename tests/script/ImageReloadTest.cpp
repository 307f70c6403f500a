// Check: a compiled image that calls host routines declared with DeclareAndBind loads later without its source, in the same engine or in a new one that binds the names at run-time set-up, and fails with "Cannot Import" only where a name has no binding.
#include "script/Engine.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace script;

namespace {

const char* kScript =
    "var r: Integer; s: string;\n"
    "begin\n"
    "  r := Twice(21);\n"
    "  s := Tag('x');\n"
    "end.";

void DeclareHost(Engine& e) {
  e.DeclareAndBind("function Twice(n: Integer): Integer;", [](NativeCall& c) { c.RetI(c.I(0) * 2); });
  e.DeclareAndBind("function Tag(const s: string): string;", [](NativeCall& c) { c.RetS("<" + c.S(0) + ">"); });
}

// The native code another host binds under the same names: different on
// purpose, so the results show whose code ran.
void BindHost(Engine& e) {
  e.BindRoutine("Twice", [](NativeCall& c) { c.RetI(c.I(0) * 2 + 1000); });
  e.BindRoutine("TAG", [](NativeCall& c) { c.RetS("[" + c.S(0) + "]"); });
}

std::string CompiledImage() {
  Engine e;
  e.OnCompile = DeclareHost;
  e.Script = kScript;
  bool ok = e.Compile();
  for (auto& m : e.Messages()) ADD_FAILURE() << m.FullText();
  return ok ? e.Image() : std::string{};
}

struct BindingPlugin : TPSPlugin {
  void RuntimeImportLate(Engine& e, TPSRuntimeClassImporter&) override { BindHost(e); }
};

}  // namespace

TEST(ImageReload, SameEngineLoadsItsImageAgain) {
  Engine e;
  e.OnCompile = DeclareHost;
  e.Script = kScript;
  ASSERT_TRUE(e.Compile());
  std::string image = e.Image();
  e.Script.clear();
  ASSERT_TRUE(e.LoadImage(image)) << e.ImageError();
  ASSERT_TRUE(e.Execute());
  EXPECT_EQ(e.Variable("r").Ordinal(), 42);
  EXPECT_EQ(e.Variable("s").Ansi(), "<x>");
}

// A binding made at run-time set-up does not replace the one the host made
// with DeclareAndBind: the latter is the last word at Compile and at load.
TEST(ImageReload, DeclaredBindingWinsOverRunTimeBindingAtLoadAsAtCompile) {
  Engine e;
  e.OnCompile = DeclareHost;
  e.OnExecImport = BindHost;
  e.Script = kScript;
  ASSERT_TRUE(e.Compile());
  ASSERT_TRUE(e.Execute());
  EXPECT_EQ(e.Variable("r").Ordinal(), 42);
  ASSERT_TRUE(e.LoadImage(e.Image())) << e.ImageError();
  ASSERT_TRUE(e.Execute());
  EXPECT_EQ(e.Variable("r").Ordinal(), 42);
  EXPECT_EQ(e.Variable("s").Ansi(), "<x>");
}

TEST(ImageReload, NewEngineBindsByNameAtLoad) {
  std::string image = CompiledImage();
  ASSERT_FALSE(image.empty());
  struct Host {
    const char* what;
    std::function<void(Engine&, BindingPlugin&)> setUp;
  };
  const Host hosts[] = {
      {"OnExecImport", [](Engine& e, BindingPlugin&) { e.OnExecImport = BindHost; }},
      {"plug-in", [](Engine& e, BindingPlugin& p) { e.Plugins.push_back(&p); }},
  };
  for (auto& h : hosts) {
    Engine e;
    BindingPlugin plugin;
    h.setUp(e, plugin);
    ASSERT_TRUE(e.LoadImage(image)) << h.what << ": " << e.ImageError();
    ASSERT_TRUE(e.Execute()) << h.what << ": " << e.Error().text;
    EXPECT_EQ(e.Variable("r").Ordinal(), 1042) << h.what;
    EXPECT_EQ(e.Variable("s").Ansi(), "[x]") << h.what;
  }
}

TEST(ImageReload, NewEngineWithoutTheBindingRefusesTheImage) {
  std::string image = CompiledImage();
  ASSERT_FALSE(image.empty());
  struct Host {
    const char* what;
    std::function<void(Engine&)> setUp;
    const char* error;
  };
  const Host hosts[] = {
      {"no binding", [](Engine&) {}, "Cannot Import TWICE"},
      // OnCompile belongs to compiling: a load does not run it.
      {"OnCompile only", [](Engine& e) { e.OnCompile = DeclareHost; }, "Cannot Import TWICE"},
      {"one of two bound",
       [](Engine& e) {
         e.OnExecImport = [](Engine& en) { en.BindRoutine("Twice", [](NativeCall& c) { c.RetI(0); }); };
       },
       "Cannot Import TAG"},
  };
  for (auto& h : hosts) {
    Engine e;
    h.setUp(e);
    EXPECT_FALSE(e.LoadImage(image)) << h.what;
    EXPECT_EQ(e.ImageError(), h.error) << h.what;
    EXPECT_FALSE(e.Execute()) << h.what;
  }
}

// Check: every golden script that compiles against the task lists gives an image the loader's verifier accepts, so the code generator's output stays within what the verifier allows although a compile no longer reads its own image back.
#include "script/Image.h"

#include "TaskEngineFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

TEST_F(TaskEngine, EveryCompiledGoldenCaseVerifies) {
  engine.OnCompile = [](script::Engine& e) {
    e.DeclareAndBind("procedure Writeln(s: string);", [](script::NativeCall&) {});
  };
  int compiled = 0;
  for (const auto& entry : fs::recursive_directory_iterator(fs::path(CV_TEST_DIR) / ".." / "script" / "cases")) {
    if (entry.path().extension() != ".pas") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    if (!Compile(text.str())) continue;
    ++compiled;
    std::string error;
    EXPECT_TRUE(script::CheckImage(engine.Image(), error)) << entry.path() << ": " << error;
  }
  EXPECT_GT(compiled, 80);
}

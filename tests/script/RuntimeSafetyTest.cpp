// Check: a script cannot crash or hang the host (deep recursion, endless loops stopped by the host, nil calls, bad indexes are runtime errors with positions), and the debugger stops at breakpoints set for the main script by either of its names, steps and shows variables.
#include "rtl/Text.h"
#include "script/Engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace script;

namespace {

bool CompileOk(Engine& e, const std::string& text) {
  e.Script = text;
  bool ok = e.Compile();
  for (auto& m : e.Messages()) ADD_FAILURE() << m.FullText();
  return ok;
}

}  // namespace

struct ErrCase {
  const char* script;
  const char* text;
  int row;
};

TEST(RuntimeSafety, FaultsBecomeRuntimeErrorsAtTheirStatement) {
  const ErrCase cases[] = {
      {"function D(n: Integer): Integer;\nbegin\n  Result := D(n + 1);\nend;\nbegin\n  D(0);\nend.",
       "Out of stack range", 3},
      {"var a: array of Integer;\nbegin\n  SetLength(a, 2);\n  a[2] := 1;\nend.", "Out of range", 4},
      {"type TF = procedure;\nvar f: TF;\nbegin\n  f;\nend.", "Null pointer exception", 4},
      {"var a, b: Integer;\nbegin\n  a := 1;\n  b := a div (a - 1);\nend.", "Division by zero", 4},
      {"var s: string;\nbegin\n  s := 'ab';\n  s[3] := 'x';\nend.", "Out of range", 4},
      {"procedure Beep(n: Cardinal); external 'Beep@lib.so';\nbegin\n  Beep(1);\nend.",
       "Could not call proc: Beep@lib.so", 1},
  };
  for (auto& c : cases) {
    Engine e;
    ASSERT_TRUE(CompileOk(e, c.script)) << c.script;
    EXPECT_FALSE(e.Execute()) << c.script;
    EXPECT_EQ(e.Error().text, c.text) << c.script;
    EXPECT_EQ(e.Error().at.row, c.row) << c.script;
  }
}

TEST(RuntimeSafety, HostStopsAnEndlessLoop) {
  Engine e;
  ASSERT_TRUE(CompileOk(e, "var i: Integer; begin while True do Inc(i); end."));
  std::atomic<bool> done{false};
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    e.Stop();
  });
  EXPECT_FALSE(e.Execute());
  done = true;
  stopper.join();
  EXPECT_TRUE(e.Error().set);
}

TEST(Debugger, BreakpointStepAndVariables) {
  Engine e;
  const char* text =
      "var g: Integer;\n"            // 1
      "procedure P(n: Integer);\n"   // 2
      "var k: Integer;\n"            // 3
      "begin\n"                      // 4
      "  k := n * 2;\n"              // 5
      "  g := g + k;\n"              // 6
      "end;\n"                       // 7
      "begin\n"                      // 8
      "  g := 1;\n"                  // 9
      "  P(5);\n"                    // 10
      "  g := g + 100;\n"            // 11
      "end.\n";
  ASSERT_TRUE(CompileOk(e, text));
  std::vector<int> stops;
  std::vector<std::string> localsAt6, globalsAt6;
  Debugger& d = e.Debug();
  d.SetBreakpoint("", 5);
  int idleCalls = 0;
  d.OnBreakpoint = [&](int32_t row) {
    stops.push_back(row);
    if (row == 6) {
      auto names = d.LocalNames(e.Executor());
      auto values = d.LocalValues(e.Executor());
      for (size_t i = 0; i < names.size(); ++i) localsAt6.push_back(names[i] + "=" + values[i]);
      globalsAt6 = d.GlobalValues(e.Executor());
    }
  };
  d.OnIdle = [&] {
    ++idleCalls;
    // First pause (row 5): step over; second (row 6): step over; then run.
    if (stops.size() < 3) d.StepOver();
    else d.Resume();
  };
  ASSERT_TRUE(e.Execute());
  ASSERT_GE(stops.size(), 3u);
  EXPECT_EQ(stops[0], 5);
  EXPECT_EQ(stops[1], 6);
  EXPECT_EQ(stops[2], 7);
  EXPECT_EQ(localsAt6, (std::vector<std::string>{"n=5", "k=10"}));
  EXPECT_EQ(globalsAt6, (std::vector<std::string>{"1"}));
  EXPECT_GE(idleCalls, 3);
  EXPECT_EQ(e.GetVariable("g")->i, 111);
}

TEST(Debugger, StopWhilePausedEndsTheRun) {
  Engine e;
  ASSERT_TRUE(CompileOk(e, "var i: Integer;\nbegin\n  i := 1;\n  i := 2;\nend."));
  e.Debug().SetBreakpoint("", 4);
  e.Debug().OnIdle = [&] { e.Debug().Stop(); };
  EXPECT_FALSE(e.Execute());
  EXPECT_EQ(e.GetVariable("i")->i, 1);
}

struct BreakpointNameCase {
  const char* header;  // first line of the script
  const char* script;  // the name the breakpoint is set under
  bool fromImage;      // run a saved image instead of the compiled text
  bool stops;
};

TEST(Debugger, MainScriptAnswersToTheEmptyNameAndItsProgramName) {
  const BreakpointNameCase cases[] = {
      {"", "", false, true},
      {"", "Main", false, false},
      {"program Demo;", "", false, true},
      {"program Demo;", "Demo", false, true},
      {"program Demo;", "dEMO", false, true},
      {"program Demo;", "Demo2", false, false},
      {"program Demo;", "", true, true},
      {"program Demo;", "Demo", true, false},
  };
  for (auto& c : cases) {
    Engine compiled;
    std::string text = std::string(c.header) + "\nvar i: Integer;\nbegin\n  i := 1;\n  i := i + 1;\nend.";
    ASSERT_TRUE(CompileOk(compiled, text)) << c.header;
    Engine loaded;
    if (c.fromImage) {
      ASSERT_TRUE(loaded.LoadImage(compiled.Image())) << loaded.ImageError();
    }
    Engine& e = c.fromImage ? loaded : compiled;
    std::vector<int32_t> stops;
    e.Debug().SetBreakpoint(c.script, 5);
    EXPECT_TRUE(e.Debug().HasBreakpoint(c.script, 5));
    e.Debug().OnBreakpoint = [&](int32_t row) { stops.push_back(row); };
    e.Debug().OnIdle = [&] { e.Debug().Resume(); };
    ASSERT_TRUE(e.Execute()) << c.header << " / " << c.script;
    EXPECT_EQ(stops, c.stops ? std::vector<int32_t>{5} : std::vector<int32_t>{}) << c.header << " / '" << c.script << "'";
    EXPECT_EQ(e.GetVariable("i")->i, 2);
    // Cleared under another spelling of the same name, it no longer fires.
    e.Debug().ClearBreakpoint(rtl::AsciiLowerCase(std::string_view(c.script)), 5);
    EXPECT_FALSE(e.Debug().HasBreakpoint(c.script, 5));
    stops.clear();
    ASSERT_TRUE(e.Execute());
    EXPECT_TRUE(stops.empty()) << c.header << " / " << c.script;
  }
}

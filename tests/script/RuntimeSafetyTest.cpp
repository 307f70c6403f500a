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

// Endless loops of every shape the code generator makes: unconditional and
// conditional back edges, float and string conditions, empty bodies, loops
// inside a try block and a goto loop.
const char* const kEndlessLoops[] = {
    "begin\n  while True do Inc(i);\nend.",
    "begin\n  b := True;\n  while b do Inc(i);\nend.",
    "begin\n  repeat Inc(i) until b;\nend.",
    "begin\n  b := True;\n  while b do ;\nend.",
    "begin\n  repeat until b;\nend.",
    "begin\n  f := 1.5;\n  while f > 1.0 do f := f * 1.0;\nend.",
    "begin\n  s := 'x';\n  while s <> '' do s := s;\nend.",
    "begin\n  b := True;\n  while b do\n    while b do ;\nend.",
    "begin\n  b := True;\n  while b do try Inc(i) except end;\nend.",
    "begin\n  b := True;\n  try\n    while b do ;\n  finally\n    Inc(i);\n  end;\nend.",
    "label L;\nbegin\nL:\n  Inc(i);\n  goto L;\nend.",
};
const char* const kLoopGlobals = "var i: Integer; b: Boolean; f: Double; s: string;\n";

TEST(RuntimeSafety, HostStopsEveryShapeOfEndlessLoop) {
  for (const char* loop : kEndlessLoops) {
    Engine e;
    ASSERT_TRUE(CompileOk(e, std::string(kLoopGlobals) + loop)) << loop;
    std::atomic<bool> done{false};
    std::thread stopper([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      while (!done.load()) {
        e.Stop();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    EXPECT_FALSE(e.Execute()) << loop;
    done = true;
    stopper.join();
    EXPECT_EQ(e.Error().text, "Stopped") << loop;
  }
}

TEST(RuntimeSafety, AStopDuringTheRunsSetUpEndsTheRun) {
  Engine e;
  ASSERT_TRUE(CompileOk(e, std::string(kLoopGlobals) + "begin\n  while True do Inc(i);\nend."));
  // The host's set-up (OnExecute) comes before the first instruction.
  e.OnExecute = [](Engine& en) { en.Stop(); };
  EXPECT_FALSE(e.Execute());
  EXPECT_EQ(e.Error().text, "Stopped");
  EXPECT_EQ(e.Variable("i").Ordinal(), 0);
  // A stop of an earlier run does not reach the next one.
  e.OnExecute = nullptr;
  ASSERT_TRUE(CompileOk(e, "var i: Integer;\nbegin\n  while i < 1000 do Inc(i);\nend."));
  e.Stop();
  EXPECT_TRUE(e.Execute()) << e.RuntimeErrorLine();
  EXPECT_EQ(e.Variable("i").Ordinal(), 1000);
}

TEST(Debugger, PausesAndStopsEveryShapeOfEndlessLoop) {
  for (const char* loop : kEndlessLoops) {
    Engine e;
    ASSERT_TRUE(CompileOk(e, std::string(kLoopGlobals) + loop)) << loop;
    Debugger& d = e.Debug();
    int lines = 0, pauses = 0, linesAtPause = 0;
    // A host pumping its window from the line callback, where the user
    // asks for a pause after a while.
    d.OnLineInfo = [&](int32_t) {
      if (++lines == 1000) d.Pause();
    };
    d.OnBreakpoint = [&](int32_t) {
      ++pauses;
      linesAtPause = lines;
    };
    d.OnIdle = [&] { d.Stop(); };
    EXPECT_FALSE(e.Execute()) << loop;
    EXPECT_EQ(pauses, 1) << loop;
    EXPECT_EQ(linesAtPause, 1000) << loop;
    EXPECT_EQ(e.Error().text, "Stopped") << loop;
  }
}

TEST(Debugger, ARunThatEndedWhileSteppingDoesNotPauseTheNext) {
  Engine e;
  ASSERT_TRUE(CompileOk(e, "var i: Integer;\nbegin\n  i := 1;\n  i := 2;\n  i := 3;\nend."));
  Debugger& d = e.Debug();
  d.SetBreakpoint("", 4);
  std::vector<int> stops;
  d.OnBreakpoint = [&](int32_t row) { stops.push_back(row); };
  d.OnIdle = [&] { d.StepInto(); };
  ASSERT_TRUE(e.Execute());
  EXPECT_EQ(stops, (std::vector<int>{4, 5, 6}));
  // Still stepping when it ended; the next run only stops at breakpoints.
  d.ClearBreakpoints();
  stops.clear();
  d.OnIdle = [&] { d.Resume(); };
  ASSERT_TRUE(e.Execute());
  EXPECT_EQ(stops, std::vector<int>{});
  // The same row breaks again in a new run although the last run's last
  // row was this one.
  ASSERT_TRUE(CompileOk(e, "var i: Integer;\nbegin\n  i := 1;\nend."));
  d.SetBreakpoint("", 3);
  ASSERT_TRUE(e.Execute());
  ASSERT_TRUE(e.Execute());
  EXPECT_EQ(stops, (std::vector<int>{3, 3}));
}

// A compile or image load while the script runs would free the code being
// run: from a native call and from the debugger's idle handler alike it is
// refused, and the run goes on to its end.
TEST(RuntimeSafety, CompileAndLoadImageDuringARunAreRefused) {
  for (bool fromDebugger : {false, true}) {
    Engine e;
    std::vector<std::string> refusals;
    auto reenter = [&] {
      std::string image = e.Image();
      e.Script = "begin end.";
      if (!e.Compile())
        for (auto& m : e.Messages()) refusals.push_back(m.text);
      if (!e.LoadImage(image)) refusals.push_back(e.ImageError());
      if (!e.Execute()) refusals.push_back("execute");
    };
    e.OnCompile = [&](Engine& en) {
      en.DeclareAndBind("procedure Reenter;", [&](NativeCall&) { reenter(); });
    };
    const char* text = fromDebugger ? "var i: Integer;\nbegin\n  i := 1;\n  i := i + 1;\nend."
                                    : "var i: Integer;\nbegin\n  i := 1;\n  Reenter;\n  i := i + 1;\nend.";
    ASSERT_TRUE(CompileOk(e, text));
    if (fromDebugger) {
      e.Debug().SetBreakpoint("", 4);
      e.Debug().OnIdle = [&] {
        reenter();
        e.Debug().Resume();
      };
    }
    ASSERT_TRUE(e.Execute()) << e.RuntimeErrorLine();
    EXPECT_EQ(e.Variable("i").Ordinal(), 2) << fromDebugger;
    EXPECT_EQ(refusals, (std::vector<std::string>{"Cannot compile while the script is running",
                                                  "Cannot load an image while the script is running", "execute"}))
        << fromDebugger;
  }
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
      auto names = d.LocalNames();
      auto values = d.LocalValues();
      for (size_t i = 0; i < names.size(); ++i) localsAt6.push_back(names[i] + "=" + values[i]);
      globalsAt6 = d.GlobalValues();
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
  EXPECT_EQ(e.Variable("g").Ordinal(), 111);
}

TEST(Debugger, StopWhilePausedEndsTheRun) {
  Engine e;
  ASSERT_TRUE(CompileOk(e, "var i: Integer;\nbegin\n  i := 1;\n  i := 2;\nend."));
  e.Debug().SetBreakpoint("", 4);
  e.Debug().OnIdle = [&] { e.Debug().Stop(); };
  EXPECT_FALSE(e.Execute());
  EXPECT_EQ(e.Variable("i").Ordinal(), 1);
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
    EXPECT_EQ(e.Variable("i").Ordinal(), 2);
    // Cleared under another spelling of the same name, it no longer fires.
    e.Debug().ClearBreakpoint(rtl::AsciiLowerCase(std::string_view(c.script)), 5);
    EXPECT_FALSE(e.Debug().HasBreakpoint(c.script, 5));
    stops.clear();
    ASSERT_TRUE(e.Execute());
    EXPECT_TRUE(stops.empty()) << c.header << " / " << c.script;
  }
}

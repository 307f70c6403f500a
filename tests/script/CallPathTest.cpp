// Check: the fast call and return of small routines keep their meaning: variables and Result start at zero over a used stack, a jump to the final RET still gives the debugger the routine's `end` line, the verifier refuses a return jump that lands elsewhere, the depth limit and stop request still hold, and try blocks stay with the frame that entered them.
#include "script/Engine.h"
#include "script/Image.h"
#include "script/Program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

using namespace script;

namespace {

bool CompileOk(Engine& e, const std::string& text) {
  e.Script = text;
  bool ok = e.Compile();
  for (auto& m : e.Messages()) ADD_FAILURE() << m.FullText();
  return ok;
}

// Fills the stack above main's frame with numbers and strings, so a later
// call's frame starts over what earlier frames left behind.
const char* kDirty =
    "function Dirty(a, b, c: Integer): Integer;\n"
    "var x, y, z, w: Integer; s: string;\n"
    "begin\n"
    "  x := a * 7; y := b * 9; z := c * 11; w := x + y + z; s := IntToStr(w);\n"
    "  if a > 0 then Result := Dirty(a - 1, b + 3, c + 5) + Length(s) else Result := w;\n"
    "end;\n";

}  // namespace

struct FreshFrameCase {
  const char* routine;  // declares function Fresh(n: Integer): <type>
  const char* call;     // main's expression of Fresh, as a string
  const char* want;
};

TEST(CallPath, VariablesAndResultStartAtZeroOverAUsedStack) {
  const FreshFrameCase cases[] = {
      {"function Fresh(n: Integer): Integer; begin Result := Result + n; end;",
       "IntToStr(Fresh(5)) + ',' + IntToStr(Fresh(6))", "5,6"},
      {"function Fresh(n: Integer): Integer; var k: Integer; begin Result := Result + k + n; end;",
       "IntToStr(Fresh(5))", "5"},
      {"function Fresh(n: Integer): Integer; var k, m: Integer; f: Double; begin"
       " if n > 0 then k := n; Result := k + m + Trunc(f); end;",
       "IntToStr(Fresh(0)) + ',' + IntToStr(Fresh(4))", "0,4"},
      {"function Fresh(n: Integer): string; var k: Integer; s: string; begin"
       " s := s + IntToStr(k + n); Result := Result + s; end;",
       "Fresh(3)", "3"},
      {"function Fresh(n: Integer): Integer; var b: Boolean; i: Integer; begin"
       " for i := 1 to n do if b then Result := Result + 100 else Result := Result + 1; end;",
       "IntToStr(Fresh(3))", "3"},
  };
  for (const auto& c : cases) {
    Engine e;
    std::string text = std::string("var r: string; d: Integer;\n") + kDirty + c.routine +
                       "\nbegin\n  d := Dirty(20, 1, 2);\n  r := " + c.call + ";\nend.";
    ASSERT_TRUE(CompileOk(e, text)) << c.routine;
    ASSERT_TRUE(e.Execute()) << c.routine << ": " << e.Error().text;
    EXPECT_EQ(e.Variable("r").Ansi(), c.want) << c.routine;
  }
}

TEST(CallPath, RecursionThroughTheFastPathComputesAndHitsTheDepthLimit) {
  Engine e;
  ASSERT_TRUE(CompileOk(e,
                        "var r, deep: Integer;\n"
                        "function Fib(n: Integer): Integer;\n"
                        "begin if n < 2 then Result := n else Result := Fib(n - 1) + Fib(n - 2); end;\n"
                        "function Down(n: Integer): Integer;\n"
                        "begin if n = 0 then Exit; Result := Down(n - 1) + 1; end;\n"
                        "begin\n  r := Fib(20);\n  deep := Down(100000);\nend."));
  EXPECT_FALSE(e.Execute());
  EXPECT_EQ(e.Variable("r").Ordinal(), 6765);
  EXPECT_EQ(e.Error().code, ErrCode::erOutOfStackRange);
}

// The call stack is sized for the limit when a run starts; a limit changed
// between runs (or raised past the usual room) holds to the frame.
TEST(CallPath, DepthLimitHoldsToTheFrameWhenChangedBetweenRuns) {
  Engine e;
  struct {
    int32_t limit;
    int64_t depth;  // main and depth + 1 frames of Down
    bool ok;
  } cases[] = {{300, 298, true}, {300, 299, false}, {10, 8, true},
               {10, 9, false},   {20000, 19998, true}, {20000, 19999, false}};
  for (const auto& c : cases) {
    ASSERT_TRUE(CompileOk(e, "var r: Integer;\n"
                             "function Down(n: Integer): Integer;\n"
                             "begin if n = 0 then Exit; Result := Down(n - 1) + 1; end;\n"
                             "begin\n  r := Down(" + std::to_string(c.depth) + ");\nend."));
    e.SetMaxCallDepth(c.limit);
    EXPECT_EQ(e.Execute(), c.ok) << c.limit << " " << c.depth;
    if (c.ok) {
      EXPECT_EQ(e.Variable("r").Ordinal(), c.depth);
    } else {
      EXPECT_EQ(e.Error().code, ErrCode::erOutOfStackRange) << c.limit << " " << c.depth;
    }
  }
}

// A routine with no slots at all never exhausts the slot stack: with no
// practical depth limit, endless recursion still ends as too deep.
TEST(CallPath, EndlessRecursionWithoutSlotsEndsUnderAHugeLimit) {
  Engine e;
  ASSERT_TRUE(CompileOk(e, "procedure P;\nbegin\n  P;\nend;\nbegin\n  P;\nend."));
  e.SetMaxCallDepth(INT32_MAX);
  EXPECT_FALSE(e.Execute());
  EXPECT_EQ(e.Error().code, ErrCode::erOutOfStackRange);
}

// A frame's try blocks are told from its callers' by the frame they were
// entered in: an error, an Exit or a return must run and drop exactly the
// blocks of the frames it leaves, whether those were called the fast way
// (number parameters) or not.
TEST(CallPath, TryBlocksStayWithTheFrameThatEnteredThem) {
  const char* kRoutines =
      "var log: string;\n"
      "function Boom(n: Integer): Integer;\n"
      "begin Result := 100 div n; end;\n"
      "function Guarded(n: Integer): Integer;\n"
      "begin\n"
      "  try\n"
      "    if n = 1 then Exit;\n"
      "    Result := Boom(n);\n"
      "  finally\n"
      "    log := log + 'g' + IntToStr(n);\n"
      "  end;\n"
      "end;\n"
      "function Caught(n: Integer): Integer;\n"
      "begin\n"
      "  try\n"
      "    Result := Guarded(n) + 1;\n"
      "  except\n"
      "    log := log + 'c';\n"
      "    Result := -1;\n"
      "  end;\n"
      "end;\n"
      "function Depth(n: Integer): Integer;\n"
      "begin if n = 0 then Result := Boom(0) else Result := Depth(n - 1); end;\n"
      "function Plus(n: Integer): Integer;\n"
      "begin Result := n + 1; end;\n";
  struct {
    const char* body;  // main's statements; r holds a number, log what ran
    int64_t r;
    const char* log;
  } cases[] = {
      // An error two frames down runs the callee's finally, then the
      // caller's except; the blocks are gone for the next call.
      {"r := Caught(0); r := r * 10 + Caught(5);", -10 + 21, "g0cg5"},
      // Exit from inside a try of a called routine runs its finally only.
      {"try r := Caught(1); log := log + '.'; finally log := log + 'f'; end;", 1, "g1.f"},
      // An error many fast frames down reaches main's handler, which is
      // main's own and still in place for a second error.
      {"try r := Depth(50); except log := log + 'm'; end;"
       " try r := Depth(3); except log := log + 'n'; end; r := Plus(r);",
       1, "mn"},
      // An error in a finally block's caller after the callee returned
      // normally: the callee's block was dropped at its return.
      {"try r := Guarded(4); r := Boom(0); except log := log + 'x'; end;", 25, "g4x"},
      // A function's result that a statement throws away lands nowhere.
      {"r := 7; Plus(1); Guarded(4); Caught(0); r := r + Plus(1);", 9, "g4g0c"},
  };
  for (const auto& c : cases) {
    Engine e;
    std::string text = std::string("var r: Integer;\n") + kRoutines + "begin\n  " + c.body + "\nend.";
    ASSERT_TRUE(CompileOk(e, text)) << c.body;
    ASSERT_TRUE(e.Execute()) << c.body << ": " << e.Error().text;
    EXPECT_EQ(e.Variable("r").Ordinal(), c.r) << c.body;
    EXPECT_EQ(e.Variable("log").Ansi(), c.log) << c.body;
  }
}

TEST(CallPath, StopRequestEndsEndlessRecursionOfRawRoutines) {
  Engine e;
  ASSERT_TRUE(CompileOk(e,
                        "function Spin(n: Integer): Integer;\n"
                        "begin if n < 2 then Exit; Result := Spin(n - 1) + Spin(n - 1); end;\n"
                        "var r: Integer;\nbegin\n  r := Spin(200);\nend."));
  std::atomic<bool> done{false};
  std::thread stopper([&] {
    while (!done.load()) {
      e.Stop();
      std::this_thread::yield();
    }
  });
  bool ok = e.Execute();
  done = true;
  stopper.join();
  EXPECT_FALSE(ok);
  EXPECT_TRUE(e.Error().set);
}

TEST(CallPath, DebuggerStopsAtEndAfterAJumpThatReturns) {
  Engine e;
  const char* text =
      "var r: Integer;\n"                  // 1
      "function F(n: Integer): Integer;\n" // 2
      "begin\n"                            // 3
      "  if n < 2 then\n"                  // 4
      "    Result := n\n"                  // 5
      "  else\n"                           // 6
      "    Result := n * 2;\n"             // 7
      "end;\n"                             // 8
      "procedure P;\n"                     // 9
      "begin\n"                            // 10
      "  r := r + 1;\n"                    // 11
      "  Exit;\n"                          // 12
      "  r := r + 100;\n"                  // 13
      "end;\n"                             // 14
      "begin\n"                            // 15
      "  r := F(1);\n"                     // 16
      "  P;\n"                             // 17
      "end.\n";                            // 18
  ASSERT_TRUE(CompileOk(e, text));
  // The compiled code returns through jumps to RET, which is what the
  // debugger must not see skipped.
  const Program* prog = e.GetProgram();
  ASSERT_NE(prog, nullptr);
  int returnJumps = 0;
  for (const auto& r : prog->routines)
    returnJumps += int(std::count_if(r.code.begin(), r.code.end(), [](const Instr& in) { return in.op == Op::JRET; }));
  EXPECT_GE(returnJumps, 2);
  std::vector<int> stops;
  Debugger& d = e.Debug();
  d.SetBreakpoint("", 5);
  d.SetBreakpoint("", 12);
  d.OnBreakpoint = [&](int32_t row) { stops.push_back(row); };
  d.OnIdle = [&] {
    if (stops.back() == 5 || stops.back() == 12) d.StepOver();
    else d.Resume();
  };
  ASSERT_TRUE(e.Execute()) << e.Error().text;
  EXPECT_EQ(stops, (std::vector<int>{5, 8, 12, 14}));
  EXPECT_EQ(e.Variable("r").Ordinal(), 2);
}

TEST(CallPath, VerifierRefusesAReturnJumpThatLandsElsewhere) {
  Engine e;
  ASSERT_TRUE(CompileOk(e,
                        "var r: Integer;\n"
                        "function F(n: Integer): Integer;\n"
                        "begin if n < 2 then Result := n else Result := n * 2; end;\n"
                        "begin\n  r := F(1) + F(3);\nend."));
  Program p;
  std::string err;
  ASSERT_TRUE(LoadImageBytes(e.Image(), p, err)) << err;
  RoutineInfo& f = p.routines[1];
  auto jr = std::find_if(f.code.begin(), f.code.end(), [](const Instr& in) { return in.op == Op::JRET; });
  ASSERT_NE(jr, f.code.end());

  // Unchanged, the image loads and runs.
  Engine ok;
  ASSERT_TRUE(ok.LoadImage(SaveImage(p))) << ok.ImageError();
  ASSERT_TRUE(ok.Execute());
  EXPECT_EQ(ok.Variable("r").Ordinal(), 7);

  jr->a = 0;  // a statement start, but no RET
  Program bad;
  EXPECT_FALSE(LoadImageBytes(SaveImage(p), bad, err));
  EXPECT_NE(err.find("return jump"), std::string::npos) << err;
}

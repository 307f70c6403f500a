// Check: arrays of numbers keep each element at its own size, and every
// way a script reaches an element sees the same values as before: index
// reads and writes, var parameters of script routines and of host methods,
// Copy, SetLength growth (values kept, new elements zero), static array
// assignment, open arrays passed to script routines and to host methods,
// and the debugger's view of arrays and of a var parameter that is an
// element. A 25,000,000-element Boolean array stays under 40 MiB.
#include "script/Debugger.h"
#include "script/Engine.h"
#include "script/ImportTable.h"

#include "rtl/Exceptions.h"
#include "rtl/SysUtils.h"

#include "ImportUnitFixture.h"
#include "InChildProcess.h"

#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <string>
#include <vector>

using namespace script;
using classes::TObject;

namespace packedarrays {

class TProbe : public TObject {
  CV_CLASS(TProbe, TObject)
};
CV_CLASS_INFO(TProbe)

}  // namespace packedarrays

using packedarrays::TProbe;

namespace {

// The host's text of an element, as the scripts' Show gives it.
template <class T>
std::string HostText(T v) {
  // Floats print through the same FloatToStr the scripts use. A Currency prints its scaled integer
  // divided by 10000, so scaled 15000 gives 1.5. A char goes through uint8_t, so #128 to #255
  // print as 128 to 255 and not as negatives. Every other type prints as a 64-bit integer.
  if constexpr (std::is_floating_point_v<T>) return rtl::FloatToStr(double(v));
  else if constexpr (std::is_same_v<T, CurrencyValue>) return rtl::FloatToStr(double(v.scaled) / 10000.0);
  else if constexpr (std::is_same_v<T, char>) return std::to_string(int(uint8_t(v)));
  else return std::to_string(int64_t(v));
}

// Declaration texts outlive the compiles that read them.
const char* Keep(std::string s) {
  // A deque never moves its elements when one is added at the back, so each pointer handed out
  // stays valid; being static, the texts last until the process ends.
  static std::deque<std::string> kept;
  return kept.emplace_back(std::move(s)).c_str();
}

// TProbe.Text<Name>(const A: array of <Type>): string joins the elements'
// texts; TProbe.Put<Name>(var X: <Type>; Y: <Type>) sets X to Y.
template <class T>
void AddRows(std::vector<ImportRow>& rows, const std::string& name, const std::string& type) {
  // The text row takes the whole open array as a std::vector of T. The put row binds the var
  // parameter to a T&, so the host writes straight through to the element it is given.
  rows.push_back(Direct(Keep("Function Text" + name + "( const A : array of " + type + ") : string"),
                        [](TProbe*, const std::vector<T>& a) {
                          std::string s;
                          for (size_t k = 0; k < a.size(); ++k) s += (k ? " " : "") + HostText(a[k]);
                          return s;
                        }));
  rows.push_back(Direct(Keep("Procedure Put" + name + "( var X : " + type + "; Y : " + type + ")"),
                        [](TProbe*, T& x, T y) { x = y; }));
}

struct PackedArrays : ImportUnitFixture {
  void SetUp() override {
    // TEnum has four members and TSub spans 1000 to 2000, which is why the rows below bind them to
    // uint8_t and uint16_t; Extended binds to double like Double.
    types = {{"TEnum", "(eA, eB, eC, eD)"}, {"TSub", "1000..2000"}};
    ImportUnitFixture::SetUp();
    std::vector<ImportRow> rows;
    rows.push_back(Ctor("Constructor Create", []() { return new TProbe(); }));
    AddRows<uint8_t>(rows, "Byte", "Byte");
    AddRows<int8_t>(rows, "ShortInt", "ShortInt");
    AddRows<uint16_t>(rows, "Word", "Word");
    AddRows<int16_t>(rows, "SmallInt", "SmallInt");
    AddRows<int32_t>(rows, "Integer", "Integer");
    AddRows<uint32_t>(rows, "Cardinal", "Cardinal");
    AddRows<int64_t>(rows, "Int64", "Int64");
    AddRows<bool>(rows, "Boolean", "Boolean");
    AddRows<char>(rows, "Char", "Char");
    AddRows<char16_t>(rows, "WideChar", "WideChar");
    AddRows<float>(rows, "Single", "Single");
    AddRows<double>(rows, "Double", "Double");
    AddRows<double>(rows, "Extended", "Extended");
    AddRows<CurrencyValue>(rows, "Currency", "Currency");
    AddRows<uint8_t>(rows, "TEnum", "TEnum");
    AddRows<uint16_t>(rows, "TSub", "TSub");
    // Every row hangs on the single TProbe class, so the scripts reach TextByte, PutByte and the
    // rest as methods of a TProbe object.
    unit = {{{"TProbe", "TObject", &TProbe::StaticClassInfo, std::move(rows)}}};
  }
};

// One element type with three values chosen at or near its limits, each paired with the text Show
// must print for it.
struct ElementCase {
  const char* type;
  const char* show;      // the text of X, as a script expression
  const char* v[3];      // three values, as script expressions
  std::string want[3];   // their texts
  std::string zero;      // the text of a new element
};

std::string Ord(int64_t v) { return std::to_string(v); }
std::string Float(double v) { return rtl::FloatToStr(v); }

}  // namespace

TEST_F(PackedArrays, EveryElementTypeThroughEveryPath) {
  const ElementCase cases[] = {
      {"Byte", "IntToStr(X)", {"255", "0", "77"}, {Ord(255), Ord(0), Ord(77)}, "0"},
      {"ShortInt", "IntToStr(X)", {"-128", "127", "-1"}, {Ord(-128), Ord(127), Ord(-1)}, "0"},
      {"Word", "IntToStr(X)", {"65535", "1", "256"}, {Ord(65535), Ord(1), Ord(256)}, "0"},
      {"SmallInt", "IntToStr(X)", {"-32768", "32767", "-300"}, {Ord(-32768), Ord(32767), Ord(-300)}, "0"},
      {"Integer", "IntToStr(X)", {"-2147483647 - 1", "2147483647", "-5"}, {Ord(INT32_MIN), Ord(INT32_MAX), Ord(-5)}, "0"},
      {"Cardinal", "IntToStr(X)", {"4294967295", "2147483648", "3"}, {Ord(4294967295LL), Ord(2147483648LL), Ord(3)}, "0"},
      {"Int64", "IntToStr(X)", {"-9223372036854775807 - 1", "9223372036854775807", "4294967296"},
       {Ord(INT64_MIN), Ord(INT64_MAX), Ord(4294967296LL)}, "0"},
      {"Boolean", "IntToStr(Ord(X))", {"True", "False", "True"}, {"1", "0", "1"}, "0"},
      {"Char", "IntToStr(Ord(X))", {"#255", "'A'", "#128"}, {Ord(255), Ord(65), Ord(128)}, "0"},
      {"WideChar", "IntToStr(Ord(X))", {"WideChar(65535)", "WideChar(66)", "WideChar(32768)"},
       {Ord(65535), Ord(66), Ord(32768)}, "0"},
      {"Single", "FloatToStr(X)", {"0.1", "-1.5", "16777216"}, {Float(double(0.1f)), Float(-1.5), Float(16777216)}, Float(0)},
      {"Double", "FloatToStr(X)", {"0.1", "-1e300", "2.5"}, {Float(0.1), Float(-1e300), Float(2.5)}, Float(0)},
      {"Extended", "FloatToStr(X)", {"1e-300", "-0.1", "3"}, {Float(1e-300), Float(-0.1), Float(3)}, Float(0)},
      {"Currency", "FloatToStr(X)", {"1.5", "-2.25", "100"}, {Float(1.5), Float(-2.25), Float(100)}, Float(0)},
      {"TEnum", "IntToStr(Ord(X))", {"eD", "eA", "eC"}, {"3", "0", "2"}, "0"},
      {"TSub", "IntToStr(X)", {"2000", "1000", "1500"}, {Ord(2000), Ord(1000), Ord(1500)}, "0"},
  };
  // Each case builds its own script from one template: the type name is spliced in, then the
  // placeholders V0, V1 and V2 are replaced by the case's values.
  for (const ElementCase& c : cases) {
    std::string t = c.type;
    std::string text = "var a, b: array of " + t + "; s, s2: array[1..3] of " + t + "; P: TProbe;\n" +
                       "function Show(X: " + t + "): string; begin Result := " + c.show + "; end;\n" +
                       "procedure Put(var X: " + t + "; Y: " + t + "); begin X := Y; end;\n" +
                       "function Row(const A: array of " + t + "): string;\n"
                       "var k: Integer;\n"
                       "begin\n"
                       "  Result := '';\n"
                       "  for k := 0 to High(A) do\n"
                       "  begin\n"
                       "    if k > 0 then Result := Result + ' ';\n"
                       "    Result := Result + Show(A[k]);\n"
                       "  end;\n"
                       "end;\n"
                       "begin\n"
                       "  P := TProbe.Create;\n"
                       "  SetLength(a, 3);\n"
                       "  a[0] := V0; a[1] := V1; a[2] := V2;\n"
                       "  Log('index ' + Row(a));\n"
                       "  Put(a[0], V2); Put(a[2], V0);\n"
                       "  Log('var ' + Row(a));\n"
                       "  a[0] := V0; a[2] := V2;\n"
                       "  b := Copy(a, 1, 2);\n"
                       "  b[1] := V0;\n"
                       "  Log('copy ' + Row(b) + ' / ' + Row(a));\n"
                       "  b := a;\n"
                       "  SetLength(a, 5);\n"
                       "  a[0] := V1;\n"
                       "  Log('grow ' + Row(a) + ' / ' + Row(b));\n"
                       "  Log('host ' + P.Text" + t + "(a));\n"
                       "  P.Put" + t + "(a[4], V2);\n"
                       "  Log('host var ' + Show(a[4]) + ' ' + Show(a[3]));\n"
                       "  s[1] := V0; s[2] := V1; s[3] := V2;\n"
                       "  s2 := s;\n"
                       "  s[1] := V2;\n"
                       "  Log('static ' + Row(s2) + ' / ' + Row(s));\n"
                       "  P.Free;\n"
                       "end.";
    for (int k = 0; k < 3; ++k) {
      std::string name = "V" + std::to_string(k);
      // find restarts from the beginning after each replacement, so every occurrence is replaced;
      // a value must not itself contain a later placeholder's name, or it would be rewritten too.
      for (size_t at; (at = text.find(name)) != std::string::npos;) text.replace(at, name.size(), c.v[k]);
    }
    // log is shared by all cases, so it is emptied before each run.
    log.clear();
    ASSERT_TRUE(Run(text)) << t << ": " << engine.RuntimeErrorLine();
    const std::string *w = c.want, &z = c.zero;
    // Traced with values v0 v1 v2: the var line swaps the ends. Copy(a, 1, 2) gives v1 v2, and
    // b[1] := V0 makes it v1 v0 while a keeps v0 v1 v2. After b := a, SetLength(a, 5) leaves b at
    // v0 v1 v2 even though a[0] then becomes v1. a[3] and a[4] stay zero until the host writes v2
    // into a[4]. s2 keeps v0 v1 v2 after s[1] changes.
    std::vector<std::string> want = {
        "index " + w[0] + " " + w[1] + " " + w[2],
        "var " + w[2] + " " + w[1] + " " + w[0],
        "copy " + w[1] + " " + w[0] + " / " + w[0] + " " + w[1] + " " + w[2],
        "grow " + w[1] + " " + w[1] + " " + w[2] + " " + z + " " + z + " / " + w[0] + " " + w[1] + " " + w[2],
        "host " + w[1] + " " + w[1] + " " + w[2] + " " + z + " " + z,
        "host var " + w[2] + " " + z,
        "static " + w[0] + " " + w[1] + " " + w[2] + " / " + w[2] + " " + w[1] + " " + w[2],
    };
    EXPECT_EQ(log, want) << t;
  }
}

// A value too wide for its element is cut as a register of the element's
// type cuts it, through every way in.
TEST_F(PackedArrays, ElementsKeepTheirTypesRange) {
  // Each value overflows by one step or more. 300 stored in a Byte is 300 - 256 = 44. 255 + 1
  // through a var parameter wraps to 0. Inc of ShortInt 127 gives -128, and Inc of WideChar 65535
  // gives 0.
  ASSERT_TRUE(Run("var a: array of Byte; s: array of ShortInt; w: array of WideChar; i: Integer;\n"
                  "procedure Bump(var X: Byte); begin X := X + 1; end;\n"
                  "begin\n"
                  "  SetLength(a, 2); SetLength(s, 1); SetLength(w, 1);\n"
                  "  i := 300; a[0] := i; a[1] := 255; Bump(a[1]);\n"
                  "  s[0] := 127; Inc(s[0]);\n"
                  "  w[0] := WideChar(65535); Inc(w[0]);\n"
                  "  Log(IntToStr(a[0]) + ' ' + IntToStr(a[1]) + ' ' + IntToStr(s[0]) + ' ' + IntToStr(Ord(w[0])));\n"
                  "end."))
      << engine.RuntimeErrorLine();
  EXPECT_EQ(log, (std::vector<std::string>{"44 0 -128 0"}));
}

TEST_F(PackedArrays, OutOfRangeIndexesAndEmptyArraysRaise) {
  // Indexes past the end, below zero, into an emptied array and through a var argument; the static
  // array c is indexed through i, so its index is only known at run time.
  const char* bodies[] = {"a[3] := True", "i := -1; b := a[i]", "SetLength(a, 0); b := a[0]", "Put(a[5])",
                          "i := 3; b := c[i]", "i := 3; Put(c[i])"};
  for (const char* body : bodies) {
    // Every body must compile; only its run may fail.
    ASSERT_TRUE(Compile(std::string("var a: array of Boolean; c: array[0..2] of Boolean; b: Boolean; i: Integer;\n"
                                    "procedure Put(var X: Boolean); begin X := True; end;\n"
                                    "begin SetLength(a, 3); ") +
                        body + "; end."))
        << Messages();
    EXPECT_FALSE(engine.Execute()) << body;
    EXPECT_NE(engine.RuntimeErrorLine().find("Out of range"), std::string::npos) << body << ": " << engine.RuntimeErrorLine();
  }
}

TEST(PackedArrayDebugger, WatchShowsArraysAndVarElements) {
  Engine e;
  e.Script =
      "var g: array of Byte;\n"                               // 1
      "procedure P(var x: Byte; const w: array of Word);\n"  // 2
      "var l: array of Boolean; f: array[0..1] of Single;\n" // 3
      "begin\n"                                               // 4
      "  SetLength(l, 2); l[1] := True; f[0] := 0.5;\n"      // 5
      "  x := 200;\n"                                         // 6
      "  x := x + 1;\n"                                       // 7
      "end;\n"                                                // 8
      "begin\n"                                               // 9
      "  SetLength(g, 3); g[1] := 7;\n"                       // 10
      "  P(g[1], [1, 65535]);\n"                              // 11
      "end.\n";
  ASSERT_TRUE(e.Compile());
  std::vector<std::string> locals, globals;
  Debugger& d = e.Debug();
  d.SetBreakpoint("", 7);
  // Locals are paired name to value up to the shorter list; f[1] was never written and shows as
  // zero, and the open array w shows both constants.
  d.OnBreakpoint = [&](int32_t) {
    auto names = d.LocalNames();
    auto values = d.LocalValues();
    for (size_t i = 0; i < names.size() && i < values.size(); ++i) locals.push_back(names[i] + "=" + values[i]);
    globals = d.GlobalValues();
  };
  // Resuming from OnIdle lets Execute run to its end after the break.
  d.OnIdle = [&] { d.Resume(); };
  ASSERT_TRUE(e.Execute()) << e.RuntimeErrorLine();
  EXPECT_EQ(locals, (std::vector<std::string>{"x=200", "w=[1, 65535]", "l=[False, True]",
                                              "f=[" + rtl::FloatToStr(0.5) + ", " + rtl::FloatToStr(0) + "]"}));
  EXPECT_EQ(globals, (std::vector<std::string>{"[0, 200, 0]"}));
  EXPECT_EQ(e.Variable("g").Text(), "[0, 201, 0]");
}

// 16 bytes an element made this 400 MB.
TEST_F(PackedArrays, TwentyFiveMillionBooleansStayUnderFortyMebibytes) {
  // The script runs in a child process, so its peak resident size is measured apart from the rest
  // of the test run.
  int status = RunInChildProcess([&] {
    auto peakBytes = [] {
      // VmHWM in /proc/self/status is the peak resident size in kB, hence the multiply by 1024; 0
      // is returned if the line is missing.
      std::ifstream in("/proc/self/status");
      std::string key;
      size_t kb = 0;
      while (in >> key)
        if (key == "VmHWM:" && in >> kb) return kb * 1024;
      return size_t(0);
    };
    // Writing 5 to clear_refs resets the peak to the current resident size, so what was used
    // before the script does not count.
    std::ofstream("/proc/self/clear_refs") << "5";
    size_t before = peakBytes();
    ASSERT_TRUE(Run("const Count = 25000000;\n"
                    "var a: array of Boolean; i, n: Integer;\n"
                    "begin\n"
                    "  SetLength(a, Count);\n"
                    "  for i := 0 to Count - 1 do a[i] := i mod 3 = 0;\n"
                    "  n := 0;\n"
                    "  for i := 0 to Count - 1 do if a[i] then n := n + 1;\n"
                    "  Log(IntToStr(n));\n"
                    "end."))
        << engine.RuntimeErrorLine();
    // Multiples of 3 from 0 to 24999999 number 24999999 / 3 + 1 = 8333334, which is (25000000 + 2)
    // / 3.
    EXPECT_EQ(log, (std::vector<std::string>{std::to_string((25000000 + 2) / 3)}));
    // min keeps the subtraction from wrapping below zero if the second read is smaller than the
    // first.
    size_t grown = peakBytes() - std::min(before, peakBytes());
    // One byte per element makes 25000000 bytes, about 24 MiB, under the 40 MiB bound.
    EXPECT_LT(grown, size_t(40) << 20) << grown / 1024 / 1024 << " MiB";
  });
  EXPECT_EQ(status, 0);
}

// More var arguments than the call keeps at hand, elements and plain
// variables mixed: each element's stand-in goes to its own argument and is
// written back, also when the routine raises.
TEST_F(PackedArrays, ManyVarArgumentsOfANativeRoutine) {
  constexpr int kArgs = 40;
  // Positions 5 and 37 take x and y; every other position k takes b[k], so b[5] and b[37] are
  // never passed.
  constexpr int kPlain[] = {5, 37};  // the plain variables x and y
  std::string params, args;
  for (int k = 0; k < kArgs; ++k) {
    params += (k ? ", a" : "a") + std::to_string(k);
    args += k ? ", " : "";
    args += k == kPlain[0] ? "x" : k == kPlain[1] ? "y" : "b[" + std::to_string(k) + "]";
  }
  auto bump = [](NativeCall& c) {
    // Argument k rises by k + 1 in each call, so each argument is bumped twice in all, once per
    // routine.
    for (int k = 0; k < c.ArgCount(); ++k) c.args[k]->i += k + 1;
  };
  engine.OnCompile = [&](Engine& e) {
    DeclareLog(e);
    e.DeclareAndBind("procedure Bump(var " + params + ": Byte);", bump);
    e.DeclareAndBind("procedure BumpAndFail(var " + params + ": Byte);", [&](NativeCall& c) {
      bump(c);
      // The throw comes after all the writes, so the values must still reach the script's
      // variables.
      throw rtl::Exception("failed after its writes");
    });
  };
  ASSERT_TRUE(Run("var b: array[0..39] of Byte; x, y: Byte; k: Integer; s: string;\n"
                  "begin\n"
                  "  x := 100; y := 100;\n"
                  "  Bump(" + args + ");\n"
                  "  try BumpAndFail(" + args + "); except end;\n"
                  "  s := IntToStr(x) + ' ' + IntToStr(y);\n"
                  "  for k := 0 to 39 do s := s + ' ' + IntToStr(b[k]);\n"
                  "  Log(s);\n"
                  "end."))
      << engine.RuntimeErrorLine();
  // x gets 100 + 2 * 6 = 112 and y gets 100 + 2 * 38 = 176. b[k] gets 2 * (k + 1), up to 80 for k
  // = 39, which fits a Byte, while b[5] and b[37] stay 0.
  std::string want = std::to_string(100 + 2 * (kPlain[0] + 1)) + " " + std::to_string(100 + 2 * (kPlain[1] + 1));
  for (int k = 0; k < kArgs; ++k) want += " " + std::to_string(k == kPlain[0] || k == kPlain[1] ? 0 : 2 * (k + 1));
  EXPECT_EQ(log, (std::vector<std::string>{want}));
}

// Check: a host reads and writes script globals and record fields through
// ValueRef only: a written ordinal stays in its type's range, a value of
// another kind is neither read nor written, a missing variable is a null
// ref, and what the host wrote is what the script sees.
#include "ScriptFixture.h"
#include "classes/Classes.h"
#include "script/ValueRef.h"

#include <string>

using script::ValueRef;

namespace {

// The script logs the record fields before it sets r.N and r.S. A run therefore shows what the
// host preset, and after the run the refs read the script's own writes.
struct ValueRefTest : ScriptFixture {
  void SetUp() override {
    // Log must be declared on each compile, because the script calls it.
    engine.OnCompile = [this](script::Engine& e) { DeclareLog(e); };
    ASSERT_TRUE(
        Compile("type TRec = record N: Integer; S: string; W: WideString; C: Currency; end;\n"
                "var b: Byte; si: ShortInt; w: Word; c: Cardinal; bo: Boolean; ch: Char; d: Double; sg: Single;\n"
                "  r: TRec; v: Variant;\n"
                "begin\n"
                "  Log(IntToStr(b) + ' ' + IntToStr(si) + ' ' + IntToStr(w) + ' ' + IntToStr(c) + ' ' + r.S + ' ' +\n"
                "      IntToStr(r.N));\n"
                "  r.N := 7; r.S := 'set by the script';\n"
                "end."))
        << Messages();
  }
};

TEST_F(ValueRefTest, OrdinalsAreCutToTheirType) {
  struct Case {
    const char* name;
    int64_t written;
    int64_t read;
  };
  // Worked numbers: b is a Byte, so 300 reads 300-256=44 and -1 reads 255. si is a ShortInt, so
  // 200 reads 200-256=-56. w is a Word, so 70000 reads 70000-65536=4464. c is a Cardinal, so -1
  // reads 4294967295. A Boolean keeps only its low byte and reads 0 or 1, and ch 0x141 reads 0x41.
  const Case cases[] = {
      {"b", 300, 44},   {"b", -1, 255}, {"si", 200, -56},    {"w", 70000, 4464}, {"c", -1, 4294967295LL},
      {"bo", 0x100, 0}, {"bo", 2, 1},   {"ch", 0x141, 0x41}, {"B", 12, 12},  // names are case-blind
  };
  for (const Case& c : cases) {
    ValueRef v = engine.Variable(c.name);
    ASSERT_FALSE(v.IsNull()) << c.name;
    // SetOrdinal still reports success when the value is cut. Truncation is silent, not a refusal.
    EXPECT_TRUE(v.SetOrdinal(c.written)) << c.name;
    EXPECT_EQ(v.Ordinal(), c.read) << c.name << " := " << c.written;
  }
  // OrdinalBits gives the width of an ordinal type. For the Double it is 0, the same answer as for
  // any non-ordinal.
  EXPECT_EQ(engine.Variable("w").OrdinalBits(), 16);
  EXPECT_EQ(engine.Variable("d").OrdinalBits(), 0);
}

TEST_F(ValueRefTest, AnotherKindIsNeitherReadNorWritten) {
  ValueRef d = engine.Variable("d");
  ASSERT_TRUE(d.SetFloat(2.5));
  // A ref only accepts a setter of its own kind. Each refused setter returns false and leaves 2.5
  // in place. The getters of the wrong kind give 0 or an empty string instead of failing.
  EXPECT_FALSE(d.SetOrdinal(1));
  EXPECT_FALSE(d.SetAnsi("x"));
  EXPECT_FALSE(d.SetCurrencyScaled(1));
  EXPECT_EQ(d.Float(), 2.5);
  EXPECT_EQ(d.Ordinal(), 0);
  EXPECT_EQ(d.Ansi(), "");
  ValueRef b = engine.Variable("b");
  EXPECT_FALSE(b.SetFloat(1.0));
  EXPECT_FALSE(b.SetVar(rtl::Variant(int32_t(3))));
  // A non-record has no fields, and an out-of-range field index gives a null ref rather than an
  // error.
  EXPECT_EQ(b.FieldCount(), 0u);
  EXPECT_TRUE(b.Field(0).IsNull());
  // A Single keeps its own precision.
  ValueRef sg = engine.Variable("sg");
  // The Single stores 0.1 at float precision, so it reads back as double(0.1f), not 0.1.
  ASSERT_TRUE(sg.SetFloat(0.1));
  EXPECT_EQ(sg.Float(), double(0.1f));
}

TEST_F(ValueRefTest, MissingVariableIsANullRef) {
  ValueRef v = engine.Variable("NoSuch");
  // A null ref behaves as an empty value everywhere: its type is nullptr, setters fail, and
  // getters give empty results.
  EXPECT_TRUE(v.IsNull());
  EXPECT_EQ(v.Type(), nullptr);
  EXPECT_FALSE(v.SetOrdinal(1));
  EXPECT_EQ(v.Wide(), u"");
  EXPECT_EQ(v.FieldCount(), 0u);
  // An engine that never compiled a script has no globals, so every lookup is null.
  script::Engine empty;
  EXPECT_TRUE(empty.Variable("b").IsNull());
}

TEST_F(ValueRefTest, TheScriptSeesWhatTheHostWrote) {
  // The ref is taken before the run with the name in another case. It is then used both inside
  // OnExecute and after Execute, so it stays valid across the run.
  ValueRef r = engine.Variable("R");
  // A run starts its globals anew: a host presets them once it has begun.
  engine.OnExecute = [&](script::Engine& e) {
    e.Variable("b").SetOrdinal(300);
    e.Variable("si").SetOrdinal(-5);
    // TRec's four fields N, S, W, C are indexed 0 to 3, so index 4 is past the end.
    ASSERT_EQ(r.FieldCount(), 4u);
    EXPECT_TRUE(r.Field(1).SetAnsi("from the host"));
    EXPECT_TRUE(r.Field(2).SetWide(u"wide \u00e9"));
    EXPECT_TRUE(r.Field(3).SetCurrencyScaled(12345));
    EXPECT_TRUE(r.Field(4).IsNull());
  };
  ASSERT_TRUE(engine.Execute()) << engine.Error().text;
  ASSERT_EQ(log.size(), 1u);
  // "44 -5 0 0 from the host 0": b was preset to 300 and is cut to 44. w and c were not preset and
  // start at 0. r.N still reads 0 because Log runs before the script's own r.N := 7.
  EXPECT_EQ(log[0], "44 -5 0 0 from the host 0");
  // The script's own writes are read back through the same refs.
  EXPECT_EQ(r.Field(0).Ordinal(), 7);
  EXPECT_EQ(r.Field(1).Ansi(), "set by the script");
  // The script never writes W or C, so the host's values survive the run.
  EXPECT_EQ(r.Field(2).Wide(), u"wide \u00e9");
  EXPECT_EQ(r.Field(3).CurrencyScaled(), 12345);
}

TEST_F(ValueRefTest, TextIsWhatTheDebuggerShows) {
  ASSERT_TRUE(engine.Execute()) << engine.Error().text;
  // Execute has already finished, so these writes only change what Text shows afterwards.
  EXPECT_TRUE(engine.Variable("bo").SetOrdinal(1));
  EXPECT_TRUE(engine.Variable("r").Field(2).SetWide(u"w"));
  const std::pair<const char*, const char*> cases[] = {
      {"b", "0"}, {"bo", "True"}, {"r", "7 ; set by the script ; w ; 0"}, {"NoSuch", ""}};
  for (const auto& [name, text] : cases) EXPECT_EQ(engine.Variable(name).Text(), text) << name;
}

// A native routine reaches any argument through a ValueRef: a var argument
// is the caller's own variable, so what the native writes is what the
// script holds afterwards.
struct NativeArgTest : ScriptFixture {
  // -1 means the native never ran.
  int32_t argCount = -1;
  void SetUp() override {
    engine.OnCompile = [this](script::Engine& e) {
      DeclareLog(e);
      e.DeclareType("THostRec", "record N: Integer; S: string; end");
      // Arg indexes follow the declaration order: 0 is r, 1 is w, 2 is n. Only the var parameters
      // write through to the caller. The by-value Integer n refuses a string, and a procedure's
      // Result() is null.
      e.DeclareAndBind("procedure Fill(var r: THostRec; var w: WideString; n: Integer);", [this](script::NativeCall& c) {
        argCount = c.ArgCount();
        // With n = 21 the native writes r.N = 42, and r.S goes from 'script' to 'script+host'.
        EXPECT_TRUE(c.Arg(0).Field(0).SetOrdinal(c.Arg(2).Ordinal() * 2));
        EXPECT_TRUE(c.Arg(0).Field(1).SetAnsi(c.Arg(0).Field(1).Ansi() + "+host"));
        EXPECT_TRUE(c.Arg(1).SetWide(u"wide"));
        EXPECT_FALSE(c.Arg(2).SetAnsi("not a string"));
        EXPECT_TRUE(c.Result().IsNull());
      });
      // A function hands back its value through Result(), so Half(5) yields 2.5.
      e.DeclareAndBind("function Half(x: Double): Double;",
                       [](script::NativeCall& c) { EXPECT_TRUE(c.Result().SetFloat(c.Arg(0).Float() / 2)); });
    };
  }
};

TEST_F(NativeArgTest, VarArgumentsAndTheResultAreWrittenThroughValueRefs) {
  ASSERT_TRUE(Run("var r: THostRec; w: WideString; n: Integer;\n"
                  "begin r.S := 'script'; n := 21; Fill(r, w, n);\n"
                  "  Log(IntToStr(r.N) + ' ' + r.S + ' ' + w + ' ' + IntToStr(n) + ' ' + FloatToStr(Half(5)));\n"
                  "end."))
      << Messages() << engine.Error().text;
  EXPECT_EQ(argCount, 3);
  // n still reads 21 because the native never wrote it.
  EXPECT_EQ(log, (std::vector<std::string>{"42 script+host wide 21 2.5"}));
}

TEST_F(ValueRefTest, AnObjectVariableHoldsTheHostsObject) {
  // The log is cleared so that it ends up holding only the two runs' lines.
  ScriptFixture::log.clear();
  // This replaces the SetUp compile handler so the host-declared TObject global Host exists for
  // the new script.
  engine.OnCompile = [this](script::Engine& e) {
    DeclareLog(e);
    e.DeclareVariable("Host", "TObject");
  };
  ASSERT_TRUE(Compile("var n: Integer; begin if Host <> nil then Log('set') else Log('nil'); end.")) << Messages();
  classes::TObject object;
  // The same compiled script runs twice, first with a real object and then with nullptr. It logs
  // "set" and then "nil".
  for (const classes::TObject* o : {&object, static_cast<classes::TObject*>(nullptr)}) {
    engine.OnExecute = [o](script::Engine& e) {
      EXPECT_TRUE(e.Variable("Host").SetObject(o));
      // n is an Integer, so it refuses an object.
      EXPECT_FALSE(e.Variable("n").SetObject(o));
    };
    ASSERT_TRUE(engine.Execute()) << engine.Error().text;
  }
  EXPECT_EQ(log, (std::vector<std::string>{"set", "nil"}));
}

}  // namespace

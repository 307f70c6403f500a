// Check: host declarations (routines, types, constants, host variables), bindings by name (the latest of single bindings and bound tables wins), global access with type information, the redeclaration rule and the declaration error texts.
#include "script/Engine.h"
#include "script/Program.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace script;

namespace {

// An engine whose OnCompile runs `declare` and whose scripts log through
// Log(s: string) into `log`.
struct HostFixture : ::testing::Test {
  Engine engine;
  std::vector<std::string> log;
  // Set by a test before Run. When empty, OnCompile declares only Log.
  std::function<void(Engine&)> declare;

  void SetUp() override {
    // This runs on every compile, so the declarations in declare are made again for each script.
    engine.OnCompile = [this](Engine& e) {
      e.DeclareAndBind("procedure Log(const s: string);", [this](NativeCall& c) { log.push_back(c.S(0)); });
      if (declare) declare(e);
    };
  }
  // Returns false on either compile or runtime failure. Only compile messages become test
  // failures; runtime errors are left for the caller to inspect.
  bool Run(const std::string& text) {
    engine.Script = text;
    if (!engine.Compile()) {
      for (auto& m : engine.Messages()) ADD_FAILURE() << m.FullText();
      return false;
    }
    return engine.Execute();
  }
};

// Declarations are only allowed inside OnCompile, so f runs there on a throwaway engine. The
// result is the DeclareError text, or empty if f threw none. Compile's own result is ignored.
std::string DeclareErrorOf(const std::function<void(Engine&)>& f) {
  Engine e;
  std::string text;
  e.OnCompile = [&](Engine& en) {
    try {
      f(en);
    } catch (const DeclareError& err) {
      text = err.text;
    }
  };
  e.Script = "begin end.";
  e.Compile();
  return text;
}

}  // namespace

TEST_F(HostFixture, BoundRoutineReceivesArgumentsAndReturnsResult) {
  declare = [](Engine& e) {
    // Twice repeats its WideString n times: Twice(3, 'ab') gives 'ababab'.
    e.DeclareAndBind("function Twice(n: Integer; const s: WideString): WideString;", [](NativeCall& c) {
      std::u16string r;
      for (int64_t i = 0; i < c.I(0); ++i) r += c.W(1);
      c.RetW(r);
    });
    // A var parameter arrives as the script's own variable, so adding 10 to its integer changes n
    // itself: 5 becomes 15.
    e.DeclareAndBind("procedure Bump(var n: Integer);", [](NativeCall& c) { c.args[0]->i += 10; });
  };
  ASSERT_TRUE(Run("var n: Integer; begin n := 5; Bump(n); Log(IntToStr(n)); Log(Twice(3, 'ab')); end."));
  EXPECT_EQ(log, (std::vector<std::string>{"15", "ababab"}));
}

TEST_F(HostFixture, HostTypeConstantAndVariableAreUsableAndReadableByName) {
  declare = [](Engine& e) {
    e.DeclareType("TPairRec", "record A: WideString; B: INTEGER; end");
    e.DeclareConstant("HOST_LIMIT", "Integer", rtl::Variant(int32_t(42)));
    e.DeclareConstant("HOST_NAME", "string", rtl::Variant::FromAnsi("corv"));
    // A host variable of the record type declared two lines above; it is reachable by name both
    // from the script and from the host.
    e.DeclareVariable("GlRec", "TPairRec");
  };
  // OnExecute runs before the script body, so the 7 set here is what the script logs first.
  engine.OnExecute = [](Engine& e) {
    // Variable names match in any case: glrec finds GlRec.
    ValueRef r = e.Variable("glrec");
    ASSERT_FALSE(r.IsNull());
    // Fields are indexed in declaration order: 0 is A and 1 is B.
    EXPECT_TRUE(r.Field(1).SetOrdinal(7));  // preset B before the script runs
  };
  ASSERT_TRUE(Run("begin Log(IntToStr(GlRec.B)); GlRec.A := HOST_NAME; GlRec.B := HOST_LIMIT; end."));
  EXPECT_EQ(log, (std::vector<std::string>{"7"}));
  VarTypeInfo ti;
  // The type info exposes the record's fields, with their names and kinds, as declared in the
  // TPairRec text.
  ASSERT_TRUE(engine.GetVariableType("GLREC", ti));
  EXPECT_EQ(ti.kind, TypeKind::Record);
  ASSERT_EQ(ti.type->fields.size(), 2u);
  EXPECT_EQ(ti.type->fields[0].name, "A");
  EXPECT_EQ(ti.type->fields[0].t->kind, TypeKind::WStr);
  EXPECT_EQ(ti.type->fields[1].t->kind, TypeKind::Integer);
  EXPECT_EQ(ti.type->fields[1].t->Size(engine.GetProgram()->types), 4);
  ValueRef r = engine.Variable("GLREC");
  // After the run, the fields hold what the script assigned from HOST_NAME and HOST_LIMIT.
  EXPECT_EQ(r.Field(0).Wide(), u"corv");
  EXPECT_EQ(r.Field(1).Ordinal(), 42);
}

TEST_F(HostFixture, RedeclaredRoutineUsesTheLatestDeclarationAndBinding) {
  // The routine and the type are each declared twice. The script compiles against the second of
  // each, so Answer takes a parameter and TThing has a field X: Answer(21) gives 42.
  declare = [](Engine& e) {
    e.DeclareAndBind("function Answer: Integer;", [](NativeCall& c) { c.RetI(1); });
    e.DeclareAndBind("function Answer(n: Integer): Integer;", [](NativeCall& c) { c.RetI(c.I(0) * 2); });
    e.DeclareType("TThing", "Integer");
    e.DeclareType("TThing", "record X: Integer; end");
  };
  ASSERT_TRUE(Run("var t: TThing; begin t.X := Answer(21); Log(IntToStr(t.X)); end."));
  EXPECT_EQ(log, (std::vector<std::string>{"42"}));
}

TEST_F(HostFixture, ScriptGlobalsAreWritableFromTheHostAfterARun) {
  // Globals declared by the script itself can be read by name once the run is over.
  ASSERT_TRUE(Run("var Counter: Integer; Name: string; begin Counter := 3; Name := 'x'; end."));
  ValueRef c = engine.Variable("counter");
  ASSERT_FALSE(c.IsNull());
  EXPECT_EQ(c.Ordinal(), 3);
  EXPECT_EQ(engine.Variable("NAME").Ansi(), "x");
  // An unknown name gives a null reference rather than an error.
  EXPECT_TRUE(engine.Variable("missing").IsNull());
}

struct DeclErrCase {
  const char* what;
  std::function<void(Engine&)> f;
  const char* text;
};

// When a routine heading can't be read, the error shows the whole text. When it parses but names
// an unknown type, only the routine's name is shown. The empty enumeration name leaves a trailing
// space in the text.
TEST(HostDeclarationErrors, UnreadableDeclarationsGiveTheSystemTexts) {
  const DeclErrCase cases[] = {
      {"routine", [](Engine& e) { e.DeclareRoutine("procedure Broken(a: ;"); },
       "Unable to register function procedure Broken(a: ;"},
      {"routine type", [](Engine& e) { e.DeclareRoutine("procedure P(a: TNoSuchType);"); },
       "Unable to register function P"},
      {"type", [](Engine& e) { e.DeclareType("TBad", "record A: ; end"); }, "Unable to register type TBad"},
      {"constant", [](Engine& e) { e.DeclareConstant("C", "TNoSuchType", rtl::Variant(int32_t(1))); },
       "Unable to register constant C"},
      {"type copy", [](Engine& e) { e.DeclareTypeCopy("TCopy", "TNoSuchType"); }, "Invalid Type"},
      // Enumerations, most of which are read by a short path: what it cannot
      // read goes to the full reader, which refuses these as ever.
      {"enumeration, trailing comma", [](Engine& e) { e.DeclareType("TE", "( a, b, )"); }, "Unable to register type TE"},
      {"enumeration, keyword", [](Engine& e) { e.DeclareType("TE", "( a, begin )"); }, "Unable to register type TE"},
      {"enumeration, member twice", [](Engine& e) { e.DeclareType("TE", "( a, B, b )"); }, "Unable to register type TE"},
      {"enumeration, member named like a type",
       [](Engine& e) { e.DeclareType("TE", "( Integer )"); }, "Unable to register type TE"},
      {"enumeration, unclosed", [](Engine& e) { e.DeclareType("TE", "( a, b"); }, "Unable to register type TE"},
      {"enumeration, no name", [](Engine& e) { e.DeclareType("", "( a, b )"); }, "Unable to register type "},
      // Procedure types, most read as a routine heading is.
      {"procedure type, unknown parameter type",
       [](Engine& e) { e.DeclareType("TE", "procedure(Sender: TNoSuch)"); }, "Unable to register type TE"},
      {"procedure type, unknown result",
       [](Engine& e) { e.DeclareType("TE", "function(A: Integer): TNoSuch"); }, "Unable to register type TE"},
      {"procedure type, a directive", [](Engine& e) { e.DeclareType("TE", "procedure(A: Integer) stdcall"); },
       "Unable to register type TE"},
      {"procedure type, unclosed", [](Engine& e) { e.DeclareType("TE", "procedure(A: Integer"); },
       "Unable to register type TE"},
  };
  // Each callable is run through DeclareErrorOf, so every case starts on a fresh engine.
  for (auto& c : cases) EXPECT_EQ(DeclareErrorOf(c.f), c.text) << c.what;
}

TEST_F(HostFixture, DeclaredEnumerationsGiveTheirMembersInOrder) {
  declare = [](Engine& e) {
    e.DeclareType("TTight", "(tA,tB,tC)");
    // Whitespace, tabs and line breaks are accepted around and inside the parentheses.
    e.DeclareType("TLoose", " \t( lA ,\r\n lB )  ");
    // Repeating an identical enumeration is accepted rather than raising a DeclareError.
    e.DeclareType("TTight", "(tA,tB,tC)");  // the same one again
  };
  ASSERT_TRUE(Run("var T: TTight; L: TLoose;\n"
                  "begin T := tC; L := lB;\n"
                  "  Log(IntToStr(Ord(T)) + ' ' + IntToStr(Ord(L)) + ' ' + IntToStr(Ord(High(TTight))));\n"
                  "end."));
  // Members count from 0, so tC is 2, lB is 1 and High(TTight) is 2.
  EXPECT_EQ(log, (std::vector<std::string>{"2 1 2"}));
}

TEST_F(HostFixture, DeclaredProcedureTypesHoldAndCallScriptRoutines) {
  declare = [](Engine& e) {
    // Spaces around the parentheses and colons, and a capitalised Procedure keyword, are read like
    // an ordinary heading.
    e.DeclareType("TTextEvent", "Procedure ( Sender : TObject; var Text : string; const Suffix : string)");
    e.DeclareType("TSumEvent", "function(const Values: array of Integer; Start: Integer): Integer");
    // The script assigns a plain procedure to this "of object" type and calls it with nil.
    e.DeclareType("TMethodEvent", "procedure(Sender: TObject) of object");
  };
  ASSERT_TRUE(Run("var T: TTextEvent; F: TSumEvent; M: TMethodEvent; S: string;\n"
                  "procedure Append(Sender: TObject; var Text: string; const Suffix: string);\n"
                  "begin Text := Text + Suffix; end;\n"
                  "function Sum(const Values: array of Integer; Start: Integer): Integer;\n"
                  "var I: Integer; begin Result := Start; for I := 0 to High(Values) do Result := Result + Values[I]; end;\n"
                  "procedure Nothing(Sender: TObject); begin end;\n"
                  "begin S := 'a'; T := @Append; T(nil, S, 'b');\n"
                  "  F := @Sum; M := @Nothing; M(nil);\n"
                  "  Log(S + ' ' + IntToStr(F([1, 2, 3], 4)));\n"
                  "end."));
  // S becomes 'ab', and Sum gives 4 + 1 + 2 + 3 = 10.
  EXPECT_EQ(log, (std::vector<std::string>{"ab 10"}));
}

// No OnCompile is running on this engine, so DeclareType throws at once.
TEST(HostDeclarationErrors, DeclaringOutsideTheUsesHandlingIsRefused) {
  Engine e;
  try {
    e.DeclareType("T", "Integer");
    FAIL() << "no error";
  } catch (const DeclareError& err) {
    EXPECT_EQ(err.text, "This function can only be called from within the OnUses event");
  }
}

TEST(HostBinding, ATableWithAMakerIsMadeOnceWhenANameIsFirstLookedUp) {
  static int made = 0;
  // The unary + turns the capture-less lambda into a plain function pointer. The table keeps this
  // maker instead of rows and runs it on the first name look-up.
  static const BindingTable kTable(+[] {
    ++made;
    return BindingTable::Rows{{"ANSWER", [](NativeCall& c) { c.RetI(7); }}};
  });
  Engine e;
  e.OnCompile = [](Engine& en) { en.DeclareRoutine("function Answer: Integer;"); };
  e.OnExecImport = [](Engine& en) { en.BindTable(kTable); };
  e.Script = "begin end.";
  ASSERT_TRUE(e.Compile());
  // A script that calls nothing looks up no name, so the maker has not run yet.
  EXPECT_EQ(made, 0);
  e.Script = "var R: Integer; begin R := Answer; end.";
  // Each round compiles and binds the table again, yet made ends at 1, so the rows made once are
  // kept in the static table.
  for (int run = 0; run < 2; ++run) {
    ASSERT_TRUE(e.Compile());
    ASSERT_TRUE(e.Execute());
    EXPECT_EQ(e.Variable("R").Ordinal(), 7);
  }
  EXPECT_EQ(made, 1);
}

TEST(HostBinding, MissingBindingIsCannotImport) {
  Engine e;
  e.OnCompile = [](Engine& en) { en.DeclareRoutine("procedure Unbound;"); };
  e.Script = "begin Unbound; end.";
  EXPECT_FALSE(e.Compile());
  ASSERT_FALSE(e.Messages().empty());
  // A declared but unbound routine makes the compile fail, and the message names it in upper case.
  EXPECT_EQ(e.Messages().back().text, "Cannot Import UNBOUND");
}

TEST(HostBinding, TheLatestOfSingleBindingsAndTablesWins) {
  // answer(n) makes a binding that returns n.
  auto answer = [](int n) { return [n](NativeCall& c) { c.RetI(n); }; };
  // The second table's rows are made on its first look-up.
  static const BindingTable kFirst = {{"ANSWER", answer(1)}};
  static const BindingTable kSecond(+[] { return BindingTable::Rows{{"ANSWER", [](NativeCall& c) { c.RetI(2); }}}; });
  // Steps are applied left to right, and the last one that provides ANSWER decides the result. For
  // example, "s2s1" ends with table 1 and gives 1, while "1s2s" ends with the single binding and
  // gives 3.
  struct Case {
    std::string steps;  // 1, 2: the tables; s: a single binding giving 3
    int64_t expected;
  } cases[] = {
      {"1", 1},    {"s1", 1},    {"1s", 3},  {"12", 2}, {"21", 1}, {"1s2", 2},
      {"12s", 3},  {"s", 3},     {"2", 2},   {"s2", 2}, {"2s", 3}, {"s2s1", 1},
      {"1s2s", 3}, {"s21", 1},
  };
  for (const Case& c : cases) {
    Engine e;
    e.OnCompile = [](Engine& en) { en.DeclareRoutine("function Answer: Integer;"); };
    e.OnExecImport = [&](Engine& en) {
      for (char step : c.steps) {
        // Bound as lower-case "answer", it still replaces the rows named ANSWER, so binding names
        // match in any case.
        if (step == 's') en.BindRoutine("answer", answer(3));
        else en.BindTable(step == '1' ? kFirst : kSecond);
      }
    };
    e.Script = "var R: Integer; begin R := Answer; end.";
    ASSERT_TRUE(e.Compile()) << c.steps;
    ASSERT_TRUE(e.Execute()) << c.steps;
    EXPECT_EQ(e.Variable("R").Ordinal(), c.expected) << c.steps;
  }
}

// Each hook appends "name.Hook" to the shared trace, recording the order in which Compile calls
// them.
struct PluginOrder : TPSPlugin {
  std::vector<std::string>* trace;
  std::string name;
  PluginOrder(std::vector<std::string>* t, std::string n) : trace(t), name(std::move(n)) {}
  void UsesCompileHook(Engine&) override { trace->push_back(name + ".UsesCompile"); }
  void UsesRuntimeHook(Engine&) override { trace->push_back(name + ".UsesRuntime"); }
  void CompileImportEarly(Engine&) override { trace->push_back(name + ".CompileEarly"); }
  void CompileImportLate(Engine&) override { trace->push_back(name + ".CompileLate"); }
  void RuntimeImportEarly(Engine&, TPSRuntimeClassImporter&) override { trace->push_back(name + ".RuntimeEarly"); }
  void RuntimeImportLate(Engine&, TPSRuntimeClassImporter&) override { trace->push_back(name + ".RuntimeLate"); }
};

TEST(HostPlugins, CompileRunsRunTimeSetUpThenTheUsesHandlingInOrder) {
  std::vector<std::string> trace;
  PluginOrder a(&trace, "A"), b(&trace, "B");
  Engine e;
  // The null entry leaves nothing in the trace: only A and B appear.
  e.Plugins = {&a, nullptr, &b};
  e.OnExecImport = [&](Engine&) { trace.push_back("OnExecImport"); };
  e.OnCompImport = [&](Engine&) { trace.push_back("OnCompImport"); };
  e.OnCompile = [&](Engine&) { trace.push_back("OnCompile"); };
  e.Script = "begin end.";
  ASSERT_TRUE(e.Compile());
  // Compile first sets up the run time (early hooks, OnExecImport, late hooks), then the uses
  // handling for run time and then compile time, then the compile-time imports, with OnCompile
  // last. Within each step, plugins run in list order.
  std::vector<std::string> want = {"A.RuntimeEarly", "B.RuntimeEarly", "OnExecImport", "A.RuntimeLate",
                                   "B.RuntimeLate",  "A.UsesRuntime",  "B.UsesRuntime", "A.UsesCompile",
                                   "B.UsesCompile",  "A.CompileEarly", "B.CompileEarly", "OnCompImport",
                                   "A.CompileLate",  "B.CompileLate",  "OnCompile"};
  EXPECT_EQ(trace, want);
}

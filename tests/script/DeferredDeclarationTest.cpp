// Check: an engine's own compile, which declares import rows (made by their unit only when a script first reaches their
// class, once for every engine and thread), table routines and plain enumerations (and sets of them) only when a script
// first reaches them, accepts and refuses exactly what a compile declaring everything at once does: a row sees only the
// host names declared before it (a type declared later is unknown to it, one declared again later is seen as it was),
// the script's own names never change what a row means, a routine whose text does not declare is absent, the newest
// declaration of a name wins, a script's errors before it reaches a deferred name stay reported; and the failed rows
// are still all listed.
#include "script/Engine.h"
#include "script/ImportTable.h"

#include "rtl/Variant.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace script;

namespace {

// Made when a script reaches TThing, after the host has declared more:
// the rows still see only what came before them.
const ImportUnit& Unit() {
  static const ImportUnit unit = {{
      {"TThing", "TObject", nullptr,
       +[]() -> std::vector<ImportRow> {
         return {
             DeclaredOnly("Function Get : TNum"),
             DeclaredOnly("Procedure Take( X : TLater)"),
             DeclaredOnly("Function Name : Integer"),
             PublishedProperty("Size", "TNum", 1),
             PublishedProperty("Next", "TLater", 1),
             PublishedProperty("Shades", "TShades", 0),
             DeclaredOnly("  function   Twice( N : Integer) : Integer"),
             DeclaredOnly("Function Count : Integer"),
             PublishedProperty("Count", "string", 1),
             PublishedProperty("Flag", "Boolean", 0),
         };
       }},
  }};
  return unit;
}

struct Declarations : TPSPlugin {
  std::vector<std::string> refused, names;
  void CompileImportEarly(Engine& e) override {
    refused.clear();
    names.clear();
    e.DeclareType("TShade", "( shRed, shGreen, shBlue )");
    e.DeclareType("TShades", "set of TShade");
    e.DeclareType("TShade", "( shRed, shGreen, shBlue )");  // the same one again
    for (const char* text : {"( shGreen )", "( a, A )", "procedure(X: TLater)", "record A : TLater; end"}) {
      try {
        e.DeclareType("TClash", text);
      } catch (const DeclareError& err) {
        refused.push_back(err.text);
      }
    }
    e.DeclareType("TShadeEvent", "procedure(Sender: TObject; var Shades: TShades; const Names: array of string)");
    e.DeclareConstant("shBlue", "Integer", rtl::Variant(int32_t(7)));
    // Classes: one re-parented after it was declared, and a cycle refused.
    TPSCompileClass* later = e.DeclareClass(e.LookupClass("TObject"), "TLaterError");
    names.push_back(later->Name());
    e.DeclareClass(e.LookupClass("Exception"), "TLaterError");
    TPSCompileClass* a = e.DeclareClass(e.LookupClass("TObject"), "TCycA");
    TPSCompileClass* b = e.DeclareClass(a, "TCycB");
    e.DeclareClass(b, "TCycA");
    names.push_back(e.LookupClass("tcycb")->Name());
    e.DeclareType("TNum", "Integer");
    e.DeclareType("TPair", "record Left, Right : TNum; Name : string; end;");
    e.DeclareType("TPairs", "record First : TPair; Shades : TShades; end");
    DeclareImportUnit(e, Unit());
    e.DeclareType("TLater", "Integer");
    e.DeclareType("TNum", "string");
    e.DeferRoutine("function Twice(N: TNum): TNum;");
    e.DeferRoutine("function Broken(X: TNoSuch): Integer;");
    e.DeferRoutine("function Early: Integer;");
    e.DeclareRoutine("function Early: string;");
    e.LookupClass("TThing")->DeclareMethod("Function Name : string");
  }
};

std::string Outcome(Engine& e, const std::string& script) {
  e.Script = script;
  if (e.Compile()) return "compiled";
  std::string s;
  for (auto& m : e.Messages()) s += m.FullText() + "\n";
  return s;
}

TEST(DeferredDeclarations, AScriptSeesWhatAnAtOnceCompileSees) {
  Declarations plugin;
  Engine deferred;
  deferred.Plugins = {&plugin};
  Engine atOnce;
  atOnce.Declarations = DeclarationSet::Make({&plugin}, nullptr);

  struct Case {
    const char* script;
    const char* expect;  // a part of the outcome
  };
  const Case cases[] = {
      // TNum was Integer when the row was declared.
      {"var T: TThing; I: Integer; begin I := T.Get; end.", "Cannot Import TTHING.GET"},
      {"var T: TThing; S: string; begin S := T.Get; end.", "Type mismatch"},
      {"var T: TThing; I: Integer; begin I := T.Size; end.", "Cannot Import TTHING.SIZE"},
      // The script's own TNum does not reach the row.
      {"type TNum = Boolean; var T: TThing; I: Integer; begin I := T.Get; end.", "Cannot Import TTHING.GET"},
      // TNum was Integer when the record was declared.
      {"var P: TPair; I: Integer; begin I := P.Left; P.Name := 'x'; end.", "compiled"},
      {"var P: TPair; S: string; begin S := P.Right; end.", "Type mismatch"},
      {"var P: TPair; begin P.Other := 1; end.", "Unknown identifier"},
      {"var P: TPairs; I: Integer; begin I := P.First.Left; P.Shades := [shRed]; end.", "compiled"},
      // TLater came after the rows.
      {"var T: TThing; begin T.Take(1); end.", "Unknown identifier"},
      {"var T: TThing; begin if T.Next = 0 then; end.", "Unknown identifier"},
      // The newest member of the name.
      {"var T: TThing; S: string; begin S := T.Name; end.", "Cannot Import TTHING.NAME"},
      {"var T: TThing; I: Integer; begin I := T.Name; end.", "Type mismatch"},
      // TNum was a string by the routine's turn.
      {"var S: string; begin S := Twice('a'); end.", "Cannot Import TWICE"},
      {"var I: Integer; begin I := Broken(1); end.", "Unknown identifier"},
      {"var S: string; begin S := Early; end.", "Cannot Import EARLY"},
      {"var I: Integer; begin I := Early; end.", "Type mismatch"},
      // An error the script made before it named a deferred routine.
      {"var I: Integer; begin I := 'x'; I := Broken(2); end.", "Type mismatch"},
      // Rows are declared by the name looked for; the newest of a name wins
      // whatever its kind.
      {"var T: TThing; I: Integer; begin I := T.Twice(2); end.", "Cannot Import TTHING.TWICE"},
      {"var T: TThing; S: string; begin S := T.Count; end.", "Cannot Import TTHING.COUNT"},
      {"var T: TThing; I: Integer; begin I := T.Count; end.", "Type mismatch"},
      {"var T: TThing; I: Integer; begin I := T.Get + T.Count; end.", "Type mismatch"},
      // A member found stays valid while the value assigned to it reaches more.
      {"var T: TThing; begin T.Flag := (T.Get = 1) and (T.Size = 2) and (T.Name = ''); end.", "Cannot Import TTHING."},
      // Enumerations and their sets; a name declared after a member wins.
      {"var S: TShades; begin S := [shRed, shGreen]; end.", "compiled"},
      {"var T: TShade; begin T := shGreen; end.", "compiled"},
      {"var I: Integer; begin I := shBlue; end.", "compiled"},
      {"var T: TShade; begin T := shBlue; end.", "Type mismatch"},
      {"var T: TThing; S: TShades; begin S := T.Shades; end.", "Cannot Import TTHING.SHADES"},
      {"var I: Integer; begin I := Ord(High(TShade)); end.", "compiled"},
      {"var X: TLaterError; E: Exception; begin E := X; end.", "compiled"},
      {"var H: TShadeEvent; S: TShades;\n"
       "procedure P(Sender: TObject; var Shades: TShades; const Names: array of string); begin end;\n"
       "begin H := @P; H(nil, S, ['a']); end.",
       "compiled"},
      {"var H: TShadeEvent; procedure P(Sender: TObject); begin end; begin H := @P; end.", "Type mismatch"},
      {"var A: TCycA; B: TCycB; begin A := B; end.", "compiled"},
      {"var A: TCycA; B: TCycB; begin B := A; end.", "Type mismatch"},
      {"begin end.", "compiled"},
  };
  for (const Case& c : cases) {
    std::string got = Outcome(deferred, c.script);
    EXPECT_EQ(got, Outcome(atOnce, c.script)) << c.script;
    EXPECT_NE(got.find(c.expect), std::string::npos) << c.script << "\n" << got;
  }

  EXPECT_EQ(plugin.names, (std::vector<std::string>{"TLaterError", "TCycB"}));
  // A member meeting a name already there refuses the enumeration at once.
  EXPECT_EQ(plugin.refused, std::vector<std::string>(4, "Unable to register type TClash"));

  Outcome(deferred, "begin end.");
  EXPECT_EQ(deferred.DeclareFailures(), (std::vector<std::string>{
                                            "Unable to register TThing: Procedure Take( X : TLater)",
                                            "Unable to register TThing: property Next: TLater",
                                            "Unable to register function Broken(X: TNoSuch): Integer;",
                                        }));
  EXPECT_EQ(deferred.DeclareFailures(), atOnce.DeclareFailures());
}

std::atomic<int> made{0};

std::vector<ImportRow> CountedRows() {
  ++made;
  return {DeclaredOnly("Function Size : Integer")};
}

struct Counted : TPSPlugin {
  void CompileImportEarly(Engine& e) override {
    static const ImportUnit unit = {{{"TCounted", "TObject", nullptr, &CountedRows}}};
    DeclareImportUnit(e, unit);
  }
};

TEST(DeferredDeclarations, ClassRowsAreMadeWhenAScriptFirstReachesTheClassAndOnce) {
  Counted plugin;
  Engine first;
  first.Plugins = {&plugin};
  EXPECT_EQ(Outcome(first, "begin end."), "compiled");
  EXPECT_EQ(made, 0);

  const std::string script = "var C: TCounted; I: Integer; begin I := C.Size; end.";
  std::string outcomes[4];
  std::vector<std::thread> threads;
  for (std::string& outcome : outcomes)
    threads.emplace_back([&] {
      Engine e;
      e.Plugins = {&plugin};
      outcome = Outcome(e, script);
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(made, 1);
  for (const std::string& outcome : outcomes) EXPECT_EQ(outcome, outcomes[0]);
  EXPECT_NE(outcomes[0].find("TCOUNTED.SIZE"), std::string::npos) << outcomes[0];
  // The member is the one the rows declare: another name is unknown.
  EXPECT_NE(Outcome(first, "var C: TCounted; begin C.Other; end.").find("Unknown identifier"), std::string::npos);
  EXPECT_EQ(made, 1);
}

}  // namespace

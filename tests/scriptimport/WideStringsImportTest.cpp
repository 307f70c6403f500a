// Check: the wide string list, pack type and HTML constant imports: members reach each list's own code, Values by name, the methods the compiler cannot see, a second registration, and the unsigned flIsParE.
#include "scriptimport/uPSI_LMDHTMLUnit.h"
#include "scriptimport/uPSI_LMDTypes.h"
#include "scriptimport/uPSI_LMDUnicodeStrings.h"

#include "script/StdImport.h"

#include "ScriptFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace script;
using namespace scriptimport;

namespace {

// Fixture that attaches the standard, wide string list, pack type and HTML imports, and declares
// the script's Log on every compile so each test reads its results from the fixture's log.
struct WideFixture : ScriptFixture {
  TIFPS3CE_Std std;
  TPSImport_LMDUnicodeStrings wide;
  TPSImport_LMDTypes types;
  TPSImport_LMDHTMLUnit html;

  void SetUp() override {
    // The list unit comes before the pack types, whose TLMDStrings names a list type;
    // WideImportOrder shows the compile failing when the lists are absent.
    engine.Plugins = {&std, &wide, &types, &html};
    engine.OnCompile = [this](Engine& e) {
      DeclareLog(e);
    };
  }
  // Unlike ScriptFixture::Run, stops the test at a compile or run failure.
  void Run(const std::string& text) {
    ASSERT_TRUE(Compile(text)) << Messages();
    ASSERT_TRUE(engine.Execute()) << engine.RuntimeErrorLine();
  }
};

}  // namespace

TEST_F(WideFixture, ClearDeleteInsertThroughTheBaseReachEachListsOwnCode) {
  // Both list classes run the same script through a TLMDWideStrings variable, so each Clear,
  // Delete and Insert call has to reach the concrete list's own code; the log is cleared so every
  // pass is checked alone.
  for (const char* cls : {"TLMDWideStringList", "TLMDWideStringArray"}) {
    log.clear();
    Run(std::string("var W: TLMDWideStrings; begin W := ") + cls + R"(.Create;
  W.Add('a'); W.Add('b'); W.Add('c');
  W.Delete(0);
  W.Insert(1, 'x');
  Log(W.ClassName + ' ' + W.CommaText);
  W.Clear;
  Log(IntToStr(W.Count));
  W.Free;
end.)");
    // Trace: a,b,c; Delete(0) leaves b,c; Insert(1, 'x') gives b,x,c; after Clear, Count is 0.
    EXPECT_EQ(log, (std::vector<std::string>{std::string(cls) + " b,x,c", "0"})) << cls;
  }
}

TEST_F(WideFixture, ValuesReadAndWriteTheValuePartByWideName) {
  Run(R"(
var L: TLMDWideStringList;
begin
  L := TLMDWideStringList.Create;
  L.Add('Host=one');
  L.Add('x');
  L.Values['Port'] := '21';
  Log(L.Values['host'] + '|' + L.Values['Port'] + '|' + L.Values['none'] + '|');
  L.Values['Host'] := 'two';
  Log(L.CommaText);
  L.Values['Host'] := '';
  Log(L.CommaText);
  Log(L.Names[1]);
  L.Free;
end.)");
  // Trace: 'host' finds Host=one regardless of case, Port=21 is appended, and an absent name reads
  // as empty. Writing '' to Host removes its line, so Names[1] is then the name part of Port=21.
  EXPECT_EQ(log, (std::vector<std::string>{"one|21||", "Host=two,x,Port=21", "x,Port=21", "Port"}));
}

TEST_F(WideFixture, BracketsReadAndWriteStringsOnEveryList) {
  Run(R"(
var L: TLMDWideStringList; A: TLMDWideStringArray; B: TLMDWideStrings; T: TLMDStrings; i: Integer; s: WideString;
begin
  L := TLMDWideStringList.Create;
  L.Add('a'); L.Add('b');
  for i := 0 to L.Count - 1 do s := s + L[i];
  L[1] := 'c' + L[0];
  Log(s + ' ' + L.Strings[1]);
  A := TLMDWideStringArray.Create;
  A.Add('x');
  A[0] := A[0] + 'y';
  Log(A.Strings[0]);
  B := L;
  B[0] := 'z';
  T := A;
  Log(B[0] + T[0] + L.CommaText);
  A.Free;
  L.Free;
end.)");
  // B := L shares one list, so B[0] := 'z' changes L, which gives L.CommaText z,ca. T reads A's xy
  // through the base type.
  EXPECT_EQ(log, (std::vector<std::string>{"ab ca", "xy", "zxyz,ca"}));
}

TEST_F(WideFixture, WideTextCrossesUnchanged) {
  Run(R"(
var L: TLMDWideStringList; S: TLMDString; C: TLMDChar;
begin
  L := TLMDWideStringList.Create;
  S := #$00E9 + #$4E2D;
  L.Add(S);
  S := L.Strings[0];
  C := S[2];
  if C = #$4E2D then Log('wide char kept');
  if L.IndexOf(S) = 0 then Log('found');
  L.Free;
end.)");
  // S[2] is the second character, the CJK one, so this passes only if no UTF-16 unit was narrowed
  // on its way into or out of the list.
  EXPECT_EQ(log, (std::vector<std::string>{"wide char kept", "found"}));
}

TEST_F(WideFixture, MembersTheCompilerCannotSeeOrWrite) {
  struct Case {
    const char* body;
    const char* message;
  } cases[] = {
      // PWideChar is declared by no import: the text goes through Text.
      {"var L: TLMDWideStringList; begin Log(L.GetText); end.", "Unknown identifier 'GetText'"},
      {"var L: TLMDWideStringList; begin L.SetText('a'); end.", "Unknown identifier 'SetText'"},
      {"var L: TLMDWideStringList; begin L.CustomSort(nil); end.", "Unknown identifier 'CustomSort'"},
      {"var L: TLMDWideStringList; begin L.Count := 1; end.", "Variable expected"},
      {"var L: TLMDWideStringList; begin L.Names[0] := 'a'; end.", "Variable expected"},
      // The array has no CaseSensitive of its own.
      {"var A: TLMDWideStringArray; begin A.CaseSensitive := True; end.", "Unknown identifier 'CaseSensitive'"},
  };
  // Each body must fail to compile, and its messages must contain the expected text as a
  // substring.
  for (auto& c : cases) {
    EXPECT_FALSE(Compile(c.body)) << c.body;
    EXPECT_NE(Messages().find(c.message), std::string::npos) << c.body << "\n" << Messages();
  }
}

TEST_F(WideFixture, DeclaredAndBoundTwiceBehavesAsOnce) {
  const char* text = R"(
var W: TLMDStrings; L: TLMDMemoryStrings;
begin
  L := TLMDWideStringList.Create;
  W := L;
  W.Add('b'); W.Add('a');
  L.Sorted := True;
  Log(W.CommaText + ' ' + IntToStr(W.Count));
  W.Clear;
  Log(IntToStr(L.Count));
  L.Free;
end.)";
  Run(text);
  std::vector<std::string> once = log;
  log.clear();
  // The unit is declared and bound a second time on top of its plug-in; the script must then log
  // exactly what it logged with a single registration.
  engine.OnCompImport = [](Engine& e) { DeclareImport_LMDUnicodeStrings(e); };
  engine.OnExecImport = [](Engine& e) { BindImport_LMDUnicodeStrings(e.ClassImporter()); };
  Run(text);
  EXPECT_EQ(log, once);
  // Add b then a, and Sorted := True reorders them to a,b; Clear through the base variable empties
  // L.
  EXPECT_EQ(once, (std::vector<std::string>{"a,b 2", "0"}));
}

TEST_F(WideFixture, FlIsParEIsUnsignedWithTheTopBitSet) {
  Run(R"(
var Big: Int64;
begin
  Big := flIsParE;
  Log(IntToStr(Big));
  if flIsParE > flAbsInd then Log('above the other flags');
  Log(IntToStr(flIsLink + flSub + flSuper + flAbsInd));
end.)");
  // flIsParE read into an Int64 is 2^31, not a negative number, so the constant keeps its top bit
  // unsigned; it also compares above flAbsInd. The other four flags add up to 15.
  EXPECT_EQ(log, (std::vector<std::string>{"2147483648", "above the other flags", "15"}));
}

TEST_F(WideFixture, HtmlEventTypesTakeTheirHandlers) {
  Run(R"(
var Over: TElHTMLLinkOverEvent; Kind: TLMDHTMLItemType;
procedure OnOver(Sender: TObject; HRef: TLMDString; X, Y: Integer);
begin
  Log(HRef + ' ' + IntToStr(X + Y));
end;
begin
  Over := @OnOver;
  if Assigned(Over) then OnOver(nil, 'link', 2, 3);
  Kind := hitIndent;
  Log(IntToStr(Ord(Kind)));
end.)");
  // The handler logs HRef and X + Y, 2 + 3 = 5; the enum's ordinal is checked against the value
  // the import gives it.
  EXPECT_EQ(log, (std::vector<std::string>{"link 5", "9"}));
}

TEST_F(WideFixture, BinaryStreamRoundTripOfTheArray) {
  Run(R"(
var A, B: TLMDWideStringArray; M: TMemoryStream;
begin
  A := TLMDWideStringArray.Create;
  A.AddStringEntry('one', nil);
  A.AddStringEntry('two', nil);
  M := TMemoryStream.Create;
  A.SaveToBinaryStream(M);
  M.Position := 0;
  B := TLMDWideStringArray.Create;
  B.LoadFromBinaryStream(M);
  Log(B.CommaText);
  M.Clear;
  M.Write('junk', 4);
  M.Position := 0;
  try
    B.LoadFromBinaryStream(M);
  except
    Log('refused: ' + ExceptionToString(ExceptionType, ExceptionParam));
  end;
  Log(B.CommaText);
  A.Free; B.Free; M.Free;
end.)");
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0], "one,two");
  EXPECT_NE(log[1].find("refused"), std::string::npos);
  // A stream that fails to load leaves B's earlier contents unchanged, so the third entry still
  // matches the round trip.
  EXPECT_EQ(log[2], "one,two");
}

TEST(WideImportOrder, PackTypesNeedTheListsDeclaredFirst) {
  Engine engine;
  TPSImport_LMDTypes types;
  engine.Plugins = {&types};
  // Only the pack type plug-in is attached, so its TLMDStrings cannot be registered and the
  // compile must fail.
  engine.Script = "begin end.";
  // "TLMDStrings" names TLMDWideStrings, unknown without the lists.
  EXPECT_FALSE(engine.Compile());
  std::string all;
  for (auto& m : engine.Messages()) all += m.FullText();
  EXPECT_NE(all.find("Unable to register type TLMDStrings"), std::string::npos) << all;
}

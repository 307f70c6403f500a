// Check: the edit imports: text, selection and line list reach the native edit both ways, OnChange runs the script handler, the line list offers only its own members, and the members no import can type stay unknown.
#include "scriptimport/uPSI_ElEdits.h"
#include "scriptimport/uPSI_ElXPThemedControl.h"

#include "controls/ElEdits.h"

#include "ControlImportFixture.h"

#include <gtest/gtest.h>

using namespace controls;
using namespace scriptimport;

namespace {

// The edit tests attach just the themed-control and edit imports.
struct EditsFixture : ControlImportFixture {
  TPSImport_ElXPThemedControl themed;
  TPSImport_ElEdits edits;
  void SetUp() override { Attach({&themed, &edits}); }
};

}  // namespace

TEST_F(EditsFixture, TextSelectionAndChangeHandlerCrossBothWays) {
  auto* edit = Add<TElEdit>(u"Edit");
  // With é as a single character, SelStart 6 and SelLength 5 select "world": h=0, é=1, l=2, l=3,
  // o=4, space=5.
  edit->SetText(u"h\u00e9llo world");
  RunScript(R"(
var E: TElEdit;
procedure Changed(Sender: TObject);
begin
  Log('changed: ' + TElEdit(Sender).Text);
end;
begin
  E := TElEdit(Form.FindComponent('Edit'));
  E.SelStart := 6;
  E.SelLength := 5;
  Log(E.SelText + '|' + IntToStr(E.GetNextWord(0)));
  E.OnChange := @Changed;
  E.SelText := 'there';
  E.ReadOnly := True;
  E.Text := E.Text + '!';
end.)");
  // GetNextWord(0) is compared with the native call rather than with a fixed number. OnChange is
  // set only after the first Log, so it fires twice: on SelText := 'there', and on the Text
  // assignment, which still goes through after ReadOnly is set.
  EXPECT_EQ(log, (std::vector<std::string>{"world|" + std::to_string(edit->GetNextWord(0)),
                                            "changed: h\xc3\xa9llo there", "changed: h\xc3\xa9llo there!"}));
  EXPECT_EQ(edit->Text(), u"h\u00e9llo there!");
  EXPECT_TRUE(edit->ReadOnly());
}

TEST_F(EditsFixture, LineListOffersItsOwnMembersAndPassesVarArguments) {
  RunScript(R"(
var S: TElEditStrings; X, Y: Integer;
begin
  S := TElEditStrings.Create;
  X := 0; Y := 0;
  S.InsertText(X, Y, 'one' + #13#10 + 'two');
  Log(IntToStr(S.ParagraphCount) + ' ' + IntToStr(X) + ',' + IntToStr(Y));
  S.ParagraphStrings[0] := 'ONE';
  Log(S.GetReText);
  // No parent for scripts, so Free comes through TObject.
  TObject(S).Free;
end.)");
  EXPECT_EQ(log, (std::vector<std::string>{"2 3,1", "ONE\r\ntwo"}));
}

TEST_F(EditsFixture, MembersOutsideTheListsAreUnknownToTheCompiler) {
  struct Case {
    const char* statement;
    const char* error;
  };
  for (const Case& c : std::vector<Case>{
           {"E.BorderSides := E.BorderSides;", "Unknown identifier 'BorderSides'"},
           {"E.ImageForm := nil;", "Unknown identifier 'ImageForm'"},
           {"S.Add('x');", "Unknown identifier 'Add'"},
           {"E.LinesCount := 1;", "Variable expected"},
       }) {
    // Only compilation is checked, so E and S stay unassigned. Add is unknown because the line
    // list offers only its own members, and writing the read-only LinesCount gives "Variable
    // expected".
    std::string text = std::string("var E: TElEdit; S: TElEditStrings; begin ") + c.statement + " end.";
    EXPECT_EQ(CompileErrors(text), std::string(c.error) + "\n") << c.statement;
  }
}

// Carets and undo positions are TPoints: they come back from the edit as
// the native side computes them and go to it unchanged.
TEST_F(EditsFixture, CaretsAndUndoPositionsCrossAsPoints) {
  auto* edit = Add<TElEdit>(u"Edit");
  edit->SetMultiline(true);
  edit->SetText(u"ab\r\ncdef");
  RunScript(R"(
var E: TElEdit; P: TPoint; X, Y: Integer; L: TElActionList; A: TElAction; S, T: TPoint;
begin
  E := TElEdit(Form.FindComponent('Edit'));
  P := E.CaretFromChar(6);
  Log(IntToStr(P.X) + ',' + IntToStr(P.Y));
  E.CaretFromPos(E.PosFromCaret(P.X, P.Y), X, Y);
  Log(IntToStr(X) + ',' + IntToStr(Y));
  P.X := 1;
  E.CaretXY := P;
  P := E.CaretXY;
  Log(IntToStr(P.X) + ',' + IntToStr(P.Y));
  L := TElActionList.Create;
  S.X := 1; S.Y := 2; T.X := 3; T.Y := 4;
  L.AddAction(atInsert, S, T, 'typed');
  A := L.PeekItem;
  S := A.StartPos;
  T := A.EndPos;
  Log(IntToStr(S.Y) + ' ' + IntToStr(T.X) + ' ' + A.CString);
  L.Free;
end.)");
  // The expected values come from the same native calls with the same arguments. The test
  // therefore checks that points cross intact, not any caret arithmetic.
  classes::TPoint p = edit->CaretFromChar(6);
  int32_t x = 0, y = 0;
  edit->CaretFromPos(edit->PosFromCaret(p.X, p.Y), x, y);
  // The third entry shows that setting CaretXY with X = 1 keeps the Y that CaretFromChar(6) gave.
  // "2 3 typed" is StartPos.Y and EndPos.X of the points passed to AddAction, read back through
  // PeekItem.
  EXPECT_EQ(log, (std::vector<std::string>{std::to_string(p.X) + "," + std::to_string(p.Y),
                                            std::to_string(x) + "," + std::to_string(y),
                                            "1," + std::to_string(p.Y), "2 3 typed"}));
  EXPECT_EQ(edit->CaretXY(), (classes::TPoint{1, p.Y}));
}

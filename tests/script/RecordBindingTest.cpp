// Check: records cross native bindings both ways (by value, const, var and
// as results; nested records and string fields included) as described C++
// structs or through a ValueRef's fields, a binding whose struct does not
// fit the declared record is refused at load, and script handlers of events
// fired by native code receive records and object references and write var
// ones back.
#include "script/Engine.h"
#include "script/ImportTable.h"

#include "classes/Events.h"
#include "classes/Graphics.h"

#include "ImportUnitFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace script;
using classes::TObject;
using classes::TPoint;
using classes::TRect;

namespace recordbinding {

// Its fields are listed to CV_RECORD in the same order and of the same kinds as the script's TTag,
// with the nested TPoint first.
struct TTag {
  TPoint At;
  std::string Text;
  double Weight = 0;
};
CV_RECORD(TTag, At, Text, Weight)

// X and Y the other way round from the script's TPoint.
struct TSwapped {
  int32_t Y = 0;
  int32_t X = 0;
};
// Listed Y then X, so its layout does not fit the script's TPoint, and a binding that takes it is
// refused.
CV_RECORD(TSwapped, Y, X)

struct TFloatPoint {
  double X = 0;
  double Y = 0;
};
// The names match TPoint but the fields are double, not Longint, so a binding that takes it is
// refused.
CV_RECORD(TFloatPoint, X, Y)

CV_EVENT(TRectEvent, "Sender : TObject; var Rect : TRect; Bounds : TRect", void(TObject* Sender, TRect& Rect, TRect Bounds))
CV_EVENT(TPickEvent, "Sender : TObject; var Picked : TObject", void(TObject* Sender, TObject*& Picked))

class TBoard : public TObject {
  CV_CLASS(TBoard, TObject)

 public:
  // The Rect property starts as 1, 2, 3, 4, which the script reads back as Left 1 and Bottom 4.
  TRect rect{1, 2, 3, 4};
  TRectEvent OnRect;
  TPickEvent OnPick;
};
CV_CLASS_INFO(TBoard)

}  // namespace recordbinding

using namespace recordbinding;

namespace {

struct RecordFixture : ImportUnitFixture {
  void SetUp() override {
    types = {
        {"TPoint", "record X, Y : Longint; end"},
        {"TRect", "record Left, Top, Right, Bottom : Longint; end"},
        {"TTag", "record At : TPoint; Text : string; Weight : Double; end"},
        {"TRectEvent", "Procedure ( Sender : TObject; var Rect : TRect; Bounds : TRect)"},
        {"TPointEvent", "Procedure ( Sender : TObject; var Rect : TPoint; Bounds : TRect)"},
        {"TPickEvent", "Procedure ( Sender : TObject; var Picked : TObject)"},
    };
    ImportUnitFixture::SetUp();
  }
  // Use replaces the whole unit, so rows from an earlier call do not carry over.
  void Use(std::vector<ImportRow> rows) {
    // Create goes first in every unit, so each case of the refusal test keeps a constructor next
    // to its single row.
    rows.insert(rows.begin(), Ctor("Constructor Create", []() { return new TBoard(); }));
    unit = {{{"TBoard", "TObject", &TBoard::StaticClassInfo, std::move(rows)}}};
  }
};

std::vector<ImportRow> RecordRows() {
  using B = TBoard;
  return {
      Direct("Function Grow( R : TRect; By : Integer) : TRect",
             [](B*, TRect r, int32_t by) {
               // Each side moves outwards by By: Left 10, Top 20, Right 30, Bottom 60 grown by 5
               // give 5, 15, 35, 65.
               r.Left -= by, r.Top -= by, r.Right += by, r.Bottom += by;
               return r;
             }),
      Direct("Function Area( const R : TRect) : Integer",
             [](B*, const TRect& r) { return (r.Right - r.Left) * (r.Bottom - r.Top); }),
      Direct("Procedure Shift( var R : TRect; DX : Integer)", [](B*, TRect& r, int32_t dx) { r.Left += dx, r.Right += dx; }),
      Direct("Procedure Retag( var T : TTag)",
             [](B*, TTag& t) {
               // Retag on At.X 7, Text 'tag' and Weight 1.5 gives 70, 'tag!' and 0.75.
               t.At.X *= 10;
               t.Text += "!";
               t.Weight /= 2;
             }),
      Direct("Function MakeTag( const S : string) : TTag", [](B*, const std::string& s) { return TTag{{7, 8}, s, 1.5}; }),
      Property(
          "Rect", "TRect", 0, [](B* b) { return b->rect; }, [](B* b, TRect r) { b->rect = r; }),
      Property(
          "OnRect", "TRectEvent", 0, [](B* b) { return b->OnRect; }, [](B* b, TRectEvent e) { b->OnRect = e; }),
      Property(
          "OnPick", "TPickEvent", 0, [](B* b) { return b->OnPick; }, [](B* b, TPickEvent e) { b->OnPick = e; }),
  };
}

}  // namespace

TEST_F(RecordFixture, RecordsCrossByValueConstVarAndAsResults) {
  Use(RecordRows());
  TBoard* kept = nullptr;
  // Hand passes the native TBoard back to the test, which checks its rect and deletes it, since
  // the script never frees B.
  unit.classes[0].rows.Given().push_back(Direct("Procedure Hand", [&kept](TBoard* b) { kept = b; }));
  ASSERT_TRUE(Run(R"(
var B: TBoard; R, G: TRect; T: TTag;
begin
  B := TBoard.Create;
  R.Left := 10; R.Top := 20; R.Right := 30; R.Bottom := 60;
  G := B.Grow(R, 5);
  if (G.Left = 5) and (G.Top = 15) and (G.Right = 35) and (G.Bottom = 65) then Log('result');
  if (R.Left = 10) and (R.Right = 30) then Log('value argument untouched');
  if B.Area(R) = 800 then Log('const');
  B.Shift(R, 3);
  if (R.Left = 13) and (R.Right = 33) and (R.Top = 20) then Log('var');
  T := B.MakeTag('tag');
  if (T.At.X = 7) and (T.At.Y = 8) and (T.Text = 'tag') and (T.Weight = 1.5) then Log('nested result');
  B.Retag(T);
  if (T.At.X = 70) and (T.Text = 'tag!') and (T.Weight = 0.75) then Log('nested var');
  G := B.Rect;
  if (G.Left = 1) and (G.Bottom = 4) then Log('property read');
  if (B.Rect.Left = 1) and (B.Rect.Bottom = 4) then Log('field of a property');
  if B.Grow(R, 2).Left = 11 then Log('field of a result');
  B.Rect := R;
  B.Hand;
end.)")) << engine.RuntimeErrorLine();
  // Area is (30 - 10) * (60 - 20) = 800, and Grow(R, 2) on the shifted R has Left 13 - 2 = 11.
  EXPECT_EQ(log, (std::vector<std::string>{"result", "value argument untouched", "const", "var", "nested result",
                                           "nested var", "property read", "field of a property",
                                           "field of a result"}));
  ASSERT_NE(kept, nullptr);
  // The last B.Rect := R wrote R after Shift had moved it by 3: 13, 20, 33, 60.
  EXPECT_EQ(kept->rect, (TRect{13, 20, 33, 60}));
  delete kept;
}

TEST_F(RecordFixture, AFieldOfARecordPropertyCannotBeAssigned) {
  Use(RecordRows());
  // The property hands out a copy: a write to its field would be lost.
  EXPECT_NE(CompileErrors(R"(
var B: TBoard;
begin
  B := TBoard.Create;
  B.Rect.Left := 5;
end.)").find("Left side cannot be assigned to"), std::string::npos);
}

TEST_F(RecordFixture, RecordBindingThatDoesNotFitTheDeclarationIsRefusedAtLoad) {
  struct Case {
    const char* what;
    ImportRow row;
    const char* use;
  } cases[] = {
      {"fields in another order", Direct("Procedure Put( P : TPoint)", [](TBoard*, TSwapped) {}), "B.Put(P);"},
      {"fields of another kind", Direct("Procedure Put( P : TPoint)", [](TBoard*, TFloatPoint) {}), "B.Put(P);"},
      {"a record of fewer fields", Direct("Procedure Put( R : TRect)", [](TBoard*, TPoint) {}), "B.Put(R);"},
      {"a record for an Integer", Direct("Procedure Put( I : Integer)", [](TBoard*, TPoint) {}), "B.Put(1);"},
      {"an Integer for a record", Direct("Procedure Put( P : TPoint)", [](TBoard*, int32_t) {}), "B.Put(P);"},
      {"a record by value for a var record", Direct("Procedure Put( var P : TPoint)", [](TBoard*, TPoint) {}),
       "B.Put(P);"},
      {"a nested record that differs", Direct("Function Get : TTag", [](TBoard*) { return TRect{}; }), "B.Get;"},
      {"an event that hands another record",
       Property(
           "OnRect", "TPointEvent", 0, [](TBoard* b) { return b->OnRect; },
           [](TBoard* b, TRectEvent e) { b->OnRect = e; }),
       "B.OnRect := nil;"},
  };
  // Each case loads a unit of Create plus its one ill-fitting row, and the refusal must name both
  // the class and the signature.
  for (auto& c : cases) {
    Use({c.row});
    std::string err =
        CompileErrors(std::string("var B: TBoard; P: TPoint; R: TRect; begin B := TBoard.Create; ") + c.use + " end.");
    EXPECT_NE(err.find("Cannot Import TBOARD."), std::string::npos) << c.what << "\n" << err;
    EXPECT_NE(err.find("signature"), std::string::npos) << c.what << "\n" << err;
  }
}

// A host that keeps no struct for a record reads and writes its fields
// through the call's ValueRefs.
TEST_F(RecordFixture, RecordFieldsThroughValueRefs) {
  Use({});
  // These bindings take a NativeCall and reach their arguments only through ValueRefs, with no C++
  // struct for TRect or TTag.
  engine.OnCompile = [this](Engine& e) {
    DeclareLog(e);
    e.DeclareAndBind("procedure Widen(var R: TRect; By: Integer);", [](NativeCall& c) {
      // Fields are reached by index in declaration order, so 0 and 2 are Left and Right: 10 - 4 =
      // 6 and 20 + 4 = 24.
      ValueRef r = c.Arg(0);
      ASSERT_EQ(r.FieldCount(), 4u);
      r.Field(0).SetOrdinal(r.Field(0).Ordinal() - c.I(1));
      r.Field(2).SetOrdinal(r.Field(2).Ordinal() + c.I(1));
    });
    // A value argument may be the caller's own variable: its ref, and
    // the refs of its fields, only read.
    e.DeclareAndBind("procedure Poke(R: TRect; N: Integer; const S: string);", [this](NativeCall& c) {
      // || stops at the first setter that reports a write, so value read-only is logged only when
      // all three setters return false.
      bool wrote = c.Arg(0).Field(0).SetOrdinal(1000) || c.Arg(1).SetOrdinal(1000) || c.Arg(2).SetAnsi("x");
      log.push_back(wrote ? "value written" : "value read-only");
    });
    e.DeclareAndBind("function Join(const T: TTag): TTag;", [](NativeCall& c) {
      ValueRef in = c.Arg(0), out = c.Result();
      // Field(0).Field(0) is the result's At.X and Field(0).Field(1) is the argument's At.Y, so
      // U.At.X becomes 9; Text becomes 'a' + '+'.
      out.Field(0).Field(0).SetOrdinal(in.Field(0).Field(1).Ordinal());
      out.Field(1).SetAnsi(in.Field(1).Ansi() + "+");
      out.Field(2).SetFloat(2.25);
    });
  };
  ASSERT_TRUE(Run(R"(
var R: TRect; T, U: TTag; N: Integer; Z: string;
begin
  N := 5; Z := 'z';
  R.Left := 10; R.Right := 20;
  Widen(R, 4);
  if (R.Left = 6) and (R.Right = 24) then Log('var');
  Poke(R, N, Z);
  if (R.Left = 6) and (N = 5) and (Z = 'z') then Log('value');
  T.At.Y := 9; T.Text := 'a';
  U := Join(T);
  if (U.At.X = 9) and (U.Text = 'a+') and (U.Weight = 2.25) and (T.Text = 'a') then Log('result');
end.)")) << engine.RuntimeErrorLine();
  EXPECT_EQ(log, (std::vector<std::string>{"var", "value read-only", "value", "result"}));
}

TEST_F(RecordFixture, HandlersReceiveRecordsAndObjectReferencesAndWriteVarOnesBack) {
  Use(RecordRows());
  TBoard* kept = nullptr;
  // As in the first test, Hand exposes the object so its handlers can be fired from C++ after Run
  // returns.
  unit.classes[0].rows.Given().push_back(Direct("Procedure Hand", [&kept](TBoard* b) { kept = b; }));
  ASSERT_TRUE(Run(R"(
var B: TBoard;
procedure RectHandler(Sender: TObject; var Rect: TRect; Bounds: TRect);
begin
  Log(IntToStr(Rect.Left) + ',' + IntToStr(Rect.Bottom) + ' in ' + IntToStr(Bounds.Right));
  Rect.Left := Rect.Left + Bounds.Right;
  Rect.Bottom := 99;
  Bounds.Right := 0;
end;
procedure PickHandler(Sender: TObject; var Picked: TObject);
begin
  if Picked = nil then Log('nil given');
  Picked := Sender;
end;
begin
  B := TBoard.Create;
  B.OnRect := @RectHandler;
  B.OnPick := @PickHandler;
  B.Hand;
end.)")) << engine.RuntimeErrorLine();
  ASSERT_NE(kept, nullptr);
  // The handler is fired natively after the script has ended. It logs 5,8 in 100, then sets Left
  // to 5 + 100 = 105 and Bottom to 99 through var Rect. Its write to Bounds reaches only its own
  // copy.
  TRect r{5, 6, 7, 8};
  TRect bounds{0, 0, 100, 50};
  kept->OnRect(kept, r, bounds);
  EXPECT_EQ(r, (TRect{105, 6, 7, 99}));
  EXPECT_EQ(bounds, (TRect{0, 0, 100, 50}));
  // Picked starts as nil, so the handler logs nil given and then hands Sender back, which is kept.
  TObject* picked = nullptr;
  kept->OnPick(kept, picked);
  EXPECT_EQ(picked, kept);
  EXPECT_EQ(log, (std::vector<std::string>{"5,8 in 100", "nil given"}));
  delete kept;
}

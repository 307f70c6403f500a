// Check: copies of records and arrays (assignment, value and var parameters, results, nested field stores) leave no box behind and no count too high once the run is over.
#include "script/Engine.h"
#include "script/EngineAccess.h"
#include "script/Value.h"

#include <gtest/gtest.h>

using namespace script;

namespace {

bool CompileOk(Engine& e, const std::string& text) {
  e.Script = text;
  bool ok = e.Compile();
  for (auto& m : e.Messages()) ADD_FAILURE() << m.FullText();
  return ok;
}

const char* kTypes =
    "type\n"
    "  TPoint = record X, Y: Integer; end;\n"
    "  TShape = record Name: string; Origin: TPoint; Tags: array[1..3] of string; Items: array of Integer; end;\n"
    "  TGrid = array of array of Integer;\n"
    "var a, b: TShape; g: TGrid; s3: array[1..2] of TPoint;\n";

}  // namespace

// Each statement stores through a reference into a record or array that the
// main block holds; a run must free every box it made for that on its own.
TEST(SlotLeak, RunsOfTheMainBlockFreeTheirBoxes) {
  const char* bodies[] = {
      "b.Origin.X := 7;",
      "a.Tags[2] := 'x'; b := a; b.Tags[2] := 'y';",
      "SetLength(g, 2); SetLength(g[1], 3); g[1][2] := 5;",
      "s3[1].X := 4; s3[2] := s3[1];",
      "SetLength(a.Items, 2); a.Items[1] := 3; b := a; b.Items[0] := 1;",
  };
  for (const char* body : bodies) {
    Engine e;
    ASSERT_TRUE(CompileOk(e, std::string(kTypes) + "begin\n  " + body + "\nend.")) << body;
    ASSERT_TRUE(e.Execute()) << body;
    int64_t afterFirst = BoxesLive();
    // The globals are reset and the same statements run again: anything more
    // alive now was lost by the first run.
    ASSERT_TRUE(e.Execute()) << body;
    EXPECT_EQ(BoxesLive(), afterFirst) << body;
  }
}

TEST(SlotLeak, EngineGoneLeavesNoBoxes) {
  int64_t before = BoxesLive();
  {
    Engine e;
    ASSERT_TRUE(CompileOk(e, std::string(kTypes) +
                                 "procedure P(s: TShape); begin s.Origin.X := 1; s.Items[0] := 9; end;\n"
                                 "procedure V(var s: TShape); begin s.Origin.Y := 2; end;\n"
                                 "function Make(n: Integer): TShape; begin SetLength(Result.Items, n); end;\n"
                                 "begin\n  a := Make(3);\n  P(a);\n  V(a);\n  b.Origin := a.Origin;\n"
                                 "  SetLength(g, 1); g[0] := a.Items;\nend."));
    ASSERT_TRUE(e.Execute());
  }
  EXPECT_EQ(BoxesLive(), before);
}

// A dynamic array inside a record is shared by record copies; once the run
// is over each holder counts once, whatever copies were made on the way.
TEST(SlotLeak, SharedArrayCountsItsHoldersAfterCopies) {
  struct Case {
    const char* body;
    int32_t rc;  // the holders of a.Items at the end
  };
  const Case cases[] = {
      {"P(a);", 1},
      {"V(a);", 1},
      {"b := a;", 2},
      {"b := Pass(a);", 2},
      {"b := a; b := Pass(b); P(b); V(b);", 2},
      {"SetLength(g, 1); g[0] := a.Items; P(a);", 2},
  };
  for (auto& c : cases) {
    Engine e;
    ASSERT_TRUE(CompileOk(e, std::string(kTypes) +
                                 "procedure P(s: TShape); begin s.Origin.X := 1; end;\n"
                                 "procedure V(var s: TShape); var t: TShape; begin t := s; s.Origin.Y := 2; end;\n"
                                 "function Pass(s: TShape): TShape; begin Result := s; end;\n"
                                 "begin\n  SetLength(a.Items, 4);\n  " +
                                 c.body + "\nend."))
        << c.body;
    ASSERT_TRUE(e.Execute()) << c.body;
    Slot* a = EngineAccess::GlobalSlot(e, "a");
    ASSERT_NE(a, nullptr);
    auto* rec = static_cast<Box*>(a->p);
    auto* items = static_cast<Box*>(rec->data[3].p);
    ASSERT_NE(items, nullptr) << c.body;
    EXPECT_EQ(items->rc, c.rc) << c.body;
    EXPECT_EQ(items->count, 4) << c.body;
  }
}

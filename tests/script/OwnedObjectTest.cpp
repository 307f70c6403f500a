// Check: a script cannot free a sub-object that its parent owns (a canvas, its font, pen and brush, a picture's graphic): the Free is a catchable runtime error, the parent keeps working and frees the sub-object itself; objects of their own stay freeable.
#include "classes/Graphics.h"
#include "script/Engine.h"
#include "script/GraphicsImport.h"
#include "script/StdImport.h"

#include <gtest/gtest.h>

using namespace script;

namespace {

// Keep stores the raw handle value of its argument. After the script has ended, the test can check
// whether that handle still resolves.
struct OwnedFixture : ::testing::Test {
  Engine engine;
  TIFPS3CE_Std std;
  std::vector<std::string> log;
  uint64_t kept = 0;

  void SetUp() override {
    engine.Plugins.push_back(&std);
    engine.OnCompImport = [](Engine& e) { DeclareImport_Graphics(e); };
    engine.OnExecImport = [](Engine& e) { BindImport_Graphics(e.ClassImporter()); };
    engine.OnCompile = [this](Engine& e) {
      e.DeclareAndBind("procedure Log(const s: string);", [this](NativeCall& c) { log.push_back(c.S(0)); });
      e.DeclareAndBind("procedure Keep(O: TObject);", [this](NativeCall& c) { kept = c.args[0]->u; });
    };
  }
  // Compile messages are reported as test failures. Otherwise the result is Execute's.
  bool Run(const std::string& text) {
    engine.Script = text;
    if (!engine.Compile()) {
      for (auto& m : engine.Messages()) ADD_FAILURE() << m.FullText();
      return false;
    }
    return engine.Execute();
  }
};

}  // namespace

TEST_F(OwnedFixture, FreeOfAnOwnedSubObjectIsACatchableErrorAndTheParentFreesIt) {
  struct Case {
    const char* make;     // statements creating Parent
    const char* sub;      // the owned sub-object
    const char* use;      // uses the sub-object afterwards
  };
  const Case cases[] = {
      {"Parent := TBitmap.Create;", "TBitmap(Parent).Canvas", "TBitmap(Parent).Canvas.Pixels[0, 0] := clRed;"},
      {"Parent := TBitmap.Create;", "TBitmap(Parent).Canvas.Font", "TBitmap(Parent).Canvas.Font.Size := 9;"},
      {"Parent := TBitmap.Create;", "TBitmap(Parent).Canvas.Pen", "TBitmap(Parent).Canvas.Pen.Width := 2;"},
      {"Parent := TBitmap.Create;", "TBitmap(Parent).Canvas.Brush", "TBitmap(Parent).Canvas.Brush.Color := clRed;"},
      {"Parent := TPicture.Create; TPicture(Parent).Bitmap.Width := 2;", "TPicture(Parent).Graphic",
       "TPicture(Parent).Graphic.Width := 3;"},
  };
  for (const Case& c : cases) {
    log.clear();
    kept = 0;
    // If Free raised nothing, the log would begin with 'freed'. The expected log has the error
    // text in its place, then 'used', which proves the sub-object still works after the refused
    // Free.
    std::string script = std::string("var Parent: TPersistent;\nbegin\n  ") + c.make + "\n  Keep(" + c.sub +
                         ");\n  try\n    " + c.sub + ".Free;\n    Log('freed');\n  except\n" +
                         "    Log(ExceptionToString(ExceptionType, ExceptionParam));\n  end;\n  " + c.use +
                         "\n  Log('used');\n  Parent.Free;\nend.";
    ASSERT_TRUE(Run(script)) << c.sub << ": " << engine.RuntimeErrorLine();
    EXPECT_EQ(log, (std::vector<std::string>{"Cannot free an object owned by another object", "used"})) << c.sub;
    // The parent's Free took the sub-object with it.
    EXPECT_EQ(classes::ResolveHandle(classes::TObjectHandle::FromValue(kept)), nullptr) << c.sub;
  }
}

TEST_F(OwnedFixture, ObjectsOfTheirOwnAreFreedAndAReplacedGraphicIsGone) {
  // A TFont made by the script is its own object and frees without error. After P.Graphic := nil,
  // the graphic G still refers to no longer resolves, so using it raises the caught error.
  ASSERT_TRUE(Run(R"(
var F: TFont; P: TPicture; G: TGraphic;
begin
  F := TFont.Create;
  F.Free;
  Log('font freed');
  P := TPicture.Create;
  P.Bitmap.Width := 2;
  G := P.Graphic;
  P.Graphic := nil;
  try
    G.Width := 1;
  except
    Log(ExceptionToString(ExceptionType, ExceptionParam));
  end;
  P.Free;
end.)")) << engine.RuntimeErrorLine();
  EXPECT_EQ(log, (std::vector<std::string>{"font freed", "Access to a freed or invalid object"}));
}

TEST(OwnedObjects, ParentsMarkOnlyTheSubObjectsTheyCreate) {
  classes::TBitmap bitmap;
  EXPECT_TRUE(bitmap.Canvas()->OwnedByParent());
  EXPECT_TRUE(bitmap.Canvas()->Font()->OwnedByParent());
  EXPECT_TRUE(bitmap.Canvas()->Pen()->OwnedByParent());
  EXPECT_TRUE(bitmap.Canvas()->Brush()->OwnedByParent());
  EXPECT_FALSE(bitmap.OwnedByParent());
  classes::TPicture picture;
  // SetGraphic keeps a different object from the bitmap passed in. Only that held object is marked
  // as owned, and the bitmap passed in stays unowned.
  picture.SetGraphic(&bitmap);
  EXPECT_TRUE(picture.Graphic()->OwnedByParent());
  EXPECT_NE(picture.Graphic(), &bitmap);
  EXPECT_FALSE(bitmap.OwnedByParent());
}

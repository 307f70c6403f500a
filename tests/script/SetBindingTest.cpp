// Check: sets cross class bindings (property helpers, method arguments, var arguments and results) as classes::TSet or a bit mask with their members intact, and a set binding whose native type does not fit the declared set is refused at load.
#include "script/Engine.h"
#include "script/ImportTable.h"

#include "ImportUnitFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace script;
using classes::TObject;

namespace setbinding {

// Members are listed in the same order as the script's TShade declaration in SetUp, so each member
// has the same position on both sides.
CV_ENUM(TShade, shRed, shGreen, shBlue, shGrey)
CV_SET(TShades, TShade)

class TPalette : public TObject {
  CV_CLASS(TPalette, TObject)

 public:
  // Backs the Shades property and Union's arguments; after the first test's script it holds only
  // shBlue, because shRed is removed before Hand runs.
  TShades shades;
  // paOne is bit 0 and paTwo is bit 1, so the script's [paTwo] arrives here as 2.
  uint32_t flags = 0;  // a TPairs mask
};
CV_CLASS_INFO(TPalette)

}  // namespace setbinding

using namespace setbinding;

namespace {

// TBig has 33 members and backs the refusal case that binds a mask to a set of that size; TPairs
// has two members and backs the four-member mismatch case.
struct SetFixture : ImportUnitFixture {
  void SetUp() override {
    types = {
        {"TShade", "( shRed, shGreen, shBlue, shGrey )"},
        {"TShades", "set of TShade"},
        {"TBig", "( b00, b01, b02, b03, b04, b05, b06, b07, b08, b09, b10, b11, b12, b13, b14, b15, b16, b17, b18, "
                 "b19, b20, b21, b22, b23, b24, b25, b26, b27, b28, b29, b30, b31, b32 )"},
        {"TBigs", "set of TBig"},
        {"TPair", "( paOne, paTwo )"},
        {"TPairs", "set of TPair"},
    };
    // Runs after types is filled, so these declarations are in place for the base set-up.
    ImportUnitFixture::SetUp();
  }
  // Replaces the unit with a single TPalette class and puts Create at the front of its rows, so
  // every script can make an instance.
  void Use(std::vector<ImportRow> rows) {
    unit = {{{"TPalette", "TObject", &TPalette::StaticClassInfo, std::move(rows)}}};
    unit.classes[0].rows.Given().insert(unit.classes[0].rows.Given().begin(),
                                        Ctor("Constructor Create", []() { return new TPalette(); }));
  }
};

// Shades binds as a TShades value, Flags as a SetMask over the raw field, Union through the
// members' masks, and AddGrey by reference so its change reaches the script's variable.
std::vector<ImportRow> TypedRows() {
  return {
      Property(
          "Shades", "TShades", 0, [](TPalette* p) { return p->shades; },
          [](TPalette* p, TShades v) { p->shades = v; }),
      Property(
          "Flags", "TPairs", 0, [](TPalette* p) { return SetMask{p->flags}; },
          [](TPalette* p, SetMask v) { p->flags = v.mask; }),
      Direct("Function Union( A, B : TShades) : TShades",
             [](TPalette*, TShades a, TShades b) { return TShades::FromMask(a.Mask() | b.Mask()); }),
      Direct("Procedure AddGrey( var S : TShades)", [](TPalette*, TShades& s) { s.Include(shGrey); }),
  };
}

}  // namespace

// Union([shGreen], [shRed, shBlue]) gives shRed..shBlue; AddGrey then widens S alone, and T,
// copied before, must stay three members.
TEST_F(SetFixture, SetsCrossPropertiesArgumentsVarArgumentsAndResults) {
  Use(TypedRows());
  TPalette* kept = nullptr;
  // Hand hands the script's object out so its fields can be read after the run.
  unit.classes[0].rows.Given().push_back(Direct("Procedure Hand", [&kept](TPalette* p) { kept = p; }));
  ASSERT_TRUE(Run(R"(
var P: TPalette; S, T: TShades;
begin
  P := TPalette.Create;
  P.Shades := [shRed, shBlue];
  if (shRed in P.Shades) and not (shGreen in P.Shades) and (P.Shades = [shBlue, shRed]) then Log('property');
  S := P.Union([shGreen], P.Shades);
  if S = [shRed, shGreen, shBlue] then Log('result');
  T := S;
  P.AddGrey(S);
  if (S = [shRed..shGrey]) and (T = [shRed..shBlue]) then Log('var');
  P.Flags := [paTwo];
  if (P.Flags = [paTwo]) and not (paOne in P.Flags) then Log('mask');
  P.Shades := P.Shades - [shRed];
  P.Hand;
end.)")) << engine.RuntimeErrorLine();
  EXPECT_EQ(log, (std::vector<std::string>{"property", "result", "var", "mask"}));
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->shades, (TShades{shBlue}));
  EXPECT_EQ(kept->flags, 2u);
  // The script never frees P, so the test frees the object Hand handed out.
  delete kept;
}

TEST_F(SetFixture, SetBindingThatDoesNotFitTheDeclarationIsRefusedAtLoad) {
  struct Case {
    const char* what;
    ImportRow row;
    const char* use;
  } cases[] = {
      {"TSet of four members for a set of two",
       Property("Pairs", "TPairs", 0, [](TPalette* p) { return p->shades; }, nullptr), "if paOne in P.Pairs then;"},
      {"a mask for a set of 33 members",
       Direct("Procedure Widen( var M : TBigs)", [](TPalette*, SetMask& m) { m.mask |= 1; }), "P.Widen(B);"},
      {"a set for an Integer", Property("Count", "Integer", 0, [](TPalette* p) { return p->shades; }, nullptr),
       "if P.Count = 0 then;"},
      {"an Integer for a set",
       Property("Shades", "TShades", 0, [](TPalette* p) { return int32_t(p->shades.Mask()); }, nullptr),
       "if shRed in P.Shades then;"},
      {"a Cardinal for a set",
       Property("Shades", "TShades", 0, [](TPalette* p) { return p->shades.Mask(); }, nullptr),
       "if shRed in P.Shades then;"},
      {"a set by value for a var set",
       Direct("Procedure AddGrey( var S : TShades)", [](TPalette*, TShades) {}), "P.AddGrey(S);"},
  };
  // Each case rebuilds the unit from its one row, and compiling the use must report the class by
  // its upper-case name and a signature fault.
  for (auto& c : cases) {
    Use({c.row});
    // S and B are declared so that every case's use statement compiles apart from the binding.
    std::string err =
        CompileErrors(std::string("var P: TPalette; S: TShades; B: TBigs; begin P := TPalette.Create; ") + c.use + " end.");
    EXPECT_NE(err.find("Cannot Import TPALETTE."), std::string::npos) << c.what << "\n" << err;
    EXPECT_NE(err.find("signature"), std::string::npos) << c.what << "\n" << err;
  }
}

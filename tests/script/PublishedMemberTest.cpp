// Check: a property that the import unit declares without a helper is served
// by the native class's published property of that name also when it is a
// set (members intact both ways) or an event (a script handler assigned,
// called back natively with its arguments, sets among them, var parameters
// written back, read again and cleared); a declaration that does not fit the published type is
// refused at load with "Cannot Import".
#include "script/Engine.h"
#include "script/ImportTable.h"

#include "ScriptFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace script;
using classes::TObject;

namespace published {

// The four members take ordinals 0 to 3, so as set mask bits they weigh 1, 2, 4 and 8.
CV_ENUM(TShade, shRed, shGreen, shBlue, shGrey)
CV_SET(TShades, TShade)
CV_EVENT(TKeyEvent, "Sender: TObject; var Key: Char; Count: Integer; const Text: WideString",
         void(TObject* Sender, char& Key, int32_t Count, const std::u16string& Text))
CV_EVENT(TMeasureEvent, "Sender: TObject; var Width: Integer; var Ratio: Double; var Caption: string",
         void(TObject* Sender, int32_t& Width, double& Ratio, std::string& Caption))

CV_EVENT(TShadeEvent, "Sender: TObject; Shades: TShades; var Chosen: TShades",
         void(TObject* Sender, TShades Shades, TShades& Chosen))

class TPad : public classes::TComponent {
  CV_CLASS(TPad, classes::TComponent)

 public:
  using TComponent::TComponent;
  TShades shades;
  classes::TNotifyEvent onClick;
  TKeyEvent onKey;
  TMeasureEvent onMeasure;
  TShadeEvent onShade;

 private:
  // Each field serves as both getter and setter of its published property, and the host rows below
  // read and fire these same fields directly.
  CV_PUBLISHED(p) {
    p.Property("Shades", &ThisClass::shades, &ThisClass::shades);
    p.Property("OnClick", &ThisClass::onClick, &ThisClass::onClick);
    p.Property("OnKey", &ThisClass::onKey, &ThisClass::onKey);
    p.Property("OnMeasure", &ThisClass::onMeasure, &ThisClass::onMeasure);
    p.Property("OnShade", &ThisClass::onShade, &ThisClass::onShade);
  }
};
CV_CLASS_INFO(TPad)

}  // namespace published

using namespace published;

namespace {

const ImportUnit& PadUnit() {
  static const ImportUnit unit = {{
      {"TPad", "TObject", &TPad::StaticClassInfo,
       {
           Ctor("Constructor Create", []() { return new TPad(nullptr); }),
           Direct("Procedure Click", [](TPad* p) { p->onClick(p); }),
           Direct("Function Key( K : Char; Count : Integer) : Char",
                  [](TPad* p, char k, int32_t n) {
                    // Key is passed by reference, so a handler's write to its var Key becomes the
                    // value returned.
                    p->onKey(p, k, n, u"t\u00e9xt");
                    return k;
                  }),
           Direct("Function Measure : string",
                  [](TPad* p) {
                    int32_t w = 10;
                    double r = 0.5;
                    std::string c = "c";
                    p->onMeasure(p, w, r, c);
                    // std::to_string prints a double with six decimals, and the first four
                    // characters give "0.25" once a handler has halved 0.5.
                    return std::to_string(w) + " " + std::to_string(r).substr(0, 4) + " " + c;
                  }),
           Direct("Function ShadeMask : Integer", [](TPad* p) { return int32_t(p->shades.Mask()); }),
           Direct("Function Choose : Integer",
                  [](TPad* p) {
                    // Chosen starts as {shRed}, so the handler can check that it was given the
                    // caller's value.
                    TShades chosen{shRed};
                    p->onShade(p, TShades{shGreen, shGrey}, chosen);
                    return int32_t(chosen.Mask());
                  }),
           PublishedProperty("Shades", "TShades", 0),
           PublishedProperty("OnClick", "TNotifyEvent", 0),
           PublishedProperty("OnKey", "TKeyEvent", 0),
           PublishedProperty("OnMeasure", "TMeasureEvent", 0),
           PublishedProperty("OnShade", "TShadeEvent", 0),
       }},
  }};
  return unit;
}

struct PublishedFixture : ScriptFixture {
  // These are the type texts declared before the unit. The refusal test edits one entry before
  // compiling, which is why the plugin reads this member and not a constant.
  std::vector<std::pair<std::string, std::string>> types = {
      {"TShade", "( shRed, shGreen, shBlue, shGrey )"},
      {"TShades", "set of TShade"},
      {"TKeyEvent", "procedure(Sender: TObject; var Key: Char; Count: Integer; const Text: WideString)"},
      {"TMeasureEvent", "procedure(Sender: TObject; var Width: Integer; var Ratio: Double; var Caption: string)"},
      {"TShadeEvent", "procedure(Sender: TObject; Shades: TShades; var Chosen: TShades)"},
  };
  struct Plugin : TPSPlugin {
    PublishedFixture* f;
    // The types are declared before the import unit whose rows name them, with TNotifyEvent first.
    void CompileImportEarly(Engine& e) override {
      e.DeclareType("TNotifyEvent", "procedure(Sender: TObject)");
      for (auto& [name, text] : f->types) e.DeclareType(name, text);
      DeclareImportUnit(e, PadUnit());
    }
    void RuntimeImportEarly(Engine&, TPSRuntimeClassImporter& i) override { BindImportUnit(i, PadUnit()); }
  } plugin;

  void SetUp() override {
    // The plugin needs the fixture so it can read the fixture's types at compile time.
    plugin.f = this;
    engine.Plugins.push_back(&plugin);
    engine.OnCompile = [this](Engine& e) { DeclareLog(e); };
  }
};

}  // namespace

TEST_F(PublishedFixture, SetPropertyCrossesWithItsMembers) {
  ASSERT_TRUE(Run(R"(
var P: TPad; S: TShades;
begin
  P := TPad.Create;
  P.Shades := [shGreen, shGrey];
  Log(IntToStr(P.ShadeMask));
  S := P.Shades;
  if (shGrey in S) and not (shRed in S) then Log('members kept');
  P.Shades := P.Shades + [shRed] - [shGrey];
  Log(IntToStr(P.ShadeMask));
  P.Free;
end.)")) << engine.RuntimeErrorLine();
  // {shGreen, shGrey} is 2 + 8 = 10; adding shRed and removing shGrey leaves 1 + 2 = 3.
  EXPECT_EQ(log, (std::vector<std::string>{"10", "members kept", "3"}));
}

TEST_F(PublishedFixture, EventPropertyCallsTheScriptHandler) {
  ASSERT_TRUE(Run(R"(
var P, Q: TPad; H: TNotifyEvent;
procedure Clicked(Sender: TObject);
begin
  Log('clicked ' + Sender.ClassName);
end;
procedure Keyed(Sender: TObject; var Key: Char; Count: Integer; const Text: WideString);
begin
  Log('key ' + Key + ' ' + IntToStr(Count) + ' ' + Text);
  Key := 'Z';
end;
procedure Measured(Sender: TObject; var Width: Integer; var Ratio: Double; var Caption: string);
begin
  Width := Width * 3;
  Ratio := Ratio / 2;
  Caption := Caption + 'aption';
end;
procedure Shaded(Sender: TObject; Shades: TShades; var Chosen: TShades);
begin
  if (shGrey in Shades) and (shRed in Chosen) then Log('shades in');
  Chosen := Shades + [shBlue];
end;
begin
  P := TPad.Create;
  Q := TPad.Create;
  P.Click;
  P.OnClick := @Clicked;
  P.Click;
  H := P.OnClick;
  if @H = @Clicked then Log('read back');
  Q.OnClick := P.OnClick;
  Q.Click;
  P.OnClick := nil;
  P.Click;
  H := P.OnClick;
  if @H = nil then Log('cleared');
  P.OnKey := @Keyed;
  Log('returned ' + P.Key('a', 7));
  P.OnMeasure := @Measured;
  Log(P.Measure);
  P.OnShade := @Shaded;
  Log(IntToStr(P.Choose));
  P.Free;
  Q.Free;
end.)")) << engine.RuntimeErrorLine();
  // The first Click has no handler and logs nothing. Measure gives 10 * 3 = 30, 0.5 / 2 = 0.25 and
  // 'c' + 'aption'. Choose returns {shGreen, shGrey, shBlue}, which is 2 + 8 + 4 = 14. The
  // accented letter in the host's UTF-16 text arrives as its UTF-8 bytes.
  EXPECT_EQ(log, (std::vector<std::string>{"clicked TPad", "read back", "clicked TPad", "cleared", "key a 7 t\xc3\xa9xt",
                                           "returned Z", "30 0.25 caption", "shades in", "14"}));
}

TEST_F(PublishedFixture, DeclarationThatDoesNotFitThePublishedTypeIsRefused) {
  struct Case {
    const char* what;
    const char* typeName;
    const char* typeText;
    const char* use;
  } cases[] = {
      {"event parameters", "TKeyEvent", "procedure(Sender: TObject; Key: Char; Count: Integer; const Text: WideString)",
       "P.OnKey := nil;"},
      {"event arity", "TMeasureEvent", "procedure(Sender: TObject)", "P.OnMeasure := nil;"},
      {"set members", "TShades", "set of (shOne, shTwo)", "P.Shades := [];"},
  };
  // Each case starts from the fitting texts and changes only the one type it names, so the refusal
  // can come only from that change.
  const auto fitting = types;
  for (const auto& c : cases) {
    types = fitting;
    for (auto& [name, text] : types) {
      if (name == c.typeName) text = c.typeText;
    }
    std::string err = CompileErrors(std::string("var P: TPad; begin P := TPad.Create; ") + c.use + " end.");
    // The message names the class in upper case.
    EXPECT_NE(err.find("Cannot Import TPAD."), std::string::npos) << c.what << "\n" << err;
  }
}

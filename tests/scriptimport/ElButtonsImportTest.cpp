// Check: the button control base, the check controls, the labels and the group box reach scripts as listed: helpers and published properties carry values both ways, handlers fire, and the members whose types no import declares stay unknown.
#include "scriptimport/uPSI_ElBtnCtl.h"
#include "scriptimport/uPSI_ElCLabel.h"
#include "scriptimport/uPSI_ElCheckCtl.h"
#include "scriptimport/uPSI_ElGroupBox.h"
#include "scriptimport/uPSI_ElLabel.h"
#include "scriptimport/uPSI_ElXPThemedControl.h"

#include "controls/ElCheckCtl.h"
#include "controls/ElGroups.h"

#include "ControlImportFixture.h"

#include <gtest/gtest.h>

using namespace controls;
using namespace scriptimport;

namespace {

// Each test compiles against these six imports only: the themed-control import plus the button,
// check, label and group box ones. Members whose types none of them declares are expected to stay
// unknown to scripts.
struct ButtonsFixture : ControlImportFixture {
  TPSImport_ElXPThemedControl themed;
  TPSImport_ElBtnCtl buttons;
  TPSImport_ElCheckCtl checks;
  TPSImport_ElCLabel labelBase;
  TPSImport_ElLabel labels;
  TPSImport_ElGroupBox groups;
  void SetUp() override { Attach({&themed, &buttons, &checks, &labelBase, &labels, &groups}); }
};

}  // namespace

// Caption and MoneyFlatDownColor are set natively before the script runs, so the first logged line
// shows reads from the control. The script's assignments are then checked on the native box.
TEST_F(ButtonsFixture, ButtonControlPropertiesCrossBothWays) {
  auto* box = Add<TElCheckBox>(u"Box");
  box->SetCaption(u"Before \u00e9");
  box->MoneyFlatDownColor = 0x123456;
  RunScript(R"(
var B: TElButtonControl;
begin
  B := TElButtonControl(Form.FindComponent('Box'));
  Log(B.Caption + '|' + IntToStr(B.MoneyFlatDownColor));
  B.Caption := B.Caption + '!';
  B.Hint := 'tip';
  B.Transparent := True;
  if B.UIStateDrawFocus then Log('focus cue');
end.)");
  // The é arrives in the log as its UTF-8 bytes C3 A9, and the colour as its decimal value,
  // 0x123456 = 1193046. The second entry means UIStateDrawFocus reads true on the freshly added
  // box.
  EXPECT_EQ(log, (std::vector<std::string>{"Before \xc3\xa9|" + std::to_string(0x123456), "focus cue"}));
  EXPECT_EQ(box->Caption(), u"Before \u00e9!");
  EXPECT_EQ(box->Hint(), u"tip");
  EXPECT_TRUE(box->Transparent);
}

// The check box gets a script handler and both state routes; the radio button has no handler and
// only has its published Checked and ReadOnly written.
TEST_F(ButtonsFixture, CheckBoxStateByHelperCheckedByPublishedPropertyAndOnClickFires) {
  auto* box = Add<TElCheckBox>(u"Box");
  auto* radio = Add<TElRadioButton>(u"Radio");
  RunScript(R"(
var C: TElCheckBox; R: TElRadioButton;
procedure Clicked(Sender: TObject);
begin
  Log('click ' + TComponent(Sender).Name);
end;
begin
  C := TElCheckBox(Form.FindComponent('Box'));
  R := TElRadioButton(Form.FindComponent('Radio'));
  C.OnClick := @Clicked;
  C.AllowGrayed := True;
  C.State := cbGrayed;
  if C.State = cbGrayed then Log('grayed');
  C.Checked := True;
  if C.Checked then Log('checked');
  R.Checked := True;
  R.ReadOnly := True;
  if R.Checked and R.ReadOnly then Log('radio');
end.)");
  // OnClick fires on each state change the script makes, once for State := cbGrayed and once for
  // Checked := True, each before the script's own Log. Setting AllowGrayed logs nothing.
  EXPECT_EQ(log, (std::vector<std::string>{"click Box", "grayed", "click Box", "checked", "radio"}));
  // Checked := True runs after the grayed state, so the box ends at cbChecked.
  EXPECT_EQ(box->State(), cbChecked);
  EXPECT_TRUE(radio->Checked());
  EXPECT_TRUE(radio->ReadOnly);
}

TEST_F(ButtonsFixture, MembersOutsideTheListsAreUnknownToTheCompiler) {
  Add<TElCheckBox>(u"Box");
  struct Case {
    const char* statement;
    const char* error;
  };
  // Types no import declares (sound names, image forms), a read-only
  // property, and State of the radio button, which lists none.
  for (const Case& c : std::vector<Case>{
           {"C.CheckSound := '';", "Unknown identifier 'CheckSound'"},
           {"C.ImageForm := nil;", "Unknown identifier 'ImageForm'"},
           {"C.UIStateDrawAccel := True;", "Variable expected"},
           {"R.State := cbChecked;", "Unknown identifier 'State'"},
       }) {
    // Only compilation is checked, so C and R are never assigned. Each statement is placed inside
    // a program that declares both of them.
    std::string text = std::string("var C: TElCheckBox; R: TElRadioButton; begin ") + c.statement + " end.";
    // CompileErrors returns the messages ending in a newline. Streaming the statement names the
    // failing case in the test output.
    EXPECT_EQ(CompileErrors(text), std::string(c.error) + "\n") << c.statement;
  }
}

// The caption is read from a non-ASCII native value, then the base and effect properties written
// by the script are checked natively.
TEST_F(ButtonsFixture, LabelBaseAndEffectPropertiesCrossBothWays) {
  auto* label = Add<TElLabel>(u"Label");
  label->SetCaption(u"\u00c4rger");
  RunScript(R"(
var L: TElLabel;
begin
  L := TElLabel(Form.FindComponent('Label'));
  Log(L.Caption);
  L.Caption := 'Title';
  L.Transparent := True;
  L.Effect := lesExtrude;
  L.ExtrudePosition := lepTop;
  L.Depth := L.XOffset + 3;
  if L.Style = ltsNormal then Log('normal');
end.)");
  // Ä is logged as its UTF-8 bytes C3 84.
  EXPECT_EQ(log, (std::vector<std::string>{"\xc3\x84rger", "normal"}));
  EXPECT_EQ(label->Caption(), u"Title");
  EXPECT_TRUE(label->Transparent());
  EXPECT_EQ(label->Effect, lesExtrude);
  EXPECT_EQ(label->ExtrudePosition, lepTop);
  // Depth was set to XOffset + 3, so 5 here means XOffset read 2 on the new label.
  EXPECT_EQ(label->Depth, 5);
}

// Caption and ShowCheckBox written by the script are read back natively, and Caption is also
// logged from the script side.
TEST_F(ButtonsFixture, GroupBoxShowsOnlyItsListedPropertiesThroughPublishedAccess) {
  auto* group = Add<TElGroupBox>(u"Group");
  RunScript(R"(
var G: TElGroupBox;
begin
  G := TElGroupBox(Form.FindComponent('Group'));
  G.Caption := 'Options';
  G.ShowCheckBox := True;
  Log(G.Caption);
end.)");
  EXPECT_EQ(log, (std::vector<std::string>{"Options"}));
  EXPECT_EQ(group->Caption(), u"Options");
  EXPECT_TRUE(group->ShowCheckBox());
  // Its base's parent is declared by no import: no position or size.
  for (const char* member : {"Left", "Width"}) {
    // Both assignments must fail at compile time, with the member's own name in the message.
    std::string text = std::string("var G: TElGroupBox; begin G.") + member + " := 1; end.";
    EXPECT_EQ(CompileErrors(text), std::string("Unknown identifier '") + member + "'\n");
  }
}

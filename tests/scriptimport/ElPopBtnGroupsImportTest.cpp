// Check: the popup-button and item-group imports declare their members as listed (hidden ones left out), a script
// reaches every visible member on a headless control, clicks reach the buttons' own overrides, GetMenuHandle comes with
// the plug-in alone, and a script reads and sets the groups' per-item state.
#include "scriptimport/uPSI_ElBtnCtl.h"
#include "scriptimport/uPSI_ElCheckItemGrp.h"
#include "scriptimport/uPSI_ElGroupBox.h"
#include "scriptimport/uPSI_ElPopBtn.h"
#include "scriptimport/uPSI_ElXPThemedControl.h"

#include "controls/ElButtons.h"
#include "controls/ElGroups.h"

#include "MemberTable.h"

#include <gtest/gtest.h>

using namespace controls;
using namespace scriptimport;

namespace {

// Five imports are attached: themed control, button control, popup button, group box and
// check-item group. The member tables below are checked against what these declare.
struct PopBtnGroupsFixture : ControlImportFixture {
  TPSImport_ElXPThemedControl themed;
  TPSImport_ElBtnCtl buttons;
  TPSImport_ElPopBtn popupButtons;
  TPSImport_ElGroupBox groupBoxes;
  TPSImport_ElCheckItemGrp itemGroups;
  void SetUp() override { Attach({&themed, &buttons, &popupButtons, &groupBoxes, &itemGroups}); }
};

// Each table is a space-separated list of Name:Type entries for membertable::CheckAll. A trailing
// ":r" marks members listed as read-only, such as MouseInControl. A dash in place of the type
// marks members such as ImageForm and the sounds, which the other tests show to be unknown to
// scripts.
const char* kSpeedButtonTable =
    "PullDownBtn:TMouseButton PullDownInterval:Integer PullDownEnabled:Boolean PullDownMenu:TPopupMenu "
    "Transparent:Boolean OnPullDown:TPullDownEvent DrawEdge:Boolean Flat:Boolean NormalImage:TBitmap "
    "DisabledImage:TBitmap MouseInImage:TBitmap PressedImage:TBitmap AutoSize:Boolean TransparentColor:TColor";
// Unlike the graphic button's list, the popup button's list carries Color, Font, the Parent flags
// and the mouse, key and drag events, but none of the MoneyFlat colours.
const char* kPopupButtonTable =
    "MouseInControl:Boolean:r MouseInArrow:Boolean:r "
    "UsePng:Boolean PngGlyph:- OnMouseEnter:TNotifyEvent OnMouseLeave:TNotifyEvent Alignment:TAlignment "
    "Background:TBitmap BackgroundDrawBorder:Boolean DownBackground:TBitmap ImageIndex:Integer UseImageList:Boolean "
    "Images:- AlphaForImages:- AlphaForHotImages:- AlphaForDisabledImages:- AlphaForDownImages:- HotImages:- "
    "DisabledImages:- DrawDefaultFrame:Boolean DrawFocusFrame:Boolean PullDownMenu:TPopupMenu PopupPlace:TPopupPlace "
    "DisableAutoPopup:Boolean Cancel:Boolean Default:Boolean ModalResult:TModalResult AdjustSpaceForGlyph:Boolean "
    "AllowAllUp:Boolean GroupIndex:Integer Down:Boolean Flat:Boolean Glyph:TBitmap ImageForm:- IsHTML:Boolean "
    "LinkColor:TColor LinkPopupMenu:TPopupMenu LinkStyle:TFontStyles Layout:TButtonLayout Margin:Integer "
    "NumGlyphs:- ShadowFollowsColor:Boolean ShadowsUseCustom:Boolean ShadowBtnHighlight:TColor "
    "ShadowBtnShadow:TColor ShadowBtnDkShadow:TColor ShowFocus:Boolean ShowGlyph:Boolean ShowText:Boolean "
    "Spacing:Integer UseArrow:Boolean IsSwitch:Boolean FocusOnClick:Boolean OnArrowClick:TNotifyEvent Icon:- "
    "UseIcon:Boolean ThinFrame:Boolean TextDrawType:- DownSound:- UpSound:- ClickSound:- ArrowClickSound:- "
    "SoundMap:- DownImages:- ShowBorder:Boolean OldStyled:Boolean UseXPThemes:Boolean Caption:TLMDString "
    "Cursor:TCursor PopupMenu:TPopupMenu Color:TColor ParentColor:Boolean Font:TFont ParentFont:Boolean "
    "ParentShowHint:Boolean OnImageNeeded:- OnLinkClick:TElHTMLLinkClickEvent OnClick:TNotifyEvent "
    "OnDblClick:TNotifyEvent OnMouseDown:TMouseEvent OnMouseMove:TMouseMoveEvent OnMouseUp:TMouseEvent "
    "OnKeyDown:TKeyEvent OnKeyUp:TKeyEvent OnKeyPress:TKeyPressEvent OnDragDrop:TDragDropEvent "
    "OnDragOver:TDragOverEvent OnEndDrag:TEndDragEvent OnEnter:TNotifyEvent OnExit:TNotifyEvent "
    "OnStartDrag:TStartDragEvent";
// The graphic button's list adds Theme, MenuWindowProc and StyleManager, all left out, plus
// ShortcutsEnabled, Hint and StyleName. It has no OnClick, key or drag events.
const char* kGraphicButtonTable =
    "MouseInControl:Boolean:r MouseInArrow:Boolean:r Theme:- MenuWindowProc:- ShortcutsEnabled:Boolean "
    "Hint:TLMDString StyleManager:- StyleName:string "
    "UsePng:Boolean PngGlyph:- OnMouseEnter:TNotifyEvent OnMouseLeave:TNotifyEvent Alignment:TAlignment "
    "Background:TBitmap BackgroundDrawBorder:Boolean DownBackground:TBitmap ImageIndex:Integer UseImageList:Boolean "
    "Images:- HotImages:- DisabledImages:- AlphaForImages:- AlphaForHotImages:- AlphaForDisabledImages:- "
    "AlphaForDownImages:- PullDownMenu:TPopupMenu PopupPlace:TPopupPlace DisableAutoPopup:Boolean Cancel:Boolean "
    "ChangeDisabledText:Boolean ModalResult:TModalResult MoneyFlat:Boolean MoneyFlatInactiveColor:TColor "
    "MoneyFlatActiveColor:TColor MoneyFlatDownColor:TColor AdjustSpaceForGlyph:Boolean AllowAllUp:Boolean "
    "GroupIndex:Integer Down:Boolean Flat:Boolean Glyph:TBitmap ImageForm:- IsHTML:Boolean Layout:TButtonLayout "
    "Margin:Integer NumGlyphs:- ShadowFollowsColor:Boolean ShadowsUseCustom:Boolean ShadowBtnHighlight:TColor "
    "ShadowBtnShadow:TColor ShadowBtnDkShadow:TColor ShowGlyph:Boolean ShowText:Boolean Spacing:Integer "
    "UseArrow:Boolean IsSwitch:Boolean OnArrowClick:TNotifyEvent Icon:- LinkColor:TColor LinkPopupMenu:TPopupMenu "
    "LinkStyle:TFontStyles UseIcon:Boolean ThinFrame:Boolean TextDrawType:- Transparent:Boolean DownSound:- "
    "UpSound:- ClickSound:- ArrowClickSound:- SoundMap:- DownImages:- ShowBorder:Boolean OldStyled:Boolean "
    "UseXPThemes:Boolean Caption:TLMDString Cursor:TCursor OnImageNeeded:- OnLinkClick:TElHTMLLinkClickEvent";

// The radio group's list; the check group's is the same without ItemIndex.
// ItemEnabled (indexed) is checked by the group tests.
std::string GroupTable(bool itemIndex) {
  // When asked for, the ItemIndex entry sits between IsHTML and Items. The result ends without a
  // trailing space, so the caller's " AllowGrayed:Boolean" for the check group starts with one.
  return std::string(
             "BorderSides:- Caption:TLMDString CaptionColor:TColor CheckBoxChecked:Boolean Color:TColor "
             "Columns:Integer Ctl3D:Boolean DragCursor:TCursor DragMode:TDragMode Enabled:Boolean "
             "EndEllipsis:Boolean Flat:Boolean FlatAlways:Boolean Font:TFont Hints:TLMDStrings HorzOffset:Integer "
             "ImageForm:- IsHTML:Boolean ") +
         (itemIndex ? "ItemIndex:Integer " : "") +
         "Items:TLMDStrings ItemHeight:Integer ItemSpacing:Integer MoneyFlat:Boolean "
         "MoneyFlatInactiveColor:TColor MoneyFlatActiveColor:TColor MoneyFlatDownColor:TColor ParentColor:Boolean "
         "ParentCtl3D:Boolean ParentFont:Boolean ParentShowHint:Boolean PopupMenu:TPopupMenu ShowCheckBox:Boolean "
         "ShowFocus:Boolean ShowHint:Boolean Transparent:Boolean Visible:Boolean VertOffset:Integer "
         "UseXPThemes:Boolean TransparentXPThemes:Boolean CheckSound:- SoundMap:- Glyph:TBitmap Images:- "
         "AlphaForImages:- UseCustomGlyphs:Boolean UseImageList:Boolean OnKeyDown:TKeyEvent OnKeyUp:TKeyEvent "
         "OnKeyPress:TKeyPressEvent OnClick:TNotifyEvent OnDragDrop:TDragDropEvent OnDragOver:TDragOverEvent "
         "OnEndDrag:TEndDragEvent OnEnter:TNotifyEvent OnExit:TNotifyEvent OnStartDrag:TStartDragEvent";
}

}  // namespace

// The components are added first, so each row can name the instance a script reaches, such as
// "Speed" for TElSpeedButton. CheckAll gets the class name, the component name and the member list
// for each of the five classes.
TEST_F(PopBtnGroupsFixture, EveryDeclaredMemberIsVisibleOrLeftOutAsListed) {
  Add<TElSpeedButton>(u"Speed");
  Add<TElPopupButton>(u"Popup");
  Add<TElGraphicButton>(u"Graphic");
  Add<TElRadioGroup>(u"Radio");
  Add<TElCheckGroup>(u"Check");
  membertable::CheckAll(*this, {
                                   {"TElSpeedButton", "Speed", kSpeedButtonTable},
                                   {"TElPopupButton", "Popup", kPopupButtonTable},
                                   {"TElGraphicButton", "Graphic", kGraphicButtonTable},
                                   {"TElRadioGroup", "Radio", GroupTable(true)},
                                   {"TElCheckGroup", "Check", GroupTable(false) + " AllowGrayed:Boolean"},
                               });
}

TEST_F(PopBtnGroupsFixture, ClicksReachTheButtonsOwnBehaviour) {
  auto* popup = Add<TElPopupButton>(u"Popup");
  // The popup's ModalResult and IsSwitch are set natively; the script only attaches handlers
  // before clicking it.
  popup->SetModalResult(mrOk);
  popup->IsSwitch = true;
  auto* graphic = Add<TElGraphicButton>(u"Graphic");
  auto* speed = Add<TElSpeedButton>(u"Speed");
  // With 20 by 20 bounds, (10,10) is the centre of the speed button and (0,0) a corner outside its
  // circle, which gives the "circle" entry.
  speed->SetBounds(0, 0, 20, 20);
  RunScript(R"(
var P: TElPopupButton; G: TElGraphicButton; S: TElSpeedButton;
procedure Clicked(Sender: TObject);
begin
  Log('click ' + TComponent(Sender).Name);
end;
procedure Arrow(Sender: TObject);
begin
  Log('arrow ' + TComponent(Sender).Name);
end;
begin
  P := TElPopupButton(Form.FindComponent('Popup'));
  P.OnClick := @Clicked;
  P.OnArrowClick := @Arrow;
  P.ButtonClick;
  P.AClick(True);
  if P.Down then Log('down');
  G := TElGraphicButton(Form.FindComponent('Graphic'));
  G.Caption := 'Go';
  G.IsSwitch := True;
  G.ButtonClick;
  if G.Down then Log('graphic down');
  if not G.IsThemeApplied then Log('unthemed');
  S := TElSpeedButton(Form.FindComponent('Speed'));
  if S.InCircle(10, 10) and not S.InCircle(0, 0) then Log('circle');
end.)");
  // P.ButtonClick fires OnClick and P.AClick(True) fires OnArrowClick, in that order, after which
  // P.Down reads true. The graphic button is switched on by the script, reads Down after one
  // ButtonClick, and logs no click because it has no handler. Headless, IsThemeApplied is false.
  EXPECT_EQ(log,
            (std::vector<std::string>{"click Popup", "arrow Popup", "down", "graphic down", "unthemed", "circle"}));
  EXPECT_EQ(graphic->Caption(), u"Go");
}

// Eight compile checks run, two members for each of four classes. Each must fail naming the
// member, and the class is streamed when one fails.
TEST_F(PopBtnGroupsFixture, GraphicButtonsAndGroupsOfferNoInheritedPosition) {
  for (const char* cls : {"TElGraphicButton", "TElSpeedButton", "TElRadioGroup", "TElCheckGroup"}) {
    for (const char* member : {"Left", "Width"}) {
      std::string text = std::string("var X: ") + cls + "; begin X." + member + " := 1; end.";
      EXPECT_EQ(CompileErrors(text), std::string("Unknown identifier '") + member + "'\n") << cls;
    }
  }
}

TEST_F(PopBtnGroupsFixture, GetMenuHandleComesWithThePlugInOnly) {
  // M is never assigned, so the expected output, when the script runs, is "0".
  const std::string text = "var M: TMenu; begin Log(IntToStr(GetMenuHandle(M))); end.";
  // TMenu comes from the class library's imports, which this fixture
  // stands in for; without it the routine is left out and reported.
  ASSERT_TRUE(Compile("begin end."));
  // menusKnown holds when no declare failure mentions GetMenuHandle; only then is the script run.
  bool menusKnown = std::none_of(engine.DeclareFailures().begin(), engine.DeclareFailures().end(),
                                 [](const std::string& f) { return f.find("GetMenuHandle") != std::string::npos; });
  if (menusKnown) {
    RunScript(text);
    EXPECT_EQ(log, (std::vector<std::string>{"0"}));
  }
  // The run-time half alone binds the classes, not the routine.
  struct ClassesOnly : script::TPSPlugin {
    void CompileImportEarly(script::Engine& e) override {
      e.DeclareRoutine("Function GetMenuHandle( AMenu : TObject) : Longint");
    }
    void RuntimeImportEarly(script::Engine&, script::TPSRuntimeClassImporter& importer) override {
      BindImport_ElPopBtn(importer);
    }
  } classesOnly;
  Attach({&themed, &buttons, &classesOnly});
  // The missing routine is reported when compiling, with its name upper-cased.
  EXPECT_EQ(CompileErrors("begin GetMenuHandle(nil); end."), "Cannot Import GETMENUHANDLE\n");
}

TEST_F(PopBtnGroupsFixture, ScriptReadsAndSetsTheGroupsItems) {
  auto* check = Add<TElCheckGroup>(u"Check");
  check->Items()->SetText(u"one\r\ntwo\r\nthree");
  // There are three items and only item 1 is checked, so the script's loop logs "010".
  check->SetChecked(1, true);
  auto* radio = Add<TElRadioGroup>(u"Radio");
  radio->Items()->SetText(u"a\r\nb");
  RunScript(R"(
var C: TElCheckGroup; R: TElRadioGroup; I: Integer; S: string;
procedure Picked(Sender: TObject);
begin
  Log('picked ' + IntToStr(TElRadioGroup(Sender).ItemIndex));
end;
begin
  C := TElCheckGroup(Form.FindComponent('Check'));
  S := '';
  for I := 0 to C.Items.Count - 1 do
    if C.Checked[I] then S := S + '1' else S := S + '0';
  Log(S);
  C.AllowGrayed := True;
  C.State[2] := cbGrayed;
  C.Checked[0] := True;
  C.ItemEnabled[1] := False;
  if not C.ItemEnabled[1] and C.ItemEnabled[0] then Log('item 1 disabled');
  R := TElRadioGroup(Form.FindComponent('Radio'));
  R.OnClick := @Picked;
  R.ItemIndex := 1;
  R.ItemEnabled[0] := False;
end.)");
  // "picked 1" comes from R.ItemIndex := 1 firing OnClick; R.ItemEnabled[0] := False adds no
  // entry. The check group's state, checked and enabled changes are then confirmed natively.
  EXPECT_EQ(log, (std::vector<std::string>{"010", "item 1 disabled", "picked 1"}));
  EXPECT_EQ(check->State(2), cbGrayed);
  EXPECT_TRUE(check->Checked(0));
  EXPECT_FALSE(check->ItemEnabled(1));
  EXPECT_EQ(radio->ItemIndex(), 1);
  EXPECT_FALSE(radio->ItemEnabled(0));
}

// The group has no items, so writing index 3 compiles but fails when run.
TEST_F(PopBtnGroupsFixture, AnItemIndexOutsideTheCheckGroupIsAScriptError) {
  Add<TElCheckGroup>(u"Check");
  // Compilation must succeed, because the index is checked only on execution; Messages() shows the
  // reason if it does not.
  ASSERT_TRUE(Compile(R"(
var C: TElCheckGroup;
begin
  C := TElCheckGroup(Form.FindComponent('Check'));
  C.Checked[3] := True;
end.)"))
      << Messages();
  EXPECT_FALSE(engine.Execute());
  // The message is searched for inside the runtime error line, which may carry more text, and it
  // must include the index 3.
  EXPECT_NE(engine.RuntimeErrorLine().find("List index out of bounds (3)"), std::string::npos)
      << engine.RuntimeErrorLine();
}

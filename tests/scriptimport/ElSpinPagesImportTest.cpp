// Check: the spin edit and page control imports declare their members as listed (hidden ones left out), a script
// reaches every visible member on a headless control, sets a spin edit's value within its limits, and switches pages
// with the sheets' show and hide handlers firing.
#include "scriptimport/uPSI_ElEdits.h"
#include "scriptimport/uPSI_ElPgCtl.h"
#include "scriptimport/uPSI_ElSpin.h"
#include "scriptimport/uPSI_ElXPThemedControl.h"

#include "controls/ElPgCtl.h"
#include "controls/ElSpin.h"

#include "MemberTable.h"

#include <gtest/gtest.h>

using namespace controls;
using namespace scriptimport;

namespace {

// The edit import is attached along with the spin and page imports, since the spin tables also
// list many edit members, from BorderSides to AutoSelect.
struct SpinPagesFixture : ControlImportFixture {
  TPSImport_ElXPThemedControl themed;
  TPSImport_ElEdits edits;
  TPSImport_ElSpin spins;
  TPSImport_ElPgCtl pages;
  void SetUp() override { Attach({&themed, &edits, &spins, &pages}); }
};

// The members both spin edits list after their numbers; N is the number type.
std::string SpinTable(const std::string& n) {
  // n fills Value, MaxValue, MinValue, Increment and LargeIncrement. SpinTable("Double") thus
  // gives "Value:Double", while ButtonWidth and the other sizes stay Integer.
  return "MouseOver:Boolean:r Modified:Boolean Value:" + n + " MaxValue:" + n + " MinValue:" + n +
         " AllowEdit:Boolean Increment:" + n + " LargeIncrement:" + n +
         " ButtonWidth:Integer UseButtonWidth:Boolean ButtonType:- ButtonColor:TColor ButtonDirection:- "
         "ValueUndefined:Boolean ReadOnly:Boolean UseXPThemes:Boolean ButtonThinFrame:Boolean ButtonFlat:Boolean "
         "ButtonOldStyled:Boolean ButtonShowBorder:Boolean OnUpClick:TNotifyEvent OnDownClick:TNotifyEvent "
         "VertScrollBarStyles:- HorzScrollBarStyles:- UseCustomScrollBars:Boolean Alignment:TAlignment BorderSides:- "
         "MaxLength:Integer Transparent:Boolean FocusedSelectColor:TColor FocusedSelectTextColor:TColor "
         "HideSelection:Boolean HideSelectColor:TColor HideSelectTextColor:TColor HighlightAlphaLevel:Integer "
         "LinkedControl:TControl LinkedControlPosition:- LinkedControlSpacing:Integer ImageForm:- "
         "UseDisabledColors:Boolean DisabledColor:TColor DisabledFontColor:TColor OnMouseEnter:TNotifyEvent "
         "OnMouseLeave:TNotifyEvent OnChange:TNotifyEvent OnSelectionChange:TNotifyEvent ActiveBorderType:- "
         "AutoSelect:Boolean AutoSize:Boolean Background:TBitmap BorderStyle:TBorderStyle Color:TColor "
         "Ctl3D:Boolean DragCursor:TCursor DragMode:TDragMode Enabled:Boolean Font:TFont Flat:Boolean "
         "InactiveBorderType:- LineBorderActiveColor:TColor LineBorderInactiveColor:TColor ParentColor:Boolean "
         "ParentCtl3D:Boolean ParentFont:Boolean ParentShowHint:Boolean PopupMenu:TPopupMenu ShowHint:Boolean "
         "UseBackground:Boolean UseSystemMenu:Boolean Visible:Boolean OnClick:TNotifyEvent OnDblClick:TNotifyEvent "
         "OnDragDrop:TDragDropEvent OnDragOver:TDragOverEvent OnEndDrag:TEndDragEvent OnEnter:TNotifyEvent "
         "OnExit:TNotifyEvent OnKeyDown:TKeyEvent OnKeyPress:TKeyPressEvent OnKeyUp:TKeyEvent "
         "OnMouseDown:TMouseEvent OnMouseMove:TMouseMoveEvent OnMouseUp:TMouseEvent OnStartDrag:TStartDragEvent "
         "AutoDisableSpinButtons:Boolean";
}

// Pages (indexed) is checked by the page tests. PageControl names a class
// declared after the sheet. DWORD
// is one of this engine's own types, so TabHeight and TabWidth are visible.
const char* kTabSheetTable =
    "TabIndex:Integer:r UseXPThemes:Boolean:r TabColor:TColor OnShow:TNotifyEvent OnHide:TNotifyEvent "
    "PageControl:- ImageIndex:Integer TabVisible:Boolean Caption:TLMDString PageIndex:Integer "
    "TabEnabled:Boolean TabMenu:TPopupMenu UseTabColor:Boolean ShowCloseButton:Boolean Hint:TLMDString "
    "UseFontForTabs:Boolean StyleManager:- StyleName:string CloseBtnEnabled:Boolean";
// FirstTab is writable, while LastTab and PageCount are read-only. ActivePage, FirstTab, LastTab
// and DefaultPage are typed as the sheet class, while TabClass and the image lists are left out.
const char* kPageControlTable =
    "ActivePageIndex:Integer FirstTab:TElTabSheet LastTab:TElTabSheet:r PageCount:Integer:r TrackTab:Boolean "
    "TabBkColorNetStyle:TColor TabClass:- ActiveTabColor:TColor ShowAccelChar:Boolean DrawFocusRect:Boolean "
    "Flat:Boolean HotTrack:Boolean ImageForm:- Images:- AlphaForImages:- InactiveTabColor:TColor "
    "MinTabHeight:Integer MinTabWidth:Integer Multiline:Boolean OnChange:TNotifyEvent "
    "OnGetImageIndex:TElTabGetImageEvent RaggedRight:Boolean ScrollOpposite:Boolean ShowBorder:Boolean "
    "ShowImages:Boolean ShowTabs:Boolean BitmapTab:TBitmap BitmapActiveTab:TBitmap BitmapCloseButton:TBitmap "
    "Style:TElTabStyle TabHeight:DWORD TabIndex:Integer TabPosition:TElTabPosition TabWidth:DWORD HotTrackFont:TFont "
    "TabBkColor:TColor ActivePage:TElTabSheet ShowTabHints:Boolean SavvyMode:Boolean FlatTabBorderColor:TColor "
    "VerticalSideCaptions:Boolean DraggablePages:Boolean ActiveTabFont:TFont UseActiveTabFont:Boolean "
    "TabCursor:TCursor DefaultPage:TElTabSheet CloseButtonMode:TElCloseBtnMode CenterTabCaptions:Boolean "
    "OnDrawTabsBackground:TElDrawTabsBackgroundEvent Hint:TLMDString TabMarginLeft:Integer TabMarginRight:Integer";

}  // namespace

TEST_F(SpinPagesFixture, EveryDeclaredMemberIsVisibleOrLeftOutAsListed) {
  Add<TElSpinEdit>(u"Spin");
  Add<TElFloatSpinEdit>(u"FloatSpin");
  auto* pc = Add<TElPageControl>(u"Pages");
  auto* sheet = Add<TElTabSheet>(u"Sheet");
  // The sheet is attached to the page control before the check, so its members are reached on a
  // sheet that belongs to one.
  sheet->SetPageControl(pc);
  // The float spin edit's list is the integer one with Double plus Precision and Digits;
  // Precision's type is written in lower case as listed.
  membertable::CheckAll(
      *this, {
                 {"TElSpinEdit", "Spin", SpinTable("Integer")},
                 {"TElFloatSpinEdit", "FloatSpin", SpinTable("Double") + " Precision:integer Digits:Integer"},
                 {"TElTabSheet", "Sheet", kTabSheetTable},
                 {"TElPageControl", "Pages", kPageControlTable},
             });
}

TEST_F(SpinPagesFixture, ScriptSetsSpinValuesWithinTheirLimitsAndStepsThem) {
  auto* spin = Add<TElSpinEdit>(u"Spin");
  auto* floatSpin = Add<TElFloatSpinEdit>(u"FloatSpin");
  RunScript(R"(
var S: TElSpinEdit; F: TElFloatSpinEdit;
procedure Up(Sender: TObject);
begin
  Log('up ' + IntToStr(TElSpinEdit(Sender).Value));
end;
begin
  S := TElSpinEdit(Form.FindComponent('Spin'));
  S.MinValue := 1;
  S.MaxValue := 10;
  S.Value := 42;
  Log(IntToStr(S.Value) + ' ' + S.Text);
  S.Increment := 3;
  S.OnUpClick := @Up;
  S.Value := 5;
  F := TElFloatSpinEdit(Form.FindComponent('FloatSpin'));
  F.Digits := 3;
  F.Value := 2.5;
  Log(F.Text);
end.)");
  // This runs after RunScript, so the OnUpClick handler the script assigned still fires once the
  // script has finished.
  spin->UpClick();
  // MaxValue 10 clamps Value := 42 to 10, and Text shows the same. Digits 3 formats 2.5 as
  // "2.500". The last entry comes from UpClick stepping 5 by Increment 3 to 8.
  EXPECT_EQ(log, (std::vector<std::string>{"10 10", "2.500", "up 8"}));
  EXPECT_EQ(spin->Value(), 8);
  EXPECT_EQ(spin->Increment(), 3);
  EXPECT_DOUBLE_EQ(floatSpin->Value(), 2.5);
}

TEST_F(SpinPagesFixture, ScriptSwitchesPagesAndTheSheetsHandlersFire) {
  auto* pc = Add<TElPageControl>(u"Pages");
  for (const char16_t* name : {u"First", u"Second", u"Third"}) Add<TElTabSheet>(name)->SetPageControl(pc);
  RunScript(R"(
var P: TElPageControl; I: Integer;
procedure Shown(Sender: TObject);
begin
  Log('show ' + TElTabSheet(Sender).Name);
end;
procedure Hidden(Sender: TObject);
begin
  Log('hide ' + TElTabSheet(Sender).Name);
end;
begin
  P := TElPageControl(Form.FindComponent('Pages'));
  for I := 0 to P.PageCount - 1 do
  begin
    P.Pages[I].OnShow := @Shown;
    P.Pages[I].OnHide := @Hidden;
  end;
  P.Pages[1].TabVisible := False;
  P.ActivePageIndex := 2;
  Log(P.ActivePage.Name + ' tab ' + IntToStr(P.TabIndex) + ' last ' + P.LastTab.Name);
  P.SelectNextPage(True);
  Log(P.FindNextPage(P.ActivePage, True, True, True).Name);
  P.FirstTab := P.Pages[2];
  Log(P.FirstTab.Name);
end.)");
  // Making sheet 2 active hides First and shows Third. TabIndex is 1 because the hidden Second tab
  // is not counted. SelectNextPage(True) wraps from Third to First, FindNextPage from First skips
  // Second and returns Third, and FirstTab is then set to Third.
  EXPECT_EQ(log, (std::vector<std::string>{"hide First", "show Third", "Third tab 1 last Third", "hide Third",
                                           "show First", "Third", "Third"}));
  // SelectNextPage left First active, hence index 0.
  EXPECT_EQ(pc->ActivePageIndex(), 0);
  EXPECT_EQ(pc->FirstTab()->Name(), u"Third");
}

TEST_F(SpinPagesFixture, NewPageReachesTheObjectsOwnOverride) {
  // The page control of a descendant class makes its sheets its own way.
  struct CaptionedPages : TElPageControl {
    using TElPageControl::TElPageControl;
    // This calls the base NewPage, then captions the sheet it made, so the script can tell whose
    // NewPage ran.
    TElTabSheet* NewPage() override {
      TElTabSheet* sheet = TElPageControl::NewPage();
      sheet->SetCaption(u"made by the descendant");
      return sheet;
    }
  };
  // The control is built with the fixture's form and named by hand, so FindComponent('Pages')
  // returns the descendant.
  auto* pc = new CaptionedPages(&form);
  pc->SetName(u"Pages");
  RunScript(R"(
var P: TElPageControl;
begin
  P := TElPageControl(Form.FindComponent('Pages'));
  P.BeginUpdate;
  Log(P.NewPage.Caption);
  P.EndUpdate;
  Log(IntToStr(P.PageCount));
end.)");
  // The script calls NewPage through the base class type and still gets the descendant's caption.
  // PageCount 1 shows that one sheet was made between BeginUpdate and EndUpdate.
  EXPECT_EQ(log, (std::vector<std::string>{"made by the descendant", "1"}));
}

TEST_F(SpinPagesFixture, AnIndexOutsideThePagesIsAScriptError) {
  // With no sheets added, Pages[0] compiles but fails when run, naming index 0 in the message.
  Add<TElPageControl>(u"Pages");
  ASSERT_TRUE(Compile(R"(
var P: TElPageControl;
begin
  P := TElPageControl(Form.FindComponent('Pages'));
  Log(P.Pages[0].Name);
end.)"))
      << Messages();
  EXPECT_FALSE(engine.Execute());
  EXPECT_NE(engine.RuntimeErrorLine().find("List index out of bounds (0)"), std::string::npos)
      << engine.RuntimeErrorLine();
}

// The tab row's background handler gets the row as a TRect and paints on
// the canvas the control shows; TabFromPoint takes its point as a TPoint.
TEST_F(SpinPagesFixture, DrawTabsBackgroundHandlerGetsTheRowAndTabFromPointTakesAPoint) {
  auto* pc = Add<TElPageControl>(u"Pages");
  for (const char16_t* name : {u"First", u"Second", u"Third"}) Add<TElTabSheet>(name)->SetPageControl(pc);
  // The point (150,5) lies in the second tab, and y = 500 lies below every tab, where TabFromPoint
  // returns nil.
  RunScript(R"(
var P: TElPageControl; Pt: TPoint;
procedure DrawTabs(Sender: TObject; Canvas: TCanvas; Rect: TRect);
begin
  Log(TComponent(Sender).Name + ' ' + IntToStr(Rect.Left) + ',' + IntToStr(Rect.Top) + ',' + IntToStr(Rect.Right) + ','
      + IntToStr(Rect.Bottom));
  Canvas.Pixels[Rect.Right - 1, Rect.Bottom - 1] := clRed;
end;
begin
  P := TElPageControl(Form.FindComponent('Pages'));
  P.OnDrawTabsBackground := @DrawTabs;
  Pt.X := 150;
  Pt.Y := 5;
  Log(P.TabFromPoint(Pt).Name);
  Pt.Y := 500;
  if P.TabFromPoint(Pt) = nil then Log('below the tabs');
end.)");
  // Painting happens after the script, so the handler's entry comes last, with the row 0,0,120,20
  // built from the given width and height.
  pc->PaintTabsBackground(120, 20);
  EXPECT_EQ(log, (std::vector<std::string>{"Second", "below the tabs", "Pages 0,0,120,20"}));
  // The handler painted the pixel at Right - 1, Bottom - 1, which is 119, 19.
  EXPECT_EQ(pc->TabsBackground()->Canvas()->Pixels(119, 19), classes::clRed);
  // The opposite corner keeps the row's background, which is TabBkColor passed through ColorToRGB.
  EXPECT_EQ(pc->TabsBackground()->Canvas()->Pixels(0, 0), classes::ColorToRGB(pc->TabBkColor));
}

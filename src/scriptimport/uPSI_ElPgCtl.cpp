// Every declared property has helpers, read-only ones a read helper only.
// Some never reach scripts all the same: the sheet's PageControl names the
// page control before it is declared, and the rest use types no import
// declares (those have no native property here and are declared only).
// TabHeight and TabWidth are typed DWORD, which this engine knows itself,
// so unlike PageControl they do reach scripts.
//
// TabFromPoint takes a TPoint and a handler of OnDrawTabsBackground is given
// a TRect: both records cross as the graphics unit's structs. The event type
// names TCanvas and TRect, which the graphics and class-library imports
// declare; an engine without them leaves the type out and reports it.
#include "scriptimport/uPSI_ElPgCtl.h"

#include "scriptimport/ControlRows.h"

#include "controls/ElPgCtl.h"

namespace scriptimport {

using controls::TElPageControl;
using controls::TElTabSheet;
using rtl::WideString;
using namespace script;

namespace {

// Several row kinds mix here. Direct rows wrap a call in a lambda that takes the sheet as self,
// and the CV_ macros bind a member by name. Property rows supply explicit getter and setter
// lambdas, and PublishedProperty rows give only a name and a script type.
std::vector<ImportRow> TabSheetRows() {
  using S = TElTabSheet;
  // Caption and Hint use Property because the value is converted on the way: the getter wraps the
  // native result in a WideString and the setter receives one, which is how TLMDString crosses.
  // The 0 means the property takes no index.
  return {
      Direct("Procedure SelectFirst", [](S* self) { self->SelectFirst(); }),
      Direct("Function IsThemeApplied : Boolean", [](S* self) { return self->IsThemeApplied(); }),
      CV_READ_ROW(S, TabIndex, "Integer"),
      CV_READ_ROW(S, UseXPThemes, "Boolean"),
      CV_FIELD_ROW(S, TabColor, "TColor"),
      CV_FIELD_ROW(S, OnShow, "TNotifyEvent"),
      CV_FIELD_ROW(S, OnHide, "TNotifyEvent"),
      CV_ACCESSOR_ROW(S, PageControl, "TElPageControl"),
      CV_FIELD_ROW(S, ImageIndex, "Integer"),
      CV_ACCESSOR_ROW(S, TabVisible, "Boolean"),
      Property(
          "Caption", "TLMDString", 0, [](S* self) { return WideString(self->Caption()); },
          [](S* self, const WideString& v) { self->SetCaption(v); }),
      CV_ACCESSOR_ROW(S, PageIndex, "Integer"),
      CV_ACCESSOR_ROW(S, TabEnabled, "Boolean"),
      CV_ACCESSOR_ROW(S, TabMenu, "TPopupMenu"),
      CV_FIELD_ROW(S, UseTabColor, "Boolean"),
      CV_FIELD_ROW(S, ShowCloseButton, "Boolean"),
      Property(
          "Hint", "TLMDString", 0, [](S* self) { return WideString(self->Hint()); },
          [](S* self, const WideString& v) { self->SetHint(v); }),
      CV_FIELD_ROW(S, UseFontForTabs, "Boolean"),
      PublishedProperty("StyleManager", "TElStyleManager", 0),
      CV_FIELD_ROW(S, StyleName, "string"),
      CV_FIELD_ROW(S, CloseBtnEnabled, "Boolean"),
  };
}

// NewPage is bound through a member pointer as a Virtual row rather than through a lambda. Pages
// is the one indexed row: the 1 is its index count, its type text lists the value type then the
// index type, and the null setter gives it no write helper. So a script reading Pages[2] calls
// self->Pages(2).
std::vector<ImportRow> PageControlRows() {
  using P = TElPageControl;
  // Direct lambdas take script arguments in the order the declaration text lists them.
  // FindNextPage's CurPage, GoForward, CheckTabVisible and CheckTabEnabled map one to one onto
  // cur, forward, visible and enabled, so reordering only one side would swap the flags.
  return {
      Direct("Function FindNextPage( CurPage : TElTabSheet; GoForward, CheckTabVisible, CheckTabEnabled : Boolean) "
             ": TElTabSheet",
             [](P* self, TElTabSheet* cur, bool forward, bool visible, bool enabled) {
               return self->FindNextPage(cur, forward, visible, enabled);
             }),
      Direct("Procedure SelectNextPage( GoForward : Boolean)",
             [](P* self, bool forward) { self->SelectNextPage(forward); }),
      Direct("Function TabFromPoint( Point : TPoint) : TElTabSheet",
             [](P* self, classes::TPoint point) { return self->TabFromPoint(point); }),
      Direct("Procedure UpdateTabs( Immediate : boolean)",
             [](P* self, bool immediate) { self->UpdateTabs(immediate); }),
      Virtual("Function NewPage : TElTabSheet", &P::NewPage),
      Direct("Procedure BeginUpdate", [](P* self) { self->BeginUpdate(); }),
      Direct("Procedure EndUpdate", [](P* self) { self->EndUpdate(); }),
      CV_ACCESSOR_ROW(P, ActivePageIndex, "Integer"),
      CV_ACCESSOR_ROW(P, FirstTab, "TElTabSheet"),
      CV_READ_ROW(P, LastTab, "TElTabSheet"),
      CV_READ_ROW(P, PageCount, "Integer"),
      Property(
          "Pages", "TElTabSheet integer", 1, [](P* self, int32_t i) { return self->Pages(i); }, nullptr),
      CV_FIELD_ROW(P, TrackTab, "Boolean"),
      CV_FIELD_ROW(P, TabBkColorNetStyle, "TColor"),
      PublishedProperty("TabClass", "TElTabClass", 0),
      CV_FIELD_ROW(P, ActiveTabColor, "TColor"),
      CV_FIELD_ROW(P, ShowAccelChar, "Boolean"),
      CV_FIELD_ROW(P, DrawFocusRect, "Boolean"),
      CV_FIELD_ROW(P, Flat, "Boolean"),
      CV_FIELD_ROW(P, HotTrack, "Boolean"),
      PublishedProperty("ImageForm", "TElImageForm", 0),
      PublishedProperty("Images", "TCustomImageList", 0),
      PublishedProperty("AlphaForImages", "TCustomImageList", 0),
      CV_FIELD_ROW(P, InactiveTabColor, "TColor"),
      CV_FIELD_ROW(P, MinTabHeight, "Integer"),
      CV_FIELD_ROW(P, MinTabWidth, "Integer"),
      CV_FIELD_ROW(P, Multiline, "Boolean"),
      CV_FIELD_ROW(P, OnChange, "TNotifyEvent"),
      CV_FIELD_ROW(P, OnGetImageIndex, "TElTabGetImageEvent"),
      CV_FIELD_ROW(P, RaggedRight, "Boolean"),
      CV_FIELD_ROW(P, ScrollOpposite, "Boolean"),
      CV_FIELD_ROW(P, ShowBorder, "Boolean"),
      CV_FIELD_ROW(P, ShowImages, "Boolean"),
      CV_ACCESSOR_ROW(P, ShowTabs, "Boolean"),
      CV_ACCESSOR_ROW(P, BitmapTab, "TBitmap"),
      CV_ACCESSOR_ROW(P, BitmapActiveTab, "TBitmap"),
      CV_ACCESSOR_ROW(P, BitmapCloseButton, "TBitmap"),
      CV_ACCESSOR_ROW(P, Style, "TElTabStyle"),
      CV_ACCESSOR_ROW(P, TabHeight, "DWORD"),
      CV_ACCESSOR_ROW(P, TabIndex, "Integer"),
      CV_ACCESSOR_ROW(P, TabPosition, "TElTabPosition"),
      CV_ACCESSOR_ROW(P, TabWidth, "DWORD"),
      CV_ACCESSOR_ROW(P, HotTrackFont, "TFont"),
      CV_FIELD_ROW(P, TabBkColor, "TColor"),
      CV_ACCESSOR_ROW(P, ActivePage, "TElTabSheet"),
      CV_FIELD_ROW(P, ShowTabHints, "Boolean"),
      CV_FIELD_ROW(P, SavvyMode, "Boolean"),
      CV_FIELD_ROW(P, FlatTabBorderColor, "TColor"),
      CV_FIELD_ROW(P, VerticalSideCaptions, "Boolean"),
      CV_FIELD_ROW(P, DraggablePages, "Boolean"),
      CV_ACCESSOR_ROW(P, ActiveTabFont, "TFont"),
      CV_FIELD_ROW(P, UseActiveTabFont, "Boolean"),
      CV_FIELD_ROW(P, TabCursor, "TCursor"),
      CV_ACCESSOR_ROW(P, DefaultPage, "TElTabSheet"),
      CV_FIELD_ROW(P, CloseButtonMode, "TElCloseBtnMode"),
      CV_FIELD_ROW(P, CenterTabCaptions, "Boolean"),
      CV_FIELD_ROW(P, OnDrawTabsBackground, "TElDrawTabsBackgroundEvent"),
      Property(
          "Hint", "TLMDString", 0, [](P* self) { return WideString(self->Hint()); },
          [](P* self, const WideString& v) { self->SetHint(v); }),
      CV_FIELD_ROW(P, TabMarginLeft, "Integer"),
      CV_FIELD_ROW(P, TabMarginRight, "Integer"),
  };
}

// A static local, built once on first call and shared by DeclareImport_ElPgCtl and
// BindImport_ElPgCtl, so both walk the same two entries in the same order.
const ImportUnit& Unit() {
  static const ImportUnit unit = {{
      {"TElTabSheet", "TCustomControl", &TElTabSheet::StaticClassInfo, &TabSheetRows},
      {"TElPageControl", "TElXPThemedControl", &TElPageControl::StaticClassInfo, &PageControlRows},
  }};
  return unit;
}

}  // namespace

// Types come first and classes last: the Style, TabPosition, CloseButtonMode and OnGetImageIndex
// rows name types declared here, so DeclareImportUnit has to run after them.
void DeclareImport_ElPgCtl(Engine& engine) {
  engine.DeclareType("TElTabStyle",
                     "( etsTabs, etsButtons, etsFlatButtons, etsNetTabs, etsFlatTabs, etsModernAngledTabs, "
                     "etsAngledTabs, etsBitmapTabs )");
  engine.DeclareType("TElTabPosition", "( etpTop, etpBottom, etpRight, etpLeft )");
  engine.DeclareType("TElTabDrawState", "( edsBackground, edsEdges, edsContents )");
  engine.DeclareType("TElPageScrollBtnState",
                     "( pbsNone, pbsLeftBtnOver, pbsLeftBtnDown, pbsLeftBtnHeld, pbsRightBtnOver, pbsRightBtnDown, "
                     "pbsRightBtnHeld )");
  engine.DeclareType("TElCloseBtnMode", "( cbmNone, cbmActive, cbmAll )");
  // ImageIndex is a var parameter, passed by reference, so the caller sees a handler's assignment
  // to it.
  engine.DeclareType("TElTabGetImageEvent",
                     "Procedure ( Sender : TObject; PageIndex : integer; var ImageIndex : integer)");
  // One string feeds both the report and the declaration, so the two cannot drift apart. The
  // reported text reads: type TElDrawTabsBackgroundEvent = Procedure ( Sender : TObject; Canvas :
  // TCanvas; Rect : TRect).
  const char* drawTabs = "Procedure ( Sender : TObject; Canvas : TCanvas; Rect : TRect)";
  // This must come before DeclareImportUnit, since the page control's OnDrawTabsBackground row
  // names this type.
  DeclareOrReport(engine, std::string("type TElDrawTabsBackgroundEvent = ") + drawTabs,
                  [&] { engine.DeclareType("TElDrawTabsBackgroundEvent", drawTabs); });
  DeclareImportUnit(engine, Unit());
}

// Handed to importer.Defer by TPSImport_ElPgCtl rather than called directly from
// RuntimeImportEarly.
void BindImport_ElPgCtl(TPSRuntimeClassImporter& importer) { BindImportUnit(importer, Unit()); }

}  // namespace scriptimport

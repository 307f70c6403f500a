// The speed button and the custom bases bind their members with helpers;
// the popup and graphic buttons none (published access). The speed and
// graphic buttons name TElCustomGraphicControl as parent, which no import
// declares, so scripts see only what they declare themselves.
#include "scriptimport/uPSI_ElPopBtn.h"

#include "scriptimport/ControlRows.h"

#include "script/SysRoutines.h"
#include "scriptlib/functions/FunctionRegistration.h"

#include "controls/ElButtons.h"

namespace scriptimport {

using controls::TCustomElGraphicButton;
using controls::TCustomElPopupButton;
using controls::TElGraphicButton;
using controls::TElPopupButton;
using controls::TElSpeedButton;
using rtl::WideString;
using namespace script;

namespace {

// One declaration text is used twice. DeclareImport_ElPopBtn defers it as a routine, and
// BindImport_ElPopBtn_Routines binds the name that DeclaredRoutineName takes from it. Editing the
// signature here therefore keeps the declare and bind sides matched.
constexpr const char* kGetMenuHandle = "Function GetMenuHandle( AMenu : TMenu) : HMENU";

// OnPullDown is typed TPullDownEvent, which DeclareImport_ElPopBtn declares before this class for
// that reason.
std::vector<ImportRow> SpeedButtonRows() {
  using B = TElSpeedButton;
  // InCircle is bound through a member pointer as a Virtual row. The four image rows go through
  // accessors, and the remaining rows are plain field rows.
  return {
      Virtual("Function InCircle( X, Y : integer) : Boolean", &B::InCircle),
      CV_FIELD_ROW(B, PullDownBtn, "TMouseButton"),
      CV_FIELD_ROW(B, PullDownInterval, "Integer"),
      CV_FIELD_ROW(B, PullDownEnabled, "Boolean"),
      CV_FIELD_ROW(B, PullDownMenu, "TPopupMenu"),
      CV_FIELD_ROW(B, Transparent, "Boolean"),
      CV_FIELD_ROW(B, OnPullDown, "TPullDownEvent"),
      CV_FIELD_ROW(B, DrawEdge, "Boolean"),
      CV_FIELD_ROW(B, Flat, "Boolean"),
      CV_ACCESSOR_ROW(B, NormalImage, "TBitmap"),
      CV_ACCESSOR_ROW(B, DisabledImage, "TBitmap"),
      CV_ACCESSOR_ROW(B, MouseInImage, "TBitmap"),
      CV_ACCESSOR_ROW(B, PressedImage, "TBitmap"),
      CV_FIELD_ROW(B, AutoSize, "Boolean"),
      CV_FIELD_ROW(B, TransparentColor, "TColor"),
  };
}

// The face of the push buttons both bases share: a click of the arrow or of
// the face, and whether the mouse is over either. B is the base class.
template <class B>
std::vector<ImportRow> PushButtonRows() {
  // Rows are pushed in a fixed order; IsThemeApplied is slotted in second, and only for the
  // graphic base.
  std::vector<ImportRow> rows = {
      Virtual("Procedure AClick( Arrow : boolean)", &B::AClick),
  };
  // if constexpr discards this branch for any other B, so the lambda calling IsThemeApplied is
  // never instantiated for the popup base, and that class need not have the method. The result is
  // four rows for TCustomElPopupButton and five for TCustomElGraphicButton.
  if constexpr (std::is_same_v<B, TCustomElGraphicButton>) {
    rows.push_back(Direct("Function IsThemeApplied : Boolean", [](B* self) { return self->IsThemeApplied(); }));
  }
  rows.push_back(Virtual("Procedure ButtonClick", &B::ButtonClick));
  // Both mouse flags are read rows, with no write helper.
  rows.push_back(CV_READ_ROW(B, MouseInControl, "Boolean"));
  rows.push_back(CV_READ_ROW(B, MouseInArrow, "Boolean"));
  return rows;
}

// Starts from the shared push-button rows and appends the graphic base's own. This gives eleven
// rows: five shared ones, then Theme and MenuWindowProc, ShortcutsEnabled, Hint, StyleManager and
// StyleName.
std::vector<ImportRow> CustomGraphicButtonRows() {
  using B = TCustomElGraphicButton;
  std::vector<ImportRow> rows = PushButtonRows<B>();
  // Theme and MenuWindowProc are declared by name and type alone through AppendPublished, as
  // StyleManager is below.
  AppendPublished(rows, {{"Theme", "HTheme"}, {"MenuWindowProc", "TWndMethod"}});
  rows.push_back(CV_FIELD_ROW(B, ShortcutsEnabled, "Boolean"));
  // Hint is converted as on the page control: the getter wraps Hint() in a WideString and the
  // setter takes one. The 0 means no index parameter.
  rows.push_back(Property(
      "Hint", "TLMDString", 0, [](B* self) { return WideString(self->Hint()); },
      [](B* self, const WideString& v) { self->SetHint(v); }));
  AppendPublished(rows, {{"StyleManager", "TElStyleManager"}});
  rows.push_back(CV_FIELD_ROW(B, StyleName, "string"));
  return rows;
}

// The popup button's list, in the pack's order; the graphic button's
// differs in order and in a few names, so each keeps its own.
std::vector<ImportRow> PopupButtonRows() {
  // Every row here is declared by name and type alone. The list ends with the mouse, key, drag and
  // focus events (OnClick through OnStartDrag), which the graphic button's list leaves out.
  std::vector<ImportRow> rows;
  AppendPublished(rows, {{"UsePng", "Boolean"},
                         {"PngGlyph", "TLMDPNGObject"},
                         {"OnMouseEnter", "TNotifyEvent"},
                         {"OnMouseLeave", "TNotifyEvent"},
                         {"Alignment", "TAlignment"},
                         {"Background", "TBitmap"},
                         {"BackgroundDrawBorder", "Boolean"},
                         {"DownBackground", "TBitmap"},
                         {"ImageIndex", "Integer"},
                         {"UseImageList", "Boolean"},
                         {"Images", "TCustomImageList"},
                         {"AlphaForImages", "TCustomImageList"},
                         {"AlphaForHotImages", "TCustomImageList"},
                         {"AlphaForDisabledImages", "TCustomImageList"},
                         {"AlphaForDownImages", "TCustomImageList"},
                         {"HotImages", "TCustomImageList"},
                         {"DisabledImages", "TCustomImageList"},
                         {"DrawDefaultFrame", "Boolean"},
                         {"DrawFocusFrame", "Boolean"},
                         {"PullDownMenu", "TPopupMenu"},
                         {"PopupPlace", "TPopupPlace"},
                         {"DisableAutoPopup", "Boolean"},
                         {"Cancel", "Boolean"},
                         {"Default", "Boolean"},
                         {"ModalResult", "TModalResult"},
                         {"AdjustSpaceForGlyph", "Boolean"},
                         {"AllowAllUp", "Boolean"},
                         {"GroupIndex", "Integer"},
                         {"Down", "Boolean"},
                         {"Flat", "Boolean"},
                         {"Glyph", "TBitmap"},
                         {"ImageForm", "TElImageForm"},
                         {"IsHTML", "Boolean"},
                         {"LinkColor", "TColor"},
                         {"LinkPopupMenu", "TPopupMenu"},
                         {"LinkStyle", "TFontStyles"},
                         {"Layout", "TButtonLayout"},
                         {"Margin", "Integer"},
                         {"NumGlyphs", "TNumGlyphs"},
                         {"ShadowFollowsColor", "Boolean"},
                         {"ShadowsUseCustom", "Boolean"},
                         {"ShadowBtnHighlight", "TColor"},
                         {"ShadowBtnShadow", "TColor"},
                         {"ShadowBtnDkShadow", "TColor"},
                         {"ShowFocus", "Boolean"},
                         {"ShowGlyph", "Boolean"},
                         {"ShowText", "Boolean"},
                         {"Spacing", "Integer"},
                         {"UseArrow", "Boolean"},
                         {"IsSwitch", "Boolean"},
                         {"FocusOnClick", "Boolean"},
                         {"OnArrowClick", "TNotifyEvent"},
                         {"Icon", "TIcon"},
                         {"UseIcon", "Boolean"},
                         {"ThinFrame", "Boolean"},
                         {"TextDrawType", "TLMDTextDrawType"},
                         {"DownSound", "TElSoundName"},
                         {"UpSound", "TElSoundName"},
                         {"ClickSound", "TElSoundName"},
                         {"ArrowClickSound", "TElSoundName"},
                         {"SoundMap", "TElSoundMap"},
                         {"DownImages", "TCustomImageList"},
                         {"ShowBorder", "Boolean"},
                         {"OldStyled", "Boolean"},
                         {"UseXPThemes", "Boolean"},
                         {"Caption", "TLMDString"},
                         {"Cursor", "TCursor"},
                         {"PopupMenu", "TPopupMenu"},
                         {"Color", "TColor"},
                         {"ParentColor", "Boolean"},
                         {"Font", "TFont"},
                         {"ParentFont", "Boolean"},
                         {"ParentShowHint", "Boolean"},
                         {"OnImageNeeded", "TElHTMLImageNeededEvent"},
                         {"OnLinkClick", "TElHTMLLinkClickEvent"},
                         {"OnClick", "TNotifyEvent"},
                         {"OnDblClick", "TNotifyEvent"},
                         {"OnMouseDown", "TMouseEvent"},
                         {"OnMouseMove", "TMouseMoveEvent"},
                         {"OnMouseUp", "TMouseEvent"},
                         {"OnKeyDown", "TKeyEvent"},
                         {"OnKeyUp", "TKeyEvent"},
                         {"OnKeyPress", "TKeyPressEvent"},
                         {"OnDragDrop", "TDragDropEvent"},
                         {"OnDragOver", "TDragOverEvent"},
                         {"OnEndDrag", "TEndDragEvent"},
                         {"OnEnter", "TNotifyEvent"},
                         {"OnExit", "TNotifyEvent"},
                         {"OnStartDrag", "TStartDragEvent"}});
  return rows;
}

// Compared with the popup list, this one adds ChangeDisabledText, the four MoneyFlat rows and
// Transparent, and puts HotImages and DisabledImages before the Alpha lists. It has no
// DrawDefaultFrame, DrawFocusFrame, Default, ShowFocus, FocusOnClick, PopupMenu, Color,
// ParentColor, Font, ParentFont or ParentShowHint rows.
std::vector<ImportRow> GraphicButtonRows() {
  std::vector<ImportRow> rows;
  AppendPublished(rows, {{"UsePng", "Boolean"},
                         {"PngGlyph", "TLMDPNGObject"},
                         {"OnMouseEnter", "TNotifyEvent"},
                         {"OnMouseLeave", "TNotifyEvent"},
                         {"Alignment", "TAlignment"},
                         {"Background", "TBitmap"},
                         {"BackgroundDrawBorder", "Boolean"},
                         {"DownBackground", "TBitmap"},
                         {"ImageIndex", "Integer"},
                         {"UseImageList", "Boolean"},
                         {"Images", "TCustomImageList"},
                         {"HotImages", "TCustomImageList"},
                         {"DisabledImages", "TCustomImageList"},
                         {"AlphaForImages", "TCustomImageList"},
                         {"AlphaForHotImages", "TCustomImageList"},
                         {"AlphaForDisabledImages", "TCustomImageList"},
                         {"AlphaForDownImages", "TCustomImageList"},
                         {"PullDownMenu", "TPopupMenu"},
                         {"PopupPlace", "TPopupPlace"},
                         {"DisableAutoPopup", "Boolean"},
                         {"Cancel", "Boolean"},
                         {"ChangeDisabledText", "Boolean"},
                         {"ModalResult", "TModalResult"},
                         {"MoneyFlat", "Boolean"},
                         {"MoneyFlatInactiveColor", "TColor"},
                         {"MoneyFlatActiveColor", "TColor"},
                         {"MoneyFlatDownColor", "TColor"},
                         {"AdjustSpaceForGlyph", "Boolean"},
                         {"AllowAllUp", "Boolean"},
                         {"GroupIndex", "Integer"},
                         {"Down", "Boolean"},
                         {"Flat", "Boolean"},
                         {"Glyph", "TBitmap"},
                         {"ImageForm", "TElImageForm"},
                         {"IsHTML", "Boolean"},
                         {"Layout", "TButtonLayout"},
                         {"Margin", "Integer"},
                         {"NumGlyphs", "TNumGlyphs"},
                         {"ShadowFollowsColor", "Boolean"},
                         {"ShadowsUseCustom", "Boolean"},
                         {"ShadowBtnHighlight", "TColor"},
                         {"ShadowBtnShadow", "TColor"},
                         {"ShadowBtnDkShadow", "TColor"},
                         {"ShowGlyph", "Boolean"},
                         {"ShowText", "Boolean"},
                         {"Spacing", "Integer"},
                         {"UseArrow", "Boolean"},
                         {"IsSwitch", "Boolean"},
                         {"OnArrowClick", "TNotifyEvent"},
                         {"Icon", "TIcon"},
                         {"LinkColor", "TColor"},
                         {"LinkPopupMenu", "TPopupMenu"},
                         {"LinkStyle", "TFontStyles"},
                         {"UseIcon", "Boolean"},
                         {"ThinFrame", "Boolean"},
                         {"TextDrawType", "TLMDTextDrawType"},
                         {"Transparent", "Boolean"},
                         {"DownSound", "TElSoundName"},
                         {"UpSound", "TElSoundName"},
                         {"ClickSound", "TElSoundName"},
                         {"ArrowClickSound", "TElSoundName"},
                         {"SoundMap", "TElSoundMap"},
                         {"DownImages", "TCustomImageList"},
                         {"ShowBorder", "Boolean"},
                         {"OldStyled", "Boolean"},
                         {"UseXPThemes", "Boolean"},
                         {"Caption", "TLMDString"},
                         {"Cursor", "TCursor"},
                         {"OnImageNeeded", "TElHTMLImageNeededEvent"},
                         {"OnLinkClick", "TElHTMLLinkClickEvent"}});
  return rows;
}

// Seven entries, which DeclareImport_ElPopBtn declares in two passes split by index, so
// TElSpeedButton must stay at index 0. The two action links pass empty builders and add no members
// of their own.
const ImportUnit& Unit() {
  // Each custom base appears before the class that names it as parent. The popup base's builder is
  // a captureless lambda made a function pointer by unary plus; the graphic base uses
  // CustomGraphicButtonRows, which builds on the same template.
  static const ImportUnit unit = {{
      {"TElSpeedButton", "TElCustomGraphicControl", &TElSpeedButton::StaticClassInfo, &SpeedButtonRows},
      {"TCustomElPopupButton", "TElButtonControl", &TCustomElPopupButton::StaticClassInfo,
       +[]() -> std::vector<script::ImportRow> { return PushButtonRows<TCustomElPopupButton>(); }},
      {"TElPopupButton", "TCustomElPopupButton", &TElPopupButton::StaticClassInfo, &PopupButtonRows},
      {"TElPopupButtonActionLink", "TElButtonActionLink", &controls::TElPopupButtonActionLink::StaticClassInfo, {}},
      {"TCustomElGraphicButton", "TElCustomGraphicControl", &TCustomElGraphicButton::StaticClassInfo,
       &CustomGraphicButtonRows},
      {"TElGraphicButton", "TCustomElGraphicButton", &TElGraphicButton::StaticClassInfo, &GraphicButtonRows},
      {"TElGraphicButtonActionLink", "TControlActionLink", &controls::TElGraphicButtonActionLink::StaticClassInfo, {}},
  }};
  return unit;
}

}  // namespace

// The declaration order is arranged so that every type a class row names here is declared before
// that class.
void DeclareImport_ElPopBtn(Engine& engine) {
  // Declared first because the speed button's OnPullDown row names it.
  engine.DeclareType("TPullDownEvent", "Procedure ( Sender : TObject)");
  // The two calls split the range at index 1: (0, 1) declares only the speed button, and (1, 7)
  // declares the six entries after it, with Unit().classes.size() being 7.
  DeclareImportClasses(engine, Unit(), 0, 1);
  // TPopupPlace must exist before the second pass, because the popup and graphic button rows in
  // that pass name it for PopupPlace.
  engine.DeclareType("TPopupPlace", "( ppDown, ppRight, ppTop )");
  DeclareImportClasses(engine, Unit(), 1, Unit().classes.size());
  // TMenu and HMENU come from the class library's imports.
  engine.DeferRoutine(kGetMenuHandle);
}

// Binds every class in one pass; only the declare step is split. The deferred routine is bound
// separately, by BindImport_ElPopBtn_Routines, against the engine rather than the class importer.
void BindImport_ElPopBtn(TPSRuntimeClassImporter& importer) { BindImportUnit(importer, Unit()); }

// Binds the deferred GetMenuHandle to a native wrapper. The script's TMenu argument arrives as a
// controls::TMenu pointer, and the handle from controls::GetMenuHandle is returned as a uint32_t.
void BindImport_ElPopBtn_Routines(Engine& engine) {
  engine.BindRoutine(DeclaredRoutineName(kGetMenuHandle),
                     scriptlib::Native([](controls::TMenu* menu) { return uint32_t(controls::GetMenuHandle(menu)); }));
}

}  // namespace scriptimport

// The extra controls in table form.
#include "scriptimport/ClassLibExtCtrls.h"

#include "scriptimport/ClassLibControls.h"
#include "scriptimport/ControlRows.h"

#include "controls/ExtCtrls.h"

#include "rtl/Text.h"

namespace scriptimport {

using namespace controls;
using namespace script;

namespace {

// Builds the rows for TCustomPanel, which TPanel inherits because the unit lists TPanel with
// TCustomPanel as its parent. BorderStyle goes through BorderStyleRow, so a script's bsNone stores
// 0 in the panel's one-byte style and any framed style stores 1.
std::vector<ImportRow> CustomPanelRows() {
  using P = TCustomPanel;
  return {
      CV_ACCESSOR_ROW(P, Alignment, "TAlignment"),
      CV_ACCESSOR_ROW(P, BevelInner, "TPanelBevel"),
      CV_ACCESSOR_ROW(P, BevelOuter, "TPanelBevel"),
      CV_ACCESSOR_ROW(P, BevelWidth, "Integer"),
      CV_ACCESSOR_ROW(P, BorderWidth, "Integer"),
      BorderStyleRow<P>(),
  };
}

// The radio group's list, selection and column count live on the custom class. TRadioGroup adds
// only its Caption and, unlike TPanel, gets no shift-state events.
std::vector<ImportRow> CustomRadioGroupRows() {
  using G = TCustomRadioGroup;
  return {
      CV_ACCESSOR_ROW(G, Items, "TStrings"),
      CV_ACCESSOR_ROW(G, ItemIndex, "Integer"),
      CV_ACCESSOR_ROW(G, Columns, "Integer"),
  };
}

// Pages and PageIndex use the plain accessor pair. ActivePage is declared as String, so the getter
// turns the notebook's wide page name into an ansi string with rtl::WideToAnsi, and the setter
// widens the script's string with AnsiToWide before passing it on.
std::vector<ImportRow> NotebookRows() {
  using N = TNotebook;
  return {
      CV_ACCESSOR_ROW(N, Pages, "TStrings"),
      CV_ACCESSOR_ROW(N, PageIndex, "Integer"),
      Property(
          "ActivePage", "String", 0, [](N* self) { return rtl::WideToAnsi(self->ActivePage()); },
          [](N* self, const std::string& v) { self->SetActivePage(rtl::AnsiToWide(v)); }),
      CV_FIELD_ROW(N, OnPageChanged, "TNotifyEvent"),
  };
}

std::vector<ImportRow> HeaderRows() {
  using H = THeader;
  return {
      CV_ACCESSOR_ROW(H, Sections, "TStrings"),
      Property(
          "SectionWidth", "Integer Integer", 0, [](H* self, int32_t i) { return self->SectionWidth(i); },
          [](H* self, int32_t v, int32_t i) { self->SetSectionWidth(i, v); }),
      CV_ACCESSOR_ROW(H, AllowResize, "Boolean"),
      BorderStyleRow<H>(),
      CV_FIELD_ROW(H, OnSizing, "TSectionEvent"),
      CV_FIELD_ROW(H, OnSized, "TSectionEvent"),
  };
}

// The table is a function-local static, built on the first call. DeclareImport_ExtCtrls and
// BindImport_ExtCtrls both read it, so the compiler and the runtime see the same classes in the
// same order. Each entry gives the script name, the parent's script name, the class-info getter
// and the row maker. Here every parent comes before its children.
const ImportUnit& Unit() {
  static const ImportUnit unit = {{
      {"TShape", "TGraphicControl", &TShape::StaticClassInfo,
       +[]() -> std::vector<script::ImportRow> {
         // WithShiftStateEvents appends to the given rows the shift-state mouse and key events
         // that TShape's class info publishes.
         return WithShiftStateEvents(TShape::StaticClassInfo(),
                                     {CV_ACCESSOR_ROW(TShape, Shape, "TShapeType"),
                                      CV_ACCESSOR_ROW(TShape, Pen, "TPen"), CV_ACCESSOR_ROW(TShape, Brush, "TBrush")});
       }},
      {"TImage", "TGraphicControl", &TImage::StaticClassInfo,
       +[]() -> std::vector<script::ImportRow> {
         // Canvas is read-only (CV_READ_ROW, access 1), while Picture and the sizing flags can be
         // read and written.
         return WithShiftStateEvents(
             TImage::StaticClassInfo(),
             {CV_READ_ROW(TImage, Canvas, "TCanvas"), CV_ACCESSOR_ROW(TImage, Picture, "TPicture"),
              CV_ACCESSOR_ROW(TImage, AutoSize, "Boolean"), CV_ACCESSOR_ROW(TImage, Center, "Boolean"),
              CV_ACCESSOR_ROW(TImage, Stretch, "Boolean"), CV_ACCESSOR_ROW(TImage, Transparent, "Boolean")});
       }},
      {"TPaintBox", "TGraphicControl", &TPaintBox::StaticClassInfo,
       +[]() -> std::vector<script::ImportRow> {
         // OnPaint is a public field, so CV_FIELD_ROW reads and assigns the event reference
         // directly.
         return WithShiftStateEvents(TPaintBox::StaticClassInfo(), {CV_READ_ROW(TPaintBox, Canvas, "TCanvas"),
                                                                    CV_FIELD_ROW(TPaintBox, OnPaint, "TNotifyEvent")});
       }},
      {"TBevel", "TGraphicControl", &TBevel::StaticClassInfo,
       +[]() -> std::vector<script::ImportRow> {
         // TBevel gets its two enumerations and no shift-state events.
         return {CV_ACCESSOR_ROW(TBevel, Shape, "TBevelShape"), CV_ACCESSOR_ROW(TBevel, Style, "TBevelStyle")};
       }},
      {"TCustomPanel", "TCustomControl", &TCustomPanel::StaticClassInfo, &CustomPanelRows},
      {"TPanel", "TCustomPanel", &TPanel::StaticClassInfo,
       +[]() -> std::vector<script::ImportRow> {
         return WithShiftStateEvents(TPanel::StaticClassInfo(), {CaptionRow()});
       }},
      {"TPage", "TCustomControl", &TPage::StaticClassInfo,
       +[]() -> std::vector<script::ImportRow> {
         return WithShiftStateEvents(TPage::StaticClassInfo(), {CaptionRow()});
       }},
      {"TNotebook", "TCustomControl", &TNotebook::StaticClassInfo,
       +[]() -> std::vector<script::ImportRow> {
         return WithShiftStateEvents(TNotebook::StaticClassInfo(), NotebookRows());
       }},
      {"THeader", "TCustomControl", &THeader::StaticClassInfo, &HeaderRows},
      {"TCustomRadioGroup", "TCustomControl", &TCustomRadioGroup::StaticClassInfo, &CustomRadioGroupRows},
      {"TRadioGroup", "TCustomRadioGroup", &TRadioGroup::StaticClassInfo,
       +[]() -> std::vector<script::ImportRow> { return {CaptionRow()}; }},
      {"TTimer", "TComponent", &TTimer::StaticClassInfo,
       +[]() -> std::vector<script::ImportRow> {
         // TTimer derives from TComponent, not a control, so it gets no shift-state events.
         // Interval crosses as Cardinal.
         return {CV_ACCESSOR_ROW(TTimer, Enabled, "Boolean"), CV_ACCESSOR_ROW(TTimer, Interval, "Cardinal"),
                 CV_FIELD_ROW(TTimer, OnTimer, "TNotifyEvent")};
       }},
  }};
  return unit;
}

}  // namespace

// The enumerations and TSectionEvent are declared before the classes because the rows made in
// Unit() name them as property types.
void DeclareImport_ExtCtrls(Engine& engine) {
  engine.DeclareType("TBevelShape", "( bsBox, bsFrame, bsTopLine, bsBottomLine, bsLeftLine, bsRightLine, bsSpacer )");
  engine.DeclareType("TBevelStyle", "( bsLowered, bsRaised )");
  engine.DeclareType("TPanelBevel", "( bvNone, bvLowered, bvRaised, bvSpace )");
  engine.DeclareType("TShapeType", "( stRectangle, stSquare, stRoundRect, stRoundSquare, stEllipse, stCircle )");
  // A section handler receives the sender, the section's index and its width.
  engine.DeclareType("TSectionEvent", "Procedure ( Sender : TObject; ASection, AWidth : Integer)");
  DeclareImportUnit(engine, Unit());
}

void BindImport_ExtCtrls(TPSRuntimeClassImporter& importer) { BindImportUnit(importer, Unit()); }

}  // namespace scriptimport

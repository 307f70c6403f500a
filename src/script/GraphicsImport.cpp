// The graphics classes in table form.
#include "script/GraphicsImport.h"

#include "script/ImportTable.h"

#include "classes/Graphics.h"

namespace script {

using namespace classes;

namespace {

// Builds the shared Color row for TFont, TPen and TBrush, so T needs Color() and SetColor(TColor).
// In every Property row here, the third argument is 1 exactly when the setter is nullptr, and 0
// otherwise.
template <class T>
ImportRow ColorProperty() {
  return Property(
      "Color", "TColor", 0, [](T* self) { return self->Color(); }, [](T* self, TColor v) { self->SetColor(v); });
}

// The function-local static is built once, on the first call. Both DeclareImport_Graphics and
// BindImport_Graphics read this one table, so declaration and binding see the same rows. Each
// entry gives the class name, its parent's name and its class info, plus a captureless lambda that
// the unary plus turns into a function pointer; that function builds the class's rows when called.
// Each parent declared in this table is listed before its children.
const ImportUnit& GraphicsUnit() {
  static const ImportUnit unit = {{
      {"TGraphicsObject", "TPersistent", &TGraphicsObject::StaticClassInfo,
       +[]() -> std::vector<script::ImportRow> {
         // OnChange is a plain field, so the getter reads it and the setter assigns it directly,
         // with no accessor methods.
         return {
             Property(
                 "OnChange", "TNotifyEvent", 0, [](TGraphicsObject* self) { return self->OnChange; },
                 [](TGraphicsObject* self, TNotifyEvent e) { self->OnChange = e; }),
         };
       }},
      {"TFont", "TGraphicsObject", &TFont::StaticClassInfo,
       +[]() -> std::vector<script::ImportRow> {
         // Type strings such as TFontStyles name script types that DeclareImport_Graphics declares
         // before this unit.
         return {
             VirtualCtor("Constructor Create"),
             ColorProperty<TFont>(),
             Property(
                 "Height", "Integer", 0, [](TFont* self) { return self->Height(); },
                 [](TFont* self, int32_t v) { self->SetHeight(v); }),
             Property(
                 "Name", "string", 0, [](TFont* self) { return self->Name(); },
                 [](TFont* self, const std::string& v) { self->SetName(v); }),
             Property(
                 "Size", "Integer", 0, [](TFont* self) { return self->Size(); },
                 [](TFont* self, int32_t v) { self->SetSize(v); }),
             Property(
                 "Style", "TFontStyles", 0, [](TFont* self) { return self->Style(); },
                 [](TFont* self, TFontStyles v) { self->SetStyle(v); }),
         };
       }},
      {"TPen", "TGraphicsObject", &TPen::StaticClassInfo,
       +[]() -> std::vector<script::ImportRow> {
         // TPen adds Mode, Style and Width to the shared Color row.
         return {
             VirtualCtor("Constructor Create"),
             ColorProperty<TPen>(),
             Property(
                 "Mode", "TPenMode", 0, [](TPen* self) { return self->Mode(); },
                 [](TPen* self, TPenMode v) { self->SetMode(v); }),
             Property(
                 "Style", "TPenStyle", 0, [](TPen* self) { return self->Style(); },
                 [](TPen* self, TPenStyle v) { self->SetStyle(v); }),
             Property(
                 "Width", "Integer", 0, [](TPen* self) { return self->Width(); },
                 [](TPen* self, int32_t v) { self->SetWidth(v); }),
         };
       }},
      {"TBrush", "TGraphicsObject", &TBrush::StaticClassInfo,
       +[]() -> std::vector<script::ImportRow> {
         // TBrush exposes only Color and Style besides its constructor.
         return {
             VirtualCtor("Constructor Create"),
             ColorProperty<TBrush>(),
             Property(
                 "Style", "TBrushStyle", 0, [](TBrush* self) { return self->Style(); },
                 [](TBrush* self, TBrushStyle v) { self->SetStyle(v); }),
         };
       }},
      {"TCanvas", "TPersistent", &TCanvas::StaticClassInfo,
       +[]() -> std::vector<script::ImportRow> {
         // In a Direct row, the lambda's parameters after self follow the declared parameters in
         // order. For Pixels, the type string lists the value type and then the two index types.
         // The setter receives the value first and reorders it into SetPixels(x, y, v).
         return {
             VirtualCtor("Constructor Create"),
             Direct("Procedure Ellipse( X1, Y1, X2, Y2 : Integer)",
                    [](TCanvas* self, int32_t a, int32_t b, int32_t c, int32_t d) { self->Ellipse(a, b, c, d); }),
             Direct("Procedure LineTo( X, Y : Integer)",
                    [](TCanvas* self, int32_t x, int32_t y) { self->LineTo(x, y); }),
             Direct("Procedure MoveTo( X, Y : Integer)",
                    [](TCanvas* self, int32_t x, int32_t y) { self->MoveTo(x, y); }),
             Direct("Procedure Rectangle( X1, Y1, X2, Y2 : Integer)",
                    [](TCanvas* self, int32_t a, int32_t b, int32_t c, int32_t d) { self->Rectangle(a, b, c, d); }),
             Direct("Procedure TextOut( X, Y : Integer; const Text : string)",
                    [](TCanvas* self, int32_t x, int32_t y, const std::string& t) { self->TextOut(x, y, t); }),
             Direct("Function TextHeight( const Text : string) : Integer",
                    [](TCanvas* self, const std::string& t) { return self->TextHeight(t); }),
             Direct("Function TextWidth( const Text : string) : Integer",
                    [](TCanvas* self, const std::string& t) { return self->TextWidth(t); }),
             Property(
                 "Pixels", "TColor Integer Integer", 0,
                 [](TCanvas* self, int32_t x, int32_t y) { return self->Pixels(x, y); },
                 [](TCanvas* self, TColor v, int32_t x, int32_t y) { self->SetPixels(x, y, v); }),
             Property(
                 "Brush", "TBrush", 0, [](TCanvas* self) { return self->Brush(); },
                 [](TCanvas* self, TBrush* v) { self->SetBrush(v); }),
             Property(
                 "Font", "TFont", 0, [](TCanvas* self) { return self->Font(); },
                 [](TCanvas* self, TFont* v) { self->SetFont(v); }),
             Property(
                 "Pen", "TPen", 0, [](TCanvas* self) { return self->Pen(); },
                 [](TCanvas* self, TPen* v) { self->SetPen(v); }),
         };
       }},
      {"TGraphic", "TPersistent", &TGraphic::StaticClassInfo,
       +[]() -> std::vector<script::ImportRow> {
         // TGraphic has no constructor row, and its two file methods are bound by member pointer
         // through Virtual instead of through lambdas. Empty is read-only.
         return {
             Virtual("Procedure LoadFromFile( const FileName : string)", &TGraphic::LoadFromFile),
             Virtual("Procedure SaveToFile( const FileName : string)", &TGraphic::SaveToFile),
             Property(
                 "Empty", "Boolean", 1, [](TGraphic* self) { return self->Empty(); }, nullptr),
             Property(
                 "Height", "Integer", 0, [](TGraphic* self) { return self->Height(); },
                 [](TGraphic* self, int32_t v) { self->SetHeight(v); }),
             Property(
                 "Width", "Integer", 0, [](TGraphic* self) { return self->Width(); },
                 [](TGraphic* self, int32_t v) { self->SetWidth(v); }),
             Property(
                 "OnChange", "TNotifyEvent", 0, [](TGraphic* self) { return self->OnChange; },
                 [](TGraphic* self, TNotifyEvent e) { self->OnChange = e; }),
         };
       }},
      {"TBitmap", "TGraphic", &TBitmap::StaticClassInfo,
       +[]() -> std::vector<script::ImportRow> {
         // Canvas is read-only: the row has no setter.
         return {
             VirtualCtor("Constructor Create"),
             Property(
                 "Canvas", "TCanvas", 1, [](TBitmap* self) { return self->Canvas(); }, nullptr),
         };
       }},
      {"TPicture", "TPersistent", &TPicture::StaticClassInfo,
       +[]() -> std::vector<script::ImportRow> {
         // TPicture's file methods go through Direct lambdas. Its Height and Width are read-only
         // here, unlike TGraphic's.
         return {
             VirtualCtor("Constructor Create"),
             Direct("Procedure LoadFromFile( const FileName : string)",
                    [](TPicture* self, const std::string& f) { self->LoadFromFile(f); }),
             Direct("Procedure SaveToFile( const FileName : string)",
                    [](TPicture* self, const std::string& f) { self->SaveToFile(f); }),
             Property(
                 "Bitmap", "TBitmap", 0, [](TPicture* self) { return self->Bitmap(); },
                 [](TPicture* self, TBitmap* v) { self->SetBitmap(v); }),
             Property(
                 "Graphic", "TGraphic", 0, [](TPicture* self) { return self->Graphic(); },
                 [](TPicture* self, TGraphic* v) { self->SetGraphic(v); }),
             Property(
                 "Height", "Integer", 1, [](TPicture* self) { return self->Height(); }, nullptr),
             Property(
                 "Width", "Integer", 1, [](TPicture* self) { return self->Width(); }, nullptr),
             Property(
                 "OnChange", "TNotifyEvent", 0, [](TPicture* self) { return self->OnChange; },
                 [](TPicture* self, TNotifyEvent e) { self->OnChange = e; }),
         };
       }},
  }};
  return unit;
}

}  // namespace

// The order matters for names used later. TColor is declared before the constants typed TColor,
// and TFontStyle before the set built on it. The class table comes last, after every type its rows
// name.
void DeclareImport_Graphics(Engine& engine) {
  engine.DeclareType("TColor", "Integer");
  // Each colour constant becomes a TColor constant whose Value is stored as an int32 Variant.
  for (const TIntConstant& c : ColorConstants())
    engine.DeclareConstant(std::string(c.Name), "TColor", rtl::Variant(int32_t(c.Value)));
  engine.DeclareType("TFontStyle", "( fsBold, fsItalic, fsUnderline, fsStrikeOut )");
  engine.DeclareType("TFontStyles", "set of TFontStyle");
  engine.DeclareType("TPenStyle", "( psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame )");
  engine.DeclareType("TPenMode",
                     "( pmBlack, pmWhite, pmNop, pmNot, pmCopy, pmNotCopy, pmMergePenNot, pmMaskPenNot, "
                     "pmMergeNotPen, pmMaskNotPen, pmMerge, pmNotMerge, pmMask, pmNotMask, pmXor, pmNotXor )");
  engine.DeclareType("TBrushStyle",
                     "( bsSolid, bsClear, bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross )");
  // No row in GraphicsUnit refers to TPoint or TRect; they are declared for scripts to use.
  engine.DeclareType("TPoint", "record X, Y : Longint; end");
  engine.DeclareType("TRect", "record Left, Top, Right, Bottom : Longint; end");
  DeclareImportUnit(engine, GraphicsUnit());
}

// This is the runtime side: it hands the same static table to the importer, so each declared row
// has its implementation bound.
void BindImport_Graphics(TPSRuntimeClassImporter& importer) { BindImportUnit(importer, GraphicsUnit()); }

}  // namespace script

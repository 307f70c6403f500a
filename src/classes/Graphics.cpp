/*
 * Implements colours, drawing objects, a software canvas, 24- and 32-bit BMP files and a picture
 * that holds one graphic. A TColor ($00BBGGRR, or a system colour index) is resolved by ColorToRGB
 * and byte-swapped by ColorToPixel into a $00RRGGBB pixel. TCanvas draws with its pen, brush and
 * font into the pixel buffer of the TBitmap that owns it. Every pixel it writes goes through Plot,
 * which applies a raster operation to the low 24 bits and keeps the destination's top byte.
 * TBitmap stores pixels top-down and row-major, converting to and from the bottom-up,
 * 4-byte-padded BMP layout on load and save. TPicture owns a private copy of whatever graphic it
 * is given.
 */
#include "classes/Graphics.h"

#include "rtl/AtomicFile.h"
#include "rtl/SysUtils.h"
#include "rtl/Text.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <utility>

namespace classes {

namespace {

// ORDER: as the import unit declares them.
constexpr TIntConstant kColorConstants[] = {
    {"clBlack", clBlack},
    {"clMaroon", clMaroon},
    {"clGreen", clGreen},
    {"clOlive", clOlive},
    {"clNavy", clNavy},
    {"clPurple", clPurple},
    {"clTeal", clTeal},
    {"clGray", clGray},
    {"clSilver", clSilver},
    {"clRed", clRed},
    {"clLime", clLime},
    {"clYellow", clYellow},
    {"clBlue", clBlue},
    {"clFuchsia", clFuchsia},
    {"clAqua", clAqua},
    {"clLtGray", clLtGray},
    {"clDkGray", clDkGray},
    {"clWhite", clWhite},
    {"clNone", clNone},
    {"clDefault", clDefault},
    {"clScrollBar", clScrollBar},
    {"clBackground", clBackground},
    {"clActiveCaption", clActiveCaption},
    {"clInactiveCaption", clInactiveCaption},
    {"clMenu", clMenu},
    {"clWindow", clWindow},
    {"clWindowFrame", clWindowFrame},
    {"clMenuText", clMenuText},
    {"clWindowText", clWindowText},
    {"clCaptionText", clCaptionText},
    {"clActiveBorder", clActiveBorder},
    {"clInactiveBorder", clInactiveBorder},
    {"clAppWorkSpace", clAppWorkSpace},
    {"clHighlight", clHighlight},
    {"clHighlightText", clHighlightText},
    {"clBtnFace", clBtnFace},
    {"clBtnShadow", clBtnShadow},
    {"clGrayText", clGrayText},
    {"clBtnText", clBtnText},
    {"clInactiveCaptionText", clInactiveCaptionText},
    {"clBtnHighlight", clBtnHighlight},
    {"cl3DDkShadow", cl3DDkShadow},
    {"cl3DLight", cl3DLight},
    {"clInfoText", clInfoText},
    {"clInfoBk", clInfoBk},
    {"clHotLight", clHotLight},
    {"clGradientActiveCaption", clGradientActiveCaption},
    {"clGradientInactiveCaption", clGradientInactiveCaption},
    {"clMenuHighlight", clMenuHighlight},
    {"clMenuBar", clMenuBar},
};

// The classic light scheme, $00BBGGRR, indexed by system colour number
// (25 is unused).
constexpr TColor kSystemColors[] = {
    0xC0C0C0, 0x808000, 0x800000, 0x808080, 0xC0C0C0, 0xFFFFFF, 0x000000, 0x000000,
    0x000000, 0xFFFFFF, 0xC0C0C0, 0xC0C0C0, 0x808080, 0x800000, 0xFFFFFF, 0xC0C0C0,
    0x808080, 0x808080, 0x000000, 0xC0C0C0, 0xFFFFFF, 0x000000, 0xC0C0C0, 0x000000,
    0xE1FFFF, 0x000000, 0xFF0000, 0xD08410, 0xB5B5B5, 0x800000, 0xC0C0C0,
};

// Windows' MulDiv: a * b / c rounded half away from zero.
int32_t MulDiv(int64_t a, int64_t b, int64_t c) {
  // The product is taken in 64 bits, so Integer-sized operands cannot overflow. Half of |c| is
  // added before dividing to round, and the sign is applied afterwards. Example: MulDiv(13, 72,
  // 96) is (936 + 48) / 96 = 10, where truncation would give 9.
  int64_t p = a * b;
  int64_t q = (p < 0) == (c < 0) ? (std::abs(p) + std::abs(c) / 2) / std::abs(c)
                                 : -((std::abs(p) + std::abs(c) / 2) / std::abs(c));
  return int32_t(q);
}

// TColor ($00BBGGRR) to a pixel ($00RRGGBB).
uint32_t ColorToPixel(TColor color) {
  // System colours are resolved first. Then bytes 0 and 2 swap: 0x0000FF becomes 0xFF0000, and the
  // top byte is dropped.
  uint32_t c = uint32_t(ColorToRGB(color));
  return (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
}

// The inverse swap of ColorToPixel; the pixel's top byte is dropped, so the result is always a
// plain RGB colour.
TColor PixelToColor(uint32_t p) { return TColor((p & 0xFF) << 16 | (p & 0xFF00) | (p >> 16 & 0xFF)); }

// The sixteen binary raster operations on pen P and destination D.
uint32_t RasterOp(TPenMode mode, uint32_t p, uint32_t d) {
  // The result is computed on all 32 bits; Plot keeps only the low 24. A mode outside the switch
  // draws the pen unchanged.
  switch (mode) {
    case pmBlack: return 0;
    case pmWhite: return ~0u;
    case pmNop: return d;
    case pmNot: return ~d;
    case pmCopy: return p;
    case pmNotCopy: return ~p;
    case pmMergePenNot: return p | ~d;
    case pmMaskPenNot: return p & ~d;
    case pmMergeNotPen: return ~p | d;
    case pmMaskNotPen: return ~p & d;
    case pmMerge: return p | d;
    case pmNotMerge: return ~(p | d);
    case pmMask: return p & d;
    case pmNotMask: return ~(p & d);
    case pmXor: return p ^ d;
    case pmNotXor: return ~(p ^ d);
  }
  return p;
}

bool BrushCovers(TBrushStyle style, int32_t x, int32_t y) {
  // The hatch patterns repeat every 8 pixels and are tested at absolute bitmap coordinates, so
  // adjacent fills line up. h marks every eighth row, v every eighth column, f and b the two
  // diagonals.
  bool h = (y & 7) == 0, v = (x & 7) == 0;
  bool f = ((x - y) & 7) == 0, b = ((x + y) & 7) == 0;
  switch (style) {
    case bsSolid: return true;
    case bsClear: return false;
    case bsHorizontal: return h;
    case bsVertical: return v;
    case bsFDiagonal: return f;
    case bsBDiagonal: return b;
    case bsCross: return h || v;
    case bsDiagCross: return f || b;
  }
  // A style not named in the switch paints every pixel, like bsSolid.
  return true;
}

// ---- the bitmap file --------------------------------------------------------------------

constexpr size_t kFileHeaderSize = 14;
// The BITMAPINFOHEADER size; the 14-byte file header plus this gives 54, the offset at which
// written pixel data starts.
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kBiRgb = 0, kBiBitFields = 3;

// Little-endian reads without bounds checks; every caller must have checked that at+3 (or at+1)
// lies inside b.
uint32_t Get32(std::string_view b, size_t at) {
  return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
         uint32_t(uint8_t(b[at + 3])) << 24;
}
uint16_t Get16(std::string_view b, size_t at) { return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8); }
void Put32(std::string& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(char(v >> (8 * i)));
}
void Put16(std::string& b, uint16_t v) {
  b.push_back(char(v));
  b.push_back(char(v >> 8));
}

[[noreturn]] void InvalidBitmap() { throw EInvalidGraphic(std::string(GraphicsConst::SInvalidBitmap)); }

// Rows are padded to a multiple of 4 bytes. Example: width 3 at 24 bits is 9 bytes, rounded to 12.
uint64_t RowBytes(uint64_t width, int bitCount) { return (width * uint64_t(bitCount) / 8 + 3) & ~uint64_t(3); }

}  // namespace

std::span<const TIntConstant> ColorConstants() { return kColorConstants; }

std::span<const TIntConstant> FontCharsetConstants() {
  static constexpr TIntConstant kCharsets[] = {
      {"ANSI_CHARSET", 0},         {"DEFAULT_CHARSET", 1},      {"SYMBOL_CHARSET", 2},
      {"MAC_CHARSET", 77},         {"SHIFTJIS_CHARSET", 128},   {"HANGEUL_CHARSET", 129},
      {"JOHAB_CHARSET", 130},      {"GB2312_CHARSET", 134},     {"CHINESEBIG5_CHARSET", 136},
      {"GREEK_CHARSET", 161},      {"TURKISH_CHARSET", 162},    {"VIETNAMESE_CHARSET", 163},
      {"HEBREW_CHARSET", 177},     {"ARABIC_CHARSET", 178},     {"BALTIC_CHARSET", 186},
      {"RUSSIAN_CHARSET", 204},    {"THAI_CHARSET", 222},       {"EASTEUROPE_CHARSET", 238},
      {"OEM_CHARSET", 255},
  };
  return kCharsets;
}

const TTypeInfo& ColorTypeInfo() {
  // Built once on first call (a function-local static), and the same TTypeInfo is returned
  // afterwards.
  static const TTypeInfo& info = TTypeInfo::NewOrdinal(tkInteger, "TColor", otSLong);
  return info;
}

const TTypeInfo& FontCharsetTypeInfo() {
  static const TTypeInfo& info = TTypeInfo::NewOrdinal(tkInteger, "TFontCharset", otUByte);
  return info;
}

TColor ColorToRGB(TColor color) {
  // The whole top byte must equal clSystemColor. The low byte then indexes kSystemColors, and an
  // index past its 31 entries gives black. Any other colour just loses its top byte.
  if ((uint32_t(color) & 0xFF000000u) == uint32_t(clSystemColor)) {
    uint32_t index = uint32_t(color) & 0xFF;
    return index < std::size(kSystemColors) ? kSystemColors[index] : clBlack;
  }
  return color & 0xFFFFFF;
}

// ---- TFont, TPen, TBrush -------------------------------------------------------------------

void TFont::SetName(const std::string& name) {
  // This and every other font, pen and brush setter returns early on an equal value, so Changed
  // fires only on a real change.
  if (name == name_) return;
  name_ = name;
  Changed();
}

// Height is negative for a character height in pixels. Example at 96 pixels per inch: height -16
// gives -MulDiv(-16, 72, 96) = 12 points.
int32_t TFont::Size() const { return -MulDiv(height_, 72, PixelsPerInch); }

// At 96 pixels per inch, size 12 gives MulDiv(12, 96, 72) = 16, stored as height -16. A size that
// rounds to the current height fires no Changed.
void TFont::SetSize(int32_t size) { SetHeight(-MulDiv(size, PixelsPerInch, 72)); }

void TFont::SetHeight(int32_t height) {
  if (height == height_) return;
  height_ = height;
  Changed();
}

void TFont::SetColor(TColor color) {
  if (color == color_) return;
  color_ = color;
  Changed();
}

void TFont::SetStyle(TFontStyles style) {
  if (style == style_) return;
  style_ = style;
  Changed();
}

void TFont::SetCharset(TFontCharset charset) {
  if (charset == charset_) return;
  charset_ = charset;
  Changed();
}

void TFont::SetPitch(TFontPitch pitch) {
  if (pitch == pitch_) return;
  pitch_ = pitch;
  Changed();
}

void TFont::Assign(TPersistent* source) {
  // All fields are copied directly and Changed fires once, even when nothing differs. A source
  // that is not a TFont goes to the base Assign.
  if (auto* font = dynamic_cast<TFont*>(source)) {
    name_ = font->name_;
    height_ = font->height_;
    color_ = font->color_;
    style_ = font->style_;
    charset_ = font->charset_;
    pitch_ = font->pitch_;
    Changed();
    return;
  }
  TGraphicsObject::Assign(source);
}

void TPen::SetColor(TColor color) {
  if (color == color_) return;
  color_ = color;
  Changed();
}

void TPen::SetWidth(int32_t width) {
  if (width == width_) return;
  width_ = width;
  Changed();
}

void TPen::SetStyle(TPenStyle style) {
  if (style == style_) return;
  style_ = style;
  Changed();
}

void TPen::SetMode(TPenMode mode) {
  if (mode == mode_) return;
  mode_ = mode;
  Changed();
}

void TPen::Assign(TPersistent* source) {
  // Like TFont::Assign: a direct copy of all four fields, then one Changed.
  if (auto* pen = dynamic_cast<TPen*>(source)) {
    color_ = pen->color_;
    width_ = pen->width_;
    style_ = pen->style_;
    mode_ = pen->mode_;
    Changed();
    return;
  }
  TGraphicsObject::Assign(source);
}

void TBrush::SetColor(TColor color) {
  if (color == color_) return;
  color_ = color;
  Changed();
}

void TBrush::SetStyle(TBrushStyle style) {
  if (style == style_) return;
  style_ = style;
  Changed();
}

void TBrush::Assign(TPersistent* source) {
  if (auto* brush = dynamic_cast<TBrush*>(source)) {
    color_ = brush->color_;
    style_ = brush->style_;
    Changed();
    return;
  }
  TGraphicsObject::Assign(source);
}

// ---- TCanvas ------------------------------------------------------------------------------

TCanvas::TCanvas()
    : font_(std::make_unique<TFont>()), pen_(std::make_unique<TPen>()), brush_(std::make_unique<TBrush>()) {
  // The three drawing objects are created with the canvas and flagged as owned by it, so they live
  // and die with it.
  font_->SetOwnedByParent();
  pen_->SetOwnedByParent();
  brush_->SetOwnedByParent();
}

TCanvas::~TCanvas() = default;

void TCanvas::Plot(int32_t x, int32_t y, uint32_t rgb, TPenMode mode) {
  // Coordinates outside the bitmap, or a canvas with no bitmap, are ignored silently. This is the
  // only clipping the line and dot routines rely on.
  if (bitmap_ == nullptr || x < 0 || y < 0 || x >= bitmap_->Width() || y >= bitmap_->Height()) return;
  uint32_t& d = bitmap_->ScanLine(y)[x];
  // The destination's top byte (a 32-bit bitmap's fourth channel) survives every mode.
  d = (d & 0xFF000000u) | (RasterOp(mode, rgb, d) & 0xFFFFFFu);
}

void TCanvas::PenDot(int32_t x, int32_t y) {
  uint32_t rgb = ColorToPixel(pen_->Color());
  // A width of zero or less draws like width 1. For larger widths a w-by-w square is drawn.
  // Offsets run from -(w-1)/2 to w/2, so an even width reaches one pixel further right and down: w
  // = 4 covers -1..2.
  int32_t w = std::max(pen_->Width(), 1);
  if (w == 1) {
    Plot(x, y, rgb, pen_->Mode());
    return;
  }
  for (int32_t dy = -(w - 1) / 2; dy <= w / 2; ++dy)
    for (int32_t dx = -(w - 1) / 2; dx <= w / 2; ++dx) Plot(x + dx, y + dy, rgb, pen_->Mode());
}

void TCanvas::FillSpan(int32_t x1, int32_t x2, int32_t y, TBrushStyle style) {
  // The span is half-open [x1, x2) and is clipped to the bitmap. It always paints the brush colour
  // with pmCopy, whatever the pen mode.
  if (bitmap_ == nullptr || style == bsClear || y < 0 || y >= bitmap_->Height()) return;
  x1 = std::max(x1, 0);
  x2 = std::min(x2, bitmap_->Width());
  uint32_t rgb = ColorToPixel(brush_->Color());
  for (int32_t x = x1; x < x2; ++x)
    if (BrushCovers(style, x, y)) Plot(x, y, rgb, pmCopy);
}

void TCanvas::LineTo(int32_t x, int32_t y) {
  if (bitmap_ != nullptr && PenVisible()) {
    // Bresenham in 64 bits: script coordinates may be anything an Integer holds.
    int64_t x0 = penPos_.X, y0 = penPos_.Y;
    // The standard integer Bresenham with err = dx + dy, where dy is kept negative. The loop stops
    // on reaching (x, y), so the end point itself is not drawn. A following LineTo then starts
    // there without plotting it twice.
    int64_t dx = std::abs(int64_t(x) - x0), dy = -std::abs(int64_t(y) - y0);
    int64_t sx = x0 < x ? 1 : -1, sy = y0 < y ? 1 : -1, err = dx + dy;
    // A line far outside the bitmap would take long to walk for nothing.
    int64_t limit = int64_t(bitmap_->Width()) + bitmap_->Height() + std::max(pen_->Width(), 1);
    // If any end point lies beyond this bound, no pixel of the line is drawn. Example: 100×100
    // bitmap, pen width 1: limit 201, bound 4·201 + 65536 = 66340.
    bool far = std::max({std::abs(x0), std::abs(y0), std::abs(int64_t(x)), std::abs(int64_t(y))}) > 4 * limit + 65536;
    if (!far) {
      while (x0 != x || y0 != y) {
        PenDot(int32_t(x0), int32_t(y0));
        int64_t e2 = 2 * err;
        if (e2 >= dy) {
          err += dy;
          x0 += sx;
        }
        if (e2 <= dx) {
          err += dx;
          y0 += sy;
        }
      }
    }
  }
  // The pen moves to the end point even when nothing was drawn: no bitmap, invisible pen, or a far
  // line.
  penPos_ = {x, y};
}

void TCanvas::Rectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  // Corners may come in either order. The right and bottom edges are exclusive, so a zero width or
  // height draws nothing.
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  if (x1 == x2 || y1 == y2 || bitmap_ == nullptr) return;
  if (!PenVisible()) {
    FillRect({x1, y1, x2, y2});
    return;
  }
  // The interior is filled first, then the outline traces the last pixel column and row inside the
  // bounds. Example: Rectangle(0, 0, 4, 3) fills x 1..2 on row 1 and outlines x 0..3, y 0..2.
  FillRect({x1 + 1, y1 + 1, x2 - 1, y2 - 1});
  TPoint saved = penPos_;
  penPos_ = {x1, y1};
  LineTo(x2 - 1, y1);
  LineTo(x2 - 1, y2 - 1);
  LineTo(x1, y2 - 1);
  LineTo(x1, y1);
  PenDot(x1, y1);  // a one-pixel-high rectangle draws no line from a point to itself
  // The outline moves penPos_ through LineTo, so the caller's pen position is put back.
  penPos_ = saved;
}

void TCanvas::Ellipse(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  if (x1 == x2 || y1 == y2 || bitmap_ == nullptr) return;
  // Pixel (x, y) is inside when its centre lies in the ellipse, tested in
  // doubled coordinates: (dx/w)^2 + (dy/h)^2 <= 1.
  const double w = double(x2) - x1, h = double(y2) - y1;
  auto inside = [&](int64_t x, int64_t y) {
    if (x < x1 || x >= x2 || y < y1 || y >= y2) return false;
    // The pixel centre x + 0.5 is measured from the box centre in doubled units, which keeps the
    // arithmetic integral. Example: w = 4, h = 2, pixel (0, 0): dx = -3, dy = -1, and 9·4 + 1·16 =
    // 52 ≤ 64, so it is inside.
    double dx = double(2 * (x - x1) + 1) - w, dy = double(2 * (y - y1) + 1) - h;
    return dx * dx * h * h + dy * dy * w * w <= w * w * h * h;
  };
  // Only the visible part is scanned, but inside() tests the unclipped bounds. So no outline
  // appears where the bitmap edge cuts the ellipse.
  const int32_t left = std::max(x1, 0), right = std::min(x2, bitmap_->Width());
  const int32_t top = std::max(y1, 0), bottom = std::min(y2, bitmap_->Height());
  const uint32_t penRgb = ColorToPixel(pen_->Color()), brushRgb = ColorToPixel(brush_->Color());
  for (int32_t y = top; y < bottom; ++y) {
    for (int32_t x = left; x < right; ++x) {
      if (!inside(x, y)) continue;
      // An inside pixel with any 4-neighbour outside is an edge pixel and takes the pen. With the
      // pen invisible, edge pixels fall through to the brush like the interior.
      bool edge = !inside(x - 1, y) || !inside(x + 1, y) || !inside(x, int64_t(y) - 1) || !inside(x, int64_t(y) + 1);
      if (edge && PenVisible())
        Plot(x, y, penRgb, pen_->Mode());
      else if (BrushVisible() && BrushCovers(brush_->Style(), x, y))
        Plot(x, y, brushRgb, pmCopy);
    }
  }
}

void TCanvas::FillRect(const TRect& rect) {
  if (bitmap_ == nullptr) return;
  // Rows are clipped here and columns in FillSpan. The brush's own style applies, so bsClear fills
  // nothing.
  int32_t top = std::max(rect.Top, 0), bottom = std::min(rect.Bottom, bitmap_->Height());
  for (int32_t y = top; y < bottom; ++y) FillSpan(rect.Left, rect.Right, y, brush_->Style());
}

void TCanvas::TextOut(int32_t x, int32_t y, const std::string& text) {
  // The box is TextWidth by TextHeight from (x, y). The sums are done in 64 bits and clamped to
  // INT32_MAX, so coordinates near the Integer limit do not wrap.
  int32_t w = TextWidth(text);
  if (bitmap_ != nullptr && BrushVisible()) {
    // The text's background is opaque, whatever the brush's pattern.
    int32_t right = int32_t(std::min<int64_t>(int64_t(x) + w, INT32_MAX));
    int32_t bottom = int32_t(std::min<int64_t>(int64_t(y) + TextHeight(text), INT32_MAX));
    for (int32_t row = std::max(y, 0); row < std::min(bottom, bitmap_->Height()); ++row) FillSpan(x, right, row, bsSolid);
  }
  // The pen ends at the right edge of the text, on the same row.
  penPos_ = {int32_t(std::min<int64_t>(int64_t(x) + w, INT32_MAX)), y};
}

int32_t TCanvas::TextWidth(const std::string& text) const {
  int64_t e = std::abs(int64_t(font_->Height()));
  // Each character takes half the absolute font height, rounded up, plus one pixel when bold.
  // Characters are counted as UTF-16 units after AnsiToWide. Example: height -16 gives cell 8 (9
  // bold), so "abc" is 24 pixels (27 bold).
  int64_t cell = (e + 1) / 2 + (font_->Style().Contains(fsBold) ? 1 : 0);
  return int32_t(std::min<int64_t>(cell * int64_t(rtl::AnsiToWide(text).size()), INT32_MAX));
}

int32_t TCanvas::TextHeight(const std::string&) const {
  int64_t e = std::abs(int64_t(font_->Height()));
  // The text itself is ignored. Example: height -16 gives 16 + 18/5 = 19.
  return int32_t(std::min<int64_t>(e + (e + 2) / 5, INT32_MAX));
}

TColor TCanvas::Pixels(int32_t x, int32_t y) const {
  // -1 reports a point outside the bitmap or no bitmap; no colour PixelToColor produces is
  // negative.
  if (bitmap_ == nullptr || x < 0 || y < 0 || x >= bitmap_->Width() || y >= bitmap_->Height()) return -1;
  return PixelToColor(bitmap_->Pixel(x, y));
}

// Always pmCopy, whatever the pen mode.
void TCanvas::SetPixels(int32_t x, int32_t y, TColor color) { Plot(x, y, ColorToPixel(color), pmCopy); }

// ---- TBitmap --------------------------------------------------------------------------------

TBitmap::TBitmap() : canvas_(std::make_unique<TCanvas>()) {
  // The canvas draws into this bitmap's pixels from here on.
  canvas_->bitmap_ = this;
  canvas_->SetOwnedByParent();
}

TBitmap::~TBitmap() = default;

void TBitmap::SetSize(int32_t width, int32_t height) {
  // A negative or oversized side raises EInvalidGraphic before anything changes; the same size
  // returns without Changed.
  if (width < 0 || height < 0 || width > MaxSide || height > MaxSide) InvalidBitmap();
  if (width == width_ && height == height_) return;
  // New pixels are white. The top-left overlap of the old image is copied row by row. Example: 4×4
  // to 2×6 keeps columns 0–1 of rows 0–3, and rows 4–5 are white.
  std::vector<uint32_t> pixels(size_t(width) * size_t(height), 0x00FFFFFFu);
  for (int32_t y = 0; y < std::min(height, height_); ++y)
    std::copy_n(&pixels_[size_t(y) * size_t(width_)], std::min(width, width_), &pixels[size_t(y) * size_t(width)]);
  pixels_.swap(pixels);
  width_ = width;
  height_ = height;
  Changed();
}

uint32_t* TBitmap::ScanLine(int32_t row) {
  // Rows are top-down, and each is width_ pixels long in pixels_.
  if (row < 0 || row >= height_) throw EInvalidGraphic("Scan line index out of range");
  return &pixels_[size_t(row) * size_t(width_)];
}

void TBitmap::LoadFromBytes(std::string_view b) {
  const uint64_t n = b.size();
  // The 54-byte minimum covers the file header plus the smallest accepted info header, so the
  // fixed fields read below are in range.
  if (n < kFileHeaderSize + kInfoHeaderSize || b[0] != 'B' || b[1] != 'M') InvalidBitmap();
  const uint32_t fileSize = Get32(b, 2), offBits = Get32(b, 10), infoSize = Get32(b, 14);
  // A declared size of zero is accepted, as some writers leave it unset.
  if (fileSize != 0 && fileSize > n) InvalidBitmap();  // the file was cut short
  if (infoSize != 40 && infoSize != 52 && infoSize != 56 && infoSize != 108 && infoSize != 124) InvalidBitmap();
  if (kFileHeaderSize + uint64_t(infoSize) > n) InvalidBitmap();
  const int32_t width = int32_t(Get32(b, 18)), rawHeight = int32_t(Get32(b, 22));
  const uint16_t planes = Get16(b, 26), bitCount = Get16(b, 28);
  const uint32_t compression = Get32(b, 30), imageSize = Get32(b, 34);
  if (planes != 1 || (bitCount != 24 && bitCount != 32)) InvalidBitmap();
  // A negative height marks a top-down file, and both signs are limited by MaxSide.
  if (width <= 0 || width > MaxSide || rawHeight == 0 || rawHeight < -MaxSide || rawHeight > MaxSide) InvalidBitmap();
  uint64_t headersEnd = kFileHeaderSize + uint64_t(infoSize);
  if (compression == kBiBitFields) {
    if (bitCount != 32) InvalidBitmap();
    // In a 40-byte header the masks follow it; larger headers hold them.
    if (infoSize == kInfoHeaderSize) headersEnd += 12;
    if (headersEnd > n) InvalidBitmap();
    size_t masks = kFileHeaderSize + kInfoHeaderSize;
    if (Get32(b, masks) != 0x00FF0000u || Get32(b, masks + 4) != 0x0000FF00u || Get32(b, masks + 8) != 0x000000FFu)
      InvalidBitmap();
  } else if (compression != kBiRgb) {
    InvalidBitmap();
  }
  const int32_t height = rawHeight < 0 ? -rawHeight : rawHeight;
  const uint64_t rowBytes = RowBytes(uint64_t(width), bitCount);
  const uint64_t dataBytes = rowBytes * uint64_t(height);
  // The pixel data must start after the headers and fit wholly inside the bytes. Example: width 3,
  // height 2, 24 bits needs 12·2 = 24 bytes from offBits, so 78 bytes when offBits is 54.
  if (offBits < headersEnd || offBits > n || dataBytes > n - offBits) InvalidBitmap();
  if (imageSize != 0 && (imageSize < dataBytes || imageSize > n - offBits)) InvalidBitmap();

  // Every check comes before this point, and the object's state is swapped in only at the end. So
  // a refused file leaves the bitmap as it was.
  std::vector<uint32_t> pixels(size_t(width) * size_t(height));
  const size_t bytesPerPixel = bitCount / 8;
  for (int32_t row = 0; row < height; ++row) {
    // File row 0 is the bottom row unless the file is top-down.
    int32_t y = rawHeight < 0 ? row : height - 1 - row;
    const char* src = b.data() + offBits + uint64_t(row) * rowBytes;
    uint32_t* dst = &pixels[size_t(y) * size_t(width)];
    for (int32_t x = 0; x < width; ++x, src += bytesPerPixel) {
      // BMP stores blue, green, red, so the assembled value is $00RRGGBB. A 32-bit file's fourth
      // byte becomes the top byte.
      uint32_t p = uint32_t(uint8_t(src[0])) | uint32_t(uint8_t(src[1])) << 8 | uint32_t(uint8_t(src[2])) << 16;
      if (bitCount == 32) p |= uint32_t(uint8_t(src[3])) << 24;
      dst[x] = p;
    }
  }
  pixels_.swap(pixels);
  width_ = width;
  height_ = height;
  bitCount_ = bitCount;
  Changed();
}

std::string TBitmap::SaveToBytes() const {
  // The output is always a 40-byte header with BI_RGB at the bitmap's own bit count. A positive
  // height makes it bottom-up, and pixel data starts at offset 54.
  const uint64_t rowBytes = RowBytes(uint64_t(width_), bitCount_);
  const uint64_t dataBytes = rowBytes * uint64_t(height_);
  const uint32_t offBits = uint32_t(kFileHeaderSize + kInfoHeaderSize);
  std::string b;
  b.reserve(size_t(offBits + dataBytes));
  b += "BM";
  Put32(b, uint32_t(offBits + dataBytes));
  Put32(b, 0);
  Put32(b, offBits);
  Put32(b, kInfoHeaderSize);
  Put32(b, uint32_t(width_));
  Put32(b, uint32_t(height_));  // bottom-up
  Put16(b, 1);
  Put16(b, uint16_t(bitCount_));
  Put32(b, kBiRgb);
  Put32(b, uint32_t(dataBytes));
  Put32(b, 3780);  // 96 dpi in pixels per metre
  Put32(b, 3780);
  Put32(b, 0);
  Put32(b, 0);
  // Rows go out bottom first. Each row is padded with zero bytes to rowBytes, and a 24-bit save
  // drops the top byte.
  for (int32_t y = height_ - 1; y >= 0; --y) {
    size_t rowStart = b.size();
    for (int32_t x = 0; x < width_; ++x) {
      uint32_t p = Pixel(x, y);
      b.push_back(char(p));
      b.push_back(char(p >> 8));
      b.push_back(char(p >> 16));
      if (bitCount_ == 32) b.push_back(char(p >> 24));
    }
    b.resize(rowStart + size_t(rowBytes), '\0');
  }
  return b;
}

void TBitmap::LoadFromFile(const std::string& fileName) { LoadFromBytes(rtl::ReadFileBytes(fileName)); }

void TBitmap::SaveToFile(const std::string& fileName) const { rtl::WriteFileAtomic(fileName, SaveToBytes()); }

void TBitmap::Assign(TPersistent* source) {
  if (auto* bitmap = dynamic_cast<TBitmap*>(source)) {
    // Self-assignment returns early without Changed.
    if (bitmap == this) return;
    pixels_ = bitmap->pixels_;
    width_ = bitmap->width_;
    height_ = bitmap->height_;
    bitCount_ = bitmap->bitCount_;
    Changed();
    return;
  }
  TGraphic::Assign(source);
}

// ---- TPicture -------------------------------------------------------------------------------

TPicture::TPicture() = default;
TPicture::~TPicture() = default;

void TPicture::SetGraphic(TGraphic* graphic) {
  // Passing the current graphic does nothing.
  if (graphic == graphic_.get()) return;
  std::unique_ptr<TGraphic> copy;
  if (graphic != nullptr) {
    // A new object of the source's own class is made and assigned from it. The picture then owns a
    // copy, and the caller keeps and frees its object.
    copy.reset(static_cast<TGraphic*>(graphic->ClassInfo().Create()));
    copy->Assign(graphic);
  }
  if (copy) copy->SetOwnedByParent();
  graphic_ = std::move(copy);
  // OnChange fires on every real replacement, including clearing with null.
  OnChange(this);
}

TBitmap* TPicture::Bitmap() {
  // Any other graphic is discarded and replaced with an empty TBitmap, which fires OnChange. An
  // existing bitmap is returned without it.
  if (auto* bitmap = dynamic_cast<TBitmap*>(graphic_.get())) return bitmap;
  graphic_ = std::make_unique<TBitmap>();
  graphic_->SetOwnedByParent();
  OnChange(this);
  return static_cast<TBitmap*>(graphic_.get());
}

void TPicture::LoadFromFile(const std::string& fileName) {
  std::string ext = std::filesystem::path(fileName).extension().string();
  if (!ext.empty()) ext.erase(0, 1);
  // Only a .bmp extension is accepted, compared in ASCII case-insensitively. A name with no
  // extension fails with an empty extension in the message.
  if (!rtl::SameTextAscii(ext, std::string_view("bmp"))) {
    throw EInvalidGraphic(rtl::ErrorFmt(GraphicsConst::SUnknownExtension, ext));
  }
  auto bitmap = std::make_unique<TBitmap>();
  // The file is read into a new bitmap first, so a failed load keeps the old graphic.
  bitmap->LoadFromFile(fileName);
  bitmap->SetOwnedByParent();
  graphic_ = std::move(bitmap);
  OnChange(this);
}

void TPicture::SaveToFile(const std::string& fileName) const {
  // An empty picture writes no file.
  if (graphic_) graphic_->SaveToFile(fileName);
}

void TPicture::Assign(TPersistent* source) {
  // null clears the picture, another picture shares nothing but has its graphic copied, and a bare
  // graphic is copied the same way.
  if (source == nullptr) {
    SetGraphic(nullptr);
    return;
  }
  if (auto* picture = dynamic_cast<TPicture*>(source)) {
    SetGraphic(picture->Graphic());
    return;
  }
  if (auto* graphic = dynamic_cast<TGraphic*>(source)) {
    SetGraphic(graphic);
    return;
  }
  TPersistent::Assign(source);
}

}  // namespace classes

CV_CLASS_INFO(classes::TGraphicsObject)
CV_CLASS_INFO(classes::TFont)
CV_CLASS_INFO(classes::TPen)
CV_CLASS_INFO(classes::TBrush)
CV_CLASS_INFO(classes::TCanvas)
CV_CLASS_INFO(classes::TGraphic)
CV_CLASS_INFO(classes::TBitmap)
CV_CLASS_INFO(classes::TPicture)

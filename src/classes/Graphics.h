// The graphics classes that scripts and the controls' Font properties see:
// colours, fonts, pens, brushes, a canvas, bitmaps and pictures. They hold
// values; nothing here talks to a display. A canvas that belongs to a bitmap
// draws into the bitmap's pixels with plain integer algorithms, which is
// enough for scripts that prepare a picture and save it; a canvas of its own
// only keeps its tools and pen position.
//
// Drawing limits, chosen to keep the drawing small:
//  - lines honour the pen's Width (a square of that size at each point),
//    Mode (all sixteen binary raster operations) and psClear; the dashed and
//    dotted styles are drawn solid;
//  - hatched brushes draw their lines only (the gaps stay as they are);
//  - no glyphs are rendered: TextOut fills the text's cell with the brush
//    (unless bsClear) and moves the pen; TextWidth and TextHeight estimate
//    from the font's height (see TCanvas).
//
// Division: colours; enumerations; TGraphicsObject, TFont, TPen, TBrush;
// TGraphic, TBitmap (with its file format); TCanvas; TPicture.
#pragma once

#include "classes/Classes.h"
#include "classes/ClassesUnit.h"
#include "classes/RecordFields.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace classes {

RTL_EXCEPTION_CLASS(EInvalidGraphic, rtl::Exception)

namespace GraphicsConst {
inline constexpr std::string_view SInvalidBitmap = "Bitmap image is not valid";
inline constexpr std::string_view SUnknownExtension = "Unknown picture file extension (.%s)";
}  // namespace GraphicsConst

// ---- colours ------------------------------------------------------------------------------
// A TColor is $00BBGGRR for an RGB colour, $FF0000nn for system colour nn
// (clSystemColor or-ed with the colour's index), or one of the two markers
// clNone and clDefault.
using TColor = int32_t;
const TTypeInfo& ColorTypeInfo();  // "TColor": an Integer as properties name it

inline constexpr TColor clSystemColor = int32_t(0xFF000000u);
inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clMaroon = 0x000080;
inline constexpr TColor clGreen = 0x008000;
inline constexpr TColor clOlive = 0x008080;
inline constexpr TColor clNavy = 0x800000;
inline constexpr TColor clPurple = 0x800080;
inline constexpr TColor clTeal = 0x808000;
inline constexpr TColor clGray = 0x808080;
inline constexpr TColor clSilver = 0xC0C0C0;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clLime = 0x00FF00;
inline constexpr TColor clYellow = 0x00FFFF;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clFuchsia = 0xFF00FF;
inline constexpr TColor clAqua = 0xFFFF00;
inline constexpr TColor clLtGray = 0xC0C0C0;
inline constexpr TColor clDkGray = 0x808080;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clNone = 0x1FFFFFFF;
inline constexpr TColor clDefault = 0x20000000;
inline constexpr TColor clScrollBar = clSystemColor | 0;
inline constexpr TColor clBackground = clSystemColor | 1;
inline constexpr TColor clActiveCaption = clSystemColor | 2;
inline constexpr TColor clInactiveCaption = clSystemColor | 3;
inline constexpr TColor clMenu = clSystemColor | 4;
inline constexpr TColor clWindow = clSystemColor | 5;
inline constexpr TColor clWindowFrame = clSystemColor | 6;
inline constexpr TColor clMenuText = clSystemColor | 7;
inline constexpr TColor clWindowText = clSystemColor | 8;
inline constexpr TColor clCaptionText = clSystemColor | 9;
inline constexpr TColor clActiveBorder = clSystemColor | 10;
inline constexpr TColor clInactiveBorder = clSystemColor | 11;
inline constexpr TColor clAppWorkSpace = clSystemColor | 12;
inline constexpr TColor clHighlight = clSystemColor | 13;
inline constexpr TColor clHighlightText = clSystemColor | 14;
inline constexpr TColor clBtnFace = clSystemColor | 15;
inline constexpr TColor clBtnShadow = clSystemColor | 16;
inline constexpr TColor clGrayText = clSystemColor | 17;
inline constexpr TColor clBtnText = clSystemColor | 18;
inline constexpr TColor clInactiveCaptionText = clSystemColor | 19;
inline constexpr TColor clBtnHighlight = clSystemColor | 20;
inline constexpr TColor cl3DDkShadow = clSystemColor | 21;
inline constexpr TColor cl3DLight = clSystemColor | 22;
inline constexpr TColor clInfoText = clSystemColor | 23;
inline constexpr TColor clInfoBk = clSystemColor | 24;
inline constexpr TColor clHotLight = clSystemColor | 26;
inline constexpr TColor clGradientActiveCaption = clSystemColor | 27;
inline constexpr TColor clGradientInactiveCaption = clSystemColor | 28;
inline constexpr TColor clMenuHighlight = clSystemColor | 29;
inline constexpr TColor clMenuBar = clSystemColor | 30;

// Every colour constant above with its value, for the import unit.
std::span<const TIntConstant> ColorConstants();
// The RGB value ($00BBGGRR) a colour is drawn with: a system colour takes
// the value of the classic light scheme (clBtnFace $C0C0C0, clWindow white,
// clWindowText black, ...); any other colour its low 24 bits.
TColor ColorToRGB(TColor color);

// ---- enumerations -----------------------------------------------------------------------

CV_ENUM(TFontStyle, fsBold, fsItalic, fsUnderline, fsStrikeOut)
CV_SET(TFontStyles, TFontStyle)
CV_ENUM(TFontPitch, fpDefault, fpVariable, fpFixed)
CV_ENUM(TPenStyle, psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame)
CV_ENUM(TPenMode, pmBlack, pmWhite, pmNop, pmNot, pmCopy, pmNotCopy, pmMergePenNot, pmMaskPenNot, pmMergeNotPen,
        pmMaskNotPen, pmMerge, pmNotMerge, pmMask, pmNotMask, pmXor, pmNotXor)
CV_ENUM(TBrushStyle, bsSolid, bsClear, bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross)

using TFontCharset = uint8_t;
const TTypeInfo& FontCharsetTypeInfo();  // "TFontCharset": a Byte
// The charset constants by name (the form stream writes a charset that has
// one by its name).
std::span<const TIntConstant> FontCharsetConstants();
inline constexpr TFontCharset DEFAULT_CHARSET = 1;

struct TPoint {
  int32_t X = 0;
  int32_t Y = 0;
  bool operator==(const TPoint&) const = default;
};
CV_RECORD(TPoint, X, Y)

// Left and Top inside, Right and Bottom outside, as the drawing routines
// take them.
struct TRect {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;
  bool operator==(const TRect&) const = default;
};
CV_RECORD(TRect, Left, Top, Right, Bottom)

// ---- drawing tools ------------------------------------------------------------------------

// What fonts, pens and brushes share: OnChange (Sender is the object) after
// every change of a property.
class TGraphicsObject : public TPersistent {
  CV_CLASS(TGraphicsObject, TPersistent)

 public:
  TNotifyEvent OnChange;

 protected:
  void Changed() { OnChange(this); }
};

// The default font is "MS Sans Serif" at 8 points (Height -11): the font of
// the forms this system reads and writes, which the display layer maps to a
// sans-serif font that exists. Size and Height are one value seen two ways
// at 96 pixels per inch: Size = -Height * 72 / 96 and Height = -Size * 96 /
// 72, each rounded to the nearest integer; the form stream stores Height
// only (Size is not stored), as Delphi does.
class TFont : public TGraphicsObject {
  CV_CLASS(TFont, TGraphicsObject)

 public:
  static constexpr int PixelsPerInch = 96;

  TFont() = default;

  const std::string& Name() const { return name_; }
  void SetName(const std::string& name);
  int32_t Size() const;
  void SetSize(int32_t size);
  int32_t Height() const { return height_; }
  void SetHeight(int32_t height);
  TColor Color() const { return color_; }
  void SetColor(TColor color);
  TFontStyles Style() const { return style_; }
  void SetStyle(TFontStyles style);
  TFontCharset Charset() const { return charset_; }
  void SetCharset(TFontCharset charset);
  TFontPitch Pitch() const { return pitch_; }
  void SetPitch(TFontPitch pitch);

  // From another TFont: every property, one OnChange.
  void Assign(TPersistent* source) override;

 private:
  CV_PUBLISHED(p) {
    p.Property("Charset", &ThisClass::Charset, &ThisClass::SetCharset).Type(FontCharsetTypeInfo());
    p.Property("Color", &ThisClass::Color, &ThisClass::SetColor).Type(ColorTypeInfo());
    p.Property("Height", &ThisClass::Height, &ThisClass::SetHeight);
    p.Property("Name", &ThisClass::Name, &ThisClass::SetName);
    p.Property("Pitch", &ThisClass::Pitch, &ThisClass::SetPitch).Default(fpDefault);
    p.Property("Size", &ThisClass::Size, &ThisClass::SetSize).Stored(false);
    p.Property("Style", &ThisClass::Style, &ThisClass::SetStyle);
  }

  std::string name_ = "MS Sans Serif";
  int32_t height_ = -11;
  TColor color_ = clWindowText;
  TFontStyles style_;
  TFontCharset charset_ = DEFAULT_CHARSET;
  TFontPitch pitch_ = fpDefault;
};

class TPen : public TGraphicsObject {
  CV_CLASS(TPen, TGraphicsObject)

 public:
  TPen() = default;

  TColor Color() const { return color_; }
  void SetColor(TColor color);
  // At least 1: smaller widths draw as 1, as on Windows.
  int32_t Width() const { return width_; }
  void SetWidth(int32_t width);
  TPenStyle Style() const { return style_; }
  void SetStyle(TPenStyle style);
  TPenMode Mode() const { return mode_; }
  void SetMode(TPenMode mode);

  void Assign(TPersistent* source) override;

 private:
  CV_PUBLISHED(p) {
    p.Property("Color", &ThisClass::Color, &ThisClass::SetColor).Type(ColorTypeInfo()).Default(clBlack);
    p.Property("Mode", &ThisClass::Mode, &ThisClass::SetMode).Default(pmCopy);
    p.Property("Style", &ThisClass::Style, &ThisClass::SetStyle).Default(psSolid);
    p.Property("Width", &ThisClass::Width, &ThisClass::SetWidth).Default(1);
  }

  TColor color_ = clBlack;
  int32_t width_ = 1;
  TPenStyle style_ = psSolid;
  TPenMode mode_ = pmCopy;
};

class TBrush : public TGraphicsObject {
  CV_CLASS(TBrush, TGraphicsObject)

 public:
  TBrush() = default;

  TColor Color() const { return color_; }
  void SetColor(TColor color);
  TBrushStyle Style() const { return style_; }
  void SetStyle(TBrushStyle style);

  void Assign(TPersistent* source) override;

 private:
  CV_PUBLISHED(p) {
    p.Property("Color", &ThisClass::Color, &ThisClass::SetColor).Type(ColorTypeInfo()).Default(clWhite);
    p.Property("Style", &ThisClass::Style, &ThisClass::SetStyle).Default(bsSolid);
  }

  TColor color_ = clWhite;
  TBrushStyle style_ = bsSolid;
};

// ---- canvas ---------------------------------------------------------------------------------

class TBitmap;

// Font, Pen and Brush are the canvas's own objects (setting one assigns its
// values). Coordinates outside the bitmap are clipped.
//
// Text metrics are an estimate that does not depend on the font's face:
// with e = the font's pixel height (|Height|), a character cell is
// (e + 1) / 2 pixels wide (one more for bold) and TextHeight is
// e + (e + 2) / 5 (the height plus about a fifth for the leading); a string
// is as wide as the sum of its UTF-16 units' cells.
class TCanvas : public TPersistent {
  CV_CLASS(TCanvas, TPersistent)

 public:
  TCanvas();
  ~TCanvas() override;

  TFont* Font() const { return font_.get(); }
  void SetFont(TFont* font) { font_->Assign(font); }
  TPen* Pen() const { return pen_.get(); }
  void SetPen(TPen* pen) { pen_->Assign(pen); }
  TBrush* Brush() const { return brush_.get(); }
  void SetBrush(TBrush* brush) { brush_->Assign(brush); }

  TPoint PenPos() const { return penPos_; }
  void SetPenPos(TPoint pos) { penPos_ = pos; }

  void MoveTo(int32_t x, int32_t y) { penPos_ = {x, y}; }
  // From the pen position to (x, y), the end point not drawn; the pen
  // position moves there.
  void LineTo(int32_t x, int32_t y);
  // Filled with the brush, outlined with the pen; (x2, y2) lies outside.
  void Rectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  // The ellipse inside the bounding box, filled and outlined likewise (the
  // outline one pixel wide).
  void Ellipse(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  // Fills with the brush; no outline.
  void FillRect(const TRect& rect);
  // See the class comment; the pen moves to the end of the text.
  void TextOut(int32_t x, int32_t y, const std::string& text);
  int32_t TextWidth(const std::string& text) const;
  int32_t TextHeight(const std::string& text) const;

  // A pixel of the bitmap as a TColor; -1 (no pixel) outside it or without
  // a bitmap. Setting outside does nothing.
  TColor Pixels(int32_t x, int32_t y) const;
  void SetPixels(int32_t x, int32_t y, TColor color);

 private:
  friend class TBitmap;
  CV_PUBLISHED(p) {
    p.Property("Brush", &ThisClass::Brush, &ThisClass::SetBrush);
    p.Property("Font", &ThisClass::Font, &ThisClass::SetFont);
    p.Property("Pen", &ThisClass::Pen, &ThisClass::SetPen);
  }

  // Pen or brush pixel with the pen's raster operation (brush: pmCopy).
  void Plot(int32_t x, int32_t y, uint32_t rgb, TPenMode mode);
  void PenDot(int32_t x, int32_t y);
  void FillSpan(int32_t x1, int32_t x2, int32_t y, TBrushStyle style);  // x1 <= x < x2, the brush's colour
  bool PenVisible() const { return pen_->Style() != psClear; }
  bool BrushVisible() const { return brush_->Style() != bsClear; }

  std::unique_ptr<TFont> font_;    // Owned.
  std::unique_ptr<TPen> pen_;      // Owned.
  std::unique_ptr<TBrush> brush_;  // Owned.
  TPoint penPos_;
  TBitmap* bitmap_ = nullptr;  // Not owned: the bitmap that owns this canvas, if any.
};

// ---- graphics ---------------------------------------------------------------------------------

class TGraphic : public TPersistent {
  CV_ABSTRACT_CLASS(TGraphic, TPersistent)

 public:
  virtual int32_t Width() const = 0;
  virtual void SetWidth(int32_t width) = 0;
  virtual int32_t Height() const = 0;
  virtual void SetHeight(int32_t height) = 0;
  virtual bool Empty() const = 0;
  // Load errors leave the graphic as it was; saving replaces the file
  // atomically.
  virtual void LoadFromFile(const std::string& fileName) = 0;
  virtual void SaveToFile(const std::string& fileName) const = 0;

  TNotifyEvent OnChange;

 protected:
  void Changed() { OnChange(this); }
};

// A bitmap file ("BM"), as read and written here; little-endian throughout.
//   offset size  field
//   0      2     "BM"
//   2      4     file size; 0 or at most the bytes present (more: cut off)
//   6      4     reserved
//   10     4     offset of the pixel rows, inside the file, after the headers
//   14     4     info header size: 40, 52, 56, 108 or 124
//   18     4     width, 1 .. 32768
//   22     4     height, 1 .. 32768 rows; negative for top-down rows
//   26     2     planes, 1
//   28     2     bits per pixel, 24 or 32
//   30     4     compression: 0 (none), or 3 (bit fields) for 32 bits with
//                the masks R 00FF0000, G 0000FF00, B 000000FF at offset 54
//                (or inside a larger info header)
//   34     4     image size: 0, or at least the rows' size
//   38..   the rest of the info header is not used
// Rows are padded to 4 bytes, bottom-up unless the height is negative; a
// pixel is B, G, R (and A for 32 bits). Every field is checked against the
// data present; what does not fit raises EInvalidGraphic "Bitmap image is
// not valid".
class TBitmap : public TGraphic {
  CV_CLASS(TBitmap, TGraphic)

 public:
  // Pixels limit per side, so that a header cannot ask for gigabytes.
  static constexpr int32_t MaxSide = 32768;

  TBitmap();
  ~TBitmap() override;

  int32_t Width() const override { return width_; }
  // New pixels are white; the overlap keeps its pixels. A side outside
  // 0 .. MaxSide raises EInvalidGraphic.
  void SetWidth(int32_t width) override { SetSize(width, height_); }
  int32_t Height() const override { return height_; }
  void SetHeight(int32_t height) override { SetSize(width_, height); }
  void SetSize(int32_t width, int32_t height);
  bool Empty() const override { return width_ == 0 || height_ == 0; }

  TCanvas* Canvas() const { return canvas_.get(); }

  // Pixels as $00RRGGBB (alpha in the top byte as loaded from 32-bit files),
  // row by row from the top.
  uint32_t* ScanLine(int32_t row);
  uint32_t Pixel(int32_t x, int32_t y) const { return pixels_[size_t(y) * size_t(width_) + size_t(x)]; }

  void LoadFromFile(const std::string& fileName) override;
  // Writes the bit depth last loaded (24 for a bitmap never loaded).
  void SaveToFile(const std::string& fileName) const override;
  // The file's bytes, and their reading; LoadFromBytes is all-or-nothing.
  std::string SaveToBytes() const;
  void LoadFromBytes(std::string_view bytes);
  int BitCount() const { return bitCount_; }

  // From another TBitmap: size, pixels and bit depth.
  void Assign(TPersistent* source) override;

 private:
  CV_PUBLISHED(p) {
    p.Property("Height", &ThisClass::Height, &ThisClass::SetHeight).Default(0);
    p.Property("Width", &ThisClass::Width, &ThisClass::SetWidth).Default(0);
  }

  int32_t width_ = 0;
  int32_t height_ = 0;
  int bitCount_ = 24;
  std::vector<uint32_t> pixels_;
  std::unique_ptr<TCanvas> canvas_;  // Owned.
};

// Holds one graphic (owned) and loads it by file extension: ".bmp" (ASCII
// case-insensitive) is the only kind known; another raises EInvalidGraphic
// "Unknown picture file extension (.<ext>)" and leaves the picture as it was.
class TPicture : public TPersistent {
  CV_CLASS(TPicture, TPersistent)

 public:
  TPicture();
  ~TPicture() override;

  TGraphic* Graphic() const { return graphic_.get(); }
  // Keeps a copy of `graphic` (nil empties the picture).
  void SetGraphic(TGraphic* graphic);
  // The graphic as a bitmap; a picture holding none (or another kind) gets a
  // new, empty bitmap first.
  TBitmap* Bitmap();
  void SetBitmap(TBitmap* bitmap) { SetGraphic(bitmap); }
  // 0 without a graphic.
  int32_t Width() const { return graphic_ ? graphic_->Width() : 0; }
  int32_t Height() const { return graphic_ ? graphic_->Height() : 0; }

  void LoadFromFile(const std::string& fileName);
  // Saves the graphic; an empty picture writes nothing.
  void SaveToFile(const std::string& fileName) const;

  // From another TPicture or a TGraphic.
  void Assign(TPersistent* source) override;

  TNotifyEvent OnChange;

 private:
  std::unique_ptr<TGraphic> graphic_;  // Owned.
};

}  // namespace classes

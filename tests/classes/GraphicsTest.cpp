// Check: graphics values keep Delphi's defaults and conversions, the canvas draws into a bitmap's pixels, and bitmap files round-trip while damaged ones are refused without a change.
#include "classes/Graphics.h"

#include "TempDirTest.h"

#include "rtl/AtomicFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using namespace classes;

// The table matches height = -(size * 96 / 72) rounded: 8 points give 10.67, so -11, and 14 give
// 18.67, so -19. Setting either value must give back the other.
TEST(TFont, SizeAndHeightAgreeAt96Dpi) {
  struct Case {
    int32_t size, height;
  };
  const Case cases[] = {{8, -11}, {9, -12}, {10, -13}, {12, -16}, {14, -19}, {24, -32}};
  for (const Case& c : cases) {
    TFont f;
    f.SetSize(c.size);
    EXPECT_EQ(f.Height(), c.height) << c.size;
    TFont g;
    g.SetHeight(c.height);
    EXPECT_EQ(g.Size(), c.size) << c.height;
  }
}

// Each published property is checked for its type name, whether it is stored, and whether its
// value equals its default, which together decide what the form writer emits.
TEST(TFont, PublishedTableHoldsWhatTheFormStreamWrites) {
  TFont f;
  const TClassInfo& info = TFont::StaticClassInfo();
  struct Expect {
    const char* name;
    const char* type;
    bool stored, isDefault;
  };
  // A new font writes Charset, Color, Height, Name and Style (no defaults
  // declared, as in Delphi) and leaves out Pitch (its default) and Size
  // (never stored).
  const Expect expected[] = {
      {"Charset", "TFontCharset", true, false}, {"Color", "TColor", true, false},
      {"Height", "Integer", true, false},       {"Name", "String", true, false},
      {"Pitch", "TFontPitch", true, true},      {"Size", "Integer", false, false},
      {"Style", "TFontStyles", true, false},
  };
  for (const Expect& e : expected) {
    const TPropInfo* p = info.FindProp(e.name);
    ASSERT_NE(p, nullptr) << e.name;
    EXPECT_EQ(p->PropType().Name(), e.type) << e.name;
    EXPECT_EQ(p->IsStored(f), e.stored) << e.name;
    EXPECT_EQ(p->IsDefaultValue(f), e.isDefault) << e.name;
  }
  EXPECT_EQ(info.FindProp("Name")->GetStr(f), "MS Sans Serif");
  EXPECT_EQ(info.FindProp("Size")->GetOrd(f), 8);
  EXPECT_EQ(info.FindProp("Color")->GetOrd(f), clWindowText);
  // The Style set is read as an ordinal mask and named through SetToString; a new font's empty
  // style gives "".
  EXPECT_EQ(SetToString(info.FindProp("Style")->PropType(), uint32_t(info.FindProp("Style")->GetOrd(f))), "");
  // Setting through the property table takes the set's mask, and the font must then report the
  // member.
  info.FindProp("Style")->SetOrd(f, TFontStyles{fsBold, fsUnderline}.Mask());
  EXPECT_TRUE(f.Style().Contains(fsUnderline));
}

// Every published property of a new pen and brush equals its default, so neither writes anything.
// A width of 3 then makes Width differ from its default.
TEST(GraphicsObjects, PenAndBrushDefaultsAreDelphis) {
  TPen pen;
  TBrush brush;
  for (const TPropInfo* p : TPen::StaticClassInfo().Props()) EXPECT_TRUE(p->IsDefaultValue(pen)) << p->Name();
  for (const TPropInfo* p : TBrush::StaticClassInfo().Props()) EXPECT_TRUE(p->IsDefaultValue(brush)) << p->Name();
  EXPECT_EQ(TPen::StaticClassInfo().FindProp("Color")->Default(), clBlack);
  EXPECT_EQ(TBrush::StaticClassInfo().FindProp("Color")->Default(), clWhite);
  pen.SetWidth(3);
  EXPECT_FALSE(TPen::StaticClassInfo().FindProp("Width")->IsDefaultValue(pen));
}

// Counts how often a notify event fired and remembers its sender; On has the signature that
// TNotifyEvent binds to.
struct Changes {
  int count = 0;
  TObject* sender = nullptr;
  void On(TObject* s) {
    ++count;
    sender = s;
  }
};

// Setting the same colour twice, or a size that matches the current height, fires OnChange only
// once. Assign from another font fires it again and copies the name. Assign from a pen raises
// EConvertError.
TEST(GraphicsObjects, OnChangeFiresForRealChangesOnly) {
  TFont f;
  Changes c;
  f.OnChange = TNotifyEvent::Bind<&Changes::On>(&c);
  f.SetColor(clRed);
  f.SetColor(clRed);
  f.SetSize(8);  // the height it has already
  EXPECT_EQ(c.count, 1);
  EXPECT_EQ(c.sender, &f);
  TFont other;
  other.SetName("Arial");
  f.Assign(&other);
  EXPECT_EQ(c.count, 2);
  EXPECT_EQ(f.Name(), "Arial");
  TPen pen;
  EXPECT_THROW(f.Assign(&pen), rtl::EConvertError);
}

// ColorToRGB returns plain colours unchanged and maps system colours, with 0xFF in the high byte,
// to RGB. An unknown system index, 200 here, gives 0.
TEST(Colors, ConstantsAndSystemColours) {
  struct Case {
    TColor color, rgb;
  };
  const Case cases[] = {{clRed, 0x0000FF},    {clNavy, 0x800000},    {clBtnFace, 0xC0C0C0},
                        {clWindow, 0xFFFFFF}, {clWindowText, 0},     {clInfoBk, 0xE1FFFF},
                        {clHighlight, 0x800000}, {clSystemColor | 200, 0}};
  for (const Case& c : cases) EXPECT_EQ(ColorToRGB(c.color), c.rgb) << std::hex << c.color;
  // System colours keep their negative int32 bit pattern.
  EXPECT_EQ(clBtnFace, int32_t(0xFF00000F));
  auto table = ColorConstants();
  auto find = [&](std::string_view n) {
    auto it = std::find_if(table.begin(), table.end(), [&](const TIntConstant& k) { return k.Name == n; });
    return it == table.end() ? int64_t(-1) : it->Value;
  };
  EXPECT_EQ(find("clFuchsia"), 0xFF00FF);
  EXPECT_EQ(find("clNone"), 0x1FFFFFFF);
  EXPECT_EQ(find("clDefault"), 0x20000000);
  // The constants table lists system colours with their encoded values, not RGB.
  EXPECT_EQ(find("clWindowText"), int32_t(0xFF000008));
}

// ---- drawing -------------------------------------------------------------------------------

class CanvasTest : public ::testing::Test {
 protected:
  // Each drawing test starts from a fresh 20 by 10 bitmap and draws through its canvas.
  void SetUp() override { bmp.SetSize(20, 10); }
  TCanvas& c() { return *bmp.Canvas(); }
  TBitmap bmp;
};

TEST_F(CanvasTest, NewPixelsAreWhiteAndOutsideIsNoPixel) {
  EXPECT_EQ(c().Pixels(0, 0), clWhite);
  // Pixels run from 0 to 19 across, so x 20 is already outside. Reads outside give -1, and writes
  // there are dropped.
  EXPECT_EQ(c().Pixels(20, 0), -1);
  EXPECT_EQ(c().Pixels(-1, 3), -1);
  c().SetPixels(99, 99, clRed);  // ignored
  c().SetPixels(3, 4, clRed);
  EXPECT_EQ(c().Pixels(3, 4), clRed);
  // Narrowing the bitmap to 5 columns keeps the pixels that the old and new sizes share.
  bmp.SetWidth(5);  // the overlap keeps its pixels
  EXPECT_EQ(c().Pixels(3, 4), clRed);
}

// LineTo from (2,5) to (6,5) colours x 2 to 5 with the default black pen and leaves x 6 untouched.
// With psClear nothing is drawn, but the pen still moves.
TEST_F(CanvasTest, LineToLeavesTheEndPointAndMovesThePen) {
  c().MoveTo(2, 5);
  c().LineTo(6, 5);
  for (int x = 2; x < 6; ++x) EXPECT_EQ(c().Pixels(x, 5), clBlack) << x;
  EXPECT_EQ(c().Pixels(6, 5), clWhite);
  EXPECT_EQ(c().PenPos(), (TPoint{6, 5}));
  c().Pen()->SetStyle(psClear);
  c().LineTo(6, 0);
  EXPECT_EQ(c().Pixels(6, 2), clWhite);
  EXPECT_EQ(c().PenPos(), (TPoint{6, 0}));
  // The call only has to return, without stepping through every point of a line billions of pixels
  // long.
  c().LineTo(INT32_MAX, INT32_MIN);  // far away: no endless walk
}

// In pmXor mode each pixel is xored with the pen colour, so drawing the same line twice restores
// white.
TEST_F(CanvasTest, XorPenTwiceRestores) {
  c().Pen()->SetMode(pmXor);
  c().Pen()->SetColor(clRed);
  c().MoveTo(0, 0);
  c().LineTo(10, 0);
  EXPECT_EQ(c().Pixels(1, 0), 0xFFFF00);  // white xor red = aqua
  c().MoveTo(0, 0);
  c().LineTo(10, 0);
  EXPECT_EQ(c().Pixels(1, 0), clWhite);
}

// Rectangle(1,1,6,5) outlines from (1,1) to (5,4) with the pen and fills the inside with the
// brush; (6,5) stays white. The ellipse stays inside its box: the corners stay white, the centre
// takes the brush, and (10,5) takes the pen.
TEST_F(CanvasTest, RectangleOutlinesAndFillsEllipseStaysInside) {
  c().Brush()->SetColor(clBlue);
  c().Rectangle(1, 1, 6, 5);
  EXPECT_EQ(c().Pixels(1, 1), clBlack);
  EXPECT_EQ(c().Pixels(5, 4), clBlack);
  EXPECT_EQ(c().Pixels(3, 2), clBlue);
  EXPECT_EQ(c().Pixels(6, 5), clWhite);
  c().Ellipse(10, 0, 20, 10);
  EXPECT_EQ(c().Pixels(15, 5), clBlue);
  EXPECT_EQ(c().Pixels(10, 0), clWhite);  // corner of the box
  EXPECT_EQ(c().Pixels(19, 9), clWhite);
  EXPECT_EQ(c().Pixels(10, 5), clBlack);  // leftmost point of the outline
}

// With bsHorizontal only some rows take the brush colour: row 8 turns red while row 7 keeps the
// earlier green. bsClear paints nothing.
TEST_F(CanvasTest, FillRectUsesTheBrushPattern) {
  c().Brush()->SetColor(clGreen);
  c().FillRect({0, 0, 20, 10});
  EXPECT_EQ(c().Pixels(19, 9), clGreen);
  c().Brush()->SetColor(clRed);
  c().Brush()->SetStyle(bsHorizontal);
  c().FillRect({0, 0, 20, 10});
  EXPECT_EQ(c().Pixels(3, 8), clRed);
  EXPECT_EQ(c().Pixels(3, 7), clGreen);
  c().Brush()->SetStyle(bsClear);
  c().FillRect({0, 0, 20, 10});
  EXPECT_EQ(c().Pixels(3, 7), clGreen);
}

// A canvas without a bitmap still measures text: 6 pixels per character, 7 in bold, and 13 high.
// TextOut at x 5 moves the pen by the width, 5 + 14 = 19. SetFont copies the font, and size 20
// gives height -27.
TEST(TCanvasText, MetricsFollowTheFontAndTextOutMovesThePen) {
  TCanvas c;
  EXPECT_EQ(c.TextWidth("abcd"), 4 * 6);
  EXPECT_EQ(c.TextHeight("x"), 13);
  c.Font()->SetStyle({fsBold});
  EXPECT_EQ(c.TextWidth("ab"), 2 * 7);
  c.TextOut(5, 7, "ab");
  EXPECT_EQ(c.PenPos(), (TPoint{19, 7}));
  EXPECT_EQ(c.Pixels(5, 7), -1);  // no bitmap
  TFont big;
  big.SetSize(20);
  c.SetFont(&big);
  EXPECT_EQ(c.Font()->Height(), -27);
  EXPECT_NE(c.Font(), &big);
}

// ---- bitmap files ----------------------------------------------------------------------

class BitmapFiles : public TempDirTest {
 protected:
  // A 3 x 2 picture with a different colour in every pixel.
  static void Paint(TBitmap& b) {
    // Each pixel gets 0x102030 times 1 to 6, masked to 24 bits, so no two pixels are the same.
    b.SetSize(3, 2);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) b.Canvas()->SetPixels(x, y, TColor(0x102030 * (1 + x + 3 * y)) & 0xFFFFFF);
  }
  // The sizes are asserted first, so the loop never reads past either bitmap.
  static void ExpectSamePixels(TBitmap& a, TBitmap& b) {
    ASSERT_EQ(a.Width(), b.Width());
    ASSERT_EQ(a.Height(), b.Height());
    for (int y = 0; y < a.Height(); ++y)
      for (int x = 0; x < a.Width(); ++x) EXPECT_EQ(a.Pixel(x, y), b.Pixel(x, y)) << x << "," << y;
  }
};

TEST_F(BitmapFiles, TwentyFourAndThirtyTwoBitsRoundTrip) {
  TBitmap b;
  Paint(b);
  b.SaveToFile(Path("a.bmp"));
  std::string bytes = rtl::ReadFileBytes(Path("a.bmp"));
  // A row of 3 pixels takes 9 bytes, padded to 12 to reach a multiple of 4. With the 54-byte
  // headers the file is 54 + 2 * 12 = 78 bytes.
  EXPECT_EQ(bytes.size(), size_t(54 + 2 * 12));  // rows padded to 12 bytes
  TBitmap back;
  back.LoadFromFile(Path("a.bmp"));
  ExpectSamePixels(b, back);
  EXPECT_EQ(back.BitCount(), 24);

  // Turn the file into a 32-bit top-down one with alpha and read it.
  std::string b32 = bytes.substr(0, 54);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b32[at + size_t(i)] = char(v >> (8 * i));
  };
  // These are BMP header fields. A negative height at offset 22 stores rows top-down, offset 28
  // holds the bit count, 34 the image size (6 pixels * 4 bytes = 24), and 2 the file size.
  put32(22, uint32_t(-2));
  b32[28] = 32;
  put32(34, 24);
  put32(2, 54 + 24);
  // Pixels are appended top row first, matching the negative height, each with 0x80 in the high
  // byte as alpha.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      uint32_t p = b.Pixel(x, y) | 0x80000000u;
      for (int i = 0; i < 4; ++i) b32.push_back(char(p >> (8 * i)));
    }
  TBitmap alpha;
  alpha.LoadFromBytes(b32);
  EXPECT_EQ(alpha.BitCount(), 32);
  // A 32-bit load keeps the alpha byte in Pixel, and a save followed by a load keeps the pixels.
  EXPECT_EQ(alpha.Pixel(2, 1), b.Pixel(2, 1) | 0x80000000u);
  TBitmap again;
  again.LoadFromBytes(alpha.SaveToBytes());
  ExpectSamePixels(alpha, again);
}

TEST_F(BitmapFiles, DamagedHeadersAreRefusedAndChangeNothing) {
  TBitmap good;
  Paint(good);
  const std::string valid = good.SaveToBytes();
  auto with32 = [&](size_t at, uint32_t v) {
    std::string s = valid;
    for (int i = 0; i < 4; ++i) s[at + size_t(i)] = char(v >> (8 * i));
    return s;
  };
  auto with16 = [&](size_t at, uint16_t v) {
    std::string s = valid;
    s[at] = char(v);
    s[at + 1] = char(v >> 8);
    return s;
  };
  struct Case {
    const char* what;
    std::string bytes;
  };
  // Each case alters one field of a valid file: 2 file size, 10 pixel offset, 14 info header size,
  // 18 width, 22 height, 26 planes, 28 bit count, 30 compression, 34 image size. 0x80000000 is the
  // most negative int32 height.
  const Case cases[] = {
      {"empty", ""},
      {"not BM", "XY" + valid.substr(2)},
      {"file size beyond the data", with32(2, uint32_t(valid.size() + 1))},
      {"pixel offset past the end", with32(10, uint32_t(valid.size() + 4))},
      {"pixel offset inside the header", with32(10, 20)},
      {"info header size 12", with32(14, 12)},
      {"info header larger than the file", with32(14, 124)},
      {"zero width", with32(18, 0)},
      {"negative width", with32(18, uint32_t(-3))},
      {"zero height", with32(22, 0)},
      {"height beyond the data", with32(22, 3)},
      {"smallest height", with32(22, 0x80000000u)},
      {"huge width", with32(18, 0x7FFFFFFF)},
      {"two planes", with16(26, 2)},
      {"8 bits", with16(28, 8)},
      {"RLE compression", with32(30, 1)},
      {"bit fields at 24 bits", with32(30, 3)},
      {"image size beyond the file", with32(34, 1000)},
      {"image size below the rows", with32(34, 4)},
      {"rows cut short", valid.substr(0, valid.size() - 1)},
  };
  TBitmap b;
  Paint(b);
  for (const Case& c : cases) {
    // After every refused file, b must still hold the 3 x 2 picture painted above, so a load may
    // not touch the pixels until the whole file is accepted.
    EXPECT_THROW(b.LoadFromBytes(c.bytes), EInvalidGraphic) << c.what;
    ASSERT_EQ(b.Width(), 3) << c.what;
    ExpectSamePixels(b, good);
  }
  try {
    // A file too short for its header reports this fixed message.
    b.LoadFromBytes("BM");
  } catch (const EInvalidGraphic& e) {
    EXPECT_STREQ(e.what(), "Bitmap image is not valid");
  }
  // Every prefix of a valid file is refused, never read past its end.
  for (size_t n = 0; n < valid.size(); ++n) EXPECT_THROW(b.LoadFromBytes(valid.substr(0, n)), EInvalidGraphic) << n;
}

// The extension match ignores case, so ".BMP" loads as a bitmap. An unknown extension throws and
// leaves the picture as it was.
TEST_F(BitmapFiles, PictureLoadsByExtensionAndKeepsCopies) {
  TBitmap b;
  Paint(b);
  b.SaveToFile(Path("pic.BMP"));
  TPicture pic;
  EXPECT_EQ(pic.Width(), 0);
  pic.LoadFromFile(Path("pic.BMP"));
  EXPECT_EQ(pic.Width(), 3);
  EXPECT_EQ(pic.Height(), 2);
  ASSERT_NE(dynamic_cast<TBitmap*>(pic.Graphic()), nullptr);
  ExpectSamePixels(*pic.Bitmap(), b);

  rtl::WriteFileAtomic(Path("pic.png"), "not read");
  try {
    pic.LoadFromFile(Path("pic.png"));
    ADD_FAILURE() << "unknown extension accepted";
  } catch (const EInvalidGraphic& e) {
    EXPECT_STREQ(e.what(), "Unknown picture file extension (.png)");
  }
  EXPECT_EQ(pic.Width(), 3);  // unchanged

  pic.SaveToFile(Path("out.bmp"));
  TBitmap saved;
  saved.LoadFromFile(Path("out.bmp"));
  ExpectSamePixels(saved, b);

  TPicture other;
  // SetGraphic stores a copy, so resizing b later leaves other alone. Assign(nullptr) empties the
  // picture, and Bitmap() then gives an empty bitmap rather than null.
  other.SetGraphic(&b);
  EXPECT_NE(other.Graphic(), &b);  // a copy
  b.SetSize(1, 1);
  EXPECT_EQ(other.Width(), 3);
  other.Assign(nullptr);
  EXPECT_EQ(other.Graphic(), nullptr);
  EXPECT_EQ(other.Bitmap()->Width(), 0);
  EXPECT_TRUE(TGraphic::StaticClassInfo().IsAbstract());
}

}  // namespace

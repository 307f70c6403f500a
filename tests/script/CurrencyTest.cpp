// Check: Currency is an exact count of ten-thousandths (text, arithmetic, rounding, overflow), shows exactly in the debugger and the variant form, and older images still load unless they hold Currency values.
#include "script/Currency.h"
#include "script/Engine.h"
#include "script/Image.h"
#include "script/Opcodes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace script;

namespace {

struct TextCase {
  const char* text;
  bool ok;
  int64_t scaled;
};

const TextCase kTexts[] = {
    {"922337203685477.5807", true, INT64_MAX},
    {"-922337203685477.5808", true, INT64_MIN},
    {"922337203685477.5808", false, 0},
    {"-922337203685477.5809", false, 0},
    {"0.0001", true, 1},
    {"0.00005", true, 0},          // half to even: down to 0
    {"0.00015", true, 2},          // half to even: up to 2
    {"0.000150001", true, 2},
    {"0.000049999", true, 0},
    {"-0.00015", true, -2},
    {"1.5e3", true, 15000000},
    {"12345e-8", true, 1},         // 0.00012345
    {"2.5e-5", true, 0},
    {"7e-9", true, 0},
    {"0000012.50", true, 125000},
    {"1e15", false, 0},
    {"", false, 0},
    {"1.2.3", false, 0},
    {"1e", false, 0},
};

// Each text must convert to a count of ten-thousandths or be refused; "1.5e3" is 1500 × 10000 =
// 15000000, and "0.00015" is 1.5 ten-thousandths, a tie that rounds to the even 2.
TEST(CurrencyText, ConvertsExactlyWithHalfToEvenAndRefusesOutOfRange) {
  for (const TextCase& c : kTexts) {
    // The -42 start shows any success that never wrote its output.
    int64_t v = -42;
    bool ok = CurrencyFromText(c.text, v);
    EXPECT_EQ(ok, c.ok) << c.text;
    // A mismatched result is already reported above, and a refused text's output is not checked at
    // all.
    if (ok && c.ok) {
      EXPECT_EQ(v, c.scaled) << c.text;
    }
  }
}

// One arithmetic case: op '+', '-', '*' or '/' uses a and b, while 'n' negates a and ignores b; r
// is checked only when ok is expected.
struct OpCase {
  char op;
  int64_t a, b;
  bool ok;
  int64_t r;
};

const OpCase kOps[] = {
    {'+', INT64_MAX - 1, 1, true, INT64_MAX},
    {'+', INT64_MAX, 1, false, 0},
    {'-', INT64_MIN, 1, false, 0},
    {'-', 5, 7, true, -2},
    {'*', 10000, 3333, true, 3333},                  // 1 × 0.3333
    {'*', 3, 5000, true, 2},                         // 0.0003 × 0.5 = 0.00015 → 0.0002
    {'*', 5, 5000, true, 2},                         // 0.00025 → 0.0002
    {'*', -5, 5000, true, -2},
    {'*', INT64_MAX, 20000, false, 0},               // × 2
    {'*', INT64_MAX, 10000, true, INT64_MAX},        // × 1 stays exact
    {'/', 10000, 30000, true, 3333},                 // 1 / 3
    {'/', 20000, 30000, true, 6667},                 // 2 / 3
    {'/', -10000, 30000, true, -3333},
    {'/', 10000, -30000, true, -3333},
    {'/', 1, 20000, true, 0},                        // 0.0001 / 2 = 0.00005 → 0
    {'/', 3, 20000, true, 2},                        // 0.00015 → 0.0002
    {'/', INT64_MAX, 5000, false, 0},                // / 0.5
    {'n', INT64_MIN, 0, false, 0},
    {'n', INT64_MAX, 0, true, -INT64_MAX},
};

TEST(CurrencyArithmetic, IsExactRoundsHalfToEvenAndReportsOverflow) {
  for (const OpCase& c : kOps) {
    int64_t r = 0;
    // Any op other than the four operators falls through to negation.
    bool ok = c.op == '+'   ? CurrencyAdd(c.a, c.b, r)
              : c.op == '-' ? CurrencySub(c.a, c.b, r)
              : c.op == '*' ? CurrencyMul(c.a, c.b, r)
              : c.op == '/' ? CurrencyDiv(c.a, c.b, r)
                            : CurrencyNeg(c.a, r);
    EXPECT_EQ(ok, c.ok) << c.op << " " << c.a << " " << c.b;
    if (ok && c.ok) {
      EXPECT_EQ(r, c.r) << c.op << " " << c.a << " " << c.b;
    }
  }
}

// 922337203685477 × 10000 = 9223372036854770000 still fits in int64, and one more whole unit does
// not; NaN, infinity and 1e15 are refused as doubles.
TEST(CurrencyConversion, FloatAndIntegerRoundTripsAndRangeLimits) {
  int64_t v = 0;
  EXPECT_TRUE(CurrencyFromDouble(2.5, v));
  EXPECT_EQ(v, 25000);
  EXPECT_TRUE(CurrencyFromDouble(-1234.5678, v));
  EXPECT_EQ(v, -12345678);
  EXPECT_FALSE(CurrencyFromDouble(1e15, v));
  EXPECT_FALSE(CurrencyFromDouble(std::numeric_limits<double>::quiet_NaN(), v));
  EXPECT_FALSE(CurrencyFromDouble(std::numeric_limits<double>::infinity(), v));
  EXPECT_DOUBLE_EQ(CurrencyToDouble(-12345678), -1234.5678);
  EXPECT_TRUE(CurrencyFromInt(922337203685477, v));
  EXPECT_EQ(v, 9223372036854770000);
  EXPECT_FALSE(CurrencyFromInt(922337203685478, v));
  EXPECT_FALSE(CurrencyFromInt(-922337203685478, v));
}

// A compiled script's Currency globals, read back after it ran.
class CurrencyScript : public ::testing::Test {
 protected:
  // Both steps must succeed; either assert ends the test.
  void Run(const std::string& script) {
    engine.Script = script;
    ASSERT_TRUE(engine.Compile());
    ASSERT_TRUE(engine.Execute());
  }
  Engine engine;
};

// The text carries 19 significant digits, more than a double holds, so an exact Text result shows
// it was built from the scaled integer; copying into the Variant keeps the Currency type and raw
// value.
TEST_F(CurrencyScript, SlotHoldsTheScaledIntegerAndTextsAreExact) {
  Run("var c, d: Currency; v: Variant; begin c := 922337203685477.5807; d := -0.0001; v := c; end.");
  EXPECT_EQ(engine.Variable("C").CurrencyScaled(), INT64_MAX);
  EXPECT_EQ(engine.Variable("D").CurrencyScaled(), -1);
  const rtl::Variant v = engine.Variable("V").Var();
  EXPECT_EQ(v.Type(), rtl::varCurrency);
  EXPECT_EQ(v.RawCurrency(), INT64_MAX);
  EXPECT_EQ(engine.Variable("C").Text(), "922337203685477.5807");
  EXPECT_EQ(engine.Variable("D").Text(), "-0.0001");
}

// Currency times Double yields a Double, compared with the same expression computed in C++
// doubles.
TEST_F(CurrencyScript, MixedWithAFloatTheResultIsAFloat) {
  Run("var c: Currency; x, y: Double; begin c := 0.1; x := 0.25; y := c * x + c; end.");
  EXPECT_DOUBLE_EQ(engine.Variable("Y").Float(), 0.1 * 0.25 + 0.1);
}

// An image as the previous format wrote it: the same layout with version 1.
std::string AsVersion1(std::string image) {
  // Overwrites the four bytes at offsets 4 to 7 so they read as version 1 and leaves every other
  // byte as compiled.
  image[4] = 1;
  image[5] = image[6] = image[7] = 0;
  return image;
}

// Opcode values are pinned so older images decode unchanged, and the Currency-to-float opcode must
// sit after the last older one.
TEST(CurrencyImage, OpcodesOfEarlierImagesKeepTheirNumbers) {
  // The list is append-only: what an earlier image holds still means the same.
  EXPECT_EQ(int(Op::F2C), 58);
  EXPECT_EQ(int(Op::CALL), 115);
  EXPECT_EQ(int(Op::JNEIK), 144);
  EXPECT_GT(int(Op::C2F), int(Op::JNEIK));
}

TEST(CurrencyImage, Version1LoadsWithoutCurrencyAndIsRefusedWithIt) {
  Engine plain;
  plain.Script = "var x: Double; i: Integer; begin i := 7; x := i / 2; end.";
  ASSERT_TRUE(plain.Compile());
  Engine e1;
  // A script without Currency loads and runs from a version-1 image.
  ASSERT_TRUE(e1.LoadImage(AsVersion1(plain.Image()))) << e1.ImageError();
  ASSERT_TRUE(e1.Execute());
  EXPECT_DOUBLE_EQ(e1.Variable("X").Float(), 3.5);

  // Currency as a global, as a record field and as a routine local; each must mark the image as
  // needing the newer version.
  const char* withCurrency[] = {
      "var c: Currency; begin c := 1.5; end.",
      "type TM = record A: Integer; M: Currency; end; var r: TM; begin r.A := 1; end.",
      "function F(x: Double): Double; var c: Currency; begin c := x; Result := c; end; begin F(1); end.",
  };
  for (const char* s : withCurrency) {
    Engine src;
    src.Script = s;
    ASSERT_TRUE(src.Compile()) << s;
    Engine e;
    // The same image loads at its own version and is refused once relabelled as version 1, with
    // the version message.
    EXPECT_TRUE(e.LoadImage(src.Image())) << s << ": " << e.ImageError();
    EXPECT_FALSE(e.LoadImage(AsVersion1(src.Image()))) << s;
    EXPECT_EQ(e.ImageError(), "Version error") << s;
  }
  // A version above the current one is refused too.
  std::string future = plain.Image();
  future[4] = char(kImageVersion + 1);
  Engine e3;
  EXPECT_FALSE(e3.LoadImage(future));
  EXPECT_EQ(e3.ImageError(), "Version error");
}

}  // namespace

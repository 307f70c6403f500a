// Check: numbers read and written as text, Format and the text helpers give the values and error texts that Pascal scripts expect, for 8-bit and wide strings.
#include "rtl/SysUtils.h"

#include "ErrorText.h"
#include "FormatSettingsTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace rtl;

namespace {

// Tests that change FormatSettings put it back.
class SysUtils : public FormatSettingsTest {};

// Currency holds the value times 10000, so Cur(12345000) is 1234.5.
Variant Cur(int64_t scaled) { return Variant::FromCurrencyScaled(scaled); }
// 8-bit string argument for Format.
Variant Str(const char* s) { return Variant::FromAnsi(s); }

}  // namespace

// ---- FloatToStr -----------------------------------------------------------------

TEST_F(SysUtils, FloatToStrGeneralForm) {
  const double inf = std::numeric_limits<double>::infinity();
  // 15 significant digits are shown, which turns 0.1 + 0.2 into "0.3". The exponent form starts at
  // 1E15 and below 0.0001: "0.0001" is plain, "1E-5" is not. Trailing zeros and a plus sign on the
  // exponent are left out.
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {0.1 + 0.2, "0.3"},
      {1e15, "1E15"},
      {1e14, "100000000000000"},
      {999999999999999.9, "1E15"},  // rounds up into the exponent form
      {123456789012345678.0, "1.23456789012346E17"},
      {1e-5, "1E-5"},
      {0.0001, "0.0001"},
      {0.00012345, "0.00012345"},
      {-0.0, "0"},
      {0.0, "0"},
      {std::nan(""), "NAN"},
      {inf, "INF"},
      {-inf, "-INF"},
      {1.5, "1.5"},
      {-2.25, "-2.25"},
      {100, "100"},
      {1.0 / 3, "0.333333333333333"},
      {2.0 / 3, "0.666666666666667"},
      {-1e-10, "-1E-10"},
      {1e300, "1E300"},
      {5e-324, "4.94065645841247E-324"},
      {1234567890123445.0, "1.23456789012345E15"},  // an exact half rounds away from zero
      {2147483648.0, "2147483648"},
  };
  for (const Case& c : cases) {
    // The wide result must equal the UTF-16 form of the 8-bit result.
    EXPECT_EQ(FloatToStr(c.value), c.text) << c.text;
    EXPECT_EQ(FloatToStrW(c.value), Utf8ToUtf16(c.text)) << c.text;
  }
}

TEST_F(SysUtils, FloatToStrUsesTheDecimalSeparatorSetting) {
  FormatSettings.DecimalSeparator = u',';
  EXPECT_EQ(FloatToStr(1.5), "1,5");
  // The exponent form uses the separator setting too.
  EXPECT_EQ(FloatToStr(2.5e-7), "2,5E-7");
  FormatSettings.DecimalSeparator = u'\u00B7';  // not ASCII: the 8-bit text holds its code-page form
  EXPECT_EQ(FloatToStrW(1.5), u"1\u00B75");
  // The 8-bit text holds the non-ASCII separator as two bytes.
  EXPECT_EQ(FloatToStr(1.5), "1\xC2\xB7" "5");
}

// ---- integers ---------------------------------------------------------------------

TEST_F(SysUtils, StrToIntCases) {
  // Leading spaces are allowed, but tabs and trailing spaces are not. "$", "0x" and "x" mark hex.
  // Hex up to 32 bits wraps into negatives, so "$FFFFFFFF" gives -1. Decimal text outside the
  // int32 range fails.
  struct Case {
    const char* text;
    bool ok;
    int32_t value;
  } cases[] = {
      {"12", true, 12},          {" 12", true, 12},
      {"12 ", false, 0},         {"\t12", false, 0},
      {"+5", true, 5},           {"-17", true, -17},
      {"007", true, 7},          {"2147483647", true, INT32_MAX},
      {"2147483648", false, 0},  {"-2147483648", true, INT32_MIN},
      {"-2147483649", false, 0}, {"$FF", true, 255},
      {"$ff", true, 255},        {"0x1F", true, 31},
      {"x1F", true, 31},         {"-$1", true, -1},
      {"$FFFFFFFF", true, -1},   {"$80000000", true, INT32_MIN},
      {"$100000000", false, 0},  {"", false, 0},
      {"-", false, 0},           {"$", false, 0},
      {"1e3", false, 0},         {"12a", false, 0},
      {"1 2", false, 0},         {"0", true, 0},
  };
  for (const Case& c : cases) {
    // The sentinel shows whether a failed read wrote to the target.
    int32_t v = -999;
    EXPECT_EQ(TryStrToInt(c.text, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
      EXPECT_EQ(StrToInt(c.text), c.value) << c.text;
      // The wide overload must read the same value.
      EXPECT_EQ(StrToInt(Utf8ToUtf16(c.text)), c.value) << c.text;
    } else {
      EXPECT_EQ(v, -999) << "a failed read leaves the target alone: " << c.text;
      EXPECT_EQ(StrToIntDef(c.text, 77), 77) << c.text;
      // The error quotes the input text exactly as given.
      EXPECT_EQ(ErrorOf([&] { StrToInt(Utf8ToUtf16(c.text)); }),
                std::string("EConvertError: '") + c.text + "' is not a valid integer value");
    }
  }
}

TEST_F(SysUtils, StrToInt64Range) {
  // Both 64-bit limits read back exactly.
  EXPECT_EQ(StrToInt64("9223372036854775807"), INT64_MAX);
  EXPECT_EQ(StrToInt64(u"-9223372036854775808"), INT64_MIN);
  // Sixteen hex digits wrap into a negative value, just as eight do for 32 bits.
  EXPECT_EQ(StrToInt64("$FFFFFFFFFFFFFFFF"), -1);
  EXPECT_EQ(StrToInt64("4294967296"), 4294967296LL);
  // One above INT64_MAX fails, so the default is returned; the same holds for a 17th hex digit.
  EXPECT_EQ(StrToInt64Def("9223372036854775808", 5), 5);
  EXPECT_EQ(StrToInt64Def(u"$10000000000000000", 5), 5);
  EXPECT_EQ(ErrorOf([] { StrToInt64("x"); }), "EConvertError: 'x' is not a valid integer value");
}

TEST_F(SysUtils, IntegersAsText) {
  // -2147483647 - 1 forms INT32_MIN without a literal that would not fit in int.
  EXPECT_EQ(IntToStr(int32_t(-2147483647 - 1)), "-2147483648");
  EXPECT_EQ(IntToStr(int64_t(INT64_MIN)), "-9223372036854775808");
  EXPECT_EQ(IntToStrW(int32_t(42)), u"42");
  // The digit count is a minimum: 255 padded to 4 gives "00FF".
  EXPECT_EQ(IntToHex(int32_t(255), 4), "00FF");
  // A negative value shows all the digits of its width, eight for int32 and sixteen for int64,
  // whatever the count.
  EXPECT_EQ(IntToHex(int32_t(-1), 2), "FFFFFFFF");
  EXPECT_EQ(IntToHex(int64_t(-1), 2), "FFFFFFFFFFFFFFFF");
  // A count of 0 adds no padding.
  EXPECT_EQ(IntToHexW(int32_t(0xABC), 0), u"ABC");
}

// ---- StrToFloat -------------------------------------------------------------------

TEST_F(SysUtils, StrToFloatCases) {
  // Both '.' and ',' are read as the decimal point, and spaces may surround the number. Underflow
  // gives 0, while overflow fails. Hex, "inf" and thousands separators are refused.
  struct Case {
    const char* text;
    bool ok;
    double value;
  } cases[] = {
      {"1.5", true, 1.5},       {"1,5", true, 1.5},      {" 2.5e3 ", true, 2500},
      {"-.5", true, -0.5},      {"+3", true, 3},         {"1.", true, 1},
      {"1E-2", true, 0.01},     {"0.1", true, 0.1},      {"1e-400", true, 0},
      {"1e400", false, 0},      {"abc", false, 0},       {"", false, 0},
      {" ", false, 0},          {".", false, 0},         {"1.2.3", false, 0},
      {"1 000", false, 0},      {"1e", false, 0},        {"1e+", false, 0},
      {"$10", false, 0},        {"1,000.5", false, 0},   {"inf", false, 0},
      {"12345678901234567890123", true, 12345678901234567890123.0},
  };
  for (const Case& c : cases) {
    // A failed read is not expected to leave the target alone here; only the result is checked.
    double v = -999;
    EXPECT_EQ(TryStrToFloat(c.text, v), c.ok) << c.text;
    if (c.ok) {
      // The comparison is exact, so parsing must round correctly.
      EXPECT_EQ(v, c.value) << c.text;
      EXPECT_EQ(StrToFloat(Utf8ToUtf16(c.text)), c.value) << c.text;
    } else {
      EXPECT_EQ(StrToFloatDef(c.text, 7.5), 7.5) << c.text;
      // The message quotes the input exactly as given.
      EXPECT_EQ(ErrorOf([&] { StrToFloat(c.text); }),
                std::string("EConvertError: '") + c.text + "' is not a valid floating point value");
    }
  }
}

TEST_F(SysUtils, StrToFloatTakesTheSettingsSeparatorToo) {
  FormatSettings.DecimalSeparator = u';';
  // ';' from the settings is accepted.
  EXPECT_EQ(StrToFloat("2;25"), 2.25);
  // '.' is still accepted alongside the setting.
  EXPECT_EQ(StrToFloat("2.25"), 2.25);
  // FloatToStr writes ';' here and StrToFloat reads it back to the same double.
  EXPECT_EQ(StrToFloat(FloatToStr(0.1)), 0.1);
}

// ---- currency -----------------------------------------------------------------------

TEST_F(SysUtils, CurrToStrShowsEveryDecimalThatIsNotZero) {
  // 12345 in units of 1/10000 is 1.2345. 15000 drops its trailing zeros and shows "1.5".
  EXPECT_EQ(CurrToStr(Currency{12345}), "1.2345");
  EXPECT_EQ(CurrToStr(Currency{15000}), "1.5");
  EXPECT_EQ(CurrToStr(Currency{-10000}), "-1");
  EXPECT_EQ(CurrToStr(Currency{0}), "0");
  EXPECT_EQ(CurrToStr(Currency{1}), "0.0001");
  // The int64 limits give the extreme currency values, exact to four decimals.
  EXPECT_EQ(CurrToStr(Currency{INT64_MAX}), "922337203685477.5807");
  EXPECT_EQ(CurrToStrW(Currency{INT64_MIN}), u"-922337203685477.5808");
}

// ---- Format ------------------------------------------------------------------------------

TEST_F(SysUtils, FormatCases) {
  const double inf = std::numeric_limits<double>::infinity();
  // %u and %x use the argument's own width: int -1 gives 32-bit results, int64 -1 gives 64-bit
  // ones, and smallint -2 widens to 32 bits.
  struct Case {
    // "*" takes the width or precision from the next argument, and a negative width is dropped:
    // "%*d|" with -3 gives "1|". An index such as "%0:" also moves the following plain specifiers
    // on from that argument.
    const char* fmt;
    // %f and %.Nf round half away from zero, so 2.5 at 0 decimals gives "3". %e shows 15
    // significant digits and a three-digit signed exponent.
    std::vector<Variant> args;
    // %n groups thousands with two decimals by default. %m uses the currency settings, which here
    // default to "$" with parentheses for negatives.
    const char* text;
  } cases[] = {
      {"%d", {42}, "42"},
      {"%5d|", {42}, "   42|"},
      {"%-5d|", {42}, "42   |"},
      {"%.5d", {-42}, "-00042"},
      {"%8.3d", {7}, "     007"},
      {"%d", {Variant::FromUInt64(UINT64_MAX)}, "18446744073709551615"},
      {"%d", {Variant::FromByte(200)}, "200"},
      {"%u", {-1}, "4294967295"},
      {"%u", {int64_t(-1)}, "18446744073709551615"},
      {"%x", {255}, "FF"},
      {"%x", {-1}, "FFFFFFFF"},
      {"%X", {Variant::FromSmallint(-2)}, "FFFFFFFE"},
      {"%x", {int64_t(-1)}, "FFFFFFFFFFFFFFFF"},
      {"%.4x", {255}, "00FF"},
      {"%p", {255}, "000000FF"},
      {"%s", {Str("abc")}, "abc"},
      {"%.2s", {Str("abc")}, "ab"},
      {"%5s|%-5s|", {Str("ab"), Str("cd")}, "   ab|cd   |"},
      {"%2s", {Str("abcd")}, "abcd"},
      {"%*d", {5, 42}, "   42"},
      {"%-*d|", {5, 42}, "42   |"},
      {"%.*f", {3, 1.5}, "1.500"},
      {"%*.*f", {8, 2, 3.14159}, "    3.14"},
      {"%*d|", {-3, 1}, "1|"},
      {"%1:s %0:s", {Str("a"), Str("b")}, "b a"},
      {"%d %d %0:d %d", {10, 20}, "10 20 10 20"},
      {"%s%%", {Str("50")}, "50%"},
      {"no specifiers", {}, "no specifiers"},
      {"%f", {2.5}, "2.50"},
      {"%f", {-1.234}, "-1.23"},
      {"%.0f", {2.5}, "3"},
      {"%.0f", {-0.4}, "0"},
      {"%.3f", {1e-10}, "0.000"},
      {"%f", {Variant::FromSingle(0.5f)}, "0.50"},
      {"%.1f", {Variant::FromDate(1.25)}, "1.3"},
      {"%f", {std::nan("")}, "NAN"},
      {"%f", {-inf}, "-INF"},
      {"%e", {1234.5}, "1.23450000000000E+003"},
      {"%.3e", {1234.5}, "1.23E+003"},
      {"%.2e", {-1250.0}, "-1.3E+003"},
      {"%e", {0.0}, "0.00000000000000E+000"},
      {"%g", {0.5}, "0.5"},
      {"%g", {1e20}, "1E20"},
      {"%g", {1e-5}, "1E-5"},
      {"%.3g", {1234.5}, "1.23E3"},
      {"%n", {1234567.891}, "1,234,567.89"},
      {"%.0n", {-1234.5}, "-1,235"},
      {"%n", {999.999}, "1,000.00"},
      {"%n", {12.0}, "12.00"},
      {"%m", {Cur(12345000)}, "$1,234.50"},
      {"%m", {-1234.5}, "($1,234.50)"},
      {"%.0m", {0.4}, "$0"},
      // Currency is formatted from its exact digits; a double would end in .63.
      {"%m", {Cur(INT64_MAX)}, "$922,337,203,685,477.58"},
      {"%.4f", {Cur(INT64_MIN)}, "-922337203685477.5808"},
  };
  // The 8-bit and wide format strings must give the same text.
  for (const Case& c : cases) {
    EXPECT_EQ(Format(c.fmt, c.args), c.text) << c.fmt;
    EXPECT_EQ(Format(Utf8ToUtf16(c.fmt), c.args), Utf8ToUtf16(c.text)) << c.fmt;
  }
}

TEST_F(SysUtils, FormatMoneyFollowsTheCurrencySettings) {
  // The same amount, negative and positive.
  std::vector<Variant> neg{-1234.5}, pos{1234.5};
  // Indexed by NegCurrFormat from 0 to 15. Each entry places the sign, the parentheses, the symbol
  // and the space differently.
  const char* expected[16] = {"($1,234.50)", "-$1,234.50",  "$-1,234.50",  "$1,234.50-",
                              "(1,234.50$)", "-1,234.50$",  "1,234.50-$",  "1,234.50$-",
                              "-1,234.50 $", "-$ 1,234.50", "1,234.50 $-", "$ 1,234.50-",
                              "$ -1,234.50", "1,234.50- $", "($ 1,234.50)", "(1,234.50 $)"};
  for (int i = 0; i < 16; ++i) {
    FormatSettings.NegCurrFormat = uint8_t(i);
    EXPECT_EQ(Format("%m", neg), expected[i]) << i;
  }
  FormatSettings.CurrencyString = u"EUR";
  // CurrencyFormat 3 puts the symbol after the number with a space. CurrencyDecimals 1 keeps one
  // decimal.
  FormatSettings.CurrencyFormat = 3;
  FormatSettings.ThousandSeparator = u'.';
  FormatSettings.DecimalSeparator = u',';
  FormatSettings.CurrencyDecimals = 1;
  // The thousand and decimal separators from the settings apply to %m.
  EXPECT_EQ(Format("%m", pos), "1.234,5 EUR");
  FormatSettings.ThousandSeparator = 0;
  // A ThousandSeparator of 0 disables grouping. %n keeps two decimals, so CurrencyDecimals affects
  // only %m.
  EXPECT_EQ(Format("%n", pos), "1234,50");
}

TEST_F(SysUtils, FormatRefusesMismatchedArguments) {
  // Integer specifiers refuse floats, booleans and strings, %f refuses integers, and %m refuses
  // int64. The message quotes the whole format string. A missing argument, including an index past
  // the end, has its own message.
  struct Case {
    const char* fmt;
    std::vector<Variant> args;
    const char* error;
  } cases[] = {
      {"%d", {1.5}, "EConvertError: Format '%d' invalid or incompatible with argument"},
      {"%d", {true}, "EConvertError: Format '%d' invalid or incompatible with argument"},
      {"%d", {Str("1")}, "EConvertError: Format '%d' invalid or incompatible with argument"},
      {"%x", {Variant::Null()}, "EConvertError: Format '%x' invalid or incompatible with argument"},
      {"%f", {1}, "EConvertError: Format '%f' invalid or incompatible with argument"},
      {"%m", {int64_t(1)}, "EConvertError: Format '%m' invalid or incompatible with argument"},
      {"a=%s", {1}, "EConvertError: Format 'a=%s' invalid or incompatible with argument"},
      {"%s", {Variant()}, "EConvertError: Format '%s' invalid or incompatible with argument"},
      {"%*d", {Str("x"), 1}, "EConvertError: Format '%*d' invalid or incompatible with argument"},
      {"%k", {1}, "EConvertError: Format '%k' invalid or incompatible with argument"},
      {"abc%", {}, "EConvertError: Format 'abc%' invalid or incompatible with argument"},
      {"%5", {1}, "EConvertError: Format '%5' invalid or incompatible with argument"},
      {"%d", {}, "EConvertError: No argument for format '%d'"},
      {"%d %d", {1}, "EConvertError: No argument for format '%d %d'"},
      {"%2:d", {1, 2}, "EConvertError: No argument for format '%2:d'"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorOf([&] { Format(c.fmt, c.args); }), c.error) << c.fmt;
    // A wide format string produces the same 8-bit error text.
    EXPECT_EQ(ErrorOf([&] { Format(Utf8ToUtf16(c.fmt), c.args); }), c.error) << c.fmt;
  }
}

TEST_F(SysUtils, FormatCarriesTextBetweenCodePageAndWide) {
  // Mixed arguments: one wide string, one 8-bit string, one integer.
  std::vector<Variant> args{Variant(u"\u00E4\u4E2D"), Variant::FromAnsi("\xC3\xA9"), 5};
  // Wide output converts the 8-bit argument to wide.
  EXPECT_EQ(Format(u"%s|%s|%d", args), u"\u00E4\u4E2D|\u00E9|5");
  // 8-bit output converts the wide argument to code-page bytes.
  EXPECT_EQ(Format("%s|%s|%d", args), "\xC3\xA4\xE4\xB8\xAD|\xC3\xA9|5");
  // Precision and width count UTF-16 units in wide text.
  EXPECT_EQ(Format(u"%3.1s|", args), u"  \u00E4|");
  // The error for a wide format string quotes that string in its 8-bit form.
  EXPECT_EQ(ErrorOf([&] { Format(u"\u00E4 %d", args); }),
            "EConvertError: Format '\xC3\xA4 %d' invalid or incompatible with argument");
}

// ---- text helpers ---------------------------------------------------------------------

TEST_F(SysUtils, TrimRemovesControlsAndSpacesOnly) {
  // Every character at or below the space is trimmed from both ends, \x01 included.
  EXPECT_EQ(Trim(" \t\r\n a b \x01"), "a b");
  EXPECT_EQ(TrimLeft("  a "), "a ");
  EXPECT_EQ(TrimRight("  a "), "  a");
  EXPECT_EQ(Trim("   "), "");
  // Bytes of multi-byte characters are above the space and stay.
  EXPECT_EQ(Trim("\xC2\xA0x\xC2\xA0"), "\xC2\xA0x\xC2\xA0");
  // U+00A0 and U+3000 are above the space, so wide Trim keeps them.
  EXPECT_EQ(Trim(u"\u00A0 x \u3000"), u"\u00A0 x \u3000");
  EXPECT_EQ(TrimLeft(u"\t x"), u"x");
  // The explicit length 3 keeps the trailing NUL in the view, and it is trimmed as a control.
  EXPECT_EQ(TrimRight(std::u16string_view(u"x \0", 3)), u"x");
}

TEST_F(SysUtils, TrimViewsCutWhatTheirSetNames) {
  // Control characters and spaces at both ends, with a tab inside.
  const std::string text = "\r\t a\tb \t\r\n";
  const struct {
    std::string_view got, want;
  } cases[] = {
      {TrimView(text), "a\tb"},
      {TrimView("\x01\x7F\x01"), "\x7F"},  // DEL is above the space
      {TrimChars(text, " \t"), "\r\t a\tb \t\r\n"},
      {TrimChars(text, " \t\r\n"), "a\tb"},
      {TrimLeftChars(text, "\r\t "), "a\tb \t\r\n"},
      {TrimRightChars(text, "\n\r"), "\r\t a\tb \t"},
      {TrimChars("xxx", "x"), ""},
      {TrimChars("", " "), ""},
      {TrimChars(" a ", ""), " a "},
  };
  // Each Trim*Chars call removes only the characters of its set, and only from its own side(s).
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
  // A view into the text, not a copy.
  EXPECT_EQ(TrimView(text).data(), text.data() + 3);
  // With a wide set, only the listed characters go; U+00A0 stays.
  EXPECT_EQ(TrimChars(std::u16string_view(u" \t\u00A0x\t "), u" \t"), u"\u00A0x");
  EXPECT_EQ(TrimRightChars(std::u16string_view(u"a;;"), u";"), u"a");
  // TrimView trims the LF, but U+3000 is above the space and stays.
  EXPECT_EQ(TrimView(std::u16string_view(u"\u3000 x \n")), u"\u3000 x");
}

TEST_F(SysUtils, CaseHelpers) {
  EXPECT_EQ(UpperCase("abc\xC3\xA9"), "ABC\xC3\xA9");  // ASCII only
  EXPECT_EQ(LowerCase(u"ABC\u00C9"), u"abc\u00C9");
  // The Ansi* versions map case beyond ASCII, for 8-bit and wide text alike.
  EXPECT_EQ(AnsiUpperCase("abc\xC3\xA9"), "ABC\xC3\x89");
  EXPECT_EQ(AnsiUpperCase(u"abc\u00E9"), u"ABC\u00C9");
  EXPECT_EQ(AnsiLowerCase(u"\u00C0\u00C9X"), u"\u00E0\u00E9x");
  EXPECT_EQ(AnsiLowerCase("\xC3\x89"), "\xC3\xA9");
  EXPECT_TRUE(SameText("Hello", "hELLO"));
  // SameText folds ASCII only, so accented upper and lower forms differ.
  EXPECT_FALSE(SameText(u"\u00E9", u"\u00C9"));
  EXPECT_FALSE(SameText("ab", "abc"));
  EXPECT_EQ(CompareText("abc", "ABC"), 0);
  EXPECT_LT(CompareText("abc", "abd"), 0);
  EXPECT_GT(CompareText(u"b", u"A"), 0);
  // A shorter prefix compares as less.
  EXPECT_LT(CompareText("ab", "ABC"), 0);
  EXPECT_GT(CompareText("\xC3\xA9", "z"), 0);  // bytes compare unsigned
}

TEST_F(SysUtils, QuotedStrDoublesQuotes) {
  // The text is wrapped in single quotes, and each quote inside is doubled.
  EXPECT_EQ(QuotedStr("it's"), "'it''s'");
  EXPECT_EQ(QuotedStr(""), "''");
  // Two inner quotes become four, plus the two wrapping ones, six in all.
  EXPECT_EQ(QuotedStr(u"''"), u"''''''");
}

TEST_F(SysUtils, IsValidIdentTakesAsciiLettersDigitsAndUnderscore) {
  struct Case {
    const char* s;
    bool valid;
  };
  // A valid identifier starts with an ASCII letter or underscore, followed by ASCII letters,
  // digits or underscores, and is not empty.
  const Case cases[] = {
      {"Button1", true}, {"_x", true},  {"a_9Z", true},   {"", false},        {"1abc", false},
      {"a b", false},    {"a-b", false}, {"\xC3\xA9", false}, {"a\xC3\xA9", false}, {"@x", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsValidIdent(std::string_view(c.s)), c.valid) << c.s;
    // The wide form of each case must give the same answer.
    EXPECT_EQ(IsValidIdent(std::u16string_view(AnsiToWide(c.s))), c.valid) << c.s;
  }
  EXPECT_FALSE(IsValidIdent(u"\u00E9t\u00E9"));
  // An embedded NUL makes the text invalid; the explicit length keeps it in the view.
  EXPECT_FALSE(IsValidIdent(std::string_view("a\0b", 3)));
}

TEST_F(SysUtils, StringReplaceCases) {
  // Without rfReplaceAll only the first match is replaced. Matches do not overlap, and scanning
  // resumes after the replacement: "aaa" gives "ba" and "xx" gives "xxxx". An empty or longer
  // pattern changes nothing. With rfIgnoreCase, non-ASCII letters also match.
  struct Case {
    const char16_t* s;
    const char16_t* from;
    const char16_t* to;
    TReplaceFlags flags;
    const char16_t* result;
  } cases[] = {
      {u"a-b-c", u"-", u"+", 0, u"a+b-c"},
      {u"a-b-c", u"-", u"+", rfReplaceAll, u"a+b+c"},
      {u"aXbxc", u"x", u"", rfReplaceAll, u"aXbc"},
      {u"aXbxc", u"x", u"_", rfReplaceAll | rfIgnoreCase, u"a_b_c"},
      {u"Stra\u00DFe STRA\u00DFE", u"\u00DF", u"ss", rfReplaceAll | rfIgnoreCase, u"Strasse STRAssE"},
      {u"\u00C9t\u00E9", u"\u00E9", u"e", rfReplaceAll | rfIgnoreCase, u"ete"},
      {u"aaa", u"aa", u"b", rfReplaceAll, u"ba"},
      {u"abc", u"", u"x", rfReplaceAll, u"abc"},
      {u"abc", u"abcd", u"x", rfReplaceAll, u"abc"},
      {u"xx", u"x", u"xx", rfReplaceAll, u"xxxx"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StringReplace(c.s, c.from, c.to, c.flags), c.result) << Utf16ToUtf8(c.s);
    // The UTF-8 forms of each case must give the UTF-8 form of the same result.
    EXPECT_EQ(StringReplace(Utf16ToUtf8(c.s), Utf16ToUtf8(c.from), Utf16ToUtf8(c.to), c.flags), Utf16ToUtf8(c.result))
        << Utf16ToUtf8(c.s);
  }
  // Ignoring case with no match leaves bytes the code page cannot read as they were.
  EXPECT_EQ(StringReplace("\xFF" "abc", "z", "y", rfIgnoreCase), "\xFF" "abc");
}

// Check: variant conversions give each kind's value in each target with Delphi's rounding and error texts, and the variant operators give the right value and result kind.
#include "rtl/Variant.h"

#include "rtl/DateTime.h"
#include "rtl/SysUtils.h"

#include "ErrorText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

using namespace rtl;

namespace {

// Small builders for the case tables. Cur takes its value already multiplied by 10000, so
// Cur(15000) is 1.5 and Cur(12345) is 1.2345. Date takes a day count as a double. I32 and I64 fix
// the parameter type, so a literal lands on Integer or Int64 and not on whatever overload it would
// otherwise pick.
Variant A(const char* s) { return Variant::FromAnsi(s); }
Variant W(const char16_t* s) { return Variant(s); }
Variant Cur(int64_t scaled) { return Variant::FromCurrencyScaled(scaled); }
Variant Date(double d) { return Variant::FromDate(d); }
Variant I64(int64_t v) { return Variant(v); }
Variant I32(int32_t v) { return Variant(v); }

// Text for failure messages only, so it must not throw. Null has no text form (ToAnsi of Null
// raises, see ToText) and neither does a byte array, so those show only their kind name. Empty
// also shows only its kind name.
std::string Describe(const Variant& v) {
  std::string kind = VarTypeName(v.Type());
  if (v.IsNull() || v.IsEmpty() || v.Type() == varByteArray) return kind;
  return kind + " " + v.ToAnsi();
}

}  // namespace

// ---- conversions -------------------------------------------------------------------------

TEST(VariantConvert, ToInt32) {
  // Each case compares one string. Rounding is half to even: 2.5 gives 2, 3.5 gives 4 and
  // Cur(25000), which is 2.5, gives 2. Cur(-15001) is -1.5001, which is not a tie and goes to -2.
  // Date 45356.75 goes to 45357 and true gives -1.
  struct Case {
    Variant v;
    // Holds either the decimal result or the expected "Class: message" text, so success and
    // failure share one comparison.
    const char* result;  // the number, or the error
  } cases[] = {
      {Variant(), "0"},
      {Variant::Null(), "EVariantError: Could not convert variant of type (Null) into type (Integer)"},
      {I32(-7), "-7"},
      {Variant::FromByte(200), "200"},
      {Variant::FromSmallint(-300), "-300"},
      {Variant(uint32_t(4000000000u)), "EVariantError: Overflow while converting variant of type (LongWord) into type (Integer)"},
      {I64(2147483647), "2147483647"},
      {I64(2147483648LL), "EVariantError: Overflow while converting variant of type (Int64) into type (Integer)"},
      {Variant::FromUInt64(5), "5"},
      {Variant(true), "-1"},
      {Variant(false), "0"},
      {Variant(2.5), "2"},  // half to even, as Round
      {Variant(3.5), "4"},
      {Variant(-2.5), "-2"},
      {Variant(-2.6), "-3"},
      {Variant::FromSingle(1.5f), "2"},
      {Variant(1e10), "EVariantError: Overflow while converting variant of type (Double) into type (Integer)"},
      {Variant(std::nan("")), "EVariantError: Could not convert variant of type (Double) into type (Integer)"},
      {Cur(25000), "2"},
      {Cur(35000), "4"},
      {Cur(-15001), "-2"},
      {Date(45356.75), "45357"},
      {W(u" 12"), "12"},
      {A("$FF"), "255"},
      {W(u"2,5"), "2"},
      {A("1.5e3"), "1500"},
      {W(u"tRuE"), "-1"},
      {A("False"), "0"},
      {W(u"abc"), "EVariantError: Could not convert variant of type (OleStr) into type (Integer)"},
      {A(""), "EVariantError: Could not convert variant of type (String) into type (Integer)"},
      {A("99999999999"), "EVariantError: Overflow while converting variant of type (String) into type (Integer)"},
      {Variant::FromBytes({1, 2}), "EVariantError: Could not convert variant of type (Array Byte) into type (Integer)"},
  };
  // Only rtl Exception is caught and turned into "ClassName: message". Any other throw escapes the
  // loop and fails the whole test.
  for (const Case& c : cases) {
    std::string got;
    try {
      got = std::to_string(c.v.ToInt32());
    } catch (const Exception& e) {
      got = std::string(e.ClassName()) + ": " + e.MessageUtf8();
    }
    // Describe names the input's kind and value, so a failing row can be found among the cases.
    EXPECT_EQ(got, c.result) << Describe(c.v);
  }
}

// Each integer target checks its own range. UINT64_MAX is above INT64_MAX, -1 is below zero for
// UInt64, and true converts as -1, so it cannot become a LongWord either.
TEST(VariantConvert, OtherIntegerTargetsCheckTheirRange) {
  EXPECT_EQ(I64(INT64_MIN).ToInt64(), INT64_MIN);
  EXPECT_EQ(ErrorOf([] { Variant::FromUInt64(UINT64_MAX).ToInt64(); }),
            "EVariantError: Overflow while converting variant of type (UInt64) into type (Int64)");
  EXPECT_EQ(Variant::FromUInt64(UINT64_MAX).ToUInt64(), UINT64_MAX);
  EXPECT_EQ(ErrorOf([] { I32(-1).ToUInt64(); }),
            "EVariantError: Overflow while converting variant of type (Integer) into type (UInt64)");
  EXPECT_EQ(A("4294967295").ToUInt32(), 4294967295u);
  EXPECT_EQ(ErrorOf([] { Variant(true).ToUInt32(); }),
            "EVariantError: Overflow while converting variant of type (Boolean) into type (LongWord)");
  EXPECT_EQ(A("9223372036854775807").ToInt64(), INT64_MAX);
  // 9.2e18 lies below 2^63 (about 9.223e18) and converts. The expected value is the same double
  // cast, so any inexactness in 9.2e18 cancels out. 1e19 is above 2^63 and overflows.
  EXPECT_EQ(Variant(9.2e18).ToInt64(), int64_t(9.2e18));
  EXPECT_EQ(ErrorOf([] { Variant(1e19).ToInt64(); }),
            "EVariantError: Overflow while converting variant of type (Double) into type (Int64)");
}

// Currency is divided by 10000, so 12345 gives 1.2345. Text may use a comma or a point as the
// decimal mark, may have spaces around it and may be "TRUE" (-1). Trailing characters such as the
// "x" in "1.5x" make it fail.
TEST(VariantConvert, ToDoubleAndCurrency) {
  EXPECT_EQ(Variant().ToDouble(), 0);
  EXPECT_EQ(Variant(true).ToDouble(), -1);
  EXPECT_EQ(Cur(12345).ToDouble(), 1.2345);
  EXPECT_EQ(Variant::FromSingle(0.5f).ToDouble(), 0.5);
  EXPECT_EQ(Date(1.25).ToDouble(), 1.25);
  EXPECT_EQ(I64(-3).ToDouble(), -3);
  EXPECT_EQ(A("1,5").ToDouble(), 1.5);
  EXPECT_EQ(W(u" 1.5e2 ").ToDouble(), 150);
  EXPECT_EQ(W(u"TRUE").ToDouble(), -1);
  EXPECT_EQ(ErrorOf([] { A("1.5x").ToDouble(); }),
            "EVariantError: Could not convert variant of type (String) into type (Double)");
  EXPECT_EQ(ErrorOf([] { Variant::Null().ToDouble(); }),
            "EVariantError: Could not convert variant of type (Null) into type (Double)");

  // ToCurrencyScaled returns the value times 10000 as an integer: 3 gives 30000 and 0.1 gives
  // 1000.
  EXPECT_EQ(I32(3).ToCurrencyScaled(), 30000);
  EXPECT_EQ(Variant(0.1).ToCurrencyScaled(), 1000);
  // 0.00005 is 0.5 in scaled units, a tie that goes to the even 0.
  EXPECT_EQ(Variant(0.00005).ToCurrencyScaled(), 0);  // 0.5 ten-thousandths: half to even
  EXPECT_EQ(W(u"12,3456").ToCurrencyScaled(), 123456);
  EXPECT_EQ(Variant(false).ToCurrencyScaled(), 0);
  // INT64_MAX times 10000 does not fit in the scaled int64, so even an in-range integer overflows.
  EXPECT_EQ(ErrorOf([] { I64(INT64_MAX).ToCurrencyScaled(); }),
            "EVariantError: Overflow while converting variant of type (Int64) into type (Currency)");
  EXPECT_EQ(ErrorOf([] { Variant(1e300).ToCurrencyScaled(); }),
            "EVariantError: Overflow while converting variant of type (Double) into type (Currency)");
}

// Any nonzero number is true, whatever its kind; Cur(1), which is 0.0001, counts. Text may be true
// or false in any letter case, or a number: "-0,5" is nonzero and so true. Other words such as
// "yes" are refused.
TEST(VariantConvert, ToBool) {
  struct Case {
    Variant v;
    const char* result;
  } cases[] = {
      {Variant(), "0"},
      {I32(0), "0"},
      {I32(2), "1"},
      {Variant::FromUInt64(1ull << 40), "1"},
      {Variant(0.0), "0"},
      {Variant(0.25), "1"},
      {Cur(1), "1"},
      {W(u"True"), "1"},
      {A("fAlSe"), "0"},
      {A("0"), "0"},
      {W(u"-0,5"), "1"},
      {W(u"yes"), "EVariantError: Could not convert variant of type (OleStr) into type (Boolean)"},
      {Variant::Null(), "EVariantError: Could not convert variant of type (Null) into type (Boolean)"},
  };
  // Same capture as ToInt32, with the boolean shown as "1" or "0".
  for (const Case& c : cases) {
    std::string got;
    try {
      got = c.v.ToBool() ? "1" : "0";
    } catch (const Exception& e) {
      got = std::string(e.ClassName()) + ": " + e.MessageUtf8();
    }
    EXPECT_EQ(got, c.result) << Describe(c.v);
  }
}

// Single 0.1f prints the float's exact binary value to 15 digits, because it is widened to double
// first. A date with no fraction prints the date alone, and a fraction of 0.5 adds 12:00:00.
TEST(VariantConvert, ToText) {
  struct Case {
    Variant v;
    const char16_t* text;
  } cases[] = {
      {Variant(), u""},
      {I32(-42), u"-42"},
      {Variant(uint32_t(4000000000u)), u"4000000000"},
      {Variant::FromUInt64(UINT64_MAX), u"18446744073709551615"},
      {Variant::FromShortInt(-5), u"-5"},
      {Variant(true), u"True"},
      {Variant(false), u"False"},
      {Variant(0.1 + 0.2), u"0.3"},
      {Variant(1e20), u"1E20"},
      {Variant::FromSingle(0.1f), u"0.100000001490116"},
      {Cur(15000), u"1.5"},
      {Date(EncodeDate(2024, 3, 5) + 0.5), u"2024-03-05 12:00:00"},
      {Date(EncodeDate(2024, 3, 5)), u"2024-03-05"},
      {A("caf\xC3\xA9"), u"caf\u00E9"},
      {W(u"\u4E2D"), u"\u4E2D"},
  };
  // Each row is checked through both text targets.
  for (const Case& c : cases) {
    EXPECT_EQ(c.v.ToWide(), c.text) << VarTypeName(c.v.Type());
    // The narrow result must equal the UTF-8 form of the wide text, as A("caf\xC3\xA9") reading
    // back as café also shows.
    EXPECT_EQ(c.v.ToAnsi(), Utf16ToUtf8(c.text)) << VarTypeName(c.v.Type());
  }
  // Empty converts to an empty string, but Null raises, naming the requested target (OleStr or
  // String) in the message.
  EXPECT_EQ(ErrorOf([] { Variant::Null().ToWide(); }),
            "EVariantError: Could not convert variant of type (Null) into type (OleStr)");
  EXPECT_EQ(ErrorOf([] { Variant::Null().ToAnsi(); }),
            "EVariantError: Could not convert variant of type (Null) into type (String)");
  EXPECT_EQ(ErrorOf([] { Variant::FromBytes({1}).ToWide(); }),
            "EVariantError: Could not convert variant of type (Array Byte) into type (OleStr)");
}

// FormatSettings is global, so the saved copy is put back at the end to keep other tests on the
// defaults.
TEST(VariantConvert, TextUsesTheSettings) {
  TFormatSettings saved = FormatSettings;
  FormatSettings.DecimalSeparator = u',';
  FormatSettings.ShortDateFormat = u"dd/mm/yyyy";
  FormatSettings.DateSeparator = u'.';
  EXPECT_EQ(Variant(2.5).ToWide(), u"2,5");
  EXPECT_EQ(Cur(25000).ToAnsi(), "2,5");
  // The '/' in ShortDateFormat is replaced by DateSeparator, so dd/mm/yyyy gives 05.03.2024.
  EXPECT_EQ(Date(EncodeDate(2024, 3, 5)).ToWide(), u"05.03.2024");
  // Reading accepts both '.' and ',' whatever DecimalSeparator is set to.
  EXPECT_EQ(W(u"2.5").ToDouble(), 2.5);  // both separators still read
  EXPECT_EQ(W(u"2,5").ToDouble(), 2.5);
  FormatSettings = saved;
}

// Empty gives no bytes, while text is refused rather than taken as its characters.
TEST(VariantConvert, Bytes) {
  EXPECT_EQ(Variant::FromBytes({1, 2, 3}).ToBytes(), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_TRUE(Variant().ToBytes().empty());
  EXPECT_EQ(ErrorOf([] { A("ab").ToBytes(); }),
            "EVariantError: Could not convert variant of type (String) into type (Array Byte)");
}

// ChangeType returns a new variant of the requested kind. The expected value carries the kind, for
// example FromSmallint or FromByte.
TEST(VariantConvert, ChangeType) {
  struct Case {
    Variant v;
    VarType to;
    Variant expected;
  } cases[] = {
      {I32(5), varSmallint, Variant::FromSmallint(5)},
      {I32(-5), varShortInt, Variant::FromShortInt(-5)},
      {A("255"), varByte, Variant::FromByte(255)},
      {Variant(65535.0), varWord, Variant::FromWord(65535)},
      {W(u"$FFFFFFFF"), varLongWord, Variant(uint32_t(0xFFFFFFFFu))},
      {Variant(true), varInteger, I32(-1)},
      {I32(7), varInt64, I64(7)},
      {I32(7), varUInt64, Variant::FromUInt64(7)},
      {Variant(0.5), varSingle, Variant::FromSingle(0.5f)},
      {I32(3), varDouble, Variant(3.0)},
      {Variant(1.23456), varCurrency, Cur(12346)},
      {A("2024-03-05"), varDate, Date(EncodeDate(2024, 3, 5))},
      {W(u"2024-03-05 06:00"), varDate, Date(EncodeDate(2024, 3, 5) + 0.25)},
      {W(u"45356,5"), varDate, Date(45356.5)},
      {I32(45356), varDate, Date(45356)},
      {W(u"true"), varBoolean, Variant(true)},
      {I32(0), varBoolean, Variant(false)},
      {I32(12), varOleStr, W(u"12")},
      {W(u"\u00E9"), varString, A("\xC3\xA9")},
      {Variant(true), varString, A("True")},
      {I32(1), varEmpty, Variant()},
      {I32(1), varNull, Variant::Null()},
      {Variant::Null(), varNull, Variant::Null()},
      {Variant::FromBytes({9}), varByteArray, Variant::FromBytes({9})},
  };
  // The message shows the source, the target kind and the kind and value actually produced.
  for (const Case& c : cases) {
    Variant got = c.v.ChangeType(c.to);
    EXPECT_EQ(got, c.expected) << Describe(c.v) << " -> " << VarTypeName(c.to) << " gave " << Describe(got);
  }
  // The narrow kinds check their ranges: Byte is 0..255, Word is 0..65535 and Smallint is
  // -32768..32767, so 300, -1 and 40000 overflow. 1e300 is beyond float's range, so it overflows
  // Single.
  EXPECT_EQ(ErrorOf([] { I32(300).ChangeType(varByte); }),
            "EVariantError: Overflow while converting variant of type (Integer) into type (Byte)");
  EXPECT_EQ(ErrorOf([] { I32(-1).ChangeType(varWord); }),
            "EVariantError: Overflow while converting variant of type (Integer) into type (Word)");
  EXPECT_EQ(ErrorOf([] { I32(40000).ChangeType(varSmallint); }),
            "EVariantError: Overflow while converting variant of type (Integer) into type (Smallint)");
  EXPECT_EQ(ErrorOf([] { Variant(1e300).ChangeType(varSingle); }),
            "EVariantError: Overflow while converting variant of type (Double) into type (Single)");
  EXPECT_EQ(ErrorOf([] { Variant::Null().ChangeType(varInteger); }),
            "EVariantError: Could not convert variant of type (Null) into type (Integer)");
  EXPECT_EQ(ErrorOf([] { W(u"soon").ChangeType(varDate); }),
            "EVariantError: Could not convert variant of type (OleStr) into type (Date)");
  // A type value with no listed kind gets the general conversion error, without any kind names in
  // the text.
  EXPECT_EQ(ErrorOf([] { I32(1).ChangeType(VarType(9)); }), "EVariantError: Invalid variant type conversion");
}

// Every kind listed has its display name, and these are the names used in error messages. Boolean
// and the integer kinds are ordinal; Currency and Date count as float; text is neither.
TEST(VariantConvert, KindNamesAndClasses) {
  struct Case {
    VarType t;
    const char* name;
  } cases[] = {
      {varEmpty, "Empty"},       {varNull, "Null"},         {varSmallint, "Smallint"}, {varInteger, "Integer"},
      {varSingle, "Single"},     {varDouble, "Double"},     {varCurrency, "Currency"}, {varDate, "Date"},
      {varOleStr, "OleStr"},     {varBoolean, "Boolean"},   {varShortInt, "ShortInt"}, {varByte, "Byte"},
      {varWord, "Word"},         {varLongWord, "LongWord"}, {varInt64, "Int64"},       {varUInt64, "UInt64"},
      {varString, "String"},     {varByteArray, "Array Byte"},
  };
  for (const Case& c : cases) EXPECT_STREQ(VarTypeName(c.t), c.name);
  EXPECT_TRUE(Variant(true).IsOrdinal());
  EXPECT_TRUE(Variant::FromWord(1).IsOrdinal());
  EXPECT_FALSE(Variant(1.0).IsOrdinal());
  EXPECT_TRUE(Cur(1).IsFloat());
  EXPECT_TRUE(Date(1).IsFloat());
  EXPECT_FALSE(I64(1).IsFloat());
  EXPECT_FALSE(A("1").IsOrdinal());
}

// ---- operators ----------------------------------------------------------------------------

namespace {

using BinaryOp = Variant (*)(const Variant&, const Variant&);

// A binary operator is shared through a function pointer, so every operator fits one table. The
// name only labels failures.
struct OpCase {
  const char* name;
  BinaryOp op;
  Variant a, b;
  Variant expected;
};

}  // namespace

// Result kinds widen instead of wrapping. INT32_MAX+1 becomes Int64 2147483648, Int64 overflow
// becomes Double, and LongWord widens to Int64. True counts as -1, so true+1 is 0. Null spreads to
// the result, while Empty acts as 0 or as empty text. Currency with an integer stays Currency.
// Date plus or minus a number stays Date, but date-date is a Double. Text meeting a number is read
// as a Double. Cur(5)*Cur(5000) is 0.0005*0.5 = 0.00025, which is 2.5 scaled units and rounds to
// the even 2.
TEST(VariantOperators, ResultKindsAndValues) {
  const OpCase cases[] = {
      {"int+int", VarAdd, I32(1), I32(2), I32(3)},
      {"int+int overflows to Int64", VarAdd, I32(INT32_MAX), I32(1), I64(2147483648LL)},
      {"smallint+byte", VarAdd, Variant::FromSmallint(1), Variant::FromByte(2), I32(3)},
      {"Int64 stays Int64", VarAdd, I64(1), I32(1), I64(2)},
      {"LongWord widens", VarAdd, Variant(uint32_t(1)), I32(1), I64(2)},
      {"Int64 overflow gives Double", VarAdd, I64(INT64_MAX), I32(1), Variant(9223372036854775808.0)},
      {"UInt64 beyond Int64", VarAdd, Variant::FromUInt64(1ull << 63), I32(1), Variant::FromUInt64((1ull << 63) + 1)},
      {"int+double", VarAdd, I32(1), Variant(0.5), Variant(1.5)},
      {"single makes double", VarAdd, Variant::FromSingle(0.5f), Variant::FromSingle(0.25f), Variant(0.75)},
      {"bool+int", VarAdd, Variant(true), I32(1), I32(0)},
      {"empty+int", VarAdd, Variant(), I32(5), I32(5)},
      {"empty+empty", VarAdd, Variant(), Variant(), I32(0)},
      {"null+int", VarAdd, Variant::Null(), I32(5), Variant::Null()},
      {"string+string", VarAdd, A("ab"), A("cd"), A("abcd")},
      {"wide+ansi", VarAdd, W(u"\u00E4"), A("b"), W(u"\u00E4b")},
      {"ansi+wide", VarAdd, A("a"), W(u"b"), W(u"ab")},
      {"empty+string", VarAdd, Variant(), A("x"), A("x")},
      {"string+int reads a number", VarAdd, A("1"), I32(2), Variant(3.0)},
      {"string with comma", VarAdd, W(u"1,5"), I32(1), Variant(2.5)},
      {"currency+int", VarAdd, Cur(15000), I32(1), Cur(25000)},
      {"currency+double", VarAdd, Cur(15000), Variant(0.25), Variant(1.75)},
      {"currency overflow", VarAdd, Cur(INT64_MAX), Cur(10000), Variant(9223372036854785807.0 / 10000.0)},
      {"date+int", VarAdd, Date(1), I32(1), Date(2)},
      {"date+currency", VarAdd, Date(1), Cur(5000), Date(1.5)},
      {"date+double", VarAdd, Date(1), Variant(0.5), Variant(1.5)},
      {"date-int", VarSub, Date(5), I32(2), Date(3)},
      {"date-date", VarSub, Date(5), Date(2), Variant(3.0)},
      {"string-string", VarSub, A("5"), A("2"), Variant(3.0)},
      {"int-int", VarSub, I32(INT32_MIN), I32(1), I64(-2147483649LL)},
      {"empty-string", VarSub, Variant(), A("2"), Variant(-2.0)},
      {"int*int", VarMul, I32(65536), I32(65536), I64(4294967296LL)},
      {"Int64*int overflow", VarMul, I64(INT64_MAX), I32(2), Variant(18446744073709551614.0)},
      {"currency*currency", VarMul, Cur(15000), Cur(15000), Cur(22500)},
      {"currency*currency rounds to even", VarMul, Cur(5), Cur(5000), Cur(2)},
      {"currency*int", VarMul, Cur(12345), I32(3), Cur(37035)},
      {"date*int", VarMul, Date(2), I32(3), Variant(6.0)},
      {"int/int", VarDivReal, I32(1), I32(2), Variant(0.5)},
      {"currency/int", VarDivReal, Cur(10000), I32(4), Variant(0.25)},
      {"div", VarIntDiv, I32(7), I32(2), I32(3)},
      {"div truncates", VarIntDiv, I32(-7), I32(2), I32(-3)},
      {"div of a double rounds first", VarIntDiv, Variant(7.5), I32(2), I32(4)},
      {"div of text", VarIntDiv, A("9"), I32(2), I32(4)},
      {"div Int64", VarIntDiv, I64(1LL << 40), I32(2), I64(1LL << 39)},
      {"div MinInt by -1", VarIntDiv, I32(INT32_MIN), I32(-1), I64(2147483648LL)},
      {"mod", VarMod, I32(-7), I32(2), I32(-1)},
      {"mod Int64", VarMod, I64(10), I32(4), I64(2)},
      {"and bools", VarAnd, Variant(true), Variant(false), Variant(false)},
      {"or bools", VarOr, Variant(true), Variant(false), Variant(true)},
      {"xor bools", VarXor, Variant(true), Variant(true), Variant(false)},
      {"and bool with text", VarAnd, Variant(true), W(u"True"), Variant(true)},
      {"or bool with empty", VarOr, Variant(false), Variant(), Variant(false)},
      {"and ints", VarAnd, I32(12), I32(10), I32(8)},
      {"or ints", VarOr, I32(12), I32(3), I32(15)},
      {"xor Int64", VarXor, I64(-1), I32(1), I64(-2)},
      {"and bool with int", VarAnd, Variant(true), I32(6), I32(6)},
      {"and UInt64", VarAnd, Variant::FromUInt64(UINT64_MAX), I32(-1), Variant::FromUInt64(UINT64_MAX)},
      {"and null", VarAnd, Variant::Null(), Variant(true), Variant::Null()},
      {"shl", VarShl, I32(1), I32(4), I32(16)},
      {"shl counts modulo 32", VarShl, I32(1), I32(33), I32(2)},
      {"shl into the sign bit", VarShl, I32(1), I32(31), I32(INT32_MIN)},
      {"shl Int64", VarShl, I64(1), I32(33), I64(1LL << 33)},
      {"shr is logical", VarShr, I32(-1), I32(28), I32(15)},
      {"shr Int64", VarShr, I64(-1), I32(60), I64(15)},
  };
  // The whole variant is compared, so the message prints both kinds and values.
  for (const OpCase& c : cases) {
    Variant got = c.op(c.a, c.b);
    EXPECT_EQ(got, c.expected) << c.name << ": got " << Describe(got) << ", expected " << Describe(c.expected);
  }
}

// Not keeps a narrow kind, so Byte 1 gives 254. A double is rounded first: 2.5 goes to 2, then to
// -3. The text "5" gives -6. Negating INT32_MIN widens to Int64, negating INT64_MIN becomes
// Double, and negating a LongWord gives Int64.
TEST(VariantOperators, UnaryResults) {
  struct Case {
    const char* name;
    Variant (*op)(const Variant&);
    Variant a;
    Variant expected;
  } cases[] = {
      {"not int", VarNot, I32(0), I32(-1)},
      {"not bool", VarNot, Variant(true), Variant(false)},
      {"not byte keeps its kind", VarNot, Variant::FromByte(1), Variant::FromByte(254)},
      {"not Int64", VarNot, I64(0), I64(-1)},
      {"not UInt64", VarNot, Variant::FromUInt64(0), Variant::FromUInt64(UINT64_MAX)},
      {"not empty", VarNot, Variant(), I32(-1)},
      {"not null", VarNot, Variant::Null(), Variant::Null()},
      {"not boolean text", VarNot, W(u"false"), Variant(true)},
      {"not numeric text", VarNot, A("5"), I32(-6)},
      {"not double", VarNot, Variant(2.5), I32(-3)},
      {"neg int", VarNeg, I32(5), I32(-5)},
      {"neg MinInt", VarNeg, I32(INT32_MIN), I64(2147483648LL)},
      {"neg Int64 min", VarNeg, I64(INT64_MIN), Variant(9223372036854775808.0)},
      {"neg LongWord", VarNeg, Variant(uint32_t(5)), I64(-5)},
      {"neg bool", VarNeg, Variant(true), I32(1)},
      {"neg single", VarNeg, Variant::FromSingle(1.5f), Variant::FromSingle(-1.5f)},
      {"neg double", VarNeg, Variant(1.5), Variant(-1.5)},
      {"neg currency", VarNeg, Cur(5), Cur(-5)},
      {"neg date", VarNeg, Date(2), Date(-2)},
      {"neg text", VarNeg, A("2"), Variant(-2.0)},
      {"neg empty", VarNeg, Variant(), I32(0)},
      {"neg null", VarNeg, Variant::Null(), Variant::Null()},
  };
  // Each case applies the unary function to one operand.
  for (const auto& c : cases) {
    Variant got = c.op(c.a);
    EXPECT_EQ(got, c.expected) << c.name << ": got " << Describe(got);
  }
}

// Integer div and mod by zero give EDivByZero, and Empty counts as a zero divisor. Real division
// gives EZeroDivide for 1/0 and EInvalidOp for 0/0. INT64_MIN div -1 has no wider kind to go to,
// so it raises EIntOverflow, unlike the Integer case, which widens.
TEST(VariantOperators, Errors) {
  EXPECT_EQ(ErrorOf([] { VarIntDiv(I32(1), I32(0)); }), "EDivByZero: Division by zero");
  EXPECT_EQ(ErrorOf([] { VarMod(I64(1), Variant()); }), "EDivByZero: Division by zero");
  EXPECT_EQ(ErrorOf([] { VarDivReal(I32(1), I32(0)); }), "EZeroDivide: Floating point division by zero");
  EXPECT_EQ(ErrorOf([] { VarDivReal(Variant(0.0), Variant(0.0)); }), "EInvalidOp: Invalid floating point operation");
  EXPECT_EQ(ErrorOf([] { VarIntDiv(I64(INT64_MIN), I32(-1)); }), "EIntOverflow: Integer overflow");
  // Arithmetic reads non-numeric text as Double, while the logical operators read it as Int64, as
  // the last check shows.
  EXPECT_EQ(ErrorOf([] { VarAdd(A("abc"), I32(1)); }),
            "EVariantError: Could not convert variant of type (String) into type (Double)");
  EXPECT_EQ(ErrorOf([] { VarMul(W(u"x"), W(u"y")); }),
            "EVariantError: Could not convert variant of type (OleStr) into type (Double)");
  // A byte array takes part in no operator at all, binary or unary.
  EXPECT_EQ(ErrorOf([] { VarAdd(Variant::FromBytes({1}), I32(1)); }), "EVariantError: Invalid variant operation");
  EXPECT_EQ(ErrorOf([] { VarNeg(Variant::FromBytes({1})); }), "EVariantError: Invalid variant operation");
  EXPECT_EQ(ErrorOf([] { VarAnd(A("maybe"), I32(1)); }),
            "EVariantError: Could not convert variant of type (String) into type (Int64)");
}

// Strings compare by code unit, so case matters ("B" comes before "a"). Wide and narrow text
// compare equal when they hold the same characters. Null sorts below everything, and Empty equals
// both "" and 0. Text meeting a number compares as a number. Int64 against UInt64 is compared
// exactly.
TEST(VariantOperators, Compare) {
  struct Case {
    Variant a, b;
    int sign;
  } cases[] = {
      {A("a"), A("b"), -1},
      {A("B"), A("a"), -1},  // case-sensitive, ordinal
      {W(u"abc"), A("abc"), 0},
      {W(u"ab"), W(u"abc"), -1},
      {Variant::Null(), Variant::Null(), 0},
      {Variant::Null(), I32(-100), -1},  // null is below everything
      {A(""), Variant::Null(), 1},
      {Variant(), A(""), 0},
      {Variant(), I32(0), 0},
      {Variant(), I32(-1), 1},
      {A("10"), I32(9), 1},  // a string meeting a number compares as a number
      {A("10"), A("9"), -1},  // two strings compare as text
      {I32(2), Variant(2.0), 0},
      {I64(INT64_MAX), Variant::FromUInt64(UINT64_MAX), -1},
      {I64(INT64_MAX - 1), I64(INT64_MAX), -1},  // exact, not through doubles
      {Variant(true), Variant(false), 1},
      {Variant(true), I32(0), -1},  // True is -1 among numbers
      {Cur(15000), I32(1), 1},
      {Cur(10000), I32(1), 0},
      {Date(2), I32(1), 1},
      {Variant::FromSingle(0.5f), Variant(0.5), 0},
  };
  // VarCompare may return any magnitude, so only its sign is checked.
  for (const Case& c : cases) {
    int r = VarCompare(c.a, c.b);
    // (r > 0) - (r < 0) turns the result into -1, 0 or 1.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << Describe(c.a) << " vs " << Describe(c.b);
    // Swapping the operands must flip the sign, so each case also checks that the order is
    // consistent both ways.
    int back = VarCompare(c.b, c.a);
    EXPECT_EQ((back > 0) - (back < 0), -c.sign) << Describe(c.b) << " vs " << Describe(c.a);
  }
  // The string has no numeric value, so it fails on the Double conversion.
  EXPECT_EQ(ErrorOf([] { VarCompare(A("abc"), I32(1)); }),
            "EVariantError: Could not convert variant of type (String) into type (Double)");
  // NaN has no order, so comparing it raises. Byte arrays cannot be compared either, even when
  // both are empty.
  EXPECT_EQ(ErrorOf([] { VarCompare(Variant(std::nan("")), I32(1)); }), "EVariantError: Invalid variant operation");
  EXPECT_EQ(ErrorOf([] { VarCompare(Variant::FromBytes({}), Variant::FromBytes({})); }),
            "EVariantError: Invalid variant operation");
}

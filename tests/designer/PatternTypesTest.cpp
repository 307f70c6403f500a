// Check: the Types text round-trips every field and typed default, "Success" is never stored and always first, numbers and dates mean the same under any settings, and the record texts and declarations are exact.
#include "designer/PatternTypes.h"

#include "rtl/DateTime.h"
#include "rtl/Exceptions.h"
#include "rtl/SysUtils.h"

#include <gtest/gtest.h>

using namespace designer;
using rtl::Variant;

namespace {

// The XML declaration, ending in CRLF, that starts every text TypesToText writes. Tests compare
// whole texts, so the exact line ending matters.
const char kDecl[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n";

// Renders a Variant as its type code, a colon, then its text, or "<empty>" when it holds nothing.
// In a failure message this shows when two values print alike but differ in type, such as int32 -7
// and double -7.
std::string Describe(const Variant& v) {
  return std::to_string(v.Type()) + ":" + (v.IsEmpty() ? std::string("<empty>") : rtl::Utf16ToUtf8(v.ToWide()));
}

// Saves the global rtl::FormatSettings before each test and restores them afterwards, so a test
// that switches to a decimal comma cannot change how later tests parse or format numbers.
class DecimalComma : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = rtl::FormatSettings; }
  void TearDown() override { rtl::FormatSettings = saved_; }
  rtl::TFormatSettings saved_;
};

}  // namespace

// TInputRec is written before TResultRec. '&' in a string default is escaped as &amp;. The Integer
// default 3.9 is written as 3, so it is truncated, not rounded.
TEST(PatternTypes, TextLayoutAndTruncatedInteger) {
  TPatternTypes t;
  t.Input.push_back({"Src", "String", Variant(u"a&b")});
  t.Result.push_back({"Count", "Integer", Variant(3.9)});
  EXPECT_EQ(TypesToText(t), std::string(kDecl) +
                                "<Types><Type Name=\"TInputRec\"><Field Name=\"Src\" Type=\"String\" Def=\"a&amp;b\"/></Type>"
                                "<Type Name=\"TResultRec\"><Field Name=\"Count\" Type=\"Integer\" Def=\"3\"/></Type></Types>\r\n");
  // With no fields at all, both record types are still written, as self-closing Type elements.
  TPatternTypes none;
  EXPECT_EQ(TypesToText(none),
            std::string(kDecl) + "<Types><Type Name=\"TInputRec\"/><Type Name=\"TResultRec\"/></Types>\r\n");
}

// Each case pairs a field as written with its default as read back. Type names keep their case
// ("INTEGER", "tdatetime"). Integer and Int64 drop the fraction toward zero (-7.9 gives -7,
// 12345678901.7 gives 12345678901). A LongWord holding an int32 stays int32. Non-numeric text
// under Double stays a string. An empty default stays empty, even with an empty type name.
TEST(PatternTypes, EveryTypeCodeRoundTrips) {
  rtl::TDateTime day = rtl::EncodeDate(2024, 2, 29);
  rtl::TDateTime moment = day + rtl::EncodeTime(13, 5, 9, 250);
  // The value is negative and has a nonzero time part, so both its sign and its fraction must
  // survive the text form.
  rtl::TDateTime old = rtl::EncodeDate(1899, 12, 29) - rtl::EncodeTime(6, 0, 0, 0);  // before the epoch
  const struct {
    TRecordField field;
    Variant expected;  // as read back
  } cases[] = {
      {{"S", "String", Variant(u"line1\r\nline2 <x> \"q\" \u0436")}, Variant(u"line1\r\nline2 <x> \"q\" \u0436")},
      {{"P", "Password", Variant(u"secret")}, Variant(u"secret")},
      {{"W", "WideString", Variant(u"other names are strings")}, Variant(u"other names are strings")},
      {{"I", "Integer", Variant(-7.9)}, Variant(int32_t(-7))},
      {{"I2", "INTEGER", Variant(int32_t(2147483647))}, Variant(int32_t(2147483647))},
      {{"LW", "LongWord", Variant(uint32_t(4000000000u))}, Variant(uint32_t(4000000000u))},
      {{"LW2", "LongWord", Variant(int32_t(12))}, Variant(int32_t(12))},
      {{"D", "Double", Variant(2.5)}, Variant(2.5)},
      {{"D2", "Double", Variant(-1.25e-7)}, Variant(-1.25e-7)},
      {{"D3", "Double", Variant(u"not a number")}, Variant(u"not a number")},
      {{"T", "TDateTime", Variant::FromDate(day)}, Variant::FromDate(day)},
      {{"T2", "TDateTime", Variant::FromDate(moment)}, Variant::FromDate(moment)},
      {{"T3", "tdatetime", Variant::FromDate(old)}, Variant::FromDate(old)},
      {{"B", "Boolean", Variant(true)}, Variant(true)},
      {{"B2", "Boolean", Variant(false)}, Variant(false)},
      {{"L", "Int64", Variant(int64_t(-9000000000000000001LL))}, Variant(int64_t(-9000000000000000001LL))},
      {{"L2", "Int64", Variant(12345678901.7)}, Variant(int64_t(12345678901LL))},
      {{"N", "Integer", Variant()}, Variant()},
      {{"N2", "", Variant()}, Variant()},
  };
  TPatternTypes t;
  for (const auto& c : cases) t.Input.push_back(c.field);
  // Result gets the same fields, so every case is checked in both records.
  t.Result = t.Input;
  TPatternTypes back = TypesFromText(TypesToText(t));
  // Stops here if a field was dropped, before the loop indexes past the end.
  ASSERT_EQ(back.Input.size(), std::size(cases));
  ASSERT_EQ(back.Result.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    // Checks field i in TInputRec and TResultRec against the same expectation.
    for (const auto* rec : {&back.Input, &back.Result}) {
      const TRecordField& f = (*rec)[i];
      EXPECT_EQ(f.Name, cases[i].field.Name);
      EXPECT_EQ(f.Type, cases[i].field.Type);
      // On failure, the Describe output shows the type code of each side.
      EXPECT_TRUE(f.Def == cases[i].expected)
          << f.Name << ": " << Describe(f.Def) << " vs " << Describe(cases[i].expected);
    }
  }
  // Read back and written again, the text is the same.
  EXPECT_EQ(TypesToText(back), TypesToText(TypesFromText(TypesToText(back))));
}

// The Result vector never holds "Success" in memory or in the text. ResultRows adds it in front.
TEST(PatternTypes, SuccessIsNeverStoredAndAlwaysFirst) {
  TPatternTypes t;
  t.Result.push_back({"Count", "Integer", Variant()});
  std::string text = TypesToText(t);
  // A result with one field writes no "Success" anywhere in the text.
  EXPECT_EQ(text.find("Success"), std::string::npos);
  // Three rounds of read and write. If reading ever stored "Success" in Result, each round would
  // add a copy and ResultRows would return more than two rows.
  for (int round = 0; round < 3; ++round) text = TypesToText(TypesFromText(text));
  std::vector<TRecordField> rows = TypesFromText(text).ResultRows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].Name, "Success");
  // The type is the lowercase "boolean", the same spelling the record texts use.
  EXPECT_EQ(rows[0].Type, "boolean");
  EXPECT_TRUE(rows[0].Def.IsEmpty());
  EXPECT_EQ(rows[1].Name, "Count");

  // An empty text is the initial state: no input field, only "Success".
  TPatternTypes empty = TypesFromText("");
  EXPECT_TRUE(empty.Input.empty());
  ASSERT_EQ(empty.ResultRows().size(), 1u);
  EXPECT_EQ(empty.ResultRows()[0].Name, "Success");
}

// A text with only TResultRec reads with an empty Input. The Integer default "5" comes back as
// int32 5.
TEST(PatternTypes, MissingRecordsAndBadTexts) {
  TPatternTypes onlyResult =
      TypesFromText("<Types><Type Name=\"TResultRec\"><Field Name=\"R\" Type=\"Integer\" Def=\"5\"/></Type></Types>");
  EXPECT_TRUE(onlyResult.Input.empty());
  ASSERT_EQ(onlyResult.Result.size(), 1u);
  EXPECT_TRUE(onlyResult.Result[0].Def == Variant(int32_t(5)));

  // A cut-short document throws. So does a non-numeric default for an Integer field, although the
  // same kind of text under Double is kept as a string (case D3 above).
  EXPECT_THROW(TypesFromText("<Types><Type"), rtl::Exception);
  EXPECT_THROW(TypesFromText("<Types><Type Name=\"TInputRec\"><Field Name=\"I\" Type=\"Integer\" Def=\"abc\"/></Type></Types>"),
               rtl::Exception);
  TPatternTypes tooBig;
  // 1 << 40 is 1099511627776, outside the int32 range, so writing it as an Integer default throws
  // EConvertError instead of truncating.
  tooBig.Input.push_back({"I", "Integer", Variant(int64_t(1) << 40)});
  EXPECT_THROW(TypesToText(tooBig), rtl::EConvertError);
}

TEST_F(DecimalComma, NumbersAreWrittenWithAPointAndReadInEitherForm) {
  // Switches to a decimal comma and dd.mm.yyyy dates with '.' as separator. The fixture restores
  // the old settings.
  rtl::FormatSettings.DecimalSeparator = u',';
  rtl::FormatSettings.ShortDateFormat = u"dd.mm.yyyy";
  rtl::FormatSettings.DateSeparator = u'.';
  TPatternTypes t;
  t.Input.push_back({"D", "Double", Variant(2.5)});
  // (Double field) Under the comma settings, this text parses as 7.25.
  t.Input.push_back({"C", "Double", Variant(u"7,25")});  // typed text under these settings
  t.Input.push_back({"T", "TDateTime", Variant::FromDate(rtl::EncodeDate(2023, 1, 31))});
  // The written text uses a point and yyyy-mm-dd whatever the settings, so a file means the same
  // on every machine.
  std::string text = TypesToText(t);
  EXPECT_NE(text.find("Def=\"2.5\""), std::string::npos) << text;
  EXPECT_NE(text.find("Def=\"7.25\""), std::string::npos) << text;
  EXPECT_NE(text.find("Def=\"2023-01-31\""), std::string::npos) << text;

  // While the comma is the separator, reading accepts both the point form and the comma form.
  for (const char* stored : {"3.75", "3,75"}) {
    std::string doc = std::string("<Types><Type Name=\"TInputRec\"><Field Name=\"D\" Type=\"Double\" Def=\"") + stored +
                      "\"/></Type></Types>";
    TPatternTypes back = TypesFromText(doc);
    ASSERT_EQ(back.Input.size(), 1u);
    EXPECT_TRUE(back.Input[0].Def == Variant(3.75)) << stored << " -> " << Describe(back.Input[0].Def);
  }
  // Restores the default settings partway through and repeats the read. Both forms still give
  // 3.75.
  rtl::FormatSettings = saved_;
  for (const char* stored : {"3.75", "3,75"}) {
    std::string doc = std::string("<Types><Type Name=\"TInputRec\"><Field Name=\"D\" Type=\"Double\" Def=\"") + stored +
                      "\"/></Type></Types>";
    EXPECT_TRUE(TypesFromText(doc).Input[0].Def == Variant(3.75)) << stored;
  }
}

// String and password map to WideString. Other type names, such as "integer", pass through with
// their case. ResultRecordText starts with "Success: boolean". Fields are joined by CRLF, and an
// empty record is "record end".
TEST(PatternTypes, RecordTextsForTheEngines) {
  TPatternTypes t;
  t.Input.push_back({"Src", "String", Variant()});
  t.Input.push_back({"Pwd", "password", Variant()});
  t.Input.push_back({"N", "integer", Variant()});
  t.Result.push_back({"When", "TDateTime", Variant()});
  EXPECT_EQ(InputRecordText(t), "record Src: WideString;\r\nPwd: WideString;\r\nN: integer;\r\nend");
  EXPECT_EQ(ResultRecordText(t), "record Success: boolean;\r\nWhen: TDateTime;\r\nend");
  EXPECT_EQ(InputRecordText(TPatternTypes()), "record end");
}

// Declares T<name>Rec only when there are input fields. T<name>Result always carries Success. The
// first field follows "record" after three spaces; later fields start with two. An empty text
// gives "", and a malformed one throws.
TEST(PatternTypes, PatternRecordTypesDeclaresOnlyItsOwnRecords) {
  TPatternTypes copy;
  copy.Input.push_back({"Src", "String", Variant()});
  EXPECT_EQ(PatternRecordTypes("Copy", TypesToText(copy)),
            "TCopyRec = record   Src: WideString;\r\nend; \r\n"
            "TCopyResult = record   Success: boolean;\r\nend; \r\n");

  TPatternTypes noInput;
  noInput.Result.push_back({"Size", "Int64", Variant(int64_t(1))});
  EXPECT_EQ(PatternRecordTypes("Stat", TypesToText(noInput)),
            "TStatResult = record   Success: boolean;\r\n  Size: Int64;\r\nend; \r\n");

  EXPECT_EQ(PatternRecordTypes("Empty", ""), "");
  EXPECT_THROW(PatternRecordTypes("Bad", "<Types"), rtl::Exception);
}

TEST(PatternTypes, RecordFieldsTextSkipsIncompleteFields) {
  // Builds the DOM directly so the TInputRec fields include one without a Type and one without a
  // Name.
  forall::XmlDocument doc = forall::XmlDocument::Create(u"Types");
  forall::XmlElement& in = doc.DocumentElement()->AppendElement(u"Type");
  in.SetAttr(u"Name", u"TInputRec");
  forall::XmlElement& a = in.AppendElement(u"Field");
  a.SetAttr(u"Name", u"A");
  a.SetAttr(u"Type", u"Double");
  in.AppendElement(u"Field").SetAttr(u"Name", u"NoType");
  in.AppendElement(u"Field").SetAttr(u"Type", u"String");
  // Only a field with both a Name and a Type is listed, as "  Name: Type;" plus CRLF.
  EXPECT_EQ(RecordFieldsText(doc.DocumentElement(), "TInputRec"), "  A: Double;\r\n");
  // A record type absent from the document gives "", and so does a null root.
  EXPECT_EQ(RecordFieldsText(doc.DocumentElement(), "TResultRec"), "");
  EXPECT_EQ(RecordFieldsText(nullptr, "TResultRec"), "");
}

// Rows are copies of the functions. Storing them writes back by position.
TEST(PatternTypes, FunctionListLoadAndStore) {
  std::vector<std::unique_ptr<forall::TDsFunc>> funcs;
  auto f = std::make_unique<forall::TDsFunc>();
  f->SetFuncName(u"Add \u0436");
  f->SetPasName("function Add(A, B: Integer): Integer");
  f->SetPasType("Integer");
  f->SetGroup("Math");
  // Languages and Captions are two parallel lists, and both must come back unchanged and in order.
  f->Languages() = {"", "German"};
  f->Captions() = {"Adds", "Addiert"};
  funcs.push_back(std::move(f));
  // A default-constructed function is included. Its row's PasType reads "STRING".
  funcs.push_back(std::make_unique<forall::TDsFunc>());

  std::vector<TFuncRow> rows = LoadFunctions(funcs);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].FuncName, u"Add \u0436");
  // A row's Descriptions are taken from the function's Captions.
  EXPECT_EQ(rows[0].Descriptions, (std::vector<std::string>{"Adds", "Addiert"}));
  EXPECT_EQ(rows[1].PasType, "STRING");
  rows[0].Descriptions[1] = "Summiert";  // rows are copies
  EXPECT_EQ(funcs[0]->Captions()[1], "Addiert");
  // After the swap, the Add row sits at index 1 and must land in funcs[1], so StoreFunctions
  // places each row by its position.
  std::swap(rows[0], rows[1]);

  StoreFunctions(rows, funcs);
  ASSERT_EQ(funcs.size(), 2u);
  EXPECT_EQ(funcs[1]->FuncName(), u"Add \u0436");
  EXPECT_EQ(funcs[1]->PasName(), "function Add(A, B: Integer): Integer");
  EXPECT_EQ(funcs[1]->PasType(), "Integer");
  EXPECT_EQ(funcs[1]->Group(), "Math");
  EXPECT_EQ(funcs[1]->Languages(), (std::vector<std::string>{"", "German"}));
  // The edited description reaches the stored Captions, and the languages stay paired with it.
  EXPECT_EQ(funcs[1]->Captions(), (std::vector<std::string>{"Adds", "Summiert"}));
  // An empty row list empties funcs, so the vector's size follows the row count.
  StoreFunctions({}, funcs);
  EXPECT_TRUE(funcs.empty());
}

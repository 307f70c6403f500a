// Check: a record travels field by field between two engines through a
// variant list, with the product's conversion per field type: narrow
// integers show unsigned in the list and arrive unchanged, fields without a
// conversion keep their place, a short list clears the rest.
#include "engine/RecordCopy.h"

#include "script/Engine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace engine;
using forall::TVariantList;
using rtl::Variant;

namespace {

const char* kRecordType =
    "type TRec = record B: ShortInt; W: SmallInt; C: Cardinal; I: Integer; L: Int64; F: Single; D: Double;"
    " M: Currency; S: string; WS: WideString; Ch: Char; WC: WideChar; V: Variant; Flag: Boolean;"
    " Inner: record X: Integer; end; Last: Integer; end;\n";

// An engine whose script logs through Log(s: string) into `log`.
struct ScriptEngine {
  script::Engine engine;
  std::vector<std::string> log;

  explicit ScriptEngine(const std::string& body) {
    engine.OnCompile = [this](script::Engine& e) {
      e.DeclareAndBind("procedure Log(const s: string);", [this](script::NativeCall& c) { log.push_back(c.S(0)); });
    };
    engine.Script = std::string(kRecordType) + "var GlRec: TRec;\n" + body;
  }
  bool Compile() {
    bool ok = engine.Compile();
    for (auto& m : engine.Messages()) ADD_FAILURE() << m.FullText();
    return ok;
  }
};

const char* kFill =
    "begin GlRec.B := -5; GlRec.W := -300; GlRec.C := 4000000000; GlRec.I := -7; GlRec.L := -9000000000;"
    " GlRec.F := 1.5; GlRec.D := 2.25; GlRec.M := 12.3456; GlRec.S := 'eight'; GlRec.WS := 'wide';"
    " GlRec.Ch := 'x'; GlRec.WC := 'y'; GlRec.V := 42; GlRec.Flag := True; GlRec.Inner.X := 9; GlRec.Last := 77;"
    " end.";

const char* kPrint =
    "begin Log(IntToStr(GlRec.B) + ' ' + IntToStr(GlRec.W) + ' ' + IntToStr(GlRec.C) + ' ' + IntToStr(GlRec.I)"
    " + ' ' + IntToStr(GlRec.L) + ' ' + FloatToStr(GlRec.F) + ' ' + FloatToStr(GlRec.D) + ' ' + FloatToStr(GlRec.M)"
    " + ' ' + GlRec.S + ' ' + GlRec.WS + ' ' + GlRec.Ch + ' ' + GlRec.WC + ' ' + IntToStr(GlRec.V)"
    " + ' ' + IntToStr(Ord(GlRec.Flag)) + ' ' + IntToStr(GlRec.Inner.X) + ' ' + IntToStr(GlRec.Last)); end.";

}  // namespace

TEST(RecordCopy, TravelsBetweenTwoEnginesByPosition) {
  ScriptEngine source(kFill);
  ASSERT_TRUE(source.Compile());
  ASSERT_TRUE(source.engine.Execute());

  ScriptEngine target(kPrint);
  target.engine.OnExecute = [&](script::Engine& e) {
    CopyRecordVariable(FindRecordVariable(source.engine, "glrec"), FindRecordVariable(e, "GLREC"));
  };
  ASSERT_TRUE(target.Compile());
  ASSERT_TRUE(target.engine.Execute()) << target.engine.RuntimeErrorLine();
  ASSERT_EQ(target.log.size(), 1u);
  // The nested record has no conversion: the target keeps its own (zero).
  EXPECT_EQ(target.log[0], "-5 -300 4000000000 -7 -9000000000 1.5 2.25 12.3456 eight wide x y 42 1 0 77");
}

TEST(RecordCopy, ListFormsAndShortList) {
  ScriptEngine source(kFill);
  ASSERT_TRUE(source.Compile());
  ASSERT_TRUE(source.engine.Execute());
  TVariantList list;
  RecordToVariantList(FindRecordVariable(source.engine, "GlRec"), list);
  ASSERT_EQ(list.Count(), 16);
  EXPECT_EQ(list.Get(0), Variant::FromByte(251));    // -5 as an unsigned byte
  EXPECT_EQ(list.Get(1), Variant::FromWord(65236));  // -300 as an unsigned word
  EXPECT_EQ(list.Get(2), Variant(uint32_t(4000000000u)));
  EXPECT_EQ(list.Get(3), Variant(int32_t(-7)));
  EXPECT_EQ(list.Get(4), Variant(int64_t(-9000000000)));
  EXPECT_EQ(list.Get(10), Variant::FromAnsi("x"));
  EXPECT_EQ(list.Get(11), Variant(u"y"));
  EXPECT_EQ(list.Get(13), Variant::FromByte(1));  // Boolean travels as 0 or 1
  EXPECT_TRUE(list.Get(14).IsEmpty());            // the nested record keeps its place
  EXPECT_EQ(list.Get(15), Variant(int32_t(77)));

  // A list shorter than the record: the missing items read as empty, which
  // clears numbers and texts and gives characters #0.
  TVariantList shortList;
  shortList.Add(Variant(int32_t(3)));
  ScriptEngine target(
      "begin Log(IntToStr(GlRec.B) + '|' + IntToStr(GlRec.L) + '|' + GlRec.S + '|' + IntToStr(Ord(GlRec.Ch)) + '|' +"
      " IntToStr(Ord(GlRec.Flag)) + '|' + IntToStr(GlRec.Last)); end.");
  target.engine.OnExecute = [&](script::Engine& e) {
    ScriptRecord rec = FindRecordVariable(e, "GlRec");
    VariantListToRecord(list, rec);  // first fill everything
    VariantListToRecord(shortList, rec);
  };
  ASSERT_TRUE(target.Compile());
  ASSERT_TRUE(target.engine.Execute()) << target.engine.RuntimeErrorLine();
  EXPECT_EQ(target.log, (std::vector<std::string>{"3|0||0|0|0"}));
}

TEST(RecordCopy, MissingRecordCopiesNothing) {
  TVariantList list;
  RecordToVariantList({}, list);
  EXPECT_EQ(list.Count(), 0);
  VariantListToRecord(list, {});  // no record: nothing written, nothing raised
  ScriptEngine e("begin end.");
  ASSERT_TRUE(e.Compile());
  EXPECT_TRUE(FindRecordVariable(e.engine, "NoSuch").value.IsNull());
}

TEST(RecordCopy, CurrencyFieldTravelsExactly) {
  ScriptEngine source("begin GlRec.M := -922337203685477.5808; end.");
  ASSERT_TRUE(source.Compile());
  ASSERT_TRUE(source.engine.Execute());
  TVariantList list;
  RecordToVariantList(FindRecordVariable(source.engine, "GlRec"), list);
  ASSERT_EQ(list.Count(), 16);
  EXPECT_EQ(list.Get(7).Type(), rtl::varCurrency);
  EXPECT_EQ(list.Get(7).RawCurrency(), INT64_MIN);

  // Into the field: a currency item unchanged, a double rounded to four decimals.
  TVariantList back;
  for (int k = 0; k < 16; ++k) back.Add(k == 7 ? Variant::FromCurrencyScaled(INT64_MAX) : Variant());
  ScriptEngine target("var v: Variant; s: string; begin v := GlRec.M; s := v; Log(s); end.");
  target.engine.OnExecute = [&](script::Engine& e) { VariantListToRecord(back, FindRecordVariable(e, "GlRec")); };
  ASSERT_TRUE(target.Compile());
  ASSERT_TRUE(target.engine.Execute()) << target.engine.RuntimeErrorLine();
  back.Put(7, Variant(2.00015));
  ASSERT_TRUE(target.engine.Execute()) << target.engine.RuntimeErrorLine();
  EXPECT_EQ(target.log, (std::vector<std::string>{"922337203685477.5807", "2.0002"}));
}

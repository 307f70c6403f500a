// Check: the form stream reads and writes every value type byte for byte
// (Extended as its 10 raw bytes), refuses truncated, oversized and too deeply
// nested input with a clear error, makes components through their classes
// and sets their published properties, writes only what differs from the
// defaults, and keeps what no class here models so that a stream made by
// another writer comes back unchanged.
#include "classes/FormStream.h"

#include "ErrorText.h"
#include "TestControls.h"
#include "classes/ClassesUnit.h"
#include "classes/Graphics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace classes;

namespace {

using namespace formtest;

// ---- building fixtures by hand ----

std::string Short(std::string_view s) { return std::string(1, char(s.size())) + std::string(s); }
// Writes the low n bytes of v, least significant first, so Le(0x1030, 2) gives 0x30 then 0x10. Any
// bits above n bytes are dropped.
std::string Le(uint64_t v, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out.push_back(char(uint8_t(v >> (8 * i))));
  return out;
}
// Keeps only the low 8 bits of each int, so -1 and 255 give the same byte.
std::string B(std::initializer_list<int> bytes) {
  std::string out;
  for (int b : bytes) out.push_back(char(uint8_t(b)));
  return out;
}
// A property record is its name as a length-prefixed short string, followed directly by the
// encoded value with no separator.
std::string Prop(std::string_view name, const std::string& value) { return Short(name) + value; }
// Masks v to one byte, so Int8(-5) stores 0xFB and the reader has to sign-extend it back to -5.
std::string Int8(int v) { return B({vaInt8, v & 0xFF}); }
std::string Int16(int v) { return B({vaInt16}) + Le(uint16_t(v), 2); }
std::string Int32(int32_t v) { return B({vaInt32}) + Le(uint32_t(v), 4); }
std::string Str(std::string_view s) { return B({vaString}) + Short(s); }
std::string Ident(std::string_view s) { return B({vaIdent}) + Short(s); }
// The 4-byte count is in UTF-16 code units, not bytes, and each unit is written as two
// little-endian bytes.
std::string WStr(std::u16string_view s) {
  std::string out = B({vaWString}) + Le(s.size(), 4);
  for (char16_t c : s) out += Le(c, 2);
  return out;
}
// Wraps a stream as a resource entry: 0xFF with the type word 10, the name ended by a zero byte,
// two bytes of memory flags, the 4-byte stream length, then the stream. With the name "EEE" this
// header is 3 + 4 + 2 + 4 = 13 bytes.
std::string Resource(std::string_view name, const std::string& stream) {
  return B({0xFF, 10, 0}) + std::string(name) + B({0}) + Le(0x1030, 2) + Le(stream.size(), 4) + stream;
}

// 1.5 as the x87 80-bit float: mantissa C000000000000000, exponent 3FFF.
const std::string kExtended15 = B({0, 0, 0, 0, 0, 0, 0, 0xC0, 0xFF, 0x3F});
// An Extended with more precision than a double holds (low mantissa bits set).
const std::string kExtendedFine = B({0x01, 0, 0, 0, 0, 0, 0, 0xC0, 0xFF, 0x3F});

// A stream with every value type, sub-records and flags, as another writer
// might produce it (an Int32 where an Int8 would do, an Extended finer than
// a double).
std::string EveryTypeStream() {
  // The order of the appends fixes each property's index, and the round-trip test reads them back
  // by position: Props[14] is the collection and Props[20] the double.
  std::string props;
  // A list holds values until a vaNull ends it, here a string and an Int8.
  props += Prop("L", B({vaList}) + Str("a") + Int8(1) + B({vaNull}));
  props += Prop("I8", Int8(-5));
  props += Prop("I16", Int16(-300));
  props += Prop("I32", Int32(70000));
  // The cast turns -5000000000 into its two's-complement bit pattern so that Le can write all 8
  // bytes.
  props += Prop("I64", B({vaInt64}) + Le(uint64_t(-5000000000LL), 8));
  props += Prop("E", B({vaExtended}) + kExtendedFine);
  props += Prop("S", Str("short"));
  props += Prop("Id", Ident("taCenter"));
  props += Prop("F", B({vaFalse}));
  props += Prop("T", B({vaTrue}));
  props += Prop("Bin", B({vaBinary}) + Le(3, 4) + B({0, 1, 0xFF}));
  props += Prop("Set", B({vaSet}) + Short("akLeft") + Short("akTop") + B({0}));
  props += Prop("LS", B({vaLString}) + Le(300, 4) + std::string(300, 'x'));
  props += Prop("Nil", B({vaNil}));
  // The first item has an Int8 order value before its vaList and the second has none; HasOrder
  // must tell the two apart. Each item's properties end with a zero byte, and vaNull ends the
  // collection.
  props += Prop("Coll", B({vaCollection}) + Int8(0) + B({vaList}) + Prop("Width", Int16(40)) + B({0}) + B({vaList}) +
                            Prop("Caption", Str("b")) + B({0}) + B({vaNull}));
  props += Prop("Sg", B({vaSingle}) + Le(0x3FC00000, 4));
  props += Prop("Cur", B({vaCurrency}) + Le(12345, 8));
  props += Prop("Dt", B({vaDate}) + Le(0x40E5F58000000000ull, 8));
  props += Prop("W", WStr(u"\u00e9t\u00e9"));
  props += Prop("U8", B({vaUTF8String}) + Le(2, 4) + "\xc3\xa9");
  props += Prop("D", B({vaDouble}) + Le(0x3FF8000000000000ull, 8));
  props += Prop("Null", B({vaNull}));
  // The high nibble 0xF0 marks a flag byte whose low bits carry the filer flags. Because
  // ffChildPos is set, the position Int8(2) comes before the class and instance names. The two
  // zeros end the child's properties and its own child list.
  std::string child = B({0xF0 | ffInherited | ffChildPos}) + Int8(2) + Short("TChild") + Short("c1") + B({0}) + B({0});
  // The root is the signature, class name, instance name, properties ended by a zero byte, its
  // children, and a final zero ending the child list.
  return "TPF0" + Short("TRoot") + Short("Root1") + props + B({0}) + child + B({0});
}

// Writing what was read must give identical bytes. The reader therefore has to keep the tag and
// raw bytes it saw for each value, such as the Extended that is finer than a double, instead of
// normalising them.
TEST(FormStreamBytes, EveryValueTypeRoundTripsByteForByte) {
  std::string stream = EveryTypeStream();
  TFormComponent root = ReadFormStream(stream);
  EXPECT_EQ(WriteFormStream(root), stream);
  std::string res = Resource("EEE", stream);
  TFormResource r = ReadFormResource(res);
  EXPECT_EQ(r.Name, "EEE");
  EXPECT_EQ(r.MemoryFlags, 0x1030);
  EXPECT_EQ(WriteFormResource(r), res);

  // 22 is the number of Prop appends in EveryTypeStream, counting the list at index 0 and the
  // trailing "Null" property.
  ASSERT_EQ(root.Props.size(), 22u);
  EXPECT_EQ(root.Props[1].Value.Int, -5);
  EXPECT_EQ(root.Props[2].Value.Int, -300);
  EXPECT_EQ(root.Props[3].Value.Type, vaInt32);
  EXPECT_EQ(root.Props[4].Value.Int, -5000000000LL);
  // The Extended is kept as its ten raw bytes, so the low mantissa bit that a double cannot hold
  // survives.
  EXPECT_EQ(root.Props[5].Value.Data, kExtendedFine);
  EXPECT_EQ(root.Props[10].Value.Data, B({0, 1, 0xFF}));
  EXPECT_EQ(root.Props[11].Value.Names, (std::vector<std::string>{"akLeft", "akTop"}));
  EXPECT_EQ(root.Props[14].Value.Items.size(), 2u);
  EXPECT_TRUE(root.Props[14].Value.Items[0].HasOrder);
  EXPECT_FALSE(root.Props[14].Value.Items[1].HasOrder);
  EXPECT_DOUBLE_EQ(root.Props[15].Value.AsDouble(), 1.5);
  // Currency is stored scaled, so the 8-byte integer 12345 reads as 1.2345.
  EXPECT_DOUBLE_EQ(root.Props[16].Value.AsDouble(), 1.2345);
  EXPECT_DOUBLE_EQ(root.Props[17].Value.AsDouble(), 44972.0);
  EXPECT_EQ(root.Props[18].Value.AsWide(), u"\u00e9t\u00e9");
  // AsWide decodes UTF-8 as well: the two bytes of the U8 property become one UTF-16 unit.
  EXPECT_EQ(root.Props[19].Value.AsWide(), u"\u00e9");
  EXPECT_DOUBLE_EQ(root.Props[20].Value.AsDouble(), 1.5);
  ASSERT_EQ(root.Children.size(), 1u);
  EXPECT_EQ(root.Children[0].Flags, ffInherited | ffChildPos);
  EXPECT_EQ(root.Children[0].ChildPos.Int, 2);
}

// Both directions must match the listed bytes and doubles exactly, with no rounding, for zero, a
// negative value, a repeating fraction and the smallest subnormal.
TEST(FormStreamBytes, ExtendedConvertsBothWays) {
  struct Case {
    double value;
    std::string raw;
  } cases[] = {
      {1.5, kExtended15},
      {0.0, B({0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
      {-2.0, B({0, 0, 0, 0, 0, 0, 0, 0x80, 0x00, 0xC0})},
      {1.0 / 3.0, B({0x00, 0xA8, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xFD, 0x3F})},
      {5e-324, B({0, 0, 0, 0, 0, 0, 0, 0x80, 0xCD, 0x3B})},
  };
  for (const auto& c : cases) {
    TFormValue v = TFormValue::Extended(c.value);
    EXPECT_EQ(v.Data, c.raw) << c.value;
    TFormValue back;
    back.Type = vaExtended;
    back.Data = c.raw;
    EXPECT_EQ(back.AsDouble(), c.value) << c.value;
  }
  // Infinity and NaN only have to come back as infinity and NaN; their raw bytes are not checked.
  TFormValue inf = TFormValue::Extended(INFINITY);
  EXPECT_TRUE(std::isinf(inf.AsDouble()));
  EXPECT_TRUE(std::isnan(TFormValue::Extended(NAN).AsDouble()));
}

// Integer picks the narrowest tag whose signed range holds the value. 127 fits Int8, 128 needs
// Int16, 32768 needs Int32 and 2147483648 needs Int64. A string moves from vaString to vaLString
// at 256 characters, one more than a length byte can state.
TEST(FormStreamBytes, WriterPicksTheSmallestInteger) {
  struct Case {
    int64_t value;
    TValueType type;
  } cases[] = {{0, vaInt8},           {-128, vaInt8},          {127, vaInt8},
               {128, vaInt16},        {-32768, vaInt16},       {32768, vaInt32},
               {-2147483648LL, vaInt32}, {2147483648LL, vaInt64}};
  for (const auto& c : cases) EXPECT_EQ(TFormValue::Integer(c.value).Type, c.type) << c.value;
  EXPECT_EQ(TFormValue::String(std::string(255, 'a')).Type, vaString);
  EXPECT_EQ(TFormValue::String(std::string(256, 'a')).Type, vaLString);
}

// Every prefix, from empty up to one byte short, must raise EReadError instead of reading past the
// end or returning part of a component. The resource wrapper is cut in the same way.
TEST(FormStreamBytes, EveryTruncationIsRefused) {
  std::string stream = EveryTypeStream();
  for (size_t n = 0; n < stream.size(); ++n) {
    std::string err = ErrorOf([&] { ReadFormStream(stream.substr(0, n)); });
    EXPECT_TRUE(err.starts_with("EReadError: ")) << n << ": " << err;
  }
  std::string res = Resource("EEE", stream);
  for (size_t n = 0; n < res.size(); ++n) {
    std::string err = ErrorOf([&] { ReadFormResource(res.substr(0, n)); });
    EXPECT_TRUE(err.starts_with("EReadError: ")) << n << ": " << err;
  }
}

// head is 4 + 6 + 2 = 12 bytes, and Short("P") puts the first value type byte at offset 14, where
// the unknown type 22 is reported.
TEST(FormStreamBytes, BadInputIsRefusedWithItsReason) {
  std::string head = "TPF0" + Short("TRoot") + Short("R");
  std::string deepList = head + Short("P");
  // 200 nested vaList bytes with no terminators pass the 64-level limit long before the input
  // ends, so the depth error is raised before the truncation error.
  for (int i = 0; i < 200; ++i) deepList += B({vaList});
  std::string deepChildren = head + B({0});
  // Each child is never closed, so the next one nests inside it. Each takes 7 + 1 + 1 = 9 bytes
  // after the 13-byte root prefix, and the expected offset 580 = 13 + 63 * 9 is the start of child
  // index 63.
  for (int i = 0; i < 200; ++i) deepChildren += Short("TChild") + Short("") + B({0});
  struct Case {
    const char* what;
    std::string bytes;
    const char* expected;
  } cases[] = {
      {"signature", "TPF1" + Short("TRoot") + Short("R") + B({0, 0}),
       "EReadError: Invalid stream format: the stream does not begin with TPF0"},
      {"value type", head + Short("P") + B({22}) + B({0, 0}),
       "EReadError: Invalid stream format: unknown value type 22 at offset 14"},
      {"negative length", head + Short("P") + B({vaLString}) + Le(0xFFFFFFFF, 4) + B({0, 0}),
       "EReadError: Invalid stream format: negative string length -1 at offset 15"},
      {"huge length", head + Short("P") + B({vaBinary}) + Le(0x7FFFFFFF, 4) + B({0, 0}),
       "EReadError: Invalid stream format: binary data of 2147483647 bytes runs past the end (2 left) at offset 19"},
      {"huge wide string", head + Short("P") + B({vaWString}) + Le(0x40000000, 4) + B({0, 0}),
       "EReadError: Invalid stream format: wide string of 2147483648 bytes runs past the end (2 left) at offset 19"},
      {"trailing bytes", head + B({0, 0, 0x55}),
       "EReadError: Invalid stream format: 1 bytes after the root component at offset 14"},
      {"no class name", "TPF0" + Short("") + Short("R") + B({0, 0}),
       "EReadError: Invalid stream format: component without a class name at offset 5"},
      {"deep list", deepList, "EReadError: Invalid stream format: nesting deeper than 64 levels at offset 79"},
      {"deep children", deepChildren, "EReadError: Invalid stream format: nesting deeper than 64 levels at offset 580"},
      {"collection item", head + Short("P") + B({vaCollection, vaTrue}) + B({0, 0}),
       "EReadError: Invalid stream format: collection item without its list at offset 15"},
  };
  // The length errors are reported where the length field begins: 14 + 1 = 15. The overrun errors
  // point past the 4-byte length: 15 + 4 = 19. The wide-string count 0x40000000 is reported as
  // 2147483648 bytes, twice the unit count, without wrapping to a 32-bit value.
  for (const auto& c : cases) EXPECT_EQ(ErrorOf([&] { ReadFormStream(c.bytes); }), c.expected) << c.what;

  std::string stream = head + B({0, 0});
  std::string res = Resource("EEE", stream);
  // A resource must end exactly where its stream length says, so one extra byte is refused.
  EXPECT_EQ(ErrorOf([&] { ReadFormResource(res + "x"); }),
            "EReadError: Invalid stream format: 1 bytes after the resource data at offset 13");
  // Only the type word changes, from 10 to 6, and the reader then refuses the whole resource as
  // not a component resource.
  EXPECT_EQ(ErrorOf([&] { ReadFormResource(B({0xFF, 6, 0}) + res.substr(3)); }),
            "EReadError: Invalid stream format: no component resource header");
}

// The writer refuses anything the format cannot hold rather than truncating it: a 256-character
// property name overflows its length byte, 300 does not fit an Int8 tag, and a resource name may
// have at most 63 characters.
TEST(FormStreamBytes, WriterRefusesWhatTheFormatCannotHold) {
  TFormComponent c;
  c.ClassName = "TRoot";
  c.Props.push_back({std::string(256, 'P'), TFormValue::Nil()});
  EXPECT_TRUE(ErrorOf([&] { WriteFormStream(c); }).starts_with("EWriteError: Cannot write the form stream: "));
  c.Props = {{"P", TFormValue::Integer(1)}};
  // Forcing the tag after Integer(1) has chosen one bypasses the automatic width choice, so the
  // writer must check Int against the stored tag.
  c.Props[0].Value.Type = vaInt8;
  c.Props[0].Value.Int = 300;
  EXPECT_EQ(ErrorOf([&] { WriteFormStream(c); }),
            "EWriteError: Cannot write the form stream: 300 does not fit 1 bytes");
  TFormResource r{std::string(64, 'N'), 0x1030, TFormComponent{}};
  r.Root.ClassName = "TRoot";
  EXPECT_EQ(ErrorOf([&] { WriteFormResource(r); }),
            "EWriteError: Cannot write the form stream: a resource name longer than 63 characters");
}

// ---- components ----

class FormStreamComponents : public ::testing::Test {
 protected:
  // The reader makes components from their streamed class names, which only works for classes
  // registered here.
  void SetUp() override {
    RegisterTestControls();
  }
};

// Nearly every kind of published property is set on one edit, and a second edit sits inside an
// inner panel. Reading the resource into a fresh panel must restore each value, owner and parent.
// Writing the copy again must then give the same record.
TEST_F(FormStreamComponents, FormBuiltInCodeSavesAndLoadsTheSame) {
  TTestPanel panel(nullptr);
  panel.SetName(u"pnlWork");
  panel.width = 440;
  panel.height = 350;
  // The owner and the parent are set separately: edDeep is owned by panel but parented to inner.
  auto* edit = new TTestEdit(&panel);
  edit->SetName(u"edPath");
  edit->SetParent(&panel);
  edit->left = 20;
  edit->top = -4;
  edit->caption = u"Caf\u00e9 \u4e2d";
  // 300 characters are more than a short string's 255, so this value needs the long-string
  // encoding.
  edit->hint = std::string(300, 'h');
  edit->maxLength = -32000;
  edit->big = 1LL << 40;
  edit->ratio = 1.0 / 3.0;
  edit->scale = 0.25f;
  edit->price = rtl::Currency{123456};
  edit->when = 45000.5;
  edit->options = {toBold, toBig};
  edit->letter = 'Z';
  edit->align = alClient;
  edit->visible = false;
  edit->color = clRed;
  edit->Font()->SetName("Arial");
  edit->Font()->SetStyle(TFontStyles{fsBold});
  edit->Items()->Add("one");
  edit->Items()->Add("two");
  auto* inner = new TTestPanel(&panel);
  inner->SetName(u"pnlInner");
  inner->SetParent(&panel);
  inner->color = 0x123456;
  auto* deep = new TTestEdit(&panel);
  deep->SetName(u"edDeep");
  deep->SetParent(inner);
  deep->buddy = edit;

  // The resource name is stored in upper case, so "eee" comes back as "EEE".
  std::string bytes = WriteComponentRes("eee", panel);
  EXPECT_EQ(ReadFormResource(bytes).Name, "EEE");

  TTestPanel copy(nullptr);
  copy.SetName(u"pnlCopy");
  ReadComponentRes(bytes, copy);
  EXPECT_EQ(copy.Name(), u"pnlCopy");  // a named instance keeps its name
  EXPECT_EQ(copy.width, 440);
  ASSERT_EQ(copy.Children().size(), 2u);
  auto* e = dynamic_cast<TTestEdit*>(copy.FindComponent(u"edPath"));
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Owner(), &copy);
  EXPECT_EQ(e->Parent(), &copy);
  EXPECT_EQ(e->left, 20);
  EXPECT_EQ(e->top, -4);
  EXPECT_EQ(e->caption, u"Caf\u00e9 \u4e2d");
  EXPECT_EQ(e->hint, std::string(300, 'h'));
  EXPECT_EQ(e->maxLength, -32000);
  EXPECT_EQ(e->big, 1LL << 40);
  EXPECT_EQ(e->ratio, 1.0 / 3.0);
  EXPECT_EQ(e->scale, 0.25f);
  EXPECT_EQ(e->price.Scaled, 123456);
  EXPECT_EQ(e->when, 45000.5);
  EXPECT_EQ(e->options, (TTestOptions{toBold, toBig}));
  EXPECT_EQ(e->letter, 'Z');
  EXPECT_EQ(e->align, alClient);
  EXPECT_FALSE(e->visible);
  EXPECT_EQ(e->color, clRed);
  EXPECT_EQ(e->Font()->Name(), "Arial");
  EXPECT_EQ(e->Font()->Style(), TFontStyles{fsBold});
  // Each item comes back ended by CR LF, including the last one.
  EXPECT_EQ(e->Items()->Text(), "one\r\ntwo\r\n");
  // Loaded must run exactly once per component, and the loading and reading state bits must be
  // cleared afterwards.
  EXPECT_EQ(e->loadedCalls, 1);
  EXPECT_EQ(e->ComponentState() & (csLoading | csReading), 0);
  auto* d = dynamic_cast<TTestEdit*>(copy.FindComponent(u"edDeep"));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->Parent()->Name(), u"pnlInner");
  // The reference resolves to the copy's own edPath, not to the original edit.
  EXPECT_EQ(d->buddy, e);
  EXPECT_EQ(dynamic_cast<TTestPanel*>(copy.FindComponent(u"pnlInner"))->color, 0x123456);

  // The copy writes what the original wrote, under its own name.
  TFormComponent original = ReadFormResource(bytes).Root;
  // WriteComponent gives the record without producing bytes, so it can be compared with what the
  // reader parsed.
  TFormComponent again = WriteComponent(copy);
  EXPECT_EQ(again.Name, "pnlCopy");
  // Only the root name differs, because the copy kept pnlCopy. Once the names are aligned, the
  // records must match in every property and child.
  again.Name = original.Name;
  EXPECT_EQ(again, original);
}

TEST_F(FormStreamComponents, ReferencesResolveByNameAndToTheRootUnderItsStreamedName) {
  TTestPanel panel(nullptr);
  panel.SetName(u"pnlWork");
  auto* a = new TTestEdit(&panel);
  a->SetName(u"edA");
  a->SetParent(&panel);
  auto* b = new TTestEdit(&panel);
  b->SetName(u"edB");
  b->SetParent(&panel);
  a->buddy = &panel;
  b->buddy = a;
  std::string bytes = WriteComponentRes("eee", panel);

  TTestPanel copy(nullptr);
  copy.SetName(u"pnlTest");
  ReadComponentRes(bytes, copy);
  // The component was named "edA" but is found as "EDA", so name lookup ignores case.
  auto* ca = dynamic_cast<TTestEdit*>(copy.FindComponent(u"EDA"));
  auto* cb = dynamic_cast<TTestEdit*>(copy.FindComponent(u"edB"));
  ASSERT_TRUE(ca && cb);
  // The root was streamed as pnlWork, but a reference to it lands on copy, which is now called
  // pnlTest.
  EXPECT_EQ(ca->buddy, &copy);
  EXPECT_EQ(cb->buddy, ca);
  // Written again, the reference names the root as it is called now.
  TFormComponent rec = WriteComponent(copy);
  // Buddy is each edit's last written property, and the root is named as it is called now.
  EXPECT_EQ(rec.Children[0].Props.back(), (TFormProperty{"Buddy", TFormValue::Ident("pnlTest")}));
  EXPECT_EQ(rec.Children[1].Props.back(), (TFormProperty{"Buddy", TFormValue::Ident("edA")}));
}

TEST_F(FormStreamComponents, OnlyWhatDiffersFromTheDefaultsIsWritten) {
  TTestPanel panel(nullptr);
  panel.SetName(u"p");
  auto* edit = new TTestEdit(&panel);
  edit->SetName(u"e");
  edit->SetParent(&panel);
  edit->width = 75;
  edit->color = clWindow;
  // Only properties that differ from their declared defaults are written, so of the edit's own
  // values just Width and Color appear.
  TFormComponent rec = WriteComponent(panel);
  ASSERT_EQ(rec.Children.size(), 1u);
  std::vector<std::string> names;
  for (const auto& p : rec.Children[0].Props) names.push_back(p.Name);
  // The font's own defaults are not defaults of the property table: its
  // values without a default are always written, as the class library does.
  EXPECT_EQ(names, (std::vector<std::string>{"Width", "Color", "Font.Charset", "Font.Color", "Font.Height",
                                             "Font.Name", "Font.Style"}));
  // A colour that has a constant name is written as an identifier, as is the charset; 75 uses the
  // narrowest integer tag.
  EXPECT_EQ(rec.Children[0].Props[1].Value, TFormValue::Ident("clWindow"));
  EXPECT_EQ(rec.Children[0].Props[2].Value, TFormValue::Ident("DEFAULT_CHARSET"));
  EXPECT_EQ(rec.Children[0].Props[3].Value, TFormValue::Ident("clWindowText"));
  EXPECT_EQ(rec.Children[0].Props[0].Value, TFormValue::Integer(75));
}

// A form as the product's own designer wrote it: properties, an event, a
// reference to a component that is not there, an unknown colour, a
// collection, and a non-minimal integer encoding.
std::string ForeignForm() {
  // Left is Int32 although 8 fits an Int8, and Ratio is finer than a double. A byte-for-byte
  // rewrite therefore needs the encodings exactly as they were read.
  std::string edit = Short("TTestEdit") + Short("edName") + Prop("Left", Int32(8)) + Prop("Top", Int8(16)) +
                     Prop("Width", Int16(121)) + Prop("Ratio", B({vaExtended}) + kExtendedFine) +
                     Prop("Color", Ident("clMoneyGreen")) + Prop("Font.Charset", Ident("RUSSIAN_CHARSET")) +
                     Prop("Flat", B({vaTrue})) +
                     Prop("Buddy", Ident("lbMissing")) + Prop("OnChange", Ident("edNameChange")) +
                     Prop("Items.Strings", B({vaList}) + WStr(u"\u00e9") + Str("b") + B({vaNull})) +
                     Prop("Columns", B({vaCollection, vaList}) + Prop("Width", Int8(5)) + B({0, vaNull})) +
                     Prop("ExtraData", B({vaBinary}) + Le(2, 4) + B({1, 2})) + B({0}) + B({0});
  // The root carries an empty wide-string Caption and an identifier property, and has edName as
  // its only child.
  std::string root = Short("TTestPanel") + Short("pnlWork") + Prop("Width", Int16(440)) +
                     Prop("Caption", WStr(u"")) + Prop("BevelOuter", Ident("bvNone")) + B({0}) + edit + B({0});
  return Resource("EEE", "TPF0" + root);
}

TEST_F(FormStreamComponents, WhatIsNotModelledRoundTripsByteForByte) {
  std::string bytes = ForeignForm();
  TTestPanel panel(nullptr);
  ReadComponentRes(bytes, panel);
  EXPECT_EQ(panel.Name(), u"pnlWork");  // an unnamed instance takes the stream's name
  auto* e = dynamic_cast<TTestEdit*>(panel.FindComponent(u"edName"));
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->left, 8);
  EXPECT_EQ(e->width, 121);
  // lbMissing names no component, so Buddy stays null, but the identifier must still be written
  // back.
  EXPECT_EQ(e->buddy, nullptr);
  // clMoneyGreen is not a known constant, so the field keeps clBtnFace while the record keeps the
  // name.
  EXPECT_EQ(e->color, clBtnFace);
  EXPECT_EQ(e->Items()->Count(), 2);
  // The fine Extended rounds to 1.5 in the double field.
  EXPECT_DOUBLE_EQ(e->ratio, 1.5);
  EXPECT_EQ(e->Font()->Charset(), 204);
  // An unchanged component must rewrite the foreign resource exactly.
  EXPECT_EQ(WriteComponentRes("eee", panel), bytes);

  // A change is written in the class's order; everything else stays put.
  e->top = 300;
  // Height was not in the record, so it has to be inserted after Width, in the class's property
  // order, not appended at the end.
  e->height = 21;
  e->ratio = 2;
  e->color = clRed;  // its record named a colour we do not know
  auto* target = new TTestEdit(&panel);
  target->SetName(u"lbTarget");
  e->buddy = target;  // its record named a component that is not there
  TFormComponent rec = ReadFormResource(WriteComponentRes("eee", panel)).Root;
  std::vector<std::string> names;
  for (const auto& p : rec.Children[0].Props) names.push_back(p.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"Left", "Top", "Width", "Height", "Ratio", "Color", "Font.Charset", "Flat", "Buddy",
                                             "OnChange", "Items.Strings", "Columns", "ExtraData"}));
  // Left was not touched and keeps vaInt32, while the changed Top is written with the narrowest
  // tag.
  EXPECT_EQ(rec.Children[0].Props[0].Value.Type, vaInt32);  // unchanged: as it was read
  EXPECT_EQ(rec.Children[0].Props[1].Value, TFormValue::Integer(300));
  EXPECT_EQ(rec.Children[0].Props[3].Value, TFormValue::Integer(21));
  EXPECT_EQ(rec.Children[0].Props[4].Value, TFormValue::Extended(2));
  // Setting a value that the reader could not resolve replaces the kept identifier with the new
  // name.
  EXPECT_EQ(rec.Children[0].Props[5].Value, TFormValue::Ident("clRed"));
  EXPECT_EQ(rec.Children[0].Props[8].Value, TFormValue::Ident("lbTarget"));
  EXPECT_EQ(rec.Children[0].Props[9].Value, TFormValue::Ident("edNameChange"));
}

TEST_F(FormStreamComponents, ReadErrorsNameThePropertyAndUndoTheRead) {
  // Builds panel p holding edit a with no properties and component b of class cls with editProps,
  // so each error names b. The final three zeros end b's properties, b's children and the root's
  // children.
  auto form = [](const std::string& editProps, const char* cls = "TTestEdit") {
    return Resource("EEE", "TPF0" + Short("TTestPanel") + Short("p") + B({0}) + Short("TTestEdit") + Short("a") +
                               B({0, 0}) + Short(cls) + Short("b") + editProps + B({0, 0, 0}));
  };
  struct Case {
    std::string bytes;
    const char* expected;
  } cases[] = {
      {form(Prop("Width", Str("wide"))), "EReadError: Error reading b.Width: Invalid property value"},
      {form(Prop("Align", Ident("alNowhere"))), "EReadError: Error reading b.Align: Invalid property value"},
      {form(Prop("Options", B({vaSet}) + Short("toHuge") + B({0}))),
       "EReadError: Error reading b.Options: Invalid property element: toHuge"},
      {form(Prop("MaxLength", Int32(40000))), "EReadError: Error reading b.MaxLength: Invalid property value"},
      {form(Prop("Items.Strings", Int8(1))), "EReadError: Error reading b.Items.Strings: Invalid property value"},
      {form("", "TNoSuchEdit"), "EClassNotFound: Class TNoSuchEdit not found"},
      {form("", "TStringList"), "EReadError: Class TStringList is not a component class"},
  };
  // TStringList is registered so that the lookup finds it; the error then changes from
  // class-not-found to not-a-component.
  RegisterClass(TStringList::StaticClassInfo());
  for (const auto& c : cases) {
    TTestPanel panel(nullptr);
    EXPECT_EQ(ErrorOf([&] { ReadComponentRes(c.bytes, panel); }), c.expected);
    // After any failure the panel has no components, no children and no loading state, so a
    // partial read is undone.
    EXPECT_EQ(panel.ComponentCount(), 0);
    EXPECT_TRUE(panel.Children().empty());
    EXPECT_EQ(panel.ComponentState() & (csLoading | csReading), 0);
  }
}

TEST_F(FormStreamComponents, CreateComponentMakesTheRootFromItsClass) {
  TComponent owner(nullptr);
  TFormComponent rec = ReadFormResource(ForeignForm()).Root;
  // The class is taken from the record's class name, and the result is owned by owner, with the
  // streamed name and its one child, edName.
  TComponent* made = CreateComponent(rec, &owner);
  ASSERT_NE(dynamic_cast<TTestPanel*>(made), nullptr);
  EXPECT_EQ(made->Owner(), &owner);
  EXPECT_EQ(made->Name(), u"pnlWork");
  EXPECT_EQ(made->ComponentCount(), 1);
}

}  // namespace

// Check: the XML document model keeps names, typed attributes and children as callers rely on (fixed name ids, hash buckets, type codes of the setters, getter conversions and defaults, find-or-create).
#include "forall/XmlDocument.h"
#include "forall/BinaryXml.h"
#include "rtl/Exceptions.h"
#include "rtl/SysUtils.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <functional>

using namespace forall;
using rtl::Variant;

// ---- name table ---------------------------------------------------------------

TEST(XmlNameTable, StartsWithTheFiveFixedNames) {
  // A fresh table holds the five fixed names at ids 0 to 4 and uses 4096 buckets; any id outside
  // 0..Count()-1 throws std::out_of_range.
  XmlNameTable t;
  ASSERT_EQ(t.Count(), 5);
  EXPECT_EQ(t.Name(0), u"#text");
  EXPECT_EQ(t.Name(1), u"#cdata-section");
  EXPECT_EQ(t.Name(2), u"#comment");
  EXPECT_EQ(t.Name(3), u"#document");
  EXPECT_EQ(t.Name(4), u"xml");
  EXPECT_EQ(t.BucketCount(), 4096u);
  // "xml" is found at its fixed id, so kXmlName equals 4.
  EXPECT_EQ(t.Find(u"xml"), XmlNameTable::kXmlName);
  EXPECT_THROW(t.Name(5), std::out_of_range);
  EXPECT_THROW(t.Name(-1), std::out_of_range);
}

TEST(XmlNameTable, HashIsTimes33PlusUnitWithWrapAround) {
  // The hash starts at 0, and for each UTF-16 unit it multiplies by 33, adds the unit, and wraps
  // modulo 2^32; for "A" that is 0*33+65 = 65.
  EXPECT_EQ(XmlNameTable::Hash(u""), 0u);
  EXPECT_EQ(XmlNameTable::Hash(u"A"), 65u);
  EXPECT_EQ(XmlNameTable::Hash(u"xml"), 134385u);          // (120*33+109)*33+108
  EXPECT_EQ(XmlNameTable::Hash(u"#document"), 2259443074u);  // above 2^31: unsigned
  // Long enough to wrap several times; computed independently in 64 bits.
  std::u16string longName(40, u'\xFFFF');
  uint64_t h = 0;
  // The mask keeps h below 2^32 after each step, as 32-bit unsigned wrap-around does.
  for (char16_t c : longName) h = (h * 33 + c) & 0xFFFFFFFFu;
  EXPECT_EQ(XmlNameTable::Hash(longName), uint32_t(h));
}

TEST(XmlNameTable, InternGivesNextIdsAndFindsCaseSensitively) {
  XmlNameTable t;
  // New names take the next id after the five fixed ones, and a known name returns its existing
  // id.
  EXPECT_EQ(t.Intern(u"Root"), 5);
  EXPECT_EQ(t.Intern(u"root"), 6);  // another name: case matters
  EXPECT_EQ(t.Intern(u"Root"), 5);  // known: same id, nothing added
  EXPECT_EQ(t.Count(), 7);
  // Find never adds, and a name in another case is not found.
  EXPECT_EQ(t.Find(u"ROOT"), XmlNameTable::kNoName);
  // The empty name is refused with kNoName and adds nothing, so the count stays 7.
  EXPECT_EQ(t.Intern(u""), XmlNameTable::kNoName);
  EXPECT_EQ(t.Count(), 7);
}

TEST(XmlNameTable, BucketsAgreeWithTheHashAndKeepOrderOfAddition) {
  XmlNameTable t;
  // "B@" and "Aa" have the same hash (66*33+64 == 65*33+97), so one bucket.
  int32_t b = t.Intern(u"B@");
  int32_t a = t.Intern(u"Aa");
  uint32_t bucket = XmlNameTable::Hash(u"Aa") % 4096;
  ASSERT_TRUE(t.Buckets().count(bucket));
  EXPECT_EQ(t.Buckets().at(bucket), (std::vector<int32_t>{b, a}));
  EXPECT_EQ(t.Find(u"Aa"), a);
  EXPECT_EQ(t.Find(u"B@"), b);
  // Every id sits in exactly the bucket its name hashes to.
  size_t listed = 0;
  // The number of ids over all buckets must equal Count(), so no id is missing or listed twice.
  for (const auto& [bk, ids] : t.Buckets())
    for (int32_t id : ids) {
      EXPECT_EQ(XmlNameTable::Hash(t.Name(id)) % t.BucketCount(), bk) << rtl::Utf16ToUtf8(t.Name(id));
      ++listed;
    }
  EXPECT_EQ(listed, size_t(t.Count()));
}

TEST(XmlNameTable, FromNamesRebuildsTheIndexForAnyBucketCount) {
  // With a single bucket every id lands in bucket 0, and the repeated "A" keeps both ids 5 and 6,
  // giving 8 names.
  XmlNameTable t = XmlNameTable::FromNames({u"#text", u"#cdata-section", u"#comment", u"#document", u"xml", u"A", u"A", u"B"}, 1);
  EXPECT_EQ(t.BucketCount(), 1u);
  EXPECT_EQ(t.Count(), 8);
  EXPECT_EQ(t.Find(u"A"), 5);  // a repeated name: the first id
  // Interning a name already there returns its id (7 for "B") without adding.
  EXPECT_EQ(t.Intern(u"B"), 7);
  ASSERT_EQ(t.Buckets().size(), 1u);
  EXPECT_EQ(t.Buckets().at(0).size(), 8u);
}

TEST(XmlNameTable, FromNamesRefusesATableWithoutTheFixedNamesFirst) {
  // The list must start with all five fixed names in order and in exact case; a short list, or
  // "#Document" in place of "#document", throws std::invalid_argument.
  EXPECT_THROW(XmlNameTable::FromNames({u"#text", u"xml"}, 1), std::invalid_argument);
  EXPECT_THROW(XmlNameTable::FromNames({u"#text", u"#cdata-section", u"#comment", u"#Document", u"xml"}, 1),
               std::invalid_argument);
}

TEST(XmlNameTable, NamesStayWhereTheyAreWhileTheTableGrows) {
  XmlNameTable t;
  std::vector<const WideString*> seen;
  for (int i = 0; i < 3000; ++i) {
    int32_t id = t.Intern(u"name" + rtl::IntToStrW(i));
    // The address of each name is kept, so references from Name must stay valid while 3000 more
    // names are interned.
    seen.push_back(&t.Name(id));
  }
  for (int i = 0; i < 3000; ++i) {
    // Interned ids start at 5, so name i sits at id 5 + i.
    EXPECT_EQ(&t.Name(5 + i), seen[size_t(i)]) << i;
    ASSERT_EQ(*seen[size_t(i)], u"name" + rtl::IntToStrW(i));
  }
  // A moved table keeps them too, and its look-ups still see them.
  XmlNameTable moved(std::move(t));
  // Id 2004 is name1999 (5 + 1999), and name2999 is id 3004.
  EXPECT_EQ(&moved.Name(2004), seen[1999]);
  EXPECT_EQ(moved.Find(u"name2999"), 3004);
}

TEST(XmlNameTable, LookUpsAgreeWhileTheTableGrowsFromAFewNamesToMany) {
  // Few names are scanned, many go through an index built on the way: ids
  // must not change when the table crosses from one to the other.
  std::vector<WideString> names = {u"#text", u"#cdata-section", u"#comment", u"#document", u"xml", u"Dup", u"Dup"};
  // Seven buckets, and "Dup" at both 5 and 6; Find must keep giving the first id whichever way
  // look-ups are done.
  XmlNameTable t = XmlNameTable::FromNames(names, 7);
  EXPECT_EQ(t.Find(u"Dup"), 5);
  std::vector<int32_t> ids;
  for (int i = 0; i < 200; ++i) {
    WideString n = u"N" + rtl::IntToStrW(i);
    ids.push_back(t.Intern(n));
    // After each addition, the new name, the duplicate and the first added name must all still
    // resolve to their ids.
    EXPECT_EQ(t.Find(n), ids.back());
    EXPECT_EQ(t.Find(u"Dup"), 5) << "after " << i;
    EXPECT_EQ(t.Find(u"N0"), ids.front()) << "after " << i;
  }
  // Interning again returns the same ids, and the total is 7 + 200 = 207 names.
  for (int i = 0; i < 200; ++i) EXPECT_EQ(t.Intern(u"N" + rtl::IntToStrW(i)), ids[size_t(i)]);
  EXPECT_EQ(t.Count(), 207);
  EXPECT_EQ(t.Find(u"absent"), XmlNameTable::kNoName);
}

// ---- attributes ---------------------------------------------------------------

TEST(XmlAttributes, SettersGiveTheirTypeCodes) {
  struct Case {
    const char* what;
    std::function<void(XmlElement&)> set;
    rtl::VarType type;
  };
  const Case cases[] = {
      {"text", [](XmlElement& e) { e.SetAttr(u"a", u"x"); }, rtl::varOleStr},
      {"int", [](XmlElement& e) { e.SetIntAttr(u"a", 7); }, rtl::varInteger},
      {"bool", [](XmlElement& e) { e.SetBoolAttr(u"a", true); }, rtl::varBoolean},
      {"float", [](XmlElement& e) { e.SetFloatAttr(u"a", 1.5); }, rtl::varDouble},
      {"int64", [](XmlElement& e) { e.SetInt64Attr(u"a", 1LL << 40); }, rtl::varInt64},
      {"hex", [](XmlElement& e) { e.SetHexAttr(u"a", 0xBEEF); }, rtl::varString},
  };
  // Each case sets attribute "a" through one setter on a fresh element and checks the Variant type
  // code stored.
  for (const auto& c : cases) {
    XmlElement e(u"E");
    c.set(e);
    ASSERT_TRUE(e.FindAttr(u"a").has_value()) << c.what;
    EXPECT_EQ(e.FindAttr(u"a")->Type(), c.type) << c.what;
  }
  XmlElement e(u"E");
  e.SetHexAttr(u"h", 0xBEEF);
  // The hex setter stores eight upper-case digits, zero-padded, as 8-bit text (varString), and
  // GetHexAttr parses them back.
  EXPECT_EQ(e.FindAttr(u"h")->RawAnsi(), "0000BEEF");
  EXPECT_EQ(e.GetHexAttr(u"h"), 0xBEEFu);
}

TEST(XmlAttributes, SettingAgainReplacesInPlaceAndKeepsOrder) {
  XmlElement e(u"E");
  // Setting an existing name replaces value and type in its slot, and removing shifts later
  // attributes forward.
  e.SetAttr(u"first", u"1");
  e.SetIntAttr(u"second", 2);
  e.SetAttr(u"third", u"3");
  e.SetBoolAttr(u"second", false);  // another type, same place
  ASSERT_EQ(e.AttributeCount(), 3u);
  EXPECT_EQ(e.Attributes()[0].name(), u"first");
  EXPECT_EQ(e.Attributes()[1].name(), u"second");
  EXPECT_EQ(e.Attributes()[1].value().Type(), rtl::varBoolean);
  EXPECT_EQ(e.Attributes()[2].name(), u"third");
  EXPECT_TRUE(e.RemoveAttr(u"first"));
  EXPECT_FALSE(e.RemoveAttr(u"first"));
  EXPECT_EQ(e.Attributes()[0].name(), u"second");

  // The readers' bulk form follows the same rule.
  e.SetAttrValues({{u"third", Variant(int32_t(30))}, {u"fourth", Variant(u"4")}, {u"fourth", Variant(u"44")}});
  ASSERT_EQ(e.AttributeCount(), 3u);
  EXPECT_EQ(e.GetIntAttr(u"third"), 30);
  EXPECT_EQ(e.Attributes()[2].name(), u"fourth");
  EXPECT_EQ(e.GetAttr(u"fourth"), u"44");
}

TEST(XmlAttributes, BulkSettingGivesWhatSettingOneByOneGives) {
  // Few and many attributes, on a fresh element and on one that has some:
  // repeated names keep their first place and take the last value.
  for (size_t count : {3u, 12u, 40u}) {
    for (bool fresh : {true, false}) {
      SCOPED_TRACE(std::to_string(count) + (fresh ? " fresh" : " with some"));
      std::vector<XmlAttribute> attrs;
      for (size_t i = 0; i < count; ++i) {
        // Names repeat: the suffix is i % (count / 2 + 1), so for 12 attributes a0..a6 come up
        // once or twice, and for 3 only a0 and a1.
        WideString name = u"a" + rtl::Utf8ToUtf16(std::to_string(i % (count / 2 + 1)));
        attrs.push_back({name, Variant(int32_t(i))});
      }
      XmlElement bulk(u"E"), single(u"E");
      if (!fresh)
        for (XmlElement* e : {&bulk, &single}) {
          e->SetAttr(u"a1", u"old");
          e->SetAttr(u"before", u"b");
        }
      for (const XmlAttribute& a : attrs) single.SetAttrValue(a.name, a.value);
      bulk.SetAttrValues(attrs);
      ASSERT_EQ(bulk.AttributeCount(), single.AttributeCount());
      for (size_t i = 0; i < bulk.AttributeCount(); ++i) {
        EXPECT_EQ(bulk.Attributes()[i].name(), single.Attributes()[i].name());
        // Names and values must match slot for slot.
        EXPECT_TRUE(bulk.Attributes()[i].value() == single.Attributes()[i].value());
      }
    }
  }
}

TEST(XmlAttributes, GettersReturnTheDefaultWhenAbsent) {
  XmlElement e(u"E");
  // Each getter returns its default when the name is absent; without a default, GetAttr gives
  // empty text.
  EXPECT_EQ(e.GetAttr(u"x"), u"");
  EXPECT_EQ(e.GetAttr(u"x", u"dflt"), u"dflt");
  EXPECT_EQ(e.GetIntAttr(u"x", -1), -1);
  EXPECT_EQ(e.GetBoolAttr(u"x", true), true);
  EXPECT_EQ(e.GetFloatAttr(u"x", 2.5), 2.5);
  EXPECT_EQ(e.GetInt64Attr(u"x", -7), -7);
  EXPECT_EQ(e.GetHexAttr(u"x", 0x10), 0x10u);
  EXPECT_FALSE(e.HasAttr(u"x"));
  // Upper-case "X" is another attribute, so "x" is still absent.
  e.SetAttr(u"X", u"5");  // names are case-sensitive
  EXPECT_EQ(e.GetIntAttr(u"x", -1), -1);
}

// Each getter over stored values of several types.
template <typename T>
struct GetterCase {
  // Value stored in attribute "a" before the getter runs.
  Variant stored;
  T expected;
};

// Runs the getter on a fresh element per case; the failure message names the getter, the stored
// type code, and the case index taken by pointer difference.
template <typename T, typename Get>
void CheckGetter(const char* getter, const std::vector<GetterCase<T>>& cases, Get get) {
  for (const auto& c : cases) {
    XmlElement e(u"E");
    e.SetAttrValue(u"a", c.stored);
    EXPECT_EQ(get(e), c.expected) << getter << " of type " << int(c.stored.Type()) << " case #" << (&c - cases.data());
  }
}

TEST(XmlAttributes, GettersConvertTheStoredValue) {
  // Booleans become "True"/"False", doubles take their shortest form with E notation at 1e15 and
  // 1e-5, currency is scaled by 10000 (12345 gives 1.2345), and an empty Variant gives empty text.
  CheckGetter<std::u16string>("GetAttr",
                              {{Variant(u"é€"), u"é€"},
                               {Variant(int32_t(-5)), u"-5"},
                               {Variant(int64_t(1) << 40), u"1099511627776"},
                               {Variant(true), u"True"},
                               {Variant(false), u"False"},
                               {Variant(2.5), u"2.5"},
                               {Variant(0.1), u"0.1"},
                               {Variant(1e15), u"1E15"},
                               {Variant(0.00001), u"1E-5"},
                               {Variant::FromCurrencyScaled(12345), u"1.2345"},
                               {Variant::FromAnsi("0000BEEF"), u"0000BEEF"},
                               {Variant::FromWord(65535), u"65535"},
                               {Variant(), u""}},
                              [](XmlElement& e) { return e.GetAttr(u"a"); });
  // Blanks around the digits are skipped and "$" or "0x" mark hex; a boolean true gives -1, and
  // 2.5 rounds to 2 as "3.5" rounds to 4.
  CheckGetter<int32_t>("GetIntAttr",
                       {{Variant(u"42"), 42},
                        {Variant(u" -7 "), -7},
                        {Variant(u"$FF"), 255},
                        {Variant(u"0x10"), 16},
                        {Variant(u"3.5"), 4},  // a float text rounds, half to even
                        {Variant(u"2,5"), 2},  // stored numbers accept "," as well
                        {Variant(u"True"), -1},
                        {Variant(true), -1},
                        {Variant(2.5), 2},
                        {Variant(uint32_t(0xFFFFFFFF)), -1},  // the 32-bit pattern
                        {Variant(), 0}},
                       [](XmlElement& e) { return e.GetIntAttr(u"a"); });
  // The full 64-bit range is reached, including INT64_MIN from text.
  CheckGetter<int64_t>("GetInt64Attr",
                       {{Variant(int64_t(1) << 40), int64_t(1) << 40},
                        {Variant(u"-9223372036854775808"), INT64_MIN},
                        {Variant(int32_t(-3)), -3}},
                       [](XmlElement& e) { return e.GetInt64Attr(u"a"); });
  // Text may use "," as the decimal separator, and currency and single values convert too.
  CheckGetter<double>("GetFloatAttr",
                      {{Variant(u"2,5"), 2.5},
                       {Variant(u"1E3"), 1000.0},
                       {Variant(int32_t(7)), 7.0},
                       {Variant::FromCurrencyScaled(12345), 1.2345},
                       {Variant::FromSingle(0.5f), 0.5}},
                      [](XmlElement& e) { return e.GetFloatAttr(u"a"); });
  // Text "true"/"false" is read in any case; for digits 0 is false and any other number true; an
  // empty Variant gives false.
  CheckGetter<bool>("GetBoolAttr",
                    {{Variant(u"true"), true},
                     {Variant(u"FALSE"), false},
                     {Variant(u"0"), false},
                     {Variant(u"2"), true},
                     {Variant(int32_t(0)), false},
                     {Variant(true), true},
                     {Variant(), false}},
                    [](XmlElement& e) { return e.GetBoolAttr(u"a"); });
  // Text is read as hexadecimal ("ff" gives 255), but an integer value is taken as it is (16 stays
  // 16).
  CheckGetter<uint32_t>("GetHexAttr",
                        {{Variant::FromAnsi("0000BEEF"), 0xBEEFu}, {Variant(u"ff"), 0xFFu}, {Variant(int32_t(16)), 16u}},
                        [](XmlElement& e) { return e.GetHexAttr(u"a"); });

  XmlElement e(u"E");
  e.SetInt64Attr(u"big", int64_t(1) << 40);
  // 2^40 does not fit 32 bits, so the getter throws instead of truncating.
  EXPECT_THROW(e.GetIntAttr(u"big"), rtl::EVariantError);  // does not fit 32 bits
}

// A value that can't be converted throws EVariantError: a word as number, boolean or hex, Null as
// text, or a byte array as integer.
TEST(XmlAttributes, UnconvertibleValuesRaise) {
  XmlElement e(u"E");
  e.SetAttr(u"word", u"xyz");
  EXPECT_THROW(e.GetIntAttr(u"word"), rtl::EVariantError);
  EXPECT_THROW(e.GetFloatAttr(u"word"), rtl::EVariantError);
  EXPECT_THROW(e.GetBoolAttr(u"word"), rtl::EVariantError);
  EXPECT_THROW(e.GetHexAttr(u"word"), rtl::EVariantError);
  e.SetAttrValue(u"null", Variant::Null());
  EXPECT_THROW(e.GetAttr(u"null"), rtl::EVariantError);
  e.SetAttrValue(u"bytes", Variant::FromBytes({1, 2}));
  EXPECT_THROW(e.GetIntAttr(u"bytes"), rtl::EVariantError);
  try {
    e.GetIntAttr(u"word");
  } catch (const rtl::EVariantError& err) {
    // The message names both the stored type and the target type.
    EXPECT_STREQ(err.what(), "Could not convert variant of type (OleStr) into type (Integer)");
  }
}

// ---- children -----------------------------------------------------------------

TEST(XmlChildren, FindFindOrCreateAppendRemove) {
  XmlElement parent(u"P");
  // Children of every kind share one list: the comment at 0, A at 1, the text at 2 and the second
  // A at 3.
  parent.AppendComment(u"c");
  XmlElement& a = parent.AppendElement(u"A");
  parent.AppendText(Variant(u"t"));
  XmlElement& a2 = parent.AppendElement(u"A");
  EXPECT_EQ(parent.ChildCount(), 4u);
  // Only elements of exactly that name match, and the first one is returned.
  EXPECT_EQ(parent.FindChild(u"A"), &a);  // the first of that name
  EXPECT_EQ(parent.FindChild(u"a"), nullptr);
  // An existing match is returned without adding; a new name is appended at the end, here at index
  // 4.
  EXPECT_EQ(&parent.FindOrCreateChild(u"A"), &a);
  EXPECT_EQ(parent.ChildCount(), 4u);
  XmlElement& b = parent.FindOrCreateChild(u"B");
  EXPECT_EQ(parent.ChildCount(), 5u);
  EXPECT_EQ(&parent.Child(4), static_cast<XmlNode*>(&b));
  // Only element children are listed, in document order.
  EXPECT_EQ(parent.ChildElements(), (std::vector<XmlElement*>{&a, &a2, &b}));
  EXPECT_EQ(parent.Child(0).Kind(), XmlNodeKind::Comment);
  // A cast to the wrong kind gives nullptr, and the matching one gives the typed node.
  EXPECT_EQ(parent.Child(0).AsElement(), nullptr);
  EXPECT_EQ(parent.Child(2).AsText()->Value(), Variant(u"t"));

  EXPECT_TRUE(parent.RemoveChild(a));
  // Inner is a child of a2, not of parent, so removal fails and nothing changes.
  EXPECT_FALSE(parent.RemoveChild(a2.AppendElement(u"Inner")));  // not a direct child
  EXPECT_EQ(parent.FindChild(u"A"), &a2);
  // Removes the comment at index 0; an index equal to ChildCount() then throws out_of_range.
  parent.RemoveChild(size_t(0));
  EXPECT_EQ(parent.ChildCount(), 3u);
  EXPECT_THROW(parent.RemoveChild(size_t(3)), std::out_of_range);
}

TEST(XmlDocument, CreateWritesTheDeclarationThenTheRoot) {
  // The declaration comes first, as an "xml" processing instruction with the version and utf-8
  // encoding, and the root element second.
  XmlDocument doc = XmlDocument::Create(u"TaskPlugin", u"1.0");
  ASSERT_EQ(doc.ChildCount(), 2u);
  const XmlProcessingInstruction* decl = doc.Child(0).AsProcessingInstruction();
  ASSERT_NE(decl, nullptr);
  EXPECT_EQ(decl->Target(), u"xml");
  EXPECT_EQ(decl->Data(), u"version=\"1.0\" encoding=\"utf-8\"");
  ASSERT_NE(doc.DocumentElement(), nullptr);
  EXPECT_EQ(doc.DocumentElement()->Name(), u"TaskPlugin");

  // Passing SharedNameTable makes the second document use the very same table object.
  XmlDocument other = XmlDocument::Create(u"R", u"2.0", u"", doc.SharedNameTable());
  EXPECT_EQ(other.Child(0).AsProcessingInstruction()->Data(), u"version=\"2.0\" encoding=\"utf-8\"");
  EXPECT_EQ(&other.NameTable(), &doc.NameTable());  // created together, one table

  // A second top-level element (the attribute bag's "Node") is not the root.
  doc.AppendElement(u"Node");
  EXPECT_EQ(doc.DocumentElement()->Name(), u"TaskPlugin");
  // Clear removes every child, so no document element remains.
  doc.Clear();
  EXPECT_EQ(doc.ChildCount(), 0u);
  EXPECT_EQ(doc.DocumentElement(), nullptr);
}

// ---- storage ------------------------------------------------------------------

TEST(XmlStorage, NamesAreSharedThroughTheTableNotCopiedPerNode) {
  // Equal names refer to one string in the table, for element and attribute names alike, and still
  // do after a SaveXmlToBytes and LoadXmlFromBytes round trip.
  XmlDocument doc = XmlDocument::Create(u"R");
  XmlElement& a = doc.DocumentElement()->AppendElement(u"Item");
  XmlElement& b = doc.DocumentElement()->AppendElement(u"Item");
  a.SetIntAttr(u"Index", 1);
  b.SetIntAttr(u"Index", 2);
  EXPECT_EQ(&a.Name(), &b.Name());
  EXPECT_EQ(&a.Name(), &doc.NameTable().Name(doc.NameTable().Find(u"Item")));
  EXPECT_EQ(&a.Attributes()[0].name(), &b.Attributes()[0].name());

  XmlDocument loaded;
  LoadXmlFromBytes(loaded, SaveXmlToBytes(doc));
  const auto items = loaded.DocumentElement()->ChildElements();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(&items[0]->Name(), &items[1]->Name());
  EXPECT_EQ(items[1]->GetIntAttr(u"Index"), 2);
}

// Node pointers must stay valid as the root gains 10000 siblings, an element gains 100 attributes,
// and the document is moved.
TEST(XmlStorage, NodePointersStayValidWhileTheDocumentGrowsAndMoves) {
  XmlDocument doc = XmlDocument::Create(u"R");
  XmlElement* root = doc.DocumentElement();
  XmlElement* first = &root->AppendElement(u"First");
  first->SetAttr(u"a", u"kept");
  XmlText* text = &first->AppendText(Variant(u"text"));
  for (int i = 0; i < 10000; ++i) root->AppendElement(u"E").SetIntAttr(u"i", i);
  for (int i = 0; i < 100; ++i) first->SetIntAttr(u"n" + rtl::IntToStrW(i), i);  // its list grows
  EXPECT_EQ(root->Child(0).AsElement(), first);
  EXPECT_EQ(first->GetAttr(u"a"), u"kept");
  EXPECT_EQ(text->Value(), Variant(u"text"));

  XmlDocument moved(std::move(doc));
  // Move construction hands over the nodes themselves: the root pointer is unchanged.
  EXPECT_EQ(moved.DocumentElement(), root);
  EXPECT_EQ(first->GetIntAttr(u"n99"), 99);
  // The document moved from stays usable, empty.
  EXPECT_EQ(doc.ChildCount(), 0u);  // NOLINT(bugprone-use-after-move)
  // Appending to the moved-from document gives it a new root.
  doc.AppendElement(u"Again").SetAttr(u"x", u"y");
  EXPECT_EQ(doc.DocumentElement()->GetAttr(u"x"), u"y");
}

TEST(XmlStorage, MoveAssignmentKeepsNodesAndLeavesTheSourceUsableOnItsTable) {
  // The target held a loaded tree and values set afterwards; the source's
  // nodes must survive the move and the source stay usable, empty.
  XmlDocument target;
  // The target starts with a loaded tree plus a long attribute set after loading.
  LoadXmlFromBytes(target, SaveXmlToBytes(XmlDocument::Create(u"Old")));
  target.DocumentElement()->SetAttr(u"edited", WideString(200, u'x'));
  XmlDocument source = XmlDocument::Create(u"New");
  XmlElement* root = source.DocumentElement();
  root->AppendElement(u"Child").SetAttr(u"a", u"b");
  std::shared_ptr<XmlNameTable> sourceNames = source.SharedNameTable();

  // After move assignment the target holds the source's nodes and table; the source stays empty
  // but keeps that same table.
  target = std::move(source);
  EXPECT_EQ(target.DocumentElement(), root);
  EXPECT_EQ(root->FindChild(u"Child")->GetAttr(u"a"), u"b");
  EXPECT_EQ(&target.NameTable(), sourceNames.get());
  EXPECT_EQ(source.ChildCount(), 0u);  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(&source.NameTable(), sourceNames.get());
  // A thousand appends to the source after the move must leave the nodes now in the target
  // untouched.
  for (int i = 0; i < 1000; ++i) source.AppendElement(u"Again").SetIntAttr(u"i", i);
  EXPECT_EQ(source.Child(999).AsElement()->GetIntAttr(u"i"), 999);
  EXPECT_EQ(root->FindChild(u"Child")->GetAttr(u"a"), u"b");
}

TEST(XmlStorage, EditsOfALoadedDocumentSaveAndLoadBack) {
  XmlDocument doc = XmlDocument::Create(u"R");
  XmlElement& a = doc.DocumentElement()->AppendElement(u"A");
  a.SetAttr(u"s", u"short");
  a.SetIntAttr(u"i", 1);
  a.SetValue(Variant(u"own"));
  doc.DocumentElement()->AppendElement(u"B").AppendComment(u"gone soon");
  doc.DocumentElement()->AppendElement(u"C").AppendCData(u"cdata");
  XmlDocument loaded;
  LoadXmlFromBytes(loaded, SaveXmlToBytes(doc));

  XmlElement* root = loaded.DocumentElement();
  XmlElement* la = root->FindChild(u"A");
  ASSERT_NE(la, nullptr);
  // Loaded data is edited in every way: a longer value, an added and a removed attribute, a new
  // element value, a removed child, changed CDATA and a new child.
  la->SetAttr(u"s", u"a value much longer than the one the file held");
  la->SetIntAttr(u"added", 7);
  la->RemoveAttr(u"i");
  la->SetValue(Variant(int32_t(5)));
  ASSERT_TRUE(root->RemoveChild(*root->FindChild(u"B")));
  root->FindChild(u"C")->Child(0).AsCData()->SetData(u"changed");
  root->AppendElement(u"D").SetBoolAttr(u"b", true);

  XmlDocument back;
  LoadXmlFromBytes(back, SaveXmlToBytes(loaded));
  XmlElement* r = back.DocumentElement();
  // A, C and D remain once B is removed.
  ASSERT_EQ(r->ChildCount(), 3u);
  const XmlElement* ba = r->FindChild(u"A");
  ASSERT_NE(ba, nullptr);
  // "s" keeps slot 0, and "added" takes slot 1 once "i" is gone.
  ASSERT_EQ(ba->AttributeCount(), 2u);
  EXPECT_EQ(ba->Attributes()[0].name(), u"s");
  EXPECT_EQ(ba->GetAttr(u"s"), u"a value much longer than the one the file held");
  EXPECT_EQ(ba->Attributes()[1].name(), u"added");
  EXPECT_EQ(ba->Value(), Variant(int32_t(5)));
  EXPECT_EQ(r->FindChild(u"B"), nullptr);
  EXPECT_EQ(r->FindChild(u"C")->Child(0).AsCData()->Data(), u"changed");
  EXPECT_TRUE(r->FindChild(u"D")->GetBoolAttr(u"b"));
}

TEST(XmlStorage, SettingAndRemovingOverAndOverDoesNotGrowTheDocument) {
  // A bag a script sets in a loop: replaced values and removed nodes are
  // given back, on a loaded document as on a built one.
  XmlDocument built = XmlDocument::Create(u"R");
  built.DocumentElement()->SetAttr(u"v", u"first");
  XmlDocument loaded;
  LoadXmlFromBytes(loaded, SaveXmlToBytes(built));
  // 4096 UTF-16 units, 8 KiB per copy.
  const WideString big(4096, u'x');
  for (XmlDocument* doc : {&built, &loaded}) {
    XmlElement* root = doc->DocumentElement();
    auto round = [&] {
      root->SetAttr(u"v", big);
      root->SetAttrValue(u"w", Variant(big));
      XmlElement& e = root->AppendElement(u"Tmp");
      e.SetAttr(u"t", big);
      e.AppendText(Variant(big));
      root->RemoveChild(e);
      root->SetAttr(u"gone", big);
      root->RemoveAttr(u"gone");
    };
    // Warm-up rounds let the allocator reach a steady state before measuring.
    for (int i = 0; i < 100; ++i) round();
    // uordblks is the number of bytes glibc's allocator has handed out; over 20000 rounds it may
    // grow by less than 1 MiB.
    size_t before = mallinfo2().uordblks;
    for (int i = 0; i < 20000; ++i) round();  // kept, this would be 600 MB
    size_t after = mallinfo2().uordblks;
    EXPECT_LT(after, before + (size_t(1) << 20));
    EXPECT_EQ(root->GetAttr(u"v"), big);
    EXPECT_EQ(root->ChildCount(), 0u);
  }
}

TEST(XmlStorage, CopiesAndTableChangesKeepTheNames) {
  XmlDocument source = XmlDocument::Create(u"R");
  XmlElement& deep = source.DocumentElement()->AppendElement(u"Outer");
  deep.SetAttr(u"a", u"1");
  XmlElement& inner = deep.AppendElement(u"Inner");
  inner.SetValue(Variant(int32_t(3)));
  deep.AppendComment(u"note");

  XmlDocument target;  // a table of its own
  // The copy is deep and goes into a document with its own table, so clearing the source leaves it
  // whole.
  XmlElement& copy = target.AppendElement(u"Top").AppendCopy(deep);
  source.Clear();  // the copy owns all it holds
  EXPECT_EQ(copy.Name(), u"Outer");
  EXPECT_EQ(copy.GetAttr(u"a"), u"1");
  ASSERT_EQ(copy.ChildCount(), 2u);
  EXPECT_EQ(copy.Child(0).AsElement()->Name(), u"Inner");
  EXPECT_EQ(copy.Child(0).AsElement()->Value(), Variant(int32_t(3)));
  EXPECT_EQ(copy.Child(1).AsComment()->Text(), u"note");

  auto fresh = std::make_shared<XmlNameTable>();
  fresh->Intern(u"Unrelated");  // other ids than the old table's
  // The new table has different ids, yet element and attribute names must read the same afterwards
  // and after another save and load.
  target.SetNameTable(fresh);
  EXPECT_EQ(&target.NameTable(), fresh.get());
  EXPECT_EQ(copy.Name(), u"Outer");
  EXPECT_EQ(copy.Attributes()[0].name(), u"a");
  EXPECT_EQ(copy.Child(0).AsElement()->Name(), u"Inner");
  XmlDocument back;
  LoadXmlFromBytes(back, SaveXmlToBytes(target));
  EXPECT_EQ(back.DocumentElement()->Child(0).AsElement()->Child(0).AsElement()->Name(), u"Inner");
}

// The view shows a text attribute's characters, empty text included; numbers, hex values and
// missing names give nullopt.
TEST(XmlBody, TextAttrViewShowsTextAttributesInPlaceAndNothingElse) {
  XmlDocument doc = XmlDocument::Create(u"Root");
  XmlElement& e = *doc.DocumentElement();
  e.SetAttr(u"Text", u"caf\u00e9");
  e.SetAttr(u"Empty", u"");
  e.SetIntAttr(u"Number", 7);
  e.SetHexAttr(u"Hex", 255);
  struct Case {
    const char16_t* name;
    std::optional<std::u16string> view;
  } cases[] = {{u"Text", u"caf\u00e9"}, {u"Empty", u""}, {u"Number", std::nullopt}, {u"Hex", std::nullopt},
               {u"Missing", std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(rtl::Utf16ToUtf8(c.name));
    std::optional<std::u16string_view> view = e.TextAttrView(c.name);
    ASSERT_EQ(view.has_value(), c.view.has_value());
    if (view) {
      EXPECT_EQ(std::u16string(*view), *c.view);
    }
  }
  // Loaded documents keep their texts where the view shows them too.
  XmlDocument back;
  LoadXmlFromBytes(back, SaveXmlToBytes(doc));
  EXPECT_EQ(back.DocumentElement()->TextAttrView(u"Text"), std::optional<std::u16string_view>(u"caf\u00e9"));
}

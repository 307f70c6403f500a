// Check: string lists keep sorted order with the duplicate rules, quote and parse comma and delimited text as the class library does, handle name=value lines, and load and save text files in the right encoding.
#include "rtl/StringList.h"

#include "rtl/AtomicFile.h"
#include "rtl/Exceptions.h"
#include "rtl/Streams.h"
#include "rtl/Text.h"

#include <gtest/gtest.h>

#include "TempDirTest.h"

#include <unistd.h>

#include <filesystem>

namespace fs = std::filesystem;
using namespace rtl;

namespace {

// Copies every item of an 8-bit list, in index order, into a vector so a whole list can be checked
// with one EXPECT_EQ.
std::vector<std::string> Items(const TStringList& l) {
  std::vector<std::string> v;
  for (int i = 0; i < l.Count(); ++i) v.push_back(l.Strings(i));
  return v;
}

// Wide twin of the 8-bit overload; overload resolution picks it by the list's type.
std::vector<WideString> Items(const TWideStringList& l) {
  std::vector<WideString> v;
  for (int i = 0; i < l.Count(); ++i) v.push_back(l.Strings(i));
  return v;
}

// Builds an unsorted list by adding the items in the given order. The Text check further down
// relies on the list keeping that order.
TStringList Of(std::initializer_list<const char*> items) {
  TStringList l;
  for (const char* s : items) l.Add(s);
  return l;
}

// Runs f and returns the message of any EStringListError it throws. If f returns normally, the
// result is the marker "(no exception)". Other exception types are not caught here and reach the
// test framework.
std::string MessageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EStringListError& e) {
    return e.what();
  }
  return "(no exception)";
}

// Switches the 8-bit code page for one test.
class CodePageScope {
 public:
  // Saves the current code page before switching it. The destructor then puts it back even when a
  // failed ASSERT returns from the test early.
  explicit CodePageScope(const std::string& cp) : old_(CodePage()) { SetCodePage(cp); }
  ~CodePageScope() { SetCodePage(old_); }

 private:
  // Code page that was in force when the scope began.
  std::string old_;
};

// ---- items and errors --------------------------------------------------------------

TEST(StringList, IndexErrorsNameTheIndexAndChangeNothing) {
  // Two items, so valid indices are 0 and 1; 2 and -1 lie just outside either end.
  TStringList l = Of({"a", "b"});
  // The message carries the index exactly as passed, including a negative one.
  EXPECT_EQ(MessageOf([&] { l.Strings(2); }), "List index out of bounds (2)");
  EXPECT_EQ(MessageOf([&] { l.Strings(-1); }), "List index out of bounds (-1)");
  EXPECT_EQ(MessageOf([&] { l.Delete(5); }), "List index out of bounds (5)");
  // Insert accepts indices 0..Count. On a two-item list, 3 is the first refused value, while 2 is
  // accepted below.
  EXPECT_EQ(MessageOf([&] { l.Insert(3, "x"); }), "List index out of bounds (3)");
  EXPECT_EQ(MessageOf([&] { l.SetObjects(2, nullptr); }), "List index out of bounds (2)");
  // Moving to a bad place must not lose the item on the way.
  EXPECT_EQ(MessageOf([&] { l.Move(0, 2); }), "List index out of bounds (2)");
  // Every refused call, Move included, left both items in place. The bounds are therefore checked
  // before anything is removed.
  EXPECT_EQ(Items(l), (std::vector<std::string>{"a", "b"}));
  l.Insert(2, "c");  // inserting at Count appends
  EXPECT_EQ(Items(l), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(StringList, MoveExchangeAndObjectsTravelTogether) {
  // The objects are addresses of locals. The checks compare pointers by identity only.
  int x = 1, y = 2, z = 3;
  TStringList l;
  l.AddObject("x", &x);
  l.AddObject("y", &y);
  l.AddObject("z", &z);
  // Move(0, 2) takes "x" out and places it at index 2, and the others shift down: x,y,z becomes
  // y,z,x.
  l.Move(0, 2);
  EXPECT_EQ(Items(l), (std::vector<std::string>{"y", "z", "x"}));
  // The object pointer moved together with its string.
  EXPECT_EQ(l.Objects(2), &x);
  l.Move(2, 0);
  EXPECT_EQ(Items(l), (std::vector<std::string>{"x", "y", "z"}));
  // Exchange swaps only the two end positions; "y" stays in the middle.
  l.Exchange(0, 2);
  EXPECT_EQ(Items(l), (std::vector<std::string>{"z", "y", "x"}));
  EXPECT_EQ(l.Objects(0), &z);
  // IndexOfObject finds the pointer at its position after the exchange.
  EXPECT_EQ(l.IndexOfObject(&y), 1);
  EXPECT_EQ(l.IndexOf("Y"), 1);  // not case-sensitive by default
  EXPECT_EQ(l.IndexOf("w"), -1);
}

// ---- sorting, Find and duplicates ------------------------------------------------

TEST(StringList, SortedAddKeepsOrderAndFindGivesMatchOrPlace) {
  TStringList l;
  // Sorting is on before any Add, so each item is inserted at its sorted place.
  l.SetSorted(true);
  for (const char* s : {"pear", "Apple", "fig", "banana"}) l.Add(s);
  // Order ignores case: "Apple" comes before "banana" although uppercase letters have lower codes.
  EXPECT_EQ(Items(l), (std::vector<std::string>{"Apple", "banana", "fig", "pear"}));
  int index = -1;
  // On a hit, Find returns true and sets index to the match, with case ignored.
  EXPECT_TRUE(l.Find("FIG", index));
  EXPECT_EQ(index, 2);
  // On a miss, index is the insertion place: "cherry" falls between "banana" (1) and "fig" (2),
  // giving 2.
  EXPECT_FALSE(l.Find("cherry", index));
  EXPECT_EQ(index, 2);
  // A string after every item gives Count, here 4.
  EXPECT_FALSE(l.Find("zucchini", index));
  EXPECT_EQ(index, 4);
  EXPECT_EQ(l.IndexOf("BANANA"), 1);
}

TEST(StringList, DuplicatesRuleOfASortedList) {
  // One duplicates rule and case setting, the items expected at the end, and whether the third Add
  // must throw.
  struct Case {
    TDuplicates dup;
    bool caseSensitive;
    std::vector<std::string> expected;
    bool raises;
  };
  const Case cases[] = {
      {dupIgnore, false, {"apple", "kiwi"}, false},
      {dupAccept, false, {"APPLE", "apple", "kiwi"}, false},
      {dupError, false, {"apple", "kiwi"}, true},
      {dupError, true, {"APPLE", "apple", "kiwi"}, false},  // differs only in case: not a duplicate
  };
  for (const auto& c : cases) {
    // Tags any failure with the numeric rule so the failing case can be told apart.
    SCOPED_TRACE(int(c.dup));
    TStringList l;
    l.SetSorted(true);
    l.SetCaseSensitive(c.caseSensitive);
    l.SetDuplicates(c.dup);
    l.Add("kiwi");
    l.Add("apple");
    // The sentinel -2 is only checked when Add returned normally.
    int index = -2;
    std::string error = MessageOf([&] { index = l.Add("APPLE"); });
    if (c.raises) {
      EXPECT_EQ(error, "List does not allow duplicates");
    } else {
      EXPECT_EQ(error, "(no exception)");
      // The result is 0 in each non-raising case. For dupIgnore it is the existing "apple". For
      // dupAccept the new "APPLE" goes before the equal "apple". Case-sensitively, "APPLE" sorts
      // before lowercase.
      EXPECT_EQ(index, 0);
    }
    // A refused Add leaves the list exactly as it was.
    EXPECT_EQ(Items(l), c.expected);
  }
}

TEST(StringList, UnsortedListAcceptsDuplicatesWhateverTheRule) {
  TStringList l;
  // Sorted is off, so the dupError rule is not applied and both Adds succeed.
  l.SetDuplicates(dupError);
  l.Add("a");
  l.Add("a");
  EXPECT_EQ(l.Count(), 2);
}

TEST(StringList, FindWithAcceptedDuplicatesGivesTheFirst) {
  TStringList l;
  l.SetSorted(true);
  l.SetDuplicates(dupAccept);
  // Without case, four of the six items equal "b". They sort into one run after "a", so the run
  // spans indices 1 to 4.
  for (const char* s : {"b", "a", "b", "c", "B", "b"}) l.Add(s);
  int index = -1;
  ASSERT_TRUE(l.Find("b", index));
  // Find reports the first item of the equal run, not an arbitrary one.
  EXPECT_EQ(index, 1);
}

TEST(StringList, SortedListRefusesPositionalChanges) {
  // Built unsorted; SetSorted(true) then sorts the existing items in place.
  TStringList l = Of({"b", "a"});
  l.SetSorted(true);
  EXPECT_EQ(Items(l), (std::vector<std::string>{"a", "b"}));
  // Each of these position-based calls would break sorted order, so each must raise the same
  // error.
  for (auto op : std::vector<std::function<void()>>{[&] { l.Insert(0, "z"); }, [&] { l.SetStrings(0, "z"); },
                                                   [&] { l.Move(0, 1); }, [&] { l.Exchange(0, 1); }})
    EXPECT_EQ(MessageOf(op), "Operation not allowed on sorted list");
  // None of the refused calls changed the list.
  EXPECT_EQ(Items(l), (std::vector<std::string>{"a", "b"}));
}

TEST(StringList, CaseSensitivityDecidesOrderAndSwitchingResorts) {
  TStringList l = Of({"b", "B", "a", "A"});
  l.SetSorted(true);  // stable: equal strings keep their order
  // Without case, "a" and "A" are equal and keep their insertion order; so do "b" and "B".
  EXPECT_EQ(Items(l), (std::vector<std::string>{"a", "A", "b", "B"}));
  // Turning case sensitivity on re-sorts by code, so both capitals come before the lowercase
  // letters: A,B,a,b.
  l.SetCaseSensitive(true);
  EXPECT_EQ(Items(l), (std::vector<std::string>{"A", "B", "a", "b"}));
  int index;
  EXPECT_TRUE(l.Find("a", index));
  // "a" is now found after both capitals.
  EXPECT_EQ(index, 2);
  // "C" belongs after "B" (1) and before "a" (2), so its insertion place is 2.
  EXPECT_FALSE(l.Find("C", index));
  EXPECT_EQ(index, 2);
}

TEST(StringList, NonAsciiLettersCompareWithoutCase) {
  // The wide list is sorted and case-insensitive by default here.
  TWideStringList w;
  w.SetSorted(true);
  for (const char* s : {"Zebra", "äpfel", "Ärger", "apfel"}) w.Add(W(s));
  // The upper and lower forms of a non-ASCII letter find the same item.
  EXPECT_EQ(w.IndexOf(W("ÄPFEL")), w.IndexOf(W("äpfel")));
  EXPECT_GE(w.IndexOf(W("ÄPFEL")), 0);
  EXPECT_EQ(w.IndexOf(W("ärger")), w.IndexOf(W("Ärger")));
  // Folded text orders by code point: letters with accents after "z".
  EXPECT_EQ(Items(w), (std::vector<WideString>{W("apfel"), W("Zebra"), W("äpfel"), W("Ärger")}));
  // The 8-bit list reads its bytes in the code page (UTF-8 here), and its
  // ASCII short cut orders as the full comparison does.
  TStringList a;
  // Five Adds give four items. The default duplicates rule drops the second spelling that differs
  // from "Äb" only in case.
  a.SetSorted(true);
  for (const char* s : {"_x", "Äb", "a", "B", "ÄB"}) a.Add(s);
  // "_x" sorts first. This matches comparing case-folded lowercase text, where "_" (95) is below
  // "a" (97).
  EXPECT_EQ(Items(a), (std::vector<std::string>{"_x", "a", "B", "Äb"}));
  // A lookup in different case finds the kept item at index 3.
  EXPECT_EQ(a.IndexOf("äB"), 3);
}

TEST(StringList, CustomSortIsStableAndCarriesObjects) {
  int one = 1;
  TStringList l = Of({"ccc", "a", "bb", "dd", "e"});
  l.SetObjects(2, &one);
  // The comparator receives two indices into the list being sorted and returns their length
  // difference, which is negative, zero or positive.
  l.CustomSort([](TStringList& list, int i, int j) {
    return int(list.Strings(i).size()) - int(list.Strings(j).size());
  });
  // Equal lengths keep their input order ("a" before "e", "bb" before "dd"). The object set on
  // "bb" is still with "bb", which lands at index 2.
  EXPECT_EQ(Items(l), (std::vector<std::string>{"a", "e", "bb", "dd", "ccc"}));
  EXPECT_EQ(l.Objects(2), &one);
  // A comparison that contradicts itself still yields every item once.
  l.CustomSort([](TStringList&, int i, int j) { return (i * 7 + j) % 3 - 1; });
  // The order after this comparison is not checked. The items are sorted into a copy and compared
  // as a set of values.
  std::vector<std::string> got = Items(l);
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"a", "bb", "ccc", "dd", "e"}));
}

// ---- comma and delimited text ------------------------------------------------

TEST(StringList, CommaTextQuotesWhatNeedsIt) {
  // Items are quoted when they contain a space, quote, comma or control character. An empty item
  // is left bare among others. A single empty item is quoted, because empty text parses to no
  // items.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"a", "b c", "d\"e", ""}, "a,\"b c\",\"d\"\"e\","},
      {{"a,b"}, "\"a,b\""},
      {{""}, "\"\""},
      {{}, ""},
      {{"x", "", "y"}, "x,,y"},
      {{"tab\there"}, "\"tab\there\""},
      {{"über", "x"}, "über,x"},  // bytes above 127 are not control characters
  };
  for (const auto& [items, text] : cases) {
    TStringList l;
    for (const auto& s : items) l.Add(s);
    EXPECT_EQ(l.CommaText(), text);
    TStringList back;
    // Parsing the produced text must give back the same items, which ties the quoting rules to the
    // parsing rules.
    back.SetCommaText(text);
    EXPECT_EQ(Items(back), items) << text;
  }
}

TEST(StringList, CommaTextParsing) {
  // A trailing comma yields an empty last item, but a comma followed only by spaces yields none. A
  // closing quote ends an item even when text follows it. An unterminated quote takes the rest of
  // the text.
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"a b,c", {"a", "b", "c"}},  // unquoted text also splits at spaces
      {"  \"q\" ,  r  ", {"q", "r"}},
      {"\"a\"\"b\"", {"a\"b"}},
      {"a,", {"a", ""}},
      {",a", {"", "a"}},
      {"a, ", {"a"}},
      {"\"a\"b", {"a", "b"}},
      {"\"unterminated", {"unterminated"}},
      {"\"\"", {""}},
      {"", {}},
      {std::string("a\0b", 3), {"a", "b"}},  // an embedded NUL separates like a control character
  };
  for (const auto& [text, items] : cases) {
    TStringList l;
    l.SetCommaText(text);
    EXPECT_EQ(Items(l), items) << text;
  }
}

TEST(StringList, DelimitedTextUsesItsOwnDelimiterAndQuote) {
  // This list uses ';' as delimiter and a single quote as quote character.
  TWideStringList l;
  l.SetDelimiter(u';');
  l.SetQuoteChar(u'\'');
  for (const char* s : {"a b", "c;d", "it's", "e,f"}) l.Add(W(s));
  // "a b" (space), "c;d" (delimiter) and "it's" (quote, doubled) are quoted. "e,f" is bare because
  // the comma is not the delimiter here.
  EXPECT_EQ(l.DelimitedText(), W("'a b';'c;d';'it''s';e,f"));
  // CommaText ignores both settings and always uses a comma and double quotes, so now only "e,f"
  // and "a b" need quoting.
  EXPECT_EQ(l.CommaText(), W("\"a b\",c;d,it's,\"e,f\""));
  TWideStringList back;
  back.SetDelimiter(u';');
  back.SetQuoteChar(u'\'');
  // Reading back with the same settings must restore the items; Equals compares them in order.
  back.SetDelimitedText(l.DelimitedText());
  EXPECT_TRUE(back.Equals(l));
}

// ---- text and name=value lines -------------------------------------------------

TEST(StringList, TextSplitsAtEveryLineBreakAndEndsEachLine) {
  // CR LF, a lone LF and a lone CR each end a line, and a final break adds no empty item. "\n\r"
  // counts as two breaks, so LF then CR is not one break.
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"a\r\nb\nc\rd\r\n", {"a", "b", "c", "d"}},
      {"a\r\n\r\n", {"a", ""}},
      {"\n\r", {"", ""}},
      {"x", {"x"}},
      {"", {}},
  };
  for (const auto& [text, items] : cases) {
    TStringList l;
    l.SetText(text);
    EXPECT_EQ(Items(l), items) << text;
  }
  // Text ends every item with CR LF, the last one included.
  EXPECT_EQ(Of({"a", "", "b"}).Text(), "a\r\n\r\nb\r\n");
  // An empty list gives empty text with no break.
  EXPECT_EQ(Of({}).Text(), "");
}

TEST(StringList, RefusedTextLeavesTheListAsItWas) {
  TStringList l;
  l.SetSorted(true);
  l.SetDuplicates(dupError);
  l.Add("keep");
  // "A" equals "a" without case, so the whole SetText is refused.
  EXPECT_EQ(MessageOf([&] { l.SetText("a\r\nb\r\nA\r\n"); }), "List does not allow duplicates");
  // The earlier content survives, so the refusal happens before the old items are replaced.
  EXPECT_EQ(Items(l), (std::vector<std::string>{"keep"}));
}

TEST(StringList, NamesAndValues) {
  TStringList l = Of({"Width=10", "noseparator", "Title=a=b", "Empty="});
  EXPECT_EQ(l.Names(0), "Width");
  // A line without the separator has an empty name.
  EXPECT_EQ(l.Names(1), "");
  // Names are matched without case.
  EXPECT_EQ(l.Values("WIDTH"), "10");
  // The value is everything after the first '=', so a later '=' stays in the value.
  EXPECT_EQ(l.Values("Title"), "a=b");
  // A line without '=' has no name to match, so looking up its text finds nothing.
  EXPECT_EQ(l.Values("noseparator"), "");
  EXPECT_EQ(l.Values("missing"), "");
  EXPECT_EQ(l.ValueFromIndex(2), "a=b");
  EXPECT_EQ(l.ValueFromIndex(1), "");
  // IndexOfName matches "Empty=" without case, at index 3.
  EXPECT_EQ(l.IndexOfName("empty"), 3);

  l.SetValues("width", "20");  // replaces in place, keeping the name as given
  EXPECT_EQ(l.Strings(0), "width=20");
  l.SetValues("Height", "5");  // appends
  EXPECT_EQ(l.Strings(4), "Height=5");
  l.SetValues("Title", "");  // deletes
  EXPECT_EQ(l.IndexOfName("Title"), -1);
  // Five items after the append, four after the delete.
  EXPECT_EQ(l.Count(), 4);

  // From now on, names and values split at ':'.
  l.SetNameValueSeparator(':');
  l.Add("Key:Val");
  EXPECT_EQ(l.Values("key"), "Val");
}

TEST(StringList, SettingAValueInASortedListMovesTheLine) {
  TStringList l;
  l.SetSorted(true);
  l.Add("b=2");
  l.Add("c=3");
  // The rewritten "b=9" still belongs between "a" and "c".
  l.SetValues("b", "9");
  l.SetValues("a", "1");
  // The new "a=1" went to the front instead of the end, because the list is sorted.
  EXPECT_EQ(Items(l), (std::vector<std::string>{"a=1", "b=9", "c=3"}));
}

// ---- notifications --------------------------------------------------------------

TEST(StringList, ChangeEventsFireOncePerChangeOrOncePerUpdate) {
  TStringList l;
  int changing = 0, changed = 0;
  // OnChanging fires before each modifying call and OnChange after it.
  l.OnChanging = [&] { ++changing; };
  l.OnChange = [&] { ++changed; };
  l.Add("a");
  l.Add("b");
  l.Delete(0);
  // Three modifying calls, so three of each event.
  EXPECT_EQ(changing, 3);
  EXPECT_EQ(changed, 3);

  changing = changed = 0;
  // Updates nest, and events are held until the outermost EndUpdate.
  l.BeginUpdate();
  l.BeginUpdate();
  l.Add("c");
  l.SetText("x\r\ny");
  l.EndUpdate();
  // The inner EndUpdate fires nothing while one level is still open.
  EXPECT_EQ(changed, 0);
  l.EndUpdate();
  // The outermost EndUpdate fires each event once for the Add and SetText together.
  EXPECT_EQ(changing, 1);
  EXPECT_EQ(changed, 1);

  changing = changed = 0;
  l.Delete(0);
  l.SetCommaText("a,b,c");
  // Outside an update, SetCommaText counts as one change even though it adds three items.
  EXPECT_EQ(changing, 2);
  EXPECT_EQ(changed, 2);
}

// ---- files ------------------------------------------------------------------------

class StringListFile : public TempDirTest {};

TEST_F(StringListFile, EachByteOrderMarkLoadsAndIsWrittenBack) {
  // Raw file bytes and the encoding LoadFromFile must report for them.
  struct Case {
    std::string bytes;
    TextEncoding encoding;
  };
  // The UTF-16 cases pass an explicit length of 12, since they hold NUL bytes that would end a
  // plain literal early.
  const Case cases[] = {
      {std::string("\xFF\xFE" "a\0\xE9\0\r\0\n\0b\0", 12), TextEncoding::Utf16LE},
      {std::string("\xFE\xFF" "\0a\0\xE9\0\r\0\n\0b", 12), TextEncoding::Utf16BE},
      {"\xEF\xBB\xBF" "a\xC3\xA9\r\nb", TextEncoding::Utf8},
      {"a\xC3\xA9\r\nb", TextEncoding::Ansi},  // the code page is UTF-8 here
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.encoding));
    WriteFileAtomic(Path("in.txt"), c.bytes);
    TWideStringList l;
    l.LoadFromFile(Path("in.txt"));
    // Every variant decodes to the same two lines.
    EXPECT_EQ(Items(l), (std::vector<WideString>{W("aé"), W("b")}));
    // The encoding detected at load is remembered by the list.
    EXPECT_EQ(l.Encoding(), c.encoding);
    // SaveToFile writes in the remembered encoding, with its byte order mark.
    l.SaveToFile(Path("out.txt"));
    // Saving adds the final line break and nothing else.
    std::string out = ReadFileBytes(Path("out.txt"));
    // CR LF in the file's encoding; the byte order decides on which side the zero bytes go.
    std::string crlf = c.encoding == TextEncoding::Utf16LE   ? std::string("\r\0\n\0", 4)
                       : c.encoding == TextEncoding::Utf16BE ? std::string("\0\r\0\n", 4)
                                                             : std::string("\r\n");
    // Output is the input plus one break, so the mark and content came back unchanged.
    EXPECT_EQ(out, c.bytes + crlf);
  }
}

TEST_F(StringListFile, WideListSwitchesToUtf16WhenTheCodePageCannotHoldATextAndNotBefore) {
  // Latin-1 for this test only; the scope restores the previous code page.
  CodePageScope latin1("ISO-8859-1");
  TWideStringList l;
  l.Add(W("café"));
  l.SaveToFile(Path("latin.txt"));
  // Every character fits the code page, so the file holds one byte per character and no mark.
  EXPECT_EQ(ReadFileBytes(Path("latin.txt")), "caf\xE9\r\n");

  // This line holds characters outside the code page.
  l.Add(W("日本"));
  l.SaveToFile(Path("wide.txt"));
  std::string bytes = ReadFileBytes(Path("wide.txt"));
  ASSERT_GE(bytes.size(), 2u);
  // The file now starts with the little-endian mark used by the Utf16LE case above.
  EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
  TWideStringList back;
  back.LoadFromFile(Path("wide.txt"));
  // Loading it back restores both lines.
  EXPECT_TRUE(back.Equals(l));
}

TEST_F(StringListFile, EightBitListTakesBytesAsTheyAreAndConvertsMarkedFiles) {
  CodePageScope latin1("ISO-8859-1");
  WriteFileAtomic(Path("raw.txt"), "caf\xE9\r\n\x80\x81\r\n");
  TStringList l;
  // An unmarked file is taken byte for byte, including bytes above 127 that have no special
  // meaning.
  l.LoadFromFile(Path("raw.txt"));
  EXPECT_EQ(Items(l), (std::vector<std::string>{"caf\xE9", "\x80\x81"}));
  l.SaveToFile(Path("raw2.txt"));
  // Saving writes those bytes back unchanged.
  EXPECT_EQ(ReadFileBytes(Path("raw2.txt")), "caf\xE9\r\n\x80\x81\r\n");

  WriteFileAtomic(Path("u16.txt"), std::string("\xFF\xFE" "\xE9\0\r\0\n\0", 8));
  // A marked file is converted from UTF-16 into the code page.
  l.LoadFromFile(Path("u16.txt"));
  EXPECT_EQ(Items(l), (std::vector<std::string>{"\xE9"}));
  // The source encoding is remembered, so saving restores the exact UTF-16 bytes.
  EXPECT_EQ(l.Encoding(), TextEncoding::Utf16LE);
  l.SaveToFile(Path("u16b.txt"));
  EXPECT_EQ(ReadFileBytes(Path("u16b.txt")), std::string("\xFF\xFE" "\xE9\0\r\0\n\0", 8));
}

TEST_F(StringListFile, OddByteCountEndsInAReplacementCharacter) {
  // Five bytes: the mark, one full unit for 'a', and one leftover byte.
  WriteFileAtomic(Path("odd.txt"), std::string("\xFF\xFE" "a\0b", 5));
  TWideStringList l;
  l.LoadFromFile(Path("odd.txt"));
  // The leftover byte becomes U+FFFD in the same line.
  EXPECT_EQ(Items(l), (std::vector<WideString>{u"a\xFFFD"}));
}

TEST_F(StringListFile, FailedLoadKeepsTheList) {
  TWideStringList l;
  l.Add(u"keep");
  // A missing file raises EFOpenError before the list is touched.
  EXPECT_THROW(l.LoadFromFile(Path("missing.txt")), EFOpenError);
  EXPECT_EQ(Items(l), (std::vector<WideString>{u"keep"}));
}

TEST(StringListStream, LoadReadsFromThePositionAndSaveWritesAtIt) {
  TStringStream in("skip|one\r\ntwo");
  // Position 5 is just past "skip|", so loading starts at "one".
  in.SetPosition(5);
  TStringList l;
  l.LoadFromStream(in);
  EXPECT_EQ(Items(l), (std::vector<std::string>{"one", "two"}));

  TStringStream out(">");
  // Seeking to the end makes SaveToStream append after ">".
  out.Seek(0, soFromEnd);
  l.SaveToStream(out);
  // Nothing comes before the lines, and each line ends with CR LF.
  EXPECT_EQ(out.DataString(), ">one\r\ntwo\r\n");
}

}  // namespace

TEST(StringList, SortedTextLoadGivesWhatAddingOneByOneGives) {
  // Loading a sorted list sorts the whole text at once; order and duplicate
  // handling must be those of adding each line in turn.
  const std::string text = "b\r\nA\r\na\r\nc\r\nB\r\na\r\nÄ\r\nä\r\n";
  // Both rules that do not throw are compared. dupError is checked separately below.
  for (TDuplicates rule : {dupIgnore, dupAccept}) {
    SCOPED_TRACE(int(rule));
    TStringList one, all;
    for (TStringList* l : {&one, &all}) {
      l->SetSorted(true);
      l->SetDuplicates(rule);
    }
    // An unsorted list only splits the text into lines in their original order.
    TStringList lines;
    lines.SetText(text);
    for (int i = 0; i < lines.Count(); ++i) one.Add(lines.Strings(i));
    all.SetText(text);
    // The list loaded in one go must match the list built one line at a time, both in order and in
    // which duplicates survive.
    EXPECT_EQ(Items(all), Items(one));
  }
  TStringList strict;
  strict.SetSorted(true);
  strict.SetDuplicates(dupError);
  strict.Add("keep");
  // Under dupError the text contains equal lines, so the load throws and keeps "keep".
  EXPECT_THROW(strict.SetText(text), EStringListError);
  EXPECT_EQ(Items(strict), (std::vector<std::string>{"keep"}));
}

TEST(StringList, EditsOverAndOverKeepEveryItemRight) {
  // Each change leaves the old text as waste in the shared buffer, which is
  // reclaimed now and then; items must read the same as a plain model.
  TWideStringList l;
  // A plain vector edited in step with the list serves as the reference.
  std::vector<WideString> model;
  // Every five steps bring two Adds, one replace, one insert at the front and one delete from the
  // middle. That is a net gain of two, so 3000 steps leave 1200 items.
  for (int i = 0; i < 3000; ++i) {
    WideString s = u"item " + W(std::to_string(i)) + u" with some length to it";
    switch (i % 5) {
      case 0:
      case 1:
        l.Add(s);
        model.push_back(s);
        break;
      case 2:
        // The first replace comes at i = 2, after two Adds, so model.size() is never zero here.
        l.SetStrings(int(i % model.size()), s);
        model[i % model.size()] = s;
        break;
      case 3:
        l.Insert(0, s);
        model.insert(model.begin(), s);
        break;
      case 4:
        l.Delete(int(model.size() / 2));
        model.erase(model.begin() + ptrdiff_t(model.size() / 2));
        break;
    }
  }
  // Adding a list to itself must copy the items as they were before the copy began, giving every
  // item twice.
  l.AddStrings(l);  // from itself
  std::vector<WideString> doubled = model;
  doubled.insert(doubled.end(), model.begin(), model.end());
  EXPECT_EQ(Items(l), doubled);
}

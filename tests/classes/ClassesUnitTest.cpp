// Check: the classes unit's string lists and streams keep Delphi's behaviour over the run-time library: abstract TStrings works through its accessors, TStringList sorts, notifies and persists, streams round-trip.
#include "classes/ClassesUnit.h"

#include "TempDirTest.h"

#include "rtl/Exceptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using classes::TFileStream;
using classes::TMemoryStream;
using classes::TObject;
using classes::TStringList;
using classes::TStrings;
using classes::TStringStream;

// The smallest TStrings: only the abstract accessors, so every other member
// under test is the base's own.
class TVectorStrings : public TStrings {
 public:
  // Get and Put use at(), so an index past the end throws std::out_of_range here; yet Exchange(0,
  // 3) on three lines is expected to raise EStringListError, so that error comes from the base
  // before these accessors report anything.
  std::string Get(int index) const override { return items_.at(size_t(index)); }
  void Put(int index, const std::string& s) override { items_.at(size_t(index)) = s; }
  int GetCount() const override { return int(items_.size()); }
  void Clear() override { items_.clear(); }
  void Delete(int index) override { items_.erase(items_.begin() + index); }
  void Insert(int index, const std::string& s) override { items_.insert(items_.begin() + index, s); }
  std::vector<std::string> items_;
};

// Reads only through Count and Strings, so it serves TVectorStrings and TStringList alike and
// yields a vector that EXPECT_EQ can compare and print.
std::vector<std::string> Lines(const TStrings& s) {
  std::vector<std::string> out;
  for (int i = 0; i < s.Count(); ++i) out.push_back(s.Strings(i));
  return out;
}

TEST(TStringsBase, TextFormsWorkThroughTheAbstractAccessors) {
  TVectorStrings s;
  // CRLF, a lone LF and a lone CR each end a line, and the trailing CR adds no empty fourth line,
  // giving three lines.
  s.SetText("a\r\nb c\nname=value\r");
  EXPECT_EQ(Lines(s), (std::vector<std::string>{"a", "b c", "name=value"}));
  // Text writes every line back with CRLF, the last one included, whatever break it was read with.
  EXPECT_EQ(s.Text(), "a\r\nb c\r\nname=value\r\n");
  // Only "b c" is quoted, because it holds a space; "name=value" stays bare.
  EXPECT_EQ(s.CommaText(), "a,\"b c\",name=value");
  // Values, Names and IndexOf match without regard to case: "NAME" finds "name=value" and "B C"
  // finds index 1.
  EXPECT_EQ(s.Values("NAME"), "value");
  EXPECT_EQ(s.Names(2), "name");
  EXPECT_EQ(s.IndexOf("B C"), 1);
  // An empty value deletes the whole name=value line instead of leaving "name=".
  s.SetValues("name", "");
  EXPECT_EQ(Lines(s), (std::vector<std::string>{"a", "b c"}));
  // The trailing comma yields a final empty string, so there are three lines, not two.
  s.SetCommaText("x,\"y z\",");
  EXPECT_EQ(Lines(s), (std::vector<std::string>{"x", "y z", ""}));
  // Move takes "x" out of index 0 and reinserts it at index 2: {"b c"...} becomes {"y z", "",
  // "x"}.
  s.Move(0, 2);
  EXPECT_EQ(Lines(s), (std::vector<std::string>{"y z", "", "x"}));
  s.Exchange(0, 2);
  EXPECT_EQ(Lines(s), (std::vector<std::string>{"x", "", "y z"}));
  EXPECT_THROW(s.Exchange(0, 3), rtl::EStringListError);
}

TEST(TStringsBase, AssignAndAddStringsCopyBetweenKinds) {
  TStringList list;
  TObject marker;
  list.AddObject("one", &marker);
  list.Add("two");
  TVectorStrings plain;
  // TVectorStrings keeps no objects, so only the strings are copied, and Equals compares strings
  // alone although the list holds an object.
  plain.Assign(&list);
  EXPECT_EQ(Lines(plain), (std::vector<std::string>{"one", "two"}));
  EXPECT_TRUE(plain.Equals(&list));
  list.AddStrings(&list);  // itself: doubles once
  EXPECT_EQ(Lines(list), (std::vector<std::string>{"one", "two", "one", "two"}));
  // The copies carry their objects along: index 2 is the second "one" and points at the same
  // marker.
  EXPECT_EQ(list.Objects(2), &marker);
  EXPECT_FALSE(plain.Equals(&list));
  EXPECT_FALSE(plain.Equals(nullptr));
  classes::TPersistent notStrings;
  // A TPersistent that is not a TStrings is refused with EConvertError, and the check below shows
  // the failed Assign left the lines as they were.
  EXPECT_THROW(plain.Assign(&notStrings), rtl::EConvertError);
  EXPECT_EQ(Lines(plain), (std::vector<std::string>{"one", "two"}));
}

TEST(TStringList, DuplicatesDecideOnASortedList) {
  struct Case {
    rtl::TDuplicates dup;
    std::vector<std::string> expected;
    bool throws;
  };
  // "B" equals "b" when case is ignored, so dupIgnore drops it, dupAccept keeps both with the new
  // "B" placed ahead of "b", and dupError throws and leaves two lines.
  const Case cases[] = {
      {rtl::dupIgnore, {"a", "b"}, false},
      {rtl::dupAccept, {"a", "B", "b"}, false},
      {rtl::dupError, {"a", "b"}, true},
  };
  for (const Case& c : cases) {
    TStringList list;
    list.SetSorted(true);
    list.SetDuplicates(c.dup);
    list.Add("b");
    list.Add("a");
    if (c.throws)
      EXPECT_THROW(list.Add("B"), rtl::EStringListError);
    else
      list.Add("B");
    EXPECT_EQ(Lines(list), c.expected) << int(c.dup);
    // On a sorted list an insert at a chosen index is refused whatever Duplicates says.
    EXPECT_THROW(list.Insert(0, "z"), rtl::EStringListError);
  }
}

TEST(TStringList, FindAndIndexOfFollowCaseSensitivity) {
  TStringList list;
  list.SetSorted(true);
  // Sorting ignores case by default, so "Alpha" and "Bravo" come before "charlie" and "delta".
  list.SetText("delta\nAlpha\ncharlie\nBravo");
  EXPECT_EQ(Lines(list), (std::vector<std::string>{"Alpha", "Bravo", "charlie", "delta"}));
  int index = -1;
  EXPECT_TRUE(list.Find("CHARLIE", index));
  EXPECT_EQ(index, 2);
  // A failed Find still sets index, to where the string would go: "beta" falls between "Alpha" and
  // "Bravo", at 1.
  EXPECT_FALSE(list.Find("beta", index));
  EXPECT_EQ(index, 1);
  // Once case counts, "alpha" no longer matches "Alpha".
  list.SetCaseSensitive(true);
  EXPECT_EQ(list.IndexOf("alpha"), -1);
  EXPECT_EQ(list.IndexOf("Alpha"), 0);
}

TEST(TStringList, CustomSortSeesTheListItself) {
  TStringList list;
  list.SetCommaText("bb,a,ccc");
  // Static so the capture-free lambda can record the list it was handed.
  static TStringList* seen = nullptr;
  list.CustomSort([](TStringList* l, int i, int j) {
    seen = l;
    // Negative when i is longer, so longer strings sort first: lengths 2, 1, 3 give "ccc", "bb",
    // "a".
    return int(l->Strings(j).size()) - int(l->Strings(i).size());  // longest first
  });
  EXPECT_EQ(seen, &list);
  EXPECT_EQ(Lines(list), (std::vector<std::string>{"ccc", "bb", "a"}));
}

// Counts both notifications and keeps the sender of the latest OnChanging, to check that the list
// passes itself.
struct ChangeCounter {
  int changing = 0, changed = 0;
  TObject* sender = nullptr;
  void Changing(TObject* s) {
    ++changing;
    sender = s;
  }
  void Changed(TObject*) { ++changed; }
};

TEST(TStringList, ChangeEventsCarryTheListAndFoldInsideAnUpdate) {
  TStringList list;
  ChangeCounter counter;
  list.OnChanging = classes::TNotifyEvent::Bind<&ChangeCounter::Changing>(&counter);
  list.OnChange = classes::TNotifyEvent::Bind<&ChangeCounter::Changed>(&counter);
  list.Add("a");
  EXPECT_EQ(counter.changing, 1);
  EXPECT_EQ(counter.changed, 1);
  EXPECT_EQ(counter.sender, &list);
  list.BeginUpdate();
  list.Add("b");
  list.Add("c");
  list.SetValues("d", "1");
  // The two Adds and the new "d=1" line inside BeginUpdate fire no OnChange yet.
  EXPECT_EQ(counter.changed, 1);
  list.EndUpdate();
  // All three changes together cost just one more OnChanging and one more OnChange by the time
  // EndUpdate returns.
  EXPECT_EQ(counter.changing, 2);
  EXPECT_EQ(counter.changed, 2);
  list.EndUpdate();  // unpaired: nothing
  EXPECT_EQ(counter.changed, 2);
}

// Fixture whose Path gives file names in a per-test temporary directory.
class TStringListFiles : public TempDirTest {};

TEST_F(TStringListFiles, SaveAndLoadRoundTripThroughFilesAndStreams) {
  TStringList list;
  // The empty third line must survive the file round trip for Equals to hold.
  list.SetText("first\nsecond line\n\nlast");
  list.SaveToFile(Path("a.txt"));
  TStringList back;
  back.LoadFromFile(Path("a.txt"));
  EXPECT_TRUE(back.Equals(&list));

  TMemoryStream stream;
  list.SaveToStream(&stream);
  // Rewind after saving; reading from the end would load nothing.
  stream.SetPosition(0);
  TVectorStrings plain;
  // The base class's LoadFromStream reads what TStringList wrote, giving the same four lines.
  plain.LoadFromStream(&stream);
  EXPECT_EQ(Lines(plain), Lines(list));
}

TEST_F(TStringListFiles, AFailedLoadKeepsTheLines) {
  TStringList list;
  list.Add("keep");
  // A missing file throws EFOpenError before the old lines are cleared, for the sorted-list class
  // and the bare base alike.
  EXPECT_THROW(list.LoadFromFile(Path("missing.txt")), rtl::EFOpenError);
  TVectorStrings plain;
  plain.Add("keep");
  EXPECT_THROW(plain.LoadFromFile(Path("missing.txt")), rtl::EFOpenError);
  EXPECT_EQ(Lines(list), std::vector<std::string>{"keep"});
  EXPECT_EQ(Lines(plain), std::vector<std::string>{"keep"});
  // A null stream is reported as EReadError, not dereferenced.
  EXPECT_THROW(list.LoadFromStream(nullptr), rtl::EReadError);
}

// ---- streams ------------------------------------------------------------------------

TEST(Streams, MemoryStreamReadsWritesSeeksAndCopies) {
  TMemoryStream m;
  m.WriteBuffer("hello world", 11);
  EXPECT_EQ(m.Size(), 11);
  // Seek returns the new position: 11 - 5 = 6.
  EXPECT_EQ(m.Seek(-5, rtl::soFromEnd), 6);
  char buf[8] = {};
  // Asking for 8 bytes with 5 left reads 5 and returns 5; ReadBuffer, which needs every byte, then
  // throws at the end.
  EXPECT_EQ(m.Read(buf, 8), 5);
  EXPECT_EQ(std::string(buf, 5), "world");
  EXPECT_THROW(m.ReadBuffer(buf, 1), rtl::EReadError);

  TStringStream target;
  // A count of 0 copies the whole source from its start, though its position was at the end, and
  // returns 11.
  EXPECT_EQ(target.CopyFrom(&m, 0), 11);
  EXPECT_EQ(target.DataString(), "hello world");
  EXPECT_THROW(target.CopyFrom(nullptr, 0), rtl::EReadError);
  m.Clear();
  EXPECT_EQ(m.Size(), 0);
}

TEST(Streams, StringStreamReadStringStopsAtTheEnd) {
  struct Case {
    int64_t position, count;
    std::string expected;
  };
  // Reads clip at the end: from 4, ten bytes give "ef"; at 6, at a negative count or at zero they
  // give "", and the position moves only by what was returned.
  const Case cases[] = {{0, 3, "abc"}, {4, 10, "ef"}, {6, 1, ""}, {2, -1, ""}, {0, 0, ""}};
  for (const Case& c : cases) {
    TStringStream s("abcdef");
    s.SetPosition(c.position);
    EXPECT_EQ(s.ReadString(c.count), c.expected) << c.position << "," << c.count;
    EXPECT_EQ(s.Position(), c.position + int64_t(c.expected.size()));
  }
  TStringStream w("abcdef");
  w.SetPosition(4);
  // Writing at 4 overwrites "ef" and extends the data: "abcdef" becomes "abcdXYZ".
  w.WriteString("XYZ");
  EXPECT_EQ(w.DataString(), "abcdXYZ");
}

class StreamFiles : public TempDirTest {};

TEST_F(StreamFiles, FileStreamAndMemoryStreamFilesRoundTrip) {
  {
    // Scoped so the stream is destroyed and the file closed before it is read back.
    TFileStream f(Path("data.bin"), rtl::fmCreate);
    f.WriteBuffer("12345", 5);
    EXPECT_GE(f.Handle(), 0);
    EXPECT_EQ(f.FileName(), Path("data.bin"));
  }
  TMemoryStream m;
  m.LoadFromFile(Path("data.bin"));
  ASSERT_EQ(m.Size(), 5);
  EXPECT_EQ(std::string(m.Memory(), 5), "12345");
  m.SaveToFile(Path("copy.bin"));
  TFileStream r(Path("copy.bin"), rtl::fmOpenRead | rtl::fmShareDenyNone);
  TMemoryStream back;
  back.LoadFromStream(&r);
  EXPECT_EQ(std::string(back.Memory(), 5), "12345");
  // A file in a directory that does not exist fails in the constructor with EFOpenError.
  EXPECT_THROW(TFileStream(Path("none/x.bin"), rtl::fmOpenRead), rtl::EFOpenError);
}

TEST(Streams, ClassInfosAndConstantsAreWhatTheImportNeeds) {
  EXPECT_TRUE(TMemoryStream::StaticClassInfo().InheritsFrom(classes::TStream::StaticClassInfo()));
  EXPECT_TRUE(TFileStream::StaticClassInfo().InheritsFrom(classes::THandleStream::StaticClassInfo()));
  EXPECT_EQ(TStringStream::StaticClassInfo().ClassParent(), &classes::TStream::StaticClassInfo());
  EXPECT_TRUE(classes::TStream::StaticClassInfo().IsAbstract());
  EXPECT_TRUE(TStrings::StaticClassInfo().IsAbstract());
  EXPECT_THROW(TFileStream::StaticClassInfo().Create(), classes::EAbstractError);  // needs a file name
  // Create through the class info builds a new TStringList that the caller owns, hence the
  // unique_ptr.
  std::unique_ptr<TObject> made(TStringList::StaticClassInfo().Create());
  EXPECT_EQ(made->ClassName(), "TStringList");

  struct Expect {
    std::string_view name;
    int64_t value;
  };
  // Each name must be present in StreamConstants with exactly this value; a missing name fails the
  // ASSERT before its value is compared.
  const Expect expected[] = {{"fmCreate", 0xFF00},        {"fmOpenRead", 0},        {"fmOpenWrite", 1},
                             {"fmOpenReadWrite", 2},      {"fmShareExclusive", 0x10}, {"fmShareDenyNone", 0x40},
                             {"soFromBeginning", 0},      {"soFromCurrent", 1},     {"soFromEnd", 2}};
  auto table = classes::StreamConstants();
  for (const Expect& e : expected) {
    auto it = std::find_if(table.begin(), table.end(), [&](const auto& c) { return c.Name == e.name; });
    ASSERT_NE(it, table.end()) << e.name;
    EXPECT_EQ(it->Value, e.value) << e.name;
  }
  const auto& dup = classes::TypeInfoOf<rtl::TDuplicates>();
  EXPECT_EQ(dup.Name(), "TDuplicates");
  // The enum's names come back in declaration order.
  EXPECT_EQ(dup.EnumNames(), (std::vector<std::string>{"dupIgnore", "dupAccept", "dupError"}));
}

}  // namespace

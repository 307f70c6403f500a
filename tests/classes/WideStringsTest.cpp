// Check: the abstract wide string list's own algorithms work through its accessors, the wide string lists dispatch Clear/Delete/Insert to the list's own code through the abstract base, read and write name=value lines, save in the encoding SaveUnicode/StoreBOM ask for without losing text, and refuse damaged binary streams without a change.
#include "classes/WideStrings.h"

#include "TempDirTest.h"

#include "rtl/AtomicFile.h"
#include "rtl/Exceptions.h"
#include "rtl/Text.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace classes;
using rtl::W;

// Copies every line through Count and Strings, so whole lists of any TLMDWideStrings kind compare
// in one EXPECT_EQ.
std::vector<std::u16string> Lines(const TLMDWideStrings& s) {
  std::vector<std::u16string> out;
  for (int i = 0; i < s.Count(); ++i) out.push_back(s.Strings(i));
  return out;
}

// Both concrete lists are driven through base pointers, so the results show the calls reach each
// list's own overrides. For example, "a b c", then Delete(1), gives "a c", and Insert(0, "z")
// gives "z a c".
TEST(TLMDWideStrings, ClearDeleteInsertThroughTheBaseReachTheList) {
  std::unique_ptr<TLMDWideStrings> lists[] = {std::make_unique<TLMDWideStringList>(),
                                              std::make_unique<TLMDWideStringArray>()};
  for (auto& owned : lists) {
    TLMDWideStrings* s = owned.get();
    s->SetText(u"a\r\nb\r\nc");
    s->Delete(1);
    s->Insert(0, u"z");
    EXPECT_EQ(Lines(*s), (std::vector<std::u16string>{u"z", u"a", u"c"})) << s->ClassName();
    s->Clear();
    EXPECT_EQ(s->Count(), 0) << s->ClassName();
  }
}

// The smallest TLMDWideStrings: only the storage accessors, so every other
// member under test is the base's own.
class TVectorWideStrings : public TLMDWideStrings {
 public:
  // at() bounds-checks the index. The tests still expect EStringListError for bad indexes, so the
  // base's own range checks must act before these accessors are reached.
  rtl::WideString Get(int index) const override { return items_.at(size_t(index)); }
  void Put(int index, const rtl::WideString& s) override { items_.at(size_t(index)) = s; }
  int GetCount() const override { return int(items_.size()); }
  TObject* GetObject(int index) const override { return objects_.at(size_t(index)); }
  void PutObject(int index, TObject* object) override { objects_.at(size_t(index)) = object; }
  // items_ and objects_ always change together, so index i in both belongs to the same line.
  void Clear() override {
    items_.clear();
    objects_.clear();
  }
  void Delete(int index) override {
    items_.erase(items_.begin() + index);
    objects_.erase(objects_.begin() + index);
  }
  void Insert(int index, const rtl::WideString& s) override {
    items_.insert(items_.begin() + index, s);
    // A line added by a plain Insert carries a null object.
    objects_.insert(objects_.begin() + index, nullptr);
  }
  std::vector<rtl::WideString> items_;
  std::vector<TObject*> objects_;
};

// Move(0, 2) on "c a B=1" gives "a B=1 c", and the object of "c" moves with it. Exchange swaps
// both strings and objects. A failed Exchange or Move throws and leaves the list as it was.
TEST(TLMDWideStrings, TheBaseAlgorithmsWorkThroughTheAccessors) {
  TObject one, two;
  TVectorWideStrings s;
  s.AddObject(u"a", &one);
  s.Add(u"B=1");
  s.InsertObject(0, u"c", &two);
  EXPECT_EQ(Lines(s), (std::vector<std::u16string>{u"c", u"a", u"B=1"}));
  EXPECT_EQ(s.IndexOfObject(&one), 1);
  EXPECT_EQ(s.IndexOf(u"b=1"), 2);  // case-insensitive in the base
  EXPECT_EQ(s.IndexOf(u"x"), -1);
  // The name is the part before '='. It is matched without case, like IndexOf.
  EXPECT_EQ(s.IndexOfName(u"b"), 2);
  EXPECT_EQ(s.Values(u"B"), u"1");
  s.Move(0, 2);
  EXPECT_EQ(Lines(s), (std::vector<std::u16string>{u"a", u"B=1", u"c"}));
  EXPECT_EQ(s.Objects(2), &two);
  s.Exchange(0, 2);
  EXPECT_EQ(Lines(s), (std::vector<std::u16string>{u"c", u"B=1", u"a"}));
  EXPECT_EQ(s.Objects(0), &two);
  EXPECT_EQ(s.Objects(2), &one);
  try {
    s.Exchange(0, 3);
    ADD_FAILURE() << "no error";
  } catch (const rtl::EStringListError& e) {
    // The message names the index that was out of range, here 3 in a list of 3 lines.
    EXPECT_EQ(e.MessageUtf8(), "List index out of bounds (3)");
  }
  EXPECT_THROW(s.Move(0, -1), rtl::EStringListError);
  EXPECT_EQ(Lines(s), (std::vector<std::u16string>{u"c", u"B=1", u"a"}));

  TVectorWideStrings copy;
  copy.Assign(&s);
  EXPECT_TRUE(copy.Equals(&s));
  EXPECT_EQ(copy.Objects(2), &one);
  copy.AddStrings(&copy);  // itself: doubles once
  EXPECT_EQ(copy.Count(), 6);
  EXPECT_EQ(copy.Objects(5), &one);
  EXPECT_FALSE(copy.Equals(&s));
  EXPECT_FALSE(copy.Equals(nullptr));
  // An empty value removes the line with that name. Only the first match, index 1 "B=1", goes: "c
  // B=1 a c B=1 a" becomes "c a c B=1 a".
  copy.SetValues(u"b", u"");
  EXPECT_EQ(Lines(copy), (std::vector<std::u16string>{u"c", u"a", u"c", u"B=1", u"a"}));
}

// "ÄNDERUNG" matches "änderung=1" and rewrites it as "ÄNDERUNG=10". An unknown name "c" is
// appended as a new line. An empty value for "B" removes "b=2".
TEST(TLMDWideStrings, ValuesReadAndWriteByName) {
  struct Case {
    const char16_t* name;
    const char16_t* value;
    std::vector<std::u16string> after;
  };
  // Names are found case-insensitively, beyond ASCII too; a rewritten line
  // takes the name as given.
  const Case cases[] = {
      {u"ÄNDERUNG", u"10", {u"ÄNDERUNG=10", u"b=2"}},
      {u"c", u"3", {u"änderung=1", u"b=2", u"c=3"}},
      {u"B", u"", {u"änderung=1"}},
  };
  for (const Case& c : cases) {
    TLMDWideStringList s;
    s.SetText(u"änderung=1\nb=2");
    EXPECT_EQ(s.Values(u"Änderung"), u"1");
    s.SetValues(c.name, c.value);
    EXPECT_EQ(Lines(s), c.after);
    EXPECT_EQ(s.Values(c.name), c.value);
  }
  // A line without '=' has an empty name, so looking it up by its whole text finds no value.
  TLMDWideStringList s;
  s.Add(u"novalue");
  EXPECT_EQ(s.Names(0), u"");
  EXPECT_EQ(s.Values(u"novalue"), u"");
}

// A trailing break adds no empty last line, but an empty line between breaks is kept. Text writes
// the break after every line. With "\r\n" as the break, a lone \r or \n still splits, giving 3
// lines. CommaText quotes an item that contains a space.
TEST(TLMDWideStrings, LineBreakJoinsAndSplits) {
  TLMDWideStringList s;
  s.SetLineBreak(u"|");
  s.SetText(u"a|b||c|");
  EXPECT_EQ(Lines(s), (std::vector<std::u16string>{u"a", u"b", u"", u"c"}));
  EXPECT_EQ(s.Text(), u"a|b||c|");
  s.SetLineBreak(u"\r\n");
  s.SetText(u"x\ry\nz");
  EXPECT_EQ(s.Count(), 3);
  s.SetCommaText(u"one,\"two three\"");
  EXPECT_EQ(s.CommaText(), u"one,\"two three\"");
}

// A sorted list sorts SetText input, so "b\na" becomes "a b". "X" duplicates "x" because
// comparison ignores case. The refused text leaves the old lines in place. A positional Insert is
// refused in a sorted list, and so is a capacity below the count of 2.
TEST(TLMDWideStringList, SortedDuplicatesAndARefusedTextKeepsTheList) {
  TLMDWideStringList s;
  s.SetSorted(true);
  s.SetDuplicates(rtl::dupError);
  s.SetText(u"b\na");
  EXPECT_EQ(Lines(s), (std::vector<std::u16string>{u"a", u"b"}));
  EXPECT_THROW(s.SetText(u"x\ny\nX"), rtl::EStringListError);
  EXPECT_EQ(Lines(s), (std::vector<std::u16string>{u"a", u"b"}));
  int index = -1;
  EXPECT_TRUE(s.Find(u"B", index));
  EXPECT_EQ(index, 1);
  EXPECT_THROW(s.Insert(0, u"c"), rtl::EStringListError);
  EXPECT_THROW(s.SetCapacity(1), rtl::EStringListError);
  s.SetCapacity(10);
  EXPECT_EQ(s.Capacity(), 10);
}

// The comparator is negative when line i is longer, so longer lines come first. The sort fires
// OnChange once, with the list as sender. Between BeginUpdate and EndUpdate, the Append and the
// Exchange together add one more event.
TEST(TLMDWideStringList, CustomSortAndChangeEvents) {
  TLMDWideStringList s;
  s.SetCommaText(u"a,ccc,bb");
  struct Counter {
    int n = 0;
    TObject* sender = nullptr;
    void On(TObject* o) {
      ++n;
      sender = o;
    }
  } counter;
  s.OnChange = TNotifyEvent::Bind<&Counter::On>(&counter);
  s.CustomSort([](TLMDWideStringList* l, int i, int j) {
    return int(l->Strings(j).size()) - int(l->Strings(i).size());
  });
  EXPECT_EQ(Lines(s), (std::vector<std::u16string>{u"ccc", u"bb", u"a"}));
  EXPECT_EQ(counter.n, 1);
  EXPECT_EQ(counter.sender, &s);
  s.BeginUpdate();
  s.Append(u"d");
  s.Exchange(0, 1);
  s.EndUpdate();
  EXPECT_EQ(counter.n, 2);
}

class WideStringFiles : public TempDirTest {};

// The line "ab\r\n" takes 8 bytes in UTF-16 and 4 bytes in 8-bit. A stored mark adds 2 bytes,
// giving 10. Without a mark, the UTF-16 file starts with "a" and a zero byte. 8-bit output is the
// same with or without StoreBOM.
TEST_F(WideStringFiles, SaveUnicodeAndStoreBomChooseTheEncoding) {
  struct Case {
    bool saveUnicode, storeBom;
    std::string prefix;
    size_t size;  // for "ab\r\n"
  };
  const Case cases[] = {
      {true, true, "\xFF\xFE", 10},
      {true, false, "a\0", 8},
      {false, true, "ab", 4},
      {false, false, "ab", 4},
  };
  for (const Case& c : cases) {
    TLMDWideStringList s;
    s.Add(u"ab");
    s.SetSaveUnicode(c.saveUnicode);
    s.SetStoreBOM(c.storeBom);
    s.SaveToFile(WidePath("f.txt"));
    std::string bytes = rtl::ReadFileBytes(Path("f.txt"));
    EXPECT_EQ(bytes.size(), c.size) << c.saveUnicode << c.storeBom;
    EXPECT_EQ(bytes.substr(0, 2), std::string(c.prefix.data(), 2)) << c.saveUnicode << c.storeBom;
    // The unmarked UTF-16 file is not read back. The other files must load equal, with SaveUnicode
    // as it was when they were saved.
    if (c.storeBom || !c.saveUnicode) {
      TLMDWideStringList back;
      back.LoadFromFile(WidePath("f.txt"));
      EXPECT_TRUE(back.Equals(&s));
      EXPECT_EQ(back.SaveUnicode(), c.saveUnicode);
    }
  }
}

// ISO-8859-1 cannot hold Ω, so an 8-bit save is turned into UTF-16 with the mark, the same two
// bytes as above. The code page is restored straight after saving so later tests see the original.
TEST_F(WideStringFiles, TextTheCodePageCannotHoldIsSavedAsUtf16) {
  const std::string saved = rtl::CodePage();
  rtl::SetCodePage("ISO-8859-1");
  TLMDWideStringList s;
  s.Add(W("Ωmega"));
  s.SetSaveUnicode(false);
  s.SaveToFile(WidePath("g.txt"));
  rtl::SetCodePage(saved);
  std::string bytes = rtl::ReadFileBytes(Path("g.txt"));
  EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
  TLMDWideStringList back;
  back.LoadFromFile(WidePath("g.txt"));
  EXPECT_EQ(back.Strings(0), W("Ωmega"));
  // A missing file throws EFOpenError, and the line already loaded stays.
  EXPECT_THROW(back.LoadFromFile(WidePath("none.txt")), rtl::EFOpenError);
  EXPECT_EQ(back.Count(), 1);
}

// The "xx" before and "tail" after the block check that loading starts at the current position and
// stops right after the block, at size − 4. With associated data, the object pointers are stored,
// so the live one comes back and the freed one reads as null. Without it, every object is null.
TEST(TLMDWideStringArray, BinaryStreamRoundTripsWithAndWithoutObjects) {
  auto alive = std::make_unique<TObject>();
  auto gone = std::make_unique<TObject>();
  TLMDWideStringArray a;
  a.AddStringEntry(W("zwei"), alive.get());
  a.AddStringEntry(u"", nullptr);
  a.AddStringEntry(W("drei ✓"), gone.get());
  for (bool associated : {false, true}) {
    a.SetStoreAssociatedData(associated);
    TMemoryStream m;
    m.WriteBuffer("xx", 2);
    a.SaveToBinaryStream(&m);
    m.WriteBuffer("tail", 4);
    m.SetPosition(2);
    if (associated) gone.reset();
    TLMDWideStringArray back;
    back.LoadFromBinaryStream(&m);
    EXPECT_EQ(Lines(back), Lines(a));
    EXPECT_EQ(m.Position(), m.Size() - 4);
    EXPECT_EQ(back.Objects(0), associated ? alive.get() : nullptr);
    EXPECT_EQ(back.Objects(2), nullptr);  // not stored, or freed since
  }
}

TEST(TLMDWideStringArray, DamagedBinaryStreamsChangeNothing) {
  TLMDWideStringArray a;
  a.SetStoreAssociatedData(true);
  a.Add(u"one");
  a.Add(u"two");
  TStringStream m;
  a.SaveToBinaryStream(&m);
  const std::string valid = m.DataString();
  // Overwrites the four bytes at offset at with v, lowest byte first.
  auto with32 = [&](size_t at, uint32_t v) {
    std::string s = valid;
    for (int i = 0; i < 4; ++i) s[at + size_t(i)] = char(v >> (8 * i));
    return s;
  };
  // The variants replace the first four bytes, overwrite selected 32-bit fields with the given
  // numbers, and truncate the valid stream at every length from empty to one byte short.
  std::vector<std::string> damaged = {"LWSB" + valid.substr(4), with32(4, 2), with32(8, 6),
                                      with32(12, 0x7FFFFFFF), with32(16, 0x40000000)};
  for (size_t n = 0; n < valid.size(); ++n) damaged.push_back(valid.substr(0, n));
  TLMDWideStringArray target;
  target.Add(u"kept");
  // Each variant must throw EReadError, put the stream back at position 0 where reading began, and
  // leave target holding only "kept".
  for (const std::string& bytes : damaged) {
    TStringStream in(bytes);
    EXPECT_THROW(target.LoadFromBinaryStream(&in), rtl::EReadError) << bytes.size();
    EXPECT_EQ(in.Position(), 0);
    EXPECT_EQ(Lines(target), std::vector<std::u16string>{u"kept"});
  }
  // A null stream is refused with the same EReadError.
  EXPECT_THROW(target.LoadFromBinaryStream(nullptr), rtl::EReadError);
}

TEST(WideStringClasses, ClassInfosMatchTheImport) {
  EXPECT_TRUE(TLMDWideStrings::StaticClassInfo().IsAbstract());
  EXPECT_EQ(TLMDWideStrings::StaticClassInfo().ClassParent(), &TPersistent::StaticClassInfo());
  EXPECT_EQ(TLMDWideStringList::StaticClassInfo().ClassParent(), &TLMDWideStrings::StaticClassInfo());
  EXPECT_EQ(TLMDWideStringArray::StaticClassInfo().ClassParent(), &TLMDWideStrings::StaticClassInfo());
  // The class info can create an instance, which shows the concrete array class is not abstract
  // the way its base is.
  std::unique_ptr<TObject> made(TLMDWideStringArray::StaticClassInfo().Create());
  EXPECT_EQ(made->ClassName(), "TLMDWideStringArray");
  TLMDWideStringList list;
  list.Add(u"x");
  TLMDWideStringArray copy;
  copy.Assign(&list);
  EXPECT_TRUE(copy.Equals(&list));
  EXPECT_EQ(copy.IndexOfObject(nullptr), 0);
}

}  // namespace

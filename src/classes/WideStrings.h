// The wide-string lists of the component pack that the controls use:
// TLMDWideStrings (abstract), TLMDWideStringList and TLMDWideStringArray,
// holding UTF-16 strings with an object each.
//
// Virtual or not follows the pack, because the script bindings dispatch the
// same way: Add, AddObject, AddStrings, Exchange, GetText, IndexOf,
// IndexOfName, LoadFromFile, LoadFromStream, Move, SaveToFile, SaveToStream
// and SetText are virtual; Append, BeginUpdate, EndUpdate, Equals,
// IndexOfObject and InsertObject are not; Clear, Delete and Insert are
// abstract here and implemented by both lists, so a call through a
// TLMDWideStrings pointer reaches the list's own.
//
// Both lists keep their items in an rtl::TWideStringList (StringList.h has
// the sorting, duplicate and comparison rules).
//
// Files. Loading decodes by byte-order mark (TextFile.h; no mark: the 8-bit
// code page) and sets SaveUnicode when the file was UTF-16. Saving writes
// UTF-16LE when SaveUnicode (with the mark when StoreBOM), otherwise the
// 8-bit code page without a mark; text that the code page cannot hold is
// written as UTF-16LE with a mark all the same, so saving never loses a
// character. Both are on by default. Files are replaced atomically.
#pragma once

#include "classes/Classes.h"
#include "classes/ClassesUnit.h"

#include "rtl/StringList.h"

#include <algorithm>
#include <string>
#include <vector>

namespace classes {

class TLMDWideStrings : public TPersistent {
  CV_ABSTRACT_CLASS(TLMDWideStrings, TPersistent)

 public:
  // ---- the storage a descendant supplies
  virtual rtl::WideString Get(int index) const = 0;
  virtual void Put(int index, const rtl::WideString& s) = 0;
  virtual int GetCount() const = 0;
  virtual TObject* GetObject(int index) const = 0;
  virtual void PutObject(int index, TObject* object) = 0;
  virtual void Clear() = 0;
  virtual void Delete(int index) = 0;
  virtual void Insert(int index, const rtl::WideString& s) = 0;

  // ---- virtual methods
  virtual int Add(const rtl::WideString& s);
  virtual int AddObject(const rtl::WideString& s, TObject* object);
  // Every line with its object; nil adds nothing.
  virtual void AddStrings(TLMDWideStrings* strings);
  virtual void Exchange(int index1, int index2);
  virtual void Move(int curIndex, int newIndex);
  virtual int IndexOf(const rtl::WideString& s) const;
  virtual int IndexOfName(const rtl::WideString& name) const;
  // Every line followed by LineBreak. SetText splits at LineBreak, or at CR,
  // LF and CR LF while LineBreak is CR LF or empty; a final break adds no
  // empty line.
  virtual rtl::WideString GetText() const;
  virtual void SetText(const rtl::WideString& text);
  // See the file comment. A load error leaves the list as it was.
  virtual void LoadFromFile(const rtl::WideString& fileName);
  virtual void SaveToFile(const rtl::WideString& fileName) const;
  // From the position to the end / at the position; nil raises EStreamError.
  virtual void LoadFromStream(TStream* stream);
  virtual void SaveToStream(TStream* stream) const;

  // ---- direct methods
  void Append(const rtl::WideString& s) { Add(s); }
  void BeginUpdate();
  void EndUpdate();
  // Same count and the same strings, compared exactly; nil is never equal.
  bool Equals(TLMDWideStrings* strings) const;
  int IndexOfObject(const TObject* object) const;
  void InsertObject(int index, const rtl::WideString& s, TObject* object);

  // Lines and objects of another TLMDWideStrings.
  void Assign(TPersistent* source) override;
  // The lines, stored as "Strings" in the form stream.
  void DefineProperties(TFormFiler& filer) override;

  // ---- properties
  // Never less than Count; the base has no storage to reserve.
  virtual int Capacity() const { return GetCount(); }
  virtual void SetCapacity(int) {}
  rtl::WideString CommaText() const;
  void SetCommaText(const rtl::WideString& text);
  int Count() const { return GetCount(); }
  // The part before the first "="; empty for a line without one.
  rtl::WideString Names(int index) const;
  TObject* Objects(int index) const { return GetObject(index); }
  void SetObjects(int index, TObject* object) { PutObject(index, object); }
  rtl::WideString Strings(int index) const { return Get(index); }
  void SetStrings(int index, const rtl::WideString& s) { Put(index, s); }
  rtl::WideString Text() const { return GetText(); }
  // Value of the first line of that name (compared as CompareStrings does);
  // setting replaces it, adds "name=value", or with an empty value deletes
  // the line.
  rtl::WideString Values(const rtl::WideString& name) const;
  void SetValues(const rtl::WideString& name, const rtl::WideString& value);
  bool SaveUnicode() const { return saveUnicode_; }
  void SetSaveUnicode(bool on) { saveUnicode_ = on; }
  bool StoreBOM() const { return storeBOM_; }
  void SetStoreBOM(bool on) { storeBOM_ = on; }
  const rtl::WideString& LineBreak() const { return lineBreak_; }
  void SetLineBreak(const rtl::WideString& lineBreak) { lineBreak_ = lineBreak; }

  // Case-insensitive (Unicode case folding) in the base.
  virtual int CompareStrings(const rtl::WideString& a, const rtl::WideString& b) const;

 protected:
  TLMDWideStrings() = default;
  // Told when the outermost BeginUpdate starts (true) and ends (false).
  virtual void SetUpdateState(bool updating);
  // Replaces every line in one update. The base clears and adds, so a
  // refusal part-way leaves what was added; the lists check first.
  virtual void ReplaceLines(std::vector<rtl::WideString> lines);
  rtl::TWideStringList Snapshot() const;

 private:
  bool saveUnicode_ = true;
  bool storeBOM_ = true;
  rtl::WideString lineBreak_ = u"\r\n";
  int updateCount_ = 0;
};

namespace detail {

// What both lists share: the storage in an rtl::TWideStringList and the
// order switches. Not a class of its own for scripts (it has no class info
// of its own); only its two descendants are made.
class TWideStringsOnList : public TLMDWideStrings {
 public:
  rtl::WideString Get(int index) const override { return list_.Strings(index); }
  void Put(int index, const rtl::WideString& s) override { list_.SetStrings(index, s); }
  int GetCount() const override { return list_.Count(); }
  TObject* GetObject(int index) const override { return static_cast<TObject*>(list_.Objects(index)); }
  void PutObject(int index, TObject* object) override { list_.SetObjects(index, object); }
  void Clear() override { list_.Clear(); }
  void Delete(int index) override { list_.Delete(index); }
  // On a sorted list EStringListError "Operation not allowed on sorted list".
  void Insert(int index, const rtl::WideString& s) override { list_.Insert(index, s); }

  // On a sorted list Add finds the place; Duplicates decides about a string
  // already there (dupError: EStringListError "List does not allow
  // duplicates").
  int Add(const rtl::WideString& s) override { return list_.Add(s); }
  int AddObject(const rtl::WideString& s, TObject* object) override { return list_.AddObject(s, object); }
  void Exchange(int index1, int index2) override { list_.Exchange(index1, index2); }
  void Move(int curIndex, int newIndex) override { list_.Move(curIndex, newIndex); }
  int IndexOf(const rtl::WideString& s) const override { return list_.IndexOf(s); }
  int CompareStrings(const rtl::WideString& a, const rtl::WideString& b) const override {
    return list_.CompareStrings(a, b);
  }

  // Capacity is kept as a number (storage grows by itself); setting it
  // below Count raises EStringListError "List capacity out of bounds (%d)".
  int Capacity() const override { return std::max(capacity_, GetCount()); }
  void SetCapacity(int capacity) override;

  bool Sorted() const { return list_.Sorted(); }
  void SetSorted(bool sorted) { list_.SetSorted(sorted); }
  rtl::TDuplicates Duplicates() const { return list_.Duplicates(); }
  void SetDuplicates(rtl::TDuplicates d) { list_.SetDuplicates(d); }
  bool CaseSensitive() const { return list_.CaseSensitive(); }
  void SetCaseSensitive(bool caseSensitive) { list_.SetCaseSensitive(caseSensitive); }
  // Binary search of a sorted list: true when found; index is the match or
  // where s would go.
  virtual bool Find(const rtl::WideString& s, int& index) const { return list_.Find(s, index); }
  virtual void Sort() { list_.Sort(); }

  // Sender is the list; inside BeginUpdate/EndUpdate once, at the outer pair.
  TNotifyEvent OnChange;
  TNotifyEvent OnChanging;

 protected:
  TWideStringsOnList();
  void SetUpdateState(bool updating) override;
  void ReplaceLines(std::vector<rtl::WideString> lines) override;
  // An empty list with this one's order rules.
  rtl::TWideStringList EmptyLike() const;
  // Replaces the items by those of `fresh` (built with EmptyLike, so they
  // cannot be refused) in one change.
  void TakeItems(const rtl::TWideStringList& fresh);

  rtl::TWideStringList list_;

 private:
  int capacity_ = 0;
};

}  // namespace detail

class TLMDWideStringList : public detail::TWideStringsOnList {
  CV_CLASS(TLMDWideStringList, TLMDWideStrings)

 public:
  TLMDWideStringList() = default;

  // <0, 0, >0 for the items at two indexes; the list passed is this one.
  using TLMDWideStringListSortCompare = int (*)(TLMDWideStringList* list, int index1, int index2);
  // Stable; no effect on a sorted list or without a comparison.
  virtual void CustomSort(TLMDWideStringListSortCompare compare);
};

// The binary form of SaveToBinaryStream, little-endian, at the stream's
// position:
//   offset size  field
//   0      4     "LWSA"
//   4      4     version, 1
//   8      4     flags: bit 0 = associated data follows each string
//   12     4     count of entries
//   16     ..    each entry: length in UTF-16 units (4), the units (2 each),
//                and with bit 0 the associated object (8: its handle)
// The associated object is kept as its object handle (ObjectHandles.h): it
// comes back only while that object still lives in this process, nil
// otherwise, so a stale or foreign number never becomes a pointer.
// LoadFromBinaryStream checks the magic, version, flags and every count
// against the bytes left and builds the whole list before replacing the
// old one; bad data raises EReadError ("Invalid stream format", or "Stream
// read error" when cut short), leaves the list as it was and the stream at
// the position it started from.
class TLMDWideStringArray : public detail::TWideStringsOnList {
  CV_CLASS(TLMDWideStringArray, TLMDWideStrings)

 public:
  TLMDWideStringArray() = default;

  // Adds s with its object (at the sorted place when Sorted).
  virtual int AddStringEntry(const rtl::WideString& s, TObject* object) { return AddObject(s, object); }
  virtual void SaveToBinaryStream(TStream* stream) const;
  virtual void LoadFromBinaryStream(TStream* stream);

  // Whether SaveToBinaryStream writes each entry's object (off by default).
  bool StoreAssociatedData() const { return storeAssociatedData_; }
  void SetStoreAssociatedData(bool on) { storeAssociatedData_ = on; }

 private:
  bool storeAssociatedData_ = false;
};

}  // namespace classes

// The classes unit as scripts see it: the string lists TStrings and
// TStringList (8-bit strings) and the streams TStream, THandleStream,
// TMemoryStream, TFileStream and TStringStream, as TObject descendants with
// class infos so that the script engine can hold, create and check them.
//
// The work is done by the run-time library: TStringList keeps its items in an
// rtl::TStringList and each stream class wraps the rtl stream of the same
// name. These classes add what an object of the class library needs on top:
// Delphi's virtual-method split (TStrings implements everything through the
// few abstract accessors, so a descendant only has to supply those), objects
// as TObject pointers, TNotifyEvent events with the list as Sender.
//
// Division: constants table; TStream family; TStrings; TStringList.
#pragma once

#include "classes/Classes.h"

#include "rtl/StringList.h"
#include "rtl/Streams.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace classes {

// A named integer constant that an import unit declares as it stands.
struct TIntConstant {
  std::string_view Name;
  int64_t Value;
};

// fmCreate, the fmOpen... and fmShare... modes, soFromBeginning,
// soFromCurrent and soFromEnd, with their Delphi values.
std::span<const TIntConstant> StreamConstants();

// TDuplicates = (dupIgnore, dupAccept, dupError), the run-time library's
// enumeration with its descriptor.
const TTypeInfo& TypeInfoFor(TypeTag<rtl::TDuplicates>);

// ---- streams -----------------------------------------------------------------------

// Reads and writes pass through to the run-time library's stream (Streams.h
// has the rules: short reads at the end, EReadError "Stream read error" from
// ReadBuffer, ...). Abstract: only its descendants are made.
class TStream : public TObject {
  CV_ABSTRACT_CLASS(TStream, TObject)

 public:
  int64_t Read(void* buffer, int64_t count) { return native_->Read(buffer, count); }
  int64_t Write(const void* buffer, int64_t count) { return native_->Write(buffer, count); }
  int64_t Seek(int64_t offset, rtl::TSeekOrigin origin) { return native_->Seek(offset, origin); }
  void ReadBuffer(void* buffer, int64_t count) { native_->ReadBuffer(buffer, count); }
  void WriteBuffer(const void* buffer, int64_t count) { native_->WriteBuffer(buffer, count); }
  // Count 0 copies the whole source from its start. A nil source raises
  // EStreamError "Stream read error".
  int64_t CopyFrom(TStream* source, int64_t count);

  int64_t Position() { return native_->Position(); }
  void SetPosition(int64_t position) { native_->SetPosition(position); }
  int64_t Size() { return native_->Size(); }
  void SetSize(int64_t size) { native_->SetSize(size); }

  // The run-time library's stream, for the routines that take one.
  rtl::TStream& Native() { return *native_; }

 protected:
  explicit TStream(rtl::TStream& native) : native_(&native) {}

 private:
  rtl::TStream* native_;  // Not owned: a member of the descendant.
};

// A stream over an operating-system file descriptor. Only TFileStream makes
// one: a script gets no way to wrap a descriptor of its own.
class THandleStream : public TStream {
  CV_ABSTRACT_CLASS(THandleStream, TStream)

 public:
  virtual int Handle() const = 0;

 protected:
  using TStream::TStream;
};

class TFileStream : public THandleStream {
  CV_CLASS(TFileStream, THandleStream)

 public:
  // Raises EFCreateError / EFOpenError as rtl::TFileStream does.
  TFileStream(const std::string& fileName, unsigned mode) : THandleStream(file_), file_(fileName, mode) {}

  int Handle() const override { return file_.Handle(); }
  const std::string& FileName() const { return file_.FileName(); }

 private:
  rtl::TFileStream file_;
};

class TMemoryStream : public TStream {
  CV_CLASS(TMemoryStream, TStream)

 public:
  TMemoryStream() : TStream(memory_) {}

  void Clear() { memory_.Clear(); }
  char* Memory() { return memory_.Memory(); }
  // Replace the content and rewind; on failure nothing changes.
  void LoadFromFile(const std::string& fileName) { memory_.LoadFromFile(fileName); }
  void LoadFromStream(TStream* source);
  // The whole content; the file is replaced atomically.
  void SaveToFile(const std::string& fileName) const { memory_.SaveToFile(fileName); }
  void SaveToStream(TStream* target) const;

 private:
  rtl::TMemoryStream memory_;
};

// An 8-bit string seen as a stream (Delphi's TStringStream derives from
// TStream, not TMemoryStream, and so does this one).
class TStringStream : public TStream {
  CV_CLASS(TStringStream, TStream)

 public:
  TStringStream() : TStream(data_) {}
  explicit TStringStream(std::string_view data) : TStream(data_), data_(data) {}

  const std::string& DataString() const { return data_.DataString(); }
  // Up to count bytes from the position (fewer at the end; none for a
  // negative count), moving the position past them.
  std::string ReadString(int64_t count);
  // Writes s at the position, growing the data as needed.
  void WriteString(const std::string& s) { data_.Write(s.data(), int64_t(s.size())); }

 private:
  rtl::TStringStream data_;
};

// ---- TStrings ----------------------------------------------------------------------

class TStringList;

// The abstract string list. A descendant supplies Get, Put, GetCount, Clear,
// Delete and Insert (and GetObject/PutObject to hold objects); everything
// else here is built on those and may be overridden for speed.
//
// Index errors are EStringListError "List index out of bounds (%d)".
// Objects are not owned by the list.
class TStrings : public TPersistent {
  CV_ABSTRACT_CLASS(TStrings, TPersistent)

 public:
  // ---- what a descendant supplies
  virtual std::string Get(int index) const = 0;
  virtual void Put(int index, const std::string& s) = 0;
  virtual int GetCount() const = 0;
  virtual void Clear() = 0;
  virtual void Delete(int index) = 0;
  virtual void Insert(int index, const std::string& s) = 0;
  // The base holds no objects: nil, and storing is ignored.
  virtual TObject* GetObject(int index) const;
  virtual void PutObject(int index, TObject* object);

  // ---- items
  virtual int Add(const std::string& s);
  virtual int AddObject(const std::string& s, TObject* object);
  void Append(const std::string& s) { Add(s); }
  // Adds every line of `strings` with its object; nil adds nothing.
  virtual void AddStrings(TStrings* strings);
  virtual void InsertObject(int index, const std::string& s, TObject* object);
  virtual void Exchange(int index1, int index2);
  virtual void Move(int curIndex, int newIndex);
  // Copies the lines and objects of another TStrings (EConvertError from
  // TPersistent for anything else).
  void Assign(TPersistent* source) override;
  // The lines, stored as "Strings" in the form stream.
  void DefineProperties(TFormFiler& filer) override;

  // Same count and the same strings, compared exactly; nil is never equal.
  virtual bool Equals(TStrings* strings) const;
  // -1 when absent. IndexOf compares with CompareStrings (case-insensitive
  // unless a descendant says otherwise).
  virtual int IndexOf(const std::string& s) const;
  virtual int IndexOfName(const std::string& name) const;
  virtual int IndexOfObject(const TObject* object) const;

  // ---- properties
  int Count() const { return GetCount(); }
  std::string Strings(int index) const { return Get(index); }
  void SetStrings(int index, const std::string& s) { Put(index, s); }
  TObject* Objects(int index) const { return GetObject(index); }
  void SetObjects(int index, TObject* object) { PutObject(index, object); }
  // The part before the first NameValueSeparator; empty without one.
  std::string Names(int index) const;
  // The value of the first line with that name; empty when none.
  std::string Values(const std::string& name) const;
  // Replaces the value, or adds "name=value"; an empty value deletes the line.
  void SetValues(const std::string& name, const std::string& value);

  // Each line followed by CR LF. Setting splits at CR, LF and CR LF and
  // replaces every line (through Clear and Add, so a sorted list sorts).
  virtual std::string Text() const;
  virtual void SetText(const std::string& text);
  // The quoting and splitting rules of rtl::TStringList (StringList.h).
  std::string CommaText() const;
  void SetCommaText(const std::string& text);
  std::string DelimitedText() const;
  void SetDelimitedText(const std::string& text);
  char Delimiter() const { return delimiter_; }
  void SetDelimiter(char c) { delimiter_ = c; }
  char QuoteChar() const { return quoteChar_; }
  void SetQuoteChar(char c) { quoteChar_ = c; }
  char NameValueSeparator() const { return nameValueSeparator_; }
  void SetNameValueSeparator(char c) { nameValueSeparator_ = c; }

  // ---- files: the encoding rules of rtl::TStringList. A load error leaves
  // the list as it was; SaveToFile replaces the file atomically.
  virtual void LoadFromFile(const std::string& fileName);
  virtual void SaveToFile(const std::string& fileName) const;
  // From the position to the end; a nil stream raises EStreamError.
  virtual void LoadFromStream(TStream* stream);
  virtual void SaveToStream(TStream* stream) const;

  // Nested pairs; only the outermost pair reaches SetUpdateState.
  void BeginUpdate();
  void EndUpdate();

  // <0, 0, >0. The base compares case-insensitively (Unicode case folding
  // of the text read in the code page).
  virtual int CompareStrings(const std::string& a, const std::string& b) const;

 protected:
  // Told when an outermost BeginUpdate starts (true) and its EndUpdate ends
  // (false).
  virtual void SetUpdateState(bool updating);
  int UpdateCount() const { return updateCount_; }
  // The lines as an rtl list with this list's separators, for the text forms.
  rtl::TStringList Snapshot() const;
  // Replaces every line by those of `lines` in one update.
  void ReplaceLines(const rtl::TStringList& lines);

 private:
  char delimiter_ = ',';
  char quoteChar_ = '"';
  char nameValueSeparator_ = '=';
  int updateCount_ = 0;
};

// ---- TStringList -----------------------------------------------------------------------

class TStringList : public TStrings {
  CV_CLASS(TStringList, TStrings)

 public:
  TStringList();

  std::string Get(int index) const override { return list_.Strings(index); }
  void Put(int index, const std::string& s) override { list_.SetStrings(index, s); }
  int GetCount() const override { return list_.Count(); }
  void Clear() override { list_.Clear(); }
  void Delete(int index) override { list_.Delete(index); }
  // On a sorted list EStringListError "Operation not allowed on sorted list".
  void Insert(int index, const std::string& s) override { list_.Insert(index, s); }
  TObject* GetObject(int index) const override { return static_cast<TObject*>(list_.Objects(index)); }
  void PutObject(int index, TObject* object) override { list_.SetObjects(index, object); }

  // On a sorted list Add finds the place; Duplicates decides about a
  // string already there (dupError: EStringListError "List does not allow
  // duplicates").
  int Add(const std::string& s) override { return list_.Add(s); }
  int AddObject(const std::string& s, TObject* object) override { return list_.AddObject(s, object); }
  void InsertObject(int index, const std::string& s, TObject* object) override {
    list_.InsertObject(index, s, object);
  }
  void Exchange(int index1, int index2) override { list_.Exchange(index1, index2); }
  void Move(int curIndex, int newIndex) override { list_.Move(curIndex, newIndex); }
  int IndexOf(const std::string& s) const override;
  std::string Text() const override { return list_.Text(); }
  void SetText(const std::string& text) override { list_.SetText(text); }
  void LoadFromFile(const std::string& fileName) override { list_.LoadFromFile(fileName); }
  void SaveToFile(const std::string& fileName) const override { list_.SaveToFile(fileName); }
  void LoadFromStream(TStream* stream) override;
  void SaveToStream(TStream* stream) const override;
  int CompareStrings(const std::string& a, const std::string& b) const override {
    return list_.CompareStrings(a, b);
  }

  bool Sorted() const { return list_.Sorted(); }
  void SetSorted(bool sorted) { list_.SetSorted(sorted); }
  rtl::TDuplicates Duplicates() const { return list_.Duplicates(); }
  void SetDuplicates(rtl::TDuplicates d) { list_.SetDuplicates(d); }
  bool CaseSensitive() const { return list_.CaseSensitive(); }
  void SetCaseSensitive(bool caseSensitive) { list_.SetCaseSensitive(caseSensitive); }
  // Binary search of a sorted list: true when found; index is the match or
  // where s would go.
  bool Find(const std::string& s, int& index) const { return list_.Find(s, index); }
  void Sort() { list_.Sort(); }
  // <0, 0, >0 for the items at two indexes; the list passed is this one.
  using TStringListSortCompare = int (*)(TStringList* list, int index1, int index2);
  // Stable; no effect on a sorted list.
  void CustomSort(TStringListSortCompare compare);

  // Sender is the list. Inside BeginUpdate/EndUpdate they fire once, at
  // the outer pair.
  TNotifyEvent OnChange;
  TNotifyEvent OnChanging;

 protected:
  void SetUpdateState(bool updating) override;

 private:
  rtl::TStringList list_;
};

}  // namespace classes

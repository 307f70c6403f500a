// String lists with the class library's behaviour: an ordered list of
// strings, each with an opaque object pointer, that can keep itself sorted,
// reads and writes "Name=Value" lines, comma and delimited text, and text
// files. TStringList holds 8-bit strings (the process code page),
// TWideStringList wide ones; both come from one template.
//
// Comparison. Unless CaseSensitive, strings compare by Unicode case folding
// (rtl::CompareTextWide; 8-bit strings are read in the code page first).
// CaseSensitive compares code units (bytes, or UTF-16 units) in order.
//
// Storage. The characters of all items live in one buffer and each item is
// a range of it, so a list loaded from a file costs little more than the
// file's text; Strings() hands out a copy of the item.
//
// Files. LoadFromFile/LoadFromStream decode by byte-order mark (TextFile.h)
// and remember the encoding found. SaveToFile/SaveToStream write the
// encoding last read (the 8-bit code page for a list never loaded), except
// that a wide list holding a character the code page cannot hold is written
// as UTF-16LE with a byte-order mark, so saving never loses a character.
// LoadFromFile opens the file for reading and denies writing to others
// (Streams.h); SaveToFile replaces the file atomically. A file too large
// for the memory at hand fails to load with the readers' own error
// (EFOpenError for a file, EReadError for a stream), never std::bad_alloc.
#pragma once

#include "rtl/Text.h"
#include "rtl/TextFile.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace rtl {

class TStream;

enum TDuplicates { dupIgnore, dupAccept, dupError };

template <typename CharT>
class TBasicStringList {
 public:
  using StringT = std::basic_string<CharT>;
  // Returns <0, 0 or >0 for the items at two indexes of the list.
  using TStringListSortCompare = std::function<int(TBasicStringList& list, int index1, int index2)>;
  using TNotifyEvent = std::function<void()>;

  TBasicStringList() = default;

  // ---- items -----------------------------------------------------------------
  // Index errors raise EStringListError "List index out of bounds (%d)";
  // Insert, Put, Move and Exchange on a sorted list raise EStringListError
  // "Operation not allowed on sorted list".
  int Count() const { return int(items_.size()); }
  // Appends, or on a sorted list inserts at the sorted place; there a string
  // already in the list is handled by Duplicates (dupIgnore returns the index
  // of the one present, dupError raises "List does not allow duplicates").
  int Add(const StringT& s) { return AddObject(s, nullptr); }
  int AddObject(const StringT& s, void* object);
  void Append(const StringT& s) { Add(s); }
  void AddStrings(const TBasicStringList& other);
  void Insert(int index, const StringT& s) { InsertObject(index, s, nullptr); }
  void InsertObject(int index, const StringT& s, void* object);
  void Delete(int index);
  void Clear();
  void Move(int curIndex, int newIndex);
  void Exchange(int index1, int index2);

  StringT Strings(int index) const;
  void SetStrings(int index, const StringT& s);  // Strings[i] := s
  void* Objects(int index) const;
  void SetObjects(int index, void* object);

  int IndexOf(const StringT& s) const;  // -1 when absent
  int IndexOfName(const StringT& name) const;
  int IndexOfObject(const void* object) const;
  // Same count and the same strings, compared exactly.
  bool Equals(const TBasicStringList& other) const;

  // ---- name=value lines ---------------------------------------------------------
  CharT NameValueSeparator() const { return nameValueSeparator_; }
  void SetNameValueSeparator(CharT c) { nameValueSeparator_ = c; }
  // The part before the first separator; empty when the line has none.
  StringT Names(int index) const;
  // The part after the first separator of the first line named so; empty
  // when there is none.
  StringT Values(const StringT& name) const;
  // Replaces the line's value, or appends "name=value"; an empty value
  // deletes the line. On a sorted list the line is re-added at its place.
  void SetValues(const StringT& name, const StringT& value);
  StringT ValueFromIndex(int index) const;

  // ---- text forms --------------------------------------------------------------
  // Every line followed by "\r\n". Setting splits at CR, LF and CR LF; a
  // final line break adds no empty line.
  StringT Text() const;
  void SetText(const StringT& text);
  // Items joined by the delimiter; an item holding a space, a control
  // character, the quote character or the delimiter is quoted, its quotes
  // doubled. A list of one empty item gives two quote characters. Parsing
  // splits unquoted text at the delimiter and at spaces and control
  // characters (the class library's rule), takes a quoted run with doubled
  // quotes, and a delimiter at the very end adds an empty item.
  StringT DelimitedText() const;
  void SetDelimitedText(const StringT& text);
  CharT Delimiter() const { return delimiter_; }
  void SetDelimiter(CharT c) { delimiter_ = c; }
  CharT QuoteChar() const { return quoteChar_; }
  void SetQuoteChar(CharT c) { quoteChar_ = c; }
  // DelimitedText with ',' and '"'.
  StringT CommaText() const;
  void SetCommaText(const StringT& text);

  // ---- order -----------------------------------------------------------------------
  bool Sorted() const { return sorted_; }
  void SetSorted(bool sorted);  // sorts when switched on
  TDuplicates Duplicates() const { return duplicates_; }
  void SetDuplicates(TDuplicates d) { duplicates_ = d; }
  bool CaseSensitive() const { return caseSensitive_; }
  void SetCaseSensitive(bool caseSensitive);  // re-sorts a sorted list
  // Binary search (meaningful on a sorted list): true when found; index is
  // the match (the first one when duplicates are accepted) or the place
  // where s would be inserted.
  bool Find(const StringT& s, int& index) const;
  void Sort();
  // Stable sort by the given comparison; not on a sorted list (no effect).
  // The comparison sees the list as it was before the sort.
  void CustomSort(const TStringListSortCompare& compare);
  int CompareStrings(const StringT& a, const StringT& b) const;

  // ---- files and streams ---------------------------------------------------------
  // Load errors leave the list unchanged.
  void LoadFromFile(const std::string& path);
  void SaveToFile(const std::string& path) const;
  void LoadFromStream(TStream& stream);  // from the position to the end
  void SaveToStream(TStream& stream) const;  // at the position
  TextEncoding Encoding() const { return encoding_; }
  void SetEncoding(TextEncoding e) { encoding_ = e; }

  // ---- change notification --------------------------------------------------------
  // OnChanging fires before and OnChange after every change, unless inside
  // BeginUpdate/EndUpdate: then OnChanging fires at the outer BeginUpdate and
  // OnChange at the outer EndUpdate.
  void BeginUpdate();
  void EndUpdate();
  TNotifyEvent OnChange;
  TNotifyEvent OnChanging;

 private:
  using ViewT = std::basic_string_view<CharT>;
  // A range of chars_.
  struct Item {
    size_t start = 0;
    size_t length = 0;
    void* object = nullptr;
  };

  ViewT View(const Item& item) const { return ViewT(chars_).substr(item.start, item.length); }
  ViewT View(int index) const { return View(items_[size_t(index)]); }
  // Appends the text to chars_ (it may be a range of chars_ itself) and
  // gives the item's range.
  Item Store(ViewT s, void* object);
  // Counts a range that no item uses any more; the buffer is rebuilt once
  // the waste outgrows the text still in use, so edits stay linear.
  void Discard(const Item& item);
  int CompareViews(ViewT a, ViewT b) const;
  bool FindView(ViewT s, int& index) const;
  int IndexOfNameView(ViewT name) const;
  int AddView(ViewT s, void* object);

  void CheckIndex(int index) const;
  void CheckUnsorted() const;
  void Changing();
  void Changed();
  void InsertItem(int index, ViewT s, void* object);
  void SortItems(const TStringListSortCompare& compare);
  void SortByCompareStrings();
  // Replaces every item by the given ranges of chars.
  void ReplaceAll(StringT chars, std::vector<Item> items);
  StringT JoinDelimited(CharT delimiter, CharT quote) const;
  void SetDelimited(ViewT text, CharT delimiter, CharT quote);
  std::string EncodeForSave() const;
  void LoadBytes(std::string bytes);

  StringT chars_;
  size_t wasted_ = 0;  // characters of chars_ no item uses
  std::vector<Item> items_;
  bool sorted_ = false;
  bool caseSensitive_ = false;
  TDuplicates duplicates_ = dupIgnore;
  CharT delimiter_ = CharT(',');
  CharT quoteChar_ = CharT('"');
  CharT nameValueSeparator_ = CharT('=');
  int updateCount_ = 0;
  TextEncoding encoding_ = TextEncoding::Ansi;
};

using TStringList = TBasicStringList<char>;
using TWideStringList = TBasicStringList<char16_t>;

extern template class TBasicStringList<char>;
extern template class TBasicStringList<char16_t>;

}  // namespace rtl

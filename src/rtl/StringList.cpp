#include "rtl/StringList.h"

#include "rtl/AtomicFile.h"
#include "rtl/Exceptions.h"
#include "rtl/Streams.h"

#include <algorithm>
#include <type_traits>
#include <utility>

namespace rtl {

namespace {

template <typename CharT>
bool IsBlankOrControl(CharT c) {
  return std::make_unsigned_t<CharT>(c) <= 0x20;
}

bool IsAscii(std::string_view s) {
  for (char c : s)
    if (uint8_t(c) >= 0x80) return false;
  return true;
}

// Case-insensitive order of 8-bit strings: the order CompareTextWide gives
// for the same text read in the code page. ASCII-only strings take a short
// cut that folds exactly as Unicode case folding does for ASCII (to lower
// case), so both paths agree and a sorted list stays consistently sorted.
int CompareText8(std::string_view a, std::string_view b) {
  if (IsAscii(a) && IsAscii(b)) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
      int d = int(uint8_t(AsciiLower(a[i]))) - int(uint8_t(AsciiLower(b[i])));
      if (d) return d < 0 ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
  }
  return CompareTextWide(AnsiToWide(a), AnsiToWide(b));
}

template <typename StringT>
int CompareOrdinal(const StringT& a, const StringT& b) {
  int r = a.compare(b);  // char_traits compare unsigned code units
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

// Splits at CR, LF and CR LF; a final line break adds no empty line.
template <typename StringT>
std::vector<StringT> SplitLines(const StringT& text) {
  using CharT = typename StringT::value_type;
  std::vector<StringT> lines;
  size_t i = 0, n = text.size();
  while (i < n) {
    size_t start = i;
    while (i < n && text[i] != CharT('\r') && text[i] != CharT('\n')) ++i;
    lines.emplace_back(text, start, i - start);
    if (i < n && text[i] == CharT('\r')) ++i;
    if (i < n && text[i] == CharT('\n')) ++i;
  }
  return lines;
}

[[noreturn]] void IndexError(int index) {
  throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
}

}  // namespace

// ---- items -------------------------------------------------------------------

template <typename CharT>
void TBasicStringList<CharT>::CheckIndex(int index) const {
  if (index < 0 || index >= Count()) IndexError(index);
}

template <typename CharT>
void TBasicStringList<CharT>::CheckUnsorted() const {
  if (sorted_) throw EStringListError("Operation not allowed on sorted list");
}

template <typename CharT>
void TBasicStringList<CharT>::Changing() {
  if (updateCount_ == 0 && OnChanging) OnChanging();
}

template <typename CharT>
void TBasicStringList<CharT>::Changed() {
  if (updateCount_ == 0 && OnChange) OnChange();
}

template <typename CharT>
void TBasicStringList<CharT>::BeginUpdate() {
  if (updateCount_ == 0) Changing();
  ++updateCount_;
}

template <typename CharT>
void TBasicStringList<CharT>::EndUpdate() {
  if (updateCount_ == 0) return;
  if (--updateCount_ == 0) Changed();
}

template <typename CharT>
void TBasicStringList<CharT>::InsertItem(int index, const StringT& s, void* object) {
  Changing();
  items_.insert(items_.begin() + index, Item{s, object});
  Changed();
}

template <typename CharT>
int TBasicStringList<CharT>::AddObject(const StringT& s, void* object) {
  int index = Count();
  if (sorted_ && Find(s, index)) {
    if (duplicates_ == dupIgnore) return index;
    if (duplicates_ == dupError) throw EStringListError("List does not allow duplicates");
  }
  InsertItem(index, s, object);
  return index;
}

template <typename CharT>
void TBasicStringList<CharT>::AddStrings(const TBasicStringList& other) {
  std::vector<Item> copy = other.items_;  // other may be this list
  BeginUpdate();
  try {
    for (const Item& item : copy) AddObject(item.text, item.object);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

template <typename CharT>
void TBasicStringList<CharT>::InsertObject(int index, const StringT& s, void* object) {
  CheckUnsorted();
  if (index < 0 || index > Count()) IndexError(index);
  InsertItem(index, s, object);
}

template <typename CharT>
void TBasicStringList<CharT>::Delete(int index) {
  CheckIndex(index);
  Changing();
  items_.erase(items_.begin() + index);
  Changed();
}

template <typename CharT>
void TBasicStringList<CharT>::Clear() {
  if (items_.empty()) return;
  Changing();
  items_.clear();
  Changed();
}

template <typename CharT>
void TBasicStringList<CharT>::Move(int curIndex, int newIndex) {
  // Both indexes are checked before anything moves, so a bad target never
  // loses the item (removing first and failing the insert would).
  CheckUnsorted();
  CheckIndex(curIndex);
  CheckIndex(newIndex);
  if (curIndex == newIndex) return;
  Changing();
  auto first = items_.begin();
  if (curIndex < newIndex)
    std::rotate(first + curIndex, first + curIndex + 1, first + newIndex + 1);
  else
    std::rotate(first + newIndex, first + curIndex, first + curIndex + 1);
  Changed();
}

template <typename CharT>
void TBasicStringList<CharT>::Exchange(int index1, int index2) {
  CheckUnsorted();  // swapping would break the order that Find relies on
  CheckIndex(index1);
  CheckIndex(index2);
  Changing();
  std::swap(items_[size_t(index1)], items_[size_t(index2)]);
  Changed();
}

template <typename CharT>
auto TBasicStringList<CharT>::Strings(int index) const -> const StringT& {
  CheckIndex(index);
  return items_[size_t(index)].text;
}

template <typename CharT>
void TBasicStringList<CharT>::SetStrings(int index, const StringT& s) {
  CheckUnsorted();
  CheckIndex(index);
  Changing();
  items_[size_t(index)].text = s;
  Changed();
}

template <typename CharT>
void* TBasicStringList<CharT>::Objects(int index) const {
  CheckIndex(index);
  return items_[size_t(index)].object;
}

template <typename CharT>
void TBasicStringList<CharT>::SetObjects(int index, void* object) {
  CheckIndex(index);
  Changing();
  items_[size_t(index)].object = object;
  Changed();
}

template <typename CharT>
int TBasicStringList<CharT>::IndexOf(const StringT& s) const {
  if (sorted_) {
    int index;
    return Find(s, index) ? index : -1;
  }
  for (int i = 0; i < Count(); ++i)
    if (CompareStrings(items_[size_t(i)].text, s) == 0) return i;
  return -1;
}

template <typename CharT>
int TBasicStringList<CharT>::IndexOfName(const StringT& name) const {
  for (int i = 0; i < Count(); ++i) {
    const StringT& s = items_[size_t(i)].text;
    size_t p = s.find(nameValueSeparator_);
    if (p != StringT::npos && CompareStrings(s.substr(0, p), name) == 0) return i;
  }
  return -1;
}

template <typename CharT>
int TBasicStringList<CharT>::IndexOfObject(const void* object) const {
  for (int i = 0; i < Count(); ++i)
    if (items_[size_t(i)].object == object) return i;
  return -1;
}

template <typename CharT>
bool TBasicStringList<CharT>::Equals(const TBasicStringList& other) const {
  if (Count() != other.Count()) return false;
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].text != other.items_[i].text) return false;
  return true;
}

// ---- name=value lines ------------------------------------------------------------

template <typename CharT>
auto TBasicStringList<CharT>::Names(int index) const -> StringT {
  const StringT& s = Strings(index);
  size_t p = s.find(nameValueSeparator_);
  return p == StringT::npos ? StringT() : s.substr(0, p);
}

template <typename CharT>
auto TBasicStringList<CharT>::Values(const StringT& name) const -> StringT {
  int i = IndexOfName(name);
  if (i < 0) return {};
  const StringT& s = items_[size_t(i)].text;
  return s.substr(s.find(nameValueSeparator_) + 1);
}

template <typename CharT>
void TBasicStringList<CharT>::SetValues(const StringT& name, const StringT& value) {
  int i = IndexOfName(name);
  if (value.empty()) {
    if (i >= 0) Delete(i);
    return;
  }
  StringT line = name + nameValueSeparator_ + value;
  if (i < 0) {
    Add(line);
  } else if (!sorted_) {
    SetStrings(i, line);
  } else {
    // A sorted list cannot change a line in place: the new line goes to its
    // own place. Refuse a forbidden duplicate before removing the old line.
    if (duplicates_ == dupError)
      for (int j = 0; j < Count(); ++j)
        if (j != i && CompareStrings(items_[size_t(j)].text, line) == 0)
          throw EStringListError("List does not allow duplicates");
    void* object = items_[size_t(i)].object;
    BeginUpdate();
    Delete(i);
    AddObject(line, object);
    EndUpdate();
  }
}

template <typename CharT>
auto TBasicStringList<CharT>::ValueFromIndex(int index) const -> StringT {
  if (index < 0) return {};
  const StringT& s = Strings(index);
  size_t p = s.find(nameValueSeparator_);
  return p == StringT::npos ? StringT() : s.substr(p + 1);
}

// ---- text forms ----------------------------------------------------------------

template <typename CharT>
auto TBasicStringList<CharT>::Text() const -> StringT {
  StringT out;
  for (const Item& item : items_) {
    out += item.text;
    out += CharT('\r');
    out += CharT('\n');
  }
  return out;
}

// Replaces every item in one change; the list is untouched when an item is
// refused (a duplicate with dupError on a sorted list).
template <typename CharT>
void TBasicStringList<CharT>::ReplaceAll(std::vector<StringT> lines) {
  TBasicStringList fresh;
  fresh.sorted_ = sorted_;
  fresh.caseSensitive_ = caseSensitive_;
  fresh.duplicates_ = duplicates_;
  fresh.items_.reserve(lines.size());
  for (StringT& line : lines) {
    if (sorted_)
      fresh.Add(line);
    else
      fresh.items_.push_back(Item{std::move(line), nullptr});
  }
  Changing();
  items_.swap(fresh.items_);
  Changed();
}

template <typename CharT>
void TBasicStringList<CharT>::SetText(const StringT& text) {
  ReplaceAll(SplitLines(text));
}

template <typename CharT>
auto TBasicStringList<CharT>::JoinDelimited(CharT delimiter, CharT quote) const -> StringT {
  if (items_.size() == 1 && items_[0].text.empty()) return StringT(2, quote);
  StringT out;
  for (size_t i = 0; i < items_.size(); ++i) {
    const StringT& s = items_[i].text;
    bool needsQuotes = std::any_of(s.begin(), s.end(), [&](CharT c) {
      return IsBlankOrControl(c) || c == quote || c == delimiter;
    });
    if (i > 0) out += delimiter;
    if (!needsQuotes) {
      out += s;
      continue;
    }
    out += quote;
    for (CharT c : s) {
      if (c == quote) out += quote;
      out += c;
    }
    out += quote;
  }
  return out;
}

template <typename CharT>
auto TBasicStringList<CharT>::SplitDelimited(const StringT& text, CharT delimiter, CharT quote)
    -> std::vector<StringT> {
  std::vector<StringT> out;
  const size_t n = text.size();
  size_t i = 0;
  auto skipBlanks = [&] {
    while (i < n && IsBlankOrControl(text[i])) ++i;
  };
  skipBlanks();
  while (i < n) {
    StringT s;
    if (text[i] == quote) {
      // A quoted run: doubled quotes stand for one; an unterminated run
      // takes the rest of the text.
      ++i;
      while (i < n) {
        if (text[i] == quote) {
          if (i + 1 < n && text[i + 1] == quote) {
            s += quote;
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        s += text[i++];
      }
    } else {
      size_t start = i;
      while (i < n && !IsBlankOrControl(text[i]) && text[i] != delimiter) ++i;
      s.assign(text, start, i - start);
    }
    out.push_back(std::move(s));
    skipBlanks();
    if (i < n && text[i] == delimiter) {
      if (i + 1 == n) out.emplace_back();
      ++i;
      skipBlanks();
    }
  }
  return out;
}

template <typename CharT>
auto TBasicStringList<CharT>::DelimitedText() const -> StringT {
  return JoinDelimited(delimiter_, quoteChar_);
}

template <typename CharT>
void TBasicStringList<CharT>::SetDelimitedText(const StringT& text) {
  ReplaceAll(SplitDelimited(text, delimiter_, quoteChar_));
}

template <typename CharT>
auto TBasicStringList<CharT>::CommaText() const -> StringT {
  return JoinDelimited(CharT(','), CharT('"'));
}

template <typename CharT>
void TBasicStringList<CharT>::SetCommaText(const StringT& text) {
  ReplaceAll(SplitDelimited(text, CharT(','), CharT('"')));
}

// ---- order ---------------------------------------------------------------------------

template <typename CharT>
int TBasicStringList<CharT>::CompareStrings(const StringT& a, const StringT& b) const {
  if (caseSensitive_) return CompareOrdinal(a, b);
  if constexpr (std::is_same_v<CharT, char>)
    return CompareText8(a, b);
  else
    return CompareTextWide(a, b);
}

template <typename CharT>
bool TBasicStringList<CharT>::Find(const StringT& s, int& index) const {
  bool found = false;
  int lo = 0, hi = Count() - 1;
  while (lo <= hi) {
    int mid = lo + (hi - lo) / 2;
    int c = CompareStrings(items_[size_t(mid)].text, s);
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      if (c == 0) {
        found = true;
        if (duplicates_ != dupAccept) lo = mid;
      }
    }
  }
  index = lo;
  return found;
}

// A stable bottom-up merge sort of positions. The comparison is called with
// positions in the unchanged list and every position it yields is in range,
// so even an inconsistent comparison cannot make the sort read out of
// bounds; it only gives some order.
template <typename CharT>
void TBasicStringList<CharT>::SortItems(const TStringListSortCompare& compare) {
  const size_t n = items_.size();
  if (n < 2) return;
  std::vector<int> a(n), b(n);
  for (size_t i = 0; i < n; ++i) a[i] = int(i);
  for (size_t width = 1; width < n; width *= 2) {
    for (size_t lo = 0; lo < n; lo += 2 * width) {
      size_t mid = std::min(lo + width, n), hi = std::min(lo + 2 * width, n);
      size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) b[k++] = compare(*this, a[j], a[i]) < 0 ? a[j++] : a[i++];
      while (i < mid) b[k++] = a[i++];
      while (j < hi) b[k++] = a[j++];
    }
    a.swap(b);
  }
  // A comparison that added or removed items leaves the list as it made it.
  if (items_.size() != n) return;
  std::vector<Item> sorted;
  sorted.reserve(n);
  for (int i : a) sorted.push_back(std::move(items_[size_t(i)]));
  items_.swap(sorted);
}

template <typename CharT>
void TBasicStringList<CharT>::SortByCompareStrings() {
  Changing();
  SortItems([](TBasicStringList& list, int i, int j) {
    return list.CompareStrings(list.items_[size_t(i)].text, list.items_[size_t(j)].text);
  });
  Changed();
}

template <typename CharT>
void TBasicStringList<CharT>::Sort() {
  if (!sorted_ && Count() > 1) SortByCompareStrings();  // a sorted list is in order already
}

template <typename CharT>
void TBasicStringList<CharT>::CustomSort(const TStringListSortCompare& compare) {
  if (sorted_ || Count() < 2 || !compare) return;
  Changing();
  SortItems(compare);
  Changed();
}

template <typename CharT>
void TBasicStringList<CharT>::SetSorted(bool sorted) {
  if (sorted == sorted_) return;
  if (sorted && Count() > 1) SortByCompareStrings();
  sorted_ = sorted;
}

template <typename CharT>
void TBasicStringList<CharT>::SetCaseSensitive(bool caseSensitive) {
  if (caseSensitive == caseSensitive_) return;
  caseSensitive_ = caseSensitive;
  // The order of a sorted list depends on the comparison.
  if (sorted_ && Count() > 1) SortByCompareStrings();
}

// ---- files and streams ------------------------------------------------------------

template <typename CharT>
void TBasicStringList<CharT>::LoadBytes(std::string_view bytes) {
  DecodedText decoded = DecodeText(bytes);
  if constexpr (std::is_same_v<CharT, char>) {
    // 8-bit text without a mark is taken byte for byte, unconverted.
    ReplaceAll(SplitLines(decoded.hadBom ? WideToAnsi(decoded.text) : std::string(bytes)));
  } else {
    ReplaceAll(SplitLines(decoded.text));
  }
  encoding_ = decoded.encoding;
}

template <typename CharT>
std::string TBasicStringList<CharT>::EncodeForSave() const {
  StringT text = Text();
  if constexpr (std::is_same_v<CharT, char>) {
    if (encoding_ == TextEncoding::Ansi) return text;
    return EncodeText(AnsiToWide(text), encoding_, true);
  } else {
    TextEncoding encoding = encoding_;
    if (encoding == TextEncoding::Ansi && !FitsCodePage(text)) encoding = TextEncoding::Utf16LE;
    return EncodeText(text, encoding, encoding != TextEncoding::Ansi);
  }
}

template <typename CharT>
void TBasicStringList<CharT>::LoadFromFile(const std::string& path) {
  TFileStream file(path, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(file);
}

template <typename CharT>
void TBasicStringList<CharT>::LoadFromStream(TStream& stream) {
  int64_t left = stream.Size() - stream.Position();
  std::string bytes(size_t(std::max<int64_t>(left, 0)), '\0');
  stream.ReadBuffer(bytes.data(), int64_t(bytes.size()));
  LoadBytes(bytes);
}

template <typename CharT>
void TBasicStringList<CharT>::SaveToFile(const std::string& path) const {
  WriteFileAtomic(path, EncodeForSave());
}

template <typename CharT>
void TBasicStringList<CharT>::SaveToStream(TStream& stream) const {
  std::string bytes = EncodeForSave();
  stream.WriteBuffer(bytes.data(), int64_t(bytes.size()));
}

template class TBasicStringList<char>;
template class TBasicStringList<char16_t>;

}  // namespace rtl

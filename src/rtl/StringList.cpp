#include "rtl/StringList.h"

#include "rtl/AtomicFile.h"
#include "rtl/ErrorCodes.h"
#include "rtl/Exceptions.h"
#include "rtl/Streams.h"

#include <algorithm>
#include <new>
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

template <typename ViewT>
int CompareOrdinal(ViewT a, ViewT b) {
  int r = a.compare(b);  // char_traits compare unsigned code units
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

// The ranges of the lines of a text: split at CR, LF and CR LF; a final
// line break adds no empty line. The lines are counted first so the list
// holds no spare capacity.
template <typename Item, typename CharT>
std::vector<Item> SplitLines(std::basic_string_view<CharT> text) {
  auto isBreak = [](CharT c) { return c == CharT('\r') || c == CharT('\n'); };
  const size_t n = text.size();
  auto scan = [&](auto&& emit) {
    size_t i = 0;
    while (i < n) {
      size_t start = i;
      while (i < n && !isBreak(text[i])) ++i;
      emit(start, i - start);
      if (i < n && text[i] == CharT('\r')) ++i;
      if (i < n && text[i] == CharT('\n')) ++i;
    }
  };
  size_t count = 0;
  scan([&](size_t, size_t) { ++count; });
  std::vector<Item> lines;
  lines.reserve(count);
  scan([&](size_t start, size_t length) { lines.push_back(Item{start, length, nullptr}); });
  return lines;
}

// Allocation failures of a load become the error a failed read gives, so a
// caller handles a file too big for memory as it handles any unreadable one.
[[noreturn]] void OutOfMemoryOnLoad(const std::string* path) {
  std::string reason = SysErrorMessage(ERROR_NOT_ENOUGH_MEMORY);
  if (path) throw EFOpenError("Cannot open file \"" + *path + "\". " + reason);
  throw EReadError("Stream read error. " + reason);
}

std::string ReadRest(TStream& stream) {
  int64_t left = stream.Size() - stream.Position();
  std::string bytes(size_t(std::max<int64_t>(left, 0)), '\0');
  stream.ReadBuffer(bytes.data(), int64_t(bytes.size()));
  return bytes;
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
auto TBasicStringList<CharT>::Store(ViewT s, void* object) -> Item {
  Item item{chars_.size(), s.size(), object};
  if (!s.empty() && s.data() >= chars_.data() && s.data() < chars_.data() + chars_.size()) {
    // A range of the buffer itself, which growing it would move.
    size_t from = size_t(s.data() - chars_.data());
    chars_.reserve(chars_.size() + s.size());
    chars_.append(chars_, from, s.size());
  } else {
    chars_.append(s);
  }
  return item;
}

template <typename CharT>
void TBasicStringList<CharT>::Discard(const Item& item) {
  wasted_ += item.length;
  if (wasted_ < 4096 || wasted_ < chars_.size() / 2) return;
  StringT packed;
  packed.reserve(chars_.size() - wasted_);
  for (Item& i : items_) {
    size_t start = packed.size();
    packed.append(chars_, i.start, i.length);
    i.start = start;
  }
  chars_.swap(packed);
  wasted_ = 0;
}

template <typename CharT>
void TBasicStringList<CharT>::InsertItem(int index, ViewT s, void* object) {
  Changing();
  Item item = Store(s, object);
  try {
    items_.insert(items_.begin() + index, item);
  } catch (...) {
    chars_.resize(item.start);
    throw;
  }
  Changed();
}

template <typename CharT>
int TBasicStringList<CharT>::AddView(ViewT s, void* object) {
  int index = Count();
  if (sorted_ && FindView(s, index)) {
    if (duplicates_ == dupIgnore) return index;
    if (duplicates_ == dupError) throw EStringListError("List does not allow duplicates");
  }
  InsertItem(index, s, object);
  return index;
}

template <typename CharT>
int TBasicStringList<CharT>::AddObject(const StringT& s, void* object) {
  return AddView(s, object);
}

template <typename CharT>
void TBasicStringList<CharT>::AddStrings(const TBasicStringList& other) {
  // other may be this list: then its items are taken as they are now.
  const bool self = &other == this;
  const StringT chars = self ? other.chars_ : StringT();
  const std::vector<Item> copy = self ? other.items_ : std::vector<Item>();
  const StringT& from = self ? chars : other.chars_;
  const std::vector<Item>& items = self ? copy : other.items_;
  BeginUpdate();
  try {
    for (const Item& item : items) AddView(ViewT(from).substr(item.start, item.length), item.object);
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
  Item gone = items_[size_t(index)];
  items_.erase(items_.begin() + index);
  Discard(gone);
  Changed();
}

template <typename CharT>
void TBasicStringList<CharT>::Clear() {
  if (items_.empty()) return;
  Changing();
  items_.clear();
  chars_.clear();
  chars_.shrink_to_fit();
  wasted_ = 0;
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
auto TBasicStringList<CharT>::Strings(int index) const -> StringT {
  CheckIndex(index);
  return StringT(View(index));
}

template <typename CharT>
void TBasicStringList<CharT>::SetStrings(int index, const StringT& s) {
  CheckUnsorted();
  CheckIndex(index);
  Changing();
  Item& item = items_[size_t(index)];
  Item old = item;
  item = Store(s, item.object);
  Discard(old);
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
    return FindView(s, index) ? index : -1;
  }
  for (int i = 0; i < Count(); ++i)
    if (CompareViews(View(i), s) == 0) return i;
  return -1;
}

template <typename CharT>
int TBasicStringList<CharT>::IndexOfNameView(ViewT name) const {
  for (int i = 0; i < Count(); ++i) {
    ViewT s = View(i);
    size_t p = s.find(nameValueSeparator_);
    if (p != ViewT::npos && CompareViews(s.substr(0, p), name) == 0) return i;
  }
  return -1;
}

template <typename CharT>
int TBasicStringList<CharT>::IndexOfName(const StringT& name) const {
  return IndexOfNameView(name);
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
  for (int i = 0; i < Count(); ++i)
    if (View(i) != other.View(i)) return false;
  return true;
}

// ---- name=value lines ------------------------------------------------------------

template <typename CharT>
auto TBasicStringList<CharT>::Names(int index) const -> StringT {
  CheckIndex(index);
  ViewT s = View(index);
  size_t p = s.find(nameValueSeparator_);
  return p == ViewT::npos ? StringT() : StringT(s.substr(0, p));
}

template <typename CharT>
auto TBasicStringList<CharT>::Values(const StringT& name) const -> StringT {
  int i = IndexOfNameView(name);
  if (i < 0) return {};
  ViewT s = View(i);
  return StringT(s.substr(s.find(nameValueSeparator_) + 1));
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
        if (j != i && CompareViews(View(j), line) == 0)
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
  CheckIndex(index);
  ViewT s = View(index);
  size_t p = s.find(nameValueSeparator_);
  return p == ViewT::npos ? StringT() : StringT(s.substr(p + 1));
}

// ---- text forms ----------------------------------------------------------------

template <typename CharT>
auto TBasicStringList<CharT>::Text() const -> StringT {
  size_t total = 0;
  for (const Item& item : items_) total += item.length + 2;
  StringT out;
  out.reserve(total);
  for (const Item& item : items_) {
    out += View(item);
    out += CharT('\r');
    out += CharT('\n');
  }
  return out;
}

// Replaces every item in one change; the list is untouched when an item is
// refused (a duplicate with dupError on a sorted list). A sorted list gets
// the order and duplicates that adding the items one by one would give:
// equal items keep the first (dupIgnore), or stand newest first
// (dupAccept, as Find places a new one before its equals).
template <typename CharT>
void TBasicStringList<CharT>::ReplaceAll(StringT chars, std::vector<Item> items) {
  if (sorted_ && items.size() > 1) {
    auto view = [&](const Item& i) { return ViewT(chars).substr(i.start, i.length); };
    std::stable_sort(items.begin(), items.end(),
                     [&](const Item& a, const Item& b) { return CompareViews(view(a), view(b)) < 0; });
    std::vector<Item> kept;
    kept.reserve(items.size());
    for (size_t first = 0, last; first < items.size(); first = last) {
      last = first + 1;
      while (last < items.size() && CompareViews(view(items[first]), view(items[last])) == 0) ++last;
      if (last - first > 1 && duplicates_ == dupError) throw EStringListError("List does not allow duplicates");
      if (duplicates_ == dupAccept)
        kept.insert(kept.end(), items.rbegin() + ptrdiff_t(items.size() - last),
                    items.rbegin() + ptrdiff_t(items.size() - first));
      else
        kept.push_back(items[first]);
    }
    items.swap(kept);
  }
  Changing();
  chars_.swap(chars);
  items_.swap(items);
  size_t used = 0;
  for (const Item& item : items_) used += item.length;
  wasted_ = chars_.size() - used;
  Changed();
}

template <typename CharT>
void TBasicStringList<CharT>::SetText(const StringT& text) {
  std::vector<Item> lines = SplitLines<Item>(ViewT(text));
  ReplaceAll(text, std::move(lines));
}

template <typename CharT>
auto TBasicStringList<CharT>::JoinDelimited(CharT delimiter, CharT quote) const -> StringT {
  if (items_.size() == 1 && items_[0].length == 0) return StringT(2, quote);
  StringT out;
  for (size_t i = 0; i < items_.size(); ++i) {
    ViewT s = View(items_[i]);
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
void TBasicStringList<CharT>::SetDelimited(ViewT text, CharT delimiter, CharT quote) {
  // Items are built straight into a fresh buffer: an unquoted item is at
  // most as long as its text, a quoted one shorter.
  StringT chars;
  chars.reserve(text.size());
  std::vector<Item> out;
  const size_t n = text.size();
  size_t i = 0;
  auto skipBlanks = [&] {
    while (i < n && IsBlankOrControl(text[i])) ++i;
  };
  skipBlanks();
  while (i < n) {
    Item item{chars.size(), 0, nullptr};
    if (text[i] == quote) {
      // A quoted run: doubled quotes stand for one; an unterminated run
      // takes the rest of the text.
      ++i;
      while (i < n) {
        if (text[i] == quote) {
          if (i + 1 < n && text[i + 1] == quote) {
            chars += quote;
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        chars += text[i++];
      }
    } else {
      size_t start = i;
      while (i < n && !IsBlankOrControl(text[i]) && text[i] != delimiter) ++i;
      chars += text.substr(start, i - start);
    }
    item.length = chars.size() - item.start;
    out.push_back(item);
    skipBlanks();
    if (i < n && text[i] == delimiter) {
      if (i + 1 == n) out.push_back(Item{chars.size(), 0, nullptr});
      ++i;
      skipBlanks();
    }
  }
  ReplaceAll(std::move(chars), std::move(out));
}

template <typename CharT>
auto TBasicStringList<CharT>::DelimitedText() const -> StringT {
  return JoinDelimited(delimiter_, quoteChar_);
}

template <typename CharT>
void TBasicStringList<CharT>::SetDelimitedText(const StringT& text) {
  SetDelimited(text, delimiter_, quoteChar_);
}

template <typename CharT>
auto TBasicStringList<CharT>::CommaText() const -> StringT {
  return JoinDelimited(CharT(','), CharT('"'));
}

template <typename CharT>
void TBasicStringList<CharT>::SetCommaText(const StringT& text) {
  SetDelimited(text, CharT(','), CharT('"'));
}

// ---- order ---------------------------------------------------------------------------

template <typename CharT>
int TBasicStringList<CharT>::CompareStrings(const StringT& a, const StringT& b) const {
  return CompareViews(a, b);
}

template <typename CharT>
int TBasicStringList<CharT>::CompareViews(ViewT a, ViewT b) const {
  if (caseSensitive_) return CompareOrdinal(a, b);
  if constexpr (std::is_same_v<CharT, char>)
    return CompareText8(a, b);
  else
    return CompareTextWide(a, b);
}

template <typename CharT>
bool TBasicStringList<CharT>::Find(const StringT& s, int& index) const {
  return FindView(s, index);
}

template <typename CharT>
bool TBasicStringList<CharT>::FindView(ViewT s, int& index) const {
  bool found = false;
  int lo = 0, hi = Count() - 1;
  while (lo <= hi) {
    int mid = lo + (hi - lo) / 2;
    int c = CompareViews(View(mid), s);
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
    return list.CompareViews(list.View(i), list.View(j));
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
void TBasicStringList<CharT>::LoadBytes(std::string bytes) {
  // The items are ranges of the loaded text itself, line breaks and all.
  StringT chars;
  TextEncoding encoding = TextEncoding::Ansi;
  if constexpr (std::is_same_v<CharT, char>) {
    // 8-bit text without a mark is taken byte for byte, unconverted.
    if (ByteOrderMarkOf(bytes) == TextEncoding::Ansi) {
      chars = std::move(bytes);
    } else {
      DecodedText decoded = DecodeText(bytes);
      std::string().swap(bytes);
      chars = WideToAnsi(decoded.text);
      encoding = decoded.encoding;
    }
  } else {
    DecodedText decoded = DecodeText(bytes);
    std::string().swap(bytes);
    chars = std::move(decoded.text);
    encoding = decoded.encoding;
  }
  std::vector<Item> lines = SplitLines<Item>(ViewT(chars));
  ReplaceAll(std::move(chars), std::move(lines));
  encoding_ = encoding;
}

template <typename CharT>
std::string TBasicStringList<CharT>::EncodeForSave() const {
  if constexpr (std::is_same_v<CharT, char>) {
    if (encoding_ == TextEncoding::Ansi) return Text();
    return EncodeText(AnsiToWide(Text()), encoding_, true);
  } else {
    // Line by line into the encoder, never as one copy of the whole text.
    auto encode = [&](TextEncoding encoding) {
      TextEncoder encoder(encoding, encoding != TextEncoding::Ansi);
      for (const Item& item : items_) {
        encoder.Append(View(item));
        encoder.Append(u"\r\n");
      }
      return encoder;
    };
    TextEncoder encoder = encode(encoding_);
    // A character the code page cannot hold: UTF-16 keeps every one.
    if (encoding_ == TextEncoding::Ansi && encoder.Lossy()) encoder = encode(TextEncoding::Utf16LE);
    return encoder.Take();
  }
}

template <typename CharT>
void TBasicStringList<CharT>::LoadFromFile(const std::string& path) {
  TFileStream file(path, fmOpenRead | fmShareDenyWrite);
  try {
    LoadBytes(ReadRest(file));
  } catch (const std::bad_alloc&) {
    OutOfMemoryOnLoad(&path);
  }
}

template <typename CharT>
void TBasicStringList<CharT>::LoadFromStream(TStream& stream) {
  try {
    LoadBytes(ReadRest(stream));
  } catch (const std::bad_alloc&) {
    OutOfMemoryOnLoad(nullptr);
  }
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

// The rows a dataset has fetched so far from a forward-only cursor, with the
// current position and the end and beginning flags of a dataset: Prior and
// First step back through what was fetched, Last fetches the rest. Cells
// are kept as text (Cell is the 8-bit or the wide string), a null cell as
// absent. Fetched text has bounds: a single cell and the sum of all cells
// kept; passing one fails the fetch with a clear error, a row fetched in
// part is not kept, and the rows before it stay the dataset's last.
//
// Rows a dataset has moved past are kept compressed (LZ4's block format),
// a block of rows at a time: most scripts read forward once, and the rows
// kept for a step back would otherwise be most of what reading a table
// costs in memory. The block being filled and the current row's block are
// plain, so reading forward never decompresses; reading a row of a
// compressed block decompresses the block into a cache of two.
#pragma once

#include "rtl/Exceptions.h"
#include "rtl/Text.h"

#include <lz4.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <unordered_map>
#include <vector>

namespace scriptlib::db {

RTL_EXCEPTION_CLASS(EDatabaseError, rtl::Exception)

struct RowLimits {
  size_t maxCellBytes = size_t(16) << 20;
  size_t maxKeptBytes = size_t(1) << 30;
};

// ASCII upper case: field names compare without regard to ASCII case.
inline std::string FoldFieldName(std::string_view name) {
  std::string s(name);
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return s;
}

template <class Cell>
class DataSetRows {
 private:
  // The rows kept so far, kBlockRows to a block. Growing one buffer for all
  // rows would copy what was kept, and touch fresh memory for it, at every
  // doubling; a full block is never moved again. A block after the first
  // is sized up front from the one before, which rows of a query resemble.
  struct Block {
    Cell text;
    std::vector<uint32_t> ends;  // per cell: where its text ends, kNullMark added for a null
    // A full block the dataset has moved past: text and ends are empty, and
    // `packed` holds them compressed (Pack), the text's part first.
    std::string packed;
    size_t packedText = 0, rawText = 0, rawLengths = 0;
    bool Packed() const { return !packed.empty(); }
  };
  static constexpr size_t kBlockRows = 1024;
  // A cell's end takes four bytes, its text counted in a block that holds
  // less than 2 GB.
  static constexpr uint32_t kNullMark = uint32_t(1) << 31;

  [[noreturn, gnu::cold, gnu::noinline]] static void Raise(const char* message) { throw EDatabaseError(message); }
  [[noreturn, gnu::cold, gnu::noinline]] static void Raise(const char* before, size_t bound, const char* after) {
    throw EDatabaseError(before + std::to_string(bound) + after);
  }

 public:
  using Char = typename Cell::value_type;
  using View = std::basic_string_view<Char>;

  // Takes the cells of one row, in field order: each a text or a null. The
  // text of every kept cell lies end to end in its block's buffer, and a
  // cell is kept as where its text ends, so a row costs its text and a
  // number a cell, not an allocation a cell.
  class RowWriter {
   public:
    void Null() { Add(true); }
    void Text(View text) {
      block_.text.append(text);
      Add(false);
    }
    // For a converter that writes in place: the buffer to append the
    // cell's text to, then Close with the size the buffer had before (the
    // text appended since is the cell's).
    Cell& Buffer() { return block_.text; }
    void Close(size_t start) {
      if (start != cellStart_) throw EDatabaseError("A field value does not follow the one before it");
      Add(false);
    }

   private:
    friend class DataSetRows;
    RowWriter(DataSetRows& rows, Block& block) : rows_(rows), block_(block), cellStart_(block.text.size()) {}
    // Runs for every cell fetched: what raises is out of line, so that
    // the rest is inlined where a cell is written.
    [[gnu::always_inline]] void Add(bool null) {
      if (cells_ == rows_.names_.size()) Raise("A row holds more values than the dataset has fields");
      const size_t end = block_.text.size();
      // A cell costs its text and its place in the block's list of ends,
      // null or empty as it may be.
      size_t bytes = 0;
      if (!null) {
        bytes = (end - cellStart_) * sizeof(Char);
        if (bytes > rows_.limits_.maxCellBytes) Raise("A field value is larger than ", rows_.limits_.maxCellBytes, " bytes");
      } else if (end != cellStart_) {
        Raise("A null field value has text");
      }
      rows_.kept_ += sizeof(uint32_t) + bytes;
      // Past the bound on all rows kept (checked after each row) by a
      // row's worth of text at most, unless the bound is set near 2 GB.
      if (end >= kNullMark) Raise("The dataset holds more than ", kNullMark, " bytes in one block of rows");
      block_.ends.push_back(uint32_t(null ? end | kNullMark : end));
      cellStart_ = end;
      ++cells_;
    }
    DataSetRows& rows_;
    Block& block_;
    size_t cellStart_;
    size_t cells_ = 0;
  };
  // Gives the next row's cells to the writer; false at the end.
  using Fetch = std::function<bool(RowWriter&)>;

  void Open(std::vector<std::string> fieldNames, Fetch fetch, RowLimits limits = {}) {
    Close();
    if (fieldNames.empty()) throw EDatabaseError("The dataset has no fields");
    names_ = std::move(fieldNames);
    for (size_t i = 0; i < names_.size(); ++i) index_.emplace(FoldFieldName(names_[i]), i);
    hints_.assign(names_.size(), Hint());
    for (const auto& [key, i] : index_)
      if (std::all_of(key.begin(), key.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        hints_[i] = Hint{key, true};
    hint_ = 0;
    fetch_ = std::move(fetch);
    limits_ = limits;
    active_ = true;
    FetchOne();
    pos_ = 0;
    bof_ = true;
    eof_ = rowCount_ == 0;
  }
  void Close() {
    active_ = false;
    blocks_.clear();
    blocks_.shrink_to_fit();
    for (Cached& c : cache_) c = Cached();
    scratch_ = std::string();
    out_ = std::string();
    names_.clear();
    index_.clear();
    hints_.clear();
    hint_ = 0;
    fetch_ = nullptr;
    done_ = false;
    deferred_ = nullptr;
    kept_ = 0;
    rowCount_ = 0;
    pos_ = 0;
    bof_ = eof_ = true;
  }
  bool Active() const { return active_; }
  bool Eof() const { return eof_; }
  bool Bof() const { return bof_; }
  const std::vector<std::string>& FieldNames() const { return names_; }

  void First() {
    CheckActive();
    const size_t from = pos_;
    pos_ = 0;
    bof_ = true;
    eof_ = rowCount_ == 0;
    Moved(from);
  }
  void Next() {
    CheckActive();
    if (eof_) return;
    bof_ = false;
    if (pos_ + 1 >= rowCount_ && !FetchOne()) {
      eof_ = true;
      return;
    }
    // Only a block's first row lies in another block than the row before.
    if (++pos_ % kBlockRows == 0) Moved(pos_ - 1);
  }
  void Prior() {
    CheckActive();
    eof_ = false;
    if (pos_ == 0) {
      bof_ = true;
      eof_ = rowCount_ == 0;
      return;
    }
    --pos_;
    Moved(pos_ + 1);
  }
  // Fetches the rows still to come without moving. An error is not raised
  // here but by the move that would have fetched the failed row.
  void FetchRest() {
    if (!active_) return;
    try {
      while (FetchOne()) {
      }
    } catch (...) {
      deferred_ = std::current_exception();
    }
  }
  void Last() {
    CheckActive();
    while (FetchOne()) {
    }
    const size_t from = pos_;
    pos_ = rowCount_ == 0 ? 0 : rowCount_ - 1;
    eof_ = true;
    bof_ = rowCount_ == 0;
    Moved(from);
  }

  // The current row's cell of that field (ASCII case-insensitive); none for
  // a null cell or an empty dataset. The text stays valid until the next
  // move or fetch.
  std::optional<View> Field(std::string_view name) const {
    if (Hinted(name)) return FieldAt(hint_++);
    key_.clear();
    for (char c : name) key_ += c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
    return FieldByKey([&] { return std::string(name); });
  }
  // The same for a wide name: names are looked up as UTF-8.
  std::optional<View> Field(std::u16string_view name) const {
    if (Hinted(name)) return FieldAt(hint_++);
    key_.clear();
    for (char16_t c : name) {
      if (c >= 0x80) {
        key_ = FoldFieldName(rtl::Utf16ToUtf8(name));
        break;
      }
      key_ += c >= u'a' && c <= u'z' ? char(c - u'a' + 'A') : char(c);
    }
    return FieldByKey([&] { return rtl::Utf16ToUtf8(name); });
  }

 private:
  // Looks up the folded name in key_; `shown` gives the name for the error.
  template <class Shown>
  std::optional<View> FieldByKey(Shown shown) const {
    CheckActive();
    auto it = index_.find(key_);
    if (it == index_.end()) throw EDatabaseError("Field '" + shown() + "' not found");
    hint_ = it->second + 1;
    return FieldAt(it->second);
  }
  // Scripts read a row's fields in the same order row after row: the field
  // after the last one found is tried first, by comparing the name with its
  // folded one, before the name is folded and hashed. Only a field the index
  // finds by its name, and whose name is ASCII, is tried, so a repeated name
  // still finds its first field and other letters go the index's way.
  template <class Ch>
  bool Hinted(std::basic_string_view<Ch> name) const {
    if (hint_ >= hints_.size()) hint_ = 0;
    if (!active_ || !hints_[hint_].tried) return false;
    const std::string& field = hints_[hint_].folded;
    if (field.size() != name.size()) return false;
    for (size_t i = 0; i < name.size(); ++i) {
      uint32_t c = static_cast<std::make_unsigned_t<Ch>>(name[i]);
      if (c - 'a' < 26u) c -= 'a' - 'A';
      // A letter past ASCII never equals a byte of an ASCII name.
      if (c != static_cast<unsigned char>(field[i])) return false;
    }
    return true;
  }
  std::optional<View> FieldAt(size_t field) const {
    if (rowCount_ == 0) return std::nullopt;
    const Block* kept = &blocks_[pos_ / kBlockRows];
    const Block& block = kept->Packed() ? Brought(pos_ / kBlockRows) : *kept;
    const size_t cell = (pos_ % kBlockRows) * names_.size() + field;
    const uint32_t end = block.ends[cell];
    if (end & kNullMark) return std::nullopt;
    const size_t start = cell == 0 ? 0 : block.ends[cell - 1] & ~kNullMark;
    return View(block.text.data() + start, end - start);
  }

  void CheckActive() const {
    if (!active_) throw EDatabaseError("Cannot perform this operation on a closed dataset");
  }
  bool FetchOne() {
    if (deferred_) std::rethrow_exception(std::exchange(deferred_, nullptr));
    if (done_ || !fetch_) return false;
    if (rowCount_ % kBlockRows == 0) {
      Block block;
      if (!blocks_.empty()) {
        block.text.reserve(blocks_.back().text.size() + blocks_.back().text.size() / 8);
        block.ends.reserve(blocks_.back().ends.size());
        // The block just filled, unless the dataset still stands in it.
        if (blocks_.size() - 1 != pos_ / kBlockRows) Pack(blocks_.back());
      }
      blocks_.push_back(std::move(block));
    }
    Block& block = blocks_.back();
    const size_t textBefore = block.text.size(), cellsBefore = block.ends.size(), keptBefore = kept_;
    auto drop = [&] {
      block.text.resize(textBefore);
      block.ends.resize(cellsBefore);
      if (block.ends.empty()) blocks_.pop_back();
      kept_ = keptBefore;
      done_ = true;
    };
    RowWriter writer(*this, block);
    bool got = false;
    try {
      got = fetch_(writer);
      if (got && writer.cells_ != names_.size()) throw EDatabaseError("A row holds fewer values than the dataset has fields");
    } catch (...) {
      // The cursor is past the failed row: fetching again would skip it,
      // so what was fetched is all the dataset holds.
      drop();
      throw;
    }
    if (!got) {
      drop();
      return false;
    }
    if (kept_ > limits_.maxKeptBytes) {
      drop();
      throw EDatabaseError("The dataset holds more than " + std::to_string(limits_.maxKeptBytes) + " bytes");
    }
    ++rowCount_;
    return true;
  }

  // After a move from row `from`: a full block the dataset has left is
  // compressed.
  void Moved(size_t from) {
    const size_t was = from / kBlockRows;
    if (was != pos_ / kBlockRows && was + 1 < blocks_.size() && !blocks_[was].Packed()) Pack(blocks_[was]);
  }

  // A block is packed as the text of all its cells, compressed as it lies,
  // then each cell's length, a variable-length number (0 for a null, else
  // the length plus one) in seven-bit groups, compressed on its own. A
  // packed cell still costs a byte (its length, before compression), so
  // rows of empty cells, which compress to almost nothing, still reach the
  // bound on what is kept. A block that would not get smaller stays plain.
  void Pack(Block& block) {
    const size_t cells = block.ends.size(), textBytes = block.text.size() * sizeof(Char);
    scratch_.resize(cells * 5);
    char* p = scratch_.data();
    uint32_t start = 0;
    for (uint32_t end : block.ends) {
      if (end & kNullMark) {
        *p++ = 0;
        continue;
      }
      uint32_t code = end - start + 1;
      start = end;
      while (code >= 0x80) {
        *p++ = char(code | 0x80);
        code >>= 7;
      }
      *p++ = char(code);
    }
    const size_t lengths = size_t(p - scratch_.data());
    if (textBytes + lengths > size_t(LZ4_MAX_INPUT_SIZE)) return;
    const int textRoom = textBytes == 0 ? 0 : LZ4_compressBound(int(textBytes));
    out_.resize(size_t(textRoom) + size_t(LZ4_compressBound(int(lengths))));
    const int text = textBytes == 0 ? 0
                                    : LZ4_compress_default(reinterpret_cast<const char*>(block.text.data()), out_.data(),
                                                           int(textBytes), textRoom);
    const int ends = LZ4_compress_default(scratch_.data(), out_.data() + text, int(lengths), int(out_.size()) - text);
    const size_t plainCost = cells * sizeof(uint32_t) + textBytes;
    if ((textBytes != 0 && text <= 0) || ends <= 0 || size_t(text + ends) + cells >= plainCost) return;
    block.packed.assign(out_.data(), size_t(text + ends));
    block.packedText = size_t(text);
    block.rawText = textBytes;
    block.rawLengths = lengths;
    Cell().swap(block.text);
    std::vector<uint32_t>().swap(block.ends);
    kept_ = kept_ - plainCost + block.packed.size() + cells;
  }
  // The plain rows of a packed block, brought into cache_[0] when a cell
  // of it is read: a row's cells all lie in one block, so a view of one
  // stays valid while the others are read. The block cache_[0] held
  // before stays in cache_[1], so stepping to and fro across a border
  // decompresses neither again.
  const Block& Brought(size_t index) const {
    if (cache_[0].index == index) return cache_[0].rows;
    std::swap(cache_[0], cache_[1]);
    if (cache_[0].index != index) {
      cache_[0].index = SIZE_MAX;
      Unpack(blocks_[index], cache_[0].rows);
      cache_[0].index = index;
    }
    return cache_[0].rows;
  }
  void Unpack(const Block& from, Block& to) const {
    static const char* const kDamaged = "The dataset's kept rows are damaged";
    to.text.resize(from.rawText / sizeof(Char));
    if (from.rawText != 0 &&
        LZ4_decompress_safe(from.packed.data(), reinterpret_cast<char*>(to.text.data()), int(from.packedText),
                            int(from.rawText)) != int(from.rawText))
      throw EDatabaseError(kDamaged);
    scratch_.resize(from.rawLengths);
    if (LZ4_decompress_safe(from.packed.data() + from.packedText, scratch_.data(),
                            int(from.packed.size() - from.packedText), int(from.rawLengths)) != int(from.rawLengths))
      throw EDatabaseError(kDamaged);
    const char* p = scratch_.data();
    const char* const last = p + from.rawLengths;
    const size_t cells = kBlockRows * names_.size();  // only a full block is packed
    to.ends.clear();
    to.ends.reserve(cells);
    uint32_t end = 0;
    for (size_t i = 0; i < cells; ++i) {
      uint32_t code = 0;
      for (unsigned shift = 0;; shift += 7) {
        if (p == last || shift > 28) throw EDatabaseError(kDamaged);
        const auto byte = static_cast<unsigned char>(*p++);
        code |= uint32_t(byte & 0x7f) << shift;
        if (byte < 0x80) break;
      }
      if (code == 0) {
        to.ends.push_back(end | kNullMark);
      } else {
        end += code - 1;
        to.ends.push_back(end);
      }
    }
    if (p != last || size_t(end) != to.text.size()) throw EDatabaseError(kDamaged);
  }

  std::vector<std::string> names_;
  std::unordered_map<std::string, size_t> index_;
  mutable std::string key_;  // the folded name of the last look-up
  struct Hint {
    std::string folded;  // the field's name as the index keeps it
    bool tried = false;  // the index finds the field by it, and it is ASCII
  };
  std::vector<Hint> hints_;  // per field
  mutable size_t hint_ = 0;  // the field tried first by the next look-up
  std::vector<Block> blocks_;
  struct Cached {
    size_t index = SIZE_MAX;  // in blocks_
    Block rows;
  };
  mutable Cached cache_[2];  // packed blocks brought in, the last read first
  mutable std::string scratch_;  // a block's lengths, being packed or unpacked
  std::string out_;              // a block packed
  size_t rowCount_ = 0;
  Fetch fetch_;
  std::exception_ptr deferred_;  // the error FetchRest met
  RowLimits limits_;
  size_t kept_ = 0;
  size_t pos_ = 0;
  bool active_ = false, done_ = false, bof_ = true, eof_ = true;
};

// The moves and reads every dataset class offers over its fetched rows;
// opening and closing stay with each class, which knows its cursor.
template <class Cell>
class RowCursor {
 public:
  bool Active() const { return rows_.Active(); }
  void First() { rows_.First(); }
  void Next() { rows_.Next(); }
  void Prior() { rows_.Prior(); }
  void Last() { rows_.Last(); }
  bool Eof() const { return rows_.Eof(); }
  bool Bof() const { return rows_.Bof(); }
  RowLimits Limits;

 protected:
  // The current row's value of the field; empty for a null.
  template <class Name>
  Cell CellText(Name name) const {
    auto cell = rows_.Field(name);
    return cell ? Cell(*cell) : Cell();
  }
  DataSetRows<Cell> rows_;
};

}  // namespace scriptlib::db

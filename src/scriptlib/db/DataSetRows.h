// The rows a dataset has fetched so far from a forward-only cursor, with the
// current position and the end and beginning flags of a dataset: Prior and
// First step back through what was fetched, Last fetches the rest. Cells
// are kept as text (Cell is the 8-bit or the wide string), a null cell as
// absent. Fetched text has bounds: a single cell and the sum of all cells
// kept; passing one fails the fetch with a clear error.
#pragma once

#include "rtl/Exceptions.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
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
 public:
  using Row = std::vector<std::optional<Cell>>;
  // Fills the row with the next row's cells; false at the end.
  using Fetch = std::function<bool(Row&)>;

  void Open(std::vector<std::string> fieldNames, Fetch fetch, RowLimits limits = {}) {
    Close();
    names_ = std::move(fieldNames);
    for (size_t i = 0; i < names_.size(); ++i) index_.emplace(FoldFieldName(names_[i]), i);
    fetch_ = std::move(fetch);
    limits_ = limits;
    active_ = true;
    FetchOne();
    pos_ = 0;
    bof_ = true;
    eof_ = rows_.empty();
  }
  void Close() {
    active_ = false;
    rows_.clear();
    names_.clear();
    index_.clear();
    fetch_ = nullptr;
    done_ = false;
    kept_ = 0;
    pos_ = 0;
    bof_ = eof_ = true;
  }
  bool Active() const { return active_; }
  bool Eof() const { return eof_; }
  bool Bof() const { return bof_; }
  const std::vector<std::string>& FieldNames() const { return names_; }

  void First() {
    CheckActive();
    pos_ = 0;
    bof_ = true;
    eof_ = rows_.empty();
  }
  void Next() {
    CheckActive();
    if (eof_) return;
    bof_ = false;
    if (pos_ + 1 >= rows_.size() && !FetchOne()) {
      eof_ = true;
      return;
    }
    ++pos_;
  }
  void Prior() {
    CheckActive();
    eof_ = false;
    if (pos_ == 0) {
      bof_ = true;
      eof_ = rows_.empty();
      return;
    }
    --pos_;
  }
  void Last() {
    CheckActive();
    while (FetchOne()) {
    }
    pos_ = rows_.empty() ? 0 : rows_.size() - 1;
    eof_ = true;
    bof_ = rows_.empty();
  }

  // The current row's cell of that field (ASCII case-insensitive); none for
  // a null cell or an empty dataset.
  const std::optional<Cell>* Field(std::string_view name) const {
    CheckActive();
    auto it = index_.find(FoldFieldName(name));
    if (it == index_.end()) throw EDatabaseError("Field '" + std::string(name) + "' not found");
    static const std::optional<Cell> kNone;
    if (rows_.empty()) return &kNone;
    return &rows_[pos_][it->second];
  }

  static size_t CellBytes(const Cell& c) { return c.size() * sizeof(typename Cell::value_type); }

 private:
  void CheckActive() const {
    if (!active_) throw EDatabaseError("Cannot perform this operation on a closed dataset");
  }
  bool FetchOne() {
    if (done_ || !fetch_) return false;
    Row row(names_.size());
    if (!fetch_(row)) {
      done_ = true;
      return false;
    }
    for (auto& c : row) {
      if (!c) continue;
      size_t n = CellBytes(*c);
      if (n > limits_.maxCellBytes)
        throw EDatabaseError("A field value is larger than " + std::to_string(limits_.maxCellBytes) + " bytes");
      kept_ += n;
    }
    if (kept_ > limits_.maxKeptBytes)
      throw EDatabaseError("The dataset holds more than " + std::to_string(limits_.maxKeptBytes) + " bytes");
    rows_.push_back(std::move(row));
    return true;
  }

  std::vector<std::string> names_;
  std::unordered_map<std::string, size_t> index_;
  std::vector<Row> rows_;
  Fetch fetch_;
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
  Cell CellText(std::string_view name) const {
    const std::optional<Cell>* cell = rows_.Field(name);
    return *cell ? **cell : Cell();
  }
  DataSetRows<Cell> rows_;
};

}  // namespace scriptlib::db

// One row of an import table: a class member's declaration text and its
// binding, so the compile-time half (declare) and the run-time half (bind)
// are made from the same row. See ImportTable.h.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace script {

class TPSRuntimeClass;

// How a row binds its member: the callable the unit gave, held in place,
// and one function that knows its type. A row is plain bytes, so copying a
// unit's table (from its initializer lists) copies bytes. A std::function
// would call into each callable's own code to copy it, and that code lies
// all over the program: every start of a process paid a page fault for
// most of the units.
class RowBinder {
 public:
  static constexpr size_t kRoom = 32;

  RowBinder() = default;
  RowBinder(std::nullptr_t) {}
  template <class F>
    requires(!std::is_same_v<std::decay_t<F>, RowBinder> && !std::is_same_v<std::decay_t<F>, std::nullptr_t>)
  RowBinder(F f) {
    static_assert(std::is_trivially_copyable_v<F> && std::is_trivially_destructible_v<F>,
                  "a row's binding holds plain values (functions, member pointers, empty lambdas)");
    static_assert(sizeof(F) <= kRoom && alignof(F) <= alignof(std::max_align_t));
    ::new (static_cast<void*>(room_)) F(f);
    call_ = [](const void* room, TPSRuntimeClass& c, const std::string& name) {
      (*std::launder(static_cast<const F*>(room)))(c, name);
    };
  }

  explicit operator bool() const { return call_ != nullptr; }
  void operator()(TPSRuntimeClass& c, const std::string& name) const { call_(room_, c, name); }

 private:
  alignas(std::max_align_t) unsigned char room_[kRoom] = {};
  void (*call_)(const void*, TPSRuntimeClass&, const std::string&) = nullptr;
};

struct ImportRow {
  enum Kind : uint8_t { Method, Property } kind = Method;
  std::string_view text;      // Method: the declaration; Property: the name
  std::string_view typeText;  // Property: type and index types
  int access = 0;        // Property: 0 read-write, 1 read-only, 2 write-only
  // Binds the member under `name` on the class binding; empty: declared
  // only (served by a published property, or by nothing).
  RowBinder bind;
};

static_assert(std::is_trivially_copyable_v<ImportRow>);

// The member rows of one import class: given at once, or made by a function
// when first asked for. Every process that compiles or runs a script
// registers every unit, and a script reaches few of their classes: making
// all the rows (a few thousand, over every unit's code) was most of what a
// start of a script cost. Made once for the process, whichever engine or
// thread asks first.
class ClassRows {
 public:
  using Maker = std::vector<ImportRow> (*)();

  ClassRows() = default;
  ClassRows(std::vector<ImportRow> rows) : given_(std::move(rows)) {}
  ClassRows(std::initializer_list<ImportRow> rows) : given_(rows) {}
  ClassRows(Maker make) : make_(make) {}
  // A copy makes its own rows again: what is made belongs to one list.
  ClassRows(const ClassRows& o) : given_(o.given_), make_(o.make_) {}
  ClassRows& operator=(const ClassRows& o);
  ~ClassRows();

  std::span<const ImportRow> Get() const;
  // The rows given at once, for a list built a row at a time.
  std::vector<ImportRow>& Given() { return given_; }

 private:
  std::vector<ImportRow> given_;
  Maker make_ = nullptr;
  mutable std::atomic<const std::vector<ImportRow>*> made_{nullptr};
};

}  // namespace script

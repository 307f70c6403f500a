// One row of an import table: a class member's declaration text and its
// binding, so the compile-time half (declare) and the run-time half (bind)
// are made from the same row. See ImportTable.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>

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

}  // namespace script

// One row of an import table: a class member's declaration text and its
// binding, so the compile-time half (declare) and the run-time half (bind)
// are made from the same row. See ImportTable.h.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace script {

class TPSRuntimeClass;

struct ImportRow {
  enum Kind : uint8_t { Method, Property } kind = Method;
  std::string_view text;      // Method: the declaration; Property: the name
  std::string_view typeText;  // Property: type and index types
  int access = 0;        // Property: 0 read-write, 1 read-only, 2 write-only
  // Binds the member under `name` on the class binding; null: declared
  // only (served by a published property, or by nothing).
  std::function<void(TPSRuntimeClass&, const std::string& name)> bind;
};

}  // namespace script

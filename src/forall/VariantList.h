// TVariantList: the ordered list of variant values through which action
// parameters, results, script argument lists and script record variables
// travel. Indices are 0-based; a bad index never raises.
#pragma once

#include "rtl/Variant.h"

#include <vector>

namespace forall {

class TVariantList {
 public:
  TVariantList() = default;
  ~TVariantList() { Clear(); }

  // Appends a copy; returns its index.
  int Add(const rtl::Variant& value);
  // A copy of the value, or an empty value when the index is outside 0..Count-1.
  rtl::Variant Get(int index) const;
  // Replaces the value at the index; an index outside the range is ignored.
  void Put(int index, const rtl::Variant& value);
  int Count() const { return int(items_.size()); }
  void Clear() { items_.clear(); }

 private:
  std::vector<rtl::Variant> items_;
};

}  // namespace forall

/*
 * Keeps the values in a vector: Add appends and returns the new index, while Get and Put ignore
 * any index outside 0..Count-1 instead of raising.
 */
#include "forall/VariantList.h"

namespace forall {

int TVariantList::Add(const rtl::Variant& value) {
  items_.push_back(value);
  return int(items_.size()) - 1;
}

rtl::Variant TVariantList::Get(int index) const {
  if (index < 0 || index >= Count()) return rtl::Variant();
  return items_[size_t(index)];
}

void TVariantList::Put(int index, const rtl::Variant& value) {
  if (index < 0 || index >= Count()) return;
  items_[size_t(index)] = value;
}

}  // namespace forall

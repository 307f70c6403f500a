/*
 * Keeps the tree as owned Items under an invisible top item. index_ maps each model object to the
 * item holding it, so Find is a hash lookup. Insert and AddChild add items and register their
 * objects. Remove and DeleteChildren drop whole subtrees and unregister them first. Move reparents
 * a subtree and leaves the index as it is. Out-of-range positions are clamped, not refused.
 */
#include "designer/MainTree.h"

#include <algorithm>

namespace designer {

int MainTree::Item::Row() const {
  if (!parent) return 0;
  for (size_t i = 0; i < parent->children.size(); ++i)
    if (parent->children[i].get() == this) return int(i);
  // -1 means the item is not among its parent's children. The top item, which has no parent,
  // reports 0.
  return -1;
}

MainTree::MainTree() = default;

TDsTree::Node MainTree::AddChild(Node parent, TDsObject* data) {
  Item* p = parent ? static_cast<Item*>(parent) : &top_;
  return Insert(p, int(p->children.size()), data);
}

MainTree::Item* MainTree::Insert(Item* parent, int index, TDsObject* data) {
  if (!parent) parent = &top_;
  auto item = std::make_unique<Item>();
  item->data = data;
  item->parent = parent;
  Item* raw = item.get();
  index = std::clamp(index, 0, int(parent->children.size()));
  parent->children.insert(parent->children.begin() + index, std::move(item));
  // A later item for the same object replaces the earlier index entry. Items with null data are
  // never indexed.
  if (data) index_[data] = raw;
  return raw;
}

void MainTree::Forget(Item* item) {
  if (item->data) {
    auto it = index_.find(item->data);
    // The entry is erased only while it still points at this item. Forgetting an older item for
    // the same object therefore leaves the newer one findable.
    if (it != index_.end() && it->second == item) index_.erase(it);
  }
  for (auto& c : item->children) Forget(c.get());
}

void MainTree::DeleteChildren(Node node) {
  Item* item = node ? static_cast<Item*>(node) : &top_;
  for (auto& c : item->children) Forget(c.get());
  item->children.clear();
}

void MainTree::Expand(Node node) {
  if (node) static_cast<Item*>(node)->expanded = true;
}

void MainTree::Remove(Item* item) {
  if (!item || !item->parent) return;
  Forget(item);
  auto& siblings = item->parent->children;
  siblings.erase(siblings.begin() + item->Row());
}

void MainTree::Move(Item* item, Item* newParent, int index) {
  // Refused when newParent is the item itself or lies below it, since that would hang the subtree
  // inside itself.
  if (!item || !item->parent || !newParent || IsWithin(newParent, item)) return;
  auto& siblings = item->parent->children;
  auto at = siblings.begin() + item->Row();
  std::unique_ptr<Item> owned = std::move(*at);
  siblings.erase(at);
  // Clamped after the erase, so the index counts positions without the moved item. Moving the
  // first of three siblings to index 2 of the same parent gives B, C, A.
  index = std::clamp(index, 0, int(newParent->children.size()));
  owned->parent = newParent;
  newParent->children.insert(newParent->children.begin() + index, std::move(owned));
}

void MainTree::ExpandAll(Item* item) {
  if (!item) return;
  item->expanded = true;
  for (auto& c : item->children) ExpandAll(c.get());
}

MainTree::Item* MainTree::Find(const TDsObject* data) const {
  auto it = index_.find(data);
  return it == index_.end() ? nullptr : it->second;
}

bool MainTree::IsWithin(const Item* item, const Item* ancestor) {
  for (const Item* i = item; i; i = i->parent)
    if (i == ancestor) return true;
  return false;
}

}  // namespace designer

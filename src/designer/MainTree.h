// The main window's tree without a widget: four top-level nodes ("Options",
// "Languages", "Plugins" and the actions-tree root), plug-ins with their
// patterns under "Plugins", actions-tree nodes under their root. Every node
// holds one model object (not owned); the model lists stay in the order of
// the tree. The loaders fill it through TDsTree; the commands move and
// delete nodes here and in the model together; the window shows it through
// an item model and tells it what the user expands.
#pragma once

#include "designer/DsClasses.h"

#include <memory>
#include <unordered_map>
#include <vector>

namespace designer {

class MainTree : public TDsTree {
 public:
  struct Item {
    TDsObject* data = nullptr;  // Not owned.
    Item* parent = nullptr;     // Not owned; the invisible top for the four top-level nodes.
    std::vector<std::unique_ptr<Item>> children;  // Owned, in order.
    bool expanded = false;
    int Row() const;  // index in the parent's children
  };

  MainTree();

  Item* Top() { return &top_; }
  const Item* Top() const { return &top_; }

  // TDsTree: a null parent means the top.
  Node AddChild(Node parent, TDsObject* data) override;
  void DeleteChildren(Node node) override;
  void Expand(Node node) override;

  Item* Append(Item* parent, TDsObject* data) { return static_cast<Item*>(AddChild(parent, data)); }
  Item* Insert(Item* parent, int index, TDsObject* data);
  // Deletes the item with its subtree.
  void Remove(Item* item);
  // Moves the item with its subtree to newParent at index (counted after the
  // item has left its old place).
  void Move(Item* item, Item* newParent, int index);
  void ExpandAll(Item* item);
  // The item holding the object; nullptr when none does.
  Item* Find(const TDsObject* data) const;
  // True when `item` is `ancestor` or lies below it.
  static bool IsWithin(const Item* item, const Item* ancestor);

 private:
  void Forget(Item* item);  // drops the subtree from the index

  Item top_;
  std::unordered_map<const TDsObject*, Item*> index_;
};

}  // namespace designer

// The designer model. Divisions: translated names and captions; patterns;
// plug-ins; the set (name rules, default names, declarations); the actions
// tree. The files are in PluginFiles.cpp.
#include "designer/DsClasses.h"

#include "designer/PatternTypes.h"
#include "rtl/Exceptions.h"

#include <algorithm>

namespace designer {

namespace {

// Prefixed to each collected script, so each section built from it starts with a line break.
const char* const kCrLf = "\r\n";

bool HasSpace(const std::string& s) { return s.find(' ') != std::string::npos; }

// The first "<prefix>n", n = 0, 1, 2, ..., that `taken` does not refuse.
template <typename Taken>
std::string FirstFreeName(const std::string& prefix, Taken taken) {
  // Counts up from 0 ("Task0", "Task1", ...) and returns the first name the predicate does not
  // refuse. The loop ends only when a free name is found.
  for (unsigned n = 0;; ++n) {
    std::string name = prefix + std::to_string(n);
    if (!taken(name)) return name;
  }
}

}  // namespace

// ---- translated names and captions ----------------------------------------------

int TDsNameTexts::IndexOfLanguage(const std::string& language) const {
  // Linear search; when a language appears more than once, the first entry wins.
  auto it = std::find(languages_.begin(), languages_.end(), language);
  return it == languages_.end() ? -1 : int(it - languages_.begin());
}

std::string TDsNameTexts::NameIn(const std::string& language) const {
  int i = IndexOfLanguage(language);
  // A missing language gives an empty string, the same result as a stored empty text.
  return i < 0 ? std::string() : texts_[size_t(i)];
}

void TDsNameTexts::Add(const std::string& language, const std::string& text) {
  // No duplicate check here; `AddIfMissing` and `Set` are the checked paths.
  languages_.push_back(language);
  texts_.push_back(text);
}

bool TDsNameTexts::AddIfMissing(const std::string& language, const std::string& text) {
  if (IndexOfLanguage(language) >= 0) return false;
  Add(language, text);
  return true;
}

// Updates the first entry for the language, or appends a new one when there is none.
void TDsNameTexts::Set(const std::string& language, const std::string& text) {
  int i = IndexOfLanguage(language);
  if (i < 0) Add(language, text);
  else texts_[size_t(i)] = text;
}

// An index outside 0..Count()-1 is ignored.
void TDsNameTexts::Delete(int index) {
  if (index < 0 || index >= Count()) return;
  languages_.erase(languages_.begin() + index);
  texts_.erase(texts_.begin() + index);
}

void TDsNameTexts::Clear() {
  languages_.clear();
  texts_.clear();
}

// The three vectors are parallel: entry i is `languages_[i]`, `keys_[i]` and `texts_[i]`. A match
// needs both language and key to be equal.
int TDsLangs::Find(const std::string& language, const std::string& key) const {
  for (size_t i = 0; i < keys_.size(); ++i)
    if (languages_[i] == language && keys_[i] == key) return int(i);
  return -1;
}

std::string TDsLangs::GetText(const std::string& language, const std::string& key) const {
  int i = Find(language, key);
  return i < 0 ? std::string() : texts_[size_t(i)];
}

// Replaces the text of an existing pair, or appends the pair as a new entry at the end.
void TDsLangs::SetText(const std::string& language, const std::string& key, const std::string& text) {
  int i = Find(language, key);
  if (i >= 0) {
    texts_[size_t(i)] = text;
    return;
  }
  languages_.push_back(language);
  keys_.push_back(key);
  texts_.push_back(text);
}

bool TDsLangs::AddIfMissing(const std::string& language, const std::string& key, const std::string& text) {
  if (Find(language, key) >= 0) return false;
  languages_.push_back(language);
  keys_.push_back(key);
  texts_.push_back(text);
  return true;
}

// Replaces all three vectors together, so they stay the same length.
void TDsLangs::Assign(const TDsLangs& other) {
  languages_ = other.languages_;
  keys_ = other.keys_;
  texts_ = other.texts_;
}

void TDsLangs::Clear() {
  languages_.clear();
  keys_.clear();
  texts_.clear();
}

// Any kind other than Middle or Run level is captioned as a Sys level unit.
const char* LevelCaption(uint8_t kind) {
  switch (kind) {
    case dsMiddleLevel: return "Middle level unit";
    case dsRunLevel: return "Run level";
    default: return "Sys level unit";
  }
}

// ---- patterns -------------------------------------------------------------------

void TDsNode::SetModified(bool value) {
  // Setting true marks the plug-in, and through it the set, as modified. Setting false makes the
  // plug-in recompute its flag from all its patterns, so it stays modified while any other pattern
  // is.
  modified_ = value;
  if (!plugin_) return;
  if (value) plugin_->SetModified(true);
  else plugin_->UpdateModified();
}

// ---- plug-ins -------------------------------------------------------------------

TDsNode* TDsRoot::NewPattern() { return InsertPattern(Count(), std::make_unique<TDsNode>()); }

// Out-of-range indexes are ignored; a real deletion marks the plug-in modified.
void TDsRoot::DeletePattern(int index) {
  if (index < 0 || index >= Count()) return;
  patterns_.erase(patterns_.begin() + index);
  SetModified(true);
}

TDsNode* TDsRoot::Pattern(int index) const {
  return index >= 0 && index < Count() ? patterns_[size_t(index)].get() : nullptr;
}

int TDsRoot::IndexOf(const TDsNode* pattern) const {
  for (size_t i = 0; i < patterns_.size(); ++i)
    if (patterns_[i].get() == pattern) return int(i);
  return -1;
}

// Swaps the new pattern in and returns the one it replaced. With a bad index or a null pattern,
// the argument comes back unchanged. The modified flag is not touched.
std::unique_ptr<TDsNode> TDsRoot::PutPattern(int index, std::unique_ptr<TDsNode> pattern) {
  if (index < 0 || index >= Count() || !pattern) return pattern;
  pattern->SetPlugin(this);
  std::swap(patterns_[size_t(index)], pattern);
  return pattern;
}

// Hands ownership to the caller and closes the gap. Returns null for a bad index.
std::unique_ptr<TDsNode> TDsRoot::ExtractPattern(int index) {
  if (index < 0 || index >= Count()) return nullptr;
  std::unique_ptr<TDsNode> p = std::move(patterns_[size_t(index)]);
  patterns_.erase(patterns_.begin() + index);
  return p;
}

// The index is clamped: -5 inserts at the front, and 99 with three patterns appends. `NewPattern`
// relies on this by passing Count().
TDsNode* TDsRoot::InsertPattern(int index, std::unique_ptr<TDsNode> pattern) {
  if (!pattern) return nullptr;
  index = std::clamp(index, 0, Count());
  pattern->SetPlugin(this);
  TDsNode* p = pattern.get();
  patterns_.insert(patterns_.begin() + index, std::move(pattern));
  return p;
}

// Same propagation as in `TDsNode`, one level up, to the owning set.
void TDsRoot::SetModified(bool value) {
  modified_ = value;
  if (!owner_) return;
  if (value) owner_->SetModified(true);
  else owner_->UpdateModified();
}

// True exactly when at least one pattern is modified; with no patterns the result is false.
void TDsRoot::UpdateModified() {
  SetModified(std::any_of(patterns_.begin(), patterns_.end(), [](const auto& p) { return p->Modified(); }));
}

// The pattern passed is skipped, so renaming a pattern to its own name passes; null skips none.
bool TDsRoot::IsPatternNameFree(const std::string& name, const TDsNode* pattern) const {
  for (const auto& p : patterns_)
    if (p.get() != pattern && p->Name() == name) return false;
  return true;
}

// ---- the set --------------------------------------------------------------------

TDsStruct::~TDsStruct() {
  // The func structure is released before any plug-in.
  funcStruct_.reset();
  // First to last, in place: erasing from the front would move the rest of
  // the list once per plug-in.
  for (auto& plugin : plugins_) plugin.reset();
}

// A new plug-in is owned and linked to the set but does not mark anything modified.
TDsRoot* TDsStruct::NewPlugin() {
  plugins_.push_back(std::make_unique<TDsRoot>());
  plugins_.back()->SetOwner(this);
  return plugins_.back().get();
}

void TDsStruct::DeletePlugin(int index) {
  if (index < 0 || index >= Count()) return;
  plugins_.erase(plugins_.begin() + index);
  SetModified(true);
}

TDsRoot* TDsStruct::Plugin(int index) const {
  return index >= 0 && index < Count() ? plugins_[size_t(index)].get() : nullptr;
}

int TDsStruct::IndexOf(const TDsRoot* plugin) const {
  for (size_t i = 0; i < plugins_.size(); ++i)
    if (plugins_[i].get() == plugin) return int(i);
  return -1;
}

void TDsStruct::UpdateModified() {
  SetModified(std::any_of(plugins_.begin(), plugins_.end(), [](const auto& p) { return p->Modified(); }));
}

// An empty name fails with an empty message. Otherwise the rules are tried in order (spaces, path
// separators, "." or "..", uniqueness), and only the first failure's message is set.
bool TDsStruct::CheckPluginName(const std::string& name, const TDsRoot* plugin, std::string& message) const {
  message.clear();
  if (name.empty()) return false;
  if (HasSpace(name)) {
    message = "Plugin name can not contain spaces";
    return false;
  }
  // The name is the plug-in's file name: it must stay inside the folder.
  if (name.find_first_of("/\\") != std::string::npos) {
    message = "Plugin name can not contain \"/\" or \"\\\"";
    return false;
  }
  if (name == "." || name == "..") {
    message = "Plugin name can not be \".\" or \"..\"";
    return false;
  }
  for (const auto& p : plugins_)
    if (p.get() != plugin && p->Name() == name) {
      message = "Plugin name must be unique";
      return false;
    }
  return true;
}

// Pattern names must be unique across every plug-in, not only within the pattern's own plug-in.
bool TDsStruct::CheckPatternName(const std::string& name, const TDsNode* pattern, std::string& message) const {
  message.clear();
  if (name.empty()) return false;
  if (HasSpace(name)) {
    message = "Task name can not contain spaces";
    return false;
  }
  for (const auto& p : plugins_)
    if (!p->IsPatternNameFree(name, pattern)) {
      message = "Action pattern name must be unique";
      return false;
    }
  return true;
}

std::string TDsStruct::NewPluginName() const {
  // Names of known plug-in files are refused as well as loaded plug-in names, so a new plug-in
  // cannot take an existing file's name.
  return FirstFreeName("Plugin", [this](const std::string& n) {
    if (knownFiles_.count(n)) return true;
    return std::any_of(plugins_.begin(), plugins_.end(), [&](const auto& p) { return p->Name() == n; });
  });
}

std::string TDsStruct::NewPatternName() const {
  return FirstFreeName("Task", [this](const std::string& n) {
    // Null excludes no pattern, so a name used by any pattern in any plug-in is refused.
    return std::any_of(plugins_.begin(), plugins_.end(), [&](const auto& p) { return !p->IsPatternNameFree(n, nullptr); });
  });
}

// Every pattern with the excluded name is left out. Sys and Middle level units add only their
// scripts; Run level patterns add both their record types and their script.
TDsDeclarations TDsStruct::CollectDeclarations(const std::string& excluded) const {
  TDsDeclarations d;
  for (const auto& plugin : plugins_)
    for (int i = 0; i < plugin->Count(); ++i) {
      const TDsNode& p = *plugin->Pattern(i);
      if (p.Name() == excluded) continue;
      switch (p.Kind()) {
        case dsSysLevel: d.SysScripts += kCrLf + p.RunScript(); break;
        case dsMiddleLevel: d.MiddleScripts += kCrLf + p.RunScript(); break;
        case dsRunLevel:
          d.Records += kCrLf + PatternRecordTypes(p.Name(), p.Types());
          d.RunScripts += kCrLf + p.RunScript();
          break;
        default: break;  // no level the designer offers
      }
    }
  return d;
}

// ---- the actions tree -----------------------------------------------------------

TDsAT::~TDsAT() {
  // Children are destroyed before the detached pool.
  children_.clear();
  detached_.clear();
}

// The new child gets this node as parent, but no modified flag changes.
TDsAT* TDsAT::NewChild() {
  children_.push_back(std::make_unique<TDsAT>());
  children_.back()->parent_ = this;
  return children_.back().get();
}

// An out-of-range index is ignored; a real deletion marks this node and its ancestors modified.
void TDsAT::DeleteChild(int index) {
  if (index < 0 || index >= Count()) return;
  children_.erase(children_.begin() + index);
  SetModified(true);
}

TDsAT* TDsAT::Child(int index) const {
  return index >= 0 && index < Count() ? children_[size_t(index)].get() : nullptr;
}

int TDsAT::IndexOf(const TDsAT* child) const {
  for (size_t i = 0; i < children_.size(); ++i)
    if (children_[i].get() == child) return int(i);
  return -1;
}

TDsAT* TDsAT::Top() {
  TDsAT* t = this;
  while (t->parent_) t = t->parent_;
  return t;
}

// Returns null when `child` is not a direct child. The released node's `parent_` is left as it
// was; `SetParent` resets it.
std::unique_ptr<TDsAT> TDsAT::Release(TDsAT* child) {
  auto it = std::find_if(children_.begin(), children_.end(), [&](const auto& c) { return c.get() == child; });
  if (it == children_.end()) return nullptr;
  std::unique_ptr<TDsAT> c = std::move(*it);
  children_.erase(it);
  return c;
}

void TDsAT::SetParent(TDsAT* parent) {
  // Walks up from the new parent. If that walk reaches this node (including parent == this), the
  // move throws before anything is changed.
  for (TDsAT* p = parent; p; p = p->parent_)
    if (p == this) throw rtl::Exception("An actions tree node can not be moved into its own subtree");
  std::unique_ptr<TDsAT> self;
  TDsAT* top = nullptr;
  // The node is taken either from its current parent's children or from the detached pool of the
  // top node that holds it. `top` records which tree the node came from.
  if (parent_) {
    top = parent_->Top();
    self = parent_->Release(this);
  } else if (holder_) {
    top = holder_;
    auto& pool = holder_->detached_;
    auto it = std::find_if(pool.begin(), pool.end(), [&](const auto& c) { return c.get() == this; });
    if (it != pool.end()) {
      self = std::move(*it);
      pool.erase(it);
    }
  }
  // A node owned by neither a parent nor a pool stays where it is. Passing null to such a node is
  // a no-op.
  if (!self) {
    // A free-standing node (the root the window owns) has no owner to take it from.
    if (parent) throw rtl::Exception("An actions tree root can not be given a parent");
    return;
  }
  parent_ = nullptr;
  holder_ = nullptr;
  if (parent) {
    parent_ = parent;
    parent->children_.push_back(std::move(self));
  } else {
    // With a null parent the node is not destroyed: it moves into its old tree top's detached
    // pool, and `holder_` remembers that pool for a later move.
    holder_ = top;
    top->detached_.push_back(std::move(self));
  }
}

// Flattens the whole subtree below this node into the top's detached pool. Each descendant becomes
// a separate pooled node with no parent or children, so pointers to them stay valid. The explicit
// stack avoids recursion.
void TDsAT::DetachChildren() {
  TDsAT* top = Top();
  std::vector<std::unique_ptr<TDsAT>> pending = std::move(children_);
  children_.clear();
  while (!pending.empty()) {
    std::unique_ptr<TDsAT> n = std::move(pending.back());
    pending.pop_back();
    for (auto& c : n->children_) pending.push_back(std::move(c));
    n->children_.clear();
    n->parent_ = nullptr;
    n->holder_ = top;
    top->detached_.push_back(std::move(n));
  }
}

// Same propagation rule as patterns and plug-ins, through `parent_`; detached nodes have no parent
// to notify.
void TDsAT::SetModified(bool value) {
  modified_ = value;
  if (!parent_) return;
  if (value) parent_->SetModified(true);
  else parent_->UpdateModified();
}

void TDsAT::UpdateModified() {
  SetModified(std::any_of(children_.begin(), children_.end(), [](const auto& c) { return c->Modified(); }));
}

// Clears this node and all its descendants without notifying ancestors, unlike
// `SetModified(false)`.
void TDsAT::ClearModifiedTree() {
  modified_ = false;
  for (auto& c : children_) c->ClearModifiedTree();
}

// Pre-order: each node is visited before its own children. The node it is called on is not
// visited, and neither are detached nodes.
void TDsAT::ForEachBelow(const std::function<void(TDsAT&)>& visit) {
  for (auto& c : children_) {
    visit(*c);
    c->ForEachBelow(visit);
  }
}

void TDsAT::ForEachBelow(const std::function<void(const TDsAT&)>& visit) const {
  for (const auto& c : children_) {
    visit(*c);
    // `*c` yields a non-const reference even through a const `unique_ptr`, so the cast selects
    // this const overload.
    static_cast<const TDsAT&>(*c).ForEachBelow(visit);
  }
}

// Uniqueness is checked only against nodes below this one; this node and its ancestors are not
// compared.
bool TDsAT::CheckName(const std::string& name, std::string& message) const {
  message.clear();
  if (name.empty()) return false;
  if (HasSpace(name)) {
    message = "Node name can not contain spaces";
    return false;
  }
  bool used = false;
  ForEachBelow([&](const TDsAT& n) { used = used || n.Name() == name; });
  if (used) {
    message = "Node name must be unique";
    return false;
  }
  return true;
}

// Searches from the tree's top, so the name is free across the whole attached tree: with "Node0"
// and "Node1" present, the result is "Node2".
std::string TDsAT::NewNodeName() const {
  const TDsAT* top = this;
  while (top->parent_) top = top->parent_;
  return FirstFreeName("Node", [top](const std::string& n) {
    bool used = false;
    top->ForEachBelow([&](const TDsAT& node) { used = used || node.Name() == n; });
    return used;
  });
}

}  // namespace designer

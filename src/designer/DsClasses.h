// The designer model: everything the plug-in designer edits, without a
// widget. The plug-in set (TDsStruct) owns its plug-ins (TDsRoot), each
// plug-in owns its action patterns (TDsNode); the actions tree is a separate
// tree of TDsAT nodes; TDsLangs holds the control-caption translations of one
// pattern. The main window holds one set and one actions-tree root for the
// whole run and shows them in its tree; the files are PluginFiles.h's.
//
// Modified flags. Every object carries one. Setting it marks every owner up
// to the set or the tree root; clearing it makes each owner recompute its
// flag from its children. So a change made to a plug-in itself (name,
// description) is forgotten when a pattern's flag is cleared and no other
// pattern is modified; the writers clear pattern flags only together with
// their plug-in's, after its file is written.
//
// Text fields are 8-bit strings in the process code page; Form and Icon are
// byte strings kept unchanged.
#pragma once

#include "forall/FuncCatalogue.h"
#include "forall/XmlDocument.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace designer {

class TDsStruct;
class TDsRoot;
class TDsNode;
class TDsAT;

// The common base of the model's classes: the main tree keeps a pointer of
// this type per node, and the window tells the classes apart by it.
class TDsObject {
 public:
  TDsObject() = default;
  TDsObject(const TDsObject&) = delete;
  TDsObject& operator=(const TDsObject&) = delete;
  virtual ~TDsObject() = default;
};

// The main tree as the loaders see it: they append nodes and never read them
// back. The main window implements it over its tree control; tests record.
class TDsTree {
 public:
  using Node = void*;  // the tree's own handle. Not owned.
  virtual ~TDsTree() = default;
  virtual Node AddChild(Node parent, TDsObject* data) = 0;
  virtual void DeleteChildren(Node node) = 0;
  virtual void Expand(Node node) = 0;
};

// Translated names of a pattern or a tree node: two parallel lists, one
// entry per language.
class TDsNameTexts {
 public:
  const std::vector<std::string>& NameTexts() const { return texts_; }
  const std::vector<std::string>& NameLanguages() const { return languages_; }
  int Count() const { return int(texts_.size()); }
  int IndexOfLanguage(const std::string& language) const;  // -1 when absent
  // The name in the language; empty when there is none.
  std::string NameIn(const std::string& language) const;
  void Add(const std::string& language, const std::string& text);
  // Appends unless the language is there already; true when appended.
  bool AddIfMissing(const std::string& language, const std::string& text);
  // Replaces the language's text, or appends it.
  void Set(const std::string& language, const std::string& text);
  void Delete(int index);
  void Clear();

 private:
  std::vector<std::string> languages_;
  std::vector<std::string> texts_;
};

// The "Options" node's object: marks the node, holds nothing.
class TDsOptions : public TDsObject {};

// Control-caption translations of one pattern's form: entry i says that in
// Languages[i] the control or item Keys[i] reads Texts[i]. A key is a
// control name or, for items, name + "_Item" + 0-based index.
class TDsLangs : public TDsObject {
 public:
  const std::vector<std::string>& Languages() const { return languages_; }
  const std::vector<std::string>& Keys() const { return keys_; }
  const std::vector<std::string>& Texts() const { return texts_; }
  int Count() const { return int(keys_.size()); }

  // The text of the first entry with this language and key (both compared
  // case-sensitively); empty when there is none.
  std::string GetText(const std::string& language, const std::string& key) const;
  // Replaces the first such entry's text or appends a new entry.
  void SetText(const std::string& language, const std::string& key, const std::string& text);
  // Appends unless an entry with this language and key exists; true when appended.
  bool AddIfMissing(const std::string& language, const std::string& key, const std::string& text);
  void Assign(const TDsLangs& other);
  void Clear();

  // Old control-caption translations inside a "Task" element (PluginFiles.cpp).
  void LoadFromXml(const forall::XmlElement& element);

 private:
  int Find(const std::string& language, const std::string& key) const;

  std::vector<std::string> languages_;
  std::vector<std::string> keys_;
  std::vector<std::string> texts_;
};

// Pattern levels, stored as Kind.
enum TDsLevel : uint8_t { dsSysLevel = 0, dsMiddleLevel = 1, dsRunLevel = 2 };
// "Sys level unit", "Middle level unit", "Run level"; other values as level 0.
const char* LevelCaption(uint8_t kind);

// One action pattern.
class TDsNode : public TDsObject {
 public:
  TDsNode() = default;
  ~TDsNode() override = default;

  bool Modified() const { return modified_; }
  // True marks the plug-in (and so the set); false makes the plug-in
  // recompute its flag from its patterns.
  void SetModified(bool value);

  const std::string& Name() const { return name_; }
  uint8_t Kind() const { return kind_; }
  const std::string& Form() const { return form_; }  // bytes; empty when the form has no controls
  const std::string& FormScript() const { return formScript_; }
  const std::string& RunScript() const { return runScript_; }
  const std::string& Icon() const { return icon_; }  // bitmap file bytes
  const std::string& Path() const { return path_; }  // actions-tree place, names joined by "|"
  const std::string& Types() const { return types_; }  // XML text of the records (PatternTypes.h)
  const std::string& HelpContext() const { return helpContext_; }
  const std::string& Categories() const { return aCats_; }  // ACats: ids joined by ","
  bool ShowInTray() const { return shInTray_; }
  TDsRoot* Plugin() const { return plugin_; }

  // Plain setters: they neither mark the pattern nor touch any list.
  void SetName(std::string v) { name_ = std::move(v); }
  void SetKind(uint8_t v) { kind_ = v; }
  void SetForm(std::string v) { form_ = std::move(v); }
  void SetFormScript(std::string v) { formScript_ = std::move(v); }
  void SetRunScript(std::string v) { runScript_ = std::move(v); }
  void SetIcon(std::string v) { icon_ = std::move(v); }
  void SetPath(std::string v) { path_ = std::move(v); }
  void SetTypes(std::string v) { types_ = std::move(v); }
  void SetHelpContext(std::string v) { helpContext_ = std::move(v); }
  void SetCategories(std::string v) { aCats_ = std::move(v); }
  void SetShowInTray(bool v) { shInTray_ = v; }
  void SetPlugin(TDsRoot* v) { plugin_ = v; }

  TDsNameTexts& Names() { return names_; }
  const TDsNameTexts& Names() const { return names_; }
  // The function catalogue of a Middle level pattern. Owned.
  std::vector<std::unique_ptr<forall::TDsFunc>>& Funcs() { return funcs_; }
  const std::vector<std::unique_ptr<forall::TDsFunc>>& Funcs() const { return funcs_; }
  TDsLangs& Langs() { return langs_; }
  const TDsLangs& Langs() const { return langs_; }

  // The "Task" element (PluginFiles.cpp). Reading leaves the flag cleared;
  // writing does not touch it (the plug-in clears it once its file is written).
  void LoadFromXml(const forall::XmlElement& element);
  void SaveToXml(forall::XmlElement& parent) const;

 private:
  bool modified_ = false;
  bool shInTray_ = false;
  uint8_t kind_ = dsSysLevel;
  std::string name_, runScript_, form_, icon_, path_, formScript_, types_, helpContext_, aCats_;
  TDsRoot* plugin_ = nullptr;  // Not owned: the plug-in whose Patterns holds this one.
  TDsNameTexts names_;
  std::vector<std::unique_ptr<forall::TDsFunc>> funcs_;
  TDsLangs langs_;
};

// One plug-in, stored as one file "<Name>.cvpm".
class TDsRoot : public TDsObject {
 public:
  TDsRoot() = default;
  ~TDsRoot() override = default;

  // Appends a new pattern with Plugin set.
  TDsNode* NewPattern();
  // Frees the pattern, removes it and marks the plug-in.
  void DeletePattern(int index);
  TDsNode* Pattern(int index) const;  // nullptr outside 0..Count()-1
  int Count() const { return int(patterns_.size()); }
  int IndexOf(const TDsNode* pattern) const;
  // Replaces the entry at index (the order is rebuilt from the main tree
  // after a drag) and hands back the one it held; Plugin of the new entry is
  // set to this plug-in.
  std::unique_ptr<TDsNode> PutPattern(int index, std::unique_ptr<TDsNode> pattern);
  // Moving a pattern between plug-ins: take it out without freeing it, and
  // put it in at a place (Plugin set).
  std::unique_ptr<TDsNode> ExtractPattern(int index);
  TDsNode* InsertPattern(int index, std::unique_ptr<TDsNode> pattern);

  bool Modified() const { return modified_; }
  void SetModified(bool value);
  // SetModified(some pattern is modified).
  void UpdateModified();

  const std::string& Name() const { return name_; }
  const std::string& PreviousName() const { return previousName_; }
  const std::string& Description() const { return description_; }  // RTF text
  TDsStruct* Owner() const { return owner_; }
  void SetName(std::string v) { name_ = std::move(v); }
  void SetPreviousName(std::string v) { previousName_ = std::move(v); }
  void SetDescription(std::string v) { description_ = std::move(v); }
  void SetOwner(TDsStruct* v) { owner_ = v; }

  // False when no other pattern of this plug-in (not `pattern` itself) has
  // exactly this Name.
  bool IsPatternNameFree(const std::string& name, const TDsNode* pattern) const;

  // Not empty when this plug-in's file could not be read: the text says why.
  // Such a plug-in is never written, so the file keeps what it holds.
  const std::string& LoadError() const { return loadError_; }
  void SetLoadError(std::string v) { loadError_ = std::move(v); }

  // Files (PluginFiles.cpp). LoadFromFile reads <dir>/<fileName>: false when
  // the file is missing or empty (nothing loaded, no tree node); raises on a
  // file that cannot be read or is not a plug-in file, and then leaves the
  // plug-in without patterns or tree node. SaveToFile writes
  // <dir>/<Name>.cvpm and then deletes the file of PreviousName unless
  // another plug-in of the set is now called so.
  bool LoadFromFile(TDsTree& tree, const std::string& dir, const std::string& fileName, TDsTree::Node parent);
  void SaveToFile(const std::string& dir);
  // The plug-in file's document.
  forall::XmlDocument SaveToXml() const;

 private:
  friend class TDsStruct;
  // Writes the file and clears the flags; PreviousName and the old file are
  // left for the caller.
  void WriteFile(const std::string& dir);
  // Deletes the file of PreviousName when it is stale, then PreviousName := Name.
  void ForgetPreviousFile(const std::string& dir);

  std::vector<std::unique_ptr<TDsNode>> patterns_;  // Owned, in tree order.
  bool modified_ = false;
  std::string description_, name_, previousName_, loadError_;
  TDsStruct* owner_ = nullptr;  // Not owned.
};

// The four texts CollectDeclarations gathers; each starts with CR LF when it
// is not empty.
struct TDsDeclarations {
  std::string Records;        // record declarations of the Run level patterns
  std::string SysScripts;     // run scripts of the Sys level patterns
  std::string MiddleScripts;  // run scripts of the Middle level patterns
  std::string RunScripts;     // run scripts of the Run level patterns
};

// The plug-in set.
class TDsStruct : public TDsObject {
 public:
  TDsStruct() = default;
  // Frees FuncStruct, then the plug-ins from the front.
  ~TDsStruct() override;

  // Appends a new empty plug-in with Owner set.
  TDsRoot* NewPlugin();
  // Frees the plug-in, removes it and marks the set.
  void DeletePlugin(int index);
  TDsRoot* Plugin(int index) const;  // nullptr outside 0..Count()-1
  int Count() const { return int(plugins_.size()); }
  int IndexOf(const TDsRoot* plugin) const;

  bool Modified() const { return modified_; }
  void SetModified(bool value) { modified_ = value; }
  void UpdateModified();

  // Languages whose control captions were typed (the pattern designer's
  // Languages page) since their translation file was last written; only
  // the Languages page's commands write them, so closing asks first.
  const std::set<std::string>& UnwrittenTranslations() const { return unwrittenTranslations_; }
  void NoteTranslationTyped(const std::string& language) { unwrittenTranslations_.insert(language); }
  void NoteTranslationsWritten(const std::string& language) { unwrittenTranslations_.erase(language); }

  forall::TDsFuncStruct& FuncStruct() { return *funcStruct_; }
  const forall::TDsFuncStruct& FuncStruct() const { return *funcStruct_; }

  // Name rules. Refused without a message: an empty name. Messages are shown
  // to the user as they stand.
  bool CheckPluginName(const std::string& name, const TDsRoot* plugin, std::string& message) const;
  bool CheckPatternName(const std::string& name, const TDsNode* pattern, std::string& message) const;

  // The first free default name: "Plugin" + n over the plug-ins of the set
  // and the plug-in files seen in the folder, "Task" + n over every pattern
  // of every plug-in; n counts from 0.
  std::string NewPluginName() const;
  std::string NewPatternName() const;

  // The declarations of every pattern except the one named `excluded`.
  // Raises the XML reader's error for an unreadable Types text.
  TDsDeclarations CollectDeclarations(const std::string& excluded) const;

  // Files (PluginFiles.cpp). LoadAll reads every "*.cvpm" file of dir, then
  // "AT.cvpma" into atRoot, then runs mergeTranslations (when given) and
  // expands the plug-ins node. A file that cannot be read does not stop the
  // load: its plug-in (or the tree) is kept with LoadError set, and the
  // returned texts say which files failed and why (empty: all loaded). A
  // file of another kind (its root element is not a plug-in's) holds no
  // plug-in whose texts could be lost: with `skipped` given, it is named
  // there instead of among the failures.
  // SaveAll writes every modified plug-in and the actions-tree file; the
  // returned texts name the files it left alone because they could not be
  // read. Write errors are raised after the files written so far are settled.
  std::vector<std::string> LoadAll(TDsTree& tree, TDsTree::Node pluginsNode, TDsAT& atRoot, TDsTree::Node atNode,
                                   const std::string& dir, const std::function<void()>& mergeTranslations = {},
                                   std::vector<std::string>* skipped = nullptr);
  std::vector<std::string> SaveAll(TDsAT& atRoot, const std::string& dir);

  // Plug-in file names (without extension) known to exist in the folder:
  // listed by LoadAll, added and removed by the writers. Default names avoid
  // them so a new plug-in never replaces the file of a dropped one.
  const std::set<std::string>& KnownFiles() const { return knownFiles_; }
  void NoteFileWritten(const std::string& name) { knownFiles_.insert(name); }
  void NoteFileDeleted(const std::string& name) { knownFiles_.erase(name); }

 private:
  std::vector<std::unique_ptr<TDsRoot>> plugins_;  // Owned, in tree order.
  bool modified_ = false;
  std::unique_ptr<forall::TDsFuncStruct> funcStruct_ = std::make_unique<forall::TDsFuncStruct>();  // Owned.
  std::set<std::string> knownFiles_;
  std::set<std::string> unwrittenTranslations_;
};

// One node of the actions tree; the root is named "Action nodes".
class TDsAT : public TDsObject {
 public:
  TDsAT() = default;
  // Frees the children first.
  ~TDsAT() override;

  // A new node appended to Children.
  TDsAT* NewChild();
  // Frees the child with its subtree, removes it and marks this node.
  void DeleteChild(int index);
  TDsAT* Child(int index) const;  // nullptr outside 0..Count()-1
  int Count() const { return int(children_.size()); }
  int IndexOf(const TDsAT* child) const;
  TDsAT* Parent() const { return parent_; }

  // Leaves the old parent (when there is one) and is appended to the new
  // parent's Children (when one is given). A node left without a parent
  // stays owned by the top of the tree it came from until it is given one.
  // Making a node a child of itself or of its own subtree raises.
  void SetParent(TDsAT* parent);
  // For the whole subtree, clears every node's Parent and empties its
  // Children without freeing anything; the nodes are then given parents
  // again with SetParent (the links are rebuilt from the main tree).
  void DetachChildren();

  const std::string& Name() const { return name_; }
  const std::string& Icon() const { return icon_; }
  void SetName(std::string v) { name_ = std::move(v); }
  void SetIcon(std::string v) { icon_ = std::move(v); }
  TDsNameTexts& Names() { return names_; }
  const TDsNameTexts& Names() const { return names_; }

  bool Modified() const { return modified_; }
  void SetModified(bool value);
  void UpdateModified();

  // Called on the root: empty name refused without a message; a space
  // refused; a name used by any node below the root refused (the root's own
  // name is not compared).
  bool CheckName(const std::string& name, std::string& message) const;
  // The first free "Node" + n over the whole tree this node belongs to; n
  // counts from 0.
  std::string NewNodeName() const;

  // Not empty when the actions-tree file could not be read (root only); the
  // file is then never rewritten, so it keeps what it holds.
  const std::string& LoadError() const { return loadError_; }
  void SetLoadError(std::string v) { loadError_ = std::move(v); }

  // Files (PluginFiles.cpp). LoadFromFile reads <dir>/<fileName> into this
  // root: false when missing or empty; raises when it cannot be read or is
  // not an actions-tree file, and then leaves the tree as it was.
  bool LoadFromFile(TDsTree& tree, const std::string& dir, const std::string& fileName, TDsTree::Node node);
  // Appends "ActionsTree" to the document's root element and writes the tree into it.
  void SaveTreeToXml(forall::XmlDocument& doc) const;
  // The root writes no element of its own; any other node appends an
  // "ActionNode". Flags are left alone (cleared once the file is written).
  void SaveToXml(forall::XmlElement& parent) const;
  // Clears the flag of this node and its whole subtree.
  void ClearModifiedTree();

  // Every node of the subtree below this one, depth first (each node, then its subtree).
  void ForEachBelow(const std::function<void(TDsAT&)>& visit);
  void ForEachBelow(const std::function<void(const TDsAT&)>& visit) const;

 private:
  TDsAT* Top();
  std::unique_ptr<TDsAT> Release(TDsAT* child);

  std::vector<std::unique_ptr<TDsAT>> children_;  // Owned, in tree order.
  TDsAT* parent_ = nullptr;                       // Not owned.
  std::string icon_, name_, loadError_;
  TDsNameTexts names_;
  bool modified_ = false;
  // Nodes detached by DetachChildren (or left without a parent) wait here,
  // at the top of their tree, until SetParent gives them a place. Owned.
  std::vector<std::unique_ptr<TDsAT>> detached_;
  TDsAT* holder_ = nullptr;  // Not owned: whose detached_ holds this node, while it has no parent.
};

}  // namespace designer

// The main window without widgets; the rules are in MainWindowModel.h.
// Divisions: helpers; start-up and the tree; focus and commands enabled;
// page edits; structural commands; drag and drop; search; translations.
#include "designer/MainWindowModel.h"

#include "designer/PluginFiles.h"
#include "forall/TextRoutines.h"
#include "rtl/Exceptions.h"
#include "rtl/FileSystem.h"
#include "rtl/StringList.h"
#include "rtl/SysUtils.h"
#include "rtl/Text.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <typeinfo>

namespace designer {

namespace fs = std::filesystem;

namespace {

// The parent folder of dir, with no trailing "/".
std::string ParentDir(const std::string& dir) {
  // Only '/' counts as a separator: "a/b" gives "a", "/a" gives "/", and a name with no slash
  // gives ".".
  size_t slash = dir.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : dir.substr(0, slash);
}

std::string Join(const std::string& dir, const std::string& name) {
  // A slash is added only when dir lacks a trailing one. An empty dir gives "/name".
  return !dir.empty() && dir.back() == '/' ? dir + name : dir + "/" + name;
}

bool ReplaceAll(std::string& text, const std::string& search, const std::string& replacement) {
  // Returns false and leaves text untouched when search is empty or absent, so callers can tell
  // whether anything changed.
  if (search.empty() || text.find(search) == std::string::npos) return false;
  std::string out;
  out.reserve(text.size());
  size_t from = 0;
  // Each search resumes after the previous match, so inserted replacements are never searched
  // again and matches do not overlap. "aaa" with "aa" replaced by "b" gives "ba".
  for (size_t at; (at = text.find(search, from)) != std::string::npos; from = at + search.size())
    out.append(text, from, at - from).append(replacement);
  out.append(text, from);
  text = std::move(out);
  return true;
}

}  // namespace

std::string ActionsTreePath(const TDsAT* node) {
  std::vector<const std::string*> names;
  // Climbs towards the root but stops at the node that has no parent, so the root's name is never
  // part of the path. Names are collected leaf first and then emitted in reverse, giving "A|B" for
  // node B under A. The root itself gives an empty path.
  for (const TDsAT* n = node; n && n->Parent(); n = n->Parent()) names.push_back(&n->Name());
  std::string path;
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    if (!path.empty()) path += "|";
    path += **it;
  }
  return path;
}

// Case-sensitive substring search, one line per matching script, shaped like "Plugin.Task0:
// RunScript". An empty text finds nothing.
std::vector<std::string> SearchScripts(const TDsStruct& set, const std::string& text) {
  std::vector<std::string> lines;
  if (text.empty()) return lines;
  for (int i = 0; i < set.Count(); ++i) {
    const TDsRoot& plugin = *set.Plugin(i);
    for (int j = 0; j < plugin.Count(); ++j) {
      const TDsNode& p = *plugin.Pattern(j);
      if (p.FormScript().find(text) != std::string::npos) lines.push_back(plugin.Name() + "." + p.Name() + ": FormScript");
      if (p.RunScript().find(text) != std::string::npos) lines.push_back(plugin.Name() + "." + p.Name() + ": RunScript");
    }
  }
  return lines;
}

// Counts changed scripts, not occurrences: a pattern whose two scripts both change adds 2. Each
// changed pattern is marked, which in turn marks its plug-in and the set.
int ReplaceInScripts(TDsStruct& set, const std::string& search, const std::string& replacement) {
  int changed = 0;
  if (search.empty()) return changed;
  for (int i = 0; i < set.Count(); ++i) {
    TDsRoot& plugin = *set.Plugin(i);
    for (int j = 0; j < plugin.Count(); ++j) {
      TDsNode& p = *plugin.Pattern(j);
      std::string form = p.FormScript(), run = p.RunScript();
      bool f = ReplaceAll(form, search, replacement);
      bool r = ReplaceAll(run, search, replacement);
      if (f) p.SetFormScript(std::move(form));
      if (r) p.SetRunScript(std::move(run));
      if (f || r) p.SetModified(true);
      changed += int(f) + int(r);
    }
  }
  return changed;
}

// ---- start-up and the tree ---------------------------------------------------------

MainWindowModel::MainWindowModel(std::string settingsPath) : settings_(std::move(settingsPath)) {
  // The root is named before it is shown. The four top-level items are appended in this order,
  // which fixes their order in the tree.
  atRoot_.SetName(kActionsTreeRootName);
  optionsItem_ = tree_.Append(nullptr, &options_);
  languagesItem_ = tree_.Append(nullptr, &languagesMarker_);
  pluginsItem_ = tree_.Append(nullptr, &set_);
  atItem_ = tree_.Append(nullptr, &atRoot_);
  // Starts with an empty languages folder; RefreshLanguages rebuilds this object once a product
  // folder is known.
  uiLanguages_ = std::make_unique<TDsUiLanguages>(std::string());
  translations_.SetFormControlReader(FormStreamControlReader(kWorkPanelClass));
}

std::vector<std::string> MainWindowModel::StartUp(std::vector<std::string>* skipped) {
  std::vector<std::string> problems;
  // A settings file that fails to load is reported, and start-up goes on with whatever the
  // settings object then holds.
  try {
    settings_.Load();
  } catch (const std::exception& e) {
    problems.push_back(std::string("Settings file ") + settings_.Path() + " was not read: " + e.what());
  }
  SetFocused(pluginsItem_);
  for (std::string& p : LoadPlugins(skipped)) problems.push_back(std::move(p));
  RefreshLanguages();
  return problems;
}

std::vector<std::string> MainWindowModel::LoadPlugins(std::vector<std::string>* skipped) {
  std::vector<std::string> problems;
  const std::string dir = settings_.PluginsDir();
  // With no plugins folder nothing is read and loaded_ stays false, so choosing a folder later can
  // still start the first load.
  if (dir.empty()) return problems;
  loaded_ = true;
  std::string mergeProblem;
  // LoadAll runs this after the plug-ins and the actions tree are read. A failure is caught here
  // and reported after the load's own problems, so it does not abort the load. The translation
  // folder sits beside the plugins folder: "/x/plugins" gives "/x/Languages".
  auto merge = [&] {
    try {
      MergeAllTranslationFiles(set_, atRoot_, Join(ParentDir(dir), "Languages"));
    } catch (const std::exception& e) {
      mergeProblem = std::string("Translation files were not read: ") + e.what();
    }
  };
  problems = set_.LoadAll(tree_, pluginsItem_, atRoot_, atItem_, dir, merge, skipped);
  if (!mergeProblem.empty()) problems.push_back(mergeProblem);
  return problems;
}

std::vector<std::string> MainWindowModel::LoadIfFirstFolder() {
  // Loads at most once per run, and never into a model that already holds plug-ins or actions-tree
  // nodes. Choosing a folder therefore never reloads over existing contents.
  if (loaded_ || set_.Count() > 0 || atRoot_.Count() > 0) return {};
  return LoadPlugins();
}

void MainWindowModel::RefreshLanguages() {
  categories_.clear();
  // Tested first because LanguagesDir raises when no product folder is set. In that case the
  // languages object is rebuilt with an empty folder and the category list stays empty.
  std::string languagesDir = settings_.ProductDir().empty() ? std::string() : LanguagesDir();
  uiLanguages_ = std::make_unique<TDsUiLanguages>(languagesDir);
  if (languagesDir.empty()) return;
  uiLanguages_->FillLanguageList();
  uiLanguages_->LoadEnglishTranslation();
  rtl::TWideStringList list;
  forall::FillCategoryList(list, u"English", rtl::AnsiToWide(languagesDir));
  // Only the first entry whose category id is 0 is skipped; any later entries with id 0 are kept.
  bool separatorDropped = false;
  for (int i = 0; i < list.Count(); ++i) {
    int id = forall::CategoryOf(list, i);
    if (id == 0 && !separatorDropped) {
      separatorDropped = true;
      continue;
    }
    categories_.emplace_back(rtl::WideToAnsi(list.Strings(i)), id);
  }
}

TDsObjectKind MainWindowModel::KindOf(const TDsObject* o) const {
  // The four fixed objects are matched by address before the dynamic casts. This way the
  // actions-tree root, itself a TDsAT, is not reported as an ordinary node.
  if (!o) return TDsObjectKind::None;
  if (o == &options_) return TDsObjectKind::Options;
  if (o == &languagesMarker_) return TDsObjectKind::Languages;
  if (o == &set_) return TDsObjectKind::Plugins;
  if (o == &atRoot_) return TDsObjectKind::ActionsTreeRoot;
  if (dynamic_cast<const TDsRoot*>(o)) return TDsObjectKind::Plugin;
  if (dynamic_cast<const TDsNode*>(o)) return TDsObjectKind::Pattern;
  if (dynamic_cast<const TDsAT*>(o)) return TDsObjectKind::ActionsTreeNode;
  return TDsObjectKind::None;
}

// The plug-ins node, the actions-tree root and None have no page of their own and fall to Empty.
TDsPageKind MainWindowModel::PageOf(TDsObjectKind kind) {
  switch (kind) {
    case TDsObjectKind::Options: return TDsPageKind::Options;
    case TDsObjectKind::Languages: return TDsPageKind::Languages;
    case TDsObjectKind::Plugin: return TDsPageKind::Plugin;
    case TDsObjectKind::Pattern: return TDsPageKind::Pattern;
    case TDsObjectKind::ActionsTreeNode: return TDsPageKind::TreeNode;
    default: return TDsPageKind::Empty;
  }
}

std::string MainWindowModel::TextOf(const Item* item) const {
  if (!item) return {};
  switch (KindOf(item->data)) {
    case TDsObjectKind::Options: return "Options";
    case TDsObjectKind::Languages: return "Languages";
    case TDsObjectKind::Plugins: return "Plugins";
    case TDsObjectKind::Plugin: return static_cast<const TDsRoot*>(item->data)->Name();
    case TDsObjectKind::Pattern: return static_cast<const TDsNode*>(item->data)->Name();
    case TDsObjectKind::ActionsTreeRoot:
    case TDsObjectKind::ActionsTreeNode: return static_cast<const TDsAT*>(item->data)->Name();
    case TDsObjectKind::None: break;
  }
  return {};
}

int MainWindowModel::ImageOf(const Item* item) const {
  if (!item) return -1;
  switch (KindOf(item->data)) {
    case TDsObjectKind::Options: return 0;
    case TDsObjectKind::Languages: return 10;
    case TDsObjectKind::Plugins:
    case TDsObjectKind::Plugin: return 1;
    case TDsObjectKind::ActionsTreeRoot:
    case TDsObjectKind::ActionsTreeNode: return 4;
    case TDsObjectKind::Pattern:
      // Any Kind other than Middle or Run gets the same image as the Sys level.
      switch (static_cast<const TDsNode*>(item->data)->Kind()) {
        case dsMiddleLevel: return 8;
        case dsRunLevel: return 7;
        default: return 9;
      }
    case TDsObjectKind::None: break;
  }
  return -1;
}

// ---- focus and commands enabled -----------------------------------------------------

bool MainWindowModel::SetFocused(Item* item) {
  const TDsObject* before = FocusedObject();
  const TDsObject* after = item ? item->data : nullptr;
  // Reports a change when either side is null or the dynamic types differ. Moving from one pattern
  // to another returns false; moving from a pattern to a plug-in, or to nothing, returns true.
  bool classChanged = !(before && after && typeid(*before) == typeid(*after));
  focused_ = item;
  return classChanged;
}

TDsCommandStates MainWindowModel::Commands() const {
  TDsCommandStates c;
  // The focused object's kind alone decides. With nothing focused, every command stays disabled.
  switch (FocusedKind()) {
    case TDsObjectKind::Options: c.newPlugin = true; break;
    case TDsObjectKind::Plugins: c.newPlugin = true; break;
    case TDsObjectKind::Plugin: c.newPattern = c.newPlugin = c.drop = true; break;
    case TDsObjectKind::Pattern: c.newPattern = c.newPlugin = c.drop = c.duplicate = true; break;
    case TDsObjectKind::ActionsTreeRoot: c.newActionsTreeNode = true; break;
    case TDsObjectKind::ActionsTreeNode: c.newActionsTreeNode = c.drop = true; break;
    default: break;
  }
  return c;
}

void MainWindowModel::SetSaveState(bool saved) {
  bool enabled = !saved;
  // Save is enabled while there are unsaved edits. The callback fires only when that state
  // actually flips, so a run of edits notifies once.
  if (enabled == saveEnabled_) return;
  saveEnabled_ = enabled;
  if (onSaveStateChanged) onSaveStateChanged();
}

// ---- page edits -------------------------------------------------------------------

TDsNameEdit MainWindowModel::EditName(const std::string& text) {
  TDsNameEdit r;
  TDsObject* o = FocusedObject();
  auto edit = [&](auto* object, auto check) {
    // Marked before the check: a refused keystroke marks the object too.
    if (!inFocusChange_) {
      object->SetModified(true);
      SetSaveState(false);
    }
    // storedName is whatever the object holds after the check; for a refused name that is the
    // previous one, which the page can show again.
    r.accepted = check();
    if (r.accepted) object->SetName(text);
    r.storedName = object->Name();
  };
  switch (FocusedKind()) {
    case TDsObjectKind::Plugin: {
      auto* p = static_cast<TDsRoot*>(o);
      edit(p, [&] { return set_.CheckPluginName(text, p, r.message); });
      break;
    }
    case TDsObjectKind::Pattern: {
      auto* p = static_cast<TDsNode*>(o);
      edit(p, [&] { return set_.CheckPatternName(text, p, r.message); });
      break;
    }
    case TDsObjectKind::ActionsTreeNode:
      // Actions-tree names are checked by the root against the nodes below it; the edited node
      // itself is not passed to the check.
      edit(static_cast<TDsAT*>(o), [&] { return atRoot_.CheckName(text, r.message); });
      break;
    default: r.message = "Nothing to rename is focused"; break;
  }
  return r;
}

void MainWindowModel::EditDescription(const std::string& rtf) {
  if (FocusedKind() != TDsObjectKind::Plugin) return;
  auto* p = static_cast<TDsRoot*>(FocusedObject());
  p->SetDescription(rtf);
  // While a focus change is filling the page, the text is stored but the plug-in is not marked and
  // the Save state is left alone. The other text setters below follow the same rule.
  if (inFocusChange_) return;
  p->SetModified(true);
  SetSaveState(false);
}

void MainWindowModel::SetIcon(const std::string& bytes) {
  if (FocusedKind() == TDsObjectKind::Pattern) {
    auto* p = static_cast<TDsNode*>(FocusedObject());
    p->SetIcon(bytes);
    // Unlike the text setters, an icon (and a path, below) marks the object even during a focus
    // change.
    p->SetModified(true);
  } else if (FocusedKind() == TDsObjectKind::ActionsTreeNode) {
    auto* n = static_cast<TDsAT*>(FocusedObject());
    n->SetIcon(bytes);
    n->SetModified(true);
  } else {
    return;
  }
  SetSaveState(false);
}

void MainWindowModel::SetPath(const std::string& path) {
  if (FocusedKind() != TDsObjectKind::Pattern) return;
  auto* p = static_cast<TDsNode*>(FocusedObject());
  p->SetPath(path);
  p->SetModified(true);
  SetSaveState(false);
}

void MainWindowModel::SetShowInTray(bool value) {
  if (FocusedKind() != TDsObjectKind::Pattern) return;
  auto* p = static_cast<TDsNode*>(FocusedObject());
  p->SetShowInTray(value);
  if (inFocusChange_) return;
  p->SetModified(true);
  SetSaveState(false);
}

void MainWindowModel::SetHelpContext(const std::string& text) {
  if (FocusedKind() != TDsObjectKind::Pattern) return;
  auto* p = static_cast<TDsNode*>(FocusedObject());
  p->SetHelpContext(text);
  if (inFocusChange_) return;
  p->SetModified(true);
  SetSaveState(false);
}

void MainWindowModel::SetCheckedCategories(const std::vector<int>& ids) {
  // During a focus change nothing is stored. Otherwise the ids are joined in the given order, so
  // {3, 12} gives "3,12" and an empty list stores "".
  if (inFocusChange_ || FocusedKind() != TDsObjectKind::Pattern) return;
  std::string aCats;
  for (int id : ids) {
    if (!aCats.empty()) aCats += ",";
    aCats += std::to_string(id);
  }
  auto* p = static_cast<TDsNode*>(FocusedObject());
  p->SetCategories(aCats);
  p->SetModified(true);
  SetSaveState(false);
}

std::vector<int> MainWindowModel::CategoryIds(const std::string& aCats) {
  std::vector<int> ids;
  size_t from = 0;
  // Empty parts are skipped, so ",5,,7," gives {5, 7} and an empty string gives no ids. The loop
  // condition lets the text after the last comma be read.
  while (from <= aCats.size()) {
    size_t comma = aCats.find(',', from);
    std::string part = aCats.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
    if (!part.empty()) ids.push_back(rtl::StrToInt(rtl::AnsiToWide(part)));
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  return ids;
}

std::string MainWindowModel::TranslatedName(const std::string& language) const {
  switch (FocusedKind()) {
    case TDsObjectKind::Pattern: return static_cast<const TDsNode*>(FocusedObject())->Names().NameIn(language);
    case TDsObjectKind::ActionsTreeNode: return static_cast<const TDsAT*>(FocusedObject())->Names().NameIn(language);
    default: return {};
  }
}

void MainWindowModel::SetTranslatedName(const std::string& language, const std::string& text) {
  if (inFocusChange_) return;
  TDsNameTexts* names = nullptr;
  std::function<void()> mark;
  if (FocusedKind() == TDsObjectKind::Pattern) {
    auto* p = static_cast<TDsNode*>(FocusedObject());
    names = &p->Names();
    mark = [p] { p->SetModified(true); };
  } else if (FocusedKind() == TDsObjectKind::ActionsTreeNode) {
    auto* n = static_cast<TDsAT*>(FocusedObject());
    names = &n->Names();
    mark = [n] { n->SetModified(true); };
  } else {
    return;
  }
  int i = names->IndexOfLanguage(language);
  // A non-empty text replaces or adds the language's entry, and an empty text deletes it. An empty
  // text for a language that has no entry changes nothing, marks nothing and leaves Save alone.
  if (!text.empty()) names->Set(language, text);
  else if (i >= 0) names->Delete(i);
  else return;
  mark();
  SetSaveState(false);
}

// ---- structural commands ------------------------------------------------------------

MainWindowModel::Item* MainWindowModel::FocusNew(Item* item) {
  // Expands the new item's parent so the new item can be seen, then focuses it.
  if (item->parent) item->parent->expanded = true;
  SetFocused(item);
  return item;
}

MainWindowModel::Item* MainWindowModel::NewPlugin() {
  TDsRoot* p = set_.NewPlugin();
  p->SetName(set_.NewPluginName());
  // Not marked: a new plug-in that is never edited is not saved.
  return FocusNew(tree_.Append(pluginsItem_, p));
}

TDsRoot* MainWindowModel::PluginOfFocus() const {
  switch (FocusedKind()) {
    case TDsObjectKind::Plugin: return static_cast<TDsRoot*>(FocusedObject());
    case TDsObjectKind::Pattern: return static_cast<TDsNode*>(FocusedObject())->Plugin();
    default: return nullptr;
  }
}

MainWindowModel::Item* MainWindowModel::NewPattern(uint8_t level) {
  TDsRoot* plugin = PluginOfFocus();
  // The plug-in's item is found through the tree index. If the focus is on anything other than a
  // plug-in or a pattern, no pattern is made and null is returned.
  Item* pluginItem = plugin ? tree_.Find(plugin) : nullptr;
  if (!pluginItem) return nullptr;
  // Taken before NewPattern, so the free name is worked out over the existing patterns only.
  std::string name = set_.NewPatternName();
  TDsNode* p = plugin->NewPattern();
  p->SetName(std::move(name));
  p->SetKind(level);
  return FocusNew(tree_.Append(pluginItem, p));
}

MainWindowModel::Item* MainWindowModel::Duplicate() {
  if (FocusedKind() != TDsObjectKind::Pattern) return nullptr;
  const TDsNode& source = *static_cast<TDsNode*>(FocusedObject());
  Item* item = NewPattern(source.Kind());
  if (!item) return nullptr;
  // The new pattern already has the source's Kind and a fresh default name; only the fields set
  // below are taken from the source.
  auto* copy = static_cast<TDsNode*>(item->data);
  copy->SetForm(source.Form());
  copy->SetFormScript(source.FormScript());
  copy->SetRunScript(source.RunScript());
  copy->SetPath(source.Path());
  copy->SetIcon(source.Icon());
  copy->SetTypes(source.Types());
  copy->SetShowInTray(source.ShowInTray());
  copy->Langs().Assign(source.Langs());
  copy->Names() = source.Names();
  copy->SetModified(true);
  // The copy must be saved, so "Save" is offered for it.
  SetSaveState(false);
  return item;
}

MainWindowModel::Item* MainWindowModel::NewActionsTreeNode() {
  TDsObjectKind k = FocusedKind();
  if (k != TDsObjectKind::ActionsTreeRoot && k != TDsObjectKind::ActionsTreeNode) return nullptr;
  auto* parent = static_cast<TDsAT*>(FocusedObject());
  std::string name = parent->NewNodeName();
  TDsAT* node = parent->NewChild();
  node->SetName(std::move(name));
  // Appended under the focused item, which is the item of the parent node just used.
  return FocusNew(tree_.Append(focused_, node));
}

void MainWindowModel::MarkAllPatternsModified() {
  for (int i = 0; i < set_.Count(); ++i)
    for (int j = 0; j < set_.Plugin(i)->Count(); ++j) set_.Plugin(i)->Pattern(j)->SetModified(true);
}

void MainWindowModel::MarkAllPluginsModified() {
  for (int i = 0; i < set_.Count(); ++i) set_.Plugin(i)->SetModified(true);
}

bool MainWindowModel::Drop() {
  Item* item = focused_;
  TDsObjectKind kind = FocusedKind();
  if (kind != TDsObjectKind::Plugin && kind != TDsObjectKind::Pattern && kind != TDsObjectKind::ActionsTreeNode)
    return false;
  TDsObject* object = item->data;
  Item* parentItem = item->parent;
  // Focus is cleared and the item removed before the model object is freed, so neither the focus
  // nor the tree keeps a pointer to it.
  SetFocused(nullptr);
  tree_.Remove(item);
  SetSaveState(false);
  switch (kind) {
    case TDsObjectKind::Plugin: {
      auto* p = static_cast<TDsRoot*>(object);
      // A non-empty PreviousName is queued, and Save deletes that file later; an empty one queues
      // nothing.
      if (!p->PreviousName().empty()) droppedFiles_.push_back(p->PreviousName());
      set_.DeletePlugin(set_.IndexOf(p));
      break;
    }
    case TDsObjectKind::Pattern: {
      // The owning plug-in is read from the parent item captured before Remove, since the removed
      // item no longer exists.
      auto* plugin = static_cast<TDsRoot*>(parentItem->data);
      plugin->DeletePattern(plugin->IndexOf(static_cast<TDsNode*>(object)));
      break;
    }
    default: {
      auto* parent = static_cast<TDsAT*>(parentItem->data);
      parent->DeleteChild(parent->IndexOf(static_cast<TDsAT*>(object)));
      // Patterns name their tree place: every plug-in file is rewritten.
      MarkAllPatternsModified();
      break;
    }
  }
  return true;
}

std::vector<std::string> MainWindowModel::Save() {
  const std::string dir = settings_.PluginsDir();
  // Raised before any folder or file is touched.
  if (dir.empty()) throw rtl::Exception("No plugins folder is set: choose one on the Options page before saving");
  std::error_code ec;
  // Errors from create_directories are ignored here. The path conversion, however, can still
  // raise.
  fs::create_directories(fs::path(rtl::SysPathOrRaise(rtl::AnsiToWide(dir))), ec);
  std::vector<std::string> notes = set_.SaveAll(atRoot_, dir);
  // Dropped plug-ins leave with the next Save, unless a plug-in of the set
  // has taken the name (its file was just written).
  std::vector<std::string> left;
  for (const std::string& name : droppedFiles_) {
    bool taken = false;
    // A dropped name that a plug-in of the set now carries is skipped and forgotten, because that
    // plug-in's file was just written under it.
    for (int i = 0; i < set_.Count(); ++i) taken = taken || set_.Plugin(i)->Name() == name;
    if (taken) continue;
    std::string sys;
    if (rtl::ToSysPath(rtl::AnsiToWide(PluginFilePath(dir, name)), sys) &&
        (::unlink(sys.c_str()) == 0 || errno == ENOENT)) {
      set_.NoteFileDeleted(name);
    } else {
      notes.push_back("Plugin file " + PluginFilePath(dir, name) + " of a deleted plugin could not be removed");
      left.push_back(name);
    }
  }
  droppedFiles_ = std::move(left);
  // A drop marks the set itself, and no plug-in's write clears that mark:
  // once every dropped file is gone, the set is as modified as its plug-ins.
  if (droppedFiles_.empty()) set_.UpdateModified();
  // Reached only when SaveAll did not raise. Notes about files left alone do not keep Save
  // enabled.
  SetSaveState(true);
  return notes;
}

// The notes from Save are not passed on. An empty result means saved; otherwise the raised error
// becomes the message.
std::string MainWindowModel::SaveForClose() {
  try {
    Save();
    return {};
  } catch (const std::exception& e) {
    return std::string("The plugins were not saved, so the window stays open: ") + e.what();
  }
}

// ---- drag and drop --------------------------------------------------------------------

bool MainWindowModel::CanDrag(const Item* item) const {
  // Only patterns and actions-tree nodes can be dragged; plug-ins and the four top-level items
  // cannot.
  if (!item) return false;
  TDsObjectKind k = KindOf(item->data);
  return k == TDsObjectKind::Pattern || k == TDsObjectKind::ActionsTreeNode;
}

bool MainWindowModel::CanDropOnto(const Item* target) const {
  if (!target) return false;
  TDsObjectKind k = KindOf(target->data);
  return k == TDsObjectKind::Plugin || k == TDsObjectKind::ActionsTreeRoot || k == TDsObjectKind::ActionsTreeNode;
}

void MainWindowModel::RelinkActionsTree() {
  // Parks every node at the root, then gives each item's object its parent item's object, in item
  // order. Each node's Children thus end up in tree order.
  atRoot_.DetachChildren();
  std::function<void(Item*)> relink = [&](Item* parent) {
    for (auto& c : parent->children) {
      static_cast<TDsAT*>(c->data)->SetParent(static_cast<TDsAT*>(parent->data));
      relink(c.get());
    }
  };
  relink(atItem_);
}

bool MainWindowModel::Move(Item* dragged, Item* target, TDsDropMode mode) {
  if (!CanDrag(dragged) || !target || target == dragged) return false;
  const TDsObjectKind tk = KindOf(target->data);
  // Where the dragged item lands beside the target, counted after it has left its place.
  auto besideIndex = [&] {
    // Example: dragging row 1 below row 3 of the same parent gives 3 + 1 - 1 = 3, which is row 3's
    // place once row 1 has left.
    int index = target->Row() + (mode == TDsDropMode::Below ? 1 : 0);
    if (dragged->parent == target->parent && dragged->Row() < target->Row()) --index;
    return index;
  };

  if (KindOf(dragged->data) == TDsObjectKind::Pattern) {
    auto* pattern = static_cast<TDsNode*>(dragged->data);
    TDsRoot* from = pattern->Plugin();
    TDsRoot* to = nullptr;
    Item* parentItem = nullptr;
    int index = 0;
    if (tk == TDsObjectKind::Plugin && mode == TDsDropMode::Onto) {
      to = static_cast<TDsRoot*>(target->data);
      // Dropped onto a plug-in, the pattern becomes its first pattern (index 0).
      parentItem = target;
    } else if (tk == TDsObjectKind::Pattern && mode != TDsDropMode::Onto) {
      // A drop beside a plug-in is refused: the tree would put the pattern
      // among the plug-ins.
      to = static_cast<TDsNode*>(target->data)->Plugin();
      parentItem = target->parent;
      index = besideIndex();
    } else {
      return false;
    }
    tree_.Move(dragged, parentItem, index);
    // The model index comes from the moved item's new row. The tree is moved first, and the model
    // list follows it, so both keep the same order.
    to->InsertPattern(dragged->Row(), from->ExtractPattern(from->IndexOf(pattern)));
    // A move within one plug-in marks only that plug-in. A move between plug-ins also marks the
    // source plug-in and the pattern.
    if (from != to) {
      from->SetModified(true);
      pattern->SetModified(true);
    }
    to->SetModified(true);
    SetSaveState(false);
    if (mode == TDsDropMode::Onto) tree_.ExpandAll(tree_.Top());
    return true;
  }

  // An actions-tree node: onto, above or below another node, never into its
  // own subtree, and not beside the root (it would leave the actions tree).
  if (tk != TDsObjectKind::ActionsTreeRoot && tk != TDsObjectKind::ActionsTreeNode) return false;
  if (MainTree::IsWithin(target, dragged)) return false;
  if (tk == TDsObjectKind::ActionsTreeRoot && mode != TDsDropMode::Onto) return false;
  // Dropped onto a node, the dragged node becomes that node's first child.
  if (mode == TDsDropMode::Onto) tree_.Move(dragged, target, 0);
  else tree_.Move(dragged, target->parent, besideIndex());
  RelinkActionsTree();
  static_cast<TDsAT*>(dragged->data)->SetModified(true);
  static_cast<TDsAT*>(target->data)->SetModified(true);
  // Every plug-in is marked, so SaveAll rewrites every plug-in file after any actions-tree move.
  MarkAllPluginsModified();
  SetSaveState(false);
  tree_.ExpandAll(atItem_);
  return true;
}

void MainWindowModel::Replace(const std::string& search, const std::string& replacement) {
  // Save is enabled even when nothing matched.
  ReplaceInScripts(set_, search, replacement);
  SetSaveState(false);
}

// ---- folders and translations ---------------------------------------------------------

std::vector<std::string> MainWindowModel::SetProductDir(const std::string& dir) {
  settings_.SetProductDir(dir);
  // Refreshes the languages, then may start the first load if nothing has been loaded yet.
  RefreshLanguages();
  return LoadIfFirstFolder();
}

std::vector<std::string> MainWindowModel::SetPluginsDir(const std::string& dir) {
  settings_.SetPluginsDir(dir);
  return LoadIfFirstFolder();
}

std::string MainWindowModel::LanguagesDir() const {
  if (settings_.ProductDir().empty())
    throw rtl::Exception("No product folder is set: choose one on the Options page first");
  return Join(settings_.ProductDir(), "Languages");
}

void MainWindowModel::SaveLanguageFile(const std::string& language) {
  translations_.Save(LanguagesDir(), language);
  // An empty language stands for English in the set of unwritten translations.
  set_.NoteTranslationsWritten(language.empty() ? kEnglish : language);
}

void MainWindowModel::SaveAllLanguageFiles() {
  translations_.SaveAll(LanguagesDir(), uiLanguages_->Languages());
  // English and every listed language are noted as written after SaveAll returns.
  set_.NoteTranslationsWritten(kEnglish);
  for (const std::string& language : uiLanguages_->Languages()) set_.NoteTranslationsWritten(language);
}

bool MainWindowModel::LoadLanguageFile(const std::string& language) {
  // A file that was not loaded returns false and leaves the Save state alone; a loaded one enables
  // Save.
  if (!translations_.Load(LanguagesDir(), language)) return false;
  SetSaveState(false);
  return true;
}

}  // namespace designer

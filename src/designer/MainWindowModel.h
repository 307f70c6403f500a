// The main window's state and commands without a widget: the plug-in set and
// the actions tree with the main tree that shows them, the settings, which
// node is focused and what that enables, the property edits of the pages,
// the structural commands (new, duplicate, delete, drag and drop with its
// move rules, save, search and replace) and the translation commands. The
// window (designer/ui) holds one, shows it and hands the user's input in;
// everything here runs and is tested headless, "/SAVELNGS" included.
//
// Guards the window relies on:
// - Page fills run inside a FocusChange scope; edits made while it is open
//   (the fill writing the edits) mark nothing. The scope ends with the block,
//   also when the fill raises.
// - Nothing is loaded or saved while no plug-ins folder is set.
// - Save raises its writer's error and leaves "Save" enabled; closing asks
//   for it through SaveForClose, which reports the failure instead of closing.
#pragma once

#include "designer/DesignerSettings.h"
#include "designer/DsClasses.h"
#include "designer/MainTree.h"
#include "designer/Translations.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace designer {

// The class a pattern's form is read into to list its controls for the
// translation files.
inline constexpr char kWorkPanelClass[] = "TPanel";

enum class TDsObjectKind { None, Options, Languages, Plugins, Plugin, Pattern, ActionsTreeRoot, ActionsTreeNode };
enum class TDsPageKind { Empty, Options, Languages, Plugin, Pattern, TreeNode };
enum class TDsDropMode { Above, Onto, Below };

// Which commands the focused node enables.
struct TDsCommandStates {
  bool newPattern = false, newActionsTreeNode = false, newPlugin = false, drop = false, duplicate = false;
  bool operator==(const TDsCommandStates&) const = default;
};

// The outcome of typing into a name edit.
struct TDsNameEdit {
  bool accepted = false;
  std::string message;     // why it was refused; empty for an empty name
  std::string storedName;  // the name the edit shows again when refused
};

// The names of the actions-tree nodes from the top level (below the root)
// down to node, joined by "|"; empty for the root or none.
std::string ActionsTreePath(const TDsAT* node);

// "Plugin.Pattern: FormScript" / ": RunScript" for every script holding
// text (case-sensitive); an empty text finds nothing.
std::vector<std::string> SearchScripts(const TDsStruct& set, const std::string& text);
// Replaces every occurrence in every script and marks the patterns changed;
// an empty search text replaces nothing. Returns how many scripts changed.
int ReplaceInScripts(TDsStruct& set, const std::string& search, const std::string& replacement);

class MainWindowModel {
 public:
  using Item = MainTree::Item;

  explicit MainWindowModel(std::string settingsPath);

  // Start-up: settings, the four top-level nodes, every plug-in file, the
  // actions-tree file and the translations (when a plug-ins folder is set),
  // the user-interface languages and the category list. Returns what went
  // wrong, one text per problem; what could be loaded is kept. With
  // `skipped` given, files of another kind in the plug-ins folder are named
  // there rather than among the problems.
  std::vector<std::string> StartUp(std::vector<std::string>* skipped = nullptr);

  TDsSettings& Settings() { return settings_; }
  TDsStruct& Plugins() { return set_; }
  TDsAT& ActionsTreeRoot() { return atRoot_; }
  MainTree& Tree() { return tree_; }
  Item* OptionsItem() const { return optionsItem_; }
  Item* LanguagesItem() const { return languagesItem_; }
  Item* PluginsItem() const { return pluginsItem_; }
  Item* ActionsTreeItem() const { return atItem_; }

  TDsObjectKind KindOf(const TDsObject* object) const;
  static TDsPageKind PageOf(TDsObjectKind kind);
  // The node's text: "Options", "Languages", "Plugins" or the object's Name.
  std::string TextOf(const Item* item) const;
  // The image index: Options 0, Languages 10, Plugins and plug-ins 1,
  // actions-tree nodes 4, patterns 9 / 8 / 7 by level.
  int ImageOf(const Item* item) const;

  // ---- focus -------------------------------------------------------------------
  class FocusChange {
   public:
    explicit FocusChange(MainWindowModel& m) : m_(m), was_(m.inFocusChange_) { m.inFocusChange_ = true; }
    ~FocusChange() { m_.inFocusChange_ = was_; }
    FocusChange(const FocusChange&) = delete;
    FocusChange& operator=(const FocusChange&) = delete;

   private:
    MainWindowModel& m_;
    bool was_;
  };
  bool InFocusChange() const { return inFocusChange_; }
  // Focuses the item (nullptr: nothing). True when the object's class
  // differs from the previous one's (the page must be switched).
  bool SetFocused(Item* item);
  Item* Focused() const { return focused_; }
  TDsObject* FocusedObject() const { return focused_ ? focused_->data : nullptr; }
  TDsObjectKind FocusedKind() const { return KindOf(FocusedObject()); }
  TDsCommandStates Commands() const;

  // ---- save state ------------------------------------------------------------------
  bool SaveEnabled() const { return saveEnabled_; }
  void SetSaveState(bool saved);
  // True when neither the plug-in set nor the actions tree is modified.
  bool NothingModified() const { return !set_.Modified() && !atRoot_.Modified(); }
  std::function<void()> onSaveStateChanged;

  // ---- page edits (on the focused object) ------------------------------------------------
  TDsNameEdit EditName(const std::string& text);
  void EditDescription(const std::string& rtf);
  void SetIcon(const std::string& bytes);  // pattern or tree node
  void SetPath(const std::string& path);
  void SetShowInTray(bool value);
  void SetHelpContext(const std::string& text);
  // The ids of the checked categories in list order.
  void SetCheckedCategories(const std::vector<int>& ids);
  // The ids ACats holds, in their order; a part that is not a decimal
  // integer raises the conversion error.
  static std::vector<int> CategoryIds(const std::string& aCats);
  // The translated name of the focused pattern or tree node.
  std::string TranslatedName(const std::string& language) const;
  void SetTranslatedName(const std::string& language, const std::string& text);
  // The product's categories as (text, id), the separator left out.
  const std::vector<std::pair<std::string, int>>& Categories() const { return categories_; }

  // ---- commands --------------------------------------------------------------------
  Item* NewPlugin();
  Item* NewPattern(uint8_t level);  // nullptr unless a plug-in or pattern is focused
  Item* Duplicate();
  Item* NewActionsTreeNode();
  // Deletes the focused object (the window asks first). False when nothing
  // deletable is focused.
  bool Drop();
  // Writes the changed plug-ins, the actions-tree file and removes the files
  // of dropped plug-ins. Raises on a missing plug-ins folder or a write
  // error; returns notes on files left alone.
  std::vector<std::string> Save();
  // Closing: when something is modified and the user said Yes, save. Empty
  // when the window may close, else why it must stay open.
  std::string SaveForClose();

  bool CanDrag(const Item* item) const;
  // A drop onto the target is considered at all (the move rules decide).
  bool CanDropOnto(const Item* target) const;
  // Applies the move rules; false when the move is refused (nothing changed).
  bool Move(Item* dragged, Item* target, TDsDropMode mode);

  std::vector<std::string> Search(const std::string& text) const { return SearchScripts(set_, text); }
  void Replace(const std::string& search, const std::string& replacement);

  // ---- folders and translations -------------------------------------------------------
  // Each writes the settings. A start without a plug-ins folder loaded
  // nothing: the first folder set then is loaded, as long as nothing was
  // created meanwhile; any later change reloads nothing (the loaded set is
  // saved to the new folder). Returns the load's problems.
  std::vector<std::string> SetProductDir(const std::string& dir);
  std::vector<std::string> SetPluginsDir(const std::string& dir);
  // ProductDir + "/Languages"; raises when no product folder is set.
  std::string LanguagesDir() const;
  TDsTranslationFiles& TranslationFiles() { return translations_; }
  TDsUiLanguages& UiLanguages() { return *uiLanguages_; }
  void SaveLanguageFile(const std::string& language);
  // English, then every listed user-interface language ("/SAVELNGS" too).
  void SaveAllLanguageFiles();
  bool LoadLanguageFile(const std::string& language);

 private:
  std::vector<std::string> LoadPlugins(std::vector<std::string>* skipped = nullptr);
  std::vector<std::string> LoadIfFirstFolder();
  void MarkAllPatternsModified();
  void MarkAllPluginsModified();
  void RelinkActionsTree();
  TDsRoot* PluginOfFocus() const;
  Item* FocusNew(Item* item);
  void RefreshLanguages();

  TDsSettings settings_;
  TDsStruct set_;
  TDsAT atRoot_;
  TDsOptions options_;
  TDsLangs languagesMarker_;
  MainTree tree_;
  Item* optionsItem_ = nullptr;
  Item* languagesItem_ = nullptr;
  Item* pluginsItem_ = nullptr;
  Item* atItem_ = nullptr;
  Item* focused_ = nullptr;
  bool inFocusChange_ = false;
  bool loaded_ = false;  // LoadAll ran on a plug-ins folder
  bool saveEnabled_ = false;
  TDsTranslationFiles translations_{set_, atRoot_};
  std::unique_ptr<TDsUiLanguages> uiLanguages_;
  std::vector<std::pair<std::string, int>> categories_;
  std::vector<std::string> droppedFiles_;  // files of dropped plug-ins, removed at the next Save
};

}  // namespace designer

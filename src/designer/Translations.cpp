// Translation files; the layout and rules are in Translations.h.
// Divisions: helpers; start-up merge; writing a plug-in translation file;
// "Load from file"; user-interface language files.
#include "designer/Translations.h"

#include "classes/ClassInfo.h"
#include "classes/ClassesUnit.h"
#include "classes/PropertyValues.h"
#include "classes/WideStrings.h"
#include "designer/FormData.h"
#include "designer/PluginFiles.h"
#include "forall/IniRetry.h"
#include "rtl/Exceptions.h"
#include "rtl/FileSystem.h"
#include "rtl/FolderListing.h"
#include "rtl/Text.h"

#include <algorithm>
#include <filesystem>
#include <unordered_map>

namespace designer {

namespace fs = std::filesystem;

namespace {

// Plug-in translation files are named language + this suffix inside the languages folder;
// LanguageOfPluginFile takes the two parts back off to find the language.
const char kPluginFileSuffix[] = "_Plugins.plg";

// The ini file takes wide strings while the pattern data is 8-bit, so every read and write below
// passes through W and A.
rtl::WideString W(const std::string& ansi) { return rtl::AnsiToWide(ansi); }
std::string A(const rtl::WideString& wide) { return rtl::WideToAnsi(wide); }

// The default is empty, so a missing key and a key with an empty value read the same; every caller
// treats empty as "no text".
std::string Read(const rtl::IniFile& ini, const std::string& section, const std::string& key) {
  return A(ini.ReadString(W(section), W(key), u""));
}
void Write(rtl::IniFile& ini, const std::string& section, const std::string& key, const std::string& value) {
  ini.WriteString(W(section), W(key), W(value));
}

// The comparison is case-folded, so "english_Plugins.plg" is also taken as the English file.
bool IsEnglish(const std::string& language) { return rtl::AsciiUpperCase(language) == "ENGLISH"; }

std::string SectionOf(const TDsNode& pattern) { return "Action_" + pattern.Name(); }
// Item i of a control, counted from 0, gets its own key: item 2 of "cbMode" is "cbMode_Item2".
std::string ItemKey(const std::string& name, size_t i) { return name + "_Item" + std::to_string(i); }
// Only the routine name before the first '(' is used: "Sum(a, b: Integer)" gives "Func_Sum".
// Without a '(' the find gives npos and the whole name is kept.
std::string FuncKey(const forall::TDsFunc& f) { return "Func_" + f.PasName().substr(0, f.PasName().find('(')); }

// The (key, value) pairs of a section in file order, each key once.
std::vector<std::pair<std::string, std::string>> SectionPairs(const rtl::IniFile& ini, const std::string& section) {
  rtl::TWideStringList lines;
  ini.ReadSectionValues(W(section), lines);
  std::vector<std::pair<std::string, std::string>> pairs;
  pairs.reserve(size_t(lines.Count()));
  for (int i = 0; i < lines.Count(); ++i) {
    const rtl::WideString& line = lines.Strings(i);
    // A line without '=' becomes a key with an empty value, since substr(0, npos) takes the whole
    // line.
    size_t eq = line.find(u'=');
    pairs.emplace_back(A(line.substr(0, eq)), eq == line.npos ? std::string() : A(line.substr(eq + 1)));
  }
  return pairs;
}

// A section's values by case-folded key, for look-ups inside a loop.
std::unordered_map<std::string, std::string> SectionIndex(const rtl::IniFile& ini, const std::string& section) {
  std::unordered_map<std::string, std::string> index;
  // emplace keeps the first value when two keys differ only in case, so look-ups match keys
  // whatever their case.
  for (auto& [k, v] : SectionPairs(ini, section)) index.emplace(rtl::AsciiUpperCase(k), std::move(v));
  return index;
}

void LoadIfExists(rtl::IniFile& ini, const std::string& path) {
  // A file that does not exist leaves `ini` as it was, which is empty for a fresh object, so
  // callers get empty texts rather than an error.
  if (fs::exists(fs::path(rtl::SysPathOrRaise(W(path))))) forall::LoadIniFileRetry(ini, W(path));
}

// The file names in dir ending with suffix, in name order; none when the
// folder cannot be listed.
std::vector<std::string> FilesEndingWith(const std::string& dir, const std::string& suffix) {
  std::vector<std::string> names;
  std::string fsDir;
  // A folder name that cannot be made into a system path gives no files.
  if (!rtl::ToSysPath(W(dir), fsDir)) return names;
  std::vector<rtl::FolderEntry> entries;
  rtl::ListFolder(fsDir, entries);  // a folder that cannot be read shows no files
  for (const rtl::FolderEntry& e : entries)
    if (e.sysName.ends_with(suffix) && rtl::IsRegularFile(fsDir, e)) names.push_back(A(e.name));
  std::sort(names.begin(), names.end());
  return names;
}

std::string JoinDir(const std::string& dir, const std::string& name) {
  // An empty folder gives the bare name, and a trailing '/' is not doubled: "lang" and "lang/"
  // both give "lang/x.plg".
  return dir.empty() || dir.back() == '/' ? dir + name : dir + "/" + name;
}

}  // namespace

// ---- controls of a form ---------------------------------------------------------------

TDsFormControl::Kind FormControlKind(std::string_view className) {
  static const std::pair<std::string_view, TDsFormControl::Kind> kKinds[] = {
      {"TElCheckBox", TDsFormControl::CheckBox},       {"TElLabel", TDsFormControl::Label},
      {"TElPopupButton", TDsFormControl::PopupButton}, {"TElTabSheet", TDsFormControl::TabSheet},
      {"TElComboBox", TDsFormControl::ComboBox},       {"TElRadioGroup", TDsFormControl::RadioGroup},
  };
  // The match is exact and case-sensitive; any other class is Other, which gets no caption key
  // when writing or reading.
  for (const auto& [name, kind] : kKinds)
    if (name == className) return kind;
  return TDsFormControl::Other;
}

TDsFormControlReader FormStreamControlReader(std::string panelClass) {
  // The class name is captured by value and looked up on each call, so a missing class shows only
  // when a form is actually read.
  return [panelClass](const std::string& bytes) {
    const classes::TClassInfo* info = classes::GetClass(panelClass);
    if (!info)
      throw rtl::Exception("The form control classes (" + panelClass +
                           ") are not part of this program, so the captions of a pattern's form can not be read");
    // The panel has no owner; the unique_ptr frees it once the controls are copied into plain
    // TDsFormControl values, which hold only strings and numbers.
    std::unique_ptr<classes::TComponent> panel(info->Create(nullptr));
    SetFormData(bytes, *panel, classes::TReadFor::Looking);
    std::vector<TDsFormControl> controls;
    for (classes::TComponent* c : DesignedControls(*panel)) controls.push_back(FormControlOf(*c));
    return controls;
  };
}

TDsFormControl FormControlOf(const classes::TComponent& control) {
  const classes::TComponent& c = control;
  TDsFormControl fc;
  fc.kind = FormControlKind(c.ClassName());
  fc.name = A(c.Name());
  fc.tag = c.Tag();
  // Only a control with a Caption property gets a caption; any other keeps it empty, and empty
  // texts are skipped later.
  if (const classes::TPropInfo* caption = classes::GetPropInfo(c, "Caption"))
    fc.caption = A(classes::GetPropValue(c, *caption).ToWide());
  // The pack's combo and radio group hold their items as wide strings, the
  // class library's controls as 8-bit ones.
  if (const classes::TPropInfo* items = classes::GetPropInfo(c, "Items")) {
    classes::TObject* list = items->GetObject(c);
    // An Items object of neither list type leaves the items empty.
    if (auto* narrow = dynamic_cast<classes::TStrings*>(list))
      for (int i = 0; i < narrow->GetCount(); ++i) fc.items.push_back(narrow->Get(i));
    else if (auto* wide = dynamic_cast<classes::TLMDWideStrings*>(list))
      for (int i = 0; i < wide->GetCount(); ++i) fc.items.push_back(A(wide->Get(i)));
  }
  return fc;
}

// ---- the pattern designer's Languages page --------------------------------------------

std::vector<TDsCaptionRow> PatternCaptionRows(const std::vector<TDsFormControl>& controls, const TDsLangs& langs,
                                              const std::string& language) {
  std::vector<TDsCaptionRow> rows;
  auto add = [&](const std::string& key, const std::string& text) {
    // Empty texts give no row, so a control without a caption or an empty item adds nothing to the
    // page.
    if (!text.empty()) rows.push_back({key, text, langs.GetText(language, key)});
  };
  for (const TDsFormControl& c : controls) {
    switch (c.kind) {
      case TDsFormControl::CheckBox:
      case TDsFormControl::Label:
      case TDsFormControl::PopupButton:
      case TDsFormControl::TabSheet: add(c.name, c.caption); break;
      // A radio group gets a row for its caption and then, through the fallthrough, one per item;
      // a combo box gets only its items.
      case TDsFormControl::RadioGroup: add(c.name, c.caption); [[fallthrough]];
      case TDsFormControl::ComboBox:
        for (size_t i = 0; i < c.items.size(); ++i) add(ItemKey(c.name, i), c.items[i]);
        break;
      case TDsFormControl::Other: break;
    }
  }
  return rows;
}

void SetPatternCaption(TDsLangs& langs, const std::string& language, const std::string& key, const std::string& text) {
  std::string stored = key;
  // Each '.' in the key becomes '_' before the text is stored: "a.b" is kept as "a_b".
  std::replace(stored.begin(), stored.end(), '.', '_');
  langs.SetText(language, stored, text);
}

// ---- start-up merge ----------------------------------------------------------------

void MergeFromIni(TDsLangs& langs, const std::string& language, const std::string& section,
                  const rtl::IniFile& file, const rtl::IniFile& english) {
  // The English file is the baseline: a text equal to the English one for the same key counts as
  // untranslated and is not merged.
  auto base = SectionIndex(english, section);
  for (const auto& [key, text] : SectionPairs(file, section)) {
    // ActionName is left to the caller, which stores it among the pattern's names rather than its
    // captions.
    if (rtl::SameTextAscii(key, "ActionName") || text.empty()) continue;
    auto e = base.find(rtl::AsciiUpperCase(key));
    if (e != base.end() && e->second == text) continue;
    // "Func_" keys come in too: they match no control and are never written from Langs.
    langs.AddIfMissing(language, key, text);
  }
}

void MergeTranslations(TDsNode& pattern, const std::string& language, const rtl::IniFile& file,
                       const rtl::IniFile& english) {
  const std::string section = SectionOf(pattern);
  MergeFromIni(pattern.Langs(), language, section, file, english);
  for (auto& f : pattern.Funcs()) f->LoadTranslations(language, section, &english, file);
  std::string t = Read(file, section, "ActionName");
  // The action name is taken only when it differs from the English file's, the same rule that
  // MergeFromIni uses for captions.
  if (!t.empty() && t != Read(english, section, "ActionName")) pattern.Names().AddIfMissing(language, t);
}

void MergeTranslations(TDsRoot& plugin, const std::string& language, const rtl::IniFile& file,
                       const rtl::IniFile& english) {
  for (int i = 0; i < plugin.Count(); ++i) MergeTranslations(*plugin.Pattern(i), language, file, english);
}

void MergeTranslations(TDsAT& node, const std::string& language, const rtl::IniFile& file,
                       const rtl::IniFile& english) {
  auto mergeOne = [&](TDsAT& n) {
    // The root is skipped by name, here and when writing and reading, so it never gets a key in
    // the ActionTree section.
    if (n.Name() == kActionsTreeRootName) return;
    std::string t = Read(file, "ActionTree", n.Name());
    if (!t.empty() && t != Read(english, "ActionTree", n.Name())) n.Names().AddIfMissing(language, t);
  };
  mergeOne(node);
  // The node itself is merged first, then every node below it.
  node.ForEachBelow(std::function<void(TDsAT&)>(mergeOne));
}

std::string LanguageOfPluginFile(const std::string& fileName) {
  std::string language = fileName;
  // "German_Plugins.plg" loses ".plg" and then "_Plugins", which gives "German"; the match is
  // case-sensitive, and only the first "_Plugins" is removed.
  if (language.size() >= 4 && language.compare(language.size() - 4, 4, ".plg") == 0) language.resize(language.size() - 4);
  size_t at = language.find("_Plugins");
  if (at != std::string::npos) language.erase(at, 8);
  return language;
}

void MergeAllTranslationFiles(TDsStruct& set, TDsAT& atRoot, const std::string& languagesDir) {
  rtl::IniFile english;
  // The English file is loaded once; when it is missing the baseline is empty, and every non-empty
  // text of another file counts as a translation.
  LoadIfExists(english, JoinDir(languagesDir, std::string(kEnglish) + kPluginFileSuffix));
  for (const std::string& name : FilesEndingWith(languagesDir, ".plg")) {
    std::string language = LanguageOfPluginFile(name);
    // The English file itself is never merged as a translation.
    if (IsEnglish(language)) continue;
    rtl::IniFile file;
    forall::LoadIniFileRetry(file, W(JoinDir(languagesDir, name)));
    // Every .plg file is merged into every plug-in of the set and then into the action tree.
    for (int i = 0; i < set.Count(); ++i) MergeTranslations(*set.Plugin(i), language, file, english);
    MergeTranslations(atRoot, language, file, english);
  }
}

bool CheckLanguageName(const std::string& language, std::string& message) {
  // The message is cleared first, so a true result always comes with an empty message.
  message.clear();
  if (language.empty()) message = "Language name can not be empty";
  else if (language.find_first_of("/\\") != std::string::npos || language.find('\0') != std::string::npos)
    message = "Language name can not contain \"/\" or \"\\\"";
  else if (language == "." || language == "..")
    message = "Language name can not be \".\" or \"..\"";
  return message.empty();
}

// ---- writing a plug-in translation file ------------------------------------------------

rtl::IniFile TDsTranslationFiles::Build(const std::string& languageIn) const {
  // An empty language means English, here and in Save and Load.
  const std::string language = languageIn.empty() ? kEnglish : languageIn;
  const bool english = language == kEnglish;
  rtl::IniFile ini;
  Write(ini, "Info", "Language", language);
  for (int i = 0; i < set_.Count(); ++i) {
    const TDsRoot& plugin = *set_.Plugin(i);
    for (int j = 0; j < plugin.Count(); ++j) {
      const TDsNode& pattern = *plugin.Pattern(j);
      const std::string section = SectionOf(pattern);
      std::string name = english ? std::string() : pattern.Names().NameIn(language);
      // English always writes the pattern's own name; another language writes its translated name,
      // or the pattern's name when it has none.
      Write(ini, section, "ActionName", name.empty() ? pattern.Name() : name);
      WriteControlCaptions(ini, section, pattern, language);
      WriteFunctionDescriptions(ini, section, pattern, language);
    }
  }
  // The ActionTree section is written once, after every pattern of every plug-in.
  WriteActionTreeSection(ini, language);
  return ini;
}

const std::vector<TDsFormControl>& TDsTranslationFiles::FormControls(const TDsNode& pattern) const {
  // Without a cache the list lives in lastControls_, so the reference stays valid only until the
  // next call.
  if (!formCache_) return lastControls_ = reader_(pattern.Form());
  // With the cache that SaveAll sets, each pattern's form is read once for all the files saved.
  auto [it, fresh] = formCache_->try_emplace(&pattern);
  if (fresh) {
    try {
      it->second = reader_(pattern.Form());
    } catch (...) {
      // A form that fails to read leaves no empty entry behind, so a later call tries the form
      // again instead of returning no controls.
      formCache_->erase(it);
      throw;
    }
  }
  return it->second;
}

void TDsTranslationFiles::WriteControlCaptions(rtl::IniFile& ini, const std::string& section,
                                               const TDsNode& pattern, const std::string& language) const {
  // A pattern without a form, or files without a reader, writes no control keys.
  if (pattern.Form().empty() || !reader_) return;
  const bool english = language == kEnglish;
  auto caption = [&](const std::string& key, const std::string& text) {
    // English writes every caption, even an empty one; another language writes only non-empty
    // design texts, using the translation when there is one and the design text otherwise.
    if (english) Write(ini, section, key, text);
    else if (!text.empty()) {
      std::string t = pattern.Langs().GetText(language, key);
      Write(ini, section, key, t.empty() ? text : t);
    }
  };
  auto items = [&](const TDsFormControl& c) {
    for (size_t i = 0; i < c.items.size(); ++i) caption(ItemKey(c.name, i), c.items[i]);
  };
  for (const TDsFormControl& c : FormControls(pattern)) {
    if (c.name == kControlNotTranslated) continue;
    switch (c.kind) {
      case TDsFormControl::CheckBox:
      case TDsFormControl::Label:
      case TDsFormControl::PopupButton:
      case TDsFormControl::TabSheet:
        // Tag 1 keeps a control out of the file.
        if (c.tag != 1) caption(c.name, c.caption);
        break;
      case TDsFormControl::ComboBox:
        if (c.tag != 1) items(c);
        break;
      case TDsFormControl::RadioGroup:
        // Tag 1 keeps a radio group's items out, not its caption.
        caption(c.name, c.caption);
        if (c.tag != 1) items(c);
        break;
      case TDsFormControl::Other: break;
    }
  }
}

void TDsTranslationFiles::WriteFunctionDescriptions(rtl::IniFile& ini, const std::string& section,
                                                    const TDsNode& pattern, const std::string& language) const {
  // Only Middle level patterns write function descriptions.
  if (pattern.Kind() != dsMiddleLevel) return;
  for (const auto& f : pattern.Funcs()) {
    auto find = [&](const std::string& lang) {
      auto it = std::find(f->Languages().begin(), f->Languages().end(), lang);
      return it == f->Languages().end() ? -1 : int(it - f->Languages().begin());
    };
    // Languages and Captions are parallel lists, and the empty language name holds the English
    // text.
    int e = find("");
    std::string englishText = e < 0 ? std::string() : f->Captions()[size_t(e)];
    std::string value = englishText;
    if (language != kEnglish) {
      int l = find(language);
      // The translation wins when it is not empty, or when there is no English entry at all. With
      // Languages {"", "German"} and Captions {"Adds", ""}, the German file gets "Adds".
      if (l >= 0 && (!f->Captions()[size_t(l)].empty() || e < 0)) value = f->Captions()[size_t(l)];
    }
    // Every function writes its key, even with an empty value.
    Write(ini, section, FuncKey(*f), value);
  }
}

void TDsTranslationFiles::WriteActionTreeSection(rtl::IniFile& ini, const std::string& language) const {
  auto writeOne = [&](const TDsAT& n) {
    if (n.Name() == kActionsTreeRootName) return;
    std::string t = language == kEnglish ? std::string() : n.Names().NameIn(language);
    // The fallbacks run from the translated name to the English name to the node's own name, so
    // every node writes a non-empty value.
    if (t.empty()) t = n.Names().NameIn(kEnglish);
    Write(ini, "ActionTree", n.Name(), t.empty() ? n.Name() : t);
  };
  writeOne(atRoot_);
  // The cast picks the const ForEachBelow, which matches the const lambda.
  static_cast<const TDsAT&>(atRoot_).ForEachBelow(std::function<void(const TDsAT&)>(writeOne));
}

void TDsTranslationFiles::Save(const std::string& languagesDir, const std::string& languageIn) const {
  const std::string language = languageIn.empty() ? kEnglish : languageIn;
  std::string message;
  // The name is checked before anything is built or any folder is made.
  if (!CheckLanguageName(language, message)) throw rtl::Exception(message);
  rtl::IniFile ini = Build(language);
  fs::create_directories(fs::path(rtl::SysPathOrRaise(W(languagesDir))));
  ini.SaveToFile(rtl::SysPathOrRaise(W(JoinDir(languagesDir, language + kPluginFileSuffix))));
}

void TDsTranslationFiles::SaveAll(const std::string& languagesDir, const std::vector<std::string>& languages) const {
  std::unordered_map<const TDsNode*, std::vector<TDsFormControl>> cache;
  // formCache_ points at the local map only while SaveAll runs; Done's destructor clears it on
  // return or on an exception, so no pointer to the map is left behind.
  formCache_ = &cache;
  struct Done {
    const TDsTranslationFiles& files;
    ~Done() { files.formCache_ = nullptr; }
  } done{*this};
  // English is saved first, then each listed language, all from the one cache.
  Save(languagesDir, kEnglish);
  for (const std::string& language : languages) Save(languagesDir, language);
}

// ---- "Load from file" ------------------------------------------------------------------

bool TDsTranslationFiles::Load(const std::string& languagesDir, const std::string& languageIn) {
  std::string language = languageIn.empty() ? kEnglish : languageIn;
  std::string message;
  if (!CheckLanguageName(language, message)) throw rtl::Exception(message);
  const std::string path = JoinDir(languagesDir, language + kPluginFileSuffix);
  // Without the file, nothing changes and the result is false.
  if (!fs::exists(fs::path(rtl::SysPathOrRaise(W(path))))) return false;
  rtl::IniFile ini;
  forall::LoadIniFileRetry(ini, W(path));
  // A file that names no language keeps the chosen one: stored under the
  // empty name its texts would replace the English function descriptions.
  std::string named = Read(ini, "Info", "Language");
  // The language named inside the file wins over the one chosen.
  if (!named.empty()) language = named;
  const bool english = language == kEnglish;
  for (int i = 0; i < set_.Count(); ++i) {
    TDsRoot& plugin = *set_.Plugin(i);
    for (int j = 0; j < plugin.Count(); ++j) {
      TDsNode& pattern = *plugin.Pattern(j);
      const std::string section = SectionOf(pattern);
      if (!english) {
        std::string name = Read(ini, section, "ActionName");
        // Set replaces the name, unlike the start-up merge, which only adds one that is missing.
        if (!name.empty()) pattern.Names().Set(language, name);
        ReadControlCaptions(ini, section, pattern, language);
        ReadFunctionDescriptions(ini, section, pattern, language);
      }
      // Every pattern is marked modified, even when the file is English and nothing is read.
      pattern.SetModified(true);
    }
  }
  // The action tree is read only for another language, and then all its nodes are marked modified.
  if (!english) ReadActionTreeSection(ini, language);
  return true;
}

void TDsTranslationFiles::ReadControlCaptions(const rtl::IniFile& ini, const std::string& section,
                                              TDsNode& pattern, const std::string& language) const {
  if (pattern.Form().empty() || !reader_) return;
  // Keys are matched case-folded against the file's section.
  auto values = SectionIndex(ini, section);
  auto take = [&](const std::string& key) {
    auto it = values.find(rtl::AsciiUpperCase(key));
    // Empty or missing values are skipped, so an existing translation is kept.
    if (it != values.end() && !it->second.empty()) pattern.Langs().SetText(language, key, it->second);
  };
  // Unlike writing, reading ignores the tag and kControlNotTranslated and looks up a key for every
  // caption and item.
  for (const TDsFormControl& c : FormControls(pattern)) {
    switch (c.kind) {
      case TDsFormControl::CheckBox:
      case TDsFormControl::Label:
      case TDsFormControl::PopupButton:
      case TDsFormControl::TabSheet: take(c.name); break;
      case TDsFormControl::RadioGroup: take(c.name); [[fallthrough]];
      case TDsFormControl::ComboBox:
        for (size_t i = 0; i < c.items.size(); ++i) take(ItemKey(c.name, i));
        break;
      case TDsFormControl::Other: break;
    }
  }
}

void TDsTranslationFiles::ReadFunctionDescriptions(const rtl::IniFile& ini, const std::string& section,
                                                   TDsNode& pattern, const std::string& language) const {
  if (pattern.Kind() != dsMiddleLevel) return;
  auto values = SectionIndex(ini, section);
  for (auto& f : pattern.Funcs()) {
    auto it = values.find(rtl::AsciiUpperCase(FuncKey(*f)));
    // A missing key reads as empty and replaces any earlier description in this language.
    std::string text = it == values.end() ? std::string() : it->second;
    auto& langs = f->Languages();
    auto l = std::find(langs.begin(), langs.end(), language);
    if (l == langs.end()) {
      // Both parallel lists grow together, so they keep the same length.
      langs.push_back(language);
      f->Captions().push_back(text);
    } else {
      f->Captions()[size_t(l - langs.begin())] = text;
    }
  }
}

void TDsTranslationFiles::ReadActionTreeSection(const rtl::IniFile& ini, const std::string& language) {
  auto values = SectionIndex(ini, "ActionTree");
  auto readOne = [&](TDsAT& n) {
    // Every node is marked modified, the root included, before the root is skipped.
    n.SetModified(true);
    if (n.Name() == kActionsTreeRootName) return;
    auto it = values.find(rtl::AsciiUpperCase(n.Name()));
    // A value equal to the node's own name is not stored, since that is what
    // WriteActionTreeSection writes when there is no translation.
    if (it != values.end() && !it->second.empty() && it->second != n.Name()) n.Names().Set(language, it->second);
  };
  readOne(atRoot_);
  atRoot_.ForEachBelow(std::function<void(TDsAT&)>(readOne));
}

// ---- user-interface language files -------------------------------------------------------

std::vector<std::string> ListUiLanguages(const std::string& languagesDir) {
  std::vector<std::string> languages;
  for (std::string name : FilesEndingWith(languagesDir, ".lng")) {
    // The name is cut at the first ".lng": "French.lng" gives "French".
    name.erase(name.find(".lng"));
    // English is the source language and is never listed, so IsListed is false for it.
    if (name != kEnglish) languages.push_back(name);
  }
  return languages;
}

std::string TDsUiLanguages::FilePath(const std::string& language) const { return JoinDir(dir_, language + ".lng"); }

void TDsUiLanguages::FillLanguageList() { languages_ = ListUiLanguages(dir_); }

bool TDsUiLanguages::IsListed(const std::string& language) const {
  return std::find(languages_.begin(), languages_.end(), language) != languages_.end();
}

void TDsUiLanguages::LoadEnglishTranslation() {
  rows_.clear();
  current_.clear();
  rtl::IniFile ini;
  LoadIfExists(ini, FilePath(kEnglish));
  // Rows come from the English file's Translation section in file order, with empty translations;
  // a missing file gives no rows.
  for (auto& [key, text] : SectionPairs(ini, "Translation")) rows_.push_back({key, text, {}});
}

void TDsUiLanguages::SetCurrent(const std::string& language) {
  // A language that is not listed, English among them, clears the current language and every
  // translation.
  current_ = IsListed(language) ? language : std::string();
  if (current_.empty()) {
    for (auto& r : rows_) r.translation.clear();
    return;
  }
  rtl::IniFile ini;
  LoadIfExists(ini, FilePath(current_));
  auto values = SectionIndex(ini, "Translation");
  for (auto& r : rows_) {
    auto it = values.find(rtl::AsciiUpperCase(r.key));
    // A row whose key the language file lacks gets an empty translation.
    r.translation = it == values.end() ? std::string() : it->second;
  }
}

void TDsUiLanguages::SetTranslation(int row, const std::string& text) {
  if (current_.empty()) throw rtl::Exception("Choose a language before translating");
  if (row < 0 || row >= int(rows_.size())) throw rtl::Exception("No such text: row " + std::to_string(row));
  rtl::IniFile ini;
  const std::string path = FilePath(current_);
  // The file is read again and saved whole, so the keys of other rows are kept.
  LoadIfExists(ini, path);
  Write(ini, "Translation", rows_[size_t(row)].key, text);
  ini.SaveToFile(rtl::SysPathOrRaise(W(path)));
  // The row changes only after the file has been written.
  rows_[size_t(row)].translation = text;
}

bool TDsUiLanguages::NewLanguage(const std::string& language, std::string& message) {
  if (!CheckLanguageName(language, message)) return false;
  if (language == kEnglish || IsListed(language)) {
    message = "Language " + language + " exists already";
    return false;
  }
  rtl::IniFile ini;
  const std::string path = FilePath(language);
  fs::create_directories(fs::path(rtl::SysPathOrRaise(W(dir_))));
  // A file that is already there but not listed is loaded first, so its translations are kept.
  LoadIfExists(ini, path);
  Write(ini, "Info", "Language", language);
  ini.SaveToFile(rtl::SysPathOrRaise(W(path)));
  // The new language goes to the end of the list, not into name order; FillLanguageList sorts it
  // again.
  languages_.push_back(language);
  return true;
}

}  // namespace designer

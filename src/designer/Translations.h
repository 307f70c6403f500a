// Translations: the plug-in translation files "<language>_Plugins.plg" and
// the user-interface language files "<language>.lng", both ini files in the
// "Languages" folder of the product folder; "English" is the base language.
//
// Plug-in translation file:
//
//   section              key                        value
//   "Info"               "Language"                 the language name
//   "Action_" + pattern  "ActionName"               translated pattern name
//   "Action_" + pattern  control name               caption of a check box,
//                                                   label, pop-up button, tab
//                                                   sheet or radio group
//   "Action_" + pattern  control name + "_Item" + i item i (from 0) of a combo
//                                                   box or radio group
//   "Action_" + pattern  "Func_" + Pas name cut     description of a catalogue
//                        before its first "("      function (Middle level)
//   "ActionTree"         node name                  translated tree node name
//
// User-interface language file: section "Translation" (one key per text,
// English.lng defines the keys) and "Info"/"Language".
//
// Section and key names match without regard to case (rtl/IniFile.h). In
// the model the translations are the patterns' and nodes' translated names,
// the patterns' Langs (control captions) and the functions' captions
// (English under the empty language name). They are merged in at start-up
// and written only by the Languages page's commands and "/SAVELNGS"; every
// file is written whole and atomically.
#pragma once

#include "classes/Classes.h"
#include "designer/DsClasses.h"
#include "rtl/IniFile.h"

#include <functional>
#include <string_view>
#include <unordered_map>
#include <string>
#include <vector>

namespace designer {

inline constexpr char kEnglish[] = "English";
inline constexpr char kControlNotTranslated[] = "cbEngKeyNames";

// One control of a pattern's parameter form as the translation files see
// it; the form is listed depth first (each control, then its children).
struct TDsFormControl {
  enum Kind { Other, CheckBox, Label, PopupButton, TabSheet, ComboBox, RadioGroup };
  Kind kind = Other;
  std::string name;
  std::string caption;
  std::vector<std::string> items;  // combo box and radio group
  int tag = 0;
};
// Reads the controls out of a pattern's Form bytes; raises on bytes it
// cannot read. Without a reader no captions are written or read.
using TDsFormControlReader = std::function<std::vector<TDsFormControl>(const std::string& formBytes)>;

// The kind a control class stands for: "TElCheckBox", "TElLabel",
// "TElPopupButton", "TElTabSheet", "TElComboBox", "TElRadioGroup"; Other
// for the rest.
TDsFormControl::Kind FormControlKind(std::string_view className);
// The control as the translation files see it: its kind, Name, Tag,
// "Caption" and "Items" where its class publishes them.
TDsFormControl FormControlOf(const classes::TComponent& control);
// The reader over the form stream (FormData.h): the bytes are read into a
// new panel of the registered class panelClass and each designed control
// gives its Name, Tag, "Caption" and "Items" where its class publishes them.
// A panel class that is not registered raises, so no translation file is
// written without the captions it should hold.
TDsFormControlReader FormStreamControlReader(std::string panelClass);

// ---- the pattern designer's Languages page ----------------------------------------------
// One row of its grid: the control or item key, the English text and the
// translation in the chosen language.
struct TDsCaptionRow {
  std::string key, english, translation;
  bool operator==(const TDsCaptionRow&) const = default;
};
// The rows for the controls in the order given (no exclusions): a check
// box, label, pop-up button or tab sheet with a caption; each non-empty item
// of a combo box; a radio group's caption and each of its non-empty items.
std::vector<TDsCaptionRow> PatternCaptionRows(const std::vector<TDsFormControl>& controls, const TDsLangs& langs,
                                              const std::string& language);
// Stores an edited translation under the row's key with every "." made "_".
void SetPatternCaption(TDsLangs& langs, const std::string& language, const std::string& key, const std::string& text);

// ---- start-up merge --------------------------------------------------------------
// Each takes (language, the language's file, the English file) and adds
// what the model lacks: a text that is empty or equal to the English text is
// not taken, and an entry that exists is kept.
void MergeFromIni(TDsLangs& langs, const std::string& language, const std::string& section,
                  const rtl::IniFile& file, const rtl::IniFile& english);
void MergeTranslations(TDsNode& pattern, const std::string& language, const rtl::IniFile& file,
                       const rtl::IniFile& english);
void MergeTranslations(TDsRoot& plugin, const std::string& language, const rtl::IniFile& file,
                       const rtl::IniFile& english);
// The node itself and then every node below it, depth first; nodes named
// "Action nodes" are skipped (their children are not).
void MergeTranslations(TDsAT& node, const std::string& language, const rtl::IniFile& file,
                       const rtl::IniFile& english);
// The translation step of the start-up load: every "*.plg" of
// languagesDir but the English one, in name order, merged into every plug-in
// and the actions tree. A file that cannot be read raises its reader's error.
void MergeAllTranslationFiles(TDsStruct& set, TDsAT& atRoot, const std::string& languagesDir);

// The language a file "<language>_Plugins.plg" is for: the file name
// without its ".plg" and without the first "_Plugins".
std::string LanguageOfPluginFile(const std::string& fileName);

// A language name becomes a file name: refused (with the message) when it is
// empty or could leave the folder.
bool CheckLanguageName(const std::string& language, std::string& message);

// ---- plug-in translation files -----------------------------------------------------
class TDsTranslationFiles {
 public:
  TDsTranslationFiles(TDsStruct& set, TDsAT& atRoot) : set_(set), atRoot_(atRoot) {}

  void SetFormControlReader(TDsFormControlReader reader) { reader_ = std::move(reader); }
  bool HasFormControlReader() const { return bool(reader_); }

  // The whole file for a language (empty means "English").
  rtl::IniFile Build(const std::string& language) const;
  // Writes languagesDir/<language>_Plugins.plg (the folder is made when
  // missing). Raises on a bad language name or a write error.
  void Save(const std::string& languagesDir, const std::string& language) const;
  // "Save all to files": Save for "English", then for each language in
  // turn; each pattern's form is read once for all of them.
  void SaveAll(const std::string& languagesDir, const std::vector<std::string>& languages) const;
  // "Load from file": reads languagesDir/<language>_Plugins.plg when it
  // exists (false when not) and stores its texts under the file's own
  // "Info"/"Language" (under `language` when the file names none); every
  // pattern and tree node is marked modified.
  bool Load(const std::string& languagesDir, const std::string& language);

 private:
  // The controls of the pattern's form, through the cache while SaveAll
  // runs.
  const std::vector<TDsFormControl>& FormControls(const TDsNode& pattern) const;
  void WriteControlCaptions(rtl::IniFile& ini, const std::string& section, const TDsNode& pattern,
                            const std::string& language) const;
  void WriteFunctionDescriptions(rtl::IniFile& ini, const std::string& section, const TDsNode& pattern,
                                 const std::string& language) const;
  void WriteActionTreeSection(rtl::IniFile& ini, const std::string& language) const;
  void ReadControlCaptions(const rtl::IniFile& ini, const std::string& section, TDsNode& pattern,
                           const std::string& language) const;
  void ReadFunctionDescriptions(const rtl::IniFile& ini, const std::string& section, TDsNode& pattern,
                                const std::string& language) const;
  void ReadActionTreeSection(const rtl::IniFile& ini, const std::string& language);

  TDsStruct& set_;  // Not owned.
  TDsAT& atRoot_;   // Not owned.
  TDsFormControlReader reader_;
  mutable std::unordered_map<const TDsNode*, std::vector<TDsFormControl>>* formCache_ = nullptr;
  mutable std::vector<TDsFormControl> lastControls_;
};

// ---- user-interface language files -------------------------------------------------
// The Languages page's grid: one row per key of English.lng, the English
// text and the translation in the current language.
struct TDsUiTextRow {
  std::string key, english, translation;
};

class TDsUiLanguages {
 public:
  explicit TDsUiLanguages(std::string languagesDir) : dir_(std::move(languagesDir)) {}
  const std::string& Dir() const { return dir_; }

  // The languages of the "*.lng" files, without "English", in name order.
  const std::vector<std::string>& Languages() const { return languages_; }
  void FillLanguageList();
  bool IsListed(const std::string& language) const;

  const std::vector<TDsUiTextRow>& Rows() const { return rows_; }
  // Rows from English.lng's "Translation" section in file order.
  void LoadEnglishTranslation();
  // The current language: a listed one, or none (empty) for anything else;
  // the translations are refilled from its file.
  const std::string& Current() const { return current_; }
  void SetCurrent(const std::string& language);
  // Stores the row's translation and writes it at once into the current
  // language's file. Raises when no language is current or the row is
  // unknown, and on a write error (the row then keeps its old text).
  void SetTranslation(int row, const std::string& text);
  // "New language": adds the language and creates its file with
  // "Info"/"Language". False with a message when it is refused (empty,
  // listed already, or not usable as a file name).
  bool NewLanguage(const std::string& language, std::string& message);

 private:
  std::string FilePath(const std::string& language) const;

  std::string dir_;
  std::vector<std::string> languages_;
  std::vector<TDsUiTextRow> rows_;
  std::string current_;
};

// The languages of the translation combos: those of the "*.lng" files,
// without "English", in name order.
std::vector<std::string> ListUiLanguages(const std::string& languagesDir);

}  // namespace designer

// TPatternDesigner: the pattern designer's model, everything of the window
// that is not a widget. It holds one action pattern while it is designed:
// the work panel with the designed controls (headless controls), one liner
// and one control-box entry per control, the two script texts, the records
// of the Types page, the rows of the Functions page, the Languages page's
// grid, the page and command table of the pattern's level and the test form.
// The window (designer/ui) shows this state, forwards what the user does to
// the operations below and writes back with Ok(); nothing here needs a
// QApplication.
//
// Opening: SetPatternName, SetProductDir, LoadLanguageList, LoadPattern.
// LoadPattern raises when the pattern's form cannot be read; the model then
// stays unloaded and Ok() refuses, so a form that did not read is never
// replaced by an empty one.
#pragma once

#include "controls/ElPgCtl.h"
#include "controls/ExtCtrls.h"
#include "controls/Forms.h"
#include "designer/ControlLiner.h"
#include "designer/DsClasses.h"
#include "designer/PatternTypes.h"
#include "designer/Translations.h"
#include "rtl/Text.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace designer {

// The pages of the window, in the order it shows them.
enum class TDesignerPage { Design, Languages, Types, Functions, FormScript, RunScript, HelpTemplate };
// The page's caption: "Design", "Languages", "Types", "Functions", "Form
// script", "Run script", "Help template".
const char* PageCaption(TDesignerPage page);

// What the window shows for a level: the visible pages (in page order), the
// active one and the commands that depend on the level.
struct TDesignerContext {
  std::vector<TDesignerPage> VisiblePages;
  TDesignerPage ActivePage = TDesignerPage::RunScript;
  bool GenFormScriptEnabled = false;
  bool GenRunScriptEnabled = false;
  bool StepOverEnabled = false;
  bool operator==(const TDesignerContext&) const = default;
};
// Run level: Design, Languages, Types, Form script, Run script, Help
// template, Design active, the generators and "Step over" on. Middle level:
// Functions and Run script, Functions active. Sys level (and any other
// value): Run script only.
TDesignerContext ContextForLevel(uint8_t level);

// The size and place of the work panel on the design panel.
inline constexpr int32_t kWorkPanelLeft = 20, kWorkPanelTop = 20, kWorkPanelWidth = 440, kWorkPanelHeight = 350;

// One entry of the control box: "Name:ClassName" and its control.
struct TControlBoxEntry {
  rtl::WideString Text;
  classes::TComponent* Control = nullptr;  // Not owned.
};

// The two grids of the Types page.
enum class TTypesGrid { Input, Result };

// The position label under the script editors: "X: <col>, Y:<line>".
rtl::WideString CaretLabel(int column, int line);

// The test form's designed size and the least size it may be given.
inline constexpr int32_t kTestFormWidth = 450, kTestFormHeight = 460;
inline constexpr int32_t kTestFormMinWidth = 450, kTestFormMinHeight = 460;

class TPatternDesigner {
 public:
  // Asks the user a Yes/No question (text, title); true for Yes.
  using TConfirm = std::function<bool(const std::string& text, const std::string& title)>;

  // Registers the control classes designed forms may hold and makes the
  // work panel.
  TPatternDesigner();
  ~TPatternDesigner();
  TPatternDesigner(const TPatternDesigner&) = delete;
  TPatternDesigner& operator=(const TPatternDesigner&) = delete;

  // ---- opening ---------------------------------------------------------------------
  // The name the pattern is designed under; RecName is "T" + name + "Rec".
  void SetPatternName(const std::string& name);
  const std::string& PatternName() const { return patternName_; }
  const std::string& RecName() const { return recName_; }
  // The captions of the two records on the Types page.
  std::string InputRecordCaption() const { return "T" + patternName_ + "Rec"; }
  std::string ResultRecordCaption() const { return "T" + patternName_ + "Result"; }

  void SetProductDir(const std::string& dir) { productDir_ = dir; }
  const std::string& ProductDir() const { return productDir_; }
  // The user-interface languages of ProductDir/Languages/*.lng without
  // "English", for the language combos of the Languages and Functions pages.
  void LoadLanguageList();
  const std::vector<std::string>& Languages() const { return languages_; }

  // Loads the pattern: form, the two scripts (widened), the records, the
  // functions of a Middle level pattern, the declarations of every other
  // pattern of the set and the level's context. Raises with a message the
  // window can show when the form cannot be read (nothing of the pattern is
  // loaded then) or a Types text does not parse.
  void LoadPattern(TDsNode& pattern, TDsStruct& set);
  bool Loaded() const { return pattern_ != nullptr; }
  TDsNode* Pattern() const { return pattern_; }  // Not owned.
  TDsStruct* Set() const { return set_; }        // Not owned.

  // Remembers the level and declarations and sets the page table.
  void SetContext(uint8_t level, const TDsDeclarations& declarations);
  uint8_t Level() const { return level_; }
  const TDsDeclarations& Declarations() const { return declarations_; }
  const TDesignerContext& Context() const { return context_; }

  // ---- OK and Cancel ---------------------------------------------------------------
  // Writes the form, the two scripts (narrowed), the Types text and, for a
  // Middle level pattern, the functions into the pattern and marks it
  // modified. Raises (writing nothing) when no pattern is loaded.
  void Ok();
  // Writes nothing; translations and new group names already given to the
  // model stay there.
  void Cancel() {}
  // Whether Ok would store anything else than what was loaded (the form,
  // the given script texts, the records, the functions), so that closing
  // without OK must ask before it throws the work away.
  bool HasChanges(const rtl::WideString& formScript, const rtl::WideString& runScript) const;

  // ---- the work panel, liners and control box ---------------------------------------
  controls::TPanel& WorkPanel() { return *workPanel_; }
  const controls::TPanel& WorkPanel() const { return *workPanel_; }
  // Reads Form bytes into the work panel and rebuilds liners and control
  // box; empty bytes change nothing. Raises the stream's error on bytes that
  // do not read, leaving the panel, liners and box empty.
  void SetFormData(const std::string& bytes);
  // The work panel as the resource "eee"; empty when it holds no control.
  std::string GetFormData() const;

  const std::vector<std::unique_ptr<TControlLiner>>& Liners() const { return liners_; }
  const std::vector<TControlBoxEntry>& ControlBox() const { return controlBox_; }
  // The control-box entry of the control with this name; -1 when none.
  int ControlBoxIndexOfName(const rtl::WideString& name) const;

  // ---- designer events -------------------------------------------------------------
  // Palette click: the class to insert next (empty for none).
  void SetChosenClass(const std::string& className) { chosenClass_ = className; }
  const std::string& ChosenClass() const { return chosenClass_; }
  // Inserting: the registered class of the chosen name, nullptr when none.
  const classes::TClassInfo* InsertingClass() const;
  // Inserted: forgets the chosen class, adds a liner and a control-box
  // entry for the new control; a new TElPageControl gets flat net tabs
  // without themes.
  void ControlInserted(classes::TComponent* control);
  // Pasted: a liner and a control-box entry for each pasted control, in
  // the order given (parents first); the chosen class stays.
  void ControlsPasted(const std::vector<classes::TComponent*>& controls);
  // Selection change on the design surface (ignored while the control box
  // drives the selection): selectEntry is called with the control-box index
  // to select (-1 for none) while the box's own change is suppressed.
  // Returns the control the property inspector shows (nullptr for none).
  classes::TComponent* SelectionChanged(const std::vector<classes::TComponent*>& selection,
                                        const std::function<void(int entry)>& selectEntry);
  // Name validation: the entry of the control named curName becomes
  // newName + ":" + class name. Returns its index; -1 when there is none or
  // the control cannot take the name (not an identifier, or another control
  // has it), which leaves the entry as it is.
  int ValidateName(const rtl::WideString& curName, const rtl::WideString& newName);
  // Double click: with exactly one selected TElPageControl, adds a tab
  // sheet "ElTabSheet" + (page count + 1) (the next free number when that
  // name is taken) owned by the work panel and returns it; nullptr otherwise.
  controls::TElTabSheet* DblClick(const std::vector<classes::TComponent*>& selection);
  // Before delete: the control's liner and control-box entry go.
  void BeforeDelete(classes::TComponent* control);
  // Control-box change (ignored while the designer drives the box): select
  // is called with nullptr (clear the selection) and then, when an entry is
  // chosen, with the work panel's control of that name (depth first);
  // SelectionChanged is ignored meanwhile.
  void ControlBoxChange(int entry, const std::function<void(classes::TComponent*)>& select);
  // The control of this name on the work panel, depth first; nullptr when none.
  classes::TComponent* FindDesignedControl(const rtl::WideString& name) const;

  // Cut, Copy, Paste and Delete work only while the design panel has the
  // focus.
  void SetDesignPanelFocused(bool focused) { designFocused_ = focused; }
  bool EditCommandsEnabled() const { return designFocused_ && activePage_ == TDesignerPage::Design; }

  // The page the window shows; SetContext makes the level's page active.
  TDesignerPage ActivePage() const { return activePage_; }
  void SetActivePage(TDesignerPage page) { activePage_ = page; }
  // The script that "Search" works in and whose caret the position label
  // shows: the run script on the Run script page, the form script on the
  // Form script page. SearchInRunScript/SearchInFormScript are both false
  // on other pages (no search there); the caret label then follows the form
  // script.
  bool SearchInFormScript() const { return activePage_ == TDesignerPage::FormScript; }
  bool SearchInRunScript() const { return activePage_ == TDesignerPage::RunScript; }
  bool CaretFromRunScript() const { return activePage_ == TDesignerPage::RunScript; }

  // ---- scripts ---------------------------------------------------------------------
  const rtl::WideString& FormScript() const { return formScript_; }
  void SetFormScript(rtl::WideString text) { formScript_ = std::move(text); }
  const rtl::WideString& RunScript() const { return runScript_; }
  void SetRunScript(rtl::WideString text) { runScript_ = std::move(text); }

  // "Gen Form script": after Yes, rebuilds the liners for every control
  // (inner parts too; the control box is not touched) and replaces the
  // form script. False when the user said No.
  bool GenFormScript(const TConfirm& confirm);
  // "Gen Run script": after Yes, replaces the run script.
  bool GenRunScript(const TConfirm& confirm);
  // The "Help template" page becoming active: sets the Languages page to
  // "Russian" and returns the template.
  rtl::WideString HelpTemplate();

  // ---- Types page ------------------------------------------------------------------
  const TPatternTypes& Types() const { return types_; }
  // Reads a Types text; an empty one leaves the records as they are.
  void SetTypes(const std::string& text);
  std::string GetTypes() const { return TypesToText(types_); }
  // The rows a grid shows: the result grid starts with "Success".
  std::vector<TRecordField> GridRows(TTypesGrid grid) const;
  // Whether a row of the grid can be edited or deleted ("Success" never).
  bool IsRowEditable(TTypesGrid grid, int row) const;
  void AddField(TTypesGrid grid, TRecordField field);
  // False (nothing changed) for the "Success" row or a row out of range.
  bool EditField(TTypesGrid grid, int row, TRecordField field);
  bool DeleteField(TTypesGrid grid, int row);
  // The record bodies the script engines declare.
  std::string InputRecordText() const { return designer::InputRecordText(types_); }
  std::string ResultRecordText() const { return designer::ResultRecordText(types_); }

  // ---- Functions page (Middle level) -------------------------------------------------
  const std::vector<TFuncRow>& Functions() const { return funcs_; }
  void LoadFunctions(const std::vector<std::unique_ptr<forall::TDsFunc>>& funcs) {
    funcs_ = designer::LoadFunctions(funcs);
  }
  void StoreFunctions(std::vector<std::unique_ptr<forall::TDsFunc>>& funcs) const {
    designer::StoreFunctions(funcs_, funcs);
  }
  // The language of the page's combo (may be empty).
  const std::string& FuncLanguage() const { return funcLanguage_; }
  void SetFuncLanguage(const std::string& language) { funcLanguage_ = language; }
  // The row's description in the page's language; a row without an entry
  // for it gets an empty one (also for the empty language name).
  std::string FuncDescription(int row);
  void SetFuncDescription(int row, const std::string& text);
  // "New": a row with one empty description per listed language; a new
  // group name goes into the set's group list at once.
  void NewFunction(const TFuncRow& values);
  // "Edit": the four values of the row change; a new group name is added.
  void EditFunction(int row, const TFuncRow& values);
  void DeleteFunction(int row);

  // ---- Languages page ------------------------------------------------------------------
  const std::string& LangLanguage() const { return langLanguage_; }
  // Chooses the language and refills the grid from the liners' controls.
  void SetLangLanguage(const std::string& language);
  const std::vector<TDsCaptionRow>& LangRows() const { return langRows_; }
  // Translations can be typed only for a listed language.
  bool LangEditable() const;
  // Stores the translation in the row and, for a listed language, at once
  // in the pattern's Langs (Cancel does not undo it).
  void SetLangTranslation(int row, const std::string& text);

  // ---- the test form ---------------------------------------------------------------
  // Frees the previous test form and builds a new one holding a copy of the
  // work panel in "pnlWork". placeTestForm (when set) places it, e.g.
  // centred on the main window.
  controls::TForm* BuildWorkForm();
  controls::TForm* TestForm() const { return testForm_.get(); }
  std::function<void(controls::TForm&)> placeTestForm;

 private:
  void ClearLiners();
  void AddLinerAndEntry(classes::TComponent* control);
  TFuncRow* FuncRow(int row);
  void AddGroup(const std::string& group);

  TDsNode* pattern_ = nullptr;  // Not owned.
  TDsStruct* set_ = nullptr;    // Not owned.
  std::string productDir_;
  std::vector<std::string> languages_;
  std::string patternName_, recName_;
  uint8_t level_ = dsSysLevel;
  TDsDeclarations declarations_;
  TDesignerContext context_;

  std::unique_ptr<controls::TPanel> workPanel_;  // Owned; owns the designed controls.
  std::vector<std::unique_ptr<TControlLiner>> liners_;
  std::vector<TControlBoxEntry> controlBox_;
  std::string chosenClass_;
  bool designerDriving_ = false;    // the designer is selecting in the control box
  bool controlBoxDriving_ = false;  // the control box is selecting in the designer
  bool designFocused_ = false;
  TDesignerPage activePage_ = TDesignerPage::RunScript;

  rtl::WideString formScript_, runScript_;
  TPatternTypes types_;
  std::vector<TFuncRow> funcs_;
  // What Ok would have stored right after LoadPattern.
  struct Loaded {
    std::string Form, Types, Funcs;
    rtl::WideString FormScript, RunScript;
  } loaded_;
  std::string FunctionsText() const;
  std::string funcLanguage_;
  std::string langLanguage_;
  std::vector<TDsCaptionRow> langRows_;

  std::unique_ptr<controls::TForm> testForm_;  // Owned.
};

}  // namespace designer

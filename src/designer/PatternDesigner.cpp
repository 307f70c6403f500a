/*
 * Edits one pattern of a plug-in set. LoadPattern clears the previous pattern's state, then reads
 * the pattern's form bytes into an ownerless work panel and gives each designed control a liner
 * and a "Name:ClassName" control-box entry. It also reads the scripts, the records (Types) and, at
 * the middle level, the functions, and keeps a snapshot that HasChanges compares against. Two
 * flags stop selection echo while the designer and the control box keep each other's selection in
 * step: designerDriving_ and controlBoxDriving_, each set through FlagScope. Ok writes everything
 * back into the pattern and works only after a load completed, and BuildWorkForm puts a copy of
 * the designed form on a separate test form.
 */
#include "designer/PatternDesigner.h"

#include "classes/FormStream.h"
#include "controls/ControlClasses.h"
#include "controls/StdCtrls.h"
#include "designer/FormData.h"
#include "designer/PatternScripts.h"
#include "rtl/Exceptions.h"
#include "rtl/SysUtils.h"

#include <algorithm>

namespace designer {

namespace {

// The name part of a control-box entry ("Name:ClassName").
rtl::WideString EntryName(const rtl::WideString& text) { return text.substr(0, text.find(u':')); }

// Builds the text that EntryName takes apart again: "Edit1" and a TEdit give "Edit1:TEdit". Text
// without a colon is returned whole by EntryName, because find yields npos.
rtl::WideString EntryText(const rtl::WideString& name, const classes::TComponent& control) {
  return name + u":" + rtl::Utf8ToUtf16(control.ClassName());
}

// Sets a flag for the length of a call, also when it raises.
class FlagScope {
 public:
  // On exit the flag is always set to false, whatever it held before the scope opened.
  explicit FlagScope(bool& flag) : flag_(flag) { flag_ = true; }
  ~FlagScope() { flag_ = false; }
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;

 private:
  bool& flag_;
};

// Frees every component the panel owns (the designed controls).
void ClearPanel(classes::TComponent& panel) {
  while (panel.ComponentCount() > 0) delete panel.Components(panel.ComponentCount() - 1);
}

}  // namespace

const char* PageCaption(TDesignerPage page) {
  switch (page) {
    case TDesignerPage::Design: return "Design";
    case TDesignerPage::Languages: return "Languages";
    case TDesignerPage::Types: return "Types";
    case TDesignerPage::Functions: return "Functions";
    case TDesignerPage::FormScript: return "Form script";
    case TDesignerPage::RunScript: return "Run script";
    case TDesignerPage::HelpTemplate: return "Help template";
  }
  // Reached only for a value outside the enum.
  return "";
}

// The run level gets six pages, opens on Design and sets all three flags. The middle level gets
// Functions and Run script and opens on Functions. Any other level gets only Run script.
TDesignerContext ContextForLevel(uint8_t level) {
  using P = TDesignerPage;
  switch (level) {
    case dsRunLevel:
      return {{P::Design, P::Languages, P::Types, P::FormScript, P::RunScript, P::HelpTemplate},
              P::Design,
              true,
              true,
              true};
    case dsMiddleLevel: return {{P::Functions, P::RunScript}, P::Functions, false, false, false};
    default: return {{P::RunScript}, P::RunScript, false, false, false};
  }
}

rtl::WideString CaretLabel(int column, int line) {
  return u"X: " + rtl::Utf8ToUtf16(std::to_string(column)) + u", Y:" + rtl::Utf8ToUtf16(std::to_string(line));
}

// ---- construction and opening -----------------------------------------------------------

TPatternDesigner::TPatternDesigner() {
  // Streamed forms name their classes; they must be known before any reads.
  controls::RegisterControlClasses();
  // The panel has no owner; the unique_ptr frees it, and it owns the designed controls that
  // ClearPanel deletes.
  workPanel_ = std::make_unique<controls::TPanel>(nullptr);
  workPanel_->SetBounds(kWorkPanelLeft, kWorkPanelTop, kWorkPanelWidth, kWorkPanelHeight);
}

TPatternDesigner::~TPatternDesigner() {
  // The test form holds copies only; the liners point into the work panel,
  // so they go before it.
  testForm_.reset();
  ClearLiners();
  workPanel_.reset();
}

void TPatternDesigner::SetPatternName(const std::string& name) {
  patternName_ = name;
  // A pattern named "Foo" gives the record name "TFooRec".
  recName_ = "T" + name + "Rec";
}

void TPatternDesigner::LoadLanguageList() {
  // With no product folder the list is empty, so no language is editable on the Languages page and
  // new functions get no description slots.
  languages_ = productDir_.empty() ? std::vector<std::string>{} : ListUiLanguages(productDir_ + "/Languages");
}

void TPatternDesigner::LoadPattern(TDsNode& pattern, TDsStruct& set) {
  // The pattern is remembered only once everything has loaded: a pattern
  // that did not load must never be written back by Ok().
  pattern_ = nullptr;
  set_ = nullptr;
  // Nothing of a pattern opened before may stay behind (an empty Form
  // leaves the panel as it is).
  ClearLiners();
  ClearPanel(*workPanel_);
  formScript_.clear();
  runScript_.clear();
  types_ = TPatternTypes{};
  funcs_.clear();
  langRows_.clear();
  // Both read errors are raised again with the pattern's name added. pattern_ is still null at
  // that point, so a later Ok refuses to write.
  try {
    SetFormData(pattern.Form());
  } catch (const std::exception& e) {
    throw rtl::Exception("The form of the pattern \"" + pattern.Name() +
                         "\" can not be read, so it is not opened: " + e.what());
  }
  formScript_ = rtl::AnsiToWide(pattern.FormScript());
  runScript_ = rtl::AnsiToWide(pattern.RunScript());
  try {
    SetTypes(pattern.Types());
  } catch (const std::exception& e) {
    throw rtl::Exception("The records (Types) of the pattern \"" + pattern.Name() +
                         "\" can not be read, so it is not opened: " + e.what());
  }
  // Only middle-level patterns carry functions; at any other level funcs_ stays empty, as cleared
  // above.
  if (pattern.Kind() == dsMiddleLevel) LoadFunctions(pattern.Funcs());
  TDsDeclarations declarations = set.CollectDeclarations(pattern.Name());
  SetContext(pattern.Kind(), declarations);
  pattern_ = &pattern;
  set_ = &set;
  // The snapshot is taken through the same getters HasChanges uses. The form is compared as the
  // panel writes it again, not as the raw stored bytes, so a pattern that was only opened shows no
  // change.
  loaded_ = {GetFormData(), GetTypes(), FunctionsText(), formScript_, runScript_};
}

// The functions as Ok stores them; a description only looked at (an empty
// entry the Functions page adds for its language) is no change.
std::string TPatternDesigner::FunctionsText() const {
  std::string text;
  for (const TFuncRow& f : funcs_) {
    // One row becomes its four fields joined by \x01. Each non-empty description adds \x02, the
    // language, \x01 and the text, and \x03 ends the row.
    text += rtl::Utf16ToUtf8(f.FuncName) + '\x01' + f.PasName + '\x01' + f.PasType + '\x01' + f.Group;
    for (size_t i = 0; i < f.Languages.size() && i < f.Descriptions.size(); ++i)
      if (!f.Descriptions[i].empty()) text += '\x02' + f.Languages[i] + '\x01' + f.Descriptions[i];
    text += '\x03';
  }
  return text;
}

bool TPatternDesigner::HasChanges(const rtl::WideString& formScript, const rtl::WideString& runScript) const {
  // With no pattern loaded there is never a change to report.
  if (!pattern_) return false;
  // Scripts compare as Ok stores them: narrowed to 8-bit.
  if (rtl::WideToAnsi(formScript) != rtl::WideToAnsi(loaded_.FormScript) ||
      rtl::WideToAnsi(runScript) != rtl::WideToAnsi(loaded_.RunScript))
    return true;
  // The form is serialized and compared last, after scripts, types and functions.
  if (GetTypes() != loaded_.Types || FunctionsText() != loaded_.Funcs) return true;
  return GetFormData() != loaded_.Form;
}

void TPatternDesigner::SetContext(uint8_t level, const TDsDeclarations& declarations) {
  level_ = level;
  declarations_ = declarations;
  context_ = ContextForLevel(level);
  // Each call moves the active page back to the level's starting page.
  activePage_ = context_.ActivePage;
}

void TPatternDesigner::Ok() {
  if (!pattern_) throw rtl::Exception("No pattern is open in the designer, so nothing is written back");
  // Every part is written and the pattern marked modified, whether or not HasChanges would report
  // a change.
  pattern_->SetForm(GetFormData());
  pattern_->SetFormScript(rtl::WideToAnsi(formScript_));
  pattern_->SetRunScript(rtl::WideToAnsi(runScript_));
  pattern_->SetTypes(GetTypes());
  // Functions are stored only for middle-level patterns, matching LoadPattern.
  if (pattern_->Kind() == dsMiddleLevel) StoreFunctions(pattern_->Funcs());
  pattern_->SetModified(true);
}

// ---- work panel, liners, control box ------------------------------------------------------

void TPatternDesigner::ClearLiners() {
  // Both lists hold raw pointers into the work panel's controls, so they are emptied before those
  // controls are freed.
  liners_.clear();
  controlBox_.clear();
}

void TPatternDesigner::AddLinerAndEntry(classes::TComponent* control) {
  liners_.push_back(std::make_unique<TControlLiner>(control));
  controlBox_.push_back({EntryText(control->Name(), *control), control});
}

void TPatternDesigner::SetFormData(const std::string& bytes) {
  // Empty bytes leave the panel and the liners untouched.
  if (bytes.empty()) return;
  ClearLiners();
  ClearPanel(*workPanel_);
  try {
    designer::SetFormData(bytes, *workPanel_);
  } catch (...) {
    // A failed read frees the controls it had already created, so no half-read form stays on the
    // panel.
    ClearPanel(*workPanel_);
    throw;
  }
  // Holding designerDriving_ while entries are added makes ControlBoxChange ignore any change of
  // the control-box selection this causes.
  FlagScope echo(designerDriving_);
  for (classes::TComponent* c : DesignedControls(*workPanel_)) AddLinerAndEntry(c);
}

std::string TPatternDesigner::GetFormData() const { return designer::GetFormData(*workPanel_); }

int TPatternDesigner::ControlBoxIndexOfName(const rtl::WideString& name) const {
  for (size_t i = 0; i < controlBox_.size(); ++i)
    if (controlBox_[i].Control && controlBox_[i].Control->Name() == name) return int(i);
  return -1;
}

classes::TComponent* TPatternDesigner::FindDesignedControl(const rtl::WideString& name) const {
  for (classes::TComponent* c : DesignedControls(*workPanel_, true))
    if (c->Name() == name) return c;
  return nullptr;
}

// ---- designer events --------------------------------------------------------------------

const classes::TClassInfo* TPatternDesigner::InsertingClass() const {
  // Null when no class is chosen; otherwise the class is looked up by name among the classes
  // registered in the constructor.
  return chosenClass_.empty() ? nullptr : classes::GetClass(chosenClass_);
}

void TPatternDesigner::ControlInserted(classes::TComponent* control) {
  // The chosen class is used up by one insertion, so InsertingClass returns null afterwards.
  chosenClass_.clear();
  if (!control) return;
  if (auto* pages = dynamic_cast<controls::TElPageControl*>(control)) {
    pages->SetStyle(controls::etsNetTabs);
    pages->Flat = true;
    pages->UseXPThemes = false;
  }
  AddLinerAndEntry(control);
}

void TPatternDesigner::ControlsPasted(const std::vector<classes::TComponent*>& controls) {
  for (classes::TComponent* c : controls)
    if (c) AddLinerAndEntry(c);
}

classes::TComponent* TPatternDesigner::SelectionChanged(const std::vector<classes::TComponent*>& selection,
                                                        const std::function<void(int entry)>& selectEntry) {
  // The control is returned only when exactly one is selected; none or several give null.
  classes::TComponent* one = selection.size() == 1 ? selection.front() : nullptr;
  // A change started from the control box is not echoed back to it.
  if (controlBoxDriving_) return one;
  FlagScope echo(designerDriving_);
  // With no single control, the box is told to select entry -1.
  int entry = one ? ControlBoxIndexOfName(one->Name()) : -1;
  if (selectEntry) selectEntry(entry);
  return one;
}

int TPatternDesigner::ValidateName(const rtl::WideString& curName, const rtl::WideString& newName) {
  int entry = ControlBoxIndexOfName(curName);
  // Returns the index of the entry whose text was updated, or -1 when the text must stay as it is.
  if (entry < 0) return -1;
  classes::TComponent* control = controlBox_[entry].Control;
  // The rename itself is refused afterwards for a bad or taken name; the
  // entry must not show a name the control never got.
  if (!newName.empty() && !rtl::IsValidIdent(newName)) return -1;
  if (classes::TComponent* owner = control->Owner()) {
    classes::TComponent* holder = owner->FindComponent(newName);
    // A name already held by another component of the same owner is refused; keeping the control's
    // own name is allowed.
    if (holder && holder != control) return -1;
  }
  controlBox_[entry].Text = EntryText(newName, *control);
  return entry;
}

controls::TElTabSheet* TPatternDesigner::DblClick(const std::vector<classes::TComponent*>& selection) {
  if (selection.size() != 1) return nullptr;
  auto* pages = dynamic_cast<controls::TElPageControl*>(selection.front());
  if (!pages) return nullptr;
  // "ElTabSheet" + (count + 1) can already be taken (a page was deleted and
  // another added); the next free number keeps the name unique instead of
  // failing the double click.
  int n = pages->PageCount() + 1;
  rtl::WideString name;
  do {
    name = u"ElTabSheet" + rtl::Utf8ToUtf16(std::to_string(n++));
  } while (workPanel_->FindComponent(name) != nullptr);
  // The sheet is owned by the work panel, so ClearPanel and the panel's reset free it with the
  // designed controls.
  auto* sheet = new controls::TElTabSheet(workPanel_.get());
  sheet->SetName(name);
  sheet->SetCaption(name);
  sheet->SetPageControl(pages);
  return sheet;
}

void TPatternDesigner::BeforeDelete(classes::TComponent* control) {
  if (!control) return;
  // The controls inside the deleted one go with it.
  auto inside = [control](const classes::TComponent* c) {
    if (c == control) return true;
    auto* win = dynamic_cast<const controls::TWinControl*>(control);
    auto* ctl = dynamic_cast<const controls::TControl*>(c);
    return win && ctl && win->ContainsControl(ctl);
  };
  // This must run before the control is freed, because liners and entries keep raw pointers that
  // would otherwise dangle.
  std::erase_if(liners_, [&](const std::unique_ptr<TControlLiner>& l) { return l->Control() && inside(l->Control()); });
  std::erase_if(controlBox_, [&](const TControlBoxEntry& e) { return e.Control && inside(e.Control); });
}

void TPatternDesigner::ControlBoxChange(int entry, const std::function<void(classes::TComponent*)>& select) {
  // A change the designer itself caused through the entries is ignored.
  if (designerDriving_) return;
  FlagScope echo(controlBoxDriving_);
  // The designer selection is cleared first, so an out-of-range entry leaves nothing selected.
  if (select) select(nullptr);
  if (entry < 0 || entry >= int(controlBox_.size())) return;
  // The control is looked up by the name in the entry's text, not by the pointer the entry holds.
  classes::TComponent* c = FindDesignedControl(EntryName(controlBox_[entry].Text));
  if (c && select) select(c);
}

// ---- scripts ------------------------------------------------------------------------------

bool TPatternDesigner::GenFormScript(const TConfirm& confirm) {
  // Without a confirm callback, or when the user answers No, nothing changes and false is
  // returned.
  if (!confirm || !confirm(kGenFormScriptQuestion, kGenConfirmTitle)) return false;
  // The liners are rebuilt from the panel as it is now; the control-box entries are left
  // unchanged.
  liners_.clear();
  for (classes::TComponent* c : DesignedControls(*workPanel_, true))
    liners_.push_back(std::make_unique<TControlLiner>(c));
  formScript_ = FormScriptText(liners_, types_.Input);
  return true;
}

bool TPatternDesigner::GenRunScript(const TConfirm& confirm) {
  if (!confirm || !confirm(kGenRunScriptQuestion, kGenConfirmTitle)) return false;
  runScript_ = RunScriptText(patternName_);
  return true;
}

rtl::WideString TPatternDesigner::HelpTemplate() {
  // This switches the Languages page to the help-template language as a side effect, replacing
  // langLanguage_ and langRows_.
  SetLangLanguage(kHelpTemplateLanguage);
  return HelpTemplateText(langRows_, types_.ResultRows());
}

// ---- Types page ---------------------------------------------------------------------------

void TPatternDesigner::SetTypes(const std::string& text) {
  // Text that is empty or only whitespace keeps the empty records LoadPattern reset.
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) return;
  types_ = TypesFromText(text);
}

std::vector<TRecordField> TPatternDesigner::GridRows(TTypesGrid grid) const {
  return grid == TTypesGrid::Input ? types_.Input : types_.ResultRows();
}

bool TPatternDesigner::IsRowEditable(TTypesGrid grid, int row) const {
  if (grid == TTypesGrid::Input) return row >= 0 && row < int(types_.Input.size());
  // Row 0 of the result grid is "Success".
  return row >= 1 && row <= int(types_.Result.size());
}

void TPatternDesigner::AddField(TTypesGrid grid, TRecordField field) {
  (grid == TTypesGrid::Input ? types_.Input : types_.Result).push_back(std::move(field));
}

bool TPatternDesigner::EditField(TTypesGrid grid, int row, TRecordField field) {
  if (!IsRowEditable(grid, row)) return false;
  if (grid == TTypesGrid::Input) types_.Input[row] = std::move(field);
  else types_.Result[row - 1] = std::move(field);
  return true;
}

bool TPatternDesigner::DeleteField(TTypesGrid grid, int row) {
  if (!IsRowEditable(grid, row)) return false;
  if (grid == TTypesGrid::Input) types_.Input.erase(types_.Input.begin() + row);
  else types_.Result.erase(types_.Result.begin() + (row - 1));
  return true;
}

// ---- Functions page -----------------------------------------------------------------------

TFuncRow* TPatternDesigner::FuncRow(int row) { return row >= 0 && row < int(funcs_.size()) ? &funcs_[row] : nullptr; }

std::string TPatternDesigner::FuncDescription(int row) {
  TFuncRow* f = FuncRow(row);
  if (!f) return {};
  auto it = std::find(f->Languages.begin(), f->Languages.end(), funcLanguage_);
  // A missing language gets an empty description slot appended. FunctionsText skips empty
  // descriptions, so this slot alone is not a change.
  if (it == f->Languages.end()) {
    f->Languages.push_back(funcLanguage_);
    f->Descriptions.emplace_back();
    return {};
  }
  size_t i = size_t(it - f->Languages.begin());
  return i < f->Descriptions.size() ? f->Descriptions[i] : std::string();
}

void TPatternDesigner::SetFuncDescription(int row, const std::string& text) {
  TFuncRow* f = FuncRow(row);
  if (!f) return;
  auto it = std::find(f->Languages.begin(), f->Languages.end(), funcLanguage_);
  if (it == f->Languages.end()) {
    f->Languages.push_back(funcLanguage_);
    f->Descriptions.push_back(text);
    return;
  }
  size_t i = size_t(it - f->Languages.begin());
  // Descriptions can be shorter than Languages; it is grown so that index i exists.
  if (f->Descriptions.size() <= i) f->Descriptions.resize(i + 1);
  f->Descriptions[i] = text;
}

void TPatternDesigner::AddGroup(const std::string& group) {
  // Nothing is added for an empty group or before a pattern has loaded.
  if (!group.empty() && set_) set_->FuncStruct().Add(group);
}

void TPatternDesigner::NewFunction(const TFuncRow& values) {
  TFuncRow row;
  row.FuncName = values.FuncName;
  row.PasName = values.PasName;
  row.PasType = values.PasType;
  row.Group = values.Group;
  // A new function gets one empty description for each listed user-interface language.
  row.Languages = languages_;
  row.Descriptions.assign(languages_.size(), std::string());
  funcs_.push_back(std::move(row));
  AddGroup(values.Group);
}

void TPatternDesigner::EditFunction(int row, const TFuncRow& values) {
  TFuncRow* f = FuncRow(row);
  if (!f) return;
  f->FuncName = values.FuncName;
  f->PasName = values.PasName;
  f->PasType = values.PasType;
  f->Group = values.Group;
  AddGroup(values.Group);
}

void TPatternDesigner::DeleteFunction(int row) {
  if (FuncRow(row)) funcs_.erase(funcs_.begin() + row);
}

// ---- Languages page -----------------------------------------------------------------------

void TPatternDesigner::SetLangLanguage(const std::string& language) {
  langLanguage_ = language;
  std::vector<TDsFormControl> controls;
  controls.reserve(liners_.size());
  // Rows are built from the liners' controls; a liner without a control is skipped.
  for (const auto& liner : liners_)
    if (liner->Control()) controls.push_back(FormControlOf(*liner->Control()));
  // With no pattern open, the rows are built against an empty translation set.
  static const TDsLangs kNoLangs;
  langRows_ = PatternCaptionRows(controls, pattern_ ? pattern_->Langs() : kNoLangs, language);
}

bool TPatternDesigner::LangEditable() const {
  // Only a language that is in the product's language list can be edited.
  return !langLanguage_.empty() && std::find(languages_.begin(), languages_.end(), langLanguage_) != languages_.end();
}

void TPatternDesigner::SetLangTranslation(int row, const std::string& text) {
  if (row < 0 || row >= int(langRows_.size())) return;
  langRows_[row].translation = text;
  // The typed text always stays in the row, but it reaches the pattern and the set only when the
  // language is editable.
  if (LangEditable() && pattern_) {
    SetPatternCaption(pattern_->Langs(), langLanguage_, langRows_[row].key, text);
    if (set_) set_->NoteTranslationTyped(langLanguage_);
  }
}

// ---- the test form ------------------------------------------------------------------------

controls::TForm* TPatternDesigner::BuildWorkForm() {
  // Any earlier test form is freed before a new one is built.
  testForm_.reset();
  auto form = std::make_unique<controls::TForm>(nullptr);
  form->SetBounds(0, 0, kTestFormWidth, kTestFormHeight);
  form->SetConstraints({kTestFormMinWidth, kTestFormMinHeight, 0, 0});

  auto* bevel = new controls::TBevel(form.get());
  bevel->SetName(u"bvlSys");
  bevel->SetShape(controls::bsBottomLine);
  bevel->SetAlign(controls::alBottom);
  bevel->SetHeight(5);
  bevel->SetParent(form.get());

  auto* sys = new controls::TPanel(form.get());
  sys->SetName(u"pnlSys");
  sys->SetBevelInner(controls::bvNone);
  sys->SetBevelOuter(controls::bvNone);
  sys->SetAlign(controls::alBottom);
  sys->SetHeight(50);
  sys->SetCaption(u"");
  sys->SetParent(form.get());
  auto button = [&](const char16_t* name, const char16_t* caption, int left) {
    auto* b = new controls::TButton(form.get());
    b->SetName(name);
    b->SetCaption(caption);
    b->SetLeft(left);
    b->SetTop(15);
    // Both buttons end the test run with OK: the run reads the form either way.
    b->SetModalResult(controls::mrOk);
    b->SetParent(sys);
    b->SetAnchors({controls::akTop, controls::akRight});
  };
  button(u"btOk", u"OK", 20);
  button(u"btCancel", u"Cancel", 100);

  auto* work = new controls::TPanel(form.get());
  work->SetName(u"pnlWork");
  work->SetBevelInner(controls::bvNone);
  work->SetBevelOuter(controls::bvNone);
  work->SetAlign(controls::alClient);
  work->SetParent(form.get());
  // pnlWork receives a copy of the designed form as currently serialized; the work panel itself is
  // not touched.
  designer::SetFormData(GetFormData(), *work);

  testForm_ = std::move(form);
  // placeTestForm is optional; without it the form keeps the bounds set above.
  if (placeTestForm) placeTestForm(*testForm_);
  return testForm_.get();
}

}  // namespace designer

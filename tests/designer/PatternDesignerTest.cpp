// Check: the pattern designer's model opens a pattern (form, scripts,
// records, functions, declarations, page table), keeps liners and the
// control box in step with what the design surface does, generates the
// scripts and the help template as the golden files hold them, writes back
// on OK only, and never lets a form that did not read be replaced by an
// empty one.
#include "designer/PatternDesigner.h"

#include "ErrorText.h"
#include "TempDirTest.h"
#include "controls/ElCheckCtl.h"
#include "controls/ElCombos.h"
#include "controls/ElEdits.h"
#include "controls/ElGroups.h"
#include "controls/ElSpin.h"
#include "controls/StdCtrls.h"
#include "designer/FormData.h"
#include "designer/PatternScripts.h"
#include "rtl/AtomicFile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

using namespace designer;

namespace {

// Creates a control of type T that belongs to owner for its lifetime and is drawn inside parent.
// The two are passed apart so a control can belong to the panel yet sit on a tab sheet, as
// chkForce and seCount do in the fixture form and edInner does in the insert test.
template <class T>
T* Put(classes::TComponent& owner, controls::TWinControl* parent, const char16_t* name) {
  auto* c = new T(&owner);
  c->SetName(name);
  c->SetParent(parent);
  return c;
}

// The fixture form: an edit, a label, a combo with an empty item, and a
// page control whose page holds a check box and a spin edit.
std::string FixtureForm() {
  // The panel lives on the stack and owns every fixture control, so GetFormData must serialise it
  // before the function returns. Its bounds use the designer's own work panel constants, so the
  // stored form fits the panel it is later loaded into.
  controls::TPanel panel(nullptr);
  panel.SetBounds(kWorkPanelLeft, kWorkPanelTop, kWorkPanelWidth, kWorkPanelHeight);
  Put<controls::TElEdit>(panel, &panel, u"edPath");
  Put<controls::TElLabel>(panel, &panel, u"lbPath")->SetCaption(u"Path");
  auto* cb = Put<controls::TElComboBox>(panel, &panel, u"cbMode");
  cb->Items()->Add(u"Fast");
  // The empty second item is kept on purpose: the Languages page gives a row to "Fast" as
  // cbMode_Item0 but none to this item.
  cb->Items()->Add(u"");
  auto* pc = Put<controls::TElPageControl>(panel, &panel, u"pcPages");
  // Not made through Put, because a tab sheet joins its page control through SetPageControl rather
  // than through a plain SetParent.
  auto* ts = new controls::TElTabSheet(&panel);
  ts->SetName(u"tsMain");
  ts->SetCaption(u"Main");
  ts->SetPageControl(pc);
  // Parented to the tab sheet but owned by the panel; the control box still lists it right after
  // tsMain, in the order the form was built.
  Put<controls::TElCheckBox>(panel, ts, u"chkForce")->SetCaption(u"Force");
  Put<controls::TElSpinEdit>(panel, ts, u"seCount");
  return GetFormData(panel);
}

// Two input fields with defaults and one result field with an empty default. The designer puts a
// "Success" row before the result fields on opening, so the result grid shows Success and then
// Done.
std::string FixtureTypes() {
  TPatternTypes t;
  // A field of type "String" is written as WideString in the record text the designer builds.
  t.Input = {{"Src", "String", rtl::Variant(u"a")}, {"Count", "Integer", rtl::Variant(int32_t(3))}};
  t.Result = {{"Done", "Boolean", {}}};
  return TypesToText(t);
}

// Flattens the control box to its UTF-8 "name:class" texts so whole lists can be compared at once.
std::vector<std::string> Texts(const std::vector<TControlBoxEntry>& box) {
  std::vector<std::string> out;
  for (const auto& e : box) out.push_back(rtl::Utf16ToUtf8(e.Text));
  return out;
}

// Keeps only the field names of a grid, which is all the tests check about the order of rows.
std::vector<std::string> Names(const std::vector<TRecordField>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.Name);
  return out;
}

// Reads the golden file as raw bytes, so a comparison with it is exact, down to every CRLF.
std::string Golden(const std::string& name) { return rtl::ReadFileBytes(std::string(CV_TEST_DIR) + "/golden/" + name); }

class PatternDesignerTest : public TempDirTest {
 protected:
  // Builds one plugin with two run-level patterns. Copy carries the fixture form, both scripts and
  // records. Mail has only a run script and records, and is there so the declarations of other
  // patterns can be checked.
  void SetUp() override {
    TempDirTest::SetUp();
    plugin = set.NewPlugin();
    plugin->SetName("Files");
    copy = plugin->NewPattern();
    copy->SetName("Copy");
    copy->SetKind(dsRunLevel);
    copy->SetForm(FixtureForm());
    copy->SetFormScript("// form");
    copy->SetRunScript("// run");
    copy->SetTypes(FixtureTypes());
    mail = plugin->NewPattern();
    mail->SetName("Mail");
    mail->SetKind(dsRunLevel);
    // This header is what the declarations' run scripts are searched for when Copy is opened.
    mail->SetRunScript("function RunMail(Rec: TMailRec): TMailResult;");
    mail->SetTypes(
        "<?xml version=\"1.0\"?><Types><Type Name=\"TInputRec\"><Field Name=\"To\" Type=\"String\"/></Type></Types>");
    // Three .lng files and one .txt file. The language list that comes out holds only German and
    // Russian, so English and files of other extensions are left out.
    std::filesystem::create_directories(dir_ / "Languages");
    for (const char* f : {"English.lng", "German.lng", "Russian.lng", "notes.txt"})
      std::ofstream(dir_ / "Languages" / f) << "";
  }

  // Every test opens a pattern the same way: pattern name, product directory and language list
  // first, then the pattern together with the whole set, so that the other patterns' declarations
  // can be gathered.
  void Open(TPatternDesigner& d, TDsNode& pattern) {
    d.SetPatternName(pattern.Name());
    d.SetProductDir(dir_.string());
    d.LoadLanguageList();
    d.LoadPattern(pattern, set);
  }

  // The set owns the plugin and its patterns; the three raw pointers point into it and stay valid
  // for the whole test.
  TDsStruct set;
  TDsRoot* plugin = nullptr;
  TDsNode* copy = nullptr;
  TDsNode* mail = nullptr;
};

TEST_F(PatternDesignerTest, OpeningARunLevelPattern) {
  TPatternDesigner d;
  Open(d, *copy);
  ASSERT_TRUE(d.Loaded());
  // The record type name is made from the pattern name: "Copy" gives TCopyRec for the input and
  // TCopyResult for the result.
  EXPECT_EQ(d.RecName(), "TCopyRec");
  EXPECT_EQ(d.InputRecordCaption(), "TCopyRec");
  EXPECT_EQ(d.ResultRecordCaption(), "TCopyResult");
  EXPECT_EQ(d.Languages(), (std::vector<std::string>{"German", "Russian"}));
  EXPECT_EQ(Texts(d.ControlBox()), (std::vector<std::string>{"edPath:TElEdit", "lbPath:TElLabel", "cbMode:TElComboBox",
                                                             "pcPages:TElPageControl", "tsMain:TElTabSheet",
                                                             "chkForce:TElCheckBox", "seCount:TElSpinEdit"}));
  // Liners and control box entries run in parallel: entry i and liner i describe the same control.
  ASSERT_EQ(d.Liners().size(), d.ControlBox().size());
  for (size_t i = 0; i < d.Liners().size(); ++i) EXPECT_EQ(d.Liners()[i]->Control(), d.ControlBox()[i].Control);
  EXPECT_EQ(d.FormScript(), u"// form");
  EXPECT_EQ(d.RunScript(), u"// run");
  EXPECT_EQ(Names(d.GridRows(TTypesGrid::Input)), (std::vector<std::string>{"Src", "Count"}));
  EXPECT_EQ(Names(d.GridRows(TTypesGrid::Result)), (std::vector<std::string>{"Success", "Done"}));
  // Fields are joined with CRLF, and the String field shows up as WideString.
  EXPECT_EQ(d.InputRecordText(), "record Src: WideString;\r\nCount: Integer;\r\nend");
  EXPECT_EQ(d.ResultRecordText(), "record Success: boolean;\r\nDone: Boolean;\r\nend");
  // Declarations of every other pattern, never of the one designed.
  EXPECT_NE(d.Declarations().Records.find("TMailRec = record"), std::string::npos);
  // The designed pattern's own record must not appear, or the script would see it declared twice.
  EXPECT_EQ(d.Declarations().Records.find("TCopyRec"), std::string::npos);
  EXPECT_NE(d.Declarations().RunScripts.find("function RunMail"), std::string::npos);
  EXPECT_EQ(d.Level(), dsRunLevel);
  EXPECT_EQ(d.Context(), ContextForLevel(dsRunLevel));
  // The work panel is where the form is drawn.
  EXPECT_EQ(d.WorkPanel().Left(), 20);
  EXPECT_EQ(d.WorkPanel().Top(), 20);
  EXPECT_EQ(d.WorkPanel().Width(), 440);
  EXPECT_EQ(d.WorkPanel().Height(), 350);
}

TEST_F(PatternDesignerTest, PageTablePerLevel) {
  using P = TDesignerPage;
  // One row of the page table for each level. The generators flag covers both the form script and
  // the run script buttons.
  struct Case {
    uint8_t level;
    std::vector<P> pages;
    P active;
    bool generators, stepOver;
  } cases[] = {
      {dsRunLevel,
       {P::Design, P::Languages, P::Types, P::FormScript, P::RunScript, P::HelpTemplate},
       P::Design,
       true,
       true},
      {dsMiddleLevel, {P::Functions, P::RunScript}, P::Functions, false, false},
      {dsSysLevel, {P::RunScript}, P::RunScript, false, false},
      {7, {P::RunScript}, P::RunScript, false, false},  // an unknown level counts as Sys
  };
  std::vector<std::string> captions;
  // Captions are checked only for the run-level pages; Functions is checked on its own because it
  // appears only at the middle level.
  for (P page : cases[0].pages) captions.push_back(PageCaption(page));
  EXPECT_EQ(captions,
            (std::vector<std::string>{"Design", "Languages", "Types", "Form script", "Run script", "Help template"}));
  EXPECT_STREQ(PageCaption(P::Functions), "Functions");
  for (const Case& c : cases) {
    TPatternDesigner d;
    // SetContext alone drives the page table, with no pattern loaded at all.
    d.SetContext(c.level, {});
    EXPECT_EQ(d.Context().VisiblePages, c.pages) << int(c.level);
    EXPECT_EQ(d.Context().ActivePage, c.active) << int(c.level);
    EXPECT_EQ(d.Context().GenFormScriptEnabled, c.generators) << int(c.level);
    EXPECT_EQ(d.Context().GenRunScriptEnabled, c.generators) << int(c.level);
    EXPECT_EQ(d.Context().StepOverEnabled, c.stepOver) << int(c.level);
  }
}

TEST_F(PatternDesignerTest, GeneratedScriptsAndHelpTemplateMatchTheGoldenFiles) {
  // A Russian translation is stored before opening. The help template is then built in the
  // language that holds translations, and the Languages page is left on that language.
  copy->Langs().SetText("Russian", "lbPath", "Путь");
  TPatternDesigner d;
  Open(d, *copy);
  std::vector<std::string> asked;
  // Records each question as "title|text", so both the wording and the order of the confirmations
  // are checked.
  auto yes = [&](const std::string& text, const std::string& title) {
    asked.push_back(title + "|" + text);
    return true;
  };
  ASSERT_TRUE(d.GenFormScript(yes));
  ASSERT_TRUE(d.GenRunScript(yes));
  EXPECT_EQ(asked,
            (std::vector<std::string>{"Gen confirm|Old script will be deleted.\r\nDo you want to gen Form script ?",
                                      "Gen confirm|Old script will be deleted.\r\nDo you want to gen Run script ?"}));
  // The help template is taken before the golden comparisons. Taking it is what switches the
  // Languages page to Russian.
  rtl::WideString help = d.HelpTemplate();
  EXPECT_EQ(rtl::Utf16ToUtf8(d.FormScript()), Golden("CopyFormScript.txt"));
  EXPECT_EQ(rtl::Utf16ToUtf8(d.RunScript()), Golden("CopyRunScript.txt"));
  EXPECT_EQ(rtl::Utf16ToUtf8(help), Golden("CopyHelpTemplate.txt"));
  // The Languages page was switched to the template's language and stays so.
  EXPECT_EQ(d.LangLanguage(), "Russian");
  // The liners now cover every control; the control box is left as it was.
  EXPECT_EQ(d.Liners().size(), 7u);
  EXPECT_EQ(d.ControlBox().size(), 7u);
}

TEST_F(PatternDesignerTest, AnsweringNoLeavesTheScripts) {
  TPatternDesigner d;
  Open(d, *copy);
  // Any No answer makes the generators return false and leave the old scripts untouched.
  auto no = [](const std::string&, const std::string&) { return false; };
  EXPECT_FALSE(d.GenFormScript(no));
  EXPECT_FALSE(d.GenRunScript(no));
  // An empty callback is treated the same as an answer of No.
  EXPECT_FALSE(d.GenFormScript({}));  // no one to ask counts as No
  EXPECT_EQ(d.FormScript(), u"// form");
  EXPECT_EQ(d.RunScript(), u"// run");
}

TEST_F(PatternDesignerTest, EmptyFormAndNoInputFields) {
  TDsNode* bare = plugin->NewPattern();
  bare->SetName("Bare");
  bare->SetKind(dsRunLevel);
  TPatternDesigner d;
  // Opening Copy first proves that loading Bare clears the panel rather than adding to what is
  // already on it.
  Open(d, *copy);  // what was designed before does not stay on the panel
  Open(d, *bare);
  EXPECT_EQ(d.WorkPanel().ComponentCount(), 0);
  EXPECT_TRUE(d.ControlBox().empty());
  EXPECT_EQ(d.FormScript(), u"");
  auto yes = [](const std::string&, const std::string&) { return true; };
  ASSERT_TRUE(d.GenFormScript(yes));
  // With no controls on the form, the generated script still wires the OK button. It declares
  // btOkOnClick, an empty ToForm and an Init that assigns btOk.OnClick.
  EXPECT_EQ(rtl::Utf16ToUtf8(d.FormScript()),
            "procedure btOkOnClick(Sender: TObject);\r\nbegin\r\nend;\r\n\r\n"
            "procedure ToForm;\r\nbegin\r\nend;\r\n\r\n"
            "procedure Init;\r\nbegin\r\n\r\n\r\n  btOk.OnClick:=@btOkOnClick;\r\nend;\r\n\r\n\r\n");
  // With no form controls and no input fields, the help template still lists the Success result
  // field.
  EXPECT_EQ(rtl::Utf16ToUtf8(d.HelpTemplate()),
            "[b]Миссия действия:[/b]\r\n\r\n[b]Поля на форме:[/b]\r\n\r\n\r\n[b]Результирующие параметры:[/b]"
            "\n[i]Success[/i] - Результат выполнения действия, успешно или нет;");
  // OK writes back even an empty form and marks the pattern modified. This differs from a form
  // that failed to read, which is never written.
  d.Ok();
  EXPECT_EQ(bare->Form(), "");
  EXPECT_TRUE(bare->Modified());
}

TEST_F(PatternDesignerTest, OkWritesBackAndSuccessStaysFirstOnce) {
  const std::string form = copy->Form();
  {
    TPatternDesigner d;
    Open(d, *copy);
    // "Success" is row 0 of the result grid: never edited or deleted.
    EXPECT_FALSE(d.IsRowEditable(TTypesGrid::Result, 0));
    // Row 0 of the result grid is Success, so editing it fails here just as IsRowEditable says it
    // would.
    EXPECT_FALSE(d.EditField(TTypesGrid::Result, 0, {"Ok", "Integer", {}}));
    EXPECT_FALSE(d.DeleteField(TTypesGrid::Result, 0));
    // An index past the last row is refused instead of deleting anything.
    EXPECT_FALSE(d.DeleteField(TTypesGrid::Result, 5));
    // A double default of 3.9 given to an Integer field is stored as 3.
    EXPECT_TRUE(d.EditField(TTypesGrid::Result, 1, {"Count", "Integer", rtl::Variant(3.9)}));
    d.AddField(TTypesGrid::Result, {"Note", "String", {}});
    // Deletes Src, leaving Count as the only input field.
    EXPECT_TRUE(d.DeleteField(TTypesGrid::Input, 0));
    d.SetFormScript(u"// Форма");
    d.SetRunScript(u"begin end.");
    d.Ok();
  }
  EXPECT_TRUE(copy->Modified());
  // Written back without any control having moved, the form gives the same bytes it was loaded
  // from.
  EXPECT_EQ(copy->Form(), form);  // nothing was moved, so the same bytes
  EXPECT_EQ(copy->FormScript(), "// Форма");
  EXPECT_EQ(copy->RunScript(), "begin end.");
  // Success is never stored with the records; on reopening it comes back as row 0 in front of
  // Count and Note.
  EXPECT_EQ(copy->Types().find("Success"), std::string::npos);
  EXPECT_NE(copy->Types().find("Def=\"3\""), std::string::npos);  // truncated toward zero

  TPatternDesigner again;
  Open(again, *copy);
  EXPECT_EQ(Names(again.GridRows(TTypesGrid::Result)), (std::vector<std::string>{"Success", "Count", "Note"}));
  EXPECT_EQ(Names(again.GridRows(TTypesGrid::Input)), (std::vector<std::string>{"Count"}));
}

TEST_F(PatternDesignerTest, CancelWritesNothingButTypedTranslationsStay) {
  const std::string types = copy->Types();
  {
    TPatternDesigner d;
    Open(d, *copy);
    d.SetFormScript(u"changed");
    d.AddField(TTypesGrid::Input, {"Extra", "String", {}});
    d.SetLangLanguage("German");
    ASSERT_TRUE(d.LangEditable());
    ASSERT_FALSE(d.LangRows().empty());
    EXPECT_EQ(d.LangRows()[0].key, "lbPath");
    // Translations go into the pattern's language store at once, which is why this one survives
    // the Cancel below.
    d.SetLangTranslation(0, "Pfad");
    // A language that is not listed takes no translation into the pattern.
    d.SetLangLanguage("Klingon");
    EXPECT_FALSE(d.LangEditable());
    // The row shows the text typed for a language that is not listed, but the text is not stored
    // in the pattern.
    d.SetLangTranslation(0, "Taj");
    EXPECT_EQ(d.LangRows()[0].translation, "Taj");
    d.Cancel();
  }
  // Cancel leaves the pattern unmodified and its form script and records as they were.
  EXPECT_FALSE(copy->Modified());
  EXPECT_EQ(copy->FormScript(), "// form");
  EXPECT_EQ(copy->Types(), types);
  EXPECT_EQ(copy->Langs().GetText("German", "lbPath"), "Pfad");
  EXPECT_EQ(copy->Langs().GetText("Klingon", "lbPath"), "");
}

TEST_F(PatternDesignerTest, LanguagesPageRowsFollowTheLiners) {
  TPatternDesigner d;
  Open(d, *copy);
  d.SetLangLanguage("German");
  std::vector<std::string> keys;
  for (const auto& r : d.LangRows()) keys.push_back(r.key + "=" + r.english);
  // No exclusions; the combo's empty item has no row.
  EXPECT_EQ(keys, (std::vector<std::string>{"lbPath=Path", "cbMode_Item0=Fast", "tsMain=Main", "chkForce=Force"}));
}

TEST_F(PatternDesignerTest, AFormThatDoesNotReadStopsTheOpeningAndIsNeverOverwritten) {
  std::string broken = copy->Form();
  // Cutting the stored form in half makes it unreadable while the pattern itself stays valid.
  broken.resize(broken.size() / 2);
  TDsNode* bad = plugin->NewPattern();
  bad->SetName("Bad");
  bad->SetKind(dsRunLevel);
  bad->SetForm(broken);
  bad->SetFormScript("kept");

  TPatternDesigner d;
  Open(d, *copy);  // a pattern loaded before must not be written either
  // ErrorOf runs the call and returns the error's text. The opening must fail and leave the
  // designer unloaded, with nothing on the panel and no entries or liners.
  std::string error = ErrorOf([&] { Open(d, *bad); });
  EXPECT_NE(error.find("The form of the pattern \"Bad\" can not be read"), std::string::npos) << error;
  EXPECT_FALSE(d.Loaded());
  EXPECT_EQ(d.WorkPanel().ComponentCount(), 0);
  EXPECT_TRUE(d.ControlBox().empty());
  EXPECT_TRUE(d.Liners().empty());
  // OK on a designer that is not loaded must raise an error instead of writing back an empty form.
  EXPECT_NE(ErrorOf([&] { d.Ok(); }), "no error");
  EXPECT_EQ(bad->Form(), broken);
  EXPECT_EQ(bad->FormScript(), "kept");
  EXPECT_FALSE(bad->Modified());
  // The earlier pattern's form is unchanged. It equals a freshly built fixture form, which also
  // shows that the fixture serialises the same way every time.
  EXPECT_EQ(copy->Form(), FixtureForm());
  EXPECT_FALSE(copy->Modified());
}

TEST_F(PatternDesignerTest, RecordsThatDoNotParseStopTheOpening) {
  // Cut-off XML, so the records cannot be parsed and the opening stops before anything is loaded.
  copy->SetTypes("<Types><Type Name=");
  TPatternDesigner d;
  std::string error = ErrorOf([&] { Open(d, *copy); });
  EXPECT_NE(error.find("The records (Types) of the pattern \"Copy\" can not be read"), std::string::npos) << error;
  EXPECT_FALSE(d.Loaded());
  EXPECT_NE(ErrorOf([&] { d.Ok(); }), "no error");
  // The unreadable records text stays exactly as it was stored.
  EXPECT_EQ(copy->Types(), "<Types><Type Name=");
}

// No pattern is opened here: the test plays the design surface itself, creating controls on the
// empty work panel and reporting each one to the designer.
TEST_F(PatternDesignerTest, InsertSelectRenameDoubleClickDelete) {
  TPatternDesigner d;
  auto& panel = d.WorkPanel();

  // Choosing a class from the palette sets the class to insert; ControlInserted clears both the
  // choice and that class again.
  d.SetChosenClass("TElEdit");
  ASSERT_NE(d.InsertingClass(), nullptr);
  EXPECT_EQ(d.InsertingClass()->ClassName(), "TElEdit");
  auto* edit = Put<controls::TElEdit>(panel, &panel, u"Edit1");
  d.ControlInserted(edit);
  EXPECT_EQ(d.ChosenClass(), "");
  EXPECT_EQ(d.InsertingClass(), nullptr);
  auto* label = Put<controls::TElLabel>(panel, &panel, u"ElLabel1");
  d.ControlInserted(label);
  auto* radio = Put<controls::TElRadioGroup>(panel, &panel, u"ElRadioGroup1");
  d.ControlInserted(radio);
  auto* pages = Put<controls::TElPageControl>(panel, &panel, u"ElPageControl1");
  d.ControlInserted(pages);
  EXPECT_EQ(Texts(d.ControlBox()),
            (std::vector<std::string>{"Edit1:TElEdit", "ElLabel1:TElLabel", "ElRadioGroup1:TElRadioGroup",
                                      "ElPageControl1:TElPageControl"}));
  ASSERT_EQ(d.Liners().size(), 4u);
  // The edit's liner holds six assignment lines, while the label and the radio group get no event
  // handler lines.
  EXPECT_EQ(d.Liners()[0]->AssignmentLines().size(), 6u);
  EXPECT_TRUE(d.Liners()[1]->HandlerLines().empty());
  EXPECT_TRUE(d.Liners()[2]->HandlerLines().empty());
  // A page control is given net tabs, flat and without XP themes, as it is inserted.
  EXPECT_EQ(pages->Style(), controls::etsNetTabs);
  EXPECT_TRUE(pages->Flat);
  EXPECT_FALSE(pages->UseXPThemes);

  // Selection → control-box entry; the box's answering change is not echoed.
  std::vector<int> entries;
  int echoes = 0;
  // Stands in for the control box. Any change made there from inside a selection callback must not
  // trigger the selection callback again, so echoes stays 0.
  auto selectEntry = [&](int entry) {
    entries.push_back(entry);
    d.ControlBoxChange(entry, [&](classes::TComponent*) { ++echoes; });
  };
  EXPECT_EQ(d.SelectionChanged({label}, selectEntry), label);
  EXPECT_EQ(d.SelectionChanged({label, edit}, selectEntry), nullptr);
  EXPECT_EQ(d.SelectionChanged({}, selectEntry), nullptr);
  // One selected control gives its entry index; a multiple or empty selection gives -1.
  EXPECT_EQ(entries, (std::vector<int>{1, -1, -1}));
  EXPECT_EQ(echoes, 0);

  // Control box → selection, found by name; the designer's answer is not echoed.
  std::vector<classes::TComponent*> selected;
  // The callback is first given nullptr, clearing the selection, and then the control found by the
  // entry's name. The nested SelectionChanged must not call back into the box.
  d.ControlBoxChange(3, [&](classes::TComponent* c) {
    selected.push_back(c);
    d.SelectionChanged({c}, [&](int) { ++echoes; });
  });
  EXPECT_EQ(selected, (std::vector<classes::TComponent*>{nullptr, pages}));
  EXPECT_EQ(echoes, 0);
  selected.clear();
  // Entry -1 only clears the selection.
  d.ControlBoxChange(-1, [&](classes::TComponent* c) { selected.push_back(c); });
  EXPECT_EQ(selected, (std::vector<classes::TComponent*>{nullptr}));

  // Rename in the inspector.
  EXPECT_EQ(d.ValidateName(u"Edit1", u"edName"), 0);
  edit->SetName(u"edName");
  EXPECT_EQ(d.ControlBox()[0].Text, u"edName:TElEdit");
  // -1 when no control has the old name, when the new name is already used, or when it is not a
  // valid identifier.
  EXPECT_EQ(d.ValidateName(u"Nobody", u"x"), -1);
  // Names the control cannot take leave the entry alone.
  EXPECT_EQ(d.ValidateName(u"edName", u"ElLabel1"), -1);
  EXPECT_EQ(d.ValidateName(u"edName", u"1st name"), -1);
  EXPECT_EQ(d.ControlBox()[0].Text, u"edName:TElEdit");
  // The liner keeps the old name until the script is generated again.
  EXPECT_EQ(d.Liners()[0]->AssignmentLines()[0], u"  Edit1.OnChange:= @Edit1OnChange;");

  // Double click on a page control with two pages adds ElTabSheet3.
  EXPECT_NE(d.DblClick({pages}), nullptr);
  EXPECT_NE(d.DblClick({pages}), nullptr);
  auto* third = d.DblClick({pages});
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(third->Name(), u"ElTabSheet3");
  EXPECT_EQ(third->Caption(), u"ElTabSheet3");
  EXPECT_EQ(third->PageControl(), pages);
  EXPECT_EQ(third->Owner(), &panel);
  // Only a single selected page control takes a new page; any other selection returns nullptr.
  EXPECT_EQ(d.DblClick({edit}), nullptr);
  EXPECT_EQ(d.DblClick({pages, edit}), nullptr);
  // After a page is deleted, count + 1 is taken: the next free number is used.
  delete pages->Pages(0);
  ASSERT_EQ(pages->PageCount(), 2);
  auto* fourth = d.DblClick({pages});
  ASSERT_NE(fourth, nullptr);
  EXPECT_EQ(fourth->Name(), u"ElTabSheet4");

  // Delete: the liner and the entry go, for the control and what it holds.
  d.BeforeDelete(edit);
  delete edit;
  EXPECT_EQ(Texts(d.ControlBox()), (std::vector<std::string>{"ElLabel1:TElLabel", "ElRadioGroup1:TElRadioGroup",
                                                             "ElPageControl1:TElPageControl"}));
  EXPECT_EQ(d.Liners().size(), 3u);
  // Placed on the third tab sheet. Deleting the page control below also removes the entry and
  // liner of everything it holds.
  auto* inner = Put<controls::TElEdit>(panel, third, u"edInner");
  d.ControlInserted(inner);
  d.BeforeDelete(pages);
  EXPECT_EQ(Texts(d.ControlBox()), (std::vector<std::string>{"ElLabel1:TElLabel", "ElRadioGroup1:TElRadioGroup"}));
  EXPECT_EQ(d.Liners().size(), 2u);
}

TEST_F(PatternDesignerTest, TestFormHoldsTheSystemPanelAndACopyOfTheWorkPanel) {
  TPatternDesigner d;
  Open(d, *copy);
  int placed = 0;
  // The placement hook runs once for each form that is built.
  d.placeTestForm = [&](controls::TForm&) { ++placed; };
  controls::TForm* form = d.BuildWorkForm();
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(d.TestForm(), form);
  EXPECT_EQ(placed, 1);
  EXPECT_EQ(form->Owner(), nullptr);
  // The bevel's bottom is at 460 and its height is 5, so its top is at 455. The 50-pixel system
  // panel therefore starts at 405, and that is the height the work panel gets.
  EXPECT_EQ(form->Width(), 450);
  EXPECT_EQ(form->Height(), 460);

  auto* bevel = dynamic_cast<controls::TBevel*>(form->FindComponent(u"bvlSys"));
  ASSERT_NE(bevel, nullptr);
  EXPECT_EQ(bevel->Shape(), controls::bsBottomLine);
  EXPECT_EQ(bevel->Align(), controls::alBottom);
  EXPECT_EQ(bevel->Height(), 5);
  auto* sys = dynamic_cast<controls::TPanel*>(form->FindComponent(u"pnlSys"));
  ASSERT_NE(sys, nullptr);
  EXPECT_EQ(sys->Align(), controls::alBottom);
  EXPECT_EQ(sys->Height(), 50);
  EXPECT_EQ(sys->BevelOuter(), controls::bvNone);
  EXPECT_EQ(sys->Caption(), u"");
  // Laid out as the alignment says: nothing overlaps, the bevel on the
  // bottom edge, the button panel above it, the work panel over the rest.
  EXPECT_EQ(bevel->Top() + bevel->Height(), form->Height());
  EXPECT_EQ(sys->Top() + sys->Height(), bevel->Top());
  for (controls::TControl* c : {static_cast<controls::TControl*>(bevel), static_cast<controls::TControl*>(sys)}) {
    EXPECT_EQ(c->Left(), 0);
    EXPECT_EQ(c->Width(), form->Width());
  }
  struct Button {
    const char16_t* name;
    const char16_t* caption;
    int left;
  } buttons[] = {{u"btOk", u"OK", 20}, {u"btCancel", u"Cancel", 100}};
  for (const Button& b : buttons) {
    auto* bt = dynamic_cast<controls::TButton*>(form->FindComponent(b.name));
    ASSERT_NE(bt, nullptr);
    EXPECT_EQ(bt->Caption(), b.caption);
    EXPECT_EQ(bt->Left(), b.left);
    EXPECT_EQ(bt->Top(), 15);
    EXPECT_EQ(bt->ModalResult(), controls::mrOk);  // Cancel too ends with OK
    EXPECT_EQ(bt->Parent(), sys);
  }
  auto* work = dynamic_cast<controls::TPanel*>(form->FindComponent(u"pnlWork"));
  ASSERT_NE(work, nullptr);
  EXPECT_EQ(work->Align(), controls::alClient);
  EXPECT_EQ(work->Name(), u"pnlWork");
  EXPECT_EQ((std::vector<int>{work->Left(), work->Top(), work->Width(), work->Height()}),
            (std::vector<int>{0, 0, form->Width(), sys->Top()}));
  std::vector<std::u16string> copied, designed;
  for (auto* c : DesignedControls(*work)) copied.push_back(c->Name());
  for (auto* c : DesignedControls(d.WorkPanel())) designed.push_back(c->Name());
  EXPECT_EQ(copied, designed);
  // Copies, not the designed controls themselves.
  EXPECT_NE(work->FindComponent(u"edPath"), d.WorkPanel().FindComponent(u"edPath"));

  // The user widens the window: the panels fill it, the buttons keep their
  // distance to the right edge; it never gets smaller than designed.
  EXPECT_EQ(form->Constraints(), (controls::TSizeConstraints{450, 460, 0, 0}));
  // Widening by 150 moves each button 150 to the right, keeping its distance to the right edge; OK
  // goes from 20 to 170.
  form->SetBounds(form->Left(), form->Top(), 600, 500);
  EXPECT_EQ(bevel->Top() + bevel->Height(), 500);
  EXPECT_EQ(sys->Top() + sys->Height(), bevel->Top());
  EXPECT_EQ((std::vector<int>{work->Width(), work->Height(), sys->Width()}), (std::vector<int>{600, sys->Top(), 600}));
  for (const Button& b : buttons) {
    auto* bt = dynamic_cast<controls::TButton*>(form->FindComponent(b.name));
    ASSERT_NE(bt, nullptr);
    EXPECT_EQ(bt->Left(), b.left + 150);
  }
  // Asking for a smaller size is clamped back to the minimum.
  form->SetBounds(form->Left(), form->Top(), 100, 100);
  EXPECT_EQ((std::vector<int>{form->Width(), form->Height()}), (std::vector<int>{450, 460}));

  // Building again replaces the test form the designer keeps and calls the hook once more.
  controls::TForm* second = d.BuildWorkForm();
  EXPECT_EQ(d.TestForm(), second);
  EXPECT_EQ(placed, 2);
}

TEST_F(PatternDesignerTest, FunctionsPageOfAMiddleLevelPattern) {
  TDsNode* lib = plugin->NewPattern();
  lib->SetName("Lib");
  lib->SetKind(dsMiddleLevel);
  // A function with a German description only, on a middle-level pattern, which opens on the
  // Functions page.
  auto f = std::make_unique<forall::TDsFunc>();
  f->SetFuncName(u"Sum");
  f->SetPasName("Sum(a, b: Integer)");
  f->SetPasType("Integer");
  f->SetGroup("Math");
  f->Languages() = {"German"};
  f->Captions() = {"Summe"};
  lib->Funcs().push_back(std::move(f));

  TPatternDesigner d;
  Open(d, *lib);
  EXPECT_EQ(d.Context().ActivePage, TDesignerPage::Functions);
  ASSERT_EQ(d.Functions().size(), 1u);
  d.SetFuncLanguage("German");
  EXPECT_EQ(d.FuncDescription(0), "Summe");
  // Showing with no language chosen adds an empty-named, empty entry.
  d.SetFuncLanguage("");
  EXPECT_EQ(d.FuncDescription(0), "");
  EXPECT_EQ(d.Functions()[0].Languages, (std::vector<std::string>{"German", ""}));
  EXPECT_EQ(d.Functions()[0].Descriptions, (std::vector<std::string>{"Summe", ""}));
  // Russian has no entry for Sum yet; setting the description adds one and the text reads back.
  d.SetFuncLanguage("Russian");
  d.SetFuncDescription(0, "Сумма");
  EXPECT_EQ(d.FuncDescription(0), "Сумма");

  TFuncRow values;
  values.FuncName = u"Ping";
  values.PasName = "Ping(Host: String)";
  values.PasType = "Boolean";
  values.Group = "Net";
  // A new function gets one empty description for each language used by the existing function,
  // here German and Russian.
  d.NewFunction(values);
  ASSERT_EQ(d.Functions().size(), 2u);
  EXPECT_EQ(d.Functions()[1].Languages, (std::vector<std::string>{"German", "Russian"}));
  EXPECT_EQ(d.Functions()[1].Descriptions, (std::vector<std::string>{"", ""}));
  // The group goes into the set's function structure immediately, before OK or Cancel.
  EXPECT_GE(set.FuncStruct().IndexOf("Net"), 0);  // at once, whatever OK or Cancel does
  values.Group = "Network";
  d.EditFunction(1, values);
  EXPECT_EQ(d.Functions()[1].Group, "Network");
  EXPECT_GE(set.FuncStruct().IndexOf("Network"), 0);
  // Deleting Sum and pressing OK leaves only Ping, with its edited group, in the pattern.
  d.DeleteFunction(0);
  d.Ok();
  ASSERT_EQ(lib->Funcs().size(), 1u);
  EXPECT_EQ(lib->Funcs()[0]->FuncName(), u"Ping");
  EXPECT_EQ(lib->Funcs()[0]->Group(), "Network");
}

// A plain test without the fixture, because only the page context is needed.
TEST(PatternDesignerPagesTest, EditCommandsSearchAndCaretFollowTheActivePage) {
  TPatternDesigner d;
  d.SetContext(dsRunLevel, {});
  EXPECT_EQ(d.ActivePage(), TDesignerPage::Design);
  EXPECT_FALSE(d.EditCommandsEnabled());  // the design panel has no focus yet
  d.SetDesignPanelFocused(true);
  EXPECT_TRUE(d.EditCommandsEnabled());
  struct Case {
    TDesignerPage page;
    bool edit, searchForm, searchRun, caretRun;
  } cases[] = {
      {TDesignerPage::Design, true, false, false, false},
      {TDesignerPage::Types, false, false, false, false},
      {TDesignerPage::FormScript, false, true, false, false},
      {TDesignerPage::RunScript, false, false, true, true},
  };
  for (const Case& c : cases) {
    d.SetActivePage(c.page);
    EXPECT_EQ(d.EditCommandsEnabled(), c.edit) << PageCaption(c.page);
    EXPECT_EQ(d.SearchInFormScript(), c.searchForm) << PageCaption(c.page);
    EXPECT_EQ(d.SearchInRunScript(), c.searchRun) << PageCaption(c.page);
    EXPECT_EQ(d.CaretFromRunScript(), c.caretRun) << PageCaption(c.page);
  }
  d.SetActivePage(TDesignerPage::Design);
  d.SetDesignPanelFocused(false);
  EXPECT_FALSE(d.EditCommandsEnabled());
}

TEST(PatternDesignerCaretTest, CaretLabelText) {
  // The format is "X: " and then the column, followed by ", Y:" and then the row, with no padding
  // on either number.
  EXPECT_EQ(CaretLabel(5, 12), u"X: 5, Y:12");
  EXPECT_EQ(CaretLabel(1, 1), u"X: 1, Y:1");
}

}  // namespace

// Check: the dialogs, folder-browse, wide-dialog and attribute-bag imports as a form script meets them: each dialog
// class's members as listed, the message and input routines answered by a scripted dialog service, Execute showing the
// dialog of the object's own class, TSelectDirectory's result on confirm and cancel, wide names through the wide
// dialog, and the bag's text form read back by a second bag.
#include "scriptimport/IFSIR_Dialogs.h"
#include "scriptimport/IFSI_Dialogs.h"
#include "scriptimport/SelectDir.h"
#include "scriptimport/uPSI_MyTntDialogs.h"
#include "scriptimport/uPSI_XmlStr.h"

#include "controls/Dialogs.h"
#include "controls/MyTntDialogs.h"
#include "controls/SelectDir.h"

#include "FakeDialogService.h"
#include "MemberTable.h"

#include <gtest/gtest.h>

using namespace controls;
using namespace scriptimport;

namespace {

// As the designer's form-script engine has them: the dialogs, wide-dialog
// and bag plug-ins, and the folder browser through its two halves, which
// the engine's lists call; the lists also bind the dialog classes and the
// wide dialogs a second time.
struct DialogsFixture : ControlImportFixture {
  TPSCE_Dialogs dialogs;
  TPSImport_MyTntDialogs wideDialogs;
  TPSImport_XmlStr bags;
  FakeDialogService fake;

  void SetUp() override {
    // These handlers replace the ExtCtrls import events that Attach installed. In their place the
    // wide dialogs and the folder browser are declared, and the dialog classes, the folder browser
    // and the wide dialogs are bound.
    Attach({&dialogs, &wideDialogs, &bags});
    engine.OnCompImport = [](script::Engine& e) {
      DeclareImport_MyTntDialogs(e);
      DeclareImport_SelectDir(e);
    };
    engine.OnExecImport = [](script::Engine& e) {
      IFSIR_Dialogs::BindImport_Dialogs(e.ClassImporter());
      BindImport_SelectDir(e.ClassImporter());
      BindImport_MyTntDialogs(e.ClassImporter());
    };
  }
};

// TOpenDialog and TSaveDialog share this table, so the save dialog is checked against the same
// member list.
const char* kOpenDialogTable =
    "Handle:HWnd:r Ctl3D:Boolean HelpContext:THelpContext OnClose:TNotifyEvent OnShow:TNotifyEvent "
    "FileEditStyle:TFileEditStyle Files:TStrings:r HistoryList:TStrings DefaultExt:string FileName:TFileName "
    "Filter:string FilterIndex:Integer InitialDir:string Options:TOpenOptions Title:string "
    "OnCanClose:TCloseQueryEvent OnFolderChange:TNotifyEvent OnSelectionChange:TNotifyEvent "
    "OnTypeChange:TNotifyEvent OnIncludeItem:-";

}  // namespace

TEST_F(DialogsFixture, EveryDeclaredMemberIsVisibleOrLeftOutAsListed) {
  Add<TOpenDialog>(u"Open");
  Add<TSaveDialog>(u"Save");
  Add<TColorDialog>(u"Color");
  Add<TFontDialog>(u"Font");
  Add<TPrinterSetupDialog>(u"Setup");
  Add<TPrintDialog>(u"Print");
  Add<TFindDialog>(u"Find");
  Add<TReplaceDialog>(u"Replace");
  Add<TSelectDirectory>(u"Folder");
  Add<TTntOpenDialog>(u"WideOpen");
  Add<TTntSaveDialog>(u"WideSave");
  // Each row names the script class, the component to look it up by and the member table that
  // CheckAll checks it against.
  membertable::CheckAll(
      *this,
      {
          {"TOpenDialog", "Open", kOpenDialogTable},
          {"TSaveDialog", "Save", kOpenDialogTable},
          {"TColorDialog", "Color", "Color:TColor CustomColors:TStrings Options:TColorDialogOptions"},
          {"TFontDialog", "Font",
           "Font:TFont Device:TFontDialogDevice MinFontSize:Integer MaxFontSize:Integer "
           "Options:TFontDialogOptions OnApply:-"},
          {"TPrinterSetupDialog", "Setup", "Ctl3D:Boolean OnShow:TNotifyEvent"},
          {"TPrintDialog", "Print",
           "Collate:Boolean Copies:Integer FromPage:Integer MinPage:Integer MaxPage:Integer "
           "Options:TPrintDialogOptions PrintToFile:Boolean PrintRange:TPrintRange ToPage:Integer"},
          {"TFindDialog", "Find", "Left:Integer Position:TPoint Top:Integer FindText:string Options:TFindOptions OnFind:TNotifyEvent"},
          {"TReplaceDialog", "Replace", "FindText:string OnClose:TNotifyEvent"},
          {"TSelectDirectory", "Folder",
           "Directory:WideString:r InitialDir:WideString Title:WideString OnlyComputers:Boolean "
           "ShowPrinters:Boolean"},
          {"TTntOpenDialog", "WideOpen",
           "Files:TLMDWideStrings:r DefaultExt:WideString FileName:WideString Filter:WideString "
           "InitialDir:WideString Title:WideString FilterIndex:Integer"},
          {"TTntSaveDialog", "WideSave", "FileName:WideString Options:TOpenOptions"},
      });
}

TEST_F(DialogsFixture, MessageAndInputRoutinesAreAnsweredByTheDialogService) {
  // The fake answers every message with mrNo and every confirmed input with the typed text. Both
  // answers reach the script.
  fake.messageAnswer = mrNo;
  fake.typed = u"typed \u00e9";
  RunScript(R"(
var V: string;
begin
  Log(IntToStr(MessageDlg('Save changes?', mtConfirmation, [mbYes, mbNo, mbCancel], 0)));
  V := 'old';
  if InputQuery('Name', 'Your name:', V) then Log(V);
  ShowMessage('done');
  Log(IntToStr(mbYesNoCancel) + ' ' + IntToStr(mbAbortRetryIgnore) + ' ' + IntToStr(MaxCustomColors));
end.)");
  // MessageDlg logs mrNo's number. The confirmed InputQuery replaces 'old' with the typed text,
  // which comes back as UTF-8. The constants log 3, 7 and 16.
  EXPECT_EQ(log, (std::vector<std::string>{std::to_string(mrNo), "typed \xc3\xa9", "3 7 16"}));
  ASSERT_EQ(fake.messages.size(), 2u);
  EXPECT_EQ(fake.messages[0].Text, u"Save changes?");
  // For mtConfirmation, the dialog service receives the title "Confirm".
  EXPECT_EQ(fake.messages[0].Title, u"Confirm");
  EXPECT_EQ(fake.messages[0].Buttons, (TMsgDlgButtons{mbYes, mbNo, mbCancel}));
  EXPECT_EQ(fake.messages[1].Text, u"done");
  ASSERT_EQ(fake.inputs.size(), 1u);
  EXPECT_EQ(fake.inputs[0].Prompt, u"Your name:");
  // The prompt and the variable's current value are what the service was asked with.
  EXPECT_EQ(fake.inputs[0].Value, u"old");

  // A cancelled input keeps the value; InputBox gives the default.
  fake.confirm = false;
  RunScript(R"(
var V: string;
begin
  V := 'kept';
  if not InputQuery('Name', 'Your name:', V) then Log(V);
  Log(InputBox('Name', 'Your name:', 'default'));
end.)");
  // With confirm false, InputQuery returns false and V keeps 'kept', and InputBox falls back to
  // its default.
  EXPECT_EQ(log.back(), "default");
  EXPECT_EQ(log[log.size() - 2], "kept");
}

TEST_F(DialogsFixture, ButtonSetConstantsArePlainIntegers) {
  // mbYesNoCancel is a plain integer, not a button set, so passing it as MessageDlg's button set
  // must not compile.
  EXPECT_NE(CompileErrors("begin MessageDlg('x', mtWarning, mbYesNoCancel, 0); end."), "");
}

TEST_F(DialogsFixture, ExecuteShowsTheDialogOfTheObjectsOwnClass) {
  auto* open = Add<TOpenDialog>(u"Open");
  Add<TSaveDialog>(u"Save");
  fake.fileAnswer.Items = {u"/data/report.txt"};
  // The component under 'Save' is a TSaveDialog even though the script casts it to TOpenDialog.
  // Its Execute sends a save request. The filter 'Text|*.txt' becomes one filter whose pattern is
  // *.txt.
  RunScript(R"(
var O: TOpenDialog;
begin
  O := TOpenDialog(Form.FindComponent('Save'));
  O.Filter := 'Text|*.txt';
  if O.Execute then Log('saved as ' + O.FileName);
  O := TOpenDialog(Form.FindComponent('Open'));
  if O.Execute then Log('opened ' + O.Files.Strings[0]);
end.)");
  EXPECT_EQ(log, (std::vector<std::string>{"saved as /data/report.txt", "opened /data/report.txt"}));
  ASSERT_EQ(fake.fileRequests.size(), 2u);
  EXPECT_TRUE(fake.fileRequests[0].Save);
  ASSERT_EQ(fake.fileRequests[0].Filters.size(), 1u);
  EXPECT_EQ(fake.fileRequests[0].Filters[0].Patterns, u"*.txt");
  EXPECT_FALSE(fake.fileRequests[1].Save);

  fake.confirm = false;
  // On cancel, Execute returns false and the file name set before stays.
  open->FileName = "before";
  RunScript(R"(
begin
  if not TOpenDialog(Form.FindComponent('Open')).Execute then Log('cancelled');
end.)");
  EXPECT_EQ(log.back(), "cancelled");
  EXPECT_EQ(open->FileName, "before");
}

TEST_F(DialogsFixture, SelectDirectoryAnswersFromTheFakeAndKeepsTheInitialFolderOnCancel) {
  fake.confirm = false;
  // Names in any letter case.
  RunScript(R"(
var D: tselectdirectory;
begin
  D := TSelectDirectory.Create(Form);
  D.Name := 'Folder';
  D.initialdir := '/home/user/data';
  D.Title := 'Pick a folder';
  if not D.Execute then Log('cancelled: ' + D.DIRECTORY);
end.)");
  // On cancel, Directory reads the initial folder with a trailing slash added.
  EXPECT_EQ(log, (std::vector<std::string>{"cancelled: /home/user/data/"}));
  ASSERT_EQ(fake.folderRequests.size(), 1u);
  EXPECT_EQ(fake.folderRequests[0].Title, u"Pick a folder");
  EXPECT_EQ(fake.folderRequests[0].InitialDir, u"/home/user/data");
  EXPECT_EQ(fake.folderRequests[0].Mode, TBrowseMode::Folders);

  fake.confirm = true;
  fake.folderAnswer = u"office-printer";
  RunScript(R"(
var D: TSelectDirectory;
begin
  D := TSelectDirectory(Form.FindComponent('Folder'));
  D.OnlyComputers := True;
  D.ShowPrinters := True;
  if D.Execute then Log('chosen: ' + D.Directory);
end.)");
  EXPECT_EQ(log.back(), "chosen: office-printer");
  // With ShowPrinters set, the request asks for printers rather than folders.
  EXPECT_EQ(fake.folderRequests.back().Mode, TBrowseMode::Printers);
}

TEST_F(DialogsFixture, TheWideDialogGivesWideNamesAndTheSameObjectAsOpenDialogTheEightBitOnes) {
  auto* dialog = Add<TTntOpenDialog>(u"Wide");
  // The first item is the folder and the other two are file names. FileName joins the folder and
  // the first name, and Files counts only the two names.
  fake.fileAnswer.Items = {u"/d", u"\u4e2d.txt", u"b.txt"};
  RunScript(R"(
var W: TTntOpenDialog; N: WideString;
begin
  W := TTntOpenDialog(Form.FindComponent('Wide'));
  W.Options := [ofAllowMultiSelect];
  W.Title := 'Open )"
            "\xc3\xa9"
            R"(';
  if W.Execute then
  begin
    N := W.FileName;
    Log(N + ' of ' + IntToStr(W.Files.Count));
    Log(TOpenDialog(W).Title);
  end;
end.)");
  EXPECT_EQ(log, (std::vector<std::string>{"/d/\xe4\xb8\xad.txt of 2", "Open \xc3\xa9"}));
  EXPECT_EQ(dialog->WideTitle(), u"Open \u00e9");
  EXPECT_EQ(fake.fileRequests.back().Title, u"Open \u00e9");
}

TEST_F(DialogsFixture, TheWideSaveDialogShowsTheSaveDialog) {
  Add<TTntSaveDialog>(u"WideSave");
  fake.fileAnswer.Items = {u"/d/out.txt"};
  RunScript(R"(
begin
  if TTntSaveDialog(Form.FindComponent('WideSave')).Execute then Log('saved');
end.)");
  EXPECT_EQ(log, (std::vector<std::string>{"saved"}));
  ASSERT_EQ(fake.fileRequests.size(), 1u);
  EXPECT_TRUE(fake.fileRequests[0].Save);
}

TEST_F(DialogsFixture, FindDialogPositionCrossesAsAPoint) {
  auto* find = Add<TFindDialog>(u"Find");
  // The position crosses as a TPoint record. The script edits its own copy, which reaches the
  // dialog only through the assignment back to F.Position.
  find->SetPosition({3, 4});
  RunScript(R"(
var F: TFindDialog; P: TPoint;
begin
  F := TFindDialog(Form.FindComponent('Find'));
  P := F.Position;
  Log(IntToStr(P.X) + ',' + IntToStr(P.Y));
  P.X := 30;
  P.Y := 40;
  F.Position := P;
end.)");
  EXPECT_EQ(log, (std::vector<std::string>{"3,4"}));
  EXPECT_EQ(find->Position(), (classes::TPoint{30, 40}));
}

TEST_F(DialogsFixture, ScriptBuildsABagAndASecondBagReadsItsTextForm) {
  // setintattr in lower case reaches the same routine as SetIntAttr. B rebuilds the attributes
  // from A's text form, and a missing integer attribute reads -1.
  RunScript(R"(
var A, B: TXmlStr; T: string;
begin
  A := TXmlStr.Create;
  A.SetAttr('Caption', 'Gr)"
            "\xc3\xbc"
            R"(n');
  A.setintattr('Timeout', 30);
  T := A.GetText;
  Log(Copy(T, 1, 3));
  B := TXmlStr.Create;
  B.SetText(T);
  Log(B.GetAttr('Caption') + ' ' + IntToStr(B.GetIntAttr('Timeout')) + ' ' + IntToStr(B.GetIntAttr('Missing')));
  A.Free;
  B.Free;
end.)");
  // The first entry is the first three characters of A's text form.
  EXPECT_EQ(log, (std::vector<std::string>{"E64", "Gr\xc3\xbcn 30 -1"}));
}

TEST_F(DialogsFixture, TheRunTimeListAloneBindsTheClassesButNoRoutine) {
  // The classes' own half, declared and bound without the plug-in.
  struct ClassHalfOnly : script::TPSPlugin {
    void CompileImportEarly(script::Engine& e) override { DeclareImport_Dialogs(e); }
    void RuntimeImportEarly(script::Engine&, script::TPSRuntimeClassImporter& importer) override {
      IFSIR_Dialogs::BindImport_Dialogs(importer);
    }
  } classHalfOnly;
  Attach({&classHalfOnly});
  // With both import events cleared, nothing else declares the dialog routines.
  engine.OnCompImport = nullptr;
  engine.OnExecImport = nullptr;
  Add<TColorDialog>(u"Color");
  RunScript("begin Log(IntToStr(TColorDialog(Form.FindComponent('Color')).Color)); end.");
  EXPECT_EQ(log, (std::vector<std::string>{"0"}));
  // A class member works, giving 0 for a fresh colour dialog. The routine ShowMessage is refused
  // at compile time.
  EXPECT_EQ(CompileErrors("begin ShowMessage('x'); end."), "Cannot Import SHOWMESSAGE\n");
}

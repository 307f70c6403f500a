// Check: the task script lists: the order of each list's present entries, plug-ins created once per call and freed when dropped, and a task engine whose scripts see the class library, the wide string lists and the routines of every list, with the std plug-in's switches honoured, and the function library's variable, task and dialog routines (the connection string editor in form scripts alone).
#include "lists/TaskScriptLists.h"

#include "rtl/AtomicFile.h"
#include "script/DateUtilsImport.h"
#include "script/DllCall.h"
#include "script/Program.h"
#include "script/StdImport.h"
#include "scriptimport/IFSI_AdRas.h"
#include "scriptimport/IFSI_FTPSyncComp.h"
#include "scriptimport/IFSI_IniFiles.h"
#include "scriptimport/IFSI_MacroMagic.h"
#include "scriptimport/IFSI_SyncComp.h"
#include "scriptimport/uPSI_SFTPSyncComp.h"
#include "scriptimport/IFSI_blcksock.h"
#include "scriptimport/IFSI_httpsend.h"
#include "scriptimport/IFSI_mimemess.h"
#include "scriptimport/IFSI_mimepart.h"
#include "scriptimport/IFSI_pingsend.h"
#include "scriptimport/IFSI_pop3send.h"
#include "scriptimport/IFSI_smtpsend.h"
#include "scriptimport/uPSI_ftpsend.h"
#include "scriptimport/IFSI_MyZipper.h"
#include "scriptimport/IFSI_Registry.h"
#include "scriptimport/IFSI_XComDrv.h"
#include "scriptimport/uPSI_LMDUnicodeStrings.h"
#include "scriptimport/uPSI_XmlStr.h"
#include "scriptimport/uPSI_DBVals.h"
#include "scriptimport/uPSI_FIBDatabase.h"
#include "scriptimport/uPSI_MyAdo.h"
#include "scriptimport/uPSI_MyDatasets.h"
#include "scriptimport/uPSI_pFIBDatabase.h"
#include "scriptimport/uPSI_pFIBProps.h"
#include "scriptimport/uPSI_IB_Services.h"
#include "scriptimport/uPSI_pFIBScript.h"

#include "forall/ProductInfo.h"
#include "engine/TaskCompiler.h"
#include "lists/DesignerLists.h"
#include "lists/TaskCompilerLists.h"

#include "FakeDialogService.h"
#include "TaskEngineFixture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace script;
using Names = std::vector<std::string>;

// The three lists are compared as whole vectors, so adding, dropping or reordering any entry fails
// here. The 30 plug-in names also fix the index each plug-in must occupy in the casts of the next
// test.
TEST(TaskScriptLists, PresentEntriesKeepTheirOrder) {
  EXPECT_EQ(lists::TaskScriptPluginNames(),
            (Names{"TPSDllPlugin", "TIFPS3CE_Std", "TIFPS3CE_DateUtils", "TPSImport_LMDUnicodeStrings",
                   "TPSCE_AdRas", "TPSCE_blcksock", "TPSCE_mimepart", "TPSCE_mimemess", "TPSCE_smtpsend", "TPSCE_pop3send", "TPSCE_pingsend", "TPSCE_httpsend", "TPSImport_ftpsend", "TPSCE_MacroMagic", "TPSCE_SyncComp", "TPSCE_FTPSyncComp",
                   "TPSImport_SFTPSyncComp", "TPSCE_XComDrv", "TPSCE_MyZipper", "TPSCE_IniFiles", "TPSCE_Registry", "TPSImport_XmlStr",
                   "TPSImport_pFIBProps", "TPSImport_FIBDatabase", "TPSImport_pFIBDatabase", "TPSImport_pFIBScript",
                   "TPSImport_IB_Services", "TPSImport_MyDatasets", "TPSImport_MyAdo", "TPSImport_DBVals"}));
  // Compile imports only declare. They cover Windows types, graphics, the wide string lists,
  // runtime prototypes, date routines and the OLE functions; bindings come from the execution
  // list.
  EXPECT_EQ(lists::TaskCompileImportNames(),
            (Names{"DeclareImport_wintypes", "DeclareImport_Graphics", "DeclareImport_LMDUnicodeStrings",
                   "DeclareImport_LMDTypes", "RegisterRuntimeFunctionPrototypes", "DeclareDateTimeRoutines",
                   "DeclareImport_sysutilsdt", "DeclareOleObjectFunctions"}));
  // The execution list is longer than the plug-in list. Besides one binding per plug-in, it binds
  // Std, Classes, Graphics, the OLE functions, the DLL runtime, the class importer, the runtime
  // functions and date routines, and it binds the FIB database routines apart from its classes.
  EXPECT_EQ(lists::TaskExecImportNames(),
            (Names{"BindImport_Std", "BindImport_Classes", "BindImport_Graphics", "BindImport_LMDUnicodeStrings",
                   "BindImport_AdRas", "BindImport_blcksock", "BindImport_mimepart", "BindImport_mimemess", "BindImport_smtpsend", "BindImport_pop3send", "BindImport_pingsend", "BindImport_httpsend", "BindImport_ftpsend", "BindImport_MacroMagic", "BindImport_SyncComp",
                   "BindImport_FTPSyncComp", "BindImport_SFTPSyncComp", "BindImport_XComDrv", "RegisterOleObjectFunctions", "BindImport_MyZipper", "BindImport_IniFiles", "BindImport_Registry", "BindImport_XmlStr", "BindDllRuntime", "ConnectClassImporter", "RegisterRuntimeFunctions",
                   "BindDateTimeRoutines", "BindImport_pFIBProps", "BindImport_FIBDatabase",
                   "BindImport_FIBDatabase_Routines", "BindImport_pFIBDatabase", "BindImport_pFIBScript",
                   "BindImport_IB_Services", "BindImport_MyDatasets", "BindImport_MyAdo", "BindImport_DBVals"}));
}

// The engine receives the plug-ins in exactly the order of TaskScriptPluginNames, so index i here
// matches name i there.
TEST(TaskScriptLists, PluginsAreCreatedInListOrderWithTheirSwitchesOn) {
  Engine engine;
  lists::TaskScriptPlugins owner;
  lists::AddTaskScriptPlugins(engine, owner);
  // Asserted rather than expected, so the indexed casts below never read past the end of Plugins.
  ASSERT_EQ(engine.Plugins.size(), 30u);
  EXPECT_NE(dynamic_cast<TPSDllPlugin*>(engine.Plugins[0]), nullptr);
  auto* std = dynamic_cast<TIFPS3CE_Std*>(engine.Plugins[1]);
  ASSERT_NE(std, nullptr);
  // AddTaskScriptPlugins switches both on. StdPluginSwitches below shows that TMemoryStream needs
  // UseStreams and TStringList needs UseClasses.
  EXPECT_TRUE(std->UseClasses);
  EXPECT_TRUE(std->UseStreams);
  EXPECT_NE(dynamic_cast<TIFPS3CE_DateUtils*>(engine.Plugins[2]), nullptr);
  EXPECT_NE(dynamic_cast<scriptimport::TPSImport_LMDUnicodeStrings*>(engine.Plugins[3]), nullptr);
  EXPECT_NE(dynamic_cast<scriptimport::TPSCE_AdRas*>(engine.Plugins[4]), nullptr);
  EXPECT_NE(dynamic_cast<scriptimport::TPSCE_blcksock*>(engine.Plugins[5]), nullptr);
  EXPECT_NE(dynamic_cast<scriptimport::TPSCE_mimepart*>(engine.Plugins[6]), nullptr);
  EXPECT_NE(dynamic_cast<scriptimport::TPSCE_mimemess*>(engine.Plugins[7]), nullptr);
  EXPECT_NE(dynamic_cast<scriptimport::TPSCE_smtpsend*>(engine.Plugins[8]), nullptr);
  EXPECT_NE(dynamic_cast<scriptimport::TPSCE_pop3send*>(engine.Plugins[9]), nullptr);
  EXPECT_NE(dynamic_cast<scriptimport::TPSCE_pingsend*>(engine.Plugins[10]), nullptr);
  EXPECT_NE(dynamic_cast<scriptimport::TPSCE_httpsend*>(engine.Plugins[11]), nullptr);
  EXPECT_NE(dynamic_cast<scriptimport::TPSImport_ftpsend*>(engine.Plugins[12]), nullptr);
  EXPECT_NE(dynamic_cast<scriptimport::TPSCE_MacroMagic*>(engine.Plugins[13]), nullptr);
  EXPECT_NE(dynamic_cast<scriptimport::TPSCE_SyncComp*>(engine.Plugins[14]), nullptr);
  EXPECT_NE(dynamic_cast<scriptimport::TPSCE_FTPSyncComp*>(engine.Plugins[15]), nullptr);
  EXPECT_NE(dynamic_cast<scriptimport::TPSImport_SFTPSyncComp*>(engine.Plugins[16]), nullptr);
  EXPECT_NE(dynamic_cast<scriptimport::TPSCE_XComDrv*>(engine.Plugins[17]), nullptr);
  EXPECT_NE(dynamic_cast<scriptimport::TPSCE_MyZipper*>(engine.Plugins[18]), nullptr);
  EXPECT_NE(dynamic_cast<scriptimport::TPSCE_IniFiles*>(engine.Plugins[19]), nullptr);
  EXPECT_NE(dynamic_cast<scriptimport::TPSCE_Registry*>(engine.Plugins[20]), nullptr);
  EXPECT_NE(dynamic_cast<scriptimport::TPSImport_XmlStr*>(engine.Plugins[21]), nullptr);
  EXPECT_NE(dynamic_cast<scriptimport::TPSImport_pFIBProps*>(engine.Plugins[22]), nullptr);
  EXPECT_NE(dynamic_cast<scriptimport::TPSImport_FIBDatabase*>(engine.Plugins[23]), nullptr);
  EXPECT_NE(dynamic_cast<scriptimport::TPSImport_pFIBDatabase*>(engine.Plugins[24]), nullptr);
  EXPECT_NE(dynamic_cast<scriptimport::TPSImport_pFIBScript*>(engine.Plugins[25]), nullptr);
  EXPECT_NE(dynamic_cast<scriptimport::TPSImport_IB_Services*>(engine.Plugins[26]), nullptr);
  EXPECT_NE(dynamic_cast<scriptimport::TPSImport_MyDatasets*>(engine.Plugins[27]), nullptr);
  EXPECT_NE(dynamic_cast<scriptimport::TPSImport_MyAdo*>(engine.Plugins[28]), nullptr);
  EXPECT_NE(dynamic_cast<scriptimport::TPSImport_DBVals*>(engine.Plugins[29]), nullptr);
}

// The owner's count follows the engine's list. A call after clearing leaves 30 owned, not 60. A
// call on a full list leaves 60 owned and 60 listed.
TEST(TaskScriptLists, TwiceOnAnEmptiedCollectionLeavesThePresentCount) {
  Engine engine;
  lists::TaskScriptPlugins owner;
  lists::AddTaskScriptPlugins(engine, owner);
  // Clearing removes only the engine's pointers. The plug-ins stay with the owner until the next
  // AddTaskScriptPlugins call.
  engine.Plugins.clear();
  lists::AddTaskScriptPlugins(engine, owner);
  EXPECT_EQ(engine.Plugins.size(), lists::TaskScriptPluginNames().size());
  // The dropped ones were freed, not kept beside the new ones.
  EXPECT_EQ(owner.OwnedCount(), lists::TaskScriptPluginNames().size());
  // Not emptied: the engine lists both sets, and both stay alive.
  lists::AddTaskScriptPlugins(engine, owner);
  // 2 * 30 = 60 entries, because the second set is appended after the first.
  EXPECT_EQ(engine.Plugins.size(), 2 * lists::TaskScriptPluginNames().size());
  EXPECT_EQ(owner.OwnedCount(), engine.Plugins.size());
}


// Each declaration is taken from a different list: the class library (TStringList, TComponent,
// TStringStream), the wide string lists, Graphics (TFont, TColor, TPenStyle), the date routines,
// the OLE functions and the runtime functions. Setting Sorted after CommaText sorts 'b,a' into
// 'a,b'. Position fmOpenRead + 1 starts reading at index 1 of 'xyz', so ReadString(9) returns only
// the two bytes left, 'yz'.
TEST_F(TaskEngine, ScriptsSeeEveryListsDeclarations) {
  ASSERT_TRUE(Compile(R"(
var SL: TStringList; W: TLMDStrings; S: TLMDString; F: TFont; C: TComponent; M: TStringStream;
  Pen: TPenStyle; Col: TColor; D: TDateTime; O: IDispatch;
begin
  SL := TStringList.Create;
  SL.CommaText := 'b,a';
  SL.Sorted := True;
  Log(SL.CommaText);
  SL.Free;
  W := TLMDWideStringList.Create;
  S := 'wide';
  W.Add(S);
  Log(W.Strings[0]);
  W.Free;
  F := TFont.Create; F.Color := clNavy; Col := F.Color; F.Free;
  Log(IntToStr(Col));
  C := TComponent.Create(nil); C.Name := 'Task'; Log(C.Name); C.Free;
  M := TStringStream.Create('xyz'); M.Position := fmOpenRead + 1; Log(M.ReadString(9)); M.Free;
  Pen := psDash;
  D := EncodeDate(2024, 2, 29);
  Log(FormatDateTime('yyyy-mm-dd', D));
  try
    O := CreateOleObject('Word.Application');
  except
    Log('ole refused');
  end;
  Log(ServiceExeName + ' ' + WideCopy('library', 1, 3));
end.)")) << Messages();
  // Execute runs the program that Compile just produced, with the fixture's execution imports and
  // Log bound.
  ASSERT_TRUE(engine.Execute()) << engine.RuntimeErrorLine();
  // clNavy reads back as 8388608. CreateOleObject raises, so the except branch logs 'ole refused'.
  // WideCopy('library', 1, 3) gives 'lib'.
  EXPECT_EQ(log, (Names{"a,b", "wide", "8388608", "Task", "yz", "2024-02-29", "ole refused", "corvanta.exe lib"}));
}

// The task compiler's engines start from the declarations the lists make
// once per process: the same image, failures and results as declaring them.
TEST_F(TaskEngine, TheListsDeclarationSetCompilesAsTheListsDo) {
  // The same text is compiled twice: once by the fixture's engine with its own compile imports,
  // and once against the prebuilt declaration set.
  const char* text = R"(
var SL: TStringList; W: TLMDWideStringList; F: TFont; D: TDateTime;
begin
  SL := TStringList.Create; SL.CommaText := 'b,a'; SL.Sorted := True; Log(SL.CommaText); SL.Free;
  W := TLMDWideStringList.Create; W.Add('wide'); Log(W.Strings[0]); W.Free;
  F := TFont.Create; F.Color := clNavy; Log(IntToStr(F.Color)); F.Free;
  D := EncodeDate(2024, 2, 29); Log(FormatDateTime('yyyy-mm-dd', D));
  try
    raise EConvertError.Create('no number');
  except
    on E: Exception do Log(E.ClassName + ': ' + E.Message);
  end;
end.)";
  ASSERT_TRUE(Compile(text)) << Messages();
  ASSERT_TRUE(engine.Execute()) << engine.RuntimeErrorLine();
  // The five lines of the first run become the reference for both runs on the shared engine. The
  // fifth line is 'EConvertError: no number'.
  Names expected = log;
  EXPECT_EQ(expected.size(), 5u);

  // Asking for Declarations twice must return the same shared_ptr. That shows the set is built
  // once and then handed out, not rebuilt on each call.
  lists::InstallTaskCompilerLists();
  std::shared_ptr<const DeclarationSet> set = engine::InstalledTaskScriptLists()->Declarations();
  ASSERT_TRUE(set);
  EXPECT_EQ(set, engine::InstalledTaskScriptLists()->Declarations()) << "made once";
  // This engine has no OnCompImport. Its declarations come only from the installed set, while its
  // plug-ins and execution imports match the fixture's.
  Engine shared;
  lists::TaskScriptPlugins owner2;
  lists::AddTaskScriptPlugins(shared, owner2);
  shared.Declarations = set;
  shared.OnExecImport = [](Engine& e) { lists::RegisterTaskExecImports(nullptr, e, e.ClassImporter()); };
  shared.OnCompile = [this](Engine& e) { DeclareLog(e); };
  shared.Script = text;
  ASSERT_TRUE(shared.Compile());
  // The same program; an engine's own compile numbers the types it
  // declares on the way in the order the script reaches them.
  auto natives = [](const Engine& e) {
    std::vector<std::string> names;
    for (auto& n : e.GetProgram()->natives) names.push_back(n.name);
    return names;
  };
  EXPECT_EQ(natives(shared), natives(engine));
  // Declarations that fail while the lists run must fail the same way when taken from the set.
  EXPECT_EQ(shared.DeclareFailures(), engine.DeclareFailures());
  log.clear();
  ASSERT_TRUE(shared.Execute()) << shared.RuntimeErrorLine();
  EXPECT_EQ(log, expected);
  // And the other compile's image runs here as well.
  ASSERT_TRUE(shared.LoadImage(engine.Image())) << shared.ImageError();
  log.clear();
  ASSERT_TRUE(shared.Execute()) << shared.RuntimeErrorLine();
  EXPECT_EQ(log, expected);
}

// The compiled image is serialized and loaded back into the same engine. Loading runs OnExecImport
// again, which rebinds the lists and Log before the run.
TEST_F(TaskEngine, ImageLoadsAgainWithTheListsBindings) {
  ASSERT_TRUE(Compile(R"(
var L: TLMDWideStringList;
begin
  L := TLMDWideStringList.Create;
  L.Values['a'] := '1';
  Log(L.Values['a']);
  L.Free;
end.)")) << Messages();
  // The image is taken after a successful Compile. Values['a'] := '1' stores the pair a=1, and
  // Values['a'] reads back '1'.
  std::string image = engine.Image();
  ASSERT_TRUE(engine.LoadImage(image)) << engine.ImageError();
  ASSERT_TRUE(engine.Execute()) << engine.RuntimeErrorLine();
  EXPECT_EQ(log, (Names{"1"}));
}

// B serializes its attributes through GetText and C parses them through SetText, so reading
// TaskName from C checks both directions. Loading the image rebinds the class, so binding it twice
// must still leave a working class.
TEST_F(TaskEngine, TaskScriptsBuildTheAttributeBag) {
  // The bag is declared by its plug-in and bound twice (plug-in and list).
  ASSERT_TRUE(Compile(R"(
var B, C: TXmlStr;
begin
  B := TXmlStr.Create;
  B.SetAttr('TaskName', 'Backup');
  C := TXmlStr.Create;
  C.SetText(B.GetText);
  Log(C.GetAttr('TaskName'));
  B.Free;
  C.Free;
end.)")) << Messages();
  const std::string image = engine.Image();
  ASSERT_TRUE(engine.LoadImage(image)) << engine.ImageError();
  ASSERT_TRUE(engine.Execute()) << engine.RuntimeErrorLine();
  EXPECT_EQ(log, (Names{"Backup"}));
}

// Each row sets the two switches on a lone Std plug-in and states whether the text compiles.
// TComponent compiles even with both switches off, so it does not depend on either switch.
TEST(StdPluginSwitches, ClassesAndStreamsFollowTheSwitches) {
  struct Case {
    bool classes, streams;
    const char* text;
    bool compiles;
  } cases[] = {
      {true, true, "var M: TMemoryStream; begin end.", true},
      {true, false, "var M: TMemoryStream; begin end.", false},
      {true, false, "var L: TStringList; begin end.", true},
      {false, false, "var L: TStringList; begin end.", false},
      {false, false, "var C: TComponent; begin C := TComponent.Create(nil); C.Free; end.", true},
  };
  for (auto& c : cases) {
    Engine engine;
    // The plug-in is a local of this iteration, and engine.Plugins holds a pointer to it. Each
    // case therefore starts from a fresh engine and plug-in.
    TIFPS3CE_Std std;
    std.UseClasses = c.classes;
    std.UseStreams = c.streams;
    engine.Plugins = {&std};
    engine.Script = c.text;
    EXPECT_EQ(engine.Compile(), c.compiles) << c.text << " classes=" << c.classes << " streams=" << c.streams;
  }
}

// The run-time function library as a task engine sees it: the type and the
// constant ahead of the routines, and every row of the table called with
// the types it declares (the rows that reach the data folder or the
// registry are bound at load but not run).
TEST_F(TaskEngine, TheFunctionLibrarysTypeConstantAndRoutines) {
  // The process id in the folder name gives each test process its own folder under the temp
  // directory.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("cv_tasklib_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // b.txt holds 'b' followed by the two UTF-8 bytes of 'é', which is 3 bytes. So size logs 3, and
  // the file's text comes back as those same bytes.
  rtl::WriteFileAtomic((dir / "b.txt").string(), "b\xC3\xA9");
  rtl::WriteFileAtomic((dir / "c.dat").string(), "c");
  // WideDelete('abcdef', 2, 3) leaves 'aef', and WideInsert at 2 then gives 'aXYef'. WidePos finds
  // 'LL' at 3 in 'hello'. GetStringBlockNext takes 'a' and leaves 'b;c'. ReplaceText turns both
  // x's into '-'. GenIncrementFilename yields b1.txt. BuildFileList appends b.txt after 'kept' and
  // skips c.dat. The block under never is compiled and bound, but the expected log has no line
  // from it.
  std::string text = R"(
var r: TJclTerminateAppResult; s, rest, d: WideString; L: TLMDWideStringList; M: TMemoryStream;
  size: Int64; c, a, w, dt: TDateTime; isDir, ro, sys, arch, hid, never: Boolean;
begin
  Log(ServiceExeName);
  r := taKill; Log(IntToStr(Ord(taError)) + IntToStr(Ord(taClean)) + IntToStr(Ord(r)));
  s := 'abcdef';
  WideDelete(s, 2, 3); Log(s);
  WideInsert('XY', s, 2); Log(s);
  Log(WideCopy('hello', 2, 3) + IntToStr(WidePos('LL', 'hello')));
  rest := 'a;b;c';
  Log(GetStringBlockNext(rest, ';') + '|' + rest);
  Log(GetNextStringBlock(rest, ';') + '|' + rest);
  Log(IntToStr(GetStringBlockCount('a;b;c', ';')) + GetStringBlockN('a;b;c', ';', 3));
  Log(ReplaceText('aXbx', 'x', '-'));
  if IsTextMatchW('B*', 'abc', 2, False) then Log('match');
  Log(Decompr(Compr('pass')));
  d := ListDir;
  Log(AddBackSlash(RemoveBackSlash(d)) + '|' + RemoveBackSlash('/tmp/'));
  if IsDirectory(d) and not IsDirectory(d + 'b.txt') then Log('folder');
  GetFileProperties(d + 'b.txt', size, c, a, w, isDir, ro, sys, arch, hid);
  Log(IntToStr(size));
  if GetFileDate(d + 'b.txt', dt) and (dt = w) and GetFileCrDate(d + 'b.txt', dt) and (dt > 0) then Log('dates');
  if FileAccesseble(d + 'b.txt') then Log('accessible');
  if GetShellErrorDescr(2) <> '' then Log('described');
  if ForceDirectories(d + 'x/y') and IsDirectory(d + 'x/y') then Log('made');
  Log(GetFromTextFile(d + 'b.txt', True, 1, False));
  Log(Copy(GenIncrementFilename(d + 'b.txt'), Length(d) + 1, 9));
  L := TLMDWideStringList.Create;
  L.Add('kept');
  if BuildFileList(d + '*.txt', $3F, L) then Log(L.CommaText);
  L.Free;
  M := TMemoryStream.Create;
  M.LoadFromFile(d + 'b.txt');
  Log(MemoryStreamToStringAnsi(M));
  Log(MemoryStreamToString(M, True, 1, False));
  M.Free;
  try
    s := MemoryStreamToStringAnsi(nil);
  except
    Log('nil refused');
  end;
  if never then begin
    Log(GetOwnDir + GetSectionsDir);
    BuildEventList(L);
  end;
end.)";
  // The first ListDir token becomes the folder path in quotes with a trailing '/'. Then d +
  // 'b.txt' is a full path, and AddBackSlash(RemoveBackSlash(d)) returns it with one slash.
  text.replace(text.find("ListDir"), 7, "'" + dir.string() + "/'");
  ASSERT_TRUE(Compile(text)) << Messages();
  const std::string image = engine.Image();
  // The run uses the reloaded image, so every routine in the table is reached through the bindings
  // made at load.
  ASSERT_TRUE(engine.LoadImage(image)) << engine.ImageError();
  EXPECT_TRUE(engine.Execute()) << engine.RuntimeErrorLine();
  // The folder is removed before comparing. The expected log still uses dir.string(), which stays
  // valid after removal.
  std::filesystem::remove_all(dir);
  // '012' is the ordinals of taError, taClean and taKill, in the order they are concatenated.
  EXPECT_EQ(log, (Names{"corvanta.exe", "012", "aef", "aXYef", "ell3", "a|b;c", "b|c", "3c", "a-b-", "match", "pass",
                        dir.string() + "/|/tmp", "folder", "3", "dates", "accessible", "described", "made",
                        "b\xC3\xA9", "b1.txt", "kept,b.txt", "b\xC3\xA9", "b\xC3\xA9", "nil refused"}));
}

// The rows that read the data folder's sections are compiled and bound but
// not run here.
TEST_F(TaskEngine, VariableTaskAndDialogRoutinesRun) {
  // messageAnswer is mrCancel, so AskMess returns false and sets cancel. The log therefore reads
  // 'no' then 'cancelled'.
  controls::FakeDialogService dialogs;
  dialogs.messageAnswer = controls::mrCancel;
  ASSERT_TRUE(Compile(R"(
var L, T, H: TLMDWideStringList; cancel, never: Boolean;
begin
  Writeln('nowhere');
  SendMessageToSockClient('12', 'nowhere');
  Log(IntToStr(GetRunningTasksCount));
  if not IsServiceRunning then Log('no service');
  Log(GetProgVersion);
  Log('[' + GetCurrentSection + GetCurrentTask + ']');
  Log(IntToStr(GetTaskHash('TASKS', '')));
  L := TLMDWideStringList.Create;
  L.Add('kept');
  GetVarsList(L);
  Log(L.CommaText);
  RunTask(5, True);
  ReloadTasks;
  if AskMess('Go on?', 0, 1, cancel, 'Question') then Log('yes') else Log('no');
  if cancel then Log('cancelled');
  ShowMess('Finished', 1, 0, False, '');
  if never then begin
    T := TLMDWideStringList.Create;
    H := TLMDWideStringList.Create;
    GetTasksList(L, T, H);
    GetSectionsList(L);
    GetTasksFromSection('', T, H);
  end;
  L.Free;
end.)")) << Messages();
  const std::string image = engine.Image();
  ASSERT_TRUE(engine.LoadImage(image)) << engine.ImageError();
  // Outside a running task, GetCurrentSection and GetCurrentTask are empty ('[]'), GetTaskHash
  // gives 0, and GetVarsList leaves the list as just 'kept'.
  ASSERT_TRUE(engine.Execute()) << engine.RuntimeErrorLine();
  // Messaging is not started, so RunTask sends nothing and does not wait.
  EXPECT_EQ(log, (Names{"0", "no service", forall::FullVersion, "[]", "0", "kept", "no", "cancelled"}));
  // Both AskMess and ShowMess reach the dialog service, in call order.
  ASSERT_EQ(dialogs.messages.size(), 2u);
  EXPECT_EQ(dialogs.messages[0].Text, u"Go on?");
  EXPECT_EQ(dialogs.messages[0].DefaultButton, controls::mbNo);
  // ShowMess was given an empty title, and the recorded title is the product name.
  EXPECT_EQ(dialogs.messages[1].Title, rtl::AnsiToWide(forall::ProductName));
}

// In a task engine, compiling must fail with a message naming EditAdoConnectionString. The
// designer's lists are what declare it.
TEST_F(TaskEngine, TheConnectionStringEditorIsTheDesignersAlone) {
  const char* text = "var s: WideString; begin if EditAdoConnectionString('c', s) then Log(s); end.";
  EXPECT_FALSE(Compile(text));
  EXPECT_NE(Messages().find("EditAdoConnectionString"), std::string::npos) << Messages();

  Engine form;
  lists::OwnedPlugins plugins;
  lists::AddDesignerPlugins(form, plugins);
  form.OnCompImport = [](Engine& e) { lists::DsnCompImport(e); };
  form.OnExecImport = [](Engine& e) { lists::DsnExecImport(nullptr, e, e.ClassImporter()); };
  form.Script = "var s: WideString; begin s := 'Provider=X'; if EditAdoConnectionString('c', s) then s := ''; "
                "if s <> 'Provider=X' then RaiseException(erCustomError, 'changed'); end.";
  // The script raises erCustomError if s changed, so a successful Execute means the editor left
  // 'Provider=X' untouched.
  ASSERT_TRUE(form.Compile());
  // Without a display the editor cannot be answered: the string stays.
  EXPECT_TRUE(form.Execute()) << form.RuntimeErrorLine();
}

// Check: one table drives both registration halves, so what a script engine
// declares it also binds under the same name; designer-only rows reach only
// engines that register the design halves; every row of the library's table
// names one routine. (The library's rows run in the task lists' tests, whose
// engine declares the types the rows name.)
// The library's table holds every routine of the script API that is built,
// each with its declaration exactly as the API gives it and in the set it
// belongs to; the routines still to be built are listed here.
#include "scriptlib/functions/FunctionRegistration.h"

#include "rtl/Text.h"
#include "script/SysRoutines.h"

#include "ScriptFixture.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

using namespace script;
using scriptlib::ScriptFunction;
using Names = std::vector<std::string>;

namespace {

// A small table of the library's shape: two routines for every script, one
// for the designer only, and one var parameter.
std::vector<std::string> calls;
// Each row pairs a declaration, in the script's own syntax, with a native wrapped by
// scriptlib::Native. The trailing true on the last row marks it as a design row: the task-engine
// test shows that BeginWindowSelect is unknown when only the runtime rows are registered. The
// other two rows leave that field at its default.
const ScriptFunction kTestTable[] = {
    {"function Twice(N: Integer): Integer;", scriptlib::Native([](int32_t n) { return 2 * n; })},
    {"procedure SendKeys(const Keys: WideString; var Sent: Integer);",
     scriptlib::Native([](const std::u16string& keys, int32_t& sent) {
       // Recording each call lets the form-script test check both the order of calls and how many
       // there were, including calls made under different spellings of the name.
       calls.push_back("SendKeys");
       // Writing through the reference is how the var parameter reaches the script's variable. The
       // count is in UTF-16 code units of the u16string, so 'abc' gives 3, 'abcd' gives 4 and the
       // empty string gives 0, the values the first test logs.
       sent = int32_t(keys.size());
     })},
    {"function BeginWindowSelect: Boolean;", scriptlib::Native([] {
       // Twice records nothing, so this entry and the SendKeys entries are the only ones `calls`
       // can hold.
       calls.push_back("BeginWindowSelect");
       // Returning true lets the script's `if BeginWindowSelect then` branch run, so Twice(21) is
       // reached and logged.
       return true;
     }),
     true},
};

// An engine set up as the designer's form-script engine (design rows too) or
// as a task engine (the runtime rows only), over the test table.
struct TableEngine : ScriptFixture {
  // Installs the engine's hooks, so each test calls it before Compile or Run. It also empties
  // `calls`, which lives at namespace scope and would otherwise keep the entries of an earlier
  // test.
  void SetUpWith(bool designer) {
    calls.clear();
    // The compile-time half. The false pass declares the rows every engine gets, and in designer
    // mode a second pass with true adds the design rows. Both passes read the same table, so a
    // name declared here is the name bound in OnExecImport.
    engine.OnCompImport = [designer](Engine& e) {
      // Runs for both kinds of engine, so Twice and SendKeys are declared for every script.
      scriptlib::DeclareFunctions(e, kTestTable, false);
      if (designer) scriptlib::DeclareFunctions(e, kTestTable, true);
    };
    // Captures `this` because BindLog belongs to the fixture. It captures the same `designer` flag
    // as the compile hook, so the bound rows match the declared rows exactly. If the flags
    // differed, a script could compile against a design row that then has no binding at load.
    engine.OnExecImport = [this, designer](Engine& e) {
      scriptlib::BindFunctions(e, kTestTable, false);
      // Only in designer mode, mirroring the second DeclareFunctions pass. A task engine therefore
      // has no binding for BeginWindowSelect.
      if (designer) scriptlib::BindFunctions(e, kTestTable, true);
      // Log is bound alongside the table's rows so that the scripts' Log calls resolve at run
      // time. The test's `log` vector is what the assertions read back.
      BindLog(e);
    };
    // Log is declared in the OnCompile hook rather than in the import hook that declares the
    // table's rows.
    engine.OnCompile = [this](Engine& e) { DeclareLog(e); };
  }
};

}  // namespace

// Runs one script against the designer setup. It calls the design row, the plain row and the
// var-parameter row, and it spells SendKeys three ways to show that name lookup ignores case.
TEST_F(TableEngine, FormScriptsSeeTheDesignRowsAndAnySpellingOfANameCallsIt) {
  // Designer mode, so both passes of Declare and Bind run and BeginWindowSelect is known.
  SetUpWith(true);
  // ASSERT rather than EXPECT, because the log checks below mean nothing if the script did not
  // run. RuntimeErrorLine is streamed to show where a failing run stopped.
  ASSERT_TRUE(Run(R"(
var n: Integer;
begin
  if BeginWindowSelect then Log(IntToStr(Twice(21)));
  SendKeys('abc', n); Log(IntToStr(n));
  SENDKEYS('abcd', n); Log(IntToStr(n));
  sendkeys('', n); Log(IntToStr(n));
end.)")) << engine.RuntimeErrorLine();
  // Traced: BeginWindowSelect returns true, and Twice(21) gives 42. SendKeys then sets n to 3 for
  // 'abc', 4 for 'abcd' and 0 for ''. Each value is logged right after its call.
  EXPECT_EQ(log, (Names{"42", "3", "4", "0"}));
  // BeginWindowSelect appears once and SendKeys three times. The upper-case and lower-case
  // spellings reached the same native, not a separate or missing routine.
  EXPECT_EQ(calls, (Names{"BeginWindowSelect", "SendKeys", "SendKeys", "SendKeys"}));
}

// Task mode registers only the rows whose design flag is false. The design row must be unknown at
// compile time, while the runtime rows still compile and run.
TEST_F(TableEngine, TaskScriptsDoNotKnowTheDesignRows) {
  // Without designer mode, neither the true pass of DeclareFunctions nor that of BindFunctions
  // runs.
  SetUpWith(false);
  // Fails at compile time, not at run time: the name was never declared, so the compiler rejects
  // it before any binding matters.
  EXPECT_FALSE(Compile("begin BeginWindowSelect; end."));
  // Checks the failure reason, so that some other compile error cannot pass this test. Messages()
  // is streamed so the actual text shows on mismatch.
  EXPECT_NE(Messages().find("Unknown identifier 'BeginWindowSelect'"), std::string::npos) << Messages();
  // The runtime rows still work after the failed compile: Twice(2) returns 4.
  EXPECT_TRUE(Run("begin Log(IntToStr(Twice(2))); end.")) << engine.RuntimeErrorLine();
  // Only one entry is present, because the failed script never ran.
  EXPECT_EQ(log, (Names{"4"}));
}

// Compiles, saves the image, then loads and executes it. The run-time half of registration alone
// must then supply every routine the script names, since no compile happens on the load path.
TEST_F(TableEngine, ACompiledScriptLoadsAgainFromTheBindingsAlone) {
  // Designer mode, though the script uses only runtime rows. The load path therefore binds both
  // passes, as the compile path declared them.
  SetUpWith(true);
  // Traced: SendKeys('xy', n) sets n to 2, and Twice(2) returns 4, so "4" is expected once.
  ASSERT_TRUE(Compile("var n: Integer; begin SendKeys('xy', n); Log(IntToStr(Twice(n))); end.")) << Messages();
  // Taken right after Compile, before anything has run.
  const std::string image = engine.Image();
  // The run-time half runs again at load: every name the script uses is
  // found among the bindings the table made.
  ASSERT_TRUE(engine.LoadImage(image)) << engine.ImageError();
  // Executes the loaded image. The single "4" in the log shows the script ran once, here, and not
  // during Compile.
  ASSERT_TRUE(engine.Execute()) << engine.RuntimeErrorLine();
  // A wrong or missing binding would have failed LoadImage or Execute above, or produced a
  // different number.
  EXPECT_EQ(log, (Names{"4"}));
}

// Runs over the library's real table, not the test table. It checks only the shape of each row;
// the declarations themselves are checked against the API list further down.
TEST(ScriptFunctionTable, EveryRowNamesOneRoutineOnce) {
  std::set<std::string> seen;
  for (const ScriptFunction& f : scriptlib::ScriptFunctionTable()) {
    // DeclaredRoutineName pulls the routine's name out of the declaration text. The API test
    // compares its result with upper-cased names, so the name comes back upper-cased.
    const std::string name = DeclaredRoutineName(f.declaration);
    // An empty name means the declaration could not be read as a routine.
    EXPECT_FALSE(name.empty()) << f.declaration;
    // A false `second` from insert means an earlier row gave the same name. Because names are
    // upper-cased, two rows differing only in case also count as declared twice.
    EXPECT_TRUE(seen.insert(name).second) << "declared twice: " << name;
    // A row whose native is empty would declare a routine that nothing can bind.
    EXPECT_TRUE(bool(f.native)) << name;
  }
}

namespace {

// Holds only the declaration text. Whether a routine is designer-only comes from the separate
// kDesignerOnly set, not from this struct.
struct ApiRoutine {
  const char* declaration;
};

// Every routine of the script API as scripts see it, by family.
const ApiRoutine kApi[] = {
    // Files
    {"function BuildFileList(const Path: WideString; const Attr: Integer; const List: TLMDWideStrings): Boolean;"},
    {"function RemoveBackSlash(const Dir: WideString): WideString;"},
    {"function AddBackSlash(const Dir: WideString): WideString;"},
    {"function IsDirectory(const FileName: WideString): Boolean;"},
    {"procedure GetFileProperties(FileName: WideString; var FileSize: int64; var CreationTime,LastAccessTime,LastWriteTime: TDateTime; var IsDirectory,IsReadOnly,IsSysFile,IsArchive,IsHidden: boolean);"},
    {"function GetFileDate(FileName: WideString; var Dt: TDateTime): boolean;"},
    {"function GetFileCrDate(FileName: WideString; var Dt: TDateTime): boolean;"},
    {"function FileAccesseble(fn: WideString): boolean;"},
    {"function GetShellErrorDescr(Res: integer): WideString;"},
    {"function ForceDirectories(Dir: WideString): Boolean;"},
    {"function GenIncrementFilename(Filename: WideString): WideString;"},
    {"function GetFromTextFile(FileName: WideString; IsUnicode: boolean; UnicodeFormat: integer; BOM: boolean): WideString;"},
    {"function MemoryStreamToString(ms: TMemoryStream; IsUnicode: boolean; UnicodeFormat: integer; BOM: boolean): string;"},
    {"function MemoryStreamToStringAnsi(ms: TMemoryStream): string;"},
    {"procedure GetFilesList(const Dir, IncludeFiles, ExcludeFiles: WideString; Files: TLMDWideStringList; IncludeSubDirs: boolean; SortMode: integer);"},
    {"procedure GetDirsList(const Dir: WideString; Dirs: TLMDWideStringList; DontIncludeSubDirs: boolean);"},
    {"function DeleteFileFolder(const fls: WideString; UseRecycleBin: boolean; var ErrDescr: WideString): boolean;"},
    {"function DeleteEmptyFolders(const Dir: WideString; var ErrDescr: WideString): boolean;"},
    {"procedure GetFileFromDir(const Dir, IncludeFiles, ExcludeFiles: WideString; ByWhatAttr, FirstLast: byte; var Fullname, Filename: WideString; DontIncludeSubDirs: boolean);"},
    {"procedure GetTopDirsList(const DirName: WideString; Dirs: TLMDWideStringList);"},
    {"function ExtractFileName(const FileName: WideString): WideString;"},
    {"function ExtractFileNameWOext( const Path : WideString ) : WideString;"},
    {"function ExtractFileDir(const FileName: WideString): WideString;"},
    {"function ExtractFilePath(const FileName: WideString): WideString;"},
    {"function ExtractFileExt(const FileName: WideString): WideString;"},
    {"function ExtractFileDrive(const FileName: WideString): WideString;"},
    {"function RenameFile(const OldName, NewName: string): Boolean;"},
    {"function SetFileDateTime(Filename: WideString; DateTime: WideString; Kind: integer): boolean;"},
    {"function FileExists(const FileName: WideString): Boolean;"},
    {"function DirectoryExists(const Name: WideString): Boolean;"},
    {"function WideIncludeTrailingBackslash(const S: WideString): WideString;"},
    {"function GetTempFilename: WideString;"},
    {"function GetCurrentDir: WideString;"},
    {"function GetOwnDir: WideString;"},
    {"function GetSectionsDir: WideString;"},
    {"function ExamDiff(srcFileName, destFileName: WideString; IgnoreCase, IgnoreBlanks: boolean; var srcDiff, destDiff: WideString; var linesAdd, linesMod, linesDel: integer): boolean;"},
    {"function FileCRC32(const FileName: WideString; var Err: WideString): Cardinal;"},
    {"function FileMD5(const FileName: WideString; var Err: WideString): WideString;"},
    // Drives
    {"procedure BuildFreeDrivesList(sl: TLMDWideStrings);"},
    {"procedure BuildDrivesList(sl: TLMDWideStrings; DriveType: longword);"},
    {"function GetDrvType(Drive: string): integer;"},
    {"function OpenCD(Drive : WideChar; DoOpen: boolean) : Boolean;"},
    {"function GetDriveInfoLabel (DriveName:WideString):WideString;"},
    {"function GetDriveInfoSerialNo (DriveName:WideString):WideString;"},
    {"function GetDriveInfoFileSystem (DriveName:WideString):WideString;"},
    {"function CheckDisc(DriveName:WideString):Boolean;"},
    {"function CD_Lock(Locked:Boolean; DriveLetter:WideString):Boolean;"},
    {"function DiskSize(Drive: Byte): Int64;"},
    {"function DiskFree(Drive: Byte): Int64;"},
    {"function GetDriveInfoTotalBytes(Drive: string): Int64;"},
    {"function GetDriveInfoFreeBytes(Drive: string): Int64;"},
    {"function GetDriveInfoFlags(Drive: string): DWORD;"},
    {"function USBSafeRemove(DriveLetter: WideString; var Res: WideString): boolean;"},
    // Text
    {"function SysErrorMessage(ErrorCode: Integer): string;"},
    {"function ConvertToEng(s: WideString; From, Eng: TLMDWideStrings): WideString;"},
    {"function WideLength(Str: WideString): integer;"},
    {"function WideTrim(Str: WideString): WideString;"},
    {"function MyVarToStr(v: variant): WideString;"},
    {"function WriteTextLog(const FileName: WideString; Mess: WideString; WriteNow: boolean; DontWriteCaret: boolean; IsUnicode: boolean; UnicodeFormat: integer; BOM: boolean): boolean;"},
    {"function SearchText(SearchFor, Messag, ADelimBtMatches: WideString;Regular, WholeLine: boolean; Filename: WideString;   InFile, IsFileUnicode: boolean; UnicodeFormat: integer; BOM, RetAllMatches: boolean; var AllMatches, AllMatchesPositions: WideString; var MatchesCount: integer; var AllLines: WideString): boolean;"},
    {"function StringToInt(st: string): integer;"},
    {"function RightIntToStr(st: string): string;"},
    {"function ReplaceText2(const SourceString, FindString, ReplaceString: WideString; const CaseSensitive: boolean): WideString;"},
    {"function ReplaceText2InFile(const FindString, ReplaceString: WideString; const CaseSensitive: boolean; const Filename: WideString; UnicodeFile: boolean; UnicodeFormat: integer; BOM: boolean; var Success: boolean): WideString;"},
    {"function ObjectToInteger(Obj: TObject): integer;"},
    {"procedure WriteStrToStream(const Stream: TStream; Value: String);"},
    {"function Clipboard2Text: WideString;"},
    {"function Text2Clipboard(const S: WideString): Boolean;"},
    {"function TranslitRus2Lat(const Str: string): string;"},
    {"function MyFormatDateTime(DateTimeText: WideString; DateFormat, DateSep, TimeFormat, TimeSep: WideString; var DateTime: TDateTime): boolean;"},
    {"function WeekNumber(DateTime: TDateTime): Integer;"},
    {"function GetCPFromID(Value: String): TMimeChar;"},
    {"function StrOemToAnsi(const S: String): String;"},
    {"function StrAnsiToOem(const S: String): String;"},
    {"function Abs(X: double): double;"},
    {"function WideUpperCase(const S: WideString): WideString;"},
    {"function WideLowerCase(const S: WideString): WideString;"},
    {"function Random(Range: Integer): integer;"},
    {"function CharsetConversion(const Value: String; CharFrom: TMimeChar; CharTo: TMimeChar): String;"},
    {"function CharsetConversionToWide(a: String; CharFrom: TMimeChar): WideString;"},
    {"function DecimalSeparator: string;"},
    {"function Frac(X: Extended): Extended;"},
    {"function SimpleRoundTo(AValue: Double; ADigit: integer): Double;"},
    {"procedure SetIdealCharset(AIdealChar: TMimeChar);"},
    {"function WideCopy(const S : WideString; SPos, SLen : integer) : WideString;"},
    {"function WidePos(const Substr, S : WideString) : integer;"},
    {"procedure WideInsert(Text : WideString; var S : WideString; SPos : integer);"},
    {"procedure WideDelete(var S : WideString; SPos, SLen : integer);"},
    {"function GetStringBlockCount(TextString, TextSep: WideString): integer;"},
    {"function GetStringBlockN(TextString, TextSep: WideString; Index: integer): WideString;"},
    {"function GetStringBlockNext(var TextString: WideString; TextSep: WideString): WideString;"},
    {"function GetNextStringBlock(var TextString: WideString; TextSep: WideString): WideString;"},
    {"function ReplaceText(const SourceString, FindString, ReplaceString: WideString): WideString;"},
    {"function IsTextMatchW(const Substr, S: WideString; const Index: Integer; const CaseSensitive: Boolean): Boolean;"},
    {"function Compr(s: WideString): WideString;"},
    {"function DeCompr(s: WideString): WideString;"},
    {"function HTML2Text(HtmlStr: WideString): WideString;"},
    // Variables
    {"procedure SetVariable(AVarName, AValue: WideString; AIsGlobal: byte; ATaskExecGuid: WideString; StoreInFile: boolean; Tp: integer);"},
    {"function GetVarValue(AVarName: WideString; ATaskExecGuid: WideString): WideString;"},
    {"function GetVarValueInt(AVarName: WideString; ATaskExecGuid: WideString): int64;"},
    {"function GetVarValueDbl(AVarName: WideString; ATaskExecGuid: WideString): double;"},
    {"function GetVarValueBool(AVarName: WideString; ATaskExecGuid: WideString): boolean;"},
    {"function GetVarValueDate(AVarName: WideString; ATaskExecGuid: WideString): TDateTime;"},
    {"function SetObVariable(AVarName, AVarType: WideString; AObj: TObject; AIsGlobal: byte; ATaskExecGuid: WideString; var ErrorDescription: WideString): boolean;"},
    {"function GetObVarValue(AVarName, AVarType: WideString; ATaskExecGuid: WideString): TObject;"},
    {"procedure FreeObVariable(AVarName, AVarType: WideString; AIsGlobal: byte; ATaskExecGuid: WideString);"},
    {"procedure GetVarsList(st: TLMDWideStrings);"},
    {"function InputVar(Caption: WideString; Tp: integer; DefaultValue: WideString; IsDropDown:boolean; DropDownVals: WideString; IsFolder, IsFile: boolean; FileMasks: WideString; AllowTime, IsMultiline, ListOfFiles: boolean; TaskExecGUID: WideString): boolean;"},
    {"function ShowInputVars(TaskExecGUID, TaskName: WideString): boolean;"},
    {"function GetInputVarRes(TaskExecGUID: WideString; Index: integer): WideString;"},
    {"procedure ClearInputVars(TaskExecGUID: WideString);"},
    // Tasks
    {"function IsServiceRunning: boolean;"},
    {"procedure GetTasksList(SectionNames, TaskNames, TaskGUIDHashes: TLMDWideStrings);"},
    {"procedure GetSectionsList(SectionNames: TLMDWideStrings);"},
    {"procedure GetTasksFromSection(SectionName: Widestring; TaskNames, TaskGUIDHashes: TLMDWideStrings);"},
    {"function GetTaskHash(SectName, TaskName: WideString): integer;"},
    {"function GetCurrentSection: WideString;"},
    {"function GetCurrentTask: WideString;"},
    {"procedure Writeln(s: string);"},
    {"procedure SendMessageToSockClient(ATaskHash: string; AMessage: string);"},
    {"procedure RunTask(TaskHash: integer; DoWait: boolean);"},
    {"function GetRunningTasksCount: integer;"},
    {"function GetProgVersion: WideString;"},
    {"procedure ReloadTasks;"},
    {"procedure PostTaskToUI(MsgCode: integer; TaskHash: integer);"},
    {"procedure PostTaskToTray(MsgCode: integer; TaskHash: integer; Param1: integer);"},
    {"procedure PostStringToUI(MsgCode: integer; Str: string; Param1, Param2: integer);"},
    {"procedure PostStringToCurrentUI(MsgCode: integer; Str: string; Param1: integer);"},
    {"procedure PostStringToTray(MsgCode: integer; Str: string; Param1: integer);"},
    {"procedure PostToTray(MsgCode: integer);"},
    {"procedure PostStringToNotif(MsgCode: integer; Str: string; Index: integer);"},
    {"function GetPopupIndex(PopupInfo: WideString; var ErrDescr: WideString): integer;"},
    // Processes
    {"function TerminateApp(ProcessID: DWORD; Timeout: Integer; var Res: WideString): TJclTerminateAppResult;"},
    {"function GetPidFromWnd(Wnd: HWND): DWORD;"},
    {"function GetMainAppWndFromPid(PID: DWORD): HWND;"},
    {"function RunningProcessCount(ProcessName: WideString; FullPath: boolean; PID, Delim: WideString; var PIDs: WideString): integer;"},
    {"function RunningProcessesList(const List: TLMDWideStrings; FullPath: Boolean): Boolean;"},
    {"procedure ProcessMessages;"},
    {"function FileExecuteWait(const FileName, Params, StartDir: WideString; InitialState: integer; Wait: boolean; Priority: integer; var PID: LongWord; var Success: boolean; WaitInput: boolean): Integer;"},
    {"function FileExecuteWait2(const FileName, Params, StartDir: WideString; InitialState: integer; Wait, Console: boolean; Priority: integer; var PID: LongWord; var Success: boolean; var ConsoleOut, ErrDescr: WideString; WaitInput: boolean): Integer;"},
    {"function OpenObject(Value: string): Boolean;"},
    {"function GetAppHandle: HWND;"},
    {"function SendCtrlAltDel(var ErrDescr: WideString; StrSendKeys: WideString): boolean;"},
    {"function GetPidFromProcessName(const ProcessName: WideString): DWORD;"},
    // Windows
    {"function ActiveWindowParams(var WindowClassName, WindowTitle, ProcessName: WideString; var PID: DWORD): boolean;"},
    {"function WindowParams(Wnd: THandle; var WindowClassName, WindowTitle, ProcessName: WideString; var PID: DWORD): boolean;"},
    {"function CaptureRegion(const Left,Top,Right,Bottom: integer; var Filename: WideString; IsActiveWin, IsIncrement: boolean; WinHandle: Integer; BlackWhite, MonitorIdx: integer): boolean;"},
    {"function GetMousePos(var x,y: longint): boolean;"},
    {"procedure GetVisibleWindows(List: TLMDWideStrings; OnlyVisible: boolean);"},
    {"function winmsg_SendMouse(h: hwnd; act: integer; x: integer; y: integer): boolean;"},
    {"function winmsg_SetWindowPos( Handle: HWND; x, y, w, h: Integer ): Boolean;"},
    {"function winmsg_SetWindowMenu( Handle: HWND; Act: Integer ): Boolean;"},
    {"procedure BeginWindowSelect(Button : TMouseButton; CurButton: TElPopupButton);"},
    {"function EndWindowSelect: HWND;"},
    {"procedure BeginPosSelect(Button : TMouseButton; CurButton: TElPopupButton);"},
    {"function EndPosSelect: TPoint;"},
    {"function SendKeys(SendKeysString : WideString; Wait : Boolean; Wnd: HWND; DoBlockInput: boolean) : Boolean;"},
    {"function AppActivate(const WindowName, ClassName : WideString): boolean;"},
    {"function WindowActivate(WindowHandle : HWND) : boolean;"},
    {"function SetForegroundWindow98(Wnd: HWND): boolean;"},
    // Dialogs
    {"procedure ShowMess(s: WideString; IconType: integer; Timeout: word; InTray: boolean; Title: string);"},
    {"function AskMess(s: WideString; Timeout: word; YesNo: integer; var Cancel: boolean; Title: string): boolean;"},
    {"function EditAdoConnectionString(ACaption: string; var ConString: WideString): Boolean;"},
    // System
    {"procedure GetServicesList(srvNames, srvDisplayNames: TStrings; CompName: string);"},
    {"procedure GetLocalesList(const List: TStrings);"},
    {"function IsWinXP_UP: Boolean;"},
    {"function IsWinNT: Boolean;"},
    {"procedure AddNTEventEntry(EventLog: string; EventType : byte; EventCategory, EventID : DWORD; Strings : TStrings);"},
    {"function Win32Platform: integer;"},
    {"function Win32MajorVersion: integer;"},
    {"function Win32MinorVersion: integer;"},
    {"function Win32BuildNumber: integer;"},
    {"function Win32CSDVersion: string;"},
    {"procedure SystemParametersInfo(Action, Param: Cardinal; var IntRes: integer; WinIni: Cardinal);"},
    {"function ProgramFilesFolder: string;"},
    {"function WindowsFolder: string;"},
    {"function WindowsSystemFolder: string;"},
    {"function WindowsTempFolder: string;"},
    {"function DesktopFolder: string;"},
    {"function PersonalFolder: string;"},
    {"function InternetCacheFolder: string;"},
    {"function CookiesFolder: string;"},
    {"function HistoryFolder: string;"},
    {"function AllUsersFolder: string;"},
    {"function GetNewbieFolder: WideString;"},
    {"function LocalComputerName: string;"},
    {"function LocalUserName: string;"},
    {"function DomainName: string;"},
    {"function WindowsVersionString: string;"},
    {"function NProductTypeString: string;"},
    {"function WindowsServicePackVersionString: string;"},
    {"function SetVolume(DeviceName: WideString; DeviceType: Integer; Level: Integer; var ErrStr: WideString): Boolean;"},
    {"function DoWakeUp(WakeMode: integer; DT: TDateTime): boolean;"},
    {"function RegistryReadMULTI_SZ(Reg: TRegistry; Subkey, VarName: string): string;"},
    {"function GetFileVersion(FileName: WideString): WideString;"},
    {"function PlayAudio(FileName: WideString): boolean;"},
    {"function CurPlaySound(Sound: WideString; fdwSound: DWORD): boolean;"},
    {"Procedure DefragMemory(Const MemoryLimit: Integer);"},
    {"function BuildEventList(sl: TLMDWideStrings): boolean;"},
    // Printing
    {"procedure PrintFile(Filename, Printer: WideString; Wait: boolean);"},
    {"function GetDefaultPrinterName: string;"},
    {"function SetDefaultPrinter(PrinterName: string): Boolean;"},
    {"procedure FillPrintersList(sl: TStringList);"},
    {"function GetPrinterSpec(PrinterIndex: integer): string;"},
    // Network
    {"function NetworkDriveConnect(const RemoteComputer, RemotePath, UserName, Password, LocalPath: WideString; RestoreConnection: boolean; var ErrStr: WideString): boolean;"},
    {"function NetworkDriveDisconnect(const LocalPath: WideString; Force: boolean; var ErrStr: WideString): boolean;"},
    {"function ToSysLog(const SyslogServer: string; Facil: Byte; Sever: integer; const Content: string): Boolean;"},
    {"function GetMacAddress(const AServerName : string) : string;"},
    {"procedure WakeOnLan(MAC, IP: string);"},
    {"function GetLocalIPAddresses: string;"},
    {"function MySendToRaw(const MailFrom, MailTo, SMTPHost: string; const MailData: TStrings; const Username, Password: string; var Err: string; Secure: integer): Boolean;"},
    {"function HttpPostFile(URL, FieldName, FileName: string; UseProxy: boolean; ProxyHost, ProxyPort, ProxyUser, ProxyPassword: string; Data: TStream; ResultData: TStrings; UsePassword: boolean; User, Password: string): Boolean;"},
    {"function IsCrcEqual(LocFilename: WideString; AFtpSend: TFtpSend; FtpFilename: WideString): boolean;"},
    {"function SendYahooMessage(Host: string; Port: integer; UserName, Password, ProxyHost: string;  ProxyPort: integer; UseProxy, NotVisible: boolean; ToBuddy, Mess: string; var Res: string; ProxyType: string; ProxyAuth: boolean; ProxyUser, ProxyPassword: string): Boolean;"},
    {"function SendMsnMessage(UserName, Password, ProxyHost: string;  ProxyPort: integer; UseProxy: boolean; ToBuddy, Mess: string; var Res: string; ProxyType: string; ProxyAuth: boolean; ProxyUser, ProxyPassword: string): Boolean;"},
    {"function SendAimMessage(UserName, Password, ProxyHost: string;  ProxyPort: integer; UseProxy: boolean; ToBuddy, Mess: string; var Res: string; ProxyType: string; ProxyAuth: boolean; ProxyUser, ProxyPassword: string): Boolean;"},
    {"function SendICQMessage(UIN: integer; Password, ICQServer: string; ICQPort: integer; ProxyHost: string; ProxyPort: integer; UseProxy: boolean; ToUIN: integer; Mess: string;  var Res: string; ProxyType: string; ProxyAuth: boolean; ProxyUser, ProxyPassword: string;  ProxyResolve: boolean): boolean;"},
    {"function SendSkypeMessage(ToBuddy, Mess: string; var Res: string): boolean;"},
    {"function SFTPDownload(Host, Port, User, Password: string; LocalFilename, SFTPFilename, Keyfile: WideString; ASCIIMode: boolean; ProxyMethod: integer; ProxyHost, ProxyPort, ProxyUser, ProxyPassword: string; SFTPv2, SFTPv3, SFTPv4, SFTPv5, SFTPv6: boolean; var Err: WideString): boolean;"},
    {"function SFTPUpload(Host, Port, User, Password: string; LocalFilename, SFTPFilename, Keyfile: WideString; ASCIIMode: boolean; ProxyMethod: integer; ProxyHost, ProxyPort, ProxyUser, ProxyPassword: string; SFTPv2, SFTPv3, SFTPv4, SFTPv5, SFTPv6: boolean; var Err: WideString): boolean;"},
    // Trading
    {"procedure FillOrderTypes(sl: TLMDWideStrings);"},
    {"function PlaceOrder(OrderType, SecurityType: WideString; OrderKind: integer; Symbol, Exchange, Expiry, Quantity, Price, Aux, Currency: WideString; Transmit: boolean; AdvGroup, AdvMethod, AdvPercentage, AdvProfile, GoodAfterTime, GoodTillDate, OrderRef, OCAGroup: WideString; var Err, OrderStatus: WideString): integer;"},
    {"function GetOrders(SecurityType, Delim: WideString; var TempID, Account, Action, AuxPrice, Currency, Exchange, Expiry, LocalSymbol, OCAGroup, OpenClose, OrderRef, OrderOrigin, OrderType, Quantity, Price, Right, SecurityTp, Strike, Symbol, TimeInForce, Transmit, ParentId, BlockOrder, SweepToFill, DisplaySize, TriggerMethod, ExtendedHours, Hidden, PrimaryExchange, ExecutionId, Time, Side, Volume, PermId, Liquidation, Err: WideString): boolean;"},
    {"function GetMarketData(SecurityType: WideString; Symbol, Exchange, Expiry, Quantity, Price, Aux, Currency: WideString; var Err: WideString; var BidPrice, AskPrice, LastPrice: double; var BidSize, AskSize, LastSize, Volume: integer): boolean;"},
};

// Only a pattern's form scripts see these.
const std::set<std::string> kDesignerOnly = {"EditAdoConnectionString", "FillPrintersList", "GetPrinterSpec",
                                             "BeginWindowSelect",       "EndWindowSelect",  "BeginPosSelect",
                                             "EndPosSelect"};

}  // namespace

// Every row is a routine of the API with the API's declaration, in the set
// the API puts it in, and every routine of the API is a row. (Names compare
// as the engine compares them, upper-cased.)
TEST(ScriptFunctionTable, HoldsTheApiAsDeclared) {
  // Pins the length of kApi, so adding or removing an entry without updating this count fails here
  // first.
  ASSERT_EQ(std::size(kApi), 224u);
  // Turns the mixed-case names of kDesignerOnly into the upper-cased form DeclaredRoutineName
  // returns. Without it, count(name) would never match. rtl::AsciiUpperCase changes ASCII letters
  // only, which covers these names.
  auto upper = [](const std::set<std::string>& names) {
    std::set<std::string> out;
    for (const std::string& n : names) out.insert(rtl::AsciiUpperCase(std::string_view(n)));
    return out;
  };
  const std::set<std::string> designerOnly = upper(kDesignerOnly);
  // Maps each upper-cased name to its row. A later row with the same name would overwrite an
  // earlier one here; the EveryRowNamesOneRoutineOnce test catches that case.
  std::map<std::string, const ScriptFunction*> rows;
  for (const ScriptFunction& f : scriptlib::ScriptFunctionTable()) rows[DeclaredRoutineName(f.declaration)] = &f;
  std::set<std::string> api;
  // For each API routine in turn, checks four things: its name is not repeated in kApi, a row
  // exists, the row's declaration is identical, and the row's design flag matches kDesignerOnly.
  for (const ApiRoutine& r : kApi) {
    const std::string name = DeclaredRoutineName(r.declaration);
    // ASSERT, because a repeated API name would make the count checks below misleading.
    ASSERT_TRUE(api.insert(name).second) << name;
    auto row = rows.find(name);
    // Streams the missing name, so the failure says which API routine has no row.
    ASSERT_NE(row, rows.end()) << "no row for " << name;
    EXPECT_EQ(std::string(row->second->declaration), r.declaration);
    // The flag must be true exactly when the name is in kDesignerOnly. A runtime routine marked as
    // design fails here, and so does a design routine left visible to task scripts.
    EXPECT_EQ(row->second->designOnly, designerOnly.count(name) == 1) << name;
  }
  // The reverse direction: every row's name must be in the API set, so the table holds no extra
  // routines. Together with the loop above, this makes the table's names and the API's names the
  // same set.
  for (const auto& [name, row] : rows) EXPECT_EQ(api.count(name), 1u) << name << " is no routine of the API";
}

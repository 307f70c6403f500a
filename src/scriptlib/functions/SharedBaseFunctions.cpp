// The library's rows whose native routines are the shared base's (file
// listing and properties, wide text pieces, string blocks, compression,
// text files and memory streams, events, variables and input variables,
// messages to the product's other programs and pop-ups).
#include "scriptlib/functions/FunctionFamilies.h"

#include "forall/FileDeletion.h"
#include "forall/FileRoutines.h"
#include "forall/InputVars.h"
#include "forall/Messaging.h"
#include "forall/PasswordForms.h"
#include "forall/PopupClient.h"
#include "forall/ProductInfo.h"
#include "forall/TextRoutines.h"
#include "forall/VarManager.h"
#include "scriptlib/ParkedObjects.h"
#include "classes/Classes.h"
#include "classes/ClassesUnit.h"
#include "classes/WideStrings.h"
#include "script/SysRoutines.h"

#include <vector>

namespace scriptlib {

namespace {

using std::u16string;
using W = const std::u16string&;
using classes::TLMDWideStrings;
using classes::TMemoryStream;
using classes::TObject;
using forall::WideString;

// ORDER: the declaration set's order within the family.
std::span<const ScriptFunction> Rows() {
  // A static array, built once and alive for the whole run, so the span it converts to on return
  // never dangles. Each Native lambda takes the script's parameters in declared order and converts
  // results where needed to the types scripts see: u16string for wide text, int32_t or uint32_t
  // for counts and ids, and double for TDateTime.
  static const ScriptFunction kRows[] = {
      {"function BuildFileList(const Path: WideString; const Attr: Integer; const List: TLMDWideStrings): Boolean;",
       Native([](W path, int32_t attr, TLMDWideStrings* list) {
         // A nil list is the shared base's assertion, as it is for natives.
         if (!list) return forall::BuildFileList(path, attr, nullptr);
         // The shared base fills its own TWideStringList rather than the script's list, and
         // AppendLines copies the names over afterwards.
         rtl::TWideStringList names;
         // The result is kept and returned as is; the names found are copied whether it is true or
         // not.
         bool listed = forall::BuildFileList(path, attr, &names);
         // Nothing here clears the script's list first, unlike BuildEventList below; what becomes
         // of its earlier items is left to AppendLines.
         AppendLines(*list, names);
         return listed;
       })},
      {"function RemoveBackSlash(const Dir: WideString): WideString;",
       Native([](W dir) { return u16string(forall::RemoveBackSlash(dir)); })},
      {"function AddBackSlash(const Dir: WideString): WideString;",
       Native([](W dir) { return u16string(forall::AddBackSlash(dir)); })},
      {"function IsDirectory(const FileName: WideString): Boolean;",
       Native([](W name) { return forall::IsDirectory(name); })},
      {"procedure GetFileProperties(FileName: WideString; var FileSize: int64; var "
       "CreationTime,LastAccessTime,LastWriteTime: TDateTime; var "
       "IsDirectory,IsReadOnly,IsSysFile,IsArchive,IsHidden: boolean);",
       Native([](W name, int64_t& size, double& created, double& accessed, double& written, bool& dir, bool& ro,
                 bool& sys, bool& archive, bool& hidden) {
         // A procedure with nine var outputs. Each reference is bound straight to the script's
         // variable, so GetFileProperties writes the results in place.
         forall::GetFileProperties(name, size, created, accessed, written, dir, ro, sys, archive, hidden);
       })},
      {"function GetFileDate(FileName: WideString; var Dt: TDateTime): boolean;",
       Native([](W name, double& dt) { return forall::GetFileDate(name, dt); })},
      {"function GetFileCrDate(FileName: WideString; var Dt: TDateTime): boolean;",
       Native([](W name, double& dt) { return forall::GetFileCrDate(name, dt); })},
      {"function FileAccesseble(fn: WideString): boolean;",
       Native([](W name) { return forall::FileAccesseble(name); })},
      {"function GetShellErrorDescr(Res: integer): WideString;",
       Native([](int32_t res) { return u16string(forall::GetShellErrorDescr(res)); })},
      {"function GetPidFromProcessName(const ProcessName: WideString): DWORD;",
       // None running is -1, which a DWORD shows as $FFFFFFFF.
       Native([](W name) { return uint32_t(forall::GetPidFromProcessName(name)); })},
      {"procedure SetVariable(AVarName, AValue: WideString; AIsGlobal: byte; ATaskExecGuid: WideString; StoreInFile: "
       "boolean; Tp: integer);",
       Native([](W name, W value, uint8_t scope, W guid, bool storeInFile, int32_t tp) {
         // AIsGlobal arrives as a byte and is passed on as the scope without being narrowed to a
         // flag, so any value from 0 to 255 reaches SetVariable.
         forall::VarManager().SetVariable(name, value, scope, guid, storeInFile, tp);
       })},
      {"function GetVarValue(AVarName: WideString; ATaskExecGuid: WideString): WideString;",
       Native([](W name, W guid) { return u16string(forall::VarManager().GetVarValue(name, guid)); })},
      {"function GetVarValueInt(AVarName: WideString; ATaskExecGuid: WideString): int64;",
       Native([](W name, W guid) { return forall::VarManager().GetVarValueInt(name, guid); })},
      {"function GetVarValueDbl(AVarName: WideString; ATaskExecGuid: WideString): double;",
       Native([](W name, W guid) { return forall::VarManager().GetVarValueDbl(name, guid); })},
      {"function GetVarValueBool(AVarName: WideString; ATaskExecGuid: WideString): boolean;",
       Native([](W name, W guid) { return forall::VarManager().GetVarValueBool(name, guid); })},
      {"function GetVarValueDate(AVarName: WideString; ATaskExecGuid: WideString): TDateTime;",
       Native([](W name, W guid) { return double(forall::VarManager().GetVarValueDate(name, guid)); })},
      {"function SetObVariable(AVarName, AVarType: WideString; AObj: TObject; AIsGlobal: byte; ATaskExecGuid: "
       "WideString; var ErrorDescription: WideString): boolean;",
       Native([](W name, W type, TObject* object, uint8_t scope, W guid, u16string& errorDescription) {
         // ParkedObject turns the script's object into the forall::TOwnedObject that AddObject
         // takes.
         forall::TOwnedObject parked = ParkedObject(object);
         // The message is copied into a forall::WideString so that AddObject can write to it. The
         // copy goes back to the script only on failure, so after a success ErrorDescription keeps
         // what the script passed in.
         WideString error = errorDescription;
         // AddObject takes its arguments in its own order, with the error text before guid and
         // scope and the holder last, unlike the script's declaration.
         bool added = forall::ObjVarManager().AddObject(name, type, error, guid, scope, parked);
         // When AddObject refuses, parked still owns the holder; it is released and deleted as a
         // TObjectHandle here, before the lambda returns.
         if (!added) {
           // The object stays the script's.
           delete static_cast<classes::TObjectHandle*>(parked.release());
           errorDescription = error;
         }
         // The script reads True only when the manager took the object.
         return added;
       })},
      {"function GetObVarValue(AVarName, AVarType: WideString; ATaskExecGuid: WideString): TObject;",
       Native([](W name, W type, W guid) {
         // ParkedObjectOf turns the manager's stored value back into the TObject pointer a script
         // receives. The lookup uses name, type and guid, but no scope.
         return ParkedObjectOf(forall::ObjVarManager().GetObVarValue(name, type, guid));
       })},
      {"procedure FreeObVariable(AVarName, AVarType: WideString; AIsGlobal: byte; ATaskExecGuid: WideString);",
       Native([](W name, W type, uint8_t scope, W guid) { forall::ObjVarManager().RemoveObject(name, type, guid, scope); })},
      {"function WideCopy(const S : WideString; SPos, SLen : integer) : WideString;",
       Native([](W s, int32_t pos, int32_t len) { return u16string(forall::WideCopy(s, pos, len)); })},
      {"function WidePos(const Substr, S : WideString) : integer;",
       Native([](W sub, W s) { return int32_t(forall::WidePos(sub, s)); })},
      {"procedure WideInsert(Text : WideString; var S : WideString; SPos : integer);",
       Native([](W text, u16string& s, int32_t pos) { forall::WideInsert(text, s, pos); })},
      {"procedure WideDelete(var S : WideString; SPos, SLen : integer);",
       Native([](u16string& s, int32_t pos, int32_t len) { forall::WideDelete(s, pos, len); })},
      {"function GetOwnDir: WideString;", Native([] { return u16string(forall::GetOwnDir()); })},
      {"function GetSectionsDir: WideString;", Native([] { return u16string(forall::GetSectionsDir()); })},
      {"function ForceDirectories(Dir: WideString): Boolean;",
       Native([](W dir) { return forall::ForceDirectories(dir); })},
      {"function InputVar(Caption: WideString; Tp: integer; DefaultValue: WideString; IsDropDown:boolean; "
       "DropDownVals: WideString; IsFolder, IsFile: boolean; FileMasks: WideString; AllowTime, IsMultiline, "
       "ListOfFiles: boolean; TaskExecGUID: WideString): boolean;",
       // The routine behind it gives no result of its own: declaring a
       // field cannot fail, so the script reads True.
       Native([](W caption, int32_t tp, W defaultValue, bool isDropDown, W dropDownVals, bool isFolder, bool isFile,
                 W fileMasks, bool allowTime, bool isMultiline, bool listOfFiles, W guid) {
         // The default text is wrapped in an rtl::Variant because that is the parameter type
         // InputVar takes for it.
         forall::InputVar(caption, tp, rtl::Variant(defaultValue), isDropDown, dropDownVals, isFolder, isFile,
                          fileMasks, allowTime, isMultiline, listOfFiles, guid);
         return true;
       })},
      {"function ShowInputVars(TaskExecGUID, TaskName: WideString): boolean;",
       Native([](W guid, W taskName) { return forall::ShowInputVars(guid, taskName); })},
      {"function GetInputVarRes(TaskExecGUID: WideString; Index: integer): WideString;",
       Native([](W guid, int32_t index) { return u16string(forall::GetInputVarRes(guid, index)); })},
      {"procedure ClearInputVars(TaskExecGUID: WideString);",
       Native([](W guid) { forall::ClearInputVars(guid); })},
      {"function Compr(s: WideString): WideString;", Native([](W s) { return forall::Compr(s); })},
      {"function DeCompr(s: WideString): WideString;", Native([](W s) { return forall::DeCompr(s); })},
      {"function GetFromTextFile(FileName: WideString; IsUnicode: boolean; UnicodeFormat: integer; BOM: "
       "boolean): WideString;",
       Native([](W name, bool isUnicode, int32_t format, bool bom) {
         // The text file routine returns the shared base's string type, which is turned into
         // u16string for the script; the encoding flags go through unchanged.
         return u16string(forall::GetFromTextFile(name, isUnicode, format, bom));
       })},
      {"function GetStringBlockCount(TextString, TextSep: WideString): integer;",
       Native([](W text, W sep) { return int32_t(forall::GetStringBlockCount(text, sep)); })},
      {"function GetStringBlockN(TextString, TextSep: WideString; Index: integer): WideString;",
       Native([](W text, W sep, int32_t index) { return u16string(forall::GetStringBlockN(text, sep, index)); })},
      {"function GetStringBlockNext(var TextString: WideString; TextSep: WideString): WideString;",
       Native([](u16string& text, W sep) { return u16string(forall::GetStringBlockNext(text, sep)); })},
      {"function GetNextStringBlock(var TextString: WideString; TextSep: WideString): WideString;",
       Native([](u16string& text, W sep) { return u16string(forall::GetNextStringBlock(text, sep)); })},
      {"function ReplaceText(const SourceString, FindString, ReplaceString: WideString): WideString;",
       Native([](W source, W find, W replace) { return u16string(forall::ReplaceText(source, find, replace)); })},
      {"function GenIncrementFilename(Filename: WideString): WideString;",
       Native([](W name) { return u16string(forall::GenIncrementFilename(name)); })},
      {"function MemoryStreamToString(ms: TMemoryStream; IsUnicode: boolean; UnicodeFormat: integer; BOM: boolean): "
       "string;",
       Native([](TMemoryStream* ms, bool isUnicode, int32_t format, bool bom) {
         // The script's 8-bit result holds the wide text in the code page.
         return rtl::WideToAnsi(forall::MemoryStreamToString(Required(ms).Native(), isUnicode, format, bom));
       })},
      {"function MemoryStreamToStringAnsi(ms: TMemoryStream): string;",
       Native([](TMemoryStream* ms) { return forall::MemoryStreamToStringAnsi(Required(ms).Native()); })},
      {"function IsTextMatchW(const Substr, S: WideString; const Index: Integer; const CaseSensitive: Boolean): "
       "Boolean;",
       Native([](W sub, W s, int32_t index, bool caseSensitive) {
         // Index and CaseSensitive are passed straight on; which position Index counts from is
         // IsTextMatchW's rule.
         return forall::IsTextMatchW(sub, s, index, caseSensitive);
       })},
      {"function BuildEventList(sl: TLMDWideStrings): boolean;", Native([](TLMDWideStrings* list) {
         // Events are gathered before the script's list is touched, so the list is emptied even
         // when none are found.
         rtl::TWideStringList names;
         bool found = forall::BuildEventList(names);
         // Required is applied only after BuildEventList has already run.
         TLMDWideStrings& to = Required(list);
         // BeginUpdate and EndUpdate wrap only the Clear; AppendLines then adds the names outside
         // that bracket.
         to.BeginUpdate();
         to.Clear();
         to.EndUpdate();
         AppendLines(to, names);
         // The result is BuildEventList's own, not whether any line was added to the list.
         return found;
       })},
      {"procedure PostTaskToUI(MsgCode: integer; TaskHash: integer);",
       Native([](int32_t code, int32_t taskHash) { forall::PostTaskToUI(uint32_t(code), taskHash); })},
      {"procedure PostTaskToTray(MsgCode: integer; TaskHash: integer; Param1: integer);",
       Native([](int32_t code, int32_t taskHash, int32_t param1) {
         // Message codes are reinterpreted as unsigned, so a negative script code such as -1
         // reaches the tray as 4294967295.
         forall::PostTaskToTray(uint32_t(code), taskHash, param1);
       })},
      {"procedure PostStringToUI(MsgCode: integer; Str: string; Param1, Param2: integer);",
       Native([](int32_t code, const std::string& str, int32_t param1, int32_t param2) {
         // Str is an 8-bit string on both sides and is passed on without a wide conversion, unlike
         // the WideString rows.
         forall::PostStringToUI(uint32_t(code), str, param1, param2);
       })},
      {"procedure PostStringToCurrentUI(MsgCode: integer; Str: string; Param1: integer);",
       Native([](int32_t code, const std::string& str, int32_t param1) {
         // The code goes through the same unsigned conversion as in PostStringToUI; this form
         // carries a single parameter.
         forall::PostStringToCurrentUI(uint32_t(code), str, param1);
       })},
      {"procedure PostStringToTray(MsgCode: integer; Str: string; Param1: integer);",
       // Scripts cannot pass the shared routine's Param2: it is 0.
       Native([](int32_t code, const std::string& str, int32_t param1) {
         forall::PostStringToTray(uint32_t(code), str, param1, 0);
       })},
      {"procedure PostToTray(MsgCode: integer);", Native([](int32_t code) { forall::PostToTray(uint32_t(code)); })},
      {"function GetPopupIndex(PopupInfo: WideString; var ErrDescr: WideString): integer;",
       Native([](W popupInfo, u16string& errDescr) {
         // The error text makes the same round trip as in SetObVariable, but here it is copied
         // back after every call, whether the call succeeds or not.
         WideString error = errDescr;
         // The index is GetPopupIndex's own result, returned untouched; no value is treated as a
         // failure here.
         int32_t index = forall::GetPopupIndex(popupInfo, error);
         errDescr = error;
         return index;
       })},
      {"procedure PostStringToNotif(MsgCode: integer; Str: string; Index: integer);",
       Native([](int32_t code, const std::string& str, int32_t index) {
         // Index goes to the notifier as the third argument, the place the other string posts use
         // for Param1.
         forall::PostStringToNotif(uint32_t(code), str, index);
       })},
  };
  // The array converts to a span of all its rows, so adding a row here needs no count kept
  // anywhere else.
  return kRows;
}

}  // namespace

// The public entry returns the same static table on every call.
std::span<const ScriptFunction> SharedBaseFunctions() { return Rows(); }

}  // namespace scriptlib

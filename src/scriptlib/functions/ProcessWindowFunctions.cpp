// The rows of the process and window functions.
#include "scriptlib/functions/ProcessWindowFunctions.h"

#include "scriptlib/functions/FunctionFamilies.h"
#include "scriptlib/functions/SystemTool.h"
#include "scriptlib/functions/WindowPick.h"

#include "controls/ElButtons.h"

#include <vector>

namespace scriptlib {

namespace {

using std::u16string;
using W = const std::u16string&;
using classes::TLMDWideStrings;

// ORDER: the declaration set's order within the family.
const std::vector<ScriptFunction>& Rows() {
  // The table is built once, on the first call, and lives until the program ends, so the span
  // ProcessWindowFunctions hands out stays valid; C++ makes that first initialization safe even
  // when several threads call at once. Each row pairs a script declaration with a Native wrapper
  // whose lambda takes the parameters in the declaration's order: value WideStrings as W, var ones
  // as u16string& so that writes reach the script's variables.
  static const std::vector<ScriptFunction> kRows = {
      {"function FileExecuteWait(const FileName, Params, StartDir: WideString; InitialState: integer; Wait: boolean; "
       "Priority: integer; var PID: LongWord; var Success: boolean; WaitInput: boolean): Integer;",
       Native([](W fileName, W params, W startDir, int32_t state, bool wait, int32_t priority, uint32_t& pid,
                 bool& success, bool waitInput) {
         // InitialState and WaitInput are forwarded unchanged; it is FileExecuteWait, not this
         // row, that gives them no effect.
         return FileExecuteWait(fileName, params, startDir, state, wait, priority, pid, success, waitInput);
       })},
      {"function FileExecuteWait2(const FileName, Params, StartDir: WideString; InitialState: integer; Wait, "
       "Console: boolean; Priority: integer; var PID: LongWord; var Success: boolean; var ConsoleOut, ErrDescr: "
       "WideString; WaitInput: boolean): Integer;",
       Native([](W fileName, W params, W startDir, int32_t state, bool wait, bool console, int32_t priority,
                 uint32_t& pid, bool& success, u16string& out, u16string& errDescr, bool waitInput) {
         // Wait and Console share one group in the declaration but arrive as two separate bools in
         // the same order; ConsoleOut and ErrDescr come back to the script through out and
         // errDescr.
         return FileExecuteWait2(fileName, params, startDir, state, wait, console, priority, pid, success, out,
                                 errDescr, waitInput);
       })},
      {"function TerminateApp(ProcessID: DWORD; Timeout: Integer; var Res: WideString): TJclTerminateAppResult;",
       Native([](uint32_t pid, int32_t timeout, u16string& res) { return TerminateApp(pid, timeout, res); })},
      {"function RunningProcessCount(ProcessName: WideString; FullPath: boolean; PID, Delim: WideString; var PIDs: "
       "WideString): integer;",
       Native([](W name, bool fullPath, W pid, W delim, u16string& pids) {
         return RunningProcessCount(name, fullPath, pid, delim, pids);
       })},
      {"function RunningProcessesList(const List: TLMDWideStrings; FullPath: Boolean): Boolean;",
       Native([](TLMDWideStrings* list, bool fullPath) { return RunningProcessesList(Required(list), fullPath); })},
      {"function GetPidFromWnd(Wnd: HWND): DWORD;", Native([](int32_t wnd) { return GetPidFromWnd(wnd); })},
      {"function GetMainAppWndFromPid(PID: DWORD): HWND;",
       Native([](uint32_t pid) { return GetMainAppWndFromPid(pid); })},
      {"function OpenObject(Value: string): Boolean;",
       Native([](const std::string& value) { return OpenObject(value); })},
      {"function SendCtrlAltDel(var ErrDescr: WideString; StrSendKeys: WideString): boolean;",
       Native([](u16string&, W) -> bool {
         // Both parameters are unnamed, so they are never read or written; the row's only step is
         // RaiseNotOnThisSystem with the function's name and the reason text.
         RaiseNotOnThisSystem("SendCtrlAltDel",
                         "the log-on screen belongs to the display manager and takes no key combination from "
                         "programs");
       })},
      {"procedure ProcessMessages;", Native([] { ProcessMessages(); })},
      {"function GetAppHandle: HWND;", Native([] { return GetAppHandle(); })},
      {"function ActiveWindowParams(var WindowClassName, WindowTitle, ProcessName: WideString; var PID: DWORD): "
       "boolean;",
       Native([](u16string& cls, u16string& title, u16string& process, uint32_t& pid) {
         return ActiveWindowParams(cls, title, process, pid);
       })},
      {"function WindowParams(Wnd: THandle; var WindowClassName, WindowTitle, ProcessName: WideString; var PID: "
       "DWORD): boolean;",
       Native([](uint32_t wnd, u16string& cls, u16string& title, u16string& process, uint32_t& pid) {
         // The script passes a THandle, taken here as uint32_t and converted to the int32_t handle
         // that WindowParams takes. An X window id such as 0x04A00003 keeps its value, 77594627,
         // because the protocol leaves the top three bits of ids clear.
         return WindowParams(int32_t(wnd), cls, title, process, pid);
       })},
      {"procedure GetVisibleWindows(List: TLMDWideStrings; OnlyVisible: boolean);",
       Native([](TLMDWideStrings* list, bool onlyVisible) { GetVisibleWindows(Required(list), onlyVisible); })},
      {"function winmsg_SendMouse(h: hwnd; act: integer; x: integer; y: integer): boolean;",
       Native([](int32_t wnd, int32_t act, int32_t x, int32_t y) { return winmsg_SendMouse(wnd, act, x, y); })},
      {"function winmsg_SetWindowPos( Handle: HWND; x, y, w, h: Integer ): Boolean;",
       Native([](int32_t wnd, int32_t x, int32_t y, int32_t w, int32_t h) {
         // Position and size are passed in the declaration's x, y, w, h order, with no check here.
         return winmsg_SetWindowPos(wnd, x, y, w, h);
       })},
      {"function winmsg_SetWindowMenu( Handle: HWND; Act: Integer ): Boolean;",
       Native([](int32_t wnd, int32_t act) { return winmsg_SetWindowMenu(wnd, act); })},
      {"function GetMousePos(var x,y: longint): boolean;",
       Native([](int32_t& x, int32_t& y) { return GetMousePos(x, y); })},
      {"function CaptureRegion(const Left,Top,Right,Bottom: integer; var Filename: WideString; IsActiveWin, "
       "IsIncrement: boolean; WinHandle: Integer; BlackWhite, MonitorIdx: integer): boolean;",
       Native([](int32_t left, int32_t top, int32_t right, int32_t bottom, u16string& fileName, bool activeWin,
                 bool increment, int32_t winHandle, int32_t blackWhite, int32_t monitorIdx) {
         // FileName is a var parameter, so whatever CaptureRegion leaves in it reaches the script;
         // the other nine values go through unchanged.
         return CaptureRegion(left, top, right, bottom, fileName, activeWin, increment, winHandle, blackWhite,
                              monitorIdx);
       })},
      {"procedure BeginWindowSelect(Button : TMouseButton; CurButton: TElPopupButton);",
       Native([](controls::TMouseButton button, controls::TElPopupButton* curButton) {
         // Unlike the list rows, the popup button pointer is forwarded as given, without Required.
         // This row and the other three selection rows carry a third value, true, which the other
         // rows omit.
         BeginWindowSelect(button, curButton);
       }),
       true},
      {"function EndWindowSelect: HWND;", Native([] { return EndWindowSelect(); }), true},
      {"procedure BeginPosSelect(Button : TMouseButton; CurButton: TElPopupButton);",
       Native([](controls::TMouseButton button, controls::TElPopupButton* curButton) {
         BeginPosSelect(button, curButton);
       }),
       true},
      {"function EndPosSelect: TPoint;", Native([] { return EndPosSelect(); }), true},
  };
  return kRows;
}

}  // namespace

// The vector converts to a span over its own storage. That storage is the function-local static,
// so no copy is made and the span never dangles.
std::span<const ScriptFunction> ProcessWindowFunctions() { return Rows(); }

}  // namespace scriptlib

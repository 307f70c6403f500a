// Process and window functions of scripts: starting programs and waiting for
// them, ending and listing processes, reading and changing windows, sending
// mouse clicks and capturing the screen.
//
// Programs start without a shell (forall/ShellExec.h): an executable with
// its parameters split into arguments, anything else through the desktop's
// opener. Processes are those of /proc. Windows are the X server's (DISPLAY)
// top-level client windows: a window handle is an X window id, a window's
// process is its _NET_WM_PID, and the foreground window the window manager's
// _NET_ACTIVE_WINDOW. Without a display the window routines answer False, 0
// or nothing, as they do for an invalid window.
#pragma once

#include "classes/WideStrings.h"
#include "rtl/Text.h"

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace scriptlib {

using rtl::AnsiString;
using rtl::WideString;

// ---- starting programs ------------------------------------------------------------------------
// The nice value of a priority code: 1 idle, 2 high, 3 below normal, 4 above
// normal, 5 real time, any other normal (0).
int NiceOfPriority(int32_t priority);

// Starts FileName (a program, or a document, folder or address opened with
// its program) with Params in StartDir (empty: the program's folder). With
// Wait the result is the program's exit code (128 plus the signal's number
// for a program a signal ended), without it 0. A failed start gives the
// system's error code of the failure with Success False. PID is the started
// program's, 0 when a document went to the desktop's opener. InitialState
// and WaitInput are accepted: a program's windows and input readiness are
// its own business here.
int32_t FileExecuteWait(const WideString& fileName, const WideString& params, const WideString& startDir,
                        int32_t initialState, bool wait, int32_t priority, uint32_t& pid, bool& success,
                        bool waitInput);

// FileExecuteWait, or with Console the console runner (ConsoleFunctions.h):
// the program's output in ConsoleOut (nothing without Wait) and its exit
// code; ErrDescr tells why a start failed.
int32_t FileExecuteWait2(const WideString& fileName, const WideString& params, const WideString& startDir,
                         int32_t initialState, bool wait, bool console, int32_t priority, uint32_t& pid,
                         bool& success, WideString& consoleOut, WideString& errDescr, bool waitInput);

// ---- processes --------------------------------------------------------------------------------
enum TJclTerminateAppResult : uint8_t { taError, taClean, taKill };

// Asks the process to end (SIGTERM), waits up to Timeout ms (negative: no
// limit) and then kills it. Our own process gives taError, a process that
// does not run taKill. A refused signal sets Res to the system's text.
TJclTerminateAppResult TerminateApp(uint32_t processId, int32_t timeout, WideString& res);

// With PID neither empty nor "0" the processes of that id (PIDs: PID);
// otherwise those whose name (full path with FullPath), taken as the
// wildcard pattern, matches ProcessName without regard to case, their ids
// joined by Delim (empty: CRLF) in PIDs.
int32_t RunningProcessCount(const WideString& processName, bool fullPath, const WideString& pid,
                            const WideString& delim, WideString& pids);

// The running processes' names (full paths with FullPath), each with its id
// as the item's object; a string list is made sorted first.
bool RunningProcessesList(classes::TLMDWideStrings& list, bool fullPath);

// Opens a file, folder or address with the desktop's program for it.
bool OpenObject(const AnsiString& value);

// Runs what the main thread's queue holds (platform/MainThreadQueue.h);
// nothing on another thread.
void ProcessMessages();
// This program's main window (GetMainAppWndFromPid of our own id).
int32_t GetAppHandle();

// ---- windows ----------------------------------------------------------------------------------
uint32_t GetPidFromWnd(int32_t wnd);
// The process's top-level window, the first visible one when it has any;
// 0 when none.
int32_t GetMainAppWndFromPid(uint32_t pid);
bool WindowParams(int32_t wnd, WideString& className, WideString& title, WideString& processName, uint32_t& pid);
bool ActiveWindowParams(WideString& className, WideString& title, WideString& processName, uint32_t& pid);
// Top-level windows with a title, the handle as each item's object; only
// the mapped ones with OnlyVisible. A string list is sorted by title.
void GetVisibleWindows(classes::TLMDWideStrings& list, bool onlyVisible);
bool winmsg_SendMouse(int32_t wnd, int32_t act, int32_t x, int32_t y);
bool winmsg_SetWindowPos(int32_t wnd, int32_t x, int32_t y, int32_t w, int32_t h);
bool winmsg_SetWindowMenu(int32_t wnd, int32_t act);
bool GetMousePos(int32_t& x, int32_t& y);
// Asks the window manager to bring the window to the front and focus it.
bool ActivateWindow(int32_t wnd);
// The top-level windows, topmost first, each with its title and class name
// (at most 255 characters each).
struct TopLevelWindow {
  int32_t handle = 0;
  WideString title, className;
};
std::vector<TopLevelWindow> TopLevelWindowsTopFirst();
// The window manager's active window, else the focus window; 0 when none.
int32_t ForegroundWindowHandle();
// Maps a minimized (iconic) window again and waits, at most `timeoutMs`,
// until it is shown. False for a window that does not exist.
bool RestoreWindow(int32_t wnd, int timeoutMs);

// Saves a screen region as ".bmp" or ".jpg" (another extension writes
// nothing and still gives True); see the rows for the region's choice.
bool CaptureRegion(int32_t left, int32_t top, int32_t right, int32_t bottom, WideString& fileName, bool isActiveWin,
                   bool isIncrement, int32_t winHandle, int32_t blackWhite, int32_t monitorIdx);

}  // namespace scriptlib

// Process functions of scripts: starting programs and waiting for them,
// ending and listing processes.
//
// Programs start without a shell (forall/ShellExec.h): an executable with
// its parameters split into arguments, anything else through the desktop's
// opener. Processes are those of /proc.
#pragma once

#include "classes/WideStrings.h"
#include "rtl/Text.h"

#include <sys/types.h>

#include <cstdint>
#include <string>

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
                         int32_t initialState, bool wait, bool console, int32_t priority, uint32_t& pid, bool& success,
                         WideString& consoleOut, WideString& errDescr, bool waitInput);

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
// This program's main window (GetMainAppWndFromPid of our own id,
// WindowFunctions.h).
int32_t GetAppHandle();

}  // namespace scriptlib

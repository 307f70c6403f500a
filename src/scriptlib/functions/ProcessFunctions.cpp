#include "scriptlib/functions/ProcessFunctions.h"

#include "scriptlib/functions/ConsoleFunctions.h"
#include "scriptlib/functions/FunctionFamilies.h"
#include "scriptlib/functions/WindowFunctions.h"

#include "forall/FileRoutines.h"
#include "forall/Messaging.h"
#include "forall/ShellExec.h"
#include "platform/ChildProcess.h"
#include "platform/MainThreadQueue.h"
#include "platform/Deadline.h"
#include "platform/PollWait.h"
#include "platform/ProcessList.h"
#include "rtl/ErrorCodes.h"
#include "rtl/Exceptions.h"

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <vector>

namespace scriptlib {

int NiceOfPriority(int32_t priority) {
  switch (priority) {
    case 1: return 19;   // idle
    case 2: return -10;  // high
    case 3: return 10;   // below normal
    case 4: return -5;   // above normal
    case 5: return -20;  // real time: the most a scheduler class short of a real-time one gives
    default: return 0;
  }
}

namespace {

// The failed start's code as the shell's result gives it: never 0, which
// would read as a program's clean exit.
int32_t StartErrorCode() {
  unsigned code = rtl::GetLastError();
  return code == 0 ? int32_t(rtl::ERROR_GEN_FAILURE) : int32_t(code);
}

void SetLastErrorText(WideString& to, unsigned code) { to = rtl::Utf8ToUtf16(rtl::SysErrorMessage(code)); }

}  // namespace

int32_t FileExecuteWait(const WideString& fileName, const WideString& params, const WideString& startDir,
                        int32_t initialState, bool wait, int32_t priority, uint32_t& pid, bool& success,
                        bool waitInput) {
  (void)initialState;
  (void)waitInput;
  pid = 0;
  success = false;
  forall::TStartedProcess started;
  if (!forall::ShellExecStart(fileName, params, startDir, started)) return StartErrorCode();
  success = true;
  if (!started.viaOpener) {
    pid = uint32_t(started.child.Pid());
    // The system's own answer when a priority is refused (raising needs a
    // privilege) is to leave the program at normal priority.
    if (int nice = NiceOfPriority(priority); nice != 0) ::setpriority(PRIO_PROCESS, id_t(started.child.Pid()), nice);
    if (int32_t wnd = GetMainAppWndFromPid(pid)) ActivateWindow(wnd);
  }
  if (!wait) {
    started.child.Detach();
    return 0;
  }
  // The program's own exit code, or 128 plus the signal that ended it as
  // shells report it.
  return started.child.Wait().ShellStatus();
}

int32_t FileExecuteWait2(const WideString& fileName, const WideString& params, const WideString& startDir,
                         int32_t initialState, bool wait, bool console, int32_t priority, uint32_t& pid, bool& success,
                         WideString& consoleOut, WideString& errDescr, bool waitInput) {
  if (!console) {
    int32_t result = FileExecuteWait(fileName, params, startDir, initialState, wait, priority, pid, success, waitInput);
    if (!success) SetLastErrorText(errDescr, unsigned(result));
    return result;
  }
  success = true;
  TConsoleProcess what;
  what.fileName = fileName;
  what.parameters = params;
  what.startFolder = startDir;
  what.initialState = initialState;
  what.wait = wait;
  what.waitForInputIdle = waitInput;
  // The runner starts the program at normal priority.
  (void)priority;
  try {
    ConsoleRunResult run = RunConsoleProcess(what);
    pid = run.processId;
    consoleOut = run.output;
    return run.exitCode;
  } catch (const rtl::Exception& e) {
    success = false;
    errDescr = e.Message();
    return -1;
  }
}

TJclTerminateAppResult TerminateApp(uint32_t processId, int32_t timeout, WideString& res) {
  const pid_t pid = pid_t(processId);
  if (pid == ::getpid()) return taError;
  // 0 and -1 would signal a whole process group or every process we may.
  if (pid <= 0 || !forall::IsProcessRunning(pid)) return taKill;
  if (::kill(pid, SIGTERM) != 0) {
    if (errno == ESRCH) return taKill;
    SetLastErrorText(res, rtl::ErrnoToWinError(errno));
    return taError;
  }
  const uint32_t waitMs = timeout < 0 ? platform::Deadline::kEndless : uint32_t(timeout);
  if (platform::PollUntil([pid] { return forall::IsProcessRunning(pid) ? 0 : 1; }, waitMs, rtl::SystemClock(), {}, 10) ==
      platform::PollOutcome::Ready)
    return taClean;
  if (::kill(pid, SIGKILL) != 0 && errno != ESRCH) {
    SetLastErrorText(res, rtl::ErrnoToWinError(errno));
    return taError;
  }
  return taKill;
}

int32_t RunningProcessCount(const WideString& processName, bool fullPath, const WideString& pid,
                            const WideString& delim, WideString& pids) {
  const WideString separator = delim.empty() ? WideString(u"\r\n") : delim;
  pids.clear();
  rtl::TWideStringList list;
  forall::GetProcessList(list, fullPath);
  auto idOf = [&](int i) { return int64_t(reinterpret_cast<intptr_t>(list.Objects(i))); };
  int32_t count = 0;
  if (!pid.empty() && pid != u"0") {
    const std::string digits = rtl::Utf16ToUtf8(pid);
    int64_t wanted = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), wanted);
    if (ec != std::errc() || end != digits.data() + digits.size()) wanted = 0;
    for (int i = 0; i < list.Count(); ++i)
      if (idOf(i) == wanted) {
        ++count;
        pids = pid;
      }
    return count;
  }
  // The script's name is the pattern ("cvsleep*"), matched against each
  // listed name; an empty pattern would raise, so it matches nothing.
  if (processName.empty()) return 0;
  for (int i = 0; i < list.Count(); ++i) {
    if (list.Strings(i).empty() || !forall::IsTextMatchW(processName, list.Strings(i), 1, false)) continue;
    if (count++ > 0) pids += separator;
    pids += rtl::Utf8ToUtf16(std::to_string(idOf(i)));
  }
  return count;
}

bool RunningProcessesList(classes::TLMDWideStrings& list, bool fullPath) {
  if (auto* sortable = dynamic_cast<classes::TLMDWideStringList*>(&list)) sortable->SetSorted(true);
  rtl::TWideStringList processes;
  const bool listed = forall::GetProcessList(processes, fullPath);
  list.BeginUpdate();
  list.Clear();
  for (int i = 0; i < processes.Count(); ++i)
    list.AddObject(processes.Strings(i),
                   classes::NumberAsObject(uint32_t(reinterpret_cast<intptr_t>(processes.Objects(i)))));
  list.EndUpdate();
  return listed;
}

bool OpenObject(const AnsiString& value) {
  return forall::ShellExecExW(rtl::AnsiToWide(value), u"", u"open", forall::SW_SHOWNORMAL);
}

void ProcessMessages() {
  // The designer installs its window system's queue; a script running on
  // another thread has no messages of its own to process.
  platform::MainThreadQueue& queue = platform::MainQueue();
  if (queue.IsMainThread()) queue.ProcessMessages();
}

int32_t GetAppHandle() { return GetMainAppWndFromPid(uint32_t(::getpid())); }

namespace {

using std::u16string;
using W = const std::u16string&;
using classes::TLMDWideStrings;

// ORDER: the declaration set's order within the family.
std::span<const ScriptFunction> Rows() {
  static const ScriptFunction kRows[] = {
      {"function FileExecuteWait(const FileName, Params, StartDir: WideString; InitialState: integer; Wait: boolean; "
       "Priority: integer; var PID: LongWord; var Success: boolean; WaitInput: boolean): Integer;",
       Native([](W fileName, W params, W startDir, int32_t state, bool wait, int32_t priority, uint32_t& pid,
                 bool& success, bool waitInput) {
         return FileExecuteWait(fileName, params, startDir, state, wait, priority, pid, success, waitInput);
       })},
      {"function FileExecuteWait2(const FileName, Params, StartDir: WideString; InitialState: integer; Wait, "
       "Console: boolean; Priority: integer; var PID: LongWord; var Success: boolean; var ConsoleOut, ErrDescr: "
       "WideString; WaitInput: boolean): Integer;",
       Native([](W fileName, W params, W startDir, int32_t state, bool wait, bool console, int32_t priority,
                 uint32_t& pid, bool& success, u16string& out, u16string& errDescr, bool waitInput) {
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
      {"function OpenObject(Value: string): Boolean;",
       Native([](const std::string& value) { return OpenObject(value); })},
      {"procedure ProcessMessages;", Native([] { ProcessMessages(); })},
      {"function GetAppHandle: HWND;", Native([] { return GetAppHandle(); })},
  };
  return kRows;
}

}  // namespace

std::span<const ScriptFunction> ProcessFunctions() { return Rows(); }

}  // namespace scriptlib

// Starting programs, ending and listing processes (ProcessWindowFunctions.h).
#include "scriptlib/ProcessWindowFunctions.h"

#include "forall/FileRoutines.h"
#include "forall/Messaging.h"
#include "forall/ShellExec.h"
#include "platform/ChildProcess.h"
#include "platform/MainThreadQueue.h"
#include "platform/ProcessList.h"
#include "rtl/ErrorCodes.h"
#include "rtl/Exceptions.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

extern char** environ;

namespace scriptlib {

void NotOnThisSystem(const char* routine, const char* why) {
  throw rtl::Exception(std::string(routine) + " is not available on this system: " + why);
}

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

// The exit code a waiting caller sees: the program's own, or 128 plus the
// signal that ended it as shells report it.
int32_t WaitExitCode(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// The failed start's code as the shell's result gives it: never 0, which
// would read as a program's clean exit.
int32_t StartErrorCode() {
  unsigned code = rtl::GetLastError();
  return code == 0 ? int32_t(rtl::ERROR_GEN_FAILURE) : int32_t(code);
}

void SetLastErrorText(WideString& to, unsigned code) { to = rtl::Utf8ToUtf16(rtl::SysErrorMessage(code)); }

// The captured lines joined by CRLF (a closing line break opens no empty
// line); a "\r" ending one piece and a "\n" opening the next still make
// one break.
class ConsoleText {
 public:
  void Append(const char* data, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      char c = data[i];
      if (c == '\n') {
        if (!lastCr_) bytes_ += "\r\n";
        lastCr_ = false;
      } else if (c == '\r') {
        bytes_ += "\r\n";
        lastCr_ = true;
      } else {
        bytes_ += c;
        lastCr_ = false;
      }
    }
  }
  WideString Text() const {
    std::string_view text = bytes_;
    if (text.ends_with("\r\n")) text.remove_suffix(2);
    return rtl::Utf8ToUtf16(text);
  }

 private:
  std::string bytes_;
  bool lastCr_ = false;
};

// Runs the program with its standard output and error into one pipe and
// collects what it writes until it ends. Throws with the system's text when
// it cannot start.
int32_t RunCapturingConsole(const WideString& fileName, const WideString& params, const WideString& startDir,
                            bool wait, int32_t priority, uint32_t& pidOut, WideString& output) {
  std::u16string_view bare = fileName;
  if (!bare.empty() && bare.front() == u'"') bare.remove_prefix(1);
  if (!bare.empty() && bare.back() == u'"') bare.remove_suffix(1);
  std::string program, folder;
  if (bare.empty() || !forall::ToSysPath(bare, program) || !forall::ToSysPath(startDir, folder))
    throw rtl::Exception(rtl::SysErrorMessage(rtl::ERROR_INVALID_NAME));
  if (params.find(u'\0') != WideString::npos)
    throw rtl::Exception(rtl::SysErrorMessage(rtl::ERROR_INVALID_PARAMETER));
  std::vector<std::string> args{program};
  for (const auto& a : forall::SplitCommandLine(params)) args.push_back(rtl::Utf16ToUtf8(a));
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw rtl::Exception(rtl::SysErrorMessage(rtl::ErrnoToWinError(errno)));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigfillset(&defaults);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  const bool searchPath = program.find('/') == std::string::npos;
  int rc = searchPath ? posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), environ)
                      : posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    throw rtl::Exception(rtl::SysErrorMessage(rtl::ErrnoToWinError(rc)));
  }
  pidOut = uint32_t(pid);
  (void)priority;  // the console runner starts at normal priority
  if (!wait) {
    // Nobody reads the output: drain it so the program never blocks on a
    // full pipe, and reap it when it ends.
    std::thread([pid, fd = fds[0]] {
      char buffer[4096];
      while (::read(fd, buffer, sizeof buffer) > 0 || errno == EINTR) {
      }
      ::close(fd);
      int status;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
    return 0;
  }
  ConsoleText text;
  char buffer[4096];
  while (true) {
    ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n > 0) text.Append(buffer, size_t(n));
    else if (n == 0 || errno != EINTR) break;
  }
  ::close(fds[0]);
  output = text.Text();
  return WaitExitCode(pid);
}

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
    pid = uint32_t(started.pid);
    // The system's own answer when a priority is refused (raising needs a
    // privilege) is to leave the program at normal priority.
    if (int nice = NiceOfPriority(priority); nice != 0) ::setpriority(PRIO_PROCESS, id_t(started.pid), nice);
    if (int32_t wnd = GetMainAppWndFromPid(pid)) ActivateWindow(wnd);
  }
  if (!wait) {
    platform::ReapInBackground(started.pid);
    return 0;
  }
  return WaitExitCode(started.pid);
}

int32_t FileExecuteWait2(const WideString& fileName, const WideString& params, const WideString& startDir,
                         int32_t initialState, bool wait, bool console, int32_t priority, uint32_t& pid,
                         bool& success, WideString& consoleOut, WideString& errDescr, bool waitInput) {
  if (!console) {
    int32_t result = FileExecuteWait(fileName, params, startDir, initialState, wait, priority, pid, success, waitInput);
    if (!success) SetLastErrorText(errDescr, unsigned(result));
    return result;
  }
  success = true;
  pid = 0;
  try {
    return RunCapturingConsole(fileName, params, startDir, wait, priority, pid, consoleOut);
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
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout < 0 ? 0 : timeout);
  while (timeout < 0 || std::chrono::steady_clock::now() < deadline) {
    if (!forall::IsProcessRunning(pid)) return taClean;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!forall::IsProcessRunning(pid)) return taClean;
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
  for (int i = 0; i < list.Count(); ++i) {
    // An empty pattern would raise; a process without a name matches none.
    if (list.Strings(i).empty() || !forall::IsTextMatchW(list.Strings(i), processName, 1, false)) continue;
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
    list.AddObject(processes.Strings(i), static_cast<classes::TObject*>(processes.Objects(i)));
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

}  // namespace scriptlib

#include "scriptlib/functions/ConsoleFunctions.h"

#include "forall/FileRoutines.h"
#include "forall/ShellExec.h"
#include "platform/ChildProcess.h"
#include "platform/MainThreadQueue.h"
#include "rtl/ErrorCodes.h"
#include "rtl/Exceptions.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

extern char** environ;

namespace scriptlib {

namespace {

using std::u16string;

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { Close(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int Get() const { return fd_; }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// Output bytes cut into lines at LF (a CR before it belongs to the line
// break) and joined by CRLF. Whole lines are widened, so a character whose
// bytes arrived in two reads is widened in one piece.
class LineCollector {
 public:
  void Add(const char* data, size_t size) {
    const char* end = data + size;
    while (data < end) {
      const char* lf = static_cast<const char*>(std::memchr(data, '\n', size_t(end - data)));
      if (!lf) {
        pending_.append(data, end);
        return;
      }
      pending_.append(data, lf);
      EndLine();
      data = lf + 1;
    }
  }
  WideString Finish() {
    if (!pending_.empty()) EndLine();
    return std::move(text_);
  }

 private:
  void EndLine() {
    if (!pending_.empty() && pending_.back() == '\r') pending_.pop_back();
    if (lines_++ > 0) text_ += u"\r\n";
    text_ += rtl::AnsiToWide(pending_);
    pending_.clear();
  }
  std::string pending_;
  WideString text_;
  size_t lines_ = 0;
};

// Starts program with argv in folder (empty: ours), its output and errors
// into outFd (-1: /dev/null), input from /dev/null, in a process group of
// its own so that what it starts can be stopped with it. Returns the pid,
// or raises the system's error for the start.
pid_t Spawn(const std::string& program, const std::vector<std::string>& argv, const std::string& folder, int outFd) {
  // Told apart from a missing program, as the system does.
  struct stat st {};
  if (!folder.empty() && (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) {
    rtl::SetLastError(rtl::ERROR_DIRECTORY);
    rtl::RaiseLastOSError("posix_spawn", folder);
  }
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (outFd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, outFd, STDERR_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  }
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  // The program starts with no blocked signals and the default handling of
  // those a host may have changed; a broken pipe must end it as it would
  // under a shell.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGCHLD, SIGINT, SIGTERM}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  int rc = ::posix_spawnp(&pid, program.c_str(), &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    forall::SetLastErrorFromErrno(rc, program);
    rtl::RaiseLastOSError("posix_spawn", program);
  }
  return pid;
}

int ExitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Reads what is there without blocking, or a few buffers of it from a
// program that writes faster than it is read, so that the wait still looks
// at the clock and the queue; false at end of file.
bool ReadAvailable(int fd, LineCollector& into) {
  char buffer[65536];
  for (int reads = 0; reads < 16;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      into.Add(buffer, size_t(n));
      // A pipe hands out at most its capacity at a time; a short read
      // means it is empty now.
      if (size_t(n) < sizeof buffer) return true;
      ++reads;
      continue;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK;
  }
  return true;
}

struct RunOutcome {
  int exitCode = 0;
  WideString output;
};

// Collects the output of a started program until it ends. The pipe is
// drained once more after the end; a program it started that still holds
// the pipe is not waited for. Past the deadline the program's group is
// killed and the run fails.
RunOutcome Collect(pid_t pid, Fd& pipe, uint32_t timeoutMs, const std::string& name) {
  rtl::Clock& clock = rtl::SystemClock();
  const uint64_t start = clock.NowMs();
  LineCollector lines;
  bool open = true;
  Fd ended(int(::syscall(SYS_pidfd_open, pid, 0)));
  platform::MainThreadQueue& queue = platform::MainQueue();
  while (true) {
    int sliceMs = 50;
    if (timeoutMs != kConsoleNoTimeout) {
      uint64_t passed = clock.NowMs() - start;
      if (passed >= timeoutMs) {
        ::kill(-pid, SIGKILL);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
        throw rtl::Exception(name + " did not end within " + std::to_string(timeoutMs) + " ms and was stopped");
      }
      sliceMs = int(std::min<uint64_t>(sliceMs, timeoutMs - passed));
    }
    // The wait wakes for output and, where the kernel offers a descriptor
    // for the process, for its end.
    pollfd fds[2];
    nfds_t count = 0;
    if (open) fds[count++] = {pipe.Get(), POLLIN, 0};
    if (ended.Get() >= 0) fds[count++] = {ended.Get(), POLLIN, 0};
    if (count == 0) {
      clock.SleepMs(unsigned(sliceMs));
    } else if (::poll(fds, count, sliceMs) > 0 && open && fds[0].revents != 0 && !ReadAvailable(pipe.Get(), lines)) {
      open = false;
      pipe.Close();
    }
    int status = 0;
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid || (done < 0 && errno == ECHILD)) {
      // What the program left in the pipe fits in one call's reads.
      if (open) ReadAvailable(pipe.Get(), lines);
      return {done == pid ? ExitCodeOf(status) : -1, lines.Finish()};
    }
    // Notifications of other components reach a waiting script, as they
    // would if it were idle.
    if (queue.IsMainThread()) queue.ProcessMessages();
  }
}

// Windows' priority classes as nice values, given to the program's group
// so that what it started at once has it too. Only a privileged user may
// raise a priority; otherwise the program keeps the normal one.
void ApplyPriority(pid_t pid, int priority) {
  int nice = priority == 1 ? 19 : priority == 2 ? -10 : priority == 5 ? -20 : 0;
  if (nice != 0) ::setpriority(PRIO_PGRP, id_t(pid), nice);
}

// Starts the program with its output into a pipe and collects it until the
// program ends.
ConsoleRunResult RunCollecting(const std::string& program, const std::vector<std::string>& argv,
                               const std::string& folder, int priority, uint32_t timeoutMs) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    rtl::SetLastError(rtl::ErrnoToWinError(errno));
    rtl::RaiseLastOSError("pipe2");
  }
  Fd readEnd(ends[0]);
  Fd writeEnd(ends[1]);
  ::fcntl(readEnd.Get(), F_SETFL, O_NONBLOCK);
  pid_t pid = Spawn(program, argv, folder, writeEnd.Get());
  writeEnd.Close();  // the end of file comes once the program's copies are closed
  ApplyPriority(pid, priority);
  ConsoleRunResult result;
  result.processId = uint32_t(pid);
  try {
    RunOutcome outcome = Collect(pid, readEnd, timeoutMs, program);
    result.exitCode = outcome.exitCode;
    result.output = std::move(outcome.output);
  } catch (...) {
    platform::ReapInBackground(pid);
    throw;
  }
  return result;
}

std::string SysText(std::u16string_view s, const char* what) {
  std::string sys;
  if (!forall::ToSysPath(s, sys)) rtl::RaiseLastOSError(what);
  return sys;
}

}  // namespace

WideString ConsoleCommandLine(std::u16string_view fileName, std::u16string_view parameters) {
  WideString line = u"\"" + WideString(fileName) + u"\"";
  if (!parameters.empty()) line += u" " + WideString(parameters);
  return line;
}

ConsoleRunResult RunConsoleProcess(const TConsoleProcess& what) {
  std::string program = SysText(what.fileName, "RunConsoleProcess");
  // A relative path names a file from our folder, not from the start folder
  // the program is started in.
  if (program.find('/') != std::string::npos && program[0] != '/') {
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(program, ec);
    if (!ec) program = absolute.string();
  }
  const std::string folder = SysText(what.startFolder, "RunConsoleProcess");
  std::vector<std::string> argv;
  for (const WideString& a : forall::SplitCommandLine(ConsoleCommandLine(what.fileName, what.parameters)))
    argv.push_back(SysText(a, "RunConsoleProcess"));
  if (argv.empty()) argv.push_back(program);

  if (!what.wait) {
    pid_t pid = Spawn(program, argv, folder, -1);
    ApplyPriority(pid, what.priority);
    platform::ReapInBackground(pid);
    ConsoleRunResult result;
    result.processId = uint32_t(pid);
    return result;
  }
  return RunCollecting(program, argv, folder, what.priority, what.timeoutMs);
}

int RunConsoleTool(const std::string& tool, std::vector<std::string> args) {
  args.insert(args.begin(), tool);
  return RunCollecting(tool, args, {}, 0, kConsoleNoTimeout).exitCode;
}

}  // namespace scriptlib

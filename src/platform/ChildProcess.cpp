#include "platform/ChildProcess.h"

#include "platform/Deadline.h"
#include "platform/MainThreadQueue.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>

extern char** environ;

namespace platform {

namespace {

// A descriptor that wakes poll when the process ends; -1 where the kernel
// has none, and the waits then look at the process in short slices.
int OpenPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
  return int(::syscall(SYS_pidfd_open, pid, 0));
#else
  return -1;
#endif
}

// The one reaper: a thread, started when first needed, that collects every
// child handed to it as it ends. Children are watched through their pid
// descriptors where there are some, otherwise looked at every 200 ms.
class Reaper {
 public:
  static Reaper& Instance() {
    // Never destroyed: the thread may outlive static destruction.
    static Reaper* reaper = new Reaper;
    return *reaper;
  }

  void Add(pid_t pid) {
    rtl::UniqueFd pidFd(OpenPidFd(pid));
    std::lock_guard<std::mutex> lock(mutex_);
    children_.push_back({pid, std::move(pidFd)});
    if (wake_[1] >= 0) {
      char c = 1;
      [[maybe_unused]] ssize_t n = ::write(wake_[1], &c, 1);
    }
    if (!started_) {
      started_ = true;
      std::thread([this] { Run(); }).detach();
    }
    added_.notify_one();
  }

 private:
  struct Watched {
    pid_t pid;
    rtl::UniqueFd pidFd;
  };

  Reaper() {
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
  }

  void Run() {
    std::vector<pollfd> fds;
    for (;;) {
      bool anyBlind = false;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        if (wake_[0] < 0) added_.wait_for(lock, std::chrono::milliseconds(200), [this] { return !children_.empty(); });
        else added_.wait(lock, [this] { return !children_.empty(); });
        std::erase_if(children_, [](Watched& w) {
          int status = 0;
          pid_t r = ::waitpid(w.pid, &status, WNOHANG);
          return !(r == 0 || (r < 0 && errno == EINTR));
        });
        fds.clear();
        if (wake_[0] >= 0) fds.push_back({wake_[0], POLLIN, 0});
        for (const Watched& w : children_) {
          if (w.pidFd.Valid()) fds.push_back({w.pidFd.Get(), POLLIN, 0});
          else anyBlind = true;
        }
        if (children_.empty()) continue;
      }
      ::poll(fds.data(), nfds_t(fds.size()), anyBlind || wake_[0] < 0 ? 200 : -1);
      char drain[64];
      while (wake_[0] >= 0 && ::read(wake_[0], drain, sizeof drain) > 0) {
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable added_;
  std::vector<Watched> children_;
  bool started_ = false;
  int wake_[2] = {-1, -1};
};

// The group the child leads, and the child itself in case it left that
// group for one of its own.
void SignalGroup(pid_t pid, int sig) {
  ::killpg(pid, sig);
  ::kill(pid, sig);
}

bool IsAgain(int err) { return err == EAGAIN || err == EWOULDBLOCK; }

// One collected stream of a child: bytes kept up to the cap, the rest read
// and dropped.
struct StreamReader {
  rtl::UniqueFd& fd;
  std::string& into;
  bool& truncated;
  size_t cap;

  // Reads what is there, at most `reads` buffers of it so that a program
  // writing faster than it is read cannot hold the wait; closes the stream
  // at its end.
  void ReadAvailable(int reads) {
    char buffer[65536];
    while (fd.Valid() && reads-- > 0) {
      ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
      if (n > 0) {
        size_t keep = std::min(size_t(n), cap - std::min(cap, into.size()));
        into.append(buffer, keep);
        if (keep < size_t(n)) truncated = true;
        continue;
      }
      if (n < 0 && errno == EINTR) {
        ++reads;
        continue;
      }
      if (n < 0 && IsAgain(errno)) return;
      fd.Reset();
    }
  }
};

}  // namespace

pid_t StartChild(const std::string& path, const std::vector<std::string>& args) {
  ChildSpec spec;
  spec.program = path;
  spec.args.push_back(path);
  spec.args.insert(spec.args.end(), args.begin(), args.end());
  spec.searchPath = false;
  spec.input = ChildInput::Inherit;
  spec.output = ChildOutput::Inherit;
  Child child;
  if (int err = child.Start(spec)) {
    errno = err;
    return -1;
  }
  return child.Release();
}

bool ChildExited(pid_t pid) {
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid, &status, WNOHANG);
  } while (r < 0 && errno == EINTR);
  // Not our child (any more): nothing left to wait for.
  return r == pid || (r < 0 && errno == ECHILD);
}

void ReapInBackground(pid_t pid) {
  if (pid <= 0 || ChildExited(pid)) return;
  Reaper::Instance().Add(pid);
}

Child::~Child() { Detach(); }

void Child::TakeFromWait() {
  if (takenFromWait_) *std::exchange(takenFromWait_, nullptr) = true;
}

Child::Child(Child&& other) noexcept
    : pid_((other.TakeFromWait(), std::exchange(other.pid_, 0))),
      out_(std::move(other.out_)),
      err_(std::move(other.err_)),
      pidFd_(std::move(other.pidFd_)) {}

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    Detach();
    other.TakeFromWait();
    pid_ = std::exchange(other.pid_, 0);
    out_ = std::move(other.out_);
    err_ = std::move(other.err_);
    pidFd_ = std::move(other.pidFd_);
  }
  return *this;
}

void Child::CloseStreams() {
  out_.Reset();
  err_.Reset();
  pidFd_.Reset();
}

int Child::Start(const ChildSpec& spec) {
  Detach();
  std::vector<std::string> args = spec.args;
  if (args.empty()) args.push_back(spec.program);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = spec.environment ? *spec.environment : std::vector<std::string>{};
  std::vector<char*> envp;
  if (spec.environment) {
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
  }

  // Pipes: [0] standard output (or both), [1] standard error.
  rtl::UniqueFd pipes[2][2];
  auto openPipe = [](rtl::UniqueFd (&ends)[2]) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    ends[0].Reset(fds[0]);
    ends[1].Reset(fds[1]);
    return true;
  };
  const bool onLine = spec.lineFd >= 0;
  ChildOutput output = spec.output;
  if (onLine && output == ChildOutput::Merged) output = ChildOutput::Separate;
  const bool wantOut = !onLine && (output == ChildOutput::Merged || output == ChildOutput::Separate);
  const bool wantErr = output == ChildOutput::Separate;
  if ((wantOut && !openPipe(pipes[0])) || (wantErr && !openPipe(pipes[1]))) return errno;

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawnattr_init(&attr);
  if (onLine) {
    ::posix_spawn_file_actions_adddup2(&actions, spec.lineFd, STDIN_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, spec.lineFd, STDOUT_FILENO);
  } else if (spec.input == ChildInput::Null) {
    ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  switch (output) {
    case ChildOutput::Inherit:
      break;
    case ChildOutput::Discard:
      if (!onLine) ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
      ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
      break;
    case ChildOutput::Merged:
      ::posix_spawn_file_actions_adddup2(&actions, pipes[0][1].Get(), STDOUT_FILENO);
      ::posix_spawn_file_actions_adddup2(&actions, pipes[0][1].Get(), STDERR_FILENO);
      break;
    case ChildOutput::Separate:
      if (!onLine) ::posix_spawn_file_actions_adddup2(&actions, pipes[0][1].Get(), STDOUT_FILENO);
      ::posix_spawn_file_actions_adddup2(&actions, pipes[1][1].Get(), STDERR_FILENO);
      break;
  }
  if (!spec.folder.empty()) ::posix_spawn_file_actions_addchdir_np(&actions, spec.folder.c_str());

  // The program starts clean: a host that blocks or ignores signals (a
  // broken pipe, a child's end, an interrupt) must not pass that on, or
  // the program would not end where it ends under a shell.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
#ifdef __GLIBC__
  // glibc's sigfillset leaves out the two signals it keeps for itself, and
  // its spawn then sets them to be ignored in the child, which a program
  // not built on glibc would inherit.
  for (int sig : {32, 33}) {
    constexpr int bits = 8 * sizeof(all.__val[0]);
    all.__val[(sig - 1) / bits] |= 1UL << ((sig - 1) % bits);
  }
#endif
  ::posix_spawnattr_setsigmask(&attr, &none);
  ::posix_spawnattr_setsigdefault(&attr, &all);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (spec.group == ChildGroup::Session) {
    flags |= POSIX_SPAWN_SETSID;
  } else {
    ::posix_spawnattr_setpgroup(&attr, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  ::posix_spawnattr_setflags(&attr, flags);

  char** envArg = spec.environment ? envp.data() : environ;
  pid_t pid = 0;
  int rc = spec.searchPath ? ::posix_spawnp(&pid, spec.program.c_str(), &actions, &attr, argv.data(), envArg)
                           : ::posix_spawn(&pid, spec.program.c_str(), &actions, &attr, argv.data(), envArg);
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attr);
  // The program holds its own copies of the write ends; ours would keep
  // the end of file from coming.
  pipes[0][1].Reset();
  pipes[1][1].Reset();
  if (rc != 0) return rc;
  pid_ = pid;
  out_ = std::move(pipes[0][0]);
  err_ = std::move(pipes[1][0]);
  for (int fd : {out_.Get(), err_.Get()})
    if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  pidFd_.Reset(OpenPidFd(pid));
  return 0;
}

ChildResult Child::Wait(const ChildWait& how) {
  ChildResult result;
  result.pid = pid_;
  if (pid_ <= 0) return result;
  result.started = true;
  // A wait from a queued call (a wait inside this one) takes the child over.
  TakeFromWait();
  struct TakenFlag {
    bool*& slot;
    bool taken = false;
    ~TakenFlag() {
      if (!taken) slot = nullptr;
    }
  } flag{takenFromWait_};
  takenFromWait_ = &flag.taken;

  MainThreadQueue* queue = nullptr;
  // Only the process's first thread asks for the queue: the first to ask
  // makes the plain one where none is installed, and a worker asking first
  // would become its main thread.
  if (how.serviceMainQueue && ::gettid() == ::getpid()) {
    MainThreadQueue& q = MainQueue();
    if (q.IsMainThread()) queue = &q;
  }
  StreamReader readers[2] = {{out_, result.out, result.outTruncated, how.outputCap},
                             {err_, result.err, result.errTruncated, how.outputCap}};
  const bool timed = how.timeoutMs != kNoChildTimeout;
  const Deadline deadline = Deadline::In(timed ? how.timeoutMs : Deadline::kEndless);
  Deadline killAt;
  bool killed = false;
  int status = 0;
  bool reaped = false;

  for (;;) {
    pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      reaped = true;
      break;
    }
    if (done < 0 && errno != EINTR) break;  // reaped elsewhere: no status to report

    if (!result.timedOut && deadline.Passed()) {
      SignalGroup(pid_, SIGTERM);
      result.timedOut = true;
      killAt = Deadline::In(how.graceMs);
    }
    if (result.timedOut && !killed && killAt.Passed()) {
      SignalGroup(pid_, SIGKILL);
      killed = true;
    }

    // Without a queue to service nor a clock to watch, the wait sleeps
    // until output comes or the program ends.
    int64_t sliceMs = queue || !pidFd_.Valid() ? 50 : -1;
    auto limitBy = [&](const Deadline& end) {
      if (std::optional<uint64_t> left = end.LeftMs()) {
        const int64_t ms = int64_t(std::min<uint64_t>(*left, INT32_MAX)) + 1;
        sliceMs = sliceMs < 0 ? ms : std::min(sliceMs, ms);
      }
    };
    if (!result.timedOut) limitBy(deadline);
    if (result.timedOut && !killed) limitBy(killAt);
    if (killed) sliceMs = sliceMs < 0 ? 50 : std::min<int64_t>(sliceMs, 50);

    pollfd fds[3];
    nfds_t count = 0;
    for (int fd : {out_.Get(), err_.Get(), pidFd_.Get()})
      if (fd >= 0) fds[count++] = {fd, POLLIN, 0};
    if (::poll(fds, count, int(sliceMs)) > 0) {
      for (StreamReader& r : readers) r.ReadAvailable(16);
    }
    if (queue) {
      queue->ProcessMessages();
      // A call took the child from this wait; it may be gone by now.
      if (flag.taken) return result;
    }
  }

  // What the program wrote before it ended is in the pipes now.
  for (StreamReader& r : readers) r.ReadAvailable(64);
  CloseStreams();
  pid_ = 0;
  if (reaped) {
    if (WIFEXITED(status)) {
      result.exited = true;
      result.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
      result.signal = WTERMSIG(status);
    }
  }
  return result;
}

ChildResult Child::Stop(uint32_t graceMs) {
  ChildWait how;
  how.timeoutMs = 0;
  how.graceMs = graceMs;
  how.serviceMainQueue = false;
  return Wait(how);
}

void Child::Detach() {
  TakeFromWait();
  CloseStreams();
  if (pid_ > 0) ReapInBackground(pid_);
  pid_ = 0;
}

pid_t Child::Release() {
  TakeFromWait();
  CloseStreams();
  return std::exchange(pid_, 0);
}

ChildResult RunChild(const ChildSpec& spec, const ChildWait& how) {
  Child child;
  if (int err = child.Start(spec)) {
    ChildResult result;
    result.startError = err;
    return result;
  }
  return child.Wait(how);
}

std::string ProgramInPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string_view dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
  for (;;) {
    const size_t colon = dirs.find(':');
    std::string dir(dirs.substr(0, colon));
    if (dir.empty()) dir.assign(1, '.');
    const std::string candidate = dir + "/" + name;
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
    if (colon == std::string_view::npos) return {};
    dirs.remove_prefix(colon + 1);
  }
}

}  // namespace platform

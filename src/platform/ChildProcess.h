// ChildProcess: the one way this program starts other programs.
//
// A program is started with an argument vector (posix_spawn), never through
// a shell, with no blocked signals and the default handling of every signal
// whatever this process changed, in a process group (or session) of its own
// so that what it starts in turn can be stopped with it. Its output is
// inherited, discarded, or collected merged or separately up to a cap. A
// wait may carry a time-out, past which the whole group is asked to end
// (SIGTERM) and, after a grace period, made to (SIGKILL); on the main thread
// the wait keeps servicing the main-thread queue, so a slow program does not
// freeze the windows. A child nobody waits for any longer is handed to the
// one reaper thread, which collects it when it ends.
//
//   StartChild / ChildExited / ReapInBackground   a program started and watched
//   Child                                         a started program owned by its caller
//   RunChild                                      start, collect and wait in one call
#pragma once

#include "rtl/UniqueFd.h"

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Starts path with the arguments (argument 0 is path), its standard streams
// ours. -1 on failure with errno set.
pid_t StartChild(const std::string& path, const std::vector<std::string>& args);
// True once the child ended (it is reaped then); false while it runs.
bool ChildExited(pid_t pid);
// Hands the child to the reaper, which collects it when it ends.
void ReapInBackground(pid_t pid);

enum class ChildInput {
  Null,     // reads end of file at once, so a program that asks never hangs
  Inherit,  // ours
};

enum class ChildOutput {
  Inherit,   // ours
  Discard,   // /dev/null
  Merged,    // standard output and error share one pipe, in the order written
  Separate,  // one pipe each
};

enum class ChildGroup {
  Group,    // a process group of its own: stopped with what it starts
  Session,  // a session of its own: runs on after us like a program a shell started
};

struct ChildSpec {
  std::string program;
  // Argument 0 included; empty: the program alone.
  std::vector<std::string> args;
  // A program without "/" is looked up in PATH.
  bool searchPath = true;
  // "NAME=value" entries; none: ours.
  std::optional<std::vector<std::string>> environment;
  // The folder it starts in; empty: ours.
  std::string folder;
  ChildInput input = ChildInput::Null;
  ChildOutput output = ChildOutput::Discard;
  // When set, standard input and output are this descriptor (a terminal
  // line the program talks over) and `output` applies to standard error
  // alone (Merged as Separate).
  int lineFd = -1;
  ChildGroup group = ChildGroup::Group;
};

constexpr uint32_t kNoChildTimeout = 0xFFFFFFFF;

struct ChildWait {
  // From the start of the wait; kNoChildTimeout: none.
  uint32_t timeoutMs = kNoChildTimeout;
  // Between asking the group to end and killing it.
  uint32_t graceMs = 1000;
  // Bytes kept of each collected stream; the rest is read and dropped, so
  // a program that writes on is never blocked by a full pipe.
  size_t outputCap = size_t(16) << 20;
  // On the main thread, run the main-thread queue between reads.
  bool serviceMainQueue = true;
};

struct ChildResult {
  bool started = false;
  int startError = 0;   // errno of a failed start
  pid_t pid = 0;
  bool exited = false;  // ended normally, with exitCode
  int exitCode = -1;
  int signal = 0;       // the signal that ended it, 0 if none
  bool timedOut = false;
  std::string out;      // standard output (Merged: both streams)
  std::string err;      // standard error (Separate)
  bool outTruncated = false;
  bool errTruncated = false;
  // The exit code, or 128 + the signal as a shell reports it; -1 otherwise.
  int ShellStatus() const { return exited ? exitCode : signal != 0 ? 128 + signal : -1; }
};

// A started program, owned: a Child that goes out of scope while its
// program runs hands it to the reaper.
class Child {
 public:
  Child() = default;
  ~Child();
  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // 0, or the errno of the failure (a folder that is no folder: ENOTDIR).
  int Start(const ChildSpec& spec);
  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }
  // Read ends of the collected streams (non-blocking), -1 when there is none;
  // for callers that read the program's output themselves.
  int OutFd() const { return out_.Get(); }
  int ErrFd() const { return err_.Get(); }

  // Collects the collected streams until the program ends, then what it
  // left in them (a program it started that still holds a pipe is not
  // waited for), and reaps it. A call the wait runs from the main thread's
  // queue may take the child from under it (start, wait for, stop, detach,
  // release, move or free it): the wait then ends at once with what it
  // collected, reaping nothing, and touches the child no more.
  ChildResult Wait(const ChildWait& how = {});
  // Asks the group to end, kills it after graceMs, and reaps the program.
  ChildResult Stop(uint32_t graceMs = 1000);
  // Gives up ownership: the program runs on and the reaper collects it.
  void Detach();
  // Gives up ownership to the caller, who must reap the program.
  pid_t Release();

 private:
  void CloseStreams();
  // Tells the wait in progress, if any, that the child was taken from it.
  void TakeFromWait();
  bool* takenFromWait_ = nullptr;  // the wait in progress's flag; not owned
  pid_t pid_ = 0;
  rtl::UniqueFd out_;
  rtl::UniqueFd err_;
  rtl::UniqueFd pidFd_;
};

// Starts the program and waits for it as Child::Wait does.
ChildResult RunChild(const ChildSpec& spec, const ChildWait& how = {});

// The first executable regular file of that name in PATH, as the shell
// would find it (an empty entry is the current folder); empty when none.
std::string ProgramInPath(const std::string& name);

}  // namespace platform

// ProcessList: the running processes as /proc shows them, for the look-ups
// that find the product's other programs by their executable.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace platform {

struct ProcessEntry {
  pid_t pid = 0;
  // The executable's full path (the kernel's, links resolved); empty when
  // the process may not be asked (another user's, or a kernel thread).
  std::string exePath;
  // The executable's file name: from exePath, else from the first argument
  // of its command line, else the kernel's short name.
  std::string name;
};

// Every process, in ascending pid order. False when /proc cannot be read.
bool ListProcesses(std::vector<ProcessEntry>& out);
// One process; false when it does not run.
bool ReadProcess(pid_t pid, ProcessEntry& entry);
// Whether a process with this pid exists (a zombie counts as ended).
bool ProcessExists(pid_t pid);
// Whether a process keeps its named objects and messengers in the same
// runtime folder as this one (XDG_RUNTIME_DIR, unset on both sides counts
// as the same). A program of ours elsewhere cannot be reached by our
// messages, so the look-ups that address other programs skip it.
bool SharesRuntimeFolder(pid_t pid);

}  // namespace platform

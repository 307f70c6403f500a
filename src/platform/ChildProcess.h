// ChildProcess: programs this one starts and then watches, as the
// input-variables dialog is: started with an argument vector (posix_spawn,
// no shell), asked whether they ended, and reaped in the background once
// nobody watches them any longer.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace platform {

// Starts path with the arguments (argument 0 is path). -1 on failure with
// errno set.
pid_t StartChild(const std::string& path, const std::vector<std::string>& args);
// True once the child ended (it is reaped then); false while it runs.
bool ChildExited(pid_t pid);
// Reaps the child when it ends, on a thread of its own.
void ReapInBackground(pid_t pid);

}  // namespace platform

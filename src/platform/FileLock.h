// A lock over a file that is replaced by rename (a hive, an ini file): an
// flock on a separate lock file beside it, held for the lock's lifetime.
//
// The lock is on a separate file because a lock on the data file itself
// would guard only the old inode once the rename has replaced it; the lock
// file is never renamed or removed. It is flock, not a POSIX record lock:
// closing any descriptor of a file drops all of a process's record locks on
// it, and another unit could do that behind our back. Writers hold the
// exclusive lock over the whole read-change-replace, so two processes
// changing one file never lose each other's changes.
#pragma once

#include "rtl/UniqueFd.h"

#include <string>

namespace platform {

class FileLock {
 public:
  FileLock() = default;
  ~FileLock() { Unlock(); }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Waits for the lock on lockPath, making the file (mode 0600) when it is
  // missing. Returns 0, or the errno of the failure with no lock held. A
  // shared lock falls back to opening the file read-only; callers that read
  // without a lock where the lock file cannot be made treat a failure of
  // the shared lock as "read unlocked".
  int Lock(const std::string& lockPath, bool exclusive);
  bool Held() const { return fd_.Valid(); }
  void Unlock();

 private:
  rtl::UniqueFd fd_;
};

}  // namespace platform

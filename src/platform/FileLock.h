// The one lock over files that several programs change: ini files, registry
// hives, the variables file, the known-hosts file and the named objects.
//
// Most files are replaced by rename, so they are guarded by an flock on a
// separate lock file beside them ("<file>.lock", mode 0600): a lock on the
// data file itself would guard only the old inode once the rename has
// replaced it; the lock file is never renamed or removed. A named object
// that is changed in place is locked on its own open descriptor instead.
// It is flock, not a POSIX record lock: closing any descriptor of a file
// drops all of a process's record locks on it, and another unit could do
// that behind our back. Writers hold the exclusive lock over the whole
// read-change-replace, so two processes changing one file never lose each
// other's changes.
//
// A lock never waits for ever: a holder that keeps it past the wait (a hung
// or stopped program) makes the lock fail with ETIMEDOUT, and the caller
// reports it (ErrorText names the file).
#pragma once

#include "platform/PollWait.h"
#include "rtl/Clock.h"
#include "rtl/UniqueFd.h"

#include <cstdint>
#include <string>

namespace platform {

class FileLock {
 public:
  // As long as an ini file's load is retried.
  static constexpr uint32_t kDefaultWaitMs = kFileRetryTries * kFileRetryDelayMs;

  FileLock() = default;
  ~FileLock() { Unlock(); }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Waits up to waitMs for the lock on lockPath, making the file (mode 0600)
  // when it is missing. Returns 0, or the errno of the failure (ETIMEDOUT
  // when another holder kept it) with no lock held. A shared lock falls
  // back to opening the file read-only; callers that read without a lock
  // where the lock file cannot be made treat a failure of the shared lock
  // as "read unlocked".
  [[nodiscard]] int Lock(const std::string& lockPath, bool exclusive, uint32_t waitMs = kDefaultWaitMs,
                         rtl::Clock& clock = rtl::SystemClock());
  // Lock, raising rtl::EFOpenError with ErrorText on failure.
  void LockOrRaise(const std::string& lockPath, bool exclusive, uint32_t waitMs = kDefaultWaitMs,
                   rtl::Clock& clock = rtl::SystemClock());
  // The same on a descriptor the caller keeps open (the file is locked
  // itself); Unlock drops the lock and leaves the descriptor open.
  [[nodiscard]] int LockOpenFile(int fd, bool exclusive, uint32_t waitMs = kDefaultWaitMs,
                                 rtl::Clock& clock = rtl::SystemClock());
  bool Held() const { return owned_.Valid() || borrowed_ >= 0; }
  void Unlock();

  // The lock file that guards `file`: "<file>.lock". A name too long to
  // take the suffix is cut as temporary names are (rtl::TempNameBeside),
  // with a hash of the whole name before the suffix, so that two long
  // names that agree up to the cut still have locks of their own and every
  // writer of one file finds the same lock.
  static std::string LockPathFor(const std::string& file);

  // "Can not lock file <path>: ..." for an errno of Lock.
  static std::string ErrorText(const std::string& lockPath, int err, uint32_t waitMs = kDefaultWaitMs);

 private:
  rtl::UniqueFd owned_;
  int borrowed_ = -1;
};

}  // namespace platform

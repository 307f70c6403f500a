/*
 * Takes flocks either on a lock file that a FileLock opens and owns, or on a descriptor the caller
 * keeps, by polling a non-blocking try-lock every 5 ms until it succeeds, fails or the wait runs
 * out. Lock and LockOpenFile drop any lock already held before they start, so one object holds at
 * most one lock, and Unlock or the destructor releases it. LockPathFor gives the lock file's name,
 * and ErrorText turns an errno from Lock into a message.
 */
#include "platform/FileLock.h"

#include "platform/PollWait.h"
#include "rtl/Exceptions.h"
#include "rtl/FileSystem.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace platform {

namespace {

// Waits for the flock on fd; 0 or the errno.
int FlockWithin(int fd, bool exclusive, uint32_t waitMs, rtl::Clock& clock) {
  int err = 0;
  PollOutcome o = PollUntil(
      [&] {
        err = rtl::TryLock(fd, exclusive);
        if (err == 0) return 1;
        // Only EWOULDBLOCK asks the poll to try again; any other errno ends it, and err still
        // holds that errno for the return below.
        return err == EWOULDBLOCK ? 0 : -1;
      },
      waitMs, clock, {}, 5);
  if (o == PollOutcome::Ready) return 0;
  return o == PollOutcome::Timeout ? ETIMEDOUT : err;
}

}  // namespace

std::string FileLock::LockPathFor(const std::string& file) {
  const std::string plain = file + ".lock";
  const std::string cut = rtl::TempNameBeside(file, ".lock");
  // When the suffix fits, the plain name is used; only a cut name gets the hash tag.
  if (cut == plain) return plain;
  // FNV-1a: the same on every run and in every program.
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : file) hash = (hash ^ c) * 1099511628211ull;
  char tag[18];
  // The tag is '~' and 16 hex digits, 17 characters plus the NUL that tag[18] leaves room for.
  std::snprintf(tag, sizeof tag, "~%016llx", static_cast<unsigned long long>(hash));
  return rtl::TempNameBeside(file, std::string(tag) + ".lock");
}

int FileLock::Lock(const std::string& lockPath, bool exclusive, uint32_t waitMs, rtl::Clock& clock) {
  Unlock();
  rtl::UniqueFd fd(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  // The read-only open lets a shared lock be taken on an existing lock file that this process
  // cannot write.
  if (!fd.Valid() && !exclusive) fd.Reset(::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd.Valid()) return errno;
  // On failure fd still owns the descriptor and closes it on return, so no lock is left held.
  if (int err = FlockWithin(fd.Get(), exclusive, waitMs, clock)) return err;
  owned_ = std::move(fd);
  return 0;
}

void FileLock::LockOrRaise(const std::string& lockPath, bool exclusive, uint32_t waitMs, rtl::Clock& clock) {
  if (int err = Lock(lockPath, exclusive, waitMs, clock)) throw rtl::EFOpenError(ErrorText(lockPath, err, waitMs));
}

int FileLock::LockOpenFile(int fd, bool exclusive, uint32_t waitMs, rtl::Clock& clock) {
  Unlock();
  if (int err = FlockWithin(fd, exclusive, waitMs, clock)) return err;
  borrowed_ = fd;
  return 0;
}

// Closing the only descriptor drops the flock; a borrowed one is unlocked.
void FileLock::Unlock() {
  owned_.Reset();
  // A borrowed descriptor is only unlocked, never closed, and borrowed_ is reset so a second
  // Unlock does nothing.
  if (borrowed_ >= 0) rtl::Unlock(std::exchange(borrowed_, -1));
}

std::string FileLock::ErrorText(const std::string& lockPath, int err, uint32_t waitMs) {
  if (err == ETIMEDOUT)
    return "Can not lock file " + lockPath + ": another program has held it for more than " + std::to_string(waitMs) +
           " ms";
  return "Can not lock file " + lockPath + ": " + std::strerror(err);
}

}  // namespace platform

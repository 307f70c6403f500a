#include "platform/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace platform {

int FileLock::Lock(const std::string& lockPath, bool exclusive) {
  Unlock();
  rtl::UniqueFd fd(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!fd.Valid() && !exclusive) fd.Reset(::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.Valid()) return errno;
  int r;
  do {
    r = ::flock(fd.Get(), exclusive ? LOCK_EX : LOCK_SH);
  } while (r != 0 && errno == EINTR);
  // The result is taken before the holder closes the descriptor.
  if (r != 0) return errno;
  fd_ = std::move(fd);
  return 0;
}

// Closing the only descriptor drops the flock.
void FileLock::Unlock() { fd_.Reset(); }

}  // namespace platform

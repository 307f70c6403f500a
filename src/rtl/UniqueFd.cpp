/*
 * Write loops and flock helpers for raw descriptors. WriteAll and WriteAllAt share one loop that
 * goes on after signals and short writes; WriteAllAt passes each write offset at plus the bytes
 * done so far. TryLock and Unlock wrap flock.
 */
#include "rtl/UniqueFd.h"

#include <sys/file.h>

namespace rtl {

namespace {

// The write loop of both: `put(data, size, done)` writes once.
template <class Put>
bool WriteLoop(std::string_view bytes, size_t* written, Put put) {
  size_t done = 0;
  bool ok = true;
  while (done < bytes.size()) {
    ssize_t n = RetryAfterSignal([&] { return put(bytes.data() + done, bytes.size() - done, done); });
    if (n <= 0) {
      // A write that moves nothing sets no errno, so ENOSPC is set to give the caller a reason.
      if (n == 0) errno = ENOSPC;
      ok = false;
      break;
    }
    done += size_t(n);
  }
  if (written) *written = done;
  return ok;
}

}  // namespace

bool WriteAll(int fd, std::string_view bytes, size_t* written) {
  return WriteLoop(bytes, written, [fd](const char* p, size_t size, size_t) { return ::write(fd, p, size); });
}

bool WriteAllAt(int fd, std::string_view bytes, int64_t at) {
  return WriteLoop(bytes, nullptr,
                   [fd, at](const char* p, size_t size, size_t done) { return ::pwrite(fd, p, size, off_t(at + int64_t(done))); });
}

int TryLock(int fd, bool exclusive) {
  return RetryAfterSignal([&] { return ::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB); }) == 0 ? 0 : errno;
}

void Unlock(int fd) { ::flock(fd, LOCK_UN); }

}  // namespace rtl

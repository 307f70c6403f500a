// UniqueFd: the one owner of a file descriptor. It closes the descriptor
// when it goes out of scope or is given another, and moves but never
// copies, so a descriptor has exactly one owner and is closed once.
//
// Beside it the plumbing every caller of the system shares: a call retried
// after a signal, a write that goes on until all is written, and an flock
// taken without waiting (platform/FileLock.h waits for one).
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

namespace rtl {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  // Closes what it held and takes fd (-1: nothing).
  void Reset(int fd = -1) {
    // Not retried on EINTR: on Linux the descriptor is gone either way, and
    // a retry could close one another thread just opened.
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  // Hands the descriptor to the caller, who closes it.
  int Release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

// Calls `call` again while it fails with EINTR (a signal came before it did
// anything); its last result, with errno as that call left it. Not for
// close (see Reset).
template <class Call>
auto RetryAfterSignal(Call&& call) -> decltype(call()) {
  for (;;) {
    auto r = call();
    if (!(r == -1 && errno == EINTR)) return r;
  }
}

// Writes all of `bytes` at the file position, going on after short writes
// and signals. False with errno set when a write fails (ENOSPC for one that
// moved nothing); `written`, when given, gets how much went, also then.
bool WriteAll(int fd, std::string_view bytes, size_t* written = nullptr);
// The same from offset `at` (pwrite), leaving the file position alone.
bool WriteAllAt(int fd, std::string_view bytes, int64_t at);

// Takes the flock on fd without waiting: 0, EWOULDBLOCK when another
// description holds it, or the errno of another failure.
int TryLock(int fd, bool exclusive);
// Lets go of the flock on fd.
void Unlock(int fd);

}  // namespace rtl

// UniqueFd: the one owner of a file descriptor. It closes the descriptor
// when it goes out of scope or is given another, and moves but never
// copies, so a descriptor has exactly one owner and is closed once.
#pragma once

#include <unistd.h>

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

}  // namespace rtl

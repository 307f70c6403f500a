// Check: a descriptor held by UniqueFd is closed exactly once, when its
// holder goes, is given another, or never when it was released; a move
// hands it over without closing it.
#include "rtl/UniqueFd.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>
#include <utility>

using rtl::UniqueFd;

namespace {

bool IsOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

int OpenNull() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

}  // namespace

TEST(UniqueFd, ClosesOnceWhereOwnershipEnds) {
  int a = OpenNull();
  ASSERT_GE(a, 0);
  {
    UniqueFd holder(a);
    EXPECT_TRUE(holder.Valid());
    UniqueFd moved(std::move(holder));
    EXPECT_FALSE(holder.Valid());
    EXPECT_EQ(moved.Get(), a);
    EXPECT_TRUE(IsOpen(a));
  }
  EXPECT_FALSE(IsOpen(a));

  int b = OpenNull(), c = OpenNull();
  UniqueFd holder(b);
  holder.Reset(c);
  EXPECT_FALSE(IsOpen(b));
  EXPECT_TRUE(IsOpen(c));
  UniqueFd other(OpenNull());
  const int d = other.Get();
  holder = std::move(other);  // c goes, d stays with its new holder
  EXPECT_FALSE(IsOpen(c));
  EXPECT_EQ(holder.Get(), d);

  int released = holder.Release();
  EXPECT_EQ(released, d);
  EXPECT_FALSE(holder.Valid());
  holder.Reset();
  EXPECT_TRUE(IsOpen(d));
  ::close(d);
}

// ---- the plumbing beside it ----------------------------------------------------------------

namespace {

void Interrupted(int) {}

}  // namespace

// Check: a write interrupted again and again by a signal (which cuts a
// blocked pipe write short or fails it with EINTR) still delivers every byte
// once and in order.
TEST(WriteAll, GoesOnAfterShortWritesAndSignals) {
  struct sigaction quiet {}, old {};
  quiet.sa_handler = Interrupted;  // no SA_RESTART: the write comes back early
  ASSERT_EQ(::sigaction(SIGUSR1, &quiet, &old), 0);
  int pipeFds[2];
  ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
  UniqueFd readEnd(pipeFds[0]), writeEnd(pipeFds[1]);
  std::string bytes(1 << 20, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 131 + i / 977);

  // A small pipe that the writer keeps full: the signal sent before every
  // read finds the writer blocked in the middle of its write.
  ::fcntl(writeEnd.Get(), F_SETPIPE_SZ, 4096);
  const pthread_t writer = ::pthread_self();
  std::string got;
  std::thread reader([&] {
    char block[4096];
    for (;;) {
      ::pthread_kill(writer, SIGUSR1);
      ssize_t n = rtl::RetryAfterSignal([&] { return ::read(readEnd.Get(), block, sizeof block); });
      if (n <= 0) break;
      got.append(block, size_t(n));
    }
  });
  size_t written = 0;
  const bool ok = rtl::WriteAll(writeEnd.Get(), bytes, &written);
  writeEnd.Reset();
  reader.join();
  ::sigaction(SIGUSR1, &old, nullptr);
  EXPECT_TRUE(ok);
  EXPECT_EQ(written, bytes.size());
  EXPECT_TRUE(got == bytes);
}

// Check: a write that fails says why and how much went; a positioned write
// leaves the file position where it was.
TEST(WriteAll, FailuresCarryTheirErrorAndPositionedWritesKeepThePosition) {
  UniqueFd full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
  ASSERT_TRUE(full.Valid());
  size_t written = 99;
  errno = 0;
  EXPECT_FALSE(rtl::WriteAll(full.Get(), "abc", &written));
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_EQ(written, 0u);
  UniqueFd readOnly(OpenNull());
  EXPECT_FALSE(rtl::WriteAll(readOnly.Get(), "abc"));
  EXPECT_EQ(errno, EBADF);

  char name[] = "/tmp/cv_writeall_XXXXXX";
  UniqueFd file(::mkstemp(name));
  ASSERT_TRUE(file.Valid());
  ::unlink(name);
  ASSERT_TRUE(rtl::WriteAll(file.Get(), "0123456789"));
  ASSERT_TRUE(rtl::WriteAllAt(file.Get(), "ab", 3));
  ASSERT_TRUE(rtl::WriteAll(file.Get(), "!"));  // still at the end
  char back[16] = {};
  ASSERT_EQ(::pread(file.Get(), back, sizeof back, 0), 11);
  EXPECT_STREQ(back, "012ab56789!");
}

// Check: the lock taken without waiting is refused with EWOULDBLOCK while
// another open description holds it, shared locks go together, and it is
// free again once let go.
TEST(TryLock, RefusedWhileAnotherHoldsItAndFreeOnceLetGo) {
  char name[] = "/tmp/cv_trylock_XXXXXX";
  UniqueFd a(::mkstemp(name));
  ASSERT_TRUE(a.Valid());
  UniqueFd b(::open(name, O_RDWR | O_CLOEXEC));
  ::unlink(name);
  ASSERT_TRUE(b.Valid());
  EXPECT_EQ(rtl::TryLock(a.Get(), true), 0);
  EXPECT_EQ(rtl::TryLock(b.Get(), true), EWOULDBLOCK);
  EXPECT_EQ(rtl::TryLock(b.Get(), false), EWOULDBLOCK);
  rtl::Unlock(a.Get());
  EXPECT_EQ(rtl::TryLock(a.Get(), false), 0);
  EXPECT_EQ(rtl::TryLock(b.Get(), false), 0);
  EXPECT_EQ(rtl::TryLock(b.Get(), true), EWOULDBLOCK);
  EXPECT_EQ(rtl::TryLock(-1, true), EBADF);
}

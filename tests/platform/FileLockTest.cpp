// Check: a lock held by another process is waited for up to the deadline
// and no longer (counted on a fake clock), with an error that names the
// file; shared locks share; the same holds for a descriptor locked in place;
// once the other process lets go the lock is taken.
#include "platform/FileLock.h"

#include "LockHolder.h"
#include "TempDirTest.h"
#include "rtl/Exceptions.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <cerrno>
#include <optional>

using platform::FileLock;

namespace {

class FileLockTest : public TempDirTest {};

}  // namespace

TEST_F(FileLockTest, AnotherHolderIsWaitedForUntilTheDeadlineOnly) {
  const std::string path = Path("data.ini.lock");
  const struct {
    const char* what;
    bool otherExclusive, exclusive, inPlace;
    int expected;
  } cases[] = {
      {"exclusive against exclusive", true, true, false, ETIMEDOUT},
      {"shared against exclusive", true, false, false, ETIMEDOUT},
      {"exclusive against shared", false, true, false, ETIMEDOUT},
      {"shared against shared", false, false, false, 0},
      {"in place, exclusive against exclusive", true, true, true, ETIMEDOUT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LockHolder other(path, c.otherExclusive);
    ASSERT_TRUE(other.Held());
    rtl::FakeClock clock;
    FileLock lock;
    rtl::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    int err = c.inPlace ? lock.LockOpenFile(fd.Get(), c.exclusive, 2000, clock)
                        : lock.Lock(path, c.exclusive, 2000, clock);
    EXPECT_EQ(err, c.expected);
    EXPECT_EQ(lock.Held(), c.expected == 0);
    if (c.expected == ETIMEDOUT) {
      EXPECT_GE(clock.NowMs(), 2000u);
      EXPECT_LE(clock.NowMs(), 2005u);
    }
  }
}

TEST_F(FileLockTest, TheErrorNamesTheFileAndTheLockIsTakenOnceFree) {
  const std::string path = Path("hive.lock");
  std::optional<LockHolder> other;
  other.emplace(path, true);
  ASSERT_TRUE(other->Held());
  rtl::FakeClock clock;
  FileLock lock;
  std::string message;
  try {
    lock.LockOrRaise(path, true, FileLock::kDefaultWaitMs, clock);
  } catch (const rtl::EFOpenError& e) {
    message = e.MessageUtf8();
  }
  EXPECT_NE(message.find(path), std::string::npos) << message;
  EXPECT_GE(clock.NowMs(), FileLock::kDefaultWaitMs);
  other.reset();
  EXPECT_EQ(lock.Lock(path, true, FileLock::kDefaultWaitMs, clock), 0);
  EXPECT_TRUE(lock.Held());
  // A missing folder is no wait at all, but an error of its own.
  EXPECT_EQ(lock.Lock(Path("no/such/folder.lock"), true, FileLock::kDefaultWaitMs, clock), ENOENT);
}

// Check: a descriptor held by UniqueFd is closed exactly once, when its
// holder goes, is given another, or never when it was released; a move
// hands it over without closing it.
#include "rtl/UniqueFd.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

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

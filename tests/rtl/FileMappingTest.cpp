// Check: a mapped file reads as its bytes; a file cut short by another
// program under a guarded read gives zeros and says so instead of ending the
// process, while a lost page read without a guard still ends it as before.
#include "rtl/FileMapping.h"

#include "rtl/AtomicFile.h"
#include "rtl/UniqueFd.h"

#include "TempDirTest.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>

namespace {

class FileMappingTest : public TempDirTest {
 protected:
  // The file of `size` bytes, a pattern that is nowhere zero, opened for reading.
  rtl::UniqueFd Make(const std::string& name, size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = char('a' + i % 23);
    rtl::WriteFileAtomic(Path(name), bytes);
    return rtl::UniqueFd(::open(Path(name).c_str(), O_RDONLY | O_CLOEXEC));
  }
  // Another program cutting the file short.
  void Cut(const std::string& name, off_t size) { ASSERT_EQ(::truncate(Path(name).c_str(), size), 0); }
};

}  // namespace

TEST_F(FileMappingTest, MapsTheFileAsItIs) {
  const size_t page = size_t(::sysconf(_SC_PAGESIZE));
  for (size_t size : {size_t(1), page - 1, page, page + 1, 75 * page + 3}) {
    rtl::UniqueFd fd = Make("f.bin", size);
    std::optional<rtl::FileMapping> m = rtl::FileMapping::Map(fd.Get(), size);
    ASSERT_TRUE(m) << size;
    EXPECT_EQ(m->Bytes(), rtl::ReadFileBytes(Path("f.bin"))) << size;
    {
      rtl::FileMapping::Reading guard(*m);
      size_t sum = 0;
      for (char c : m->Bytes()) sum += uint8_t(c);
      EXPECT_GT(sum, 0u);
    }
    EXPECT_FALSE(m->Lost()) << size;
  }
  rtl::UniqueFd empty = Make("empty.bin", 0);
  EXPECT_FALSE(rtl::FileMapping::Map(empty.Get(), 0));
}

TEST_F(FileMappingTest, AFileCutShortUnderAGuardedReadReadsZerosAndSaysSo) {
  const size_t page = size_t(::sysconf(_SC_PAGESIZE));
  const size_t size = 6 * page, kept = page + 10;
  rtl::UniqueFd fd = Make("f.bin", size);
  std::string before = rtl::ReadFileBytes(Path("f.bin"));
  std::optional<rtl::FileMapping> m = rtl::FileMapping::Map(fd.Get(), size);
  ASSERT_TRUE(m);
  Cut("f.bin", off_t(kept));
  std::string seen;
  {
    rtl::FileMapping::Reading guard(*m);
    for (char c : m->Bytes()) seen.push_back(c);
  }
  EXPECT_TRUE(m->Lost());
  ASSERT_EQ(seen.size(), size);
  EXPECT_EQ(seen.substr(0, kept), before.substr(0, kept));
  EXPECT_EQ(seen.substr(kept), std::string(size - kept, '\0'));
}

TEST_F(FileMappingTest, ALostPageReadWithoutAGuardStillEndsTheProcess) {
  const size_t page = size_t(::sysconf(_SC_PAGESIZE));
  rtl::UniqueFd fd = Make("f.bin", 4 * page);
  std::optional<rtl::FileMapping> m = rtl::FileMapping::Map(fd.Get(), 4 * page);
  ASSERT_TRUE(m);
  Cut("f.bin", 0);
  EXPECT_EXIT(
      {
        volatile char c = m->Bytes()[2 * page];
        (void)c;
        std::_Exit(0);
      },
      // Killed by the signal, or stopped by a sanitizer's handler of it:
      // anything but carrying on.
      [](int status) { return !(WIFEXITED(status) && WEXITSTATUS(status) == 0); }, "");
}

// Check: the one reader of named files opens regular files only and never
// waits in open for a FIFO's writer, refuses a file too large by its size
// before reading any of it, takes a read that fails or ends before the
// file's size for an error, and fails with "Read data error" naming the file
// when the file was rewritten in place while its bytes were in use, mapped
// or read into memory alike.
#include "rtl/InputFile.h"

#include "rtl/AtomicFile.h"
#include "rtl/Exceptions.h"
#include "rtl/Streams.h"
#include "rtl/UniqueFd.h"

#include "TempDirTest.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

namespace {

class InputFileTest : public TempDirTest {
 protected:
  std::string Make(const std::string& name, size_t size, char first = 'a') {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = char(first + i % 23);
    rtl::WriteFileAtomic(Path(name), bytes);
    return bytes;
  }
  // Another program overwriting the file in place with as many other bytes,
  // again until the file's change time shows it (the clock the system
  // stamps files with moves in ticks).
  void RewriteInPlace(const std::string& name, const struct stat& before) {
    rtl::UniqueFd fd(::open(Path(name).c_str(), O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(fd.Valid());
    std::string other(size_t(before.st_size), 'Z');
    struct stat now {};
    do {
      ASSERT_EQ(::pwrite(fd.Get(), other.data(), other.size(), 0), ssize_t(other.size()));
      ASSERT_EQ(::fstat(fd.Get(), &now), 0);
    } while (now.st_ctim.tv_sec == before.st_ctim.tv_sec && now.st_ctim.tv_nsec == before.st_ctim.tv_nsec);
  }
  struct stat StatOf(const std::string& name) {
    struct stat st {};
    EXPECT_EQ(::stat(Path(name).c_str(), &st), 0);
    return st;
  }
};

}  // namespace

TEST_F(InputFileTest, OnlyRegularFilesOpenAndNothingWaitsInOpen) {
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);  // no writer: a blocking open would wait for ever
  Make("file", 10);
  std::filesystem::create_directories(Path("folder"));
  struct Case {
    std::string path;
    int err;
  } cases[] = {
      {Path("fifo"), rtl::InputFile::kNotRegularFile},
      {"/dev/null", rtl::InputFile::kNotRegularFile},
      {Path("folder"), EISDIR},
      {Path("missing"), ENOENT},
      {Path("file") + std::string(1, '\0') + "x", EINVAL},
  };
  for (const Case& c : cases) {
    int err = 0;
    EXPECT_FALSE(rtl::InputFile::TryOpen(c.path, rtl::fmShareDenyNone, err)) << c.path;
    EXPECT_EQ(err, c.err) << c.path;
    EXPECT_THROW(rtl::InputFile::Open(c.path, rtl::fmShareDenyNone), rtl::EFOpenError) << c.path;
  }
  try {
    rtl::InputFile::Open(Path("fifo"), rtl::fmShareDenyNone);
  } catch (const rtl::EFOpenError& e) {
    EXPECT_EQ(e.MessageUtf8(), "Cannot open file \"" + Path("fifo") + "\". It is not a regular file");
  }
  int err = 0;
  EXPECT_TRUE(rtl::InputFile::TryOpen(Path("file"), rtl::fmShareDenyNone, err));
}

TEST_F(InputFileTest, ReadsTheWholeFileReadIntoMemoryOrMapped) {
  for (size_t size : {size_t(0), size_t(1), size_t(65537), size_t(3) << 20}) {
    std::string bytes = Make("f", size);
    std::string seen = "unset";
    rtl::InputFile::Open(Path("f"), rtl::fmShareDenyWrite).ReadWhole(size_t(8) << 20, [&](std::string_view b) {
      seen = std::string(b);
    });
    EXPECT_EQ(seen, bytes) << size;
    std::string blocks;
    rtl::InputFile::Open(Path("f"), rtl::fmShareDenyNone).ReadBlocks(4096, [&](const unsigned char* d, size_t n) {
      blocks.append(reinterpret_cast<const char*>(d), n);
    });
    EXPECT_EQ(blocks, bytes) << size;
  }
}

TEST_F(InputFileTest, AFileLargerThanTheBoundIsRefusedBeforeItIsRead) {
  // Sparse: four GiB that cost nothing to make, and would cost that much
  // memory if mapped and read through.
  {
    rtl::UniqueFd fd(::open(Path("sparse").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(fd.Valid());
    ASSERT_EQ(::ftruncate(fd.Get(), off_t(4) << 30), 0);
  }
  bool used = false;
  rtl::InputFile file = rtl::InputFile::Open(Path("sparse"), rtl::fmShareDenyNone);
  try {
    file.ReadWhole(size_t(512) << 20, [&](std::string_view) { used = true; });
    ADD_FAILURE() << "a file past the bound was read";
  } catch (const rtl::EFOpenError& e) {
    EXPECT_NE(e.MessageUtf8().find(Path("sparse")), std::string::npos) << e.MessageUtf8();
    EXPECT_NE(e.MessageUtf8().find("larger than"), std::string::npos) << e.MessageUtf8();
  }
  EXPECT_FALSE(used);
}

// The system's own files that read otherwise than their size says: one
// whose size is a page but whose text is a line, and one whose first read
// fails with an I/O error.
TEST_F(InputFileTest, AReadThatFailsOrEndsBeforeTheSizeIsAnError) {
  for (const char* path : {"/sys/devices/system/cpu/online", "/proc/self/mem"}) {
    struct stat st {};
    if (::stat(path, &st) != 0) continue;
    bool failed = false;
    try {
      rtl::InputFile::Open(std::string(path), rtl::fmShareDenyNone).ReadBlocks(4096, [](const unsigned char*, size_t) {});
    } catch (const rtl::EReadError& e) {
      failed = true;
      EXPECT_EQ(e.MessageUtf8(), std::string("Read data error\r\n") + path);
    }
    EXPECT_TRUE(failed) << path;
  }
}

TEST_F(InputFileTest, AFileRewrittenInPlaceWhileInUseIsAReadDataError) {
  // Small files are read into memory, large ones mapped: both see the change.
  for (size_t size : {size_t(100), size_t(3) << 20}) {
    // A parse that meets the mixed bytes and fails on them: the file's
    // change is what is reported, not the parse's failure.
    for (bool parseFails : {false, true}) {
      Make("f", size);
      struct stat before = StatOf("f");
      rtl::InputFile file = rtl::InputFile::Open(Path("f"), rtl::fmShareDenyNone);
      try {
        file.ReadWhole(size_t(8) << 20, [&](std::string_view bytes) {
          ASSERT_EQ(bytes.size(), size);
          RewriteInPlace("f", before);
          if (parseFails) throw rtl::EReadError(std::string("Invalid XML"));
        });
        ADD_FAILURE() << "a file changed during its load was loaded, size " << size;
      } catch (const rtl::EReadError& e) {
        EXPECT_EQ(e.MessageUtf8(), "Read data error\r\n" + Path("f")) << size << " " << parseFails;
      }
    }
  }
  // Read in blocks, the same.
  Make("g", 100000);
  struct stat before = StatOf("g");
  rtl::InputFile file = rtl::InputFile::Open(Path("g"), rtl::fmShareDenyNone);
  bool rewritten = false;
  EXPECT_THROW(file.ReadBlocks(4096,
                               [&](const unsigned char*, size_t) {
                                 if (!std::exchange(rewritten, true)) RewriteInPlace("g", before);
                               }),
               rtl::EReadError);
}

// Cut short by another program while its mapped bytes are read: the pages
// past the cut read as zeros instead of ending the process, and the load
// fails as a changed file does.
TEST_F(InputFileTest, AFileCutShortUnderAMappedReadIsAReadDataError) {
  const size_t size = size_t(4) << 20;
  Make("f", size);
  rtl::InputFile file = rtl::InputFile::Open(Path("f"), rtl::fmShareDenyNone);
  size_t nonZero = 0;
  try {
    file.ReadWhole(size_t(8) << 20, [&](std::string_view bytes) {
      ASSERT_EQ(::truncate(Path("f").c_str(), 0), 0);
      for (char c : bytes) nonZero += c != 0;
    });
    ADD_FAILURE() << "a file cut short during its load was loaded";
  } catch (const rtl::EReadError& e) {
    EXPECT_EQ(e.MessageUtf8(), "Read data error\r\n" + Path("f"));
  }
  EXPECT_LT(nonZero, size);
}

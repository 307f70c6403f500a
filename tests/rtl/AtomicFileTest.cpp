// Check: an atomic write replaces the whole file or leaves the old one, and
// leaves no temporary file behind either way.
#include "rtl/AtomicFile.h"
#include "rtl/Exceptions.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

TEST(AtomicFile, ReplacesAndLeavesNoTemporary) {
  fs::path dir = fs::temp_directory_path() / ("cv_atomic_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::string file = (dir / "a.bin").string();
  rtl::WriteFileAtomic(file, "old");
  rtl::WriteFileAtomic(file, std::string("new\0data", 8));
  EXPECT_EQ(rtl::ReadFileBytes(file), std::string("new\0data", 8));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  EXPECT_THROW(rtl::WriteFileAtomic((dir / "missing" / "b").string(), "x"), rtl::EFCreateError);
  EXPECT_THROW(rtl::ReadFileBytes((dir / "nope").string()), rtl::EFOpenError);
  fs::remove_all(dir);
}

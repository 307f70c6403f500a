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

TEST(AtomicFile, AGivenModeReplacesTheOldFilesPermissions) {
  fs::path dir = fs::temp_directory_path() / ("cv_atomic_mode_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::string file = (dir / "secret.bin").string();
  rtl::WriteFileAtomic(file, "open");
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  rtl::WriteFileAtomic(file, "closed", 0600);
  EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(rtl::ReadFileBytes(file), "closed");
  // Without a mode the permissions stay as they are.
  rtl::WriteFileAtomic(file, "again");
  EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  fs::remove_all(dir);
}

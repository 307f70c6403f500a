// Check: a folder listing gives every entry but "." and "..", each name as
// the system has it and in the lossless file-name form, tells a folder it
// cannot open by its errno, and lists a folder open at a descriptor from its
// start however often, leaving the descriptor to its owner.
#include "rtl/FolderListing.h"

#include "TempDirTest.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

using FolderListing = TempDirTest;

std::vector<std::string> SysNames(const std::vector<rtl::FolderEntry>& entries) {
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.sysName);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

TEST_F(FolderListing, NamesInBothFormsAndFailuresByErrno) {
  std::ofstream(Path("caf\xE9.txt")) << "x";
  fs::create_directory(Path("sub"));
  std::vector<rtl::FolderEntry> entries;
  ASSERT_EQ(rtl::ListFolder(dir_.string(), entries), 0);
  ASSERT_EQ(SysNames(entries), (std::vector<std::string>{"caf\xE9.txt", "sub"}));
  for (const auto& e : entries) {
    EXPECT_EQ(e.name, rtl::FileNameToUtf16(e.sysName));
    EXPECT_EQ(rtl::Utf16ToFileName(e.name), e.sysName);
    if (e.type != DT_UNKNOWN) EXPECT_EQ(e.type, e.sysName == "sub" ? DT_DIR : DT_REG);
  }
  EXPECT_EQ(entries[0].name.find(u'\uFFFD'), std::u16string::npos);

  std::vector<rtl::FolderEntry> none;
  EXPECT_EQ(rtl::ListFolder(Path("missing"), none), ENOENT);
  EXPECT_EQ(rtl::ListFolder(Path("caf\xE9.txt"), none), ENOTDIR);
  EXPECT_TRUE(none.empty());
}

TEST_F(FolderListing, AnOpenFolderIsListedFromItsStartAndStaysOpen) {
  for (const char* name : {"a", "b", "c"}) std::ofstream(Path(name)) << name;
  int fd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  for (int round = 0; round < 2; ++round) {
    std::vector<rtl::FolderEntry> entries;
    ASSERT_EQ(rtl::ListFolderAt(fd, entries), 0);
    EXPECT_EQ(SysNames(entries), (std::vector<std::string>{"a", "b", "c"}));
  }
  EXPECT_EQ(::fcntl(fd, F_GETFD), FD_CLOEXEC) << "the caller's descriptor was closed";
  ::close(fd);
  std::vector<rtl::FolderEntry> entries;
  EXPECT_EQ(rtl::ListFolderAt(-1, entries), EBADF);
}

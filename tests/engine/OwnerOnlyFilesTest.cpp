// Check: section files and compiled-code caches, which hold task passwords
// in their obfuscated form, are readable by their owner only.
#include "engine/SectionFiles.h"
#include "engine/TaskCompiler.h"

#include "TempDirTest.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace engine;
namespace fs = std::filesystem;

// The dir_, Path and WidePath helpers come from TempDirTest and name files inside its folder.
class OwnerOnlyFiles : public TempDirTest {};

TEST_F(OwnerOnlyFiles, SectionFilesAndCachesAreTheOwnersAlone) {
  // Compared with ==, so any group or other bit, or a missing owner bit, fails the check.
  const fs::perms ownerOnly = fs::perms::owner_read | fs::perms::owner_write;
  TcvqSectionList list;
  TcvqSection& section = list.AddSection(true);
  section.Name = u"Secret";
  TcvqTask& task = section.AddTask(true);
  task.SetName(u"Login");
  task.UserPassword = u"pw";
  SectionFileOptions options;
  // The new section is written to <Name>.cvsc in the test folder.
  ASSERT_TRUE(SaveSection(list, WidePath(""), section, false, options));
  ASSERT_TRUE(fs::exists(Path("Secret.cvsc")));
  EXPECT_EQ(fs::status(Path("Secret.cvsc")).permissions(), ownerOnly);

  task.CompiledCode = "code";
  // The task derives the cache file name from the same folder.
  SaveBinCache(task, WidePath(""));
  const std::string cache = rtl::Utf16ToUtf8(task.BinCacheFileName(WidePath("")));
  ASSERT_TRUE(fs::exists(cache));
  EXPECT_EQ(fs::status(cache).permissions(), ownerOnly);
}

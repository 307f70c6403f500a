// Check: a temporary file is made new under its slot name beside its file,
// never written through a link or into a file someone else placed under
// that name, and removed by its holder's end; a slot file that a killed
// process left (nobody holds it) is removed by the next maker of the same
// name and tag, while one a live process holds is left to it. The temporary
// folder is an absolute TMPDIR, else /tmp.
#include "rtl/TempFiles.h"

#include "ScopedEnv.h"
#include "TempDirTest.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace fs = std::filesystem;

namespace {

class TempFiles : public TempDirTest {
 protected:
  std::set<std::string> Entries() const {
    std::set<std::string> names;
    for (auto& e : fs::directory_iterator(dir_)) names.insert(e.path().filename().string());
    return names;
  }
  // Makes a slot file in a child that is then killed, so nobody holds it.
  void LeftByAKilledProcess(const std::string& path, const std::string& tag) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      rtl::TempFile file;
      if (rtl::MakeTempBeside(path, tag, 0600, file) != 0) ::_exit(1);
      ::kill(::getpid(), SIGKILL);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
  }
};

}  // namespace

TEST_F(TempFiles, MadeBesideItsFileAndRemovedByItsHolder) {
  const std::string target = Path("data.ini");
  {
    rtl::TempFile file;
    ASSERT_EQ(rtl::MakeTempBeside(target, "write", 0600, file), 0);
    EXPECT_EQ(file.Name(), target + ".~write0.tmp");
    struct stat st {};
    ASSERT_EQ(::fstat(file.Fd(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A second holder of the same name and tag takes the next slot.
    rtl::TempFile second;
    ASSERT_EQ(rtl::MakeTempBeside(target, "write", 0600, second), 0);
    EXPECT_EQ(second.Name(), target + ".~write1.tmp");
    ASSERT_EQ(::write(second.Fd(), "x", 1), 1);
    ASSERT_EQ(second.RenameOver(target), 0);
    EXPECT_FALSE(second.Valid());
  }
  EXPECT_EQ(Entries(), (std::set<std::string>{"data.ini"}));
}

TEST_F(TempFiles, TheNextMakerRemovesLeftoversOfItsNameAndTagOnly) {
  const std::string target = Path("data.ini");
  LeftByAKilledProcess(target, "write");
  LeftByAKilledProcess(Path("other.ini"), "write");
  LeftByAKilledProcess(target, "sync");
  ASSERT_EQ(Entries().size(), 3u) << "the killed processes left nothing";
  // A live holder's slot is left to it.
  rtl::TempFile held;
  ASSERT_EQ(rtl::MakeTempBeside(target, "sync", 0600, held), 0);
  EXPECT_EQ(held.Name(), target + ".~sync0.tmp");
  {
    rtl::TempFile file;
    ASSERT_EQ(rtl::MakeTempBeside(target, "sync", 0600, file), 0);
    EXPECT_EQ(file.Name(), target + ".~sync1.tmp");
  }
  EXPECT_EQ(Entries(), (std::set<std::string>{"data.ini.~write0.tmp", "other.ini.~write0.tmp", "data.ini.~sync0.tmp"}));
  {
    rtl::TempFile file;
    ASSERT_EQ(rtl::MakeTempBeside(target, "write", 0600, file), 0);
  }
  EXPECT_EQ(Entries(), (std::set<std::string>{"other.ini.~write0.tmp", "data.ini.~sync0.tmp"}));
}

// Killed while the first slots were busy, makers leave files in later
// slots; the next maker that takes slot 0 finds them through slot 1.
TEST_F(TempFiles, LeftoversInLaterSlotsAreFoundThroughTheNextSlot) {
  const std::string target = Path("data.ini");
  for (int slot : {1, 2, 5}) std::ofstream(target + ".~write" + std::to_string(slot) + ".tmp") << "half";
  {
    rtl::TempFile file;
    ASSERT_EQ(rtl::MakeTempBeside(target, "write", 0600, file), 0);
    EXPECT_EQ(file.Name(), target + ".~write0.tmp");
    EXPECT_EQ(Entries(), (std::set<std::string>{"data.ini.~write0.tmp"}));
  }
  EXPECT_TRUE(Entries().empty());
}

TEST_F(TempFiles, WhatOthersPlacedUnderItsNamesIsNeitherFollowedNorWritten) {
  const std::string target = Path("creds");
  // Slot 0: a link to a file that must stay untouched; slot 1: a file of
  // another user (when we may make one), open to all.
  std::ofstream(Path("victim")) << "keep";
  ASSERT_EQ(::symlink(Path("victim").c_str(), (target + ".~pw0.tmp").c_str()), 0);
  std::ofstream(target + ".~pw1.tmp") << "theirs";
  ::chmod((target + ".~pw1.tmp").c_str(), 0666);
  const bool foreign = ::geteuid() == 0 && ::chown((target + ".~pw1.tmp").c_str(), 65534, 65534) == 0;
  rtl::TempFile file;
  ASSERT_EQ(rtl::MakeTempBeside(target, "pw", 0600, file), 0);
  EXPECT_EQ(file.Name(), target + (foreign ? ".~pw2.tmp" : ".~pw1.tmp"));
  ASSERT_EQ(::write(file.Fd(), "secret", 6), 6);
  std::ifstream victim(Path("victim"));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(victim), {}), "keep");
  EXPECT_TRUE(fs::is_symlink(target + ".~pw0.tmp"));
  if (foreign) {
    std::ifstream theirs(target + ".~pw1.tmp");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(theirs), {}), "theirs");
  }
}

TEST_F(TempFiles, TheTemporaryFolderIsAnAbsoluteTmpdirElseTmp) {
  const struct {
    const char* tmpdir;
    std::string folder;
  } cases[] = {
      {"/var/tmp", "/var/tmp"}, {"/var/tmp//", "/var/tmp"}, {"reltmp", "/tmp"}, {"", "/tmp"}, {nullptr, "/tmp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tmpdir ? c.tmpdir : "(unset)");
    ScopedEnv tmpdir("TMPDIR", c.tmpdir);
    EXPECT_EQ(rtl::TempFolder(), c.folder);
  }
}

// Check: TIniFile objects in two processes writing to one file at the same time keep every key either wrote.
#include "scriptimport/IFSI_IniFiles.h"

#include "rtl/IniFile.h"

#include "TempDirTest.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

using IniFileProcesses = TempDirTest;

// A child that waits for the start signal, then writes `count` keys of its
// own section, one write (read, change, replace) each.
pid_t StartWriter(const std::string& path, const std::string& section, int count, int startFd) {
  pid_t pid = ::fork();
  if (pid != 0) return pid;
  char go;
  if (::read(startFd, &go, 1) != 1) ::_exit(2);
  try {
    scriptimport::TIniFile ini;
    ini.Open(path);
    for (int i = 0; i < count; ++i)
      ini.WriteString(rtl::Utf8ToUtf16(section), rtl::Utf8ToUtf16("k" + std::to_string(i)), u"v");
  } catch (...) {
    ::_exit(1);
  }
  ::_exit(0);
}

TEST_F(IniFileProcesses, TwoWritingProcessesLoseNoKey) {
  const std::string path = Path("shared.ini");
  const int kKeys = 300;
  int start[2];
  ASSERT_EQ(::pipe(start), 0);
  std::vector<pid_t> writers = {StartWriter(path, "First", kKeys, start[0]),
                                StartWriter(path, "Second", kKeys, start[0])};
  ASSERT_EQ(::write(start[1], "gg", 2), 2);  // both start at once
  ::close(start[0]);
  ::close(start[1]);
  for (pid_t pid : writers) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer failed: " << status;
  }

  rtl::IniFile ini;
  ini.LoadFromFile(path);
  for (const char16_t* section : {u"First", u"Second"}) {
    rtl::TWideStringList keys;
    ini.ReadSection(section, keys);
    EXPECT_EQ(keys.Count(), kKeys) << rtl::Utf16ToUtf8(section);
  }
}

}  // namespace

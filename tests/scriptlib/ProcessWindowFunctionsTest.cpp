// Check: started programs give their exit code, id and priority, start in
// the folder asked for, and a failed start its error; the console variant
// hands over the runner's output, exit code and error; TerminateApp asks first and kills a process that
// ignores the request, and never signals a group; the process counts find
// programs by name pattern or id. The window routines (X11) are in
// ProcessWindowX11Test.cpp.
#include "scriptlib/functions/ProcessFunctions.h"
#include "scriptlib/functions/WindowFunctions.h"

#include "platform/MainThreadQueue.h"
#include "rtl/ErrorCodes.h"

#include "TempDirTest.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

extern char** environ;

using namespace scriptlib;
using rtl::W;

namespace {

std::string Utf8(const std::u16string& s) { return rtl::Utf16ToUtf8(s); }

// A child of the test's own, killed and reaped when the test ends.
struct Child {
  pid_t pid = 0;
  explicit Child(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid = 0;
  }
  ~Child() {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    Reap();
  }
  int Reap() {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    pid = 0;
    return status;
  }
  std::string Comm() const {
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string s;
    std::getline(in, s);
    return s;
  }
  // Waits (at most five seconds) until the child runs the program named.
  bool Runs(const std::string& comm) const {
    for (int i = 0; i < 500; ++i) {
      if (Comm() == comm) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
};

bool Gone(pid_t pid) {
  for (int i = 0; i < 500; ++i) {
    if (::kill(pid, 0) != 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace

using ProcessStart = TempDirTest;

TEST_F(ProcessStart, WaitGivesTheExitCodeAndTheProgramsId) {
  const struct {
    const char* params;
    int32_t exitCode;
  } cases[] = {
      {"-c \"exit 3\"", 3},
      {"-c \"exit 0\"", 0},
      {"-c \"kill -9 $$\"", 128 + SIGKILL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.params);
    uint32_t pid = 7;
    bool success = false;
    EXPECT_EQ(FileExecuteWait(u"/bin/sh", W(c.params), u"", 0, true, 0, pid, success, false), c.exitCode);
    EXPECT_TRUE(success);
    EXPECT_GT(pid, 0u);
    EXPECT_NE(pid, uint32_t(::getpid()));
  }
}

TEST_F(ProcessStart, WithoutWaitItReturnsAtOnceAndTheProgramRunsOn) {
  // The program waits for a file the test makes only after the call came
  // back: a call that waited would never return.
  const std::string go = Path("go"), marker = Path("done");
  uint32_t pid = 0;
  bool success = false;
  const std::u16string params =
      u"-c \"while [ ! -e '" + W(go) + u"' ]; do sleep 0.02; done; echo x > '" + W(marker) + u"'; exit 5\"";
  EXPECT_EQ(FileExecuteWait(u"/bin/sh", params, u"", 0, false, 0, pid, success, false), 0);
  EXPECT_TRUE(success);
  ASSERT_GT(pid, 0u);
  EXPECT_FALSE(std::filesystem::exists(marker));
  std::ofstream(go) << "";
  // Reaped by the library once it ends: no zombie stays behind.
  EXPECT_TRUE(Gone(pid_t(pid)));
  EXPECT_TRUE(std::filesystem::exists(marker));
}

TEST_F(ProcessStart, TheProgramStartsInStartDirAtThePriorityAsked) {
  uint32_t pid = 0;
  bool success = false;
  EXPECT_EQ(FileExecuteWait(u"/bin/sh", u"-c \"pwd > out.txt\"", W(dir_.string()), 0, true, 0, pid, success, false), 0);
  std::ifstream in(Path("out.txt"));
  std::string folder;
  std::getline(in, folder);
  EXPECT_EQ(std::filesystem::canonical(folder), std::filesystem::canonical(dir_));

  // Lowering the priority needs no privilege: idle and below normal.
  for (int32_t priority : {1, 3}) {
    SCOPED_TRACE(priority);
    ASSERT_EQ(FileExecuteWait(u"/bin/sleep", u"5", u"", 0, false, priority, pid, success, false), 0);
    ASSERT_TRUE(success);
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, id_t(pid));
    EXPECT_EQ(nice, NiceOfPriority(priority));
    ::kill(pid_t(pid), SIGKILL);
    EXPECT_TRUE(Gone(pid_t(pid)));
  }
  EXPECT_EQ(NiceOfPriority(0), 0);
  EXPECT_EQ(NiceOfPriority(6), 0);
  EXPECT_LT(NiceOfPriority(5), NiceOfPriority(2));
}

TEST_F(ProcessStart, AFailedStartGivesTheSystemsCodeAndItsText) {
  uint32_t pid = 9;
  bool success = true;
  EXPECT_EQ(FileExecuteWait(W(Path("missing")), u"", u"", 0, true, 0, pid, success, false),
            int32_t(rtl::ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(success);
  EXPECT_EQ(pid, 0u);

  std::u16string out = u"kept", errDescr;
  EXPECT_EQ(FileExecuteWait2(W(Path("missing")), u"", u"", 0, true, false, 0, pid, success, out, errDescr, false),
            int32_t(rtl::ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(success);
  EXPECT_EQ(Utf8(errDescr), rtl::SysErrorMessage(rtl::ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(out, u"kept");
}

TEST_F(ProcessStart, ConsoleOutputComesBackAsCrlfLines) {
  const struct {
    const char* script;
    const char* output;
    int32_t exitCode;
  } cases[] = {
      {"printf 'first\\nsecond\\n'; exit 4", "first\r\nsecond", 4},
      {"true", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    uint32_t pid = 0;
    bool success = false;
    std::u16string out = u"old", errDescr;
    const std::u16string params = u"-c \"" + W(c.script) + u"\"";
    EXPECT_EQ(FileExecuteWait2(u"sh", params, u"", 0, true, true, 0, pid, success, out, errDescr, false), c.exitCode);
    EXPECT_TRUE(success);
    EXPECT_GT(pid, 0u);
    EXPECT_EQ(Utf8(out), c.output);
    EXPECT_TRUE(errDescr.empty());
  }
  uint32_t pid = 0;
  bool success = true;
  std::u16string out, errDescr;
  EXPECT_EQ(FileExecuteWait2(W(Path("missing")), u"", u"", 0, true, true, 0, pid, success, out, errDescr, false), -1);
  EXPECT_FALSE(success);
  // The runner's exception message, as it raises it.
  EXPECT_NE(Utf8(errDescr).find(rtl::SysErrorMessage(rtl::ERROR_FILE_NOT_FOUND)), std::string::npos) << Utf8(errDescr);
}

TEST(TerminateApp, OwnProcessMissingProcessAndGroupIds) {
  std::u16string res = u"untouched";
  EXPECT_EQ(TerminateApp(uint32_t(::getpid()), 0, res), taError);
  Child ended({"/bin/true"});
  ASSERT_GT(ended.pid, 0);
  const pid_t endedPid = ended.pid;
  ended.Reap();
  // 0 and -1 name a process group or every process: never signalled.
  for (uint32_t id : {uint32_t(endedPid), 0u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(TerminateApp(id, 100, res), taKill);
  }
  EXPECT_EQ(res, u"untouched");
}

TEST(TerminateApp, AProcessThatEndsOnRequestIsClean) {
  Child child({"/bin/sleep", "30"});
  ASSERT_TRUE(child.Runs("sleep"));
  std::u16string res;
  EXPECT_EQ(TerminateApp(uint32_t(child.pid), 5000, res), taClean);
  const int status = child.Reap();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
}

TEST(TerminateApp, AProcessIgnoringTheRequestIsKilledAfterTheTimeout) {
  Child child({"/bin/sh", "-c", "trap '' TERM; exec sleep 30"});
  ASSERT_TRUE(child.Runs("sleep"));
  std::u16string res;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(TerminateApp(uint32_t(child.pid), 200, res), taKill);
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(200));
  const int status = child.Reap();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_TRUE(res.empty());
}

TEST_F(ProcessStart, RunningProcessCountByNamePatternAndById) {
  // Two copies of a program under a name no other process has.
  const std::string name = "cvsleep" + std::to_string(::getpid());
  const std::string exe = Path(name);
  std::filesystem::copy_file("/bin/sleep", exe);
  Child one({exe, "30"}), two({exe, "30"});
  ASSERT_TRUE(one.Runs(name.substr(0, 15)));
  ASSERT_TRUE(two.Runs(name.substr(0, 15)));
  const std::string ids =
      std::to_string(std::min(one.pid, two.pid)) + "%s" + std::to_string(std::max(one.pid, two.pid));
  auto joined = [&](const std::string& sep) {
    std::string s = ids;
    return s.replace(s.find("%s"), 2, sep);
  };

  const struct {
    std::string processName;
    bool fullPath;
    std::string pid;
    const char* delim;
    int32_t count;
    std::string pids;
  } cases[] = {
      {rtl::Utf16ToUtf8(rtl::WideUpperCase(W(name))), false, "", "", 2, joined("\r\n")},
      {name, false, "0", ",", 2, joined(",")},
      {exe, true, "", ";", 2, joined(";")},
      {name, true, "", ";", 0, ""},
      // The script's name is the wildcard pattern, the listed names the text.
      {"*SLEEP" + std::to_string(::getpid()), false, "", ",", 2, joined(",")},
      {"*/" + name, true, "", ",", 2, joined(",")},
      {"cvs?eep" + std::to_string(::getpid()), false, "", ",", 2, joined(",")},
      {"no-such-program", false, "", "", 0, ""},
      {"", false, std::to_string(one.pid), "", 1, std::to_string(one.pid)},
      {"", false, "not a number", "", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.processName + " pid=" + c.pid);
    std::u16string pids = u"old";
    EXPECT_EQ(RunningProcessCount(W(c.processName), c.fullPath, W(c.pid), W(c.delim), pids), c.count);
    EXPECT_EQ(Utf8(pids), c.pids);
  }
}

TEST(RunningProcessesList, SortedNamesWithTheirIds) {
  classes::TLMDWideStringList list;
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  // Other copies of this program may run (a sorted list keeps one entry a
  // name): the item's id is a process of this program. Such a copy may end
  // between the listing and the look at its id, so the listing is taken
  // again until the id's process is still there to be looked at.
  std::filesystem::path program;
  for (int attempt = 0; attempt < 50 && program.empty(); ++attempt) {
    list.Clear();
    list.Add(u"stale");
    ASSERT_TRUE(RunningProcessesList(list, true));
    const int at = list.IndexOf(W(std::string(self, size_t(n))));
    ASSERT_GE(at, 0);
    std::error_code gone;
    program = std::filesystem::read_symlink(
        "/proc/" + std::to_string(classes::NumberOfObject(list.Objects(at))) + "/exe", gone);
  }
  EXPECT_TRUE(list.Sorted());
  EXPECT_EQ(list.IndexOf(u"stale"), -1);
  EXPECT_EQ(program, std::filesystem::path(std::string(self, size_t(n))));
  for (int i = 1; i < list.Count(); ++i) EXPECT_LE(list.CompareStrings(list.Strings(i - 1), list.Strings(i)), 0);
}

TEST_F(ProcessStart, OpenObjectRunsAProgramAndFailsForNothing) {
  const std::string marker = Path("opened");
  const std::string script = Path("open.sh");
  std::ofstream(script) << "#!/bin/sh\necho x > '" << marker << "'\n";
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  EXPECT_TRUE(OpenObject(script));
  for (int i = 0; i < 500 && !std::filesystem::exists(marker); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(std::filesystem::exists(marker));
  EXPECT_FALSE(OpenObject(""));
  EXPECT_FALSE(OpenObject(Path("missing.txt")));
}

TEST(ProcessMessages, RunsWhatTheMainQueueHolds) {
  platform::PlainMainThreadQueue queue;
  platform::InstallMainThreadQueue(&queue);
  int ran = 0;
  queue.Post([&] { ++ran; });
  // Another thread has no messages of its own to process.
  std::thread([] { ProcessMessages(); }).join();
  EXPECT_EQ(ran, 0);
  ProcessMessages();
  EXPECT_EQ(ran, 1);
  platform::InstallMainThreadQueue(nullptr);
}

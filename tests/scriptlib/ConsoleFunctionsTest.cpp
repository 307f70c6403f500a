// Check: the console runner hands the program its arguments without a
// shell, collects both streams in the order written as CRLF-joined lines
// whatever the pieces, takes megabytes without blocking, stops a program
// that outlives its time together with what it started, and raises the
// system's error for a program that cannot start; safe removal asks the
// udisks tool with the device as one argument and retries a refusal three
// times; memory release answers the installed memory.
#include "scriptlib/functions/ConsoleFunctions.h"

#include "platform/Drives.h"
#include "platform/MainThreadQueue.h"
#include "rtl/ErrorCodes.h"
#include "rtl/Exceptions.h"
#include "script/SysRoutines.h"
#include "scriptlib/functions/FileDriveFunctions.h"
#include "scriptlib/functions/FunctionFamilies.h"
#include "scriptlib/functions/SystemFunctions.h"

#include "ScopedEnv.h"
#include "ScriptFixture.h"
#include "TempDirTest.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace scriptlib;
using rtl::W;

namespace {

// Converts back to UTF-8 so that expectations can be written as plain narrow literals, including
// the CR LF pairs the runner inserts.
std::string Utf8(const std::u16string& s) { return rtl::Utf16ToUtf8(s); }

// A file that cannot be opened yields an empty string, because the stream's buffer is then not
// open and the iterator reads end at once.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// /bin/sh -c script, waiting; params after the script are passed on.
ConsoleRunResult Sh(const std::string& script, const std::string& more = {}, uint32_t timeoutMs = 20000) {
  TConsoleProcess p;
  p.fileName = u"/bin/sh";
  // The whole script is wrapped in double quotes so it reaches sh as the single argument after -c.
  // Anything in `more` follows it as further arguments, which become $0, $1 and so on inside the
  // script.
  p.parameters = W("-c \"" + script + "\"" + (more.empty() ? "" : " " + more));
  p.wait = true;
  p.timeoutMs = timeoutMs;
  return RunConsoleProcess(p);
}

// Whether a process is gone (or only waits for its parent to reap it).
bool Ended(pid_t pid) {
  // A failing signal-0 probe means no such process exists. A process that still exists may be a
  // zombie, which counts as ended here.
  if (::kill(pid, 0) != 0) return true;
  std::string stat = ReadAll("/proc/" + std::to_string(pid) + "/stat");
  // The state letter sits two characters after the last ')'. For "123 (sh) Z 1 ...", the ')' is at
  // index 7 and index 9 holds 'Z'. rfind is used because the command name itself may contain ')'.
  size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

bool EndsWithin(pid_t pid, int ms) {
  // Polls every 10 ms until `ms` has been used up.
  for (int waited = 0; waited < ms; waited += 10) {
    if (Ended(pid)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // One last check after the loop, so a process that ended during the final sleep still counts.
  return Ended(pid);
}

}  // namespace

TEST(ConsoleProcess, BothStreamsInOrderAsLinesAndTheExitCode) {
  // stderr's "two" must land between stdout's lines, which shows that both streams are read as
  // they are written. The final newline adds no empty line.
  ConsoleRunResult r = Sh("echo one; echo two >&2; echo three; exit 3");
  EXPECT_EQ(Utf8(r.output), "one\r\ntwo\r\nthree");
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_GT(r.processId, 0u);
}

TEST(ConsoleProcess, LinesWhateverThePiecesAndLineBreaks) {
  const struct {
    const char* script;
    const char* output;
  } cases[] = {
      {"printf ab; sleep 0.1; printf cd >&2; sleep 0.1; echo ef", "abcdef"},
      {"printf 'a\\r\\nb\\n'", "a\r\nb"},
      {"printf 'a\\n'; sleep 0.1; printf '\\nb'", "a\r\n\r\nb"},
      {"printf '\\nb\\n'", "\r\nb"},
      {"printf 'a\\rb\\n'", "a\rb"},
      {"true", ""},
      // A character whose bytes arrive in two reads.
      {"printf '\\303'; sleep 0.1; printf '\\244!'", "\xC3\xA4!"},
  };
  // The cases below show the joining rules. A piece split over writes joins into one line. A CR LF
  // counts once. An empty line between two line ends is kept, as is a leading one. A lone CR stays
  // inside its line. A UTF-8 character split across reads is decoded whole.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    EXPECT_EQ(Utf8(Sh(c.script).output), c.output);
  }
}

TEST(ConsoleProcess, BadBytesDoNotStopTheOutput) {
  std::u16string out = Sh("printf '\\377\\376x\\n'; echo after").output;
  // The invalid bytes decode to something of unknown length, so only the last 8 UTF-16 units are
  // compared: "x\r\nafter".
  ASSERT_GE(out.size(), 8u);
  EXPECT_EQ(Utf8(out.substr(out.size() - 8)), "x\r\nafter");
}

TEST(ConsoleProcess, MegabytesOnBothStreamsNeitherBlockNorGetCut) {
  // Each stream alone outgrows any pipe's capacity many times.
  ConsoleRunResult r = Sh("yes 0123456789 | head -n 300000 >&2; yes abcdefghij | head -n 300000; echo end");
  // This is 300000 stderr lines, 300000 stdout lines and "end". Each of the 600000 lines has 10
  // characters, "end" has 3, and 600000 CR LF pairs join them. That gives 6,000,000 + 3 +
  // 1,200,000 = 7,200,003 units.
  const size_t lines = 600001;
  ASSERT_EQ(r.output.size(), 600000 * 10 + 3 + (lines - 1) * 2);
  EXPECT_EQ(Utf8(r.output.substr(0, 12)), "0123456789\r\n");
  // Each stderr line takes 12 units with its CR LF, so stdout's first line starts at 300000 × 12 =
  // 3,600,000.
  EXPECT_EQ(Utf8(r.output.substr(300000 * 12, 12)), "abcdefghij\r\n");
  EXPECT_EQ(Utf8(r.output.substr(r.output.size() - 5)), "\r\nend");
  EXPECT_EQ(r.exitCode, 0);
}

TEST_F(TempDirTest, ConsoleArgumentsFolderAndNoShell) {
  // Parameters are split as the program's command line, never read by a
  // shell: the blank, the quote and "$HOME" arrive as written.
  // The program is found in PATH, or from our folder, not the start folder.
  const std::string relative = std::filesystem::relative("/bin/sh").string();
  ASSERT_NE(relative.front(), '/');
  for (const std::string& program : {std::string("sh"), relative}) {
    SCOPED_TRACE(program);
    TConsoleProcess p;
    p.fileName = W(program);
    // Inside sh, "x" becomes $0 and "$@" holds the rest. Each one printed in brackets shows
    // exactly how the parameter string was split: the quoted blank, the escaped quote and the
    // unexpanded $HOME;rm.
    p.parameters = W(R"(-c "pwd; printf '[%s]' \"$@\"" x "a b" c\"d $HOME;rm)");
    // This is the temp folder, so pwd reports where the program was started.
    p.startFolder = WidePath("");
    p.wait = true;
    ConsoleRunResult r = RunConsoleProcess(p);
    // canonical is used because pwd prints the resolved folder, which may differ from dir_ if the
    // temp path goes through a symlink.
    EXPECT_EQ(Utf8(r.output), std::filesystem::canonical(dir_).string() + "\r\n[a b][c\"d][$HOME;rm]");
  }
}

TEST_F(TempDirTest, ConsoleWaitProcessesTheMainThreadsMessages) {
  // The program waits for a file that only a queued call makes.
  const std::string flag = Path("flag");
  // The call is queued before the run starts. The script loops until the flag exists, so the run
  // can only finish if waiting executes main-queue calls; otherwise it hits the 10 s limit.
  platform::MainQueue().Post([flag] { std::ofstream(flag) << "x"; });
  ConsoleRunResult r = Sh("while [ ! -e '" + flag + "' ]; do sleep 0.05; done; echo seen", {}, 10000);
  EXPECT_EQ(Utf8(r.output), "seen");
}

TEST(ConsoleProcess, PriorityCodesAsNiceValues) {
  // Only lowering a priority needs no privilege.
  const int own = ::getpriority(PRIO_PROCESS, 0);
  const struct {
    int code;
    int nice;
  } cases[] = {{1, 19}, {0, own}, {3, own}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    TConsoleProcess p;
    p.fileName = u"/bin/sh";
    // Field 19 of /proc/<pid>/stat is the nice value of the shell itself.
    p.parameters = u"-c \"sleep 0.2; cut -d ' ' -f 19 /proc/$$/stat\"";
    p.priority = c.code;
    p.wait = true;
    EXPECT_EQ(Utf8(RunConsoleProcess(p).output), std::to_string(c.nice));
  }
}

TEST(ConsoleProcess, AProgramThatNeverEndsIsStoppedWithWhatItStarted) {
  char file[] = "/tmp/cv_console_pid_XXXXXX";
  // The file is only a place for the shell to write the background pid, so the descriptor is
  // closed at once.
  int fd = ::mkstemp(file);
  ASSERT_GE(fd, 0);
  ::close(fd);
  auto started = std::chrono::steady_clock::now();
  try {
    // The shell waits on a 1000 s sleep, so only the 300 ms limit can end this run. A normal
    // return means the limit was ignored.
    Sh("sleep 1000 & echo $! > " + std::string(file) + "; echo waiting; wait", {}, 300);
    ADD_FAILURE() << "the run ended";
  } catch (const rtl::Exception& e) {
    EXPECT_NE(std::string(e.what()).find("did not end within 300 ms"), std::string::npos) << e.what();
  }
  // Ending well under 10 s shows the timeout stopped the run rather than anything finishing by
  // itself.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  pid_t sleeper = std::atoi(ReadAll(file).c_str());
  std::remove(file);
  ASSERT_GT(sleeper, 0);
  // The background sleep must also disappear within 2 s. This shows that stopping covers the
  // processes the program started.
  EXPECT_TRUE(EndsWithin(sleeper, 2000));
  // Cleanup for the case where the check above failed.
  if (!Ended(sleeper)) ::kill(sleeper, SIGKILL);
}

TEST(ConsoleProcess, TheRunEndsWithTheProgramEvenIfWhatItStartedHoldsTheOutput) {
  auto started = std::chrono::steady_clock::now();
  // The background sleep inherits the output pipe and keeps it open. The run must still return
  // once sh exits with 4.
  ConsoleRunResult r = Sh("sleep 1000 & echo $!; exit 4");
  pid_t sleeper = std::atoi(Utf8(r.output).c_str());
  ASSERT_GT(sleeper, 0);
  ::kill(sleeper, SIGKILL);
  EXPECT_EQ(r.exitCode, 4);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

TEST(ConsoleProcess, ExitBySignalAndWithoutWaiting) {
  // A program ended by signal 15 is expected to report 128 + 15 = 143.
  EXPECT_EQ(Sh("kill -TERM $$").exitCode, 128 + SIGTERM);

  TConsoleProcess p;
  p.fileName = u"/bin/sh";
  p.parameters = u"-c \"echo hidden; sleep 1000\"";
  auto started = std::chrono::steady_clock::now();
  // wait is left false, so the call returns at once with only the process id. Output stays empty
  // and exitCode stays 0 while the program keeps running.
  ConsoleRunResult r = RunConsoleProcess(p);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  ASSERT_GT(r.processId, 0u);
  EXPECT_FALSE(Ended(pid_t(r.processId)));
  EXPECT_EQ(r.output, u"");
  EXPECT_EQ(r.exitCode, 0);
  ::kill(pid_t(r.processId), SIGKILL);
  EXPECT_TRUE(EndsWithin(pid_t(r.processId), 2000));
}

TEST(ConsoleProcess, AProgramThatCannotStartRaisesTheSystemsError) {
  const struct {
    const char* file;
    const char* folder;
    unsigned code;
  } cases[] = {
      {"/no/such/program", "", rtl::ERROR_PATH_NOT_FOUND},
      {"no-such-program-anywhere", "", rtl::ERROR_FILE_NOT_FOUND},
      {"/bin/sh", "/no/such/folder", rtl::ERROR_DIRECTORY},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    TConsoleProcess p;
    p.fileName = W(c.file);
    p.startFolder = W(c.folder);
    p.parameters = u"-c true";
    p.wait = true;
    try {
      RunConsoleProcess(p);
      ADD_FAILURE() << "started";
    } catch (const rtl::EOSError& e) {
      EXPECT_EQ(e.ErrorCode(), c.code);
      // The message must contain the system's text for the same code.
      EXPECT_NE(std::string(e.what()).find(rtl::SysErrorMessage(c.code)), std::string::npos) << e.what();
    }
  }
}

TEST(ConsoleProcess, CommandLineQuotesTheFileName) {
  // The file name is always quoted, even without a blank in it. Parameters follow after one blank,
  // unchanged.
  EXPECT_EQ(ConsoleCommandLine(u"/a b/c", u""), u"\"/a b/c\"");
  EXPECT_EQ(ConsoleCommandLine(u"c", u"-x y"), u"\"c\" -x y");
}

// ---- USB safe removal ------------------------------------------------------------------------

namespace {

struct UsbRemovalTest : TempDirTest {
  void SetUp() override {
    TempDirTest::SetUp();
    std::filesystem::create_directories(dir_ / "bin");
    // Drive U is mapped to the temp folder, which deviceOf below maps to `device`. Any other path,
    // such as "/" for C below, has no device.
    drives.Set(u'U', Path(""));
    how.drives = &drives;
    how.clock = &clock;
    how.deviceOf = [this](const std::string& path) -> std::optional<std::string> {
      if (path == Path("")) return device;
      return std::nullopt;
    };
  }
  // A udisks tool that logs its arguments one line per call and refuses
  // to power off while the file "refuse" exists.
  void InstallTool() {
    std::string tool = Path("bin/udisksctl");
    // The tool appends each argument in brackets and then a newline, giving one line per call. It
    // exits 1 on power-off only while Path("refuse") exists.
    std::ofstream(tool) << "#!/bin/sh\nprintf '[%s]' \"$@\" >> '" << Path("calls") << "'\necho >> '" << Path("calls")
                        << "'\nif [ \"$1\" = power-off ] && [ -e '" << Path("refuse")
                        << "' ]; then echo refused >&2; exit 1; fi\nexit 0\n";
    ::chmod(tool.c_str(), 0755);
  }
  std::vector<std::string> Calls() {
    // A missing log file yields an empty list, meaning the tool was never called.
    std::vector<std::string> lines;
    std::ifstream in(Path("calls"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  platform::DriveTable drives;
  rtl::FakeClock clock;
  UsbRemoval how;
  std::string device = "/dev/disk/by-label/My Stick";
};

}  // namespace

TEST_F(UsbRemovalTest, FailuresBeforeAskingTheSystem) {
  InstallTool();
  // PATH is prefixed with the fake tool's folder so it is found before any real udisksctl.
  ScopedEnv path("PATH", Path("bin") + ":" + std::getenv("PATH"));
  const struct {
    const char16_t* letter;
    std::string res;
  } cases[] = {
      {u"", "Drive letter can not be empty"},
      {u"Q:", rtl::SysErrorMessage(rtl::ERROR_FILE_NOT_FOUND)},
      {u"C:\\", rtl::SysErrorMessage(rtl::ERROR_INVALID_FUNCTION)},  // no device there
  };
  drives.Set(u'C', "/");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.res);
    std::u16string res = u"old";
    EXPECT_FALSE(USBSafeRemove(c.letter, res, how));
    EXPECT_EQ(Utf8(res), c.res);
  }
  // None of the three failures may reach the tool.
  EXPECT_TRUE(Calls().empty());
}

TEST_F(UsbRemovalTest, TheDeviceIsUnmountedAndPoweredOffAsOneArgument) {
  InstallTool();
  ScopedEnv path("PATH", Path("bin") + ":" + std::getenv("PATH"));
  std::u16string res = u"old";
  // Only the first character counts, and lower case "u" is accepted as drive U.
  EXPECT_TRUE(USBSafeRemove(u"usb", res, how));  // the first letter counts
  EXPECT_EQ(res, u"");
  // The label's blank stays inside one bracket, which shows the device path is passed as a single
  // argument.
  EXPECT_EQ(Calls(), (std::vector<std::string>{
                         "[unmount][--no-user-interaction][--block-device][/dev/disk/by-label/My Stick]",
                         "[power-off][--no-user-interaction][--block-device][/dev/disk/by-label/My Stick]",
                     }));
  // A first-time success waits on the fake clock not at all.
  EXPECT_EQ(clock.Sleeps(), 0u);
}

TEST_F(UsbRemovalTest, ARefusalIsAskedThreeTimesHalfASecondApart) {
  InstallTool();
  std::ofstream(Path("refuse")) << "";
  ScopedEnv path("PATH", Path("bin") + ":" + std::getenv("PATH"));
  std::u16string res = u"old";
  EXPECT_FALSE(USBSafeRemove(u"U", res, how));
  EXPECT_EQ(res, u"");
  // Each attempt is an unmount followed by a refused power-off, so 6 logged calls means 3
  // attempts. res stays empty on a refusal.
  EXPECT_EQ(Calls().size(), 6u);
  // Three sleeps bring the fake clock to 1500 ms, which is 500 ms each.
  EXPECT_EQ(clock.Sleeps(), 3u);
  EXPECT_EQ(clock.NowMs(), 1500u);
}

TEST_F(UsbRemovalTest, WithoutAToolThatRunsTheReasonIsGiven) {
  // PATH holds only the tool folder, which has no udisksctl yet, so the reason must name the tool
  // as not installed.
  ScopedEnv path("PATH", Path("bin"));
  std::u16string res;
  EXPECT_FALSE(USBSafeRemove(u"U", res, how));
  EXPECT_NE(Utf8(res).find("udisksctl"), std::string::npos) << Utf8(res);
  EXPECT_NE(Utf8(res).find("not installed"), std::string::npos) << Utf8(res);

  // One that may not be run.
  std::ofstream(Path("bin/udisksctl")) << "#!/bin/sh\nexit 0\n";
  ::chmod(Path("bin/udisksctl").c_str(), 0644);
  // Setting `tool` points at the file directly, so the 0644 mode yields the access-denied message
  // rather than not-installed.
  how.tool = Path("bin/udisksctl");
  EXPECT_FALSE(USBSafeRemove(u"U", res, how));
  EXPECT_NE(Utf8(res).find(rtl::SysErrorMessage(rtl::ERROR_ACCESS_DENIED)), std::string::npos) << Utf8(res);
}

// ---- memory release ------------------------------------------------------------------------------

TEST(MemoryRelease, InstalledMemoryAsTheSystemReportsIt) {
  std::ifstream in("/proc/meminfo");
  std::string key;
  int64_t kb = 0;
  while (in >> key && key != "MemTotal:") in.ignore(1 << 10, '\n');
  ASSERT_TRUE(in >> kb);
  // MB is expected as kB divided by 1024, rounded down.
  EXPECT_EQ(TotalPhysicalMemoryMB(), kb / 1024);
}

TEST(MemoryRelease, NothingAtOrAboveTheInstalledMemoryAndTheFreeHeapGoesBackBelow) {
  int64_t installed = TotalPhysicalMemoryMB();
  ASSERT_GT(installed, 0);
  // Asking for the installed amount or more must answer false.
  EXPECT_FALSE(DefragMemory(int32_t(std::min<int64_t>(installed, INT32_MAX))));
  EXPECT_FALSE(DefragMemory(INT32_MAX));
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator keeps its own heap";
#else
  // Free blocks below one still in use stay in the heap until trimmed.
  std::vector<char*> blocks;
  // 20000 blocks of 1000 bytes each. All but the last are freed, and the last one still in use
  // keeps the freed memory inside the heap.
  for (int i = 0; i < 20000; ++i) blocks.push_back(static_cast<char*>(std::malloc(1000)));
  for (int i = 0; i + 1 < 20000; ++i) std::free(blocks[i]);
  // With size 0, releasing that freed heap memory is expected to answer true.
  EXPECT_TRUE(DefragMemory(0));
  std::free(blocks.back());
#endif
}

// ---- the script rows -------------------------------------------------------------------------------

namespace {

// The two rows as the library's one table holds them.
const std::vector<ScriptFunction>& RemovalAndMemoryRows() {
  // The table is scanned once, on first use, and the found rows are kept in a static.
  static const std::vector<ScriptFunction> rows = [] {
    std::vector<ScriptFunction> found;
    for (const ScriptFunction& f : ScriptFunctionTable()) {
      std::string_view name = script::DeclaredNameAsWritten(f.declaration);
      if (name == "USBSafeRemove" || name == "DefragMemory") found.push_back(f);
    }
    return found;
  }();
  return rows;
}

struct ConsoleScript : ScriptFixture {
  void SetUp() override {
    // Both rows must exist, or the hooks below would declare and bind nothing.
    ASSERT_EQ(RemovalAndMemoryRows().size(), 2u);
    // The rows are declared while imports compile and bound again while they execute. Log is
    // declared separately for the script's output.
    engine.OnCompImport = [](script::Engine& e) { DeclareFunctions(e, RemovalAndMemoryRows(), false); };
    engine.OnExecImport = [](script::Engine& e) { BindFunctions(e, RemovalAndMemoryRows(), false); };
    engine.OnCompile = [this](script::Engine& e) { DeclareLog(e); };
  }
};

}  // namespace

TEST_F(ConsoleScript, ScriptsCallTheRows) {
  ASSERT_TRUE(Run(R"(
var Res: WideString; Ok: Boolean;
begin
  Res := 'old';
  Ok := USBSafeRemove('', Res);
  if Ok then Log('removed') else Log(Res);
  DefragMemory(2147483647);
  Log('released');
end.)"))
      << engine.RuntimeErrorLine();
  EXPECT_EQ(log, (std::vector<std::string>{"Drive letter can not be empty", "released"}));
}

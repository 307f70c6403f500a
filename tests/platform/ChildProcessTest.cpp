// Check: a started program gets its arguments, environment and folder, its
// output merged, separate or discarded and cut at the cap without blocking
// it, its exit code or ending signal reported; it starts with no blocked or
// ignored signals; a time-out ends its whole process group, killing what
// ignores the request to end; a wait on the main thread runs the queue, and
// a queued call may take the child from that wait; and a child handed to
// the reaper is collected.
#include "platform/ChildProcess.h"

#include "platform/MainThreadQueue.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace platform;

namespace {

ChildSpec Sh(const std::string& script, ChildOutput output = ChildOutput::Merged) {
  ChildSpec spec;
  spec.program = "sh";
  spec.args = {"sh", "-c", script};
  spec.output = output;
  return spec;
}

// A process is gone once it no longer exists or only its zombie is left
// for whoever adopted it.
bool ProcessGone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  std::string all;
  std::getline(stat, all);
  size_t paren = all.rfind(')');
  return paren != std::string::npos && paren + 2 < all.size() && all[paren + 2] == 'Z';
}

bool GoneWithin(pid_t pid, int ms) {
  for (int i = 0; i < ms / 10; ++i) {
    if (ProcessGone(pid)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return ProcessGone(pid);
}

// Only a reap removes a process; its zombie stays until then.
bool ReapedWithin(pid_t pid, int ms) {
  auto exists = [pid] { return std::ifstream("/proc/" + std::to_string(pid) + "/stat").good(); };
  for (int i = 0; i < ms / 10 && exists(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return !exists();
}

// The hexadecimal mask after "Name:" in /proc/self/status.
std::string StatusMask(const std::string& status, const std::string& name) {
  std::istringstream in(status);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(name + ":", 0) == 0) return line.substr(line.find_first_not_of(" \t", name.size() + 1));
  return "missing";
}

}  // namespace

TEST(ChildProcess, OutputsExitCodesAndSignals) {
  const std::string both = "echo a; echo b >&2; echo c";
  struct Case {
    const char* what;
    ChildSpec spec;
    size_t cap;
    std::string out, err;
    bool outTruncated;
    int shellStatus;
  } cases[] = {
      {"merged keeps the order written", Sh(both), 1 << 20, "a\nb\nc\n", "", false, 0},
      {"separate", Sh(both, ChildOutput::Separate), 1 << 20, "a\nc\n", "b\n", false, 0},
      {"discarded", Sh(both, ChildOutput::Discard), 1 << 20, "", "", false, 0},
      // The program writes far past the cap and a pipe's capacity, and still ends.
      {"cap", Sh("head -c 1000000 /dev/zero | tr '\\0' x; exit 3"), 1000, std::string(1000, 'x'), "", true, 3},
      {"exit code", Sh("exit 7"), 1 << 20, "", "", false, 7},
      {"signal", Sh("kill -USR1 $$"), 1 << 20, "", "", false, 128 + SIGUSR1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ChildWait how;
    how.outputCap = c.cap;
    ChildResult r = RunChild(c.spec, how);
    ASSERT_TRUE(r.started) << r.startError;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.outTruncated, c.outTruncated);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.ShellStatus(), c.shellStatus);
    EXPECT_EQ(r.exited, c.shellStatus < 128);
  }
}

TEST(ChildProcess, EnvironmentFolderAndArgumentsAreGiven) {
  ChildSpec spec = Sh("pwd; env | sort; printf '[%s]' \"$0\" \"$1\"");
  spec.args.push_back("one two");
  spec.environment = std::vector<std::string>{"PATH=/usr/bin:/bin", "BETA=two", "ALPHA=1"};
  spec.folder = "/tmp";
  ChildResult r = RunChild(spec);
  ASSERT_TRUE(r.exited);
  // sh adds PWD (and may add SHLVL and "_") to what it was given.
  EXPECT_EQ(r.out.substr(0, 5), "/tmp\n");
  EXPECT_NE(r.out.find("ALPHA=1\nBETA=two\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("HOME="), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("[one two]"), std::string::npos) << r.out;
}

TEST(ChildProcess, StartFailuresAreReported) {
  ChildSpec missing;
  missing.program = "/nonexistent/program";
  ChildResult r = RunChild(missing);
  EXPECT_FALSE(r.started);
  EXPECT_EQ(r.startError, ENOENT);

  ChildSpec badFolder = Sh("true");
  badFolder.folder = "/nonexistent-folder";
  EXPECT_FALSE(RunChild(badFolder).started);

  errno = 0;
  EXPECT_EQ(StartChild("/nonexistent/program", {}), -1);
  EXPECT_EQ(errno, ENOENT);
}

TEST(ChildProcess, StartsWithNoBlockedOrIgnoredSignals) {
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR1);
  sigaddset(&block, SIGTERM);
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &block, &old), 0);
  auto oldPipe = ::signal(SIGPIPE, SIG_IGN);
  auto oldUsr2 = ::signal(SIGUSR2, SIG_IGN);

  ChildSpec spec;
  spec.program = "cat";
  spec.args = {"cat", "/proc/self/status"};
  spec.output = ChildOutput::Separate;
  ChildResult r = RunChild(spec);

  ::signal(SIGUSR2, oldUsr2);
  ::signal(SIGPIPE, oldPipe);
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  ASSERT_TRUE(r.exited) << r.err;
  EXPECT_EQ(StatusMask(r.out, "SigBlk"), "0000000000000000");
  EXPECT_EQ(StatusMask(r.out, "SigIgn"), "0000000000000000");
}

TEST(ChildProcess, TimeOutEndsTheWholeGroup) {
  struct Case {
    const char* what;
    std::string script;
    int endedBy;
  } cases[] = {
      // The grandchild holds the pipe: without the group kill the wait
      // would see no end of file and the sleep would live on.
      {"asked to end", "sleep 30 & echo $!; wait", SIGTERM},
      {"ignores the request", "trap '' TERM; sleep 30 & echo $!; wait", SIGKILL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ChildWait how;
    how.timeoutMs = 300;
    how.graceMs = 200;
    auto start = std::chrono::steady_clock::now();
    ChildResult r = RunChild(Sh(c.script), how);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(r.timedOut);
    EXPECT_FALSE(r.exited);
    EXPECT_EQ(r.signal, c.endedBy);
    EXPECT_LT(took, std::chrono::seconds(20));
    pid_t grandchild = pid_t(std::atoi(r.out.c_str()));
    ASSERT_GT(grandchild, 0) << r.out;
    EXPECT_TRUE(GoneWithin(grandchild, 5000));
  }
}

TEST(ChildProcess, StopEndsAProgramNobodyWaitsFor) {
  Child child;
  ASSERT_EQ(child.Start(Sh("exec sleep 30", ChildOutput::Discard)), 0);
  pid_t pid = child.Pid();
  ChildResult r = child.Stop(200);
  EXPECT_EQ(r.signal, SIGTERM);
  EXPECT_FALSE(child.Started());
  EXPECT_TRUE(ReapedWithin(pid, 0));
}

TEST(ChildProcess, WaitOnTheMainThreadRunsTheQueue) {
  PlainMainThreadQueue queue;
  InstallMainThreadQueue(&queue);
  bool ran = false;
  std::thread poster([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    queue.Post([&] { ran = true; });
  });
  ChildResult r = RunChild(Sh("sleep 0.5"));
  poster.join();
  InstallMainThreadQueue(nullptr);
  EXPECT_TRUE(r.exited);
  EXPECT_TRUE(ran);
}

TEST(ChildProcess, TheReaperCollectsAbandonedChildren) {
  pid_t pid = 0;
  {
    Child child;
    ASSERT_EQ(child.Start(Sh("sleep 0.2", ChildOutput::Discard)), 0);
    pid = child.Pid();
  }
  pid_t started = StartChild("/bin/sh", {"-c", "exit 0"});
  ASSERT_GT(started, 0);
  ReapInBackground(started);
  EXPECT_TRUE(ReapedWithin(pid, 5000));
  EXPECT_TRUE(ReapedWithin(started, 5000));
}

// A call the wait runs from the queue may take the child from it: free it,
// stop it or move it elsewhere. The wait then ends at once, reaping nothing
// and touching the child no more; whoever took the child ends it.
TEST(ChildProcess, AQueuedCallMayTakeTheChildFromItsWait) {
  PlainMainThreadQueue queue;
  InstallMainThreadQueue(&queue);
  struct Case {
    const char* what;
    std::function<void(std::unique_ptr<Child>&, ChildResult&)> take;
    int stoppedBy;  // the signal the taker's stop reports; 0: freed
  };
  const Case cases[] = {
      {"free", [](std::unique_ptr<Child>& c, ChildResult&) { c.reset(); }, 0},
      {"stop", [](std::unique_ptr<Child>& c, ChildResult& stopped) { stopped = c->Stop(200); }, SIGTERM},
      {"move",
       [](std::unique_ptr<Child>& c, ChildResult& stopped) {
         Child other(std::move(*c));
         stopped = other.Stop(200);
       },
       SIGTERM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto child = std::make_unique<Child>();
    ASSERT_EQ(child->Start(Sh("exec sleep 30", ChildOutput::Discard)), 0);
    const pid_t pid = child->Pid();
    ChildResult stopped;
    queue.Post([&] { c.take(child, stopped); });
    Child* waited = child.get();
    ChildResult r = waited->Wait();
    EXPECT_TRUE(r.started);
    EXPECT_FALSE(r.exited);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(stopped.signal, c.stoppedBy);
    // A freed child went to the reaper with its program still running.
    if (!child) ::kill(pid, SIGKILL);
    EXPECT_TRUE(ReapedWithin(pid, 5000));
  }
  InstallMainThreadQueue(nullptr);
}

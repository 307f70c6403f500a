// Test-side handles for the fake programs of FakeProgram.cpp: start one from
// the test executable's folder, wait until its messenger listens, read what
// it noted, stop it. Tests that use them set XDG_RUNTIME_DIR to a folder of
// their own first (ScopedRuntimeDir.h); the fakes inherit the environment.
#pragma once

#include "forall/ProductInfo.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

// The lines the fakes appended to their log file.
//
// The product finds its other programs by their executable, machine-wide,
// so two tests whose fakes run at the same time (ctest -j) would find each
// other's; a test that uses the fakes therefore holds one machine-wide lock
// for its whole run.
class FakeLog {
 public:
  explicit FakeLog(std::string path) : path_(std::move(path)) {
    lock_ = ::open("/tmp/corvanta-test-fake-programs.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (lock_ >= 0) ::flock(lock_, LOCK_EX);
    ::setenv("CV_FAKE_LOG", path_.c_str(), 1);
  }
  ~FakeLog() {
    ::unsetenv("CV_FAKE_LOG");
    if (lock_ >= 0) ::close(lock_);
  }
  FakeLog(const FakeLog&) = delete;
  FakeLog& operator=(const FakeLog&) = delete;
  const std::string& Path() const { return path_; }

  std::vector<std::string> Lines() const {
    std::vector<std::string> out;
    std::ifstream in(path_);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  }
  // The lines that start with prefix.
  std::vector<std::string> With(const std::string& prefix) const {
    std::vector<std::string> out;
    for (auto& l : Lines())
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
  }
  // Waits (real time, at most timeoutMs) until at least n lines start with
  // prefix; returns those lines.
  std::vector<std::string> WaitFor(const std::string& prefix, size_t n, int timeoutMs = 5000) const {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      auto lines = With(prefix);
      if (lines.size() >= n || std::chrono::steady_clock::now() > until) return lines;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

 private:
  std::string path_;
  int lock_ = -1;
};

// One running fake, stopped (SIGTERM, then reaped) when the handle goes.
class FakeProgram {
 public:
  // exeName: "corvanta.exe", "CorvanUI.exe" or "Corvpops.exe".
  FakeProgram(const std::string& exeName, const FakeLog& log, std::vector<std::string> args = {}) {
    std::string path = rtl::Utf16ToUtf8(forall::GetProgramDir()) + exeName;
    std::vector<std::string> all{path};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&pid_, path.c_str(), nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
    role_ = exeName == "corvanta.exe" ? "service" : exeName == "CorvanUI.exe" ? "ui" : "popups";
    // Ready once it says so with its pid.
    std::string ready = role_ + " ready " + std::to_string(pid_);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < until) {
      bool found = false;
      for (auto& l : log.With(ready)) found = found || l == ready;
      if (found) {
        ready_ = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  ~FakeProgram() { Stop(); }
  FakeProgram(const FakeProgram&) = delete;
  FakeProgram& operator=(const FakeProgram&) = delete;

  pid_t Pid() const { return pid_; }
  bool Ready() const { return ready_; }
  void Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  std::string role_;
  bool ready_ = false;
};

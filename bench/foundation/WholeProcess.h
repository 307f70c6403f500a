// Whole-process runs for the foundation benchmarks: a program started
// without a shell (a fork of a benchmark grown large would cost more than a
// small program and swing with it), timed from before its start to after its
// end, with the processor time, page faults and peak memory the kernel
// counted for it. Our program and its peer are both measured this way.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace bench {

using Clock = std::chrono::steady_clock;

inline double SecondsSince(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

struct ProcessRun {
  double wall = 0, cpu = 0;
  long faults = 0;
  double peakMB = 0;
};

// Starts argv[0] (looked up on PATH) with standard output to /dev/null and
// the given environment.
inline pid_t StartProcess(const std::vector<std::string>& argv, char** env = environ) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env);
  ::posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    std::fprintf(stderr, "cannot start %s\n", argv[0].c_str());
    std::exit(1);
  }
  return pid;
}

// Waits for the process; its figures, the wall time counted from `since`
// or, when `until` is set, up to then. One that failed ends the benchmark;
// `ended` is the signal the benchmark itself ended it with.
inline ProcessRun FinishProcess(pid_t pid, Clock::time_point since, const char* what, int ended = 0,
                                const Clock::time_point* until = nullptr) {
  int status = 0;
  struct rusage ru {};
  if (::wait4(pid, &status, 0, &ru) != pid) std::exit(1);
  ProcessRun r;
  r.wall = until ? std::chrono::duration<double>(*until - since).count() : SecondsSince(since);
  bool ok = WIFEXITED(status) ? WEXITSTATUS(status) == 0 || ended != 0 : WIFSIGNALED(status) && WTERMSIG(status) == ended;
  if (!ok) {
    std::fprintf(stderr, "%s failed (status %d)\n", what, status);
    std::exit(1);
  }
  auto s = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  r.cpu = s(ru.ru_utime) + s(ru.ru_stime);
  r.faults = ru.ru_minflt + ru.ru_majflt;
  r.peakMB = double(ru.ru_maxrss) / 1024.0;
  return r;
}

inline ProcessRun RunProcess(const std::vector<std::string>& argv) {
  auto t0 = Clock::now();
  return FinishProcess(StartProcess(argv), t0, argv[0].c_str());
}

// The files directly in the folders, sorted.
inline std::vector<std::string> FilesOf(const std::vector<std::string>& folders) {
  std::vector<std::string> files;
  for (const auto& folder : folders)
    for (const auto& f : std::filesystem::directory_iterator(folder))
      if (f.is_regular_file()) files.push_back(f.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

// `program` (cat, or the plain reader) given every file.
inline ProcessRun ReadFilesWith(const std::string& program, const std::vector<std::string>& files) {
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), files.begin(), files.end());
  return RunProcess(argv);
}

inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Medians of each figure of the runs.
inline ProcessRun MedianRun(const std::vector<ProcessRun>& runs) {
  std::vector<double> wall, cpu, faults, peak;
  for (const auto& r : runs) {
    wall.push_back(r.wall);
    cpu.push_back(r.cpu);
    faults.push_back(double(r.faults));
    peak.push_back(r.peakMB);
  }
  return {Median(wall), Median(cpu), long(Median(faults)), Median(peak)};
}

inline std::string LoadAverage() {
  double load[3] = {};
  ::getloadavg(load, 3);
  char text[64];
  std::snprintf(text, sizeof text, "load average %.2f %.2f %.2f", load[0], load[1], load[2]);
  return text;
}

}  // namespace bench

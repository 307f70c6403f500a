// Runs a test body in a forked child process, for bodies that would fill a
// process-wide cache (the data folder, say) that another test of the same
// executable needs to fill itself. Failures inside are reported by the
// child as they happen; the parent sees them as a non-zero status.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

// 0 when the body ran without a failure.
inline int RunInChildProcess(const std::function<void()>& body) {
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t pid = ::fork();
  if (pid == 0) {
    body();
    std::fflush(stdout);
    ::_exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

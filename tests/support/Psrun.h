// Runs psrun on a task script file, as a user runs a script from the
// command line, with this process's environment.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <string>

// psrun's standard output and error, and whether it ended with status 0.
// Given a user id, psrun runs as that user (and group), as a user without
// root's rights to every file does.
inline bool RunPsrun(const std::string& script, std::string& out, uid_t asUser = uid_t(-1)) {
  int fds[2];
  if (::pipe(fds) != 0) return false;
  pid_t pid = ::fork();
  if (pid == 0) {
    if (asUser != uid_t(-1) && (::setgid(gid_t(asUser)) != 0 || ::setuid(asUser) != 0)) ::_exit(126);
    ::dup2(fds[1], 1);
    ::dup2(fds[1], 2);
    ::close(fds[0]);
    ::execl(CV_PSRUN, CV_PSRUN, script.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  char chunk[4096];
  ssize_t n;
  while ((n = ::read(fds[0], chunk, sizeof chunk)) > 0) out.append(chunk, size_t(n));
  ::close(fds[0]);
  int status = -1;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

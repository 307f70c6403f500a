// Runs psrun on a task script file, as a user runs a script from the
// command line, with this process's environment and any changes asked for.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

extern char** environ;

// psrun's standard output and error, and whether it ended with status 0.
// Given a user id, psrun runs as that user (and group), as a user without
// root's rights to every file does. `env` changes the child's environment
// only (an empty value removes the variable); `started` receives the
// child's process id.
struct PsrunOptions {
  uid_t asUser = uid_t(-1);
  std::map<std::string, std::string> env;
  pid_t* started = nullptr;
};

inline bool RunPsrun(const std::string& script, std::string& out, const PsrunOptions& options = {}) {
  const uid_t asUser = options.asUser;
  // The child's environment is made before the fork: between fork and exec
  // only async-signal-safe calls are allowed.
  std::vector<std::string> vars;
  for (char** e = environ; *e; ++e) {
    const char* eq = std::strchr(*e, '=');
    if (!eq || !options.env.count(std::string(*e, size_t(eq - *e)))) vars.emplace_back(*e);
  }
  for (const auto& [name, value] : options.env)
    if (!value.empty()) vars.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);
  int fds[2];
  if (::pipe(fds) != 0) return false;
  pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return false;
  }
  if (pid == 0) {
    if (asUser != uid_t(-1) && (::setgid(gid_t(asUser)) != 0 || ::setuid(asUser) != 0)) ::_exit(126);
    ::dup2(fds[1], 1);
    ::dup2(fds[1], 2);
    ::close(fds[0]);
    const char* argv[] = {CV_PSRUN, script.c_str(), nullptr};
    ::execve(CV_PSRUN, const_cast<char**>(argv), envp.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  if (options.started) *options.started = pid;
  char chunk[4096];
  ssize_t n;
  while ((n = ::read(fds[0], chunk, sizeof chunk)) > 0) out.append(chunk, size_t(n));
  ::close(fds[0]);
  int status = -1;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

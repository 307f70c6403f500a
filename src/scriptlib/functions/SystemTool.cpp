#include "scriptlib/functions/SystemTool.h"

#include "rtl/Exceptions.h"
#include "rtl/Text.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace scriptlib {

namespace {

// The caller's environment with the locale forced to C: the tools' texts are
// parsed, and a translated "system default destination" would not be found.
std::vector<std::string> ToolEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    if (entry.starts_with("LC_ALL=") || entry.starts_with("LANG=") || entry.starts_with("LANGUAGE=")) continue;
    env.emplace_back(entry);
  }
  env.emplace_back("LC_ALL=C");
  return env;
}

struct Pipe {
  int fd[2] = {-1, -1};
  ~Pipe() {
    for (int f : fd)
      if (f >= 0) ::close(f);
  }
  bool Open() { return ::pipe2(fd, O_CLOEXEC) == 0; }
  void CloseWriteEnd() {
    ::close(fd[1]);
    fd[1] = -1;
  }
};

// Reads both outputs until each ends; reading one at a time could stall a
// tool that fills the other pipe first.
void Drain(int outFd, int errFd, std::string& out, std::string& err) {
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  std::string* into[2] = {&out, &err};
  int open = 2;
  char buffer[4096];
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        fds[i].fd = -1;
        --open;
        continue;
      }
      into[i]->append(buffer, size_t(n));
    }
  }
}

}  // namespace

std::string ToolRun::ErrorOutput() const {
  std::string text = err;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

std::string ToolRun::ErrorText(std::string_view program) const {
  std::string text = ErrorOutput();
  if (!text.empty()) return text;
  if (!started) return std::string(program) + " could not be started";
  return std::string(program) + " failed with exit status " + std::to_string(exitCode);
}

ToolRun RunTool(const std::string& program, const std::vector<std::string>& args) {
  ToolRun run;
  Pipe out, err;
  if (!out.Open() || !err.Open()) return run;

  std::vector<std::string> all{program};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = ToolEnvironment();
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_adddup2(&actions, out.fd[1], 1);
  ::posix_spawn_file_actions_adddup2(&actions, err.fd[1], 2);
  pid_t pid = -1;
  int spawnError = ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  ::posix_spawn_file_actions_destroy(&actions);
  if (spawnError != 0) return run;
  run.started = true;
  out.CloseWriteEnd();
  err.CloseWriteEnd();
  Drain(out.fd[0], err.fd[0], run.out, run.err);

  int status = 0;
  pid_t reaped;
  while ((reaped = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  // A status that could not be had is no success.
  run.exitCode = reaped == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

void RaiseNotOnThisSystem(std::string_view routine, std::string_view why) {
  throw rtl::Exception(std::string(routine) + " is not available on this system: " + std::string(why));
}

size_t ReadShellWord(std::string_view text, size_t at, std::string& word) {
  word.clear();
  char quote = 0;
  for (; at < text.size(); ++at) {
    char c = text[at];
    if (quote == 0 && (c == ' ' || c == '\t' || c == '\n')) break;
    if (quote == 0 && (c == '\'' || c == '"')) {
      quote = c;
    } else if (quote != 0 && c == quote) {
      quote = 0;
    } else if (c == '\\' && quote != '\'' && at + 1 < text.size()) {
      word += text[++at];
    } else {
      word += c;
    }
  }
  return at;
}

std::string AnsiOfToolText(std::string_view utf8) { return rtl::WideToAnsi(rtl::Utf8ToUtf16(utf8)); }
std::string ToolTextOfAnsi(std::string_view ansi) { return rtl::Utf16ToUtf8(rtl::AnsiToWide(ansi)); }

std::vector<std::string_view> OutputLines(std::string_view out) {
  std::vector<std::string_view> lines;
  while (!out.empty()) {
    size_t end = out.find('\n');
    std::string_view line = out.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    out.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace scriptlib

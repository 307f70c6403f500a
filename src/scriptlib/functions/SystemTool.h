// The system's command-line tools as the system and printing routines use
// them (systemctl, amixer, rtcwake, setxkbmap, lp, lpstat, lpoptions): a
// program looked up in PATH, started with an argument vector and no shell,
// so a name a script passes is always one argument and never part of a
// command line. The tool runs in the C locale, because its output is parsed,
// and is stopped, with what it started, when it does not end in time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace scriptlib {

// How long a tool may run: a stuck tool must not hold a script (or the
// designer, whose main thread runs it) for ever.
constexpr uint32_t kToolTimeoutMs = 120000;

struct ToolRun {
  bool started = false;  // false: no such program in PATH, or it could not be started
  int startError = 0;    // the errno of a failed start
  bool timedOut = false;  // stopped after timeoutMs
  uint32_t timeoutMs = 0;
  int exitCode = -1;     // the exit status; -1 when it did not exit normally
  int signal = 0;        // the signal that ended it
  std::string out;       // what it wrote to standard output
  std::string err;       // and to standard error
  bool Succeeded() const { return started && exitCode == 0; }
  // Its error output without the trailing line break.
  std::string ErrorOutput() const;
  // Why it failed: that it could not start or was stopped, else its error
  // output without the trailing line break, or, when it wrote none, a text
  // naming the program and its exit status.
  std::string ErrorText(std::string_view program) const;
};

// Runs the program to its end with standard input empty, running the
// main thread's queue meanwhile when called there.
ToolRun RunTool(const std::string& program, const std::vector<std::string>& args,
                uint32_t timeoutMs = kToolTimeoutMs);

// The routines that have no counterpart on this system keep their
// declarations so scripts compile; calling one raises this text, naming the
// routine and why.
[[noreturn]] void RaiseNotOnThisSystem(std::string_view routine, std::string_view why);

// One word of a tool's answer from `at`, up to a blank or line break that
// no quote or backslash hides, with its quotes and backslashes taken off as
// a shell takes them ('...' literal, "..." and bare text with backslash
// escapes); returns where the word ends.
size_t ReadShellWord(std::string_view text, size_t at, std::string& word);

// The tools speak UTF-8; scripts' 8-bit strings are in the code page.
std::string AnsiOfToolText(std::string_view utf8);
std::string ToolTextOfAnsi(std::string_view ansi);

// The lines of a tool's output, without their line breaks; a last line
// without a break counts, an empty output has none.
std::vector<std::string_view> OutputLines(std::string_view out);

}  // namespace scriptlib

/*
 * Runs the system's command-line tools and helps parse what they print. RunTool builds a child
 * spec with the program as argv[0], a C-locale copy of the environment and separate output
 * streams, and waits under a timeout. It then copies the platform result into a ToolRun, whose
 * ErrorText picks the failure cause. ReadShellWord and OutputLines split a tool's UTF-8 output
 * into words and lines, and the code-page conversions move text between the tools and scripts.
 */
#include "scriptlib/functions/SystemTool.h"

#include "platform/ChildProcess.h"
#include "rtl/Exceptions.h"
#include "rtl/Text.h"

extern char** environ;

namespace scriptlib {

namespace {

// The caller's environment with the locale forced to C: the tools' texts are
// parsed, and a translated "system default destination" would not be found.
std::vector<std::string> ToolEnvironment() {
  std::vector<std::string> env;
  // A null environ yields an environment holding only LC_ALL=C.
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    // Other LC_ variables stay, but the LC_ALL=C appended below overrides them.
    if (entry.starts_with("LC_ALL=") || entry.starts_with("LANG=") || entry.starts_with("LANGUAGE=")) continue;
    env.emplace_back(entry);
  }
  env.emplace_back("LC_ALL=C");
  return env;
}

}  // namespace

std::string ToolRun::ErrorOutput() const {
  std::string text = err;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

std::string ToolRun::ErrorText(std::string_view program) const {
  // The causes are checked in this order. A run that was signalled and wrote nothing to stderr
  // reports exit status -1.
  if (!started) return std::string(program) + " could not be started";
  if (timedOut)
    return std::string(program) + " did not end within " + std::to_string(timeoutMs) + " ms and was stopped";
  std::string text = ErrorOutput();
  if (!text.empty()) return text;
  return std::string(program) + " failed with exit status " + std::to_string(exitCode);
}

ToolRun RunTool(const std::string& program, const std::vector<std::string>& args, uint32_t timeoutMs) {
  platform::ChildSpec spec;
  spec.program = program;
  spec.args.push_back(program);
  spec.args.insert(spec.args.end(), args.begin(), args.end());
  spec.environment = ToolEnvironment();
  spec.output = platform::ChildOutput::Separate;
  platform::ChildWait how;
  how.timeoutMs = timeoutMs;
  platform::ChildResult child = platform::RunChild(spec, how);
  ToolRun run;
  run.started = child.started;
  run.startError = child.startError;
  run.timedOut = child.timedOut;
  run.timeoutMs = timeoutMs;
  // A status that could not be had is no success.
  run.exitCode = child.exited ? child.exitCode : -1;
  run.signal = child.signal;
  run.out = std::move(child.out);
  run.err = std::move(child.err);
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
    // A blank at `at` itself returns `at` with an empty word, so callers skip blanks first. An
    // unclosed quote runs to the end of text.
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
    // a\r\nb gives a and b. A trailing newline adds no empty line, but a lone \n gives one empty
    // line. The views point into out.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    out.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace scriptlib

#include "scriptlib/functions/ConsoleFunctions.h"

#include "scriptlib/functions/SystemTool.h"

#include "forall/FileRoutines.h"
#include "forall/ShellExec.h"
#include "platform/ChildProcess.h"
#include "rtl/ErrorCodes.h"
#include "rtl/Exceptions.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <vector>

namespace scriptlib {

namespace {

using std::u16string;

// Output bytes cut into lines at LF (a CR before it belongs to the line
// break) and joined by CRLF. Whole lines are widened, so a character whose
// bytes arrived in two reads is widened in one piece.
class LineCollector {
 public:
  void Add(const char* data, size_t size) {
    const char* end = data + size;
    while (data < end) {
      const char* lf = static_cast<const char*>(std::memchr(data, '\n', size_t(end - data)));
      if (!lf) {
        pending_.append(data, end);
        return;
      }
      pending_.append(data, lf);
      EndLine();
      data = lf + 1;
    }
  }
  WideString Finish() {
    if (!pending_.empty()) EndLine();
    return std::move(text_);
  }

 private:
  void EndLine() {
    if (!pending_.empty() && pending_.back() == '\r') pending_.pop_back();
    if (lines_++ > 0) text_ += u"\r\n";
    text_ += rtl::AnsiToWide(pending_);
    pending_.clear();
  }
  std::string pending_;
  WideString text_;
  size_t lines_ = 0;
};

// Starts program with argv in folder (empty: ours), input from /dev/null,
// in a process group of its own so that what it starts can be stopped with
// it. Raises the system's error for the start.
platform::Child Spawn(const std::string& program, const std::vector<std::string>& argv, const std::string& folder,
                      platform::ChildOutput output) {
  // Told apart from a missing program, as the system does.
  struct stat st {};
  if (!folder.empty() && (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) {
    rtl::SetLastError(rtl::ERROR_DIRECTORY);
    rtl::RaiseLastOSError("spawn", folder);
  }
  platform::ChildSpec spec;
  spec.program = program;
  spec.args = argv;
  spec.folder = folder;
  spec.output = output;
  platform::Child child;
  if (int rc = child.Start(spec)) {
    forall::SetLastErrorFromErrno(rc, program);
    rtl::RaiseLastOSError("spawn", program);
  }
  return child;
}

// Windows' priority classes as nice values, given to the program's group
// so that what it started at once has it too. Only a privileged user may
// raise a priority; otherwise the program keeps the normal one.
void ApplyPriority(pid_t pid, int priority) {
  int nice = priority == 1 ? 19 : priority == 2 ? -10 : priority == 5 ? -20 : 0;
  if (nice != 0) ::setpriority(PRIO_PGRP, id_t(pid), nice);
}

// Starts the program with both its streams into one pipe and collects them
// until the program ends (a program it started that still holds the pipe
// is not waited for), running the main thread's queue meanwhile: other
// components' notifications reach a waiting script as they would if it
// were idle. Past the time-out the program's group is stopped and the run
// fails.
ConsoleRunResult RunCollecting(const std::string& program, const std::vector<std::string>& argv,
                               const std::string& folder, int priority, uint32_t timeoutMs) {
  platform::Child child = Spawn(program, argv, folder, platform::ChildOutput::Merged);
  ApplyPriority(child.Pid(), priority);
  ConsoleRunResult result;
  result.processId = uint32_t(child.Pid());
  platform::ChildWait how;
  how.timeoutMs = timeoutMs == kConsoleNoTimeout ? platform::kNoChildTimeout : timeoutMs;
  how.outputCap = kConsoleOutputCap;
  platform::ChildResult run = child.Wait(how);
  if (run.timedOut)
    throw rtl::Exception(program + " did not end within " + std::to_string(timeoutMs) + " ms and was stopped");
  result.exitCode = run.ShellStatus();
  LineCollector lines;
  lines.Add(run.out.data(), run.out.size());
  result.output = lines.Finish();
  return result;
}

std::string SysText(std::u16string_view s, const char* what) {
  std::string sys;
  if (!forall::ToSysPath(s, sys)) rtl::RaiseLastOSError(what);
  return sys;
}

}  // namespace

WideString ConsoleCommandLine(std::u16string_view fileName, std::u16string_view parameters) {
  WideString line = u"\"" + WideString(fileName) + u"\"";
  if (!parameters.empty()) line += u" " + WideString(parameters);
  return line;
}

ConsoleRunResult RunConsoleProcess(const TConsoleProcess& what) {
  std::string program = SysText(what.fileName, "RunConsoleProcess");
  // A relative path names a file from our folder, not from the start folder
  // the program is started in.
  if (program.find('/') != std::string::npos && program[0] != '/') {
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(program, ec);
    if (!ec) program = absolute.string();
  }
  const std::string folder = SysText(what.startFolder, "RunConsoleProcess");
  std::vector<std::string> argv;
  for (const WideString& a : forall::SplitCommandLine(ConsoleCommandLine(what.fileName, what.parameters)))
    argv.push_back(SysText(a, "RunConsoleProcess"));
  if (argv.empty()) argv.push_back(program);

  if (!what.wait) {
    platform::Child child = Spawn(program, argv, folder, platform::ChildOutput::Discard);
    ApplyPriority(child.Pid(), what.priority);
    ConsoleRunResult result;
    result.processId = uint32_t(child.Pid());
    child.Detach();
    return result;
  }
  return RunCollecting(program, argv, folder, what.priority, what.timeoutMs);
}

int RunConsoleTool(const std::string& tool, std::vector<std::string> args) {
  ToolRun run = RunTool(tool, args);
  if (!run.started) {
    forall::SetLastErrorFromErrno(run.startError, tool);
    rtl::RaiseLastOSError("spawn", tool);
  }
  return run.exitCode;
}

}  // namespace scriptlib

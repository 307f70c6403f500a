// Console capture: a program run to its end with its output collected.
//
// The console runner starts a program with an argument vector (no shell,
// platform/ChildProcess.h): its command line is the file name in double
// quotes followed by the parameters, split by the Windows command-line
// rules. Standard output and standard error share one pipe, so the text
// keeps the order in which the program wrote it; standard input is
// /dev/null, so a program that asks for input reads end of file instead of
// hanging.
#pragma once

#include "rtl/Clock.h"
#include "rtl/Text.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace scriptlib {

using rtl::WideString;

constexpr uint32_t kConsoleNoTimeout = 0xFFFFFFFF;
// The output a waiting run keeps; what the program writes beyond it is read
// and dropped.
constexpr size_t kConsoleOutputCap = size_t(16) << 20;

// What the console runner is given. Initial state (0 normal, 1 minimized,
// 2 maximized, 3 hidden) and waiting for input idle concern windows, which a
// console program does not have: they are accepted and change nothing.
struct TConsoleProcess {
  WideString fileName;
  WideString parameters;
  WideString startFolder;  // empty: ours
  int initialState = 0;
  bool wait = false;
  bool waitForInputIdle = true;
  // 1 idle, 2 high, 5 real time, anything else normal.
  int priority = 0;
  // How long a waiting run lets the program go on before it stops the
  // program (and what it started) and fails; no limit unless set.
  uint32_t timeoutMs = kConsoleNoTimeout;
};

struct ConsoleRunResult {
  uint32_t processId = 0;
  // Set when the run waited: the program's exit code, 128 + the signal
  // number for a program ended by a signal. 0 when it did not wait.
  int exitCode = 0;
  // The program's lines joined by CRLF (no line break after the last), each
  // widened from the 8-bit code page. Empty when the run did not wait.
  WideString output;
};

// Starts the program and, with wait set, collects its output until it ends,
// processing the main thread's messages meanwhile. Without wait it returns
// at once; the program runs on with its output discarded and is reaped when
// it ends. A program that cannot be started, or a wait that runs out of
// time, raises rtl::Exception with the reason.
ConsoleRunResult RunConsoleProcess(const TConsoleProcess& what);

// The command line the runner splits: the file name in double quotes, then
// a blank and the parameters when there are any.
WideString ConsoleCommandLine(std::u16string_view fileName, std::u16string_view parameters);

// Runs a tool as RunTool does (SystemTool.h: looked up in PATH unless it
// has a "/", stopped when it does not end in time) and returns its exit
// code, -1 when it did not exit; a tool that cannot be started raises
// rtl::EOSError with the system's code.
int RunConsoleTool(const std::string& tool, std::vector<std::string> args);

}  // namespace scriptlib

// Starting programs and opening documents as the shell's execute call does,
// without a shell: a program is started with an argument vector
// (platform/ChildProcess.h), its parameters split by the Windows
// command-line rules; a document, a folder or a URL is handed to the
// desktop's opener (xdg-open). Started processes run on their own (own
// session) and are reaped when they end; nobody waits for them.
#pragma once

#include "platform/ChildProcess.h"
#include "rtl/Text.h"

#include <functional>
#include <string_view>
#include <vector>

namespace forall {

using rtl::WideString;

// The show states of the system; a started program's windows are its own
// business here, so they are accepted and not applied.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWMAXIMIZED = 3;

// Empty file: false. One leading and one trailing double quote are removed;
// "%NAME%" in the file is replaced by the environment variable (an unknown
// one is left as it stands). Then:
// - a file name with "/" is taken as it stands, one without is looked up in
//   PATH and otherwise in the current folder;
// - an executable file is started with the parameters as its arguments, in
//   its folder;
// - another existing file or folder, or a text of the form "scheme:..." that
//   names no file, is opened with xdg-open (parameters are not passed);
// - the verbs "" and "open" (any case) are carried out, "explore" also for a
//   folder; any other verb fails with ERROR_NOT_SUPPORTED.
// A failure sets the last error, is logged with the subject
// "ShellExecExW error" and gives false.
bool ShellExecExW(std::u16string_view file, std::u16string_view parameters, std::u16string_view verb, int showCmd);

// A process ShellExecStart started: the program itself, or the desktop's
// opener handed a document, a folder or an address (viaOpener).
struct TStartedProcess {
  platform::Child child;
  bool viaOpener = false;
};
// ShellExecExW with the verb "open", keeping the started process for the
// caller to wait for (or to leave to the reaper). A program
// starts in startDir when that is not empty, else in its own folder.
bool ShellExecStart(std::u16string_view file, std::u16string_view parameters, std::u16string_view startDir,
                    TStartedProcess& started);

// A Windows-style command line split into arguments the way programs
// started by it split it: blanks (space, tab) separate arguments outside
// double quotes; 2n backslashes before a quote give n backslashes and the
// quote opens or closes quoting, 2n+1 give n backslashes and a literal quote;
// inside quotes two quotes give one literal quote; other backslashes are
// literal.
std::vector<WideString> SplitCommandLine(std::u16string_view commandLine);

// Where a failed start is logged: the general log ("Corvanta.cvlg" in the
// data folder) unless a writer is set (tests set one; an empty writer puts
// the general log back).
using TLogEntryWriter = std::function<void(const WideString& subject, const WideString& description)>;
void SetShellExecLogWriter(TLogEntryWriter writer);

}  // namespace forall

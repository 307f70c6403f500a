// ProductInfo: where the product lives and who it is. The product's name and
// versions, the program folder and the data folder chosen through the
// installation profiles in the registry, the sections, task-log and language
// folders, terminal-session helpers, the command line's switches, and the
// named objects that tell a program whether another one of the product runs.
//
// Paths are "/"-separated and a folder ends with "/". File names are UTF-8 on
// disk; the wide strings here hold them as UTF-16.
//
// Data folder (GetOwnDir). The machine root's key "SOFTWARE\" + ProductName
// holds "ProfilesCount" and the keys "Profile1".."Profile<count>", each with
// "Dir" (a program folder, no trailing "/") and "DataDir". The first profile
// whose "Dir" equals the program folder exactly, case and all, gives the data
// folder. Without one the data folder is the program folder, or, when that is
// not writable (an installation owned by root), $XDG_DATA_HOME/corvanta/
// (~/.local/share/corvanta/). The folder keeps its case: on Linux another
// case names another folder. Registry problems only lead to the fallback.
//
// Sessions. A session id is the login session's XDG_SESSION_ID when the
// environment has one, else the kernel's login (audit) session of the
// process, else "0". Each groups every program of one login, as the
// system's terminal session does, and all are inherited by a program
// however it is started (a detached start makes a process session of its
// own, which therefore is never used); "0" is the one session of a system
// without login sessions (a container).
#pragma once

#include "platform/NamedObjects.h"
#include "rtl/Text.h"

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace forall {

using rtl::AnsiString;
using rtl::WideString;

// ---- process-wide values ------------------------------------------------------
// "Corvanta", zero-padded: names of events, temporary files, registry keys and
// message-box titles are built from it.
extern char ProductNameBuffer[64];
extern AnsiString ProductName;      // the buffer's text
extern AnsiString FullVersion;      // the build's version, four numbers
extern AnsiString TaskFileVersion;  // FullVersion without its last part
extern bool RunsAsService;          // only the background service sets it

// The version without its last "." and what follows ("2.0.1.7" gives
// "2.0.1"); empty when there is no ".".
AnsiString TaskFileVersionOf(const AnsiString& fullVersion);

constexpr bool IsWinNT() { return true; }

// ---- folders ----------------------------------------------------------------------
// The folder of the running executable (/proc/self/exe, which the kernel
// gives with links resolved), with a trailing "/". Kept for the process.
WideString GetProgramDir();
// The data folder, made when missing (raises rtl::EInOutError when it cannot
// be); kept for the process.
WideString GetOwnDir();
WideString GetSectionsDir();             // GetOwnDir + "Sections/", made when missing
WideString GetTaskLogsDir(bool create);  // GetOwnDir + "TaskLogs/"
WideString GetLanguagesDir();            // GetProgramDir + "Languages/", made when missing

// The data folder's look-up without the cache, for a given program folder
// (with its trailing "/"): the profile's folder or the fallback, with one
// trailing "/", made when missing.
WideString ResolveOwnDir(const WideString& programDir);
// The "DataDir" of the first profile whose "Dir" is programDirNoSlash; empty
// when none matches or the registry cannot be read.
WideString FindProfileDataDir(const WideString& programDirNoSlash);

// The absolute form of a path, made from the current folder by names alone:
// "." and ".." and doubled "/" are taken out, links are not followed (so a
// ".." after a link goes to the link's own parent). A trailing "/" stays.
WideString WideGetLongPathName(const WideString& path);

// ---- sessions and named objects --------------------------------------------------
AnsiString GetCurrentSessionId();
// Another process's session: its XDG_SESSION_ID when its environment can be
// read and has one, else its login session; "0" when it has none or cannot
// be asked.
AnsiString GetProcessSessionId(pid_t pid);
// Whether names with a "Session\<id>\" prefix can be used: true when the
// named-object folder can be made. Computed once.
bool SessionNamespaceAvailable();
// The event name, with "Session\" + GetCurrentSessionId() + "\" in front when
// sessionPrefix and the session namespace is available; none on failure.
// The event is signalled and waited on through platform::NamedEvent.
std::unique_ptr<platform::NamedEvent> CreateSessionEvent(const WideString& name, bool manualReset,
                                                         bool initialState, bool sessionPrefix);
// The object name OneInstance uses for an instance text: upper-cased, every
// "\" made "_", and the session prefix when the namespace is available.
WideString OneInstanceName(const WideString& instanceText);
// True when this caller is the first holder of the instance object; it is
// held until the process ends, or given back at once with closeAfterwards.
// Raises rtl::Exception "Failed to initialize OneInstance object " + name +
// " : " + the system's text when the object cannot be made.
bool OneInstance(const WideString& instanceText, bool closeAfterwards);

// ---- command line ------------------------------------------------------------------
// main() hands its arguments over; argument 0 is the program.
void SetCommandLine(int argc, const char* const* argv);
void SetCommandLine(std::vector<AnsiString> args);
// The arguments as handed over (argument 0 the program).
const std::vector<AnsiString>& CommandLineArgs();
// For every argument 1..count equal to the switch (without regard to case)
// whose index + offset does not pass the count, value becomes the argument
// there (argument 0 is the program; before it lies only ""); the last such
// match wins; without one value is left as it was.
void GetSwitchParam(const AnsiString& switchText, int offset, AnsiString& value);
void GetSwitchParam(const std::vector<AnsiString>& args, const AnsiString& switchText, int offset,
                    AnsiString& value);

}  // namespace forall

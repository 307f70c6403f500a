// Messaging between the product's programs: this program's messenger, the
// names and addresses of the others (the background service, the
// user-interface programs, the user's pop-up program), the senders scripts
// and the core use, and the process look-ups that find running programs.
// The transport is platform/MessageTransport.h.
//
// Names. H is StringHash of the lower-cased program folder (with its
// trailing "/") in decimal. The messenger name bases are
//   service  "mmfCorvanta" + H                   queue "queCorvanta"
//   UI       "mmfCorvanUI" + H + pid             queue "queCorvanUI" + pid
//   pop-ups  "mmfPopups" + H + user name         queue "quePopups" + user name
// each with "Session\<id>\" in front when the session namespace is
// available (the service's session, the UI process's session, the current
// session), and an address is "MMF:" + name + "|" + queue.
//
// Errors of every sender: error 8 (nobody listens) is written to the general
// log and the sender returns; error 13 (time-out) shows "Server didn't
// respond within specified time. Please check connection settings" through
// the message-box hook on the main thread (posted there when the sender runs
// on another thread, so a script's thread never shows a box); any other
// messaging error is raised. A program in input mode ("/INPUT" as first
// argument), or one whose messenger failed to start or was never started,
// sends nothing.
#pragma once

#include "platform/MessageTransport.h"
#include "platform/ProcessList.h"
#include "rtl/Clock.h"
#include "rtl/StringList.h"
#include "rtl/Text.h"

#include <sys/types.h>

#include <functional>
#include <memory>

namespace forall {

using rtl::AnsiString;
using rtl::WideString;

// ---- message codes ---------------------------------------------------------------
constexpr uint32_t kMsgReloadTasks = 2;
constexpr uint32_t kMsgProgramEnds = 4;
constexpr uint32_t kMsgRunTask = 16;
constexpr uint32_t kMsgShowMessage = 20;
constexpr uint32_t kMsgReloadTasks2 = 23;
constexpr uint32_t kMsgAskPopupIndex = 25;
constexpr uint32_t kMsgShowPopupMessage = 26;

inline constexpr char kServerDidNotRespond[] =
    "Server didn't respond within specified time. Please check connection settings";

// ---- names -----------------------------------------------------------------------------
AnsiString InstallationHash();  // H, from GetProgramDir
AnsiString CurrentUserName();   // the login name, at most 256 characters
AnsiString CurrentUserDomain(); // the host name, standing in for the domain

// The three name bases with "%s" where the session id goes ("Session\%s\")
// or without a prefix when sessionNamespace is false.
struct MessengerNameBases {
  AnsiString service, ui, popups;
};
MessengerNameBases MakeNameBases(const AnsiString& hash, bool sessionNamespace);

AnsiString ServiceAddress(const MessengerNameBases& bases, const AnsiString& serviceSession);
AnsiString UIAddress(const MessengerNameBases& bases, pid_t pid, const AnsiString& session);
AnsiString PopupAddress(const MessengerNameBases& bases, const AnsiString& session, const AnsiString& user);
// The bases of this program, made by InitMessenger (or at first use).
const MessengerNameBases& NameBases();

// ---- this program's messenger --------------------------------------------------------------
// True when the first command-line argument is "/INPUT" (any case).
bool IsInputMode();
// Starts the messenger "mmfCorvanStand" + a new GUID; does nothing when it
// runs or in input mode. A failed start switches messaging off and is
// logged ("Error while init messages").
void InitMessenger();
// The shut-down step: unless in input mode, tells a running pop-up program
// that this program ends (code 4) and waits 1000 ms; then stops the
// messenger. Messaging can be started again afterwards.
void StopMessenger();
bool MessagingEnabled();
// The running messenger, or nullptr.
platform::Messenger* OwnMessenger();

// Hooks. The clock of every messaging wait; where the time-out box goes
// (default: the general log). Each returns nothing; tests put back
// rtl::SystemClock() and an empty box.
void SetMessagingClock(rtl::Clock& clock);
rtl::Clock& MessagingClock();
void SetMessagingMessageBox(std::function<void(const WideString& text)> show);

// ---- senders ----------------------------------------------------------------------------
void PostTaskToUI(uint32_t msgCode, int32_t taskHash);
// True when the program's own user-interface messenger took the message (a
// caller that waits for an answer must not wait on one nobody received).
bool PostStringToCurrentUI(uint32_t msgCode, const AnsiString& str, int32_t param1);
// Whether that messenger still listens (its program has not ended).
bool CurrentUIListens();
void PostStringToUI(uint32_t msgCode, const AnsiString& str, int32_t param1, int32_t param2);
void PostTaskToTray(uint32_t msgCode, int32_t taskHash, int32_t param1);
void PostStringToTray(uint32_t msgCode, const AnsiString& str, int32_t param1, int32_t param2);
void PostToTray(uint32_t msgCode);
void PostStringToNotif(uint32_t msgCode, const AnsiString& str, int32_t index);
// Sends (msgCode, 0, 0, str) to the user's pop-up program with a time-out of
// 1000 ms and returns at once; exactly one callback follows on the main
// thread. Returns false when nothing was sent (messaging off).
bool SendStringToNotif(uint32_t msgCode, const AnsiString& str, platform::Messenger::Callbacks callbacks);

// ---- sessions and processes -----------------------------------------------------------------
// "/sessionid" from the command line, else the session of the running
// service program, else "0" (which is not kept, so the next call looks again).
AnsiString GetServiceSessionId();
// The service's process among these: the last whose executable is
// servicePath (without regard to case), else the first listed by the bare
// name "corvanta.exe" (its executable unknown); 0 when none.
pid_t FindServiceProcess(const std::vector<platform::ProcessEntry>& processes, const WideString& servicePath);
// Drops the kept service session, so the next call looks again (a test, or a
// service that was restarted in another session).
void ForgetServiceSessionId();
// Every running process with its pid as the item's object; full paths or
// file names. False when the processes cannot be listed.
bool GetProcessList(rtl::TWideStringList& list, bool fullPaths);
// A name with a "/" compares full paths, one without file names; without
// regard to case; -1 when none runs.
pid_t GetPidFromProcessName(const WideString& name);
WideString GetProcessNameByPid(pid_t pid);
bool IsProcessRunning(pid_t pid);
WideString GetProcessImagePath(pid_t pid, bool fullPath);

}  // namespace forall

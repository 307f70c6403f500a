/*
 * Builds the addresses of the product's programs and sends them messages through one process-wide
 * messenger, with every shared value guarded by gMutex. Addresses come from the name bases,
 * computed once from the installation hash and the session ids. Most senders build their target
 * address, check CanSend and post through platform::PostMsg, leaving transport errors and
 * time-outs to HandleSendError; SendStringToNotif sends asynchronously instead. InitMessenger must
 * run before anything is delivered, and StopMessenger tells a running pop-up program and
 * deactivates the messenger outside the lock. The process look-ups wrap platform::ListProcesses
 * and ReadProcess.
 */
#include "forall/Messaging.h"

#include "forall/GeneralLogHook.h"
#include "forall/ProductInfo.h"
#include "forall/Utf8Conv.h"
#include "platform/Guid.h"
#include "platform/MainThreadQueue.h"
#include "platform/ProcessList.h"
#include "rtl/SysUtils.h"

#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <optional>

namespace forall {

namespace {

// The time-out SendStringToNotif gives the pop-up program.
constexpr unsigned kNotifSendTimeoutMs = 1000;
constexpr unsigned kShutdownNoticeWaitMs = 1000;

// A plain mutex: callers that also reach NameBases, MessagingClock or the box hook take it only
// around their own step, since taking it twice on one thread deadlocks.
std::mutex gMutex;  // guards everything below
std::unique_ptr<platform::Messenger> gMessenger;
// Starts true, but sending also needs gMessenger, so nothing goes out before InitMessenger.
bool gEnabled = true;
std::optional<MessengerNameBases> gBases;
rtl::Clock* gClock = nullptr;
std::function<void(const WideString&)> gMessageBox;
std::optional<AnsiString> gServiceSession;

// Replaces only the first match; each name base holds at most one "%s".
void ReplaceAll(AnsiString& s, std::string_view what, std::string_view with) {
  size_t at = s.find(what);
  if (at != AnsiString::npos) s.replace(at, what.size(), with);
}

void ShowTimeoutBox() {
  std::function<void(const WideString&)> show;
  {
    std::lock_guard<std::mutex> lock(gMutex);
    // The hook is copied under the lock and called without it.
    show = gMessageBox;
  }
  WideString text = rtl::AnsiToWide(kServerDidNotRespond);
  // show and text are captured by value, so a posted call stays valid after this function returns.
  auto run = [show, text] {
    if (show)
      show(text);
    else
      WriteGeneralLogEntry(u"Messaging", text);
  };
  platform::MainThreadQueue& q = platform::MainQueue();
  // Runs at once on the main thread, otherwise posted there; with no hook set, the text goes to
  // the general log.
  if (q.IsMainThread())
    run();
  else
    q.Post(run);
}

// The transport-error rule of every sender.
void HandleSendError(const platform::EMsgError& e, const AnsiString& address) {
  if (e.Code() == platform::kMsgErrTransportFailed) {
    WriteGeneralLogEntry(u"Message not delivered", rtl::AnsiToWide(address + ": " + e.MessageUtf8()));
    return;
  }
  if (e.Code() == platform::kMsgErrTimeout) {
    ShowTimeoutBox();
    return;
  }
  // Rethrows the exception being handled, so this must be called only from inside a catch handler.
  throw;
}

bool CanSend() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gMessenger && gEnabled;
}

// True when a listener took the message.
bool Post(const AnsiString& address, const platform::Message& msg) {
  if (!CanSend()) return false;
  try {
    // MessagingClock takes gMutex itself, so no lock is held here.
    platform::PostMsg(address, msg, MessagingClock());
    return true;
  } catch (const platform::EMsgError& e) {
    // After a logged failure or a shown time-out the caller gets false; any other messaging error
    // propagates.
    HandleSendError(e, address);
  }
  return false;
}

platform::Message NoData(uint32_t code, int32_t p1, int32_t p2) {
  platform::Message m;
  m.code = code;
  m.param1 = p1;
  m.param2 = p2;
  return m;
}

AnsiString CurrentUIAddress() {
  // Both are taken at the first call and kept for the life of the process.
  static const pid_t pid = ::getpid();
  static const AnsiString session = GetCurrentSessionId();
  return UIAddress(NameBases(), pid, session);
}

AnsiString CurrentPopupAddress() { return PopupAddress(NameBases(), GetCurrentSessionId(), CurrentUserName()); }

AnsiString ProgramFolderNoSlash() {
  WideString dir = GetProgramDir();
  // One trailing "/" is dropped unless the folder is only "/".
  if (dir.size() > 1 && dir.back() == u'/') dir.pop_back();
  return rtl::WideToAnsi(dir);
}

bool SameFileName(const std::string& a, const WideString& b) {
  // Case is ignored by upper-casing both names.
  return rtl::WideUpperCase(rtl::Utf8ToUtf16(a)) == rtl::WideUpperCase(b);
}

}  // namespace

// ---- names ---------------------------------------------------------------------------------

AnsiString InstallationHash() {
  // The folder is lower-cased before hashing, so folders differing only in case give the same H.
  return std::to_string(StringHash(rtl::WideToAnsi(rtl::WideLowerCase(GetProgramDir()))));
}

AnsiString CurrentUserName() {
  AnsiString name;
  // The account name of the effective user first, then $USER, cut to 256 bytes.
  if (passwd* pw = ::getpwuid(::geteuid())) name = pw->pw_name;
  if (name.empty())
    if (const char* u = std::getenv("USER")) name = u;
  if (name.size() > 256) name.resize(256);
  return name;
}

AnsiString CurrentUserDomain() {
  char host[256] = {};
  // One byte is held back so the buffer stays zero-terminated when the name is cut; a failure
  // gives an empty string.
  if (::gethostname(host, sizeof host - 1) != 0) return {};
  return host;
}

MessengerNameBases MakeNameBases(const AnsiString& hash, bool sessionNamespace) {
  const AnsiString prefix = sessionNamespace ? "Session\\%s\\" : "";
  // With hash "123" and the namespace, the service base is "Session\%s\mmfCorvanta123"; without
  // it, "mmfCorvanta123".
  return {prefix + "mmfCorvanta" + hash, prefix + "mmfCorvanUI" + hash, prefix + "mmfPopups" + hash};
}

AnsiString ServiceAddress(const MessengerNameBases& bases, const AnsiString& serviceSession) {
  AnsiString name = bases.service;
  ReplaceAll(name, "%s", serviceSession);
  return "MMF:" + name + "|queCorvanta";
}

AnsiString UIAddress(const MessengerNameBases& bases, pid_t pid, const AnsiString& session) {
  AnsiString name = bases.ui;
  ReplaceAll(name, "%s", session);
  // With base "Session\%s\mmfCorvanUI123", pid 4711 and session "2":
  // "MMF:Session\2\mmfCorvanUI1234711|queCorvanUI4711".
  return "MMF:" + name + std::to_string(pid) + "|queCorvanUI" + std::to_string(pid);
}

AnsiString PopupAddress(const MessengerNameBases& bases, const AnsiString& session, const AnsiString& user) {
  AnsiString name = bases.popups;
  ReplaceAll(name, "%s", session);
  return "MMF:" + name + user + "|quePopups" + user;
}

const MessengerNameBases& NameBases() {
  std::lock_guard<std::mutex> lock(gMutex);
  // Computed once; gBases is never reset, so the reference returned after the lock is released
  // stays valid.
  if (!gBases) gBases = MakeNameBases(InstallationHash(), SessionNamespaceAvailable());
  return *gBases;
}

// ---- this program's messenger -------------------------------------------------------------------

bool IsInputMode() {
  const auto& args = CommandLineArgs();
  // args[0] is the program itself, so the mode switch is the first real argument.
  return args.size() > 1 && rtl::UpperCase(args[1]) == "/INPUT";
}

void InitMessenger() {
  if (IsInputMode()) return;
  // Called before taking gMutex, which NameBases takes itself; it also guarantees gBases for
  // SendStringToNotif.
  NameBases();
  std::lock_guard<std::mutex> lock(gMutex);
  if (gMessenger) return;
  // A new GUID makes every messenger name distinct; the clock is the one set by SetMessagingClock
  // beforehand.
  gMessenger = std::make_unique<platform::Messenger>("mmfCorvanStand" + platform::NewGuidText(), nullptr,
                                                     nullptr, gClock ? *gClock : rtl::SystemClock());
  try {
    gMessenger->Activate();
    gEnabled = true;
  } catch (const platform::EMsgError& e) {
    // The messenger is kept but disabled, so later InitMessenger calls return early until
    // StopMessenger drops it.
    gEnabled = false;
    WriteGeneralLogEntry(u"Error while init messages", rtl::Utf8ToUtf16(e.MessageUtf8()));
  }
}

void StopMessenger() {
  if (IsInputMode()) return;
  // With messaging off, the messenger is dropped without Deactivate and no notice is sent.
  if (!CanSend()) {
    std::lock_guard<std::mutex> lock(gMutex);
    gMessenger.reset();
    return;
  }
  // The pop-up program holds its single-instance object while it runs.
  WideString instance =
      rtl::AnsiToWide(ProgramFolderNoSlash() + "\\Corvpops_" + CurrentUserDomain() + "\\" + CurrentUserName());
  bool popupRuns = false;
  try {
    // A false answer from OneInstance is taken to mean the pop-up program holds the object; an
    // exception counts as not running.
    popupRuns = !OneInstance(instance, true);
  } catch (const rtl::Exception&) {
  }
  if (popupRuns) {
    Post(CurrentPopupAddress(), platform::Message::WithText(kMsgProgramEnds, 0, 0, ""));
    // Gives the pop-up program 1000 ms on the messaging clock before the messenger stops.
    MessagingClock().SleepMs(kShutdownNoticeWaitMs);
  }
  std::unique_ptr<platform::Messenger> m;
  {
    std::lock_guard<std::mutex> lock(gMutex);
    // Moving it out makes CanSend false for every other thread while Deactivate runs without the
    // lock.
    m = std::move(gMessenger);
  }
  if (m) m->Deactivate();
}

bool MessagingEnabled() { return CanSend(); }

platform::Messenger* OwnMessenger() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gMessenger.get();
}

void SetMessagingClock(rtl::Clock& clock) {
  std::lock_guard<std::mutex> lock(gMutex);
  gClock = &clock;
}

rtl::Clock& MessagingClock() {
  std::lock_guard<std::mutex> lock(gMutex);
  // Returns the clock last set, which the caller of SetMessagingClock must keep alive.
  return gClock ? *gClock : rtl::SystemClock();
}

void SetMessagingMessageBox(std::function<void(const WideString&)> show) {
  std::lock_guard<std::mutex> lock(gMutex);
  gMessageBox = std::move(show);
}

// ---- senders --------------------------------------------------------------------------------

void PostTaskToUI(uint32_t msgCode, int32_t taskHash) { Post(CurrentUIAddress(), NoData(msgCode, taskHash, 0)); }

bool PostStringToCurrentUI(uint32_t msgCode, const AnsiString& str, int32_t param1) {
  return Post(CurrentUIAddress(), platform::Message::WithText(msgCode, param1, 0, str));
}

bool CurrentUIListens() { return platform::MessengerListens(CurrentUIAddress()); }

void PostStringToUI(uint32_t msgCode, const AnsiString& str, int32_t param1, int32_t param2) {
  if (!CanSend()) return;
  std::vector<platform::ProcessEntry> processes;
  if (!platform::ListProcesses(processes)) return;
  const WideString uiPath = GetProgramDir() + u"CorvanUI.exe";
  for (const auto& p : processes) {
    // Skips processes whose executable is unknown or is not this folder's CorvanUI.exe, and those
    // not sharing the runtime folder; each match gets an address from its own pid and session.
    if (p.exePath.empty() || !SameFileName(p.exePath, uiPath) || !platform::SharesRuntimeFolder(p.pid)) continue;
    // A messaging error other than 8 or 13 propagates and leaves the remaining processes without
    // the message.
    Post(UIAddress(NameBases(), p.pid, GetProcessSessionId(p.pid)),
         platform::Message::WithText(msgCode, param1, param2, str));
  }
}

void PostTaskToTray(uint32_t msgCode, int32_t taskHash, int32_t param1) {
  // The service session comes from GetServiceSessionId, kept once found.
  Post(ServiceAddress(NameBases(), GetServiceSessionId()), NoData(msgCode, taskHash, param1));
}

void PostStringToTray(uint32_t msgCode, const AnsiString& str, int32_t param1, int32_t param2) {
  Post(ServiceAddress(NameBases(), GetServiceSessionId()), platform::Message::WithText(msgCode, param1, param2, str));
}

void PostToTray(uint32_t msgCode) { Post(ServiceAddress(NameBases(), GetServiceSessionId()), NoData(msgCode, 0, 0)); }

void PostStringToNotif(uint32_t msgCode, const AnsiString& str, int32_t index) {
  Post(CurrentPopupAddress(), platform::Message::WithText(msgCode, index, 0, str));
}

bool SendStringToNotif(uint32_t msgCode, const AnsiString& str, platform::Messenger::Callbacks callbacks) {
  // The lock is held for the whole call, so gBases is read directly rather than through NameBases.
  std::lock_guard<std::mutex> lock(gMutex);
  if (!gMessenger || !gEnabled) return false;
  AnsiString address = PopupAddress(*gBases, GetCurrentSessionId(), CurrentUserName());
  // A time-out shows the box once, as for every sender, before the caller's
  // own time-out callback.
  auto onTimeout = [cb = std::move(callbacks.onTimeout)] {
    // Runs later from the messenger, not under this lock, so ShowTimeoutBox can take gMutex.
    ShowTimeoutBox();
    if (cb) cb();
  };
  auto onError = [cb = std::move(callbacks.onError), address](int code) {
    // Error 8 is logged and still handed to the caller's callback.
    if (code == platform::kMsgErrTransportFailed)
      WriteGeneralLogEntry(u"Message not delivered", rtl::AnsiToWide(address + ": no pop-up program answers"));
    if (cb) cb(code);
  };
  gMessenger->SendAsync(address, platform::Message::WithText(msgCode, 0, 0, str), kNotifSendTimeoutMs,
                        {std::move(callbacks.onReply), onError, onTimeout});
  return true;
}

// ---- sessions and processes -----------------------------------------------------------------------

pid_t FindServiceProcess(const std::vector<platform::ProcessEntry>& processes, const WideString& servicePath) {
  pid_t byPath = 0, byName = 0;
  for (const auto& p : processes) {
    // byPath ends as the last path match, while byName keeps the first bare-name match.
    if (!p.exePath.empty() && SameFileName(p.exePath, servicePath)) byPath = p.pid;
    if (p.exePath.empty() && SameFileName(p.name, u"corvanta.exe") && !byName) byName = p.pid;
  }
  return byPath ? byPath : byName;
}

AnsiString GetServiceSessionId() {
  {
    std::lock_guard<std::mutex> lock(gMutex);
    if (gServiceSession) return *gServiceSession;
  }
  AnsiString fromSwitch;
  GetSwitchParam("/sessionid", 1, fromSwitch);
  AnsiString found = fromSwitch;
  if (found.empty()) {
    std::vector<platform::ProcessEntry> processes;
    platform::ListProcesses(processes);
    // Only processes sharing the runtime folder can be this installation's service.
    std::erase_if(processes, [](const platform::ProcessEntry& p) { return !platform::SharesRuntimeFolder(p.pid); });
    if (pid_t service = FindServiceProcess(processes, GetProgramDir() + u"corvanta.exe"))
      found = GetProcessSessionId(service);
  }
  // Empty or "0" is returned uncached, so the next call searches again.
  if (found.empty() || found == "0") return "0";
  std::lock_guard<std::mutex> lock(gMutex);
  gServiceSession = found;
  return found;
}

void ForgetServiceSessionId() {
  std::lock_guard<std::mutex> lock(gMutex);
  gServiceSession.reset();
}

bool GetProcessList(rtl::TWideStringList& list, bool fullPaths) {
  list.Clear();
  std::vector<platform::ProcessEntry> processes;
  if (!platform::ListProcesses(processes)) return false;
  for (const auto& p : processes) {
    // The full path when asked and known, else the process name; the pid rides in the item's
    // object pointer.
    const std::string& shown = fullPaths && !p.exePath.empty() ? p.exePath : p.name;
    list.AddObject(rtl::Trim(rtl::Utf8ToUtf16(shown)), reinterpret_cast<void*>(intptr_t(p.pid)));
  }
  return true;
}

pid_t GetPidFromProcessName(const WideString& name) {
  rtl::TWideStringList list;
  // A name containing "/" is matched against full paths; the first match in list order wins, and a
  // failed listing gives -1.
  if (!GetProcessList(list, name.find(u'/') != WideString::npos)) return -1;
  WideString wanted = rtl::WideUpperCase(name);
  for (int i = 0; i < list.Count(); ++i)
    if (rtl::WideUpperCase(list.Strings(i)) == wanted) return pid_t(reinterpret_cast<intptr_t>(list.Objects(i)));
  return -1;
}

WideString GetProcessNameByPid(pid_t pid) { return GetProcessImagePath(pid, true); }

bool IsProcessRunning(pid_t pid) { return platform::ProcessExists(pid); }

WideString GetProcessImagePath(pid_t pid, bool fullPath) {
  platform::ProcessEntry p;
  if (!platform::ReadProcess(pid, p)) return {};
  // Falls back to the process name when the executable is unknown, even when a full path was asked
  // for.
  return rtl::Utf8ToUtf16(fullPath && !p.exePath.empty() ? p.exePath : p.name);
}

}  // namespace forall

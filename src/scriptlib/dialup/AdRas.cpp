/*
 * Dials and watches dial-up connections through CurrentRasBackend, with an optional status display
 * paired to the dialer. Each side keeps a pointer to the other. Component notifications pair a
 * newly inserted display and dialer when both are free, and clear the pointer when one is removed;
 * each destructor clears the other's pointer only if it points back. Asynchronous status reports
 * and the watch timer reach the dialer through a shared cell, self_, which the destructor empties,
 * so queued work for a freed dialer does nothing. The dialog methods all return -1.
 */
#include "scriptlib/dialup/AdRas.h"

#include "platform/MainThreadQueue.h"
#include "platform/PollWait.h"
#include "rtl/Exceptions.h"

#include <unistd.h>


namespace scriptlib {

using namespace dialup;

namespace {

constexpr int kDialogNotAvailable = -1;
// Lists of connections and entries hold at most this many names.
constexpr size_t kMostListed = 65;

bool IsDesigning(const classes::TComponent& c) { return c.ComponentState() & classes::csDesigning; }
bool IsDestroying(const classes::TComponent& c) { return c.ComponentState() & classes::csDestroying; }

}  // namespace

// ---- the status display ----------------------------------------------------------------

TApdAbstractRasStatus::TApdAbstractRasStatus(classes::TComponent* owner) : TComponent(owner) {}

TApdAbstractRasStatus::~TApdAbstractRasStatus() {
  if (RasDialer && RasDialer->StatusDisplay == this) RasDialer->StatusDisplay = nullptr;
}

void TApdAbstractRasStatus::Notification(classes::TComponent* component, classes::TOperation operation) {
  TComponent::Notification(component, operation);
  auto* dialer = dynamic_cast<TApdCustomRasDialer*>(component);
  if (!dialer) return;
  if (operation == classes::opRemove && dialer == RasDialer) RasDialer = nullptr;
  // Pairs only when this display is unpaired and the dialer has no display, so the first pair
  // formed stays.
  if (operation == classes::opInsert && !RasDialer && !dialer->StatusDisplay) {
    RasDialer = dialer;
    dialer->StatusDisplay = this;
  }
}

// ---- the dialer ------------------------------------------------------------------------

TApdCustomRasDialer::TApdCustomRasDialer(classes::TComponent* owner)
    : TComponent(owner), self_(std::make_shared<TApdCustomRasDialer*>(this)) {}

// Emptying the cell first makes any queued status report or timer tick find null and do nothing.
TApdCustomRasDialer::~TApdCustomRasDialer() {
  *self_ = nullptr;
  StopTimer();
  // Hangs up only at run time and only when HangupOnDestroy is set; any failure is swallowed.
  if (!IsDesigning(*this) && HangupOnDestroy) {
    try {
      uintptr_t c = Connection();
      if (c) CurrentRasBackend().HangUp(c);
    } catch (...) {
    }
  }
  if (StatusDisplay && StatusDisplay->RasDialer == this) StatusDisplay->RasDialer = nullptr;
}

void TApdCustomRasDialer::Notification(classes::TComponent* component, classes::TOperation operation) {
  TComponent::Notification(component, operation);
  auto* display = dynamic_cast<TApdAbstractRasStatus*>(component);
  if (!display) return;
  if (operation == classes::opRemove && display == StatusDisplay) StatusDisplay = nullptr;
  if (operation == classes::opInsert && !StatusDisplay && !display->RasDialer) {
    StatusDisplay = display;
    display->RasDialer = this;
  }
}

void TApdCustomRasDialer::SetEntryName(const std::string& name) {
  entryName_ = name;
  // At run time, a new entry name loads that entry's stored parameters over the current ones.
  if (!IsDesigning(*this)) GetDialParameters();
}

uint32_t TApdCustomRasDialer::ExtensionFlags() const {
  uint32_t f = 0;
  if (DialOptions.Contains(doPrefixSuffix)) f |= kUsePrefixSuffix;
  if (DialOptions.Contains(doPausedStates)) f |= kPausedStates;
  if (DialOptions.Contains(doDisableConnectedUI)) f |= kDisableConnectedUI;
  if (DialOptions.Contains(doDisableReconnectUI)) f |= kDisableReconnectUI;
  if (DialOptions.Contains(doNoUser)) f |= kNoUser;
  if (DialOptions.Contains(doPauseOnScript)) f |= kPauseOnScript;
  // Speaker on sets both the ignore and set flags, speaker off sets only the ignore flag, and any
  // other mode adds neither; compression below follows the same rule.
  if (SpeakerMode == smSpeakerOn) f |= kIgnoreModemSpeaker | kSetModemSpeaker;
  if (SpeakerMode == smSpeakerOff) f |= kIgnoreModemSpeaker;
  if (CompressionMode == cmCompressionOn) f |= kIgnoreSoftwareCompression | kSetSoftwareCompression;
  if (CompressionMode == cmCompressionOff) f |= kIgnoreSoftwareCompression;
  return f;
}

void TApdCustomRasDialer::StopTimer() {
  // timer_ is zeroed whether or not a timer was running.
  if (timer_) platform::MainQueue().StopTimer(timer_);
  timer_ = 0;
}

int32_t TApdCustomRasDialer::Dial() {
  // Any current connection is hung up first, which also fires OnDisconnected.
  Hangup();
  const bool async = DialMode == dmAsync;
  // The display is created only for asynchronous dials.
  if (async && StatusDisplay) StatusDisplay->CreateDisplay(entryName_);
  handle_ = 0;
  RasDialParams params{entryName_, PhoneNumber, CallBackNumber, UserName, Password, Domain};
  RasBackend::StatusFn status;
  if (async) {
    std::weak_ptr<TApdCustomRasDialer*> self = self_;
    // Each status report is posted to the main queue and delivered only if the cell still names a
    // live dialer.
    status = [self](int state, int error) {
      platform::MainQueue().Post([self, state, error] {
        auto alive = self.lock();
        if (alive && *alive) (*alive)->DialEvent(state, error);
      });
    };
  }
  uintptr_t handle = 0;
  // Synchronous mode passes an empty status function.
  int32_t result = CurrentRasBackend().Dial(Phonebook, params, ExtensionFlags(), !async, status, handle);
  handle_ = handle;
  // A failed dial is hung up and its backend code returned.
  if (result != 0) {
    Hangup();
    return result;
  }
  std::weak_ptr<TApdCustomRasDialer*> self = self_;
  // The 1000 ms timer hangs up once the connection reports disconnected.
  timer_ = platform::MainQueue().StartTimer(1000, [self] {
    auto alive = self.lock();
    if (alive && *alive && (*alive)->ConnectState() == rsDisconnected) (*alive)->Hangup();
  });
  return 0;
}

void TApdCustomRasDialer::DialEvent(int state, int error) {
  try {
    // An error takes precedence over the state: it shows the error text, fires OnDialError and
    // hangs up.
    if (error != 0) {
      if (StatusDisplay) StatusDisplay->UpdateDisplay(GetErrorText(error));
      OnDialError(this, error);
      Hangup();
    } else if (state == rsConnected) {
      if (StatusDisplay) StatusDisplay->DestroyDisplay();
      OnConnected(this);
    } else if (state == rsDisconnected) {
      StopTimer();
      if (StatusDisplay) StatusDisplay->DestroyDisplay();
      OnDisconnected(this);
    } else {
      // rsConnectDevice shows the number being dialled; every other state shows its status text.
      if (StatusDisplay) StatusDisplay->UpdateDisplay(state == rsConnectDevice ? "Dialing " + PhoneNumber : GetStatusText(state));
      OnDialStatus(this, state);
    }
  } catch (const std::exception&) {
    // A handler's failure ends that handler, not the program.
  }
}

int32_t TApdCustomRasDialer::DialDlg() { return kDialogNotAvailable; }

void TApdCustomRasDialer::Hangup() {
  RasBackend& backend = CurrentRasBackend();
  // Connection may find a connection by entry name even when this dialer did not start it.
  if (uintptr_t c = Connection()) {
    backend.HangUp(c);
    // Until the system tells the handle is gone; bounded, as a line that
    // never reports its end must not hang the script.
    (void)platform::PollUntil(
        [&] {
          int state = 0;
          std::string type, name;
          return backend.GetConnectStatus(c, state, type, name) == kInvalidHandle ? 1 : 0;
        },
        5000, rtl::SystemClock(), {}, 10);
  }
  handle_ = 0;
  if (StatusDisplay) StatusDisplay->DestroyDisplay();
  // During destruction, the timer stop and OnDisconnected are skipped here.
  if (!IsDestroying(*this)) {
    StopTimer();
    if (StatusDisplay) StatusDisplay->DestroyDisplay();
    OnDisconnected(this);
  }
}

int32_t TApdCustomRasDialer::CreatePhonebookEntry() { return kDialogNotAvailable; }

int32_t TApdCustomRasDialer::EditPhonebookEntry() {
  // An empty entry name reports kEntryNotFound before anything else.
  if (entryName_.empty()) return kEntryNotFound;
  return kDialogNotAvailable;
}

int32_t TApdCustomRasDialer::DeletePhonebookEntry() {
  if (entryName_.empty()) return kEntryNotFound;
  return CurrentRasBackend().DeleteEntry(Phonebook, entryName_);
}

int32_t TApdCustomRasDialer::ValidateEntryName(const std::string& entryName) {
  return CurrentRasBackend().ValidateEntryName(Phonebook, entryName);
}

int32_t TApdCustomRasDialer::GetDialParameters() {
  if (entryName_.empty()) return kEntryNotFound;
  RasDialParams p;
  p.entryName = entryName_;
  bool saved = false;
  int32_t r = CurrentRasBackend().GetEntryDialParams(Phonebook, p, saved);
  if (r == 0) {
    PhoneNumber = p.phoneNumber;
    CallBackNumber = p.callbackNumber;
    UserName = p.userName;
    Domain = p.domain;
    // The password is kept only when the entry saved one; otherwise it is cleared.
    Password = saved ? p.password : std::string();
  }
  return r;
}

int32_t TApdCustomRasDialer::SetDialParameters() {
  if (entryName_.empty()) return kEntryNotFound;
  return CurrentRasBackend().SetEntryDialParams(
      Phonebook, RasDialParams{entryName_, PhoneNumber, CallBackNumber, UserName, Password, Domain});
}

int32_t TApdCustomRasDialer::GetConnectionStatistics(TRasStatistics& s) {
  // Cleared first, so a failing call leaves every counter zero.
  s = TRasStatistics{};
  s.dwSize = 60;
  RasStatistics r;
  int32_t result = CurrentRasBackend().GetStatistics(Connection(), r);
  if (result == 0) {
    s.dwBytesXmited = r.bytesXmited;
    s.dwBytesRcved = r.bytesRcved;
    s.dwFramesXmited = r.framesXmited;
    s.dwFramesRcved = r.framesRcved;
    s.dwCrcErr = r.crcErr;
    s.dwTimeoutErr = r.timeoutErr;
    s.dwAlignmentErr = r.alignmentErr;
    s.dwHardwareOverrunErr = r.hardwareOverrunErr;
    s.dwFramingErr = r.framingErr;
    s.dwBufferOverrunErr = r.bufferOverrunErr;
    s.dwCompressionRatioIn = r.compressionRatioIn;
    s.dwCompressionRatioOut = r.compressionRatioOut;
    s.dwBps = r.bps;
    s.dwConnectDuration = r.connectDuration;
  }
  return result;
}

int32_t TApdCustomRasDialer::ClearConnectionStatistics() { return CurrentRasBackend().ClearStatistics(Connection()); }

std::string TApdCustomRasDialer::GetErrorText(int32_t error) {
  // -1 has fixed text; other texts are cut to 256 characters.
  if (error == -1) return "Function not Supported";
  return CurrentRasBackend().ErrorText(error).substr(0, 256);
}

std::string TApdCustomRasDialer::GetStatusText(int32_t status) {
  static const char* const kLow[] = {"OpenPort",          "PortOpened",         "ConnectDevice",      "DeviceConnected",
                                     "AllDevicesConnected", "Authenticate",     "AuthNotify",         "AuthRetry",
                                     "AuthCallback",      "AuthChangePassword", "AuthProject",        "AuthLinkSpeed",
                                     "AuthAck",           "ReAuthenticate",     "Authenticated",      "PrepareForCallback",
                                     "WaitForModemReset", "WaitForCallback",    "Projected",          "StartAuthentication",
                                     "CallbackComplete",  "LogonNetwork",       "SubEntryConnected",  "SubEntryDisconnected"};
  static const char* const kPaused[] = {"Interactive", "RetryAuthentication", "CallbackSetByCaller", "PasswordExpired"};
  // Example: 4097 gives kPaused[1], RetryAuthentication.
  if (status >= 0 && status <= 23) return kLow[status];
  if (status >= 4096 && status <= 4099) return kPaused[status - 4096];
  // Other codes up to 4523, and the connected and disconnected states, give "Unknown status";
  // anything else gives an empty string.
  if ((status >= 0 && status <= 4523) || status == rsConnected || status == rsDisconnected) return "Unknown status";
  return {};
}

int32_t TApdCustomRasDialer::ListConnections(classes::TStrings* list) {
  // A null list raises. Otherwise the list is cleared, and the backend's code is returned even
  // when names were cut at kMostListed.
  if (!list) throw rtl::Exception(std::string("Bad argument"));
  list->Clear();
  std::vector<RasConnection> all;
  int32_t r = CurrentRasBackend().EnumConnections(all);
  for (size_t i = 0; i < all.size() && i < kMostListed; ++i) list->Add(all[i].entryName);
  return r;
}

int32_t TApdCustomRasDialer::ListEntries(classes::TStrings* list) {
  if (!list) throw rtl::Exception(std::string("Bad argument"));
  list->Clear();
  std::vector<std::string> names;
  int32_t r = CurrentRasBackend().EnumEntries(Phonebook, names);
  for (size_t i = 0; i < names.size() && i < kMostListed; ++i) list->Add(names[i]);
  return r;
}

int32_t TApdCustomRasDialer::MonitorDlg() { return kDialogNotAvailable; }
int32_t TApdCustomRasDialer::PhonebookDlg() { return kDialogNotAvailable; }

uintptr_t TApdCustomRasDialer::Connection() {
  // The handle from this dialer's own dial comes first. Otherwise the running connections are
  // searched by entry name, and with no entry name the first one is taken; 0 means none was found.
  if (handle_) return handle_;
  std::vector<RasConnection> all;
  CurrentRasBackend().EnumConnections(all);
  for (auto& c : all)
    if (c.entryName == entryName_) return c.handle;
  if (entryName_.empty() && !all.empty()) return all.front().handle;
  return 0;
}

int TApdCustomRasDialer::Status(int& state, std::string& type, std::string& name) {
  uintptr_t c = Connection();
  int r = CurrentRasBackend().GetConnectStatus(c, state, type, name);
  // The client and server addresses are refreshed only when the state is connected.
  if (r == 0 && state == rsConnected) CurrentRasBackend().GetProjection(c, clientIP_, serverIP_);
  return r;
}

int32_t TApdCustomRasDialer::ConnectState() {
  int state = 0;
  std::string type, name;
  // A failed status query reads as state 0; the two methods below likewise return an empty string.
  return Status(state, type, name) == 0 ? state : 0;
}

std::string TApdCustomRasDialer::DeviceType() {
  int state = 0;
  std::string type, name;
  return Status(state, type, name) == 0 ? type : std::string();
}

std::string TApdCustomRasDialer::DeviceName() {
  int state = 0;
  std::string type, name;
  return Status(state, type, name) == 0 ? name : std::string();
}

// RAS counts as available when /usr/sbin/pppd exists and can be executed.
bool TApdCustomRasDialer::IsRasAvailable() const { return ::access("/usr/sbin/pppd", X_OK) == 0; }

}  // namespace scriptlib

CV_CLASS_INFO(scriptlib::TApdAbstractRasStatus)
CV_CLASS_INFO(scriptlib::TApdCustomRasDialer)
CV_CLASS_INFO(scriptlib::TApdRasDialer)

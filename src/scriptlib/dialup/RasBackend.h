// What the dial-up component asks of the system: dialling with status
// events, hanging up, connection status and statistics, the phone book.
// Result codes are the dial-up service's (0 success, 6 invalid handle, 623
// entry not found, 676 busy, 678 no answer, 680 no dial tone, 692 hardware
// failure, 691 authentication failed, 718 PPP time-out, 1 failure).
//
// PppBackend is the Linux one: a phone book is a folder of entry files
// ("<name>.entry", lines "Key=Value", rights 0600 in a 0700 folder since
// they may hold a password); dialling opens the entry's serial device, talks
// the AT dialogue with the modem and then hands the line to pppd, whose
// progress gives the later states. Statistics come from the PPP interface's
// counters.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace scriptlib::dialup {

constexpr int kRasSuccess = 0;
constexpr int kInvalidHandle = 6;
constexpr int kCannotOpenPhonebook = 621;
constexpr int kEntryNotFound = 623;
constexpr int kAlreadyExists = 183;
constexpr int kInvalidName = 123;
constexpr int kPortNotAvailable = 633;
constexpr int kBusy = 676;
constexpr int kNoAnswer = 678;
constexpr int kNoCarrier = 679;
constexpr int kNoDialTone = 680;
constexpr int kHardwareFailure = 692;
constexpr int kAuthFailure = 691;
constexpr int kPppTimeout = 718;
constexpr int kDisconnected = 629;

// Connection states (the status table of the component).
constexpr int rsOpenPort = 0, rsPortOpened = 1, rsConnectDevice = 2, rsDeviceConnected = 3,
              rsAllDevicesConnected = 4, rsAuthenticate = 5, rsAuthenticated = 14, rsProjected = 18,
              rsConnected = 8192, rsDisconnected = 8193;

// Dial-extension flags (the options and modes of the component).
constexpr uint32_t kUsePrefixSuffix = 0x1, kPausedStates = 0x2, kIgnoreModemSpeaker = 0x4,
                   kSetModemSpeaker = 0x8, kIgnoreSoftwareCompression = 0x10, kSetSoftwareCompression = 0x20,
                   kDisableConnectedUI = 0x40, kDisableReconnectUI = 0x80, kNoUser = 0x200, kPauseOnScript = 0x400;

struct RasDialParams {
  std::string entryName, phoneNumber, callbackNumber, userName, password, domain;
};

struct RasStatistics {
  uint32_t bytesXmited = 0, bytesRcved = 0, framesXmited = 0, framesRcved = 0, crcErr = 0, timeoutErr = 0,
           alignmentErr = 0, hardwareOverrunErr = 0, framingErr = 0, bufferOverrunErr = 0, compressionRatioIn = 0,
           compressionRatioOut = 0, bps = 0, connectDuration = 0;
};

struct RasConnection {
  uintptr_t handle = 0;
  std::string entryName;
};

class RasBackend {
 public:
  virtual ~RasBackend() = default;
  // Called from the dialling thread with each state, and once with an
  // error code (state of the failure) when dialling fails or the line drops.
  using StatusFn = std::function<void(int state, int error)>;
  // Starts dialling; with `wait` it returns when the dial has ended. The
  // handle is set at once.
  virtual int Dial(const std::string& phonebook, const RasDialParams& params, uint32_t extensionFlags, bool wait,
                   StatusFn status, uintptr_t& handle) = 0;
  virtual int HangUp(uintptr_t handle) = 0;
  // kInvalidHandle once the connection is gone.
  virtual int GetConnectStatus(uintptr_t handle, int& state, std::string& deviceType, std::string& deviceName) = 0;
  virtual int GetProjection(uintptr_t handle, std::string& clientIP, std::string& serverIP) = 0;
  virtual int EnumConnections(std::vector<RasConnection>& list) = 0;
  virtual int EnumEntries(const std::string& phonebook, std::vector<std::string>& names) = 0;
  virtual int GetEntryDialParams(const std::string& phonebook, RasDialParams& params, bool& passwordSaved) = 0;
  virtual int SetEntryDialParams(const std::string& phonebook, const RasDialParams& params) = 0;
  virtual int DeleteEntry(const std::string& phonebook, const std::string& name) = 0;
  virtual int ValidateEntryName(const std::string& phonebook, const std::string& name) = 0;
  virtual int GetStatistics(uintptr_t handle, RasStatistics& stats) = 0;
  virtual int ClearStatistics(uintptr_t handle) = 0;
  virtual std::string ErrorText(int code) = 0;
};

// The backend components use; PppBackend unless one was installed (not
// owned; null restores the default).
RasBackend& CurrentRasBackend();
void InstallRasBackend(RasBackend* backend);

// The AT dialogue on an open serial line: reset, speaker and compression
// settings, dial, and the modem's answer. Bounded: lines of at most 256
// bytes, an overall deadline per command. Returns 0 or a result code.
struct ModemDialogue {
  int fd = -1;
  // Readable when the dialogue must end at once (a hang-up): it then ends
  // with kDisconnected. -1: none.
  int cancelFd = -1;
  int commandTimeoutMs = 5000;
  int connectTimeoutMs = 60000;
  std::vector<std::string> sent;  // the commands, in order
  std::string connectLine;        // the modem's CONNECT line
  int Run(const std::string& phoneNumber, uint32_t extensionFlags, const std::function<void(int)>& state);

 private:
  int Command(const std::string& command, int timeoutMs, std::string& answer);
};

class PppBackend : public RasBackend {
 public:
  // pppd: the program that runs PPP over the line once the modem answered.
  explicit PppBackend(std::string pppd = "/usr/sbin/pppd");
  ~PppBackend() override;

  int Dial(const std::string& phonebook, const RasDialParams& params, uint32_t extensionFlags, bool wait,
           StatusFn status, uintptr_t& handle) override;
  int HangUp(uintptr_t handle) override;
  int GetConnectStatus(uintptr_t handle, int& state, std::string& deviceType, std::string& deviceName) override;
  int GetProjection(uintptr_t handle, std::string& clientIP, std::string& serverIP) override;
  int EnumConnections(std::vector<RasConnection>& list) override;
  int EnumEntries(const std::string& phonebook, std::vector<std::string>& names) override;
  int GetEntryDialParams(const std::string& phonebook, RasDialParams& params, bool& passwordSaved) override;
  int SetEntryDialParams(const std::string& phonebook, const RasDialParams& params) override;
  int DeleteEntry(const std::string& phonebook, const std::string& name) override;
  int ValidateEntryName(const std::string& phonebook, const std::string& name) override;
  int GetStatistics(uintptr_t handle, RasStatistics& stats) override;
  int ClearStatistics(uintptr_t handle) override;
  std::string ErrorText(int code) override;

  // The folder of an empty phone-book path.
  static std::string DefaultPhonebook();
  // Writes an entry: its settings as "Key=Value" lines (Device, Speed,
  // PhoneNumber, ...).
  static int WriteEntry(const std::string& phonebook, const std::string& name,
                        const std::vector<std::pair<std::string, std::string>>& settings);

 private:
  struct Link;
  std::string pppd_;
  std::vector<std::shared_ptr<Link>> links_;
  std::shared_ptr<Link> Find(uintptr_t handle);
};

}  // namespace scriptlib::dialup

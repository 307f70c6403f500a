/*
 * Carries out the dial-up requests on Linux, keeping a phone book of entry files and dialling
 * through a serial modem and pppd. Dial reads the entry, registers a Link under a new handle and
 * starts a worker thread that opens the device, runs the ModemDialogue AT exchange, then starts
 * pppd on the line and turns its log lines into states and addresses. The Link is shared between
 * that thread and links_: atomics carry state, error and the pppd process id across threads, and
 * its mutex guards the interface name, the addresses and the statistics base. HangUp wakes the
 * dialogue, signals pppd, joins the worker, closes the line and drops the Link, so a handle stays
 * valid until it is hung up.
 */
#include "scriptlib/dialup/RasBackend.h"

#include "platform/ChildProcess.h"
#include "platform/Deadline.h"
#include "platform/PollWait.h"
#include "platform/SettingsFolder.h"
#include "rtl/AtomicFile.h"
#include "rtl/FolderListing.h"
#include "rtl/TempFiles.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

namespace scriptlib::dialup {

namespace {

// The backend set by InstallRasBackend; null selects the built-in PppBackend.
RasBackend* installed = nullptr;

// Longest modem answer line accepted; a longer one ends the command with kHardwareFailure.
constexpr size_t kLineBytes = 256;
// Entry files above 64 KiB are treated as unreadable, so a huge file is never loaded whole.
constexpr size_t kEntryBytes = 64 * 1024;
constexpr int kPppDeadlineMs = 60000;

using Clock = std::chrono::steady_clock;

// Negative once the deadline has passed, which the callers test as "time is up".
int64_t MsLeft(Clock::time_point deadline) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
}

// The name becomes a file name inside the phone-book folder, so path separators and NUL are
// refused and a leading dot keeps out "." and ".." and hidden files.
bool ValidName(const std::string& name) {
  return !name.empty() && name.size() <= 256 && name[0] != '.' && name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

std::string EntryPath(const std::string& phonebook, const std::string& name) {
  return (phonebook.empty() ? PppBackend::DefaultPhonebook() : phonebook) + "/" + name + ".entry";
}

// An entry's settings; false when it is missing, too big or unreadable.
bool ReadEntry(const std::string& path, std::vector<std::pair<std::string, std::string>>& settings) {
  // Splits each line at its first '=', so "Password=a=b" yields the value "a=b"; lines without '='
  // are skipped and a trailing CR is dropped so files with CRLF endings read the same.
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string line;
  size_t total = 0;
  while (std::getline(in, line)) {
    // Counts each line plus its newline, so the 64 KiB limit is checked while reading rather than
    // after.
    total += line.size() + 1;
    if (total > kEntryBytes) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    settings.emplace_back(line.substr(0, eq), line.substr(eq + 1));
  }
  return true;
}

// With duplicate keys the first one wins; a missing key gives an empty string.
std::string Setting(const std::vector<std::pair<std::string, std::string>>& s, const std::string& key) {
  for (auto& [k, v] : s)
    if (k == key) return v;
  return {};
}

// Replaces the first matching key in place so the entry keeps its order, or appends a new key at
// the end.
void Set(std::vector<std::pair<std::string, std::string>>& s, const std::string& key, const std::string& value) {
  for (auto& [k, v] : s)
    if (k == key) {
      v = value;
      return;
    }
  s.emplace_back(key, value);
}

speed_t Speed(const std::string& text) {
  // Only the listed rates are honoured; any other text, including an empty Speed setting, gives
  // 115200.
  switch (std::atoi(text.c_str())) {
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 230400: return B230400;
    case 460800: return B460800;
    default: return B115200;
  }
}

// Reads one sysfs counter of the interface; a missing file leaves the value 0, and the 64-bit
// count is cut to 32 bits.
uint32_t Counter(const std::string& iface, const char* name) {
  std::ifstream in("/sys/class/net/" + iface + "/statistics/" + name);
  unsigned long long v = 0;
  in >> v;
  return uint32_t(v);
}

}  // namespace

RasBackend& CurrentRasBackend() {
  // Built on first use with the default pppd path and kept for the life of the program.
  static PppBackend linux;
  return installed ? *installed : linux;
}
void InstallRasBackend(RasBackend* backend) { installed = backend; }

// ---- the AT dialogue -------------------------------------------------------------------

int ModemDialogue::Command(const std::string& command, int timeoutMs, std::string& answer) {
  // Recorded before writing, so sent shows a command even when its write fails.
  sent.push_back(command);
  std::string out = command + "\r";
  for (size_t done = 0; done < out.size();) {
    ssize_t n = ::write(fd, out.data() + done, out.size() - done);
    // The line is non-blocking: on a full buffer wait up to 100 ms for room, giving up at once if
    // a hang-up signalled cancelFd.
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
      // A cancelFd of -1 is ignored by poll, so without one only the line is watched.
      pollfd p[2] = {{fd, POLLOUT, 0}, {cancelFd, POLLIN, 0}};
      ::poll(p, 2, 100);
      if (p[1].revents) return kDisconnected;
      continue;
    }
    if (n < 0) return kHardwareFailure;
    done += size_t(n);
  }
  // Answers are whole lines; an echo of the command and blank lines are passed over.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::string line;
  for (;;) {
    int64_t left = MsLeft(deadline);
    if (left <= 0) return kNoAnswer;
    pollfd p[2] = {{fd, POLLIN, 0}, {cancelFd, POLLIN, 0}};
    int r = ::poll(p, 2, int(left));
    if (r < 0 && errno == EINTR) continue;
    // Cancellation is checked before any data, so a hang-up wins even while the modem is still
    // talking.
    if (r > 0 && p[1].revents) return kDisconnected;
    if (r <= 0) return kNoAnswer;
    char c;
    ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return kHardwareFailure;
    if (c != '\r' && c != '\n') {
      if (line.size() >= kLineBytes) return kHardwareFailure;
      line += c;
      continue;
    }
    // Both CR and LF end a line, so a CRLF pair leaves an empty line that is skipped here along
    // with the modem's echo of the command.
    if (line.empty() || line == command) {
      line.clear();
      continue;
    }
    answer = line;
    return 0;
  }
}

// Each step must succeed before the next: reset, optional speaker and compression commands, then
// the dial; the first non-zero result is returned as is.
int ModemDialogue::Run(const std::string& phoneNumber, uint32_t flags, const std::function<void(int)>& state) {
  std::string answer;
  auto expectOk = [&](const std::string& command) {
    int r = Command(command, commandTimeoutMs, answer);
    if (r) return r;
    return answer == "OK" ? 0 : kHardwareFailure;
  };
  if (int r = expectOk("ATZ")) return r;
  // The Set flag only matters with its Ignore flag: 0x4|0x8 sends ATM1, 0x4 alone sends ATM0, and
  // without 0x4 no speaker command is sent.
  if (flags & kIgnoreModemSpeaker)
    if (int r = expectOk((flags & kSetModemSpeaker) ? "ATM1" : "ATM0")) return r;
  if (flags & kIgnoreSoftwareCompression)
    if (int r = expectOk((flags & kSetSoftwareCompression) ? "AT%C1" : "AT%C0")) return r;
  // The number goes to the modem as digits and dialling characters only:
  // anything else could end the command and start another.
  std::string number;
  // One bad character, such as ';', rejects the whole number with kInvalidName, after the reset
  // commands but before anything is dialled.
  for (char c : phoneNumber)
    if (std::strchr("0123456789*#,+WwPpTt!@ ()-", c)) number += c;
    else return kInvalidName;
  state(rsConnectDevice);
  if (int r = Command("ATDT" + number, connectTimeoutMs, answer)) return r;
  // Any answer starting with CONNECT, e.g. "CONNECT 57600", counts as connected; unknown answers
  // are reported as kHardwareFailure.
  if (answer.rfind("CONNECT", 0) == 0) {
    connectLine = answer;
    return 0;
  }
  if (answer == "BUSY") return kBusy;
  if (answer == "NO DIALTONE" || answer == "NO DIAL TONE") return kNoDialTone;
  if (answer == "NO CARRIER") return kNoCarrier;
  if (answer == "NO ANSWER") return kNoAnswer;
  return kHardwareFailure;
}

// ---- the Linux backend -----------------------------------------------------------------

struct PppBackend::Link {
  // Never 0: handles come from a counter that starts at 1.
  uintptr_t handle = 0;
  std::string entryName, device, iface, clientIP, serverIP;
  // Atomic because the worker writes these while the main thread reads them in status queries and
  // in a waiting Dial.
  std::atomic<int> state{rsOpenPort};
  std::atomic<int> error{0};
  std::atomic<bool> gone{false}, hangingUp{false};
  int fd = -1;
  std::atomic<pid_t> pppd{0};
  Clock::time_point connectedAt{};
  // Statistics report counters minus this base, so clearing only moves the base.
  RasStatistics base;  // counters at the last clearing
  std::mutex lock;
  std::thread worker;
  // Written by a hang-up, so a dialogue waiting for the modem ends at once.
  int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // The eventfd is closed only when the last shared owner lets go, after HangUp has joined the
  // worker.
  ~Link() {
    if (wake >= 0) ::close(wake);
  }
};

PppBackend::PppBackend(std::string pppd) : pppd_(std::move(pppd)) {}

// HangUp removes each link from links_, so this loop ends once every link is hung up.
PppBackend::~PppBackend() {
  while (!links_.empty()) HangUp(links_.front()->handle);
}

std::string PppBackend::DefaultPhonebook() { return platform::SettingsFolder() + "/phonebook"; }

int PppBackend::WriteEntry(const std::string& phonebook, const std::string& name,
                           const std::vector<std::pair<std::string, std::string>>& settings) {
  // Checked first, since the name is joined into a file path.
  if (!ValidName(name)) return kInvalidName;
  std::string folder = phonebook.empty() ? DefaultPhonebook() : phonebook;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  ::chmod(folder.c_str(), 0700);
  std::string text;
  for (auto& [k, v] : settings) {
    // A key with '=' or a line end would be split differently by ReadEntry, so such settings are
    // refused and nothing is written.
    if (k.find_first_of("=\r\n") != std::string::npos || v.find_first_of("\r\n") != std::string::npos)
      return kInvalidName;
    text += k + "=" + v + "\n";
  }
  try {
    // Written whole or not at all, so a failed write leaves the old entry in place; a thrown error
    // becomes result 1.
    rtl::WriteFileAtomic(EntryPath(phonebook, name), text);
  } catch (const std::exception&) {
    return 1;
  }
  ::chmod(EntryPath(phonebook, name).c_str(), 0600);
  return 0;
}

std::shared_ptr<PppBackend::Link> PppBackend::Find(uintptr_t handle) {
  for (auto& link : links_)
    if (link->handle == handle) return link;
  return nullptr;
}

int PppBackend::Dial(const std::string& phonebook, const RasDialParams& params, uint32_t flags, bool wait,
                     StatusFn status, uintptr_t& handle) {
  std::vector<std::pair<std::string, std::string>> entry;
  // The entry must exist and read cleanly before a handle is made; the phone number passed in
  // overrides the entry's.
  if (!ValidName(params.entryName) || !ReadEntry(EntryPath(phonebook, params.entryName), entry)) return kEntryNotFound;
  static std::atomic<uintptr_t> next{1};
  auto link = std::make_shared<Link>();
  link->handle = handle = next++;
  link->entryName = params.entryName;
  link->device = Setting(entry, "Device");
  links_.push_back(link);
  std::string pppd = pppd_;
  std::string speed = Setting(entry, "Speed");
  std::string number = params.phoneNumber.empty() ? Setting(entry, "PhoneNumber") : params.phoneNumber;

  // The thread gets copies of everything it needs, and the Link by shared pointer, so it keeps
  // working after Dial returns.
  auto run = [link, params, flags, status, pppd, speed, number]() {
    auto state = [&](int s) {
      link->state = s;
      if (status) status(s, 0);
    };
    // While hanging up the failure is recorded but not reported, so a hang-up never raises an
    // error event.
    auto fail = [&](int error) {
      link->error = error;
      link->gone = true;
      if (!link->hangingUp && status) status(link->state, error);
    };
    state(rsOpenPort);
    // Non-blocking so the dialogue's polls govern all waiting; O_NOCTTY keeps the modem from
    // becoming the controlling terminal.
    link->fd = ::open(link->device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    termios tio{};
    if (link->fd < 0 || ::tcgetattr(link->fd, &tio) != 0) return fail(kPortNotAvailable);
    ::cfmakeraw(&tio);
    // CLOCAL lets the port open without carrier; HUPCL drops DTR when the line is closed, which is
    // how HangUp ends a call.
    tio.c_cflag |= CLOCAL | CREAD | HUPCL;
    ::cfsetspeed(&tio, Speed(speed));
    ::tcsetattr(link->fd, TCSANOW, &tio);
    state(rsPortOpened);
    ModemDialogue modem;
    modem.fd = link->fd;
    modem.cancelFd = link->wake;
    if (int r = modem.Run(number, flags, state)) return fail(r);
    // A hang-up that arrived just as the modem connected stops here, before pppd is started.
    if (link->hangingUp) return fail(kDisconnected);
    state(rsDeviceConnected);
    state(rsAllDevicesConnected);

    // pppd on the open line (its standard input). The password reaches it
    // in an options file only this user can read, never on its command line.
    // A quote or a line end would let a name or password add options.
    if ((params.userName + params.password).find_first_of("\"\\\r\n") != std::string::npos) return fail(kAuthFailure);
    std::string options;
    if (!params.userName.empty()) options += "user \"" + params.userName + "\"\n";
    if (!params.password.empty()) options += "password \"" + params.password + "\"\n";
    // Removed when pppd has read it, or by the holder's end on every way out.
    rtl::TempFile optionsTemp;
    // The options file is made readable only by this user before the credentials are written to
    // it.
    if (rtl::MakeTempBeside(rtl::TempFolder() + "/corvanta-ppp", "options", 0600, optionsTemp) != 0 ||
        ::write(optionsTemp.Fd(), options.data(), options.size()) != ssize_t(options.size()))
      return fail(1);
    const std::string optionsFile = optionsTemp.Name();
    platform::ChildSpec spec;
    spec.program = pppd;
    // nodetach keeps pppd as this child so it can be waited for; logfd 2 sends its log to the
    // separate error stream read below as progress.
    spec.args = {pppd, "nodetach", "logfd", "2", "noauth", "file", optionsFile};
    spec.searchPath = false;
    spec.lineFd = link->fd;
    spec.output = platform::ChildOutput::Separate;
    platform::Child child;
    if (child.Start(spec) != 0) return fail(1);
    const pid_t pid = child.Pid();
    const int progress = child.ErrFd();
    link->pppd = pid;
    state(rsAuthenticate);
    // pppd's progress, line by line, bounded in length and in time until
    // the link is up; then only its end is waited for.
    const auto deadline = Clock::now() + std::chrono::milliseconds(kPppDeadlineMs);
    std::string line;
    bool up = false, authFailed = false;
    for (;;) {
      // Before the link is up the wait is bounded by the deadline; afterwards the loop polls in
      // one-second steps until pppd closes its output.
      int64_t left = up ? 1000 : MsLeft(deadline);
      if (left <= 0) break;
      pollfd p{progress, POLLIN, 0};
      int r = ::poll(&p, 1, int(left));
      if (r < 0 && errno == EINTR) continue;
      if (r == 0) continue;
      char c;
      ssize_t n = ::read(progress, &c, 1);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) break;
      // Any output means pppd has already read its options, so the password file is removed at the
      // first byte.
      optionsTemp.Remove();  // read by now
      if (c != '\n') {
        // Characters beyond 512 are dropped rather than failing, so one long log line cannot grow
        // without bound.
        if (line.size() < 512) line += c;
        continue;
      }
      // Held while parsing so status and statistics queries never see half-written interface names
      // or addresses.
      std::lock_guard<std::mutex> g(link->lock);
      // "Using interface ppp0" gives iface "ppp0": 16 is the length of the prefix.
      if (line.rfind("Using interface ", 0) == 0) link->iface = line.substr(16);
      else if (line.find("authentication succeeded") != std::string::npos) state(rsAuthenticated);
      else if (line.find("authentication failed") != std::string::npos) authFailed = true;
      else if (line.rfind("local  IP address ", 0) == 0) link->clientIP = line.substr(18, 15);
      else if (line.rfind("remote IP address ", 0) == 0) {
        link->serverIP = line.substr(18, 15);
        state(rsProjected);
        link->connectedAt = Clock::now();
        up = true;
        state(rsConnected);
      }
      line.clear();
    }
    optionsTemp.Remove();
    // Past the deadline pppd is asked to end, and made to if it does not.
    platform::ChildWait quit;
    // The worker thread must not process main-queue messages.
    quit.serviceMainQueue = false;
    // pppd that ended by itself, or a live link whose output closed, is waited for; past the
    // deadline it is stopped, with 2000 ms allowed before forcing it.
    platform::ChildResult ended = up || MsLeft(deadline) > 0 ? child.Wait(quit) : child.Stop(2000);
    // Cleared so a later HangUp does not signal a finished process.
    link->pppd = 0;
    if (up) {
      link->state = rsDisconnected;
      link->gone = true;
      if (!link->hangingUp && status) status(rsDisconnected, 0);
      return;
    }
    // Exit code 19 is taken as an authentication failure; any other unfinished start, including
    // pppd ending early, is reported as a PPP time-out.
    fail(authFailed || (ended.exited && ended.exitCode == 19) ? kAuthFailure : kPppTimeout);
  };
  link->worker = std::thread(run);
  if (!wait) return 0;
  // A dial that waits ends when the link is up or the dial failed; the
  // link is watched on after that as for any other dial.
  (void)platform::PollUntil([&] { return link->state == rsConnected || link->gone ? 1 : 0; },
                            platform::Deadline::kEndless, rtl::SystemClock(), {}, 10);
  // A link that is gone without an error code, e.g. hung up from another thread, reports
  // kDisconnected.
  return link->gone ? (link->error ? int(link->error) : kDisconnected) : 0;
}

int PppBackend::HangUp(uintptr_t handle) {
  auto link = Find(handle);
  if (!link) return kInvalidHandle;
  // Set before anything else so the worker's failure and disconnect paths stay silent.
  link->hangingUp = true;
  const uint64_t one = 1;
  if (link->wake >= 0) (void)!::write(link->wake, &one, sizeof one);
  // SIGTERM makes pppd end and close its output, which ends the worker's reading loop.
  if (pid_t pppd = link->pppd; pppd > 0) ::kill(pppd, SIGTERM);
  // A hang-up from a status handler runs on the worker itself, which cannot join itself, so it is
  // not joined then.
  if (link->worker.joinable() && link->worker.get_id() != std::this_thread::get_id()) link->worker.join();
  // Closed only after the join, so the worker never uses a closed descriptor.
  if (link->fd >= 0) ::close(link->fd);  // drops DTR: the modem hangs up
  link->fd = -1;
  link->gone = true;
  std::erase(links_, link);
  return 0;
}

int PppBackend::GetConnectStatus(uintptr_t handle, int& state, std::string& deviceType, std::string& deviceName) {
  auto link = Find(handle);
  if (!link) return kInvalidHandle;
  // A link that dropped by itself stays listed with rsDisconnected until HangUp removes it.
  state = link->state;
  deviceType = "modem";
  deviceName = link->device;
  return 0;
}

int PppBackend::GetProjection(uintptr_t handle, std::string& clientIP, std::string& serverIP) {
  auto link = Find(handle);
  // Addresses are only reported while connected; otherwise the call answers kInvalidHandle.
  if (!link || link->state != rsConnected) return kInvalidHandle;
  std::lock_guard<std::mutex> g(link->lock);
  clientIP = link->clientIP;
  serverIP = link->serverIP;
  return 0;
}

int PppBackend::EnumConnections(std::vector<RasConnection>& list) {
  // Appends to the caller's list without clearing it; dropped links still held in links_ are
  // skipped.
  for (auto& link : links_)
    if (!link->gone) list.push_back({link->handle, link->entryName});
  return 0;
}

int PppBackend::EnumEntries(const std::string& phonebook, std::vector<std::string>& names) {
  std::string folder = phonebook.empty() ? DefaultPhonebook() : phonebook;
  std::vector<rtl::FolderEntry> entries;
  const int err = rtl::ListFolder(folder, entries);
  // A phone book not made yet has no entries; one that cannot be read is
  // not taken for an empty one.
  if (err != 0 && err != ENOENT) return kCannotOpenPhonebook;
  for (const rtl::FolderEntry& e : entries) {
    const std::string& name = e.sysName;
    // "office.entry" lists as "office"; a file named just ".entry" is skipped by the length test.
    if (name.size() > 6 && name.compare(name.size() - 6, 6, ".entry") == 0) names.push_back(name.substr(0, name.size() - 6));
  }
  return 0;
}

int PppBackend::GetEntryDialParams(const std::string& phonebook, RasDialParams& params, bool& passwordSaved) {
  std::vector<std::pair<std::string, std::string>> entry;
  if (!ValidName(params.entryName) || !ReadEntry(EntryPath(phonebook, params.entryName), entry)) return kEntryNotFound;
  params.phoneNumber = Setting(entry, "PhoneNumber");
  params.callbackNumber = Setting(entry, "CallbackNumber");
  params.userName = Setting(entry, "UserName");
  params.domain = Setting(entry, "Domain");
  params.password = Setting(entry, "Password");
  // "Saved" means only that the entry holds a non-empty Password.
  passwordSaved = !params.password.empty();
  return 0;
}

int PppBackend::SetEntryDialParams(const std::string& phonebook, const RasDialParams& params) {
  std::vector<std::pair<std::string, std::string>> entry;
  // Only an existing entry is updated; its other settings, such as Device and Speed, are kept and
  // rewritten.
  if (!ValidName(params.entryName) || !ReadEntry(EntryPath(phonebook, params.entryName), entry)) return kEntryNotFound;
  Set(entry, "PhoneNumber", params.phoneNumber);
  Set(entry, "CallbackNumber", params.callbackNumber);
  Set(entry, "UserName", params.userName);
  Set(entry, "Password", params.password);
  Set(entry, "Domain", params.domain);
  return WriteEntry(phonebook, params.entryName, entry);
}

int PppBackend::DeleteEntry(const std::string& phonebook, const std::string& name) {
  if (!ValidName(name)) return kEntryNotFound;
  // Any unlink failure, including a denied one, is reported as entry not found.
  return ::unlink(EntryPath(phonebook, name).c_str()) == 0 ? 0 : kEntryNotFound;
}

int PppBackend::ValidateEntryName(const std::string& phonebook, const std::string& name) {
  if (!ValidName(name)) return kInvalidName;
  // 0 means the name is usable and free; an existing file gives kAlreadyExists.
  return ::access(EntryPath(phonebook, name).c_str(), F_OK) == 0 ? kAlreadyExists : 0;
}

int PppBackend::GetStatistics(uintptr_t handle, RasStatistics& s) {
  auto link = Find(handle);
  if (!link) return kInvalidHandle;
  std::lock_guard<std::mutex> g(link->lock);
  if (!link->iface.empty()) {
    // E.g. tx_bytes 5000 with a base of 1200 reports 3800; error counters are not based and are
    // reported as they stand.
    s.bytesXmited = Counter(link->iface, "tx_bytes") - link->base.bytesXmited;
    s.bytesRcved = Counter(link->iface, "rx_bytes") - link->base.bytesRcved;
    s.framesXmited = Counter(link->iface, "tx_packets") - link->base.framesXmited;
    s.framesRcved = Counter(link->iface, "rx_packets") - link->base.framesRcved;
    s.crcErr = Counter(link->iface, "rx_crc_errors");
    s.framingErr = Counter(link->iface, "rx_frame_errors");
    s.bufferOverrunErr = Counter(link->iface, "rx_over_errors");
    s.hardwareOverrunErr = Counter(link->iface, "rx_fifo_errors");
  }
  // Duration in milliseconds, only while connected; otherwise the caller's value is left as it
  // was.
  if (link->state == rsConnected)
    s.connectDuration = uint32_t(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - link->connectedAt).count());
  return 0;
}

int PppBackend::ClearStatistics(uintptr_t handle) {
  auto link = Find(handle);
  if (!link) return kInvalidHandle;
  std::lock_guard<std::mutex> g(link->lock);
  // Only the byte and frame counters get a new base; error counters and duration are not reset.
  if (!link->iface.empty()) {
    link->base.bytesXmited = Counter(link->iface, "tx_bytes");
    link->base.bytesRcved = Counter(link->iface, "rx_bytes");
    link->base.framesXmited = Counter(link->iface, "tx_packets");
    link->base.framesRcved = Counter(link->iface, "rx_packets");
  }
  return 0;
}

std::string PppBackend::ErrorText(int code) {
  switch (code) {
    case kInvalidHandle: return "The handle is invalid.";
    case kEntryNotFound: return "The system could not find the phone book entry for this connection.";
    case kPortNotAvailable: return "The modem (or other connecting device) is already in use or is not configured properly.";
    case kBusy: return "The phone number you are trying to reach is busy.";
    case kNoAnswer: return "There was no answer.";
    case kNoCarrier: return "The modem did not connect.";
    case kNoDialTone: return "There is no dial tone.";
    case kHardwareFailure: return "There was a hardware failure in the modem (or other connecting device).";
    case kAuthFailure: return "Access was denied because the username and/or password was invalid on the domain.";
    case kPppTimeout: return "A PPP conversation was started, but it did not finish in time.";
    case kDisconnected: return "The connection was closed by the remote computer.";
    case kInvalidName: return "The filename, directory name, or volume label syntax is incorrect.";
    case kAlreadyExists: return "Cannot create a file when that file already exists.";
    // Codes without text, e.g. 1 or kCannotOpenPhonebook, read "Error 1" and "Error 621".
    default: return "Error " + std::to_string(code);
  }
}

}  // namespace scriptlib::dialup

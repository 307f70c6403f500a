// Check: the dial-up component against a fake modem on a pseudo-terminal and
// a fake pppd — the AT dialogue in order (reset, speaker, dial), the status
// sequence up to connected with the addresses pppd reports, statistics,
// hang-up ending pppd, the password kept off pppd's command line; the
// modem's refusals as result codes through OnDialError; a modem that talks
// without end or a number that would start another command; the phone book
// and the operations that need an entry name.
#include "scriptlib/dialup/AdRas.h"

#include "platform/MainThreadQueue.h"

#include "TempDirTest.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

using namespace scriptlib;
using namespace scriptlib::dialup;
namespace fs = std::filesystem;

namespace {

// A modem on the master side of a pseudo-terminal: answers each command
// line from a table ("" = say nothing) and keeps what it was sent.
class FakeModem {
 public:
  using Answers = std::map<std::string, std::string>;
  // Opens the pseudo-terminal master and unlocks it before the serving thread starts, so Serve
  // finds master_ already set; the slave's path is what the dialer is given as its device.
  explicit FakeModem(Answers answers) : answers_(std::move(answers)) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    ::grantpt(master_);
    ::unlockpt(master_);
    // ptsname returns a pointer to static storage, so the name is copied into slave_ before any
    // later call can overwrite it.
    slave_ = ::ptsname(master_);
    // Held open so the line stays up between the dialer's opening and ours.
    keep_ = ::open(slave_.c_str(), O_RDWR | O_NOCTTY);
    thread_ = std::thread([this] { Serve(); });
  }
  // Setting stop_ lets Serve leave its loop within one 50 ms poll; the descriptors are closed only
  // after the thread that reads master_ has been joined.
  ~FakeModem() {
    stop_ = true;
    thread_.join();
    ::close(keep_);
    ::close(master_);
  }
  const std::string& Device() const { return slave_; }
  // Returns a copy taken under the lock, because Serve appends to commands_ from its own thread
  // while the test reads.
  std::vector<std::string> Commands() {
    std::lock_guard<std::mutex> g(lock_);
    return commands_;
  }

 private:
  // Gathers bytes up to each carriage return into one command, so "ATZ\r" is recorded as "ATZ"
  // and, with no table entry, answered "\r\nOK\r\n"; a table entry of "" writes nothing and leaves
  // the dialer waiting.
  void Serve() {
    std::string line;
    while (!stop_) {
      pollfd p{master_, POLLIN, 0};
      // Polling with a timeout instead of a blocking read lets the loop look at stop_ again, so
      // the destructor's join can return.
      if (::poll(&p, 1, 50) <= 0) continue;
      char c;
      if (::read(master_, &c, 1) != 1) continue;
      if (c != '\r') {
        line += c;
        continue;
      }
      {
        std::lock_guard<std::mutex> g(lock_);
        commands_.push_back(line);
      }
      auto it = answers_.find(line);
      std::string answer = it == answers_.end() ? "\r\nOK\r\n" : it->second;
      ::write(master_, answer.data(), answer.size());
      line.clear();
    }
  }
  // answers_ is only read after construction, so Serve uses it without the lock; commands_ is
  // shared with the test thread and guarded by lock_.
  std::map<std::string, std::string> answers_;
  int master_ = -1, keep_ = -1;
  std::string slave_;
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::vector<std::string> commands_;
  std::thread thread_;
};

// Records each event the dialer raises, in order, so tests can compare the whole status sequence
// and count connects and disconnects.
struct Seen {
  std::vector<int> states;
  std::vector<int> errors;
  int connected = 0, disconnected = 0;
  void Status(classes::TObject*, int32_t s) { states.push_back(s); }
  void Error(classes::TObject*, int32_t e) { errors.push_back(e); }
  void Connected(classes::TObject*) { ++connected; }
  void Disconnected(classes::TObject*) { ++disconnected; }
};

// Processes the main queue before each check, so events posted there reach Seen and a condition
// met by the latest batch is seen without another 5 ms sleep; returns false once the deadline (10
// s by default) passes.
bool PumpUntil(const std::function<bool()>& done, int ms = 10000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    platform::MainQueue().ProcessMessages();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

}  // namespace

class Dialup : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    platform::MainQueue();  // made on this thread, the test's main thread
    // The fake pppd saves its arguments, copies its sixth argument (the options file) into the
    // temp folder, and writes log lines to stderr for the backend to read the interface,
    // authentication and addresses from; exec sleep keeps the process alive as an open link until
    // hang-up ends it.
    std::ofstream(Path("pppd")) << "#!/bin/sh\n"
                                   "echo \"$@\" > '" << Path("pppd.args") << "'\n"
                                   "cp \"$6\" '" << Path("pppd.options") << "'\n"
                                   "echo 'Using interface ppp77' >&2\n"
                                   "echo 'Connect: ppp77 <--> /dev/pts/9' >&2\n"
                                   "echo 'PAP authentication succeeded' >&2\n"
                                   "echo 'local  IP address 10.1.2.3' >&2\n"
                                   "echo 'remote IP address 10.1.2.1' >&2\n"
                                   "exec sleep 30\n";
    // owner_all includes the execute bit; without it the backend could not start the script.
    fs::permissions(Path("pppd"), fs::perms::owner_all);
    backend_ = std::make_unique<PppBackend>(Path("pppd"));
    InstallRasBackend(backend_.get());
  }
  void TearDown() override {
    backend_.reset();
    InstallRasBackend(nullptr);
    TempDirTest::TearDown();
  }
  // The password is a distinct string, so it can be searched for in pppd's command line and
  // options file.
  void Entry(const std::string& device) {
    ASSERT_EQ(PppBackend::WriteEntry(Path("book"), "Office",
                                     {{"Device", device}, {"Speed", "57600"}, {"PhoneNumber", "5551234"},
                                      {"UserName", "ann"}, {"Password", "dial-s3cret"}}),
              0);
  }
  void Watch(TApdRasDialer& dialer, Seen& seen) {
    dialer.OnDialStatus = TApdRasStatusEvent::Bind<&Seen::Status>(&seen);
    dialer.OnDialError = TApdRasErrorEvent::Bind<&Seen::Error>(&seen);
    dialer.OnConnected = classes::TNotifyEvent::Bind<&Seen::Connected>(&seen);
    dialer.OnDisconnected = classes::TNotifyEvent::Bind<&Seen::Disconnected>(&seen);
  }
  std::unique_ptr<PppBackend> backend_;
};

TEST_F(Dialup, DialsConnectsAndHangsUp) {
  FakeModem modem(FakeModem::Answers{{"ATDT5551234", "\r\nCONNECT 57600\r\n"}});
  Entry(modem.Device());
  TApdRasDialer dialer(nullptr);
  Seen seen;
  Watch(dialer, seen);
  dialer.Phonebook = Path("book");
  dialer.SetEntryName("Office");
  EXPECT_EQ(dialer.PhoneNumber, "5551234");
  EXPECT_EQ(dialer.Password, "dial-s3cret");
  dialer.SpeakerMode = smSpeakerOn;
  ASSERT_EQ(dialer.Dial(), 0);
  EXPECT_EQ(seen.disconnected, 1);  // the hang-up that starts every dial
  // On failure, printing the number of statuses shows how far the dial got.
  ASSERT_TRUE(PumpUntil([&] { return seen.connected == 1; })) << seen.states.size();
  // Port, device, authentication and projection arrive in that order; rsConnected is not among the
  // events and is checked through ConnectState instead.
  EXPECT_EQ(seen.states, (std::vector<int>{rsOpenPort, rsPortOpened, rsConnectDevice, rsDeviceConnected,
                                           rsAllDevicesConnected, rsAuthenticate, rsAuthenticated, rsProjected}));
  EXPECT_TRUE(seen.errors.empty());
  // ATM1 comes from SpeakerMode set before Dial, and the dial string is ATDT plus the entry's
  // number.
  EXPECT_EQ(modem.Commands(), (std::vector<std::string>{"ATZ", "ATM1", "ATDT5551234"}));
  EXPECT_EQ(dialer.ConnectState(), rsConnected);
  EXPECT_EQ(dialer.ClientIP(), "10.1.2.3");
  EXPECT_EQ(dialer.ServerIP(), "10.1.2.1");
  EXPECT_EQ(dialer.DeviceName(), modem.Device());
  TRasStatistics stats;
  EXPECT_EQ(dialer.GetConnectionStatistics(stats), 0);
  EXPECT_EQ(stats.dwSize, 60u);
  classes::TStringList open;
  EXPECT_EQ(dialer.ListConnections(&open), 0);
  EXPECT_EQ(open.Text(), "Office\r\n");

  // The password must be absent from pppd's arguments and present only in the options file pppd
  // was given.
  std::ifstream argsFile(Path("pppd.args"));
  std::string args((std::istreambuf_iterator<char>(argsFile)), {});
  EXPECT_EQ(args.find("dial-s3cret"), std::string::npos) << args;
  std::ifstream options(Path("pppd.options"));
  std::string optionText((std::istreambuf_iterator<char>(options)), {});
  EXPECT_NE(optionText.find("password \"dial-s3cret\""), std::string::npos);

  // Hangup takes effect before it returns: the connection, the state and the second disconnect are
  // checked with no pumping.
  dialer.Hangup();
  EXPECT_EQ(dialer.Connection(), 0u);
  EXPECT_EQ(dialer.ConnectState(), 0);
  EXPECT_EQ(seen.disconnected, 2);
  EXPECT_EQ(dialer.ListConnections(&open), 0);
  EXPECT_EQ(open.Count(), 0);
}

// A hang-up while the modem has not yet answered the dial ends the
// dialogue at once instead of when the modem's time is up.
TEST_F(Dialup, HangupDuringDiallingEndsAtOnce) {
  // The modem stays silent after the dial command, so the dialogue is still waiting when Hangup is
  // called.
  FakeModem modem(FakeModem::Answers{{"ATDT5551234", ""}});
  Entry(modem.Device());
  TApdRasDialer dialer(nullptr);
  Seen seen;
  Watch(dialer, seen);
  dialer.Phonebook = Path("book");
  dialer.SetEntryName("Office");
  ASSERT_EQ(dialer.Dial(), 0);
  // Two commands means the reset and the dial have been sent; with SpeakerMode left at its default
  // no speaker command is sent.
  ASSERT_TRUE(PumpUntil([&] { return modem.Commands().size() == 2; }));
  auto start = std::chrono::steady_clock::now();
  dialer.Hangup();
  // Staying under 5 s shows that Hangup does not wait for the dialogue's own timeout.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(dialer.Connection(), 0u);
  EXPECT_EQ(modem.Commands(), (std::vector<std::string>{"ATZ", "ATDT5551234"}));
}

TEST_F(Dialup, ModemRefusalsBecomeResultCodes) {
  struct Case {
    const char* answer;
    int error;
  };
  const Case cases[] = {{"\r\nBUSY\r\n", kBusy},
                        {"\r\nNO DIALTONE\r\n", kNoDialTone},
                        {"\r\nNO CARRIER\r\n", kNoCarrier},
                        {"\r\nERROR\r\n", kHardwareFailure}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    FakeModem modem(FakeModem::Answers{{"ATDT5551234", c.answer}});
    Entry(modem.Device());
    TApdRasDialer dialer(nullptr);
    Seen seen;
    Watch(dialer, seen);
    dialer.Phonebook = Path("book");
    dialer.SetEntryName("Office");
    ASSERT_EQ(dialer.Dial(), 0);
    // Dial returns 0 at once; the refusal arrives later, as an error event.
    ASSERT_TRUE(PumpUntil([&] { return !seen.errors.empty(); }));
    EXPECT_EQ(seen.errors, (std::vector<int>{c.error}));
    EXPECT_EQ(dialer.Connection(), 0u);  // hung up after the error
    // Each case shares the temp folder, so a missing pppd.args shows pppd was never started after
    // any refusal so far.
    EXPECT_FALSE(fs::exists(Path("pppd.args")));
  }
}

TEST_F(Dialup, HostileModemAndNumber) {
  // A modem that never ends its line: the dialogue stops at the bound.
  FakeModem chatty(FakeModem::Answers{{"ATZ", std::string(1000, 'x')}});
  ModemDialogue dialogue;
  dialogue.fd = ::open(chatty.Device().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  // Raw mode switches off echo and CR/LF translation on the slave, so the dialogue reads only what
  // the modem writes and not its own commands.
  termios tio{};
  ::tcgetattr(dialogue.fd, &tio);
  ::cfmakeraw(&tio);
  ::tcsetattr(dialogue.fd, TCSANOW, &tio);
  // A kHardwareFailure result rather than kNoAnswer shows the endless line is cut off by a length
  // bound before this 2 s limit.
  dialogue.commandTimeoutMs = 2000;
  EXPECT_EQ(dialogue.Run("1", 0, [](int) {}), kHardwareFailure);

  // A silent modem: no answer within the time given.
  FakeModem silent(FakeModem::Answers{{"ATZ", ""}});
  ModemDialogue quiet;
  quiet.fd = ::open(silent.Device().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ::tcsetattr(quiet.fd, TCSANOW, &tio);
  // A short limit keeps the silent case quick; the dialogue gives up with kNoAnswer.
  quiet.commandTimeoutMs = 200;
  EXPECT_EQ(quiet.Run("1", 0, [](int) {}), kNoAnswer);

  // A number that would end the dial command and start another.
  FakeModem modem(FakeModem::Answers{});
  ModemDialogue dial;
  dial.fd = ::open(modem.Device().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ::tcsetattr(dial.fd, TCSANOW, &tio);
  // The number holds ';' and '\r'; only ATZ reaches the modem, so the number is refused after the
  // reset and before any dial text is written.
  EXPECT_EQ(dial.Run("555;ATH\rATZ", 0, [](int) {}), kInvalidName);
  EXPECT_EQ(modem.Commands(), (std::vector<std::string>{"ATZ"}));
  for (int fd : {dialogue.fd, quiet.fd, dial.fd}) ::close(fd);
}

TEST_F(Dialup, PhonebookAndOperationsWithoutEntry) {
  TApdRasDialer dialer(nullptr);
  dialer.Phonebook = Path("book");
  struct Op {
    const char* name;
    std::function<int32_t()> call;
  };
  const Op needsEntry[] = {{"DeletePhonebookEntry", [&] { return dialer.DeletePhonebookEntry(); }},
                           {"EditPhonebookEntry", [&] { return dialer.EditPhonebookEntry(); }},
                           {"GetDialParameters", [&] { return dialer.GetDialParameters(); }},
                           {"SetDialParameters", [&] { return dialer.SetDialParameters(); }}};
  // With no entry name set, each operation fails with kEntryNotFound instead of touching the book.
  for (const Op& op : needsEntry) EXPECT_EQ(op.call(), kEntryNotFound) << op.name;
  EXPECT_EQ(dialer.GetErrorText(-1), "Function not Supported");
  const std::pair<int, const char*> texts[] = {
      {4097, "RetryAuthentication"}, {50, "Unknown status"}, {8192, "Unknown status"}, {-5, ""}, {18, "Projected"}};
  for (auto& [status, text] : texts) EXPECT_EQ(dialer.GetStatusText(status), text) << status;
  // A null list raises an exception rather than returning a result code.
  EXPECT_THROW(dialer.ListEntries(nullptr), rtl::Exception);

  // An entry needs no real device for the phone book operations.
  Entry("/dev/null");
  EXPECT_EQ(dialer.ValidateEntryName("Office"), kAlreadyExists);
  EXPECT_EQ(dialer.ValidateEntryName("../escape"), kInvalidName);
  EXPECT_EQ(dialer.ValidateEntryName("Home"), 0);
  // The entry file is readable and writable by its owner only, since it holds the password.
  EXPECT_EQ(fs::status(Path("book/Office.entry")).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  dialer.SetEntryName("Office");
  dialer.PhoneNumber = "777";
  // SetDialParameters writes the changed number back to the entry, and a second dialer that reads
  // the same book sees 777 while UserName keeps its stored value.
  EXPECT_EQ(dialer.SetDialParameters(), 0);
  TApdRasDialer other(nullptr);
  other.Phonebook = Path("book");
  other.SetEntryName("Office");
  EXPECT_EQ(other.PhoneNumber, "777");
  EXPECT_EQ(other.UserName, "ann");
  classes::TStringList names;
  EXPECT_EQ(other.ListEntries(&names), 0);
  EXPECT_EQ(names.Text(), "Office\r\n");
  EXPECT_EQ(other.DeletePhonebookEntry(), 0);
  EXPECT_EQ(other.GetDialParameters(), kEntryNotFound);
  // The entry has been deleted through the other dialer, so Dial fails before opening any device
  // and no connection is left.
  EXPECT_EQ(dialer.Dial(), kEntryNotFound);
  EXPECT_EQ(dialer.Connection(), 0u);
}

// A phone book not made yet lists no entries; one that cannot be read is
// not taken for an empty one.
TEST_F(Dialup, AnUnreadablePhonebookIsNotAnEmptyOne) {
  TApdRasDialer dialer(nullptr);
  classes::TStringList names;
  dialer.Phonebook = Path("not-made");
  // A phone book folder that does not exist lists nothing and returns 0.
  EXPECT_EQ(dialer.ListEntries(&names), 0);
  EXPECT_EQ(names.Count(), 0);
  std::ofstream(Path("a-file")) << "x";
  dialer.Phonebook = Path("a-file");
  // A plain file in the book's place is an error, and the list stays empty.
  EXPECT_EQ(dialer.ListEntries(&names), kCannotOpenPhonebook);
  EXPECT_EQ(names.Count(), 0);
}

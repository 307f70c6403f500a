// Check: the serial port component against a pseudo terminal whose master
// side plays the device at the other end of the line: settings reach
// termios, bytes go both ways, waits end on a reply or their time-out, the
// event thread delivers data events and stops cleanly, and a closed port
// gives every operation its failure value.
#include "scriptlib/serial/SerialPort.h"

#include "platform/MainThreadQueue.h"
#include "platform/PollWait.h"
#include "rtl/Exceptions.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

using namespace scriptlib;
using namespace scriptlib::serial;

namespace {

// The far end of the line: the master side of a pseudo terminal; the port
// opens the slave by its path.
class Pty {
 public:
  // The constructor leaves path_ empty if opening, granting or unlocking the master fails, and
  // SetUp's first assertion catches that before any port is aimed at it. O_NOCTTY keeps the test
  // process from gaining the pseudo terminal as its controlling terminal.
  Pty() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0) path_ = ::ptsname(master_);
  }
  ~Pty() {
    if (master_ >= 0) ::close(master_);
  }
  const std::string& Path() const { return path_; }
  // ASSERT_EQ inside a void member returns only from Send: a short write marks the test failed,
  // but the caller's next steps still run.
  void Send(const std::string& bytes) const { ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
  // What the port sent, gathered until `count` bytes came or 2 s passed.
  std::string Receive(size_t count) const {
    std::string got;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (got.size() < count && std::chrono::steady_clock::now() < until) {
      pollfd p{master_, POLLIN, 0};
      // Each poll waits at most 50 ms, so the loop checks the 2 s deadline often. A poll error or
      // a quiet interval is simply retried until that deadline.
      if (::poll(&p, 1, 50) <= 0) continue;
      char buf[256];
      // One read may return more than `count` bytes, and all of them are kept. Callers compare the
      // whole result, so extra bytes fail their check.
      ssize_t n = ::read(master_, buf, sizeof buf);
      if (n > 0) got.append(buf, size_t(n));
    }
    return got;
  }

 private:
  int master_ = -1;
  std::string path_;
};

// Waits on the main thread, running its queue, until `done`; the bound only
// keeps a failure from hanging.
template <class Done>
bool PumpUntil(Done done) {
  // Each poll runs the main thread's queued messages first. Events the port hands to the main
  // thread are therefore delivered while the test waits on a condition they change.
  return platform::PollUntil(
             [&] {
               platform::MainQueue().ProcessMessages();
               return done() ? 1 : 0;
             },
             30000, rtl::SystemClock(), {}, 2) == platform::PollOutcome::Ready;
}

// Waits without running the main thread's queue until `done`.
template <class Done>
bool WaitUntil(Done done) {
  // Nothing queued is run, so calls posted to the main thread pile up. A test can then count them
  // before any handler runs.
  return platform::PollUntil([&] { return done() ? 1 : 0; }, 30000, rtl::SystemClock(), {}, 2) ==
         platform::PollOutcome::Ready;
}

// The process's queue, counting what is posted to it while installed.
class CountingQueue : public platform::MainThreadQueue {
 public:
  // Wraps whatever queue is installed when it is built and installs itself; the destructor puts
  // the wrapped queue back. Instances must therefore be destroyed in reverse order of creation.
  // Each override forwards to the wrapped queue, and only Post also counts.
  CountingQueue() : inner_(platform::MainQueue()) { platform::InstallMainThreadQueue(this); }
  ~CountingQueue() override { platform::InstallMainThreadQueue(&inner_); }
  void Post(Call call) override {
    ++posted;
    inner_.Post(std::move(call));
  }
  void ProcessMessages() override { inner_.ProcessMessages(); }
  void Synchronize(Call call) override { inner_.Synchronize(std::move(call)); }
  int StartTimer(unsigned intervalMs, Call call) override { return inner_.StartTimer(intervalMs, std::move(call)); }
  void StopTimer(int id) override { inner_.StopTimer(id); }
  bool IsMainThread() const override { return inner_.IsMainThread(); }
  // Atomic because Post can be called by the port's event thread while the test thread reads the
  // count.
  std::atomic<int> posted{0};

 private:
  platform::MainThreadQueue& inner_;
};

// The fields are atomic because handlers may run off the test thread, and dataThread records which
// thread ran OnData. nestedWrite starts at 99, so a later 0 shows that OnSend ran. OnSend
// dereferences writeBack, so writeBack must be set before that handler is bound.
struct Recorder {
  std::atomic<int> data{0};
  std::atomic<DWORD> lastReceived{0};
  std::atomic<uint32_t> commEvents{0};
  std::atomic<std::thread::id> dataThread{};
  TCustomComm* writeBack = nullptr;
  DWORD nestedWrite = 99;

  void OnData(classes::TObject*, DWORD received) {
    ++data;
    lastReceived = received;
    dataThread = std::this_thread::get_id();
  }
  // Masks are ORed in, so bits from several calls accumulate. Tests reset the field to 0 before
  // the step they check.
  void OnCommEvent(classes::TObject*, TDeviceEvents events) { commEvents |= events.Mask(); }
  void OnSend(classes::TObject*) { nestedWrite = writeBack->Write("x", 1, 0); }
};

class SerialPortTest : public ::testing::Test {
 protected:
  // The 50 set for input and output keeps waiting reads short. For example, ReadString with
  // nothing queued returns false soon instead of stalling the test.
  void SetUp() override {
    ASSERT_FALSE(pty.Path().empty());
    comm.SetDeviceName(pty.Path());
    comm.Buffers()->SetInputTimeout(50);
    comm.Buffers()->SetOutputTimeout(50);
  }
  Pty pty;
  // Members are destroyed in reverse order, so the port goes before the Pty and is closed while
  // the master side is still open.
  TXComm comm{nullptr};
};

}  // namespace

// From the cases: a "COMn" name, in any letter case, maps to /dev/ttyS with n minus one, so
// "com10" becomes ttyS9. COM0, a non-digit tail or no number falls back to a plain "/dev/" prefix.
// A bare device name also gets the prefix, and an absolute path is kept as it is.
TEST(SerialDeviceTest, PortNamesMapToDevicePaths) {
  struct Case {
    const char* name;
    const char* path;
  } cases[] = {{"COM1", "/dev/ttyS0"},        {"com10", "/dev/ttyS9"},   {"/dev/pts/7", "/dev/pts/7"},
               {"ttyUSB0", "/dev/ttyUSB0"},    {"COM0", "/dev/COM0"},     {"COM1x", "/dev/COM1x"},
               {"COM", "/dev/COM"}};
  for (const Case& c : cases) EXPECT_EQ(DevicePath(c.name), c.path) << c.name;
}

// Each case lists the character-size bits expected plus flags that must be set or clear. Parity 1
// gives PARENB|PARODD and 2 gives PARENB alone; 3 and 4 add CMSPAR with and without PARODD. INPCK
// comes only with cfParity.
TEST(SerialDeviceTest, ControlBlockBecomesTermiosFlags) {
  struct Case {
    ControlBlock block;
    tcflag_t size, cflagOn, cflagOff, iflagOn, iflagOff;
  };
  ControlBlock base;
  auto with = [&](auto change) {
    ControlBlock b = base;
    change(b);
    return b;
  };
  Case cases[] = {
      {base, CS8, CLOCAL | CREAD | HUPCL, PARENB | CSTOPB | CRTSCTS, 0, IXON | IXOFF | INPCK},
      {with([](ControlBlock& b) { b.ByteSize = 7, b.Parity = 2, b.StopBits = 2; }), CS7, PARENB | CSTOPB, PARODD, 0, 0},
      {with([](ControlBlock& b) { b.ByteSize = 6, b.Parity = 1, b.Flags |= cfParity; }), CS6, PARENB | PARODD, CMSPAR, INPCK, 0},
      {with([](ControlBlock& b) { b.Parity = 3; }), CS8, PARENB | PARODD | CMSPAR, 0, 0, 0},
      {with([](ControlBlock& b) { b.Parity = 4; }), CS8, PARENB | CMSPAR, PARODD, 0, 0},
      {with([](ControlBlock& b) { b.ByteSize = 5, b.StopBits = 1; }), CS5, CSTOPB, 0, 0, 0},
      {with([](ControlBlock& b) { b.Flags |= cfOutxCtsFlow | cfRtsHandshake; }), CS8, CRTSCTS, 0, 0, 0},
      {with([](ControlBlock& b) { b.Flags |= cfInX | cfOutX; }), CS8, 0, CRTSCTS, IXON | IXOFF, 0},
      {with([](ControlBlock& b) { b.Flags |= cfOutX; }), CS8, 0, 0, IXON, IXOFF},
      {with([](ControlBlock& b) { b.Flags |= cfDtrEnable; }), CS8, 0, HUPCL, 0, 0},
      {with([](ControlBlock& b) { b.Flags |= cfDtrHandshake; }), CS8, HUPCL, 0, 0, 0},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    const Case& c = cases[i];
    termios tio{};
    // Canonical mode, echo and IXANY are set first, so the checks below show that ToTermios clears
    // them rather than merely not setting them.
    tio.c_lflag = ICANON | ECHO;
    tio.c_iflag = IXANY;
    ToTermios(c.block, tio);
    EXPECT_EQ(tio.c_cflag & CSIZE, c.size);
    EXPECT_EQ(tio.c_cflag & c.cflagOn, c.cflagOn);
    EXPECT_EQ(tio.c_cflag & c.cflagOff, 0u);
    EXPECT_EQ(tio.c_iflag & c.iflagOn, c.iflagOn);
    EXPECT_EQ(tio.c_iflag & (c.iflagOff | IXANY), 0u);
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO), 0u);
    ControlBlock back;
    // The round trip must restore every case's ByteSize, Parity and StopBits. That includes
    // StopBits 1, which is written as CSTOPB together with CS5.
    FromTermios(tio, back);
    EXPECT_EQ(back.ByteSize, c.block.ByteSize);
    EXPECT_EQ(back.Parity, c.block.Parity);
    EXPECT_EQ(back.StopBits, c.block.StopBits);
  }

  // From these cases: a 4-bit byte, parity 5, StopBits 1 with eight bits, StopBits 2 with five
  // bits and a zero rate are each rejected.
  for (ControlBlock bad : {with([](ControlBlock& b) { b.ByteSize = 4; }), with([](ControlBlock& b) { b.Parity = 5; }),
                           with([](ControlBlock& b) { b.StopBits = 1; }),
                           with([](ControlBlock& b) { b.ByteSize = 5, b.StopBits = 2; }),
                           with([](ControlBlock& b) { b.BaudRate = 0; })})
    EXPECT_FALSE(ValidBlock(bad));
}

TEST(SerialDeviceTest, SettingsReachTheDevice) {
  // A pseudo terminal keeps rate, stop bits and handshakes (it always
  // carries eight bits without parity).
  Pty pty;
  SerialDevice dev;
  ASSERT_TRUE(dev.Open(pty.Path()));
  // Opening a device that is already open fails, and the first descriptor stays in use for the
  // checks below.
  EXPECT_FALSE(dev.Open(pty.Path()));
  ControlBlock base;
  auto with = [&](auto change) {
    ControlBlock b = base;
    change(b);
    return b;
  };
  ASSERT_TRUE(dev.SetState(with([](ControlBlock& b) { b.StopBits = 2, b.Flags |= cfRtsHandshake | cfInX | cfDsrSensitivity; })));
  termios tio{};
  // The attributes are read straight from the descriptor, so these checks see what reached the
  // terminal rather than what the object stored. cfInX shows up as IXOFF.
  ASSERT_EQ(::tcgetattr(dev.Fd(), &tio), 0);
  EXPECT_TRUE(tio.c_cflag & CSTOPB);
  EXPECT_TRUE(tio.c_cflag & CRTSCTS);
  EXPECT_TRUE(tio.c_iflag & IXOFF);
  EXPECT_FALSE(tio.c_lflag & ICANON);
  ControlBlock back;
  ASSERT_TRUE(dev.GetState(back));
  EXPECT_EQ(back.StopBits, 2);
  // Flags termios lacks read back as written.
  EXPECT_EQ(back.Flags, base.Flags | cfRtsHandshake | cfInX | cfDsrSensitivity);

  // Rates without a B-constant are set and read back as numbers.
  for (uint32_t rate : {9600u, 14400u, 56000u, 256000u, 31250u}) {
    ASSERT_TRUE(dev.SetState(with([&](ControlBlock& b) { b.BaudRate = rate; })));
    ControlBlock back;
    ASSERT_TRUE(dev.GetState(back));
    EXPECT_EQ(back.BaudRate, rate);
  }

  ControlBlock before;
  ASSERT_TRUE(dev.GetState(before));
  // The invalid byte size makes the whole block fail. The 1200 rate in that same block is not
  // applied either, so the rate read back is unchanged.
  EXPECT_FALSE(dev.SetState(with([](ControlBlock& b) { b.ByteSize = 4, b.BaudRate = 1200; })));
  ControlBlock after;
  ASSERT_TRUE(dev.GetState(after));
  EXPECT_EQ(after.BaudRate, before.BaudRate);
}

TEST(SerialDeviceTest, RefusesWhatIsNotATerminal) {
  SerialDevice dev;
  // /dev/null opens but is not a terminal, so Open refuses it. The nonexistent path fails at the
  // open itself, and neither attempt leaves the device open.
  EXPECT_FALSE(dev.Open("/dev/null"));
  EXPECT_FALSE(dev.Open("/nonexistent/ttyS99"));
  EXPECT_FALSE(dev.IsOpen());
}

// Each call below is made on a port whose open failed. Calls with no expectation are only required
// to return without effect.
TEST(SerialPortClosedTest, EveryOperationGivesItsFailureValue) {
  TXComm comm(nullptr);
  comm.SetDeviceName("/nonexistent/tty");
  EXPECT_FALSE(comm.OpenDevice());
  EXPECT_FALSE(comm.Opened());
  char buf[4] = {};
  std::string s = "keep", res = "keep";
  uint8_t b = 7;
  EXPECT_EQ(comm.Write("ab", 2), 0u);
  EXPECT_EQ(comm.Read(buf, 4), 0u);
  EXPECT_FALSE(comm.SendByte(1));
  // An empty string fails here, while on an open port the same call succeeds. The failure comes
  // from the closed port, not from the empty input.
  EXPECT_FALSE(comm.SendString("", false, res));
  EXPECT_FALSE(comm.ReadByte(b));
  EXPECT_FALSE(comm.ReadString(s));
  EXPECT_FALSE(comm.ReadString(s, 2));
  EXPECT_EQ(s, "keep");
  std::string list[] = {"OK"};
  EXPECT_EQ(comm.WaitForString(list, 10), -1);
  EXPECT_FALSE(comm.PurgeIn());
  EXPECT_FALSE(comm.PurgeOut());
  EXPECT_FALSE(comm.EndUpdate());
  comm.BeginUpdate();
  comm.ToggleBreak(brSet);
  comm.ToggleDTR(brSet);
  comm.CloseDevice();
  EXPECT_EQ(comm.InCount(), 0u);
  EXPECT_EQ(comm.OutCount(), 0u);
  EXPECT_EQ(comm.TotalReceived(), 0u);
  EXPECT_EQ(comm.CommStatus(), TCommStatus{});
  // A closed port reports both directions locked and itself paused. SetPaused(true) then leaves
  // the pause count at 0.
  EXPECT_EQ(comm.Locked(), (TLockState{loSend, loRead}));
  EXPECT_TRUE(comm.Paused());
  comm.SetPaused(true);
  EXPECT_EQ(comm.PauseCount(), 0);
}

TEST(SerialPortSettingsTest, FlowControlDerivesTheHandshakeSets) {
  struct Case {
    TFlowControl flow;
    TCommOptions options;
    TRTSSettings rts;
    TDTRSettings dtr;
    TXOnXOffSettings xon;
  } cases[] = {
      {fcNone, {}, {}, {}, {}},
      {fcRtsCts, {}, {fsCTSOut, fsRTSHandshake}, {fsDTREnabled}, {}},
      {fcDtrDsr, {}, {fsRTSEnabled}, {fsDSROut, fsDTREnabled}, {}},
      {fcSoftware, {}, {}, {fsDTREnabled}, {fsInX, fsOutX}},
      {fcNone, {coLeaveDTROpen}, {}, {fsDTREnabled}, {}},
      {fcCustom, {}, {}, {fsDTREnabled}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.flow));
    TXComm comm(nullptr);
    // fcSoftware is set first so that each case must replace an existing XON/XOFF set rather than
    // start from the defaults.
    comm.SetFlowControl(fcSoftware);  // something to be replaced
    comm.SetFlowControl(c.flow);
    // Options are applied after the flow control and still change the DTR set: fcNone plus
    // coLeaveDTROpen gives fsDTREnabled.
    comm.SetOptions(c.options);
    EXPECT_EQ(comm.RTSSettings(), c.rts);
    EXPECT_EQ(comm.DTRSettings(), c.dtr);
    EXPECT_EQ(comm.XOnXOffSettings(), c.xon);
  }
}

TEST(SerialPortSettingsTest, HandshakeSetsChangeOnlyUnderCustomFlow) {
  TXComm comm(nullptr);
  comm.SetRTSSettings({fsRTSEnabled});
  comm.SetXOnXOffSettings({fsInX});
  EXPECT_EQ(comm.RTSSettings(), TRTSSettings{});
  EXPECT_EQ(comm.XOnXOffSettings(), TXOnXOffSettings{});

  comm.SetFlowControl(fcCustom);
  comm.SetRTSSettings({fsRTSEnabled});
  EXPECT_EQ(comm.RTSSettings(), TRTSSettings{fsRTSEnabled});
  // DTR enable and handshake are one mode: asking for both keeps the one
  // that is new.
  comm.SetDTRSettings({fsDTREnabled});
  // Starting from {Enabled}, asking for both keeps Handshake, the new one. Starting from
  // {Handshake}, the same request keeps Enabled.
  comm.SetDTRSettings({fsDTREnabled, fsDTRHandshake});
  EXPECT_EQ(comm.DTRSettings(), TDTRSettings{fsDTRHandshake});
  comm.SetDTRSettings({fsDTREnabled, fsDTRHandshake});
  EXPECT_EQ(comm.DTRSettings(), TDTRSettings{fsDTREnabled});
  // With coLeaveDTROpen, even under custom flow a request for handshake alone leaves DTR enabled.
  comm.SetOptions({coLeaveDTROpen});
  comm.SetFlowControl(fcCustom);
  comm.SetDTRSettings({fsDTRHandshake});
  EXPECT_EQ(comm.DTRSettings(), TDTRSettings{fsDTREnabled});
}

TEST(SerialPortSettingsTest, BaudValueFollowsTheRateIndexAndQueueSizesAreClamped) {
  TXComm comm(nullptr);
  EXPECT_EQ(comm.BaudRate(), br9600);
  comm.SetBaudRate(br19200);
  EXPECT_EQ(comm.BaudValue(), 19200u);
  // A rate value is ignored unless the rate index is brCustom, so this value keeps 19200.
  comm.SetBaudValue(12345);
  EXPECT_EQ(comm.BaudValue(), 19200u);
  comm.SetBaudRate(brCustom);
  comm.SetBaudValue(12345);
  EXPECT_EQ(comm.BaudValue(), 12345u);

  struct Case {
    uint16_t set, stored;
  } sizes[] = {{100, 128}, {128, 128}, {1000, 1000}, {4096, 4096}, {60000, 4096}};
  for (const Case& c : sizes) {
    comm.Buffers()->SetInputSize(c.set);
    comm.Buffers()->SetOutputSize(c.set);
    EXPECT_EQ(comm.Buffers()->InputSize(), c.stored);
    EXPECT_EQ(comm.Buffers()->OutputSize(), c.stored);
  }
}

TEST(SerialPortSettingsTest, AssignCopiesItsOwnClassAndRefusesOthers) {
  TXComm a(nullptr), b(nullptr);
  b.DataControl()->SetDataBits(db7);
  b.DataControl()->SetParity(paEven);
  b.Timeouts()->SetReadConstant(77);
  // The setters copy b's values into a's own objects, which is why the checks read them through a.
  a.SetDataControl(b.DataControl());
  a.SetTimeouts(b.Timeouts());
  EXPECT_EQ(a.DataControl()->DataBits(), db7);
  EXPECT_EQ(a.DataControl()->Parity(), paEven);
  EXPECT_EQ(a.Timeouts()->ReadConstant(), 77u);
  // Assigning another class throws, and the target keeps the values it already had.
  EXPECT_THROW(a.DataControl()->Assign(b.Timeouts()), rtl::EConvertError);
  EXPECT_EQ(a.DataControl()->DataBits(), db7);
}

TEST_F(SerialPortTest, OpenAppliesSettingsAndReadsThemBack) {
  comm.SetBaudRate(br57600);
  comm.DataControl()->SetStopBits(sb2);
  comm.SetFlowControl(fcRtsCts);
  ASSERT_TRUE(comm.OpenDevice());
  // A second open of an open port fails without disturbing the first. The settings below are read
  // back from the device.
  EXPECT_FALSE(comm.OpenDevice());
  EXPECT_TRUE(comm.Opened());
  EXPECT_EQ(comm.BaudValue(), 57600u);
  EXPECT_EQ(comm.DataControl()->StopBits(), sb2);
  EXPECT_EQ(comm.RTSSettings(), (TRTSSettings{fsCTSOut, fsRTSHandshake}));

  // Changed while open, applied at once; deferred between Begin and EndUpdate.
  comm.SetBaudRate(br115200);
  EXPECT_EQ(comm.BaudValue(), 115200u);
  comm.BeginUpdate();
  comm.SetBaudRate(br2400);
  EXPECT_EQ(comm.BaudValue(), 115200u);
  EXPECT_TRUE(comm.EndUpdate());
  EXPECT_EQ(comm.BaudValue(), 2400u);
  EXPECT_FALSE(comm.EndUpdate());
  // A rate outside the table reads back as brCustom.
  comm.SetBaudRate(brCustom);
  comm.SetBaudValue(31250);
  EXPECT_EQ(comm.BaudRate(), brCustom);
  EXPECT_EQ(comm.BaudValue(), 31250u);
  // The device name cannot change while the port is open: it stays the pseudo terminal's path.
  comm.SetDeviceName("COM1");
  EXPECT_EQ(comm.DeviceName(), pty.Path());
  comm.CloseDevice();
  EXPECT_FALSE(comm.Opened());
}

TEST_F(SerialPortTest, BytesTravelBothWays) {
  ASSERT_TRUE(comm.OpenDevice());
  std::string res;
  EXPECT_TRUE(comm.SendString("hello", false, res));
  EXPECT_EQ(res, "hello");
  EXPECT_TRUE(comm.SendByte(0));
  // The std::string is built with an explicit length so the trailing NUL byte is part of the
  // comparison.
  EXPECT_EQ(pty.Receive(6), std::string("hello\0", 6));
  EXPECT_EQ(comm.TotalSent(), 6u);

  // Hex text: blanks dropped, the lone last digit and a non-hex pair ignored.
  EXPECT_TRUE(comm.SendString("41 42 4", true, res));
  EXPECT_EQ(res, "AB");
  EXPECT_TRUE(comm.SendString("zz43", true, res));
  EXPECT_EQ(res, "C");
  EXPECT_EQ(pty.Receive(3), "ABC");
  EXPECT_TRUE(comm.SendString("", false, res));
  EXPECT_EQ(comm.Write("x", 0), 0u);

  // The bytes include 0xFF and a NUL to show that binary data passes through unaltered.
  pty.Send(std::string("abc\xff\0z", 6));
  ASSERT_TRUE(PumpUntil([&] { return comm.InCount() == 6; }));
  EXPECT_EQ(comm.TotalReceived(), 6u);
  uint8_t b = 0;
  EXPECT_TRUE(comm.ReadByte(b));
  EXPECT_EQ(b, 'a');
  std::string s = "untouched";
  EXPECT_FALSE(comm.ReadString(s, 6));  // only five are queued: no wait, no change
  EXPECT_EQ(s, "untouched");
  // A count of 0 fails at once.
  EXPECT_FALSE(comm.ReadString(s, 0));
  EXPECT_TRUE(comm.ReadString(s, 2));
  EXPECT_EQ(s, "bc");
  EXPECT_TRUE(comm.ReadString(s));
  EXPECT_EQ(s, std::string("\xff\0z", 3));
  // Unlike the counted read above, a failed uncounted read clears the string.
  EXPECT_FALSE(comm.ReadString(s));  // nothing came within the time-out
  EXPECT_EQ(s, "");
  EXPECT_EQ(comm.TotalReceived(), 6u);

  pty.Send("lost");
  ASSERT_TRUE(PumpUntil([&] { return comm.InCount() == 4; }));
  EXPECT_TRUE(comm.PurgeIn());
  EXPECT_EQ(comm.InCount(), 0u);
  EXPECT_EQ(comm.TotalReceived(), 10u);  // purged bytes still count as received

  comm.CloseDevice();
  // Closing resets the sent total, while the earlier totals were kept across reads and purges.
  EXPECT_EQ(comm.TotalSent(), 0u);
}

TEST_F(SerialPortTest, ReadStringStopsAfterNinetySixBytes) {
  ASSERT_TRUE(comm.OpenDevice());
  pty.Send(std::string(200, 'q'));
  ASSERT_TRUE(PumpUntil([&] { return comm.InCount() == 200; }));
  std::string s;
  EXPECT_TRUE(comm.ReadString(s));
  EXPECT_EQ(s, std::string(96, 'q'));
  // 200 bytes arrived and 96 were read, leaving 104 queued.
  EXPECT_EQ(comm.InCount(), 104u);
}

TEST_F(SerialPortTest, HandlersCannotReenterTheirOwnDirection) {
  Recorder rec;
  rec.writeBack = &comm;
  comm.OnSend = classes::TNotifyEvent::Bind<&Recorder::OnSend>(&rec);
  ASSERT_TRUE(comm.OpenDevice());
  // While OnSend runs, the send direction is locked, so the nested Write returns 0. The lock is
  // released once the outer Write returns.
  EXPECT_EQ(comm.Write("ab", 2), 2u);
  EXPECT_EQ(rec.nestedWrite, 0u);
  EXPECT_EQ(comm.Locked(), TLockState{});
  // Only the outer two bytes reach the line; the nested "x" was never written.
  EXPECT_EQ(pty.Receive(2), "ab");
}

TEST_F(SerialPortTest, WaitForStringFindsAReplyOrTimesOut) {
  rtl::FakeClock clock;
  comm.SetClock(clock);
  comm.SetSynchronize(false);
  Recorder rec;
  comm.OnData = TDataEvent::Bind<&Recorder::OnData>(&rec);
  ASSERT_TRUE(comm.OpenDevice());
  // The empty entry at index 1 does not match even though data is waiting. The call returns 2
  // because "ERROR" occurs inside "+CME ERROR: 3".
  std::string replies[] = {"OK", "", "ERROR"};

  pty.Send("AT\r\n+CME ERROR: 3\r\n");
  ASSERT_TRUE(PumpUntil([&] { return comm.InCount() >= 19; }));
  rec.data = 0;
  EXPECT_EQ(comm.WaitForString(replies, 1000), 2);
  // The wait pauses data events while it runs and leaves the pause count back at 0.
  EXPECT_EQ(comm.PauseCount(), 0);

  // Nothing comes: -1 once the time-out has passed on the port's clock.
  uint64_t start = clock.NowMs();
  EXPECT_EQ(comm.WaitForString(replies, 1000), -1);
  // The wait ran on the fake clock: the time that passed on it lands between 1000 and 1099.
  EXPECT_GE(clock.NowMs() - start, 1000u);
  EXPECT_LT(clock.NowMs() - start, 1100u);

  pty.Send("xOKx");
  ASSERT_TRUE(PumpUntil([&] { return comm.InCount() == 4; }));
  EXPECT_EQ(comm.WaitForString(replies, 0), 0);  // no limit, found at once
  // Of "xOKx", everything up to and including the match is consumed, leaving the final "x".
  EXPECT_EQ(comm.InCount(), 1u);                 // the rest stays queued

  // An empty list of replies returns -1.
  EXPECT_EQ(comm.WaitForString(std::span<const std::string>{}, 10), -1);
}

TEST_F(SerialPortTest, DataEventsStaySilentWhileAWaitRuns) {
  comm.SetSynchronize(false);
  Recorder rec;
  comm.OnData = TDataEvent::Bind<&Recorder::OnData>(&rec);
  ASSERT_TRUE(comm.OpenDevice());
  std::thread far([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pty.Send("noise");
  });
  std::string replies[] = {"OK"};
  // Long enough that the noise, sent 50 ms in, comes while it runs even on
  // a loaded machine.
  EXPECT_EQ(comm.WaitForString(replies, 3000), -1);
  far.join();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Running the queue here would deliver any data event posted during the wait. The count stays 0,
  // so none was posted.
  platform::MainQueue().ProcessMessages();
  EXPECT_EQ(rec.data.load(), 0);
  EXPECT_EQ(comm.PauseCount(), 0);
  EXPECT_FALSE(comm.Paused());
  pty.Send("!");
  // After the wait, arriving data raises events again.
  EXPECT_TRUE(PumpUntil([&] { return rec.data.load() > 0; }));
}

TEST_F(SerialPortTest, EventsReachTheMainThreadAndTheThreadStopsCleanly) {
  Recorder rec;
  comm.OnData = TDataEvent::Bind<&Recorder::OnData>(&rec);
  comm.OnCommEvent = TCommEvent::Bind<&Recorder::OnCommEvent>(&rec);
  ASSERT_TRUE(comm.OpenDevice());
  pty.Send("ping");
  ASSERT_TRUE(PumpUntil([&] { return rec.data.load() > 0; }));
  // The handler ran on the test thread: with synchronisation left on, events are delivered through
  // the main queue that PumpUntil runs.
  EXPECT_EQ(rec.dataThread.load(), std::this_thread::get_id());
  EXPECT_GT(rec.lastReceived.load(), 0u);
  EXPECT_TRUE(rec.commEvents.load() & (1u << deChar));

  // Output-empty comes from writing and is reported with the monitored set.
  rec.commEvents = 0;
  EXPECT_EQ(comm.Write("w", 1), 1u);
  // No queue is run between the reset and this check, so the output-empty bit was reported during
  // the Write call itself.
  EXPECT_TRUE(rec.commEvents.load() & (1u << deOutEmpty));

  // An event waiting for the main thread while it closes the port neither
  // blocks the close nor reaches the handler.
  rec.data = 0;
  pty.Send("late");
  // The pause gives the event thread time to see "late" and hand its event over before the close
  // begins.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  comm.CloseDevice();
  EXPECT_FALSE(comm.Opened());
  // Running the queue after the close delivers nothing that was pending for the closed port.
  platform::MainQueue().ProcessMessages();
  EXPECT_EQ(rec.data.load(), 0);

  // Open again: a fresh thread, fresh counters.
  ASSERT_TRUE(comm.OpenDevice());
  pty.Send("again");
  ASSERT_TRUE(PumpUntil([&] { return rec.data.load() > 0; }));
}

TEST_F(SerialPortTest, UnsynchronisedEventsQueueWithoutHoldingTheThread) {
  Recorder rec;
  // The counting queue is built after the fixture's port, so it is destroyed first and restores
  // the previous queue at the end of the test.
  CountingQueue queue;
  comm.SetSynchronize(false);
  comm.OnData = TDataEvent::Bind<&Recorder::OnData>(&rec);
  ASSERT_TRUE(comm.OpenDevice());
  // Two arrivals while the main thread runs nothing: both are queued, so
  // the thread did not wait for the first to be handled.
  pty.Send("a");
  // WaitUntil does not run the queue, so each event posted stays undelivered while the count
  // rises.
  ASSERT_TRUE(WaitUntil([&] { return queue.posted >= 1; }));
  pty.Send("b");
  ASSERT_TRUE(WaitUntil([&] { return queue.posted >= 2; }));
  EXPECT_EQ(rec.data.load(), 0);
  // A single run of the queue delivers both posted events, on this thread.
  platform::MainQueue().ProcessMessages();
  // (A held thread would have handed over one event by now.)
  EXPECT_GE(rec.data.load(), 2);
  EXPECT_EQ(rec.dataThread.load(), std::this_thread::get_id());

  // A queued event of a port freed meanwhile is dropped.
  rec.data = 0;
  {
    TXComm other(nullptr);
    other.SetDeviceName(pty.Path());
    // The first port is closed before the second opens the same pseudo terminal.
    comm.CloseDevice();
    other.SetSynchronize(false);
    other.OnData = TDataEvent::Bind<&Recorder::OnData>(&rec);
    ASSERT_TRUE(other.OpenDevice());
    pty.Send("c");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // The second port was destroyed at the end of the block. Its event, queued before that, is
  // dropped here instead of reaching the handler.
  platform::MainQueue().ProcessMessages();
  EXPECT_EQ(rec.data.load(), 0);
}

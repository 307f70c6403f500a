// Check: task scripts create a serial port with the component constructor,
// set its rate, flow control and options, open it on a pseudo terminal,
// send hexadecimal text and read the reply, wait for one of several texts
// given as an open array (a literal list or a dynamic array), and the
// compiler knows only the members whose types are declared (no settings
// objects).
#include "TaskEngineFixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

using Names = std::vector<std::string>;

namespace {

struct SerialScript : TaskEngine {
  int master = -1;
  std::string slave;
  void SetUp() override {
    TaskEngine::SetUp();
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    slave = ::ptsname(master);
  }
  void TearDown() override {
    if (master >= 0) ::close(master);
  }
  // Up to `count` bytes the script wrote to the port, waiting at most `wait`.
  std::string ReadFromPort(size_t count, std::chrono::milliseconds wait) {
    std::string got;
    const auto end = std::chrono::steady_clock::now() + wait;
    while (got.size() < count) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, int(left.count())) <= 0) break;
      char buffer[64];
      ssize_t n = ::read(master, buffer, std::min(sizeof buffer, count - got.size()));
      if (n <= 0) break;
      got.append(buffer, size_t(n));
    }
    return got;
  }
};

}  // namespace

TEST_F(SerialScript, ScriptOpensWritesAndReadsAPort) {
  // The far end answers what the script sends, so its reply comes after the
  // port is open (opening empties the queues) however slowly the script
  // compiles.
  std::string sent;
  std::thread far([&] {
    sent = ReadFromPort(2, std::chrono::seconds(30));
    if (sent.size() == 2) ASSERT_EQ(::write(master, "hi", 2), 2);
  });
  bool ran = Run("const DevName = '" + slave + R"(';
var C: TXComm; R, S: string;
begin
  C := TXComm.Create(nil);
  C.DeviceName := DevName;
  C.BaudRate := br19200;
  Log(IntToStr(C.BaudValue));
  C.BaudValue := 1234;
  Log(IntToStr(C.BaudValue));
  C.FlowControl := fcSoftware;
  if C.XOnXOffSettings = [fsInX, fsOutX] then Log('software');
  C.RTSSettings := [fsRTSEnabled];
  if C.RTSSettings = [] then Log('rts kept');
  if C.Paused and (C.Locked = [loSend, loRead]) then Log('closed');
  if C.OpenDevice then Log('open');
  if not C.OpenDevice then Log('once');
  if C.SendString('41 42 4', True, R) then Log(R);
  if C.ReadString(S) then Log(S);
  Log(IntToStr(C.TotalSent) + ' ' + IntToStr(C.TotalReceived));
  C.CloseDevice;
  if not C.Opened then Log('done');
  C.Free;
end.)");
  far.join();
  ASSERT_TRUE(ran) << Messages();
  EXPECT_EQ(log, (Names{"19200", "19200", "software", "rts kept", "closed", "open", "once", "AB", "hi", "2 2", "done"}));
  EXPECT_EQ(sent, "AB");
  EXPECT_EQ(ReadFromPort(1, std::chrono::milliseconds(100)), "");  // nothing more
}

TEST_F(SerialScript, WaitForStringTakesAnOpenArrayOfTexts) {
  // Sent again until the script is done, since a text that comes before the
  // port is open is emptied away by the opening.
  std::atomic<bool> done{false};
  std::thread far([&] {
    while (!done) {
      if (::write(master, "noise ERR OK", 12) != 12) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  bool ran = Run("const DevName = '" + slave + R"(';
var C: TXComm; A: array of string;
begin
  C := TXComm.Create(nil);
  C.DeviceName := DevName;
  if C.OpenDevice then Log('open');
  Log(IntToStr(C.WaitForString(['ERROR', 'OK'], 5000)));
  SetLength(A, 2);
  A[0] := 'never';
  A[1] := 'sent';
  Log(IntToStr(C.WaitForString(A, 100)));
  C.Free;
end.)");
  done = true;
  far.join();
  ASSERT_TRUE(ran) << Messages();
  EXPECT_EQ(log, (Names{"open", "1", "-1"}));
}

TEST_F(SerialScript, OnlyMembersOfDeclaredTypesCompile) {
  struct Case {
    const char* statement;
    bool compiles;
  } cases[] = {
      {"C.BaudRate := br9600", true},
      {"C.FlowControl := fcRtsCts", true},
      {"C.Options := [coParityCheck]", true},
      {"C.MonitorEvents := [deChar]", true},
      {"C.Paused := True", true},
      {"C.ToggleDTR(brSet)", true},
      {"C.DataControl := nil", false},
      {"C.Buffers := nil", false},
      {"C.Opened := True", false},
      {"C.Locked := []", false},
  };
  for (const Case& c : cases) {
    std::string text = std::string("var C: TXComm; begin C := nil; ") + c.statement + "; end.";
    EXPECT_EQ(CompileErrors(text).empty(), c.compiles) << text << "\n" << Messages();
  }
  // What the unit leaves out: the four settings objects, no more.
  ASSERT_EQ(CompileErrors("begin end."), "");
  Names failed;
  for (const std::string& f : engine.DeclareFailures()) {
    if (f.find("FIB") != std::string::npos) continue;  // the database units' own
    for (const char* name : {"Comm", "DWord", "TDevice", "TBaud", "TFlow", "Settings", "TData", "TStop", "TParity", "TCommOption",
                             "TBreak", "TLock", "TEvent", "TCommStat"})
      if (f.find(name) != std::string::npos) {
        failed.push_back(f);
        break;
      }
  }
  ASSERT_EQ(failed.size(), 4u) << ::testing::PrintToString(failed);
  for (const char* name : {"Buffers", "DataControl", "EventChars", "Timeouts"})
    EXPECT_NE(::testing::PrintToString(failed).find(name), std::string::npos) << name;
}

TEST_F(SerialScript, EventHandlersCanBeAssigned) {
  ASSERT_TRUE(Run(R"(
procedure Events(Sender: TObject; Events: TDeviceEvents); begin end;
procedure Data(Sender: TObject; Received: DWORD); begin end;
procedure Sent(Sender: TObject); begin end;
var C: TXComm;
begin
  C := TXComm.Create(nil);
  C.OnCommEvent := @Events;
  C.OnData := @Data;
  C.OnSend := @Sent;
  if Assigned(C.OnData) then Log('assigned');
  C.Free;
end.)")) << Messages();
  EXPECT_EQ(log, (Names{"assigned"}));
}

// Check: task scripts reach the ping client through its unit — the class
// and its socket, the unit's constants and types, and the one-call
// routines called without any script object.
#include "IcmpAllowed.h"
#include "TaskEngineFixture.h"
#include "MissingTool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Names = std::vector<std::string>;

namespace {
using PingScript = TaskEngine;
}  // namespace

// A host under the reserved .invalid domain never resolves, so PingHost gives -1 and
// TraceRouteHost gives an empty string without any network traffic.
TEST_F(PingScript, ConstantsAndTypes) {
  ASSERT_TRUE(Run(R"(var H: TIcmpEchoHeader; E: TICMPError;
begin
  Log(IntToStr(ICMP_ECHO) + ' ' + IntToStr(ICMP_ECHOREPLY) + ' ' + IntToStr(ICMP_UNREACH) + ' ' +
      IntToStr(ICMP_TIME_EXCEEDED) + ' ' + IntToStr(ICMP6_ECHO) + ' ' + IntToStr(ICMP6_ECHOREPLY) + ' ' +
      IntToStr(ICMP6_UNREACH) + ' ' + IntToStr(ICMP6_TIME_EXCEEDED));
  H.i_seq := 7;
  E := IE_UnreachPort;
  Log(IntToStr(H.i_seq) + ' ' + IntToStr(Ord(E)));
  Log(IntToStr(PingHost('no-such-host.invalid')) + '|' + TraceRouteHost('no-such-host.invalid') + '|');
end.)")) << engine.RuntimeErrorLine();
  // The record field reads back what was written, and IE_UnreachPort has ordinal 7 in TICMPError.
  EXPECT_EQ(log, (Names{"8 0 3 11 128 129 1 3", "7 7", "-1||"}));
}

TEST_F(PingScript, PingsLoopback) {
  // The test is skipped where the process may not open an ICMP socket.
  if (!IcmpAllowed()) CV_MISSING_TOOL("no ICMP socket allowed here");
  ASSERT_TRUE(Run(R"(var P: TPINGSend;
begin
  P := TPINGSend.Create;
  P.PacketSize := 64;
  if P.Ping('127.0.0.1') then Log(P.ReplyFrom);
  if P.ReplyError = IE_NoError then Log('no error');
  Log(IntToStr(P.ReplyType) + ' ' + IntToStr(P.PacketSize));
  if (P.PingTime >= 0) and (PingHost('127.0.0.1') >= 0) then Log('timed');
  if P.Sock is TICMPBlockSocket then Log('sock');
  P.Free;
end.)")) << engine.RuntimeErrorLine();
  // ReplyType 0 equals ICMP_ECHOREPLY as logged in the constants test, and PacketSize reads back
  // the 64 that was set.
  EXPECT_EQ(log, (Names{"127.0.0.1", "no error", "0 64", "timed", "sock"}));
}

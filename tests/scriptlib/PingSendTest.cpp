// Check: an echo of 127.0.0.1 is answered and read back (sender, type,
// error, time), a second ping on the same object matches its own reply,
// the one-call routines, and a host that does not resolve. Skipped where
// the system lets this process open no ICMP socket.
#include "scriptlib/net/PingSend.h"

#include "IcmpAllowed.h"
#include "MissingTool.h"

#include <gtest/gtest.h>

#include <regex>

using namespace scriptlib;

TEST(PingSend, LoopbackAnswers) {
  if (!IcmpAllowed()) CV_MISSING_TOOL("no ICMP socket allowed here");
  TPINGSend ping;
  ping.PacketSize = 1000;
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(ping.Ping("127.0.0.1")) << ping.ReplyErrorDesc;
    EXPECT_EQ(ping.ReplyFrom, "127.0.0.1");
    EXPECT_EQ(ping.ReplyType, 0);
    EXPECT_EQ(ping.ReplyCode, 0);
    EXPECT_EQ(ping.ReplyError, IE_NoError);
    EXPECT_EQ(ping.ReplyErrorDesc, "");
    EXPECT_GE(ping.PingTime, 0);
  }
  EXPECT_GE(ping.Sock()->Handle(), 0);
  EXPECT_GE(PingHost("127.0.0.1"), 0);
  EXPECT_TRUE(std::regex_match(TraceRouteHost("127.0.0.1"), std::regex("127\\.0\\.0\\.1 [0-9]+\r\n")));
}

TEST(PingSend, UnresolvableHostIsAFailureWithItsReason) {
  TPINGSend ping;
  EXPECT_FALSE(ping.Ping("no-such-host.invalid"));
  EXPECT_NE(ping.ReplyErrorDesc.find("Can not resolve no-such-host.invalid"), std::string::npos)
      << ping.ReplyErrorDesc;
  EXPECT_EQ(ping.PingTime, -1);
  EXPECT_EQ(ping.ReplyError, IE_Other);
  EXPECT_EQ(PingHost("no-such-host.invalid"), -1);
  EXPECT_EQ(TraceRouteHost("no-such-host.invalid"), "");
}

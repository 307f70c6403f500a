// Check: the POP3 client against a scripted server on loopback — the exact
// bytes of a session with APOP, USER/PASS when APOP is refused, mailbox
// size, listing, retrieval with dot-stuffing undone and TOP; refusals; and
// the password kept out of every result text and off the wire in APOP.
#include "scriptlib/net/Pop3Send.h"

#include "ScriptedMailPeer.h"

#include <gtest/gtest.h>

#include <string>

using namespace scriptlib;

namespace {

void Target(TPOP3Send& pop, ScriptedMailPeer& peer) {
  pop.TargetHost = "127.0.0.1";
  pop.TargetPort = peer.Port();
  pop.Timeout = 5000;
  pop.UserName = "joe";
  pop.Password = "tanstaaf";
}

}  // namespace

TEST(Pop3Send, ApopSessionBytesAreExact) {
  // The digest of the example exchange in the POP3 standard.
  ScriptedMailPeer peer({"+OK POP3 server ready <1896.697170952@dbc.mtview.ca.us>\r\n",
                         "+OK caps\r\nUIDL\r\nTOP\r\n.\r\n", "+OK maildrop has 2 messages\r\n", "+OK 2 320\r\n",
                         "+OK list\r\n1 120\r\n2 200\r\n.\r\n",
                         "+OK message\r\nSubject: x\r\n\r\n..dotted\r\nplain\r\n.\r\n", "+OK top\r\nSubject: x\r\n.\r\n",
                         "+OK deleted\r\n", "+OK bye\r\n"});
  TPOP3Send pop;
  Target(pop, peer);
  ASSERT_TRUE(pop.Login()) << pop.ResultString();
  EXPECT_EQ(pop.TimeStamp(), "<1896.697170952@dbc.mtview.ca.us>");
  EXPECT_EQ(pop.FindCap("top"), "TOP");
  EXPECT_EQ(pop.StatCount(), 2);
  EXPECT_EQ(pop.StatSize(), 320);
  EXPECT_TRUE(pop.List(0));
  EXPECT_EQ(pop.FullResult()->Count(), 2);
  EXPECT_TRUE(pop.Retr(1));
  ASSERT_EQ(pop.FullResult()->Count(), 4);
  EXPECT_EQ(pop.FullResult()->Get(2), ".dotted");
  EXPECT_TRUE(pop.Top(2, 0));
  EXPECT_EQ(pop.FullResult()->Count(), 1);
  EXPECT_TRUE(pop.Dele(1));
  EXPECT_EQ(pop.ResultCode(), 1);
  EXPECT_TRUE(pop.Logout());
  EXPECT_EQ(peer.Received(),
            "CAPA\r\n"
            "APOP joe c4c9334bac560ecc979e58001b3e22fb\r\n"
            "STAT\r\nLIST\r\nRETR 1\r\nTOP 2 0\r\nDELE 1\r\nQUIT\r\n");
}

TEST(Pop3Send, FallsBackToUserPassAndReportsRefusals) {
  ScriptedMailPeer peer({"+OK ready <1.2@x>\r\n", "-ERR no CAPA\r\n", "-ERR APOP off\r\n", "+OK user\r\n",
                         "+OK pass\r\n", "+OK 0 0\r\n", "-ERR no such message\r\n", "+OK bye\r\n"});
  TPOP3Send pop;
  Target(pop, peer);
  ASSERT_TRUE(pop.Login());
  EXPECT_EQ(pop.StatCount(), 0);
  EXPECT_FALSE(pop.Retr(7));
  EXPECT_EQ(pop.ResultCode(), 0);
  EXPECT_EQ(pop.ResultString(), "-ERR no such message");
  EXPECT_EQ(pop.FullResult()->Count(), 0);
  EXPECT_TRUE(pop.Logout());
  const std::string got = peer.Received();
  ASSERT_EQ(got.rfind("CAPA\r\nAPOP joe ", 0), 0u) << got;
  EXPECT_EQ(got.substr(15, 32).find_first_not_of("0123456789abcdef"), std::string::npos) << got;
  EXPECT_EQ(got.substr(15 + 32), "\r\nUSER joe\r\nPASS tanstaaf\r\nSTAT\r\nRETR 7\r\nQUIT\r\n");
}

TEST(Pop3Send, FailedLoginsNeverShowThePassword) {
  struct Case {
    TPOP3AuthType auth;
    std::vector<std::string> replies;
    std::string sent;
  } cases[] = {
      {POP3AuthLogin, {"+OK ready\r\n", "-ERR\r\n", "+OK\r\n", "-ERR [AUTH] invalid login\r\n"},
       "CAPA\r\nUSER joe\r\nPASS tanstaaf\r\n"},
      // APOP asked for and no time stamp offered: no password is sent at all.
      {POP3AuthAPOP, {"+OK ready\r\n", "-ERR\r\n"}, "CAPA\r\n"},
  };
  for (const Case& c : cases) {
    ScriptedMailPeer peer(c.replies);
    TPOP3Send pop;
    Target(pop, peer);
    pop.AuthType = c.auth;
    EXPECT_FALSE(pop.Login());
    EXPECT_EQ((pop.ResultString() + pop.FullResult()->Text()).find("tanstaaf"), std::string::npos);
    pop.Sock()->CloseSocket();
    EXPECT_EQ(peer.Received(), c.sent);
  }
  TPOP3Send pop;
  pop.UserName = "joe\r\nDELE 1";
  EXPECT_FALSE(pop.Login());  // refused before connecting
  EXPECT_EQ(pop.ResultString(), "Line break in the user name or password");
}

// With AutoTLS a server that does not take STLS gets no log-on: the
// password is never sent in the clear instead.
TEST(Pop3Send, AutoTlsThatTheServerRefusesFailsBeforeTheLogOn) {
  ScriptedMailPeer peer({"+OK ready <1.2@x>\r\n", "+OK caps\r\nUIDL\r\n.\r\n", "-ERR no TLS here\r\n"});
  TPOP3Send pop;
  Target(pop, peer);
  pop.AutoTLS = true;
  EXPECT_FALSE(pop.Login());
  EXPECT_EQ(pop.ResultString(), "-ERR no TLS here");
  pop.Sock()->CloseSocket();
  EXPECT_EQ(peer.Received(), "CAPA\r\nSTLS\r\n");
}

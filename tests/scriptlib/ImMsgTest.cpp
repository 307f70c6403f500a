// Check: each instant-message sender signs in, sends and signs out against
// a fake of its service (a messenger server on loopback over TLS, or for the desktop
// messenger a client window on an Xvfb of the test's own); a refused
// sign-in, a silent peer (ended by the deadline), a peer that sends too
// much or will not speak TLS with a trusted certificate, and a service that
// cannot be reached each end with False and a reason in Res; and the proxy
// settings reach the socket.
// gtest first: the X11 headers define macros (None, Bool) that its names use.
#include <gtest/gtest.h>

#include "scriptlib/messaging/ImMsg.h"

#include "scriptlib/net/BlockSocket.h"

#include "FakeMessengerServer.h"
#include "FakeSkypeClient.h"
#include "MissingTool.h"
#include "ScopedEnv.h"
#include "XvfbServer.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

using namespace scriptlib;

namespace {

const std::string kText = "h\xc3\xa9llo w\xc3\xb6rld";  // "héllo wörld" in UTF-8

// One sender: how to call it against a fake at `port` (unused by the
// desktop messenger), and what its fake sees and its caller is told.
struct Sender {
  const char* name;
  bool desktop;  // the desktop messenger, reached through an X display
  std::function<bool(const std::string& port, std::string& res)> send;
  std::vector<std::string> sent;  // what the fake received, the buddy not yet known
  std::string refused;            // Res when the sign-in is refused
  std::string silent;             // Res when the peer never answers
  bool buddyList;                 // whether the sender looks the buddy up
};

void PrintTo(const Sender& s, std::ostream* os) { *os << s.name; }

bool ViaEnv(const char* variable, const std::string& port, const std::function<bool()>& call) {
  ScopedEnv server(variable, "localhost:" + port);
  return call();
}

const std::vector<Sender>& AllSenders() {
  static const std::vector<Sender> kSenders = {
      {"ICQ", false,
       [](const std::string& port, std::string& res) {
         return SendICQMessage(1234, "pw", "localhost", std::stoi(port), ImProxy{}, 5678, kText, res);
       },
       {"LOGIN|ICQ|1234|pw|0", "SEND|5678|" + kText, "STATUS|-1", "LOGOUT"},
       "Error ERR_LOGIN_BAD_UINORPASSW: Wrong password",
       "Error ERR_CONNTIMEOUT: The server did not answer in time",
       false},
      {"Yahoo", false,
       [](const std::string& port, std::string& res) {
         return SendYahooMessage("localhost", std::stoi(port), "ann", "pw", ImProxy{}, true, "bob", kText, res);
       },
       {"LOGIN|YAHOO|ann|pw|1", "BUDDIES", "ADD|bob|Friends", "SEND|bob|" + kText, "LOGOUT"},
       "Error code 7: Wrong password",
       "Error code 10060: The server did not answer in time",
       true},
      {"MSN", false,
       [](const std::string& port, std::string& res) {
         return ViaEnv("CORVANTA_MSN_SERVER", port,
                       [&] { return SendMsnMessage("ann", "pw", ImProxy{}, "bob", kText, res); });
       },
       {"LOGIN|MSN|ann|pw|0", "STATUS|0", "BUDDIES", "ADD|bob|", "SEND|bob|" + kText, "LOGOUT"},
       "Error code 7: Wrong password",
       "Error code 10060: The server did not answer in time",
       true},
      {"AIM", false,
       [](const std::string& port, std::string& res) {
         return ViaEnv("CORVANTA_AIM_SERVER", port,
                       [&] { return SendAimMessage("ann", "pw", ImProxy{}, "bob", kText, res); });
       },
       {"LOGIN|AIM|ann|pw|0", "STATUS|1", "BUDDIES", "ADD|bob|", "SEND|bob|" + kText, "LOGOUT"},
       "Error code 7: Wrong password",
       "Error code 10060: The server did not answer in time",
       true},
      {"Skype", true,
       [](const std::string&, std::string& res) { return SendSkypeMessage("bob", kText, res); },
       {"NAME Corvanta", "PROTOCOL 4", "MESSAGE bob " + kText},
       "Error: Skype attach refused",
       "Error: no Skype client answered",
       false},
  };
  return kSenders;
}

// The commands a desktop client received, once there are `count` of them.
std::vector<std::string> CommandsOnceThere(FakeSkypeClient& fake, size_t count) {
  for (int i = 0; i < 200 && fake.Commands().size() < count; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return fake.Commands();
}

class Senders : public ::testing::TestWithParam<Sender> {
 protected:
  static void TearDownTestSuite() { server_.reset(); }
  void SetUp() override {
    if (!GetParam().desktop) return;
    if (!server_) {
      server_ = std::make_unique<XvfbServer>();
      if (!server_->Start("64x64x24")) server_.reset();
    }
    if (!server_) CV_MISSING_TOOL("no Xvfb could be started");
    display_ = std::make_unique<ScopedEnv>("DISPLAY", server_->Display());
  }

  static std::unique_ptr<XvfbServer> server_;
  std::unique_ptr<ScopedEnv> display_;
  ScopedEnv deadline_{"CORVANTA_IM_DEADLINE_MS", "10000"};
  ScopedEnv trust_{"SSL_CERT_FILE", FakeMessengerServer::TrustFile()};
};

std::unique_ptr<XvfbServer> Senders::server_;

// The senders that talk to a messenger server, and those of them that
// look the buddy up in its list.
class SocketSenders : public Senders {};
class BuddyListSenders : public Senders {};

std::vector<Sender> Where(bool (*keep)(const Sender&)) {
  std::vector<Sender> out;
  for (const Sender& s : AllSenders())
    if (keep(s)) out.push_back(s);
  return out;
}

std::string Name(const ::testing::TestParamInfo<Sender>& info) { return info.param.name; }

}  // namespace

INSTANTIATE_TEST_SUITE_P(, Senders, ::testing::ValuesIn(AllSenders()), Name);
INSTANTIATE_TEST_SUITE_P(, SocketSenders, ::testing::ValuesIn(Where([](const Sender& s) { return !s.desktop; })),
                         Name);
INSTANTIATE_TEST_SUITE_P(, BuddyListSenders, ::testing::ValuesIn(Where([](const Sender& s) { return s.buddyList; })),
                         Name);

TEST_P(Senders, SignInSendSignOut) {
  const Sender& s = GetParam();
  std::string res;
  if (s.desktop) {
    FakeSkypeClient fake(FakeSkypeClient::Answer::Accept);
    ASSERT_TRUE(fake.Up());
    EXPECT_TRUE(s.send("", res)) << res;
    EXPECT_EQ(CommandsOnceThere(fake, s.sent.size()), s.sent);
  } else {
    FakeMessengerServer fake(FakeMessengerServer::SignIn::Accept, {"carol"});
    EXPECT_TRUE(s.send(fake.Port(), res)) << res;
    EXPECT_EQ(fake.Received(), s.sent);
  }
  EXPECT_EQ(res, "");
}

TEST_P(BuddyListSenders, KnownBuddyIsNotAddedAgain) {
  const Sender& s = GetParam();
  FakeMessengerServer fake(FakeMessengerServer::SignIn::Accept, {"carol", "bob"});
  std::string res;
  EXPECT_TRUE(s.send(fake.Port(), res)) << res;
  std::vector<std::string> expected = s.sent;
  std::erase_if(expected, [](const std::string& line) { return line.rfind("ADD|", 0) == 0; });
  EXPECT_EQ(fake.Received(), expected);
}

TEST_P(Senders, RefusedSignInSaysWhy) {
  const Sender& s = GetParam();
  std::string res;
  if (s.desktop) {
    FakeSkypeClient fake(FakeSkypeClient::Answer::Refuse);
    ASSERT_TRUE(fake.Up());
    EXPECT_FALSE(s.send("", res));
    EXPECT_TRUE(fake.Commands().empty());
  } else {
    FakeMessengerServer fake(FakeMessengerServer::SignIn::Refuse);
    EXPECT_FALSE(s.send(fake.Port(), res));
    ASSERT_FALSE(fake.Received().empty());
    EXPECT_EQ(fake.Received().size(), 1u) << "nothing is sent after a refused sign-in";
  }
  EXPECT_EQ(res, s.refused);
}

TEST_P(Senders, SilentPeerEndsAtTheDeadline) {
  const Sender& s = GetParam();
  ScopedEnv deadline("CORVANTA_IM_DEADLINE_MS", "400");
  std::string res;
  auto start = std::chrono::steady_clock::now();
  if (s.desktop) {
    FakeSkypeClient fake(FakeSkypeClient::Answer::Silent);
    ASSERT_TRUE(fake.Up());
    EXPECT_FALSE(s.send("", res));
    EXPECT_EQ(fake.Discovers(), 1);
  } else {
    FakeMessengerServer fake(FakeMessengerServer::SignIn::Silent);
    EXPECT_FALSE(s.send(fake.Port(), res));
  }
  EXPECT_EQ(res, s.silent);
  // Far below the ten seconds the fakes would take to give up themselves.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
}

// The desktop client's bounds are the control's own (SkypeControlTest).
TEST_P(SocketSenders, HostileOrUntrustedPeerIsCutOff) {
  const Sender& s = GetParam();
  // A server in clear or with a certificate nobody trusts never sees the
  // sign-in with its password.
  struct Case {
    FakeMessengerServer::SignIn how;
    const char* trust;
    std::string why;
  } cases[] = {
      {FakeMessengerServer::SignIn::Overlong, nullptr, "The server sent a line longer than 8192 bytes"},
      {FakeMessengerServer::SignIn::EndlessBuddies, nullptr, "The server sent more than 10000 buddies"},
      {FakeMessengerServer::SignIn::Plain, nullptr, "TLS: "},
      {FakeMessengerServer::SignIn::Accept, "/nonexistent/roots.pem", "TLS: certificate not accepted"},
  };
  for (const Case& c : cases) {
    if (c.how == FakeMessengerServer::SignIn::EndlessBuddies && !s.buddyList) continue;
    SCOPED_TRACE(c.why);
    std::optional<ScopedEnv> trust;
    if (c.trust) trust.emplace("SSL_CERT_FILE", c.trust);
    FakeMessengerServer fake(c.how);
    std::string res;
    EXPECT_FALSE(s.send(fake.Port(), res));
    EXPECT_NE(res.find(c.why), std::string::npos) << res;
    if (c.how == FakeMessengerServer::SignIn::Plain || c.trust) {
      for (const std::string& line : fake.Received()) EXPECT_NE(line.rfind("LOGIN", 0), 0u) << line;
    }
  }
}

// Nothing answers: the services' own servers are gone, so with no server
// given or set, no display, or a port nobody listens on, each sender fails
// and says why.
TEST(SendersWithoutService, FailWithAReason) {
  ScopedEnv noMsn("CORVANTA_MSN_SERVER", nullptr), noAim("CORVANTA_AIM_SERVER", nullptr);
  ScopedEnv noDisplay("DISPLAY", nullptr);
  uint16_t port = 0;
  ::close(BoundLoopbackSocket(SOCK_STREAM, port));  // a port nobody listens on now
  struct Case {
    const char* name;
    std::function<bool(std::string&)> send;
    std::string res;
  } cases[] = {
      {"ICQ without server",
       [](std::string& res) { return SendICQMessage(1, "pw", "", 0, ImProxy{}, 2, "hi", res); },
       "Error ERR_SOCKET: no ICQ server is given; the service's own servers have closed"},
      {"ICQ refused connection",
       [&](std::string& res) { return SendICQMessage(1, "pw", "127.0.0.1", port, ImProxy{}, 2, "hi", res); },
       "Error ERR_SOCKET: Connection refused"},
      {"Yahoo without server",
       [](std::string& res) { return SendYahooMessage("", 0, "a", "pw", ImProxy{}, false, "b", "hi", res); },
       "Error: no Yahoo server is given; the service's own servers have closed"},
      {"Yahoo refused connection",
       [&](std::string& res) {
         return SendYahooMessage("127.0.0.1", port, "a", "pw", ImProxy{}, false, "b", "hi", res);
       },
       "Error code 10061: Connection refused"},
      {"MSN", [](std::string& res) { return SendMsnMessage("a", "pw", ImProxy{}, "b", "hi", res); },
       "Error: no MSN server is set (CORVANTA_MSN_SERVER); the service's own servers have closed"},
      {"AIM", [](std::string& res) { return SendAimMessage("a", "pw", ImProxy{}, "b", "hi", res); },
       "Error: no AIM server is set (CORVANTA_AIM_SERVER); the service's own servers have closed"},
      {"Skype", [](std::string& res) { return SendSkypeMessage("b", "hi", res); },
       "Error: no X display to reach the Skype client on"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string res;
    EXPECT_FALSE(c.send(res));
    EXPECT_EQ(res, c.res);
  }
}

// A client that only says it became available never attached: the message
// cannot have reached it, so that is a failure, and so is a client window
// that went away.
class SkypeSenderOutcomes : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!server_.Start("64x64x24")) CV_MISSING_TOOL("no Xvfb could be started");
    display_.emplace("DISPLAY", server_.Display());
  }

  XvfbServer server_;
  std::optional<ScopedEnv> display_;
  ScopedEnv deadline_{"CORVANTA_IM_DEADLINE_MS", "5000"};
};

TEST_F(SkypeSenderOutcomes, AvailableButNotAttachedIsAFailure) {
  struct Case {
    FakeSkypeClient::Answer answer;
    std::string res;
  } cases[] = {
      {FakeSkypeClient::Answer::AvailableOnly, "Error: the Skype client became available but did not attach"},
      {FakeSkypeClient::Answer::NotAvailable, "Error: User is not logged in"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.res);
    FakeSkypeClient fake(c.answer);
    ASSERT_TRUE(fake.Up());
    std::string res;
    EXPECT_FALSE(SendSkypeMessage("bob", "hi", res));
    EXPECT_EQ(res, c.res);
    EXPECT_TRUE(fake.Commands().empty());
  }
}

TEST_F(SkypeSenderOutcomes, AMessageTooLongForTheClientSaysSo) {
  // "MESSAGE bob " and the text: 1,023 bytes fit, one more does not.
  struct Case {
    size_t textBytes;
    bool sent;
    std::string res;
  } cases[] = {
      {1011, true, ""},
      {1012, false, "Error: the message is too long for the Skype client (1024 bytes with the recipient, at most 1023)"},
      {100000, false,
       "Error: the message is too long for the Skype client (100012 bytes with the recipient, at most 1023)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.textBytes);
    FakeSkypeClient fake(FakeSkypeClient::Answer::Accept);
    ASSERT_TRUE(fake.Up());
    const std::string text(c.textBytes, 'x');
    std::string res;
    EXPECT_EQ(SendSkypeMessage("bob", text, res), c.sent);
    EXPECT_EQ(res, c.res);
    if (c.sent) {
      const std::vector<std::string> commands = CommandsOnceThere(fake, 3);
      EXPECT_NE(std::find(commands.begin(), commands.end(), "MESSAGE bob " + text), commands.end());
    } else {
      for (const std::string& command : fake.Commands()) EXPECT_NE(command.rfind("MESSAGE", 0), 0u);
    }
  }
}

TEST(ImProxySettings, ReachTheSocket) {
  struct Case {
    ImProxy proxy;
    std::string socksIp, socksUser, socksPass, tunnelIp, tunnelUser, tunnelPass;
    TSocksType type;
    bool resolver;
  } cases[] = {
      {{true, "p", 1080, " SOCKS4 ", true, "u", "s", false}, "p", "u", "s", "", "", "", ST_Socks4, false},
      {{true, "p", 1080, "SOCKS5", true, "u", "s", true}, "p", "u", "s", "", "", "", ST_Socks5, true},
      {{true, "p", 1080, "SOCKS5", false, "u", "s", true}, "p", "", "", "", "", "", ST_Socks5, true},
      {{true, "h", 8080, "HTTP", true, "u", "s", true}, "", "", "", "h", "u", "s", ST_Socks5, true},
      {{true, "h", 8080, "HTTPS", false, "u", "s", true}, "", "", "", "h", "", "", ST_Socks5, true},
      {{false, "p", 1080, "SOCKS5", true, "u", "s", true}, "", "", "", "", "", "", ST_Socks5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.proxy.type + (c.proxy.use ? " used" : " not used"));
    TTCPBlockSocket sock;
    ApplyImProxy(sock, c.proxy);
    EXPECT_EQ(sock.SocksIP, c.socksIp);
    EXPECT_EQ(sock.SocksUsername, c.socksUser);
    EXPECT_EQ(sock.SocksPassword, c.socksPass);
    EXPECT_EQ(sock.HTTPTunnelIP, c.tunnelIp);
    EXPECT_EQ(sock.HTTPTunnelUser, c.tunnelUser);
    EXPECT_EQ(sock.HTTPTunnelPass, c.tunnelPass);
    if (!c.socksIp.empty()) {
      EXPECT_EQ(sock.SocksPort, std::to_string(c.proxy.port));
      EXPECT_EQ(sock.SocksType, c.type);
      EXPECT_EQ(sock.SocksResolver, c.resolver);
    }
    if (!c.tunnelIp.empty()) {
      EXPECT_EQ(sock.HTTPTunnelPort, std::to_string(c.proxy.port));
    }
  }
}

// Check: every protocol client reading a hostile peer on loopback ends with
// a failure and bounded memory: an endless header line, endless headers,
// endless chunked bodies, endless interim responses, endless SMTP and FTP
// greetings, an endless FTP listing and an endless POP3 message; sizes that
// do not parse fail; a head trickled in one byte at a time ends at the
// time-out however often bytes come, and so does a whole transfer (an HTTP
// body, a POP3 message, an FTP listing or file) that trickles; a TLS
// handshake with a silent server or one that trickles ends at the time-out;
// the one-call body limit holds and can be raised; an HTTP time-out of no
// time, which would leave an endless body no end, is refused.
#include "scriptlib/net/FtpSend.h"
#include "scriptlib/net/HttpSend.h"
#include "scriptlib/net/Pop3Send.h"
#include "scriptlib/net/SmtpSend.h"

#include "ScriptedFtpPeer.h"
#include "ScriptedTcpPeer.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

using namespace scriptlib;

namespace {

// More than any bound lets through: a flood that reaches it was never cut.
constexpr size_t kFloodCap = size_t(2) << 30;

// Sends `head`, then `unit` again and again until the client goes away or
// kFloodCap bytes went out. True when the client went away first.
bool Flood(int fd, const std::string& head, const std::string& unit) {
  size_t sent = 0;
  if (!head.empty() && ::send(fd, head.data(), head.size(), MSG_NOSIGNAL) < 0) return true;
  std::string block;
  while (block.size() < 65536) block += unit;
  while (sent < kFloodCap) {
    ssize_t n = ::send(fd, block.data(), block.size(), MSG_NOSIGNAL);
    if (n <= 0) return true;
    sent += size_t(n);
  }
  return false;
}

// Reads a request head up to its empty line.
void ReadRequest(PeerConnection& c) {
  std::string line;
  while (c.ReadLine(line) && !line.empty()) {}
}

// Waits for the client to close the connection; false when it did not
// within the peer's own patience (the receive time-out of TcpPeer).
bool ClientCloses(PeerConnection& c) {
  char chunk[4096];
  for (;;) {
    ssize_t n = ::recv(c.fd, chunk, sizeof chunk, 0);
    if (n == 0) return true;
    if (n < 0) return errno == ECONNRESET;
  }
}

// A POP3 server that takes any log-on and answers "RETR 1" with `retr`.
std::function<void(PeerConnection&)> Pop3Dialogue(std::function<void(PeerConnection&)> retr) {
  return [retr](PeerConnection& conn) {
    conn.Send("+OK ready\r\n");
    std::string line;
    while (conn.ReadLine(line)) {
      if (line == "CAPA") conn.Send("-ERR\r\n");
      else if (line == "STAT") conn.Send("+OK 1 10\r\n");
      else if (line == "RETR 1") return retr(conn);
      else conn.Send("+OK\r\n");
    }
  };
}

void Aim(TPOP3Send& pop, const std::string& port) {
  pop.TargetHost = "127.0.0.1";
  pop.TargetPort = port;
  pop.UserName = "u";
  pop.Password = "p";
}

// The user and password the FtpPeer lets in.
void Aim(TFTPSend& ftp, const std::string& port) {
  ftp.TargetHost = "127.0.0.1";
  ftp.TargetPort = port;
  ftp.UserName = "ann";
  ftp.Password = "pw";
}

// One byte of `bytes` every kTrickleMs until all went or the client went
// away; `sent` counts them.
constexpr int kTrickleMs = 50;
void Trickle(int fd, const std::string& bytes, std::atomic<size_t>& sent) {
  for (char b : bytes) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kTrickleMs));
    if (::send(fd, &b, 1, MSG_NOSIGNAL) != 1) return;
    ++sent;
  }
}

}  // namespace

// ---- whole transfers --------------------------------------------------------------------------

// Every byte comes well within the one-second time-out of a read, so only
// a deadline for the transfer as a whole ends it: 200 bytes would take ten
// seconds, and the client must give up after about one.
TEST(HostileTransfers, ATrickledTransferEndsNearItsDeadline) {
  constexpr int32_t kTimeout = 1000;
  constexpr size_t kWorth = 200;
  constexpr size_t kMostSent = 3 * kTimeout / kTrickleMs;  // three seconds' worth
  std::string chunks, lines;
  while (chunks.size() < kWorth) chunks += "1\r\nc\r\n";
  while (lines.size() < kWorth) lines += "line\r\n";
  enum Kind { Http, Pop3, FtpListing, FtpFile };
  const struct {
    const char* what;
    Kind kind;
    std::string head, trickled;  // sent at once, then a byte at a time
  } cases[] = {
      {"HTTP sized body", Http, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kWorth) + "\r\n\r\n",
       std::string(kWorth, 's')},
      {"HTTP chunked body", Http, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", chunks},
      {"POP3 message", Pop3, "+OK\r\n", lines + ".\r\n"},
      {"FTP listing", FtpListing, "", kListing},
      {"FTP file", FtpFile, "", std::string(kWorth, 'f')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::atomic<size_t> sent{0};
    bool ok = true;
    if (c.kind == Http) {
      TcpPeer peer([&](PeerConnection& conn) {
        ReadRequest(conn);
        conn.Send(c.head);
        Trickle(conn.fd, c.trickled, sent);
      });
      THTTPSend http;
      http.Timeout = kTimeout;
      ok = http.HTTPMethod("GET", "http://127.0.0.1:" + peer.Port() + "/");
      http.Sock()->CloseSocket();
    } else if (c.kind == Pop3) {
      TcpPeer peer(Pop3Dialogue([&](PeerConnection& conn) {
        conn.Send(c.head);
        Trickle(conn.fd, c.trickled, sent);
      }));
      TPOP3Send pop;
      Aim(pop, peer.Port());
      pop.Timeout = kTimeout;
      EXPECT_TRUE(pop.Login()) << pop.ResultString();
      ok = pop.Retr(1);
      pop.Sock()->CloseSocket();
    } else {
      FtpPeer server;
      server.trickleMs = kTrickleMs;
      server.download = c.trickled;
      TcpPeer peer(server.Dialogue());
      TFTPSend ftp;
      Aim(ftp, peer.Port());
      ftp.Timeout = kTimeout;
      EXPECT_TRUE(ftp.Login()) << ftp.ResultString;
      ok = c.kind == FtpListing ? ftp.List("", false) : ftp.RetrieveFile("a.bin", false);
      ftp.Sock()->CloseSocket();
      peer.Join();
      sent = server.trickled.load();
    }
    EXPECT_FALSE(ok);
    EXPECT_GT(sent.load(), 0u);
    EXPECT_LT(sent.load(), kMostSent);
  }
}

// ---- HTTP -------------------------------------------------------------------------------------

TEST(HostileHttp, EndlessHeadsAndBodiesFail) {
  const struct {
    const char* what;
    std::string head, unit;
  } cases[] = {
      {"endless header line", "HTTP/1.1 200 OK\r\nX-Long: ", "a"},
      {"endless header lines", "HTTP/1.1 200 OK\r\n", "X-More: yes\r\n"},
      {"endless interim responses", "", "HTTP/1.1 100 Continue\r\n\r\n"},
      {"endless chunked body", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
       "1000\r\n" + std::string(4096, 'b') + "\r\n"},
      {"endless body to the end", "HTTP/1.0 200 OK\r\n\r\n", "c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::atomic<bool> cutOff{false};
    TcpPeer peer([&](PeerConnection& conn) {
      ReadRequest(conn);
      cutOff = Flood(conn.fd, c.head, c.unit);
    });
    classes::TStringList response;
    EXPECT_FALSE(HttpGetText("http://127.0.0.1:" + peer.Port() + "/", &response));
    peer.Join();
    EXPECT_TRUE(cutOff);
    EXPECT_EQ(response.Count(), 0);
  }
}

TEST(HostileHttp, SizesThatDoNotParseFail) {
  const struct {
    const char* response;
    bool ok;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", true},
      {"HTTP/1.1 200 OK\r\nContent-Length: abc\r\n\r\nhello", false},
      {"HTTP/1.1 200 OK\r\nContent-Length: 5x\r\n\r\nhello", false},
      {"HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\nhello", false},
      {"HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\nhello", false},
      {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\nhello!", false},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;ext=1\r\nhello\r\n0\r\n\r\n", true},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nhello\r\n0\r\n\r\n", false},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n\r\nhello\r\n0\r\n\r\n", false},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhelloXX\r\n0\r\n\r\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.response);
    TcpPeer peer([&](PeerConnection& conn) {
      ReadRequest(conn);
      conn.Send(c.response);
    });
    classes::TStringList response;
    EXPECT_EQ(HttpGetText("http://127.0.0.1:" + peer.Port() + "/", &response), c.ok);
    EXPECT_EQ(response.Text(), c.ok ? "hello\r\n" : "");
  }
}

TEST(HostileHttp, TheOneCallBodyLimitHoldsAndCanBeRaised) {
  struct Restore {
    int64_t before = OneCallBodyLimit();
    ~Restore() { SetOneCallBodyLimit(before); }
  } restore;
  const std::string body(3 << 20, 'z');
  for (int64_t limit : {int64_t(1) << 20, int64_t(4) << 20}) {
    SCOPED_TRACE(limit);
    SetOneCallBodyLimit(limit);
    TcpPeer peer([&](PeerConnection& conn) {
      ReadRequest(conn);
      conn.Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    });
    classes::TMemoryStream into;
    EXPECT_EQ(HttpGetBinary("http://127.0.0.1:" + peer.Port() + "/", &into), limit > int64_t(body.size()));
    EXPECT_EQ(into.Size(), limit > int64_t(body.size()) ? int64_t(body.size()) : 0);
  }
}

// One byte every 100 ms keeps every read within a one-second time-out; the
// head as a whole must still come within it.
TEST(HostileHttp, AHeadTrickledInEndsAtTheTimeOut) {
  constexpr int kBytes = 100;  // ten seconds' worth
  std::atomic<int> sent{0};
  TcpPeer peer([&](PeerConnection& conn) {
    ReadRequest(conn);
    conn.Send("HTTP/1.1 200 OK\r\nX-Slow: ");
    for (; sent < kBytes; ++sent) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (::send(conn.fd, "a", 1, MSG_NOSIGNAL) != 1) break;
    }
  });
  THTTPSend http;
  http.Timeout = 1000;
  EXPECT_FALSE(http.HTTPMethod("GET", "http://127.0.0.1:" + peer.Port() + "/"));
  http.Sock()->CloseSocket();
  peer.Join();
  EXPECT_LT(sent.load(), kBytes);
}

// A server that sends an endless body at 128 KB a second, faster than any
// pace a transfer must keep, is cut off only by the end a whole transfer
// has at 20 times the time-out. A time-out of 0 ms or less would switch
// that end off: it is refused before anything is sent, every time. The
// server stops by itself after a few seconds' worth, which a client that
// read on would take as the body's end.
TEST(HostileHttp, ATimeOutOfNoTimeIsRefused) {
  constexpr size_t kPiece = 16 * 1024, kMostPieces = 3 * 8;  // three seconds' worth
  for (int32_t timeout : {-1, -90000, 0}) {
    SCOPED_TRACE(timeout);
    THTTPSend http;
    http.Timeout = timeout;
    for (int call = 0; call < 2; ++call) {  // the same object, asked again
      std::atomic<bool> asked{false};
      std::atomic<size_t> pieces{0};
      TcpPeer peer([&](PeerConnection& conn) {
        ReadRequest(conn);
        if (!(asked = !conn.received.empty())) return;
        conn.Send("HTTP/1.0 200 OK\r\n\r\n");
        const std::string piece(kPiece, 'e');
        for (; pieces < kMostPieces; ++pieces) {
          if (::send(conn.fd, piece.data(), piece.size(), MSG_NOSIGNAL) <= 0) return;
          std::this_thread::sleep_for(std::chrono::milliseconds(125));
        }
      });
      const bool ok = http.HTTPMethod("GET", "http://127.0.0.1:" + peer.Port() + "/");
      // A client that never came leaves the server waiting for a connection.
      int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      ConnectLoopback(fd, uint16_t(std::stoi(peer.Port())));
      ::close(fd);
      peer.Join();
      EXPECT_FALSE(ok);
      EXPECT_FALSE(asked.load());
      EXPECT_EQ(pieces.load(), 0u);
      EXPECT_EQ(http.Document()->Size(), 0);
      EXPECT_NE(http.ResultString.find("time-out"), std::string::npos) << http.ResultString;
    }
  }
}

// ---- mail -------------------------------------------------------------------------------------

TEST(HostileMail, AnEndlessSmtpGreetingFails) {
  std::atomic<bool> cutOff{false};
  TcpPeer peer([&](PeerConnection& conn) { cutOff = Flood(conn.fd, "", "220-greetings\r\n"); });
  TSMTPSend smtp;
  smtp.TargetHost = "127.0.0.1";
  smtp.TargetPort = peer.Port();
  EXPECT_FALSE(smtp.Login());
  smtp.Sock()->CloseSocket();
  peer.Join();
  EXPECT_TRUE(cutOff);
  EXPECT_LE(smtp.FullResult()->Count(), 1000);
}

TEST(HostileMail, AnEndlessPop3MessageFails) {
  std::atomic<bool> cutOff{false};
  TcpPeer peer(Pop3Dialogue(
      [&](PeerConnection& conn) { cutOff = Flood(conn.fd, "+OK\r\n", std::string(60000, 'm') + "\r\n"); }));
  TPOP3Send pop;
  Aim(pop, peer.Port());
  ASSERT_TRUE(pop.Login()) << pop.ResultString();
  EXPECT_FALSE(pop.Retr(1));
  pop.Sock()->CloseSocket();
  peer.Join();
  EXPECT_TRUE(cutOff);
  EXPECT_NE(pop.ResultString().find("larger than"), std::string::npos) << pop.ResultString();
}

// A server that takes the connection and never answers the handshake.
TEST(HostileMail, ASilentTlsHandshakeEndsAtTheTimeOut) {
  const struct {
    const char* what;
    bool smtp;
  } cases[] = {{"SMTP", true}, {"POP3", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::atomic<bool> closedByClient{false};
    TcpPeer peer([&](PeerConnection& conn) { closedByClient = ClientCloses(conn); });
    if (c.smtp) {
      TSMTPSend smtp;
      smtp.TargetHost = "127.0.0.1";
      smtp.TargetPort = peer.Port();
      smtp.FullSSL = true;
      smtp.Timeout = 1000;
      EXPECT_FALSE(smtp.Login());
      smtp.Sock()->CloseSocket();
    } else {
      TPOP3Send pop;
      pop.TargetHost = "127.0.0.1";
      pop.TargetPort = peer.Port();
      pop.FullSSL = true;
      pop.Timeout = 1000;
      EXPECT_FALSE(pop.Login());
      pop.Sock()->CloseSocket();
    }
    peer.Join();
    EXPECT_TRUE(closedByClient);
  }
}

// A server whose first TLS record is announced whole and then comes a byte
// at a time: each byte is within the time-out of a read, the handshake as a
// whole is not.
TEST(HostileMail, ATrickledTlsHandshakeEndsAtTheTimeOut) {
  std::atomic<size_t> sent{0};
  TcpPeer peer([&](PeerConnection& conn) {
    conn.Send(std::string("\x16\x03\x03\x40\x00", 5));
    Trickle(conn.fd, std::string(200, 'h'), sent);
  });
  TTCPBlockSocket s;
  s.SetTimeout(1000);
  s.Connect("127.0.0.1", peer.Port());
  ASSERT_EQ(s.LastError(), 0);
  s.SSLDoConnect();
  EXPECT_EQ(s.LastError(), sockerr::WSAESSL);
  s.CloseSocket();
  peer.Join();
  EXPECT_GT(sent.load(), 0u);
  EXPECT_LT(sent.load(), size_t(3 * 1000 / kTrickleMs));
}

// ---- FTP --------------------------------------------------------------------------------------

TEST(HostileFtp, AnEndlessGreetingFails) {
  std::atomic<bool> cutOff{false};
  TcpPeer peer([&](PeerConnection& conn) { cutOff = Flood(conn.fd, "", "220-welcome\r\n"); });
  TFTPSend ftp;
  ftp.TargetHost = "127.0.0.1";
  ftp.TargetPort = peer.Port();
  EXPECT_FALSE(ftp.Login());
  ftp.Sock()->CloseSocket();
  peer.Join();
  EXPECT_TRUE(cutOff);
}

TEST(HostileFtp, AnEndlessListingFails) {
  FtpPeer server;
  server.endlessListing = true;
  TcpPeer peer(server.Dialogue());
  TFTPSend ftp;
  Aim(ftp, peer.Port());
  ftp.PassiveMode = true;
  ASSERT_TRUE(ftp.Login()) << ftp.ResultString;
  EXPECT_FALSE(ftp.List("", false));
  EXPECT_NE(ftp.ResultString.find("sent more than"), std::string::npos) << ftp.ResultString;
  ftp.Sock()->CloseSocket();
}

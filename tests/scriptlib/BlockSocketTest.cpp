// Check: the blocking sockets against peers on loopback — exact bytes of
// strings, lines, integers and blocks over TCP, timeouts and refused
// connections as LastError (and as exceptions with RaiseExcept), a UDP
// exchange that answers whoever sent, a listener that accepts, a SOCKS 5
// proxy with a login, TLS whose certificate and name are checked, and a
// wait on the main thread that runs the calls queued for it meanwhile (the
// socket and its client in use, a socket closed by such a call ending the
// wait), and a connect nobody answers that ends at the time-out, and a TLS
// accept of a client that says nothing that ends at it too.
#include "scriptlib/net/BlockSocket.h"
#include "scriptlib/net/HttpSend.h"

#include "classes/ClassesUnit.h"
#include "classes/WaitPins.h"
#include "platform/MainThreadQueue.h"

#include "LoopbackSocket.h"
#include "SelfSignedCert.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

using namespace scriptlib;

namespace {

// Accepts one connection and runs `talk` on it on a thread of its own.
class Peer {
 public:
  explicit Peer(std::function<void(int)> talk) {
    listener_ = BoundLoopbackSocket(SOCK_STREAM, port_);
    ::listen(listener_, 1);
    thread_ = std::thread([this, talk] {
      // A test that never connects does not hang here.
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 10000) != 1) return;
      int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      timeval tv{10, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      talk(fd);
      ::close(fd);
    });
  }
  ~Peer() {
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
  }
  std::string Port() const { return std::to_string(port_); }

 private:
  uint16_t port_ = 0;
  int listener_ = -1;
  std::thread thread_;
};

// Sends back every byte until the client closes.
void Echo(int fd) {
  char chunk[4096];
  ssize_t n;
  while ((n = ::recv(fd, chunk, sizeof chunk, 0)) > 0) ::send(fd, chunk, size_t(n), MSG_NOSIGNAL);
}

std::string ReadExactly(int fd, size_t n) {
  std::string out;
  char c;
  while (out.size() < n && ::recv(fd, &c, 1, 0) == 1) out += c;
  return out;
}

TEST(BlockSocket, TcpCarriesExactBytesEachWay) {
  Peer peer(Echo);
  TTCPBlockSocket s;
  s.Connect("127.0.0.1", peer.Port());
  ASSERT_EQ(s.LastError(), 0) << s.LastErrorDesc();
  EXPECT_EQ(s.GetRemoteSinIP(), "127.0.0.1");
  EXPECT_EQ(std::to_string(s.GetRemoteSinPort()), peer.Port());

  std::string binary("a\0b\xff\r\n", 6);
  s.SendString("first line\r\nsecond\r\n" + binary);
  EXPECT_EQ(s.RecvString(5000), "first line");
  EXPECT_EQ(s.RecvTerminated(5000, "\r\n"), "second");
  EXPECT_EQ(s.RecvBufferStr(6, 5000), binary);

  s.SendInteger(-2);
  s.SendBlock(std::string("blk\0x", 5));
  s.SendByte(0x7F);
  EXPECT_EQ(s.RecvInteger(5000), -2);
  EXPECT_EQ(s.RecvBlock(5000), std::string("blk\0x", 5));
  EXPECT_EQ(s.PeekByte(5000), 0x7F);
  EXPECT_EQ(s.RecvByte(5000), 0x7F);
  EXPECT_EQ(s.LastError(), 0);
  EXPECT_EQ(s.SendCounter(), 26 + 4 + 9 + 1);
  EXPECT_EQ(s.RecvCounter(), s.SendCounter());

  // Streams go raw or framed by their length.
  classes::TStringStream out("stream body");
  s.SendStream(&out);
  classes::TStringStream in("");
  s.RecvStream(&in, 5000);
  EXPECT_EQ(in.DataString(), "stream body");
}

TEST(BlockSocket, WireFormOfIntegersAndBlocks) {
  std::string got;
  {
    Peer peer([&](int fd) { got = ReadExactly(fd, 4 + 4 + 3); });
    TTCPBlockSocket s;
    s.Connect("127.0.0.1", peer.Port());
    s.SendInteger(0x01020304);
    s.SendBlock("xyz");
  }
  EXPECT_EQ(got, std::string("\x04\x03\x02\x01\x00\x00\x00\x03xyz", 11));
}

TEST(BlockSocket, LineEndsAndLimits) {
  struct Case {
    bool convert;
    std::string sent;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {false, "a\nb\r\n", {"a\nb"}},
      {true, "a\nb\r\nc\rd\r\n", {"a", "b", "c", "d"}},
  };
  for (const Case& c : cases) {
    Peer peer([&](int fd) {
      ::send(fd, c.sent.data(), c.sent.size(), 0);
      ReadExactly(fd, 1);
    });
    TTCPBlockSocket s;
    s.ConvertLineEnd = c.convert;
    s.Connect("127.0.0.1", peer.Port());
    for (const std::string& line : c.lines) EXPECT_EQ(s.RecvString(5000), line) << c.sent;
    s.SendByte(1);
  }
  // A line longer than MaxLineLength is refused, not held without end.
  Peer peer([](int fd) {
    std::string long_(5000, 'x');
    ::send(fd, long_.data(), long_.size(), 0);
    ReadExactly(fd, 1);
  });
  TTCPBlockSocket s;
  s.MaxLineLength = 100;
  s.Connect("127.0.0.1", peer.Port());
  EXPECT_EQ(s.RecvString(5000), "");
  EXPECT_EQ(s.LastError(), sockerr::WSAENOBUFS);
  s.SendByte(1);
}

TEST(BlockSocket, TimeoutsRefusalsAndExceptions) {
  Peer silent([](int fd) { ReadExactly(fd, 1); });
  TTCPBlockSocket s;
  s.Connect("127.0.0.1", silent.Port());
  EXPECT_EQ(s.RecvString(50), "");
  EXPECT_EQ(s.LastError(), sockerr::WSAETIMEDOUT);
  EXPECT_EQ(s.LastErrorDesc(), "Connection timed out");
  s.SendByte(1);

  // A port nobody listens on.
  uint16_t port = 0;
  int fd = BoundLoopbackSocket(SOCK_STREAM, port);
  ::close(fd);
  TTCPBlockSocket refused;
  refused.Connect("127.0.0.1", std::to_string(port));
  EXPECT_EQ(refused.LastError(), sockerr::WSAECONNREFUSED);
  refused.RaiseExcept = true;
  try {
    refused.Connect("127.0.0.1", std::to_string(port));
    ADD_FAILURE() << "no exception";
  } catch (const script::ScriptError& e) {
    EXPECT_EQ(e.param, "Socket error 10061: Connection refused");
    auto* error = dynamic_cast<ESynapseError*>(
        classes::ResolveHandle(classes::TObjectHandle::FromValue(e.object ? e.object->Handle() : 0)));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->ErrorCode, sockerr::WSAECONNREFUSED);
    EXPECT_EQ(error->ErrorMessage, "Connection refused");
  }

  // Sending without a socket is an error, not a crash.
  TTCPBlockSocket none;
  none.SendString("x");
  EXPECT_EQ(none.LastError(), sockerr::WSAENOTSOCK);
  EXPECT_EQ(TBlockSocket::GetErrorDesc(sockerr::WSAECONNRESET), "Connection reset by peer");
  EXPECT_EQ(TBlockSocket::GetErrorDesc(0), "");
  EXPECT_EQ(TBlockSocket::GetErrorDesc(4242), "Other Winsock error (4242)");
}

TEST(BlockSocket, UdpRepliesGoToTheSender) {
  TUDPBlockSocket server;
  server.Bind("127.0.0.1", "0");
  ASSERT_EQ(server.LastError(), 0);
  std::string port = std::to_string(server.GetLocalSinPort());

  TUDPBlockSocket client;
  client.Connect("127.0.0.1", port);
  client.SendString(std::string("ping\0!", 6));
  ASSERT_EQ(client.LastError(), 0) << client.LastErrorDesc();
  EXPECT_EQ(server.RecvPacket(5000), std::string("ping\0!", 6));
  server.SendString("pong");
  EXPECT_EQ(client.RecvPacket(5000), "pong");
  // Two datagrams stay two packets.
  client.SendString("one");
  client.SendString("two");
  EXPECT_EQ(server.RecvPacket(5000), "one");
  EXPECT_EQ(server.RecvPacket(5000), "two");
  EXPECT_EQ(server.RecvPacket(20), "");
  EXPECT_EQ(server.LastError(), sockerr::WSAETIMEDOUT);

  server.SetMulticastTTL(3);
  EXPECT_EQ(server.MulticastTTL(), 3);
  server.EnableBroadcast(true);
  EXPECT_EQ(server.LastError(), 0);
}

TEST(BlockSocket, ListenerAcceptsAndStatusReportsSteps) {
  TTCPBlockSocket listener;
  listener.Bind("127.0.0.1", "0");
  listener.Listen();
  ASSERT_EQ(listener.LastError(), 0);
  std::string port = std::to_string(listener.GetLocalSinPort());

  std::vector<THookSocketReason> reasons;
  struct Recorder {
    std::vector<THookSocketReason>* to;
    void Status(classes::TObject*, THookSocketReason r, const std::string&) { to->push_back(r); }
  } recorder{&reasons};
  TTCPBlockSocket client;
  client.OnStatus = THookSocketStatus::Bind<&Recorder::Status>(&recorder);
  client.Connect("127.0.0.1", port);
  TTCPBlockSocket served;
  served.SetHandle(listener.Accept());
  ASSERT_EQ(listener.LastError(), 0);
  served.SendString("hello\r\n");
  EXPECT_EQ(client.RecvString(5000), "hello");
  EXPECT_EQ(served.GetRemoteSinPort(), client.GetLocalSinPort());
  for (THookSocketReason r : {HR_ResolvingBegin, HR_SocketCreate, HR_Connect, HR_ReadCount})
    EXPECT_NE(std::find(reasons.begin(), reasons.end(), r), reasons.end()) << int(r);
  // The peer closing ends a read with an error.
  served.CloseSocket();
  EXPECT_EQ(client.RecvString(5000), "");
  EXPECT_EQ(client.LastError(), sockerr::WSAECONNRESET);
}

TEST(BlockSocket, OptionsSetBeforeTheSocketWaitForIt) {
  TUDPBlockSocket s;
  s.SetTTL(7);
  s.SetMulticastTTL(4);
  s.EnableReuse(true);
  EXPECT_EQ(s.TTL(), 0);  // no socket yet, and none made for an option
  s.Bind("127.0.0.1", "0");
  ASSERT_EQ(s.LastError(), 0);
  EXPECT_EQ(s.TTL(), 7);
  EXPECT_EQ(s.MulticastTTL(), 4);
  s.SetTTL(9);  // on the socket now: at once
  EXPECT_EQ(s.TTL(), 9);
  // An option the system refuses on a live socket is an error.
  s.SetSizeRecvBuffer(-1);
  s.SetTTL(-5);
  EXPECT_EQ(s.LastError(), sockerr::WSAEINVAL);
}

TEST(BlockSocket, ConnectsThroughSocks5WithLogin) {
  std::string greeting, login, request;
  Peer proxy([&](int fd) {
    greeting = ReadExactly(fd, 4);
    ::send(fd, "\x05\x02", 2, 0);
    login = ReadExactly(fd, 1 + 1 + 4 + 1 + 6);
    ::send(fd, "\x01\x00", 2, 0);
    request = ReadExactly(fd, 4 + 1 + 12 + 2);
    ::send(fd, "\x05\x00\x00\x01\x7f\x00\x00\x01\x1f\x90", 10, 0);
    Echo(fd);
  });
  TTCPBlockSocket s;
  s.SocksIP = "127.0.0.1";
  s.SocksPort = proxy.Port();
  s.SocksUsername = "user";
  s.SocksPassword = "secret";
  s.Connect("example.test", "8080");
  ASSERT_EQ(s.LastError(), 0) << s.LastErrorDesc();
  EXPECT_TRUE(s.UsingSocks());
  EXPECT_EQ(greeting, std::string("\x05\x02\x00\x02", 4));
  EXPECT_EQ(login, std::string("\x01\x04user\x06secret"));
  EXPECT_EQ(request, std::string("\x05\x01\x00\x03\x0c" "example.test" "\x1f\x90", 19));
  s.SendString("through\r\n");
  EXPECT_EQ(s.RecvString(5000), "through");
}

TEST(BlockSocket, SocksRefusalIsAnError) {
  Peer proxy([](int fd) {
    ReadExactly(fd, 3);
    ::send(fd, "\x05\x00", 2, 0);
    ReadExactly(fd, 10);
    ::send(fd, "\x05\x05\x00\x01\0\0\0\0\0\0", 10, 0);  // connection refused
  });
  TTCPBlockSocket s;
  s.SocksIP = "127.0.0.1";
  s.SocksPort = proxy.Port();
  s.Connect("10.1.2.3", "80");
  EXPECT_EQ(s.LastError(), sockerr::WSAEPROTOCOL);
  EXPECT_EQ(s.SocksLastError(), 5);
  EXPECT_FALSE(s.UsingSocks());
}

TEST(BlockSocket, ConnectsThroughAnHttpTunnel) {
  struct Case {
    std::string reply;
    bool opens;
  };
  const Case cases[] = {
      {"HTTP/1.1 200 Connection established\r\nVia: test\r\n\r\n", true},
      {"HTTP/1.1 407 Proxy Authentication Required\r\n\r\n", false},
      {"SSH-2.0 not a proxy\r\n\r\n", false},
  };
  for (const Case& c : cases) {
    std::string request;
    Peer proxy([&](int fd) {
      while (request.find("\r\n\r\n") == std::string::npos) {
        std::string b = ReadExactly(fd, 1);
        if (b.empty()) return;
        request += b;
      }
      ::send(fd, c.reply.data(), c.reply.size(), 0);
      Echo(fd);
    });
    TTCPBlockSocket s;
    s.HTTPTunnelIP = "127.0.0.1";
    s.HTTPTunnelPort = proxy.Port();
    s.HTTPTunnelUser = "user";
    s.HTTPTunnelPass = "pw";
    s.Connect("target.test", "443");
    EXPECT_EQ(s.LastError() == 0, c.opens) << c.reply;
    EXPECT_EQ(s.HTTPTunnel(), c.opens);
    EXPECT_EQ(request,
              "CONNECT target.test:443 HTTP/1.0\r\nHost: target.test:443\r\n"
              "Proxy-Authorization: Basic dXNlcjpwdw==\r\n\r\n");
    if (c.opens) {
      s.SendString("inside\r\n");
      EXPECT_EQ(s.RecvString(5000), "inside");
    }
  }
}

TEST(BlockSocket, StreamsToTheEndAndStopFlag) {
  Peer peer([](int fd) {
    std::string body = "0123456789" + std::string(70000, 'z');
    ::send(fd, body.data(), body.size(), MSG_NOSIGNAL);
  });
  TTCPBlockSocket s;
  s.Connect("127.0.0.1", peer.Port());
  classes::TStringStream head("");
  s.RecvStreamSize(&head, 5000, 10);
  EXPECT_EQ(head.DataString(), "0123456789");
  classes::TStringStream rest("");
  s.RecvStreamRaw(&rest, 5000);
  EXPECT_EQ(s.LastError(), 0);  // the end of the connection ends the stream
  EXPECT_EQ(rest.DataString(), std::string(70000, 'z'));

  TTCPBlockSocket waiting;
  Peer silent([](int fd) { ReadExactly(fd, 1); });
  waiting.Connect("127.0.0.1", silent.Port());
  waiting.StopFlag = true;
  EXPECT_EQ(waiting.RecvPacket(-1), "");
  EXPECT_EQ(waiting.LastError(), sockerr::WSAESTOPPED);
  EXPECT_FALSE(waiting.StopFlag);  // the flag is taken back once it stopped a wait
  waiting.SendByte(1);
}

// Only the queued call makes the peer answer: the wait ends with the answer
// only if the call ran while it waited.
TEST(BlockSocket, AWaitOnTheMainThreadRunsQueuedCalls) {
  platform::MainThreadQueue& queue = platform::MainQueue();
  ASSERT_TRUE(queue.IsMainThread());
  Peer peer(Echo);
  TTCPBlockSocket s;
  s.Connect("127.0.0.1", peer.Port());
  ASSERT_EQ(s.LastError(), 0);
  bool ran = false;
  queue.Post([&] {
    ran = true;
    s.SendString("ping");
  });
  EXPECT_EQ(s.RecvPacket(5000), "ping");
  EXPECT_TRUE(ran);
  EXPECT_EQ(s.LastError(), 0);
}

// A listener whose queue is full drops further connection requests, as a
// host that never answers does: the connect ends at the time-out instead of
// the system's minutes of retries.
TEST(BlockSocket, AConnectNobodyAnswersEndsAtTheTimeOut) {
  uint16_t port = 0;
  int listener = BoundLoopbackSocket(SOCK_STREAM, port);
  ASSERT_EQ(::listen(listener, 0), 0);
  std::vector<int> queued;
  // Fill the queue: connects that the listener never accepts.
  for (int i = 0; i < 4; ++i) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ConnectLoopback(fd, port);
    queued.push_back(fd);
  }
  TTCPBlockSocket s;
  s.SetTimeout(300);
  auto start = std::chrono::steady_clock::now();
  s.Connect("127.0.0.1", std::to_string(port));
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(s.LastError(), sockerr::WSAETIMEDOUT);
  EXPECT_LT(took, std::chrono::seconds(20));
  for (int fd : queued) ::close(fd);
  ::close(listener);
}

TEST(BlockSocket, NamesAndPortsResolve) {
  TTCPBlockSocket s;
  EXPECT_EQ(s.ResolveName("127.0.0.1"), "127.0.0.1");
  EXPECT_EQ(s.ResolvePort("8080"), 8080);
  EXPECT_EQ(s.ResolvePort("http"), 80);
  EXPECT_EQ(s.ResolveName("no-such-host.invalid"), "");
  EXPECT_EQ(s.LastError(), sockerr::WSAHOST_NOT_FOUND);
  classes::TStringList ips;
  ips.Add("stale");
  s.ResolveNameToIP("127.0.0.1", &ips);
  EXPECT_EQ(ips.Text(), "127.0.0.1\r\n");
  EXPECT_FALSE(s.LocalName().empty());
}

// ---- TLS -------------------------------------------------------------------------------------

// A self-signed certificate for "localhost" with its key, as PEM files in
// a folder of their own.
struct CertFiles {
  std::filesystem::path dir;
  std::string cert, key;
  CertFiles() {
    std::string templ = (std::filesystem::temp_directory_path() / "cv_tls_XXXXXX").string();
    EXPECT_NE(::mkdtemp(templ.data()), nullptr);
    dir = templ;
    cert = (dir / "cert.pem").string();
    key = (dir / "key.pem").string();
    SelfSignedCert own;
    FILE* f = std::fopen(cert.c_str(), "w");
    PEM_write_X509(f, own.cert);
    std::fclose(f);
    f = std::fopen(key.c_str(), "w");
    PEM_write_PrivateKey(f, own.key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(f);
  }
  ~CertFiles() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

TEST(BlockSocket, TlsChecksCertificateAndName) {
  CertFiles files;
  struct Case {
    const char* host;
    bool trust;
    bool verify;
    bool connects;
  };
  const Case cases[] = {
      {"localhost", true, true, true},    // trusted and named
      {"localhost", false, true, false},  // no one vouches for it
      {"127.0.0.1", true, true, false},   // not the name it carries
      {"127.0.0.1", false, false, true},  // checking turned off
  };
  for (const Case& c : cases) {
    TTCPBlockSocket listener;
    listener.Bind("127.0.0.1", "0");
    listener.Listen();
    std::string port = std::to_string(listener.GetLocalSinPort());
    std::string served;
    std::thread server([&] {
      TTCPBlockSocket conn;
      conn.SetHandle(listener.Accept());
      conn.SSL()->CertificateFile = files.cert;
      conn.SSL()->PrivateKeyFile = files.key;
      if (conn.SSLAcceptConnection()) {
        served = conn.RecvString(5000);
        conn.SendString("secure " + served + "\r\n");
        conn.RecvPacket(5000);  // until the client closes
      }
    });
    TTCPBlockSocket client;
    if (c.trust) client.SSL()->TrustCertificateFile = files.cert;
    client.SSL()->VerifyCert = c.verify;
    client.Connect(c.host, port);
    ASSERT_EQ(client.LastError(), 0) << c.host;
    client.SSLDoConnect();
    EXPECT_EQ(client.LastError() == 0, c.connects) << c.host << " " << client.SSL()->LastErrorDesc();
    if (c.connects) {
      EXPECT_TRUE(client.SSL()->SSLEnabled());
      EXPECT_EQ(client.SSL()->GetPeerName(), "localhost");
      EXPECT_EQ(client.SSL()->GetPeerFingerprint().size(), 16u);
      client.SendString("hi\r\n");
      EXPECT_EQ(client.RecvString(5000), "secure hi");
    } else {
      EXPECT_FALSE(client.SSL()->SSLEnabled());
      EXPECT_FALSE(client.SSL()->LastErrorDesc().empty());
    }
    client.CloseSocket();
    server.join();
  }
}

// Certificates, keys and trust given as PEM text instead of files.
TEST(BlockSocket, TlsTakesPemText) {
  CertFiles files;
  auto read = [](const std::string& path) {
    std::string text;
    FILE* f = std::fopen(path.c_str(), "r");
    char chunk[4096];
    size_t n;
    while (f && (n = std::fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, n);
    if (f) std::fclose(f);
    return text;
  };
  TTCPBlockSocket listener;
  listener.Bind("127.0.0.1", "0");
  listener.Listen();
  std::string port = std::to_string(listener.GetLocalSinPort());
  std::thread server([&] {
    TTCPBlockSocket conn;
    conn.SetHandle(listener.Accept());
    conn.SSL()->Certificate = read(files.cert);
    conn.SSL()->PrivateKey = read(files.key);
    if (conn.SSLAcceptConnection()) conn.SendString("ok\r\n");
    conn.RecvPacket(5000);
  });
  TTCPBlockSocket client;
  client.SSL()->TrustCertificate = read(files.cert);
  client.Connect("localhost", port);
  client.SSLDoConnect();
  EXPECT_EQ(client.LastError(), 0) << client.SSL()->LastErrorDesc();
  EXPECT_EQ(client.RecvString(5000), "ok");
  EXPECT_NE(client.SSL()->GetPeerSubject().find("CN=localhost"), std::string::npos);
  EXPECT_FALSE(client.SSL()->GetSSLVersion().empty());
  client.CloseSocket();
  server.join();
}

// A client that connects and never starts its handshake, or starts it and
// then sends a byte now and then: the server's accept ends at its socket's
// time-out instead of holding the thread that serves.
TEST(BlockSocket, ATlsAcceptWithASilentOrTricklingClientEndsAtTheTimeOut) {
  CertFiles files;
  for (bool trickle : {false, true}) {
    SCOPED_TRACE(trickle ? "trickling" : "silent");
    TTCPBlockSocket listener;
    listener.Bind("127.0.0.1", "0");
    listener.Listen();
    std::atomic<bool> done{false};
    std::thread client([&, port = listener.GetLocalSinPort()] {
      int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      ConnectLoopback(fd, uint16_t(port));
      // A client hello's record header announcing more than ever comes.
      if (trickle) ::send(fd, "\x16\x03\x01\x40\x00", 5, MSG_NOSIGNAL);
      for (int k = 0; k < 200 && !done; ++k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (trickle) ::send(fd, "h", 1, MSG_NOSIGNAL);
      }
      ::close(fd);
    });
    TTCPBlockSocket conn;
    conn.SetHandle(listener.Accept());
    conn.SetTimeout(500);
    conn.SSL()->CertificateFile = files.cert;
    conn.SSL()->PrivateKeyFile = files.key;
    auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(conn.SSLAcceptConnection());
    auto took = std::chrono::steady_clock::now() - started;
    done = true;
    client.join();
    EXPECT_EQ(conn.LastError(), sockerr::WSAESSL);
    EXPECT_NE(conn.SSL()->LastErrorDesc().find("did not end"), std::string::npos) << conn.SSL()->LastErrorDesc();
    EXPECT_LT(took, std::chrono::seconds(5));
  }
}

TEST(BlockSocket, OldProtocolsAndSwitchedOffTlsAreRefused) {
  Peer peer([](int fd) { ReadExactly(fd, 1); });
  TTCPBlockSocket s;
  s.Connect("127.0.0.1", peer.Port());
  for (TSSLType t : {LT_SSLv2, LT_SSLv3, LT_SSHv2}) {
    s.SSL()->SSLType = t;
    s.SSLDoConnect();
    EXPECT_EQ(s.LastError(), sockerr::WSAESSL) << int(t);
    EXPECT_EQ(s.SSL()->LastErrorDesc(), "SSL type not supported");
  }
  TSSLNone none;
  none.SetSocket(&s);
  EXPECT_FALSE(none.Connect());
  s.SendByte(1);
}

TEST(BlockSocket, LayerMadeForAFreedSocketForgetsIt) {
  TCustomSSL layer;
  {
    TTCPBlockSocket s;
    layer.SetSocket(&s);
    EXPECT_EQ(layer.Socket(), &s);
  }
  EXPECT_EQ(layer.Socket(), nullptr);
  EXPECT_FALSE(layer.Connect());
  EXPECT_EQ(layer.LastErrorDesc(), "The socket is not connected");
}

// A peer that says nothing and waits for the client to go.
void Silent(int fd) {
  char c;
  while (::recv(fd, &c, 1, 0) > 0) {
  }
}

// A call the wait runs from the queue may close the socket: the wait ends
// with WSAECONNABORTED instead of polling a number that another file (here
// a pipe with a line in it) may have taken meanwhile. While it waits, the
// socket is in use, so a script's Free of it from such a call is refused.
TEST(BlockSocket, AQueuedCallThatClosesTheSocketEndsItsWait) {
  platform::MainThreadQueue& queue = platform::MainQueue();
  ASSERT_TRUE(queue.IsMainThread());
  Peer peer(Silent);
  TTCPBlockSocket s;
  s.Connect("127.0.0.1", peer.Port());
  ASSERT_EQ(s.LastError(), 0);
  const int number = s.Handle();
  int ends[2] = {-1, -1};
  bool inWait = false;
  queue.Post([&] {
    inWait = classes::InWait(&s);
    s.CloseSocket();
    ASSERT_EQ(::pipe(ends), 0);
    if (ends[0] != number) {
      ASSERT_EQ(::dup2(ends[0], number), number);
      ::close(ends[0]);
      ends[0] = number;
    }
    ASSERT_EQ(::write(ends[1], "not yours\r\n", 11), 11);
  });
  EXPECT_EQ(s.RecvString(5000), "");
  EXPECT_EQ(s.LastError(), sockerr::WSAECONNABORTED);
  EXPECT_TRUE(inWait);
  EXPECT_FALSE(classes::InWait(&s));
  ::close(ends[0]);
  ::close(ends[1]);
}

// The client a socket serves is in use with it while the socket waits.
TEST(BlockSocket, AWaitKeepsTheClientItServesInUse) {
  platform::MainThreadQueue& queue = platform::MainQueue();
  ASSERT_TRUE(queue.IsMainThread());
  Peer peer(Silent);
  THTTPSend http;
  http.Timeout = 5000;
  bool socketInWait = false, clientInWait = false;
  queue.Post([&] {
    socketInWait = classes::InWait(http.Sock());
    clientInWait = classes::InWait(&http);
    http.Sock()->StopFlag = true;
  });
  EXPECT_FALSE(http.HTTPMethod("GET", "http://127.0.0.1:" + peer.Port() + "/"));
  EXPECT_TRUE(socketInWait);
  EXPECT_TRUE(clientInWait);
  EXPECT_FALSE(classes::InWait(&http));
  EXPECT_FALSE(classes::InWait(http.Sock()));
}

}  // namespace

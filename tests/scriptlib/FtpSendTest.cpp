// Check: the FTP client against a scripted server on loopback — the
// commands it sends in order (log-on, features, types, passive and active
// data set-up, transfers, directory commands, log-out), the bytes that
// cross the data connection both ways, the listing parsed into entries
// (Unix and MS-DOS lines, unknown lines kept apart), a passive reply that
// names another host, the password kept out of the status hook, and no
// log-on where TLS was asked for and the server has none or is not trusted;
// files retrieved and stored straight to and from disk, the memory they
// take independent of their size, and a retrieve that breaks off leaving
// the old file whole.
#include "scriptlib/net/FtpSend.h"

#include "rtl/DateTime.h"

#include "InChildProcess.h"
#include "ScriptedFtpPeer.h"
#include "TempDirTest.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>

using namespace scriptlib;

namespace {

struct Statuses {
  std::vector<std::string> lines;
  void On(classes::TObject*, bool response, const std::string& value) {
    lines.push_back((response ? "< " : "> ") + value);
  }
};

// The server, and the log-on the scripted server takes.
void Aim(TFTPSend& ftp, const std::string& host, const std::string& port) {
  ftp.TargetHost = host;
  ftp.TargetPort = port;
  ftp.UserName = "ann";
  ftp.Password = "pw";
  ftp.Timeout = 10000;
}

}  // namespace

class FtpSend : public TempDirTest {};

TEST_F(FtpSend, PassiveSessionCommandsAndBytes) {
  FtpPeer server;
  server.download = std::string("a\0b\r\nc\n", 7);
  server.pasvHost = "10,9,8,7";  // must not send the client elsewhere
  TcpPeer peer(server.Dialogue());
  TFTPSend ftp;
  Statuses statuses;
  ftp.OnStatus = TFTPStatus::Bind<&Statuses::On>(&statuses);
  Aim(ftp, "127.0.0.1", peer.Port());
  ASSERT_TRUE(ftp.Login()) << ftp.ResultString;
  EXPECT_TRUE(ftp.CanResume);
  EXPECT_EQ(ftp.FullResult()->Text(), "200 type\r\n");

  ASSERT_TRUE(ftp.List("/pub", false)) << ftp.ResultString;
  EXPECT_EQ(ftp.DataIP, "127.0.0.1");
  TFTPList& list = *ftp.FtpList();
  ASSERT_EQ(list.Count(), 5);
  struct Entry {
    std::string name;
    bool directory;
    int64_t size;
    int year, month, day, hour, minute;
  };
  const Entry expected[] = {{"docs", true, 4096, 2021, 1, 15, 0, 0},
                            {"big file.bin", false, 123456, 2020, 3, 3, 0, 0},
                            {"link", false, 7, 2019, 2, 28, 0, 0},
                            {"Win Dir", true, 0, 2023, 1, 15, 22, 30},
                            {"report.txt", false, 2048, 2024, 2, 1, 9, 5}};
  for (int i = 0; i < 5; ++i) {
    const Entry& e = expected[i];
    EXPECT_EQ(list.Items(i)->FileName, e.name);
    EXPECT_EQ(list.Items(i)->Directory, e.directory) << e.name;
    EXPECT_EQ(list.Items(i)->FileSize, e.size) << e.name;
    EXPECT_DOUBLE_EQ(list.Items(i)->FileTime,
                     rtl::EncodeDate(e.year, e.month, e.day) + rtl::EncodeTime(e.hour, e.minute, 0, 0))
        << e.name;
  }
  EXPECT_EQ(list.Items(0)->Permission, "drwxr-xr-x");
  EXPECT_EQ(list.UnparsedLines()->Text(), "something else\r\n");
  EXPECT_THROW(list.Items(5), std::exception);

  ftp.DirectFile = true;
  ftp.DirectFileName = WidePath("got.bin");
  ASSERT_TRUE(ftp.RetrieveFile("a.bin", false)) << ftp.ResultString;
  std::ifstream got(Path("got.bin"), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(got), {}), server.download);

  ftp.DirectFile = false;
  ftp.DataStream()->Clear();
  ftp.DataStream()->Write("up\0load", 7);
  ASSERT_TRUE(ftp.StoreFile("up.txt", false)) << ftp.ResultString;
  EXPECT_EQ(ftp.GetCurrentDir(), "/pub \"x\"");
  EXPECT_EQ(ftp.FileSize("a.bin"), 7);
  EXPECT_EQ(ftp.FileSize("none"), -1);
  EXPECT_TRUE(ftp.RenameFile("a", "b"));
  EXPECT_TRUE(ftp.CreateDir("new"));
  EXPECT_FALSE(ftp.NoOp());
  EXPECT_EQ(ftp.FTPCommand("DELE x\r\nRMD /"), 0);
  EXPECT_TRUE(ftp.Logout());
  peer.Join();
  EXPECT_EQ(server.stored, std::string("up\0load", 7));
  EXPECT_EQ(server.commands,
            (std::vector<std::string>{"USER ann", "PASS pw", "FEAT", "TYPE I", "TYPE A", "PASV", "LIST /pub",
                                      "TYPE I", "TYPE I", "PASV", "RETR a.bin", "TYPE I", "PASV", "STOR up.txt",
                                      "PWD", "SIZE a.bin", "SIZE none", "RNFR a", "RNTO b", "MKD new", "NOOP",
                                      "QUIT"}));
  for (const std::string& s : statuses.lines) EXPECT_EQ(s.find("pw"), std::string::npos) << s;
  EXPECT_NE(std::find(statuses.lines.begin(), statuses.lines.end(), "> PASS ****"), statuses.lines.end());
}

TEST_F(FtpSend, ActiveModeAndRefusedLogon) {
  FtpPeer server;
  server.download = "active bytes";
  TcpPeer peer(server.Dialogue());
  TFTPSend ftp;
  Aim(ftp, "127.0.0.1", peer.Port());
  ftp.PassiveMode = false;
  ASSERT_TRUE(ftp.Login());
  ASSERT_TRUE(ftp.RetrieveFile("x", false)) << ftp.ResultString;
  std::string bytes(size_t(ftp.DataStream()->Size()), '\0');
  ftp.DataStream()->Read(bytes.data(), int64_t(bytes.size()));
  EXPECT_EQ(bytes, "active bytes");
  ASSERT_TRUE(ftp.List("", true));
  EXPECT_EQ(ftp.FtpList()->Lines()->Text(), "a\r\nb\r\n");
  EXPECT_EQ(ftp.FtpList()->Count(), 0);
  ftp.Logout();
  peer.Join();
  ASSERT_GE(server.commands.size(), 7u);
  EXPECT_EQ(server.commands[5].rfind("PORT 127,0,0,1,", 0), 0u);
  EXPECT_EQ(server.commands[6], "RETR x");

  FtpPeer refusing;
  TcpPeer other(refusing.Dialogue());
  TFTPSend wrong;
  wrong.TargetHost = "127.0.0.1";
  wrong.TargetPort = other.Port();
  wrong.UserName = "ann";
  wrong.Password = "secret";
  EXPECT_FALSE(wrong.Login());
  EXPECT_EQ(wrong.ResultCode, 530);
  EXPECT_EQ(wrong.ResultString.find("secret"), std::string::npos);
  wrong.Logout();
}

TEST(FtpSendNames, EncodedAndDecodedFileNames) {
  TFTPSend ftp;
  ftp.IsUTF8Filenames = true;
  const rtl::WideString name = u"caf\u00e9 \u65e5";
  EXPECT_EQ(ftp.EncodedFileName(name), "caf\xC3\xA9 \xE6\x97\xA5");
  EXPECT_EQ(ftp.DecodedFileName("caf\xC3\xA9 \xE6\x97\xA5"), name);
}

TEST(FtpSendTls, NoLogOnWhereTlsWasAskedAndNotHad) {
  // A server without TLS: the log-on is not sent in the clear instead.
  FtpPeer plain;
  TcpPeer first(plain.Dialogue());
  TFTPSend ftp;
  Aim(ftp, "127.0.0.1", first.Port());
  ftp.AutoTLS = true;
  EXPECT_FALSE(ftp.Login());
  EXPECT_FALSE(ftp.IsTLS);
  ftp.Logout();
  first.Join();
  EXPECT_EQ(plain.commands, (std::vector<std::string>{"AUTH TLS", "QUIT"}));

  // A server whose certificate is not trusted.
  bool handshake = true;
  TcpPeer second([&](PeerConnection& c) {
    c.Send("220 ready\r\n");
    std::string line;
    if (c.ReadLine(line) && line == "AUTH TLS") {
      c.Send("234 go ahead\r\n");
      handshake = c.AcceptTls();
    }
  });
  TFTPSend untrusted;
  Aim(untrusted, "localhost", second.Port());
  untrusted.AutoTLS = true;
  EXPECT_FALSE(untrusted.Login());
  EXPECT_FALSE(untrusted.IsTLS);
  EXPECT_NE(untrusted.ResultString.find("TLS with localhost failed"), std::string::npos) << untrusted.ResultString;
  second.Join();
  EXPECT_FALSE(handshake);
  EXPECT_EQ(second.Received(), "AUTH TLS\r\n");
}

namespace {

// The most memory the process has held so far, in bytes.
int64_t PeakMemory() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return int64_t(usage.ru_maxrss) * 1024;
}

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

// The client runs in a child process of its own, so its peak memory counts
// only what the transfers add to what it started with.
TEST_F(FtpSend, FilesGoStraightToAndFromDiskWhateverTheirSize) {
  constexpr size_t kSize = size_t(48) << 20;
  constexpr int64_t kMostAdded = int64_t(16) << 20;
  FtpPeer server;
  server.download.resize(kSize);
  for (size_t i = 0; i < kSize; ++i) server.download[i] = char(i * 7 % 251);
  {
    std::ofstream up(Path("up.bin"), std::ios::binary);
    for (size_t i = 0; i < kSize; i += 4096) up.write(server.download.data() + i, 4096);
  }
  TcpPeer peer(server.Dialogue());
  EXPECT_EQ(RunInChildProcess([&] {
              TFTPSend ftp;
              Aim(ftp, "127.0.0.1", peer.Port());
              ASSERT_TRUE(ftp.Login()) << ftp.ResultString;
              const int64_t before = PeakMemory();
              ftp.DirectFile = true;
              ftp.DirectFileName = WidePath("down.bin");
              EXPECT_TRUE(ftp.RetrieveFile("a.bin", false)) << ftp.ResultString;
              ftp.DirectFileName = WidePath("up.bin");
              EXPECT_TRUE(ftp.StoreFile("up.bin", false)) << ftp.ResultString;
              EXPECT_LT(PeakMemory() - before, kMostAdded);
              EXPECT_EQ(ftp.DataStream()->Size(), 0);
              ftp.Logout();
            }),
            0);
  peer.Join();
  EXPECT_TRUE(FileBytes(Path("down.bin")) == server.download);
  EXPECT_TRUE(server.stored == server.download);
}

// The server closes the data connection part way and says so.
TEST_F(FtpSend, ARetrieveThatBreaksOffLeavesTheOldFileWhole) {
  {
    std::ofstream old(Path("kept.txt"), std::ios::binary);
    old << "old content";
  }
  TcpPeer peer([](PeerConnection& c) {
    c.Send("220 ready\r\n");
    std::string line;
    while (c.ReadLine(line)) {
      std::string verb = line.substr(0, line.find(' '));
      if (verb == "USER") c.Send("230 in\r\n");
      else if (verb == "PASV") c.Send("502 no passive\r\n");
      else if (verb == "PORT") {
        int p[6] = {};
        std::sscanf(line.c_str() + 5, "%d,%d,%d,%d,%d,%d", &p[0], &p[1], &p[2], &p[3], &p[4], &p[5]);
        c.Send("200 port\r\n");
        std::string retr;
        if (!c.ReadLine(retr)) return;
        c.Send("150 opening\r\n");
        uint16_t unused = 0;
        int fd = BoundLoopbackSocket(SOCK_STREAM, unused);
        ConnectLoopback(fd, uint16_t(p[4] * 256 + p[5]));
        ::send(fd, "new con", 7, MSG_NOSIGNAL);
        ::close(fd);
        c.Send("426 connection closed; transfer aborted\r\n");
      } else if (verb == "QUIT") {
        c.Send("221 bye\r\n");
        return;
      } else {
        c.Send("200 ok\r\n");
      }
    }
  });
  TFTPSend ftp;
  Aim(ftp, "127.0.0.1", peer.Port());
  ftp.PassiveMode = false;
  ASSERT_TRUE(ftp.Login()) << ftp.ResultString;
  ftp.DirectFile = true;
  ftp.DirectFileName = WidePath("kept.txt");
  EXPECT_FALSE(ftp.RetrieveFile("kept.txt", false));
  ftp.Logout();
  peer.Join();
  EXPECT_EQ(FileBytes(Path("kept.txt")), "old content");
  std::error_code ec;
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir_, ec)) files += entry.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 1u);
}

// Text mode is FTP's: the network's CR LF is the local LF both ways, and
// binary mode moves the bytes as they are.
TEST_F(FtpSend, TextModeTurnsLineEndsBothWays) {
  struct Case {
    bool binary;
    std::string down, up;  // what arrives locally, what the server is sent
  };
  const std::string wire = "x\r\ny\r\n", local = "a\nb\r\nc\n";
  const Case cases[] = {{false, "x\ny\n", "a\r\nb\r\nc\r\n"}, {true, wire, local}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.binary);
    FtpPeer server;
    server.download = wire;
    TcpPeer peer(server.Dialogue());
    TFTPSend ftp;
    Aim(ftp, "127.0.0.1", peer.Port());
    ftp.BinaryMode = c.binary;
    ASSERT_TRUE(ftp.Login()) << ftp.ResultString;
    classes::TMemoryStream down, up;
    up.WriteBuffer(local.data(), int64_t(local.size()));
    up.SetPosition(0);
    EXPECT_TRUE(ftp.RetrieveInto("a.bin", &down)) << ftp.ResultString;
    EXPECT_TRUE(ftp.StoreFrom("up.bin", &up)) << ftp.ResultString;
    ftp.Logout();
    peer.Join();
    EXPECT_EQ(std::string(down.Memory(), size_t(down.Size())), c.down);
    EXPECT_EQ(server.stored, c.up);
  }
}

// Each firewall mode against a scripted FTP proxy: the log-on commands in
// the mode's order, the control and passive data connections to the proxy
// (the server's own name is never looked up), and no password in the
// status texts.
TEST_F(FtpSend, FirewallLogOnModes) {
  struct Case {
    int mode;
    std::string port;
    std::vector<std::string> logOn;
    bool askAccount;  // the proxy answers the last PASS with 332
  };
  const Case cases[] = {
      {0, "21", {"USER fw", "PASS fwpw", "USER ann@files.example.test", "PASS pw"}, false},
      {1, "21", {"USER fw", "PASS fwpw", "SITE files.example.test", "USER ann", "PASS pw"}, false},
      {2, "2121", {"USER fw", "PASS fwpw", "OPEN files.example.test:2121", "USER ann", "PASS pw"}, false},
      {3, "21", {"USER ann@fw@files.example.test", "PASS pw@fwpw"}, false},
      {4, "21", {"USER fw@files.example.test", "PASS fwpw", "USER ann", "PASS pw"}, false},
      {5, "21", {"USER ann@files.example.test fw", "PASS pw", "ACCT fwpw"}, true},
      {6, "21", {"USER fw", "PASS fwpw", "USER ann", "PASS pw"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    std::vector<std::string> commands;
    uint16_t dataPort = 0;
    int dataListener = BoundLoopbackSocket(SOCK_STREAM, dataPort);
    ::listen(dataListener, 1);
    TcpPeer proxy([&](PeerConnection& p) {
      p.Send("220 proxy ready\r\n");
      std::string line;
      size_t passes = 0, lastPass = size_t(std::count_if(c.logOn.begin(), c.logOn.end(),
                                                          [](auto& s) { return s.rfind("PASS", 0) == 0; }));
      while (p.ReadLine(line)) {
        commands.push_back(line);
        std::string verb = line.substr(0, line.find(' '));
        if (verb == "USER") p.Send("331 password\r\n");
        else if (verb == "PASS") p.Send(++passes == lastPass && c.askAccount ? "332 account\r\n" : "230 in\r\n");
        else if (verb == "ACCT") p.Send("230 in\r\n");
        else if (verb == "SITE" || verb == "OPEN") p.Send("200 connected\r\n");
        else if (verb == "TYPE") p.Send("200 type\r\n");
        else if (verb == "PASV")
          p.Send("227 Entering Passive Mode (10,9,8,7," + std::to_string(dataPort / 256) + "," +
                 std::to_string(dataPort % 256) + ")\r\n");
        else if (verb == "LIST") {
          p.Send("150 here\r\n");
          int fd = ::accept(dataListener, nullptr, nullptr);
          const std::string entry = "-rw-r--r-- 1 ann ann 5 Jan 15  2021 a.txt\r\n";
          ::send(fd, entry.data(), entry.size(), MSG_NOSIGNAL);
          ::close(fd);
          p.Send("226 done\r\n");
        } else if (verb == "QUIT") {
          p.Send("221 bye\r\n");
          return;
        } else p.Send("502 no\r\n");
      }
    });
    TFTPSend ftp;
    Aim(ftp, "files.example.test", c.port);
    ftp.FWHost = "127.0.0.1";
    ftp.FWPort = proxy.Port();
    ftp.FWUsername = "fw";
    ftp.FWPassword = "fwpw";
    ftp.FWMode = c.mode;
    Statuses statuses;
    ftp.OnStatus = TFTPStatus::Bind<&Statuses::On>(&statuses);
    EXPECT_TRUE(ftp.Login()) << ftp.ResultString;
    EXPECT_TRUE(ftp.List("", false)) << ftp.ResultString;
    EXPECT_EQ(ftp.FtpList()->Count(), 1);
    ftp.Logout();
    proxy.Join();
    ::close(dataListener);
    ASSERT_GE(commands.size(), c.logOn.size());
    EXPECT_EQ(std::vector<std::string>(commands.begin(), commands.begin() + std::ptrdiff_t(c.logOn.size())), c.logOn);
    for (const std::string& line : statuses.lines) EXPECT_EQ(line.find("pw"), std::string::npos) << line;
  }
}

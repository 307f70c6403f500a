// Check: the FTP client against a scripted server on loopback — the
// commands it sends in order (log-on, features, types, passive and active
// data set-up, transfers, directory commands, log-out), the bytes that
// cross the data connection both ways, the listing parsed into entries
// (Unix and MS-DOS lines, unknown lines kept apart), a passive reply that
// names another host, the password kept out of the status hook, and no
// log-on where TLS was asked for and the server has none or is not trusted.
#include "scriptlib/net/FtpSend.h"

#include "rtl/DateTime.h"

#include "ScriptedFtpPeer.h"
#include "TempDirTest.h"

#include <gtest/gtest.h>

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

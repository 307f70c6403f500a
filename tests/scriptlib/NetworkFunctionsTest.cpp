// Check: the bytes each network routine puts on the wire, read by peers of
// the test's own on loopback: the wake-up packet, the syslog line, the SMTP
// dialogue (log-in, sender, recipients in order, data only once all were
// accepted, log-out) and the form post; TLS peers whose certificate is not
// trusted are refused; passwords appear in no error text and on no command
// line; the drive routines report the system's error texts.
#include "scriptlib/functions/NetworkFunctions.h"

#include "rtl/Base64.h"
#include "rtl/ErrorCodes.h"
#include "script/StdImport.h"
#include "scriptlib/functions/FunctionFamilies.h"
#include "scriptlib/net/SmtpSend.h"

#include "LoopbackSocket.h"
#include "ScriptedTcpPeer.h"
#include "ScopedEnv.h"
#include "SelfSignedCert.h"
#include "ScriptFixture.h"
#include "TempDirTest.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <thread>

using namespace scriptlib;

namespace {

// Datagram socket bound on loopback. `port` is declared before `fd` because members initialize in
// declaration order, and `fd`'s initializer writes the chosen port into `port`.
struct UdpReceiver {
  uint16_t port = 0;
  int fd = BoundLoopbackSocket(SOCK_DGRAM, port);
  ~UdpReceiver() { ::close(fd); }
  // Blocks until one datagram arrives. 2048 bytes holds the 102-byte wake-up packet and the syslog
  // line whole. A failed recv gives an empty string, so the caller's comparison fails instead of
  // reading garbage.
  std::string Receive() {
    char buffer[2048];
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    return n < 0 ? std::string() : std::string(buffer, size_t(n));
  }
};

// ---- an SMTP server that answers as a well-behaved one does, unless the
// test's `answer` gives another reply for a line.
struct SmtpPeer {
  // Default multi-line EHLO reply advertising both AUTH PLAIN and AUTH LOGIN and SIZE. The tests
  // expect MAIL FROM to carry SIZE= only when SIZE is advertised, and PLAIN to be used when
  // offered.
  std::string ehlo = "250-test.example greets you\r\n250-AUTH PLAIN LOGIN\r\n250 SIZE 10000000\r\n";
  // Returning an empty string for a line means "no override": the dialogue then gives its built-in
  // reply.
  std::function<std::string(const std::string& line)> answer = [](const std::string&) { return std::string(); };
  std::string data;  // the message as it arrived, dot-stuffing included
  // Set only when STARTTLS was answered with a 220 reply; it holds the result of the handshake
  // attempt and stays false otherwise.
  bool tlsAccepted = false;

  // The closure captures `this`, so each test declares its SmtpPeer before the TcpPeer that runs
  // it, which destroys the peer first.
  std::function<void(PeerConnection&)> Dialogue() {
    return [this](PeerConnection& c) {
      // The greeting goes out before any read, because the client waits for 220 before sending
      // EHLO.
      c.Send("220 test.example ready\r\n");
      std::string line;
      // Lines are compared without their CRLF. The loop ends when ReadLine fails, such as when the
      // client closes without QUIT.
      while (c.ReadLine(line)) {
        std::string reply = answer(line);
        if (!reply.empty()) {
          c.Send(reply);
          // After a 220 to STARTTLS the handshake is tried and the dialogue ends. Nothing more is
          // read in the clear, so a client that sent AUTH regardless would not get an answer here.
          if (line == "STARTTLS" && reply.compare(0, 3, "220") == 0) {
            tlsAccepted = c.AcceptTls();
            return;
          }
          continue;
        }
        if (line.compare(0, 5, "EHLO ") == 0) c.Send(ehlo);
        else if (line == "DATA") {
          c.Send("354 go ahead\r\n");
          while (c.ReadLine(line) && line != ".") data += line + "\r\n";
          c.Send("250 queued\r\n");
        } else if (line == "QUIT") {
          c.Send("221 bye\r\n");
          return;
        } else if (line.compare(0, 10, "AUTH PLAIN") == 0) c.Send("235 welcome\r\n");
        else c.Send("250 ok\r\n");
      }
    };
  }
};

// This machine's name, which the client is expected to send in EHLO and in the syslog host field.
// The buffer is zeroed and one byte is held back, so the result is terminated even if gethostname
// truncates.
std::string Host() {
  char name[256] = {};
  ::gethostname(name, sizeof name - 1);
  return name;
}

}  // namespace

// ---- wake-up packets ------------------------------------------------------------------------

TEST(WakeOnLan, PacketIsSixFFsAndTheAddressSixteenTimes) {
  const std::string address("\x00\x1A\x2b\xC4\x05\xfe", 6);
  std::string expected(6, '\xFF');
  // 6 bytes of 0xFF plus 16 copies of the 6-byte address: 6 + 16 × 6 = 102.
  for (int i = 0; i < 16; ++i) expected += address;
  ASSERT_EQ(expected.size(), 102u);
  // Dash, colon and no separator all parse the same way, in either case. A seventh pair ("-77") is
  // ignored, so only the first twelve hex digits count.
  for (const char* mac : {"00-1A-2B-C4-05-FE", "00:1a:2b:c4:05:fe", "001A2BC405FE", "00-1A-2B-C4-05-FE-77"}) {
    SCOPED_TRACE(mac);
    EXPECT_EQ(MagicPacket(mac), expected);
  }
  // Eleven digits cannot fill six bytes, so no packet is built.
  EXPECT_EQ(MagicPacket("00-1A-2B-C4-05-F"), "") << "11 digits";
  EXPECT_EQ(MagicPacket(""), "");
  // A pair that is not hexadecimal is the byte 0.
  EXPECT_EQ(MagicPacket("zz1A2BC405FE").substr(6, 6), std::string("\x00\x1A\x2B\xC4\x05\xFE", 6));
}

// Round trip over loopback: the whole packet must arrive in one datagram.
TEST(WakeOnLan, DatagramArrivesWhole) {
  UdpReceiver receiver;
  const std::string packet = MagicPacket("01:02:03:04:05:06");
  ASSERT_TRUE(SendDatagram("127.0.0.1", receiver.port, packet));
  EXPECT_EQ(receiver.Receive(), packet);
}

// ---- syslog -----------------------------------------------------------------------------------

TEST(SysLog, MessageHasThePriorityTimeHostAndTag) {
  // Fixing the zone makes the formatted hour in the expected text independent of the machine
  // running the test.
  ScopedTimeZone utc("UTC");
  const std::time_t when = 1700000000 + 3 * 86400;  // Fri 17 Nov 2023 22:13:20 UTC
  // Priority is facility × 8 + severity: 1 × 8 + 5 = 13. The next case gives 23 × 8 + 7 = 191.
  EXPECT_EQ(SyslogMessage(1, 5, "disk is full", when, "box", "tasks"), "<13>Nov 17 22:13:20 box tasks: disk is full");
  // The day is padded with a space; the tag stops at what is not a letter or digit.
  EXPECT_EQ(SyslogMessage(23, 7, "x", 1700000000 - 13 * 86400, "h", "run-task"), "<191>Nov  1 22:13:20 h run: x");
  // An empty tag becomes "script", and an empty message still ends with ": ".
  EXPECT_EQ(SyslogMessage(0, 0, "", when, "h", ""), "<0>Nov 17 22:13:20 h script: ");
  // Facility must lie in 0..23 and severity in 0..7. One step outside either range yields no
  // message.
  EXPECT_EQ(SyslogMessage(24, 0, "x", when, "h", "t"), std::nullopt);
  EXPECT_EQ(SyslogMessage(1, 8, "x", when, "h", "t"), std::nullopt);
  EXPECT_EQ(SyslogMessage(1, -1, "x", when, "h", "t"), std::nullopt);
}

TEST(SysLog, ServerReceivesOneMessage) {
  UdpReceiver receiver;
  // The host text is trimmed before use. Facility 4 with severity 2 gives priority 4 × 8 + 2 = 34.
  ASSERT_TRUE(ToSysLog(" 127.0.0.1 ", 4, 2, "login failed for bob", receiver.port));
  const std::string got = receiver.Receive();
  EXPECT_TRUE(
      std::regex_match(got, std::regex(R"(<34>[A-Z][a-z]{2} [ 1-3]\d \d\d:\d\d:\d\d (\S+) \w+: login failed for bob)")))
      << got;
  // The host field must be this machine's own name, checked separately because the regex only
  // requires a non-blank word.
  EXPECT_NE(got.find(" " + Host() + " "), std::string::npos) << got;
  // An out-of-range severity and an unresolvable host both make the send return false.
  EXPECT_FALSE(ToSysLog("127.0.0.1", 4, 9, "x", receiver.port));
  EXPECT_FALSE(ToSysLog("no-such-host.invalid", 4, 2, "x", receiver.port));
}

// ---- addresses --------------------------------------------------------------------------------

TEST(Addresses, LocalAddressesAreDistinctAddressesOnLines) {
  // Addresses are separated by CRLF. The loop below walks each line and stops at once on empty
  // text.
  const std::string text = GetLocalIPAddresses();
  std::set<std::string> seen;
  size_t start = 0;
  while (start <= text.size() && !text.empty()) {
    size_t end = text.find("\r\n", start);
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // Sixteen bytes hold an IPv6 address, the larger of the two forms tried.
    unsigned char buffer[16];
    EXPECT_TRUE(::inet_pton(AF_INET, line.c_str(), buffer) == 1 || ::inet_pton(AF_INET6, line.c_str(), buffer) == 1)
        << line;
    // set::insert returns false for a repeat, so any duplicate address fails here.
    EXPECT_TRUE(seen.insert(line).second) << line;
    if (end == std::string::npos) break;
    start = end + 2;
  }
}

TEST(Addresses, MacAddressFromTheNeighbourTable) {
  // A neighbour table with a header row and one row per address, the hardware address in the
  // fourth column.
  const std::string table =
      "IP address       HW type     Flags       HW address            Mask     Device\n"
      "192.0.2.1        0x1         0x2         52:54:00:ab:cd:0f     *        eth0\n"
      "192.0.2.7        0x1         0x0         00:00:00:00:00:00     *        eth0\n"
      "192.0.2.10       0x1         0x2         02:42:ac:11:00:02     *        eth0\n";
  // The stored lowercase colon form comes back uppercased and joined with dashes.
  EXPECT_EQ(MacFromNeighbourTable(table, "192.0.2.1"), "52-54-00-AB-CD-0F");
  EXPECT_EQ(MacFromNeighbourTable(table, "192.0.2.10"), "02-42-AC-11-00-02");
  // A row with flags 0x0 and an all-zero hardware address yields no result.
  EXPECT_EQ(MacFromNeighbourTable(table, "192.0.2.7"), std::nullopt) << "incomplete entry";
  EXPECT_EQ(MacFromNeighbourTable(table, "192.0.2.100"), std::nullopt) << "a prefix is not the address";
  EXPECT_EQ(MacFromNeighbourTable("", "192.0.2.1"), std::nullopt);
}

TEST(Addresses, MacAddressOfThisAndOfAnUnknownComputer) {
  // A UNC-style name of a host that cannot be resolved gives the fixed kNoMacAddress value rather
  // than an error.
  EXPECT_EQ(GetMacAddress("\\\\no-such-host.invalid"), kNoMacAddress);
  const std::regex form("[0-9A-F]{2}(-[0-9A-F]{2}){5}");
  // An empty name means this computer; the result is six uppercase hex pairs joined by dashes.
  EXPECT_TRUE(std::regex_match(GetMacAddress(""), form)) << GetMacAddress("");
  // Blank text, this host's own name, the loopback address and "localhost" must all resolve to
  // this computer's address.
  EXPECT_EQ(GetMacAddress("  "), GetMacAddress(""));
  EXPECT_EQ(GetMacAddress("\\\\" + Host()), GetMacAddress(""));
  EXPECT_EQ(GetMacAddress("127.0.0.1"), GetMacAddress(""));
  EXPECT_EQ(GetMacAddress("\\\\localhost"), GetMacAddress(""));
}

// ---- mail -------------------------------------------------------------------------------------

TEST(Mail, ServerPortAndAddresses) {
  // Each row holds the server text with the host and port it must parse to. A missing or blank
  // port gives 25, and spaces around either part are trimmed.
  const struct {
    const char* text;
    const char* host;
    const char* port;
  } servers[] = {
      {"mail.example", "mail.example", "25"},          {"mail.example:587", "mail.example", "587"},
      {" mail.example : 465 ", "mail.example", "465"}, {"mail.example:", "mail.example", "25"},
      {"mail.example:  ", "mail.example", "25"},
  };
  for (const auto& s : servers) {
    SCOPED_TRACE(s.text);
    SmtpServer server = ParseSmtpServer(s.text);
    EXPECT_EQ(server.host, s.host);
    EXPECT_EQ(server.port, s.port);
  }
  // With angle brackets only the bracketed address is kept; without them the text is trimmed.
  EXPECT_EQ(EmailAddress("  Ann Lee <ann@example.org> "), "ann@example.org");
  EXPECT_EQ(EmailAddress(" bob@example.org "), "bob@example.org");
  // The comma inside the quoted display name does not split the list, and empty or blank entries
  // are dropped.
  EXPECT_EQ(SplitRecipients("\"Lee, Ann\" <ann@example.org>, bob@example.org,, ,carl@example.org"),
            (std::vector<std::string>{"ann@example.org", "bob@example.org", "carl@example.org"}));
}

TEST(Mail, WholeSessionIsSentInOrder) {
  SmtpPeer smtp;
  TcpPeer peer(smtp.Dialogue());
  // The line starting with a dot must be doubled on the wire and undoubled by nothing on the peer.
  const std::string message = "Subject: hi\r\n\r\nline one\r\n.hidden dot\r\n";
  // A success must leave `err` exactly as it was, so a sentinel is preloaded.
  std::string err = "untouched";
  ASSERT_TRUE(MySendToRaw("Me <me@example.org>", "\"Lee, Ann\" <ann@example.org>, bob@example.org",
                          "127.0.0.1:" + peer.Port(), message, "me", "s3cret", err, 0));
  EXPECT_EQ(err, "untouched");
  // The full expected transcript. The PLAIN credentials are NUL, user, NUL, password: 1 + 2 + 1 +
  // 6 = 10 bytes. SIZE equals the message's byte count, and QUIT follows the terminating ".".
  const std::string expected = "EHLO " + Host() + "\r\nAUTH PLAIN " +
                               rtl::Base64Encode(std::string("\0me\0s3cret", 10)) +
                               "\r\nMAIL FROM:<me@example.org> SIZE=" + std::to_string(message.size()) +
                               "\r\nRCPT TO:<ann@example.org>\r\nRCPT TO:<bob@example.org>\r\nDATA\r\n"
                               "Subject: hi\r\n\r\nline one\r\n..hidden dot\r\n.\r\nQUIT\r\n";
  EXPECT_EQ(peer.Received(), expected);
  EXPECT_EQ(smtp.data, "Subject: hi\r\n\r\nline one\r\n..hidden dot\r\n");
}

TEST(Mail, LoginWithoutPlainUsesLoginAndNoUserSendsNoCredentials) {
  {
    SmtpPeer smtp;
    // This reply offers only LOGIN and no SIZE, which should change both the AUTH method and the
    // MAIL FROM line.
    smtp.ehlo = "250-test.example\r\n250 AUTH LOGIN\r\n";
    // Drives the LOGIN exchange: 334 to the command and to the encoded user, then 235 to the
    // encoded password.
    smtp.answer = [](const std::string& line) -> std::string {
      if (line == "AUTH LOGIN" || line == rtl::Base64Encode("me")) return "334 go on\r\n";
      if (line == rtl::Base64Encode("s3cret")) return "235 welcome\r\n";
      return "";
    };
    TcpPeer peer(smtp.Dialogue());
    std::string err;
    EXPECT_TRUE(
        MySendToRaw("me@example.org", "ann@example.org", "127.0.0.1:" + peer.Port(), "x\r\n", "me", "s3cret", err, 0));
    // User and password go as separate Base64 lines, and MAIL FROM carries no SIZE= because SIZE
    // was not advertised.
    EXPECT_NE(peer.Received().find("AUTH LOGIN\r\n" + rtl::Base64Encode("me") + "\r\n" + rtl::Base64Encode("s3cret") +
                                   "\r\nMAIL FROM:<me@example.org>\r\n"),
              std::string::npos)
        << peer.Received();
  }
  SmtpPeer smtp;
  TcpPeer peer(smtp.Dialogue());
  std::string err;
  // An empty user means no AUTH at all. The message "x" lacks a final CRLF, and the client adds
  // one before the terminating dot.
  EXPECT_TRUE(MySendToRaw("me@example.org", "ann@example.org", "127.0.0.1:" + peer.Port(), "x", "", "", err, 0));
  EXPECT_EQ(peer.Received().find("AUTH"), std::string::npos);
  EXPECT_EQ(smtp.data, "x\r\n");
}

TEST(Mail, ARefusalStopsTheSessionWhereItCame) {
  // One row per refusal point: which line is refused and how, whether TLS is requested, the
  // expected `err`, and fragments that must or must not appear in what the client sent.
  const struct {
    const char* what;
    const char* line;   // the line the server refuses (a prefix)
    const char* reply;  // what it answers to it
    int secure;
    const char* host;
    const char* err;  // Err after the call ("before" when untouched)
    bool errIsPrefix;
    std::vector<const char*> sentHas, sentLacks;
  } cases[] = {
      {"second recipient",
       "RCPT TO:<bob@",
       "550 no such user\r\n",
       0,
       "127.0.0.1",
       "before",
       false,
       {"RCPT TO:<bob@example.org>\r\nQUIT\r\n"},
       {"carl", "DATA"}},
      {"log-in",
       "AUTH",
       "535 5.7.8 credentials invalid\r\n",
       0,
       "127.0.0.1",
       "Can not login to SMTP server: 535 5.7.8 credentials invalid",
       false,
       {},
       {"MAIL FROM", "QUIT"}},
      {"sender",
       "MAIL FROM:",
       "553-sender rejected\r\n553 see policy\r\n",
       0,
       "127.0.0.1",
       "553-sender rejected\r\n553 see policy\r\n",
       false,
       {"QUIT"},
       {"RCPT"}},
      // TLS asked for and not to be had: the password is never sent in the clear.
      {"STARTTLS refused",
       "STARTTLS",
       "454 TLS not available\r\n",
       1,
       "127.0.0.1",
       "Can not login to SMTP server: 454 TLS not available",
       false,
       {},
       {"AUTH", "MAIL FROM"}},
      {"untrusted certificate",
       "STARTTLS",
       "220 go ahead\r\n",
       1,
       "localhost",
       "Can not login to SMTP server: certificate not accepted: ",
       true,
       {},
       {"AUTH", "MAIL FROM"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SmtpPeer smtp;
    // rfind(prefix, 0) == 0 is a prefix test, so only lines beginning with `c.line` get the
    // refusal. `c` is captured by reference and outlives this iteration's peer.
    smtp.answer = [&c](const std::string& line) { return line.rfind(c.line, 0) == 0 ? c.reply : std::string(); };
    TcpPeer peer(smtp.Dialogue());
    std::string err = "before";
    // Three recipients let the second-recipient case show that the third is never tried after a
    // refusal.
    EXPECT_FALSE(MySendToRaw("me@example.org", "ann@example.org, bob@example.org, carl@example.org",
                             std::string(c.host) + ":" + peer.Port(), "x", "me", "s3cret", err, c.secure));
    // The certificate case checks only a prefix, because the text after it comes from the TLS
    // library.
    if (c.errIsPrefix) EXPECT_EQ(err.rfind(c.err, 0), 0u) << err;
    else EXPECT_EQ(err, c.err);
    // Whatever the failure, the password must never appear in the error text.
    EXPECT_EQ(err.find("s3cret"), std::string::npos);
    const std::string& sent = peer.Received();
    for (const char* has : c.sentHas) EXPECT_NE(sent.find(has), std::string::npos) << has << " in\n" << sent;
    for (const char* lacks : c.sentLacks) EXPECT_EQ(sent.find(lacks), std::string::npos) << lacks << " in\n" << sent;
    // In the certificate case the server did answer 220 and tried the handshake, so false here
    // means the client refused the peer's certificate.
    EXPECT_FALSE(smtp.tlsAccepted);
  }
}

// An address holding CRLF must not smuggle an extra RCPT command into the session, whether it sits
// in the sender or in the recipient.
TEST(Mail, ALineBreakInAnAddressSendsNoCommandOfItsOwn) {
  const struct {
    const char* what;
    const char* from;
    const char* to;
  } cases[] = {
      {"recipient", "me@example.org", "<ann@example.org\r\nRCPT TO:eve@example.org>"},
      {"sender", "<me@example.org\r\nRCPT TO:eve@example.org>", "ann@example.org"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SmtpPeer smtp;
    TcpPeer peer(smtp.Dialogue());
    std::string err;
    EXPECT_FALSE(MySendToRaw(c.from, c.to, "127.0.0.1:" + peer.Port(), "x", "", "", err, 0));
    // Join is called before Received and data are read, so the whole dialogue is in them.
    peer.Join();
    // Neither the injected recipient nor a DATA command may reach the server.
    EXPECT_EQ(peer.Received().find("eve@"), std::string::npos) << peer.Received();
    EXPECT_EQ(peer.Received().find("DATA"), std::string::npos) << peer.Received();
    EXPECT_TRUE(smtp.data.empty());
  }
}

TEST(Mail, NoServerIsALoginFailureWithoutThePassword) {
  // BoundLoopbackSocket fills `port` with the port it bound.
  uint16_t port = 0;
  int fd = BoundLoopbackSocket(SOCK_STREAM, port);  // bound, never listening: refused
  std::string err;
  EXPECT_FALSE(MySendToRaw("me@example.org", "ann@example.org", "127.0.0.1:" + std::to_string(port), "x", "me",
                           "s3cret", err, 0));
  ::close(fd);
  EXPECT_EQ(err.rfind("Can not login to SMTP server: ", 0), 0u) << err;
  // The system's connection-refused text follows the fixed prefix.
  EXPECT_NE(err.find("refused"), std::string::npos) << err;
  EXPECT_EQ(err.find("s3cret"), std::string::npos);
}

// ---- posting a file -------------------------------------------------------------------------

namespace {

// Finds a header by searching for CRLF + name + ": ", so only a header after the request line can
// match, and an absent header gives an empty value. Adding the name's length plus 4 skips the
// "\r\n" and the ": ". For "\r\nHost: a\r\n", `at` lands on "a". With no later CRLF, substr takes
// the rest of the text.
std::string HeaderValue(const std::string& head, const std::string& name) {
  size_t at = head.find("\r\n" + name + ": ");
  if (at == std::string::npos) return {};
  at += name.size() + 4;
  return head.substr(at, head.find("\r\n", at) - at);
}

}  // namespace

TEST(HttpPost, BodyBoundaryAndFormPieces) {
  // Eight uppercase hex digits followed by a fixed suffix.
  EXPECT_TRUE(std::regex_match(NewBoundary(), std::regex("[0-9A-F]{8}_Synapse_boundary")));
  // The NUL and CRLF inside the data must pass into the body byte for byte.
  const std::string data("\0\r\nz", 4);
  EXPECT_EQ(FormPostBody("B", "upload", "a b.txt", data),
            "--B\r\ncontent-disposition: form-data; name=\"upload\"; filename=\"a b.txt\"\r\n"
            "Content-Type: Application/octet-string\r\n\r\n" +
                data + "\r\n--B--\r\n");
}

// Quotes, CR and LF in the field and file names become %22, %0D and %0A, so they cannot end the
// quoted value or start a header. Spaces and ";" stay as they are.
TEST(HttpPost, QuotesAndLineBreaksInNamesStayInsideThePartHeader) {
  HttpPeer http;
  http.response = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
  TcpPeer peer(http.Dialogue());
  HttpPostRequest request;
  request.url = "http://127.0.0.1:" + peer.Port() + "/";
  request.fieldName = "f\"\r\nX-Evil: 1";
  request.fileName = "a\nb\r.txt\"; x=\"y";
  std::string answer;
  ASSERT_TRUE(HttpPostFile(request, "d", answer));
  peer.Join();
  const std::string type = HeaderValue(http.head, "Content-Type");
  // The boundary is whatever follows the "=" in the request's Content-Type header.
  const std::string boundary = type.substr(type.find('=') + 1);
  EXPECT_EQ(http.body, "--" + boundary +
                           "\r\ncontent-disposition: form-data; name=\"f%22%0D%0AX-Evil: 1\"; "
                           "filename=\"a%0Ab%0D.txt%22; x=%22y\"\r\n"
                           "Content-Type: Application/octet-string\r\n\r\nd\r\n--" +
                           boundary + "--\r\n");
}

TEST(HttpPost, PostsTheFormAndReturnsTheAnswer) {
  HttpPeer http;
  // Chunked answer: 6 bytes "stored", then 8 bytes "\r\nline 2", then the zero-size end chunk. The
  // answer is the chunks joined.
  http.response = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n6\r\nstored\r\n8\r\n\r\nline 2\r\n0\r\n\r\n";
  TcpPeer peer(http.Dialogue());
  HttpPostRequest request;
  request.url = "http://127.0.0.1:" + peer.Port() + "/up/load?x=1";
  request.fieldName = "file";
  request.fileName = "report.bin";
  request.usePassword = true;
  request.user = "ann";
  request.password = "pw:1";
  // Eight bytes, including an embedded NUL, to show the form part is binary-safe.
  const std::string data("\x01\x02\r\n\x00end", 8);
  std::string answer;
  ASSERT_TRUE(HttpPostFile(request, data, answer));
  EXPECT_EQ(answer, "stored\r\nline 2");
  peer.Join();
  // The path and query of the URL appear unchanged in the request line.
  EXPECT_EQ(http.head.substr(0, http.head.find("\r\n")), "POST /up/load?x=1 HTTP/1.1");
  EXPECT_EQ(HeaderValue(http.head, "Host"), "127.0.0.1:" + peer.Port());
  // Only the first colon separates user from password in Basic credentials, so the colon in "pw:1"
  // survives.
  EXPECT_EQ(HeaderValue(http.head, "Authorization"), "Basic " + rtl::Base64Encode("ann:pw:1"));
  EXPECT_EQ(HeaderValue(http.head, "Proxy-Authorization"), "");
  const std::string type = HeaderValue(http.head, "Content-Type");
  ASSERT_EQ(type.rfind("multipart/form-data; boundary=", 0), 0u) << type;
  // 30 is the length of "multipart/form-data; boundary=", so the rest is the boundary. The body
  // must equal FormPostBody built with it.
  EXPECT_EQ(http.body, FormPostBody(type.substr(30), "file", "report.bin", data));
}

namespace {

// A post to `url` through the peer as proxy, with proxy credentials px/pp.
HttpPostRequest ThroughProxy(const std::string& url, const TcpPeer& proxy) {
  // Builds a request that goes through the peer as its proxy.
  HttpPostRequest request;
  request.url = url;
  request.useProxy = true;
  request.proxyHost = "127.0.0.1";
  request.proxyPort = proxy.Port();
  request.proxyUser = "px";
  request.proxyPassword = "pp";
  return request;
}

}  // namespace

TEST(HttpPost, ThroughAProxyTheRequestNamesTheWholeUrl) {
  HttpPeer http;
  // Content-Length 2 limits the answer to "ok"; the bytes after it are not read into it. A 201
  // over HTTP/1.0 still counts as success.
  http.response = "HTTP/1.0 201 Created\r\nContent-Length: 2\r\n\r\nokIGNORED";
  TcpPeer proxy(http.Dialogue());
  // A URL without a scheme is treated as http, as the request line below shows.
  HttpPostRequest request = ThroughProxy("server.example/in", proxy);
  request.fieldName = "f";
  request.fileName = "n";
  std::string answer;
  ASSERT_TRUE(HttpPostFile(request, "d", answer));
  EXPECT_EQ(answer, "ok");
  proxy.Join();
  EXPECT_EQ(http.head.substr(0, http.head.find("\r\n")), "POST http://server.example/in HTTP/1.1");
  EXPECT_EQ(HeaderValue(http.head, "Proxy-Authorization"), "Basic " + rtl::Base64Encode("px:pp"));
  // Through a proxy only the proxy credentials are sent, with no server Authorization header.
  EXPECT_EQ(HeaderValue(http.head, "Authorization"), "");
}

TEST(HttpPost, HttpsThroughAProxyTunnelsToTheServer) {
  std::string connect;
  bool accepted = true;
  // The proxy records the CONNECT request up to its blank line, grants the tunnel, then answers
  // the TLS handshake itself. Its certificate is not one the client trusts.
  TcpPeer proxy([&](PeerConnection& c) {
    std::string line;
    while (c.ReadLine(line) && !line.empty()) connect += line + "\r\n";
    c.Send("HTTP/1.1 200 Connection established\r\n\r\n");
    // The TLS session is the server's, and its certificate is checked.
    accepted = c.AcceptTls();
  });
  const HttpPostRequest request = ThroughProxy("https://server.example/in", proxy);
  std::string answer;
  // The refused handshake makes the post fail.
  EXPECT_FALSE(HttpPostFile(request, "d", answer));
  proxy.Join();
  EXPECT_FALSE(accepted);
  // The CONNECT names the host with the default port 443 and carries the proxy credentials.
  EXPECT_EQ(connect, "CONNECT server.example:443 HTTP/1.0\r\nHost: server.example:443\r\nProxy-Authorization: Basic " +
                         rtl::Base64Encode("px:pp") + "\r\n");
}

TEST(HttpPost, FailuresAreFalseAndLeaveTheAnswerAlone) {
  {
    HttpPeer http;
    // A 404 is a failure even though a body comes with it.
    http.response = "HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\ngone";
    TcpPeer peer(http.Dialogue());
    HttpPostRequest request;
    request.url = "http://127.0.0.1:" + peer.Port() + "/";
    std::string answer = "before";
    EXPECT_FALSE(HttpPostFile(request, "d", answer));
    EXPECT_EQ(answer, "before");
  }
  {
    // The server's certificate is its own: the post is not made.
    bool accepted = true;
    // The peer goes straight to TLS, so the handshake is the first thing on the connection.
    TcpPeer peer([&](PeerConnection& c) { accepted = c.AcceptTls(); });
    HttpPostRequest request;
    request.url = "https://localhost:" + peer.Port() + "/";
    std::string answer;
    EXPECT_FALSE(HttpPostFile(request, "d", answer));
    peer.Join();
    EXPECT_FALSE(accepted);
  }
  // Text that would split the request, or another scheme, is no URL.
  for (const char* url : {"http://127.0.0.1/a\r\nX-Evil: 1", "http://127.0.0.1/a b", "ftp://127.0.0.1/", "http://",
                          "http://host:port/", "http://user@127.0.0.1/"}) {
    // Each of these, whether it holds CRLF, a space, another scheme, an empty host, a non-numeric
    // port or a user part, makes the post return false.
    SCOPED_TRACE(url);
    HttpPostRequest request;
    request.url = url;
    std::string answer;
    EXPECT_FALSE(HttpPostFile(request, "d", answer));
  }
}

// ---- network drives ---------------------------------------------------------------------------

TEST(NetworkDrives, ShareNames) {
  // Leading backslashes are added to the computer name only once. A computer text that already
  // names the share is used as it is, and an empty computer gives an empty name.
  EXPECT_EQ(RemoteShareName("server", "share"), "\\\\server\\share");
  EXPECT_EQ(RemoteShareName("\\\\server", "share"), "\\\\server\\share");
  EXPECT_EQ(RemoteShareName("\\\\server\\share", ""), "\\\\server\\share");
  EXPECT_EQ(RemoteShareName("server", ""), "\\\\server");
  EXPECT_EQ(RemoteShareName("", "share"), "");
  // The UNC path's backslashes become forward slashes, and the credentials file is passed as a
  // mount option instead of the password itself.
  EXPECT_EQ(
      MountCommand("\\\\server\\share\\sub", "/mnt/z", "/tmp/c"),
      (std::vector<std::string>{"mount", "-t", "cifs", "//server/share/sub", "/mnt/z", "-o", "credentials=/tmp/c"}));
}

class NetworkDriveTool : public TempDirTest {
 protected:
  // A mount tool of the test's own, found first in PATH: it keeps its
  // arguments and the credentials file it was given, then fails as a
  // refused mount does.
  void SetUp() override {
    // The base fixture runs first, since Path refers to its temporary directory.
    TempDirTest::SetUp();
    // The script writes each argument on its own line to "args". For the credentials= option it
    // copies the file's content to "creds" and its octal mode to "mode". It then fails with a
    // permission-denied message and exit status 32.
    const std::string tool = Path("mount");
    std::ofstream(tool) << "#!/bin/sh\n"
                           "printf '%s\\n' \"$@\" > '"
                        << Path("args")
                        << "'\n"
                           "for a; do case \"$a\" in credentials=*) cat \"${a#credentials=}\" > '"
                        << Path("creds") << "'; stat -c %a \"${a#credentials=}\" > '" << Path("mode")
                        << "';; esac; done\n"
                           "echo 'mount error(13): Permission denied' >&2\n"
                           "exit 32\n";
    // Owner read, write and execute (0700), so the shell script can run.
    std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
    std::filesystem::create_directory(Path("mnt"));
    // The temporary directory is put first in PATH, so this "mount" is found before the system's.
    // `path_` restores the old value when reset.
    path_.emplace("PATH", dir_.string() + ":" + std::getenv("PATH"));
  }
  void TearDown() override {
    // PATH is restored before the base fixture removes the directory that holds the tool.
    path_.reset();
    TempDirTest::TearDown();
  }
  std::string Read(const std::string& name) {
    std::ifstream in(Path(name));
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Optional because the ScopedEnv can only be made in SetUp, once the directory exists.
  std::optional<ScopedEnv> path_;
};

TEST_F(NetworkDriveTool, ConnectPassesCredentialsInAPrivateFileAndReportsTheError) {
  std::u16string err = u"old";
  EXPECT_FALSE(NetworkDriveConnect(u"server", u"share", u"ann", u"s3cret", WidePath("mnt"), true, err));
  // The earlier "old" is replaced by the code and the system text for access denied, in the form
  // "code = text".
  EXPECT_EQ(rtl::Utf16ToUtf8(err), "5 = " + rtl::SysErrorMessage(rtl::ERROR_ACCESS_DENIED));
  const std::string args = Read("args");
  // "$@" omits the program name, so the recorded arguments start at "-t".
  const std::string head = "-t\ncifs\n//server/share\n" + Path("mnt") + "\n-o\ncredentials=";
  ASSERT_EQ(args.substr(0, head.size()), head);
  // The password reaches the tool only inside the credentials file, never on its command line.
  EXPECT_EQ(args.find("s3cret"), std::string::npos);
  EXPECT_EQ(Read("creds"), "username=ann\npassword=s3cret\n");
  // The file had mode 600 while the tool was running.
  EXPECT_EQ(Read("mode"), "600\n");
  // The file is gone once the tool has run.
  const std::string file = args.substr(head.size(), args.size() - head.size() - 1);
  // The last argument line, without its trailing newline, is the credentials file's path. That
  // file must be deleted after the tool returns.
  EXPECT_FALSE(std::filesystem::exists(file)) << file;
}

// Each case is rejected before the tool runs: an empty computer, an empty local path, and a user
// containing a newline, which would add a line to the credentials file.
TEST_F(NetworkDriveTool, ConnectRefusesWhatTheToolMustNotSee) {
  const struct {
    const char16_t* computer;
    const char16_t* user;
    const char16_t* local;
    unsigned code;
  } cases[] = {
      {u"", u"ann", nullptr, rtl::ERROR_BAD_NETPATH},
      {u"server", u"ann", u"", rtl::ERROR_INVALID_DRIVE},
      {u"server", u"ann\npassword=other", nullptr, rtl::ERROR_INVALID_PARAMETER},
  };
  for (const auto& c : cases) {
    std::u16string err;
    EXPECT_FALSE(
        NetworkDriveConnect(c.computer, u"share", c.user, u"pw", c.local ? c.local : WidePath("mnt"), false, err));
    EXPECT_EQ(rtl::Utf16ToUtf8(err), std::to_string(c.code) + " = " + rtl::SysErrorMessage(c.code));
  }
  EXPECT_FALSE(std::filesystem::exists(Path("args"))) << "the tool never ran";
}

// Disconnecting a directory that is not mounted fails with the system text alone. An empty path
// gives the invalid-drive text.
TEST_F(NetworkDriveTool, DisconnectOfWhatIsNotMountedFails) {
  std::u16string err;
  EXPECT_FALSE(NetworkDriveDisconnect(WidePath("mnt"), true, err));
  EXPECT_FALSE(err.empty());
  EXPECT_EQ(err.find(u" = "), std::u16string::npos) << "the text alone, without the code";
  err.clear();
  EXPECT_FALSE(NetworkDriveDisconnect(u"", false, err));
  EXPECT_EQ(rtl::Utf16ToUtf8(err), rtl::SysErrorMessage(rtl::ERROR_INVALID_DRIVE));
}

// ---- through a script -------------------------------------------------------------------------

namespace {

// Adds the standard import plugin, declares the network functions at compile-time import, binds
// them at run-time import, and declares Log for the script's output.
struct NetworkScript : ScriptFixture {
  script::TIFPS3CE_Std std;
  void SetUp() override {
    // A pointer to the member `std` is stored, so the plugin lives exactly as long as the fixture.
    engine.Plugins.push_back(&std);
    engine.OnCompImport = [](script::Engine& e) { DeclareFunctions(e, NetworkFunctions(), false); };
    engine.OnExecImport = [](script::Engine& e) { BindFunctions(e, NetworkFunctions(), false); };
    engine.OnCompile = [this](script::Engine& e) { DeclareLog(e); };
  }
};

}  // namespace

// Three peers: the first refuses AUTH with 535, the second accepts the mail, and the third answers
// the post.
TEST_F(NetworkScript, MailAndPostTakeTheScriptsListsAndStreams) {
  SmtpPeer smtp;
  smtp.answer = [](const std::string& line) {
    return line.compare(0, 4, "AUTH") == 0 ? std::string("535 no\r\n") : std::string();
  };
  TcpPeer mail(smtp.Dialogue());
  SmtpPeer smtp2;
  TcpPeer mail2(smtp2.Dialogue());
  HttpPeer http;
  http.response = "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\none\r\ntwo\r\n";
  TcpPeer web(http.Dialogue());
  std::string text = R"(
var L, R: TStringList; S: TStringStream; Err: string;
begin
  L := TStringList.Create;
  L.Add('Subject: s');
  L.Add('');
  L.Add('body');
  Err := '';
  if not MySendToRaw('me@example.org', 'ann@example.org', '127.0.0.1:MAILPORT', L, 'me', 'pw', Err, 0) then
    Log('refused: ' + Err);
  if MySendToRaw('me@example.org', 'ann@example.org', '127.0.0.1:MAIL2PORT', L, '', '', Err, 0) then Log('sent');
  S := TStringStream.Create('payload');
  S.Position := 4;
  R := TStringList.Create;
  R.Add('old');
  if HttpPostFile('http://127.0.0.1:WEBPORT/p', 'f', 'x.bin', False, '', '', '', '', S, R, False, '', '') then
    Log(R.CommaText);
  try
    HttpPostFile('http://127.0.0.1:1/p', 'f', 'x.bin', False, '', '', '', '', nil, R, False, '', '');
  except
    Log('nil refused');
  end;
  L.Free; R.Free; S.Free;
end.)";
  // The placeholders are replaced by the peers' real ports; 8, 9 and 7 are the placeholders'
  // lengths.
  text.replace(text.find("MAILPORT"), 8, mail.Port());
  text.replace(text.find("MAIL2PORT"), 9, mail2.Port());
  text.replace(text.find("WEBPORT"), 7, web.Port());
  ASSERT_TRUE(Run(text)) << engine.RuntimeErrorLine();
  // Expected log: the login refusal text, the second send's success, the answer lines replacing
  // R's old content, and the exception raised for a nil stream.
  EXPECT_EQ(log, (std::vector<std::string>{"refused: Can not login to SMTP server: 535 no", "sent", "one,two",
                                           "nil refused"}));
  mail2.Join();
  // The string list's lines arrive joined by CRLF.
  EXPECT_EQ(smtp2.data, "Subject: s\r\n\r\nbody\r\n");
  web.Join();
  // The stream's position was set to 4, yet the whole "payload" was posted from its start.
  EXPECT_NE(http.body.find("\r\n\r\npayload\r\n--"), std::string::npos) << "the whole stream, from its start";
}

// Check: the SMTP client against a scripted server on loopback — the exact
// bytes of a session with login, envelope and dot-stuffed data; refusals
// and their codes; addresses that would smuggle in commands; and the
// password kept out of every result text.
#include "scriptlib/net/SmtpSend.h"

#include "ScriptedMailPeer.h"
#include "SelfSignedCert.h"

#include <openssl/pem.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

using namespace scriptlib;

namespace {

// Points the client at the scripted peer on loopback; SystemName is what appears after EHLO and
// HELO in the recorded bytes.
void Target(TSMTPSend& smtp, ScriptedMailPeer& peer) {
  smtp.TargetHost = "127.0.0.1";
  smtp.TargetPort = peer.Port();
  smtp.SystemName = "client.test";
  smtp.Timeout = 5000;
}

// Joins both result texts so that one search covers them for the password.
std::string AllResults(TSMTPSend& smtp) { return smtp.ResultString() + "|" + smtp.FullResult()->Text(); }

}  // namespace

TEST(SmtpSend, SessionBytesAreExact) {
  // The peer sends these replies in order, the greeting first and then one per command it reads.
  ScriptedMailPeer peer({"220 mail.test ready\r\n",
                         "250-mail.test\r\n250-SIZE 1000000\r\n250-AUTH LOGIN PLAIN\r\n250 8BITMIME\r\n",
                         "235 2.7.0 ok\r\n", "250 2.1.0 sender ok\r\n", "251 2.1.5 will forward\r\n",
                         "354 go ahead\r\n", "250 2.0.0 queued\r\n", "221 bye\r\n"});
  TSMTPSend smtp;
  Target(smtp, peer);
  smtp.UserName = "joe";
  smtp.Password = "s3cret";
  ASSERT_TRUE(smtp.Login()) << smtp.ResultString();
  EXPECT_TRUE(smtp.ESMTP());
  EXPECT_TRUE(smtp.AuthDone());
  EXPECT_TRUE(smtp.ESMTPSize());
  EXPECT_EQ(smtp.MaxSize(), 1000000);
  EXPECT_EQ(smtp.FindCap("auth"), "AUTH LOGIN PLAIN");
  // The EHLO reply has four lines; the first names the server, so three capabilities remain.
  EXPECT_EQ(smtp.ESMTPcap()->Count(), 3);
  // The size 42 is sent as SIZE=42 because the server offered SIZE.
  EXPECT_TRUE(smtp.MailFrom("joe@example.org", 42));
  // The enhanced code 2.1.0 of the sender reply folded into one number, 210.
  EXPECT_EQ(smtp.EnhCode1() * 100 + smtp.EnhCode2() * 10 + smtp.EnhCode3(), 210);
  // The reply 251 counts as acceptance, like 250.
  EXPECT_TRUE(smtp.MailTo("ann@example.org"));
  classes::TStringList data;
  // Lines that start with a dot get one more, so ".hidden line" goes out as "..hidden line" and
  // ".." as "..."; the empty line stays an empty line, and the data ends with a lone dot.
  for (const char* l : {"Subject: hi", "", ".hidden line", "..", "end"}) data.Add(l);
  EXPECT_TRUE(smtp.MailData(&data));
  EXPECT_EQ(smtp.ResultCode(), 250);
  EXPECT_EQ(smtp.EnhCodeString(), "Success-Other or Undefined Status: 2.0.0");
  EXPECT_TRUE(smtp.Logout());
  // With both LOGIN and PLAIN offered, the client logs on with PLAIN in a single line.
  EXPECT_EQ(peer.Received(),
            "EHLO client.test\r\n"
            "AUTH PLAIN AGpvZQBzM2NyZXQ=\r\n"
            "MAIL FROM:<joe@example.org> SIZE=42\r\n"
            "RCPT TO:<ann@example.org>\r\n"
            "DATA\r\n"
            "Subject: hi\r\n\r\n..hidden line\r\n...\r\nend\r\n.\r\n"
            "QUIT\r\n");
}

TEST(SmtpSend, RefusalsReachTheResultAndThePasswordNever) {
  // Only AUTH LOGIN is offered, so user name and password go out as separate lines, each answering
  // a 334 prompt.
  ScriptedMailPeer peer({"220 ready\r\n", "250-mail.test\r\n250 AUTH LOGIN\r\n", "334 VXNlcm5hbWU6\r\n",
                         "334 UGFzc3dvcmQ6\r\n", "535 5.7.8 bad credentials\r\n"});
  TSMTPSend smtp;
  Target(smtp, peer);
  smtp.UserName = "joe";
  smtp.Password = "s3cret";
  EXPECT_FALSE(smtp.Login());
  EXPECT_FALSE(smtp.AuthDone());
  EXPECT_EQ(smtp.ResultCode(), 535);
  EXPECT_EQ(smtp.EnhCode1(), 5);
  EXPECT_EQ(smtp.EnhCodeString(), "Permanent Failure-Security or Policy Status: 5.7.8");
  std::string results = AllResults(smtp);
  EXPECT_EQ(results.find("s3cret"), std::string::npos);
  EXPECT_EQ(results.find("czNjcmV0"), std::string::npos);  // nor its base64 form
  // No Logout after a failed login; the session ends by closing the socket, and no QUIT appears in
  // the bytes.
  smtp.Sock()->CloseSocket();
  EXPECT_EQ(peer.Received(), "EHLO client.test\r\nAUTH LOGIN\r\nam9l\r\nczNjcmV0\r\n");
}

TEST(SmtpSend, LineBreaksInArgumentsAreRefusedBeforeSending) {
  // EHLO is refused with 500, so the client falls back to HELO and ESMTP stays false.
  ScriptedMailPeer peer({"220 ready\r\n", "500 no EHLO\r\n", "250 hello\r\n", "550 5.1.1 no such user\r\n",
                         "221 bye\r\n"});
  TSMTPSend smtp;
  Target(smtp, peer);
  ASSERT_TRUE(smtp.Login());
  EXPECT_FALSE(smtp.ESMTP());
  // Each of these three calls carries a line break and fails without sending anything; the peer's
  // replies are used only by the commands in the expected bytes.
  EXPECT_FALSE(smtp.MailFrom("a@b\r\nRCPT TO:<victim@x>", 0));
  EXPECT_FALSE(smtp.MailTo("x@y\nDATA"));
  EXPECT_FALSE(smtp.Verify("x\r\nQUIT"));
  EXPECT_FALSE(smtp.MailTo("nobody@example.org"));
  EXPECT_EQ(smtp.ResultCode(), 550);
  // The result text is the reply line without its CRLF.
  EXPECT_EQ(smtp.ResultString(), "550 5.1.1 no such user");
  EXPECT_TRUE(smtp.Logout());
  EXPECT_EQ(peer.Received(), "EHLO client.test\r\nHELO client.test\r\nRCPT TO:<nobody@example.org>\r\nQUIT\r\n");
}

TEST(SmtpSend, NoServerIsAFailureWithATransportText) {
  uint16_t port = 0;
  // Binds a free loopback port and closes it at once, so the port is known and nothing listens on
  // it.
  int fd = BoundLoopbackSocket(SOCK_STREAM, port);
  ::close(fd);  // nothing listens there now
  TSMTPSend smtp;
  smtp.TargetHost = "127.0.0.1";
  smtp.TargetPort = std::to_string(port);
  EXPECT_FALSE(smtp.Login());
  EXPECT_NE(smtp.ResultString(), "");
  classes::TStringList data;
  // The target given as "host:port" fails the same way as Login.
  EXPECT_FALSE(SendToRaw("a@b", "c@d", "127.0.0.1:" + std::to_string(port), &data, "", ""));
}

TEST(SmtpSend, SendToExWritesHeadersAndSendsToEveryRecipient) {
  // A one-line reply to EHLO, then replies for MAIL, two RCPTs, DATA, the end of data and QUIT.
  ScriptedMailPeer peer({"220 ready\r\n", "250 hello\r\n", "250 ok\r\n", "250 ok\r\n", "250 ok\r\n",
                         "354 go\r\n", "250 queued\r\n", "221 bye\r\n"});
  classes::TStringList body;
  body.Add("Line 1");
  // The display name is stripped from the sender, and the comma inside the quoted "B, C" does not
  // split that recipient.
  EXPECT_TRUE(SendToEx("Joe <joe@example.org>", "ann@example.org, \"B, C\" <bc@example.org>", "Greetings",
                       "127.0.0.1:" + peer.Port(), &body, "", ""));
  const std::string got = peer.Received();
  EXPECT_NE(got.find("MAIL FROM:<joe@example.org>\r\nRCPT TO:<ann@example.org>\r\nRCPT TO:<bc@example.org>\r\nDATA\r\n"),
            std::string::npos)
      << got;
  EXPECT_NE(got.find("\r\nSubject: Greetings\r\n"), std::string::npos) << got;
  // The To header carries the bare addresses, without display names or quotes.
  EXPECT_NE(got.find("\r\nTo: ann@example.org, bc@example.org\r\n"), std::string::npos) << got;
  EXPECT_NE(got.find("\r\n\r\nLine 1\r\n.\r\nQUIT\r\n"), std::string::npos) << got;
}

namespace {

// Writes the private key or the certificate as PEM into a memory BIO and copies the text out
// before freeing the BIO, whose buffer data points into.
std::string Pem(bool key, const SelfSignedCert& own) {
  BIO* bio = BIO_new(BIO_s_mem());
  if (key)
    PEM_write_bio_PrivateKey(bio, own.key, nullptr, nullptr, 0, nullptr, nullptr);
  else
    PEM_write_bio_X509(bio, own.cert);
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  std::string text(data, size_t(n));
  BIO_free(bio);
  return text;
}

}  // namespace

// STARTTLS to a server whose certificate is trusted goes on encrypted; to
// one no one vouches for, the login stops before the password is sent.
TEST(SmtpSend, StartTlsChecksTheCertificateBeforeLoggingIn) {
  SelfSignedCert own;
  const std::string cert = Pem(false, own), key = Pem(true, own);
  for (bool trusted : {true, false}) {
    TTCPBlockSocket listener;
    // Port 0 lets the system pick a free port, read back through GetLocalSinPort.
    listener.Bind("127.0.0.1", "0");
    listener.Listen();
    std::string port = std::to_string(listener.GetLocalSinPort());
    std::string afterTls;
    // The scripted server returns early when STARTTLS does not come or the TLS handshake fails, so
    // afterTls stays empty in those cases.
    std::thread server([&] {
      TTCPBlockSocket conn;
      conn.SetHandle(listener.Accept());
      conn.SendString("220 ready\r\n");
      // The first EHLO is read and not checked.
      conn.RecvString(5000);
      conn.SendString("250-hi\r\n250-STARTTLS\r\n250 AUTH PLAIN\r\n");
      if (conn.RecvString(5000) != "STARTTLS") return;
      conn.SendString("220 go\r\n");
      conn.SSL()->Certificate = cert;
      conn.SSL()->PrivateKey = key;
      if (!conn.SSLAcceptConnection()) return;
      afterTls += conn.RecvString(5000) + "|";
      conn.SendString("250-hi\r\n250 AUTH PLAIN\r\n");
      afterTls += conn.RecvString(5000) + "|";
      conn.SendString("235 ok\r\n");
      // Waits for anything more from the client, or for its close, before the thread ends.
      conn.RecvPacket(5000);
    });
    TSMTPSend smtp;
    smtp.TargetHost = "localhost";
    smtp.TargetPort = port;
    smtp.SystemName = "client.test";
    smtp.UserName = "joe";
    smtp.Password = "s3cret";
    smtp.AutoTLS = true;
    // The self-signed certificate is trusted only in the first round; in the second, nothing
    // vouches for it.
    if (trusted) smtp.Sock()->SSL()->TrustCertificate = cert;
    EXPECT_EQ(smtp.Login(), trusted) << smtp.ResultString();
    EXPECT_EQ(smtp.AuthDone(), trusted);
    EXPECT_EQ(smtp.ResultString().find("s3cret"), std::string::npos);
    // Closing ends any receive the server thread is still blocked in, so join returns.
    smtp.Sock()->CloseSocket();
    server.join();
    // After TLS the client greets again with EHLO and only then sends AUTH PLAIN.
    EXPECT_EQ(afterTls, trusted ? "EHLO client.test|AUTH PLAIN AGpvZQBzM2NyZXQ=|" : "") << trusted;
  }
}

// With AutoTLS a server that does not take STARTTLS gets no log-on: the
// password is never sent in the clear instead.
TEST(SmtpSend, AutoTlsThatTheServerRefusesFailsBeforeTheLogOn) {
  // The third reply refuses STARTTLS, so Login must stop there without an AUTH line.
  ScriptedMailPeer peer({"220 mail.test ready\r\n", "250-mail.test\r\n250 AUTH PLAIN\r\n", "502 not here\r\n"});
  TSMTPSend smtp;
  Target(smtp, peer);
  smtp.UserName = "joe";
  smtp.Password = "s3cret";
  smtp.AutoTLS = true;
  EXPECT_FALSE(smtp.Login());
  EXPECT_FALSE(smtp.AuthDone());
  EXPECT_EQ(smtp.ResultString(), "502 not here");
  smtp.Sock()->CloseSocket();
  EXPECT_EQ(peer.Received(), "EHLO client.test\r\nSTARTTLS\r\n");
}

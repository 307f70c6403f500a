/*
 * Implements an SMTP client session, together with the address helpers and the one-call senders
 * built on it. Command sends one CR LF-ended line, and ReadResult collects the reply's
 * continuation lines into fullResult_, taking the numeric code and any enhanced status code from
 * the last line. Login connects (with TLS at once under FullSSL), expects the 220 greeting, runs
 * Hello to learn the extensions, upgrades with STARTTLS under AutoTLS and authenticates when
 * asked. MailFrom, MailTo and MailData then carry one message, and Logout ends the session.
 * SendToRaw drives that whole sequence; SendToEx and SendTo put headers in front of the body
 * first.
 */
#include "scriptlib/net/SmtpSend.h"

#include "rtl/Base64.h"
#include "rtl/SysUtils.h"
#include "scriptlib/mime/MimeMess.h"
#include "scriptlib/net/NetLimits.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace scriptlib {

namespace {

bool HasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

}  // namespace

SmtpServer ParseSmtpServer(std::string_view text) {
  size_t colon = text.find(':');
  // With no colon, substr up to npos takes the whole text; " host : " gives host "host" and keeps
  // port 25 because the trimmed port is empty.
  SmtpServer server{rtl::Trim(text.substr(0, colon)), "25"};
  if (colon != std::string_view::npos) {
    std::string port = rtl::Trim(text.substr(colon + 1));
    if (!port.empty()) server.port = port;
  }
  return server;
}

std::string EmailAddress(std::string_view text) {
  size_t open = text.find('<');
  if (open != std::string_view::npos) {
    // Without a closing '>', everything after '<' is taken, so "Ann <a@x" gives "a@x".
    size_t close = text.find('>', open + 1);
    return rtl::Trim(text.substr(open + 1, close == std::string_view::npos ? std::string_view::npos : close - open - 1));
  }
  return rtl::Trim(text);
}

std::vector<std::string> SplitRecipients(std::string_view list) {
  std::vector<std::string> recipients;
  std::string part;
  bool quoted = false;
  auto flush = [&] {
    std::string address = EmailAddress(part);
    if (!address.empty()) recipients.push_back(address);
    part.clear();
  };
  for (char c : list) {
    // Quote characters stay in the part and only toggle whether commas split: the list "Doe, J"
    // <j@x>, k@y gives j@x and k@y. Empty parts, such as the middle one of a@x,,b@y, are dropped
    // by flush.
    if (c == '"') quoted = !quoted;
    if (c == ',' && !quoted) flush();
    else part += c;
  }
  flush();
  return recipients;
}

std::string DotStuffed(const std::string& message) {
  std::string out;
  out.reserve(message.size() + 8);
  bool lineStart = true;
  for (char c : message) {
    if (lineStart && c == '.') out += '.';
    out += c;
    // Only '\n' starts a new line, and the first character counts as a line start: "a\r\n.b"
    // becomes "a\r\n..b\r\n.\r\n".
    lineStart = c == '\n';
  }
  // Text that already ends in '\n' gets no extra CR LF; empty text yields just ".\r\n".
  if (!out.empty() && !lineStart) out += "\r\n";
  out += ".\r\n";
  return out;
}


TSMTPSend::TSMTPSend()
    : sock_(std::make_unique<TTCPBlockSocket>()),
      fullResult_(std::make_unique<classes::TStringList>()),
      esmtpCap_(std::make_unique<classes::TStringList>()) {
  TargetPort = "25";
  SystemName = sock_->LocalName();
  sock_->MaxLineLength = net::kMaxLineLength;
  sock_->SetOwner(this);
  OwnParts({sock_.get(), fullResult_.get(), esmtpCap_.get()});
}

TSMTPSend::~TSMTPSend() = default;

bool TSMTPSend::Refuse(const std::string& why) {
  resultCode_ = 0;
  resultString_ = why;
  fullResult_->Clear();
  return false;
}

int32_t TSMTPSend::ReadResult() {
  fullResult_->Clear();
  resultCode_ = 0;
  resultString_.clear();
  enh_[0] = enh_[1] = enh_[2] = 0;
  // However slowly it trickles in, a reply must be whole within the
  // time-out, and within a bounded number of lines.
  TBlockSocket::DeadlineScope deadline(*sock_, Timeout * net::kReplyDeadlineFactor);
  bool whole = false;
  // A line whose fourth character is '-' continues the reply; a shorter line, or any other fourth
  // character, ends it.
  while (fullResult_->Count() < net::kMaxReplyLines) {
    std::string line = sock_->RecvString(Timeout);
    if (sock_->LastError() != 0) break;
    fullResult_->Add(line);
    if (line.size() < 4 || line[3] != '-') {
      whole = true;
      break;
    }
  }
  if (!whole) {
    const std::string why = sock_->LastError() != 0 ? sock_->LastErrorDesc() : "The reply has too many lines";
    Refuse(why);
    return 0;
  }
  resultString_ = fullResult_->Get(fullResult_->Count() - 1);
  // The codes come from the last line: "250 2.1.0 Ok" gives 250 and 2, 1, 0, while a bare "250"
  // leaves the enhanced code at zero.
  resultCode_ = std::atoi(resultString_.substr(0, 3).c_str());
  // An enhanced status code ("2.1.0") after the reply code.
  int a = 0, b = 0, c = 0;
  if (resultString_.size() > 4 && std::sscanf(resultString_.c_str() + 4, "%d.%d.%d", &a, &b, &c) == 3) {
    enh_[0] = a;
    enh_[1] = b;
    enh_[2] = c;
  }
  return resultCode_;
}

int32_t TSMTPSend::Command(const std::string& line) {
  sock_->SendString(line + "\r\n");
  if (sock_->LastError() != 0) {
    Refuse(sock_->LastErrorDesc());
    return 0;
  }
  return ReadResult();
}

bool TSMTPSend::Hello() {
  esmtpCap_->Clear();
  esmtp_ = esmtpSize_ = false;
  maxSize_ = 0;
  if (Command("EHLO " + SystemName) == 250) {
    esmtp_ = true;
    // The first EHLO line is the greeting. Each further line loses its four-character prefix, so
    // "250-SIZE 1000" is stored as "SIZE 1000".
    for (int i = 1; i < fullResult_->Count(); ++i) {
      std::string cap = fullResult_->Get(i);
      esmtpCap_->Add(cap.size() > 4 ? cap.substr(4) : std::string());
    }
    std::string size = FindCap("SIZE");
    if (!size.empty()) {
      esmtpSize_ = true;
      // Reads past "SIZE": the example gives 1000, and a bare SIZE gives 0.
      maxSize_ = std::atoi(size.c_str() + 4);
    }
    return true;
  }
  // After a refused EHLO, HELO is tried and the extension list stays empty, so STARTTLS and AUTH
  // are not found later.
  return Command("HELO " + SystemName) == 250;
}

bool TSMTPSend::Auth() {
  // Takes the method list after "AUTH " and pads it with spaces, so "AUTH LOGIN PLAIN" gives "
  // LOGIN PLAIN " and each method is matched as a whole word; '=' counts as a blank.
  std::string methods = " " + rtl::UpperCase(FindCap("AUTH").size() > 4 ? FindCap("AUTH").substr(5) : "") + " ";
  std::replace(methods.begin(), methods.end(), '=', ' ');
  // The secret travels only in the commands themselves, never in a result.
  if (methods.find(" PLAIN ") != std::string::npos)
    return Command("AUTH PLAIN " + rtl::Base64Encode(std::string(1, '\0') + UserName + '\0' + Password)) == 235;
  // PLAIN wins when both are offered. LOGIN needs 334 after the command and again after the user
  // name, then 235 after the password.
  if (methods.find(" LOGIN ") != std::string::npos) {
    if (Command("AUTH LOGIN") != 334 || Command(rtl::Base64Encode(UserName)) != 334) return false;
    return Command(rtl::Base64Encode(Password)) == 235;
  }
  return false;
}

bool TSMTPSend::Login() {
  authDone_ = false;
  sock_->CloseSocket();
  // The TLS handshake reads and writes the socket directly: the time-out
  // holds it too.
  sock_->SetTimeout(Timeout);
  sock_->Connect(TargetHost, TargetPort);
  if (sock_->LastError() != 0) return Refuse(sock_->LastErrorDesc());
  if (FullSSL) {
    sock_->SSLDoConnect();
    if (sock_->LastError() != 0) return Refuse(sock_->SSL()->LastErrorDesc());
  }
  if (ReadResult() != 220) return false;
  if (!Hello()) return false;
  // With AutoTLS the server must take STARTTLS, asked whether it announced
  // it or not: the log-on is never sent in the clear instead.
  if (AutoTLS && !FullSSL && !StartTLS()) return false;
  // With no user name, or no AUTH announced, Login succeeds without logging in; AuthDone tells
  // these cases apart.
  if (!UserName.empty() && !FindCap("AUTH").empty()) {
    if (!Auth()) return false;
    authDone_ = true;
  }
  return true;
}

bool TSMTPSend::StartTLS() {
  if (Command("STARTTLS") != 220) return false;
  sock_->SSLDoConnect();
  if (sock_->LastError() != 0) return Refuse(sock_->SSL()->LastErrorDesc());
  // Hello runs again over TLS, replacing the extensions learned in the clear.
  return Hello();
}

bool TSMTPSend::Logout() {
  // Any 2xx counts, and the socket is closed whatever QUIT returned.
  bool ok = Command("QUIT") / 100 == 2;
  sock_->CloseSocket();
  return ok;
}

bool TSMTPSend::Reset() { return Command("RSET") / 100 == 2; }
bool TSMTPSend::NoOp() { return Command("NOOP") / 100 == 2; }

// Addresses and arguments with a line break would smuggle in commands of
// their own, so they are refused before anything is sent.
bool TSMTPSend::MailFrom(const std::string& value, int32_t size) {
  if (HasLineBreak(value)) return Refuse("Line break in the sender address");
  std::string line = "MAIL FROM:<" + value + ">";
  if (esmtpSize_ && size > 0) line += " SIZE=" + std::to_string(size);
  return Command(line) / 100 == 2;
}

bool TSMTPSend::MailTo(const std::string& value) {
  if (HasLineBreak(value)) return Refuse("Line break in the recipient address");
  return Command("RCPT TO:<" + value + ">") / 100 == 2;
}

bool TSMTPSend::MailData(classes::TStrings* value) {
  std::string text;
  if (value)
    for (int i = 0; i < value->Count(); ++i) text += value->Get(i) + "\r\n";
  return MailDataText(text);
}

bool TSMTPSend::MailDataText(const std::string& text) {
  // The text goes out only after the 354 go-ahead. The reply read afterwards is the server's
  // verdict on the whole message.
  if (Command("DATA") != 354) return false;
  {
    // A server that takes the message a byte at a time does not hold it.
    TBlockSocket::DeadlineScope transfer(*sock_, Timeout, net::kMinTransferPace);
    sock_->SendString(DotStuffed(text));
  }
  if (sock_->LastError() != 0) return Refuse(sock_->LastErrorDesc());
  return ReadResult() / 100 == 2;
}

bool TSMTPSend::Etrn(const std::string& value) {
  if (HasLineBreak(value)) return Refuse("Line break in the ETRN argument");
  int32_t code = Command("ETRN " + value);
  return code >= 250 && code <= 259;
}

bool TSMTPSend::Verify(const std::string& value) {
  if (HasLineBreak(value)) return Refuse("Line break in the address to verify");
  return Command("VRFY " + value) / 100 == 2;
}

std::string TSMTPSend::FindCap(const std::string& value) const {
  std::string want = rtl::UpperCase(value);
  for (int i = 0; i < esmtpCap_->Count(); ++i) {
    std::string cap = esmtpCap_->Get(i);
    if (rtl::UpperCase(cap).compare(0, want.size(), want) == 0) return cap;
  }
  return {};
}

std::string TSMTPSend::EnhCodeString() const {
  static const char* const classes[] = {"", "", "Success", "", "Persistent Transient Failure", "Permanent Failure"};
  static const char* const subjects[] = {"Other or Undefined Status", "Addressing Status", "Mailbox Status",
                                         "Mail System Status", "Network and Routing Status",
                                         "Mail Delivery Protocol Status", "Message Content or Media Status",
                                         "Security or Policy Status"};
  // Only classes 2, 4 and 5 with subjects 0 to 7 have names. 5.1.1 gives "Permanent
  // Failure-Addressing Status: 5.1.1", and a reply without an enhanced code gives an empty string.
  if (enh_[0] < 2 || enh_[0] > 5 || enh_[0] == 3 || enh_[1] < 0 || enh_[1] > 7) return {};
  return std::string(classes[enh_[0]]) + "-" + subjects[enh_[1]] + ": " + std::to_string(enh_[0]) + "." +
         std::to_string(enh_[1]) + "." + std::to_string(enh_[2]);
}

bool SendToRaw(const std::string& mailFrom, const std::string& mailTo, const std::string& smtpHost,
               classes::TStrings* mailData, const std::string& username, const std::string& password) {
  TSMTPSend smtp;
  SmtpServer server = ParseSmtpServer(smtpHost);
  smtp.TargetHost = server.host;
  smtp.TargetPort = server.port;
  smtp.UserName = username;
  smtp.Password = password;
  // A password travels only over TLS; a message without log-on goes over
  // TLS whenever the server offers it.
  smtp.AutoTLS = !username.empty();
  if (!smtp.Login()) return false;
  // Without a user name, STARTTLS is used whenever it is announced, and a failed upgrade ends the
  // session rather than going on in the clear.
  if (!smtp.AutoTLS && !smtp.FindCap("STARTTLS").empty() && !smtp.StartTLS()) {
    smtp.Logout();
    return false;
  }
  int32_t bytes = 0;
  if (mailData)
    for (int i = 0; i < mailData->Count(); ++i) bytes += int32_t(mailData->Get(i).size() + 2);
  bool ok = smtp.MailFrom(EmailAddress(mailFrom), bytes);
  // The first refused recipient stops the loop, and ok then keeps MailData from being sent. Logout
  // runs in every case once Login has succeeded.
  for (const std::string& to : SplitRecipients(mailTo)) {
    if (!ok) break;
    ok = smtp.MailTo(to);
  }
  ok = ok && smtp.MailData(mailData);
  smtp.Logout();
  return ok;
}

bool SendToEx(const std::string& mailFrom, const std::string& mailTo, const std::string& subject,
              const std::string& smtpHost, classes::TStrings* mailData, const std::string& username,
              const std::string& password) {
  classes::TStringList message;
  if (mailData) message.AddStrings(mailData);
  // An empty line goes ahead of the body as the separator between headers and text.
  message.Insert(0, "");
  TMessHeader header;
  header.From = mailFrom;
  for (const std::string& part : SplitRecipients(mailTo)) header.ToList()->Add(part);
  header.Subject = subject;
  header.EncodeHeaders(&message);
  return SendToRaw(mailFrom, mailTo, smtpHost, &message, username, password);
}

bool SendTo(const std::string& mailFrom, const std::string& mailTo, const std::string& subject,
            const std::string& smtpHost, classes::TStrings* mailData) {
  // With no user name there is no log-on, and TLS is used only if the server offers STARTTLS.
  return SendToEx(mailFrom, mailTo, subject, smtpHost, mailData, "", "");
}

}  // namespace scriptlib

CV_CLASS_INFO(scriptlib::TSMTPSend)

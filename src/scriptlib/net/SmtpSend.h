// An SMTP client over the block socket: greeting, EHLO/HELO with the
// server's extensions, STARTTLS or TLS from the start (certificate and host
// name checked unless the socket's TLS layer is told otherwise), AUTH
// PLAIN/LOGIN, the envelope and the message data, and three one-call
// sending routines.
#pragma once

#include "scriptlib/net/BlockSocket.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace scriptlib {

inline constexpr const char* cSmtpProtocol = "smtp";

// "host" or "host:port" (both parts trimmed); port 25 without a port.
struct SmtpServer {
  std::string host;
  std::string port;
};
SmtpServer ParseSmtpServer(std::string_view text);
// The address of "Name <address>" or of a bare address, trimmed.
std::string EmailAddress(std::string_view text);
// The recipients of a comma-separated list (double quotes protect commas),
// each reduced to its address; empty parts are left out.
std::vector<std::string> SplitRecipients(std::string_view list);

// Message text as SMTP DATA carries it: lines starting with "." get another,
// and the data ends in CR LF "." CR LF.
std::string DotStuffed(const std::string& message);

class TSMTPSend : public TSynaClient {
  CV_CLASS(TSMTPSend, TSynaClient)
 public:
  TSMTPSend();
  ~TSMTPSend() override;

  // Connects, reads the greeting, says hello, switches to TLS when asked
  // and logs in when UserName is set. With AutoTLS (and not FullSSL) the
  // server must take STARTTLS: one that refuses it fails the log-on.
  bool Login();
  bool Logout();
  bool Reset();
  bool NoOp();
  // Size goes to the server only when it announced SIZE; 0 leaves it out.
  bool MailFrom(const std::string& value, int32_t size);
  bool MailTo(const std::string& value);
  bool MailData(classes::TStrings* value);
  // The message as one text, lines ending in CR LF (a last line without
  // one gets it).
  bool MailDataText(const std::string& text);
  bool Etrn(const std::string& value);
  bool Verify(const std::string& value);
  bool StartTLS();
  std::string EnhCodeString() const;
  // The first extension line starting with Value (any letter case).
  std::string FindCap(const std::string& value) const;

  int32_t ResultCode() const { return resultCode_; }
  const std::string& ResultString() const { return resultString_; }
  classes::TStringList* FullResult() const { return fullResult_.get(); }
  classes::TStringList* ESMTPcap() const { return esmtpCap_.get(); }
  bool ESMTP() const { return esmtp_; }
  bool AuthDone() const { return authDone_; }
  bool ESMTPSize() const { return esmtpSize_; }
  int32_t MaxSize() const { return maxSize_; }
  int32_t EnhCode1() const { return enh_[0]; }
  int32_t EnhCode2() const { return enh_[1]; }
  int32_t EnhCode3() const { return enh_[2]; }
  TTCPBlockSocket* Sock() const { return sock_.get(); }

  std::string SystemName;
  bool AutoTLS = false;
  bool FullSSL = false;

 private:
  int32_t ReadResult();
  int32_t Command(const std::string& line);
  bool Hello();
  bool Auth();
  bool Refuse(const std::string& why);

  std::unique_ptr<TTCPBlockSocket> sock_;
  std::unique_ptr<classes::TStringList> fullResult_, esmtpCap_;
  int32_t resultCode_ = 0;
  std::string resultString_;
  bool esmtp_ = false, authDone_ = false, esmtpSize_ = false;
  int32_t maxSize_ = 0;
  int32_t enh_[3] = {0, 0, 0};
};

// Sends MailData as it stands (headers included) to every address of the
// comma-separated MailTo through SMTPHost ("host" or "host:port"),
// logging in when Username is set.
bool SendToRaw(const std::string& mailFrom, const std::string& mailTo, const std::string& smtpHost,
               classes::TStrings* mailData, const std::string& username, const std::string& password);
// MailData as the body of a message with From, To, Subject and Date headers.
bool SendTo(const std::string& mailFrom, const std::string& mailTo, const std::string& subject,
            const std::string& smtpHost, classes::TStrings* mailData);
bool SendToEx(const std::string& mailFrom, const std::string& mailTo, const std::string& subject,
              const std::string& smtpHost, classes::TStrings* mailData, const std::string& username,
              const std::string& password);

}  // namespace scriptlib

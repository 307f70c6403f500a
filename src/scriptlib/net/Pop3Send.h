// A POP3 client over the block socket: greeting and its APOP time stamp,
// CAPA, STLS or TLS from the start (certificate and host name checked
// unless the socket's TLS layer is told otherwise), APOP or USER/PASS,
// and the mailbox commands. Multi-line answers land in FullResult with
// their dot-stuffing undone.
#pragma once

#include "scriptlib/net/BlockSocket.h"

#include <memory>
#include <string>

namespace scriptlib {

inline constexpr const char* cPop3Protocol = "pop3";

enum TPOP3AuthType : uint8_t { POP3AuthAll, POP3AuthLogin, POP3AuthAPOP };

class TPOP3Send : public TSynaClient {
  CV_CLASS(TPOP3Send, TSynaClient)
 public:
  TPOP3Send();
  ~TPOP3Send() override;

  bool Capability();
  // Connects, reads the greeting, switches to TLS when asked, logs in and
  // reads the mailbox size. With AutoTLS (and not FullSSL) the server must
  // take STLS: one that refuses it fails the log-on.
  bool Login();
  bool Logout();
  bool Reset();
  bool NoOp();
  bool Stat();
  // 0 lists every message.
  bool List(int32_t value);
  bool Retr(int32_t value);
  bool Dele(int32_t value);
  bool Top(int32_t value, int32_t maxlines);
  // 0 lists every message.
  bool Uidl(int32_t value);
  bool StartTLS();
  std::string FindCap(const std::string& value) const;

  int32_t ResultCode() const { return resultCode_; }
  const std::string& ResultString() const { return resultString_; }
  classes::TStringList* FullResult() const { return fullResult_.get(); }
  int32_t StatCount() const { return statCount_; }
  int32_t StatSize() const { return statSize_; }
  const std::string& TimeStamp() const { return timeStamp_; }
  TTCPBlockSocket* Sock() const { return sock_.get(); }

  TPOP3AuthType AuthType = POP3AuthAll;
  bool AutoTLS = false;
  bool FullSSL = false;

 private:
  int32_t ReadResult(bool multiLine);
  int32_t Command(const std::string& line, bool multiLine);
  bool AuthLogin();
  bool AuthApop();
  bool Refuse(const std::string& why);

  std::unique_ptr<TTCPBlockSocket> sock_;
  std::unique_ptr<classes::TStringList> fullResult_, caps_;
  int32_t resultCode_ = 0;
  std::string resultString_, timeStamp_;
  int32_t statCount_ = 0, statSize_ = 0;
};

}  // namespace scriptlib

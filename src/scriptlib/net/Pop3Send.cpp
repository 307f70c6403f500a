/*
 * Runs a POP3 client session over one block socket. Login connects (with TLS at once under
 * FullSSL), reads the greeting and keeps its angle-bracketed time stamp, asks CAPA, upgrades with
 * STLS under AutoTLS, authenticates by APOP or USER/PASS and ends with STAT. Every mailbox command
 * goes through Command, which sends one CR LF-ended line and passes the answer to ReadResult.
 * ReadResult sets resultCode_ (1 for +OK, otherwise 0), resultString_ (the status line) and
 * fullResult_ (the body of a multi-line answer). Refuse reports local failures through the same
 * three fields.
 */
#include "scriptlib/net/Pop3Send.h"

#include "scriptlib/net/NetLimits.h"

#include "rtl/SysUtils.h"

#include <openssl/evp.h>

#include <cctype>
#include <cstdio>

namespace scriptlib {

namespace {

bool HasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

// Lowercase hex of the MD5 digest, two characters per byte, so a byte 0x3f becomes "3f" and the
// 16-byte digest gives 32 characters; APOP sends this over the time stamp followed by the
// password.
std::string Md5Hex(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < length; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

}  // namespace

TPOP3Send::TPOP3Send()
    : sock_(std::make_unique<TTCPBlockSocket>()),
      fullResult_(std::make_unique<classes::TStringList>()),
      caps_(std::make_unique<classes::TStringList>()) {
  TargetPort = "110";
  sock_->MaxLineLength = net::kMaxLineLength;
  sock_->SetOwner(this);
  OwnParts({sock_.get(), fullResult_.get(), caps_.get()});
}

TPOP3Send::~TPOP3Send() = default;

// Records a failure that has no server answer: code 0, the reason as ResultString and an empty
// FullResult. It returns false so that callers can return its result directly.
bool TPOP3Send::Refuse(const std::string& why) {
  resultCode_ = 0;
  resultString_ = why;
  fullResult_->Clear();
  return false;
}

int32_t TPOP3Send::ReadResult(bool multiLine) {
  fullResult_->Clear();
  resultCode_ = 0;
  // A message however slowly it trickles in.
  TBlockSocket::DeadlineScope transfer(*sock_, Timeout, net::kMinTransferPace);
  {
    // However slowly it trickles in, the status line must be whole within
    // the time-out.
    TBlockSocket::DeadlineScope deadline(*sock_, Timeout * net::kReplyDeadlineFactor);
    resultString_ = sock_->RecvString(Timeout);
  }
  if (sock_->LastError() != 0) {
    resultString_ = sock_->LastErrorDesc();
    return 0;
  }
  // Only a status line that begins exactly with "+OK" counts; "-ERR" or anything else gives 0, and
  // then the body of a multi-line command is never read.
  resultCode_ = resultString_.rfind("+OK", 0) == 0 ? 1 : 0;
  if (!multiLine || resultCode_ != 1) return resultCode_;
  int64_t bytes = 0;
  for (;;) {
    std::string line = sock_->RecvString(Timeout);
    if (sock_->LastError() != 0) {
      // Cut short: what came is kept, the answer counts as failed.
      resultCode_ = 0;
      resultString_ = sock_->LastErrorDesc();
      break;
    }
    bytes += int64_t(line.size()) + 2;
    if (bytes > net::kMaxMessageBytes) {
      // Nothing after this answer could be told from its rest.
      resultCode_ = 0;
      resultString_ = "The answer is larger than " + std::to_string(net::kMaxMessageBytes) + " bytes";
      sock_->CloseSocket();
      break;
    }
    // The lone "." is tested before unstuffing, so a stuffed line ".." is stored as "." rather
    // than ending the answer.
    if (line == ".") break;
    if (line.rfind("..", 0) == 0) line.erase(0, 1);
    fullResult_->Add(line);
  }
  return resultCode_;
}

int32_t TPOP3Send::Command(const std::string& line, bool multiLine) {
  sock_->SendString(line + "\r\n");
  if (sock_->LastError() != 0) {
    Refuse(sock_->LastErrorDesc());
    return 0;
  }
  return ReadResult(multiLine);
}

bool TPOP3Send::Capability() {
  caps_->Clear();
  bool ok = Command("CAPA", true) == 1;
  if (ok) caps_->Assign(fullResult_.get());
  return ok;
}

std::string TPOP3Send::FindCap(const std::string& value) const {
  std::string want = rtl::UpperCase(value);
  for (int i = 0; i < caps_->Count(); ++i) {
    std::string cap = caps_->Get(i);
    if (rtl::UpperCase(cap).compare(0, want.size(), want) == 0) return cap;
  }
  return {};
}

// The secret travels only in the commands themselves, never in a result.
bool TPOP3Send::AuthLogin() {
  if (Command("USER " + UserName, false) != 1) return false;
  return Command("PASS " + Password, false) == 1;
}

bool TPOP3Send::AuthApop() { return Command("APOP " + UserName + " " + Md5Hex(timeStamp_ + Password), false) == 1; }

bool TPOP3Send::Login() {
  statCount_ = statSize_ = 0;
  timeStamp_.clear();
  // A line break would end the command and start one of the caller's.
  if (HasLineBreak(UserName) || HasLineBreak(Password)) return Refuse("Line break in the user name or password");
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
  if (ReadResult(false) != 1) return false;
  // The time stamp runs from the first '<' to the next '>' after it, brackets included: a greeting
  // "+OK ready <12.34@host>" gives "<12.34@host>". Without both brackets it stays empty.
  size_t open = resultString_.find('<'), close = resultString_.find('>', open == std::string::npos ? 0 : open);
  if (open != std::string::npos && close != std::string::npos)
    timeStamp_ = resultString_.substr(open, close - open + 1);
  // Its outcome is ignored: a server without CAPA just leaves the capability list empty.
  Capability();
  // With AutoTLS the server must take STLS, asked whether it announced it
  // or not: the password is never sent in the clear instead.
  if (AutoTLS && !FullSSL && !StartTLS()) return false;
  bool ok = false;
  // AuthAll tries APOP only when there is a time stamp and falls back to USER/PASS if APOP fails.
  // AuthAPOP never falls back, so without a time stamp it fails without sending a command.
  // AuthLogin goes straight to USER/PASS.
  if (AuthType == POP3AuthAPOP || (AuthType == POP3AuthAll && !timeStamp_.empty())) ok = !timeStamp_.empty() && AuthApop();
  if (!ok && AuthType != POP3AuthAPOP) ok = AuthLogin();
  return ok && Stat();
}

bool TPOP3Send::StartTLS() {
  if (Command("STLS", false) != 1) return false;
  sock_->SSLDoConnect();
  if (sock_->LastError() != 0) return Refuse(sock_->SSL()->LastErrorDesc());
  // The capabilities are asked again over TLS, replacing those read in the clear.
  Capability();
  return true;
}

bool TPOP3Send::Logout() {
  bool ok = Command("QUIT", false) == 1;
  sock_->CloseSocket();
  return ok;
}

bool TPOP3Send::Reset() { return Command("RSET", false) == 1; }
bool TPOP3Send::NoOp() { return Command("NOOP", false) == 1; }

bool TPOP3Send::Stat() {
  if (Command("STAT", false) != 1) return false;
  int count = 0, size = 0;
  // The answer starts with "+OK", so parsing from offset 3 reads "+OK 2 320" as 2 messages and 320
  // bytes; any other shape turns the success into a refusal that carries the server's text.
  if (std::sscanf(resultString_.c_str() + 3, "%d %d", &count, &size) != 2) return Refuse(resultString_);
  statCount_ = count;
  statSize_ = size;
  return true;
}

bool TPOP3Send::List(int32_t value) {
  // A message number asks for a one-line answer whose data stays in ResultString; 0 asks for the
  // whole list in FullResult.
  return value == 0 ? Command("LIST", true) == 1 : Command("LIST " + std::to_string(value), false) == 1;
}

bool TPOP3Send::Retr(int32_t value) { return Command("RETR " + std::to_string(value), true) == 1; }
bool TPOP3Send::Dele(int32_t value) { return Command("DELE " + std::to_string(value), false) == 1; }

bool TPOP3Send::Top(int32_t value, int32_t maxlines) {
  return Command("TOP " + std::to_string(value) + " " + std::to_string(maxlines), true) == 1;
}

bool TPOP3Send::Uidl(int32_t value) {
  return value == 0 ? Command("UIDL", true) == 1 : Command("UIDL " + std::to_string(value), false) == 1;
}

}  // namespace scriptlib

CV_CLASS_INFO(scriptlib::TPOP3Send)

// The ICMP echo client and its one-call routines. It sends through the
// system's unprivileged ICMP sockets; where the system allows those to no
// group, a raw ICMP socket is used when the process may open one.
#pragma once

#include "scriptlib/net/BlockSocket.h"

#include <memory>
#include <string>

namespace scriptlib {

enum TICMPError : uint8_t {
  IE_NoError,
  IE_Other,
  IE_TTLExceed,
  IE_UnreachOther,
  IE_UnreachRoute,
  IE_UnreachAdmin,
  IE_UnreachAddr,
  IE_UnreachPort
};

class TPINGSend : public TSynaClient {
  CV_CLASS(TPINGSend, TSynaClient)
 public:
  TPINGSend();
  ~TPINGSend() override;

  // One echo request; true when an answer came (an echo reply or an error
  // report from a router on the way), false on timeout or when no ICMP
  // socket could be opened (ReplyErrorDesc says which).
  bool Ping(const std::string& host);

  TICMPBlockSocket* Sock() const { return sock_.get(); }

  int32_t PacketSize = 32;
  int32_t PingTime = -1;  // ms
  std::string ReplyFrom;
  uint8_t ReplyType = 0, ReplyCode = 0;
  TICMPError ReplyError = IE_NoError;
  std::string ReplyErrorDesc;

 private:
  bool Open(int family);
  bool Await(int family, uint16_t seq, std::chrono::steady_clock::time_point sent);
  void Classify(int family, uint8_t type, uint8_t code);

  std::unique_ptr<TICMPBlockSocket> sock_;
  bool raw_ = false;
  uint16_t id_ = 0, seq_ = 0;
};

// The round trip in ms, or -1 when no echo reply came.
int32_t PingHost(const std::string& host);
// One line a hop, "address time" (or "address error text" where the route
// ends in an error, "0.0.0.0 Timeout" where a hop did not answer), up to 30
// hops.
std::string TraceRouteHost(const std::string& host);

}  // namespace scriptlib

/*
 * Sends one ICMP echo request over IPv4 or IPv6 and waits for its answer. Ping resolves the host
 * and lets Open pick or reuse a socket of that family. It then builds and sends the packet. Await
 * matches replies by sequence, and also by identifier on a raw socket, and Classify turns the ICMP
 * type and code into ReplyError. The socket, raw_ and the sequence counter persist across calls,
 * so later pings reuse the socket and pass over answers to earlier ones.
 */
#include "scriptlib/net/PingSend.h"

#include "scriptlib/net/SocketSupport.h"

#include <arpa/inet.h>
#include <linux/errqueue.h>
#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

namespace scriptlib {

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint8_t kEcho4 = 8, kEchoReply4 = 0, kUnreach4 = 3, kTimeExceeded4 = 11;
constexpr uint8_t kEcho6 = 128, kEchoReply6 = 129, kUnreach6 = 1, kTimeExceeded6 = 3;

// Ones'-complement sum of the data read as big-endian 16-bit words, with an odd last byte padded
// by a zero low byte. Carries are folded back in until 16 bits remain, and the result is inverted.
uint16_t Checksum(const std::string& data) {
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < data.size(); i += 2)
    sum += uint32_t(uint8_t(data[i]) << 8 | uint8_t(data[i + 1]));
  if (data.size() % 2) sum += uint32_t(uint8_t(data.back()) << 8);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return uint16_t(~sum);
}

std::string AddressText(const sockaddr* a) {
  char text[INET6_ADDRSTRLEN] = "";
  if (a->sa_family == AF_INET)
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(a)->sin_addr, text, sizeof text);
  else if (a->sa_family == AF_INET6)
    ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(a)->sin6_addr, text, sizeof text);
  return text;
}

uint16_t Get16(const std::string& s, size_t at) { return uint16_t(uint8_t(s[at]) << 8 | uint8_t(s[at + 1])); }

}  // namespace

TPINGSend::TPINGSend() : sock_(std::make_unique<TICMPBlockSocket>()) {
  OwnParts({sock_.get()});
  std::random_device random;
  // A random identifier; it is matched only on a raw socket, where the kernel leaves it as sent.
  id_ = uint16_t(random());
}

TPINGSend::~TPINGSend() = default;

bool TPINGSend::Open(int family) {
  // A socket already open for the same family is kept; one of the other family is closed first.
  if (sock_->Handle() >= 0) {
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    if (::getsockname(sock_->Handle(), reinterpret_cast<sockaddr*>(&a), &len) == 0 && a.ss_family == family)
      return true;
    sock_->CloseSocket();
  }
  const int protocol = family == AF_INET6 ? int(IPPROTO_ICMPV6) : int(IPPROTO_ICMP);
  int fd = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, protocol);
  // The unprivileged datagram kind is tried first. A raw socket is tried only when that one is
  // refused with EACCES or EPERM, and raw_ tells the parsing in Await which kind it reads.
  raw_ = false;
  if (fd < 0 && (errno == EACCES || errno == EPERM)) {
    fd = ::socket(family, SOCK_RAW | SOCK_CLOEXEC, protocol);
    raw_ = fd >= 0;
  }
  if (fd < 0) {
    ReplyErrorDesc = std::string("Can not open an ICMP socket: ") + std::strerror(errno);
    return false;
  }
  // Routers' error reports reach an unprivileged ICMP socket only through
  // its error queue.
  int on = 1;
  if (family == AF_INET6) ::setsockopt(fd, IPPROTO_IPV6, IPV6_RECVERR, &on, sizeof on);
  else ::setsockopt(fd, IPPROTO_IP, IP_RECVERR, &on, sizeof on);
  sock_->SetHandle(fd);
  return true;
}

void TPINGSend::Classify(int family, uint8_t type, uint8_t code) {
  ReplyType = type;
  ReplyCode = code;
  const bool v6 = family == AF_INET6;
  if (type == (v6 ? kEchoReply6 : kEchoReply4)) {
    ReplyError = IE_NoError;
    ReplyErrorDesc.clear();
  } else if (type == (v6 ? kTimeExceeded6 : kTimeExceeded4)) {
    ReplyError = IE_TTLExceed;
    ReplyErrorDesc = "TTL Exceeded";
  } else if (type == (v6 ? kUnreach6 : kUnreach4)) {
    if (v6) {
      // ICMPv6 and ICMPv4 number their unreachable codes differently, so the same IE_ value comes
      // from different codes; IPv4 codes 9, 10 and 13 all count as administrative.
      ReplyError = code == 0 ? IE_UnreachRoute : code == 1 ? IE_UnreachAdmin : code == 3 ? IE_UnreachAddr
                 : code == 4 ? IE_UnreachPort : IE_UnreachOther;
    } else {
      ReplyError = code == 0 ? IE_UnreachRoute : code == 1 ? IE_UnreachAddr : code == 3 ? IE_UnreachPort
                 : (code == 9 || code == 10 || code == 13) ? IE_UnreachAdmin : IE_UnreachOther;
    }
    // Indexed by ReplyError, which is 3 to 7 here; IE_UnreachPort (7) gives "Unreachable port".
    static const char* const texts[] = {"", "", "", "Unreachable", "Unreachable route", "Unreachable admin",
                                        "Unreachable address", "Unreachable port"};
    ReplyErrorDesc = texts[ReplyError];
  } else {
    ReplyError = IE_Other;
    ReplyErrorDesc = "Other ICMP reply";
  }
}

bool TPINGSend::Ping(const std::string& host) {
  // Results are reset first, so a failed call leaves no answer from an earlier one.
  PingTime = -1;
  ReplyFrom.clear();
  ReplyType = ReplyCode = 0;
  ReplyError = IE_Other;
  ReplyErrorDesc.clear();
  net::AddrInfo found;
  int family = sock_->Family == SF_IP4 ? AF_INET : sock_->Family == SF_IP6 ? AF_INET6 : AF_UNSPEC;
  if (int rc = net::Resolve(host, "", family, SOCK_DGRAM, found); rc != 0 || !found.list) {
    ReplyErrorDesc = "Can not resolve " + host + ": " + ::gai_strerror(rc);
    return false;
  }
  const addrinfo* target = found.list;
  // With PreferIP4 the first IPv4 address wins; otherwise the resolver's first entry is used,
  // whatever its family.
  if (sock_->PreferIP4)
    for (const addrinfo* a = found.list; a; a = a->ai_next)
      if (a->ai_family == AF_INET) {
        target = a;
        break;
      }
  family = target->ai_family;
  if (!Open(family)) return false;

  // Each call takes the next sequence number, so a late answer to an earlier request no longer
  // matches.
  const uint16_t seq = ++seq_;
  // An 8-byte header (type, code, checksum, identifier, sequence) comes first, then PacketSize
  // payload bytes cycling A to Z. PacketSize 32 gives 40 bytes whose payload ends "...XYZABCDEF";
  // a negative size gives the header alone.
  std::string packet(8 + size_t(std::max(PacketSize, 0)), '\0');
  packet[0] = char(family == AF_INET6 ? kEcho6 : kEcho4);
  packet[4] = char(id_ >> 8);
  packet[5] = char(id_);
  packet[6] = char(seq >> 8);
  packet[7] = char(seq);
  for (size_t i = 8; i < packet.size(); ++i) packet[i] = char('A' + (i - 8) % 26);
  // The kernel sums ICMPv6 itself and, on an unprivileged socket, puts its
  // own identifier in and sums the packet again.
  if (family == AF_INET) {
    // Summed while the checksum bytes are still zero.
    uint16_t sum = Checksum(packet);
    packet[2] = char(sum >> 8);
    packet[3] = char(sum);
  }
  const auto sent = Clock::now();
  if (::sendto(sock_->Handle(), packet.data(), packet.size(), 0, target->ai_addr, target->ai_addrlen) < 0) {
    ReplyErrorDesc = std::string("Can not send the echo request: ") + std::strerror(errno);
    return false;
  }
  return Await(family, seq, sent);
}

// Waits for the answer to request `seq`: an echo reply with it, or a
// router's report that quotes it. Anything else on the socket (answers to
// other requests, other traffic a raw socket sees) is passed over.
bool TPINGSend::Await(int family, uint16_t seq, Clock::time_point sent) {
  const int fd = sock_->Handle();
  // The deadline counts from the send, so packets that are passed over use up Timeout. A Timeout
  // of 0 or less polls without waiting.
  const auto until = sent + std::chrono::milliseconds(std::max(Timeout, 0));
  std::string buffer(65536, '\0');
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left < 0) left = 0;
    pollfd p{fd, POLLIN, 0};
    int ready = ::poll(&p, 1, int(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      ReplyError = IE_Other;
      ReplyErrorDesc = "Timeout";
      return false;
    }
    sockaddr_storage from{};
    // The payload that recvmsg returns is read as an ICMP header, and it must carry this request's
    // sequence at offset 6.
    if (p.revents & POLLERR) {
      // A router's report for an unprivileged socket.
      char control[512];
      iovec io{buffer.data(), buffer.size()};
      msghdr m{};
      m.msg_name = &from;
      m.msg_namelen = sizeof from;
      m.msg_iov = &io;
      m.msg_iovlen = 1;
      m.msg_control = control;
      m.msg_controllen = sizeof control;
      ssize_t n = ::recvmsg(fd, &m, MSG_ERRQUEUE);
      if (n < 8) continue;
      std::string quoted(buffer.data(), size_t(n));
      if (Get16(quoted, 6) != seq) continue;
      // Only an IP_RECVERR or IPV6_RECVERR record of ICMP origin is an answer; the type and code
      // are the router's, and SO_EE_OFFENDER gives its address.
      for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c)) {
        if (!((c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_RECVERR) ||
              (c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_RECVERR)))
          continue;
        auto* e = reinterpret_cast<sock_extended_err*>(CMSG_DATA(c));
        if (e->ee_origin != SO_EE_ORIGIN_ICMP && e->ee_origin != SO_EE_ORIGIN_ICMP6) continue;
        PingTime = int32_t(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent).count());
        ReplyFrom = AddressText(SO_EE_OFFENDER(e));
        Classify(family, e->ee_type, e->ee_code);
        return true;
      }
      continue;
    }
    socklen_t len = sizeof from;
    ssize_t n = ::recvfrom(fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n < 0) continue;
    std::string got(buffer.data(), size_t(n));
    // A raw IPv4 socket hands over the IP header too.
    if (raw_ && family == AF_INET) {
      if (got.empty()) continue;
      // The low nibble of the first byte is the header length in 32-bit words, so 0x45 strips 20
      // bytes.
      got.erase(0, std::min(got.size(), size_t(uint8_t(got[0]) & 0x0F) * 4));
    }
    if (got.size() < 8) continue;
    const uint8_t type = uint8_t(got[0]), code = uint8_t(got[1]);
    const bool v6 = family == AF_INET6;
    if (type == (v6 ? kEcho6 : kEcho4)) continue;  // our own request, seen on loopback by a raw socket
    // On an unprivileged socket, reports arrive only through the error queue, so any type other
    // than an echo reply is not ours.
    bool ours = false;
    if (type == (v6 ? kEchoReply6 : kEchoReply4)) {
      // A raw socket sees the host's echo replies, so the identifier must match too; on an
      // unprivileged socket the kernel has replaced it, so only the sequence is compared.
      ours = Get16(got, 6) == seq && (!raw_ || Get16(got, 4) == id_);
    } else if (raw_) {
      // An error report quotes the request's IP header and its first bytes.
      size_t at = 8;
      // After the 8-byte report header comes the quoted IP header, sized by the IPv4 nibble or 40
      // bytes for IPv6, then the request's ICMP header with its identifier 4 bytes in and its
      // sequence 6 bytes in.
      if (!v6 && got.size() > at) at += size_t(uint8_t(got[at]) & 0x0F) * 4;
      else if (v6) at += 40;
      ours = got.size() >= at + 8 && Get16(got, at + 4) == id_ && Get16(got, at + 6) == seq;
    }
    if (!ours) continue;
    PingTime = int32_t(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent).count());
    ReplyFrom = AddressText(reinterpret_cast<sockaddr*>(&from));
    Classify(family, type, code);
    return true;
  }
}

int32_t PingHost(const std::string& host) {
  TPINGSend ping;
  // Also -1 when the answer was a router's error report rather than an echo reply.
  return ping.Ping(host) && ping.ReplyError == IE_NoError ? ping.PingTime : -1;
}

std::string TraceRouteHost(const std::string& host) {
  TPINGSend ping;
  std::string result;
  // Each TTL lets the request go one router further. The hop that drops it answers with time
  // exceeded, and an echo reply means the host itself was reached.
  for (int32_t ttl = 1; ttl <= 30; ++ttl) {
    ping.Sock()->SetTTL(ttl);
    if (!ping.Ping(host)) {
      // Only a timeout adds a placeholder line and goes on; a failure to resolve, to open a socket
      // or to send ends the list.
      if (ping.Sock()->Handle() < 0 || ping.ReplyErrorDesc != "Timeout") break;  // no socket or no such host
      result += "0.0.0.0 Timeout\r\n";
      continue;
    }
    // An unreachable or other error ends the route, with its text in place of a time.
    if (ping.ReplyError != IE_NoError && ping.ReplyError != IE_TTLExceed) {
      result += ping.ReplyFrom + " " + ping.ReplyErrorDesc + "\r\n";
      break;
    }
    result += ping.ReplyFrom + " " + std::to_string(ping.PingTime) + "\r\n";
    if (ping.ReplyError == IE_NoError) break;
  }
  return result;
}

}  // namespace scriptlib

CV_CLASS_INFO(scriptlib::TPINGSend)

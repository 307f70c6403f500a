// Datagram sockets: UDP with broadcast and multicast, and the ICMP
// sockets that echo requests go through.
#include "scriptlib/net/BlockSocket.h"

#include "scriptlib/net/SocketSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cerrno>

namespace scriptlib {

using net::IntOption;

// A datagram connect only resolves and records the remote address and, when that worked, makes a
// socket of its family; ExceptCheck runs either way.
void TDgramBlockSocket::Connect(const std::string& ip, const std::string& port) {
  SetRemoteSin(ip, port);
  if (lastError_ == 0) Ensure(remote_.ss_family);
  ExceptCheck();
}

// Without a remote address nothing is sent: errno is EDESTADDRREQ, the error WSAENOTCONN, and the
// result -1.
int64_t TDgramBlockSocket::RawSend(const char* data, size_t length) {
  if (!remoteSet_) {
    errno = EDESTADDRREQ;
    SetError(sockerr::WSAENOTCONN);
    return -1;
  }
  return TBlockSocket::RawSend(data, length);
}

// Each datagram read tells where it came from, so a reply goes back there.
int64_t TDgramBlockSocket::RawRecv(char* data, size_t length) {
  // Interrupted reads are retried; an empty datagram, with n of 0, still names its sender.
  for (;;) {
    sockaddr_storage from{};
    socklen_t len = sizeof from;
    ssize_t n = ::recvfrom(fd_.Get(), data, length, 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n < 0 && errno == EINTR) continue;
    if (n >= 0) {
      remote_ = from;
      remoteLen_ = len;
      remoteSet_ = true;
    }
    return n;
  }
}

void TUDPBlockSocket::EnableBroadcast(bool value) { DelayedOption(SOT_Broadcast, value, 0); }

// The group is resolved as a datagram address with port "0", and its family picks the IPv6 or IPv4
// option. IPv4 joins on any interface; IPv6 leaves the interface index 0.
void TUDPBlockSocket::Membership(const std::string& mcastIP, bool add) {
  ResetError();
  sockaddr_storage a{};
  socklen_t len = 0;
  if (!ResolveAddress(mcastIP, "0", SOCK_DGRAM, a, len) || !Ensure(a.ss_family)) {
    ExceptCheck();
    return;
  }
  if (a.ss_family == AF_INET6) {
    ipv6_mreq m{};
    m.ipv6mr_multiaddr = reinterpret_cast<sockaddr_in6&>(a).sin6_addr;
    SockCheck(::setsockopt(fd_.Get(), IPPROTO_IPV6, add ? IPV6_ADD_MEMBERSHIP : IPV6_DROP_MEMBERSHIP, &m, sizeof m));
  } else {
    ip_mreq m{};
    m.imr_multiaddr = reinterpret_cast<sockaddr_in&>(a).sin_addr;
    m.imr_interface.s_addr = htonl(INADDR_ANY);
    SockCheck(::setsockopt(fd_.Get(), IPPROTO_IP, add ? IP_ADD_MEMBERSHIP : IP_DROP_MEMBERSHIP, &m, sizeof m));
  }
  ExceptCheck();
}

// Both go through Membership, which resets the error first.
void TUDPBlockSocket::AddMulticast(const std::string& mcastIP) { Membership(mcastIP, true); }
void TUDPBlockSocket::DropMulticast(const std::string& mcastIP) { Membership(mcastIP, false); }

void TUDPBlockSocket::EnableMulticastLoop(bool value) { DelayedOption(SOT_MulticastLoop, value, 0); }

// Read from the socket as it is, by family_: hops for IPv6, TTL otherwise.
int32_t TUDPBlockSocket::MulticastTTL() {
  return family_ == AF_INET6 ? IntOption(fd_.Get(), IPPROTO_IPV6, IPV6_MULTICAST_HOPS)
                             : IntOption(fd_.Get(), IPPROTO_IP, IP_MULTICAST_TTL);
}

void TUDPBlockSocket::SetMulticastTTL(int32_t ttl) { DelayedOption(SOT_MulticastTTL, true, ttl); }

}  // namespace scriptlib

CV_CLASS_INFO(scriptlib::TDgramBlockSocket)
CV_CLASS_INFO(scriptlib::TUDPBlockSocket)
CV_CLASS_INFO(scriptlib::TICMPBlockSocket)

// The ways a TCP block socket reaches its peer through a proxy: SOCKS 4
// and 5, and an HTTP proxy's CONNECT tunnel.
#include "scriptlib/net/BlockSocket.h"

#include "rtl/Base64.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

namespace scriptlib {

// ---- TSocksBlockSocket ---------------------------------------------------------------------

bool TSocksBlockSocket::SocksFail(int32_t socksError) {
  // The proxy's own reply code is kept apart from the socket error, which is always set to the
  // protocol error. Callers return this false directly.
  socksLastError_ = socksError;
  SetError(sockerr::WSAEPROTOCOL);
  ExceptCheck();
  return false;
}

// SOCKS 5 method negotiation. The greeting offers no authentication and, when a username is set,
// also username/password. A reply choosing no authentication ends the exchange; choosing
// username/password starts its sub-negotiation. A short reply returns false with no SOCKS code
// recorded.
bool TSocksBlockSocket::SocksOpen() {
  socksLastError_ = 0;
  if (SocksType == ST_Socks4) return true;  // SOCKS 4 has no greeting
  bool login = !SocksUsername.empty();
  std::string hello = login ? std::string("\x05\x02\x00\x02", 4) : std::string("\x05\x01\x00", 3);
  if (!SendAll(hello)) return false;
  std::string reply = RecvBufferStr(2, SocksTimeout);
  if (reply.size() < 2) return false;
  if (reply[0] != 0x05) return SocksFail(0xFF);
  if (reply[1] == 0x00) return true;
  if (reply[1] != 0x02 || !login) return SocksFail(uint8_t(reply[1]));
  // Each length travels in one byte, so longer values are refused rather than cut.
  if (SocksUsername.size() > 255 || SocksPassword.size() > 255) return SocksFail(0xFF);
  std::string auth = "\x01";
  auth += char(SocksUsername.size());
  auth += SocksUsername;
  auth += char(SocksPassword.size());
  auth += SocksPassword;
  if (!SendAll(auth)) return false;
  reply = RecvBufferStr(2, SocksTimeout);
  if (reply.size() < 2) return false;
  // A non-zero status in the sub-negotiation reply is a rejection, and its code is kept.
  if (reply[1] != 0x00) return SocksFail(uint8_t(reply[1]));
  return true;
}

bool TSocksBlockSocket::SocksRequest(uint8_t cmd, const std::string& ip, const std::string& port) {
  uint16_t p = ResolvePort(port);
  in_addr v4{};
  in6_addr v6{};
  std::string req;
  if (SocksType == ST_Socks4) {
    // The port goes high byte first: 8080 (0x1F90) is sent as 0x1F, 0x90. The user ID follows the
    // address and ends with a zero byte.
    req = std::string("\x04", 1) + char(cmd) + char(p >> 8) + char(p & 0xFF);
    if (::inet_pton(AF_INET, ip.c_str(), &v4) == 1) {
      req.append(reinterpret_cast<const char*>(&v4), 4);
      req += SocksUsername + '\0';
    } else if (SocksResolver) {
      // SOCKS 4a: the proxy resolves the name.
      req += std::string("\0\0\0\x01", 4) + SocksUsername + '\0' + ip + '\0';
    } else {
      // Without the proxy resolving names, the name is resolved here, and the result must be IPv4
      // because SOCKS 4 carries only four address bytes.
      std::string resolved = ResolveName(ip);
      if (::inet_pton(AF_INET, resolved.c_str(), &v4) != 1) return false;
      req.append(reinterpret_cast<const char*>(&v4), 4);
      req += SocksUsername + '\0';
    }
  } else {
    // The SOCKS 5 header is version, command and a reserved zero byte, then an address type: 1 for
    // IPv4, 4 for IPv6, 3 for a name with a length byte.
    req = std::string("\x05", 1) + char(cmd) + '\0';
    if (::inet_pton(AF_INET, ip.c_str(), &v4) == 1) {
      req += '\x01';
      req.append(reinterpret_cast<const char*>(&v4), 4);
    } else if (::inet_pton(AF_INET6, ip.c_str(), &v6) == 1) {
      req += '\x04';
      req.append(reinterpret_cast<const char*>(&v6), 16);
    } else if (SocksResolver) {
      if (ip.size() > 255) return SocksFail(0xFF);
      req += '\x03';
      req += char(ip.size());
      req += ip;
    } else {
      // A locally resolved name is accepted only as IPv4.
      std::string resolved = ResolveName(ip);
      if (::inet_pton(AF_INET, resolved.c_str(), &v4) != 1) return false;
      req += '\x01';
      req.append(reinterpret_cast<const char*>(&v4), 4);
    }
    req += char(p >> 8);
    req += char(p & 0xFF);
  }
  return SendAll(req);
}

bool TSocksBlockSocket::SocksResponse() {
  socksLastError_ = 0;
  if (SocksType == ST_Socks4) {
    // The SOCKS 4 reply is eight bytes: a null byte, the status (0x5A granted), the port and the
    // IPv4 address, which are stored as the bound address.
    std::string r = RecvBufferStr(8, SocksTimeout);
    if (r.size() < 8) return false;
    if (r[1] != 0x5A) return SocksFail(uint8_t(r[1]));
    socksResponsePort_ = uint16_t((uint8_t(r[2]) << 8) | uint8_t(r[3]));
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, r.data() + 4, text, sizeof text);
    socksResponseIP_ = text;
    return true;
  }
  // The SOCKS 5 reply is version, status, reserved and address type, followed by the address in
  // its type's length and a two-byte port.
  std::string r = RecvBufferStr(4, SocksTimeout);
  if (r.size() < 4) return false;
  if (r[0] != 0x05) return SocksFail(0xFF);
  if (r[1] != 0x00) return SocksFail(uint8_t(r[1]));
  // addrLen is 0 for the name type and for unknown types. A name is handled first, and an unknown
  // type is refused.
  size_t addrLen = r[3] == 0x01 ? 4 : r[3] == 0x04 ? 16 : 0;
  if (r[3] == 0x03) {
    std::string n = RecvBufferStr(1, SocksTimeout);
    if (n.empty()) return false;
    addrLen = uint8_t(n[0]);
    // A name address is stored as the text the proxy sent.
    socksResponseIP_ = RecvBufferStr(int32_t(addrLen), SocksTimeout);
    if (socksResponseIP_.size() < addrLen) return false;
  } else if (addrLen == 0) {
    return SocksFail(0xFF);
  } else {
    std::string a = RecvBufferStr(int32_t(addrLen), SocksTimeout);
    if (a.size() < addrLen) return false;
    char text[INET6_ADDRSTRLEN] = {};
    ::inet_ntop(addrLen == 4 ? AF_INET : AF_INET6, a.data(), text, sizeof text);
    socksResponseIP_ = text;
  }
  std::string port = RecvBufferStr(2, SocksTimeout);
  if (port.size() < 2) return false;
  socksResponsePort_ = uint16_t((uint8_t(port[0]) << 8) | uint8_t(port[1]));
  return true;
}

// Asks the proxy to CONNECT to the target; a 2xx status opens the tunnel.
bool TTCPBlockSocket::OpenTunnel(const std::string& ip, const std::string& port) {
  // A target that would end the request line early is refused.
  if ((ip + port).find_first_of("\r\n ") != std::string::npos) return false;
  // An IPv6 literal is bracketed: "::1" and "443" give "[::1]:443".
  std::string target = ip.find(':') != std::string::npos ? "[" + ip + "]:" + port : ip + ":" + port;
  std::string request = "CONNECT " + target + " HTTP/1.0\r\nHost: " + target + "\r\n";
  if (!HTTPTunnelUser.empty()) {
    if ((HTTPTunnelUser + HTTPTunnelPass).find_first_of("\r\n") != std::string::npos) return false;
    request += "Proxy-Authorization: Basic " + rtl::Base64Encode(HTTPTunnelUser + ":" + HTTPTunnelPass) + "\r\n";
  }
  request += "\r\n";
  if (!SendAll(request)) return false;
  // A proxy's reply is short; one that is not is refused, not held.
  struct LineLimit {
    int32_t& limit;
    int32_t before;
    ~LineLimit() { limit = before; }
  } keep{MaxLineLength, MaxLineLength};
  MaxLineLength = 8192;
  std::string status = RecvTerminated(HTTPTunnelTimeout, "\r\n");
  if (lastError_ != 0) return false;
  // "HTTP/1.x 200 ..."
  size_t space = status.find(' ');
  // "HTTP/1.1 200 Connection established" has its first space at 8 and '2' after it, so ok is
  // true. "HTTP/1.0 407 ..." is false, but its headers are still read below.
  bool ok = status.rfind("HTTP/", 0) == 0 && space != std::string::npos && status.size() > space + 1 &&
            status[space + 1] == '2';
  // The headers end at an empty line.
  int headers = 0;
  // The loop starts from the status line so it is not taken as the end. Each pass reads one header
  // until an empty line, and more than a hundred headers refuse the tunnel.
  for (std::string line = status; !line.empty(); ++headers) {
    if (headers > 100) return false;
    line = RecvTerminated(HTTPTunnelTimeout, "\r\n");
    if (lastError_ != 0) return false;
  }
  return ok;
}

}  // namespace scriptlib

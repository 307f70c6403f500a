#include "scriptlib/functions/NetworkFunctions.h"

#include "scriptlib/functions/FunctionFamilies.h"
#include "scriptlib/net/HttpSupport.h"
#include "scriptlib/net/SocketSupport.h"

#include "platform/Drives.h"
#include "rtl/Base64.h"
#include "rtl/ErrorCodes.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netpacket/packet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <strings.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <set>
#include <sstream>

extern char** environ;

namespace scriptlib {

namespace {

constexpr int kTimeoutSeconds = 60;

std::string Trim(std::string_view s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(b, e - b + 1));
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string FormatMac(const unsigned char* bytes) {
  char text[18];
  std::snprintf(text, sizeof text, "%02X-%02X-%02X-%02X-%02X-%02X", bytes[0], bytes[1], bytes[2], bytes[3], bytes[4],
                bytes[5]);
  return text;
}

std::string LocalHostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return "localhost";
  return name;
}

using net::AddrInfo;
using net::PipeSignalHeld;
using net::Resolve;
using net::TlsErrorText;

void SetTimeouts(int fd) {
  timeval tv{kTimeoutSeconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// One TCP connection, optionally switched to TLS, read by lines or to its end.
class Connection {
 public:
  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() {
    if (ssl_) {
      PipeSignalHeld held;
      SSL_shutdown(ssl_);
      SSL_free(ssl_);
    }
    if (ctx_) SSL_CTX_free(ctx_);
    if (fd_ >= 0) ::close(fd_);
  }

  bool Open(const std::string& host, const std::string& port, std::string& error) {
    net::ConnectResult c = net::ConnectTcp(host, port, AF_UNSPEC, kTimeoutSeconds * 1000);
    if (!c.resolveError.empty()) {
      error = "Can not resolve " + host + ": " + c.resolveError;
      return false;
    }
    if (c.fd < 0) {
      error = "Can not connect to " + host + ":" + port + ": " + std::strerror(c.error);
      return false;
    }
    SetTimeouts(c.fd);
    fd_ = c.fd;
    return true;
  }

  // Switches to TLS; the peer's certificate must chain to a trusted root and
  // name `host`.
  bool StartTls(const std::string& host, std::string& error) {
    ERR_clear_error();
    ctx_ = SSL_CTX_new(TLS_client_method());
    if (!ctx_) {
      error = TlsErrorText();
      return false;
    }
    SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
    SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_default_verify_paths(ctx_);
    ssl_ = SSL_new(ctx_);
    if (!ssl_ || SSL_set_fd(ssl_, fd_) != 1) {
      error = TlsErrorText();
      return false;
    }
    net::ExpectPeerName(ssl_, host);
    PipeSignalHeld held;
    if (SSL_connect(ssl_) != 1) {
      long verify = SSL_get_verify_result(ssl_);
      error = verify != X509_V_OK ? std::string("certificate not accepted: ") + X509_verify_cert_error_string(verify)
                                  : TlsErrorText();
      return false;
    }
    return true;
  }

  bool Write(std::string_view data) {
    while (!data.empty()) {
      ssize_t n;
      if (ssl_) {
        PipeSignalHeld held;
        size_t written = 0;
        n = SSL_write_ex(ssl_, data.data(), data.size(), &written) == 1 ? ssize_t(written) : -1;
      } else {
        n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
      }
      if (n <= 0) return false;
      data.remove_prefix(size_t(n));
    }
    return true;
  }

  // Appends what arrives next; false at the end or on an error.
  bool ReadSome(std::string& out) {
    char chunk[16384];
    for (;;) {
      ssize_t n;
      if (ssl_) {
        size_t got = 0;
        n = SSL_read_ex(ssl_, chunk, sizeof chunk, &got) == 1 ? ssize_t(got) : -1;
      } else {
        n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) continue;
      }
      if (n <= 0) return false;
      out.append(chunk, size_t(n));
      return true;
    }
  }

  // One line without its CR LF (or LF); false when the peer ended first.
  bool ReadLine(std::string& line) {
    for (;;) {
      size_t lf = buffer_.find('\n');
      if (lf != std::string::npos) {
        line.assign(buffer_, 0, lf > 0 && buffer_[lf - 1] == '\r' ? lf - 1 : lf);
        buffer_.erase(0, lf + 1);
        return true;
      }
      if (!ReadSome(buffer_)) return false;
    }
  }

  // Exactly `count` more bytes.
  bool ReadExactly(size_t count, std::string& out) {
    while (buffer_.size() < count)
      if (!ReadSome(buffer_)) return false;
    out.append(buffer_, 0, count);
    buffer_.erase(0, count);
    return true;
  }

  void ReadToEnd(std::string& out) {
    out += buffer_;
    buffer_.clear();
    while (ReadSome(out)) {}
  }

 private:
  int fd_ = -1;
  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
  std::string buffer_;
};

}  // namespace

// ---- wake-up packets ------------------------------------------------------------------------

std::string MagicPacket(std::string_view mac) {
  std::string digits;
  for (char c : mac)
    if (c != '-' && c != ':') digits += c;
  if (digits.size() < 12) return {};
  std::string address;
  for (int i = 0; i < 6; ++i) {
    int hi = HexDigit(digits[2 * i]), lo = HexDigit(digits[2 * i + 1]);
    address += char(hi < 0 || lo < 0 ? 0 : hi * 16 + lo);
  }
  std::string packet(6, char(0xFF));
  for (int i = 0; i < 16; ++i) packet += address;
  return packet;
}

bool SendDatagram(const std::string& host, uint16_t port, std::string_view payload) {
  AddrInfo addresses;
  if (Resolve(host, std::to_string(port), AF_UNSPEC, SOCK_DGRAM, addresses) != 0) return false;
  for (addrinfo* a = addresses.list; a; a = a->ai_next) {
    int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    ssize_t sent = ::sendto(fd, payload.data(), payload.size(), 0, a->ai_addr, a->ai_addrlen);
    ::close(fd);
    if (sent == ssize_t(payload.size())) return true;
  }
  return false;
}

void WakeOnLan(const std::string& mac, const std::string& /*ip*/) {
  std::string packet = MagicPacket(mac);
  if (!packet.empty()) SendDatagram(kWakeOnLanAddress, kWakeOnLanPort, packet);
}

// ---- syslog -----------------------------------------------------------------------------------

std::optional<std::string> SyslogMessage(uint8_t facility, int severity, std::string_view content, std::time_t when,
                                         std::string_view host, std::string_view tag) {
  if (facility > 23 || severity < 0 || severity > 7) return std::nullopt;
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm local{};
  ::localtime_r(&when, &local);
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%s %2d %02d:%02d:%02d", kMonths[local.tm_mon], local.tm_mday, local.tm_hour,
                local.tm_min, local.tm_sec);
  std::string message = "<" + std::to_string(facility * 8 + severity) + ">" + stamp + " ";
  message += host;
  message += ' ';
  // A tag is at most 32 alphanumeric characters; the rest of a program
  // name would be read as content.
  std::string cleanTag;
  for (char c : tag) {
    if (cleanTag.size() == 32 || !std::isalnum(static_cast<unsigned char>(c))) break;
    cleanTag += c;
  }
  message += cleanTag.empty() ? "script" : cleanTag;
  message += ": ";
  message += content;
  return message;
}

bool ToSysLog(const std::string& server, uint8_t facility, int severity, const std::string& content, uint16_t port) {
  std::optional<std::string> message =
      SyslogMessage(facility, severity, content, std::time(nullptr), LocalHostName(), program_invocation_short_name);
  return message && SendDatagram(Trim(server), port, *message);
}

// ---- addresses --------------------------------------------------------------------------------

std::string GetLocalIPAddresses() {
  AddrInfo addresses;
  if (Resolve(LocalHostName(), "", AF_UNSPEC, SOCK_STREAM, addresses) != 0) return {};
  std::string result;
  std::set<std::string> seen;
  for (addrinfo* a = addresses.list; a; a = a->ai_next) {
    char text[INET6_ADDRSTRLEN] = {};
    const void* where = a->ai_family == AF_INET
                            ? static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr)
                            : static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(a->ai_addr)->sin6_addr);
    if (!::inet_ntop(a->ai_family, where, text, sizeof text) || !seen.insert(text).second) continue;
    if (!result.empty()) result += "\r\n";
    result += text;
  }
  return result;
}

std::optional<std::string> MacFromNeighbourTable(std::string_view table, std::string_view ip) {
  std::istringstream lines{std::string(table)};
  std::string line;
  std::getline(lines, line);  // the column titles
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string address, type, flags, hw;
    if (!(fields >> address >> type >> flags >> hw) || address != ip) continue;
    // Flags 0 is an entry still waiting for its answer.
    if (std::strtoul(flags.c_str(), nullptr, 16) == 0) return std::nullopt;
    unsigned char bytes[6];
    unsigned v[6];
    if (std::sscanf(hw.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) != 6)
      return std::nullopt;
    for (int i = 0; i < 6; ++i) bytes[i] = static_cast<unsigned char>(v[i]);
    return FormatMac(bytes);
  }
  return std::nullopt;
}

namespace {

// The last adapter with an IP address that is not the loopback, or, given
// an IPv4 address, the adapter that has it.
std::optional<std::string> LocalMacAddress(const in_addr* only = nullptr) {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return std::nullopt;
  std::set<std::string> withAddress;
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    if (!i->ifa_addr) continue;
    const int family = i->ifa_addr->sa_family;
    if (only &&
        (family != AF_INET || reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr != only->s_addr))
      continue;
    if (family == AF_INET || family == AF_INET6) withAddress.insert(i->ifa_name);
  }
  std::optional<std::string> result;
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_PACKET || (i->ifa_flags & IFF_LOOPBACK) ||
        !withAddress.count(i->ifa_name))
      continue;
    const auto* link = reinterpret_cast<const sockaddr_ll*>(i->ifa_addr);
    if (link->sll_halen == 6) result = FormatMac(link->sll_addr);
  }
  ::freeifaddrs(list);
  return result;
}

std::optional<std::string> NeighbourMac(const std::string& ip) {
  std::ifstream in("/proc/net/arp");
  return MacFromNeighbourTable(std::string((std::istreambuf_iterator<char>(in)), {}), ip);
}

}  // namespace

std::string GetMacAddress(std::string_view serverName) {
  std::string name = Trim(serverName);
  while (!name.empty() && (name[0] == '\\' || name[0] == '/')) name.erase(0, 1);
  if (name.empty() || strcasecmp(name.c_str(), LocalHostName().c_str()) == 0)
    return LocalMacAddress().value_or(kNoMacAddress);
  AddrInfo addresses;
  if (Resolve(name, "", AF_INET, SOCK_STREAM, addresses) != 0 || !addresses.list) return kNoMacAddress;
  const in_addr address = reinterpret_cast<sockaddr_in*>(addresses.list->ai_addr)->sin_addr;
  // The loopback's address names this computer, as its name does.
  if ((ntohl(address.s_addr) >> 24) == 127) return LocalMacAddress().value_or(kNoMacAddress);
  if (std::optional<std::string> own = LocalMacAddress(&address)) return *own;
  char ip[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &address, ip, sizeof ip);
  if (std::optional<std::string> mac = NeighbourMac(ip)) return *mac;
  // A computer not spoken to lately is not in the table: one datagram to
  // its discard port makes the system ask for it on the segment, and the
  // answer comes within a moment when it is there at all.
  if (!SendDatagram(ip, 9, {})) return kNoMacAddress;
  for (int tries = 0; tries < 10; ++tries) {
    ::usleep(100 * 1000);
    if (std::optional<std::string> mac = NeighbourMac(ip)) return *mac;
  }
  return kNoMacAddress;
}

// ---- mail -------------------------------------------------------------------------------------

SmtpServer ParseSmtpServer(std::string_view text) {
  size_t colon = text.find(':');
  SmtpServer server{Trim(text.substr(0, colon)), "25"};
  if (colon != std::string_view::npos) {
    std::string port = Trim(text.substr(colon + 1));
    if (!port.empty()) server.port = port;
  }
  return server;
}

std::string EmailAddress(std::string_view text) {
  size_t open = text.find('<');
  if (open != std::string_view::npos) {
    size_t close = text.find('>', open + 1);
    return Trim(text.substr(open + 1, close == std::string_view::npos ? std::string_view::npos : close - open - 1));
  }
  return Trim(text);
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
    if (c == '"') quoted = !quoted;
    if (c == ',' && !quoted) flush();
    else part += c;
  }
  flush();
  return recipients;
}

SmtpSecurity SmtpSecurityOf(int secure) {
  return secure == 1 ? SmtpSecurity::StartTls : secure == 2 ? SmtpSecurity::Tls : SmtpSecurity::Plain;
}

namespace {

struct SmtpReply {
  int code = 0;
  std::vector<std::string> lines;  // as received, code included
  std::string Full() const {
    std::string s;
    for (const std::string& l : lines) s += l + "\r\n";
    return s;
  }
  std::string Last() const { return lines.empty() ? std::string() : lines.back(); }
};

class SmtpSession {
 public:
  SmtpSession(Connection& c) : c_(c) {}

  SmtpReply Read() {
    SmtpReply reply;
    std::string line;
    while (c_.ReadLine(line)) {
      reply.lines.push_back(line);
      if (line.size() < 4 || line[3] != '-') {
        reply.code = line.size() >= 3 ? std::atoi(line.substr(0, 3).c_str()) : 0;
        break;
      }
    }
    last_ = reply;
    return reply;
  }
  SmtpReply Command(const std::string& text) {
    if (!c_.Write(text + "\r\n")) {
      last_ = SmtpReply{};
      return last_;
    }
    return Read();
  }
  const SmtpReply& Last() const { return last_; }

 private:
  Connection& c_;
  SmtpReply last_;
};

// The extensions an EHLO answer named, upper-cased ("AUTH PLAIN LOGIN", "SIZE").
std::vector<std::string> Extensions(const SmtpReply& ehlo) {
  std::vector<std::string> ext;
  for (size_t i = 1; i < ehlo.lines.size(); ++i) {
    std::string e = ehlo.lines[i].size() > 4 ? ehlo.lines[i].substr(4) : std::string();
    for (char& ch : e) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    ext.push_back(e);
  }
  return ext;
}

bool HasExtension(const std::vector<std::string>& ext, std::string_view name, std::string* rest = nullptr) {
  for (const std::string& e : ext)
    if (e.compare(0, name.size(), name) == 0 &&
        (e.size() == name.size() || e[name.size()] == ' ' || e[name.size()] == '=')) {
      if (rest) *rest = e.substr(name.size());
      return true;
    }
  return false;
}

bool Hello(SmtpSession& s, std::vector<std::string>& ext) {
  SmtpReply r = s.Command("EHLO " + LocalHostName());
  if (r.code == 250) {
    ext = Extensions(r);
    return true;
  }
  ext.clear();
  return s.Command("HELO " + LocalHostName()).code == 250;
}

bool Authenticate(SmtpSession& s, const std::vector<std::string>& ext, const std::string& user,
                  const std::string& password) {
  std::string methods;
  if (user.empty() || !HasExtension(ext, "AUTH", &methods)) return true;
  methods += ' ';
  if (methods.find(" PLAIN ") != std::string::npos)
    return s.Command("AUTH PLAIN " + rtl::Base64Encode(std::string(1, '\0') + user + '\0' + password)).code == 235;
  if (methods.find(" LOGIN ") != std::string::npos) {
    if (s.Command("AUTH LOGIN").code != 334 || s.Command(rtl::Base64Encode(user)).code != 334) return false;
    return s.Command(rtl::Base64Encode(password)).code == 235;
  }
  return true;
}

// Connected, greeted, secured as asked and logged in.
bool SmtpLogin(Connection& c, SmtpSession& s, const SmtpServer& server, SmtpSecurity security, const std::string& user,
               const std::string& password, std::vector<std::string>& ext, std::string& transportError) {
  if (!c.Open(server.host, server.port, transportError)) return false;
  if (security == SmtpSecurity::Tls && !c.StartTls(server.host, transportError)) return false;
  if (s.Read().code != 220) return false;
  if (!Hello(s, ext)) return false;
  if (security == SmtpSecurity::StartTls) {
    // Never fall back to plain text once TLS was asked for: the password
    // would travel in the clear.
    if (s.Command("STARTTLS").code != 220 || !c.StartTls(server.host, transportError) || !Hello(s, ext)) return false;
  }
  return Authenticate(s, ext, user, password);
}

}  // namespace

std::string DotStuffed(const std::string& message) {
  std::string out;
  out.reserve(message.size() + 8);
  bool lineStart = true;
  for (char c : message) {
    if (lineStart && c == '.') out += '.';
    out += c;
    lineStart = c == '\n';
  }
  if (!out.empty() && !lineStart) out += "\r\n";
  out += ".\r\n";
  return out;
}

bool MySendToRaw(const std::string& mailFrom, const std::string& mailTo, const std::string& smtpHost,
                 const std::string& message, const std::string& userName, const std::string& password, std::string& err,
                 int secure) {
  Connection c;
  SmtpSession s(c);
  std::string transportError;
  std::vector<std::string> ext;
  if (!SmtpLogin(c, s, ParseSmtpServer(smtpHost), SmtpSecurityOf(secure), userName, password, ext, transportError)) {
    std::string reason = s.Last().Last();
    if (!transportError.empty()) reason = transportError;
    err = "Can not login to SMTP server: " + reason;
    return false;
  }
  bool ok = false;
  // The size goes only to a server that said it takes one; others may
  // refuse a parameter they do not know.
  std::string fromCommand = "MAIL FROM:<" + EmailAddress(mailFrom) + ">";
  if (HasExtension(ext, "SIZE")) fromCommand += " SIZE=" + std::to_string(message.size());
  SmtpReply from = s.Command(fromCommand);
  if (from.code != 250) {
    err = from.Full();
  } else {
    bool allAccepted = true;
    for (const std::string& to : SplitRecipients(mailTo)) {
      int code = s.Command("RCPT TO:<" + to + ">").code;
      if (code != 250 && code != 251) {
        allAccepted = false;
        break;
      }
    }
    if (allAccepted && s.Command("DATA").code == 354) {
      ok = c.Write(DotStuffed(message)) && s.Read().code == 250;
    }
  }
  s.Command("QUIT");
  return ok;
}

// ---- posting a file -------------------------------------------------------------------------

std::string NewBoundary() {
  static thread_local std::mt19937 random{std::random_device{}()};
  std::uniform_int_distribution<uint32_t> below(0, 2147483646);
  char digits[9];
  std::snprintf(digits, sizeof digits, "%08X", below(random));
  return std::string(digits) + kBoundarySuffix;
}

namespace {

// What goes before and after the data; the data itself is sent as it
// stands, so a large file is not copied into the body first.
std::string FormPostPrefix(std::string_view boundary, std::string_view fieldName, std::string_view fileName) {
  std::string prefix = "--";
  prefix += boundary;
  prefix += "\r\ncontent-disposition: form-data; name=\"";
  prefix += fieldName;
  prefix += "\"; filename=\"";
  prefix += fileName;
  prefix += "\"\r\nContent-Type: Application/octet-string\r\n\r\n";
  return prefix;
}

std::string FormPostSuffix(std::string_view boundary) { return "\r\n--" + std::string(boundary) + "--\r\n"; }

}  // namespace

std::string FormPostBody(std::string_view boundary, std::string_view fieldName, std::string_view fileName,
                         std::string_view data) {
  std::string body = FormPostPrefix(boundary, fieldName, fileName);
  body += data;
  body += FormPostSuffix(boundary);
  return body;
}

namespace {

using http::BasicCredentials;
using http::HasControlOrBlank;
using http::HostHeader;
using http::ParseUrl;

struct HttpResponse {
  int status = 0;
  std::string body;
};

bool ReadResponse(Connection& c, HttpResponse& response) {
  http::Head head;
  bool ok = http::ReadResponse(c, head, response.body);
  response.status = head.status;
  return ok;
}

}  // namespace

bool HttpPostFile(const HttpPostRequest& request, std::string_view data, std::string& response) {
  std::optional<http::Url> url = ParseUrl(request.url);
  if (!url) return false;
  const std::string boundary = NewBoundary();
  const std::string prefix = FormPostPrefix(boundary, request.fieldName, request.fileName);
  const std::string suffix = FormPostSuffix(boundary);
  const std::string proxyHost = Trim(request.proxyHost);
  const bool viaProxy = request.useProxy && !proxyHost.empty();
  if (viaProxy && (HasControlOrBlank(proxyHost) || HasControlOrBlank(request.proxyPort))) return false;
  std::string proxyPort = Trim(request.proxyPort);
  if (proxyPort.empty()) proxyPort = "8080";
  const std::string proxyAuth =
      viaProxy && !request.proxyUser.empty()
          ? "Proxy-Authorization: " + BasicCredentials(request.proxyUser, request.proxyPassword) + "\r\n"
          : std::string();

  Connection c;
  std::string error;
  if (!c.Open(viaProxy ? proxyHost : url->host, viaProxy ? proxyPort : url->port, error)) return false;
  std::string target = url->target;
  if (viaProxy && url->https) {
    // A tunnel through the proxy; the TLS session is with the server itself.
    std::string authority = HostHeader(*url);
    if (authority.find(':') == std::string::npos || authority.back() == ']') authority += ":" + url->port;
    if (!c.Write("CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n" + proxyAuth + "\r\n"))
      return false;
    http::Head head;
    if (!http::ReadHead(c, head) || head.status / 100 != 2) return false;
  } else if (viaProxy) {
    target = "http://" + HostHeader(*url) + url->target;
  }
  if (url->https && !c.StartTls(url->host, error)) return false;

  std::string head = "POST " + target + " HTTP/1.1\r\nHost: " + HostHeader(*url) + "\r\n";
  head += "Content-Type: multipart/form-data; boundary=" + boundary + "\r\n";
  head += "Content-Length: " + std::to_string(prefix.size() + data.size() + suffix.size()) + "\r\n";
  if (request.usePassword) head += "Authorization: " + BasicCredentials(request.user, request.password) + "\r\n";
  if (viaProxy && !url->https) head += proxyAuth;
  head += "Connection: close\r\n\r\n";
  HttpResponse answer;
  if (!c.Write(head + prefix) || !c.Write(data) || !c.Write(suffix) || !ReadResponse(c, answer)) return false;
  if (answer.status < 200 || answer.status > 299) return false;
  response = std::move(answer.body);
  return true;
}

// ---- network drives ---------------------------------------------------------------------------

std::string RemoteShareName(std::string_view remoteComputer, std::string_view remotePath) {
  if (remoteComputer.empty()) return {};
  std::string name = remoteComputer.substr(0, 2).find('\\') != std::string_view::npos
                         ? std::string(remoteComputer)
                         : "\\\\" + std::string(remoteComputer);
  if (!remotePath.empty()) name += "\\" + std::string(remotePath);
  return name;
}

std::vector<std::string> MountCommand(const std::string& share, const std::string& mountPoint,
                                      const std::string& credentialsFile) {
  std::string unc = share;
  for (char& c : unc)
    if (c == '\\') c = '/';
  return {"mount", "-t", "cifs", unc, mountPoint, "-o", "credentials=" + credentialsFile};
}

namespace {

std::string ErrorWithCode(unsigned code) { return std::to_string(code) + " = " + rtl::SysErrorMessage(code); }

// Runs the command (looked up in PATH, no shell, stdin empty); its exit
// status, or -1 with errno when it could not start. Its error output is kept.
int RunTool(const std::vector<std::string>& command, std::string& errors) {
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  std::vector<char*> argv;
  for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  if (rc != 0) {
    ::close(pipeFds[0]);
    errno = rc;
    return -1;
  }
  char chunk[4096];
  for (ssize_t n; (n = ::read(pipeFds[0], chunk, sizeof chunk)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    errors.append(chunk, size_t(n));
  }
  ::close(pipeFds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// The mount tool writes "mount error(N): ..." with the system's errno.
unsigned MountErrorCode(const std::string& errors) {
  size_t at = errors.find("error(");
  if (at != std::string::npos) {
    int err = std::atoi(errors.c_str() + at + 6);
    if (err > 0) return rtl::ErrnoToWinError(err);
  }
  return rtl::ERROR_GEN_FAILURE;
}

// Credentials travel to the mount tool in a file only we can read, so they
// are on no command line another user could list.
class CredentialsFile {
 public:
  bool Write(const std::string& user, const std::string& password) {
    char name[] = "/tmp/cv-share-XXXXXX";
    int fd = ::mkstemp(name);
    if (fd < 0) return false;
    path_ = name;
    std::string text;
    if (!user.empty()) text += "username=" + user + "\n";
    if (!password.empty()) text += "password=" + password + "\n";
    bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ::close(fd);
    return ok;
  }
  const std::string& Path() const { return path_; }
  ~CredentialsFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }

 private:
  std::string path_;
};

}  // namespace

bool NetworkDriveConnect(const WideString& remoteComputer, const WideString& remotePath, const WideString& userName,
                         const WideString& password, const WideString& localPath, bool /*restoreConnection*/,
                         WideString& errStr) {
  errStr.clear();
  auto fail = [&errStr](unsigned code) {
    errStr = rtl::Utf8ToUtf16(ErrorWithCode(code));
    return false;
  };
  const std::string share = RemoteShareName(rtl::Utf16ToUtf8(remoteComputer), rtl::Utf16ToUtf8(remotePath));
  if (share.empty()) return fail(rtl::ERROR_BAD_NETPATH);
  // A mount needs a place in the tree: a drive's folder or a folder named.
  std::optional<std::string> mountPoint = platform::Drives().Resolve(localPath);
  if (localPath.empty() || !mountPoint) return fail(rtl::ERROR_INVALID_DRIVE);
  const std::string user = rtl::Utf16ToUtf8(userName), secret = rtl::Utf16ToUtf8(password);
  // The credentials file is read line by line; a line break would smuggle
  // in another setting.
  if (user.find_first_of("\r\n") != std::string::npos || secret.find_first_of("\r\n") != std::string::npos)
    return fail(rtl::ERROR_INVALID_PARAMETER);
  CredentialsFile credentials;
  if (!credentials.Write(user, secret)) return fail(rtl::ErrnoToWinError(errno));
  std::string errors;
  int status = RunTool(MountCommand(share, *mountPoint, credentials.Path()), errors);
  if (status < 0) return fail(rtl::ErrnoToWinError(errno));
  if (status != 0) return fail(MountErrorCode(errors));
  return true;
}

bool NetworkDriveDisconnect(const WideString& localPath, bool force, WideString& errStr) {
  std::optional<std::string> mountPoint = localPath.empty() ? std::nullopt : platform::Drives().Resolve(localPath);
  unsigned code = rtl::ERROR_INVALID_DRIVE;
  if (mountPoint) {
    if (::umount2(mountPoint->c_str(), force ? MNT_DETACH : 0) == 0) return true;
    code = rtl::ErrnoToWinError(errno);
  }
  errStr = rtl::Utf8ToUtf16(rtl::SysErrorMessage(code));
  return false;
}

// ---- script rows ------------------------------------------------------------------------------

namespace {

using A = const std::string&;
using W = const std::u16string&;

// The whole stream from its start.
std::string StreamBytes(classes::TStream* stream) {
  if (!stream) script::bind::NilObject();
  std::string bytes(size_t(stream->Size()), '\0');
  stream->SetPosition(0);
  bytes.resize(size_t(stream->Read(bytes.data(), int64_t(bytes.size()))));
  return bytes;
}

// ORDER: the declaration set's order within the family.
const std::vector<ScriptFunction>& Rows() {
  static const std::vector<ScriptFunction> kRows = {
      {"function NetworkDriveConnect(const RemoteComputer, RemotePath, UserName, Password, LocalPath: WideString; "
       "RestoreConnection: boolean; var ErrStr: WideString): boolean;",
       Native([](W computer, W path, W user, W password, W local, bool restore, std::u16string& err) {
         return NetworkDriveConnect(computer, path, user, password, local, restore, err);
       })},
      {"function NetworkDriveDisconnect(const LocalPath: WideString; Force: boolean; var ErrStr: WideString): "
       "boolean;",
       Native([](W local, bool force, std::u16string& err) { return NetworkDriveDisconnect(local, force, err); })},
      {"function ToSysLog(const SyslogServer: string; Facil: Byte; Sever: integer; const Content: string): Boolean;",
       Native([](A server, uint8_t facility, int32_t severity, A content) {
         return ToSysLog(server, facility, severity, content);
       })},
      {"function GetMacAddress(const AServerName : string) : string;",
       Native([](A server) { return GetMacAddress(server); })},
      {"procedure WakeOnLan(MAC, IP: string);", Native([](A mac, A ip) { WakeOnLan(mac, ip); })},
      {"function GetLocalIPAddresses: string;", Native([] { return GetLocalIPAddresses(); })},
      {"function MySendToRaw(const MailFrom, MailTo, SMTPHost: string; const MailData: TStrings; const Username, "
       "Password: string; var Err: string; Secure: integer): Boolean;",
       Native([](A from, A to, A host, classes::TStrings* data, A user, A password, std::string& err, int32_t secure) {
         return MySendToRaw(from, to, host, RequiredStrings(data).Text(), user, password, err, secure);
       })},
      {"function HttpPostFile(URL, FieldName, FileName: string; UseProxy: boolean; ProxyHost, ProxyPort, ProxyUser, "
       "ProxyPassword: string; Data: TStream; ResultData: TStrings; UsePassword: boolean; User, Password: string): "
       "Boolean;",
       Native([](A url, A field, A file, bool useProxy, A proxyHost, A proxyPort, A proxyUser, A proxyPassword,
                 classes::TStream* data, classes::TStrings* result, bool usePassword, A user, A password) {
         classes::TStrings& lines = RequiredStrings(result);
         HttpPostRequest request{url,       field,         file,        useProxy, proxyHost, proxyPort,
                                 proxyUser, proxyPassword, usePassword, user,     password};
         std::string response;
         if (!HttpPostFile(request, StreamBytes(data), response)) return false;
         lines.SetText(response);
         return true;
       })},
  };
  return kRows;
}

}  // namespace

std::span<const ScriptFunction> NetworkFunctions() { return Rows(); }

}  // namespace scriptlib

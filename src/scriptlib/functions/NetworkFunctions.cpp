#include "scriptlib/functions/NetworkFunctions.h"

#include "scriptlib/functions/FunctionFamilies.h"
#include "scriptlib/functions/SystemTool.h"
#include "scriptlib/net/HttpSend.h"
#include "scriptlib/net/HttpSupport.h"
#include "scriptlib/net/SmtpSend.h"
#include "scriptlib/net/SocketSupport.h"

#include "platform/Drives.h"
#include "platform/PollWait.h"
#include "rtl/Base64.h"
#include "rtl/ErrorCodes.h"
#include "rtl/SysUtils.h"
#include "rtl/TempFiles.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netpacket/packet.h>
#include <strings.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <set>
#include <sstream>

namespace scriptlib {

namespace {

constexpr int kTimeoutSeconds = 60;

// A server name or port as a script gives it, without blanks and line ends.
std::string Trim(std::string_view s) { return std::string(rtl::TrimChars(s, " \t\r\n")); }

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
using net::Resolve;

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
  std::optional<std::string> mac;
  (void)platform::PollUntil([&] { return (mac = NeighbourMac(ip)) ? 1 : 0; }, 1000, rtl::SystemClock(), {}, 100);
  return mac.value_or(kNoMacAddress);
}

// ---- mail -------------------------------------------------------------------------------------

SmtpSecurity SmtpSecurityOf(int secure) {
  return secure == 1 ? SmtpSecurity::StartTls : secure == 2 ? SmtpSecurity::Tls : SmtpSecurity::Plain;
}

namespace {

// The reply lines of the last command, each with its line break.
std::string FullReply(const TSMTPSend& smtp) {
  std::string text;
  for (int i = 0; i < smtp.FullResult()->Count(); ++i) text += smtp.FullResult()->Get(i) + "\r\n";
  return text;
}

}  // namespace

bool MySendToRaw(const std::string& mailFrom, const std::string& mailTo, const std::string& smtpHost,
                 const std::string& message, const std::string& userName, const std::string& password, std::string& err,
                 int secure) {
  TSMTPSend smtp;
  const SmtpServer server = ParseSmtpServer(smtpHost);
  smtp.TargetHost = server.host;
  smtp.TargetPort = server.port;
  smtp.Timeout = kTimeoutSeconds * 1000;
  smtp.UserName = userName;
  smtp.Password = password;
  const SmtpSecurity security = SmtpSecurityOf(secure);
  smtp.FullSSL = security == SmtpSecurity::Tls;
  // Never fall back to plain text once TLS was asked for: the password
  // would travel in the clear.
  smtp.AutoTLS = security == SmtpSecurity::StartTls;
  if (!smtp.Login()) {
    err = "Can not login to SMTP server: " + smtp.ResultString();
    smtp.Sock()->CloseSocket();
    return false;
  }
  bool ok = false;
  // The size goes only to a server that said it takes one; others may
  // refuse a parameter they do not know.
  if (!smtp.MailFrom(EmailAddress(mailFrom), int32_t(std::min<size_t>(message.size(), INT32_MAX)))) {
    err = smtp.ResultCode() != 0 ? FullReply(smtp) : smtp.ResultString();
  } else {
    bool allAccepted = true;
    for (const std::string& to : SplitRecipients(mailTo))
      if (!smtp.MailTo(to)) {
        allAccepted = false;
        break;
      }
    ok = allAccepted && smtp.MailDataText(message);
  }
  smtp.Logout();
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
// A name inside the part header's quotes: a quote or line break would end
// the value or start a header of its own, so each goes as its percent
// code, as browsers send them.
std::string QuotedFormName(std::string_view name) {
  std::string quoted;
  for (char c : name) {
    if (c == '"') quoted += "%22";
    else if (c == '\r') quoted += "%0D";
    else if (c == '\n') quoted += "%0A";
    else quoted += c;
  }
  return quoted;
}

std::string FormPostPrefix(std::string_view boundary, std::string_view fieldName, std::string_view fileName) {
  std::string prefix = "--";
  prefix += boundary;
  prefix += "\r\ncontent-disposition: form-data; name=\"";
  prefix += QuotedFormName(fieldName);
  prefix += "\"; filename=\"";
  prefix += QuotedFormName(fileName);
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

bool HttpPostFile(const HttpPostRequest& request, std::string_view data, std::string& response) {
  const std::string boundary = NewBoundary();
  THTTPSend h;
  h.MaxBodySize = OneCallBodyLimit();
  h.Protocol = "1.1";
  h.KeepAlive = false;
  h.Timeout = kTimeoutSeconds * 1000;
  h.MimeType = "multipart/form-data; boundary=" + boundary;
  const std::string proxyHost = Trim(request.proxyHost);
  if (request.useProxy && !proxyHost.empty()) {
    h.ProxyHost = proxyHost;
    h.ProxyPort = Trim(request.proxyPort);
    h.ProxyUser = request.proxyUser;
    h.ProxyPass = request.proxyPassword;
  }
  // Credentials go as the script gave them, an empty user name included.
  if (request.usePassword)
    h.Headers()->Add("Authorization: " + http::BasicCredentials(request.user, request.password));
  const std::string prefix = FormPostPrefix(boundary, request.fieldName, request.fileName);
  const std::string suffix = FormPostSuffix(boundary);
  classes::TMemoryStream& body = *h.Document();
  body.Write(prefix.data(), int64_t(prefix.size()));
  body.Write(data.data(), int64_t(data.size()));
  body.Write(suffix.data(), int64_t(suffix.size()));
  if (!h.HTTPMethod("POST", request.url) || h.ResultCode < 200 || h.ResultCode > 299) return false;
  response.resize(size_t(h.Document()->Size()));
  h.Document()->SetPosition(0);
  response.resize(size_t(h.Document()->Read(response.data(), int64_t(response.size()))));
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
    if (int err = rtl::MakeTempBeside(rtl::TempFolder() + "/corvanta-share", "credentials", 0600, file_)) {
      errno = err;
      return false;
    }
    std::string text;
    if (!user.empty()) text += "username=" + user + "\n";
    if (!password.empty()) text += "password=" + password + "\n";
    return ::write(file_.Fd(), text.data(), text.size()) == ssize_t(text.size());
  }
  const std::string& Path() const { return file_.Name(); }

 private:
  rtl::TempFile file_;  // removed when the mount is done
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
  std::vector<std::string> command = MountCommand(share, *mountPoint, credentials.Path());
  ToolRun run = RunTool(command[0], {command.begin() + 1, command.end()});
  if (!run.started) return fail(rtl::ErrnoToWinError(run.startError));
  if (run.timedOut) return fail(rtl::ERROR_TIMEOUT);
  if (run.exitCode != 0) return fail(MountErrorCode(run.err));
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
std::span<const ScriptFunction> Rows() {
  static const ScriptFunction kRows[] = {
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

// Network functions of scripts: wake-up packets, syslog messages, the local
// addresses, mail through an SMTP server, a file posted as an HTTP form, and
// network shares mounted as drives.
//
// Network texts are 8-bit strings and pass through as bytes. Connections
// have a time-out, so a silent peer cannot hold a task for ever. TLS (mail
// with Secure 1 or 2, https) checks the peer's certificate against the
// system's trusted roots and its name against the host that was asked for;
// a peer that fails either check is not spoken to.
//
// Passwords go to the peer and nowhere else: no error text, log line or
// command line carries one.
#pragma once

#include "rtl/Text.h"

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace scriptlib {

using rtl::WideString;

// ---- wake-up packets ------------------------------------------------------------------------
inline constexpr const char* kWakeOnLanAddress = "255.255.255.255";
inline constexpr uint16_t kWakeOnLanPort = 2050;
// Six bytes 255 and the address's six bytes sixteen times (102 bytes). "-"
// and ":" are dropped first; fewer than 12 digits left gives the empty
// text; a pair that is not hexadecimal gives the byte 0.
std::string MagicPacket(std::string_view mac);
// Sends one datagram (broadcast allowed); false when it could not be sent.
bool SendDatagram(const std::string& host, uint16_t port, std::string_view payload);
// The magic packet broadcast to 255.255.255.255 port 2050; nothing for an
// empty or short MAC. IP is accepted and not used: the broadcast reaches
// the sleeping machine's segment without it.
void WakeOnLan(const std::string& mac, const std::string& ip);

// ---- syslog -----------------------------------------------------------------------------------
inline constexpr uint16_t kSyslogPort = 514;
// One message in the BSD syslog form: "<PRI>Mmm dd hh:mm:ss host tag: content"
// with PRI = facility * 8 + severity, the day padded with a space and the
// time local. A facility above 23 or a severity outside 0..7 gives nothing:
// no collector could file it.
std::optional<std::string> SyslogMessage(uint8_t facility, int severity, std::string_view content, std::time_t when,
                                         std::string_view host, std::string_view tag);
// Sends the message (host name and program name of this process) to the
// server's syslog port; false when the server name does not resolve, the
// values are out of range or the datagram could not be sent.
bool ToSysLog(const std::string& server, uint8_t facility, int severity, const std::string& content,
              uint16_t port = kSyslogPort);

// ---- addresses --------------------------------------------------------------------------------
// The addresses the local host name resolves to, in the resolver's order
// without repeats, joined by CR LF.
std::string GetLocalIPAddresses();
inline constexpr const char* kNoMacAddress = "00-00-00-00-00-00";
// The hardware address of a computer's IP network adapter, "xx-xx-xx-xx-xx-xx"
// in upper case. An empty name (after trimming and dropping leading "\\"),
// this computer's name or a loopback address is this computer: its last
// adapter that has an address and is not the loopback. Another computer is
// resolved; an address of this computer gives its adapter, any other is
// looked up in the neighbour table, after one datagram to it when it is not
// there yet (up to a second's wait), so only computers on the local segment
// are found. "00-00-00-00-00-00" when nothing is found.
std::string GetMacAddress(std::string_view serverName);
// The neighbour table's hardware address for an IPv4 address (the text of
// /proc/net/arp), in the form above; nothing when absent or incomplete.
std::optional<std::string> MacFromNeighbourTable(std::string_view table, std::string_view ip);

// ---- mail -------------------------------------------------------------------------------------
enum class SmtpSecurity { Plain, StartTls, Tls };
SmtpSecurity SmtpSecurityOf(int secure);  // 1 STARTTLS, 2 TLS, else plain
// Sends `message` (the whole message, headers and body, lines ending in
// CR LF) from MailFrom to every recipient of MailTo. False with `err` set
// when the log-in ("Can not login to SMTP server: " and the server's last
// reply) or the sender ("the server's whole reply") fails; false with `err`
// unchanged when a recipient or the data is refused. Recipients are sent in
// order and the data only once all were accepted. An empty user name sends
// no credentials; the message size goes with the sender to a server that
// announced it takes one.
bool MySendToRaw(const std::string& mailFrom, const std::string& mailTo, const std::string& smtpHost,
                 const std::string& message, const std::string& userName, const std::string& password, std::string& err,
                 int secure);

// ---- posting a file -------------------------------------------------------------------------
inline constexpr const char* kBoundarySuffix = "_Synapse_boundary";
// 8 upper-case hexadecimal digits of a random number below 2147483647 and
// the suffix.
std::string NewBoundary();
// The form body around the data (a field with a file name, typed as
// octet stream).
std::string FormPostBody(std::string_view boundary, std::string_view fieldName, std::string_view fileName,
                         std::string_view data);

struct HttpPostRequest {
  std::string url;  // http:// or https://; a URL without a scheme is http
  std::string fieldName;
  std::string fileName;
  bool useProxy = false;
  std::string proxyHost, proxyPort, proxyUser, proxyPassword;
  bool usePassword = false;
  std::string user, password;
};
// Posts `data` as the form's file. True when the server answered with a
// 2xx status; the body of that answer is then in `response`. False for a
// malformed URL, a failed connection or any other status.
bool HttpPostFile(const HttpPostRequest& request, std::string_view data, std::string& response);

// ---- network drives ---------------------------------------------------------------------------
// The share as the system writes it: "\\computer\path"; a computer name
// that starts with "\" is kept as it stands. Empty for an empty computer.
std::string RemoteShareName(std::string_view remoteComputer, std::string_view remotePath);
// Mounts the share (SMB, through the system's mount tool, credentials
// passed in a private file rather than on its command line) on LocalPath:
// a drive of the drive table ("Z:") or a folder. ErrStr is empty on
// success, else the error code, " = " and the system's text for it.
// RestoreConnection is accepted; a mount made here is not restored at the
// next log-in.
bool NetworkDriveConnect(const WideString& remoteComputer, const WideString& remotePath, const WideString& userName,
                         const WideString& password, const WideString& localPath, bool restoreConnection,
                         WideString& errStr);
// Unmounts LocalPath; Force detaches it even while files are open on it.
// ErrStr is the system's text for the error on failure.
bool NetworkDriveDisconnect(const WideString& localPath, bool force, WideString& errStr);

// The mount tool's command (argument 0 first) for a share, a mount point and
// a credentials file.
std::vector<std::string> MountCommand(const std::string& share, const std::string& mountPoint,
                                      const std::string& credentialsFile);

}  // namespace scriptlib

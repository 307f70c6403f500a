// The library's rows whose natives move one file over SFTP (SFTPSyncComp.h).
#include "scriptlib/sync/SftpFunctions.h"

#include "scriptlib/sync/SFTPSyncComp.h"

#include <vector>

namespace scriptlib {

namespace {

using S = const std::string&;
using W = const std::u16string&;

// The script's arguments, in their order; the version flags choose nothing
// (the session speaks SFTP version 3) and ASCIIMode is not used by a
// one-file transfer.
template <bool Download>
bool Run(S host, S port, S user, S password, W local, W remote, W keyfile, bool /*asciiMode*/, int32_t proxyMethod,
         S proxyHost, S proxyPort, S proxyUser, S proxyPassword, bool, bool, bool, bool, bool, std::u16string& err) {
  SftpTransfer t;
  t.host = host;
  t.port = port;
  t.user = user;
  t.password = password;
  t.localFilename = local;
  t.sftpFilename = remote;
  t.keyfile = keyfile;
  t.proxyMethod = proxyMethod;
  t.proxyHost = proxyHost;
  t.proxyPort = proxyPort;
  t.proxyUser = proxyUser;
  t.proxyPassword = proxyPassword;
  return Download ? SFTPDownload(t, err) : SFTPUpload(t, err);
}

// ORDER: the declaration set's order within the family.
std::span<const ScriptFunction> Rows() {
  static const ScriptFunction kRows[] = {
      {"function SFTPDownload(Host, Port, User, Password: string; LocalFilename, SFTPFilename, Keyfile: WideString; "
       "ASCIIMode: boolean; ProxyMethod: integer; ProxyHost, ProxyPort, ProxyUser, ProxyPassword: string; SFTPv2, "
       "SFTPv3, SFTPv4, SFTPv5, SFTPv6: boolean; var Err: WideString): boolean;",
       Native(&Run<true>)},
      {"function SFTPUpload(Host, Port, User, Password: string; LocalFilename, SFTPFilename, Keyfile: WideString; "
       "ASCIIMode: boolean; ProxyMethod: integer; ProxyHost, ProxyPort, ProxyUser, ProxyPassword: string; SFTPv2, "
       "SFTPv3, SFTPv4, SFTPv5, SFTPv6: boolean; var Err: WideString): boolean;",
       Native(&Run<false>)},
  };
  return kRows;
}

}  // namespace

std::span<const ScriptFunction> SftpFunctions() { return Rows(); }

}  // namespace scriptlib

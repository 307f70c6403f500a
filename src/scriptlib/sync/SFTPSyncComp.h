// Synchronisation of a local folder with a folder on an SSH server over
// SFTP: TSFTPSyncComp (one direction per call), the tree it runs on,
// TSFTPFilesTree, which scripts may also drive step by step (log-in, scans,
// one comparison, log-out), and the one-file transfers SFTPDownload and
// SFTPUpload. The session, its host-key pinning and what SFTP version 3
// keeps of a file: SftpSession.h; the comparison rules and the safety rules
// of every remote synchronisation: RemoteSync.h.
//
// Failures pile up in Err, one per line, followed by the server's status
// codes ("Error <code>"). No text ever holds a password.
#pragma once

#include "scriptlib/sync/RemoteSync.h"
#include "scriptlib/sync/SftpSession.h"

#include "classes/Classes.h"
#include "rtl/Text.h"

#include <memory>
#include <string>

namespace scriptlib {

enum TSFTPSyncDirection : uint8_t { sdSFTPToLoc = 0, sdLocToSFTP = 1 };

class TSFTPFilesTree : public classes::TObject, public RemoteSyncTree {
  CV_CLASS(TSFTPFilesTree, classes::TObject)
 public:
  TSFTPFilesTree();
  ~TSFTPFilesTree() override;

  std::string Host, Port, UserName, Password;
  bool ASCIIMode = false;  // kept: SFTP version 3 moves bytes as they are
  int32_t ProxyMethod = 0;
  std::string ProxyHost, ProxyPort, ProxyUser, ProxyPassword;
  WideString Keyfile;
  bool CheckHash = false;  // kept, not used
  bool SFTPv2 = false, SFTPv3 = false, SFTPv4 = false, SFTPv5 = false, SFTPv6 = false;
  WideString LogFile, StructFile;  // kept, not used

  bool IsRemote() const { return !Host.empty(); }

  // A new session (an earlier one is closed first); false with the
  // connection failure text in Err.
  bool SFTPLogin();
  void SFTPLogout();
  // Raises when a folder cannot be read (the text says which).
  void ScanTree(bool allowCreateIfNotExists, TSFTPFilesTree* compTree);
  // On the server's tree: download into destTree, a local tree.
  bool SyncSFTPTreeLoc(TSFTPFilesTree* destTree, TInSourceAndDestOptions sd, TOnlyInDestOptions od,
                       TOnlyInSourceOptions os);
  // On the local tree: upload to destTree, the server's tree.
  bool SyncSFTPTreeRem(TSFTPFilesTree* destTree, TInSourceAndDestOptions sd, TOnlyInDestOptions od,
                       TOnlyInSourceOptions os);

  // The known-hosts file of this tree's sessions (empty: the default).
  std::string KnownHostsFile;
  SftpSession* Session() const { return session_.get(); }

 private:
  class Folders;
  SftpSettings Settings() const;
  std::unique_ptr<SftpSession> session_;  // Owned while logged in.
  std::unique_ptr<Folders> folders_;
};

class TSFTPSyncComp : public classes::TObject {
  CV_CLASS(TSFTPSyncComp, classes::TObject)
 public:
  WideString SFTPDir, LocDir;
  std::string Host, Port, UserName, Password;
  bool ASCIIMode = false;
  int32_t ProxyMethod = 0;
  std::string ProxyHost, ProxyPort, ProxyUser, ProxyPassword;
  WideString Keyfile;
  bool OnlyLastFiles = false;
  int32_t LastDays = 0;
  WideString IncludeFiles, ExcludeFiles, ExcludeFolders;
  TOnlyInSourceOptions OnlyInSourceOptions = osrCopy;
  TOnlyInDestOptions OnlyInDestOptions = odsDel;
  TInSourceAndDestOptions InSourceAndDestOptions = sdsCopyIfSizesDiffer | sdsCopyIfAttrsDiffer | sdsCopyIfTimesDiffer;
  TSFTPSyncDirection SyncDirection = sdSFTPToLoc;
  bool IncludeSubDirs = true;
  bool CheckHash = false;
  bool SFTPv2 = false, SFTPv3 = false, SFTPv4 = false, SFTPv5 = false, SFTPv6 = false;
  WideString Err;
  WideString LogFile, StructFile;

  bool StartSync();
};

// One file each way. True when the copy is whole (its size is the server's);
// Err keeps a text passed in when nothing fails.
struct SftpTransfer {
  std::string host, port, user, password;
  WideString localFilename, sftpFilename, keyfile;
  int32_t proxyMethod = 0;
  std::string proxyHost, proxyPort, proxyUser, proxyPassword;
};
bool SFTPDownload(const SftpTransfer& t, WideString& err);
bool SFTPUpload(const SftpTransfer& t, WideString& err);

}  // namespace scriptlib

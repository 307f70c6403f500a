// Synchronisation of a local folder with a folder on an FTP server, one
// direction per call: TFTPSyncComp, which scripts create, set and start, and
// the tree it runs on, TFtpFilesTree (a local folder, or a server folder
// listed through its own session). Comparison rules and the safety rules of
// every remote synchronisation: RemoteSync.h.
//
// The password goes to the server only: the conversation log and every
// failure text show "PASS ****" in its place.
#pragma once

#include "scriptlib/net/FtpSend.h"
#include "scriptlib/sync/RemoteSync.h"

#include "classes/Classes.h"
#include "rtl/Text.h"

#include <memory>
#include <string>

namespace scriptlib {

enum TFtpSyncDirection : uint8_t { sdFtpToLoc = 0, sdLocToFtp = 1 };

class TFtpFilesTree : public RemoteSyncTree {
 public:
  TFtpFilesTree();
  ~TFtpFilesTree() override;

  // A tree with a host is a server's tree.
  std::string Host, Port, UserName, Password;
  bool BinaryMode = false, FullSSL = false, PassiveMode = false, ForceOldPort = false;
  int32_t FWMode = 0;
  std::string FWHost, FWPort, FWUsername, FWPassword;
  bool CheckXCRC = false;
  // Milliseconds to wait for any one answer of the server.
  int32_t Timeout = kRemoteSyncTimeoutMs;
  WideString LogFile;
  WideString StructFile;  // kept, not read

  bool IsRemote() const { return !Host.empty(); }
  TFTPSend* Client() const { return client_.get(); }

  // A new session with the settings; false with the server's reply in
  // Client()->ResultString.
  bool Login();
  void Logout();
  // ERemoteScanError or EFolderScanError when a folder cannot be read.
  void Scan(bool allowCreate, RemoteSyncTree* limitTree);
  bool SyncFtpToLoc(TFtpFilesTree& localTree, TInSourceAndDestOptions sd, TOnlyInDestOptions od,
                    TOnlyInSourceOptions os);
  bool SyncLocToFtp(TFtpFilesTree& remoteTree, TInSourceAndDestOptions sd, TOnlyInDestOptions od,
                    TOnlyInSourceOptions os);

 private:
  class Folders;
  void OnStatus(classes::TObject* sender, bool response, const std::string& value);
  std::unique_ptr<TFTPSend> client_;  // Owned: the session of a server's tree.
  bool loggedIn_ = false;
  std::unique_ptr<Folders> folders_;
};

class TFTPSyncComp : public classes::TObject {
  CV_CLASS(TFTPSyncComp, classes::TObject)
 public:
  WideString FtpDir, LocDir;
  std::string FtpHost, FtpPort, FtpUserName, FtpPassword;
  bool FtpBinaryMode = false, FtpPassiveMode = false, FtpForceOldPort = false, FtpFullSSL = false;
  int32_t FtpFWMode = 0;
  std::string FtpFWHost, FtpFWPort, FtpFWUsername, FtpFWPassword;
  WideString IncludeFiles, ExcludeFiles, ExcludeFolders;
  bool OnlyLastFiles = false;
  int32_t LastDays = 0;
  TOnlyInSourceOptions OnlyInSourceOptions = osrCopy;
  TOnlyInDestOptions OnlyInDestOptions = odsDel;
  TInSourceAndDestOptions InSourceAndDestOptions = sdsCopyIfSizesDiffer | sdsCopyIfAttrsDiffer | sdsCopyIfTimesDiffer;
  TFtpSyncDirection SyncDirection = sdFtpToLoc;
  bool IncludeSubDirs = true;
  bool CheckXCRC = false;
  WideString ErrorDescription;
  WideString LogFile, StructFile;

  bool StartSync();
};

}  // namespace scriptlib

#include "scriptlib/sync/FTPSyncComp.h"

#include "scriptlib/sync/FileCrc.h"

#include "forall/FileRoutines.h"
#include "forall/XmlLogs.h"
#include "rtl/Streams.h"

#include <algorithm>

namespace scriptlib {

namespace {

const RemoteSyncTexts kFtpTexts{u"Can not retrieve file ", u"Can not store file ", u"Can not delete file ",
                                u"Can not delete dir ",    u"\r\n",
                                /*storeNamesLocal=*/false, /*accumulate=*/false,
                                /*deleteSourceByListedSize=*/false, /*checkTransfers=*/false,
                                /*wholeSeconds=*/false};
}  // namespace

// The server's folders through the tree's FTP session.
class TFtpFilesTree::Folders : public RemoteFolders {
 public:
  explicit Folders(TFtpFilesTree& tree) : tree_(tree) {}

  FolderState ListFolder(const WideString& path, WideString& serverPath, std::vector<RemoteEntry>& entries,
                         std::string& error) override {
    TFTPSend& ftp = *tree_.client_;
    if (!ftp.ChangeWorkingDir(ftp.EncodedFileName(path))) return FolderState::Missing;
    serverPath = ftp.DecodedFileName(ftp.GetCurrentDir());
    if (!ftp.List("", false)) {
      error = ftp.ResultString;
      return FolderState::Failed;
    }
    // A line the listing cannot read may be a file that would then count as
    // missing on the server: the folder is not taken as read.
    TFTPList& list = *ftp.FtpList();
    if (list.UnparsedLines()->Count() > 0) {
      error = "the listing holds a line that cannot be read: \"" + list.UnparsedLines()->Get(0).substr(0, 200) + "\"";
      return FolderState::Failed;
    }
    entries.reserve(size_t(list.Count()));
    for (int32_t i = 0; i < list.Count(); ++i) {
      TFTPListRec& item = *list.Items(i);
      RemoteEntry e;
      e.name = ftp.DecodedFileName(item.FileName);
      e.directory = item.Directory;
      e.size = item.FileSize;
      e.lastWrite = item.FileTime;
      entries.push_back(std::move(e));
    }
    // The listing's text and records are not kept past their entries.
    list.Clear();
    ftp.DataStream()->Clear();
    return FolderState::Listed;
  }

  void MakeFolder(const WideString& path) override {
    TFTPSend& ftp = *tree_.client_;
    ftp.CreateDir(ftp.EncodedFileName(path));
  }

  // `localFile` is the synchronisation's own temporary file, which it puts
  // in place once the copy is whole: the bytes go straight into it.
  // In text mode the network carries a CR LF where the server's file may
  // hold a LF (a server of this kind) or the CR LF itself (one that keeps
  // them): either length may be the listed one, and the network carries
  // at most twice it.
  bool Retrieve(const WideString& remote, const WideString& localFile, int64_t size, std::string& error) override {
    TFTPSend& ftp = *tree_.client_;
    std::string sys;
    if (!rtl::ToSysPath(localFile, sys)) {
      error = "Can not write " + rtl::Utf16ToUtf8(localFile);
      return false;
    }
    try {
      classes::TFileStream file(sys, rtl::fmCreate);
      int64_t received = 0;
      const int64_t limit = size < 0 ? -1 : ftp.BinaryMode ? size : 2 * size;
      if (!ftp.RetrieveInto(ftp.EncodedFileName(remote), &file, limit, &received)) {
        error = ftp.ResultString;
        return false;
      }
      if (size < 0 || received == size || (!ftp.BinaryMode && file.Size() == size)) return true;
      error = "The server sent " + std::to_string(received) + " of the " + std::to_string(size) +
              " bytes its listing gives";
    } catch (const std::exception& e) {
      error = e.what();
    }
    return false;
  }

  bool Store(const WideString& localFile, const WideString& remote, std::string& error) override {
    TFTPSend& ftp = *tree_.client_;
    std::string sys;
    try {
      if (!rtl::ToSysPath(localFile, sys)) throw rtl::Exception("Can not read " + rtl::Utf16ToUtf8(localFile));
      classes::TFileStream file(sys, rtl::fmOpenRead | rtl::fmShareDenyWrite);
      if (ftp.StoreFrom(ftp.EncodedFileName(remote), &file)) return true;
    } catch (const std::exception& e) {
      error = e.what();
      return false;
    }
    error = ftp.ResultString;
    return false;
  }

  int64_t RemoteSize(const WideString& remote) override {
    TFTPSend& ftp = *tree_.client_;
    return ftp.FileSize(ftp.EncodedFileName(remote));
  }

  bool RemoveFile(const WideString& remote, std::string& error) override {
    TFTPSend& ftp = *tree_.client_;
    if (ftp.DeleteFile(ftp.EncodedFileName(remote))) return true;
    error = ftp.ResultString;
    return false;
  }

  bool RemoveFolder(const WideString& remote, std::string& error) override {
    TFTPSend& ftp = *tree_.client_;
    if (ftp.DeleteDir(ftp.EncodedFileName(remote))) return true;
    error = ftp.ResultString;
    return false;
  }

  bool Differs(const WideString& local, const WideString& remote) override {
    return !IsTransferCrcEqual(local, *tree_.client_, remote);
  }

 private:
  TFtpFilesTree& tree_;
};

TFtpFilesTree::TFtpFilesTree() : RemoteSyncTree(kFtpTexts), folders_(std::make_unique<Folders>(*this)) {}
TFtpFilesTree::~TFtpFilesTree() = default;

void TFtpFilesTree::OnStatus(classes::TObject*, bool, const std::string& value) {
  // The client has put "PASS ****" in place of the password already.
  forall::WriteLogEntryToFile(LogFile, value);
}

bool TFtpFilesTree::Login() {
  client_ = std::make_unique<TFTPSend>();
  TFTPSend& ftp = *client_;
  ftp.UserName = UserName;
  ftp.Password = Password;
  ftp.TargetHost = Host;
  ftp.TargetPort = Port;
  ftp.PassiveMode = PassiveMode;
  ftp.ForceOldPort = ForceOldPort;
  ftp.BinaryMode = BinaryMode;
  ftp.FullSSL = FullSSL;
  ftp.Timeout = Timeout;
  if (!FWHost.empty()) {
    ftp.FWHost = FWHost;
    ftp.FWPort = FWPort;
    ftp.FWUsername = FWUsername;
    ftp.FWPassword = FWPassword;
    ftp.FWMode = FWMode;
  }
  if (!LogFile.empty()) ftp.OnStatus = TFTPStatus::Bind<&TFtpFilesTree::OnStatus>(this);
  return loggedIn_ = ftp.Login();
}

void TFtpFilesTree::Logout() {
  if (!client_) return;
  // A server that did not take the log-on may not answer the goodbye
  // either; nothing waits on that answer for long.
  if (!loggedIn_) client_->Timeout = std::min(client_->Timeout, kRemoteSyncQuitMs);
  client_->Logout();
  client_.reset();
  loggedIn_ = false;
}

void TFtpFilesTree::Scan(bool allowCreate, RemoteSyncTree* limitTree) {
  if (Dir.empty()) return;
  if (!IsRemote()) return ScanLocal();
  if (!client_) throw ERemoteScanError(std::string("No FTP session"));
  ScanRemote(*folders_, allowCreate, limitTree ? &limitTree->Root() : nullptr);
}

bool TFtpFilesTree::SyncFtpToLoc(TFtpFilesTree& localTree, TInSourceAndDestOptions sd, TOnlyInDestOptions od,
                                 TOnlyInSourceOptions os) {
  if (!client_) {
    AddError(u"No FTP session");
    return false;
  }
  Texts().checkTransfers = CheckXCRC;
  return SyncDown(*folders_, localTree, sd, od, os);
}

bool TFtpFilesTree::SyncLocToFtp(TFtpFilesTree& remoteTree, TInSourceAndDestOptions sd, TOnlyInDestOptions od,
                                 TOnlyInSourceOptions os) {
  if (!remoteTree.client_) {
    AddError(u"No FTP session");
    return false;
  }
  Texts().checkTransfers = CheckXCRC;
  return SyncUp(*remoteTree.folders_, remoteTree, sd, od, os);
}

bool TFTPSyncComp::StartSync() {
  TFtpFilesTree first, second;
  // The checks of transfers are a property of the tree that transfers.
  for (TFtpFilesTree* t : {&first, &second}) {
    t->SetIncludeFiles(IncludeFiles);
    t->SetExcludeFiles(ExcludeFiles);
    t->SetExcludeFolders(ExcludeFolders);
    t->SetIncludeSubDirs(IncludeSubDirs);
    t->CheckXCRC = CheckXCRC;
  }
  second.OnlyLastFiles = OnlyLastFiles;
  second.LastDays = LastDays;
  const bool upload = SyncDirection == sdLocToFtp;
  TFtpFilesTree& local = upload ? first : second;
  TFtpFilesTree& remote = upload ? second : first;
  local.Dir = LocDir;
  remote.Dir = FtpDir.empty() ? WideString(u"/") : FtpDir;
  remote.Host = FtpHost;
  remote.Port = FtpPort;
  remote.UserName = FtpUserName;
  remote.Password = FtpPassword;
  remote.BinaryMode = FtpBinaryMode;
  remote.FullSSL = FtpFullSSL;
  remote.PassiveMode = FtpPassiveMode;
  remote.ForceOldPort = FtpForceOldPort;
  remote.FWMode = FtpFWMode;
  remote.FWHost = FtpFWHost;
  remote.FWPort = FtpFWPort;
  remote.FWUsername = FtpFWUsername;
  remote.FWPassword = FtpFWPassword;
  remote.LogFile = LogFile;
  if (upload) {
    remote.StructFile = StructFile;
  } else {
    remote.OnlyLastFiles = OnlyLastFiles;
    remote.LastDays = LastDays;
    if (!LocDir.empty()) forall::ForceDirectories(LocDir);
  }

  if (!remote.Login()) {
    ErrorDescription = u"Unable login " + rtl::AnsiToWide(remote.Client()->ResultString);
    remote.Logout();
    return false;
  }
  bool ok = false;
  try {
    local.Scan(false, nullptr);
    remote.Scan(true, upload && !(OnlyInDestOptions & odsDel) ? &local : nullptr);
    TFtpFilesTree& runOn = upload ? local : remote;
    ok = upload ? local.SyncLocToFtp(remote, InSourceAndDestOptions, OnlyInDestOptions, OnlyInSourceOptions)
                : remote.SyncFtpToLoc(local, InSourceAndDestOptions, OnlyInDestOptions, OnlyInSourceOptions);
    if (!ok) ErrorDescription = u"Unable synchronize " + runOn.Err;
  } catch (const rtl::Exception& e) {
    // Nothing was changed: a side that cannot be read is not compared.
    ErrorDescription = u"Unable synchronize " + e.Message();
    ok = false;
  }
  remote.Logout();
  return ok;
}

}  // namespace scriptlib

CV_CLASS_INFO(scriptlib::TFTPSyncComp)

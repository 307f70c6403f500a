/*
 * Connects the generic remote synchronisation to an SFTP session, drives a whole one-direction
 * run, and moves single files. TSFTPFilesTree owns the session and a Folders adapter that turns
 * each RemoteFolders call into an SftpSession call with UTF-8 paths, copying the session's error
 * text on failure. StartSync builds two trees, logs in on the server's tree, scans both, runs one
 * comparison on the source tree and gathers failures and the session's status log into Err. The
 * one-file path opens a session of its own, and a download goes through a temporary file checked
 * against the server's size.
 */
#include "scriptlib/sync/SFTPSyncComp.h"

#include "forall/FileRoutines.h"
#include "rtl/ErrorCodes.h"
#include "rtl/SysUtils.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace scriptlib {

namespace {

// Upload failures name the local file, every failure is kept on its own line, moved downloads are
// checked against the listed size, transfers are not re-verified, and times are compared to the
// whole second.
const RemoteSyncTexts kSftpTexts{u"Unable to download file: ", u"Unable to upload file: ", u"Can not delete file ",
                                 u"Can not delete dir ",       u" :: ",
                                 /*storeNamesLocal=*/true,      /*accumulate=*/true,
                                 /*deleteSourceByListedSize=*/true, /*checkTransfers=*/false,
                                 /*wholeSeconds=*/true};

constexpr int64_t kUnixEpochTicks = 116444736000000000;
// Turns a file time in 100-ns ticks into a day count: fileTime equal to kUnixEpochTicks gives
// 25569.0, and adding 864000000000 ticks (one day) gives 25570.0.
double UtcDateTime(int64_t fileTime) { return double(fileTime - kUnixEpochTicks) / 864000000000.0 + 25569.0; }

std::string Utf8(const WideString& s) { return rtl::Utf16ToFileName(s); }

// The local name as the system takes it; a name it refuses fails the file.
bool LocalSysPath(const WideString& name, std::string& sys, std::string& error) {
  if (rtl::ToSysPath(name, sys)) return true;
  // The text quotes the refused name and adds the system's message for the last error; the caller
  // fails only this file.
  error = "\"" + rtl::Utf16ToUtf8(name) + "\": " + rtl::SysErrorMessage(rtl::GetLastError());
  return false;
}

// Made from the session's error and, when it identified itself, the server software; none of the
// settings are put in the text.
std::string ConnectionFailure(const SftpSession& session) {
  std::string text = "Sftp connection failed with message [" + session.Error() +
                     "] \r\nIf you have ensured that all connection parameters are correct and you still can't "
                     "connect, \r\nplease contact us";
  if (!session.ServerSoftware().empty())
    text += "\r\nServer software identified itself as: " + session.ServerSoftware();
  return text;
}

}  // namespace

// The server's folders through the tree's session.
class TSFTPFilesTree::Folders : public RemoteFolders {
 public:
  explicit Folders(TSFTPFilesTree& tree) : tree_(tree) {}
  // Valid only while logged in; ScanTree and both Sync methods check session_ before anything
  // reaches this adapter.
  SftpSession& S() { return *tree_.session_; }

  FolderState ListFolder(const WideString& path, WideString& serverPath, std::vector<RemoteEntry>& entries,
                         std::string& error) override {
    // The server path is reported as the path that was asked for.
    serverPath = path;
    FolderState state = S().List(Utf8(path), entries);
    if (state != FolderState::Listed) error = S().Error();
    return state;
  }
  void MakeFolder(const WideString& path) override { S().MakeFolder(Utf8(path)); }
  bool MakeFolderToFill(const WideString& path, std::string& error) override {
    // The comma expression copies the session's error only when the call failed and still yields
    // false.
    return S().MakeFolderToFill(Utf8(path)) || (error = S().Error(), false);
  }
  bool Retrieve(const WideString& remote, const WideString& localFile, int64_t size, std::string& error) override {
    std::string sys;
    if (!LocalSysPath(localFile, sys, error)) return false;
    return S().Download(Utf8(remote), sys, size) || (error = S().Error(), false);
  }
  bool Store(const WideString& localFile, const WideString& remote, std::string& error) override {
    std::string sys;
    if (!LocalSysPath(localFile, sys, error)) return false;
    return S().Upload(sys, Utf8(remote)) || (error = S().Error(), false);
  }
  int64_t RemoteSize(const WideString& remote) override { return S().Size(Utf8(remote)); }
  bool RemoveFile(const WideString& remote, std::string& error) override {
    return S().RemoveFile(Utf8(remote)) || (error = S().Error(), false);
  }
  bool RemoveFolder(const WideString& remote, std::string& error) override {
    return S().RemoveFolder(Utf8(remote)) || (error = S().Error(), false);
  }
  void Uploaded(const WideString& remote, const TFileNode& local) override {
    // The local node's access and write times are sent to the server as day counts.
    S().SetTimes(Utf8(remote), UtcDateTime(local.LastAccessTime()), UtcDateTime(local.LastWriteTime()));
  }
  void RetrieveAll(std::vector<RetrieveJob>& jobs) override {
    std::vector<SftpSession::DownloadJob> downloads;
    // Maps each queued download back to its job, since jobs whose local name was refused are
    // skipped.
    std::vector<size_t> of;
    for (size_t i = 0; i < jobs.size(); ++i) {
      SftpSession::DownloadJob d;
      // Reset first so a skipped job reads as failed, with the error LocalSysPath left in it.
      jobs[i].ok = false;
      if (!LocalSysPath(jobs[i].localFile, d.localSysPath, jobs[i].error)) continue;
      d.remote = Utf8(jobs[i].remote);
      d.size = jobs[i].size;
      downloads.push_back(std::move(d));
      of.push_back(i);
    }
    S().DownloadAll(downloads);
    for (size_t k = 0; k < downloads.size(); ++k) {
      jobs[of[k]].ok = downloads[k].ok;
      jobs[of[k]].error = downloads[k].error;
    }
  }
  // The files of a batch go out several at a time; a failure to set the
  // times, as in Uploaded, does not fail the file.
  void StoreAll(std::vector<StoreJob>& jobs) override {
    std::vector<SftpSession::UploadJob> uploads;
    std::vector<size_t> of;
    for (size_t i = 0; i < jobs.size(); ++i) {
      SftpSession::UploadJob u;
      jobs[i].ok = false;
      if (!LocalSysPath(jobs[i].local, u.localSysPath, jobs[i].error)) continue;
      u.remote = Utf8(jobs[i].remote);
      u.serverMode = jobs[i].serverMode;
      // The batch sets times itself, in place of a separate Uploaded call per file.
      u.setTimes = true;
      u.lastAccess = UtcDateTime(jobs[i].node->LastAccessTime());
      u.lastWrite = UtcDateTime(jobs[i].node->LastWriteTime());
      uploads.push_back(std::move(u));
      of.push_back(i);
    }
    S().UploadAll(uploads);
    for (size_t k = 0; k < uploads.size(); ++k) {
      // A job whose only failure was setting the times counts as uploaded; its error text is still
      // kept.
      jobs[of[k]].ok = uploads[k].ok || uploads[k].error.rfind("Can not set the times", 0) == 0;
      jobs[of[k]].error = uploads[k].error;
    }
  }

 private:
  TSFTPFilesTree& tree_;
};

// Folders reaches the session through the tree, so a later SFTPLogin can replace session_ without
// remaking folders_.
TSFTPFilesTree::TSFTPFilesTree() : RemoteSyncTree(kSftpTexts), folders_(std::make_unique<Folders>(*this)) {}
TSFTPFilesTree::~TSFTPFilesTree() = default;

SftpSettings TSFTPFilesTree::Settings() const {
  SftpSettings s;
  s.host = Host;
  s.port = Port;
  s.user = UserName;
  s.password = Password;
  s.keyFile = Keyfile;
  s.proxyMethod = ProxyMethod;
  s.proxyHost = ProxyHost;
  s.proxyPort = ProxyPort;
  s.proxyUser = ProxyUser;
  s.proxyPassword = ProxyPassword;
  s.knownHostsFile = KnownHostsFile;
  return s;
}

bool TSFTPFilesTree::SFTPLogin() {
  session_ = std::make_unique<SftpSession>();
  // Assigning the new session closes any earlier one; on failure it is dropped so Session()
  // returns null.
  if (session_->Open(Settings())) return true;
  Err = rtl::Utf8ToUtf16(ConnectionFailure(*session_));
  session_.reset();
  return false;
}

void TSFTPFilesTree::SFTPLogout() { session_.reset(); }

void TSFTPFilesTree::ScanTree(bool allowCreateIfNotExists, TSFTPFilesTree* compTree) {
  // An empty Dir scans nothing; without a host the tree is local; a remote tree without a session
  // raises before any listing.
  if (Dir.empty()) return;
  if (!IsRemote()) return ScanLocal();
  if (!session_) throw ERemoteScanError(std::string("Not logged in to the SFTP server"));
  // compTree's root limits the remote scan to folders that also exist in it.
  ScanRemote(*folders_, allowCreateIfNotExists, compTree ? &compTree->Root() : nullptr);
}

bool TSFTPFilesTree::SyncSFTPTreeLoc(TSFTPFilesTree* destTree, TInSourceAndDestOptions sd, TOnlyInDestOptions od,
                                     TOnlyInSourceOptions os) {
  // Called on the server's tree: a missing host replaces Err, a missing session or destination is
  // added to it.
  if (Host.empty()) {
    Err = u"SFTP host is not specified";
    return false;
  }
  if (!destTree || !session_) {
    AddError(u"Not logged in to the SFTP server");
    return false;
  }
  return SyncDown(*folders_, *destTree, sd, od, os);
}

bool TSFTPFilesTree::SyncSFTPTreeRem(TSFTPFilesTree* destTree, TInSourceAndDestOptions sd, TOnlyInDestOptions od,
                                     TOnlyInSourceOptions os) {
  if (!destTree || destTree->Host.empty()) {
    Err = u"SFTP host is not specified";
    return false;
  }
  if (!destTree->session_) {
    AddError(u"Not logged in to the SFTP server");
    return false;
  }
  // Uploads through the destination's adapter and session, while this local tree drives the
  // comparison.
  return SyncUp(*destTree->folders_, *destTree, sd, od, os);
}

bool TSFTPSyncComp::StartSync() {
  TSFTPFilesTree first, second;
  for (TSFTPFilesTree* t : {&first, &second}) {
    t->SetIncludeFiles(IncludeFiles);
    t->SetExcludeFiles(ExcludeFiles);
    t->SetExcludeFolders(ExcludeFolders);
    t->SetIncludeSubDirs(IncludeSubDirs);
    t->CheckHash = CheckHash;
  }
  // The second tree always gets the recent-files filter; a download also gives it to the server's
  // tree below.
  second.OnlyLastFiles = OnlyLastFiles;
  second.LastDays = LastDays;
  const bool upload = SyncDirection == sdLocToSFTP;
  // For an upload the first tree is local and the second remote; for a download the reverse.
  TSFTPFilesTree& local = upload ? first : second;
  TSFTPFilesTree& remote = upload ? second : first;
  local.Dir = LocDir;
  // An empty server folder means the server's root.
  remote.Dir = SFTPDir.empty() ? WideString(u"/") : SFTPDir;
  remote.Host = Host;
  remote.Port = Port;
  remote.UserName = UserName;
  remote.Password = Password;
  remote.ASCIIMode = ASCIIMode;
  remote.ProxyMethod = ProxyMethod;
  remote.ProxyHost = ProxyHost;
  remote.ProxyPort = ProxyPort;
  remote.ProxyUser = ProxyUser;
  remote.ProxyPassword = ProxyPassword;
  remote.Keyfile = Keyfile;
  remote.SFTPv2 = SFTPv2;
  remote.SFTPv3 = SFTPv3;
  remote.SFTPv4 = SFTPv4;
  remote.SFTPv5 = SFTPv5;
  remote.SFTPv6 = SFTPv6;
  remote.LogFile = LogFile;
  if (upload) {
    remote.StructFile = StructFile;
  } else {
    remote.OnlyLastFiles = OnlyLastFiles;
    remote.LastDays = LastDays;
    // A download creates the local folder before the local scan reads it.
    if (!LocDir.empty()) forall::ForceDirectories(LocDir);
  }

  // Only the server's tree logs in; a failed log-in returns before either side is scanned.
  if (!remote.SFTPLogin()) {
    Err = u"Unable login " + remote.Err;
    return false;
  }
  // The source side runs the comparison, so its Err collects the run's failures.
  TSFTPFilesTree& runOn = upload ? local : remote;
  bool ok;
  try {
    local.ScanTree(false, nullptr);
    // The server's top folder may be created here. When an upload deletes nothing only on the
    // server, server folders absent locally are not entered.
    remote.ScanTree(true, upload && !(OnlyInDestOptions & odsDel) ? &local : nullptr);
    ok = upload ? local.SyncSFTPTreeRem(&remote, InSourceAndDestOptions, OnlyInDestOptions, OnlyInSourceOptions)
                : remote.SyncSFTPTreeLoc(&local, InSourceAndDestOptions, OnlyInDestOptions, OnlyInSourceOptions);
  } catch (const rtl::Exception& e) {
    // Nothing was changed: a side that cannot be read is not compared.
    runOn.AddError(e.Message());
    ok = false;
  }
  // A run can return true yet have failed files in runOn.Err; any such text turns the result to
  // false.
  if (!runOn.Err.empty()) {
    Err = u"Unable synchronize \r\n" + runOn.Err;
    ok = false;
  }
  // The server's status log follows the failures in Err, or stands alone when nothing failed.
  if (SftpSession* s = remote.Session(); s && !s->StatusLog().empty()) {
    WideString log = rtl::Trim(rtl::Utf8ToUtf16(s->StatusLog()));
    Err = Err.empty() ? log : Err + u"\r\n" + log;
  }
  // The session is closed on every path that got past log-in.
  remote.SFTPLogout();
  return ok;
}

// ---- one file ------------------------------------------------------------------------

namespace {

bool Transfer(const SftpTransfer& t, WideString& err, bool download) {
  SftpSettings s;
  s.host = t.host;
  s.port = t.port;
  s.user = t.user;
  s.password = t.password;
  s.keyFile = t.keyfile;
  s.proxyMethod = t.proxyMethod;
  s.proxyHost = t.proxyHost;
  s.proxyPort = t.proxyPort;
  s.proxyUser = t.proxyUser;
  s.proxyPassword = t.proxyPassword;
  std::string local, refused;
  // The local name is checked before connecting, so a refused name opens no session.
  if (!LocalSysPath(t.localFilename, local, refused)) {
    err = (download ? u"Unable to download file: " : u"Unable to upload file: ") + rtl::Utf8ToUtf16(refused);
    return false;
  }
  SftpSession session;
  if (!session.Open(s)) {
    err = rtl::Utf8ToUtf16(ConnectionFailure(session));
    return false;
  }
  const std::string remote = Utf8(t.sftpFilename);
  bool ok;
  if (download) {
    // The old file stays as it was until the new one is whole; the new one
    // is its owner's alone until it has the server's rights.
    rtl::TempFile temp;  // removed with its holder unless put in place
    const std::string& tempSys = temp.Name();
    // Created with rights 0600 and filled by the download; a failed temporary file skips the
    // transfer.
    ok = CreateTempBeside(t.localFilename, temp, 0600) == 0 && session.Download(remote, tempSys);
    int32_t mode = -1;
    // Size and rights are asked only after a good transfer; a size of -1 fails the file.
    int64_t size = ok ? session.Size(remote, &mode) : -1;
    struct stat st{};
    // The temporary file's length must equal the server's size, or the copy is not whole.
    ok = ok && size >= 0 && ::stat(tempSys.c_str(), &st) == 0 && st.st_size == size;
    struct stat old{};
    // With no rights from the server and no plain old file to copy them from, 0666 is used, less
    // the umask.
    if (mode < 0 && !(::lstat(local.c_str(), &old) == 0 && S_ISREG(old.st_mode))) mode = 0666;
    // A last-write time of 0 leaves the file's time as the download set it.
    ok = ok && PutInPlace(temp, local, 0, mode) == 0;
    // Covers a length mismatch or a failed rename when the session itself reported nothing; a
    // session error below replaces this text.
    if (!ok && size >= 0 && session.Error().empty()) err = u"Unable to download file: the copy is not whole";
  } else {
    // The size of the file that was sent, by the name it was opened under.
    struct stat st{};
    // The local file is stat'ed by the same name it was sent under, and the upload counts only
    // when the server reports that size.
    ok = session.Upload(local, remote) && ::stat(local.c_str(), &st) == 0 && session.Size(remote) == int64_t(st.st_size);
  }
  if (!ok && !session.Error().empty())
    err = (download ? u"Unable to download file: " : u"Unable to upload file: ") + rtl::Utf8ToUtf16(session.Error());
  // The status log is appended to any failure text, or to the text passed in.
  if (!session.StatusLog().empty()) {
    WideString log = rtl::Trim(rtl::Utf8ToUtf16(session.StatusLog()));
    err = err.empty() ? log : err + u"\r\n" + log;
  }
  return ok;
}

}  // namespace

bool SFTPDownload(const SftpTransfer& t, WideString& err) { return Transfer(t, err, true); }
bool SFTPUpload(const SftpTransfer& t, WideString& err) { return Transfer(t, err, false); }

}  // namespace scriptlib

CV_CLASS_INFO(scriptlib::TSFTPFilesTree)
CV_CLASS_INFO(scriptlib::TSFTPSyncComp)

// What the FTP and SFTP synchronisations share: a tree that is either a
// local folder or a server folder, the scan of a server folder through a
// session, and the two comparisons (download on the server's tree, upload on
// the local one) with their transfers and deletions.
//
// Rules kept whatever a server answers:
// - a name from a listing that is empty, ".", "..", or holds "/", "\" or a
//   NUL is refused: the scan fails and nothing is changed, so no name is
//   ever joined into a local path outside the folder being synchronised;
// - a server folder that cannot be entered or listed fails the scan; the top
//   folder missing is "empty" only for an upload, which creates it: a
//   download from a missing folder fails instead of deleting the local side;
// - a download goes to a temporary file beside its target and is renamed
//   over it only when it arrived whole (and, when asked, checked), so a
//   failed transfer leaves the old local file as it was; where the listing
//   gave a size, a transfer of another length is not whole, and one that
//   goes past it is cut off there; where it gave rights, the file gets them
//   less the umask (rtl::RightsForCopy), else the old file's;
// - nothing is written through a link in the local tree: a folder to
//   download into that is a link (or no folder) fails that folder; nor
//   through a link on the server, where a client can tell (a folder to
//   upload into that is one fails that folder);
// - every file is transferred at most once per run, however many of the
//   comparison's tests fire;
// - a listing is bounded: entries per folder, folder depth, name length,
//   and the memory the whole scanned tree takes (RemoteSyncLimits below).
//   A scan holds at most kScanBytes in its tree, plus one folder's listing
//   while it is read (an FTP listing's text is at most 64 MB, and is held
//   about four times over while it becomes entries).
#pragma once

#include "scriptlib/sync/FilesTree.h"

#include "rtl/TempFiles.h"
#include "rtl/Text.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace scriptlib {

// How long a remote synchronisation waits for any one answer of its
// server, FTP and SFTP alike; and, after a failed log-on, for the answer to
// its goodbye, which nothing more depends on.
inline constexpr int32_t kRemoteSyncTimeoutMs = 60000;
inline constexpr int32_t kRemoteSyncQuitMs = 2000;

// Bounds of one remote scan; passing one fails the scan with its reason.
struct RemoteSyncLimits {
  static constexpr size_t kEntriesPerFolder = 200000;
  static constexpr int kDepth = 64;
  static constexpr size_t kNameBytes = 1024;
  // The scanned tree's memory: each entry counts as its node, its name and
  // (a folder) its path, plus kEntryOverhead for the allocations and the
  // comparison's index.
  static constexpr size_t kScanBytes = size_t(256) << 20;
  static constexpr size_t kEntryOverhead = 96;
};

// A server folder that could not be read, or a listing refused.
class ERemoteScanError : public rtl::Exception {
 public:
  using rtl::Exception::Exception;
  const char* ClassName() const override { return "ERemoteScanError"; }
};

// One entry of a server folder as its listing gives it. Times are UTC
// date-times; 0 where the server gives none.
struct RemoteEntry {
  WideString name;
  bool directory = false;
  int64_t size = 0;
  bool sizeKnown = true;  // false when the listing gave no size
  double lastWrite = 0, creation = 0, lastAccess = 0;
  int32_t mode = -1;  // the file's rights (st_mode bits), -1 when not given
};

// What the synchronisation asks of a server session. Paths are server
// paths with "/"; failures come back as false with the reason in `error`.
class RemoteFolders {
 public:
  virtual ~RemoteFolders() = default;

  enum class FolderState { Listed, Missing, Failed };
  // Lists a folder: Missing when it cannot be entered at all, Failed (with
  // error) when it was entered but not read whole. serverPath is the
  // folder's name as the server gives it.
  virtual FolderState ListFolder(const WideString& path, WideString& serverPath, std::vector<RemoteEntry>& entries,
                                 std::string& error) = 0;
  // Creating a folder is allowed to fail (it may be there).
  virtual void MakeFolder(const WideString& path) = 0;
  // A folder an upload puts files in: made when missing; false (with the
  // reason) when the name is there as something files must not go into,
  // such as a link that would take them elsewhere.
  virtual bool MakeFolderToFill(const WideString& path, std::string& error) {
    (void)error;
    MakeFolder(path);
    return true;
  }
  // The whole remote file into localFile, which exists (empty) and is
  // replaced. `size` is the length the listing gave (-1: none): a
  // transfer that goes past it is cut off, and one of another length fails.
  virtual bool Retrieve(const WideString& remote, const WideString& localFile, int64_t size,
                        std::string& error) = 0;
  virtual bool Store(const WideString& localFile, const WideString& remote, std::string& error) = 0;
  // -1 when the server does not tell.
  virtual int64_t RemoteSize(const WideString& remote) = 0;
  virtual bool RemoveFile(const WideString& remote, std::string& error) = 0;
  virtual bool RemoveFolder(const WideString& remote, std::string& error) = 0;
  // Whether the two copies are known to differ (false when the server
  // cannot tell); raises on a local file that cannot be read.
  virtual bool Differs(const WideString& local, const WideString& remote) {
    (void)local;
    (void)remote;
    return false;
  }
  // After an upload: what else the server should keep of the local file.
  virtual void Uploaded(const WideString& remote, const TFileNode& local) {
    (void)remote;
    (void)local;
  }
  // One file of a batch of downloads; ok and error are the results.
  struct RetrieveJob {
    WideString remote, localFile;
    int64_t size = -1;
    bool ok = false;
    std::string error;
  };
  // Retrieve for every job; a client that can keep several files in flight
  // at once does so.
  virtual void RetrieveAll(std::vector<RetrieveJob>& jobs) {
    for (RetrieveJob& j : jobs) j.ok = Retrieve(j.remote, j.localFile, j.size, j.error);
  }
  // One file of a batch of uploads; ok and error are the results.
  struct StoreJob {
    WideString local, remote;
    const TFileNode* node = nullptr;
    bool ok = false;
    std::string error;
    // The rights of the plain file the server's listing showed by this
    // name; -1 when it showed none.
    int32_t serverMode = -1;
  };
  // Store and, where it worked, Uploaded, for every job; a client that can
  // keep several files in flight at once does so.
  virtual void StoreAll(std::vector<StoreJob>& jobs) {
    for (StoreJob& j : jobs)
      if ((j.ok = Store(j.local, j.remote, j.error))) Uploaded(j.remote, *j.node);
  }
};

// How a synchronisation words its failures and keeps them.
struct RemoteSyncTexts {
  const char16_t* retrieve;    // "Can not retrieve file "
  const char16_t* store;       // "Can not store file "
  const char16_t* deleteFile;  // "Can not delete file "
  const char16_t* deleteDir;   // "Can not delete dir "
  const char16_t* joint;       // between the name and the reason
  bool storeNamesLocal;        // an upload failure names the local file
  bool accumulate;             // every failure kept (one per line), else the last
  bool deleteSourceByListedSize;  // a moved download is checked against the listed size
  bool checkTransfers;         // verify each transfer (Differs) and re-transfer
  bool wholeSeconds;           // the server keeps times to the second: compare them so
};

// The tree both synchronisations use: local when it has no server, remote
// otherwise; masks, excluded folders and the recent-files filter as the
// folder tree has them.
class RemoteSyncTree {
 public:
  explicit RemoteSyncTree(const RemoteSyncTexts& texts);
  virtual ~RemoteSyncTree();
  RemoteSyncTree(const RemoteSyncTree&) = delete;
  RemoteSyncTree& operator=(const RemoteSyncTree&) = delete;

  TFileNode& Root() { return files_.Root(); }
  TFilesTree& Files() { return files_; }

  WideString Dir;
  bool OnlyLastFiles = false;
  int32_t LastDays = 0;
  bool IncludeSubDirs() const { return files_.IncludeSubDirs; }
  void SetIncludeSubDirs(bool on) { files_.IncludeSubDirs = on; }
  const WideString& IncludeFiles() const { return files_.IncludeFiles(); }
  const WideString& ExcludeFiles() const { return files_.ExcludeFiles(); }
  const WideString& ExcludeFolders() const { return excludeFolders_; }
  void SetIncludeFiles(std::u16string_view text) { files_.SetIncludeFiles(text); }
  void SetExcludeFiles(std::u16string_view text) { files_.SetExcludeFiles(text); }
  void SetExcludeFolders(std::u16string_view text);

  // The failure text of the tree's operations (see RemoteSyncTexts).
  WideString Err;
  void AddError(std::u16string_view text);

  // Local scan of Dir; EFolderScanError when a folder cannot be read.
  void ScanLocal();
  // Remote scan of Dir. allowCreate makes a missing top folder on the
  // server (it is then empty); limit: only folders also in it are entered.
  // ERemoteScanError when a folder cannot be read or a listing is refused.
  void ScanRemote(RemoteFolders& client, bool allowCreate, TFileNode* limit);
  // Whether the last remote scan found the top folder missing.
  bool TopMissing() const { return topMissing_; }

  // Download: this is the server's tree, local the local one.
  bool SyncDown(RemoteFolders& client, RemoteSyncTree& local, TInSourceAndDestOptions sd, TOnlyInDestOptions od,
                TOnlyInSourceOptions os);
  // Upload: this is the local tree, remote the server's.
  bool SyncUp(RemoteFolders& client, RemoteSyncTree& remote, TInSourceAndDestOptions sd, TOnlyInDestOptions od,
              TOnlyInSourceOptions os);

  bool IsRecentEnough(const TFileNode& node) const;

 protected:
  RemoteSyncTexts& Texts() { return texts_; }

 private:
  struct Run;
  void ScanRemoteFolder(RemoteFolders& client, const WideString& path, TFileNode* node, TFileNode* limit,
                        bool allowCreate, bool top, int depth, size_t& total);

  RemoteSyncTexts texts_;
  TFilesTree files_;
  // Files of the last remote scan whose listing gave no size, and the
  // rights of those whose listing gave them.
  std::unordered_set<const TFileNode*> sizeUnknown_;
  std::unordered_map<const TFileNode*, uint32_t> modes_;
  WideString excludeFolders_;
  bool topMissing_ = false;
};

// A name from a server that may be joined into a path: not empty, not "."
// or "..", no "/", "\" or NUL.
bool IsSafeRemoteName(std::u16string_view name);

// A fresh temporary file beside target (rtl::MakeTempBeside's slot rule,
// tag "sync"), made with `mode` (the umask applies), held by temp; 0 or
// the errno.
int CreateTempBeside(const WideString& target, rtl::TempFile& temp, unsigned mode = 0666);

// Puts a downloaded temporary file in place of target: the server's rights
// (`mode`, st_mode bits) less the umask where the server gave them (-1:
// none), else those the old file had (a read-only file stays read-only),
// and the server's last-write time (a file time; 0: none). Returns 0 or the
// errno of the failing step, the file then still held.
int PutInPlace(rtl::TempFile& temp, const std::string& target, int64_t lastWrite, int32_t mode);

}  // namespace scriptlib

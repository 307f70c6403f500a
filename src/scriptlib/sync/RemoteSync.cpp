#include "scriptlib/sync/RemoteSync.h"

#include "scriptlib/sync/SyncComp.h"

#include "forall/FileRoutines.h"
#include "rtl/ErrorCodes.h"
#include "rtl/FileSystem.h"
#include "rtl/SysUtils.h"
#include "rtl/TempFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <array>
#include <chrono>
#include <unordered_map>
#include <unordered_set>

namespace scriptlib {

namespace {

constexpr int64_t kTicksPerSecond = 10000000;
constexpr int64_t kUnixEpochTicks = 116444736000000000;  // 1970-01-01 as a file time
constexpr int64_t kTicksPerDay = 864000000000;
// Times within this many ticks are the same time: the listing's rounding.
constexpr int64_t kTimeSlack = 20;

// The nearest whole second: a server's time made from a date-time may lie a
// tick below the second it stands for.
int64_t NearestSecond(int64_t fileTime) {
  int64_t t = fileTime + kTicksPerSecond / 2;
  int64_t s = t / kTicksPerSecond;
  return t % kTicksPerSecond < 0 ? s - 1 : s;
}

bool HasWildcard(std::u16string_view s) { return s.find_first_of(u"*?") != std::u16string_view::npos; }

bool MatchesAny(const std::vector<WideString>& masks, std::u16string_view name) {
  for (const WideString& mask : masks)
    if (forall::IsFileNameMatch(name, mask, false)) return true;
  return false;
}

int64_t NowFileTime() {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  return ns / 100 + kUnixEpochTicks;
}

WideString ErrnoText(int err) {
  unsigned code = rtl::ErrnoToWinError(err);
  rtl::SetLastError(code);
  return rtl::Utf8ToUtf16(rtl::SysErrorMessage(code));
}

// Empty for a name the system refuses, so the call that takes it fails.
std::string SysOf(const WideString& path) {
  std::string sys;
  return rtl::ToSysPath(path, sys) ? sys : std::string();
}

int64_t LocalSize(const WideString& path) {
  struct stat st{};
  return ::stat(SysOf(path).c_str(), &st) == 0 && S_ISREG(st.st_mode) ? int64_t(st.st_size) : -1;
}

}  // namespace

bool IsSafeRemoteName(std::u16string_view name) {
  if (name.empty() || name == u"." || name == u"..") return false;
  // A backslash is a character of a name here, as on the server.
  return name.find_first_of(std::u16string_view(u"/\0", 2)) == std::u16string_view::npos;
}

int CreateTempBeside(const WideString& target, rtl::TempFile& temp, unsigned mode) {
  std::string sysTarget;
  if (!rtl::ToSysPath(target, sysTarget)) return EINVAL;
  return rtl::MakeTempBeside(sysTarget, "sync", mode_t(mode), temp);
}

int PutInPlace(rtl::TempFile& tempFile, const std::string& target, int64_t lastWrite, int32_t mode) {
  const std::string& temp = tempFile.Name();
  struct stat old{};
  if (mode >= 0) {
    if (::chmod(temp.c_str(), mode_t(rtl::RightsForCopy(unsigned(mode)))) != 0) return errno;
  } else if (::lstat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) ::chmod(temp.c_str(), old.st_mode & 07777);
  if (lastWrite != 0) {
    int64_t ticks = lastWrite - kUnixEpochTicks;
    int64_t secs = ticks / kTicksPerSecond, rest = ticks % kTicksPerSecond;
    if (rest < 0) {
      rest += kTicksPerSecond;
      --secs;
    }
    timespec times[2] = {{0, UTIME_OMIT}, {time_t(secs), long(rest * 100)}};
    ::utimensat(AT_FDCWD, temp.c_str(), times, AT_SYMLINK_NOFOLLOW);
  }
  return tempFile.RenameOver(target);
}

// ---- the tree ------------------------------------------------------------------------

RemoteSyncTree::RemoteSyncTree(const RemoteSyncTexts& texts) : texts_(texts) {}
RemoteSyncTree::~RemoteSyncTree() = default;

void RemoteSyncTree::SetExcludeFolders(std::u16string_view text) {
  excludeFolders_ = WideString(text);
  files_.SetExcludeDirs(text);
}

void RemoteSyncTree::AddError(std::u16string_view text) {
  WideString trimmed = rtl::Trim(text);
  if (trimmed.empty()) return;
  if (texts_.accumulate && !Err.empty()) Err += u"\r\n" + trimmed;
  else Err = trimmed;
}

bool RemoteSyncTree::IsRecentEnough(const TFileNode& node) const {
  if (!OnlyLastFiles) return true;
  return NowFileTime() - node.LastWriteTime() <= int64_t(LastDays) * kTicksPerDay;
}

void RemoteSyncTree::ScanLocal() {
  if (Dir.empty()) return;
  files_.Dir = Dir;
  // One plain name to look for: its sub-folders are not looked into.
  const bool subDirs = files_.IncludeSubDirs;
  const auto& masks = files_.IncludeMasks();
  if (masks.size() == 1 && !HasWildcard(masks.front())) files_.IncludeSubDirs = false;
  try {
    files_.ScanTree();
  } catch (...) {
    files_.IncludeSubDirs = subDirs;
    throw;
  }
  files_.IncludeSubDirs = subDirs;
}

void RemoteSyncTree::ScanRemote(RemoteFolders& client, bool allowCreate, TFileNode* limit) {
  topMissing_ = false;
  sizeUnknown_.clear();
  modes_.clear();
  if (Dir.empty()) return;
  Root().Clear();
  Root().DisplayName = Dir;
  Root().NodeType = fntDir;
  size_t total = 0;
  try {
    ScanRemoteFolder(client, Dir, &Root(), limit, allowCreate, true, 0, total);
  } catch (...) {
    Root().Clear();
    throw;
  }
}

void RemoteSyncTree::ScanRemoteFolder(RemoteFolders& client, const WideString& given, TFileNode* node,
                                      TFileNode* limit, bool allowCreate, bool top, int depth, size_t& total) {
  const WideString path = given == u"/" ? given : forall::RemoveTrailingSlash(given);
  const std::string shown = rtl::Utf16ToUtf8(path);
  if (depth > RemoteSyncLimits::kDepth)
    throw ERemoteScanError("The server's folders are nested deeper than " +
                           std::to_string(RemoteSyncLimits::kDepth) + " levels at \"" + shown + "\"");
  WideString serverPath;
  std::vector<RemoteEntry> entries;
  std::string error;
  RemoteFolders::FolderState state = client.ListFolder(path, serverPath, entries, error);
  node->Size = 0;
  if (state == RemoteFolders::FolderState::Missing) {
    node->Path = forall::AddTrailingSlash(path);
    if (!top) throw ERemoteScanError("Can not enter the server's folder \"" + shown + "\"");
    topMissing_ = true;
    if (allowCreate) {
      for (size_t i = 1; i < path.size(); ++i)
        if (path[i] == u'/') client.MakeFolder(path.substr(0, i + 1));
      client.MakeFolder(path);
    }
    return;
  }
  if (state == RemoteFolders::FolderState::Failed)
    throw ERemoteScanError("Can not list the server's folder \"" + shown + "\": " + error);
  node->Path = forall::AddTrailingSlash(serverPath.empty() ? path : serverPath);
  if (entries.size() > RemoteSyncLimits::kEntriesPerFolder)
    throw ERemoteScanError("The server's folder \"" + shown + "\" lists more entries than a synchronisation takes");
  // What the tree will hold once this folder's entries are in it.
  total += node->Path.capacity() * sizeof(char16_t);
  for (const RemoteEntry& e : entries)
    total += sizeof(TFileNode) + RemoteSyncLimits::kEntryOverhead + (e.name.size() + 1) * sizeof(char16_t);
  if (total > RemoteSyncLimits::kScanBytes)
    throw ERemoteScanError("The server's folders take more memory than a synchronisation allows (" +
                           std::to_string(RemoteSyncLimits::kScanBytes >> 20) + " MB), at \"" + shown + "\"");

  std::vector<WideString> include = files_.IncludeMasks();
  if (include.empty()) include.push_back(u"*");
  const bool subDirs = files_.IncludeSubDirs;
  for (const RemoteEntry& e : entries) {
    if (e.name == u"." || e.name == u"..") continue;
    if (!IsSafeRemoteName(e.name) || rtl::Utf16ToFileName(e.name).size() > RemoteSyncLimits::kNameBytes)
      throw ERemoteScanError("The server's folder \"" + shown + "\" lists a name that is not allowed: \"" +
                             rtl::Utf16ToUtf8(e.name.substr(0, 200)) + "\"");
    if (e.directory ? !subDirs : (!MatchesAny(include, e.name) || MatchesAny(files_.ExcludeMasks(), e.name)))
      continue;
    TFileNode* child = node->AddChild();
    child->NodeType = e.directory ? fntDir : fntFile;
    child->DisplayName = e.name;
    child->SetLastWriteDateTime(e.lastWrite);
    if (e.creation != 0) child->SetCreationDateTime(e.creation);
    if (e.lastAccess != 0) child->SetLastAccessDateTime(e.lastAccess);
    child->Size = e.directory ? 0 : e.size;
    if (!e.directory && !e.sizeKnown) sizeUnknown_.insert(child);
    if (!e.directory && e.mode >= 0) modes_[child] = uint32_t(e.mode);
  }
  if (!subDirs) return;
  for (int i = 0; i < node->ChildsCount(); ++i) {
    TFileNode* child = node->Childs(i);
    if (child->NodeType != fntDir) continue;
    WideString childPath = forall::AddTrailingSlash(path) + child->DisplayName;
    TFileNode* childLimit = nullptr;
    if (limit) {
      childLimit = limit->FindChild(child->DisplayName, fntDir);
      if (!childLimit) {
        child->Path = childPath + u"/";
        continue;
      }
    }
    ScanRemoteFolder(client, childPath, child, childLimit, false, false, depth + 1, total);
  }
}

// ---- the comparisons ---------------------------------------------------------------

struct RemoteSyncTree::Run {
  RemoteSyncTree& self;  // the tree the comparison runs on, whose Err collects
  RemoteFolders& client;
  TInSourceAndDestOptions sd;
  TOnlyInDestOptions od;
  TOnlyInSourceOptions os;
  const RemoteSyncTexts& texts;
  // Each folder's children by type and name (views of the nodes' own
  // names, which outlive the run), made once per folder looked into, so
  // finding a counterpart is no scan of the folder.
  using Names = std::unordered_map<std::u16string_view, TFileNode*>;
  std::unordered_map<const TFileNode*, std::array<Names, 2>> index;
  // An upload's server tree: the rights its listing gave.
  const std::unordered_map<const TFileNode*, uint32_t>* serverModes = nullptr;

  // The rights the listing gave the server's plain file `w` (-1: none).
  int32_t ServerMode(const TFileNode* w) const {
    if (!w || !serverModes) return -1;
    auto it = serverModes->find(w);
    return it == serverModes->end() ? -1 : int32_t(it->second);
  }

  TFileNode* Find(const TFileNode* folder, std::u16string_view name, TFileNodeType type) {
    auto [it, fresh] = index.try_emplace(folder);
    if (fresh)
      for (int i = folder->ChildsCount() - 1; i >= 0; --i) {  // the first of equal names wins
        TFileNode* c = folder->Childs(i);
        it->second[c->NodeType == fntFile][c->DisplayName] = c;
      }
    const Names& names = it->second[type == fntFile];
    auto found = names.find(name);
    return found == names.end() ? nullptr : found->second;
  }

  bool Excluded(const TFileNode* n) const {
    return n->Parent && self.files_.IsExcludedDir(n->Parent->Path + n->DisplayName);
  }

  void Fail(const char16_t* what, const WideString& name, std::u16string_view reason) {
    self.AddError(WideString(what) + name + texts.joint + WideString(reason));
  }

  // Re-transfers while the server's copy is known to differ, then checks
  // once more; a re-transfer that fails ends it with the text unchanged.
  template <class Transfer>
  bool Checked(const WideString& local, const WideString& remote, const char16_t* what, Transfer again) {
    if (!texts.checkTransfers) return true;
    try {
      for (int n = 0; n < 6 && client.Differs(local, remote); ++n) {
        std::string ignored;
        if (!again(ignored)) return false;
      }
      if (client.Differs(local, remote)) {
        Fail(what, remote, u"XCRC of local and remote file is not equal");
        return false;
      }
    } catch (const rtl::Exception& e) {
      Fail(what, remote, e.Message());
      return false;
    }
    return true;
  }

  // A file to download: server name, local name, its node.
  struct Wanted {
    WideString remote, local;
    const TFileNode* node;
  };

  // A batch of downloads, each into a temporary file beside its target,
  // then checked and put in place; one file's failure fails only that file.
  bool DownloadAll(const std::vector<Wanted>& wanted) {
    bool ok = true;
    std::vector<RemoteFolders::RetrieveJob> jobs;
    std::vector<const Wanted*> of;
    // Held until each is put in place; what is not is removed with them.
    std::vector<rtl::TempFile> temps;
    for (const Wanted& w : wanted) {
      // A file the server keeps private is never more open here, not even
      // while it arrives; its owner may write it until it is whole.
      const auto mode = self.modes_.find(w.node);
      rtl::TempFile temp;
      if (int err = CreateTempBeside(w.local, temp,
                                     mode == self.modes_.end() ? 0666 : rtl::RightsForCopy(mode->second) | 0600)) {
        Fail(texts.retrieve, w.remote, ErrnoText(err));
        ok = false;
        continue;
      }
      jobs.push_back({w.remote, rtl::FileNameToUtf16(temp.Name()), self.sizeUnknown_.count(w.node) ? -1 : w.node->Size,
                      false, {}});
      of.push_back(&w);
      temps.push_back(std::move(temp));
    }
    if (!jobs.empty()) client.RetrieveAll(jobs);
    for (size_t i = 0; i < jobs.size(); ++i) {
      RemoteFolders::RetrieveJob& j = jobs[i];
      const Wanted& w = *of[i];
      if (!j.ok) Fail(texts.retrieve, w.remote, rtl::AnsiToWide(j.error));
      if (!j.ok || !Checked(j.localFile, w.remote, texts.retrieve,
                            [&](std::string& e) { return client.Retrieve(w.remote, j.localFile, j.size, e); })) {
        temps[i].Remove();
        ok = false;
        continue;
      }
      // A server that keeps whole seconds gives whole seconds, which the
      // listing's date-time holds only to about a microsecond.
      const int64_t lastWrite = w.node->LastWriteTime();
      const auto mode = self.modes_.find(w.node);
      if (int err = PutInPlace(temps[i], SysOf(w.local),
                               texts.wholeSeconds ? NearestSecond(lastWrite) * kTicksPerSecond : lastWrite,
                               mode == self.modes_.end() ? -1 : int32_t(mode->second))) {
        temps[i].Remove();
        Fail(texts.retrieve, w.remote, ErrnoText(err));
        ok = false;
        continue;
      }
      if (sd & sdsDelIfSuccessCopy) {
        int64_t there = texts.deleteSourceByListedSize ? w.node->Size : client.RemoteSize(w.remote);
        std::string ignored;
        if (there >= 0 && there == LocalSize(w.local)) client.RemoveFile(w.remote, ignored);
      }
    }
    return ok;
  }

  // A batch of uploads, each then checked and, when moving, its local
  // copy deleted; one file's failure fails only that file.
  bool UploadAll(std::vector<RemoteFolders::StoreJob>& jobs) {
    if (jobs.empty()) return true;
    client.StoreAll(jobs);
    bool ok = true;
    for (RemoteFolders::StoreJob& j : jobs) {
      if (!j.ok) {
        Fail(texts.store, texts.storeNamesLocal ? j.local : j.remote, rtl::AnsiToWide(j.error));
        ok = false;
        continue;
      }
      if (!Checked(j.local, j.remote, texts.store, [&](std::string& e) { return client.Store(j.local, j.remote, e); })) {
        ok = false;
        continue;
      }
      if (sd & sdsDelIfSuccessCopy) {
        int64_t there = client.RemoteSize(j.remote);
        WideString ignored;
        if (there >= 0 && there == LocalSize(j.local)) DeleteFileFolder(j.local, false, ignored);
      }
    }
    jobs.clear();
    return ok;
  }

  // A local folder to download into: made when missing, and refused when
  // what is there is a link or no folder, since writing into it would
  // write somewhere else.
  bool LocalFolder(const WideString& folder, const WideString& remote) {
    const std::string sys = SysOf(folder);
    int err = ::mkdir(sys.c_str(), 0777) == 0 ? 0 : errno;
    struct stat st{};
    if (err == EEXIST && ::lstat(sys.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) return true;
      Fail(texts.retrieve, remote,
           u"the local \"" + folder + (S_ISLNK(st.st_mode) ? u"\" is a link, which is never written through"
                                                             : u"\" is not a folder"));
      return false;
    }
    if (err == 0) return true;
    Fail(texts.retrieve, remote, ErrnoText(err));
    return false;
  }

  // A new folder's content, at every level as the comparison has it:
  // excluded folders are left out, and one file's failure fails that file.
  bool DownloadFolder(const WideString& localParent, const TFileNode& v) {
    WideString folder = forall::AddBackSlash(localParent) + v.DisplayName;
    if (!LocalFolder(folder, forall::RemoveTrailingSlash(v.Path))) return false;
    std::vector<Wanted> files;
    for (int i = 0; i < v.ChildsCount(); ++i) {
      const TFileNode* c = v.Childs(i);
      if (c->NodeType == fntFile && self.IsRecentEnough(*c))
        files.push_back({forall::AddTrailingSlash(v.Path) + c->DisplayName, forall::AddBackSlash(folder) + c->DisplayName, c});
    }
    bool ok = DownloadAll(files);
    for (int i = 0; i < v.ChildsCount(); ++i) {
      const TFileNode* c = v.Childs(i);
      if (c->NodeType == fntDir && !Excluded(c) && !DownloadFolder(folder, *c)) ok = false;
    }
    return ok;
  }

  bool UploadFolder(const WideString& remoteParent, const TFileNode& v) {
    WideString folder = forall::AddTrailingSlash(remoteParent) + v.DisplayName;
    std::string refused;
    if (!client.MakeFolderToFill(folder, refused)) {
      Fail(texts.store, texts.storeNamesLocal ? forall::RemoveBackSlash(v.Path) : folder, rtl::AnsiToWide(refused));
      return false;
    }
    bool ok = true;
    std::vector<RemoteFolders::StoreJob> files;
    for (int i = 0; i < v.ChildsCount(); ++i) {
      const TFileNode* c = v.Childs(i);
      if (c->NodeType == fntFile)
        files.push_back({forall::AddBackSlash(v.Path) + c->DisplayName, folder + u"/" + c->DisplayName, c, false, {}});
    }
    ok = UploadAll(files);
    for (int i = 0; i < v.ChildsCount(); ++i) {
      const TFileNode* c = v.Childs(i);
      if (c->NodeType == fntDir && !Excluded(c) && !UploadFolder(folder, *c)) ok = false;
    }
    return ok;
  }

  // A server folder whose local counterpart went with its content: what
  // the scan saw in it goes first (excluded folders stay, and so does the
  // folder then), deepest first.
  bool RemoveRemoteFolder(const TFileNode& x) {
    bool ok = true;
    for (int i = 0; i < x.ChildsCount(); ++i) {
      const TFileNode* c = x.Childs(i);
      std::string error;
      if (c->NodeType == fntFile) {
        WideString name = forall::AddTrailingSlash(x.Path) + c->DisplayName;
        if (!client.RemoveFile(name, error)) {
          Fail(texts.deleteFile, name, rtl::AnsiToWide(error));
          ok = false;
        }
      } else if (!Excluded(c)) {
        ok = RemoveRemoteFolder(*c) && ok;
      }
    }
    WideString name = forall::RemoveTrailingSlash(x.Path);
    std::string error;
    if (!client.RemoveFolder(name, error)) {
      Fail(texts.deleteDir, name, rtl::AnsiToWide(error));
      return false;
    }
    return ok;
  }

  bool Differ(const TFileNode& a, const TFileNode& b) const {
    int64_t dt = a.LastWriteTime() - b.LastWriteTime();
    bool times = texts.wholeSeconds ? NearestSecond(a.LastWriteTime()) != NearestSecond(b.LastWriteTime())
                                    : (dt > kTimeSlack || dt < -kTimeSlack);
    return ((sd & sdsCopyIfSizesDiffer) && a.Size != b.Size) || ((sd & sdsCopyIfTimesDiffer) && times);
  }

  // S: a server folder, D: the local folder it is compared with.
  bool Down(TFileNode* S, TFileNode* D) {
    if (S->NodeType != D->NodeType || S->NodeType == fntFile) return true;
    if (Excluded(S) || Excluded(D)) return true;
    bool ok = true;
    std::vector<std::pair<TFileNode*, WideString>> queue;  // server node, local name
    for (int i = 0; i < S->ChildsCount(); ++i) {
      TFileNode* v = S->Childs(i);
      if (v->NodeType == fntDir && self.files_.IsExcludedDir(S->Path + v->DisplayName)) continue;
      TFileNode* w = Find(D, v->DisplayName, v->NodeType);
      WideString local = forall::AddBackSlash(D->Path) + v->DisplayName;
      if (w) {
        if (w->NodeType == fntDir && Excluded(w)) continue;
        if (v->NodeType == fntFile) {
          if (self.IsRecentEnough(*v) && Differ(*v, *w)) queue.emplace_back(v, local);
        } else {
          ok = Down(v, w) && ok;
        }
      } else if (os & osrCopy) {
        if (v->NodeType == fntDir) ok = DownloadFolder(D->Path, *v) && ok;
        else if (self.IsRecentEnough(*v)) queue.emplace_back(v, local);
      }
    }
    std::unordered_set<const TFileNode*> done;
    std::vector<Wanted> files;
    for (auto& [v, local] : queue)
      if (done.insert(v).second) files.push_back({forall::AddTrailingSlash(S->Path) + v->DisplayName, local, v});
    if (!DownloadAll(files)) ok = false;
    if (od & odsDel)
      for (int i = 0; i < D->ChildsCount(); ++i) {
        TFileNode* x = D->Childs(i);
        if (Find(S, x->DisplayName, x->NodeType)) continue;
        WideString name = x->NodeType == fntFile ? x->Parent->Path + x->DisplayName : forall::RemoveBackSlash(x->Path);
        if (x->NodeType == fntDir && self.files_.IsExcludedDir(name)) continue;
        WideString ignored;
        DeleteFileFolder(name, false, ignored);
      }
    return ok;
  }

  // S: a local folder, D: the server folder it is compared with.
  bool Up(TFileNode* S, TFileNode* D) {
    if (S->NodeType != D->NodeType || S->NodeType == fntFile) return true;
    if (Excluded(S) || Excluded(D)) return true;
    bool ok = true;
    std::vector<std::pair<TFileNode*, const TFileNode*>> queue;  // local node, the server's (or null)
    std::unordered_set<const TFileNode*> queued;
    for (int i = 0; i < S->ChildsCount(); ++i) {
      TFileNode* v = S->Childs(i);
      if (v->NodeType == fntDir && self.files_.IsExcludedDir(S->Path + v->DisplayName)) continue;
      TFileNode* w = Find(D, v->DisplayName, v->NodeType);
      if (w) {
        if (w->NodeType == fntDir && Excluded(w)) continue;
        if (v->NodeType == fntFile) {
          if (Differ(*v, *w) && queued.insert(v).second) queue.emplace_back(v, w);
        } else {
          ok = Up(v, w) && ok;
        }
      } else if (os & osrCopy) {
        if (v->NodeType == fntDir) ok = UploadFolder(D->Path, *v) && ok;
        else if (queued.insert(v).second) queue.emplace_back(v, nullptr);
      }
    }
    std::vector<RemoteFolders::StoreJob> files;
    for (auto [v, w] : queue)
      files.push_back({forall::AddBackSlash(S->Path) + v->DisplayName, forall::AddTrailingSlash(D->Path) + v->DisplayName,
                       v, false, {}, ServerMode(w)});
    if (!UploadAll(files)) ok = false;
    if (od & odsDel) {
      for (int i = 0; i < D->ChildsCount(); ++i) {
        TFileNode* x = D->Childs(i);
        if (Find(S, x->DisplayName, x->NodeType)) continue;
        std::string error;
        if (x->NodeType == fntFile) {
          WideString name = forall::AddTrailingSlash(x->Parent->Path) + x->DisplayName;
          if (!client.RemoveFile(name, error)) {
            Fail(texts.deleteFile, name, rtl::AnsiToWide(error));
            ok = false;
          }
        } else if (!self.files_.IsExcludedDir(forall::RemoveTrailingSlash(x->Path))) {
          ok = RemoveRemoteFolder(*x) && ok;
        }
      }
    }
    return ok;
  }
};

bool RemoteSyncTree::SyncDown(RemoteFolders& client, RemoteSyncTree& local, TInSourceAndDestOptions sd,
                              TOnlyInDestOptions od, TOnlyInSourceOptions os) {
  // A server folder that is not there is no reason to empty the local one.
  if (topMissing_) {
    AddError(u"The server's folder \"" + forall::RemoveTrailingSlash(Root().Path) + u"\" does not exist");
    return false;
  }
  Run run{*this, client, sd, od, os, texts_, {}};
  return run.Down(&Root(), &local.Root());
}

bool RemoteSyncTree::SyncUp(RemoteFolders& client, RemoteSyncTree& remote, TInSourceAndDestOptions sd,
                            TOnlyInDestOptions od, TOnlyInSourceOptions os) {
  Run run{*this, client, sd, od, os, texts_, {}};
  run.serverModes = &remote.modes_;
  return run.Up(&Root(), &remote.Root());
}

}  // namespace scriptlib

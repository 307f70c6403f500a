#include "scriptlib/sync/SyncComp.h"

#include "scriptlib/sync/FileSecurity.h"

#include "forall/FileDeletion.h"
#include "forall/FileRoutines.h"
#include "rtl/ErrorCodes.h"
#include "rtl/FileSystem.h"
#include "rtl/SysUtils.h"
#include "rtl/TempFiles.h"
#include "rtl/UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <future>
#include <thread>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace scriptlib {

namespace {

// ---- errors ------------------------------------------------------------------------

WideString SysText(unsigned code) { return rtl::Utf8ToUtf16(rtl::SysErrorMessage(code)); }

// Sets the last error for errno and returns the system's text for it.
WideString ErrnoText(int err) {
  unsigned code = err == ELOOP ? rtl::ERROR_CANT_RESOLVE_FILENAME : rtl::ErrnoToWinError(err);
  rtl::SetLastError(code);
  return SysText(code);
}

std::u16string_view FileNamePart(std::u16string_view path) {
  size_t slash = path.find_last_of(u'/');
  return slash == std::u16string_view::npos ? path : path.substr(slash + 1);
}
std::u16string_view FolderPart(std::u16string_view path) {  // with its trailing "/"
  size_t slash = path.find_last_of(u'/');
  return slash == std::u16string_view::npos ? std::u16string_view() : path.substr(0, slash + 1);
}
bool HasWildcard(std::u16string_view s) { return s.find_first_of(u"*?") != std::u16string_view::npos; }

void AppendWithSeparator(WideString& list, std::u16string_view entry) {
  if (!list.empty()) list += u';';
  list += entry;
}

// ---- copying -----------------------------------------------------------------------

constexpr size_t kCopyBlock = 49152;

// The data of one open file into another: the size it had when it was
// opened, or less when it shrank meanwhile. The kernel copies it when it can
// (no trip through user memory; a reflink where the file system shares
// blocks); otherwise one block at a time.
int CopyData(int from, int to, off_t size) {
  bool kernel = true;
  off_t left = size;
  for (;;) {
    if (kernel) {
      if (left <= 0) return 0;
      ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, size_t(std::min<off_t>(left, off_t(1) << 30)), 0);
      if (n > 0) {
        left -= n;
        continue;
      }
      if (n == 0) return 0;
      if (errno == EINTR) continue;
      if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP && errno != EBADF) return errno;
      kernel = false;
    }
    // The fallback reads to the end: it starts where the kernel stopped.
    static thread_local std::vector<char> buffer(kCopyBlock);
    ssize_t n = rtl::RetryAfterSignal([&] { return ::read(from, buffer.data(), buffer.size()); });
    if (n < 0) return errno;
    if (n == 0) return 0;
    if (!rtl::WriteAll(to, std::string_view(buffer.data(), size_t(n)))) return errno;
  }
}

// Opens an existing entry without following a link at its last part.
int OpenNoFollow(const std::string& sys, int flags) {
  return ::open(sys.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
}

bool CopyTimesFd(int from, int to) {
  struct statx sx{};
  if (::statx(from, "", AT_EMPTY_PATH, STATX_ATIME | STATX_MTIME, &sx) != 0) return false;
  timespec times[2] = {{sx.stx_atime.tv_sec, long(sx.stx_atime.tv_nsec)},
                       {sx.stx_mtime.tv_sec, long(sx.stx_mtime.tv_nsec)}};
  return ::futimens(to, times) == 0;
}

bool CopyTimes(std::u16string_view source, std::u16string_view target, bool folders) {
  std::string src, dst;
  if (!rtl::ToSysPath(source, src) || !rtl::ToSysPath(target, dst)) return false;
  rtl::UniqueFd s(OpenNoFollow(src, O_RDONLY)), t(OpenNoFollow(dst, O_RDONLY));
  struct stat a{}, b{};
  if (!s.Valid() || !t.Valid() || ::fstat(s.Get(), &a) != 0 || ::fstat(t.Get(), &b) != 0) return false;
  bool kindOk = folders ? (S_ISDIR(a.st_mode) && S_ISDIR(b.st_mode)) : (S_ISREG(a.st_mode) && S_ISREG(b.st_mode));
  return kindOk && CopyTimesFd(s.Get(), t.Get());
}

bool CopyAttributes(std::u16string_view source, std::u16string_view target, bool folders) {
  std::string src, dst;
  if (!rtl::ToSysPath(source, src) || !rtl::ToSysPath(target, dst)) return false;
  struct stat a{}, b{};
  if (::lstat(src.c_str(), &a) != 0 || ::lstat(dst.c_str(), &b) != 0) return false;
  bool kindOk = folders ? (S_ISDIR(a.st_mode) && S_ISDIR(b.st_mode)) : (S_ISREG(a.st_mode) && S_ISREG(b.st_mode));
  if (!kindOk) return false;
  int attr = forall::FileAttributesFromMode(a.st_mode, src);
  return forall::SetFileAttributesOf(target, attr);
}

// ---- the comparison -----------------------------------------------------------------

// A folder's children by (type, name), built once per folder the run looks
// into, so finding a counterpart does not scan the folder again.
class ChildIndex {
 public:
  TFileNode* Find(TFileNode* folder, std::u16string_view name, TFileNodeType type) {
    auto& index = Of(folder);
    auto it = index.find(Key(name, type));
    return it == index.end() ? nullptr : it->second;
  }
  void Added(TFileNode* folder, TFileNode* child) { Of(folder).emplace(Key(child->DisplayName, child->NodeType), child); }

 private:
  static WideString Key(std::u16string_view name, TFileNodeType type) {
    WideString key(1, char16_t(u'0' + type));
    key += name;
    return key;
  }
  std::unordered_map<WideString, TFileNode*>& Of(TFileNode* folder) {
    auto [it, fresh] = indexes_.try_emplace(folder);
    if (fresh)
      for (int i = 0; i < folder->ChildsCount(); ++i) {
        TFileNode* c = folder->Childs(i);
        it->second.emplace(Key(c->DisplayName, c->NodeType), c);  // the first of equal names wins
      }
    return it->second;
  }
  std::unordered_map<const TFileNode*, std::unordered_map<WideString, TFileNode*>> indexes_;
};

// Copies sources[i] to targets[i]; the text of each failure at its index,
// empty for a copy that succeeded. Copies of small files spend their time
// waiting on the file system, so a batch runs on a few threads; their
// outcomes are read back in queue order, as if they had run one by one.
std::vector<WideString> CopyAll(const std::vector<WideString>& sources, const std::vector<WideString>& targets) {
  std::vector<WideString> failures(sources.size());
  auto copy = [&](size_t i) {
    WideString text;
    if (!CopyFileLong(sources[i], targets[i], text)) failures[i] = text.empty() ? u"?" : text;
  };
  constexpr size_t kPerThread = 8;
  size_t threads = std::min<size_t>({4, std::max(1u, std::thread::hardware_concurrency()), sources.size() / kPerThread});
  if (threads <= 1) {
    for (size_t i = 0; i < sources.size(); ++i) copy(i);
    return failures;
  }
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i; (i = next.fetch_add(1)) < sources.size();) copy(i);
  };
  std::vector<std::thread> pool;
  for (size_t t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (auto& th : pool) th.join();
  return failures;
}

struct SyncRun {
  SyncRun(TFilesTree& d, bool fillVarFiles, WideString& e, WideString& n, WideString& c, WideString& x)
      : dest(d), os(d.OnlyInSourceOptions), od(d.OnlyInDestOptions), sd(d.InSourceAndDestOptions),
        fill(fillVarFiles), err(e), newFiles(n), changedFiles(c), deletedFiles(x) {}

  TFilesTree& dest;
  TOnlyInSourceOptions os;
  TOnlyInDestOptions od;
  TInSourceAndDestOptions sd;
  bool fill;
  WideString& err;
  WideString& newFiles;
  WideString& changedFiles;
  WideString& deletedFiles;
  TFileNode* top = nullptr;
  ChildIndex index;
  // Source files queued in this run: a file is copied once however many
  // tests fire and however many masks listed it.
  std::unordered_set<WideString> queued;
  // With sdsOnlyFiles every source level is copied into the top folder, so
  // a top-level file is the destination's own only when no source level has
  // its name.
  std::unordered_set<WideString> sourceFileNames;

  bool Excluded(const TFileNode* n) const {
    return n->Parent && dest.IsExcludedDir(n->Parent->Path + n->DisplayName);
  }

  // Queues a source file once; true when it was not queued before.
  bool Queue(std::vector<WideString>& queue, const WideString& fullName) {
    if (!queued.insert(fullName).second) return false;
    queue.push_back(fullName);
    return true;
  }

  bool CopyMissingFolder(TFileNode* target, TFileNode* v, std::vector<WideString>& queue);
  bool SyncNode(TFileNode* S, TFileNode* D, TFileNode* dif);
};

// Creates one folder of a source-only subtree with the source's times,
// attribute and rights. A folder that is there already is used; anything
// else in its place (a link above all) is not written through.
bool MakeFolder(const WideString& sourcePath, const WideString& targetPath, WideString& err) {
  std::string sys;
  if (!rtl::ToSysPath(targetPath, sys)) {
    err = SysText(rtl::GetLastError());
    return false;
  }
  if (::mkdir(sys.c_str(), 0700) != 0) {
    int e = errno;
    struct stat st{};
    if (e == EEXIST && ::lstat(sys.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
    if (e == EEXIST) e = ENOTDIR;
    err = ErrnoText(e);
    return false;
  }
  CopyFolderTimes(sourcePath, targetPath);
  CopyFolderAttributes(sourcePath, targetPath);
  CopyFileSecurity(sourcePath, targetPath);
  return true;
}

bool SyncRun::CopyMissingFolder(TFileNode* target, TFileNode* v, std::vector<WideString>& queue) {
  bool onlyIfFiles = sd & sdsCreateFolderOnlyIfFiles;
  if (onlyIfFiles) dest.CountFiles(v);
  const WideString& fromRoot = v->Parent->Path;
  bool ok = true;
  // Walked with an explicit stack: a deep tree must not exhaust the native one.
  std::vector<TFileNode*> walk{v};
  while (!walk.empty()) {
    TFileNode* f = walk.back();
    walk.pop_back();
    WideString sourcePath = f->Parent->Path + f->DisplayName;
    if (!(onlyIfFiles && f->FileCount == 0)) {
      WideString targetPath = ReplacePathPrefix(sourcePath, fromRoot, target->Path);
      if (!MakeFolder(sourcePath, targetPath, err)) {
        ok = false;
        continue;  // its files would go nowhere, or through what is in the way
      }
    }
    for (int i = f->ChildsCount() - 1; i >= 0; --i)
      if (f->Childs(i)->NodeType == fntDir) walk.push_back(f->Childs(i));
    for (int i = 0; i < f->ChildsCount(); ++i) {
      TFileNode* c = f->Childs(i);
      if (c->NodeType != fntFile) continue;
      WideString name = f->Path + c->DisplayName;
      if (Queue(queue, name) && fill) AppendWithSeparator(newFiles, name);
    }
  }
  return ok;
}

bool SyncRun::SyncNode(TFileNode* S, TFileNode* D, TFileNode* dif) {
  if (S->NodeType != D->NodeType || S->NodeType == fntFile) return true;
  if (Excluded(S) || Excluded(D)) return true;
  const bool onlyFiles = sd & sdsOnlyFiles;
  const bool inDifDir = sd & sdsCopyInDifDir;
  TFileNode* T = onlyFiles ? top : (inDifDir ? dif : D);
  bool ok = true;
  std::vector<WideString> queue;

  for (int i = 0; i < S->ChildsCount(); ++i) {
    TFileNode* v = S->Childs(i);
    if (v->NodeType == fntDir && dest.IsExcludedDir(S->Path + v->DisplayName)) continue;
    TFileNode* w = index.Find(onlyFiles ? top : D, v->DisplayName, v->NodeType);
    if (w) {
      if (w->NodeType == fntDir && Excluded(w)) continue;
      TFileNode* B = nullptr;
      if (inDifDir && dif) {
        B = index.Find(dif, v->DisplayName, v->NodeType);
        if (!B) {
          B = dif->AddChild();
          B->NodeType = w->NodeType;
          B->DisplayName = w->DisplayName;
          B->Attributes = w->Attributes;
          B->Size = w->Size;
          B->SetCreationTime(w->CreationTime());
          B->SetLastWriteTime(w->LastWriteTime());
          B->SetLastAccessTime(w->LastAccessTime());
          B->Path = forall::AddBackSlash(dif->Path) + B->DisplayName + (B->NodeType == fntDir ? u"/" : u"");
          index.Added(dif, B);
        }
      }
      if (v->NodeType == fntFile) {
        WideString name = S->Path + v->DisplayName;
        if (sd & sdsAlwaysOverwrite) {
          Queue(queue, name);
        } else {
          bool differs = ((sd & sdsCopyIfSizesDiffer) && v->Size != w->Size) ||
                         ((sd & sdsCopyIfAttrsDiffer) && v->Attributes != w->Attributes) ||
                         ((sd & sdsCopyIfTimesDiffer) &&
                          ((sd & sdsCopyIfNewer) ? v->LastWriteNs > w->LastWriteNs : v->LastWriteNs != w->LastWriteNs));
          if (differs && Queue(queue, name) && fill) AppendWithSeparator(changedFiles, name);
        }
      } else {
        ok = SyncNode(v, w, B) && ok;
      }
    } else if (os & osrCopy) {
      if (v->NodeType == fntFile) {
        WideString name = S->Path + v->DisplayName;
        if (Queue(queue, name) && fill) AppendWithSeparator(newFiles, name);
      } else if (onlyFiles) {
        ok = SyncNode(v, v, nullptr) && ok;
      } else {
        ok = CopyMissingFolder(inDifDir ? dif : D, v, queue) && ok;
      }
    }
  }

  std::vector<WideString> targets;
  targets.reserve(queue.size());
  for (const WideString& source : queue) targets.push_back(ReplacePathPrefix(source, S->Path, T->Path));
  std::vector<WideString> failures = CopyAll(queue, targets);
  for (size_t i = 0; i < queue.size(); ++i) {
    const WideString& source = queue[i];
    if (!failures[i].empty()) {
      err = failures[i];
      ok = false;
      continue;
    }
    if ((os & osrMove) && !inDifDir) {
      std::string sys;
      if (!rtl::ToSysPath(source, sys) || ::unlink(sys.c_str()) != 0) {
        err = ErrnoText(errno);
        ok = false;
      }
    }
  }

  if (od & odsDel) {
    std::vector<WideString> doomed;
    for (int i = 0; i < D->ChildsCount(); ++i) {
      TFileNode* x = D->Childs(i);
      if (index.Find(S, x->DisplayName, x->NodeType)) continue;
      if (x->NodeType == fntFile) {
        if (onlyFiles && D == top && sourceFileNames.count(x->DisplayName)) continue;
        doomed.push_back(x->Parent->Path + x->DisplayName);
      } else {
        WideString path = forall::RemoveBackSlash(x->Path);
        if (dest.IsExcludedDir(path)) continue;
        doomed.push_back(std::move(path));
      }
      if (fill) AppendWithSeparator(deletedFiles, doomed.back());
    }
    for (const WideString& name : doomed) {
      WideString text;
      if (!DeleteFileFolder(name, false, text)) err = text;
    }
  }
  return ok;
}

void CollectNames(TFileNode* node, std::unordered_set<WideString>& names) {
  std::vector<TFileNode*> walk{node};
  while (!walk.empty()) {
    TFileNode* n = walk.back();
    walk.pop_back();
    for (int i = 0; i < n->ChildsCount(); ++i) {
      TFileNode* c = n->Childs(i);
      if (c->NodeType == fntFile) names.insert(c->DisplayName);
      else walk.push_back(c);
    }
  }
}

}  // namespace

// ---- file helpers ------------------------------------------------------------------

bool CopyFileLong(std::u16string_view source, std::u16string_view target, WideString& errText) {
  std::string src, dst;
  if (!rtl::ToSysPath(source, src) || !rtl::ToSysPath(target, dst)) {
    errText = SysText(rtl::GetLastError());
    return false;
  }
  // O_NONBLOCK keeps a pipe put in the file's place from hanging the open;
  // reads of a regular file do not heed it.
  rtl::UniqueFd in(OpenNoFollow(src, O_RDONLY));
  struct stat st{};
  if (!in.Valid() || ::fstat(in.Get(), &st) != 0) {
    errText = ErrnoText(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    errText = ErrnoText(S_ISDIR(st.st_mode) ? EISDIR : EACCES);
    return false;
  }

  struct stat old{};
  if (::lstat(dst.c_str(), &old) == 0) {
    // The system refuses to replace a read-only file or a folder by a file.
    if (S_ISDIR(old.st_mode) || (S_ISREG(old.st_mode) && !(old.st_mode & S_IWUSR))) {
      errText = ErrnoText(EACCES);
      return false;
    }
  }

  // The temporary file lives beside the target, so the rename stays on one
  // file system and is atomic; its mode lets no one else in while it fills.
  rtl::TempFile tmp;
  if (int err = rtl::MakeTempBeside(dst, "sync", 0600, tmp)) {
    errText = ErrnoText(err);
    return false;
  }
  int err = CopyData(in.Get(), tmp.Fd(), st.st_size);
  if (err == 0) {
    CopyFileSecurityFd(in.Get(), st, tmp.Fd());  // owner-only rights when it fails
    timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(tmp.Fd(), times);
    // A failed close may be a failed write: it is checked, not left to the holder.
    err = tmp.CheckWritten();
  }
  if (err == 0) err = tmp.RenameOver(dst);
  if (err != 0) {
    errText = ErrnoText(err);
    return false;  // the temporary file goes with its holder
  }
  return true;
}

bool CopyFileTimes(std::u16string_view source, std::u16string_view target) { return CopyTimes(source, target, false); }
bool CopyFolderTimes(std::u16string_view source, std::u16string_view target) { return CopyTimes(source, target, true); }
bool CopyFileAttributes(std::u16string_view source, std::u16string_view target) {
  return CopyAttributes(source, target, false);
}
bool CopyFolderAttributes(std::u16string_view source, std::u16string_view target) {
  return CopyAttributes(source, target, true);
}

WideString ReplacePathPrefix(std::u16string_view path, std::u16string_view fromRoot, std::u16string_view toRoot) {
  if (fromRoot.empty() || path.substr(0, fromRoot.size()) != fromRoot) return WideString(path);
  return WideString(toRoot) + WideString(path.substr(fromRoot.size()));
}

// ---- script routines ---------------------------------------------------------------

bool DeleteFileFolder(std::u16string_view fls, bool useRecycleBin, WideString& errDescr) {
  std::string sys;
  if (!rtl::ToSysPath(fls, sys)) {
    errDescr = SysText(rtl::GetLastError());
    return false;
  }
  struct stat st{};
  if (::lstat(sys.c_str(), &st) != 0) return true;  // nothing there: nothing left to delete
  bool ok;
  if (S_ISDIR(st.st_mode)) {
    ok = forall::DeleteFolder(fls, useRecycleBin);
  } else if (useRecycleBin) {
    // The shell's delete reads "*" and "?" in the last part as a mask and
    // would take every matching neighbour along.
    if (HasWildcard(FileNamePart(fls))) {
      rtl::SetLastError(rtl::ERROR_INVALID_NAME);
      ok = false;
    } else {
      ok = forall::ShellDeleteFile(fls, forall::sdoSilent | forall::sdoRecycleBin);
    }
  } else {
    ok = ::unlink(sys.c_str()) == 0;
    if (!ok) rtl::SetLastError(rtl::ErrnoToWinError(errno));
  }
  if (!ok) errDescr = SysText(rtl::GetLastError());
  return ok;
}

bool DeleteEmptyFolders(std::u16string_view dir, WideString& errDescr) {
  TFilesTree tree;
  tree.Dir = WideString(dir);
  return tree.DeleteEmptyFolders(errDescr);
}

void GetFilesList(std::u16string_view dir, std::u16string_view includeFiles, std::u16string_view excludeFiles,
                  rtl::TWideStringList& files, bool includeSubDirs, int sortMode) {
  TFilesTree tree;
  tree.Dir = WideString(dir);
  tree.SetIncludeFiles(includeFiles == u"*.*" ? std::u16string_view(u"*") : includeFiles);
  tree.SetExcludeFiles(excludeFiles);
  tree.IncludeSubDirs = includeSubDirs;
  tree.ScanTree();
  // From the root with its path, so every entry is a full name.
  tree.ListFiles(files, nullptr, {}, true, sortMode);
}

void GetDirsList(std::u16string_view dir, rtl::TWideStringList& dirs, bool dontIncludeSubDirs) {
  TFilesTree tree;
  tree.Dir = WideString(dir);
  tree.ScanTree();
  tree.ListFolders(dirs, nullptr, {}, dontIncludeSubDirs);
}

void GetFileFromDir(std::u16string_view dir, std::u16string_view includeFiles, std::u16string_view excludeFiles,
                    uint8_t byWhatAttr, uint8_t firstLast, WideString& fullname, WideString& filename,
                    bool dontIncludeSubDirs) {
  fullname.clear();
  filename.clear();
  static constexpr int kModes[5][2] = {{5, 6}, {1, 2}, {3, 4}, {7, 8}, {9, 10}};
  int mode = byWhatAttr < 5 ? kModes[byWhatAttr][firstLast == 0 ? 0 : 1] : 0;
  rtl::TWideStringList list;
  GetFilesList(dir, includeFiles, excludeFiles, list, !dontIncludeSubDirs, mode);
  if (list.Count() == 0) return;
  fullname = list.Strings(0);
  filename = WideString(FileNamePart(fullname));
}

void GetTopDirsList(std::u16string_view dirName, rtl::TWideStringList& dirs) {
  WideString path = forall::RemoveBackSlash(dirName);
  if (path.empty()) return;
  WideString prefix(FolderPart(dirName.substr(0, dirName.size() - 1)));
  std::u16string_view last = FileNamePart(path);
  std::string sys;
  if (!HasWildcard(last)) {
    struct stat st{};
    if (rtl::ToSysPath(path, sys) && ::lstat(sys.c_str(), &st) == 0) dirs.Add(prefix + WideString(last) + u"/");
    return;
  }
  rtl::TWideStringList names;
  WideString folder(FolderPart(path));
  if (!forall::BuildFileList(folder + WideString(last), forall::faAnyFile, &names)) return;
  for (int i = 0; i < names.Count(); ++i) dirs.Add(prefix + names.Strings(i) + u"/");
}

// ---- TFilesTree::SyncTree and TSyncComp ---------------------------------------------

bool TFilesTree::SyncTree(TFilesTree& srcTree, TFileNode* difNode, bool fillVarFiles, WideString& errorDescription,
                          WideString& newFiles, WideString& changedFiles, WideString& deletedFiles) {
  SyncRun run(*this, fillVarFiles, errorDescription, newFiles, changedFiles, deletedFiles);
  run.top = &Root();
  if (InSourceAndDestOptions & sdsOnlyFiles) CollectNames(&srcTree.Root(), run.sourceFileNames);
  return run.SyncNode(&srcTree.Root(), &Root(), difNode);
}

bool TSyncComp::StartSync() {
  NewFiles.clear();
  ChangedFiles.clear();
  DeletedFiles.clear();
  auto fail = [this](WideString text) {
    ErrorDescription = std::move(text);
    return false;
  };

  TFilesTree source, dest, dif;
  for (TFilesTree* t : {&source, &dest, &dif}) {
    t->SetIncludeFiles(IncludeFiles);
    t->SetExcludeFiles(ExcludeFiles);
    t->IncludeSubDirs = IncludeSubDirs;
  }
  source.Dir = SourceDir;
  dest.Dir = DestDir;
  dif.Dir = DifDir;
  source.SetExcludeDirs(ExcludeDirs);
  dest.SetExcludeDirs(ExcludeDirs);

  if (InSourceAndDestOptions & sdsCopyInDifDir) {
    if (DifDir.empty()) return fail(u"Differences dir can not be empty");
    forall::ForceDirectories(DifDir);
  }
  if (!forall::IsDirectory(SourceDir) || SourceDir.empty())
    return fail(u"Folder \"" + SourceDir + u"\" does not exist");
  if (DestDir.empty()) return fail(u"Destination folder/file name can not be empty");

  if (DestDir.back() == u'/' || forall::IsDirectory(DestDir)) {
    if (!forall::IsDirectory(DestDir)) {
      if (!CreateDestDir) return fail(u"Folder \"" + DestDir + u"\" does not exist");
      forall::ForceDirectories(DestDir);
    }
  } else {
    if (IncludeFiles.empty()) return fail(u"Can not syncronize source folder with destination file");
    if (HasWildcard(IncludeFiles))
      return fail(u"Can not copy list of file " + IncludeFiles + u" into one file " + DestDir);
    std::string sys;
    struct stat st{};
    bool exists = rtl::ToSysPath(DestDir, sys) && ::lstat(sys.c_str(), &st) == 0;
    if (exists && !(InSourceAndDestOptions & sdsAlwaysOverwrite)) return false;
    forall::ForceDirectories(forall::RemoveBackSlash(FolderPart(DestDir)));
    WideString sourceFile = forall::AddBackSlash(SourceDir) + IncludeFiles;
    if (!CopyFileLong(sourceFile, DestDir, ErrorDescription)) return false;
    if (OnlyInSourceOptions & osrMove) return DeleteFileFolder(sourceFile, false, ErrorDescription);
    return true;
  }

  for (TFilesTree* t : {&source, &dest, &dif}) {
    t->OnlyInSourceOptions = OnlyInSourceOptions;
    t->OnlyInDestOptions = OnlyInDestOptions;
    t->InSourceAndDestOptions = InSourceAndDestOptions;
  }
  // Every side is read before anything changes: a folder that cannot be read
  // would otherwise look empty, and its counterpart would be deleted.
  // The two big scans wait on the file system, not on each other.
  try {
    auto sourceScan = std::async(std::launch::async, [&] { source.ScanTree(); });
    std::exception_ptr destFailure;
    try {
      dest.ScanTree();
    } catch (...) {
      destFailure = std::current_exception();
    }
    sourceScan.get();
    if (destFailure) std::rethrow_exception(destFailure);
    dif.ScanTree();
  } catch (const EFolderScanError& e) {
    return fail(e.Message());
  }
  return dest.SyncTree(source, DifDir.empty() ? nullptr : &dif.Root(), FillVarFiles, ErrorDescription, NewFiles,
                       ChangedFiles, DeletedFiles);
}

}  // namespace scriptlib

CV_CLASS_INFO(scriptlib::TSyncComp)

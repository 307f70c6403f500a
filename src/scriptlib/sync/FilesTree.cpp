/*
 * Builds an in-memory tree of a local folder and works on it. ScanTree describes the folder
 * itself, where a wildcard in the last part picks the first sub-folder it matches, and then
 * ScanFolder fills each node with matching regular files before its sub-folders, recursing into
 * them. Masks are set beforehand through SetIncludeFiles, SetExcludeFiles and SetExcludeDirs.
 * CountFiles stores FileCount on every folder node, and DeleteEmptyFolders relies on those counts
 * after its own scan. ListFiles and ListFolders flatten the tree into string lists.
 */
#include "scriptlib/sync/FilesTree.h"

#include "forall/FileRoutines.h"
#include "rtl/ErrorCodes.h"
#include "rtl/FolderListing.h"
#include "rtl/SysUtils.h"
#include "rtl/UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace scriptlib {

namespace {

constexpr int64_t kTicksPerSecond = 10000000;
constexpr int64_t kUnixEpochTicks = 116444736000000000;  // 1970-01-01 as a file time

// File times count 100 ns ticks, so nanoseconds are truncated to whole ticks: tv_sec 1 and tv_nsec
// 550 give 10000000 + 5 plus the epoch offset.
int64_t ToFileTime(const statx_timestamp& ts) {
  return int64_t(ts.tv_sec) * kTicksPerSecond + ts.tv_nsec / 100 + kUnixEpochTicks;
}
// Keeps full nanosecond precision for LastWriteNs, which the tick form above loses.
int64_t ToNs(const statx_timestamp& ts) { return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec; }

bool HasWildcard(std::u16string_view s) { return s.find_first_of(u"*?") != std::u16string_view::npos; }

// Converts errno to its Windows code, sets it as the thread's last error, and throws with both the
// folder name and the system message.
[[noreturn]] void RaiseScanError(int err, std::u16string_view path) {
  unsigned code = rtl::ErrnoToWinError(err);
  rtl::SetLastError(code);
  throw EFolderScanError("Can not read folder \"" + rtl::Utf16ToUtf8(path) + "\": " + rtl::SysErrorMessage(code),
                         code);
}

// One entry of a folder as the scan keeps it: what a node needs, no more.
struct Entry {
  // Falls back to the modification time when statx reports no birth time for the entry.
  explicit Entry(const struct statx& sx)
      : mode(sx.stx_mode), size(sx.stx_size), mtime(sx.stx_mtime), atime(sx.stx_atime),
        btime((sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_mtime) {}
  WideString name;
  uint32_t mode;
  uint64_t size;
  statx_timestamp mtime, atime, btime;
};

void Describe(TFileNode& node, const WideString& name, const Entry& e) {
  node.DisplayName = name;
  // Only a leading dot of the name counts for the attributes.
  std::string_view lead = name.empty() || name[0] != u'.' ? "" : name == u"." ? "." : name == u".." ? ".." : ".x";
  node.Attributes = uint32_t(forall::FileAttributesFromMode(e.mode, lead));
  node.SetLastWriteTime(ToFileTime(e.mtime));
  node.SetLastAccessTime(ToFileTime(e.atime));
  node.SetCreationTime(ToFileTime(e.btime));
  node.LastWriteNs = ToNs(e.mtime);
}

// Every entry of a folder except "." and "..", described without following
// links. A folder that is missing gives false; one that cannot be read raises.
bool ReadFolder(std::u16string_view path, std::vector<Entry>& entries) {
  std::string sys;
  // A path that cannot be converted to the system form is raised as EINVAL rather than taken for
  // missing.
  if (!rtl::ToSysPath(path, sys)) RaiseScanError(EINVAL, path);
  rtl::UniqueFd dir(::open(sys.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.Valid()) {
    // A missing folder, or a name that is not a folder, yields no entries, so its node stays empty
    // instead of failing the scan.
    if (errno == ENOENT || errno == ENOTDIR) return false;
    RaiseScanError(errno, path);
  }
  // A partial listing must never pass for the folder: the sync would take
  // what it missed for deleted.
  std::vector<rtl::FolderEntry> listed;
  if (int err = rtl::ListFolderAt(dir.Get(), listed)) RaiseScanError(err, path);
  const unsigned mask = STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME | STATX_ATIME | STATX_BTIME;
  for (rtl::FolderEntry& e : listed) {
    struct statx sx;
    // Links are described as themselves, so a link is neither regular nor a folder and ends up in
    // OtherEntries.
    if (::statx(dir.Get(), e.sysName.c_str(), AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT, mask, &sx) != 0) {
      if (errno == ENOENT) continue;  // gone since it was listed
      RaiseScanError(errno, path);
    }
    // emplace_back returns the new element, so the name is moved into it without a second look-up.
    entries.emplace_back(sx).name = std::move(e.name);
  }
  return true;
}

std::vector<WideString> SplitMasks(std::u16string_view text) {
  std::vector<WideString> masks;
  size_t start = 0;
  // The <= bound also handles the piece after the last ';': "*.txt; ;*.doc" gives {"*.txt",
  // "*.doc"}, and an empty text gives no masks.
  while (start <= text.size()) {
    size_t at = text.find(u';', start);
    if (at == std::u16string_view::npos) at = text.size();
    WideString piece = rtl::Trim(text.substr(start, at - start));
    if (!piece.empty()) masks.push_back(std::move(piece));
    start = at + 1;
  }
  return masks;
}

bool MatchesAny(const std::vector<WideString>& masks, std::u16string_view name) {
  for (const WideString& mask : masks)
    if (forall::IsFileNameMatch(name, mask, false)) return true;
  return false;
}

}  // namespace

// ---- TFileNode ---------------------------------------------------------------------

TFileNode* TFileNode::AddChild() {
  // The child is owned by childs_ and knows its owner through Parent.
  childs_.push_back(std::make_unique<TFileNode>());
  childs_.back()->Parent = this;
  return childs_.back().get();
}

// Erasing destroys the child and its whole subtree, so any pointer to them becomes invalid; a
// pointer that is not a child is ignored.
void TFileNode::DeleteChildByNode(TFileNode* child) {
  auto it = std::find_if(childs_.begin(), childs_.end(), [&](const auto& c) { return c.get() == child; });
  if (it != childs_.end()) childs_.erase(it);
}

void TFileNode::DeleteChildByIndex(int index) {
  if (index >= 0 && size_t(index) < childs_.size()) childs_.erase(childs_.begin() + index);
}

void TFileNode::Clear() { childs_.clear(); }

TFileNode* TFileNode::FindChild(std::u16string_view name, TFileNodeType type) const {
  for (const auto& c : childs_)
    if (c->NodeType == type && c->DisplayName == name) return c.get();
  return nullptr;
}

// Each setter of this group keeps the file-time and date-time forms of one timestamp in step.
void TFileNode::SetCreationTime(int64_t fileTime) {
  creationTime_ = fileTime;
  creationDateTime_ = forall::FileTimeToDateTime(fileTime, false);
}
void TFileNode::SetLastWriteTime(int64_t fileTime) {
  lastWriteTime_ = fileTime;
  lastWriteDateTime_ = forall::FileTimeToDateTime(fileTime, false);
}
void TFileNode::SetLastAccessTime(int64_t fileTime) {
  lastAccessTime_ = fileTime;
  lastAccessDateTime_ = forall::FileTimeToDateTime(fileTime, false);
}
void TFileNode::SetCreationDateTime(double dateTime) {
  creationDateTime_ = dateTime;
  creationTime_ = forall::DateTimeToFileTime(dateTime);
}
void TFileNode::SetLastWriteDateTime(double dateTime) {
  lastWriteDateTime_ = dateTime;
  lastWriteTime_ = forall::DateTimeToFileTime(dateTime);
}
void TFileNode::SetLastAccessDateTime(double dateTime) {
  lastAccessDateTime_ = dateTime;
  lastAccessTime_ = forall::DateTimeToFileTime(dateTime);
}

// ---- TFilesTree: masks -----------------------------------------------------------

TFilesTree::TFilesTree() : root_(std::make_unique<TFileNode>()) {}

void TFilesTree::SetIncludeFiles(std::u16string_view text) {
  includeText_ = WideString(text);
  include_ = SplitMasks(text);
}

void TFilesTree::SetExcludeFiles(std::u16string_view text) {
  excludeText_ = WideString(text);
  exclude_ = SplitMasks(text);
}

// Lines split at LF with a trailing CR dropped, each line split again at ';', and every pattern
// stored without its trailing backslash.
void TFilesTree::SetExcludeDirs(std::u16string_view text) {
  excludeDirs_.clear();
  size_t start = 0;
  while (start <= text.size()) {
    size_t at = text.find(u'\n', start);
    if (at == std::u16string_view::npos) at = text.size();
    std::u16string_view line = text.substr(start, at - start);
    if (!line.empty() && line.back() == u'\r') line.remove_suffix(1);
    for (WideString& piece : SplitMasks(line)) excludeDirs_.push_back(forall::RemoveBackSlash(piece));
    start = at + 1;
  }
}

bool TFilesTree::IsExcludedDir(std::u16string_view path) const {
  // An empty path is never excluded.
  if (path.empty()) return false;
  for (const WideString& pattern : excludeDirs_)
    if (forall::IsTextMatchW(pattern, path, 1, false)) return true;
  return false;
}

// ---- TFilesTree: scan -------------------------------------------------------------

void TFilesTree::ScanTree() {
  if (Dir.empty()) return;
  // An empty include list means every file, and "*" then stays in include_ for later scans.
  if (include_.empty()) include_.push_back(u"*");
  root_->Clear();
  root_->OtherEntries = 0;
  // A single plain name to look for cannot be in a sub-folder the scan would
  // create the destination folders for.
  bool subDirs = IncludeSubDirs;
  // Only the first mask is checked: with sdsCreateFolderOnlyIfFiles and include "report.txt",
  // sub-folders are not scanned.
  if ((InSourceAndDestOptions & sdsCreateFolderOnlyIfFiles) && !HasWildcard(include_.front())) subDirs = false;

  WideString path = rtl::Trim(forall::RemoveBackSlash(Dir));
  if (path.empty()) return;
  try {
    // The folder itself; a masked last part stands for the first folder it
    // matches.
    size_t slash = path.find_last_of(u'/');
    std::u16string_view last = slash == WideString::npos ? std::u16string_view(path)
                                                         : std::u16string_view(path).substr(slash + 1);
    if (HasWildcard(last)) {
      // "/data*" has its slash at 0 and reads "/"; "data*" without a slash reads ".".
      WideString parent = slash == WideString::npos ? WideString(u".") : path.substr(0, slash == 0 ? 1 : slash);
      std::vector<Entry> entries;
      ReadFolder(parent, entries);
      for (const Entry& e : entries)
        if (S_ISDIR(e.mode) && forall::IsFileNameMatch(e.name, last, false)) {
          Describe(*root_, e.name, e);
          path = path.substr(0, slash == WideString::npos ? 0 : slash + 1) + e.name;
          break;
        }
    } else {
      std::string sys;
      struct statx sx{};
      // Unlike ReadFolder this follows a link, so a root given as a link is described by its
      // target; a failed statx leaves the root undescribed but the scan goes on.
      if (rtl::ToSysPath(path, sys) &&
          ::statx(AT_FDCWD, sys.c_str(), AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME, &sx) == 0)
        Describe(*root_, WideString(last), Entry(sx));
    }
    root_->NodeType = fntDir;
    root_->Size = 0;
    ScanFolder(path, root_.get(), subDirs);
  } catch (...) {
    root_->Clear();
    throw;
  }
}

void TFilesTree::ScanFolder(std::u16string_view path, TFileNode* node, bool subDirs) {
  // Paths keep a trailing slash so that children are named by plain concatenation.
  node->Path = forall::AddBackSlash(path);
  std::vector<Entry> entries;
  if (!ReadFolder(node->Path, entries)) return;

  // Files are grouped by mask, in the order the masks were given.
  for (const WideString& mask : include_)
    for (const Entry& e : entries) {
      if (!S_ISREG(e.mode)) continue;
      if (!forall::IsFileNameMatch(e.name, mask, false) || MatchesAny(exclude_, e.name)) continue;
      TFileNode* child = node->AddChild();
      child->NodeType = fntFile;
      Describe(*child, e.name, e);
      child->Size = int64_t(e.size);
    }
  // Links, devices and the like are counted so that CountFiles never takes a folder holding them
  // for empty.
  for (const Entry& e : entries)
    if (!S_ISREG(e.mode) && !S_ISDIR(e.mode)) ++node->OtherEntries;
  if (!subDirs) return;
  for (const Entry& e : entries) {
    if (!S_ISDIR(e.mode) || e.name.empty()) continue;
    TFileNode* child = node->AddChild();
    Describe(*child, e.name, e);
  }
  // ChildsCount is read on each pass, and the recursion passes true, so every deeper level is
  // scanned once the first is.
  for (int i = 0; i < node->ChildsCount(); ++i) {
    TFileNode* child = node->Childs(i);
    if (child->NodeType == fntDir) ScanFolder(node->Path + child->DisplayName, child, true);
  }
}

// ---- TFilesTree: counting and listing ---------------------------------------------

int64_t TFilesTree::CountFiles(TFileNode* node) {
  // Entries other than files count as files; each folder's total is stored in FileCount, which
  // DeleteEmptyBelow reads later.
  int64_t count = node->OtherEntries;
  for (int i = 0; i < node->ChildsCount(); ++i) {
    TFileNode* child = node->Childs(i);
    count += child->NodeType == fntFile ? 1 : CountFiles(child);
  }
  node->FileCount = count;
  return count;
}

void TFilesTree::CollectFiles(std::vector<TFileNode*>& list, TFileNode* node, std::u16string_view path,
                              bool recurse) {
  WideString here(path);
  // Without a node the walk starts at the root with the root's own path; a file's Path is filled
  // in only when it is still empty.
  if (!node) {
    node = root_.get();
    here = node->Path;
  }
  for (int i = 0; i < node->ChildsCount(); ++i) {
    TFileNode* child = node->Childs(i);
    if (child->NodeType == fntFile) {
      if (child->Path.empty()) child->Path = here;
      list.push_back(child);
    } else if (recurse) {
      CollectFiles(list, child, node->Path + child->DisplayName + u"/", true);
    }
  }
}

void TFilesTree::ListFiles(rtl::TWideStringList& list, TFileNode* node, std::u16string_view path, bool recurse,
                           int sortMode) {
  std::vector<TFileNode*> files;
  files.reserve(size_t(root_->ChildsCount()));
  CollectFiles(files, node, path, recurse);

  auto by = [&](auto key, bool ascending) {
    std::stable_sort(files.begin(), files.end(), [&](TFileNode* a, TFileNode* b) {
      return ascending ? key(a) < key(b) : key(b) < key(a);
    });
  };
  auto fullName = [](TFileNode* n) { return n->Path + n->DisplayName; };
  // Odd modes sort ascending and even ones descending: 1-2 by full name, 3-4 by creation, 5-6 by
  // size, 7-8 by last write and 9-10 by last access. Any other mode keeps the collection order,
  // and stable sorting keeps ties in that order.
  switch (sortMode) {
    case 1: case 2: {
      // The names are built once, not once per comparison.
      std::vector<std::pair<WideString, TFileNode*>> named;
      named.reserve(files.size());
      for (TFileNode* f : files) named.emplace_back(fullName(f), f);
      std::stable_sort(named.begin(), named.end(), [&](const auto& a, const auto& b) {
        return sortMode == 1 ? a.first < b.first : b.first < a.first;
      });
      for (size_t i = 0; i < named.size(); ++i) files[i] = named[i].second;
      break;
    }
    case 3: case 4: by([](TFileNode* n) { return n->CreationDateTime(); }, sortMode == 3); break;
    case 5: case 6: by([](TFileNode* n) { return n->Size; }, sortMode == 5); break;
    case 7: case 8: by([](TFileNode* n) { return n->LastWriteDateTime(); }, sortMode == 7); break;
    case 9: case 10: by([](TFileNode* n) { return n->LastAccessDateTime(); }, sortMode == 9); break;
    default: break;
  }
  list.BeginUpdate();
  for (TFileNode* f : files) list.Add(fullName(f));
  list.EndUpdate();
}

void TFilesTree::ListFolders(rtl::TWideStringList& list, TFileNode* node, std::u16string_view path,
                             bool dontIncludeSubDirs) {
  WideString here(path);
  if (!node) {
    node = root_.get();
    here = node->Path;
  } else {
    // The root itself is never added. Every other folder is added before its children, so with
    // dontIncludeSubDirs only the root's direct sub-folders are listed.
    list.Add(here);
    if (dontIncludeSubDirs) return;
  }
  for (int i = 0; i < node->ChildsCount(); ++i) {
    TFileNode* child = node->Childs(i);
    if (child->NodeType == fntDir) ListFolders(list, child, here + child->DisplayName + u"/", dontIncludeSubDirs);
  }
}

// ---- TFilesTree: empty folders ----------------------------------------------------

namespace {

// Removes the folders of an empty subtree from the bottom up. rmdir refuses
// a folder that is not empty, so a file that appeared since the scan is
// never deleted with it.
bool RemoveEmptySubtree(TFileNode* node, WideString& errDescr) {
  bool ok = true;
  for (int i = 0; i < node->ChildsCount(); ++i)
    if (node->Childs(i)->NodeType == fntDir) ok = RemoveEmptySubtree(node->Childs(i), errDescr) && ok;
  std::string sys;
  WideString path = forall::RemoveBackSlash(node->Path);
  if (!rtl::ToSysPath(path, sys) || ::rmdir(sys.c_str()) != 0) {
    unsigned code = rtl::ErrnoToWinError(errno);
    rtl::SetLastError(code);
    // errDescr ends up holding the message of the last failure, not the first.
    errDescr = rtl::Utf8ToUtf16(rtl::SysErrorMessage(code));
    return false;
  }
  return ok;
}

bool DeleteEmptyBelow(TFileNode* node, WideString& errDescr) {
  bool ok = true;
  for (int i = 0; i < node->ChildsCount(); ++i) {
    TFileNode* child = node->Childs(i);
    if (child->NodeType != fntDir) continue;
    // A FileCount of zero means the whole subtree is empty and is removed; otherwise the walk
    // descends to look for empty parts.
    ok = (child->FileCount == 0 ? RemoveEmptySubtree(child, errDescr) : DeleteEmptyBelow(child, errDescr)) && ok;
  }
  return ok;
}

}  // namespace

bool TFilesTree::DeleteEmptyFolders(WideString& errDescr) {
  // Overwrites the tree's masks and IncludeSubDirs for good, so that every regular file counts
  // against removal.
  SetIncludeFiles(u"*");
  SetExcludeFiles(u"");
  IncludeSubDirs = true;
  try {
    ScanTree();
  } catch (const EFolderScanError& e) {
    errDescr = e.Message();
    return false;
  }
  // When the whole tree is empty, the root folder itself is removed too.
  if (CountFiles(root_.get()) == 0) {
    std::string sys;
    // Only a folder that exists can be emptied away; a missing one is done.
    if (!rtl::ToSysPath(forall::RemoveBackSlash(root_->Path), sys) || ::access(sys.c_str(), F_OK) != 0) return true;
    return RemoveEmptySubtree(root_.get(), errDescr);
  }
  return DeleteEmptyBelow(root_.get(), errDescr);
}

}  // namespace scriptlib

CV_CLASS_INFO(scriptlib::TFileNode)
CV_CLASS_INFO(scriptlib::TFilesTree)

/*
 * Gathers the files an add call takes in, maps compression levels, filters the pending list, and
 * keeps extraction paths and link targets inside the target folder. Adding runs CollectFiles,
 * which walks folders through Walk and names each file with StoredName; the result, sorted by
 * stored name, goes to the engine's pending list, and TakePending later sifts that list against
 * the archive's existing names. Extraction first checks every entry name with SafeParts. It then
 * builds the path with PrepareTarget, or walks an open descriptor chain through TargetTree, which
 * reuses the folders the previous entry opened. Link entries are checked by ResolvesInside, which
 * follows the links now on disk, both when MakeSafeSymlink makes them and again through
 * LinkStaysInside.
 */
#include "scriptlib/archive/ArchiveCommon.h"

#include "rtl/FileSystem.h"
#include "rtl/FolderListing.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
#include <unordered_map>
#include <utility>

namespace scriptlib::archive {

namespace {

// An empty dir gives the bare name, and a trailing slash is not doubled, so Join("/", "a") is
// "/a".
std::string Join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

// The stored name of a file: its name alone, its path below the base
// folder, or (outside the base folder) its whole path without the root.
std::string StoredName(const std::string& baseDir, const std::string& path, const EngineSettings& s) {
  // stripPath wins over stripBaseDir: "/src/a/b.txt" is stored as "b.txt".
  if (s.stripPath) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
  }
  if (s.stripBaseDir && !baseDir.empty()) {
    // The added slash keeps base "/src/a" from matching "/src/ab/x"; with baseDir "/src",
    // "/src/a/b.txt" is stored as "a/b.txt".
    std::string base = baseDir.back() == '/' ? baseDir : baseDir + "/";
    if (path.compare(0, base.size(), base) == 0) return path.substr(base.size());
  }
  // Outside the base folder the leading slashes go, so "/etc/x" is stored as "etc/x"; a path of
  // slashes alone gives an empty name.
  size_t start = path.find_first_not_of('/');
  std::string rel = start == std::string::npos ? std::string() : path.substr(start);
  // A stored "./" or "../" would make a name that leaves the target folder.
  while (rel.compare(0, 2, "./") == 0 || rel.compare(0, 3, "../") == 0) rel.erase(0, rel[1] == '/' ? 2 : 3);
  return rel;
}

// Holds references to CollectFiles' locals, so it lives only inside that call; seen holds the
// (device, inode) pair of each folder entered.
struct Walk {
  const std::string& baseDir;
  const std::string& pattern;
  int searchAttr;
  const EngineSettings& settings;
  std::vector<AddItem>& out;
  std::set<std::pair<dev_t, ino_t>> seen;

  void Folder(const std::string& dir) {
    struct stat st {};
    // stat follows links, so a link to a folder already entered yields the same pair and is
    // skipped, which ends link cycles; a folder that no longer stats is left out silently.
    if (::stat(dir.c_str(), &st) != 0 || !seen.insert({st.st_dev, st.st_ino}).second) return;
    // A folder that cannot be read would leave its files out of an archive
    // that then passes for complete.
    std::vector<rtl::FolderEntry> entries;
    if (int err = rtl::ListFolder(dir, entries)) {
      if (err == ENOENT) return;  // gone since it was seen, as a file may go
      throw ArchiveItemError(ItemStep::Adding, ItemErrorClass::FileOpen, dir, std::strerror(err));
    }
    std::vector<std::string> names;
    names.reserve(entries.size());
    for (rtl::FolderEntry& e : entries) names.push_back(std::move(e.sysName));
    // Sorting makes the result independent of listing order; subfolders are entered after all of
    // this folder's files, in name order.
    std::sort(names.begin(), names.end());
    std::vector<std::string> subfolders;
    for (const std::string& name : names) {
      std::string path = Join(dir, name);
      // An entry removed between listing and stat is skipped.
      if (::stat(path.c_str(), &st) != 0) continue;
      int attr = rtl::FileAttributesFromMode(st.st_mode, name);
      // A hidden or system bit that searchAttr does not also hold skips the entry, e.g. a hidden
      // file when searchAttr lacks faHidden.
      if ((attr & (rtl::faHidden | rtl::faSysFile)) & ~searchAttr) continue;
      // Folders are never matched against the pattern: with recurse every visible subfolder is
      // entered.
      if (S_ISDIR(st.st_mode)) {
        if (settings.recurse) subfolders.push_back(path);
        continue;
      }
      // Links are followed by stat, so only regular files remain; devices, FIFOs and sockets are
      // left out.
      if (!S_ISREG(st.st_mode)) continue;
      if (::fnmatch(pattern.c_str(), name.c_str(), 0) != 0) continue;
      out.push_back({path, StoredName(baseDir, path, settings)});
    }
    for (const std::string& sub : subfolders) Folder(sub);
  }
};

}  // namespace

std::vector<AddItem> CollectFiles(const std::string& baseDir, const std::string& fileMask, int searchAttr,
                                  const EngineSettings& settings) {
  std::string full = !fileMask.empty() && fileMask[0] == '/' ? fileMask : Join(baseDir, fileMask);
  size_t slash = full.rfind('/');
  std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : full.substr(0, slash));
  std::string pattern = slash == std::string::npos ? full : full.substr(slash + 1);
  // The Windows mask for "every file" also matches names without a dot.
  if (pattern == "*.*" || pattern.empty()) pattern = "*";
  std::vector<AddItem> items;
  Walk walk{baseDir, pattern, searchAttr, settings, items, {}};
  walk.Folder(dir);
  // Stable, so equal stored names (possible with stripPath) keep walk order, and TakePending keeps
  // the last of them.
  std::stable_sort(items.begin(), items.end(),
                   [](const AddItem& a, const AddItem& b) { return a.storedName < b.storedName; });
  return items;
}

// 0 stores; 1..4 spread over zlib levels 1, 3, 6 and 9; any other value gives 6.
int DeflateLevel(uint8_t level) {
  switch (level) {
    case 0: return -1;
    case 1: return 1;
    case 2: return 3;
    case 3: return 6;
    case 4: return 9;
    default: return 6;
  }
}

namespace {

// The parts of an entry name, or a refusal. Backslashes count as
// separators, as archives made on Windows use them.
std::vector<std::string> SafeParts(std::string_view entryName, bool folderItself = false) {
  std::string name(entryName);
  // Replacing first means "a\..\x" is caught as "..".
  std::replace(name.begin(), name.end(), '\\', '/');
  if (name.empty()) throw rtl::Exception("the entry has no name");
  if (name[0] == '/') throw rtl::Exception("the entry name \"" + name + "\" is an absolute path");
  // "C:x" is refused even without a separator after the colon.
  if (name.size() >= 2 && name[1] == ':') throw rtl::Exception("the entry name \"" + name + "\" names a drive");
  // An embedded NUL would cut the name short at the system calls.
  if (name.find('\0') != std::string::npos) throw rtl::Exception("the entry name holds a NUL character");
  std::vector<std::string> parts;
  size_t pos = 0;
  // The <= also takes the part after the last slash; empty and "." parts drop out, so "a//./b/"
  // gives {"a","b"}, while ".." anywhere is refused, even where it would stay inside.
  while (pos <= name.size()) {
    size_t next = name.find('/', pos);
    if (next == std::string::npos) next = name.size();
    std::string part = name.substr(pos, next - pos);
    if (part == "..") throw rtl::Exception("the entry name \"" + name + "\" leads out of the target folder");
    if (!part.empty() && part != ".") parts.push_back(std::move(part));
    pos = next + 1;
  }
  // "./" stands for the target folder itself, which only a folder entry may.
  if (parts.empty() && !folderItself) throw rtl::Exception("the entry name \"" + name + "\" names no file");
  return parts;
}

// Makes the folders of `parts[0..count)` below folder, refusing any that
// exists as a symbolic link or as a file.
std::string MakeFolders(const std::string& folder, const std::vector<std::string>& parts, size_t count) {
  // Works on whole paths: lstat sees a link without following it, and a folder created by someone
  // else between lstat and mkdir (EEXIST) is accepted.
  std::string path = folder;
  for (size_t i = 0; i < count; ++i) {
    path = Join(path, parts[i]);
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
      if (S_ISLNK(st.st_mode))
        throw rtl::Exception("the path \"" + path + "\" passes through a symbolic link");
      if (!S_ISDIR(st.st_mode)) throw rtl::Exception("\"" + path + "\" exists and is not a folder");
      continue;
    }
    if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST)
      throw rtl::Exception("the folder \"" + path + "\" can not be created: " + std::strerror(errno));
  }
  return path;
}

}  // namespace

std::string PrepareTarget(const std::string& folder, std::string_view entryName, bool isDir) {
  // A folder named "./" yields no parts and returns the target folder itself; a file always has at
  // least one part, so size() - 1 cannot wrap.
  std::vector<std::string> parts = SafeParts(entryName, isDir);
  if (isDir) return MakeFolders(folder, parts, parts.size());
  std::string parent = MakeFolders(folder, parts, parts.size() - 1);
  std::string target = Join(parent, parts.back());
  struct stat st {};
  // An existing link would be replaced by the rename, never followed; a
  // folder cannot be.
  if (::lstat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    throw rtl::Exception("\"" + target + "\" exists and is a folder");
  return target;
}

namespace {

// The deepest folder an entry may lie in: each level on the way to the
// last entry stays open, and no system keeps paths this long anyway.
constexpr size_t kMaxFolderDepth = 256;

}  // namespace

TargetTree::TargetTree(std::string folder)
    : folder_(std::move(folder)), root_(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
  if (!root_.Valid())
    throw rtl::EStreamError("the folder \"" + folder_ + "\" can not be opened: " + std::strerror(errno));
}

// Rebuilt from the open chain's names, for messages only.
std::string TargetTree::PathOf(const std::string& name) const {
  std::string path = folder_;
  for (const auto& [part, fd] : open_) path = Join(path, part);
  return Join(path, name);
}

// Keeps the longest common prefix of open_ and parts: with open_ {a,b,c} and parts {a,b,d,x},
// count 3, c is closed and d opened under b. Returns the descriptor of parts[count-1], or the root
// when count is 0.
int TargetTree::Descend(const std::vector<std::string>& parts, size_t count) {
  // Bounds the number of descriptors held open at once.
  if (count > kMaxFolderDepth) throw rtl::Exception("the entry lies more than " + std::to_string(kMaxFolderDepth) +
                                                    " folders deep");
  size_t same = 0;
  while (same < open_.size() && same < count && open_[same].first == parts[same]) ++same;
  open_.resize(same);
  for (size_t i = same; i < count; ++i) {
    const int parent = i == 0 ? root_.Get() : open_[i - 1].second.Get();
    const std::string& part = parts[i];
    // O_NOFOLLOW refuses a link as the opened part; every parent is already an open descriptor, so
    // no earlier part can be a link.
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    rtl::UniqueFd fd(::openat(parent, part.c_str(), kFlags));
    // Only a missing folder is made; it is reopened with the same flags, so a link swapped in
    // meanwhile is still refused.
    if (!fd.Valid() && errno == ENOENT) {
      if (::mkdirat(parent, part.c_str(), 0777) != 0 && errno != EEXIST)
        throw rtl::Exception("the folder \"" + PathOf(part) + "\" can not be created: " + std::strerror(errno));
      fd.Reset(::openat(parent, part.c_str(), kFlags));
    }
    if (!fd.Valid()) {
      // Saved before fstatat can overwrite errno.
      const int err = errno;
      struct stat st {};
      // A link or non-folder gets its own message; anything else reports the saved open error.
      if (::fstatat(parent, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(st.st_mode))
          throw rtl::Exception("the path \"" + PathOf(part) + "\" passes through a symbolic link");
        if (!S_ISDIR(st.st_mode)) throw rtl::Exception("\"" + PathOf(part) + "\" exists and is not a folder");
      }
      throw rtl::Exception("the folder \"" + PathOf(part) + "\" can not be opened: " + std::strerror(err));
    }
    // Pushed only after a successful open, so open_ is always a prefix of the parts last
    // descended.
    open_.emplace_back(part, std::move(fd));
  }
  return count == 0 ? root_.Get() : open_[count - 1].second.Get();
}

TargetTree::Place TargetTree::File(std::string_view entryName) {
  std::vector<std::string> parts = SafeParts(entryName);
  // The descriptor stays owned by the tree and is closed once a later call descends elsewhere.
  const int dir = Descend(parts, parts.size() - 1);
  return {dir, std::move(parts.back())};
}

void TargetTree::Folder(std::string_view entryName) {
  std::vector<std::string> parts = SafeParts(entryName, true);
  // "./" gives count 0, which closes every open folder below the root.
  Descend(parts, parts.size());
}

namespace {

// The longest chain of links followed while a target is resolved; longer
// ones are loops, or made to look like them.
constexpr int kMaxLinkHops = 40;

// Keeps empty parts ("a//b" gives "a", "", "b"); ResolvesInside skips them.
void SplitInto(std::string_view text, std::vector<std::string>& parts) {
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t next = text.find('/', pos);
    if (next == std::string_view::npos) next = text.size();
    parts.emplace_back(text.substr(pos, next - pos));
    pos = next + 1;
  }
}

// Whether `target`, read from the folder `at` (names below `folder`), stays
// inside `folder` at every step, following each link met on the way as it
// stands on disk now. A part that does not exist yet counts as a folder.
bool ResolvesInside(const std::string& folder, std::vector<std::string> at, std::string_view target) {
  // An absolute target always leaves the folder; an empty one is refused too.
  if (target.empty() || target[0] == '/') return false;
  std::vector<std::string> todo;  // reversed: the next part at the back
  SplitInto(target, todo);
  // Reversed so pop_back yields the next part; a link's parts go in reversed at the back, so they
  // are resolved before the rest of the target.
  std::reverse(todo.begin(), todo.end());
  int hops = 0;
  while (!todo.empty()) {
    std::string part = std::move(todo.back());
    todo.pop_back();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // at is the resolved path below folder; ".." above it leaves the folder.
      if (at.empty()) return false;
      at.pop_back();
      continue;
    }
    std::string path = folder;
    for (const std::string& p : at) path = Join(path, p);
    path = Join(path, part);
    struct stat st {};
    // A part that is no link, or does not exist, is entered as a folder; a link's text replaces
    // the part and is resolved from the link's own folder.
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      // A link to itself would otherwise loop forever.
      if (++hops > kMaxLinkHops) return false;
      // One byte beyond the stated size: a read that fills the buffer means the link changed since
      // lstat, and is refused along with an absolute link.
      std::string link(size_t(st.st_size) + 1, '\0');
      ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
      if (n <= 0 || size_t(n) >= link.size() || link[0] == '/') return false;
      link.resize(size_t(n));
      std::vector<std::string> more;
      SplitInto(link, more);
      todo.insert(todo.end(), more.rbegin(), more.rend());
      continue;
    }
    at.push_back(std::move(part));
  }
  return true;
}

}  // namespace

void MakeSafeSymlink(const std::string& folder, std::string_view entryName, std::string_view linkTarget) {
  std::vector<std::string> parts = SafeParts(entryName);
  std::string target(linkTarget);
  // The entry's parent parts are the starting folder, since a link resolves from its own folder.
  if (!ResolvesInside(folder, std::vector<std::string>(parts.begin(), parts.end() - 1), target))
    throw rtl::Exception("the link \"" + std::string(entryName) + "\" points outside the target folder");
  std::string parent = MakeFolders(folder, parts, parts.size() - 1);
  std::string path = Join(parent, parts.back());
  struct stat st {};
  // An existing file or link is replaced; a folder is refused.
  if (::lstat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) throw rtl::Exception("\"" + path + "\" exists and is a folder");
    ::unlink(path.c_str());
  }
  if (::symlink(target.c_str(), path.c_str()) != 0)
    throw rtl::Exception("the link \"" + path + "\" can not be created: " + std::strerror(errno));
}

bool LinkStaysInside(const std::string& folder, std::string_view entryName) {
  std::vector<std::string> parts = SafeParts(entryName);
  std::string path = folder;
  for (const std::string& p : parts) path = Join(path, p);
  struct stat st {};
  // A path that does not lstat, or is no link, counts as inside.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
  std::string link(size_t(st.st_size) + 1, '\0');
  ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
  // An absolute text is left to ResolvesInside, which refuses it.
  if (n <= 0 || size_t(n) >= link.size()) return false;
  link.resize(size_t(n));
  return ResolvesInside(folder, std::vector<std::string>(parts.begin(), parts.end() - 1), link);
}

bool ArchiveEngine::ArchiveExists() const {
  struct stat st {};
  // stat follows links; any failure, not only absence, reads as no archive.
  return ::stat(settings_.archive.c_str(), &st) == 0;
}

// at maps a stored name to its index in items: the first occurrence fixes the position, later ones
// overwrite it, so pending {a1, b, a2} gives {a2, b}. The replace and freshen filters run on each
// item before that merge.
std::vector<AddItem> ArchiveEngine::TakePending(const std::function<bool(const std::string&)>& inArchive) {
  std::vector<AddItem> items;
  std::unordered_map<std::string, size_t> at;
  for (AddItem& item : pending_) {
    bool taken = inArchive(item.storedName);
    if (taken && !settings_.replace) continue;
    if (!taken && settings_.freshen) continue;
    auto [it, fresh] = at.emplace(item.storedName, items.size());
    if (fresh) {
      items.push_back(std::move(item));
    } else {
      items[it->second] = std::move(item);
    }
  }
  // added_ is left set, so NeedsWrite can still make an empty archive.
  pending_.clear();
  return items;
}

void SetFileMode(const std::string& path, uint32_t mode) { ::chmod(path.c_str(), mode_t(rtl::RightsForCopy(mode))); }

void ReadAt(int fd, uint64_t offset, void* buffer, size_t size, const std::string& archive) {
  char* p = static_cast<char*>(buffer);
  while (size > 0) {
    // pread leaves the file position alone; short reads loop, EINTR retries, and an end of file
    // before size bytes throws truncated.
    ssize_t got = ::pread(fd, p, size, off_t(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) throw EArchiveError("The archive \"" + archive + "\" is truncated");
    p += got;
    size -= size_t(got);
    offset += uint64_t(got);
  }
}

}  // namespace scriptlib::archive

/*
 * Deletes files and folders in one of two ways: permanently, through a walk of folder descriptors
 * that never follows links, or by moving them into the freedesktop.org trash. The public entry
 * points first turn the wide path into a system path and refuse an empty path or the root folder.
 * Only then does anything get removed. ShellDeleteFile treats a "*" or "?" in the last path
 * component as a mask over the entries of that component's folder. ShellDeleteFolder empties a
 * folder through that mask and then removes the folder itself. Failures are reported through the
 * last-error value, and GetShellErrorDescr turns shell result codes into texts.
 */
#include "forall/FileDeletion.h"

#include "forall/FileRoutines.h"
#include "platform/SettingsFolder.h"
#include "rtl/ErrorCodes.h"
#include "rtl/Exceptions.h"
#include "rtl/FolderListing.h"
#include "rtl/TempFiles.h"
#include "rtl/UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace forall {

namespace {

// ---- refusals ------------------------------------------------------------------------

bool IsRootFolder(const std::string& sysPath) {
  // The paths are compared by device and inode, not by text, so "/..", "//" and a link that leads
  // to "/" all count as the root; stat follows links.
  struct stat entry{}, root{};
  return ::stat(sysPath.c_str(), &entry) == 0 && ::stat("/", &root) == 0 && entry.st_dev == root.st_dev &&
         entry.st_ino == root.st_ino;
}

void RefuseDangerous(std::u16string_view path, const std::string& sysPath) {
  // An empty path is refused before any file-system call is made.
  if (path.empty()) throw rtl::Exception("Cannot delete: the path is empty");
  if (IsRootFolder(sysPath)) throw rtl::Exception("Cannot delete the root folder \"" + sysPath + "\"");
}

// One slash is always kept, so "/" stays "/", while "a//" becomes "a".
std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// ---- permanent deletion ----------------------------------------------------------------
// The walk goes through descriptors opened with O_NOFOLLOW and removes
// entries relative to them, so a folder swapped for a link while we work
// cannot lead us out of the tree.

class TreeDeleter {
 public:
  // The callback pointer is kept, not copied, so it must outlive the deleter; null means no
  // callback at all.
  TreeDeleter(bool stopOnError, const TDeleteFileCallback* callback) : stopOnError_(stopOnError), callback_(callback) {}

  // Deletes the folder name at parentFd; path is how it is reported.
  bool DeleteFolderAt(int parentFd, const std::string& name, const std::string& path) {
    int fd = ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      SetLastErrorFromErrno(errno, path);
      return false;
    }
    // Entries of a folder the owner cannot write cannot be removed here,
    // while the system's read-only attribute never stood in the way.
    struct stat self{};
    // Only the owner-write bit is added, the other mode bits are kept. If fstat fails the folder
    // is left as it is, and the added bit stays even when the deletion fails later.
    if (::fstat(fd, &self) == 0 && (self.st_mode & S_IWUSR) == 0) ::fchmod(fd, (self.st_mode & 07777) | S_IWUSR);

    std::vector<rtl::FolderEntry> entries;
    bool ok = true;
    if (int err = rtl::ListFolderAt(fd, entries)) {
      SetLastErrorFromErrno(err, path);
      ok = false;
    }
    // Without stopOnError the walk goes on past failures and removes whatever it can. With it, the
    // walk stops at the first failure. In both cases a single failure leaves this folder itself in
    // place.
    for (size_t i = 0; ok || !stopOnError_; ++i) {
      if (i >= entries.size()) break;
      const std::string& entry = entries[i].sysName;
      const std::string entryPath = path + "/" + entry;
      struct stat st{};
      if (::fstatat(fd, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        // An entry that vanished between the listing and fstatat is not an error.
        if (errno == ENOENT) continue;  // gone meanwhile
        SetLastErrorFromErrno(errno, entryPath);
        ok = false;
        continue;
      }
      bool done = S_ISDIR(st.st_mode) ? DeleteFolderAt(fd, entry, entryPath) : DeleteFileAt(fd, entry, entryPath, st);
      if (!done) ok = false;
    }
    ::close(fd);
    // A folder is removed only once every entry has gone, so unlinkat with AT_REMOVEDIR is never
    // tried on a folder known to be non-empty.
    if (!ok) return false;
    if (::unlinkat(parentFd, name.c_str(), AT_REMOVEDIR) != 0) {
      SetLastErrorFromErrno(errno, path);
      return false;
    }
    return true;
  }

 private:
  bool DeleteFileAt(int dirFd, const std::string& name, const std::string& path, const struct stat& st) {
    // An empty callback is not called. When the callback returns false, the file is kept and the
    // error is ERROR_CANCELLED.
    if (callback_ && *callback_ &&
        !(*callback_)(rtl::WideToAnsi(rtl::Utf8ToUtf16(path)), FileAttributesFromMode(st.st_mode, name))) {
      rtl::SetLastError(rtl::ERROR_CANCELLED);
      return false;
    }
    if (::unlinkat(dirFd, name.c_str(), 0) != 0) {
      SetLastErrorFromErrno(errno, path);
      return false;
    }
    return true;
  }

  bool stopOnError_;
  const TDeleteFileCallback* callback_;
};

bool DeletePermanently(const std::string& sysPath, const struct stat& st) {
  // A folder is walked with no callback and without stopping at failures. Because the caller used
  // lstat, a link to a folder is no folder here and is simply unlinked.
  if (S_ISDIR(st.st_mode)) return TreeDeleter(false, nullptr).DeleteFolderAt(AT_FDCWD, sysPath, sysPath);
  if (::unlink(sysPath.c_str()) != 0) {
    SetLastErrorFromErrno(errno, sysPath);
    return false;
  }
  return true;
}

// ---- the recycle bin -------------------------------------------------------------------
// The freedesktop.org trash: <trash>/files/<name> holds the entry and
// <trash>/info/<name>.trashinfo says where it came from and when.

bool MakeFolders(const std::string& path) {
  struct stat st{};
  // An existing path that is no folder makes this fail. Otherwise the parents are made first, each
  // with mode 0700.
  if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  size_t slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && !MakeFolders(path.substr(0, slash))) return false;
  // EEXIST is accepted when another process made the folder in the meantime, as long as it really
  // is a folder.
  return ::mkdir(path.c_str(), 0700) == 0 || (errno == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
}

std::string UserTrash() {
  const std::string data = platform::DataHome();
  if (data.empty()) return {};
  // A data home of "/" gives "/Trash" rather than "//Trash". An empty data home gives an empty
  // result, and the caller then uses the trash at the top of the entry's own file system.
  return (data == "/" ? std::string() : data) + "/Trash";
}

// The top folder of the file system that holds folder (an absolute path).
std::string MountTop(std::string folder, dev_t device) {
  // The walk climbs while the parent is on the same device. For "/mnt/usb/docs", where "/mnt" lies
  // on another device, the result is "/mnt/usb".
  while (folder != "/") {
    size_t slash = folder.find_last_of('/');
    std::string parent = slash == 0 ? "/" : folder.substr(0, slash);
    struct stat st{};
    if (::stat(parent.c_str(), &st) != 0 || st.st_dev != device) break;
    folder = parent;
  }
  return folder;
}

std::string PercentEncoded(std::string_view path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string r;
  for (unsigned char c : path) {
    // Unreserved characters and "/" pass through unchanged, and every other byte is written as
    // %XX. For example, "a b" becomes "a%20b".
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~' || c == '/') {
      r += char(c);
    } else {
      r += '%';
      r += kHex[c >> 4];
      r += kHex[c & 15];
    }
  }
  return r;
}

// Writes the info file complete under a temporary name and links it to its
// final name, so the name is claimed only with its content; false when that
// name is taken (EEXIST) or on another failure (errno set).
bool ClaimInfoFile(const std::string& finalName, std::string_view content) {
  rtl::TempFile temp;
  if (int err = rtl::MakeTempBeside(finalName, "info", 0600, temp)) {
    errno = err;
    return false;
  }
  // fsync makes sure the content is on disk before the name appears.
  bool written = rtl::WriteAll(temp.Fd(), content) && ::fsync(temp.Fd()) == 0;
  int err = written ? 0 : errno;
  bool linked = false;
  if (written) {
    // link fails with EEXIST instead of replacing an existing file, which makes claiming the name
    // atomic.
    linked = ::link(temp.Name().c_str(), finalName.c_str()) == 0;
    if (!linked) err = errno;
  }
  temp.Remove();
  // errno is set again after Remove, which could have changed it, so the caller sees the cause of
  // the failure.
  errno = err;
  return linked;
}

bool MoveToTrash(const std::string& sysPath) {
  // The entry's absolute place, its own name not resolved (a link is
  // trashed as a link).
  std::string path = WithoutTrailingSlashes(sysPath);
  size_t slash = path.find_last_of('/');
  std::string parent = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  char* real = ::realpath(parent.c_str(), nullptr);
  if (real == nullptr) {
    SetLastErrorFromErrno(errno, sysPath);
    return false;
  }
  std::string absParent = real;
  std::free(real);
  // Only the parent folder is resolved, so when the entry is a link, the link itself is what gets
  // moved.
  std::string absPath = (absParent == "/" ? "" : absParent) + "/" + name;
  struct stat entry{};
  if (::lstat(absPath.c_str(), &entry) != 0) {
    SetLastErrorFromErrno(errno, sysPath);
    return false;
  }

  std::string trash = UserTrash();
  std::string infoPath = absPath;
  struct stat trashStat{};
  bool userTrash = !trash.empty() && MakeFolders(trash + "/files") && MakeFolders(trash + "/info") &&
                   ::stat(trash.c_str(), &trashStat) == 0 && trashStat.st_dev == entry.st_dev;
  if (!userTrash) {
    std::string top = MountTop(absParent, entry.st_dev);
    trash = (top == "/" ? "" : top) + "/.Trash-" + std::to_string(::getuid());
    if (!MakeFolders(trash + "/files") || !MakeFolders(trash + "/info")) {
      SetLastErrorFromErrno(errno, trash);
      return false;
    }
    // For the mount trash, Path is relative to the top folder. For example, "/mnt/usb/docs/a.txt"
    // with top "/mnt/usb" gives "docs/a.txt".
    infoPath = absPath.substr(top == "/" ? 1 : top.size() + 1);  // relative to the top folder
  }

  char date[32] = "";
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  // If localtime_r fails, DeletionDate is left empty.
  if (localtime_r(&now, &tm)) std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &tm);
  const std::string content = "[Trash Info]\nPath=" + PercentEncoded(infoPath) + "\nDeletionDate=" + date + "\n";

  for (unsigned n = 1; n < 100000; ++n) {
    // Names are tried as "a.txt", then "a.txt.2", "a.txt.3" and so on, up to 99999.
    const std::string trashName = n == 1 ? name : name + "." + std::to_string(n);
    const std::string info = trash + "/info/" + trashName + ".trashinfo";
    if (!ClaimInfoFile(info, content)) {
      if (errno == EEXIST) continue;
      SetLastErrorFromErrno(errno, info);
      return false;
    }
    const std::string target = trash + "/files/" + trashName;
    struct stat taken{};
    // An entry in files/ that already has this name is left alone; the claimed info file is
    // dropped and the next name is tried.
    if (::lstat(target.c_str(), &taken) == 0) {  // a stray entry without info keeps its name
      ::unlink(info.c_str());
      continue;
    }
    if (::rename(absPath.c_str(), target.c_str()) != 0) {
      int err = errno;
      ::unlink(info.c_str());
      SetLastErrorFromErrno(err, sysPath);
      return false;
    }
    return true;
  }
  // This is reached only when all 99999 names are taken.
  rtl::SetLastError(rtl::ERROR_FILE_EXISTS);
  return false;
}

bool RemoveEntry(const std::string& sysPath, const struct stat& st, uint8_t options) {
  return (options & sdoRecycleBin) ? MoveToTrash(sysPath) : DeletePermanently(sysPath, st);
}

bool HasWildcard(std::u16string_view name) { return name.find_first_of(u"*?") != std::u16string_view::npos; }

}  // namespace

bool ShellDeleteFile(std::u16string_view path, uint8_t options) {
  std::string sys;
  if (!rtl::ToSysPath(path, sys)) return false;
  RefuseDangerous(path, sys);

  size_t slash = path.find_last_of(u'/');
  // Only the last component can be a mask; a wildcard in a folder component is taken literally.
  std::u16string_view mask = slash == std::u16string_view::npos ? path : path.substr(slash + 1);
  if (!HasWildcard(mask)) {
    // Without its trailing "/" a link to a folder is looked at as the link.
    sys = WithoutTrailingSlashes(sys);
    struct stat st{};
    if (::lstat(sys.c_str(), &st) != 0) {
      SetLastErrorFromErrno(errno, sys);
      return false;
    }
    return RemoveEntry(sys, st, options);
  }

  std::string folder;
  if (!rtl::ToSysPath(path.substr(0, slash == std::u16string_view::npos ? 0 : slash + 1), folder)) return false;
  if (folder.empty()) folder.assign(1, '.');
  // A wildcard inside "/" is refused even though deleting the root itself is checked elsewhere.
  if (IsRootFolder(folder)) throw rtl::Exception("Cannot delete the entries of the root folder \"" + folder + "\"");
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    SetLastErrorFromErrno(errno, folder);
    return false;
  }
  std::vector<rtl::FolderEntry> entries;
  const int err = rtl::ListFolderAt(fd, entries);
  ::close(fd);
  if (err != 0) {
    SetLastErrorFromErrno(err, folder);
    return false;
  }
  const std::string prefix = WithoutTrailingSlashes(folder) == "/" ? "/" : WithoutTrailingSlashes(folder) + "/";
  for (const rtl::FolderEntry& e : entries) {
    if (!IsFileNameMatch(e.name, mask, true)) continue;
    const std::string entryPath = prefix + e.sysName;
    struct stat st{};
    if (::lstat(entryPath.c_str(), &st) != 0) continue;  // gone meanwhile
    // With sdoFilesOnly, a matching folder is skipped rather than deleted.
    if ((options & sdoFilesOnly) && S_ISDIR(st.st_mode)) continue;
    // The first failure stops the run, and the entries removed before it stay removed.
    if (!RemoveEntry(entryPath, st, options)) return false;
  }
  return true;
}

bool ShellDeleteFolder(std::u16string_view folder, uint8_t options) {
  std::string sys;
  if (!rtl::ToSysPath(folder, sys)) return false;
  RefuseDangerous(folder, sys);
  struct stat st{};
  if (::lstat(WithoutTrailingSlashes(sys).c_str(), &st) != 0) {
    SetLastErrorFromErrno(errno, sys);
    return false;
  }
  // "link/*" would reach into the folder the link points to.
  if (!S_ISLNK(st.st_mode) && !ShellDeleteFile(RemoveBackSlash(folder) + u"/*", options & ~sdoFilesOnly))
    return false;
  // When the folder is a link, only the link is removed.
  return ShellDeleteFile(RemoveBackSlash(folder), options);
}

bool DeleteFolderRecursive(std::u16string_view folder, bool stopOnError, const TDeleteFileCallback& callback) {
  std::string sys;
  if (!rtl::ToSysPath(folder, sys)) return false;
  RefuseDangerous(folder, sys);
  sys = WithoutTrailingSlashes(sys);
  struct stat st{};
  if (::lstat(sys.c_str(), &st) != 0) {
    SetLastErrorFromErrno(errno, sys);
    return false;
  }
  if (S_ISLNK(st.st_mode)) {
    // A link is unlinked and its target is never touched.
    if (::unlink(sys.c_str()) == 0) return true;
    SetLastErrorFromErrno(errno, sys);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    // Anything other than a folder or a link is refused with ERROR_DIRECTORY and left in place.
    rtl::SetLastError(rtl::ERROR_DIRECTORY);
    return false;
  }
  return TreeDeleter(stopOnError, &callback).DeleteFolderAt(AT_FDCWD, sys, sys);
}

// This deletes permanently and does not stop at failures.
bool DeleteFolderTree(std::u16string_view folder) { return DeleteFolderRecursive(folder, false); }

bool DeleteFolder(std::u16string_view folder, bool useShell) {
  // The shell path moves the folder to the trash without asking; otherwise it is deleted
  // permanently.
  return useShell ? ShellDeleteFolder(folder, sdoSilent | sdoRecycleBin) : DeleteFolderTree(folder);
}

// ---- shell results ------------------------------------------------------------------------

WideString GetShellErrorDescr(int res) {
  struct Row {
    int code;
    const char* text;
  };
  static constexpr Row kShellErrors[] = {
      {113, "Source and destination file are the same"},
      {114, "Multiple paths were specified in the source of the operation, but only one destination path"},
      {115, "Rename operation was specified but the destination path is a different directory.  Use move instead."},
      {116, "Source is a root directory, cannot be moved or renamed"},
      {117,
       "Operation was cancelled by the user (or silently cancelled if the specified flags were supplied to "
       "SHFileOperation)"},
      {118, "The destination is a sub-tree of the source"},
      {120, "Security problems on source"},
      {121, "The source or destination path exceeded or would exceed MAX_PATH"},
      {122, "Operation involved multiple destination paths which can fail in the case of a move operation"},
      {124, "The paths in the source or destination were invalid"},
      {125, "Source and destination have the same parent folder."},
      {126, "The destination path is to an existing file"},
      {128, "The destination path is to an existing folder"},
      {129, "The name of the file exceeds MAX_PATH"},
      {130, "Destination is a Read-Only CDRom, possibly unformatted"},
      {131, "Destination is a Read-Only DVD, possibly unformatted"},
      {132, "Destination is a Recordable (AudioL) CDRom, possibly unformatted"},
      {133, "The file involved in the operation is too large for the destination media or file system"},
      {134, "Source is a Read-Only CDRom, possibly unformatted"},
      {135, "Source is a Read-Only DVD, possibly unformatted"},
      {136, "Source is a Recordable (AudioL) CDRom, possibly unformatted"},
      {183, "MAX_PATH was exceeded during the operation."},
      {1026,
       "An unknown error occurred. This is typically due to invalid paths in the source or destination. This error "
       "does not occur on Vista and greater."},
      {65536, "An unspecified error occurred on the destination."},
      {65652, "Destination is a root directory, cannot be renamed"},
  };
  // Known shell codes get their fixed text, so 117 gives the text about the cancelled operation.
  for (const auto& row : kShellErrors)
    if (row.code == res) return rtl::Utf8ToUtf16(row.text);
  // Any other code is looked up as a system error message, and the text is cut to 256 characters.
  WideString text = rtl::Utf8ToUtf16(rtl::SysErrorMessage(unsigned(res)));
  if (text.size() > 256) text.resize(256);
  return text;
}

}  // namespace forall

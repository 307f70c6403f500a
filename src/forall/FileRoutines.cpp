/*
 * Gives the file and folder helpers their system-side work: each takes a UTF-16 path, turns it
 * into the system's byte path with ToSysPath, then calls stat, chmod, futimens and similar, or
 * opens a stream. Failures set the last error, from the errno or an rtl code; some routines raise
 * instead. Times are kept as 100-nanosecond ticks counted from 1601, as file times, and become
 * TDateTime days through the local-time helpers at the top. The wildcard matcher underlies
 * IsFileNameMatch, which BuildFileList applies to each folder entry after StatAt has filtered it
 * by attributes.
 */
#include "forall/FileRoutines.h"

#include "forall/TextRoutines.h"
#include "platform/Registry.h"
#include "rtl/ErrorCodes.h"
#include "rtl/FolderListing.h"
#include "rtl/Streams.h"
#include "rtl/TempFiles.h"
#include "rtl/UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace forall {

namespace {

// ---- time ------------------------------------------------------------------------
// Whole seconds go through the run-time library's local time; the ticks
// within the second ride along unchanged.

constexpr int64_t kTicksPerSecond = 10000000;
// Ticks per second times seconds per day: 10000000 × 86400.
constexpr double kTicksPerDay = 864000000000.0;
constexpr double kFileTimeDayOffset = 109205.0;  // days from 1601-01-01 to 1899-12-30
constexpr int64_t kUnixEpochTicks = 116444736000000000;  // 1970-01-01 as a file time

// Rounds toward minus infinity, unlike "/": FloorDiv(-7, 2) gives -3 from the division, the
// remainder -1 is nonzero and the signs differ, so -4.
int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if (a % b != 0 && ((a < 0) != (b < 0))) --q;
  return q;
}

// A file time outside the calendar the library knows (years 1 to 9999) is
// left as it is rather than failing a listing.
int64_t UtcFileTimeToLocal(int64_t fileTime) {
  // Floor division keeps a time just before 1970 in the earlier second, so the offset found for
  // that second stays right.
  int64_t seconds = FloorDiv(fileTime - kUnixEpochTicks, kTicksPerSecond);
  try {
    int64_t localSeconds = rtl::DateTimeToUnix(rtl::TimeTToDateTime(time_t(seconds)));
    // localSeconds minus seconds is the zone offset for that moment; only whole seconds shift, and
    // the sub-second ticks stay as they were.
    return fileTime + (localSeconds - seconds) * kTicksPerSecond;
  } catch (const rtl::Exception&) {
    return fileTime;
  }
}

// A local wall-clock time can be ambiguous or missing around a change of
// daylight saving; the C library's mktime settles it.
int64_t LocalFileTimeToUtc(int64_t fileTime) {
  int64_t localSeconds = FloorDiv(fileTime - kUnixEpochTicks, kTicksPerSecond);
  try {
    int64_t utc = int64_t(rtl::DateTimeToTimeT(rtl::UnixToDateTime(localSeconds)));
    return fileTime - (localSeconds - utc) * kTicksPerSecond;
  } catch (const rtl::Exception&) {
    return fileTime;
  }
}

// Nanoseconds become 100 ns ticks, so any sub-tick remainder is dropped: tv_sec 0 with tv_nsec 150
// gives the epoch plus 1 tick.
int64_t ToFileTime(const struct statx_timestamp& ts) {
  return int64_t(ts.tv_sec) * kTicksPerSecond + ts.tv_nsec / 100 + kUnixEpochTicks;
}

// Floor division keeps tv_nsec in 0..999999999 before 1970: one tick before the epoch gives tv_sec
// -1 and tv_nsec 999999900.
timespec ToTimespec(int64_t fileTime) {
  int64_t since = fileTime - kUnixEpochTicks;
  int64_t seconds = FloorDiv(since, kTicksPerSecond);
  timespec ts{};
  ts.tv_sec = time_t(seconds);
  ts.tv_nsec = long((since - seconds * kTicksPerSecond) * 100);
  return ts;
}

// ---- entries ------------------------------------------------------------------------

std::string_view LastComponent(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  // Trailing slashes are stripped first, but never the last character, so "a/b/" gives "b", while
  // "/" and "//" both give "/".
  size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos || path.size() == 1 ? path : path.substr(slash + 1);
}

// What StatAt fills: size is 0 for folders, and creation falls back to the write time when the
// file system reports no birth time.
struct EntryInfo {
  int attr = 0;
  unsigned mode = 0;
  int64_t size = 0;
  int64_t creation = 0;
  int64_t access = 0;
  int64_t write = 0;
};

// The entry named at dirFd (or the current folder), following a symbolic
// link; a broken link or a loop of links is described by the link itself.
// On failure sets the last error and returns the errno.
int StatAt(int dirFd, const std::string& name, std::string_view baseName, EntryInfo& info) {
  struct statx sx{};
  const unsigned mask = STATX_BASIC_STATS | STATX_BTIME;
  // The link is followed on the first try; only ENOENT or ELOOP lead to a second look at the link
  // itself, and if that fails too, the first errno is reported.
  if (::statx(dirFd, name.c_str(), AT_STATX_SYNC_AS_STAT, mask, &sx) != 0) {
    int err = errno;
    if ((err != ENOENT && err != ELOOP) ||
        ::statx(dirFd, name.c_str(), AT_STATX_SYNC_AS_STAT | AT_SYMLINK_NOFOLLOW, mask, &sx) != 0) {
      SetLastErrorFromErrno(err, name);
      return err;
    }
  }
  info.mode = sx.stx_mode;
  info.attr = FileAttributesFromMode(sx.stx_mode, baseName);
  info.size = S_ISDIR(sx.stx_mode) ? 0 : int64_t(sx.stx_size);
  info.write = ToFileTime(sx.stx_mtime);
  info.access = ToFileTime(sx.stx_atime);
  info.creation = (sx.stx_mask & STATX_BTIME) ? ToFileTime(sx.stx_btime) : info.write;
  return 0;
}

int StatPath(const std::string& sysPath, EntryInfo& info) {
  return StatAt(AT_FDCWD, sysPath, LastComponent(sysPath), info);
}

// lstat does not follow links, so a broken link still counts as an existing entry here, unlike
// FolderExists, which follows them.
bool EntryExists(const std::string& sysPath) {
  struct stat st{};
  return ::lstat(sysPath.c_str(), &st) == 0;
}

bool EntryExists(std::u16string_view path) {
  std::string sys;
  return ToSysPath(path, sys) && EntryExists(sys);
}

bool FolderExists(const std::string& sysPath) {
  struct stat st{};
  return ::stat(sysPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// ---- attributes --------------------------------------------------------------------

int FileAttributesOf(std::u16string_view path) {
  std::string sys;
  EntryInfo info;
  // -1 when the path cannot be converted or examined.
  if (!ToSysPath(path, sys) || StatPath(sys, info) != 0) return -1;
  return info.attr;
}

bool SetFileAttributesOf(std::u16string_view path, int attributes) {
  std::string sys;
  if (!ToSysPath(path, sys)) return false;
  struct stat st{};
  if (::stat(sys.c_str(), &st) != 0) {
    SetLastErrorFromErrno(errno, sys);
    return false;
  }
  // Only the owner's write bit carries the read-only attribute, and every other attribute is
  // ignored: with faReadOnly, 0644 becomes 0444; without it, 0444 becomes 0644.
  mode_t mode = st.st_mode & 07777;
  mode_t wanted = (attributes & faReadOnly) ? (mode & ~S_IWUSR) : (mode | S_IWUSR);
  // No chmod when nothing changes, so a file the caller does not own can still succeed.
  if (wanted == mode) return true;
  if (::chmod(sys.c_str(), wanted) != 0) {
    SetLastErrorFromErrno(errno, sys);
    return false;
  }
  return true;
}

// ---- file times ----------------------------------------------------------------------

rtl::TDateTime FileTimeToDateTime(int64_t fileTime, bool isLocal) {
  if (!isLocal) fileTime = UtcFileTimeToLocal(fileTime);
  // Example: fileTime = 109205 × kTicksPerDay gives 0.0, the TDateTime zero day.
  return double(fileTime) / kTicksPerDay - kFileTimeDayOffset;
}

int64_t DateTimeToFileTime(rtl::TDateTime dateTime) {
  return int64_t(std::llround((dateTime + kFileTimeDayOffset) * kTicksPerDay));
}

int64_t DateTimeToFileTimeMs(rtl::TDateTime dateTime) {
  constexpr int64_t kMsPerDay = 86400000;
  // 864000000000 / 86400000 = 10000 ticks per millisecond; rounding to whole milliseconds first
  // drops any finer part of dateTime.
  constexpr int64_t kTicksPerMs = int64_t(kTicksPerDay) / kMsPerDay;
  return (std::llround(dateTime * double(kMsPerDay)) + int64_t(kFileTimeDayOffset) * kMsPerDay) * kTicksPerMs;
}

bool SetFileTimeOf(std::u16string_view name, int64_t fileTime, int kind) {
  // A creation time cannot be set here, so this kind fails with ERROR_NOT_SUPPORTED before the
  // file is opened.
  if (kind == ftCreation) {
    rtl::SetLastError(rtl::ERROR_NOT_SUPPORTED);
    return false;
  }
  if (kind != ftLastAccess && kind != ftLastWrite) {
    rtl::SetLastError(rtl::ERROR_INVALID_PARAMETER);
    return false;
  }
  std::string sys;
  if (!ToSysPath(name, sys)) return false;
  try {
    // Opening for writing means a file without write permission fails here, with the last error
    // set by the stream.
    rtl::TFileStream file(sys, rtl::fmOpenWrite | rtl::fmShareDenyWrite);
    timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_OMIT}};
    // futimens reads slot 0 as the access time and slot 1 as the modification time; UTIME_OMIT
    // leaves the other slot unchanged.
    times[kind == ftLastAccess ? 0 : 1] = ToTimespec(LocalFileTimeToUtc(fileTime));
    if (::futimens(file.Handle(), times) != 0) {
      SetLastErrorFromErrno(errno, sys);
      return false;
    }
    return true;
  } catch (const rtl::Exception&) {
    return false;  // the stream has set the last error
  }
}

bool SetFileLastWriteTime(std::u16string_view name, int64_t fileTime) {
  return SetFileTimeOf(name, fileTime, ftLastWrite);
}

bool SetDirTimeOf(std::u16string_view folder, int64_t fileTime, int kind) {
  std::string sys;
  if (!ToSysPath(folder, sys)) return false;
  // The existence check comes before the kind check, so a missing folder reports
  // ERROR_PATH_NOT_FOUND whatever the kind.
  if (!FolderExists(sys)) {
    rtl::SetLastError(rtl::ERROR_PATH_NOT_FOUND);
    return false;
  }
  if (!EnableBackupPrivileges()) return false;
  if (kind == ftCreation) {
    rtl::SetLastError(rtl::ERROR_NOT_SUPPORTED);
    return false;
  }
  if (kind != ftLastAccess && kind != ftLastWrite) {
    rtl::SetLastError(rtl::ERROR_INVALID_PARAMETER);
    return false;
  }
  int fd = ::open(sys.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    SetLastErrorFromErrno(errno, sys);
    return false;
  }
  timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_OMIT}};
  // The value goes to ToTimespec as given, without the LocalFileTimeToUtc step that SetFileTimeOf
  // applies.
  times[kind == ftLastAccess ? 0 : 1] = ToTimespec(fileTime);
  bool ok = ::futimens(fd, times) == 0;
  if (!ok) SetLastErrorFromErrno(errno, sys);
  ::close(fd);
  return ok;
}

bool SetDirCreationTime(std::u16string_view folder, int64_t fileTime) {
  // Passing ftCreation through SetDirTimeOf makes this return false every time:
  // ERROR_PATH_NOT_FOUND for a missing folder, ERROR_NOT_SUPPORTED otherwise.
  return SetDirTimeOf(folder, fileTime, ftCreation);
}

// Always true, so the privilege step in SetDirTimeOf never stops it.
bool EnableBackupPrivileges() { return true; }

// ---- properties --------------------------------------------------------------------------

bool FileAccesseble(std::u16string_view name) {
  std::string sys;
  if (!ToSysPath(name, sys)) return false;
  try {
    // True only when the file can be opened for reading and writing with the exclusive share mode;
    // any failure to open gives false.
    rtl::TFileStream file(sys, rtl::fmOpenReadWrite | rtl::fmShareExclusive);
    return true;
  } catch (const rtl::Exception&) {
    return false;
  }
}

int64_t GetFileSizeByName(std::u16string_view name) {
  std::string sys;
  EntryInfo info;
  // -1 on failure and 0 for a folder, through EntryInfo.
  if (!ToSysPath(name, sys) || StatPath(sys, info) != 0) return -1;
  return info.size;
}

bool FlushFile(std::u16string_view name) {
  std::string sys;
  if (!ToSysPath(name, sys)) return false;
  // Read-write opening means a folder or a file without write permission fails before fsync.
  int fd = ::open(sys.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    SetLastErrorFromErrno(errno, sys);
    return false;
  }
  bool ok = ::fsync(fd) == 0;
  if (!ok) SetLastErrorFromErrno(errno, sys);
  ::close(fd);
  return ok;
}

bool GetFileSearchRec(std::u16string_view name, TSearchRecW& entry) {
  std::string sys;
  EntryInfo info;
  if (!ToSysPath(name, sys) || StatPath(sys, info) != 0) return false;
  // The name is the last component of the system path, so "a/b/" yields "b"; the times stay UTC
  // file times.
  entry.Name = rtl::Utf8ToUtf16(LastComponent(sys));
  entry.Size = info.size;
  entry.Attr = info.attr;
  entry.CreationTime = info.creation;
  entry.LastAccessTime = info.access;
  entry.LastWriteTime = info.write;
  return true;
}

void GetFileSearchRecOrRaise(std::u16string_view name, TSearchRecW& entry) {
  // The last error that ToSysPath or StatAt set becomes the exception.
  if (!GetFileSearchRec(name, entry)) rtl::RaiseLastOSError("GetFileSearchRec", rtl::Utf16ToUtf8(name));
}

void GetFileProperties(std::u16string_view fileName, int64_t& fileSize, rtl::TDateTime& creationTime,
                       rtl::TDateTime& lastAccessTime, rtl::TDateTime& lastWriteTime, bool& isDirectory,
                       bool& isReadOnly, bool& isSysFile, bool& isArchive, bool& isHidden) {
  TSearchRecW entry;
  GetFileSearchRecOrRaise(fileName, entry);
  fileSize = entry.Size;
  // The stored times are UTC, so isLocal false makes them local before the day conversion.
  creationTime = FileTimeToDateTime(entry.CreationTime, false);
  lastAccessTime = FileTimeToDateTime(entry.LastAccessTime, false);
  lastWriteTime = FileTimeToDateTime(entry.LastWriteTime, false);
  isDirectory = entry.Attr & faDirectory;
  isReadOnly = entry.Attr & faReadOnly;
  isSysFile = entry.Attr & faSysFile;
  isArchive = entry.Attr & faArchive;
  isHidden = entry.Attr & faHidden;
}

bool GetFileDate(std::u16string_view fileName, rtl::TDateTime& dt) {
  TSearchRecW entry;
  GetFileSearchRecOrRaise(fileName, entry);
  dt = FileTimeToDateTime(entry.LastWriteTime, false);
  // Never false: a failure raises inside GetFileSearchRecOrRaise.
  return true;
}

bool GetFileCrDate(std::u16string_view fileName, rtl::TDateTime& dt) {
  TSearchRecW entry;
  GetFileSearchRecOrRaise(fileName, entry);
  // When no birth time is reported, this is the last write time, through StatAt.
  dt = FileTimeToDateTime(entry.CreationTime, false);
  return true;
}

// ---- names and folders -------------------------------------------------------------------

WideString GenIncrementFilename(std::u16string_view fileName) {
  // A name that is free is returned unchanged, with no number added.
  if (!EntryExists(fileName)) return WideString(fileName);
  size_t slash = fileName.find_last_of(u'/');
  size_t nameStart = slash == std::u16string_view::npos ? 0 : slash + 1;
  std::u16string_view folder = fileName.substr(0, nameStart);
  std::u16string_view name = fileName.substr(nameStart);
  size_t dot = name.find_last_of(u'.');
  std::u16string_view ext = dot == std::u16string_view::npos ? std::u16string_view() : name.substr(dot);
  // Trailing digits are stripped so counting restarts from the base: "/d/report12.txt" tries
  // "/d/report.txt", then "/d/report1.txt", "/d/report2.txt" and so on.
  std::u16string_view base = name.substr(0, name.size() - ext.size());
  while (!base.empty() && base.back() >= u'0' && base.back() <= u'9') base.remove_suffix(1);

  WideString candidate = WideString(folder) + WideString(base) + WideString(ext);
  // An empty base, as in "123.txt" or ".bashrc", skips the bare candidate, so the first try is
  // "1.txt" or "1.bashrc".
  if (!base.empty() && !EntryExists(candidate)) return candidate;
  for (long long n = 1; n < LLONG_MAX; ++n) {
    candidate = WideString(folder) + WideString(base) + rtl::Utf8ToUtf16(std::to_string(n)) + WideString(ext);
    if (!EntryExists(candidate)) break;
  }
  return candidate;
}

WideString RemoveFileExt(std::u16string_view name) {
  size_t dot = name.find_last_of(u'.');
  // A dot followed later by a slash belongs to a folder: "a.b/c" stays as it is, while
  // "dir/file.txt" gives "dir/file".
  if (dot == std::u16string_view::npos || name.find(u'/', dot) != std::u16string_view::npos) return WideString(name);
  return WideString(name.substr(0, dot));
}

WideString WideExtractFileNameNoExt(std::u16string_view path) {
  size_t slash = path.find_last_of(u'/');
  return RemoveFileExt(slash == std::u16string_view::npos ? path : path.substr(slash + 1));
}

WideString AddBackSlash(std::u16string_view dir) {
  WideString r(dir);
  // An empty path stays empty; WidePathAddSeparator turns it into "/".
  if (!r.empty() && r.back() != u'/') r += u'/';
  return r;
}

WideString RemoveBackSlash(std::u16string_view dir) {
  // A lone "/" is kept; RemoveTrailingSlash would turn it into an empty string.
  if (dir.size() > 1 && dir.back() == u'/') dir.remove_suffix(1);
  return WideString(dir);
}

WideString AddTrailingSlash(std::u16string_view path) {
  WideString r(path);
  if (!r.empty() && r.back() != u'/') r += u'/';
  return r;
}

WideString RemoveTrailingSlash(std::u16string_view path) {
  if (!path.empty() && path.back() == u'/') path.remove_suffix(1);
  return WideString(path);
}

bool HasTrailingSlash(std::u16string_view path, int index) {
  // index is 1-based: it checks the character just before position index, and index 0 or past the
  // end gives false.
  return index >= 1 && size_t(index) <= path.size() && path[size_t(index) - 1] == u'/';
}

WideString WidePathAddSeparator(std::u16string_view path) {
  WideString r(path);
  if (r.empty() || r.back() != u'/') r += u'/';
  return r;
}

WideString MakeValidFileName(std::u16string_view name) {
  WideString r(name);
  for (auto& c : r)
    if (std::u16string_view(u"\\/:*?\"<>|").find(c) != std::u16string_view::npos) c = u'_';
  return r;
}

WideString RemoveInvalidFileChars(std::u16string_view name) {
  WideString r;
  r.reserve(name.size());
  for (char16_t c : name)
    if (std::u16string_view(u"/\\:*?\u00AB<>|\"").find(c) == std::u16string_view::npos) r += c;
  return r;
}

WideString WideGetTempFileName(std::u16string_view folder, std::u16string_view prefix) {
  WideString dir(folder);
  if (dir.empty()) dir = rtl::FileNameToUtf16(rtl::TempFolder());
  // Only the first three characters of the prefix are used.
  std::u16string_view short3 = prefix.substr(0, 3);
  if (short3.find(u'/') != std::u16string_view::npos) {
    rtl::SetLastError(rtl::ERROR_INVALID_NAME);
    return {};
  }
  std::string sys;
  if (!ToSysPath(AddBackSlash(dir) + WideString(short3) + u"XXXXXX.tmp", sys)) return {};
  std::vector<char> buffer(sys.begin(), sys.end());
  buffer.push_back('\0');
  // mkstemps replaces the six "X"s and keeps the 4-character ".tmp" suffix, creating the file
  // exclusively; it is closed right away but stays on disk with its name reserved.
  int fd = ::mkstemps(buffer.data(), 4);
  if (fd < 0) {
    SetLastErrorFromErrno(errno, sys);
    return {};
  }
  ::close(fd);
  return rtl::FileNameToUtf16(buffer.data());
}

// ---- wildcards -----------------------------------------------------------------------------

bool WideStrMatches(std::u16string_view pattern, std::u16string_view text, int index) {
  // The empty pattern raises an exception, and "*" matches any text, the empty one too; empty text
  // matches only "*", so "**" against "" is false.
  if (pattern.empty()) throw rtl::Exception("Search string cannot be blank");
  if (pattern == u"*" || text.empty()) return pattern == u"*";
  // index is 1-based, and matching runs from there to the end of the text, so the whole remainder
  // must match.
  if (index < 1 || size_t(index) > text.size()) throw rtl::Exception("Argument out of range");

  // Greedy scan that returns to the last "*" on a mismatch: each "*" only
  // ever moves forward, so the work is bounded by pattern × text.
  size_t p = 0, s = size_t(index) - 1;
  size_t star = std::u16string_view::npos, resume = 0;
  while (s < text.size()) {
    if (p < pattern.size() && pattern[p] == u'*') {
      star = p++;
      resume = s;
    } else if (p < pattern.size() && (pattern[p] == u'?' || pattern[p] == text[s])) {
      ++p;
      ++s;
    } else if (star != std::u16string_view::npos) {
      // Example: "a*c" against "abcc". After "a", the star records resume 1; "c" fails on "b", so
      // resume becomes 2; "c" matches, but text remains, so the star retries from 3 and "c"
      // matches the last character: true.
      p = star + 1;
      s = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == u'*') ++p;
  return p == pattern.size();
}

bool IsTextMatchW(std::u16string_view substr, std::u16string_view s, int index, bool caseSensitive) {
  if (caseSensitive) return WideStrMatches(substr, s, index);
  // Case-insensitive matching uppercases both sides character by character before matching.
  return WideStrMatches(UpperCaseByChar(substr), UpperCaseByChar(s), index);
}

bool IsFileNameMatch(std::u16string_view name, std::u16string_view mask, bool caseSensitive) {
  // These masks return before the matcher, which also avoids its exception on an empty mask; "*.*"
  // therefore takes names without a dot too.
  if (mask.empty() || mask == u"*" || mask == u"*.*") return true;
  return IsTextMatchW(mask, name, 1, caseSensitive);
}

WideString WideStrAfter(std::u16string_view sub, std::u16string_view text) {
  int pos = WidePos(sub, text);
  if (pos == 0) return {};
  // WidePos is 1-based with 0 for not found: "=" in "a=b" gives 2, so the result is "b".
  return WideString(text.substr(size_t(pos) - 1 + sub.size()));
}

void WideStrToken(WideString& text, char16_t separator, WideString& token) {
  size_t at = text.find(separator);
  if (at == WideString::npos) {
    // Without the separator, the whole text becomes the token and text is left empty: "a,b" gives
    // token "a" and text "b"; then "b" gives token "b" and "".
    token = std::move(text);
    text.clear();
    return;
  }
  token = text.substr(0, at);
  text.erase(0, at + 1);
}

void WideStrToStrings(std::u16string_view text, char16_t separator, rtl::TWideStringList& list) {
  list.BeginUpdate();
  list.Clear();
  if (!text.empty()) {
    size_t start = 0;
    for (;;) {
      size_t at = text.find(separator, start);
      // Empty fields are kept: "a,,b" gives "a", "", "b", and a trailing separator adds a final
      // empty string; empty text leaves the list empty.
      list.Add(WideString(text.substr(start, at == std::u16string_view::npos ? at : at - start)));
      if (at == std::u16string_view::npos) break;
      start = at + 1;
    }
  }
  list.EndUpdate();
}

// ---- listings ----------------------------------------------------------------------------

bool BuildFileList(std::u16string_view path, int attr, rtl::TWideStringList* list) {
  if (list == nullptr) throw EAssertionFailed("Assertion failure (StProcs)");

  size_t slash = path.find_last_of(u'/');
  // Everything up to the last slash is the folder; the rest is a ";"-separated list of masks.
  std::u16string_view folder = slash == std::u16string_view::npos ? std::u16string_view() : path.substr(0, slash + 1);
  std::u16string_view maskText = path.substr(folder.size());
  std::vector<std::u16string_view> masks;
  for (size_t start = 0; start <= maskText.size();) {
    size_t at = maskText.find(u';', start);
    if (at == std::u16string_view::npos) at = maskText.size();
    // Empty pieces, as in "*.txt;;*.log", are dropped, and no mask at all becomes one empty mask,
    // which takes every name.
    if (at > start) masks.push_back(maskText.substr(start, at - start));
    start = at + 1;
  }
  if (masks.empty()) masks.push_back(u"");

  std::string sysFolder;
  if (!ToSysPath(folder, sysFolder)) return false;
  // No folder part means the current folder.
  if (sysFolder.empty()) sysFolder.assign(1, '.');
  rtl::UniqueFd dir(::open(sysFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  std::vector<rtl::FolderEntry> entries;
  // If the folder opens but listing fails partway, the entries already read are still filtered
  // below, and the result is false with that error kept.
  const int err = dir.Valid() ? rtl::ListFolderAt(dir.Get(), entries) : errno;
  if (err != 0) {
    SetLastErrorFromErrno(err, sysFolder);
    if (!dir.Valid()) return false;
  }
  const bool complete = err == 0;
  const int wanted = attr & faAnyFile;
  for (const rtl::FolderEntry& e : entries) {
    EntryInfo info;
    // The link is followed here, so a link to a folder is filtered by the folder's attributes.
    if (StatAt(dir.Get(), e.sysName, e.sysName, info) != 0) continue;  // gone meanwhile
    // An entry is dropped when it has any faAnyFile attribute that attr does not ask for: without
    // faDirectory, folders are left out.
    if ((info.attr & faAnyFile & ~wanted) != 0) continue;
    // The name as the file-name form carries it, so that it reaches the
    // same file when the script passes it back.
    for (auto mask : masks)
      if (IsFileNameMatch(e.name, mask, false)) {
        list->Add(e.name);
        break;
      }
  }
  // A complete walk ends with ERROR_NO_MORE_FILES as the last error, even when names were added.
  if (complete) rtl::SetLastError(rtl::ERROR_NO_MORE_FILES);
  return complete;
}

// ---- system lists ------------------------------------------------------------------------

bool BuildEventList(rtl::TWideStringList& list) {
  // Cleared first, so a key that cannot be opened leaves the list empty.
  list.Clear();
  platform::TRegistry registry(platform::KEY_READ);
  registry.SetRootKey(platform::HKEY_LOCAL_MACHINE);
  if (!registry.OpenKeyReadOnly(u"SYSTEM\\CurrentControlSet\\Services\\EventLog")) return false;
  registry.GetKeyNames(list);
  return true;
}

}  // namespace forall

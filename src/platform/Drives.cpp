/*
 * Maps drive letters to paths through a table of 26 entries filled from a setting, and answers
 * questions about the file system under a path by parsing /proc/self/mountinfo and calling stat,
 * statvfs, sysfs reads and CD ioctls. Resolve turns letter names into paths. MountOf picks the
 * mount holding a path, and MountDriveType, VolumeOf and LabelOfDevice read its type, flags and
 * label from it. DriveTypeOf and CdDeviceOf start from a letter, take a block-device path as the
 * device itself and otherwise go through MountOf.
 */
#include "platform/Drives.h"

#include "rtl/ErrorCodes.h"
#include "rtl/FolderListing.h"
#include "rtl/Text.h"

#include <fcntl.h>
#include <linux/cdrom.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace platform {

namespace {

int LetterIndex(char16_t letter) {
  char16_t up = rtl::AsciiUpper(letter);
  // Index 0 to 25 for an ASCII letter in either case, -1 for anything else; u'd' gives 3.
  return up >= u'A' && up <= u'Z' ? int(up - u'A') : -1;
}

std::string RealPath(const std::string& path) {
  char buffer[PATH_MAX];
  // An empty string stands for failure, as when the path does not exist, and callers test for it.
  return ::realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}

bool IsBlockDevice(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode);
}

// mountinfo escapes blanks, tabs, newlines and backslashes as \ooo.
std::string UnescapeOctal(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // Only a backslash followed by three octal digits, the first one 0 to 3 so that the value fits
    // a byte, is decoded; "\040" gives a blank, and any other backslash is copied as it stands.
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '3' && s[i + 2] >= '0' && s[i + 2] <= '7' &&
        s[i + 3] >= '0' && s[i + 3] <= '7') {
      out += char((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

// udev escapes by-label names as \xHH.
std::string UnescapeHex(std::string_view s) {
  auto hex = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // "\x20" gives a blank; a backslash without "x" and two hex digits after it is kept literally.
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x' && hex(s[i + 2]) >= 0 && hex(s[i + 3]) >= 0) {
      out += char(hex(s[i + 2]) * 16 + hex(s[i + 3]));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string ReadSmallFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  // A file that cannot be opened reads as empty, which callers take as no data.
  text << in.rdbuf();
  return text.str();
}

bool IsUnder(std::string_view path, std::string_view mountPoint) {
  if (mountPoint == "/") return true;
  // The root mount holds every path; any other mount point must end at a separator in the path, so
  // /mnt/a holds /mnt/a/b but not /mnt/ab.
  return path.substr(0, mountPoint.size()) == mountPoint &&
         (path.size() == mountPoint.size() || path[mountPoint.size()] == '/');
}

bool OneOf(std::string_view s, std::initializer_list<std::string_view> names) {
  for (std::string_view n : names)
    if (s == n) return true;
  return false;
}

// The kernel answers CDROM_GET_CAPABILITY only for CD drives.
bool AnswersAsCd(const std::string& device) {
  int fd = ::open(device.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  // A device that cannot be opened counts as not a CD drive.
  if (fd < 0) return false;
  bool cd = ::ioctl(fd, CDROM_GET_CAPABILITY, 0) >= 0;
  ::close(fd);
  return cd;
}

bool CdControl(const std::string& device, unsigned long request, unsigned long argument) {
  int fd = ::open(device.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // The errno of the failed open or ioctl is stored as the last error, translated by
    // rtl::ErrnoToWinError, so a caller can report it after the false result.
    rtl::SetLastError(rtl::ErrnoToWinError(errno));
    return false;
  }
  bool ok = ::ioctl(fd, request, argument) >= 0;
  if (!ok) rtl::SetLastError(rtl::ErrnoToWinError(errno));
  ::close(fd);
  return ok;
}

}  // namespace

// ---- the table ---------------------------------------------------------------------------

void DriveTable::Set(char16_t letter, std::string path) {
  int i = LetterIndex(letter);
  // Letters outside A to Z are ignored; setting an empty path takes the letter out, since Find and
  // Letters skip empty entries.
  if (i >= 0) paths_[size_t(i)] = std::move(path);
}

const std::string* DriveTable::Find(char16_t letter) const {
  int i = LetterIndex(letter);
  return i >= 0 && !paths_[size_t(i)].empty() ? &paths_[size_t(i)] : nullptr;
}

std::vector<char> DriveTable::Letters() const {
  std::vector<char> letters;
  for (size_t i = 0; i < paths_.size(); ++i)
    if (!paths_[i].empty()) letters.push_back(char('A' + i));
  return letters;
}

std::optional<std::string> DriveTable::Resolve(std::u16string_view name) const {
  if (!name.empty() && name[0] == u'/') {
    // A name starting with '/' is the path itself; an embedded NUL is refused, because the UTF-8
    // path would end early there once passed as a C string.
    if (name.find(u'\0') != std::u16string_view::npos) return std::nullopt;
    return rtl::Utf16ToUtf8(name);
  }
  if (name.empty() || LetterIndex(name[0]) < 0) return std::nullopt;
  const std::string* path = Find(name[0]);
  if (!path) return std::nullopt;
  std::u16string_view rest = name.substr(1);
  if (rest.empty()) return *path;
  // A letter followed by anything but a colon, such as "Dx", is no drive name.
  if (rest[0] != u':') return std::nullopt;
  rest.remove_prefix(1);
  if (rest.empty()) return *path;
  // "D:rest" without a separator after the colon is refused.
  if (rest[0] != u'\\' && rest[0] != u'/') return std::nullopt;
  while (!rest.empty() && (rest[0] == u'\\' || rest[0] == u'/')) rest.remove_prefix(1);
  if (rest.empty()) return *path;
  if (rest.find(u'\0') != std::u16string_view::npos) return std::nullopt;
  // With D=/srv/data, "D:\\dir\\f.txt" leaves "\\dir\\f.txt" after the colon, loses its leading
  // separators, has its backslashes turned into slashes and resolves to /srv/data/dir/f.txt.
  std::string tail = rtl::Utf16ToUtf8(rest);
  for (char& c : tail)
    if (c == '\\') c = '/';
  // With C=/ the path already ends in a slash, so "C:\\tmp" gives /tmp rather than //tmp.
  return *path + (path->back() == '/' ? "" : "/") + tail;
}

DriveTable DriveTable::FromSetting(std::string_view setting) {
  DriveTable table;
  // C is set first, so an entry for C in the setting replaces it.
  table.Set(u'C', "/");
  while (!setting.empty()) {
    size_t end = setting.find(';');
    std::string_view entry = setting.substr(0, end);
    setting = end == std::string_view::npos ? std::string_view() : setting.substr(end + 1);
    size_t eq = entry.find('=');
    // Empty entries left by doubled or trailing semicolons have no '=' and are skipped here.
    if (eq == std::string_view::npos) continue;
    std::string_view letter = entry.substr(0, eq);
    // "D:=/mnt" is taken just as "D=/mnt" is.
    if (letter.size() == 2 && letter[1] == ':') letter.remove_suffix(1);
    std::string_view path = entry.substr(eq + 1);
    // Only absolute paths are taken; "D=data" or "DD=/x" is skipped.
    if (letter.size() != 1 || LetterIndex(char16_t(letter[0])) < 0 || path.empty() || path[0] != '/') continue;
    table.Set(char16_t(letter[0]), std::string(path));
  }
  return table;
}

const DriveTable& Drives() {
  // The table is built once, on the first call; later changes to the environment are not seen.
  static const DriveTable table = [] {
    const char* setting = std::getenv("CORVANTA_DRIVES");
    return DriveTable::FromSetting(setting ? setting : "");
  }();
  return table;
}

// ---- mounts --------------------------------------------------------------------------------

// id parent major:minor root mount-point options [optional fields] - type source super-options
std::vector<MountEntry> ParseMountInfo(std::string_view text) {
  std::vector<MountEntry> mounts;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    std::vector<std::string_view> fields;
    while (!line.empty()) {
      size_t blank = line.find(' ');
      // A blank at the start of the rest (a doubled blank) adds no empty field, so runs of blanks
      // count as one separator.
      if (blank != 0) fields.push_back(line.substr(0, blank));
      if (blank == std::string_view::npos) break;
      line.remove_prefix(blank + 1);
    }
    // The optional fields begin at field 6 and end at the lone "-"; the file system type and the
    // source are the two fields after it.
    size_t dash = 6;
    while (dash < fields.size() && fields[dash] != "-") ++dash;
    // A line without a dash leaves dash at fields.size() and is skipped, as is one with fewer than
    // two fields after the dash.
    if (fields.size() < 6 || dash + 2 >= fields.size()) continue;
    MountEntry m;
    std::string devNumbers(fields[2]);
    // "8:1" gives major 8 and minor 1; a line whose third field is not two numbers is skipped.
    if (std::sscanf(devNumbers.c_str(), "%u:%u", &m.major, &m.minor) != 2) continue;
    m.id = std::atoi(std::string(fields[0]).c_str());
    m.mountPoint = UnescapeOctal(fields[4]);
    m.fsType = UnescapeOctal(fields[dash + 1]);
    m.source = UnescapeOctal(fields[dash + 2]);
    mounts.push_back(std::move(m));
  }
  return mounts;
}

std::optional<MountEntry> MountOf(const std::string& path) {
  std::string real = RealPath(path);
  if (real.empty()) return std::nullopt;
  struct stat st{};
  if (::stat(real.c_str(), &st) != 0) return std::nullopt;
  // The deepest mount point above the path, the later of equal ones (it
  // covers the earlier); one on the path's own device comes first, so a
  // mount hidden by a later one is not taken for it.
  std::vector<MountEntry> mounts = ParseMountInfo(ReadSmallFile("/proc/self/mountinfo"));
  const MountEntry* best = nullptr;
  bool bestSame = false;
  for (const MountEntry& m : mounts) {
    if (!IsUnder(real, m.mountPoint)) continue;
    bool same = m.major == major(st.st_dev) && m.minor == minor(st.st_dev);
    // For a path on device 8:1 under "/" (device 0:20) and "/data" (8:1), "/data" wins for its
    // device even when a deeper mount point on another device also matches; between two of equal
    // standing, a longer point wins, and so does a later one of the same length.
    if (!best || (same && !bestSame) || (same == bestSame && m.mountPoint.size() >= best->mountPoint.size())) {
      best = &m;
      bestSame = same;
    }
  }
  if (!best) return std::nullopt;
  return *best;
}

std::optional<std::string> MountPointOfDevice(const std::string& device) {
  std::string real = RealPath(device);
  if (real.empty()) return std::nullopt;
  for (const MountEntry& m : ParseMountInfo(ReadSmallFile("/proc/self/mountinfo")))
    if (m.source == real || (m.source.rfind("/dev/", 0) == 0 && RealPath(m.source) == real)) return m.mountPoint;
  return std::nullopt;
}

int MountDriveType(const MountEntry& mount) {
  // A source under /dev/sr counts as a CD whatever file system is on it.
  if (OneOf(mount.fsType, {"iso9660", "udf"}) || mount.source.rfind("/dev/sr", 0) == 0) return DRIVE_CDROM;
  if (OneOf(mount.fsType, {"tmpfs", "ramfs"})) return DRIVE_RAMDISK;
  if (OneOf(mount.fsType, {"nfs", "nfs4", "cifs", "smb3", "smbfs", "9p", "afs", "ceph", "glusterfs", "davfs",
                           "fuse.sshfs", "fuse.glusterfs", "fuse.davfs2"}))
    return DRIVE_REMOTE;
  // Major 0 has no block device whose removable flag could be read, so such a mount stays fixed
  // unless one of the type checks above matched it.
  if (mount.major != 0) {
    // A partition's removable flag sits on its disk, one folder up.
    std::string dev = "/sys/dev/block/" + std::to_string(mount.major) + ":" + std::to_string(mount.minor);
    std::string flag = ReadSmallFile(dev + "/removable");
    if (flag.empty() && ::access((dev + "/partition").c_str(), F_OK) == 0) flag = ReadSmallFile(dev + "/../removable");
    // Only an empty read falls back to the disk's flag; a flag that does not start with '1' counts
    // as fixed.
    if (!flag.empty() && flag[0] == '1') return DRIVE_REMOVABLE;
  }
  return DRIVE_FIXED;
}

// ---- drives --------------------------------------------------------------------------------

int DriveTypeOf(const DriveTable& table, char16_t letter) {
  const std::string* path = table.Find(letter);
  if (!path) return DRIVE_NO_ROOT_DIR;
  struct stat st{};
  if (::stat(path->c_str(), &st) != 0) return DRIVE_NO_ROOT_DIR;
  // A block-device path has no mount to inspect, so it is typed by probing: a CD drive, or else
  // removable.
  if (S_ISBLK(st.st_mode)) return AnswersAsCd(*path) ? DRIVE_CDROM : DRIVE_REMOVABLE;
  std::optional<MountEntry> mount = MountOf(*path);
  // No mount for the path gives 0, as when mountinfo could not be read.
  return mount ? MountDriveType(*mount) : DRIVE_UNKNOWN;
}

std::optional<std::string> CdDeviceOf(const DriveTable& table, char16_t letter) {
  const std::string* path = table.Find(letter);
  if (!path) return std::nullopt;
  std::string device;
  if (IsBlockDevice(*path)) {
    device = *path;
  } else if (std::optional<MountEntry> mount = MountOf(*path); mount && IsBlockDevice(mount->source)) {
    device = mount->source;
  }
  if (device.empty() || !AnswersAsCd(device)) return std::nullopt;
  return device;
}

bool CdEject(const std::string& device, bool open) { return CdControl(device, open ? CDROMEJECT : CDROMCLOSETRAY, 0); }

bool CdLockDoor(const std::string& device, bool locked) { return CdControl(device, CDROM_LOCKDOOR, locked ? 1 : 0); }

std::optional<VolumeInfo> VolumeOf(const std::string& path) {
  std::optional<MountEntry> mount = MountOf(path);
  struct statvfs vfs{};
  // statvfs runs on the given path, not on the mount point, and both it and MountOf must succeed.
  if (!mount || ::statvfs(path.c_str(), &vfs) != 0) return std::nullopt;
  VolumeInfo info;
  info.fileSystem = mount->fsType;
  // Only sources under /dev can be linked from the label folder; other mounts keep an empty label.
  if (mount->source.rfind("/dev/", 0) == 0) info.label = LabelOfDevice("/dev/disk/by-label", mount->source);
  // The file system id is folded to 32 bits by XOR of its halves: 0x0000000100000002 becomes
  // 0x0000000100000003, cut to 3.
  info.serial = uint32_t(uint64_t(vfs.f_fsid) ^ (uint64_t(vfs.f_fsid) >> 32));
  info.flags = FILE_CASE_PRESERVED_NAMES | FILE_UNICODE_ON_DISK;
  // vfat, msdos and exfat are taken as case-insensitive; every other type gets case-sensitive
  // search.
  if (!OneOf(mount->fsType, {"vfat", "msdos", "exfat"})) info.flags |= FILE_CASE_SENSITIVE_SEARCH;
  if (vfs.f_flag & ST_RDONLY) info.flags |= FILE_READ_ONLY_VOLUME;
  return info;
}

std::string LabelOfDevice(const std::string& byLabelFolder, const std::string& device) {
  std::string target = RealPath(device);
  if (target.empty()) return {};
  // A folder that cannot be read gives no label, as a device without one.
  std::vector<rtl::FolderEntry> entries;
  rtl::ListFolder(byLabelFolder, entries);
  for (const rtl::FolderEntry& e : entries)
    if (RealPath(byLabelFolder + "/" + e.sysName) == target) return UnescapeHex(e.sysName);
  return {};
}

std::optional<VolumeSpace> SpaceOf(const std::string& path) {
  struct statvfs vfs{};
  if (::statvfs(path.c_str(), &vfs) != 0) {
    rtl::SetLastError(rtl::ErrnoToWinError(errno));
    return std::nullopt;
  }
  VolumeSpace space;
  space.total = int64_t(uint64_t(vfs.f_blocks) * vfs.f_frsize);
  // Sizes are block counts times the fragment size; f_bavail leaves out blocks kept for the
  // superuser, so freeToCaller can be below the free total.
  space.freeToCaller = int64_t(uint64_t(vfs.f_bavail) * vfs.f_frsize);
  return space;
}

}  // namespace platform

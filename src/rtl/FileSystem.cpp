#include "rtl/FileSystem.h"

#include "rtl/ErrorCodes.h"
#include "rtl/Text.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>

namespace rtl {

namespace {

bool FolderExists(const std::string& sysPath) {
  struct stat st{};
  return ::stat(sysPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

bool ToSysPath(std::u16string_view path, std::string& sysPath) {
  sysPath.clear();
  if (path.find(u'\0') != std::u16string_view::npos || !AppendFileName(sysPath, path)) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  return true;
}

std::string SysPathOrRaise(std::u16string_view path) {
  std::string sys;
  if (!ToSysPath(path, sys)) RaiseLastOSError({}, Utf16ToUtf8(path));
  return sys;
}

// Scripts show the difference between a missing folder and a missing file.
void SetLastErrorFromErrno(int err, const std::string& sysPath) {
  unsigned code = ErrnoToWinError(err);
  if (err == ENOENT) {
    std::string parent;
    size_t slash = sysPath.find_last_of('/');
    if (slash != std::string::npos) parent = slash == 0 ? "/" : sysPath.substr(0, slash);
    struct stat st{};
    if (!parent.empty() && (::stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) code = ERROR_PATH_NOT_FOUND;
  }
  SetLastError(code);
}

int FileAttributesFromMode(unsigned mode, std::string_view name) {
  int attr = 0;
  if (S_ISDIR(mode))
    attr |= faDirectory;
  else if (S_ISREG(mode))
    attr |= faArchive;
  // A link's own mode says nothing about who may write through it.
  if (!S_ISLNK(mode) && (mode & S_IWUSR) == 0) attr |= faReadOnly;
  if (!name.empty() && name[0] == '.' && name != "." && name != "..") attr |= faHidden;
  return attr;
}

bool IsDirectory(std::u16string_view fileName) {
  std::string sys;
  if (!ToSysPath(fileName, sys)) return false;
  struct stat st{};
  if (::stat(sys.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  int err = errno;
  // A broken link, or a loop of links, is an entry of its own.
  if ((err == ENOENT || err == ELOOP) && ::lstat(sys.c_str(), &st) == 0) return false;
  SetLastErrorFromErrno(err, sys);
  return false;
}

bool ForceDirectories(std::u16string_view dir) {
  if (dir.empty()) return false;
  if (dir.size() > 1 && dir.back() == u'/') dir.remove_suffix(1);
  // A drive letter alone: drives map to folders that exist.
  if (dir.size() == 2 && dir[1] == u':' && ((dir[0] | 0x20) >= u'a' && (dir[0] | 0x20) <= u'z')) return true;
  std::string sys;
  if (!ToSysPath(dir, sys)) return false;
  if (FolderExists(sys)) return true;
  size_t slash = dir.find_last_of(u'/');
  std::u16string_view parent;
  if (slash != std::u16string_view::npos) parent = slash == 0 ? dir.substr(0, 1) : dir.substr(0, slash);
  if (parent == dir) return true;
  if (!parent.empty()) ForceDirectories(parent);
  if (::mkdir(sys.c_str(), 0777) == 0) return true;
  int err = errno;
  if (err == EEXIST && FolderExists(sys)) return true;  // made by someone else meanwhile
  SetLastErrorFromErrno(err, sys);
  return false;
}

std::string TempNameBeside(std::string_view path, std::string_view suffix) {
  const size_t nameAt = path.rfind('/') + 1;  // 0 without a folder
  const size_t room = size_t(NAME_MAX) - std::min(suffix.size(), size_t(NAME_MAX));
  const size_t length = path.size() - nameAt;
  size_t keep = std::min(length, room);
  // A cut inside a character leaves a byte that stands for none; a name
  // that is not UTF-8 is cut at most three bytes short of the room.
  auto continues = [&](size_t at) { return (static_cast<unsigned char>(path[nameAt + at]) & 0xC0) == 0x80; };
  for (int i = 0; i < 3 && keep < length && keep > 0 && continues(keep); ++i) --keep;
  std::string name(path.substr(0, nameAt + keep));
  name += suffix;
  return name;
}

unsigned RightsForCopy(unsigned mode) {
  // Read, not set and restored: umask() would change it for every thread
  // for a moment.
  std::ifstream status("/proc/self/status");
  std::string line;
  unsigned mask = 022;
  while (std::getline(status, line))
    if (line.compare(0, 6, "Umask:") == 0) {
      mask = unsigned(std::strtoul(line.c_str() + 6, nullptr, 8));
      break;
    }
  return mode & 0777 & ~mask;
}

}  // namespace rtl

#include "rtl/FolderListing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace rtl {

namespace {

// Reads the open directory stream to its end and closes it.
int ReadAll(DIR* dir, std::vector<FolderEntry>& entries) {
  int err = 0;
  for (;;) {
    errno = 0;
    dirent* e = ::readdir(dir);
    if (e == nullptr) {
      // readdir tells its end from its failure only through errno.
      err = errno;
      break;
    }
    std::string_view name(e->d_name);
    if (name == "." || name == "..") continue;
    entries.push_back({std::string(name), FileNameToUtf16(name), e->d_type});
  }
  ::closedir(dir);
  return err;
}

}  // namespace

int ListFolder(const std::string& sysFolder, std::vector<FolderEntry>& entries) {
  DIR* dir = ::opendir(sysFolder.empty() ? "." : sysFolder.c_str());
  if (dir == nullptr) return errno;
  return ReadAll(dir, entries);
}

int ListFolderAt(int dirFd, std::vector<FolderEntry>& entries) {
  // A stream made from dirFd itself would close it with the stream.
  int copy = ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return errno;
  DIR* dir = ::fdopendir(copy);
  if (dir == nullptr) {
    int err = errno;
    ::close(copy);
    return err;
  }
  // The copy shares its position with dirFd, which may have been read before.
  ::rewinddir(dir);
  return ReadAll(dir, entries);
}

bool IsRegularFile(const std::string& sysFolder, const FolderEntry& entry) {
  if (entry.type == DT_REG) return true;
  if (entry.type != DT_LNK && entry.type != DT_UNKNOWN) return false;
  struct stat st {};
  const std::string path = (sysFolder.empty() ? std::string(".") : sysFolder) + "/" + entry.sysName;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace rtl

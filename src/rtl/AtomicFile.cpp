#include "rtl/AtomicFile.h"

#include "rtl/Exceptions.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

namespace rtl {

namespace {

std::string DirOf(const std::string& path) {
  auto p = path.find_last_of('/');
  if (p == std::string::npos) return ".";
  if (p == 0) return "/";
  return path.substr(0, p);
}

bool WriteAll(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= size_t(n);
  }
  return true;
}

void WriteAtomic(const std::string& path, std::string_view bytes, const mode_t* mode) {
  std::random_device rd;
  std::string tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%08x.tmp", unsigned(rd()));
    tmp = path + suffix;
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode ? *mode : 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0)
    throw EFCreateError("Cannot create file \"" + path + "\". " + std::strerror(errno));

  // Keep the permissions of the file being replaced, unless told otherwise.
  struct stat st {};
  if (mode)
    ::fchmod(fd, *mode);
  else if (::stat(path.c_str(), &st) == 0)
    ::fchmod(fd, st.st_mode & 07777);

  if (!WriteAll(fd, bytes) || ::fsync(fd) != 0) {
    int err = errno;
    ::close(fd);
    ::unlink(tmp.c_str());
    throw EFCreateError("Cannot create file \"" + path + "\". " + std::strerror(err));
  }
  ::close(fd);
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    throw EOSError("Cannot rename \"" + tmp + "\" to \"" + path + "\". " + std::strerror(err), unsigned(err));
  }
  // Make the rename itself durable.
  int dfd = ::open(DirOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

}  // namespace

void WriteFileAtomic(const std::string& path, std::string_view bytes) { WriteAtomic(path, bytes, nullptr); }

void WriteFileAtomic(const std::string& path, std::string_view bytes, mode_t mode) {
  WriteAtomic(path, bytes, &mode);
}

std::string ReadFileBytes(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw EFOpenError("Cannot open file \"" + path + "\". " + std::strerror(errno));
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      throw EFOpenError("Cannot open file \"" + path + "\". " + std::strerror(err));
    }
    if (n == 0) break;
    out.append(buf, size_t(n));
  }
  ::close(fd);
  return out;
}

}  // namespace rtl

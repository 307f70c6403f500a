#include "platform/NamedObjects.h"

#include "rtl/ErrorCodes.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace platform {

namespace {

constexpr size_t kMaxFileName = 255;

[[noreturn]] void RaiseCode(unsigned code, const char* call, const std::string& path) {
  rtl::SetLastError(code);
  throw rtl::EOSCallError(rtl::SysErrorMessage(code), code, call, path);
}

[[noreturn]] void RaiseErrno(int err, const char* call, const std::string& path) {
  RaiseCode(rtl::ErrnoToWinError(err), call, path);
}

std::string EscapeName(std::u16string_view name) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : rtl::Utf16ToUtf8(name)) {
    if (c < 0x20 || c == 0x7F || c == '%' || c == '/' || c == '\\') {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += char(c);
    }
  }
  return out;
}

// Descriptors of the single-instance objects this process holds; they stay
// open until the process ends.
std::mutex gHeldMutex;
std::vector<int> gHeld;

}  // namespace

std::string NamedObjectsFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string dir = (runtime && runtime[0] == '/') ? std::string(runtime) + "/corvanta"
                                                   : "/tmp/corvanta-" + std::to_string(::geteuid());
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) RaiseErrno(errno, "mkdir", dir);
  // Whatever was there already must be our own private folder, not a link
  // or a folder someone else made for us.
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) RaiseErrno(errno, "lstat", dir);
  if (!S_ISDIR(st.st_mode)) RaiseErrno(ENOTDIR, "lstat", dir);
  if (st.st_uid != ::geteuid()) RaiseCode(rtl::ERROR_ACCESS_DENIED, "lstat", dir);
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) RaiseErrno(errno, "chmod", dir);
  return dir;
}

std::string NamedObjectPath(std::string_view kind, std::u16string_view name) {
  std::string file = std::string(kind) + "." + EscapeName(name);
  if (file.size() > kMaxFileName) RaiseCode(rtl::ERROR_FILENAME_EXCED_RANGE, "open", file);
  return NamedObjectsFolder() + "/" + file;
}

bool ClaimInstanceObject(std::u16string_view name, bool releaseAtOnce) {
  std::string path = NamedObjectPath("instance", name);
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) RaiseErrno(errno, "open", path);
  int r;
  do {
    r = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (r != 0 && errno == EINTR);
  if (r != 0) {
    int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) return false;
    RaiseErrno(err, "flock", path);
  }
  if (releaseAtOnce) {
    ::close(fd);
    return true;
  }
  std::lock_guard<std::mutex> guard(gHeldMutex);
  gHeld.push_back(fd);
  return true;
}

NamedEvent::~NamedEvent() {
  if (fd_ >= 0) ::close(fd_);
}

std::unique_ptr<NamedEvent> NamedEvent::CreateOrOpen(std::u16string_view name, bool manualReset, bool initialState) {
  std::string path;
  try {
    path = NamedObjectPath("event", name);
  } catch (const rtl::EOSError& e) {
    rtl::SetLastError(e.ErrorCode());
    return nullptr;
  }
  unsigned status = rtl::ERROR_SUCCESS;
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0 && errno == EEXIST) {
    // As the system does, opening an existing event succeeds and says so.
    status = rtl::ERROR_ALREADY_EXISTS;
    fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  }
  if (fd < 0) {
    rtl::SetLastError(rtl::ErrnoToWinError(errno));
    return nullptr;
  }
  std::unique_ptr<NamedEvent> ev(new NamedEvent());
  ev->name_ = rtl::WideString(name);
  ev->path_ = std::move(path);
  ev->fd_ = fd;
  ev->manualReset_ = manualReset;
  ev->initialState_ = initialState;
  rtl::SetLastError(status);
  return ev;
}

}  // namespace platform

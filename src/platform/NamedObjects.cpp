/*
 * Maps named objects (instance claims, events, mutexes) onto files in a per-user private folder,
 * each file named by a kind prefix and the escaped name. Every path lookup makes or re-checks the
 * folder, so ownership and mode are verified on each create or open. Instance claims and mutexes
 * rest on a lock held on an open descriptor. Events are a two-byte file (state, reset mode) read
 * and written under a file lock, and waiting polls that state through PollUntil. Failures become
 * Windows-style error codes, either thrown as EOSCallError or set as the last error beside a null
 * or false result.
 */
#include "platform/NamedObjects.h"

#include "platform/FileLock.h"

#include "platform/PollWait.h"
#include "rtl/ErrorCodes.h"
#include "rtl/UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace platform {

namespace {

// The limit applies to the file name alone (kind, dot and escaped name), not to the folder path.
constexpr size_t kMaxFileName = 255;

// The last error is set before throwing, so callers that catch the exception and those that read
// the last error see the same code.
[[noreturn]] void RaiseCode(unsigned code, const char* call, const std::string& path) {
  rtl::SetLastError(code);
  throw rtl::EOSCallError(rtl::SysErrorMessage(code), code, call, path);
}

[[noreturn]] void RaiseErrno(int err, const char* call, const std::string& path) {
  RaiseCode(rtl::ErrnoToWinError(err), call, path);
}

// Control bytes, DEL, '%', '/' and '\\' become '%' plus two uppercase hex digits, so a name stays
// one path component and a literal '%' cannot be mistaken for an escape; a '\\' (0x5C) becomes
// "%5C".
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
  // XDG_RUNTIME_DIR counts only when it is absolute; otherwise the folder goes under /tmp with the
  // effective user id in its name.
  std::string dir = (runtime && runtime[0] == '/') ? std::string(runtime) + "/corvanta"
                                                   : "/tmp/corvanta-" + std::to_string(::geteuid());
  // EEXIST is accepted because the checks below decide whether an existing entry may be used.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) RaiseErrno(errno, "mkdir", dir);
  // Whatever was there already must be our own private folder, not a link
  // or a folder someone else made for us.
  struct stat st {};
  // lstat does not follow a symbolic link, so a link in the folder's place fails the S_ISDIR
  // check.
  if (::lstat(dir.c_str(), &st) != 0) RaiseErrno(errno, "lstat", dir);
  if (!S_ISDIR(st.st_mode)) RaiseErrno(ENOTDIR, "lstat", dir);
  if (st.st_uid != ::geteuid()) RaiseCode(rtl::ERROR_ACCESS_DENIED, "lstat", dir);
  // Group and other permission bits found on an existing folder are stripped.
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
  rtl::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd.Valid()) RaiseErrno(errno, "open", path);
  // EWOULDBLOCK means another holder has the lock and is reported as false rather than thrown.
  if (int err = rtl::TryLock(fd.Get(), true)) {
    if (err == EWOULDBLOCK) return false;
    RaiseErrno(err, "flock", path);
  }
  // With releaseAtOnce the descriptor closes on return, dropping the lock, so true only says the
  // name was free at that moment.
  if (releaseAtOnce) return true;
  std::lock_guard<std::mutex> guard(gHeldMutex);
  // Release takes the descriptor from UniqueFd so it is not closed and the lock lasts as long as
  // the process.
  gHeld.push_back(fd.Release());
  return true;
}

namespace {

int OpenExisting(const std::string& path) { return ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW); }

// Makes the file with its content in one step (write a temporary file, link
// it in place), so nobody sees it half-written. 1 made, 0 existed, -1 failed
// (errno set).
int CreateWhole(const std::string& path, std::string_view content) {
  // The temporary name joins the process id with the address of the local tmp, so concurrent
  // callers use different files.
  std::string tmp = path + ".cvtmp" + std::to_string(::getpid()) + "_" + std::to_string(uintptr_t(&tmp));
  int fd = ::open(tmp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return -1;
  bool written = rtl::WriteAll(fd, content);
  ::close(fd);
  int result = -1;
  int err = EIO;
  if (written) {
    // link fails with EEXIST when the path exists, whereas rename would replace it, so an existing
    // object's content is kept and the result is 0.
    if (::link(tmp.c_str(), path.c_str()) == 0) {
      result = 1;
    } else {
      err = errno;
      result = err == EEXIST ? 0 : -1;
    }
  }
  ::unlink(tmp.c_str());
  // errno is set after close and unlink, which could overwrite it; a failed write reports EIO.
  errno = err;
  return result;
}

WaitResult ToWaitResult(PollOutcome o) {
  switch (o) {
    case PollOutcome::Ready: return WaitResult::Signalled;
    case PollOutcome::Timeout: return WaitResult::Timeout;
    case PollOutcome::Stopped: return WaitResult::Stopped;
    case PollOutcome::Failed: break;
  }
  return WaitResult::Failed;
}

}  // namespace

namespace {

// The object's file, or false with the last error set.
bool ObjectPath(std::string_view kind, std::u16string_view name, std::string& path) {
  try {
    path = NamedObjectPath(kind, name);
    return true;
  } catch (const rtl::EOSError& e) {
    rtl::SetLastError(e.ErrorCode());
    return false;
  }
}

}  // namespace

std::unique_ptr<NamedEvent> NamedEvent::OpenFile(std::u16string_view name, std::string path) {
  int fd = OpenExisting(path);
  if (fd < 0) {
    rtl::SetLastError(rtl::ErrnoToWinError(errno));
    return nullptr;
  }
  std::unique_ptr<NamedEvent> ev(new NamedEvent());
  ev->name_ = rtl::WideString(name);
  ev->path_ = std::move(path);
  ev->fd_.Reset(fd);
  // The creator's reset mode holds for every handle.
  uint8_t content[2] = {0, 0};
  // A file shorter than two bytes leaves both flags at their initial member values.
  if (::pread(fd, content, 2, 0) == 2) {
    ev->initialState_ = content[0] != 0;
    ev->manualReset_ = content[1] != 0;
  }
  // Success is set explicitly so CreateOrOpen can replace it with ERROR_ALREADY_EXISTS when the
  // file already existed.
  rtl::SetLastError(rtl::ERROR_SUCCESS);
  return ev;
}

std::unique_ptr<NamedEvent> NamedEvent::CreateOrOpen(std::u16string_view name, bool manualReset, bool initialState) {
  std::string path;
  if (!ObjectPath("event", name, path)) return nullptr;
  const char content[2] = {char(initialState ? 1 : 0), char(manualReset ? 1 : 0)};
  // When the file already exists its stored bytes win, so this caller's manualReset and
  // initialState are not applied.
  int made = CreateWhole(path, std::string_view(content, sizeof content));
  if (made < 0) {
    rtl::SetLastError(rtl::ErrnoToWinError(errno));
    return nullptr;
  }
  auto ev = OpenFile(name, std::move(path));
  // As the system does, opening an existing event succeeds and says so.
  if (ev && !made) rtl::SetLastError(rtl::ERROR_ALREADY_EXISTS);
  return ev;
}

std::unique_ptr<NamedEvent> NamedEvent::Open(std::u16string_view name) {
  std::string path;
  if (!ObjectPath("event", name, path)) return nullptr;
  return OpenFile(name, std::move(path));
}

bool NamedEvent::Store(uint8_t state) {
  FileLock lock;
  int err = lock.LockOpenFile(fd_.Get(), true);
  // Only byte 0 (the state) is written; the reset-mode byte stays as its creator wrote it.
  if (err != 0 || !rtl::WriteAllAt(fd_.Get(), std::string_view(reinterpret_cast<const char*>(&state), 1), 0)) {
    rtl::SetLastError(rtl::ErrnoToWinError(err ? err : errno));
    return false;
  }
  return true;
}

bool NamedEvent::Set() { return Store(1); }
bool NamedEvent::Reset() { return Store(0); }

// Returns 1 when set, 0 when clear or the file is empty, and -1 on a lock or I/O error; clearing
// an auto-reset event under the same lock lets only one consuming caller see each Set.
int NamedEvent::LookAndMaybeClear(bool consume) {
  FileLock lock;
  if (lock.LockOpenFile(fd_.Get(), true) != 0) return -1;
  uint8_t state = 0;
  ssize_t n = rtl::RetryAfterSignal([&] { return ::pread(fd_.Get(), &state, 1, 0); });
  if (n < 0) return -1;
  if (n == 0 || state == 0) return 0;
  if (consume && !manualReset_) {
    if (!rtl::WriteAllAt(fd_.Get(), std::string_view("\0", 1), 0)) return -1;
  }
  return 1;
}

bool NamedEvent::TryWait() { return LookAndMaybeClear(true) > 0; }

WaitResult NamedEvent::Wait(uint32_t timeoutMs, rtl::Clock& clock, const std::function<bool()>& stop,
                            unsigned sliceMs) {
  return ToWaitResult(PollUntil([this] { return LookAndMaybeClear(true); }, timeoutMs, clock, stop, sliceMs));
}

void NamedEvent::Unlink() {
  // Removing the file frees the name; descriptors already open keep using the old file.
  if (!path_.empty()) ::unlink(path_.c_str());
}

std::unique_ptr<NamedMutex> NamedMutex::CreateOrOpen(std::u16string_view name, bool initialOwner) {
  std::string path;
  if (!ObjectPath("mutex", name, path)) return nullptr;
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    rtl::SetLastError(rtl::ErrnoToWinError(errno));
    return nullptr;
  }
  std::unique_ptr<NamedMutex> m(new NamedMutex());
  m->fd_.Reset(fd);
  // The result of TryAcquire is ignored, so creation succeeds even when another holder has the
  // lock; owned_ tells which happened.
  if (initialOwner) m->TryAcquire();
  rtl::SetLastError(rtl::ERROR_SUCCESS);
  return m;
}

bool NamedMutex::TryAcquire() {
  // A second acquire through the same object succeeds without locking again, and one Release frees
  // it.
  if (owned_) return true;
  owned_ = rtl::TryLock(fd_.Get(), true) == 0;
  return owned_;
}

WaitResult NamedMutex::Acquire(uint32_t timeoutMs, rtl::Clock& clock, unsigned sliceMs) {
  return ToWaitResult(PollUntil([this] { return TryAcquire() ? 1 : 0; }, timeoutMs, clock, {}, sliceMs));
}

bool NamedMutex::Release() {
  if (!owned_) return false;
  rtl::Unlock(fd_.Get());
  owned_ = false;
  return true;
}

}  // namespace platform

#include "rtl/TempFiles.h"

#include "rtl/FileSystem.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

namespace rtl {

namespace {

// Slots per name and tag: as many writers of one file as may work at once.
constexpr int kSlots = 8;

std::string SlotName(const std::string& path, std::string_view tag, int slot) {
  std::string suffix = ".~";
  suffix += tag;
  suffix += std::to_string(slot);
  suffix += ".tmp";
  return TempNameBeside(path, suffix);
}

// The holder's lock: an open-file-description lock, which dies with the
// process as an flock does but leaves flock to the share modes of the
// streams (TFileStream) that a client writing the file by name takes on it.
bool TryHold(int fd, short type) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;  // the whole file
  return RetryAfterSignal([&] { return ::fcntl(fd, F_OFD_SETLK, &range); }) == 0;
}

// Nobody holds the file open under either lock: not a maker (its hold),
// not a stream with a share mode nor an older writer (an flock).
bool Unheld(int fd) {
  return TryLock(fd, true) == 0 && TryHold(fd, F_RDLCK);
}

bool SameInode(int fd, int dirFd, const std::string& name) {
  struct stat a {}, b {};
  return ::fstat(fd, &a) == 0 && ::fstatat(dirFd, name.c_str(), &b, AT_SYMLINK_NOFOLLOW) == 0 &&
         a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Removes the slot file `name` when it is a leftover: a regular file of
// ours that nobody holds. True when it was removed; `there` tells whether
// there was an entry of that name at all.
bool RemoveIfLeftover(int dirFd, const std::string& name, bool* there = nullptr) {
  UniqueFd fd(::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (there) *there = fd.Valid() || errno != ENOENT;
  struct stat st {};
  if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return false;
  return Unheld(fd.Get()) && SameInode(fd.Get(), dirFd, name) && ::unlinkat(dirFd, name.c_str(), 0) == 0;
}

// Removes the leftovers among the other slots of path and tag. A maker
// that met no other slot file took slot 0 at once: then the slots are
// looked at only when slot 1 is taken too, since a later slot is taken only
// while the earlier ones are. This keeps the common case to one look-up,
// which matters where a file is made for every entry of an archive.
void RemoveLeftovers(int dirFd, const std::string& path, std::string_view tag, int own, bool met) {
  int from = 0;
  if (!met) {
    bool there = false;
    RemoveIfLeftover(dirFd, SlotName(path, tag, 1), &there);
    if (!there) return;
    from = 2;
  }
  for (int slot = from; slot < kSlots; ++slot)
    if (slot != own) RemoveIfLeftover(dirFd, SlotName(path, tag, slot));
}

}  // namespace

std::string TempFolder() {
  const char* dir = std::getenv("TMPDIR");
  if (dir == nullptr || dir[0] != '/') return "/tmp";
  std::string folder(dir);
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

TempFile::TempFile(TempFile&& other) noexcept
    : dirFd_(other.dirFd_), fd_(std::move(other.fd_)), name_(std::move(other.name_)) {}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
  if (this != &other) {
    Remove();
    dirFd_ = other.dirFd_;
    fd_ = std::move(other.fd_);
    name_ = std::move(other.name_);
  }
  return *this;
}

int TempFile::CheckWritten() const {
  int copy = ::fcntl(fd_.Get(), F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return errno;
  return ::close(copy) == 0 ? 0 : errno;
}

int TempFile::RenameOver(const std::string& target) {
  if (!fd_.Valid()) return EBADF;
  if (::renameat(dirFd_, name_.c_str(), dirFd_, target.c_str()) != 0) return errno;
  fd_.Reset();
  return 0;
}

void TempFile::Remove() {
  if (!fd_.Valid()) return;
  // Still holding the slot's lock, so the name is still ours to remove.
  ::unlinkat(dirFd_, name_.c_str(), 0);
  fd_.Reset();
}

int MakeTempBeside(const std::string& path, std::string_view tag, mode_t mode, TempFile& file, int dirFd,
                   Clock& clock) {
  file.Remove();
  const uint64_t start = clock.NowMs();
  bool met = false;  // another slot file of this name and tag was there
  for (;;) {
    for (int slot = 0; slot < kSlots; ++slot) {
      const std::string name = SlotName(path, tag, slot);
      // A leftover in this slot is removed and the slot tried again once.
      for (int attempt = 0; attempt < 2; ++attempt) {
        UniqueFd fd(::openat(dirFd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (fd.Valid()) {
          // Another maker may have taken it for a leftover before the lock.
          if (!TryHold(fd.Get(), F_WRLCK) || !SameInode(fd.Get(), dirFd, name)) break;
          RemoveLeftovers(dirFd, path, tag, slot, met);
          file.dirFd_ = dirFd;
          file.fd_ = std::move(fd);
          file.name_ = name;
          return 0;
        }
        if (errno != EEXIST) return errno;
        met = true;
        if (!RemoveIfLeftover(dirFd, name)) break;
      }
    }
    // Every slot busy: wait for one rather than make names nobody
    // recognises, but not for a holder that hangs.
    if (clock.NowMs() - start >= kTempSlotWaitMs) return ETIMEDOUT;
    clock.SleepMs(10);
  }
}

}  // namespace rtl

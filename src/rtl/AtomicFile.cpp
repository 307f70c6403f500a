#include "rtl/AtomicFile.h"

#include "rtl/Clock.h"
#include "rtl/Exceptions.h"
#include "rtl/FileSystem.h"
#include "rtl/UniqueFd.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <cstring>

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

// Temporary files. A writer killed before its rename leaves its temporary
// file behind, so temporaries have fixed names beside the file, a few slots
// of "<name>.~write<N>.tmp", and a writer holds an flock on its own for as
// long as it uses it: the lock dies with the process, so a slot file nobody
// holds is a leftover, which the next writer of the file takes over or
// removes. Only a lock holder renames or removes a slot file, and it first
// checks that the name still leads to the file it holds (a writer that just
// renamed its slot over the target has let go of it).
constexpr int kTempSlots = 8;
// How long a writer waits for a slot when all are busy, as long as the
// system's other file locks wait.
constexpr uint64_t kSlotWaitMs = 5050;

// A file's name may be as long as the system allows: its slots' names are
// then cut to fit. Files whose cut names agree share slots, which their
// locks keep apart as they keep the writers of one file apart.
std::string TempSlot(const std::string& path, int slot) {
  return TempNameBeside(path, ".~write" + std::to_string(slot) + ".tmp");
}

bool SameInode(int fd, const std::string& name) {
  struct stat a {}, b {};
  return ::fstat(fd, &a) == 0 && ::stat(name.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool Lock(int fd) {
  int r;
  do {
    r = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (r != 0 && errno == EINTR);
  return r == 0;
}

// Opens and locks a free slot, emptied; -1 with errno set when none can be
// made (ETIMEDOUT: every slot stayed busy for kSlotWaitMs).
int TakeSlot(const std::string& path, const mode_t* mode, std::string& tmp) {
  Clock& clock = SystemClock();
  const uint64_t start = clock.NowMs();
  for (;;) {
    for (int slot = 0; slot < kTempSlots; ++slot) {
      tmp = TempSlot(path, slot);
      int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, mode ? *mode : 0666);
      if (fd < 0) return -1;
      if (Lock(fd) && SameInode(fd, tmp) && ::ftruncate(fd, 0) == 0) return fd;
      ::close(fd);
    }
    // Every slot busy: wait for one rather than make names nobody
    // recognises, but not for a holder that hangs.
    if (clock.NowMs() - start >= kSlotWaitMs) {
      errno = ETIMEDOUT;
      return -1;
    }
    clock.SleepMs(10);
  }
}

// Removes the slot files of path that no writer holds.
void RemoveLeftovers(const std::string& path, const std::string& own) {
  for (int i = 0; i < kTempSlots; ++i) {
    std::string tmp = TempSlot(path, i);
    if (tmp == own) continue;
    int fd = ::open(tmp.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    if (Lock(fd) && SameInode(fd, tmp)) ::unlink(tmp.c_str());
    ::close(fd);
  }
}

}  // namespace

AtomicFileWriter::AtomicFileWriter(const std::string& path) : path_(path) { Open(nullptr); }

AtomicFileWriter::AtomicFileWriter(const std::string& path, mode_t mode) : path_(path) { Open(&mode); }

void AtomicFileWriter::Open(const mode_t* mode) {
  fd_ = TakeSlot(path_, mode, tmp_);
  if (fd_ < 0 && errno == ETIMEDOUT)
    throw EFCreateError("Cannot create file \"" + path_ + "\". Other writers have held all its temporary files for more than " +
                        std::to_string(kSlotWaitMs) + " ms");
  if (fd_ < 0)
    throw EFCreateError("Cannot create file \"" + path_ + "\". " + std::strerror(errno));

  // Keep the permissions of the file being replaced, unless told otherwise.
  struct stat st {};
  if (mode)
    ::fchmod(fd_, *mode);
  else if (::stat(path_.c_str(), &st) == 0)
    ::fchmod(fd_, st.st_mode & 07777);
}

AtomicFileWriter::~AtomicFileWriter() { Abandon(); }

void AtomicFileWriter::Abandon() {
  if (fd_ < 0) return;
  // Still holding the slot's lock, so the name is still ours to remove.
  ::unlink(tmp_.c_str());
  ::close(fd_);
  fd_ = -1;
}

void AtomicFileWriter::Fail(int err) {
  Abandon();
  throw EFCreateError("Cannot create file \"" + path_ + "\". " + std::strerror(err));
}

void AtomicFileWriter::Write(std::string_view bytes) {
  if (fd_ < 0) throw EFCreateError("Cannot create file \"" + path_ + "\". The file is already closed");
  if (!WriteAll(fd_, bytes)) Fail(errno);
}

void AtomicFileWriter::Commit() {
  if (fd_ < 0) throw EFCreateError("Cannot create file \"" + path_ + "\". The file is already closed");
  if (::fsync(fd_) != 0) Fail(errno);
  // The lock is held until the rename is done, so nobody takes the slot
  // while it still holds the new bytes.
  if (::rename(tmp_.c_str(), path_.c_str()) != 0) {
    int err = errno;
    Abandon();
    throw EOSError("Cannot rename \"" + tmp_ + "\" to \"" + path_ + "\". " + std::strerror(err), unsigned(err));
  }
  ::close(fd_);
  fd_ = -1;
  RemoveLeftovers(path_, tmp_);
  // Make the rename itself durable.
  int dfd = ::open(DirOf(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

void WriteFileAtomic(const std::string& path, std::string_view bytes) {
  AtomicFileWriter file(path);
  file.Write(bytes);
  file.Commit();
}

void WriteFileAtomic(const std::string& path, std::string_view bytes, mode_t mode) {
  AtomicFileWriter file(path, mode);
  file.Write(bytes);
  file.Commit();
}

std::string_view ReadOpenFileInto(int fd, const std::string& path, std::string& buffer) {
  auto fail = [&](int err) -> std::string_view {
    throw EFOpenError("Cannot open file \"" + path + "\". " + std::strerror(err));
  };
  // Sized from the file once; a file that grows meanwhile, or one whose size
  // says nothing (a pipe, /proc), is read on until its end.
  struct stat st {};
  const size_t expected = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? size_t(st.st_size) : 0;
  try {
    if (buffer.size() < expected + 1) buffer.resize(expected + 1);
  } catch (const std::bad_alloc&) {
    return fail(ENOMEM);
  }
  size_t used = 0;
  for (;;) {
    if (used == buffer.size()) {
      try {
        buffer.resize(buffer.size() + std::max<size_t>(buffer.size(), 65536));
      } catch (const std::bad_alloc&) {
        return fail(ENOMEM);
      }
    }
    ssize_t n = ::read(fd, buffer.data() + used, buffer.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    if (n == 0) break;
    used += size_t(n);
  }
  return std::string_view(buffer.data(), used);
}

std::string ReadFileBytes(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.Valid()) throw EFOpenError("Cannot open file \"" + path + "\". " + std::strerror(errno));
  std::string out;
  out.resize(ReadOpenFileInto(fd.Get(), path, out).size());
  return out;
}

}  // namespace rtl

/*
 * Implements the streams declared in Streams.h. TStream's helpers (position, size, exact reads and
 * writes, copying) are built only on the virtual Read, Write and Seek, so each subclass supplies
 * just those. TMemoryStream keeps its bytes in a string with its own position. TFileStream wraps a
 * descriptor: its constructor checks the mode, opens, refuses folders, takes the share-mode lock
 * through ApplyShareMode, and only then empties a created file. File failures record a Windows
 * error code translated from errno.
 */
#include "rtl/Streams.h"

#include "rtl/AtomicFile.h"
#include "rtl/ErrorCodes.h"
#include "rtl/Exceptions.h"
#include "rtl/UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>

namespace rtl {

// ---- TStream ---------------------------------------------------------------

int64_t TStream::Position() { return Seek(0, soFromCurrent); }

void TStream::SetPosition(int64_t position) { Seek(position, soFromBeginning); }

// Seeks to the end for the size, then back: at position 10 in a 100-byte stream it returns 100 and
// leaves the position at 10.
int64_t TStream::Size() {
  int64_t pos = Seek(0, soFromCurrent);
  int64_t size = Seek(0, soFromEnd);
  Seek(pos, soFromBeginning);
  return size;
}

void TStream::ReadBuffer(void* buffer, int64_t count) {
  // A count of 0 never calls Read, so an empty read succeeds on any stream.
  if (count != 0 && Read(buffer, count) != count) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
  if (count != 0 && Write(buffer, count) != count) throw EWriteError("Stream write error");
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  if (count < 0) throw EReadError("Stream read error");
  // A count of 0 rewinds the source and copies all of it; any other count copies from the source's
  // current position.
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  constexpr int64_t kChunk = 64 * 1024;
  // The buffer is at most one chunk: 200 KiB copies as 64, 64, 64 and 8 KiB, while 100 bytes
  // allocates only 100.
  std::string buffer(size_t(std::min(count, kChunk)), '\0');
  for (int64_t left = count; left > 0;) {
    int64_t n = std::min(left, kChunk);
    source.ReadBuffer(buffer.data(), n);
    WriteBuffer(buffer.data(), n);
    left -= n;
  }
  return count;
}

// ---- TMemoryStream -----------------------------------------------------------

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
  int64_t size = int64_t(data_.size());
  // A position past the end, reached by seeking, reads 0 bytes.
  if (count <= 0 || position_ >= size) return 0;
  int64_t n = std::min(count, size - position_);
  std::memcpy(buffer, data_.data() + position_, size_t(n));
  position_ += n;
  return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  int64_t end;
  // A position plus count that overflows writes nothing and returns 0.
  if (__builtin_add_overflow(position_, count, &end)) return 0;
  try {
    // Writing 3 bytes at position 10 of a 4-byte stream grows it to 13 and zero-fills bytes 4 to
    // 9.
    if (end > int64_t(data_.size())) data_.resize(size_t(end), '\0');
  } catch (const std::bad_alloc&) {
    return 0;
  } catch (const std::length_error&) {
    return 0;
  }
  std::memcpy(data_.data() + position_, buffer, size_t(count));
  position_ = end;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  // Seeking past the end is allowed; only a negative target is refused.
  int64_t base = origin == soFromBeginning ? 0 : origin == soFromCurrent ? position_ : int64_t(data_.size());
  int64_t target;
  // A position before the start is refused, as a file refuses it.
  if (__builtin_add_overflow(base, offset, &target) || target < 0) return -1;
  position_ = target;
  return position_;
}

void TMemoryStream::SetSize(int64_t size) {
  if (size < 0) throw EWriteError("Stream write error");
  try {
    data_.resize(size_t(size), '\0');
  } catch (const std::bad_alloc&) {
    throw EWriteError("Stream write error");
  } catch (const std::length_error&) {
    throw EWriteError("Stream write error");
  }
  // Shrinking below the position pulls the position back to the new end.
  if (position_ > size) position_ = size;
}

void TMemoryStream::Clear() {
  data_.clear();
  data_.shrink_to_fit();
  position_ = 0;
}

void TMemoryStream::LoadFromFile(const std::string& path) {
  TFileStream file(path, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(file);
}

void TMemoryStream::LoadFromStream(TStream& source) {
  source.SetPosition(0);
  int64_t size = source.Size();
  if (size < 0) throw EReadError("Stream read error");
  // Read into a temporary and swapped in only after ReadBuffer succeeds, so a failed read leaves
  // the content and position unchanged.
  std::string bytes(size_t(size), '\0');
  source.ReadBuffer(bytes.data(), size);
  data_.swap(bytes);
  position_ = 0;
}

void TMemoryStream::SaveToFile(const std::string& path) const { WriteFileAtomic(path, data_); }

void TMemoryStream::SaveToStream(TStream& target) const { target.WriteBuffer(data_.data(), int64_t(data_.size())); }

// ---- TFileStream -------------------------------------------------------------

namespace {

// Windows tells a missing folder (ERROR_PATH_NOT_FOUND) from a missing file
// in an existing folder (ERROR_FILE_NOT_FOUND); ENOENT covers both.
unsigned OpenErrno(int err, const std::string& path) {
  if (err != ENOENT) return ErrnoToWinError(err);
  // For a missing "/a/b/c.txt" the folder "/a/b" is checked; a name without a folder part is
  // always a missing file.
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return ERROR_FILE_NOT_FOUND;
  struct stat st {};
  std::string folder = path.substr(0, slash);
  return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

unsigned ShareErrno(int err) {
  // EWOULDBLOCK means the lock is held in a conflicting mode.
  return err == EWOULDBLOCK ? ERROR_SHARING_VIOLATION : ErrnoToWinError(err);
}

}  // namespace

int ApplyShareMode(int fd, unsigned share, bool writes) {
  switch (share) {
    case fmShareDenyWrite:
      return TryLock(fd, false);
    case fmShareDenyNone: {
      // Deny-none holds no lock: it is taken only as a probe and dropped at once.
      if (int err = TryLock(fd, writes)) return err;
      Unlock(fd);
      return 0;
    }
    default:  // exclusive, compatibility (exclusive on Windows), deny-read
      return TryLock(fd, true);
  }
}

TFileStream::TFileStream(const std::string& path, unsigned mode) : fileName_(path) {
  // fmCreate is 0xFF00, so every one of its bits must be set.
  const bool create = (mode & fmCreate) == fmCreate;
  // fmOpenReadWrite | fmShareDenyWrite is 0x22: share 0x20, access 0x2.
  const unsigned share = mode & 0xF0;
  const unsigned access = mode & 0x0F;
  auto fail = [&](unsigned code) {
    fd_.Reset();
    SetLastError(code);
    if (create) throw EFCreateError("Cannot create file \"" + path + "\". " + SysErrorMessage(code));
    throw EFOpenError("Cannot open file \"" + path + "\". " + SysErrorMessage(code));
  };

  // Outside fmCreate, no bits above the low byte and an access of at most read-write are accepted;
  // a share above deny-none is refused either way.
  bool valid = share <= fmShareDenyNone && (create || ((mode & ~0xFFu) == 0 && access <= fmOpenReadWrite));
  if (!valid) fail(ERROR_INVALID_PARAMETER);
  // Cut short at its NUL, the name would open another file.
  if (path.find('\0') != std::string::npos) fail(ERROR_INVALID_NAME);

  int flags = O_CLOEXEC;
  if (create)
    flags |= O_RDWR | O_CREAT;  // emptied below, once the share check passed
  else
    flags |= access == fmOpenRead ? O_RDONLY : access == fmOpenWrite ? O_WRONLY : O_RDWR;
  fd_.Reset(RetryAfterSignal([&] { return ::open(path.c_str(), flags, 0666); }));
  if (!fd_.Valid()) fail(OpenErrno(errno, path));

  struct stat st {};
  if (::fstat(fd_.Get(), &st) != 0) fail(ErrnoToWinError(errno));
  if (S_ISDIR(st.st_mode)) fail(ERROR_ACCESS_DENIED);  // as Windows answers for a folder

  // A create or any writing access counts as a writer, so a deny-none probe needs the exclusive
  // lock.
  if (int err = ApplyShareMode(fd_.Get(), share, create || access != fmOpenRead)) fail(ShareErrno(err));

  if (create && ::ftruncate(fd_.Get(), 0) != 0) fail(ErrnoToWinError(errno));
}

// Closing the descriptor drops the share-mode lock with it.
TFileStream::~TFileStream() = default;

int64_t TFileStream::Read(void* buffer, int64_t count) {
  if (count <= 0) return 0;
  char* p = static_cast<char*>(buffer);
  int64_t total = 0;
  while (total < count) {
    // At most 1 GiB per read call, repeated until count is reached or the file ends.
    size_t want = size_t(std::min<int64_t>(count - total, int64_t(1) << 30));
    ssize_t n = RetryAfterSignal([&] { return ::read(fd_.Get(), p + total, want); });
    if (n < 0) {
      // A failure ends the loop and returns the bytes read before it; ReadBuffer turns the
      // shortfall into EReadError.
      SetLastError(ErrnoToWinError(errno));
      break;
    }
    if (n == 0) break;
    total += n;
  }
  return total;
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  size_t done = 0;
  // The bytes written before a failure are still returned.
  if (!WriteAll(fd_.Get(), std::string_view(static_cast<const char*>(buffer), size_t(count)), &done))
    SetLastError(ErrnoToWinError(errno));
  return int64_t(done);
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  int whence = origin == soFromBeginning ? SEEK_SET : origin == soFromCurrent ? SEEK_CUR : SEEK_END;
  off_t r = ::lseek(fd_.Get(), off_t(offset), whence);
  if (r < 0) {
    SetLastError(ErrnoToWinError(errno));
    return -1;
  }
  return int64_t(r);
}

int64_t TFileStream::Size() {
  struct stat st {};
  if (::fstat(fd_.Get(), &st) != 0) {
    SetLastError(ErrnoToWinError(errno));
    return -1;
  }
  return int64_t(st.st_size);
}

void TFileStream::SetSize(int64_t size) {
  // Unlike Read and Write, a failure here throws rather than returning.
  if (::ftruncate(fd_.Get(), off_t(size)) != 0) {
    SetLastError(ErrnoToWinError(errno));
    RaiseLastOSError("ftruncate", fileName_);
  }
  Seek(size, soFromBeginning);
}

}  // namespace rtl

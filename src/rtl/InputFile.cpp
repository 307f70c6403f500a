#include "rtl/InputFile.h"

#include "rtl/ErrorCodes.h"
#include "rtl/Exceptions.h"
#include "rtl/FileMapping.h"
#include "rtl/FileSystem.h"
#include "rtl/Streams.h"
#include "rtl/Text.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

namespace rtl {

namespace {

// A buffer kept for a thread's next whole read: a folder of plug-in files
// is read one file after another, and fresh memory for each would have the
// kernel zero pages that the read then overwrites. One that grew past this
// is given back after its read.
constexpr size_t kKeptReadBuffer = size_t(16) << 20;
// A file from this size on that the kept buffer cannot take is read where
// the page cache holds it (mapped): neither fresh memory for it nor a copy.
// Smaller ones, and any the buffer can take, are read into the buffer: for a
// folder of files, one copy into warm memory costs less than mapping and
// unmapping each.
constexpr size_t kMappedFrom = size_t(1) << 20;

bool SameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The rest of an open regular file of `expected` bytes, read on past that
// size if it grew, into `buffer`, which keeps its size so that the caller
// may reuse it without the kernel zeroing fresh pages each time; `path`
// names the file in the error. More than `maxSize` bytes is an error.
std::string_view ReadOpenFileInto(int fd, size_t expected, const std::string& path, std::string& buffer,
                                  size_t maxSize) {
  auto fail = [&](int err) -> std::string_view {
    throw EFOpenError("Cannot open file \"" + path + "\". " + std::strerror(err));
  };
  try {
    if (buffer.size() < expected + 1) buffer.resize(expected + 1);
  } catch (const std::bad_alloc&) {
    return fail(ENOMEM);
  }
  size_t used = 0;
  for (;;) {
    if (used == buffer.size()) {
      if (used > maxSize) return fail(EFBIG);
      try {
        buffer.resize(buffer.size() + std::max<size_t>(buffer.size(), 65536));
      } catch (const std::bad_alloc&) {
        return fail(ENOMEM);
      }
    }
    ssize_t n = RetryAfterSignal([&] { return ::read(fd, buffer.data() + used, buffer.size() - used); });
    if (n < 0) throw EReadError("Read data error\r\n" + path);
    if (n == 0) break;
    used += size_t(n);
  }
  if (used > maxSize) return fail(EFBIG);
  return std::string_view(buffer.data(), used);
}

}  // namespace

std::optional<InputFile> InputFile::TryOpen(const std::string& sysPath, unsigned share, int& err) {
  err = 0;
  if (sysPath.find('\0') != std::string::npos) {
    err = EINVAL;
    return std::nullopt;
  }
  // Looked at before it is opened: opening a device or a FIFO does
  // something (a FIFO waits for its writer), reading a regular file nothing.
  struct stat st {};
  if (::stat(sysPath.c_str(), &st) != 0) {
    err = errno;
    return std::nullopt;
  }
  auto notRegular = [&](const struct stat& s) {
    err = S_ISDIR(s.st_mode) ? EISDIR : kNotRegularFile;
    return std::nullopt;
  };
  if (!S_ISREG(st.st_mode)) return notRegular(st);
  // Another entry may take the name between the look and the open: without
  // blocking, a FIFO opens at once and is refused below. A regular file
  // reads the same with or without the flag.
  UniqueFd fd(
      RetryAfterSignal([&] { return ::open(sysPath.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); }));
  if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0) {
    err = errno;
    return std::nullopt;
  }
  if (!S_ISREG(st.st_mode)) return notRegular(st);
  if (int refused = share == kUnlocked ? 0 : ApplyShareMode(fd.Get(), share, false)) {
    err = refused;
    return std::nullopt;
  }
  return InputFile(std::move(fd), sysPath, st);
}

void InputFile::ThrowOpenError(const std::string& sysPath, int err) {
  std::string why;
  if (err == kNotRegularFile) {
    SetLastError(ERROR_ACCESS_DENIED);
    why = "It is not a regular file";
  } else {
    if (err == EINVAL && sysPath.find('\0') != std::string::npos)
      SetLastError(ERROR_INVALID_NAME);
    else
      SetLastErrorFromErrno(err, sysPath);
    why = SysErrorMessage(GetLastError());
  }
  throw EFOpenError("Cannot open file \"" + sysPath.substr(0, sysPath.find('\0')) + "\". " + why);
}

InputFile InputFile::Open(const std::string& sysPath, unsigned share) {
  int err = 0;
  std::optional<InputFile> file = TryOpen(sysPath, share, err);
  if (!file) ThrowOpenError(sysPath, err);
  return std::move(*file);
}

InputFile InputFile::Open(std::u16string_view fileName, unsigned share) {
  std::string sysPath;
  if (!ToSysPath(fileName, sysPath))
    throw EFOpenError("Cannot open file \"" + Utf16ToUtf8(fileName.substr(0, fileName.find(u'\0'))) + "\". " +
                      SysErrorMessage(GetLastError()));
  return Open(sysPath, share);
}

bool InputFile::Unchanged() const {
  struct stat now {};
  if (::fstat(fd_.Get(), &now) != 0) return false;
  return now.st_dev == opened_.st_dev && now.st_ino == opened_.st_ino && now.st_size == opened_.st_size &&
         SameTime(now.st_mtim, opened_.st_mtim) && SameTime(now.st_ctim, opened_.st_ctim);
}

void InputFile::ReadDataError() const { throw EReadError("Read data error\r\n" + path_); }

void InputFile::CheckUnchanged() const {
  if (!Unchanged()) ReadDataError();
}

void InputFile::ReadBlocks(size_t blockSize, const std::function<void(const unsigned char*, size_t)>& each) {
  std::vector<unsigned char> block(blockSize);
  int64_t done = 0;
  for (;;) {
    ssize_t got = RetryAfterSignal([&] { return ::read(fd_.Get(), block.data(), block.size()); });
    if (got < 0) ReadDataError();
    if (got == 0) break;
    each(block.data(), size_t(got));
    done += got;
  }
  if (done < Size()) ReadDataError();
  CheckUnchanged();
}

void InputFile::ReadWhole(size_t maxSize, const std::function<void(std::string_view)>& use) {
  const size_t size = size_t(opened_.st_size);
  if (size > maxSize)
    throw EFOpenError("Cannot open file \"" + path_ + "\". It is larger than " + std::to_string(maxSize) +
                      " bytes");
  // Hands `use` the bytes; a failure there gives way to the file's own when
  // the file was not what it read.
  auto hand = [&](std::string_view bytes, const FileMapping* mapped) {
    try {
      use(bytes);
    } catch (...) {
      if ((!mapped || !mapped->Lost()) && Unchanged()) throw;
      ReadDataError();
    }
    if (mapped && mapped->Lost()) ReadDataError();
    CheckUnchanged();
  };

  thread_local std::string buffer;
  if (size >= kMappedFrom && size >= buffer.size()) {
    if (std::optional<FileMapping> mapped = FileMapping::Map(fd_.Get(), size)) {
      FileMapping::Reading guard(*mapped);
      hand(mapped->Bytes(), &*mapped);
      return;
    }
  }
  struct Trim {
    std::string& b;
    ~Trim() {
      if (b.size() > kKeptReadBuffer) std::string().swap(b);
    }
  } trim{buffer};
  // Read on to the end, past the size if the file grew (the check after
  // `use` then refuses it), so a file whose size says nothing (/proc) is
  // read whole too.
  std::string_view bytes = ReadOpenFileInto(fd_.Get(), size, path_, buffer, maxSize);
  if (bytes.size() < size) ReadDataError();
  hand(bytes, nullptr);
}

}  // namespace rtl

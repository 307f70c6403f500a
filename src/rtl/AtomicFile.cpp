#include "rtl/AtomicFile.h"

#include "rtl/Clock.h"
#include "rtl/Exceptions.h"
#include "rtl/FileSystem.h"
#include "rtl/TempFiles.h"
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

// The temporary file takes one of the slots of TempFiles.h, so a writer
// killed before its rename leaves a file the next writer removes.
constexpr std::string_view kTempTag = "write";

}  // namespace

AtomicFileWriter::AtomicFileWriter(const std::string& path) : path_(path) { Open(nullptr); }

AtomicFileWriter::AtomicFileWriter(const std::string& path, mode_t mode) : path_(path) { Open(&mode); }

void AtomicFileWriter::Open(const mode_t* mode) {
  if (int err = MakeTempBeside(path_, kTempTag, mode ? *mode : 0666, tmp_)) {
    if (err == ETIMEDOUT)
      throw EFCreateError("Cannot create file \"" + path_ + "\". Other writers have held all its temporary files for more than " +
                          std::to_string(kTempSlotWaitMs) + " ms");
    throw EFCreateError("Cannot create file \"" + path_ + "\". " + std::strerror(err));
  }
  // Keep the permissions of the file being replaced, unless told otherwise.
  struct stat st {};
  if (mode)
    ::fchmod(tmp_.Fd(), *mode);
  else if (::stat(path_.c_str(), &st) == 0)
    ::fchmod(tmp_.Fd(), st.st_mode & 07777);
}

AtomicFileWriter::~AtomicFileWriter() = default;

void AtomicFileWriter::Fail(int err) {
  tmp_.Remove();
  throw EFCreateError("Cannot create file \"" + path_ + "\". " + std::strerror(err));
}

void AtomicFileWriter::Write(std::string_view bytes) {
  if (!tmp_.Valid()) throw EFCreateError("Cannot create file \"" + path_ + "\". The file is already closed");
  if (!WriteAll(tmp_.Fd(), bytes)) Fail(errno);
}

void AtomicFileWriter::Commit() {
  if (!tmp_.Valid()) throw EFCreateError("Cannot create file \"" + path_ + "\". The file is already closed");
  if (::fsync(tmp_.Fd()) != 0) Fail(errno);
  const std::string tmpName = tmp_.Name();
  if (int err = tmp_.RenameOver(path_)) {
    tmp_.Remove();
    throw EOSError("Cannot rename \"" + tmpName + "\" to \"" + path_ + "\". " + std::strerror(err), unsigned(err));
  }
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

std::string_view ReadOpenFileInto(int fd, const std::string& path, std::string& buffer, size_t maxSize) {
  auto fail = [&](int err) -> std::string_view {
    throw EFOpenError("Cannot open file \"" + path + "\". " + std::strerror(err));
  };
  // Sized from the file once; a file that grows meanwhile, or one whose size
  // says nothing (a pipe, /proc), is read on until its end.
  struct stat st {};
  const size_t expected = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? size_t(st.st_size) : 0;
  if (expected > maxSize) return fail(EFBIG);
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
    ssize_t n = ::read(fd, buffer.data() + used, buffer.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    if (n == 0) break;
    used += size_t(n);
  }
  if (used > maxSize) return fail(EFBIG);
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

#include "rtl/AtomicFile.h"

#include "rtl/Clock.h"
#include "rtl/ErrorCodes.h"
#include "rtl/Exceptions.h"
#include "rtl/FileSystem.h"
#include "rtl/InputFile.h"
#include "rtl/TempFiles.h"
#include "rtl/UniqueFd.h"

#include <fcntl.h>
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

// The temporary file takes one of the slots of TempFiles.h, so a writer
// killed before its rename leaves a file the next writer removes.
constexpr std::string_view kTempTag = "write";

}  // namespace

AtomicFileWriter::AtomicFileWriter(const std::string& path) : path_(path) { Open(nullptr); }

AtomicFileWriter::AtomicFileWriter(const std::string& path, mode_t mode) : path_(path) { Open(&mode); }

void AtomicFileWriter::Open(const mode_t* mode) {
  // Cut short at its NUL, the name would reach another file, and its
  // temporary one another folder entry.
  if (path_.find('\0') != std::string::npos) {
    SetLastError(ERROR_INVALID_NAME);
    throw EFCreateError("Cannot create file \"" + path_ + "\". " + SysErrorMessage(ERROR_INVALID_NAME));
  }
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

std::string ReadFileBytes(const std::string& path) {
  // Past this a file is refused: every reader of it holds it whole in memory.
  constexpr size_t kLargestFile = size_t(1) << 30;
  std::string out;
  try {
    InputFile::Open(path, InputFile::kUnlocked).ReadWhole(kLargestFile, [&](std::string_view bytes) {
      out.assign(bytes);
    });
  } catch (const EReadError&) {
    throw EFOpenError("Cannot open file \"" + path + "\". Read data error");
  }
  return out;
}

}  // namespace rtl

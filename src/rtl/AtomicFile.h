// The one routine through which the system writes a whole file: the bytes go
// to a temporary file in the same folder, are flushed to disk and renamed over
// the old file, so a reader sees the old content or the new, never a part.
#pragma once

#include "rtl/TempFiles.h"

#include <sys/types.h>

#include <string>
#include <string_view>

namespace rtl {

// Throws EFCreateError ("Cannot create file \"%s\". %s") when the temporary
// file cannot be created or written, EOSError when the rename fails; the old
// file is then untouched and no temporary file is left behind.
void WriteFileAtomic(const std::string& path, std::string_view bytes);
// The same, and the file gets exactly `mode` whatever the replaced file had:
// 0600 for files that hold passwords, readable by their owner only.
void WriteFileAtomic(const std::string& path, std::string_view bytes, mode_t mode);

// The same for content made piece by piece, so a large file needs no buffer
// of its whole size: Write appends to the temporary file, Commit flushes it
// and renames it over `path`. Destroyed without a Commit (an error while the
// content was made), the temporary file is removed and the old file is
// untouched. Errors are thrown as by WriteFileAtomic.
class AtomicFileWriter {
 public:
  explicit AtomicFileWriter(const std::string& path);
  AtomicFileWriter(const std::string& path, mode_t mode);
  ~AtomicFileWriter();
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  void Write(std::string_view bytes);
  void Commit();

 private:
  void Open(const mode_t* mode);
  // Removes the temporary file and throws; the old file stays.
  [[noreturn]] void Fail(int err);

  std::string path_;
  TempFile tmp_;
};

// Reads a whole regular file of at most 1 GiB as InputFile reads it, taking
// no lock; throws EFOpenError ("Cannot open file \"%s\". %s"), for a file
// changed while it was read too.
std::string ReadFileBytes(const std::string& path);

}  // namespace rtl

// The one routine through which the system writes a whole file: the bytes go
// to a temporary file in the same folder, are flushed to disk and renamed over
// the old file, so a reader sees the old content or the new, never a part.
#pragma once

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

// Reads a whole file; throws EFOpenError ("Cannot open file \"%s\". %s").
std::string ReadFileBytes(const std::string& path);

}  // namespace rtl

// Checksums of files: the CRC-32 and MD5 that scripts ask for. The block
// CRC that transfers are verified with and the comparison of a local file
// with the server's CRC of its copy belong to the synchronisation
// (sync/FileCrc.h); the CRC of text lives in HashUnit.h.
#pragma once

#include "scriptlib/sync/FileCrc.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace scriptlib {

// The standard CRC-32 of the file's bytes (0 for an empty file). Others may
// read and write the file meanwhile, but a file changed while it is read is
// a failure. Never raises: a failure sets err to its message and returns 0,
// never the CRC of a part of the file.
uint32_t FileCRC32(std::u16string_view fileName, std::u16string& err);

// The MD5 of the file's bytes as 32 upper-case hexadecimal digits; the file
// is held exclusively while it is read. On failure err is the message and
// the result empty.
std::u16string FileMD5(std::u16string_view fileName, std::u16string& err);

}  // namespace scriptlib

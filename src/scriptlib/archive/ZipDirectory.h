// The central directory of a zip archive, read by our own code before
// libarchive reads the entries: it refuses a directory that does not fit
// in the file, and entries whose data overlaps another's, which would let
// a small archive write the same compressed bytes out again and again.
// Tests read it to see what a writer wrote.
#pragma once

#include "scriptlib/archive/ArchiveCommon.h"

#include <cstdint>
#include <string>
#include <vector>

namespace scriptlib::archive {

struct ZipEntry {
  std::string name;  // UTF-8 as stored, "/" separated
  uint16_t madeBy = 0;
  uint16_t flags = 0;
  uint16_t method = 0;
  uint16_t dosTime = 0;
  uint16_t dosDate = 0;
  uint32_t crc = 0;
  uint64_t compressedSize = 0;
  uint64_t size = 0;
  uint32_t externalAttributes = 0;
  uint64_t localOffset = 0;
  // Its local header carries the 64-bit sizes (and its data descriptor
  // then has them too).
  bool zip64 = false;

  bool IsDir() const { return !name.empty() && name.back() == '/'; }
  bool Encrypted() const { return flags & 1u; }
};

// The central directory of the archive at `path`, its entries in the
// directory's order; throws EArchiveError for a file that is not a readable
// zip archive, or whose entries overlap.
std::vector<ZipEntry> ReadZipDirectory(const std::string& path);

}  // namespace scriptlib::archive

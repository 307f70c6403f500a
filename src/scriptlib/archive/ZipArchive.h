// The ".zip" engine: reads and writes zip archives (stored and deflated
// entries, the central directory, UTF-8 names) over zlib, and the format's
// traditional password encryption, which is weak and there only because
// archives protected with it must still open.
//
// Entries are written with a data descriptor, so a file is compressed in
// one pass without being held in memory. Beyond the classic format's limits
// (4 GiB, 65535 entries) the Zip64 records are used, and only there, so
// every other archive stays readable by readers that know none.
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
  bool IsSymlink() const;
  bool Encrypted() const { return flags & 1u; }
};

// The central directory of the archive at `path`; throws EArchiveError for
// a file that is not a readable zip archive.
std::vector<ZipEntry> ReadZipDirectory(const std::string& path);

class ZipEngine : public ArchiveEngine {
 public:
  using ArchiveEngine::ArchiveEngine;
  void Save() override;
  void ExtractAll(const std::string& folder, const std::function<void(const std::string&)>& extracted) override;
};

}  // namespace scriptlib::archive

// A single gzip-compressed file (".gz"): one file's content, its name in
// the gzip header. Built over zlib rather than libarchive, which neither
// reads nor writes that name.
//
// VerifyGzipStream reads a gzip file through to its end and checks every
// member's trailer (CRC-32 and length), which libarchive's gzip reader
// skips: a ".tgz" is checked so before its entries are extracted.
#pragma once

#include "scriptlib/archive/ArchiveCommon.h"

#include <memory>
#include <string>

namespace scriptlib::archive {

std::unique_ptr<ArchiveEngine> MakeGzipFileEngine(EngineSettings settings);

// Throws EArchiveError for a file whose compressed data or trailer is
// damaged, or that ends early.
void VerifyGzipStream(const std::string& path);

}  // namespace scriptlib::archive

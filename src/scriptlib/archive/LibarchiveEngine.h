// The archive engines over libarchive, one per kind, chosen by the archive
// name's ending: zip (".zip"; written with the format's traditional
// encryption when a password is set, which is weak and there only because
// archives protected with it must still open), tar (".tar", through gzip as
// ".tgz" or ".tar.gz", through bzip2 as ".tbz", ".tbz2" or ".tar.bz2"), a
// single bzip2-compressed file (".bz2"), and, read only, cabinet files
// (".cab") and self-extracting zip programs (".exe"). A single
// gzip-compressed file (".gz") has an engine of its own (GzipFile.h): the
// file name its header carries is part of the kind, and libarchive neither
// reads nor writes it. Other names are refused when the engine is made.
//
// libarchive reads, decompresses and writes the formats. What lands on disk
// passes our own checks (ArchiveCommon.h: entry names, links) and is made
// relative to folders opened once each without following links
// (TargetTree); each file's content goes to a temporary name beside it,
// renamed into place once whole and checked. The data is synced to disk
// once per extraction, not once per file.
#pragma once

#include "scriptlib/archive/ArchiveCommon.h"

#include <memory>

namespace scriptlib::archive {

std::unique_ptr<ArchiveEngine> MakeArchiveEngine(EngineSettings settings);

}  // namespace scriptlib::archive

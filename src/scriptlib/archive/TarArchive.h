// The engine for every archive kind but ".zip", which picks the kind from
// the archive's name: ".tar", tar through gzip as ".tgz" or ".tar.gz", and
// ".gz", which holds one file under the name its header gives. Other names
// are refused when the engine is made.
//
// Tar entries are written in the POSIX ustar form; names too long for it
// get a GNU long-name record, which readers of both kinds understand. Both
// forms and pax path records are read.
#pragma once

#include "scriptlib/archive/ArchiveCommon.h"

#include <memory>

namespace scriptlib::archive {

std::unique_ptr<ArchiveEngine> MakeTarEngine(EngineSettings settings);

}  // namespace scriptlib::archive

// TempFiles: the one folder and the one naming rule for the system's
// temporary files.
//
// A temporary file of ours is named "<name>.~<tag><N>.tmp" beside the file
// it stands for (or beside a name of its own in TempFolder()), N one of a few
// slots, and the process that made it holds a lock on it for as long as it
// uses it (an open-file-description lock, so that the flock of a stream's
// share mode on the same file is not in its way). The lock dies with the
// process, so a slot file nobody holds is what a killed process left
// behind, and the next process that makes a temporary file for the same
// name and tag and meets it removes it (a maker looks at every slot when
// it meets any other slot file; a later slot is taken only while the
// earlier ones are, so a maker that takes slot 0 at once looks at slot 1
// only, and at the rest when that is there). Only a lock holder removes a slot file, and it
// first checks that the name still leads to the file it holds (a holder
// that just renamed its slot has let go of it).
//
// Every slot file is made new (O_EXCL, never through a link), so a file
// someone else placed under a slot's name is never written into: in a
// folder shared with other users (/tmp) their files under our names are
// passed over, never opened for writing or removed.
#pragma once

#include "rtl/Clock.h"
#include "rtl/UniqueFd.h"

#include <fcntl.h>
#include <stdint.h>
#include <sys/types.h>

#include <string>
#include <string_view>

namespace rtl {

// The folder for temporary files that have no file to stand beside:
// TMPDIR when it is an absolute path, otherwise /tmp. A relative TMPDIR
// would name another folder from every working folder, so it is not used.
std::string TempFolder();

// How long MakeTempBeside waits for a slot when all are busy, as long as
// the system's file locks wait.
constexpr uint64_t kTempSlotWaitMs = 5050;

// A temporary slot file that this process holds (see above).
class TempFile {
 public:
  TempFile() = default;
  // Removes the file when it is still held: what failed half-way leaves
  // nothing behind.
  ~TempFile() { Remove(); }
  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&& other) noexcept;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  bool Valid() const { return fd_.Valid(); }
  int Fd() const { return fd_.Get(); }
  // The file's name, as given to MakeTempBeside (relative to its dirFd).
  const std::string& Name() const { return name_; }

  // The error a close reports (some file systems report a failed write
  // only there), asked without letting go of the file: a copy of its
  // descriptor is closed. 0 or the errno.
  int CheckWritten() const;
  // Renames the file over target (relative to the same dirFd) and lets go
  // of it; 0, or the errno with the file still held. The lock is held until
  // the rename is done, so nobody takes the slot while it holds the content.
  int RenameOver(const std::string& target);
  // Removes the file and lets go of it.
  void Remove();

 private:
  friend int MakeTempBeside(const std::string&, std::string_view, mode_t, TempFile&, int, Clock&);
  int dirFd_ = AT_FDCWD;  // not owned
  UniqueFd fd_;
  std::string name_;
};

// Makes a new, empty temporary file for `path` (a system path, relative to
// dirFd, which must stay open while the file is held): the name given above,
// cut to fit as TempNameBeside cuts, made with `mode` (the umask applies)
// and opened for reading and writing. Leftovers of the same path and tag
// are removed. 0, or the errno of the failure; ETIMEDOUT when every slot
// stayed busy for as long as a file lock is waited for.
int MakeTempBeside(const std::string& path, std::string_view tag, mode_t mode, TempFile& file, int dirFd = AT_FDCWD,
                   Clock& clock = SystemClock());

}  // namespace rtl

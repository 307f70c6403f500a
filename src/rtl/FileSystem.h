// FileSystem: what a run-time library's file routines share with every
// module above it: a path handed to the system, its failure told the way
// Windows tells it, the Windows attributes of an entry, and the folder
// routines (IsDirectory, ForceDirectories). forall's file routines and the
// archive library below them both build on these.
#pragma once

#include <string>
#include <string_view>

namespace rtl {

// ---- paths -----------------------------------------------------------------------
// The path as the system takes it. Names are bytes there, so the path is
// written in the file-name form of Text.h: a name read from the disk or a
// server (FileNameToUtf16) reaches the system as the bytes it was read as.
// A path holding a NUL character would name a different file once it
// reached the system, and a lone surrogate that stands for no byte names no
// file at all: both are refused, false with last error ERROR_INVALID_NAME.
[[nodiscard]] bool ToSysPath(std::u16string_view path, std::string& sysPath);
// ToSysPath where the caller cannot go on without the path: a refused name
// raises EOSError as RaiseLastOSError does, naming the path.
[[nodiscard]] std::string SysPathOrRaise(std::u16string_view path);
// Sets the last error for a failed call on sysPath. A missing entry in a
// missing folder is ERROR_PATH_NOT_FOUND, in an existing folder
// ERROR_FILE_NOT_FOUND, as Windows tells them apart.
void SetLastErrorFromErrno(int err, const std::string& sysPath);
// A temporary name beside `path` (a system path, or a name alone): its last
// name with `suffix` added, that name first cut where both would not fit in
// one folder entry, since a file's own name may be as long as the system
// allows. The cut falls between UTF-8 characters, so the temporary name
// shows what the file's shows.
std::string TempNameBeside(std::string_view path, std::string_view suffix);

// ---- attributes --------------------------------------------------------------------
constexpr int faReadOnly = 0x01;
constexpr int faHidden = 0x02;
constexpr int faSysFile = 0x04;
constexpr int faVolumeID = 0x08;
constexpr int faDirectory = 0x10;
constexpr int faArchive = 0x20;
constexpr int faAnyFile = 0x3F;

// The attributes of an entry with this mode (st_mode) and name.
int FileAttributesFromMode(unsigned mode, std::string_view name);

// The rights a file made from another's gets: that one's read, write and
// run bits, less what the process's umask takes from every new file; no
// set-id or sticky bit crosses.
unsigned RightsForCopy(unsigned mode);

// ---- folders -------------------------------------------------------------------------
// Whether the path names a folder, through a symbolic link too. A missing
// entry sets the last error; a broken link is no folder and no error.
bool IsDirectory(std::u16string_view fileName);
// Empty: false. A drive alone ("C:"), an existing folder or the root: true
// without creating anything. Otherwise the parent first, then the folder;
// the result is whether the folder now exists as one.
bool ForceDirectories(std::u16string_view dir);

}  // namespace rtl

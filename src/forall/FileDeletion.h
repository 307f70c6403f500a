// Deleting files and folders: the shell's delete operation (optionally to the
// recycle bin) and the recursive folder deletions, with the texts of the
// shell's file-operation results.
//
// Rules every routine here keeps:
// - Symbolic links are never followed. A link met anywhere, or named as the
//   folder to delete, is removed itself; what it points to is untouched.
// - An empty path and the root folder (however written: "/", "//", "/tmp/..",
//   a link to it) are refused with rtl::Exception before anything is touched;
//   so is a wildcard in the root folder. The system would read an empty path
//   as the root of the current drive, and nobody means to delete a whole disk.
// - The recycle bin is the desktop trash (the freedesktop.org layout): the
//   user's trash when the entry is on the same file system, else the
//   ".Trash-<uid>" folder at the top of the entry's own file system. When
//   neither can take it the entry stays where it is and the routine fails:
//   asking for the recycle bin never destroys anything.
// - There is no user interface: nothing asks for confirmation, whatever the
//   options say.
// - Paths are file names as rtl's file-name conversion carries them: a name
//   whose bytes are not UTF-8 (read from a folder or a server) reaches the
//   very entry it was read from.
// Failures set the last error (rtl/ErrorCodes.h).
#pragma once

#include "rtl/Text.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace forall {

using rtl::WideString;

// Shell delete options, one byte.
constexpr uint8_t sdoSilent = 1;      // no confirmation, no error UI (always so here)
constexpr uint8_t sdoRecycleBin = 2;  // to the recycle bin (undo possible)
constexpr uint8_t sdoFilesOnly = 4;   // a wildcard takes files only, not folders

// The path is a file, a folder (deleted with its content) or a folder +
// a last part with "*" and "?" (matched case-sensitively, "*.*" taking every
// name), whose matches are deleted. Stops at the first entry that cannot be
// deleted. True when everything named was deleted (a wildcard matching
// nothing included); false for a missing path.
bool ShellDeleteFile(std::u16string_view path, uint8_t options);
// Deletes folder + "/*" (folders included whatever the options say) and,
// when that succeeded, the folder itself.
bool ShellDeleteFolder(std::u16string_view folder, uint8_t options);

// Offered every file before it is deleted: its path as 8-bit text and its
// attributes; false keeps the file (and so its folders).
using TDeleteFileCallback = std::function<bool(const std::string& path, int attributes)>;

// Deletes every entry of the folder (sub-folders recursively), then the
// folder. A file the callback keeps or an entry that cannot be deleted makes
// the result false and, with stopOnError, ends the walk. The result is true
// only when the folder itself is gone too. A read-only folder does not
// protect its entries (the system's attribute does not either).
bool DeleteFolderRecursive(std::u16string_view folder, bool stopOnError, const TDeleteFileCallback& callback = {});
// The same without callback and without stopping.
bool DeleteFolderTree(std::u16string_view folder);
// ShellDeleteFolder with silent and recycle bin when useShell, else
// DeleteFolderTree.
bool DeleteFolder(std::u16string_view folder, bool useShell);

// The text of a shell file-operation result; another code gives the system's
// text for it (at most 256 characters).
WideString GetShellErrorDescr(int res);

}  // namespace forall

// Local folder synchronisation (TSyncComp), the file copy it is built on,
// and the file-list and deletion routines scripts call (GetFilesList,
// GetDirsList, GetTopDirsList, GetFileFromDir, DeleteFileFolder,
// DeleteEmptyFolders).
//
// A synchronisation scans source, destination and, when asked, a
// differences folder into TFilesTree's, then compares them level by level:
// files only in the source are copied, files on both sides are copied when
// a test of InSourceAndDestOptions fires, entries only in the destination
// are deleted with odsDel. Rules it keeps whatever the options say:
// - every file is copied at most once per run, however many tests fire;
// - nothing is changed when a folder of either side cannot be read;
// - a copy goes to a temporary file beside its target and is renamed over
//   it only when complete, so a failed copy leaves the old file;
// - symbolic links are never followed (the scan leaves them out, the copy
//   opens its source without following one and replaces, never writes
//   through, a link at the target);
// - a copy gets its source's rights and owner, or owner-only rights when
//   the owner cannot be given (FileSecurity.h), never looser ones.
#pragma once

#include "scriptlib/sync/FilesTree.h"

#include "rtl/StringList.h"
#include "rtl/Text.h"

#include <cstdint>
#include <string_view>

namespace scriptlib {

// ---- file helpers ------------------------------------------------------------------
// Copies one file with its times (to the nanosecond), rights and owner; a
// read-only target is not replaced, as the system refuses it. On failure
// errText is the system's text for the error and the target is untouched.
bool CopyFileLong(std::u16string_view source, std::u16string_view target, WideString& errText);
// The target gets the source's last-access and last-write times (creation
// times cannot be set here). False when either is missing or a link.
bool CopyFileTimes(std::u16string_view source, std::u16string_view target);
bool CopyFolderTimes(std::u16string_view source, std::u16string_view target);
// The read-only attribute, the only one this system lets change.
bool CopyFileAttributes(std::u16string_view source, std::u16string_view target);
bool CopyFolderAttributes(std::u16string_view source, std::u16string_view target);
// path with a leading fromRoot replaced by toRoot; a path that does not
// start with fromRoot is returned as it is. Only the prefix: the same text
// further on is a name of its own.
WideString ReplacePathPrefix(std::u16string_view path, std::u16string_view fromRoot, std::u16string_view toRoot);

// ---- script routines ---------------------------------------------------------------
// A folder with everything in it, or a file; the recycle bin is the desktop
// trash. A link is removed itself. A missing path counts as deleted.
bool DeleteFileFolder(std::u16string_view fls, bool useRecycleBin, WideString& errDescr);
bool DeleteEmptyFolders(std::u16string_view dir, WideString& errDescr);
// These three raise EFolderScanError when a folder cannot be read.
void GetFilesList(std::u16string_view dir, std::u16string_view includeFiles, std::u16string_view excludeFiles,
                  rtl::TWideStringList& files, bool includeSubDirs, int sortMode);
void GetDirsList(std::u16string_view dir, rtl::TWideStringList& dirs, bool dontIncludeSubDirs);
void GetFileFromDir(std::u16string_view dir, std::u16string_view includeFiles, std::u16string_view excludeFiles,
                    uint8_t byWhatAttr, uint8_t firstLast, WideString& fullname, WideString& filename,
                    bool dontIncludeSubDirs);
// The entries matching dirName (its last part may hold "*" and "?"), each as
// its folder + name + "/".
void GetTopDirsList(std::u16string_view dirName, rtl::TWideStringList& dirs);

// ---- TSyncComp ---------------------------------------------------------------------
class TSyncComp : public classes::TObject {
  CV_CLASS(TSyncComp, classes::TObject)
 public:
  WideString SourceDir;
  WideString DestDir;  // a folder, or one destination file
  WideString DifDir;
  WideString IncludeFiles;  // ";"-separated masks; with a destination file the source file's name
  WideString ExcludeFiles;
  bool IncludeSubDirs = true;
  bool FillVarFiles = true;
  bool CreateDestDir = false;
  WideString ErrorDescription;  // the last failure's text; kept until a new failure
  WideString NewFiles, ChangedFiles, DeletedFiles;  // full paths joined with ";"
  WideString ExcludeDirs;  // lines (CRLF) of ";"-separated folder patterns
  TOnlyInSourceOptions OnlyInSourceOptions = osrCopy;
  TOnlyInDestOptions OnlyInDestOptions = odsDel;
  TInSourceAndDestOptions InSourceAndDestOptions = sdsCopyIfSizesDiffer | sdsCopyIfAttrsDiffer | sdsCopyIfTimesDiffer;

  bool StartSync();
};

}  // namespace scriptlib

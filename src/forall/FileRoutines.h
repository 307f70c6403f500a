// File and folder routines through which the system and its scripts touch
// files: properties and times, name helpers, folder creation, wildcard
// matching and folder listings, temporary file names.
//
// Divisions: paths; attributes; file times; properties; names and folders;
// wildcards; listings. Deletion is in FileDeletion.h, starting programs in
// ShellExec.h, ini files with retries in IniRetry.h.
//
// Paths are wide strings with "/" as separator; where the system joins with
// a backslash we join with "/". File names are compared exactly, except where
// a routine says otherwise (the listing masks).
//
// Attributes are emulated from the file's mode and name:
//   read-only 1   the owner cannot write (setting it clears the owner's
//                 write bit, clearing it sets that bit)
//   hidden 2      the name starts with "."
//   system 4, volume 8   never
//   directory 16  a folder (after following symbolic links)
//   archive 32    a regular file
// Failures set the last error (rtl/ErrorCodes.h) with the Windows code.
#pragma once

#include "rtl/DateTime.h"
#include "rtl/Exceptions.h"
#include "rtl/FileSystem.h"
#include "rtl/StringList.h"
#include "rtl/Text.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace forall {

using rtl::WideString;

// ---- paths and attributes ----------------------------------------------------------
// Shared with the modules below (rtl/FileSystem.h): the path handed to the
// system, its failure told as Windows tells it, and an entry's attributes.
using rtl::ToSysPath;
using rtl::SetLastErrorFromErrno;
using rtl::faReadOnly;
using rtl::faHidden;
using rtl::faSysFile;
using rtl::faVolumeID;
using rtl::faDirectory;
using rtl::faArchive;
using rtl::faAnyFile;
using rtl::FileAttributesFromMode;
// -1 when there is no such entry. A symbolic link gives its target's
// attributes; a broken one its own.
int FileAttributesOf(std::u16string_view path);
// Only the read-only bit can be changed; the others are ignored.
bool SetFileAttributesOf(std::u16string_view path, int attributes);

// ---- file times ----------------------------------------------------------------------
// A file time counts 100-nanosecond ticks since 1601-01-01; a TDateTime is a
// day number since 1899-12-30.
//   date-time = ticks / 864000000000 - 109205, after turning a UTC file time
//               into local time when isLocal is false;
//   file time = round((date-time + 109205) * 864000000000).
// Local time is the time zone's offset at that moment (daylight saving
// included).
rtl::TDateTime FileTimeToDateTime(int64_t fileTime, bool isLocal);
int64_t DateTimeToFileTime(rtl::TDateTime dateTime);
// The same, rounded to the millisecond first: a day number cannot hold a
// wall-clock time exactly, and scaled in double precision "10:00:00" lands
// at 09:59:59.9999984, a second early to anyone reading whole seconds. For
// times a user wrote, which are exact to the millisecond at most.
int64_t DateTimeToFileTimeMs(rtl::TDateTime dateTime);

// kind for SetFileTimeOf and SetDirTimeOf.
constexpr int ftLastAccess = 0;
constexpr int ftLastWrite = 1;
constexpr int ftCreation = 2;

// The file time is local time. The file is opened for writing while denying
// other writers. A creation time cannot be set on this system: false, last
// error ERROR_NOT_SUPPORTED.
bool SetFileTimeOf(std::u16string_view name, int64_t fileTime, int kind);
bool SetFileLastWriteTime(std::u16string_view name, int64_t fileTime);
// Only for an existing folder; the file time is UTC. Creation times as above.
bool SetDirTimeOf(std::u16string_view folder, int64_t fileTime, int kind);
bool SetDirCreationTime(std::u16string_view folder, int64_t fileTime);
// This system has no backup privileges to enable: whoever may change a
// folder's times can do so without them. Always true.
bool EnableBackupPrivileges();

// ---- properties --------------------------------------------------------------------------
// A directory entry. Times are UTC file times; a file system that keeps no
// creation time gives the last-write time as creation time.
struct TSearchRecW {
  WideString Name;  // the entry's own name, without folder
  int64_t Size = 0;  // 0 for a folder
  int Attr = 0;
  int64_t CreationTime = 0;
  int64_t LastAccessTime = 0;
  int64_t LastWriteTime = 0;
};

// True when the file can be opened for reading and writing with no sharing
// (opened and closed at once).
bool FileAccesseble(std::u16string_view name);
// -1 when there is no such entry.
int64_t GetFileSizeByName(std::u16string_view name);
// Opens for reading and writing, flushes the file to disk, closes.
bool FlushFile(std::u16string_view name);
// False when absent; GetFileSearchRecOrRaise raises the system's last error
// (EOSError) instead.
bool GetFileSearchRec(std::u16string_view name, TSearchRecW& entry);
void GetFileSearchRecOrRaise(std::u16string_view name, TSearchRecW& entry);
// Times as local date-times. Raises the system's error for a missing file.
void GetFileProperties(std::u16string_view fileName, int64_t& fileSize, rtl::TDateTime& creationTime,
                       rtl::TDateTime& lastAccessTime, rtl::TDateTime& lastWriteTime, bool& isDirectory,
                       bool& isReadOnly, bool& isSysFile, bool& isArchive, bool& isHidden);
// Last-write and creation time as local date-times; true, or the system's
// error raised for a missing file.
bool GetFileDate(std::u16string_view fileName, rtl::TDateTime& dt);
bool GetFileCrDate(std::u16string_view fileName, rtl::TDateTime& dt);
using rtl::IsDirectory;

// ---- names and folders -------------------------------------------------------------------
// The name itself when no entry of that name exists. Otherwise the trailing
// digits of the base name are dropped: base + extension when that is free and
// the base not empty, else the first free base + n + extension, n = 1, 2, ...
WideString GenIncrementFilename(std::u16string_view fileName);
// Cut at the last "." when no "/" follows it.
WideString RemoveFileExt(std::u16string_view name);
WideString WideExtractFileNameNoExt(std::u16string_view path);
using rtl::ForceDirectories;
// Add one "/" unless there is one (the empty text stays empty); remove one
// trailing "/", except from the root "/" itself, which would become the
// current folder.
WideString AddBackSlash(std::u16string_view dir);
WideString RemoveBackSlash(std::u16string_view dir);
// The same for remote paths, where "/" is simply removed.
WideString AddTrailingSlash(std::u16string_view path);
WideString RemoveTrailingSlash(std::u16string_view path);
// True when the character at the 1-based index exists and is "/".
bool HasTrailingSlash(std::u16string_view path, int index);
// Appends "/" unless the path ends with it; an empty path becomes "/".
WideString WidePathAddSeparator(std::u16string_view path);
// Each of \ / : * ? " < > | becomes "_"; the empty name stays empty.
WideString MakeValidFileName(std::u16string_view name);
// Removes / \ : * ? « < > | and the double quote.
WideString RemoveInvalidFileChars(std::u16string_view name);
// Creates a new empty file folder + the first three characters of prefix +
// a unique part + ".tmp" (rtl::TempFolder() when no folder is given) and
// returns its name; the empty text when none could be made (a prefix
// holding "/" included).
WideString WideGetTempFileName(std::u16string_view folder, std::u16string_view prefix);

// ---- wildcards -----------------------------------------------------------------------------
// "*" matches any run of characters, "?" exactly one; matching starts at the
// 1-based index of the text and must consume the rest of it. A pattern "*"
// or an empty text gives (pattern == "*") without further checks. An empty
// pattern raises "Search string cannot be blank"; an index below 1 or beyond
// the text raises "Argument out of range" (rtl::Exception).
bool WideStrMatches(std::u16string_view pattern, std::u16string_view text, int index);
// Both sides upper-cased (UpperCaseByChar) unless caseSensitive.
bool IsTextMatchW(std::u16string_view substr, std::u16string_view s, int index, bool caseSensitive);
// True at once for the masks "", "*" and "*.*"; otherwise WideStrMatches
// from index 1, upper-casing both sides unless caseSensitive.
bool IsFileNameMatch(std::u16string_view name, std::u16string_view mask, bool caseSensitive);

// The text after the first occurrence of sub (case-insensitive); empty when
// sub does not occur or is empty.
WideString WideStrAfter(std::u16string_view sub, std::u16string_view text);
// token := the text before the first separator, text := what follows it;
// without a separator token takes the whole text and text is emptied.
void WideStrToken(WideString& text, char16_t separator, WideString& token);
// Replaces the list's content by the texts between separators, empty ones
// included; an empty text gives an empty list.
void WideStrToStrings(std::u16string_view text, char16_t separator, rtl::TWideStringList& list);

// ---- listings ----------------------------------------------------------------------------
// Path = folder + masks separated by ";" (the whole path is masks when it has
// no folder part; empty masks between separators are skipped, no mask at all
// takes every name). Appends, in the order the folder lists them, the names
// of entries whose attribute bits all lie in attr and whose name matches a
// mask without regard to case. Symbolic links are not followed into; a link
// gives its target's attributes, a broken link or a loop its own. True when
// the whole folder was listed; false when it could not be opened or reading
// it failed. A null list raises EAssertionFailed "Assertion failure
// (StProcs)".
bool BuildFileList(std::u16string_view path, int attr, rtl::TWideStringList* list);

// ---- system lists ------------------------------------------------------------------------
// Replaces the list's content by the names of the subkeys of
// "SYSTEM\CurrentControlSet\Services\EventLog" under the local machine (the
// registry of platform/Registry.h); false, with the list empty, when that key
// cannot be opened. A damaged hive raises, as the registry does.
bool BuildEventList(rtl::TWideStringList& list);

class EAssertionFailed : public rtl::Exception {
 public:
  using rtl::Exception::Exception;
  const char* ClassName() const override { return "EAssertionFailed"; }
};

}  // namespace forall

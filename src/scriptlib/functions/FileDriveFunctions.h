// File and drive functions of scripts: splitting paths, renaming, setting
// file times, temporary files, the questions scripts ask about drives, and
// the safe removal of a USB drive.
//
// Paths use "/" as separator, as everywhere in this system; a path routine
// that splits at "\" or ":" on the other system splits at "/" here. Drive
// letters exist only for the drive routines, through a drive table
// (platform/Drives.h); each drive routine takes the table it reads, the
// script rows pass the process's.
//
// Failures are returned as the routine's failure value (False, -1, 0 or the
// empty text) with the last error set; only SetFileDateTime raises.
#pragma once

#include "platform/Drives.h"
#include "rtl/Clock.h"
#include "rtl/StringList.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace scriptlib {

using platform::DriveTable;
using rtl::WideString;

// ---- paths ----------------------------------------------------------------------------------
// The part after the last "/".
WideString ExtractFileName(std::u16string_view fileName);
// The part up to the last "/", without it unless it is the root's or follows
// another "/".
WideString ExtractFileDir(std::u16string_view fileName);
// The part up to and including the last "/".
WideString ExtractFilePath(std::u16string_view fileName);
// From the last "." of the name on; empty when the name has none.
WideString ExtractFileExt(std::u16string_view fileName);
// "X:" of a path that starts with a drive letter, "//server/share" of a
// network path; empty otherwise.
WideString ExtractFileDrive(std::u16string_view fileName);
// The file name without its extension ("/a/b.c.txt" gives "b.c").
WideString ExtractFileNameWOext(std::u16string_view path);
// A file (not a folder) or a folder of that name exists, after links.
bool FileExists(std::u16string_view fileName);
bool DirectoryExists(std::u16string_view name);
// s with "/" appended unless it ends with one (the empty text gives "/").
WideString WideIncludeTrailingBackslash(std::u16string_view s);
WideString GetCurrentDir();

// ---- files ----------------------------------------------------------------------------------
// Renames or moves an entry (8-bit names). An existing NewName is never
// replaced. A file moves to another file system as a copy that keeps its
// mode and times, the source removed once the copy is complete.
bool RenameFile(const std::string& oldName, const std::string& newName);

// DateTime is read with the date and time format of the settings and taken
// as local time. Kind 0 or -1 sets the last-write time, 2 the last-access
// time; 1 (the creation time, which this system cannot set) and any other
// Kind fail. False when no such file exists or it cannot be opened for
// writing; an unreadable DateTime raises "Can not convert "<DateTime>" to
// date/time format"; a time that cannot be set raises the system's text for
// the error (EOSError).
bool SetFileDateTime(std::u16string_view fileName, std::u16string_view dateTime, int kind);

// A new empty file in the temporary folder ($TMPDIR, else /tmp), created
// exclusively so no other process can have taken the name; empty when none
// could be made.
WideString GetTempFilename();

// ---- drives ---------------------------------------------------------------------------------
// Drive numbers: 0 the current folder's file system, 1 "A:", 2 "B:", ...
// Sizes in bytes; -1 for a number with no drive.
int64_t DiskSize(uint8_t drive, const DriveTable& drives);
int64_t DiskFree(uint8_t drive, const DriveTable& drives);

// The library's code for "every type" in BuildDrivesList.
constexpr uint32_t kAllDriveTypes = 7;
// The 26 letters "A" to "Z" less the letters of existing drives.
void BuildFreeDrivesList(rtl::TWideStringList& list, const DriveTable& drives);
// The letters of existing drives of one type, or of all of them for 7.
void BuildDrivesList(rtl::TWideStringList& list, uint32_t driveType, const DriveTable& drives);
// -1 when drive is empty or does not start with an ASCII letter; else the
// type of the drive of that letter.
int GetDrvType(std::string_view drive, const DriveTable& drives);

// Both take one drive letter only and answer True only when a CD drive
// there did what was asked.
bool OpenCD(char16_t drive, bool doOpen, const DriveTable& drives);
bool CD_Lock(bool locked, std::u16string_view driveLetter, const DriveTable& drives);

// Volume queries take a drive ("C:\", "C:", "C") or an absolute folder.
WideString GetDriveInfoLabel(std::u16string_view driveName, const DriveTable& drives);
// 8 upper-case hexadecimal digits, "00000000" on failure.
WideString GetDriveInfoSerialNo(std::u16string_view driveName, const DriveTable& drives);
WideString GetDriveInfoFileSystem(std::u16string_view driveName, const DriveTable& drives);
// DriveName is a letter without colon: True when the root lists an entry.
bool CheckDisc(std::u16string_view driveName, const DriveTable& drives);
// 0 on failure.
int64_t GetDriveInfoTotalBytes(std::string_view drive, const DriveTable& drives);
int64_t GetDriveInfoFreeBytes(std::string_view drive, const DriveTable& drives);
uint32_t GetDriveInfoFlags(std::string_view drive, const DriveTable& drives);

// ---- USB safe removal ------------------------------------------------------------------------
// Safe removal goes through the udisks command-line tool: the file system
// on the letter's device is unmounted and the drive holding it powered off.
// Where it is looked for, how long a refused request waits before the next.
// Unset members take the process's drive table, the block device mounted
// at (or named by) the letter's path, and the system clock.
struct UsbRemoval {
  std::string tool = "udisksctl";  // looked up in PATH unless it has a "/"
  const platform::DriveTable* drives = nullptr;
  std::function<std::optional<std::string>(const std::string& path)> deviceOf;
  rtl::Clock* clock = nullptr;
};

// False with Res set when there is no letter, the letter names no drive,
// the drive is no block device or the tool is missing; False with Res empty
// when the removal was refused three times. True when it was accepted.
bool USBSafeRemove(std::u16string_view driveLetter, WideString& res, const UsbRemoval& how = {});

}  // namespace scriptlib

/*
 * Implements the script functions for paths, files and drives on a POSIX system. Paths are split
 * only at '/', and existence checks use stat. Renames refuse to replace an existing target, and a
 * move to another file system copies and then unlinks the source. Drive functions resolve a letter
 * through a DriveTable to a folder or block device, and then ask the platform layer about that
 * volume. Failures are reported through rtl's last-error value or by throwing. Rows binds each
 * script declaration to a native lambda, and most drive lambdas use platform::Drives().
 */
#include "scriptlib/functions/FileDriveFunctions.h"

#include "scriptlib/functions/ConsoleFunctions.h"
#include "scriptlib/functions/FunctionFamilies.h"

#include "forall/FileRoutines.h"
#include "rtl/DateTime.h"
#include "rtl/ErrorCodes.h"
#include "rtl/Exceptions.h"
#include "rtl/FolderListing.h"
#include "rtl/Streams.h"
#include "rtl/TempFiles.h"
#include "rtl/Text.h"
#include "rtl/UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

namespace scriptlib {

namespace {

using std::u16string_view;

// Only '/' counts as a separator; a backslash stays part of a name.
size_t LastSlash(u16string_view s) { return s.find_last_of(u'/'); }

// False when the name cannot be converted to a system path or stat fails; stat follows symbolic
// links.
bool StatPath(u16string_view name, struct stat& st) {
  std::string sys;
  return forall::ToSysPath(name, sys) && ::stat(sys.c_str(), &st) == 0;
}

bool IsAsciiLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

// ---- moving a file to another file system ---------------------------------------------------
// The copy is made under a temporary name beside the target and linked to
// the target name, which fails rather than replacing a file that appeared
// meanwhile; the source goes only once the copy is complete.

bool CopyBytes(int from, int to) {
  // The copy goes through a 64 KiB buffer.
  std::vector<char> buffer(1 << 16);
  for (;;) {
    // A read of 0 bytes is end of file; a negative result leaves errno for the caller, which reads
    // it once CopyBytes returns false.
    ssize_t n = rtl::RetryAfterSignal([&] { return ::read(from, buffer.data(), buffer.size()); });
    if (n < 0) return false;
    if (n == 0) return true;
    if (!rtl::WriteAll(to, std::string_view(buffer.data(), size_t(n)))) return false;
  }
}

bool MoveAcrossFileSystems(const std::string& from, const std::string& to) {
  // With O_NOFOLLOW, a symbolic link as source makes open fail rather than copying its target.
  int in = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  struct stat st {};
  if (in < 0 || ::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    int err = in < 0 ? errno : EXDEV;  // a folder or device does not move between file systems
    if (in >= 0) ::close(in);
    forall::SetLastErrorFromErrno(err, from);
    // The mapped errno is replaced by the not-same-device code, so the script sees why the move
    // was refused.
    if (err == EXDEV) rtl::SetLastError(rtl::ERROR_NOT_SAME_DEVICE);
    return false;
  }
  rtl::TempFile temp;
  if (int err = rtl::MakeTempBeside(to, "move", 0600, temp)) {
    forall::SetLastErrorFromErrno(err, to);
    ::close(in);
    return false;
  }
  const int out = temp.Fd();
  // The access and modification times are taken from the source, in the order futimens expects.
  const timespec times[2] = {st.st_atim, st.st_mtim};
  // The owner is kept where we may (it fails quietly for others' files when
  // we are not root); the mode follows it, since a change of owner drops
  // the set-id bits.
  bool ok = CopyBytes(in, out) && (::fchown(out, st.st_uid, st.st_gid) == 0 || errno == EPERM) &&
            ::fchmod(out, st.st_mode & 07777) == 0 && ::futimens(out, times) == 0 && ::fsync(out) == 0;
  // errno is captured here because the close below may overwrite it.
  int err = ok ? 0 : errno;
  ::close(in);
  // link fails with EEXIST if the target name appeared after the earlier check, so an existing
  // file is never replaced.
  if (ok && ::link(temp.Name().c_str(), to.c_str()) != 0) ok = false, err = errno;
  // The temporary name goes in every case; after a successful link the data stays reachable under
  // the target name.
  temp.Remove();
  if (ok && ::unlink(from.c_str()) != 0) {
    // Both names would now hold the file; a move that cannot finish is undone.
    err = errno;
    ::unlink(to.c_str());
    ok = false;
  }
  if (!ok) forall::SetLastErrorFromErrno(err, to);
  return ok;
}

// ---- drives -------------------------------------------------------------------------------

// The folder a volume query is about: the drive's or the given folder, and
// for a drive that is a device, where that device is mounted.
std::optional<std::string> VolumePath(u16string_view name, const DriveTable& drives) {
  std::optional<std::string> path = drives.Resolve(name);
  if (!path) {
    rtl::SetLastError(rtl::ERROR_INVALID_DRIVE);
    return std::nullopt;
  }
  struct stat st {};
  // A drive that resolves to a block device is asked about through its mount point; an unmounted
  // device gives not-ready.
  if (::stat(path->c_str(), &st) == 0 && S_ISBLK(st.st_mode)) {
    path = platform::MountPointOfDevice(*path);
    if (!path) rtl::SetLastError(rtl::ERROR_NOT_READY);
  }
  return path;
}

// Converts an 8-bit drive name and delegates.
std::optional<std::string> VolumePath(std::string_view name, const DriveTable& drives) {
  return VolumePath(rtl::AnsiToWide(name), drives);
}

// A letter is a drive while its folder or device is there.
bool DriveExists(const DriveTable& drives, char letter) {
  const std::string* path = drives.Find(char16_t(letter));
  struct stat st {};
  return path && ::stat(path->c_str(), &st) == 0;
}

// Drive 0 means the current folder and 1..26 mean A..Z, so 3 asks about "C"; numbers above 26 give
// nothing without setting the last error.
std::optional<std::string> DriveNumberPath(uint8_t drive, const DriveTable& drives) {
  if (drive == 0) return std::string(".");
  if (drive > 26) return std::nullopt;
  return VolumePath(std::u16string(1, char16_t(u'A' + drive - 1)), drives);
}

template <class Name>
std::optional<platform::VolumeInfo> VolumeOfDrive(Name name, const DriveTable& drives) {
  std::optional<std::string> path = VolumePath(name, drives);
  return path ? platform::VolumeOf(*path) : std::nullopt;
}

std::optional<platform::VolumeSpace> SpaceOfDrive(std::optional<std::string> path) {
  return path ? platform::SpaceOf(*path) : std::nullopt;
}

// A CD drive named by one letter, or nothing with the last error set.
std::optional<std::string> CdDrive(char16_t letter, const DriveTable& drives) {
  // Only an ASCII letter can name a CD drive.
  if (!IsAsciiLetter(letter)) {
    rtl::SetLastError(rtl::ERROR_INVALID_DRIVE);
    return std::nullopt;
  }
  std::optional<std::string> device = platform::CdDeviceOf(drives, letter);
  if (!device) rtl::SetLastError(rtl::ERROR_INVALID_DRIVE);
  return device;
}

}  // namespace

// ---- paths ----------------------------------------------------------------------------------

WideString ExtractFileName(u16string_view fileName) {
  // "/a/b.txt" gives "b.txt"; a name without '/' is returned whole.
  size_t slash = LastSlash(fileName);
  return WideString(slash == u16string_view::npos ? fileName : fileName.substr(slash + 1));
}

// "/a/b" gives "/a", "/b" gives "/", and "a//b" gives "a//".
WideString ExtractFileDir(u16string_view fileName) {
  size_t slash = LastSlash(fileName);
  if (slash == u16string_view::npos) return {};
  // The root keeps its separator, and so does a run of separators.
  size_t end = slash > 0 && fileName[slash - 1] != u'/' ? slash : slash + 1;
  return WideString(fileName.substr(0, end));
}

// Keeps the trailing separator: "/a/b" gives "/a/".
WideString ExtractFilePath(u16string_view fileName) {
  size_t slash = LastSlash(fileName);
  return slash == u16string_view::npos ? WideString() : WideString(fileName.substr(0, slash + 1));
}

// The last '.' or '/' decides: "b.txt" gives ".txt", ".bashrc" gives ".bashrc", and "a.d/b" gives
// nothing because the '/' comes last.
WideString ExtractFileExt(u16string_view fileName) {
  size_t mark = fileName.find_last_of(u"./");
  if (mark == u16string_view::npos || fileName[mark] != u'.') return {};
  return WideString(fileName.substr(mark));
}

// "C:x" gives "C:", "//srv/share/x" gives "//srv/share", "//srv" is returned whole, and "///x" or
// a short name gives nothing.
WideString ExtractFileDrive(u16string_view fileName) {
  if (fileName.size() >= 2 && fileName[1] == u':' && IsAsciiLetter(fileName[0]))
    return WideString(fileName.substr(0, 2));
  if (fileName.size() < 3 || fileName.substr(0, 2) != u"//" || fileName[2] == u'/') return {};
  // "//server/share": up to the separator after the share, or the end.
  size_t serverEnd = fileName.find(u'/', 2);
  if (serverEnd == u16string_view::npos) return WideString(fileName);
  size_t shareEnd = fileName.find(u'/', serverEnd + 1);
  return WideString(fileName.substr(0, shareEnd));
}

WideString ExtractFileNameWOext(u16string_view path) { return forall::WideExtractFileNameNoExt(path); }

// Anything that is not a folder counts, including devices.
bool FileExists(u16string_view fileName) {
  struct stat st {};
  return StatPath(fileName, st) && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(u16string_view name) {
  struct stat st {};
  return StatPath(name, st) && S_ISDIR(st.st_mode);
}

WideString WideIncludeTrailingBackslash(u16string_view s) { return forall::WidePathAddSeparator(s); }

// The buffer doubles while getcwd reports ERANGE; any other failure gives an empty string.
WideString GetCurrentDir() {
  std::vector<char> buffer(PATH_MAX);
  while (!::getcwd(buffer.data(), buffer.size())) {
    if (errno != ERANGE) return {};
    buffer.resize(buffer.size() * 2);
  }
  return rtl::Utf8ToUtf16(buffer.data());
}

// ---- files ----------------------------------------------------------------------------------

bool RenameFile(const std::string& oldName, const std::string& newName) {
  std::string from, to;
  if (!forall::ToSysPath(rtl::AnsiToWide(oldName), from) || !forall::ToSysPath(rtl::AnsiToWide(newName), to))
    return false;
  // RENAME_NOREPLACE makes the call fail with EEXIST instead of overwriting the target.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  int err = errno;
  if (err == EINVAL || err == ENOSYS) {
    // A file system without the no-replace rename: check first, then rename.
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) {
      forall::SetLastErrorFromErrno(EEXIST, to);
      return false;
    }
    if (::rename(from.c_str(), to.c_str()) == 0) return true;
    err = errno;
  }
  // Across file systems the move is done by copying.
  if (err == EXDEV) return MoveAcrossFileSystems(from, to);
  // ENOENT is reported against the source name, other errors against the target.
  forall::SetLastErrorFromErrno(err, err == ENOENT ? from : to);
  return false;
}

// Returns false for a missing file or one that cannot be opened for writing. It throws when the
// date text does not parse or setting the time fails.
bool SetFileDateTime(u16string_view fileName, u16string_view dateTime, int kind) {
  if (!FileExists(fileName)) return false;
  rtl::TDateTime value = 0;
  if (!rtl::TryStrToDateTime(rtl::WideToAnsi(dateTime), value))
    throw rtl::Exception(u"Can not convert \"" + std::u16string(dateTime) + u"\" to date/time format");
  std::string sys;
  if (!forall::ToSysPath(fileName, sys)) return false;
  try {
    // Opening the stream checks that the file is writable; the stream is closed when this scope
    // ends.
    rtl::TFileStream probe(sys, rtl::fmOpenWrite | rtl::fmShareDenyNone);
  } catch (const rtl::Exception&) {
    return false;
  }
  // Kind 0 and -1 mean last write, 1 creation and 2 last access; any other value is rejected with
  // invalid-parameter and then thrown.
  int fileKind = -2;
  if (kind == 0 || kind == -1) fileKind = forall::ftLastWrite;
  else if (kind == 1) fileKind = forall::ftCreation;
  else if (kind == 2) fileKind = forall::ftLastAccess;
  bool set = false;
  if (fileKind == -2) rtl::SetLastError(rtl::ERROR_INVALID_PARAMETER);
  else set = forall::SetFileTimeOf(fileName, forall::DateTimeToFileTimeMs(value), fileKind);
  if (!set) {
    unsigned code = rtl::GetLastError();
    throw rtl::EOSError(rtl::SysErrorMessage(code), code);
  }
  return true;
}

WideString GetTempFilename() { return forall::WideGetTempFileName({}, {}); }

// ---- drives ---------------------------------------------------------------------------------

int64_t DiskSize(uint8_t drive, const DriveTable& drives) {
  std::optional<platform::VolumeSpace> space = SpaceOfDrive(DriveNumberPath(drive, drives));
  return space ? space->total : -1;
}

int64_t DiskFree(uint8_t drive, const DriveTable& drives) {
  std::optional<platform::VolumeSpace> space = SpaceOfDrive(DriveNumberPath(drive, drives));
  return space ? space->freeToCaller : -1;
}

// letter - 'A' indexes the table, so the table's letters are expected to be 'A'..'Z'; letters
// absent from the table count as free.
void BuildFreeDrivesList(rtl::TWideStringList& list, const DriveTable& drives) {
  list.Clear();
  std::vector<bool> taken(26, false);
  for (char letter : drives.Letters()) taken[size_t(letter - 'A')] = DriveExists(drives, letter);
  for (int i = 0; i < 26; ++i)
    if (!taken[size_t(i)]) list.Add(std::u16string(1, char16_t(u'A' + i)));
}

// Letters without a root folder are skipped; kAllDriveTypes matches every other type.
void BuildDrivesList(rtl::TWideStringList& list, uint32_t driveType, const DriveTable& drives) {
  list.Clear();
  for (char letter : drives.Letters()) {
    int type = platform::DriveTypeOf(drives, char16_t(letter));
    if (type == platform::DRIVE_NO_ROOT_DIR) continue;
    if (driveType == kAllDriveTypes || uint32_t(type) == driveType) list.Add(std::u16string(1, char16_t(letter)));
  }
}

// Only the first character is used; an empty or non-letter name gives -1.
int GetDrvType(std::string_view drive, const DriveTable& drives) {
  if (drive.empty() || !IsAsciiLetter(char16_t(drive[0]))) return -1;
  return platform::DriveTypeOf(drives, char16_t(drive[0]));
}

bool OpenCD(char16_t drive, bool doOpen, const DriveTable& drives) {
  std::optional<std::string> device = CdDrive(drive, drives);
  return device && platform::CdEject(*device, doOpen);
}

// The name must be exactly one character.
bool CD_Lock(bool locked, u16string_view driveLetter, const DriveTable& drives) {
  if (driveLetter.size() != 1) {
    rtl::SetLastError(rtl::ERROR_INVALID_DRIVE);
    return false;
  }
  std::optional<std::string> device = CdDrive(driveLetter[0], drives);
  return device && platform::CdLockDoor(*device, locked);
}

WideString GetDriveInfoLabel(u16string_view driveName, const DriveTable& drives) {
  std::optional<platform::VolumeInfo> info = VolumeOfDrive(driveName, drives);
  return info ? rtl::Utf8ToUtf16(info->label) : WideString();
}

// The serial is written as 8 uppercase hex digits, and "00000000" when the volume cannot be
// queried.
WideString GetDriveInfoSerialNo(u16string_view driveName, const DriveTable& drives) {
  std::optional<platform::VolumeInfo> info = VolumeOfDrive(driveName, drives);
  char text[9];
  std::snprintf(text, sizeof text, "%08X", info ? unsigned(info->serial) : 0u);
  return rtl::Utf8ToUtf16(text);
}

WideString GetDriveInfoFileSystem(u16string_view driveName, const DriveTable& drives) {
  std::optional<platform::VolumeInfo> info = VolumeOfDrive(driveName, drives);
  return info ? rtl::Utf8ToUtf16(info->fileSystem) : WideString();
}

// True only when the root folder lists at least one entry; an empty root sets file-not-found.
bool CheckDisc(u16string_view driveName, const DriveTable& drives) {
  if (driveName.size() != 1 || !IsAsciiLetter(driveName[0])) {
    rtl::SetLastError(rtl::ERROR_INVALID_NAME);
    return false;
  }
  std::optional<std::string> root = VolumePath(driveName, drives);
  if (!root) return false;
  std::vector<rtl::FolderEntry> entries;
  if (int err = rtl::ListFolder(*root, entries)) {
    rtl::SetLastError(rtl::ErrnoToWinError(err));
    return false;
  }
  if (entries.empty()) rtl::SetLastError(rtl::ERROR_FILE_NOT_FOUND);
  return !entries.empty();
}

// Unlike DiskSize, failure gives 0 here.
int64_t GetDriveInfoTotalBytes(std::string_view drive, const DriveTable& drives) {
  std::optional<platform::VolumeSpace> space = SpaceOfDrive(VolumePath(drive, drives));
  return space ? space->total : 0;
}

int64_t GetDriveInfoFreeBytes(std::string_view drive, const DriveTable& drives) {
  std::optional<platform::VolumeSpace> space = SpaceOfDrive(VolumePath(drive, drives));
  return space ? space->freeToCaller : 0;
}

uint32_t GetDriveInfoFlags(std::string_view drive, const DriveTable& drives) {
  std::optional<platform::VolumeInfo> info = VolumeOfDrive(drive, drives);
  return info ? info->flags : 0;
}

// ---- USB safe removal ------------------------------------------------------------------------

namespace {

bool IsBlockDevice(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode);
}

// The path itself if it is a block device, else the block device mounted there.
std::optional<std::string> DeviceOf(const std::string& path) {
  if (IsBlockDevice(path)) return path;
  std::optional<platform::MountEntry> mount = platform::MountOf(path);
  if (mount && IsBlockDevice(mount->source)) return mount->source;
  return std::nullopt;
}

}  // namespace

// res is cleared first and holds a message after some failures.
bool USBSafeRemove(std::u16string_view driveLetter, WideString& res, const UsbRemoval& how) {
  res.clear();
  if (driveLetter.empty()) {
    res = u"Drive letter can not be empty";
    return false;
  }
  // The drive table, the device lookup and the clock may be supplied through how, otherwise the
  // system ones are used.
  const platform::DriveTable& drives = how.drives ? *how.drives : platform::Drives();
  const std::string* root = drives.Find(driveLetter[0]);
  if (!root) {
    res = rtl::Utf8ToUtf16(rtl::SysErrorMessage(rtl::ERROR_FILE_NOT_FOUND));
    return false;
  }
  std::optional<std::string> device = how.deviceOf ? how.deviceOf(*root) : DeviceOf(*root);
  if (!device) {
    // The system's answer when a volume is no storage device.
    res = rtl::Utf8ToUtf16(rtl::SysErrorMessage(rtl::ERROR_INVALID_FUNCTION));
    return false;
  }
  rtl::Clock& clock = how.clock ? *how.clock : rtl::SystemClock();
  try {
    // Up to three tries, 500 ms apart; the unmount result is ignored.
    for (int attempt = 0; attempt < 3; ++attempt) {
      // Unmounting fails once the file system is no longer mounted; whether
      // the drive may go is the power-off's answer.
      RunConsoleTool(how.tool, {"unmount", "--no-user-interaction", "--block-device", *device});
      if (RunConsoleTool(how.tool, {"power-off", "--no-user-interaction", "--block-device", *device}) == 0) return true;
      clock.SleepMs(500);
    }
  } catch (const rtl::EOSError& e) {
    // A not-found error from launching the tool is reported as the tool not being installed.
    if (e.ErrorCode() == rtl::ERROR_FILE_NOT_FOUND || e.ErrorCode() == rtl::ERROR_PATH_NOT_FOUND)
      res = u"USBSafeRemove: the udisks tool (" + rtl::Utf8ToUtf16(how.tool) +
            u") is not installed, so a drive cannot be removed safely";
    else res = rtl::Utf8ToUtf16(e.what());
  }
  // Reached after three refused power-offs, with res left empty, or after a caught error.
  return false;
}

// ---- the rows -------------------------------------------------------------------------------

namespace {

using std::u16string;
using W = const std::u16string&;
using A = const std::string&;
using classes::TLMDWideStrings;

// Lists the script passed get the native list's lines in one update.
void Fill(TLMDWideStrings* to, const rtl::TWideStringList& from) {
  // The script's list is cleared inside one update, then the native lines are appended.
  TLMDWideStrings& list = Required(to);
  list.BeginUpdate();
  list.Clear();
  list.EndUpdate();
  AppendLines(list, from);
}

// ORDER: the declaration set's order within the family.
std::span<const ScriptFunction> Rows() {
  // The table is built once; the declaration strings are what scripts see.
  static const ScriptFunction kRows[] = {
      {"function ExtractFileName(const FileName: WideString): WideString;",
       Native([](W name) { return u16string(ExtractFileName(name)); })},
      {"function ExtractFileNameWOext( const Path : WideString ) : WideString;",
       Native([](W path) { return u16string(ExtractFileNameWOext(path)); })},
      {"function ExtractFileDir(const FileName: WideString): WideString;",
       Native([](W name) { return u16string(ExtractFileDir(name)); })},
      {"function ExtractFilePath(const FileName: WideString): WideString;",
       Native([](W name) { return u16string(ExtractFilePath(name)); })},
      {"function ExtractFileExt(const FileName: WideString): WideString;",
       Native([](W name) { return u16string(ExtractFileExt(name)); })},
      {"function ExtractFileDrive(const FileName: WideString): WideString;",
       Native([](W name) { return u16string(ExtractFileDrive(name)); })},
      {"function RenameFile(const OldName, NewName: string): Boolean;",
       Native([](A oldName, A newName) { return RenameFile(oldName, newName); })},
      {"function SetFileDateTime(Filename: WideString; DateTime: WideString; Kind: integer): boolean;",
       Native([](W name, W dateTime, int32_t kind) { return SetFileDateTime(name, dateTime, kind); })},
      {"function FileExists(const FileName: WideString): Boolean;", Native([](W name) { return FileExists(name); })},
      {"function DirectoryExists(const Name: WideString): Boolean;",
       Native([](W name) { return DirectoryExists(name); })},
      {"function WideIncludeTrailingBackslash(const S: WideString): WideString;",
       Native([](W s) { return u16string(WideIncludeTrailingBackslash(s)); })},
      {"function GetTempFilename: WideString;", Native([] { return u16string(GetTempFilename()); })},
      {"function GetCurrentDir: WideString;", Native([] { return u16string(GetCurrentDir()); })},
      {"procedure BuildFreeDrivesList(sl: TLMDWideStrings);", Native([](TLMDWideStrings* sl) {
         // The letters are collected in a native list and then copied into the script's list.
         rtl::TWideStringList letters;
         BuildFreeDrivesList(letters, platform::Drives());
         Fill(sl, letters);
       })},
      {"procedure BuildDrivesList(sl: TLMDWideStrings; DriveType: longword);",
       Native([](TLMDWideStrings* sl, uint32_t driveType) {
         rtl::TWideStringList letters;
         BuildDrivesList(letters, driveType, platform::Drives());
         Fill(sl, letters);
       })},
      {"function GetDrvType(Drive: string): integer;",
       Native([](A drive) { return int32_t(GetDrvType(drive, platform::Drives())); })},
      {"function OpenCD(Drive : WideChar; DoOpen: boolean) : Boolean;",
       Native([](char16_t drive, bool doOpen) { return OpenCD(drive, doOpen, platform::Drives()); })},
      {"function GetDriveInfoLabel (DriveName:WideString):WideString;",
       Native([](W name) { return u16string(GetDriveInfoLabel(name, platform::Drives())); })},
      {"function GetDriveInfoSerialNo (DriveName:WideString):WideString;",
       Native([](W name) { return u16string(GetDriveInfoSerialNo(name, platform::Drives())); })},
      {"function GetDriveInfoFileSystem (DriveName:WideString):WideString;",
       Native([](W name) { return u16string(GetDriveInfoFileSystem(name, platform::Drives())); })},
      {"function CheckDisc(DriveName:WideString):Boolean;",
       Native([](W name) { return CheckDisc(name, platform::Drives()); })},
      {"function CD_Lock(Locked:Boolean; DriveLetter:WideString):Boolean;",
       Native([](bool locked, W letter) { return CD_Lock(locked, letter, platform::Drives()); })},
      {"function DiskSize(Drive: Byte): Int64;",
       Native([](uint8_t drive) { return DiskSize(drive, platform::Drives()); })},
      {"function DiskFree(Drive: Byte): Int64;",
       Native([](uint8_t drive) { return DiskFree(drive, platform::Drives()); })},
      {"function GetDriveInfoTotalBytes(Drive: string): Int64;",
       Native([](A drive) { return GetDriveInfoTotalBytes(drive, platform::Drives()); })},
      {"function GetDriveInfoFreeBytes(Drive: string): Int64;",
       Native([](A drive) { return GetDriveInfoFreeBytes(drive, platform::Drives()); })},
      {"function GetDriveInfoFlags(Drive: string): DWORD;",
       Native([](A drive) { return GetDriveInfoFlags(drive, platform::Drives()); })},
      {"function USBSafeRemove(DriveLetter: WideString; var Res: WideString): boolean;",
       Native([](W letter, u16string& res) { return USBSafeRemove(letter, res); })},
  };
  return kRows;
}

}  // namespace

std::span<const ScriptFunction> FileDriveFunctions() { return Rows(); }

}  // namespace scriptlib

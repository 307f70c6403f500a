// Drive letters and volumes. This system has no drives: the drive functions
// of scripts see a small table of letters, each standing for a folder (or a
// CD device), and ask about the file system mounted there.
//
// The table: "C:" is "/" unless the setting says otherwise. The setting
// CORVANTA_DRIVES extends it with entries "X=path" separated by ";", for
// example "D=/srv/data;E=/dev/sr0". An entry whose path is a block device
// stands for that device (a CD drive without a disc has no mount point).
//
// Volumes come from /proc/self/mountinfo: the mount holding a folder gives
// the drive type, the file system name and the device; statvfs gives sizes,
// the serial number (the file system id) and the read-only flag; labels are
// the names in /dev/disk/by-label that lead to the mount's device.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The system's drive type codes.
constexpr int DRIVE_UNKNOWN = 0;
constexpr int DRIVE_NO_ROOT_DIR = 1;
constexpr int DRIVE_REMOVABLE = 2;
constexpr int DRIVE_FIXED = 3;
constexpr int DRIVE_REMOTE = 4;
constexpr int DRIVE_CDROM = 5;
constexpr int DRIVE_RAMDISK = 6;

// File-system flags as the system reports them.
constexpr uint32_t FILE_CASE_SENSITIVE_SEARCH = 0x00000001;
constexpr uint32_t FILE_CASE_PRESERVED_NAMES = 0x00000002;
constexpr uint32_t FILE_UNICODE_ON_DISK = 0x00000004;
constexpr uint32_t FILE_READ_ONLY_VOLUME = 0x00080000;

class DriveTable {
 public:
  // Letters are ASCII letters in either case; anything else is ignored.
  void Set(char16_t letter, std::string path);
  // The path a letter stands for, or nullptr.
  const std::string* Find(char16_t letter) const;
  // The letters in the table, A to Z, upper case.
  std::vector<char> Letters() const;

  // "X", "X:", "X:\", "X:/" and "X:\rest" (either separator) name the
  // letter's path, with rest appended after "/"; an absolute path names
  // itself. Nothing for any other text or a letter not in the table.
  std::optional<std::string> Resolve(std::u16string_view name) const;

  // "C" = "/" and then the entries of the setting text (see above);
  // malformed entries are skipped.
  static DriveTable FromSetting(std::string_view setting);

 private:
  std::array<std::string, 26> paths_;
};

// The process's table, read from CORVANTA_DRIVES on first use.
const DriveTable& Drives();

// ---- mounts --------------------------------------------------------------------------
struct MountEntry {
  int id = 0;
  unsigned major = 0;
  unsigned minor = 0;
  std::string mountPoint;  // octal escapes undone
  std::string fsType;
  std::string source;
};

// The lines of a mountinfo text; lines that do not parse are skipped.
std::vector<MountEntry> ParseMountInfo(std::string_view text);
// The mount holding an existing path (after links), from this process's
// mountinfo; nothing when the path does not exist.
std::optional<MountEntry> MountOf(const std::string& path);
// Where a block device is mounted (the first mount of it); nothing when it
// is not.
std::optional<std::string> MountPointOfDevice(const std::string& device);

// The type of a mount: CD file systems and CD devices 5, memory file systems
// 6, network file systems 4, a device the kernel calls removable 2, anything
// else 3.
int MountDriveType(const MountEntry& mount);

// ---- drives ------------------------------------------------------------------------------
// 1 for a letter not in the table or whose path does not exist, 0 when the
// mounts cannot be read; otherwise the type of the mount (5 for a CD device).
int DriveTypeOf(const DriveTable& table, char16_t letter);

// The CD device behind a letter: the path itself when it is a block device,
// else the device mounted there; nothing unless it answers as a CD drive.
std::optional<std::string> CdDeviceOf(const DriveTable& table, char16_t letter);
// Opens or closes the tray, locks or unlocks the eject button. False, with
// the last error set, when the device cannot be opened or refuses.
bool CdEject(const std::string& device, bool open);
bool CdLockDoor(const std::string& device, bool locked);

struct VolumeInfo {
  std::string label;
  std::string fileSystem;
  uint32_t serial = 0;
  uint32_t flags = 0;
};
// The volume holding a path; nothing when it does not exist.
std::optional<VolumeInfo> VolumeOf(const std::string& path);
// The label linked to a device in a by-label folder ("\xHH" escapes undone);
// empty when none leads there.
std::string LabelOfDevice(const std::string& byLabelFolder, const std::string& device);

struct VolumeSpace {
  int64_t total = 0;
  int64_t freeToCaller = 0;
};
std::optional<VolumeSpace> SpaceOf(const std::string& path);

}  // namespace platform

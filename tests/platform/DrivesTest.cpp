// Check: the drive table reads its setting and resolves drive names to
// folders; mountinfo lines are parsed with their escapes and optional
// fields; a mount's type follows its file system and device; the mount of a
// path is the deepest one on its device; labels are found through by-label
// links.
#include "platform/Drives.h"

#include "TempDirTest.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <fstream>

using namespace platform;

// Letters lists what survives: C from the default, lowercase d, E written with a colon, and Z; F
// has no '=', G a relative path, HI two letters, 1 a digit, and the empty entry between ';;' holds
// nothing.
TEST(DriveTable, TheSettingExtendsTheDefaultAndSkipsMalformedEntries) {
  DriveTable t = DriveTable::FromSetting("d=/srv/data;E:=/dev/sr0;F;G=relative;HI=/x;1=/y;;Z=/z/");
  EXPECT_EQ(t.Letters(), (std::vector<char>{'C', 'D', 'E', 'Z'}));
  ASSERT_NE(t.Find(u'c'), nullptr);
  EXPECT_EQ(*t.Find(u'c'), "/");
  EXPECT_EQ(*t.Find(u'D'), "/srv/data");
  EXPECT_EQ(*t.Find(u'e'), "/dev/sr0");
  EXPECT_EQ(t.Find(u'F'), nullptr);
  EXPECT_EQ(t.Find(u'1'), nullptr);
  // The setting may move C: too.
  EXPECT_EQ(*DriveTable::FromSetting("C=/home").Find(u'C'), "/home");
}

TEST(DriveTable, ResolvesDriveNamesAndAbsolutePaths) {
  // Z's folder ends in a slash, yet "Z:\a" must resolve to /z/a with no doubled slash.
  DriveTable t = DriveTable::FromSetting("D=/srv/data;Z=/z/");
  const struct {
    std::u16string name;
    // nullopt marks a name Resolve must refuse.
    std::optional<std::string> path;
  } cases[] = {
      {u"C", "/"},
      {u"c:", "/"},
      {u"C:\\", "/"},
      {u"C:/", "/"},
      {u"D:\\a\\b.txt", "/srv/data/a/b.txt"},
      {u"d:/a", "/srv/data/a"},
      {u"Z:\\a", "/z/a"},
      {u"C:\\tmp", "/tmp"},
      {u"/var/log", "/var/log"},
      {u"", std::nullopt},
      {u"Q:\\", std::nullopt},  // not in the table
      {u"CD", std::nullopt},    // two letters
      {u"C:x", std::nullopt},   // a drive-relative path
      {u"1:\\", std::nullopt},
      {u"relative", std::nullopt},
      {std::u16string(u"/a\0b", 4), std::nullopt},
  };
  // The UTF-16 name is printed as UTF-8 so a failing case can be read.
  for (const auto& c : cases) EXPECT_EQ(t.Resolve(c.name), c.path) << rtl::Utf16ToUtf8(c.name);
}

// The first line carries optional fields before the '-' separator, the second an octal \040 escape
// for a space; the garbage line is dropped, so three entries remain.
TEST(MountInfo, ParsesFieldsEscapesAndOptionalFields) {
  const char* text =
      "27 1 254:0 / / rw,relatime shared:1 master:2 - ext4 /dev/vda rw\n"
      "40 27 0:45 / /media/My\\040Disk rw - vfat /dev/sdb1 rw\n"
      "garbage line\n"
      "41 27 0:46 / /mnt/cd ro - iso9660 /dev/sr0 ro";
  std::vector<MountEntry> m = ParseMountInfo(text);
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0].id, 27);
  EXPECT_EQ(m[0].major, 254u);
  EXPECT_EQ(m[0].minor, 0u);
  EXPECT_EQ(m[0].mountPoint, "/");
  EXPECT_EQ(m[0].fsType, "ext4");
  EXPECT_EQ(m[0].source, "/dev/vda");
  EXPECT_EQ(m[1].mountPoint, "/media/My Disk");
  EXPECT_EQ(m[1].fsType, "vfat");
  EXPECT_EQ(m[2].source, "/dev/sr0");
}

// A CD comes from the file system (iso9660, udf) or from an sr device behind a generic type; tmpfs
// and ramfs are RAM disks; network and sshfs mounts are remote; a plain disk file system is fixed.
TEST(MountInfo, TypeFollowsFileSystemAndDevice) {
  const struct {
    const char* fsType;
    const char* source;
    int type;
  } cases[] = {
      {"iso9660", "/dev/loop0", DRIVE_CDROM}, {"udf", "/dev/sdc", DRIVE_CDROM},     {"auto", "/dev/sr1", DRIVE_CDROM},
      {"tmpfs", "tmpfs", DRIVE_RAMDISK},      {"ramfs", "none", DRIVE_RAMDISK},     {"nfs4", "srv:/x", DRIVE_REMOTE},
      {"cifs", "//srv/share", DRIVE_REMOTE},  {"fuse.sshfs", "u@h:", DRIVE_REMOTE}, {"ext4", "/dev/vda", DRIVE_FIXED},
  };
  for (const auto& c : cases) {
    MountEntry m;
    m.fsType = c.fsType;
    m.source = c.source;
    EXPECT_EQ(MountDriveType(m), c.type) << c.fsType << " " << c.source;
  }
}

TEST(MountInfo, TheMountOfAPathIsOnItsOwnDevice) {
  std::optional<MountEntry> root = MountOf("/");
  ASSERT_TRUE(root);
  EXPECT_EQ(root->mountPoint, "/");
  // A path that does not exist has no mount.
  EXPECT_FALSE(MountOf("/no/such/folder/here"));
  // /proc is mounted on the root file system: its own mount wins, and the
  // device numbers agree with stat's.
  std::optional<MountEntry> proc = MountOf("/proc/self");
  ASSERT_TRUE(proc);
  EXPECT_EQ(proc->mountPoint, "/proc");
  EXPECT_EQ(proc->fsType, "proc");
  // stat's device numbers for /proc/self must match the entry MountOf picked.
  struct stat st{};
  ASSERT_EQ(::stat("/proc/self", &st), 0);
  EXPECT_EQ(proc->major, major(st.st_dev));
  EXPECT_EQ(proc->minor, minor(st.st_dev));
}

using DriveFolders = TempDirTest;

// D points at a real folder, so its type matches its mount's; E points at a missing folder, Q is
// not in the table and 1 is not a letter, and all three give DRIVE_NO_ROOT_DIR.
TEST_F(DriveFolders, TypesOfTableEntries) {
  std::filesystem::create_directories(Path("c"));
  DriveTable t = DriveTable::FromSetting("D=" + Path("c") + ";E=" + Path("missing"));
  std::optional<MountEntry> mount = MountOf(Path("c"));
  ASSERT_TRUE(mount);
  EXPECT_EQ(DriveTypeOf(t, u'D'), MountDriveType(*mount));
  EXPECT_EQ(DriveTypeOf(t, u'e'), DRIVE_NO_ROOT_DIR);
  EXPECT_EQ(DriveTypeOf(t, u'Q'), DRIVE_NO_ROOT_DIR);
  EXPECT_EQ(DriveTypeOf(t, u'1'), DRIVE_NO_ROOT_DIR);
  // No CD drive stands behind a folder on a disk, nor behind a missing one.
  EXPECT_FALSE(CdDeviceOf(t, u'D'));
  EXPECT_FALSE(CdDeviceOf(t, u'E'));
  // Eject and door lock on a plain folder, or on a missing one, both report failure.
  EXPECT_FALSE(CdEject(Path("c"), true));
  EXPECT_FALSE(CdLockDoor(Path("missing"), true));
}

// Each label is the name of a link in the by-label folder; the relative link ../dev1 is followed
// from that folder, and the \x20 in its name is read as a space.
TEST_F(DriveFolders, LabelsComeFromTheLinksThatLeadToTheDevice) {
  std::filesystem::create_directories(Path("by-label"));
  std::ofstream(Path("dev1")).put('x');
  std::ofstream(Path("dev2")).put('x');
  std::filesystem::create_symlink(Path("dev2"), Path("by-label/Other"));
  std::filesystem::create_symlink("../dev1", Path("by-label/My\\x20Disk"));
  EXPECT_EQ(LabelOfDevice(Path("by-label"), Path("dev1")), "My Disk");
  EXPECT_EQ(LabelOfDevice(Path("by-label"), Path("dev2")), "Other");
  // A device that no link reaches, or a missing link folder, gives an empty label.
  EXPECT_EQ(LabelOfDevice(Path("by-label"), Path("dev3")), "");
  EXPECT_EQ(LabelOfDevice(Path("no-folder"), Path("dev1")), "");
}

// The expected values are computed straight from statvfs on the same folder.
TEST_F(DriveFolders, VolumeAndSpaceOfAFolder) {
  struct statvfs vfs{};
  ASSERT_EQ(::statvfs(dir_.c_str(), &vfs), 0);
  std::optional<VolumeSpace> space = SpaceOf(dir_.string());
  ASSERT_TRUE(space);
  // total is blocks times fragment size: 1,000 blocks of 4,096 bytes give 4,096,000.
  EXPECT_EQ(space->total, int64_t(vfs.f_blocks * vfs.f_frsize));
  EXPECT_LE(space->freeToCaller, space->total);
  EXPECT_FALSE(SpaceOf(Path("missing")));

  std::optional<VolumeInfo> info = VolumeOf(dir_.string());
  ASSERT_TRUE(info);
  EXPECT_EQ(info->fileSystem, MountOf(dir_.string())->fsType);
  // The serial folds the file system id, taken as 64 bits, by XOR of its high and low halves: an
  // id of 0x0000000100000002 gives 3.
  EXPECT_EQ(info->serial, uint32_t(uint64_t(vfs.f_fsid) ^ (uint64_t(vfs.f_fsid) >> 32)));
  // The read-only flag is set exactly when statvfs reports ST_RDONLY.
  EXPECT_EQ(info->flags & FILE_READ_ONLY_VOLUME, (vfs.f_flag & ST_RDONLY) ? FILE_READ_ONLY_VOLUME : 0u);
  EXPECT_TRUE(info->flags & FILE_CASE_PRESERVED_NAMES);
  EXPECT_FALSE(VolumeOf(Path("missing")));
}

// Check: the path routines split at "/" as the system's own split at "\";
// RenameFile never replaces a file and moves files between file systems
// whole; SetFileDateTime takes local time, fails quietly only for a missing
// or unwritable file and raises otherwise; temporary files are new and
// exclusive; the drive routines answer from their table, and the CD
// routines never report success without a CD drive.
#include "scriptlib/functions/FileDriveFunctions.h"

#include "rtl/ErrorCodes.h"

#include "ErrorText.h"
#include "InChildProcess.h"
#include "ScopedEnv.h"
#include "TempDirTest.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

using namespace scriptlib;
namespace fs = std::filesystem;
using rtl::W;

namespace {

// Converts results to UTF-8 so they compare with narrow literals.
std::string Utf8(const std::u16string& s) { return rtl::Utf16ToUtf8(s); }

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Binary mode writes embedded zero bytes unchanged.
void WriteAll(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Copies the list into a vector so a whole list can be compared in one expectation.
std::vector<std::string> Lines(const rtl::TWideStringList& list) {
  std::vector<std::string> lines;
  for (int i = 0; i < list.Count(); ++i) lines.push_back(Utf8(list.Strings(i)));
  return lines;
}

}  // namespace

// dir drops the last separator except for a root "/", while folder keeps it: "/a/b/" gives name ""
// and dir "/a/b". A dot in a folder part is no extension, and ".profile" counts wholly as an
// extension, leaving nameWOext empty.
TEST(FilePaths, SplitAtTheSeparator) {
  const struct {
    const char* path;
    const char* name;
    const char* dir;
    const char* folder;
    const char* ext;
    const char* nameWOext;
  } cases[] = {
      {"/a/b.c.txt", "b.c.txt", "/a", "/a/", ".txt", "b.c"},
      {"/a/b", "b", "/a", "/a/", "", "b"},
      {"/a/b/", "", "/a/b", "/a/b/", "", ""},
      {"/b.txt", "b.txt", "/", "/", ".txt", "b"},
      {"b.txt", "b.txt", "", "", ".txt", "b"},
      {"a//b", "b", "a//", "a//", "", "b"},
      {"/a.d/b", "b", "/a.d", "/a.d/", "", "b"},
      {"/a/.profile", ".profile", "/a", "/a/", ".profile", ""},
      {"", "", "", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(Utf8(ExtractFileName(W(c.path))), c.name);
    EXPECT_EQ(Utf8(ExtractFileDir(W(c.path))), c.dir);
    EXPECT_EQ(Utf8(ExtractFilePath(W(c.path))), c.folder);
    EXPECT_EQ(Utf8(ExtractFileExt(W(c.path))), c.ext);
    EXPECT_EQ(Utf8(ExtractFileNameWOext(W(c.path))), c.nameWOext);
  }
}

// A drive is a letter with a colon, or a "//server/share" prefix; "1:" and a path starting with
// three slashes give none.
TEST(FilePaths, DrivesAndTrailingSeparators) {
  const struct {
    const char* path;
    const char* drive;
  } drives[] = {
      {"C:/a/b", "C:"},
      {"d:", "d:"},
      {"//srv/share/a/b", "//srv/share"},
      {"//srv/share", "//srv/share"},
      {"//srv", "//srv"},
      {"/a/b", ""},
      {"///a", ""},
      {"1:/a", ""},
      {"", ""},
  };
  for (const auto& c : drives) EXPECT_EQ(Utf8(ExtractFileDrive(W(c.path))), c.drive) << c.path;

  const struct {
    const char* in;
    const char* out;
  } trailing[] = {{"/a", "/a/"}, {"/a/", "/a/"}, {"", "/"}, {"/", "/"}};
  // An empty path becomes "/", and a path already ending in "/" is kept as it is.
  for (const auto& c : trailing) EXPECT_EQ(Utf8(WideIncludeTrailingBackslash(W(c.in))), c.out) << c.in;
}

using FileFunctions = TempDirTest;

// Links are followed, so a link counts as what it points to and a broken link as neither a file
// nor a folder.
TEST_F(FileFunctions, ExistenceFollowsLinksAndTellsFilesFromFolders) {
  WriteAll(Path("f"), "x");
  fs::create_directories(Path("d"));
  fs::create_symlink(Path("f"), Path("to-file"));
  fs::create_symlink(Path("d"), Path("to-dir"));
  fs::create_symlink(Path("missing"), Path("broken"));
  const struct {
    const char* name;
    bool file;
    bool dir;
  } cases[] = {{"f", true, false},      {"d", false, true},       {"to-file", true, false},
               {"to-dir", false, true}, {"broken", false, false}, {"missing", false, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(FileExists(WidePath(c.name)), c.file) << c.name;
    EXPECT_EQ(DirectoryExists(WidePath(c.name)), c.dir) << c.name;
  }
  // A name with a trailing zero character is not cut short to "f"; it is reported missing.
  EXPECT_FALSE(FileExists(WidePath("f") + std::u16string(1, u'\0')));
}

// The old folder is restored before the comparison, so a failed expectation does not leave the
// process inside the temp folder.
TEST_F(FileFunctions, CurrentDirIsTheProcesssFolder) {
  const fs::path old = fs::current_path();
  fs::create_directories(Path("here"));
  fs::current_path(Path("here"));
  const std::u16string here = GetCurrentDir();
  fs::current_path(old);
  // canonical resolves any links in the temp path, which the process's current folder has already
  // resolved.
  EXPECT_EQ(Utf8(here), fs::canonical(Path("here")).string());
}

TEST_F(FileFunctions, RenameFileMovesButNeverReplaces) {
  WriteAll(Path("a"), "first");
  WriteAll(Path("b"), "second");
  fs::create_directories(Path("sub"));

  EXPECT_TRUE(RenameFile(Path("a"), Path("sub/a2")));
  EXPECT_FALSE(fs::exists(Path("a")));
  EXPECT_EQ(ReadAll(Path("sub/a2")), "first");

  // The other system refuses to rename over an existing file; losing the
  // target silently would lose its data.
  EXPECT_FALSE(RenameFile(Path("sub/a2"), Path("b")));
  EXPECT_EQ(rtl::GetLastError(), rtl::ERROR_ALREADY_EXISTS);
  EXPECT_EQ(ReadAll(Path("sub/a2")), "first");
  EXPECT_EQ(ReadAll(Path("b")), "second");

  EXPECT_FALSE(RenameFile(Path("missing"), Path("c")));
  EXPECT_EQ(rtl::GetLastError(), rtl::ERROR_FILE_NOT_FOUND);
  // A target folder that does not exist makes the move fail, and the source is left unchanged.
  EXPECT_FALSE(RenameFile(Path("b"), Path("no-folder/b")));
  EXPECT_EQ(ReadAll(Path("b")), "second");

  EXPECT_TRUE(RenameFile(Path("sub"), Path("sub2")));  // folders too
  EXPECT_EQ(ReadAll(Path("sub2/a2")), "first");
}

TEST_F(FileFunctions, RenameFileMovesAFileToAnotherFileSystemWhole) {
  // A folder under /dev/shm usually lies on another file system than the temp folder, so the
  // rename must copy.
  const fs::path other = fs::path("/dev/shm") / ("cv_rename_" + std::to_string(::getpid()));
  struct stat here{};
  struct stat there{};
  // Equal device numbers mean the move would not cross file systems, so the test is skipped.
  if (::stat("/dev/shm", &there) != 0 || ::stat(dir_.c_str(), &here) != 0 || here.st_dev == there.st_dev)
    GTEST_SKIP() << "no second file system at hand";
  fs::create_directories(other);
  // Removes the second folder even when an assertion ends the test early.
  struct Cleanup {
    fs::path dir;
    ~Cleanup() {
      std::error_code ec;
      fs::remove_all(dir, ec);
    }
  } cleanup{other};
  std::string bytes(300000, 'z');
  // A zero byte in the middle checks that the copy does not stop at the first zero.
  bytes[12345] = '\0';
  WriteAll(Path("big"), bytes);
  ::chmod(Path("big").c_str(), 0640);
  // Access time first, then modification time; the modification nanoseconds are checked to survive
  // the copy exactly.
  const timespec times[2] = {{1000000000, 5}, {1200000000, 123456789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, Path("big").c_str(), times, 0), 0);
  WriteAll((other / "taken").string(), "keep");

  // Across file systems too, an existing target is neither replaced nor copied over, and the
  // source stays.
  EXPECT_FALSE(RenameFile(Path("big"), (other / "taken").string()));
  EXPECT_EQ(ReadAll((other / "taken").string()), "keep");
  EXPECT_TRUE(fs::exists(Path("big")));

  ASSERT_TRUE(RenameFile(Path("big"), (other / "big").string()));
  EXPECT_FALSE(fs::exists(Path("big")));
  EXPECT_EQ(ReadAll((other / "big").string()), bytes);
  struct stat st{};
  ASSERT_EQ(::stat((other / "big").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_mtim.tv_sec, 1200000000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
  // Only the two files are left in the target folder: no temporary copy.
  EXPECT_EQ(std::distance(fs::directory_iterator(other), fs::directory_iterator()), 2);
}

TEST_F(FileFunctions, SetFileDateTimeTakesLocalTime) {
  // "XST5" puts local time five hours behind UTC.
  ScopedTimeZone tz("XST5");
  WriteAll(Path("f"), "x");
  const time_t noonUtc = 1577880000;  // 2020-01-01 12:00 UTC
  const struct {
    int kind;
    bool access;
  } cases[] = {{0, false}, {-1, false}, {2, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    // Both times are reset to 1 on every pass, so the time the call must leave alone can be
    // checked.
    const timespec old[2] = {{1, 0}, {1, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, Path("f").c_str(), old, 0), 0);
    ASSERT_TRUE(SetFileDateTime(WidePath("f"), u"2020-01-01 12:00:00", c.kind));
    struct stat st{};
    ::stat(Path("f").c_str(), &st);
    // Local noon is 17:00 UTC; the other time is left alone.
    EXPECT_EQ(c.access ? st.st_atime : st.st_mtime, noonUtc + 5 * 3600);
    EXPECT_EQ(c.access ? st.st_mtime : st.st_atime, 1);
  }
}

TEST_F(FileFunctions, SetFileDateTimeIsExactToTheMillisecond) {
  // With UTC as local time, the text maps straight to epoch seconds, and ".250" becomes 250000000
  // nanoseconds.
  ScopedTimeZone tz("UTC0");
  WriteAll(Path("f"), "x");
  const struct {
    const char16_t* text;
    time_t seconds;
    long nanoseconds;
  } cases[] = {
      {u"2021-06-01 10:00:00", 1622541600, 0},
      {u"2021-06-01 10:00:00.250", 1622541600, 250000000},
      {u"2099-12-31 23:59:59.999", 4102444799, 999000000},
      {u"1970-01-01 00:00:01", 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8(c.text));
    ASSERT_TRUE(SetFileDateTime(WidePath("f"), c.text, 0));
    struct stat st{};
    ::stat(Path("f").c_str(), &st);
    EXPECT_EQ(st.st_mtim.tv_sec, c.seconds);
    EXPECT_EQ(st.st_mtim.tv_nsec, c.nanoseconds);
  }
}

TEST_F(FileFunctions, SetFileDateTimeFailuresAndErrors) {
  WriteAll(Path("f"), "x");
  fs::create_directories(Path("d"));
  // "no error" means nothing was raised: a missing file and a folder both fail quietly with false.
  EXPECT_EQ(ErrorOf([&] { EXPECT_FALSE(SetFileDateTime(WidePath("missing"), u"2020-01-01", 0)); }), "no error");
  EXPECT_EQ(ErrorOf([&] { EXPECT_FALSE(SetFileDateTime(WidePath("d"), u"2020-01-01", 0)); }), "no error");
  // Bad date text raises, and so do kinds 1 and 3, each with its own system error message.
  EXPECT_EQ(ErrorOf([&] { SetFileDateTime(WidePath("f"), u"no date", 0); }),
            "Exception: Can not convert \"no date\" to date/time format");
  EXPECT_EQ(ErrorOf([&] { SetFileDateTime(WidePath("f"), u"2020-01-01", 1); }),
            "EOSError: " + rtl::SysErrorMessage(rtl::ERROR_NOT_SUPPORTED));
  EXPECT_EQ(ErrorOf([&] { SetFileDateTime(WidePath("f"), u"2020-01-01", 3); }),
            "EOSError: " + rtl::SysErrorMessage(rtl::ERROR_INVALID_PARAMETER));
}

TEST_F(FileFunctions, SetFileDateTimeOnAFileTheCallerCannotWriteIsFalse) {
  WriteAll(Path("ro"), "x");
  ::chmod(Path("ro").c_str(), 0444);
  const timespec old[2] = {{1, 0}, {1, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, Path("ro").c_str(), old, 0), 0);
  // Root may write anything; the child drops to "nobody" first.
  EXPECT_EQ(RunInChildProcess([&] {
              if (::geteuid() == 0) {
                ASSERT_TRUE(::setgid(65534) == 0 && ::setuid(65534) == 0);
              }
              EXPECT_EQ(ErrorOf([&] { EXPECT_FALSE(SetFileDateTime(WidePath("ro"), u"2020-01-01", 0)); }), "no error");
            }),
            0);
  struct stat st{};
  ::stat(Path("ro").c_str(), &st);
  // The failed call left the modification time where it was set.
  EXPECT_EQ(st.st_mtime, 1);
}

TEST_F(FileFunctions, TempFilesAreNewEmptyAndOwn) {
  // Points the temp folder at the test folder; each of the 50 names must be new, lie there, end in
  // ".tmp", and be an empty regular file with no group or other permissions.
  ScopedEnv tmp("TMPDIR", dir_.string());
  std::set<std::string> names;
  for (int i = 0; i < 50; ++i) {
    const std::string name = Utf8(GetTempFilename());
    ASSERT_FALSE(name.empty());
    EXPECT_TRUE(names.insert(name).second) << name;
    EXPECT_EQ(fs::path(name).parent_path(), dir_);
    EXPECT_EQ(fs::path(name).extension(), ".tmp");
    struct stat st{};
    // lstat does not follow links, so a link planted under the name would fail the regular-file
    // check.
    ASSERT_EQ(::lstat(name.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(st.st_mode & 077, 0u);  // nobody else may open it
  }
  // When TMPDIR names a missing folder, the result is an empty string and no other folder is used.
  ScopedEnv gone("TMPDIR", Path("missing"));
  EXPECT_EQ(GetTempFilename(), u"");
}

// ---- drives ---------------------------------------------------------------------------------

namespace {

// C: and D: are folders of the test, E: is missing.
struct DriveFunctions : TempDirTest {
  DriveTable drives;
  void SetUp() override {
    TempDirTest::SetUp();
    fs::create_directories(Path("c/sub"));
    fs::create_directories(Path("d"));
    // The setting maps each letter to a folder, separated by ';'.
    drives = DriveTable::FromSetting("C=" + Path("c") + ";D=" + Path("d") + ";E=" + Path("e"));
  }
};

}  // namespace

TEST_F(DriveFunctions, FreeAndUsedLetters) {
  rtl::TWideStringList list;
  list.Add(u"old");
  // The list's old line is gone afterwards; 26 letters minus C and D leaves 24.
  BuildFreeDrivesList(list, drives);
  std::vector<std::string> free = Lines(list);
  ASSERT_EQ(free.size(), 24u);
  EXPECT_EQ(free[0], "A");
  EXPECT_EQ(free[1], "B");
  EXPECT_EQ(free[2], "E");  // in the table, but with no folder behind it
  EXPECT_EQ(free.back(), "Z");

  BuildDrivesList(list, kAllDriveTypes, drives);
  EXPECT_EQ(Lines(list), (std::vector<std::string>{"C", "D"}));
  // Filtering by C's type also lists D, which shares its file system; no letter is a CD drive.
  BuildDrivesList(list, uint32_t(GetDrvType("c", drives)), drives);
  EXPECT_EQ(Lines(list), (std::vector<std::string>{"C", "D"}));
  BuildDrivesList(list, platform::DRIVE_CDROM, drives);
  EXPECT_EQ(Lines(list), std::vector<std::string>{});
}

TEST_F(DriveFunctions, DriveTypes) {
  // The expected type comes from the mount behind c, so it matches whatever file system holds the
  // temp folder.
  const int folderType = platform::MountDriveType(*platform::MountOf(Path("c")));
  const struct {
    const char* drive;
    int type;
  } cases[] = {{"", -1},
               {"1abc", -1},
               {"\xC3\x84", -1},
               {"c", folderType},
               {"C:\\", folderType},
               {"E", platform::DRIVE_NO_ROOT_DIR},
               {"Q", platform::DRIVE_NO_ROOT_DIR}};
  // Empty text, a leading digit and a non-ASCII letter give -1; "C:\" is read as C; E (no folder)
  // and Q (not in the table) have no root.
  for (const auto& c : cases) EXPECT_EQ(GetDrvType(c.drive, drives), c.type) << c.drive;
}

TEST_F(DriveFunctions, CdRoutinesFailWithoutACdDrive) {
  // The other system answered True whenever the device could be named,
  // whatever the door did; here only a CD drive that obeyed answers True.
  for (char16_t letter : {u'C', u'c', u'E', u'Q', u'1', u'\0'}) {
    for (bool open : {true, false}) {
      // Clearing the last error first shows that a nonzero value afterwards was set by this call.
      rtl::SetLastError(0);
      EXPECT_FALSE(OpenCD(letter, open, drives)) << char(letter);
      EXPECT_NE(rtl::GetLastError(), 0u);
    }
  }
  for (const char16_t* letter : {u"C", u"E", u"Q", u"", u"CD", u"C:", u"C:\\"}) {
    for (bool locked : {true, false}) {
      rtl::SetLastError(0);
      EXPECT_FALSE(CD_Lock(locked, letter, drives)) << Utf8(letter);
      EXPECT_NE(rtl::GetLastError(), 0u);
    }
  }
}

TEST_F(DriveFunctions, VolumeInformation) {
  struct statvfs vfs{};
  ASSERT_EQ(::statvfs(Path("c").c_str(), &vfs), 0);
  char serial[9];
  // The expected serial folds the 64-bit fsid into 32 bits by XOR of its halves, printed as 8
  // upper-case hex digits: 0x0000000100000002 gives "00000003".
  std::snprintf(serial, sizeof serial, "%08X", unsigned(uint64_t(vfs.f_fsid) ^ (uint64_t(vfs.f_fsid) >> 32)));
  const std::string fileSystem = platform::MountOf(Path("c"))->fsType;
  // Each spelling names drive C, including a path into its subfolder.
  for (const char16_t* name : {u"C:\\", u"C:", u"c", u"C:/sub"}) {
    SCOPED_TRACE(Utf8(name));
    EXPECT_EQ(Utf8(GetDriveInfoSerialNo(name, drives)), serial);
    EXPECT_EQ(Utf8(GetDriveInfoFileSystem(name, drives)), fileSystem);
  }
  EXPECT_EQ(Utf8(GetDriveInfoFileSystem(W(Path("c")), drives)), fileSystem);
  for (const char16_t* name : {u"E:\\", u"Q:\\", u"", u"CD"}) {
    SCOPED_TRACE(Utf8(name));
    // Unknown or malformed drives give a zero serial and empty file system and label texts.
    EXPECT_EQ(GetDriveInfoSerialNo(name, drives), u"00000000");
    EXPECT_EQ(GetDriveInfoFileSystem(name, drives), u"");
    EXPECT_EQ(GetDriveInfoLabel(name, drives), u"");
  }

  // Total bytes are block count times fragment size, as statvfs reports them.
  const int64_t total = int64_t(vfs.f_blocks * vfs.f_frsize);
  EXPECT_EQ(GetDriveInfoTotalBytes("C:\\", drives), total);
  EXPECT_GT(GetDriveInfoFreeBytes("C:\\", drives), 0);
  EXPECT_LE(GetDriveInfoFreeBytes("C:\\", drives), total);
  EXPECT_TRUE(GetDriveInfoFlags("C:\\", drives) & platform::FILE_CASE_PRESERVED_NAMES);
  // Missing, unknown, empty and relative names all give zero.
  for (const char* name : {"E:\\", "Q:\\", "", "relative"}) {
    EXPECT_EQ(GetDriveInfoTotalBytes(name, drives), 0) << name;
    EXPECT_EQ(GetDriveInfoFreeBytes(name, drives), 0) << name;
    EXPECT_EQ(GetDriveInfoFlags(name, drives), 0u) << name;
  }
}

TEST_F(DriveFunctions, CheckDiscListsTheRoot) {
  const struct {
    const char16_t* name;
    bool listed;
  } cases[] = {{u"C", true}, {u"c", true}, {u"D", false}, {u"E", false}, {u"Q", false}, {u"C:", false}, {u"", false}};
  // Only C, whose folder holds an entry, lists true; D exists but is empty, and "C:" with a colon
  // is not accepted.
  for (const auto& c : cases) EXPECT_EQ(CheckDisc(c.name, drives), c.listed) << Utf8(c.name);
}

TEST_F(DriveFunctions, DiskSizeByNumber) {
  struct statvfs here{};
  struct statvfs c{};
  ASSERT_EQ(::statvfs(".", &here), 0);
  ASSERT_EQ(::statvfs(Path("c").c_str(), &c), 0);
  // Number 0 is the current folder and 3 is C, so each is compared with statvfs of that folder.
  EXPECT_EQ(DiskSize(0, drives), int64_t(here.f_blocks * here.f_frsize));
  EXPECT_EQ(DiskSize(3, drives), int64_t(c.f_blocks * c.f_frsize));
  EXPECT_GT(DiskFree(3, drives), 0);
  EXPECT_LE(DiskFree(3, drives), DiskSize(3, drives));
  for (uint8_t n : {1, 5, 17, 26, 27, 255}) {  // A:, E: (missing), Q:, Z:, beyond Z:
    EXPECT_EQ(DiskSize(n, drives), -1) << int(n);
    EXPECT_EQ(DiskFree(n, drives), -1) << int(n);
  }
}

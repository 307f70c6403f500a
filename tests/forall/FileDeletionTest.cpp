// Check: deletions refuse an empty path and the root folder, never follow a symbolic link out of the tree, keep what the callback refuses, report a folder left behind as failure, and put entries in the desktop trash when asked.
#include "forall/FileDeletion.h"

#include "FileTestDir.h"
#include "forall/FileRoutines.h"
#include "rtl/ErrorCodes.h"
#include "rtl/Exceptions.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

using namespace forall;
using forall_test::FileTestDir;

namespace {

// Runs a call that must refuse before touching anything. Should the refusal
// ever break, the call runs in a child that cannot delete system files: when
// we are root the child drops to "nobody" first. The child exits 0 when the
// call raised rtl::Exception with the expected text.
::testing::AssertionResult RefusedInChild(const std::function<void()>& call, const std::string& text) {
  // The child never returns from this function: every path ends in _exit, which skips atexit
  // handlers and stream flushing, so the parent's test state is not torn down twice.
  pid_t pid = ::fork();
  if (pid == 0) {
    // The group is dropped before the user because a process that is no longer root cannot change
    // its group. If either step fails, the child exits 3 without running the call.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    try {
      // An rtl::Exception exits 0 or 1 depending on its text. Any other exception falls through to
      // exit 2, the same as a call that returns normally.
      call();
    } catch (const rtl::Exception& e) {
      ::_exit(e.MessageUtf8() == text ? 0 : 1);
    } catch (...) {
    }
    ::_exit(2);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Success needs a normal exit with code 0. A child killed by a signal, or one that exits 1, 2 or
  // 3, fails. The message prints the raw wait status, not the exit code.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "child status " << status << " (1: other text, 2: not refused)";
}

// Reads the whole file as bytes. A missing file gives an empty string, so content checks fail
// instead of throwing.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// ---- refusals --------------------------------------------------------------------

TEST(DeletionRefusals, EmptyPath) {
  // All six entry points must give the same text for an empty path, whatever their flags, so this
  // check comes before any handling that depends on the path.
  const std::string text = "Cannot delete: the path is empty";
  EXPECT_TRUE(RefusedInChild([] { DeleteFolderTree(u""); }, text));
  EXPECT_TRUE(RefusedInChild([] { DeleteFolderRecursive(u"", true); }, text));
  EXPECT_TRUE(RefusedInChild([] { DeleteFolder(u"", false); }, text));
  EXPECT_TRUE(RefusedInChild([] { DeleteFolder(u"", true); }, text));
  EXPECT_TRUE(RefusedInChild([] { ShellDeleteFile(u"", 0); }, text));
  EXPECT_TRUE(RefusedInChild([] { ShellDeleteFolder(u"", sdoSilent); }, text));
}

TEST(DeletionRefusals, RootFolderHoweverWritten) {
  // "//" and "/tmp/.." count as the root too, so the check must resolve the path rather than
  // compare its text. The message still quotes the path as it was given.
  EXPECT_TRUE(RefusedInChild([] { DeleteFolderTree(u"/"); }, "Cannot delete the root folder \"/\""));
  EXPECT_TRUE(RefusedInChild([] { DeleteFolderTree(u"//"); }, "Cannot delete the root folder \"//\""));
  EXPECT_TRUE(RefusedInChild([] { DeleteFolderRecursive(u"/tmp/..", true, {}); },
                             "Cannot delete the root folder \"/tmp/..\""));
  EXPECT_TRUE(RefusedInChild([] { DeleteFolder(u"/", true); }, "Cannot delete the root folder \"/\""));
  EXPECT_TRUE(RefusedInChild([] { ShellDeleteFolder(u"/", 0); }, "Cannot delete the root folder \"/\""));
  EXPECT_TRUE(RefusedInChild([] { ShellDeleteFile(u"/", sdoRecycleBin); }, "Cannot delete the root folder \"/\""));
  // A wildcard in the root folder has its own message. Both "*" and "*.*" are refused, even when
  // only files are asked for.
  EXPECT_TRUE(RefusedInChild([] { ShellDeleteFile(u"/*", 0); },
                             "Cannot delete the entries of the root folder \"/\""));
  EXPECT_TRUE(RefusedInChild([] { ShellDeleteFile(u"/*.*", sdoFilesOnly); },
                             "Cannot delete the entries of the root folder \"/\""));
}

using DeletionRefusalsTest = FileTestDir;

TEST_F(DeletionRefusalsTest, LinkToTheRootIsRefusedToo) {
  // A link inside the test folder that points at "/" is refused like the root itself. For the
  // wildcard form, the quoted folder part keeps its trailing slash.
  ASSERT_EQ(::symlink("/", Path("root").c_str()), 0);
  const std::u16string link = WPath("root");
  EXPECT_TRUE(RefusedInChild([&] { DeleteFolderTree(link); }, "Cannot delete the root folder \"" + Path("root") + "\""));
  EXPECT_TRUE(RefusedInChild([&] { ShellDeleteFile(link + u"/*", 0); },
                             "Cannot delete the entries of the root folder \"" + Path("root") + "/\""));
  // The refusal happens before anything is touched, so the link itself survives.
  EXPECT_TRUE(Exists("root"));
}

// ---- permanent deletion ------------------------------------------------------------

class DeleteTreeTest : public FileTestDir {
 protected:
  // "victim" lies outside "tree" and is reached through three links: two folder links at different
  // depths and one file link. Following any of them during deletion would change "victim".
  void SetUp() override {
    FileTestDir::SetUp();
    Write("victim/keep.txt", "precious");
    MakeDir("victim/inner");
    Write("tree/a.txt");
    Write("tree/.hidden");
    Write("tree/sub/b.txt");
    Write("tree/sub/deeper/c.txt");
    ::symlink(Path("victim").c_str(), Path("tree/link-to-victim").c_str());
    ::symlink(Path("victim").c_str(), Path("tree/sub/also-victim").c_str());
    ::symlink(Path("victim/keep.txt").c_str(), Path("tree/file-link").c_str());
  }
  // Checks both the file's content and the subfolder, because a followed link could empty the
  // folder without removing it.
  void ExpectVictimIntact() {
    EXPECT_EQ(ReadFile(Path("victim/keep.txt")), "precious");
    EXPECT_TRUE(Exists("victim/inner"));
  }
};

TEST_F(DeleteTreeTest, LinksAreRemovedNotFollowed) {
  // Deleting the whole tree removes each link as an entry of its own.
  EXPECT_TRUE(DeleteFolderTree(WPath("tree")));
  EXPECT_FALSE(Exists("tree"));
  ExpectVictimIntact();
}

TEST_F(DeleteTreeTest, ShellDeletionDoesNotFollowEither) {
  // The wildcard form empties "tree" but keeps the folder; deleting the folder itself is a
  // separate call.
  EXPECT_TRUE(ShellDeleteFile(WPath("tree/*"), sdoSilent));
  EXPECT_TRUE(Exists("tree"));
  EXPECT_FALSE(Exists("tree/link-to-victim"));
  ExpectVictimIntact();
  EXPECT_TRUE(ShellDeleteFolder(WPath("tree"), sdoSilent));
  EXPECT_FALSE(Exists("tree"));
  ExpectVictimIntact();
}

TEST_F(DeleteTreeTest, ALinkNamedAsTheFolderIsRemovedItself) {
  ::symlink(Path("victim").c_str(), Path("alias").c_str());
  // When the path given is itself a link to a folder, only the link goes.
  EXPECT_TRUE(DeleteFolderTree(WPath("alias")));
  EXPECT_FALSE(Exists("alias"));
  ExpectVictimIntact();

  ::symlink(Path("victim").c_str(), Path("alias").c_str());
  // The trailing slash would make the path resolve through the link, yet still only the link is
  // removed.
  EXPECT_TRUE(ShellDeleteFolder(WPath("alias/"), 0));
  EXPECT_FALSE(Exists("alias"));
  ExpectVictimIntact();
}

TEST_F(DeleteTreeTest, CallbackSeesEveryFileAndKeepsWhatItRefuses) {
  std::vector<std::pair<std::string, int>> offered;
  // Returning true allows the deletion. Returning false keeps the entry, so the folders that hold
  // b.txt cannot be emptied.
  auto callback = [&](const std::string& path, int attr) {
    offered.emplace_back(path, attr);
    return path.find("b.txt") == std::string::npos;  // keep b.txt
  };
  // With stop-on-error false, the walk goes on after a refusal, but the overall result is false
  // because "tree/sub" and "tree" remain.
  EXPECT_FALSE(DeleteFolderRecursive(WPath("tree"), false, callback));
  EXPECT_TRUE(Exists("tree/sub/b.txt"));  // kept, and so its folders
  EXPECT_TRUE(Exists("tree/sub"));
  EXPECT_FALSE(Exists("tree/a.txt"));     // the others went on
  EXPECT_FALSE(Exists("tree/sub/deeper"));
  ExpectVictimIntact();

  bool sawHidden = false, sawLink = false;
  for (const auto& [path, attr] : offered) {
    // A name starting with a dot is reported as faHidden | faArchive. A link is reported with 0,
    // not with its target folder's attributes.
    if (path == Path("tree/.hidden")) sawHidden = (attr == (faHidden | faArchive));
    if (path == Path("tree/link-to-victim")) sawLink = (attr == 0);  // the link, not its folder
  }
  EXPECT_TRUE(sawHidden);
  EXPECT_TRUE(sawLink);
}

TEST_F(DeleteTreeTest, StopOnErrorEndsTheWalk) {
  int offered = 0;
  // With stop-on-error true, the first refusal ends the walk, so the callback runs exactly once.
  EXPECT_FALSE(DeleteFolderRecursive(WPath("tree"), true, [&](const std::string&, int) {
    ++offered;
    return false;
  }));
  EXPECT_EQ(offered, 1);
  // The ending is reported through the last error as ERROR_CANCELLED.
  EXPECT_EQ(rtl::GetLastError(), rtl::ERROR_CANCELLED);
  EXPECT_TRUE(Exists("tree"));
}

TEST_F(DeleteTreeTest, ReadOnlyFoldersAndFilesGoToo) {
  Write("ro/file.txt");
  ::chmod(Path("ro/file.txt").c_str(), 0444);
  ::chmod(Path("ro").c_str(), 0555);
  EXPECT_TRUE(DeleteFolderTree(WPath("ro")));
  EXPECT_FALSE(Exists("ro"));
}

TEST_F(DeleteTreeTest, MissingFolderOrAFileFail) {
  // A missing path fails with ERROR_FILE_NOT_FOUND.
  EXPECT_FALSE(DeleteFolderTree(WPath("missing")));
  EXPECT_EQ(rtl::GetLastError(), rtl::ERROR_FILE_NOT_FOUND);
  // A regular file fails with ERROR_DIRECTORY and is left in place.
  EXPECT_FALSE(DeleteFolderTree(WPath("tree/a.txt")));
  EXPECT_EQ(rtl::GetLastError(), rtl::ERROR_DIRECTORY);
  EXPECT_TRUE(Exists("tree/a.txt"));
  // A missing plain path fails, unlike a wildcard that matches nothing (see the "*.none" case
  // below).
  EXPECT_FALSE(ShellDeleteFile(WPath("missing"), 0));
}

// ---- shell deletion -------------------------------------------------------------------

using ShellDeleteTest = FileTestDir;

TEST_F(ShellDeleteTest, WildcardsAndFilesOnly) {
  Write("d/a.txt");
  Write("d/b.txt");
  Write("d/C.TXT");
  Write("d/notes.md");
  Write("d/sub/x");
  // The pattern is case-sensitive, so "C.TXT" does not match "*.txt".
  EXPECT_TRUE(ShellDeleteFile(WPath("d/*.txt"), sdoSilent));  // names compared exactly
  EXPECT_FALSE(Exists("d/a.txt"));
  EXPECT_FALSE(Exists("d/b.txt"));
  EXPECT_TRUE(Exists("d/C.TXT"));

  // With sdoFilesOnly, "*.*" removes every file but leaves the subfolder "sub".
  EXPECT_TRUE(ShellDeleteFile(WPath("d/*.*"), sdoSilent | sdoFilesOnly));
  EXPECT_FALSE(Exists("d/C.TXT"));
  EXPECT_FALSE(Exists("d/notes.md"));
  EXPECT_TRUE(Exists("d/sub/x"));

  EXPECT_TRUE(ShellDeleteFile(WPath("d/*.none"), 0));  // nothing to do is no failure
  // Without files-only, "*" removes subfolders too, but never the folder named in the path.
  EXPECT_TRUE(ShellDeleteFile(WPath("d/*"), 0));
  EXPECT_FALSE(Exists("d/sub"));
  EXPECT_TRUE(Exists("d"));
  EXPECT_TRUE(ShellDeleteFolder(WPath("d"), 0));
  EXPECT_FALSE(Exists("d"));
  // A second call on a folder that is already gone fails.
  EXPECT_FALSE(ShellDeleteFolder(WPath("d"), 0));
}

TEST_F(ShellDeleteTest, RecycleBinKeepsEntriesWithTheirOrigin) {
  // XDG_DATA_HOME moves the trash into the test folder, under "data/Trash".
  ScopedEnv dataHome("XDG_DATA_HOME", Path("data"));
  Write("work/report 1.txt", "one");
  ASSERT_TRUE(ShellDeleteFile(WPath("work/report 1.txt"), sdoSilent | sdoRecycleBin));
  EXPECT_FALSE(Exists("work/report 1.txt"));
  EXPECT_EQ(ReadFile(Path("data/Trash/files/report 1.txt")), "one");
  const std::string info = ReadFile(Path("data/Trash/info/report 1.txt.trashinfo"));
  EXPECT_EQ(info.rfind("[Trash Info]\nPath=", 0), 0u) << info;
  // The recorded path is escaped, with the space written as %20, and holds the file's full
  // original path.
  EXPECT_NE(info.find("Path=" + Path("work") + "/report%201.txt\n"), std::string::npos) << info;
  EXPECT_NE(info.find("\nDeletionDate=2"), std::string::npos) << info;

  // The same name again gets a name of its own.
  Write("work/report 1.txt", "two");
  // A name already in the trash gets ".2" added, both for the stored file and for its info file.
  ASSERT_TRUE(ShellDeleteFile(WPath("work/report 1.txt"), sdoRecycleBin));
  EXPECT_EQ(ReadFile(Path("data/Trash/files/report 1.txt.2")), "two");
  EXPECT_TRUE(Exists("data/Trash/info/report 1.txt.2.trashinfo"));

  // A folder through DeleteFolder with the shell: silent, to the bin, its
  // entries first and then the emptied folder.
  Write("work/sub/inner.txt", "three");
  // DeleteFolder with the shell stores the folder's file at the top of the trash's files folder,
  // then the emptied folder under its own name, with an info file that records where it came from.
  ASSERT_TRUE(DeleteFolder(WPath("work/sub"), true));
  EXPECT_FALSE(Exists("work/sub"));
  EXPECT_EQ(ReadFile(Path("data/Trash/files/inner.txt")), "three");
  EXPECT_TRUE(IsDirectory(WPath("data/Trash/files/sub")));
  EXPECT_NE(ReadFile(Path("data/Trash/info/sub.trashinfo")).find("Path=" + Path("work") + "/sub\n"),
            std::string::npos);
}

// A folder whose name is not UTF-8 is deleted by its own bytes, both ways,
// and a neighbour whose name holds U+FFFD where those bytes were stays.
TEST_F(ShellDeleteTest, FolderNamesThatAreNotUtf8) {
  ScopedEnv dataHome("XDG_DATA_HOME", Path("data"));
  for (bool useShell : {false, true}) {
    SCOPED_TRACE(useShell);
    // Both folders are written again on each pass. The pass without the shell deletes permanently;
    // the pass with the shell sends to the trash.
    Write("work/d\xe9j\xe0/in\xff.txt", "bytes");
    Write("work/d\xef\xbf\xbdj\xef\xbf\xbd/keep.txt", "neighbour");
    // The name is converted with rtl::FileNameToUtf16 so the deletion reaches the folder's
    // original bytes rather than the neighbour.
    EXPECT_TRUE(DeleteFolder(rtl::FileNameToUtf16(Path("work/d\xe9j\xe0")), useShell));
    EXPECT_FALSE(Exists("work/d\xe9j\xe0"));
    EXPECT_EQ(ReadFile(Path("work/d\xef\xbf\xbdj\xef\xbf\xbd/keep.txt")), "neighbour");
  }
  // The shell's way took the file first, then the emptied folder.
  EXPECT_EQ(ReadFile(Path("data/Trash/files/in\xff.txt")), "bytes");
  // Only the shell pass leaves entries in the trash, stored under their original byte names.
  EXPECT_TRUE(Exists("data/Trash/files/d\xe9j\xe0"));
}

TEST(ShellErrors, Texts) {
  // Each listed code maps to a fixed text. Code 2 gives the system's own text, and an unknown code
  // gives an empty string.
  EXPECT_EQ(GetShellErrorDescr(113), u"Source and destination file are the same");
  EXPECT_EQ(GetShellErrorDescr(115),
            u"Rename operation was specified but the destination path is a different directory.  Use move instead.");
  EXPECT_EQ(GetShellErrorDescr(1026),
            u"An unknown error occurred. This is typically due to invalid paths in the source or destination. This "
            u"error does not occur on Vista and greater.");
  EXPECT_EQ(GetShellErrorDescr(65652), u"Destination is a root directory, cannot be renamed");
  EXPECT_EQ(GetShellErrorDescr(2), u"The system cannot find the file specified.");
  EXPECT_EQ(GetShellErrorDescr(99999), u"");
}

}  // namespace

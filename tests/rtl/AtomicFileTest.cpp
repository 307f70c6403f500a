// Check: an atomic write replaces the whole file or leaves the old one, and
// leaves no temporary file behind either way; a whole file is read as it
// is, and what is no file is refused at once.
#include "rtl/AtomicFile.h"
#include "rtl/Exceptions.h"

#include "FifoWithoutWriter.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <set>

namespace fs = std::filesystem;

TEST(AtomicFile, ReplacesAndLeavesNoTemporary) {
  fs::path dir = fs::temp_directory_path() / ("cv_atomic_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::string file = (dir / "a.bin").string();
  rtl::WriteFileAtomic(file, "old");
  rtl::WriteFileAtomic(file, std::string("new\0data", 8));
  EXPECT_EQ(rtl::ReadFileBytes(file), std::string("new\0data", 8));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  EXPECT_THROW(rtl::WriteFileAtomic((dir / "missing" / "b").string(), "x"), rtl::EFCreateError);
  EXPECT_THROW(rtl::ReadFileBytes((dir / "nope").string()), rtl::EFOpenError);
  fs::remove_all(dir);
}

TEST(AtomicFile, AWriterInPiecesReplacesOnlyOnCommit) {
  fs::path dir = fs::temp_directory_path() / ("cv_atomic_pieces_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::string file = (dir / "a.bin").string();
  rtl::WriteFileAtomic(file, "old");
  {
    rtl::AtomicFileWriter w(file);
    w.Write("half of");
    EXPECT_EQ(rtl::ReadFileBytes(file), "old");  // nothing shows before the commit
  }  // abandoned, as when making the content failed
  EXPECT_EQ(rtl::ReadFileBytes(file), "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  {
    rtl::AtomicFileWriter w(file);
    w.Write("new ");
    w.Write(std::string("da\0ta", 5));
    w.Commit();
    EXPECT_THROW(w.Write("more"), rtl::EFCreateError);  // a committed file takes nothing more
  }
  EXPECT_EQ(rtl::ReadFileBytes(file), std::string("new da\0ta", 9));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  fs::remove_all(dir);
}

TEST(AtomicFile, AGivenModeReplacesTheOldFilesPermissions) {
  fs::path dir = fs::temp_directory_path() / ("cv_atomic_mode_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::string file = (dir / "secret.bin").string();
  rtl::WriteFileAtomic(file, "open");
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  rtl::WriteFileAtomic(file, "closed", 0600);
  EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(rtl::ReadFileBytes(file), "closed");
  // Without a mode the permissions stay as they are.
  rtl::WriteFileAtomic(file, "again");
  EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  fs::remove_all(dir);
}

namespace {

std::set<std::string> Entries(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

void KillSelf(int) { ::kill(::getpid(), SIGKILL); }

// A child that is killed with SIGKILL in the middle of writing file: the
// file-size limit stops its write after a few kilobytes, and the signal that
// brings turns into a kill -9 before the write could be undone.
void WriterKilledMidWrite(const std::string& file) {
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::signal(SIGXFSZ, KillSelf);
    try {
      rtl::WriteFileAtomic(file, std::string(1 << 20, 'x'));
    } catch (...) {
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_EQ(WTERMSIG(status), SIGKILL);
}

}  // namespace

TEST(AtomicFile, TheNextWriterRemovesWhatAKilledWriterLeft) {
  fs::path dir = fs::temp_directory_path() / ("cv_atomic_kill_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::string file = (dir / "hive.reg").string();
  rtl::WriteFileAtomic(file, "old");
  rtl::WriteFileAtomic((dir / "other.reg").string(), "other");

  WriterKilledMidWrite(file);
  EXPECT_EQ(rtl::ReadFileBytes(file), "old");
  ASSERT_EQ(Entries(dir).size(), 3u) << "the killed writer left no temporary file";

  rtl::WriteFileAtomic(file, "new");
  EXPECT_EQ(rtl::ReadFileBytes(file), "new");
  EXPECT_EQ(Entries(dir), (std::set<std::string>{"hive.reg", "other.reg"}));

  // Many kills never pile up more than one leftover, and a writer of another
  // file in the folder leaves this file's leftover alone.
  for (int i = 0; i < 5; ++i) WriterKilledMidWrite(file);
  EXPECT_EQ(Entries(dir).size(), 3u);
  rtl::WriteFileAtomic((dir / "other.reg").string(), "other2");
  EXPECT_EQ(Entries(dir).size(), 3u);
  rtl::WriteFileAtomic(file, "newer");
  EXPECT_EQ(Entries(dir), (std::set<std::string>{"hive.reg", "other.reg"}));
  fs::remove_all(dir);
}

TEST(AtomicFile, ATemporaryFileAWriterStillHoldsIsLeftToIt) {
  fs::path dir = fs::temp_directory_path() / ("cv_atomic_held_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::string file = (dir / "vars.ini").string();
  rtl::WriteFileAtomic(file, "a");
  // Stand in for a writer busy in another process: take a temporary file the
  // way a writer does (a fresh open file description carries its own lock).
  WriterKilledMidWrite(file);
  std::set<std::string> before = Entries(dir);
  ASSERT_EQ(before.size(), 2u);
  std::string held;
  for (const auto& name : before)
    if (name != "vars.ini") held = (dir / name).string();
  int fd = ::open(held.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);

  rtl::WriteFileAtomic(file, "b");  // must pick another temporary and keep the held one
  EXPECT_EQ(rtl::ReadFileBytes(file), "b");
  EXPECT_EQ(Entries(dir), before);

  ::close(fd);
  rtl::WriteFileAtomic(file, "c");
  EXPECT_EQ(rtl::ReadFileBytes(file), "c");
  EXPECT_EQ(Entries(dir), (std::set<std::string>{"vars.ini"}));
  fs::remove_all(dir);
}

// Names as long as the system allows are written too. Two that differ only
// where their temporary names are cut to fit share those names, and each
// is still written whole, a killed writer's leftover found again.
TEST(AtomicFile, NamesAtTheSystemsLengthLimitAreWritten) {
  fs::path dir = fs::temp_directory_path() / ("cv_atomic_long_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string nameA = std::string(254, 'n') + "a", nameB = std::string(254, 'n') + "b";
  const std::string a = (dir / nameA).string(), b = (dir / nameB).string();
  rtl::WriteFileAtomic(a, "first");
  rtl::WriteFileAtomic(b, "second", 0600);
  EXPECT_EQ(rtl::ReadFileBytes(a), "first");
  EXPECT_EQ(rtl::ReadFileBytes(b), "second");

  WriterKilledMidWrite(a);
  ASSERT_EQ(Entries(dir).size(), 3u) << "the killed writer left no temporary file";
  rtl::WriteFileAtomic(a, "third");
  EXPECT_EQ(rtl::ReadFileBytes(a), "third");
  EXPECT_EQ(rtl::ReadFileBytes(b), "second");
  EXPECT_EQ(Entries(dir), (std::set<std::string>{nameA, nameB}));
  fs::remove_all(dir);
}

TEST(AtomicFile, ReadFileBytesReadsWhateverTheFileSizeSays) {
  // A regular file is read at its size; a file whose size says nothing
  // (/proc gives 0) is read to its end all the same.
  fs::path dir = fs::temp_directory_path() / ("cv_read_bytes_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::string big(200000, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = char(i * 7);
  for (const std::string& content : {std::string(), std::string("x"), big}) {
    std::string file = (dir / "f").string();
    rtl::WriteFileAtomic(file, content);
    EXPECT_EQ(rtl::ReadFileBytes(file), content);
  }
  std::string status = rtl::ReadFileBytes("/proc/self/status");
  EXPECT_NE(status.find("Name:"), std::string::npos);
  fs::remove_all(dir);
}

// A FIFO under the name is no file: refused at once, not waited on for a
// writer (a script run by psrun, a text file a script reads).
TEST(AtomicFile, ReadFileBytesRefusesAFifoWithoutWaiting) {
  fs::path dir = fs::temp_directory_path() / ("cv_read_fifo_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string fifo = (dir / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  bool refused = false;
  EXPECT_TRUE(EndsWithoutAWriter(fifo, [&] {
    try {
      rtl::ReadFileBytes(fifo);
    } catch (const rtl::EFOpenError& e) {
      refused = e.MessageUtf8() == "Cannot open file \"" + fifo + "\". It is not a regular file";
    }
  }));
  EXPECT_TRUE(refused);
  fs::remove_all(dir);
}

// A program that hangs holding every temporary file of a file (all eight
// slots) makes the next writer fail with an error naming the file, not wait
// for ever; once the holder is gone the write goes through.
TEST(AtomicFile, AWriterGivesUpOnSlotsAHungProgramHolds) {
  fs::path dir = fs::temp_directory_path() / ("cv_atomic_hung_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string file = (dir / "hung.ini").string();
  rtl::WriteFileAtomic(file, "old");
  int ready[2], release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    ::close(ready[0]);
    ::close(release[1]);
    for (int slot = 0; slot < 8; ++slot) {
      const std::string tmp = file + ".~write" + std::to_string(slot) + ".tmp";
      int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
      if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) ::_exit(1);
    }
    (void)!::write(ready[1], "x", 1);
    char c;
    (void)!::read(release[0], &c, 1);  // hangs until the test lets go
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(release[0]);
  char c;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);

  std::string error;
  try {
    rtl::WriteFileAtomic(file, "new");
  } catch (const rtl::EFCreateError& e) {
    error = e.what();
  }
  EXPECT_NE(error.find("\"" + file + "\""), std::string::npos) << error;
  EXPECT_NE(error.find("temporary files"), std::string::npos) << error;
  EXPECT_EQ(rtl::ReadFileBytes(file), "old");

  ::close(release[1]);
  ::close(ready[0]);
  ASSERT_EQ(::waitpid(holder, nullptr, 0), holder);
  rtl::WriteFileAtomic(file, "new");
  EXPECT_EQ(rtl::ReadFileBytes(file), "new");
  EXPECT_EQ(Entries(dir), (std::set<std::string>{"hung.ini"}));
  fs::remove_all(dir);
}

// Check: named objects live in the user's private 0700 folder, which is
// refused when it is a link or someone else's; names map to distinct file
// names exactly; a single-instance object has one holder at a time, also
// against a second process; an event is made once and opened after.
#include "platform/NamedObjects.h"

#include "rtl/ErrorCodes.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

using namespace platform;
namespace fs = std::filesystem;

namespace {

// Fixture that points XDG_RUNTIME_DIR at a fresh temporary folder for each test, so the
// named-objects folder is expected at that folder plus "/corvanta" and no test sees another's
// objects or the real runtime folder.
class NamedObjectsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the trailing XXXXXX in place, so the template must be a writable buffer,
    // hence a std::string passed through data().
    std::string templ = (fs::temp_directory_path() / "cv_named_XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    runtime_ = templ;
    // The earlier value is kept so TearDown can put it back; when the variable was unset, old_
    // stays empty and TearDown unsets it again.
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) old_ = old;
    ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
  }
  void TearDown() override {
    if (old_) ::setenv("XDG_RUNTIME_DIR", old_->c_str(), 1);
    else ::unsetenv("XDG_RUNTIME_DIR");
    // The error_code overload keeps a failed cleanup from throwing out of TearDown.
    std::error_code ec;
    fs::remove_all(runtime_, ec);
  }
  // Path the code under test is expected to choose, derived only from the runtime folder.
  std::string Folder() const { return runtime_ + "/corvanta"; }

  std::string runtime_;
  std::optional<std::string> old_;
};

// Turns a refusal thrown by NamedObjectsFolder into its error code, and gives ERROR_SUCCESS when
// the folder is accepted, so each refusal can be checked with EXPECT_EQ.
unsigned FolderError() {
  try {
    NamedObjectsFolder();
  } catch (const rtl::EOSError& e) {
    return e.ErrorCode();
  }
  return rtl::ERROR_SUCCESS;
}

}  // namespace

TEST_F(NamedObjectsTest, FolderIsPrivate) {
  EXPECT_EQ(NamedObjectsFolder(), Folder());
  struct stat st {};
  ASSERT_EQ(::lstat(Folder().c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // Only the permission bits are compared: read, write and search for the owner and nothing for
  // anyone else.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // A folder left open to others is closed again.
  ASSERT_EQ(::chmod(Folder().c_str(), 0755), 0);
  // A second call on an existing 0755 folder must tighten it again, not only set the mode when
  // creating.
  NamedObjectsFolder();
  ASSERT_EQ(::lstat(Folder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(NamedObjectsTest, UnsafeFoldersAreRefused) {
  // A link to a folder, even a good one, is not used.
  fs::create_directory(runtime_ + "/elsewhere");
  // The target is a fresh directory owned by the test user, so a refusal can only come from the
  // link itself.
  fs::create_directory_symlink(runtime_ + "/elsewhere", Folder());
  EXPECT_EQ(FolderError(), rtl::ERROR_PATH_NOT_FOUND);
  // fs::remove on a symlink removes the link and leaves "elsewhere" in place.
  fs::remove(Folder());
  // A file in its place.
  { std::FILE* f = std::fopen(Folder().c_str(), "w"); ASSERT_NE(f, nullptr); std::fclose(f); }
  EXPECT_EQ(FolderError(), rtl::ERROR_PATH_NOT_FOUND);
  fs::remove(Folder());
  // Someone else's folder (only root can give one away to test this).
  if (::geteuid() == 0) {
    // Changing ownership to another user needs root, so other users skip this case. Mode stays
    // 0700, so only the owner differs.
    ASSERT_EQ(::mkdir(Folder().c_str(), 0700), 0);
    ASSERT_EQ(::chown(Folder().c_str(), 65534, 65534), 0);
    EXPECT_EQ(FolderError(), rtl::ERROR_ACCESS_DENIED);
  }
}

TEST_F(NamedObjectsTest, NamesBecomeDistinctFileNames) {
  struct Case {
    std::u16string name;
    std::string file;
  };
  // Backslash, slash, percent and newline become %XX escapes of their byte. A literal "%2F" has
  // its percent escaped to "%252F", so "a/b%c" and "a%2Fb" never share a file. ".." is harmless
  // behind the prefix. Non-ASCII text is written as UTF-8. Case is kept, so CASE and case are two
  // files.
  const Case cases[] = {
      {u"Session\\1\\A_B", "instance.Session%5C1%5CA_B"},
      {u"a/b%c", "instance.a%2Fb%25c"},
      {u"a%2Fb", "instance.a%252Fb"},
      {u"..", "instance..."},
      {u"line\nbreak", "instance.line%0Abreak"},
      {u"\u00C4", "instance.\xC3\x84"},
      {u"CASE", "instance.CASE"},
      {u"case", "instance.case"},
  };
  // Each path is the folder, a slash, the kind prefix, a dot and the encoded name.
  for (const auto& c : cases) EXPECT_EQ(NamedObjectPath("instance", c.name), Folder() + "/" + c.file);
  try {
    // A 250-character name must be refused with ERROR_FILENAME_EXCED_RANGE, not shortened to fit.
    NamedObjectPath("instance", std::u16string(250, u'x'));
    ADD_FAILURE() << "accepted";
  } catch (const rtl::EOSError& e) {
    EXPECT_EQ(e.ErrorCode(), rtl::ERROR_FILENAME_EXCED_RANGE);
  }
}

TEST_F(NamedObjectsTest, InstanceObjectHasOneHolder) {
  // A probe leaves nothing held.
  EXPECT_TRUE(ClaimInstanceObject(u"Probe", true));
  EXPECT_TRUE(ClaimInstanceObject(u"Probe", true));

  // With false the hold is kept. A later claim in the same process, even a probe, then fails.
  EXPECT_TRUE(ClaimInstanceObject(u"Held", false));
  EXPECT_FALSE(ClaimInstanceObject(u"Held", false));
  EXPECT_FALSE(ClaimInstanceObject(u"Held", true));
  EXPECT_TRUE(ClaimInstanceObject(u"held", true));  // names compare exactly

  // The child checks that the hold is seen from another process. Codes 1 to 3 tell which step
  // failed. _exit skips gtest and atexit handlers, which belong to the parent.
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int rc = 0;
    try {
      if (ClaimInstanceObject(u"Held", false)) rc = 1;
      // The child takes a lasting hold on "Probe" and exits without letting it go.
      if (!ClaimInstanceObject(u"Probe", false)) rc = 2;
    } catch (...) {
      rc = 3;
    }
    ::_exit(rc);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The child's hold on "Probe" ended with the child.
  EXPECT_TRUE(ClaimInstanceObject(u"Probe", true));
}

// A plain file where the folder belongs makes the claim fail with an EOSError, whose message is
// the system text for its code.
TEST_F(NamedObjectsTest, InstanceObjectFailureIsAnOsError) {
  { std::FILE* f = std::fopen(Folder().c_str(), "w"); ASSERT_NE(f, nullptr); std::fclose(f); }
  try {
    ClaimInstanceObject(u"X", false);
    ADD_FAILURE() << "claimed";
  } catch (const rtl::EOSError& e) {
    EXPECT_EQ(e.ErrorCode(), rtl::ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(e.MessageUtf8(), rtl::SysErrorMessage(rtl::ERROR_PATH_NOT_FOUND));
  }
}

TEST_F(NamedObjectsTest, EventIsMadeOnceAndOpenedAfter) {
  // The flags are manual reset, then initial state, as ManualReset and InitialState report back
  // below.
  auto first = NamedEvent::CreateOrOpen(u"Session\\7\\Ev", true, false);
  ASSERT_NE(first, nullptr);
  // Success is reported through rtl::GetLastError. The second CreateOrOpen still returns an object
  // but sets ERROR_ALREADY_EXISTS.
  EXPECT_EQ(rtl::GetLastError(), rtl::ERROR_SUCCESS);
  EXPECT_EQ(first->Name(), u"Session\\7\\Ev");
  // Events share the folder and name encoding with instance objects but use the prefix "event".
  EXPECT_EQ(first->Path(), Folder() + "/event.Session%5C7%5CEv");
  EXPECT_TRUE(fs::exists(first->Path()));
  EXPECT_TRUE(first->ManualReset());
  EXPECT_FALSE(first->InitialState());
  auto second = NamedEvent::CreateOrOpen(u"Session\\7\\Ev", false, true);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(rtl::GetLastError(), rtl::ERROR_ALREADY_EXISTS);
  // An event and an instance object of one name are two objects.
  EXPECT_TRUE(ClaimInstanceObject(u"Session\\7\\Ev", true));

  // For a name that is too long, CreateOrOpen returns nullptr and sets the last error instead of
  // throwing as NamedObjectPath does.
  EXPECT_EQ(NamedEvent::CreateOrOpen(std::u16string(250, u'e'), false, false), nullptr);
  EXPECT_EQ(rtl::GetLastError(), rtl::ERROR_FILENAME_EXCED_RANGE);
}

// ---- event signalling and mutexes ---------------------------------------------------

TEST_F(NamedObjectsTest, AutoResetEventWakesOneLookManualStaysSet) {
  // One auto-reset event that starts unset, and one manual-reset event that starts set.
  auto autoEv = NamedEvent::CreateOrOpen(u"auto", false, false);
  auto manual = NamedEvent::CreateOrOpen(u"manual", true, true);
  ASSERT_TRUE(autoEv && manual);
  // Open only attaches to an existing event and takes its flags from it.
  auto autoAgain = NamedEvent::Open(u"auto");
  ASSERT_NE(autoAgain, nullptr);
  EXPECT_FALSE(autoAgain->ManualReset());
  EXPECT_FALSE(autoEv->TryWait());
  ASSERT_TRUE(autoAgain->Set());
  // A Set through one handle is seen through the other, and an auto-reset TryWait consumes the
  // signal.
  EXPECT_TRUE(autoEv->TryWait());
  EXPECT_FALSE(autoAgain->TryWait());  // the first look took the signal
  // A manual-reset event stays set across any number of looks until Reset.
  EXPECT_TRUE(manual->TryWait());
  EXPECT_TRUE(manual->TryWait());
  ASSERT_TRUE(manual->Reset());
  EXPECT_FALSE(manual->TryWait());
  // Opening a name nobody made gives nullptr and ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(NamedEvent::Open(u"nobody"), nullptr);
  EXPECT_EQ(rtl::GetLastError(), rtl::ERROR_FILE_NOT_FOUND);
}

TEST_F(NamedObjectsTest, EventWaitsCountOnTheClockAndCanBeStopped) {
  auto ev = NamedEvent::CreateOrOpen(u"w", false, false);
  ASSERT_NE(ev, nullptr);
  // With a FakeClock the timeout is counted on that clock: after a 500 ms timeout it reads 500.
  rtl::FakeClock clock;
  EXPECT_EQ(ev->Wait(500, clock), WaitResult::Timeout);
  EXPECT_EQ(clock.NowMs(), 500u);
  int looks = 0;
  // The third argument is polled while waiting. With kInfinite only it can end the wait, here on
  // its third call, giving Stopped.
  EXPECT_EQ(ev->Wait(kInfinite, clock, [&] { return ++looks == 3; }), WaitResult::Stopped);
  ev->Set();
  // A zero timeout on a set event returns Signalled at once.
  EXPECT_EQ(ev->Wait(0, clock), WaitResult::Signalled);
}

TEST_F(NamedObjectsTest, EventSignalledByAnotherProcess) {
  auto ev = NamedEvent::CreateOrOpen(u"Session\\1\\Corvantaruntask{X}", false, false);
  ASSERT_NE(ev, nullptr);
  // The child waits 50 ms so the parent is most likely already waiting. It reaches the event by
  // name, not through the forked copy.
  pid_t pid = ::fork();
  if (pid == 0) {
    ::usleep(50000);
    auto mine = NamedEvent::Open(u"Session\\1\\Corvantaruntask{X}");
    ::_exit(mine && mine->Set() ? 0 : 1);
  }
  // Without a clock the wait runs on real time. 10000 ms is only a generous bound.
  EXPECT_EQ(ev->Wait(10000), WaitResult::Signalled);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A status of 0 means the child exited normally with code 0, so it opened the event and Set
  // succeeded.
  EXPECT_EQ(status, 0);
  // Unlink removes the backing file, which the check below confirms.
  ev->Unlink();
  EXPECT_FALSE(fs::exists(ev->Path()));
}

TEST_F(NamedObjectsTest, MutexHasOneOwnerAndIsFreedWhenItsOwnerDies) {
  // The flag asks for initial ownership, so only first owns "M".
  auto first = NamedMutex::CreateOrOpen(u"M", true);
  auto second = NamedMutex::CreateOrOpen(u"M", false);
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(first->Owned());
  rtl::FakeClock clock;
  EXPECT_EQ(second->Acquire(100, clock), WaitResult::Timeout);
  EXPECT_EQ(clock.NowMs(), 100u);
  // Release by a handle that does not own the mutex fails. Release by the owner succeeds and frees
  // it for second at once.
  EXPECT_FALSE(second->Release());
  EXPECT_TRUE(first->Release());
  EXPECT_EQ(second->Acquire(0, clock), WaitResult::Signalled);
  second->Release();

  // The child reports through fromChild whether it took the mutex. It then blocks reading toChild
  // until the parent closes its write end, so the parent can test while the child still holds it.
  int toChild[2], fromChild[2];
  ASSERT_EQ(::pipe(toChild), 0);
  ASSERT_EQ(::pipe(fromChild), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(toChild[1]);
    auto held = NamedMutex::CreateOrOpen(u"M", true);
    char c = held && held->Owned() ? 1 : 0;
    (void)!::write(fromChild[1], &c, 1);
    (void)!::read(toChild[0], &c, 1);
    ::_exit(0);  // dies holding it
  }
  ::close(toChild[0]);
  ::close(fromChild[1]);
  char c = 0;
  ASSERT_EQ(::read(fromChild[0], &c, 1), 1);
  EXPECT_EQ(c, 1);
  // While the child holds "M", even its former owner in this process cannot take it.
  EXPECT_EQ(first->Acquire(0, clock), WaitResult::Timeout);
  ::close(toChild[1]);
  ::waitpid(pid, nullptr, 0);
  ::close(fromChild[0]);
  // The child exited without releasing, so the hold ended with the process.
  EXPECT_EQ(first->Acquire(0, clock), WaitResult::Signalled);
}

// Check: the product's name and versions, the data folder chosen through the
// registry profiles (exact, case-sensitive match; case of the data folder
// kept), the folders built on it, session ids, single-instance objects held
// across processes, and the command-line switch look-up.
#include "forall/ProductInfo.h"

#include "platform/Registry.h"
#include "rtl/ErrorCodes.h"

#include <gtest/gtest.h>

#include "ScopedEnv.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

using namespace forall;
namespace fs = std::filesystem;

namespace {

// Converts between the product's UTF-16 WideString and UTF-8 std::string, so expectations can be
// written as plain literals and printed when they fail.
std::string Utf8(const WideString& s) { return rtl::Utf16ToUtf8(s); }
WideString Wide(const std::string& s) { return rtl::Utf8ToUtf16(s); }

// One temporary folder for the whole program: the registry and the named
// objects live there, set before anything caches a folder.
class ProductInfoEnvironment : public ::testing::Environment {
 public:
  // Runs once before the first test. XDG_RUNTIME_DIR and CORVANTA_REGISTRY_DIR must point into the
  // fresh folder before any test calls the product. mkdtemp replaces the six X characters inside
  // templ's own buffer, which is why templ.data() is passed and then read back.
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "cv_product_XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    root = templ;
    fs::create_directories(root + "/run");
    ::setenv("XDG_RUNTIME_DIR", (root + "/run").c_str(), 1);
    ::setenv("CORVANTA_REGISTRY_DIR", (root + "/registry").c_str(), 1);
  }
  // Uses the error_code overload of remove_all, so a folder that cannot be fully removed does not
  // throw while the test program exits.
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  static std::string root;
};
std::string ProductInfoEnvironment::root;
// The call runs during static initialisation, and gtest takes ownership of the environment object.
// The variable exists only so the call can sit at namespace scope.
const auto* const gEnvironment = ::testing::AddGlobalTestEnvironment(new ProductInfoEnvironment);

std::string Root() { return ProductInfoEnvironment::root; }

// Replaces the machine root's hive with the given profiles, written the way
// an installer writes them.
struct Profile {
  // Becomes the key name suffix, as in Profile<number>, so 123456789 gives Profile123456789.
  int number;
  std::string dir;      // nullopt-like: empty means no "Dir" value
  // Always written, even when empty, which the "empty data folder" case relies on.
  std::string dataDir;
};
// Deleting the hive file first keeps profiles from an earlier case from lingering. ProfilesCount
// is written only when count holds a value, which is how the "count missing" case is made. Each
// profile key is named in full with a leading backslash, because the key opened just before it is
// SOFTWARE\Corvanta or an earlier profile.
void InstallProfiles(std::optional<int> count, const std::vector<Profile>& profiles) {
  fs::remove(Root() + "/registry/HKEY_LOCAL_MACHINE.reg");
  platform::TRegistry reg(platform::KEY_ALL_ACCESS, platform::RegistryRights::Installer);
  reg.SetRootKey(platform::HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(reg.OpenKey(u"SOFTWARE\\Corvanta", true));
  if (count) reg.WriteInteger(u"ProfilesCount", *count);
  for (const auto& p : profiles) {
    ASSERT_TRUE(reg.OpenKey(Wide("\\SOFTWARE\\Corvanta\\Profile" + std::to_string(p.number)), true));
    if (!p.dir.empty()) reg.WriteString(u"Dir", Wide(p.dir));
    reg.WriteString(u"DataDir", Wide(p.dataDir));
  }
}

// Two pipes: down carries bytes from parent to child, up carries them back. Each side closes the
// ends it does not use. The child leaves through _exit with the body's result, or 98 if the body
// threw, so the parent's copied gtest state is never torn down twice. The parent gets the write
// end toward the child and the read end from it. It gets -1 if a pipe cannot be made.
pid_t ForkChild(int (*body)(int readFd, int writeFd), int& toChild, int& fromChild) {
  int down[2], up[2];
  if (::pipe(down) != 0 || ::pipe(up) != 0) return -1;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(down[1]);
    ::close(up[0]);
    int rc = 99;
    try {
      rc = body(down[0], up[1]);
    } catch (...) {
      rc = 98;
    }
    ::_exit(rc);
  }
  ::close(down[0]);
  ::close(up[1]);
  toChild = down[1];
  fromChild = up[0];
  return pid;
}

// Returns -1 if waitpid fails or the child did not exit normally, for example after a signal.
// Otherwise it returns the exit code that the callers compare with 0 or 1.
int WaitExit(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Runs OneInstance in a child process; its exit code is 1 for True, 0 for False.
int OneInstanceInChild(const std::string& text, bool closeAfterwards) {
  // The fork puts the check in another process of the same session. The exit codes 2 and 3 differ
  // from 0 and 1, so a throw or an early failure can never pass as False.
  pid_t pid = ::fork();
  if (pid == 0) {
    int rc = 2;
    try {
      rc = OneInstance(Wide(text), closeAfterwards) ? 1 : 0;
    } catch (...) {
      rc = 3;
    }
    ::_exit(rc);
  }
  return WaitExit(pid);
}

// Appends this process's pid, so runs in other processes do not share the object. The backslash
// exercises the name mapping: "held" in pid 4242 becomes "held\4242".
std::string UniqueText(const char* base) { return std::string(base) + "\\" + std::to_string(::getpid()); }

}  // namespace

// ---- name and versions ----------------------------------------------------------------

TEST(ProductInfo, NameAndVersions) {
  EXPECT_EQ(sizeof ProductNameBuffer, 64u);
  EXPECT_STREQ(ProductNameBuffer, "Corvanta");
  // Every byte after the name up to the 64th must be zero, not just the terminator.
  for (size_t i = std::strlen("Corvanta"); i < sizeof ProductNameBuffer; ++i) EXPECT_EQ(ProductNameBuffer[i], '\0');
  EXPECT_EQ(ProductName, "Corvanta");
  EXPECT_TRUE(std::regex_match(FullVersion, std::regex(R"(\d+\.\d+\.\d+\.\d+)"))) << FullVersion;
  EXPECT_EQ(TaskFileVersion, FullVersion.substr(0, FullVersion.rfind('.')));
  EXPECT_TRUE(IsWinNT());
  EXPECT_FALSE(RunsAsService);
}

TEST(ProductInfo, TaskFileVersionIsTheVersionWithoutItsLastPart) {
  const std::pair<const char*, const char*> cases[] = {
      {"2.0.1.7", "2.0.1"}, {"10.20.30.40", "10.20.30"}, {"1.2", "1"}, {"7", ""}, {"", ""}, {"1.2.", "1.2"},
  };
  // The cut is at the last dot. A version with no dot gives "", and a trailing dot leaves the text
  // before it, as in "1.2." giving "1.2".
  for (const auto& [full, cut] : cases) EXPECT_EQ(TaskFileVersionOf(full), cut) << full;
}

// ---- folders ------------------------------------------------------------------------------

TEST(ProductInfo, ProgramDirIsTheExecutablesFolder) {
  WideString dir = GetProgramDir();
  // The folder must be absolute and end with a separator, since callers append file names such as
  // test_forall directly.
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.front(), u'/');
  EXPECT_EQ(dir.back(), u'/');
  EXPECT_TRUE(fs::is_regular_file(Utf8(dir) + "test_forall")) << Utf8(dir);
  EXPECT_EQ(GetProgramDir(), dir);
}

TEST(ProductInfo, LongPathNameIsAbsoluteByNamesAlone) {
  std::string cwd = fs::current_path().string();
  const std::pair<std::string, std::string> cases[] = {
      {"a/./b/../c", cwd + "/a/c"},
      {"./", cwd + "/"},
      {"/x//y/./z/../", "/x/y/"},
      {"/x/y", "/x/y"},
      {"/..", "/"},
      {"/", "/"},
      {"", ""},
  };
  // Trace of the first case with cwd /w: "a/./b/../c" drops ".", lets ".." remove "b", and gives
  // "/w/a/c". Repeated separators fold, a trailing separator is kept, and "/.." cannot climb above
  // "/".
  for (const auto& [in, out] : cases) EXPECT_EQ(Utf8(WideGetLongPathName(Wide(in))), out) << in;

  // Links are not followed: ".." after a link goes to the link's parent.
  std::string base = Root() + "/links";
  fs::create_directories(base + "/real/sub");
  fs::create_directory_symlink(base + "/real/sub", base + "/link");
  EXPECT_EQ(Utf8(WideGetLongPathName(Wide(base + "/link/f"))), base + "/link/f");
  // Had the link been resolved, ".." would have led to base + "/real" instead of base.
  EXPECT_EQ(Utf8(WideGetLongPathName(Wide(base + "/link/.."))), base);
}

struct ProfileCase {
  const char* label;
  std::optional<int> count;
  std::vector<Profile> profiles;
  // Empty stands for prog + "/", substituted in the loop below.
  std::string expected;  // "" means the program folder
};

TEST(ProductInfo, ProfileLookUp) {
  const std::string prog = Root() + "/Prog Dir";
  fs::create_directories(prog);
  const std::string data = Root() + "/Data/Mixed Case";
  const std::string upper = Root() + "/PROG DIR";
  // Matching compares the whole Dir text, case-sensitively, with the program folder without its
  // trailing separator. Profiles whose key is absent are skipped rather than ending the search,
  // which is why "first match wins" (profiles 2 and 3) and "huge count" (profile 5) still find
  // data.
  const ProfileCase cases[] = {
      {"exact match", 1, {{1, prog, data}}, data + "/"},
      {"case differs", 2, {{1, upper, data}, {2, Root() + "/prog dir", data}}, ""},
      {"trailing separator", 1, {{1, prog + "/", data}}, ""},
      {"data folder with separators", 1, {{1, prog, data + "//"}}, data + "/"},
      {"second profile", 2, {{1, Root() + "/other", Root() + "/wrong"}, {2, prog, data}}, data + "/"},
      {"first match wins", 3, {{2, prog, data}, {3, prog, Root() + "/later"}}, data + "/"},
      {"beyond the count", 1, {{2, prog, data}}, ""},
      {"count missing", std::nullopt, {{1, prog, data}}, ""},
      {"count zero", 0, {{1, prog, data}}, ""},
      {"huge count", 0x7FFFFFFF, {{5, prog, data}}, data + "/"},
      // Its digits do not fit a short string's own buffer, so they are read
      // from the heap: the number must come from the name that is kept.
      {"long profile number", 0x7FFFFFFF, {{123456789, prog, data}}, data + "/"},
      {"no Dir value", 1, {{1, "", data}}, ""},
      {"empty data folder", 1, {{1, prog, ""}}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Removing Data each time means the is_directory check below proves that this call created the
    // folder.
    fs::remove_all(Root() + "/Data");
    InstallProfiles(c.count, c.profiles);
    std::string expected = c.expected.empty() ? prog + "/" : c.expected;
    EXPECT_EQ(Utf8(ResolveOwnDir(Wide(prog + "/"))), expected);
    // The expected folder exists after the call, whether it is the data folder or the program
    // folder.
    EXPECT_TRUE(fs::is_directory(expected));
  }

  // "Profile01" is not "Profile" + 1.
  InstallProfiles(1, {});
  {
    // Written by hand because Profile01 cannot be made through InstallProfiles, whose number goes
    // through std::to_string. With a count of 1, only Profile1 is looked up, and that key does not
    // exist.
    platform::TRegistry reg(platform::KEY_ALL_ACCESS, platform::RegistryRights::Installer);
    reg.SetRootKey(platform::HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKey(u"SOFTWARE\\Corvanta\\Profile01", true));
    reg.WriteString(u"Dir", Wide(prog));
    reg.WriteString(u"DataDir", Wide(data));
  }
  EXPECT_EQ(Utf8(FindProfileDataDir(Wide(prog))), "");

  // A damaged machine hive only leads to the program folder.
  std::ofstream(Root() + "/registry/HKEY_LOCAL_MACHINE.reg") << "not a hive\n";
  // The unreadable hive raises nothing here; ResolveOwnDir falls back to the program folder.
  EXPECT_EQ(Utf8(ResolveOwnDir(Wide(prog + "/"))), prog + "/");
  fs::remove(Root() + "/registry/HKEY_LOCAL_MACHINE.reg");
}

TEST(ProductInfo, UnwritableProgramFolderUsesTheUserDataFolder) {
  // With no profiles and a program folder that does not exist, the result is
  // $XDG_DATA_HOME/corvanta/, or $HOME/.local/share/corvanta/ when XDG_DATA_HOME is unset.
  InstallProfiles(0, {});
  const std::string missing = Root() + "/no such program folder/";
  {
    ScopedEnv data("XDG_DATA_HOME", (Root() + "/xdg-data").c_str());
    EXPECT_EQ(Utf8(ResolveOwnDir(Wide(missing))), Root() + "/xdg-data/corvanta/");
    EXPECT_TRUE(fs::is_directory(Root() + "/xdg-data/corvanta"));
  }
  {
    ScopedEnv data("XDG_DATA_HOME", nullptr);
    ScopedEnv home("HOME", (Root() + "/home").c_str());
    EXPECT_EQ(Utf8(ResolveOwnDir(Wide(missing))), Root() + "/home/.local/share/corvanta/");
  }
  // The fallback never creates the missing program folder itself.
  EXPECT_FALSE(fs::exists(missing));
}

TEST(ProductInfo, DataFolderThatCannotBeMadeRaises) {
  const std::string prog = Root() + "/Prog2";
  fs::create_directories(prog);
  std::ofstream(Root() + "/a file") << "x";
  InstallProfiles(1, {{1, prog, Root() + "/a file/data"}});
  try {
    ResolveOwnDir(Wide(prog + "/"));
    ADD_FAILURE() << "no error";
  } catch (const rtl::EInOutError& e) {
    // rfind with a start of 0 checks only for a prefix. The system's reason follows ". " and
    // varies.
    EXPECT_EQ(e.MessageUtf8().rfind("Unable to create directory " + Root() + "/a file/data/. ", 0), 0u)
        << e.MessageUtf8();
  }
}

// The only test that fills the process's cached data folder.
TEST(ProductInfo, OwnDirAndTheFoldersOnIt) {
  WideString prog = GetProgramDir();
  std::string own = Root() + "/Own Data";
  // Dir is the program folder without its trailing separator, which matches the "exact match" form
  // above.
  InstallProfiles(1, {{1, Utf8(prog.substr(0, prog.size() - 1)), own}});
  EXPECT_EQ(Utf8(GetOwnDir()), own + "/");
  EXPECT_TRUE(fs::is_directory(own));
  EXPECT_EQ(Utf8(GetSectionsDir()), own + "/Sections/");
  EXPECT_TRUE(fs::is_directory(own + "/Sections"));
  EXPECT_EQ(Utf8(GetTaskLogsDir(false)), own + "/TaskLogs/");
  // With false, the TaskLogs folder is named but not created. With true it is created.
  EXPECT_FALSE(fs::exists(own + "/TaskLogs"));
  EXPECT_EQ(Utf8(GetTaskLogsDir(true)), own + "/TaskLogs/");
  EXPECT_TRUE(fs::is_directory(own + "/TaskLogs"));
  // Kept for the process: the registry is not asked again.
  InstallProfiles(0, {});
  EXPECT_EQ(Utf8(GetOwnDir()), own + "/");

  bool hadLanguages = fs::exists(Utf8(prog) + "Languages");
  EXPECT_EQ(GetLanguagesDir(), prog + u"Languages/");
  EXPECT_TRUE(fs::is_directory(Utf8(prog) + "Languages"));
  // The Languages folder is made beside the executable, so it is removed only when this test
  // created it.
  if (!hadLanguages) fs::remove(Utf8(prog) + "Languages");
}

// ---- sessions ----------------------------------------------------------------------------------

TEST(ProductInfo, SessionIds) {
  {
    ScopedEnv id("XDG_SESSION_ID", "c7");
    EXPECT_EQ(GetCurrentSessionId(), "c7");
    EXPECT_EQ(GetProcessSessionId(::getpid()), "c7");
  }
  ScopedEnv id("XDG_SESSION_ID", nullptr);
  // Without the variable: the kernel's login session, or "0" without one.
  std::ifstream loginSession("/proc/self/sessionid");
  std::string login;
  loginSession >> login;
  // An empty read and this value both map to "0", which is the answer without a login session.
  const std::string ours = login.empty() || login == "4294967295" ? "0" : login;
  EXPECT_EQ(GetCurrentSessionId(), ours);
  EXPECT_EQ(GetProcessSessionId(::getpid()), ours);

  // A child in a process session of its own (as a detached start makes),
  // asked from outside, is in the same session.
  int toChild = -1, fromChild = -1;
  // The child starts a new process session with setsid, writes one byte to say it has done so, and
  // then blocks until the parent writes back. It exits with 0 only if both pipe operations
  // succeed.
  pid_t pid = ForkChild(
      [](int in, int out) {
        ::setsid();
        char c = 1;
        if (::write(out, &c, 1) != 1) return 1;
        return int(::read(in, &c, 1) == 1 ? 0 : 2);
      },
      toChild, fromChild);
  ASSERT_GT(pid, 0);
  char c;
  // Blocks until the child has called setsid, so the look-up below sees the detached child.
  ASSERT_EQ(::read(fromChild, &c, 1), 1);
  // The child's environment is the one this program started with.
  std::ifstream environ("/proc/self/environ", std::ios::binary);
  std::string env((std::istreambuf_iterator<char>(environ)), std::istreambuf_iterator<char>());
  std::string expected = ours;
  // The leading NUL, kept by the 16-character constructor, lets a variable at the very start be
  // found too. For example, with env "A=1\0XDG_SESSION_ID=c7\0" the match is at 4, and the value
  // starts at 4 + 15 in env, giving "c7".
  size_t at = ("\0" + env).find(std::string("\0XDG_SESSION_ID=", 16));
  if (at != std::string::npos) expected = env.substr(at + 15, env.find('\0', at + 15) - (at + 15));
  // The child is still blocked at this point, so it is alive while it is asked about.
  EXPECT_EQ(GetProcessSessionId(pid), expected);
  // Releases the child. Only after it is reaped is the pid gone for the last check.
  ASSERT_EQ(::write(toChild, &c, 1), 1);
  EXPECT_EQ(WaitExit(pid), 0);
  ::close(toChild);
  ::close(fromChild);
  // A process that is gone.
  EXPECT_EQ(GetProcessSessionId(pid), "0");
}

TEST(ProductInfo, SessionNamespaceAndEvents) {
  EXPECT_TRUE(SessionNamespaceAvailable());
  std::string prefix = "Session\\" + GetCurrentSessionId() + "\\";
  // With the last flag true, the name gets the "Session\<id>\" prefix and a file appears at Path.
  // With false, the bare name is kept and the path differs.
  auto ev = CreateSessionEvent(u"Corvantaruntask{X}", false, false, true);
  ASSERT_NE(ev, nullptr);
  EXPECT_EQ(Utf8(ev->Name()), prefix + "Corvantaruntask{X}");
  EXPECT_TRUE(fs::exists(ev->Path()));
  auto plain = CreateSessionEvent(u"Corvantaruntask{X}", false, false, false);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->Name(), u"Corvantaruntask{X}");
  EXPECT_NE(plain->Path(), ev->Path());
}

// ---- single-instance objects ------------------------------------------------------------------

TEST(ProductInfo, OneInstanceNames) {
  std::string prefix = "Session\\" + GetCurrentSessionId() + "\\";
  // The text is upper-cased, including letters outside ASCII such as ä, and each backslash becomes
  // an underscore. So "a\b" and "A_B" give one name, and two backslashes give "__".
  EXPECT_EQ(Utf8(OneInstanceName(u"a\\b")), prefix + "A_B");
  EXPECT_EQ(OneInstanceName(u"a\\b"), OneInstanceName(u"A_B"));
  EXPECT_EQ(Utf8(OneInstanceName(u"\u00E4x\\\\y")), prefix + "\u00C4X__Y");
}

TEST(ProductInfo, OneInstanceHeldByThisProcess) {
  const std::string text = UniqueText("held");
  // The first call makes this process the holder. Later calls here return False, whether or not
  // they close afterwards.
  EXPECT_TRUE(OneInstance(Wide(text), false));
  EXPECT_FALSE(OneInstance(Wide(text), false));
  EXPECT_FALSE(OneInstance(Wide(text), true));
  // Another process of the session sees it held, under either spelling.
  EXPECT_EQ(OneInstanceInChild(text, false), 0);
  std::string upper = Utf8(rtl::WideUpperCase(Wide(text)));
  for (char& ch : upper)
    if (ch == '\\') ch = '_';
  EXPECT_EQ(OneInstanceInChild(upper, true), 0);
}

TEST(ProductInfo, OneInstanceFreeOnceItsHolderEnds) {
  const std::string text = UniqueText("a\\b");
  int toChild = -1, fromChild = -1;
  // Kept in a static because the lambda must convert to a plain function pointer and so cannot
  // capture. The fork gives the child its own copy of the value.
  static std::string sText;
  sText = text;
  pid_t pid = ForkChild(
      [](int in, int out) {
        char c = OneInstance(Wide(sText), false) ? 1 : 0;
        if (::write(out, &c, 1) != 1) return 1;
        return int(::read(in, &c, 1) == 1 ? 0 : 2);  // hold until told to end
      },
      toChild, fromChild);
  ASSERT_GT(pid, 0);
  char c = 0;
  ASSERT_EQ(::read(fromChild, &c, 1), 1);
  EXPECT_EQ(c, 1);
  // "a\b" and "A_B" are one object, held by the child.
  std::string sameObject = text;
  for (char& ch : sameObject) ch = (ch == '\\') ? '_' : char(std::toupper(static_cast<unsigned char>(ch)));
  // While the child holds the object, neither a probe nor the upper-cased spelling succeeds here.
  EXPECT_FALSE(OneInstance(Wide(text), true));
  EXPECT_FALSE(OneInstance(Wide(sameObject), false));
  ASSERT_EQ(::write(toChild, &c, 1), 1);
  EXPECT_EQ(WaitExit(pid), 0);
  ::close(toChild);
  ::close(fromChild);

  // With the holder gone: a probe finds it free and leaves nothing held, so
  // the next caller, in any process, becomes the holder.
  EXPECT_TRUE(OneInstance(Wide(sameObject), true));
  EXPECT_TRUE(OneInstance(Wide(text), true));
  // The child becomes the holder and then exits, so the object is free again for this process to
  // take.
  EXPECT_EQ(OneInstanceInChild(text, false), 1);
  EXPECT_TRUE(OneInstance(Wide(text), false));
  // This process now holds the object, so a probe from another process sees it taken.
  EXPECT_EQ(OneInstanceInChild(sameObject, true), 0);
}

TEST(ProductInfo, OneInstanceThatCannotBeMadeRaises) {
  ASSERT_TRUE(SessionNamespaceAvailable());  // decided before the folder goes bad
  std::ofstream(Root() + "/not a folder") << "x";
  // A regular file as the runtime folder means the object's file cannot be made. The message has
  // the form "Failed to initialize OneInstance object <name> : <system text for path not found>".
  ScopedEnv run("XDG_RUNTIME_DIR", (Root() + "/not a folder").c_str());
  const WideString text = u"Bad\\Place";
  try {
    OneInstance(text, false);
    ADD_FAILURE() << "no error";
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(e.MessageUtf8(), "Failed to initialize OneInstance object " + Utf8(OneInstanceName(text)) + " : " +
                                   rtl::SysErrorMessage(rtl::ERROR_PATH_NOT_FOUND));
  }
}

// ---- command line --------------------------------------------------------------------------------

TEST(ProductInfo, GetSwitchParam) {
  // The offset counts arguments from the matched switch. The value is left as it was when no
  // switch matches, or when the target lies past the last argument.
  struct Case {
    const char* label;
    std::vector<std::string> args;
    const char* sw;
    int offset;
    std::string expected;  // the value starts as "unchanged"
  };
  // Switches match without regard to case. The last occurrence whose offset lands on an argument
  // wins. Index 0, the program name, is never taken as a switch. A target before the program name
  // sets the value to "" instead of leaving it unchanged.
  const Case cases[] = {
      {"switch in capitals then its number", {"prog", "/SESSIONID", "3"}, "/sessionid", 1, "3"},
      {"switch last", {"prog", "/x", "/sessionid"}, "/sessionid", 1, "unchanged"},
      {"no switch", {"prog", "a", "b"}, "/sessionid", 1, "unchanged"},
      {"last match wins", {"prog", "/s", "1", "/S", "2"}, "/s", 1, "2"},
      {"last usable match wins", {"prog", "/s", "1", "/s"}, "/s", 1, "1"},
      {"offset 0 gives the switch as written", {"prog", "x", "/SaveLngs"}, "/SAVELNGS", 0, "/SaveLngs"},
      {"negative offset", {"prog", "a", "/s"}, "/s", -1, "a"},
      {"back to the program", {"prog", "/s"}, "/s", -1, "prog"},
      {"before the program", {"prog", "/s"}, "/s", -2, ""},
      {"program name is not an argument", {"/s", "x"}, "/s", 1, "unchanged"},
      {"no arguments at all", {}, "/s", 0, "unchanged"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::string value = "unchanged";
    GetSwitchParam(c.args, c.sw, c.offset, value);
    EXPECT_EQ(value, c.expected);
  }
  const char* argv[] = {"prog", "/sessionid", "5"};
  // This overload reads the command line set here. It is cleared afterwards so later tests do not
  // see these arguments.
  SetCommandLine(3, argv);
  std::string value;
  GetSwitchParam("/SessionId", 1, value);
  EXPECT_EQ(value, "5");
  SetCommandLine(std::vector<std::string>{});
}

// Check: the system and printing routines build their tools' arguments so
// that every name a script passes stays one argument, read the tools'
// answers right and turn failures into the texts scripts expect, never into
// a success; a tool that does not end is stopped with what it started; the version, folder, version-resource, registry and event-log
// routines answer from the system's data as described. The tools are fakes
// this test writes into its own folder and puts alone on PATH, so nothing on
// the machine is changed or printed.
#include "scriptlib/functions/PrintingFunctions.h"
#include "scriptlib/functions/SystemFunctions.h"
#include "scriptlib/functions/SystemTool.h"

#include "platform/HiveFile.h"
#include "rtl/DateTime.h"
#include "rtl/Exceptions.h"
#include "script/ClassImport.h"

#include "FifoWithoutWriter.h"
#include "ScopedEnv.h"
#include "TempDirTest.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>
#include <thread>

using namespace scriptlib;
using Lines = std::vector<std::string>;

namespace {

void WriteAll(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

Lines Strings(const classes::TStrings& list) {
  Lines lines;
  for (int i = 0; i < list.Count(); ++i) lines.push_back(list.Strings(i));
  return lines;
}

// A folder that is the whole PATH, holding fake tools. Each fake records
// its arguments, one a line, each call closed by "--", in <name>.args, and
// runs the shell body it was given (which may print canned answers).
class FakeTools : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    path_.emplace("PATH", dir_.string());
  }
  void TearDown() override {
    path_.reset();
    TempDirTest::TearDown();
  }
  void Fake(const std::string& name, const std::string& body) {
    const std::string file = Path(name);
    WriteAll(file, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" + file +
                       ".args'\necho -- >> '" + file + ".args'\n" + body + "\n");
    ::chmod(file.c_str(), 0755);
  }
  // A fake that prints `out` (kept in a file beside it) and exits with code.
  void FakeAnswer(const std::string& name, const std::string& out, int code = 0, const std::string& err = "") {
    WriteAll(Path(name + ".out"), out);
    WriteAll(Path(name + ".err"), err);
    Fake(name, "/bin/cat '" + Path(name + ".out") + "'; /bin/cat '" + Path(name + ".err") + "' >&2; exit " +
                   std::to_string(code));
  }
  // The arguments of every call of the fake, "--" after each call.
  Lines Calls(const std::string& name) {
    Lines lines;
    std::ifstream in(Path(name + ".args"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

 private:
  std::optional<ScopedEnv> path_;
};

template <class F>
std::string RaisedText(F f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(nothing raised)";
}

}  // namespace

// ---- running tools ------------------------------------------------------------------------------

using SystemTool = FakeTools;

TEST_F(SystemTool, ArgumentsArriveVerbatimAndBothOutputsAndTheStatusComeBack) {
  Fake("tool", "echo \"locale=$LC_ALL\"; echo oops >&2; exit 3");
  const Lines args = {"a b", "$(touch " + Path("pwned") + ")", "'; rm -rf /", "-x", ""};
  ToolRun run = RunTool("tool", args);
  EXPECT_TRUE(run.started);
  EXPECT_EQ(run.exitCode, 3);
  EXPECT_EQ(run.out, "locale=C\n");
  EXPECT_EQ(run.err, "oops\n");
  EXPECT_EQ(run.ErrorText("tool"), "oops");
  Lines expected = args;
  expected.push_back("--");
  EXPECT_EQ(Calls("tool"), expected);
  EXPECT_FALSE(std::filesystem::exists(Path("pwned")));

  ToolRun missing = RunTool("no-such-tool", {});
  EXPECT_FALSE(missing.started);
  EXPECT_EQ(missing.ErrorText("no-such-tool"), "no-such-tool could not be started");
}

TEST_F(SystemTool, LargeOutputsOnBothStreamsDoNotStall) {
  // More than a pipe holds on each stream, the error stream first.
  Fake("loud", "/usr/bin/head -c 300000 /dev/zero >&2; /usr/bin/head -c 300000 /dev/zero");
  ToolRun run = RunTool("loud", {});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out.size(), 300000u);
  EXPECT_EQ(run.err.size(), 300000u);
}

TEST_F(SystemTool, AToolThatDoesNotEndIsStoppedWithWhatItStarted) {
  // The tool's child holds the output pipe: only stopping the whole group
  // ends the wait.
  Fake("stuck", "/bin/sleep 1000 & echo $! > '" + Path("child") + "'; wait");
  auto started = std::chrono::steady_clock::now();
  ToolRun run = RunTool("stuck", {}, 300);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  EXPECT_TRUE(run.started);
  EXPECT_TRUE(run.timedOut);
  EXPECT_FALSE(run.Succeeded());
  EXPECT_EQ(run.ErrorText("stuck"), "stuck did not end within 300 ms and was stopped");
  std::ifstream in(Path("child"));
  pid_t child = 0;
  in >> child;
  ASSERT_GT(child, 0);
  bool gone = false;
  for (int i = 0; i < 500 && !gone; ++i) {
    std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
    std::string text;
    std::getline(stat, text);
    gone = !stat || text.find(") Z") != std::string::npos;
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone);
}

TEST(SystemToolText, OutputLinesAndTheUnavailableRoutineText) {
  EXPECT_EQ(OutputLines(""), std::vector<std::string_view>{});
  EXPECT_EQ(OutputLines("a\r\n\nb"), (std::vector<std::string_view>{"a", "", "b"}));
  EXPECT_EQ(RaisedText([] { RaiseNotOnThisSystem("SystemParametersInfo", "why"); }),
            "SystemParametersInfo is not available on this system: why");
}

// ---- version --------------------------------------------------------------------------------------

TEST(SystemVersionTest, KernelReleaseGivesTheNumbersAndTheFlagsFollowThem) {
  const struct {
    const char* release;
    int32_t major, minor, build;
  } releases[] = {
      {"6.1.0-18-amd64", 6, 1, 0}, {"5.10.209", 5, 10, 209}, {"4.19", 4, 19, 0}, {"", 0, 0, 0}, {"x.1", 0, 0, 0},
  };
  for (const auto& r : releases) {
    SCOPED_TRACE(r.release);
    TSystemVersion v = VersionOfRelease(r.release);
    EXPECT_EQ(v.Platform, 2);
    EXPECT_EQ(v.Major, r.major);
    EXPECT_EQ(v.Minor, r.minor);
    EXPECT_EQ(v.Build, r.build);
    EXPECT_EQ(v.CSDVersion, "");
  }
  const struct {
    int32_t platform, major, minor;
    bool xpUp;
  } flags[] = {{2, 5, 0, false}, {2, 5, 1, true}, {2, 6, 0, true}, {2, 4, 9, false}, {1, 6, 0, false}};
  for (const auto& f : flags) {
    TSystemVersion v{f.platform, f.major, f.minor, 0, ""};
    EXPECT_EQ(IsWinXP_UP(v), f.xpUp) << f.platform << " " << f.major << "." << f.minor;
  }
  EXPECT_TRUE(IsWinNT(2));
  EXPECT_FALSE(IsWinNT(1));
  EXPECT_FALSE(IsWinNT(0));
}

TEST(SystemVersionTest, OsReleaseValuesAreReadAsTheShellWould) {
  const std::string osRelease =
      "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n"
      "VARIANT='Server Edition'\nQUOTED=\"a \\\"b\\\" c\"\n";
  EXPECT_EQ(OsReleaseValue(osRelease, "PRETTY_NAME"), "Debian GNU/Linux 12 (bookworm)");
  EXPECT_EQ(OsReleaseValue(osRelease, "NAME"), "Debian GNU/Linux");
  EXPECT_EQ(OsReleaseValue(osRelease, "ID"), "debian");
  EXPECT_EQ(OsReleaseValue(osRelease, "VARIANT"), "Server Edition");
  EXPECT_EQ(OsReleaseValue(osRelease, "QUOTED"), "a \"b\" c");
  EXPECT_EQ(OsReleaseValue(osRelease, "VERSION"), "");
}

// ---- folders --------------------------------------------------------------------------------------

TEST(SystemFolders, WindowsFolderIsTheSystemFoldersParentAndUserFoldersFollowTheXdgFile) {
  EXPECT_EQ(WindowsFolderOf("/usr/bin"), "/usr");
  EXPECT_EQ(WindowsFolderOf("/a/b/c"), "/a/b");
  EXPECT_EQ(WindowsFolderOf("/bin"), "");
  const std::string dirs = "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
                           "XDG_DOCUMENTS_DIR=\"/data/docs/\"\nXDG_MUSIC_DIR=\"music\"\n";
  EXPECT_EQ(XdgUserDir(dirs, "XDG_DESKTOP_DIR", "/home/u", "/home/u/Desktop"), "/home/u/Schreibtisch");
  EXPECT_EQ(XdgUserDir(dirs, "XDG_DOCUMENTS_DIR", "/home/u", "/home/u"), "/data/docs");
  EXPECT_EQ(XdgUserDir(dirs, "XDG_MUSIC_DIR", "/home/u", "/home/u"), "/home/u");  // not absolute
  EXPECT_EQ(XdgUserDir(dirs, "XDG_VIDEOS_DIR", "/home/u", "/home/u"), "/home/u");
}

using UserFolders = TempDirTest;

TEST_F(UserFolders, FoldersComeFromTheEnvironmentAndTheUsersFile) {
  WriteAll(Path("user-dirs.dirs"), "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n");
  ScopedEnv home("HOME", Path("home"));
  ScopedEnv config("XDG_CONFIG_HOME", dir_.string());
  ScopedEnv cache("XDG_CACHE_HOME", Path("cache/"));
  ScopedEnv tmp("TMPDIR", Path("tmp"));
  EXPECT_EQ(DesktopFolder(), Path("home") + "/Bureau");
  EXPECT_EQ(PersonalFolder(), Path("home"));
  EXPECT_EQ(InternetCacheFolder(), Path("cache"));
  EXPECT_EQ(WindowsTempFolder(), Path("tmp"));
  {
    ScopedEnv noConfig("XDG_CONFIG_HOME", Path("none"));
    ScopedEnv noCache("XDG_CACHE_HOME", "relative");
    ScopedEnv noTmp("TMPDIR", nullptr);
    EXPECT_EQ(DesktopFolder(), Path("home") + "/Desktop");
    EXPECT_EQ(InternetCacheFolder(), Path("home") + "/.cache");
    EXPECT_EQ(WindowsTempFolder(), "/tmp");
  }
  EXPECT_FALSE(LocalComputerName().empty());
  EXPECT_EQ(LocalComputerName().find('.'), std::string::npos);
  EXPECT_FALSE(LocalUserName().empty());
}

// ---- services ---------------------------------------------------------------------------------------

constexpr char kUnits[] =
    "cron.service                 loaded    active   running Regular background program processing daemon\n"
    "\xE2\x97\x8F networking.service   loaded    failed   failed  Raise network interfaces\n"
    "getty@tty1.service           loaded    active   running Getty on tty1\n"
    "dbus.socket                  loaded    active   running D-Bus System Message Bus Socket\n"
    "\n"
    "broken.service\n";

TEST(Services, UnitListingGivesNamesAndDescriptions) {
  Lines names, displayNames;
  ParseServiceUnits(kUnits, names, displayNames);
  EXPECT_EQ(names, (Lines{"cron", "networking", "getty@tty1"}));
  EXPECT_EQ(displayNames,
            (Lines{"Regular background program processing daemon", "Raise network interfaces", "Getty on tty1"}));
}

using ServicesList = FakeTools;

TEST_F(ServicesList, ListsThisComputersServicesAndRaisesOtherwise) {
  FakeAnswer("systemctl", kUnits);
  classes::TStringList names, displayNames;
  names.Add("old");
  GetServicesList(names, displayNames, "");
  EXPECT_EQ(Strings(names), (Lines{"cron", "networking", "getty@tty1"}));
  EXPECT_EQ(displayNames.Count(), 3);
  EXPECT_EQ(Calls("systemctl"), (Lines{"list-units", "--type=service", "--all", "--plain", "--full", "--no-legend",
                                       "--no-pager", "--"}));
  GetServicesList(names, displayNames, "\\\\" + LocalComputerName());
  EXPECT_EQ(names.Count(), 3);

  EXPECT_EQ(RaisedText([&] { GetServicesList(names, displayNames, "\\\\elsewhere"); }),
            "Cannot open the services of computer \"elsewhere\": only this computer's services can be listed");
  FakeAnswer("systemctl", "", 1, "Failed to connect to bus: No such file or directory\n");
  EXPECT_EQ(RaisedText([&] { GetServicesList(names, displayNames, ""); }),
            "Cannot list the services: Failed to connect to bus: No such file or directory");
  std::filesystem::remove(Path("systemctl"));
  EXPECT_NE(RaisedText([&] { GetServicesList(names, displayNames, ""); }).find("not available on this system"),
            std::string::npos);
}

// ---- keyboard languages -------------------------------------------------------------------------------

TEST(KeyboardLanguages, LayoutsGiveTheKeySendingCodesSortedOnce) {
  const struct {
    const char* layouts;
    Lines codes;
  } cases[] = {
      {"us,ru", {"EN", "RU"}},
      {"ru, us ,gb,de(nodeadkeys)", {"DE", "EN", "RU"}},
      {"cn,gr,se,ua", {"CH", "EL", "SV", "UK"}},
      {"fr", {"FR"}},
      {"", {}},
      {",x,", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(LanguageCodesOfLayouts(c.layouts), c.codes) << c.layouts;
}

using LocalesList = FakeTools;

TEST_F(LocalesList, TheSessionsLayoutsFillASortedList) {
  FakeAnswer("setxkbmap", "rules:      evdev\nmodel:      pc105\nlayout:     ru,us\nvariant:    ,\n");
  classes::TStringList list;
  list.Add("ZZ");
  GetLocalesList(list);
  EXPECT_TRUE(list.Sorted());
  EXPECT_EQ(Strings(list), (Lines{"EN", "RU"}));
}

// ---- volume -------------------------------------------------------------------------------------------

using Volume = FakeTools;

TEST_F(Volume, MixerAnswersBecomeTheMixerTexts) {
  const std::string withVolume = "Simple mixer control 'Master',0\n  Capabilities: pvolume pswitch\n";
  const std::string switchOnly = "Simple mixer control 'IEC958',0\n  Capabilities: pswitch\n";
  const struct {
    int32_t deviceType, level;
    const char* sget;  // the line's description, or null: no such line
    int ssetCode;
    bool ok;
    const char16_t* errStr;
    Lines sset;  // the arguments of the setting call; empty: none made
  } cases[] = {
      {0, 50, withVolume.c_str(), 0, true, u"before", {"-q", "sset", "Master", "50%"}},
      {4, 150, withVolume.c_str(), 0, true, u"before", {"-q", "sset", "Mic", "100%"}},
      {1, -5, withVolume.c_str(), 0, true, u"before", {"-q", "sset", "PCM", "0%"}},
      {2, 50, nullptr, 0, false, u"before", {}},
      {5, 50, switchOnly.c_str(), 0, false, u"GetLineInfo Error", {}},
      {0, 50, withVolume.c_str(), 1, false, u"SetControlDetails Error", {"-q", "sset", "Master", "50%"}},
      {9, 50, withVolume.c_str(), 0, false, u"before", {}},
      {-1, 50, withVolume.c_str(), 0, false, u"Does not specified device type", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.deviceType << " " << c.level);
    std::filesystem::remove(Path("amixer.args"));
    WriteAll(Path("sget.out"), c.sget ? c.sget : "");
    Fake("amixer", std::string("if [ \"$1\" = sget ]; then /bin/cat '") + Path("sget.out") + "'; exit " +
                       (c.sget ? "0" : "1") + "; fi; exit " + std::to_string(c.ssetCode));
    WideString errStr = u"before";
    EXPECT_EQ(SetVolume(c.deviceType, c.level, errStr), c.ok);
    EXPECT_EQ(errStr, c.errStr);
    Lines calls = Calls("amixer");
    Lines sset;
    bool afterFirst = false;
    for (size_t i = 0; i < calls.size(); ++i) {
      if (afterFirst && calls[i] != "--") sset.push_back(calls[i]);
      if (calls[i] == "--") afterFirst = true;
    }
    EXPECT_EQ(sset, c.sset);
  }
  std::filesystem::remove(Path("amixer"));
  WideString errStr;
  EXPECT_FALSE(SetVolume(0, 50, errStr));
  EXPECT_EQ(errStr, u"Mixer is not available");
}

// ---- wake-up --------------------------------------------------------------------------------------------

using WakeUp = FakeTools;

TEST_F(WakeUp, RelativeAndAbsoluteTimesBecomeTheAlarmsArguments) {
  EXPECT_EQ(WakeUpArgs(0, 1.0 / 1440), (Lines{"-m", "no", "-s", "60"}));
  EXPECT_EQ(WakeUpArgs(2, 0.5), (Lines{"-m", "no", "-s", "43200"}));
  ScopedTimeZone zone("Europe/Berlin");
  // 2030-01-02 03:04:05 in Berlin (UTC+1 in winter) is 02:04:05 UTC.
  const rtl::TDateTime at = rtl::EncodeDate(2030, 1, 2) + rtl::EncodeTime(3, 4, 5, 0);
  std::tm utc{};
  utc.tm_year = 130, utc.tm_mon = 0, utc.tm_mday = 2, utc.tm_hour = 2, utc.tm_min = 4, utc.tm_sec = 5;
  EXPECT_EQ(WakeUpArgs(1, at), (Lines{"-m", "no", "-t", std::to_string(int64_t(::timegm(&utc)))}));

  FakeAnswer("rtcwake", "");
  EXPECT_TRUE(DoWakeUp(0, 1.0 / 1440));
  EXPECT_EQ(Calls("rtcwake"), (Lines{"-m", "no", "-s", "60", "--"}));
  FakeAnswer("rtcwake", "", 1, "rtcwake: /dev/rtc0: Permission denied\n");
  EXPECT_FALSE(DoWakeUp(0, 1.0 / 1440));
}

// ---- file version ------------------------------------------------------------------------------------------

using FileVersion = TempDirTest;

TEST_F(FileVersion, TheFixedVersionInformationIsFoundAndOtherFilesHaveNone) {
  auto le32 = [](uint32_t v) {
    return std::string{char(v & 0xFF), char(v >> 8 & 0xFF), char(v >> 16 & 0xFF), char(v >> 24 & 0xFF)};
  };
  auto block = [&](uint32_t signature) {
    std::string b = std::string("\x5c\x03\x34\x00\x00\x00", 6);  // length, value length, type
    for (char c : std::string_view("VS_VERSION_INFO", 16)) b += {c, '\0'};
    b += std::string(2, '\0');  // to four bytes from the block's start
    return b + le32(signature) + le32(0x10000) + le32(0x00010002) + le32(0x00030004) + std::string(40, '\0');
  };
  // Placed at an offset that is not a multiple of four, as inside a
  // resource section it need not be.
  WriteAll(Path("app.exe"), "MZ" + std::string(0x101, 'x') + block(0xFEEF04BD));
  WriteAll(Path("bad.exe"), "MZ" + std::string(0x100, 'x') + block(0x12345678));
  WriteAll(Path("tool"), "\x7f" "ELF" + std::string(200, '\0'));
  WriteAll(Path("empty"), "");
  EXPECT_EQ(GetFileVersion(WidePath("app.exe")), u"1.2.3.4");
  for (const char* name : {"bad.exe", "tool", "empty", "missing"}) EXPECT_EQ(GetFileVersion(WidePath(name)), u"") << name;
  EXPECT_EQ(GetFileVersion(rtl::Utf8ToUtf16(dir_.string())), u"");
}

// A FIFO in a file's place has no version and no writer to wait for.
TEST_F(FileVersion, AFifoIsNoFileAndIsNotWaitedOn) {
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
  WideString version = u"unset";
  EXPECT_TRUE(EndsWithoutAWriter(Path("fifo"), [&] { version = GetFileVersion(WidePath("fifo")); }))
      << "GetFileVersion waited in open for a writer";
  EXPECT_EQ(version, u"");
}

// ---- registry ----------------------------------------------------------------------------------------------

using MultiString = TempDirTest;

TEST_F(MultiString, MultiStringValuesAreJoinedAndOtherTypesRaise) {
  ScopedEnv registry("CORVANTA_REGISTRY_DIR", dir_.string());
  auto utf16 = [](std::u16string_view s) {
    std::string bytes;
    for (char16_t c : s) bytes += {char(c & 0xFF), char(c >> 8)};
    return bytes;
  };
  using namespace platform;
  RegistryHive(HKEY_CURRENT_USER).Update([&](RegKeyNode& root, bool& changed) {
    RegKeyNode& key = root.Make({u"Software", u"Test"});
    key.SetValue(u"Paths", REG_MULTI_SZ, utf16(std::u16string(u"C:\\a\0\u00e9b\0\0after\0\0", 16)));
    key.SetValue(u"Empty", REG_MULTI_SZ, utf16(std::u16string(u"\0", 1)));
    key.SetValue(u"Odd", REG_MULTI_SZ, utf16(u"one") + "x");  // no terminator, an odd byte
    key.SetValue(u"Text", REG_SZ, utf16(std::u16string(u"a\0", 2)));
    changed = true;
    return 0u;
  });
  EXPECT_EQ(RegistryReadMULTI_SZ(HKEY_CURRENT_USER, u"Software\\Test", u"Paths"), rtl::WideToAnsi(u"C:\\a\r\n\u00e9b"));
  EXPECT_EQ(RegistryReadMULTI_SZ(HKEY_CURRENT_USER, u"\\Software\\Test", u"Empty"), "");
  EXPECT_EQ(RegistryReadMULTI_SZ(HKEY_CURRENT_USER, u"Software\\Test", u"Odd"), "one");
  EXPECT_EQ(RegistryReadMULTI_SZ(HKEY_CURRENT_USER, u"Software\\Missing", u"Paths"), "");
  EXPECT_EQ(RegistryReadMULTI_SZ(HKEY_CURRENT_USER, u"Software\\\\Test", u"Paths"), "");
  EXPECT_EQ(RaisedText([] { RegistryReadMULTI_SZ(HKEY_CURRENT_USER, u"Software\\Test", u"Text"); }),
            "MULTI_STRING expected");
  EXPECT_EQ(RaisedText([] { RegistryReadMULTI_SZ(HKEY_CURRENT_USER, u"Software\\Test", u"None"); }),
            "Cannot Read MULTI_SZ Value");
  try {
    RegistryReadMULTI_SZ(HKEY_CURRENT_USER, u"Software\\Test", u"Text");
  } catch (const rtl::Exception& e) {
    EXPECT_STREQ(e.ClassName(), "ERegistryException");
  }
}

TEST(MultiStringObject, TheRegistryObjectIsReadThroughTheImportsHook) {
  EXPECT_THROW(RootKeyOfScriptRegistry(nullptr), script::ScriptError);
  classes::TStringList notARegistry;
  SetScriptRegistryRoot(nullptr);
  EXPECT_THROW(RootKeyOfScriptRegistry(&notARegistry), script::ScriptError);
  SetScriptRegistryRoot([](classes::TObject* o, platform::HKEY& root) {
    root = platform::HKEY_LOCAL_MACHINE;
    return dynamic_cast<classes::TStringList*>(o) != nullptr;
  });
  EXPECT_EQ(RootKeyOfScriptRegistry(&notARegistry), platform::HKEY_LOCAL_MACHINE);
  SetScriptRegistryRoot(nullptr);
}

// ---- event log ------------------------------------------------------------------------------------------------

using EventLog = TempDirTest;

TEST_F(EventLog, AnEntryReachesTheLogSocketWithItsPriorityAndIdentifier) {
  const std::string socketPath = Path("log");
  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socketPath.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  auto receive = [&] {
    char buffer[1024];
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    return n < 0 ? std::string() : std::string(buffer, size_t(n));
  };
  const struct {
    const char* log;
    uint8_t type;
    Lines strings;
    const char* entry;
  } cases[] = {
      {"Backup", 1, {"disk full", "D:"}, "<11>Backup: category 2, event 7: disk full; D:"},
      {"My Log: x[1]", 2, {}, "<12>My_Log__x_1_: category 2, event 7"},
      {"", 3, {"done"}, "<14>Corvanta: category 2, event 7: done"},
      {"App", 4, {}, "<13>App: category 2, event 7"},
      {"App", 200, {}, "<14>App: category 2, event 7"},
  };
  for (const auto& c : cases) {
    AddNTEventEntry(c.log, c.type, 2, 7, c.strings, socketPath);
    EXPECT_EQ(receive(), c.entry);
  }
  ::close(fd);
  const std::string text = RaisedText([&] { AddNTEventEntry("App", 0, 0, 0, {}, Path("nolog")); });
  EXPECT_NE(text.find("Cannot write to the event log"), std::string::npos) << text;
}

// ---- printing ------------------------------------------------------------------------------------------------

TEST(PrintingText, ArgumentsAndAnswersAreReadRight) {
  const struct {
    const char* file;
    const char* printer;
    Lines args;
  } prints[] = {
      {"/tmp/a b.pdf", "\"Office Printer\"", {"-d", "Office Printer", "/tmp/a b.pdf"}},
      {"/tmp/a.pdf", "Office Printer", {"-d", "Office Printer", "/tmp/a.pdf"}},
      {"f.txt", "", {"f.txt"}},
      {"-o", "p", {"-d", "p", "./-o"}},
      {"f.txt", "\"", {"-d", "\"", "f.txt"}},
  };
  for (const auto& p : prints) EXPECT_EQ(PrintArgs(p.file, p.printer), p.args) << p.file << " " << p.printer;

  EXPECT_EQ(DefaultPrinterOf("system default destination: office\n"), "office");
  EXPECT_EQ(DefaultPrinterOf("no system default destination\n"), "");
  EXPECT_EQ(LpOptionValue("copies=1 printer-make-and-model='HP LaserJet 4' printer-info=Office\\ one", 
                          "printer-make-and-model"),
            "HP LaserJet 4");
  EXPECT_EQ(LpOptionValue("printer-info=Office\\ one model=x", "printer-info"), "Office one");
  EXPECT_EQ(LpOptionValue("a=1", "b"), "");
  EXPECT_EQ(DeviceUriOf("device for office: ipp://scan:s3cret@host:631/printers/office\n"),
            "ipp://scan@host:631/printers/office");
  EXPECT_EQ(DeviceUriOf("device for office: socket://10.0.0.9:9100\n"), "socket://10.0.0.9:9100");
  EXPECT_EQ(DeviceUriOf("lpstat: Invalid destination name\n"), "");
}

using Printing = FakeTools;

TEST_F(Printing, PrintFileQueuesOrRaisesTheTextOfTheRefusal) {
  FakeAnswer("lp", "request id is office-12 (1 file(s))\n");
  PrintFile(u"/tmp/report 1.pdf", u"\"office\"", true);
  EXPECT_EQ(Calls("lp"), (Lines{"-d", "office", "/tmp/report 1.pdf", "--"}));
  FakeAnswer("lp", "", 1, "lp: The printer or class does not exist.\n");
  EXPECT_EQ(RaisedText([] { PrintFile(u"/tmp/a.pdf", u"nowhere", false); }),
            "lp: The printer or class does not exist.");
  FakeAnswer("lp", "", 2);
  EXPECT_EQ(RaisedText([] { PrintFile(u"/tmp/a.pdf", u"", false); }), "Prining was not successfull");
  std::filesystem::remove(Path("lp"));
  EXPECT_EQ(RaisedText([] { PrintFile(u"/tmp/a.pdf", u"", false); }),
            "lp is not installed: printing needs the printing system's client tools");
}

TEST_F(Printing, PrintersAreListedDescribedAndChosen) {
  Fake("lpstat", "case \"$1\" in\n"
                 "-e) printf 'office\\nlab\\n';;\n"
                 "-d) echo 'system default destination: lab';;\n"
                 "-v) echo \"device for $2: ipp://u:pw@print/printers/$2\";;\n"
                 "esac");
  Fake("lpoptions", "[ \"$1\" = -p ] && echo \"copies=1 printer-make-and-model='Generic PS' x=1\"; "
                    "[ \"$2\" = lab ] || [ \"$1\" = -p ]");
  classes::TStringList list;
  list.Add("stale");
  FillPrintersList(list);
  EXPECT_EQ(Strings(list), (Lines{"office", "lab"}));
  EXPECT_EQ(GetDefaultPrinterName(), "lab");
  EXPECT_EQ(GetPrinterSpec(1), "\"lab\" \"Generic PS\" \"ipp://u@print/printers/lab\"");
  EXPECT_EQ(GetPrinterSpec(-1), "");
  EXPECT_EQ(RaisedText([] { GetPrinterSpec(2); }), "Printer selected is not valid");
  EXPECT_TRUE(SetDefaultPrinter("lab"));
  EXPECT_FALSE(SetDefaultPrinter("office"));
  EXPECT_FALSE(SetDefaultPrinter(""));
  Lines calls = Calls("lpoptions");
  Lines tail(calls.end() - 6, calls.end());
  EXPECT_EQ(tail, (Lines{"-d", "lab", "--", "-d", "office", "--"}));

  // A printing system that does not answer has no printers and no default.
  FakeAnswer("lpstat", "", 1, "lpstat: Scheduler is not running.\n");
  FillPrintersList(list);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(GetDefaultPrinterName(), "");
}

/*
 * Process-wide facts about the product and its setting. These are the name and version globals,
 * the program and data folders, session ids, single-instance object names and the stored command
 * line. GetProgramDir is computed once through call_once from /proc/self/exe, or else from
 * argument 0. So SetCommandLine must run before the first call for that fallback to see the
 * arguments. GetOwnDir caches ResolveOwnDir, which tries a registry profile, then the program
 * folder if writable, then the user's data folder, and creates the result. Session ids come from
 * XDG_SESSION_ID, the kernel's sessionid file, or "0"; OneInstanceName and CreateSessionEvent put
 * them in front of object names.
 */
#include "forall/ProductInfo.h"

#include "platform/Registry.h"
#include "platform/SettingsFolder.h"
#include "rtl/ErrorCodes.h"
#include "rtl/Exceptions.h"
#include "rtl/StringList.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>

#ifndef CV_VERSION
// With no version given, FullVersion is empty and, having no ".", so is TaskFileVersion.
#define CV_VERSION ""
#endif

namespace forall {

// ---- process-wide values ------------------------------------------------------------

char ProductNameBuffer[64] = "Corvanta";
// strnlen stops at the buffer's end, so a buffer filled without a terminating zero still gives at
// most 64 characters.
AnsiString ProductName(ProductNameBuffer, strnlen(ProductNameBuffer, sizeof ProductNameBuffer));
AnsiString FullVersion = CV_VERSION;
// Initialised after FullVersion only because it follows it in this file; placed above it, this
// would read a string not yet made.
AnsiString TaskFileVersion = TaskFileVersionOf(FullVersion);
bool RunsAsService = false;

AnsiString TaskFileVersionOf(const AnsiString& fullVersion) {
  size_t dot = fullVersion.rfind('.');
  return dot == AnsiString::npos ? AnsiString() : fullVersion.substr(0, dot);
}

namespace {

std::string Utf8(const WideString& s) { return rtl::Utf16ToUtf8(s); }
WideString Wide(const std::string& s) { return rtl::Utf8ToUtf16(s); }

std::string EnvOrEmpty(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// Strips every trailing "/" but keeps a lone "/".
WideString WithoutTrailingSlashes(WideString s) {
  while (s.size() > 1 && s.back() == u'/') s.pop_back();
  return s;
}

// An empty string becomes "/".
WideString WithTrailingSlash(WideString s) {
  if (s.empty() || s.back() != u'/') s += u'/';
  return s;
}

// Makes the folder with its parents; false when it does not exist afterwards.
bool ForceFolder(const WideString& dir, std::error_code& ec) {
  std::filesystem::path p(Utf8(dir));
  if (std::filesystem::is_directory(p, ec)) return true;
  std::filesystem::create_directories(p, ec);
  // This final check decides the result, so a folder another process made in the meantime still
  // counts as made.
  return std::filesystem::is_directory(p);
}

void ForceFolderQuietly(const WideString& dir) {
  std::error_code ec;
  ForceFolder(dir, ec);
}

// A function-local static, so it is made on first use and no initialisation order between files
// matters.
std::vector<AnsiString>& Args() {
  static std::vector<AnsiString> args;
  return args;
}

}  // namespace

// ---- folders ----------------------------------------------------------------------------

WideString WideGetLongPathName(const WideString& path) {
  if (path.empty()) return path;
  std::string p = Utf8(path);
  bool trailing = p.back() == '/';
  // A relative path is joined to the current folder. When that cannot be read, cwd is empty and
  // the path is taken from "/".
  if (p[0] != '/') {
    std::error_code ec;
    std::string cwd = std::filesystem::current_path(ec).string();
    p = cwd + "/" + p;
  }
  std::vector<std::string> parts;
  size_t start = 0;
  // The "<=" also handles the piece after the last "/". For example, "/a/./b/../c" leaves the
  // parts a and c, which gives "/a/c".
  while (start <= p.size()) {
    size_t end = p.find('/', start);
    if (end == std::string::npos) end = p.size();
    std::string part = p.substr(start, end - start);
    if (part == "..") {
      // A ".." at the root is dropped, so "/.." gives "/".
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(std::move(part));
    }
    start = end + 1;
  }
  std::string out;
  for (const auto& part : parts) out += "/" + part;
  // When every part is gone the result is "/", even with a trailing "/".
  if (out.empty()) return u"/";
  if (trailing) out += "/";
  return Wide(out);
}

namespace {

WideString ComputeProgramDir() {
  std::string exe;
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
  // readlink adds no terminating zero; a result filling the whole buffer may be cut, so it is
  // refused.
  if (n > 0 && size_t(n) < sizeof buf) {
    exe.assign(buf, size_t(n));
  } else if (!Args().empty()) {
    exe = Utf8(WideGetLongPathName(Wide(Args()[0])));
  }
  size_t slash = exe.rfind('/');
  // No "/" at all: the current folder, with its trailing "/".
  if (slash == std::string::npos) return WithTrailingSlash(WideGetLongPathName(u"."));
  return Wide(exe.substr(0, slash + 1));
}

}  // namespace

WideString GetProgramDir() {
  static std::once_flag once;
  static WideString dir;
  // Computed once for the process, so a later SetCommandLine no longer changes the result.
  std::call_once(once, [] { dir = ComputeProgramDir(); });
  return dir;
}

WideString FindProfileDataDir(const WideString& programDirNoSlash) {
  try {
    platform::TRegistry reg(platform::KEY_READ);
    reg.SetRootKey(platform::HKEY_LOCAL_MACHINE);
    WideString base = u"\\SOFTWARE\\" + rtl::AnsiToWide(ProductName);
    if (!reg.OpenKeyReadOnly(base)) return {};
    int32_t count = reg.ValueExists(u"ProfilesCount") ? reg.ReadInteger(u"ProfilesCount") : 0;
    if (count <= 0) return {};
    // The profiles are "Profile1".."Profile<count>" in that order. Walking
    // the keys that exist, rather than every number up to the count, gives
    // the same first match and stays quick for any count the file claims.
    rtl::TWideStringList names;
    reg.GetKeyNames(names);
    std::vector<int32_t> numbers;
    constexpr std::u16string_view kPrefix = u"Profile";
    for (int i = 0; i < names.Count(); ++i) {
      const std::u16string name = names.Strings(i);
      // Only "Profile" followed by 1 to 10 characters is considered. The first check also ensures
      // digits[0] below exists.
      if (name.size() <= kPrefix.size() || name.size() > kPrefix.size() + 10) continue;
      if (!rtl::SameTextAscii(name.substr(0, kPrefix.size()), kPrefix)) continue;
      // A view of the name itself: a view of substr()'s result would outlive it.
      std::u16string_view digits = std::u16string_view(name).substr(kPrefix.size());
      // "Profile01" is skipped: only the plain decimal form can match a number written by
      // to_string.
      if (digits[0] == u'0') continue;  // "Profile" + n has no leading zeros
      int64_t n = 0;
      bool ok = true;
      for (char16_t c : digits) {
        if (c < u'0' || c > u'9') {
          ok = false;
          break;
        }
        n = n * 10 + (c - u'0');
      }
      // Ten digits fit int64_t, and the range check against count comes before the narrowing to
      // int32_t.
      if (ok && n >= 1 && n <= count) numbers.push_back(int32_t(n));
    }
    // Sorting by number makes the lowest matching profile win, as a walk from 1 to count would.
    std::sort(numbers.begin(), numbers.end());
    for (int32_t n : numbers) {
      if (!reg.OpenKeyReadOnly(base + u"\\Profile" + rtl::AnsiToWide(std::to_string(n)))) continue;
      // Compared exactly, case and all; a key without "Dir" is passed over.
      if (reg.ValueExists(u"Dir") && reg.ReadString(u"Dir") == programDirNoSlash) return reg.ReadString(u"DataDir");
    }
  } catch (const rtl::Exception&) {
    // A damaged or unreadable hive means no profiles.
  }
  return {};
}

WideString ResolveOwnDir(const WideString& programDir) {
  WideString dataDir = FindProfileDataDir(WithoutTrailingSlashes(programDir));
  WideString dir;
  if (!dataDir.empty()) {
    // The profile's DataDir ends up with exactly one trailing "/".
    dir = WithTrailingSlash(WithoutTrailingSlashes(dataDir));
  } else if (::access(Utf8(programDir).c_str(), W_OK) == 0) {
    dir = WithTrailingSlash(WideGetLongPathName(programDir));
  } else {
    // An installation the user cannot write to keeps its data where the
    // user's data lives.
    const std::string data = platform::DataHome();
    if (data.empty())
      throw rtl::EInOutError("Unable to create directory corvanta: neither XDG_DATA_HOME nor HOME is an absolute path "
                             "and the account has no home folder");
    // The user's data folder plus "corvanta/", for example "/home/u/.local/share/corvanta/".
    dir = WithTrailingSlash(Wide(data)) + u"corvanta/";
  }
  std::error_code ec;
  if (!ForceFolder(dir, ec)) {
    // Without a recorded error code, the path-not-found code is reported instead.
    unsigned code = ec ? rtl::ErrnoToWinError(ec.value()) : rtl::ERROR_PATH_NOT_FOUND;
    throw rtl::EInOutError("Unable to create directory " + Utf8(dir) + ". " + rtl::SysErrorMessage(code));
  }
  return dir;
}

WideString GetOwnDir() {
  static std::mutex mutex;
  static std::optional<WideString> dir;
  std::lock_guard<std::mutex> guard(mutex);
  // A throw leaves dir unset, so the next call tries again.
  if (!dir) dir = ResolveOwnDir(GetProgramDir());
  return *dir;
}

WideString GetSectionsDir() {
  // Creation errors are ignored; the path is returned even when the folder could not be made.
  WideString dir = GetOwnDir() + u"Sections/";
  ForceFolderQuietly(dir);
  return dir;
}

WideString GetTaskLogsDir(bool create) {
  WideString dir = GetOwnDir() + u"TaskLogs/";
  if (create) ForceFolderQuietly(dir);
  return dir;
}

WideString GetLanguagesDir() {
  WideString dir = GetProgramDir() + u"Languages/";
  ForceFolderQuietly(dir);
  return dir;
}

// ---- sessions and named objects ----------------------------------------------------------

namespace {

// The login session the kernel keeps for a process (its audit session,
// given at login and inherited by every process started from it, whatever
// session of its own a process later makes); empty when there is none, as
// in a container or for a process that cannot be asked.
AnsiString LoginSessionOf(const std::string& procDir) {
  // O_CLOEXEC keeps this descriptor from passing to programs started from other threads meanwhile.
  int fd = ::open((procDir + "/sessionid").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  // Zero-filled, and at most 31 bytes are read.
  char buf[32] = {};
  ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0) return {};
  std::string id(buf, size_t(n));
  while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
  // (uint32_t)-1: no login session was ever set.
  if (id.empty() || id == "4294967295" || id.find_first_not_of("0123456789") != std::string::npos) return {};
  return id;
}

// The session of a process without XDG_SESSION_ID: its login session, else
// "0", the one session of a system without login sessions. Never the
// process's own session (setsid): a program started detached has one of
// its own and would not find the programs of its user.
AnsiString SessionWithoutXdg(const std::string& procDir) {
  AnsiString id = LoginSessionOf(procDir);
  return id.empty() ? AnsiString("0") : id;
}

}  // namespace

AnsiString GetCurrentSessionId() {
  std::string id = EnvOrEmpty("XDG_SESSION_ID");
  if (!id.empty()) return id;
  // The calling process reads its own session from /proc/self.
  return SessionWithoutXdg("/proc/self");
}

AnsiString GetProcessSessionId(pid_t pid) {
  // The calling process answers from its own environment rather than through /proc.
  if (pid == ::getpid()) return GetCurrentSessionId();
  const std::string procDir = "/proc/" + std::to_string(pid);
  std::string environ;
  int fd = ::open((procDir + "/environ").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0 && environ.size() < (1u << 20)) environ.append(buf, size_t(n));
    ::close(fd);
  }
  constexpr std::string_view kKey = "XDG_SESSION_ID=";
  size_t start = 0;
  while (start < environ.size()) {
    size_t end = environ.find('\0', start);
    if (end == std::string::npos) end = environ.size();
    std::string_view entry(environ.data() + start, end - start);
    // An entry must carry a value: "XDG_SESSION_ID=" alone is skipped.
    if (entry.size() > kKey.size() && entry.substr(0, kKey.size()) == kKey)
      return AnsiString(entry.substr(kKey.size()));
    start = end + 1;
  }
  // An unreadable environment leaves environ empty, so the login session, or "0", decides.
  return SessionWithoutXdg(procDir);
}

bool SessionNamespaceAvailable() {
  // A function-local static: the lambda runs once, and concurrent first callers wait for it.
  static const bool available = [] {
    try {
      platform::NamedObjectsFolder();
      return true;
    } catch (const rtl::Exception&) {
      return false;
    }
  }();
  return available;
}

namespace {
// A session id of "3" gives "Session\3\".
WideString SessionPrefix() { return u"Session\\" + rtl::AnsiToWide(GetCurrentSessionId()) + u"\\"; }
}  // namespace

std::unique_ptr<platform::NamedEvent> CreateSessionEvent(const WideString& name, bool manualReset,
                                                         bool initialState, bool sessionPrefix) {
  // The prefix is added only when the caller asks for it and the namespace can be used.
  WideString full = (sessionPrefix && SessionNamespaceAvailable()) ? SessionPrefix() + name : name;
  return platform::NamedEvent::CreateOrOpen(full, manualReset, initialState);
}

WideString OneInstanceName(const WideString& instanceText) {
  // After upper-casing, "\" becomes "_", so "a\b" gives "A_B" and only the session prefix carries
  // backslashes.
  WideString name = rtl::WideUpperCase(instanceText);
  std::replace(name.begin(), name.end(), u'\\', u'_');
  if (SessionNamespaceAvailable()) name = SessionPrefix() + name;
  return name;
}

bool OneInstance(const WideString& instanceText, bool closeAfterwards) {
  WideString name = OneInstanceName(instanceText);
  try {
    return platform::ClaimInstanceObject(name, closeAfterwards);
  } catch (const rtl::EOSError& e) {
    // Only rtl::EOSError is rewrapped, with the system's text for its code; other exceptions pass
    // through unchanged.
    throw rtl::Exception("Failed to initialize OneInstance object " + Utf8(name) + " : " +
                         rtl::SysErrorMessage(e.ErrorCode()));
  }
}

// ---- command line ---------------------------------------------------------------------------

void SetCommandLine(int argc, const char* const* argv) {
  std::vector<AnsiString> args;
  // A null entry in argv becomes "".
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
  SetCommandLine(std::move(args));
}

void SetCommandLine(std::vector<AnsiString> args) { Args() = std::move(args); }

const std::vector<AnsiString>& CommandLineArgs() { return Args(); }

void GetSwitchParam(const std::vector<AnsiString>& args, const AnsiString& switchText, int offset,
                    AnsiString& value) {
  // count is the last index; argument 0, the program, is never matched.
  int count = int(args.size()) - 1;
  WideString wanted = rtl::WideUpperCase(rtl::AnsiToWide(switchText));
  for (int i = 1; i <= count; ++i) {
    if (rtl::WideUpperCase(rtl::AnsiToWide(args[size_t(i)])) != wanted) continue;
    int64_t at = int64_t(i) + offset;
    if (at > count) continue;
    // With args {"prog", "-x", "v"} and switch "-X", offset 1 gives "v" and offset -2 gives "".
    // Every later match overwrites an earlier one.
    value = at < 0 ? AnsiString() : args[size_t(at)];
  }
}

void GetSwitchParam(const AnsiString& switchText, int offset, AnsiString& value) {
  GetSwitchParam(Args(), switchText, offset, value);
}

}  // namespace forall

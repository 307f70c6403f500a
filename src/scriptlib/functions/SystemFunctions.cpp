/*
 * Implements the script library's system functions for Linux and lists them as rows for the script
 * engine. Version numbers are parsed once from uname's release into a static TSystemVersion.
 * Folder and name answers are built from os-release, the XDG user-dirs file, the password database
 * and the host name, each converted with AnsiOfToolText. Services, keyboard layouts, volume and
 * wake-up run external tools through RunTool and parse their text output, while event-log entries
 * go as one datagram to a Unix socket. SetScriptRegistryRoot must be called before a script passes
 * a TRegistry object, or RootKeyOfScriptRegistry raises.
 */
#include "scriptlib/functions/SystemFunctions.h"

#include "forall/FileRoutines.h"
#include "forall/GeneralLogHook.h"
#include "forall/ProductInfo.h"
#include "platform/HiveFile.h"
#include "platform/SettingsFolder.h"
#include "rtl/DateTime.h"
#include "rtl/Exceptions.h"
#include "rtl/InputFile.h"
#include "rtl/Streams.h"
#include "rtl/SysUtils.h"
#include "rtl/TempFiles.h"
#include "script/Binding.h"
#include "scriptlib/functions/FunctionFamilies.h"
#include "scriptlib/functions/SystemTool.h"

#include <fcntl.h>
#include <malloc.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/utsname.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <unordered_map>

namespace scriptlib {

namespace {

// A file that cannot be opened reads as an empty string, so callers cannot tell it from an empty
// file; OsRelease relies on that to fall back.
std::string ReadTextFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A line of a tool's answer without its indentation and its line end.
std::string_view Trim(std::string_view s) { return rtl::TrimRightChars(rtl::TrimLeftChars(s, " \t"), " \t\r"); }

// Removes every trailing slash but keeps a lone root: "/opt/app//" gives "/opt/app", and "/" stays
// "/".
std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Empty when ConfigHome is unknown, and then XdgUserDir returns its fallback for every key.
std::string UserDirsFile() {
  const std::string config = platform::ConfigHome();
  return config.empty() ? std::string() : ReadTextFile(config + "/user-dirs.dirs");
}

// The node name can carry a domain after its first dot, which LocalComputerName and DomainName
// split apart; a failing uname gives an empty name.
std::string HostName() {
  utsname u{};
  return ::uname(&u) == 0 ? std::string(u.nodename) : std::string();
}

}  // namespace

// ---- version --------------------------------------------------------------------------------

TSystemVersion VersionOfRelease(std::string_view release) {
  // Major, Minor and Build are filled in that order from dot-separated runs of digits, and fields
  // that are not reached stay 0: "6.1.0-18-amd64" gives 6 and 1, then 0, and the "-" ends the
  // parse.
  TSystemVersion v;
  int32_t* parts[] = {&v.Major, &v.Minor, &v.Build};
  size_t at = 0;
  for (int32_t* part : parts) {
    int64_t n = 0;
    size_t digits = 0;
    // Each part reads at most nine digits, so n stays below 10^9 and fits int32_t; a tenth digit
    // is not a dot, so it ends the parse.
    while (at < release.size() && release[at] >= '0' && release[at] <= '9' && digits < 9) {
      n = n * 10 + (release[at++] - '0');
      ++digits;
    }
    if (digits == 0) break;
    *part = int32_t(n);
    if (at >= release.size() || release[at] != '.') break;
    ++at;
  }
  return v;
}

const TSystemVersion& SystemVersion() {
  // The static is initialised once and thread-safely; when uname fails, the default keeps Platform
  // 2 with zero numbers.
  static const TSystemVersion kVersion = [] {
    utsname u{};
    return ::uname(&u) == 0 ? VersionOfRelease(u.release) : TSystemVersion{};
  }();
  return kVersion;
}

// With the default Platform 2, only the kernel's numbers decide: 6.1 passes on Major, 5.1 passes
// on Minor, and 5.0 fails.
bool IsWinXP_UP(const TSystemVersion& v) { return v.Platform == 2 && (v.Major > 5 || (v.Major == 5 && v.Minor > 0)); }

// Only bit 1 is tested, so both 2 and 3 count as NT.
bool IsWinNT(int32_t platform) { return (platform & 2) != 0; }

// The first trimmed line that is exactly the key followed by "=" wins, so "NAME" never matches a
// "NAME_ID=" line; ReadShellWord reads the value from just past the "=".
std::string OsReleaseValue(std::string_view osRelease, std::string_view key) {
  for (std::string_view line : OutputLines(osRelease)) {
    line = Trim(line);
    if (!line.starts_with(key) || line.size() <= key.size() || line[key.size()] != '=') continue;
    std::string value;
    ReadShellWord(line, key.size() + 1, value);
    return value;
  }
  return {};
}

namespace {

// /usr/lib/os-release is read only when /etc/os-release is missing or empty.
std::string OsRelease() {
  std::string text = ReadTextFile("/etc/os-release");
  return text.empty() ? ReadTextFile("/usr/lib/os-release") : text;
}

}  // namespace

// Without a PRETTY_NAME, the text is uname's sysname and release joined by a blank, such as "Linux
// 6.1.0-18-amd64".
AnsiString WindowsVersionString() {
  std::string name = OsReleaseValue(OsRelease(), "PRETTY_NAME");
  if (name.empty()) {
    utsname u{};
    if (::uname(&u) == 0) name = std::string(u.sysname) + " " + u.release;
  }
  return AnsiOfToolText(name);
}

// Empty when the os-release file has no VARIANT line.
AnsiString NProductTypeString() { return AnsiOfToolText(OsReleaseValue(OsRelease(), "VARIANT")); }

// ---- folders and names --------------------------------------------------------------------------

AnsiString WindowsFolderOf(std::string_view systemFolder) {
  // "/usr/bin" has its last slash at 4 and gives "/usr"; a name without any slash gives empty.
  size_t slash = systemFolder.find_last_of('/');
  if (slash == std::string_view::npos) return {};
  // The folder part with its separator, less its last character: the root's
  // own "/" goes too, as "C:\" gives "C:" on the other system.
  return AnsiString(systemFolder.substr(0, slash));
}

// user-dirs.dirs uses the same KEY="value" lines, so OsReleaseValue reads it. With home "/home/u",
// "$HOME/Music/" becomes "/home/u/Music". A value that is empty or not absolute after expansion
// gives the fallback.
std::string XdgUserDir(std::string_view userDirs, std::string_view key, std::string_view home,
                       std::string_view fallback) {
  std::string value = OsReleaseValue(userDirs, key);
  if (value.starts_with("$HOME")) value = std::string(home) + value.substr(5);
  if (value.empty() || value.front() != '/') return std::string(fallback);
  return WithoutTrailingSlash(value);
}

AnsiString ProgramFilesFolder() {
  // The folder the product's own program folder sits in, where programs
  // are installed side by side.
  std::string program = WithoutTrailingSlash(rtl::Utf16ToUtf8(forall::GetProgramDir()));
  // "/opt/app/" loses its slash to "/opt/app", whose last slash at 4 gives "/opt"; "/app" has its
  // slash at 0 and gives "/", as does a name with no slash.
  size_t slash = program.find_last_of('/');
  return AnsiOfToolText(slash == 0 || slash == std::string::npos ? "/" : program.substr(0, slash));
}

// A fixed answer, from which WindowsFolder derives "/usr".
AnsiString WindowsSystemFolder() { return "/usr/bin"; }

AnsiString WindowsTempFolder() { return AnsiOfToolText(rtl::TempFolder()); }

// Without a home folder the answer is empty and user-dirs.dirs is not read; otherwise an unset key
// gives home plus "/Desktop".
AnsiString DesktopFolder() {
  const std::string home = platform::HomeFolder();
  if (home.empty()) return {};
  return AnsiOfToolText(XdgUserDir(UserDirsFile(), "XDG_DESKTOP_DIR", home, home + "/Desktop"));
}

// Here the fallback is the home folder itself.
AnsiString PersonalFolder() {
  const std::string home = platform::HomeFolder();
  if (home.empty()) return {};
  return AnsiOfToolText(XdgUserDir(UserDirsFile(), "XDG_DOCUMENTS_DIR", home, home));
}

AnsiString InternetCacheFolder() {
  return AnsiOfToolText(platform::CacheHome());
}

// The host name up to its first dot; a name without a dot stays whole, because npos keeps the
// whole string.
AnsiString LocalComputerName() {
  std::string host = HostName();
  return AnsiOfToolText(host.substr(0, host.find('.')));
}

// The effective user's password entry comes first; the USER variable is used only when that lookup
// fails, and the answer is empty when neither gives a name.
AnsiString LocalUserName() {
  if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_name) return AnsiOfToolText(pw->pw_name);
  const char* user = std::getenv("USER");
  return AnsiOfToolText(user ? user : "");
}

// The DNS part after the first dot of the host name wins. Otherwise uname's NIS domain is used,
// where the kernel's placeholder "(none)" counts as no domain.
AnsiString DomainName() {
  std::string host = HostName();
  if (size_t dot = host.find('.'); dot != std::string::npos) return AnsiOfToolText(host.substr(dot + 1));
  utsname u{};
  if (::uname(&u) != 0) return {};
  std::string nis = u.domainname;
  return nis == "(none)" ? AnsiString() : AnsiOfToolText(nis);
}

// ---- services ----------------------------------------------------------------------------------

void ParseServiceUnits(std::string_view listing, std::vector<std::string>& names,
                       std::vector<std::string>& displayNames) {
  // Each line is split into four blank-separated fields (unit, load, active, sub) and the rest is
  // the description. "cron.service loaded active running Regular background program" gives "cron"
  // and "Regular background program".
  constexpr std::string_view kSuffix = ".service";
  for (std::string_view line : OutputLines(listing)) {
    line = Trim(line);
    // A failed unit is marked with a bullet when systemctl thinks it talks
    // to a terminal.
    for (std::string_view mark : {std::string_view("\xE2\x97\x8F"), std::string_view("*")})
      if (line.starts_with(mark)) line = Trim(line.substr(mark.size()));
    std::string_view fields[4];
    bool complete = true;
    // complete turns false when the line runs out before the fourth field is taken, so lines with
    // fewer than four fields are skipped. A line with exactly four fields still counts and gets an
    // empty description.
    for (std::string_view& field : fields) {
      size_t end = line.find_first_of(" \t");
      if (line.empty()) complete = false;
      field = line.substr(0, end);
      line = end == std::string_view::npos ? std::string_view() : Trim(line.substr(end));
    }
    if (!complete || !fields[0].ends_with(kSuffix)) continue;
    names.emplace_back(fields[0].substr(0, fields[0].size() - kSuffix.size()));
    displayNames.emplace_back(line);
  }
}

void GetServicesList(classes::TStrings& srvNames, classes::TStrings& srvDisplayNames, const AnsiString& compName) {
  std::string computer = ToolTextOfAnsi(compName);
  // An empty name means this computer. Otherwise the name must match the full host name or its
  // part before the first dot, compared case-insensitively.
  if (computer.starts_with("\\\\")) computer.erase(0, 2);
  const std::string host = HostName();
  auto same = [](std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
  };
  if (!computer.empty() && !same(computer, host) && !same(computer, host.substr(0, host.find('.'))))
    throw rtl::Exception("Cannot open the services of computer \"" + computer +
                         "\": only this computer's services can be listed");
  // With --no-legend the header and footer are left out, and with --full names are not shortened,
  // so every line of the output is one unit.
  ToolRun run =
      RunTool("systemctl", {"list-units", "--type=service", "--all", "--plain", "--full", "--no-legend", "--no-pager"});
  // A tool that never started raises the not-on-this-system error; one that exits with another
  // code than 0 raises with systemctl's own error text.
  if (!run.started) RaiseNotOnThisSystem("GetServicesList", "systemctl, the service manager's tool, is missing");
  if (run.exitCode != 0) throw rtl::Exception("Cannot list the services: " + run.ErrorText("systemctl"));
  std::vector<std::string> names, displayNames;
  ParseServiceUnits(run.out, names, displayNames);
  // The script's lists are cleared only after a successful listing, so any raise above leaves them
  // as they were.
  srvNames.Clear();
  srvDisplayNames.Clear();
  // ParseServiceUnits appends to both vectors together, so index i pairs a name with its
  // description.
  for (size_t i = 0; i < names.size(); ++i) {
    srvNames.Add(AnsiOfToolText(names[i]));
    srvDisplayNames.Add(AnsiOfToolText(displayNames[i]));
  }
}

// ---- keyboard languages ------------------------------------------------------------------------

std::vector<std::string> LanguageCodesOfLayouts(std::string_view layouts) {
  // Layouts named after a country, and those whose language the system
  // abbreviates with other first letters (Chinese is "CHS", Greek "ELL").
  static const std::unordered_map<std::string_view, std::string_view> kLanguageOfLayout = {
      {"us", "EN"}, {"gb", "EN"}, {"au", "EN"}, {"ie", "EN"}, {"nz", "EN"}, {"ua", "UK"}, {"by", "BE"},
      {"se", "SV"}, {"dk", "DA"}, {"cz", "CS"}, {"gr", "EL"}, {"il", "HE"}, {"ir", "FA"}, {"ee", "ET"},
      {"si", "SL"}, {"rs", "SR"}, {"kz", "KK"}, {"am", "HY"}, {"ge", "KA"}, {"vn", "VI"}, {"in", "HI"},
      {"kr", "KO"}, {"cn", "CH"}, {"tw", "CH"}, {"br", "PT"}, {"at", "DE"}, {"ch", "DE"}, {"latam", "ES"},
      {"mx", "ES"}, {"ca", "FR"}, {"be", "FR"}, {"pk", "UR"}, {"dz", "AR"}, {"ma", "AR"}, {"eg", "AR"},
  };
  std::vector<std::string> codes;
  // Layouts are split at commas and trimmed, and a variant in brackets is cut off.
  // "us,ru,de(nodeadkeys),us" gives EN, RU, DE and EN, which leave the sort and unique as DE, EN,
  // RU.
  while (!layouts.empty()) {
    size_t comma = layouts.find(',');
    std::string_view layout = Trim(layouts.substr(0, comma));
    layouts = comma == std::string_view::npos ? std::string_view() : layouts.substr(comma + 1);
    layout = layout.substr(0, layout.find('('));
    // Names shorter than two characters are skipped rather than giving a one-letter code.
    if (layout.size() < 2) continue;
    std::string lower(layout);
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    auto known = kLanguageOfLayout.find(lower);
    std::string code = known != kLanguageOfLayout.end() ? std::string(known->second) : lower.substr(0, 2);
    for (char& c : code) c = char(std::toupper(static_cast<unsigned char>(c)));
    codes.push_back(code);
  }
  std::sort(codes.begin(), codes.end());
  codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
  return codes;
}

// A "layout:     us,ru" line gives "us,ru". When setxkbmap fails or prints no layout line,
// XKBLAYOUT is read from the shell-style /etc/default/keyboard.
std::string KeyboardLayouts() {
  ToolRun run = RunTool("setxkbmap", {"-query"});
  if (run.Succeeded())
    for (std::string_view line : OutputLines(run.out))
      if (line.starts_with("layout:")) return std::string(Trim(line.substr(7)));
  return OsReleaseValue(ReadTextFile("/etc/default/keyboard"), "XKBLAYOUT");
}

void GetLocalesList(classes::TStrings& list) {
  list.Clear();
  // A TStringList is switched to sorted before the Adds; the codes already arrive sorted and
  // unique.
  if (auto* sorted = dynamic_cast<classes::TStringList*>(&list)) sorted->SetSorted(true);
  for (const std::string& code : LanguageCodesOfLayouts(KeyboardLayouts())) list.Add(code);
}

// ---- volume -------------------------------------------------------------------------------------

const char* MixerControlOfDeviceType(int32_t deviceType) {
  // ORDER: the mixer's DeviceType numbers, speakers first; ALSA's simple
  // controls name the same lines.
  static const char* const kControls[] = {"Master", "PCM", "CD", "Synth", "Mic", "IEC958", "Aux", "Line", "Phone"};
  // Indexes 0 to 8 name a control; anything else, -1 included, gives null.
  return deviceType >= 0 && deviceType < int32_t(std::size(kControls)) ? kControls[deviceType] : nullptr;
}

bool SetVolume(int32_t deviceType, int32_t level, WideString& errStr) {
  // -1 is the only out-of-range type that gets a message; other unknown types return false with
  // ErrStr untouched.
  if (deviceType == -1) {
    errStr = u"Does not specified device type";
    return false;
  }
  const char* control = MixerControlOfDeviceType(deviceType);
  if (!control) return false;
  // The control's description tells whether the line exists and has a
  // volume, before anything is changed.
  ToolRun line = RunTool("amixer", {"sget", control});
  if (!line.started) {
    errStr = u"Mixer is not available";
    return false;
  }
  if (line.exitCode != 0) return false;  // no card, or no such line on it
  bool hasVolume = false;
  // The last "Capabilities:" line decides: "Capabilities: pvolume pswitch" counts as having a
  // volume, and a control with switches only does not.
  for (std::string_view text : OutputLines(line.out))
    if (Trim(text).starts_with("Capabilities:")) hasVolume = text.find("volume") != std::string_view::npos;
  if (!hasVolume) {
    errStr = u"GetLineInfo Error";
    return false;
  }
  // Levels outside 0..100 are clamped, so 150 is sent as "100%" and -5 as "0%".
  const int32_t percent = std::clamp(level, 0, 100);
  if (!RunTool("amixer", {"-q", "sset", control, std::to_string(percent) + "%"}).Succeeded()) {
    errStr = u"SetControlDetails Error";
    return false;
  }
  return true;
}

// ---- wake-up ---------------------------------------------------------------------------------------

std::vector<std::string> WakeUpArgs(int32_t wakeMode, double dt) {
  // Mode 1 passes an absolute time_t with -t. Other modes pass seconds with -s, rounded: dt 0.5
  // gives "43200", and 1/1440 gives "60".
  if (wakeMode == 1) return {"-m", "no", "-t", std::to_string(int64_t(rtl::DateTimeToTimeT(dt)))};
  return {"-m", "no", "-s", std::to_string(std::llround(dt * 86400.0))};
}

bool DoWakeUp(int32_t wakeMode, double dt) {
  // The clock's alarm outlives the call, so no thread has to wait for it.
  ToolRun run = RunTool("rtcwake", WakeUpArgs(wakeMode, dt));
  if (run.Succeeded()) return true;
  // A failure is only logged, with rtcwake's error text, and reported as false; nothing raises.
  forall::WriteGeneralLogEntry(u"Wake-up timer not set", rtl::Utf8ToUtf16(run.ErrorText("rtcwake")));
  return false;
}

// ---- file version ---------------------------------------------------------------------------------

namespace {

// Past this a file is not searched for its version: an executable is far
// smaller, and a larger file would be paged in whole for nothing.
constexpr size_t kLargestVersionedFile = size_t(1) << 30;

// The key is built from sixteen characters, the terminating NUL included, each followed by a zero
// byte, so it is 32 bytes long. The search starts at offset 6 so block never goes below zero.
// Since 6 + 32 rounds up to 40, the fixed information is always read 40 bytes past the block's
// start.
WideString VersionIn(std::string_view bytes) {
  // The version block starts with three 16-bit fields and the key
  // "VS_VERSION_INFO" in UTF-16LE; after the key, aligned to four bytes from
  // the block's start, comes the fixed information: its signature, its
  // layout version, then the file version's high and low double words.
  static const std::string kKey = [] {
    std::string key;
    for (char c : std::string_view("VS_VERSION_INFO", 16)) key += {c, '\0'};
    return key;
  }();
  // Reads a little-endian 32-bit word; the loop checks fixed + 16 against the size before any
  // read.
  auto word = [&](size_t at) {
    return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
           uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
  };
  for (size_t key = bytes.find(kKey, 6); key != std::string_view::npos; key = bytes.find(kKey, key + 2)) {
    const size_t block = key - 6;
    const size_t fixed = block + ((key + kKey.size() - block + 3) & ~size_t(3));
    // A hit whose signature word does not match, or that lies too near the end, is skipped, and
    // the search resumes two bytes further on.
    if (fixed + 16 > bytes.size() || word(fixed) != 0xFEEF04BDu) continue;
    const uint32_t high = word(fixed + 8), low = word(fixed + 12);
    return rtl::Utf8ToUtf16(std::to_string(high >> 16) + "." + std::to_string(high & 0xFFFF) + "." +
                            std::to_string(low >> 16) + "." + std::to_string(low & 0xFFFF));
  }
  return {};
}

}  // namespace

WideString GetFileVersion(std::u16string_view fileName) {
  std::string path;
  // A name that ToSysPath cannot convert gives an empty version without opening anything.
  if (!forall::ToSysPath(fileName, path)) return {};
  WideString version;
  try {
    rtl::InputFile::Open(path, rtl::fmShareDenyNone).ReadWhole(kLargestVersionedFile, [&](std::string_view bytes) {
      version = VersionIn(bytes);
    });
  } catch (const rtl::Exception&) {
    return {};  // no file, none that can be read whole, or one changed meanwhile
  }
  return version;
}

// ---- registry -------------------------------------------------------------------------------------

AnsiString RegistryReadMULTI_SZ(platform::HKEY root, std::u16string_view subkey, std::u16string_view varName) {
  while (!subkey.empty() && subkey.front() == u'\\') subkey.remove_prefix(1);
  std::vector<WideString> path;
  platform::RegistryHive hive(root);
  // Leading backslashes are already gone. An unknown root or a path SplitKeyPath rejects gives "",
  // just like a missing key, while a missing or mistyped value raises.
  if (!hive.Known() || platform::SplitKeyPath(subkey, path) != 0) return {};
  std::shared_ptr<const platform::RegKeyNode> tree = hive.Load();
  const platform::RegKeyNode* key = tree->Find(path);
  if (!key) return {};
  const platform::RegValue* value = key->FindValue(varName);
  if (!value) throw platform::ERegistryException("Cannot Read MULTI_SZ Value");
  if (value->type != platform::REG_MULTI_SZ) throw platform::ERegistryException("MULTI_STRING expected");
  WideString text;
  const std::string& data = value->data;
  size_t at = 0;
  // The data is decoded as UTF-16LE strings that each end at a zero character, and the first empty
  // string (the closing double NUL) or the end of the data stops the loop. "a", NUL, "b", NUL, NUL
  // gives "a\r\nb", and an odd last byte is ignored.
  for (bool first = true;; first = false) {
    WideString part;
    for (; at + 1 < data.size(); at += 2) {
      char16_t c = char16_t(uint8_t(data[at]) | uint8_t(data[at + 1]) << 8);
      if (c == 0) break;
      part += c;
    }
    at += 2;
    if (part.empty()) break;
    if (!first) text += u"\r\n";
    text += part;
  }
  return rtl::WideToAnsi(text);
}

namespace {
// Set while an engine binds its imports, read by scripts on any thread.
std::atomic<TScriptRegistryRoot> scriptRegistryRoot{nullptr};
}  // namespace

// Stored atomically, so a script thread that reads after the store sees the new hook.
void SetScriptRegistryRoot(TScriptRegistryRoot rootOf) { scriptRegistryRoot.store(rootOf); }

// A nil object raises the nil-object error. An unset hook, or one that returns false, raises the
// invalid-cast error, so root is only returned once the hook has filled it.
platform::HKEY RootKeyOfScriptRegistry(classes::TObject* reg) {
  platform::HKEY root = 0;
  if (!reg) script::bind::NilObject();
  TScriptRegistryRoot rootOf = scriptRegistryRoot.load();
  if (!rootOf || !rootOf(reg, root)) script::bind::InvalidCast();
  return root;
}

// ---- event log --------------------------------------------------------------------------------------

void AddNTEventEntry(const AnsiString& eventLog, uint8_t eventType, uint32_t eventCategory, uint32_t eventId,
                     const std::vector<AnsiString>& strings, const std::string& logSocket) {
  // ORDER: the writer's event types, success first.
  static const int kSeverity[] = {LOG_INFO, LOG_ERR, LOG_WARNING, LOG_INFO, LOG_NOTICE, LOG_WARNING};
  // Event types past the table's end get LOG_INFO.
  const int severity = eventType < std::size(kSeverity) ? kSeverity[eventType] : LOG_INFO;
  // The log takes the identifier up to the first blank, colon or bracket.
  std::string tag = ToolTextOfAnsi(eventLog);
  // Blanks, colons, brackets and control characters become "_", so "My App: x" gives the tag
  // "My_App__x"; an empty name falls back to the product name.
  for (char& c : tag)
    if (c == ' ' || c == ':' || c == '[' || c == ']' || static_cast<unsigned char>(c) < 0x20) c = '_';
  if (tag.empty()) tag = ToolTextOfAnsi(forall::ProductName);
  // The text starts with the syslog priority, facility LOG_USER (8) combined with the severity, so
  // an error gives "<11>"; it continues "tag: category C, event E", then the strings, the first
  // after ": " and the rest after "; ".
  std::string message = "<" + std::to_string(LOG_USER | severity) + ">" + tag + ": category " +
                        std::to_string(eventCategory) + ", event " + std::to_string(eventId);
  for (size_t i = 0; i < strings.size(); ++i) message += (i == 0 ? ": " : "; ") + ToolTextOfAnsi(strings[i]);
  // Zero bytes in the inserted strings become blanks, so the datagram carries the whole text.
  std::replace(message.begin(), message.end(), '\0', ' ');

  auto fail = [&](int err) {
    throw rtl::EOSError("Cannot write to the event log \"" + logSocket + "\": " + std::strerror(err), unsigned(err));
  };
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path must fit sun_path with its terminating NUL; a longer one raises ENAMETOOLONG before
  // any socket is opened.
  if (logSocket.size() >= sizeof address.sun_path) fail(ENAMETOOLONG);
  std::memcpy(address.sun_path, logSocket.c_str(), logSocket.size() + 1);
  // Each entry opens its own datagram socket and sends one message, with no connection kept
  // between calls.
  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) fail(errno);
  ssize_t sent =
      ::sendto(fd, message.data(), message.size(), 0, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  // errno is saved before close, which could overwrite it; the socket is closed whether or not the
  // send worked.
  int err = errno;
  ::close(fd);
  if (sent < 0) fail(err);
}

// ---- memory release ------------------------------------------------------------------------------

int64_t TotalPhysicalMemoryMB() {
  long pages = ::sysconf(_SC_PHYS_PAGES);
  long pageSize = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return 0;
  // The product is taken in 64 bits, so it cannot overflow a 32-bit long: 4194304 pages of 4096
  // bytes give 16384. A failing sysconf gives 0.
  return int64_t(pages) * pageSize / 1048576;
}

bool DefragMemory(int32_t memoryLimit) {
  // Atomic, so two threads cannot both pass it.
  static std::atomic<bool> busy{false};
  // The memory check comes before the flag, so a call that does nothing never holds the flag.
  if (TotalPhysicalMemoryMB() <= memoryLimit) return false;
  if (busy.exchange(true)) return false;
  // malloc_trim returns 1 only when memory was actually handed back, and the flag is released
  // right after.
  bool released = ::malloc_trim(0) != 0;
  busy = false;
  return released;
}

// ---- rows ------------------------------------------------------------------------------------

namespace {

using A = const std::string&;
using W = const std::u16string&;

// The folders the other system keeps for a browser's cookies and history
// have no counterpart here (each browser keeps its own inside its profile);
// as for any special folder a system does not have, the answer is empty.
AnsiString NoSuchFolder() { return {}; }

// ORDER: the declaration set's order within the system and printing
// families.
std::span<const ScriptFunction> Rows() {
  // Built once, at the first call; the lambdas adapt the script signatures in the declaration
  // strings to the functions above.
  static const ScriptFunction kRows[] = {
      {"procedure GetServicesList(srvNames, srvDisplayNames: TStrings; CompName: string);",
       Native([](classes::TStrings* names, classes::TStrings* displayNames, A compName) {
         GetServicesList(RequiredStrings(names), RequiredStrings(displayNames), compName);
       })},
      {"procedure GetLocalesList(const List: TStrings);",
       Native([](classes::TStrings* list) { GetLocalesList(RequiredStrings(list)); })},
      {"function IsWinXP_UP: Boolean;", Native([] { return IsWinXP_UP(SystemVersion()); })},
      {"function IsWinNT: Boolean;", Native([] { return IsWinNT(SystemVersion().Platform); })},
      {"procedure AddNTEventEntry(EventLog: string; EventType : byte; EventCategory, EventID : DWORD; Strings : "
       "TStrings);",
       Native([](A eventLog, uint8_t eventType, uint32_t category, uint32_t eventId, classes::TStrings* strings) {
         // No strings to insert is as good as an empty list.
         std::vector<AnsiString> lines;
         // A nil Strings argument leaves the loop at once and writes the entry with no strings.
         for (int i = 0; strings && i < strings->Count(); ++i) lines.push_back(strings->Strings(i));
         AddNTEventEntry(eventLog, eventType, category, eventId, lines);
       })},
      {"function Win32Platform: integer;", Native([] { return SystemVersion().Platform; })},
      {"function Win32MajorVersion: integer;", Native([] { return SystemVersion().Major; })},
      {"function Win32MinorVersion: integer;", Native([] { return SystemVersion().Minor; })},
      {"function Win32BuildNumber: integer;", Native([] { return SystemVersion().Build; })},
      {"function Win32CSDVersion: string;", Native([] { return SystemVersion().CSDVersion; })},
      {"procedure SystemParametersInfo(Action, Param: Cardinal; var IntRes: integer; WinIni: Cardinal);",
       Native([](uint32_t, uint32_t, int32_t&, uint32_t) {
         // The declaration stays so scripts still compile, but each call raises.
         RaiseNotOnThisSystem("SystemParametersInfo",
                              "the settings it reads and changes belong to the other system's desktop");
       })},
      {"function ProgramFilesFolder: string;", Native([] { return ProgramFilesFolder(); })},
      {"function WindowsFolder: string;", Native([] { return WindowsFolderOf(WindowsSystemFolder()); })},
      {"function WindowsSystemFolder: string;", Native([] { return WindowsSystemFolder(); })},
      {"function WindowsTempFolder: string;", Native([] { return WindowsTempFolder(); })},
      {"function DesktopFolder: string;", Native([] { return DesktopFolder(); })},
      {"function PersonalFolder: string;", Native([] { return PersonalFolder(); })},
      {"function InternetCacheFolder: string;", Native([] { return InternetCacheFolder(); })},
      {"function CookiesFolder: string;", Native([] { return NoSuchFolder(); })},
      {"function HistoryFolder: string;", Native([] { return NoSuchFolder(); })},
      {"function AllUsersFolder: string;", Native([] {
         // Comes only from the environment, and is empty when the variable is unset.
         const char* value = std::getenv("ALLUSERSPROFILE");
         return AnsiOfToolText(value ? value : "");
       })},
      {"function GetNewbieFolder: WideString;", Native([] { return std::u16string(); })},
      {"function LocalComputerName: string;", Native([] { return LocalComputerName(); })},
      {"function LocalUserName: string;", Native([] { return LocalUserName(); })},
      {"function DomainName: string;", Native([] { return DomainName(); })},
      {"function WindowsVersionString: string;", Native([] { return WindowsVersionString(); })},
      {"function NProductTypeString: string;", Native([] { return NProductTypeString(); })},
      {"function WindowsServicePackVersionString: string;", Native([] { return SystemVersion().CSDVersion; })},
      {"function SetVolume(DeviceName: WideString; DeviceType: Integer; Level: Integer; var ErrStr: WideString): "
       "Boolean;",
       Native([](W, int32_t deviceType, int32_t level, std::u16string& errStr) {
         // The device name is accepted but ignored; only DeviceType picks the control.
         return SetVolume(deviceType, level, errStr);
       })},
      {"function DoWakeUp(WakeMode: integer; DT: TDateTime): boolean;",
       Native([](int32_t wakeMode, double dt) { return DoWakeUp(wakeMode, dt); })},
      {"function RegistryReadMULTI_SZ(Reg: TRegistry; Subkey, VarName: string): string;",
       Native([](classes::TObject* reg, A subkey, A varName) {
         // The call resolves the root key, raising for a nil or unknown object, before any
         // registry hive is loaded.
         return RegistryReadMULTI_SZ(RootKeyOfScriptRegistry(reg), rtl::AnsiToWide(subkey), rtl::AnsiToWide(varName));
       })},
      {"function GetFileVersion(FileName: WideString): WideString;",
       Native([](W fileName) { return std::u16string(GetFileVersion(fileName)); })},
      {"Procedure DefragMemory(Const MemoryLimit: Integer);", Native([](int32_t limit) { DefragMemory(limit); })},
  };
  return kRows;
}

}  // namespace

// The public entry hands out the same static rows on every call.
std::span<const ScriptFunction> SystemFunctions() { return Rows(); }

}  // namespace scriptlib

#include "platform/SettingsFolder.h"

#include "rtl/Exceptions.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace platform {

namespace {

// An absolute folder without its trailing slashes ("/" stays); empty for
// an unset or relative one.
std::string Absolute(const char* path) {
  if (!path || *path != '/') return {};
  std::string s = path;
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

std::string Join(const std::string& base, const char* rest) { return (base == "/" ? std::string() : base) + rest; }

std::string HomeFrom(const char* home, const char* accountHome) {
  std::string dir = Absolute(home);
  return dir.empty() ? Absolute(accountHome) : dir;
}

// A base folder: its variable's absolute value, else `below` in the home.
std::string BaseFolderFrom(const char* value, const std::string& home, const char* below) {
  std::string dir = Absolute(value);
  if (dir.empty() && !home.empty()) dir = Join(home, below);
  return dir;
}

std::string BaseFolder(const char* variable, const char* below) {
  return BaseFolderFrom(std::getenv(variable), HomeFolder(), below);
}

std::string SettingsIn(const std::string& config) {
  if (config.empty())
    throw rtl::Exception(
        "There is no settings folder: neither XDG_CONFIG_HOME nor HOME is an absolute path and the account has no "
        "home folder");
  return Join(config, "/corvanta");
}

}  // namespace

std::string HomeFolder() {
  if (std::string home = Absolute(std::getenv("HOME")); !home.empty()) return home;
  // The password database only when HOME does not do: it may be slow to reach.
  const passwd* pw = ::getpwuid(::geteuid());
  return Absolute(pw ? pw->pw_dir : nullptr);
}

std::string ConfigHome() { return BaseFolder("XDG_CONFIG_HOME", "/.config"); }
std::string DataHome() { return BaseFolder("XDG_DATA_HOME", "/.local/share"); }
std::string CacheHome() { return BaseFolder("XDG_CACHE_HOME", "/.cache"); }

std::string SettingsFolderFrom(const char* configHome, const char* home, const char* accountHome) {
  return SettingsIn(BaseFolderFrom(configHome, HomeFrom(home, accountHome), "/.config"));
}

std::string SettingsFolder() { return SettingsIn(ConfigHome()); }

}  // namespace platform

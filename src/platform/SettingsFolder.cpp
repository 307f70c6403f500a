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

}  // namespace

std::string SettingsFolderFrom(const char* configHome, const char* home, const char* accountHome) {
  if (std::string config = Absolute(configHome); !config.empty()) return Join(config, "/corvanta");
  for (const char* h : {home, accountHome})
    if (std::string dir = Absolute(h); !dir.empty()) return Join(dir, "/.config/corvanta");
  throw rtl::Exception(
      "There is no settings folder: neither XDG_CONFIG_HOME nor HOME is an absolute path and the account has no home "
      "folder");
}

std::string SettingsFolder() {
  const passwd* pw = ::getpwuid(::geteuid());
  return SettingsFolderFrom(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"), pw ? pw->pw_dir : nullptr);
}

}  // namespace platform

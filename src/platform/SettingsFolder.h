// SettingsFolder: the user's folders, each by one rule: the home folder, the
// base folders for configuration, data and cache files, and the one folder
// where this user's settings of the product live (the registry hives, the
// designer's settings when the program's folder cannot be written, the
// known hosts of SFTP servers, the dial-up phone book):
//
//   home          HOME when it is an absolute path, else the account's
//                 home folder (the password database) when that is one
//   config home   XDG_CONFIG_HOME when it is an absolute path, else <home>/.config
//   data home     XDG_DATA_HOME when it is an absolute path, else <home>/.local/share
//   cache home    XDG_CACHE_HOME when it is an absolute path, else <home>/.cache
//   settings      <config home>/corvanta
//
// A relative value would name another folder from every working folder, so
// it is passed over. None of them ever falls back into a folder another
// user can write (the current folder, /tmp, "/"): a settings file planted
// there (a known host key) would be trusted. Without any home they are
// empty, and the settings folder is an error.
#pragma once

#include <string>

namespace platform {

// Each without a trailing "/"; it may not exist yet. Empty when there is no
// home to put it in.
std::string HomeFolder();
std::string ConfigHome();
std::string DataHome();
std::string CacheHome();

// The folder without a trailing "/"; it may not exist yet. Throws
// rtl::Exception when there is no home to put it in.
std::string SettingsFolder();

// The same rules over given values (null: unset), for the rules' tests.
std::string SettingsFolderFrom(const char* configHome, const char* home, const char* accountHome);

}  // namespace platform

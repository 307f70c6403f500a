// SettingsFolder: the one folder where this user's settings of the product
// live (the registry hives, the designer's settings when the program's
// folder cannot be written, the known hosts of SFTP servers, the dial-up
// phone book):
//
//   $XDG_CONFIG_HOME/corvanta     when XDG_CONFIG_HOME is an absolute path, else
//   $HOME/.config/corvanta        when HOME is an absolute path, else
//   <home>/.config/corvanta       with the account's home folder
//
// It never falls back into a folder another user can write (the current
// folder, /tmp): a settings file planted there (a known host key) would be
// trusted. Without any home the settings folder is an error.
#pragma once

#include <string>

namespace platform {

// The folder without a trailing "/"; it may not exist yet. Throws
// rtl::Exception when there is no home to put it in.
std::string SettingsFolder();

// The same rules over given values (null: unset), for the rules' tests.
std::string SettingsFolderFrom(const char* configHome, const char* home, const char* accountHome);

}  // namespace platform

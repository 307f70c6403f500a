// The designer's settings file; the rules are in DesignerSettings.h.
#include "designer/DesignerSettings.h"

#include "platform/SettingsFolder.h"
#include "rtl/IniFile.h"
#include "rtl/Text.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace designer {

namespace {

const char16_t kMain[] = u"Main";

// Folders are kept without a trailing "/" (the root stays "/"), so joined
// paths never hold "//".
std::string TrimSlash(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

}  // namespace

std::string SettingsFilePath(const std::string& exeDir) {
  return SettingsFilePath(exeDir, [](const std::string& dir) { return ::access(dir.c_str(), W_OK) == 0; });
}

std::string SettingsFilePath(const std::string& exeDir, bool (*writable)(const std::string& dir)) {
  std::string dir = TrimSlash(exeDir.empty() ? "." : exeDir);
  if (writable(dir)) return dir + "/" + kSettingsFileName;
  std::string config = platform::SettingsFolder();
  std::error_code ec;
  std::filesystem::create_directories(config, ec);
  return config + "/" + kSettingsFileName;
}

void TDsSettings::Load() {
  rtl::IniFile ini;
  ini.LoadFromFile(path_);
  productDir_ = rtl::Utf16ToUtf8(ini.ReadString(kMain, u"Dir", u""));
  pluginsDir_ = TrimSlash(rtl::Utf16ToUtf8(ini.ReadString(kMain, u"PluginsDir", u"")));
  biDi_ = ini.ReadBool(kMain, u"BiDi", false);
  // Filling the product-folder edit counts as a change of it: the folder and
  // the plug-ins folder that follows from it are written back.
  if (!productDir_.empty()) SetProductDir(productDir_);
}

void TDsSettings::Write(const char* key, const std::string& value) {
  rtl::IniFile ini;
  ini.LoadFromFile(path_);
  ini.WriteString(kMain, rtl::Utf8ToUtf16(key), rtl::Utf8ToUtf16(value));
  ini.SaveToFile(path_);
}

void TDsSettings::SetProductDir(const std::string& dir) {
  Write("Dir", dir);
  productDir_ = dir;
  // Clearing the product folder would otherwise point the plug-ins folder
  // at "/Plugins"; the plug-ins folder is kept instead.
  if (!dir.empty()) SetPluginsDir(TrimSlash(dir) == "/" ? "/Plugins" : TrimSlash(dir) + "/Plugins");
}

void TDsSettings::SetPluginsDir(const std::string& dir) {
  std::string trimmed = TrimSlash(dir);
  Write("PluginsDir", trimmed);
  pluginsDir_ = trimmed;
}

void TDsSettings::SetBiDi(bool value) {
  rtl::IniFile ini;
  ini.LoadFromFile(path_);
  ini.WriteBool(kMain, u"BiDi", value);
  ini.SaveToFile(path_);
  biDi_ = value;
}

}  // namespace designer

// Check: the settings file follows its folder rule (a product folder decides
// the plug-ins folder), every change is on disk at once, and a program folder
// that cannot be written sends the file to the user's config folder.
#include "designer/DesignerSettings.h"

#include "rtl/IniFile.h"
#include "rtl/Text.h"

#include <ScopedEnv.h>
#include <TempDirTest.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace designer;

namespace {

class SettingsTest : public TempDirTest {
 protected:
  void WriteIni(const std::string& text) { std::ofstream(Path(kSettingsFileName)) << text; }
  std::string Stored(const char* key) {
    rtl::IniFile ini;
    ini.LoadFromFile(Path(kSettingsFileName));
    return rtl::Utf16ToUtf8(ini.ReadString(u"Main", rtl::Utf8ToUtf16(key), u"<none>"));
  }
};

TEST_F(SettingsTest, StartUpFolderRule) {
  struct Case {
    const char* file;
    const char* productDir;
    const char* pluginsDir;
    const char* storedPluginsDir;
  } cases[] = {
      // A product folder wins over a stored plug-ins folder, which is rewritten.
      {"[Main]\nDir=/opt/P\nPluginsDir=/data/X\n", "/opt/P", "/opt/P/Plugins", "/opt/P/Plugins"},
      {"[Main]\nDir=/opt/P/\n", "/opt/P/", "/opt/P/Plugins", "/opt/P/Plugins"},
      // Without one the stored plug-ins folder counts, untouched.
      {"[Main]\nDir=\nPluginsDir=/data/X\n", "", "/data/X", "/data/X"},
      {"", "", "", "<none>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    WriteIni(c.file);
    TDsSettings s(Path(kSettingsFileName));
    s.Load();
    EXPECT_EQ(s.ProductDir(), c.productDir);
    EXPECT_EQ(s.PluginsDir(), c.pluginsDir);
    EXPECT_EQ(Stored("PluginsDir"), c.storedPluginsDir);
    EXPECT_FALSE(s.BiDi());
  }
}

TEST_F(SettingsTest, ChangesAreWrittenAtOnceAndReadBack) {
  {
    TDsSettings s(Path(kSettingsFileName));
    s.Load();
    s.SetPluginsDir("/a/b/");
    EXPECT_EQ(Stored("PluginsDir"), "/a/b");
    s.SetProductDir("/prod");
    EXPECT_EQ(Stored("Dir"), "/prod");
    EXPECT_EQ(s.PluginsDir(), "/prod/Plugins");
    s.SetBiDi(true);
    EXPECT_EQ(Stored("BiDi"), "1");
    // Clearing the product folder keeps the plug-ins folder rather than "/Plugins".
    s.SetProductDir("");
    EXPECT_EQ(s.PluginsDir(), "/prod/Plugins");
  }
  TDsSettings again(Path(kSettingsFileName));
  again.Load();
  EXPECT_EQ(again.PluginsDir(), "/prod/Plugins");
  EXPECT_TRUE(again.BiDi());
}

TEST_F(SettingsTest, UnwritableProgramFolderUsesTheUserConfigFolder) {
  EXPECT_EQ(SettingsFilePath(dir_.string()), Path(kSettingsFileName));
  ScopedEnv xdg("XDG_CONFIG_HOME", Path("config"));
  auto readOnly = [](const std::string&) { return false; };
  EXPECT_EQ(SettingsFilePath(Path("prog"), readOnly), Path("config") + "/corvanta/" + kSettingsFileName);
  EXPECT_TRUE(std::filesystem::is_directory(Path("config") + "/corvanta"));
  ScopedEnv noXdg("XDG_CONFIG_HOME", nullptr);
  ScopedEnv home("HOME", Path("home"));
  EXPECT_EQ(SettingsFilePath(Path("prog"), readOnly), Path("home") + "/.config/corvanta/" + kSettingsFileName);
}

TEST_F(SettingsTest, AWriteFailureRaisesAndKeepsTheValue) {
  std::filesystem::create_directories(Path("ro"));
  TDsSettings s(Path("ro/none/" + std::string(kSettingsFileName)));
  s.Load();  // missing: defaults
  EXPECT_THROW(s.SetPluginsDir("/x"), std::exception);
  EXPECT_EQ(s.PluginsDir(), "");
}

}  // namespace

// Check: the home folder and the configuration, data and cache base folders
// each take their variable only when it is an absolute path, fall back on
// the home folder below it, and the home folder falls back on the account's
// home, never on "/" or a relative HOME.
#include "platform/SettingsFolder.h"

#include "ScopedEnv.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <string>

TEST(UserFolders, EachTakesAnAbsoluteValueOnlyAndFallsBackOnTheHome) {
  const passwd* pw = ::getpwuid(::geteuid());
  if (!pw || !pw->pw_dir || pw->pw_dir[0] != '/' || std::string(pw->pw_dir) == "/")
    GTEST_SKIP() << "the account has no home folder of its own";
  std::string account = pw->pw_dir;
  while (account.size() > 1 && account.back() == '/') account.pop_back();
  struct Case {
    const char *home, *config, *data, *cache;
    std::string wantHome, wantConfig, wantData, wantCache;
  };
  const Case cases[] = {
      {"/h", nullptr, nullptr, nullptr, "/h", "/h/.config", "/h/.local/share", "/h/.cache"},
      {"/h//", "/c/", "/d", "/k", "/h", "/c", "/d", "/k"},
      {"/h", "c", "", "./k", "/h", "/h/.config", "/h/.local/share", "/h/.cache"},
      {"relative", nullptr, "/d", nullptr, account, account + "/.config", "/d", account + "/.cache"},
      {nullptr, nullptr, nullptr, nullptr, account, account + "/.config", account + "/.local/share",
       account + "/.cache"},
      {"", "/c", nullptr, nullptr, account, "/c", account + "/.local/share", account + "/.cache"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.home ? c.home : "(unset)");
    ScopedEnv home("HOME", c.home), config("XDG_CONFIG_HOME", c.config), data("XDG_DATA_HOME", c.data),
        cache("XDG_CACHE_HOME", c.cache);
    EXPECT_EQ(platform::HomeFolder(), c.wantHome);
    EXPECT_EQ(platform::ConfigHome(), c.wantConfig);
    EXPECT_EQ(platform::DataHome(), c.wantData);
    EXPECT_EQ(platform::CacheHome(), c.wantCache);
    EXPECT_EQ(platform::SettingsFolder(), c.wantConfig + "/corvanta");
  }
}

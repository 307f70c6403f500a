// Check: the settings folder comes from XDG_CONFIG_HOME, HOME or the
// account's home, in that order, and never from a folder another user can
// write: without an absolute home it is an error, not "." or /tmp.
#include "platform/SettingsFolder.h"

#include "ScopedEnv.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <string>

using platform::SettingsFolder;
using platform::SettingsFolderFrom;

// Each row passes XDG_CONFIG_HOME, HOME and the account's home straight to SettingsFolderFrom, so
// no environment is touched. Trailing slashes are trimmed ("/c//" gives "/c/corvanta"). A relative
// or empty value falls through to the next source ("." as HOME reaches "/a"). A root "/" yields
// "/corvanta", not "//corvanta".
TEST(SettingsFolder, FollowsTheBaseDirectoryRules) {
  struct Case {
    const char* configHome;
    const char* home;
    const char* accountHome;
    const char* expected;
  };
  const Case cases[] = {
      {"/c", "/h", "/a", "/c/corvanta"},
      {"/c//", "/h", "/a", "/c/corvanta"},
      {"relative", "/h", "/a", "/h/.config/corvanta"},
      {"", "/h/", "/a", "/h/.config/corvanta"},
      {nullptr, nullptr, "/a", "/a/.config/corvanta"},
      {nullptr, ".", "/a", "/a/.config/corvanta"},
      {nullptr, "", "/a/", "/a/.config/corvanta"},
      {"/", nullptr, nullptr, "/corvanta"},
      {nullptr, "/", nullptr, "/.config/corvanta"},
  };
  // The message names both inputs so a failing row can be found; null pointers print as "(unset)"
  // because streaming a null char* is not allowed.
  for (const Case& c : cases)
    EXPECT_EQ(SettingsFolderFrom(c.configHome, c.home, c.accountHome), c.expected)
        << (c.configHome ? c.configHome : "(unset)") << " " << (c.home ? c.home : "(unset)");
}

TEST(SettingsFolder, WithoutAnAbsoluteHomeIsAnErrorNotASharedFolder) {
  const char* noHomes[][3] = {
      {nullptr, nullptr, nullptr},
      {"", "", ""},
      {"relative", ".", "tmp"},
  };
  // None of the rows holds an absolute candidate, so the call must throw rather than return a
  // relative or shared path.
  for (const auto& h : noHomes) EXPECT_THROW(SettingsFolderFrom(h[0], h[1], h[2]), std::exception);
}

TEST(SettingsFolder, ARelativeOrMissingHomeFallsBackToTheAccountsHome) {
  const passwd* pw = ::getpwuid(::geteuid());
  // The expected value comes from the real account entry, so the test can only run when that entry
  // has an absolute home.
  if (!pw || !pw->pw_dir || pw->pw_dir[0] != '/') GTEST_SKIP() << "the account has no absolute home folder";
  std::string home = pw->pw_dir;
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  const std::string expected = (home == "/" ? "" : home) + "/.config/corvanta";
  // XDG_CONFIG_HOME is unset so that the lookup reaches HOME, and from there the account's home.
  ScopedEnv config("XDG_CONFIG_HOME", nullptr);
  for (const char* value : {static_cast<const char*>(nullptr), ".", "tmp"}) {
    // Unset, "." and "tmp" are each unusable as HOME; the ScopedEnv puts HOME back at the end of
    // every pass.
    ScopedEnv h("HOME", value);
    EXPECT_EQ(SettingsFolder(), expected) << (value ? value : "(unset)");
  }
}

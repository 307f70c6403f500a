// Check: the hot-key tables keep their order (Home before End, the separator
// key without an index, out-of-range indexes give code 0); registered
// window messages get one stable identifier per name; start-up registers
// the hook messages and starts the messenger except in input mode, and
// shut-down stops it again; SQLite is set up once, before its first use,
// and a set-up that comes too late is logged.
#include "forall/CoreStartUp.h"

#include "InChildProcess.h"
#include "ScopedEnv.h"
#include "ScopedRuntimeDir.h"
#include "forall/GeneralLogHook.h"
#include "forall/Messaging.h"
#include "forall/ProductInfo.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <set>

using namespace forall;

TEST(HotKeys, IndexToCode) {
  EXPECT_EQ(HotKeyCodes.size(), 104u);
  EXPECT_EQ(std::set<uint8_t>(HotKeyCodes.begin(), HotKeyCodes.end()).size(), 104u);
  const struct {
    int index;
    int code;
  } cases[] = {{0, 8},   {9, 36},  {10, 35},  {15, 44},   {17, 46},  {18, 48},  {27, 57}, {28, 65}, {53, 90},
               {54, 96}, {65, 107}, {66, 109}, {68, 111}, {69, 112}, {92, 135}, {93, 144}, {95, 93}, {96, 192},
               {97, 0},  {-1, 0},   {1000, 0}};
  for (const auto& c : cases) EXPECT_EQ(HotKeyCodes[size_t(HotKeyIndexToCodeIndex(c.index))], c.code) << c.index;
  // The separator key (108) is a code without a key index.
  for (int i = -1; i < 100; ++i) EXPECT_NE(HotKeyCodes[size_t(HotKeyIndexToCodeIndex(i))], 108) << i;
}

TEST(RegisteredMessages, OneIdentifierPerName) {
  uint32_t a = RegisterWindowMessage("CV_TEST_A");
  uint32_t b = RegisterWindowMessage("CV_TEST_B");
  EXPECT_GE(a, 0xC000u);
  EXPECT_NE(a, b);
  EXPECT_EQ(RegisterWindowMessage("CV_TEST_A"), a);
  EXPECT_EQ(RegisteredMessageId("CV_TEST_B"), b);
  EXPECT_EQ(RegisteredMessageId("never registered"), 0u);
}

// In a child process: the variables managers fill the cached data folder,
// which another test of this executable must be the first to set.
TEST(CoreStartUp, StartsAndStopsTheCore) {
  EXPECT_EQ(RunInChildProcess([] {
    ScopedRuntimeDir runtime;
    ScopedEnv session("XDG_SESSION_ID", "7");
    auto oldLog = SetGeneralLogWriter([](const WideString&, const WideString&) {});
    rtl::FakeClock clock;
    SetMessagingClock(clock);
    for (bool inputMode : {false, true}) {
      SetCommandLine(std::vector<AnsiString>{"prog", inputMode ? "/INPUT" : "x"});
      CoreStartUp();
      for (std::string_view name : kHookMessageNames) EXPECT_NE(RegisteredMessageId(name), 0u);
      EXPECT_EQ(OwnMessenger() != nullptr, !inputMode);
      CoreShutDown();
      EXPECT_EQ(OwnMessenger(), nullptr);
    }
    EXPECT_EQ(CoreInterfaceText(CoreText::Yes), u"&Yes");
    EXPECT_EQ(CoreInterfaceText(CoreText::Cancel), u"Cancel");
    SetCommandLine(std::vector<AnsiString>{});
    SetMessagingClock(rtl::SystemClock());
    SetGeneralLogWriter(oldLog);
  }), 0);
}

// In child processes: SQLite's settings are made once per process.
TEST(CoreStartUp, SetsSQLiteUpOnceOrLogsWhyNot) {
  struct Case {
    bool startedBefore;
    bool configured;
  } cases[] = {{false, true}, {true, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(RunInChildProcess([&] {
      std::vector<WideString> entries;
      auto oldLog = SetGeneralLogWriter(
          [&](const WideString& subject, const WideString& text) { entries.push_back(subject + u": " + text); });
      // A test before this one in the same process may have started SQLite.
      sqlite3_shutdown();
      if (c.startedBefore) sqlite3_initialize();
      EXPECT_EQ(ConfigureSqlite(), c.configured);
      EXPECT_EQ(ConfigureSqlite(), c.configured);
      ASSERT_EQ(entries.size(), c.configured ? 0u : 1u);
      if (!c.configured) EXPECT_NE(entries[0].find(u"SQLite keeps its default settings"), WideString::npos);
      // Without the per-connection mutex unless a connection asks for it
      // (the last-execution store does).
      for (int flags : {0, SQLITE_OPEN_FULLMUTEX}) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | flags, nullptr), SQLITE_OK);
        EXPECT_EQ(sqlite3_db_mutex(db) == nullptr, c.configured && flags == 0) << flags;
        sqlite3_close(db);
      }
      SetGeneralLogWriter(oldLog);
    }), 0) << c.startedBefore;
  }
}

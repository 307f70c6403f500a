// Check: GetPopupIndex starts the pop-up program only when it does not run,
// gets the index it answers, gives -1 for an answer of -1, a mute program,
// input mode or a service; two threads asking at once each get the answer to
// their own request; the pop-up message carries its seven attributes in
// order with AutoClose following the time-out.
#include "forall/PopupClient.h"

#include "FakePrograms.h"
#include "ScopedEnv.h"
#include "ScopedRuntimeDir.h"
#include "forall/GeneralLogHook.h"
#include "forall/Messaging.h"
#include "forall/ProductInfo.h"
#include "forall/XmlStr.h"
#include "platform/MainThreadQueue.h"
#include "platform/PollWait.h"
#include "platform/ProcessList.h"

#include <gtest/gtest.h>

#include <fstream>

#include <signal.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

using namespace forall;

namespace {

class PopupClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetCommandLine(std::vector<AnsiString>{rtl::Utf16ToUtf8(GetProgramDir()) + "test_forall"});
    oldLog_ = SetGeneralLogWriter([](const WideString&, const WideString&) {});
    InitPopupRequests();
  }
  void TearDown() override {
    StopMessenger();
    FreePopupRequests();
    SetMessagingClock(rtl::SystemClock());
    SetMessagingMessageBox(nullptr);
    SetGeneralLogWriter(oldLog_);
    SetCommandLine(std::vector<AnsiString>{});
    // A pop-up program that GetPopupIndex started is not a child of ours;
    // its pid is in our own log (other tests may run pop-up programs too).
    for (const std::string& line : fakes_.With("popups ready ")) {
      pid_t started = pid_t(std::atoi(line.c_str() + std::strlen("popups ready ")));
      if (started <= 0 || !platform::ProcessExists(started)) continue;
      ::kill(started, SIGTERM);
      for (int i = 0; i < 500 && platform::ProcessExists(started); ++i) usleep(10000);
    }
  }

  ScopedRuntimeDir runtime_;
  ScopedEnv session_{"XDG_SESSION_ID", "7"};
  FakeLog fakes_{runtime_.Path() + "/fakes.log"};
  TGeneralLogWriter oldLog_;
};

}  // namespace

TEST_F(PopupClientTest, MessageTextCarriesItsAttributesInOrder) {
  const struct {
    uint32_t timeout;
    const char16_t* autoClose;
  } cases[] = {{0, u"1"}, {30, u"0"}};
  for (const auto& c : cases) {
    TXmlStr bag;
    bag.SetText(PopupMessageText(u"Cap", u"Task \u00e9", u"line1\r\nline2", 3, c.timeout));
    std::vector<WideString> names;
    const XmlElement* node = nullptr;
    for (const auto& child : bag.Document().Children())
      if (child->AsElement() && child->AsElement()->Name() == u"Node") node = child->AsElement();
    ASSERT_NE(node, nullptr);
    for (const auto& a : node->Attributes()) names.push_back(a.name());
    EXPECT_EQ(names, (std::vector<WideString>{u"PopupIndex", u"Caption", u"TaskName", u"MessType", u"Timeout",
                                              u"AutoClose", u"Mess"}));
    EXPECT_EQ(bag.GetAttr(u"PopupIndex"), u"3");
    EXPECT_EQ(bag.GetAttr(u"TaskName"), u"Task \u00e9");
    EXPECT_EQ(bag.GetAttr(u"MessType"), u"0");
    EXPECT_EQ(bag.GetAttr(u"Timeout"), rtl::AnsiToWide(std::to_string(c.timeout)));
    EXPECT_EQ(bag.GetAttr(u"AutoClose"), c.autoClose);
    EXPECT_EQ(bag.GetAttr(u"Mess"), u"line1\r\nline2");
  }
}

TEST_F(PopupClientTest, StartsTheProgramOnceAndGetsItsAnswers) {
  InitMessenger();
  WideString err = u"kept";
  EXPECT_EQ(GetPopupIndex(u"first", err), 1);
  EXPECT_EQ(err, u"kept");
  EXPECT_EQ(GetPopupIndex(u"second", err), 2);
  EXPECT_EQ(fakes_.With("popups ready").size(), 1u);  // started once
  std::string q = "popups quePopups" + CurrentUserName();
  EXPECT_EQ(fakes_.WaitFor(q, 2), (std::vector<std::string>{q + " 25 0 0 first", q + " 25 0 0 second"}));
  SendPopupMessage(u"C", u"T", u"M", 2, 0);
  auto lines = fakes_.WaitFor(q + " 26", 1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], q + " 26 2 0 " + PopupMessageText(u"C", u"T", u"M", 2, 0));
}

// Without XDG_SESSION_ID (an X server started by hand, ssh without a login
// manager, a container) the pop-up program, started detached in a process
// session of its own, is still found in the caller's session.
TEST_F(PopupClientTest, TheStartedProgramIsReachedWithoutXdgSessionId) {
  ScopedEnv unset("XDG_SESSION_ID", nullptr);
  InitMessenger();
  WideString err;
  EXPECT_EQ(GetPopupIndex(u"first", err), 1);
  EXPECT_EQ(GetPopupIndex(u"second", err), 2);
  EXPECT_EQ(fakes_.With("popups ready").size(), 1u);  // started once
}

// A runtime folder that cannot hold named objects (here a plain file):
// no pop-up program can be asked, and the answer is no index, not an error.
TEST_F(PopupClientTest, NoIndexWithoutAUsableRuntimeFolder) {
  const std::string notAFolder = runtime_.Path() + "/plain-file";
  { std::ofstream(notAFolder) << "x"; }
  ScopedEnv runtime("XDG_RUNTIME_DIR", notAFolder.c_str());
  InitMessenger();
  WideString err = u"kept";
  int32_t index = 0;
  EXPECT_NO_THROW(index = GetPopupIndex(u"info", err));
  EXPECT_EQ(index, -1);
  EXPECT_EQ(err, u"kept");
}

TEST_F(PopupClientTest, NoIndexForMinusOneMuteInputModeOrService) {
  {
    ScopedEnv answer("CV_FAKE_POPUP", "-1");
    FakeProgram popups("Corvpops.exe", fakes_);
    ASSERT_TRUE(popups.Ready());
    InitMessenger();
    WideString err;
    EXPECT_EQ(GetPopupIndex(u"", err), -1);
    StopMessenger();
  }
  {
    ScopedEnv answer("CV_FAKE_POPUP", "mute");
    FakeProgram popups("Corvpops.exe", fakes_);
    ASSERT_TRUE(popups.Ready());
    rtl::FakeClock clock;
    SetMessagingClock(clock);
    InitMessenger();
    WideString err;
    EXPECT_EQ(GetPopupIndex(u"", err), -1);
    EXPECT_LE(clock.NowMs(), 100u * 100u + 1000u);  // never more than the 100 waits
    // The late answer finds no pending request and changes nothing.
    StopMessenger();
    platform::MainQueue().ProcessMessages();
    SetMessagingClock(rtl::SystemClock());
  }
  WideString err;
  RunsAsService = true;
  EXPECT_EQ(GetPopupIndex(u"", err), -1);
  RunsAsService = false;
  SetCommandLine(std::vector<AnsiString>{"prog", "/input"});
  EXPECT_EQ(GetPopupIndex(u"", err), -1);
  EXPECT_EQ(fakes_.With("popups ready").size(), 2u);  // nothing was started for these
}

TEST_F(PopupClientTest, EachRequestGetsItsOwnAnswer) {
  FakeProgram popups("Corvpops.exe", fakes_);
  ASSERT_TRUE(popups.Ready());
  InitMessenger();
  std::atomic<int> done{0};
  int32_t a = 0, b = 0;
  std::thread ta([&] {
    WideString e;
    a = GetPopupIndex(u"a", e);
    ++done;
  });
  std::thread tb([&] {
    WideString e;
    b = GetPopupIndex(u"b", e);
    ++done;
  });
  // The replies' callbacks run on this, the main thread. The asks end on
  // their own time limits; this wait only keeps a failure from hanging.
  EXPECT_EQ(platform::PollUntil(
                [&] {
                  platform::MainQueue().ProcessMessages();
                  return done == 2 ? 1 : 0;
                },
                120000, rtl::SystemClock(), {}, 2),
            platform::PollOutcome::Ready);
  ta.join();
  tb.join();
  EXPECT_NE(a, -1);
  EXPECT_NE(b, -1);
  EXPECT_NE(a, b);
  EXPECT_EQ(std::min(a, b), 1);
  EXPECT_EQ(std::max(a, b), 2);
}

// Check: the messenger names and addresses are built as the other programs
// expect them; the senders reach the fake service, user-interface and pop-up
// programs with every message code and field; a missing peer is logged, a
// mute one shows the time-out text once; input mode and a failed start send
// nothing; the shut-down notice reaches a running pop-up program; the
// service session and the process look-ups find the fakes through /proc.
#include "forall/Messaging.h"

#include "FakePrograms.h"
#include "ScopedEnv.h"
#include "ScopedRuntimeDir.h"
#include "forall/GeneralLogHook.h"
#include "forall/ProductInfo.h"
#include "forall/Utf8Conv.h"
#include "platform/MainThreadQueue.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace forall;

namespace {

std::string U8(const WideString& s) { return rtl::Utf16ToUtf8(s); }

class MessagingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetCommandLine(std::vector<AnsiString>{U8(GetProgramDir()) + "test_forall"});
    oldLog_ = SetGeneralLogWriter([this](const WideString& s, const WideString& d) {
      logged_.push_back(U8(s) + ": " + U8(d));
    });
    ForgetServiceSessionId();
  }
  void TearDown() override {
    StopMessenger();
    SetMessagingClock(rtl::SystemClock());
    SetMessagingMessageBox(nullptr);
    SetGeneralLogWriter(oldLog_);
    SetCommandLine(std::vector<AnsiString>{});
    ForgetServiceSessionId();
  }
  // Runs what the transport handed to the main thread until pred holds.
  bool PumpUntil(const std::function<bool()>& pred) {
    for (int i = 0; i < 500 && !pred(); ++i) {
      platform::MainQueue().ProcessMessages();
      usleep(10000);
    }
    return pred();
  }

  ScopedRuntimeDir runtime_;
  ScopedEnv session_{"XDG_SESSION_ID", "7"};
  FakeLog fakes_{runtime_.Path() + "/fakes.log"};
  TGeneralLogWriter oldLog_;
  std::vector<std::string> logged_;
};

}  // namespace

TEST_F(MessagingTest, NamesAndAddresses) {
  const AnsiString h = InstallationHash();
  EXPECT_EQ(h, std::to_string(StringHash(rtl::WideToAnsi(rtl::WideLowerCase(GetProgramDir())))));
  const struct {
    bool sessions;
    const char* session;
    std::string service, ui, popups;
  } cases[] = {
      {true, "1", "MMF:Session\\1\\mmfCorvanta" + h + "|queCorvanta",
       "MMF:Session\\1\\mmfCorvanUI" + h + "42|queCorvanUI42", "MMF:Session\\1\\mmfPopups" + h + "bob|quePopupsbob"},
      {false, "1", "MMF:mmfCorvanta" + h + "|queCorvanta", "MMF:mmfCorvanUI" + h + "42|queCorvanUI42",
       "MMF:mmfPopups" + h + "bob|quePopupsbob"},
  };
  for (const auto& c : cases) {
    MessengerNameBases b = MakeNameBases(h, c.sessions);
    EXPECT_EQ(ServiceAddress(b, c.session), c.service);
    EXPECT_EQ(UIAddress(b, 42, c.session), c.ui);
    EXPECT_EQ(PopupAddress(b, c.session, "bob"), c.popups);
  }
}

TEST_F(MessagingTest, EveryCodeReachesTheOtherPrograms) {
  FakeProgram service("corvanta.exe", fakes_), ui1("CorvanUI.exe", fakes_), ui2("CorvanUI.exe", fakes_),
      popups("Corvpops.exe", fakes_);
  ASSERT_TRUE(service.Ready() && ui1.Ready() && ui2.Ready() && popups.Ready());
  // The user-interface program "of this process" listens in this process.
  std::vector<std::string> own;
  std::mutex ownMutex;
  platform::Messenger self(platform::ParseMsgAddress(UIAddress(NameBases(), ::getpid(), "7")).messenger,
                           [&](const std::string& q, const platform::Message& m) {
                             std::lock_guard<std::mutex> lock(ownMutex);
                             own.push_back(q + " " + std::to_string(m.code) + " " + std::to_string(m.param1) + " " +
                                           std::to_string(m.param2) + " " + m.Text());
                             return 0;
                           });
  self.Activate();
  InitMessenger();
  ASSERT_TRUE(MessagingEnabled());

  PostStringToUI(kMsgReloadTasks, "", 0, 0);
  PostStringToUI(kMsgReloadTasks2, "", 0, 0);
  PostStringToUI(kMsgShowMessage, "tray text", 3000, 2);
  PostToTray(kMsgReloadTasks);
  PostTaskToTray(40, -77, 5);
  PostStringToTray(41, "to service", 1, 0);
  PostTaskToUI(kMsgRunTask, 1234);
  PostStringToCurrentUI(kMsgRunTask, "Corvantaruntask{G}", 99);
  PostStringToNotif(kMsgShowPopupMessage, "E64xyz", 4);
  int index = 0;
  ASSERT_TRUE(SendStringToNotif(kMsgAskPopupIndex, "info", {[&](const platform::Message& r) { index = r.result; },
                                                             nullptr, nullptr}));
  ASSERT_TRUE(PumpUntil([&] { return index != 0; }));
  EXPECT_EQ(index, 1);
  rtl::FakeClock clock;
  SetMessagingClock(clock);
  StopMessenger();  // tells the running pop-up program that this one ends, then waits
  EXPECT_EQ(clock.NowMs(), 1000u);

  for (const FakeProgram* ui : {&ui1, &ui2}) {
    std::string q = "ui queCorvanUI" + std::to_string(ui->Pid());
    EXPECT_EQ(fakes_.WaitFor(q, 3),
              (std::vector<std::string>{q + " 2 0 0 ", q + " 23 0 0 ", q + " 20 3000 2 tray text"}));
  }
  EXPECT_EQ(fakes_.WaitFor("service queCorvanta", 3),
            (std::vector<std::string>{"service queCorvanta 2 0 0 ", "service queCorvanta 40 -77 5 ",
                                      "service queCorvanta 41 1 0 to service"}));
  std::string user = CurrentUserName();
  std::string q = "popups quePopups" + user;
  EXPECT_EQ(fakes_.WaitFor(q, 3),
            (std::vector<std::string>{q + " 26 4 0 E64xyz", q + " 25 0 0 info", q + " 4 0 0 "}));
  std::string me = "queCorvanUI" + std::to_string(::getpid());
  std::lock_guard<std::mutex> lock(ownMutex);
  EXPECT_EQ(own, (std::vector<std::string>{me + " 16 1234 0 ", me + " 16 99 0 Corvantaruntask{G}"}));
  // User-interface programs of other tests, running from the same folder at
  // the same time, may have been addressed and missed; ours were not.
  for (const std::string& entry : logged_)
    for (const FakeProgram* ui : {&ui1, &ui2})
      EXPECT_EQ(entry.find("queCorvanUI" + std::to_string(ui->Pid())), std::string::npos) << entry;
}

TEST_F(MessagingTest, RunTaskEventIsSignalledAcrossPrograms) {
  FakeProgram ui("CorvanUI.exe", fakes_);
  ASSERT_TRUE(ui.Ready());
  InitMessenger();
  // The script's side: a session event, and code 16 naming it.
  auto done = CreateSessionEvent(u"Corvantaruntask{R}", false, false, true);
  ASSERT_NE(done, nullptr);
  PostStringToUI(kMsgRunTask, "Corvantaruntask{R}", 55, 0);
  EXPECT_EQ(done->Wait(5000), platform::WaitResult::Signalled);
  EXPECT_FALSE(done->TryWait());  // auto-reset: taken by the wait
}

TEST_F(MessagingTest, AbsentPeerIsLoggedMutePeerShowsTheTimeOutOnce) {
  InitMessenger();
  PostToTray(kMsgReloadTasks);  // no service runs, so its session is "0"
  ASSERT_EQ(logged_.size(), 1u);
  EXPECT_EQ(logged_[0].rfind("Message not delivered: MMF:Session\\0\\mmfCorvanta", 0), 0u) << logged_[0];

  ::setenv("CV_FAKE_POPUP", "mute", 1);
  FakeProgram popups("Corvpops.exe", fakes_);
  ::unsetenv("CV_FAKE_POPUP");
  ASSERT_TRUE(popups.Ready());
  std::vector<std::string> boxes;
  SetMessagingMessageBox([&](const WideString& t) { boxes.push_back(U8(t)); });
  bool timedOut = false, replied = false;
  SendStringToNotif(kMsgAskPopupIndex, "", {[&](const platform::Message&) { replied = true; }, nullptr,
                                            [&] { timedOut = true; }});
  ASSERT_TRUE(PumpUntil([&] { return timedOut; }));
  EXPECT_FALSE(replied);
  EXPECT_EQ(boxes, std::vector<std::string>{kServerDidNotRespond});
}

TEST_F(MessagingTest, InputModeAndAFailedStartSendNothing) {
  FakeProgram service("corvanta.exe", fakes_);
  ASSERT_TRUE(service.Ready());
  SetCommandLine(std::vector<AnsiString>{"prog", "/Input", "a"});
  EXPECT_TRUE(IsInputMode());
  InitMessenger();
  EXPECT_EQ(OwnMessenger(), nullptr);
  PostToTray(kMsgReloadTasks);
  SetCommandLine(std::vector<AnsiString>{"prog", "x", "/INPUT"});
  EXPECT_FALSE(IsInputMode());

  {
    // A runtime "folder" that is a file: the messenger cannot be made.
    std::string file = runtime_.Path() + "/not-a-folder";
    std::ofstream(file) << "x";
    ScopedEnv broken("XDG_RUNTIME_DIR", file);
    InitMessenger();
  }
  EXPECT_FALSE(MessagingEnabled());
  ASSERT_EQ(logged_.size(), 1u);
  EXPECT_EQ(logged_[0].rfind("Error while init messages: ", 0), 0u);
  PostToTray(kMsgReloadTasks);
  EXPECT_EQ(logged_.size(), 1u);  // a disabled transport is silent
  usleep(100000);
  EXPECT_TRUE(fakes_.With("service queCorvanta").empty());
}

TEST(MessagingServiceProcess, PathBeforeBareName) {
  const WideString path = u"/opt/corvanta/corvanta.exe";
  using E = platform::ProcessEntry;
  const struct {
    std::vector<E> processes;
    pid_t expected;
  } cases[] = {
      {{}, 0},
      {{E{10, "/other/corvanta.exe", "corvanta.exe"}}, 0},
      {{E{10, "", "corvanta.exe"}, E{11, "", "CORVANTA.EXE"}}, 10},
      {{E{10, "", "corvanta.exe"}, E{12, "/opt/corvanta/Corvanta.EXE", "Corvanta.EXE"}}, 12},
      {{E{12, "/opt/corvanta/corvanta.exe", "corvanta.exe"}, E{13, "/opt/corvanta/corvanta.exe", "corvanta.exe"}},
       13},
  };
  for (const auto& c : cases) EXPECT_EQ(FindServiceProcess(c.processes, path), c.expected);
}

// Other tests (and other checkouts) may run fake programs of the same names
// at the same time, so look-ups are checked by what they find, not by pid.
TEST_F(MessagingTest, ServiceSessionAndProcessLookUps) {
  SetCommandLine(std::vector<AnsiString>{"prog", "/SESSIONID", "5"});
  EXPECT_EQ(GetServiceSessionId(), "5");
  SetCommandLine(std::vector<AnsiString>{"prog"});
  EXPECT_EQ(GetServiceSessionId(), "5");  // kept once found
  ForgetServiceSessionId();

  FakeProgram service("corvanta.exe", fakes_);
  ASSERT_TRUE(service.Ready());
  EXPECT_EQ(GetServiceSessionId(), "7");  // the fakes inherit XDG_SESSION_ID

  const WideString full = GetProgramDir() + u"corvanta.exe";
  for (const WideString& name : {full, rtl::WideUpperCase(full)}) {
    pid_t pid = GetPidFromProcessName(name);
    EXPECT_GT(pid, 0);
    EXPECT_EQ(GetProcessNameByPid(pid), full);
  }
  for (const WideString& name : {WideString(u"corvanta.exe"), WideString(u"CORVANTA.EXE")}) {
    pid_t pid = GetPidFromProcessName(name);
    EXPECT_GT(pid, 0);
    EXPECT_EQ(GetProcessImagePath(pid, false), u"corvanta.exe");
  }
  EXPECT_EQ(GetPidFromProcessName(u"/nowhere/corvanta.exe"), -1);
  EXPECT_EQ(GetPidFromProcessName(u"no-such-program.exe"), -1);
  EXPECT_EQ(GetProcessNameByPid(service.Pid()), full);
  EXPECT_EQ(GetProcessImagePath(service.Pid(), false), u"corvanta.exe");
  EXPECT_TRUE(IsProcessRunning(service.Pid()));
  rtl::TWideStringList list;
  ASSERT_TRUE(GetProcessList(list, true));
  bool listed = false;
  for (int i = 0; i < list.Count(); ++i)
    listed = listed || (pid_t(reinterpret_cast<intptr_t>(list.Objects(i))) == service.Pid() && list.Strings(i) == full);
  EXPECT_TRUE(listed);
  pid_t gone = service.Pid();
  service.Stop();
  EXPECT_FALSE(IsProcessRunning(gone));
  EXPECT_EQ(GetProcessNameByPid(gone), u"");
}

// Check: the section, task and hash lists read the sections folder (or the
// main window's list in place) and stay parallel; a task's hash is found by
// section and task name, and 0 for whatever is missing or not a plain name;
// the variable list holds each name once per scope; RunTask waits for the
// user-interface program only when its message reached one, and no longer
// than that program lives or the script runs on; ReloadTasks
// sends its three messages in order, and a message for the tray goes to the
// user-interface programs in the 8-bit code page.
#include "scriptlib/functions/VarTaskFunctions.h"

#include "FakeDialogService.h"
#include "scriptlib/functions/DialogFunctions.h"

#include "FakePrograms.h"
#include "ScopedEnv.h"
#include "ScopedRuntimeDir.h"
#include "TempDirTest.h"
#include "engine/SectionFiles.h"
#include "forall/GeneralLogHook.h"
#include "forall/Messaging.h"
#include "forall/ProductInfo.h"
#include "forall/XmlDocument.h"
#include "platform/NamedObjects.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <string>
#include <vector>

using namespace scriptlib;
using engine::TcvqSection;
using engine::TcvqSectionList;
using engine::TcvqTask;
using Lines = std::vector<std::string>;

namespace {

std::string U8(const std::u16string& s) { return rtl::Utf16ToUtf8(s); }

Lines LinesOf(const rtl::TWideStringList& list) {
  Lines out;
  for (int i = 0; i < list.Count(); ++i) out.push_back(U8(list.Strings(i)));
  return out;
}

std::string HashOf(const TcvqTask& task) { return std::to_string(task.Hash()); }

// Two sections saved into the test's folder: "TASKS" (Backup, Mail) and
// "Other" (Report).
class SectionsFolder : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    Add(u"TASKS", {u"Backup", u"Mail"});
    Add(u"Other", {u"Report"});
  }
  void Add(const std::u16string& name, std::vector<std::u16string> tasks) {
    TcvqSection& section = saved_.AddSection(true);
    section.Name = name;
    for (const auto& t : tasks) section.AddTask(true).SetName(t);
    engine::SectionFileOptions options;
    ASSERT_TRUE(engine::SaveSection(saved_, Dir(), section, false, options));
  }
  std::u16string Dir() const { return WidePath(""); }
  const TcvqTask& Saved(const char16_t* section, int index) const {
    return *saved_.FindByName(section)->Task(index);
  }

  TcvqSectionList saved_;
};

}  // namespace

TEST_F(SectionsFolder, ListsFollowTheFilesAndStayParallel) {
  std::unique_ptr<TcvqSectionList> owned;
  TcvqSectionList& list = ScriptSectionList(true, owned, Dir());
  ASSERT_NE(owned, nullptr);
  rtl::TWideStringList sections, tasks, hashes;
  sections.Add(u"left over");
  GetTasksList(list, sections, tasks, hashes);
  // Files load sorted by name: "Other" before "TASKS".
  EXPECT_EQ(LinesOf(sections), (Lines{"Other", "TASKS", "TASKS"}));
  EXPECT_EQ(LinesOf(tasks), (Lines{"Report", "Backup", "Mail"}));
  EXPECT_EQ(LinesOf(hashes),
            (Lines{HashOf(Saved(u"Other", 0)), HashOf(Saved(u"TASKS", 0)), HashOf(Saved(u"TASKS", 1))}));

  GetSectionsList(list, sections);
  EXPECT_EQ(LinesOf(sections), (Lines{"Other", "TASKS"}));

  const struct {
    const char16_t* section;
    Lines tasks;
  } cases[] = {
      {u"", {"Backup", "Mail"}},  // the default section
      {u"tasks", {"Backup", "Mail"}},
      {u"OTHER", {"Report"}},
      {u"Missing", {}},
  };
  for (const auto& c : cases) {
    tasks.Add(u"stale");
    GetTasksFromSection(list, c.section, tasks, hashes);
    EXPECT_EQ(LinesOf(tasks), c.tasks) << U8(c.section);
    EXPECT_EQ(hashes.Count(), tasks.Count()) << U8(c.section);
  }
}

TEST_F(TempDirTest, AnEmptyFolderGivesEmptyListsAndNoHash) {
  std::unique_ptr<TcvqSectionList> owned;
  TcvqSectionList& list = ScriptSectionList(true, owned, WidePath(""));
  rtl::TWideStringList sections, tasks, hashes;
  GetTasksList(list, sections, tasks, hashes);
  EXPECT_EQ(sections.Count() + tasks.Count() + hashes.Count(), 0);
  GetSectionsList(list, sections);
  EXPECT_EQ(sections.Count(), 0);
  EXPECT_EQ(GetTaskHash(WidePath(""), u"TASKS", u"Backup"), 0);
}

TEST_F(SectionsFolder, TaskHashBySectionAndTaskName) {
  const struct {
    const char16_t* section;
    const char16_t* task;
    int32_t hash;
  } cases[] = {
      {u"TASKS", u"Mail", Saved(u"TASKS", 1).Hash()},
      {u"", u"Backup", Saved(u"TASKS", 0).Hash()},
      {u"Other", u"Report", Saved(u"Other", 0).Hash()},
      {u"TASKS", u"Report", 0},  // a task of another section
      {u"TASKS", u"", 0},
      {u"Missing", u"Backup", 0},
      {u"*", u"Backup", 0},         // a wildcard would load every section
      {u"../x/TASKS", u"Mail", 0},  // a path reaches outside the folder
  };
  for (const auto& c : cases)
    EXPECT_EQ(GetTaskHash(Dir(), c.section, c.task), c.hash) << U8(c.section) << "/" << U8(c.task);
}

TEST_F(SectionsFolder, TheMainWindowsListIsUsedInPlace) {
  TcvqSectionList main;
  main.AddSection(true).Name = u"Shown";
  ProductWindows().mainSections = &main;
  std::unique_ptr<TcvqSectionList> owned;
  TcvqSectionList& list = ScriptSectionList(true, owned, Dir());
  ProductWindows().mainSections = nullptr;
  EXPECT_EQ(&list, &main);
  EXPECT_EQ(owned, nullptr);
  EXPECT_EQ(main.Count(), 1);  // nothing loaded into it for a list
}

namespace {

// A "SetVariable" action under parent: name, value, scope (global or not).
void AddSetVariable(engine::TcvqStatement& parent, const char16_t* name, bool global) {
  engine::TcvqStatement& s = parent.AddChild();
  s.SetIsAction(true);
  engine::TcvqAction& a = *s.Action();
  a.Name = "SetVariable";
  a.InputValues.Add(rtl::Variant(std::u16string(name)));
  a.InputValues.Add(rtl::Variant(std::u16string(u"value")));
  a.InputValues.Add(rtl::Variant(global));
}

void AddInputField(TcvqTask& task, const char16_t* name) {
  auto wf = std::make_unique<forall::XmlElement>(u"WF");
  wf->SetAttr(u"VarName", name);
  task.VarFields.push_back(std::move(wf));
}

}  // namespace

TEST(GetVarsList, EachNameOncePerScopeInFieldTaskGlobalOrder) {
  TcvqSectionList loaded;
  TcvqSection& section = loaded.AddSection(true);
  TcvqTask& current = section.AddTask(true);
  AddInputField(current, u"Folder");
  AddSetVariable(current.Root(), u"Count", false);
  engine::TcvqStatement& block = current.Root().AddChild();
  AddSetVariable(block, u"Count", false);  // nested, same name: once
  AddSetVariable(block, u"Shared", true);
  TcvqTask& other = section.AddTask(true);
  AddSetVariable(other.Root(), u"Shared", true);  // set in two tasks: once
  AddSetVariable(other.Root(), u"Private", false);  // another task's local: not ours
  AddSetVariable(other.Root(), u"Folder", true);  // same name, other scope: listed

  rtl::TWideStringList names;
  names.Add(u"kept");
  GetVarsList(&current, &loaded, names);
  EXPECT_EQ(LinesOf(names), (Lines{"kept", "Folder", "Count", "Shared", "Folder"}));
  std::vector<intptr_t> scopes;
  for (int i = 1; i < names.Count(); ++i) scopes.push_back(reinterpret_cast<intptr_t>(names.Objects(i)));
  EXPECT_EQ(scopes, (std::vector<intptr_t>{0, 0, 1, 1}));

  rtl::TWideStringList none;
  none.Add(u"kept");
  GetVarsList(nullptr, &loaded, none);
  EXPECT_EQ(LinesOf(none), (Lines{"kept"}));
}

// ---- messages -------------------------------------------------------------------------------

namespace {

class TaskMessages : public ::testing::Test {
 protected:
  void SetUp() override {
    forall::SetCommandLine(std::vector<rtl::AnsiString>{U8(forall::GetProgramDir()) + "test_scriptlib"});
    oldLog_ = forall::SetGeneralLogWriter(
        [this](const std::u16string& s, const std::u16string& d) { logged_.push_back(U8(s) + ": " + U8(d)); });
    forall::ForgetServiceSessionId();
    forall::InitMessenger();
    ASSERT_TRUE(forall::MessagingEnabled());
  }
  void TearDown() override {
    forall::StopMessenger();
    forall::SetGeneralLogWriter(oldLog_);
    forall::SetCommandLine(std::vector<rtl::AnsiString>{});
    forall::ForgetServiceSessionId();
  }
  std::string OwnUIMessenger() const {
    return platform::ParseMsgAddress(forall::UIAddress(forall::NameBases(), ::getpid(), "7")).messenger;
  }
  // Runs RunTask on a thread of its own; true when it returned within the
  // guard (a wait that never ends would otherwise hang the test run).
  static bool RunTaskReturns(int32_t hash, bool doWait) {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> returned = done->get_future();
    // Detached, so that a wait that never ends fails the test instead of
    // holding it in a future's destructor.
    std::thread([=] {
      RunTask(hash, doWait);
      done->set_value();
    }).detach();
    return returned.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  }

  // Runs RunTask with a wait on a thread of its own and gives what it
  // raised ("returned" when nothing); "hung" when it did not end within the
  // guard.
  static std::string RunTaskEnds(int32_t hash, std::function<bool()> stop) {
    auto done = std::make_shared<std::promise<std::string>>();
    std::future<std::string> ended = done->get_future();
    std::thread([=] {
      try {
        RunTask(hash, true, rtl::SystemClock(), stop);
        done->set_value("returned");
      } catch (const rtl::Exception& e) {
        done->set_value(e.MessageUtf8());
      }
    }).detach();
    if (ended.wait_for(std::chrono::seconds(20)) != std::future_status::ready) return "hung";
    return ended.get();
  }

  ScopedRuntimeDir runtime_;
  ScopedEnv session_{"XDG_SESSION_ID", "7"};
  forall::TGeneralLogWriter oldLog_;
  std::vector<std::string> logged_;
};

}  // namespace

TEST_F(TaskMessages, RunTaskWaitsUntilTheUserInterfaceSignals) {
  std::mutex m;
  std::vector<std::string> got;
  std::atomic<bool> answered{false};
  platform::Messenger ui(OwnUIMessenger(), [&](const std::string&, const platform::Message& msg) {
    {
      std::lock_guard<std::mutex> lock(m);
      got.push_back(std::to_string(msg.code) + " " + std::to_string(msg.param1) + " " + msg.Text());
    }
    if (!msg.Text().empty()) {
      // The task "runs" a while before the program answers.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      answered = true;
      if (auto event = forall::CreateSessionEvent(rtl::AnsiToWide(msg.Text()), false, false, true)) event->Set();
    }
    return 0;
  });
  ui.Activate();

  ASSERT_TRUE(RunTaskReturns(77, true));
  EXPECT_TRUE(answered);  // it returned only after the answer
  ASSERT_TRUE(RunTaskReturns(78, false));
  // A post returns once handed over; the messenger reads it on its own thread.
  auto count = [&] {
    std::lock_guard<std::mutex> lock(m);
    return got.size();
  };
  for (int i = 0; i < 500 && count() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::lock_guard<std::mutex> lock(m);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].rfind("16 77 Corvantaruntask{", 0), 0u) << got[0];
  EXPECT_EQ(got[0].back(), '}');
  EXPECT_EQ(got[1], "16 78 ");
}

// The wait ended by another program, built as the product's user-interface
// program is: it signals the event it is named, in its session.
TEST_F(TaskMessages, RunTaskWaitsForAnotherProgramToSignal) {
  FakeLog fakes(runtime_.Path() + "/fakes.log");
  ScopedEnv as("CV_FAKE_UI_PID", std::to_string(::getpid()).c_str());
  FakeProgram ui("CorvanUI.exe", fakes);
  ASSERT_TRUE(ui.Ready());
  ASSERT_TRUE(RunTaskReturns(91, true));
  auto lines = fakes.WaitFor("ui queCorvanUI", 1);
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find(" 16 91 0 Corvantaruntask{"), std::string::npos) << lines.back();
}

TEST_F(TaskMessages, RunTaskDoesNotWaitWhenNobodyReceivedTheMessage) {
  ASSERT_TRUE(RunTaskReturns(77, true));
  ASSERT_EQ(logged_.size(), 1u);
  EXPECT_EQ(logged_[0].rfind("Message not delivered: ", 0), 0u) << logged_[0];
  // The wait event is not left behind.
  size_t events = 0;
  for (const auto& e : std::filesystem::directory_iterator(platform::NamedObjectsFolder()))
    if (e.path().filename().string().rfind("event.", 0) == 0) ++events;
  EXPECT_EQ(events, 0u);
}

// One test for every sender to the other programs of this folder: tests of
// one executable run at the same time and would reach each other's fakes.
TEST_F(TaskMessages, ReloadTasksAndTrayMessagesReachTheOtherPrograms) {
  FakeLog fakes(runtime_.Path() + "/fakes.log");
  FakeProgram service("corvanta.exe", fakes), ui("CorvanUI.exe", fakes);
  ASSERT_TRUE(service.Ready() && ui.Ready());
  controls::FakeDialogService dialogs;
  ReloadTasks();
  ShowMess(u"disk full \u00e9", 3, 15, true, "ignored");
  EXPECT_TRUE(dialogs.messages.empty());  // nothing shown here
  const std::string q = "ui queCorvanUI" + std::to_string(ui.Pid());
  EXPECT_EQ(fakes.WaitFor(q, 3), (Lines{q + " 2 0 0 ", q + " 23 0 0 ", q + " 20 15 3 " + rtl::WideToAnsi(u"disk full \u00e9")}));
  EXPECT_EQ(fakes.WaitFor("service queCorvanta", 1), (Lines{"service queCorvanta 2 0 0 "}));
}

// A task that runs on and on keeps the script waiting, until the
// user-interface program ends without answering or the script is asked to
// stop: either ends the wait with an error saying which.
TEST_F(TaskMessages, RunTaskEndsWhenTheUserInterfaceEndsOrTheScriptStops) {
  for (const bool programEnds : {true, false}) {
    SCOPED_TRACE(programEnds ? "the program ends" : "the script stops");
    FakeLog fakes(runtime_.Path() + (programEnds ? "/ends.log" : "/stops.log"));
    ScopedEnv as("CV_FAKE_UI_PID", std::to_string(::getpid()).c_str());
    ScopedEnv silent("CV_FAKE_UI_SILENT", "1");
    FakeProgram ui("CorvanUI.exe", fakes);
    ASSERT_TRUE(ui.Ready());
    std::atomic<bool> stop{false};
    std::thread ender([&] {
      // Once the program has the message, the wait is under way.
      if (fakes.WaitFor("ui queCorvanUI", 1).empty()) return;
      if (programEnds) {
        ::kill(ui.Pid(), SIGKILL);
      } else {
        stop = true;
      }
    });
    const std::string ended = RunTaskEnds(93, [&] { return stop.load(); });
    ender.join();
    EXPECT_NE(ended.find(programEnds ? "user-interface program ended" : "stopped"), std::string::npos) << ended;
    ui.Stop();
  }
}

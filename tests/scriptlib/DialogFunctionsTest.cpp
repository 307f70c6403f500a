// Check: the timed message box answers itself with its default button when
// its time-out has passed on the main queue's clock and otherwise waits for
// the user; ShowMess and AskMess pass caption, icon, buttons and default as
// the caller asked and turn the answer into their results; with nobody to
// see a box the default answer is taken and the reason logged; the
// connection string editor shows the string in the right source, builds the
// new one from what the user chose and reports a change only on OK with a
// different string; its builder lists the system's ODBC drivers and data
// sources and puts the ODBC string together from the user's choices.
#include "scriptlib/functions/DialogFunctions.h"
#include "scriptlib/db/AdoConnection.h"
#include "scriptlib/db/ConnectionBuilder.h"

#include "FakeDialogService.h"
#include "TempDirTest.h"
#include "forall/GeneralLogHook.h"
#include "forall/ProductInfo.h"
#include "rtl/AtomicFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace scriptlib;
using namespace controls;

namespace {

std::string U8(const std::u16string& s) { return rtl::Utf16ToUtf8(s); }

// The system's modal loop as the fake plays it: the box is up, the main
// queue runs its timers second by second on a fake clock, and the user
// answers `answer` after `userAfter` seconds unless the box answered itself
// before.
class ModalLoopDialogs : public FakeDialogService {
 public:
  ModalLoopDialogs(rtl::FakeClock& clock, platform::PlainMainThreadQueue& queue) : clock_(clock), queue_(queue) {}

  TModalResult ShowMessageBox(const TMessageRequest& request) override {
    messages.push_back(request);
    bool pressed = false;
    if (request.OnShown) request.OnShown([&] { pressed = true; });
    for (int second = 1; second <= userAfter; ++second) {
      clock_.SleepMs(1000);
      queue_.ProcessMessages();
      if (pressed) {
        closedAfter = second;
        return ModalResultOf(request.DefaultButton);
      }
    }
    closedAfter = userAfter;
    return messageAnswer;
  }

  int userAfter = 60;
  int closedAfter = -1;

 private:
  rtl::FakeClock& clock_;
  platform::PlainMainThreadQueue& queue_;
};

class TimedBoxes : public ::testing::Test {
 protected:
  void SetUp() override { platform::InstallMainThreadQueue(&queue_); }
  void TearDown() override { platform::InstallMainThreadQueue(nullptr); }

  rtl::FakeClock clock_;
  platform::PlainMainThreadQueue queue_{clock_};
  ModalLoopDialogs dialogs_{clock_, queue_};
};

}  // namespace

TEST_F(TimedBoxes, TheBoxAnswersItselfOnlyWhenItsTimeOutPasses) {
  const struct {
    uint32_t timeout;
    int userAfter;
    TModalResult user;
    TModalResult answer;
    int closedAfter;
  } cases[] = {
      {3, 60, mrYes, mrNo, 3},  // nobody answers: the default button, after 3 s
      {5, 2, mrYes, mrYes, 2},  // the user was quicker
      {0, 45, mrYes, mrYes, 45},  // no time-out: it waits for the user
      {1, 60, mrCancel, mrNo, 1},
  };
  for (const auto& c : cases) {
    dialogs_.userAfter = c.userAfter;
    dialogs_.messageAnswer = c.user;
    TTimedMessageBox box(queue_);
    TModalResult answer =
        box.Show(u"Caption", u"Text", c.timeout, 4, TMsgDlgButtons{mbYes, mbNo, mbCancel}, mbNo);
    EXPECT_EQ(answer, c.answer) << c.timeout;
    EXPECT_EQ(dialogs_.closedAfter, c.closedAfter) << c.timeout;
    // Without a time-out the timer stops after its first tick.
    if (c.timeout == 0) {
      EXPECT_EQ(box.TickCount(), 1);
    }
  }
}

TEST_F(TimedBoxes, ShowMessShowsOneOkButtonWithTheCallersCaptionAndIcon) {
  const struct {
    int32_t icon;
    const char* title;
    TMsgDlgType type;
    std::u16string caption;
  } cases[] = {
      {1, "Backup", mtInformation, u"Backup"},
      {2, "", mtWarning, rtl::AnsiToWide(forall::ProductName)},
      {3, "x", mtError, u"x"},
      {4, "x", mtConfirmation, u"x"},
      {0, "x", mtCustom, u"x"},
      {7, "x", mtCustom, u"x"},
  };
  dialogs_.userAfter = 1;
  for (const auto& c : cases) {
    dialogs_.messages.clear();
    ShowMess(u"done \u00e9", c.icon, 0, false, c.title);
    ASSERT_EQ(dialogs_.messages.size(), 1u);
    const TMessageRequest& r = dialogs_.messages[0];
    EXPECT_EQ(r.Text, u"done \u00e9");
    EXPECT_EQ(U8(r.Title), U8(c.caption)) << c.icon;
    EXPECT_EQ(r.Type, c.type) << c.icon;
    EXPECT_EQ(r.Buttons, TMsgDlgButtons{mbOK});
    EXPECT_EQ(r.DefaultButton, mbOK);
  }
  // A time-out closes it as if Enter were pressed.
  dialogs_.userAfter = 60;
  ShowMess(u"closing", 1, 3, false, "");
  EXPECT_EQ(dialogs_.closedAfter, 3);
}

TEST_F(TimedBoxes, AskMessTurnsTheAnswerIntoItsResult) {
  const struct {
    int32_t yesNo;
    uint16_t timeout;
    int userAfter;
    TModalResult user;
    bool result, cancel;
  } cases[] = {
      {1, 2, 60, mrYes, false, false},  // time-out: No, the default
      {0, 2, 60, mrNo, true, false},    // time-out: Yes, the default
      {0, 0, 1, mrCancel, true, true},  // Cancel gives the default answer
      {1, 0, 1, mrCancel, false, true},
      {1, 9, 1, mrYes, true, false},
      {0, 9, 1, mrNo, false, false},
  };
  for (const auto& c : cases) {
    dialogs_.messages.clear();
    dialogs_.userAfter = c.userAfter;
    dialogs_.messageAnswer = c.user;
    bool cancel = !c.cancel;
    EXPECT_EQ(AskMess(u"Go on?", c.timeout, c.yesNo, cancel, "Q"), c.result) << c.yesNo << " " << c.user;
    EXPECT_EQ(cancel, c.cancel) << c.yesNo << " " << c.user;
    ASSERT_EQ(dialogs_.messages.size(), 1u);
    const TMessageRequest& r = dialogs_.messages[0];
    EXPECT_EQ(r.Buttons, (TMsgDlgButtons{mbYes, mbNo, mbCancel}));
    EXPECT_EQ(r.DefaultButton, c.yesNo ? mbNo : mbYes);
    EXPECT_EQ(r.Type, mtConfirmation);
    EXPECT_EQ(r.Title, u"Q");
  }
}

TEST(NoDisplay, BoxesTakeTheirDefaultAnswerAndLogWhy) {
  std::vector<std::string> logged;
  auto old = forall::SetGeneralLogWriter(
      [&](const std::u16string& s, const std::u16string& d) { logged.push_back(U8(s) + ": " + U8(d)); });
  bool cancel = true;
  EXPECT_FALSE(AskMess(u"Delete?", 0, 1, cancel, "Clean-up"));
  EXPECT_FALSE(cancel);
  EXPECT_TRUE(AskMess(u"Keep?", 0, 0, cancel, "Clean-up"));
  ShowMess(u"Finished", 1, 0, false, "Clean-up");
  forall::SetGeneralLogWriter(old);
  ASSERT_EQ(logged.size(), 3u);
  EXPECT_NE(logged[0].find("No display"), std::string::npos) << logged[0];
  EXPECT_NE(logged[2].find("Clean-up: Finished"), std::string::npos) << logged[2];
}

// ---- the connection string editor ------------------------------------------------------

namespace {

class ConnectionEditor : public TempDirTest {
 protected:
  std::u16string Folder() const { return WidePath("") + u"/"; }
};

}  // namespace

TEST_F(ConnectionEditor, TheFormListsTheFolderAndShowsTheStringsSource) {
  rtl::WriteFileAtomic(Path("z.udl"), "");
  rtl::WriteFileAtomic(Path("a.udl"), "");
  rtl::WriteFileAtomic(Path("notes.txt"), "");
  const struct {
    std::u16string conString;
    bool link;
    std::u16string shown;
  } cases[] = {
      {u"FILE NAME=" + Folder() + u"a.udl", true, u"a.udl"},  // in the folder: the bare name
      {u"FILE NAME=/elsewhere/b.udl", true, u"/elsewhere/b.udl"},
      {u"FILE NAME=plain.udl", true, u"plain.udl"},
      {u"Provider=X;Data Source=db", false, u"Provider=X;Data Source=db"},
      {u"", false, u""},
  };
  for (const auto& c : cases) {
    TAdoConnEditForm form(nullptr, Folder());
    EXPECT_EQ(form.DataLinkFile->Items()->Count(), 2);
    EXPECT_EQ(form.DataLinkFile->Items()->Strings(0), "a.udl");
    form.Load(c.conString);
    EXPECT_EQ(form.UseDataLinkFile->Checked(), c.link) << U8(c.conString);
    EXPECT_EQ(form.UseConnectionString->Checked(), !c.link) << U8(c.conString);
    EXPECT_EQ(U8(c.link ? form.DataLinkFile->Text() : form.ConnectionString->Text()), U8(c.shown));
    // The chosen source's fields are enabled, the other's are not.
    EXPECT_EQ(form.DataLinkFile->Enabled(), c.link);
    EXPECT_EQ(form.Browse->Enabled(), c.link);
    EXPECT_EQ(form.ConnectionString->Enabled(), !c.link);
    EXPECT_EQ(form.Build->Enabled(), !c.link);
    EXPECT_EQ(form.ConnectionString->Color(), c.link ? classes::clBtnFace : classes::clWindow);
    // Unchanged, the form stands for the string it was given.
    if (c.conString != u"FILE NAME=plain.udl") {
      EXPECT_EQ(U8(form.ConnectionText()), U8(c.conString));
    }
  }
}

TEST_F(ConnectionEditor, TheNewStringFollowsTheChosenSource) {
  TAdoConnEditForm form(nullptr, Folder());
  form.Load(u"Provider=X");
  form.UseDataLinkFile->SetChecked(true);
  EXPECT_FALSE(form.ConnectionString->Enabled());
  EXPECT_EQ(U8(form.ConnectionText()), "");  // no file chosen
  form.DataLinkFile->SetText(u"c.udl");
  EXPECT_EQ(U8(form.ConnectionText()), U8(u"FILE NAME=" + Folder() + u"c.udl"));
  form.DataLinkFile->SetText(u"/srv/links/d.udl");
  EXPECT_EQ(U8(form.ConnectionText()), "FILE NAME=/srv/links/d.udl");
  form.UseConnectionString->SetChecked(true);
  EXPECT_EQ(U8(form.ConnectionText()), "Provider=X");
}

TEST_F(ConnectionEditor, BrowseAndBuildTakeTheDialogsAnswers) {
  FakeDialogService dialogs;
  TAdoConnEditForm form(nullptr, Folder());
  form.Load(u"FILE NAME=/srv/links/old.udl");
  dialogs.fileAnswer.Items = {u"/srv/links/new.udl"};
  form.Browse->Click();
  ASSERT_EQ(dialogs.fileRequests.size(), 1u);
  EXPECT_EQ(U8(dialogs.fileRequests[0].InitialDir), "/srv/links");
  EXPECT_EQ(U8(form.DataLinkFile->Text()), "/srv/links/new.udl");

  form.UseConnectionString->SetChecked(true);
  form.ConnectionString->SetText(u"DSN=sales;UID=bob;PWD=pw;Timeout=5");
  form.BuilderUser = [](scriptlib::db::TConnectionBuildForm& b) {
    // A driver and a database are chosen in place of the data source.
    EXPECT_TRUE(b.UseDataSource->Checked());
    EXPECT_EQ(U8(b.DataSource->Text()), "sales");
    EXPECT_EQ(U8(b.UserName->Text()), "bob");
    EXPECT_EQ(b.Password->PasswordChar(), '*');
    b.UseDriver->SetChecked(true);
    EXPECT_FALSE(b.DataSource->Enabled());
    b.Driver->SetText(u"SQLite3");
    b.Database->SetText(u"/data/a;b.db");
    b.OkButton->Click();
  };
  form.Build->Click();
  EXPECT_EQ(U8(form.ConnectionString->Text()), "DRIVER=SQLite3;DATABASE={/data/a;b.db};UID=bob;PWD=pw;Timeout=5");
  form.BuilderUser = [](scriptlib::db::TConnectionBuildForm& b) {
    b.UserName->SetText(u"other");
    b.CancelButton->Click();
  };
  form.Build->Click();
  // A cancelled builder changes nothing.
  EXPECT_EQ(U8(form.ConnectionString->Text()), "DRIVER=SQLite3;DATABASE={/data/a;b.db};UID=bob;PWD=pw;Timeout=5");
}

TEST(ConnectionBuilder, ListsTheSystemsDriversAndDataSources) {
  // SQLite's ODBC driver is installed with the build's packages.
  scriptlib::db::TConnectionBuildForm form(nullptr, scriptlib::db::OdbcDataSources(), scriptlib::db::OdbcDrivers());
  std::vector<std::string> drivers;
  for (int i = 0; i < form.Driver->Items()->Count(); ++i) drivers.push_back(form.Driver->Items()->Strings(i));
  EXPECT_NE(std::find(drivers.begin(), drivers.end(), "SQLite3"), drivers.end()) << ::testing::PrintToString(drivers);
}

TEST(ConnectionBuilder, OkWantsASourceAndSaysSoInTheForm) {
  using scriptlib::db::TConnectionBuildForm;
  const struct {
    const char* what;
    std::vector<rtl::WideString> dataSources, drivers;
    bool driverChecked;
    const char16_t* opening;
  } cases[] = {
      {"both lists", {u"sales"}, {u"SQLite3"}, false, u""},
      {"drivers only", {}, {u"SQLite3"}, true, u""},
      {"nothing", {}, {}, false, u"The ODBC driver manager lists no data sources and no drivers."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TConnectionBuildForm form(nullptr, c.dataSources, c.drivers);
    EXPECT_EQ(form.UseDriver->Checked(), c.driverChecked);
    EXPECT_EQ(form.Message->Caption(), c.opening);
    form.OkButton->Click();
    EXPECT_EQ(form.ModalResult(), controls::mrNone);
    EXPECT_EQ(form.Message->Caption(),
              c.driverChecked ? u"Choose a driver." : u"Choose a data source name, or use a driver.");
    EXPECT_EQ(form.Driver->Color(), c.driverChecked ? classes::clWindow : classes::clBtnFace);
  }
  TConnectionBuildForm form(nullptr, {u"sales"}, {u"SQLite3"});
  form.OkButton->Click();
  form.DataSource->UserSelect(0);
  EXPECT_EQ(form.Message->Caption(), u"");
  form.OkButton->Click();
  EXPECT_EQ(form.ModalResult(), controls::mrOk);
  EXPECT_EQ(U8(form.ConnectionText()), "DSN=sales");
}

TEST(EditAdoConnectionString, ChangedOnlyOnOkWithAnotherString) {
  const struct {
    const char* what;
    std::function<void(TAdoConnEditForm&)> user;
    bool changed;
    std::u16string result;
  } cases[] = {
      {"OK unchanged", [](TAdoConnEditForm& f) { f.OkButton->Click(); }, false, u"Provider=X"},
      {"OK edited",
       [](TAdoConnEditForm& f) {
         f.ConnectionString->SetText(u"Provider=Y");
         f.OkButton->Click();
       },
       true, u"Provider=Y"},
      {"Cancel edited",
       [](TAdoConnEditForm& f) {
         f.ConnectionString->SetText(u"Provider=Y");
         f.CancelButton->Click();
       },
       false, u"Provider=X"},
      {"OK to a file",
       [](TAdoConnEditForm& f) {
         f.UseDataLinkFile->SetChecked(true);
         f.DataLinkFile->SetText(u"/l/a.udl");
         f.OkButton->Click();
       },
       true, u"FILE NAME=/l/a.udl"},
  };
  for (const auto& c : cases) {
    std::u16string conString = u"Provider=X";
    EXPECT_EQ(EditAdoConnectionString("Connection", conString, c.user), c.changed) << c.what;
    EXPECT_EQ(U8(conString), U8(c.result)) << c.what;
  }
}

TEST(EditAdoConnectionString, WithoutADisplayNothingChangesAndTheReasonIsLogged) {
  std::vector<std::string> logged;
  auto old = forall::SetGeneralLogWriter(
      [&](const std::u16string& s, const std::u16string& d) { logged.push_back(U8(s) + ": " + U8(d)); });
  std::u16string conString = u"Provider=X";
  EXPECT_FALSE(EditAdoConnectionString("Connection", conString));
  forall::SetGeneralLogWriter(old);
  EXPECT_EQ(U8(conString), "Provider=X");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find("No display"), std::string::npos) << logged[0];
}

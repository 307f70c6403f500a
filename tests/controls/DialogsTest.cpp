// Check: the dialog components prepare what the dialog service is asked
// (filter, initial folder, default extension, captions) and take back what
// it answers (multiple selection, cancel), with a scripted fake service.
#include "controls/Dialogs.h"
#include "controls/MyTntDialogs.h"
#include "controls/SelectDir.h"
#include "controls/StdCtrls.h"

#include "FakeDialogService.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace controls;
using rtl::WideString;

// A name with no pattern after it ("Dangling") yields no entry, so the five parts give two
// filters, and a pattern list keeps its semicolons as one string.
TEST(FileDialogLogicTest, FilterInitialFolderAndDefaultExtension) {
  auto filters = ParseFileFilter(u"Text (*.txt)|*.txt;*.log|All|*.*|Dangling");
  ASSERT_EQ(filters.size(), 2u);
  EXPECT_EQ(filters[0].Name, u"Text (*.txt)");
  EXPECT_EQ(filters[0].Patterns, u"*.txt;*.log");
  EXPECT_EQ(filters[1].Patterns, u"*.*");
  // An empty filter string gives no filters at all.
  EXPECT_TRUE(ParseFileFilter(u"").empty());

  struct DirCase {
    const char16_t* in;
    const char16_t* out;
  };
  // A trailing separator is dropped unless the path is a root ("/" or "C:\\"), so "/data/" becomes
  // "/data" while "/" stays; an empty folder stays empty.
  for (const DirCase& c : {DirCase{u"/data/", u"/data"}, DirCase{u"/", u"/"}, DirCase{u"C:\\", u"C:\\"},
                           DirCase{u"C:\\Data\\", u"C:\\Data"}, DirCase{u"", u""}, DirCase{u"/a/b", u"/a/b"}}) {
    EXPECT_EQ(DialogInitialDir(c.in), c.out) << rtl::Utf16ToUtf8(c.in);
  }

  struct ExtCase {
    const char16_t* defaultExt;
    const char16_t* fileName;
    const char16_t* out;
  };
  // A set DefaultExt wins; otherwise the extension comes from the file name, "a.doc" giving "doc",
  // while a dot in a folder ("/x.y/name") gives none.
  for (const ExtCase& c : {ExtCase{u"txt", u"a.doc", u"txt"}, ExtCase{u"", u"a.doc", u"doc"},
                           ExtCase{u"", u"/x.y/name", u""}, ExtCase{u"", u"", u""}}) {
    EXPECT_EQ(DialogDefaultExt(c.defaultExt, c.fileName), c.out) << rtl::Utf16ToUtf8(c.fileName);
  }
}

// One item is taken as a full path; several items are a folder followed by names, which are joined
// to it without a doubled separator.
TEST(FileDialogLogicTest, MultipleSelectionJoinsNamesToTheFolder) {
  using V = std::vector<WideString>;
  struct Case {
    V raw;
    V names;
  };
  const Case cases[] = {
      {{u"/data/one.txt"}, {u"/data/one.txt"}},
      {{u"/data", u"a.txt", u"b.txt"}, {u"/data/a.txt", u"/data/b.txt"}},
      {{u"/data/", u"a.txt"}, {u"/data/a.txt"}},
      {{u"C:\\Data", u"D:\\x.txt", u"\\net.txt", u"/abs.txt"}, {u"D:\\x.txt", u"\\net.txt", u"/abs.txt"}},
      {{}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ChosenFileNames(c.raw), c.names);
}

TEST(DialogComponentTest, OpenDialogTakesTheChosenFilesAndKeepsThemOnCancel) {
  // The fake records each request it gets and answers with the fields set on it, such as
  // fileAnswer and confirm.
  FakeDialogService fake;
  TOpenDialog dialog(nullptr);
  dialog.Filter = "Text|*.txt";
  dialog.InitialDir = "/data/";
  dialog.FileName = "old.txt";
  dialog.Options.Include(ofAllowMultiSelect);
  fake.fileAnswer.Items = {u"/data", u"a.txt", u"b.txt"};
  fake.fileAnswer.FilterIndex = 1;
  ASSERT_TRUE(dialog.Execute());
  ASSERT_EQ(fake.fileRequests.size(), 1u);
  EXPECT_FALSE(fake.fileRequests[0].Save);
  // The request carries "/data/" trimmed by the initial-folder rule, and "txt" taken from
  // "old.txt" because DefaultExt is empty.
  EXPECT_EQ(fake.fileRequests[0].InitialDir, u"/data");
  EXPECT_EQ(fake.fileRequests[0].DefaultExt, u"txt");
  // FileName becomes the first joined name, and Files lists every name with a CRLF after each.
  EXPECT_EQ(dialog.FileName, "/data/a.txt");
  EXPECT_EQ(dialog.Files()->Text(), "/data/a.txt\r\n/data/b.txt\r\n");

  // A cancelled run returns false and keeps the previous FileName and Files.
  fake.confirm = false;
  EXPECT_FALSE(dialog.Execute());
  EXPECT_EQ(dialog.FileName, "/data/a.txt");
  EXPECT_EQ(dialog.Files()->Count(), 2);

  // The save dialog sets the request's Save flag, where the open dialog above left it false.
  TSaveDialog save(nullptr);
  save.Execute();
  EXPECT_TRUE(fake.fileRequests.back().Save);
}

TEST(DialogComponentTest, WideDialogsKeepBothSidesOfTheirProperties) {
  FakeDialogService fake;
  TTntSaveDialog dialog(nullptr);
  dialog.SetWideFileName(u"r\u00e9sum\u00e9.txt");
  // Setting the wide name also sets the ANSI FileName to its converted form.
  EXPECT_EQ(dialog.FileName, rtl::WideToAnsi(u"r\u00e9sum\u00e9.txt"));
  fake.fileAnswer.Items = {u"/d/\u4e2d.txt"};
  ASSERT_TRUE(dialog.Execute());
  EXPECT_TRUE(fake.fileRequests.back().Save);
  // The service is given the wide name, so the accented characters reach it unconverted.
  EXPECT_EQ(fake.fileRequests.back().FileName, u"r\u00e9sum\u00e9.txt");
  // A non-ANSI answer lands on the wide side, and both file lists hold the one name.
  EXPECT_EQ(dialog.WideFileName(), u"/d/\u4e2d.txt");
  EXPECT_EQ(dialog.WideFiles()->Count(), 1);
  EXPECT_EQ(dialog.Files()->Count(), 1);
}

TEST(DialogComponentTest, SelectDirectoryModesCancelAndFailures) {
  FakeDialogService fake;
  TSelectDirectory dialog(nullptr);
  dialog.SetInitialDir(u"/home/user");
  fake.confirm = false;
  EXPECT_FALSE(dialog.Execute());
  // Cancelling leaves Directory at the initial folder with a separator added after it.
  EXPECT_EQ(dialog.Directory(), u"/home/user/");
  EXPECT_EQ(fake.folderRequests.back().Mode, TBrowseMode::Folders);

  struct Case {
    bool onlyComputers;
    bool showPrinters;
    TBrowseMode mode;
  };
  fake.confirm = true;
  fake.folderAnswer = u"chosen";
  // OnlyComputers off gives Folders whatever ShowPrinters says; on, it gives Computers, or
  // Printers when ShowPrinters is also on.
  for (const Case& c : {Case{false, true, TBrowseMode::Folders}, Case{true, false, TBrowseMode::Computers},
                        Case{true, true, TBrowseMode::Printers}}) {
    dialog.SetOnlyComputers(c.onlyComputers);
    dialog.SetShowPrinters(c.showPrinters);
    EXPECT_TRUE(dialog.Execute());
    EXPECT_EQ(fake.folderRequests.back().Mode, c.mode);
    EXPECT_EQ(dialog.Directory(), u"chosen");
  }
  // A service that throws makes Execute return false instead of passing the exception on.
  fake.throwOnBrowse = true;
  EXPECT_FALSE(dialog.Execute());
}

TEST(MessageRoutineTest, MessageDlgAsksTheServiceWithDefaultAndCancelButtons) {
  FakeDialogService fake;
  struct Case {
    TMsgDlgButtons buttons;
    TMsgDlgBtn defaultButton;
    TMsgDlgBtn cancelButton;
  };
  // The default is the first button given; the cancel button is mbCancel when present, else mbNo,
  // else mbOK, as the last case shows with a set that holds no OK.
  for (const Case& c : {Case{{mbYes, mbNo, mbCancel}, mbYes, mbCancel}, Case{{mbOK, mbCancel}, mbOK, mbCancel},
                        Case{{mbYes, mbNo}, mbYes, mbNo}, Case{{mbAbort, mbRetry, mbIgnore}, mbAbort, mbOK}}) {
    fake.messageAnswer = mrNo;
    EXPECT_EQ(MessageDlg("Sure?", mtConfirmation, c.buttons, 0), mrNo);
    const TMessageRequest& r = fake.messages.back();
    // mtConfirmation puts "Confirm" in the title.
    EXPECT_EQ(r.Title, u"Confirm");
    EXPECT_EQ(r.Text, u"Sure?");
    EXPECT_EQ(r.DefaultButton, c.defaultButton);
    EXPECT_EQ(r.CancelButton, c.cancelButton);
  }

  std::string value = "old";
  fake.typed = u"new";
  // A confirmed query writes the typed text into value; a cancelled one leaves it unchanged.
  EXPECT_TRUE(InputQuery("Caption", "Prompt", value));
  EXPECT_EQ(value, "new");
  fake.confirm = false;
  EXPECT_FALSE(InputQuery("Caption", "Prompt", value));
  EXPECT_EQ(value, "new");
  // With confirm still false, InputBox returns its default text.
  EXPECT_EQ(InputBox("C", "P", "default"), "default");
}

TEST(MessageRoutineTest, HtmlMessageBoxHasOneOkButtonAndPassesLinks) {
  FakeDialogService fake;
  WideString clicked;
  ShowHtmlMessageBox(u"Title", u"<a href=\"x\">x</a>", mtError, [&](const WideString& link) { clicked = link; });
  const TMessageRequest& r = fake.messages.back();
  EXPECT_TRUE(r.Html);
  EXPECT_EQ(r.Title, u"Title");
  EXPECT_EQ(r.Buttons, TMsgDlgButtons{mbOK});
  // Only OK is shown, yet every caption is filled in; OK, Yes and No carry an ampersand
  // accelerator, while Cancel has none.
  EXPECT_EQ(r.Captions[mbOK], u"&OK");
  EXPECT_EQ(r.Captions[mbYes], u"&Yes");
  EXPECT_EQ(r.Captions[mbNo], u"&No");
  EXPECT_EQ(r.Captions[mbCancel], u"Cancel");
  EXPECT_EQ(r.DefaultButton, mbOK);
  // With a single button, OK is both the default and the cancel button.
  EXPECT_EQ(r.CancelButton, mbOK);
  // Calling the request's OnLink reaches the callback given to ShowHtmlMessageBox.
  r.OnLink(u"x");
  EXPECT_EQ(clicked, u"x");
}

TEST(MessageRoutineTest, CreateMessageDialogBuildsButtonsWithModalResults) {
  // The form is built without the service, so no fake is needed here.
  std::unique_ptr<TForm> form(CreateMessageDialog("Go on?", mtWarning, {mbYes, mbNo}));
  EXPECT_EQ(form->Caption(), u"Warning");
  // Three controls: the Yes and No buttons and one more.
  ASSERT_EQ(form->ControlCount(), 3);
  // Each button is found by the name of its kind; Yes is the default, No is the cancel.
  auto* yes = dynamic_cast<TButton*>(form->FindComponent(u"Yes"));
  ASSERT_NE(yes, nullptr);
  EXPECT_EQ(yes->ModalResult(), mrYes);
  EXPECT_TRUE(yes->Default());
  EXPECT_TRUE(dynamic_cast<TButton*>(form->FindComponent(u"No"))->Cancel());
}

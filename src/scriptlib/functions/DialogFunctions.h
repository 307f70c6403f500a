// The script routines that show a message, ask a yes/no question and edit
// a database connection string.
//
// Messages and questions go through a timed message box: the controls'
// message box, shown on the main thread, that answers itself with its
// default button (as Enter would) once its time-out in seconds has passed.
// The seconds are ticks of a main-thread timer, so they follow the main
// thread queue's clock. With nobody to see a box (no dialog service) the
// box is not shown: the call logs why and takes the default answer.
#pragma once

#include "controls/Dialogs.h"
#include "controls/StdCtrls.h"
#include "platform/MainThreadQueue.h"
#include "rtl/Text.h"

#include <cstdint>
#include <functional>

namespace scriptlib {

namespace db {
class TConnectionBuildForm;
}

using rtl::AnsiString;
using rtl::WideString;

// The message type of an icon type: 1 information, 2 warning, 3 error,
// 4 question, any other value none.
controls::TMsgDlgType MessageTypeOfIcon(int32_t iconType);
// Title, or the product name when Title is empty.
WideString MessageCaption(const AnsiString& title);

class TTimedMessageBox {
 public:
  explicit TTimedMessageBox(platform::MainThreadQueue& queue = platform::MainQueue());
  ~TTimedMessageBox();
  TTimedMessageBox(const TTimedMessageBox&) = delete;
  TTimedMessageBox& operator=(const TTimedMessageBox&) = delete;

  // Shows the box on the main thread (from another thread through
  // Synchronize) and returns the answer; a time-out of 0 waits for the user.
  controls::TModalResult Show(const WideString& caption, const WideString& text, uint32_t timeoutSeconds,
                              int32_t iconType, controls::TMsgDlgButtons buttons, controls::TMsgDlgBtn defaultButton);
  // Timer ticks since the box came up.
  int32_t TickCount() const { return ticks_; }

 private:
  controls::TModalResult ShowHere(const WideString& caption, const WideString& text, int32_t iconType,
                                  controls::TMsgDlgButtons buttons, controls::TMsgDlgBtn defaultButton);
  void Tick();
  void StopTimer();

  platform::MainThreadQueue& queue_;
  uint32_t timeout_ = 0;
  int32_t ticks_ = 0;
  int timer_ = 0;
  std::function<void()> pressDefault_;
};

// Shows s in a box with one OK button, or with inTray hands it to the
// user-interface programs (code 20, Param1 the time-out, Param2 the icon
// type) and shows nothing.
void ShowMess(const WideString& s, int32_t iconType, uint16_t timeout, bool inTray, const AnsiString& title);
// Asks with Yes, No and Cancel; No is the default when yesNo is not 0. True
// for Yes. Cancel sets `cancel` and gives the default answer.
bool AskMess(const WideString& s, uint16_t timeout, int32_t yesNo, bool& cancel, const AnsiString& title);

// ---- the connection string editor -----------------------------------------------------

inline constexpr char16_t kFileNamePrefix[] = u"FILE NAME=";
inline constexpr size_t kMaxDataLinkPath = 260;

// Where data-link files are kept: the data folder's "Data Links/".
WideString DataLinkFolder();

class TAdoConnEditForm : public controls::TForm {
  CV_CLASS(TAdoConnEditForm, controls::TForm)
 public:
  // The form and its controls; FormCreate lists the data-link folder's files.
  TAdoConnEditForm(classes::TComponent* owner, const WideString& dataLinkFolder);

  // Fills the form from a connection string.
  void Load(const WideString& conString);
  // The string the form stands for now (as OK takes it).
  WideString ConnectionText() const;

  controls::TButton* OkButton;
  controls::TButton* CancelButton;
  controls::TGroupBox* SourceGroup;
  controls::TRadioButton* UseDataLinkFile;
  controls::TComboBox* DataLinkFile;
  controls::TButton* Browse;
  controls::TRadioButton* UseConnectionString;
  controls::TEdit* ConnectionString;
  controls::TButton* Build;

  void FormCreate(classes::TObject* sender);
  void SourceButtonClick(classes::TObject* sender);
  void BrowseClick(classes::TObject* sender);
  void BuildClick(classes::TObject* sender);

  // Stands in for the person at the builder "Build..." opens, in tests.
  std::function<void(db::TConnectionBuildForm&)> BuilderUser;

 private:
  WideString folder_;
};

// Edits conString in the form; true, with conString replaced, only when the
// user confirmed a different string. `user` stands in for the person at the
// form in tests: it runs when the form is shown. Without a display the form
// cannot be answered: false, logged.
bool EditAdoConnectionString(const AnsiString& caption, WideString& conString,
                             const std::function<void(TAdoConnEditForm&)>& user = {});

}  // namespace scriptlib

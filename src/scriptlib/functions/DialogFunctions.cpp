/*
 * Script routines for messages, yes/no questions and editing a connection string. TTimedMessageBox
 * shows the controls' message box on the main thread; once the dialog service reports the box
 * shown, a one-second main-queue timer counts ticks and presses the default button when the count
 * reaches the time-out. ShowMess and AskMess each build such a box for one call. TAdoConnEditForm
 * builds its controls in code and lists the data-link folder's .udl files. Load picks a source
 * from the string's prefix, and ConnectionText turns the form back into a string.
 * EditAdoConnectionString runs the form modally, and Rows binds the three script declarations to
 * their native routines.
 */
#include "scriptlib/functions/DialogFunctions.h"

#include "scriptlib/db/ConnectionBuilder.h"

#include "forall/FileRoutines.h"
#include "forall/GeneralLogHook.h"
#include "forall/Messaging.h"
#include "forall/ProductInfo.h"
#include "scriptlib/functions/FunctionFamilies.h"

#include <algorithm>
#include <vector>

namespace scriptlib {

using namespace controls;

TMsgDlgType MessageTypeOfIcon(int32_t iconType) {
  switch (iconType) {
    case 1: return mtInformation;
    case 2: return mtWarning;
    case 3: return mtError;
    case 4: return mtConfirmation;
    default: return mtCustom;
  }
}

WideString MessageCaption(const AnsiString& title) {
  return rtl::AnsiToWide(title.empty() ? forall::ProductName : title);
}

// ---- TTimedMessageBox -------------------------------------------------------------------

TTimedMessageBox::TTimedMessageBox(platform::MainThreadQueue& queue) : queue_(queue) {}

TTimedMessageBox::~TTimedMessageBox() { StopTimer(); }

void TTimedMessageBox::StopTimer() {
  if (timer_) queue_.StopTimer(timer_);
  timer_ = 0;
}

// Each tick is about a second after the box came up. With a time-out of 0 the first tick stops the
// timer, so the box waits for the user. With a time-out of 5, the fifth tick stops the timer and
// presses the default button.
void TTimedMessageBox::Tick() {
  ++ticks_;
  if (ticks_ == 1 && timeout_ == 0) StopTimer();
  if (timeout_ != 0 && ticks_ == int32_t(timeout_)) {
    StopTimer();
    if (pressDefault_) pressDefault_();
  }
}

// The time-out and tick count are reset on every call, so one box can be shown more than once.
TModalResult TTimedMessageBox::Show(const WideString& caption, const WideString& text, uint32_t timeoutSeconds,
                                    int32_t iconType, TMsgDlgButtons buttons, TMsgDlgBtn defaultButton) {
  timeout_ = timeoutSeconds;
  ticks_ = 0;
  if (!DialogServiceInstalled()) {
    forall::WriteGeneralLogEntry(u"Message box not shown",
                                 u"No display to show it on; it took its default answer: " + caption + u": " + text);
    // No box means no answer from a person: the caller gets the result the default button would
    // have given.
    return ModalResultOf(defaultButton);
  }
  if (queue_.IsMainThread()) return ShowHere(caption, text, iconType, buttons, defaultButton);
  TModalResult answer = mrNone;
  // Synchronize blocks this thread until the box is closed, so `answer` may be captured by
  // reference.
  queue_.Synchronize([&] { answer = ShowHere(caption, text, iconType, buttons, defaultButton); });
  return answer;
}

TModalResult TTimedMessageBox::ShowHere(const WideString& caption, const WideString& text, int32_t iconType,
                                        TMsgDlgButtons buttons, TMsgDlgBtn defaultButton) {
  TMessageRequest request = MessageRequest(text, MessageTypeOfIcon(iconType), buttons);
  request.Title = caption;
  request.DefaultButton = defaultButton;
  // The timer starts only once the box is actually up, so the time-out counts from its showing,
  // not from this call.
  request.OnShown = [this](const std::function<void()>& pressDefault) {
    pressDefault_ = pressDefault;
    timer_ = queue_.StartTimer(1000, [this] { Tick(); });
  };
  // Runs on every way out of ShowMessageBox, exceptions included. It stops the timer and drops
  // pressDefault_, so a late tick cannot press a button of a box that is gone.
  struct Done {
    TTimedMessageBox& box;
    ~Done() {
      box.StopTimer();
      box.pressDefault_ = nullptr;
    }
  } done{*this};
  return DialogService().ShowMessageBox(request);
}

// ---- ShowMess and AskMess ---------------------------------------------------------------

void ShowMess(const WideString& s, int32_t iconType, uint16_t timeout, bool inTray, const AnsiString& title) {
  // The tray path posts the text converted to ANSI and shows nothing here; title is not used.
  if (inTray) {
    forall::PostStringToUI(forall::kMsgShowMessage, rtl::WideToAnsi(s), timeout, iconType);
    return;
  }
  TTimedMessageBox box;
  box.Show(MessageCaption(title), s, timeout, iconType, TMsgDlgButtons{mbOK}, mbOK);
}

// Cancel returns yesNo == 0, the default button's answer: true when Yes is the default, false when
// No is. A time-out presses the default button, which is Yes or No, never Cancel.
bool AskMess(const WideString& s, uint16_t timeout, int32_t yesNo, bool& cancel, const AnsiString& title) {
  cancel = false;
  TTimedMessageBox box;
  TModalResult answer = box.Show(MessageCaption(title), s, timeout, 4, TMsgDlgButtons{mbYes, mbNo, mbCancel},
                                 yesNo != 0 ? mbNo : mbYes);
  if (answer == mrCancel) {
    cancel = true;
    return yesNo == 0;
  }
  return answer == mrYes;
}

// ---- TAdoConnEditForm -------------------------------------------------------------------

WideString DataLinkFolder() { return forall::GetOwnDir() + u"Data Links/"; }

namespace {

constexpr char16_t kDataLinkExt[] = u".udl";

bool HasFolderPart(const WideString& name) { return name.find_first_of(u"/\\") != WideString::npos; }

// The folder part with its separator, and the name after it.
WideString FolderPart(const WideString& name) {
  // "C:\links\a.udl" gives "C:\links\" here, and NamePart gives "a.udl". A name without any
  // separator has an empty folder part and is all name.
  size_t at = name.find_last_of(u"/\\");
  return at == WideString::npos ? WideString() : name.substr(0, at + 1);
}
WideString NamePart(const WideString& name) { return name.substr(FolderPart(name).size()); }

template <class T>
T* Make(TWinControl* parent, const char16_t* name, int32_t left, int32_t top, int32_t width, int32_t height) {
  // The owner is the parent's form when there is one, so the form frees the controls made with new
  // here.
  T* control = new T(parent->ParentForm() ? static_cast<classes::TComponent*>(parent->ParentForm()) : parent);
  control->SetName(name);
  control->SetParent(parent);
  control->SetBounds(left, top, width, height);
  return control;
}

}  // namespace

TAdoConnEditForm::TAdoConnEditForm(classes::TComponent* owner, const WideString& dataLinkFolder)
    : TForm(owner), folder_(forall::AddTrailingSlash(dataLinkFolder)) {
  SetName(u"AdoConnEditForm");
  SetBorderStyle(bsDialog);
  SetPosition(poScreenCenter);
  SetClientWidth(472);
  SetClientHeight(185);

  SourceGroup = Make<TGroupBox>(this, u"SourceGroup", 8, 8, 456, 137);
  SourceGroup->SetCaption(u" Source of Connection ");
  UseDataLinkFile = Make<TRadioButton>(SourceGroup, u"UseDataLinkFile", 16, 20, 200, 17);
  UseDataLinkFile->SetCaption(u"Use Data &Link File");
  DataLinkFile = Make<TComboBox>(SourceGroup, u"DataLinkFile", 32, 40, 320, 21);
  DataLinkFile->SetSorted(true);
  Browse = Make<TButton>(SourceGroup, u"Browse", 360, 38, 80, 25);
  Browse->SetCaption(u"&Browse...");
  UseConnectionString = Make<TRadioButton>(SourceGroup, u"UseConnectionString", 16, 72, 200, 17);
  UseConnectionString->SetCaption(u"Use &Connection String");
  ConnectionString = Make<TEdit>(SourceGroup, u"ConnectionString", 32, 92, 320, 21);
  Build = Make<TButton>(SourceGroup, u"Build", 360, 90, 80, 25);
  Build->SetCaption(u"B&uild...");

  OkButton = Make<TButton>(this, u"OkButton", 304, 152, 75, 25);
  OkButton->SetCaption(u"OK");
  OkButton->SetDefault(true);
  OkButton->SetModalResult(mrOk);
  CancelButton = Make<TButton>(this, u"CancelButton", 389, 152, 75, 25);
  CancelButton->SetCaption(u"Cancel");
  CancelButton->SetCancel(true);
  CancelButton->SetModalResult(mrCancel);

  using classes::TNotifyEvent;
  // Both radio buttons share one handler, which reads which one is checked and enables the
  // matching side.
  UseDataLinkFile->OnClick = TNotifyEvent::Bind<&TAdoConnEditForm::SourceButtonClick>(this);
  UseConnectionString->OnClick = TNotifyEvent::Bind<&TAdoConnEditForm::SourceButtonClick>(this);
  Browse->OnClick = TNotifyEvent::Bind<&TAdoConnEditForm::BrowseClick>(this);
  Build->OnClick = TNotifyEvent::Bind<&TAdoConnEditForm::BuildClick>(this);
  // Called directly, after all controls exist, so the combo box is there to fill.
  FormCreate(this);
}

void TAdoConnEditForm::FormCreate(classes::TObject*) {
  rtl::TWideStringList files;
  // Only plain files matching folder_*.udl are listed, and the combo box keeps them sorted.
  forall::BuildFileList(folder_ + u"*" + kDataLinkExt, forall::faAnyFile & ~forall::faDirectory, &files);
  for (int i = 0; i < files.Count(); ++i) DataLinkFile->Items()->Add(rtl::WideToAnsi(files.Strings(i)));
}

void TAdoConnEditForm::SourceButtonClick(classes::TObject*) {
  const bool link = UseDataLinkFile->Checked();
  auto set = [](TWinControl& field, bool enabled) {
    field.SetEnabled(enabled);
    field.SetColor(enabled ? classes::clWindow : classes::clBtnFace);
  };
  set(*DataLinkFile, link);
  Browse->SetEnabled(link);
  set(*ConnectionString, !link);
  Build->SetEnabled(!link);
  TWinControl& focused = link ? static_cast<TWinControl&>(*DataLinkFile) : *ConnectionString;
  // Before the form is shown there is nothing to focus yet.
  if (focused.CanFocus()) focused.SetFocus();
}

void TAdoConnEditForm::BrowseClick(classes::TObject*) {
  TFileRequest request;
  request.Title = u"Select Data Link File";
  const WideString current = DataLinkFile->Text();
  // Browsing starts where the current entry points when it names a folder, otherwise in the
  // data-link folder.
  request.InitialDir = DialogInitialDir(HasFolderPart(current) ? FolderPart(current) : folder_);
  request.FileName = current;
  request.Filters = {{u"Data link files (*.udl)", u"*.udl"}, {u"All files (*)", u"*"}};
  request.DefaultExt = u"udl";
  request.Options = TOpenOptions{ofFileMustExist, ofHideReadOnly};
  TFileResult result;
  if (!DialogService().ExecuteFileDialog(request, result)) return;
  std::vector<WideString> chosen = ChosenFileNames(result.Items);
  if (!chosen.empty()) DataLinkFile->SetText(chosen.front());
}

void TAdoConnEditForm::BuildClick(classes::TObject*) {
  WideString text = ConnectionString->Text();
  // The edit box changes only when the builder reports success; a cancelled build leaves the text
  // as it was.
  if (db::BuildConnectionString(text, BuilderUser)) ConnectionString->SetText(text);
}

void TAdoConnEditForm::Load(const WideString& conString) {
  const WideString prefix = kFileNamePrefix;
  // The prefix matches in any case, since the string's head is upper-cased and compared with the
  // upper-case kFileNamePrefix. The file part is cut to kMaxDataLinkPath characters. If folder_ is
  // F and the string is "file name=" followed by F and "a.udl", the combo box shows just "a.udl".
  if (conString.size() >= prefix.size() && rtl::WideUpperCase(conString.substr(0, prefix.size())) == prefix) {
    WideString file = conString.substr(prefix.size(), kMaxDataLinkPath);
    WideString dir = FolderPart(file);
    bool inFolder = !dir.empty() && forall::AddTrailingSlash(dir) == folder_;
    DataLinkFile->SetText(inFolder ? NamePart(file) : file);
    UseDataLinkFile->SetChecked(true);
  } else {
    ConnectionString->SetText(conString);
    UseConnectionString->SetChecked(true);
  }
  // Applies the enabled, coloured and focused state for whichever radio button Load checked.
  SourceButtonClick(this);
}

WideString TAdoConnEditForm::ConnectionText() const {
  if (UseConnectionString->Checked()) return ConnectionString->Text();
  const WideString file = DataLinkFile->Text();
  if (file.empty()) return {};
  // A bare name, as Load shows for files in the data-link folder, is joined to folder_, so it
  // comes back as the full path. An empty entry gives an empty string, not a bare prefix.
  return kFileNamePrefix + (HasFolderPart(file) ? file : folder_ + file);
}

bool EditAdoConnectionString(const AnsiString& caption, WideString& conString,
                             const std::function<void(TAdoConnEditForm&)>& user) {
  // Only a log entry is written; the form is still built and shown after it.
  if (!WidgetSet())
    forall::WriteGeneralLogEntry(u"Connection string not edited", u"No display to show the editor on");
  TAdoConnEditForm form(&Application(), DataLinkFolder());
  form.SetCaption(rtl::AnsiToWide(caption));
  form.Load(conString);
  // `at` lives on this stack frame through ShowModal, and OnShow points at it, so the binding is
  // valid only during this call.
  struct UserAtForm {
    const std::function<void(TAdoConnEditForm&)>& user;
    TAdoConnEditForm& form;
    void Shown(classes::TObject*) { user(form); }
  } at{user, form};
  if (user) form.OnShow = classes::TNotifyEvent::Bind<&UserAtForm::Shown>(&at);
  if (form.ShowModal() != mrOk) return false;
  WideString edited = form.ConnectionText();
  // OK with an unchanged string counts as no edit: conString is left alone and the result is
  // false.
  if (edited == conString) return false;
  conString = edited;
  return true;
}

// ---- rows ------------------------------------------------------------------------------------

namespace {

// ORDER: the declaration set's order within the family.
std::span<const ScriptFunction> Rows() {
  // Each row pairs a script declaration with a native lambda whose parameters follow that
  // declaration's order and types; `var` parameters are taken by reference.
  static const ScriptFunction kRows[] = {
      {"procedure ShowMess(s: WideString; IconType: integer; Timeout: word; InTray: boolean; Title: string);",
       Native([](const std::u16string& s, int32_t icon, uint16_t timeout, bool inTray, const std::string& title) {
         ShowMess(s, icon, timeout, inTray, title);
       })},
      {"function AskMess(s: WideString; Timeout: word; YesNo: integer; var Cancel: boolean; Title: string): boolean;",
       Native([](const std::u16string& s, uint16_t timeout, int32_t yesNo, bool& cancel, const std::string& title) {
         return AskMess(s, timeout, yesNo, cancel, title);
       })},
      {"function EditAdoConnectionString(ACaption: string; var ConString: WideString): Boolean;",
       Native([](const std::string& caption, std::u16string& conString) {
         return EditAdoConnectionString(caption, conString);
       }),
       true},
  };
  return kRows;
}

}  // namespace

std::span<const ScriptFunction> DialogFunctions() { return Rows(); }

}  // namespace scriptlib

CV_CLASS_INFO(scriptlib::TAdoConnEditForm)

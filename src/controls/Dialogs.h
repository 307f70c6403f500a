// Dialogs: the one dialog service through which every dialog of forms,
// scripts and the shared base is shown, the standard dialog components
// (open, save, colour, font, print, printer set-up, find, replace) and the
// message and input routines.
//
// The service is an interface: controls/qt installs the Qt one, tests a
// scripted fake, and without either the headless service answers as a user
// who cancels (a message box gets its default button; the message goes to
// standard error so that it is not lost).
//
// File dialogs speak in the raw form the system's dialog gives: one chosen
// name, or, with multiple selection of more than one file, the folder
// followed by the names in it. ChosenFileNames turns that into full names;
// the dialog classes apply it, so a service (or fake) only reports.
//
// Division: types; requests and the service; file-dialog logic; dialog
// components; routines.
#pragma once

#include "controls/Forms.h"

#include <array>
#include <functional>
#include <utility>
#include <vector>

namespace controls {

// ---- types -----------------------------------------------------------------------

CV_ENUM(TMsgDlgType, mtWarning, mtError, mtInformation, mtConfirmation, mtCustom)
CV_ENUM(TMsgDlgBtn, mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll, mbYesToAll, mbHelp)
CV_SET(TMsgDlgButtons, TMsgDlgBtn)
CV_ENUM(TOpenOption, ofReadOnly, ofOverwritePrompt, ofHideReadOnly, ofNoChangeDir, ofShowHelp, ofNoValidate,
        ofAllowMultiSelect, ofExtensionDifferent, ofPathMustExist, ofFileMustExist, ofCreatePrompt, ofShareAware,
        ofNoReadOnlyReturn, ofNoTestFileCreate, ofNoNetworkButton, ofNoLongNames, ofOldStyleDialog,
        ofNoDereferenceLinks, ofEnableIncludeNotify, ofEnableSizing)
CV_SET(TOpenOptions, TOpenOption)
CV_ENUM(TFileEditStyle, fsEdit, fsComboBox)
CV_ENUM(TColorDialogOption, cdFullOpen, cdPreventFullOpen, cdShowHelp, cdSolidColor, cdAnyColor)
CV_SET(TColorDialogOptions, TColorDialogOption)
CV_ENUM(TFontDialogOption, fdAnsiOnly, fdTrueTypeOnly, fdEffects, fdFixedPitchOnly, fdForceFontExist, fdNoFaceSel,
        fdNoOEMFonts, fdNoSimulations, fdNoSizeSel, fdNoStyleSel, fdNoVectorFonts, fdShowHelp, fdWysiwyg,
        fdLimitSize, fdScalableOnly, fdApplyButton)
CV_SET(TFontDialogOptions, TFontDialogOption)
CV_ENUM(TFontDialogDevice, fdScreen, fdPrinter, fdBoth)
CV_ENUM(TPrintRange, prAllPages, prSelection, prPageNums)
CV_ENUM(TPrintDialogOption, poPrintToFile, poPageNums, poSelection, poWarning, poHelp, poDisablePrintToFile)
CV_SET(TPrintDialogOptions, TPrintDialogOption)
CV_ENUM(TFindOption, frDown, frFindNext, frHideMatchCase, frHideWholeWord, frHideUpDown, frMatchCase,
        frDisableMatchCase, frDisableUpDown, frDisableWholeWord, frReplace, frReplaceAll, frWholeWord, frShowHelp)
CV_SET(TFindOptions, TFindOption)

CV_EVENT(TIncludeItemEvent, "const OFN: TOFNotifyEx; var Include: Boolean",
         void(TObject* Sender, const WideString& FileName, bool& Include))
CV_EVENT(TFDApplyEvent, "Sender: TObject; Wnd: HWND", void(TObject* Sender, uint32_t Wnd))

inline constexpr int32_t MaxCustomColors = 16;
// Plain integers, not button sets (see the dialogs import).
inline constexpr int32_t mbYesNoCancel = 3;
inline constexpr int32_t mbOKCancel = 3;
inline constexpr int32_t mbAbortRetryIgnore = 7;

// The modal result of each button, in TMsgDlgBtn order (mbHelp: none).
TModalResult ModalResultOf(TMsgDlgBtn button);
// "&Yes", "&No", "OK", "Cancel", "&Abort", "&Retry", "&Ignore", "&All",
// "N&o to All", "Yes to &All", "&Help".
const WideString& DefaultButtonCaption(TMsgDlgBtn button);
// "Warning", "Error", "Information", "Confirm" and, for mtCustom, the
// application's title.
WideString MessageDialogTitle(TMsgDlgType type);

// ---- requests and the service ----------------------------------------------------

struct TMessageRequest {
  WideString Title;
  WideString Text;
  bool Html = false;  // Text is HTML; a clicked link goes to OnLink
  TMsgDlgType Type = mtInformation;
  TMsgDlgButtons Buttons;
  TMsgDlgBtn DefaultButton = mbOK;
  TMsgDlgBtn CancelButton = mbCancel;
  std::array<WideString, 11> Captions;  // per TMsgDlgBtn
  int32_t X = -1;  // screen position, -1: centred
  int32_t Y = -1;
  std::function<void(const WideString& link)> OnLink;
  // Called on the main thread once the box is up, with a routine that
  // answers it with its default button as Enter would; a timed box calls it
  // from a timer tick. The routine must not be kept past the box.
  std::function<void(const std::function<void()>& pressDefault)> OnShown;
};

struct TInputRequest {
  WideString Caption;
  WideString Prompt;
  WideString Value;  // in: the default; out: what the user typed
};

struct TFileFilter {
  WideString Name;      // "Text files (*.txt)"
  WideString Patterns;  // "*.txt;*.log"
};

struct TFileRequest {
  bool Save = false;
  WideString Title;
  WideString InitialDir;  // prepared by DialogInitialDir
  WideString FileName;
  std::vector<TFileFilter> Filters;
  int32_t FilterIndex = 1;  // 1-based
  WideString DefaultExt;    // without dot
  TOpenOptions Options;
};

struct TFileResult {
  // One full name, or the folder followed by names (see the file comment).
  std::vector<WideString> Items;
  int32_t FilterIndex = 1;
  bool ReadOnly = false;
};

struct TPrintRequest {
  int32_t Copies = 1;
  bool Collate = false;
  int32_t FromPage = 0;
  int32_t ToPage = 0;
  int32_t MinPage = 0;
  int32_t MaxPage = 0;
  TPrintRange PrintRange = prAllPages;
  bool PrintToFile = false;
  TPrintDialogOptions Options;
};

struct TFindRequest {
  bool Replace = false;
  WideString FindText;
  WideString ReplaceText;
  TFindOptions Options;  // out: frFindNext, frReplace or frReplaceAll says which button
};

enum class TBrowseMode : uint8_t { Folders, Computers, Printers };

struct TFolderRequest {
  WideString Title;
  WideString InitialDir;
  TBrowseMode Mode = TBrowseMode::Folders;
  WideString Result;  // out: the folder's path or the item's name
};

class TDialogService {
 public:
  virtual ~TDialogService() = default;
  virtual TModalResult ShowMessageBox(const TMessageRequest& request) = 0;
  // True when the user confirmed; request.Value then holds the answer.
  virtual bool InputQuery(TInputRequest& request) = 0;
  virtual bool ExecuteFileDialog(const TFileRequest& request, TFileResult& result) = 0;
  virtual bool ExecuteColorDialog(TColor& color, std::vector<TColor>& customColors) = 0;
  virtual bool ExecuteFontDialog(TFont& font) = 0;
  virtual bool ExecutePrintDialog(TPrintRequest& request) = 0;
  virtual bool ExecutePrinterSetupDialog() = 0;
  virtual bool ExecuteFindDialog(TFindRequest& request) = 0;
  virtual bool BrowseForFolder(TFolderRequest& request) = 0;
};

// Not owned; nullptr restores the headless service.
void SetDialogService(TDialogService* service);
TDialogService& DialogService();
// False while the headless service answers, that is when nobody can see a
// dialog.
bool DialogServiceInstalled();

// ---- file-dialog logic -----------------------------------------------------------

// "Name|*.a;*.b|Name2|*.c": pairs of name and patterns; a name without
// patterns is dropped.
std::vector<TFileFilter> ParseFileFilter(std::u16string_view filter);
// The folder the dialog opens in: without a trailing separator unless that
// is the root ("/") or follows a drive colon ("C:\").
WideString DialogInitialDir(std::u16string_view initialDir);
// DefaultExt, or when it is empty the extension of FileName without its
// dot (empty when it has none).
WideString DialogDefaultExt(std::u16string_view defaultExt, std::u16string_view fileName);
// Full names from a dialog's raw result: with several items the first is
// the folder and each further name is joined to it with "/" unless it is
// absolute ("/" or "\" first, or "X:\" at positions 2 and 3); a single
// item is taken unchanged.
std::vector<WideString> ChosenFileNames(const std::vector<WideString>& items);

// ---- dialog components -------------------------------------------------------------

class TCommonDialog : public TComponent {
  CV_CLASS(TCommonDialog, TComponent)
 public:
  explicit TCommonDialog(TComponent* owner) : TComponent(owner) {}

  // True when the user confirmed. OnShow before, OnClose after.
  virtual bool Execute() = 0;
  uintptr_t Handle() const { return 0; }
  bool Ctl3D = true;
  int32_t HelpContext = 0;
  TNotifyEvent OnClose;
  TNotifyEvent OnShow;

 private:
  CV_PUBLISHED(p) {
    CV_EV(Ctl3D).Default(true);
    CV_EV(HelpContext).Default(0);
    CV_EV(OnClose);
    CV_EV(OnShow);
  }
};

// The 8-bit open dialog. FileName becomes the first chosen name and Files
// all of them; a cancelled dialog changes neither.
class TOpenDialog : public TCommonDialog {
  CV_CLASS(TOpenDialog, TCommonDialog)
 public:
  explicit TOpenDialog(TComponent* owner);
  ~TOpenDialog() override;

  bool Execute() override;
  classes::TStrings* Files() const { return files_.get(); }
  classes::TStrings* HistoryList() const { return historyList_.get(); }
  void SetHistoryList(classes::TStrings* value) { historyList_->Assign(value); }

  TFileEditStyle FileEditStyle = fsEdit;
  std::string DefaultExt;
  std::string FileName;
  std::string Filter;
  int32_t FilterIndex = 1;
  std::string InitialDir;
  TOpenOptions Options{ofHideReadOnly, ofEnableSizing};
  std::string Title;
  TCloseQueryEvent OnCanClose;
  TNotifyEvent OnFolderChange;
  TNotifyEvent OnSelectionChange;
  TNotifyEvent OnTypeChange;
  TIncludeItemEvent OnIncludeItem;

 protected:
  virtual bool IsSaveDialog() const { return false; }
  // Shows the service's file dialog for `request` and, when confirmed and
  // OnCanClose agrees, returns the chosen full names.
  bool RunFileDialog(TFileRequest& request, std::vector<WideString>& names, TFileResult& result);
  // Takes a confirmed dialog's answer: Files, FileName (the first name),
  // FilterIndex and the read-only option.
  void TakeResult(const std::vector<WideString>& names, const TFileResult& result);

 private:
  CV_PUBLISHED(p) {
    CV_EV(FileEditStyle).Default(fsEdit);
    p.Property("Files", &ThisClass::Files, nullptr).Stored(false);
    CV_PR(HistoryList);
    CV_EV(DefaultExt);
    CV_EV(FileName);
    CV_EV(Filter);
    CV_EV(FilterIndex).Default(1);
    CV_EV(InitialDir);
    CV_EV(Options).Default(TOpenOptions{ofHideReadOnly, ofEnableSizing});
    CV_EV(Title);
    CV_EV(OnCanClose);
    CV_EV(OnFolderChange);
    CV_EV(OnSelectionChange);
    CV_EV(OnTypeChange);
    CV_EV(OnIncludeItem);
  }
  std::unique_ptr<classes::TStringList> files_;
  std::unique_ptr<classes::TStringList> historyList_;
};

class TSaveDialog : public TOpenDialog {
  CV_CLASS(TSaveDialog, TOpenDialog)
 public:
  explicit TSaveDialog(TComponent* owner) : TOpenDialog(owner) {}

 protected:
  bool IsSaveDialog() const override { return true; }
};

class TColorDialog : public TCommonDialog {
  CV_CLASS(TColorDialog, TCommonDialog)
 public:
  explicit TColorDialog(TComponent* owner);
  ~TColorDialog() override;

  bool Execute() override;
  // "ColorA=FFFFFF" .. "ColorP=...": the custom colours as the class
  // library keeps them (hex $BBGGRR).
  classes::TStrings* CustomColors() const { return customColors_.get(); }
  void SetCustomColors(classes::TStrings* value) { customColors_->Assign(value); }
  TColor Color = classes::clBlack;
  TColorDialogOptions Options;

 private:
  CV_PUBLISHED(p) {
    CV_EV(Color).Type(classes::ColorTypeInfo()).Default(classes::clBlack);
    CV_PR(CustomColors);
    CV_EV(Options).Default(TColorDialogOptions{});
  }
  std::unique_ptr<classes::TStringList> customColors_;
};

class TFontDialog : public TCommonDialog {
  CV_CLASS(TFontDialog, TCommonDialog)
 public:
  explicit TFontDialog(TComponent* owner);
  ~TFontDialog() override;

  bool Execute() override;
  TFont* Font() const { return font_.get(); }
  void SetFont(TFont* value) { font_->Assign(value); }
  TFontDialogDevice Device = fdScreen;
  int32_t MinFontSize = 0;
  int32_t MaxFontSize = 0;
  TFontDialogOptions Options{fdEffects};
  TFDApplyEvent OnApply;

 private:
  CV_PUBLISHED(p) {
    CV_PR(Font);
    CV_EV(Device).Default(fdScreen);
    CV_EV(MinFontSize).Default(0);
    CV_EV(MaxFontSize).Default(0);
    CV_EV(Options).Default(TFontDialogOptions{fdEffects});
    CV_EV(OnApply);
  }
  std::unique_ptr<TFont> font_;
};

class TPrinterSetupDialog : public TCommonDialog {
  CV_CLASS(TPrinterSetupDialog, TCommonDialog)
 public:
  explicit TPrinterSetupDialog(TComponent* owner) : TCommonDialog(owner) {}
  bool Execute() override;
};

class TPrintDialog : public TCommonDialog {
  CV_CLASS(TPrintDialog, TCommonDialog)
 public:
  explicit TPrintDialog(TComponent* owner) : TCommonDialog(owner) {}

  bool Execute() override;
  int32_t Copies() const { return copies_; }
  // At least 1.
  void SetCopies(int32_t value) { copies_ = value < 1 ? 1 : value; }
  bool Collate = false;
  int32_t FromPage = 0;
  int32_t MinPage = 0;
  int32_t MaxPage = 0;
  TPrintDialogOptions Options;
  bool PrintToFile = false;
  TPrintRange PrintRange = prAllPages;
  int32_t ToPage = 0;

 private:
  CV_PUBLISHED(p) {
    CV_EV(Collate).Default(false);
    CV_PR(Copies).Default(1);
    CV_EV(FromPage).Default(0);
    CV_EV(MinPage).Default(0);
    CV_EV(MaxPage).Default(0);
    CV_EV(Options).Default(TPrintDialogOptions{});
    CV_EV(PrintToFile).Default(false);
    CV_EV(PrintRange).Default(prAllPages);
    CV_EV(ToPage).Default(0);
  }
  int32_t copies_ = 1;
};

// Execute shows the dialog; when the user asks to find (or replace), the
// options gain frFindNext (frReplace, frReplaceAll) and OnFind (OnReplace)
// fires.
class TFindDialog : public TCommonDialog {
  CV_CLASS(TFindDialog, TCommonDialog)
 public:
  explicit TFindDialog(TComponent* owner) : TCommonDialog(owner) {}

  bool Execute() override;
  void CloseDialog() { OnClose(this); }
  int32_t Left() const { return position_.X; }
  void SetLeft(int32_t value) { position_.X = value; }
  int32_t Top() const { return position_.Y; }
  void SetTop(int32_t value) { position_.Y = value; }
  classes::TPoint Position() const { return position_; }
  void SetPosition(classes::TPoint value) { position_ = value; }
  std::string FindText;
  TFindOptions Options{frDown};
  TNotifyEvent OnFind;

 protected:
  virtual bool IsReplaceDialog() const { return false; }
  virtual void DoReplace() {}
  std::string replaceText_;

 private:
  CV_PUBLISHED(p) {
    CV_EV(FindText);
    CV_EV(Options).Default(TFindOptions{frDown});
    CV_EV(OnFind);
  }
  classes::TPoint position_{-1, -1};
};

class TReplaceDialog : public TFindDialog {
  CV_CLASS(TReplaceDialog, TFindDialog)
 public:
  explicit TReplaceDialog(TComponent* owner) : TFindDialog(owner) {}

  const std::string& ReplaceText() const { return replaceText_; }
  void SetReplaceText(const std::string& value) { replaceText_ = value; }
  TNotifyEvent OnReplace;

 protected:
  bool IsReplaceDialog() const override { return true; }
  void DoReplace() override { OnReplace(this); }

 private:
  CV_PUBLISHED(p) {
    CV_PR(ReplaceText);
    CV_EV(OnReplace);
  }
};

// ---- routines ----------------------------------------------------------------------

// A form with the message, an icon-less label and one TButton per button
// (Caption from DefaultButtonCaption, ModalResult from ModalResultOf),
// owned by the application; the caller frees it.
TForm* CreateMessageDialog(const std::string& msg, TMsgDlgType dlgType, TMsgDlgButtons buttons);
// The message box through the service; the result is the modal result of
// the button chosen (mrCancel-like for the cancel button when closed).
int32_t MessageDlg(const std::string& msg, TMsgDlgType dlgType, TMsgDlgButtons buttons, int32_t helpCtx);
int32_t MessageDlgPos(const std::string& msg, TMsgDlgType dlgType, TMsgDlgButtons buttons, int32_t helpCtx,
                      int32_t x, int32_t y);
int32_t MessageDlgPosHelp(const std::string& msg, TMsgDlgType dlgType, TMsgDlgButtons buttons, int32_t helpCtx,
                          int32_t x, int32_t y, const std::string& helpFileName);
// An OK box titled with the application's title.
void ShowMessage(const std::string& msg);
void ShowMessagePos(const std::string& msg, int32_t x, int32_t y);
// The typed text, or ADefault when cancelled.
std::string InputBox(const std::string& aCaption, const std::string& aPrompt, const std::string& aDefault);
// True when confirmed; Value holds the answer then and is unchanged
// otherwise.
bool InputQuery(const std::string& aCaption, const std::string& aPrompt, std::string& value);

// The message request MessageDlg builds: title by type, captions, the
// default button (OK, else Yes, else the first) and the cancel button
// (Cancel, else No, else OK).
TMessageRequest MessageRequest(const WideString& msg, TMsgDlgType dlgType, TMsgDlgButtons buttons);

// The HTML message box of the shared base: the title, the message as HTML,
// one "&OK" button (default and cancel), the other captions "&Yes", "&No"
// and "Cancel", and the link handler.
TModalResult ShowHtmlMessageBox(const WideString& title, const WideString& message, TMsgDlgType dlgType,
                                const std::function<void(const WideString&)>& onLink);

}  // namespace controls

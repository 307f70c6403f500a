// The dialog service switch, the headless service, the file-dialog logic,
// the dialog components and the message routines.
#include "controls/Dialogs.h"

#include "controls/StdCtrls.h"

#include "rtl/SysUtils.h"

#include <cstdio>

namespace controls {

namespace {

// Answers as a user who cancels; a message box takes its default button.
class THeadlessDialogService final : public TDialogService {
 public:
  // Writes the title and text to standard error so the message is not lost, then answers with the
  // modal result of the request's default button, e.g. mrOk for mbOK.
  TModalResult ShowMessageBox(const TMessageRequest& request) override {
    std::fprintf(stderr, "%s: %s\n", rtl::Utf16ToUtf8(request.Title).c_str(), rtl::Utf16ToUtf8(request.Text).c_str());
    return ModalResultOf(request.DefaultButton);
  }
  // Each remaining dialog reports a cancel by returning false and leaves its out arguments
  // untouched, so callers keep their previous values.
  bool InputQuery(TInputRequest&) override { return false; }
  bool ExecuteFileDialog(const TFileRequest&, TFileResult&) override { return false; }
  bool ExecuteColorDialog(TColor&, std::vector<TColor>&) override { return false; }
  bool ExecuteFontDialog(TFont&) override { return false; }
  bool ExecutePrintDialog(TPrintRequest&) override { return false; }
  bool ExecutePrinterSetupDialog() override { return false; }
  bool ExecuteFindDialog(TFindRequest&) override { return false; }
  bool BrowseForFolder(TFolderRequest&) override { return false; }
};

// A function-local static, so the pointer is zero-initialised before any caller can reach it; the
// reference return lets SetDialogService assign through it.
TDialogService*& CurrentService() {
  static TDialogService* service = nullptr;
  return service;
}

bool IsSeparator(char16_t c) { return c == u'/' || c == u'\\'; }

// Runs the dialog between OnShow and OnClose.
template <class F>
bool Shown(TCommonDialog& dialog, F&& run) {
  // OnClose fires whether run confirmed or cancelled; only an exception from run skips it.
  dialog.OnShow(&dialog);
  bool result = run();
  dialog.OnClose(&dialog);
  return result;
}

}  // namespace

void SetDialogService(TDialogService* service) { CurrentService() = service; }

TDialogService& DialogService() {
  static THeadlessDialogService headless;
  // The headless instance is built on first use and answers whenever nothing is installed.
  return CurrentService() != nullptr ? *CurrentService() : headless;
}

bool DialogServiceInstalled() { return CurrentService() != nullptr; }

TModalResult ModalResultOf(TMsgDlgBtn button) {
  static constexpr TModalResult results[] = {mrYes,   mrNo, mrOk,  mrCancel,   mrAbort,   mrRetry,
                                             mrIgnore, mrAll, mrNoToAll, mrYesToAll, mrNone};
  // Indexed directly by the enum value, so the array must stay in TMsgDlgBtn order; mbHelp maps to
  // mrNone.
  return results[button];
}

const WideString& DefaultButtonCaption(TMsgDlgBtn button) {
  static const WideString captions[] = {u"&Yes",   u"&No",        u"OK",          u"Cancel",
                                        u"&Abort", u"&Retry",     u"&Ignore",     u"&All",
                                        u"N&o to All", u"Yes to &All", u"&Help"};
  return captions[button];
}

WideString MessageDialogTitle(TMsgDlgType type) {
  switch (type) {
    case mtWarning: return u"Warning";
    case mtError: return u"Error";
    case mtInformation: return u"Information";
    case mtConfirmation: return u"Confirm";
    case mtCustom: break;
  }
  // Only mtCustom reaches here; it falls out of the switch to the application's title.
  return Application().Title();
}

// ---- file-dialog logic -----------------------------------------------------------

std::vector<TFileFilter> ParseFileFilter(std::u16string_view filter) {
  std::vector<WideString> parts;
  size_t start = 0;
  // Using <= rather than < yields one more part after a trailing bar: "Text|*.txt|All|" gives
  // "Text", "*.txt", "All", "", so the All pair has empty patterns and is dropped below. An empty
  // filter gives one empty part and no pairs.
  while (start <= filter.size()) {
    size_t bar = filter.find(u'|', start);
    if (bar == std::u16string_view::npos) bar = filter.size();
    parts.emplace_back(filter.substr(start, bar - start));
    start = bar + 1;
  }
  std::vector<TFileFilter> filters;
  // Parts are read in pairs; an odd last part, a name with no patterns, is ignored.
  for (size_t i = 0; i + 1 < parts.size(); i += 2) {
    if (parts[i + 1].empty()) continue;
    filters.push_back({parts[i], parts[i + 1]});
  }
  return filters;
}

WideString DialogInitialDir(std::u16string_view initialDir) {
  WideString dir(initialDir);
  // Strips at most one trailing separator: "/home/u/" becomes "/home/u", "/a//" becomes "/a/". A
  // lone "/" is too short to be touched, and "C:\" is kept because the separator follows a colon.
  if (dir.size() > 1 && IsSeparator(dir.back())) {
    bool afterDriveColon = dir.size() >= 2 && dir[dir.size() - 2] == u':';
    if (!afterDriveColon) dir.pop_back();
  }
  return dir;
}

WideString DialogDefaultExt(std::u16string_view defaultExt, std::u16string_view fileName) {
  if (!defaultExt.empty()) return WideString(defaultExt);
  size_t dot = fileName.rfind(u'.');
  size_t separator = fileName.find_last_of(u"/\\");
  // A dot before the last separator belongs to a folder name: "dir.v1/readme" gives no extension,
  // while "a.tar.gz" gives "gz" and "name." gives an empty one.
  if (dot == std::u16string_view::npos || (separator != std::u16string_view::npos && dot < separator)) return {};
  return WideString(fileName.substr(dot + 1));
}

std::vector<WideString> ChosenFileNames(const std::vector<WideString>& items) {
  // Zero items or one item are returned as they are; the single item is already a full name.
  if (items.size() <= 1) return items;
  const WideString& folder = items.front();
  std::vector<WideString> names;
  names.reserve(items.size() - 1);
  for (size_t i = 1; i < items.size(); ++i) {
    const WideString& name = items[i];
    bool absolute = (!name.empty() && IsSeparator(name[0])) ||
                    (name.size() >= 3 && name[1] == u':' && name[2] == u'\\');
    if (absolute) {
      names.push_back(name);
    } else if (!folder.empty() && IsSeparator(folder.back())) {
      names.push_back(folder + name);
    } else {
      names.push_back(folder + u"/" + name);
    }
  }
  return names;
}

// ---- TOpenDialog -------------------------------------------------------------------

TOpenDialog::TOpenDialog(TComponent* owner)
    : TCommonDialog(owner),
      files_(std::make_unique<classes::TStringList>()),
      historyList_(std::make_unique<classes::TStringList>()) {
  files_->SetOwnedByParent();
  historyList_->SetOwnedByParent();
}

TOpenDialog::~TOpenDialog() = default;

bool TOpenDialog::RunFileDialog(TFileRequest& request, std::vector<WideString>& names, TFileResult& result) {
  request.Save = IsSaveDialog();
  request.Options = Options;
  request.FilterIndex = FilterIndex;
  // An empty Items list counts as a cancel, which guarantees TakeResult a non-empty names list.
  if (!DialogService().ExecuteFileDialog(request, result) || result.Items.empty()) return false;
  names = ChosenFileNames(result.Items);
  // OnCanClose sees the result only after confirmation and starts from true; setting it false
  // makes Execute return false, so Files and FileName stay as they were even though names is
  // already filled.
  bool canClose = true;
  OnCanClose(this, canClose);
  return canClose;
}

bool TOpenDialog::Execute() {
  return Shown(*this, [this] {
    TFileRequest request;
    request.Title = rtl::AnsiToWide(Title);
    request.InitialDir = DialogInitialDir(rtl::AnsiToWide(InitialDir));
    request.FileName = rtl::AnsiToWide(FileName);
    request.Filters = ParseFileFilter(rtl::AnsiToWide(Filter));
    // Takes its fallback extension from the converted initial FileName, not from the name the user
    // later chooses.
    request.DefaultExt = DialogDefaultExt(rtl::AnsiToWide(DefaultExt), request.FileName);
    std::vector<WideString> names;
    TFileResult result;
    if (!RunFileDialog(request, names, result)) return false;
    TakeResult(names, result);
    return true;
  });
}

void TOpenDialog::TakeResult(const std::vector<WideString>& names, const TFileResult& result) {
  // Clear and the Adds are bracketed as one update of the list.
  files_->BeginUpdate();
  files_->Clear();
  for (const WideString& name : names) files_->Add(rtl::WideToAnsi(name));
  files_->EndUpdate();
  // names is never empty here, because RunFileDialog rejected an empty result.
  FileName = rtl::WideToAnsi(names.front());
  FilterIndex = result.FilterIndex;
  // The dialog's read-only answer replaces the ofReadOnly bit in both directions.
  if (result.ReadOnly) {
    Options.Include(ofReadOnly);
  } else {
    Options.Exclude(ofReadOnly);
  }
}

// ---- the other standard dialogs ----------------------------------------------------

TColorDialog::TColorDialog(TComponent* owner)
    : TCommonDialog(owner), customColors_(std::make_unique<classes::TStringList>()) {
  customColors_->SetOwnedByParent();
}

TColorDialog::~TColorDialog() = default;

bool TColorDialog::Execute() {
  return Shown(*this, [this] {
    // CustomColors lines are "ColorA=BBGGRR" .. "ColorP=...".
    std::vector<TColor> custom(MaxCustomColors, classes::clWhite);
    // Keys run "ColorA" to "ColorP" for the sixteen slots; a missing key keeps white, and the "$"
    // prefix parses the value as hex, so "FF0000" becomes 0xFF0000.
    for (int i = 0; i < MaxCustomColors; ++i) {
      std::string key = std::string("Color") + char('A' + i);
      std::string value = customColors_->Values(key);
      if (!value.empty()) custom[size_t(i)] = rtl::StrToIntDef("$" + value, classes::clWhite);
    }
    TColor color = Color;
    // On cancel neither Color nor CustomColors is changed.
    if (!DialogService().ExecuteColorDialog(color, custom)) return false;
    Color = color;
    // Also bounded by custom.size() in case the service shrank the vector; keys past its end keep
    // their old values. Each value is written back as six hex digits.
    for (int i = 0; i < MaxCustomColors && size_t(i) < custom.size(); ++i) {
      std::string key = std::string("Color") + char('A' + i);
      customColors_->SetValues(key, rtl::IntToHex(int32_t(custom[size_t(i)]), 6));
    }
    return true;
  });
}

TFontDialog::TFontDialog(TComponent* owner) : TCommonDialog(owner), font_(std::make_unique<TFont>()) {
  font_->SetOwnedByParent();
}

TFontDialog::~TFontDialog() = default;

bool TFontDialog::Execute() {
  return Shown(*this, [this] {
    // The dialog edits a copy so that a cancel leaves the published Font untouched.
    TFont font;
    font.Assign(font_.get());
    if (!DialogService().ExecuteFontDialog(font)) return false;
    if (Options.Contains(fdLimitSize) && MaxFontSize > 0) {
      // The upper bound is raised to MinFontSize when MaxFontSize is smaller, keeping the clamp
      // range valid: min 8, max 6 forces 8; min 8, max 72 turns 100 into 72.
      font.SetSize(std::clamp(font.Size(), MinFontSize, std::max(MinFontSize, MaxFontSize)));
    }
    font_->Assign(&font);
    return true;
  });
}

bool TPrinterSetupDialog::Execute() {
  return Shown(*this, [] { return DialogService().ExecutePrinterSetupDialog(); });
}

bool TPrintDialog::Execute() {
  return Shown(*this, [this] {
    // Aggregate order must match TPrintRequest's fields: Copies, Collate, FromPage, ToPage,
    // MinPage, MaxPage, PrintRange, PrintToFile, Options. MinPage, MaxPage and Options are sent
    // but not read back.
    TPrintRequest request{copies_, Collate, FromPage, ToPage, MinPage, MaxPage, PrintRange, PrintToFile, Options};
    if (!DialogService().ExecutePrintDialog(request)) return false;
    // Goes through SetCopies so a service answer below 1 becomes 1.
    SetCopies(request.Copies);
    Collate = request.Collate;
    FromPage = request.FromPage;
    ToPage = request.ToPage;
    PrintRange = request.PrintRange;
    PrintToFile = request.PrintToFile;
    return true;
  });
}

bool TFindDialog::Execute() {
  return Shown(*this, [this] {
    TFindRequest request;
    request.Replace = IsReplaceDialog();
    request.FindText = rtl::AnsiToWide(FindText);
    request.ReplaceText = rtl::AnsiToWide(replaceText_);
    request.Options = Options;
    if (!DialogService().ExecuteFindDialog(request)) return false;
    FindText = rtl::WideToAnsi(request.FindText);
    replaceText_ = rtl::WideToAnsi(request.ReplaceText);
    // The service's options replace the component's wholesale, including the button flags it set.
    Options = request.Options;
    if (Options.Contains(frReplace) || Options.Contains(frReplaceAll)) {
      // DoReplace does nothing in TFindDialog and fires OnReplace in TReplaceDialog; any other
      // answer fires OnFind.
      DoReplace();
    } else {
      OnFind(this);
    }
    return true;
  });
}

// ---- routines ----------------------------------------------------------------------

TMessageRequest MessageRequest(const WideString& msg, TMsgDlgType dlgType, TMsgDlgButtons buttons) {
  TMessageRequest request;
  request.Title = MessageDialogTitle(dlgType);
  request.Text = msg;
  request.Type = dlgType;
  request.Buttons = buttons;
  // All eleven captions are filled, even for buttons not in the set.
  for (int b = 0; b < 11; ++b) request.Captions[size_t(b)] = DefaultButtonCaption(TMsgDlgBtn(b));
  request.DefaultButton = buttons.Contains(mbOK) ? mbOK : buttons.Contains(mbYes) ? mbYes : mbOK;
  // Runs only when neither OK nor Yes is present, and stops at the first button in enum order:
  // {mbNo, mbCancel} gives mbNo. An empty set leaves mbOK.
  for (int b = 0; b < 11 && !buttons.Contains(request.DefaultButton); ++b) {
    if (buttons.Contains(TMsgDlgBtn(b))) request.DefaultButton = TMsgDlgBtn(b);
  }
  // Falls back to mbOK even when OK is not among the buttons.
  request.CancelButton = buttons.Contains(mbCancel) ? mbCancel
                         : buttons.Contains(mbNo)   ? mbNo
                                                    : mbOK;
  return request;
}

TForm* CreateMessageDialog(const std::string& msg, TMsgDlgType dlgType, TMsgDlgButtons buttons) {
  TMessageRequest request = MessageRequest(rtl::AnsiToWide(msg), dlgType, buttons);
  auto* form = new TForm(&Application());
  form->SetBorderStyle(bsDialog);
  form->SetPosition(poScreenCenter);
  form->SetCaption(request.Title);
  auto* label = new TLabel(form);
  label->SetName(u"Message");
  label->SetParent(form);
  label->SetCaption(request.Text);
  label->SetBounds(16, 16, 300, 32);
  int32_t left = 16;
  for (int b = 0; b < 11; ++b) {
    auto btn = TMsgDlgBtn(b);
    if (!buttons.Contains(btn)) continue;
    auto* button = new TButton(form);
    // The name is the enum name without its two-letter prefix, so mbOK gives "OK".
    button->SetName(rtl::Utf8ToUtf16(GetEnumName(classes::TypeInfoOf<TMsgDlgBtn>(), b).substr(2)));
    button->SetParent(form);
    button->SetCaption(request.Captions[size_t(b)]);
    button->SetModalResult(ModalResultOf(btn));
    button->SetDefault(btn == request.DefaultButton);
    button->SetCancel(btn == request.CancelButton);
    // Buttons run left to right from x 16 in steps of 83, a width of 75 plus a gap of 8.
    button->SetBounds(left, 64, 75, 25);
    left += 83;
  }
  // The form is at least 332 wide: three buttons end at 265, giving max(273, 332) = 332.
  form->SetBounds(0, 0, std::max(left + 8, 332), 120);
  return form;
}

int32_t MessageDlgPosHelp(const std::string& msg, TMsgDlgType dlgType, TMsgDlgButtons buttons, int32_t,
                          int32_t x, int32_t y, const std::string&) {
  TMessageRequest request = MessageRequest(rtl::AnsiToWide(msg), dlgType, buttons);
  // A position of -1 asks the service to centre the box.
  request.X = x;
  request.Y = y;
  return DialogService().ShowMessageBox(request);
}

int32_t MessageDlgPos(const std::string& msg, TMsgDlgType dlgType, TMsgDlgButtons buttons, int32_t helpCtx,
                      int32_t x, int32_t y) {
  return MessageDlgPosHelp(msg, dlgType, buttons, helpCtx, x, y, {});
}

int32_t MessageDlg(const std::string& msg, TMsgDlgType dlgType, TMsgDlgButtons buttons, int32_t helpCtx) {
  // Passes -1, -1 so the box is centred.
  return MessageDlgPosHelp(msg, dlgType, buttons, helpCtx, -1, -1, {});
}

void ShowMessagePos(const std::string& msg, int32_t x, int32_t y) {
  // mtCustom makes the title the application's title; the chosen button is discarded.
  TMessageRequest request = MessageRequest(rtl::AnsiToWide(msg), mtCustom, TMsgDlgButtons{mbOK});
  request.X = x;
  request.Y = y;
  DialogService().ShowMessageBox(request);
}

void ShowMessage(const std::string& msg) { ShowMessagePos(msg, -1, -1); }

bool InputQuery(const std::string& aCaption, const std::string& aPrompt, std::string& value) {
  TInputRequest request{rtl::AnsiToWide(aCaption), rtl::AnsiToWide(aPrompt), rtl::AnsiToWide(value)};
  if (!DialogService().InputQuery(request)) return false;
  // value is written only after confirmation; on cancel the caller's string is unchanged.
  value = rtl::WideToAnsi(request.Value);
  return true;
}

std::string InputBox(const std::string& aCaption, const std::string& aPrompt, const std::string& aDefault) {
  std::string value = aDefault;
  // The result is ignored because a cancel already leaves value at aDefault.
  InputQuery(aCaption, aPrompt, value);
  return value;
}

TModalResult ShowHtmlMessageBox(const WideString& title, const WideString& message, TMsgDlgType dlgType,
                                const std::function<void(const WideString&)>& onLink) {
  TMessageRequest request = MessageRequest(message, dlgType, TMsgDlgButtons{mbOK});
  request.Title = title;
  request.Html = true;
  // Overrides four of the captions MessageRequest filled, giving OK an accelerator that the plain
  // message box lacks.
  request.Captions[mbYes] = u"&Yes";
  request.Captions[mbNo] = u"&No";
  request.Captions[mbOK] = u"&OK";
  request.Captions[mbCancel] = u"Cancel";
  request.DefaultButton = mbOK;
  // OK is both the default and the cancel button, so closing the box answers as OK.
  request.CancelButton = mbOK;
  request.OnLink = onLink;
  return DialogService().ShowMessageBox(request);
}

}  // namespace controls

CV_CLASS_INFO(controls::TCommonDialog)
CV_CLASS_INFO(controls::TOpenDialog)
CV_CLASS_INFO(controls::TSaveDialog)
CV_CLASS_INFO(controls::TColorDialog)
CV_CLASS_INFO(controls::TFontDialog)
CV_CLASS_INFO(controls::TPrinterSetupDialog)
CV_CLASS_INFO(controls::TPrintDialog)
CV_CLASS_INFO(controls::TFindDialog)
CV_CLASS_INFO(controls::TReplaceDialog)

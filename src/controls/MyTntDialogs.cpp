// The wide dialogs' Execute and their two-sided properties.
#include "controls/MyTntDialogs.h"

namespace controls {

TTntOpenDialog::TTntOpenDialog(TComponent* owner)
    : TOpenDialog(owner), files_(std::make_unique<classes::TLMDWideStringList>()) {
  files_->SetOwnedByParent();
}

TTntOpenDialog::~TTntOpenDialog() = default;

void TTntOpenDialog::SetWideDefaultExt(const WideString& value) {
  defaultExt_ = value;
  // Writes the base's 8-bit field too, converted by WideToAnsi, so code reading the 8-bit property
  // sees the same value.
  DefaultExt = rtl::WideToAnsi(value);
}
void TTntOpenDialog::SetWideFileName(const WideString& value) {
  fileName_ = value;
  FileName = rtl::WideToAnsi(value);
}
void TTntOpenDialog::SetWideFilter(const WideString& value) {
  filter_ = value;
  Filter = rtl::WideToAnsi(value);
}
void TTntOpenDialog::SetWideInitialDir(const WideString& value) {
  initialDir_ = value;
  InitialDir = rtl::WideToAnsi(value);
}
void TTntOpenDialog::SetWideTitle(const WideString& value) {
  title_ = value;
  Title = rtl::WideToAnsi(value);
}

bool TTntOpenDialog::Execute() {
  // OnShow fires before the request is built, so a handler may still change Title, Filter,
  // InitialDir, FileName or DefaultExt.
  OnShow(this);
  TFileRequest request;
  request.Title = title_;
  request.InitialDir = DialogInitialDir(initialDir_);
  request.FileName = fileName_;
  request.Filters = ParseFileFilter(filter_);
  request.DefaultExt = DialogDefaultExt(defaultExt_, fileName_);
  std::vector<WideString> names;
  TFileResult result;
  // Fills names with the chosen files and result with the remaining dialog output only when it
  // returns true.
  bool confirmed = RunFileDialog(request, names, result);
  if (confirmed) {
    // Only a confirmed dialog touches the stored results; after a cancel, Files and FileName keep
    // their earlier values.
    TakeResult(names, result);
    // Brackets the refill so the list is cleared and refilled in one update.
    files_->BeginUpdate();
    files_->Clear();
    for (const WideString& name : names) files_->Add(name);
    files_->EndUpdate();
    // FileName becomes the first chosen name.
    fileName_ = names.front();
  }
  // OnClose fires whether the user confirmed or cancelled.
  OnClose(this);
  return confirmed;
}

}  // namespace controls

CV_CLASS_INFO(controls::TTntOpenDialog)
CV_CLASS_INFO(controls::TTntSaveDialog)

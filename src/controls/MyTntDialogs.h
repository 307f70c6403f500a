// The wide-string open and save dialogs. Each wide property is held beside
// the 8-bit one of the base class (setting either side sets both), and
// Files is a wide list of the chosen names, which the base's 8-bit Files
// receives as well. The file-dialog logic (filter, initial folder, default
// extension, multiple selection) is Dialogs.h's.
#pragma once

#include "controls/Dialogs.h"

namespace controls {

class TTntOpenDialog : public TOpenDialog {
  CV_CLASS(TTntOpenDialog, TOpenDialog)
 public:
  explicit TTntOpenDialog(TComponent* owner);
  ~TTntOpenDialog() override;

  // True when confirmed; a cancelled dialog leaves FileName and Files.
  bool Execute() override;

  classes::TLMDWideStrings* WideFiles() const { return files_.get(); }
  const WideString& WideDefaultExt() const { return defaultExt_; }
  void SetWideDefaultExt(const WideString& value);
  const WideString& WideFileName() const { return fileName_; }
  void SetWideFileName(const WideString& value);
  const WideString& WideFilter() const { return filter_; }
  void SetWideFilter(const WideString& value);
  const WideString& WideInitialDir() const { return initialDir_; }
  void SetWideInitialDir(const WideString& value);
  const WideString& WideTitle() const { return title_; }
  void SetWideTitle(const WideString& value);

 private:
  CV_PUBLISHED(p) {
    p.Property("Files", &ThisClass::WideFiles, nullptr).Stored(false);
    p.Property("DefaultExt", &ThisClass::WideDefaultExt, &ThisClass::SetWideDefaultExt);
    p.Property("FileName", &ThisClass::WideFileName, &ThisClass::SetWideFileName);
    p.Property("Filter", &ThisClass::WideFilter, &ThisClass::SetWideFilter);
    p.Property("InitialDir", &ThisClass::WideInitialDir, &ThisClass::SetWideInitialDir);
    p.Property("Title", &ThisClass::WideTitle, &ThisClass::SetWideTitle);
  }
  std::unique_ptr<classes::TLMDWideStringList> files_;
  WideString defaultExt_;
  WideString fileName_;
  WideString filter_;
  WideString initialDir_;
  WideString title_;
};

class TTntSaveDialog : public TTntOpenDialog {
  CV_CLASS(TTntSaveDialog, TTntOpenDialog)
 public:
  explicit TTntSaveDialog(TComponent* owner) : TTntOpenDialog(owner) {}

 protected:
  bool IsSaveDialog() const override { return true; }
};

}  // namespace controls

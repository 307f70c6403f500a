// The folder-browse dialog component: picks a folder, a computer of the
// network or a printer through the dialog service, with wide paths.
#pragma once

#include "controls/Dialogs.h"

namespace controls {

class TSelectDirectory : public TCommonDialog {
  CV_CLASS(TSelectDirectory, TCommonDialog)
 public:
  explicit TSelectDirectory(TComponent* owner) : TCommonDialog(owner) {}

  // True when the user chose an item. A non-empty InitialDir first becomes
  // Directory with a trailing "/" added when missing, so Directory holds it
  // even when the user cancels; a chosen item then replaces it (a folder's
  // or printer's path, a computer's name). Whatever the service raises is
  // swallowed and the result reached so far returned.
  bool Execute() override;

  const WideString& Directory() const { return directory_; }
  const WideString& InitialDir() const { return initialDir_; }
  void SetInitialDir(const WideString& value) { initialDir_ = value; }
  const WideString& Title() const { return title_; }
  void SetTitle(const WideString& value) { title_ = value; }
  bool OnlyComputers() const { return onlyComputers_; }
  void SetOnlyComputers(bool value) { onlyComputers_ = value; }
  // Only with OnlyComputers: browse for a printer instead of a computer.
  bool ShowPrinters() const { return showPrinters_; }
  void SetShowPrinters(bool value) { showPrinters_ = value; }

 private:
  CV_PUBLISHED(p) {
    p.Property("Directory", &ThisClass::Directory, nullptr).Stored(false);
    CV_PR(InitialDir);
    CV_PR(Title);
    CV_PR(OnlyComputers).Default(false);
    CV_PR(ShowPrinters).Default(false);
  }
  WideString directory_;
  WideString initialDir_;
  WideString title_;
  bool onlyComputers_ = false;
  bool showPrinters_ = false;
};

}  // namespace controls

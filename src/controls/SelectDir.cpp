// TSelectDirectory's Execute.
#include "controls/SelectDir.h"

namespace controls {

bool TSelectDirectory::Execute() {
  TFolderRequest request;
  request.Title = title_;
  request.Mode = !onlyComputers_ ? TBrowseMode::Folders
                 : showPrinters_ ? TBrowseMode::Printers
                                 : TBrowseMode::Computers;
  if (!initialDir_.empty()) {
    directory_ = initialDir_;
    if (directory_.back() != u'/' && directory_.back() != u'\\') directory_ += u'/';
    request.InitialDir = initialDir_;
  }
  bool chosen = false;
  try {
    OnShow(this);
    if (DialogService().BrowseForFolder(request)) {
      chosen = true;
      directory_ = request.Result;
    }
    OnClose(this);
  } catch (...) {
    // The browse dialog's failures never reach the script; it sees the
    // result reached so far.
  }
  return chosen;
}

}  // namespace controls

CV_CLASS_INFO(controls::TSelectDirectory)

// The dialog service over Qt's dialogs. Printing dialogs are small dialogs
// of our own (copies, page range, collate, print to file), since the
// printers themselves are the platform layer's; network computers and
// printers, which Linux offers no browser for, are asked for by name.
#pragma once

#include "controls/Dialogs.h"

namespace controls::qt {

class QtDialogService final : public TDialogService {
 public:
  TModalResult ShowMessageBox(const TMessageRequest& request) override;
  bool InputQuery(TInputRequest& request) override;
  bool ExecuteFileDialog(const TFileRequest& request, TFileResult& result) override;
  bool ExecuteColorDialog(TColor& color, std::vector<TColor>& customColors) override;
  bool ExecuteFontDialog(TFont& font) override;
  bool ExecutePrintDialog(TPrintRequest& request) override;
  bool ExecutePrinterSetupDialog() override;
  bool ExecuteFindDialog(TFindRequest& request) override;
  bool BrowseForFolder(TFolderRequest& request) override;
};

}  // namespace controls::qt

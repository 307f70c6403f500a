// A scripted dialog service for tests: installed for its lifetime, it
// answers each kind of dialog as the test scripted it and remembers what it
// was asked.
#pragma once

#include "controls/Dialogs.h"

#include <stdexcept>
#include <vector>

namespace controls {

// Each override either records its request in the matching vector below or leaves no trace, and
// answers from the public fields, so a test sets those fields before the code under test runs and
// reads the vectors afterwards.
class FakeDialogService : public TDialogService {
 public:
  // Construction installs this object as the dialog service and destruction sets the service to
  // null, so nesting two instances leaves no service once the inner one dies.
  FakeDialogService() { SetDialogService(this); }
  ~FakeDialogService() override { SetDialogService(nullptr); }

  TModalResult ShowMessageBox(const TMessageRequest& request) override {
    messages.push_back(request);
    return messageAnswer;
  }
  bool InputQuery(TInputRequest& request) override {
    inputs.push_back(request);
    // When refused, the request is still recorded and its Value keeps what it had.
    if (!confirm) return false;
    request.Value = typed;
    return true;
  }
  bool ExecuteFileDialog(const TFileRequest& request, TFileResult& result) override {
    fileRequests.push_back(request);
    if (!confirm) return false;
    result = fileAnswer;
    return true;
  }
  bool ExecuteColorDialog(TColor& color, std::vector<TColor>&) override {
    // Accepting always yields red; the custom colour list is never touched.
    if (confirm) color = classes::clRed;
    return confirm;
  }
  bool ExecuteFontDialog(TFont&) override { return confirm; }
  bool ExecutePrintDialog(TPrintRequest&) override { return confirm; }
  bool ExecutePrinterSetupDialog() override { return confirm; }
  bool ExecuteFindDialog(TFindRequest& request) override {
    // frFindNext is added whether or not the dialog is confirmed.
    request.Options.Include(frFindNext);
    return confirm;
  }
  bool BrowseForFolder(TFolderRequest& request) override {
    folderRequests.push_back(request);
    // Recording comes before the throw, so a test can see the request reached the service even
    // when the call raised.
    if (throwOnBrowse) throw std::runtime_error("shell failed");
    if (!confirm) return false;
    request.Result = folderAnswer;
    return true;
  }

  // confirm answers every query, file, folder and Execute call; message boxes ignore it and return
  // messageAnswer.
  bool confirm = true;
  bool throwOnBrowse = false;
  TModalResult messageAnswer = mrOk;
  rtl::WideString typed;
  TFileResult fileAnswer;
  rtl::WideString folderAnswer;
  std::vector<TMessageRequest> messages;
  std::vector<TInputRequest> inputs;
  std::vector<TFileRequest> fileRequests;
  std::vector<TFolderRequest> folderRequests;
};

}  // namespace controls

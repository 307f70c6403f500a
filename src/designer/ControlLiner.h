// TControlLiner: the script lines that belong to one designed control: empty
// event procedures and the lines that attach them to the control's events,
// used by "Gen Form script". Which events a control gets depends only on its
// class name (upper-cased), so the same form always gives the same script:
//
//   class name                                 events, in this order
//   TLABEL                                     OnClick, OnDblClick
//   TELPOPUPBUTTON, TELCHECKBOX                OnClick
//   TELMEMO, TELEDIT, TELCOMBOBOX              OnChange, OnClick, OnDblClick,
//                                              OnKeyDown, OnKeyUp, OnKeyPress
//   TELSPINEDIT, TELFLOATSPINEDIT              as TELEDIT, then OnUpClick,
//                                              OnDownClick
//   any other                                  none
#pragma once

#include "classes/Classes.h"
#include "rtl/Text.h"

#include <string_view>
#include <vector>

namespace designer {

// The events of a control class, by its name (compared upper-cased).
const std::vector<std::u16string_view>& LinerEvents(std::u16string_view className);

class TControlLiner {
 public:
  TControlLiner() = default;
  explicit TControlLiner(classes::TComponent* control) { SetControl(control); }

  // Binds the control and generates its lines from its current name and
  // class; a later rename keeps the old lines until SetControl runs again.
  void SetControl(classes::TComponent* control);
  classes::TComponent* Control() const { return control_; }
  // The control's name when the lines were made.
  const rtl::WideString& Name() const { return name_; }

  // "procedure <N><E> (Sender: TObject);", "begin", "", "end;" per event
  // (the key events with their own parameter lists).
  const std::vector<rtl::WideString>& HandlerLines() const { return handlerLines_; }
  // "  <N>.<E>:= @<N><E>;" per event.
  const std::vector<rtl::WideString>& AssignmentLines() const { return assignmentLines_; }

 private:
  classes::TComponent* control_ = nullptr;  // Not owned.
  rtl::WideString name_;
  std::vector<rtl::WideString> handlerLines_;
  std::vector<rtl::WideString> assignmentLines_;
};

}  // namespace designer

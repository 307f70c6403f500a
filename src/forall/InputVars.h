// InputVars: values a task asks its user for. A script declares fields
// ("InputVar"), shows them in the user-interface program's dialog
// ("ShowInputVars"), reads the answers ("GetInputVarRes") and forgets them
// ("ClearInputVars"); fields are kept per task execution GUID. TVarField is
// also the "WF" element of a task's input-variable settings.
//
// The exchange with the user-interface program:
//   fields file  a binary-form XML document, root "CorvantaVars" (TaskHash =
//                0), one "WF" per field of the run, in declaration order;
//   values file  written by the program: an XML document (binary or text)
//                whose root carries "Result" ("OK" or "Cancel", absent = OK)
//                and one child per field, in order, with "Value";
//   reply event  "<product>Vars{GUID}", auto-reset, no session prefix.
// Both files are new temporary files of the data folder, readable by the
// user only. The program is started with an argument vector: "/input",
// fields file, values file, event name, task name.
//
// The caller waits until the event is signalled or the program ends,
// whichever comes first: a program that crashed before answering would
// otherwise hold the task forever. Ending without an answer counts as an
// answer without values.
#pragma once

#include "forall/XmlDocument.h"
#include "rtl/Clock.h"
#include "rtl/StringList.h"
#include "rtl/Text.h"
#include "rtl/Variant.h"

#include <cstdint>

namespace forall {

using rtl::WideString;

struct TVarField {
  WideString VarName;
  WideString Caption;
  WideString DataType;  // a variable type name
  rtl::Variant DefaultValue;
  int32_t InputSize = 0;
  bool AllowWeb = false;
  bool AllowTime = false;
  bool IsDropDown = false;
  bool IsFolder = false;
  bool IsFile = false;
  WideString FileMasks;
  bool IsMultiline = false;
  bool ListOfFiles = false;
  std::vector<WideString> DropDownValues;
  WideString TaskExecGuid;  // not stored
  WideString Result;        // the answer; not stored

  void LoadFromXml(const XmlElement& wf);
  // Appends a "WF" element to parent, attributes in the order of the table.
  void SaveToXml(XmlElement& parent) const;
};

// Declares one field of a run. tp is a variable type code; dropDownVals is
// split into lines.
void InputVar(const WideString& caption, int32_t tp, const rtl::Variant& defaultValue, bool isDropDown,
              const WideString& dropDownVals, bool isFolder, bool isFile, const WideString& fileMasks,
              bool allowTime, bool isMultiline, bool listOfFiles, const WideString& taskExecGuid);
// False when the user cancelled, true otherwise. Raises rtl::EOSError with
// the system's text when the reply event cannot be made.
bool ShowInputVars(const WideString& taskExecGuid, const WideString& taskName,
                   rtl::Clock& clock = rtl::SystemClock());
WideString GetInputVarRes(const WideString& taskExecGuid, int32_t index);
void ClearInputVars(const WideString& taskExecGuid);
// The declared fields of a run, in order (copies).
std::vector<TVarField> InputVarsOf(const WideString& taskExecGuid);

}  // namespace forall

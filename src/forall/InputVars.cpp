/*
 * Collects input fields per run, keyed by the task-execution GUID, in a mutex-guarded map. A
 * separate UI program gets them through temporary XML files, and its answers are read back into
 * each field's Result. InputVar declares a field. ShowInputVars writes the run's fields to a file,
 * starts "CorvanUI.exe" with both file names and a named event, waits for the event or the child's
 * exit, then reads the values file. GetInputVarRes and InputVarsOf read the results, and
 * ClearInputVars drops the run.
 */
#include "forall/InputVars.h"

#include "forall/BinaryXml.h"
#include "forall/FileRoutines.h"
#include "forall/GeneralLogHook.h"
#include "forall/ProductInfo.h"
#include "forall/VarManager.h"
#include "platform/ChildProcess.h"
#include "platform/Guid.h"
#include "platform/NamedObjects.h"
#include "rtl/ErrorCodes.h"
#include "rtl/Exceptions.h"

#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace forall {

namespace {

// Declared fields by run, each run's in declaration order.
std::mutex gMutex;
// A run's vector is in declaration order, which is also the position ReadAnswers matches answers
// by.
std::unordered_map<WideString, std::vector<std::unique_ptr<TVarField>>> gFields;

// Joins with CRLF and no trailing separator: {"a","b"} gives "a\r\nb"; an empty vector gives the
// empty text.
WideString JoinLines(const std::vector<WideString>& lines) {
  WideString out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out += u"\r\n";
    out += lines[i];
  }
  return out;
}

// Line breaks are split as TWideStringList::SetText splits them.
std::vector<WideString> SplitLines(const WideString& text) {
  rtl::TWideStringList list;
  list.SetText(text);
  std::vector<WideString> out;
  for (int i = 0; i < list.Count(); ++i) out.push_back(list.Strings(i));
  return out;
}

// An empty name, one that could not be created, is skipped; the unlink result is ignored, so a
// file already gone is no error.
void RemoveFile(const WideString& name) {
  if (!name.empty()) ::unlink(rtl::Utf16ToUtf8(name).c_str());
}

// Reads the answers into the run's fields; false for "Cancel". Any failure
// while reading counts as an answer without values.
bool ReadAnswers(const WideString& valuesFile, const WideString& guid) {
  XmlDocument doc;
  try {
    if (!LoadXmlFromFile(valuesFile, doc)) return true;
  } catch (const rtl::Exception&) {
    return true;
  }
  XmlElement* root = doc.DocumentElement();
  if (!root) return true;
  // A missing Result attribute counts as "OK"; only the exact text "Cancel" cancels.
  if (root->GetAttr(u"Result", u"OK") == u"Cancel") return false;
  std::vector<XmlElement*> children = root->ChildElements();
  std::lock_guard<std::mutex> lock(gMutex);
  auto it = gFields.find(guid);
  if (it == gFields.end()) return true;
  // Answers are matched by position, not by VarName: the k-th child fills the k-th declared field,
  // and surplus children or fields are ignored; a run cleared meanwhile leaves nothing to fill.
  for (size_t k = 0; k < it->second.size() && k < children.size(); ++k)
    it->second[k]->Result = children[k]->GetAttr(u"Value");
  return true;
}

}  // namespace

// Absent attributes leave DataType and the flags as they were, while VarName, Caption,
// DefaultValue (to empty), InputSize (to 0) and DropDownValues are always overwritten.
void TVarField::LoadFromXml(const XmlElement& wf) {
  VarName = wf.GetAttr(u"VarName");
  Caption = wf.GetAttr(u"Caption");
  if (wf.HasAttr(u"DataType")) DataType = wf.GetAttr(u"DataType");
  DefaultValue = WideString();
  if (wf.HasAttr(u"DefaultValue")) DefaultValue = wf.GetAttr(u"DefaultValue");
  // The older form kept only string (0, 1) or Boolean (anything else).
  if (wf.HasAttr(u"FieldType")) DataType = wf.GetIntAttr(u"FieldType") <= 1 && wf.GetIntAttr(u"FieldType") >= 0
                                                ? u"STRING"
                                                : u"BOOLEAN";
  InputSize = wf.GetIntAttr(u"InputSize", 0);
  DropDownValues = SplitLines(wf.GetAttr(u"DD"));
  if (wf.HasAttr(u"AllowWeb")) AllowWeb = wf.GetIntAttr(u"AllowWeb") != 0;
  if (wf.HasAttr(u"AllowTime")) AllowTime = wf.GetIntAttr(u"AllowTime") != 0;
  if (wf.HasAttr(u"IsDropDown")) IsDropDown = wf.GetIntAttr(u"IsDropDown") != 0;
  if (wf.HasAttr(u"IsFolder")) IsFolder = wf.GetIntAttr(u"IsFolder") != 0;
  if (wf.HasAttr(u"IsFile")) IsFile = wf.GetIntAttr(u"IsFile") != 0;
  if (wf.HasAttr(u"FileMasks")) FileMasks = wf.GetAttr(u"FileMasks");
  if (wf.HasAttr(u"IsMultiline")) IsMultiline = wf.GetIntAttr(u"IsMultiline") != 0;
  if (wf.HasAttr(u"ListOfFiles")) ListOfFiles = wf.GetIntAttr(u"ListOfFiles") != 0;
}

// Every attribute is written, flags as integers; a null DefaultValue is stored as the empty text
// and the drop-down values as one CRLF-joined "DD" attribute.
void TVarField::SaveToXml(XmlElement& parent) const {
  XmlElement& wf = parent.AppendElement(u"WF");
  wf.SetAttr(u"VarName", VarName);
  wf.SetAttr(u"Caption", Caption);
  wf.SetAttr(u"DataType", DataType);
  wf.SetAttr(u"DefaultValue", DefaultValue.IsNull() ? WideString() : DefaultValue.ToWide());
  wf.SetIntAttr(u"InputSize", InputSize);
  wf.SetIntAttr(u"AllowWeb", AllowWeb);
  wf.SetIntAttr(u"AllowTime", AllowTime);
  wf.SetIntAttr(u"IsDropDown", IsDropDown);
  wf.SetIntAttr(u"IsFolder", IsFolder);
  wf.SetIntAttr(u"IsFile", IsFile);
  wf.SetAttr(u"FileMasks", FileMasks);
  wf.SetIntAttr(u"IsMultiline", IsMultiline);
  wf.SetIntAttr(u"ListOfFiles", ListOfFiles);
  wf.SetAttr(u"DD", JoinLines(DropDownValues));
}

// The field's index for GetInputVarRes is the number of fields its run declared before it; VarName
// is left unset.
void InputVar(const WideString& caption, int32_t tp, const rtl::Variant& defaultValue, bool isDropDown,
              const WideString& dropDownVals, bool isFolder, bool isFile, const WideString& fileMasks,
              bool allowTime, bool isMultiline, bool listOfFiles, const WideString& taskExecGuid) {
  auto f = std::make_unique<TVarField>();
  f->Caption = caption;
  f->DataType = VarTypeToName(tp);
  f->DefaultValue = defaultValue;
  f->IsDropDown = isDropDown;
  f->DropDownValues = SplitLines(dropDownVals);
  f->IsFolder = isFolder;
  f->IsFile = isFile;
  f->FileMasks = fileMasks;
  f->AllowTime = allowTime;
  f->IsMultiline = isMultiline;
  f->ListOfFiles = listOfFiles;
  f->TaskExecGuid = taskExecGuid;
  std::lock_guard<std::mutex> lock(gMutex);
  gFields[taskExecGuid].push_back(std::move(f));
}

bool ShowInputVars(const WideString& taskExecGuid, const WideString& taskName, rtl::Clock& clock) {
  const WideString dataDir = GetOwnDir();
  const WideString product = rtl::AnsiToWide(ProductName);
  XmlDocument doc = XmlDocument::Create(product + u"Vars");
  doc.DocumentElement()->SetIntAttr(u"TaskHash", 0);
  {
    std::lock_guard<std::mutex> lock(gMutex);
    auto it = gFields.find(taskExecGuid);
    if (it != gFields.end())
      for (const auto& f : it->second) f->SaveToXml(*doc.DocumentElement());
  }
  // Both names are created as empty files; Cleanup, declared before the check below, removes them
  // on every exit, including the throws.
  const WideString fieldsFile = WideGetTempFileName(dataDir, product + u"Vars");
  const WideString valuesFile = WideGetTempFileName(dataDir, product + u"Values");
  struct Cleanup {
    WideString a, b;
    ~Cleanup() {
      RemoveFile(a);
      RemoveFile(b);
    }
  } cleanup{fieldsFile, valuesFile};
  // An empty name means creation failed; its last error becomes the EOSError.
  if (fieldsFile.empty() || valuesFile.empty()) {
    unsigned code = rtl::GetLastError();
    throw rtl::EOSError(rtl::SysErrorMessage(code), code);
  }
  SaveXmlToFile(doc, fieldsFile);
  // The program writes the values file itself; an empty one left there
  // would read as an answer.
  RemoveFile(valuesFile);

  // A fresh GUID gives each call its own event name, so one prompt's signal cannot end another's
  // wait.
  const WideString eventName = product + u"Vars" + rtl::AnsiToWide(platform::NewGuidText());
  auto event = platform::NamedEvent::CreateOrOpen(eventName, false, false);
  if (!event) {
    unsigned code = rtl::GetLastError();
    throw rtl::EOSError(rtl::SysErrorMessage(code), code);
  }
  // Unlinks the event's name on every exit from here on.
  struct EventCleanup {
    platform::NamedEvent& e;
    ~EventCleanup() { e.Unlink(); }
  } eventCleanup{*event};

  const std::string program = rtl::Utf16ToUtf8(GetProgramDir()) + "CorvanUI.exe";
  pid_t pid = platform::StartChild(program, {"/input", rtl::Utf16ToUtf8(fieldsFile), rtl::Utf16ToUtf8(valuesFile),
                                             rtl::Utf16ToUtf8(eventName), rtl::Utf16ToUtf8(taskName)});
  // A failed start is logged and returns true, so the task goes on with its fields' current
  // results.
  if (pid < 0) {
    unsigned code = rtl::ErrnoToWinError(errno);
    WriteGeneralLogEntry(u"ShellExecExW error",
                         rtl::Utf8ToUtf16(program + ": " + rtl::SysErrorMessage(code)));
    return true;
  }
  bool exited = false;
  // Waits with no time limit until the event is signalled or the check finds the child exited;
  // exited records which ended the wait.
  event->Wait(platform::kInfinite, clock, [&] { return exited = platform::ChildExited(pid); });
  // When the event ended the wait, the child may still run; it is reaped in the background rather
  // than waited for here.
  if (!exited) platform::ReapInBackground(pid);
  return ReadAnswers(valuesFile, taskExecGuid);
}

WideString GetInputVarRes(const WideString& taskExecGuid, int32_t index) {
  std::lock_guard<std::mutex> lock(gMutex);
  auto it = gFields.find(taskExecGuid);
  // An unknown run or an index outside 0..count-1 gives the empty text rather than raising.
  if (it == gFields.end() || index < 0 || size_t(index) >= it->second.size()) return u"";
  return it->second[size_t(index)]->Result;
}

void ClearInputVars(const WideString& taskExecGuid) {
  std::lock_guard<std::mutex> lock(gMutex);
  gFields.erase(taskExecGuid);
}

// Copies are taken under the lock, so the caller can use them after the run is cleared.
std::vector<TVarField> InputVarsOf(const WideString& taskExecGuid) {
  std::lock_guard<std::mutex> lock(gMutex);
  std::vector<TVarField> out;
  auto it = gFields.find(taskExecGuid);
  if (it != gFields.end())
    for (const auto& f : it->second) out.push_back(*f);
  return out;
}

}  // namespace forall

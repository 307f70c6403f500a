// Section files built by hand for the engine tests, and the action types
// they refer to.
#pragma once

#include "engine/ActionRegistry.h"
#include "forall/BinaryXml.h"
#include "forall/XmlDocument.h"

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

namespace fixtures {

using Attrs = std::initializer_list<std::pair<const char16_t*, rtl::Variant>>;

// Applies the pairs in list order through SetAttrValue, so a name given twice ends with its later
// value, and an empty list leaves the element untouched.
inline void SetAttrs(forall::XmlElement& e, Attrs attrs) {
  for (const auto& [name, value] : attrs) e.SetAttrValue(name, value);
}

// A document with root "Corvanta"; version null leaves "Version" out.
inline forall::XmlDocument SectionDoc(const char16_t* version, const char16_t* sectionName) {
  // The root is created first and the two attributes are added afterwards. Each is added only when
  // its pointer is non-null, so a null sectionName also leaves "SectionName" out.
  forall::XmlDocument doc = forall::XmlDocument::Create(u"Corvanta");
  if (version) doc.DocumentElement()->SetAttr(u"Version", version);
  if (sectionName) doc.DocumentElement()->SetAttr(u"SectionName", sectionName);
  return doc;
}

// Appends a Task element under the document's root element. The reference is returned so callers
// can append Action elements inside it.
inline forall::XmlElement& AddTask(forall::XmlDocument& doc, Attrs attrs) {
  forall::XmlElement& t = doc.DocumentElement()->AppendElement(u"Task");
  SetAttrs(t, attrs);
  return t;
}

// One field row of an action: its name, its type text and, for inputs only, the value written to
// the Var attribute. Only the pointers are held, so the strings must outlive the AddAction call.
struct Field {
  const char16_t* name;
  const char16_t* type;
  const char16_t* value;
};

// Writes the Action's children in a fixed order. First comes a Type element named TInputRec and
// one Field per input with Name, Type and Var. Then come a Type element named TResultRec and one
// Field per result with Name and Type only. Every action is marked Checked. With no results, the
// TResultRec Type element is still written after the inputs.
inline forall::XmlElement& AddAction(forall::XmlElement& parent, const char16_t* name, const char16_t* plugin,
                                     int num, std::initializer_list<Field> inputs,
                                     std::initializer_list<Field> results = {}) {
  forall::XmlElement& a = parent.AppendElement(u"Action");
  a.SetAttr(u"Name", name);
  a.SetAttr(u"Plugin", plugin);
  a.SetIntAttr(u"Num", num);
  a.SetBoolAttr(u"Checked", true);
  // Fields after this marker are the inputs. Fields after the TResultRec marker below are the
  // results.
  a.AppendElement(u"Type").SetAttr(u"Name", u"TInputRec");
  for (const Field& f : inputs) {
    forall::XmlElement& e = a.AppendElement(u"Field");
    e.SetAttr(u"Name", f.name);
    e.SetAttr(u"Type", f.type);
    e.SetAttr(u"Var", f.value);
  }
  a.AppendElement(u"Type").SetAttr(u"Name", u"TResultRec");
  for (const Field& f : results) {
    forall::XmlElement& e = a.AppendElement(u"Field");
    e.SetAttr(u"Name", f.name);
    e.SetAttr(u"Type", f.type);
  }
  return a;
}

// The UTF-8 path is converted to UTF-16 because SaveXmlToFile takes the wide form.
inline void Save(const forall::XmlDocument& doc, const std::string& path) {
  forall::SaveXmlToFile(doc, rtl::Utf8ToUtf16(path));
}

// Action types with real run functions: each returns Success and echoes an
// input into a result, so scripts made from them compile and run.
inline std::unique_ptr<engine::TActionRegistry> FixtureRegistry() {
  using engine::TActionRegistryBuilder;
  // Builds six action types. Only Ping sits inside the folder opened by Folder and closed by
  // EndFolder. The Input and Result calls after each Action list that type's fields. Ping's run
  // function sets Success only for a non-empty host and sets Time to Count × 1.5, so a Count of 3
  // gives 4.5. It also echoes Host into Reply. InputVar's run function passes the run's
  // TASK_EXEC_GUID to InputVar. Two script variables follow: CURRENT_USER with true and COUNTER
  // with false.
  return TActionRegistryBuilder()
      .Headers("{ first header }", "{ second header }")
      .Folder(u"Network")
      .Action("Network", "Ping", u"Ping",
              "function RunPing(R: TPingRec): TPingResult; begin Result.Success := R.Host <> ''; "
              "Result.Time := R.Count * 1.5; Result.Reply := R.Host; end;")
      .Input(u"Host", u"STRING", rtl::Variant(u"localhost"))
      .Input(u"Count", u"INTEGER", rtl::Variant(int32_t(4)))
      .Result(u"Success", u"BOOLEAN")
      .Result(u"Time", u"DOUBLE")
      .Result(u"Reply", u"STRING")
      .EndFolder()
      .Action("Window", "ScreenShot", u"Screen shot",
              "function RunScreenShot(R: TScreenShotRec): TScreenShotResult; begin Result.Success := True; end;")
      .Input(u"Left", u"STRING", rtl::Variant(u"0"))
      .Input(u"Right", u"STRING", rtl::Variant(u"0"))
      .Input(u"File", u"STRING", rtl::Variant(u""))
      .Result(u"Success", u"BOOLEAN")
      .Action("Processes", "SendKey", u"Send key",
              "function RunSendKey(R: TSendKeyRec): TSendKeyResult; begin Result.Success := True; end;")
      .Input(u"Keys", u"STRING", rtl::Variant(u""))
      .Input(u"ProgName", u"STRING", rtl::Variant(u""))
      .Input(u"SendInto", u"INTEGER", rtl::Variant(u""))
      .Result(u"Success", u"BOOLEAN")
      .Action("Corvanta", "RunTask", u"Run task",
              "function RunRunTask(R: TRunTaskRec): TRunTaskResult; begin Result.Success := True; end;")
      .Input(u"TaskName", u"STRING", rtl::Variant(u""))
      .Input(u"SectionName", u"STRING", rtl::Variant(u""))
      .Result(u"Success", u"BOOLEAN")
      .Action("Drives", "GetDriveInfo", u"Drive info",
              "function RunGetDriveInfo(R: TGetDriveInfoRec): TGetDriveInfoResult; begin Result.Success := True; "
              "end;")
      .Input(u"Drive", u"STRING", rtl::Variant(u"C:"))
      .Input(u"Secret", u"PASSWORD", rtl::Variant(u""))
      .Result(u"Success", u"BOOLEAN")
      .Result(u"Size", u"INT64")
      .Action("Corvanta", "InputVar", u"Input variable",
              "function RunInputVar(R: TInputVarRec): TInputVarResult; begin Result.Success := InputVar(R.Name, 0, "
              "'', False, '', False, False, '', False, False, False, TASK_EXEC_GUID); end;")
      .Input(u"Name", u"STRING", rtl::Variant(u""))
      .Result(u"Success", u"BOOLEAN")
      .Result(u"Value", u"STRING")
      .Variable("CURRENT_USER", "STRING", true)
      .Variable("COUNTER", "INTEGER", false)
      .Build();
}

}  // namespace fixtures

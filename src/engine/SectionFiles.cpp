// Section file layout (element and attribute names are shared with the
// product's other programs; the tables of attributes are in the readers and
// writers below, in write order):
//
//   <Corvanta Version="<task-file version>" SectionName="...">
//     <Task Name=... GUID=... Enabled=... ... RunType=... <run-type and event
//           attributes> AskVars=... RemeberVarsVals=...>
//       <RunByTime> <rsn Cron=... Simple=.../> ... </RunByTime>   rtByTime only
//       <VarFields> <WF .../> ... </VarFields>                   when there are fields
//       <StrVals> <Str0 Vl=.../> ... </StrVals>                  always
//       <Action Name Plugin Num Checked Descr>
//         <Type Name="TInputRec"/> <Field Name Type Var/>...
//         <Type Name="TResultRec"/> <Field Name Type/>...        (no "Success")
//       </Action>
//       <Statement Checked Descr Kind=IF|TEXTLOOP|ELSE|WHILE ...> children </Statement>
//     </Task>
//   </Corvanta>
//
// Files older than the current version hold older forms of a few attributes;
// those are read here too, by the version rules of SectionUpgrade.h.
#include "engine/SectionFiles.h"

#include "engine/SectionUpgrade.h"
#include "forall/BinaryXml.h"
#include "forall/FileRoutines.h"
#include "forall/FuncCatalogue.h"
#include "forall/GeneralLogHook.h"
#include "forall/PasswordForms.h"
#include "forall/ProductInfo.h"
#include "forall/Utf8Conv.h"
#include "rtl/Exceptions.h"
#include "rtl/StringList.h"
#include "rtl/SysUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_set>
#include <variant>

namespace engine {

using forall::XmlElement;

namespace {

// ---- small helpers ---------------------------------------------------------------------

std::string Sys(const WideString& path) {
  std::string out;
  forall::ToSysPath(path, out);
  return out;
}

bool Exists(const WideString& path) {
  struct stat st;
  return ::stat(Sys(path).c_str(), &st) == 0;
}

bool DeleteIfExists(const WideString& path) { return ::unlink(Sys(path).c_str()) == 0; }

bool RenameFile(const WideString& from, const WideString& to) {
  return ::rename(Sys(from).c_str(), Sys(to).c_str()) == 0;
}

AnsiString Ansi(const WideString& s) { return rtl::WideToAnsi(s); }
WideString Wide(const AnsiString& s) { return rtl::AnsiToWide(s); }

AnsiString AttrA(const XmlElement& e, const char16_t* name) { return Ansi(e.GetAttr(name)); }
bool AttrB(const XmlElement& e, const char16_t* name, bool def) { return e.GetIntAttr(name, def ? 1 : 0) != 0; }

// Dates are stored as the text of the day number, "." as decimal point.
WideString DateText(TDateTime value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15G", value);
  std::string s = buf;
  std::replace(s.begin(), s.end(), ',', '.');
  return Wide(s);
}

TDateTime ReadDate(const XmlElement& e, const char16_t* name) {
  std::optional<rtl::Variant> v = e.FindAttr(name);
  if (!v) return 0;
  if (!v->IsString()) return v->ToDouble();
  return rtl::StrToFloat(v->ToWide());
}

double Whole(double v) { return std::trunc(v); }
double Fraction(double v) { return std::fabs(v - std::trunc(v)); }

// A free-standing copy: the task keeps its input fields after the document
// they were read from is gone.
std::unique_ptr<XmlElement> CloneElement(const XmlElement& e) {
  auto copy = std::make_unique<XmlElement>(e.Name());
  copy->SetValue(e.Value());
  for (const auto& a : e.Attributes()) copy->SetAttrValue(a.name(), a.value());
  for (const forall::XmlNode* child : e.Children()) {
    if (const XmlElement* el = child->AsElement())
      copy->AppendCopy(*el);
    else if (const forall::XmlText* t = child->AsText())
      copy->AppendText(t->Value());
    else if (const forall::XmlCData* c = child->AsCData())
      copy->AppendCData(c->Data());
    else if (const forall::XmlComment* m = child->AsComment())
      copy->AppendComment(m->Text());
  }
  return copy;
}

void TaskLog(const TcvqTask& task, const WideString& line) {
  if (Services().AppendTaskLog) Services().AppendTaskLog(task, line);
}

// Embedded compiled code: the compressed blob with each byte as one UTF-16
// unit of the same value. (The product widened the bytes through its ANSI
// code page; with a UTF-8 code page that would not give the bytes back, and
// the 8-bit code pages it ran under map these bytes one to one.)
WideString CompiledCodeToText(const std::string& code) {
  std::string blob = forall::CompressData(code);
  WideString text(blob.size(), u'\0');
  for (size_t i = 0; i < blob.size(); ++i) text[i] = char16_t(uint8_t(blob[i]));
  return text;
}

bool CompiledCodeFromText(const WideString& text, std::string& code) {
  std::string blob(text.size(), '\0');
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] > 0xFF) return false;
    blob[i] = char(uint8_t(text[i]));
  }
  try {
    code = forall::DecompressData(blob);
  } catch (const std::exception&) {
    code.clear();
    return false;
  }
  return true;
}

// ---- event attributes ------------------------------------------------------------------

// The attributes of each trigger kind, in write order. Plain rows are read
// with their default and written as they are; the rows marked special have
// a form of their own (below).
enum class EvKind : uint8_t { Int, Byte, Flag, Bool, Text8, TextW, Special };

struct EvField {
  TRunEvent event;
  const char16_t* attr;
  EvKind kind;
  std::variant<std::monostate, int TRunByEvent::*, uint8_t TRunByEvent::*, bool TRunByEvent::*,
               AnsiString TRunByEvent::*, WideString TRunByEvent::*>
      field;
  int def = 0;
};

using E = TRunByEvent;
const EvField kEventFields[] = {
    {rePStart, u"OneTime", EvKind::Flag, &E::OneTime},
    {reFileSystem, u"Method", EvKind::Int, &E::Method, 1},
    {reFileSystem, u"Folder", EvKind::TextW, &E::Folder},
    {reFileSystem, u"FolderMonitorTime", EvKind::Special, &E::FolderMonitorTime, 30},
    {reFileSystem, u"Filenames", EvKind::TextW, &E::Filenames},
    {reFileSystem, u"Subfolders", EvKind::Special, &E::Subfolders},
    {reFileSystem, u"FileSystemPrms", EvKind::Special, &E::FileSystemPrms},
    {reFileSystem, u"FileCr", EvKind::Special, &E::FileCr},
    {reFileSystem, u"FileWait", EvKind::Special, &E::FileWait},
    {reFileSystem, u"FileCh", EvKind::Special, &E::FileCh},
    {reFileSystem, u"FileDel", EvKind::Special, &E::FileDel},
    {reFileSystem, u"FileWaitTime", EvKind::Special, &E::FileWaitTime},
    {reFileSystem, u"FileWaitType", EvKind::Int, &E::FileWaitType},
    {reFileSystem, u"CheckFileAccess", EvKind::Bool, &E::CheckFileAccess, 1},
    {reWindows, u"WindowTitle", EvKind::TextW, &E::WindowTitle},
    {reWindows, u"WindowPrms", EvKind::Special, {}},
    {reWindows, u"TopLevel", EvKind::Flag, &E::TopLevel},
    {reHotkey, u"Ctrl", EvKind::Special, &E::Ctrl},
    {reHotkey, u"Alt", EvKind::Flag, &E::Alt},
    {reHotkey, u"Shift", EvKind::Flag, &E::Shift},
    {reHotkey, u"Win", EvKind::Flag, &E::Win},
    {reHotkey, u"KeyIndex", EvKind::Int, &E::KeyIndex},
    {reHotkey, u"SendToOther", EvKind::Flag, &E::SendToOther},
    {reHotkey, u"WithWind", EvKind::Flag, &E::WithWind},
    {reHotkey, u"WithCapt", EvKind::Text8, &E::WithCapt},
    {reIdle, u"IdleTime", EvKind::Int, &E::IdleTime},
    {reIdle, u"IdleKind", EvKind::Special, &E::IdleKind},
    {reNTEvent, u"EventSource", EvKind::Text8, &E::EventSource},
    {reNTEvent, u"EventType", EvKind::Text8, &E::EventType},
    {reNTEvent, u"MessageContain", EvKind::Text8, &E::MessageContain},
    {reNTEvent, u"AllEventTypes", EvKind::Flag, &E::AllEventTypes},
    {reNTEvent, u"AllMessages", EvKind::Flag, &E::AllMessages},
    {reComEvent, u"DeviceName", EvKind::Text8, &E::DeviceName},
    {reComEvent, u"BaudRate", EvKind::Int, &E::BaudRate},
    {reSockEvent, u"SocketNumber", EvKind::Text8, &E::SocketNumber},
    {reSockEvent, u"SocketAddress", EvKind::Text8, &E::SocketAddress},
    {reSockEvent, u"SocketFilter", EvKind::Special, &E::SocketFilter},
    {reSockEvent, u"SocketFromXs", EvKind::Flag, &E::SocketFromXs},
    {reKeyword, u"Keyword", EvKind::Text8, &E::Keyword},
    {reLogOnOff, u"LogOnOff", EvKind::Byte, &E::LogOnOff},
    {reLogOnOff, u"LogUser", EvKind::Text8, &E::LogUser},
    {reShutdown, u"Shutdown", EvKind::Byte, &E::LogOnOff},
    {reShutdown, u"ContinueShutdown", EvKind::Flag, &E::ContinueShutdown},
    {reDialup, u"Dialup", EvKind::Byte, &E::Dialup},
    {reDialup, u"DialupConnection", EvKind::Text8, &E::DialupConnection},
    {reHID, u"HID", EvKind::Byte, &E::HID},
    {reHID, u"HIDDevice", EvKind::Text8, &E::HIDDevice},
    {reHID, u"HIDData", EvKind::Text8, &E::HIDData},
    {reProcess, u"ProcessName", EvKind::Text8, &E::ProcessName},
    {reProcess, u"ProcessFullName", EvKind::Flag, &E::ProcessFullName},
    {reProcess, u"OnProcStart", EvKind::Flag, &E::OnProcStart},
    {reProcess, u"OnProcStop", EvKind::Flag, &E::OnProcStop},
    {reProcess, u"OnProcStartStop", EvKind::Flag, &E::OnProcStartStop},
    {reFBEvent, u"FBServerAddr", EvKind::Text8, &E::FBServerAddr},
    {reFBEvent, u"FBDatabase", EvKind::Text8, &E::FBDatabase},
    {reFBEvent, u"FBUserName", EvKind::Text8, &E::FBUserName},
    {reFBEvent, u"FBPassword", EvKind::Special, &E::FBPassword},
    {reFBEvent, u"FBRole", EvKind::Text8, &E::FBRole},
    {reFBEvent, u"FBCharset", EvKind::Text8, &E::FBCharset},
    {reFBEvent, u"FBEventName", EvKind::Text8, &E::FBEventName},
    {reFBEvent, u"FBClientLib", EvKind::Text8, &E::FBClientLib},
    {reFBEvent, u"FBAddParams", EvKind::Text8, &E::FBAddParams},
    {reFBEvent, u"FBCheckConnection", EvKind::Flag, &E::FBCheckConnection},
    {reFBEvent, u"FBCheckEach", EvKind::Int, &E::FBCheckEach},
    {reRemDrive, u"DriveType", EvKind::Byte, &E::DriveType},
};

template <class T>
T& Member(TRunByEvent& ev, const EvField& f) {
  return ev.*std::get<T TRunByEvent::*>(f.field);
}
template <class T>
const T& Member(const TRunByEvent& ev, const EvField& f) {
  return ev.*std::get<T TRunByEvent::*>(f.field);
}

void ReadEvent(TRunByEvent& ev, const XmlElement& e, const SectionReadContext& ctx) {
  TRunEvent kind = rePStart;
  if (RunEventFromText(AttrA(e, u"RunByEvent"), kind)) ev.RunByEvent = kind;
  for (const EvField& f : kEventFields) {
    if (f.event != ev.RunByEvent) continue;
    switch (f.kind) {
      case EvKind::Int: Member<int>(ev, f) = e.GetIntAttr(f.attr, f.def); continue;
      case EvKind::Byte: Member<uint8_t>(ev, f) = uint8_t(e.GetIntAttr(f.attr, f.def)); continue;
      case EvKind::Flag: Member<bool>(ev, f) = AttrB(e, f.attr, f.def != 0); continue;
      case EvKind::Bool: Member<bool>(ev, f) = e.GetBoolAttr(f.attr, f.def != 0); continue;
      case EvKind::Text8: Member<AnsiString>(ev, f) = AttrA(e, f.attr); continue;
      case EvKind::TextW: Member<WideString>(ev, f) = e.GetAttr(f.attr); continue;
      case EvKind::Special: break;
    }
    std::u16string_view attr = f.attr;
    if (attr == u"FolderMonitorTime" || attr == u"FileWaitTime") {
      // A stored 0 means the default wait.
      int value = e.GetIntAttr(f.attr, f.def);
      Member<int>(ev, f) = value != 0 ? value : attr == u"FolderMonitorTime" ? 60 : 10000;
    } else if (attr == u"Subfolders") {
      ev.Subfolders = e.GetAttr(f.attr) == u"Check";
    } else if (attr == u"FileSystemPrms") {
      WideString prms = e.GetAttr(f.attr);
      ev.FileSystemPrms = (prms.find(u"Folder") != WideString::npos ? 1 : 0) | (prms.find(u"Files") != WideString::npos ? 2 : 0);
    } else if (attr == u"FileCr" || attr == u"FileWait" || attr == u"FileCh" || attr == u"FileDel") {
      // File events count only while files are watched.
      Member<bool>(ev, f) = (ev.FileSystemPrms & 2) != 0 && AttrB(e, f.attr, false);
    } else if (attr == u"WindowPrms") {
      TWindowEvent w;
      if (WindowEventFromText(AttrA(e, f.attr), w)) ev.WindowPrms = w;
    } else if (attr == u"Ctrl") {
      WideString ctrl = e.GetAttr(f.attr);
      ev.Ctrl = VersionAtMost(ctx.version, "1.51") ? ctrl == u"Single" || ctrl == u"-1" : AttrB(e, f.attr, false);
    } else if (attr == u"IdleKind") {
      ev.IdleKind = ctx.version < std::string_view("1.53") ? 0 : uint8_t(e.GetIntAttr(f.attr, 0));
    } else if (attr == u"SocketFilter") {
      ev.SocketFilter = rtl::Trim(AttrA(e, f.attr));
    } else if (attr == u"FBPassword") {
      ev.FBPassword = Ansi(PasswordFromFile(e.GetAttr(f.attr)));
    }
  }
  if (ev.RunByEvent == reHotkey) ev.KeyCode = Services().HotKeyCode ? Services().HotKeyCode(ev.KeyIndex) : 0;
  if (ev.RunByEvent == reNTEvent) {
    if (!ev.EventSource.empty()) ev.EventSourceUpper = rtl::AnsiUpperCase(ev.EventSource);
    if (!ev.EventType.empty()) ev.EventTypeUpper = rtl::AnsiUpperCase(ev.EventType);
  }
}

void WriteEvent(const TRunByEvent& ev, XmlElement& e) {
  e.SetAttr(u"RunByEvent", Wide(RunEventText(ev.RunByEvent)));
  for (const EvField& f : kEventFields) {
    if (f.event != ev.RunByEvent) continue;
    std::u16string_view attr = f.attr;
    switch (f.kind) {
      case EvKind::Int: e.SetIntAttr(f.attr, Member<int>(ev, f)); continue;
      case EvKind::Byte: e.SetIntAttr(f.attr, Member<uint8_t>(ev, f)); continue;
      case EvKind::Flag: e.SetIntAttr(f.attr, Member<bool>(ev, f) ? 1 : 0); continue;
      case EvKind::Bool: e.SetBoolAttr(f.attr, Member<bool>(ev, f)); continue;
      case EvKind::Text8: e.SetAttr(f.attr, Wide(Member<AnsiString>(ev, f))); continue;
      case EvKind::TextW: e.SetAttr(f.attr, Member<WideString>(ev, f)); continue;
      case EvKind::Special: break;
    }
    if (attr == u"Subfolders") {
      e.SetAttr(f.attr, ev.Subfolders ? u"Check" : u"Don't check");
    } else if (attr == u"FileSystemPrms") {
      e.SetAttr(f.attr, WideString(ev.FileSystemPrms & 1 ? u"Folder" : u"") + (ev.FileSystemPrms & 2 ? u"Files" : u""));
    } else if (attr == u"WindowPrms") {
      e.SetAttr(f.attr, Wide(WindowEventText(ev.WindowPrms)));
    } else if (attr == u"SocketFilter") {
      e.SetAttr(f.attr, Wide(ev.SocketFilter));
    } else if (attr == u"FBPassword") {
      e.SetAttr(f.attr, PasswordToFile(Wide(ev.FBPassword)));
    } else if (std::holds_alternative<int TRunByEvent::*>(f.field)) {
      e.SetIntAttr(f.attr, Member<int>(ev, f));
    } else if (std::holds_alternative<uint8_t TRunByEvent::*>(f.field)) {
      e.SetIntAttr(f.attr, Member<uint8_t>(ev, f));
    } else if (std::holds_alternative<bool TRunByEvent::*>(f.field)) {
      e.SetIntAttr(f.attr, Member<bool>(ev, f) ? 1 : 0);
    }
  }
}

// ---- actions ------------------------------------------------------------------------------

// The stored "Var" of a field by the parameter type of the input it merges
// into (old files).
rtl::Variant MergedValue(const XmlElement& field, const WideString& currentType) {
  WideString text = field.GetAttr(u"Var");
  if (HoldsReference(text)) return rtl::Variant(text);
  switch (forall::ParamTypeFromName(currentType)) {
    case forall::ptPassword:
      return rtl::Variant(rtl::SameTextAscii(field.GetAttr(u"Type"), currentType) ? PasswordFromFile(text) : text);
    case forall::ptInteger:
    case forall::ptLongWord:
      try {
        return rtl::Variant(field.GetIntAttr(u"Var", 0));
      } catch (const std::exception&) {
        return rtl::Variant(int32_t(0));
      }
    case forall::ptBoolean:
      try {
        return rtl::Variant(field.GetBoolAttr(u"Var", false));
      } catch (const std::exception&) {
        return rtl::Variant(false);
      }
    case forall::ptInt64:
      try {
        return rtl::Variant(field.GetInt64Attr(u"Var", 0));
      } catch (const std::exception&) {
        return rtl::Variant(int64_t(0));
      }
    default: return rtl::Variant(text);
  }
}

void SaveActionToXml(const TcvqStatement& statement, XmlElement& parent) {
  const TcvqAction& a = *statement.Action();
  XmlElement& e = parent.AppendElement(u"Action");
  e.SetAttr(u"Name", Wide(a.Name));
  e.SetAttr(u"Plugin", Wide(a.Plugin));
  e.SetIntAttr(u"Num", a.Num);
  e.SetBoolAttr(u"Checked", statement.Checked);
  e.SetAttr(u"Descr", statement.Descr);
  e.AppendElement(u"Type").SetAttr(u"Name", u"TInputRec");
  for (size_t i = 0; i < a.InputNames.size(); ++i) {
    XmlElement& f = e.AppendElement(u"Field");
    f.SetAttr(u"Name", a.InputNames[i]);
    f.SetAttr(u"Type", a.InputTypes[i]);
    WideString text = ValueText(a.InputValues.Get(int(i)));
    if (forall::ParamTypeFromName(a.InputTypes[i]) == forall::ptPassword) text = PasswordToFile(text);
    f.SetAttr(u"Var", text);
  }
  e.AppendElement(u"Type").SetAttr(u"Name", u"TResultRec");
  for (size_t i = 0; i < a.ResultNames.size(); ++i) {
    if (a.ResultNames[i] == u"Success") continue;
    XmlElement& f = e.AppendElement(u"Field");
    f.SetAttr(u"Name", a.ResultNames[i]);
    f.SetAttr(u"Type", a.ResultTypes[i]);
  }
}

void SaveStatementToXml(const TcvqStatement& st, XmlElement& parent) {
  XmlElement& e = parent.AppendElement(u"Statement");
  e.SetBoolAttr(u"Checked", st.Checked);
  e.SetAttr(u"Descr", st.Descr);
  switch (st.Kind()) {
    case skIf: {
      const TIfStatParams& p = *st.IfParams();
      e.SetAttr(u"Kind", u"IF");
      e.SetAttr(u"Sign", p.Sign);
      e.SetAttr(u"Left", p.Left);
      e.SetBoolAttr(u"UseElse", p.UseElse);
      e.SetAttr(u"What", ValueText(p.What));
      break;
    }
    case skTextLoop: {
      const TTextLoopStatParams& p = *st.TextLoopParams();
      e.SetAttr(u"Kind", u"TEXTLOOP");
      e.SetIntAttr(u"LoopByFile", p.LoopByFile ? 1 : 0);
      e.SetAttr(u"LoopText", p.LoopText);
      e.SetAttr(u"LoopFile", p.LoopFile);
      e.SetAttr(u"LoopSepar", p.LoopSepar);
      e.SetIntAttr(u"LoopNum", p.LoopNum);
      break;
    }
    case skElse: e.SetAttr(u"Kind", u"ELSE"); break;
    case skWhile: {
      const TWhileStatParams& p = *st.WhileParams();
      e.SetAttr(u"Kind", u"WHILE");
      e.SetAttr(u"Sign", p.Sign);
      e.SetAttr(u"Left", p.Left);
      e.SetAttr(u"What", ValueText(p.What));
      break;
    }
    default: break;
  }
  SaveStatementChildrenToXml(st, e);
}

// "Left" from the forms older files stored it in; none when the element
// has no usable one.
std::optional<WideString> OldLeft(const XmlElement& e) {
  WideString actionName = e.GetAttr(u"ActionName");
  if (!actionName.empty())
    return u"[" + actionName + rtl::IntToStrW(e.GetIntAttr(u"ActionNum", 0)) + u"." + e.GetAttr(u"Param") + u"]";
  WideString stat = e.GetAttr(u"Stat");
  if (!stat.empty()) {
    if (stat == u"TextLoop")
      return u"[TextLoop" + rtl::IntToStrW(e.GetIntAttr(u"Num", 0)) + u"." + e.GetAttr(u"Param") + u"]";
    return WideString();
  }
  WideString func = e.GetAttr(u"Func");
  if (!func.empty()) return u"[" + func + u"]";
  return std::nullopt;
}

// A statement that cannot be read whole marks its section incomplete, so
// that the section is reported and never written over its file; the reading
// goes on with the statements after it. Without a section to mark (an
// element read alone) the caller gets the error.
void StatementReadError(const TcvqStatement& st, const WideString& why) {
  TcvqTask* task = st.Task();
  if (!task || !task->Section()) throw rtl::Exception(Ansi(why));
  task->Section()->ReadErrors.push_back(u"task \"" + task->Name + u"\": " + why);
}

}  // namespace

WideString PasswordFromFile(const WideString& stored) { return forall::DeCompr(stored); }
WideString PasswordToFile(const WideString& plain) { return forall::Compr(plain); }

// ---- context ---------------------------------------------------------------------------------

AnsiString CurrentTaskFileVersion() { return forall::TaskFileVersion; }

bool SectionReadContext::Current() const { return version == CurrentTaskFileVersion(); }

SectionCompiler& SectionCompilerHooks() {
  static SectionCompiler hooks;
  return hooks;
}

WideString SectionFileName(const WideString& folder, const WideString& sectionName) {
  return forall::AddTrailingSlash(folder) + forall::RemoveInvalidFileChars(sectionName) + u".cvsc";
}

// ---- readers -------------------------------------------------------------------------------

void LoadActionFromXml(TcvqStatement& statement, const XmlElement& e, const SectionReadContext& ctx) {
  if (e.Name() != u"Action") return;
  statement.SetIsAction(true);
  TcvqAction& a = *statement.Action();
  a.Name = CurrentActionName(AttrA(e, u"Name"));
  a.Plugin = CurrentPluginName(AttrA(e, u"Plugin"));
  a.Node = ctx.registry ? ctx.registry->FindAction(a.Name) : nullptr;
  if (a.Node) a.NodeCaption = Ansi(a.Node->Caption);
  a.Num = int16_t(e.GetIntAttr(u"Num", 0));
  statement.Checked = e.GetBoolAttr(u"Checked", false);
  statement.Descr = e.GetAttr(u"Descr");

  if (!ctx.Current() && a.Node) {
    a.AssignFromNode(*a.Node);
    for (XmlElement* child : e.ChildElements()) {
      if (child->Name() == u"Type" && child->GetAttr(u"Name") == u"TResultRec") break;
      if (child->Name() != u"Field") continue;
      int at = a.InputIndex(child->GetAttr(u"Name"));
      if (at >= 0) a.InputValues.Put(at, MergedValue(*child, a.InputTypes[size_t(at)]));
    }
    UpgradeActionParams(a, ctx.version);
    return;
  }

  if (a.Node)
    a.RunScript = a.Node->RunScript;
  else if (statement.Task())
    TaskLog(*statement.Task(), u"Action." + Wide(a.Name) + u" Load = Failed runscript loading in user app");
  if (a.RunScript.empty()) return;
  bool results = false;
  for (XmlElement* child : e.ChildElements()) {
    if (child->Name() == u"Type" && child->GetAttr(u"Name") == u"TResultRec") {
      results = true;
      continue;
    }
    if (child->Name() != u"Field") continue;
    WideString name = child->GetAttr(u"Name"), type = child->GetAttr(u"Type");
    if (results) {
      a.AddResult(name, type);
    } else {
      WideString value = child->GetAttr(u"Var");
      if (forall::ParamTypeFromName(type) == forall::ptPassword) value = PasswordFromFile(value);
      a.SetParam(name, type, rtl::Variant(value));
    }
  }
  // The parameter upgrade changes nothing in a file of our own version (its
  // rows are for older ones), so it is not run here: rows newer than our
  // version would otherwise rewrite current files on every load.
}

void LoadStatementFromXml(TcvqStatement& st, const XmlElement& e, const SectionReadContext& ctx) {
  WideString kind = e.GetAttr(u"Kind");
  auto left = [&]() {
    WideString l = e.GetAttr(u"Left");
    if (!l.empty()) return l;
    std::optional<WideString> old = OldLeft(e);
    if (!old) StatementReadError(st, u"Error while statement read");
    return old.value_or(WideString());
  };
  // The flags come first: a statement whose operand cannot be read keeps
  // them.
  st.Checked = e.GetBoolAttr(u"Checked", false);
  st.Descr = e.GetAttr(u"Descr");
  if (kind == u"IF") {
    st.SetKind(skIf);
    TIfStatParams& p = *st.IfParams();
    p.UseElse = e.GetBoolAttr(u"UseElse", false);
    p.Sign = e.GetAttr(u"Sign");
    p.What = rtl::Variant(e.GetAttr(u"What"));
    p.Left = left();
  } else if (kind == u"ELSE") {
    st.SetKind(skElse);
    TcvqStatement* parent = st.Parent();
    // Statements are read in order, so this one is its parent's last child.
    TcvqStatement* before = parent ? parent->Child(parent->ChildCount() - 2) : nullptr;
    st.ElseParams()->IfStatement = before;
    if (before && before->Kind() == skIf) before->IfParams()->UseElse = true;
  } else if (kind == u"TEXTLOOP") {
    st.SetKind(skTextLoop);
    TTextLoopStatParams& p = *st.TextLoopParams();
    p.LoopByFile = e.GetIntAttr(u"LoopByFile", 0) != 0;
    p.LoopText = e.GetAttr(u"LoopText");
    p.LoopFile = e.GetAttr(u"LoopFile");
    p.LoopSepar = e.GetAttr(u"LoopSepar");
    p.LoopNum = e.GetIntAttr(u"LoopNum", 0);
  } else if (kind == u"WHILE") {
    st.SetKind(skWhile);
    TWhileStatParams& p = *st.WhileParams();
    p.Sign = e.GetAttr(u"Sign");
    p.What = rtl::Variant(e.GetAttr(u"What"));
    p.Left = left();
  } else {
    st.SetKind(skNone);
  }
  LoadStatementChildrenFromXml(st, e, ctx);
}

void LoadStatementChildrenFromXml(TcvqStatement& st, const XmlElement& e, const SectionReadContext& ctx) {
  for (XmlElement* child : e.ChildElements()) {
    try {
      if (child->Name() == u"Action") {
        LoadActionFromXml(st.AddChild(), *child, ctx);
      } else if (child->Name() == u"Statement") {
        LoadStatementFromXml(st.AddChild(), *child, ctx);
      }
    } catch (const std::exception& ex) {
      StatementReadError(st, Wide(ex.what()));
    }
  }
}

void LoadRunByTimeFromXml(TRunByTime& schedule, const XmlElement& e) {
  schedule.Lines.clear();
  for (XmlElement* child : e.ChildElements())
    schedule.Lines.push_back({AttrA(*child, u"Cron"), uint8_t(child->GetIntAttr(u"Simple", 0))});
}

void SaveRunByTimeToXml(const TRunByTime& schedule, XmlElement& e) {
  for (const TCronLine& line : schedule.Lines) {
    XmlElement& rsn = e.AppendElement(u"rsn");
    rsn.SetAttr(u"Cron", Wide(line.Cron));
    rsn.SetIntAttr(u"Simple", line.Simple & 0x7F);
  }
}

void LoadTaskFromXml(TcvqTask& t, const XmlElement& e, const SectionReadContext& ctx) {
  const AnsiString& v = ctx.version;
  bool old10 = v == "1.0";
  t.SetName(e.GetAttr(u"Name"));
  TGuid guid;
  if (!VersionAtMost(v, "1.2") && TGuid::FromText(e.GetAttr(u"GUID"), guid) && !guid.IsZero())
    t.SetGuid(guid);
  else
    t.SetGuid(TGuid::Create());

  WideString hashLog = t.LogFileName(true, false);
  if (Exists(hashLog)) RenameFile(hashLog, t.LogFileName(false, false));

  t.CompiledCode.clear();
  if (ctx.Current()) {
    bool ok = true;
    if (std::optional<rtl::Variant> embedded = e.FindAttr(u"CompiledData")) {
      ok = CompiledCodeFromText(ValueText(*embedded), t.CompiledCode);
    } else if (SectionCompilerHooks().LoadBinCache) {
      ok = SectionCompilerHooks().LoadBinCache(t, ctx.sectionsDir);
    }
    if (!ok) t.ClearCompiled(true, ctx.sectionsDir);
  }

  t.Enabled = AttrB(e, u"Enabled", false);
  t.OnlyOneThread = AttrB(e, u"OnlyOneThread", false);
  t.DontRunAtHolid = AttrB(e, u"DontRunAtHolid", true);
  if (e.HasAttr(u"NeedOleInit")) t.NeedOleInit = AttrB(e, u"NeedOleInit", false);
  t.RunInDifProc = AttrB(e, u"RunInDifProc", false);
  t.RunCurrDesktop = AttrB(e, u"RunCurrDesktop", false);
  t.RunAsUser = AttrB(e, u"RunAsUser", false);
  t.UserName = e.GetAttr(u"UserName");
  t.UserPassword = PasswordFromFile(e.GetAttr(u"UserPassword"));
  t.UserDomain = e.GetAttr(u"UserDomain");
  t.UserLoadProfile = AttrB(e, u"UserLoadProfile", true);
  t.Description = e.GetAttr(u"Description");
  t.Environment = AttrA(e, u"Environment");
  t.DetailedLog = AttrB(e, u"DetailedLog", false);
  t.SelectActions = AttrB(e, u"SelectActions", false);
  t.DoNotLog = AttrB(e, u"DoNotLog", false);
  t.DoNotPopup = AttrB(e, u"DoNotPopup", false);
  t.Version = e.GetIntAttr(u"Version", 1);
  t.Priority = uint8_t(e.GetIntAttr(u"Priority", 3));
  TRunType rt = rtNever;
  t.RunType = RunTypeFromText(AttrA(e, u"RunType"), rt) ? rt : rtNever;

  switch (t.RunType) {
    case rtOnce:
      if (old10) {
        t.RunOnceTime = Fraction(rtl::StrToTime(e.GetAttr(u"RunOnceTime")));
        t.RunOnceDate = Whole(rtl::StrToDate(e.GetAttr(u"RunOnceDate")));
      } else {
        t.RunOnceDate = Whole(ReadDate(e, u"RunOnceDate"));
        t.RunOnceTime = Fraction(ReadDate(e, u"RunOnceTime"));
      }
      break;
    case rtByEvent: ReadEvent(t.Trigger, e, ctx); break;
    case rtPeriodically:
      t.RunPeriodicalyInterval = e.GetIntAttr(u"RunPeriodicalyInterval", 0);
      if (t.RunPeriodicalyInterval == 0) t.RunPeriodicalyInterval = 60000;
      break;
    case rtAfterTime:
      if (old10) {
        t.RunAfterTime = rtl::StrToDateTime(e.GetAttr(u"RunAfterTime"));
        t.NextRunAfterTime = rtl::StrToDate(e.GetAttr(u"RunOnceDate")) + rtl::StrToTime(e.GetAttr(u"RunOnceTime"));
      } else {
        t.RunAfterTime = ReadDate(e, u"RunAfterTime");
        t.NextRunAfterTime = Whole(ReadDate(e, u"RunOnceDate")) + Fraction(ReadDate(e, u"RunOnceTime"));
      }
      break;
    case rtByTime:
      if (VersionAtMost(v, "1.41")) {
        t.Schedule.Lines.clear();
        AnsiString line = AttrA(e, u"RunByTime");
        if (!v.empty() && VersionAtMost(v, "1.2")) line = NormalizeOldCron(line);
        t.Schedule.Lines.push_back({line, 0});
      } else if (XmlElement* rbt = e.FindChild(u"RunByTime")) {
        LoadRunByTimeFromXml(t.Schedule, *rbt);
      }
      break;
    default: break;
  }

  t.VarFields.clear();
  if (XmlElement* fields = e.FindChild(u"VarFields"))
    for (XmlElement* wf : fields->ChildElements()) t.VarFields.push_back(CloneElement(*wf));
  t.AskVars = e.GetIntAttr(u"AskVars", 0);
  t.RemeberVarsVals = AttrB(e, u"RemeberVarsVals", false);
  t.LoadRememberedVars();
  t.StrVals.clear();
  if (XmlElement* strs = e.FindChild(u"StrVals"))
    for (XmlElement* s : strs->ChildElements()) t.StrVals.push_back(s->GetAttr(u"Vl"));

  t.Root().ClearChildren();
  if (!ctx.registry) return;
  if (VersionAtMost(v, "1.2")) {
    for (XmlElement* child : e.ChildElements()) {
      TcvqStatement& st = t.Root().AddChild();
      if (child->Name() == u"Action")
        LoadActionFromXml(st, *child, ctx);
      else
        st.SetIsAction(true);
    }
  } else {
    LoadStatementChildrenFromXml(t.Root(), e, ctx);
  }
}

void LoadSectionFromXml(TcvqSection& section, const XmlElement& root, const SectionReadContext& ctx,
                        const WideString& taskName, const AnsiString& taskHash) {
  if (root.HasAttr(u"SectionName")) section.Name = root.GetAttr(u"SectionName");
  section.StatementsRead = ctx.registry != nullptr;
  int32_t hashFilter = 0;
  bool byHash = !taskHash.empty() && taskHash != "0";
  bool hashValid = byHash && rtl::TryStrToInt(taskHash, hashFilter);
  for (XmlElement* te : root.ChildElements()) {
    if (taskHash == "0" && te->GetAttr(u"Name") != taskName) continue;
    if (byHash) {
      TGuid guid;
      if (VersionAtMost(ctx.version, "1.2") || !TGuid::FromText(te->GetAttr(u"GUID"), guid)) guid = TGuid();
      if (!hashValid || forall::StringHash(guid.ToText()) != hashFilter) continue;
    }
    LoadTaskFromXml(section.AddTask(false), *te, ctx);
  }
}

// ---- writers -----------------------------------------------------------------------------------

void SaveStatementChildrenToXml(const TcvqStatement& st, XmlElement& e) {
  for (int i = 0; i < st.ChildCount(); ++i) {
    const TcvqStatement& child = *st.Child(i);
    if (child.IsAction() && child.Action())
      SaveActionToXml(child, e);
    else
      SaveStatementToXml(child, e);
  }
}

void SaveTaskToXml(TcvqTask& t, XmlElement& e, bool embedCompiled, const WideString& sectionsDir) {
  if (!embedCompiled && SectionCompilerHooks().SaveBinCache) SectionCompilerHooks().SaveBinCache(t, sectionsDir);
  if (t.Guid().IsZero()) t.SetGuid(TGuid::Create());
  auto b = [&](const char16_t* n, bool v) { e.SetIntAttr(n, v ? 1 : 0); };
  e.SetAttr(u"Name", t.Name);
  if (embedCompiled) e.SetAttr(u"CompiledData", CompiledCodeToText(t.CompiledCode));
  e.SetAttr(u"GUID", Wide(t.Guid().ToText()));
  b(u"Enabled", t.Enabled);
  b(u"OnlyOneThread", t.OnlyOneThread);
  b(u"DontRunAtHolid", t.DontRunAtHolid);
  b(u"NeedOleInit", t.NeedOleInit);
  b(u"RunInDifProc", t.RunInDifProc);
  b(u"RunCurrDesktop", t.RunCurrDesktop);
  b(u"RunAsUser", t.RunAsUser);
  e.SetAttr(u"UserName", t.UserName);
  e.SetAttr(u"UserPassword", PasswordToFile(t.UserPassword));
  e.SetAttr(u"UserDomain", t.UserDomain);
  b(u"UserLoadProfile", t.UserLoadProfile);
  e.SetAttr(u"Description", t.Description);
  e.SetAttr(u"Environment", Wide(t.Environment));
  b(u"DetailedLog", t.DetailedLog);
  b(u"SelectActions", t.SelectActions);
  b(u"DoNotLog", t.DoNotLog);
  b(u"DoNotPopup", t.DoNotPopup);
  e.SetIntAttr(u"Version", t.Version);
  e.SetIntAttr(u"Priority", t.Priority);
  e.SetAttr(u"RunType", Wide(RunTypeText(t.RunType)));
  switch (t.RunType) {
    case rtOnce:
      e.SetAttr(u"RunOnceTime", DateText(Fraction(t.RunOnceTime)));
      e.SetAttr(u"RunOnceDate", DateText(Whole(t.RunOnceDate)));
      break;
    case rtByEvent: WriteEvent(t.Trigger, e); break;
    case rtPeriodically: e.SetIntAttr(u"RunPeriodicalyInterval", t.RunPeriodicalyInterval); break;
    case rtAfterTime:
      e.SetAttr(u"RunAfterTime", DateText(t.RunAfterTime));
      e.SetAttr(u"RunOnceTime", DateText(Fraction(t.NextRunAfterTime)));
      e.SetAttr(u"RunOnceDate", DateText(Whole(t.NextRunAfterTime)));
      break;
    default: break;
  }
  e.SetIntAttr(u"AskVars", t.AskVars);
  b(u"RemeberVarsVals", t.RemeberVarsVals);

  if (t.RunType == rtByTime) SaveRunByTimeToXml(t.Schedule, e.AppendElement(u"RunByTime"));
  if (!t.VarFields.empty()) {
    XmlElement& fields = e.AppendElement(u"VarFields");
    for (const auto& wf : t.VarFields) fields.AppendCopy(*wf);
  }
  XmlElement& strs = e.AppendElement(u"StrVals");
  for (size_t i = 0; i < t.StrVals.size(); ++i)
    strs.AppendElement(u"Str" + rtl::IntToStrW(int32_t(i))).SetAttr(u"Vl", t.StrVals[i]);
  SaveStatementChildrenToXml(t.Root(), e);

  if ((t.RunType == rtPeriodically || t.RunType == rtByTime) && t.LastRunTime() == 0) {
    t.SetLastRun(rtl::Now());
    t.StoreLastRunTime();
  }
  t.ResetState(csUnchanged);
}

void SaveSectionToXml(TcvqSection& section, XmlElement& root, bool embedCompiled, const SectionReadContext& ctx) {
  root.SetAttr(u"SectionName", section.Name);
  for (int i = 0; i < section.TaskCount(); ++i) {
    TcvqTask& t = *section.Task(i);
    if (t.State() == csDeleted) {
      DeleteIfExists(t.LogFileName(false, false));
      continue;
    }
    if ((t.State() == csNew || t.State() == csChanged || (embedCompiled && t.CompiledCode.empty())) &&
        SectionCompilerHooks().CompileTask)
      SectionCompilerHooks().CompileTask(t, ctx.registry, ctx.sectionsDir);
    t.ScheduleAfterTime(rtl::Now());
    SaveTaskToXml(t, root.AppendElement(u"Task"), embedCompiled, ctx.sectionsDir);
  }
  section.ResetState(csUnchanged);
}

// ---- files ---------------------------------------------------------------------------------------

namespace {

bool OpenableReadWrite(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// Waits up to 101 times 50 ms for an existing file to become writable,
// clearing its read-only bit first.
bool MakeWritable(const WideString& file, rtl::Clock& clock) {
  std::string path = Sys(file);
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return true;
  if (OpenableReadWrite(path)) return true;
  ::chmod(path.c_str(), st.st_mode | S_IWUSR);
  for (int i = 0; i < 101 && !OpenableReadWrite(path); ++i) clock.SleepMs(50);
  return OpenableReadWrite(path);
}

WideString BaseName(const WideString& entry) {
  size_t dot = entry.rfind(u'.');
  return dot == WideString::npos ? entry : entry.substr(0, dot);
}

WideString Extension(const WideString& entry) {
  size_t dot = entry.rfind(u'.');
  return dot == WideString::npos ? WideString() : entry.substr(dot);
}

// The document's root when the file loads and is a section file; null
// otherwise, with the reason in `why`.
XmlElement* LoadSectionDocument(forall::XmlDocument& doc, const WideString& path, rtl::Clock& clock, WideString& why) {
  try {
    if (!forall::LoadXmlDocument(doc, path, clock)) {
      why = u"it cannot be read";
      return nullptr;
    }
  } catch (const std::exception& e) {
    why = Wide(e.what());
    return nullptr;
  }
  XmlElement* root = doc.DocumentElement();
  if (!root || root->Name() != u"Corvanta") {
    why = u"it is not a section file";
    return nullptr;
  }
  return root;
}

// Moves a file that is about to be replaced, but was never read into the
// section that replaces it, to a free name beside it ("A.cvsc.kept",
// "A.cvsc.kept1", ...), which no loading lists. False when none was free or
// the rename failed: then nothing may be written over it.
bool KeepCopy(const WideString& file) {
  for (int n = 0; n < 1000; ++n) {
    WideString copy = file + u".kept" + (n ? rtl::IntToStrW(n) : WideString());
    if (Exists(copy)) continue;
    if (!RenameFile(file, copy)) return false;
    forall::WriteGeneralLogEntry(u"Sections", u"The file " + file + u" was kept as " + copy);
    return true;
  }
  return false;
}

}  // namespace

std::vector<WideString> LoadAll(TcvqSectionList& list, const WideString& folder, const SectionFileOptions& options,
                                const WideString& sectionName, const WideString& taskName,
                                const AnsiString& taskHash) {
  rtl::Clock& clock = options.clock ? *options.clock : rtl::SystemClock();
  WideString dir = forall::AddTrailingSlash(folder);
  std::vector<WideString> problems;
  auto report = [&](const WideString& text) {
    problems.push_back(text);
    forall::WriteGeneralLogEntry(u"Sections", text);
  };
  std::unordered_set<WideString> names;
  for (int i = 0; i < list.Count(); ++i) names.insert(list.Section(i)->Name);

  for (const char16_t* ext : {u".cvsc", u".cvsc_"}) {
    rtl::TWideStringList entries;
    forall::BuildFileList(dir + (sectionName.empty() ? WideString(u"*") : sectionName) + ext, forall::faAnyFile,
                          &entries);
    std::vector<WideString> sorted;
    for (int i = 0; i < entries.Count(); ++i) sorted.push_back(entries.Strings(i));
    std::sort(sorted.begin(), sorted.end());
    for (const WideString& entry : sorted) {
      WideString extension = Extension(entry), base = BaseName(entry);
      WideString file = dir + base + u".cvsc", backup = file + u"_";
      if (extension == u".cvsc_" && Exists(file)) continue;
      if (extension != u".cvsc" && extension != u".cvsc_") continue;

      forall::XmlDocument doc;
      WideString why;
      XmlElement* root = LoadSectionDocument(doc, dir + entry, clock, why);
      bool fromBackup = false;
      if (!root && extension == u".cvsc" && Exists(backup)) {
        // A damaged file whose backup is whole: the backup holds the section.
        WideString backupWhy;
        root = LoadSectionDocument(doc, backup, clock, backupWhy);
        fromBackup = root != nullptr;
        report(u"Section file " + entry + u" is damaged (" + why + u"); " +
               (fromBackup ? u"its backup was loaded" : u"its backup is damaged too (" + backupWhy + u")"));
      } else if (!root) {
        report(u"Section file " + entry + u" was not loaded: " + why);
      }
      if (!root) continue;

      SectionReadContext ctx;
      ctx.registry = options.registry;
      ctx.sectionsDir = dir;
      ctx.version = AttrA(*root, u"Version");
      if (ctx.version.empty()) ctx.version = CurrentTaskFileVersion();

      TcvqSection& section = list.AddSection(false);
      section.Name = base;
      section.FileName = base;
      section.LoadedFromBackup = fromBackup;
      try {
        LoadSectionFromXml(section, *root, ctx, taskName, taskHash);
      } catch (const std::exception& e) {
        // Only this section is lost to the loading, and none of it stays.
        list.Remove(&section);
        report(u"Section file " + entry + u" was not loaded: " + Wide(e.what()));
        continue;
      }
      if (section.Name != base && names.count(section.Name)) section.Name = base;
      names.insert(section.Name);
      for (int i = 0; i < section.TaskCount(); ++i) section.Task(i)->SetName(section.Task(i)->Name);
      for (const WideString& error : section.ReadErrors) report(u"Section file " + entry + u", " + error);

      if (options.changeFiles && !fromBackup && Exists(backup)) {
        if (Exists(file))
          DeleteIfExists(backup);
        else
          RenameFile(backup, file);
      }

      if (!ctx.Current()) {
        section.FromNewerVersion = !VersionAtMost(ctx.version, CurrentTaskFileVersion());
        if (!section.Writable() || !options.changeFiles || !taskHash.empty()) continue;
        // A section named otherwise than its file is written under its name,
        // never over another section's file.
        WideString target = SectionFileName(dir, section.Name);
        if (target != file && Exists(target)) continue;
        const auto& compileAll = SectionCompilerHooks().CompileAll;
        if (compileAll && compileAll(section, options.registry, dir)) {
          section.ResetState(csChanged);
          SaveSection(list, dir, section, false, options);
        }
      }
    }
  }
  return problems;
}

bool SaveSection(TcvqSectionList& list, const WideString& folder, TcvqSection& section, bool embedCompiled,
                 const SectionFileOptions& options) {
  rtl::Clock& clock = options.clock ? *options.clock : rtl::SystemClock();
  if (section.Name == u"Tasks" && section.TaskCount() == 0) section.SetState(csDeleted);
  uint8_t state = section.State();
  if ((state == csNew || state == csChanged) && !section.Writable()) return false;

  WideString dir = forall::AddTrailingSlash(folder);
  WideString file = SectionFileName(dir, section.Name);
  WideString old = section.FileName.empty() ? WideString() : SectionFileName(dir, section.FileName);
  if (old == file) old.clear();
  WideString backup = file + u"_";
  // The file a renamed section came from may be another section's by now
  // (one of the list is named so, or was read from it): it is left alone.
  auto othersFile = [&](const WideString& path) {
    for (int i = 0; i < list.Count(); ++i) {
      const TcvqSection* other = list.Section(i);
      if (other == &section) continue;
      if (SectionFileName(dir, other->Name) == path ||
          (!other->FileName.empty() && SectionFileName(dir, other->FileName) == path))
        return true;
    }
    return false;
  };

  bool ok = true;
  auto write = [&]() {
    if (!MakeWritable(file, clock)) return false;
    forall::XmlDocument doc = forall::XmlDocument::Create(u"Corvanta");
    XmlElement& root = *doc.DocumentElement();
    root.SetAttr(u"Version", Wide(CurrentTaskFileVersion()));
    SectionReadContext ctx;
    ctx.registry = options.registry;
    ctx.sectionsDir = dir;
    ctx.version = CurrentTaskFileVersion();
    SaveSectionToXml(section, root, embedCompiled, ctx);
    forall::SaveXmlToFile(doc, file, 0, 0600);  // passwords inside: the owner's alone
    return true;
  };
  switch (state) {
    case csNew:
      // A file of that name that this section was never read from (a
      // damaged one, or another section's) is kept aside, not overwritten.
      ok = (!Exists(file) || KeepCopy(file)) && write();
      break;
    case csChanged:
      if (!old.empty() && Exists(old) && !othersFile(old)) {
        // The renamed section's old bytes become the backup of its new file
        // when that file has none to give.
        if (!Exists(file)) {
          DeleteIfExists(backup);
          RenameFile(old, backup);
        } else {
          DeleteIfExists(old);
        }
        DeleteIfExists(old + u"_");  // the renamed section's backup goes with it
      }
      if (section.LoadedFromBackup) {
        // The section was read from its backup because its file is damaged:
        // the backup stays, the damaged file is kept aside.
        if (Exists(file) && !KeepCopy(file)) {
          ok = false;
          break;
        }
      } else if (Exists(file)) {
        DeleteIfExists(backup);
        if (!RenameFile(file, backup)) {
          ok = false;  // never written over without its backup
          break;
        }
      }
      ok = write();
      if (ok) section.LoadedFromBackup = false;
      break;
    case csDeleted:
      DeleteIfExists(file);
      DeleteIfExists(backup);
      if (!old.empty()) {
        DeleteIfExists(old);
        DeleteIfExists(old + u"_");
      }
      break;
    default: break;
  }
  if (ok) {
    section.ResetState(csUnchanged);
    section.FileName = section.Name;
  }
  return ok;
}

}  // namespace engine

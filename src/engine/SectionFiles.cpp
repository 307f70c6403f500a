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
  const rtl::Variant* v = e.FindAttr(name);
  if (!v) return 0;
  if (!v->IsString()) return v->ToDouble();
  return rtl::StrToFloat(v->ToWide());
}

double Whole(double v) { return std::trunc(v); }
double Fraction(double v) { return std::fabs(v - std::trunc(v)); }

void CopyBody(const forall::XmlBody& from, forall::XmlBody& to);

std::unique_ptr<XmlElement> CloneElement(const XmlElement& e) {
  auto copy = std::make_unique<XmlElement>(e.Name());
  copy->SetValue(e.Value());
  CopyBody(e, *copy);
  return copy;
}

void CopyBody(const forall::XmlBody& from, forall::XmlBody& to) {
  for (const auto& a : from.Attributes()) to.SetAttrValue(a.name, a.value);
  for (const auto& child : from.Children()) {
    if (const XmlElement* el = child->AsElement())
      to.AppendChild(CloneElement(*el));
    else if (const forall::XmlText* t = child->AsText())
      to.AppendText(t->Value());
    else if (const forall::XmlCData* c = child->AsCData())
      to.AppendCData(c->Data());
    else if (const forall::XmlComment* m = child->AsComment())
      to.AppendComment(m->Text());
  }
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

void ReadEvent(TRunByEvent& ev, const XmlElement& e, const SectionReadContext& ctx) {
  TRunEvent kind = rePStart;
  if (RunEventFromText(AttrA(e, u"RunByEvent"), kind)) ev.RunByEvent = kind;
  switch (ev.RunByEvent) {
    case rePStart: ev.OneTime = AttrB(e, u"OneTime", false); break;
    case reFileSystem: {
      ev.Method = e.GetIntAttr(u"Method", 1);
      ev.Folder = e.GetAttr(u"Folder");
      ev.FolderMonitorTime = e.GetIntAttr(u"FolderMonitorTime", 30);
      if (ev.FolderMonitorTime == 0) ev.FolderMonitorTime = 60;
      ev.Filenames = e.GetAttr(u"Filenames");
      ev.Subfolders = e.GetAttr(u"Subfolders") == u"Check";
      WideString prms = e.GetAttr(u"FileSystemPrms");
      ev.FileSystemPrms = (prms.find(u"Folder") != WideString::npos ? 1 : 0) |
                          (prms.find(u"Files") != WideString::npos ? 2 : 0);
      bool files = (ev.FileSystemPrms & 2) != 0;
      ev.FileCr = files && AttrB(e, u"FileCr", false);
      ev.FileWait = files && AttrB(e, u"FileWait", false);
      ev.FileCh = files && AttrB(e, u"FileCh", false);
      ev.FileDel = files && AttrB(e, u"FileDel", false);
      ev.FileWaitTime = e.GetIntAttr(u"FileWaitTime", 0);
      if (ev.FileWaitTime == 0) ev.FileWaitTime = 10000;
      ev.FileWaitType = e.GetIntAttr(u"FileWaitType", 0);
      ev.CheckFileAccess = e.GetBoolAttr(u"CheckFileAccess", true);
      break;
    }
    case reWindows: {
      ev.WindowTitle = e.GetAttr(u"WindowTitle");
      TWindowEvent w;
      if (WindowEventFromText(AttrA(e, u"WindowPrms"), w)) ev.WindowPrms = w;
      ev.TopLevel = AttrB(e, u"TopLevel", false);
      break;
    }
    case reHotkey: {
      if (VersionAtMost(ctx.version, "1.51")) {
        WideString ctrl = e.GetAttr(u"Ctrl");
        ev.Ctrl = ctrl == u"Single" || ctrl == u"-1";
      } else {
        ev.Ctrl = AttrB(e, u"Ctrl", false);
      }
      ev.Alt = AttrB(e, u"Alt", false);
      ev.Shift = AttrB(e, u"Shift", false);
      ev.Win = AttrB(e, u"Win", false);
      ev.KeyIndex = e.GetIntAttr(u"KeyIndex", 0);
      ev.SendToOther = AttrB(e, u"SendToOther", false);
      ev.WithWind = AttrB(e, u"WithWind", false);
      ev.WithCapt = AttrA(e, u"WithCapt");
      ev.KeyCode = Services().HotKeyCode ? Services().HotKeyCode(ev.KeyIndex) : 0;
      break;
    }
    case reIdle:
      ev.IdleTime = e.GetIntAttr(u"IdleTime", 0);
      ev.IdleKind = ctx.version < std::string_view("1.53") ? 0 : uint8_t(e.GetIntAttr(u"IdleKind", 0));
      break;
    case reNTEvent:
      ev.EventSource = AttrA(e, u"EventSource");
      ev.EventType = AttrA(e, u"EventType");
      ev.MessageContain = AttrA(e, u"MessageContain");
      if (!ev.EventSource.empty()) ev.EventSourceUpper = rtl::AnsiUpperCase(ev.EventSource);
      if (!ev.EventType.empty()) ev.EventTypeUpper = rtl::AnsiUpperCase(ev.EventType);
      ev.AllEventTypes = AttrB(e, u"AllEventTypes", false);
      ev.AllMessages = AttrB(e, u"AllMessages", false);
      break;
    case reComEvent:
      ev.DeviceName = AttrA(e, u"DeviceName");
      ev.BaudRate = e.GetIntAttr(u"BaudRate", 0);
      break;
    case reSockEvent:
      ev.SocketNumber = AttrA(e, u"SocketNumber");
      ev.SocketAddress = AttrA(e, u"SocketAddress");
      ev.SocketFilter = rtl::Trim(AttrA(e, u"SocketFilter"));
      ev.SocketFromXs = AttrB(e, u"SocketFromXs", false);
      break;
    case reKeyword: ev.Keyword = AttrA(e, u"Keyword"); break;
    case reLogOnOff:
      ev.LogOnOff = uint8_t(e.GetIntAttr(u"LogOnOff", 0));
      ev.LogUser = AttrA(e, u"LogUser");
      break;
    case reShutdown:
      ev.LogOnOff = uint8_t(e.GetIntAttr(u"Shutdown", 0));
      ev.ContinueShutdown = AttrB(e, u"ContinueShutdown", false);
      break;
    case reDialup:
      ev.Dialup = uint8_t(e.GetIntAttr(u"Dialup", 0));
      ev.DialupConnection = AttrA(e, u"DialupConnection");
      break;
    case reHID:
      ev.HID = uint8_t(e.GetIntAttr(u"HID", 0));
      ev.HIDDevice = AttrA(e, u"HIDDevice");
      ev.HIDData = AttrA(e, u"HIDData");
      break;
    case reProcess:
      ev.ProcessName = AttrA(e, u"ProcessName");
      ev.ProcessFullName = AttrB(e, u"ProcessFullName", false);
      ev.OnProcStart = AttrB(e, u"OnProcStart", false);
      ev.OnProcStop = AttrB(e, u"OnProcStop", false);
      ev.OnProcStartStop = AttrB(e, u"OnProcStartStop", false);
      break;
    case reFBEvent:
      ev.FBServerAddr = AttrA(e, u"FBServerAddr");
      ev.FBDatabase = AttrA(e, u"FBDatabase");
      ev.FBUserName = AttrA(e, u"FBUserName");
      ev.FBPassword = Ansi(PasswordFromFile(e.GetAttr(u"FBPassword")));
      ev.FBRole = AttrA(e, u"FBRole");
      ev.FBCharset = AttrA(e, u"FBCharset");
      ev.FBEventName = AttrA(e, u"FBEventName");
      ev.FBClientLib = AttrA(e, u"FBClientLib");
      ev.FBAddParams = AttrA(e, u"FBAddParams");
      ev.FBCheckConnection = AttrB(e, u"FBCheckConnection", false);
      ev.FBCheckEach = e.GetIntAttr(u"FBCheckEach", 0);
      break;
    case reRemDrive: ev.DriveType = uint8_t(e.GetIntAttr(u"DriveType", 0)); break;
  }
}

void WriteEvent(const TRunByEvent& ev, XmlElement& e) {
  e.SetAttr(u"RunByEvent", Wide(RunEventText(ev.RunByEvent)));
  auto b = [&](const char16_t* n, bool v) { e.SetIntAttr(n, v ? 1 : 0); };
  auto a = [&](const char16_t* n, const AnsiString& v) { e.SetAttr(n, Wide(v)); };
  switch (ev.RunByEvent) {
    case rePStart: b(u"OneTime", ev.OneTime); break;
    case reFileSystem:
      e.SetIntAttr(u"Method", ev.Method);
      e.SetAttr(u"Folder", ev.Folder);
      e.SetIntAttr(u"FolderMonitorTime", ev.FolderMonitorTime);
      e.SetAttr(u"Filenames", ev.Filenames);
      e.SetAttr(u"Subfolders", ev.Subfolders ? u"Check" : u"Don't check");
      e.SetAttr(u"FileSystemPrms",
                WideString(ev.FileSystemPrms & 1 ? u"Folder" : u"") + (ev.FileSystemPrms & 2 ? u"Files" : u""));
      b(u"FileCr", ev.FileCr);
      b(u"FileWait", ev.FileWait);
      b(u"FileCh", ev.FileCh);
      b(u"FileDel", ev.FileDel);
      e.SetIntAttr(u"FileWaitTime", ev.FileWaitTime);
      e.SetIntAttr(u"FileWaitType", ev.FileWaitType);
      e.SetBoolAttr(u"CheckFileAccess", ev.CheckFileAccess);
      break;
    case reWindows:
      e.SetAttr(u"WindowTitle", ev.WindowTitle);
      e.SetAttr(u"WindowPrms", Wide(WindowEventText(ev.WindowPrms)));
      b(u"TopLevel", ev.TopLevel);
      break;
    case reHotkey:
      b(u"Ctrl", ev.Ctrl);
      b(u"Alt", ev.Alt);
      b(u"Shift", ev.Shift);
      b(u"Win", ev.Win);
      e.SetIntAttr(u"KeyIndex", ev.KeyIndex);
      b(u"SendToOther", ev.SendToOther);
      b(u"WithWind", ev.WithWind);
      a(u"WithCapt", ev.WithCapt);
      break;
    case reIdle:
      e.SetIntAttr(u"IdleTime", ev.IdleTime);
      e.SetIntAttr(u"IdleKind", ev.IdleKind);
      break;
    case reNTEvent:
      a(u"EventSource", ev.EventSource);
      a(u"EventType", ev.EventType);
      a(u"MessageContain", ev.MessageContain);
      b(u"AllEventTypes", ev.AllEventTypes);
      b(u"AllMessages", ev.AllMessages);
      break;
    case reComEvent:
      a(u"DeviceName", ev.DeviceName);
      e.SetIntAttr(u"BaudRate", ev.BaudRate);
      break;
    case reSockEvent:
      a(u"SocketNumber", ev.SocketNumber);
      a(u"SocketAddress", ev.SocketAddress);
      a(u"SocketFilter", ev.SocketFilter);
      b(u"SocketFromXs", ev.SocketFromXs);
      break;
    case reKeyword: a(u"Keyword", ev.Keyword); break;
    case reLogOnOff:
      e.SetIntAttr(u"LogOnOff", ev.LogOnOff);
      a(u"LogUser", ev.LogUser);
      break;
    case reShutdown:
      e.SetIntAttr(u"Shutdown", ev.LogOnOff);
      b(u"ContinueShutdown", ev.ContinueShutdown);
      break;
    case reDialup:
      e.SetIntAttr(u"Dialup", ev.Dialup);
      a(u"DialupConnection", ev.DialupConnection);
      break;
    case reHID:
      e.SetIntAttr(u"HID", ev.HID);
      a(u"HIDDevice", ev.HIDDevice);
      a(u"HIDData", ev.HIDData);
      break;
    case reProcess:
      a(u"ProcessName", ev.ProcessName);
      b(u"ProcessFullName", ev.ProcessFullName);
      b(u"OnProcStart", ev.OnProcStart);
      b(u"OnProcStop", ev.OnProcStop);
      b(u"OnProcStartStop", ev.OnProcStartStop);
      break;
    case reFBEvent:
      a(u"FBServerAddr", ev.FBServerAddr);
      a(u"FBDatabase", ev.FBDatabase);
      a(u"FBUserName", ev.FBUserName);
      e.SetAttr(u"FBPassword", PasswordToFile(Wide(ev.FBPassword)));
      a(u"FBRole", ev.FBRole);
      a(u"FBCharset", ev.FBCharset);
      a(u"FBEventName", ev.FBEventName);
      a(u"FBClientLib", ev.FBClientLib);
      a(u"FBAddParams", ev.FBAddParams);
      b(u"FBCheckConnection", ev.FBCheckConnection);
      e.SetIntAttr(u"FBCheckEach", ev.FBCheckEach);
      break;
    case reRemDrive: e.SetIntAttr(u"DriveType", ev.DriveType); break;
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

// "Left" from the forms older files stored it in.
WideString OldLeft(const XmlElement& e) {
  WideString actionName = e.GetAttr(u"ActionName");
  if (!actionName.empty())
    return u"[" + actionName + rtl::IntToStrW(e.GetIntAttr(u"ActionNum", 0)) + u"." + e.GetAttr(u"Param") + u"]";
  WideString stat = e.GetAttr(u"Stat");
  if (!stat.empty()) {
    if (stat == u"TextLoop")
      return u"[TextLoop" + rtl::IntToStrW(e.GetIntAttr(u"Num", 0)) + u"." + e.GetAttr(u"Param") + u"]";
    return {};
  }
  WideString func = e.GetAttr(u"Func");
  if (!func.empty()) return u"[" + func + u"]";
  throw rtl::Exception("Error while statement read");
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
    return l.empty() ? OldLeft(e) : l;
  };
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
    TcvqStatement* before = parent ? parent->Child(st.Position() - 1) : nullptr;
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
  st.Checked = e.GetBoolAttr(u"Checked", false);
  st.Descr = e.GetAttr(u"Descr");
  LoadStatementChildrenFromXml(st, e, ctx);
}

void LoadStatementChildrenFromXml(TcvqStatement& st, const XmlElement& e, const SectionReadContext& ctx) {
  try {
    for (XmlElement* child : e.ChildElements()) {
      if (child->Name() == u"Action") {
        LoadActionFromXml(st.AddChild(), *child, ctx);
      } else if (child->Name() == u"Statement") {
        LoadStatementFromXml(st.AddChild(), *child, ctx);
      }
    }
  } catch (const std::exception&) {
    // A statement that cannot be read ends its list; what was read stays.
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
    if (const rtl::Variant* embedded = e.FindAttr(u"CompiledData")) {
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
    for (const auto& wf : t.VarFields) fields.AppendChild(CloneElement(*wf));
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
// otherwise (the caller skips it).
XmlElement* LoadSectionDocument(forall::XmlDocument& doc, const WideString& path, rtl::Clock& clock) {
  try {
    if (!forall::LoadXmlDocument(doc, path, clock)) return nullptr;
  } catch (const std::exception&) {
    return nullptr;
  }
  XmlElement* root = doc.DocumentElement();
  return root && root->Name() == u"Corvanta" ? root : nullptr;
}

}  // namespace

void LoadAll(TcvqSectionList& list, const WideString& folder, const SectionFileOptions& options,
             const WideString& sectionName, const WideString& taskName, const AnsiString& taskHash) {
  rtl::Clock& clock = options.clock ? *options.clock : rtl::SystemClock();
  WideString dir = forall::AddTrailingSlash(folder);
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
      XmlElement* root = LoadSectionDocument(doc, dir + entry, clock);
      bool fromBackup = false;
      if (!root && extension == u".cvsc" && Exists(backup)) {
        // A damaged file whose backup is whole: the backup holds the section.
        root = LoadSectionDocument(doc, backup, clock);
        fromBackup = root != nullptr;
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
      LoadSectionFromXml(section, *root, ctx, taskName, taskHash);
      if (section.Name != base && names.count(section.Name)) section.Name = base;
      names.insert(section.Name);
      for (int i = 0; i < section.TaskCount(); ++i) section.Task(i)->SetName(section.Task(i)->Name);

      if (!fromBackup && Exists(backup)) {
        if (Exists(file))
          DeleteIfExists(backup);
        else
          RenameFile(backup, file);
      }

      if (!ctx.Current()) {
        section.FromNewerVersion = !VersionAtMost(ctx.version, CurrentTaskFileVersion());
        if (section.FromNewerVersion || !options.writeUpgraded) continue;
        const auto& compileAll = SectionCompilerHooks().CompileAll;
        bool compiled = compileAll && compileAll(section, options.registry, dir);
        if (compiled && taskHash.empty() && section.StatementsRead) {
          section.ResetState(csChanged);
          SaveSection(list, dir, section, false, options);
        }
      }
    }
  }
}

bool SaveSection(TcvqSectionList& list, const WideString& folder, TcvqSection& section, bool embedCompiled,
                 const SectionFileOptions& options) {
  (void)list;
  rtl::Clock& clock = options.clock ? *options.clock : rtl::SystemClock();
  if (section.Name == u"Tasks" && section.TaskCount() == 0) section.SetState(csDeleted);
  uint8_t state = section.State();
  if ((state == csNew || state == csChanged) && (!section.StatementsRead || section.FromNewerVersion)) return false;

  WideString dir = forall::AddTrailingSlash(folder);
  WideString file = SectionFileName(dir, section.Name);
  WideString old = section.FileName.empty() ? WideString() : SectionFileName(dir, section.FileName);
  if (old == file) old.clear();
  WideString backup = file + u"_";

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
    case csNew: ok = write(); break;
    case csChanged:
      if (!old.empty() && Exists(old)) {
        DeleteIfExists(old);
        DeleteIfExists(old + u"_");  // the renamed section's backup goes with it
      }
      if (Exists(file)) {
        DeleteIfExists(backup);
        RenameFile(file, backup);
      }
      ok = write();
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

// The writers of section files: the task model into elements, in the
// current version's forms. The layout is written down in SectionFiles.cpp.
#include "engine/SectionFiles.h"

#include "engine/SectionXml.h"
#include "forall/BinaryXml.h"
#include "forall/FuncCatalogue.h"
#include "forall/PasswordForms.h"
#include "rtl/SysUtils.h"

#include <algorithm>
#include <cstdio>

namespace engine {

using namespace sectionxml;

namespace {

// Dates are stored as the text of the day number, "." as decimal point.
WideString DateText(TDateTime value) {
  char buf[64];
  // %.15G keeps up to 15 significant digits and uses exponent form for very large or very small
  // values: 45000.75 gives "45000.75" and 0.00001 gives "1E-05".
  std::snprintf(buf, sizeof buf, "%.15G", value);
  std::string s = buf;
  // snprintf follows the C locale's decimal point; a comma there would give "45000,75", which is
  // put back to "45000.75" here.
  std::replace(s.begin(), s.end(), ',', '.');
  return Wide(s);
}

// Embedded compiled code: the compressed blob with each byte as one UTF-16
// unit of the same value. (The product widened the bytes through its ANSI
// code page; with a UTF-8 code page that would not give the bytes back, and
// the 8-bit code pages it ran under map these bytes one to one.)
WideString CompiledCodeToText(const std::string& code) {
  std::string blob = forall::CompressData(code);
  WideString text(blob.size(), u'\0');
  // Passing through uint8_t keeps high bytes unsigned: byte 0xE9 becomes unit 0x00E9, not a
  // sign-extended 0xFFE9.
  for (size_t i = 0; i < blob.size(); ++i) text[i] = char16_t(uint8_t(blob[i]));
  return text;
}

// Writes the trigger kind, then each EventFields row for that kind in table order. Plain rows
// write their member directly. Special rows are matched by attribute name below; any other special
// row is written by its member's type, with int or byte as a number and bool as 0 or 1. A special
// row matched neither way writes nothing.
void WriteEvent(const TRunByEvent& ev, XmlElement& e) {
  e.SetAttr(u"RunByEvent", Wide(RunEventText(ev.RunByEvent)));
  for (const EvField& f : EventFields()) {
    if (f.event != ev.RunByEvent) continue;
    // The name is copied into a string_view so that the comparisons below compare text; comparing
    // the raw char16_t pointers would compare addresses.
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
      // Bit 1 adds "Folder" and bit 2 adds "Files": a value of 3 gives "FolderFiles", and 0 gives
      // an empty attribute.
      e.SetAttr(f.attr, WideString(ev.FileSystemPrms & 1 ? u"Folder" : u"") + (ev.FileSystemPrms & 2 ? u"Files" : u""));
    } else if (attr == u"WindowPrms") {
      // The WindowPrms row has no member pointer, so it reads ev.WindowPrms directly; Member would
      // throw on its empty field.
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

// Needs statement.Action() non-null, which SaveStatementChildrenToXml checks. A TInputRec Type
// element precedes the input fields and a TResultRec one precedes the result fields. Inputs carry
// their value text as Var, and password-typed ones pass through PasswordToFile. Results keep only
// name and type, and "Success" is left out.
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

// Writes Checked and Descr. For IF, TEXTLOOP, ELSE and WHILE it also writes a Kind with that
// kind's parameters; any other kind gets no Kind attribute. Children follow as nested elements, so
// the element tree mirrors the statement tree.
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
      // LoopByFile is written as the integer 0 or 1, not through SetBoolAttr as UseElse is.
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

}  // namespace

WideString PasswordToFile(const WideString& plain) { return forall::Compr(plain); }

void SaveRunByTimeToXml(const TRunByTime& schedule, XmlElement& e) {
  for (const TCronLine& line : schedule.Lines) {
    XmlElement& rsn = e.AppendElement(u"rsn");
    rsn.SetAttr(u"Cron", Wide(line.Cron));
    // Only the low seven bits of Simple are stored: 0x85 is written as 5.
    rsn.SetIntAttr(u"Simple", line.Simple & 0x7F);
  }
}

// ---- writers -----------------------------------------------------------------------------------

void SaveStatementChildrenToXml(const TcvqStatement& st, XmlElement& e) {
  // Recurses through SaveStatementToXml. A child that is an action statement but has no action
  // object is written as a plain statement.
  for (int i = 0; i < st.ChildCount(); ++i) {
    const TcvqStatement& child = *st.Child(i);
    if (child.IsAction() && child.Action())
      SaveActionToXml(child, e);
    else
      SaveStatementToXml(child, e);
  }
}

// Changes the task as well as writing it: a zero GUID is replaced, a periodic or by-time task may
// get a first last-run time, and the state is reset to unchanged. Without embedCompiled, the
// compiled code goes to the cache through the SaveBinCache hook, when one is set, instead of into
// the element.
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
      // A run-once moment is split across two attributes: for 45000.75, RunOnceTime is "0.75" and
      // RunOnceDate is "45000".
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

  // A periodic or by-time task that has never run gets now as its last run, and that time is
  // stored.
  if ((t.RunType == rtPeriodically || t.RunType == rtByTime) && t.LastRunTime() == 0) {
    t.SetLastRun(rtl::Now());
    t.StoreLastRunTime();
  }
  t.ResetState(csUnchanged);
}

// Tasks marked deleted lose their log file and are not written. New or changed tasks, and with
// embedCompiled any task lacking compiled code, are compiled through the hook first; whatever the
// compile returns, the task is then written. The section is marked unchanged only after every task
// is handled.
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

}  // namespace engine

// The readers of section files: elements into the task model, with the
// older forms of a few attributes that files of earlier versions hold. The
// layout is written down in SectionFiles.cpp.
#include "engine/SectionFiles.h"

#include "engine/SectionUpgrade.h"
#include "engine/SectionXml.h"
#include "forall/BinaryXml.h"
#include "forall/FuncCatalogue.h"
#include "forall/PasswordForms.h"
#include "forall/Utf8Conv.h"
#include "forall/ProductInfo.h"
#include "rtl/Exceptions.h"
#include "rtl/SysUtils.h"

#include <optional>

namespace engine {

using namespace sectionxml;

namespace {

// A missing attribute gives 0; a numeric value is used as it stands, and a string is parsed as a
// number, so "45000.5" gives 45000.5, whole days with the time of day as the fraction.
TDateTime ReadDate(const XmlElement& e, const char16_t* name) {
  std::optional<rtl::Variant> v = e.FindAttr(name);
  if (!v) return 0;
  if (!v->IsString()) return v->ToDouble();
  return rtl::StrToFloat(v->ToWide());
}

// A free-standing copy: the task keeps its input fields after the document
// they were read from is gone.
std::unique_ptr<XmlElement> CloneElement(const XmlElement& e) {
  // Name, value, attributes and then the children are copied in their order. Child nodes that are
  // not an element, text, CDATA or comment are dropped from the copy.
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

// Does nothing when no task-log hook is installed.
void TaskLog(const TcvqTask& task, const WideString& line) {
  if (Services().AppendTaskLog) Services().AppendTaskLog(task, line);
}

// Embedded compiled code: the compressed blob with each byte as one UTF-16
// unit of the same value. (The product widened the bytes through its ANSI
// code page; with a UTF-8 code page that would not give the bytes back, and
// the 8-bit code pages it ran under map these bytes one to one.)
bool CompiledCodeFromText(const WideString& text, std::string& code) {
  // Each UTF-16 unit must fit in one byte, so units 0x41 and 0xE9 become bytes 0x41 and 0xE9. Any
  // unit above 0xFF means the text is not in this form, and the code is rejected before
  // decompressing.
  std::string blob(text.size(), '\0');
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] > 0xFF) return false;
    blob[i] = char(uint8_t(text[i]));
  }
  // On a failed decompression the output is cleared, so the caller never keeps a partial buffer.
  // LoadTaskFromXml then drops the task's compiled state.
  try {
    code = forall::DecompressData(blob);
  } catch (const std::exception&) {
    code.clear();
    return false;
  }
  return true;
}

// rePStart is only scratch: when the stored kind is not recognised, ev.RunByEvent keeps the value
// it already had. Only table rows for that kind are read, and plain kinds take f.def when the
// attribute is absent.
void ReadEvent(TRunByEvent& ev, const XmlElement& e, const SectionReadContext& ctx) {
  TRunEvent kind = rePStart;
  if (RunEventFromText(AttrA(e, u"RunByEvent"), kind)) ev.RunByEvent = kind;
  for (const EvField& f : EventFields()) {
    if (f.event != ev.RunByEvent) continue;
    switch (f.kind) {
      // The continue skips the special handling below, which runs only for rows marked Special.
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
      // A stored FolderMonitorTime of 0 becomes 60 and a FileWaitTime of 0 becomes 10000; nonzero
      // values are kept, for example 500 stays 500.
      Member<int>(ev, f) = value != 0 ? value : attr == u"FolderMonitorTime" ? 60 : 10000;
    } else if (attr == u"Subfolders") {
      // Only the exact text "Check" turns subfolders on.
      ev.Subfolders = e.GetAttr(f.attr) == u"Check";
    } else if (attr == u"FileSystemPrms") {
      WideString prms = e.GetAttr(f.attr);
      // Substring search sets bit 1 for "Folder" and bit 2 for "Files", so "Folder,Files" gives 3.
      // The file-event flags below test bit 2, so they rely on this row coming earlier in the
      // table.
      ev.FileSystemPrms = (prms.find(u"Folder") != WideString::npos ? 1 : 0) | (prms.find(u"Files") != WideString::npos ? 2 : 0);
    } else if (attr == u"FileCr" || attr == u"FileWait" || attr == u"FileCh" || attr == u"FileDel") {
      // File events count only while files are watched.
      Member<bool>(ev, f) = (ev.FileSystemPrms & 2) != 0 && AttrB(e, f.attr, false);
    } else if (attr == u"WindowPrms") {
      TWindowEvent w;
      // An unrecognised window text leaves WindowPrms as it was.
      if (WindowEventFromText(AttrA(e, f.attr), w)) ev.WindowPrms = w;
    } else if (attr == u"Ctrl") {
      WideString ctrl = e.GetAttr(f.attr);
      // Files up to 1.51 store Ctrl as text, where "Single" or "-1" mean true; later files store
      // it as a flag.
      ev.Ctrl = VersionAtMost(ctx.version, "1.51") ? ctrl == u"Single" || ctrl == u"-1" : AttrB(e, f.attr, false);
    } else if (attr == u"IdleKind") {
      // Versions that compare below "1.53" have no idle kind, so 0 is used.
      ev.IdleKind = ctx.version < std::string_view("1.53") ? 0 : uint8_t(e.GetIntAttr(f.attr, 0));
    } else if (attr == u"SocketFilter") {
      ev.SocketFilter = rtl::Trim(AttrA(e, f.attr));
    } else if (attr == u"FBPassword") {
      // Decoded the same way as other stored passwords, then narrowed to an AnsiString.
      ev.FBPassword = Ansi(PasswordFromFile(e.GetAttr(f.attr)));
    }
  }
  // The key code is derived from KeyIndex through the service hook, and is 0 when no hook is
  // installed.
  if (ev.RunByEvent == reHotkey) ev.KeyCode = Services().HotKeyCode ? Services().HotKeyCode(ev.KeyIndex) : 0;
  if (ev.RunByEvent == reNTEvent) {
    // Upper-cased copies are stored beside the originals. An empty source or type leaves its copy
    // untouched rather than cleared.
    if (!ev.EventSource.empty()) ev.EventSourceUpper = rtl::AnsiUpperCase(ev.EventSource);
    if (!ev.EventType.empty()) ev.EventTypeUpper = rtl::AnsiUpperCase(ev.EventType);
  }
}

// ---- actions ------------------------------------------------------------------------------

// The stored "Var" of a field by the parameter type of the input it merges
// into (old files).
rtl::Variant MergedValue(const XmlElement& field, const WideString& currentType) {
  WideString text = field.GetAttr(u"Var");
  // A value that holds a reference stays text whatever type the input has.
  if (HoldsReference(text)) return rtl::Variant(text);
  switch (forall::ParamTypeFromName(currentType)) {
    case forall::ptPassword:
      // The text is decoded only when the field's stored Type equals the input's current type
      // (ASCII, case ignored). A field stored under another type keeps its text as stored.
      return rtl::Variant(rtl::SameTextAscii(field.GetAttr(u"Type"), currentType) ? PasswordFromFile(text) : text);
    case forall::ptInteger:
    case forall::ptLongWord:
      // Integer text that cannot be parsed gives 0 rather than failing the whole action; the
      // Boolean and Int64 cases below do the same.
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
    // All other parameter types keep the raw text.
    default: return rtl::Variant(text);
  }
}

// "Left" from the forms older files stored it in; none when the element
// has no usable one.
std::optional<WideString> OldLeft(const XmlElement& e) {
  // ActionName "Copy", ActionNum 2 and Param "Result" give "[Copy2.Result]". Stat "TextLoop" with
  // Num 1 and Param "Line" gives "[TextLoop1.Line]", and any other Stat gives an empty Left
  // without an error. Func "Now" gives "[Now]".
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
  // With a task in a section, the text "task \"Name\": why" is added to ReadErrors and control
  // returns to the reader. Without one the error is thrown instead.
  TcvqTask* task = st.Task();
  if (!task || !task->Section()) throw rtl::Exception(Ansi(why));
  task->Section()->ReadErrors.push_back(u"task \"" + task->Name + u"\": " + why);
}

}  // namespace

// Decodes with forall::DeCompr.
WideString PasswordFromFile(const WideString& stored) { return forall::DeCompr(stored); }

// ---- readers -------------------------------------------------------------------------------

void LoadActionFromXml(TcvqStatement& statement, const XmlElement& e, const SectionReadContext& ctx) {
  // An element with another name leaves the statement untouched.
  if (e.Name() != u"Action") return;
  statement.SetIsAction(true);
  TcvqAction& a = *statement.Action();
  // Both names are mapped to their current forms before the registry lookup. Node stays null
  // without a registry or when the action is unknown.
  a.Name = CurrentActionName(AttrA(e, u"Name"));
  a.Plugin = CurrentPluginName(AttrA(e, u"Plugin"));
  a.Node = ctx.registry ? ctx.registry->FindAction(a.Name) : nullptr;
  if (a.Node) a.NodeCaption = Ansi(a.Node->Caption);
  a.Num = int16_t(e.GetIntAttr(u"Num", 0));
  statement.Checked = e.GetBoolAttr(u"Checked", false);
  statement.Descr = e.GetAttr(u"Descr");

  // Old-version file with a known action: the inputs start from the node's definition. Stored
  // Field values merge by name, and names the node lacks are skipped. The scan stops at the
  // TResultRec marker, so stored results are not read on this path.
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

  // Current-version file: the script comes from the node, and an unknown action is logged against
  // its task. An action whose RunScript is empty gets no parameters or results.
  if (a.Node)
    a.RunScript = a.Node->RunScript;
  else if (statement.Task())
    TaskLog(*statement.Task(), u"Action." + Wide(a.Name) + u" Load = Failed runscript loading in user app");
  if (a.RunScript.empty()) return;
  bool results = false;
  // Fields before the TResultRec type marker are parameters; those after it are results.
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
      // Password parameters are decoded. Every other parameter is stored as a text variant,
      // whatever its type.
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
  // Left is taken from the "Left" attribute first, then from the older forms. When both are
  // missing a read error is recorded, or thrown when there is no section, and Left is empty.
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
  // An absent or unknown Kind gives skNone. The child elements are read for every kind.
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
    // IfStatement points to the sibling just before this one even when it is not an IF, but only
    // an IF gets UseElse set.
    st.ElseParams()->IfStatement = before;
    if (before && before->Kind() == skIf) before->IfParams()->UseElse = true;
  } else if (kind == u"TEXTLOOP") {
    st.SetKind(skTextLoop);
    TTextLoopStatParams& p = *st.TextLoopParams();
    // Any nonzero integer means looping over a file.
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
  // Each child has its own try, so a bad child is reported and the loop goes on. AddChild runs
  // before the load, so a child that fails stays in the tree as a partly filled statement.
  // Elements with other names are skipped.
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
  // The lines are replaced: each child element, whatever its name, gives one line with its Cron
  // text and its Simple value.
  schedule.Lines.clear();
  for (XmlElement* child : e.ChildElements())
    schedule.Lines.push_back({AttrA(*child, u"Cron"), uint8_t(child->GetIntAttr(u"Simple", 0))});
}

void LoadTaskFromXml(TcvqTask& t, const XmlElement& e, const SectionReadContext& ctx) {
  const AnsiString& v = ctx.version;
  // Version "1.0" files store dates and times as text rather than numbers.
  bool old10 = v == "1.0";
  t.SetName(e.GetAttr(u"Name"));
  TGuid guid;
  // The stored GUID is kept only for files after 1.2 and only when it parses and is nonzero.
  // Otherwise a new one is created, so such a task gets a different GUID on each load.
  if (!VersionAtMost(v, "1.2") && TGuid::FromText(e.GetAttr(u"GUID"), guid) && !guid.IsZero())
    t.SetGuid(guid);
  else
    t.SetGuid(TGuid::Create());

  // This comes after SetName and SetGuid, so LogFileName sees the loaded task. An existing log
  // under the first name is renamed to the second.
  WideString hashLog = t.LogFileName(true, false);
  if (Exists(hashLog)) RenameFile(hashLog, t.LogFileName(false, false));

  // Only current-version files supply compiled code: an embedded CompiledData attribute wins over
  // the cache hook. A failure from either clears the task's compiled state.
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
  // DontRunAtHolid and UserLoadProfile default to true when absent, unlike the other flags.
  t.DontRunAtHolid = AttrB(e, u"DontRunAtHolid", true);
  // Overwritten only when the attribute is present; otherwise the task's current value stays.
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
  // An unrecognised run type makes the task never run.
  t.RunType = RunTypeFromText(AttrA(e, u"RunType"), rt) ? rt : rtNever;

  switch (t.RunType) {
    case rtOnce:
      // Whole keeps the date part and Fraction the time part, so mixed values from either
      // attribute are split cleanly.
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
      // A missing or zero interval becomes 60000.
      if (t.RunPeriodicalyInterval == 0) t.RunPeriodicalyInterval = 60000;
      break;
    case rtAfterTime:
      if (old10) {
        t.RunAfterTime = rtl::StrToDateTime(e.GetAttr(u"RunAfterTime"));
        // The next run is rebuilt from the separate RunOnceDate and RunOnceTime attributes.
        t.NextRunAfterTime = rtl::StrToDate(e.GetAttr(u"RunOnceDate")) + rtl::StrToTime(e.GetAttr(u"RunOnceTime"));
      } else {
        t.RunAfterTime = ReadDate(e, u"RunAfterTime");
        t.NextRunAfterTime = Whole(ReadDate(e, u"RunOnceDate")) + Fraction(ReadDate(e, u"RunOnceTime"));
      }
      break;
    case rtByTime:
      // Up to 1.41 the schedule is one RunByTime attribute, which becomes a single line with
      // Simple 0. An old cron text is normalised only for a non-empty version up to 1.2.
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

  // The fields are deep-copied so they outlive the XML document.
  t.VarFields.clear();
  if (XmlElement* fields = e.FindChild(u"VarFields"))
    for (XmlElement* wf : fields->ChildElements()) t.VarFields.push_back(CloneElement(*wf));
  t.AskVars = e.GetIntAttr(u"AskVars", 0);
  t.RemeberVarsVals = AttrB(e, u"RemeberVarsVals", false);
  // Called after AskVars and RemeberVarsVals are read, since both come from this element.
  t.LoadRememberedVars();
  t.StrVals.clear();
  if (XmlElement* strs = e.FindChild(u"StrVals"))
    for (XmlElement* s : strs->ChildElements()) t.StrVals.push_back(s->GetAttr(u"Vl"));

  // Without a registry the statements are left empty, matching StatementsRead being false on the
  // section.
  t.Root().ClearChildren();
  if (!ctx.registry) return;
  // Up to 1.2, each child element gives one flat root statement. A non-Action child becomes an
  // empty action statement rather than being skipped.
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
  // An absent SectionName keeps the name the section already has.
  if (root.HasAttr(u"SectionName")) section.Name = root.GetAttr(u"SectionName");
  section.StatementsRead = ctx.registry != nullptr;
  int32_t hashFilter = 0;
  // taskHash "0" filters by exact name; any other non-empty value filters by the hash of the GUID
  // text. A hash that does not parse matches no task. Old or GUID-less tasks are hashed from a
  // default TGuid.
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

}  // namespace engine

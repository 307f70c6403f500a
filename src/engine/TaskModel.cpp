/*
 * Converts run types, run events and window events to and from their stored text, parses, prints
 * and makes GUIDs, and holds the task tree. A section list owns sections, each section owns tasks,
 * and each task owns a root statement whose children are either actions or block statements (if,
 * while, else, text loop). Actions take their inputs and results from an action type node,
 * converting defaults to each parameter's type, and render them as script record declarations.
 * Tasks send logging and last-run storage through the replaceable Services() hooks, derive from
 * their GUID text a hash that names log and cache files and a registry key, and keep a locked list
 * of running threads that StopTask drains. A change to a task's state marks its section changed.
 */
#include "engine/TaskModel.h"

#include "forall/FileRoutines.h"
#include "forall/CoreStartUp.h"
#include "forall/FuncCatalogue.h"
#include "forall/LastExecStore.h"
#include "forall/ProductInfo.h"
#include "forall/Utf8Conv.h"
#include "forall/XmlDocument.h"
#include "forall/XmlLogs.h"
#include "platform/Registry.h"
#include "rtl/StringList.h"
#include "rtl/SysUtils.h"

#include <sys/random.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace engine {

namespace {

// Linear, case-sensitive search in which the matching index becomes the enum value, so each
// table's order must follow its enum's order. On no match, out is left untouched and false is
// returned.
template <class E, size_t N>
bool FromTable(const char* const (&table)[N], std::string_view text, E& out) {
  for (size_t i = 0; i < N; ++i)
    if (text == table[i]) {
      out = E(i);
      return true;
    }
  return false;
}

// Each table is used both ways by enum value. For example, "rtPeriodically" at index 3 parses to
// TRunType(3), and RunTypeText(TRunType(3)) gives it back.
const char* const kRunTypes[] = {"rtNever", "rtOnce", "rtByEvent", "rtPeriodically", "rtAfterTime", "rtByTime"};
const char* const kRunEvents[] = {"rePStart",  "reFileSystem", "reWindows",  "reHotkey",  "reIdle",    "reNTEvent",
                                  "reComEvent", "reSockEvent", "reKeyword",  "reLogOnOff", "reShutdown", "reDialup",
                                  "reHID",     "reProcess",    "reFBEvent",  "reRemDrive"};
const char* const kWindowEvents[] = {"Create", "Activate", "Close", "TRedraw", "SetFocus", "Deactivate"};

// Gives -1 for any character that is not an ASCII hex digit, which makes FromText fail.
int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

}  // namespace

// A value past the table's end falls back to the first entry instead of reading outside the array.
// For example, RunTypeText(TRunType(9)) gives "rtNever".
const char* RunTypeText(TRunType t) { return size_t(t) < std::size(kRunTypes) ? kRunTypes[t] : kRunTypes[0]; }
bool RunTypeFromText(std::string_view text, TRunType& t) { return FromTable(kRunTypes, text, t); }
const char* RunEventText(TRunEvent e) { return size_t(e) < std::size(kRunEvents) ? kRunEvents[e] : kRunEvents[0]; }
bool RunEventFromText(std::string_view text, TRunEvent& e) { return FromTable(kRunEvents, text, e); }
const char* WindowEventText(TWindowEvent e) {
  return size_t(e) < std::size(kWindowEvents) ? kWindowEvents[e] : kWindowEvents[0];
}
bool WindowEventFromText(std::string_view text, TWindowEvent& e) { return FromTable(kWindowEvents, text, e); }

// ---- GUID ------------------------------------------------------------------------------

bool TGuid::IsZero() const {
  if (d1 || d2 || d3) return false;
  for (uint8_t b : d4)
    if (b) return false;
  return true;
}

AnsiString TGuid::ToText() const {
  char buf[40];
  // Fixed-width, braced, upper-case form. Its 38 characters plus the terminator fit the 40-byte
  // buffer, and d4 is printed as a group of 2 bytes followed by a group of 6.
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", d1, d2, d3, d4[0], d4[1],
                d4[2], d4[3], d4[4], d4[5], d4[6], d4[7]);
  return buf;
}

bool TGuid::FromText(std::u16string_view text, TGuid& guid) {
  // Accepts either the braced 38-character form or the bare 36-character form. Any other length
  // fails.
  if (text.size() == 38 && text.front() == u'{' && text.back() == u'}') text = text.substr(1, 36);
  if (text.size() != 36) return false;
  uint8_t bytes[16];
  size_t pos = 0;
  for (int i = 0; i < 16; ++i) {
    // Hyphens must sit exactly at text positions 8, 13, 18 and 23, which gives the 8-4-4-4-12
    // grouping. Each hyphen is skipped before the next byte pair is read, so the last pair is read
    // from positions 34 and 35.
    if (pos == 8 || pos == 13 || pos == 18 || pos == 23) {
      if (text[pos] != u'-') return false;
      ++pos;
    }
    // Two hex digits make one byte, high nibble first. For example, "A5" gives 10*16+5 = 165.
    int hi = HexDigit(text[pos]), lo = HexDigit(text[pos + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes[i] = uint8_t(hi * 16 + lo);
    pos += 2;
  }
  // guid is written only once all 36 characters have been checked, so a failed parse leaves it
  // unchanged. The first 8 bytes are packed big-endian, matching the text order, so ToText prints
  // the same digits back.
  guid.d1 = uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
  guid.d2 = uint16_t(bytes[4] << 8 | bytes[5]);
  guid.d3 = uint16_t(bytes[6] << 8 | bytes[7]);
  std::memcpy(guid.d4.data(), bytes + 8, 8);
  return true;
}

TGuid TGuid::Create() {
  uint8_t bytes[16];
  size_t got = 0;
  // getrandom may return fewer bytes than asked, or -1. The loop keeps asking until all 16 bytes
  // are filled.
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n > 0) got += size_t(n);
  }
  // These land in the high nibble of d3 and in d4[0]. The third group of the text therefore always
  // starts with 4, and the fourth group starts with 8, 9, A or B.
  bytes[6] = uint8_t((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = uint8_t((bytes[8] & 0x3F) | 0x80);  // variant
  TGuid g;
  g.d1 = uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
  g.d2 = uint16_t(bytes[4] << 8 | bytes[5]);
  g.d3 = uint16_t(bytes[6] << 8 | bytes[7]);
  std::memcpy(g.d4.data(), bytes + 8, 8);
  return g;
}

// ---- block parameters ---------------------------------------------------------------------

TTextLoopStatParams::TTextLoopStatParams() {
  // Names, script types and empty values are paired by index: LoopIndex is an integer and
  // LoopString a WideString.
  Names = {u"LoopIndex", u"LoopString"};
  TypeNames = {u"integer", u"WideString"};
  Values.Add(rtl::Variant());
  Values.Add(rtl::Variant());
}

// ---- action -----------------------------------------------------------------------------

namespace {

// The value converted by the parameter type of typeName; false when it does
// not convert.
bool ConvertParam(const WideString& typeName, const rtl::Variant& value, rtl::Variant& out) {
  // The To* conversions throw std::exception for values that do not convert, which is reported as
  // false. Type names with no case here pass the value through unchanged. LongWord goes through
  // Int64 and is then cut to 32 bits, so -1 becomes 4294967295.
  try {
    switch (forall::ParamTypeFromName(typeName)) {
      case forall::ptInteger: out = rtl::Variant(value.ToInt32()); break;
      case forall::ptLongWord: out = rtl::Variant(uint32_t(value.ToInt64())); break;
      case forall::ptDouble: out = rtl::Variant(value.ToDouble()); break;
      case forall::ptDateTime: out = value.ChangeType(rtl::varDate); break;
      case forall::ptBoolean: out = rtl::Variant(value.ToBool()); break;
      case forall::ptInt64: out = rtl::Variant(value.ToInt64()); break;
      default: out = value; break;
    }
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Skips fields whose name or type is empty and matches types case-insensitively by upper-casing
// them. STRING, and PASSWORD for inputs, become WideString, and other types keep their upper-cased
// name. For example, names {Host, Port} with types {string, integer} give "record Host :
// WideString; \r\nPort : INTEGER; \r\n end;". The result is empty when no field remains. types
// must be at least as long as names.
AnsiString RecordText(const std::vector<WideString>& names, const std::vector<WideString>& types, bool input) {
  AnsiString out;
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i].empty() || types[i].empty()) continue;
    WideString type = rtl::WideUpperCase(types[i]);
    if (type == u"STRING" || (input && type == u"PASSWORD")) type = u"WideString";
    out += rtl::WideToAnsi(names[i]) + " : " + rtl::WideToAnsi(type) + "; \r\n";
  }
  return out.empty() ? out : "record " + out + " end;";
}

}  // namespace

// Every action starts with a boolean Success result set to false. ClearParams removes it as well.
TcvqAction::TcvqAction(TcvqStatement* statement) : Statement(statement) {
  ResultNames.push_back(u"Success");
  ResultTypes.push_back(u"boolean");
  ResultValues.Add(rtl::Variant(false));
}

int TcvqAction::InputIndex(std::u16string_view name) const { return IndexOfFieldName(InputNames, name); }
int TcvqAction::ResultIndex(std::u16string_view name) const { return IndexOfFieldName(ResultNames, name); }

WideString ValueText(const rtl::Variant& value) {
  try {
    return value.ToWide();
  } catch (const std::exception&) {
    return {};
  }
}

// True when an opening bracket is followed later by its matching closing bracket, for either [] or
// {}. Only the first opening bracket is searched from. For example, "[a]" is true and "x]y[" is
// false.
bool HoldsReference(std::u16string_view text) {
  auto pair = [&](char16_t open, char16_t close) {
    size_t at = text.find(open);
    return at != std::u16string_view::npos && text.find(close, at + 1) != std::u16string_view::npos;
  };
  return pair(u'[', u']') || pair(u'{', u'}');
}

void TcvqAction::SetParam(const WideString& name, const WideString& typeName, const rtl::Variant& value) {
  // Names that the node does not declare are ignored, as is everything when there is no node.
  if (!Node || Node->InputIndex(name) < 0) return;
  rtl::Variant converted;
  bool ok = ConvertParam(typeName, value, converted);
  // A reference ("[Ping1.Time]", "{Count}") in an input of another type is
  // resolved when the script runs; converting it would lose it.
  if (!ok && value.IsString() && HoldsReference(value.ToWide())) {
    converted = value;
    ok = true;
  }
  // The action's own input list is searched here, which can differ from the node's list. A new
  // name is appended with the converted value, or with an empty variant when conversion failed. An
  // existing input is overwritten only on success and otherwise keeps its previous value.
  int at = InputIndex(name);
  if (at < 0) {
    InputNames.push_back(name);
    InputTypes.push_back(typeName);
    InputValues.Add(ok ? converted : rtl::Variant());
  } else if (ok) {
    InputValues.Put(at, converted);
  }
}

void TcvqAction::AddResult(const WideString& name, const WideString& typeName) {
  rtl::Variant value;
  // Numeric results start as a 32-bit zero whatever their declared width. Dates start as a default
  // Date, booleans as false, and other types as an empty variant. A name that already exists is
  // appended again rather than merged.
  switch (forall::ParamTypeFromName(typeName)) {
    case forall::ptInteger:
    case forall::ptLongWord:
    case forall::ptDouble:
    case forall::ptInt64: value = rtl::Variant(int32_t(0)); break;
    case forall::ptDateTime: value = rtl::Variant::FromDate(rtl::Date()); break;
    case forall::ptBoolean: value = rtl::Variant(false); break;
    default: break;
  }
  ResultNames.push_back(name);
  ResultTypes.push_back(typeName);
  ResultValues.Add(value);
}

void TcvqAction::ClearParams() {
  InputNames.clear();
  InputTypes.clear();
  InputValues.Clear();
  ResultNames.clear();
  ResultTypes.clear();
  ResultValues.Clear();
}

uint8_t TcvqAction::ResultTypeCode(std::u16string_view name) const {
  int at = ResultIndex(name);
  // Unknown names give 0. Otherwise the parameter type code is returned, narrowed to a byte.
  return at < 0 ? 0 : forall::ParamTypeFromName(ResultTypes[size_t(at)]);
}

// The node caption is used when set, otherwise Name, and Num is appended. For example, caption
// "Ping" with Num 2 gives "Ping2".
AnsiString TcvqAction::Caption() const { return (NodeCaption.empty() ? Name : NodeCaption) + rtl::IntToStr(int32_t(Num)); }

void TcvqAction::AssignFromNode(const TActionTypeNode& node) {
  // Node is set first because SetParam does nothing without it. Only a pointer is kept, so the
  // node must outlive the action.
  Node = &node;
  Name = node.ActionName;
  NodeCaption = rtl::WideToAnsi(node.Caption);
  Plugin = node.PluginName;
  RunScript = node.RunScript;
  // This also drops the Success result, so afterwards only the node's inputs and results are
  // present.
  ClearParams();
  for (size_t i = 0; i < node.InputNames.size(); ++i)
    SetParam(node.InputNames[i], node.InputTypes[i], node.InputDefaults.Get(int(i)));
  for (size_t i = 0; i < node.ResultNames.size(); ++i) AddResult(node.ResultNames[i], node.ResultTypes[i]);
}

AnsiString TcvqAction::InputRecordText() const { return RecordText(InputNames, InputTypes, true); }
AnsiString TcvqAction::ResultRecordText() const { return RecordText(ResultNames, ResultTypes, false); }

// ---- statement ---------------------------------------------------------------------------

TcvqStatement::TcvqStatement(TcvqTask* task, TcvqStatement* parent) : task_(task), parent_(parent) {}
TcvqStatement::~TcvqStatement() = default;

// Inserts right after `after` when that is a child other than the last. Otherwise the child is
// appended, including when `after` is null or unknown. The returned reference stays valid on later
// inserts because children are held by unique_ptr.
TcvqStatement& TcvqStatement::AddChild(const TcvqStatement* after) {
  auto child = std::make_unique<TcvqStatement>(task_, this);
  TcvqStatement& ref = *child;
  int at = after ? IndexOf(after) : -1;
  if (at >= 0 && at + 1 < ChildCount())
    children_.insert(children_.begin() + at + 1, std::move(child));
  else
    children_.push_back(std::move(child));
  return ref;
}

TcvqStatement* TcvqStatement::Child(int index) const {
  return index >= 0 && index < ChildCount() ? children_[size_t(index)].get() : nullptr;
}

int TcvqStatement::IndexOf(const TcvqStatement* child) const {
  for (size_t i = 0; i < children_.size(); ++i)
    if (children_[i].get() == child) return int(i);
  return -1;
}

void TcvqStatement::SetIsAction(bool flag) {
  // The action object is made on first use and kept when the flag is cleared, so its parameters
  // survive switching the flag off and on.
  isAction_ = flag;
  if (flag && !action_) action_ = std::make_unique<TcvqAction>(this);
}

void TcvqStatement::SetKind(TStatementKind kind) {
  kind_ = kind;
  // The previous parameters are always discarded, even when the kind is unchanged. Any kind other
  // than the four block kinds becomes skNone with no parameters.
  params_.reset();
  switch (kind) {
    case skIf: params_ = std::make_unique<TIfStatParams>(); break;
    case skWhile: params_ = std::make_unique<TWhileStatParams>(); break;
    case skElse: params_ = std::make_unique<TIfElseStatParams>(); break;
    case skTextLoop: params_ = std::make_unique<TTextLoopStatParams>(); break;
    default: kind_ = skNone; break;
  }
}

// Depth-first search in child order that skips actions. A matching loop is returned before its own
// children are searched, so the outermost match wins.
TcvqStatement* FindTextLoop(const TcvqStatement& statement, int loopNum) {
  for (int i = 0; i < statement.ChildCount(); ++i) {
    TcvqStatement* child = statement.Child(i);
    if (child->IsAction()) continue;
    if (auto* p = child->TextLoopParams(); p && p->LoopNum == loopNum) return child;
    if (TcvqStatement* found = FindTextLoop(*child, loopNum)) return found;
  }
  return nullptr;
}

// Depth-first search. The name is compared ASCII case-insensitively and the number exactly. Any
// child that is not a flagged action with an action object is searched recursively.
TcvqAction* FindActionByNameNum(const TcvqStatement& statement, std::string_view name, int num) {
  for (int i = 0; i < statement.ChildCount(); ++i) {
    TcvqStatement* child = statement.Child(i);
    if (TcvqAction* a = child->Action(); child->IsAction() && a) {
      if (a->Num == num && rtl::SameTextAscii(a->Name, name)) return a;
    } else if (TcvqAction* found = FindActionByNameNum(*child, name, num)) {
      return found;
    }
  }
  return nullptr;
}

// ---- task ---------------------------------------------------------------------------------

std::atomic<int32_t> RunningTaskThreads{0};

namespace {

// A task as the task-log writers see it.
class TaskLogOf : public forall::TaskLogSubject {
 public:
  // Holds only a reference, so it is built for a single write and must not outlive the task.
  explicit TaskLogOf(const TcvqTask& task) : task_(task) {}
  WideString TaskLogFileName() const override { return task_.LogFileName(false, true); }
  WideString TaskLogTaskName() const override { return task_.Name; }
  std::optional<WideString> TaskLogSectionName() const override {
    if (!task_.Section()) return std::nullopt;
    return task_.Section()->Name;
  }
  bool DoNotLog() const override { return task_.DoNotLog; }

 private:
  const TcvqTask& task_;
};

// Any exception while opening the execution store counts as failure, so callers skip the read or
// write instead of passing the exception on.
bool OpenLastExecStore() {
  try {
    return forall::OpenTasksExecDb(forall::TasksExecDbPath());
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

TaskServices DefaultTaskServices() {
  TaskServices s;
  s.AppendTaskLog = [](const TcvqTask& task, const WideString& line) {
    TaskLogOf subject(task);
    forall::WriteTaskLog(rtl::WideToAnsi(line), &subject);
  };
  s.WriteTaskLogValue = [](const TcvqTask& task, const WideString& name, const WideString& value) {
    TaskLogOf subject(task);
    forall::WriteTaskLogValue(value, name, &subject);
  };
  // Returns false when the store cannot be opened, which makes LastRunTime try again on its next
  // call.
  s.LoadLastRun = [](int32_t hash, TDateTime& value) {
    if (!OpenLastExecStore()) return false;
    value = forall::ReadLastExec(hash);
    return true;
  };
  s.StoreLastRun = [](int32_t hash, TDateTime value) {
    if (OpenLastExecStore()) forall::WriteLastExec(hash, value);
  };
  // Maps the key index to a position in HotKeyCodes.
  s.HotKeyCode = [](int keyIndex) { return int(forall::HotKeyCodes[size_t(forall::HotKeyIndexToCodeIndex(keyIndex))]); };
  return s;
}

TaskServices& Services() {
  // Built once, on first use. Its hooks may be replaced afterwards, for example by
  // InstallTaskLogWriter.
  static TaskServices services = DefaultTaskServices();
  return services;
}

TcvqTask::TcvqTask(TcvqSection* section)
    : section_(section), root_(std::make_unique<TcvqStatement>(this, nullptr)) {}

// Stopping on destruction uses Terminate rather than Kill, with an empty reason.
TcvqTask::~TcvqTask() { StopTask(false, u""); }

void TcvqTask::SetGuid(const TGuid& guid) {
  guid_ = guid;
  // The hash comes from the GUID text, so it is marked stale and recomputed on the next Hash()
  // call.
  hashValid_ = false;
}

// Cached in members that Hash() can set. The same GUID always gives the same hash, so the log,
// cache and registry names follow the GUID.
int32_t TcvqTask::Hash() const {
  if (!hashValid_) {
    hash_ = forall::StringHash(guid_.ToText());
    hashValid_ = true;
  }
  return hash_;
}

void TcvqTask::SetState(uint8_t state) {
  // Setting the same state again does nothing. A change to any state other than csUnchanged marks
  // the section changed and increments Version. A change back to csUnchanged does neither.
  if (state == state_) return;
  state_ = state;
  if (state != csUnchanged) {
    if (section_) section_->SetState(csChanged);
    ++Version;
  }
}

void TcvqTask::SetName(const WideString& name) {
  Name = name;
  // DisplayName names the log file, so characters not allowed in file names become '_'. For
  // example, section "Net" with task "a/b" gives "Net--a_b".
  WideString display = section_ ? section_->Name + u"--" + name : name;
  for (char16_t& c : display)
    if (std::u16string_view(u"\\/:*?<>|\"").find(c) != std::u16string_view::npos) c = u'_';
  DisplayName = std::move(display);
}

WideString TcvqTask::LogFileName(bool byHash, bool createFolder) const {
  WideString dir = forall::GetTaskLogsDir(createFolder);
  // With byHash the file is named by the decimal hash, which can be negative. Otherwise it is
  // named by DisplayName.
  return dir + (byHash ? rtl::IntToStrW(Hash()) : DisplayName) + u".cvlg";
}

WideString TcvqTask::BinCacheFileName(const WideString& sectionsDir) const {
  // For example, hash 1234 gives "Bin/1234.cvbn" inside sectionsDir.
  return forall::AddTrailingSlash(sectionsDir) + u"Bin/" + rtl::IntToStrW(Hash()) + u".cvbn";
}

TDateTime TcvqTask::LastRunTime() {
  // A load is tried only while lastRun_ is zero and no load has succeeded. A failed load leaves
  // lastRunLoaded_ false, so the next call tries again.
  if (lastRun_ == 0 && !lastRunLoaded_ && Services().LoadLastRun) {
    TDateTime stored = 0;
    if (Services().LoadLastRun(Hash(), stored)) {
      lastRun_ = stored;
      lastRunLoaded_ = true;
    }
  }
  return lastRun_;
}

void TcvqTask::StoreLastRunTime() {
  // Stores whatever lastRun_ holds, under the task hash. Nothing happens when no hook is
  // installed.
  if (Services().StoreLastRun) Services().StoreLastRun(Hash(), lastRun_);
}

void TcvqTask::ClearCompiled(bool deleteCacheFile, const WideString& sectionsDir) {
  // The code is always cleared. The file is deleted only when asked and a folder is given, and an
  // unlink failure, such as a missing file, is ignored.
  CompiledCode.clear();
  if (!deleteCacheFile || sectionsDir.empty()) return;
  std::string path;
  if (forall::ToSysPath(BinCacheFileName(sectionsDir), path)) ::unlink(path.c_str());
}

void TcvqTask::LoadRememberedVars() {
  // Runs only when remembering is on and there are variable fields. Values are read from a
  // per-task key named by the hash, and a field with no stored value keeps its default.
  if (!RemeberVarsVals || VarFields.empty()) return;
  platform::TRegistry reg(platform::KEY_READ);
  if (!reg.OpenKeyReadOnly(u"SOFTWARE\\" + rtl::AnsiToWide(forall::ProductName) + u"\\TaskVars\\" +
                           rtl::IntToStrW(Hash())))
    return;
  for (const auto& field : VarFields) {
    WideString name = field->GetAttr(u"VarName");
    if (!reg.ValueExists(name)) continue;
    try {
      field->SetAttr(u"DefaultValue", reg.ReadString(name));
    } catch (const std::exception&) {
      // A value that is no text is not a remembered answer.
    }
  }
}

void TcvqTask::ScheduleAfterTime(TDateTime now) {
  // Applies only to after-time tasks whose state is not csUnchanged. Only the fractional part of
  // RunAfterTime counts, as days. For example, 2.25 gives now + 0.25 (six hours), and -1.5 gives
  // now + 0.5.
  if (RunType != rtAfterTime || state_ == csUnchanged) return;
  double days = RunAfterTime;
  double fraction = days - double(int64_t(days));
  if (fraction < 0) fraction = -fraction;
  NextRunAfterTime = now + fraction;
}

void TcvqTask::AddThread(std::shared_ptr<TTaskThread> thread) {
  // Takes the same lock as StopTask, so a thread cannot be added while the list is being drained.
  std::lock_guard lock(threadsLock_);
  threads_.push_back(std::move(thread));
}

void TcvqTask::StopTask(bool kill, const WideString& reason) {
  std::lock_guard lock(threadsLock_);
  // The exit line is logged only when there are threads. The lock is held for the whole drain.
  if (!threads_.empty() && Services().AppendTaskLog) Services().AppendTaskLog(*this, u"StopTask - Exit: " + reason);
  while (!threads_.empty()) {
    // Threads are stopped front to back. Each removal decrements RunningTaskThreads once, whether
    // or not the stop call threw.
    std::shared_ptr<TTaskThread> first = threads_.front();
    try {
      if (kill)
        first->Kill();
      else
        first->Terminate();
    } catch (...) {
      // A thread that is already gone cannot be stopped; it is still removed.
    }
    threads_.erase(threads_.begin());
    RunningTaskThreads.fetch_sub(1);
  }
  CloseRunEvent();
}

void TcvqTask::CloseRunEvent() {
  // The single-run object is released only in OnlyOneThread mode.
  if (OnlyOneThread && singleRun_) singleRun_.reset();
}

// ---- section ------------------------------------------------------------------------------

TcvqSection::TcvqSection(TcvqSectionList* owner) : owner_(owner) {}
TcvqSection::~TcvqSection() = default;

TcvqTask& TcvqSection::AddTask(bool asNew) {
  auto task = std::make_unique<TcvqTask>(this);
  TcvqTask& ref = *task;
  tasks_.push_back(std::move(task));
  // A new task gets a fresh random GUID and the csNew state, and marks its section changed. With
  // asNew false, the caller sets the GUID and state.
  if (asNew) {
    ref.SetGuid(TGuid::Create());
    ref.ResetState(csNew);
    SetState(csChanged);
  }
  return ref;
}

TcvqTask* TcvqSection::Task(int index) const {
  return index >= 0 && index < TaskCount() ? tasks_[size_t(index)].get() : nullptr;
}

void TcvqSection::SetState(uint8_t state) {
  // A section that is not new takes any state. A new section stays csNew on csChanged, and moves
  // to csUnchanged only on csUnchanged or csDeleted.
  if (state_ != csNew) {
    state_ = state;
    return;
  }
  if (state == csUnchanged || state == csDeleted) state_ = csUnchanged;
}

// ---- section list -------------------------------------------------------------------------

TcvqSectionList::TcvqSectionList() = default;
TcvqSectionList::~TcvqSectionList() = default;

TcvqSection& TcvqSectionList::AddSection(bool asNew) {
  sections_.push_back(std::make_unique<TcvqSection>(this));
  // Same as AddTask: only a new section starts in csNew.
  if (asNew) sections_.back()->ResetState(csNew);
  return *sections_.back();
}

TcvqSection* TcvqSectionList::Section(int index) const {
  return index >= 0 && index < Count() ? sections_[size_t(index)].get() : nullptr;
}

void TcvqSectionList::Remove(const TcvqSection* section) {
  // Destroys the matching section and the tasks it owns. A pointer that is not in the list changes
  // nothing.
  std::erase_if(sections_, [&](const std::unique_ptr<TcvqSection>& s) { return s.get() == section; });
}

TcvqSection* TcvqSectionList::FindByName(std::u16string_view name) const {
  // Case-insensitive match, and the first section with the name wins.
  for (const auto& s : sections_)
    if (rtl::SameTextWide(s->Name, name)) return s.get();
  return nullptr;
}

}  // namespace engine

#include "scriptlib/functions/VarTaskFunctions.h"

#include "engine/ActionRegistry.h"
#include "engine/SectionFiles.h"
#include "forall/Messaging.h"
#include "forall/ProductInfo.h"
#include "platform/Guid.h"
#include "platform/NamedObjects.h"
#include "rtl/ErrorCodes.h"
#include "script/NativeCall.h"
#include "scriptlib/functions/FunctionFamilies.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace scriptlib {

namespace {

constexpr char16_t kDefaultSection[] = u"TASKS";

WideString HashText(const engine::TcvqTask& task) { return rtl::AnsiToWide(std::to_string(task.Hash())); }

void ClearList(rtl::TWideStringList& list) { list.Clear(); }

bool IsPlainFileName(const WideString& name) {
  return name.find_first_of(u"/\\*?") == WideString::npos && name != u"." && name != u"..";
}

engine::SectionFileOptions LoadOptions() {
  engine::SectionFileOptions options;
  options.registry = engine::GlobalActionRegistry();
  return options;
}

using VarKey = std::pair<WideString, int>;

void AddVar(rtl::TWideStringList& names, std::set<VarKey>& seen, const WideString& name, int scope) {
  if (!seen.insert({name, scope}).second) return;
  names.AddObject(name, reinterpret_cast<void*>(intptr_t(scope)));
}

// Depth-first in child order: every "SetVariable" action of that scope.
void AddSetVariables(const engine::TcvqStatement& statement, int scope, rtl::TWideStringList& names,
                     std::set<VarKey>& seen) {
  if (const engine::TcvqAction* a = statement.Action()) {
    if (rtl::AsciiUpperCase(std::string_view(a->Name)) == "SETVARIABLE" && a->InputValues.Count() > 2) {
      bool global = false;
      try {
        global = a->InputValues.Get(2).ToBool();
      } catch (const rtl::Exception&) {
        // A scope that is no Boolean (null) belongs to neither list.
        return;
      }
      if (int(global) == scope) AddVar(names, seen, engine::ValueText(a->InputValues.Get(0)), scope);
    }
  }
  for (int i = 0; i < statement.ChildCount(); ++i) AddSetVariables(*statement.Child(i), scope, names, seen);
}

}  // namespace

ProductWindowRefs& ProductWindows() {
  static ProductWindowRefs refs;
  return refs;
}

engine::TcvqSectionList& ScriptSectionList(bool load, std::unique_ptr<engine::TcvqSectionList>& owned,
                                           const WideString& sectionsDir) {
  if (engine::TcvqSectionList* main = ProductWindows().mainSections) return *main;
  owned = std::make_unique<engine::TcvqSectionList>();
  if (load) engine::LoadAll(*owned, sectionsDir, LoadOptions());
  return *owned;
}

void GetTasksList(const engine::TcvqSectionList& list, rtl::TWideStringList& sections, rtl::TWideStringList& tasks,
                  rtl::TWideStringList& hashes) {
  ClearList(sections);
  ClearList(tasks);
  ClearList(hashes);
  for (int s = 0; s < list.Count(); ++s) {
    const engine::TcvqSection& section = *list.Section(s);
    for (int t = 0; t < section.TaskCount(); ++t) {
      sections.Add(section.Name);
      tasks.Add(section.Task(t)->Name);
      hashes.Add(HashText(*section.Task(t)));
    }
  }
}

void GetSectionsList(const engine::TcvqSectionList& list, rtl::TWideStringList& sections) {
  ClearList(sections);
  for (int s = 0; s < list.Count(); ++s) sections.Add(list.Section(s)->Name);
}

void GetTasksFromSection(const engine::TcvqSectionList& list, const WideString& sectionName,
                         rtl::TWideStringList& tasks, rtl::TWideStringList& hashes) {
  ClearList(tasks);
  ClearList(hashes);
  const engine::TcvqSection* section = list.FindByName(sectionName.empty() ? kDefaultSection : sectionName);
  if (!section) return;
  for (int t = 0; t < section->TaskCount(); ++t) {
    tasks.Add(section->Task(t)->Name);
    hashes.Add(HashText(*section->Task(t)));
  }
}

int32_t GetTaskHash(const WideString& sectionsDir, const WideString& sectionName, const WideString& taskName) {
  if (taskName.empty()) return 0;
  const WideString name = sectionName.empty() ? WideString(kDefaultSection) : sectionName;
  if (!IsPlainFileName(name)) return 0;
  std::unique_ptr<engine::TcvqSectionList> owned;
  engine::TcvqSectionList& list = ScriptSectionList(false, owned, sectionsDir);
  const int before = list.Count();
  engine::LoadAll(list, sectionsDir, LoadOptions(), name, taskName, "0");
  // A host list keeps its own sections in front; what the load added is ours.
  const engine::TcvqSection* section = list.Count() > before ? list.Section(before) : nullptr;
  return section && section->TaskCount() > 0 ? section->Task(0)->Hash() : 0;
}

void GetVarsList(const engine::TcvqTask* current, const engine::TcvqSectionList* loaded,
                 rtl::TWideStringList& names) {
  if (!current) return;
  std::set<VarKey> seen;
  for (const auto& wf : current->VarFields) AddVar(names, seen, wf->GetAttr(u"VarName"), 0);
  AddSetVariables(current->Root(), 0, names, seen);
  if (!loaded) return;
  for (int s = 0; s < loaded->Count(); ++s) {
    const engine::TcvqSection& section = *loaded->Section(s);
    for (int t = 0; t < section.TaskCount(); ++t) AddSetVariables(section.Task(t)->Root(), 1, names, seen);
  }
}

void RunTask(int32_t taskHash, bool doWait, rtl::Clock& clock, const std::function<bool()>& stopRequested) {
  std::unique_ptr<platform::NamedEvent> done;
  AnsiString eventName;
  if (doWait) {
    // The user-interface program puts the session prefix in front of the
    // name it is sent, as this side did when making the event.
    eventName = "Corvantaruntask" + platform::NewGuidText();
    done = forall::CreateSessionEvent(rtl::AnsiToWide(eventName), false, false, true);
    if (!done) rtl::RaiseLastOSError("CreateSessionEvent");
  }
  const bool delivered = forall::PostStringToCurrentUI(forall::kMsgRunTask, eventName, taskHash);
  if (!done) return;
  // The name holds a new GUID, so nobody opens it again.
  struct Unlinked {
    platform::NamedEvent& event;
    ~Unlinked() { event.Unlink(); }
  } unlinked{*done};
  if (!delivered) return;
  // A task may run for hours, so the wait has no time limit; but it ends
  // when the program that would answer has ended, which a look at its
  // messenger every half second tells, or when the script is to stop.
  constexpr uint64_t kLookMs = 500;
  uint64_t lookedAt = clock.NowMs();
  bool gone = false, stopped = false;
  const platform::WaitResult waited = done->Wait(platform::kInfinite, clock, [&] {
    if (stopRequested && stopRequested()) return stopped = true;
    if (clock.NowMs() - lookedAt < kLookMs) return false;
    lookedAt = clock.NowMs();
    // The answer may have come just before the program ended.
    return gone = !forall::CurrentUIListens() && !done->TryWait();
  });
  if (waited == platform::WaitResult::Signalled) return;
  if (gone) throw rtl::Exception("RunTask: the user-interface program ended before the task was done");
  if (stopped) throw rtl::Exception("RunTask: the script was stopped while waiting for the task");
  rtl::RaiseLastOSError("WaitForSingleObject");
}

void ReloadTasks() {
  forall::PostStringToUI(forall::kMsgReloadTasks, "", 0, 0);
  forall::PostStringToUI(forall::kMsgReloadTasks2, "", 0, 0);
  forall::PostStringToTray(forall::kMsgReloadTasks, "", 0, 0);
}

// ---- rows ------------------------------------------------------------------------------------

namespace {

using classes::TLMDWideStrings;
using std::u16string;

// A script list filled from native lines in one update, cleared first.
void Fill(TLMDWideStrings& to, const rtl::TWideStringList& from) {
  to.BeginUpdate();
  to.Clear();
  to.EndUpdate();
  AppendLines(to, from);
}

WideString SectionsDir() { return forall::GetSectionsDir(); }

// ORDER: the declaration set's order within the family.
std::span<const ScriptFunction> Rows() {
  static const ScriptFunction kRows[] = {
      {"procedure GetVarsList(st: TLMDWideStrings);", Native([](TLMDWideStrings* st) {
         TLMDWideStrings& to = Required(st);
         rtl::TWideStringList names;
         GetVarsList(ProductWindows().editedTask, ProductWindows().mainSections, names);
         // The scope rides as the item's object: 0 (task-local) is nil.
         to.BeginUpdate();
         for (int i = 0; i < names.Count(); ++i)
           to.AddObject(names.Strings(i),
                        classes::NumberAsObject(uint32_t(reinterpret_cast<intptr_t>(names.Objects(i)))));
         to.EndUpdate();
       })},
      {"function IsServiceRunning: boolean;", Native([] { return forall::RunsAsService; })},
      {"procedure GetTasksList(SectionNames, TaskNames, TaskGUIDHashes: TLMDWideStrings);",
       Native([](TLMDWideStrings* sections, TLMDWideStrings* tasks, TLMDWideStrings* hashes) {
         std::unique_ptr<engine::TcvqSectionList> owned;
         rtl::TWideStringList s, t, h;
         GetTasksList(ScriptSectionList(true, owned, SectionsDir()), s, t, h);
         Fill(Required(sections), s);
         Fill(Required(tasks), t);
         Fill(Required(hashes), h);
       })},
      {"procedure GetSectionsList(SectionNames: TLMDWideStrings);", Native([](TLMDWideStrings* sections) {
         std::unique_ptr<engine::TcvqSectionList> owned;
         rtl::TWideStringList s;
         GetSectionsList(ScriptSectionList(true, owned, SectionsDir()), s);
         Fill(Required(sections), s);
       })},
      {"procedure GetTasksFromSection(SectionName: Widestring; TaskNames, TaskGUIDHashes: TLMDWideStrings);",
       Native([](const u16string& section, TLMDWideStrings* tasks, TLMDWideStrings* hashes) {
         std::unique_ptr<engine::TcvqSectionList> owned;
         rtl::TWideStringList t, h;
         GetTasksFromSection(ScriptSectionList(true, owned, SectionsDir()), section, t, h);
         Fill(Required(tasks), t);
         Fill(Required(hashes), h);
       })},
      {"function GetTaskHash(SectName, TaskName: WideString): integer;",
       Native([](const u16string& section, const u16string& task) { return GetTaskHash(SectionsDir(), section, task); })},
      {"function GetCurrentSection: WideString;", Native([] { return u16string(ProductWindows().currentSection); })},
      {"function GetCurrentTask: WideString;", Native([] { return u16string(ProductWindows().currentTask); })},
      {"procedure Writeln(s: string);", Native([](const std::string&) {})},
      {"procedure SendMessageToSockClient(ATaskHash: string; AMessage: string);",
       Native([](const std::string&, const std::string&) {})},
      {"procedure RunTask(TaskHash: integer; DoWait: boolean);",
       script::NativeFn([](script::NativeCall& call) {
         RunTask(int32_t(call.I(0)), call.I(1) != 0, rtl::SystemClock(), [&call] { return call.StopRequested(); });
       })},
      {"function GetRunningTasksCount: integer;", Native([] { return int32_t(0); })},
      {"function GetProgVersion: WideString;", Native([] { return u16string(rtl::AnsiToWide(forall::FullVersion)); })},
      {"procedure ReloadTasks;", Native([] { ReloadTasks(); })},
  };
  return kRows;
}

}  // namespace

std::span<const ScriptFunction> VarTaskFunctions() { return Rows(); }

}  // namespace scriptlib

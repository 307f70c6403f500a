// The task model: sections of tasks, each task a set of run settings and a
// tree of statements whose leaves call actions. Section files (loading,
// saving, upgrading) are in SectionFiles.cpp, the script text in
// TaskScript.cpp, compiling in TaskCompiler.cpp; this unit holds the classes
// and the operations that touch neither files nor scripts.
//
// Ownership: a section list owns its sections, a section its tasks, a task
// its root statement, and a statement its children, its action and its block
// parameters. Back references never own.
#pragma once

#include "engine/ActionRegistry.h"
#include "forall/VariantList.h"
#include "rtl/DateTime.h"
#include "rtl/Text.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace forall {
class XmlDocument;
class XmlElement;
}  // namespace forall

namespace engine {

using rtl::TDateTime;

// Change states of sections and tasks.
enum : uint8_t { csUnchanged = 0, csNew = 1, csChanged = 2, csDeleted = 3 };

enum TRunType : uint8_t { rtNever, rtOnce, rtByEvent, rtPeriodically, rtAfterTime, rtByTime };

enum TRunEvent : uint8_t {
  rePStart, reFileSystem, reWindows, reHotkey, reIdle, reNTEvent, reComEvent, reSockEvent,
  reKeyword, reLogOnOff, reShutdown, reDialup, reHID, reProcess, reFBEvent, reRemDrive,
};

enum TWindowEvent : uint8_t { weCreate, weActivate, weClose, weTRedraw, weSetFocus, weDeactivate };

enum TStatementKind : uint8_t { skNone = 0, skIf = 1, skTextLoop = 2, skElse = 3, skWhile = 4 };

// The texts under which the enumerations are stored; FromText gives false
// for an unknown text.
const char* RunTypeText(TRunType t);
bool RunTypeFromText(std::string_view text, TRunType& t);
const char* RunEventText(TRunEvent e);
bool RunEventFromText(std::string_view text, TRunEvent& e);
const char* WindowEventText(TWindowEvent e);
bool WindowEventFromText(std::string_view text, TWindowEvent& e);

// A 128-bit identifier in the system's field layout.
struct TGuid {
  uint32_t d1 = 0;
  uint16_t d2 = 0, d3 = 0;
  std::array<uint8_t, 8> d4{};

  bool IsZero() const;
  bool operator==(const TGuid&) const = default;
  // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case.
  AnsiString ToText() const;
  // Reads that form (braces and case optional); false for anything else.
  static bool FromText(std::u16string_view text, TGuid& guid);
  // A fresh random identifier.
  static TGuid Create();
};

class TcvqSectionList;
class TcvqSection;
class TcvqTask;
class TcvqStatement;

struct TRunByEvent {
  TRunEvent RunByEvent = rePStart;
  bool OneTime = false;
  // reFileSystem
  int Method = 0;
  WideString Folder;
  int FolderMonitorTime = 0;
  WideString Filenames;
  bool Subfolders = false;
  int FileSystemPrms = 0;  // bit 1 folders, bit 2 files
  bool FileCr = false, FileWait = false, FileCh = false, FileDel = false;
  int FileWaitTime = 10000;
  int FileWaitType = 0;
  bool CheckFileAccess = false;
  // reWindows
  WideString WindowTitle;
  TWindowEvent WindowPrms = weCreate;
  bool TopLevel = false;
  // reHotkey
  bool Ctrl = false, Alt = false, Shift = false, Win = false;
  int KeyIndex = 0;
  int KeyCode = 0;
  bool SendToOther = false, WithWind = false;
  AnsiString WithCapt;
  // reIdle
  int IdleTime = 0;
  uint8_t IdleKind = 0;
  // reNTEvent
  AnsiString EventSource, EventType, EventSourceUpper, EventTypeUpper, MessageContain;
  bool AllEventTypes = false, AllMessages = false;
  // reComEvent
  AnsiString DeviceName;
  int BaudRate = 0;
  // reSockEvent
  AnsiString SocketNumber, SocketAddress, SocketFilter;
  bool SocketFromXs = false;
  // reKeyword
  AnsiString Keyword;
  // reLogOnOff and reShutdown share one byte
  uint8_t LogOnOff = 0;
  AnsiString LogUser;
  bool ContinueShutdown = false;
  // reDialup
  uint8_t Dialup = 0;
  AnsiString DialupConnection;
  // reHID
  uint8_t HID = 0;
  AnsiString HIDDevice, HIDData;
  // reProcess
  AnsiString ProcessName;
  bool ProcessFullName = false, OnProcStart = false, OnProcStop = false, OnProcStartStop = false;
  // reFBEvent
  AnsiString FBServerAddr, FBDatabase, FBUserName, FBPassword, FBRole, FBCharset, FBEventName, FBClientLib,
      FBAddParams;
  bool FBCheckConnection = false;
  int FBCheckEach = 0;
  // reRemDrive
  uint8_t DriveType = 0;
};

struct TCronLine {
  AnsiString Cron;
  uint8_t Simple = 0;
};

// The cron lines of an rtByTime task; the model only keeps them.
struct TRunByTime {
  std::vector<TCronLine> Lines;
};

// Block parameters: the variables a block declares, as three parallel lists.
class TStatParams {
 public:
  virtual ~TStatParams() = default;
  std::vector<WideString> Names, TypeNames;
  forall::TVariantList Values;
};

class TIfStatParams : public TStatParams {
 public:
  WideString Left, Sign;
  rtl::Variant What;
  bool UseElse = false;
};

class TWhileStatParams : public TStatParams {
 public:
  WideString Left, Sign;
  rtl::Variant What;
};

class TIfElseStatParams : public TStatParams {
 public:
  TcvqStatement* IfStatement = nullptr;
};

class TTextLoopStatParams : public TStatParams {
 public:
  TTextLoopStatParams();
  WideString LoopText, LoopFile, LoopSepar;
  bool LoopByFile = false;
  int LoopNum = 0;
};

// A value's text form; empty for a value that has none (a null).
WideString ValueText(const rtl::Variant& value);

// Whether a parameter text holds a bracketed reference.
bool HoldsReference(std::u16string_view text);

class TcvqAction {
 public:
  explicit TcvqAction(TcvqStatement* statement);

  const TActionTypeNode* Node = nullptr;
  AnsiString Name;
  AnsiString NodeCaption;  // the action type's caption from the registry
  AnsiString Plugin;
  AnsiString RunScript;
  std::vector<WideString> InputNames, InputTypes;
  forall::TVariantList InputValues;
  std::vector<WideString> ResultNames, ResultTypes;
  forall::TVariantList ResultValues;
  int16_t Num = 0;
  TcvqStatement* Statement = nullptr;

  // Sets an input the action type has; see the .cpp for the conversions.
  void SetParam(const WideString& name, const WideString& typeName, const rtl::Variant& value);
  void AddResult(const WideString& name, const WideString& typeName);
  void ClearParams();
  int InputIndex(std::u16string_view name) const;
  int ResultIndex(std::u16string_view name) const;
  // The parameter type code of a result's type, 0 when absent.
  uint8_t ResultTypeCode(std::u16string_view name) const;
  // The registry caption (or the name) followed directly by Num.
  AnsiString Caption() const;

  // Rebuilds the action from its type: inputs with defaults, results.
  void AssignFromNode(const TActionTypeNode& node);

  // "record " + one line per field + " end;"; empty without fields.
  AnsiString InputRecordText() const;
  AnsiString ResultRecordText() const;
};

class TcvqStatement {
 public:
  TcvqStatement(TcvqTask* task, TcvqStatement* parent);
  ~TcvqStatement();
  TcvqStatement(const TcvqStatement&) = delete;
  TcvqStatement& operator=(const TcvqStatement&) = delete;

  // A new child inserted behind `after` when that is a child and not the
  // last one; appended otherwise.
  TcvqStatement& AddChild(const TcvqStatement* after = nullptr);
  TcvqStatement* Child(int index) const;
  int ChildCount() const { return int(children_.size()); }
  int IndexOf(const TcvqStatement* child) const;
  int Position() const { return parent_ ? parent_->IndexOf(this) : -1; }
  void ClearChildren() { children_.clear(); }

  bool IsAction() const { return isAction_; }
  void SetIsAction(bool flag);
  TStatementKind Kind() const { return kind_; }
  void SetKind(TStatementKind kind);

  TcvqAction* Action() const { return action_.get(); }
  TStatParams* Params() const { return params_.get(); }
  TIfStatParams* IfParams() const { return dynamic_cast<TIfStatParams*>(params_.get()); }
  TWhileStatParams* WhileParams() const { return dynamic_cast<TWhileStatParams*>(params_.get()); }
  TIfElseStatParams* ElseParams() const { return dynamic_cast<TIfElseStatParams*>(params_.get()); }
  TTextLoopStatParams* TextLoopParams() const { return dynamic_cast<TTextLoopStatParams*>(params_.get()); }

  TcvqTask* Task() const { return task_; }
  TcvqStatement* Parent() const { return parent_; }
  void SetParent(TcvqStatement* parent) { parent_ = parent; }

  bool Checked = false;
  WideString Descr;

  // Display texts of the detailed log (TaskScript.cpp).
  WideString Caption() const;
  AnsiString ScriptCaption() const;
  AnsiString EndCaption() const;

 private:
  std::vector<std::unique_ptr<TcvqStatement>> children_;
  bool isAction_ = false;
  TStatementKind kind_ = skNone;
  std::unique_ptr<TcvqAction> action_;
  TcvqTask* task_;
  std::unique_ptr<TStatParams> params_;
  TcvqStatement* parent_;
};

// The first TextLoop with that LoopNum, depth-first; actions are not searched
// into. None when absent.
TcvqStatement* FindTextLoop(const TcvqStatement& statement, int loopNum);
// The first action, depth-first, whose name matches without regard to case
// and whose Num is num.
TcvqAction* FindActionByNameNum(const TcvqStatement& statement, std::string_view name, int num);

// A thread that executes a task; the task stops it through this interface.
class TTaskThread {
 public:
  virtual ~TTaskThread() = default;
  virtual void Terminate() = 0;  // ask to stop
  virtual void Kill() = 0;       // end at once, exit code 0
};

// The process-wide count of running task threads.
extern std::atomic<int32_t> RunningTaskThreads;

// Services of the product's shared base that the model calls: the task log,
// the last-execution store, pop-ups and the hot-key table. They start as the
// shared base's own (DefaultTaskServices); tests and tools replace them, and
// an empty one does nothing. Pop-up messages have no default: nothing in
// this program compiles with a pop-up index.
struct TaskServices {
  // Appends one line to the task's log.
  std::function<void(const TcvqTask&, const WideString&)> AppendTaskLog;
  // The stored last-run time of a task hash; false when the store cannot be
  // opened.
  std::function<bool(int32_t hash, TDateTime& value)> LoadLastRun;
  std::function<void(int32_t hash, TDateTime value)> StoreLastRun;
  // A value entry of the task's log (the script routine WriteLog).
  std::function<void(const TcvqTask&, const WideString& name, const WideString& value)> WriteTaskLogValue;
  // A pop-up message to the pop-up of that index.
  std::function<void(int popupIndex, const WideString& text)> SendPopupMessage;
  // The virtual-key code a hot-key index selects; 0 without the hook.
  std::function<int(int keyIndex)> HotKeyCode;
};
TaskServices& Services();
TaskServices DefaultTaskServices();

class TcvqTask {
 public:
  explicit TcvqTask(TcvqSection* section);
  ~TcvqTask();
  TcvqTask(const TcvqTask&) = delete;
  TcvqTask& operator=(const TcvqTask&) = delete;

  // ---- settings (named after their attributes in the section file) -------
  TRunType RunType = rtNever;
  WideString Name;
  WideString DisplayName;
  bool Enabled = true;
  bool RunAsUser = false;
  WideString UserName, UserDomain;
  WideString UserPassword;  // plain in memory
  bool UserLoadProfile = false;
  TRunByTime Schedule;
  bool RunInDifProc = false;
  uint8_t Priority = 0;
  WideString Description;
  bool SelectActions = false;
  bool RunCurrDesktop = false;
  bool NeedOleInit = false;
  bool OnlyOneThread = false;
  bool DoNotLog = false;
  bool DontRunAtHolid = false;
  int32_t Version = 1;
  AnsiString Environment;
  bool RemeberVarsVals = false;
  int32_t AskVars = 0;
  bool DetailedLog = false;
  bool DoNotPopup = false;
  TDateTime RunOnceDate = 0, RunOnceTime = 0;
  TDateTime NextRunAfterTime = 0;
  TDateTime RunAfterTime = 0;
  TRunByEvent Trigger;
  int32_t RunPeriodicalyInterval = 0;

  // The input-variable fields, each kept as its "WF" element so that it is
  // written back exactly as read.
  std::vector<std::unique_ptr<forall::XmlElement>> VarFields;
  int VarFieldCount() const { return int(VarFields.size()); }

  std::vector<WideString> StrVals;     // string constants of the script
  AnsiString ScriptHeader;             // declarations put before the script
  std::string CompiledCode;            // bytecode
  std::vector<TcvqStatement*> PendingInputVars;  // working list of the script generation

  // ---- identity -----------------------------------------------------------------
  const TGuid& Guid() const { return guid_; }
  void SetGuid(const TGuid& guid);
  // StringHash of the GUID's text form, cached until the GUID changes.
  int32_t Hash() const;

  TcvqSection* Section() const { return section_; }
  void SetSection(TcvqSection* section) { section_ = section; }
  TcvqStatement& Root() { return *root_; }
  const TcvqStatement& Root() const { return *root_; }

  uint8_t State() const { return state_; }
  void SetState(uint8_t state);
  // Sets the state without the rules of SetState (creation, loading, saving).
  void ResetState(uint8_t state) { state_ = state; }
  void SetName(const WideString& name);
  void SetRunType(TRunType t) { RunType = t; }

  // The log file: task-logs folder + hash or display name + ".cvlg".
  WideString LogFileName(bool byHash, bool createFolder) const;
  // The compiled-code cache: sections folder + "Bin/" + hash + ".cvbn".
  WideString BinCacheFileName(const WideString& sectionsDir) const;

  TDateTime LastRunTime();
  void SetLastRun(TDateTime value) { lastRun_ = value; }
  void StoreLastRunTime();

  // An empty sectionsDir stands for "no cache file" (nothing is deleted).
  void ClearCompiled(bool deleteCacheFile, const WideString& sectionsDir);
  // With RemeberVarsVals: the values remembered in the current user's
  // registry key "SOFTWARE\<product>\TaskVars\<hash>" become the defaults
  // of the input-variable fields of the same names. A missing key changes
  // nothing.
  void LoadRememberedVars();
  // rtAfterTime with a pending change: next run = now + RunAfterTime's time
  // of day.
  void ScheduleAfterTime(TDateTime now);

  // ---- running threads -------------------------------------------------------
  void AddThread(std::shared_ptr<TTaskThread> thread);
  void StopTask(bool kill, const WideString& reason);
  void SetSingleRunHandle(std::shared_ptr<void> handle) { singleRun_ = std::move(handle); }
  bool HasSingleRunHandle() const { return singleRun_ != nullptr; }
  void CloseRunEvent();

 private:
  TcvqSection* section_;
  std::unique_ptr<TcvqStatement> root_;
  uint8_t state_ = csUnchanged;
  TGuid guid_;
  mutable int32_t hash_ = -1;
  mutable bool hashValid_ = false;
  TDateTime lastRun_ = 0;
  bool lastRunLoaded_ = false;
  mutable std::mutex threadsLock_;
  std::vector<std::shared_ptr<TTaskThread>> threads_;
  std::shared_ptr<void> singleRun_;
};

class TcvqSection {
 public:
  explicit TcvqSection(TcvqSectionList* owner);
  ~TcvqSection();

  WideString Name;
  WideString FileName;
  // False when the section was read without the action types, so its
  // statements are missing: it must not be written over its file.
  bool StatementsRead = true;
  // True when its file came from a newer version than ours: writing it in
  // our version could drop what we do not know.
  bool FromNewerVersion = false;
  // Why some of its statements could not be read ("Error while statement
  // read" with the task's name), empty when all were: an incomplete section
  // is never written over its file either.
  std::vector<WideString> ReadErrors;
  // True when its file is damaged and it was read from the backup: the
  // backup stays the backup when the section is saved.
  bool LoadedFromBackup = false;
  // Whether the section may be written over its file (see above).
  bool Writable() const { return StatementsRead && !FromNewerVersion && ReadErrors.empty(); }

  TcvqTask& AddTask(bool asNew);
  TcvqTask* Task(int index) const;
  int TaskCount() const { return int(tasks_.size()); }
  uint8_t State() const { return state_; }
  void SetState(uint8_t state);
  // Sets the state without the rules of SetState (loading and saving).
  void ResetState(uint8_t state) { state_ = state; }
  TcvqSectionList* Owner() const { return owner_; }

 private:
  std::vector<std::unique_ptr<TcvqTask>> tasks_;
  uint8_t state_ = csUnchanged;
  TcvqSectionList* owner_;
};

class TcvqSectionList {
 public:
  TcvqSectionList();
  ~TcvqSectionList();

  TcvqSection& AddSection(bool asNew);
  int Count() const { return int(sections_.size()); }
  TcvqSection* Section(int index) const;
  // First section whose name matches without regard to case.
  TcvqSection* FindByName(std::u16string_view name) const;
  // Frees the section and takes it out of the list.
  void Remove(const TcvqSection* section);
  void Clear() { sections_.clear(); }

 private:
  std::vector<std::unique_ptr<TcvqSection>> sections_;
};

}  // namespace engine

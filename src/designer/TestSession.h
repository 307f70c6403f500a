// The pattern designer's test session: "Compile" puts a pattern's scripts
// together with the declarations of the plug-in's other patterns, compiles
// and runs them in two script engines, and reports what happened. For a
// Run level pattern the form script runs first in the form-script engine
// (no debugger) and shows the test form; what it leaves in the input record
// "GLREC" is then copied into the run-script engine, which runs the run
// script under its debugger: breakpoints by editor line, step over, the
// execution and stop lines, the variables list.
//
// No widgets here. The pattern designer window hands in the pattern as
// plain data (TTestPattern) and implements TTestSessionHost: it builds the
// test form, shows the full-script window and message boxes, repaints and
// scrolls the run-script editor, and handles one window event at a time
// while the debugger is paused. Everything runs on the main thread, inside
// the window's "Compile" handler; a "Compile" or "Step over" that arrives
// while the run is paused comes back in through HandleOneMessage.
//
// Run state (the window reads it to paint the run-script editor):
//   line offset      rows of the full run-script text before the editor's
//                    first line, so editor line L is script row L + offset
//   saved breakpoints the editor lines of the breakpoints while a run-script
//                    compile and run is under way (the engine then holds
//                    them at L + offset); none otherwise
//   stop line        the script row the debugger stopped at + 1; -1: none
//   execution line   the editor line about to run; 0: none
//
// Where the window's behaviour would lose or misplace breakpoints it is
// mended here: Sys and Middle level patterns are offset like Run level ones
// (their run script does not start the full text either); a compile that
// fails puts the breakpoints back as a finished run does (they would move
// by the offset on every failed compile); a breakpoint toggled while a run
// is under way lands on its script row and is kept after the run.
#pragma once

#include "designer/DsClasses.h"
#include "lists/TaskScriptLists.h"
#include "rtl/Variant.h"
#include "script/Engine.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace controls {
class TForm;
}

namespace designer {

// A designed control the form script sees as a variable of its class.
struct TTestControl {
  std::string Name;
  std::string ClassName;
};

// What "Compile" needs of the pattern and of the plug-in around it. Texts
// are 8-bit, as the script engines take them.
struct TTestPattern {
  uint8_t Level = dsRunLevel;  // TDsLevel
  std::string Name;            // the pattern name N
  std::string RecName;         // "T" + N + "Rec"
  // The record body texts ("record Name: WideString; ... end"; "record
  // end" or empty when the record has no field).
  std::string InputRecordText;
  std::string ResultRecordText;
  // The declarations of the plug-in's other patterns, as the pattern
  // designer collects them (each text starts with a line break when it is
  // not empty): the Sys level run scripts, the Middle level run scripts,
  // the Run level run scripts of the other patterns, and the record type
  // declarations of the Run level patterns.
  std::string SysRunScripts;
  std::string MiddleRunScripts;
  std::string OtherRunScripts;
  std::string RecordDeclarations;
  std::string FormScript;  // the form-script editor's text
  std::string RunScript;   // the run-script editor's text
  // The liners' controls, in the work panel's order.
  std::vector<TTestControl> Controls;
};

enum class TTestPage { Types, FormScript };

// How an editor line is drawn.
enum class TLineColor { Normal, Breakpoint /* white on red */, Execution /* white on blue */ };

// The pattern designer window's side of the session. Defaults do nothing.
class TTestSessionHost {
 public:
  virtual ~TTestSessionHost() = default;
  // Frees the previous test form and builds the new one ("pnlWork" with a
  // copy of the designed controls, "btOk"); the window keeps owning it.
  virtual controls::TForm* BuildWorkForm() = 0;
  virtual void ActivatePage(TTestPage) {}
  // The platform's plain message box (an OK button only).
  virtual void ShowMessage(const std::string&) {}
  // The full-script window: the text, the messages and the character
  // position to show.
  virtual void ShowFullScript(const std::string& /*script*/, const std::string& /*messages*/, int32_t /*pos*/) {}
  // The two message lists changed (lines were only added, or the
  // form-script list was emptied).
  virtual void MessagesChanged() {}
  // Line colours or gutter glyphs of the run-script editor changed.
  virtual void RepaintRunScript() {}
  // Make `line` the editor's top line, as far as the editor allows.
  virtual void ScrollRunScript(int32_t /*line*/) {}
  // The variables list was refilled.
  virtual void VariablesChanged() {}
  // While paused: handle one window event, waiting for one when none is
  // queued.
  virtual void HandleOneMessage() {}
};

// "Name = literal" of WriteLog.
std::string VariantToScriptLiteral(const rtl::Variant& v);

// Where WriteLog appends: beside the executable, its file name + ".log".
std::string DefaultTestLogPath();

class TTestSession {
 public:
  explicit TTestSession(TTestSessionHost& host);
  ~TTestSession();
  TTestSession(const TTestSession&) = delete;
  TTestSession& operator=(const TTestSession&) = delete;

  // ---- actions ---------------------------------------------------------------------------
  // "Compile" (F9). While the run script is paused it resumes the run
  // instead.
  void Compile(const TTestPattern& pattern);
  // The program is ending (a signal): from now on no session runs a run
  // script, a running or paused one stops, a running form script stops,
  // and the test form shown is cancelled.
  static void EndAllRuns();
  static bool RunsEnded();
  // "Step over" (F8): one line, while the run script is paused.
  void StepOver();
  // Closing the window: the run script, paused or running, is asked to end
  // (without pausing at another breakpoint), and so is the form script or
  // a handler of its test form that is running; each ends when control
  // returns to its caller (Compile, or the event loop that called the
  // handler).
  void StopForClose();
  bool RunScriptExecuting();
  // A script of the session is on the stack: the run script (running or
  // paused), the form script or a handler of the test form.
  bool ScriptRunning();
  bool Paused();

  // ---- breakpoints and editor marks (editor lines, 1-based) ------------------------------
  // A gutter click.
  void ToggleBreakpoint(int32_t line);
  bool HasBreakpoint(int32_t line) const;
  // The editor lines that have a breakpoint, ascending.
  std::vector<int32_t> Breakpoints() const;
  TLineColor LineColor(int32_t line) const;
  // The gutter glyph of a line: 2 stopped at a breakpoint, 1 stopped, 4 a
  // breakpoint, 0 none.
  int GutterGlyph(int32_t line) const;

  int32_t LineOffset() const { return lineOffset_; }
  int32_t StopLine() const { return stopLine_; }
  int32_t ExecutionLine() const { return executionLine_; }

  // ---- messages and variables ----------------------------------------------------------
  const std::vector<std::string>& FormScriptMessages() const { return formMessages_; }
  const std::vector<std::string>& RunScriptMessages() const { return runMessages_; }
  // Where a message of either list points: a line and column of the
  // script editor (both from 1) when it lies in the editor's own text, else
  // a character position of the whole script the engine compiled (for the
  // "Full script" window); nothing for a message without a place.
  struct TMessagePlace {
    enum class Kind { None, Editor, FullScript } Where = Kind::None;
    int32_t Line = 0, Column = 0;
    std::string Script;
    int32_t Position = 0;
  };
  TMessagePlace FormMessagePlace(size_t index) const;
  TMessagePlace RunMessagePlace(size_t index) const;
  // Names of the globals, then of the current routine's variables; a
  // double-clicked entry becomes "name : value".
  const std::vector<std::string>& Variables() const { return variables_; }
  void VariableDoubleClicked(int index);

  void SetLogPath(std::string path) { logPath_ = std::move(path); }
  const std::string& LogPath() const { return logPath_; }

  // The engines, for the window's own needs (and tests).
  script::Engine& FormEngine() { return fe_; }
  script::Engine& RunEngine() { return ce_; }

 private:
  void CompileAndRunRunScript();
  bool CompileRunScript();
  bool ExecuteRunScript();
  void RestoreBreakpoints();
  void SetEngineBreakpoints(const std::set<int32_t>& lines, int32_t offset);

  void FormCompile(script::Engine& e);
  void FormExecute(script::Engine& e);
  void RunCompile(script::Engine& e);
  void RunExecute(script::Engine& e);
  void LineInfo(int32_t row);
  void Breakpoint(int32_t row);
  void Idle();
  void ResumeIfRequested();
  void RefreshVariables();

  void ScriptWriteln(const std::string& s);
  void ScriptWriteLog(const std::string& name, const rtl::Variant& value);
  struct TScriptPlace;
  void AddFormMessage(std::string line, TScriptPlace place);
  void AddFormMessage(std::string line);
  void AddRunMessage(std::string line, TScriptPlace place);
  void AddRunMessage(std::string line);

  TTestSessionHost& host_;           // Not owned.
  TTestPattern pattern_;             // the pattern of the compile under way
  controls::TForm* form_ = nullptr;  // Not owned: the window's test form.

  script::Engine fe_;  // form-script engine, no debugger
  script::Engine ce_;  // run-script engine, with debugger
  lists::OwnedPlugins fePlugins_;
  lists::OwnedPlugins cePlugins_;

  // Editor lines with a breakpoint. The engine holds them at line +
  // lineOffset_ while underWay_, at the line itself otherwise.
  std::set<int32_t> breakpoints_;
  bool underWay_ = false;  // a run-script compile and run (the saved list exists)
  int32_t lineOffset_ = 0;
  int32_t stopLine_ = -1;
  int32_t executionLine_ = 0;
  bool resumeRequest_ = false;
  bool stepping_ = false;
  bool closing_ = false;

  std::vector<std::string> formMessages_;
  std::vector<std::string> runMessages_;
  // Beside each message: its place in the compiled script, if any.
  struct TScriptPlace {
    bool Known = false;
    int32_t Row = 0, Col = 0, Pos = 0;
    std::shared_ptr<const std::string> Script;
    int32_t LineOffset = 0, EditorRows = 0;
  };
  std::vector<TScriptPlace> formPlaces_, runPlaces_;
  // The place `at` in `script`, which holds the editor's text after
  // lineOffset lines.
  static TScriptPlace ScriptPlace(const script::SrcPos& at, std::shared_ptr<const std::string> script,
                                  int32_t lineOffset, const std::string& editorText);
  static TMessagePlace PlaceOf(const std::vector<TScriptPlace>& places, size_t index);
  std::vector<std::string> variables_;
  int globalCount_ = 0;
  std::string logPath_;
};

}  // namespace designer

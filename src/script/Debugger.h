// Debugger: breakpoints by (script, row), stepping, pausing, and the names
// and value texts of variables. It runs inside the executor's statement
// hook: while paused it calls the idle callback again and again (the host
// pumps its event loop there) until resumed, stepped or stopped.
//
// Script names: the engine compiles one script, its main script, and every
// statement belongs to it. The main script answers to "" always and, when
// its text starts with "program Name;", to Name as well (compared without
// regard to ASCII letter case); a breakpoint set under any other name never
// fires. A loaded image has no source text, so only "" names its script.
#pragma once

#include "script/Exec.h"

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace script {

// The text of a value of type t as the debugger and host logs show it.
std::string ValueText(const Slot& s, const TypeInfo& t);

class Debugger : public DebugHooks {
 public:
  std::function<void(int32_t row)> OnLineInfo;    // a new statement is about to run
  std::function<void(int32_t row)> OnBreakpoint;  // paused at a breakpoint or after a step
  std::function<void()> OnIdle;                   // called repeatedly while paused

  void SetBreakpoint(const std::string& script, int32_t row) { breakpoints_.insert({Key(script), row}); }
  void ClearBreakpoint(const std::string& script, int32_t row) { breakpoints_.erase({Key(script), row}); }
  void ClearBreakpoints() { breakpoints_.clear(); }
  bool HasBreakpoint(const std::string& script, int32_t row) const { return breakpoints_.count({Key(script), row}) > 0; }
  // Set by the engine on each compile (see the naming rule above).
  void SetMainScriptName(const std::string& name) { mainName_ = Key(name); }

  void StepOver();
  void StepInto();
  void Resume();
  void Pause() { pauseRequested_ = true; }
  void Stop();
  bool Paused() const { return paused_; }

  // "Name" of each global, then of the current routine's variables; the
  // value texts alike (records as their field texts joined by " ; ").
  std::vector<std::string> GlobalNames(Exec& exec) const;
  std::vector<std::string> GlobalValues(Exec& exec) const;
  std::vector<std::string> LocalNames(Exec& exec) const;
  std::vector<std::string> LocalValues(Exec& exec) const;

  void OnStatement(Exec& exec, int32_t routine, const SrcPos& at, int32_t depth) override;
  // Stepping, a pending pause and the last row belong to one run; the
  // breakpoints stay.
  void OnRunBegin() override;

 private:
  enum class Mode { Run, StepInto, StepOver };
  static std::string Key(const std::string& script);  // script names compare case-insensitively
  std::set<std::pair<std::string, int32_t>> breakpoints_;  // by upper-cased script name
  std::string mainName_;                                    // upper-cased; "" without a PROGRAM header
  Mode mode_ = Mode::Run;
  int32_t stepDepth_ = 0;
  bool paused_ = false;
  bool resume_ = false;
  bool pauseRequested_ = false;
  Exec* exec_ = nullptr;
  int32_t lastRow_ = -1;
  int32_t lastDepth_ = -1;
};

}  // namespace script

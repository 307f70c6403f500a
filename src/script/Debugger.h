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

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace script {

class DebugHooks;
class Exec;
struct SrcPos;

class Debugger {
 public:
  // Reads variables of, and stops, `exec` (the engine's executor).
  explicit Debugger(Exec& exec);
  ~Debugger();
  Debugger(const Debugger&) = delete;
  Debugger& operator=(const Debugger&) = delete;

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
  std::vector<std::string> GlobalNames() const;
  std::vector<std::string> GlobalValues() const;
  std::vector<std::string> LocalNames() const;
  std::vector<std::string> LocalValues() const;

 private:
  friend class Engine;
  class Hooks;
  // What the engine hands the executor while a host listens.
  DebugHooks* ExecHooks();
  void OnStatement(Exec& exec, const SrcPos& at, int32_t depth);
  // Stepping, a pending pause and the last row belong to one run; the
  // breakpoints stay.
  void OnRunBegin();

  enum class Mode { Run, StepInto, StepOver };
  static std::string Key(const std::string& script);  // script names compare case-insensitively
  std::set<std::pair<std::string, int32_t>> breakpoints_;  // by upper-cased script name
  std::string mainName_;                                    // upper-cased; "" without a PROGRAM header
  Mode mode_ = Mode::Run;
  int32_t stepDepth_ = 0;
  bool paused_ = false;
  bool resume_ = false;
  bool pauseRequested_ = false;
  Exec& exec_;
  std::unique_ptr<Hooks> hooks_;
  // Set once the statement hook has run: Stop asks only an executor that
  // this debugger follows.
  Exec* attached_ = nullptr;
  int32_t lastRow_ = -1;
  int32_t lastDepth_ = -1;
};

}  // namespace script

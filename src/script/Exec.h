// Executor: runs a loaded program. One dispatch loop over typed registers;
// script-to-script calls do not recurse on the host stack. Errors are C++
// exceptions inside the loop, caught once per run and turned into script
// exception handling (try/except/finally) or the run's runtime error.
//
// The loop trusts its operands: the image verifier has checked every
// register class, index and jump target. What only run time can know (array
// indexes, nil values, division by zero, the call depth, the host's stop
// request) is checked here.
#pragma once

#include "script/Messages.h"
#include "script/Program.h"
#include "script/Value.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace script {

class Exec;

class ExceptionObject;

// A script error on its way to a handler. `object` owns the exception
// object once there is one (raised as an object, or made when a handler
// first asks for it); copies share it, and it is freed when the handler
// that caught it ends or when the last copy goes. `className` names the
// class of a native exception (empty: the class of the error's code, see
// ClassOfError).
struct ScriptError {
  ErrCode code = ErrCode::erCustomError;
  std::string param;
  std::shared_ptr<ExceptionObject> object = {};
  std::string className = {};
};

// The arguments of a native call. Var and out arguments are the referenced
// slots themselves; the result slot is zeroed and of the declared type.
struct NativeCall {
  Exec& exec;
  Slot* const* args;
  const TypeInfo* const* types;
  int32_t argc;
  Slot* result;
  const TypeInfo* resultType;

  int64_t I(int k) const { return args[k]->i; }
  double F(int k) const { return args[k]->d; }
  // A Currency argument in ten-thousandths.
  int64_t C(int k) const { return args[k]->i; }
  const std::string& S(int k) const { return AStrOf(*args[k]); }
  const std::u16string& W(int k) const { return WStrOf(*args[k]); }
  const rtl::Variant& V(int k) const { return VarOf(*args[k]); }
  Box* B(int k) const { return static_cast<Box*>(args[k]->p); }
  void RetI(int64_t v) { result->i = v; }
  void RetF(double v) { result->d = v; }
  void RetC(int64_t scaled) { result->i = scaled; }
  void RetB(bool v) { result->i = v ? 1 : 0; }
  void RetS(std::string v) { SetAStr(*result, std::move(v)); }
  void RetW(std::u16string v) { SetWStr(*result, std::move(v)); }
  void RetV(rtl::Variant v) { SetVar(*result, std::move(v)); }
};
using NativeFn = std::function<void(NativeCall&)>;

struct RuntimeError {
  bool set = false;
  ErrCode code = ErrCode::erNoError;
  std::string text;  // ExceptionToString of the error
  std::string param;
  int32_t proc = 0;   // routine index
  int32_t pos = 0;    // instruction index
  SrcPos at;
};

// What the debugger sees and controls; implemented in Debugger.cpp.
class DebugHooks {
 public:
  virtual ~DebugHooks() = default;
  // Called before the first instruction of a statement; returning true
  // means execution should pause here (the hook runs its own idle loop and
  // returns when resumed); false: go on.
  virtual void OnStatement(Exec& exec, int32_t routine, const SrcPos& at, int32_t depth) = 0;
  // A run begins: whatever the last run left (stepping, the last row) is
  // forgotten, so a run that ended while stepping does not pause the next.
  virtual void OnRunBegin() {}
};

class Exec {
 public:
  Exec();
  ~Exec();
  // The program must stay alive and unchanged while bound; natives[i] is the
  // binding of program.natives[i].
  void Load(const Program* program, std::vector<NativeFn> natives);
  // Sets up the globals (zeroed); done by Run too when not done before.
  void ResetGlobals();
  // Marks where a run begins, before the host's set-up (globals, events):
  // the stop flag is cleared here, so a stop requested at any moment after
  // this ends the run. Run alone clears it only when no BeginRun came first.
  void BeginRun();
  // Runs the main block. False on an uncaught error (see Error()).
  bool Run();
  // True while a run or a handler called from native code is on the stack;
  // the program must then neither be replaced nor freed.
  bool Running() const { return !frames_.empty(); }
  const RuntimeError& Error() const { return error_; }
  // Where the last error that a handler run by Invoke let out was raised:
  // native code that catches it outside any script (an event loop) reports
  // it as a runtime error with this place.
  const RuntimeError& HandlerError() const { return handlerError_; }

  // Asks a running script to stop at its next call or backward jump (any
  // thread may ask).
  void RequestStop() { stop_.store(true); }
  void SetDebugHooks(DebugHooks* hooks) { debug_ = hooks; }
  void SetMaxCallDepth(int32_t depth) { maxDepth_ = depth; }

  // Globals (valid after ResetGlobals and until the next Load).
  Slot* Global(int32_t index);
  int32_t GlobalCount() const;
  // The current routine's frame while paused in the debugger.
  int32_t CurrentRoutine() const;
  Slot* FrameSlot(int32_t index);
  const Program* GetProgram() const { return prog_; }

  // Script handlers in native events. A native object may keep a handler
  // longer than the executor or the program it came from, so a closure is
  // no pointer but a token of a process-wide table (slot and generation).
  // The executor retires all its tokens when it loads a program, starts a
  // new run (ResetGlobals over a finished one) or is destroyed; a retired
  // token resolves to nothing, and calling it raises "Could not call proc"
  // instead of running stale code or touching a dead executor.
  //
  // HandlerClosure gives the one closure of a routine for the current load
  // and run (the same routine twice gives equal events); RoutineOfClosure
  // the routine of a live closure of this executor (-1 else); ClosureExec
  // the executor of a live closure (null else).
  void* HandlerClosure(int32_t routine);
  int32_t RoutineOfClosure(const void* data) const;
  static Exec* ClosureExec(const void* data);
  // Runs the closure's routine re-entrantly from native code (inside a
  // native call of this executor, or with no script running). args[k] are
  // the parameter slots, var parameters as references. An error the
  // routine does not handle is thrown as ScriptError; so is a retired
  // closure (erCouldNotCallProc).
  void Invoke(void* closure, Slot* const* args, int32_t argc);

  // The exception being handled (ExceptionType and friends).
  const ScriptError& CurrentException() const;
  [[noreturn]] void RaiseCurrent();
  // The innermost exception whose except block is running; null outside
  // every except block.
  ScriptError* HandledException();
  // The owner of an exception object that a running except block holds,
  // so that raising it again hands it on instead of owning it twice.
  std::shared_ptr<ExceptionObject> OwnerOfException(uint64_t handle) const;

 private:
  struct Frame;
  struct Handler;
  struct CallShape;
  void RunLoop();
  bool HandleError(const ScriptError& e, int32_t routine, int32_t pc);
  void PopFrame();
  void DoLeave(int32_t target, int32_t depth);
  void DoCall(const RoutineInfo& callee, int32_t calleeIndex, const Instr* ip, int32_t dst);
  void DoNative(const Instr* ip);
  int32_t HandlerBase() const;
  SrcPos PosOf(int32_t routine, int32_t pc) const;
  RuntimeError ErrorAt(const ScriptError& e, int32_t routine, int32_t pc) const;
  [[noreturn]] void Stopped();
  void DebugBackEdge(int32_t target);

  void RetireClosures();
  // This executor's live closures: routine and token.
  std::vector<std::pair<int32_t, uintptr_t>> closures_;
  size_t baseDepth_ = 1;  // frames_.size() of the routine the current RunLoop returns from
  int32_t invokeDepth_ = 0;  // handlers called from native code now running

  const Program* prog_ = nullptr;
  std::vector<NativeFn> natives_;
  Slot* stack_ = nullptr;
  size_t stackSize_ = 0;
  std::vector<Frame> frames_;
  std::vector<Handler> handlers_;
  bool globalsReady_ = false;
  std::atomic<bool> stop_{false};
  bool begun_ = false;  // BeginRun came and its Run has not
  DebugHooks* debug_ = nullptr;
  int32_t maxDepth_ = 10000;
  RuntimeError error_;
  RuntimeError handlerError_;
  ScriptError lastError_;
  int32_t pausedRoutine_ = 0;
  std::vector<std::vector<const TypeInfo*>> slotTypes_;  // per routine, per slot
  std::vector<std::vector<int32_t>> managed_;            // per routine: slots to release
  std::vector<std::vector<int32_t>> boxed_;              // per routine: slots owning a box
  std::vector<CallShape> shapes_;                        // per routine: what the fast call paths need
  // Per routine, per instruction: the index in `lines` of the statement
  // that holds it (-1 before the first), so the debugger's statement check
  // and an error's position cost no search.
  std::vector<std::vector<int32_t>> lineOf_;
};

}  // namespace script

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
#include "script/NativeCall.h"
#include "script/Program.h"
#include "script/Value.h"

#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace script {

class Exec;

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
  // Whether a stop was asked for: a native routine that waits long ends
  // its wait for it.
  bool StopRequested() const { return stop_.load(); }
  void SetDebugHooks(DebugHooks* hooks) { debug_ = hooks; }
  void SetMaxCallDepth(int32_t depth);

  // Globals (valid after ResetGlobals and until the next Load).
  Slot* Global(int32_t index);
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
  struct Handler;
  // What a call needs of its routine, worked out once per load: the frame
  // then holds a pointer to this and only what differs from call to call.
  // A routine whose parameters are all numbers passed by value (and whose
  // locals own no box) takes its arguments as plain slot copies, and one
  // whose frame holds nothing to release returns without walking its slots.
  // Most small helper functions are both. Aligned so that finding a
  // routine's shape is a shift; the counts a call adds to a pointer are
  // 64-bit so that it need not widen them first.
  struct alignas(64) CallShape {
    const RoutineInfo* r = nullptr;
    const Instr* code = nullptr;
    const TypeInfo* const* types = nullptr;
    int64_t slots = 0;
    // The slot a fast return reads as the result: resultSlot, or 0 in a
    // procedure, whose call names no result register to write it to.
    int64_t resultRead = 0;
    int32_t routine = 0;
    int32_t resultSlot = -1;
    // The slots after the parameters that a fast call zeroes: Result, the
    // declared variables and every managed slot lie among them. The
    // compiler's raw temporaries after them are always written before they
    // are read, and a raw slot holds nothing a stale number could misuse.
    int32_t zeroCount = 0;
    bool rawParams = false;  // and no local owns a box: the frame is all zeroes past the arguments
    bool unary = false;      // one parameter and one slot to zero after it
    bool plain = false;      // nothing to release and a raw result (or none)
    bool noTry = false;      // no try block: the routine returns with the handlers it was entered with
    bool fastReturn = false;  // plain and noTry: a return is a pop and a number copied
  };
  // One routine's activation. What depends on the routine alone is reached
  // through its shape, so a call writes five words. A frame's handlers are
  // the run at the top of handlers_ whose frame index is its own (see
  // HandlerBaseOf).
  struct Frame {
    const CallShape* shape = nullptr;
    Slot* base = nullptr;
    Slot* end = nullptr;  // base + the routine's slot count: where a callee's frame begins
    // Where the routine goes on when it is the top frame again (after a
    // call returns or a handler is found); kept as a pointer so that a
    // return resumes with one load.
    const Instr* at = nullptr;
    int32_t dst = -1;  // caller's result register
    void SetPc(int32_t pc) { at = shape->code + pc; }
    const RoutineInfo* r() const { return shape->r; }
    int32_t routine() const { return shape->routine; }
    const Instr* code() const { return shape->code; }
    const TypeInfo* const* types() const { return shape->types; }
  };
  // The call stack. Its room is taken when no run is active and never moves
  // during one, so the dispatch loop keeps a plain pointer to the current
  // frame across calls, and a call pushes by moving `top` alone.
  struct FrameStack {
    Frame* first = nullptr;
    Frame* top = nullptr;    // one past the current frame
    Frame* limit = nullptr;  // a push at limit exceeds the room or the depth limit
    Frame* room = nullptr;   // end of the allocation
    FrameStack() = default;
    FrameStack(const FrameStack&) = delete;
    FrameStack& operator=(const FrameStack&) = delete;
    ~FrameStack() { std::free(first); }
    // Room for n frames; only while empty.
    void Reserve(size_t n, int32_t maxDepth);
    void SetDepthLimit(int32_t maxDepth);
    size_t size() const { return size_t(top - first); }
    bool empty() const { return top == first; }
    Frame& back() { return top[-1]; }
    const Frame& back() const { return top[-1]; }
    Frame& operator[](size_t i) { return first[i]; }
    const Frame& operator[](size_t i) const { return first[i]; }
    // Callers check the depth first; a push past the room still refuses.
    void push_back(const Frame& f);
    void pop_back() { --top; }
    void clear() { top = first; }
  };
  void RunLoop();
  // One copy of the loop; true: enter again in the other copy.
  template <bool kDebug>
  bool Loop();
  bool HandleError(const ScriptError& e, int32_t routine, int32_t pc);
  void PopFrame();
  void DoLeave(int32_t target, int32_t depth);
  void DoCall(const RoutineInfo& callee, int32_t calleeIndex, const Instr* ip, int32_t dst);
  void DoNative(const Instr* ip);
  // A var argument that is an element of a packed array has no slot of its
  // own: the native gets a stand-in holding the element, written back when
  // it returns (or raises, as a write into the element would have stayed).
  struct NativeStandIn {
    const Slot* ref;
    Slot value;
  };
  // What a call of a native needs of its declaration, worked out at load.
  struct NativeShape {
    const TypeInfo* const* types = nullptr;  // per parameter
    const uint8_t* byRef = nullptr;          // per parameter: the native gets the referenced slot
    const TypeInfo* result = nullptr;
    const ParamInfo* params = nullptr;
    bool anyByRef = false;
    bool resultBoxed = false;    // the result slot starts with a box of its own
    bool resultManaged = false;  // the result holds a count or a box
  };
  void CallNative(const Instr* ip, Slot** av, NativeStandIn* st);
  // A call with more arguments than DoNative keeps room for on its stack.
  [[gnu::noinline]] void DoNativeWide(const Instr* ip);
  void ReturnManaged();
  // The index in handlers_ of frame fi's first handler (handlers_.size()
  // when it has none): a frame's handlers lie above all its callers'.
  int32_t HandlerBaseOf(int32_t fi) const;
  // Drops frame fi's handlers (it is the top frame and is being left).
  void PopHandlersOf(int32_t fi);
  SrcPos PosOf(int32_t routine, int32_t pc) const;
  RuntimeError ErrorAt(const ScriptError& e, int32_t routine, int32_t pc) const;
  [[noreturn]] void Stopped();
  void DebugBackEdge(int32_t target);

  // The instructions that work on strings, Variants and boxes, each kind in
  // a file of its own; in is the instruction and R the frame's registers.
  void StringOp(const Instr& in, Slot* R);
  void VariantOp(const Instr& in, Slot* R);
  void BoxOp(const Instr& in, Slot* R, const TypeInfo* const* ST);

  void RetireClosures();
  // This executor's live closures: routine and token.
  std::vector<std::pair<int32_t, uintptr_t>> closures_;
  size_t baseDepth_ = 1;  // frames_.size() of the routine the current RunLoop returns from
  int32_t invokeDepth_ = 0;  // handlers called from native code now running

  const Program* prog_ = nullptr;
  std::vector<NativeFn> natives_;
  std::vector<NativeShape> nativeShapes_;              // per native
  std::vector<const TypeInfo*> nativeTypes_;           // the natives' parameter types, one after another
  std::vector<uint8_t> nativeByRef_;                   // likewise, whether each is passed by reference
  Slot* stack_ = nullptr;
  size_t stackSize_ = 0;
  FrameStack frames_;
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
  // Each string constant as a text this executor shares with every slot
  // that loads it, made at its first load and counted once here, so that a
  // constant loaded in a loop costs a count instead of a copy; a change to
  // a slot holding one copies it first, as for any shared text. Null for a
  // constant not loaded yet or empty.
  std::vector<StrRep*> strReps_;
  std::vector<WStrRep*> wstrReps_;
  void ReleaseConstants();
  // Per routine, per instruction: the index in `lines` of the statement
  // that holds it (-1 before the first), so the debugger's statement check
  // and an error's position cost no search.
  std::vector<std::vector<int32_t>> lineOf_;
};

}  // namespace script

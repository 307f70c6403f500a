// Executor: the dispatch loop, calls, exception handling and unwinding.
// The loop holds the instructions that run in every inner loop (moves,
// numbers, elements, jumps, calls, exception blocks), grouped by what they
// handle; the string, Variant, set and array-management instructions are
// routines of their own in ExecStrings.cpp, ExecVariants.cpp and
// ExecBoxes.cpp.
#include "script/Exec.h"
#include "script/ExecChecks.h"
#include "script/ScriptException.h"

#include "script/Currency.h"

#include "rtl/SysUtils.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include <sys/mman.h>

namespace script {

namespace {

// A string constant into a register: the executor's one shared text of it,
// made at its first load and counted once more at each, in place of what
// the register held. Forced inline: the compiler will not inline into the
// executor's loop on its own, it being so large, and a call here costs a
// fifth of a load.
template <auto Release, class Rep, class Text>
[[gnu::always_inline]] inline void LoadConstant(Rep*& shared, const Text& text, Slot& r) {
  if (!shared && !text.empty()) shared = new Rep{1, text};
  if (shared) ++shared->rc;
  Release(static_cast<Rep*>(r.p));
  r.p = shared;
}

// Slots for all frames of one run; allocated once, never moved, so a
// reference into a frame stays valid while the frame lives.
constexpr size_t kStackSlots = size_t(1) << 20;

[[noreturn]] void CurrencyOverflow() { Throw(ErrCode::erMathError, RunText(RunMsg::FloatOverflow)); }
[[noreturn]] void FloatOverflow() {
  throw ScriptError{ErrCode::erMathError, RunText(RunMsg::FloatOverflow), nullptr, "EOverflow"};
}
[[noreturn]] void IntOverflow() {
  throw ScriptError{ErrCode::erMathError, RunText(RunMsg::IntOverflow), nullptr, "EIntOverflow"};
}
[[noreturn]] void FloatInvalidOp() { Throw(ErrCode::erMathError, RunText(RunMsg::FloatInvalidOp)); }
// x / 0: 0 / 0 (and NaN / 0) has no value at all, anything else is infinite.
[[noreturn]] void FloatDivByZero(bool invalid) {
  if (invalid) FloatInvalidOp();
  Throw(ErrCode::erMathError, RunText(RunMsg::FloatDivByZero));
}

// A float result that left the finite range from finite operands is an
// overflow, as on an FPU with its overflow exception unmasked; an infinite
// operand gives an infinite result without one.
inline double Finite(double r, double a, double b) {
  if (__builtin_expect(std::isinf(r), 0) && std::isfinite(a) && std::isfinite(b)) FloatOverflow();
  return r;
}

inline int64_t WrapI32(uint64_t v) { return int32_t(uint32_t(v)); }
inline int64_t WrapU32(uint64_t v) { return int64_t(uint32_t(v)); }

// The box of an array register, the index checked against it.
inline Box* CheckedBox(const Slot& arr, int64_t ix) {
  Box* b = static_cast<Box*>(arr.p);
  if (!b || uint64_t(ix) >= uint64_t(b->count)) Throw(ErrCode::erOutOfRange);
  return b;
}

// The packings the element instructions do not handle in line.
[[gnu::noinline]] void ElemLoadOther(Slot& dst, const Box* b, int64_t ix) { ElemLoad(dst, b, ix); }
[[gnu::noinline]] void ElemStoreOther(Box* b, int64_t ix, const Slot& v) { ElemStore(b, ix, v); }

// The slot of an element of an array whose elements are slots; a packed
// array has none (only a crafted image asks it for one).
inline Box* CheckedElem(const Slot& arr, int64_t ix, Slot*& out) {
  Box* b = CheckedBox(arr, ix);
  if (b->pack != Pack::Slots) Throw(ErrCode::erTypeMismatch);
  out = &b->data[ix];
  return b;
}

}  // namespace

struct Exec::Handler {
  enum Kind : uint8_t { Except, Finally, InHandler } kind = Except;
  int32_t frame = 0;
  int32_t target = 0;
  bool running = false;  // Finally: its block is executing
  enum Pending : uint8_t { None, Raise, Leave } pending = None;
  int32_t leaveTarget = 0;
  int32_t leaveDepth = 0;
  ScriptError exc;
  int32_t excRoutine = 0;
  int32_t excPc = 0;
};

// No run has more frames than the call depth limit allows, and a huge
// limit reserves no more than this: deeper calls are then refused as too
// deep, as they are when the slot stack runs out.
constexpr size_t kMaxFrames = kStackSlots;

void Exec::FrameStack::Reserve(size_t n, int32_t maxDepth) {
  n = std::min(n, kMaxFrames);
  if (size_t(room - first) < n) {
    // Untouched room costs address space only: the pages come as calls
    // first reach them.
    auto* p = static_cast<Frame*>(std::malloc(n * sizeof(Frame)));
    if (!p) throw std::bad_alloc();
    std::free(first);
    first = p;
    room = p + n;
  }
  top = first;
  SetDepthLimit(maxDepth);
}

void Exec::FrameStack::SetDepthLimit(int32_t maxDepth) {
  limit = first + std::min(size_t(std::max(maxDepth, 0)), size_t(room - first));
}

void Exec::FrameStack::push_back(const Frame& f) {
  if (top >= room) Throw(ErrCode::erOutOfStackRange);
  *top++ = f;
}

void Exec::SetMaxCallDepth(int32_t depth) {
  maxDepth_ = depth;
  frames_.SetDepthLimit(depth);
}

Exec::Exec() = default;

Exec::~Exec() {
  RetireClosures();
  if (stack_ && prog_ && globalsReady_) {
    const RoutineInfo& m = prog_->routines[0];
    for (size_t i = 0; i < prog_->globals.size() && i < m.slots.size(); ++i)
      SlotClear(stack_[i], &prog_->types[size_t(prog_->globals[i].type)]);
  }
  ReleaseConstants();
  if (stack_) munmap(stack_, stackSize_ * sizeof(Slot));
}

void Exec::ReleaseConstants() {
  for (StrRep* r : strReps_) StrRelease(r);
  for (WStrRep* r : wstrReps_) WStrRelease(r);
  strReps_.clear();
  wstrReps_.clear();
}

void Exec::Load(const Program* program, std::vector<NativeFn> natives) {
  RetireClosures();
  if (stack_ && prog_ && globalsReady_) {
    for (size_t i = 0; i < prog_->globals.size(); ++i)
      SlotClear(stack_[i], &prog_->types[size_t(prog_->globals[i].type)]);
  }
  globalsReady_ = false;
  ReleaseConstants();
  prog_ = program;
  natives_ = std::move(natives);
  slotTypes_.clear();
  managed_.clear();
  boxed_.clear();
  shapes_.clear();
  nativeShapes_.clear();
  lineOf_.clear();
  if (!prog_) return;
  strReps_.assign(prog_->strConsts.size(), nullptr);
  wstrReps_.assign(prog_->wstrConsts.size(), nullptr);
  for (auto& r : prog_->routines) {
    std::vector<const TypeInfo*> v;
    std::vector<int32_t> m, b;
    for (size_t i = 0; i < r.slots.size(); ++i) {
      const TypeInfo* t = &prog_->types[size_t(r.slots[i].type)];
      v.push_back(t);
      if (r.slots[i].ref || t->storage() != Storage::Raw) m.push_back(int32_t(i));
      if (!r.slots[i].ref && (t->kind == TypeKind::Record || t->kind == TypeKind::SArray || t->kind == TypeKind::Set))
        b.push_back(int32_t(i));
    }
    CallShape shape;
    shape.slots = int64_t(r.slots.size());
    shape.routine = int32_t(&r - prog_->routines.data());
    shape.rawParams = b.empty();
    for (int32_t k = 0; k < r.params; ++k)
      if (r.slots[size_t(k)].ref || v[size_t(k)]->storage() != Storage::Raw) shape.rawParams = false;
    shape.plain = m.empty();
    shape.noTry = std::none_of(r.code.begin(), r.code.end(),
                               [](const Instr& in) { return in.op == Op::TRYX || in.op == Op::TRYF; });
    int32_t zeroEnd = r.params;
    if (r.resultSlot >= 0) zeroEnd = std::max(zeroEnd, r.resultSlot + 1);
    for (int32_t k : r.varNames) zeroEnd = std::max(zeroEnd, k + 1);
    for (int32_t k : m) zeroEnd = std::max(zeroEnd, k + 1);
    zeroEnd = std::min(zeroEnd, int32_t(shape.slots));
    shape.zeroCount = std::max(zeroEnd - r.params, 0);
    shape.unary = r.params == 1 && shape.zeroCount == 1;
    std::vector<int32_t> lineOf(r.code.size(), -1);
    for (size_t k = 0; k < r.lines.size(); ++k) {
      size_t from = size_t(std::max<int32_t>(r.lines[k].pc, 0));
      size_t to = k + 1 < r.lines.size() ? size_t(std::max<int32_t>(r.lines[k + 1].pc, 0)) : r.code.size();
      for (size_t pc = from; pc < std::min(to, r.code.size()); ++pc) lineOf[pc] = int32_t(k);
    }
    lineOf_.push_back(std::move(lineOf));
    slotTypes_.push_back(std::move(v));
    managed_.push_back(std::move(m));
    boxed_.push_back(std::move(b));
    shapes_.push_back(shape);
  }
  nativeShapes_.assign(prog_->natives.size(), NativeShape{});
  nativeTypes_.clear();
  nativeByRef_.clear();
  for (size_t n = 0; n < prog_->natives.size(); ++n) {
    int32_t procType = prog_->natives[n].procType;
    if (procType < 0 || size_t(procType) >= prog_->types.size()) continue;
    const TypeInfo& pt = prog_->types[size_t(procType)];
    NativeShape& ns = nativeShapes_[n];
    ns.params = pt.params.data();
    for (const ParamInfo& p : pt.params) {
      const TypeInfo* t = &prog_->types[size_t(p.type)];
      bool ref = (p.mode == ParamMode::Var || p.mode == ParamMode::Out) && t->kind != TypeKind::OpenArray;
      nativeTypes_.push_back(t);
      nativeByRef_.push_back(ref ? 1 : 0);
      ns.anyByRef = ns.anyByRef || ref;
    }
    if (pt.result >= 0) {
      ns.result = &prog_->types[size_t(pt.result)];
      ns.resultBoxed = ns.result->storage() == Storage::Box;
      ns.resultManaged = ns.result->storage() != Storage::Raw;
    }
  }
  // Only now do the per-native and per-routine tables stay where they are.
  for (size_t n = 0, at = 0; n < nativeShapes_.size(); ++n) {
    int32_t procType = prog_->natives[n].procType;
    if (procType < 0 || size_t(procType) >= prog_->types.size()) continue;
    nativeShapes_[n].types = nativeTypes_.data() + at;
    nativeShapes_[n].byRef = nativeByRef_.data() + at;
    at += prog_->types[size_t(procType)].params.size();
  }
  for (size_t k = 0; k < shapes_.size(); ++k) {
    shapes_[k].r = &prog_->routines[k];
    shapes_[k].resultSlot = prog_->routines[k].resultSlot;
    shapes_[k].resultRead = std::max<int64_t>(shapes_[k].resultSlot, 0);
    shapes_[k].fastReturn = shapes_[k].plain && shapes_[k].noTry;
    shapes_[k].code = prog_->routines[k].code.data();
    shapes_[k].types = slotTypes_[k].data();
  }
  error_ = RuntimeError{};
}

void Exec::ResetGlobals() {
  if (!stack_) {
    // Mapped, not calloc'ed: the kernel gives each page zeroed when first
    // touched, while calloc cleared all 16 MiB by hand whenever the
    // allocator reused the stack of an executor gone before (every engine
    // of a process after the first).
    void* p = mmap(nullptr, kStackSlots * sizeof(Slot), PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    stack_ = static_cast<Slot*>(p);
    stackSize_ = kStackSlots;
  }
  if (globalsReady_) {
    // A new run: the handlers the last one handed out are stale.
    RetireClosures();
    for (size_t i = 0; i < prog_->globals.size(); ++i)
      SlotClear(stack_[i], &prog_->types[size_t(prog_->globals[i].type)]);
  }
  for (size_t i = 0; i < prog_->globals.size(); ++i)
    SlotInit(stack_[i], &prog_->types[size_t(prog_->globals[i].type)]);
  globalsReady_ = true;
}

Slot* Exec::Global(int32_t index) {
  if (!globalsReady_ || index < 0 || size_t(index) >= prog_->globals.size()) return nullptr;
  return &stack_[index];
}


int32_t Exec::CurrentRoutine() const { return frames_.empty() ? -1 : frames_.back().routine(); }

Slot* Exec::FrameSlot(int32_t index) {
  if (frames_.empty()) return nullptr;
  const Frame& f = frames_.back();
  if (index < 0 || index >= f.shape->slots) return nullptr;
  return &f.base[index];
}

const ScriptError& Exec::CurrentException() const {
  for (size_t i = handlers_.size(); i-- > 0;)
    if (handlers_[i].kind == Handler::InHandler) return handlers_[i].exc;
  return lastError_;
}

void Exec::RaiseCurrent() { throw CurrentException(); }

ScriptError* Exec::HandledException() {
  for (size_t i = handlers_.size(); i-- > 0;)
    if (handlers_[i].kind == Handler::InHandler) return &handlers_[i].exc;
  return nullptr;
}

std::shared_ptr<ExceptionObject> Exec::OwnerOfException(uint64_t handle) const {
  for (size_t i = handlers_.size(); i-- > 0;) {
    const auto& o = handlers_[i].exc.object;
    if (handlers_[i].kind == Handler::InHandler && o && o->Handle() == handle) return o;
  }
  return nullptr;
}

namespace {

// The process-wide closure table. A token is (generation << 32) | (slot +
// 1); a retired slot's generation moves on, so its old tokens never match
// again, even after the slot is reused.
struct ClosureEntry {
  Exec* exec = nullptr;
  int32_t routine = -1;
  uint32_t gen = 0;
};
std::mutex gClosureLock;
std::vector<ClosureEntry> gClosures;
std::vector<uint32_t> gFreeClosures;

bool LookUpClosure(const void* data, Exec*& exec, int32_t& routine) {
  auto token = reinterpret_cast<uintptr_t>(data);
  uint64_t slot = (uint64_t(token) & 0xffffffffu);
  auto gen = uint32_t(uint64_t(token) >> 32);
  std::lock_guard lock(gClosureLock);
  if (slot == 0 || slot > gClosures.size()) return false;
  const ClosureEntry& e = gClosures[slot - 1];
  if (!e.exec || e.gen != gen) return false;
  exec = e.exec;
  routine = e.routine;
  return true;
}

}  // namespace

void* Exec::HandlerClosure(int32_t routine) {
  for (auto& [r, token] : closures_)
    if (r == routine) return reinterpret_cast<void*>(token);
  static_assert(sizeof(uintptr_t) >= 8, "closure tokens need 64-bit pointers");
  uint32_t slot;
  uint32_t gen;
  {
    std::lock_guard lock(gClosureLock);
    if (!gFreeClosures.empty()) {
      slot = gFreeClosures.back();
      gFreeClosures.pop_back();
    } else {
      gClosures.emplace_back();
      slot = uint32_t(gClosures.size() - 1);
    }
    ClosureEntry& e = gClosures[slot];
    e.exec = this;
    e.routine = routine;
    gen = e.gen;
  }
  uintptr_t token = (uintptr_t(gen) << 32) | uintptr_t(slot + 1);
  closures_.emplace_back(routine, token);
  return reinterpret_cast<void*>(token);
}

void Exec::RetireClosures() {
  if (closures_.empty()) return;
  std::lock_guard lock(gClosureLock);
  for (auto& [r, token] : closures_) {
    uint32_t slot = uint32_t(token & 0xffffffffu) - 1;
    ClosureEntry& e = gClosures[slot];
    e.exec = nullptr;
    e.routine = -1;
    ++e.gen;
    gFreeClosures.push_back(slot);
  }
  closures_.clear();
}

int32_t Exec::RoutineOfClosure(const void* data) const {
  Exec* exec = nullptr;
  int32_t routine = -1;
  if (!LookUpClosure(data, exec, routine) || exec != this) return -1;
  return routine;
}

Exec* Exec::ClosureExec(const void* data) {
  Exec* exec = nullptr;
  int32_t routine = -1;
  return LookUpClosure(data, exec, routine) ? exec : nullptr;
}

void Exec::Invoke(void* closure, Slot* const* args, int32_t argc) {
  struct {
    Exec* exec = nullptr;
    int32_t routine = -1;
  } cl;
  // A handler of a program or run that has since been replaced must not
  // run with the new one's routines and globals.
  if (!LookUpClosure(closure, cl.exec, cl.routine) || cl.exec != this || !prog_ || cl.routine < 0 ||
      size_t(cl.routine) >= prog_->routines.size())
    Throw(ErrCode::erCouldNotCallProc);
  const RoutineInfo& callee = prog_->routines[size_t(cl.routine)];
  if (argc != callee.params) Throw(ErrCode::erTypeMismatch);
  if (!globalsReady_) ResetGlobals();
  if (int32_t(frames_.size()) >= maxDepth_) Throw(ErrCode::erOutOfStackRange);
  if (frames_.empty()) frames_.Reserve(size_t(std::max(maxDepth_, 1)), maxDepth_);
  // The handler's frame goes above whatever is running (the frame of the
  // native call that led here) or above main's slots.
  Slot* base = frames_.empty() ? stack_ + prog_->routines[0].slots.size() : frames_.back().end;
  if (size_t(base - stack_) + callee.slots.size() + 1 >= stackSize_) Throw(ErrCode::erOutOfStackRange);
  auto* slotT = &slotTypes_[size_t(cl.routine)];
  for (int32_t k = 0; k < argc; ++k) {
    Slot& d = base[k];
    const TypeInfo* t = (*slotT)[size_t(k)];
    if (callee.slots[size_t(k)].ref) {
      d.p = args[k]->p;
      d.aux = nullptr;
    } else if (t->storage() == Storage::Raw) {
      d = *args[k];
    } else {
      SlotCopyNew(d, *args[k], t);
    }
  }
  std::memset(static_cast<void*>(base + argc), 0, (callee.slots.size() - size_t(argc)) * sizeof(Slot));
  for (int32_t k : boxed_[size_t(cl.routine)])
    if (k >= argc) SlotInit(base[k], (*slotT)[size_t(k)]);
  Frame f;
  f.shape = &shapes_[size_t(cl.routine)];
  f.base = base;
  f.end = base + callee.slots.size();
  f.at = f.shape->code;
  f.dst = -1;
  size_t savedBase = baseDepth_;
  frames_.push_back(f);
  baseDepth_ = frames_.size();
  // With no script running the handler's frame is the bottom one, like
  // main's: the depth alone cannot tell them apart.
  ++invokeDepth_;
  try {
    RunLoop();
  } catch (...) {
    baseDepth_ = savedBase;
    --invokeDepth_;
    throw;
  }
  baseDepth_ = savedBase;
  --invokeDepth_;
}

RuntimeError Exec::ErrorAt(const ScriptError& e, int32_t routine, int32_t pc) const {
  RuntimeError r;
  r.set = true;
  r.code = e.code;
  r.param = e.param;
  r.text = ErrorToString(e.code, e.param);
  r.proc = routine;
  r.pos = pc;
  r.at = PosOf(routine, pc);
  return r;
}

SrcPos Exec::PosOf(int32_t routine, int32_t pc) const {
  const auto& lineOf = lineOf_[size_t(routine)];
  if (pc < 0 || size_t(pc) >= lineOf.size() || lineOf[size_t(pc)] < 0) return SrcPos{};
  return prog_->routines[size_t(routine)].lines[size_t(lineOf[size_t(pc)])].at;
}

void Exec::Stopped() { Throw(ErrCode::erCustomError, RunText(RunMsg::Stopped)); }

// A backward jump with a debugger attached. A loop whose jump lands on a
// statement start meets the statement check anyway; one that lands inside
// a statement (`while b do ;` jumps back to its condition) is reported as
// its statement again, so the debugger can pause it and its stop ends it.
void Exec::DebugBackEdge(int32_t target) {
  Frame& f = frames_.back();
  const auto& lineOf = lineOf_[size_t(f.routine())];
  int32_t li = lineOf[size_t(target)];
  if (li < 0) return;
  const LineEntry& l = f.r()->lines[size_t(li)];
  if (l.pc == target) return;
  f.SetPc(target);
  pausedRoutine_ = f.routine();
  debug_->OnStatement(*this, f.routine(), l.at, int32_t(frames_.size()));
  if (stop_.load()) Stopped();
}

int32_t Exec::HandlerBaseOf(int32_t fi) const {
  size_t k = handlers_.size();
  while (k > 0 && handlers_[k - 1].frame >= fi) --k;
  return int32_t(k);
}

void Exec::PopHandlersOf(int32_t fi) {
  while (!handlers_.empty() && handlers_.back().frame >= fi) handlers_.pop_back();
}

void Exec::BeginRun() {
  stop_.store(false);
  begun_ = true;
  if (debug_) debug_->OnRunBegin();
}

bool Exec::Run() {
  error_ = RuntimeError{};
  if (!begun_) {
    stop_.store(false);
    if (debug_) debug_->OnRunBegin();
  }
  begun_ = false;
  if (!prog_ || prog_->routines.empty()) {
    error_.set = true;
    error_.code = ErrCode::erNoMainProc;
    error_.text = ErrCodeText(error_.code);
    return false;
  }
  if (!globalsReady_) ResetGlobals();
  const RoutineInfo& m = prog_->routines[0];
  // Main's own temporaries come after the globals.
  Frame f;
  f.shape = &shapes_[0];
  f.base = stack_;
  f.end = stack_ + m.slots.size();
  f.at = f.shape->code;
  const TypeInfo* const* mainTypes = slotTypes_[0].data();
  // A reference slot gets no box of its own: the reference that is stored
  // into it would overwrite (and leak) one.
  for (size_t i = prog_->globals.size(); i < m.slots.size(); ++i) {
    if (m.slots[i].ref) {
      stack_[i].p = nullptr;
      stack_[i].aux = nullptr;
    } else {
      SlotInit(stack_[i], mainTypes[i]);
    }
  }
  frames_.clear();
  handlers_.clear();
  frames_.Reserve(size_t(std::max(maxDepth_, 1)), maxDepth_);
  frames_.push_back(f);
  RunLoop();
  // Unwound or finished: clear main's temporaries, keep the globals.
  for (size_t i = prog_->globals.size(); i < m.slots.size(); ++i) {
    if (m.slots[i].ref) RefRelease(stack_[i]);
    else SlotClear(stack_[i], slotTypes_[0][i]);
  }
  frames_.clear();
  handlers_.clear();
  return !error_.set;
}

void Exec::PopFrame() {
  Frame& f = frames_.back();
  const RoutineInfo& r = *f.r();
  if (f.routine() != 0) {
    for (size_t i = 0; i < r.slots.size(); ++i) {
      if (r.slots[i].ref) RefRelease(f.base[i]);
      else SlotClear(f.base[i], f.types()[i]);
    }
  }
  PopHandlersOf(int32_t(frames_.size()) - 1);
  frames_.pop_back();
}

void Exec::DoCall(const RoutineInfo& callee, int32_t calleeIndex, const Instr* ip, int32_t dst) {
  Frame& caller = frames_.back();
  if (int32_t(frames_.size()) >= maxDepth_) Throw(ErrCode::erOutOfStackRange);
  Slot* base = caller.end;
  if (size_t(base - stack_) + callee.slots.size() + 1 >= stackSize_) Throw(ErrCode::erOutOfStackRange);
  auto* slotT = &slotTypes_[size_t(calleeIndex)];
  const Instr* args = ip + 1;
  int32_t nargs = ip->c;
  for (int32_t k = 0; k < nargs; ++k) {
    Slot& src = caller.base[args[k].a];
    Slot& d = base[k];
    const TypeInfo* t = (*slotT)[size_t(k)];
    if (callee.slots[size_t(k)].ref) {
      d.p = src.p;
      d.aux = src.aux;
      BoxRetain(RefBox(d));
    } else if (t->kind == TypeKind::OpenArray) {
      d.aux = nullptr;
      Box* b = static_cast<Box*>(src.p);
      if (args[k].b == int32_t(ParamMode::Value) && b) {
        d.p = BoxClone(b);
      } else {
        BoxRetain(b);
        d.p = b;
      }
    } else if (t->storage() == Storage::Raw) {
      d = src;
    } else {
      SlotCopyNew(d, src, t);
    }
  }
  std::memset(static_cast<void*>(base + nargs), 0, (callee.slots.size() - size_t(nargs)) * sizeof(Slot));
  for (int32_t k : boxed_[size_t(calleeIndex)])
    if (k >= nargs) SlotInit(base[k], (*slotT)[size_t(k)]);
  caller.at = ip + 1 + nargs;
  Frame f;
  f.shape = &shapes_[size_t(calleeIndex)];
  f.base = base;
  f.end = base + callee.slots.size();
  f.at = f.shape->code;
  f.dst = dst;
  frames_.push_back(f);
}

[[gnu::always_inline]] inline void Exec::CallNative(const Instr* ip, Slot** av, NativeStandIn* st) {
  Slot* base = frames_.back().base;
  const NativeShape& ns = nativeShapes_[size_t(ip->a)];
  int32_t nargs = ip->c;
  int32_t nstandIns = 0;
  if (!ns.anyByRef) {
    for (int32_t k = 0; k < nargs; ++k) av[k] = &base[ip[1 + k].a];
  } else {
    for (int32_t k = 0; k < nargs; ++k) {
      Slot& s = base[ip[1 + k].a];
      if (!ns.byRef[k]) {
        av[k] = &s;
      } else if (RefIsPacked(s)) {
        NativeStandIn& e = st[nstandIns++];
        e.ref = &s;
        e.value = RefValue(s);
        av[k] = &e.value;
      } else {
        av[k] = Deref(s);
      }
    }
  }
  // Plain values, not captured by reference: the stand-ins' count then
  // stays in a register across the call instead of being kept in memory.
  auto writeBack = [](const NativeStandIn* in, int32_t n) {
    for (int32_t j = 0; j < n; ++j) PackedStore(in[j].ref->p, RefBox(*in[j].ref)->pack, in[j].value);
  };
  const TypeInfo* rt = ns.result;
  bool managed = ns.resultManaged;
  Slot result;
  result.i = 0;
  result.aux = nullptr;
  if (ns.resultBoxed) SlotInit(result, rt);
  NativeCall call{*this, av, ns.types, nargs, &result, rt, ns.params};
  const NativeFn& fn = natives_[size_t(ip->a)];
  try {
    if (!fn) Throw(ErrCode::erCouldNotCallProc, prog_->natives[size_t(ip->a)].name);
    fn(call);
  } catch (...) {
    writeBack(st, nstandIns);
    if (managed) SlotClear(result, rt);
    throw;
  }
  writeBack(st, nstandIns);
  if (!rt) return;
  if (ip->b >= 0) {
    Slot& d = frames_.back().base[ip->b];
    if (managed) SlotClear(d, rt);
    d = result;
  } else if (managed) {
    SlotClear(result, rt);
  }
}

void Exec::DoNative(const Instr* ip) {
  // There are never more stand-ins than arguments, so none moves once made.
  constexpr int32_t kInline = 32;
  if (ip->c > kInline) [[unlikely]] {
    DoNativeWide(ip);
    return;
  }
  Slot* argv[kInline];
  NativeStandIn standIns[kInline];
  CallNative(ip, argv, standIns);
}

void Exec::DoNativeWide(const Instr* ip) {
  std::vector<Slot*> argv(size_t(ip->c));
  std::vector<NativeStandIn> standIns(size_t(ip->c));
  CallNative(ip, argv.data(), standIns.data());
}

void Exec::DoLeave(int32_t target, int32_t depth) {
  Frame& f = frames_.back();
  int32_t base = HandlerBaseOf(int32_t(frames_.size()) - 1);
  while (int32_t(handlers_.size()) > base + depth) {
    Handler& h = handlers_.back();
    if (h.frame != int32_t(frames_.size()) - 1) break;
    if (h.kind == Handler::Finally && !h.running) {
      h.running = true;
      h.pending = Handler::Leave;
      h.leaveTarget = target;
      h.leaveDepth = depth;
      f.SetPc(h.target);
      return;
    }
    // Leaving an except block ends its exception, as its end does.
    if (h.kind == Handler::InHandler && h.exc.object) h.exc.object->Free();
    handlers_.pop_back();
  }
  f.SetPc(target);
}

// The general return: hands the result over with its count, releases what
// the frame holds and drops its handlers.
void Exec::ReturnManaged() {
  Frame& f = frames_.back();
  const CallShape& shape = *f.shape;
  int32_t dst = f.dst;
  Slot result{};
  const TypeInfo* rt = nullptr;
  const RoutineInfo& r = *shape.r;
  if (r.resultSlot >= 0) {
    rt = shape.types[r.resultSlot];
    result = f.base[r.resultSlot];
    f.base[r.resultSlot].i = 0;
    f.base[r.resultSlot].aux = nullptr;
    // An owned box must stay owned by someone: give the callee's slot
    // nothing to release.
    if (rt->kind == TypeKind::Record || rt->kind == TypeKind::SArray || rt->kind == TypeKind::Set)
      f.base[r.resultSlot].p = nullptr;
  }
  // Clear everything but the result.
  for (int32_t i : managed_[size_t(shape.routine)]) {
    if (i == r.resultSlot) continue;
    if (r.slots[size_t(i)].ref) RefRelease(f.base[i]);
    else SlotClear(f.base[i], shape.types[i]);
  }
  PopHandlersOf(int32_t(frames_.size()) - 1);
  frames_.pop_back();
  Frame& caller = frames_.back();
  if (rt) {
    if (dst >= 0) {
      SlotClear(caller.base[dst], rt);
      caller.base[dst] = result;
    } else {
      SlotClear(result, rt);
    }
  }
}

// Finds the handler for an error: the innermost try of the current frame,
// else the frame is left (its finally blocks first) and the caller is
// searched. Returns false when no frame handles it.
bool Exec::HandleError(const ScriptError& e, int32_t routine, int32_t pc) {
  lastError_ = e;
  for (;;) {
    if (frames_.empty()) return false;
    Frame& f = frames_.back();
    int32_t fi = int32_t(frames_.size()) - 1;
    while (!handlers_.empty()) {
      Handler& h = handlers_.back();
      if (h.frame != fi) break;
      if (h.kind == Handler::Except) {
        int32_t target = h.target;
        h.kind = Handler::InHandler;
        h.exc = e;
        h.excRoutine = routine;
        h.excPc = pc;
        f.SetPc(target);
        return true;
      }
      if (h.kind == Handler::Finally && !h.running) {
        h.running = true;
        h.pending = Handler::Raise;
        h.exc = e;
        h.excRoutine = routine;
        h.excPc = pc;
        f.SetPc(h.target);
        return true;
      }
      handlers_.pop_back();
    }
    if (frames_.size() == baseDepth_) {
      // Uncaught: main's handlers are gone (or, in a handler called from
      // native code, its own); report where it was raised.
      return false;
    }
    PopFrame();
  }
}

// The loop is compiled twice: without a debugger the label table and the
// back edges' debugger test are constants, so a normal run keeps neither in
// a register nor tests for it. A handled error re-enters through the caller
// when a debugger came or went meanwhile.
void Exec::RunLoop() {
  while (debug_ ? Loop<true>() : Loop<false>()) {
  }
}

template <bool kDebug>
bool Exec::Loop() {
  int32_t errRoutine = 0, errPc = 0;
  ScriptError pendingErr;
restart:
  if ((debug_ != nullptr) != kDebug) return true;
  if (frames_.empty()) return false;
  {
    Frame* fr = &frames_.back();
    const Instr* code = fr->code();
    const Instr* ip = fr->at;
    Slot* R = fr->base;
    Slot* G = stack_;
    const TypeInfo* const* ST = fr->types();
    const TypeInfo* types = prog_->types.data();
    constexpr bool debugging = kDebug;
    // The last slot a frame may use, and the frame whose return leaves this
    // loop; neither moves while the loop runs.
    const Slot* const stackEnd = stack_ + stackSize_ - 1;
    const Frame* const baseFrame = &frames_[baseDepth_ - 1];
    auto reload = [&]() {
      fr = &frames_.back();
      code = fr->code();
      ip = fr->at;
      R = fr->base;
      ST = fr->types();
    };
    auto frameIndex = [&]() { return int32_t(fr - frames_.first); };
    // Threaded dispatch: each instruction jumps straight to the next one's
    // code, which the branch predictor follows far better than one shared
    // jump. With the debugger on, the table sends every instruction back
    // through the loop head and its statement check instead, so the
    // dispatch itself tests nothing.
    static const void* const kLabels[] = {
#define SCRIPT_OP_LABEL(name, operands, effect) &&L_##name,
        SCRIPT_OPCODES(SCRIPT_OP_LABEL)
#undef SCRIPT_OP_LABEL
    };
    static const void* const kDebugLabels[] = {
#define SCRIPT_OP_DEBUG_LABEL(name, operands, effect) &&debug_dispatch,
        SCRIPT_OPCODES(SCRIPT_OP_DEBUG_LABEL)
#undef SCRIPT_OP_DEBUG_LABEL
    };
    const void* const* const labels = kDebug ? kDebugLabels : kLabels;
    const Instr* Ip = nullptr;
    // Every backward jump goes through here, so no loop shape escapes a
    // stop request or the debugger. A forward jump pays one comparison of
    // its target with ip, which it computes anyway.
#define BACK_EDGE(target)                                                  \
  do {                                                                     \
    if (code + (target) < ip) {                                            \
      if (stop_.load(std::memory_order_relaxed)) Stopped();                \
      if (debugging) {                                                     \
        fr->at = ip;                                                       \
        DebugBackEdge(target);                                             \
      }                                                                    \
    }                                                                      \
  } while (0)
#define I (*Ip)
#define OPCASE(name) \
  case Op::name:     \
  L_##name:
#define NEXT()                     \
  do {                             \
    Ip = ip++;                     \
    goto* labels[size_t(Ip->op)];  \
  } while (0)
    try {
      for (;;) {
        if (false) {
        debug_dispatch:
          ip = Ip;
        }
        if (debugging) {
          int32_t pc = int32_t(ip - code);
          int32_t li = lineOf_[size_t(fr->routine())][size_t(pc)];
          if (li >= 0 && fr->r()->lines[size_t(li)].pc == pc) {
            fr->at = ip;
            pausedRoutine_ = fr->routine();
            debug_->OnStatement(*this, fr->routine(), fr->r()->lines[size_t(li)].at, int32_t(frames_.size()));
            if (stop_.load()) Stopped();
          }
        }
        // Every instruction, the first included, is reached through the
        // label table; the switch only holds the labels, so no jump table of
        // its own takes a register across the loop.
        Ip = ip++;
        goto* kLabels[size_t(Ip->op)];
        switch (Ip->op) {
          // ---- constants and moves --------------------------------------------------------------
          // Raw registers copy their number; managed ones go through SlotAssign, which
          // keeps the counts of strings, Variants and shared arrays right.
          OPCASE(NOP) NEXT();
          OPCASE(LOADI) R[I.a].i = int64_t(uint64_t(uint32_t(I.b)) | (uint64_t(uint32_t(I.c)) << 32)); NEXT();
          OPCASE(LOADT) R[I.a].i = I.b; NEXT();
          OPCASE(LOADF) R[I.a].d = prog_->floatConsts[size_t(I.b)]; NEXT();
          OPCASE(LOADS) LoadConstant<StrRelease>(strReps_[size_t(I.b)], prog_->strConsts[size_t(I.b)], R[I.a]); NEXT();
          OPCASE(LOADW) LoadConstant<WStrRelease>(wstrReps_[size_t(I.b)], prog_->wstrConsts[size_t(I.b)], R[I.a]); NEXT();
          OPCASE(LOADP) R[I.a].i = int64_t(I.b) + 1; NEXT();
          OPCASE(MOV) R[I.a].i = R[I.b].i; NEXT();
          OPCASE(MOVS)
          OPCASE(MOVW)
          OPCASE(MOVV) SlotAssign(R[I.a], R[I.b], ST[I.a]); NEXT();
          OPCASE(MOVX) SlotAssign(R[I.a], R[I.b], &types[I.c]); NEXT();
          OPCASE(GGET) SlotAssign(R[I.a], G[I.b], ST[I.a]); NEXT();
          OPCASE(GSET) SlotAssign(G[I.a], R[I.b], ST[I.b]); NEXT();
          OPCASE(ISNIL) R[I.a].i = R[I.b].i == 0; NEXT();
          // ---- references, fields and elements --------------------------------------------------
          // Every index is checked against the box it reads; a reference into a box
          // pins that box by one count, so the slot outlives whatever the script does
          // to the variable it came from.
          OPCASE(GREF)
            RefRelease(R[I.a]);
            R[I.a].p = &G[I.b];
            NEXT();
          OPCASE(LREF)
            RefRelease(R[I.a]);
            R[I.a].p = &R[I.b];
            NEXT();
          OPCASE(RLOAD) {
            const Slot& ref = R[I.b];
            if (RefIsPacked(ref)) PackedLoad(R[I.a], ref.p, RefBox(ref)->pack);
            else SlotAssign(R[I.a], *Deref(ref), ST[I.a]);
            NEXT();
          }
          OPCASE(RSTORE) {
            const Slot& ref = R[I.a];
            if (RefIsPacked(ref)) PackedStore(ref.p, RefBox(ref)->pack, R[I.b]);
            else SlotAssign(*Deref(ref), R[I.b], ST[I.b]);
            NEXT();
          }
          OPCASE(RCLR) RefRelease(R[I.a]); NEXT();
          OPCASE(FREF) {
            Slot* rec = Deref(R[I.b]);
            Box* b = static_cast<Box*>(rec->p);
            BoxRetain(b);
            RefRelease(R[I.a]);
            R[I.a].p = &b->data[I.c];
            R[I.a].aux = b;
            NEXT();
          }
          OPCASE(EREF) {
            Slot* arr = Deref(R[I.b]);
            int64_t ix = R[I.c].i;
            Box* b = CheckedBox(*arr, ix);
            BoxRetain(b);
            RefRelease(R[I.a]);
            if (b->pack != Pack::Slots) {
              SetPackedRef(R[I.a], b, ix);
            } else {
              R[I.a].p = &b->data[ix];
              R[I.a].aux = b;
            }
            NEXT();
          }
          OPCASE(FLOAD) SlotAssign(R[I.a], static_cast<Box*>(R[I.b].p)->data[I.c], ST[I.a]); NEXT();
          OPCASE(FSTORE) SlotAssign(static_cast<Box*>(R[I.a].p)->data[I.b], R[I.c], ST[I.c]); NEXT();
          OPCASE(ELOAD) {
            int64_t ix = R[I.c].i;
            Box* b = CheckedBox(R[I.b], ix);
            if (b->pack != Pack::Slots) ElemLoad(R[I.a], b, ix);
            else SlotAssign(R[I.a], b->data[ix], ST[I.a]);
            NEXT();
          }
          OPCASE(ESTORE) {
            int64_t ix = R[I.b].i;
            Box* b = CheckedBox(R[I.a], ix);
            if (b->pack != Pack::Slots) ElemStore(b, ix, R[I.c]);
            else SlotAssign(b->data[ix], R[I.c], ST[I.c]);
            NEXT();
          }
          OPCASE(EFLOAD) {
            Slot* e;
            CheckedElem(R[I.b], R[I.c].i, e);
            SlotAssign(R[I.a], static_cast<Box*>(e->p)->data[I.x], ST[I.a]);
            NEXT();
          }
          OPCASE(EFSTORE) {
            Slot* e;
            CheckedElem(R[I.a], R[I.b].i, e);
            SlotAssign(static_cast<Box*>(e->p)->data[I.x], R[I.c], ST[I.c]);
            NEXT();
          }
          // Raw elements and fields need no release of the old value: the
          // verifier has checked that they hold numbers.
          // The packings of Integer, of Boolean, Byte and Char, and of the
          // 64-bit numbers are tested for in line; a switch over all of them
          // here cost a quarter of the time of a loop over a small array.
          OPCASE(ELOADR) {
            int64_t ix = R[I.c].i;
            const Box* b = CheckedBox(R[I.b], ix);
            Pack k = b->pack;
            if (k == Pack::S32) R[I.a].i = reinterpret_cast<const int32_t*>(b->Bytes())[ix];
            else if (k == Pack::U8) R[I.a].i = b->Bytes()[ix];
            else if (k == Pack::Bits64) R[I.a].i = reinterpret_cast<const int64_t*>(b->Bytes())[ix];
            else ElemLoadOther(R[I.a], b, ix);
            NEXT();
          }
          OPCASE(ESTORER) {
            int64_t ix = R[I.b].i;
            Box* b = CheckedBox(R[I.a], ix);
            Pack k = b->pack;
            if (k == Pack::S32) reinterpret_cast<int32_t*>(b->Bytes())[ix] = int32_t(R[I.c].u);
            else if (k == Pack::U8) b->Bytes()[ix] = uint8_t(R[I.c].u);
            else if (k == Pack::Bits64) reinterpret_cast<int64_t*>(b->Bytes())[ix] = R[I.c].i;
            else ElemStoreOther(b, ix, R[I.c]);
            NEXT();
          }
          OPCASE(EFLOADR) {
            Slot* e;
            CheckedElem(R[I.b], R[I.c].i, e);
            R[I.a].i = static_cast<Box*>(e->p)->data[I.x].i;
            NEXT();
          }
          OPCASE(EFSTORER) {
            Slot* e;
            CheckedElem(R[I.a], R[I.b].i, e);
            static_cast<Box*>(e->p)->data[I.x].i = R[I.c].i;
            NEXT();
          }
          OPCASE(LENA) R[I.a].i = BoxCount(R[I.b]); NEXT();
          OPCASE(SGETCH) {
            const std::string& s = AStrOf(R[I.b]);
            int64_t k = R[I.c].i;
            if (k < 1 || k > int64_t(s.size())) Throw(ErrCode::erOutOfRange);
            R[I.a].i = uint8_t(s[size_t(k - 1)]);
            NEXT();
          }
          OPCASE(WGETCH) {
            const std::u16string& s = WStrOf(R[I.b]);
            int64_t k = R[I.c].i;
            if (k < 1 || k > int64_t(s.size())) Throw(ErrCode::erOutOfRange);
            R[I.a].i = s[size_t(k - 1)];
            NEXT();
          }
          // ---- ordinal arithmetic and comparisons -----------------------------------------------
          // On the 64-bit slot value; the 32-bit forms wrap as the declared type does,
          // and only a division can fail.
          OPCASE(ADDI32) R[I.a].i = WrapI32(R[I.b].u + R[I.c].u); NEXT();
          OPCASE(SUBI32) R[I.a].i = WrapI32(R[I.b].u - R[I.c].u); NEXT();
          OPCASE(MULI32) R[I.a].i = WrapI32(R[I.b].u * R[I.c].u); NEXT();
          OPCASE(ADDU32) R[I.a].i = WrapU32(R[I.b].u + R[I.c].u); NEXT();
          OPCASE(SUBU32) R[I.a].i = WrapU32(R[I.b].u - R[I.c].u); NEXT();
          OPCASE(MULU32) R[I.a].i = WrapU32(R[I.b].u * R[I.c].u); NEXT();
          OPCASE(ADDI64) R[I.a].u = R[I.b].u + R[I.c].u; NEXT();
          OPCASE(SUBI64) R[I.a].u = R[I.b].u - R[I.c].u; NEXT();
          OPCASE(MULI64) R[I.a].u = R[I.b].u * R[I.c].u; NEXT();
          OPCASE(ADDIK) R[I.a].i = WrapI32(R[I.b].u + uint64_t(int64_t(I.c))); NEXT();
          OPCASE(DIVI) {
            int64_t d = R[I.c].i;
            if (d == 0) Throw(ErrCode::erDivideByZero);
            int64_t n = R[I.b].i;
            if (d == -1) {
              // The one quotient that does not fit its type.
              const TypeInfo* t = ST[I.a];
              if (n == INT64_MIN || (t->bits == 32 && t->isSigned && n == INT32_MIN)) IntOverflow();
              R[I.a].i = -n;
            } else {
              R[I.a].i = n / d;
            }
            NEXT();
          }
          OPCASE(MODI) {
            int64_t d = R[I.c].i;
            if (d == 0) Throw(ErrCode::erDivideByZero);
            R[I.a].i = (d == -1) ? 0 : R[I.b].i % d;
            NEXT();
          }
          OPCASE(NEGI32) R[I.a].i = WrapI32(0 - R[I.b].u); NEXT();
          OPCASE(NEGI64) R[I.a].u = 0 - R[I.b].u; NEXT();
          OPCASE(ANDI) R[I.a].i = R[I.b].i & R[I.c].i; NEXT();
          OPCASE(ORI) R[I.a].i = R[I.b].i | R[I.c].i; NEXT();
          OPCASE(XORI) R[I.a].i = R[I.b].i ^ R[I.c].i; NEXT();
          OPCASE(NOTI) R[I.a].i = ~R[I.b].i; NEXT();
          OPCASE(SHL32) R[I.a].i = int32_t(uint32_t(R[I.b].u) << (R[I.c].u & 31)); NEXT();
          OPCASE(SHR32) R[I.a].i = int64_t(uint32_t(R[I.b].u) >> (R[I.c].u & 31)); NEXT();
          OPCASE(SHL64) R[I.a].u = R[I.b].u << (R[I.c].u & 63); NEXT();
          OPCASE(SHR64) R[I.a].u = R[I.b].u >> (R[I.c].u & 63); NEXT();
          OPCASE(NARROW) R[I.a].i = NarrowValue(R[I.b].i, I.x); NEXT();
          OPCASE(NOTB) R[I.a].i = R[I.b].i == 0; NEXT();
          OPCASE(EQI) R[I.a].i = R[I.b].i == R[I.c].i; NEXT();
          OPCASE(NEI) R[I.a].i = R[I.b].i != R[I.c].i; NEXT();
          OPCASE(LTI) R[I.a].i = R[I.b].i < R[I.c].i; NEXT();
          OPCASE(LEI) R[I.a].i = R[I.b].i <= R[I.c].i; NEXT();
          OPCASE(GTI) R[I.a].i = R[I.b].i > R[I.c].i; NEXT();
          OPCASE(GEI) R[I.a].i = R[I.b].i >= R[I.c].i; NEXT();
          OPCASE(MULIK) R[I.a].i = WrapI32(R[I.b].u * uint64_t(int64_t(I.c))); NEXT();
          OPCASE(DIVIK) R[I.a].i = R[I.b].i / I.c; NEXT();
          OPCASE(MODIK) R[I.a].i = R[I.b].i % I.c; NEXT();
          // ---- floats and Currency --------------------------------------------------------------
          // A float result that leaves the finite range is an overflow error, as on an
          // FPU with that exception unmasked; Currency is a scaled integer whose
          // routines report overflow instead of wrapping.
          OPCASE(I2F) R[I.a].d = double(R[I.b].i); NEXT();
          OPCASE(F2S) R[I.a].d = Finite(double(float(R[I.b].d)), R[I.b].d, 0); NEXT();
          OPCASE(F2C)
            if (!CurrencyFromDouble(R[I.b].d, R[I.a].i)) {
              if (std::isnan(R[I.b].d)) FloatInvalidOp();
              CurrencyOverflow();
            }
            NEXT();
          OPCASE(ADDF) R[I.a].d = Finite(R[I.b].d + R[I.c].d, R[I.b].d, R[I.c].d); NEXT();
          OPCASE(SUBF) R[I.a].d = Finite(R[I.b].d - R[I.c].d, R[I.b].d, R[I.c].d); NEXT();
          OPCASE(MULF) R[I.a].d = Finite(R[I.b].d * R[I.c].d, R[I.b].d, R[I.c].d); NEXT();
          OPCASE(DIVF)
            if (R[I.c].d == 0) FloatDivByZero(R[I.b].d == 0 || std::isnan(R[I.b].d));
            R[I.a].d = Finite(R[I.b].d / R[I.c].d, R[I.b].d, R[I.c].d);
            NEXT();
          OPCASE(NEGF) R[I.a].d = -R[I.b].d; NEXT();
          OPCASE(EQF) R[I.a].i = R[I.b].d == R[I.c].d; NEXT();
          OPCASE(NEF) R[I.a].i = R[I.b].d != R[I.c].d; NEXT();
          OPCASE(LTF) R[I.a].i = R[I.b].d < R[I.c].d; NEXT();
          OPCASE(LEF) R[I.a].i = R[I.b].d <= R[I.c].d; NEXT();
          OPCASE(GTF) R[I.a].i = R[I.b].d > R[I.c].d; NEXT();
          OPCASE(GEF) R[I.a].i = R[I.b].d >= R[I.c].d; NEXT();
          OPCASE(C2F) R[I.a].d = CurrencyToDouble(R[I.b].i); NEXT();
          OPCASE(I2C) if (!CurrencyFromInt(R[I.b].i, R[I.a].i)) CurrencyOverflow(); NEXT();
          OPCASE(ADDC) if (!CurrencyAdd(R[I.b].i, R[I.c].i, R[I.a].i)) CurrencyOverflow(); NEXT();
          OPCASE(SUBC) if (!CurrencySub(R[I.b].i, R[I.c].i, R[I.a].i)) CurrencyOverflow(); NEXT();
          OPCASE(MULC) if (!CurrencyMul(R[I.b].i, R[I.c].i, R[I.a].i)) CurrencyOverflow(); NEXT();
          OPCASE(MULCF)
            if (!CurrencyMulFloat(R[I.b].i, R[I.c].d, R[I.a].i)) {
              if (std::isnan(R[I.c].d)) FloatInvalidOp();
              CurrencyOverflow();
            }
            NEXT();
          OPCASE(DIVC)
            if (R[I.c].i == 0) FloatDivByZero(R[I.b].i == 0);
            if (!CurrencyDiv(R[I.b].i, R[I.c].i, R[I.a].i)) CurrencyOverflow();
            NEXT();
          OPCASE(NEGC) if (!CurrencyNeg(R[I.b].i, R[I.a].i)) CurrencyOverflow(); NEXT();

          // ---- jumps ----------------------------------------------------------------------------
          // Each jump that can go backwards passes BACK_EDGE, so every loop shape meets
          // the stop request and the debugger; the compare-and-branch forms save the
          // Boolean register the condition would otherwise need.
          OPCASE(JMP)
            BACK_EDGE(I.a);
            ip = code + I.a;
            NEXT();
#define CMPJUMP(OP, EXPR)                                                                      \
  OPCASE(OP)                                                                                 \
    if (EXPR) {                                                                                \
      BACK_EDGE(I.a);                                                                          \
      ip = code + I.a;                                                                         \
    }                                                                                          \
    NEXT();
          CMPJUMP(JT, R[I.b].i)
          CMPJUMP(JF, !R[I.b].i)
          CMPJUMP(JLTI, R[I.b].i < R[I.c].i)
          CMPJUMP(JLEI, R[I.b].i <= R[I.c].i)
          CMPJUMP(JGTI, R[I.b].i > R[I.c].i)
          CMPJUMP(JGEI, R[I.b].i >= R[I.c].i)
          CMPJUMP(JEQI, R[I.b].i == R[I.c].i)
          CMPJUMP(JNEI, R[I.b].i != R[I.c].i)
          CMPJUMP(JLTIK, R[I.b].i < I.c)
          CMPJUMP(JLEIK, R[I.b].i <= I.c)
          CMPJUMP(JGTIK, R[I.b].i > I.c)
          CMPJUMP(JGEIK, R[I.b].i >= I.c)
          CMPJUMP(JEQIK, R[I.b].i == I.c)
          CMPJUMP(JNEIK, R[I.b].i != I.c)
#undef CMPJUMP
          OPCASE(FORINC)
            if (R[I.b].i < R[I.c].i) {
              ++R[I.b].i;
              BACK_EDGE(I.a);
              ip = code + I.a;
            } else {
              R[I.b].i = NarrowValue(int64_t(R[I.b].u + 1), I.x);
            }
            NEXT();
          OPCASE(FORDEC)
            if (R[I.b].i > R[I.c].i) {
              --R[I.b].i;
              BACK_EDGE(I.a);
              ip = code + I.a;
            } else {
              R[I.b].i = NarrowValue(int64_t(R[I.b].u - 1), I.x);
            }
            NEXT();
          // ---- calls and returns ----------------------------------------------------------------
          // A call to a routine of plain number parameters and a return from one that
          // holds nothing to release take the short paths inline; the rest go through
          // DoCall and the general return, which set up and release managed slots.
          OPCASE(CALL) {
            if (stop_.load(std::memory_order_relaxed)) Stopped();
            const CallShape& shape = shapes_[size_t(I.a)];
            if (shape.rawParams) {
              // The common case inline: the same checks as DoCall's. The
              // loop's frame is always the top one, so the next frame is
              // simply fr + 1 (the stack never moves during a run).
              Frame* next = fr + 1;
              if (next >= frames_.limit) Throw(ErrCode::erOutOfStackRange);
              Slot* base = fr->end;
              Slot* end = base + shape.slots;
              if (end >= stackEnd) Throw(ErrCode::erOutOfStackRange);
              int32_t dst = I.b;
              // Raw values are copied by their number alone: the instruction
              // before has just written those 8 bytes, and a 16-byte read of
              // the slot would wait for that store. A raw slot's aux is never
              // read (only references use it, and their slots are zeroed).
              // One argument and one slot to zero (a function's Result) is
              // the usual small routine: one test and no loop for those. The
              // verifier has matched the argument count to the routine's
              // parameters, so the slots to zero follow the arguments.
              if (shape.unary) {
                base[0].u = R[ip[0].a].u;
                base[1] = Slot{};
                ++ip;
              } else {
                int32_t nargs = I.c;
                for (int32_t k = 0; k < nargs; ++k) base[k].u = R[ip[k].a].u;
                for (int32_t k = 0; k < shape.zeroCount; ++k) base[nargs + k] = Slot{};
                ip += nargs;
              }
              fr->at = ip;
              frames_.top = next + 1;
              next->shape = &shape;
              next->base = base;
              next->end = end;
              next->at = shape.code;
              next->dst = dst;
              fr = next;
              code = shape.code;
              ip = code;
              R = base;
              ST = shape.types;
              NEXT();
            }
            DoCall(*shape.r, shape.routine, &I, I.b);
            reload();
            NEXT();
          }
          OPCASE(CALLV) {
            int64_t v = R[I.a].i;
            if (v <= 0) Throw(ErrCode::erNullPointerException);
            if (v > int64_t(prog_->routines.size())) Throw(ErrCode::erOutOfProcRange);
            const RoutineInfo& callee = prog_->routines[size_t(v - 1)];
            // The value's routine must have the signature the call was
            // compiled for (a crafted image could mix them).
            const TypeInfo& want = *ST[I.a];
            const TypeInfo& have = types[callee.procType];
            if (have.params.size() != want.params.size() || (have.result < 0) != (want.result < 0))
              Throw(ErrCode::erTypeMismatch);
            for (size_t k = 0; k < have.params.size(); ++k)
              if (types[have.params[k].type].storage() != types[want.params[k].type].storage() ||
                  have.params[k].mode != want.params[k].mode)
                Throw(ErrCode::erTypeMismatch);
            if (have.result >= 0 && types[have.result].storage() != types[want.result].storage())
              Throw(ErrCode::erTypeMismatch);
            if (stop_.load(std::memory_order_relaxed)) Stopped();
            DoCall(callee, int32_t(v - 1), &I, I.b);
            reload();
            NEXT();
          }
          OPCASE(CALLN) {
            fr->at = ip - 1;
            DoNative(&I);
            // A native call may have run a script handler, which can grow
            // (and move) the frame list.
            fr = &frames_.back();
            ip += I.c;
            NEXT();
          }
          OPCASE(ARG)
          OPCASE(EXT) NEXT();
          OPCASE(JRET)
            if (debugging) {
              // Through the RET, so the routine's `end` line stop is made.
              ip = code + I.a;
              NEXT();
            }
            goto L_RET;
          OPCASE(RET) {
            Frame& f = *fr;
            // One test keeps both rare cases off the common return: the
            // routine this RunLoop was entered for returns, or main ends.
            if (fr <= baseFrame) {
              if (frames_.size() == baseDepth_ && invokeDepth_ > 0) {
                // A handler called from native code returns to it.
                PopFrame();
                return false;
              }
              if (frames_.size() == 1) {
                PopHandlersOf(0);
                return false;
              }
            }
            const CallShape& shape = *f.shape;
            if (shape.fastReturn) {
              // A procedure's caller names no result register, so the
              // number read in its place is never written anywhere.
              int32_t dst = f.dst;
              uint64_t result = R[shape.resultRead].u;  // raw: the number alone, as for arguments
              fr = &f - 1;
              frames_.top = &f;
              const CallShape& caller = *fr->shape;
              code = caller.code;
              ip = fr->at;
              R = fr->base;
              ST = caller.types;
              if (dst >= 0) R[dst].u = result;
              NEXT();
            }
            ReturnManaged();
            reload();
            NEXT();
          }
          // ---- exception blocks -----------------------------------------------------------------
          // A try pushes a handler record; an error unwinds to it through HandleError
          // at the loop's one catch site, and finally blocks remember what entered them
          // (an error, a jump out, or falling through).
          OPCASE(TRYX)
          OPCASE(TRYF) {
            Handler& h = handlers_.emplace_back();
            h.kind = I.op == Op::TRYX ? Handler::Except : Handler::Finally;
            h.frame = int32_t(frames_.size()) - 1;
            h.target = I.a;
            NEXT();
          }
          OPCASE(POPTRY)
            if (handlers_.empty() || handlers_.back().frame != frameIndex()) Throw(ErrCode::erInternalError);
            handlers_.pop_back();
            NEXT();
          OPCASE(FINENTER) {
            if (handlers_.empty() || handlers_.back().frame != frameIndex() || handlers_.back().kind != Handler::Finally)
              Throw(ErrCode::erInternalError);
            handlers_.back().running = true;
            handlers_.back().pending = Handler::None;
            NEXT();
          }
          OPCASE(FINEND) {
            if (handlers_.empty() || handlers_.back().frame != frameIndex() || handlers_.back().kind != Handler::Finally)
              Throw(ErrCode::erInternalError);
            bool raise = false;
            {
              Handler h = std::move(handlers_.back());
              handlers_.pop_back();
              if (h.pending == Handler::Raise) {
                errRoutine = h.excRoutine;
                errPc = h.excPc;
                pendingErr = h.exc;
                raise = true;
              } else if (h.pending == Handler::Leave) {
                fr->at = ip;
                DoLeave(h.leaveTarget, h.leaveDepth);
                ip = fr->at;
              }
            }
            if (raise) goto reraise;
            NEXT();
          }
          OPCASE(EXCEND)
            if (handlers_.empty() || handlers_.back().frame != frameIndex() || handlers_.back().kind != Handler::InHandler)
              Throw(ErrCode::erInternalError);
            // The exception object ends with its handler.
            if (handlers_.back().exc.object) handlers_.back().exc.object->Free();
            handlers_.pop_back();
            NEXT();
          OPCASE(LEAVE)
            BACK_EDGE(I.a);
            fr->at = ip;
            DoLeave(I.a, I.b);
            ip = fr->at;
            NEXT();
          OPCASE(RERAISE) {
            for (size_t i = handlers_.size(); i-- > 0;) {
              if (handlers_[i].kind == Handler::InHandler) {
                errRoutine = handlers_[i].excRoutine;
                errPc = handlers_[i].excPc;
                pendingErr = handlers_[i].exc;
                TakeMessageOfObject(pendingErr);
                goto reraise;
              }
            }
            Throw(lastError_.code, lastError_.param);
          }
          // ---- strings, Variants, sets and array management -------------------------------------
          // Instructions on values held on the heap, whose work outweighs a routine call:
          // each kind has its routine in a file of its own (ExecStrings.cpp,
          // ExecVariants.cpp, ExecBoxes.cpp). The character reads above stay in the loop,
          // as element loads do.
          OPCASE(CONCATS)
          OPCASE(CONCATW)
          OPCASE(CMPS)
          OPCASE(CMPW)
          OPCASE(LENS)
          OPCASE(LENW)
          OPCASE(SSETCH)
          OPCASE(WSETCH)
          OPCASE(SETLENS)
          OPCASE(SETLENW)
          OPCASE(C2S)
          OPCASE(WC2W)
          OPCASE(WC2S)
          OPCASE(S2W)
          OPCASE(W2S) StringOp(I, R); NEXT();
          OPCASE(TOVAR)
          OPCASE(FROMVAR)
          OPCASE(VOP)
          OPCASE(VNEG)
          OPCASE(VNOT)
          OPCASE(VCMP) VariantOp(I, R); NEXT();
          OPCASE(SETLENA)
          OPCASE(ARRNEW)
          OPCASE(SETNEW)
          OPCASE(SETINCL)
          OPCASE(SETRANGE)
          OPCASE(SETUNION)
          OPCASE(SETDIFF)
          OPCASE(SETINTER)
          OPCASE(SETIN)
          OPCASE(SETEQ)
          OPCASE(SETLE) BoxOp(I, R, ST); NEXT();
          OPCASE(ACOPY)
            ++ip;  // its EXT
            BoxOp(I, R, ST);
            NEXT();
          case Op::Count: Throw(ErrCode::erInvalidOpcode);
        }
      }
#undef NEXT
#undef OPCASE
#undef I
#undef BACK_EDGE
    } catch (const ScriptError& e) {
      errRoutine = frames_.back().routine();
      errPc = int32_t(ip - code) - 1;
      frames_.back().SetPc(errPc);
      pendingErr = e;
    } catch (const rtl::EDivByZero& e) {
      errRoutine = frames_.back().routine();
      errPc = int32_t(ip - code) - 1;
      pendingErr = ScriptError{ErrCode::erDivideByZero, {}, nullptr, e.ClassName()};
    } catch (const rtl::Exception& e) {
      errRoutine = frames_.back().routine();
      errPc = int32_t(ip - code) - 1;
      pendingErr = ScriptError{ErrCode::erException, e.MessageUtf8(), nullptr, e.ClassName()};
    } catch (const std::bad_alloc&) {
      errRoutine = frames_.back().routine();
      errPc = int32_t(ip - code) - 1;
      pendingErr = ScriptError{ErrCode::erOutOfMemory, {}};
    } catch (const std::exception& e) {
      // Any other native failure still reaches the script's handlers.
      errRoutine = frames_.back().routine();
      errPc = int32_t(ip - code) - 1;
      pendingErr = ScriptError{ErrCode::erException, e.what(), nullptr, "Exception"};
    }
  }
reraise:
  if (HandleError(pendingErr, errRoutine, errPc)) goto restart;
  if (invokeDepth_ > 0) {
    // Back to the native code that called the handler, as an exception.
    handlerError_ = ErrorAt(pendingErr, errRoutine, errPc);
    while (frames_.size() >= baseDepth_) PopFrame();
    throw pendingErr;
  }
  error_ = ErrorAt(pendingErr, errRoutine, errPc);
  while (frames_.size() > 1) PopFrame();
  // Nothing handled it: its object goes with the run.
  if (pendingErr.object) pendingErr.object->Free();
  lastError_.object.reset();
  return false;
}

bool NativeCall::StopRequested() const { return exec.StopRequested(); }

}  // namespace script

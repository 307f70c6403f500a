// Executor: the dispatch loop, calls, exception handling and unwinding.
#include "script/Exec.h"
#include "script/ScriptException.h"

#include "script/Currency.h"

#include "rtl/DateTime.h"
#include "rtl/SysUtils.h"
#include "rtl/Text.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace script {

namespace {

// Slots for all frames of one run; allocated once, never moved, so a
// reference into a frame stays valid while the frame lives.
constexpr size_t kStackSlots = size_t(1) << 20;

[[noreturn]] void Throw(ErrCode c, std::string param = {}) { throw ScriptError{c, std::move(param)}; }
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

// A reference register that was never set (only a crafted image has one).
inline Slot* Deref(const Slot& ref) {
  if (!ref.p) Throw(ErrCode::erNullPointerException);
  return static_cast<Slot*>(ref.p);
}

inline int64_t WrapI32(uint64_t v) { return int32_t(uint32_t(v)); }
inline int64_t WrapU32(uint64_t v) { return int64_t(uint32_t(v)); }

inline Box* CheckedElem(Slot& arr, int64_t ix, Slot*& out) {
  Box* b = static_cast<Box*>(arr.p);
  if (!b || ix < 0 || ix >= b->count) Throw(ErrCode::erOutOfRange);
  out = &b->data[ix];
  return b;
}

rtl::Variant ToVariant(const Slot& s, const TypeInfo& t) {
  switch (t.kind) {
    case TypeKind::Integer:
      if (t.bits == 64) return rtl::Variant(int64_t(s.i));
      if (t.bits == 32) return t.isSigned ? rtl::Variant(int32_t(s.i)) : rtl::Variant(uint32_t(s.i));
      if (t.bits == 16) return t.isSigned ? rtl::Variant::FromSmallint(int16_t(s.i)) : rtl::Variant::FromWord(uint16_t(s.i));
      return t.isSigned ? rtl::Variant::FromShortInt(int8_t(s.i)) : rtl::Variant::FromByte(uint8_t(s.i));
    case TypeKind::Bool: return rtl::Variant(s.i != 0);
    case TypeKind::Enum: return rtl::Variant(int32_t(s.i));
    case TypeKind::Char: return rtl::Variant::FromAnsi(std::string(1, char(s.i)));
    case TypeKind::WChar: return rtl::Variant(std::u16string(1, char16_t(s.i)));
    case TypeKind::Float:
      if (t.isDateTime) return rtl::Variant::FromDate(s.d);
      if (t.fkind == FloatKind::Single) return rtl::Variant::FromSingle(float(s.d));
      if (t.fkind == FloatKind::Currency) return rtl::Variant::FromCurrencyScaled(s.i);
      return rtl::Variant(s.d);
    case TypeKind::AStr: return rtl::Variant::FromAnsi(AStrOf(s));
    case TypeKind::WStr: return rtl::Variant(WStrOf(s));
    case TypeKind::Variant: return VarOf(s);
    default: Throw(ErrCode::erTypeMismatch);
  }
}

// Writes a Variant into a zeroed or valued slot of a simple type.
void FromVariant(Slot& d, const rtl::Variant& v, const TypeInfo& t) {
  switch (t.kind) {
    case TypeKind::Integer:
      if (t.bits == 32 && t.isSigned) d.i = v.ToInt32();
      else d.i = NarrowValue(v.ToInt64(), IntegerNarrowKind(t.bits, t.isSigned));
      return;
    case TypeKind::Bool: d.i = v.ToBool() ? 1 : 0; return;
    case TypeKind::Enum: d.i = v.ToInt32(); return;
    case TypeKind::Char: {
      std::string s = v.ToAnsi();
      d.i = s.empty() ? 0 : uint8_t(s[0]);
      return;
    }
    case TypeKind::WChar: {
      std::u16string s = v.ToWide();
      d.i = s.empty() ? 0 : s[0];
      return;
    }
    case TypeKind::Float:
      if (t.fkind == FloatKind::Currency) {
        d.i = v.ToCurrencyScaled();
        return;
      }
      d.d = v.ToDouble();
      if (t.fkind == FloatKind::Single) d.d = double(float(d.d));
      return;
    case TypeKind::AStr: SetAStr(d, v.ToAnsi()); return;
    case TypeKind::WStr: SetWStr(d, v.ToWide()); return;
    case TypeKind::Variant: SetVar(d, v); return;
    default: Throw(ErrCode::erTypeMismatch);
  }
}

}  // namespace

// Laid out to fill 64 bytes exactly: the frame count, asked on every call
// and return, is then a shift rather than a division.
struct Exec::Frame {
  const RoutineInfo* r = nullptr;
  Slot* base = nullptr;
  std::vector<const TypeInfo*>* slotT = nullptr;
  // Kept here so that a return reloads the caller's state from the frame
  // alone: r->code.data() and slotT->data(), and r->slots.size().
  const Instr* code = nullptr;
  const TypeInfo* const* types = nullptr;
  int32_t routine = 0;
  int32_t pc = 0;
  int32_t dst = -1;        // caller's result register
  int32_t handlers = 0;    // handlers_.size() when the frame was entered
  int32_t slots = 0;
};

// A routine whose parameters are all numbers passed by value takes its
// arguments as plain slot copies, and one whose frame holds nothing to
// release (no strings, boxes, Variants or references) returns without
// walking its slots. Most small helper functions are both.
struct Exec::CallShape {
  int32_t slots = 0;
  bool rawParams = false;  // and no local owns a box: the frame is all zeroes past the arguments
  // Slots [params, zeroEnd) are zeroed on a fast call: Result, the declared
  // variables and every managed slot lie below it. The compiler's raw
  // temporaries above it are always written before they are read, and a
  // raw slot holds nothing a stale number could misuse.
  int32_t zeroEnd = 0;
  // The callee frame's fields that depend on the routine alone.
  const RoutineInfo* r = nullptr;
  std::vector<const TypeInfo*>* slotT = nullptr;
  const Instr* code = nullptr;
  const TypeInfo* const* types = nullptr;
  bool plain = false;      // nothing to release and a raw result (or none)
  bool noTry = false;      // no try block: the routine returns with the handlers it was entered with
};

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

Exec::Exec() = default;

Exec::~Exec() {
  RetireClosures();
  if (stack_ && prog_ && globalsReady_) {
    const RoutineInfo& m = prog_->routines[0];
    for (size_t i = 0; i < prog_->globals.size() && i < m.slots.size(); ++i)
      SlotClear(stack_[i], &prog_->types[size_t(prog_->globals[i].type)]);
  }
  std::free(stack_);
}

void Exec::Load(const Program* program, std::vector<NativeFn> natives) {
  RetireClosures();
  if (stack_ && prog_ && globalsReady_) {
    for (size_t i = 0; i < prog_->globals.size(); ++i)
      SlotClear(stack_[i], &prog_->types[size_t(prog_->globals[i].type)]);
  }
  globalsReady_ = false;
  prog_ = program;
  natives_ = std::move(natives);
  slotTypes_.clear();
  managed_.clear();
  boxed_.clear();
  shapes_.clear();
  lineOf_.clear();
  if (!prog_) return;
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
    shape.slots = int32_t(r.slots.size());
    shape.rawParams = b.empty();
    for (int32_t k = 0; k < r.params; ++k)
      if (r.slots[size_t(k)].ref || v[size_t(k)]->storage() != Storage::Raw) shape.rawParams = false;
    shape.plain = m.empty();
    shape.noTry = std::none_of(r.code.begin(), r.code.end(),
                               [](const Instr& in) { return in.op == Op::TRYX || in.op == Op::TRYF; });
    shape.zeroEnd = r.params;
    if (r.resultSlot >= 0) shape.zeroEnd = std::max(shape.zeroEnd, r.resultSlot + 1);
    for (int32_t k : r.varNames) shape.zeroEnd = std::max(shape.zeroEnd, k + 1);
    for (int32_t k : m) shape.zeroEnd = std::max(shape.zeroEnd, k + 1);
    shape.zeroEnd = std::min(shape.zeroEnd, shape.slots);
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
  // Only now do the per-routine tables stay where they are.
  for (size_t k = 0; k < shapes_.size(); ++k) {
    shapes_[k].r = &prog_->routines[k];
    shapes_[k].slotT = &slotTypes_[k];
    shapes_[k].code = prog_->routines[k].code.data();
    shapes_[k].types = slotTypes_[k].data();
  }
  error_ = RuntimeError{};
}

void Exec::ResetGlobals() {
  if (!stack_) {
    stack_ = static_cast<Slot*>(std::calloc(kStackSlots, sizeof(Slot)));
    if (!stack_) throw std::bad_alloc();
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

int32_t Exec::GlobalCount() const { return prog_ ? int32_t(prog_->globals.size()) : 0; }

int32_t Exec::CurrentRoutine() const { return frames_.empty() ? -1 : frames_.back().routine; }

Slot* Exec::FrameSlot(int32_t index) {
  if (frames_.empty()) return nullptr;
  const Frame& f = frames_.back();
  if (index < 0 || size_t(index) >= f.r->slots.size()) return nullptr;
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
  // The handler's frame goes above whatever is running (the frame of the
  // native call that led here) or above main's slots.
  Slot* base = frames_.empty() ? stack_ + prog_->routines[0].slots.size()
                               : frames_.back().base + frames_.back().r->slots.size();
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
  f.r = &callee;
  f.routine = cl.routine;
  f.base = base;
  f.dst = -1;
  f.handlers = int32_t(handlers_.size());
  f.slotT = slotT;
  f.code = callee.code.data();
  f.types = slotT->data();
  f.slots = int32_t(callee.slots.size());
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
  const auto& lineOf = lineOf_[size_t(f.routine)];
  int32_t li = lineOf[size_t(target)];
  if (li < 0) return;
  const LineEntry& l = f.r->lines[size_t(li)];
  if (l.pc == target) return;
  f.pc = target;
  pausedRoutine_ = f.routine;
  debug_->OnStatement(*this, f.routine, l.at, int32_t(frames_.size()));
  if (stop_.load()) Stopped();
}

int32_t Exec::HandlerBase() const { return frames_.back().handlers; }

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
  f.r = &m;
  f.routine = 0;
  f.base = stack_;
  f.slotT = &slotTypes_[0];
  f.code = m.code.data();
  f.types = f.slotT->data();
  f.slots = int32_t(m.slots.size());
  // A reference slot gets no box of its own: the reference that is stored
  // into it would overwrite (and leak) one.
  for (size_t i = prog_->globals.size(); i < m.slots.size(); ++i) {
    if (m.slots[i].ref) {
      stack_[i].p = nullptr;
      stack_[i].aux = nullptr;
    } else {
      SlotInit(stack_[i], (*f.slotT)[i]);
    }
  }
  frames_.clear();
  handlers_.clear();
  // Calls push without reallocating up to the usual depths.
  frames_.reserve(size_t(std::min(std::max(maxDepth_, 1), 1 << 14)) + 1);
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
  const RoutineInfo& r = *f.r;
  size_t first = f.routine == 0 ? prog_->globals.size() : 0;
  if (f.routine != 0) {
    for (size_t i = first; i < r.slots.size(); ++i) {
      if (r.slots[i].ref) RefRelease(f.base[i]);
      else SlotClear(f.base[i], (*f.slotT)[i]);
    }
  }
  while (int32_t(handlers_.size()) > f.handlers) handlers_.pop_back();
  frames_.pop_back();
}

void Exec::DoCall(const RoutineInfo& callee, int32_t calleeIndex, const Instr* ip, int32_t dst) {
  Frame& caller = frames_.back();
  if (int32_t(frames_.size()) >= maxDepth_) Throw(ErrCode::erOutOfStackRange);
  Slot* base = caller.base + caller.r->slots.size();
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
      BoxRetain(static_cast<Box*>(d.aux));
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
  caller.pc = int32_t(ip - caller.r->code.data()) + 1 + nargs;
  Frame f;
  f.r = &callee;
  f.routine = calleeIndex;
  f.base = base;
  f.dst = dst;
  f.handlers = int32_t(handlers_.size());
  f.slotT = slotT;
  f.code = callee.code.data();
  f.types = slotT->data();
  f.slots = int32_t(callee.slots.size());
  frames_.push_back(f);
}

void Exec::DoNative(const Instr* ip) {
  Frame& f = frames_.back();
  const NativeImport& imp = prog_->natives[size_t(ip->a)];
  const TypeInfo& pt = prog_->types[size_t(imp.procType)];
  int32_t nargs = ip->c;
  Slot* argv[32];
  const TypeInfo* types[32];
  std::vector<Slot*> bigArgs;
  std::vector<const TypeInfo*> bigTypes;
  Slot** av = argv;
  const TypeInfo** tv = types;
  if (nargs > 32) {
    bigArgs.resize(size_t(nargs));
    bigTypes.resize(size_t(nargs));
    av = bigArgs.data();
    tv = bigTypes.data();
  }
  for (int32_t k = 0; k < nargs; ++k) {
    const Instr& a = ip[1 + k];
    Slot& s = f.base[a.a];
    const ParamInfo& p = pt.params[size_t(k)];
    tv[k] = &prog_->types[size_t(p.type)];
    bool ref = (p.mode == ParamMode::Var || p.mode == ParamMode::Out) && tv[k]->kind != TypeKind::OpenArray;
    av[k] = ref ? Deref(s) : &s;
  }
  Slot result{};
  result.i = 0;
  result.aux = nullptr;
  const TypeInfo* rt = pt.result >= 0 ? &prog_->types[size_t(pt.result)] : nullptr;
  if (rt) SlotInit(result, rt);
  NativeCall call{*this, av, tv, nargs, &result, rt, pt.params.data()};
  const NativeFn& fn = natives_[size_t(ip->a)];
  try {
    if (!fn) Throw(ErrCode::erCouldNotCallProc, imp.name);
    fn(call);
  } catch (...) {
    if (rt) SlotClear(result, rt);
    throw;
  }
  if (rt) {
    if (ip->b >= 0) {
      Slot& d = frames_.back().base[ip->b];
      SlotClear(d, rt);
      d = result;
    } else {
      SlotClear(result, rt);
    }
  }
}

void Exec::DoLeave(int32_t target, int32_t depth) {
  Frame& f = frames_.back();
  int32_t base = f.handlers;
  while (int32_t(handlers_.size()) > base + depth) {
    Handler& h = handlers_.back();
    if (h.frame != int32_t(frames_.size()) - 1) break;
    if (h.kind == Handler::Finally && !h.running) {
      h.running = true;
      h.pending = Handler::Leave;
      h.leaveTarget = target;
      h.leaveDepth = depth;
      f.pc = h.target;
      return;
    }
    // Leaving an except block ends its exception, as its end does.
    if (h.kind == Handler::InHandler && h.exc.object) h.exc.object->Free();
    handlers_.pop_back();
  }
  f.pc = target;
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
    while (int32_t(handlers_.size()) > f.handlers) {
      Handler& h = handlers_.back();
      if (h.frame != fi) break;
      if (h.kind == Handler::Except) {
        int32_t target = h.target;
        h.kind = Handler::InHandler;
        h.exc = e;
        h.excRoutine = routine;
        h.excPc = pc;
        f.pc = target;
        return true;
      }
      if (h.kind == Handler::Finally && !h.running) {
        h.running = true;
        h.pending = Handler::Raise;
        h.exc = e;
        h.excRoutine = routine;
        h.excPc = pc;
        f.pc = h.target;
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

void Exec::RunLoop() {
  int32_t errRoutine = 0, errPc = 0;
  ScriptError pendingErr;
restart:
  if (frames_.empty()) return;
  {
    Frame* fr = &frames_.back();
    const Instr* code = fr->code;
    const Instr* ip = code + fr->pc;
    Slot* R = fr->base;
    Slot* G = stack_;
    const TypeInfo* const* ST = fr->types;
    const TypeInfo* types = prog_->types.data();
    const bool debugging = debug_ != nullptr;
    auto reload = [&]() {
      fr = &frames_.back();
      code = fr->code;
      ip = code + fr->pc;
      R = fr->base;
      ST = fr->types;
    };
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
    const void* const* const labels = debugging ? kDebugLabels : kLabels;
    const Instr* Ip = nullptr;
    // Every backward jump goes through here, so no loop shape escapes a
    // stop request or the debugger. A forward jump pays one comparison.
#define BACK_EDGE(target)                                                  \
  do {                                                                     \
    if ((target) <= ip - code - 1) {                                       \
      if (stop_.load(std::memory_order_relaxed)) Stopped();                \
      if (debugging) {                                                     \
        fr->pc = int32_t(ip - code);                                       \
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
          int32_t li = lineOf_[size_t(fr->routine)][size_t(pc)];
          if (li >= 0 && fr->r->lines[size_t(li)].pc == pc) {
            fr->pc = pc;
            pausedRoutine_ = fr->routine;
            debug_->OnStatement(*this, fr->routine, fr->r->lines[size_t(li)].at, int32_t(frames_.size()));
            if (stop_.load()) Stopped();
          }
        }
        Ip = ip++;
        switch (Ip->op) {
          OPCASE(NOP) NEXT();
          OPCASE(LOADI) R[I.a].i = int64_t(uint64_t(uint32_t(I.b)) | (uint64_t(uint32_t(I.c)) << 32)); NEXT();
          OPCASE(LOADF) R[I.a].d = prog_->floatConsts[size_t(I.b)]; NEXT();
          OPCASE(LOADS) {
            const std::string& s = prog_->strConsts[size_t(I.b)];
            SetAStr(R[I.a], s);
            NEXT();
          }
          OPCASE(LOADW) SetWStr(R[I.a], prog_->wstrConsts[size_t(I.b)]); NEXT();
          OPCASE(LOADP) R[I.a].i = int64_t(I.b) + 1; NEXT();
          OPCASE(MOV) R[I.a].i = R[I.b].i; NEXT();
          OPCASE(MOVS)
          OPCASE(MOVW)
          OPCASE(MOVV) SlotAssign(R[I.a], R[I.b], ST[I.a]); NEXT();
          OPCASE(MOVX) SlotAssign(R[I.a], R[I.b], &types[I.c]); NEXT();
          OPCASE(GGET) SlotAssign(R[I.a], G[I.b], ST[I.a]); NEXT();
          OPCASE(GSET) SlotAssign(G[I.a], R[I.b], ST[I.b]); NEXT();
          OPCASE(GREF)
            RefRelease(R[I.a]);
            R[I.a].p = &G[I.b];
            NEXT();
          OPCASE(LREF)
            RefRelease(R[I.a]);
            R[I.a].p = &R[I.b];
            NEXT();
          OPCASE(RLOAD) SlotAssign(R[I.a], *Deref(R[I.b]), ST[I.a]); NEXT();
          OPCASE(RSTORE) SlotAssign(*Deref(R[I.a]), R[I.b], ST[I.b]); NEXT();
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
            Slot* e;
            Box* b = CheckedElem(*arr, R[I.c].i, e);
            BoxRetain(b);
            RefRelease(R[I.a]);
            R[I.a].p = e;
            R[I.a].aux = b;
            NEXT();
          }
          OPCASE(FLOAD) SlotAssign(R[I.a], static_cast<Box*>(R[I.b].p)->data[I.c], ST[I.a]); NEXT();
          OPCASE(FSTORE) SlotAssign(static_cast<Box*>(R[I.a].p)->data[I.b], R[I.c], ST[I.c]); NEXT();
          OPCASE(ELOAD) {
            Slot* e;
            CheckedElem(R[I.b], R[I.c].i, e);
            SlotAssign(R[I.a], *e, ST[I.a]);
            NEXT();
          }
          OPCASE(ESTORE) {
            Slot* e;
            CheckedElem(R[I.a], R[I.b].i, e);
            SlotAssign(*e, R[I.c], ST[I.c]);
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
          OPCASE(JMP)
            BACK_EDGE(I.a);
            ip = code + I.a;
            NEXT();
          OPCASE(JRET)
            if (debugging) {
              // Through the RET, so the routine's `end` line stop is made.
              ip = code + I.a;
              NEXT();
            }
            goto L_RET;
          OPCASE(JT)
            if (R[I.b].i) {
              BACK_EDGE(I.a);
              ip = code + I.a;
            }
            NEXT();
          OPCASE(JF)
            if (!R[I.b].i) {
              BACK_EDGE(I.a);
              ip = code + I.a;
            }
            NEXT();
#define CMPJUMP(OP, EXPR)                                                                      \
  OPCASE(OP)                                                                                 \
    if (EXPR) {                                                                                \
      BACK_EDGE(I.a);                                                                          \
      ip = code + I.a;                                                                         \
    }                                                                                          \
    NEXT();
          CMPJUMP(JLTI, R[I.b].i < R[I.c].i)
          CMPJUMP(JLEI, R[I.b].i <= R[I.c].i)
          CMPJUMP(JGTI, R[I.b].i > R[I.c].i)
          CMPJUMP(JGEI, R[I.b].i >= R[I.c].i)
          CMPJUMP(JEQI, R[I.b].i == R[I.c].i)
          CMPJUMP(JNEI, R[I.b].i != R[I.c].i)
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
          OPCASE(CONCATS) {
            if (I.a == I.b && I.a != I.c) {
              const std::string& add = AStrOf(R[I.c]);
              if (!add.empty()) AStrMut(R[I.a]) += add;
            } else {
              std::string s = AStrOf(R[I.b]);
              s += AStrOf(R[I.c]);
              SetAStr(R[I.a], std::move(s));
            }
            NEXT();
          }
          OPCASE(CONCATW) {
            if (I.a == I.b && I.a != I.c) {
              const std::u16string& add = WStrOf(R[I.c]);
              if (!add.empty()) WStrMut(R[I.a]) += add;
            } else {
              std::u16string s = WStrOf(R[I.b]);
              s += WStrOf(R[I.c]);
              SetWStr(R[I.a], std::move(s));
            }
            NEXT();
          }
          OPCASE(CMPS) {
            int c = AStrOf(R[I.b]).compare(AStrOf(R[I.c]));
            R[I.a].i = c < 0 ? -1 : c > 0;
            NEXT();
          }
          OPCASE(CMPW) {
            int c = WStrOf(R[I.b]).compare(WStrOf(R[I.c]));
            R[I.a].i = c < 0 ? -1 : c > 0;
            NEXT();
          }
          OPCASE(LENS) R[I.a].i = int64_t(AStrOf(R[I.b]).size()); NEXT();
          OPCASE(LENW) R[I.a].i = int64_t(WStrOf(R[I.b]).size()); NEXT();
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
          OPCASE(SSETCH) {
            Slot& s = *Deref(R[I.a]);
            int64_t k = R[I.b].i;
            if (k < 1 || k > int64_t(AStrOf(s).size())) Throw(ErrCode::erOutOfRange);
            AStrMut(s)[size_t(k - 1)] = char(R[I.c].i);
            NEXT();
          }
          OPCASE(WSETCH) {
            Slot& s = *Deref(R[I.a]);
            int64_t k = R[I.b].i;
            if (k < 1 || k > int64_t(WStrOf(s).size())) Throw(ErrCode::erOutOfRange);
            WStrMut(s)[size_t(k - 1)] = char16_t(R[I.c].i);
            NEXT();
          }
          OPCASE(SETLENS) {
            Slot& s = *Deref(R[I.a]);
            int64_t n = R[I.b].i;
            if (n > (int64_t(1) << 31)) Throw(ErrCode::erOutOfMemory);
            if (n <= 0) SetAStr(s, std::string());
            else AStrMut(s).resize(size_t(n), ' ');
            NEXT();
          }
          OPCASE(SETLENW) {
            Slot& s = *Deref(R[I.a]);
            int64_t n = R[I.b].i;
            if (n > (int64_t(1) << 30)) Throw(ErrCode::erOutOfMemory);
            if (n <= 0) SetWStr(s, std::u16string());
            else WStrMut(s).resize(size_t(n), u' ');
            NEXT();
          }
          OPCASE(SETLENA) {
            Slot& s = *Deref(R[I.a]);
            int64_t n = R[I.b].i;
            if (n > (int64_t(1) << 28)) Throw(ErrCode::erOutOfMemory);
            // Before anything changes: the array stays as it was.
            if (n < 0) Throw(ErrCode::erOutOfRange);
            const TypeInfo* at = ST[I.a];
            DArraySetLength(s, at, n);
            NEXT();
          }
          OPCASE(ARRNEW) {
            Box* old = static_cast<Box*>(R[I.a].p);
            R[I.a].p = I.b < 0 ? nullptr : BoxNew(ST[I.a], I.b);
            BoxRelease(old);
            NEXT();
          }
          OPCASE(ACOPY) {
            const Instr& ext = *ip++;
            Box* src = static_cast<Box*>(R[I.b].p);
            int64_t n = src ? src->count : 0;
            int64_t from = R[I.c].i, cnt = R[ext.a].i;
            // A start before the first element takes that many fewer.
            if (cnt < 0) cnt = 0;
            if (from < 0) {
              cnt += from;
              from = 0;
            }
            if (from > n) from = n;
            if (cnt > n - from) cnt = n - from;
            Box* nb = nullptr;
            if (cnt > 0) {
              nb = BoxNew(ST[I.a], cnt);
              const TypeInfo* et = ST[I.a]->baseT;
              for (int64_t k = 0; k < cnt; ++k) SlotAssign(nb->data[k], src->data[from + k], et);
            }
            BoxRelease(static_cast<Box*>(R[I.a].p));
            R[I.a].p = nb;
            NEXT();
          }
          OPCASE(C2S) SetAStr(R[I.a], std::string(1, char(R[I.b].i))); NEXT();
          OPCASE(WC2W) SetWStr(R[I.a], std::u16string(1, char16_t(R[I.b].i))); NEXT();
          OPCASE(WC2S) SetAStr(R[I.a], rtl::WideToAnsi(std::u16string(1, char16_t(R[I.b].i)))); NEXT();
          OPCASE(S2W) SetWStr(R[I.a], rtl::AnsiToWide(AStrOf(R[I.b]))); NEXT();
          OPCASE(W2S) SetAStr(R[I.a], rtl::WideToAnsi(WStrOf(R[I.b]))); NEXT();
          OPCASE(TOVAR) SetVar(R[I.a], ToVariant(R[I.b], types[I.c])); NEXT();
          OPCASE(FROMVAR) FromVariant(R[I.a], VarOf(R[I.b]), types[I.c]); NEXT();
          OPCASE(VOP) {
            // The threaded NEXT() may not leave the scope of a value with a
            // destructor (clang refuses the indirect jump), hence the block.
            {
            const rtl::Variant& a = VarOf(R[I.b]);
            const rtl::Variant& b = VarOf(R[I.c]);
            rtl::Variant r;
            switch (VarOp(I.x)) {
              case VarOp::Add: r = rtl::VarAdd(a, b); break;
              case VarOp::Sub: r = rtl::VarSub(a, b); break;
              case VarOp::Mul: r = rtl::VarMul(a, b); break;
              case VarOp::Divide: r = rtl::VarDivReal(a, b); break;
              case VarOp::IntDiv: r = rtl::VarIntDiv(a, b); break;
              case VarOp::Mod: r = rtl::VarMod(a, b); break;
              case VarOp::And: r = rtl::VarAnd(a, b); break;
              case VarOp::Or: r = rtl::VarOr(a, b); break;
              case VarOp::Xor: r = rtl::VarXor(a, b); break;
              case VarOp::Shl: r = rtl::VarShl(a, b); break;
              case VarOp::Shr: r = rtl::VarShr(a, b); break;
              default: Throw(ErrCode::erInvalidOpcodeParameter);
            }
            SetVar(R[I.a], std::move(r));
            }
            NEXT();
          }
          OPCASE(VNEG) SetVar(R[I.a], rtl::VarNeg(VarOf(R[I.b]))); NEXT();
          OPCASE(VNOT) SetVar(R[I.a], rtl::VarNot(VarOf(R[I.b]))); NEXT();
          OPCASE(VCMP) R[I.a].i = rtl::VarCompare(VarOf(R[I.b]), VarOf(R[I.c])); NEXT();
          OPCASE(SETNEW) {
            Box* b = static_cast<Box*>(R[I.a].p);
            for (int k = 0; k < 4; ++k) b->data[k].u = 0;
            NEXT();
          }
          OPCASE(SETINCL) {
            int64_t v = R[I.b].i;
            if (v >= 0 && v < 256) static_cast<Box*>(R[I.a].p)->data[v / 64].u |= uint64_t(1) << (v % 64);
            NEXT();
          }
          OPCASE(SETRANGE) {
            int64_t lo = R[I.b].i < 0 ? 0 : R[I.b].i, hi = R[I.c].i > 255 ? 255 : R[I.c].i;
            Box* b = static_cast<Box*>(R[I.a].p);
            for (int64_t v = lo; v <= hi; ++v) b->data[v / 64].u |= uint64_t(1) << (v % 64);
            NEXT();
          }
          OPCASE(SETUNION)
          OPCASE(SETDIFF)
          OPCASE(SETINTER) {
            Box* a = static_cast<Box*>(R[I.a].p);
            Box* b = static_cast<Box*>(R[I.b].p);
            Box* c = static_cast<Box*>(R[I.c].p);
            for (int k = 0; k < 4; ++k) {
              uint64_t x = b->data[k].u, y = c->data[k].u;
              a->data[k].u = I.op == Op::SETUNION ? (x | y) : I.op == Op::SETDIFF ? (x & ~y) : (x & y);
            }
            NEXT();
          }
          OPCASE(SETIN) {
            int64_t v = R[I.b].i;
            R[I.a].i = (v >= 0 && v < 256) ? (static_cast<Box*>(R[I.c].p)->data[v / 64].u >> (v % 64)) & 1 : 0;
            NEXT();
          }
          OPCASE(SETEQ)
          OPCASE(SETLE) {
            Box* b = static_cast<Box*>(R[I.b].p);
            Box* c = static_cast<Box*>(R[I.c].p);
            bool r = true;
            for (int k = 0; k < 4; ++k) {
              uint64_t x = b->data[k].u, y = c->data[k].u;
              if (I.op == Op::SETEQ ? x != y : (x & ~y) != 0) r = false;
            }
            R[I.a].i = r;
            NEXT();
          }
          OPCASE(CALL) {
            if (stop_.load(std::memory_order_relaxed)) Stopped();
            const CallShape& shape = shapes_[size_t(I.a)];
            if (shape.rawParams) {
              // The common case inline: the same checks as DoCall's.
              if (int32_t(frames_.size()) >= maxDepth_) Throw(ErrCode::erOutOfStackRange);
              Slot* base = R + fr->slots;
              if (size_t(base - stack_) + size_t(shape.slots) + 1 >= stackSize_) Throw(ErrCode::erOutOfStackRange);
              int32_t nargs = I.c;
              // Raw values are copied by their number alone: the instruction
              // before has just written those 8 bytes, and a 16-byte read of
              // the slot would wait for that store. A raw slot's aux is never
              // read (only references use it, and their slots are zeroed).
              // One argument and one slot to zero (a function's Result) is
              // the usual small routine: no loop for those.
              if (nargs == 1) base[0].u = R[ip[0].a].u;
              else
                for (int32_t k = 0; k < nargs; ++k) base[k].u = R[ip[k].a].u;
              Slot* p = base + nargs;
              Slot* end = base + shape.zeroEnd;
              if (end - p == 1) {
                *p = Slot{};
              } else {
                for (; p < end; ++p) *p = Slot{};
              }
              fr->pc = int32_t(ip - code) + nargs;
              // Built in place: a frame assembled aside and copied in costs a
              // store-forwarding stall on every call.
              Frame& f = frames_.emplace_back();
              f.r = shape.r;
              f.routine = I.a;
              f.base = base;
              f.dst = I.b;
              f.handlers = int32_t(handlers_.size());
              f.slotT = shape.slotT;
              f.code = shape.code;
              f.types = shape.types;
              f.slots = shape.slots;
              fr = &f;
              code = f.code;
              ip = code;
              R = base;
              ST = f.types;
              NEXT();
            }
            const RoutineInfo& callee = prog_->routines[size_t(I.a)];
            DoCall(callee, I.a, &I, I.b);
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
            fr->pc = int32_t(ip - code) - 1;
            DoNative(&I);
            // A native call may have run a script handler, which can grow
            // (and move) the frame list.
            fr = &frames_.back();
            ip += I.c;
            NEXT();
          }
          OPCASE(ARG)
          OPCASE(EXT) NEXT();
          OPCASE(RET) {
            Frame& f = frames_.back();
            // baseDepth_ is at least 1: one test keeps both rare cases off
            // the common return.
            if (frames_.size() <= baseDepth_) {
              if (frames_.size() == baseDepth_ && invokeDepth_ > 0) {
                // A handler called from native code returns to it.
                PopFrame();
                return;
              }
              if (frames_.size() == 1) {
                while (int32_t(handlers_.size()) > f.handlers) handlers_.pop_back();
                return;
              }
            }
            const CallShape& shape = shapes_[size_t(f.routine)];
            if (shape.plain) {
              int32_t dst = f.dst;
              int32_t rs = f.r->resultSlot;
              uint64_t result = rs >= 0 ? f.base[rs].u : 0;  // raw: the number alone, as for arguments
              if (!shape.noTry)
                while (int32_t(handlers_.size()) > f.handlers) handlers_.pop_back();
              frames_.pop_back();
              if (rs >= 0 && dst >= 0) frames_.back().base[dst].u = result;
              reload();
              NEXT();
            }
            int32_t dst = f.dst;
            Slot result{};
            const TypeInfo* rt = nullptr;
            if (f.r->resultSlot >= 0) {
              rt = (*f.slotT)[size_t(f.r->resultSlot)];
              result = f.base[f.r->resultSlot];
              f.base[f.r->resultSlot].i = 0;
              f.base[f.r->resultSlot].aux = nullptr;
              // An owned box must stay owned by someone: give the callee's
              // slot nothing to release.
              if (rt->kind == TypeKind::Record || rt->kind == TypeKind::SArray || rt->kind == TypeKind::Set)
                f.base[f.r->resultSlot].p = nullptr;
            }
            // Clear everything but the result.
            const RoutineInfo& r = *f.r;
            for (int32_t i : managed_[size_t(f.routine)]) {
              if (i == r.resultSlot) continue;
              if (r.slots[size_t(i)].ref) RefRelease(f.base[i]);
              else SlotClear(f.base[i], (*f.slotT)[size_t(i)]);
            }
            while (int32_t(handlers_.size()) > f.handlers) handlers_.pop_back();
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
            reload();
            NEXT();
          }
          OPCASE(TRYX)
          OPCASE(TRYF) {
            Handler& h = handlers_.emplace_back();
            h.kind = I.op == Op::TRYX ? Handler::Except : Handler::Finally;
            h.frame = int32_t(frames_.size()) - 1;
            h.target = I.a;
            NEXT();
          }
          OPCASE(POPTRY)
            if (int32_t(handlers_.size()) <= fr->handlers) Throw(ErrCode::erInternalError);
            handlers_.pop_back();
            NEXT();
          OPCASE(FINENTER) {
            if (int32_t(handlers_.size()) <= fr->handlers || handlers_.back().kind != Handler::Finally)
              Throw(ErrCode::erInternalError);
            handlers_.back().running = true;
            handlers_.back().pending = Handler::None;
            NEXT();
          }
          OPCASE(FINEND) {
            if (int32_t(handlers_.size()) <= fr->handlers || handlers_.back().kind != Handler::Finally)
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
                fr->pc = int32_t(ip - code);
                DoLeave(h.leaveTarget, h.leaveDepth);
                ip = code + fr->pc;
              }
            }
            if (raise) goto reraise;
            NEXT();
          }
          OPCASE(EXCEND)
            if (int32_t(handlers_.size()) <= fr->handlers || handlers_.back().kind != Handler::InHandler)
              Throw(ErrCode::erInternalError);
            // The exception object ends with its handler.
            if (handlers_.back().exc.object) handlers_.back().exc.object->Free();
            handlers_.pop_back();
            NEXT();
          OPCASE(LEAVE)
            BACK_EDGE(I.a);
            fr->pc = int32_t(ip - code);
            DoLeave(I.a, I.b);
            ip = code + fr->pc;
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
          OPCASE(ISNIL) R[I.a].i = R[I.b].i == 0; NEXT();
          // Raw elements and fields need no release of the old value: the
          // verifier has checked that they hold numbers.
          OPCASE(ELOADR) {
            Slot* e;
            CheckedElem(R[I.b], R[I.c].i, e);
            R[I.a].i = e->i;
            NEXT();
          }
          OPCASE(ESTORER) {
            Slot* e;
            CheckedElem(R[I.a], R[I.b].i, e);
            e->i = R[I.c].i;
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
          OPCASE(MULIK) R[I.a].i = WrapI32(R[I.b].u * uint64_t(int64_t(I.c))); NEXT();
          OPCASE(DIVIK) R[I.a].i = R[I.b].i / I.c; NEXT();
          OPCASE(MODIK) R[I.a].i = R[I.b].i % I.c; NEXT();
#define CMPJUMPK(OP, EXPR)                                                                     \
  OPCASE(OP)                                                                                 \
    if (EXPR) {                                                                                \
      BACK_EDGE(I.a);                                                                          \
      ip = code + I.a;                                                                         \
    }                                                                                          \
    NEXT();
          CMPJUMPK(JLTIK, R[I.b].i < I.c)
          CMPJUMPK(JLEIK, R[I.b].i <= I.c)
          CMPJUMPK(JGTIK, R[I.b].i > I.c)
          CMPJUMPK(JGEIK, R[I.b].i >= I.c)
          CMPJUMPK(JEQIK, R[I.b].i == I.c)
          CMPJUMPK(JNEIK, R[I.b].i != I.c)
#undef CMPJUMPK
          OPCASE(C2F) R[I.a].d = CurrencyToDouble(R[I.b].i); NEXT();
          OPCASE(I2C) if (!CurrencyFromInt(R[I.b].i, R[I.a].i)) CurrencyOverflow(); NEXT();
          OPCASE(ADDC) if (!CurrencyAdd(R[I.b].i, R[I.c].i, R[I.a].i)) CurrencyOverflow(); NEXT();
          OPCASE(SUBC) if (!CurrencySub(R[I.b].i, R[I.c].i, R[I.a].i)) CurrencyOverflow(); NEXT();
          OPCASE(MULC) if (!CurrencyMul(R[I.b].i, R[I.c].i, R[I.a].i)) CurrencyOverflow(); NEXT();
          OPCASE(DIVC)
            if (R[I.c].i == 0) FloatDivByZero(R[I.b].i == 0);
            if (!CurrencyDiv(R[I.b].i, R[I.c].i, R[I.a].i)) CurrencyOverflow();
            NEXT();
          OPCASE(NEGC) if (!CurrencyNeg(R[I.b].i, R[I.a].i)) CurrencyOverflow(); NEXT();
          case Op::Count: Throw(ErrCode::erInvalidOpcode);
        }
      }
#undef NEXT
#undef OPCASE
#undef I
#undef BACK_EDGE
    } catch (const ScriptError& e) {
      errRoutine = frames_.back().routine;
      errPc = int32_t(ip - code) - 1;
      frames_.back().pc = errPc;
      pendingErr = e;
    } catch (const rtl::EDivByZero& e) {
      errRoutine = frames_.back().routine;
      errPc = int32_t(ip - code) - 1;
      pendingErr = ScriptError{ErrCode::erDivideByZero, {}, nullptr, e.ClassName()};
    } catch (const rtl::Exception& e) {
      errRoutine = frames_.back().routine;
      errPc = int32_t(ip - code) - 1;
      pendingErr = ScriptError{ErrCode::erException, e.MessageUtf8(), nullptr, e.ClassName()};
    } catch (const std::bad_alloc&) {
      errRoutine = frames_.back().routine;
      errPc = int32_t(ip - code) - 1;
      pendingErr = ScriptError{ErrCode::erOutOfMemory, {}};
    } catch (const std::exception& e) {
      // Any other native failure still reaches the script's handlers.
      errRoutine = frames_.back().routine;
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
}

}  // namespace script

// The verifier: the boundary against crafted images. Everything a loaded
// Program holds is checked here before the executor trusts it.
#include "script/Image.h"

#include "script/Messages.h"
#include "script/Program.h"

#include <functional>
#include <set>

namespace script {

namespace {

// A program whose type would need more slots than this is refused rather
// than allocated.
constexpr int64_t kMaxInlineSlots = int64_t(1) << 24;

// The exception a failed check throws: it carries the finished message, so a check at any depth of
// recursion can end the whole run and Run turns it into the error text.
struct Flawed {
  std::string text;
};

// Checks a loaded Program in a fixed order: types first, since every later check reads T() and
// storage(); then globals and the main frame; then each routine in index order. The first failure
// ends the run.
class ImageVerifier {
 public:
  explicit ImageVerifier(Program& p) : p_(p) {}

  // Routine 0 is checked here too; Globals has already made sure it exists.
  bool Run(std::string& error) {
    try {
      Types();
      Globals();
      for (size_t i = 0; i < p_.routines.size(); ++i) Routine(int32_t(i));
      return true;
    } catch (const Flawed& e) {
      error = e.text;
      return false;
    }
  }

 private:
  [[noreturn]] void Fail(Flaw what) { throw Flawed{RunText(RunMsg::InvalidImage, FlawText(what))}; }
  // Every index into p_.types passes through this before T() is used on it; T() itself does no
  // bounds check.
  bool TypeOk(int32_t t) const { return t >= 0 && size_t(t) < p_.types.size(); }
  const TypeInfo& T(int32_t t) const { return p_.types[size_t(t)]; }

  void Types() {
    auto pre = PredeclaredTypes();
    // The predeclared types must form a prefix of the table. Their kind, bits, sign, fkind and
    // base must match the built-in list exactly, because other code refers to them by fixed index.
    if (p_.types.size() < pre.size()) Fail(Flaw::Types);
    for (size_t i = 0; i < pre.size(); ++i) {
      const TypeInfo& a = p_.types[i];
      const TypeInfo& b = pre[i];
      if (a.kind != b.kind || a.bits != b.bits || a.isSigned != b.isSigned || a.fkind != b.fkind || a.base != b.base)
        Fail(Flaw::PredeclaredTypes);
    }
    for (size_t i = 0; i < p_.types.size(); ++i) {
      const TypeInfo& t = p_.types[i];
      // An optional link is -1 for none; any other value must be a valid type index.
      auto opt = [&](int32_t x) {
        if (x != -1 && !TypeOk(x)) Fail(Flaw::TypeIndex);
      };
      opt(t.base);
      opt(t.index);
      opt(t.parent);
      opt(t.result);
      opt(t.copyOf);
      for (auto& f : t.fields)
        if (!TypeOk(f.type)) Fail(Flaw::FieldType);
      for (auto& pr : t.params)
        if (!TypeOk(pr.type)) Fail(Flaw::ParameterType);
      switch (t.kind) {
        case TypeKind::Integer:
          if (t.bits != 8 && t.bits != 16 && t.bits != 32 && t.bits != 64) Fail(Flaw::IntegerType);
          break;
        case TypeKind::SArray:
          // A static array needs an element type and high >= low. high - low must stay under
          // kMaxInlineSlots, which bounds the count before it is multiplied in inlineSlots.
          if (t.base < 0 || t.high < t.low || t.high - t.low >= kMaxInlineSlots) Fail(Flaw::ArrayBounds);
          break;
        case TypeKind::DArray:
        case TypeKind::OpenArray:
          if (t.base < 0) Fail(Flaw::ArrayElement);
          break;
        case TypeKind::Set:
          if (t.base < 0) Fail(Flaw::SetBase);
          break;
        case TypeKind::Record:
          if (t.fields.size() > 65535) Fail(Flaw::Record);
          break;
        default: break;
      }
    }
    // Records and static arrays hold their parts inline: no type may
    // contain itself that way, and the total must stay bounded.
    std::vector<int> state(p_.types.size(), 0);
    std::vector<int64_t> slots(p_.types.size(), 0);
    // Depth-first walk with memoization. state is 0 for unvisited, 1 while on the current path and
    // 2 when done; meeting 1 again means a record or static array contains itself inline. Any type
    // that is neither costs one slot. For example, a record of two Integer fields gives 1 + 1 + 1
    // = 3, and a static array of that record whose Count() is 10 gives 1 + 10 * 3 = 31.
    std::function<int64_t(int32_t)> inlineSlots = [&](int32_t ti) -> int64_t {
      const TypeInfo& t = T(ti);
      if (t.kind != TypeKind::Record && t.kind != TypeKind::SArray) return 1;
      if (state[size_t(ti)] == 1) Fail(Flaw::TypeContainsItself);
      if (state[size_t(ti)] == 2) return slots[size_t(ti)];
      state[size_t(ti)] = 1;
      int64_t n = 1;
      if (t.kind == TypeKind::Record) {
        for (auto& f : t.fields) n += inlineSlots(f.type);
      } else {
        n += t.Count() * inlineSlots(t.base);
      }
      // Checked after each type, so every factor in the next product is already at most 2^24.
      if (n > kMaxInlineSlots) Fail(Flaw::TypeTooLarge);
      state[size_t(ti)] = 2;
      slots[size_t(ti)] = n;
      return n;
    };
    // Run from every index, so types nothing refers to are checked too.
    for (size_t i = 0; i < p_.types.size(); ++i) inlineSlots(int32_t(i));
    // Only done once every index is known to be in range and the inline layout is finite.
    ResolveTypes(p_.types);
  }

  // Whether values of the two types can share a slot: same storage and,
  // for boxes, the same layout.
  bool Compat(int32_t a, int32_t b) {
    if (a == b) return true;
    const TypeInfo& x = T(a);
    const TypeInfo& y = T(b);
    // Slots of different storage never mix. Any non-box types of equal storage are accepted with
    // no further check.
    if (x.storage() != y.storage()) return false;
    if (x.storage() != Storage::Box) return true;
    auto key = std::make_pair(std::min(a, b), std::max(a, b));
    // A pair already under check, or one that passed earlier, counts as compatible. This stops the
    // walk on recursive box types, such as a record holding a dynamic array of itself. The pair
    // stays in assumed_ for the rest of the run unless its own check fails.
    if (assumed_.count(key)) return true;
    assumed_.insert(key);
    bool ok;
    if (x.kind == TypeKind::Record || y.kind == TypeKind::Record) {
      ok = x.kind == y.kind && x.fields.size() == y.fields.size();
      for (size_t i = 0; ok && i < x.fields.size(); ++i) ok = Compat(x.fields[i].type, y.fields[i].type);
    } else if (x.kind == TypeKind::Set || y.kind == TypeKind::Set) {
      ok = x.kind == y.kind;
    } else if (x.kind == TypeKind::SArray || y.kind == TypeKind::SArray) {
      ok = x.kind == y.kind && x.Count() == y.Count() && Compat(x.base, y.base);
    } else {
      // Dynamic and open arrays may share a slot with each other when their element types are
      // compatible.
      ok = (x.kind == TypeKind::DArray || x.kind == TypeKind::OpenArray) &&
           (y.kind == TypeKind::DArray || y.kind == TypeKind::OpenArray) && Compat(x.base, y.base);
    }
    if (!ok) assumed_.erase(key);
    return ok;
  }

  void Globals() {
    if (p_.routines.empty()) Fail(Flaw::NoMainRoutine);
    for (auto& g : p_.globals)
      if (!TypeOk(g.type)) Fail(Flaw::GlobalType);
    for (auto& n : p_.natives)
      if (!TypeOk(n.procType) || T(n.procType).kind != TypeKind::Proc) Fail(Flaw::NativeSignature);
    const RoutineInfo& m = p_.routines[0];
    // The main routine's frame starts with the globals in order. Each of those slots has the
    // global's exact type and is not a reference. The main routine takes no parameters and has no
    // result slot.
    if (m.slots.size() < p_.globals.size() || m.params != 0 || m.resultSlot != -1) Fail(Flaw::MainFrame);
    for (size_t i = 0; i < p_.globals.size(); ++i)
      if (m.slots[i].type != p_.globals[i].type || m.slots[i].ref) Fail(Flaw::MainFrame);
  }

  static bool ParamIsRef(const ParamInfo& pr, const TypeInfo& t) {
    // Var and out parameters are passed by reference, except open arrays, which arrive as box
    // values; see the OpenArray case in Args.
    return (pr.mode == ParamMode::Var || pr.mode == ParamMode::Out) && t.kind != TypeKind::OpenArray;
  }

  void Routine(int32_t ri) {
    RoutineInfo& r = p_.routines[size_t(ri)];
    cur_ = &r;
    for (auto& s : r.slots)
      if (!TypeOk(s.type)) Fail(Flaw::SlotType);
    if (r.slots.size() > (size_t(1) << 20)) Fail(Flaw::FrameTooLarge);
    // Routine 0 has no procedural type. It is checked in Globals instead.
    if (ri != 0) {
      if (!TypeOk(r.procType) || T(r.procType).kind != TypeKind::Proc) Fail(Flaw::RoutineSignature);
      const TypeInfo& pt = T(r.procType);
      // Parameters occupy the first r.params slots, so the count must match the signature and fit
      // in the frame.
      if (r.params != int32_t(pt.params.size()) || size_t(r.params) > r.slots.size()) Fail(Flaw::RoutineParameters);
      for (size_t k = 0; k < pt.params.size(); ++k) {
        if (r.slots[k].type != pt.params[k].type) Fail(Flaw::ParameterSlot);
        if (r.slots[k].ref != ParamIsRef(pt.params[k], T(pt.params[k].type))) Fail(Flaw::ParameterSlot);
      }
      if (pt.result >= 0) {
        // A function's result lives in the slot right after its parameters. For example, with two
        // parameters it is slot 2, of the result type and not a reference.
        if (r.resultSlot != r.params || size_t(r.resultSlot) >= r.slots.size() ||
            r.slots[size_t(r.resultSlot)].type != pt.result || r.slots[size_t(r.resultSlot)].ref)
          Fail(Flaw::ResultSlot);
      } else if (r.resultSlot != -1) {
        Fail(Flaw::ResultSlot);
      }
    }
    for (int32_t v : r.varNames)
      if (v < 0 || size_t(v) >= r.slots.size()) Fail(Flaw::VariableName);
    if (r.varNames.size() != r.varNameText.size()) Fail(Flaw::VariableName);
    if (r.code.empty()) Fail(Flaw::EmptyRoutine);
    Op last = r.code.back().op;
    // The last instruction must transfer control, so execution can never fall off the end of the
    // code.
    if (last != Op::RET && last != Op::JMP && last != Op::JRET) Fail(Flaw::CodeMayRunPastItsEnd);
    // Instruction starts: ARG and EXT belong to the instruction before them.
    std::vector<bool> start(r.code.size(), false);
    // Marks where each instruction begins. For example, a CALL at pc 5 with c = 2 owns ARGs at 6
    // and 7, and the next start is 8. A CALL's c must fit in what remains after it, and all of
    // those entries must be ARG.
    for (size_t pc = 0; pc < r.code.size();) {
      start[pc] = true;
      const Instr& in = r.code[pc];
      size_t extra = 0;
      if (in.op == Op::CALL || in.op == Op::CALLN || in.op == Op::CALLV) {
        if (in.c < 0 || size_t(in.c) > r.code.size() - pc - 1) Fail(Flaw::ArgumentList);
        extra = size_t(in.c);
        for (size_t k = 1; k <= extra; ++k)
          if (r.code[pc + k].op != Op::ARG) Fail(Flaw::ArgumentList);
      } else if (in.op == Op::ACOPY) {
        if (pc + 1 >= r.code.size() || r.code[pc + 1].op != Op::EXT) Fail(Flaw::ExtraOperand);
        extra = 1;
      } else if (in.op == Op::ARG || in.op == Op::EXT) {
        // An ARG or EXT that no CALL or ACOPY claimed is refused.
        Fail(Flaw::StrayOperand);
      }
      pc += 1 + extra;
    }
    // Points at this call's local vector, so Jump is valid only while this routine is being
    // checked.
    start_ = &start;
    for (size_t pc = 0; pc < r.code.size(); ++pc)
      if (start[pc]) Instruction(int32_t(pc));
    for (auto& l : r.lines)
      if (l.pc < 0 || size_t(l.pc) > r.code.size()) Fail(Flaw::LineTable);
  }

  // Register checks by class.
  const FrameSlot& Reg(int32_t x) {
    if (x < 0 || size_t(x) >= cur_->slots.size()) Fail(Flaw::Register);
    return cur_->slots[size_t(x)];
  }
  int32_t Val(int32_t x) {
    const FrameSlot& s = Reg(x);
    if (s.ref) Fail(Flaw::RegisterClass);
    return s.type;
  }
  int32_t Of(int32_t x, Storage st) {
    int32_t t = Val(x);
    if (T(t).storage() != st) Fail(Flaw::RegisterClass);
    return t;
  }
  int32_t RefTo(int32_t x) {
    const FrameSlot& s = Reg(x);
    if (!s.ref) Fail(Flaw::RegisterClass);
    return s.type;
  }
  void Jump(int32_t t) {
    // A jump may only land on an instruction start, never inside a call's ARG list or on an EXT.
    if (t < 0 || size_t(t) >= cur_->code.size() || !(*start_)[size_t(t)]) Fail(Flaw::JumpTarget);
  }
  void Same(int32_t a, int32_t b) {
    if (!Compat(a, b)) Fail(Flaw::OperandTypes);
  }
  int32_t Array(int32_t t) {
    const TypeInfo& ti = T(t);
    if (!ti.IsArray()) Fail(Flaw::ArrayOperand);
    return ti.base;
  }
  int32_t Field(int32_t t, int32_t f) {
    const TypeInfo& ti = T(t);
    if (ti.kind != TypeKind::Record || f < 0 || size_t(f) >= ti.fields.size()) Fail(Flaw::FieldOperand);
    return ti.fields[size_t(f)].type;
  }
  // An element or field that the raw forms may read and write as a number.
  int32_t RawElem(int32_t t) {
    if (T(t).storage() != Storage::Raw) Fail(Flaw::RawElement);
    return t;
  }
  bool Simple(int32_t t) {
    const TypeInfo& ti = T(t);
    return ti.IsOrdinal() || ti.kind == TypeKind::Float || ti.IsString() || ti.kind == TypeKind::Variant;
  }
  int32_t SetReg(int32_t x) {
    int32_t t = Of(x, Storage::Box);
    if (T(t).kind != TypeKind::Set) Fail(Flaw::SetOperand);
    return t;
  }

  void Args(int32_t pc, int32_t procType, int32_t dst) {
    const TypeInfo& pt = T(procType);
    const Instr& in = cur_->code[size_t(pc)];
    // The instruction's c was matched against the ARG run in Routine; here it must also equal the
    // callee's parameter count.
    if (size_t(in.c) != pt.params.size()) Fail(Flaw::ArgumentCount);
    for (size_t k = 0; k < pt.params.size(); ++k) {
      const Instr& a = cur_->code[size_t(pc) + 1 + k];
      const ParamInfo& pr = pt.params[k];
      const TypeInfo& ptT = T(pr.type);
      if (ParamIsRef(pr, ptT)) {
        Same(RefTo(a.a), pr.type);
      } else if (ptT.kind == TypeKind::OpenArray) {
        int32_t t = Of(a.a, Storage::Box);
        if (!T(t).IsArray() || !Compat(T(t).base, ptT.base)) Fail(Flaw::OpenArrayArgument);
      } else {
        Same(Val(a.a), pr.type);
      }
      // b gives the argument's passing mode and must be a ParamMode value no greater than Out.
      if (a.b < 0 || a.b > int32_t(ParamMode::Out)) Fail(Flaw::ArgumentMode);
    }
    // dst is -1 when the result is discarded. Otherwise the callee must have a result compatible
    // with that register.
    if (dst != -1) {
      if (pt.result < 0) Fail(Flaw::ResultRegister);
      Same(Val(dst), pt.result);
    }
  }

  // One operand by its letter in Opcodes.h. `regA` is the letter of operand
  // a, which says the table a constant index `k` points into.
  void Operand(char letter, int32_t v, char regA) {
    switch (letter) {
      case 'i': Of(v, Storage::Raw); break;
      case 's': Of(v, Storage::AStr); break;
      case 'w': Of(v, Storage::WStr); break;
      case 'v': Of(v, Storage::Var); break;
      case 'b': Of(v, Storage::Box); break;
      case 'r': RefTo(v); break;
      case 'x': Val(v); break;
      case 'd':
        if (v != -1) Val(v);
        break;
      case 'j': Jump(v); break;
      case 'k': {
        // The table for k depends on operand a's letter: 'i' means floatConsts, 's' strConsts and
        // 'w' wstrConsts. For any other letter the size is 0, so every k is refused.
        size_t n = regA == 'i' ? p_.floatConsts.size() : regA == 's' ? p_.strConsts.size()
                 : regA == 'w' ? p_.wstrConsts.size() : 0;
        if (v < 0 || size_t(v) >= n) Fail(Flaw::Constant);
        break;
      }
      case 't':
        if (!TypeOk(v)) Fail(Flaw::Type);
        break;
      case 'p':
        // Routine 0 is the main block: no value, no call.
        if (v <= 0 || size_t(v) >= p_.routines.size()) Fail(Flaw::Routine);
        break;
      case 'n':
        if (v < 0 || size_t(v) >= p_.natives.size()) Fail(Flaw::Native);
        break;
      case 'g':
        if (v < 0 || size_t(v) >= p_.globals.size()) Fail(Flaw::Global);
        break;
      default: break;  // '#' and '-'
    }
  }

  void Instruction(int32_t pc) {
    const Instr& in = cur_->code[size_t(pc)];
    int32_t a = in.a, b = in.b, c = in.c;
    // Op::Count bounds the lookup in OpInfoOf. ARG and EXT never start an instruction.
    if (in.op >= Op::Count || in.op == Op::ARG || in.op == Op::EXT) Fail(Flaw::StrayOperand);
    const char* letters = OpInfoOf(in.op).operands;
    // Operands are checked in the order a, b, c, x, against the four letters in the same order.
    const int32_t values[4] = {a, b, c, int32_t(in.x)};
    for (int k = 0; k < 4; ++k) Operand(letters[k], values[k], letters[0]);
    // What the letters cannot say.
    switch (in.op) {
      // Both registers must be compatible with the type given in c.
      case Op::MOVX: Same(Val(a), c), Same(Val(b), c); break;
      case Op::GGET: Same(Val(a), p_.globals[size_t(b)].type); break;
      case Op::GSET: Same(Val(b), p_.globals[size_t(a)].type); break;
      case Op::GREF: Same(RefTo(a), p_.globals[size_t(b)].type); break;
      case Op::LREF: Same(RefTo(a), Val(b)); break;
      case Op::RLOAD: Same(Val(a), RefTo(b)); break;
      case Op::RSTORE: Same(RefTo(a), Val(b)); break;
      case Op::FREF: Same(RefTo(a), Field(RefTo(b), c)); break;
      case Op::EREF: Same(RefTo(a), Array(RefTo(b))); break;
      case Op::FLOAD: Same(Val(a), Field(Val(b), c)); break;
      case Op::FSTORE: Same(Val(c), Field(Val(a), b)); break;
      case Op::ELOAD: Same(Val(a), Array(Val(b))); break;
      case Op::ESTORE: Same(Val(c), Array(Val(a))); break;
      case Op::EFLOAD: Same(Val(a), Field(Array(Val(b)), in.x)); break;
      case Op::EFSTORE: Same(Val(c), Field(Array(Val(a)), in.x)); break;
      case Op::NARROW: case Op::FORINC: case Op::FORDEC:
        // x names a kind; any value above 6 is refused.
        if (in.x > 6) Fail(Flaw::NarrowKind);
        break;
      case Op::JRET:
        // With a debugger attached the executor jumps to a and returns there.
        if (cur_->code[size_t(a)].op != Op::RET) Fail(Flaw::ReturnJump);
        break;
      case Op::LENA: Array(Val(b)); break;
      case Op::SSETCH: case Op::SETLENS:
        if (T(RefTo(a)).storage() != Storage::AStr) Fail(Flaw::StringReference);
        break;
      case Op::WSETCH: case Op::SETLENW:
        if (T(RefTo(a)).storage() != Storage::WStr) Fail(Flaw::StringReference);
        break;
      case Op::SETLENA:
        if (T(RefTo(a)).kind != TypeKind::DArray) Fail(Flaw::ArrayReference);
        break;
      case Op::ARRNEW: {
        TypeKind k = T(Val(a)).kind;
        if (k != TypeKind::DArray && k != TypeKind::OpenArray) Fail(Flaw::ArrayOperand);
        // -1 is allowed, as is any size from 0 up to 2^24.
        if (b < -1 || b > (1 << 24)) Fail(Flaw::ArraySize);
        break;
      }
      case Op::ACOPY:
        if (T(Val(a)).kind != TypeKind::DArray) Fail(Flaw::ArrayOperand);
        Same(Array(Val(a)), Array(Val(b)));
        // The EXT that follows an ACOPY carries a raw register in its a.
        Of(cur_->code[size_t(pc) + 1].a, Storage::Raw);
        break;
      case Op::TOVAR:
        // The value's register must have the same storage as c, and c must be an ordinal, float,
        // string or variant type.
        if (!Simple(c) || T(Val(b)).storage() != T(c).storage()) Fail(Flaw::VariantOperand);
        break;
      case Op::FROMVAR:
        if (!Simple(c) || T(Val(a)).storage() != T(c).storage()) Fail(Flaw::VariantOperand);
        break;
      case Op::VOP:
        if (in.x >= uint16_t(VarOp::Count)) Fail(Flaw::VariantOperator);
        break;
      case Op::SETNEW: SetReg(a); break;
      case Op::SETINCL: case Op::SETRANGE: SetReg(a); break;
      case Op::SETUNION: case Op::SETDIFF: case Op::SETINTER: SetReg(a), SetReg(b), SetReg(c); break;
      case Op::SETIN: SetReg(c); break;
      case Op::SETEQ: case Op::SETLE: SetReg(b), SetReg(c); break;
      case Op::CALL:
        // Checked here because routine a may come later in the list and not be verified yet; Args
        // reads its signature right away.
        if (!TypeOk(p_.routines[size_t(a)].procType) || T(p_.routines[size_t(a)].procType).kind != TypeKind::Proc)
          Fail(Flaw::RoutineSignature);
        Args(pc, p_.routines[size_t(a)].procType, b);
        break;
      case Op::CALLN: Args(pc, p_.natives[size_t(a)].procType, b); break;
      case Op::CALLV: {
        int32_t t = Val(a);
        if (T(t).kind != TypeKind::Proc) Fail(Flaw::ProceduralOperand);
        Args(pc, t, b);
        break;
      }
      case Op::LEAVE:
        // b is a handler depth and may not be negative.
        if (b < 0) Fail(Flaw::HandlerDepth);
        break;
      case Op::TRYX: case Op::TRYF:
        // The compiler puts a handler after its try. One before it would
        // make a loop that passes no backward jump and no call, the places
        // where a stop request is seen, so a stop could not end it.
        if (a <= pc) Fail(Flaw::HandlerTarget);
        break;
      // The raw forms move an element as a number, so the element type must have raw storage, as
      // well as being compatible with the register.
      case Op::ELOADR: Same(Val(a), RawElem(Array(Val(b)))); break;
      case Op::ESTORER: Same(Val(c), RawElem(Array(Val(a)))); break;
      case Op::EFLOADR: Same(Val(a), RawElem(Field(Array(Val(b)), in.x))); break;
      case Op::EFSTORER: Same(Val(c), RawElem(Field(Array(Val(a)), in.x))); break;
      case Op::DIVIK: case Op::MODIK:
        // The executor divides without checking: 0 would trap, and -1 would
        // overflow on the smallest Int64.
        if (c == 0 || c == -1) Fail(Flaw::ImmediateDivisor);
        break;
      default: break;
    }
  }

  // The Program is checked in place; ResolveTypes writes into its type table.
  Program& p_;
  RoutineInfo* cur_ = nullptr;
  const std::vector<bool>* start_ = nullptr;
  // Pairs of box types taken as compatible. Kept for the whole run, so each pair is worked out
  // once.
  std::set<std::pair<int32_t, int32_t>> assumed_;
};

}  // namespace

// Each call uses a fresh verifier, so no assumed pairs carry over from one program to another.
bool VerifyProgram(Program& p, std::string& error) { return ImageVerifier(p).Run(error); }

}  // namespace script

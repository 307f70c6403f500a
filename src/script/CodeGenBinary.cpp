// Code generation for binary operators: flat chains (BinaryExpr), string
// concatenation (ConcatChain) and the operator on two evaluated operands
// (BinaryOp), which hands each kind of operand to a routine of its own.
// Constant operands fold with the executor's own arithmetic.
#include "script/CompilerImpl.h"
#include "script/Currency.h"

#include "rtl/Text.h"

#include <algorithm>

namespace script {

using TT = TypeTable;

namespace {

bool CompareInts(Tok op, int64_t a, int64_t b) {
  switch (op) {
    case Tok::Eq: return a == b;
    case Tok::Ne: return a != b;
    case Tok::Lt: return a < b;
    case Tok::Le: return a <= b;
    case Tok::Gt: return a > b;
    default: return a >= b;
  }
}

Op IntCmpOp(Tok op) {
  switch (op) {
    case Tok::Eq: return Op::EQI;
    case Tok::Ne: return Op::NEI;
    case Tok::Lt: return Op::LTI;
    case Tok::Le: return Op::LEI;
    case Tok::Gt: return Op::GTI;
    default: return Op::GEI;
  }
}

// [] as a constant: it goes with a set of any members.
bool IsEmptySetConst(const Operand& o) {
  if (!o.isConst) return false;
  for (uint64_t w : o.c.set)
    if (w) return false;
  return true;
}

// One binary operation being compiled: its operator, the positions of the
// expression and of its right operand (for messages) and the register the
// caller would like the result in.
struct Binary {
  Compiler::Impl& c;
  Tok op;
  const SrcPos& at;
  const SrcPos& rat;
  int32_t dest;

  // A result register of `type`: the wished one when it has that type.
  Operand Out(int32_t type) {
    Operand o;
    o.type = type;
    o.reg = (dest >= 0 && c.cur->slots[size_t(dest)].type == type) ? dest : c.NewTemp(type);
    return o;
  }
  Operand Mismatch() {
    c.Error(at, Msg::TypeMismatch);
    return Operand{};
  }
  // `code` into a result register of `type`, from registers a and b.
  Operand Result(int32_t type, Op code, int32_t a, int32_t b, uint16_t x = 0) {
    Operand o = Out(type);
    c.Emit(code, o.reg, a, b, x);
    return o;
  }
  // A comparison made from a three-way compare (negative, 0, positive).
  Operand CompareResult(int32_t cmpReg) {
    int32_t zero = c.NewTemp(TT::tInteger);
    c.Emit(Op::LOADI, zero, 0, 0);
    Operand o = Out(TT::tBoolean);
    c.Emit(IntCmpOp(op), o.reg, cmpReg, zero);
    return o;
  }
};

// `x in s`: an ordinal against a set of its kind.
Operand InOp(Binary& bin, Operand l, Operand r) {
  Compiler::Impl& c = bin.c;
  const TypeInfo& lt = bin.c.T(l.type);
  const TypeInfo& rt = bin.c.T(r.type);
  if (rt.kind != TypeKind::Set || !lt.IsOrdinal() || (!IsEmptySetConst(r) && !c.SetMemberFits(r.type, l.type)))
    return bin.Mismatch();
  if (l.isConst && r.isConst) {
    ConstVal v;
    v.i = (l.c.i >= 0 && l.c.i < 256) ? (r.c.set[size_t(l.c.i / 64)] >> (l.c.i % 64) & 1) : 0;
    return c.ConstOperand(TT::tBoolean, v);
  }
  int32_t lr = c.ToReg(l);
  int32_t rr = c.ToReg(r);
  return bin.Result(TT::tBoolean, Op::SETIN, lr, rr);
}

// Either side a Variant: both become Variants, the executor decides.
Operand VariantOp(Binary& bin, Operand l, Operand r) {
  Compiler::Impl& c = bin.c;
  Tok op = bin.op;
  const SrcPos& at = bin.at;
  const SrcPos& rat = bin.rat;
  Operand lv = c.Convert(l, TT::tVariant, at);
  Operand rv = c.Convert(r, TT::tVariant, rat);
  if (lv.IsError() || rv.IsError()) return Operand{};
  int32_t a = c.ToReg(lv), b = c.ToReg(rv);
  if (IsCompare(op)) {
    int32_t cmp = c.NewTemp(TT::tInteger);
    c.Emit(Op::VCMP, cmp, a, b);
    return bin.CompareResult(cmp);
  }
  switch (op) {
    case Tok::Plus: case Tok::Minus: case Tok::Star: case Tok::Slash: case Tok::kDiv: case Tok::kMod:
    case Tok::kAnd: case Tok::kOr: case Tok::kXor: case Tok::kShl: case Tok::kShr: {
      VarOp vop = op == Tok::Plus    ? VarOp::Add
                  : op == Tok::Minus ? VarOp::Sub
                  : op == Tok::Star  ? VarOp::Mul
                  : op == Tok::Slash ? VarOp::Divide
                  : op == Tok::kDiv  ? VarOp::IntDiv
                  : op == Tok::kMod  ? VarOp::Mod
                  : op == Tok::kAnd  ? VarOp::And
                  : op == Tok::kOr   ? VarOp::Or
                  : op == Tok::kXor  ? VarOp::Xor
                  : op == Tok::kShl  ? VarOp::Shl
                                     : VarOp::Shr;
      return bin.Result(TT::tVariant, Op::VOP, a, b, uint16_t(vop));
    }
    default: return bin.Mismatch();
  }
}

// Sets: union, difference, intersection, equality and inclusion.
Operand SetOp(Binary& bin, Operand l, Operand r) {
  Compiler::Impl& c = bin.c;
  Tok op = bin.op;
  const TypeInfo& lt = bin.c.T(l.type);
  const TypeInfo& rt = bin.c.T(r.type);
  if (lt.kind != TypeKind::Set || rt.kind != TypeKind::Set) return bin.Mismatch();
  // Sets of two enumerations (or of an enumeration and numbers) do not mix;
  // the empty set [] goes with any.
  if (lt.base >= 0 && rt.base >= 0 && !IsEmptySetConst(l) && !IsEmptySetConst(r)) {
    const TypeInfo& lb = c.T(lt.base);
    const TypeInfo& rb = c.T(rt.base);
    if ((lb.kind == TypeKind::Enum || rb.kind == TypeKind::Enum) && !c.SetMemberFits(l.type, rt.base))
      return bin.Mismatch();
  }
  if (l.isConst && r.isConst && (op == Tok::Plus || op == Tok::Minus || op == Tok::Star)) {
    ConstVal v;
    for (size_t k = 0; k < 4; ++k)
      v.set[k] = op == Tok::Plus ? (l.c.set[k] | r.c.set[k])
                 : op == Tok::Minus ? (l.c.set[k] & ~r.c.set[k]) : (l.c.set[k] & r.c.set[k]);
    return c.ConstOperand(l.type, v);
  }
  int32_t a = c.ToReg(l), b = c.ToReg(r);
  switch (op) {
    case Tok::Plus: case Tok::Minus: case Tok::Star: {
      return bin.Result(l.type, op == Tok::Plus ? Op::SETUNION : op == Tok::Minus ? Op::SETDIFF : Op::SETINTER, a, b);
    }
    case Tok::Eq: case Tok::Ne: {
      Operand o = bin.Out(TT::tBoolean);
      c.Emit(Op::SETEQ, o.reg, a, b);
      if (op == Tok::Ne) c.Emit(Op::NOTB, o.reg, o.reg);
      return o;
    }
    case Tok::Le: case Tok::Ge: {
      Operand o = bin.Out(TT::tBoolean);
      if (op == Tok::Le) c.Emit(Op::SETLE, o.reg, a, b);
      else c.Emit(Op::SETLE, o.reg, b, a);
      return o;
    }
    default: return bin.Mismatch();
  }
}

// Currency with Currency, an integer or a float constant stays exact in
// ten-thousandths (with a float variable it is computed as float).
Operand CurrencyOp(Binary& bin, Operand l, Operand r) {
  Compiler::Impl& c = bin.c;
  Tok op = bin.op;
  const SrcPos& at = bin.at;
  const SrcPos& rat = bin.rat;
  if (!IsCompare(op) && op != Tok::Plus && op != Tok::Minus && op != Tok::Star && op != Tok::Slash)
    return bin.Mismatch();
  Operand a = c.Convert(l, TT::tCurrency, at), b = c.Convert(r, TT::tCurrency, rat);
  if (a.IsError() || b.IsError()) return Operand{};
  if (a.isConst && b.isConst) {
    ConstVal v;
    int64_t x = a.c.i, y = b.c.i;
    if (IsCompare(op)) {
      v.i = CompareInts(op, x, y);
      return c.ConstOperand(TT::tBoolean, v);
    }
    if (op == Tok::Slash && y == 0) {
      c.Error(rat, Msg::DivByZeroConst);
      return Operand{};
    }
    bool ok = op == Tok::Plus    ? CurrencyAdd(x, y, v.i)
              : op == Tok::Minus ? CurrencySub(x, y, v.i)
              : op == Tok::Star  ? CurrencyMul(x, y, v.i)
                                 : CurrencyDiv(x, y, v.i);
    if (!ok) {
      c.Error(at, Msg::RangeError);
      return Operand{};
    }
    return c.CurrencyConst(TT::tCurrency, v.i);
  }
  int32_t ar = c.ToReg(a), br = c.ToReg(b);
  if (IsCompare(op)) {
    return bin.Result(TT::tBoolean, IntCmpOp(op), ar, br);
  }
  Operand o = bin.Out(TT::tCurrency);
  c.Emit(op == Tok::Plus ? Op::ADDC : op == Tok::Minus ? Op::SUBC : op == Tok::Star ? Op::MULC : Op::DIVC, o.reg,
         ar, br);
  return o;
}

// Currency times a float variable: as in Delphi, the ten-thousandths are
// multiplied by the float and rounded once, half to even; a Double product
// of the value would round 123.4567 * 0.5 (61.72835) down.
Operand CurrencyFloatMul(Binary& bin, Operand cur, Operand fl, const SrcPos& curAt, const SrcPos& flAt) {
  Compiler::Impl& c = bin.c;
  Operand a = c.Convert(cur, TT::tCurrency, curAt), f = c.Convert(fl, TT::tDouble, flAt);
  if (a.IsError() || f.IsError()) return Operand{};
  int32_t ar = c.ToReg(a), fr = c.ToReg(f);
  Operand o = bin.Out(TT::tCurrency);
  c.Emit(Op::MULCF, o.reg, ar, fr);
  return o;
}

// Floats (and any /): Double arithmetic and comparisons.
Operand FloatOp(Binary& bin, Operand l, Operand r) {
  Compiler::Impl& c = bin.c;
  Tok op = bin.op;
  const SrcPos& at = bin.at;
  const SrcPos& rat = bin.rat;
  if (op == Tok::kDiv || op == Tok::kMod || op == Tok::kAnd || op == Tok::kOr || op == Tok::kXor ||
      op == Tok::kShl || op == Tok::kShr)
    return bin.Mismatch();
  Operand a = c.Convert(l, TT::tDouble, at), b = c.Convert(r, TT::tDouble, rat);
  if (a.isConst && b.isConst) {
    ConstVal v;
    if (IsCompare(op)) {
      double x = a.c.d, y = b.c.d;
      v.i = op == Tok::Eq ? x == y : op == Tok::Ne ? x != y : op == Tok::Lt ? x < y
            : op == Tok::Le ? x <= y : op == Tok::Gt ? x > y : x >= y;
      return c.ConstOperand(TT::tBoolean, v);
    }
    if (op == Tok::Slash && b.c.d == 0) {
      c.Error(rat, Msg::DivByZeroConst);
      return Operand{};
    }
    v.d = op == Tok::Plus ? a.c.d + b.c.d : op == Tok::Minus ? a.c.d - b.c.d
          : op == Tok::Star ? a.c.d * b.c.d : a.c.d / b.c.d;
    return c.ConstOperand(TT::tDouble, v);
  }
  int32_t ar = c.ToReg(a), br = c.ToReg(b);
  Op fop;
  int32_t type = TT::tDouble;
  switch (op) {
    case Tok::Plus: fop = Op::ADDF; break;
    case Tok::Minus: fop = Op::SUBF; break;
    case Tok::Star: fop = Op::MULF; break;
    case Tok::Slash: fop = Op::DIVF; break;
    case Tok::Eq: fop = Op::EQF, type = TT::tBoolean; break;
    case Tok::Ne: fop = Op::NEF, type = TT::tBoolean; break;
    case Tok::Lt: fop = Op::LTF, type = TT::tBoolean; break;
    case Tok::Le: fop = Op::LEF, type = TT::tBoolean; break;
    case Tok::Gt: fop = Op::GTF, type = TT::tBoolean; break;
    case Tok::Ge: fop = Op::GEF, type = TT::tBoolean; break;
    default: return bin.Mismatch();
  }
  return bin.Result(type, fop, ar, br);
}

// The class an integer operation runs in: the operands', constants
// adapting to the other side. A constant takes the other side's class when
// its value fits, unless it is an Int64 by its type (a cast or a typed
// constant): Int64(2) * I is 64-bit arithmetic.
IC IntegerClass(Tok op, const Operand& l, const Operand& r, IC lc, IC rc) {
  auto adapts = [&](const Operand& k, IC own, IC other) { return own != IC::I64 && FitsClass(other, k.c.i); };
  if (l.isConst && !r.isConst && adapts(l, lc, rc)) return rc;
  if (r.isConst && !l.isConst && adapts(r, rc, lc)) return lc;
  if (l.isConst && r.isConst) {
    bool fit = FitsClass(IC::I32, l.c.i) && FitsClass(IC::I32, r.c.i);
    if (lc == IC::I64 || rc == IC::I64 || !fit) return IC::I64;
    if (lc == IC::U32 && (op == Tok::kShl || op == Tok::kShr)) return IC::U32;  // Cardinal(1) shl 31
    return IC::I32;
  }
  if (lc == IC::I64 || rc == IC::I64) return IC::I64;
  if (lc != rc) return IC::I64;
  return lc;
}

// Two integer constants: exact in 64 bits, shifts in the class's width.
// The type follows the value, except that an Int64 operand (keep64) keeps
// the result an Int64, so (Int64(1) + 1) shl 40 still shifts in 64 bits.
Operand FoldIntegers(Binary& bin, IC cls, bool keep64, int64_t x, int64_t y) {
  Compiler::Impl& c = bin.c;
  Tok op = bin.op;
  ConstVal v;
  if (IsCompare(op)) {
    v.i = CompareInts(op, x, y);
    return c.ConstOperand(TT::tBoolean, v);
  }
  uint64_t ux = uint64_t(x), uy = uint64_t(y);
  switch (op) {
    case Tok::Plus: v.i = int64_t(ux + uy); break;
    case Tok::Minus: v.i = int64_t(ux - uy); break;
    case Tok::Star: v.i = int64_t(ux * uy); break;
    case Tok::kDiv:
    case Tok::kMod:
      if (y == 0) {
        c.Error(bin.rat, Msg::DivByZeroConst);
        return Operand{};
      }
      if (x == INT64_MIN && y == -1) v.i = op == Tok::kDiv ? x : 0;
      else v.i = op == Tok::kDiv ? x / y : x % y;
      break;
    case Tok::kAnd: v.i = x & y; break;
    case Tok::kOr: v.i = x | y; break;
    case Tok::kXor: v.i = x ^ y; break;
    case Tok::kShl:
      v.i = cls == IC::I64   ? int64_t(ux << (y & 63))
            : cls == IC::U32 ? int64_t(uint32_t(ux) << (y & 31))
                             : int64_t(int32_t(uint32_t(ux) << (y & 31)));
      break;
    case Tok::kShr: v.i = cls == IC::I64 ? int64_t(ux >> (y & 63)) : int64_t(uint32_t(ux) >> (y & 31)); break;
    default: return bin.Mismatch();
  }
  return c.ConstOperand(keep64 || !FitsClass(IC::I32, v.i) ? TT::tInt64 : TT::tInteger, v);
}

// A constant that fits 32 bits goes into the instruction: no register load
// on each pass through a loop. False when the operation has no immediate
// form; 0 and -1 as divisors keep the checked forms (division by zero,
// Int64 overflow).
bool ImmediateIntegerOp(Binary& bin, IC cls, const Operand& l, const Operand& r, Operand& out) {
  Tok op = bin.op;
  if (IsCompare(op)) return false;
  bool commutes = op == Tok::Plus || op == Tok::Star;
  const Operand* k = r.isConst ? &r : (l.isConst && commutes) ? &l : nullptr;
  if (!k || !FitsClass(IC::I32, k->c.i)) return false;
  const Operand& v = k == &r ? l : r;
  int64_t imm = k->c.i;
  Op kop = Op::NOP;
  if (cls == IC::I32 && op == Tok::Plus) kop = Op::ADDIK;
  else if (cls == IC::I32 && op == Tok::Minus && imm != INT32_MIN) kop = Op::ADDIK, imm = -imm;
  else if (cls == IC::I32 && op == Tok::Star) kop = Op::MULIK;
  else if (op == Tok::kDiv && imm != 0 && imm != -1) kop = Op::DIVIK;
  else if (op == Tok::kMod && imm != 0 && imm != -1) kop = Op::MODIK;
  if (kop == Op::NOP) return false;
  int32_t a = bin.c.ToReg(v);
  out = bin.Result(TypeOfClass(cls), kop, a, int32_t(imm));
  return true;
}

// Two registers: the instruction of the class. div runs in 64 bits and a
// 32-bit result is narrowed back; an unsigned shift left is cut to 32 bits.
Operand RegisterIntegerOp(Binary& bin, IC cls, const Operand& l, const Operand& r) {
  Compiler::Impl& c = bin.c;
  Tok op = bin.op;
  int32_t a = c.ToReg(l), b = c.ToReg(r);
  if (IsCompare(op)) {
    return bin.Result(TT::tBoolean, IntCmpOp(op), a, b);
  }
  int32_t type = TypeOfClass(cls);
  Operand o = bin.Out(type);
  switch (op) {
    case Tok::Plus: c.Emit(cls == IC::I32 ? Op::ADDI32 : cls == IC::U32 ? Op::ADDU32 : Op::ADDI64, o.reg, a, b); break;
    case Tok::Minus: c.Emit(cls == IC::I32 ? Op::SUBI32 : cls == IC::U32 ? Op::SUBU32 : Op::SUBI64, o.reg, a, b); break;
    case Tok::Star: c.Emit(cls == IC::I32 ? Op::MULI32 : cls == IC::U32 ? Op::MULU32 : Op::MULI64, o.reg, a, b); break;
    case Tok::kDiv:
      c.Emit(Op::DIVI, o.reg, a, b);
      if (cls == IC::I32) c.Emit(Op::NARROW, o.reg, o.reg, 0, 5);
      break;
    case Tok::kMod: c.Emit(Op::MODI, o.reg, a, b); break;
    case Tok::kAnd: c.Emit(Op::ANDI, o.reg, a, b); break;
    case Tok::kOr: c.Emit(Op::ORI, o.reg, a, b); break;
    case Tok::kXor: c.Emit(Op::XORI, o.reg, a, b); break;
    case Tok::kShl:
      if (cls == IC::I32) c.Emit(Op::SHL32, o.reg, a, b);
      else {
        c.Emit(Op::SHL64, o.reg, a, b);
        if (cls == IC::U32) c.Emit(Op::NARROW, o.reg, o.reg, 0, 6);
      }
      break;
    case Tok::kShr: c.Emit(cls == IC::I32 ? Op::SHR32 : Op::SHR64, o.reg, a, b); break;
    default: return bin.Mismatch();
  }
  return o;
}

// Integers: the class (32-bit signed or unsigned, 64-bit) follows the
// operands; constants fold, a small constant goes into the instruction.
Operand IntegerOp(Binary& bin, Operand l, Operand r) {
  IC lc = IntClassOf(bin.c.T(l.type)), rc = IntClassOf(bin.c.T(r.type));
  IC cls = IntegerClass(bin.op, l, r, lc, rc);
  if (l.isConst && r.isConst) return FoldIntegers(bin, cls, lc == IC::I64 || rc == IC::I64, l.c.i, r.c.i);
  if (Operand o; ImmediateIntegerOp(bin, cls, l, r, o)) return o;
  return RegisterIntegerOp(bin, cls, l, r);
}

// Booleans: comparisons and the bitwise (not short-circuit) and/or/xor.
Operand BooleanOp(Binary& bin, Operand l, Operand r) {
  Compiler::Impl& c = bin.c;
  Tok op = bin.op;
  if (l.isConst && r.isConst) {
    ConstVal v;
    int64_t x = l.c.i != 0, y = r.c.i != 0;
    if (IsCompare(op)) v.i = CompareInts(op, x, y);
    else if (op == Tok::kAnd) v.i = x & y;
    else if (op == Tok::kOr) v.i = x | y;
    else if (op == Tok::kXor) v.i = x ^ y;
    else return bin.Mismatch();
    return c.ConstOperand(TT::tBoolean, v);
  }
  int32_t a = c.ToReg(l), b = c.ToReg(r);
  Operand o = bin.Out(TT::tBoolean);
  if (IsCompare(op)) c.Emit(IntCmpOp(op), o.reg, a, b);
  else if (op == Tok::kAnd) c.Emit(Op::ANDI, o.reg, a, b);
  else if (op == Tok::kOr) c.Emit(Op::ORI, o.reg, a, b);
  else if (op == Tok::kXor) c.Emit(Op::XORI, o.reg, a, b);
  else return bin.Mismatch();
  return o;
}

// Comparisons of the other kinds: ordinals of one kind, strings and
// characters, procedural values, objects, nil and dynamic arrays against nil.
Operand CompareOp(Binary& bin, Operand l, Operand r) {
  Compiler::Impl& c = bin.c;
  Tok op = bin.op;
  const SrcPos& at = bin.at;
  const SrcPos& rat = bin.rat;
  const TypeInfo& lt = bin.c.T(l.type);
  const TypeInfo& rt = bin.c.T(r.type);
  if (!IsCompare(op)) return bin.Mismatch();
  // Ordinals of one kind (a Char meets a WideChar too).
  bool lch = lt.kind == TypeKind::Char || lt.kind == TypeKind::WChar;
  bool rch = rt.kind == TypeKind::Char || rt.kind == TypeKind::WChar;
  if (lt.kind == TypeKind::Enum && rt.kind == TypeKind::Enum && !c.Assignable(l.type, r.type)) return bin.Mismatch();
  if ((lch && rch) || (lt.kind == TypeKind::Enum && rt.kind == TypeKind::Enum)) {
    if (l.isConst && r.isConst) {
      ConstVal v;
      v.i = CompareInts(op, l.c.i, r.c.i);
      return c.ConstOperand(TT::tBoolean, v);
    }
    int32_t a = c.ToReg(l), b = c.ToReg(r);
    return bin.Result(TT::tBoolean, IntCmpOp(op), a, b);
  }
  if (IsStrKind(lt.kind) && IsStrKind(rt.kind)) {
    bool wide = lt.kind == TypeKind::WStr || lt.kind == TypeKind::WChar || rt.kind == TypeKind::WStr ||
                rt.kind == TypeKind::WChar;
    int32_t type = wide ? TT::tWideString : TT::tString;
    Operand a = c.Convert(l, type, at), b = c.Convert(r, type, rat);
    if (a.IsError() || b.IsError()) return Operand{};
    if (a.isConst && b.isConst) {
      ConstVal v;
      int cmp = wide ? WideOfConstBytes(a.c.s).compare(WideOfConstBytes(b.c.s)) : a.c.s.compare(b.c.s);
      v.i = CompareInts(op, cmp < 0 ? -1 : cmp > 0 ? 1 : 0, 0);
      return c.ConstOperand(TT::tBoolean, v);
    }
    int32_t ar = c.ToReg(a), br = c.ToReg(b);
    int32_t cmp = c.NewTemp(TT::tInteger);
    c.Emit(wide ? Op::CMPW : Op::CMPS, cmp, ar, br);
    return bin.CompareResult(cmp);
  }
  // Procedural values, objects and nil: = and <> only.
  bool lp = lt.kind == TypeKind::Proc || lt.kind == TypeKind::Class || lt.kind == TypeKind::Nil;
  bool rp = rt.kind == TypeKind::Proc || rt.kind == TypeKind::Class || rt.kind == TypeKind::Nil;
  if (lp && rp && (op == Tok::Eq || op == Tok::Ne)) {
    // A routine number never equals an object handle, and routines of
    // different signatures are values of different types.
    if (lt.kind != TypeKind::Nil && rt.kind != TypeKind::Nil &&
        (lt.kind != rt.kind || (lt.kind == TypeKind::Proc && !c.SameSignature(l.type, r.type))))
      return bin.Mismatch();
    if (lt.kind == TypeKind::Nil && rt.kind == TypeKind::Nil) {
      ConstVal v;
      v.i = op == Tok::Eq ? 1 : 0;
      return c.ConstOperand(TT::tBoolean, v);
    }
    // nil takes the other side's type; both sides hold a handle or a
    // routine number, compared as integers.
    int32_t a = c.ToReg(c.Convert(l, lt.kind == TypeKind::Nil ? r.type : l.type, at, true));
    int32_t b = c.ToReg(c.Convert(r, rt.kind == TypeKind::Nil ? l.type : r.type, rat, true));
    return bin.Result(TT::tBoolean, IntCmpOp(op), a, b);
  }
  if (lt.kind == TypeKind::DArray && rt.kind == TypeKind::Nil && (op == Tok::Eq || op == Tok::Ne)) {
    int32_t n = c.NewTemp(TT::tInteger);
    c.Emit(Op::LENA, n, c.ToReg(l));
    return bin.CompareResult(n);
  }
  return bin.Mismatch();
}

}  // namespace

Operand Compiler::Impl::BinaryOp(Tok op, Operand l, Operand r, const SrcPos& at, const SrcPos& rat, int32_t dest) {
  if (l.IsError() || r.IsError()) return Operand{};
  Binary b{*this, op, at, rat, dest};
  const TypeInfo& lt = T(l.type);
  const TypeInfo& rt = T(r.type);
  if (op == Tok::kIn) return InOp(b, l, r);
  if (lt.kind == TypeKind::Variant || rt.kind == TypeKind::Variant) return VariantOp(b, l, r);
  if (lt.kind == TypeKind::Set || rt.kind == TypeKind::Set) return SetOp(b, l, r);
  bool lNum = lt.kind == TypeKind::Integer || lt.kind == TypeKind::Float;
  bool rNum = rt.kind == TypeKind::Integer || rt.kind == TypeKind::Float;
  bool lCur = lt.kind == TypeKind::Float && lt.fkind == FloatKind::Currency;
  bool rCur = rt.kind == TypeKind::Float && rt.fkind == FloatKind::Currency;
  // A float constant beside a Currency value becomes Currency (rounded to
  // ten-thousandths, half to even), as Delphi takes it, so `c * 0.5` rounds
  // the scaled product half to even instead of going through a Double.
  bool otherFloat = (lt.kind == TypeKind::Float && !lCur && !(rCur && l.isConst)) ||
                    (rt.kind == TypeKind::Float && !rCur && !(lCur && r.isConst));
  if (lNum && rNum && (lCur || rCur) && !otherFloat) return CurrencyOp(b, l, r);
  if (op == Tok::Star && lCur != rCur && lt.kind == TypeKind::Float && rt.kind == TypeKind::Float)
    return lCur ? CurrencyFloatMul(b, l, r, at, rat) : CurrencyFloatMul(b, r, l, rat, at);
  if (lNum && rNum) {
    bool isFloat = lt.kind == TypeKind::Float || rt.kind == TypeKind::Float || op == Tok::Slash;
    return isFloat ? FloatOp(b, l, r) : IntegerOp(b, l, r);
  }
  if (lt.kind == TypeKind::Bool && rt.kind == TypeKind::Bool) return BooleanOp(b, l, r);
  return CompareOp(b, l, r);
}

// binary -> operand op operand. A flat chain (a - b + c * ...) is a tree
// that leans left as deep as the chain is long, so it is compiled in a loop
// from its innermost left operand outwards; only operands in parentheses
// recurse. Three shapes are compiled as wholes: `is`/`as`, and/or of
// Booleans (jumps) and + of strings (one concatenation).
Operand Compiler::Impl::BinaryExpr(const script::Expr& e, int32_t dest) {
  if (e.op == Tok::kIs || e.op == Tok::kAs) return ClassTest(e, dest);
  if (IsShortCircuit(e)) {
    int32_t r = (dest >= 0 && cur->slots[size_t(dest)].type == TT::tBoolean) ? dest : NewTemp(TT::tBoolean);
    std::vector<int32_t> toFalse;
    CondJump(e, false, toFalse);
    Emit(Op::LOADI, r, 1, 0);
    int32_t j = Emit(Op::JMP);
    PatchHere(toFalse);
    Emit(Op::LOADI, r, 0, 0);
    PatchTo(j, Here());
    Operand o;
    o.type = TT::tBoolean;
    o.reg = r;
    return o;
  }
  auto concat = [&](const script::Expr& n) {
    TypeKind k = TypeOf(n).kind;
    return n.op == Tok::Plus && (k == TypeKind::AStr || k == TypeKind::WStr);
  };
  if (concat(e)) return ConcatChain(e, dest);
  std::vector<const script::Expr*> spine{&e};
  const script::Expr* p = e.kids[0].get();
  while (p->kind == ExprKind::Binary && p->op != Tok::kIs && p->op != Tok::kAs && !concat(*p)) {
    spine.push_back(p);
    p = p->kids[0].get();
  }
  Operand acc = Expr(*p);
  for (size_t k = spine.size(); k-- > 0;) {
    const script::Expr& n = *spine[k];
    if (IsShortCircuit(n)) {
      // The left Boolean is a value already; the right one is jumps.
      bool isAnd = n.op == Tok::kAnd;
      int32_t r = (k == 0 && dest >= 0 && cur->slots[size_t(dest)].type == TT::tBoolean) ? dest : NewTemp(TT::tBoolean);
      std::vector<int32_t> decided;  // and: to False; or: to True
      JumpOnValue(acc, *n.kids[0], !isAnd, decided);
      CondJump(*n.kids[1], !isAnd, decided);
      Emit(Op::LOADI, r, isAnd ? 1 : 0, 0);
      int32_t j = Emit(Op::JMP);
      PatchHere(decided);
      Emit(Op::LOADI, r, isAnd ? 0 : 1, 0);
      PatchTo(j, Here());
      acc = Operand{};
      acc.type = TT::tBoolean;
      acc.reg = r;
      continue;
    }
    Operand r = Expr(*n.kids[1], n.op == Tok::kIn ? -1 : acc.type);
    acc = BinaryOp(n.op, acc, r, n.at, n.kids[1]->at, k == 0 ? dest : -1);
  }
  return acc;
}

// A chain of + whose operands are strings and characters: one result
// register, each operand appended in turn; all constants fold.
Operand Compiler::Impl::ConcatChain(const script::Expr& e, int32_t dest) {
  std::vector<const script::Expr*> leaves;
  const script::Expr* p = &e;
  for (; p->kind == ExprKind::Binary && p->op == Tok::Plus; p = p->kids[0].get()) leaves.push_back(p->kids[1].get());
  leaves.push_back(p);
  std::reverse(leaves.begin(), leaves.end());
  std::vector<Operand> ops;
  bool allStr = true, wide = false, err = false;
  for (auto* l : leaves) {
    ops.push_back(Expr(*l));
    if (ops.back().IsError()) err = true;
    else {
      TypeKind k = T(ops.back().type).kind;
      if (!IsStrKind(k)) allStr = false;
      if (k == TypeKind::WStr || k == TypeKind::WChar) wide = true;
    }
  }
  if (err) return Operand{};
  if (!allStr) {
    Operand acc = ops[0];
    for (size_t k = 1; k < ops.size(); ++k) {
      acc = BinaryOp(Tok::Plus, acc, ops[k], leaves[0]->at, leaves[k]->at, k + 1 == ops.size() ? dest : -1);
      if (acc.IsError()) return acc;
    }
    return acc;
  }
  int32_t type = wide ? TT::tWideString : TT::tString;
  std::vector<Operand> conv;
  bool allConst = true;
  for (size_t k = 0; k < ops.size(); ++k) {
    conv.push_back(Convert(ops[k], type, leaves[k]->at));
    if (conv.back().IsError()) return Operand{};
    if (!conv.back().isConst) allConst = false;
  }
  if (allConst) {
    ConstVal c;
    for (auto& o : conv) AppendConstBytes(c.s, o.c.s);
    return ConstOperand(type, c);
  }
  std::vector<int32_t> regs;
  for (auto& o : conv) regs.push_back(ToReg(o));
  Op cat = wide ? Op::CONCATW : Op::CONCATS;
  bool destOk = dest >= 0 && cur->slots[size_t(dest)].type == type;
  bool destLater = false;
  for (size_t k = 1; k < regs.size(); ++k)
    if (regs[k] == dest) destLater = true;
  int32_t r = destOk && !destLater ? dest : NewTemp(type);
  if (regs[0] == r) {
    for (size_t k = 1; k < regs.size(); ++k) Emit(cat, r, r, regs[k]);
  } else {
    Emit(cat, r, regs[0], regs[1]);
    for (size_t k = 2; k < regs.size(); ++k) Emit(cat, r, r, regs[k]);
  }
  Operand o;
  o.type = type;
  o.reg = r;
  return o;
}

}  // namespace script

// Code generation for calls: script routines, natives, procedural values,
// typecasts and the system routines compiled inline.
#include "script/CompilerImpl.h"
#include "script/Currency.h"

#include "rtl/Text.h"

namespace script {

using TT = TypeTable;

Operand Compiler::Impl::CallExpr(const script::Expr& e, int32_t dest, bool statement) {
  if (Operand o; ClassCallExpr(e, dest, statement, o)) return o;
  const script::Expr* callee = &e;
  std::vector<const script::Expr*> args;
  if (e.kind == ExprKind::Call) {
    callee = e.kids[0].get();
    for (size_t k = 1; k < e.kids.size(); ++k) args.push_back(e.kids[k].get());
  }
  if (callee->kind == ExprKind::Name) {
    Symbol* s = Lookup(callee->upper);
    if (!s) {
      Error(callee->at, Msg::UnknownIdentifier, callee->name);
      for (auto* a : args) Expr(*a);
      return Operand{};
    }
    switch (s->kind) {
      case SymKind::Intrinsic: return IntrinsicCall(Intrinsic(s->index), e, dest, statement);
      case SymKind::Type:
        if (args.size() != 1) {
          Error(callee->at, Msg::InvalidParamCount);
          return Operand{};
        }
        return TypeCast(s->type, e, *args[0], dest);
      case SymKind::Routine:
        return CallRoutine(callee->at, args, s->type, Op::CALL, s->index, dest, statement);
      case SymKind::Native:
        return CallRoutine(callee->at, args, s->type, Op::CALLN, NativeImportIndex(s->index), dest, statement);
      case SymKind::Var: {
        if (T(s->type).kind != TypeKind::Proc) {
          if (e.kind != ExprKind::Call) return NameExpr(e, dest);
          Error(callee->at, Msg::NotAFunction, callee->name);
          return Operand{};
        }
        if (e.kind != ExprKind::Call && !statement) {
          Place p;
          LValue(*callee, p, false);
          return LoadPlace(p, dest);
        }
        Place p;
        LValue(*callee, p, false);
        Operand pv = LoadPlace(p);
        return CallRoutine(callee->at, args, s->type, Op::CALLV, ToReg(pv), dest, statement);
      }
      case SymKind::Const:
        if (e.kind != ExprKind::Call) return NameExpr(e, dest);
        [[fallthrough]];
      default: Error(callee->at, Msg::NotAFunction, callee->name); return Operand{};
    }
  }
  Operand pv = Expr(*callee);
  if (pv.IsError()) return pv;
  if (T(pv.type).kind != TypeKind::Proc) {
    Error(callee->at, Msg::TypeMismatch);
    return Operand{};
  }
  return CallRoutine(callee->at, args, pv.type, Op::CALLV, ToReg(pv), dest, statement);
}

Operand Compiler::Impl::CallRoutine(const SrcPos& at, const std::vector<const script::Expr*>& args,
                                    int32_t procType, Op op, int32_t target, int32_t dest, bool statement,
                                    ArgRegs leading) {
  // A copy: lowering the arguments may add types and move the table.
  const TypeInfo pt = T(procType);
  size_t fixed = leading.size();
  if (args.size() + fixed != pt.params.size()) {
    Error(at, Msg::InvalidParamCount);
    return Operand{};
  }
  ArgRegs regs = std::move(leading);
  bool failed = false;
  for (size_t k = 0; k < args.size(); ++k) {
    const ParamInfo& p = pt.params[k + fixed];
    const TypeInfo& ptT = T(p.type);
    const script::Expr& a = *args[k];
    if (p.type == TT::tError) {
      failed = true;
      continue;
    }
    if (ptT.kind == TypeKind::OpenArray) {
      if (a.kind == ExprKind::SetCons) {
        Operand o = ArrayConstructor(a, p.type, -1);
        if (o.IsError()) failed = true;
        regs.push_back({o.reg, p.mode});
        continue;
      }
      Operand o = Expr(a);
      o = Convert(o, p.type, a.at);
      if (o.IsError()) {
        failed = true;
        continue;
      }
      regs.push_back({ToReg(o), p.mode});
      continue;
    }
    if (p.mode == ParamMode::Var || p.mode == ParamMode::Out) {
      Place pl;
      if (!VariableArg(a, pl)) {
        failed = true;
        continue;
      }
      if (pl.type != p.type && !Assignable(p.type, pl.type)) {
        Error(a.at, Msg::TypeMismatch);
        failed = true;
        continue;
      }
      regs.push_back({PlaceRef(pl), p.mode});
      continue;
    }
    int errs = errorCount;
    int32_t r = ExprTo(a, p.type);
    if (errorCount != errs) failed = true;
    regs.push_back({r, p.mode});
  }
  if (failed) return Operand{};
  Operand o;
  int32_t res = -1;
  if (pt.result >= 0) {
    o.type = pt.result;
    if (!statement) {
      res = (dest >= 0 && cur->slots[size_t(dest)].type == pt.result) ? dest : NewTemp(pt.result);
      o.reg = res;
    }
  } else {
    o.type = TT::tVoid;
  }
  Emit(op, target, res, int32_t(regs.size()));
  for (auto& [r, mode] : regs) Emit(Op::ARG, r, int32_t(mode));
  return o;
}

Operand Compiler::Impl::TypeCast(int32_t target, const script::Expr& e, const script::Expr& arg, int32_t dest) {
  Operand o = Expr(arg);
  if (o.IsError() || target == TT::tError) return Operand{};
  const TypeInfo& s = T(o.type);
  const TypeInfo& d = T(target);
  // Integer from a float is not a cast (Trunc/Round say how).
  if (d.IsOrdinal() && s.kind == TypeKind::Float) {
    Error(arg.at, Msg::TypeMismatch);
    return Operand{};
  }
  Operand r = Convert(o, target, arg.at, true);
  if (r.IsError() || r.isConst) return r;
  if (dest >= 0 && cur->slots[size_t(dest)].type == target && r.reg != dest) {
    MoveReg(dest, r.reg, target);
    r.reg = dest;
  }
  return r;
}

namespace {

// One call of a system routine compiled inline: its arguments and where
// the caller wants the result. Each routine below compiles one of them (or
// a pair that differ only in direction).
struct SysCall {
  Compiler::Impl& g;
  Intrinsic id;
  const script::Expr& callee;
  std::vector<const script::Expr*> args;
  int32_t dest;
  bool statement;

  bool NeedArgs(size_t lo, size_t hi) {
    if (args.size() >= lo && args.size() <= hi) return true;
    g.Error(callee.at, Msg::InvalidParamCount);
    return false;
  }
  // A result register of `type`: the wished one when it has that type.
  Operand Result(int32_t type) {
    Operand o;
    o.type = type;
    o.reg = (dest >= 0 && g.cur->slots[size_t(dest)].type == type) ? dest : g.NewTemp(type);
    return o;
  }
  // A type mismatch reported at argument i.
  Operand Mismatch(size_t i) {
    g.Error(args[i]->at, Msg::TypeMismatch);
    return Operand{};
  }
  // The one argument, evaluated; false (the fault reported) when there is
  // not exactly one or it does not compile.
  bool OneArg(Operand& o) {
    if (!NeedArgs(1, 1)) return false;
    o = g.Expr(*args[0]);
    return !o.IsError();
  }
  Operand IntConst(int64_t v, int32_t type = TT::tInteger) {
    ConstVal c;
    c.i = v;
    return g.ConstOperand(type, c);
  }
  // The call of a library routine the engine declares for the system
  // routine (one per string width).
  Operand CallNative(const char* name, const std::vector<const script::Expr*>& a) {
    Symbol* s = g.Lookup(name);
    if (!s || s->kind != SymKind::Native) {
      g.Error(callee.at, Msg::UnknownIdentifier, name);
      return Operand{};
    }
    return g.CallRoutine(callee.at, a, s->type, Op::CALLN, g.NativeImportIndex(s->index), dest, statement);
  }
  // The type of an argument that may also be a type name (Low, High, SizeOf).
  int32_t TypeArg(const script::Expr& a, Operand& val) {
    if (a.kind == ExprKind::Name) {
      Symbol* s = g.Lookup(a.upper);
      if (s && s->kind == SymKind::Type) return s->type;
    }
    val = g.Expr(a);
    return val.IsError() ? TT::tError : val.type;
  }
};

// Exit, with the function's result as its optional argument: the result is
// stored, then the routine is left through every finally block on the way.
Operand ExitCall(SysCall& k) {
  Compiler::Impl& g = k.g;
  if (!k.NeedArgs(0, 1)) return Operand{};
  if (k.args.size() == 1) {
    if (g.curResultType < 0) {
      g.Error(k.args[0]->at, Msg::InvalidParamCount);
      return Operand{};
    }
    g.ExprTo(*k.args[0], g.curResultType, g.cur->resultSlot);
  }
  g.JumpOut(0, g.exitJumps);
  return Operand{TT::tVoid, false, {}, -1};
}

// Break and Continue: out of the innermost loop, or to its next turn, through
// the finally blocks opened inside it.
Operand LoopJump(SysCall& k) {
  Compiler::Impl& g = k.g;
  if (!k.NeedArgs(0, 0)) return Operand{};
  if (g.loops.empty()) {
    g.Error(k.callee.at, Msg::NotInsideLoop);
    return Operand{};
  }
  auto& l = g.loops.back();
  g.JumpOut(l.tryDepth, k.id == Intrinsic::Break ? l.breaks : l.continues);
  return Operand{TT::tVoid, false, {}, -1};
}

// Length of a string, character, static, dynamic or open array; a constant or
// a static array's length folds.
Operand LengthCall(SysCall& k) {
  Compiler::Impl& g = k.g;
  Operand o;
  if (!k.OneArg(o)) return Operand{};
  const TypeInfo& t = g.T(o.type);
  if (o.isConst && (t.kind == TypeKind::AStr || t.kind == TypeKind::WStr)) {
    return k.IntConst(t.kind == TypeKind::WStr ? int64_t(WideOfConstBytes(o.c.s).size()) : int64_t(o.c.s.size()));
  }
  if (t.kind == TypeKind::Char || t.kind == TypeKind::WChar) return k.IntConst(1);
  if (t.kind == TypeKind::SArray) return k.IntConst(t.Count());
  Operand r = k.Result(TT::tInteger);
  if (t.kind == TypeKind::AStr) g.Emit(Op::LENS, r.reg, g.ToReg(o));
  else if (t.kind == TypeKind::WStr) g.Emit(Op::LENW, r.reg, g.ToReg(o));
  else if (t.kind == TypeKind::DArray || t.kind == TypeKind::OpenArray) g.Emit(Op::LENA, r.reg, g.ToReg(o));
  else {
    return k.Mismatch(0);
  }
  return r;
}

// SetLength of a string or dynamic array variable, changed in place.
Operand SetLengthCall(SysCall& k) {
  Compiler::Impl& g = k.g;
  if (!k.NeedArgs(2, 2)) return Operand{};
  Place p;
  if (!g.VariableArg(*k.args[0], p)) return Operand{};
  const TypeInfo& t = g.T(p.type);
  Op op = t.kind == TypeKind::AStr ? Op::SETLENS : t.kind == TypeKind::WStr ? Op::SETLENW
          : t.kind == TypeKind::DArray ? Op::SETLENA : Op::NOP;
  if (op == Op::NOP) {
    return k.Mismatch(0);
  }
  int32_t n = g.ExprTo(*k.args[1], TT::tInt64);
  int32_t ref = g.PlaceRef(p);
  g.Emit(op, ref, n);
  return Operand{TT::tVoid, false, {}, -1};
}

// Copy: a dynamic or open array copies its elements into a new dynamic array;
// anything else is a string, copied by the library routine of its width.
Operand CopyCall(SysCall& k) {
  Compiler::Impl& g = k.g;
  if (!k.NeedArgs(2, 3)) return Operand{};
  TypeKind kind = g.TypeOf(*k.args[0]).kind;
  if (kind == TypeKind::DArray || kind == TypeKind::OpenArray) {
    Operand srcOp = g.Expr(*k.args[0]);
    if (srcOp.IsError()) return srcOp;
    // Scalars only: compiling the other arguments may add types and move
    // the table.
    TypeKind srcKind = g.T(srcOp.type).kind;
    int32_t elem = g.T(srcOp.type).base;
    if (srcKind != TypeKind::DArray && srcKind != TypeKind::OpenArray) {
      return k.Mismatch(0);
    }
    int32_t src = g.ToReg(srcOp);
    int32_t from = g.ExprTo(*k.args[1], TT::tInt64);
    int32_t n;
    if (k.args.size() == 3) {
      n = g.ExprTo(*k.args[2], TT::tInt64);
    } else {
      n = g.NewTemp(TT::tInt64);
      g.Emit(Op::LOADI, n, INT32_MAX, 0);
    }
    int32_t rt = srcOp.type;
    if (srcKind == TypeKind::OpenArray) {
      TypeInfo d;
      d.kind = TypeKind::DArray;
      d.base = elem;
      rt = g.types.Add(d);
    }
    Operand r = k.Result(rt);
    g.Emit(Op::ACOPY, r.reg, src, from);
    g.Emit(Op::EXT, n);
    return r;
  }
  bool wide = kind == TypeKind::WStr || kind == TypeKind::WChar;
  std::vector<const script::Expr*> a = k.args;
  script::Expr maxLen;
  maxLen.kind = ExprKind::Int;
  maxLen.ival = INT32_MAX;
  maxLen.at = k.callee.at;
  if (a.size() == 2) a.push_back(&maxLen);
  return k.CallNative(wide ? "__COPYW" : "__COPYS", a);
}

// Pos: in wide strings when either argument is wide.
Operand PosCall(SysCall& k) {
  Compiler::Impl& g = k.g;
  if (!k.NeedArgs(2, 2)) return Operand{};
  bool wide = false;
  for (auto* a : k.args) {
    TypeKind kind = g.TypeOf(*a).kind;
    if (kind == TypeKind::WStr || kind == TypeKind::WChar) wide = true;
  }
  return k.CallNative(wide ? "__POSW" : "__POSS", k.args);
}

// Delete and Insert on a string variable, through the library routine of its
// width.
Operand DeleteInsertCall(SysCall& k) {
  Compiler::Impl& g = k.g;
  if (!k.NeedArgs(3, 3)) return Operand{};
  const script::Expr* target = k.id == Intrinsic::Delete ? k.args[0] : k.args[1];
  Place p;
  if (!g.VariableArg(*target, p)) return Operand{};
  TypeKind kind = g.T(p.type).kind;
  if (kind != TypeKind::AStr && kind != TypeKind::WStr) {
    g.Error(target->at, Msg::TypeMismatch);
    return Operand{};
  }
  bool wide = kind == TypeKind::WStr;
  if (k.id == Intrinsic::Delete) return k.CallNative(wide ? "__DELETEW" : "__DELETES", k.args);
  return k.CallNative(wide ? "__INSERTW" : "__INSERTS", k.args);
}

// Inc and Dec of an ordinal variable, wrapped to its type; an Integer
// register with a constant step is one instruction.
Operand IncDecCall(SysCall& k) {
  Compiler::Impl& g = k.g;
  if (!k.NeedArgs(1, 2)) return Operand{};
  Place p;
  if (!g.VariableArg(*k.args[0], p)) return Operand{};
  if (!g.T(p.type).IsOrdinal()) {
    g.Error(k.args[0]->at, Msg::OrdinalExpected);
    return Operand{};
  }
  int kind = g.NarrowKind(p.type);
  Operand step;
  if (k.args.size() == 2) {
    step = g.Convert(g.Expr(*k.args[1]), TT::tInt64, k.args[1]->at);
    if (step.IsError()) return step;
  } else {
    step = k.IntConst(1, TT::tInt64);
  }
  bool dec = k.id == Intrinsic::Dec;
  if (p.kind == Place::Reg && kind == 5 && step.isConst && step.c.i >= INT32_MIN + 1 && step.c.i <= INT32_MAX) {
    g.Emit(Op::ADDIK, p.idx, p.idx, int32_t(dec ? -step.c.i : step.c.i));
    return Operand{TT::tVoid, false, {}, -1};
  }
  int32_t n = g.ToReg(step);
  Operand v = g.LoadPlace(p);
  int32_t t = p.kind == Place::Reg ? p.idx : g.NewTemp(p.type);
  g.Emit(dec ? Op::SUBI64 : Op::ADDI64, t, v.reg, n);
  if (kind) g.Emit(Op::NARROW, t, t, 0, uint16_t(kind));
  if (p.kind != Place::Reg) g.StorePlace(p, t);
  return Operand{TT::tVoid, false, {}, -1};
}

// Succ and Pred of an ordinal, wrapped to its type; a constant folds.
Operand SuccPredCall(SysCall& k) {
  Compiler::Impl& g = k.g;
  Operand o;
  if (!k.OneArg(o)) return Operand{};
  if (!g.T(o.type).IsOrdinal()) {
    g.Error(k.args[0]->at, Msg::OrdinalExpected);
    return Operand{};
  }
  int delta = k.id == Intrinsic::Succ ? 1 : -1;
  int kind = g.NarrowKind(o.type);
  if (o.isConst) {
    o.c.i = NarrowValue(o.c.i + delta, kind);
    if (g.T(o.type).kind == TypeKind::Char) o.c.s = std::string(1, char(o.c.i));
    return o;
  }
  int32_t one = g.NewTemp(TT::tInt64);
  g.Emit(Op::LOADI, one, delta, delta < 0 ? -1 : 0);
  Operand r = k.Result(o.type);
  g.Emit(Op::ADDI64, r.reg, o.reg, one);
  if (kind) g.Emit(Op::NARROW, r.reg, r.reg, 0, uint16_t(kind));
  return r;
}

// Ord: the ordinal's value as an integer wide enough to hold it.
Operand OrdCall(SysCall& k) {
  Compiler::Impl& g = k.g;
  Operand o;
  if (!k.OneArg(o)) return Operand{};
  const TypeInfo& t = g.T(o.type);
  if (!t.IsOrdinal()) {
    g.Error(k.args[0]->at, Msg::OrdinalExpected);
    return Operand{};
  }
  int32_t rt = (t.kind == TypeKind::Integer && t.bits == 64) ? TT::tInt64
               : (t.kind == TypeKind::Integer && t.bits == 32 && !t.isSigned) ? TT::tCardinal : TT::tInteger;
  o.type = rt;
  return o;
}

// Chr: an integer cast to Char.
Operand ChrCall(SysCall& k) {
  Compiler::Impl& g = k.g;
  Operand o;
  if (!k.OneArg(o)) return Operand{};
  if (g.T(o.type).kind != TypeKind::Integer) {
    return k.Mismatch(0);
  }
  return g.Convert(o, TT::tChar, k.args[0]->at, true);
}

// Low and High of an ordinal type, a static array (constants), a string or a
// dynamic or open array (from its length at run time).
Operand LowHighCall(SysCall& k) {
  Compiler::Impl& g = k.g;
  if (!k.NeedArgs(1, 1)) return Operand{};
  Operand val;
  int32_t t = k.TypeArg(*k.args[0], val);
  if (t == TT::tError) return Operand{};
  const TypeInfo& ti = g.T(t);
  bool low = k.id == Intrinsic::Low;
  if (ti.IsOrdinal()) {
    ConstVal c;
    c.i = low ? ti.low : ti.high;
    if (ti.kind == TypeKind::Char) c.s = std::string(1, char(c.i));
    return g.ConstOperand(t, c);
  }
  if (ti.kind == TypeKind::SArray) {
    int32_t it = ti.index >= 0 ? ti.index : TT::tInteger;
    if (g.T(it).kind == TypeKind::Integer) it = TT::tInteger;
    ConstVal c;
    c.i = low ? ti.low : ti.high;
    if (g.T(it).kind == TypeKind::Char) c.s = std::string(1, char(c.i));
    return g.ConstOperand(it, c);
  }
  if (ti.kind == TypeKind::DArray || ti.kind == TypeKind::OpenArray || ti.IsString()) {
    bool str = ti.IsString();
    if (low) return k.IntConst(str ? 1 : 0);
    if (val.type == TT::tError || (val.type == 0 && !val.isConst && val.reg < 0)) {
      return k.Mismatch(0);
    }
    Operand r = k.Result(TT::tInteger);
    g.Emit(str ? (ti.kind == TypeKind::WStr ? Op::LENW : Op::LENS) : Op::LENA, r.reg, g.ToReg(val));
    if (!str) g.Emit(Op::ADDIK, r.reg, r.reg, -1);
    return r;
  }
  return k.Mismatch(0);
}

// SizeOf a type or of an expression's type; the expression itself is not
// evaluated.
Operand SizeOfCall(SysCall& k) {
  Compiler::Impl& g = k.g;
  if (!k.NeedArgs(1, 1)) return Operand{};
  // The operand is not evaluated: its type comes from the typing step.
  int32_t t = TT::tError;
  if (k.args[0]->kind == ExprKind::Name) {
    Symbol* s = g.Lookup(k.args[0]->upper);
    if (s && s->kind == SymKind::Type) t = s->type;
  }
  if (t == TT::tError) {
    const Typed& ty = g.TypeOf(*k.args[0]);
    if (ty.isConst && ty.type < 0) {
      // A constant's width follows its value; folding it makes no code.
      Operand o = g.Expr(*k.args[0]);
      if (o.IsError()) return o;
      t = o.type;
    } else if (ty.IsError() || ty.type < 0) {
      // Compiled aside, in a scratch routine with its own temporaries,
      // to report its fault or settle its type; no code of it stays.
      RoutineInfo scratch;
      RoutineInfo* saved = g.cur;
      auto savedPools = std::move(g.tempPools);
      auto savedInUse = std::move(g.tempsInUse);
      g.tempPools.clear();
      g.tempsInUse.clear();
      g.cur = &scratch;
      Operand o = g.Expr(*k.args[0]);
      g.cur = saved;
      g.tempPools = std::move(savedPools);
      g.tempsInUse = std::move(savedInUse);
      if (o.IsError()) return o;
      t = o.type;
    } else {
      t = ty.type;
    }
  }
  return k.IntConst(g.types.SizeOf(t));
}

// Assigned: a routine, object or dynamic array that is not nil (an empty
// array is nil).
Operand AssignedCall(SysCall& k) {
  Compiler::Impl& g = k.g;
  Operand o;
  if (!k.OneArg(o)) return Operand{};
  TypeKind kind = g.T(o.type).kind;
  Operand r = k.Result(TT::tBoolean);
  if (kind == TypeKind::Proc || kind == TypeKind::Class) {
    g.Emit(Op::ISNIL, r.reg, g.ToReg(o));
    g.Emit(Op::NOTB, r.reg, r.reg);
  } else if (kind == TypeKind::DArray) {
    int32_t n = g.NewTemp(TT::tInteger);
    g.Emit(Op::LENA, n, g.ToReg(o));
    g.Emit(Op::ISNIL, r.reg, n);
    g.Emit(Op::NOTB, r.reg, r.reg);
  } else {
    return k.Mismatch(0);
  }
  return r;
}

// Abs of an integer (in 64 bits when the type needs them), a Currency, a
// float or a Variant (as a Double).
Operand AbsCall(SysCall& k) {
  Compiler::Impl& g = k.g;
  if (!k.NeedArgs(1, 1)) return Operand{};
  // |x| of a Double register: a copy negated when below zero.
  auto absFloat = [&](int32_t fr) {
    Operand r = k.Result(TT::tDouble);
    g.MoveReg(r.reg, fr, TT::tDouble);
    int32_t zero = g.NewTemp(TT::tDouble);
    g.Emit(Op::LOADF, zero, g.FloatConst(0.0));
    int32_t c = g.NewTemp(TT::tBoolean);
    g.Emit(Op::LTF, c, r.reg, zero);
    int32_t skip = g.Emit(Op::JF, 0, c);
    g.Emit(Op::NEGF, r.reg, r.reg);
    g.PatchTo(skip, g.Here());
    return r;
  };
  Operand o = g.Expr(*k.args[0]);
  if (o.IsError()) return o;
  const TypeInfo& t = g.T(o.type);
  if (t.kind == TypeKind::Integer) {
    if (o.isConst) {
      o.c.i = o.c.i < 0 ? -o.c.i : o.c.i;
      return o;
    }
    bool is64 = t.bits == 64 || (t.bits == 32 && !t.isSigned);
    int32_t type = is64 ? TT::tInt64 : TT::tInteger;
    Operand r = k.Result(type);
    g.MoveReg(r.reg, o.reg, type);
    int32_t zero = g.NewTemp(TT::tInteger);
    g.Emit(Op::LOADI, zero, 0, 0);
    int32_t skip = g.Emit(Op::JGEI, 0, r.reg, zero);
    g.Emit(is64 ? Op::NEGI64 : Op::NEGI32, r.reg, r.reg);
    g.PatchTo(skip, g.Here());
    return r;
  }
  if (t.kind == TypeKind::Float && t.fkind == FloatKind::Currency) {
    if (o.isConst) {
      if (o.c.i < 0 && !CurrencyNeg(o.c.i, o.c.i)) {
        g.Error(k.args[0]->at, Msg::RangeError);
        return Operand{};
      }
      o.c.d = o.c.d < 0 ? -o.c.d : o.c.d;
      return o;
    }
    Operand r = k.Result(o.type);
    g.MoveReg(r.reg, o.reg, o.type);
    int32_t zero = g.NewTemp(TT::tInteger);
    g.Emit(Op::LOADI, zero, 0, 0);
    int32_t skip = g.Emit(Op::JGEI, 0, r.reg, zero);
    g.Emit(Op::NEGC, r.reg, r.reg);
    g.PatchTo(skip, g.Here());
    return r;
  }
  if (t.kind == TypeKind::Float) {
    if (o.isConst) {
      o.c.d = o.c.d < 0 ? -o.c.d : o.c.d;
      if (!o.c.s.empty() && o.c.s[0] == '-') o.c.s.erase(0, 1);
      return o;
    }
    return absFloat(o.reg);
  }
  if (t.kind == TypeKind::Variant) return absFloat(g.ToReg(g.Convert(o, TT::tDouble, k.args[0]->at)));
  return k.Mismatch(0);
}

// Include(S, E) and Exclude(S, E): S changed in place.
Operand IncludeExcludeCall(SysCall& k) {
  Compiler::Impl& g = k.g;
  // Include(S, E) / Exclude(S, E): S changed in place.
  if (!k.NeedArgs(2, 2)) return Operand{};
  Place p;
  if (!g.VariableArg(*k.args[0], p)) return Operand{};
  if (g.T(p.type).kind != TypeKind::Set) {
    return k.Mismatch(0);
  }
  Operand el = g.Expr(*k.args[1]);
  if (el.IsError()) return el;
  if (!g.SetMemberFits(p.type, el.type)) {
    return k.Mismatch(1);
  }
  int32_t member = g.ToReg(g.Convert(el, TT::tInt64, k.args[1]->at, true));
  int32_t set = p.kind == Place::Reg ? p.idx : g.LoadPlace(p).reg;
  if (k.id == Intrinsic::Include) {
    g.Emit(Op::SETINCL, set, member);
  } else {
    int32_t one = g.NewTemp(p.type);
    g.Emit(Op::SETNEW, one);
    g.Emit(Op::SETINCL, one, member);
    g.Emit(Op::SETDIFF, set, set, one);
  }
  if (p.kind != Place::Reg) g.StorePlace(p, set);
  return Operand{TT::tVoid, false, {}, -1};
}

// IntToHex: an Int64 (or Cardinal) is written in 64 bits, anything narrower
// in 32: IntToHex(-1, 1) is 'FFFFFFFF' for an Integer.
Operand IntToHexCall(SysCall& k) {
  Compiler::Impl& g = k.g;
  // An Int64 (or Cardinal) is written in 64 bits, anything narrower in
  // 32: IntToHex(-1, 1) is 'FFFFFFFF' for an Integer.
  if (!k.NeedArgs(2, 2)) return Operand{};
  Typed t = g.TypeOf(*k.args[0]);
  bool wide = t.kind == TypeKind::Integer &&
              (t.type < 0 || g.T(t.type).bits == 64 || (g.T(t.type).bits == 32 && !g.T(t.type).isSigned));
  return k.CallNative(wide ? "__INTTOHEX64" : "__INTTOHEX32", k.args);
}

// Odd of an integer; a constant folds.
Operand OddCall(SysCall& k) {
  Compiler::Impl& g = k.g;
  Operand o;
  if (!k.OneArg(o)) return Operand{};
  if (g.T(o.type).kind != TypeKind::Integer) {
    return k.Mismatch(0);
  }
  if (o.isConst) return k.IntConst(o.c.i & 1, TT::tBoolean);
  int32_t one = g.NewTemp(TT::tInteger);
  g.Emit(Op::LOADI, one, 1, 0);
  Operand r = k.Result(TT::tBoolean);
  g.Emit(Op::ANDI, r.reg, o.reg, one);
  return r;
}

}  // namespace

Operand Compiler::Impl::IntrinsicCall(Intrinsic id, const script::Expr& e, int32_t dest, bool statement) {
  SysCall k{*this, id, e.kind == ExprKind::Call ? *e.kids[0] : e, {}, dest, statement};
  if (e.kind == ExprKind::Call)
    for (size_t i = 1; i < e.kids.size(); ++i) k.args.push_back(e.kids[i].get());
  switch (id) {
    case Intrinsic::Exit: return ExitCall(k);
    case Intrinsic::Break:
    case Intrinsic::Continue: return LoopJump(k);
    case Intrinsic::Length: return LengthCall(k);
    case Intrinsic::SetLength: return SetLengthCall(k);
    case Intrinsic::Copy: return CopyCall(k);
    case Intrinsic::Pos: return PosCall(k);
    case Intrinsic::Delete:
    case Intrinsic::Insert: return DeleteInsertCall(k);
    case Intrinsic::Inc:
    case Intrinsic::Dec: return IncDecCall(k);
    case Intrinsic::Succ:
    case Intrinsic::Pred: return SuccPredCall(k);
    case Intrinsic::Ord: return OrdCall(k);
    case Intrinsic::Chr: return ChrCall(k);
    case Intrinsic::Low:
    case Intrinsic::High: return LowHighCall(k);
    case Intrinsic::SizeOf: return SizeOfCall(k);
    case Intrinsic::Assigned: return AssignedCall(k);
    case Intrinsic::Abs: return AbsCall(k);
    case Intrinsic::Include:
    case Intrinsic::Exclude: return IncludeExcludeCall(k);
    case Intrinsic::IntToHex: return IntToHexCall(k);
    case Intrinsic::Odd: return OddCall(k);
  }
  return Operand{};
}

bool Compiler::Impl::VariableArg(const script::Expr& e, Place& out) {
  if (ReadOnlyPlace(e)) {
    Error(e.at, Msg::ConstVarArg);
    return false;
  }
  int errs = errorCount;
  if (!LValue(e, out, false)) {
    if (errorCount == errs) Error(e.at, Msg::VariableExpected);
    return false;
  }
  return out.type != TT::tError;
}

}  // namespace script

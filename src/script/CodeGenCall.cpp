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

Operand Compiler::Impl::IntrinsicCall(Intrinsic id, const script::Expr& e, int32_t dest, bool statement) {
  const script::Expr& callee = e.kind == ExprKind::Call ? *e.kids[0] : e;
  std::vector<const script::Expr*> args;
  if (e.kind == ExprKind::Call)
    for (size_t k = 1; k < e.kids.size(); ++k) args.push_back(e.kids[k].get());
  auto needArgs = [&](size_t lo, size_t hi) {
    if (args.size() < lo || args.size() > hi) {
      Error(callee.at, Msg::InvalidParamCount);
      return false;
    }
    return true;
  };
  auto result = [&](int32_t type) {
    Operand o;
    o.type = type;
    o.reg = (dest >= 0 && cur->slots[size_t(dest)].type == type) ? dest : NewTemp(type);
    return o;
  };
  auto intConst = [&](int64_t v, int32_t type = TT::tInteger) {
    ConstVal c;
    c.i = v;
    return ConstOperand(type, c);
  };
  auto callNative = [&](const char* name, const std::vector<const script::Expr*>& a) {
    Symbol* s = Lookup(name);
    if (!s || s->kind != SymKind::Native) {
      Error(callee.at, Msg::UnknownIdentifier, name);
      return Operand{};
    }
    return CallRoutine(callee.at, a, s->type, Op::CALLN, NativeImportIndex(s->index), dest, statement);
  };
  // The type of an argument that may also be a type name (Low, High, SizeOf).
  auto typeArg = [&](const script::Expr& a, Operand& val) -> int32_t {
    if (a.kind == ExprKind::Name) {
      Symbol* s = Lookup(a.upper);
      if (s && s->kind == SymKind::Type) return s->type;
    }
    val = Expr(a);
    return val.IsError() ? TT::tError : val.type;
  };
  switch (id) {
    case Intrinsic::Exit: {
      if (!needArgs(0, 1)) return Operand{};
      if (args.size() == 1) {
        if (curResultType < 0) {
          Error(args[0]->at, Msg::InvalidParamCount);
          return Operand{};
        }
        ExprTo(*args[0], curResultType, cur->resultSlot);
      }
      JumpOut(0, exitJumps);
      return Operand{TT::tVoid, false, {}, -1};
    }
    case Intrinsic::Break:
    case Intrinsic::Continue: {
      if (!needArgs(0, 0)) return Operand{};
      if (loops.empty()) {
        Error(callee.at, Msg::NotInsideLoop);
        return Operand{};
      }
      auto& l = loops.back();
      JumpOut(l.tryDepth, id == Intrinsic::Break ? l.breaks : l.continues);
      return Operand{TT::tVoid, false, {}, -1};
    }
    case Intrinsic::Length: {
      if (!needArgs(1, 1)) return Operand{};
      Operand o = Expr(*args[0]);
      if (o.IsError()) return o;
      const TypeInfo& t = T(o.type);
      if (o.isConst && (t.kind == TypeKind::AStr || t.kind == TypeKind::WStr)) {
        return intConst(t.kind == TypeKind::WStr ? int64_t(rtl::Utf8ToUtf16(o.c.s).size()) : int64_t(o.c.s.size()));
      }
      if (t.kind == TypeKind::Char || t.kind == TypeKind::WChar) return intConst(1);
      if (t.kind == TypeKind::SArray) return intConst(t.Count());
      Operand r = result(TT::tInteger);
      if (t.kind == TypeKind::AStr) Emit(Op::LENS, r.reg, ToReg(o));
      else if (t.kind == TypeKind::WStr) Emit(Op::LENW, r.reg, ToReg(o));
      else if (t.kind == TypeKind::DArray || t.kind == TypeKind::OpenArray) Emit(Op::LENA, r.reg, ToReg(o));
      else {
        Error(args[0]->at, Msg::TypeMismatch);
        return Operand{};
      }
      return r;
    }
    case Intrinsic::SetLength: {
      if (!needArgs(2, 2)) return Operand{};
      Place p;
      if (!VariableArg(*args[0], p)) return Operand{};
      const TypeInfo& t = T(p.type);
      Op op = t.kind == TypeKind::AStr ? Op::SETLENS : t.kind == TypeKind::WStr ? Op::SETLENW
              : t.kind == TypeKind::DArray ? Op::SETLENA : Op::NOP;
      if (op == Op::NOP) {
        Error(args[0]->at, Msg::TypeMismatch);
        return Operand{};
      }
      int32_t n = ExprTo(*args[1], TT::tInt64);
      int32_t ref = PlaceRef(p);
      Emit(op, ref, n);
      return Operand{TT::tVoid, false, {}, -1};
    }
    case Intrinsic::Copy: {
      if (!needArgs(2, 3)) return Operand{};
      // A dynamic or open array copies its elements; anything else is a
      // string (and is checked as one).
      TypeKind k = TypeOf(*args[0]).kind;
      if (k == TypeKind::DArray || k == TypeKind::OpenArray) {
        Operand srcOp = Expr(*args[0]);
        if (srcOp.IsError()) return srcOp;
        const TypeInfo& t = T(srcOp.type);
        if (t.kind != TypeKind::DArray && t.kind != TypeKind::OpenArray) {
          Error(args[0]->at, Msg::TypeMismatch);
          return Operand{};
        }
        int32_t src = ToReg(srcOp);
        int32_t from = ExprTo(*args[1], TT::tInt64);
        int32_t n;
        if (args.size() == 3) {
          n = ExprTo(*args[2], TT::tInt64);
        } else {
          n = NewTemp(TT::tInt64);
          Emit(Op::LOADI, n, INT32_MAX, 0);
        }
        int32_t rt = srcOp.type;
        if (t.kind == TypeKind::OpenArray) {
          TypeInfo d;
          d.kind = TypeKind::DArray;
          d.base = t.base;
          rt = types.Add(d);
        }
        Operand r = result(rt);
        Emit(Op::ACOPY, r.reg, src, from);
        Emit(Op::EXT, n);
        return r;
      }
      bool wide = k == TypeKind::WStr || k == TypeKind::WChar;
      std::vector<const script::Expr*> a = args;
      script::Expr maxLen;
      maxLen.kind = ExprKind::Int;
      maxLen.ival = INT32_MAX;
      maxLen.at = callee.at;
      if (a.size() == 2) a.push_back(&maxLen);
      return callNative(wide ? "__COPYW" : "__COPYS", a);
    }
    case Intrinsic::Pos: {
      if (!needArgs(2, 2)) return Operand{};
      bool wide = false;
      for (auto* a : args) {
        TypeKind k = TypeOf(*a).kind;
        if (k == TypeKind::WStr || k == TypeKind::WChar) wide = true;
      }
      return callNative(wide ? "__POSW" : "__POSS", args);
    }
    case Intrinsic::Delete:
    case Intrinsic::Insert: {
      if (!needArgs(3, 3)) return Operand{};
      const script::Expr* target = id == Intrinsic::Delete ? args[0] : args[1];
      Place p;
      if (!VariableArg(*target, p)) return Operand{};
      TypeKind k = T(p.type).kind;
      if (k != TypeKind::AStr && k != TypeKind::WStr) {
        Error(target->at, Msg::TypeMismatch);
        return Operand{};
      }
      bool wide = k == TypeKind::WStr;
      if (id == Intrinsic::Delete) return callNative(wide ? "__DELETEW" : "__DELETES", args);
      return callNative(wide ? "__INSERTW" : "__INSERTS", args);
    }
    case Intrinsic::Inc:
    case Intrinsic::Dec: {
      if (!needArgs(1, 2)) return Operand{};
      Place p;
      if (!VariableArg(*args[0], p)) return Operand{};
      if (!T(p.type).IsOrdinal()) {
        Error(args[0]->at, Msg::OrdinalExpected);
        return Operand{};
      }
      int kind = NarrowKind(p.type);
      Operand step;
      if (args.size() == 2) {
        step = Convert(Expr(*args[1]), TT::tInt64, args[1]->at);
        if (step.IsError()) return step;
      } else {
        step = intConst(1, TT::tInt64);
      }
      bool dec = id == Intrinsic::Dec;
      if (p.kind == Place::Reg && kind == 5 && step.isConst && step.c.i >= INT32_MIN + 1 && step.c.i <= INT32_MAX) {
        Emit(Op::ADDIK, p.idx, p.idx, int32_t(dec ? -step.c.i : step.c.i));
        return Operand{TT::tVoid, false, {}, -1};
      }
      int32_t n = ToReg(step);
      Operand v = LoadPlace(p);
      int32_t t = p.kind == Place::Reg ? p.idx : NewTemp(p.type);
      Emit(dec ? Op::SUBI64 : Op::ADDI64, t, v.reg, n);
      if (kind) Emit(Op::NARROW, t, t, 0, uint16_t(kind));
      if (p.kind != Place::Reg) StorePlace(p, t);
      return Operand{TT::tVoid, false, {}, -1};
    }
    case Intrinsic::Succ:
    case Intrinsic::Pred: {
      if (!needArgs(1, 1)) return Operand{};
      Operand o = Expr(*args[0]);
      if (o.IsError()) return o;
      if (!T(o.type).IsOrdinal()) {
        Error(args[0]->at, Msg::OrdinalExpected);
        return Operand{};
      }
      int delta = id == Intrinsic::Succ ? 1 : -1;
      int kind = NarrowKind(o.type);
      if (o.isConst) {
        o.c.i = NarrowValue(o.c.i + delta, kind);
        if (T(o.type).kind == TypeKind::Char) o.c.s = std::string(1, char(o.c.i));
        if (T(o.type).kind == TypeKind::Integer && T(o.type).bits == 32 && T(o.type).isSigned && kind == 5)
          o.c.i = o.c.i;
        return o;
      }
      int32_t one = NewTemp(TT::tInt64);
      Emit(Op::LOADI, one, delta, delta < 0 ? -1 : 0);
      Operand r = result(o.type);
      Emit(Op::ADDI64, r.reg, o.reg, one);
      if (kind) Emit(Op::NARROW, r.reg, r.reg, 0, uint16_t(kind));
      return r;
    }
    case Intrinsic::Ord: {
      if (!needArgs(1, 1)) return Operand{};
      Operand o = Expr(*args[0]);
      if (o.IsError()) return o;
      const TypeInfo& t = T(o.type);
      if (!t.IsOrdinal()) {
        Error(args[0]->at, Msg::OrdinalExpected);
        return Operand{};
      }
      int32_t rt = (t.kind == TypeKind::Integer && t.bits == 64) ? TT::tInt64
                   : (t.kind == TypeKind::Integer && t.bits == 32 && !t.isSigned) ? TT::tCardinal : TT::tInteger;
      o.type = rt;
      return o;
    }
    case Intrinsic::Chr: {
      if (!needArgs(1, 1)) return Operand{};
      Operand o = Expr(*args[0]);
      if (o.IsError()) return o;
      if (T(o.type).kind != TypeKind::Integer) {
        Error(args[0]->at, Msg::TypeMismatch);
        return Operand{};
      }
      return Convert(o, TT::tChar, args[0]->at, true);
    }
    case Intrinsic::Low:
    case Intrinsic::High: {
      if (!needArgs(1, 1)) return Operand{};
      Operand val;
      int32_t t = typeArg(*args[0], val);
      if (t == TT::tError) return Operand{};
      const TypeInfo& ti = T(t);
      bool low = id == Intrinsic::Low;
      if (ti.IsOrdinal()) {
        ConstVal c;
        c.i = low ? ti.low : ti.high;
        if (ti.kind == TypeKind::Char) c.s = std::string(1, char(c.i));
        return ConstOperand(t, c);
      }
      if (ti.kind == TypeKind::SArray) {
        int32_t it = ti.index >= 0 ? ti.index : TT::tInteger;
        if (T(it).kind == TypeKind::Integer) it = TT::tInteger;
        ConstVal c;
        c.i = low ? ti.low : ti.high;
        if (T(it).kind == TypeKind::Char) c.s = std::string(1, char(c.i));
        return ConstOperand(it, c);
      }
      if (ti.kind == TypeKind::DArray || ti.kind == TypeKind::OpenArray || ti.IsString()) {
        bool str = ti.IsString();
        if (low) return intConst(str ? 1 : 0);
        if (val.type == TT::tError || (val.type == 0 && !val.isConst && val.reg < 0)) {
          Error(args[0]->at, Msg::TypeMismatch);
          return Operand{};
        }
        Operand r = result(TT::tInteger);
        Emit(str ? (ti.kind == TypeKind::WStr ? Op::LENW : Op::LENS) : Op::LENA, r.reg, ToReg(val));
        if (!str) Emit(Op::ADDIK, r.reg, r.reg, -1);
        return r;
      }
      Error(args[0]->at, Msg::TypeMismatch);
      return Operand{};
    }
    case Intrinsic::SizeOf: {
      if (!needArgs(1, 1)) return Operand{};
      // The operand is not evaluated: its type comes from the typing step.
      int32_t t = TT::tError;
      if (args[0]->kind == ExprKind::Name) {
        Symbol* s = Lookup(args[0]->upper);
        if (s && s->kind == SymKind::Type) t = s->type;
      }
      if (t == TT::tError) {
        const Typed& ty = TypeOf(*args[0]);
        if (ty.isConst && ty.type < 0) {
          // A constant's width follows its value; folding it makes no code.
          Operand o = Expr(*args[0]);
          if (o.IsError()) return o;
          t = o.type;
        } else if (ty.IsError() || ty.type < 0) {
          // Compiled aside, in a scratch routine with its own temporaries,
          // to report its fault or settle its type; no code of it stays.
          RoutineInfo scratch;
          RoutineInfo* saved = cur;
          auto savedPools = std::move(tempPools);
          auto savedInUse = std::move(tempsInUse);
          tempPools.clear();
          tempsInUse.clear();
          cur = &scratch;
          Operand o = Expr(*args[0]);
          cur = saved;
          tempPools = std::move(savedPools);
          tempsInUse = std::move(savedInUse);
          if (o.IsError()) return o;
          t = o.type;
        } else {
          t = ty.type;
        }
      }
      return intConst(T(t).Size(types.All()));
    }
    case Intrinsic::Assigned: {
      if (!needArgs(1, 1)) return Operand{};
      Operand o = Expr(*args[0]);
      if (o.IsError()) return o;
      TypeKind k = T(o.type).kind;
      Operand r = result(TT::tBoolean);
      if (k == TypeKind::Proc || k == TypeKind::Class) {
        Emit(Op::ISNIL, r.reg, ToReg(o));
        Emit(Op::NOTB, r.reg, r.reg);
      } else if (k == TypeKind::DArray) {
        int32_t n = NewTemp(TT::tInteger);
        Emit(Op::LENA, n, ToReg(o));
        Emit(Op::ISNIL, r.reg, n);
        Emit(Op::NOTB, r.reg, r.reg);
      } else {
        Error(args[0]->at, Msg::TypeMismatch);
        return Operand{};
      }
      return r;
    }
    case Intrinsic::Abs: {
      if (!needArgs(1, 1)) return Operand{};
      // |x| of a Double register: a copy negated when below zero.
      auto absFloat = [&](int32_t fr) {
        Operand r = result(TT::tDouble);
        MoveReg(r.reg, fr, TT::tDouble);
        int32_t zero = NewTemp(TT::tDouble);
        Emit(Op::LOADF, zero, FloatConst(0.0));
        int32_t c = NewTemp(TT::tBoolean);
        Emit(Op::LTF, c, r.reg, zero);
        int32_t skip = Emit(Op::JF, 0, c);
        Emit(Op::NEGF, r.reg, r.reg);
        PatchTo(skip, Here());
        return r;
      };
      Operand o = Expr(*args[0]);
      if (o.IsError()) return o;
      const TypeInfo& t = T(o.type);
      if (t.kind == TypeKind::Integer) {
        if (o.isConst) {
          o.c.i = o.c.i < 0 ? -o.c.i : o.c.i;
          return o;
        }
        bool is64 = t.bits == 64 || (t.bits == 32 && !t.isSigned);
        int32_t type = is64 ? TT::tInt64 : TT::tInteger;
        Operand r = result(type);
        MoveReg(r.reg, o.reg, type);
        int32_t zero = NewTemp(TT::tInteger);
        Emit(Op::LOADI, zero, 0, 0);
        int32_t skip = Emit(Op::JGEI, 0, r.reg, zero);
        Emit(is64 ? Op::NEGI64 : Op::NEGI32, r.reg, r.reg);
        PatchTo(skip, Here());
        return r;
      }
      if (t.kind == TypeKind::Float && t.fkind == FloatKind::Currency) {
        if (o.isConst) {
          if (o.c.i < 0 && !CurrencyNeg(o.c.i, o.c.i)) {
            Error(args[0]->at, Msg::RangeError);
            return Operand{};
          }
          o.c.d = o.c.d < 0 ? -o.c.d : o.c.d;
          return o;
        }
        Operand r = result(o.type);
        MoveReg(r.reg, o.reg, o.type);
        int32_t zero = NewTemp(TT::tInteger);
        Emit(Op::LOADI, zero, 0, 0);
        int32_t skip = Emit(Op::JGEI, 0, r.reg, zero);
        Emit(Op::NEGC, r.reg, r.reg);
        PatchTo(skip, Here());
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
      if (t.kind == TypeKind::Variant) return absFloat(ToReg(Convert(o, TT::tDouble, args[0]->at)));
      Error(args[0]->at, Msg::TypeMismatch);
      return Operand{};
    }
    case Intrinsic::Include:
    case Intrinsic::Exclude: {
      // Include(S, E) / Exclude(S, E): S changed in place.
      if (!needArgs(2, 2)) return Operand{};
      Place p;
      if (!VariableArg(*args[0], p)) return Operand{};
      if (T(p.type).kind != TypeKind::Set) {
        Error(args[0]->at, Msg::TypeMismatch);
        return Operand{};
      }
      Operand el = Expr(*args[1]);
      if (el.IsError()) return el;
      if (!SetMemberFits(p.type, el.type)) {
        Error(args[1]->at, Msg::TypeMismatch);
        return Operand{};
      }
      int32_t member = ToReg(Convert(el, TT::tInt64, args[1]->at, true));
      int32_t set = p.kind == Place::Reg ? p.idx : LoadPlace(p).reg;
      if (id == Intrinsic::Include) {
        Emit(Op::SETINCL, set, member);
      } else {
        int32_t one = NewTemp(p.type);
        Emit(Op::SETNEW, one);
        Emit(Op::SETINCL, one, member);
        Emit(Op::SETDIFF, set, set, one);
      }
      if (p.kind != Place::Reg) StorePlace(p, set);
      return Operand{TT::tVoid, false, {}, -1};
    }
    case Intrinsic::IntToHex: {
      // An Int64 (or Cardinal) is written in 64 bits, anything narrower in
      // 32: IntToHex(-1, 1) is 'FFFFFFFF' for an Integer.
      if (!needArgs(2, 2)) return Operand{};
      Typed t = TypeOf(*args[0]);
      bool wide = t.kind == TypeKind::Integer &&
                  (t.type < 0 || T(t.type).bits == 64 || (T(t.type).bits == 32 && !T(t.type).isSigned));
      return callNative(wide ? "__INTTOHEX64" : "__INTTOHEX32", args);
    }
    case Intrinsic::Odd: {
      if (!needArgs(1, 1)) return Operand{};
      Operand o = Expr(*args[0]);
      if (o.IsError()) return o;
      if (T(o.type).kind != TypeKind::Integer) {
        Error(args[0]->at, Msg::TypeMismatch);
        return Operand{};
      }
      if (o.isConst) return intConst(o.c.i & 1, TT::tBoolean);
      int32_t one = NewTemp(TT::tInteger);
      Emit(Op::LOADI, one, 1, 0);
      Operand r = result(TT::tBoolean);
      Emit(Op::ANDI, r.reg, o.reg, one);
      return r;
    }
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

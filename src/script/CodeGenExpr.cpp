// Code generation for expressions: literals, names, unary operators,
// conditions (jumps), indexes, fields and constructors. Conversions are in
// CodeGenConvert.cpp, assignment targets in CodeGenPlace.cpp, binary
// operators in CodeGenBinary.cpp, calls and the inline system routines in
// CodeGenCall.cpp. Constant operands fold with the same arithmetic the
// executor uses.
#include "script/CompilerImpl.h"
#include "script/Currency.h"

#include "rtl/Text.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace script {

using TT = TypeTable;

namespace {

Op IntJumpOp(Tok op) {
  switch (op) {
    case Tok::Eq: return Op::JEQI;
    case Tok::Ne: return Op::JNEI;
    case Tok::Lt: return Op::JLTI;
    case Tok::Le: return Op::JLEI;
    case Tok::Gt: return Op::JGTI;
    default: return Op::JGEI;
  }
}

Op IntJumpKOp(Tok op) {
  switch (op) {
    case Tok::Eq: return Op::JEQIK;
    case Tok::Ne: return Op::JNEIK;
    case Tok::Lt: return Op::JLTIK;
    case Tok::Le: return Op::JLEIK;
    case Tok::Gt: return Op::JGTIK;
    default: return Op::JGEIK;
  }
}

// The comparison with its operands swapped: a < b is b > a.
Tok MirrorCmp(Tok op) {
  switch (op) {
    case Tok::Lt: return Tok::Gt;
    case Tok::Le: return Tok::Ge;
    case Tok::Gt: return Tok::Lt;
    case Tok::Ge: return Tok::Le;
    default: return op;
  }
}

Tok NegateCmp(Tok op) {
  switch (op) {
    case Tok::Eq: return Tok::Ne;
    case Tok::Ne: return Tok::Eq;
    case Tok::Lt: return Tok::Ge;
    case Tok::Le: return Tok::Gt;
    case Tok::Gt: return Tok::Le;
    default: return Tok::Lt;
  }
}

}  // namespace

// ---- expressions ------------------------------------------------------------------------------

namespace {

// Nested expressions recurse in the code generator (flat chains do not);
// the parser's nesting limit keeps them far below this, which is here so
// that no text can run the native stack out.
constexpr int kMaxExprDepth = 2000;

struct ExprDepth {
  int& d;
  explicit ExprDepth(int& depth) : d(depth) { ++d; }
  ~ExprDepth() { --d; }
};

}  // namespace

namespace {

// True when a number literal names a Currency value exactly: no digit below
// the ten-thousandths (judged from its text, so "1e-5" is not, and a few
// exact spellings such as "10e-5" are taken as inexact too).
bool ExactInCurrency(const script::Expr& lit) {
  if (lit.kind == ExprKind::Int) return true;
  const std::string& text = lit.name;
  size_t e = text.find_first_of("eE");
  std::string mantissa = text.substr(0, e);
  long exponent = e == std::string::npos ? 0 : std::strtol(text.c_str() + e + 1, nullptr, 10);
  size_t dot = mantissa.find('.');
  std::string fraction = dot == std::string::npos ? std::string() : mantissa.substr(dot + 1);
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  return long(fraction.size()) - exponent <= 4;
}

}  // namespace

// Two number literals where a Currency is expected (c := 0.0005 * 0.5), at
// least one of them a real, both exact in Currency: + - and * fold in
// Currency, rounding the exact result half to even once, as Delphi's
// Currency does, where a Double's binary digits could tip a tie either way.
// Division keeps the float fold (1.0 / 3.0 * 3.0 is 1), and so does a
// literal with digits Currency cannot hold (0.00005 * 3 is 0.0002).
bool Compiler::Impl::CurrencyLiteralPair(const script::Expr& e, int32_t expected) const {
  if (expected < 0 || T(expected).kind != TypeKind::Float || T(expected).fkind != FloatKind::Currency) return false;
  if (e.op != Tok::Plus && e.op != Tok::Minus && e.op != Tok::Star) return false;
  const script::Expr& l = *e.kids[0];
  const script::Expr& r = *e.kids[1];
  auto literal = [](const script::Expr& x) { return x.kind == ExprKind::Int || x.kind == ExprKind::Real; };
  if (!literal(l) || !literal(r) || (l.kind != ExprKind::Real && r.kind != ExprKind::Real)) return false;
  return ExactInCurrency(l) && ExactInCurrency(r);
}

Operand Compiler::Impl::Expr(const script::Expr& e, int32_t expected, int32_t dest) {
  ExprDepth depth(exprDepth);
  if (exprDepth > kMaxExprDepth) {
    Error(e.at, Msg::TooComplex);
    return Operand{};
  }
  switch (e.kind) {
    case ExprKind::Int: {
      ConstVal c;
      c.i = int64_t(e.ival);
      return ConstOperand(FitsClass(IC::I32, c.i) ? TT::tInteger : TT::tInt64, c);
    }
    case ExprKind::Real: {
      ConstVal c;
      c.d = e.rval;
      c.s = e.name;  // the literal's text, for an exact Currency
      return ConstOperand(TT::tDouble, c);
    }
    case ExprKind::Str: {
      ConstVal c;
      c.s = e.name;
      if (e.wide) {
        const std::u16string w = WideOfConstBytes(e.name);
        if (w.size() != 1) return ConstOperand(TT::tWideString, c);
        c.i = w[0];
        return ConstOperand(TT::tWideChar, c);
      }
      if (e.name.size() == 1) {
        c.i = uint8_t(e.name[0]);
        return ConstOperand(TT::tChar, c);
      }
      return ConstOperand(TT::tString, c);
    }
    case ExprKind::Nil: return ConstOperand(TT::tNil, ConstVal{});
    case ExprKind::Name: return NameExpr(e, dest);
    case ExprKind::Unary: return UnaryExpr(e, dest);
    case ExprKind::Binary:
      if (CurrencyLiteralPair(e, expected)) {
        // Each literal becomes Currency from its text, then they fold as Currency.
        Operand l = Convert(Expr(*e.kids[0]), expected, e.kids[0]->at);
        Operand r = Convert(Expr(*e.kids[1]), expected, e.kids[1]->at);
        return BinaryOp(e.op, l, r, e.at, e.kids[1]->at, dest);
      }
      return BinaryExpr(e, dest);
    case ExprKind::Call: return CallExpr(e, dest, false);
    case ExprKind::Index: return IndexExpr(e, dest);
    case ExprKind::Field: return FieldExpr(e, dest);
    case ExprKind::AddrOf: return AddrOfExpr(e, expected, dest);
    case ExprKind::SetCons:
      if (expected >= 0 && T(expected).kind == TypeKind::OpenArray) return ArrayConstructor(e, expected, dest);
      return SetConstructor(e, expected, dest);
    case ExprKind::Range: Error(e.at, Msg::SyntaxError); return Operand{};
  }
  return Operand{};
}

// @R of a routine: its value, of the procedural type expected when that
// has the same signature. @P of a procedural variable, field or element.
Operand Compiler::Impl::AddrOfExpr(const script::Expr& e, int32_t expected, int32_t dest) {
  const script::Expr& n = *e.kids[0];
  Symbol* s = n.kind == ExprKind::Name ? Lookup(n.upper) : nullptr;
  if (n.kind == ExprKind::Name && !s) {
    Error(n.at, Msg::UnknownIdentifier, n.name);
    return Operand{};
  }
  if (!s || s->kind != SymKind::Routine) {
    // `@P` of a procedural variable (or field or element) is the value
    // it holds, never a call: `@P <> nil` asks whether P is assigned.
    bool place = n.kind == ExprKind::Field || n.kind == ExprKind::Index ||
                 (s && s->kind == SymKind::Var && T(s->type).kind == TypeKind::Proc);
    if (!place) {
      Error(n.at, Msg::TypeMismatch);
      return Operand{};
    }
    Place p;
    int errs = errorCount;
    if (!LValue(n, p, false)) {
      if (errorCount == errs) Error(n.at, Msg::TypeMismatch);
      return Operand{};
    }
    if (p.type == TT::tError) return Operand{};
    if (T(p.type).kind != TypeKind::Proc) {
      Error(n.at, Msg::TypeMismatch);
      return Operand{};
    }
    return LoadPlace(p, dest);
  }
  int32_t type = s->type;
  if (expected >= 0 && T(expected).kind == TypeKind::Proc && SameSignature(expected, s->type)) type = expected;
  int32_t r = (dest >= 0 && cur->slots[size_t(dest)].type == type) ? dest : NewTemp(type);
  Emit(Op::LOADP, r, s->index);
  Operand o;
  o.type = type;
  o.reg = r;
  return o;
}

Operand Compiler::Impl::NameExpr(const script::Expr& e, int32_t dest) {
  Symbol* s = Lookup(e.upper);
  if (!s) {
    Error(e.at, Msg::UnknownIdentifier, e.name);
    return Operand{};
  }
  switch (s->kind) {
    case SymKind::Const:
      if (s->type == TT::tError) return Operand{};
      return ConstOperand(s->type, s->c);
    case SymKind::Var: {
      Place p;
      LValue(e, p, false);
      return LoadPlace(p, dest);
    }
    case SymKind::Routine:
    case SymKind::Native:
    case SymKind::Intrinsic: return CallExpr(e, dest, false);
    default: Error(e.at, Msg::TypeMismatch); return Operand{};
  }
}

Operand Compiler::Impl::UnaryExpr(const script::Expr& e, int32_t dest) {
  Operand o = Expr(*e.kids[0]);
  if (o.IsError()) return o;
  const TypeInfo& t = T(o.type);
  auto result = [&](Op op, int32_t type, int32_t src, uint16_t x = 0) {
    int32_t r = (dest >= 0 && cur->slots[size_t(dest)].type == type) ? dest : NewTemp(type);
    Emit(op, r, src, 0, x);
    Operand n;
    n.type = type;
    n.reg = r;
    return n;
  };
  if (e.op == Tok::Plus) {
    if (t.kind == TypeKind::Integer || t.kind == TypeKind::Float || t.kind == TypeKind::Variant) return o;
    Error(e.kids[0]->at, Msg::TypeMismatch);
    return Operand{};
  }
  if (e.op == Tok::Minus) {
    if (t.kind == TypeKind::Integer) {
      IC c = IntClassOf(t);
      if (o.isConst) {
        o.c.i = int64_t(0 - uint64_t(o.c.i));
        o.type = FitsClass(IC::I32, o.c.i) ? TT::tInteger : TT::tInt64;
        return o;
      }
      if (c == IC::I32) return result(Op::NEGI32, TT::tInteger, o.reg);
      return result(Op::NEGI64, TT::tInt64, o.reg);
    }
    if (t.kind == TypeKind::Float && t.fkind == FloatKind::Currency) {
      if (o.isConst) {
        if (!CurrencyNeg(o.c.i, o.c.i)) {
          Error(e.kids[0]->at, Msg::RangeError);
          return Operand{};
        }
        o.c.d = -o.c.d;
        return o;
      }
      return result(Op::NEGC, o.type, o.reg);
    }
    if (t.kind == TypeKind::Float) {
      if (o.isConst) {
        o.c.d = -o.c.d;
        if (!o.c.s.empty()) o.c.s = o.c.s[0] == '-' ? o.c.s.substr(1) : "-" + o.c.s;
        return o;
      }
      return result(Op::NEGF, TT::tDouble, o.reg);
    }
    if (t.kind == TypeKind::Variant) return result(Op::VNEG, TT::tVariant, ToReg(o));
    Error(e.kids[0]->at, Msg::TypeMismatch);
    return Operand{};
  }
  // not
  if (t.kind == TypeKind::Bool) {
    if (o.isConst) {
      o.c.i = o.c.i ? 0 : 1;
      return o;
    }
    return result(Op::NOTB, TT::tBoolean, o.reg);
  }
  if (t.kind == TypeKind::Integer) {
    IC c = IntClassOf(t);
    if (o.isConst) {
      o.c.i = Wrap(c == IC::I32 && !FitsClass(IC::I32, o.c.i) ? IC::I64 : c, ~o.c.i);
      return o;
    }
    int32_t ty = TypeOfClass(c);
    Operand n = result(Op::NOTI, ty, o.reg);
    if (c == IC::U32) Emit(Op::NARROW, n.reg, n.reg, 0, 6);
    return n;
  }
  if (t.kind == TypeKind::Variant) return result(Op::VNOT, TT::tVariant, ToReg(o));
  Error(e.kids[0]->at, Msg::TypeMismatch);
  return Operand{};
}

// A jump on an operand already evaluated: Variants are tested as Booleans,
// a constant jumps always or never.
void Compiler::Impl::JumpOnValue(Operand o, const script::Expr& e, bool jumpIf, std::vector<int32_t>& patches) {
  if (o.IsError()) return;
  if (T(o.type).kind == TypeKind::Variant) o = Convert(o, TT::tBoolean, e.at);
  if (o.IsError()) return;
  if (T(o.type).kind != TypeKind::Bool) {
    Error(e.at, Msg::TypeMismatch);
    return;
  }
  if (o.isConst) {
    if ((o.c.i != 0) == jumpIf) patches.push_back(Emit(Op::JMP));
    return;
  }
  patches.push_back(Emit(jumpIf ? Op::JT : Op::JF, 0, o.reg));
}

// The condition of an if, a loop or a short-circuit value: jumps (added to
// patches) taken when e is jumpIf. not swaps the sense, a chain of one
// and/or is walked in a loop, an ordinal comparison jumps directly.
void Compiler::Impl::CondJump(const script::Expr& e, bool jumpIf, std::vector<int32_t>& patches) {
  if (e.kind == ExprKind::Unary && e.op == Tok::kNot) {
    // Only a Boolean operand can be inverted by swapping the jump.
    const Typed& t = TypeOf(*e.kids[0]);
    if (t.kind == TypeKind::Bool && !t.isConst) {
      CondJump(*e.kids[0], !jumpIf, patches);
      return;
    }
  }
  if (IsShortCircuit(e)) {
    std::vector<const script::Expr*> terms;
    const script::Expr* p = &e;
    for (; p->kind == ExprKind::Binary && p->op == e.op && IsShortCircuit(*p); p = p->kids[0].get())
      terms.push_back(p->kids[1].get());
    terms.push_back(p);
    std::reverse(terms.begin(), terms.end());
    if ((e.op == Tok::kAnd) == jumpIf) {
      // and + jump when true / or + jump when false: every term must agree.
      std::vector<int32_t> skip;
      for (size_t k = 0; k + 1 < terms.size(); ++k) CondJump(*terms[k], !jumpIf, skip);
      CondJump(*terms.back(), jumpIf, patches);
      PatchHere(skip);
    } else {
      for (auto* t : terms) CondJump(*t, jumpIf, patches);
    }
    return;
  }
  if (e.kind == ExprKind::Binary && IsCompare(e.op)) {
    auto ordinalish = [](TypeKind k) { return k == TypeKind::Integer || k == TypeKind::Enum || k == TypeKind::Bool; };
    const Typed& tl = TypeOf(*e.kids[0]);
    const Typed& tr = TypeOf(*e.kids[1]);
    // Two enumerations compare only when they are one (BinaryOp refuses them).
    bool enumsDiffer = tl.kind == TypeKind::Enum && tr.kind == TypeKind::Enum &&
                       (tl.type < 0 || tr.type < 0 || !Assignable(tl.type, tr.type));
    if (ordinalish(tl.kind) && ordinalish(tr.kind) && !(tl.isConst && tr.isConst) && !enumsDiffer &&
        (tl.kind == TypeKind::Integer) == (tr.kind == TypeKind::Integer)) {
      Operand l = Expr(*e.kids[0]);
      Operand r = Expr(*e.kids[1], l.type);
      if (l.IsError() || r.IsError() || (l.isConst && r.isConst)) {
        JumpOnValue(BinaryOp(e.op, l, r, e.at, e.kids[1]->at, -1), e, jumpIf, patches);
        return;
      }
      Tok op = jumpIf ? e.op : NegateCmp(e.op);
      // Against a constant that fits 32 bits: the immediate forms.
      if (r.isConst && FitsClass(IC::I32, r.c.i)) {
        patches.push_back(Emit(IntJumpKOp(op), 0, ToReg(l), int32_t(r.c.i)));
        return;
      }
      if (l.isConst && FitsClass(IC::I32, l.c.i)) {
        patches.push_back(Emit(IntJumpKOp(MirrorCmp(op)), 0, ToReg(r), int32_t(l.c.i)));
        return;
      }
      int32_t a = ToReg(l), b = ToReg(r);
      patches.push_back(Emit(IntJumpOp(op), 0, a, b));
      return;
    }
  }
  JumpOnValue(Expr(e), e, jumpIf, patches);
}

Operand Compiler::Impl::IndexExpr(const script::Expr& e, int32_t dest) {
  if (Operand o; ClassIndexExpr(e, dest, o)) return o;
  // Through the place when the base is a variable: no copies of records or
  // static arrays on the way.
  const script::Expr* root = &e;
  while (root->kind == ExprKind::Index || root->kind == ExprKind::Field) root = root->kids[0].get();
  bool viaPlace = false;
  if (root->kind == ExprKind::Name && TypeOf(*e.kids[0]).kind != TypeKind::Variant) {
    Symbol* s = Lookup(root->upper);
    viaPlace = s && s->kind == SymKind::Var;
  }
  Operand base;
  size_t first = 1;
  if (viaPlace) {
    // A string index on the way ends the place: s[i] and r.s[i].
    TypeKind bk = TypeOf(*e.kids[0]).kind;
    if (bk != TypeKind::AStr && bk != TypeKind::WStr) {
      Place p;
      if (!LValue(e, p, false)) {
        Error(e.at, Msg::TypeMismatch);
        return Operand{};
      }
      return LoadPlace(p, dest);
    }
  }
  base = Expr(*e.kids[0]);
  for (size_t k = first; k < e.kids.size(); ++k) {
    if (base.IsError()) return base;
    const TypeInfo& bt = T(base.type);
    bool last = k + 1 == e.kids.size();
    if (bt.kind == TypeKind::AStr || bt.kind == TypeKind::WStr) {
      bool wide = bt.kind == TypeKind::WStr;
      int32_t s = ToReg(base);
      int32_t ix = ExprTo(*e.kids[k], TT::tInt64);
      int32_t type = wide ? TT::tWideChar : TT::tChar;
      int32_t r = (last && dest >= 0 && cur->slots[size_t(dest)].type == type) ? dest : NewTemp(type);
      Emit(wide ? Op::WGETCH : Op::SGETCH, r, s, ix);
      base = Operand{};
      base.type = type;
      base.reg = r;
      continue;
    }
    if (bt.kind == TypeKind::Variant) {
      // An item of a Variant array, read by the system routine: the
      // Variant itself is never written through its index.
      Symbol* get = Lookup("VARARRAYGET");
      if (!get || get->kind != SymKind::Native) {
        Error(e.at, Msg::TypeMismatch);
        return Operand{};
      }
      int32_t v = ToReg(base);
      int32_t ix = ExprTo(*e.kids[k], T(get->type).params[1].type);
      int32_t r = (last && dest >= 0 && cur->slots[size_t(dest)].type == TT::tVariant) ? dest : NewTemp(TT::tVariant);
      Emit(Op::CALLN, NativeImportIndex(get->index), r, 2);
      Emit(Op::ARG, v);
      Emit(Op::ARG, ix);
      base = Operand{};
      base.type = TT::tVariant;
      base.reg = r;
      continue;
    }
    if (!bt.IsArray()) {
      Error(e.at, Msg::TypeMismatch);
      return Operand{};
    }
    // Scalars only: compiling the subscript may add types and move the table.
    bool isStatic = bt.kind == TypeKind::SArray;
    int64_t low = bt.low, high = bt.high;
    int32_t et = bt.base;
    int32_t arr = ToReg(base);
    int32_t ix;
    if (isStatic) {
      Operand io = Convert(Expr(*e.kids[k]), TT::tInt64, e.kids[k]->at);
      if (io.IsError()) return io;
      if (!StaticIndex(low, high, io, e.kids[k]->at, ix)) return Operand{};
    } else {
      ix = ExprTo(*e.kids[k], TT::tInt64);
    }
    int32_t r = (last && dest >= 0 && cur->slots[size_t(dest)].type == et) ? dest : NewTemp(et);
    Emit(Op::ELOAD, r, arr, ix);
    base = Operand{};
    base.type = et;
    base.reg = r;
  }
  return base;
}

Operand Compiler::Impl::FieldExpr(const script::Expr& e, int32_t dest) {
  if (Operand o; ClassFieldExpr(e, dest, o)) return o;
  // A chain of fields and elements from a variable is one place; a chain
  // that passes through an object (a record property, B.Rect.Left) reads
  // that property first and takes the field of the value it gave.
  const script::Expr* root = &e;
  bool throughObject = false;
  while (!throughObject && (root->kind == ExprKind::Index || root->kind == ExprKind::Field)) {
    root = root->kids[0].get();
    bool ref = false;
    const int32_t t = StaticType(*root, ref);
    throughObject = t >= 0 && T(t).kind == TypeKind::Class;
  }
  if (root->kind == ExprKind::Name && !throughObject) {
    Symbol* s = Lookup(root->upper);
    if (s && s->kind == SymKind::Var) {
      Place p;
      if (!LValue(e, p, false)) return Operand{};
      return LoadPlace(p, dest);
    }
  }
  Operand base = Expr(*e.kids[0]);
  if (base.IsError()) return base;
  const TypeInfo& bt = T(base.type);
  if (bt.kind != TypeKind::Record) {
    Error(e.at, Msg::UnknownIdentifier, e.name);
    return Operand{};
  }
  for (size_t k = 0; k < bt.fields.size(); ++k) {
    if (rtl::AsciiUpperCase(std::string_view(bt.fields[k].name)) != e.upper) continue;
    int32_t rec = ToReg(base);
    int32_t ft = bt.fields[k].type;
    int32_t r = (dest >= 0 && cur->slots[size_t(dest)].type == ft) ? dest : NewTemp(ft);
    Emit(Op::FLOAD, r, rec, int32_t(k));
    Operand o;
    o.type = ft;
    o.reg = r;
    return o;
  }
  Error(e.at, Msg::UnknownIdentifier, e.name);
  return Operand{};
}

Operand Compiler::Impl::SetConstructor(const script::Expr& e, int32_t expected, int32_t dest) {
  int32_t setType = (expected >= 0 && T(expected).kind == TypeKind::Set) ? expected : -1;
  std::vector<std::pair<Operand, Operand>> elems;
  bool allConst = true;
  for (auto& k : e.kids) {
    Operand lo, hi;
    if (k->kind == ExprKind::Range) {
      lo = Expr(*k->kids[0]);
      hi = Expr(*k->kids[1]);
    } else {
      lo = Expr(*k);
      hi = lo;
    }
    if (lo.IsError() || hi.IsError()) return Operand{};
    if (!T(lo.type).IsOrdinal() || !T(hi.type).IsOrdinal()) {
      Error(k->at, Msg::OrdinalExpected);
      return Operand{};
    }
    if (!lo.isConst || !hi.isConst) allConst = false;
    if (setType >= 0 && (!SetMemberFits(setType, lo.type) || !SetMemberFits(setType, hi.type))) {
      Error(k->at, Msg::TypeMismatch);
      return Operand{};
    }
    if (setType < 0) {
      TypeInfo st;
      st.kind = TypeKind::Set;
      st.base = lo.type;
      st.low = 0;
      st.high = 255;
      setType = types.Add(st);
    }
    elems.push_back({lo, hi});
  }
  if (setType < 0) {
    // [] alone: the empty set of any base.
    TypeInfo st;
    st.kind = TypeKind::Set;
    st.base = TT::tByte;
    st.low = 0;
    st.high = 255;
    setType = types.Add(st);
  }
  if (allConst) {
    ConstVal v;
    for (auto& [lo, hi] : elems)
      for (int64_t x = std::max<int64_t>(lo.c.i, 0); x <= std::min<int64_t>(hi.c.i, 255); ++x)
        v.set[size_t(x / 64)] |= uint64_t(1) << (x % 64);
    return ConstOperand(setType, v);
  }
  int32_t r = (dest >= 0 && T(cur->slots[size_t(dest)].type).kind == TypeKind::Set) ? dest : NewTemp(setType);
  Emit(Op::SETNEW, r);
  for (auto& [lo, hi] : elems) {
    int32_t a = ToReg(Convert(lo, TT::tInt64, e.at, true));
    if (lo.reg == hi.reg && lo.isConst == hi.isConst && (!lo.isConst || lo.c.i == hi.c.i)) {
      Emit(Op::SETINCL, r, a);
    } else {
      int32_t b = ToReg(Convert(hi, TT::tInt64, e.at, true));
      Emit(Op::SETRANGE, r, a, b);
    }
  }
  Operand o;
  o.type = cur->slots[size_t(r)].type;
  o.reg = r;
  return o;
}

Operand Compiler::Impl::ArrayConstructor(const script::Expr& e, int32_t arrayType, int32_t dest) {
  int32_t elem = T(arrayType).base;
  std::vector<int32_t> regs;
  for (auto& k : e.kids) {
    if (k->kind == ExprKind::Range) {
      Error(k->at, Msg::TypeMismatch);
      return Operand{};
    }
    regs.push_back(ExprTo(*k, elem));
  }
  int32_t r = (dest >= 0 && cur->slots[size_t(dest)].type == arrayType) ? dest : NewTemp(arrayType);
  Emit(Op::ARRNEW, r, int32_t(regs.size()));
  int32_t ix = NewTemp(TT::tInt64);
  for (size_t k = 0; k < regs.size(); ++k) {
    Emit(Op::LOADI, ix, int32_t(k), 0);
    Emit(Op::ESTORE, r, ix, regs[k]);
  }
  Operand o;
  o.type = arrayType;
  o.reg = r;
  return o;
}

}  // namespace script

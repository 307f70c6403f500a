// Code generation for expressions, places (assignment targets), calls and
// the inline system routines. Constant operands are folded here with the
// same arithmetic the executor uses.
#include "script/CompilerImpl.h"
#include "script/Currency.h"

#include "rtl/Text.h"

#include <algorithm>
#include <cmath>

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

// ---- registers and conversions ------------------------------------------------------------

Operand Compiler::Impl::ConstOperand(int32_t type, const ConstVal& c) {
  Operand o;
  o.type = type;
  o.isConst = true;
  o.c = c;
  return o;
}

Operand Compiler::Impl::CurrencyConst(int32_t type, int64_t scaled) {
  ConstVal c;
  c.i = scaled;
  c.d = CurrencyToDouble(scaled);
  return ConstOperand(type, c);
}

void Compiler::Impl::MoveReg(int32_t dst, int32_t src, int32_t type) {
  if (dst == src) return;
  switch (T(type).storage()) {
    case Storage::Raw: Emit(Op::MOV, dst, src); break;
    case Storage::AStr: Emit(Op::MOVS, dst, src); break;
    case Storage::WStr: Emit(Op::MOVW, dst, src); break;
    case Storage::Var: Emit(Op::MOVV, dst, src); break;
    case Storage::Box: Emit(Op::MOVX, dst, src, type); break;
  }
}

int32_t Compiler::Impl::ToReg(const Operand& o, int32_t dest) {
  if (o.IsError() || o.type == TT::tVoid) return dest >= 0 ? dest : NewTemp(TT::tInteger);
  if (!o.isConst) {
    if (dest >= 0 && dest != o.reg) {
      MoveReg(dest, o.reg, o.type);
      return dest;
    }
    return o.reg;
  }
  int32_t r = dest >= 0 ? dest : NewTemp(o.type == TT::tNil ? TT::tInteger : o.type);
  const TypeInfo& t = T(o.type);
  switch (t.storage()) {
    case Storage::Raw:
      if (t.kind == TypeKind::Float && t.fkind != FloatKind::Currency) {
        Emit(Op::LOADF, r, FloatConst(o.c.d));
      } else {
        Emit(Op::LOADI, r, int32_t(uint32_t(uint64_t(o.c.i))), int32_t(uint32_t(uint64_t(o.c.i) >> 32)));
      }
      break;
    case Storage::AStr: Emit(Op::LOADS, r, StrConst(o.c.s)); break;
    case Storage::WStr: Emit(Op::LOADW, r, WStrConst(rtl::Utf8ToUtf16(o.c.s))); break;
    case Storage::Var: {
      // Null and Unassigned constants do not occur; a Variant constant is
      // made from its text.
      int32_t s = NewTemp(TT::tString);
      Emit(Op::LOADS, s, StrConst(o.c.s));
      Emit(Op::TOVAR, r, s, TT::tString);
      break;
    }
    case Storage::Box:
      if (t.kind == TypeKind::Set) {
        Emit(Op::SETNEW, r);
        int32_t e = NewTemp(TT::tInteger);
        for (int k = 0; k < 256; ++k) {
          if (!(o.c.set[size_t(k / 64)] >> (k % 64) & 1)) continue;
          int hi = k;
          while (hi + 1 < 256 && (o.c.set[size_t((hi + 1) / 64)] >> ((hi + 1) % 64) & 1)) ++hi;
          Emit(Op::LOADI, e, k, 0);
          if (hi == k) {
            Emit(Op::SETINCL, r, e);
          } else {
            int32_t h = NewTemp(TT::tInteger);
            Emit(Op::LOADI, h, hi, 0);
            Emit(Op::SETRANGE, r, e, h);
          }
          k = hi;
        }
      } else {
        Emit(Op::ARRNEW, r, -1);  // nil array
      }
      break;
  }
  return r;
}

bool Compiler::Impl::Assignable(int32_t target, int32_t src) const {
  if (target == src) return true;
  const TypeInfo& a = T(target);
  const TypeInfo& b = T(src);
  if (a.copyOf == src || b.copyOf == target || (a.copyOf >= 0 && a.copyOf == b.copyOf)) return true;
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case TypeKind::Record:
      if (a.fields.size() != b.fields.size()) return false;
      for (size_t i = 0; i < a.fields.size(); ++i)
        if (!Assignable(a.fields[i].type, b.fields[i].type)) return false;
      return a.name.empty() || b.name.empty() || a.name == b.name || true;
    case TypeKind::SArray: return a.low == b.low && a.high == b.high && Assignable(a.base, b.base);
    case TypeKind::DArray:
    case TypeKind::OpenArray: return Assignable(a.base, b.base);
    case TypeKind::Integer: return a.bits == b.bits && a.isSigned == b.isSigned;
    case TypeKind::Float: return a.fkind == b.fkind;
    case TypeKind::Enum: return (a.base >= 0 ? a.base : target) == (b.base >= 0 ? b.base : src) || a.names == b.names;
    case TypeKind::Proc: return SameSignature(target, src);
    case TypeKind::Set: return true;
    case TypeKind::Class: return InheritsType(src, target);
    default: return a.storage() == b.storage();
  }
}

bool Compiler::Impl::SetMemberFits(int32_t setType, int32_t elemType) const {
  const TypeInfo& e = T(elemType);
  if (!e.IsOrdinal()) return false;
  int32_t base = T(setType).base;
  if (base < 0) return true;
  const TypeInfo& b = T(base);
  switch (b.kind) {
    case TypeKind::Enum: return e.kind == TypeKind::Enum && Assignable(base, elemType);
    case TypeKind::Char:
    case TypeKind::WChar: return e.kind == TypeKind::Char || e.kind == TypeKind::WChar;
    default: return e.kind == b.kind;
  }
}

Operand Compiler::Impl::Convert(Operand o, int32_t target, const SrcPos& at, bool explicitCast) {
  if (o.IsError() || target == TT::tError) return Operand{};
  if (o.type == target) return o;
  const TypeInfo& s = T(o.type);
  const TypeInfo& d = T(target);
  auto relabel = [&]() {
    o.type = target;
    return o;
  };
  auto mismatch = [&]() {
    Error(at, Msg::TypeMismatch);
    return Operand{};
  };
  auto unary = [&](Op op, int32_t typeOfResult, uint16_t x = 0) {
    int32_t r = ToReg(o);
    int32_t t = NewTemp(typeOfResult);
    Emit(op, t, r, 0, x);
    Operand n;
    n.type = typeOfResult;
    n.reg = t;
    return n;
  };
  if (s.kind == TypeKind::Void) return mismatch();
  // Variants take and give every simple value.
  if (d.kind == TypeKind::Variant) {
    if (s.kind == TypeKind::Variant) return relabel();
    if (s.IsOrdinal() || s.kind == TypeKind::Float || s.IsString() || s.kind == TypeKind::Nil) {
      if (s.kind == TypeKind::Nil) return mismatch();
      int32_t r = ToReg(o);
      int32_t t = NewTemp(TT::tVariant);
      Emit(Op::TOVAR, t, r, o.type);
      Operand n;
      n.type = target;
      n.reg = t;
      return n;
    }
    return mismatch();
  }
  if (s.kind == TypeKind::Variant) {
    if (d.IsOrdinal() || d.kind == TypeKind::Float || d.IsString()) {
      int32_t r = ToReg(o);
      int32_t t = NewTemp(target);
      Emit(Op::FROMVAR, t, r, target);
      Operand n;
      n.type = target;
      n.reg = t;
      return n;
    }
    return mismatch();
  }
  switch (d.kind) {
    case TypeKind::Integer: {
      if (s.kind == TypeKind::Integer ||
          (explicitCast && (s.IsOrdinal() || s.kind == TypeKind::Proc || s.kind == TypeKind::Class))) {
        int kind = NarrowKind(target);
        if (o.isConst) {
          o.c.i = NarrowValue(o.c.i, kind);
          return relabel();
        }
        int64_t lo = s.low, hi = s.high;
        if (s.kind != TypeKind::Integer) lo = 0, hi = s.kind == TypeKind::Enum ? s.high : (s.high ? s.high : 0xFFFF);
        bool contains = kind == 0 || (NarrowValue(lo, kind) == lo && NarrowValue(hi, kind) == hi &&
                                      (kind % 2 == 0 ? lo >= 0 : true));
        if (contains) return relabel();
        return unary(Op::NARROW, target, uint16_t(kind));
      }
      if (explicitCast && s.kind == TypeKind::Float) return mismatch();
      return mismatch();
    }
    case TypeKind::Char:
    case TypeKind::WChar: {
      if (s.kind == d.kind) return relabel();
      if (s.kind == TypeKind::Char && d.kind == TypeKind::WChar) return relabel();
      if (o.isConst && s.kind == TypeKind::AStr) {
        if (d.kind == TypeKind::Char && o.c.s.size() == 1) {
          o.c.i = uint8_t(o.c.s[0]);
          return relabel();
        }
        if (d.kind == TypeKind::WChar) {
          std::u16string w = rtl::Utf8ToUtf16(o.c.s);
          if (w.size() == 1) {
            o.c.i = w[0];
            o.c.s = rtl::Utf16ToUtf8(w);
            return relabel();
          }
        }
        return mismatch();
      }
      if (explicitCast && (s.IsOrdinal())) {
        int kind = NarrowKind(target);
        if (o.isConst) {
          o.c.i = NarrowValue(o.c.i, kind);
          if (d.kind == TypeKind::Char) o.c.s = std::string(1, char(o.c.i));
          else o.c.s = rtl::Utf16ToUtf8(std::u16string(1, char16_t(o.c.i)));
          return relabel();
        }
        return unary(Op::NARROW, target, uint16_t(kind));
      }
      return mismatch();
    }
    case TypeKind::Bool:
      if (s.kind == TypeKind::Bool) return relabel();
      if (explicitCast && s.IsOrdinal()) {
        if (o.isConst) {
          o.c.i = NarrowValue(o.c.i, 2);
          return relabel();
        }
        return unary(Op::NARROW, target, 2);
      }
      return mismatch();
    case TypeKind::Enum:
      if (s.kind == TypeKind::Enum && Assignable(target, o.type)) return relabel();
      if (explicitCast && s.IsOrdinal()) {
        if (o.isConst) return relabel();
        return unary(Op::NARROW, target, uint16_t(NarrowKind(target)));
      }
      return mismatch();
    case TypeKind::Float: {
      if (d.fkind == FloatKind::Currency) {
        if (s.kind == TypeKind::Float && s.fkind == FloatKind::Currency) return relabel();
        if (s.kind == TypeKind::Integer) {
          if (!o.isConst) return unary(Op::I2C, target);
          int64_t v;
          if (!CurrencyFromInt(o.c.i, v)) {
            Error(at, Msg::RangeError);
            return Operand{};
          }
          return CurrencyConst(target, v);
        }
        if (s.kind != TypeKind::Float) return mismatch();
        if (!o.isConst) return unary(Op::F2C, target);
        // A literal converts from its text: its double may have lost digits.
        int64_t v;
        if (!(o.c.s.empty() ? CurrencyFromDouble(o.c.d, v) : CurrencyFromText(o.c.s, v))) {
          Error(at, Msg::RangeError);
          return Operand{};
        }
        return CurrencyConst(target, v);
      }
      if (s.kind == TypeKind::Float && s.fkind == FloatKind::Currency) {
        if (o.isConst) {
          o.c.d = CurrencyToDouble(o.c.i);
          o.c.i = 0;
          o.type = TT::tDouble;
        } else {
          o = unary(Op::C2F, TT::tDouble);
        }
        return Convert(o, target, at, explicitCast);
      }
      if (s.kind == TypeKind::Integer) {
        if (o.isConst) {
          o.c.d = double(o.c.i);
          o.type = TT::tDouble;
          return Convert(o, target, at, explicitCast);
        }
        o = unary(Op::I2F, TT::tDouble);
        return Convert(o, target, at, explicitCast);
      }
      if (s.kind != TypeKind::Float) return mismatch();
      if (d.fkind == FloatKind::Single) {
        if (o.isConst) {
          o.c.d = double(float(o.c.d));
          o.c.s.clear();
          return relabel();
        }
        if (s.fkind == FloatKind::Single) return relabel();
        return unary(Op::F2S, target);
      }
      return relabel();
    }
    case TypeKind::AStr:
      if (s.kind == TypeKind::AStr) return relabel();
      if (s.kind == TypeKind::Nil && d.isPChar) {
        o.c.s.clear();
        o.type = target;
        return o;
      }
      if (s.kind == TypeKind::Char) {
        if (o.isConst) {
          o.c.s = std::string(1, char(o.c.i));
          return relabel();
        }
        return unary(Op::C2S, target);
      }
      if (s.kind == TypeKind::WChar) {
        if (o.isConst) {
          o.c.s = rtl::WideToAnsi(std::u16string(1, char16_t(o.c.i)));
          return relabel();
        }
        return unary(Op::WC2S, target);
      }
      if (s.kind == TypeKind::WStr) {
        if (o.isConst) {
          o.c.s = rtl::WideToAnsi(rtl::Utf8ToUtf16(o.c.s));
          return relabel();
        }
        return unary(Op::W2S, target);
      }
      return mismatch();
    case TypeKind::WStr:
      if (s.kind == TypeKind::WStr) return relabel();
      if (s.kind == TypeKind::AStr) {
        if (o.isConst) {
          o.c.s = rtl::Utf16ToUtf8(rtl::AnsiToWide(o.c.s));
          return relabel();
        }
        return unary(Op::S2W, target);
      }
      if (s.kind == TypeKind::Char) {
        if (o.isConst) {
          o.c.s = rtl::Utf16ToUtf8(rtl::AnsiToWide(std::string(1, char(o.c.i))));
          return relabel();
        }
        o = unary(Op::C2S, TT::tString);
        return unary(Op::S2W, target);
      }
      if (s.kind == TypeKind::WChar) {
        if (o.isConst) {
          o.c.s = rtl::Utf16ToUtf8(std::u16string(1, char16_t(o.c.i)));
          return relabel();
        }
        return unary(Op::WC2W, target);
      }
      return mismatch();
    case TypeKind::Proc:
    case TypeKind::Class:
      if (s.kind == TypeKind::Nil) {
        o.c.i = 0;
        return relabel();
      }
      // An object converts to its ancestors; the other way needs `as` or a cast.
      if (s.kind == d.kind && (d.kind == TypeKind::Class ? explicitCast || InheritsType(o.type, target)
                                                         : SameSignature(target, o.type)))
        return relabel();
      return mismatch();
    case TypeKind::DArray:
      if (s.kind == TypeKind::Nil) return relabel();
      if (s.kind == TypeKind::DArray && Assignable(target, o.type)) return relabel();
      return mismatch();
    case TypeKind::OpenArray:
      if ((s.kind == TypeKind::DArray || s.kind == TypeKind::SArray || s.kind == TypeKind::OpenArray) &&
          Assignable(d.base, s.base))
        return relabel();
      return mismatch();
    case TypeKind::Set:
      if (s.kind == TypeKind::Set) return relabel();
      return mismatch();
    case TypeKind::Record:
    case TypeKind::SArray:
      if (s.kind == d.kind && Assignable(target, o.type)) return relabel();
      return mismatch();
    default: return mismatch();
  }
}

int32_t Compiler::Impl::ExprTo(const script::Expr& e, int32_t target, int32_t dest) {
  int32_t hint = (dest >= 0 && cur->slots[size_t(dest)].type == target) ? dest : -1;
  Operand o = Expr(e, target, hint);
  o = Convert(o, target, e.at);
  if (o.IsError()) return dest >= 0 ? dest : NewTemp(target == TT::tError ? TT::tInteger : target);
  if (dest >= 0 && !o.isConst && o.reg != dest && cur->slots[size_t(dest)].type != o.type &&
      T(o.type).storage() == Storage::Box) {
    MoveReg(dest, o.reg, cur->slots[size_t(dest)].type);
    return dest;
  }
  return ToReg(o, dest);
}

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
      if (e.name.size() == 1) {
        c.i = uint8_t(e.name[0]);
        return ConstOperand(TT::tChar, c);
      }
      return ConstOperand(TT::tString, c);
    }
    case ExprKind::Nil: return ConstOperand(TT::tNil, ConstVal{});
    case ExprKind::Name: return NameExpr(e, dest);
    case ExprKind::Unary: return UnaryExpr(e, dest);
    case ExprKind::Binary: return BinaryExpr(e, dest);
    case ExprKind::Call: return CallExpr(e, dest, false);
    case ExprKind::Index: return IndexExpr(e, dest);
    case ExprKind::Field: return FieldExpr(e, dest);
    case ExprKind::AddrOf: {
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
    case ExprKind::SetCons:
      if (expected >= 0 && T(expected).kind == TypeKind::OpenArray) return ArrayConstructor(e, expected, dest);
      return SetConstructor(e, expected, dest);
    case ExprKind::Range: Error(e.at, Msg::SyntaxError); return Operand{};
  }
  return Operand{};
}

bool Compiler::Impl::CanReadThroughRefs(const script::Expr& e) { return e.kind == ExprKind::Name; }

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

// The operator on two evaluated operands.
static Operand BinaryOp(Compiler::Impl& c, Tok op, Operand l, Operand r, const SrcPos& at, const SrcPos& rat,
                        int32_t dest);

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
    acc = BinaryOp(*this, n.op, acc, r, n.at, n.kids[1]->at, k == 0 ? dest : -1);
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
      acc = BinaryOp(*this, Tok::Plus, acc, ops[k], leaves[0]->at, leaves[k]->at, k + 1 == ops.size() ? dest : -1);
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
    for (auto& o : conv) c.s += o.c.s;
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

static Operand BinaryOp(Compiler::Impl& c, Tok op, Operand l, Operand r, const SrcPos& at, const SrcPos& rat,
                        int32_t dest) {
  if (l.IsError() || r.IsError()) return Operand{};
  const TypeInfo& lt = c.T(l.type);
  const TypeInfo& rt = c.T(r.type);
  auto out = [&](int32_t type) {
    int32_t reg = (dest >= 0 && c.cur->slots[size_t(dest)].type == type) ? dest : c.NewTemp(type);
    Operand o;
    o.type = type;
    o.reg = reg;
    return o;
  };
  auto mismatch = [&]() {
    c.Error(at, Msg::TypeMismatch);
    return Operand{};
  };
  auto cmpResult = [&](int32_t cmpReg) {
    // compare(l, r) against 0
    int32_t zero = c.NewTemp(TT::tInteger);
    c.Emit(Op::LOADI, zero, 0, 0);
    Operand o = out(TT::tBoolean);
    c.Emit(IntCmpOp(op), o.reg, cmpReg, zero);
    return o;
  };
  // in
  if (op == Tok::kIn) {
    if (rt.kind != TypeKind::Set || !lt.IsOrdinal()) return mismatch();
    if (l.isConst && r.isConst) {
      ConstVal v;
      v.i = (l.c.i >= 0 && l.c.i < 256) ? (r.c.set[size_t(l.c.i / 64)] >> (l.c.i % 64) & 1) : 0;
      return c.ConstOperand(TT::tBoolean, v);
    }
    int32_t lr = c.ToReg(l);
    int32_t rr = c.ToReg(r);
    Operand o = out(TT::tBoolean);
    c.Emit(Op::SETIN, o.reg, lr, rr);
    return o;
  }
  // Variants
  if (lt.kind == TypeKind::Variant || rt.kind == TypeKind::Variant) {
    Operand lv = c.Convert(l, TT::tVariant, at);
    Operand rv = c.Convert(r, TT::tVariant, rat);
    if (lv.IsError() || rv.IsError()) return Operand{};
    int32_t a = c.ToReg(lv), b = c.ToReg(rv);
    if (IsCompare(op)) {
      int32_t cmp = c.NewTemp(TT::tInteger);
      c.Emit(Op::VCMP, cmp, a, b);
      return cmpResult(cmp);
    }
    switch (op) {
      case Tok::Plus: case Tok::Minus: case Tok::Star: case Tok::Slash: case Tok::kDiv: case Tok::kMod:
      case Tok::kAnd: case Tok::kOr: case Tok::kXor: case Tok::kShl: case Tok::kShr: {
        Operand o = out(TT::tVariant);
        c.Emit(Op::VOP, o.reg, a, b, uint16_t(op));
        return o;
      }
      default: return mismatch();
    }
  }
  // Sets
  if (lt.kind == TypeKind::Set || rt.kind == TypeKind::Set) {
    if (lt.kind != TypeKind::Set || rt.kind != TypeKind::Set) return mismatch();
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
        Operand o = out(l.type);
        c.Emit(op == Tok::Plus ? Op::SETUNION : op == Tok::Minus ? Op::SETDIFF : Op::SETINTER, o.reg, a, b);
        return o;
      }
      case Tok::Eq: case Tok::Ne: {
        Operand o = out(TT::tBoolean);
        c.Emit(Op::SETEQ, o.reg, a, b);
        if (op == Tok::Ne) c.Emit(Op::NOTB, o.reg, o.reg);
        return o;
      }
      case Tok::Le: case Tok::Ge: {
        Operand o = out(TT::tBoolean);
        if (op == Tok::Le) c.Emit(Op::SETLE, o.reg, a, b);
        else c.Emit(Op::SETLE, o.reg, b, a);
        return o;
      }
      default: return mismatch();
    }
  }
  bool lNum = lt.kind == TypeKind::Integer || lt.kind == TypeKind::Float;
  bool rNum = rt.kind == TypeKind::Integer || rt.kind == TypeKind::Float;
  bool lCur = lt.kind == TypeKind::Float && lt.fkind == FloatKind::Currency;
  bool rCur = rt.kind == TypeKind::Float && rt.fkind == FloatKind::Currency;
  // A float constant beside a Currency value becomes Currency (rounded to
  // ten-thousandths, half to even), as Delphi takes it, so `c * 0.5` rounds
  // the scaled product half to even instead of going through a Double.
  bool otherFloat = (lt.kind == TypeKind::Float && !lCur && !(rCur && l.isConst)) ||
                    (rt.kind == TypeKind::Float && !rCur && !(lCur && r.isConst));
  if (lNum && rNum && (lCur || rCur) && !otherFloat) {
    // Currency with Currency, an integer or a float constant stays exact in
    // ten-thousandths; with a float variable it is computed as float below.
    if (!IsCompare(op) && op != Tok::Plus && op != Tok::Minus && op != Tok::Star && op != Tok::Slash)
      return mismatch();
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
      Operand o = out(TT::tBoolean);
      c.Emit(IntCmpOp(op), o.reg, ar, br);
      return o;
    }
    Operand o = out(TT::tCurrency);
    c.Emit(op == Tok::Plus ? Op::ADDC : op == Tok::Minus ? Op::SUBC : op == Tok::Star ? Op::MULC : Op::DIVC, o.reg,
           ar, br);
    return o;
  }
  if (lNum && rNum) {
    bool isFloat = lt.kind == TypeKind::Float || rt.kind == TypeKind::Float || op == Tok::Slash;
    if (isFloat) {
      if (op == Tok::kDiv || op == Tok::kMod || op == Tok::kAnd || op == Tok::kOr || op == Tok::kXor ||
          op == Tok::kShl || op == Tok::kShr)
        return mismatch();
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
        default: return mismatch();
      }
      Operand o = out(type);
      c.Emit(fop, o.reg, ar, br);
      return o;
    }
    IC lc = IntClassOf(lt), rc = IntClassOf(rt);
    // A constant takes the other side's class when its value fits, unless
    // it is an Int64 by its type (a cast or a typed constant): Int64(2) * I
    // is 64-bit arithmetic.
    auto adapts = [&](const Operand& k, IC own, IC other) { return own != IC::I64 && FitsClass(other, k.c.i); };
    IC cls;
    if (l.isConst && !r.isConst && adapts(l, lc, rc)) cls = rc;
    else if (r.isConst && !l.isConst && adapts(r, rc, lc)) cls = lc;
    else if (l.isConst && r.isConst) {
      bool fit = FitsClass(IC::I32, l.c.i) && FitsClass(IC::I32, r.c.i);
      if (lc == IC::I64 || rc == IC::I64 || !fit) cls = IC::I64;
      else if (lc == IC::U32 && (op == Tok::kShl || op == Tok::kShr)) cls = IC::U32;  // Cardinal(1) shl 31
      else cls = IC::I32;
    }
    else if (lc == IC::I64 || rc == IC::I64) cls = IC::I64;
    else if (lc != rc) cls = IC::I64;
    else cls = lc;
    if (l.isConst && r.isConst) {
      int64_t x = l.c.i, y = r.c.i;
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
            c.Error(rat, Msg::DivByZeroConst);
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
        default: return mismatch();
      }
      // Constant arithmetic is exact in 64 bits; the type follows the value,
      // except that an Int64 operand keeps the result an Int64 (so
      // (Int64(1) + 1) shl 40 still shifts in 64 bits).
      bool keep64 = lc == IC::I64 || rc == IC::I64;
      return c.ConstOperand(keep64 || !FitsClass(IC::I32, v.i) ? TT::tInt64 : TT::tInteger, v);
    }
    // A constant that fits 32 bits goes into the instruction: no register
    // load on each pass through a loop.
    if (!IsCompare(op)) {
      bool commutes = op == Tok::Plus || op == Tok::Star;
      const Operand* k = r.isConst ? &r : (l.isConst && commutes) ? &l : nullptr;
      if (k && FitsClass(IC::I32, k->c.i)) {
        const Operand& v = k == &r ? l : r;
        int64_t imm = k->c.i;
        Op kop = Op::NOP;
        if (cls == IC::I32 && op == Tok::Plus) kop = Op::ADDIK;
        else if (cls == IC::I32 && op == Tok::Minus && imm != INT32_MIN) kop = Op::ADDIK, imm = -imm;
        else if (cls == IC::I32 && op == Tok::Star) kop = Op::MULIK;
        // 0 and -1 keep the checked forms (division by zero, Int64 overflow).
        else if (op == Tok::kDiv && imm != 0 && imm != -1) kop = Op::DIVIK;
        else if (op == Tok::kMod && imm != 0 && imm != -1) kop = Op::MODIK;
        if (kop != Op::NOP) {
          int32_t a = c.ToReg(v);
          Operand o = out(TypeOfClass(cls));
          c.Emit(kop, o.reg, a, int32_t(imm));
          return o;
        }
      }
    }
    int32_t a = c.ToReg(l), b = c.ToReg(r);
    if (IsCompare(op)) {
      Operand o = out(TT::tBoolean);
      c.Emit(IntCmpOp(op), o.reg, a, b);
      return o;
    }
    int32_t type = TypeOfClass(cls);
    Operand o = out(type);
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
      default: return mismatch();
    }
    return o;
  }
  // Booleans
  if (lt.kind == TypeKind::Bool && rt.kind == TypeKind::Bool) {
    if (l.isConst && r.isConst) {
      ConstVal v;
      int64_t x = l.c.i != 0, y = r.c.i != 0;
      if (IsCompare(op)) v.i = CompareInts(op, x, y);
      else if (op == Tok::kAnd) v.i = x & y;
      else if (op == Tok::kOr) v.i = x | y;
      else if (op == Tok::kXor) v.i = x ^ y;
      else return mismatch();
      return c.ConstOperand(TT::tBoolean, v);
    }
    int32_t a = c.ToReg(l), b = c.ToReg(r);
    Operand o = out(TT::tBoolean);
    if (IsCompare(op)) c.Emit(IntCmpOp(op), o.reg, a, b);
    else if (op == Tok::kAnd) c.Emit(Op::ANDI, o.reg, a, b);
    else if (op == Tok::kOr) c.Emit(Op::ORI, o.reg, a, b);
    else if (op == Tok::kXor) c.Emit(Op::XORI, o.reg, a, b);
    else return mismatch();
    return o;
  }
  if (!IsCompare(op)) return mismatch();
  // Ordinals of one kind (a Char meets a WideChar too).
  bool lch = lt.kind == TypeKind::Char || lt.kind == TypeKind::WChar;
  bool rch = rt.kind == TypeKind::Char || rt.kind == TypeKind::WChar;
  if ((lch && rch) || (lt.kind == TypeKind::Enum && rt.kind == TypeKind::Enum)) {
    if (l.isConst && r.isConst) {
      ConstVal v;
      v.i = CompareInts(op, l.c.i, r.c.i);
      return c.ConstOperand(TT::tBoolean, v);
    }
    int32_t a = c.ToReg(l), b = c.ToReg(r);
    Operand o = out(TT::tBoolean);
    c.Emit(IntCmpOp(op), o.reg, a, b);
    return o;
  }
  if (IsStrKind(lt.kind) && IsStrKind(rt.kind)) {
    bool wide = lt.kind == TypeKind::WStr || lt.kind == TypeKind::WChar || rt.kind == TypeKind::WStr ||
                rt.kind == TypeKind::WChar;
    int32_t type = wide ? TT::tWideString : TT::tString;
    Operand a = c.Convert(l, type, at), b = c.Convert(r, type, rat);
    if (a.IsError() || b.IsError()) return Operand{};
    if (a.isConst && b.isConst) {
      ConstVal v;
      int cmp = wide ? rtl::Utf8ToUtf16(a.c.s).compare(rtl::Utf8ToUtf16(b.c.s)) : a.c.s.compare(b.c.s);
      v.i = CompareInts(op, cmp < 0 ? -1 : cmp > 0 ? 1 : 0, 0);
      return c.ConstOperand(TT::tBoolean, v);
    }
    int32_t ar = c.ToReg(a), br = c.ToReg(b);
    int32_t cmp = c.NewTemp(TT::tInteger);
    c.Emit(wide ? Op::CMPW : Op::CMPS, cmp, ar, br);
    return cmpResult(cmp);
  }
  // Procedural values, objects and nil: = and <> only.
  bool lp = lt.kind == TypeKind::Proc || lt.kind == TypeKind::Class || lt.kind == TypeKind::Nil;
  bool rp = rt.kind == TypeKind::Proc || rt.kind == TypeKind::Class || rt.kind == TypeKind::Nil;
  if (lp && rp && (op == Tok::Eq || op == Tok::Ne)) {
    // A routine number never equals an object handle, and routines of
    // different signatures are values of different types.
    if (lt.kind != TypeKind::Nil && rt.kind != TypeKind::Nil &&
        (lt.kind != rt.kind || (lt.kind == TypeKind::Proc && !c.SameSignature(l.type, r.type))))
      return mismatch();
    if (lt.kind == TypeKind::Nil && rt.kind == TypeKind::Nil) {
      ConstVal v;
      v.i = op == Tok::Eq ? 1 : 0;
      return c.ConstOperand(TT::tBoolean, v);
    }
    // nil takes the other side's type; both sides hold a handle or a
    // routine number, compared as integers.
    int32_t a = c.ToReg(c.Convert(l, lt.kind == TypeKind::Nil ? r.type : l.type, at, true));
    int32_t b = c.ToReg(c.Convert(r, rt.kind == TypeKind::Nil ? l.type : r.type, rat, true));
    Operand o = out(TT::tBoolean);
    c.Emit(IntCmpOp(op), o.reg, a, b);
    return o;
  }
  if (lt.kind == TypeKind::DArray && rt.kind == TypeKind::Nil && (op == Tok::Eq || op == Tok::Ne)) {
    int32_t n = c.NewTemp(TT::tInteger);
    c.Emit(Op::LENA, n, c.ToReg(l));
    return cmpResult(n);
  }
  return mismatch();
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
    if (ordinalish(tl.kind) && ordinalish(tr.kind) && !(tl.isConst && tr.isConst) &&
        (tl.kind == TypeKind::Integer) == (tr.kind == TypeKind::Integer)) {
      Operand l = Expr(*e.kids[0]);
      Operand r = Expr(*e.kids[1], l.type);
      if (l.IsError() || r.IsError() || (l.isConst && r.isConst)) {
        JumpOnValue(BinaryOp(*this, e.op, l, r, e.at, e.kids[1]->at, -1), e, jumpIf, patches);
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

// ---- places ---------------------------------------------------------------------------------------

bool Compiler::Impl::LValue(const script::Expr& e, Place& out, bool reportConst) {
  out = Place{};
  switch (e.kind) {
    case ExprKind::Name: {
      Symbol* s = Lookup(e.upper);
      if (!s) {
        Error(e.at, Msg::UnknownIdentifier, e.name);
        return false;
      }
      if (s->kind == SymKind::Routine && s->index == curIndex && curResultType >= 0) {
        out.kind = Place::Reg;
        out.idx = cur->resultSlot;
        out.type = curResultType;
        return true;
      }
      if (s->kind != SymKind::Var) {
        if (reportConst) Error(e.at, Msg::VariableExpected);
        return false;
      }
      out.type = s->type;
      if (s->level == 1) {
        out.kind = s->isRef ? Place::Ref : Place::Reg;
        out.idx = s->slot;
      } else if (curIndex == 0) {
        out.kind = Place::Reg;
        out.idx = s->slot;
      } else {
        out.kind = Place::Glob;
        out.idx = s->slot;
      }
      return true;
    }
    case ExprKind::Field: {
      Place base;
      if (!LValue(*e.kids[0], base, reportConst)) return false;
      if (base.type == TT::tError) {
        out = base;
        return true;
      }
      const TypeInfo& bt = T(base.type);
      if (bt.kind != TypeKind::Record) {
        Error(e.at, Msg::UnknownIdentifier, e.name);
        return false;
      }
      int32_t fi = -1;
      for (size_t k = 0; k < bt.fields.size(); ++k)
        if (rtl::AsciiUpperCase(std::string_view(bt.fields[k].name)) == e.upper) fi = int32_t(k);
      if (fi < 0) {
        Error(e.at, Msg::UnknownIdentifier, e.name);
        return false;
      }
      int32_t ft = bt.fields[size_t(fi)].type;
      if (base.kind == Place::Reg) {
        out.kind = Place::RegField;
        out.idx = base.idx;
        out.field = fi;
      } else if (base.kind == Place::RegElem) {
        out.kind = Place::RegElemField;
        out.idx = base.idx;
        out.idx2 = base.idx2;
        out.field = fi;
      } else {
        int32_t ref = PlaceRef(base);
        int32_t r = NewTemp(ft, true);
        Emit(Op::FREF, r, ref, fi);
        out.kind = Place::Ref;
        out.idx = r;
      }
      out.type = ft;
      return true;
    }
    case ExprKind::Index: {
      Place base;
      if (!LValue(*e.kids[0], base, reportConst)) return false;
      for (size_t k = 1; k < e.kids.size(); ++k) {
        if (base.type == TT::tError) {
          out = base;
          return true;
        }
        const TypeInfo& bt = T(base.type);
        if (!bt.IsArray()) {
          if (bt.IsString()) {
            if (reportConst) Error(e.at, Msg::VariableExpected);
          } else {
            Error(e.at, Msg::TypeMismatch);
          }
          return false;
        }
        int32_t ix;
        const script::Expr& ie = *e.kids[k];
        if (bt.kind == TypeKind::SArray) {
          Operand io = Convert(Expr(ie), bt.index >= 0 && T(bt.index).kind == TypeKind::Integer ? TT::tInt64 : bt.index,
                               ie.at);
          if (io.IsError()) return false;
          if (T(io.type).kind != TypeKind::Integer) io.type = TT::tInt64;
          if (io.isConst) {
            io.c.i -= bt.low;
            ix = ToReg(io);
          } else if (bt.low != 0) {
            ix = NewTemp(TT::tInt64);
            int32_t lo = NewTemp(TT::tInt64);
            Emit(Op::LOADI, lo, int32_t(uint32_t(uint64_t(bt.low))), int32_t(uint32_t(uint64_t(bt.low) >> 32)));
            Emit(Op::SUBI64, ix, io.reg, lo);
          } else {
            ix = io.reg;
          }
        } else {
          ix = ExprTo(ie, TT::tInt64);
        }
        Place next;
        next.type = bt.base;
        if (base.kind == Place::Reg) {
          next.kind = Place::RegElem;
          next.idx = base.idx;
          next.idx2 = ix;
        } else {
          int32_t ref = PlaceRef(base);
          int32_t r = NewTemp(bt.base, true);
          Emit(Op::EREF, r, ref, ix);
          next.kind = Place::Ref;
          next.idx = r;
        }
        base = next;
      }
      out = base;
      return true;
    }
    default:
      if (reportConst) Error(e.at, Msg::VariableExpected);
      return false;
  }
}

int32_t Compiler::Impl::PlaceRef(const Place& p) {
  switch (p.kind) {
    case Place::Reg: {
      int32_t r = NewTemp(p.type, true);
      Emit(Op::LREF, r, p.idx);
      return r;
    }
    case Place::Glob: {
      int32_t r = NewTemp(p.type, true);
      Emit(Op::GREF, r, p.idx);
      return r;
    }
    case Place::Ref: return p.idx;
    case Place::RegField: {
      int32_t recType = cur->slots[size_t(p.idx)].type;
      int32_t base = NewTemp(recType, true);
      Emit(Op::LREF, base, p.idx);
      int32_t r = NewTemp(p.type, true);
      Emit(Op::FREF, r, base, p.field);
      return r;
    }
    case Place::RegElem:
    case Place::RegElemField: {
      int32_t arrType = cur->slots[size_t(p.idx)].type;
      int32_t base = NewTemp(arrType, true);
      Emit(Op::LREF, base, p.idx);
      int32_t elemType = T(arrType).base;
      int32_t er = NewTemp(elemType, true);
      Emit(Op::EREF, er, base, p.idx2);
      if (p.kind == Place::RegElem) return er;
      int32_t r = NewTemp(p.type, true);
      Emit(Op::FREF, r, er, p.field);
      return r;
    }
    default: return NewTemp(p.type, true);
  }
}

Operand Compiler::Impl::LoadPlace(const Place& p, int32_t dest) {
  Operand o;
  o.type = p.type;
  if (p.type == TT::tError || p.kind == Place::None) return Operand{};
  if (p.kind == Place::Reg) {
    o.reg = p.idx;
    return o;
  }
  int32_t r = (dest >= 0 && cur->slots[size_t(dest)].type == p.type) ? dest : NewTemp(p.type);
  switch (p.kind) {
    case Place::Glob: Emit(Op::GGET, r, p.idx); break;
    case Place::Ref: Emit(Op::RLOAD, r, p.idx); break;
    case Place::RegField: Emit(Op::FLOAD, r, p.idx, p.field); break;
    case Place::RegElem: Emit(Op::ELOAD, r, p.idx, p.idx2); break;
    case Place::RegElemField: Emit(Op::EFLOAD, r, p.idx, p.idx2, uint16_t(p.field)); break;
    default: break;
  }
  o.reg = r;
  return o;
}

void Compiler::Impl::StorePlace(const Place& p, int32_t reg) {
  switch (p.kind) {
    case Place::Reg: MoveReg(p.idx, reg, p.type); break;
    case Place::Glob: Emit(Op::GSET, p.idx, reg); break;
    case Place::Ref: Emit(Op::RSTORE, p.idx, reg); break;
    case Place::RegField: Emit(Op::FSTORE, p.idx, p.field, reg); break;
    case Place::RegElem: Emit(Op::ESTORE, p.idx, p.idx2, reg); break;
    case Place::RegElemField: Emit(Op::EFSTORE, p.idx, p.idx2, reg, uint16_t(p.field)); break;
    default: break;
  }
}

Operand Compiler::Impl::IndexExpr(const script::Expr& e, int32_t dest) {
  if (Operand o; ClassIndexExpr(e, dest, o)) return o;
  // Through the place when the base is a variable: no copies of records or
  // static arrays on the way.
  const script::Expr* root = &e;
  while (root->kind == ExprKind::Index || root->kind == ExprKind::Field) root = root->kids[0].get();
  bool viaPlace = false;
  if (root->kind == ExprKind::Name) {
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
    if (!bt.IsArray()) {
      Error(e.at, Msg::TypeMismatch);
      return Operand{};
    }
    int32_t arr = ToReg(base);
    int32_t ix;
    if (bt.kind == TypeKind::SArray && bt.low != 0) {
      Operand io = Convert(Expr(*e.kids[k]), TT::tInt64, e.kids[k]->at);
      if (io.IsError()) return io;
      if (io.isConst) {
        io.c.i -= bt.low;
        ix = ToReg(io);
      } else {
        ix = NewTemp(TT::tInt64);
        int32_t lo = NewTemp(TT::tInt64);
        Emit(Op::LOADI, lo, int32_t(uint32_t(uint64_t(bt.low))), int32_t(uint32_t(uint64_t(bt.low) >> 32)));
        Emit(Op::SUBI64, ix, io.reg, lo);
      }
    } else {
      ix = ExprTo(*e.kids[k], TT::tInt64);
    }
    int32_t et = bt.base;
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
  const script::Expr* root = &e;
  while (root->kind == ExprKind::Index || root->kind == ExprKind::Field) root = root->kids[0].get();
  if (root->kind == ExprKind::Name) {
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

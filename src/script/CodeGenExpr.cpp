// Code generation for expressions: registers and conversions, names,
// unary operators, conditions (jumps), places (assignment targets), indexes,
// fields and constructors. Binary operators are in CodeGenBinary.cpp, calls
// and the inline system routines in CodeGenCall.cpp. Constant operands fold
// with the same arithmetic the executor uses.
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
  // Records and static arrays of two named types are distinct types, even
  // when they are built alike; an anonymous one goes by its structure.
  bool distinctNames = !a.name.empty() && !b.name.empty() &&
                       rtl::AsciiUpperCase(std::string_view(a.name)) != rtl::AsciiUpperCase(std::string_view(b.name));
  switch (a.kind) {
    case TypeKind::Record:
      if (distinctNames || a.fields.size() != b.fields.size()) return false;
      for (size_t i = 0; i < a.fields.size(); ++i)
        if (!Assignable(a.fields[i].type, b.fields[i].type)) return false;
      return true;
    case TypeKind::SArray: return !distinctNames && a.low == b.low && a.high == b.high && Assignable(a.base, b.base);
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

namespace {

// One conversion being compiled: the operand, its type and the target type,
// where a failure is reported and whether the text asked for it (a cast).
// The routines below take one kind of target each.
struct Conversion {
  Compiler::Impl& c;
  Operand o;
  int32_t target;
  const TypeInfo& s;
  const TypeInfo& d;
  const SrcPos& at;
  bool explicitCast;

  // The same value seen as the target type: no code.
  Operand Relabel() {
    o.type = target;
    return o;
  }
  Operand Mismatch() {
    c.Error(at, Msg::TypeMismatch);
    return Operand{};
  }
  // `op` on the operand's register into a new register of `typeOfResult`.
  Operand Unary(Op op, int32_t typeOfResult, uint16_t x = 0) {
    int32_t r = c.ToReg(o);
    int32_t t = c.NewTemp(typeOfResult);
    c.Emit(op, t, r, 0, x);
    Operand n;
    n.type = typeOfResult;
    n.reg = t;
    return n;
  }
  // `op` with a type index as its third operand (the Variant conversions),
  // into a register of `regType`.
  Operand WithType(Op op, int32_t type, int32_t regType) {
    int32_t r = c.ToReg(o);
    int32_t t = c.NewTemp(regType);
    c.Emit(op, t, r, type);
    Operand n;
    n.type = target;
    n.reg = t;
    return n;
  }
};

// Variants take and give every simple value; nil is no value.
Operand VariantConversion(Conversion& v) {
  if (v.d.kind == TypeKind::Variant) {
    if (v.s.kind == TypeKind::Variant) return v.Relabel();
    if (v.s.IsOrdinal() || v.s.kind == TypeKind::Float || v.s.IsString())
      return v.WithType(Op::TOVAR, v.o.type, TT::tVariant);
    return v.Mismatch();
  }
  if (v.d.IsOrdinal() || v.d.kind == TypeKind::Float || v.d.IsString())
    return v.WithType(Op::FROMVAR, v.target, v.target);
  return v.Mismatch();
}

// Integers from integers, and by a cast from any ordinal, routine or
// object. A constant must fit where it goes (b := 300 for a Byte); only a
// cast wraps it. A value whose range the target holds needs no code.
Operand ToInteger(Conversion& v) {
  const TypeInfo &s = v.s, &d = v.d;
  if (!(s.kind == TypeKind::Integer ||
        (v.explicitCast && (s.IsOrdinal() || s.kind == TypeKind::Proc || s.kind == TypeKind::Class))))
    return v.Mismatch();
  int kind = v.c.NarrowKind(v.target);
  if (v.o.isConst) {
    if (!v.explicitCast && s.kind == TypeKind::Integer && d.bits < 64 && (v.o.c.i < d.low || v.o.c.i > d.high)) {
      v.c.Error(v.at, Msg::RangeError);
      return Operand{};
    }
    v.o.c.i = NarrowValue(v.o.c.i, kind);
    return v.Relabel();
  }
  int64_t lo = s.low, hi = s.high;
  if (s.kind != TypeKind::Integer) lo = 0, hi = s.kind == TypeKind::Enum ? s.high : (s.high ? s.high : 0xFFFF);
  bool contains =
      kind == 0 || (NarrowValue(lo, kind) == lo && NarrowValue(hi, kind) == hi && (kind % 2 == 0 ? lo >= 0 : true));
  if (contains) return v.Relabel();
  return v.Unary(Op::NARROW, v.target, uint16_t(kind));
}

// Characters: a Char widens to a WideChar, a one-character string constant
// is its character, a cast takes any ordinal.
Operand ToChar(Conversion& v) {
  const TypeInfo &s = v.s, &d = v.d;
  Operand& o = v.o;
  if (s.kind == d.kind) return v.Relabel();
  if (s.kind == TypeKind::Char && d.kind == TypeKind::WChar) return v.Relabel();
  if (o.isConst && s.kind == TypeKind::AStr) {
    if (d.kind == TypeKind::Char && o.c.s.size() == 1) {
      o.c.i = uint8_t(o.c.s[0]);
      return v.Relabel();
    }
    if (d.kind == TypeKind::WChar) {
      std::u16string w = rtl::Utf8ToUtf16(o.c.s);
      if (w.size() == 1) {
        o.c.i = w[0];
        o.c.s = rtl::Utf16ToUtf8(w);
        return v.Relabel();
      }
    }
    return v.Mismatch();
  }
  if (v.explicitCast && s.IsOrdinal()) {
    int kind = v.c.NarrowKind(v.target);
    if (o.isConst) {
      o.c.i = NarrowValue(o.c.i, kind);
      if (d.kind == TypeKind::Char) o.c.s = std::string(1, char(o.c.i));
      else o.c.s = rtl::Utf16ToUtf8(std::u16string(1, char16_t(o.c.i)));
      return v.Relabel();
    }
    return v.Unary(Op::NARROW, v.target, uint16_t(kind));
  }
  return v.Mismatch();
}

// Booleans and enumerations: the same type (or a compatible enumeration),
// or any ordinal by a cast.
Operand ToBoolOrEnum(Conversion& v) {
  Operand& o = v.o;
  if (v.d.kind == TypeKind::Bool) {
    if (v.s.kind == TypeKind::Bool) return v.Relabel();
    if (v.explicitCast && v.s.IsOrdinal()) {
      if (!o.isConst) return v.Unary(Op::NARROW, v.target, 2);
      o.c.i = NarrowValue(o.c.i, 2);
      return v.Relabel();
    }
    return v.Mismatch();
  }
  if (v.s.kind == TypeKind::Enum && v.c.Assignable(v.target, o.type)) return v.Relabel();
  if (v.explicitCast && v.s.IsOrdinal()) {
    if (o.isConst) return v.Relabel();
    return v.Unary(Op::NARROW, v.target, uint16_t(v.c.NarrowKind(v.target)));
  }
  return v.Mismatch();
}

// Currency from integers and floats. A literal converts from its text: its
// double may have lost digits.
Operand ToCurrency(Conversion& v) {
  const TypeInfo& s = v.s;
  Operand& o = v.o;
  if (s.kind == TypeKind::Float && s.fkind == FloatKind::Currency) return v.Relabel();
  int64_t scaled;
  if (s.kind == TypeKind::Integer) {
    if (!o.isConst) return v.Unary(Op::I2C, v.target);
    if (!CurrencyFromInt(o.c.i, scaled)) {
      v.c.Error(v.at, Msg::RangeError);
      return Operand{};
    }
    return v.c.CurrencyConst(v.target, scaled);
  }
  if (s.kind != TypeKind::Float) return v.Mismatch();
  if (!o.isConst) return v.Unary(Op::F2C, v.target);
  if (!(o.c.s.empty() ? CurrencyFromDouble(o.c.d, scaled) : CurrencyFromText(o.c.s, scaled))) {
    v.c.Error(v.at, Msg::RangeError);
    return Operand{};
  }
  return v.c.CurrencyConst(v.target, scaled);
}

// Single, Double and Extended: Currency and integers go through a Double;
// a Single is rounded to its precision.
Operand ToFloat(Conversion& v) {
  const TypeInfo &s = v.s, &d = v.d;
  Operand& o = v.o;
  if (d.fkind == FloatKind::Currency) return ToCurrency(v);
  if (s.kind == TypeKind::Float && s.fkind == FloatKind::Currency) {
    if (o.isConst) {
      o.c.d = CurrencyToDouble(o.c.i);
      o.c.i = 0;
      o.type = TT::tDouble;
    } else {
      o = v.Unary(Op::C2F, TT::tDouble);
    }
    return v.c.Convert(o, v.target, v.at, v.explicitCast);
  }
  if (s.kind == TypeKind::Integer) {
    if (o.isConst) {
      o.c.d = double(o.c.i);
      o.type = TT::tDouble;
    } else {
      o = v.Unary(Op::I2F, TT::tDouble);
    }
    return v.c.Convert(o, v.target, v.at, v.explicitCast);
  }
  if (s.kind != TypeKind::Float) return v.Mismatch();
  if (d.fkind == FloatKind::Single) {
    if (o.isConst) {
      o.c.d = double(float(o.c.d));
      o.c.s.clear();
      return v.Relabel();
    }
    if (s.fkind == FloatKind::Single) return v.Relabel();
    return v.Unary(Op::F2S, v.target);
  }
  return v.Relabel();
}

// 8-bit strings from characters and wide strings (through the code page);
// nil is the empty text of a PChar.
Operand ToAnsiString(Conversion& v) {
  const TypeInfo& s = v.s;
  Operand& o = v.o;
  switch (s.kind) {
    case TypeKind::AStr: return v.Relabel();
    case TypeKind::Nil:
      if (!v.d.isPChar) return v.Mismatch();
      o.c.s.clear();
      return v.Relabel();
    case TypeKind::Char:
      if (!o.isConst) return v.Unary(Op::C2S, v.target);
      o.c.s = std::string(1, char(o.c.i));
      return v.Relabel();
    case TypeKind::WChar:
      if (!o.isConst) return v.Unary(Op::WC2S, v.target);
      o.c.s = rtl::WideToAnsi(std::u16string(1, char16_t(o.c.i)));
      return v.Relabel();
    case TypeKind::WStr:
      if (!o.isConst) return v.Unary(Op::W2S, v.target);
      o.c.s = rtl::WideToAnsi(rtl::Utf8ToUtf16(o.c.s));
      return v.Relabel();
    default: return v.Mismatch();
  }
}

// Wide strings from 8-bit strings and characters (a Char through an 8-bit
// string, so it is read in the code page).
Operand ToWideString(Conversion& v) {
  Operand& o = v.o;
  switch (v.s.kind) {
    case TypeKind::WStr: return v.Relabel();
    case TypeKind::AStr:
      if (!o.isConst) return v.Unary(Op::S2W, v.target);
      o.c.s = rtl::Utf16ToUtf8(rtl::AnsiToWide(o.c.s));
      return v.Relabel();
    case TypeKind::Char:
      if (!o.isConst) {
        o = v.Unary(Op::C2S, TT::tString);
        return v.Unary(Op::S2W, v.target);
      }
      o.c.s = rtl::Utf16ToUtf8(rtl::AnsiToWide(std::string(1, char(o.c.i))));
      return v.Relabel();
    case TypeKind::WChar:
      if (!o.isConst) return v.Unary(Op::WC2W, v.target);
      o.c.s = rtl::Utf16ToUtf8(std::u16string(1, char16_t(o.c.i)));
      return v.Relabel();
    default: return v.Mismatch();
  }
}

// Routines, objects, arrays, sets and records: no code, only the types'
// compatibility. An object converts to its ancestors; the other way needs
// `as` or a cast.
Operand ToStructured(Conversion& v) {
  const TypeInfo &s = v.s, &d = v.d;
  Compiler::Impl& c = v.c;
  switch (d.kind) {
    case TypeKind::Proc:
    case TypeKind::Class:
      if (s.kind == TypeKind::Nil) {
        v.o.c.i = 0;
        return v.Relabel();
      }
      if (s.kind == d.kind && (d.kind == TypeKind::Class ? v.explicitCast || c.InheritsType(v.o.type, v.target)
                                                         : c.SameSignature(v.target, v.o.type)))
        return v.Relabel();
      return v.Mismatch();
    case TypeKind::DArray:
      if (s.kind == TypeKind::Nil) return v.Relabel();
      if (s.kind == TypeKind::DArray && c.Assignable(v.target, v.o.type)) return v.Relabel();
      return v.Mismatch();
    case TypeKind::OpenArray:
      if ((s.kind == TypeKind::DArray || s.kind == TypeKind::SArray || s.kind == TypeKind::OpenArray) &&
          c.Assignable(d.base, s.base))
        return v.Relabel();
      return v.Mismatch();
    case TypeKind::Set:
      if (s.kind == TypeKind::Set) return v.Relabel();
      return v.Mismatch();
    case TypeKind::Record:
    case TypeKind::SArray:
      if (s.kind == d.kind && c.Assignable(v.target, v.o.type)) return v.Relabel();
      return v.Mismatch();
    default: return v.Mismatch();
  }
}

}  // namespace

Operand Compiler::Impl::Convert(Operand o, int32_t target, const SrcPos& at, bool explicitCast) {
  if (o.IsError() || target == TT::tError) return Operand{};
  if (o.type == target) return o;
  Conversion v{*this, o, target, T(o.type), T(target), at, explicitCast};
  if (v.s.kind == TypeKind::Void) return v.Mismatch();
  if (v.d.kind == TypeKind::Variant || v.s.kind == TypeKind::Variant) return VariantConversion(v);
  switch (v.d.kind) {
    case TypeKind::Integer: return ToInteger(v);
    case TypeKind::Char:
    case TypeKind::WChar: return ToChar(v);
    case TypeKind::Bool:
    case TypeKind::Enum: return ToBoolOrEnum(v);
    case TypeKind::Float: return ToFloat(v);
    case TypeKind::AStr: return ToAnsiString(v);
    case TypeKind::WStr: return ToWideString(v);
    default: return ToStructured(v);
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

bool Compiler::Impl::ReadOnlyPlace(const script::Expr& e) {
  const script::Expr* p = &e;
  while (p->kind == ExprKind::Field || p->kind == ExprKind::Index) {
    TypeKind k = TypeOf(*p->kids[0]).kind;
    if (k == TypeKind::Class || (p->kind == ExprKind::Index && k == TypeKind::DArray)) return false;
    p = p->kids[0].get();
  }
  if (p->kind != ExprKind::Name) return false;
  Symbol* s = Lookup(p->upper);
  return s && s->kind == SymKind::Var && s->readOnly;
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
            if (io.c.i < bt.low || io.c.i > bt.high) {
              Error(ie.at, Msg::RangeError);
              return false;
            }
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
    if (bt.kind == TypeKind::SArray) {
      Operand io = Convert(Expr(*e.kids[k]), TT::tInt64, e.kids[k]->at);
      if (io.IsError()) return io;
      if (io.isConst && (io.c.i < bt.low || io.c.i > bt.high)) {
        Error(e.kids[k]->at, Msg::RangeError);
        return Operand{};
      }
      if (io.isConst || bt.low == 0) {
        if (io.isConst) io.c.i -= bt.low;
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

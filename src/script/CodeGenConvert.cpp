// Registers and conversions: constants put into registers, moves by the
// register's storage, the compatibility of two types, and the conversion of
// an operand to a target type, one routine per kind of target. A constant
// converts at compile time with the executor's own rules, so folding and
// running agree.
#include "script/CompilerImpl.h"
#include "script/Currency.h"

#include "rtl/Text.h"

namespace script {

using TT = TypeTable;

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
    case Storage::WStr: Emit(Op::LOADW, r, WStrConst(WideOfConstBytes(o.c.s))); break;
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
  // Records of two named types are distinct types, even when they are built
  // alike; an anonymous one goes by its structure. Every declaration of a
  // static array type, named or not, is a type of its own (as in Delphi):
  // only the same type (or a copy of it) is assignable.
  bool distinctNames = !a.name.empty() && !b.name.empty() &&
                       rtl::AsciiUpperCase(std::string_view(a.name)) != rtl::AsciiUpperCase(std::string_view(b.name));
  switch (a.kind) {
    case TypeKind::Record:
      if (distinctNames || a.fields.size() != b.fields.size()) return false;
      for (size_t i = 0; i < a.fields.size(); ++i)
        if (!Assignable(a.fields[i].type, b.fields[i].type)) return false;
      return true;
    case TypeKind::SArray: return false;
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
      std::u16string w = WideOfConstBytes(o.c.s);
      if (w.size() == 1) {
        o.c.i = w[0];
        o.c.s = WideConstBytes(w);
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
      else o.c.s = WideConstBytes(std::u16string(1, char16_t(o.c.i)));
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
      o.c.s = rtl::WideToAnsi(WideOfConstBytes(o.c.s));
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
      // A literal's wide characters are in it as WideConstBytes made them.
      o.c.s = WideConstBytes(rtl::CodePageIsUtf8() ? WideOfConstBytes(o.c.s) : rtl::AnsiToWide(o.c.s));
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
      o.c.s = WideConstBytes(std::u16string(1, char16_t(o.c.i)));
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

}  // namespace script

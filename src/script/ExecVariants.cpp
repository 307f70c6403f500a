// Executor: the Variant instructions (conversion to and from a Variant,
// the operators and the comparison). A Variant slot holds a shared,
// immutable value, so each result is a new one.
#include "script/Exec.h"
#include "script/ExecChecks.h"

namespace script {

namespace {

// Builds a Variant from a raw slot, reading the slot by its static type t. Integers choose the
// Variant subtype by width and sign: a 16-bit unsigned type gives a Word. A 64-bit type gives an
// int64 whether or not it is signed.
rtl::Variant ToVariant(const Slot& s, const TypeInfo& t) {
  switch (t.kind) {
    case TypeKind::Integer:
      if (t.bits == 64) return rtl::Variant(int64_t(s.i));
      // The casts keep only the low bits of s.i for the declared width and sign.
      if (t.bits == 32) return t.isSigned ? rtl::Variant(int32_t(s.i)) : rtl::Variant(uint32_t(s.i));
      if (t.bits == 16)
        return t.isSigned ? rtl::Variant::FromSmallint(int16_t(s.i)) : rtl::Variant::FromWord(uint16_t(s.i));
      // Every width other than 64, 32 or 16 ends up here and is treated as 8 bits.
      return t.isSigned ? rtl::Variant::FromShortInt(int8_t(s.i)) : rtl::Variant::FromByte(uint8_t(s.i));
    case TypeKind::Bool: return rtl::Variant(s.i != 0);
    case TypeKind::Enum: return rtl::Variant(int32_t(s.i));
    case TypeKind::Char: return rtl::Variant::FromAnsi(std::string(1, char(s.i)));
    case TypeKind::WChar: return rtl::Variant(std::u16string(1, char16_t(s.i)));
    case TypeKind::Float:
      // isDateTime is tested before fkind, so a date-time float becomes a date Variant whatever
      // its fkind is.
      if (t.isDateTime) return rtl::Variant::FromDate(s.d);
      if (t.fkind == FloatKind::Single) return rtl::Variant::FromSingle(float(s.d));
      // A Currency slot holds its scaled integer in s.i, not a double in s.d. FromVariant writes
      // it back the same way.
      if (t.fkind == FloatKind::Currency) return rtl::Variant::FromCurrencyScaled(s.i);
      return rtl::Variant(s.d);
    case TypeKind::AStr: return rtl::Variant::FromAnsi(AStrOf(s));
    case TypeKind::WStr: return rtl::Variant(WStrOf(s));
    case TypeKind::Variant: return VarOf(s);
    // Any other kind, such as a record, array or class, throws a type mismatch.
    default: Throw(ErrCode::erTypeMismatch);
  }
}

// Writes a Variant into a zeroed or valued slot of a simple type.
void FromVariant(Slot& d, const rtl::Variant& v, const TypeInfo& t) {
  switch (t.kind) {
    case TypeKind::Integer:
      // Only signed 32-bit uses ToInt32 directly. Every other width goes through ToInt64 and then
      // NarrowValue, with the kind for its width and sign.
      if (t.bits == 32 && t.isSigned) d.i = v.ToInt32();
      else d.i = NarrowValue(v.ToInt64(), IntegerNarrowKind(t.bits, t.isSigned));
      return;
    case TypeKind::Bool: d.i = v.ToBool() ? 1 : 0; return;
    case TypeKind::Enum: d.i = v.ToInt32(); return;
    case TypeKind::Char: {
      std::string s = v.ToAnsi();
      // An empty string gives 0. Otherwise the first byte is taken through uint8_t, so a byte of
      // 0xE9 stores 233, not a negative number.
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
      // A Single is rounded through float, so the slot holds only values a float can represent:
      // 0.1 is stored as 0.100000001490116...
      if (t.fkind == FloatKind::Single) d.d = double(float(d.d));
      return;
    case TypeKind::AStr: SetAStr(d, v.ToAnsi()); return;
    case TypeKind::WStr: SetWStr(d, v.ToWide()); return;
    case TypeKind::Variant: SetVar(d, v); return;
    default: Throw(ErrCode::erTypeMismatch);
  }
}

}  // namespace

// In every op, a is the destination slot and b and c are the sources. For TOVAR and FROMVAR, c is
// an index into the program's type table.
void Exec::VariantOp(const Instr& in, Slot* R) {
  switch (in.op) {
    case Op::TOVAR: SetVar(R[in.a], ToVariant(R[in.b], prog_->types[size_t(in.c)])); return;
    case Op::FROMVAR: FromVariant(R[in.a], VarOf(R[in.b]), prog_->types[size_t(in.c)]); return;
    case Op::VOP: {
      // a and b are references into the register slots. The result r is built completely before
      // SetVar writes R[in.a], so the destination may be one of the operands.
      const rtl::Variant& a = VarOf(R[in.b]);
      const rtl::Variant& b = VarOf(R[in.c]);
      rtl::Variant r;
      // in.x carries the operator. A number outside the listed operators throws
      // erInvalidOpcodeParameter, not erInvalidOpcode.
      switch (VarOp(in.x)) {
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
      SetVar(R[in.a], std::move(r));
      return;
    }
    case Op::VNEG: SetVar(R[in.a], rtl::VarNeg(VarOf(R[in.b]))); return;
    case Op::VNOT: SetVar(R[in.a], rtl::VarNot(VarOf(R[in.b]))); return;
    // The comparison result goes into the integer field of slot a, not into a Variant.
    case Op::VCMP: R[in.a].i = rtl::VarCompare(VarOf(R[in.b]), VarOf(R[in.c])); return;
    default: Throw(ErrCode::erInvalidOpcode);
  }
}

}  // namespace script

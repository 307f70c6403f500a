// Places: where an assignment, a var argument or a read of a variable
// goes. A variable in a register, and a field or an element of a record or
// array held in one, is addressed where it lies, so neither a write nor a
// read copies what holds it; a global or anything further goes through a
// reference. Const parameters are no place to write to.
#include "script/CompilerImpl.h"

#include "rtl/Text.h"

namespace script {

using TT = TypeTable;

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


bool Compiler::Impl::LValue(const script::Expr& e, Place& out, bool reportConst) {
  out = Place{};
  switch (e.kind) {
    case ExprKind::Name: return NamePlace(e, out, reportConst);
    case ExprKind::Field: return FieldPlace(e, out, reportConst);
    case ExprKind::Index: return IndexPlace(e, out, reportConst);
    default:
      if (reportConst) Error(e.at, Msg::VariableExpected);
      return false;
  }
}

// A variable by name: a parameter or local in its register (through it for
// a var parameter), a global in its slot, or in the main block, whose
// frame starts with the globals, in its register. Inside a function its own
// name is its result.
bool Compiler::Impl::NamePlace(const script::Expr& e, Place& out, bool reportConst) {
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

// A record field: addressed in the register of its record, or of the array
// element holding it; any other record is reached by reference.
bool Compiler::Impl::FieldPlace(const script::Expr& e, Place& out, bool reportConst) {
  Place base;
  if (!LValue(*e.kids[0], base, reportConst)) return false;
  if (base.type == TT::tError) {
    out = base;
    return true;
  }
  const TypeInfo& bt = T(base.type);
  if (bt.kind != TypeKind::Record) {
    // A member of an object hands out a copy (B.Rect.Left := 5 would
    // change nothing), so it is no place to write to.
    int32_t owner = -1;
    if (bt.kind == TypeKind::Class && FindMember(base.type, e.upper, owner))
      Error(e.at, Msg::ReadOnlyTarget);
    else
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

// An array element, one subscript at a time: an element of an array in a
// register is addressed there, any other by reference. A string on the way
// is no place (s[i] := c is not written through it).
bool Compiler::Impl::IndexPlace(const script::Expr& e, Place& out, bool reportConst) {
  Place base;
  if (!LValue(*e.kids[0], base, reportConst)) return false;
  for (size_t k = 1; k < e.kids.size(); ++k) {
    if (base.type == TT::tError) break;
    // Scalars only: compiling the subscript may add types and move the table.
    const TypeInfo& bt = T(base.type);
    TypeKind kind = bt.kind;
    int64_t low = bt.low, high = bt.high;
    int32_t indexType = bt.index, elem = bt.base;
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
    if (kind == TypeKind::SArray) {
      Operand io = Convert(Expr(ie), indexType >= 0 && T(indexType).kind == TypeKind::Integer ? TT::tInt64 : indexType,
                           ie.at);
      if (io.IsError()) return false;
      if (T(io.type).kind != TypeKind::Integer) io.type = TT::tInt64;
      if (!StaticIndex(low, high, io, ie.at, ix)) return false;
    } else {
      ix = ExprTo(ie, TT::tInt64);
    }
    Place next;
    next.type = elem;
    if (base.kind == Place::Reg) {
      next.kind = Place::RegElem;
      next.idx = base.idx;
      next.idx2 = ix;
    } else {
      int32_t ref = PlaceRef(base);
      int32_t r = NewTemp(elem, true);
      Emit(Op::EREF, r, ref, ix);
      next.kind = Place::Ref;
      next.idx = r;
    }
    base = next;
  }
  out = base;
  return true;
}

// The zero-based element number of a static array of bounds low..high from
// an integer index: a constant is checked against the bounds and shifted
// here, a computed one shifted by an instruction unless the array starts
// at 0.
bool Compiler::Impl::StaticIndex(int64_t low, int64_t high, Operand io, const SrcPos& at, int32_t& ix) {
  if (io.isConst) {
    if (io.c.i < low || io.c.i > high) {
      Error(at, Msg::RangeError);
      return false;
    }
    io.c.i -= low;
    ix = ToReg(io);
  } else if (low != 0) {
    ix = NewTemp(TT::tInt64);
    int32_t lo = NewTemp(TT::tInt64);
    Emit(Op::LOADI, lo, int32_t(uint32_t(uint64_t(low))), int32_t(uint32_t(uint64_t(low) >> 32)));
    Emit(Op::SUBI64, ix, io.reg, lo);
  } else {
    ix = io.reg;
  }
  return true;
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

}  // namespace script

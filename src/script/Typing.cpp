// The typing step: the type of an expression node, decided once and kept,
// before the code generator makes code for it. The code generator asks it
// wherever a choice depends on an operand's type (short-circuit Boolean or
// bitwise and/or, a string or an array under an index, the wide or 8-bit
// form of a routine, a class member behind a call); it never compiles an
// operand to find out, so each node is compiled once and compile time grows
// linearly with the script.
//
// The rules follow the code generator's (CodeGenExpr.cpp, CodeGenBinary.cpp,
// CodeGenCall.cpp, CompilerClass.cpp). The typing step reports nothing: a node it cannot type
// is an error here and the code generator, which compiles it anyway, says
// why. It adds no types, constants or imports.
#include "script/CompilerImpl.h"

#include "rtl/Text.h"

namespace script {

using TT = TypeTable;

namespace {

// The bitwise and logical operators and the shifts count as arithmetic here. Comparisons, in, is
// and as do not.
bool IsArith(Tok op) {
  switch (op) {
    case Tok::Plus: case Tok::Minus: case Tok::Star: case Tok::Slash: case Tok::kDiv: case Tok::kMod:
    case Tok::kAnd: case Tok::kOr: case Tok::kXor: case Tok::kShl: case Tok::kShr: return true;
    default: return false;
  }
}

// A type of which only the kind is known ahead (an integer whose width
// follows a constant's value).
Typed KindOnly(TypeKind k, bool isConst) {
  Typed t;
  // A type of -1 with a kind set means the kind is known but the exact type is not.
  t.type = -1;
  t.kind = k;
  t.isConst = isConst;
  return t;
}

}  // namespace

Typed Compiler::Impl::Known(int32_t type, bool isConst) const {
  Typed t;
  // A negative index or tError gives the default Typed, the same value the other methods return
  // for a node they cannot type.
  if (type < 0 || type == TT::tError) return t;
  t.type = type;
  t.kind = T(type).kind;
  // An index whose entry has the Error kind is reduced to tError, so every error type compares the
  // same way.
  if (t.kind == TypeKind::Error) t.type = TT::tError;
  t.isConst = isConst;
  return t;
}

Typed Compiler::Impl::TypeOf(const script::Expr& e) {
  // Results are memoized in `typed`, keyed by the node's address, so each node is typed at most
  // once.
  auto it = typed.find(&e);
  if (it != typed.end()) return it->second;
  // A flat chain of binary operators is typed from its innermost left
  // operand outwards, in a loop: a chain of 100,000 terms does not recurse.
  if (e.kind == ExprKind::Binary) {
    std::vector<const script::Expr*> spine;
    // The walk stops at the first non-binary left operand or at a node already typed. The spine
    // then holds, for example, [outer, middle, inner] for ((a+b)+c)+d.
    for (const script::Expr* p = &e; p->kind == ExprKind::Binary && !typed.count(p); p = p->kids[0].get())
      spine.push_back(p);
    // Going from the innermost node outwards stores each left operand in `typed` before its parent
    // needs it, so TypeOf on the left side is a map lookup and not a recursion.
    for (size_t k = spine.size(); k-- > 0;) {
      const script::Expr& n = *spine[k];
      Typed t;
      // For is and as, the right side must name a class type and the left side must be a class or
      // nil. as yields that class and is yields Boolean; anything else stays the default Typed.
      if (n.op == Tok::kIs || n.op == Tok::kAs) {
        const script::Expr& r = *n.kids[1];
        Symbol* s = r.kind == ExprKind::Name ? Lookup(r.upper) : nullptr;
        TypeKind lk = TypeOf(*n.kids[0]).kind;
        if (s && s->kind == SymKind::Type && T(s->type).kind == TypeKind::Class &&
            (lk == TypeKind::Class || lk == TypeKind::Nil))
          t = Known(n.op == Tok::kAs ? s->type : TT::tBoolean);
      } else {
        Typed l = TypeOf(*n.kids[0]);
        t = TypeOfBinary(n.op, l, TypeOf(*n.kids[1]));
      }
      typed[&n] = t;
    }
    // e is spine[0], so the loop above has just stored its entry.
    return typed[&e];
  }
  // Literals are typed again each time: the code generator makes a few of
  // its own on the stack, whose addresses are reused.
  if (e.kind == ExprKind::Int || e.kind == ExprKind::Real || e.kind == ExprKind::Str || e.kind == ExprKind::Nil) {
    // Literals are not stored, because another literal made later at the same address would
    // otherwise find this entry.
    return TypeOfNode(e);
  }
  Typed t = TypeOfNode(e);
  return typed[&e] = t;
}

Typed Compiler::Impl::TypeOfNode(const script::Expr& e) {
  switch (e.kind) {
    // An integer literal is Integer when it fits the 32-bit class and Int64 otherwise: 3000000000
    // gives Int64.
    case ExprKind::Int: return Known(FitsClass(IC::I32, int64_t(e.ival)) ? TT::tInteger : TT::tInt64, true);
    case ExprKind::Real: return Known(TT::tDouble, true);
    case ExprKind::Str:
      // A wide literal is a WideChar when it decodes to exactly one wide character. An 8-bit
      // literal is a Char when it is exactly one byte long.
      if (e.wide) return Known(WideOfConstBytes(e.name).size() == 1 ? TT::tWideChar : TT::tWideString, true);
      return Known(e.name.size() == 1 ? TT::tChar : TT::tString, true);
    case ExprKind::Nil: return Known(TT::tNil, true);
    case ExprKind::Name: {
      Symbol* s = Lookup(e.upper);
      if (!s) return Typed{};
      switch (s->kind) {
        case SymKind::Const: return Known(s->type, true);
        case SymKind::Var: return Known(s->type);
        case SymKind::Type: {
          // A type name on its own is typed only when it names a class, and then it is a class
          // reference.
          if (T(s->type).kind != TypeKind::Class) return Typed{};
          Typed t = Known(s->type);
          t.isClassRef = true;
          return t;
        }
        case SymKind::Routine:
        case SymKind::Native:
        // A routine named without parentheses is a call with no arguments.
        case SymKind::Intrinsic: return TypeOfCall(e);
        default: return Typed{};
      }
    }
    case ExprKind::Unary: return TypeOfUnary(e);
    case ExprKind::Binary: return TypeOf(e);
    case ExprKind::Call: return TypeOfCall(e);
    case ExprKind::Index: return TypeOfIndex(e);
    case ExprKind::Field: return TypeOfField(e);
    case ExprKind::AddrOf: {
      const script::Expr& n = *e.kids[0];
      if (n.kind == ExprKind::Name) {
        Symbol* s = Lookup(n.upper);
        // @ on a routine name yields the routine's own procedural type.
        if (s && s->kind == SymKind::Routine) return Known(s->type);
        if (!s || s->kind != SymKind::Var) return Typed{};
      } else if (n.kind != ExprKind::Field && n.kind != ExprKind::Index) {
        return Typed{};
      }
      Typed t = TypeOf(n);
      // For a variable, field or element, @ is typed only when that value is itself procedural; @
      // of an Integer variable is the default Typed.
      return t.kind == TypeKind::Proc ? Known(t.type) : Typed{};
    }
    case ExprKind::SetCons: {
      Typed t;
      // A set constructor has no fixed set type here, only the Set kind.
      t.type = -1;
      t.kind = TypeKind::Set;
      t.isConst = true;
      for (auto& k : e.kids) {
        bool range = k->kind == ExprKind::Range;
        const Typed& lo = TypeOf(range ? *k->kids[0] : *k);
        const Typed& hi = range ? TypeOf(*k->kids[1]) : lo;
        if (lo.IsError() || hi.IsError()) return Typed{};
        // Kind-only elements are accepted only when both bounds are integers.
        if (lo.type < 0 || hi.type < 0) {
          if (lo.kind != TypeKind::Integer || hi.kind != TypeKind::Integer) return Typed{};
        } else if (!T(lo.type).IsOrdinal() || !T(hi.type).IsOrdinal()) {
          return Typed{};
        }
        // The set stays constant only while every bound is constant: [1, x..5] is not. An empty
        // constructor stays constant.
        t.isConst = t.isConst && lo.isConst && hi.isConst;
      }
      return t;
    }
    case ExprKind::Range: return Typed{};
  }
  return Typed{};
}

Typed Compiler::Impl::TypeOfUnary(const script::Expr& e) {
  Typed o = TypeOf(*e.kids[0]);
  if (o.IsError()) return o;
  switch (e.op) {
    case Tok::Plus:
      if (o.kind == TypeKind::Integer || o.kind == TypeKind::Float || o.kind == TypeKind::Variant) return o;
      return Typed{};
    case Tok::Minus:
      if (o.kind == TypeKind::Integer) {
        if (o.isConst) {
          // The width of a negated constant follows its value.
          if (e.kids[0]->kind == ExprKind::Int)
            return Known(FitsClass(IC::I32, int64_t(0 - e.kids[0]->ival)) ? TT::tInteger : TT::tInt64, true);
          Typed t = o;
          // Other negated integer constants keep only their kind, since their width follows the
          // folded value.
          t.type = -1;
          return t;
        }
        if (o.type < 0) return o;
        // A non-constant negation widens to Integer when the operand's class is I32 and to Int64
        // otherwise.
        return Known(IntClassOf(T(o.type)) == IC::I32 ? TT::tInteger : TT::tInt64);
      }
      if (o.kind == TypeKind::Float) {
        // Negation keeps Currency as Currency and a float constant in its own type; any other
        // float becomes Double.
        if (o.type >= 0 && T(o.type).fkind == FloatKind::Currency) return o;
        return o.isConst ? o : Known(TT::tDouble);
      }
      if (o.kind == TypeKind::Variant) return Known(TT::tVariant);
      return Typed{};
    default:  // not
      if (o.kind == TypeKind::Bool) return o.isConst ? o : Known(TT::tBoolean);
      if (o.kind == TypeKind::Integer) {
        if (o.isConst || o.type < 0) return o;
        // not on an integer variable yields the type of its integer class, not its own declared
        // type.
        return Known(TypeOfClass(IntClassOf(T(o.type))));
      }
      if (o.kind == TypeKind::Variant) return Known(TT::tVariant);
      return Typed{};
  }
}

Typed Compiler::Impl::TypeOfBinary(Tok op, const Typed& l, const Typed& r) {
  if (l.IsError() || r.IsError()) return Typed{};
  bool both = l.isConst && r.isConst;
  TypeKind lk = l.kind, rk = r.kind;
  auto boolean = [&](bool isConst) { return Known(TT::tBoolean, isConst); };
  // in needs an ordinal kind on the left and a set on the right, and it is constant only when both
  // sides are.
  if (op == Tok::kIn) {
    bool ordinal = lk == TypeKind::Integer || lk == TypeKind::Bool || lk == TypeKind::Char ||
                   lk == TypeKind::WChar || lk == TypeKind::Enum;
    return rk == TypeKind::Set && ordinal ? boolean(both) : Typed{};
  }
  // A chain of + on strings and characters concatenates.
  if (op == Tok::Plus && IsStrKind(lk) && IsStrKind(rk)) {
    // The result is wide when either side is wide: 'a' + a WideString gives WideString.
    bool wide = lk == TypeKind::WStr || lk == TypeKind::WChar || rk == TypeKind::WStr || rk == TypeKind::WChar;
    return Known(wide ? TT::tWideString : TT::tString, both);
  }
  if (lk == TypeKind::Variant || rk == TypeKind::Variant) {
    // nil next to a Variant is rejected. A comparison gives a non-constant Boolean, and arithmetic
    // gives a Variant.
    if (lk == TypeKind::Nil || rk == TypeKind::Nil) return Typed{};
    if (IsCompare(op)) return boolean(false);
    return IsArith(op) ? Known(TT::tVariant) : Typed{};
  }
  if (lk == TypeKind::Set || rk == TypeKind::Set) {
    // Both sides must be sets. + - * keep the left side's set type; = <> <= >= give a non-constant
    // Boolean; < and > are rejected.
    if (lk != TypeKind::Set || rk != TypeKind::Set) return Typed{};
    if (op == Tok::Plus || op == Tok::Minus || op == Tok::Star) {
      Typed t = l;
      t.isConst = both;
      return t;
    }
    if (op == Tok::Eq || op == Tok::Ne || op == Tok::Le || op == Tok::Ge) return boolean(false);
    return Typed{};
  }
  bool lNum = lk == TypeKind::Integer || lk == TypeKind::Float;
  bool rNum = rk == TypeKind::Integer || rk == TypeKind::Float;
  if (lNum && rNum) return TypeOfNumeric(op, l, r);
  if (lk == TypeKind::Bool && rk == TypeKind::Bool) {
    if (IsCompare(op) || op == Tok::kAnd || op == Tok::kOr || op == Tok::kXor) return boolean(both);
    return Typed{};
  }
  if (!IsCompare(op)) return Typed{};
  bool lch = lk == TypeKind::Char || lk == TypeKind::WChar;
  bool rch = rk == TypeKind::Char || rk == TypeKind::WChar;
  // Two enums compare only when their types are assignable to each other.
  if (lk == TypeKind::Enum && rk == TypeKind::Enum && l.type >= 0 && r.type >= 0 && !Assignable(l.type, r.type))
    return Typed{};
  if ((lch && rch) || (lk == TypeKind::Enum && rk == TypeKind::Enum)) return boolean(both);
  if (IsStrKind(lk) && IsStrKind(rk)) return boolean(both);
  bool lp = lk == TypeKind::Proc || lk == TypeKind::Class || lk == TypeKind::Nil;
  bool rp = rk == TypeKind::Proc || rk == TypeKind::Class || rk == TypeKind::Nil;
  if (lp && rp && (op == Tok::Eq || op == Tok::Ne)) {
    // Equality on procedural values, classes and nil rejects differing kinds, and rejects
    // procedural types with differing signatures. Any two classes may be compared, and only nil =
    // nil is constant.
    if (lk != TypeKind::Nil && rk != TypeKind::Nil &&
        (lk != rk || (lk == TypeKind::Proc && !SameSignature(l.type, r.type))))
      return Typed{};
    return boolean(lk == TypeKind::Nil && rk == TypeKind::Nil);
  }
  // A dynamic array can be compared with nil only when the array is on the left.
  if (lk == TypeKind::DArray && rk == TypeKind::Nil && (op == Tok::Eq || op == Tok::Ne)) return boolean(false);
  return Typed{};
}

// Numbers: Currency when a Currency meets integers (or a float constant,
// which converts to it) or is multiplied by a float, a Double when another
// float takes part otherwise or /
// divides integers, otherwise an integer of the class the code generator
// will pick.
Typed Compiler::Impl::TypeOfNumeric(Tok op, const Typed& l, const Typed& r) {
  bool both = l.isConst && r.isConst;
  TypeKind lk = l.kind, rk = r.kind;
  auto boolean = [&](bool isConst) { return Known(TT::tBoolean, isConst); };
  // A float whose exact type is not known ahead is a Double (only an
  // integer's width can depend on a constant's value).
  bool lCur = lk == TypeKind::Float && l.type >= 0 && T(l.type).fkind == FloatKind::Currency;
  bool rCur = rk == TypeKind::Float && r.type >= 0 && T(r.type).fkind == FloatKind::Currency;
  // A float constant beside a Currency does not count as another float. For Currency c, c * 1.5
  // stays Currency, while c + d with a Double variable d falls through to Double.
  bool otherFloat = (lk == TypeKind::Float && !lCur && !(rCur && l.isConst)) ||
                    (rk == TypeKind::Float && !rCur && !(lCur && r.isConst));
  if ((lCur || rCur) && !otherFloat) {
    if (IsCompare(op)) return boolean(both);
    if (op == Tok::Plus || op == Tok::Minus || op == Tok::Star || op == Tok::Slash) return Known(TT::tCurrency, both);
    // div, mod, the bitwise operators and the shifts on Currency are rejected.
    return Typed{};
  }
  // Currency times another float stays Currency (CurrencyFloatMul).
  if (op == Tok::Star && lCur != rCur && lk == TypeKind::Float && rk == TypeKind::Float)
    return Known(TT::tCurrency, both);
  // / always gives Double, even on two integers: 7 / 2 is a Double.
  if (lk == TypeKind::Float || rk == TypeKind::Float || op == Tok::Slash) {
    if (IsCompare(op)) return boolean(both);
    if (op == Tok::Plus || op == Tok::Minus || op == Tok::Star || op == Tok::Slash) return Known(TT::tDouble, both);
    return Typed{};
  }
  if (IsCompare(op)) return boolean(both);
  if (!IsArith(op) || op == Tok::Slash) return Typed{};
  // The class the code generator picks; where it follows a constant's
  // value only the kind is known here.
  if (both || l.type < 0 || r.type < 0) return KindOnly(TypeKind::Integer, both);
  IC lc = IntClassOf(T(l.type)), rc = IntClassOf(T(r.type));
  auto adapts = [&](const Typed& k, IC other) {
    // A constant takes the other side's class when its value fits it.
    IC own = IntClassOf(T(k.type));
    if (own == IC::I64) return IC::I64;
    // For example, an Integer constant beside an Int64 variable takes I64, and beside an Integer
    // variable it takes I32. Any other pairing gives None, which the caller turns into a kind-only
    // integer.
    if (other == IC::I64 || (other == IC::I32 && own == IC::I32)) return other;
    return IC::None;
  };
  IC cls;
  if (l.isConst) cls = adapts(l, rc);
  else if (r.isConst) cls = adapts(r, lc);
  else cls = (lc == IC::I64 || rc == IC::I64 || lc != rc) ? IC::I64 : lc;
  if (cls == IC::None) return KindOnly(TypeKind::Integer, false);
  return Known(TypeOfClass(cls));
}

Typed Compiler::Impl::TypeOfCall(const script::Expr& e) {
  const script::Expr* callee = &e;
  // A bare Name or Field node reaches this method as a call with no arguments.
  std::vector<const script::Expr*> args;
  if (e.kind == ExprKind::Call) {
    callee = e.kids[0].get();
    for (size_t k = 1; k < e.kids.size(); ++k) args.push_back(e.kids[k].get());
  }
  if (callee->kind == ExprKind::Field) {
    const Typed& base = TypeOf(*callee->kids[0]);
    if (base.kind == TypeKind::Class && base.type >= 0) {
      int32_t owner = -1;
      const ClassMember* m = FindMember(base.type, callee->upper, owner);
      // A property used with parentheses is rejected. A constructor is typed only through a class
      // reference and yields that class. Methods need an instance.
      if (!m || (m->kind == ClassMember::Property && e.kind == ExprKind::Call)) return Typed{};
      if (m->kind == ClassMember::Property) return TypeOfField(e);
      if (m->kind == ClassMember::Constructor) return base.isClassRef ? Known(base.type) : Typed{};
      if (base.isClassRef) return Typed{};
      int32_t res = T(m->procType).result;
      return res >= 0 ? Known(res) : Known(TT::tVoid);
    }
  }
  if (callee->kind == ExprKind::Name) {
    Symbol* s = Lookup(callee->upper);
    if (!s) return Typed{};
    switch (s->kind) {
      case SymKind::Intrinsic: return TypeOfIntrinsic(Intrinsic(s->index), args);
      case SymKind::Type: {
        // A type name used as a call is a cast, and it needs exactly one argument.
        if (args.size() != 1) return Typed{};
        Typed a = TypeOf(*args[0]);
        if (a.IsError() || s->type == TT::tError) return Typed{};
        const TypeInfo& d = T(s->type);
        // A float cast to an ordinal is rejected: Integer(2.5) gets the default Typed.
        if (d.IsOrdinal() && a.kind == TypeKind::Float) return Typed{};
        // A cast folds a constant, except into or out of a Variant.
        return Known(s->type, a.isConst && d.kind != TypeKind::Variant && a.kind != TypeKind::Variant);
      }
      case SymKind::Routine:
      case SymKind::Native: {
        int32_t res = T(s->type).result;
        return res >= 0 ? Known(res) : Known(TT::tVoid);
      }
      case SymKind::Var: {
        // A non-procedural variable written with parentheses is rejected. Without parentheses, a
        // procedural variable is the value itself.
        if (T(s->type).kind != TypeKind::Proc || e.kind != ExprKind::Call) {
          if (e.kind == ExprKind::Call) return Typed{};
          return Known(s->type);
        }
        int32_t res = T(s->type).result;
        return res >= 0 ? Known(res) : Known(TT::tVoid);
      }
      case SymKind::Const: return e.kind == ExprKind::Call ? Typed{} : Known(s->type, true);
      default: return Typed{};
    }
  }
  // Any other callee, such as a field or an indexed element, must be procedural; its call gives
  // its result type.
  const Typed& pv = TypeOf(*callee);
  if (pv.kind != TypeKind::Proc || pv.type < 0) return Typed{};
  int32_t res = T(pv.type).result;
  return res >= 0 ? Known(res) : Known(TT::tVoid);
}

Typed Compiler::Impl::TypeOfIntrinsic(Intrinsic id, const std::vector<const script::Expr*>& args) {
  // A missing argument gives the default Typed, so a short argument list is not an out-of-range
  // access.
  auto arg = [&](size_t k) -> Typed { return k < args.size() ? TypeOf(*args[k]) : Typed{}; };
  // Low, High and SizeOf also take a type name.
  auto typeArg = [&]() -> Typed {
    if (args.size() != 1) return Typed{};
    if (args[0]->kind == ExprKind::Name) {
      Symbol* s = Lookup(args[0]->upper);
      if (s && s->kind == SymKind::Type) return Known(s->type);
    }
    return arg(0);
  };
  switch (id) {
    case Intrinsic::Exit: case Intrinsic::Break: case Intrinsic::Continue: case Intrinsic::SetLength:
    case Intrinsic::Delete: case Intrinsic::Insert: case Intrinsic::Inc: case Intrinsic::Dec:
    case Intrinsic::Include: case Intrinsic::Exclude:
      return Known(TT::tVoid);
    case Intrinsic::IntToHex: return Known(TT::tString);
    case Intrinsic::Length: {
      Typed a = arg(0);
      if (a.IsError()) return a;
      // Length is constant for a constant string and for any Char, WideChar or static array, since
      // their length is fixed by the type.
      bool isConst = (a.isConst && (a.kind == TypeKind::AStr || a.kind == TypeKind::WStr)) ||
                     a.kind == TypeKind::Char || a.kind == TypeKind::WChar || a.kind == TypeKind::SArray;
      return Known(TT::tInteger, isConst);
    }
    case Intrinsic::Copy: {
      Typed a = arg(0);
      if (a.IsError()) return a;
      // Copy of a constant dynamic array yields a non-constant copy of the same type.
      if (a.kind == TypeKind::DArray) return a.isConst ? Known(a.type) : a;
      if (a.kind == TypeKind::OpenArray) {
        // The code generator makes a dynamic array type of its element.
        Typed t;
        t.type = -1;
        t.kind = TypeKind::DArray;
        return t;
      }
      return Known(a.kind == TypeKind::WStr || a.kind == TypeKind::WChar ? TT::tWideString : TT::tString);
    }
    case Intrinsic::Pos: return Known(TT::tInteger);
    case Intrinsic::Succ:
    case Intrinsic::Pred: {
      Typed a = arg(0);
      // Succ and Pred keep the operand's Typed, constness included; a kind-only operand is
      // rejected.
      return a.type >= 0 && T(a.type).IsOrdinal() ? a : Typed{};
    }
    case Intrinsic::Ord: {
      Typed a = arg(0);
      // A kind-only integer passes through unchanged. Otherwise a 64-bit integer gives Int64, an
      // unsigned 32-bit one gives Cardinal, and the rest, Char included, give Integer.
      if (a.IsError() || a.type < 0 || !T(a.type).IsOrdinal()) return a.kind == TypeKind::Integer ? a : Typed{};
      const TypeInfo& t = T(a.type);
      int32_t rt = (t.kind == TypeKind::Integer && t.bits == 64) ? TT::tInt64
                   : (t.kind == TypeKind::Integer && t.bits == 32 && !t.isSigned) ? TT::tCardinal : TT::tInteger;
      return Known(rt, a.isConst);
    }
    case Intrinsic::Chr: {
      Typed a = arg(0);
      return a.kind == TypeKind::Integer ? Known(TT::tChar, a.isConst) : Typed{};
    }
    case Intrinsic::Low:
    case Intrinsic::High: {
      Typed a = typeArg();
      if (a.IsError()) return a;
      if (a.type < 0) return a.kind == TypeKind::Integer ? Known(TT::tInteger, true) : Typed{};
      const TypeInfo& ti = T(a.type);
      if (ti.IsOrdinal()) return Known(a.type, true);
      if (ti.kind == TypeKind::SArray) {
        int32_t it = ti.index >= 0 ? ti.index : TT::tInteger;
        // A static array's bounds take its index type, but any integer index is reduced to
        // Integer. array['a'..'z'] gives Char.
        if (T(it).kind == TypeKind::Integer) it = TT::tInteger;
        return Known(it, true);
      }
      if (ti.kind == TypeKind::DArray || ti.kind == TypeKind::OpenArray || ti.IsString())
        return Known(TT::tInteger, id == Intrinsic::Low);
      return Typed{};
    }
    case Intrinsic::SizeOf: return typeArg().IsError() ? Typed{} : Known(TT::tInteger, true);
    case Intrinsic::Assigned: return Known(TT::tBoolean);
    case Intrinsic::Abs: {
      Typed a = arg(0);
      if (a.kind == TypeKind::Integer) {
        if (a.isConst || a.type < 0) return a;
        const TypeInfo& t = T(a.type);
        // Abs widens Cardinal and 64-bit integers to Int64, and everything else to Integer.
        bool is64 = t.bits == 64 || (t.bits == 32 && !t.isSigned);
        return Known(is64 ? TT::tInt64 : TT::tInteger);
      }
      if (a.kind == TypeKind::Float) {
        if (a.isConst || (a.type >= 0 && T(a.type).fkind == FloatKind::Currency)) return a;
        return Known(TT::tDouble);
      }
      // Abs of a Variant is typed as Double.
      if (a.kind == TypeKind::Variant) return Known(TT::tDouble);
      return Typed{};
    }
    case Intrinsic::Odd: {
      Typed a = arg(0);
      return a.kind == TypeKind::Integer ? Known(TT::tBoolean, a.isConst) : Typed{};
    }
  }
  return Typed{};
}

Typed Compiler::Impl::TypeOfField(const script::Expr& e) {
  const Typed& base = TypeOf(*e.kids[0]);
  if (base.IsError() || base.type < 0) return Typed{};
  if (base.kind == TypeKind::Class) {
    int32_t owner = -1;
    const ClassMember* m = FindMember(base.type, e.upper, owner);
    if (!m) return Typed{};
    if (m->kind != ClassMember::Property) return TypeOfCall(e);
    // Properties are rejected through a class reference, when indexed (those are typed by
    // TypeOfIndex), or when their access is 2.
    if (base.isClassRef || !m->indexTypes.empty() || m->access == 2) return Typed{};
    return Known(m->type);
  }
  if (base.kind != TypeKind::Record || base.isClassRef) return Typed{};
  for (auto& f : T(base.type).fields)
    if (rtl::AsciiUpperCase(std::string_view(f.name)) == e.upper) return Known(f.type);
  return Typed{};
}

Typed Compiler::Impl::TypeOfIndex(const script::Expr& e) {
  const script::Expr& base = *e.kids[0];
  // An indexed property, named or the class's default.
  if (base.kind == ExprKind::Field) {
    const Typed& ot = TypeOf(*base.kids[0]);
    if (ot.kind == TypeKind::Class && ot.type >= 0 && !ot.isClassRef) {
      int32_t owner = -1;
      const ClassMember* m = FindMember(ot.type, base.upper, owner);
      if (m && m->kind == ClassMember::Property && !m->indexTypes.empty())
        return m->access == 2 ? Typed{} : Known(m->type);
    }
  }
  Typed t = TypeOf(base);
  if (t.kind == TypeKind::Class) {
    if (t.isClassRef || t.type < 0) return Typed{};
    // The walk goes from the class through its parents; the first declaration naming a default
    // property decides, and the member is looked up from the instance's own type.
    for (int32_t c = t.type; c >= 0; c = T(c).parent) {
      const ClassDecl* d = FindClassDecl(c);
      if (!d || d->defaultProperty.empty()) continue;
      int32_t owner = -1;
      const ClassMember* m = FindMember(t.type, d->defaultProperty, owner);
      if (m && m->kind == ClassMember::Property && !m->indexTypes.empty() && m->access != 2) return Known(m->type);
      return Typed{};
    }
    return Typed{};
  }
  // Each index removes one level: an array of string indexed [i, j] gives string, then Char.
  for (size_t k = 1; k < e.kids.size(); ++k) {
    if (t.IsError() || t.type < 0 || t.isClassRef) return Typed{};
    const TypeInfo& bt = T(t.type);
    if (bt.kind == TypeKind::AStr) t = Known(TT::tChar);
    else if (bt.kind == TypeKind::WStr) t = Known(TT::tWideChar);
    else if (bt.IsArray()) t = Known(bt.base);
    else if (bt.kind == TypeKind::Variant) t = Known(TT::tVariant);  // an item of a Variant array
    else return Typed{};
  }
  return t;
}

bool Compiler::Impl::IsShortCircuit(const script::Expr& e) {
  if (e.kind != ExprKind::Binary || (e.op != Tok::kAnd && e.op != Tok::kOr)) return false;
  const Typed& l = TypeOf(*e.kids[0]);
  const Typed& r = TypeOf(*e.kids[1]);
  // Two constant Booleans are left out because the code generator folds them instead of branching.
  return l.kind == TypeKind::Bool && r.kind == TypeKind::Bool && !(l.isConst && r.isConst);
}

int32_t Compiler::Impl::StaticType(const script::Expr& e, bool& isClassRef) {
  const Typed& t = TypeOf(e);
  isClassRef = t.isClassRef;
  // Both an error and a kind-only result give -1.
  return t.IsError() ? -1 : t.type;
}

}  // namespace script

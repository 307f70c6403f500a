// Imported classes in the compiler: the declarations import units make
// (classes, methods, properties from their texts) and the code for member
// access. Every member access becomes a native call whose import name is
// "<declaring class>.<member>" (":W" added for a property write), so the
// compiled image names what it needs and the loader binds it through the
// class importer; nothing is looked up by name at run time.
//
// The native call of a method takes Self first; a constructor takes the
// class it is called through (its type index) first and returns the new
// object; a property read takes Self and the index values; a write takes
// Self, the value, then the index values.
#include "script/CompilerImpl.h"

#include "rtl/Text.h"
#include "script/Parser.h"

namespace script {

using TT = TypeTable;

namespace {

// Upper-cases ASCII letters only; member lookups compare these upper-cased forms, and import names
// are built from them.
std::string Upper(std::string_view s) { return rtl::AsciiUpperCase(s); }

// Splits on spaces only, so a tab stays inside a word. Runs of spaces give no empty pieces:
// "String  Integer" yields two words and an empty text yields none.
std::vector<std::string_view> SplitSpaces(std::string_view text) {
  std::vector<std::string_view> out;
  size_t p = 0;
  while (p < text.size()) {
    while (p < text.size() && text[p] == ' ') ++p;
    size_t s = p;
    while (p < text.size() && text[p] != ' ') ++p;
    if (p > s) out.push_back(text.substr(s, p - s));
  }
  return out;
}

}  // namespace

// ---- declarations ------------------------------------------------------------------------------

int32_t Compiler::Impl::LookupClassType(const std::string& name) {
  // Gives -1 for an unknown name, for a name that is not a type, and for a type of another kind
  // (an enumeration's name gives -1).
  Symbol* s = Lookup(name);
  if (!s || s->kind != SymKind::Type || T(s->type).kind != TypeKind::Class) return -1;
  return s->type;
}

// Also true when cls equals ancestor. The walk ends false at parent -1 or at a non-class type.
bool Compiler::Impl::InheritsType(int32_t cls, int32_t ancestor) const {
  // Bounded walk: a crafted re-parenting cannot loop (DeclareClassType
  // refuses cycles, this is the second line).
  for (int guard = 0; cls >= 0 && guard < 10000; ++guard) {
    if (cls == ancestor) return true;
    if (T(cls).kind != TypeKind::Class) return false;
    cls = T(cls).parent;
  }
  return false;
}

// An existing class of the name is returned rather than duplicated. A new one gets its ClassDecl
// entry and a scope-0 symbol under its upper-cased name.
int32_t Compiler::Impl::DeclareClassType(int32_t parent, const std::string& name) {
  int32_t existing = LookupClassType(name);
  if (existing >= 0) {
    // Re-parenting a forward declaration; a parent that descends from the
    // class itself would make a cycle and is ignored.
    if (parent >= 0 && existing != TT::tTObject && !InheritsType(parent, existing)) types.At(existing).parent = parent;
    return existing;
  }
  TypeInfo t;
  t.kind = TypeKind::Class;
  t.name = name;
  t.parent = parent;
  int32_t idx = types.Add(std::move(t));
  OwnClassDecl(idx);
  Symbol s;
  s.kind = SymKind::Type;
  s.type = idx;
  s.name = name;
  PutHost(Upper(name), std::move(s));
  return idx;
}

// This compiler's own entry wins. Otherwise the base compiler's entry is read, and the result must
// not be changed through this pointer.
const ClassDecl* Compiler::Impl::FindClassDecl(int32_t cls) const {
  auto it = classes.find(cls);
  if (it != classes.end()) return &it->second;
  if (!baseClasses) return nullptr;
  auto b = baseClasses->find(cls);
  return b == baseClasses->end() ? nullptr : &b->second;
}

// On the first write, copies the base's entry into this compiler's own map, so members added later
// never reach the base or the other copies made from it.
ClassDecl& Compiler::Impl::OwnClassDecl(int32_t cls) {
  auto it = classes.find(cls);
  if (it != classes.end()) return it->second;
  const ClassDecl* b = nullptr;
  if (baseClasses) {
    auto found = baseClasses->find(cls);
    if (found != baseClasses->end()) b = &found->second;
  }
  return classes.emplace(cls, b ? *b : ClassDecl{}).first->second;
}

bool Compiler::Impl::DeclareClassMethod(int32_t cls, const std::string& text) {
  std::string name;
  int32_t pt;
  // PlainDeclaration is tried first; the full parser runs only for texts it does not take.
  if (!PlainDeclaration(text, name, pt)) {
    Parser p(text);
    auto r = p.ParseHeadingText();
    if (!r) return false;
    // MakeProcType's messages go to a scratch list, and both error counters are put back, so a
    // method naming an unknown type is dropped without a compile error.
    std::vector<CompilerMessage>* saved = messages;
    std::vector<CompilerMessage> scratch;
    messages = &scratch;
    int errs = errorCount;
    bool hadErr = hadError;
    pt = MakeProcType(r->params, r->result.get(), r->isFunction);
    messages = saved;
    if (errorCount != errs) {
      // A parameter or result type unknown now: the method is left out.
      errorCount = errs;
      hadError = hadErr;
      return false;
    }
    name = std::move(r->name);
  }
  ClassMember m;
  size_t k = text.find_first_not_of(" \t");
  // Case-insensitive check of the first eleven characters after leading blanks; "constructor
  // Create;" makes a constructor, and any other text makes a method.
  bool ctor = k != std::string::npos && Upper(std::string_view(text).substr(k, 11)) == "CONSTRUCTOR";
  m.kind = ctor ? ClassMember::Constructor : ClassMember::Method;
  m.upper = Upper(name);
  m.name = std::move(name);
  m.procType = pt;
  // While DeclarePendingMembers declares a kept row, lookupBefore holds that row's number, so the
  // member keeps its place in the host's order and FindMember's newest-wins choice follows that
  // order.
  m.seq = lookupBefore != kSeeAll ? lookupBefore : ++hostSeq;
  OwnClassDecl(cls).members.push_back(std::move(m));
  return true;
}

bool Compiler::Impl::DeclareClassProperty(int32_t cls, const std::string& name, const std::string& typeText,
                                          int access) {
  std::vector<int32_t> ts;
  // The first word is the property's type and any further words are index types: "String Integer"
  // gives a String property with one Integer index.
  for (auto& word : SplitSpaces(typeText)) {
    Symbol* s = Lookup(word);
    // A type unknown at this moment drops the property.
    if (!s || s->kind != SymKind::Type) return false;
    ts.push_back(s->type);
  }
  // An empty type text, or an access outside 0..2, adds nothing.
  if (ts.empty() || access < 0 || access > 2) return false;
  ClassMember m;
  m.kind = ClassMember::Property;
  m.name = name;
  m.upper = Upper(name);
  m.type = ts[0];
  m.indexTypes.assign(ts.begin() + 1, ts.end());
  m.access = access;
  m.seq = lookupBefore != kSeeAll ? lookupBefore : ++hostSeq;
  OwnClassDecl(cls).members.push_back(std::move(m));
  return true;
}

// Walks from cls through its parents and stops at the first class declaring the name, so a
// descendant's member hides an ancestor's. owner is set to that class.
const ClassMember* Compiler::Impl::FindMember(int32_t cls, const std::string& upper, int32_t& owner) {
  for (int guard = 0; cls >= 0 && guard < 10000; ++guard) {
    // Only kept rows of this name are declared here; the class's other kept rows wait.
    DeclarePendingMembers(cls, &upper);
    if (const ClassDecl* d = FindClassDecl(cls)) {
      // The newest in the host's order (a row declared late keeps its place).
      const ClassMember* found = nullptr;
      for (const ClassMember& m : d->members)
        if (m.upper == upper && (!found || m.seq > found->seq)) found = &m;
      if (found) {
        owner = cls;
        return found;
      }
    }
    cls = T(cls).parent;
  }
  return nullptr;
}

// The import is keyed by owner and member, e.g. "TLIST.COUNT" for a read and "TLIST.COUNT:W" for a
// write. A fresh procedure type is added on every call, even when the existing import is reused.
int32_t Compiler::Impl::MemberImport(int32_t owner, const ClassMember& m, bool write) {
  std::string name = Upper(T(owner).name) + "." + m.upper + (write ? ":W" : "");
  auto it = memberImports.find(name);
  TypeInfo pt;
  pt.kind = TypeKind::Proc;
  switch (m.kind) {
    case ClassMember::Method: {
      pt = T(m.procType);
      // Self is typed as the declaring class, so an object of any descendant converts to it.
      pt.params.insert(pt.params.begin(), ParamInfo{"Self", owner, ParamMode::Value, nullptr});
      break;
    }
    case ClassMember::Constructor: {
      pt = T(m.procType);
      // The Class argument is a type index, loaded with LOADT by ClassCallExpr. The result is
      // typed as the owner, and the caller retypes it to the class called through.
      pt.params.insert(pt.params.begin(), ParamInfo{"Class", TT::tInteger, ParamMode::Value, nullptr});
      pt.result = owner;
      break;
    }
    case ClassMember::Property: {
      pt.params.push_back(ParamInfo{"Self", owner, ParamMode::Value, nullptr});
      if (write) pt.params.push_back(ParamInfo{"Value", m.type, ParamMode::Const, nullptr});
      for (size_t i = 0; i < m.indexTypes.size(); ++i)
        pt.params.push_back(ParamInfo{"Index" + std::to_string(i), m.indexTypes[i], ParamMode::Const, nullptr});
      // A write returns nothing (-1), so it is called as a procedure.
      pt.result = write ? -1 : m.type;
      break;
    }
  }
  pt.name.clear();
  int32_t ptIdx = types.Add(std::move(pt));
  // A member declared twice (a unit registered twice) keeps one import
  // while the signatures agree; otherwise the later declaration wins.
  if (it != memberImports.end() && SameSignature(nativeDecls[size_t(it->second)].procType, ptIdx))
    return it->second;
  // A new import is appended and the map points to it. An earlier one with another signature stays
  // in nativeDecls for the code already emitted against it.
  int32_t decl = int32_t(nativeDecls.size());
  nativeDecls.push_back(NativeDecl{name, ptIdx});
  memberImports[name] = decl;
  return decl;
}

// ---- member access code ------------------------------------------------------------------------------

Operand Compiler::Impl::MemberCall(const SrcPos& at, int32_t import, int32_t firstReg,
                                   const std::vector<const script::Expr*>& args, int32_t dest, bool statement,
                                   int32_t valueReg) {
  // The leading arguments follow MemberImport's order: Self by value, then the written value as
  // const, then the script's arguments. For `Obj.Items[i] := v` this gives Self, v, i.
  ArgRegs leading{{firstReg, ParamMode::Value}};
  if (valueReg >= 0) leading.push_back({valueReg, ParamMode::Const});
  return CallRoutine(at, args, nativeDecls[size_t(import)].procType, Op::CALLN, NativeImportIndex(import), dest,
                     statement, std::move(leading));
}

// False means the expression is not a member access on a class type, and the caller tries other
// readings. True means it was handled; on an error, out is left as the default Operand.
bool Compiler::Impl::ClassCallExpr(const script::Expr& e, int32_t dest, bool statement, Operand& out) {
  // Both `Obj.M(x)` and a bare `Obj.M` without parentheses arrive here.
  const script::Expr* callee = e.kind == ExprKind::Call ? e.kids[0].get() : &e;
  if (callee->kind != ExprKind::Field) return false;
  bool ref = false;
  int32_t bt = StaticType(*callee->kids[0], ref);
  if (bt < 0 || T(bt).kind != TypeKind::Class) return false;
  std::vector<const script::Expr*> args;
  if (e.kind == ExprKind::Call)
    for (size_t k = 1; k < e.kids.size(); ++k) args.push_back(e.kids[k].get());
  int32_t owner = -1;
  const ClassMember* m = FindMember(bt, callee->upper, owner);
  out = Operand{};
  if (!m) {
    Error(callee->at, Msg::UnknownIdentifier, callee->name);
    return true;
  }
  if (m->kind == ClassMember::Property) {
    if (e.kind == ExprKind::Call) {
      Error(callee->at, Msg::NotAFunction, callee->name);
      return true;
    }
    // A property named without parentheses is read by ClassFieldExpr.
    return ClassFieldExpr(e, dest, out);
  }
  if (m->kind == ClassMember::Constructor) {
    if (!ref) {
      // A constructor called on an object would re-run it on a live
      // object; only class references create.
      Error(callee->at, Msg::TypeMismatch);
      return true;
    }
    // The class called through is passed, not the declaring one. So `TDerived.Create`, where
    // Create is declared on TBase, builds a TDerived and types the result as TDerived.
    int32_t cr = NewTemp(TT::tInteger);
    Emit(Op::LOADT, cr, bt);
    Operand o = MemberCall(callee->at, MemberImport(owner, *m, false), cr, args, -1, false);
    if (o.IsError()) return true;
    // The object is of the class called through.
    int32_t r = (dest >= 0 && cur->slots[size_t(dest)].type == bt) ? dest : NewTemp(bt);
    Emit(Op::MOV, r, o.reg);
    out.type = bt;
    out.reg = r;
    return true;
  }
  if (ref) {
    Error(callee->at, Msg::TypeMismatch);
    return true;
  }
  // The object is converted to the declaring class before it is passed as Self.
  int32_t self = ExprTo(*callee->kids[0], owner);
  out = MemberCall(callee->at, MemberImport(owner, *m, false), self, args, dest, statement);
  return true;
}

// Reads a property without an index. A method or constructor used without parentheses goes back to
// ClassCallExpr, which sends only properties here, so the two never loop.
bool Compiler::Impl::ClassFieldExpr(const script::Expr& e, int32_t dest, Operand& out) {
  if (e.kind != ExprKind::Field) return false;
  bool ref = false;
  int32_t bt = StaticType(*e.kids[0], ref);
  if (bt < 0 || T(bt).kind != TypeKind::Class) return false;
  int32_t owner = -1;
  const ClassMember* m = FindMember(bt, e.upper, owner);
  out = Operand{};
  if (!m) {
    Error(e.at, Msg::UnknownIdentifier, e.name);
    return true;
  }
  if (m->kind != ClassMember::Property) return ClassCallExpr(e, dest, false, out);
  if (ref) {
    Error(e.at, Msg::TypeMismatch);
    return true;
  }
  // An indexed property named without its index cannot be read whole.
  if (!m->indexTypes.empty()) {
    Error(e.at, Msg::InvalidParamCount);
    return true;
  }
  if (m->access == 2) {
    Error(e.at, Msg::CannotReadProperty, e.name);
    return true;
  }
  int32_t self = ExprTo(*e.kids[0], owner);
  out = MemberCall(e.at, MemberImport(owner, *m, false), self, {}, dest, false);
  return true;
}

namespace {
// The indexed property an index expression reads or writes: `Obj.Prop[i]`
// or the default property in `Obj[i]`.
struct IndexedProp {
  // The expression passed as Self.
  const script::Expr* self = nullptr;
  int32_t cls = -1;
  const ClassMember* m = nullptr;
  int32_t owner = -1;
  SrcPos at;
};
}  // namespace

// Three outcomes. False means the base is not a class object. True with failed set means a class
// object has no fitting indexed property, and TypeMismatch was reported. True alone means ip is
// filled.
static bool FindIndexedProp(Compiler::Impl& c, const script::Expr& e, IndexedProp& ip, bool& failed) {
  failed = false;
  const script::Expr& base = *e.kids[0];
  bool ref = false;
  if (base.kind == ExprKind::Field) {
    int32_t ot = c.StaticType(*base.kids[0], ref);
    if (ot >= 0 && !ref && c.T(ot).kind == TypeKind::Class) {
      const ClassMember* m = c.FindMember(ot, base.upper, ip.owner);
      if (m && m->kind == ClassMember::Property && !m->indexTypes.empty()) {
        ip.self = base.kids[0].get();
        ip.cls = ot;
        ip.m = m;
        ip.at = base.at;
        return true;
      }
    }
  }
  // Also reached when `Obj.Prop` is not an indexed property. If Prop's value is itself a class
  // object, that object's default property is indexed instead, as in `Obj.List[i]`.
  int32_t bt = c.StaticType(base, ref);
  if (bt < 0 || ref || c.T(bt).kind != TypeKind::Class) return false;
  // Only the nearest class naming a default property is tried (the break ends the walk). Its name
  // is then resolved from bt, so a descendant's override of that property is the one called.
  for (int32_t k = bt; k >= 0; k = c.T(k).parent) {
    const ClassDecl* d = c.FindClassDecl(k);
    if (!d || d->defaultProperty.empty()) continue;
    const ClassMember* m = c.FindMember(bt, d->defaultProperty, ip.owner);
    if (m && m->kind == ClassMember::Property && !m->indexTypes.empty()) {
      ip.self = &base;
      ip.cls = bt;
      ip.m = m;
      ip.at = e.at;
      return true;
    }
    break;
  }
  c.Error(e.at, Msg::TypeMismatch);
  failed = true;
  return true;
}

bool Compiler::Impl::ClassIndexExpr(const script::Expr& e, int32_t dest, Operand& out) {
  IndexedProp ip;
  bool failed = false;
  if (!FindIndexedProp(*this, e, ip, failed)) return false;
  out = Operand{};
  if (failed) return true;
  if (ip.m->access == 2) {
    Error(ip.at, Msg::CannotReadProperty, ip.m->name);
    return true;
  }
  std::vector<const script::Expr*> args;
  // Every index expression after the base becomes an argument, after Self.
  for (size_t k = 1; k < e.kids.size(); ++k) args.push_back(e.kids[k].get());
  int32_t self = ExprTo(*ip.self, ip.owner);
  out = MemberCall(ip.at, MemberImport(ip.owner, *ip.m, false), self, args, dest, false);
  return true;
}

// Handles `Obj.Prop := v` and `Obj[i] := v` / `Obj.Prop[i] := v` as calls to the write import.
// False leaves the assignment to the other paths.
bool Compiler::Impl::ClassAssign(const script::Stmt& s) {
  const script::Expr& lhs = *s.a;
  std::vector<const script::Expr*> args;
  const script::Expr* selfE = nullptr;
  const ClassMember* m = nullptr;
  int32_t owner = -1;
  SrcPos at = lhs.at;
  if (lhs.kind == ExprKind::Field) {
    bool ref = false;
    int32_t bt = StaticType(*lhs.kids[0], ref);
    if (bt < 0 || T(bt).kind != TypeKind::Class) return false;
    m = FindMember(bt, lhs.upper, owner);
    // A method on the left, or any member reached through a class reference, is not assignable.
    if (!m || m->kind != ClassMember::Property || ref) {
      if (!m) Error(lhs.at, Msg::UnknownIdentifier, lhs.name);
      else Error(lhs.at, Msg::VariableExpected);
      return true;
    }
    if (!m->indexTypes.empty()) {
      Error(lhs.at, Msg::InvalidParamCount);
      return true;
    }
    selfE = lhs.kids[0].get();
  } else if (lhs.kind == ExprKind::Index) {
    IndexedProp ip;
    bool failed = false;
    if (!FindIndexedProp(*this, lhs, ip, failed)) return false;
    if (failed) return true;
    m = ip.m;
    owner = ip.owner;
    selfE = ip.self;
    at = ip.at;
    for (size_t k = 1; k < lhs.kids.size(); ++k) args.push_back(lhs.kids[k].get());
  } else {
    return false;
  }
  if (m->access == 1) {
    Error(at, Msg::VariableExpected);
    return true;
  }
  // The value is computed and converted to the property's type first. If that reports an error, no
  // call is emitted and no further message follows.
  int errs = errorCount;
  int32_t v = ExprTo(*s.b, m->type);
  if (errorCount != errs) return true;
  int32_t self = ExprTo(*selfE, owner);
  MemberCall(at, MemberImport(owner, *m, true), self, args, -1, true, v);
  return true;
}

// The first signature registered under a name is kept; a later request with the same name returns
// that import whatever params or result it gives.
int32_t Compiler::Impl::EngineImport(const std::string& name, const std::vector<int32_t>& params, int32_t result) {
  auto it = memberImports.find(name);
  if (it != memberImports.end()) return it->second;
  TypeInfo pt;
  pt.kind = TypeKind::Proc;
  for (size_t k = 0; k < params.size(); ++k)
    pt.params.push_back(ParamInfo{"P" + std::to_string(k), params[k], ParamMode::Value, nullptr});
  pt.result = result;
  int32_t decl = int32_t(nativeDecls.size());
  nativeDecls.push_back(NativeDecl{name, types.Add(pt)});
  memberImports[name] = decl;
  return decl;
}

Operand Compiler::Impl::ClassTest(const script::Expr& e, int32_t dest) {
  bool isAs = e.op == Tok::kAs;
  // The left side is compiled first, so its errors come first. If it failed, the right side is not
  // checked.
  Operand l = Expr(*e.kids[0]);
  const script::Expr& r = *e.kids[1];
  Symbol* s = r.kind == ExprKind::Name ? Lookup(r.upper) : nullptr;
  if (l.IsError()) return l;
  // The right side must be the plain name of a class type. Another name gives TypeMismatch, and an
  // unknown one gives UnknownIdentifier.
  if (!s || s->kind != SymKind::Type || T(s->type).kind != TypeKind::Class) {
    Error(r.at, s ? Msg::TypeMismatch : Msg::UnknownIdentifier, r.name);
    return Operand{};
  }
  // nil is accepted on the left, as is any class object.
  if (T(l.type).kind != TypeKind::Class && T(l.type).kind != TypeKind::Nil) {
    Error(e.kids[0]->at, Msg::TypeMismatch);
    return Operand{};
  }
  int32_t target = s->type;
  // One shared import serves each operator; the target class is passed as its type index at run
  // time.
  std::string name = isAs ? "!AS" : "!IS";
  int32_t decl;
  auto it = memberImports.find(name);
  if (it != memberImports.end()) {
    decl = it->second;
  } else {
    TypeInfo pt;
    pt.kind = TypeKind::Proc;
    pt.params.push_back(ParamInfo{"Obj", TT::tTObject, ParamMode::Value, nullptr});
    pt.params.push_back(ParamInfo{"Class", TT::tInteger, ParamMode::Value, nullptr});
    pt.result = isAs ? TT::tTObject : TT::tBoolean;
    decl = int32_t(nativeDecls.size());
    nativeDecls.push_back(NativeDecl{name, types.Add(pt)});
    memberImports[name] = decl;
  }
  Operand obj = Convert(l, TT::tTObject, e.at, true);
  int32_t objReg = ToReg(obj);
  int32_t cr = NewTemp(TT::tInteger);
  Emit(Op::LOADT, cr, target);
  int32_t res = NewTemp(isAs ? TT::tTObject : TT::tBoolean);
  // The call is followed by its two argument instructions, in the order of the import's
  // parameters: the object, then the class index.
  Emit(Op::CALLN, NativeImportIndex(decl), res, 2);
  Emit(Op::ARG, objReg, int32_t(ParamMode::Value));
  Emit(Op::ARG, cr, int32_t(ParamMode::Value));
  Operand o;
  o.type = isAs ? TT::tTObject : TT::tBoolean;
  o.reg = res;
  // `as` retypes the TObject result to the target class, so `X as TFoo` can be used as a TFoo.
  // `is` stays Boolean.
  if (isAs) {
    int32_t d = (dest >= 0 && cur->slots[size_t(dest)].type == target) ? dest : NewTemp(target);
    Emit(Op::MOV, d, res);
    o.type = target;
    o.reg = d;
  }
  return o;
}

}  // namespace script

// Compiler: scopes, declarations, types, constant expressions, the system
// scope and the public face. The code of declarations, statements and
// expressions is generated in the CodeGen units (see CompilerImpl.h).
#include "script/CompilerImpl.h"
#include "script/Currency.h"
#include "script/Image.h"

#include "rtl/Exceptions.h"
#include "rtl/Text.h"
#include "script/FoldedName.h"
#include "script/Lexer.h"
#include "script/Parser.h"
#include "script/ScriptException.h"
#include "script/SysRoutines.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace script {

using TT = TypeTable;

std::string CompilerMessage::FullText() const {
  RunMsg k = kind == MsgKind::Error ? RunMsg::KindError : (kind == MsgKind::Warning ? RunMsg::KindWarning : RunMsg::KindHint);
  return RunText(RunMsg::MessageLine, {RunText(k), std::to_string(at.row), std::to_string(at.col), text});
}

Compiler::Impl::Impl(bool lazyDeclarations) : lazy(lazyDeclarations) {
  scopes.resize(1);
  // The system scope and the imports of a task engine come to several
  // hundred names: room for them at once rather than rehashing on the way.
  scopes[0].reserve(1024);
  // Likewise the types (a procedure type per imported routine and method):
  // growing the table moves every type again and touches fresh pages.
  types.Reserve(4096);
  DeclareSystem();
}

void Compiler::Impl::Error(const SrcPos& at, Msg m, const std::string& arg) {
  hadError = true;
  ++errorCount;
  if (!messages) return;
  // One cause, one message: the same position never reports twice.
  for (auto& msg : *messages)
    if (msg.at.pos == at.pos && msg.at.row == at.row && msg.kind == MsgKind::Error) return;
  messages->push_back(CompilerMessage{MsgKind::Error, MsgText(m, arg), at});
}

size_t FoldedNameHash::operator()(std::string_view s) const {
  char buf[64];
  if (s.size() <= sizeof buf) {
    ForEachFoldedWord(s, [&](uint64_t w, size_t at) { std::memcpy(buf + at, &w, 8); });
    return std::hash<std::string_view>{}(std::string_view(buf, s.size()));
  }
  return std::hash<std::string_view>{}(rtl::AsciiUpperCase(s));
}

bool FoldedNameEq::operator()(std::string_view a, std::string_view b) const { return SameFoldedName(a, b); }

Symbol* Compiler::Impl::Lookup(std::string_view name) {
  // A deferred declaration being made sees the host's names only, whatever
  // the script around the look-up that reached it has declared.
  if (lookupBefore != kSeeAll) return LookupHost(name);
  for (size_t i = scopes.size(); i-- > 1;) {
    auto it = scopes[i].find(name);
    if (it != scopes[i].end()) return &it->second;
  }
  return LookupHost(name);
}

Symbol* Compiler::Impl::LookupHost(std::string_view name) {
  auto it = scopes[0].find(name);
  if (pendingLeft > 0) {
    // A deferred declaration newer than what scope 0 has of the name is
    // declared first.
    int32_t p = UndeclaredPending(name);
    if (p >= 0) {
      Symbol* v = it == scopes[0].end() ? nullptr : it->second.seq < lookupBefore ? &it->second : VisibleHost(name);
      if (v && v->seq > pending[size_t(p)].seq) return v;
      DeclarePending(p);
      return LookupHost(name);
    }
  }
  if (it != scopes[0].end()) {
    if (it->second.seq < lookupBefore) return &it->second;
    return VisibleHost(name);
  }
  if (!baseScope) return nullptr;
  auto b = baseScope->find(name);
  if (b == baseScope->end()) return nullptr;
  return &scopes[0].emplace(b->first, b->second).first->second;
}

Symbol* Compiler::Impl::LookupLocalScope(std::string_view name) {
  if (scopes.size() == 1) return LookupHost(name);
  auto it = scopes.back().find(name);
  return it == scopes.back().end() ? nullptr : &it->second;
}

bool Compiler::Impl::Declare(const std::string& name, const SrcPos& at, Symbol sym) {
  std::string up = rtl::AsciiUpperCase(std::string_view(name));
  // The host's declarations (and a deferred one made during a compile) go
  // into scope 0.
  bool host = scopes.size() == 1 || lookupBefore != kSeeAll;
  Scope& scope = host ? scopes[0] : scopes.back();
  if (scope.count(up) || (host && baseScope && baseScope->count(up)) ||
      (host && pendingLeft > 0 && UndeclaredPending(up) >= 0)) {
    Error(at, Msg::DuplicateIdentifier, name);
    return false;
  }
  sym.name = name;
  sym.at = at;
  if (declaredLog) declaredLog->push_back(up);
  if (host)
    PutHost(up, std::move(sym));
  else
    scope[up] = std::move(sym);
  return true;
}

int32_t Compiler::Impl::IntTypeFor(int64_t lo, int64_t hi) {
  TypeInfo t;
  t.kind = TypeKind::Integer;
  t.low = lo;
  t.high = hi;
  if (lo >= 0 && hi <= 255) {
    t.bits = 8, t.isSigned = false;
  } else if (lo >= -128 && hi <= 127) {
    t.bits = 8, t.isSigned = true;
  } else if (lo >= 0 && hi <= 65535) {
    t.bits = 16, t.isSigned = false;
  } else if (lo >= -32768 && hi <= 32767) {
    t.bits = 16, t.isSigned = true;
  } else if (lo >= INT32_MIN && hi <= INT32_MAX) {
    t.bits = 32, t.isSigned = true;
  } else if (lo >= 0 && hi <= int64_t(UINT32_MAX)) {
    t.bits = 32, t.isSigned = false;
  } else {
    t.bits = 64, t.isSigned = true;
  }
  return types.Add(std::move(t));
}

int Compiler::Impl::NarrowKind(int32_t ti) const {
  const TypeInfo& t = types[ti];
  switch (t.kind) {
    case TypeKind::Integer: return IntegerNarrowKind(t.bits, t.isSigned);
    case TypeKind::Bool:
    case TypeKind::Char: return 2;
    case TypeKind::WChar: return 4;
    case TypeKind::Enum: return t.high < 256 ? 2 : (t.high < 65536 ? 4 : 6);
    default: return 0;
  }
}

bool Compiler::Impl::SameSignature(int32_t a, int32_t b) const {
  if (a == b) return true;
  const TypeInfo& x = types[a];
  const TypeInfo& y = types[b];
  if (x.kind != TypeKind::Proc || y.kind != TypeKind::Proc) return false;
  if (x.params.size() != y.params.size()) return false;
  if ((x.result < 0) != (y.result < 0)) return false;
  auto sameType = [&](int32_t p, int32_t q) {
    if (p == q) return true;
    const TypeInfo& tp = types[p];
    const TypeInfo& tq = types[q];
    if (tp.kind != tq.kind) return false;
    if (tp.kind == TypeKind::Integer) return tp.bits == tq.bits && tp.isSigned == tq.isSigned;
    if (tp.kind == TypeKind::Float) return tp.fkind == tq.fkind;
    if (tp.kind == TypeKind::OpenArray || tp.kind == TypeKind::DArray) return tp.base == tq.base;
    return tp.kind == TypeKind::AStr || tp.kind == TypeKind::WStr || tp.kind == TypeKind::Variant ||
           tp.kind == TypeKind::Bool || tp.kind == TypeKind::Char || tp.kind == TypeKind::WChar;
  };
  if (x.result >= 0 && !sameType(x.result, y.result)) return false;
  for (size_t i = 0; i < x.params.size(); ++i) {
    if (x.params[i].mode != y.params[i].mode) return false;
    if (!sameType(x.params[i].type, y.params[i].type)) return false;
  }
  return true;
}

// ---- types ---------------------------------------------------------------------------

int32_t Compiler::Impl::MakeProcType(const std::vector<ParamDecl>& params, const TypeExpr* result,
                                     bool isFunction) {
  TypeInfo t;
  t.kind = TypeKind::Proc;
  for (auto& pd : params) {
    int32_t pt = pd.type ? ResolveType(*pd.type, true) : TypeTable::tError;
    for (auto& n : pd.names) t.params.push_back(ParamInfo{n, pt, pd.mode, nullptr});
  }
  if (isFunction) t.result = result ? ResolveType(*result) : TypeTable::tError;
  return types.Add(std::move(t));
}

int32_t Compiler::Impl::ResolveType(const TypeExpr& te, bool isParam) {
  switch (te.kind) {
    case TypeExprKind::Named: {
      Symbol* s = Lookup(te.upper);
      if (!s) {
        Error(te.at, Msg::UnknownIdentifier, te.name);
        return TypeTable::tError;
      }
      if (s->kind != SymKind::Type) {
        Error(te.at, Msg::InvalidTypeDecl);
        return TypeTable::tError;
      }
      return s->type;
    }
    case TypeExprKind::Enum: return EnumType(te);
    case TypeExprKind::Subrange: return SubrangeType(te);
    case TypeExprKind::Array: return ArrayType(te, isParam);
    case TypeExprKind::Record: return RecordType(te);
    case TypeExprKind::Set: return SetType(te);
    case TypeExprKind::Proc: return MakeProcType(te.params, te.result.get(), te.isFunction);
    case TypeExprKind::StringN: return TypeTable::tString;
  }
  return TypeTable::tError;
}

// (A, B, C): a new enumeration, whose names are constants of it in the
// current scope.
TypeInfo Compiler::Impl::EnumInfo(std::vector<std::string> names) {
  TypeInfo t;
  t.kind = TypeKind::Enum;
  t.low = 0;
  t.high = int64_t(names.size()) - 1;
  t.names = std::move(names);
  t.bits = 8;
  t.isSigned = false;
  return t;
}

int32_t Compiler::Impl::EnumType(const TypeExpr& te) {
  int32_t idx = types.Add(EnumInfo(te.enumNames));
  for (size_t i = 0; i < te.enumNames.size(); ++i) {
    Symbol s;
    s.kind = SymKind::Const;
    s.type = idx;
    s.c.i = int64_t(i);
    Declare(te.enumNames[i], te.enumAt[i], s);
  }
  return idx;
}

// lo..hi of constants: an integer subrange takes the smallest integer type
// that holds it; a subrange of characters, Booleans or an enumeration keeps
// its host's kind (and, for an enumeration, its host type as base).
int32_t Compiler::Impl::SubrangeType(const TypeExpr& te) {
  Operand lo, hi;
  if (!ConstExpr(*te.lo, lo) || !ConstExpr(*te.hi, hi)) return TypeTable::tError;
  if (lo.IsError() || hi.IsError()) return TypeTable::tError;
  const TypeInfo& lt = T(lo.type);
  if (!lt.IsOrdinal() || !T(hi.type).IsOrdinal()) {
    Error(te.lo->at, Msg::OrdinalExpected);
    return TypeTable::tError;
  }
  if (lo.c.i > hi.c.i) {
    Error(te.hi->at, Msg::RangeError);
    return TypeTable::tError;
  }
  if (lt.kind == TypeKind::Integer) return IntTypeFor(lo.c.i, hi.c.i);
  TypeInfo t = lt;
  t.name.clear();
  t.low = lo.c.i;
  t.high = hi.c.i;
  t.base = lt.kind == TypeKind::Enum ? (lt.base >= 0 ? lt.base : lo.type) : -1;
  if (lt.kind == TypeKind::Enum) t.names = lt.names;
  return types.Add(std::move(t));
}

// array of T is a dynamic array, or as a parameter an open one, where
// array of Variant is array of const (which only a parameter can be);
// array[A, B] of T is array[A] of array[B] of T, each index an ordinal type
// of fewer than 2^24 members.
int32_t Compiler::Impl::ArrayType(const TypeExpr& te, bool isParam) {
  if (te.arrayOfConst) {
    if (!isParam) {
      Error(te.at, Msg::InvalidTypeDecl);
      return TypeTable::tError;
    }
    return TypeTable::tArrayOfConst;
  }
  int32_t elem = ResolveType(*te.elem);
  if (elem == TypeTable::tError) return elem;
  if (te.indexes.empty()) {
    TypeInfo t;
    t.kind = isParam ? TypeKind::OpenArray : TypeKind::DArray;
    t.base = elem;
    if (isParam && elem == TypeTable::tVariant) return TypeTable::tArrayOfConst;
    return types.Add(std::move(t));
  }
  // Built from the inside out.
  int32_t inner = elem;
  for (size_t k = te.indexes.size(); k-- > 0;) {
    int32_t it = ResolveType(*te.indexes[k]);
    if (it == TypeTable::tError) return it;
    const TypeInfo& ix = T(it);
    if (!ix.IsOrdinal()) {
      Error(te.indexes[k]->at, Msg::OrdinalExpected);
      return TypeTable::tError;
    }
    if (ix.high - ix.low >= (1 << 24)) {
      Error(te.indexes[k]->at, Msg::RangeError);
      return TypeTable::tError;
    }
    TypeInfo t;
    t.kind = TypeKind::SArray;
    t.low = ix.low;
    t.high = ix.high;
    t.index = it;
    t.base = inner;
    inner = types.Add(std::move(t));
  }
  return inner;
}

// record ... end: fields in order, each name once; the field number must
// fit the instructions' 16-bit field operand.
int32_t Compiler::Impl::RecordType(const TypeExpr& te) {
  TypeInfo t;
  t.kind = TypeKind::Record;
  std::set<std::string> seen;
  for (auto& f : te.fields) {
    int32_t ft = ResolveType(*f.type);
    for (size_t k = 0; k < f.names.size(); ++k) {
      std::string up = rtl::AsciiUpperCase(std::string_view(f.names[k]));
      if (!seen.insert(up).second) Error(f.at[k], Msg::DuplicateIdentifier, f.names[k]);
      t.fields.push_back(FieldInfo{f.names[k], ft, nullptr});
    }
  }
  if (t.fields.size() > 65535) {
    Error(te.at, Msg::TooComplex);
    return TypeTable::tError;
  }
  return types.Add(std::move(t));
}

// set of T: an ordinal type whose members lie in 0..255.
int32_t Compiler::Impl::SetType(const TypeExpr& te) {
  int32_t b = ResolveType(*te.elem);
  if (b == TypeTable::tError) return b;
  const TypeInfo& bt = T(b);
  if (!bt.IsOrdinal() || bt.low < 0 || bt.high > 255) {
    Error(te.elem->at, Msg::RangeError);
    return TypeTable::tError;
  }
  TypeInfo t;
  t.kind = TypeKind::Set;
  t.base = b;
  t.low = bt.low;
  t.high = bt.high;
  return types.Add(std::move(t));
}

// ---- constant expressions ---------------------------------------------------------------
// Constant expressions are compiled like any expression with no routine
// open: the expression code folds constants, and anything that would need
// code is refused.
bool Compiler::Impl::ConstExpr(const script::Expr& e, Operand& out) {
  RoutineInfo scratch;
  RoutineInfo* saved = cur;
  cur = &scratch;
  int errors = errorCount;
  out = Expr(e);
  cur = saved;
  if (errorCount != errors) {
    out = Operand{};
    return false;
  }
  if (!out.isConst) {
    Error(e.at, Msg::ConstantExpected);
    out = Operand{};
    return false;
  }
  return true;
}

// ---- the system scope ----------------------------------------------------------------------

int32_t Compiler::Impl::PlainProcType(const PlainHeading& h) {
  // Every name is checked before any type is made, so a heading that
  // fails here leaves the table as it was for the full path to read.
  auto typeOf = [&](std::string_view name) {
    Symbol* s = Lookup(name);
    return s && s->kind == SymKind::Type ? s->type : -1;
  };
  for (auto& g : h.groups)
    if (!g.arrayOfConst && typeOf(g.type) < 0) return -1;
  int32_t result = -1;
  if (h.isFunction && (result = typeOf(h.result)) < 0) return -1;
  TypeInfo t;
  t.kind = TypeKind::Proc;
  t.params.reserve(h.names.size());
  for (auto& g : h.groups) {
    int32_t pt = g.arrayOfConst ? TypeTable::tArrayOfConst : typeOf(g.type);
    if (g.openArray && !g.arrayOfConst) {
      // As ArrayType makes a parameter's open array: one per group.
      if (pt == TypeTable::tVariant) {
        pt = TypeTable::tArrayOfConst;
      } else {
        TypeInfo a;
        a.kind = TypeKind::OpenArray;
        a.base = pt;
        pt = types.Add(std::move(a));
      }
    }
    for (size_t k = 0; k < g.nameCount; ++k)
      t.params.push_back(ParamInfo{std::string(h.names[g.firstName + k]), pt, g.mode, nullptr});
  }
  if (h.isFunction) t.result = result;
  return types.Add(std::move(t));
}

bool Compiler::Impl::PlainDeclaration(const std::string& text, std::string& name, int32_t& procType) {
  PlainLease lease(*this);
  PlainHeading& h = *lease.heading;
  if (!ReadPlainHeading(text, h) || (procType = PlainProcType(h)) < 0) return false;
  name = h.name;
  return true;
}

Symbol Compiler::Impl::NativeSymbol(const std::string& text) {
  std::string name;
  int32_t pt;
  if (!PlainDeclaration(text, name, pt)) {
    Parser p(text);
    auto r = p.ParseHeadingText();
    if (!r) throw DeclareError{MsgText(Msg::UnableToRegisterFunction, text)};
    int errs = errorCount;
    bool hadErr = hadError;
    std::vector<CompilerMessage>* savedMsgs = messages;
    std::vector<CompilerMessage> scratch;
    messages = &scratch;
    pt = MakeProcType(r->params, r->result.get(), r->isFunction);
    messages = savedMsgs;
    if (errorCount != errs) {
      // A compile that declares a deferred routine keeps its own errors.
      errorCount = errs;
      hadError = hadErr;
      throw DeclareError{MsgText(Msg::UnableToRegisterFunction, r->name)};
    }
    name = std::move(r->name);
  }
  Symbol s;
  s.kind = SymKind::Native;
  s.type = pt;
  s.index = int32_t(nativeDecls.size());
  nativeDecls.push_back(NativeDecl{rtl::AsciiUpperCase(std::string_view(name)), pt});
  s.name = std::move(name);
  return s;
}

void Compiler::Impl::DeclareNative(const std::string& text, bool host) {
  Symbol s = NativeSymbol(text);
  std::string up = nativeDecls.back().name;
  // The latest declaration of a name wins.
  if (host)
    PutHost(up, std::move(s));
  else
    scopes[0][up] = std::move(s);
}

namespace {

// The predeclared type names; several name one type.
struct SystemTypeName {
  const char* name;
  int32_t type;
};
const SystemTypeName kSystemTypeNames[] = {
    {"Byte", TT::tByte}, {"ShortInt", TT::tShortInt}, {"Word", TT::tWord}, {"SmallInt", TT::tSmallInt},
    {"Integer", TT::tInteger}, {"LongInt", TT::tInteger}, {"Cardinal", TT::tCardinal}, {"LongWord", TT::tCardinal},
    {"DWord", TT::tCardinal}, {"Int64", TT::tInt64}, {"Single", TT::tSingle}, {"Double", TT::tDouble},
    {"Real", TT::tDouble}, {"Extended", TT::tExtended}, {"Currency", TT::tCurrency}, {"Boolean", TT::tBoolean},
    {"Char", TT::tChar}, {"AnsiChar", TT::tChar}, {"WideChar", TT::tWideChar}, {"String", TT::tString},
    {"AnsiString", TT::tString}, {"WideString", TT::tWideString}, {"UnicodeString", TT::tWideString},
    {"PChar", TT::tPChar}, {"Variant", TT::tVariant}, {"TDateTime", TT::tDateTime}, {"TObject", TT::tTObject},
};

// The routines compiled inline, by every name a script may call them by.
struct IntrinsicName {
  const char* name;
  Intrinsic id;
};
const IntrinsicName kIntrinsicNames[] = {
    {"Length", Intrinsic::Length}, {"GetArrayLength", Intrinsic::Length}, {"SetLength", Intrinsic::SetLength},
    {"SetArrayLength", Intrinsic::SetLength}, {"Copy", Intrinsic::Copy}, {"Pos", Intrinsic::Pos},
    {"Delete", Intrinsic::Delete}, {"Insert", Intrinsic::Insert}, {"Inc", Intrinsic::Inc}, {"Dec", Intrinsic::Dec},
    {"Succ", Intrinsic::Succ}, {"Pred", Intrinsic::Pred}, {"Ord", Intrinsic::Ord}, {"Chr", Intrinsic::Chr},
    {"Low", Intrinsic::Low}, {"High", Intrinsic::High}, {"SizeOf", Intrinsic::SizeOf},
    {"Assigned", Intrinsic::Assigned}, {"Abs", Intrinsic::Abs}, {"Odd", Intrinsic::Odd}, {"Exit", Intrinsic::Exit},
    {"Break", Intrinsic::Break}, {"Continue", Intrinsic::Continue}, {"Include", Intrinsic::Include},
    {"Exclude", Intrinsic::Exclude}, {"IntToHex", Intrinsic::IntToHex},
};

}  // namespace

// The system scope, which every script sees beneath its own: the
// predeclared types and constants, the inline routines, the system
// routines and the root classes.
void Compiler::Impl::DeclareSystem() {
  for (const auto& t : kSystemTypeNames) DeclareSystemType(t.name, t.type);
  DeclareSystemConst("True", TT::tBoolean, 1);
  DeclareSystemConst("False", TT::tBoolean, 0);
  DeclareSystemConst("MaxInt", TT::tInteger, INT32_MAX);
  DeclareSystemEnums();
  for (const auto& i : kIntrinsicNames) {
    Symbol s;
    s.kind = SymKind::Intrinsic;
    s.index = int32_t(i.id);
    s.name = i.name;
    scopes[0][rtl::AsciiUpperCase(std::string_view(i.name))] = std::move(s);
  }
  for (auto& r : SystemRoutines()) {
    if (!lazy) {
      DeclareNative(r.decl, false);
      continue;
    }
    PendingDecl d;
    d.kind = PendingDecl::Routine;
    d.name = DeclaredNameAsWritten(r.decl);
    d.text = r.decl;
    AddPending(d);
  }
  DeclareSystemClasses();
}

void Compiler::Impl::DeclareSystemType(const char* name, int32_t type) {
  Symbol s;
  s.kind = SymKind::Type;
  s.type = type;
  s.name = name;
  scopes[0][rtl::AsciiUpperCase(std::string_view(name))] = std::move(s);
}

void Compiler::Impl::DeclareSystemConst(const char* name, int32_t type, int64_t value) {
  Symbol s;
  s.kind = SymKind::Const;
  s.type = type;
  s.c.i = value;
  s.name = name;
  scopes[0][rtl::AsciiUpperCase(std::string_view(name))] = std::move(s);
}

// The enumerations of the system scope, with their members as constants.
void Compiler::Impl::DeclareSystemEnums() {
  // The exception type codes, an enumeration scripts compare against.
  std::vector<std::string> codes;
  for (int i = 0; i < int(ErrCode::Count); ++i) codes.push_back(ErrCodeName(ErrCode(i)));
  TypeInfo ex = EnumInfo(std::move(codes));
  ex.name = "TIFException";
  int32_t exT = types.Add(std::move(ex));
  DeclareSystemType("TIFException", exT);
  for (int i = 0; i < int(ErrCode::Count); ++i) DeclareSystemConst(ErrCodeName(ErrCode(i)), exT, i);

  // StringReplace's flags. ORDER: the members' bits are rtl's rfReplaceAll
  // and rfIgnoreCase.
  TypeInfo rf = EnumInfo({"rfReplaceAll", "rfIgnoreCase"});
  rf.name = "TReplaceFlag";
  int32_t rfT = types.Add(rf);
  DeclareSystemType("TReplaceFlag", rfT);
  for (int i = 0; i < 2; ++i) DeclareSystemConst(rf.names[size_t(i)].c_str(), rfT, i);
  TypeInfo rfs;
  rfs.kind = TypeKind::Set;
  rfs.name = "TReplaceFlags";
  rfs.base = rfT;
  rfs.low = 0;
  rfs.high = 1;
  DeclareSystemType("TReplaceFlags", types.Add(rfs));
}

void Compiler::Impl::DeclareSystemClasses() {
  // The root class's own members, bound by the engine itself.
  classes[TT::tTObject];
  DeclareClassMethod(TT::tTObject, "Procedure Free");
  DeclareClassMethod(TT::tTObject, "Function ClassName : string");
  // The root of the exception classes, bound by the engine too.
  int32_t exc = DeclareClassType(TT::tTObject, "Exception");
  DeclareClassMethod(exc, "Constructor Create( const Msg : string)");
  DeclareClassProperty(exc, "Message", "string", 0);
  // The classes of the errors the engine and the run-time library raise
  // themselves, so handlers can pick them out by class.
  // Declared at once: a raised error's class must be in every program, for
  // handlers that name one of its ancestors.
  for (const auto& c : EngineExceptionClasses()) DeclareClassType(LookupClassType(c.parent), c.name);
}

// ---- the public face --------------------------------------------------------------------------

Compiler::Impl::Impl(const Impl& base, CopyDeclarations)
    : types(base.types),
      scopes(1),
      baseScope(&base.scopes[0]),
      nativeDecls(base.nativeDecls),
      hostGlobals(base.hostGlobals),
      baseClasses(&base.classes),
      memberImports(base.memberImports) {
  // The base is a compiler that declared only (a declaration set's): its
  // scope 0 is all it has, and it has no base of its own.
  assert(base.scopes.size() == 1 && !base.baseScope && !base.baseClasses);
  // Copies read the base's symbols as they are: it defers nothing.
  assert(!base.lazy);
  scopes[0].reserve(256);
  // As the constructor does: the task's own types come on top.
  types.Reserve(256);
}

Compiler::Compiler() : impl_(std::make_unique<Impl>()) {}
Compiler::Compiler(Lazy) : impl_(std::make_unique<Impl>(true)) {}
Compiler::Compiler(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Compiler::~Compiler() = default;

void Compiler::ShareDeclarations() { impl_->types.Share(); }

std::unique_ptr<Compiler> Compiler::WithDeclarationsOf(const Compiler& base) {
  return std::unique_ptr<Compiler>(new Compiler(std::make_unique<Impl>(*base.impl_, Impl::CopyDeclarations{})));
}

void Compiler::DeclareRoutine(const std::string& text) { impl_->DeclareNative(text, true); }

bool Compiler::DeferRoutine(const char* text) {
  std::string_view name = DeclaredNameAsWritten(text);
  if (!impl_->lazy || name.empty()) {
    // At once (and a text whose name does not read, lazy or not).
    try {
      impl_->DeclareNative(std::string(text), true);
    } catch (const DeclareError&) {
      return false;
    }
    return true;
  }
  Impl::PendingDecl d;
  d.kind = Impl::PendingDecl::Routine;
  d.name = name;
  d.text = text;
  impl_->AddPending(d);
  return true;
}

bool Compiler::DeferRows(int32_t cls, const ClassRows& rows) {
  if (!impl_->lazy) return false;
  PendingRows kept{&rows, impl_->hostSeq + 1};
  if (cls < -1 && !impl_->pending[size_t(Impl::EntryOfHandle(cls))].declared)
    impl_->pendingClasses[size_t(impl_->pending[size_t(Impl::EntryOfHandle(cls))].classIndex)].rows.push_back(kept);
  else
    impl_->OwnClassDecl(impl_->ClassOfHandle(cls)).pending.push_back(kept);
  // Numbers for as many rows as a class may have: the rows may not be
  // made yet.
  impl_->hostSeq += PendingRows::kRoom;
  return true;
}

int32_t Compiler::Impl::ResolveHostType(const TypeExpr& te) {
  std::vector<CompilerMessage> scratch;
  std::vector<CompilerMessage>* savedMessages = messages;
  messages = &scratch;
  int errs = errorCount;
  bool hadErrorBefore = hadError;
  // A failed type takes back the names it declared (an enumeration's
  // members); nothing else of the scope changes, so only those are logged.
  std::vector<std::string> declared;
  declaredLog = &declared;
  int32_t t = ResolveType(te);
  declaredLog = nullptr;
  messages = savedMessages;
  if (errorCount != errs || t == TypeTable::tError) {
    errorCount = errs;
    hadError = hadErrorBefore;
    for (auto& up : declared) scopes.back().erase(up);
    return -1;
  }
  return t;
}

int32_t Compiler::DeclareType(std::string_view name, std::string_view text) {
  if (impl_->lazy && (impl_->DeferEnum(name, text) || impl_->DeferSetOf(name, text) ||
                      impl_->DeferProcType(name, text) || impl_->DeferRecord(name, text)))
    return -1;
  TypeExprP te;
  std::vector<std::string_view> members;
  std::string_view word = PlainTypeName(text);
  if (PlainEnumMembers(text, members)) {
    // Most of what the imports declare: read without the full reader.
    te = std::make_unique<TypeExpr>();
    te->kind = TypeExprKind::Enum;
    te->enumAt.resize(members.size());
    te->enumNames.assign(members.begin(), members.end());
  } else if (int32_t pt = name.empty() ? -1 : impl_->PlainProcTypeText(text); pt >= 0) {
    // An event's type, as many are: read as a routine heading is.
    return impl_->NameHostType(std::string(name), pt, false);
  } else if (!word.empty()) {
    // Another name of a type, as often.
    te = std::make_unique<TypeExpr>();
    te->kind = TypeExprKind::Named;
    te->name = std::string(word);
    te->upper = rtl::AsciiUpperCase(word);
  } else {
    Parser p(text);
    te = p.ParseTypeText();
  }
  if (!te || name.empty()) throw DeclareError{MsgText(Msg::UnableToRegisterType, std::string(name))};
  // An import unit that is both attached as a plug-in and called from a
  // list declares its enumerations twice; the second would meet its own
  // enumerators as duplicates. The same enumeration again is the same type.
  if (te->kind == TypeExprKind::Enum) {
    Symbol* s = impl_->LookupHost(name);
    if (s && s->kind == SymKind::Type && impl_->types[s->type].kind == TypeKind::Enum &&
        impl_->types[s->type].names == te->enumNames)
      return s->type;
  }
  int32_t t = impl_->ResolveHostType(*te);
  if (t < 0) throw DeclareError{MsgText(Msg::UnableToRegisterType, std::string(name))};
  return impl_->NameHostType(std::string(name), t, te->kind == TypeExprKind::Named);
}

int32_t Compiler::Impl::NameHostType(const std::string& name, int32_t t, bool otherName) {
  // A named copy so the type carries the host's name (records, enums).
  if (types[t].name.empty() || !otherName) {
    types.At(t).name = name;
  } else if (types[t].kind == TypeKind::Class) {
    // Another name of the class itself, as `type A = B;` is in the language:
    // a copy would know none of the class's members.
  } else {
    TypeInfo named = types[t];
    named.name = name;
    named.copyOf = t;
    t = types.Add(std::move(named));
  }
  Symbol s;
  s.kind = SymKind::Type;
  s.type = t;
  s.name = name;
  PutHost(rtl::AsciiUpperCase(std::string_view(name)), std::move(s));
  return t;
}

Compiler::Impl::PlainLease::PlainLease(Impl& i) : impl(i) {
  if (impl.plainsInUse == impl.plains.size()) impl.plains.push_back(std::make_unique<PlainHeading>());
  heading = impl.plains[impl.plainsInUse++].get();
}

bool Compiler::Impl::ProcTypeHeading(std::string_view text, std::string& heading, PlainHeading& h) {
  const char* blanks = " \t\r\n";
  size_t b = text.find_first_not_of(blanks);
  if (b == std::string_view::npos) return false;
  size_t k = b;
  while (k < text.size() && ((text[k] >= 'A' && text[k] <= 'Z') || (text[k] >= 'a' && text[k] <= 'z'))) ++k;
  std::string_view kw = text.substr(b, k - b);
  if (!FoldedNameEq{}(kw, "PROCEDURE") && !FoldedNameEq{}(kw, "FUNCTION")) return false;
  size_t e = text.find_last_not_of(blanks);
  heading.clear();
  heading.reserve(e + 4 - b);
  heading.append(kw).append(" T").append(text.substr(k, e + 1 - k));
  if (!ReadPlainHeading(heading, h)) return false;
  // Nothing may follow the parameters or the result (a directive or `of
  // object`, which the full reader judges for a type).
  return h.isFunction ? h.result.data() + h.result.size() == heading.data() + heading.size() : heading.back() == ')';
}

int32_t Compiler::Impl::PlainProcTypeText(std::string_view text) {
  std::string heading;
  PlainLease lease(*this);
  if (!ProcTypeHeading(text, heading, *lease.heading)) return -1;
  return PlainProcType(*lease.heading);
}

int32_t Compiler::DeclareTypeCopy(const std::string& name, const std::string& existing) {
  Symbol* s = impl_->Lookup(existing);
  if (!s || s->kind != SymKind::Type) throw DeclareError{MsgText(Msg::InvalidType)};
  TypeInfo t = impl_->types[s->type];
  t.name = name;
  t.copyOf = s->type;
  int32_t idx = impl_->types.Add(t);
  Symbol n;
  n.kind = SymKind::Type;
  n.type = idx;
  n.name = name;
  impl_->PutHost(rtl::AsciiUpperCase(std::string_view(name)), std::move(n));
  return idx;
}

int32_t Compiler::LookupClass(const std::string& name) {
  return impl_->lazy ? impl_->LookupClassHandle(name) : impl_->LookupClassType(name);
}

int32_t Compiler::DeclareClass(int32_t parent, const std::string& name) {
  return impl_->lazy ? impl_->DeclareClassHandle(parent, name) : impl_->DeclareClassType(parent, name);
}

bool Compiler::DeclareMethod(int32_t cls, const std::string& text) {
  return impl_->DeclareClassMethod(impl_->ClassOfHandle(cls), text);
}

bool Compiler::DeclareProperty(int32_t cls, const std::string& name, const std::string& typeText, int access) {
  return impl_->DeclareClassProperty(impl_->ClassOfHandle(cls), name, typeText, access);
}

void Compiler::DeclareDefaultProperty(int32_t cls, const std::string& name) {
  std::string upper = rtl::AsciiUpperCase(std::string_view(name));
  if (cls < -1 && !impl_->pending[size_t(Impl::EntryOfHandle(cls))].declared)
    impl_->pendingClasses[size_t(impl_->pending[size_t(Impl::EntryOfHandle(cls))].classIndex)].defaultProperty = upper;
  else
    impl_->OwnClassDecl(impl_->ClassOfHandle(cls)).defaultProperty = upper;
}

const std::string& Compiler::ClassName(int32_t cls) const {
  if (cls < -1) {
    // The name a pending class was given (a copy that stays put).
    const Impl::PendingDecl& d = impl_->pending[size_t(Impl::EntryOfHandle(cls))];
    return d.declared ? impl_->types[d.type].name : *impl_->pendingClasses[size_t(d.classIndex)].name;
  }
  return impl_->types[cls].name;
}

void Compiler::DeclareConstant(const std::string& name, const std::string& typeName, const rtl::Variant& value) {
  Symbol* ts = impl_->Lookup(typeName);
  if (!ts || ts->kind != SymKind::Type) throw DeclareError{MsgText(Msg::UnableToRegisterConstant, name)};
  const TypeInfo& t = impl_->types[ts->type];
  Symbol s;
  s.kind = SymKind::Const;
  s.type = ts->type;
  s.name = name;
  try {
    if (t.IsOrdinal()) {
      s.c.i = value.ToInt64();
    } else if (t.kind == TypeKind::Float && t.fkind == FloatKind::Currency) {
      s.c.i = value.ToCurrencyScaled();
      s.c.d = CurrencyToDouble(s.c.i);
    } else if (t.kind == TypeKind::Float) {
      s.c.d = value.ToDouble();
    } else if (t.kind == TypeKind::AStr) {
      s.c.s = value.ToAnsi();
    } else if (t.kind == TypeKind::WStr) {
      s.c.s = WideConstBytes(value.ToWide());
    } else {
      throw DeclareError{MsgText(Msg::UnableToRegisterConstant, name)};
    }
  } catch (const rtl::Exception&) {
    throw DeclareError{MsgText(Msg::UnableToRegisterConstant, name)};
  }
  if (impl_->lazy) {
    // Read and checked now; put into scope 0 when a compile names it.
    const Symbol& kept = impl_->pendingConsts.emplace_back(std::move(s));
    Impl::PendingDecl d;
    d.kind = Impl::PendingDecl::Const;
    d.name = kept.name;
    d.constIndex = int32_t(impl_->pendingConsts.size()) - 1;
    impl_->AddPending(d);
    return;
  }
  impl_->PutHost(rtl::AsciiUpperCase(std::string_view(name)), std::move(s));
}

void Compiler::DeclareVariable(const std::string& name, const std::string& typeName) {
  std::string up = rtl::AsciiUpperCase(std::string_view(name));
  int32_t t = -1;
  if (Symbol* ts = impl_->Lookup(typeName); ts && ts->kind == SymKind::Type) {
    t = ts->type;
  } else {
    // A type text ("array of Integer") is accepted too.
    Parser p(typeName);
    auto te = p.ParseTypeText();
    if (te) {
      std::vector<CompilerMessage> scratch;
      impl_->messages = &scratch;
      int errs = impl_->errorCount;
      t = impl_->ResolveType(*te);
      impl_->messages = nullptr;
      if (impl_->errorCount != errs) {
        impl_->errorCount = errs;
        t = -1;
      }
    }
  }
  if (t < 0 || t == TypeTable::tError) throw DeclareError{MsgText(Msg::InvalidType)};
  // The host's globals are kept under their upper-cased names (below).
  for (auto& g : impl_->hostGlobals) {
    if (g.name == up) {
      g.type = t;  // redeclared: the latest type wins
      return;
    }
  }
  impl_->hostGlobals.push_back(GlobalInfo{up, t, true});
}

void Compiler::Impl::ReportOverfullClasses() {
  for (const std::string& name : overfullClasses) Error(SrcPos{}, Msg::UnableToRegisterType, name);
}

bool Compiler::Compile(const std::string& text, Program& out, bool keepDeclarations) {
  assert(!spent_ && "a compiler that gave its declarations away compiles nothing more");
  // A compile that keeps the declarations rolls back what it added to them;
  // a deferred declaration made during it would go with that.
  if (keepDeclarations && impl_->lazy) impl_->DeclareAllPending();
  messages_.clear();
  impl_->messages = &messages_;
  impl_->hadError = false;
  impl_->errorCount = 0;
  programName_.clear();
  Parser parser(text);
  auto ast = parser.ParseProgram();
  if (!ast) {
    const ParseError& e = parser.Error();
    impl_->messages->push_back(CompilerMessage{MsgKind::Error, MsgText(e.msg, e.arg), e.at});
    impl_->messages = nullptr;
    return false;
  }
  programName_ = ast->name;
  out = Program{};
  impl_->prog = &out;
  if (!keepDeclarations) {
    // The declarations go with this compile: the program takes the types
    // it uses (most of the table is the host's, shared with other
    // compiles), and the compiler is left fit only to be destroyed.
    impl_->CompileProgram(*ast);
    impl_->ReportOverfullClasses();
    KeepUsedTypes(out, impl_->types);
    impl_->prog = nullptr;
    impl_->messages = nullptr;
    spent_ = true;
    return !impl_->hadError;
  }
  // Compiling must not change the host's declarations: work on a copy of
  // the scopes and types and put them back afterwards.
  auto savedScopes = impl_->scopes;
  auto savedTypes = impl_->types;
  auto savedImports = impl_->memberImports;
  size_t savedNatives = impl_->nativeDecls.size();
  impl_->CompileProgram(*ast);
  impl_->ReportOverfullClasses();
  out.types = impl_->types.CopyAll();
  impl_->scopes = std::move(savedScopes);
  impl_->types = std::move(savedTypes);
  impl_->memberImports = std::move(savedImports);
  impl_->nativeDecls.resize(savedNatives);
  impl_->nativeImportOf.clear();
  impl_->prog = nullptr;
  impl_->messages = nullptr;
  return !impl_->hadError;
}

}  // namespace script

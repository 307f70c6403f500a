// Code generation: emission, declarations in order, routines and
// statements, with typed registers (expressions are in the other CodeGen
// units). Temporaries are typed too: a register keeps one type for the
// whole routine, so the verifier can check every operand against the frame
// layout.
#include "script/CompilerImpl.h"

#include "rtl/Text.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>
#include <cstring>
#include <optional>

namespace script {

using TT = TypeTable;

// ---- emission helpers ------------------------------------------------------------------

int32_t Compiler::Impl::Emit(Op op, int32_t a, int32_t b, int32_t c, uint16_t x) {
  cur->code.push_back(Instr{op, x, a, b, c});
  return int32_t(cur->code.size() - 1);
}

// Element and field accesses whose value is a number get the raw forms,
// which skip the assignment's dispatch on the type. The instruction count
// stays, so no jump target moves.
void Compiler::Impl::UseRawForms() {
  if (hadError) return;
  auto raw = [&](int32_t reg) {
    if (reg < 0 || size_t(reg) >= cur->slots.size()) return false;
    const FrameSlot& s = cur->slots[size_t(reg)];
    return !s.ref && T(s.type).storage() == Storage::Raw;
  };
  for (auto& in : cur->code) {
    switch (in.op) {
      case Op::ELOAD: if (raw(in.a)) in.op = Op::ELOADR; break;
      case Op::ESTORE: if (raw(in.c)) in.op = Op::ESTORER; break;
      case Op::EFLOAD: if (raw(in.a)) in.op = Op::EFLOADR; break;
      case Op::EFSTORE: if (raw(in.c)) in.op = Op::EFSTORER; break;
      default: break;
    }
  }
}

// A jump to a RET returns at once when no debugger is attached; with one it
// still lands on the RET, so the line stop of the routine's `end` is kept.
void Compiler::Impl::UseReturnJumps() {
  if (hadError) return;
  for (auto& in : cur->code)
    if (in.op == Op::JMP && in.a >= 0 && size_t(in.a) < cur->code.size() && cur->code[size_t(in.a)].op == Op::RET)
      in.op = Op::JRET;
}

void Compiler::Impl::MarkLine(const SrcPos& at) {
  int32_t pc = Here();
  if (!cur->lines.empty() && cur->lines.back().pc == pc) {
    cur->lines.back().at = at;
    return;
  }
  cur->lines.push_back(LineEntry{pc, at});
}

int32_t Compiler::Impl::NewSlot(int32_t type, bool ref) {
  cur->slots.push_back(FrameSlot{type, ref});
  return int32_t(cur->slots.size() - 1);
}

int32_t Compiler::Impl::NewTemp(int32_t type, bool ref) {
  auto key = std::make_pair(type, ref);
  auto& pool = tempPools[key];
  int32_t r;
  if (!pool.free.empty()) {
    r = pool.free.back();
    pool.free.pop_back();
  } else {
    r = NewSlot(type, ref);
  }
  tempsInUse.push_back({r, key});
  return r;
}

void Compiler::Impl::ReleaseTemps(size_t mark) {
  while (tempsInUse.size() > mark) {
    auto [r, key] = tempsInUse.back();
    tempsInUse.pop_back();
    // A reference would pin its array until overwritten: drop it now.
    if (key.second) Emit(Op::RCLR, r);
    tempPools[key].free.push_back(r);
  }
}

int32_t Compiler::Impl::StrConst(const std::string& s) {
  auto it = strPool.find(s);
  if (it != strPool.end()) return it->second;
  int32_t k = int32_t(prog->strConsts.size());
  prog->strConsts.push_back(s);
  strPool[s] = k;
  return k;
}

int32_t Compiler::Impl::WStrConst(const std::u16string& s) {
  auto it = wstrPool.find(s);
  if (it != wstrPool.end()) return it->second;
  int32_t k = int32_t(prog->wstrConsts.size());
  prog->wstrConsts.push_back(s);
  wstrPool[s] = k;
  return k;
}

int32_t Compiler::Impl::FloatConst(double d) {
  for (size_t i = 0; i < prog->floatConsts.size(); ++i)
    if (std::memcmp(&prog->floatConsts[i], &d, sizeof d) == 0) return int32_t(i);
  prog->floatConsts.push_back(d);
  return int32_t(prog->floatConsts.size() - 1);
}

int32_t Compiler::Impl::NativeImportIndex(int32_t decl) {
  auto it = nativeImportOf.find(decl);
  if (it != nativeImportOf.end()) return it->second;
  int32_t k = int32_t(prog->natives.size());
  prog->natives.push_back(NativeImport{nativeDecls[decl].name, nativeDecls[decl].procType});
  nativeImportOf[decl] = k;
  return k;
}

// ---- program and routines ----------------------------------------------------------------

void Compiler::Impl::CompileProgram(const ProgramAst& ast) {
  // Types kept from an earlier text name nodes that no longer exist.
  typed.clear();
  strPool.clear();
  wstrPool.clear();
  floatPool.clear();
  nativeImportOf.clear();
  scopes.resize(1);
  scopes.emplace_back();  // script globals
  prog->routines.emplace_back();
  prog->routines[0].name = "main";
  // Host variables come first among the globals.
  for (auto& g : hostGlobals) {
    Symbol s;
    s.kind = SymKind::Var;
    s.type = g.type;
    s.slot = int32_t(prog->globals.size());
    s.level = 0;
    prog->globals.push_back(g);
    Declare(g.name, SrcPos{}, s);
  }
  CompileDecls(ast.decls, 0);
  // Unsatisfied forward declarations.
  for (auto& [up, s] : scopes[1])
    if (s.kind == SymKind::Routine && s.forward) Error(s.at, Msg::UnsatisfiedForward, s.name);
  // The main block: its frame starts with the globals.
  cur = &prog->routines[0];
  curIndex = 0;
  curResultType = -1;
  cur->slots.clear();
  for (auto& g : prog->globals) cur->slots.push_back(FrameSlot{g.type, false});
  OpenBody();
  // Labels declared at the global level belong to the main block.
  DeclareLabelsAhead(ast.decls);
  InitialValues(ast.decls);
  if (ast.main) Stmt(*ast.main);
  PatchHere(exitJumps);
  if (ast.main) MarkLine(ast.endAt);
  CloseBody();
  cur = nullptr;
}

// What one body's code generation keeps: node types, temporaries, labels,
// pending exits, loops and try regions start afresh.
void Compiler::Impl::OpenBody() {
  typed.clear();
  tempPools.clear();
  tempsInUse.clear();
  labels.clear();
  exitJumps.clear();
  loops.clear();
  tryDepth = 0;
  tryPath.clear();
}

// Labels are known before the statements, so a goto may jump ahead.
void Compiler::Impl::DeclareLabelsAhead(const std::vector<Decl>& decls) {
  for (auto& d : decls)
    if (d.kind == DeclKind::Label)
      for (size_t k = 0; k < d.names.size(); ++k)
        labels[rtl::AsciiUpperCase(std::string_view(d.names[k]))].at = d.namesAt[k];
}

// The initial values of the variables declared with one (var I: Integer =
// 5), stored at the start of the body.
void Compiler::Impl::InitialValues(const std::vector<Decl>& decls) {
  for (auto& d : decls) {
    if (d.kind != DeclKind::Var || !d.value) continue;
    for (auto& n : d.names) {
      Symbol* s = LookupLocalScope(rtl::AsciiUpperCase(std::string_view(n)));
      if (!s || s->kind != SymKind::Var) continue;
      size_t mark = TempMark();
      ExprTo(*d.value, s->type, s->slot);
      ReleaseTemps(mark);
    }
  }
}

// The body's last instruction and its rewrites, and the gotos to labels
// that were declared but never placed.
void Compiler::Impl::CloseBody() {
  Emit(Op::RET);
  UseRawForms();
  UseReturnJumps();
  for (auto& [name, l] : labels)
    for (auto& g : l.gotos)
      if (l.pc < 0) Error(g.second, Msg::UnknownLabel, l.text.empty() ? name : l.text);
}

void Compiler::Impl::CompileDecls(const std::vector<Decl>& decls, int level) {
  for (auto& d : decls) {
    switch (d.kind) {
      case DeclKind::Const: ConstDecl(d); break;
      case DeclKind::Type: TypeDecl(d); break;
      case DeclKind::Var: VarDecl(d, level); break;
      case DeclKind::Label: {
        Symbol s;
        s.kind = SymKind::Label;
        for (size_t k = 0; k < d.names.size(); ++k) Declare(d.names[k], d.namesAt[k], s);
        break;
      }
      case DeclKind::Routine: RoutineDeclaration(*d.routine); break;
    }
  }
}

// const N = value or const N: T = value: the value folded (and converted to
// T) now. A constant that fails is declared anyway, with the error type, so
// its uses stay quiet.
void Compiler::Impl::ConstDecl(const Decl& d) {
  Operand v;
  int32_t t = d.type ? ResolveType(*d.type) : -1;
  if (!ConstExpr(*d.value, v)) {
    Symbol s;
    s.kind = SymKind::Const;
    s.type = TT::tError;
    Declare(d.name, d.at, s);
    return;
  }
  if (t >= 0 && t != TT::tError) {
    RoutineInfo scratch;
    RoutineInfo* saved = cur;
    cur = &scratch;
    v = Convert(v, t, d.value->at);
    cur = saved;
  }
  Symbol s;
  s.kind = SymKind::Const;
  s.type = v.type;
  s.c = v.c;
  Declare(d.name, d.at, s);
}

// type N = ...: a type made here takes the name (an alias of a named type
// does not rename it).
void Compiler::Impl::TypeDecl(const Decl& d) {
  int32_t t = ResolveType(*d.type);
  if (t != TT::tError && d.type->kind != TypeExprKind::Named && T(t).name.empty()) types.At(t).name = d.name;
  Symbol s;
  s.kind = SymKind::Type;
  s.type = t;
  Declare(d.name, d.at, s);
}

// var A, B: T: globals get a slot in the program, locals a register with
// its name for the debugger.
void Compiler::Impl::VarDecl(const Decl& d, int level) {
  int32_t t = ResolveType(*d.type);
  for (size_t k = 0; k < d.names.size(); ++k) {
    Symbol s;
    s.kind = SymKind::Var;
    s.type = t;
    s.level = level;
    if (level == 0) {
      s.slot = int32_t(prog->globals.size());
      if (Declare(d.names[k], d.namesAt[k], s)) prog->globals.push_back(GlobalInfo{d.names[k], t, false});
    } else {
      s.slot = NewSlot(t, false);
      if (Declare(d.names[k], d.namesAt[k], s)) {
        cur->varNames.push_back(s.slot);
        cur->varNameText.push_back(d.names[k]);
      }
    }
  }
}

// A routine: a new one gets its index and is compiled unless it is a
// forward declaration; the body of a forward one fills in the routine
// declared before.
void Compiler::Impl::RoutineDeclaration(const RoutineDecl& r) {
  std::string up = rtl::AsciiUpperCase(std::string_view(r.name));
  Symbol* existing = LookupLocalScope(up);
  if (existing && existing->kind == SymKind::Routine && existing->forward && !r.isForward) {
    // The body may leave its heading's parameters out; written, they
    // must be those of the forward declaration.
    if ((!r.params.empty() || r.result) &&
        !SameSignature(existing->type, MakeProcType(r.params, r.result.get(), r.isFunction)))
      Error(r.at, Msg::DeclarationDiffers, r.name);
    existing->forward = false;
    CompileRoutine(r, *existing);
    return;
  }
  Symbol s;
  s.kind = SymKind::Routine;
  s.type = MakeProcType(r.params, r.result.get(), r.isFunction);
  s.index = int32_t(prog->routines.size());
  s.forward = r.isForward;
  prog->routines.emplace_back();
  prog->routines.back().name = r.name;
  prog->routines.back().procType = s.type;
  if (r.isExternal) prog->routines.back().externalName = r.externalName;
  if (!Declare(r.name, r.at, s)) return;
  Symbol& stored = scopes.back()[up];
  if (!r.isForward) CompileRoutine(r, stored);
}

void Compiler::Impl::CompileRoutine(const RoutineDecl& r, Symbol& sym) {
  RoutineInfo& ri = prog->routines[size_t(sym.index)];
  const TypeInfo pt = T(sym.type);
  RoutineInfo* savedCur = cur;
  int32_t savedIndex = curIndex;
  cur = &ri;
  curIndex = sym.index;
  ri.slots.clear();
  ri.code.clear();
  ri.lines.clear();
  scopes.emplace_back();
  OpenBody();
  // Parameters: names from this (defining) declaration, types from the
  // signature made at the first declaration.
  size_t pi = 0;
  for (auto& pd : r.params) {
    for (size_t k = 0; k < pd.names.size(); ++k, ++pi) {
      if (pi >= pt.params.size()) break;
      const ParamInfo& p = pt.params[pi];
      bool isRef = (p.mode == ParamMode::Var || p.mode == ParamMode::Out) && T(p.type).kind != TypeKind::OpenArray;
      Symbol s;
      s.kind = SymKind::Var;
      s.type = p.type;
      s.level = 1;
      s.isRef = isRef;
      s.readOnly = p.mode == ParamMode::Const;
      s.slot = NewSlot(p.type, isRef);
      Declare(pd.names[k], pd.at[k], s);
      ri.varNames.push_back(s.slot);
      ri.varNameText.push_back(pd.names[k]);
    }
  }
  ri.params = int32_t(ri.slots.size());
  curResultType = pt.result;
  if (pt.result >= 0) {
    Symbol s;
    s.kind = SymKind::Var;
    s.type = pt.result;
    s.level = 1;
    s.slot = NewSlot(pt.result, false);
    ri.resultSlot = s.slot;
    scopes.back()["RESULT"] = s;
    ri.varNames.push_back(s.slot);
    ri.varNameText.push_back("Result");
  }
  DeclareLabelsAhead(r.decls);
  CompileDecls(r.decls, 1);
  InitialValues(r.decls);
  if (r.body) {
    Stmt(*r.body);
  } else if (r.isExternal) {
    // The body hands its own parameters to a native import that the engine
    // binds to the library routine (or to a "Could not call proc" error).
    MarkLine(r.at);
    int32_t k = int32_t(prog->natives.size());
    prog->natives.push_back(NativeImport{std::string(kExternalImportPrefix) + r.externalName, cur->procType});
    const TypeInfo& pt = T(cur->procType);
    Emit(Op::CALLN, k, cur->resultSlot, int32_t(pt.params.size()));
    for (size_t p = 0; p < pt.params.size(); ++p) Emit(Op::ARG, int32_t(p), int32_t(pt.params[p].mode));
  }
  PatchHere(exitJumps);
  MarkLine(r.endAt.row ? r.endAt : r.at);
  CloseBody();
  scopes.pop_back();
  cur = savedCur;
  curIndex = savedIndex;
  curResultType = -1;
}

// ---- statements --------------------------------------------------------------------------

void Compiler::Impl::StmtList(const std::vector<StmtP>& list) {
  for (auto& s : list) Stmt(*s);
}

void Compiler::Impl::Stmt(const script::Stmt& s) {
  size_t mark = TempMark();
  switch (s.kind) {
    case StmtKind::Empty: break;
    case StmtKind::Compound: StmtList(s.body); break;
    case StmtKind::Assign: MarkLine(s.at); AssignStmt(s); break;
    case StmtKind::Call: MarkLine(s.at); CallExpr(*s.a, -1, true); break;
    case StmtKind::If: MarkLine(s.at); IfStmt(s); break;
    case StmtKind::Case: MarkLine(s.at); CaseStmt(s); break;
    case StmtKind::For: MarkLine(s.at); ForStmt(s); break;
    case StmtKind::While: MarkLine(s.at); WhileStmt(s); break;
    case StmtKind::Repeat: MarkLine(s.at); RepeatStmt(s); break;
    case StmtKind::TryExcept: MarkLine(s.at); TryExceptStmt(s); break;
    case StmtKind::TryFinally: MarkLine(s.at); TryFinallyStmt(s); break;
    case StmtKind::Raise: {
      MarkLine(s.at);
      if (!s.a) {
        // Only an except handler has an exception to raise again.
        if (exceptDepth == 0) Error(s.at, Msg::ReraiseOutsideHandler);
        Emit(Op::RERAISE);
        break;
      }
      // raise <text>: a custom error with that text (exception objects
      // come with the class imports).
      Operand o = Expr(*s.a);
      if (o.IsError()) break;
      if (T(o.type).kind == TypeKind::Class) {
        RaiseObject(ToReg(o));
        break;
      }
      if (!T(o.type).IsString() && T(o.type).kind != TypeKind::Char) {
        Error(s.a->at, Msg::TypeMismatch);
        break;
      }
      Symbol* rs = Lookup("RAISEEXCEPTION");
      if (!rs || rs->kind != SymKind::Native) break;
      int32_t code = NewTemp(T(rs->type).params[0].type);
      Emit(Op::LOADI, code, int32_t(ErrCode::erCustomError), 0);
      int32_t text = ToReg(Convert(o, TT::tString, s.a->at));
      Emit(Op::CALLN, NativeImportIndex(rs->index), -1, 2);
      Emit(Op::ARG, code);
      Emit(Op::ARG, text);
      break;
    }
    case StmtKind::Goto: MarkLine(s.at); GotoStmt(s); break;
    case StmtKind::Label: LabelStmt(s); break;
    case StmtKind::Exit:
    case StmtKind::Break:
    case StmtKind::Continue: break;
  }
  ReleaseTemps(mark);
}

void Compiler::Impl::AssignStmt(const script::Stmt& s) {
  if (ClassAssign(s)) return;
  const script::Expr& lhs = *s.a;
  if (ReadOnlyPlace(lhs)) {
    Error(lhs.at, Msg::ReadOnlyTarget);
    return;
  }
  if (lhs.kind == ExprKind::Name) {
    Symbol* sym = Lookup(lhs.upper);
    if (sym && std::find(forVars.begin(), forVars.end(), sym) != forVars.end()) {
      Error(lhs.at, Msg::ForVarAssign, lhs.name);
      return;
    }
  }
  // s[i] := c on a string.
  if (lhs.kind == ExprKind::Index && lhs.kids.size() == 2) {
    Place base;
    size_t errs = size_t(errorCount);
    if (LValue(*lhs.kids[0], base, true)) {
      const TypeInfo& bt = T(base.type);
      if (bt.kind == TypeKind::AStr || bt.kind == TypeKind::WStr) {
        bool wide = bt.kind == TypeKind::WStr;
        int32_t ch = ExprTo(*s.b, wide ? TT::tWideChar : TT::tChar);
        int32_t ix = ExprTo(*lhs.kids[1], TT::tInt64);
        int32_t ref = PlaceRef(base);
        Emit(wide ? Op::WSETCH : Op::SSETCH, ref, ix, ch);
        return;
      }
    } else if (size_t(errorCount) != errs) {
      return;
    }
  }
  Place p;
  if (!LValue(lhs, p, true)) return;
  if (p.type == TT::tError) {
    Expr(*s.b);
    return;
  }
  if (p.kind == Place::Reg) {
    ExprTo(*s.b, p.type, p.idx);
    return;
  }
  // Evaluate the value first, then form the address: a call inside the
  // value cannot move what the address points to.
  int32_t v = ExprTo(*s.b, p.type);
  if (!LValue(lhs, p, false)) return;
  StorePlace(p, v);
}

// An else-if chain is compiled in a loop; each if after the first keeps
// what it would have as a statement of its own: its line entry and its
// temporaries, released where its code ends.
void Compiler::Impl::IfStmt(const script::Stmt& s) {
  std::vector<std::pair<int32_t, size_t>> ends;  // jump over the else part, temporaries of the if it ends
  size_t mark = 0;
  for (const script::Stmt* p = &s;;) {
    std::vector<int32_t> toElse;
    CondJump(*p->a, false, toElse);
    Stmt(*p->body[0]);
    if (!p->elseStmt) {
      PatchHere(toElse);
      if (p != &s) ReleaseTemps(mark);
      break;
    }
    ends.push_back({Emit(Op::JMP), mark});
    PatchHere(toElse);
    if (p->elseStmt->kind != StmtKind::If) {
      Stmt(*p->elseStmt);
      break;
    }
    p = p->elseStmt.get();
    MarkLine(p->at);
    mark = TempMark();
  }
  for (size_t k = ends.size(); k-- > 0;) {
    PatchTo(ends[k].first, Here());
    if (k > 0) ReleaseTemps(ends[k].second);
  }
}

void Compiler::Impl::CaseStmt(const script::Stmt& s) {
  Operand sel = Expr(*s.a);
  if (sel.IsError()) return;
  const TypeInfo& st = T(sel.type);
  bool isStr = st.IsString();
  bool wide = st.kind == TypeKind::WStr;
  if (!isStr && !st.IsOrdinal()) {
    Error(s.a->at, Msg::OrdinalExpected);
    return;
  }
  int32_t selType = isStr ? sel.type : (st.kind == TypeKind::Integer ? TT::tInt64 : sel.type);
  int32_t selReg = isStr ? ToReg(sel) : ToReg(Convert(sel, selType, s.a->at));
  std::vector<int32_t> toEnd;
  // Constant labels, to find one given twice or inside another's range:
  // ordinal ranges (sorted at the end) and string values.
  struct LabelRange {
    int64_t lo, hi;
    SrcPos at;
  };
  std::vector<LabelRange> ranges;
  std::unordered_set<std::string> strLabels;
  auto ordinalLabel = [&](const script::Expr& x, int64_t& value, bool& isConst) {
    Operand o = Convert(Expr(x, selType), selType, x.at);
    isConst = o.isConst;
    value = o.c.i;
    return ToReg(o);
  };
  for (auto& b : s.branches) {
    std::vector<int32_t> toBody;
    for (auto& lab : b.labels) {
      if (lab->kind == ExprKind::Range) {
        if (isStr) {
          Error(lab->at, Msg::TypeMismatch);
          continue;
        }
        int64_t lv = 0, hv = 0;
        bool lc = false, hc = false;
        int32_t lo = ordinalLabel(*lab->kids[0], lv, lc);
        int32_t hi = ordinalLabel(*lab->kids[1], hv, hc);
        if (lc && hc) ranges.push_back({lv, hv, lab->at});
        // lo <= sel <= hi
        int32_t skip = Emit(Op::JLTI, 0, selReg, lo);
        toBody.push_back(Emit(Op::JLEI, 0, selReg, hi));
        PatchTo(skip, Here());
      } else if (isStr) {
        Operand lv = Convert(Expr(*lab, sel.type), sel.type, lab->at);
        if (lv.isConst && !strLabels.insert(lv.c.s).second) Error(lab->at, Msg::DuplicateCaseLabel);
        int32_t v = ToReg(lv);
        int32_t c = NewTemp(TT::tInteger);
        Emit(wide ? Op::CMPW : Op::CMPS, c, selReg, v);
        int32_t zero = NewTemp(TT::tInteger);
        Emit(Op::LOADI, zero, 0, 0);
        toBody.push_back(Emit(Op::JEQI, 0, c, zero));
      } else {
        int64_t value = 0;
        bool isConst = false;
        int32_t v = ordinalLabel(*lab, value, isConst);
        if (isConst) ranges.push_back({value, value, lab->at});
        toBody.push_back(Emit(Op::JEQI, 0, selReg, v));
      }
    }
    int32_t next = Emit(Op::JMP);
    PatchHere(toBody);
    Stmt(*b.body);
    toEnd.push_back(Emit(Op::JMP));
    PatchTo(next, Here());
  }
  if (s.elseStmt) Stmt(*s.elseStmt);
  PatchHere(toEnd);
  // Sorted by their first value, two labels overlap when one starts before
  // the furthest end seen so far; the later one in the text is reported.
  std::sort(ranges.begin(), ranges.end(), [](const LabelRange& a, const LabelRange& b) { return a.lo < b.lo; });
  for (size_t k = 1, far = 0; k < ranges.size(); ++k) {
    if (ranges[k].lo <= ranges[far].hi) {
      const LabelRange& later = ranges[k].at.pos > ranges[far].at.pos ? ranges[k] : ranges[far];
      Error(later.at, Msg::DuplicateCaseLabel);
    }
    if (ranges[k].hi > ranges[far].hi) far = k;
  }
}

void Compiler::Impl::ForStmt(const script::Stmt& s) {
  Place p;
  if (!LValue(*s.a, p, true)) return;
  if (p.type == TT::tError) return;
  if (!T(p.type).IsOrdinal()) {
    Error(s.a->at, Msg::OrdinalExpected);
    return;
  }
  int kind = NarrowKind(p.type);
  // The counter: the variable's own register, or a hidden one copied into
  // the variable before each pass and after the loop.
  bool direct = p.kind == Place::Reg;
  int32_t ctr = direct ? p.idx : NewTemp(p.type);
  ExprTo(*s.b, p.type, ctr);
  // The limit in the counter's type, kept as a plain 64-bit value.
  int32_t lim = NewTemp(TT::tInt64);
  {
    Operand lo = Convert(Expr(*s.c), p.type, s.c->at);
    if (lo.IsError()) return;
    lo.type = lo.isConst ? TT::tInt64 : lo.type;
    if (lo.isConst) {
      ToReg(lo, lim);
    } else {
      Emit(Op::MOV, lim, lo.reg);
    }
  }
  auto store = [&] {
    if (direct) return;
    Place q;
    if (LValue(*s.a, q, false)) StorePlace(q, ctr);
  };
  store();
  int32_t skip = Emit(s.downto ? Op::JLTI : Op::JGTI, 0, ctr, lim);
  loops.push_back(LoopCtx{{}, {}, tryDepth, tryPath});
  int32_t body = Here();
  store();
  // An assignment to the control variable in the body would fight the
  // count the loop keeps: refused, as Delphi does. (A record field as
  // control variable, which generated task scripts use, is not tracked.)
  Symbol* forVar = s.a->kind == ExprKind::Name ? Lookup(s.a->upper) : nullptr;
  if (forVar) forVars.push_back(forVar);
  Stmt(*s.elseStmt);
  if (forVar) forVars.pop_back();
  PatchHere(loops.back().continues);
  Emit(s.downto ? Op::FORDEC : Op::FORINC, body, ctr, lim, uint16_t(kind));
  PatchTo(skip, Here());
  store();
  PatchHere(loops.back().breaks);
  loops.pop_back();
}

// The end of a while or repeat loop: jump back to the body when the
// condition is `jumpIf`, then land the loop's breaks here.
void Compiler::Impl::LoopBackEdge(const script::Expr& cond, bool jumpIf, int32_t body) {
  std::vector<int32_t> toBody;
  size_t mark = TempMark();
  CondJump(cond, jumpIf, toBody);
  ReleaseTemps(mark);
  for (int32_t j : toBody) PatchTo(j, body);
  PatchHere(loops.back().breaks);
  loops.pop_back();
}

void Compiler::Impl::WhileStmt(const script::Stmt& s) {
  int32_t toCond = Emit(Op::JMP);
  loops.push_back(LoopCtx{{}, {}, tryDepth, tryPath});
  int32_t body = Here();
  Stmt(*s.elseStmt);
  PatchHere(loops.back().continues);
  PatchTo(toCond, Here());
  LoopBackEdge(*s.a, true, body);
}

void Compiler::Impl::RepeatStmt(const script::Stmt& s) {
  loops.push_back(LoopCtx{{}, {}, tryDepth, tryPath});
  int32_t body = Here();
  StmtList(s.body);
  PatchHere(loops.back().continues);
  LoopBackEdge(*s.a, false, body);
}

void Compiler::Impl::TryExceptStmt(const script::Stmt& s) {
  int32_t tryAt = Emit(Op::TRYX);
  ++tryDepth;
  tryPath.push_back(nextTryId++);
  StmtList(s.body);
  tryPath.pop_back();
  Emit(Op::POPTRY);
  int32_t toEnd = Emit(Op::JMP);
  PatchTo(tryAt, Here());
  tryPath.push_back(nextTryId++);
  ++exceptDepth;
  if (s.ons.empty()) StmtList(s.handler);
  else OnHandlers(s);
  --exceptDepth;
  tryPath.pop_back();
  Emit(Op::EXCEND);
  --tryDepth;
  PatchTo(toEnd, Here());
}

// The first `on` handler whose class the exception is of runs, else the
// else part; with neither the exception goes on.
void Compiler::Impl::OnHandlers(const script::Stmt& s) {
  std::vector<int32_t> toEnd;
  for (const OnHandler& h : s.ons) {
    Symbol* ts = Lookup(h.typeUpper);
    if (!ts || ts->kind != SymKind::Type || T(ts->type).kind != TypeKind::Class) {
      Error(h.typeAt, ts ? Msg::TypeMismatch : Msg::UnknownIdentifier, h.typeName);
      continue;
    }
    int32_t cls = ts->type;
    size_t mark = TempMark();
    int32_t cr = NewTemp(TypeTable::tInteger);
    Emit(Op::LOADT, cr, cls);
    int32_t ok = NewTemp(TypeTable::tBoolean);
    Emit(Op::CALLN, NativeImportIndex(EngineImport("!EXCIS", {TypeTable::tInteger}, TypeTable::tBoolean)), ok, 1);
    Emit(Op::ARG, cr, int32_t(ParamMode::Value));
    int32_t skip = Emit(Op::JF, 0, ok);
    ReleaseTemps(mark);
    if (h.var.empty()) {
      Stmt(*h.body);
    } else {
      // The name lives for the handler's statement only.
      int32_t slot = NewSlot(cls, false);
      int32_t obj = NewTemp(TypeTable::tTObject);
      Emit(Op::CALLN, NativeImportIndex(EngineImport("!EXCOBJ", {}, TypeTable::tTObject)), obj, 0);
      Emit(Op::MOV, slot, obj);
      ReleaseTemps(mark);
      std::string up = rtl::AsciiUpperCase(std::string_view(h.var));
      auto& scope = scopes.back();
      auto old = scope.find(up);
      std::optional<Symbol> saved;
      if (old != scope.end()) saved = old->second;
      Symbol v;
      v.kind = SymKind::Var;
      v.type = cls;
      v.level = 1;
      v.slot = slot;
      v.name = h.var;
      v.at = h.varAt;
      scope[up] = v;
      Stmt(*h.body);
      if (saved) scope[up] = *saved;
      else scope.erase(up);
    }
    toEnd.push_back(Emit(Op::JMP));
    PatchTo(skip, Here());
  }
  if (s.hasElse) StmtList(s.handler);
  else Emit(Op::RERAISE);
  PatchHere(toEnd);
}

void Compiler::Impl::RaiseObject(int32_t reg) {
  Emit(Op::CALLN, NativeImportIndex(EngineImport("!RAISE", {TypeTable::tTObject}, -1)), -1, 1);
  Emit(Op::ARG, reg, int32_t(ParamMode::Value));
}

void Compiler::Impl::TryFinallyStmt(const script::Stmt& s) {
  int32_t tryAt = Emit(Op::TRYF);
  ++tryDepth;
  int32_t id = nextTryId++;
  tryPath.push_back(id);
  StmtList(s.body);
  Emit(Op::FINENTER);
  PatchTo(tryAt, Here());
  StmtList(s.handler);
  Emit(Op::FINEND);
  tryPath.pop_back();
  --tryDepth;
}

// A jump out of try blocks goes through LEAVE, which runs the finally
// blocks on the way.
void Compiler::Impl::JumpOut(int32_t depth, std::vector<int32_t>& patchList) {
  if (tryDepth > depth) {
    patchList.push_back(Emit(Op::LEAVE, 0, depth));
  } else {
    patchList.push_back(Emit(Op::JMP));
  }
}

void Compiler::Impl::GotoStmt(const script::Stmt& s) {
  auto it = labels.find(s.label);
  if (it == labels.end()) {
    Error(s.at, Msg::UnknownLabel, s.labelText);
    return;
  }
  LabelInfo& l = it->second;
  if (l.pc >= 0) {
    // A backward goto: the label's try path must enclose this point.
    if (l.path.size() > tryPath.size() || !std::equal(l.path.begin(), l.path.end(), tryPath.begin())) {
      Error(s.at, Msg::SyntaxError);
      return;
    }
    if (tryDepth > l.depth) {
      int32_t j = Emit(Op::LEAVE, l.pc, l.depth);
      (void)j;
    } else {
      Emit(Op::JMP, l.pc);
    }
    return;
  }
  int32_t j = tryDepth > 0 ? Emit(Op::LEAVE, 0, 0) : Emit(Op::JMP);
  l.gotos.push_back({j, s.at});
  l.gotoPaths.push_back(tryPath);
  l.text = s.labelText;
}

void Compiler::Impl::LabelStmt(const script::Stmt& s) {
  auto it = labels.find(s.label);
  if (it == labels.end()) {
    Error(s.at, Msg::UnknownLabel, s.labelText);
    return;
  }
  LabelInfo& l = it->second;
  l.pc = Here();
  l.depth = tryDepth;
  l.path = tryPath;
  for (size_t k = 0; k < l.gotos.size(); ++k) {
    auto& [j, at] = l.gotos[k];
    const auto& gp = l.gotoPaths[k];
    if (l.path.size() > gp.size() || !std::equal(l.path.begin(), l.path.end(), gp.begin())) {
      Error(at, Msg::SyntaxError);
      continue;
    }
    Instr& in = cur->code[size_t(j)];
    in.a = l.pc;
    if (in.op == Op::LEAVE) in.b = l.depth;
  }
  l.gotos.clear();
  l.gotoPaths.clear();
}

}  // namespace script

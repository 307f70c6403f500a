// The compiler's internal state, shared by its units: Compiler.cpp (scopes,
// declarations and types), CompilerDeferred.cpp (host declarations kept as
// texts until a compile names them), CompilerClass.cpp (imported classes), Typing.cpp
// (the type of each expression node, decided once), CodeGen.cpp
// (declarations in order, routines, statements), CodeGenExpr.cpp
// (expressions, conditions, indexes, fields and constructors),
// CodeGenConvert.cpp (registers, type compatibility and conversions),
// CodeGenPlace.cpp (assignment targets and var arguments), CodeGenBinary.cpp
// (binary operators) and CodeGenCall.cpp (calls and the inline system
// routines).
#pragma once

#include "script/Compiler.h"
#include "script/Program.h"

#include <array>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>

namespace script {

enum class SymKind : uint8_t { Const, Type, Var, Routine, Native, Label, Intrinsic };

enum class Intrinsic : uint8_t {
  Length, SetLength, Copy, Pos, Delete, Insert, Inc, Dec, Succ, Pred, Ord, Chr, Low, High, SizeOf,
  Assigned, Abs, Odd, Exit, Break, Continue, Include, Exclude, IntToHex
};

// A Currency constant keeps ten-thousandths in i and the nearest double in
// d; a float literal keeps its text in s so that it converts to Currency
// exactly.
struct ConstVal {
  int64_t i = 0;
  double d = 0;
  std::string s;                      // 8-bit string bytes
  std::array<uint64_t, 4> set{};      // set members
};

struct Symbol {
  SymKind kind = SymKind::Var;
  std::string name;
  SrcPos at;
  int32_t type = 0;       // Const/Var/Type: the type; Routine/Native: the proc type
  ConstVal c;
  int32_t slot = -1;      // Var: register (level 1) or global index (level 0)
  int level = 0;          // 0: global, 1: routine local
  bool isRef = false;     // var/out parameter
  bool readOnly = false;  // const parameter
  int32_t index = -1;     // Routine: routine index; Native: native declaration; Intrinsic: id
  bool forward = false;   // Routine declared forward, body still missing
  // Host symbols: their place in the order of the host's declarations (0:
  // the system's), so a declaration made late sees only what came before it.
  int32_t seq = 0;
};

// What the typing step knows of an expression before any code is made for
// it: its type, whether it folds to a constant, and whether it names a class
// (a class reference: constructor calls and `is`/`as` targets).
struct Typed {
  // The type; -1 when only the kind is known ahead (an integer constant
  // whose width follows its value, a set constructor whose type the code
  // generator makes).
  int32_t type = TypeTable::tError;
  TypeKind kind = TypeKind::Error;  // Error: the expression fails; the code generator says why
  bool isConst = false;
  bool isClassRef = false;
  bool IsError() const { return kind == TypeKind::Error; }
};

struct Operand {
  int32_t type = 0;  // TypeTable::tError when the expression failed
  bool isConst = false;
  ConstVal c;
  int32_t reg = -1;
  bool IsError() const { return type == TypeTable::tError; }
};

// Where an assignment goes.
struct Place {
  // Reg: register idx; Glob: global idx; Ref: reference in register idx;
  // RegField: field `field` of the record in register idx; RegElem: element
  // (index register idx2) of the array in register idx; RegElemField: a
  // field of that element.
  enum Kind : uint8_t { Reg, Glob, Ref, RegField, RegElem, RegElemField, None } kind = None;
  int32_t idx = -1;
  int32_t idx2 = -1;
  int32_t field = -1;
  int32_t type = 0;
};

struct NativeDecl {
  std::string name;
  int32_t procType = -1;
};

// A member of an imported class as declared by its import unit. Methods
// carry their signature as declared; the native import made for a call adds
// Self (or, for a constructor, the class called through) in front.
struct ClassMember {
  enum Kind : uint8_t { Method, Constructor, Property } kind = Method;
  std::string name, upper;
  int32_t procType = -1;            // Method, Constructor
  int32_t type = -1;                // Property
  std::vector<int32_t> indexTypes;  // Property: index parameters
  int access = 0;                   // Property: 0 read-write, 1 read-only, 2 write-only
  int32_t seq = 0;                  // place in the host's declarations
};

// Scopes are keyed by upper-cased names but can be searched by a name as
// written: the hash folds ASCII case exactly as the stored keys were folded
// and hashes what std::hash<std::string> would hash for the upper-cased
// key, so the scopes keep the order of iteration they always had.
struct FoldedNameHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const;
};
struct FoldedNameEq {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const;
};
// Member rows kept until a compile reaches their class; numbered from
// firstSeq in turn, kRoom numbers kept for them. The rows belong to the
// import unit's table, which outlives the compile.
struct PendingRows {
  static constexpr int32_t kRoom = 1 << 12;
  const ClassRows* rows = nullptr;
  int32_t firstSeq = 0;
};

// What the compiler knows of one class type beyond its TypeInfo (name and
// parent). A look-up takes the newest member of a name in the host's order
// (`seq`), so a unit registered twice finds its latest declaration.
struct ClassDecl {
  // A list: a member found stays put while a compile declares more of
  // the class's rows (each when its name is first looked for).
  std::list<ClassMember> members;
  std::string defaultProperty;  // upper-cased; empty for none
  std::vector<PendingRows> pending;
  // The pending rows by member name (with their numbers), made when a
  // compile first looks for a member of the class: a row is declared when
  // its name is looked for.
  std::unordered_map<std::string_view, std::vector<std::pair<const ImportRow*, int32_t>>, FoldedNameHash, FoldedNameEq>
      pendingByName;
};

// The integer arithmetic classes: an operation on integers runs in 32 bits
// signed, 32 bits unsigned or 64 bits.
enum class IC { None, I32, U32, I64 };

inline IC IntClassOf(const TypeInfo& t) {
  if (t.kind != TypeKind::Integer) return IC::None;
  if (t.bits == 64) return IC::I64;
  if (t.bits == 32 && !t.isSigned) return IC::U32;
  return IC::I32;
}

inline bool FitsClass(IC c, int64_t v) {
  switch (c) {
    case IC::I32: return v >= INT32_MIN && v <= INT32_MAX;
    case IC::U32: return v >= 0 && v <= int64_t(UINT32_MAX);
    default: return true;
  }
}

inline int32_t TypeOfClass(IC c) {
  switch (c) {
    case IC::U32: return TypeTable::tCardinal;
    case IC::I64: return TypeTable::tInt64;
    default: return TypeTable::tInteger;
  }
}

inline int64_t Wrap(IC c, int64_t v) {
  if (c == IC::I32) return int32_t(uint32_t(uint64_t(v)));
  if (c == IC::U32) return int64_t(uint32_t(uint64_t(v)));
  return v;
}

inline bool IsStrKind(TypeKind k) {
  return k == TypeKind::AStr || k == TypeKind::WStr || k == TypeKind::Char || k == TypeKind::WChar;
}

inline bool IsCompare(Tok op) {
  return op == Tok::Eq || op == Tok::Ne || op == Tok::Lt || op == Tok::Le || op == Tok::Gt || op == Tok::Ge;
}

using Scope = std::unordered_map<std::string, Symbol, FoldedNameHash, FoldedNameEq>;

struct PlainHeading;

struct Compiler::Impl {
  explicit Impl(bool lazy = false);
  // The declarations of `base` (types, scopes, natives, host globals and
  // classes), nothing of a compile.
  struct CopyDeclarations {};
  Impl(const Impl& base, CopyDeclarations);

  // ---- declarations (Compiler.cpp)
  TypeTable types;
  std::vector<Scope> scopes;  // 0 system+host, 1 script, 2 routine
  // The scope 0 of the declaration set this compiler started from (not
  // owned; the set outlives every compile from it), searched below
  // scopes[0]. A symbol found there is copied into scopes[0] before it is
  // handed out, so what a compile changes stays its own, and a compile
  // copies only the few host symbols its script names.
  const Scope* baseScope = nullptr;
  std::vector<NativeDecl> nativeDecls;
  std::vector<GlobalInfo> hostGlobals;
  std::vector<CompilerMessage>* messages = nullptr;
  bool hadError = false;
  int32_t errorCount = 0;
  // When set, Declare adds the upper-cased name of each symbol it makes, so
  // a failed host declaration can take them back.
  std::vector<std::string>* declaredLog = nullptr;

  void Error(const SrcPos& at, Msg m, const std::string& arg = {});

  // ---- deferred host declarations (CompilerDeferred.cpp)
  // With `lazy` set, what the host declares is kept and declared when a
  // compile first names it or reaches its class: the system's routines and
  // those of the routine tables, the classes and their import rows, and the
  // plain enumerations (with sets of them), procedure types, records and
  // constants the imports declare. A script pays for what it uses, not for
  // every import a host carries.
  // Each is declared as it would have been at its place among the host's
  // declarations: while it is, `lookupBefore` is its number and look-ups see
  // only host symbols declared before it (a name declared again later is
  // seen as it was then), as when every text was declared in turn.
  static constexpr int32_t kSeeAll = INT32_MAX;
  bool lazy = false;
  int32_t hostSeq = 0;
  int32_t lookupBefore = kSeeAll;
  // Look-ups see only what was declared before `seq` while it lives.
  struct SeeBefore {
    SeeBefore(Impl& impl, int32_t seq) : impl(impl), saved(impl.lookupBefore) { impl.lookupBefore = seq; }
    ~SeeBefore() { impl.lookupBefore = saved; }
    SeeBefore(const SeeBefore&) = delete;
    SeeBefore& operator=(const SeeBefore&) = delete;
    Impl& impl;
    int32_t saved;
  };
  struct PendingDecl {
    enum Kind : uint8_t { Routine, Enum, Member, SetOf, Class, ProcType, Const, Record } kind = Routine;
    bool declared = false;
    std::string_view name;  // as written
    std::string_view text;  // Routine: its heading; ProcType: its made-up heading; Record: its type text
    int32_t seq = 0;
    int32_t next = -1;          // the next older entry of the same name
    int32_t type = -1;          // Enum, Class, once declared: its type
    int32_t enumEntry = -1;     // Member, SetOf: the enumeration's entry
    int32_t firstMember = -1;   // Enum: the entry of its first member (the others follow it)
    int32_t memberCount = 0;    // Enum: how many members it has
    int32_t value = 0;          // Member: its ordinal value
    int32_t classIndex = -1;    // Class: its place in pendingClasses
    int32_t constIndex = -1;    // Const: its symbol in pendingConsts
  };
  std::vector<PendingDecl> pending;
  // A class kept until a compile names it: its parent (a class handle, see
  // ClassHandle) and what the host gave it meanwhile.
  struct PendingClass {
    const std::string* name = nullptr;  // in pendingTexts
    int32_t parent = -1;
    std::vector<PendingRows> rows;
    std::string defaultProperty;  // upper-cased
  };
  std::vector<PendingClass> pendingClasses;
  // Classes reached with more rows than PendingRows::kRoom: none of those
  // rows is declared, and every compile after is refused naming the class.
  std::vector<std::string> overfullClasses;
  void ReportOverfullClasses();
  std::deque<Symbol> pendingConsts;  // made and checked when declared; they stay put
  // Hosts hold a class as a handle: its type index, or -(entry + 2) for a
  // class still pending (-1: none).
  static int32_t PendingHandle(int32_t entry) { return -(entry + 2); }
  static int32_t EntryOfHandle(int32_t handle) { return -handle - 2; }
  int32_t LookupClassHandle(const std::string& name);
  int32_t DeclareClassHandle(int32_t parent, const std::string& name);
  // The type of a handle (declaring a pending class); -1 for none.
  int32_t ClassOfHandle(int32_t handle);
  // Whether the class of `handle` descends from (or is) that of `ancestor`.
  bool HandleInherits(int32_t handle, int32_t ancestor);
  int32_t pendingLeft = 0;               // entries not yet declared
  std::deque<std::string> pendingTexts;  // own copies of texts given for the call only (they stay put)
  // Own copies of the names and texts of kept enumerations, sets, procedure
  // types and records, packed into large blocks: a copy each is one
  // allocation fewer per kept text, and they stay put as well.
  std::vector<std::unique_ptr<char[]>> keptBlocks;
  char* keptAt = nullptr;
  size_t keptLeft = 0;
  std::string_view KeepText(std::string_view text);
  // Open addressing by folded name: the newest entry of each name, or -1.
  std::vector<int32_t> pendingIndex;
  int32_t pendingNames = 0;
  // One bit per hashed name of scope 0 and of the pending entries, made at
  // the first enumeration kept: most of its members meet no name, and the
  // bit says so for much less than the look-ups.
  std::vector<uint64_t> nameBloom;
  void NoteName(std::string_view name);
  void NoteHash(size_t hash);
  bool MayHaveName(size_t hash);
  std::vector<std::string_view> enumMembers;  // scratch of DeferEnum
  std::vector<size_t> enumHashes;
  int32_t FindPending(std::string_view name) const;
  int32_t FindPending(std::string_view name, size_t hash) const;  // hash: the index's of the name
  void AddPending(PendingDecl d);  // numbered next
  void AddPending(PendingDecl d, size_t hash);
  // The newest entry of the name not yet declared that came before
  // `lookupBefore`; -1 when there is none.
  int32_t UndeclaredPending(std::string_view name) const;
  int32_t UndeclaredPending(std::string_view name, size_t hash) const;
  void DeclarePending(int32_t entry);
  // The type symbol of a pending entry, put in its place.
  void PlacePendingType(int32_t entry, int32_t type);
  // The class's pending rows of a member name (all of them without one).
  void DeclarePendingMembers(int32_t cls, const std::string* upper);
  void DeclareAllPending();
  bool DeferEnum(std::string_view name, std::string_view text);
  bool DeferSetOf(std::string_view name, std::string_view text);
  bool DeferProcType(std::string_view name, std::string_view text);
  bool DeferRecord(std::string_view name, std::string_view text);
  // A host's type text resolved as a declaration of it is: what the text
  // declares and its messages are taken back if it fails (-1).
  int32_t ResolveHostType(const TypeExpr& te);
  // Whether the name is a type now, pending or declared (nothing declared).
  bool IsTypeNow(std::string_view name);
  // Host symbols a later declaration of the same name replaced, oldest
  // first; kept with lazy declarations only, for what was declared earlier.
  // A list, as VisibleHost hands out pointers into it that must stay put
  // while PlaceHost puts an older declaration among them.
  std::unordered_map<std::string, std::list<Symbol>, FoldedNameHash, FoldedNameEq> hostHistory;
  // Puts a host declaration into scope 0, numbered next; the latest of a
  // name wins.
  void PutHost(const std::string& up, Symbol s);
  // Puts a deferred declaration, numbered already, where its number says:
  // in scope 0 if it is the newest of its name, else among the older ones.
  void PlaceHost(const std::string& up, Symbol s);
  // The symbol of the name visible before `lookupBefore`, of scope 0 or an
  // older one. The pointer stays valid while more is declared (scope 0 and
  // hostHistory keep their symbols in place), though what scope 0 holds
  // under it is the newest of the name.
  Symbol* VisibleHost(std::string_view name);
  // A routine's symbol from its heading text (its native declaration
  // added); raises DeclareError when the text does not declare.
  Symbol NativeSymbol(const std::string& text);

  // By name in any case.
  Symbol* Lookup(std::string_view name);
  Symbol* LookupLocalScope(std::string_view name);
  // A symbol of scope 0 (or of the base scope, copied into scope 0); null
  // when neither has it.
  Symbol* LookupHost(std::string_view name);
  bool Declare(const std::string& name, const SrcPos& at, Symbol sym);
  int32_t ResolveType(const TypeExpr& te, bool isParam = false);
  int32_t EnumType(const TypeExpr& te);
  // An enumeration of these members (unnamed).
  static TypeInfo EnumInfo(std::vector<std::string> names);
  int32_t SubrangeType(const TypeExpr& te);
  int32_t ArrayType(const TypeExpr& te, bool isParam);
  int32_t RecordType(const TypeExpr& te);
  int32_t SetType(const TypeExpr& te);
  int32_t MakeProcType(const std::vector<ParamDecl>& params, const TypeExpr* result, bool isFunction);
  int32_t IntTypeFor(int64_t lo, int64_t hi);
  bool ConstExpr(const Expr& e, Operand& out);
  bool SameSignature(int32_t a, int32_t b) const;
  void DeclareSystem();
  void DeclareSystemType(const char* name, int32_t type);
  void DeclareSystemConst(const char* name, int32_t type, int64_t value);
  void DeclareSystemEnums();
  void DeclareSystemClasses();
  void DeclareNative(const std::string& text, bool host);
  // The procedure type of a heading read by ReadPlainHeading, made as
  // MakeProcType makes it from the Parser's tree; -1 (and nothing added)
  // when a name in it is not a type now, which the full path then reports.
  int32_t PlainProcType(const PlainHeading& h);
  // A routine heading by the plain reading: its name as written and its
  // procedure type; false when the text needs the Parser (nothing added).
  bool PlainDeclaration(const std::string& text, std::string& name, int32_t& procType);
  // Headings reused by every declaration; a declaration made while another
  // is read (a deferred one its types reach) takes the next.
  std::vector<std::unique_ptr<PlainHeading>> plains;
  size_t plainsInUse = 0;
  struct PlainLease {
    explicit PlainLease(Impl& impl);
    ~PlainLease() { --impl.plainsInUse; }
    PlainLease(const PlainLease&) = delete;
    PlainLease& operator=(const PlainLease&) = delete;
    Impl& impl;
    PlainHeading* heading;
  };
  // A procedure type's text as a routine heading of a made-up name, read
  // into `h` (views of `heading`), when it is of the plain form with
  // nothing after its parameters or result.
  static bool ProcTypeHeading(std::string_view text, std::string& heading, PlainHeading& h);
  // A procedure type's text ("procedure(Sender: TObject)") by the plain
  // reading; -1 when it needs the full reader.
  int32_t PlainProcTypeText(std::string_view text);
  // Declares a host type under `name` (`otherName`: the text named
  // another type, which then gets a named copy).
  int32_t NameHostType(const std::string& name, int32_t type, bool otherName);

  // ---- classes (CompilerClass.cpp)
  std::map<int32_t, ClassDecl> classes;  // by class type index
  // The declaration set's classes, as baseScope: read where this compile
  // has no entry of its own, copied here before one changes.
  const std::map<int32_t, ClassDecl>* baseClasses = nullptr;
  const ClassDecl* FindClassDecl(int32_t cls) const;
  ClassDecl& OwnClassDecl(int32_t cls);
  std::map<std::string, int32_t> memberImports;  // import name -> native declaration
  int32_t LookupClassType(const std::string& name);
  int32_t DeclareClassType(int32_t parent, const std::string& name);
  bool DeclareClassMethod(int32_t cls, const std::string& text);
  bool DeclareClassProperty(int32_t cls, const std::string& name, const std::string& typeText, int access);
  // The member visible on `cls` (its own or inherited); `owner` gets the
  // class that declared it.
  // Declares the pending rows of the name on the way.
  const ClassMember* FindMember(int32_t cls, const std::string& upper, int32_t& owner);
  int32_t MemberImport(int32_t owner, const ClassMember& m, bool write);
  bool InheritsType(int32_t cls, int32_t ancestor) const;
  // The static type of an expression from the typing step; -1 when it
  // fails or only its kind is known. A class reference (a class name) gives
  // the class type with `isClassRef` set.
  int32_t StaticType(const script::Expr& e, bool& isClassRef);
  // Hooks of the expression and statement code for class members. Each
  // returns false when the expression is not a class member access.
  bool ClassFieldExpr(const script::Expr& e, int32_t dest, Operand& out);
  bool ClassCallExpr(const script::Expr& e, int32_t dest, bool statement, Operand& out);
  bool ClassIndexExpr(const script::Expr& e, int32_t dest, Operand& out);
  bool ClassAssign(const script::Stmt& s);
  Operand ClassTest(const script::Expr& e, int32_t dest);
  // A native declaration of the engine's own ("!NAME"): made once.
  int32_t EngineImport(const std::string& name, const std::vector<int32_t>& params, int32_t result);
  void OnHandlers(const script::Stmt& s);
  void RaiseObject(int32_t reg);
  Operand MemberCall(const SrcPos& at, int32_t import, int32_t firstReg,
                     const std::vector<const script::Expr*>& args, int32_t dest, bool statement,
                     int32_t valueReg = -1);

  // ---- program being built (CodeGen.cpp)
  Program* prog = nullptr;
  std::unordered_map<std::string, int32_t> strPool;
  std::map<std::u16string, int32_t> wstrPool;
  std::map<double, int32_t> floatPool;
  std::unordered_map<int32_t, int32_t> nativeImportOf;  // native declaration -> import index
  RoutineInfo* cur = nullptr;
  int32_t curIndex = 0;
  int32_t curResultType = -1;
  struct TempPool {
    std::vector<int32_t> free;
  };
  std::map<std::pair<int32_t, bool>, TempPool> tempPools;
  std::vector<std::pair<int32_t, std::pair<int32_t, bool>>> tempsInUse;
  struct LoopCtx {
    std::vector<int32_t> breaks, continues;
    int tryDepth;
    std::vector<int32_t> tryPath;
  };
  std::vector<LoopCtx> loops;
  std::vector<Symbol*> forVars;  // control variables of the for loops being compiled
  int tryDepth = 0;
  int exceptDepth = 0;  // except handlers around the statement being compiled
  std::vector<int32_t> tryPath;  // ids of the try regions around the current point
  int32_t nextTryId = 0;
  std::vector<int32_t> exitJumps;
  struct LabelInfo {
    SrcPos at;
    int32_t pc = -1;
    int depth = 0;
    std::vector<int32_t> path;
    bool declared = true;
    std::vector<std::pair<int32_t, SrcPos>> gotos;  // jump instruction, goto position
    std::vector<std::vector<int32_t>> gotoPaths;
    std::string text;
  };
  std::map<std::string, LabelInfo> labels;

  void CompileProgram(const ProgramAst& ast);
  void CompileDecls(const std::vector<Decl>& decls, int level);
  void ConstDecl(const Decl& d);
  void TypeDecl(const Decl& d);
  void VarDecl(const Decl& d, int level);
  void RoutineDeclaration(const RoutineDecl& r);
  void CompileRoutine(const RoutineDecl& r, Symbol& sym);
  void OpenBody();
  void DeclareLabelsAhead(const std::vector<Decl>& decls);
  void InitialValues(const std::vector<Decl>& decls);
  void CloseBody();

  int32_t Emit(Op op, int32_t a = 0, int32_t b = 0, int32_t c = 0, uint16_t x = 0);
  int32_t Here() const { return int32_t(cur->code.size()); }
  void PatchTo(int32_t at, int32_t target) { cur->code[size_t(at)].a = target; }
  void PatchHere(const std::vector<int32_t>& list) {
    for (int32_t p : list) PatchTo(p, Here());
  }
  void MarkLine(const SrcPos& at);
  void UseRawForms();
  void UseReturnJumps();
  int32_t NewSlot(int32_t type, bool ref);
  int32_t NewTemp(int32_t type, bool ref = false);
  size_t TempMark() const { return tempsInUse.size(); }
  void ReleaseTemps(size_t mark);
  int32_t StrConst(const std::string& s);
  int32_t WStrConst(const std::u16string& s);
  int32_t FloatConst(double d);
  int32_t NativeImportIndex(int32_t decl);

  // statements
  void Stmt(const script::Stmt& s);
  void StmtList(const std::vector<StmtP>& list);
  void AssignStmt(const script::Stmt& s);
  void IfStmt(const script::Stmt& s);
  void CaseStmt(const script::Stmt& s);
  void ForStmt(const script::Stmt& s);
  void LoopBackEdge(const script::Expr& cond, bool jumpIf, int32_t body);
  void WhileStmt(const script::Stmt& s);
  void RepeatStmt(const script::Stmt& s);
  void TryExceptStmt(const script::Stmt& s);
  void TryFinallyStmt(const script::Stmt& s);
  void JumpOut(int32_t depth, std::vector<int32_t>& patchList);
  void GotoStmt(const script::Stmt& s);
  void LabelStmt(const script::Stmt& s);

  // ---- the typing step (Typing.cpp)
  // Each node is typed once (the result is kept until the next routine),
  // so a decision that needs an operand's type never compiles the operand
  // to find out: compile cost stays linear in the size of the script. The
  // typing step reports nothing; the code generator reports each cause.
  Typed TypeOf(const script::Expr& e);
  Typed TypeOfNode(const script::Expr& e);
  Typed TypeOfCall(const script::Expr& e);
  Typed TypeOfIntrinsic(Intrinsic id, const std::vector<const script::Expr*>& args);
  Typed TypeOfField(const script::Expr& e);
  Typed TypeOfIndex(const script::Expr& e);
  Typed TypeOfUnary(const script::Expr& e);
  Typed TypeOfBinary(Tok op, const Typed& l, const Typed& r);
  Typed TypeOfNumeric(Tok op, const Typed& l, const Typed& r);
  Typed Known(int32_t type, bool isConst = false) const;
  std::unordered_map<const script::Expr*, Typed> typed;
  // and/or of two Booleans that are not both constant: compiled as jumps.
  bool IsShortCircuit(const script::Expr& e);
  // How deep the code generator is in nested expressions; past the limit
  // an expression is refused as too complex instead of running the native
  // stack out.
  int exprDepth = 0;

  // expressions
  Operand Expr(const script::Expr& e, int32_t expected = -1, int32_t dest = -1);
  Operand NameExpr(const script::Expr& e, int32_t dest);
  Operand AddrOfExpr(const script::Expr& e, int32_t expected, int32_t dest);
  Operand BinaryExpr(const script::Expr& e, int32_t dest);
  bool CurrencyLiteralPair(const script::Expr& e, int32_t expected) const;
  Operand UnaryExpr(const script::Expr& e, int32_t dest);
  Operand CallExpr(const script::Expr& e, int32_t dest, bool statement);
  Operand IntrinsicCall(Intrinsic id, const script::Expr& e, int32_t dest, bool statement);
  // Argument registers of a call with their passing modes, in ARG order.
  using ArgRegs = std::vector<std::pair<int32_t, ParamMode>>;
  // The one lowering of a call's arguments: checks each against its
  // parameter of procType (var and out through LValue), puts each in a
  // register and emits `op target` with its ARG list. `leading` are
  // registers already made for the first parameters (a member call's
  // object and a property write's value); args fill the parameters after
  // them.
  Operand CallRoutine(const SrcPos& at, const std::vector<const script::Expr*>& args, int32_t procType, Op op,
                      int32_t target, int32_t dest, bool statement, ArgRegs leading = {});
  Operand TypeCast(int32_t target, const script::Expr& e, const script::Expr& arg, int32_t dest);
  Operand IndexExpr(const script::Expr& e, int32_t dest);
  Operand FieldExpr(const script::Expr& e, int32_t dest);
  Operand SetConstructor(const script::Expr& e, int32_t expected, int32_t dest);
  Operand ArrayConstructor(const script::Expr& e, int32_t arrayType, int32_t dest);
  Operand ConcatChain(const script::Expr& e, int32_t dest);
  // The operator on two evaluated operands (CodeGenBinary.cpp).
  Operand BinaryOp(Tok op, Operand l, Operand r, const SrcPos& at, const SrcPos& rat, int32_t dest);
  void JumpOnValue(Operand o, const script::Expr& e, bool jumpIf, std::vector<int32_t>& patches);
  void CondJump(const script::Expr& e, bool jumpIf, std::vector<int32_t>& patches);

  // registers and conversions (CodeGenConvert.cpp)
  Operand Convert(Operand o, int32_t target, const SrcPos& at, bool explicitCast = false);
  int32_t ToReg(const Operand& o, int32_t dest = -1);
  int32_t ExprTo(const script::Expr& e, int32_t target, int32_t dest = -1);
  void MoveReg(int32_t dst, int32_t src, int32_t type);
  Operand ConstOperand(int32_t type, const ConstVal& c);
  // A Currency constant: i holds ten-thousandths, d the nearest double.
  Operand CurrencyConst(int32_t type, int64_t scaled);
  Operand ErrorOperand() { return Operand{}; }

  // places (CodeGenPlace.cpp)
  bool LValue(const script::Expr& e, Place& out, bool reportConst = true);
  bool NamePlace(const script::Expr& e, Place& out, bool reportConst);
  bool FieldPlace(const script::Expr& e, Place& out, bool reportConst);
  bool IndexPlace(const script::Expr& e, Place& out, bool reportConst);
  // The element number of a static array from an integer index; false
  // after reporting a constant outside low..high.
  bool StaticIndex(int64_t low, int64_t high, Operand io, const SrcPos& at, int32_t& ix);
  // The place of a var argument; false after one error, or none when the
  // expression had failed already (its cause was reported once).
  bool VariableArg(const script::Expr& e, Place& out);
  int32_t PlaceRef(const Place& p);
  Operand LoadPlace(const Place& p, int32_t dest = -1);
  void StorePlace(const Place& p, int32_t reg);
  // Whether the place is (part of) a const parameter: the parameter
  // itself, a field or an element of it, but not an element of a dynamic
  // array or a member of an object it refers to.
  bool ReadOnlyPlace(const script::Expr& e);

  // type helpers
  const TypeInfo& T(int32_t t) const { return types[t]; }
  bool Assignable(int32_t target, int32_t src) const;
  // Whether a value of elemType can be a member of a set of setType: the
  // same kind of ordinal, and for an enumeration the same enumeration.
  bool SetMemberFits(int32_t setType, int32_t elemType) const;
  int NarrowKind(int32_t t) const;
};

}  // namespace script

// The syntax tree the parser builds and the compiler walks. Nodes own their
// children; positions are those of each node's first token.
#pragma once

#include "script/Lexer.h"
#include "script/Types.h"

#include <memory>
#include <string>
#include <vector>

namespace script {

struct Expr;
struct Stmt;
struct TypeExpr;
using ExprP = std::unique_ptr<Expr>;
using StmtP = std::unique_ptr<Stmt>;
using TypeExprP = std::unique_ptr<TypeExpr>;

enum class ExprKind : uint8_t {
  Int, Real, Str, Nil, Name, Unary, Binary, Call, Index, Field, AddrOf, SetCons, Range
};

struct Expr {
  ExprKind kind;
  SrcPos at;
  Tok op = Tok::Eof;           // Unary/Binary operator
  std::string name;            // Name/Field: as written; Str: bytes; Real: the literal
  std::string upper;           // Name/Field upper-cased
  uint64_t ival = 0;
  double rval = 0;
  std::vector<ExprP> kids;     // Unary: [e]; Binary: [l, r]; Call: [callee, args...];
                               // Index: [e, indexes...]; Field: [e]; AddrOf: [e];
                               // SetCons: elements; Range: [lo, hi]
  bool hasParens = false;      // Call written with ( ) (an empty list counts)
  bool wide = false;           // Str: a wide literal, `name` is WideConstBytes of its characters
};

enum class TypeExprKind : uint8_t { Named, Enum, Subrange, Array, Record, Set, Proc, StringN };

struct ParamDecl {
  std::vector<std::string> names;
  std::vector<SrcPos> at;
  ParamMode mode = ParamMode::Value;
  TypeExprP type;  // nullptr: untyped (not supported; reported)
};

struct FieldDecl {
  std::vector<std::string> names;
  std::vector<SrcPos> at;
  TypeExprP type;
};

struct TypeExpr {
  TypeExprKind kind;
  SrcPos at;
  std::string name, upper;             // Named
  std::vector<std::string> enumNames;  // Enum
  std::vector<SrcPos> enumAt;
  ExprP lo, hi;                        // Subrange
  std::vector<TypeExprP> indexes;      // Array: empty for a dynamic/open array
  bool arrayOfConst = false;
  TypeExprP elem;                      // Array element, Set base
  std::vector<FieldDecl> fields;       // Record
  std::vector<ParamDecl> params;       // Proc
  TypeExprP result;                    // Proc function result
  bool isFunction = false;
  bool ofObject = false;
};

enum class StmtKind : uint8_t {
  Empty, Compound, Assign, Call, If, Case, For, While, Repeat, TryExcept, TryFinally, Raise, Goto,
  Label, Exit, Break, Continue
};

struct CaseBranch {
  std::vector<ExprP> labels;  // values or Range nodes
  StmtP body;
};

// `on [Name:] Class do Statement` of an except block.
struct OnHandler {
  std::string var;  // empty: no name
  SrcPos varAt;
  std::string typeName, typeUpper;
  SrcPos typeAt;
  StmtP body;
};

struct Stmt {
  StmtKind kind;
  SrcPos at;
  ExprP a, b, c;                 // Assign: a := b; If/While/Repeat: a cond; For: a var, b from, c to
  bool downto = false;
  std::vector<StmtP> body;       // Compound, Repeat, Try bodies; If: [then, else?]
  std::vector<StmtP> handler;    // TryExcept handler (with `on` handlers: the else part) / TryFinally finally statements
  std::vector<OnHandler> ons;    // TryExcept: its `on` handlers, in order
  bool hasElse = false;          // TryExcept with `on` handlers: an else part is present
  std::vector<CaseBranch> branches;
  StmtP elseStmt;                // Case else (Compound), If else, For/While body
  std::string label;             // Goto/Label (upper-cased)
  std::string labelText;
};

struct RoutineDecl;

enum class DeclKind : uint8_t { Const, Type, Var, Label, Routine };

struct Decl {
  DeclKind kind;
  SrcPos at;
  std::string name;           // as written (Const, Type; Var: one Decl per name list)
  std::vector<std::string> names;
  std::vector<SrcPos> namesAt;
  TypeExprP type;             // Type, Var, typed Const
  ExprP value;                // Const, Var initial value
  std::unique_ptr<RoutineDecl> routine;
};

struct RoutineDecl {
  SrcPos at;          // position of the name
  std::string name;
  bool isFunction = false;
  std::vector<ParamDecl> params;
  TypeExprP result;
  bool isForward = false;
  bool isExternal = false;
  std::string externalName;  // 'name@library'
  std::vector<Decl> decls;   // local declarations
  std::unique_ptr<Stmt> body;
  SrcPos endAt;
};

struct ProgramAst {
  std::string name;  // from the PROGRAM header, as written; empty without one
  std::vector<Decl> decls;
  std::unique_ptr<Stmt> main;  // nullptr when the text has no main block
  std::vector<std::string> uses;
  SrcPos endAt;
};

}  // namespace script

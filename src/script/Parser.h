// Parser: recursive descent from tokens to the syntax tree. It stops at the
// first syntax error (a later one would only echo it) and reports it once.
#pragma once

#include "script/Ast.h"
#include "script/Messages.h"

#include <optional>
#include <string>
#include <vector>

namespace script {

struct ParseError {
  Msg msg;
  std::string arg;
  SrcPos at;
};

// A routine heading of the plainest and by far most common form, read
// straight from a host's declaration text without tokens or a syntax tree:
//   (PROCEDURE | FUNCTION | CONSTRUCTOR) ident ['(' [group {';' group}] ')']
//   [':' typeName] [';'] {ident [';']}
//   group -> [VAR | CONST | OUT] ident {',' ident} ':' (typeName | ARRAY OF (typeName | CONST))
// The views point into the text. Anything else (comments, default values,
// other type forms, any syntax error) is left to the Parser, which reads
// it exactly as before and reports what is wrong.
struct PlainHeading {
  // Flat, so a heading reused for the next text keeps its room.
  struct Group {
    size_t firstName = 0, nameCount = 0;  // in names
    ParamMode mode = ParamMode::Value;
    std::string_view type;      // the type name; the element's for an open array
    bool openArray = false;     // array of type
    bool arrayOfConst = false;  // array of const (type empty)
  };
  std::string_view name;
  bool isFunction = false;
  std::vector<Group> groups;
  std::vector<std::string_view> names;  // the parameters' names, group after group
  std::string_view result;  // functions only
};
// False when the text is not of the plain form; `out` is then unspecified.
bool ReadPlainHeading(std::string_view text, PlainHeading& out);

// The plain forms of a host's type texts, read the same way; views of the
// text, and false or empty for any other text (the full reader reads it).
// An identifier alone (not a keyword).
std::string_view PlainTypeName(std::string_view text);
// A plain enumeration, "( A, B, C )": its members.
bool PlainEnumMembers(std::string_view text, std::vector<std::string_view>& out);
// A record of plain fields, "record A, B : T; C : U; end", each type one
// name: the field names and the field type names.
bool PlainRecordFields(std::string_view text, std::vector<std::string_view>& names,
                       std::vector<std::string_view>& typeNames);
// "set of <name>": the name.
std::string_view PlainSetBase(std::string_view text);

class Parser {
 public:
  explicit Parser(std::string_view text);
  // A whole script. On a syntax error returns nullopt and sets Error().
  std::optional<ProgramAst> ParseProgram();
  // Host declaration texts: a routine heading ("procedure X(a: Integer);"),
  // a type ("record A: WideString; end"). Nullopt when the text does not
  // read completely.
  std::optional<RoutineDecl> ParseHeadingText();
  TypeExprP ParseTypeText();
  const ParseError& Error() const { return error_; }

 private:
  const Token& Cur() const { return toks_[i_]; }
  const Token& PeekTok(size_t k = 1) const { return toks_[i_ + k < toks_.size() ? i_ + k : toks_.size() - 1]; }
  bool Is(Tok t) const { return Cur().kind == t; }
  bool Accept(Tok t);
  void Expect(Tok t);
  void ExpectSemi();
  [[noreturn]] void Fail(Msg m, std::string arg = {});
  [[noreturn]] void FailAt(const SrcPos& at, Msg m, std::string arg = {});
  std::string ExpectIdent(SrcPos* at = nullptr);

  void DeclSection(std::vector<Decl>& out, bool allowRoutines);
  void ConstSection(std::vector<Decl>& out);
  void TypeSection(std::vector<Decl>& out);
  void VarSection(std::vector<Decl>& out);
  void LabelSection(std::vector<Decl>& out);
  std::unique_ptr<RoutineDecl> Routine(bool headingOnly);
  void FormalParams(std::vector<ParamDecl>& out);
  TypeExprP Type();
  TypeExprP ProcType();
  TypeExprP RecordType();

  StmtP Statement();
  StmtP Compound();
  void StatementList(std::vector<StmtP>& out, Tok end1, Tok end2 = Tok::Eof);
  StmtP IfStmt();
  StmtP CaseStmt();
  StmtP ForStmt();
  StmtP WhileStmt();
  StmtP RepeatStmt();
  StmtP TryStmt();

  ExprP Expression();
  template <class IsOp>
  ExprP LeftAssociative(ExprP (Parser::*operand)(), IsOp isOp);
  ExprP SimpleExpr();
  ExprP Term();
  ExprP Factor();
  ExprP Designator();
  ExprP SetConstructor();

  std::vector<Token> toks_;
  size_t i_ = 0;
  ParseError error_;
  int depth_ = 0;
};

}  // namespace script

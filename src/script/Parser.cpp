// Parser: the dialect's grammar. Each routine opens with the rule it reads.
#include "script/Parser.h"

#include "script/PlainChars.h"

namespace script {

namespace {

// Nesting deeper than this is refused instead of exhausting the host stack.
constexpr int kMaxDepth = 400;

// The counter goes up when the guard is made and down when it is destroyed, including when a
// ParseError is thrown through the frame. This keeps depth_ balanced after a failed parse. Callers
// compare depth_ with kMaxDepth after making the guard, so the level that reaches 401 throws, and
// its own decrement still runs.
struct DepthGuard {
  int& d;
  explicit DepthGuard(int& depth) : d(depth) { ++d; }
  ~DepthGuard() { --d; }
};

// Makes a new node with only its kind and position set; every other field keeps the default from
// Expr. The caller fills in the kids and values.
ExprP MakeExpr(ExprKind k, const SrcPos& at) {
  auto e = std::make_unique<Expr>();
  e->kind = k;
  e->at = at;
  return e;
}

// Makes a new node with only its kind and position set; every other field keeps the default from
// Stmt.
StmtP MakeStmt(StmtKind k, const SrcPos& at) {
  auto s = std::make_unique<Stmt>();
  s->kind = k;
  s->at = at;
  return s;
}

}  // namespace

namespace {

// The plain heading's scanner: the Lexer's blanks and identifiers, and
// nothing it would read differently (a comment start ends the plain form).
class PlainScanner {
 public:
  // The scanner only holds a view of the text. Every view it returns points into that text, so the
  // caller must keep the text alive while it uses those views.
  explicit PlainScanner(std::string_view s) : s_(s) {}
  // Skips blanks; false at a comment, whose reading is the Lexer's job.
  bool Blanks() {
    // After a false return, the position stays at the comment start. Every later call therefore
    // also returns false, and the whole plain reading fails so that the full reader can handle the
    // text.
    while (p_ < s_.size()) {
      char c = s_[p_];
      if (IsPlain(c, kPlainBlank)) {
        ++p_;
      } else {
        // A lone '/' or '(' is not a comment start: the function returns true and leaves that
        // character for Accept to consume.
        return !(c == '{' || (c == '/' && p_ + 1 < s_.size() && s_[p_ + 1] == '/') ||
                 (c == '(' && p_ + 1 < s_.size() && s_[p_ + 1] == '*'));
      }
    }
    // Reaching the end of the text counts as a successful skip of blanks.
    return true;
  }
  // The next word (keyword or identifier), or an empty view.
  std::string_view Word() {
    // A word must start with a letter or underscore, and digits may follow only after that. For
    // example, "x1 y" gives "x1", while "1x" gives an empty view and leaves the position where it
    // was.
    if (!Blanks() || p_ >= s_.size() || !IsPlain(s_[p_], kStart)) return {};
    size_t b = p_;
    // The loop has an empty body: the condition itself advances p_ past each letter, digit or
    // underscore.
    while (++p_ < s_.size() && IsPlain(s_[p_], kStart | kPlainDigit)) {
    }
    return s_.substr(b, p_ - b);
  }
  // An identifier: a word that is not a keyword.
  std::string_view Ident() {
    std::string_view w = Word();
    // A keyword is rejected, but it has already been consumed by Word, so the scanner does not go
    // back to it.
    return w.empty() || IsKeyword(w) ? std::string_view{} : w;
  }
  // The next character after blanks, consumed when it is `c`.
  bool Accept(char c) {
    // The scanner moves forward only on a match. On a mismatch, only blanks have been consumed.
    if (!Blanks() || p_ >= s_.size() || s_[p_] != c) return false;
    ++p_;
    return true;
  }
  // The scanner is at the start of a word if there is no comment first. Nothing is consumed except
  // blanks.
  bool AtWord() { return Blanks() && p_ < s_.size() && IsPlain(s_[p_], kStart); }
  // This is false when anything other than blanks remains, including a comment.
  bool AtEnd() { return Blanks() && p_ >= s_.size(); }

 private:
  // The characters that can start a word. Later characters of a word may also be digits.
  static constexpr uint8_t kStart = kPlainLetter | kPlainUnderscore;
  std::string_view s_;
  size_t p_ = 0;
};

// Compares without regard to case against a pattern that must already be upper-case. Only ASCII
// a..z in w is folded, so "Record" matches "RECORD", but a lower-case pattern never matches
// anything.
bool SameWord(std::string_view w, std::string_view upper) {
  if (w.size() != upper.size()) return false;
  for (size_t i = 0; i < w.size(); ++i) {
    char c = w[i] >= 'a' && w[i] <= 'z' ? char(w[i] - 'a' + 'A') : w[i];
    if (c != upper[i]) return false;
  }
  return true;
}

}  // namespace

// Accepts one identifier and nothing after it. For example, "TPoint" gives "TPoint", while
// "TPoint;" or "A B" give an empty view.
std::string_view PlainTypeName(std::string_view text) {
  PlainScanner sc(text);
  std::string_view w = sc.Ident();
  return sc.AtEnd() ? w : std::string_view{};
}

// For example, "(Red, Green)" appends Red and Green. "()" fails because an identifier is required.
// On failure, out may already hold the members read before the error.
bool PlainEnumMembers(std::string_view text, std::vector<std::string_view>& out) {
  PlainScanner sc(text);
  if (!sc.Accept('(')) return false;
  do {
    std::string_view m = sc.Ident();
    if (m.empty()) return false;
    out.push_back(m);
  } while (sc.Accept(','));
  return sc.Accept(')') && sc.AtEnd();
}

// Only the simple form is read: "record a, b: Integer; c: Double end" gives names a, b, c and
// typeNames Integer, Double. There is one type entry per group and one name entry per field.
// Anything else returns false and is left to the full reader.
bool PlainRecordFields(std::string_view text, std::vector<std::string_view>& names,
                       std::vector<std::string_view>& typeNames) {
  PlainScanner sc(text);
  if (!SameWord(sc.Word(), "RECORD")) return false;
  for (;;) {
    std::string_view w = sc.Word();
    // An END straight after RECORD or after a ';' ends the field list. For example, "record end"
    // reaches the final check with no names and fails there.
    if (SameWord(w, "END")) break;
    // A group of names and its type; a keyword anywhere is the full reader's.
    for (;;) {
      if (w.empty() || IsKeyword(w)) return false;
      names.push_back(w);
      if (!sc.Accept(',')) break;
      w = sc.Word();
    }
    if (!sc.Accept(':')) return false;
    std::string_view type = sc.Word();
    // STRING is the one keyword allowed as a field type. Any other keyword, such as ARRAY, sends
    // the text to the full reader.
    if (type.empty() || (IsKeyword(type) && !SameWord(type, "STRING"))) return false;
    typeNames.push_back(type);
    // Without a ';', the type must be followed directly by END. For example, "a: X b: Y" fails
    // here.
    if (!sc.Accept(';')) {
      if (!SameWord(sc.Word(), "END")) return false;
      break;
    }
  }
  // A single ';' after END is allowed. Anything else left after it fails the AtEnd check.
  sc.Accept(';');
  return sc.AtEnd() && !names.empty();
}

// For example, "set of TColor" gives "TColor", and "SET OF Byte;" gives an empty view because of
// the ';'.
std::string_view PlainSetBase(std::string_view text) {
  PlainScanner sc(text);
  if (!SameWord(sc.Word(), "SET") || !SameWord(sc.Word(), "OF")) return {};
  std::string_view base = sc.Word();
  return sc.AtEnd() ? base : std::string_view{};
}

// Reads a heading such as "function F(var a, b: Integer; c: Double): Boolean; stdcall;". This
// gives name F, a Var group with a and b of type Integer, a group with c of type Double, and
// result Boolean. A false return can leave out partly filled.
bool ReadPlainHeading(std::string_view text, PlainHeading& out) {
  PlainScanner sc(text);
  std::string_view kw = sc.Word();
  // CONSTRUCTOR is accepted but leaves isFunction false, so it is read like a procedure and takes
  // no result.
  out.isFunction = SameWord(kw, "FUNCTION");
  if (!out.isFunction && !SameWord(kw, "PROCEDURE") && !SameWord(kw, "CONSTRUCTOR")) return false;
  out.name = sc.Ident();
  if (out.name.empty()) return false;
  out.groups.clear();
  out.names.clear();
  out.result = {};
  // An empty "()" gives no groups, just like having no parentheses at all.
  if (sc.Accept('(') && !sc.Accept(')')) {
    do {
      PlainHeading::Group& g = out.groups.emplace_back();
      // A group refers to its names by position in out.names, starting at firstName and covering
      // nameCount entries.
      g.firstName = out.names.size();
      std::string_view w = sc.Word();
      // The first word is either a mode keyword or already the group's first name. Any other
      // keyword fails.
      if (SameWord(w, "VAR")) g.mode = ParamMode::Var;
      else if (SameWord(w, "CONST")) g.mode = ParamMode::Const;
      else if (SameWord(w, "OUT")) g.mode = ParamMode::Out;
      else if (w.empty() || IsKeyword(w)) return false;
      else out.names.push_back(w);
      // After a mode, at least one name must follow. After a first name, more names come only
      // after a comma. For example, "a, b: X" takes a as the first word, then reads b after the
      // comma.
      if (out.names.size() == g.firstName || sc.Accept(',')) {
        do {
          std::string_view n = sc.Ident();
          if (n.empty()) return false;
          out.names.push_back(n);
        } while (sc.Accept(','));
      }
      // This counts every name added for this group, whether it came from the first word or from
      // the list.
      g.nameCount = out.names.size() - g.firstName;
      if (!sc.Accept(':')) return false;
      std::string_view t = sc.Word();
      // Only "array of T" and "array of const" are read. For array of const, the group's type
      // stays empty and arrayOfConst marks it.
      if (SameWord(t, "ARRAY")) {
        if (!SameWord(sc.Word(), "OF")) return false;
        t = sc.Word();
        g.openArray = true;
        g.arrayOfConst = SameWord(t, "CONST");
        if (g.arrayOfConst) t = {};
        else if (t.empty() || IsKeyword(t)) return false;
      } else if (t.empty() || IsKeyword(t)) {
        return false;
      }
      g.type = t;
    } while (sc.Accept(';'));
    if (!sc.Accept(')')) return false;
  }
  // A function's result must be a plain identifier: a missing ':' or a keyword result fails.
  if (out.isFunction) {
    if (!sc.Accept(':')) return false;
    out.result = sc.Ident();
    if (out.result.empty()) return false;
  }
  // Calling-convention directives are read and ignored, as the Parser does.
  sc.Accept(';');
  // Each remaining word must be an identifier, and each may be followed by a ';'. A keyword or any
  // other character fails the heading.
  while (sc.AtWord()) {
    if (sc.Ident().empty()) return false;
    sc.Accept(';');
  }
  return sc.AtEnd();
}

// The whole text is turned into tokens at once. From then on the parser only walks toks_ with the
// index i_, which is what lets it look ahead with PeekTok.
Parser::Parser(std::string_view text) : toks_(Lexer(text).Tokenize()) {}

// The parser moves forward only when the current token has the wanted kind.
bool Parser::Accept(Tok t) {
  if (Cur().kind != t) return false;
  ++i_;
  return true;
}

void Parser::Fail(Msg m, std::string arg) { FailAt(Cur().at, m, std::move(arg)); }

void Parser::FailAt(const SrcPos& at, Msg m, std::string arg) {
  // An Invalid current token takes precedence over the requested message and position, so a bad
  // character is reported as itself, at its own position.
  if (Cur().kind == Tok::Invalid) throw ParseError{Msg::InvalidToken, Cur().text, Cur().at};
  throw ParseError{m, std::move(arg), at};
}

// Fail always throws, so each line after a Fail is reached only when the earlier conditions did
// not match.
void Parser::Expect(Tok t) {
  if (Accept(t)) return;
  if (t == Tok::Semi) Fail(Msg::SemicolonExpected);
  if (t == Tok::Ident) Fail(Msg::IdentifierExpected);
  Fail(Msg::Expected, TokText(t));
}

void Parser::ExpectSemi() { Expect(Tok::Semi); }

// Returns the identifier as it was written. When at is given, it receives the identifier's
// position before the index moves past it.
std::string Parser::ExpectIdent(SrcPos* at) {
  if (!Is(Tok::Ident)) Fail(Msg::IdentifierExpected);
  if (at) *at = Cur().at;
  return toks_[i_++].text;
}

// program -> [PROGRAM ident ';'] [USES ident {',' ident} ';'] {declSection} [compound] '.'
std::optional<ProgramAst> Parser::ParseProgram() {
  // Any ParseError ends the parse. The error is kept in error_, and the caller gets nullopt
  // instead of a partial program.
  try {
    ProgramAst p;
    if (Accept(Tok::kProgram)) {
      p.name = ExpectIdent();
      ExpectSemi();
    }
    if (Accept(Tok::kUses)) {
      do {
        p.uses.push_back(ExpectIdent());
      } while (Accept(Tok::Comma));
      ExpectSemi();
    }
    // Routines are allowed only at this outer level. Nested declaration sections pass false.
    DeclSection(p.decls, true);
    if (Is(Tok::kBegin)) {
      p.main = Compound();
      // Compound has just consumed the closing END, so i_ - 1 is the position of that END token.
      p.endAt = toks_[i_ - 1].at;
      Expect(Tok::Dot);
    } else if (!Is(Tok::Eof)) {
      Fail(Msg::Expected, TokText(Tok::kBegin));
    }
    return p;
  } catch (const ParseError& e) {
    error_ = e;
    return std::nullopt;
  }
}

// The whole text must be exactly one routine heading. Directives after it are accepted and
// ignored, but anything else left over fails.
std::optional<RoutineDecl> Parser::ParseHeadingText() {
  try {
    // CONSTRUCTOR gets past this check as well, and Routine treats it as a procedure because only
    // FUNCTION sets isFunction.
    if (!Is(Tok::kProcedure) && !Is(Tok::kFunction) && !Is(Tok::kConstructor)) Fail(Msg::SyntaxError);
    auto r = Routine(true);
    if (!Is(Tok::Eof)) Fail(Msg::SyntaxError);
    return std::move(*r);
  } catch (const ParseError& e) {
    error_ = e;
    return std::nullopt;
  }
}

// One trailing ';' is allowed. Any other token after the type fails the whole text.
TypeExprP Parser::ParseTypeText() {
  try {
    auto t = Type();
    Accept(Tok::Semi);
    if (!Is(Tok::Eof)) Fail(Msg::SyntaxError);
    return t;
  } catch (const ParseError& e) {
    error_ = e;
    return nullptr;
  }
}

// declSection -> {CONST constDecl+ | TYPE typeDecl+ | VAR varDecl+ | LABEL labels ';' | routine}
void Parser::DeclSection(std::vector<Decl>& out, bool allowRoutines) {
  // The loop keeps going until a token that starts no section. This means CONST, TYPE, VAR, LABEL
  // and routines may come in any order and may repeat.
  for (;;) {
    switch (Cur().kind) {
      case Tok::kConst: ++i_; ConstSection(out); break;
      case Tok::kType: ++i_; TypeSection(out); break;
      case Tok::kVar: ++i_; VarSection(out); break;
      case Tok::kLabel: ++i_; LabelSection(out); break;
      case Tok::kProcedure:
      case Tok::kFunction: {
        // Inside a routine, a nested PROCEDURE or FUNCTION is reported as "BEGIN expected".
        if (!allowRoutines) Fail(Msg::Expected, TokText(Tok::kBegin));
        Decl d;
        d.kind = DeclKind::Routine;
        d.at = Cur().at;
        d.routine = Routine(false);
        d.name = d.routine->name;
        out.push_back(std::move(d));
        break;
      }
      default: return;
    }
  }
}

// constDecl -> ident [':' type] '=' expr ';'
void Parser::ConstSection(std::vector<Decl>& out) {
  // One CONST keyword covers every following declaration that starts with an identifier.
  do {
    Decl d;
    d.kind = DeclKind::Const;
    d.name = ExpectIdent(&d.at);
    if (Accept(Tok::Colon)) d.type = Type();
    Expect(Tok::Eq);
    d.value = Expression();
    ExpectSemi();
    out.push_back(std::move(d));
  } while (Is(Tok::Ident));
}

// typeDecl -> ident '=' type ';'
void Parser::TypeSection(std::vector<Decl>& out) {
  do {
    Decl d;
    d.kind = DeclKind::Type;
    d.name = ExpectIdent(&d.at);
    Expect(Tok::Eq);
    // An optional TYPE after '=' is read and dropped.
    Accept(Tok::kType);  // "type T = type U" makes a type copy; treated as an alias
    d.type = Type();
    ExpectSemi();
    out.push_back(std::move(d));
  } while (Is(Tok::Ident));
}

// varDecl -> ident {',' ident} ':' type ['=' expr] ';'
void Parser::VarSection(std::vector<Decl>& out) {
  // For example, "a, b: Integer = 0;" gives one Decl with two names, the positions of both names,
  // a type and a value.
  do {
    Decl d;
    d.kind = DeclKind::Var;
    d.at = Cur().at;
    do {
      SrcPos at;
      d.names.push_back(ExpectIdent(&at));
      d.namesAt.push_back(at);
    } while (Accept(Tok::Comma));
    Expect(Tok::Colon);
    d.type = Type();
    // An initializer is optional. Type() reads subrange bounds as simple expressions, so the '='
    // here is not taken as a comparison.
    if (Accept(Tok::Eq)) d.value = Expression();
    ExpectSemi();
    out.push_back(std::move(d));
  } while (Is(Tok::Ident));
}

// labelSection -> (ident | int) {',' (ident | int)} ';'
void Parser::LabelSection(std::vector<Decl>& out) {
  // All labels in one LABEL section go into a single Decl. Integer labels keep their digit text.
  Decl d;
  d.kind = DeclKind::Label;
  d.at = Cur().at;
  do {
    d.namesAt.push_back(Cur().at);
    if (Is(Tok::Int)) {
      d.names.push_back(Cur().text);
      ++i_;
    } else {
      d.names.push_back(ExpectIdent());
    }
  } while (Accept(Tok::Comma));
  ExpectSemi();
  out.push_back(std::move(d));
}

// routine -> (PROCEDURE | FUNCTION) ident [formalParams] [':' type] ';' {directive ';'}
//            [declSection compound ';']
std::unique_ptr<RoutineDecl> Parser::Routine(bool headingOnly) {
  // The keyword token is skipped without being checked. Callers make sure it is PROCEDURE,
  // FUNCTION or CONSTRUCTOR.
  auto r = std::make_unique<RoutineDecl>();
  r->isFunction = Is(Tok::kFunction);
  ++i_;
  r->name = ExpectIdent(&r->at);
  // The parameter list is optional: "procedure P;" has no params.
  if (Is(Tok::LParen)) FormalParams(r->params);
  if (r->isFunction) {
    Expect(Tok::Colon);
    r->result = Type();
  }
  // In host heading texts there is no body. The ';' and any directive identifiers after it are
  // taken and dropped.
  if (headingOnly) {
    Accept(Tok::Semi);
    // Calling-convention directives in host texts are accepted and ignored.
    while (Is(Tok::Ident)) {
      ++i_;
      Accept(Tok::Semi);
    }
    return r;
  }
  ExpectSemi();
  // Directives may come in any order and any number, each followed by ';'. The loop stops at the
  // first token that is not a known directive.
  for (;;) {
    if (Accept(Tok::kForward)) {
      r->isForward = true;
      ExpectSemi();
    } else if (Accept(Tok::kExternal)) {
      r->isExternal = true;
      if (!Is(Tok::Str)) Fail(Msg::Expected, TokText(Tok::Str));
      r->externalName = Cur().text;
      ++i_;
      // Optional calling convention after the name: external 'f@lib' stdcall;
      while (Is(Tok::Ident)) ++i_;
      ExpectSemi();
    } else if (Is(Tok::Ident) && (Cur().upper == "STDCALL" || Cur().upper == "CDECL" ||
                                  Cur().upper == "REGISTER" || Cur().upper == "PASCAL" ||
                                  Cur().upper == "SAFECALL" || Cur().upper == "OVERLOAD")) {
      ++i_;
      ExpectSemi();
    } else {
      break;
    }
  }
  // A forward or external routine has no declarations or body of its own.
  if (r->isForward || r->isExternal) return r;
  DeclSection(r->decls, false);
  if (!Is(Tok::kBegin)) Fail(Msg::Expected, TokText(Tok::kBegin));
  r->body = Compound();
  // This is the position of the END that closes the body, because Compound has just consumed it.
  r->endAt = toks_[i_ - 1].at;
  ExpectSemi();
  return r;
}

// formalParams -> '(' [paramGroup {';' paramGroup}] ')'
// paramGroup -> [VAR | CONST | OUT] ident {',' ident} [':' type]
void Parser::FormalParams(std::vector<ParamDecl>& out) {
  Expect(Tok::LParen);
  // An empty "()" gives no parameters.
  if (Accept(Tok::RParen)) return;
  do {
    ParamDecl p;
    // When none of the three keywords is present, the ParamDecl keeps its default mode.
    if (Accept(Tok::kVar)) p.mode = ParamMode::Var;
    else if (Accept(Tok::kConst)) p.mode = ParamMode::Const;
    else if (Accept(Tok::kOut)) p.mode = ParamMode::Out;
    do {
      SrcPos at;
      p.names.push_back(ExpectIdent(&at));
      p.at.push_back(at);
    } while (Accept(Tok::Comma));
    // A type is required for every group, so "(a)" fails with "':' expected".
    if (Accept(Tok::Colon)) {
      p.type = Type();
    } else {
      Fail(Msg::Expected, TokText(Tok::Colon));
    }
    // Reading the default value checks its syntax, but the resulting tree is thrown away and the
    // declaration does not keep it.
    if (Accept(Tok::Eq)) Expression();  // a default value is read and not used
    out.push_back(std::move(p));
  } while (Accept(Tok::Semi));
  Expect(Tok::RParen);
}

// type -> ident | '(' ident {',' ident} ')' | constExpr '..' constExpr
//       | ARRAY ['[' ordType {',' ordType} ']'] OF (type | CONST)
//       | RECORD fields END | SET OF type | procType | STRING ['[' expr ']']
TypeExprP Parser::Type() {
  // Types can nest, as in "array of array of record ... end", so each level counts toward
  // kMaxDepth.
  DepthGuard g(depth_);
  if (depth_ > kMaxDepth) Fail(Msg::TooComplex);
  auto t = std::make_unique<TypeExpr>();
  t->at = Cur().at;
  switch (Cur().kind) {
    // An enumeration such as "(Red, Green)" stores each name together with its position.
    case Tok::LParen: {
      ++i_;
      t->kind = TypeExprKind::Enum;
      do {
        SrcPos at;
        t->enumNames.push_back(ExpectIdent(&at));
        t->enumAt.push_back(at);
      } while (Accept(Tok::Comma));
      Expect(Tok::RParen);
      return t;
    }
    case Tok::kArray: {
      ++i_;
      t->kind = TypeExprKind::Array;
      // Each index is a full type, such as a name or "1..10". For example, "[1..3, Boolean]" gives
      // two index types.
      if (Accept(Tok::LBrack)) {
        do {
          t->indexes.push_back(Type());
        } while (Accept(Tok::Comma));
        Expect(Tok::RBrack);
      }
      Expect(Tok::kOf);
      // "array of const" has no element type; only arrayOfConst is set.
      if (Accept(Tok::kConst)) {
        t->arrayOfConst = true;
        return t;
      }
      t->elem = Type();
      return t;
    }
    case Tok::kRecord: return RecordType();
    case Tok::kSet: {
      ++i_;
      t->kind = TypeExprKind::Set;
      Expect(Tok::kOf);
      t->elem = Type();
      return t;
    }
    case Tok::kProcedure:
    case Tok::kFunction: return ProcType();
    // A single look-ahead token decides the form. "TFoo" is a Named type, while "Low..High",
    // "N+1..M", "N*2..M" and "Max(A)..B" go on to the subrange branch, because the ident starts an
    // expression there.
    case Tok::Ident: {
      // A plain name, unless a range follows (Low..High with constant names).
      if (PeekTok().kind != Tok::DotDot && PeekTok().kind != Tok::Plus && PeekTok().kind != Tok::Minus &&
          PeekTok().kind != Tok::Star && PeekTok().kind != Tok::LParen) {
        t->kind = TypeExprKind::Named;
        t->name = Cur().text;
        t->upper = Cur().upper;
        ++i_;
        // The length in string[n] is parsed and thrown away, so the type stays a plain STRING.
        if (t->upper == "STRING" && Accept(Tok::LBrack)) {  // string[n]: a plain string here
          Expression();
          Expect(Tok::RBrack);
        }
        return t;
      }
      [[fallthrough]];
    }
    // The bounds are simple expressions, so a relational operator ends them. For example, in "c:
    // 0..9 = 5", hi is 9 and "= 5" stays for the declaration; a full expression would have read "9
    // = 5" as a comparison.
    default: {
      t->kind = TypeExprKind::Subrange;
      t->lo = SimpleExpr();
      Expect(Tok::DotDot);
      t->hi = SimpleExpr();
      return t;
    }
  }
}

// procType -> (PROCEDURE | FUNCTION) [formalParams] [':' type] [OF OBJECT]
TypeExprP Parser::ProcType() {
  // The keyword that Type() saw is consumed here. A function type must have ': result'.
  auto t = std::make_unique<TypeExpr>();
  t->at = Cur().at;
  t->kind = TypeExprKind::Proc;
  t->isFunction = Is(Tok::kFunction);
  ++i_;
  if (Is(Tok::LParen)) FormalParams(t->params);
  if (t->isFunction) {
    Expect(Tok::Colon);
    t->result = Type();
  }
  // OBJECT is not a token of its own, so it is matched as an identifier by its upper-case
  // spelling.
  if (Accept(Tok::kOf)) {
    if (!(Is(Tok::Ident) && Cur().upper == "OBJECT")) Fail(Msg::Expected, "OBJECT");
    ++i_;
    t->ofObject = true;
  }
  return t;
}

// record -> RECORD {ident {',' ident} ':' type [';']} END
TypeExprP Parser::RecordType() {
  auto t = std::make_unique<TypeExpr>();
  t->at = Cur().at;
  t->kind = TypeExprKind::Record;
  Expect(Tok::kRecord);
  // "record end" gives no fields. Each group needs at least one name and a type.
  while (!Is(Tok::kEnd)) {
    FieldDecl f;
    do {
      SrcPos at;
      f.names.push_back(ExpectIdent(&at));
      f.at.push_back(at);
    } while (Accept(Tok::Comma));
    Expect(Tok::Colon);
    f.type = Type();
    t->fields.push_back(std::move(f));
    // Without a ';' the field list ends, so the END must follow directly. A ';' before END is
    // allowed as well.
    if (!Accept(Tok::Semi)) break;
  }
  Expect(Tok::kEnd);
  return t;
}

// compound -> BEGIN stmtList END
StmtP Parser::Compound() {
  auto s = MakeStmt(StmtKind::Compound, Cur().at);
  Expect(Tok::kBegin);
  StatementList(s->body, Tok::kEnd);
  Expect(Tok::kEnd);
  return s;
}

// stmtList -> statement {';' statement}
void Parser::StatementList(std::vector<StmtP>& out, Tok end1, Tok end2) {
  // Statement() returns an Empty statement at ';' or at an end token without consuming it. So
  // "begin end" gives one Empty statement, and "a;;b" gives three statements.
  for (;;) {
    out.push_back(Statement());
    if (Accept(Tok::Semi)) continue;
    // Eof in end2 means that only end1 is looked for.
    if (Is(end1) || (end2 != Tok::Eof && Is(end2))) return;
    // A statement ended without ';' before something that is not the end.
    Fail(Msg::SemicolonExpected);
  }
}

// statement -> [label ':'] (assignment | call | compound | if | case | for | while
//              | repeat | try | raise | goto | empty)
StmtP Parser::Statement() {
  DepthGuard g(depth_);
  if (depth_ > kMaxDepth) Fail(Msg::TooComplex);
  SrcPos at = Cur().at;
  // An identifier or integer followed by ':' is a label, as in "10: x := 1". One token of
  // look-ahead tells this apart from an assignment.
  if ((Is(Tok::Ident) || Is(Tok::Int)) && PeekTok().kind == Tok::Colon) {
    auto s = MakeStmt(StmtKind::Label, at);
    s->labelText = Cur().text;
    // Identifier labels are stored in upper case and numeric labels as their digits. Gotos store
    // theirs the same way, so the two match without regard to case.
    s->label = Is(Tok::Ident) ? Cur().upper : Cur().text;
    // This skips the label and its ':'.
    i_ += 2;
    // label ':' statement: the label marks the statement after it.
    auto block = MakeStmt(StmtKind::Compound, at);
    block->body.push_back(std::move(s));
    block->body.push_back(Statement());
    return block;
  }
  switch (Cur().kind) {
    case Tok::kBegin: return Compound();
    case Tok::kIf: return IfStmt();
    case Tok::kCase: return CaseStmt();
    case Tok::kFor: return ForStmt();
    case Tok::kWhile: return WhileStmt();
    case Tok::kRepeat: return RepeatStmt();
    case Tok::kTry: return TryStmt();
    case Tok::kRaise: {
      ++i_;
      auto s = MakeStmt(StmtKind::Raise, at);
      // A raise with no expression, followed directly by one of these tokens, leaves a empty,
      // which is the re-raise form.
      if (!Is(Tok::Semi) && !Is(Tok::kEnd) && !Is(Tok::kElse) && !Is(Tok::kUntil) && !Is(Tok::kExcept) &&
          !Is(Tok::kFinally))
        s->a = Expression();
      return s;
    }
    case Tok::kGoto: {
      ++i_;
      auto s = MakeStmt(StmtKind::Goto, at);
      // labelText keeps the written spelling for messages; label holds the form used for matching.
      s->labelText = Cur().text;
      if (Is(Tok::Int)) {
        s->label = Cur().text;
        ++i_;
      } else {
        ExpectIdent();
        // ExpectIdent has already moved past the identifier, so its upper-case form is read from
        // the token before.
        s->label = toks_[i_ - 1].upper;
      }
      return s;
    }
    // No token is consumed here; the enclosing list or construct consumes the ';' or end keyword
    // itself.
    case Tok::Semi:
    case Tok::kEnd:
    case Tok::kElse:
    case Tok::kUntil:
    case Tok::kExcept:
    case Tok::kFinally: return MakeStmt(StmtKind::Empty, at);
    case Tok::Ident:
    case Tok::LParen:
    case Tok::At: {
      // Without ':=' the designator is a call statement. A bare "Foo" becomes a Call statement
      // that holds a Name, and "Foo(1)" one that holds a Call expression.
      auto lhs = Designator();
      if (Accept(Tok::Assign)) {
        auto s = MakeStmt(StmtKind::Assign, at);
        s->a = std::move(lhs);
        s->b = Expression();
        return s;
      }
      auto s = MakeStmt(StmtKind::Call, at);
      s->a = std::move(lhs);
      return s;
    }
    // Fail always throws, so this case never falls out of the switch.
    default: Fail(Msg::SyntaxError);
  }
}

// if -> IF expr THEN statement [ELSE statement]
// An else-if chain is a list, not nesting: its ifs are read in a loop, so
// a chain of any length is neither "too complex" nor deep on the stack.
StmtP Parser::IfStmt() {
  // Reads one "IF expr THEN statement". Because the body comes from Statement(), a nested if
  // inside it takes the next ELSE, so the else belongs to the nearest if.
  auto branch = [this] {
    auto s = MakeStmt(StmtKind::If, Cur().at);
    Expect(Tok::kIf);
    s->a = Expression();
    Expect(Tok::kThen);
    s->body.push_back(Statement());
    return s;
  };
  StmtP first = branch();
  // last points to the tail of the chain, which first owns through the elseStmt links.
  script::Stmt* last = first.get();
  // For example, "if a then x else if b then y else z" gives If(a), whose elseStmt is If(b), whose
  // elseStmt is z. The chain is built in a loop rather than by recursion.
  while (Accept(Tok::kElse)) {
    if (!Is(Tok::kIf)) {
      last->elseStmt = Statement();
      break;
    }
    StmtP next = branch();
    script::Stmt* n = next.get();
    last->elseStmt = std::move(next);
    last = n;
  }
  return first;
}

// case -> CASE expr OF branch {';' branch} [';'] [ELSE stmtList] [';'] END
// branch -> caseLabel {',' caseLabel} ':' statement;  caseLabel -> expr ['..' expr]
StmtP Parser::CaseStmt() {
  auto s = MakeStmt(StmtKind::Case, Cur().at);
  Expect(Tok::kCase);
  s->a = Expression();
  Expect(Tok::kOf);
  // A case with no branches is accepted, so "case x of else y end" gives only an else part.
  while (!Is(Tok::kElse) && !Is(Tok::kEnd)) {
    CaseBranch b;
    do {
      auto lo = Expression();
      if (Is(Tok::DotDot)) {
        auto r = MakeExpr(ExprKind::Range, lo->at);
        ++i_;
        r->kids.push_back(std::move(lo));
        r->kids.push_back(Expression());
        b.labels.push_back(std::move(r));
      } else {
        b.labels.push_back(std::move(lo));
      }
    } while (Accept(Tok::Comma));
    Expect(Tok::Colon);
    b.body = Statement();
    s->branches.push_back(std::move(b));
    // Without a ';' the branch list ends here, and ELSE or END must come next.
    if (!Accept(Tok::Semi)) break;
  }
  if (Is(Tok::kElse)) {
    // The ELSE part is a statement list, unlike the single statement of if or on. It is kept as a
    // Compound.
    auto e = MakeStmt(StmtKind::Compound, Cur().at);
    ++i_;
    StatementList(e->body, Tok::kEnd);
    s->elseStmt = std::move(e);
  }
  Expect(Tok::kEnd);
  return s;
}

// for -> FOR designator ':=' expr (TO | DOWNTO) expr DO statement
StmtP Parser::ForStmt() {
  auto s = MakeStmt(StmtKind::For, Cur().at);
  Expect(Tok::kFor);
  s->a = Designator();
  Expect(Tok::Assign);
  s->b = Expression();
  // The default direction is TO. DOWNTO only sets the flag.
  if (Accept(Tok::kDownto)) s->downto = true;
  else Expect(Tok::kTo);
  s->c = Expression();
  Expect(Tok::kDo);
  // The loop body is stored in elseStmt, which for/while use as their body slot.
  s->elseStmt = Statement();
  return s;
}

// while -> WHILE expr DO statement
StmtP Parser::WhileStmt() {
  auto s = MakeStmt(StmtKind::While, Cur().at);
  Expect(Tok::kWhile);
  s->a = Expression();
  Expect(Tok::kDo);
  // As with for, the body of a while goes into elseStmt.
  s->elseStmt = Statement();
  return s;
}

// repeat -> REPEAT stmtList UNTIL expr
StmtP Parser::RepeatStmt() {
  auto s = MakeStmt(StmtKind::Repeat, Cur().at);
  Expect(Tok::kRepeat);
  StatementList(s->body, Tok::kUntil);
  Expect(Tok::kUntil);
  s->a = Expression();
  return s;
}

// try -> TRY stmtList (EXCEPT stmtList | FINALLY stmtList) END
StmtP Parser::TryStmt() {
  SrcPos at = Cur().at;
  Expect(Tok::kTry);
  std::vector<StmtP> body;
  // The guarded list ends at either EXCEPT or FINALLY. Any other token after a statement fails
  // with "';' expected".
  StatementList(body, Tok::kExcept, Tok::kFinally);
  StmtP s;
  if (Accept(Tok::kExcept)) {
    s = MakeStmt(StmtKind::TryExcept, at);
  } else {
    Expect(Tok::kFinally);
    s = MakeStmt(StmtKind::TryFinally, at);
  }
  s->body = std::move(body);
  // ON is an ordinary identifier, recognised only as the first token after EXCEPT. Otherwise the
  // handler is a plain statement list.
  if (s->kind == StmtKind::TryExcept && Is(Tok::Ident) && Cur().upper == "ON") {
    // on [Name:] Class do Statement {; on ...} [;] [else stmtList]
    while (Is(Tok::Ident) && Cur().upper == "ON") {
      ++i_;
      OnHandler h;
      // In "on E: EClass do", a ':' after the first identifier makes it the variable name; "on
      // EClass do" has no variable.
      if (PeekTok().kind == Tok::Colon) {
        h.var = ExpectIdent(&h.varAt);
        Expect(Tok::Colon);
      }
      // The class name's upper-case form is taken before ExpectIdent moves past the token.
      h.typeUpper = Cur().upper;
      h.typeName = ExpectIdent(&h.typeAt);
      Expect(Tok::kDo);
      h.body = Statement();
      s->ons.push_back(std::move(h));
      // Without a ';' the handler list ends, and ELSE or END must come next.
      if (!Accept(Tok::Semi)) break;
    }
    if (Accept(Tok::kElse)) {
      s->hasElse = true;
      StatementList(s->handler, Tok::kEnd);
    }
    Expect(Tok::kEnd);
    return s;
  }
  // A finally block, or a plain except handler, is one statement list up to END.
  StatementList(s->handler, Tok::kEnd);
  Expect(Tok::kEnd);
  return s;
}

// expr -> simpleExpr [relOp simpleExpr];  relOp -> = <> < <= > >= IN IS
ExprP Parser::Expression() {
  // Only one relational operator is read, and relations do not chain. So "a = b = c" leaves "= c"
  // for the caller, where it fails.
  DepthGuard g(depth_);
  if (depth_ > kMaxDepth) Fail(Msg::TooComplex);
  auto l = SimpleExpr();
  switch (Cur().kind) {
    case Tok::Eq:
    case Tok::Ne:
    case Tok::Lt:
    case Tok::Le:
    case Tok::Gt:
    case Tok::Ge:
    case Tok::kIn:
    case Tok::kIs: {
      auto e = MakeExpr(ExprKind::Binary, l->at);
      e->op = Cur().kind;
      ++i_;
      e->kids.push_back(std::move(l));
      e->kids.push_back(SimpleExpr());
      return e;
    }
    default: return l;
  }
}

// simpleExpr -> term {(+ | - | OR | XOR) term}
ExprP Parser::SimpleExpr() {
  // Additive operators bind less tightly than those of Term. For example, "a + b * c" is a + (b *
  // c).
  return LeftAssociative(&Parser::Term,
                         [this] { return Is(Tok::Plus) || Is(Tok::Minus) || Is(Tok::kOr) || Is(Tok::kXor); });
}

// term -> factor {(* | / | DIV | MOD | AND | SHL | SHR | AS) factor}
ExprP Parser::Term() {
  // AS shares this level with *, so "x as T" binds as tightly as a product.
  return LeftAssociative(&Parser::Factor, [this] {
    return Is(Tok::Star) || Is(Tok::Slash) || Is(Tok::kDiv) || Is(Tok::kMod) || Is(Tok::kAnd) || Is(Tok::kShl) ||
           Is(Tok::kShr) || Is(Tok::kAs);
  });
}

// operand {op operand}, folded to the left: a - b - c is (a - b) - c.
template <class IsOp>
ExprP Parser::LeftAssociative(ExprP (Parser::*operand)(), IsOp isOp) {
  // Each new Binary node takes the tree built so far as its left operand, so the loop never
  // recurses for a long chain.
  auto l = (this->*operand)();
  while (isOp()) {
    auto e = MakeExpr(ExprKind::Binary, l->at);
    e->op = Cur().kind;
    ++i_;
    e->kids.push_back(std::move(l));
    e->kids.push_back((this->*operand)());
    l = std::move(e);
  }
  return l;
}

// factor -> NOT factor | '-' factor | '+' factor | '@' designator | int | real | string
//         | NIL | '[' setElems ']' | designator
ExprP Parser::Factor() {
  // A unary operator applies only to the following factor. So "-x * y" is (-x) * y, and "not a =
  // b" is (not a) = b.
  DepthGuard g(depth_);
  if (depth_ > kMaxDepth) Fail(Msg::TooComplex);
  SrcPos at = Cur().at;
  switch (Cur().kind) {
    case Tok::kNot:
    case Tok::Minus:
    case Tok::Plus: {
      auto e = MakeExpr(ExprKind::Unary, at);
      e->op = Cur().kind;
      ++i_;
      e->kids.push_back(Factor());
      return e;
    }
    case Tok::At: {
      ++i_;
      auto e = MakeExpr(ExprKind::AddrOf, at);
      e->kids.push_back(Designator());
      return e;
    }
    case Tok::Int: {
      auto e = MakeExpr(ExprKind::Int, at);
      e->ival = Cur().ival;
      ++i_;
      return e;
    }
    case Tok::Real: {
      auto e = MakeExpr(ExprKind::Real, at);
      e->rval = Cur().rval;
      e->name = Cur().text;
      ++i_;
      return e;
    }
    case Tok::Str: {
      auto e = MakeExpr(ExprKind::Str, at);
      e->name = Cur().text;
      e->wide = Cur().wide;
      ++i_;
      return e;
    }
    case Tok::kNil: {
      ++i_;
      return MakeExpr(ExprKind::Nil, at);
    }
    case Tok::LBrack: return SetConstructor();
    case Tok::Ident:
    case Tok::LParen: return Designator();
    // Fail always throws, so no value is returned after it.
    default: Fail(Msg::SyntaxError);
  }
}

// setElems -> [expr ['..' expr] {',' expr ['..' expr]}]
ExprP Parser::SetConstructor() {
  // For example, "[1, 3..5]" gives kids 1 and a Range(3, 5); "[]" gives no kids.
  auto e = MakeExpr(ExprKind::SetCons, Cur().at);
  Expect(Tok::LBrack);
  if (!Is(Tok::RBrack)) {
    do {
      auto lo = Expression();
      if (Is(Tok::DotDot)) {
        auto r = MakeExpr(ExprKind::Range, lo->at);
        ++i_;
        r->kids.push_back(std::move(lo));
        r->kids.push_back(Expression());
        e->kids.push_back(std::move(r));
      } else {
        e->kids.push_back(std::move(lo));
      }
    } while (Accept(Tok::Comma));
  }
  Expect(Tok::RBrack);
  return e;
}

// designator -> (ident | '(' expr ')') {'.' ident | '[' expr {',' expr} ']' | '(' [args] ')' | '^'}
ExprP Parser::Designator() {
  // A designator starts with a name or a parenthesised expression, and selectors may follow either
  // one. For example, "(p).x" is a Field over the inner expression.
  ExprP e;
  SrcPos at = Cur().at;
  if (Accept(Tok::LParen)) {
    e = Expression();
    Expect(Tok::RParen);
  } else if (Is(Tok::At)) {
    ++i_;
    e = MakeExpr(ExprKind::AddrOf, at);
    e->kids.push_back(Designator());
    return e;
  } else {
    if (!Is(Tok::Ident)) Fail(Msg::IdentifierExpected);
    e = MakeExpr(ExprKind::Name, at);
    e->name = Cur().text;
    e->upper = Cur().upper;
    ++i_;
  }
  for (;;) {
    // Each ".name" wraps the tree built so far. For example, "a.b.c" is Field(c) over Field(b)
    // over Name(a).
    if (Is(Tok::Dot)) {
      ++i_;
      auto f = MakeExpr(ExprKind::Field, Cur().at);
      if (!Is(Tok::Ident)) Fail(Msg::IdentifierExpected);
      f->name = Cur().text;
      f->upper = Cur().upper;
      ++i_;
      f->kids.push_back(std::move(e));
      e = std::move(f);
    } else if (Is(Tok::LBrack)) {
      // All indexes in one pair of brackets share a node. For example, "m[i, j]" has kids m, i and
      // j, while "m[i][j]" is two nested Index nodes.
      auto x = MakeExpr(ExprKind::Index, e->at);
      ++i_;
      x->kids.push_back(std::move(e));
      do {
        x->kids.push_back(Expression());
      } while (Accept(Tok::Comma));
      Expect(Tok::RBrack);
      e = std::move(x);
    } else if (Is(Tok::LParen)) {
      // "F()" gives a Call whose only kid is the callee. hasParens tells it apart from a bare "F",
      // which is left as a Name.
      auto c = MakeExpr(ExprKind::Call, e->at);
      ++i_;
      c->hasParens = true;
      c->kids.push_back(std::move(e));
      if (!Is(Tok::RParen)) {
        do {
          c->kids.push_back(Expression());
        } while (Accept(Tok::Comma));
      }
      Expect(Tok::RParen);
      e = std::move(c);
    } else if (Is(Tok::Caret)) {
      ++i_;  // dereference: PChar and class values need none here
    } else {
      return e;
    }
  }
}

}  // namespace script

// Lexer: splits script text into tokens with their positions (row, column,
// character offset). Keywords and names fold ASCII case; string literals
// join quoted runs and #nn / #$hh character codes into one token.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace script {

struct SrcPos {
  int32_t row = 0;
  int32_t col = 0;
  int32_t pos = 0;  // characters before the token
};

enum class Tok : uint8_t {
  Eof, Ident, Int, Real, Str,
  // symbols
  Plus, Minus, Star, Slash, Eq, Ne, Lt, Le, Gt, Ge, LParen, RParen, LBrack, RBrack,
  Comma, Semi, Colon, Assign, Dot, DotDot, At, Caret,
  // keywords (ORDER KEYWORDS: Lexer.cpp's table follows this order)
  kAnd, kArray, kAs, kBegin, kCase, kConst, kDiv, kDo, kDownto, kElse, kEnd, kExcept, kExternal, kFinally,
  kFor, kForward, kFunction, kGoto, kIf, kIn, kIs, kLabel, kMod, kNil, kNot, kOf, kOr, kOut,
  kProcedure, kProgram, kRaise, kRecord, kRepeat, kSet, kShl, kShr, kThen, kTo, kTry, kType, kUntil,
  kUses, kVar, kWhile, kWith, kXor, kConstructor, kClass,
  Invalid
};

struct Token {
  Tok kind = Tok::Eof;
  SrcPos at;
  std::string text;   // identifier as written; string literal bytes; real literal digits
  bool wide = false;  // a wide string literal: `text` is WideConstBytes of its characters
  std::string upper;  // identifier upper-cased (ASCII)
  uint64_t ival = 0;
  double rval = 0;
};

// The source text of a token kind for messages ("';'", "BEGIN").
const char* TokText(Tok t);

// Wide text as a string constant keeps it (a literal's bytes, a folded
// wide constant): UTF-8, except that a lone surrogate keeps a three-byte
// form of its own, so a pair built one character at a time (#$D83D#$DE00,
// WideChar($D83D) + ...) is not lost to U+FFFD on the way. Text without a
// lone surrogate gets exactly its UTF-8.
std::string WideConstBytes(std::u16string_view w);
// `more` after `bytes`, both as WideConstBytes keeps text: a high
// surrogate's form at the end and a low one's at the start are one
// character, which gets its UTF-8, so a pair written in character codes or
// folded from two constants is the same bytes as the character written
// whole (an AnsiString takes those bytes as they stand).
void AppendConstBytes(std::string& bytes, std::string_view more);
// Back to wide text: each three-byte surrogate form gives its unit, and
// the bytes between are read as UTF-8.
std::u16string WideOfConstBytes(std::string_view bytes);

// Whether a word (any case) is one of the dialect's keywords.
bool IsKeyword(std::string_view word);

class Lexer {
 public:
  explicit Lexer(std::string_view src);
  // All tokens, ending with one Eof; an unreadable character or an
  // unterminated string or comment gives an Invalid token whose text says why.
  std::vector<Token> Tokenize();

 private:
  void Next(Token& t);
  // The scanners of one kind of token each, from its first character on.
  void ScanIdentifier(Token& t);
  void ScanNumber(Token& t, char c);
  void ScanString(Token& t);
  void ScanSymbol(Token& t, char c);
  void SkipBlanks();
  char Peek(size_t k = 0) const { return p_ + k < src_.size() ? src_[p_ + k] : '\0'; }
  void Advance();
  std::string_view src_;
  size_t p_ = 0;
  int32_t row_ = 1;
  size_t lineStart_ = 0;
  std::string pendingError_;
  SrcPos errorAt_;
};

}  // namespace script

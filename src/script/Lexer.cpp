// Lexer: the dialect's tokens. Next skips blanks and comments and hands
// the token to the scanner of its kind; texts of unreadable tokens come from
// the message table.
#include "script/Lexer.h"
#include "script/Messages.h"

#include "rtl/Text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace script {

namespace {

// ORDER KEYWORDS
const char* const kKeywords[] = {
    "AND",     "ARRAY",    "AS",       "BEGIN",     "CASE",    "CONST", "DIV",    "DO",     "DOWNTO",
    "ELSE",    "END",      "EXCEPT",   "EXTERNAL",  "FINALLY", "FOR",   "FORWARD", "FUNCTION", "GOTO",
    "IF",      "IN",       "IS",       "LABEL",     "MOD",     "NIL",   "NOT",    "OF",     "OR",
    "OUT",     "PROCEDURE", "PROGRAM", "RAISE",     "RECORD",  "REPEAT", "SET",   "SHL",    "SHR",
    "THEN",    "TO",       "TRY",      "TYPE",      "UNTIL",   "USES",  "VAR",    "WHILE",  "WITH",
    "XOR",     "CONSTRUCTOR", "CLASS"};
constexpr int kKeywordCount = sizeof(kKeywords) / sizeof(kKeywords[0]);

struct KeywordEntry {
  std::string_view word;
  int index;
};
struct KeywordTable {
  std::array<KeywordEntry, kKeywordCount> sorted{};
  std::array<uint8_t, 27> start{};  // sorted[start[L]..start[L+1]) begin with 'A'+L
  // Bit L of lengths[N]: some keyword of N letters begins with 'A'+L, so
  // most identifiers are told apart without a comparison.
  std::array<uint32_t, 17> lengths{};

  // Whether a keyword has the word's length and first letter (in any case).
  bool MayBe(std::string_view word) const {
    if (word.size() < 2 || word.size() >= lengths.size()) return false;
    int letter = (word[0] & ~0x20) - 'A';
    return letter >= 0 && letter < 26 && ((lengths[word.size()] >> letter) & 1);
  }
};

// The keyword of an upper-case word, or -1. Every identifier of a script and
// of the declarations an engine reads goes through here, so only the few
// keywords with the word's first letter are compared, in alphabetical order.
const KeywordTable& Keywords() {
  using Table = KeywordTable;
  using Entry = KeywordEntry;
  static const Table table = [] {
    Table t;
    for (int k = 0; k < kKeywordCount; ++k) t.sorted[size_t(k)] = {kKeywords[k], k};
    std::sort(t.sorted.begin(), t.sorted.end(), [](const Entry& x, const Entry& y) { return x.word < y.word; });
    size_t k = 0;
    for (int letter = 0; letter < 26; ++letter) {
      t.start[size_t(letter)] = uint8_t(k);
      while (k < t.sorted.size() && t.sorted[k].word[0] == 'A' + letter) ++k;
    }
    t.start[26] = uint8_t(k);
    for (const Entry& e : t.sorted) t.lengths[e.word.size()] |= uint32_t(1) << (e.word[0] - 'A');
    return t;
  }();
  return table;
}

int KeywordIndex(std::string_view upper) {
  const KeywordTable& table = Keywords();
  if (upper.empty() || upper[0] < 'A' || upper[0] > 'Z' || !table.MayBe(upper)) return -1;
  int letter = upper[0] - 'A';
  for (size_t k = table.start[size_t(letter)]; k < table.start[size_t(letter) + 1]; ++k)
    if (table.sorted[k].word == upper) return table.sorted[k].index;
  return -1;
}

bool IsIdStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int HexVal(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

}  // namespace

bool IsKeyword(std::string_view word) {
  // No keyword is longer than this, so a longer word needs no look-up.
  constexpr size_t kLongest = 16;
  // Most words are told apart before they are upper-cased.
  if (word.size() > kLongest || !Keywords().MayBe(word)) return false;
  char up[kLongest];
  for (size_t i = 0; i < word.size(); ++i) up[i] = word[i] >= 'a' && word[i] <= 'z' ? char(word[i] - 'a' + 'A') : word[i];
  return KeywordIndex(std::string_view(up, word.size())) >= 0;
}

const char* TokText(Tok t) {
  switch (t) {
    case Tok::Eof: return TokWordText(TokWord::EndOfFile);
    case Tok::Ident: return TokWordText(TokWord::Identifier);
    case Tok::Int: return TokWordText(TokWord::Integer);
    case Tok::Real: return TokWordText(TokWord::Real);
    case Tok::Str: return TokWordText(TokWord::String);
    case Tok::Plus: return "'+'";
    case Tok::Minus: return "'-'";
    case Tok::Star: return "'*'";
    case Tok::Slash: return "'/'";
    case Tok::Eq: return "'='";
    case Tok::Ne: return "'<>'";
    case Tok::Lt: return "'<'";
    case Tok::Le: return "'<='";
    case Tok::Gt: return "'>'";
    case Tok::Ge: return "'>='";
    case Tok::LParen: return "'('";
    case Tok::RParen: return "')'";
    case Tok::LBrack: return "'['";
    case Tok::RBrack: return "']'";
    case Tok::Comma: return "','";
    case Tok::Semi: return "';'";
    case Tok::Colon: return "':'";
    case Tok::Assign: return "':='";
    case Tok::Dot: return "'.'";
    case Tok::DotDot: return "'..'";
    case Tok::At: return "'@'";
    case Tok::Caret: return "'^'";
    case Tok::Invalid: return TokWordText(TokWord::InvalidToken);
    default: {
      int k = int(t) - int(Tok::kAnd);
      if (k >= 0 && k < kKeywordCount) return kKeywords[k];
      return "?";
    }
  }
}

Lexer::Lexer(std::string_view src) : src_(src) {}

void Lexer::Advance() {
  if (p_ < src_.size() && src_[p_] == '\n') {
    ++row_;
    lineStart_ = p_ + 1;
  }
  ++p_;
}

void Lexer::SkipBlanks() {
  for (;;) {
    char c = Peek();
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v') {
      Advance();
    } else if (c == '/' && Peek(1) == '/') {
      while (p_ < src_.size() && Peek() != '\n') Advance();
    } else if (c == '{') {
      SrcPos at{row_, int32_t(p_ - lineStart_ + 1), int32_t(p_)};
      while (p_ < src_.size() && Peek() != '}') Advance();
      if (p_ >= src_.size()) {
        pendingError_ = MsgText(Msg::UnterminatedComment);
        errorAt_ = at;
        return;
      }
      Advance();
    } else if (c == '(' && Peek(1) == '*') {
      SrcPos at{row_, int32_t(p_ - lineStart_ + 1), int32_t(p_)};
      Advance();
      Advance();
      while (p_ < src_.size() && !(Peek() == '*' && Peek(1) == ')')) Advance();
      if (p_ >= src_.size()) {
        pendingError_ = MsgText(Msg::UnterminatedComment);
        errorAt_ = at;
        return;
      }
      Advance();
      Advance();
    } else {
      return;
    }
  }
}

// Fills a fresh token in place: tokens are built where the vector keeps
// them, never copied.
void Lexer::Next(Token& t) {
  SkipBlanks();
  if (!pendingError_.empty()) {
    t.kind = Tok::Invalid;
    t.at = errorAt_;
    t.text = std::move(pendingError_);
    pendingError_.clear();
    p_ = src_.size();
    return;
  }
  t.at = SrcPos{row_, int32_t(p_ - lineStart_ + 1), int32_t(p_)};
  if (p_ >= src_.size()) {
    t.kind = Tok::Eof;
    return;
  }
  char c = Peek();
  if (IsIdStart(c)) return ScanIdentifier(t);
  if (IsDigit(c) || (c == '$' && IsHex(Peek(1)))) return ScanNumber(t, c);
  if (c == '\'' || c == '#') return ScanString(t);
  return ScanSymbol(t, c);
}

// ident -> (letter | '_') {letter | digit | '_'}; a keyword when its
// upper-case form is one.
void Lexer::ScanIdentifier(Token& t) {
  size_t s = p_;
  // An identifier holds no line break, so the row cannot change here.
  while (p_ < src_.size() && (IsIdStart(src_[p_]) || IsDigit(src_[p_]))) ++p_;
  t.text.assign(src_.data() + s, p_ - s);
  t.upper.resize(t.text.size());
  for (size_t i = 0; i < t.text.size(); ++i) {
    char ch = t.text[i];
    t.upper[i] = ch >= 'a' && ch <= 'z' ? char(ch - 'a' + 'A') : ch;
  }
  const int k = KeywordIndex(t.upper);
  t.kind = k < 0 ? Tok::Ident : Tok(int(Tok::kAnd) + k);
}

// number -> digits ['.' digits] [('e' | 'E') ['+' | '-'] digits] | '$' hexdigits
void Lexer::ScanNumber(Token& t, char c) {
  if (c == '$') {
    Advance();
    uint64_t v = 0;
    bool overflow = false;
    while (IsHex(Peek())) {
      if (v >> 60) overflow = true;
      v = v * 16 + uint64_t(HexVal(Peek()));
      Advance();
    }
    t.kind = overflow ? Tok::Invalid : Tok::Int;
    if (overflow) t.text = MsgText(Msg::IntegerTooLarge);
    t.ival = v;
    return;
  }
  size_t s = p_;
  while (IsDigit(Peek())) Advance();
  bool real = false;
  if (Peek() == '.' && IsDigit(Peek(1))) {
    real = true;
    Advance();
    while (IsDigit(Peek())) Advance();
  }
  if ((Peek() == 'e' || Peek() == 'E') &&
      (IsDigit(Peek(1)) || ((Peek(1) == '+' || Peek(1) == '-') && IsDigit(Peek(2))))) {
    real = true;
    Advance();
    if (Peek() == '+' || Peek() == '-') Advance();
    while (IsDigit(Peek())) Advance();
  }
  std::string num(src_.substr(s, p_ - s));
  if (real) {
    t.kind = Tok::Real;
    t.rval = std::strtod(num.c_str(), nullptr);
  } else {
    t.kind = Tok::Int;
    uint64_t v = 0;
    for (char d : num) {
      uint64_t nv = v * 10 + uint64_t(d - '0');
      if (v > UINT64_MAX / 10 || nv < v * 10) {
        t.kind = Tok::Invalid;
        t.text = MsgText(Msg::IntegerTooLarge);
        return;
      }
      v = nv;
    }
    t.ival = v;
  }
  t.text = std::move(num);
}

// string -> {quoted | '#' code}: quoted parts ('' for a quote) and
// character codes ('#' decimal or '#$' hex) written next to each other make
// one literal.
//
// A literal is 8-bit text: its quoted parts are the source's bytes, which
// are text in the code page, and a code below 256 is that byte. A code
// above 255 makes it a wide literal instead, whose characters do not depend
// on the code page: the quoted parts are read in the code page and every
// code is the character of that number (#$E9 is U+00E9 next to #$0429).
void Lexer::ScanString(Token& t) {
  std::string value;      // the 8-bit literal
  std::u16string wide;    // the wide one, up to `quoted`
  std::string quoted;     // quoted bytes not yet in `wide`
  bool isWide = false;
  for (;;) {
    if (Peek() == '\'') {
      Advance();
      for (;;) {
        if (p_ >= src_.size() || Peek() == '\n' || Peek() == '\r') {
          t.kind = Tok::Invalid;
          t.text = MsgText(Msg::UnterminatedString);
          return;
        }
        if (Peek() == '\'') {
          if (Peek(1) == '\'') {
            value += '\'';
            quoted += '\'';
            Advance();
            Advance();
            continue;
          }
          Advance();
          break;
        }
        value += Peek();
        quoted += Peek();
        Advance();
      }
    } else if (Peek() == '#') {
      Advance();
      uint32_t code = 0;
      bool any = false;
      if (Peek() == '$') {
        Advance();
        while (IsHex(Peek())) {
          code = code * 16 + uint32_t(HexVal(Peek()));
          if (code > 0xFFFF) code = 0x10000;
          any = true;
          Advance();
        }
      } else {
        while (IsDigit(Peek())) {
          code = code * 10 + uint32_t(Peek() - '0');
          if (code > 0xFFFF) code = 0x10000;
          any = true;
          Advance();
        }
      }
      if (!any || code > 0xFFFF) {
        t.kind = Tok::Invalid;
        t.text = MsgText(Msg::InvalidCharCode);
        return;
      }
      if (code < 256) value += char(code);
      else isWide = true;
      wide += rtl::AnsiToWide(quoted);
      quoted.clear();
      wide += char16_t(code);
    } else {
      break;
    }
  }
  t.kind = Tok::Str;
  t.wide = isWide;
  if (isWide) {
    wide += rtl::AnsiToWide(quoted);
    t.text = WideConstBytes(wide);
  } else {
    t.text = std::move(value);
  }
}

std::string WideConstBytes(std::u16string_view w) {
  std::string out;
  size_t from = 0;
  for (size_t i = 0; i < w.size(); ++i) {
    char16_t u = w[i];
    if (u < 0xD800 || u > 0xDFFF) continue;
    if (u <= 0xDBFF && i + 1 < w.size() && w[i + 1] >= 0xDC00 && w[i + 1] <= 0xDFFF) {
      ++i;
      continue;
    }
    out += rtl::Utf16ToUtf8(w.substr(from, i - from));
    out += char(0xE0 | (u >> 12));
    out += char(0x80 | ((u >> 6) & 0x3F));
    out += char(0x80 | (u & 0x3F));
    from = i + 1;
  }
  out += rtl::Utf16ToUtf8(w.substr(from));
  return out;
}

namespace {

// The unit of a surrogate's three-byte form at the start of `b` whose
// second byte lies in [low, high]; 0 when there is none.
char16_t SurrogateForm(std::string_view b, uint8_t low, uint8_t high) {
  if (b.size() < 3 || uint8_t(b[0]) != 0xED || uint8_t(b[1]) < low || uint8_t(b[1]) > high ||
      (uint8_t(b[2]) & 0xC0) != 0x80)
    return 0;
  return char16_t(0xD000 | ((uint8_t(b[1]) & 0x3F) << 6) | (uint8_t(b[2]) & 0x3F));
}

}  // namespace

void AppendConstBytes(std::string& bytes, std::string_view more) {
  const char16_t high = bytes.size() >= 3 ? SurrogateForm(std::string_view(bytes).substr(bytes.size() - 3), 0xA0, 0xAF) : 0;
  const char16_t low = high ? SurrogateForm(more, 0xB0, 0xBF) : 0;
  if (low) {
    const char16_t pair[2] = {high, low};
    bytes.resize(bytes.size() - 3);
    bytes += rtl::Utf16ToUtf8(std::u16string_view(pair, 2));
    more.remove_prefix(3);
  }
  bytes += more;
}

std::u16string WideOfConstBytes(std::string_view bytes) {
  std::u16string out;
  size_t from = 0;
  // ED A0..BF xx never starts valid UTF-8: it is the form of a surrogate.
  for (size_t i = 0; i + 2 < bytes.size(); ++i) {
    uint8_t a = uint8_t(bytes[i]), b = uint8_t(bytes[i + 1]), c = uint8_t(bytes[i + 2]);
    if (a != 0xED || (b & 0xE0) != 0xA0 || (c & 0xC0) != 0x80) continue;
    out += rtl::Utf8ToUtf16(bytes.substr(from, i - from));
    out += char16_t(0xD000 | ((b & 0x3F) << 6) | (c & 0x3F));
    i += 2;
    from = i + 1;
  }
  out += rtl::Utf8ToUtf16(bytes.substr(from));
  return out;
}

// The symbols: one character, or two for <> <= >= := and '..'.
void Lexer::ScanSymbol(Token& t, char c) {
  Advance();
  switch (c) {
    case '+': t.kind = Tok::Plus; break;
    case '-': t.kind = Tok::Minus; break;
    case '*': t.kind = Tok::Star; break;
    case '/': t.kind = Tok::Slash; break;
    case '=': t.kind = Tok::Eq; break;
    case '(': t.kind = Tok::LParen; break;
    case ')': t.kind = Tok::RParen; break;
    case '[': t.kind = Tok::LBrack; break;
    case ']': t.kind = Tok::RBrack; break;
    case ',': t.kind = Tok::Comma; break;
    case ';': t.kind = Tok::Semi; break;
    case '@': t.kind = Tok::At; break;
    case '^': t.kind = Tok::Caret; break;
    case '<':
      if (Peek() == '>') {
        Advance();
        t.kind = Tok::Ne;
      } else if (Peek() == '=') {
        Advance();
        t.kind = Tok::Le;
      } else {
        t.kind = Tok::Lt;
      }
      break;
    case '>':
      if (Peek() == '=') {
        Advance();
        t.kind = Tok::Ge;
      } else {
        t.kind = Tok::Gt;
      }
      break;
    case ':':
      if (Peek() == '=') {
        Advance();
        t.kind = Tok::Assign;
      } else {
        t.kind = Tok::Colon;
      }
      break;
    case '.':
      if (Peek() == '.') {
        Advance();
        t.kind = Tok::DotDot;
      } else {
        t.kind = Tok::Dot;
      }
      break;
    default:
      t.kind = Tok::Invalid;
      t.text = MsgText(Msg::InvalidCharacter);
      break;
  }
}

std::vector<Token> Lexer::Tokenize() {
  std::vector<Token> out;
  // About one token per five characters of a script: growing the vector
  // by moving every token again costs more than the guess.
  out.reserve(src_.size() / 5 + 16);
  for (;;) {
    Next(out.emplace_back());
    if (out.back().kind == Tok::Eof || out.back().kind == Tok::Invalid) break;
  }
  if (out.back().kind != Tok::Eof) {
    Token e;
    e.kind = Tok::Eof;
    e.at = out.back().at;
    out.push_back(e);
  }
  return out;
}

}  // namespace script

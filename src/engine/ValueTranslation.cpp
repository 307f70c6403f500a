// Value and condition translation for the task script generator.
#include "engine/ValueTranslation.h"

#include "forall/FuncCatalogue.h"
#include "rtl/SysUtils.h"
#include "rtl/Text.h"

#include <charconv>

namespace engine {

namespace {

using std::u16string;
using std::u16string_view;

// The texts of the translation's errors.
constexpr char16_t kOddSymbols[] = u"Count of symbols [,] is odd in ";
constexpr char16_t kCanNotFind[] = u"Can not find ";
constexpr char16_t kCanNotFindTextLoop[] = u"Can not find TextLoop";
// Not the system's: its translation recursed without bound on such a text.
constexpr char16_t kTooDeep[] = u"Brackets nested too deeply in ";

// The encodings that earlier translations leave in code, undone before a
// text is translated as code again (ORDER: as the encoder may nest them).
constexpr std::pair<u16string_view, u16string_view> kCodeDecodings[] = {
    {u"'  +Chr(39)+  '", u"'"},
    {u"  Chr(13)+Chr(10)  + '", u"\r\n"},
    {u"' +  Chr(13)+Chr(10)  ", u"\r\n"},
    {u"' +  Chr(13)+Chr(10) +  '", u"\r\n"},
};
// How a line break inside a string value is written into the script.
constexpr u16string_view kLineBreakCode = u"' +  Chr(13)+Chr(10) +  '";

// Parameter type codes (the function catalogue's).
constexpr int kString = forall::ptString, kPassword = forall::ptPassword, kInteger = forall::ptInteger,
              kDouble = forall::ptDouble, kDateTime = forall::ptDateTime, kBoolean = forall::ptBoolean,
              kLastType = forall::ptInt64;

bool Has(u16string_view s, char16_t c) { return s.find(c) != u16string_view::npos; }

u16string ReplaceAll(u16string s, u16string_view find, u16string_view by) {
  for (size_t p = s.find(find); p != u16string::npos; p = s.find(find, p + by.size())) s.replace(p, find.size(), by);
  return s;
}

// Name and the decimal digits it ends with ("Act12" gives "Act" and "12").
std::pair<u16string_view, u16string_view> SplitTrailingDigits(u16string_view name) {
  size_t n = name.size();
  while (n > 0 && name[n - 1] >= u'0' && name[n - 1] <= u'9') --n;
  return {name.substr(0, n), name.substr(n)};
}

u16string WithoutDigits(u16string_view s) {
  u16string out;
  for (char16_t c : s)
    if (c < u'0' || c > u'9') out += c;
  return out;
}

std::optional<int> DigitsValue(u16string_view digits) {
  std::string ascii(digits.begin(), digits.end());
  int v = 0;
  auto [end, ec] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), v);
  if (ascii.empty() || ec != std::errc() || end != ascii.data() + ascii.size()) return std::nullopt;
  return v;
}

bool IsUpperAscii(u16string_view s, u16string_view upper) { return rtl::AsciiUpperCase(s) == upper; }

// A text written between quotes into the script: quotes doubled.
u16string QuotedLiteral(u16string_view s) { return u"'" + ReplaceAll(u16string(s), u"'", u"''") + u"'"; }

u16string TypeName(int code) {
  u16string name;
  if (code >= 0 && code <= kLastType) forall::ParamTypeToName(uint8_t(code), name);
  return name;
}

int TypeCode(u16string_view name) { return forall::ParamTypeFromName(name); }

// An integer text, or a decimal number with the system's decimal separator.
bool IsNumberText(u16string_view s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) ++i;
  size_t digits = 0, sep = 0;
  for (; i < s.size(); ++i) {
    if (s[i] >= u'0' && s[i] <= u'9') {
      ++digits;
    } else if (s[i] == rtl::FormatSettings.DecimalSeparator && sep == 0) {
      ++sep;
    } else {
      return false;
    }
  }
  return digits > 0;
}

bool IsTrueOrFalse(u16string_view s) {
  u16string u = rtl::AsciiUpperCase(s);
  return u == u"TRUE" || u == u"FALSE";
}

// The type code of a loop variable of a TextLoop statement.
int LoopFieldTypeCode(u16string_view field) {
  if (rtl::SameTextAscii(field, u"LoopIndex")) return kInteger;
  return kString;  // LoopString, and a field the loop does not have
}

// "[" inside "]" without "[" or "]" inside, or "{" inside "}" without "{",
// "}", "(" or ")" inside.
bool IsReferenceOperand(u16string_view o) {
  if (o.size() < 2) return false;
  u16string_view in = o.substr(1, o.size() - 2);
  if (o.front() == u'[' && o.back() == u']') return !Has(in, u'[') && !Has(in, u']');
  if (o.front() == u'{' && o.back() == u'}')
    return !Has(in, u'{') && !Has(in, u'}') && !Has(in, u'(') && !Has(in, u')');
  return false;
}

}  // namespace

size_t FindClosingBracket(char16_t closing, u16string_view text, size_t openPos) {
  char16_t opening = closing == u')' ? u'(' : closing == u'}' ? u'{' : closing == u']' ? u'[' : 0;
  if (openPos < 1) return 0;
  if (opening == 0) {
    size_t p = text.find(closing, openPos);
    return p == u16string_view::npos ? 0 : p + 1;
  }
  int depth = 0;
  for (size_t i = openPos; i < text.size(); ++i) {
    if (text[i] == opening) {
      ++depth;
    } else if (text[i] == closing) {
      if (depth == 0) return i + 1;
      --depth;
    }
  }
  return 0;
}

u16string AddStringConstant(std::vector<u16string>& constants, u16string text) {
  constants.push_back(std::move(text));
  return u"WideStrN" + rtl::Utf8ToUtf16(std::to_string(constants.size() - 1));
}

u16string ValueTranslator::ScriptVariableCode(const ScriptVariableFacts& v) const {
  if (rtl::SameTextAscii(v.typeName, u"STRING")) return v.scriptName;
  return u"MyVarToStr(" + v.scriptName + u")";
}

// ---- parameter values ---------------------------------------------------------------------

u16string ValueTranslator::TranslateParamValue(u16string_view value, u16string_view typeName, u16string& error,
                                               char16_t restriction) {
  int balance = 0;
  for (char16_t c : value) balance += c == u'[' ? 1 : c == u']' ? -1 : 0;
  if (balance != 0) {
    error = kOddSymbols + u16string(value);
    return {};
  }
  u16string e;
  try {
    e = TranslateValueText(value, false, false, restriction);
  } catch (const ETranslationTooDeep&) {
    error = kTooDeep + u16string(value);
    return {};
  }
  if (!rtl::SameTextAscii(typeName, u"STRING") && !rtl::SameTextAscii(typeName, u"PASSWORD")) return e;
  // Unchanged: the whole value is literal text, so one constant.
  if (!e.empty() && e == value) e = Constant(u16string(value));
  e = ReplaceAll(std::move(e), u"\r\n", kLineBreakCode);
  return e.empty() ? u"''" : e;
}

namespace {

// The first reference's brackets in `t`: "{" or "[" (as the restriction
// allows) with the bracket that balances it; in code mode, failing those, "("
// and its ")". None without a pair or with nothing between the two.
struct BracketPair {
  size_t open, close;  // 0-based opening index, 1-based closing position
  char16_t closing;
};
std::optional<BracketPair> FindReference(u16string_view t, bool codeMode, char16_t restriction) {
  constexpr size_t npos = u16string_view::npos;
  // One search for whichever comes first (two would each scan to the end).
  size_t open = t.find_first_of(restriction == u'[' ? u"[" : restriction == u'{' ? u"{" : u"{[");
  char16_t closing = open == npos ? 0 : (t[open] == u'{' ? u'}' : u']');
  size_t close = open == npos ? 0 : FindClosingBracket(closing, t, open + 1);
  if (codeMode && close == 0) {
    open = t.find(u'(');
    closing = u')';
    close = open == npos ? 0 : FindClosingBracket(closing, t, open + 1);
  }
  if (open == npos || close <= open + 1) return std::nullopt;
  return BracketPair{open, close, closing};
}

void DecodeCode(u16string& t) {
  for (auto [encoded, plain] : kCodeDecodings) t = ReplaceAll(std::move(t), encoded, plain);
}

}  // namespace

// A text is a row of references with text around them: "B [X] A". The rest
// A is translated as a text of its own (literal: not nested; code: as code),
// here in a loop rather than by recursion, so a text of many references
// costs neither stack nor copies of its rest per reference. Only the inside
// of a reference is translated by recursion, as deep as brackets nest.
u16string ValueTranslator::TranslateValueText(u16string_view text, bool nested, bool codeMode, char16_t restriction) {
  if (depth_ >= kMaxNesting) throw ETranslationTooDeep("Brackets nested too deeply");
  ++depth_;
  struct Leave {
    int& depth;
    ~Leave() { --depth; }
  } leave{depth_};

  // `t` views what is left of the text; code mode decodes into `decoded`.
  u16string decoded;
  u16string_view t = text;
  if (codeMode) {
    decoded = u16string(text);
    DecodeCode(decoded);
    t = decoded;
  }
  std::optional<BracketPair> pair = FindReference(t, codeMode, restriction);
  if (!pair) return t.empty() ? u"''" : u16string(t);

  u16string result;
  for (bool first = true;; first = false) {
    u16string b(t.substr(0, pair->open));
    u16string x(t.substr(pair->open + 1, pair->close - 1 - (pair->open + 1)));
    u16string_view a = t.substr(pair->close);
    const char16_t closing = pair->closing;

    if (!codeMode) {
      u16string piece;
      // Only the first reference of a nested text can sit in a call's
      // argument (the rest is no longer nested); looking further would scan
      // the rest once per reference.
      size_t bOpen = first && nested ? b.find(u'(') : u16string::npos;
      size_t aClose = bOpen != u16string::npos ? a.rfind(u')') : u16string_view::npos;
      if (bOpen != u16string::npos && aClose != u16string_view::npos) {
        // A reference inside a call's argument: the whole argument list is
        // translated as code, the call's name stays a literal piece.
        x = b.substr(bOpen + 1) + u"[" + x + u"]" + u16string(a.substr(0, aClose));
        b = b.substr(0, bOpen + 1);
        a = a.substr(aClose + 1);
        piece = Constant(b) + TranslateValueText(x, true, true, restriction) + u")";
      } else {
        bool parens = Has(x, u'(') && Has(x, u')');
        u16string xCode = (Has(x, u'[') && Has(x, u']')) || (Has(x, u'{') && Has(x, u'}')) || parens
                              ? TranslateValueText(x, true, parens, restriction)
                              : TranslateReference(x, closing, true, false);
        piece = b.empty() ? xCode : Constant(b) + u" + " + xCode;
      }
      result += first ? piece : u" + " + piece;
      if (a.empty()) break;
      pair = FindReference(a, false, restriction);
      if (!pair) {
        result += u" + " + Constant(u16string(a));  // the rest is text alone
        break;
      }
      t = a;
    } else {
      u16string xCode = (Has(x, u'[') && Has(x, u']')) || (Has(x, u'{') && Has(x, u'}'))
                            ? TranslateValueText(x, true, true, restriction)
                            : TranslateReference(x, closing, false, true);
      // The reference's brackets become parentheses, also at the start of
      // the text, so the parentheses written always balance.
      result += b + u"(" + xCode + u")";
      if (a.empty()) break;
      // The rest was decoded with the whole text.
      pair = FindReference(a, true, restriction);
      if (!pair) {
        result += a;  // the rest is code alone
        break;
      }
      t = a;
    }
  }
  return result.empty() ? u"''" : result;
}

u16string ValueTranslator::TranslateReference(u16string_view r, char16_t closing, bool variableMode, bool codeMode) {
  if (closing == u'}') {
    if (auto v = scope_.FindScriptVariable(r)) return ScriptVariableCode(*v);
    return u"GetVarValue(" + QuotedLiteral(r) + u", TASK_EXEC_GUID)";
  }
  size_t dot = r.find(u'.');
  u16string_view name = dot == u16string_view::npos ? u16string_view() : SplitTrailingDigits(r.substr(0, dot)).first;
  if (dot != u16string_view::npos && scope_.HasActionType(name)) return u"MyVarToStr(Result" + u16string(r) + u")";
  if (auto v = scope_.FindScriptVariable(r)) return ScriptVariableCode(*v);
  if (variableMode) {
    if (IsUpperAscii(name, u"TEXTLOOP")) return u"MyVarToStr(" + u16string(r) + u")";
    return u"GetVarValue(" + QuotedLiteral(r) + u", TASK_EXEC_GUID)";
  }
  if (codeMode) {
    // Script code: each quoted piece becomes a constant, the rest stays.
    u16string out;
    size_t from = 0;
    for (;;) {
      size_t q1 = r.find(u'\'', from);
      size_t q2 = q1 == u16string_view::npos ? q1 : r.find(u'\'', q1 + 1);
      if (q2 == u16string_view::npos) break;
      out += r.substr(from, q1 - from);
      out += Constant(u16string(r.substr(q1 + 1, q2 - q1 - 1)));
      from = q2 + 1;
    }
    return out + u16string(r.substr(from));
  }
  return Constant(u16string(r));
}

// ---- loop texts -------------------------------------------------------------------------------

u16string ValueTranslator::TranslateLoopText(u16string_view variable, const rtl::Variant& value) {
  if (!value.IsString()) return {};
  return LoopText(variable, value.ToWide(), 1);
}

// `start`: where `text` begins in the loop variable's raw text (1-based).
// One reference after the other, in a loop: a text of many references costs
// no stack.
u16string ValueTranslator::LoopText(u16string_view variable, u16string_view text, size_t start) {
  u16string result;
  for (;;) {
    size_t open = text.find_first_of(u"{[");
    size_t close = u16string_view::npos;
    char16_t closing = 0;
    if (open != u16string_view::npos) {
      closing = text[open] == u'{' ? u'}' : u']';
      close = text.find(closing, open + 1);
    }
    if (close == u16string_view::npos) {
      // Text alone: one constant (the whole text, or what follows the last
      // reference).
      u16string literal = Constant(u16string(text));
      return result.empty() ? literal : result + u" + " + literal;
    }
    u16string_view b = text.substr(0, open);
    u16string_view x = text.substr(open + 1, close - open - 1);
    u16string piece = TranslateReference(x, closing, true, false);
    // The literal part before the reference is cut from the variable itself.
    if (!b.empty())
      piece = u"WideCopy(" + u16string(variable) + u"," + rtl::Utf8ToUtf16(std::to_string(start)) + u"," +
              rtl::Utf8ToUtf16(std::to_string(b.size())) + u") + " + piece;
    result += result.empty() ? piece : u" + " + piece;
    text = text.substr(close + 1);
    if (text.empty()) return result;
    start += close + 1;
  }
}

// ---- conditions ---------------------------------------------------------------------------------

int ValueTranslator::VariableTypeCode(u16string_view name) const {
  std::optional<int> varType = scope_.InputFieldVarType(name);
  if (!varType) varType = scope_.SetVariableVarType(name);
  if (!varType) return kUnknownType;
  switch (*varType) {
    case 0: return kString;    // STRING
    case 1: return forall::ptInt64;  // INTEGER
    case 2: return kDouble;    // DOUBLE
    case 3: return kBoolean;   // BOOLEAN
    case 4: return kDateTime;  // TDATETIME
    case 5: return kString;    // PASSWORD
    default: return kUnknownType;
  }
}

u16string ValueTranslator::VariableGetterCode(u16string_view name, int& typeCode) const {
  if (auto v = scope_.FindScriptVariable(name)) {
    typeCode = TypeCode(v->typeName);
    return ScriptVariableCode(*v);
  }
  typeCode = VariableTypeCode(name);
  if (typeCode == kUnknownType) typeCode = scope_.SectionListVariableType(name);
  if (typeCode == kUnknownType) typeCode = kString;
  const char16_t* getter = nullptr;
  switch (typeCode) {
    case kString: getter = u"GetVarValue("; break;
    case kDouble: getter = u"GetVarValueDbl("; break;
    case kDateTime: getter = u"GetVarValueDate("; break;
    case kBoolean: getter = u"GetVarValueBool("; break;
    case forall::ptInt64: getter = u"GetVarValueInt("; break;
    default: return {};
  }
  return getter + QuotedLiteral(name) + u", TASK_EXEC_GUID)";
}

int ValueTranslator::ReferenceTypeCode(u16string_view operand, u16string& error) const {
  if (!scope_.HasRegistry() || operand.empty() || !IsReferenceOperand(operand)) return 0;
  u16string_view inside = operand.substr(1, operand.size() - 2);
  size_t dot = inside.find(u'.');
  if (dot == u16string_view::npos) {
    if (auto v = scope_.FindScriptVariable(inside)) return TypeCode(v->typeName);
    return VariableTypeCode(inside);
  }
  auto [name, digits] = SplitTrailingDigits(inside.substr(0, dot));
  u16string_view field = inside.substr(dot + 1);
  if (digits.empty()) {
    if (auto v = scope_.FindScriptVariable(inside)) return TypeCode(v->typeName);
    error = kCanNotFind + u16string(inside);
    return 0;
  }
  std::optional<int> number = DigitsValue(digits);
  if (IsUpperAscii(name, u"TEXTLOOP")) {
    if (number && scope_.HasTextLoop(*number)) return LoopFieldTypeCode(field);
    error = kCanNotFindTextLoop + u16string(digits);
    return 0;
  }
  std::optional<int> type = number ? scope_.ActionResultTypeCode(name, *number, field) : std::nullopt;
  if (type) return *type;
  error = kCanNotFind + u16string(name) + u16string(digits);
  return 0;
}

u16string ValueTranslator::ConditionOperandCode(u16string_view operand, u16string_view typeName, int typeCode,
                                                int& codeType, u16string& error) {
  if (operand.empty()) return TranslateParamValue(operand, typeName, error);
  u16string_view inside = operand.size() >= 2 ? operand.substr(1, operand.size() - 2) : u16string_view();
  bool bracketed = operand.size() >= 2 && ((operand.front() == u'[' && operand.back() == u']') ||
                                           (operand.front() == u'{' && operand.back() == u'}'));
  if (bracketed && inside.find_first_of(u"[](){}") == u16string_view::npos) {
    size_t dot = inside.find(u'.');
    if (dot != u16string_view::npos) {
      auto [name, digits] = SplitTrailingDigits(inside.substr(0, dot));
      if (scope_.HasActionType(name)) {
        u16string field = WithoutDigits(inside.substr(dot + 1));
        if (rtl::SameTextAscii(field, u"SUCCESS")) {
          codeType = kBoolean;
        } else if (auto type = scope_.ActionTypeResultType(name, field)) {
          codeType = TypeCode(*type);
        } else {
          error = kCanNotFind + u16string(operand);
        }
        return u"Result" + u16string(inside);
      }
      std::optional<int> number = DigitsValue(digits);
      if (IsUpperAscii(name, u"TEXTLOOP") && number) {
        if (scope_.HasTextLoop(*number))
          codeType = LoopFieldTypeCode(inside.substr(dot + 1));
        else
          error = kCanNotFind + u16string(operand);
        return u16string(inside);
      }
    }
    return VariableGetterCode(inside, codeType);
  }
  u16string code = TranslateParamValue(operand, TypeName(codeType), error);
  if (typeName.empty() && typeCode == kUnknownType) codeType = kString;
  if (operand.size() >= 2 && operand.front() == u'{' && operand.back() == u'}' && !Has(inside, u'{') &&
      !Has(inside, u'}'))
    VariableGetterCode(inside, codeType);
  return code;
}

u16string ValueTranslator::ConditionCode(u16string_view left, u16string_view what, u16string_view sign,
                                         u16string& error) {
  int l0 = ReferenceTypeCode(left, error);
  u16string leftType = TypeName(l0);
  // A literal operand is translated as of the code type it enters with: 0,
  // a text. So a literal number comes back as a text constant, and the
  // table below writes the operand as typed where a number fits.
  int cl = kString, cw = kString;
  u16string l = ConditionOperandCode(left, leftType, l0, cl, error);
  ReferenceTypeCode(what, error);  // only for its error
  u16string w = ConditionOperandCode(what, leftType, cl, cw, error);
  if (cl > kLastType || cw > kLastType || cl < 0 || cw < 0) return {};

  const u16string s(sign);
  auto spaced = [&](const u16string& a, const u16string& b) { return a + u" " + s + u" " + b; };
  auto str = [](const u16string& x) { return u"MyVarToStr(" + x + u")"; };
  // The stored form of a password is decoded at run time. Unlike the
  // quoted form (which would decode the code's own text), the operand's
  // code is passed as it is.
  auto plain = [](const u16string& x) { return u"DeCompr(" + x + u")"; };
  const u16string leftText(left), whatText(what);
  const bool isIntegerKind = cl == kInteger || cl == forall::ptLongWord || cl == forall::ptInt64;

  if (cl == kString) {
    switch (cw) {
      case kString: return spaced(l, w);
      case kPassword: return spaced(l, plain(w));
      case kBoolean: return IsTrueOrFalse(left) ? leftText + s + w : spaced(l, str(w));
      case kDateTime: return spaced(l, str(w));
      default: return IsNumberText(left) ? spaced(leftText, w) : spaced(l, str(w));
    }
  }
  if (cl == kPassword) {
    if (cw == kString) return spaced(plain(l), w);
    if (cw == kPassword) return spaced(l, w);
    return spaced(plain(l), str(w));
  }
  // Numbers, dates and Booleans against a password or (but for Booleans)
  // a Boolean compare as texts.
  if (cw == kPassword) return spaced(str(l), plain(w));
  if (cl == kBoolean) {
    if (cw == kString) return IsTrueOrFalse(what) ? l + s + whatText : spaced(str(l), str(w));
    if (cw == kBoolean) return spaced(l, w);
    return spaced(str(l), str(w));
  }
  if (cw == kBoolean) return spaced(str(l), str(w));
  if (cw == kString) {
    if (cl == kDateTime) return spaced(str(l), w);
    if (cl == kDouble || isIntegerKind) return IsNumberText(what) ? spaced(l, whatText) : spaced(str(l), w);
  }
  return spaced(l, w);
}

}  // namespace engine

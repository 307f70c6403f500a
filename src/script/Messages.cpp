// The message tables.
#include "script/Messages.h"

namespace script {

namespace {

// ORDER MESSAGES
const char* const kMsgText[] = {
    "Unknown identifier '%s'",
    "Duplicate identifier '%s'",
    "Type mismatch",
    "Semicolon (';') expected",
    "%s expected",
    "Identifier expected",
    "Invalid number of parameters",
    "Unsatisfied forward '%s'",
    "Not inside a loop",
    "Variable expected",
    "Constant expression expected",
    "Syntax error",
    "%s",
    "Ordinal type expected",
    "Constant out of range",
    "Unknown label '%s'",
    "Division by zero",
    "Cannot call '%s'",
    "Procedure has no result",
    "Invalid type",
    "Expression too complex",
    "Unable to register function %s",
    "Unable to register type %s",
    "Unable to register constant %s",
    "Invalid Type",
    "This function can only be called from within the OnUses event",
    "Unknown unit '%s'",
    "Cannot read property",
    "Left side cannot be assigned to",
    "Constant object cannot be passed as var parameter",
    "Duplicate case label",
    "Declaration of '%s' differs from previous declaration",
    "Unterminated comment",
    "Unterminated string",
    "Invalid character code",
    "Integer constant too large",
    "Invalid character",
    "Re-raising an exception only allowed in exception handler",
    "Assignment to FOR-Loop variable '%s'",
};
// Only the count is checked: a Msg added without a text fails to compile, but the texts must still
// be kept in the enum's order by hand, since MsgText indexes this table by the enumerator's value.
static_assert(sizeof(kMsgText) / sizeof(kMsgText[0]) == size_t(Msg::Count));

// ORDER TOKWORDS
const char* const kTokWordText[] = {
    "end of file",
    "identifier",
    "integer",
    "real",
    "string",
    "invalid token",
};
// As for the messages, each TokWord below Count needs one text here, in the same order.
static_assert(sizeof(kTokWordText) / sizeof(kTokWordText[0]) == size_t(TokWord::Count));

// A row of the error table: the script-visible constant's name, as ErrCodeName gives it, and the
// text ErrCodeText and ErrorToString show.
struct ErrInfo {
  const char* name;
  const char* text;
};
// ORDER ERRCODES
const ErrInfo kErr[] = {
    {"erNoError", ""},
    {"erCannotImport", "Cannot Import"},
    {"erInvalidType", "Invalid Type"},
    {"erInternalError", "Internal error"},
    {"erInvalidHeader", "Invalid Header"},
    {"erInvalidOpcode", "Invalid Opcode"},
    {"erInvalidOpcodeParameter", "Invalid Opcode Parameter"},
    {"erNoMainProc", "no Main Proc"},
    {"erOutOfGlobalVarsRange", "Out of Global Vars range"},
    {"erOutOfProcRange", "Out of Proc Range"},
    {"erOutOfRange", "Out of range"},
    {"erOutOfStackRange", "Out of stack range"},
    {"erTypeMismatch", "Type Mismatch"},
    {"erUnexpectedEof", "Unexpected End Of File"},
    {"erVersionError", "Version error"},
    {"erDivideByZero", "Division by zero"},
    {"erMathError", "Math error"},
    {"erCouldNotCallProc", "Could not call proc"},
    {"erOutOfRecordRange", "Out of record range"},
    {"erOutOfMemory", "Out of memory"},
    {"erException", "Exception"},
    {"erNullPointerException", "Null pointer exception"},
    {"erNullVariantError", "Null variant error"},
    {"erInterfaceNotSupported", "Interface not supported"},
    {"erCustomError", ""},
};
// The rows follow ErrCode's order, so a code's value is its row; erNoError and erCustomError have
// empty texts.
static_assert(sizeof(kErr) / sizeof(kErr[0]) == size_t(ErrCode::Count));

// ORDER RUNMSG
const char* const kRunText[] = {
    "Stopped",
    "Cannot Import %s",
    "Cannot compile while the script is running",
    "Cannot load an image while the script is running",
    "Unable to register %s",
    "Floating point overflow",
    "Integer overflow",
    "Invalid floating point operation",
    "Floating point division by zero",
    "Invalid class typecast",
    "handler of a finished script",
    "Runtime Error: %s at [%s:%s] bytecode pos:%s:%s",
    "%s (%s)",
    "no routine \"%s\" in the library",
    "expected 'routine@library'",
    "unknown calling convention \"%s\"",
    "parameter %s cannot be passed to a library",
    "the result type cannot be returned by a library",
    "the signature cannot be called",
    "[%s] (%s:%s): %s",
    "Error",
    "Warning",
    "Hint",
    "Invalid Header",
    "Version error",
    "Invalid image length",
    "Invalid image checksum",
    "Invalid count in image",
    "Unexpected end of image",
    "Invalid type in image",
    "Invalid Opcode",
    "Trailing bytes in image",
    "Invalid image: %s",
    "Invalid seek origin (%s)",
    "OLE automation is not available on this system",
    "Access to a freed or invalid object",
    "Abstract Error",
    "Cannot free an object owned by another object",
    "Cannot free an object while a wait uses it",
    "Cannot free an object while an event uses it",
};
// Each RunMsg needs its text at the position of its value.
static_assert(sizeof(kRunText) / sizeof(kRunText[0]) == size_t(RunMsg::Count));

// ORDER FLAWS
const char* const kFlawText[] = {
    "types",
    "predeclared types",
    "type index",
    "field type",
    "parameter type",
    "integer type",
    "array bounds",
    "array element",
    "set base",
    "record",
    "type contains itself",
    "type too large",
    "no main routine",
    "global type",
    "native signature",
    "main frame",
    "slot type",
    "frame too large",
    "routine signature",
    "routine parameters",
    "parameter slot",
    "result slot",
    "variable name",
    "empty routine",
    "code may run past its end",
    "argument list",
    "extra operand",
    "stray operand",
    "line table",
    "register",
    "register class",
    "jump target",
    "operand types",
    "array operand",
    "field operand",
    "raw element",
    "set operand",
    "argument count",
    "open array argument",
    "argument mode",
    "result register",
    "constant",
    "type",
    "routine",
    "native",
    "global",
    "narrow kind",
    "return jump",
    "string reference",
    "array reference",
    "array size",
    "variant operand",
    "variant operator",
    "procedural operand",
    "handler depth",
    "immediate divisor",
    "handler target",
};
// FlawText returns these texts, which are shown after "Invalid image: ".
static_assert(sizeof(kFlawText) / sizeof(kFlawText[0]) == size_t(Flaw::Count));

// Each %s takes the next argument, in order; an argument's own text is not
// searched again.
std::string Fill(const char* text, std::initializer_list<std::string_view> args) {
  // The text is copied, because the tables hold constant strings and the placeholders are replaced
  // in place.
  std::string t = text;
  size_t from = 0;
  for (std::string_view a : args) {
    // Extra arguments are dropped once no %s is left. A %s with no argument left stays in the text
    // as it is, so MsgText's empty default leaves a text without %s unchanged.
    auto p = t.find("%s", from);
    if (p == std::string::npos) break;
    t.replace(p, 2, a);
    // The search resumes after the inserted argument, so a %s inside the argument is not filled.
    // Fill("%s (%s)", {"a%s", "b"}) puts "a%s" at 0, then searches from 3, finds the %s at 5 and
    // gives "a%s (b)".
    from = p + a.size();
  }
  return t;
}

}  // namespace

// m must be below RunMsg::Count, because the table is indexed without a check.
std::string RunText(RunMsg m, std::string_view arg) { return Fill(kRunText[size_t(m)], {arg}); }
// Each argument fills the next %s, so for MessageLine the four arguments go, in order, into "[%s]
// (%s:%s): %s".
std::string RunText(RunMsg m, std::initializer_list<std::string_view> args) { return Fill(kRunText[size_t(m)], args); }

// f must be below Flaw::Count; the index is not checked.
const char* FlawText(Flaw f) { return kFlawText[size_t(f)]; }

// w must be below TokWord::Count; the index is not checked.
const char* TokWordText(TokWord w) { return kTokWordText[size_t(w)]; }

// An empty arg still replaces the first %s, so UnknownIdentifier with no argument reads "Unknown
// identifier ''".
std::string MsgText(Msg m, std::string_view arg) { return Fill(kMsgText[size_t(m)], {arg}); }

// c must be below ErrCode::Count, since only ErrorToString guards the index.
const char* ErrCodeName(ErrCode c) { return kErr[size_t(c)].name; }
const char* ErrCodeText(ErrCode c) { return kErr[size_t(c)].text; }

// An out-of-range code, erCustomError and erException give the parameter alone. Any other code
// gives its text, followed by ": " and the parameter when the parameter is non-empty and differs
// from that text. For example, erOutOfRange with "5" gives "Out of range: 5", and with "Out of
// range" it gives just "Out of range".
std::string ErrorToString(ErrCode c, const std::string& param) {
  // This guard lets a code that no table row covers still produce a message, namely the parameter.
  if (size_t(c) >= size_t(ErrCode::Count)) return param;
  if (c == ErrCode::erCustomError || c == ErrCode::erException) return param;
  std::string t = kErr[size_t(c)].text;
  // Comparing with the text keeps a parameter that repeats the error's own text from being shown
  // twice.
  if (!param.empty() && param != t) t += ": " + param;
  return t;
}

}  // namespace script

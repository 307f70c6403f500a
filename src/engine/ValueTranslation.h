// Value and condition translation: turns the parameter texts of actions and
// the operands of If and While conditions into Pascal Script expressions for
// the task script generator.
//
// The texts mix literal pieces with references:
//   "[" action name + number "." field "]"   an action's result field
//   "[TextLoop" number "." field "]"         a text loop's value
//   "{" name "}" or "[" name "]"             a variable
//   a name of the action-type registry's script variables.
// Literal pieces are never written into the script: each is appended to the
// task's string constants and referred to as "WideStrN" + its index (0-based;
// an equal text appended twice gets two entries). References become result
// fields, loop fields, script variables or getter calls. A condition gets
// the conversions (MyVarToStr, DeCompr) that its two operand types need.
//
// Errors are collected as text and never stop a translation: a parameter
// value's error is handed back for the caller to append (joined with
// "<br>"), a condition's error replaces the error text.
//
// Every name that is written between quotes into the script (the variable
// of a getter call) has its quotes doubled, so no text of a task can end the
// literal early and become script code.
//
// The translation reads the action-type registry and the task through
// TranslationScope, so it needs neither to exist here: the task model
// implements the scope over a task and the registry (both optional), and
// tests over plain tables.
#pragma once

#include "rtl/Exceptions.h"
#include "rtl/Variant.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// How deep brackets may nest inside a value; deeper is an error.
inline constexpr int kMaxNesting = 64;
RTL_EXCEPTION_CLASS(ETranslationTooDeep, rtl::Exception)

// Beside the function catalogue's parameter type codes: 8, unknown.
inline constexpr int kUnknownType = 8;

// A script variable of the action-type registry.
struct ScriptVariableFacts {
  std::u16string scriptName;  // the text written into scripts
  std::u16string typeName;    // a parameter type name ("STRING", "INTEGER" ...)
};

// What the translation asks of the action-type registry and of the task.
// Names given here are the texts as they stand in the task.
class TranslationScope {
 public:
  virtual ~TranslationScope() = default;

  // ---- the action-type registry: without one, false and none throughout ----
  virtual bool HasRegistry() const = 0;
  // Whether FindAction(name) finds an action type (name compared exactly).
  virtual bool HasActionType(std::u16string_view name) const = 0;
  // The type name of the result `field` (ASCII case ignored) of the action
  // type `type`; none when the type or the field is unknown.
  virtual std::optional<std::u16string> ActionTypeResultType(std::u16string_view type,
                                                             std::u16string_view field) const = 0;
  // The registry's FindVariable(name): upper-cased; else, when the name
  // holds "(", the part before the first "(".
  virtual std::optional<ScriptVariableFacts> FindScriptVariable(std::u16string_view name) const = 0;

  // ---- the task ------------------------------------------------------------------
  // Whether FindTextLoop(root, number) finds a TextLoop statement.
  virtual bool HasTextLoop(int number) const = 0;
  // FindActionByNameNum(root, name, number) (name without regard to case),
  // then that action's ResultTypeCode(field) (0 for an unknown field); none
  // when there is no such action.
  virtual std::optional<int> ActionResultTypeCode(std::u16string_view name, int number,
                                                  std::u16string_view field) const = 0;
  // The variable type code (VarTypeFromName: STRING 0, INTEGER 1, DOUBLE 2,
  // BOOLEAN 3, TDATETIME 4, PASSWORD 5) of the last input-variable field
  // whose name equals `name` exactly; none without one.
  virtual std::optional<int> InputFieldVarType(std::u16string_view name) const = 0;
  // The first "SetVariable" action, depth-first, whose first input equals
  // `name`: its fifth input read as an integer (a variable type code); none
  // when there is no such action or it has four inputs or fewer.
  virtual std::optional<int> SetVariableVarType(std::u16string_view name) const = 0;
  // TcvqSectionList.VariableType(name) of the task's section list; 8 when
  // the task belongs to none or no task declares the name.
  virtual int SectionListVariableType(std::u16string_view name) const = 0;
};

// The 1-based position of the character that closes the bracket opened at
// `openPos` (1-based) in `text`, or 0. For ")", "}" and "]" nested openings
// of the same kind are counted; any other closing character is its first
// occurrence after `openPos`.
size_t FindClosingBracket(char16_t closing, std::u16string_view text, size_t openPos);

// "WideStrN" + index of a text appended to `constants`.
std::u16string AddStringConstant(std::vector<std::u16string>& constants, std::u16string text);

// The translation over one scope and one task's string constants (appended
// to, never cleared here). Not owned: both.
class ValueTranslator {
 public:
  ValueTranslator(const TranslationScope& scope, std::vector<std::u16string>& constants)
      : scope_(scope), constants_(constants) {}

  // A parameter value of an action input of type `typeName`. `restriction`
  // is 0, or "[" or "{" to translate only references in that kind of
  // bracket. On unbalanced square brackets, or brackets nested too deeply,
  // `error` is set and the result is empty; otherwise `error` is left alone.
  std::u16string TranslateParamValue(std::u16string_view value, std::u16string_view typeName, std::u16string& error,
                                     char16_t restriction = 0);
  // A text whose bracketed references become code; literal mode joins the
  // pieces with " + ", code mode keeps the text as script code. Brackets
  // nested deeper than kMaxNesting raise ETranslationTooDeep (the value's
  // translation turns it into its error).
  std::u16string TranslateValueText(std::u16string_view text, bool nested, bool codeMode, char16_t restriction = 0);
  // One reference without its brackets; `closing` is "]", "}" or ")".
  std::u16string TranslateReference(std::u16string_view text, char16_t closing, bool variableMode, bool codeMode);
  // The text or separator of a TextLoop as code, `variable` being the loop
  // variable preset with the raw text; empty for a value that is no text.
  std::u16string TranslateLoopText(std::u16string_view variable, const rtl::Variant& value);

  // An If or While condition "Left Sign What"; an error replaces `error`.
  std::u16string ConditionCode(std::u16string_view left, std::u16string_view what, std::u16string_view sign,
                               std::u16string& error);
  // One operand of a condition, beside an operand of type `typeName` /
  // code `typeCode`. A literal operand is translated as of the type that
  // `codeType` holds on entry; `codeType` receives the type of the code
  // produced.
  std::u16string ConditionOperandCode(std::u16string_view operand, std::u16string_view typeName, int typeCode,
                                      int& codeType, std::u16string& error);
  // The parameter type code of a reference operand; 0 without a registry,
  // for an empty operand or for one that is no reference. A reference to
  // something unknown sets `error` and gives 0.
  int ReferenceTypeCode(std::u16string_view operand, std::u16string& error) const;
  // The code reading variable `name`, and its type code. Empty code for a
  // type without a getter.
  std::u16string VariableGetterCode(std::u16string_view name, int& typeCode) const;
  // The parameter type code a task variable has in this task: from its
  // input-variable field, else from the SetVariable action that sets it;
  // 8 when neither gives one.
  int VariableTypeCode(std::u16string_view name) const;

 private:
  std::u16string Constant(std::u16string text) { return AddStringConstant(constants_, std::move(text)); }
  std::u16string ScriptVariableCode(const ScriptVariableFacts& v) const;
  std::u16string LoopText(std::u16string_view variable, std::u16string_view text, size_t start);

  const TranslationScope& scope_;
  std::vector<std::u16string>& constants_;
  int depth_ = 0;  // of TranslateValueText's recursion
};

}  // namespace engine

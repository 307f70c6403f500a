// Check: parameter values, loop texts and If/While conditions translate into
// the script expressions the generator writes, with literal pieces collected
// as string constants, each condition's operand-type combination written as
// its table says, every error text, and names inside quotes escaped.
#include "engine/ValueTranslation.h"

#include "rtl/Text.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using engine::ScriptVariableFacts;
using engine::ValueTranslator;
using rtl::W;
using Texts = std::vector<std::u16string>;

namespace {

// A registry with one action type "Act" and three script variables, and a
// task with action Act number 1, TextLoop 1, three input-variable fields and
// a SetVariable action; the section list knows two further variables.
struct TableScope : engine::TranslationScope {
  // Tests clear this to play a scope without a registry. Action types and script variables then
  // vanish, while loops, fields and SetVariable lookups still answer.
  bool registry = true;
  // Keys are upper case and every lookup upper-cases the field, so [Act1.Res] and [Act1.RES] find
  // the same result. The same table gives type names to ActionTypeResultType and type codes to
  // ActionResultTypeCode.
  std::map<std::u16string, std::u16string> actResults = {
      {u"RES", u"STRING"},    {u"COUNT", u"INTEGER"},  {u"FLAG", u"BOOLEAN"},
      {u"PWD", u"PASSWORD"},  {u"AMOUNT", u"DOUBLE"},  {u"WHEN", u"TDATETIME"},
  };
  // Each entry maps an upper-case name to the code written for it and its type name. USER's type
  // is deliberately lower case, and it still reads as type 0 with getter UserName.
  std::map<std::u16string, ScriptVariableFacts> scriptVars = {
      {u"SYSDATE", {u"Now", u"TDATETIME"}},
      {u"USER", {u"UserName", u"string"}},
      {u"CPU", {u"CpuLoad", u"INTEGER"}},
  };
  // Raw field codes. The translator maps them, so Num (1) is expected as 7 with GetVarValueInt and
  // Flag2 (3) as 6 with GetVarValueBool.
  std::map<std::u16string, int> inputFields = {{u"Num", 1}, {u"Pass", 5}, {u"Flag2", 3}};
  // Num is also here, so the tests show the input field taking precedence over SetVariable. Odd's
  // 9 is a code the translator does not know.
  std::map<std::u16string, int> setVariables = {{u"Rate", 2}, {u"Num", 2}, {u"Odd", 9}};
  std::map<std::u16string, int> sectionList = {{u"Other", 5}, {u"Wide", 2}};

  bool HasRegistry() const override { return registry; }
  bool HasActionType(std::u16string_view name) const override { return registry && name == u"Act"; }
  // Answers only for the type "Act", compared exactly, and only while the registry flag is set.
  std::optional<std::u16string> ActionTypeResultType(std::u16string_view type,
                                                     std::u16string_view field) const override {
    if (!HasActionType(type)) return std::nullopt;
    auto it = actResults.find(rtl::AsciiUpperCase(field));
    if (it == actResults.end()) return std::nullopt;
    return it->second;
  }
  // Lookup ignores case. A name with a parenthesis falls back to the part before it, so "cpu(0)"
  // finds CPU, which the parameter cases then keep as script code.
  std::optional<ScriptVariableFacts> FindScriptVariable(std::u16string_view name) const override {
    if (!registry) return std::nullopt;
    std::u16string upper = rtl::AsciiUpperCase(name);
    auto it = scriptVars.find(upper);
    if (it == scriptVars.end() && upper.find(u'(') != std::u16string::npos)
      it = scriptVars.find(upper.substr(0, upper.find(u'(')));
    if (it == scriptVars.end()) return std::nullopt;
    return it->second;
  }
  bool HasTextLoop(int number) const override { return number == 1; }
  // Unlike the type-level lookup, this one ignores the registry flag and compares the action name
  // without regard to case. A known action with an unknown field gives 0 rather than nothing, so
  // [Act1.Nope] types as 0 without an error.
  std::optional<int> ActionResultTypeCode(std::u16string_view name, int number,
                                          std::u16string_view field) const override {
    if (!rtl::SameTextAscii(name, u"Act") || number != 1) return std::nullopt;
    auto it = actResults.find(rtl::AsciiUpperCase(field));
    return it == actResults.end() ? 0 : int(forall_ParamType(it->second));
  }
  std::optional<int> InputFieldVarType(std::u16string_view name) const override { return Find(inputFields, name); }
  std::optional<int> SetVariableVarType(std::u16string_view name) const override {
    return Find(setVariables, name);
  }
  int SectionListVariableType(std::u16string_view name) const override {
    // Names the list does not know come back as kUnknownType, never as nothing.
    return Find(sectionList, name).value_or(engine::kUnknownType);
  }

  // Exact, case-sensitive lookup, unlike the action and script-variable tables.
  static std::optional<int> Find(const std::map<std::u16string, int>& m, std::u16string_view name) {
    auto it = m.find(std::u16string(name));
    if (it == m.end()) return std::nullopt;
    return it->second;
  }
  // Type names outside this table make at() throw; every value in actResults is listed.
  static int forall_ParamType(const std::u16string& name) {
    static const std::map<std::u16string, int> codes = {{u"STRING", 0}, {u"PASSWORD", 1}, {u"INTEGER", 2},
                                                        {u"DOUBLE", 4}, {u"TDATETIME", 5}, {u"BOOLEAN", 6}};
    return codes.at(name);
  }
};

// The translator keeps references to scope and constants. Every literal piece it emits is appended
// to constants and written as WideStrN followed by its index.
struct Translation : ::testing::Test {
  TableScope scope;
  Texts constants;
  ValueTranslator t{scope, constants};
};

}  // namespace

// Positions are 1-based. open is the position of the opening character and 0 means not found: in
// "x[a[b]c]d" the '[' at 4 pairs with the ']' at 6. A closing character with no opening kind, such
// as '|', just finds its next occurrence.
TEST(FindClosingBracket, CountsNestedOpeningsOfTheSameKindOnly) {
  struct Case {
    char16_t closing;
    const char16_t* text;
    size_t open, expected;
  } cases[] = {
      {u']', u"[a]", 1, 3},
      {u']', u"[a[b]c]d", 1, 7},
      {u']', u"x[a[b]c]d", 4, 6},
      {u')', u"(a(b)(c))", 1, 9},
      {u'}', u"{a{b}", 1, 0},
      {u']', u"[a{b]}", 1, 5},  // other kinds are not counted
      {u'|', u"a|b|c", 2, 4},   // no pairs: the next occurrence
      {u'|', u"abc", 1, 0},
      {u']', u"", 1, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(engine::FindClosingBracket(c.closing, c.text, c.open), c.expected) << rtl::Utf16ToUtf8(c.text);
}

// restriction 0 translates both bracket kinds, '[' only square brackets and '{' only braces.
// Literal text becomes a constant, an empty string becomes '', and a number for an INTEGER
// parameter stays as written. A reference nothing knows falls back to GetVarValue by name.
TEST_F(Translation, ParameterValues) {
  struct Case {
    const char16_t* value;
    const char16_t* type;
    char16_t restriction;
    const char16_t* expected;
    Texts constants;
  } cases[] = {
      {u"hello", u"STRING", 0, u"WideStrN0", {u"hello"}},
      {u"secret", u"password", 0, u"WideStrN0", {u"secret"}},
      {u"", u"STRING", 0, u"''", {}},
      {u"5", u"INTEGER", 0, u"5", {}},
      {u"{Counter}", u"INTEGER", 0, u"GetVarValue('Counter', TASK_EXEC_GUID)", {}},
      {u"Name: [Act1.Res] done", u"STRING", 0, u"WideStrN0 + MyVarToStr(ResultAct1.Res) + WideStrN1",
       {u"Name: ", u" done"}},
      {u"line1\r\nline2", u"STRING", 0, u"WideStrN0", {u"line1\r\nline2"}},
      {u"[SYSDATE]", u"STRING", 0, u"MyVarToStr(Now)", {}},
      {u"[user]", u"STRING", 0, u"UserName", {}},
      // Parentheses inside a reference make it script code.
      {u"{cpu(0)}", u"STRING", 0, u"cpu(0)", {}},
      {u"[Unknown]", u"STRING", 0, u"GetVarValue('Unknown', TASK_EXEC_GUID)", {}},
      {u"[TextLoop1.LoopString]", u"STRING", 0, u"MyVarToStr(TextLoop1.LoopString)", {}},
      {u"[Other7.Res]", u"STRING", 0, u"GetVarValue('Other7.Res', TASK_EXEC_GUID)", {}},
      // A quote in a name cannot end the literal it is written into.
      {u"{it's}", u"STRING", 0, u"GetVarValue('it''s', TASK_EXEC_GUID)", {}},
      {u"{x' + Halt + '}", u"STRING", 0, u"GetVarValue('x'' + Halt + ''', TASK_EXEC_GUID)", {}},
      // Key names in braces stay text when only square brackets translate.
      {u"{ENTER}[Act1.Res]{TAB}", u"STRING", u'[', u"WideStrN0 + MyVarToStr(ResultAct1.Res) + WideStrN1",
       {u"{ENTER}", u"{TAB}"}},
      {u"{ENTER}", u"STRING", u'[', u"WideStrN0", {u"{ENTER}"}},
      {u"[Act1.Res]{V}", u"STRING", u'{', u"WideStrN0 + GetVarValue('V', TASK_EXEC_GUID)", {u"[Act1.Res]"}},
      // A reference inside a reference; and a call inside one, translated
      // as code with its quoted pieces as constants.
      {u"[[Act1.Res]]", u"STRING", 0, u"MyVarToStr(ResultAct1.Res)", {}},
      {u"[Fn([Act1.Res])]", u"STRING", 0, u"Fn((MyVarToStr(ResultAct1.Res)))", {}},
      {u"[(x + 'ab')]", u"STRING", 0, u"(x + WideStrN0)", {u"ab"}},
      {u"[Pos('a', {V})]", u"STRING", 0, u"Pos('a', (GetVarValue('V', TASK_EXEC_GUID)))", {}},
      {u"[x Len([Act1.Res]) y]", u"STRING", 0, u"x Len((MyVarToStr(ResultAct1.Res))) y", {}},
  };
  for (const Case& c : cases) {
    // Cleared per case so constants in each expected text count from WideStrN0.
    constants.clear();
    std::u16string error;
    EXPECT_EQ(t.TranslateParamValue(c.value, c.type, error, c.restriction), c.expected) << rtl::Utf16ToUtf8(c.value);
    EXPECT_EQ(constants, c.constants) << rtl::Utf16ToUtf8(c.value);
    EXPECT_EQ(error, u"") << rtl::Utf16ToUtf8(c.value);
  }
}

// The preset error shows that the text is replaced, not appended to. No constant is kept from the
// pieces scanned before the imbalance was found.
TEST_F(Translation, UnbalancedSquareBracketsAreAnErrorWithAnEmptyExpression) {
  for (const char16_t* value : {u"[Act1.Res", u"a]b", u"[[x]"}) {
    std::u16string error = u"earlier";
    EXPECT_EQ(t.TranslateParamValue(value, u"STRING", error), u"");
    EXPECT_EQ(error, u"Count of symbols [,] is odd in " + std::u16string(value));
  }
  EXPECT_TRUE(constants.empty());
}

// Constants are not shared: each call appends its own copy even for equal texts.
TEST_F(Translation, EqualValuesTranslatedTwiceGetTwoConstants) {
  std::u16string error;
  EXPECT_EQ(t.TranslateParamValue(u"same", u"STRING", error), u"WideStrN0");
  EXPECT_EQ(t.TranslateParamValue(u"same", u"STRING", error), u"WideStrN1");
  EXPECT_EQ(constants, (Texts{u"same", u"same"}));
}

TEST_F(Translation, CodeKeepsItsTextButForQuotedPiecesAndEarlierEncodings) {
  // A line break encoded by an earlier pass is a line break again.
  EXPECT_EQ(t.TranslateValueText(u"F('a' +  Chr(13)+Chr(10) +  'b', {V})", true, true),
            u"F('a\r\nb', (GetVarValue('V', TASK_EXEC_GUID)))");
  EXPECT_TRUE(constants.empty());
  // Here a quoted piece inside code becomes a constant, while the first call kept its quoted text
  // in place and added none.
  EXPECT_EQ(t.TranslateReference(u"Copy('abc', 1, 2) + 'x'", u')', false, true), u"Copy(WideStrN0, 1, 2) + WideStrN1");
  EXPECT_EQ(constants, (Texts{u"abc", u"x"}));
  // An unclosed quote stays code.
  EXPECT_EQ(t.TranslateReference(u"a + 'b", u')', false, true), u"a + 'b");
}

// A value made only of text becomes one constant. Text between references is cut out of the loop
// variable with WideCopy(start, length): in "a{V1}b[Act1.Res]", 'a' is at 1 and 'b' at 6, each of
// length 1. A value that is not a string gives an empty expression.
TEST_F(Translation, LoopTexts) {
  struct Case {
    rtl::Variant value;
    const char16_t* expected;
    Texts constants;
  } cases[] = {
      {rtl::Variant(u"a;b;c"), u"WideStrN0", {u"a;b;c"}},
      {rtl::Variant(u"{Dir}"), u"GetVarValue('Dir', TASK_EXEC_GUID)", {}},
      {rtl::Variant(u"a{V1}b[Act1.Res]"),
       u"WideCopy(TextString1,1,1) + GetVarValue('V1', TASK_EXEC_GUID) + WideCopy(TextString1,6,1) + "
       u"MyVarToStr(ResultAct1.Res)",
       {}},
      {rtl::Variant(u"[TextLoop1.LoopString]/x"), u"MyVarToStr(TextLoop1.LoopString) + WideStrN0", {u"/x"}},
      // No nesting: the first closing character ends the reference.
      {rtl::Variant(u"{a{b}c"), u"GetVarValue('a{b', TASK_EXEC_GUID) + WideStrN0", {u"c"}},
      {rtl::Variant(int32_t(5)), u"", {}},
      {rtl::Variant(), u"", {}},
  };
  for (const Case& c : cases) {
    constants.clear();
    EXPECT_EQ(t.TranslateLoopText(u"TextString1", c.value), c.expected) << rtl::Utf16ToUtf8(c.expected);
    EXPECT_EQ(constants, c.constants) << rtl::Utf16ToUtf8(c.expected);
  }
}

// VariableGetterCode resolves in the order fields, SetVariable, section list, then registry
// variables, and reports the type through its out-parameter. VariableTypeCode covers the task
// alone, so Other and the unknown Odd both give kUnknownType.
TEST_F(Translation, VariableTypesAndGetters) {
  struct Case {
    const char16_t* name;
    int typeCode;
    const char16_t* getter;
  } cases[] = {
      {u"Num", 7, u"GetVarValueInt('Num', TASK_EXEC_GUID)"},  // the input field wins over SetVariable
      {u"Pass", 0, u"GetVarValue('Pass', TASK_EXEC_GUID)"},
      {u"Flag2", 6, u"GetVarValueBool('Flag2', TASK_EXEC_GUID)"},
      {u"Rate", 4, u"GetVarValueDbl('Rate', TASK_EXEC_GUID)"},
      {u"Other", 5, u"GetVarValueDate('Other', TASK_EXEC_GUID)"},  // from the section list
      {u"Wide", 2, u""},                                           // INTEGER has no getter
      {u"Odd", 0, u"GetVarValue('Odd', TASK_EXEC_GUID)"},          // an unknown code
      {u"Nowhere", 0, u"GetVarValue('Nowhere', TASK_EXEC_GUID)"},
      {u"SysDate", 5, u"MyVarToStr(Now)"},
      {u"User", 0, u"UserName"},
  };
  for (const Case& c : cases) {
    // Starting at -1 proves that every case writes the type, even 0.
    int type = -1;
    EXPECT_EQ(t.VariableGetterCode(c.name, type), c.getter) << rtl::Utf16ToUtf8(c.name);
    EXPECT_EQ(type, c.typeCode) << rtl::Utf16ToUtf8(c.name);
  }
  EXPECT_EQ(t.VariableTypeCode(u"Num"), 7);
  EXPECT_EQ(t.VariableTypeCode(u"Rate"), 4);
  EXPECT_EQ(t.VariableTypeCode(u"Odd"), engine::kUnknownType);
  EXPECT_EQ(t.VariableTypeCode(u"Other"), engine::kUnknownType);  // the task alone
}

// Codes come from the result tables. A known action with an unknown field types as 0 silently, but
// an unknown action number or type name reports "Can not find" with that name. LoopIndex types as
// 2 and LoopString as 0; plain text, empty text, nesting and calls all type as 0 without an error.
TEST_F(Translation, ReferenceTypes) {
  struct Case {
    const char16_t* operand;
    int code;
    const char16_t* error;
  } cases[] = {
      {u"[Act1.Count]", 2, u""},
      {u"{Act1.Flag}", 6, u""},
      {u"[Act1.Nope]", 0, u""},
      {u"[Act2.Res]", 0, u"Can not find Act2"},
      {u"[Foo1.Res]", 0, u"Can not find Foo1"},
      {u"[TextLoop1.LoopIndex]", 2, u""},
      {u"[TEXTLOOP1.LoopString]", 0, u""},
      {u"[TextLoop3.LoopIndex]", 0, u"Can not find TextLoop3"},
      {u"[SysDate]", 5, u""},
      {u"{Flag2}", 6, u""},
      {u"[Sys.Date]", 0, u"Can not find Sys.Date"},
      {u"plain", 0, u""},
      {u"", 0, u""},
      {u"[a[b]]", 0, u""},
      {u"{f(x)}", 0, u""},
  };
  for (const Case& c : cases) {
    std::u16string error;
    EXPECT_EQ(t.ReferenceTypeCode(c.operand, error), c.code) << rtl::Utf16ToUtf8(c.operand);
    EXPECT_EQ(error, c.error) << rtl::Utf16ToUtf8(c.operand);
  }
  // Without a registry, even the input field Flag2 no longer types, although InputFieldVarType
  // itself ignores the flag.
  scope.registry = false;
  std::u16string error;
  EXPECT_EQ(t.ReferenceTypeCode(u"{Flag2}", error), 0);
}

// Every row of the condition table, and the operand forms that reach it.
TEST_F(Translation, Conditions) {
  // Each row pairs a left operand type with a right operand form, showing whether a side is used
  // as is, wrapped in MyVarToStr, decompressed with DeCompr or turned into a constant. A DOUBLE
  // against "1.5" keeps the literal, but against "2,5" both sides compare as text.
  struct Case {
    const char16_t* left;
    const char16_t* what;
    const char16_t* expected;
  } cases[] = {
      // STRING on the left
      {u"[Act1.Res]", u"hello", u"ResultAct1.Res = WideStrN0"},
      {u"[Act1.Res]", u"[Act1.Pwd]", u"ResultAct1.Res = DeCompr(ResultAct1.Pwd)"},
      {u"TRUE", u"[Act1.Flag]", u"TRUE=ResultAct1.Flag"},
      {u"yes", u"[Act1.Flag]", u"WideStrN0 = MyVarToStr(ResultAct1.Flag)"},
      {u"[Act1.Res]", u"[Act1.When]", u"ResultAct1.Res = MyVarToStr(ResultAct1.When)"},
      {u"12", u"[Act1.Count]", u"12 = ResultAct1.Count"},
      {u"1.5", u"[Act1.Amount]", u"1.5 = ResultAct1.Amount"},
      {u"abc", u"[Act1.Amount]", u"WideStrN0 = MyVarToStr(ResultAct1.Amount)"},
      // PASSWORD on the left
      {u"[Act1.Pwd]", u"[Act1.Res]", u"DeCompr(ResultAct1.Pwd) = ResultAct1.Res"},
      {u"[Act1.Pwd]", u"[Act1.Pwd]", u"ResultAct1.Pwd = ResultAct1.Pwd"},
      {u"[Act1.Pwd]", u"[Act1.Count]", u"DeCompr(ResultAct1.Pwd) = MyVarToStr(ResultAct1.Count)"},
      // DOUBLE and TDATETIME on the left
      {u"[Act1.Amount]", u"1.5", u"ResultAct1.Amount = 1.5"},
      {u"[Act1.Amount]", u"2,5", u"MyVarToStr(ResultAct1.Amount) = WideStrN0"},
      {u"[Act1.Amount]", u"[Act1.Pwd]", u"MyVarToStr(ResultAct1.Amount) = DeCompr(ResultAct1.Pwd)"},
      {u"[Act1.When]", u"[Act1.Flag]", u"MyVarToStr(ResultAct1.When) = MyVarToStr(ResultAct1.Flag)"},
      {u"[Act1.When]", u"noon", u"MyVarToStr(ResultAct1.When) = WideStrN0"},
      {u"[Act1.When]", u"[Act1.Amount]", u"ResultAct1.When = ResultAct1.Amount"},
      {u"[Act1.Amount]", u"[Act1.Count]", u"ResultAct1.Amount = ResultAct1.Count"},
      // BOOLEAN on the left
      {u"[Act1.Flag]", u"TRUE", u"ResultAct1.Flag=TRUE"},
      {u"[Act1.Flag]", u"false", u"ResultAct1.Flag=false"},
      {u"[Act1.Flag]", u"maybe", u"MyVarToStr(ResultAct1.Flag) = MyVarToStr(WideStrN0)"},
      {u"[Act1.Flag]", u"[Act1.Pwd]", u"MyVarToStr(ResultAct1.Flag) = DeCompr(ResultAct1.Pwd)"},
      {u"[Act1.Flag]", u"{Flag2}", u"ResultAct1.Flag = GetVarValueBool('Flag2', TASK_EXEC_GUID)"},
      {u"[Act1.Flag]", u"[Act1.Count]", u"MyVarToStr(ResultAct1.Flag) = MyVarToStr(ResultAct1.Count)"},
      // INTEGER kinds on the left
      {u"{Num}", u"5", u"GetVarValueInt('Num', TASK_EXEC_GUID) = 5"},
      {u"{Num}", u"abc", u"MyVarToStr(GetVarValueInt('Num', TASK_EXEC_GUID)) = WideStrN0"},
      {u"[Act1.Count]", u"[Act1.Pwd]", u"MyVarToStr(ResultAct1.Count) = DeCompr(ResultAct1.Pwd)"},
      {u"[Act1.Count]", u"[Act1.Flag]", u"MyVarToStr(ResultAct1.Count) = MyVarToStr(ResultAct1.Flag)"},
      {u"[TextLoop1.LoopIndex]", u"[Act1.Count]", u"TextLoop1.LoopIndex = ResultAct1.Count"},
      // Field names with digits are looked up without them.
      {u"[Act1.Count2]", u"-3", u"ResultAct1.Count2 = -3"},
      // Registry variables and unknown variables.
      {u"[SysDate]", u"[Act1.When]", u"MyVarToStr(Now) = ResultAct1.When"},
      {u"{Nowhere}", u"x", u"GetVarValue('Nowhere', TASK_EXEC_GUID) = WideStrN0"},
  };
  // Every case uses "=", so the operator's own spacing shows only where a row expects none, as
  // with TRUE.
  for (const Case& c : cases) {
    constants.clear();
    std::u16string error;
    EXPECT_EQ(t.ConditionCode(c.left, c.what, u"=", error), c.expected)
        << rtl::Utf16ToUtf8(c.left) << " / " << rtl::Utf16ToUtf8(c.what);
    EXPECT_EQ(error, u"") << rtl::Utf16ToUtf8(c.left) << " / " << rtl::Utf16ToUtf8(c.what);
  }
}

// The preset "earlier error" proves that each failure replaces the error text instead of adding to
// it.
TEST_F(Translation, ConditionErrorsReplaceTheErrorText) {
  struct Case {
    const char16_t* left;
    const char16_t* what;
    const char16_t* error;
  } cases[] = {
      {u"[Act1.Nope]", u"x", u"Can not find [Act1.Nope]"},
      {u"[Foo1.Res]", u"x", u"Can not find Foo1"},
      {u"[TextLoop2.LoopIndex]", u"3", u"Can not find [TextLoop2.LoopIndex]"},
      {u"x", u"[Act2.Res]", u"Can not find Act2"},
      {u"[Act1.Res", u"x", u"Count of symbols [,] is odd in [Act1.Res"},
  };
  for (const Case& c : cases) {
    std::u16string error = u"earlier error";
    t.ConditionCode(c.left, c.what, u"<>", error);
    EXPECT_EQ(error, c.error) << rtl::Utf16ToUtf8(c.left);
  }
}

TEST_F(Translation, ConditionsWithoutARegistryCompareTexts) {
  // Without a registry the action-result form falls back to a named task variable and its right
  // side becomes a text constant.
  scope.registry = false;
  std::u16string error;
  EXPECT_EQ(t.ConditionCode(u"[Act1.Res]", u"ok", u"=", error),
            u"GetVarValue('Act1.Res', TASK_EXEC_GUID) = WideStrN0");
  EXPECT_EQ(error, u"");
}

// Texts of users' making can be long: many references cost no stack, and
// brackets nested past the bound are an error instead of a crash.
TEST_F(Translation, ManyReferencesAndDeepNesting) {
  // 50000 references check that both the length of the input and the number of constants are
  // handled without trouble.
  const int n = 50000;
  std::u16string many, value, loop;
  for (int i = 0; i < n; ++i) {
    const std::u16string getter = u"GetVarValue('V', TASK_EXEC_GUID)";
    many += u"x[V]";
    // Each "x" becomes its own constant, numbered from 0, followed by the getter for [V].
    value += (i ? u" + " : u"") + std::u16string(u"WideStrN") + rtl::Utf8ToUtf16(std::to_string(i)) + u" + " + getter;
    // Each "x[V]" is four characters long, so the i-th "x" starts at 1 + 4i: at 1, 5, 9 and so on.
    loop += (i ? u" + " : u"") + std::u16string(u"WideCopy(TextString1,") +
            rtl::Utf8ToUtf16(std::to_string(1 + 4 * i)) + u",1) + " + getter;
  }
  std::u16string error;
  EXPECT_EQ(t.TranslateParamValue(many, u"STRING", error), value);
  EXPECT_EQ(constants.size(), size_t(n));
  EXPECT_EQ(t.TranslateLoopText(u"TextString1", rtl::Variant(many)), loop);
  EXPECT_EQ(error, u"");

  auto nestedValue = [](int depth) {
    return std::u16string(size_t(depth), u'[') + u"V" + std::u16string(size_t(depth), u']');
  };
  // kMaxNesting - 1 levels still translate to a single getter, while 100000 levels give an empty
  // expression and the nesting error naming the whole value.
  EXPECT_EQ(t.TranslateParamValue(nestedValue(engine::kMaxNesting - 1), u"STRING", error),
            u"GetVarValue('V', TASK_EXEC_GUID)");
  EXPECT_EQ(error, u"");
  const std::u16string deep = nestedValue(100000);
  EXPECT_EQ(t.TranslateParamValue(deep, u"STRING", error), u"");
  EXPECT_EQ(error, u"Brackets nested too deeply in " + deep);
  // The same inside a condition, which then fails as a whole.
  error.clear();
  // The condition passes on the same nesting error text for its right operand.
  t.ConditionCode(u"x", deep, u"=", error);
  EXPECT_EQ(error, u"Brackets nested too deeply in " + deep);
}

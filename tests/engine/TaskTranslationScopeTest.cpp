// Check: translation over a real task and registry finds action results,
// text loops, registry variables, input-variable fields and SetVariable
// actions of the task, and variables other tasks of the section list
// declare; without a registry references read as task variables.
#include "engine/TaskTranslationScope.h"

#include "forall/XmlDocument.h"

#include <gtest/gtest.h>

#include <memory>

using namespace engine;

namespace {

// Each test builds a section list of two sections with one task each. The task under test holds
// Ping number 1, TextLoop 1, several SetVariable actions and input-variable fields; the other task
// only declares "Shared".
struct TaskTranslation : ::testing::Test {
  // The registry knows Ping with the results Time (DOUBLE) and Reply (STRING), a SetVariable
  // action and the registry variable SysDate of type TDATETIME. Ping's Success result is not
  // declared, yet the condition cases still reach it as ResultPing1.Success.
  std::unique_ptr<TActionRegistry> registry =
      TActionRegistryBuilder()
          .Action("Net", "Ping", u"Ping host", "")
          .Result(u"Time", u"DOUBLE")
          .Result(u"Reply", u"STRING")
          .Action("Sys", "SetVariable", u"Set variable", "")
          .Variable("SysDate", "TDATETIME", true)
          .Build();
  // Owns the sections and their tasks. SetUp points task and other into it, so both stay null
  // until SetUp runs.
  TcvqSectionList list;
  TcvqTask* task = nullptr;
  TcvqTask* other = nullptr;

  void SetUp() override {
    task = &list.AddSection(false).AddTask(false);
    other = &list.AddSection(false).AddTask(false);
    TcvqStatement& ping = task->Root().AddChild();
    ping.SetIsAction(true);
    ping.Action()->AssignFromNode(*registry->FindAction("Ping"));
    // The action takes Ping's definition from the registry, and Num 1 makes it addressable as
    // Ping1 in references such as [Ping1.Time].
    ping.Action()->Num = 1;
    TcvqStatement& loop = task->Root().AddChild();
    loop.SetKind(skTextLoop);
    // LoopNum 1 is why [TextLoop1.LoopIndex] resolves below while [TextLoop2.LoopIndex] reports an
    // error.
    loop.TextLoopParams()->LoopNum = 1;
    // Inside the loop: the first SetVariable of "Short" has too few inputs,
    // so a later full one is never asked.
    SetVariable(loop, u"Short", 4, 2);
    SetVariable(task->Root(), u"Short", 5, 2);
    // With five inputs, the type 2 reaches input 4, and the case table expects 4 for Rate.
    // Counter's SetVariable is overridden by its fields.
    SetVariable(task->Root(), u"Rate", 5, 2);
    SetVariable(task->Root(), u"Counter", 5, 2);
    AddField(*task, u"Counter", u"DOUBLE");
    AddField(*task, u"Counter", u"INTEGER");  // the last field counts
    AddField(*task, u"Odd", u"integer");       // names compare exactly
    AddField(*task, u"Old", u"DOUBLE")->SetIntAttr(u"FieldType", 2);  // an older field's type wins
    AddField(*task, u"OldText", u"BOOLEAN")->SetIntAttr(u"FieldType", 1);
    // Input 4 now holds a text instead of an integer, and the case table expects 0 for Wordy.
    SetVariable(task->Root(), u"Wordy", 5, 2)->InputValues.Put(4, rtl::Variant(u"two"));
    // Declared only in the other task, so the task alone gives 8, the same as the undeclared None,
    // while the section list finds it as 6.
    SetVariable(other->Root(), u"Shared", 5, 3);
  }
  // Builds a SetVariable action with inputs named In0, In1 and so on. Input 0 holds the variable
  // name, input 4 the type as an integer and every other input "x", so fewer than five inputs
  // leave no type at all. It returns the action so a caller can overwrite a value.
  static TcvqAction* SetVariable(TcvqStatement& parent, const char16_t* name, int inputs, int type) {
    TcvqStatement& s = parent.AddChild();
    s.SetIsAction(true);
    TcvqAction& a = *s.Action();
    a.Name = "SetVariable";
    for (int i = 0; i < inputs; ++i) {
      a.InputNames.push_back(u"In" + std::u16string(1, char16_t(u'0' + i)));
      a.InputTypes.push_back(u"STRING");
      a.InputValues.Add(i == 0 ? rtl::Variant(name) : i == 4 ? rtl::Variant(int32_t(type)) : rtl::Variant(u"x"));
    }
    return &a;
  }
  // Appends a WF element carrying VarName and DataType to the task's input-variable fields. It
  // returns the element so callers can add attributes such as FieldType.
  static forall::XmlElement* AddField(TcvqTask& t, const char16_t* name, const char16_t* type) {
    auto wf = std::make_unique<forall::XmlElement>(u"WF");
    wf->SetAttr(u"VarName", name);
    wf->SetAttr(u"DataType", type);
    t.VarFields.push_back(std::move(wf));
    return t.VarFields.back().get();
  }
};

}  // namespace

// TaskVariableTypeCode reads the task alone, while SectionListVariableType reads every task of the
// list. Only Shared, declared in the other task, differs between the two columns.
TEST_F(TaskTranslation, VariableTypesOfTheTaskAndTheSectionList) {
  struct Case {
    const char16_t* name;
    int task, list;
  } cases[] = {
      {u"Counter", 7, 7}, {u"Rate", 4, 4},    {u"Short", 8, 8},  {u"Odd", 0, 0},  {u"Old", 6, 6},
      {u"OldText", 0, 0}, {u"Wordy", 0, 0}, {u"Shared", 8, 6}, {u"None", 8, 8},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TaskVariableTypeCode(*task, c.name), c.task) << rtl::Utf16ToUtf8(c.name);
    EXPECT_EQ(SectionListVariableType(list, c.name), c.list) << rtl::Utf16ToUtf8(c.name);
  }
}

// ConditionCode with ">" over the real scope. Known results, registry variables and loop fields
// are written directly; an unknown loop or action number still yields code but also sets the error
// text.
TEST_F(TaskTranslation, ConditionsOverTheTaskModel) {
  TaskTranslationScope scope(*task, registry.get());
  std::vector<std::u16string> constants;
  ValueTranslator t(scope, constants);
  struct Case {
    const char16_t *left, *what, *code, *error;
  } cases[] = {
      {u"[Ping1.Time]", u"1.5", u"ResultPing1.Time > 1.5", u""},
      {u"[Ping1.Reply]", u"[Ping1.Success]", u"ResultPing1.Reply > MyVarToStr(ResultPing1.Success)", u""},
      {u"{Counter}", u"3", u"GetVarValueInt('Counter', TASK_EXEC_GUID) > 3", u""},
      {u"{Shared}", u"TRUE", u"GetVarValueBool('Shared', TASK_EXEC_GUID)>TRUE", u""},
      {u"[SysDate]", u"[Ping1.Time]", u"MyVarToStr(SysDate) > ResultPing1.Time", u""},
      {u"[TextLoop1.LoopIndex]", u"2", u"TextLoop1.LoopIndex > 2", u""},
      // An unknown loop types nothing: its operand compares as a text.
      {u"[TextLoop2.LoopIndex]", u"2", u"TextLoop2.LoopIndex > WideStrN0", u"Can not find [TextLoop2.LoopIndex]"},
      {u"[Ping2.Time]", u"1", u"ResultPing2.Time > 1", u"Can not find Ping2"},
  };
  for (const Case& c : cases) {
    // Cleared per case so each expected code numbers its constants from WideStrN0.
    constants.clear();
    std::u16string error;
    EXPECT_EQ(t.ConditionCode(c.left, c.what, u">", error), c.code) << rtl::Utf16ToUtf8(c.left);
    EXPECT_EQ(error, c.error) << rtl::Utf16ToUtf8(c.left);
  }
}

TEST_F(TaskTranslation, WithoutARegistryReferencesAreTaskVariables) {
  // With a null registry, even the action-result form [Ping1.Time] reads as a task variable under
  // its full name, types as 0 and sets no error.
  TaskTranslationScope scope(*task, nullptr);
  std::vector<std::u16string> constants;
  ValueTranslator t(scope, constants);
  std::u16string error;
  EXPECT_EQ(t.TranslateParamValue(u"[Ping1.Time]", u"STRING", error), u"GetVarValue('Ping1.Time', TASK_EXEC_GUID)");
  EXPECT_EQ(t.ReferenceTypeCode(u"[Ping1.Time]", error), 0);
  EXPECT_EQ(error, u"");
}

// Check: task scripts reach the shared base's variables, parked objects,
// input-variable fields, senders and process look-up through the function
// table: values set by a script read back typed and by scope, an object
// parked under a name is taken up again and freed with its variable (and
// one the script freed itself reads as nil), fields declared with InputVar
// are kept per run until ClearInputVars, and the senders run (sending
// nothing) while no messenger is started.
#include "TaskEngineFixture.h"

#include "forall/InputVars.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Names = std::vector<std::string>;

TEST_F(TaskEngine, VariablesReadBackTypedAndByScope) {
  ASSERT_TRUE(Run(R"(
begin
  SetVariable('ScriptCount', '42', 1, '', False, 1);
  Log(GetVarValue('scriptcount', ''));
  Log(IntToStr(GetVarValueInt('SCRIPTCOUNT', 'any-run') + 1));
  SetVariable('ScriptRatio', '2,5', 0, 'run-1', False, 2);
  Log(FloatToStr(GetVarValueDbl('ScriptRatio', 'run-1') * 2));
  Log('[' + GetVarValue('ScriptRatio', 'run-2') + ']');
  SetVariable('ScriptFlag', 'TRUE', 1, '', False, 3);
  if GetVarValueBool('ScriptFlag', '') then Log('flag');
  SetVariable('ScriptDay', '2024-02-29', 1, '', False, 4);
  Log(FormatDateTime('dd.mm.yyyy', GetVarValueDate('ScriptDay', '')));
end.)")) << Messages() << engine.RuntimeErrorLine();
  EXPECT_EQ(log, (Names{"42", "43", "5", "[]", "flag", "29.02.2024"}));
}

TEST_F(TaskEngine, AParkedObjectIsTakenUpAgainAndFreedWithItsVariable) {
  ASSERT_TRUE(Run(R"(
var L, M: TStringList; E: WideString;
begin
  L := TStringList.Create;
  L.Add('kept');
  if SetObVariable('ScriptList', 'TStringList', L, 1, '', E) then Log('parked');
  if not SetObVariable('ScriptList', 'TStringList', L, 1, '', E) then Log(E);
  Log(TStringList(GetObVarValue('ScriptList', 'TStringList', '')).Strings[0]);
  FreeObVariable('ScriptList', 'TStringList', 1, '');
  if GetObVarValue('ScriptList', 'TStringList', '') = nil then Log('gone');
  M := TStringList.Create;
  if SetObVariable('ScriptOwn', 'TStringList', M, 1, '', E) then Log('parked again');
  M.Free;
  if GetObVarValue('ScriptOwn', 'TStringList', '') = nil then Log('freed by the script');
  FreeObVariable('ScriptOwn', 'TStringList', 1, '');
end.)")) << Messages() << engine.RuntimeErrorLine();
  EXPECT_EQ(log, (Names{"parked", "Variable SCRIPTLIST of type TStringList already exists, can not create it again",
                        "kept", "gone", "parked again", "freed by the script"}));
}

TEST_F(TaskEngine, InputVarFieldsLastUntilTheirRunClearsThem) {
  ASSERT_TRUE(Run(R"(
begin
  if InputVar('Who', 0, 'Bob', False, '', False, False, '', False, False, False, 'script-run') then Log('declared');
  Log('[' + GetInputVarRes('script-run', 0) + ']');
end.)")) << Messages() << engine.RuntimeErrorLine();
  std::vector<forall::TVarField> fields = forall::InputVarsOf(u"script-run");
  ASSERT_EQ(fields.size(), 1u);
  EXPECT_EQ(fields[0].Caption, u"Who");
  EXPECT_EQ(fields[0].DefaultValue.ToWide(), u"Bob");
  ASSERT_TRUE(Run("begin ClearInputVars('script-run'); end.")) << Messages();
  EXPECT_TRUE(forall::InputVarsOf(u"script-run").empty());
  EXPECT_EQ(log, (Names{"declared", "[]"}));
}

TEST_F(TaskEngine, SendersAndLookUpsRunWithoutAMessenger) {
  ASSERT_TRUE(Run(R"(
var E: WideString;
begin
  PostTaskToUI(2, 1);
  PostTaskToTray(16, 1, 0);
  PostStringToUI(20, 'text', 1, 2);
  PostStringToCurrentUI(20, 'text', 1);
  PostStringToTray(20, 'text', 1);
  PostToTray(2);
  PostStringToNotif(26, 'text', 1);
  Log(IntToStr(GetPidFromProcessName('no-such-program-anywhere')));
  Log(IntToStr(GetPopupIndex('', E)));
end.)")) << Messages() << engine.RuntimeErrorLine();
  EXPECT_EQ(log, (Names{"4294967295", "-1"}));
}

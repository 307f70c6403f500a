// Check: a plug-in set becomes an action-type registry: one folder per
// plug-in with an action type per Run level pattern (a pattern whose types
// cannot be read is reported and left out), and the Sys and Middle level
// units' scripts as the header texts every task script starts with.
#include "designer/ActionTypes.h"

#include "designer/PatternTypes.h"

#include <gtest/gtest.h>

using namespace designer;

TEST(ActionTypes, RunLevelPatternsBecomeActionTypesPerPlugin) {
  TDsStruct set;
  TDsRoot* net = set.NewPlugin();
  net->SetName("Network");
  TDsNode* ping = net->NewPattern();
  ping->SetName("Ping");
  ping->SetKind(dsRunLevel);
  ping->SetRunScript("function RunPing(R: TPingRec): TPingResult; begin end;");
  ping->Names().Add("", "Ping a host");
  TPatternTypes types;
  types.Input = {{"Host", "STRING", rtl::Variant(u"localhost")}, {"Count", "INTEGER", rtl::Variant(int32_t(4))}};
  types.Result = {{"Time", "DOUBLE", {}}};
  ping->SetTypes(TypesToText(types));
  TDsNode* unit = net->NewPattern();
  unit->SetName("Helpers");
  unit->SetKind(dsSysLevel);
  unit->SetRunScript("function Sys1: Integer; begin Result := 1; end;");
  TDsNode* middle = net->NewPattern();
  middle->SetName("Middle");
  middle->SetKind(dsMiddleLevel);
  middle->SetRunScript("function Mid: Integer; begin Result := Sys1 + Sys2; end;");
  TDsRoot* other = set.NewPlugin();
  other->SetName("Other");
  TDsNode* unit2 = other->NewPattern();
  unit2->SetName("More");
  unit2->SetKind(dsSysLevel);
  unit2->SetRunScript("function Sys2: Integer; begin Result := 2; end;");
  TDsNode* broken = net->NewPattern();
  broken->SetName("Broken");
  broken->SetKind(dsRunLevel);
  broken->SetTypes("<not xml");

  engine::TActionRegistry reg;
  std::vector<std::string> errors;
  AddActionTypes(reg, set, errors);
  const engine::TActionTypeNode* node = reg.FindAction("Ping");
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->PluginName, "Network");
  EXPECT_EQ(node->Caption, u"Ping a host");
  EXPECT_EQ(node->RunScript, ping->RunScript());
  EXPECT_EQ(node->InputNames, (std::vector<std::u16string>{u"Host", u"Count"}));
  EXPECT_EQ(node->InputDefaults.Get(1).ToInt32(), 4);
  EXPECT_EQ(node->ResultNames, (std::vector<std::u16string>{u"Success", u"Time"}));
  EXPECT_EQ(reg.FindAction("Helpers"), nullptr) << "units are no action types";
  EXPECT_EQ(reg.FindAction("Broken"), nullptr);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("Network.Broken: ", 0), 0u);
  ASSERT_EQ(reg.Root().Children.size(), 2u);
  EXPECT_TRUE(reg.Root().Children[0]->IsFolder);
  EXPECT_EQ(reg.FindAction("Middle"), nullptr);
  // Every unit's script, of every plug-in, heads the task scripts: the Sys
  // level ones first.
  EXPECT_EQ(reg.FirstHeader, "\r\nfunction Sys1: Integer; begin Result := 1; end;\r\nfunction Sys2: Integer; begin Result := 2; end;");
  EXPECT_EQ(reg.SecondHeader, "\r\nfunction Mid: Integer; begin Result := Sys1 + Sys2; end;");
}

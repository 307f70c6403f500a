/*
 * Checks TActionRegistry, a tree of folders and action-type nodes plus script variable
 * definitions. TreeRegistry builds one fixed tree that every lookup test reads. FindAction must
 * prefer the shallower of two actions with the same name, match names exactly and skip folders.
 * FindVariable matches case-insensitively and ignores everything from a '(' on, and ForEachAction
 * visits nodes depth-first in insertion order. Editing Root directly needs a Changed() call before
 * lookups see the edit, and LoadActionRegistrySettings fills headers and variables from an ini
 * file.
 */
#include "engine/ActionRegistry.h"

#include "rtl/AtomicFile.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace engine;

namespace {

// Root: Zip folder {Backup, Sub folder {Deep}}, Ping, Sys folder {Backup (second)}.
std::unique_ptr<TActionRegistry> TreeRegistry() {
  // Each Folder opens a level that the matching EndFolder closes. Sub therefore holds Deep and
  // also a second Ping ("nested ping"), which the ordering test in
  // FindActionComparesALevelBeforeDescending relies on, and Network's Ping sits at the top level
  // after Zip.
  return TActionRegistryBuilder()
      .Folder(u"Zip")
      .Action("Zip", "Backup", u"Backup", "first")
      .Folder(u"Sub")
      .Action("Zip", "Deep", u"Deep", "deep")
      .Action("Zip", "Ping", u"Ping", "nested ping")
      .EndFolder()
      .EndFolder()
      .Action("Network", "Ping", u"Ping", "top ping")
      .Folder(u"Sys")
      .Action("Sys", "Backup", u"Backup", "second")
      .EndFolder()
      .Variable("CURRENT_DATE", "STRING", true)
      .Variable("MyNum", "INTEGER", false)
      .Build();
}

}  // namespace

TEST(ActionRegistry, FindActionComparesALevelBeforeDescending) {
  auto reg = TreeRegistry();
  // The top-level Ping is found before the one nested under Zip/Sub.
  ASSERT_NE(reg->FindAction("Ping"), nullptr);
  // Both Pings are named "Ping": the top-level one (depth 1) wins over the one two folders down
  // under Zip/Sub.
  EXPECT_EQ(reg->FindAction("Ping")->RunScript, "top ping");
  // The first folder is searched completely before the second.
  EXPECT_EQ(reg->FindAction("Backup")->RunScript, "first");
  EXPECT_EQ(reg->FindAction("Deep")->RunScript, "deep");
  EXPECT_EQ(reg->FindAction("ping"), nullptr) << "names compare exactly";
  EXPECT_EQ(reg->FindAction("Zip"), nullptr) << "folders are not action types";
}

// Cases: "mynum" finds MyNum, so the stored name is compared without regard to case;
// "CURRENT_DATE(1)" and "MyNum(" are cut at the '('. An unknown name and the empty name find
// nothing.
TEST(ActionRegistry, FindVariableUpperCasesAndCutsAtParenthesis) {
  auto reg = TreeRegistry();
  struct Case {
    const char16_t* name;
    const char* found;
  } cases[] = {
      {u"current_date", "CURRENT_DATE"},
      {u"CURRENT_DATE(1)", "CURRENT_DATE"},
      {u"mynum", "MyNum"},
      {u"MyNum(", "MyNum"},
      {u"Other", nullptr},
      {u"", nullptr},
  };
  for (const auto& c : cases) {
    const TScriptVarDef* def = reg->FindVariable(c.name);
    if (!c.found) {
      EXPECT_EQ(def, nullptr) << rtl::Utf16ToUtf8(c.name);
    } else {
      ASSERT_NE(def, nullptr) << rtl::Utf16ToUtf8(c.name);
      EXPECT_EQ(def->ScriptName, c.found);
    }
  }
}

TEST(ActionRegistry, ForEachActionVisitsFoldersRecursivelyInOrder) {
  auto reg = TreeRegistry();
  std::vector<std::string> seen;
  // The expected list shows depth-first order: Zip's children, including Sub's Deep and Ping, come
  // before the top-level Network.Ping and the Sys folder.
  reg->ForEachAction([&](const TActionTypeNode& n) { seen.push_back(n.PluginName + "." + n.ActionName); });
  EXPECT_EQ(seen, (std::vector<std::string>{"Zip.Backup", "Zip.Deep", "Zip.Ping", "Network.Ping", "Sys.Backup"}));
}

TEST(ActionRegistry, ChangedRebuildsTheIndex) {
  auto reg = TreeRegistry();
  ASSERT_EQ(reg->FindAction("Late"), nullptr);
  auto node = std::make_unique<TActionTypeNode>();
  node->ActionName = "Late";
  // The node is pushed straight into Root, which FindAction does not see. Changed() rebuilds the
  // lookup index so the new node can be found.
  reg->Root().Children.push_back(std::move(node));
  reg->Changed();
  EXPECT_NE(reg->FindAction("Late"), nullptr);
}

TEST(ActionRegistry, SettingsFileGivesHeadersAndVariables) {
  std::string dir = ::testing::TempDir() + "cv_registry_settings/";
  std::filesystem::create_directories(dir);
  rtl::WriteFileAtomic(dir + "first.pas", "const A = 1;");
  rtl::WriteFileAtomic(dir + "settings.ini",
                       "[Headers]\nFirst=first.pas\n[Variables]\nCURRENT_USER=STRING,declare\nCounter=INTEGER\n");
  TActionRegistry reg;
  LoadActionRegistrySettings(reg, dir + "settings.ini");
  EXPECT_EQ(reg.FirstHeader, "const A = 1;");
  // No Second entry, so the second header stays empty.
  EXPECT_EQ(reg.SecondHeader, "");
  ASSERT_EQ(reg.VariableCount(), 2);
  EXPECT_TRUE(reg.Variable(0).Declare);
  EXPECT_EQ(reg.Variable(0).TypeName, "STRING");
  EXPECT_FALSE(reg.Variable(1).Declare);
  ASSERT_NE(reg.FindVariable(u"counter"), nullptr);
  EXPECT_EQ(reg.FindVariable(u"counter")->ScriptName, "Counter");

  rtl::WriteFileAtomic(dir + "bad.ini", "[Headers]\nSecond=missing.pas\n");
  TActionRegistry other;
  // The header file named here does not exist, so loading throws instead of leaving the header
  // empty.
  EXPECT_THROW(LoadActionRegistrySettings(other, dir + "bad.ini"), std::exception);
  std::filesystem::remove_all(dir);
}

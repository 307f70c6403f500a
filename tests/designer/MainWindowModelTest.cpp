// Check: the main window's commands and move rules change the model and the
// tree together and mark exactly what must be saved; what they produce is
// on disk after Save and comes back after a restart; name edits refuse bad
// names and give the old one back; nothing is loaded or saved without a
// plug-ins folder; "Save all to files" writes every translation file.
#include "designer/MainWindowModel.h"
#include "designer/PluginFiles.h"

#include "rtl/IniFile.h"

#include <TempDirTest.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace designer;
namespace fs = std::filesystem;
using Item = MainTree::Item;

namespace {

// Each test gets a temporary folder with product/Plugins and a settings file whose Dir is the
// product folder, so the plug-ins folder comes out as product/Plugins.
class MainWindowModelTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    fs::create_directories(Path("product/Plugins"));
    std::ofstream(Path("CorvanDesigner.ini")) << "[Main]\nDir=" << Path("product") << "\n";
  }
  // Builds a fresh model from the same settings file, as a restart would; problems.front() is only
  // evaluated when the list is not empty, since the message is streamed only on failure.
  std::unique_ptr<MainWindowModel> Start() {
    auto m = std::make_unique<MainWindowModel>(Path("CorvanDesigner.ini"));
    auto problems = m->StartUp();
    EXPECT_TRUE(problems.empty()) << problems.front();
    return m;
  }
  // A plug-in's file is named after the plug-in with ".cvpm", inside the plug-ins folder.
  std::string PluginFile(const std::string& name) { return Path("product/Plugins/" + name + ".cvpm"); }

  // "name(child,child)" of the item's subtree, by node text.
  static std::string Shape(const MainWindowModel& m, const Item* item) {
    // Worked example: plug-ins A with T1, T2 and B with T3 give "A(T1,T2),B(T3)"; the item's own
    // text is not included.
    std::string s;
    for (const auto& c : item->children) {
      if (!s.empty()) s += ",";
      s += m.TextOf(c.get());
      if (!c->children.empty()) s += "(" + Shape(m, c.get()) + ")";
    }
    return s;
  }
  // The model's own order, to compare with the tree's.
  static std::string ModelShape(const TDsStruct& set) {
    // Builds the same format from the model's own lists, so tree order and model order can be
    // compared as strings.
    std::string s;
    for (int i = 0; i < set.Count(); ++i) {
      if (!s.empty()) s += ",";
      s += set.Plugin(i)->Name();
      if (set.Plugin(i)->Count()) {
        s += "(";
        for (int j = 0; j < set.Plugin(i)->Count(); ++j) s += (j ? "," : "") + set.Plugin(i)->Pattern(j)->Name();
        s += ")";
      }
    }
    return s;
  }
  static std::string ModelShape(const TDsAT& node) {
    std::string s;
    for (int i = 0; i < node.Count(); ++i) {
      if (!s.empty()) s += ",";
      s += node.Child(i)->Name();
      if (node.Child(i)->Count()) s += "(" + ModelShape(*node.Child(i)) + ")";
      // Also checks that every child's parent points back to the node listing it.
      EXPECT_EQ(node.Child(i)->Parent(), &node);
    }
    return s;
  }
  static void Rename(MainWindowModel& m, Item* item, const std::string& name) {
    // EditName works on the focused item, so focus comes first; a refused name fails the test at
    // once.
    m.SetFocused(item);
    ASSERT_TRUE(m.EditName(name).accepted) << name;
  }
  // Plug-ins A(T1,T2) and B(T3); actions tree N1(N2), N3; all saved.
  std::unique_ptr<MainWindowModel> Sample() {
    // New items take the focus, so T1 and T2 go into A, N2 goes under N1, and refocusing the root
    // puts N3 beside N1; the final Save leaves nothing marked.
    auto m = Start();
    m->SetFocused(m->PluginsItem());
    Item* a = m->NewPlugin();
    Rename(*m, a, "A");
    Rename(*m, m->NewPattern(dsRunLevel), "T1");
    Rename(*m, m->NewPattern(dsSysLevel), "T2");
    m->SetFocused(m->PluginsItem());
    Item* b = m->NewPlugin();
    Rename(*m, b, "B");
    Rename(*m, m->NewPattern(dsMiddleLevel), "T3");
    m->SetFocused(m->ActionsTreeItem());
    Item* n1 = m->NewActionsTreeNode();
    Rename(*m, n1, "N1");
    Rename(*m, m->NewActionsTreeNode(), "N2");
    m->SetFocused(m->ActionsTreeItem());
    Rename(*m, m->NewActionsTreeNode(), "N3");
    m->Save();
    EXPECT_TRUE(m->NothingModified());
    return m;
  }
  Item* Find(MainWindowModel& m, const std::string& text) {
    // A depth-first search by node text in tree order; the sample names are unique, and nullptr
    // means no match.
    std::function<Item*(Item*)> walk = [&](Item* i) -> Item* {
      for (auto& c : i->children) {
        if (m.TextOf(c.get()) == text) return c.get();
        if (Item* f = walk(c.get())) return f;
      }
      return nullptr;
    };
    // Starts at the tree's top, so the fixed nodes such as Options and Languages can be found too.
    return walk(m.Tree().Top());
  }
};

TEST_F(MainWindowModelTest, CommandsEnabledPerFocusedNode) {
  auto m = Sample();
  struct Case {
    const char* node;
    TDsCommandStates expected;  // newPattern, newActionsTreeNode, newPlugin, drop, duplicate
  } cases[] = {
      {"Options", {false, false, true, false, false}},   {"Languages", {false, false, false, false, false}},
      {"Plugins", {false, false, true, false, false}},   {"A", {true, false, true, true, false}},
      {"T1", {true, false, true, true, true}},           {kActionsTreeRootName, {false, true, false, false, false}},
      {"N2", {false, true, false, true, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.node);
    // Each fixed or sample node is focused in turn and all five flags are compared at once.
    m->SetFocused(Find(*m, c.node));
    EXPECT_EQ(m->Commands(), c.expected);
  }
  m->SetFocused(nullptr);
  // With no focus every command is off, the all-false default.
  EXPECT_EQ(m->Commands(), TDsCommandStates{});
}

TEST_F(MainWindowModelTest, NewObjectsAreNotSavedUntilEditedAndComeBackAfterARestart) {
  auto m = Start();
  m->SetFocused(m->PluginsItem());
  // Only the Plugins node is focused, so there is no plug-in to add a pattern to.
  EXPECT_EQ(m->NewPattern(dsRunLevel), nullptr);  // needs a plug-in or a pattern
  Item* p = m->NewPlugin();
  EXPECT_EQ(m->Focused(), p);
  m->NewPattern(dsRunLevel);
  // A new plug-in and pattern with default names count as unmodified, so Save is not offered until
  // an edit.
  EXPECT_TRUE(m->NothingModified());
  EXPECT_FALSE(m->SaveEnabled());

  Rename(*m, p, "Tools");
  EXPECT_TRUE(m->SaveEnabled());
  m->Save();
  EXPECT_FALSE(m->SaveEnabled());
  EXPECT_TRUE(fs::exists(PluginFile("Tools")));

  auto again = Start();
  // After the restart the pattern is back with its default name Task0 and its Run level kind.
  EXPECT_EQ(Shape(*again, again->PluginsItem()), "Tools(Task0)");
  EXPECT_EQ(static_cast<TDsNode*>(Find(*again, "Task0")->data)->Kind(), dsRunLevel);
}

TEST_F(MainWindowModelTest, NameEditsRefuseAndGiveTheOldNameBack) {
  auto m = Sample();
  struct Case {
    const char* node;
    const char* text;
    bool accepted;
    const char* message;
  } cases[] = {
      {"A", "A B", false, "Plugin name can not contain spaces"},
      {"A", "B", false, "Plugin name must be unique"},
      {"A", "", false, ""},
      {"T1", "T3", false, "Action pattern name must be unique"},
      {"T1", "T1", true, ""},
      {"N2", "N3", false, "Node name must be unique"},
      {"N2", "N 2", false, "Node name can not contain spaces"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.node) + " <- " + c.text);
    Item* item = Find(*m, c.node);
    m->SetFocused(item);
    // Saving before each case means the marking checked below comes only from this edit.
    m->Save();
    TDsNameEdit r = m->EditName(c.text);
    EXPECT_EQ(r.accepted, c.accepted);
    EXPECT_EQ(r.message, c.message);
    // Worked case: "A" renamed to "B" is refused, so the old name "A" is handed back for the tree
    // to show.
    EXPECT_EQ(r.storedName, c.accepted ? c.text : c.node);
    // Marked before the check, refused or not.
    EXPECT_TRUE(m->SaveEnabled());
    EXPECT_FALSE(m->NothingModified());
    // The accepted case is renamed back so later cases still see the sample names.
    if (c.accepted) Rename(*m, item, c.node);
  }
  // A page fill writing the edits marks nothing, and the guard ends with its scope.
  m->Save();
  m->SetFocused(Find(*m, "T1"));
  try {
    // While this guard lives, edits written by a page fill mark nothing; the throw shows it also
    // ends when the scope is left by an exception.
    MainWindowModel::FocusChange fill(*m);
    m->EditName("T1");
    m->SetHelpContext("12");
    m->SetCheckedCategories({1});
    throw std::runtime_error("fill failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(m->InFocusChange());
  EXPECT_TRUE(m->NothingModified());
  // The checked category sent during the fill was not stored either.
  EXPECT_EQ(static_cast<TDsNode*>(m->FocusedObject())->Categories(), "");
}

TEST_F(MainWindowModelTest, PatternPropertyEdits) {
  auto m = Sample();
  m->SetFocused(Find(*m, "T1"));
  auto* p = static_cast<TDsNode*>(m->FocusedObject());
  m->SetCheckedCategories({1, 3});
  // Checked ids are stored comma-joined in the order given.
  EXPECT_EQ(p->Categories(), "1,3");
  // Empty pieces are skipped and the order kept; a piece that is not a number throws.
  EXPECT_EQ(MainWindowModel::CategoryIds("3,,1"), (std::vector<int>{3, 1}));
  EXPECT_THROW(MainWindowModel::CategoryIds("1,x"), std::exception);
  m->SetTranslatedName("German", "Eins");
  // A second name for the same language replaces the first, leaving one entry; an empty name
  // removes it.
  m->SetTranslatedName("German", "Erster");
  EXPECT_EQ(m->TranslatedName("German"), "Erster");
  EXPECT_EQ(p->Names().Count(), 1);
  m->SetTranslatedName("German", "");
  EXPECT_EQ(p->Names().Count(), 0);
  m->SetPath("N1|N2");
  m->SetShowInTray(true);
  m->SetHelpContext("77");
  // All four properties are read back after Save and a restart.
  m->Save();
  auto again = Start();
  auto* q = static_cast<TDsNode*>(Find(*again, "T1")->data);
  EXPECT_EQ(q->Categories(), "1,3");
  EXPECT_EQ(q->Path(), "N1|N2");
  EXPECT_TRUE(q->ShowInTray());
  EXPECT_EQ(q->HelpContext(), "77");
  // The categories offered leave the separator out.
  for (const auto& [text, id] : again->Categories()) EXPECT_NE(id, 0) << text;
  EXPECT_FALSE(again->Categories().empty());
}

TEST_F(MainWindowModelTest, DuplicateCopiesThePatternAndOffersSave) {
  auto m = Sample();
  m->SetFocused(Find(*m, "T3"));
  auto* src = static_cast<TDsNode*>(m->FocusedObject());
  src->SetRunScript("begin end.");
  src->SetFormScript("form");
  src->SetPath("N1");
  // A four-byte icon with a NUL inside, so the copy must keep every byte, not stop at the NUL.
  src->SetIcon(std::string("BM\0x", 4));
  src->SetTypes("<Types/>");
  src->SetShowInTray(true);
  src->SetHelpContext("5");
  src->SetCategories("1");
  src->Funcs().push_back(std::make_unique<forall::TDsFunc>());
  src->Langs().SetText("German", "lbl", "Etikett");
  src->Names().Add("German", "Drei");
  // Scripts, path, icon, types, tray flag and translations are copied, while help context,
  // categories and funcs start empty; the copy is marked, focused and placed right after its
  // source.
  Item* item = m->Duplicate();
  ASSERT_NE(item, nullptr);
  auto* copy = static_cast<TDsNode*>(item->data);
  EXPECT_EQ(copy->Plugin(), src->Plugin());
  EXPECT_EQ(copy->Kind(), dsMiddleLevel);
  EXPECT_EQ(copy->RunScript(), "begin end.");
  EXPECT_EQ(copy->FormScript(), "form");
  EXPECT_EQ(copy->Path(), "N1");
  EXPECT_EQ(copy->Icon(), src->Icon());
  EXPECT_EQ(copy->Types(), "<Types/>");
  EXPECT_TRUE(copy->ShowInTray());
  EXPECT_EQ(copy->Langs().GetText("German", "lbl"), "Etikett");
  EXPECT_EQ(copy->Names().NameIn("German"), "Drei");
  EXPECT_EQ(copy->HelpContext(), "");
  EXPECT_EQ(copy->Categories(), "");
  EXPECT_TRUE(copy->Funcs().empty());
  EXPECT_TRUE(copy->Modified());
  EXPECT_TRUE(m->SaveEnabled());
  EXPECT_EQ(m->Focused(), item);
  EXPECT_EQ(Shape(*m, Find(*m, "B")), "T3," + copy->Name());
}

TEST_F(MainWindowModelTest, DropRemovesObjectsAndTheirFilesAtTheNextSave) {
  auto m = Sample();
  // A renamed and then dropped plug-in takes the file it was loaded from.
  Rename(*m, Find(*m, "A"), "A2");
  m->SetFocused(Find(*m, "A2"));
  ASSERT_TRUE(m->Drop());
  EXPECT_EQ(m->Focused(), nullptr);
  // Dropping alone leaves the file; it goes at the next Save.
  EXPECT_TRUE(fs::exists(PluginFile("A")));
  m->Save();
  EXPECT_FALSE(fs::exists(PluginFile("A")));
  EXPECT_FALSE(fs::exists(PluginFile("A2")));
  EXPECT_TRUE(fs::exists(PluginFile("B")));

  // Dropping a tree node rewrites every plug-in file.
  auto before = fs::last_write_time(PluginFile("B"));
  m->SetFocused(Find(*m, "N2"));
  ASSERT_TRUE(m->Drop());
  // Dropping a tree node marks patterns in other plug-ins, here T3 in B.
  EXPECT_TRUE(static_cast<TDsNode*>(Find(*m, "T3")->data)->Modified());
  m->Save();
  EXPECT_NE(fs::last_write_time(PluginFile("B")), before);

  m->SetFocused(Find(*m, "T3"));
  ASSERT_TRUE(m->Drop());
  m->SetFocused(m->PluginsItem());
  // The fixed Plugins node cannot be dropped and Drop returns false.
  EXPECT_FALSE(m->Drop());  // fixed nodes are never dropped
  m->Save();
  auto again = Start();
  EXPECT_EQ(Shape(*again, again->PluginsItem()), "B");
  // After the restart B has no patterns and N2 is gone along with its node.
  EXPECT_EQ(Shape(*again, again->ActionsTreeItem()), "N1,N3");
}

TEST_F(MainWindowModelTest, MoveRules) {
  struct Case {
    const char* dragged;
    const char* target;
    TDsDropMode mode;
    bool allowed;
    const char* plugins;  // tree shape under "Plugins" afterwards
    const char* tree;     // tree shape under the actions-tree root afterwards
  } cases[] = {
      {"T2", "B", TDsDropMode::Onto, true, "A(T1),B(T2,T3)", "N1(N2),N3"},
      {"T2", "T1", TDsDropMode::Above, true, "A(T2,T1),B(T3)", "N1(N2),N3"},
      {"T1", "T2", TDsDropMode::Below, true, "A(T2,T1),B(T3)", "N1(N2),N3"},
      {"T1", "T3", TDsDropMode::Below, true, "A(T2),B(T3,T1)", "N1(N2),N3"},
      {"T1", "T3", TDsDropMode::Onto, false, "A(T1,T2),B(T3)", "N1(N2),N3"},
      {"T1", "B", TDsDropMode::Above, false, "A(T1,T2),B(T3)", "N1(N2),N3"},
      {"T1", "N1", TDsDropMode::Onto, false, "A(T1,T2),B(T3)", "N1(N2),N3"},
      {"A", "B", TDsDropMode::Onto, false, "A(T1,T2),B(T3)", "N1(N2),N3"},
      {"N3", "N1", TDsDropMode::Onto, true, "A(T1,T2),B(T3)", "N1(N3,N2)"},
      {"N3", "N2", TDsDropMode::Below, true, "A(T1,T2),B(T3)", "N1(N2,N3)"},
      {"N2", "N3", TDsDropMode::Below, true, "A(T1,T2),B(T3)", "N1,N3,N2"},
      {"N2", kActionsTreeRootName, TDsDropMode::Onto, true, "A(T1,T2),B(T3)", "N2,N1,N3"},
      {"N1", "N2", TDsDropMode::Onto, false, "A(T1,T2),B(T3)", "N1(N2),N3"},
      {"N1", kActionsTreeRootName, TDsDropMode::Above, false, "A(T1,T2),B(T3)", "N1(N2),N3"},
      {kActionsTreeRootName, "N1", TDsDropMode::Onto, false, "A(T1,T2),B(T3)", "N1(N2),N3"},
      {"N1", "A", TDsDropMode::Onto, false, "A(T1,T2),B(T3)", "N1(N2),N3"},
  };
  // Onto puts the dragged item first under the target; Above and Below place it beside the target,
  // across plug-ins too; refused: pattern onto pattern, pattern next to a plug-in or onto a tree
  // node, plug-in onto plug-in, node into its own subtree, anything beside or from the tree root,
  // node onto a plug-in.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.dragged) + " -> " + c.target);
    // A fresh plug-ins folder and sample per case, so no case sees another's files.
    fs::remove_all(Path("product/Plugins"));
    fs::create_directories(Path("product/Plugins"));
    auto m = Sample();
    EXPECT_EQ(m->Move(Find(*m, c.dragged), Find(*m, c.target), c.mode), c.allowed);
    EXPECT_EQ(Shape(*m, m->PluginsItem()), c.plugins);
    EXPECT_EQ(Shape(*m, m->ActionsTreeItem()), c.tree);
    EXPECT_EQ(ModelShape(m->Plugins()), c.plugins);
    EXPECT_EQ(ModelShape(m->ActionsTreeRoot()), c.tree);
    // Save is offered exactly when the move was allowed.
    EXPECT_EQ(m->SaveEnabled(), c.allowed);
    // After any move each pattern's owner is the plug-in that lists it.
    for (int i = 0; i < m->Plugins().Count(); ++i)
      for (int j = 0; j < m->Plugins().Plugin(i)->Count(); ++j)
        EXPECT_EQ(m->Plugins().Plugin(i)->Pattern(j)->Plugin(), m->Plugins().Plugin(i));
    if (!c.allowed) {
      // A refused move leaves nothing marked.
      EXPECT_TRUE(m->NothingModified());
      continue;
    }
    // Allowed moves are saved, and the restart must show the same order from the files.
    m->Save();
    auto again = Start();
    EXPECT_EQ(Shape(*again, again->PluginsItem()), c.plugins);
    EXPECT_EQ(Shape(*again, again->ActionsTreeItem()), c.tree);
  }
}

TEST_F(MainWindowModelTest, SearchAndReplaceInScripts) {
  auto m = Sample();
  auto pattern = [&](const char* n) { return static_cast<TDsNode*>(Find(*m, n)->data); };
  pattern("T1")->SetFormScript("ShowMessage('a'); ShowMessage('b');");
  pattern("T1")->SetRunScript("ShowMessage('c');");
  pattern("T3")->SetRunScript("showmessage('d');");
  m->Save();
  // The search keeps case, gives one entry per pattern and script as "Plugin.Pattern: Field",
  // FormScript before RunScript; an empty text finds nothing.
  EXPECT_EQ(m->Search("ShowMessage"), (std::vector<std::string>{"A.T1: FormScript", "A.T1: RunScript"}));
  EXPECT_EQ(m->Search("showmessage"), (std::vector<std::string>{"B.T3: RunScript"}));
  EXPECT_TRUE(m->Search("").empty());

  m->Replace("", "x");
  EXPECT_TRUE(m->NothingModified());
  EXPECT_TRUE(m->SaveEnabled());  // "Save" is offered even when nothing changed
  // Every case-sensitive match in both scripts is replaced, and only the patterns that changed are
  // marked: T3's lower-case text stays.
  m->Replace("ShowMessage", "MsgBox");
  EXPECT_EQ(pattern("T1")->FormScript(), "MsgBox('a'); MsgBox('b');");
  EXPECT_EQ(pattern("T1")->RunScript(), "MsgBox('c');");
  EXPECT_TRUE(pattern("T1")->Modified());
  EXPECT_FALSE(pattern("T3")->Modified());
  EXPECT_EQ(pattern("T3")->RunScript(), "showmessage('d');");
}

TEST_F(MainWindowModelTest, ActionsTreePaths) {
  auto m = Sample();
  // Names from the root down are joined by "|", the root left out, so N2 gives "N1|N2"; the root
  // itself and nullptr give "".
  EXPECT_EQ(ActionsTreePath(static_cast<TDsAT*>(Find(*m, "N2")->data)), "N1|N2");
  EXPECT_EQ(ActionsTreePath(static_cast<TDsAT*>(Find(*m, "N3")->data)), "N3");
  EXPECT_EQ(ActionsTreePath(&m->ActionsTreeRoot()), "");
  EXPECT_EQ(ActionsTreePath(nullptr), "");
}

TEST_F(MainWindowModelTest, NothingIsLoadedOrSavedWithoutAPluginsFolder) {
  // An empty settings file gives neither a product nor a plug-ins folder.
  std::ofstream(Path("CorvanDesigner.ini")) << "";
  std::ofstream(Path("Stray.cvpm")) << "";
  auto m = Start();
  EXPECT_EQ(m->Settings().PluginsDir(), "");
  m->SetFocused(m->PluginsItem());
  Rename(*m, m->NewPlugin(), "Stray2");
  // Save throws and the changes stay marked, while SaveForClose returns a reason instead of
  // throwing.
  EXPECT_THROW(m->Save(), std::exception);
  EXPECT_TRUE(m->SaveEnabled());
  EXPECT_NE(m->SaveForClose(), "");
  EXPECT_THROW(m->SaveAllLanguageFiles(), std::exception);  // no product folder
}

TEST_F(MainWindowModelTest, TheFirstFolderSetIsLoadedLaterOnesAreNot) {
  // The sample writes A and B into product/Plugins; the settings are then emptied, so the next
  // start loads nothing.
  Sample();
  fs::create_directories(Path("other"));
  std::ofstream(Path("CorvanDesigner.ini")) << "";
  auto m = Start();
  EXPECT_EQ(Shape(*m, m->PluginsItem()), "");
  // The first folder set loads the plug-ins and actions tree from product/Plugins and reports no
  // problems.
  EXPECT_TRUE(m->SetProductDir(Path("product")).empty());
  EXPECT_EQ(Shape(*m, m->PluginsItem()), "A(T1,T2),B(T3)");
  EXPECT_EQ(Shape(*m, m->ActionsTreeItem()), "N1(N2),N3");
  // A later plug-ins folder keeps the loaded model, and the next Save writes into the new folder.
  m->SetPluginsDir(Path("other"));
  EXPECT_EQ(Shape(*m, m->PluginsItem()), "A(T1,T2),B(T3)");  // kept, not reloaded
  Rename(*m, Find(*m, "A"), "A1");
  m->Save();
  EXPECT_TRUE(fs::exists(Path("other/A1.cvpm")));
}

TEST_F(MainWindowModelTest, AFailedSaveAtClosingSaysWhy) {
  auto m = Sample();
  Rename(*m, Find(*m, "A"), "A3");
  fs::remove_all(Path("product/Plugins"));
  // A file where the folder was makes the save fail; the reason text includes "stays open" and the
  // changes stay marked.
  std::ofstream(Path("product/Plugins")) << "a file where the folder was";
  std::string why = m->SaveForClose();
  EXPECT_NE(why.find("stays open"), std::string::npos) << why;
  EXPECT_TRUE(m->SaveEnabled());
  EXPECT_FALSE(m->NothingModified());
}

TEST_F(MainWindowModelTest, SaveAllLanguageFilesWritesEnglishAndEveryListedLanguage) {
  fs::create_directories(Path("product/Languages"));
  // German.lng carries an [Info] Language entry; for each language file the save writes a matching
  // _Plugins.plg holding the pattern names.
  std::ofstream(Path("product/Languages/German.lng")) << "[Info]\nLanguage=German\n";
  std::ofstream(Path("product/Languages/English.lng")) << "[Translation]\n1=One\n";
  auto m = Sample();
  static_cast<TDsNode*>(Find(*m, "T1")->data)->Names().Add("German", "Eins");
  m->SaveAllLanguageFiles();
  rtl::IniFile german;
  german.LoadFromFile(Path("product/Languages/German_Plugins.plg"));
  // A translated name goes under the section "Action_" plus pattern name, key ActionName.
  EXPECT_EQ(german.ReadString(u"Action_T1", u"ActionName", u""), u"Eins");
  EXPECT_TRUE(fs::exists(Path("product/Languages/English_Plugins.plg")));
  EXPECT_EQ(m->UiLanguages().Rows().size(), 1u);
  // Merged again at the next start.
  auto again = Start();
  // At the next start the written names are merged back into the patterns.
  EXPECT_EQ(static_cast<TDsNode*>(Find(*again, "T1")->data)->Names().NameIn("German"), "Eins");
}

}  // namespace

// Check: the designer model's name rules and messages, modified-flag propagation, first-free default names, actions-tree relinking and the collected declarations.
#include "designer/DsClasses.h"

#include "designer/PatternTypes.h"
#include "rtl/Exceptions.h"

#include <gtest/gtest.h>

using namespace designer;

namespace {

// Plug-ins A (patterns PA1, PA2) and B (pattern PB1); tree N1 > N2 > N3, N4.
struct SampleModel {
  // Owns plug-ins A (index 0) and B (index 1) with their patterns.
  TDsStruct set;
  // The actions-tree root, kept apart from the plug-in set; the test pointers below point into its
  // subtree.
  TDsAT root;
  TDsRoot* a;
  TDsRoot* b;
  TDsNode* pa1;
  TDsNode* pa2;
  TDsNode* pb1;
  TDsAT *n1, *n2, *n3, *n4;

  // Creation order fixes every index the tests use: PA1 before PA2 in A, N1 before N4 under the
  // root, N2 under N1 and N3 under N2.
  SampleModel() {
    root.SetName("Action nodes");
    a = set.NewPlugin();
    a->SetName("A");
    pa1 = a->NewPattern();
    pa1->SetName("PA1");
    pa2 = a->NewPattern();
    pa2->SetName("PA2");
    b = set.NewPlugin();
    b->SetName("B");
    pb1 = b->NewPattern();
    pb1->SetName("PB1");
    n1 = root.NewChild();
    n1->SetName("N1");
    n2 = n1->NewChild();
    n2->SetName("N2");
    n3 = n2->NewChild();
    n3->SetName("N3");
    n4 = root.NewChild();
    n4->SetName("N4");
  }
};

// One name to check: whether it is accepted and the exact message left behind, "" when it is
// accepted or empty.
struct NameCase {
  const char* name;
  bool accepted;
  const char* message;
};

}  // namespace

TEST(DsNames, PluginNameRules) {
  SampleModel m;
  const NameCase cases[] = {
      {"", false, ""},
      {"A", true, ""},  // its own name
      {"C", true, ""},
      {"B", false, "Plugin name must be unique"},
      {"b", true, ""},  // exact, case-sensitive comparison
      {"My Plugin", false, "Plugin name can not contain spaces"},
      {"x/y", false, "Plugin name can not contain \"/\" or \"\\\""},
      {"x\\y", false, "Plugin name can not contain \"/\" or \"\\\""},
      {".", false, "Plugin name can not be \".\" or \"..\""},
      {"..", false, "Plugin name can not be \".\" or \"..\""},
      {"...", true, ""},
      {"B c", false, "Plugin name can not contain spaces"},  // spaces are reported first
  };
  for (const NameCase& c : cases) {
    // Starts as "stale" so each case proves the check writes the message, even when it accepts or
    // when the name is empty.
    std::string message = "stale";
    // A is passed as the plug-in being renamed, so its own name "A" is not counted as a duplicate
    // while "B" is.
    EXPECT_EQ(m.set.CheckPluginName(c.name, m.a, message), c.accepted) << c.name;
    EXPECT_EQ(message, c.message) << c.name;
  }
}

TEST(DsNames, PatternNamesAreUniqueAcrossPlugins) {
  SampleModel m;
  const struct {
    const char* name;
    // The pattern being renamed; only it is left out of the comparison, every pattern of every
    // plug-in counts.
    const TDsNode* pattern;
    bool accepted;
    const char* message;
  } cases[] = {
      {"", m.pb1, false, ""},
      {"PA1", m.pb1, false, "Action pattern name must be unique"},  // B's pattern named like A's
      {"PA2", m.pa1, false, "Action pattern name must be unique"},
      {"PB1", m.pb1, true, ""},  // the pattern itself is excluded
      {"pa1", m.pb1, true, ""},
      {"New", m.pa1, true, ""},
      {"Do it", m.pa1, false, "Task name can not contain spaces"},
  };
  for (const auto& c : cases) {
    std::string message = "stale";
    // Worked case: "PA1" for PB1 is refused though PA1 lives in plug-in A, while "pa1" passes
    // because the comparison keeps case.
    EXPECT_EQ(m.set.CheckPatternName(c.name, c.pattern, message), c.accepted) << c.name;
    EXPECT_EQ(message, c.message) << c.name;
  }
}

TEST(DsNames, TreeNodeNamesAreUniqueInTheWholeTree) {
  SampleModel m;
  // Renamed so the root's name can be tried: "Top" passes, so the root itself is not among the
  // names compared.
  m.root.SetName("Top");
  const NameCase cases[] = {
      {"", false, ""},
      {"N3", false, "Node name must be unique"},  // however deep
      {"N1", false, "Node name must be unique"},
      {"N4", false, "Node name must be unique"},  // the edited node is compared too
      {"Top", true, ""},                          // the root's own name is not
      {"Action nodes", false, "Node name can not contain spaces"},
      {"N5", true, ""},
      {"N 5", false, "Node name can not contain spaces"},
  };
  for (const NameCase& c : cases) {
    std::string message = "stale";
    // CheckName is called on the root yet reaches every depth: N3, two levels down, is still a
    // duplicate.
    EXPECT_EQ(m.root.CheckName(c.name, message), c.accepted) << c.name;
    EXPECT_EQ(message, c.message) << c.name;
  }
}

TEST(DsNames, DefaultNamesAreTheFirstFreeOnes) {
  SampleModel m;
  m.a->SetName("Plugin0");
  m.b->SetName("Plugin2");
  // Plugin0 and Plugin2 are taken, so the lowest free number is 1.
  EXPECT_EQ(m.set.NewPluginName(), "Plugin1");
  // A plug-in file seen in the folder (say, of a dropped plug-in) is taken too.
  m.set.NoteFileWritten("Plugin1");
  // With Plugin1 noted as a written file and Plugin2 a plug-in name, the next free number is 3.
  EXPECT_EQ(m.set.NewPluginName(), "Plugin3");

  m.pb1->SetName("Task0");
  m.pa2->SetName("Task1");
  // Task0 is in B and Task1 in A, so numbering spans all plug-ins and gives Task2.
  EXPECT_EQ(m.set.NewPatternName(), "Task2");

  m.n3->SetName("Node0");
  EXPECT_EQ(m.root.NewNodeName(), "Node1");
  // Asked from N3, two levels down, the answer is the same as from the root because Node0 anywhere
  // in the tree is taken.
  EXPECT_EQ(m.n3->NewNodeName(), "Node1");  // the whole tree counts, wherever it is asked

  // Each default passes its own name check, however many are taken.
  for (int i = 0; i < 15; ++i) {
    std::string message;
    // The plug-in exists before its default name is chosen and is passed as the one being renamed,
    // so its own current name does not block the check.
    TDsRoot* p = m.set.NewPlugin();
    std::string name = m.set.NewPluginName();
    ASSERT_TRUE(m.set.CheckPluginName(name, p, message)) << name << ": " << message;
    p->SetName(name);
    TDsNode* t = p->NewPattern();
    std::string tname = m.set.NewPatternName();
    ASSERT_TRUE(m.set.CheckPatternName(tname, t, message)) << tname << ": " << message;
    t->SetName(tname);
    std::string nname = m.root.NewNodeName();
    ASSERT_TRUE(m.root.CheckName(nname, message)) << nname << ": " << message;
    // Each default name is put to use before the next round, so every call must skip all names
    // given so far.
    m.root.NewChild()->SetName(nname);
  }
}

TEST(DsModified, SettingMarksOwnersAndClearingRecomputes) {
  SampleModel m;
  // Setting a pattern marks its plug-in and the set, but not the other plug-in.
  m.pa1->SetModified(true);
  EXPECT_TRUE(m.a->Modified());
  EXPECT_TRUE(m.set.Modified());
  EXPECT_FALSE(m.b->Modified());

  m.pa2->SetModified(true);
  // Clearing is worked out again from the remaining children, not pushed upward, so PA2 keeps A
  // modified.
  m.pa1->SetModified(false);
  EXPECT_TRUE(m.a->Modified()) << "another pattern is still modified";

  m.pb1->SetModified(true);
  m.pa2->SetModified(false);
  EXPECT_FALSE(m.a->Modified());
  // B's PB1 is still set, so the set stays modified after A clears.
  EXPECT_TRUE(m.set.Modified()) << "plug-in B is still modified";
  m.pb1->SetModified(false);
  EXPECT_FALSE(m.set.Modified());
}

TEST(DsModified, ClearingTheOnlyPatternForgetsAPluginChange) {
  SampleModel m;
  m.a->SetName("Renamed");
  // A flag set on the plug-in itself does not survive: once its last modified pattern clears, the
  // plug-in and the set read as unmodified.
  m.a->SetModified(true);
  m.pa1->SetModified(true);
  m.pa1->SetModified(false);
  EXPECT_FALSE(m.a->Modified());
  EXPECT_FALSE(m.set.Modified());
}

TEST(DsModified, TreeFlagsAndDeletions) {
  SampleModel m;
  // Marking runs up through every ancestor to the root, and no sibling branch is touched.
  m.n3->SetModified(true);
  EXPECT_TRUE(m.n2->Modified());
  EXPECT_TRUE(m.n1->Modified());
  EXPECT_TRUE(m.root.Modified());
  EXPECT_FALSE(m.n4->Modified());
  m.n3->SetModified(false);
  EXPECT_FALSE(m.root.Modified());

  // Deleting a subtree marks the parent and its ancestors even though no remaining node was
  // flagged.
  m.n1->DeleteChild(0);  // N2 with N3
  EXPECT_EQ(m.n1->Count(), 0);
  EXPECT_TRUE(m.n1->Modified());
  EXPECT_TRUE(m.root.Modified());

  m.b->DeletePattern(0);
  EXPECT_EQ(m.b->Count(), 0);
  EXPECT_TRUE(m.b->Modified());
  EXPECT_TRUE(m.set.Modified());

  // A fresh model, so the flag seen after DeletePlugin comes only from the deletion.
  SampleModel m2;
  m2.set.DeletePlugin(1);
  EXPECT_EQ(m2.set.Count(), 1);
  EXPECT_TRUE(m2.set.Modified());
}

TEST(DsLists, PatternsMoveBetweenPluginsWithTheirOwner) {
  SampleModel m;
  // ExtractPattern gives ownership to the caller and removes the entry, leaving A with one
  // pattern.
  std::unique_ptr<TDsNode> moved = m.a->ExtractPattern(m.a->IndexOf(m.pa2));
  ASSERT_EQ(moved.get(), m.pa2);
  EXPECT_EQ(m.a->Count(), 1);
  m.b->InsertPattern(0, std::move(moved));
  EXPECT_EQ(m.b->Pattern(0), m.pa2);
  // Insertion sets the pattern's owner, so a later flag on PA2 marks B and leaves A alone.
  EXPECT_EQ(m.pa2->Plugin(), m.b);
  m.pa2->SetModified(true);
  EXPECT_TRUE(m.b->Modified());
  EXPECT_FALSE(m.a->Modified());

  // PutPattern swaps an entry and hands the old one back.
  std::unique_ptr<TDsNode> old = m.b->PutPattern(1, m.a->ExtractPattern(0));
  EXPECT_EQ(old.get(), m.pb1);
  EXPECT_EQ(m.b->Pattern(1), m.pa1);
  EXPECT_EQ(m.pa1->Plugin(), m.b);
  EXPECT_EQ(m.b->IndexOf(m.pb1), -1);
}

TEST(DsTree, RelinkAfterDetachBuildsTheNewShape) {
  SampleModel m;
  // New shape: N4 > N1, N3 ; N2 left out for a while, then under N3.
  m.root.DetachChildren();
  EXPECT_EQ(m.root.Count(), 0);
  EXPECT_EQ(m.n1->Count(), 0);
  EXPECT_EQ(m.n2->Parent(), nullptr);
  // Each SetParent appends to the new parent's list, so the call order sets the child order: N1
  // before N3 under N4.
  m.n4->SetParent(&m.root);
  m.n1->SetParent(m.n4);
  m.n3->SetParent(m.n4);
  m.n2->SetParent(m.n3);
  ASSERT_EQ(m.root.Count(), 1);
  EXPECT_EQ(m.root.Child(0), m.n4);
  ASSERT_EQ(m.n4->Count(), 2);
  EXPECT_EQ(m.n4->Child(0), m.n1);
  EXPECT_EQ(m.n4->Child(1), m.n3);
  EXPECT_EQ(m.n3->Child(0), m.n2);
  EXPECT_EQ(m.n2->Parent(), m.n3);

  // Moving a node under its own subtree is refused and changes nothing.
  EXPECT_THROW(m.n4->SetParent(m.n2), rtl::Exception);
  EXPECT_EQ(m.n4->Parent(), &m.root);
  EXPECT_EQ(m.root.Count(), 1);

  // SetParent moves between parents; a node left without one stays owned by the tree.
  m.n2->SetParent(m.n1);
  EXPECT_EQ(m.n3->Count(), 0);
  EXPECT_EQ(m.n1->Child(0), m.n2);
  // A null parent takes N3 out of N4's list; it can be attached again later and is then appended
  // as the root's second child.
  m.n3->SetParent(nullptr);
  EXPECT_EQ(m.n4->Count(), 1);
  m.n3->SetParent(&m.root);
  EXPECT_EQ(m.root.Child(1), m.n3);
}

TEST(DsLangs, TextsByLanguageAndKey) {
  TDsLangs l;
  EXPECT_EQ(l.GetText("German", "lbName"), "");
  l.SetText("German", "lbName", "Name");
  l.SetText("French", "lbName", "Nom");
  // Setting the same language and key again replaces the text rather than adding a second one.
  l.SetText("German", "lbName", "Der Name");
  EXPECT_EQ(l.Count(), 2);
  EXPECT_EQ(l.GetText("German", "lbName"), "Der Name");
  // Language lookup keeps case, so "german" finds nothing.
  EXPECT_EQ(l.GetText("german", "lbName"), "");
  // An existing language and key pair is left as it is and false is returned.
  EXPECT_FALSE(l.AddIfMissing("French", "lbName", "x"));
  TDsLangs copy;
  // Assign makes the copy's keys, texts and languages equal, in the same order.
  copy.Assign(l);
  EXPECT_EQ(copy.Keys(), l.Keys());
  EXPECT_EQ(copy.Texts(), l.Texts());
  EXPECT_EQ(copy.Languages(), l.Languages());
}

TEST(DsDeclarations, CollectsEveryOtherPatternByLevel) {
  TDsStruct set;
  TDsRoot* p1 = set.NewPlugin();
  TDsNode* sys = p1->NewPattern();
  sys->SetName("Sys");
  sys->SetRunScript("procedure S; begin end;");
  TDsNode* copy = p1->NewPattern();
  copy->SetName("Copy");
  copy->SetKind(dsRunLevel);
  copy->SetRunScript("function RunCopy(Rec: TCopyRec): TCopyResult; begin end;");
  TPatternTypes t;
  t.Input.push_back({"Src", "String", rtl::Variant()});
  copy->SetTypes(TypesToText(t));
  TDsRoot* p2 = set.NewPlugin();
  TDsNode* mid = p2->NewPattern();
  mid->SetName("Mid");
  mid->SetKind(dsMiddleLevel);
  mid->SetRunScript("function M: Integer; begin end;");
  TDsNode* bare = p2->NewPattern();  // Run level, never designed: no Types
  bare->SetName("Bare");
  bare->SetKind(dsRunLevel);
  bare->SetRunScript("{bare}");
  TDsNode* edited = p2->NewPattern();
  edited->SetName("Edited");
  edited->SetKind(dsRunLevel);
  edited->SetRunScript("{edited}");
  edited->SetTypes(TypesToText(t));

  // The named pattern is left out: Edited's script and records are missing, while Bare, with no
  // Types, still gives its script and no record.
  TDsDeclarations d = set.CollectDeclarations("Edited");
  // Each script of a level, across plug-ins, is prefixed with "\r\n"; Sys never had SetKind called
  // and lands in the Sys level text.
  EXPECT_EQ(d.SysScripts, "\r\nprocedure S; begin end;");
  EXPECT_EQ(d.MiddleScripts, "\r\nfunction M: Integer; begin end;");
  EXPECT_EQ(d.RunScripts, "\r\nfunction RunCopy(Rec: TCopyRec): TCopyResult; begin end;\r\n{bare}");
  // The record names match the types in RunCopy's header; "String" becomes WideString, and the
  // result record gets Success: boolean.
  EXPECT_EQ(d.Records,
            "\r\nTCopyRec = record   Src: WideString;\r\nend; \r\n"
            "TCopyResult = record   Success: boolean;\r\nend; \r\n"
            "\r\n");

  // An empty set gives four empty strings.
  TDsDeclarations none = TDsStruct().CollectDeclarations("");
  EXPECT_EQ(none.Records + none.SysScripts + none.MiddleScripts + none.RunScripts, "");

  // Now Edited is not the excluded pattern, so its unreadable Types are parsed and the whole
  // collection throws.
  edited->SetTypes("<Types><Type");
  EXPECT_THROW(set.CollectDeclarations("Copy"), rtl::Exception);
}

// Check: a sections folder of tasks made of the sample product's own action
// types (its plug-ins folder) and an input-variable action loads, every task
// compiles with CompileAll against the real task script lists and function
// library, and one runs through the executor with them: an If with its
// Else, a While left with ExitLoop, a TextLoop, a {variable} read with
// GetVarValue, an input variable answered by the (fake) user-interface
// program, and the sample's CopyFile copying the files they name.
#include "designer/ActionTypes.h"
#include "designer/DsClasses.h"
#include "designer/PluginFiles.h"
#include "engine/SectionFiles.h"
#include "engine/TaskCompiler.h"
#include "forall/VarManager.h"
#include "lists/TaskCompilerLists.h"
#include "rtl/AtomicFile.h"

#include "FakePrograms.h"
#include "ScopedEnv.h"
#include "ScopedRuntimeDir.h"
#include "TempDirTest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace engine;
namespace fs = std::filesystem;

namespace {

// The plug-in loader hangs its nodes on a tree; here nothing shows them.
struct NoTree : designer::TDsTree {
  // Every child node is handed back as the tree itself, so the plug-in loader can attach nodes
  // without anything being built or kept.
  Node AddChild(Node, designer::TDsObject*) override { return this; }
  void DeleteChildren(Node) override {}
  void Expand(Node) override {}
};

// Appends a checked action statement under parent, copying its inputs and scripts from the
// registry's action type when one is found. Num tells instances apart; the tests refer to results
// by name plus number, so InputVar with Num 1 is read as [InputVar1.Value].
TcvqStatement& AddAction(TcvqStatement& parent, const TActionRegistry& reg, const char* name, int num,
                         std::vector<std::pair<const char16_t*, WideString>> inputs = {}) {
  TcvqStatement& st = parent.AddChild();
  st.SetIsAction(true);
  st.Checked = true;
  TcvqAction& a = *st.Action();
  if (const TActionTypeNode* node = reg.FindAction(name))
    a.AssignFromNode(*node);
  else
    a.Name = name;  // ExitLoop: generated as Break, no action type behind it
  a.Num = int16_t(num);
  for (const auto& [input, value] : inputs) {
    // InputIndex is negative for an input the action type does not declare; that parameter is then
    // set with type STRING.
    int at = a.InputIndex(input);
    a.SetParam(input, at >= 0 ? a.InputTypes[size_t(at)] : WideString(u"STRING"), rtl::Variant(value));
  }
  return st;
}

// Appends a checked block statement of the given kind; the caller fills its parameters afterwards
// through IfParams, WhileParams and the like.
TcvqStatement& AddBlock(TcvqStatement& parent, TStatementKind kind) {
  TcvqStatement& st = parent.AddChild();
  st.SetKind(kind);
  st.Checked = true;
  return st;
}

class SampleTaskSections : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    lists::InstallTaskCompilerLists();
    InstallSectionCompiler();
    // Task services are emptied for the test, and TearDown restores the defaults, so no other test
    // sees this setting.
    Services() = {};
    NoTree tree;
    designer::TDsAT actionsTree;
    // The sample's plug-ins folder must load with no error messages, because every later action
    // lookup depends on these types.
    ASSERT_EQ(plugins_.LoadAll(tree, nullptr, actionsTree, nullptr, CV_TEST_DIR "/../../samples/Product/Plugins"),
              std::vector<std::string>{});
    std::vector<std::string> errors;
    // Turns the loaded plug-ins into registry action types; any problem is appended to errors
    // rather than thrown.
    designer::AddActionTypes(registry_, plugins_, errors);
    ASSERT_EQ(errors, std::vector<std::string>{});
    // The product's own input-variable action, which the sample does not
    // carry: it declares one field of the run.
    auto input = std::make_unique<TActionTypeNode>();
    input->PluginName = "Corvanta";
    input->ActionName = "InputVar";
    input->Caption = u"Input variable";
    input->RunScript =
        "function RunInputVar(R: TInputVarRec): TInputVarResult; begin Result.Success := InputVar(R.Caption, 0, "
        "'', False, '', False, False, '', False, False, False, TASK_EXEC_GUID); end;";
    input->InputNames = {u"Caption"};
    input->InputTypes = {u"STRING"};
    input->InputDefaults.Add(rtl::Variant(u""));
    input->ResultNames = {u"Success", u"Value"};
    input->ResultTypes = {u"BOOLEAN", u"STRING"};
    registry_.Root().Children.push_back(std::move(input));
    registry_.Changed();
    // Saving and loading sections resolve action names through this registry, which therefore
    // includes the added InputVar type.
    options_.registry = &registry_;
  }
  void TearDown() override {
    SectionCompilerHooks() = {};
    Services() = DefaultTaskServices();
    TempDirTest::TearDown();
  }

  designer::TDsStruct plugins_;
  TActionRegistry registry_;
  SectionFileOptions options_;
};

}  // namespace

TEST_F(SampleTaskSections, TasksOfTheSampleActionTypesCompileAndRunWithTheRealLibrary) {
  ScopedRuntimeDir runtime;
  FakeLog fakes(runtime.Path() + "/fakes.log");
  // The fake user-interface program answers the input variable from this value; the test expects
  // it to give b.txt as the Value, so the If branch copies src/b.txt.
  ScopedEnv answer("CV_FAKE_INPUT", "ok:b.txt");
  fs::create_directories(dir_ / "src");
  fs::create_directories(dir_ / "dst");
  fs::create_directories(dir_ / "sections");
  rtl::WriteFileAtomic(Path("src/a.txt"), "first file");
  rtl::WriteFileAtomic(Path("src/b.txt"), "second file");
  // The value ends with a separator, so "{SAMPLESRC}a.txt" expands to a full file path.
  forall::VarManager().SetVariable(u"SAMPLESRC", WidePath("src/"), 1, u"", false, 0);
  const WideString dst = WidePath("dst/"), sections = WidePath("sections");

  {
    TcvqSectionList built;
    TcvqSection& s = built.AddSection(true);
    s.Name = u"Sample";
    TcvqTask& copy = s.AddTask(true);
    copy.SetName(u"Copy");
    TcvqStatement& root = copy.Root();
    AddAction(root, registry_, "InputVar", 1, {{u"Caption", u"Which file"}});
    TcvqStatement& ifs = AddBlock(root, skIf);
    ifs.IfParams()->Left = u"[InputVar1.Value]";
    ifs.IfParams()->Sign = u"=";
    ifs.IfParams()->What = rtl::Variant(u"b.txt");
    AddAction(ifs, registry_, "CopyFile", 1,
              {{u"Source", u"{SAMPLESRC}[InputVar1.Value]"}, {u"Dest", dst + u"chosen.txt"}});
    // The Else is tied to its If in both directions: ElseParams points at the If, and the If's
    // UseElse is set.
    TcvqStatement& els = AddBlock(root, skElse);
    els.ElseParams()->IfStatement = &ifs;
    ifs.IfParams()->UseElse = true;
    AddAction(els, registry_, "CopyFile", 2, {{u"Source", u"{SAMPLESRC}a.txt"}, {u"Dest", dst + u"chosen.txt"}});
    // The loop condition stays true after a successful input, so only the ExitLoop after the first
    // copy ends the loop, after a single pass.
    TcvqStatement& wh = AddBlock(root, skWhile);
    wh.WhileParams()->Left = u"[InputVar1.Success]";
    wh.WhileParams()->Sign = u"=";
    wh.WhileParams()->What = rtl::Variant(u"True");
    AddAction(wh, registry_, "CopyFile", 3, {{u"Source", u"{SAMPLESRC}a.txt"}, {u"Dest", dst + u"while.txt"}});
    AddAction(wh, registry_, "ExitLoop", 1);
    // The text is split at each comma, and each pass sets [TextLoop1.LoopString] to one file name,
    // which gives loop-a.txt and loop-b.txt.
    TcvqStatement& loop = AddBlock(root, skTextLoop);
    loop.TextLoopParams()->LoopNum = 1;
    loop.TextLoopParams()->LoopText = u"a.txt,b.txt";
    loop.TextLoopParams()->LoopSepar = u",";
    AddAction(loop, registry_, "CopyFile", 4,
              {{u"Source", u"{SAMPLESRC}[TextLoop1.LoopString]"}, {u"Dest", dst + u"loop-[TextLoop1.LoopString]"}});
    // The Ping task is only compiled, never run, so {SAMPLEHOST} is never set.
    TcvqTask& ping = s.AddTask(true);
    ping.SetName(u"Ping");
    AddAction(ping.Root(), registry_, "PingHost", 1, {{u"Host", u"{SAMPLEHOST}"}});
    // built goes out of scope after this, so everything below works on what was written to the
    // sections folder.
    ASSERT_TRUE(SaveSection(built, sections, s, false, options_));
  }

  TcvqSectionList list;
  ASSERT_EQ(LoadAll(list, sections, options_), std::vector<WideString>{});
  ASSERT_EQ(list.Count(), 1);
  TcvqSection& section = *list.Section(0);
  ASSERT_EQ(section.TaskCount(), 2);
  // Compiled code is cleared first, so the non-empty check below proves that CompileAll produced
  // it, not the load.
  for (int i = 0; i < section.TaskCount(); ++i) section.Task(i)->CompiledCode.clear();
  ASSERT_TRUE(CompileAll(section, &registry_, sections));
  for (int i = 0; i < section.TaskCount(); ++i)
    EXPECT_FALSE(section.Task(i)->CompiledCode.empty()) << rtl::Utf16ToUtf8(section.Task(i)->Name);

  TcvqTask& copy = *section.Task(0);
  ASSERT_EQ(copy.Name, u"Copy");
  // A separate compiler compiles the Copy task on its own and runs it in its engine; compile
  // messages go into errors.
  TTaskCompiler compiler(&registry_, -1);
  compiler.SetTask(&copy);
  WideString errors;
  ASSERT_TRUE(compiler.Compile(errors, false, sections)) << rtl::Utf16ToUtf8(errors);
  ASSERT_TRUE(compiler.Engine().Execute()) << compiler.Engine().RuntimeErrorLine();

  // Exactly one "ui input" record means the input variable was asked once; the caption appears in
  // brackets at the end of the record.
  std::vector<std::string> asked = fakes.With("ui input");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_TRUE(asked[0].ends_with(" [Which file]")) << asked[0];
  EXPECT_EQ(rtl::ReadFileBytes(Path("dst/chosen.txt")), "second file") << "the If took the answer";
  EXPECT_EQ(rtl::ReadFileBytes(Path("dst/while.txt")), "first file");
  EXPECT_EQ(rtl::ReadFileBytes(Path("dst/loop-a.txt")), "first file");
  EXPECT_EQ(rtl::ReadFileBytes(Path("dst/loop-b.txt")), "second file");
}

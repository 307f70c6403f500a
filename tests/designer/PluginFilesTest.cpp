// Check: plug-in and actions-tree files round-trip byte for byte, a hand-built file loads into the expected model, and renames, swapped names, unreadable files and write errors leave the folder as a user expects.
#include "designer/PluginFiles.h"

#include "forall/BinaryXml.h"
#include "forall/Utf8Conv.h"
#include "rtl/AtomicFile.h"
#include "rtl/Base64.h"
#include "rtl/Exceptions.h"

#include <TempDirTest.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

using namespace designer;
namespace fs = std::filesystem;

namespace {

// The main tree as the window would hold it.
struct RecNode {
  // data is the model object shown in the node, which is null for the two top nodes. children are
  // kept in insertion order, and Expand sets expanded.
  TDsObject* data = nullptr;
  std::vector<RecNode*> children;
  bool expanded = false;
};

// Implements TDsTree by recording each call. It owns all nodes in nodes_, so Node handles stay
// valid for the tree's lifetime. Each Node is cast to RecNode*, so only handles from this tree may
// be passed in.
class RecordingTree : public TDsTree {
 public:
  RecNode* NewTop() { return Make(nullptr); }
  Node AddChild(Node parent, TDsObject* data) override {
    RecNode* n = Make(data);
    static_cast<RecNode*>(parent)->children.push_back(n);
    return n;
  }
  // Only the child list is cleared. The nodes stay owned by nodes_, so a handle kept after this
  // call does not dangle.
  void DeleteChildren(Node node) override { static_cast<RecNode*>(node)->children.clear(); }
  void Expand(Node node) override { static_cast<RecNode*>(node)->expanded = true; }

 private:
  RecNode* Make(TDsObject* data) {
    nodes_.push_back(std::make_unique<RecNode>());
    nodes_.back()->data = data;
    return nodes_.back().get();
  }
  std::vector<std::unique_ptr<RecNode>> nodes_;
};

// The shape of a recorded subtree: "name(child,child)".
std::string Shape(const RecNode* n) {
  // Takes each child's name from whichever of TDsRoot, TDsNode or TDsAT it holds. dynamic_cast of
  // null yields null, so a node with no data shows "?". For example, plug-in Net with patterns
  // Ping and Base gives "Net(Ping,Base)".
  std::string s;
  for (const RecNode* c : n->children) {
    if (!s.empty()) s += ",";
    if (auto* p = dynamic_cast<TDsRoot*>(c->data)) s += p->Name();
    else if (auto* t = dynamic_cast<TDsNode*>(c->data)) s += t->Name();
    else if (auto* a = dynamic_cast<TDsAT*>(c->data)) s += a->Name();
    else s += "?";
    if (!c->children.empty()) s += "(" + Shape(c) + ")";
  }
  return s;
}

std::string ModelShape(const TDsAT& n) {
  // Uses the same format as Shape, but taken from the model. A test can then check that the
  // displayed tree and the model agree.
  std::string s;
  for (int i = 0; i < n.Count(); ++i) {
    if (!s.empty()) s += ",";
    s += n.Child(i)->Name();
    if (n.Child(i)->Count()) s += "(" + ModelShape(*n.Child(i)) + ")";
  }
  return s;
}

// A loaded designer: the set, the tree root and the main tree's nodes.
struct Loaded {
  // LoadAll fills the model objects and the two top nodes. problems holds one message per file
  // that could not be read.
  TDsStruct set;
  TDsAT root;
  RecordingTree tree;
  RecNode* plugins;
  RecNode* atNode;
  std::vector<std::string> problems;

  explicit Loaded(const std::string& dir) {
    // The root is named before loading, as the window would do it.
    root.SetName(kActionsTreeRootName);
    plugins = tree.NewTop();
    atNode = tree.NewTop();
    problems = set.LoadAll(tree, plugins, root, atNode, dir);
  }
  // Linear search by plug-in name, returning nullptr when no plug-in has that name.
  TDsRoot* Find(const std::string& name) {
    for (int i = 0; i < set.Count(); ++i)
      if (set.Plugin(i)->Name() == name) return set.Plugin(i);
    return nullptr;
  }
};

void MarkAll(TDsStruct& set, TDsAT& root) {
  for (int i = 0; i < set.Count(); ++i)
    for (int j = 0; j < set.Plugin(i)->Count(); ++j) set.Plugin(i)->Pattern(j)->SetModified(true);
  root.ForEachBelow([](TDsAT& n) { n.SetModified(true); });
}

std::string Bytes(const std::string& path) { return rtl::ReadFileBytes(path); }

void WriteBytes(const std::string& path, const std::string& bytes) {
  // Binary mode keeps NUL bytes and CRLF exactly as given. The write result is not checked.
  std::ofstream(path, std::ios::binary) << bytes;
}

// Two plug-ins with patterns of every level and every field set, and a tree.
void BuildSample(TDsStruct& set, TDsAT& root) {
  // Net holds Ping (run level, every field set), NetLib (middle level, two functions) and Base
  // (default kind); Files holds Copy. The tree is Net(Tools),Files. Form and icon bytes include
  // NUL and high bytes, so they are built with explicit lengths.
  root.SetName(kActionsTreeRootName);
  set.FuncStruct().Add("Network");
  set.FuncStruct().Add("Files");
  TDsRoot* net = set.NewPlugin();
  net->SetName("Net");
  net->SetDescription("{\\rtf1\\ansi Net tools \\u1078?}");
  TDsNode* ping = net->NewPattern();
  ping->SetName("Ping");
  ping->SetKind(dsRunLevel);
  ping->SetForm(std::string("TPF0\x00\x01\xFF\x80 form", 14));
  ping->SetIcon(std::string("BM\x00\x10\xFE", 5));
  ping->SetFormScript("procedure Init;\r\nbegin\r\nend;");
  ping->SetRunScript("function RunPing(Rec: TPingRec): TPingResult;\r\nbegin\r\n  Result.Success:=True;\r\nend;");
  ping->SetHelpContext("12");
  ping->SetPath("Net|Tools");
  ping->SetTypes("<?xml version=\"1.0\"?>\r\n<Types><Type Name=\"TInputRec\"/></Types>");
  ping->SetCategories("1,3");
  ping->SetShowInTray(true);
  TDsNode* lib = net->NewPattern();
  lib->SetName("NetLib");
  lib->SetKind(dsMiddleLevel);
  for (const char* n : {"Resolve", "Lookup"}) {
    auto f = std::make_unique<forall::TDsFunc>();
    f->SetFuncName(rtl::Utf8ToUtf16(n));
    f->SetPasName(std::string("function ") + n + "(H: string): string");
    f->SetPasType("String");
    f->SetGroup("Network");
    lib->Funcs().push_back(std::move(f));
  }
  TDsNode* base = net->NewPattern();
  base->SetName("Base");
  TDsRoot* files = set.NewPlugin();
  files->SetName("Files");
  TDsNode* copy = files->NewPattern();
  copy->SetName("Copy");
  copy->SetKind(dsRunLevel);
  copy->SetForm("x");

  TDsAT* n = root.NewChild();
  n->SetName("Net");
  n->SetIcon(std::string("\x00\x01", 2));
  n->NewChild()->SetName("Tools");
  root.NewChild()->SetName("Files");
  // Marks everything, so the first SaveAll writes every file.
  MarkAll(set, root);
}

void ExpectSamePattern(const TDsNode& a, const TDsNode& b) {
  // Compares every pattern field the sample sets. Functions are compared pairwise by index on the
  // four fields shown, so captions and languages are not compared here.
  EXPECT_EQ(a.Name(), b.Name());
  EXPECT_EQ(a.Kind(), b.Kind());
  EXPECT_EQ(a.Form(), b.Form());
  EXPECT_EQ(a.Icon(), b.Icon());
  EXPECT_EQ(a.FormScript(), b.FormScript());
  EXPECT_EQ(a.RunScript(), b.RunScript());
  EXPECT_EQ(a.HelpContext(), b.HelpContext());
  EXPECT_EQ(a.Path(), b.Path());
  EXPECT_EQ(a.Types(), b.Types());
  EXPECT_EQ(a.Categories(), b.Categories());
  EXPECT_EQ(a.ShowInTray(), b.ShowInTray());
  ASSERT_EQ(a.Funcs().size(), b.Funcs().size());
  for (size_t i = 0; i < a.Funcs().size(); ++i) {
    EXPECT_EQ(a.Funcs()[i]->FuncName(), b.Funcs()[i]->FuncName());
    EXPECT_EQ(a.Funcs()[i]->PasName(), b.Funcs()[i]->PasName());
    EXPECT_EQ(a.Funcs()[i]->PasType(), b.Funcs()[i]->PasType());
    EXPECT_EQ(a.Funcs()[i]->Group(), b.Funcs()[i]->Group());
  }
}

// ---- a plug-in file built byte by byte from the binary layout ----------------------

struct ByteBuilder {
  // Builds the binary layout by hand, so the reader is tested against bytes the writer did not
  // produce.
  std::string s;
  ByteBuilder& Count(int32_t v) {
    // Counts from 0 to 127 take one byte. Counts from 128 to 0x7EFF take two bytes, high byte
    // first, with bit 7 set, so 256 is 0x81 0x00 and 4096 is 0x90 0x00. Any other count takes 0xFF
    // and then four bytes. Capping at 0x7EFF keeps a first byte of 0xFF free for that marker.
    if (v >= 0 && v <= 127) {
      s += char(v);
    } else if (v >= 128 && v <= 0x7EFF) {
      s += char((v >> 8) | 0x80);
      s += char(v & 0xFF);
    } else {
      s += char(0xFF);
      I32(v);
    }
    return *this;
  }
  ByteBuilder& I32(int32_t v) {
    // Little-endian: the low byte comes first.
    for (int i = 0; i < 4; ++i) s += char((uint32_t(v) >> (8 * i)) & 0xFF);
    return *this;
  }
  ByteBuilder& Raw(std::string_view b) {
    s += b;
    return *this;
  }
  ByteBuilder& Str8(std::string_view b) { return Count(int32_t(b.size())).Raw(b); }
  // Typed values.
  ByteBuilder& Empty() { return Count(0); }
  // Writes code 8, then the length in UTF-16 units, then each unit low byte first. Int writes code
  // 3 and four bytes; Ansi writes code 256 as two bytes, then a counted byte string.
  ByteBuilder& Wide(std::u16string_view w) {
    Count(8).Count(int32_t(w.size()));
    for (char16_t c : w) s += char(c & 0xFF), s += char(c >> 8);
    return *this;
  }
  ByteBuilder& Int(int32_t v) { return Count(3).I32(v); }
  ByteBuilder& Ansi(std::string_view b) { return Count(256).Str8(b); }
};

// ORDER: the ids of the hand-built file's name table.
enum : int32_t {
  // Each enumerator is the index of its name in kNames: kTaskPlugin is 5 and every later one
  // counts up by one. Reordering either list alone breaks the file.
  kTaskPlugin = 5, kVersion, kDescription, kFuncStruct, kGroup0, kName, kActionsDefs, kTask, kFormE64, kIconE64,
  kRunScript, kShInTray, kKind, kFuncs, kFunc, kFuncName, kPasName, kPasType, kGroup, kForm, kLanguagesE64, kGerman,
  kPath, kLbHost,
};
const char* const kNames[] = {"#text", "#cdata-section", "#comment", "#document", "xml", "TaskPlugin", "Version",
                              "Description", "FuncStruct", "Group0", "Name", "ActionsDefs", "Task", "FormE64",
                              "IconE64", "RunScript", "ShInTray", "Kind", "Funcs", "Func", "FuncName", "PasName",
                              "PasType", "Group", "Form", "LanguagesE64", "German", "Path", "lbHost"};

std::string HandBuiltPluginFile() {
  ByteBuilder b;
  // A fixed header text, then a four-byte zero.
  b.Raw("< binary-xml >").I32(0);
  // Name table: the names, then 4096 buckets by h = h * 33 + c.
  const int32_t count = int32_t(std::size(kNames));
  b.Count(count);
  std::map<uint32_t, std::vector<int32_t>> buckets;
  for (int32_t id = 0; id < count; ++id) {
    b.Str8(kNames[id]);
    uint32_t h = 0;
    // The hash wraps modulo 2^32. The bucket is h % 4096, to match the 4096 written below.
    for (const char* p = kNames[id]; *p; ++p) h = h * 33u + uint8_t(*p);
    buckets[h % 4096].push_back(id);
  }
  // The bucket count, then the number of non-empty buckets. std::map yields these in ascending
  // bucket order, each as its index, its id count and its ids.
  b.Count(4096).Count(int32_t(buckets.size()));
  for (const auto& [bucket, ids] : buckets) {
    b.Count(int32_t(bucket)).Count(int32_t(ids.size()));
    for (int32_t id : ids) b.I32(id);
  }
  // Document: no attributes; the declaration and the root element.
  b.Count(0).Count(2);
  // Node kind byte 7 with name id 4, the "xml" entry, holding the declaration text, then two zero
  // counts.
  b.Raw("\x07").Count(4).Str8("version=\"1.0\" encoding=\"utf-8\"").Count(0).Count(0);
  // Kind byte 1 marks an element: its name id, an empty value, then its attribute count (two here)
  // and its child count (two).
  b.Raw("\x01").Count(kTaskPlugin).Empty();
  b.Count(2).Count(kVersion).Wide(u"1.9.0").Count(kDescription).Wide(u"{\\rtf1 Net tools}");
  b.Count(2);
  //  FuncStruct > Group0 Name="Network"
  b.Raw("\x01").Count(kFuncStruct).Empty().Count(0).Count(1);
  b.Raw("\x01").Count(kGroup0).Empty().Count(1).Count(kName).Wide(u"Network").Count(0);
  //  ActionsDefs with two tasks
  b.Raw("\x01").Count(kActionsDefs).Empty().Count(0).Count(2);
  //   Task "Lookup": the current attribute forms, Middle level with one function
  b.Raw("\x01").Count(kTask).Empty();
  // Seven attributes, in an order unlike the writer's. FormScript, HelpContext, Types and ACats
  // are absent.
  b.Count(7);
  b.Count(kName).Wide(u"Lookup");
  b.Count(kFormE64).Wide(u"AQIA/w==");  // 01 02 00 FF
  b.Count(kIconE64).Wide(u"");
  b.Count(kRunScript).Wide(u"function Lookup: Integer;\r\nbegin end;");
  b.Count(kPath).Wide(u"Net|DNS");
  b.Count(kShInTray).Int(5);  // not 0 means true
  b.Count(kKind).Wide(u"MiddleLevel");
  // One child: Funcs, holding one Func.
  b.Count(1);
  b.Raw("\x01").Count(kFuncs).Empty().Count(0).Count(1);
  b.Raw("\x01").Count(kFunc).Empty().Count(4);
  b.Count(kFuncName).Wide(u"Resolve").Count(kPasName).Wide(u"function Resolve(H: string): string");
  b.Count(kPasType).Wide(u"").Count(kGroup).Wide(u"Network");
  b.Count(0);
  //   Task "Ping": the old forms, plain Form bytes and Base64 translations
  b.Raw("\x01").Count(kTask).Empty();
  b.Count(3);
  b.Count(kName).Wide(u"Ping");
  b.Count(kForm).Ansi(std::string("\x01\x02\x03", 3));
  b.Count(kKind).Wide(u"Other");
  b.Count(1);
  // LanguagesE64 has two children. German carries the lbHost caption, and Name carries the German
  // name.
  b.Raw("\x01").Count(kLanguagesE64).Empty().Count(0).Count(2);
  b.Raw("\x01").Count(kGerman).Empty().Count(1).Count(kLbHost).Wide(u"Rechner").Count(0);
  b.Raw("\x01").Count(kName).Empty().Count(1).Count(kGerman).Wide(u"QW5waW5nZW4=").Count(0);  // "Anpingen"
  return b.s;
}

// dir_ and Path come from TempDirTest. File is Path under another name, used for the files a test
// writes.
class PluginFiles : public TempDirTest {
 protected:
  std::string Dir() const { return dir_.string(); }
  std::string File(const std::string& name) const { return Path(name); }
  bool Exists(const std::string& name) const { return fs::exists(dir_ / name); }
};

}  // namespace

TEST_F(PluginFiles, SaveLoadSaveGivesTheSameBytesAndModel) {
  TDsStruct set;
  TDsAT root;
  BuildSample(set, root);
  ASSERT_TRUE(set.Modified());
  // An empty note list means every file was written. Saving clears the modified flags of the set
  // and the tree.
  EXPECT_TRUE(set.SaveAll(root, Dir()).empty());
  EXPECT_FALSE(set.Modified());
  EXPECT_FALSE(root.Modified());
  // Each plug-in is stored as <name>.cvpm and the actions tree as AT.cvpma.
  const std::string net = Bytes(File("Net.cvpm")), files = Bytes(File("Files.cvpm")), at = Bytes(File("AT.cvpma"));

  Loaded l(Dir());
  EXPECT_TRUE(l.problems.empty());
  // Files is listed before Net although Net was created first. Patterns keep their saved order.
  EXPECT_EQ(Shape(l.plugins), "Files(Copy),Net(Ping,NetLib,Base)");
  EXPECT_TRUE(l.plugins->expanded);
  EXPECT_EQ(Shape(l.atNode), "Net(Tools),Files");
  EXPECT_EQ(ModelShape(l.root), "Net(Tools),Files");
  EXPECT_EQ(l.root.Child(0)->Icon(), std::string("\x00\x01", 2));
  EXPECT_EQ(l.set.FuncStruct().Groups(), (std::vector<std::string>{"Network", "Files"}));
  EXPECT_FALSE(l.set.Modified());
  TDsRoot* lnet = l.Find("Net");
  ASSERT_NE(lnet, nullptr);
  // PreviousName is the name the file was loaded under. Renames later use it to remove the old
  // file.
  EXPECT_EQ(lnet->PreviousName(), "Net");
  EXPECT_EQ(lnet->Description(), set.Plugin(0)->Description());
  ASSERT_EQ(lnet->Count(), 3);
  for (int i = 0; i < 3; ++i) ExpectSamePattern(*lnet->Pattern(i), *set.Plugin(0)->Pattern(i));
  ExpectSamePattern(*l.Find("Files")->Pattern(0), *set.Plugin(1)->Pattern(0));

  // Written again from the loaded model, into another folder: the same bytes.
  fs::create_directories(dir_ / "again");
  // Loading clears the flags, so everything is marked again to force a full write. Identical bytes
  // show that no field is lost and that the output does not vary between saves.
  MarkAll(l.set, l.root);
  EXPECT_TRUE(l.set.SaveAll(l.root, Path("again")).empty());
  EXPECT_EQ(Bytes(Path("again/Net.cvpm")), net);
  EXPECT_EQ(Bytes(Path("again/Files.cvpm")), files);
  EXPECT_EQ(Bytes(Path("again/AT.cvpma")), at);
}

TEST_F(PluginFiles, HandBuiltFileLoadsIntoTheExpectedModel) {
  WriteBytes(File("Net.cvpm"), HandBuiltPluginFile());
  Loaded l(Dir());
  // The first problem message is streamed, so a failure shows which file failed.
  ASSERT_TRUE(l.problems.empty()) << l.problems[0];
  EXPECT_EQ(Shape(l.plugins), "Net(Lookup,Ping)");
  TDsRoot* net = l.Find("Net");
  ASSERT_NE(net, nullptr);
  EXPECT_EQ(net->Description(), "{\\rtf1 Net tools}");
  EXPECT_EQ(l.set.FuncStruct().Groups(), std::vector<std::string>{"Network"});
  // A plug-in read from the older attribute forms still loads as unmodified.
  EXPECT_FALSE(net->Modified());

  const TDsNode& lookup = *net->Pattern(0);
  EXPECT_EQ(lookup.Name(), "Lookup");
  EXPECT_EQ(lookup.Form(), std::string("\x01\x02\x00\xFF", 4));
  EXPECT_EQ(lookup.Icon(), "");
  EXPECT_EQ(lookup.RunScript(), "function Lookup: Integer;\r\nbegin end;");
  EXPECT_EQ(lookup.Path(), "Net|DNS");
  EXPECT_EQ(lookup.FormScript(), "");  // missing attributes read empty
  EXPECT_TRUE(lookup.ShowInTray());
  EXPECT_EQ(lookup.Kind(), dsMiddleLevel);
  ASSERT_EQ(lookup.Funcs().size(), 1u);
  EXPECT_EQ(lookup.Funcs()[0]->FuncName(), u"Resolve");
  EXPECT_EQ(lookup.Funcs()[0]->PasType(), "String");
  EXPECT_EQ(lookup.Funcs()[0]->Group(), "Network");

  const TDsNode& ping = *net->Pattern(1);
  EXPECT_EQ(ping.Form(), std::string("\x01\x02\x03", 3));
  EXPECT_EQ(ping.Kind(), dsSysLevel);  // "Other"
  EXPECT_FALSE(ping.ShowInTray());
  EXPECT_EQ(ping.Langs().GetText("German", "lbHost"), "Rechner");  // captions as stored
  EXPECT_EQ(ping.Names().NameIn("German"), "Anpingen");             // names Base64-decoded
  EXPECT_EQ(ping.Langs().Count(), 1);

  // Written back: the current forms only, old translations dropped from the file.
  ping.Plugin()->Pattern(1)->SetModified(true);
  // Ping is reached through its plug-in because ping is a const reference. The save's notes are
  // not checked.
  l.set.SaveAll(l.root, Dir());
  forall::XmlDocument doc;
  ASSERT_TRUE(forall::LoadXmlFromFile(rtl::Utf8ToUtf16(File("Net.cvpm")), doc));
  auto tasks = doc.DocumentElement()->FindChild(u"ActionsDefs")->ChildElements();
  ASSERT_EQ(tasks.size(), 2u);
  const forall::XmlElement& p = *tasks[1];
  std::vector<std::u16string> names;
  for (const auto& a : p.Attributes()) names.push_back(a.name());
  // The attributes as written, in writer order. Both forms of the form hash are included, and Kind
  // comes last.
  EXPECT_EQ(names, (std::vector<std::u16string>{u"Name", u"FormHash", u"FormE64Hash", u"FormE64", u"IconE64",
                                                 u"FormScript", u"RunScript", u"HelpContext", u"Path", u"Types",
                                                 u"ACats", u"ShInTray", u"Kind"}));
  EXPECT_EQ(p.GetAttr(u"FormE64"), u"AQID");
  EXPECT_EQ(p.GetIntAttr(u"FormHash"), 11);  // ((1 * 2) + 2) * 2 + 3
  // FormE64Hash is StringHash of the Base64 text, not of the raw bytes.
  EXPECT_EQ(p.GetIntAttr(u"FormE64Hash"), forall::StringHash("AQID"));
  // ShInTray is written as int32 0 rather than as a boolean.
  EXPECT_TRUE(*p.FindAttr(u"ShInTray") == rtl::Variant(int32_t(0)));
  EXPECT_EQ(p.GetAttr(u"Kind"), u"SysLevel");
  EXPECT_EQ(p.ChildCount(), 0u);
  // Lookup's Funcs child survives the rewrite.
  EXPECT_NE(tasks[0]->FindChild(u"Funcs"), nullptr);
  EXPECT_EQ(doc.DocumentElement()->GetAttr(u"Version"), u"1.9.0");
}

TEST_F(PluginFiles, EmptyFormAndMiddleLevelWithoutFunctions) {
  TDsStruct set;
  TDsRoot* p = set.NewPlugin();
  p->SetName("P");
  TDsNode* t = p->NewPattern();
  t->SetName("T");
  t->SetKind(dsMiddleLevel);
  // SaveToXml builds the document in memory without touching the folder.
  forall::XmlDocument doc = p->SaveToXml();
  const forall::XmlElement* task = doc.DocumentElement()->FindChild(u"ActionsDefs")->FindChild(u"Task");
  ASSERT_NE(task, nullptr);
  // An empty form still writes FormE64 as "" and both hashes as 0.
  EXPECT_TRUE(*task->FindAttr(u"FormE64") == rtl::Variant(u""));
  EXPECT_TRUE(*task->FindAttr(u"FormHash") == rtl::Variant(int32_t(0)));
  EXPECT_TRUE(*task->FindAttr(u"FormE64Hash") == rtl::Variant(int32_t(0)));
  // A middle-level pattern with no functions writes no Funcs child.
  EXPECT_EQ(task->FindChild(u"Funcs"), nullptr);
  EXPECT_EQ(task->GetAttr(u"Kind"), u"MiddleLevel");
}

TEST_F(PluginFiles, RenameDeletesTheFileOfTheLoadedName) {
  {
    TDsStruct set;
    TDsAT root;
    BuildSample(set, root);
    set.SaveAll(root, Dir());
  }
  Loaded l(Dir());
  TDsRoot* net = l.Find("Net");
  net->SetName("Web");
  net->SetModified(true);
  l.set.SaveAll(l.root, Dir());
  // Saving under the new name deletes the file of PreviousName, then PreviousName takes the saved
  // name.
  EXPECT_FALSE(Exists("Net.cvpm"));
  EXPECT_TRUE(Exists("Web.cvpm"));
  EXPECT_EQ(net->PreviousName(), "Web");

  // Twice before one save: the file of the name it was saved under goes, no
  // intermediate name is ever written.
  net->SetName("Tmp");
  // Only the name at save time counts, so the file is rewritten as Net.cvpm.
  net->SetName("Net");
  net->SetModified(true);
  l.set.SaveAll(l.root, Dir());
  EXPECT_FALSE(Exists("Web.cvpm"));
  EXPECT_FALSE(Exists("Tmp.cvpm"));
  Loaded again(Dir());
  // Reloading shows that the round trip through other names kept every pattern.
  EXPECT_EQ(Shape(again.plugins), "Files(Copy),Net(Ping,NetLib,Base)");
}

TEST_F(PluginFiles, SwappedNamesLoseNothing) {
  {
    TDsStruct set;
    TDsAT root;
    root.SetName(kActionsTreeRootName);
    for (const char* n : {"A", "B"}) {
      TDsRoot* p = set.NewPlugin();
      p->SetName(n);
      p->NewPattern()->SetName(std::string("P") + n);
      p->SetModified(true);
    }
    set.SaveAll(root, Dir());
  }
  Loaded l(Dir());
  // As the name edits allow it: through a free name.
  std::string message;
  TDsRoot* a = l.Find("A");
  TDsRoot* b = l.Find("B");
  // CheckPluginName passes only when no other plug-in holds the name, so a swap must go through
  // the free name C.
  ASSERT_TRUE(l.set.CheckPluginName("C", a, message));
  a->SetName("C");
  ASSERT_TRUE(l.set.CheckPluginName("A", b, message));
  b->SetName("A");
  ASSERT_TRUE(l.set.CheckPluginName("B", a, message));
  a->SetName("B");
  a->SetModified(true);
  b->SetModified(true);
  l.set.SaveAll(l.root, Dir());

  // C was never the name at a save, so no file was written for it.
  EXPECT_FALSE(Exists("C.cvpm"));
  Loaded after(Dir());
  // Each new file name was the other plug-in's old file. Removing previous-name files must not
  // delete a file written in the same save.
  EXPECT_EQ(Shape(after.plugins), "A(PB),B(PA)");
}

TEST_F(PluginFiles, UnreadableFilesAreReportedKeptAndNeverOverwritten) {
  {
    TDsStruct set;
    TDsAT root;
    BuildSample(set, root);
    set.SaveAll(root, Dir());
  }
  const std::string bad = "<TaskPlugin Version=\"1.9.0\"";  // cut short
  const std::string other = "<Something/>";
  WriteBytes(File("Bad.cvpm"), bad);
  WriteBytes(File("Other.cvpm"), other);
  // The zero-length file produces no problem message, since only two are expected.
  WriteBytes(File("Empty.cvpm"), "");

  Loaded l(Dir());
  ASSERT_EQ(l.problems.size(), 2u);
  EXPECT_NE(l.problems[0].find("Bad.cvpm"), std::string::npos) << l.problems[0];
  EXPECT_NE(l.problems[1].find("Other.cvpm"), std::string::npos) << l.problems[1];
  // The load went on past them, the actions tree included.
  EXPECT_EQ(Shape(l.plugins), "Files(Copy),Net(Ping,NetLib,Base)");
  EXPECT_EQ(ModelShape(l.root), "Net(Tools),Files");
  // An unreadable file still yields a plug-in, with its LoadError set and no patterns, so its name
  // stays taken.
  ASSERT_NE(l.Find("Bad"), nullptr);
  EXPECT_FALSE(l.Find("Bad")->LoadError().empty());
  EXPECT_EQ(l.Find("Bad")->Count(), 0);

  // Their names stay taken, so no new plug-in is saved over them.
  std::string message;
  TDsRoot* fresh = l.set.NewPlugin();
  // Other.cvpm's name is refused too, although that file is not a plug-in document.
  EXPECT_FALSE(l.set.CheckPluginName("Other", fresh, message));
  EXPECT_EQ(message, "Plugin name must be unique");

  MarkAll(l.set, l.root);
  l.Find("Bad")->SetModified(true);  // even when marked
  std::vector<std::string> notes = l.set.SaveAll(l.root, Dir());
  // One note per unreadable plug-in, with Bad.cvpm first, while every file on disk keeps its
  // bytes.
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_NE(notes[0].find("Bad.cvpm"), std::string::npos) << notes[0];
  EXPECT_EQ(Bytes(File("Bad.cvpm")), bad);
  EXPECT_EQ(Bytes(File("Other.cvpm")), other);
  EXPECT_EQ(Bytes(File("Empty.cvpm")), "");
  // The readable plug-ins are still written.
  EXPECT_TRUE(Exists("Net.cvpm"));
}

TEST_F(PluginFiles, UnreadableActionsTreeFileIsKept) {
  {
    TDsStruct set;
    TDsAT root;
    BuildSample(set, root);
    set.SaveAll(root, Dir());
  }
  // The first 40 bytes of a valid tree file, a cut-short document.
  const std::string broken = Bytes(File("AT.cvpma")).substr(0, 40);
  WriteBytes(File("AT.cvpma"), broken);
  Loaded l(Dir());
  ASSERT_EQ(l.problems.size(), 1u);
  EXPECT_NE(l.problems[0].find("AT.cvpma"), std::string::npos);
  // The tree stays empty while the plug-ins load as usual.
  EXPECT_EQ(l.root.Count(), 0);
  EXPECT_EQ(Shape(l.plugins), "Files(Copy),Net(Ping,NetLib,Base)");

  l.root.NewChild()->SetName("New");
  MarkAll(l.set, l.root);
  // Removing Net.cvpm means its return after the save proves the plug-ins were saved despite the
  // kept tree file.
  fs::remove(dir_ / "Net.cvpm");
  std::vector<std::string> notes = l.set.SaveAll(l.root, Dir());
  // The single note is for AT.cvpma. The new node is not written over the broken file.
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(Bytes(File("AT.cvpma")), broken);
  EXPECT_TRUE(Exists("Net.cvpm"));  // the plug-ins are written all the same
}

TEST_F(PluginFiles, WriteErrorsKeepTheFlagsOfWhatWasNotWritten) {
  TDsStruct set;
  TDsAT root;
  root.SetName(kActionsTreeRootName);
  for (const char* n : {"A", "B"}) {
    TDsRoot* p = set.NewPlugin();
    p->SetName(n);
    p->NewPattern()->SetName(std::string("P") + n);
    // Only patterns are marked. Each plug-in reports Modified through its pattern.
    p->Pattern(0)->SetModified(true);
  }
  root.NewChild()->SetModified(true);
  // A folder named B.cvpm makes B's write fail after A's has succeeded.
  fs::create_directories(dir_ / "B.cvpm");  // B's file cannot replace a folder

  // The save stops at B: A is written and unmarked, while B, its pattern and the set stay marked.
  // AT.cvpma is not written and the root stays marked, so the tree is saved after the plug-ins.
  EXPECT_THROW(set.SaveAll(root, Dir()), rtl::Exception);
  EXPECT_TRUE(Exists("A.cvpm"));
  EXPECT_FALSE(set.Plugin(0)->Modified());
  EXPECT_TRUE(set.Plugin(1)->Modified());
  EXPECT_TRUE(set.Plugin(1)->Pattern(0)->Modified());
  EXPECT_TRUE(set.Modified());
  EXPECT_FALSE(Exists("AT.cvpma"));
  EXPECT_TRUE(root.Modified());

  // A missing folder: nothing is written, nothing is marked saved.
  set.Plugin(0)->SetModified(true);
  // The missing folder fails before A is written, so no flag is cleared.
  EXPECT_THROW(set.SaveAll(root, Path("missing")), rtl::Exception);
  EXPECT_TRUE(set.Plugin(0)->Modified());
  EXPECT_TRUE(set.Plugin(1)->Pattern(0)->Modified());
}

TEST_F(PluginFiles, PluginsOfOneNameAreRefusedBeforeAnythingIsWritten) {
  TDsStruct set;
  TDsAT root;
  for (int i = 0; i < 2; ++i) {
    TDsRoot* p = set.NewPlugin();
    p->SetName("Same");
    p->NewPattern()->SetName("T" + std::to_string(i));
    p->SetModified(true);
  }
  // Two plug-ins with one name are refused before any file is written.
  EXPECT_THROW(set.SaveAll(root, Dir()), rtl::Exception);
  EXPECT_TRUE(fs::is_empty(dir_));

  // A name that points outside the folder is refused in the same way, still before any write.
  set.Plugin(1)->SetName("../escape");
  EXPECT_THROW(set.SaveAll(root, Dir()), rtl::Exception);
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(PluginFiles, SaveWithNothingModifiedStillWritesTheTree) {
  TDsStruct set;
  TDsAT root;
  BuildSample(set, root);
  set.SaveAll(root, Dir());
  fs::remove(dir_ / "Net.cvpm");
  fs::remove(dir_ / "AT.cvpma");
  // Unmodified plug-ins are not rewritten, but the tree file is written on every save.
  EXPECT_TRUE(set.SaveAll(root, Dir()).empty());
  EXPECT_FALSE(Exists("Net.cvpm"));
  EXPECT_TRUE(Exists("AT.cvpma"));
}

TEST_F(PluginFiles, ActionsTreeReadingRules) {
  // The second top-level Net is dropped along with Lost. The top-level Tools is dropped too, since
  // a Tools node already exists. The Other element is ignored. IconE64 and LanguagesE64 are
  // Base64-decoded, while Icon and Languages are taken as written.
  WriteBytes(File("AT.cvpma"),
             "<?xml version=\"1.0\"?>"
             "<TaskAT Version=\"1.9.0\"><ActionsTree>"
             "<ActionNode Name=\"Net\" IconE64=\"AQI=\">"
             "<ActionNode Name=\"Tools\" Icon=\"xyz\"><Languages German=\"Werkzeuge\"/></ActionNode></ActionNode>"
             "<ActionNode Name=\"Net\" IconE64=\"\"><ActionNode Name=\"Lost\"/></ActionNode>"
             "<ActionNode Name=\"Tools\"/>"
             "<Other Name=\"Ignored\"/>"
             "<ActionNode Name=\"Files\"><LanguagesE64 German=\"RGF0ZWllbg==\"/></ActionNode>"
             "</ActionsTree></TaskAT>");
  Loaded l(Dir());
  ASSERT_TRUE(l.problems.empty());
  EXPECT_EQ(ModelShape(l.root), "Net(Tools),Files");
  EXPECT_EQ(Shape(l.atNode), "Net(Tools),Files");
  EXPECT_EQ(l.root.Child(0)->Icon(), "\x01\x02");
  EXPECT_EQ(l.root.Child(0)->Child(0)->Icon(), "xyz");
  EXPECT_EQ(l.root.Child(0)->Child(0)->Names().NameIn("German"), "Werkzeuge");
  EXPECT_EQ(l.root.Child(1)->Names().NameIn("German"), "Dateien");
  // Dropping nodes while reading does not mark the tree modified.
  EXPECT_FALSE(l.root.Modified());

  // A node that happens to carry the root's name is written like any other.
  TDsAT* odd = l.root.NewChild();
  // This node has the root's own name, yet it is saved and read back as an ordinary child.
  odd->SetName(kActionsTreeRootName);
  odd->SetIcon("i");
  odd->NewChild()->SetName("Inner");
  l.set.SaveAll(l.root, Dir());
  Loaded again(Dir());
  EXPECT_EQ(ModelShape(again.root), "Net(Tools),Files,Action nodes(Inner)");
  EXPECT_EQ(again.root.Child(2)->Icon(), "i");
  // Tools, read from the plain Icon attribute, keeps its icon through the rewrite.
  EXPECT_EQ(again.root.Child(0)->Child(0)->Icon(), "xyz");
}

TEST_F(PluginFiles, EmptyOrMissingFolderLoadsNothing) {
  // An empty folder and a missing one both load no plug-ins and report no problem.
  Loaded l(Dir());
  EXPECT_TRUE(l.problems.empty());
  EXPECT_EQ(l.set.Count(), 0);
  Loaded missing(Path("nope"));
  EXPECT_TRUE(missing.problems.empty());
  EXPECT_EQ(missing.set.Count(), 0);
}

TEST_F(PluginFiles, TheFolderListsRegularPluginFilesAndLinksToThem) {
  // The entry's own type decides where the file system gives it; a link is
  // followed to what it names.
  rtl::WriteFileAtomic(File("a.cvpm"), "x");
  fs::create_directory(dir_ / "elsewhere");
  rtl::WriteFileAtomic(Path("elsewhere/target"), "x");
  fs::create_symlink(dir_ / "elsewhere" / "target", dir_ / "b.cvpm");
  fs::create_directory(dir_ / "c.cvpm");
  fs::create_symlink(dir_ / "missing", dir_ / "d.cvpm");
  fs::create_directory_symlink(dir_ / "elsewhere", dir_ / "e.cvpm");
  rtl::WriteFileAtomic(File("f.txt"), "x");
  rtl::WriteFileAtomic(File(".cvpm"), "x");
  // Only a, a regular file, and b, a link to one, are listed, without the extension. The folder c,
  // the dangling link d, the link to a folder e, f.txt and the name with only the extension are
  // all left out.
  EXPECT_EQ(ListPluginFiles(Dir()), (std::vector<std::string>{"a", "b"}));
}

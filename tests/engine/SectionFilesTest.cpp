/*
 * Checks how section files (.cvsc XML) are loaded with LoadAll and written with SaveSection. Round
 * trips cover tasks, statements, triggers, schedules, passwords and embedded compiled code. File
 * handling covers .cvsc_ backups, the .cvsc.kept/.keptN copies that keep damaged bytes, upgrades
 * of older format versions, and refusals to write a section that was read incompletely, read
 * without a registry, or from a newer version. Each test gets the fixture registry and a fake
 * clock, and compiler hooks and task services start empty, so compiling and logging happen only
 * where a test installs a lambda. NormalizeOldCron, CompareVersions and the name mappings are also
 * tested directly.
 */
#include "engine/SectionFiles.h"
#include "engine/SectionUpgrade.h"

#include "SectionFixtures.h"
#include "ScopedEnv.h"
#include "TempDirTest.h"
#include "platform/Registry.h"
#include "forall/ProductInfo.h"
#include "forall/Utf8Conv.h"
#include "rtl/AtomicFile.h"
#include "rtl/Clock.h"
#include "rtl/SysUtils.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

using namespace engine;
using namespace fixtures;
namespace fs = std::filesystem;

namespace {

class SectionFilesTest : public TempDirTest {
 protected:
  // The base SetUp runs first. options_ holds raw pointers to registry_ and clock_, which live
  // exactly as long as the fixture. The hooks are cleared so that a CompileAll lambda capturing
  // one test's locals by reference cannot run in the next test.
  void SetUp() override {
    TempDirTest::SetUp();
    registry_ = FixtureRegistry();
    options_.registry = registry_.get();
    options_.clock = &clock_;
    SectionCompilerHooks() = {};
    Services() = {};  // no task logs or last-run store outside the test's folder
  }
  void TearDown() override {
    SectionCompilerHooks() = {};
    // Default services are put back, not empty ones, so other suites see normal task logging.
    Services() = DefaultTaskServices();
    TempDirTest::TearDown();
  }
  // The temp folder as a wide path, the form LoadAll and SaveSection take.
  WideString Dir() const { return WidePath(""); }
  bool Has(const std::string& name) const { return fs::exists(dir_ / name); }
  // Empty section, task name and hash mean no filter. Non-empty values narrow what is read, and a
  // hash filter also keeps an old file from being written back (see
  // OldFileIsWrittenBackOnlyWhenEveryTaskCompiles).
  void Load(TcvqSectionList& list, const WideString& section = {}, const WideString& taskName = {},
            const AnsiString& hash = {}) {
    LoadAll(list, Dir(), options_, section, taskName, hash);
  }
  // A read failure is recorded with EXPECT, and the document is returned as it stands, so the test
  // still runs its later checks.
  forall::XmlDocument Read(const std::string& name) {
    forall::XmlDocument doc;
    EXPECT_TRUE(forall::LoadXmlDocument(doc, WidePath(name), clock_));
    return doc;
  }
  // A one-task file of a version with one action.
  void OneActionFile(const std::string& file, const char16_t* version, const char16_t* action,
                     const char16_t* plugin, std::initializer_list<Field> inputs) {
    // A version of nullptr writes a current-version file. The action always gets number 1, under a
    // task named T in section S.
    forall::XmlDocument doc = SectionDoc(version, u"S");
    forall::XmlElement& t = AddTask(doc, {{u"Name", rtl::Variant(u"T")}});
    AddAction(t, action, plugin, 1, inputs);
    Save(doc, Path(file));
  }
  const TcvqAction& FirstAction(const TcvqSectionList& list) {
    // Assumes the first child of the first task's root is an action statement.
    return *list.Section(0)->Task(0)->Root().Child(0)->Action();
  }

  std::unique_ptr<TActionRegistry> registry_;
  SectionFileOptions options_;
  rtl::FakeClock clock_;
};

WideString InputText(const TcvqAction& a, const char16_t* name) {
  int at = a.InputIndex(name);
  // Returns "<absent>" for a missing input, so expectations can tell a dropped input from an empty
  // value.
  return at < 0 ? u"<absent>" : a.InputValues.Get(at).ToWide();
}

// A section with one task of every statement kind.
TcvqSection& BuildSection(TcvqSectionList& list, const TActionRegistry& reg) {
  TcvqSection& s = list.AddSection(true);
  s.Name = u"Daily";
  TcvqTask& t = s.AddTask(true);
  t.SetName(u"Backup");
  t.RunType = rtByEvent;
  t.Trigger.RunByEvent = reFileSystem;
  t.Trigger.Folder = u"/tmp/watch";
  // The value 3 is written as the text "FolderFiles", as checked at 564.
  t.Trigger.FileSystemPrms = 3;
  t.Trigger.FileCr = true;
  t.Trigger.Subfolders = true;
  t.Trigger.CheckFileAccess = true;
  t.Description = u"quotes ' and \" kept";
  t.StrVals = {u"one", u"two"};
  // The Else is added as the If's following sibling. On load, the If gets UseElse and the Else
  // points back to it (592–593).
  TcvqStatement& ifs = t.Root().AddChild();
  ifs.SetKind(skIf);
  ifs.IfParams()->Left = u"[Ping1.Time]";
  ifs.IfParams()->Sign = u">";
  ifs.IfParams()->What = rtl::Variant(u"3");
  TcvqStatement& ping = ifs.AddChild();
  ping.SetIsAction(true);
  ping.Action()->AssignFromNode(*reg.FindAction("Ping"));
  ping.Action()->Num = 1;
  ping.Action()->SetParam(u"Host", u"STRING", rtl::Variant(u"example.org"));
  ping.Checked = true;
  ping.Descr = u"ping it";
  TcvqStatement& els = t.Root().AddChild();
  els.SetKind(skElse);
  TcvqStatement& loop = els.AddChild();
  loop.SetKind(skTextLoop);
  loop.TextLoopParams()->LoopNum = 1;
  loop.TextLoopParams()->LoopText = u"a,b";
  loop.TextLoopParams()->LoopSepar = u",";
  TcvqStatement& wh = t.Root().AddChild();
  wh.SetKind(skWhile);
  wh.WhileParams()->Left = u"{Counter}";
  wh.WhileParams()->Sign = u"<";
  wh.WhileParams()->What = rtl::Variant(u"10");
  TcvqTask& t2 = s.AddTask(true);
  t2.SetName(u"Timed");
  t2.RunType = rtByTime;
  t2.Schedule.Lines = {{"0 12 * * 1 *", 1}, {"30 8 * * * *", 0x85}};
  t2.SetLastRun(1);
  return s;
}

}  // namespace

TEST_F(SectionFilesTest, CurrentFileRoundTrips) {
  TcvqSectionList list;
  TcvqSection& s = BuildSection(list, *registry_);
  // Saving a new section resets its state to csUnchanged.
  ASSERT_TRUE(SaveSection(list, Dir(), s, false, options_));
  EXPECT_EQ(s.State(), csUnchanged);
  ASSERT_TRUE(Has("Daily.cvsc"));

  forall::XmlDocument doc = Read("Daily.cvsc");
  forall::XmlElement& root = *doc.DocumentElement();
  EXPECT_EQ(root.GetAttr(u"Version"), rtl::AnsiToWide(forall::TaskFileVersion));
  forall::XmlElement& task = *root.ChildElements()[0];
  std::vector<WideString> names;
  // Attribute names are collected in document order and compared as a whole list, so the writer's
  // attribute order is checked, not just their presence.
  for (const auto& a : task.Attributes()) names.push_back(a.name());
  std::vector<WideString> expected = {
      u"Name", u"GUID", u"Enabled", u"OnlyOneThread", u"DontRunAtHolid", u"NeedOleInit", u"RunInDifProc",
      u"RunCurrDesktop", u"RunAsUser", u"UserName", u"UserPassword", u"UserDomain", u"UserLoadProfile",
      u"Description", u"Environment", u"DetailedLog", u"SelectActions", u"DoNotLog", u"DoNotPopup", u"Version",
      u"Priority", u"RunType", u"RunByEvent", u"Method", u"Folder", u"FolderMonitorTime", u"Filenames",
      u"Subfolders", u"FileSystemPrms", u"FileCr", u"FileWait", u"FileCh", u"FileDel", u"FileWaitTime",
      u"FileWaitType", u"CheckFileAccess", u"AskVars", u"RemeberVarsVals"};
  EXPECT_EQ(names, expected);
  EXPECT_EQ(task.GetAttr(u"FileSystemPrms"), u"FolderFiles");
  EXPECT_EQ(task.GetAttr(u"Subfolders"), u"Check");
  std::vector<WideString> children;
  for (auto* c : task.ChildElements()) children.push_back(c->Name());
  // The StrVals element comes before the three top-level statements.
  EXPECT_EQ(children, (std::vector<WideString>{u"StrVals", u"Statement", u"Statement", u"Statement"}));

  TcvqSectionList loaded;
  Load(loaded);
  ASSERT_EQ(loaded.Count(), 1);
  TcvqSection& ls = *loaded.Section(0);
  EXPECT_EQ(ls.Name, u"Daily");
  ASSERT_EQ(ls.TaskCount(), 2);
  TcvqTask& lt = *ls.Task(0);
  EXPECT_EQ(lt.Guid(), s.Task(0)->Guid());
  // The display name joins the section and task names with "--".
  EXPECT_EQ(lt.DisplayName, u"Daily--Backup");
  EXPECT_EQ(lt.Description, u"quotes ' and \" kept");
  EXPECT_EQ(lt.Trigger.RunByEvent, reFileSystem);
  EXPECT_EQ(lt.Trigger.Folder, u"/tmp/watch");
  EXPECT_EQ(lt.Trigger.FileSystemPrms, 3);
  EXPECT_TRUE(lt.Trigger.FileCr);
  EXPECT_FALSE(lt.Trigger.FileDel);
  EXPECT_TRUE(lt.Trigger.Subfolders);
  EXPECT_EQ(lt.Trigger.FolderMonitorTime, 60) << "a stored 0 reads as 60";
  EXPECT_EQ(lt.StrVals, (std::vector<WideString>{u"one", u"two"}));
  ASSERT_EQ(lt.Root().ChildCount(), 3);
  const TcvqStatement& ifs = *lt.Root().Child(0);
  ASSERT_EQ(ifs.Kind(), skIf);
  EXPECT_EQ(ifs.IfParams()->Left, u"[Ping1.Time]");
  EXPECT_TRUE(ifs.IfParams()->UseElse) << "the Else behind it sets UseElse";
  EXPECT_EQ(lt.Root().Child(1)->ElseParams()->IfStatement, &ifs);
  const TcvqAction& ping = *ifs.Child(0)->Action();
  EXPECT_EQ(ping.Name, "Ping");
  EXPECT_EQ(ping.RunScript, registry_->FindAction("Ping")->RunScript);
  EXPECT_EQ(InputText(ping, u"Host"), u"example.org");
  // Input 1 was never set here. Its value 4 comes through AssignFromNode from the fixture
  // registry's Ping and survives the round trip.
  EXPECT_EQ(ping.InputValues.Get(1), rtl::Variant(int32_t(4)));
  EXPECT_EQ(ping.ResultNames, (std::vector<WideString>{u"Success", u"Time", u"Reply"}));
  EXPECT_EQ(ifs.Child(0)->Descr, u"ping it");
  EXPECT_TRUE(ifs.Child(0)->Checked);
  const TcvqStatement& loop = *lt.Root().Child(1)->Child(0);
  EXPECT_EQ(loop.TextLoopParams()->LoopText, u"a,b");
  EXPECT_EQ(lt.Root().Child(2)->WhileParams()->What.ToWide(), u"10");
  TcvqTask& timed = *ls.Task(1);
  ASSERT_EQ(timed.Schedule.Lines.size(), 2u);
  EXPECT_EQ(timed.Schedule.Lines[0].Cron, "0 12 * * 1 *");
  EXPECT_EQ(timed.Schedule.Lines[1].Simple, 5) << "the low 7 bits are stored";
}

// A has both a file and a backup, so the backup is deleted. B has only a backup, so the backup is
// renamed to B.cvsc and loaded.
TEST_F(SectionFilesTest, BackupTwinIsDroppedAndLoneBackupIsRenamed) {
  Save(SectionDoc(nullptr, u"A"), Path("A.cvsc"));
  Save(SectionDoc(nullptr, u"A-old"), Path("A.cvsc_"));
  Save(SectionDoc(nullptr, u"B"), Path("B.cvsc_"));
  TcvqSectionList list;
  Load(list);
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Section(0)->Name, u"A");
  EXPECT_EQ(list.Section(1)->Name, u"B");
  EXPECT_FALSE(Has("A.cvsc_"));
  EXPECT_TRUE(Has("B.cvsc"));
  EXPECT_FALSE(Has("B.cvsc_"));
}

TEST_F(SectionFilesTest, DamagedFileLoadsFromItsBackupAndKeepsIt) {
  const std::string damaged = "< binary-xml >\x01garbage";
  { std::ofstream(Path("A.cvsc")) << damaged; }
  Save(SectionDoc(nullptr, u"A"), Path("A.cvsc_"));
  // The backup's bytes are captured so the check at 642 can show that the backup is still
  // untouched after the save.
  const std::string intact = rtl::ReadFileBytes(Path("A.cvsc_"));
  TcvqSectionList list;
  std::vector<WideString> problems = LoadAll(list, Dir(), options_);
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.Section(0)->Name, u"A");
  EXPECT_TRUE(Has("A.cvsc_")) << "the only whole copy stays";
  ASSERT_EQ(problems.size(), 1u);
  // The problem text names the damaged file.
  EXPECT_NE(problems[0].find(u"A.cvsc is damaged"), WideString::npos) << rtl::WideToAnsi(problems[0]);

  // Saving the section read from the backup never puts the damaged file in
  // the backup's place; the damaged bytes are kept aside.
  list.Section(0)->AddTask(true).SetName(u"t");
  ASSERT_TRUE(SaveSection(list, Dir(), *list.Section(0), false, options_));
  EXPECT_EQ(rtl::ReadFileBytes(Path("A.cvsc_")), intact);
  EXPECT_EQ(rtl::ReadFileBytes(Path("A.cvsc.kept")), damaged);
  EXPECT_EQ(Read("A.cvsc").DocumentElement()->ChildCount(), 1u);
}

// Nothing loads from the damaged A.cvsc, so a fresh section named A was not read from that file.
TEST_F(SectionFilesTest, NewSectionNeverOverwritesAFileItWasNotReadFrom) {
  const std::string damaged = "not xml at all <";
  { std::ofstream(Path("A.cvsc")) << damaged; }
  TcvqSectionList list;
  std::vector<WideString> problems = LoadAll(list, Dir(), options_);
  EXPECT_EQ(list.Count(), 0);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find(u"A.cvsc"), WideString::npos);
  { std::ofstream(Path("A.cvsc.kept")) << "an older kept copy"; }
  TcvqSection& fresh = list.AddSection(true);
  fresh.Name = u"A";
  fresh.AddTask(true).SetName(u"t");
  ASSERT_TRUE(SaveSection(list, Dir(), fresh, false, options_));
  EXPECT_EQ(rtl::ReadFileBytes(Path("A.cvsc.kept1")), damaged);
  EXPECT_EQ(rtl::ReadFileBytes(Path("A.cvsc.kept")), "an older kept copy");
  EXPECT_EQ(Read("A.cvsc").DocumentElement()->ChildCount(), 1u);
}

// One.cvsc and Two.cvsc both claim section Same. The first keeps the name and the second takes its
// file's base name, Two. Other.cvsc does not parse and Wrong.cvsc has a foreign root element, so
// neither adds a section and the count is 2.
TEST_F(SectionFilesTest, SameSectionNameTwiceTakesTheBaseName) {
  Save(SectionDoc(nullptr, u"Same"), Path("One.cvsc"));
  Save(SectionDoc(nullptr, u"Same"), Path("Two.cvsc"));
  { std::ofstream(Path("Other.cvsc")) << "not xml at all <"; }
  Save(forall::XmlDocument::Create(u"Wrong"), Path("Wrong.cvsc"));
  TcvqSectionList list;
  Load(list);
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Section(0)->Name, u"Same");
  EXPECT_EQ(list.Section(1)->Name, u"Two");
}

// The section's FileName is Old but its Name is New. Saving removes Old.cvsc and its backup, turns
// the existing New.cvsc into New.cvsc_, writes the section to New.cvsc and updates FileName.
TEST_F(SectionFilesTest, RenamedSectionMovesFilesAndDropsOldBackup) {
  Save(SectionDoc(nullptr, u"Old"), Path("Old.cvsc"));
  Save(SectionDoc(nullptr, u"Old"), Path("Old.cvsc_"));
  Save(SectionDoc(nullptr, u"New"), Path("New.cvsc"));
  TcvqSectionList list;
  TcvqSection& s = list.AddSection(false);
  s.Name = u"New";
  s.FileName = u"Old";
  s.AddTask(true).SetName(u"t");
  // AddSection(false) makes a section that is not new, and the state is set explicitly so it is
  // saved as a change.
  s.ResetState(csChanged);
  ASSERT_TRUE(SaveSection(list, Dir(), s, false, options_));
  EXPECT_FALSE(Has("Old.cvsc"));
  EXPECT_FALSE(Has("Old.cvsc_"));
  EXPECT_TRUE(Has("New.cvsc_"));
  EXPECT_EQ(Read("New.cvsc_").DocumentElement()->ChildCount(), 0u) << "the previous New is the backup";
  EXPECT_EQ(Read("New.cvsc").DocumentElement()->ChildCount(), 1u);
  EXPECT_EQ(s.FileName, u"New");
}

TEST_F(SectionFilesTest, DeletionCases) {
  TcvqSectionList list;
  TcvqSection& fresh = list.AddSection(true);
  fresh.Name = u"Fresh";
  // A new section marked deleted has never had a file, so saving succeeds and writes nothing.
  fresh.SetState(csDeleted);
  EXPECT_TRUE(SaveSection(list, Dir(), fresh, false, options_));
  EXPECT_TRUE(fs::is_empty(dir_)) << "a new section deleted before saving touches no file";

  Save(SectionDoc(nullptr, u"Tasks"), Path("Tasks.cvsc"));
  Save(SectionDoc(nullptr, u"Tasks"), Path("Tasks.cvsc_"));
  // This existing section has no tasks. Saving it removes both its file and its backup.
  TcvqSection& tasks = list.AddSection(false);
  tasks.Name = tasks.FileName = u"Tasks";
  EXPECT_TRUE(SaveSection(list, Dir(), tasks, false, options_));
  EXPECT_FALSE(Has("Tasks.cvsc"));
  EXPECT_FALSE(Has("Tasks.cvsc_"));
}

TEST_F(SectionFilesTest, FailedWriteKeepsTheChangeState) {
  // The file cannot be moved to its backup (a folder in the backup's place
  // that cannot be removed), so it is never written over.
  Save(SectionDoc(nullptr, u"Busy"), Path("Busy.cvsc"));
  const std::string before = rtl::ReadFileBytes(Path("Busy.cvsc"));
  // A folder with content occupies the backup's name, so the current file cannot be moved aside.
  fs::create_directories(dir_ / "Busy.cvsc_" / "inside");
  TcvqSectionList list;
  TcvqSection& s = list.AddSection(false);
  s.Name = s.FileName = u"Busy";
  s.AddTask(true).SetName(u"t");
  EXPECT_FALSE(SaveSection(list, Dir(), s, false, options_));
  // The state stays csChanged after the failed save, so the change can be saved again later.
  EXPECT_EQ(s.State(), csChanged);
  EXPECT_EQ(rtl::ReadFileBytes(Path("Busy.cvsc")), before);
}

// File A holds section B; a new section A is saved (A's old bytes kept
// aside), then B is saved under its own name: the new A's file is not taken
// for B's old one.
TEST_F(SectionFilesTest, ASectionNamedAfterAnothersFileKeepsBoth) {
  // A.cvsc holds section B. After loading, B's FileName is A.
  forall::XmlDocument doc = SectionDoc(nullptr, u"B");
  AddTask(doc, {{u"Name", rtl::Variant(u"of B")}});
  Save(doc, Path("A.cvsc"));
  const std::string bBytes = rtl::ReadFileBytes(Path("A.cvsc"));
  TcvqSectionList list;
  Load(list);
  ASSERT_EQ(list.Count(), 1);
  TcvqSection& b = *list.Section(0);
  ASSERT_EQ(b.Name, u"B");
  TcvqSection& a = list.AddSection(true);
  a.Name = u"A";
  a.AddTask(true).SetName(u"of A");
  // Saving the new section A moves B's bytes from A.cvsc to A.cvsc.kept.
  ASSERT_TRUE(SaveSection(list, Dir(), a, false, options_));
  EXPECT_EQ(rtl::ReadFileBytes(Path("A.cvsc.kept")), bBytes);
  // Marking B's task changed makes B savable. A.cvsc now belongs to the new A, so B must not
  // rename it into B.cvsc_ or delete it. B is written to B.cvsc instead.
  b.Task(0)->SetState(csChanged);
  ASSERT_TRUE(SaveSection(list, Dir(), b, false, options_));
  ASSERT_TRUE(Has("A.cvsc"));
  EXPECT_EQ(Read("A.cvsc").DocumentElement()->GetAttr(u"SectionName"), u"A");
  EXPECT_EQ(Read("B.cvsc").DocumentElement()->GetAttr(u"SectionName"), u"B");
  EXPECT_FALSE(Has("B.cvsc_")) << "the new A's file did not become B's backup";
}

TEST_F(SectionFilesTest, DamagedFileWithNoFreeNameForItsCopyIsLeftAlone) {
  // The section's file is a directory that cannot be read.
  fs::create_directory(dir_ / "Busy.cvsc");
  TcvqSectionList list;
  TcvqSection& s = list.AddSection(false);
  s.Name = u"Busy";
  s.FileName = u"Busy";
  s.LoadedFromBackup = true;  // the file is not moved to the backup
  fs::create_directory(dir_ / "Busy.cvsc.kept");
  // .kept and .kept1 to .kept999 are all taken, so the 1000 candidate names give no free place for
  // the copy. The save fails and leaves the directory where it is.
  for (int n = 1; n < 1000; ++n) fs::create_directory(dir_ / ("Busy.cvsc.kept" + std::to_string(n)));
  s.AddTask(true).SetName(u"t");
  EXPECT_FALSE(SaveSection(list, Dir(), s, false, options_));
  EXPECT_EQ(s.State(), csChanged);
  EXPECT_TRUE(fs::is_directory(dir_ / "Busy.cvsc"));
}

TEST_F(SectionFilesTest, SectionReadWithoutRegistryIsNeverWrittenBack) {
  TcvqSectionList built;
  ASSERT_TRUE(SaveSection(built, Dir(), BuildSection(built, *registry_), false, options_));
  std::string before = rtl::ReadFileBytes(Path("Daily.cvsc"));
  TcvqSectionList list;
  // Without a registry, statements are not read (ChildCount 0). Writing this section back would
  // lose them, so SaveSection refuses and the state stays csChanged.
  options_.registry = nullptr;
  Load(list);
  ASSERT_EQ(list.Count(), 1);
  TcvqSection& s = *list.Section(0);
  EXPECT_EQ(s.Task(0)->Root().ChildCount(), 0);
  s.Task(0)->Description = u"edited";
  s.Task(0)->SetState(csChanged);
  EXPECT_FALSE(SaveSection(list, Dir(), s, false, options_));
  EXPECT_EQ(s.State(), csChanged);
  EXPECT_EQ(rtl::ReadFileBytes(Path("Daily.cvsc")), before);
}

TEST_F(SectionFilesTest, TaskFilters) {
  forall::XmlDocument doc = SectionDoc(nullptr, u"S");
  // The first task's name is empty and the two GUIDs differ only in their last two characters, so
  // each filter below picks exactly one task.
  AddTask(doc, {{u"Name", rtl::Variant(u"")}, {u"GUID", rtl::Variant(u"{11111111-2222-3333-4444-555555555555}")}});
  AddTask(doc, {{u"Name", rtl::Variant(u"Named")}, {u"GUID", rtl::Variant(u"{11111111-2222-3333-4444-5555555555AA}")}});
  Save(doc, Path("S.cvsc"));
  TcvqSectionList byName;
  // With section S, an empty task name and hash text "0", only the unnamed task is read.
  Load(byName, u"S", u"", "0");
  ASSERT_EQ(byName.Section(0)->TaskCount(), 1);
  EXPECT_EQ(byName.Section(0)->Task(0)->Name, u"");
  TcvqSectionList byHash;
  // The hash filter is the StringHash of the task's GUID text, written as decimal.
  int32_t hash = forall::StringHash("{11111111-2222-3333-4444-5555555555AA}");
  Load(byHash, u"", u"", rtl::IntToStr(hash));
  ASSERT_EQ(byHash.Section(0)->TaskCount(), 1);
  EXPECT_EQ(byHash.Section(0)->Task(0)->Name, u"Named");
  TcvqSectionList none;
  Load(none, u"Absent");
  EXPECT_EQ(none.Count(), 0);
}

// Only a few attributes are given, so most settings come from the loader's defaults, checked at
// 823–828.
TEST_F(SectionFilesTest, FileSystemEventAttributeForms) {
  forall::XmlDocument doc = SectionDoc(nullptr, u"S");
  AddTask(doc, {{u"Name", rtl::Variant(u"a")},
                {u"RunType", rtl::Variant(u"rtByEvent")},
                {u"RunByEvent", rtl::Variant(u"reFileSystem")},
                {u"FileSystemPrms", rtl::Variant(u"Folder")},
                {u"FileCr", rtl::Variant(int32_t(1))},
                {u"FileDel", rtl::Variant(int32_t(1))},
                {u"Subfolders", rtl::Variant(u"check")}});
  // An unknown RunType text loads as rtNever.
  AddTask(doc, {{u"Name", rtl::Variant(u"b")}, {u"RunType", rtl::Variant(u"rtSomeday")}});
  Save(doc, Path("S.cvsc"));
  TcvqSectionList list;
  Load(list);
  const TcvqTask& a = *list.Section(0)->Task(0);
  EXPECT_EQ(a.Trigger.FileSystemPrms, 1);
  EXPECT_FALSE(a.Trigger.FileCr);
  EXPECT_FALSE(a.Trigger.FileDel);
  EXPECT_FALSE(a.Trigger.Subfolders);
  EXPECT_EQ(a.Trigger.Method, 1);
  EXPECT_EQ(a.Trigger.FileWaitTime, 10000);
  EXPECT_TRUE(a.DontRunAtHolid);
  EXPECT_EQ(a.Priority, 3);
  EXPECT_TRUE(a.UserLoadProfile);
  EXPECT_FALSE(a.Guid().IsZero()) << "a task without GUID gets a fresh one";
  EXPECT_EQ(list.Section(0)->Task(1)->RunType, rtNever);
}

TEST_F(SectionFilesTest, UnknownActionIsLoggedAndKeptWithoutInputs) {
  std::vector<WideString> log;
  // The log service is replaced so the load's log line for the unknown action can be captured.
  Services().AppendTaskLog = [&](const TcvqTask&, const WideString& line) { log.push_back(line); };
  // No action type Vanished exists in the registry. The action keeps its name but loses its script
  // and inputs.
  OneActionFile("S.cvsc", nullptr, u"Vanished", u"Gone", {{u"X", u"STRING", u"1"}});
  TcvqSectionList list;
  Load(list);
  const TcvqAction& a = FirstAction(list);
  EXPECT_EQ(a.Name, "Vanished");
  EXPECT_TRUE(a.RunScript.empty());
  EXPECT_TRUE(a.InputNames.empty());
  EXPECT_EQ(log, (std::vector<WideString>{u"Action.Vanished Load = Failed runscript loading in user app"}));
}

// ---- older versions -----------------------------------------------------------------------

TEST_F(SectionFilesTest, ParameterUpgradeByVersion) {
  // Each case writes one action of an old version and checks one input after loading. A 1.84
  // ScreenShot's INTEGER Left becomes STRING with its text kept. A 1.8 SendKey gets SendInto 2
  // when ProgName is set and 0 when it is empty, while 1.86 leaves SendInto empty. A 1.9 RunTask's
  // "Daily.Backup.Full" splits at the first dot into SectionName Daily and TaskName Backup.Full,
  // and without a dot SectionName is empty. The Stray input is dropped in every case.
  struct Case {
    const char16_t* version;
    const char16_t* action;
    const char16_t* plugin;
    std::initializer_list<Field> inputs;
    const char16_t* input;
    const char16_t* expectText;
    const char16_t* expectType;
  } cases[] = {
      {u"1.84", u"ScreenShot", u"Window", {{u"Left", u"INTEGER", u"10"}}, u"Left", u"10", u"STRING"},
      {u"1.8", u"SendKey", u"Processes", {{u"ProgName", u"STRING", u"notepad"}}, u"SendInto", u"2", u"INTEGER"},
      {u"1.8", u"SendKey", u"Processes", {{u"ProgName", u"STRING", u""}}, u"SendInto", u"0", u"INTEGER"},
      {u"1.86", u"SendKey", u"Processes", {{u"ProgName", u"STRING", u"notepad"}}, u"SendInto", u"", u"INTEGER"},
      {u"1.9", u"RunTask", u"System", {{u"TaskName", u"STRING", u"Daily.Backup.Full"}}, u"SectionName", u"Daily",
       u"STRING"},
      {u"1.9", u"RunTask", u"System", {{u"TaskName", u"STRING", u"Daily.Backup.Full"}}, u"TaskName",
       u"Backup.Full", u"STRING"},
      {u"1.9", u"RunTask", u"System", {{u"TaskName", u"STRING", u"Plain"}}, u"SectionName", u"", u"STRING"},
      {u"1.84", u"GetInfoCD", u"Drives", {{u"Drive", u"STRING", u"D:"}, {u"Stray", u"STRING", u"x"}}, u"Drive",
       u"D:", u"STRING"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(rtl::Utf16ToUtf8(std::u16string(c.version) + u" " + c.action + u"." + c.input));
    OneActionFile("S.cvsc", c.version, c.action, c.plugin, c.inputs);
    TcvqSectionList list;
    // changeFiles is off, so the upgraded section is not written back and each case reads the file
    // exactly as it was written.
    options_.changeFiles = false;
    Load(list);
    ASSERT_EQ(list.Count(), 1);
    const TcvqAction& a = FirstAction(list);
    EXPECT_FALSE(a.RunScript.empty());
    EXPECT_EQ(InputText(a, c.input), c.expectText);
    int at = a.InputIndex(c.input);
    ASSERT_GE(at, 0);
    EXPECT_EQ(a.InputTypes[size_t(at)], c.expectType);
    EXPECT_EQ(a.InputIndex(u"Stray"), -1);
    // The file is removed so the next case's Load sees only its own file.
    fs::remove(dir_ / "S.cvsc");
  }
}

TEST_F(SectionFilesTest, ScreenShotOf185KeepsItsStoredForm) {
  // The 1.84 rows do not apply: the stored text merges into the type's STRING input.
  OneActionFile("S.cvsc", u"1.85", u"ScreenShot", u"Window", {{u"Left", u"INTEGER", u"10"}});
  TcvqSectionList list;
  options_.changeFiles = false;
  Load(list);
  const TcvqAction& a = FirstAction(list);
  EXPECT_EQ(InputText(a, u"Left"), u"10");
  EXPECT_EQ(InputText(a, u"Right"), u"0") << "inputs missing from the file take the type's default";
}

// In a current-version file, the old action name GetInfoCD still maps to GetDriveInfo and its
// Drive input is kept.
TEST_F(SectionFilesTest, RenamedActionInACurrentFile) {
  OneActionFile("S.cvsc", nullptr, u"GetInfoCD", u"Drives", {{u"Drive", u"STRING", u"E:"}});
  TcvqSectionList list;
  Load(list);
  const TcvqAction& a = FirstAction(list);
  EXPECT_EQ(a.Name, "GetDriveInfo");
  EXPECT_EQ(InputText(a, u"Drive"), u"E:");
}

TEST_F(SectionFilesTest, Version12FileReadsOldScheduleAndActions) {
  forall::XmlDocument doc = SectionDoc(u"1.2", u"Old");
  forall::XmlElement& t = AddTask(doc, {{u"Name", rtl::Variant(u"cron")},
                                        {u"GUID", rtl::Variant(u"{11111111-2222-3333-4444-555555555555}")},
                                        {u"RunType", rtl::Variant(u"rtByTime")},
                                        {u"RunByTime", rtl::Variant(u"0 12 * * 1,3 0")}});
  AddAction(t, u"Ping", u"Network", 1, {{u"Host", u"STRING", u"h"}});
  // Any unknown child element of a 1.2 task becomes an empty action statement (925–926).
  t.AppendElement(u"Junk");
  Save(doc, Path("Old.cvsc"));
  TcvqSectionList list;
  options_.changeFiles = false;
  Load(list);
  const TcvqTask& task = *list.Section(0)->Task(0);
  ASSERT_EQ(task.Schedule.Lines.size(), 1u);
  EXPECT_EQ(task.Schedule.Lines[0].Cron, "0 12 * * 2,4 1");
  EXPECT_NE(task.Guid().ToText(), "{11111111-2222-3333-4444-555555555555}") << "1.2 files have no GUID";
  ASSERT_EQ(task.Root().ChildCount(), 2);
  EXPECT_EQ(task.Root().Child(0)->Action()->Name, "Ping");
  EXPECT_TRUE(task.Root().Child(1)->IsAction()) << "any other child is an empty action";
  EXPECT_TRUE(task.Root().Child(1)->Action()->Name.empty());
}

TEST_F(SectionFilesTest, Version10FileReadsDatesInTextForms) {
  forall::XmlDocument doc = SectionDoc(u"1.0", u"Old");
  AddTask(doc, {{u"Name", rtl::Variant(u"once")},
                {u"RunType", rtl::Variant(u"rtOnce")},
                {u"RunOnceDate", rtl::Variant(u"2005-03-04")},
                {u"RunOnceTime", rtl::Variant(u"13:45:00")}});
  Save(doc, Path("Old.cvsc"));
  TcvqSectionList list;
  options_.changeFiles = false;
  Load(list);
  const TcvqTask& task = *list.Section(0)->Task(0);
  // The 1.0 text forms "2005-03-04" and "13:45:00" are parsed into date and time values.
  EXPECT_DOUBLE_EQ(task.RunOnceDate, rtl::EncodeDate(2005, 3, 4));
  EXPECT_NEAR(task.RunOnceTime, rtl::EncodeTime(13, 45, 0, 0), 1e-9);
}

TEST_F(SectionFilesTest, OldOperandFormsOfConditions) {
  forall::XmlDocument doc = SectionDoc(u"1.5", u"Old");
  forall::XmlElement& t = AddTask(doc, {{u"Name", rtl::Variant(u"t")}});
  struct Form {
    Attrs attrs;
    const char16_t* left;
  };
  // Old IF operand forms become bracket text. ActionName Ping + ActionNum 2 + Param Result gives
  // "[Ping2.Result]", and Stat + Num + Param gives "[TextLoop3.LoopString]". A Stat of Other gives
  // an empty operand and Func Now gives "[Now]".
  const Form forms[] = {
      {{{u"ActionName", rtl::Variant(u"Ping")}, {u"ActionNum", rtl::Variant(u"2")}, {u"Param", rtl::Variant(u"Result")}},
       u"[Ping2.Result]"},
      {{{u"Stat", rtl::Variant(u"TextLoop")}, {u"Num", rtl::Variant(u"3")}, {u"Param", rtl::Variant(u"LoopString")}},
       u"[TextLoop3.LoopString]"},
      {{{u"Stat", rtl::Variant(u"Other")}}, u""},
      {{{u"Func", rtl::Variant(u"Now")}}, u"[Now]"},
  };
  for (const Form& f : forms) {
    forall::XmlElement& st = t.AppendElement(u"Statement");
    st.SetAttr(u"Kind", u"IF");
    SetAttrs(st, f.attrs);
  }
  Save(doc, Path("Old.cvsc"));
  TcvqSectionList list;
  options_.changeFiles = false;
  // These forms are all readable, so the load reports no problem.
  EXPECT_TRUE(LoadAll(list, Dir(), options_).empty());
  const TcvqStatement& root = list.Section(0)->Task(0)->Root();
  ASSERT_EQ(root.ChildCount(), int(std::size(forms)));
  for (size_t i = 0; i < std::size(forms); ++i) EXPECT_EQ(root.Child(int(i))->IfParams()->Left, forms[i].left);
}

TEST_F(SectionFilesTest, UnreadableStatementIsReportedAndTheSectionNeverWrittenBack) {
  // Compilation always succeeds, so the damaged statement alone keeps the file from being written
  // back.
  SectionCompilerHooks().CompileAll = [](TcvqSection&, const TActionRegistry*, const WideString&) { return true; };
  forall::XmlDocument doc = SectionDoc(u"1.84", u"Old");
  forall::XmlElement& t = AddTask(doc, {{u"Name", rtl::Variant(u"t")}});
  // An IF with no operand attributes and a nested action. Its Checked flag and its child are still
  // read (994–995).
  forall::XmlElement& bad = t.AppendElement(u"Statement");  // an IF with no usable operand
  SetAttrs(bad, {{u"Kind", rtl::Variant(u"IF")}, {u"Checked", rtl::Variant(true)}, {u"Sign", rtl::Variant(u"=")}});
  AddAction(bad, u"Ping", u"Network", 1, {{u"Host", u"STRING", u"inside"}});
  AddAction(t, u"Ping", u"Network", 2, {{u"Host", u"STRING", u"after"}});
  Save(doc, Path("Old.cvsc"));
  const std::string before = rtl::ReadFileBytes(Path("Old.cvsc"));

  TcvqSectionList list;
  std::vector<WideString> problems = LoadAll(list, Dir(), options_);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find(u"Old.cvsc"), WideString::npos);
  EXPECT_NE(problems[0].find(u"Error while statement read"), WideString::npos) << rtl::WideToAnsi(problems[0]);
  EXPECT_EQ(rtl::ReadFileBytes(Path("Old.cvsc")), before) << "an incomplete section is not written back";
  EXPECT_FALSE(Has("Old.cvsc_"));

  const TcvqStatement& root = list.Section(0)->Task(0)->Root();
  ASSERT_EQ(root.ChildCount(), 2) << "the statements after it are read";
  EXPECT_TRUE(root.Child(0)->Checked);
  EXPECT_EQ(root.Child(0)->ChildCount(), 1);
  EXPECT_EQ(InputText(*root.Child(1)->Action(), u"Host"), u"after");
  TcvqSection& s = *list.Section(0);
  s.SetState(csChanged);
  // The section is incomplete, so a later explicit save is refused as well and the file keeps its
  // bytes.
  EXPECT_FALSE(SaveSection(list, Dir(), s, false, options_));
  EXPECT_EQ(rtl::ReadFileBytes(Path("Old.cvsc")), before);
}

// Section Named is read from File.cvsc. The upgrade writes Named.cvsc at the current version,
// keeps the old bytes as Named.cvsc_ and removes File.cvsc.
TEST_F(SectionFilesTest, UpgradedSectionNamedOtherwiseKeepsItsOldBytesAsBackup) {
  SectionCompilerHooks().CompileAll = [](TcvqSection&, const TActionRegistry*, const WideString&) { return true; };
  forall::XmlDocument doc = SectionDoc(u"1.84", u"Named");
  AddAction(AddTask(doc, {{u"Name", rtl::Variant(u"t")}}), u"Ping", u"Network", 1, {{u"Host", u"STRING", u"h"}});
  Save(doc, Path("File.cvsc"));
  const std::string before = rtl::ReadFileBytes(Path("File.cvsc"));
  TcvqSectionList list;
  Load(list);
  ASSERT_EQ(list.Count(), 1);
  EXPECT_FALSE(Has("File.cvsc"));
  EXPECT_EQ(rtl::ReadFileBytes(Path("Named.cvsc_")), before);
  EXPECT_EQ(Read("Named.cvsc").DocumentElement()->GetAttr(u"Version"), rtl::AnsiToWide(forall::TaskFileVersion));
}

// A.cvsc is an old file for section Taken, and Taken.cvsc is a current file with the same section
// name. The upgrade would have to write Taken.cvsc, so neither file is touched.
TEST_F(SectionFilesTest, UpgradeNeverWritesOverAnotherSectionsFile) {
  SectionCompilerHooks().CompileAll = [](TcvqSection&, const TActionRegistry*, const WideString&) { return true; };
  forall::XmlDocument old = SectionDoc(u"1.84", u"Taken");
  AddTask(old, {{u"Name", rtl::Variant(u"old")}});
  Save(old, Path("A.cvsc"));
  forall::XmlDocument current = SectionDoc(nullptr, u"Taken");
  AddTask(current, {{u"Name", rtl::Variant(u"current")}});
  Save(current, Path("Taken.cvsc"));
  const std::string a = rtl::ReadFileBytes(Path("A.cvsc")), taken = rtl::ReadFileBytes(Path("Taken.cvsc"));
  TcvqSectionList list;
  Load(list);
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(rtl::ReadFileBytes(Path("A.cvsc")), a);
  EXPECT_EQ(rtl::ReadFileBytes(Path("Taken.cvsc")), taken);
  // Section 1 is the one read from Taken.cvsc, and it still shows that file's task.
  EXPECT_EQ(list.Section(1)->Task(0)->Name, u"current");
}

TEST_F(SectionFilesTest, OldFileIsWrittenBackOnlyWhenEveryTaskCompiles) {
  int compiles = 0;
  bool succeed = false;
  // Counts compiles and lets the test decide the result. succeed starts false, so the first load's
  // upgrade fails to compile.
  SectionCompilerHooks().CompileAll = [&](TcvqSection&, const TActionRegistry*, const WideString&) {
    ++compiles;
    return succeed;
  };
  OneActionFile("S.cvsc", u"1.84", u"ScreenShot", u"Window", {{u"Left", u"INTEGER", u"10"}});
  {
    TcvqSectionList list;
    Load(list);
    EXPECT_EQ(compiles, 1);
    // Compilation failed, so the file stays at version 1.84.
    EXPECT_EQ(Read("S.cvsc").DocumentElement()->GetAttr(u"Version"), u"1.84");
  }
  succeed = true;
  {
    TcvqSectionList list;
    // The hash "123" is a task filter. Even with compilation succeeding, a filtered load never
    // writes.
    Load(list, {}, {}, "123");
    EXPECT_EQ(Read("S.cvsc").DocumentElement()->GetAttr(u"Version"), u"1.84") << "a task filter never writes";
  }
  {
    TcvqSectionList list;
    Load(list);
    EXPECT_EQ(Read("S.cvsc").DocumentElement()->GetAttr(u"Version"), rtl::AnsiToWide(forall::TaskFileVersion));
    // The unfiltered load writes the upgraded file and keeps the old version as the backup.
    EXPECT_EQ(Read("S.cvsc_").DocumentElement()->GetAttr(u"Version"), u"1.84") << "the old file is the backup";
    forall::XmlDocument saved = Read("S.cvsc");
    forall::XmlElement& action = *saved.DocumentElement()->ChildElements()[0]->ChildElements()[1];
    ASSERT_EQ(action.Name(), u"Action");
    forall::XmlElement& field = *action.ChildElements()[1];
    EXPECT_EQ(field.GetAttr(u"Name"), u"Left");
    // The 1.84 ScreenShot rule turned Left's type into STRING in the written file.
    EXPECT_EQ(field.GetAttr(u"Type"), u"STRING");
    // A successful write-back leaves the section unchanged, so it is not counted as a pending
    // edit.
    EXPECT_EQ(list.Section(0)->State(), csUnchanged);
  }
}

TEST_F(SectionFilesTest, NewerFileIsNeverRewritten) {
  SectionCompilerHooks().CompileAll = [](TcvqSection&, const TActionRegistry*, const WideString&) { return true; };
  // Version 9.9 is newer than the current format. The file is read but never rewritten or backed
  // up, and an explicit save of it is refused.
  OneActionFile("S.cvsc", u"9.9", u"Ping", u"Network", {{u"Host", u"STRING", u"h"}});
  std::string before = rtl::ReadFileBytes(Path("S.cvsc"));
  TcvqSectionList list;
  Load(list);
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(rtl::ReadFileBytes(Path("S.cvsc")), before);
  EXPECT_FALSE(Has("S.cvsc_"));
  list.Section(0)->SetState(csChanged);
  EXPECT_FALSE(SaveSection(list, Dir(), *list.Section(0), false, options_));
  EXPECT_EQ(rtl::ReadFileBytes(Path("S.cvsc")), before);
}

TEST_F(SectionFilesTest, BadOldCronStopsOnlyItsSection) {
  Save(SectionDoc(nullptr, u"A"), Path("A.cvsc"));
  forall::XmlDocument b = SectionDoc(u"1.1", u"B");
  AddTask(b, {{u"Name", rtl::Variant(u"fine")}});
  // This task's old cron has "x" as a weekday. NormalizeOldCron throws, and the whole section B is
  // dropped instead of loading half-read.
  AddTask(b, {{u"RunType", rtl::Variant(u"rtByTime")}, {u"RunByTime", rtl::Variant(u"0 12 * * x 0")}});
  Save(b, Path("B.cvsc"));
  Save(SectionDoc(nullptr, u"C"), Path("C.cvsc"));
  TcvqSectionList list;
  std::vector<WideString> problems = LoadAll(list, Dir(), options_);
  ASSERT_EQ(list.Count(), 2) << "no half-read section stays";
  EXPECT_EQ(list.Section(0)->Name, u"A");
  EXPECT_EQ(list.Section(1)->Name, u"C");
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find(u"B.cvsc"), WideString::npos);
  // The problem names the file and carries the conversion message.
  EXPECT_NE(problems[0].find(u"'x' is not a valid integer value"), WideString::npos) << rtl::WideToAnsi(problems[0]);
}

TEST_F(SectionFilesTest, NewerVersionByNumberKeepsGuidsAndStatements) {
  SectionCompilerHooks().CompileAll = [](TcvqSection&, const TActionRegistry*, const WideString&) { return true; };
  // "1.10.0" counts as newer than the current version. Its GUIDs and statements are read fully,
  // FromNewerVersion is set, and the file is left as it was.
  forall::XmlDocument doc = SectionDoc(u"1.10.0", u"S");
  forall::XmlElement& t =
      AddTask(doc, {{u"Name", rtl::Variant(u"t")}, {u"GUID", rtl::Variant(u"{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}")}});
  t.AppendElement(u"StrVals");
  forall::XmlElement& loop = t.AppendElement(u"Statement");
  SetAttrs(loop, {{u"Kind", rtl::Variant(u"TEXTLOOP")}, {u"LoopNum", rtl::Variant(int32_t(1))}});
  AddAction(loop, u"Ping", u"Network", 1, {{u"Host", u"STRING", u"h"}});
  Save(doc, Path("S.cvsc"));
  const std::string before = rtl::ReadFileBytes(Path("S.cvsc"));
  TcvqSectionList list;
  Load(list);
  const TcvqTask& task = *list.Section(0)->Task(0);
  EXPECT_EQ(task.Guid().ToText(), "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}");
  ASSERT_EQ(task.Root().ChildCount(), 1);
  EXPECT_EQ(task.Root().Child(0)->Kind(), skTextLoop);
  EXPECT_EQ(InputText(*task.Root().Child(0)->Child(0)->Action(), u"Host"), u"h");
  EXPECT_TRUE(list.Section(0)->FromNewerVersion);
  EXPECT_EQ(rtl::ReadFileBytes(Path("S.cvsc")), before);
}

TEST(SectionUpgrade, NormalizeOldCron) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"0 12 * * 1,3 0", "0 12 * * 2,4 1"},
      {"0 12 * * * *", "0 12 * * * *"},
      {"0 12 * * 6 1 2017", "0 12 * * 7 2 2017"},
      {"0 12 * * 1 0 ", "0 12 * * 2 1"},
  };
  for (const auto& c : cases) EXPECT_EQ(NormalizeOldCron(c.in), c.out) << c.in;
  // These throw: a missing sixth field, a non-number, an empty list item, and an empty string.
  for (const char* bad : {"0 12 * * 1", "0 12 * * a 0", "0 12 * * 1, 0", ""})
    EXPECT_THROW(NormalizeOldCron(bad), rtl::Exception) << bad;
}

TEST(SectionUpgrade, NamesAndVersionOrder) {
  EXPECT_EQ(CurrentActionName("MessageBox"), "ShowMessageExt");
  // Action names map only on an exact match. The lowercase form is returned unchanged.
  EXPECT_EQ(CurrentActionName("messagebox"), "messagebox");
  EXPECT_EQ(CurrentPluginName("System"), "Corvanta");
  EXPECT_EQ(CurrentPluginName("Someone_MathOpersWithVar"), "Math");
  EXPECT_EQ(CurrentPluginName("Someone_MessageBox"), "Messages");
  struct Order {
    const char* older;
    const char* newer;
  } orders[] = {
      {"1.9.3", "1.10.0"}, {"1.84", "1.9.3"}, {"1.84", "1.85"},  {"1.8", "1.85"},   {"1.87", "1.9.0"},
      {"1.9", "1.9.1"},    {"1.2", "1.41"},   {"1.0", "1.2"},    {"1.9.0", "2.0.0"}, {"1.84", "1.10.0"},
  };
  for (const Order& o : orders) {
    EXPECT_LT(CompareVersions(o.older, o.newer), 0) << o.older << " < " << o.newer;
    EXPECT_GT(CompareVersions(o.newer, o.older), 0) << o.newer << " > " << o.older;
    EXPECT_TRUE(VersionAtMost(o.older, o.newer));
    EXPECT_FALSE(VersionAtMost(o.newer, o.older));
  }
  // A missing trailing part counts as zero, so "1.9" equals "1.9.0".
  EXPECT_EQ(CompareVersions("1.9", "1.9.0"), 0);
  EXPECT_TRUE(VersionAtMost("1.9.0", "1.9.0"));
}

TEST_F(SectionFilesTest, InputFieldsKeepTheirElementsAndTakeRememberedValues) {
  // The registry is pointed at a folder inside the test directory for the whole test.
  ScopedEnv registryDir("CORVANTA_REGISTRY_DIR", Path("registry"));
  const char16_t* guid = u"{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}";
  {
    platform::TRegistry reg;
    // Values are remembered under TaskVars\<decimal StringHash of the task GUID>. Only Who gets a
    // remembered value.
    ASSERT_TRUE(reg.OpenKey(u"SOFTWARE\\" + rtl::AnsiToWide(forall::ProductName) + u"\\TaskVars\\" +
                                rtl::IntToStrW(forall::StringHash("{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}")),
                            true));
    reg.WriteString(u"Who", u"remembered");
  }
  forall::XmlDocument doc = SectionDoc(nullptr, u"S");
  forall::XmlElement& task = AddTask(doc, {{u"Name", rtl::Variant(u"a")},
                                           {u"GUID", rtl::Variant(guid)},
                                           {u"RemeberVarsVals", rtl::Variant(int32_t(1))}});
  forall::XmlElement& fields = task.AppendElement(u"VarFields");
  for (const char16_t* name : {u"Who", u"Where"}) {
    forall::XmlElement& wf = fields.AppendElement(u"WF");
    wf.SetAttr(u"VarName", name);
    wf.SetAttr(u"Caption", u"Say it");
    wf.SetAttr(u"DefaultValue", u"typed");
    wf.SetIntAttr(u"IsDropDown", 1);
  }
  Save(doc, Path("S.cvsc"));
  TcvqSectionList list;
  Load(list);
  TcvqTask& t = *list.Section(0)->Task(0);
  ASSERT_EQ(t.VarFieldCount(), 2);
  // RemeberVarsVals is on, so loading replaces Who's DefaultValue with the remembered value. Where
  // has no remembered value and keeps "typed".
  EXPECT_EQ(t.VarFields[0]->GetAttr(u"DefaultValue"), u"remembered");
  EXPECT_EQ(t.VarFields[1]->GetAttr(u"DefaultValue"), u"typed");

  // With remembering off, the save shows that the VarFields elements are written back with their
  // own attributes, such as Caption and IsDropDown, intact.
  t.RemeberVarsVals = false;
  t.SetState(csChanged);
  ASSERT_TRUE(SaveSection(list, Dir(), *list.Section(0), false, options_));
  forall::XmlDocument saved = Read("S.cvsc");
  forall::XmlElement* savedFields = saved.DocumentElement()->ChildElements()[0]->FindChild(u"VarFields");
  ASSERT_NE(savedFields, nullptr);
  ASSERT_EQ(savedFields->ChildCount(), 2u);
  const forall::XmlElement& second = *savedFields->ChildElements()[1];
  EXPECT_EQ(second.Name(), u"WF");
  EXPECT_EQ(second.GetAttr(u"Caption"), u"Say it");
  EXPECT_EQ(second.GetIntAttr(u"IsDropDown"), 1);
}

TEST_F(SectionFilesTest, PasswordsAreStoredInTheirEncodedFormInAnOwnerOnlyFile) {
  TcvqSectionList list;
  TcvqSection& s = list.AddSection(true);
  s.Name = u"Secret";
  TcvqTask& t = s.AddTask(true);
  t.UserPassword = u"p@ss 'word'";
  t.RunType = rtByEvent;
  t.Trigger.RunByEvent = reFBEvent;
  t.Trigger.FBPassword = "db-secret";
  TcvqStatement& st = t.Root().AddChild();
  st.SetIsAction(true);
  st.Action()->AssignFromNode(*registry_->FindAction("GetDriveInfo"));
  st.Action()->SetParam(u"Secret", u"PASSWORD", rtl::Variant(u"input-secret"));
  ASSERT_TRUE(SaveSection(list, Dir(), s, false, options_));
  // Masking with perms::all ignores non-permission bits. What is left must be exactly owner read
  // and write.
  EXPECT_EQ(fs::status(dir_ / "Secret.cvsc").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  forall::XmlDocument doc = Read("Secret.cvsc");
  forall::XmlElement& task = *doc.DocumentElement()->ChildElements()[0];
  for (const char16_t* name : {u"UserPassword", u"FBPassword"})
    EXPECT_EQ(task.GetAttr(name).substr(0, 5), u"ENC64") << rtl::Utf16ToUtf8(name);
  std::string raw = rtl::ReadFileBytes(Path("Secret.cvsc"));
  // The raw file bytes do not contain the database password as typed.
  EXPECT_EQ(raw.find("db-secret"), std::string::npos);

  TcvqSectionList loaded;
  Load(loaded);
  TcvqTask& lt = *loaded.Section(0)->Task(0);
  EXPECT_EQ(lt.UserPassword, u"p@ss 'word'");
  EXPECT_EQ(lt.Trigger.FBPassword, "db-secret");
  // A PASSWORD-typed action input round-trips along with the two task passwords.
  EXPECT_EQ(InputText(FirstAction(loaded), u"Secret"), u"input-secret");
}

TEST_F(SectionFilesTest, EmbeddedCompiledCodeRoundTripsAndDamageIsDropped) {
  SectionCompilerHooks().CompileTask = [](TcvqTask& t, const TActionRegistry*, const WideString&) {
    // The 17 bytes include a NUL and bytes of 0x80 and above. The explicit length is needed
    // because the literal holds \x00.
    t.CompiledCode = std::string("\x00\x01\xFF code bytes \x80", 17);
    return true;
  };
  TcvqSectionList list;
  TcvqSection& s = list.AddSection(true);
  s.Name = u"Embedded";
  s.AddTask(true).SetName(u"t");
  // true embeds the compiled code in the section file (the CompiledData attribute), so no Bin
  // cache is written.
  ASSERT_TRUE(SaveSection(list, Dir(), s, true, options_));
  EXPECT_FALSE(fs::exists(dir_ / "Bin")) << "embedded code needs no cache file";
  TcvqSectionList loaded;
  Load(loaded);
  EXPECT_EQ(loaded.Section(0)->Task(0)->CompiledCode, std::string("\x00\x01\xFF code bytes \x80", 17));

  forall::XmlDocument doc = Read("Embedded.cvsc");
  forall::XmlElement& task = *doc.DocumentElement()->ChildElements()[0];
  WideString blob = task.GetAttr(u"CompiledData");
  // Three damaged forms: half the blob, a leading character above 0xFF, and a lone "x". Each one
  // loads the task with no compiled code instead of failing.
  for (WideString damaged : {blob.substr(0, blob.size() / 2), WideString(u"\u0100") + blob, WideString(u"x")}) {
    task.SetAttr(u"CompiledData", damaged);
    Save(doc, Path("Embedded.cvsc"));
    TcvqSectionList again;
    Load(again);
    EXPECT_TRUE(again.Section(0)->Task(0)->CompiledCode.empty());
  }
}

TEST_F(SectionFilesTest, EveryTriggerKindRoundTripsItsSettings) {
  // The hotkey service maps an index to index + 100, so KeyIndex 42 reads back with KeyCode 142.
  Services().HotKeyCode = [](int index) { return index + 100; };
  TcvqSectionList list;
  TcvqSection& s = list.AddSection(true);
  s.Name = u"Events";
  using Setter = void (*)(TRunByEvent&);
  // Each setter is applied both to the task's trigger and to a fresh TRunByEvent built as the
  // expected value. Fields a setter leaves alone are then compared at their defaults.
  const std::pair<TRunEvent, Setter> kinds[] = {
      {rePStart, [](TRunByEvent& e) { e.OneTime = true; }},
      {reWindows,
       [](TRunByEvent& e) {
         e.WindowTitle = u"Editor – ü";
         e.WindowPrms = weDeactivate;
         e.TopLevel = true;
       }},
      {reHotkey,
       [](TRunByEvent& e) {
         e.Ctrl = e.Win = e.WithWind = true;
         e.KeyIndex = 42;
         e.WithCapt = "Caption";
       }},
      {reIdle,
       [](TRunByEvent& e) {
         e.IdleTime = 300;
         e.IdleKind = 2;
       }},
      {reNTEvent,
       [](TRunByEvent& e) {
         e.EventSource = "Disk";
         e.EventType = "Error";
         e.MessageContain = "bad block";
         e.AllMessages = true;
       }},
      {reComEvent,
       [](TRunByEvent& e) {
         e.DeviceName = "/dev/ttyS0";
         e.BaudRate = 9600;
       }},
      {reSockEvent,
       [](TRunByEvent& e) {
         e.SocketNumber = "8080";
         e.SocketAddress = "127.0.0.1";
         e.SocketFilter = "GET";
         e.SocketFromXs = true;
       }},
      {reKeyword, [](TRunByEvent& e) { e.Keyword = "magic"; }},
      {reLogOnOff,
       [](TRunByEvent& e) {
         e.LogOnOff = 1;
         e.LogUser = "ann";
       }},
      {reShutdown,
       [](TRunByEvent& e) {
         e.LogOnOff = 2;
         e.ContinueShutdown = true;
       }},
      {reDialup,
       [](TRunByEvent& e) {
         e.Dialup = 1;
         e.DialupConnection = "isp";
       }},
      {reHID,
       [](TRunByEvent& e) {
         e.HID = 3;
         e.HIDDevice = "pad";
         e.HIDData = "01FF";
       }},
      {reProcess,
       [](TRunByEvent& e) {
         e.ProcessName = "worker";
         e.OnProcStop = e.ProcessFullName = true;
       }},
      {reFBEvent,
       [](TRunByEvent& e) {
         e.FBServerAddr = "db";
         e.FBDatabase = "/data/x.fdb";
         e.FBUserName = "sys";
         e.FBPassword = "pw";
         e.FBRole = "r";
         e.FBCharset = "UTF8";
         e.FBEventName = "changed";
         e.FBClientLib = "libfb.so";
         e.FBAddParams = "a=b";
         e.FBCheckConnection = true;
         e.FBCheckEach = 30;
       }},
      {reRemDrive, [](TRunByEvent& e) { e.DriveType = 2; }},
  };
  for (const auto& [kind, set] : kinds) {
    TcvqTask& t = s.AddTask(true);
    // Each task is named after its trigger kind's text.
    t.SetName(rtl::AnsiToWide(RunEventText(kind)));
    t.RunType = rtByEvent;
    t.Trigger.RunByEvent = kind;
    set(t.Trigger);
  }
  ASSERT_TRUE(SaveSection(list, Dir(), s, false, options_));
  TcvqSectionList loaded;
  Load(loaded);
  ASSERT_EQ(loaded.Section(0)->TaskCount(), int(std::size(kinds)));
  for (size_t i = 0; i < std::size(kinds); ++i) {
    const TRunByEvent& got = loaded.Section(0)->Task(int(i))->Trigger;
    TRunByEvent want;
    want.RunByEvent = kinds[i].first;
    kinds[i].second(want);
    SCOPED_TRACE(RunEventText(want.RunByEvent));
    EXPECT_EQ(got.RunByEvent, want.RunByEvent);
    EXPECT_EQ(got.OneTime, want.OneTime);
    EXPECT_EQ(got.WindowTitle, want.WindowTitle);
    EXPECT_EQ(got.WindowPrms, want.WindowPrms);
    EXPECT_EQ(got.TopLevel, want.TopLevel);
    EXPECT_EQ(got.Ctrl, want.Ctrl);
    EXPECT_EQ(got.Win, want.Win);
    EXPECT_EQ(got.WithWind, want.WithWind);
    EXPECT_EQ(got.KeyIndex, want.KeyIndex);
    if (want.RunByEvent == reHotkey) {
      EXPECT_EQ(got.KeyCode, 142) << "looked up from the key index";
    }
    EXPECT_EQ(got.WithCapt, want.WithCapt);
    EXPECT_EQ(got.IdleTime, want.IdleTime);
    EXPECT_EQ(got.IdleKind, want.IdleKind);
    EXPECT_EQ(got.EventSource, want.EventSource);
    // EventType "Error" is read back as EventTypeUpper "ERROR". A kind without an event type
    // expects an empty string.
    EXPECT_EQ(got.EventTypeUpper, want.EventType.empty() ? "" : "ERROR");
    EXPECT_EQ(got.MessageContain, want.MessageContain);
    EXPECT_EQ(got.AllMessages, want.AllMessages);
    EXPECT_EQ(got.DeviceName, want.DeviceName);
    EXPECT_EQ(got.BaudRate, want.BaudRate);
    EXPECT_EQ(got.SocketNumber, want.SocketNumber);
    EXPECT_EQ(got.SocketAddress, want.SocketAddress);
    EXPECT_EQ(got.SocketFilter, want.SocketFilter);
    EXPECT_EQ(got.SocketFromXs, want.SocketFromXs);
    EXPECT_EQ(got.Keyword, want.Keyword);
    EXPECT_EQ(got.LogOnOff, want.LogOnOff);
    EXPECT_EQ(got.LogUser, want.LogUser);
    EXPECT_EQ(got.ContinueShutdown, want.ContinueShutdown);
    EXPECT_EQ(got.Dialup, want.Dialup);
    EXPECT_EQ(got.DialupConnection, want.DialupConnection);
    EXPECT_EQ(got.HID, want.HID);
    EXPECT_EQ(got.HIDDevice, want.HIDDevice);
    EXPECT_EQ(got.HIDData, want.HIDData);
    EXPECT_EQ(got.ProcessName, want.ProcessName);
    EXPECT_EQ(got.ProcessFullName, want.ProcessFullName);
    EXPECT_EQ(got.OnProcStop, want.OnProcStop);
    EXPECT_EQ(got.FBServerAddr, want.FBServerAddr);
    EXPECT_EQ(got.FBDatabase, want.FBDatabase);
    EXPECT_EQ(got.FBPassword, want.FBPassword);
    EXPECT_EQ(got.FBAddParams, want.FBAddParams);
    EXPECT_EQ(got.FBCheckConnection, want.FBCheckConnection);
    EXPECT_EQ(got.FBCheckEach, want.FBCheckEach);
    EXPECT_EQ(got.DriveType, want.DriveType);
  }
}

TEST_F(SectionFilesTest, RunTypeSettingsRoundTrip) {
  TcvqSectionList list;
  TcvqSection& s = list.AddSection(true);
  s.Name = u"Runs";
  TcvqTask& once = s.AddTask(true);
  once.RunType = rtOnce;
  once.RunOnceDate = rtl::EncodeDate(2030, 1, 2);
  // 600 ms are included, so the time part round-trips below one second (compared within 1e-12).
  once.RunOnceTime = rtl::EncodeTime(3, 4, 5, 600);
  TcvqTask& periodic = s.AddTask(true);
  periodic.RunType = rtPeriodically;
  periodic.RunPeriodicalyInterval = 1500;
  periodic.SetLastRun(2);
  TcvqTask& after = s.AddTask(true);
  after.RunType = rtAfterTime;
  after.RunAfterTime = rtl::EncodeTime(1, 0, 0, 0);
  ASSERT_TRUE(SaveSection(list, Dir(), s, false, options_));
  // Captured straight after the save, because saving a changed rtAfterTime task sets
  // NextRunAfterTime.
  double scheduled = after.NextRunAfterTime;
  EXPECT_GT(scheduled, rtl::Now()) << "a changed rtAfterTime task is scheduled when saved";
  TcvqSectionList loaded;
  Load(loaded);
  const TcvqSection& l = *loaded.Section(0);
  EXPECT_DOUBLE_EQ(l.Task(0)->RunOnceDate, once.RunOnceDate);
  EXPECT_NEAR(l.Task(0)->RunOnceTime, once.RunOnceTime, 1e-12);
  EXPECT_EQ(l.Task(1)->RunPeriodicalyInterval, 1500);
  EXPECT_NEAR(l.Task(2)->RunAfterTime, after.RunAfterTime, 1e-12);
  EXPECT_NEAR(l.Task(2)->NextRunAfterTime, scheduled, 1e-9);
}

/*
 * Checks the task model. The tests cover the state rules of sections and tasks, guid text and
 * hashing, display names and the statement tree. They also cover parameter conversion in actions,
 * captions, lookups, stopping a task, after-time scheduling, record texts and the default
 * services. Most tests build a section list or a task with nullptr as its section. Actions are
 * filled from a small local registry. Services() is shared by the whole process, so a test that
 * replaces its log appender puts the default back at the end.
 */
#include "engine/TaskModel.h"

#include "forall/Utf8Conv.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace engine;

namespace {

// Ping has inputs of four types, so conversion into each can be checked. NoCaption has an empty
// caption and an empty run text.
std::unique_ptr<TActionRegistry> Registry() {
  return TActionRegistryBuilder()
      .Action("Net", "Ping", u"Ping host", "function RunPing(R: TPingRec): TPingResult; begin end;")
      .Input(u"Host", u"STRING", rtl::Variant(u"localhost"))
      .Input(u"Count", u"INTEGER", rtl::Variant(int32_t(4)))
      .Input(u"Size", u"LONGWORD", rtl::Variant(int32_t(32)))
      .Input(u"Flag", u"BOOLEAN", rtl::Variant(true))
      .Result(u"Time", u"DOUBLE")
      .Result(u"Reply", u"STRING")
      .Action("Sys", "NoCaption", u"", "")
      .Build();
}

}  // namespace

// A section added as new stays Unchanged when set Deleted or Unchanged, and becomes New when set
// Changed. A section added as existing takes each state as given.
TEST(TaskModel, SectionStateRules) {
  struct Case {
    bool asNew;
    uint8_t set;
    uint8_t expect;
  } cases[] = {
      {true, csDeleted, csUnchanged}, {true, csChanged, csNew},   {true, csUnchanged, csUnchanged},
      {false, csDeleted, csDeleted},  {false, csChanged, csChanged}, {false, csNew, csNew},
  };
  for (const auto& c : cases) {
    TcvqSectionList list;
    TcvqSection& s = list.AddSection(c.asNew);
    s.SetState(c.set);
    EXPECT_EQ(s.State(), c.expect) << c.asNew << " " << int(c.set);
  }
}

// Setting Changed raises Version from 1 to 2 and marks the section Changed. After the section is
// reset, setting Unchanged raises neither the version nor the section's state.
TEST(TaskModel, TaskStateBumpsVersionAndMarksSection) {
  TcvqSectionList list;
  TcvqSection& s = list.AddSection(false);
  TcvqTask& t = s.AddTask(false);
  t.SetState(csUnchanged);
  EXPECT_EQ(t.Version, 1);
  EXPECT_EQ(s.State(), csUnchanged);
  t.SetState(csChanged);
  EXPECT_EQ(t.Version, 2);
  EXPECT_EQ(s.State(), csChanged);
  s.ResetState(csUnchanged);
  t.SetState(csUnchanged);
  EXPECT_EQ(t.Version, 2);
  EXPECT_EQ(s.State(), csUnchanged);
}

// Tasks added as new are New, have distinct non-zero guids, and mark their section Changed.
TEST(TaskModel, NewTaskHasFreshGuidAndMarksSectionChanged) {
  TcvqSectionList list;
  TcvqSection& s = list.AddSection(false);
  TcvqTask& a = s.AddTask(true);
  TcvqTask& b = s.AddTask(true);
  EXPECT_EQ(a.State(), csNew);
  EXPECT_FALSE(a.Guid().IsZero());
  EXPECT_NE(a.Guid(), b.Guid());
  EXPECT_EQ(s.State(), csChanged);
}

// Hash is StringHash of the guid's braced upper-case text, checked before and after SetGuid.
// FromText accepts mixed case. It refuses empty text, a short last group, a wrong separator and a
// non-hex character.
TEST(TaskModel, HashOfZeroGuidAndGuidText) {
  TcvqTask t(nullptr);
  EXPECT_EQ(t.Hash(), forall::StringHash("{00000000-0000-0000-0000-000000000000}"));
  TGuid g;
  ASSERT_TRUE(TGuid::FromText(u"{0a1B2c3D-4e5F-6071-8293-a4B5c6D7e8F9}", g));
  EXPECT_EQ(g.ToText(), "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}");
  t.SetGuid(g);
  EXPECT_EQ(t.Hash(), forall::StringHash("{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}"));
  for (const char16_t* bad : {u"", u"{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F}", u"{0A1B2C3D-4E5F-6071-8293+A4B5C6D7E8F9}",
                              u"{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8FZ}"})
    EXPECT_FALSE(TGuid::FromText(bad, g)) << rtl::Utf16ToUtf8(bad);
}

TEST(TaskModel, DisplayNameReplacesFileNameCharacters) {
  TcvqSectionList list;
  TcvqSection& s = list.AddSection(false);
  s.Name = u"Daily";
  TcvqTask& t = s.AddTask(false);
  t.SetName(u"a\\b/c:d*e?f<g>h|i\"j");
  EXPECT_EQ(t.DisplayName, u"Daily--a_b_c_d_e_f_g_h_i_j");
  TcvqTask alone(nullptr);
  alone.SetName(u"x:y");
  EXPECT_EQ(alone.DisplayName, u"x_y");
}

// AddChild(after) inserts behind the given child, but appends when that child is last or is not a
// child of this statement. Child returns nullptr for an index below 0 or past the end.
TEST(TaskModel, AddChildAndChildBounds) {
  TcvqTask t(nullptr);
  TcvqStatement& root = t.Root();
  TcvqStatement& a = root.AddChild();
  TcvqStatement& c = root.AddChild(&a);  // behind the last: appended
  TcvqStatement& b = root.AddChild(&a);  // behind a, before c
  TcvqStatement stranger(&t, nullptr);
  TcvqStatement& d = root.AddChild(&stranger);  // not a child: appended
  EXPECT_EQ(root.Child(0), &a);
  EXPECT_EQ(root.Child(1), &b);
  EXPECT_EQ(root.Child(2), &c);
  EXPECT_EQ(root.Child(3), &d);
  EXPECT_EQ(root.Child(-1), nullptr);
  EXPECT_EQ(root.Child(4), nullptr);
  EXPECT_EQ(b.Parent(), &root);
  EXPECT_EQ(b.Position(), 1);
}

// SetParam finds names regardless of case and drops names the type lacks. It converts the text
// "12" to 12, keeps the old value when conversion fails, and clamps 0x1FFFFFFFF to 0xFFFFFFFF for
// LONGWORD. A braced reference is kept as text. After ClearParams, an unconvertible value for a
// new name is stored empty. ClearParams also removes the Success result.
TEST(TaskModel, SetParamConvertsAndKeepsListsParallel) {
  auto reg = Registry();
  TcvqTask t(nullptr);
  TcvqStatement& st = t.Root().AddChild();
  st.SetIsAction(true);
  TcvqAction& a = *st.Action();
  a.AssignFromNode(*reg->FindAction("Ping"));
  ASSERT_EQ(a.InputNames.size(), 4u);
  EXPECT_EQ(a.InputValues.Get(1), rtl::Variant(int32_t(4)));
  // The registry gives Size's default as int32, yet the stored value is uint32, matching the
  // LONGWORD type.
  EXPECT_EQ(a.InputValues.Get(2), rtl::Variant(uint32_t(32)));

  a.SetParam(u"Unknown", u"STRING", rtl::Variant(u"x"));
  EXPECT_EQ(a.InputNames.size(), 4u) << "an input the type lacks is dropped";

  a.SetParam(u"count", u"INTEGER", rtl::Variant(u"12"));
  EXPECT_EQ(a.InputValues.Get(1), rtl::Variant(int32_t(12)));
  a.SetParam(u"Count", u"INTEGER", rtl::Variant(u"twelve"));
  EXPECT_EQ(a.InputValues.Get(1), rtl::Variant(int32_t(12))) << "a failed conversion keeps the old value";
  a.SetParam(u"Size", u"LONGWORD", rtl::Variant(int64_t(0x1FFFFFFFFLL)));
  EXPECT_EQ(a.InputValues.Get(2), rtl::Variant(uint32_t(0xFFFFFFFFu)));

  a.SetParam(u"Count", u"INTEGER", rtl::Variant(u"{Times}"));
  EXPECT_EQ(a.InputValues.Get(1), rtl::Variant(u"{Times}")) << "a reference is kept for the script to resolve";

  a.ClearParams();
  a.SetParam(u"Count", u"INTEGER", rtl::Variant(u"nope"));
  ASSERT_EQ(a.InputNames.size(), 1u);
  EXPECT_TRUE(a.InputValues.Get(0).IsEmpty()) << "a new name that does not convert gets an empty value";
  EXPECT_EQ(a.ResultNames.size(), 0u) << "clearing removes Success too";
}

// A fresh action's only result is Success. Caption is the type's caption followed by Num, so "Ping
// host" with 2 gives "Ping host2". An empty caption falls back to the type name. A missing result
// name has type code 0.
TEST(TaskModel, ResultsAndCaptions) {
  auto reg = Registry();
  TcvqAction a(nullptr);
  EXPECT_EQ(a.ResultNames, (std::vector<WideString>{u"Success"}));
  a.AssignFromNode(*reg->FindAction("Ping"));
  a.Num = 2;
  EXPECT_EQ(a.Caption(), "Ping host2");
  EXPECT_EQ(a.ResultTypeCode(u"Time"), 4);
  EXPECT_EQ(a.ResultTypeCode(u"Absent"), 0);
  EXPECT_EQ(a.ResultValues.Get(0), rtl::Variant(int32_t(0)));
  TcvqAction b(nullptr);
  b.AssignFromNode(*reg->FindAction("NoCaption"));
  b.Num = 7;
  EXPECT_EQ(b.Caption(), "NoCaption7");
}

// FindTextLoop finds a nested loop by its LoopNum. FindActionByNameNum matches the name regardless
// of case, but the number exactly.
TEST(TaskModel, FindTextLoopAndActionByNameNum) {
  TcvqTask t(nullptr);
  TcvqStatement& loop1 = t.Root().AddChild();
  loop1.SetKind(skTextLoop);
  loop1.TextLoopParams()->LoopNum = 1;
  TcvqStatement& inner = loop1.AddChild();
  inner.SetKind(skTextLoop);
  inner.TextLoopParams()->LoopNum = 2;
  TcvqStatement& act = inner.AddChild();
  act.SetIsAction(true);
  act.Action()->Name = "Ping";
  act.Action()->Num = 3;
  EXPECT_EQ(FindTextLoop(t.Root(), 2), &inner);
  EXPECT_EQ(FindTextLoop(t.Root(), 9), nullptr);
  EXPECT_EQ(FindActionByNameNum(t.Root(), "PING", 3), act.Action());
  EXPECT_EQ(FindActionByNameNum(t.Root(), "Ping", 2), nullptr);
}

// Without threads, StopTask writes no log line but drops the single-run handle. With two threads
// and false as its first argument, it calls Terminate on each and never Kill, lowers
// RunningTaskThreads by two and logs one line. The counter is raised by hand for each added thread
// so that the decrements balance.
TEST(TaskModel, StopTaskLogsOnlyWithThreadsAndClosesRunEvent) {
  struct FakeThread : TTaskThread {
    int* terminated;
    int* killed;
    void Terminate() override { ++*terminated; }
    void Kill() override { ++*killed; }
  };
  std::vector<WideString> log;
  Services().AppendTaskLog = [&](const TcvqTask&, const WideString& line) { log.push_back(line); };
  TcvqTask t(nullptr);
  t.OnlyOneThread = true;
  t.SetSingleRunHandle(std::make_shared<int>(1));
  t.StopTask(true, u"none");
  EXPECT_TRUE(log.empty());
  EXPECT_FALSE(t.HasSingleRunHandle());

  int terminated = 0, killed = 0;
  for (int i = 0; i < 2; ++i) {
    auto th = std::make_shared<FakeThread>();
    th->terminated = &terminated;
    th->killed = &killed;
    RunningTaskThreads.fetch_add(1);
    t.AddThread(th);
  }
  int32_t before = RunningTaskThreads.load();
  t.StopTask(false, u"user");
  EXPECT_EQ(terminated, 2);
  EXPECT_EQ(killed, 0);
  EXPECT_EQ(RunningTaskThreads.load(), before - 2);
  EXPECT_EQ(log, (std::vector<WideString>{u"StopTask - Exit: user"}));
  Services().AppendTaskLog = DefaultTaskServices().AppendTaskLog;
}

// Only the fraction of RunAfterTime counts, so 3 days and one hour scheduled from 10:00 gives
// 11:00. Once the state is Unchanged, a call a day later leaves the planned time as it was.
TEST(TaskModel, ScheduleAfterTimeDropsTheDayPart) {
  TcvqTask t(nullptr);
  t.RunType = rtAfterTime;
  t.RunAfterTime = 3 + 1.0 / 24;  // 3 days and one hour: the days are dropped
  t.ResetState(csChanged);
  TDateTime ten = rtl::EncodeDate(2024, 5, 6) + rtl::EncodeTime(10, 0, 0, 0);
  t.ScheduleAfterTime(ten);
  EXPECT_NEAR(t.NextRunAfterTime, rtl::EncodeDate(2024, 5, 6) + rtl::EncodeTime(11, 0, 0, 0), 1e-9);
  t.ResetState(csUnchanged);
  t.ScheduleAfterTime(ten + 1);
  EXPECT_NEAR(t.NextRunAfterTime, rtl::EncodeDate(2024, 5, 6) + rtl::EncodeTime(11, 0, 0, 0), 1e-9);
}

// Each field becomes "name : type; " plus CRLF, with STRING written as WideString, and the record
// closes with " end;". An action with no inputs gives empty text.
TEST(TaskModel, RecordTexts) {
  auto reg = Registry();
  TcvqAction a(nullptr);
  a.AssignFromNode(*reg->FindAction("Ping"));
  EXPECT_EQ(a.InputRecordText(),
            "record Host : WideString; \r\nCount : INTEGER; \r\nSize : LONGWORD; \r\nFlag : BOOLEAN; \r\n end;");
  EXPECT_EQ(a.ResultRecordText(), "record Time : DOUBLE; \r\nReply : WideString; \r\n end;");
  TcvqAction none(nullptr);
  none.ClearParams();
  EXPECT_EQ(none.InputRecordText(), "");
}

TEST(TaskModel, DefaultServicesWriteTheTaskLogAndReadTheHotKeyTable) {
  TaskServices s = DefaultTaskServices();
  ASSERT_TRUE(s.HotKeyCode);
  // The HotKeyCode service returns 0 for the index outside its table.
  EXPECT_EQ(s.HotKeyCode(-5), 0) << "an index outside the table has code 0";
  ASSERT_TRUE(s.AppendTaskLog);
  TcvqTask quiet(nullptr);
  quiet.DoNotLog = true;
  quiet.SetName(u"quiet task");
  s.AppendTaskLog(quiet, u"never written");
  // For a task with DoNotLog set, the default appender writes no file.
  EXPECT_FALSE(std::filesystem::exists(rtl::Utf16ToUtf8(quiet.LogFileName(false, false))));
}

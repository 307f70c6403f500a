// Check: a task script run by psrun reads the numbers the library keeps as
// list items' objects (a process id, a window handle; a variable's scope in
// the designer's task window) back with ObjectToInteger, and can copy them
// into another list and find them there, without the engine taking such a
// number for an object.
#include "engine/TaskModel.h"
#include "forall/XmlDocument.h"
#include "scriptlib/functions/VarTaskFunctions.h"

#include "MissingTool.h"
#include "Psrun.h"
#include "TaskEngineFixture.h"
#include "XvfbServer.h"

#include <X11/Xlib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Copies item i's object into a wide and an 8-bit list, finds it in both
// and writes its number.
const char* kCopyAndFind = R"(
procedure CopyAndFind(L: TLMDWideStringList; i: Integer);
var C: TLMDWideStringList; S: TStringList;
begin
  C := TLMDWideStringList.Create;
  S := TStringList.Create;
  C.Add('first');
  C.AddObject(L[i], L.Objects[i]);
  S.AddObject('x', C.Objects[1]);
  S.Objects[0] := C.Objects[1];
  if (C.IndexOfObject(L.Objects[i]) = 1) and (S.IndexOfObject(L.Objects[i]) = 0) then
    Writeln('copied ' + IntToStr(ObjectToInteger(S.Objects[0])));
  S.Free;
  C.Free;
end;
)";

}  // namespace

using ItemObjectNumbers = TaskEngineWithFolder;

TEST_F(ItemObjectNumbers, RunningProcessesListGivesPsrunsOwnId) {
  // Other copies of psrun may run beside this one; every "psrun" item is
  // kept, and one of them must carry this child's id.
  std::ofstream(Path("pids.pas")) << kCopyAndFind << R"(
var L: TLMDWideStringList; i: Integer;
begin
  L := TLMDWideStringList.Create;
  L.Duplicates := dupAccept;
  if RunningProcessesList(L, False) then Writeln('listed');
  for i := 0 to L.Count - 1 do
    if L[i] = 'psrun' then Writeln('pid ' + IntToStr(ObjectToInteger(L.Objects[i])));
  i := L.IndexOf('psrun');
  CopyAndFind(L, i);
  if ObjectToInteger(nil) = 0 then Writeln('nil 0');
  L.Free;
end.)";
  std::string out;
  pid_t child = 0;
  ASSERT_TRUE(RunPsrun(Path("pids.pas"), out, {.started = &child})) << out;
  const std::vector<std::string> lines = Lines(out);
  ASSERT_GE(lines.size(), 4u) << out;
  EXPECT_EQ(lines.front(), "listed");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "pid " + std::to_string(child)), lines.end()) << out;
  // The copy keeps the number of the item it was made from.
  const std::string first = lines[1];
  ASSERT_EQ(first.rfind("pid ", 0), 0u) << out;
  EXPECT_EQ(lines[lines.size() - 2], "copied " + first.substr(4)) << out;
  EXPECT_EQ(lines.back(), "nil 0");
}

TEST_F(ItemObjectNumbers, GetVisibleWindowsGivesHandlesTheWindowRoutinesTake) {
  XvfbServer server;
  if (!server.Start("320x240x24")) CV_MISSING_TOOL("no Xvfb could be started");
  Display* d = XOpenDisplay(server.Display().c_str());
  ASSERT_NE(d, nullptr);
  Window win = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 40, 30, 0, 0, 0);
  XStoreName(d, win, "ledger");
  XMapWindow(d, win);
  XSync(d, False);
  std::ofstream(Path("windows.pas")) << kCopyAndFind << R"(
var L: TLMDWideStringList; i, h: Integer; cls, title, proc: WideString; pid: LongWord;
begin
  L := TLMDWideStringList.Create;
  GetVisibleWindows(L, True);
  i := L.IndexOf('ledger');
  h := ObjectToInteger(L.Objects[i]);
  Writeln('handle ' + IntToStr(h));
  if WindowParams(h, cls, title, proc, pid) then Writeln('title ' + title);
  CopyAndFind(L, i);
  L.Free;
end.)";
  std::string out;
  const bool ran = RunPsrun(Path("windows.pas"), out, {.env = {{"DISPLAY", server.Display()}}});
  XDestroyWindow(d, win);
  XCloseDisplay(d);
  ASSERT_TRUE(ran) << out;
  const std::string id = std::to_string(uint32_t(win));
  EXPECT_EQ(Lines(out), (std::vector<std::string>{"handle " + id, "title ledger", "copied " + id}));
}

TEST_F(TaskEngine, GetVarsListGivesEachNamesScope) {
  engine::TcvqSectionList loaded;
  engine::TcvqTask& task = loaded.AddSection(true).AddTask(true);
  auto field = std::make_unique<forall::XmlElement>(u"WF");
  field->SetAttr(u"VarName", u"Folder");
  task.VarFields.push_back(std::move(field));
  engine::TcvqStatement& statement = task.Root().AddChild();
  statement.SetIsAction(true);
  engine::TcvqAction& set = *statement.Action();
  set.Name = "SetVariable";
  set.InputValues.Add(rtl::Variant(std::u16string(u"Shared")));
  set.InputValues.Add(rtl::Variant(std::u16string(u"value")));
  set.InputValues.Add(rtl::Variant(true));
  auto& windows = scriptlib::ProductWindows();
  windows.editedTask = &task;
  windows.mainSections = &loaded;
  const bool ran = Run(R"(
var L: TLMDWideStringList; i: Integer;
begin
  L := TLMDWideStringList.Create;
  GetVarsList(L);
  for i := 0 to L.Count - 1 do Log(L[i] + ' ' + IntToStr(ObjectToInteger(L.Objects[i])));
  L.Free;
end.)");
  windows.editedTask = nullptr;
  windows.mainSections = nullptr;
  ASSERT_TRUE(ran) << engine.RuntimeErrorLine();
  EXPECT_EQ(log, (std::vector<std::string>{"Folder 0", "Shared 1"}));
}

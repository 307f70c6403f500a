// A fixture task with If/Else, While, TextLoop, actions and input variables.
#pragma once

#include "SectionFixtures.h"
#include "engine/TaskModel.h"

namespace fixtures {

inline engine::TcvqStatement& AddActionStatement(engine::TcvqStatement& parent, const engine::TActionRegistry& reg,
                                                 const char* name, int num) {
  engine::TcvqStatement& st = parent.AddChild();
  st.SetIsAction(true);
  st.Checked = true;
  engine::TcvqAction& a = *st.Action();
  if (const engine::TActionTypeNode* node = reg.FindAction(name))
    a.AssignFromNode(*node);
  else
    a.Name = name;
  a.Num = int16_t(num);
  return st;
}

inline engine::TcvqStatement& AddBlock(engine::TcvqStatement& parent, engine::TStatementKind kind) {
  engine::TcvqStatement& st = parent.AddChild();
  st.SetKind(kind);
  st.Checked = true;
  return st;
}

// Two input variables, a ping of the first answer, If/Else on its time with
// a screen shot and a drive query (password input), a While on a variable
// that leaves its loop, and a TextLoop that pings every item.
inline engine::TcvqTask& BuildFixtureTask(engine::TcvqSection& section, const engine::TActionRegistry& reg) {
  using namespace engine;
  section.Name = u"Fixtures";
  TcvqTask& t = section.AddTask(true);
  t.SetName(u"Everything");
  TcvqStatement& root = t.Root();
  AddActionStatement(root, reg, "InputVar", 1).Action()->SetParam(u"Name", u"STRING", rtl::Variant(u"Who"));
  AddActionStatement(root, reg, "InputVar", 2).Action()->SetParam(u"Name", u"STRING", rtl::Variant(u"Where"));
  TcvqAction& ping = *AddActionStatement(root, reg, "Ping", 1).Action();
  ping.SetParam(u"Host", u"STRING", rtl::Variant(u"host-[InputVar1.Value]"));
  ping.SetParam(u"Count", u"INTEGER", rtl::Variant(int32_t(3)));
  TcvqStatement& ifs = AddBlock(root, skIf);
  ifs.IfParams()->Left = u"[Ping1.Time]";
  ifs.IfParams()->Sign = u">";
  ifs.IfParams()->What = rtl::Variant(u"2");
  AddActionStatement(ifs, reg, "ScreenShot", 1)
      .Action()
      ->SetParam(u"File", u"STRING", rtl::Variant(u"/shots/it's\r\nnew.png"));
  TcvqStatement& els = AddBlock(root, skElse);
  els.ElseParams()->IfStatement = &ifs;
  ifs.IfParams()->UseElse = true;
  AddActionStatement(els, reg, "GetDriveInfo", 1).Action()->SetParam(u"Secret", u"PASSWORD", rtl::Variant(u"pw"));
  TcvqStatement& wh = AddBlock(root, skWhile);
  wh.WhileParams()->Left = u"[Ping1.Success]";
  wh.WhileParams()->Sign = u"=";
  wh.WhileParams()->What = rtl::Variant(u"True");
  AddActionStatement(wh, reg, "ExitLoop", 1);
  TcvqStatement& loop = AddBlock(root, skTextLoop);
  loop.TextLoopParams()->LoopNum = 1;
  loop.TextLoopParams()->LoopText = u"a,b,c";
  loop.TextLoopParams()->LoopSepar = u",";
  AddActionStatement(loop, reg, "Ping", 2).Action()->SetParam(u"Host", u"STRING", rtl::Variant(u"[TextLoop1.LoopString]"));
  return t;
}

}  // namespace fixtures

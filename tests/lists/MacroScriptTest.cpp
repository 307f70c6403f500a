// Check: task scripts make the macro component with the component
// constructor, see its state go from unassigned to idle, assign handlers
// without parameters to its events, catch ENoSuchMacro for a missing file
// and an input-output error for a damaged one, and cannot assign State;
// psrun plays a macro under an X server of the test's own, and the pointer
// ends where the macro left it.
#include "TaskEngineFixture.h"

#include "Psrun.h"
#include "ScopedEnv.h"
#include "XvfbServer.h"

#include <gtest/gtest.h>
#include "MissingTool.h"

#include <X11/Xlib.h>

#include <fstream>

using Names = std::vector<std::string>;

namespace {

void WriteBytes(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// One little-endian record of a macro file.
std::string Record(uint32_t message, uint32_t paramL, uint32_t paramH, uint32_t time) {
  std::string r;
  for (uint32_t v : {message, paramL, paramH, time, 0u})
    for (int i = 0; i < 4; ++i) r += char((v >> (8 * i)) & 0xFF);
  return r;
}

}  // namespace

TEST_F(TaskEngineWithFolder, MacroComponentRaisesForMissingAndDamagedFiles) {
  WriteBytes(Path("cut.mac"), Record(0x200, 1, 1, 0) + "abc");
  ASSERT_TRUE(Run("const Dir = '" + dir + R"(';
var M: TMacroMagic; S: TMacroState;
procedure Ended; begin Log('ended'); end;
begin
  M := TMacroMagic.Create(nil);
  if M.State = msUnassigned then Log('unassigned');
  M.OnPlayEnded := @Ended;
  M.LoopPlayback := True;
  M.MacroName := Dir + '/none.mac';
  S := M.State;
  Log(IntToStr(Ord(S)) + ' ' + M.MacroName);
  try
    M.Play;
  except
    on E: ENoSuchMacro do Log('no such macro');
  end;
  try
    M.Play;
  except
    on E: Exception do Log(E.Message);
  end;
  M.MacroName := Dir + '/cut.mac';
  try
    M.Play;
  except
    on E: ENoSuchMacro do Log('wrong class');
    on E: Exception do Log(E.Message);
  end;
  if (M.State = msIdle) and M.LoopPlayback then Log('idle');
  M.Free;
end.)"))
      << engine.RuntimeErrorLine();
  EXPECT_EQ(log, (Names{"unassigned", "4 " + dir + "/none.mac", "no such macro", "File not found: " + dir + "/none.mac",
                        "Macro file " + dir +
                            "/cut.mac is damaged: its size of 23 bytes is not a whole number of "
                            "20-byte records",
                        "idle"}));
}

TEST_F(TaskEngine, MacroStateIsReadOnlyToScripts) {
  const struct {
    const char* assignment;
    const char* errors;
  } cases[] = {
      {"M.State := msIdle;", "Variable expected\n"},
      {"M.LoopPlayback := M.State = msIdle;", ""},
      {"M.OnRecordCancelled := M.OnRecord;", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(
        CompileErrors(std::string("var M: TMacroMagic; begin M := TMacroMagic.Create(nil); ") + c.assignment + " end."),
        c.errors)
        << c.assignment;
  // Every member of the unit is declared.
  ASSERT_EQ(CompileErrors("begin end."), "");
  for (const std::string& f : engine.DeclareFailures()) EXPECT_EQ(f.find("Macro"), std::string::npos) << f;
}

// ---- psrun under an X server -------------------------------------------------------------

TEST_F(TaskEngineWithFolder, PsrunPlaysAMacroUnderAnXServer) {
  XvfbServer server;
  if (!server.Start("320x240x24")) CV_MISSING_TOOL("no Xvfb could be started");
  Display* d = XOpenDisplay(server.Display().c_str());
  ASSERT_NE(d, nullptr);
  WriteBytes(Path("move.mac"), Record(0x200, 40, 50, 0) + Record(0x200, 77, 55, 60));
  std::ofstream(Path("play.pas")) << "const Name = '" << Path("move.mac") << R"(';
var M: TMacroMagic;
procedure Started; begin Writeln('playing'); end;
procedure Ended; begin Writeln('played'); end;
begin
  M := TMacroMagic.Create(nil);
  M.MacroName := Name;
  M.OnPlay := @Started;
  M.OnPlayEnded := @Ended;
  M.Play;
  while M.State = msPlaying do ProcessMessages;
  M.Free;
end.)";
  std::string out;
  {
    ScopedEnv display("DISPLAY", server.Display());
    EXPECT_TRUE(RunPsrun(Path("play.pas"), out)) << out;
  }
  EXPECT_EQ(out, "playing\nplayed\n");
  Window root, child;
  int x = 0, y = 0, wx, wy;
  unsigned mask;
  XQueryPointer(d, DefaultRootWindow(d), &root, &child, &x, &y, &wx, &wy, &mask);
  EXPECT_EQ(x, 77);
  EXPECT_EQ(y, 55);
  XCloseDisplay(d);
}

// Check: a task script compiles against the system and printing functions as
// the task lists declare them and reaches them with their arguments and var
// results intact: a script's TRegistry object gives the root the multi-string
// read opens, the routines without a counterpart here raise their text, and
// the tools' answers (fakes alone on PATH) come back to the script.
#include "platform/Registry.h"

#include "ScopedEnv.h"
#include "TaskEngineFixture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

using Names = std::vector<std::string>;

namespace {

struct SystemScript : TaskEngineWithFolder {
  std::optional<ScopedEnv> hives, path;
  void SetUp() override {
    TaskEngineWithFolder::SetUp();
    hives.emplace("CORVANTA_REGISTRY_DIR", Path("registry"));
    path.emplace("PATH", dir);
  }
  void TearDown() override {
    path.reset();
    hives.reset();
    TaskEngineWithFolder::TearDown();
  }
  // A tool that prints `out` and exits with `code`.
  void Fake(const std::string& name, const std::string& out, int code = 0) {
    std::ofstream(Path(name + ".out"), std::ios::binary) << out;
    std::ofstream(Path(name)) << "#!/bin/sh\n/bin/cat '" << Path(name + ".out") << "'\nexit " << code << "\n";
    ::chmod(Path(name).c_str(), 0755);
  }
};

}  // namespace

TEST_F(SystemScript, EveryRoutineIsReachedFromATaskScript) {
  using namespace platform;
  RegistryHive(HKEY_CURRENT_USER).Update([](RegKeyNode& root, bool& changed) {
    RegKeyNode& key = root.Make({u"Software", u"Test"});
    key.SetValue(u"Paths", REG_MULTI_SZ, std::string("a\0\0\0b\0\0\0\0\0", 10));
    key.SetValue(u"Name", REG_SZ, std::string("x\0\0\0", 4));
    changed = true;
    return 0u;
  });
  Fake("systemctl", "cron.service loaded active running Cron daemon\n");
  Fake("lp", "");
  ASSERT_TRUE(Run(R"(
var R: TRegistry; Names, Displays: TStringList; Err: WideString; n: integer;
begin
  R := TRegistry.Create;
  Log(RegistryReadMULTI_SZ(R, 'Software\Test', 'Paths'));
  Log('[' + RegistryReadMULTI_SZ(R, 'Software\Missing', 'Paths') + ']');
  try
    RegistryReadMULTI_SZ(R, 'Software\Test', 'Name');
  except
    Log(ExceptionToString(ExceptionType, ExceptionParam));
  end;
  R.RootKey := $80000002;
  Log('[' + RegistryReadMULTI_SZ(R, 'Software\Test', 'Paths') + ']');
  R.Free;
  try
    n := 1;
    SystemParametersInfo(113, 0, n, 0);
  except
    Log(ExceptionToString(ExceptionType, ExceptionParam));
  end;
  Names := TStringList.Create;
  Displays := TStringList.Create;
  GetServicesList(Names, Displays, '');
  Log(Names.Text + Displays.Text);
  Err := 'unchanged';
  if not SetVolume('any', -1, 50, Err) then Log(Err);
  if IsWinNT and (Win32Platform = 2) and (GetNewbieFolder = '') and (WindowsFolder = '/usr') then Log('system');
  PrintFile('/tmp/x.pdf', '"office"', True);
  Log('printed');
end.)")) << engine.RuntimeErrorLine();
  EXPECT_EQ(log, (Names{"a\r\nb", "[]", "MULTI_STRING expected", "[]",
                        "SystemParametersInfo is not available on this system: the settings it reads and "
                        "changes belong to the other system's desktop",
                        "cron\r\nCron daemon\r\n", "Does not specified device type", "system", "printed"}));
}

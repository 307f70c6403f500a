// Check: task scripts start programs and read their exit code and console
// output through the var parameters, end a process by its id, count
// processes, and get a clear error from the routine this system cannot do.
#include "TaskEngineFixture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

using Names = std::vector<std::string>;

TEST_F(TaskEngine, ScriptsStartCountAndEndProcesses) {
  ASSERT_TRUE(Run(R"(
var Pid, Other: LongWord; Ok: Boolean; ConOut, Err, Res, Pids: WideString; R: TJclTerminateAppResult;
  L: TLMDWideStringList;
begin
  Log(IntToStr(FileExecuteWait('/bin/sh', '-c "exit 7"', '', 0, True, 0, Pid, Ok, False)));
  if Ok and (Pid > 0) then Log('started');
  Log(IntToStr(FileExecuteWait2('sh', '-c "echo one; echo two"', '', 0, True, True, 0, Pid, Ok, ConOut, Err, False)));
  Log(ConOut);
  FileExecuteWait2('/nonexistent/prog', '', '', 0, True, False, 0, Pid, Ok, ConOut, Err, False);
  if not Ok then Log(Err);
  FileExecuteWait('/bin/sleep', '30', '', 0, False, 0, Other, Ok, False);
  Log(IntToStr(RunningProcessCount('', False, IntToStr(Other), '', Pids)) + ' ' + IntToStr(Ord(Pids = IntToStr(Other))));
  R := TerminateApp(Other, 5000, Res);
  if R = taClean then Log('ended');
  L := TLMDWideStringList.Create;
  if RunningProcessesList(L, False) and (L.Count > 0) then Log('listed');
  L.Free;
  try
    SendCtrlAltDel(Err, '');
  except
    Log(ExceptionParam);
  end;
end.)")) << engine.RuntimeErrorLine();
  EXPECT_EQ(log, (Names{"7", "started", "0", "one\r\ntwo", "The system cannot find the file specified.", "1 1",
                        "ended", "listed",
                        "SendCtrlAltDel is not available on this system: the log-on screen belongs to the display "
                        "manager and takes no key combination from programs"}));
}

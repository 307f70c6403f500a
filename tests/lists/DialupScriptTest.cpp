// Check: task scripts reach the dial-up component through its unit,
// including the read-only Connection handle, which no entry has here.
#include "TaskEngineFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Names = std::vector<std::string>;

using DialupScript = TaskEngineWithFolder;

TEST_F(DialupScript, ConnectionIsKnownToTaskScripts) {
  ASSERT_TRUE(Run(R"(var D: TApdRasDialer; H: THandle;
begin
  D := TApdRasDialer.Create(nil);
  D.EntryName := '';
  H := D.Connection;
  Log(IntToStr(H) + ' ' + IntToStr(D.ConnectState));
  D.Free;
end.)")) << engine.RuntimeErrorLine();
  EXPECT_EQ(log, (Names{"0 0"}));
}

// Check: task scripts reach the file checksums, with failures reported
// through their Err argument.
#include "TaskEngineFixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

using Names = std::vector<std::string>;

TEST_F(TaskEngineWithFolder, ScriptsChecksumFiles) {
  std::ofstream(Path("check.txt"), std::ios::binary) << "123456789";
  ASSERT_TRUE(Run(R"(
var Err: WideString; Crc: Cardinal;
begin
  Crc := FileCRC32(')" + Path("check.txt") + R"(', Err);
  Log(IntToHex(Crc, 8) + '|' + Err);
  Log(FileMD5(')" + Path("check.txt") + R"(', Err) + '|' + Err);
  Crc := FileCRC32(')" + Path("missing.txt") + R"(', Err);
  Log(IntToStr(Crc));
  if Pos('Cannot open file', Err) > 0 then Log('err set');
  Err := '';
  if FileMD5(')" + Path("missing.txt") + R"(', Err) = '' then Log('empty');
  if Err <> '' then Log('err set');
end.)")) << engine.RuntimeErrorLine();
  EXPECT_EQ(log, (Names{"CBF43926|", "25F9E794323B453885F5181F1B624D0B|", "0", "err set", "empty", "err set"}));
}

// Check: task scripts reach the file checksums, with failures reported
// through their Err argument, and a failure is never a checksum: not of the
// file before a NUL in the name, nor of a part of a file.
#include "Psrun.h"
#include "TaskEngineFixture.h"

#include <gtest/gtest.h>
#include <unistd.h>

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

// Through psrun, as a user runs a script: a name with a NUL in it names no
// file (not the one before the NUL), and a file the system reads otherwise
// than its size says, short (a /sys file whose size is a page and whose
// text is a line) or failing (/proc/self/mem), gives an error and no
// checksum instead of the checksum of what was read.
TEST_F(TaskEngineWithFolder, PsrunChecksumsFailRatherThanNameAnotherFileOrCountAPart) {
  std::ofstream(Path("a.txt"), std::ios::binary) << "123456789";
  std::vector<std::string> names = {"'" + Path("a.txt") + "' + #0 + '.other'"};
  for (const char* system : {"/sys/devices/system/cpu/online", "/proc/self/mem"})
    if (::access(system, R_OK) == 0) names.push_back(std::string("'") + system + "'");
  std::string calls, expected;
  for (const std::string& name : names) {
    calls += "  Check(" + name + ");\n";
    expected += "crc failed\nmd5 failed\n";
  }
  std::ofstream(Path("task.pas")) << R"(
procedure Check(const Name: WideString);
var Err: WideString; Crc: Cardinal; Md5: WideString;
begin
  Crc := FileCRC32(Name, Err);
  if Err = '' then Writeln('crc without error: ' + IntToHex(Crc, 8))
  else if Crc <> 0 then Writeln('crc with error: ' + IntToHex(Crc, 8))
  else Writeln('crc failed');
  Md5 := FileMD5(Name, Err);
  if Err = '' then Writeln('md5 without error: ' + Md5)
  else if Md5 <> '' then Writeln('md5 with error: ' + Md5)
  else Writeln('md5 failed');
end;
begin
)" << calls << "end.\n";
  std::string out;
  ASSERT_TRUE(RunPsrun(Path("task.pas"), out)) << out;
  EXPECT_EQ(out, expected);
}

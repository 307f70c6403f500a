// Check: a task script compiles against the file and drive functions as the
// task lists declare them, loads again from the bindings alone and reaches
// each routine with its arguments and var results intact, the date
// conversion error included (the drives are the process's table: C: is /).
#include "lists/TaskScriptLists.h"

#include "rtl/AtomicFile.h"

#include "ScopedEnv.h"
#include "TaskEngineFixture.h"

#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace script;
using Names = std::vector<std::string>;

namespace {

// The drives are the process's table, and the script's files sit in the
// fixture's folder.
using FileDriveScript = TaskEngineWithFolder;

}  // namespace

TEST_F(FileDriveScript, EveryRoutineIsReachedFromATaskScript) {
  ScopedEnv tmp("TMPDIR", dir);  // GetTempFilename's file goes with the folder
  rtl::WriteFileAtomic(Path("f.txt"), "f");
  rtl::WriteFileAtomic(Path("h.txt"), "h");
  std::string text = R"(
var L: TLMDWideStringList; d, t: WideString; flags: DWORD;
begin
  d := ListDir;
  Log(ExtractFileName(d + 'b.c.txt') + '|' + ExtractFileNameWOext(d + 'b.c.txt') + '|' + ExtractFileExt('x.txt'));
  Log(ExtractFileDir('/a/b') + '|' + ExtractFilePath('/a/b') + '|' + ExtractFileDrive('C:/x') + '|' +
      WideIncludeTrailingBackslash('/a'));
  if FileExists(d + 'f.txt') and not FileExists(d) and DirectoryExists(d) then Log('exists');
  if RenameFile(d + 'f.txt', d + 'g.txt') and not RenameFile(d + 'g.txt', d + 'h.txt') then Log('renamed');
  if SetFileDateTime(d + 'g.txt', '2020-01-02 03:04:05', 0) and not SetFileDateTime(d + 'x', '2020-01-02', 0) then
    Log('dated');
  try
    SetFileDateTime(d + 'g.txt', 'soon', 0);
  except
    Log(ExceptionToString(ExceptionType, ExceptionParam));
  end;
  t := GetTempFilename;
  if FileExists(t) then Log('temp');
  if GetCurrentDir <> '' then Log('current');
  L := TLMDWideStringList.Create;
  BuildFreeDrivesList(L);
  Log(IntToStr(L.Count) + L.Strings[0]);
  BuildDrivesList(L, 7);
  Log(L.CommaText);
  Log(IntToStr(GetDrvType('')) + IntToStr(GetDrvType('Q')));
  L.Free;
  if not OpenCD('C', True) and not OpenCD('C', False) and not CD_Lock(True, 'C') and not CD_Lock(False, 'CD') then
    Log('no cd');
  Log(GetDriveInfoSerialNo('Q:\') + '|' + GetDriveInfoLabel('Q:\') + GetDriveInfoFileSystem('Q:\'));
  if (GetDriveInfoFileSystem('C:\') <> '') and (Length(GetDriveInfoSerialNo('C:\')) = 8) then Log('volume');
  if CheckDisc('C') and not CheckDisc('Q') then Log('disc');
  if (DiskSize(3) = GetDriveInfoTotalBytes('C:\')) and (DiskFree(3) > 0) and (DiskSize(27) = -1) and
     (DiskSize(0) > 0) and (GetDriveInfoFreeBytes('C:\') > 0) then Log('sizes');
  flags := GetDriveInfoFlags('C:\');
  if (flags and 2) <> 0 then Log('flags');
end.)";
  text.replace(text.find("ListDir"), 7, "'" + dir + "/'");
  ASSERT_TRUE(Compile(text)) << Messages();
  const std::string image = engine.Image();
  ASSERT_TRUE(engine.LoadImage(image)) << engine.ImageError();
  EXPECT_TRUE(engine.Execute()) << engine.RuntimeErrorLine();

  struct statvfs root{};
  ASSERT_EQ(::statvfs("/", &root), 0);
  EXPECT_EQ(log, (Names{"b.c.txt|b.c|.txt", "/a|/a/|C:|/a/", "exists", "renamed", "dated",
                        "Can not convert \"soon\" to date/time format", "temp", "current", "25A", "C", "-11", "no cd",
                        "00000000|", "volume", "disc", "sizes", "flags"}));
}

// Check: a task script reaches the synchronisation unit's file-list and
// deletion routines through the task engine's lists: lists filled, var
// parameters written back, folders deleted, and a folder that cannot be read
// reaching the script as an exception it can catch.
#include "lists/TaskScriptLists.h"

#include "TaskEngineFixture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace script;
using Names = std::vector<std::string>;
namespace fs = std::filesystem;

namespace {

struct SyncScripts : TaskEngineWithFolder {
  fs::path root;

  void SetUp() override {
    TaskEngineWithFolder::SetUp();
    root = dir;
  }

  void Write(const std::string& rel, const std::string& content) {
    fs::create_directories((root / rel).parent_path());
    std::ofstream(root / rel) << content;
  }
  // The script with @ standing for the tree's root.
  std::string Script(std::string text) {
    for (size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, root.string());
    return text;
  }
};

}  // namespace

TEST_F(SyncScripts, ListsAndDeletionsReachTheScript) {
  Write("d/small.txt", "1");
  Write("d/large.txt", "12345");
  Write("d/sub/deep.log", "123");
  fs::create_directories(root / "d/empty/inner");
  ASSERT_TRUE(Run(Script(R"(
var L: TLMDWideStringList; Full, Name, Err: WideString; i: Integer;
begin
  L := TLMDWideStringList.Create;
  GetFilesList('@/d', '*.txt', '', L, True, 6);
  for i := 0 to L.Count - 1 do Log(L.Strings[i]);
  L.Clear;
  GetDirsList('@/d', L, True);
  Log(IntToStr(L.Count));
  L.Clear;
  GetTopDirsList('@/d/', L);
  Log(L.Strings[0]);
  L.Free;
  GetFileFromDir('@/d', '*', '', 0, 1, Full, Name, False);
  Log(Name);
  if DeleteEmptyFolders('@/d', Err) then Log('emptied');
  if DeleteFileFolder('@/d/sub', False, Err) then Log('deleted');
end.)"))) << engine.RuntimeErrorLine();
  const std::string d = root.string() + "/d/";
  EXPECT_EQ(log, (Names{d + "large.txt", d + "small.txt", "2", d, "large.txt", "emptied", "deleted"}));
  EXPECT_FALSE(fs::exists(root / "d/empty"));
  EXPECT_FALSE(fs::exists(root / "d/sub"));
  EXPECT_TRUE(fs::exists(root / "d/small.txt"));
}

TEST_F(SyncScripts, AFolderThatCannotBeReadIsAnExceptionNotAnEmptyList) {
  // A link to itself cannot be opened, not even by root.
  fs::create_symlink("loop", root / "loop");
  ASSERT_TRUE(Run(Script(R"(
var L: TLMDWideStringList;
begin
  L := TLMDWideStringList.Create;
  try
    GetFilesList('@/loop', '*', '', L, True, 0);
    Log('listed');
  except
    Log('refused');
  end;
  L.Free;
end.)"))) << engine.RuntimeErrorLine();
  EXPECT_EQ(log, (Names{"refused"}));
}

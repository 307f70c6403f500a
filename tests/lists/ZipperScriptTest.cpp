// Check: task scripts see the archive object as the import declares it
// (its store options as a set, its properties read and written), pack a
// folder and unpack it with the names of the extracted files in a list, and
// an engine failure reaches the script as an exception with its text, and
// an archive name the system refuses fails before any file is touched.
#include "Psrun.h"
#include "TaskEngineFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

using Names = std::vector<std::string>;

namespace {

// Builds on TaskEngineWithFolder: scripts get the test folder as a constant, and files under it
// are written and read as raw bytes through the base fixture's Path.
struct ZipperScript : TaskEngineWithFolder {
  // Puts a Pascal constant Dir holding the fixture's folder in front of the body, so each script
  // can build absolute names such as Dir + '/Backup.ZIP'.
  std::string Script(const std::string& body) const { return "const Dir = '" + dir + "';\n" + body; }
  void Write(const std::string& rel, const std::string& content) const {
    // The parent folders are made first because the stream does not create them; "src/sub/b.txt"
    // needs src/sub to exist.
    std::filesystem::create_directories(std::filesystem::path(Path(rel)).parent_path());
    std::ofstream(Path(rel), std::ios::binary) << content;
  }
  // Returns the whole file as bytes; a missing file gives an empty string, which is why the NUL
  // test asserts its snapshot is not empty.
  std::string Read(const std::string& rel) const {
    std::ifstream in(Path(rel), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

}  // namespace

// The log order is the proof: the default option set compares equal, the level reads 0 before it
// is set to 4, removing soReplace takes effect, and the list gets the packed names back.
TEST_F(ZipperScript, PacksAndUnpacksAFolder) {
  Write("src/a.txt", "alpha");
  Write("src/sub/b.txt", "beta");
  ASSERT_TRUE(Run(Script(R"(
var Z: TZipper; L: TLMDWideStringList; i: Integer;
begin
  Z := TZipper.Create;
  if Z.StoreOptions = [soRemoveDots, soRecurse, soReplace, soStripBasDir] then Log('default options');
  Log(IntToStr(Z.CompressionLevel));
  Z.Filename := Dir + '/Backup.ZIP';
  Z.BaseDir := Dir + '/src';
  Z.CompressionLevel := 4;
  Z.StoreOptions := Z.StoreOptions - [soReplace];
  if not (soReplace in Z.StoreOptions) then Log('changed');
  Z.AddFiles('*.txt', $3F);
  Z.Save;
  Z.Free;
  Z := TZipper.Create;
  Z.Filename := Dir + '/Backup.ZIP';
  L := TLMDWideStringList.Create;
  Z.Extract(Dir + '/out', L);
  for i := 0 to L.Count - 1 do Log(L.Strings[i]);
  L.Free;
  Z.Free;
end.)"))) << engine.RuntimeErrorLine();
  // The src prefix is gone from the names and the subfolder shows with a forward slash, so
  // AddFiles went down into sub.
  EXPECT_EQ(log, (Names{"default options", "0", "changed", "a.txt", "sub/b.txt"}));
  EXPECT_EQ(Read("out/a.txt"), "alpha");
  EXPECT_EQ(Read("out/sub/b.txt"), "beta");
}

TEST_F(ZipperScript, EngineFailuresReachTheScript) {
  Write("evil.zip", "not an archive at all, just text long enough to look for an end record");
  ASSERT_TRUE(Run(Script(R"(
var Z: TZipper;
begin
  Z := TZipper.Create;
  Z.Filename := Dir + '/evil.zip';
  try
    Z.Extract(Dir + '/out', nil);
  except
    Log(ExceptionToString(ExceptionType, ExceptionParam));
  end;
  Z.Free;
end.)"))) << engine.RuntimeErrorLine();
  // One line means the except block ran and nothing else was logged before Extract failed.
  ASSERT_EQ(log.size(), 1u);
  // The message must quote the file by its full path.
  EXPECT_NE(log[0].find("The file \"" + Path("evil.zip") + "\" is not a zip archive"), std::string::npos) << log[0];
}

// A good archive is saved first in the engine; then a separate psrun run tries a name whose part
// before the NUL is that same archive's name.
TEST_F(ZipperScript, PsrunRefusesAnArchiveNameWithANul) {
  Write("src/a.txt", "alpha");
  ASSERT_TRUE(Run(Script(R"(
var Z: TZipper;
begin
  Z := TZipper.Create;
  Z.Filename := Dir + '/out.zip';
  Z.BaseDir := Dir + '/src';
  Z.AddFiles('*.txt', $3F);
  Z.Save;
  Z.Free;
end.)"))) << engine.RuntimeErrorLine();
  // Snapshot of the good archive: the refused save must leave these bytes untouched.
  const std::string before = Read("out.zip");
  ASSERT_FALSE(before.empty());
  // Written to task.pas because psrun runs a script file; Writeln goes to the captured output, not
  // the fixture's log.
  std::ofstream(Path("task.pas")) << Script(R"(
var Z: TZipper;
begin
  Z := TZipper.Create;
  try
    Z.Filename := Dir + '/out.zip' + #0 + 'x.zip';
    Z.BaseDir := Dir + '/src';
    Z.AddFiles('*.txt', $3F);
    Z.Save;
    Writeln('saved');
  except
    Writeln('refused: ' + ExceptionToString(ExceptionType, ExceptionParam));
  end;
  Z.Free;
end.)");
  std::string out;
  EXPECT_TRUE(RunPsrun(Path("task.pas"), out)) << out;
  EXPECT_EQ(out.find("saved"), std::string::npos) << out;
  EXPECT_NE(out.find("refused: "), std::string::npos) << out;
  EXPECT_NE(out.find("The filename, directory name, or volume label syntax is incorrect."), std::string::npos) << out;
  // The name before the NUL is out.zip, so unchanged bytes show the name was refused before
  // anything was written.
  EXPECT_EQ(Read("out.zip"), before);
  Names entries;
  // The listing shows that no other file appeared; it is sorted because directory order is
  // unspecified.
  for (const auto& e : std::filesystem::directory_iterator(dir)) entries.push_back(e.path().filename().string());
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (Names{"out.zip", "src", "task.pas"}));
}

// Check: task scripts run by psrun get names from a folder listing that
// reach the same files again, even names that are not UTF-8; an archive of a
// tree with a folder that cannot be read fails instead of being saved
// without that folder; temporary names are full names in the one temporary
// folder, which a relative TMPDIR does not move, and the credentials of a
// network drive go there, in a file only we can read that is gone after
// use; an ini file whose name leaves no room for its lock file's suffix is
// written all the same, under a lock of its own; the temporary files a
// killed sync or extraction left are removed by the next one.
#include "Psrun.h"
#include "ScopedEnv.h"
#include "TempDirTest.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr uid_t kNobody = 65534;

// Whether a user can run psrun from where the build put it: a build below
// a folder only its owner may enter (a home folder) is out of its reach.
bool CanRunPsrunAs(uid_t user) {
  pid_t pid = ::fork();
  if (pid == 0) {
    bool can = ::setgid(gid_t(user)) == 0 && ::setuid(user) == 0 && ::access(CV_PSRUN, X_OK) == 0;
    ::_exit(can ? 0 : 1);
  }
  int status = -1;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class FileBoundaryScript : public TempDirTest {
 protected:
  void Put(const std::string& rel, const std::string& content) const {
    fs::create_directories(fs::path(Path(rel)).parent_path());
    std::ofstream(Path(rel), std::ios::binary) << content;
  }
  // Runs a script that sees the test's folder as the constant Dir.
  bool Run(const std::string& body, std::string& out, uid_t asUser = uid_t(-1)) const {
    std::ofstream(Path("task.pas")) << "const Dir = '" << dir_.string() << "';\n" << body;
    return RunPsrun(Path("task.pas"), out, {.asUser = asUser});
  }
};

}  // namespace

TEST_F(FileBoundaryScript, ListedNamesReachTheirFiles) {
  // A Latin-1 name and a UTF-8 one side by side, and a folder of each kind
  // for the sync's list of top folders, which lists through the same routine.
  Put("caf\xE9.txt", "12345");
  Put("na\xC3\xAFve.txt", "123");
  fs::create_directory(Path("top"));
  fs::create_directory(Path("top/caf\xE9"));
  fs::create_directory(Path("top/na\xC3\xAFve"));
  std::string out;
  ASSERT_TRUE(Run(R"(
var L: TLMDWideStringList; i: Integer; E: WideString;
  size: Int64; c, a, w: TDateTime; isDir, ro, sys, arch, hid: Boolean;
begin
  L := TLMDWideStringList.Create;
  L.Sorted := True;
  if not BuildFileList(Dir + '/*.txt', $3F, L) then Writeln('not listed');
  L.Sorted := False;
  for i := 0 to L.Count - 1 do begin
    L.Strings[i] := Dir + '/' + L.Strings[i];
    GetFileProperties(L.Strings[i], size, c, a, w, isDir, ro, sys, arch, hid);
    Writeln(IntToStr(size));
  end;
  // Full names, with a "/" after each folder's.
  GetTopDirsList(Dir + '/top/*', L);
  for i := 0 to L.Count - 1 do
    if DeleteFileFolder(L.Strings[i], False, E) then Writeln('deleted') else Writeln(E);
  L.Free;
end.)",
                  out))
      << out;
  // The sizes in name order ("c" before "n"), then every name deleted.
  EXPECT_EQ(out, "5\n3\ndeleted\ndeleted\ndeleted\ndeleted\n") << out;
  EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(Path("top")), {}).size(), 0u);
  EXPECT_FALSE(fs::exists(Path("caf\xE9.txt")));
}

TEST_F(FileBoundaryScript, ArchiveOfAnUnreadableFolderFails) {
  Put("src/a.txt", "alpha");
  Put("src/locked/b.txt", "beta");
  // Root reads every folder; the script runs as a user who cannot.
  const bool root = ::geteuid() == 0;
  if (root && !CanRunPsrunAs(kNobody)) GTEST_SKIP() << "an unprivileged user cannot run " << CV_PSRUN;
  if (root) {
    for (auto& e : fs::recursive_directory_iterator(dir_)) ::lchown(e.path().c_str(), kNobody, kNobody);
    ::lchown(dir_.c_str(), kNobody, kNobody);
  }
  ASSERT_EQ(::chmod(Path("src/locked").c_str(), 0), 0);
  // The user's own folders are out of the other user's reach.
  ScopedEnv home("HOME", dir_.string()), config("XDG_CONFIG_HOME", dir_.string()), data("XDG_DATA_HOME", dir_.string());
  std::string out;
  const bool ran = Run(R"(
var Z: TZipper;
begin
  Z := TZipper.Create;
  Z.Filename := Dir + '/out.zip';
  Z.BaseDir := Dir + '/src';
  try
    Z.AddFiles('*.txt', $3F);
    Z.Save;
    Writeln('saved');
  except
    Writeln(ExceptionToString(ExceptionType, ExceptionParam));
  end;
  Z.Free;
end.)",
                       out, root ? kNobody : uid_t(-1));
  ::chmod(Path("src/locked").c_str(), 0755);
  ASSERT_TRUE(ran) << out;
  EXPECT_EQ(out.find("saved"), std::string::npos) << out;
  EXPECT_NE(out.find("Error while adding of file " + Path("src/locked")), std::string::npos) << out;
  EXPECT_FALSE(fs::exists(Path("out.zip")));
}

TEST_F(FileBoundaryScript, TemporaryNamesAreFullNamesInTheTemporaryFolder) {
  const std::string script = R"(
var N, E: WideString; T: string;
begin
  N := GetTempFilename;
  T := WindowsTempFolder;
  Writeln(T);
  if Copy(N, 1, Length(T) + 1) = T + '/' then Writeln('inside');
  if FileExists(N) then Writeln('made');
  DeleteFileFolder(N, False, E);
end.)";
  const struct {
    std::string tmpdir, folder;
  } cases[] = {
      {dir_.string(), dir_.string()},
      {dir_.string() + "/", dir_.string()},
      // Relative to whatever folder the program runs in: not used.
      {"reltmp", "/tmp"},
      {"", "/tmp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tmpdir);
    ScopedEnv tmpdir("TMPDIR", c.tmpdir);
    std::string out;
    ASSERT_TRUE(Run(script, out)) << out;
    EXPECT_EQ(out, c.folder + "\ninside\nmade\n");
  }
}

TEST_F(FileBoundaryScript, NetworkDriveCredentialsGoToThePrivateTemporaryFile) {
  // A mount tool of the test's own, found first in PATH: it keeps the name,
  // content and mode of the credentials file it was given, then fails as a
  // refused mount does.
  std::ofstream(Path("mount")) << "#!/bin/sh\n"
                                  "for a; do case \"$a\" in credentials=*) f=\"${a#credentials=}\"; echo \"$f\" > '"
                               << Path("name") << "'; cat \"$f\" > '" << Path("creds") << "'; stat -c %a \"$f\" > '"
                               << Path("mode") << "';; esac; done\n"
                                  "echo 'mount error(13): Permission denied' >&2\n"
                                  "exit 32\n";
  fs::permissions(Path("mount"), fs::perms::owner_all);
  fs::create_directory(Path("mnt"));
  fs::create_directory(Path("tmp"));
  ScopedEnv path("PATH", dir_.string() + ":" + std::getenv("PATH"));
  ScopedEnv tmpdir("TMPDIR", Path("tmp"));
  std::string out;
  ASSERT_TRUE(Run(R"(
var E: WideString;
begin
  if not NetworkDriveConnect('server', 'share', 'ann', 's3cret', Dir + '/mnt', False, E) then Writeln(E);
end.)",
                  out))
      << out;
  EXPECT_EQ(out.substr(0, 4), "5 = ") << out;
  std::ifstream in(Path("name"));
  std::string name;
  std::getline(in, name);
  EXPECT_EQ(name.rfind(Path("tmp") + "/corvanta-share.~credentials", 0), 0u) << name;
  std::ifstream creds(Path("creds")), mode(Path("mode"));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(creds), {}), "username=ann\npassword=s3cret\n");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(mode), {}), "600\n");
  EXPECT_TRUE(fs::is_empty(Path("tmp"))) << "the credentials file is left behind";
}

TEST_F(FileBoundaryScript, AnIniFileWithALongNameIsWrittenUnderItsOwnLock) {
  // Two names of 251 bytes that agree up to where "<name>.lock" is cut.
  const std::string a = std::string(246, 'i') + "a.ini", b = std::string(246, 'i') + "b.ini";
  std::string out;
  ASSERT_TRUE(Run("const A = '" + a + "'; B = '" + b + R"(';
var I: TIniFile; k: Integer; N: WideString;
begin
  for k := 1 to 2 do begin
    N := A;
    if k = 2 then N := B;
    I := TIniFile.Create(Dir + '/' + N);
    try
      I.WriteString('s', 'k', 'v' + IntToStr(k));
      I.WriteString('s', 'again', 'w');
      Writeln(I.ReadString('s', 'k', ''));
    except
      Writeln(ExceptionToString(ExceptionType, ExceptionParam));
    end;
    I.Free;
  end;
end.)",
                  out))
      << out;
  EXPECT_EQ(out, "v1\nv2\n");
  // One lock file for each ini file, each name fitting a folder entry: the
  // second write of a file found the lock of its first.
  std::set<std::string> locks;
  for (auto& e : fs::directory_iterator(dir_)) {
    const std::string name = e.path().filename().string();
    if (name.ends_with(".lock")) locks.insert(name);
  }
  EXPECT_EQ(locks.size(), 2u);
}

TEST_F(FileBoundaryScript, TheNextWriterRemovesWhatAKilledOneLeft) {
  Put("src/a.txt", "alpha");
  Put("pack/a.txt", "alpha");
  std::string out;
  ASSERT_TRUE(Run(R"(
var Z: TZipper;
begin
  Z := TZipper.Create;
  Z.Filename := Dir + '/a.zip';
  Z.BaseDir := Dir + '/pack';
  Z.AddFiles('*.txt', $3F);
  Z.Save;
  Z.Free;
end.)",
                  out))
      << out;
  // What a sync and an extraction killed half-way through leave: their
  // temporary files, which nobody holds any more.
  Put("copy/a.txt.~sync0.tmp", "half a copy");
  Put("copy/a.txt.~sync3.tmp", "half a copy");
  Put("out/a.txt.~extract0.tmp", "half an entry");
  ASSERT_TRUE(Run(R"(
var Y: TSyncComp; Z: TZipper;
begin
  Y := TSyncComp.Create;
  Y.SourceDir := Dir + '/src';
  Y.DestDir := Dir + '/copy/';
  Y.OnlyInSourceOptions := [osrCopy];
  // What is only in the destination is kept: the leftovers go another way.
  Y.OnlyInDestOptions := [];
  if Y.StartSync then Writeln('synced') else Writeln(Y.ErrorDescription);
  Y.Free;
  Z := TZipper.Create;
  Z.Filename := Dir + '/a.zip';
  Z.Extract(Dir + '/out', nil);
  Z.Free;
end.)",
                  out))
      << out;
  EXPECT_EQ(out, "synced\n");
  auto names = [&](const std::string& rel) {
    std::set<std::string> found;
    for (auto& e : fs::directory_iterator(Path(rel))) found.insert(e.path().filename().string());
    return found;
  };
  EXPECT_EQ(names("copy"), (std::set<std::string>{"a.txt"}));
  EXPECT_EQ(names("out"), (std::set<std::string>{"a.txt"}));
}

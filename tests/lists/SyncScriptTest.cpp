// Check: task scripts reach the synchronisation components through their
// units — the option sets, TFileNode with its 32-bit Size and its children,
// TFilesTree.SyncTree with the given option sets, TSyncComp, the
// constant MaxCnt, both TSyncDirection types side by side, TFTPSyncComp,
// TSFTPSyncComp and TSFTPFilesTree created and set — and psrun runs a task
// script that synchronises a folder with a loopback FTP server through
// TFTPSyncComp and moves files over SFTP with SFTPUpload and SFTPDownload.
#include "Psrun.h"
#include "ScopedEnv.h"
#include "SpawnedServer.h"
#include "SshServer.h"
#include "TaskEngineFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using Names = std::vector<std::string>;
namespace fs = std::filesystem;

namespace {

using SyncScript = TaskEngineWithFolder;

void Put(const fs::path& file, const std::string& content) {
  // Parent folders are created first, so nested relative paths such as src/sub/b.txt can be
  // written in one call.
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << content;
}

std::string Read(const fs::path& file) {
  // If the file cannot be opened, the iterator range is empty and an empty string is returned, so
  // a missing file fails the comparison instead of throwing.
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST_F(SyncScript, NodesTreesAndComponents) {
  Put(Path("src/a.txt"), "A");
  Put(Path("src/sub/b.txt"), "BB");
  Put(Path("dst/gone.txt"), "G");
  // MaxCnt logs 5. Size set to -1 reads back as -1 through the signed 32-bit field.
  // DeleteChildByIndex(5) is out of range and leaves the one child, and index 0 then removes it.
  // SyncTree copies what is only in src, because of osrCopy, and deletes gone.txt, because of
  // odsDel. TSyncComp creates the missing copy folder.
  ASSERT_TRUE(Run("const Dir = '" + dir + R"(';
var N, C: TFileNode; T, S: TFilesTree; Y: TSyncComp; F: TFTPSyncComp; P: TSFTPSyncComp; R: TSFTPFilesTree;
begin
  Log(IntToStr(MaxCnt));
  N := TFileNode.Create;
  C := N.AddChild;
  C.DisplayName := 'kid';
  C.NodeType := fntFile;
  C.Size := -1;
  Log(IntToStr(N.ChildsCount) + ' ' + N.Childs[0].DisplayName + ' ' + IntToStr(C.Size));
  if N.FindChild('kid', fntFile) = C then Log('found');
  if N.FindChild('kid', fntDir) = nil then Log('not a folder');
  N.DeleteChildByIndex(5);
  N.DeleteChildByIndex(0);
  Log(IntToStr(N.ChildsCount));
  N.Free;

  S := TFilesTree.Create;
  S.Dir := Dir + '/src';
  S.ScanTree;
  T := TFilesTree.Create;
  T.Dir := Dir + '/dst';
  T.ScanTree;
  if T.SyncTree(S, [sdsCopyIfSizesDiffer], [odsDel], [osrCopy]) then Log('tree synchronised');
  S.Free;
  T.Free;

  Y := TSyncComp.Create;
  Y.SourceDir := Dir + '/src';
  Y.DestDir := Dir + '/copy/';
  Y.CreateDestDir := True;
  Y.OnlyInSourceOptions := [osrCopy];
  if Y.StartSync then Log('new: ' + IntToStr(Length(Y.NewFiles) - Length(StringReplace(Y.NewFiles, ';', '', [rfReplaceAll]))));
  Y.Free;

  F := TFTPSyncComp.Create;
  F.SyncDirection := sdLocToFtp;
  F.InSourceAndDestOptions := F.InSourceAndDestOptions + [sdsDelIfSuccessCopy];
  if sdsDelIfSuccessCopy in F.InSourceAndDestOptions then Log('ftp ' + IntToStr(Ord(F.SyncDirection)));
  F.Free;
  P := TSFTPSyncComp.Create;
  P.SyncDirection := sdLocToSFTP;
  if P.OnlyInDestOptions = [odsDel] then Log('sftp ' + IntToStr(Ord(P.SyncDirection)));
  P.Free;
  R := TSFTPFilesTree.Create;
  if not R.SyncSFTPTreeLoc(R, [], [], []) then Log(R.Err);
  R.Free;
end.)")) << engine.RuntimeErrorLine();
  // "new: 1" is the number of ';' characters in NewFiles, not the number of files. "ftp 1" and
  // "sftp 1" are the ordinals of the chosen directions. A TSFTPFilesTree with no host set fails
  // and leaves its reason in Err.
  EXPECT_EQ(log, (Names{"5", "1 kid -1", "found", "not a folder", "0", "tree synchronised", "new: 1", "ftp 1",
                        "sftp 1", "SFTP host is not specified"}));
  // The nested file in dst shows that SyncTree recurses into subfolders.
  EXPECT_EQ(Read(Path("dst/a.txt")), "A");
  EXPECT_EQ(Read(Path("dst/sub/b.txt")), "BB");
  // Deleted because it existed only in the destination and odsDel was given.
  EXPECT_FALSE(fs::exists(Path("dst/gone.txt")));
  EXPECT_EQ(Read(Path("copy/sub/b.txt")), "BB");
}

// ---- the same through psrun, against real servers ----------------------------------------


TEST_F(SyncScript, PsrunSynchronisesOverFtpAndSftp) {
  // The SSH server may run as another account, which must reach its folder.
  fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
  // The FTP server serves the ftp folder; the script uploads into /pub and downloads from there
  // into back.
  fs::create_directories(Path("ftp/pub"));
  Put(Path("local/one.txt"), "first file");
  Put(Path("local/deep/two.txt"), "second file");
  SpawnedServer ftp;
  // The server script is given its root folder and the one user name and password the task logs in
  // with.
  ASSERT_TRUE(ftp.Start({"/usr/bin/python3", std::string(CV_TEST_DIR) + "/../scriptlib/servers/ftp_server.py",
                         Path("ftp"), "ann", "s3cret"}));
  SshServer ssh;
  ASSERT_TRUE(ssh.Start(Path("ssh")));
  // The SFTP transfers use remote, a file inside this root.
  ssh.Own(ssh.Root());
  const std::string remote = (ssh.Root() / "moved.txt").string();
  // Ports, account, key file and paths are written into the script as string constants, because
  // psrun runs the file on its own.
  std::ofstream(Path("task.pas")) << "const FtpPort = '" << ftp.Port() << "'; SshPort = '" << ssh.Port()
                                  << "'; User = '" << ssh.User() << "'; Key = '" << ssh.KeyFile().string()
                                  << "'; Dir = '" << dir << "'; Remote = '" << remote << R"(';
var F: TFTPSyncComp; E: WideString;
begin
  F := TFTPSyncComp.Create;
  F.FtpHost := '127.0.0.1';
  F.FtpPort := FtpPort;
  F.FtpUserName := 'ann';
  F.FtpPassword := 's3cret';
  F.FtpBinaryMode := True;
  F.FtpPassiveMode := True;
  F.FtpDir := '/pub';
  F.LocDir := Dir + '/local';
  F.SyncDirection := sdLocToFtp;
  if F.StartSync then Writeln('ftp up') else Writeln('ftp failed: ' + F.ErrorDescription);
  F.LocDir := Dir + '/back';
  F.SyncDirection := sdFtpToLoc;
  if F.StartSync then Writeln('ftp down') else Writeln('ftp failed: ' + F.ErrorDescription);
  F.Free;
  if SFTPUpload('127.0.0.1', SshPort, User, '', Dir + '/local/one.txt', Remote, Key, False, 2, '', '', '', '',
                False, True, False, False, False, E) then Writeln('sftp up');
  if SFTPDownload('127.0.0.1', SshPort, User, '', Dir + '/fetched.txt', Remote, Key, False, 2, '', '', '', '',
                  False, True, False, False, False, E) then Writeln('sftp down');
  Writeln(E);
end.)";
  // With XDG_CONFIG_HOME pointed into the test folder, any configuration psrun reads or writes
  // stays there.
  ScopedEnv config("XDG_CONFIG_HOME", Path("config"));
  std::string out;
  EXPECT_TRUE(RunPsrun(Path("task.pas"), out)) << out;
  // The last, empty line is Writeln(E), with E still empty after both SFTP calls succeed.
  EXPECT_EQ(out, "ftp up\nftp down\nsftp up\nsftp down\n\n");
  // Checks the upload into /pub, the download of both files into back, and the SFTP upload and
  // download of one.txt.
  EXPECT_EQ(Read(Path("ftp/pub/deep/two.txt")), "second file");
  EXPECT_EQ(Read(Path("back/one.txt")), "first file");
  EXPECT_EQ(Read(Path("back/deep/two.txt")), "second file");
  EXPECT_EQ(Read(remote), "first file");
  EXPECT_EQ(Read(Path("fetched.txt")), "first file");
}

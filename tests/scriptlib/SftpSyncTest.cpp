// Check: SFTP synchronisation in both directions against OpenSSH's sshd on
// loopback (new, changed, unchanged and deleted files, excluded folders, the
// recent-files filter, move mode, a missing server folder), log-in with a
// key file, the server's host key accepted on first use and a changed key
// refused, and the one-file transfers: a failed download leaves the old
// local file whole and no text holds a password; a server that answers each
// read in time but sends slower than a transfer must ends the download, and
// fails only that file of a batch of several at a time; a download keeps
// the server's whole seconds as they are; nothing is written through a
// link on either side; an SFTP channel the server closes fails only the
// file it carried; rights cross both ways, less the umask.
#include "scriptlib/sync/SFTPSyncComp.h"

#include "rtl/Text.h"

#include "ScopedEnv.h"
#include "ScriptedTcpPeer.h"
#include "SpawnedServer.h"
#include "SshServer.h"
#include "TempDirTest.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>

using namespace scriptlib;
namespace fs = std::filesystem;

namespace {

using Files = std::map<std::string, std::string>;

void Put(const fs::path& file, const std::string& content, fs::file_time_type when) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << content;
  fs::last_write_time(file, when);
}

std::string Read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

Files Tree(const fs::path& root) {
  Files files;
  if (!fs::exists(root)) return files;
  for (auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) files[fs::relative(e.path(), root).string()] = Read(e.path());
  return files;
}

fs::file_time_type MinutesAgo(int minutes) {
  auto now = std::chrono::time_point_cast<std::chrono::minutes>(std::chrono::system_clock::now());
  std::chrono::system_clock::time_point at = now - std::chrono::minutes(minutes);
  return fs::file_time_type::clock::from_sys(at);
}

// The folders a synchronisation in one direction reads from and writes
// to, both emptied and the one written to made.
std::pair<fs::path, fs::path> EmptySides(bool up, const fs::path& local, const fs::path& server) {
  const fs::path source = up ? local : server, dest = up ? server : local;
  fs::remove_all(source);
  fs::remove_all(dest);
  fs::create_directories(dest);
  return {source, dest};
}

// A session to a loopback peer of the test's own, by password.
SftpSettings PasswordSettings(const std::string& port, int32_t timeoutMs, const std::string& knownHosts) {
  SftpSettings settings;
  settings.host = "127.0.0.1";
  settings.port = port;
  settings.user = "ann";
  settings.password = "pw";
  settings.timeoutMs = timeoutMs;
  settings.knownHostsFile = knownHosts;
  return settings;
}

}  // namespace

class SftpSync : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    config_.emplace("XDG_CONFIG_HOME", Path("config"));
    ASSERT_TRUE(server_.Start(dir_ / "ssh")) << "openssh-server is needed (scripts/deps.sh)";
    fs::create_directories(dir_ / "loc");
  }

  template <class T>
  void Aim(T& t) {
    t.Host = "127.0.0.1";
    t.Port = server_.Port();
    t.UserName = server_.User();
    t.Keyfile = rtl::Utf8ToUtf16(server_.KeyFile().string());
    t.ProxyMethod = 2;
  }
  fs::path Srv() const { return server_.Root() / "data"; }
  // A synchronisation of the server's "data" folder with the local "loc".
  void AimAtData(TSFTPSyncComp& sync, TSFTPSyncDirection direction = sdSFTPToLoc) {
    Aim(sync);
    sync.SFTPDir = rtl::Utf8ToUtf16(Srv().string());
    sync.LocDir = WidePath("loc");
    sync.SyncDirection = direction;
  }
  // A one-file transfer by key into the server's root, made the user's;
  // the files still to name.
  SftpTransfer Transfer() {
    server_.Own(server_.Root());
    SftpTransfer t;
    t.host = "127.0.0.1";
    t.port = server_.Port();
    t.user = server_.User();
    t.keyfile = rtl::Utf8ToUtf16(server_.KeyFile().string());
    t.proxyMethod = 2;
    return t;
  }

  std::optional<ScopedEnv> config_;
  SshServer server_;
};

TEST_F(SftpSync, OptionMatrixBothDirections) {
  struct Case {
    const char* name;
    TSFTPSyncDirection direction;
    std::function<void(TSFTPSyncComp&)> set;
    bool movedAway, oldSkipped;
  };
  const Case cases[] = {
      {"download", sdSFTPToLoc, [](TSFTPSyncComp&) {}, false, false},
      {"upload", sdLocToSFTP, [](TSFTPSyncComp&) {}, false, false},
      {"download in move mode", sdSFTPToLoc,
       [](TSFTPSyncComp& s) { s.InSourceAndDestOptions |= sdsDelIfSuccessCopy; }, true, false},
      {"upload in move mode", sdLocToSFTP, [](TSFTPSyncComp& s) { s.InSourceAndDestOptions |= sdsDelIfSuccessCopy; },
       true, false},
      {"download of recent files only", sdSFTPToLoc,
       [](TSFTPSyncComp& s) {
         s.OnlyLastFiles = true;
         s.LastDays = 1;
       },
       false, true},
  };
  const Files sourceFiles = {{"a.txt", "A-src"},     {"b.txt", "B-source-longer"}, {"c.txt", "CCC"},
                             {"sub/e.txt", "E-src"}, {"old.txt", "OLD"},           {"skip/x.txt", "X"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool up = c.direction == sdLocToSFTP;
    fs::path source = up ? dir_ / "loc" : Srv(), dest = up ? Srv() : dir_ / "loc";
    fs::remove_all(source);
    fs::remove_all(dest);
    auto then = MinutesAgo(120);
    for (auto& [name, content] : sourceFiles) Put(source / name, content, name == "old.txt" ? MinutesAgo(43200) : then);
    Put(dest / "b.txt", "b", then);
    Put(dest / "c.txt", "ccc", then);
    Put(dest / "d.txt", "D", then);
    Put(dest / "skip" / "y.txt", "Y", then);
    server_.Own(Srv());

    TSFTPSyncComp sync;
    AimAtData(sync, c.direction);
    sync.ExcludeFolders = u"*/skip";
    c.set(sync);
    EXPECT_TRUE(sync.StartSync()) << rtl::Utf16ToUtf8(sync.Err);
    Files dest_after = {{"a.txt", "A-src"}, {"b.txt", "B-source-longer"}, {"c.txt", "ccc"},
                        {"sub/e.txt", "E-src"}, {"old.txt", "OLD"}, {"skip/y.txt", "Y"}};
    if (c.oldSkipped) dest_after.erase("old.txt");
    Files source_after = sourceFiles;
    if (c.movedAway)
      for (const char* moved : {"a.txt", "b.txt", "sub/e.txt", "old.txt"}) source_after.erase(moved);
    EXPECT_EQ(Tree(dest), dest_after);
    EXPECT_EQ(Tree(source), source_after);
  }
  // An upload that changed nothing on either side has nothing to send next time.
  fs::remove_all(dir_ / "loc");
  fs::remove_all(Srv());
  Put(dir_ / "loc" / "same.txt", "same", MinutesAgo(3));
  fs::last_write_time(dir_ / "loc" / "same.txt", fs::last_write_time(dir_ / "loc" / "same.txt") + std::chrono::milliseconds(123));
  TSFTPSyncComp twice;
  AimAtData(twice, sdLocToSFTP);
  ASSERT_TRUE(twice.StartSync()) << rtl::Utf16ToUtf8(twice.Err);
  Put(Srv() / "same.txt", "changed on the server only", fs::last_write_time(Srv() / "same.txt"));
  server_.Own(Srv());
  twice.InSourceAndDestOptions = sdsCopyIfTimesDiffer;
  ASSERT_TRUE(twice.StartSync()) << rtl::Utf16ToUtf8(twice.Err);
  EXPECT_EQ(Read(Srv() / "same.txt"), "changed on the server only");
}

TEST_F(SftpSync, MissingServerFolderAndRefusedLogin) {
  Put(dir_ / "loc" / "keep.txt", "K", MinutesAgo(5));
  TSFTPSyncComp down;
  Aim(down);
  down.SFTPDir = rtl::Utf8ToUtf16((server_.Root() / "not" / "there").string());
  down.LocDir = WidePath("loc");
  EXPECT_FALSE(down.StartSync());
  EXPECT_NE(down.Err.find(u"does not exist"), WideString::npos) << rtl::Utf16ToUtf8(down.Err);
  EXPECT_EQ(Tree(dir_ / "loc"), (Files{{"keep.txt", "K"}}));

  TSFTPSyncComp refused;
  AimAtData(refused);
  refused.Keyfile = WidePath("no-such-key");
  refused.Password = "pa55-w0rd";
  EXPECT_FALSE(refused.StartSync());
  EXPECT_EQ(refused.Err.rfind(u"Unable login Sftp connection failed with message [", 0), 0u)
      << rtl::Utf16ToUtf8(refused.Err);
  EXPECT_NE(refused.Err.find(u"Server software identified itself as: SSH-2.0-OpenSSH"), WideString::npos);
  EXPECT_EQ(refused.Err.find(u"pa55-w0rd"), WideString::npos);
}

TEST_F(SftpSync, HostKeyPinnedOnFirstUse) {
  TSFTPFilesTree tree;
  Aim(tree);
  ASSERT_TRUE(tree.SFTPLogin()) << rtl::Utf16ToUtf8(tree.Err);
  tree.SFTPLogout();
  std::string known = Read(dir_ / "config" / "corvanta" / "known_hosts");
  EXPECT_NE(known.find("[127.0.0.1]:" + server_.Port() + " ssh-ed25519 "), std::string::npos) << known;
  ASSERT_TRUE(tree.SFTPLogin()) << rtl::Utf16ToUtf8(tree.Err);
  tree.SFTPLogout();

  // The same address and port with another host key.
  server_.Stop();
  SshServer impostor;
  ASSERT_TRUE(impostor.Start(dir_ / "ssh", "other_host_key", server_.Port()));
  EXPECT_FALSE(tree.SFTPLogin());
  EXPECT_NE(tree.Err.find(u"is not the one seen before"), WideString::npos) << rtl::Utf16ToUtf8(tree.Err);
  EXPECT_EQ(Read(dir_ / "config" / "corvanta" / "known_hosts"), known);
}

TEST_F(SftpSync, OneFileTransfers) {
  Put(dir_ / "loc" / "up.bin", std::string(300000, 'u'), MinutesAgo(1));
  SftpTransfer t = Transfer();
  t.localFilename = WidePath("loc/up.bin");
  t.sftpFilename = rtl::Utf8ToUtf16((server_.Root() / "up.bin").string());
  WideString err = u"kept";
  ASSERT_TRUE(SFTPUpload(t, err)) << rtl::Utf16ToUtf8(err);
  EXPECT_EQ(err, u"kept");
  EXPECT_EQ(Read(server_.Root() / "up.bin"), std::string(300000, 'u'));

  Put(dir_ / "loc" / "down.bin", "old whole file", MinutesAgo(1));
  t.localFilename = WidePath("loc/down.bin");
  err.clear();
  ASSERT_TRUE(SFTPDownload(t, err)) << rtl::Utf16ToUtf8(err);
  EXPECT_EQ(Read(dir_ / "loc" / "down.bin"), std::string(300000, 'u'));

  Put(dir_ / "loc" / "down.bin", "old whole file", MinutesAgo(1));
  t.sftpFilename = rtl::Utf8ToUtf16((server_.Root() / "missing.bin").string());
  EXPECT_FALSE(SFTPDownload(t, err));
  EXPECT_EQ(err.rfind(u"Unable to download file: ", 0), 0u) << rtl::Utf16ToUtf8(err);
  EXPECT_EQ(Tree(dir_ / "loc"), (Files{{"down.bin", "old whole file"}, {"up.bin", std::string(300000, 'u')}}));
}

TEST_F(SftpSync, OneFileUploadOfANameThatIsNotUtf8) {
  // Named as a folder read names it: the upload is checked against the
  // size of that very file, not of the file its name would be as UTF-8.
  const std::string name = "caf\xe9.bin";
  Put(dir_ / "loc" / name, std::string(5000, 'n'), MinutesAgo(1));
  SftpTransfer t = Transfer();
  t.localFilename = rtl::FileNameToUtf16((dir_ / "loc" / name).string());
  t.sftpFilename = rtl::Utf8ToUtf16((server_.Root() / "up.bin").string());
  WideString err;
  ASSERT_TRUE(SFTPUpload(t, err)) << rtl::Utf16ToUtf8(err);
  EXPECT_EQ(Read(server_.Root() / "up.bin"), std::string(5000, 'n'));
}

// Downloads of files several at a time, of lengths around the sizes the
// reads are asked for in, each replacing a longer old file or new: every
// file arrives whole and no longer than it is.
TEST_F(SftpSync, DownloadsOfEveryLengthAroundTheReadSizes) {
  Files files;
  for (size_t size : {0, 1, 7500, 7501, 7502, 29999, 30000, 30001, 60000, 131073, 1048575}) {
    std::string bytes(size, '\0');
    for (size_t k = 0; k < size; ++k) bytes[k] = char((k * 131 + k / 30000) & 0xFF);
    files["f" + std::to_string(size)] = bytes;
    Put(Srv() / ("f" + std::to_string(size)), bytes, MinutesAgo(30));
    if (size % 2) Put(dir_ / "loc" / ("f" + std::to_string(size)), std::string(size + 4000, 'o'), MinutesAgo(60));
  }
  server_.Own(Srv());
  TSFTPSyncComp sync;
  AimAtData(sync, sdSFTPToLoc);
  EXPECT_TRUE(sync.StartSync()) << rtl::Utf16ToUtf8(sync.Err);
  EXPECT_EQ(Tree(dir_ / "loc"), files);
}

// Folders that are new on one side or gone from the source: exclusions
// hold at every level of a new folder, and a folder deleted locally with
// its files goes from the server content first, with what follows it.
TEST_F(SftpSync, NewAndGoneFoldersAtEveryLevel) {
  struct Case {
    const char* name;
    TSFTPSyncDirection direction;
    Files source, destBefore, destAfter;
  };
  const Case cases[] = {
      {"new folder downloaded without its excluded sub-folder", sdSFTPToLoc,
       {{"a/ok.txt", "O"}, {"a/skipme/nested-secret.txt", "S"}, {"a/b/skipme/deeper.txt", "D"}}, {},
       {{"a/ok.txt", "O"}}},
      {"new folder uploaded without its excluded sub-folder", sdLocToSFTP,
       {{"a/ok.txt", "O"}, {"a/skipme/nested-secret.txt", "S"}, {"a/b/skipme/deeper.txt", "D"}}, {},
       {{"a/ok.txt", "O"}}},
      {"folder gone with its files goes from the server", sdLocToSFTP, {{"keep.txt", "K"}},
       {{"gone/x.txt", "X"}, {"gone/sub/y.txt", "Y"}, {"zz.txt", "Z"}}, {{"keep.txt", "K"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool up = c.direction == sdLocToSFTP;
    fs::path source = up ? dir_ / "loc" : Srv(), dest = up ? Srv() : dir_ / "loc";
    fs::remove_all(source);
    fs::remove_all(dest);
    fs::create_directories(source);
    fs::create_directories(dest);
    for (auto& [name, content] : c.source) Put(source / name, content, MinutesAgo(30));
    for (auto& [name, content] : c.destBefore) Put(dest / name, content, MinutesAgo(30));
    server_.Own(Srv());
    TSFTPSyncComp sync;
    AimAtData(sync, c.direction);
    sync.ExcludeFolders = u"*/skipme";
    EXPECT_TRUE(sync.StartSync()) << rtl::Utf16ToUtf8(sync.Err);
    EXPECT_EQ(Tree(dest), c.destAfter);
  }
}

// A peer that takes the connection and never speaks SSH, or speaks only
// noise: the session gives up within its time-out with the reason.
TEST_F(SftpSync, SilentOrNoisyPeerEndsWithinTheTimeOut) {
  const char* sends[] = {"", "SSH-2.0-x\r\n\x00\x00\x00\xff garbage that is no packet"};
  for (const char* send : sends) {
    SCOPED_TRACE(send);
    TcpPeer peer([&](PeerConnection& c) {
      c.Send(send);
      std::string line;
      c.ReadLine(line);  // until the client gives up and closes
    });
    SftpSettings settings = PasswordSettings(peer.Port(), 500, Path("hosts"));
    SftpSession session;
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(session.Open(settings));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_NE(session.Error().find("SSH handshake failed"), std::string::npos) << session.Error();
    peer.Join();
  }
}

// A server that answers every read within the time-out, but slower than
// the pace a transfer must keep: each call of the session is in time, the
// download as a whole is not. libssh2 asks for 30,000 bytes a read, so the
// pace is raised to make a test-sized time-out meaningful. libssh2 counts a
// call's time-out in whole seconds, so one of a single second can end a
// call at once; the session gets four.
class SftpHostile : public TempDirTest {
 protected:
  // A synchronisation of the folder with the local "loc", by password.
  void AimByPassword(TSFTPSyncComp& sync, const std::string& port, std::u16string_view sftpDir) {
    sync.Host = "127.0.0.1";
    sync.Port = port;
    sync.UserName = "ann";
    sync.Password = "pw";
    sync.ProxyMethod = 2;
    sync.SFTPDir = sftpDir;
    sync.LocDir = WidePath("loc");
  }
};

TEST_F(SftpHostile, ASlowServersDownloadEndsPastTheTimeOut) {
  SpawnedServer server;
  ASSERT_TRUE(server.Start({"/usr/bin/python3", std::string(CV_TEST_DIR) + "/servers/slow_sftp_server.py"}))
      << "python3-paramiko is needed (scripts/deps.sh)";
  SftpSettings settings = PasswordSettings(server.Port(), 4000, Path("hosts"));
  settings.minPace = 1000000;
  SftpSession session;
  ASSERT_TRUE(session.Open(settings)) << session.Error();
  std::ofstream(Path("down.bin")) << "old";
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(session.Download("/big.bin", Path("down.bin")));
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(session.Error(), "Can not read /big.bin: the server sends too slowly to finish within the time-out");
  EXPECT_GE(took, std::chrono::milliseconds(3900));
  // The handle's close waits up to one more time-out for the reads in flight.
  EXPECT_LT(took, std::chrono::seconds(30));
}

// Files several at a time in both directions, one of them read or written
// at the slow server's pace: that one fails as Download or Upload fails it,
// within the time-out and the time its bytes may take at the pace, plus one
// time-out (which libssh2 counts in whole seconds, so up to a second more)
// to close it on the server; every other file arrives whole.
TEST_F(SftpHostile, ASlowFileOfABatchFailsAloneWithinItsTransferTime) {
  SpawnedServer server;
  ASSERT_TRUE(server.Start({"/usr/bin/python3", std::string(CV_TEST_DIR) + "/servers/slow_sftp_server.py"}))
      << "python3-paramiko is needed (scripts/deps.sh)";
  constexpr int32_t kTimeoutMs = 4000;
  constexpr int64_t kPace = 1000000, kSlowSize = 1000000, kServedSize = 40000;
  const auto allowed = std::chrono::milliseconds(kTimeoutMs + kSlowSize * 1000 / kPace + kTimeoutMs + 1000);
  std::string served(kServedSize, '\0');  // what the server holds in a fast file never written
  for (size_t k = 0; k < served.size(); ++k) served[k] = char(k % 251);
  const std::string tooSlow = ": the server sends too slowly to finish within the time-out";

  struct Case {
    const char* name;
    bool upload;
    const char* verb;
  };
  for (const Case& c : {Case{"download", false, "Can not read "}, Case{"upload", true, "Can not write "}}) {
    SCOPED_TRACE(c.name);
    SftpSettings settings = PasswordSettings(server.Port(), kTimeoutMs, Path("hosts"));
    settings.minPace = kPace;
    SftpSession session;
    ASSERT_TRUE(session.Open(settings)) << session.Error();
    const std::string tag = c.name;
    std::vector<std::string> remotes, contents;
    for (int i = 0; i < 6; ++i) {
      remotes.push_back("/fast-" + tag + std::to_string(i));
      contents.push_back(c.upload ? std::string(size_t(kServedSize - i * 999), char('a' + i)) : served);
    }
    remotes.insert(remotes.begin() + 2, "/slow-" + tag);
    contents.insert(contents.begin() + 2, std::string(size_t(kSlowSize), 's'));
    fs::create_directories(dir_ / tag);
    std::vector<std::string> locals;
    for (size_t i = 0; i < remotes.size(); ++i) {
      locals.push_back(Path(tag + "/" + std::to_string(i)));
      std::ofstream(locals[i], std::ios::binary) << (c.upload ? contents[i] : std::string());
    }

    std::vector<bool> ok(remotes.size());
    std::vector<std::string> errors(remotes.size());
    auto start = std::chrono::steady_clock::now();
    if (c.upload) {
      std::vector<SftpSession::UploadJob> jobs(remotes.size());
      for (size_t i = 0; i < jobs.size(); ++i) {
        jobs[i].localSysPath = locals[i];
        jobs[i].remote = remotes[i];
      }
      session.UploadAll(jobs);
      for (size_t i = 0; i < jobs.size(); ++i) ok[i] = jobs[i].ok, errors[i] = jobs[i].error;
    } else {
      std::vector<SftpSession::DownloadJob> jobs(remotes.size());
      for (size_t i = 0; i < jobs.size(); ++i) {
        jobs[i].remote = remotes[i];
        jobs[i].localSysPath = locals[i];
        jobs[i].size = int64_t(contents[i].size());
      }
      session.DownloadAll(jobs);
      for (size_t i = 0; i < jobs.size(); ++i) ok[i] = jobs[i].ok, errors[i] = jobs[i].error;
    }
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(kTimeoutMs - 100));
    EXPECT_LT(took, allowed);

    for (size_t i = 0; i < remotes.size(); ++i) {
      SCOPED_TRACE(remotes[i]);
      if (i == 2) {
        EXPECT_FALSE(ok[i]);
        EXPECT_EQ(errors[i], c.verb + remotes[i] + tooSlow);
        continue;
      }
      EXPECT_TRUE(ok[i]) << errors[i];
      // An uploaded file is read back from the server.
      const std::string arrived = c.upload ? Path(tag + "/back") : locals[i];
      if (c.upload) {
        std::ofstream{arrived};
        EXPECT_TRUE(session.Download(remotes[i], arrived)) << session.Error();
      }
      EXPECT_TRUE(Read(arrived) == contents[i]) << Read(arrived).size() << " bytes arrived";
    }
  }
}

// What a real server will not send, from a scripted one: a listing whose
// entry has no name, a file shorter than its listed size and one that never
// ends. Each fails the synchronisation and changes nothing locally.
TEST_F(SftpHostile, ListingsAndFilesThatCannotBeTrusted) {
  ScopedEnv config("XDG_CONFIG_HOME", Path("config"));
  SpawnedServer server;
  ASSERT_TRUE(server.Start({"/usr/bin/python3", std::string(CV_TEST_DIR) + "/servers/hostile_sftp_server.py"}))
      << "python3-paramiko is needed (scripts/deps.sh)";
  struct Case {
    const char* folder;
    Files local;
    const char* error;
  };
  const Case cases[] = {
      {"/empty", {{"keep.txt", "K"}, {"z.txt", "Z"}}, "a name that is not allowed"},
      {"/short", {{"f.bin", "the old whole file"}}, "sent 56000 of the 112000 bytes"},
      {"/long", {{"f.bin", "the old whole file"}}, "sends more than the 10 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    fs::remove_all(dir_ / "loc");
    for (auto& [name, content] : c.local) Put(dir_ / "loc" / name, content, MinutesAgo(5));
    TSFTPSyncComp sync;
    AimByPassword(sync, server.Port(), rtl::Utf8ToUtf16(c.folder));
    EXPECT_FALSE(sync.StartSync());
    EXPECT_NE(rtl::Utf16ToUtf8(sync.Err).find(c.error), std::string::npos) << rtl::Utf16ToUtf8(sync.Err);
    EXPECT_EQ(Tree(dir_ / "loc"), c.local);
  }
}

// Many small files go out several at a time to a server that refuses the
// bytes of some and the times of others: a file whose bytes are refused
// fails alone, one whose times are refused still counts as sent, and
// neither disturbs the files after it on the same channel.
TEST_F(SftpHostile, UploadWhereTheServerRefusesSomeBytesAndSomeTimes) {
  ScopedEnv config("XDG_CONFIG_HOME", Path("config"));
  SpawnedServer server;
  ASSERT_TRUE(server.Start({"/usr/bin/python3", std::string(CV_TEST_DIR) + "/servers/hostile_sftp_server.py"}))
      << "python3-paramiko is needed (scripts/deps.sh)";
  std::vector<std::string> names;
  for (int i = 0; i < 48; ++i) names.push_back(std::string(1, "atw"[i % 3]) + std::to_string(i) + ".txt");
  for (const std::string& name : names) Put(dir_ / "loc" / name, "content of " + name, MinutesAgo(5));
  TSFTPSyncComp sync;
  AimByPassword(sync, server.Port(), u"/upload");
  sync.SyncDirection = sdLocToSFTP;
  sync.OnlyInDestOptions = 0;
  EXPECT_FALSE(sync.StartSync());
  const std::string err = rtl::Utf16ToUtf8(sync.Err);
  for (const std::string& name : names)
    EXPECT_EQ(err.find("/" + name + " :: Can not write"), name[0] == 'w' ? err.find("/" + name) : std::string::npos)
        << name << "\n" << err;
}

// A link in the local tree is never written through, whatever the server
// holds under its name: the folder behind it stays as it was.
TEST_F(SftpSync, LinkInTheLocalTreeIsNeverWrittenThrough) {
  fs::create_directories(dir_ / "outside");
  fs::create_directory_symlink("../outside", dir_ / "loc" / "linked");
  Put(Srv() / "linked" / "pwned.txt", "P", MinutesAgo(5));
  Put(Srv() / "fine.txt", "F", MinutesAgo(5));
  server_.Own(Srv());
  TSFTPSyncComp sync;
  AimAtData(sync);
  EXPECT_FALSE(sync.StartSync());
  EXPECT_NE(sync.Err.find(u"is a link"), WideString::npos) << rtl::Utf16ToUtf8(sync.Err);
  EXPECT_TRUE(fs::is_empty(dir_ / "outside"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "loc" / "linked"));
  EXPECT_EQ(Read(dir_ / "loc" / "fine.txt"), "F");
}

// Names a Linux server really has arrive as they are, in both directions:
// leading spaces, a backslash, a name so long that a temporary name beside
// it must be shorter, and names (of files and of a folder) whose bytes are
// not UTF-8, which keep those very bytes.
TEST_F(SftpSync, NamesAsTheServerHasThem) {
  const Files files = {{" lead.txt", "L"},
                       {"back\\slash.txt", "B"},
                       {std::string(251, 'n') + ".txt", "N"},
                       {"caf\xe9.txt", "latin-1"},
                       {"\xed\xb2\x80\xc3\xa9\xff.txt", "an encoded surrogate, valid UTF-8, a stray byte"},
                       {"d\xe9j\xe0/in.txt", "in a folder"}};
  for (TSFTPSyncDirection direction : {sdSFTPToLoc, sdLocToSFTP}) {
    SCOPED_TRACE(direction);
    const auto [source, dest] = EmptySides(direction == sdLocToSFTP, dir_ / "loc", Srv());
    for (auto& [name, content] : files) Put(source / name, content, MinutesAgo(30));
    server_.Own(Srv());
    TSFTPSyncComp sync;
    AimAtData(sync, direction);
    EXPECT_TRUE(sync.StartSync()) << rtl::Utf16ToUtf8(sync.Err);
    EXPECT_EQ(Tree(dest), files);
  }
}

// Many small files go out several at a time; one that the server refuses
// (a folder holds its name) fails alone, and every other file arrives
// with its time.
TEST_F(SftpSync, UploadOfManyFilesWhereOneIsRefused) {
  Files files;
  for (int i = 0; i < 60; ++i) files["f" + std::to_string(i) + ".txt"] = std::string(size_t(i) * 37, char('a' + i % 26));
  for (auto& [name, content] : files) Put(dir_ / "loc" / name, content, MinutesAgo(30));
  Put(dir_ / "loc" / "clash.txt", "C", MinutesAgo(30));
  fs::create_directories(Srv() / "clash.txt" / "inside");
  server_.Own(Srv());
  TSFTPSyncComp sync;
  AimAtData(sync, sdLocToSFTP);
  sync.OnlyInDestOptions = 0;
  EXPECT_FALSE(sync.StartSync());
  EXPECT_NE(sync.Err.find(u"Unable to upload file: "), WideString::npos) << rtl::Utf16ToUtf8(sync.Err);
  EXPECT_NE(sync.Err.find(u"clash.txt"), WideString::npos) << rtl::Utf16ToUtf8(sync.Err);
  Files arrived = Tree(Srv());
  EXPECT_EQ(arrived, files);
  for (auto& [name, content] : files) EXPECT_EQ(fs::last_write_time(Srv() / name), MinutesAgo(30)) << name;
}

// The server keeps times to the second; a download, of a small file that
// goes with others or of a large one that goes alone, gives the local copy
// that very second, not one a microsecond off.
TEST_F(SftpSync, DownloadedTimesAreTheServersWholeSeconds) {
  const std::map<std::string, int64_t> times = {
      {"a.txt", 1700000671}, {"b.txt", 1234567890}, {"c.txt", 4000000000}, {"big.bin", 1700000671}};
  for (auto& [name, seconds] : times) {
    Put(Srv() / name, name == "big.bin" ? std::string(3 << 20, 'b') : name, MinutesAgo(1));
    timespec when[2] = {{time_t(seconds), 0}, {time_t(seconds), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (Srv() / name).c_str(), when, 0), 0);
  }
  server_.Own(Srv());
  TSFTPSyncComp sync;
  AimAtData(sync);
  ASSERT_TRUE(sync.StartSync()) << rtl::Utf16ToUtf8(sync.Err);
  for (auto& [name, seconds] : times) {
    struct stat st{};
    ASSERT_EQ(::stat((dir_ / "loc" / name).c_str(), &st), 0) << name;
    EXPECT_EQ(st.st_mtim.tv_sec, seconds) << name;
    EXPECT_EQ(st.st_mtim.tv_nsec, 0) << name;
  }
}

// Links on either side that point out of the synchronised folders, to a
// file and to a folder, under names the other side holds as an ordinary
// file and folder. Nothing is ever written where a link points: an upload
// refuses a server link's name (and goes on with the other files), a
// download replaces a local link itself; the one-file upload refuses a
// server link too.
TEST_F(SftpSync, NothingIsWrittenThroughALinkOnEitherSide) {
  struct Case {
    const char* name;
    TSFTPSyncDirection direction;
    fs::path linkSide;  // the folder holding the links
  };
  const fs::path outside = server_.Root() / "outside";
  const Case cases[] = {{"upload onto server links", sdLocToSFTP, Srv()},
                        {"download onto local links", sdSFTPToLoc, dir_ / "loc"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool up = c.direction == sdLocToSFTP;
    fs::path source = up ? dir_ / "loc" : Srv();
    for (const fs::path& p : {dir_ / "loc", Srv(), outside}) fs::remove_all(p);
    Put(outside / "precious.txt", "precious", MinutesAgo(60));
    fs::create_directories(outside / "folder");
    fs::create_directories(c.linkSide);
    fs::create_symlink("../outside/precious.txt", c.linkSide / "link_file");
    fs::create_directory_symlink("../outside/folder", c.linkSide / "link_dir");
    Put(source / "link_file", "sent", MinutesAgo(5));
    Put(source / "link_dir" / "inner.txt", "sent inside", MinutesAgo(5));
    Put(source / "plain.txt", "plain", MinutesAgo(5));
    server_.Own(server_.Root());

    TSFTPSyncComp sync;
    AimAtData(sync, c.direction);
    const bool ok = sync.StartSync();
    const std::string err = rtl::Utf16ToUtf8(sync.Err);
    EXPECT_EQ(Read(outside / "precious.txt"), "precious") << err;
    EXPECT_TRUE(fs::is_empty(outside / "folder")) << err;
    EXPECT_EQ(Read((up ? Srv() : dir_ / "loc") / "plain.txt"), "plain") << err;
    if (up) {
      EXPECT_FALSE(ok);
      EXPECT_NE(err.find("link_file :: Can not write"), std::string::npos) << err;
      EXPECT_NE(err.find("link_dir :: Can not write into"), std::string::npos) << err;
      EXPECT_TRUE(fs::is_symlink(Srv() / "link_file"));
    } else {
      // The local link that stood in the way is replaced by the file; the
      // one to a folder fails that folder.
      EXPECT_FALSE(fs::is_symlink(dir_ / "loc" / "link_file"));
      EXPECT_EQ(Read(dir_ / "loc" / "link_file"), "sent");
      EXPECT_NE(err.find("is a link"), std::string::npos) << err;
    }
  }

  SftpTransfer t = Transfer();
  t.localFilename = WidePath("loc/plain.txt");
  Put(dir_ / "loc" / "plain.txt", "one file", MinutesAgo(5));
  fs::create_symlink("outside/precious.txt", server_.Root() / "one_link");
  server_.Own(server_.Root());
  t.sftpFilename = rtl::Utf8ToUtf16((server_.Root() / "one_link").string());
  WideString err;
  EXPECT_FALSE(SFTPUpload(t, err));
  EXPECT_NE(err.find(u"a link"), WideString::npos) << rtl::Utf16ToUtf8(err);
  EXPECT_EQ(Read(outside / "precious.txt"), "precious");
}

// A server that closes the SFTP channel on which a "DROP" file is opened:
// in both directions, among small files that go several at a time and
// large ones that go alone, the dropped files fail and every other file
// arrives, the new folder after them too. A batch that stalls instead
// would fail ordinary files when its server did not answer in time; the
// whole run is bounded by ending the server, so a stall fails the test
// rather than hanging it.
TEST_F(SftpHostile, ADroppedChannelFailsOnlyItsOwnFile) {
  ScopedEnv config("XDG_CONFIG_HOME", Path("config"));
  fs::create_directories(dir_ / "srv");
  SpawnedServer server;
  ASSERT_TRUE(server.Start({"/usr/bin/python3", std::string(CV_TEST_DIR) + "/servers/drop_sftp_server.py", Path("srv")}))
      << "python3-paramiko is needed (scripts/deps.sh)";
  Files files;
  for (int i = 0; i < 40; ++i) files["f" + std::to_string(i) + ".txt"] = std::string(size_t(i) * 53 + 1, char('a' + i % 26));
  for (int i = 0; i < 6; ++i) files["sub/s" + std::to_string(i)] = std::string(size_t(i) * 11 + 1, 's');
  files["big.bin"] = std::string(3 << 20, 'b');
  files["f7DROP.txt"] = "DROP not at the start";
  const Files dropped = {{"DROP1.txt", "d1"}, {"DROP2.txt", "d2"}, {"DROPbig.bin", std::string(3 << 20, 'd')}};
  for (TSFTPSyncDirection direction : {sdSFTPToLoc, sdLocToSFTP}) {
    SCOPED_TRACE(direction);
    const auto [source, dest] = EmptySides(direction == sdLocToSFTP, dir_ / "loc", dir_ / "srv" / "data");
    for (auto& [name, content] : files) Put(source / name, content, MinutesAgo(30));
    for (auto& [name, content] : dropped) Put(source / name, content, MinutesAgo(30));
    TSFTPSyncComp sync;
    AimByPassword(sync, server.Port(), u"/data");
    sync.SyncDirection = direction;
    auto run = std::async(std::launch::async, [&] { return sync.StartSync(); });
    if (run.wait_for(std::chrono::minutes(3)) != std::future_status::ready) {
      server.Stop();
      run.wait();
      FAIL() << "the synchronisation did not end";
    }
    EXPECT_FALSE(run.get());
    const std::string err = rtl::Utf16ToUtf8(sync.Err);
    for (const char* name : {"DROP1.txt", "DROP2.txt", "DROPbig.bin"}) {
      const size_t at = err.find(name);
      ASSERT_NE(at, std::string::npos) << err;
      const std::string line = err.substr(at, err.find('\n', at) - at);
      EXPECT_NE(line.find("the server closed the SFTP channel"), std::string::npos) << err;
    }
    EXPECT_EQ(err.find("did not answer"), std::string::npos) << err;
    EXPECT_EQ(err.find("Timeout"), std::string::npos) << err;
    const Files arrived = Tree(dest);
    std::string names;
    for (auto& [name, content] : arrived)
      if (files.count(name) && files.at(name) == content) names += name + " ";
    EXPECT_TRUE(arrived == files) << "arrived whole: " << names << "\n" << err;
  }
}

// Rights cross both ways, as the local file or the server's listing has
// them, less the umask (here 002, so a group's right to write crosses too);
// no set-id bit crosses. A file that replaces an older copy takes the
// source's rights as well, and so do the one-file transfers.
TEST_F(SftpSync, RightsCrossBothWaysLessTheUmask) {
  struct ScopedUmask {
    mode_t old = ::umask(002);
    ~ScopedUmask() { ::umask(old); }
  } mask;
  const std::map<std::string, mode_t> modes = {{"m600", 0600}, {"m640", 0640}, {"m664", 0664}, {"m755", 0755},
                                               {"m666", 0666}, {"m444", 0444}, {"m4755", 04755}};
  for (TSFTPSyncDirection direction : {sdSFTPToLoc, sdLocToSFTP}) {
    SCOPED_TRACE(direction);
    const auto [source, dest] = EmptySides(direction == sdLocToSFTP, dir_ / "loc", Srv());
    for (auto& [name, mode] : modes) {
      Put(source / name, "content of " + name, MinutesAgo(30));
      ASSERT_EQ(::chmod((source / name).c_str(), mode), 0);
    }
    Put(dest / "m600", "an older copy, open to all", MinutesAgo(60));
    ASSERT_EQ(::chmod((dest / "m600").c_str(), 0644), 0);
    server_.Own(Srv());
    TSFTPSyncComp sync;
    AimAtData(sync, direction);
    ASSERT_TRUE(sync.StartSync()) << rtl::Utf16ToUtf8(sync.Err);
    for (auto& [name, mode] : modes) {
      struct stat st{};
      ASSERT_EQ(::stat((dest / name).c_str(), &st), 0) << name;
      EXPECT_EQ(st.st_mode & 07777, mode & 0775) << name;
      EXPECT_EQ(Read(dest / name), "content of " + name);
    }
  }

  SftpTransfer t = Transfer();
  Put(dir_ / "loc" / "one.bin", "one", MinutesAgo(5));
  ASSERT_EQ(::chmod((dir_ / "loc" / "one.bin").c_str(), 0640), 0);
  t.localFilename = WidePath("loc/one.bin");
  t.sftpFilename = rtl::Utf8ToUtf16((server_.Root() / "one.bin").string());
  WideString err;
  ASSERT_TRUE(SFTPUpload(t, err)) << rtl::Utf16ToUtf8(err);
  struct stat st{};
  ASSERT_EQ(::stat((server_.Root() / "one.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  ASSERT_EQ(::chmod((server_.Root() / "one.bin").c_str(), 0600), 0);
  ASSERT_EQ(::chmod((dir_ / "loc" / "one.bin").c_str(), 0644), 0);
  ASSERT_TRUE(SFTPDownload(t, err)) << rtl::Utf16ToUtf8(err);
  ASSERT_EQ(::stat((dir_ / "loc" / "one.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

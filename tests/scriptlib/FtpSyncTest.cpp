// Check: FTP synchronisation in both directions against a real FTP server
// on loopback (new, changed, unchanged and deleted files, excluded folders,
// the recent-files filter, move mode, a missing server folder, read-only
// local files, the conversation log without the password, text-mode
// checksums against servers keeping CR LF or LF), and against a
// scripted server for what a real one will not send: names that climb out of
// the folder, listings that cannot be read, folders nested without end, a
// transfer that breaks off and checksums that never agree. Whatever the
// server does, nothing is written outside the local folder and an old local
// file stays whole when its download fails.
#include "scriptlib/sync/FTPSyncComp.h"
#include "scriptlib/sync/SftpSession.h"

#include "ScriptedTcpPeer.h"
#include "SpawnedServer.h"
#include "TempDirTest.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>

using namespace scriptlib;
namespace fs = std::filesystem;

namespace {

using Files = std::map<std::string, std::string>;  // relative path -> content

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

// Whole minutes, as a listing shows them.
fs::file_time_type MinutesAgo(int minutes) {
  auto now = std::chrono::time_point_cast<std::chrono::minutes>(std::chrono::system_clock::now());
  std::chrono::system_clock::time_point at = now - std::chrono::minutes(minutes);
  return fs::file_time_type::clock::from_sys(at);
}

}  // namespace

class FtpSync : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    fs::create_directories(dir_ / "srv" / "data");
    fs::create_directories(dir_ / "loc");
    ASSERT_TRUE(server_.Start({"/usr/bin/python3", std::string(CV_TEST_DIR) + "/servers/ftp_server.py", Path("srv"), "ann",
                               "s3cret-pw"}))
        << "python3-pyftpdlib is needed (scripts/deps.sh)";
  }

  void Aim(TFTPSyncComp& sync, const std::string& ftpDir = "/data") {
    sync.FtpHost = "127.0.0.1";
    sync.FtpPort = server_.Port();
    sync.FtpUserName = "ann";
    sync.FtpPassword = "s3cret-pw";
    sync.FtpBinaryMode = true;
    sync.FtpPassiveMode = true;
    sync.FtpDir = rtl::Utf8ToUtf16(ftpDir);
    sync.LocDir = WidePath("loc");
  }

  SpawnedServer server_;
};

// The source side holds a, b (other size), c (same size and time, other
// bytes), sub/e, skip/x and old (a month old); the destination b, c, d and
// skip/y.
TEST_F(FtpSync, OptionMatrixBothDirections) {
  struct Case {
    const char* name;
    TFtpSyncDirection direction;
    std::function<void(TFTPSyncComp&)> set;
    Files dest, source;  // afterwards
  };
  const Files destAfter = {{"a.txt", "A-src"},     {"b.txt", "B-source-longer"}, {"c.txt", "ccc"},
                           {"sub/e.txt", "E-src"}, {"old.txt", "OLD"},           {"skip/y.txt", "Y"}};
  const Files sourceBefore = {{"a.txt", "A-src"},     {"b.txt", "B-source-longer"}, {"c.txt", "CCC"},
                              {"sub/e.txt", "E-src"}, {"old.txt", "OLD"},           {"skip/x.txt", "X"}};
  auto with = [](Files f, std::initializer_list<std::pair<const std::string, std::string>> add,
                 std::initializer_list<std::string> drop) {
    for (auto& d : drop) f.erase(d);
    for (auto& a : add) f[a.first] = a.second;
    return f;
  };
  const Case cases[] = {
      {"download", sdFtpToLoc, [](TFTPSyncComp&) {}, destAfter, sourceBefore},
      {"upload", sdLocToFtp, [](TFTPSyncComp&) {}, destAfter, sourceBefore},
      {"download keeps destination-only files without odsDel", sdFtpToLoc,
       [](TFTPSyncComp& s) { s.OnlyInDestOptions = 0; }, with(destAfter, {{"d.txt", "D"}}, {}), sourceBefore},
      {"upload keeps destination-only files without odsDel", sdLocToFtp,
       [](TFTPSyncComp& s) { s.OnlyInDestOptions = 0; }, with(destAfter, {{"d.txt", "D"}}, {}), sourceBefore},
      {"download of recent files only", sdFtpToLoc,
       [](TFTPSyncComp& s) {
         s.OnlyLastFiles = true;
         s.LastDays = 1;
       },
       with(destAfter, {}, {"old.txt"}), sourceBefore},
      {"upload ignores the recent-files filter", sdLocToFtp,
       [](TFTPSyncComp& s) {
         s.OnlyLastFiles = true;
         s.LastDays = 1;
       },
       destAfter, sourceBefore},
      {"download in move mode", sdFtpToLoc,
       [](TFTPSyncComp& s) { s.InSourceAndDestOptions |= sdsDelIfSuccessCopy; }, destAfter,
       with(sourceBefore, {}, {"a.txt", "b.txt", "sub/e.txt", "old.txt"})},
      {"upload in move mode", sdLocToFtp, [](TFTPSyncComp& s) { s.InSourceAndDestOptions |= sdsDelIfSuccessCopy; },
       destAfter, with(sourceBefore, {}, {"a.txt", "b.txt", "sub/e.txt", "old.txt"})},
      {"new files only", sdFtpToLoc, [](TFTPSyncComp& s) { s.InSourceAndDestOptions = 0; },
       with(destAfter, {{"b.txt", "b"}}, {}), sourceBefore},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool up = c.direction == sdLocToFtp;
    fs::path source = up ? dir_ / "loc" : dir_ / "srv" / "data", dest = up ? dir_ / "srv" / "data" : dir_ / "loc";
    fs::remove_all(source);
    fs::remove_all(dest);
    fs::create_directories(source);
    fs::create_directories(dest);
    auto then = MinutesAgo(120);
    for (auto& [name, content] : sourceBefore) Put(source / name, content, name == "old.txt" ? MinutesAgo(43200) : then);
    Put(dest / "b.txt", "b", then);
    Put(dest / "c.txt", "ccc", then);
    Put(dest / "d.txt", "D", then);
    Put(dest / "skip" / "y.txt", "Y", then);

    TFTPSyncComp sync;
    Aim(sync);
    sync.SyncDirection = c.direction;
    sync.ExcludeFolders = u"*/skip";
    c.set(sync);
    EXPECT_TRUE(sync.StartSync()) << rtl::Utf16ToUtf8(sync.ErrorDescription);
    EXPECT_EQ(Tree(dest), c.dest);
    EXPECT_EQ(Tree(source), c.source);
  }
}

// In text mode (the component's default) a server's LF file arrives as it
// is, so the next run finds it unchanged and fetches nothing.
TEST_F(FtpSync, TextModeFileComparesEqualOnTheNextRun) {
  Put(dir_ / "srv" / "data" / "t.txt", "one\ntwo\n", MinutesAgo(30));
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    TFTPSyncComp sync;
    Aim(sync);
    sync.FtpBinaryMode = false;
    sync.LogFile = WidePath("run" + std::to_string(run) + ".log");
    EXPECT_TRUE(sync.StartSync()) << rtl::Utf16ToUtf8(sync.ErrorDescription);
    EXPECT_EQ(Tree(dir_ / "loc"), (Files{{"t.txt", "one\ntwo\n"}}));
    EXPECT_EQ(Read(Path("run" + std::to_string(run) + ".log")).find("RETR") != std::string::npos, run == 1);
  }
}

// With checksums on, a text-mode transfer is checked against the file as
// the server keeps it, with CR LF line ends or LF: a file is sent once and
// found equal at once (checked twice), in both directions, and so again
// when the next run sends it again. The uploaded file mixes both ends.
TEST_F(FtpSync, TextModeChecksumMatchesWhatTheServerKeeps) {
  const std::string mixed = "one\ntwo\r\n\nlast", lf = "one\ntwo\n\nlast", crlf = "one\r\ntwo\r\n\r\nlast";
  struct Case {
    const char* name;
    bool keepsCrLf, up;
    std::string local, kept;  // the local file and the server's, after each run
    size_t secondRunTransfers;  // a download whose sizes differ, an upload whose times do
  } cases[] = {
      {"download from a CR LF server", true, false, lf, crlf, 1},
      {"upload to a CR LF server", true, true, mixed, crlf, 1},
      {"download from a LF server", false, false, lf, lf, 0},
      {"upload to a LF server", false, true, mixed, lf, 1},
  };
  auto count = [](const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SpawnedServer server;
    std::vector<std::string> args = {"/usr/bin/python3", std::string(CV_TEST_DIR) + "/servers/ftp_server.py",
                                     Path("srv"), "ann", "s3cret-pw", "xcrc"};
    if (c.keepsCrLf) args.push_back("crlf");
    ASSERT_TRUE(server.Start(args));
    fs::remove_all(dir_ / "loc");
    fs::remove_all(dir_ / "srv" / "data");
    fs::create_directories(dir_ / "loc");
    fs::create_directories(dir_ / "srv" / "data");
    if (c.up) Put(dir_ / "loc" / "t.txt", c.local, MinutesAgo(30));
    else Put(dir_ / "srv" / "data" / "t.txt", c.kept, MinutesAgo(30));
    const std::string transfer = c.up ? "STOR /data/t.txt" : "RETR /data/t.txt";
    for (int run = 1; run <= 2; ++run) {
      SCOPED_TRACE(run);
      TFTPSyncComp sync;
      Aim(sync);
      sync.FtpPort = server.Port();
      sync.FtpBinaryMode = false;
      sync.CheckXCRC = true;
      sync.SyncDirection = c.up ? sdLocToFtp : sdFtpToLoc;
      const std::string log = Path("run.log");
      fs::remove(log);
      sync.LogFile = rtl::Utf8ToUtf16(log);
      EXPECT_TRUE(sync.StartSync()) << rtl::Utf16ToUtf8(sync.ErrorDescription);
      EXPECT_EQ(Tree(dir_ / "loc"), (Files{{"t.txt", c.local}}));
      EXPECT_EQ(Tree(dir_ / "srv" / "data"), (Files{{"t.txt", c.kept}}));
      const std::string said = Read(log);
      EXPECT_EQ(count(said, transfer), run == 1 ? 1 : c.secondRunTransfers);
      EXPECT_EQ(count(said, "XCRC /data/t.txt"), 2 * count(said, transfer));
    }
  }
}

TEST_F(FtpSync, MissingServerFolder) {
  Put(dir_ / "loc" / "keep.txt", "K", MinutesAgo(5));
  TFTPSyncComp down;
  Aim(down, "/not/there");
  EXPECT_FALSE(down.StartSync());
  EXPECT_NE(down.ErrorDescription.find(u"does not exist"), WideString::npos) << rtl::Utf16ToUtf8(down.ErrorDescription);
  EXPECT_EQ(Tree(dir_ / "loc"), (Files{{"keep.txt", "K"}}));

  // An upload makes the whole chain and fills it.
  TFTPSyncComp up;
  Aim(up, "/new/deep/dir");
  up.SyncDirection = sdLocToFtp;
  EXPECT_TRUE(up.StartSync()) << rtl::Utf16ToUtf8(up.ErrorDescription);
  EXPECT_EQ(Tree(dir_ / "srv" / "new" / "deep" / "dir"), (Files{{"keep.txt", "K"}}));
}

TEST_F(FtpSync, ReadOnlyFileReplacedAndLogWithoutPassword) {
  Put(dir_ / "srv" / "data" / "r.txt", "fresh bytes", MinutesAgo(10));
  Put(dir_ / "loc" / "r.txt", "stale", MinutesAgo(60));
  fs::permissions(dir_ / "loc" / "r.txt", fs::perms::owner_read | fs::perms::group_read);
  TFTPSyncComp sync;
  Aim(sync);
  sync.LogFile = WidePath("ftp.log");
  ASSERT_TRUE(sync.StartSync()) << rtl::Utf16ToUtf8(sync.ErrorDescription);
  EXPECT_EQ(Read(dir_ / "loc" / "r.txt"), "fresh bytes");
  EXPECT_EQ(fs::status(dir_ / "loc" / "r.txt").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::group_read);
  std::string log = Read(dir_ / "ftp.log");
  EXPECT_NE(log.find("RETR"), std::string::npos);
  EXPECT_NE(log.find("PASS ****"), std::string::npos);
  EXPECT_EQ(log.find("s3cret-pw"), std::string::npos);

  TFTPSyncComp wrong;
  Aim(wrong);
  wrong.FtpPassword = "not-the-s3cret";
  wrong.LogFile = WidePath("ftp.log");
  EXPECT_FALSE(wrong.StartSync());
  EXPECT_EQ(wrong.ErrorDescription.rfind(u"Unable login ", 0), 0u);
  EXPECT_EQ(wrong.ErrorDescription.find(u"not-the-s3cret"), WideString::npos);
  EXPECT_EQ(Read(dir_ / "ftp.log").find("not-the-s3cret"), std::string::npos);
}

// Folders that are new on one side or gone from the source: exclusions
// hold at every level of a new folder, a folder deleted locally with its
// files goes from the server content first, and a folder that cannot go
// (it holds a file the masks leave out) fails alone while the rest of the
// run still happens.
TEST_F(FtpSync, NewAndGoneFoldersAtEveryLevel) {
  struct Case {
    const char* name;
    TFtpSyncDirection direction;
    Files source, destBefore, destAfter;
    bool result;
  };
  const Case cases[] = {
      {"new folder downloaded without its excluded sub-folder", sdFtpToLoc,
       {{"a/ok.txt", "O"}, {"a/skipme/nested-secret.txt", "S"}, {"a/b/skipme/deeper.txt", "D"}}, {},
       {{"a/ok.txt", "O"}}, true},
      {"new folder uploaded without its excluded sub-folder", sdLocToFtp,
       {{"a/ok.txt", "O"}, {"a/skipme/nested-secret.txt", "S"}, {"a/b/skipme/deeper.txt", "D"}}, {},
       {{"a/ok.txt", "O"}}, true},
      {"folder gone with its files goes from the server", sdLocToFtp, {{"keep.txt", "K"}},
       {{"gone/x.txt", "X"}, {"gone/sub/y.txt", "Y"}, {"zz.txt", "Z"}}, {{"keep.txt", "K"}}, true},
      {"a folder that cannot go stops nothing else", sdLocToFtp, {{"keep.txt", "K"}},
       {{"gone/x.txt", "X"}, {"gone/left.bin", "L"}, {"zz.txt", "Z"}}, {{"keep.txt", "K"}, {"gone/left.bin", "L"}},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool up = c.direction == sdLocToFtp;
    fs::path source = up ? dir_ / "loc" : dir_ / "srv" / "data", dest = up ? dir_ / "srv" / "data" : dir_ / "loc";
    fs::remove_all(source);
    fs::remove_all(dest);
    fs::create_directories(source);
    fs::create_directories(dest);
    for (auto& [name, content] : c.source) Put(source / name, content, MinutesAgo(30));
    for (auto& [name, content] : c.destBefore) Put(dest / name, content, MinutesAgo(30));
    TFTPSyncComp sync;
    Aim(sync);
    sync.SyncDirection = c.direction;
    sync.ExcludeFolders = u"*/skipme";
    if (!c.result) sync.IncludeFiles = u"*.txt";
    EXPECT_EQ(sync.StartSync(), c.result) << rtl::Utf16ToUtf8(sync.ErrorDescription);
    if (!c.result) {
      EXPECT_NE(sync.ErrorDescription.find(u"Can not delete dir"), WideString::npos)
          << rtl::Utf16ToUtf8(sync.ErrorDescription);
    }
    EXPECT_EQ(Tree(dest), c.destAfter);
  }
}

// ---- a scripted server for replies a real one does not give --------------------------

namespace {

// Serves listings and files by path; the working folder follows CWD.
struct HostileFtp {
  std::map<std::string, std::string> listings;  // folder -> LIST text
  std::map<std::string, std::string> files;     // path -> content
  std::function<std::string(const std::string&)> listingOf;  // when set, every folder's listing
  bool breakTransfers = false;
  int64_t sendOnly = -1;   // >= 0: a RETR sends this many bytes, then says it is done
  bool endless = false;    // a RETR sends until the client goes
  std::string xcrc;  // when set, every XCRC answer
  std::vector<std::string> commands;
  std::mutex lock;

  uint16_t dataPort = 0;
  int dataListener = BoundLoopbackSocket(SOCK_STREAM, dataPort);
  HostileFtp() { ::listen(dataListener, 4); }
  ~HostileFtp() { ::close(dataListener); }

  int Count(const std::string& verb) {
    std::lock_guard<std::mutex> g(lock);
    int n = 0;
    for (auto& c : commands) n += c.rfind(verb + " ", 0) == 0;
    return n;
  }
  // The last commands the client sent, one a line, for a failure's message.
  std::string Recent(size_t n) {
    std::lock_guard<std::mutex> g(lock);
    std::string out;
    for (size_t i = commands.size() > n ? commands.size() - n : 0; i < commands.size(); ++i) out += commands[i] + "\n";
    return out;
  }

  std::function<void(PeerConnection&)> Dialogue() {
    return [this](PeerConnection& c) {
      c.Send("220 ready\r\n");
      std::string line, cwd = "/";
      auto send = [&](const std::string& bytes, bool whole, bool file = false) {
        c.Send("150 here\r\n");
        int fd = ::accept(dataListener, nullptr, nullptr);
        const std::string chunk(64 * 1024, 'e');
        if (file && endless)
          while (::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL) > 0) {}
        else
          ::send(fd, bytes.data(), !whole ? bytes.size() / 2 : file && sendOnly >= 0 ? size_t(sendOnly) : bytes.size(),
                 MSG_NOSIGNAL);
        ::close(fd);
        c.Send(whole ? "226 done\r\n" : "426 connection closed; transfer aborted\r\n");
      };
      auto full = [&](const std::string& arg) { return arg.empty() ? cwd : arg[0] == '/' ? arg : (cwd == "/" ? "/" : cwd + "/") + arg; };
      while (c.ReadLine(line)) {
        {
          std::lock_guard<std::mutex> g(lock);
          commands.push_back(line);
        }
        std::string verb = line.substr(0, line.find(' '));
        std::string arg = line.find(' ') == std::string::npos ? "" : line.substr(line.find(' ') + 1);
        if (verb == "USER") c.Send("331 password\r\n");
        else if (verb == "PASS") c.Send("230 in\r\n");
        else if (verb == "CWD") {
          std::string to = full(arg);
          if (listingOf || listings.count(to)) {
            cwd = to;
            c.Send("250 ok\r\n");
          } else {
            c.Send("550 no\r\n");
          }
        } else if (verb == "PWD") c.Send("257 \"" + cwd + "\"\r\n");
        else if (verb == "PASV")
          c.Send("227 Entering Passive Mode (127,0,0,1," + std::to_string(dataPort / 256) + "," +
                 std::to_string(dataPort % 256) + ")\r\n");
        else if (verb == "LIST") send(listingOf ? listingOf(cwd) : listings[cwd], true);
        else if (verb == "RETR") send(files[full(arg)], !breakTransfers, true);
        else if (verb == "XCRC") c.Send(xcrc.empty() ? "500 no\r\n" : "250 " + xcrc + "\r\n");
        else if (verb == "QUIT") {
          c.Send("221 bye\r\n");
          return;
        } else if (verb == "TYPE" || verb == "FEAT") c.Send("200 ok\r\n");
        else c.Send("502 no\r\n");
      }
    };
  }
};

std::string FileLine(const std::string& name, size_t size) {
  return "-rw-r--r--   1 ann ann " + std::to_string(size) + " Jan 15  2021 " + name + "\r\n";
}

}  // namespace

class FtpSyncHostile : public TempDirTest {
 protected:
  void Run(HostileFtp& server, TFTPSyncComp& sync) {
    TcpPeer peer(server.Dialogue());
    sync.FtpHost = "127.0.0.1";
    sync.FtpPort = peer.Port();
    sync.FtpUserName = "ann";
    sync.FtpPassword = "pw";
    sync.FtpPassiveMode = true;
    sync.FtpDir = u"/data";
    sync.LocDir = WidePath("loc");
    result_ = sync.StartSync();
    peer.Join();
  }
  bool result_ = false;
};

TEST_F(FtpSyncHostile, NamesThatLeaveTheFolderAreRefused) {
  const char* names[] = {"../x", "sub/../../x", "/tmp/x"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    fs::remove_all(dir_ / "loc");
    Put(dir_ / "loc" / "keep.txt", "K", MinutesAgo(5));
    HostileFtp server;
    server.listings["/data"] = FileLine("fine.txt", 2) + FileLine(name, 3);
    server.files["/data/fine.txt"] = "ok";
    TFTPSyncComp sync;
    Run(server, sync);
    EXPECT_FALSE(result_);
    EXPECT_NE(sync.ErrorDescription.find(u"not allowed"), WideString::npos) << rtl::Utf16ToUtf8(sync.ErrorDescription);
    EXPECT_EQ(Tree(dir_), (Files{{"loc/keep.txt", "K"}}));
    EXPECT_EQ(server.Count("RETR"), 0);
  }
}

TEST_F(FtpSyncHostile, ListingsThatCannotBeTrusted) {
  struct Case {
    const char* name;
    std::function<void(HostileFtp&)> set;
    const char16_t* error;
  };
  const Case cases[] = {
      {"a line no format reads",
       [](HostileFtp& s) { s.listings["/data"] = FileLine("a.txt", 1) + "this is not a listing line\r\n"; },
       u"cannot be read"},
      {"a sub-folder that cannot be entered",
       [](HostileFtp& s) { s.listings["/data"] = "drwxr-xr-x 2 ann ann 0 Jan 15  2021 locked\r\n"; },
       u"Can not enter"},
      {"folders nested without end",
       [](HostileFtp& s) {
         s.listingOf = [](const std::string&) { return std::string("drwxr-xr-x 2 ann ann 0 Jan 15  2021 d\r\n"); };
       },
       u"nested deeper"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_ / "loc");
    Put(dir_ / "loc" / "keep.txt", "K", MinutesAgo(5));
    Put(dir_ / "loc" / "locked" / "inner.txt", "I", MinutesAgo(5));
    HostileFtp server;
    c.set(server);
    TFTPSyncComp sync;
    Run(server, sync);
    EXPECT_FALSE(result_);
    EXPECT_NE(sync.ErrorDescription.find(c.error), WideString::npos) << rtl::Utf16ToUtf8(sync.ErrorDescription);
    EXPECT_EQ(Tree(dir_ / "loc"), (Files{{"keep.txt", "K"}, {"locked/inner.txt", "I"}}));
  }
}

// Folders nested without end, each listing many long names: the scan
// stops at the memory its tree may take, long before the nesting bound,
// and nothing local changes.
TEST_F(FtpSyncHostile, ScanStopsAtItsMemoryBound) {
  Put(dir_ / "loc" / "keep.txt", "K", MinutesAgo(5));
  HostileFtp server;
  std::string listing = "drwxr-xr-x 2 ann ann 0 Jan 15  2021 d\r\n";
  const size_t perFolder = 40000;
  for (size_t i = 0; i < perFolder; ++i) {
    std::string name = std::to_string(i);
    listing += FileLine(name + std::string(RemoteSyncLimits::kNameBytes - name.size(), 'n'), 1);
  }
  server.listingOf = [&](const std::string&) { return listing; };
  TFTPSyncComp sync;
  Run(server, sync);
  EXPECT_FALSE(result_);
  EXPECT_NE(sync.ErrorDescription.find(u"more memory than a synchronisation allows"), WideString::npos)
      << rtl::Utf16ToUtf8(sync.ErrorDescription.substr(0, 300)) << "\nthe client's last commands:\n"
      << server.Recent(12);
  // Each folder's nodes cost at least their names in UTF-16.
  const size_t folderBytes = perFolder * RemoteSyncLimits::kNameBytes * sizeof(char16_t);
  EXPECT_LE(size_t(server.Count("LIST")), RemoteSyncLimits::kScanBytes / folderBytes + 1);
  EXPECT_EQ(Tree(dir_ / "loc"), (Files{{"keep.txt", "K"}}));
}

TEST_F(FtpSyncHostile, FailedTransferLeavesTheOldFileWhole) {
  struct Case {
    const char* name;
    bool breakTransfer;
    std::string xcrc;
    int retrievals;
    const char16_t* error;
  };
  const Case cases[] = {
      {"transfer broken off", true, "", 1, u"Can not retrieve file /data/f.txt\r\n426"},
      {"checksum never agrees", false, "DEADBEEF", 7, u"XCRC of local and remote file is not equal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_ / "loc");
    Put(dir_ / "loc" / "f.txt", "the old whole file", MinutesAgo(5));
    HostileFtp server;
    server.listings["/data"] = FileLine("f.txt", 40);
    server.files["/data/f.txt"] = std::string(40, 'n');
    server.breakTransfers = c.breakTransfer;
    server.xcrc = c.xcrc;
    TFTPSyncComp sync;
    sync.CheckXCRC = true;
    Run(server, sync);
    EXPECT_FALSE(result_);
    EXPECT_NE(sync.ErrorDescription.find(c.error), WideString::npos) << rtl::Utf16ToUtf8(sync.ErrorDescription);
    EXPECT_EQ(Tree(dir_ / "loc"), (Files{{"f.txt", "the old whole file"}}));
    EXPECT_EQ(server.Count("RETR"), c.retrievals);
  }
}

// The checksum is asked for by the name's bytes as the server has them and
// compared with the local file of those bytes, whatever they are.
TEST_F(FtpSyncHostile, MatchingChecksumIsAccepted) {
  for (const std::string name : {"f.txt", "caf\xe9.txt"}) {
    SCOPED_TRACE(name);
    fs::remove_all(dir_ / "loc");
    HostileFtp server;
    server.listings["/data"] = FileLine(name, 5);
    server.files["/data/" + name] = "hello";
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08X", 0x3610A686u);  // CRC-32 of "hello"
    server.xcrc = crc;
    TFTPSyncComp sync;
    sync.CheckXCRC = true;
    Run(server, sync);
    EXPECT_TRUE(result_) << rtl::Utf16ToUtf8(sync.ErrorDescription);
    EXPECT_EQ(Tree(dir_ / "loc"), (Files{{name, "hello"}}));
    EXPECT_EQ(server.Count("RETR"), 1);
    EXPECT_GT(server.Count("XCRC"), 0);
    EXPECT_EQ(std::count(server.commands.begin(), server.commands.end(), "XCRC /data/" + name), server.Count("XCRC"));
  }
}

// A transfer of another length than the listing gives is not whole: one
// cut short and said to be done, and one that never ends, in both transfer
// types. The old local file stays.
TEST_F(FtpSyncHostile, TransferOfAnotherLengthThanListedFails) {
  struct Case {
    const char* name;
    int64_t listed, sent;  // sent -1: without end
    bool binary;
  };
  const Case cases[] = {
      {"half the file, binary", 112000, 56000, true},
      {"half the file, text", 112000, 56000, false},
      {"without end, binary", 10, -1, true},
      {"without end, text", 10, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_ / "loc");
    Put(dir_ / "loc" / "f.bin", "the old whole file", MinutesAgo(5));
    HostileFtp server;
    server.listings["/data"] = FileLine("f.bin", size_t(c.listed));
    server.files["/data/f.bin"] = std::string(size_t(c.listed), 'n');
    server.sendOnly = c.sent;
    server.endless = c.sent < 0;
    TFTPSyncComp sync;
    sync.FtpBinaryMode = c.binary;
    Run(server, sync);
    EXPECT_FALSE(result_);
    EXPECT_NE(sync.ErrorDescription.find(u"The server sent "), WideString::npos) << rtl::Utf16ToUtf8(sync.ErrorDescription);
    EXPECT_EQ(Tree(dir_ / "loc"), (Files{{"f.bin", "the old whole file"}}));
  }
}

// A link in the local tree is never written through, whatever the server
// holds under its name: the folder behind it stays as it was.
TEST_F(FtpSync, LinkInTheLocalTreeIsNeverWrittenThrough) {
  fs::create_directories(dir_ / "outside");
  fs::create_directory_symlink("../outside", dir_ / "loc" / "linked");
  Put(dir_ / "srv" / "data" / "linked" / "pwned.txt", "P", MinutesAgo(5));
  Put(dir_ / "srv" / "data" / "fine.txt", "F", MinutesAgo(5));
  TFTPSyncComp sync;
  Aim(sync);
  EXPECT_FALSE(sync.StartSync());
  EXPECT_NE(sync.ErrorDescription.find(u"is a link"), WideString::npos) << rtl::Utf16ToUtf8(sync.ErrorDescription);
  EXPECT_TRUE(fs::is_empty(dir_ / "outside"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "loc" / "linked"));
  EXPECT_EQ(Read(dir_ / "loc" / "fine.txt"), "F");
}

// A server that never greets, or takes no log-on and then never answers the
// goodbye: the session ends within its time-out, the goodbye after a failed
// log-on waits only briefly, and the synchronisation waits as long as its
// SFTP sibling.
TEST_F(FtpSyncHostile, SilentServerEndsWithinTheTimeOut) {
  EXPECT_EQ(TFtpFilesTree().Timeout, SftpSettings().timeoutMs);
  struct Case {
    const char* name;
    bool greets;
    int32_t timeoutMs;
  };
  const Case cases[] = {{"no greeting", false, 1000}, {"no answer to the goodbye", true, 30000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TcpPeer peer([&](PeerConnection& p) {
      std::string line;
      if (c.greets) p.Send("220 ready\r\n");
      while (p.ReadLine(line)) {
        if (line.rfind("USER", 0) == 0) p.Send("331 password\r\n");
        else if (line.rfind("PASS", 0) == 0) p.Send("530 no\r\n");
      }
    });
    TFtpFilesTree tree;
    tree.Host = "127.0.0.1";
    tree.Port = peer.Port();
    tree.UserName = "ann";
    tree.Password = "pw";
    tree.Timeout = c.timeoutMs;
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(tree.Login());
    tree.Logout();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    peer.Join();
  }
}

// Names a Linux server really has arrive as they are, in both directions:
// leading spaces, a backslash, a name so long that a temporary name beside
// it must be shorter, and names (of files and of a folder) whose bytes are
// not UTF-8, which keep those very bytes.
TEST_F(FtpSync, NamesAsTheServerHasThem) {
  const Files files = {{" lead.txt", "L"},
                       {"back\\slash.txt", "B"},
                       {std::string(251, 'n') + ".txt", "N"},
                       {"caf\xe9.txt", "latin-1"},
                       {"\xed\xb2\x80\xc3\xa9\xff.txt", "an encoded surrogate, valid UTF-8, a stray byte"},
                       {"d\xe9j\xe0/in.txt", "in a folder"}};
  for (TFtpSyncDirection direction : {sdFtpToLoc, sdLocToFtp}) {
    SCOPED_TRACE(direction);
    const bool up = direction == sdLocToFtp;
    fs::path source = up ? dir_ / "loc" : dir_ / "srv" / "data", dest = up ? dir_ / "srv" / "data" : dir_ / "loc";
    fs::remove_all(source);
    fs::remove_all(dest);
    fs::create_directories(dest);
    for (auto& [name, content] : files) Put(source / name, content, MinutesAgo(30));
    TFTPSyncComp sync;
    Aim(sync);
    sync.SyncDirection = direction;
    EXPECT_TRUE(sync.StartSync()) << rtl::Utf16ToUtf8(sync.ErrorDescription);
    EXPECT_EQ(Tree(dest), files);
  }
}

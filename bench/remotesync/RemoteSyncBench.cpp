// One FTP or SFTP synchronisation of a local folder with a server folder,
// timed; remote_compare.sh runs it beside lftp's mirror on the same trees.
//
//   remote_sync_bench ftp  up|down LOCAL SERVER_DIR HOST PORT USER PASSWORD
//   remote_sync_bench sftp up|down LOCAL SERVER_DIR HOST PORT USER KEYFILE
//
// Prints the seconds taken; exit status 1 when the synchronisation failed.
#include "scriptlib/sync/FTPSyncComp.h"
#include "scriptlib/sync/SFTPSyncComp.h"

#include "rtl/Text.h"

#include <chrono>
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc != 9) {
    std::fprintf(stderr, "usage: %s ftp|sftp up|down LOCAL SERVER_DIR HOST PORT USER PASSWORD|KEYFILE\n", argv[0]);
    return 2;
  }
  const std::string kind = argv[1];
  const bool up = std::string(argv[2]) == "up";
  auto start = std::chrono::steady_clock::now();
  bool ok;
  std::string err;
  if (kind == "ftp") {
    scriptlib::TFTPSyncComp sync;
    sync.LocDir = rtl::Utf8ToUtf16(argv[3]);
    sync.FtpDir = rtl::Utf8ToUtf16(argv[4]);
    sync.FtpHost = argv[5];
    sync.FtpPort = argv[6];
    sync.FtpUserName = argv[7];
    sync.FtpPassword = argv[8];
    sync.FtpBinaryMode = true;
    sync.FtpPassiveMode = true;
    sync.SyncDirection = up ? scriptlib::sdLocToFtp : scriptlib::sdFtpToLoc;
    ok = sync.StartSync();
    err = rtl::Utf16ToUtf8(sync.ErrorDescription);
  } else {
    scriptlib::TSFTPSyncComp sync;
    sync.LocDir = rtl::Utf8ToUtf16(argv[3]);
    sync.SFTPDir = rtl::Utf8ToUtf16(argv[4]);
    sync.Host = argv[5];
    sync.Port = argv[6];
    sync.UserName = argv[7];
    sync.Keyfile = rtl::Utf8ToUtf16(argv[8]);
    sync.ProxyMethod = 2;
    sync.SyncDirection = up ? scriptlib::sdLocToSFTP : scriptlib::sdSFTPToLoc;
    ok = sync.StartSync();
    err = rtl::Utf16ToUtf8(sync.Err);
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!ok) {
    std::fprintf(stderr, "sync failed: %s\n", err.c_str());
    return 1;
  }
  std::printf("%.3f\n", seconds);
  return 0;
}

// An SFTP session over SSH (libssh2): connection through the block socket
// (directly, through a SOCKS proxy or an HTTP tunnel), the server's host key
// checked against a known-hosts file of our own, log-in by key file and by
// password, folder listings, whole-file transfers that stream between the
// local file and the server, attributes and folder changes.
//
// Host keys: a server seen for the first time has its key added to the
// known-hosts file (OpenSSH's format, "[host]:port" for ports other than
// 22); from then on only that key is accepted, and a server that shows
// another one is refused with a text that says so. The file is
// "known_hosts" in the settings folder (platform/SettingsFolder.h) unless a
// session is given another.
//
// The protocol is SFTP version 3, the one libssh2 speaks: it carries sizes,
// the last-access and last-write times and rights, not the creation times,
// owners by name or access lists of versions 4 to 6.
//
// Every blocking step waits at most Timeout milliseconds, and a whole
// transfer (a file, a folder's listing) at most Timeout plus the time its
// bytes take at the slowest pace a server may keep (NetLimits.h).
#pragma once

#include "scriptlib/net/NetLimits.h"
#include "scriptlib/sync/RemoteSync.h"

#include "rtl/Text.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct _LIBSSH2_SFTP;
struct _LIBSSH2_SFTP_HANDLE;

namespace scriptlib {

// The connection settings of one session.
struct SftpSettings {
  std::string host, port, user, password;
  WideString keyFile;  // private key; empty or unreadable: password only
  int proxyMethod = 0;  // 0 SOCKS, 1 HTTP tunnel, other: none
  std::string proxyHost, proxyPort, proxyUser, proxyPassword;
  int32_t timeoutMs = kRemoteSyncTimeoutMs;
  // Bytes a second a whole transfer must keep, past its time-out.
  int64_t minPace = net::kMinTransferPace;
  std::string knownHostsFile;  // empty: the default file above
};

class SftpSession {
 public:
  SftpSession();
  ~SftpSession();
  SftpSession(const SftpSession&) = delete;
  SftpSession& operator=(const SftpSession&) = delete;

  // Connects, checks the host key and logs in. False with the reason in
  // Error(); ServerSoftware() then holds the server's banner when it sent one.
  bool Open(const SftpSettings& settings);
  void Close();
  bool IsOpen() const;

  const std::string& Error() const { return error_; }
  const std::string& ServerSoftware() const { return banner_; }
  // One "Error <code>" line for each SFTP status the server answered a
  // request with.
  const std::string& StatusLog() const { return statusLog_; }

  // The folder's entries (without "." and ".."); Missing when it cannot be
  // opened as a folder.
  RemoteFolders::FolderState List(const std::string& path, std::vector<RemoteEntry>& entries);
  bool MakeFolder(const std::string& path);
  // Makes a folder that files are then put in: true when it is there as a
  // folder, made now or before; false when the name is anything else, a
  // link above all, since what went into it would land where it points.
  bool MakeFolderToFill(const std::string& path);
  bool RemoveFile(const std::string& path);
  bool RemoveFolder(const std::string& path);
  // Size of the file, or -1; `mode`, when given, its rights (st_mode bits),
  // or -1 where the server tells none.
  int64_t Size(const std::string& path, int32_t* mode = nullptr);
  // Sets the last-access and last-write times (UTC date-times).
  bool SetTimes(const std::string& path, double lastAccess, double lastWrite);
  // The whole remote file into the local one (which is replaced), and back.
  // `size` is the length the file is known to have (-1: not known): more is
  // cut off there, and another length fails.
  bool Download(const std::string& remote, const std::string& localSysPath, int64_t size = -1);
  // An upload never writes through a link on the server: the file is
  // created new, or replaced where the name is a plain file (as the
  // server's listing showed, with its rights in `serverMode`, or as the
  // server answers when it cannot be created); a link by its name fails it.
  // The file gets the local file's rights less the umask
  // (rtl::RightsForCopy): a new one is made with them (the server's umask
  // may take more, given back beside its bytes); one replaced gets them
  // before its bytes go, unless it has them already.
  bool Upload(const std::string& localSysPath, const std::string& remote, int32_t serverMode = -1);

  // One file of UploadAll: Upload, then SetTimes when setTimes is set.
  struct UploadJob {
    std::string localSysPath, remote;
    // The rights of the plain file the server's listing showed by this
    // name (-1: none), as Upload takes them.
    int32_t serverMode = -1;
    bool setTimes = false;
    double lastAccess = 0, lastWrite = 0;  // UTC date-times
    bool ok = false;
    std::string error;
  };
  // Every job, as Upload and SetTimes would do it one after the other, but
  // with up to kUploadChannels small files in flight at once, each on an
  // SFTP channel of its own, so their round trips overlap. A file larger
  // than a transfer block goes alone through Upload.
  static constexpr int kUploadChannels = 16;
  void UploadAll(std::vector<UploadJob>& jobs);
  // One file of DownloadAll: Download with its known size (-1: none).
  struct DownloadJob {
    std::string remote, localSysPath;
    int64_t size = -1;
    bool ok = false;
    std::string error;
  };
  // Every job as Download would do it, small files of known size several at
  // a time as in UploadAll.
  void DownloadAll(std::vector<DownloadJob>& jobs);

 private:
  struct Impl;
  struct BatchSlot;
  bool Fail(const std::string& what);
  // `what` and the text of an SFTP status, which the status log keeps.
  std::string Refused(unsigned long status, const std::string& what);
  // A handle to write `remote` through, as Upload opens it; null with the
  // reason in error_.
  _LIBSSH2_SFTP_HANDLE* OpenToWrite(_LIBSSH2_SFTP* sftp, const std::string& remote, unsigned mode, bool& replaced);
  // Runs one libssh2 call on `channel` to its end, waiting on the socket
  // as libssh2 asks, within the time-out; waited_ says how it ended. A
  // channel the server closed ends it at once: libssh2 itself would wait
  // out the time-out for an answer that can no longer come.
  template <class Call>
  auto Await(_LIBSSH2_SFTP* channel, Call call) -> decltype(call());
  enum class Waited { Answered, ChannelGone, TimedOut } waited_ = Waited::Answered;
  // Waits up to `ms` (negative: no end) for the socket as libssh2 last
  // asked; whether it became ready.
  bool WaitSocket(int ms);
  // A new channel in place of one the server closed (which is shut down);
  // null, and the old one kept when it is the session's first, when the
  // server opens no more.
  _LIBSSH2_SFTP* Replace(_LIBSSH2_SFTP* gone);
  // The session's first channel, made anew when the server closed it.
  _LIBSSH2_SFTP* Channel();
  std::vector<BatchSlot> Slots(size_t wanted);
  bool Pump(std::vector<BatchSlot>& slots, size_t count, const std::function<bool(BatchSlot&, size_t)>& start,
            const std::function<bool(BatchSlot&)>& step);
  std::string SlotError(BatchSlot& slot, const std::string& what);
  void EndSlot(BatchSlot& slot);
  bool FailSlot(BatchSlot& slot, std::string& error, const std::string& what);
  template <class Job, class InFlight, class Alone, class Start, class Step>
  void RunBatch(std::vector<Job>& jobs, const char* verb, InFlight inFlight, Alone alone, Start start, Step step);
  std::unique_ptr<Impl> impl_;
  std::string error_, banner_, statusLog_;
};

// The known-hosts file sessions use by default.
std::string DefaultKnownHostsFile();

}  // namespace scriptlib

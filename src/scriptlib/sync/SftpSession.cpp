#include "scriptlib/sync/SftpSession.h"

#include "scriptlib/net/BlockSocket.h"

#include "forall/FileRoutines.h"
#include "platform/Deadline.h"
#include "platform/FileLock.h"
#include "platform/SettingsFolder.h"
#include "rtl/AtomicFile.h"
#include "rtl/FileSystem.h"
#include "rtl/UniqueFd.h"

#include <libssh2.h>
#include <libssh2_sftp.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>

namespace scriptlib {

namespace {

constexpr size_t kBlock = 1 << 20;  // big reads and writes let libssh2 keep requests in flight
constexpr size_t kReadRequest = 30000;  // the most libssh2 asks for in one read request
constexpr double kUnixEpochDays = 25569.0;

void InitOnce() {
  static std::once_flag once;
  std::call_once(once, [] { libssh2_init(0); });
}

double ToDateTime(unsigned long unixSeconds) { return double(unixSeconds) / 86400.0 + kUnixEpochDays; }
unsigned long ToUnix(double dateTime) {
  double s = (dateTime - kUnixEpochDays) * 86400.0;
  return s <= 0 ? 0 : (unsigned long)(s + 0.5);
}

const char* StatusText(unsigned long code) {
  switch (code) {
    case LIBSSH2_FX_EOF: return "End of file";
    case LIBSSH2_FX_NO_SUCH_FILE: return "No such file";
    case LIBSSH2_FX_PERMISSION_DENIED: return "Permission denied";
    case LIBSSH2_FX_FAILURE: return "Failure";
    case LIBSSH2_FX_BAD_MESSAGE: return "Bad message";
    case LIBSSH2_FX_NO_CONNECTION: return "No connection";
    case LIBSSH2_FX_CONNECTION_LOST: return "Connection lost";
    case LIBSSH2_FX_OP_UNSUPPORTED: return "Operation unsupported";
    case LIBSSH2_FX_NO_SUCH_PATH: return "No such path";
    case LIBSSH2_FX_FILE_ALREADY_EXISTS: return "File already exists";
    case LIBSSH2_FX_WRITE_PROTECT: return "Write protected";
    case LIBSSH2_FX_NO_MEDIA: return "No media";
    case LIBSSH2_FX_NO_SPACE_ON_FILESYSTEM: return "No space on file system";
    case LIBSSH2_FX_QUOTA_EXCEEDED: return "Quota exceeded";
    case LIBSSH2_FX_DIR_NOT_EMPTY: return "Folder not empty";
    case LIBSSH2_FX_NOT_A_DIRECTORY: return "Not a folder";
    case LIBSSH2_FX_INVALID_FILENAME: return "Invalid file name";
    default: return "Error";
  }
}

// What an upload finds by the name it could not create: a plain file is
// replaced, a link is refused, since opening it would write wherever it
// points, and anything else keeps the refusal of the create.
enum class Taken { File, Link, Other };
Taken KindOf(int lstatResult, const LIBSSH2_SFTP_ATTRIBUTES& attrs) {
  if (lstatResult != 0 || !(attrs.flags & LIBSSH2_SFTP_ATTR_PERMISSIONS)) return Taken::Other;
  if (LIBSSH2_SFTP_S_ISLNK(attrs.permissions)) return Taken::Link;
  return LIBSSH2_SFTP_S_ISREG(attrs.permissions) ? Taken::File : Taken::Other;
}
std::string LinkRefused(const std::string& remote) {
  return "Can not write " + remote + ": the server holds a link by that name, which is never written through";
}
// The rights an uploaded file gets, set on its handle before any byte is
// written, so the server never holds its bytes more open than they are
// here. A server that keeps no rights says so and is let be.
LIBSSH2_SFTP_ATTRIBUTES RightsOf(unsigned mode) {
  LIBSSH2_SFTP_ATTRIBUTES attrs{};
  attrs.flags = LIBSSH2_SFTP_ATTR_PERMISSIONS;
  attrs.permissions = rtl::RightsForCopy(mode);
  return attrs;
}
bool RightsRefused(LIBSSH2_SESSION* s, LIBSSH2_SFTP* sftp, int result) {
  return result != 0 && !(libssh2_session_last_errno(s) == LIBSSH2_ERROR_SFTP_PROTOCOL &&
                          libssh2_sftp_last_error(sftp) == LIBSSH2_FX_OP_UNSUPPORTED);
}

// The flags of an upload's open: a new file, which no link can stand for,
// or the plain file found there.
constexpr unsigned long kCreateNew = LIBSSH2_FXF_WRITE | LIBSSH2_FXF_CREAT | LIBSSH2_FXF_EXCL;
constexpr unsigned long kReplace = LIBSSH2_FXF_WRITE | LIBSSH2_FXF_TRUNC;

int KnownHostKeyType(int hostKeyType) {
  switch (hostKeyType) {
    case LIBSSH2_HOSTKEY_TYPE_RSA: return LIBSSH2_KNOWNHOST_KEY_SSHRSA;
    case LIBSSH2_HOSTKEY_TYPE_DSS: return LIBSSH2_KNOWNHOST_KEY_SSHDSS;
#ifdef LIBSSH2_HOSTKEY_TYPE_ECDSA_256
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_256: return LIBSSH2_KNOWNHOST_KEY_ECDSA_256;
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_384: return LIBSSH2_KNOWNHOST_KEY_ECDSA_384;
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_521: return LIBSSH2_KNOWNHOST_KEY_ECDSA_521;
#endif
#ifdef LIBSSH2_HOSTKEY_TYPE_ED25519
    case LIBSSH2_HOSTKEY_TYPE_ED25519: return LIBSSH2_KNOWNHOST_KEY_ED25519;
#endif
    default: return 0;
  }
}

// libssh2 ends each blocking call within the time-out; a server that
// answers every call just in time would still hold a transfer for ever. A
// whole transfer (a file, a folder's listing) has the time-out plus the
// time its bytes take at the slowest pace a server may keep, credited as a
// socket's paced deadline credits them (platform/Deadline.h). A session
// without a time-out waits as long as libssh2 does.
class TransferClock {
 public:
  TransferClock() = default;  // endless
  TransferClock(int32_t timeoutMs, int64_t pace) {
    if (timeoutMs > 0) deadline_ = platform::Deadline::Paced(uint32_t(timeoutMs), std::max<int64_t>(pace, 1), 0);
  }
  // Counts `bytes` more as moved; whether the transfer is past its end.
  bool Over(int64_t bytes) {
    moved_ += bytes;
    return deadline_.Passed(moved_);
  }
  // Milliseconds until the end if no more bytes move; none when endless.
  std::optional<uint64_t> LeftMs() const { return deadline_.LeftMs(moved_); }

 private:
  platform::Deadline deadline_;
  int64_t moved_ = 0;
};

// What a transfer past its end fails with; `verb` says what could not be
// done to `remote` ("Can not read ").
std::string TooSlow(const char* verb, const std::string& remote) {
  return verb + remote + ": the server sends too slowly to finish within the time-out";
}

// One holder per kind of libssh2 object, each ended the one way that kind
// is ended, so no path leaves one behind or ends it twice.
struct EndSession {
  void operator()(LIBSSH2_SESSION* s) const {
    libssh2_session_disconnect(s, "Normal shutdown");
    libssh2_session_free(s);
  }
};
struct EndSftp {
  void operator()(LIBSSH2_SFTP* s) const { libssh2_sftp_shutdown(s); }
};
// Whether the server closed the SFTP channel. libssh2 would wait out its
// time-out for an answer on it, which cannot come any more.
bool ChannelGone(LIBSSH2_SFTP* sftp) { return sftp && libssh2_channel_eof(libssh2_sftp_get_channel(sftp)) == 1; }
constexpr const char* kChannelGone = "the server closed the SFTP channel";

// A handle on a channel the server closed is not closed, which would wait
// for an answer: the channel's shutdown frees it.
struct EndHandle {
  LIBSSH2_SFTP* channel = nullptr;
  void operator()(LIBSSH2_SFTP_HANDLE* h) const {
    if (!ChannelGone(channel)) libssh2_sftp_close_handle(h);
  }
};
struct EndKnownHosts {
  void operator()(LIBSSH2_KNOWNHOSTS* h) const { libssh2_knownhost_free(h); }
};
using SessionHolder = std::unique_ptr<LIBSSH2_SESSION, EndSession>;
using SftpHolder = std::unique_ptr<LIBSSH2_SFTP, EndSftp>;
using HandleHolder = std::unique_ptr<LIBSSH2_SFTP_HANDLE, EndHandle>;
using KnownHostsHolder = std::unique_ptr<LIBSSH2_KNOWNHOSTS, EndKnownHosts>;

}  // namespace

std::string DefaultKnownHostsFile() { return platform::SettingsFolder() + "/known_hosts"; }

struct SftpSession::Impl {
  // Ended in the reverse order: the SFTP channel, the session, the socket.
  TTCPBlockSocket socket;
  SessionHolder session;
  SftpHolder sftp;
  std::vector<SftpHolder> channels;  // more channels, for uploads in flight at once
  int32_t timeoutMs = 0;
  int64_t minPace = 0;

  std::string SessionError() const {
    char* message = nullptr;
    int length = 0;
    libssh2_session_last_error(session.get(), &message, &length, 0);
    return message && length > 0 ? std::string(message, size_t(length)) : std::string("SSH error");
  }
};

SftpSession::SftpSession() = default;
SftpSession::~SftpSession() = default;

bool SftpSession::IsOpen() const { return impl_ && impl_->sftp; }

void SftpSession::Close() { impl_.reset(); }

bool SftpSession::Fail(const std::string& what) {
  if (!impl_ || !impl_->session) {
    error_ = what;
    return false;
  }
  if (waited_ == Waited::ChannelGone) {
    error_ = what + ": " + kChannelGone;
  } else if (waited_ == Waited::TimedOut) {
    error_ = what + ": the server did not answer in time";
  } else if (impl_->sftp && libssh2_session_last_errno(impl_->session.get()) == LIBSSH2_ERROR_SFTP_PROTOCOL) {
    error_ = Refused(libssh2_sftp_last_error(impl_->sftp.get()), what);
  } else {
    error_ = what + ": " + impl_->SessionError();
  }
  return false;
}

namespace {

bool Again(LIBSSH2_SESSION*, int r) { return r == LIBSSH2_ERROR_EAGAIN; }
bool Again(LIBSSH2_SESSION*, ssize_t r) { return r == LIBSSH2_ERROR_EAGAIN; }
template <class T>
bool Again(LIBSSH2_SESSION* s, T* made) {
  return !made && libssh2_session_last_errno(s) == LIBSSH2_ERROR_EAGAIN;
}

}  // namespace

// A plain poll, as libssh2's own waits are: the block socket's waits run
// the main thread's queue meanwhile, whose handlers could reach this
// session in the middle of a call.
bool SftpSession::WaitSocket(int ms) {
  const int directions = libssh2_session_block_directions(impl_->session.get());
  const short events = short(((directions & LIBSSH2_SESSION_BLOCK_INBOUND) ? POLLIN : 0) |
                             ((directions & LIBSSH2_SESSION_BLOCK_OUTBOUND) ? POLLOUT : 0));
  pollfd p{impl_->socket.Handle(), events ? events : short(POLLIN), 0};
  const platform::Deadline end = platform::Deadline::In(ms >= 0 ? uint32_t(ms) : platform::Deadline::kEndless);
  for (;;) {
    const std::optional<uint64_t> left = end.LeftMs();
    const int r = ::poll(&p, 1, left ? int(std::min<uint64_t>(*left, INT32_MAX)) : -1);
    if (r >= 0 || errno != EINTR) return r > 0;
  }
}

template <class Call>
auto SftpSession::Await(LIBSSH2_SFTP* channel, Call call) -> decltype(call()) {
  LIBSSH2_SESSION* s = impl_->session.get();
  const int wasBlocking = libssh2_session_get_blocking(s);
  libssh2_session_set_blocking(s, 0);
  const platform::Deadline end =
      platform::Deadline::In(impl_->timeoutMs > 0 ? uint32_t(impl_->timeoutMs) : platform::Deadline::kEndless);
  waited_ = Waited::Answered;
  decltype(call()) result;
  for (;;) {
    result = call();
    if (!Again(s, result)) break;
    if (ChannelGone(channel)) {
      waited_ = Waited::ChannelGone;
      break;
    }
    const std::optional<uint64_t> left = end.LeftMs();
    if (left && *left == 0) {
      waited_ = Waited::TimedOut;
      break;
    }
    WaitSocket(left ? int(std::min<uint64_t>(*left, INT32_MAX)) : -1);
  }
  libssh2_session_set_blocking(s, wasBlocking);
  return result;
}

LIBSSH2_SFTP* SftpSession::Replace(LIBSSH2_SFTP* gone) {
  LIBSSH2_SESSION* s = impl_->session.get();
  const int wasBlocking = libssh2_session_get_blocking(s);
  libssh2_session_set_blocking(s, 1);
  LIBSSH2_SFTP* fresh = libssh2_sftp_init(s);
  if (impl_->sftp.get() == gone) {
    // Without a new one the old stays, and fails what is asked of it at once.
    if (fresh) impl_->sftp.reset(fresh);
  } else {
    for (auto it = impl_->channels.begin(); it != impl_->channels.end(); ++it) {
      if (it->get() != gone) continue;
      if (fresh) it->reset(fresh);
      else impl_->channels.erase(it);
      break;
    }
  }
  libssh2_session_set_blocking(s, wasBlocking);
  return fresh;
}

LIBSSH2_SFTP* SftpSession::Channel() {
  if (ChannelGone(impl_->sftp.get())) Replace(impl_->sftp.get());
  return impl_->sftp.get();
}

std::string SftpSession::Refused(unsigned long status, const std::string& what) {
  statusLog_ += "Error " + std::to_string(status) + "\r\n";
  return what + ": " + StatusText(status);
}

bool SftpSession::Open(const SftpSettings& s) {
  InitOnce();
  Close();
  error_.clear();
  banner_.clear();
  waited_ = Waited::Answered;  // nothing of an earlier session words this one's failures
  impl_ = std::make_unique<Impl>();
  TTCPBlockSocket& sock = impl_->socket;
  if (s.proxyMethod == 0 && !s.proxyHost.empty()) {
    sock.SocksIP = s.proxyHost;
    sock.SocksPort = s.proxyPort.find_first_not_of("0123456789") == std::string::npos && !s.proxyPort.empty()
                         ? s.proxyPort
                         : "1080";
    sock.SocksUsername = s.proxyUser;
    sock.SocksPassword = s.proxyPassword;
  } else if (s.proxyMethod == 1 && !s.proxyHost.empty()) {
    sock.HTTPTunnelIP = s.proxyHost;
    sock.HTTPTunnelPort = s.proxyPort.find_first_not_of("0123456789") == std::string::npos && !s.proxyPort.empty()
                              ? s.proxyPort
                              : "3128";
    sock.HTTPTunnelUser = s.proxyUser;
    sock.HTTPTunnelPass = s.proxyPassword;
  }
  std::string port = !s.port.empty() && s.port.find_first_not_of("0123456789") == std::string::npos ? s.port : "22";
  sock.SetTimeout(s.timeoutMs);
  sock.Connect(s.host, port);
  if (sock.LastError() != 0) {
    error_ = "Can not connect to " + s.host + ":" + port + ": " + sock.LastErrorDesc();
    impl_.reset();
    return false;
  }

  impl_->session.reset(libssh2_session_init());
  LIBSSH2_SESSION* session = impl_->session.get();
  if (!session) return Fail("Can not start an SSH session");
  libssh2_session_set_blocking(session, 1);
  libssh2_session_set_timeout(session, long(s.timeoutMs));
  impl_->timeoutMs = s.timeoutMs;
  impl_->minPace = s.minPace;
  if (libssh2_session_handshake(session, sock.Handle()) != 0) {
    Fail("SSH handshake failed");
    if (const char* b = libssh2_session_banner_get(session)) banner_ = b;
    return false;
  }
  if (const char* b = libssh2_session_banner_get(session)) banner_ = b;

  // The host key, against what was seen before.
  size_t keyLength = 0;
  int keyType = 0;
  const char* key = libssh2_session_hostkey(session, &keyLength, &keyType);
  int knownType = KnownHostKeyType(keyType);
  if (!key || !knownType) return Fail("The server shows a host key of a kind that is not known");
  const std::string file = s.knownHostsFile.empty() ? DefaultKnownHostsFile() : s.knownHostsFile;
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(file).parent_path(), ec);
  {
    // A lock file beside the known-hosts file (never renamed, so it guards
    // every version of the file) is held while it is read and replaced.
    platform::FileLock lock;
    const std::string lockPath = platform::FileLock::LockPathFor(file);
    if (int err = lock.Lock(lockPath, true)) {
      error_ = platform::FileLock::ErrorText(lockPath, err) + "; the connection is refused";
      return false;
    }
    KnownHostsHolder held(libssh2_knownhost_init(session));
    LIBSSH2_KNOWNHOSTS* hosts = held.get();
    if (!hosts) return Fail("Can not read the known hosts");
    if (::access(file.c_str(), F_OK) == 0 &&
        libssh2_knownhost_readfile(hosts, file.c_str(), LIBSSH2_KNOWNHOST_FILE_OPENSSH) < 0) {
      error_ = "The known-hosts file " + file + " cannot be read";
      return false;
    }
    const int mask = LIBSSH2_KNOWNHOST_TYPE_PLAIN | LIBSSH2_KNOWNHOST_KEYENC_RAW | knownType;
    int check = libssh2_knownhost_checkp(hosts, s.host.c_str(), std::atoi(port.c_str()), key, keyLength, mask, nullptr);
    if (check == LIBSSH2_KNOWNHOST_CHECK_MISMATCH) {
      error_ = "The host key of " + s.host + ":" + port + " is not the one seen before (known hosts: " + file +
               "); the connection is refused";
      return false;
    }
    if (check != LIBSSH2_KNOWNHOST_CHECK_MATCH) {
      std::string name = port == "22" ? s.host : "[" + s.host + "]:" + port;
      libssh2_knownhost* added = nullptr;
      bool ok = libssh2_knownhost_addc(hosts, name.c_str(), nullptr, key, keyLength, nullptr, 0, mask, &added) == 0;
      char line[16384];
      size_t lineLength = 0;
      ok = ok && libssh2_knownhost_writeline(hosts, added, line, sizeof line, &lineLength,
                                             LIBSSH2_KNOWNHOST_FILE_OPENSSH) == 0;
      if (ok) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream all;
        all << in.rdbuf();
        std::string text = all.str();
        if (!text.empty() && text.back() != '\n') text += '\n';
        text.append(line, lineLength);
        try {
          rtl::WriteFileAtomic(file, text);
        } catch (const std::exception& e) {
          error_ = std::string("The host key cannot be kept: ") + e.what();
          return false;
        }
      }
    }
  }

  // Log-in: the key when one loads, then the password.
  bool in = false;
  std::string keyFile;
  if (!s.keyFile.empty() && forall::ToSysPath(s.keyFile, keyFile) && ::access(keyFile.c_str(), R_OK) == 0)
    in = libssh2_userauth_publickey_fromfile(session, s.user.c_str(), nullptr, keyFile.c_str(), "") == 0;
  if (!in && !s.password.empty())
    in = libssh2_userauth_password(session, s.user.c_str(), s.password.c_str()) == 0;
  if (!in) return Fail("Authentication failed");
  impl_->sftp.reset(libssh2_sftp_init(session));
  if (!impl_->sftp) return Fail("The server offers no SFTP");
  return true;
}

RemoteFolders::FolderState SftpSession::List(const std::string& path, std::vector<RemoteEntry>& entries) {
  LIBSSH2_SFTP* sftp = Channel();
  HandleHolder held(Await(sftp, [&] { return libssh2_sftp_opendir(sftp, path.c_str()); }), EndHandle{sftp});
  LIBSSH2_SFTP_HANDLE* dir = held.get();
  if (!dir) {
    Fail("Can not open folder " + path);
    return RemoteFolders::FolderState::Missing;
  }
  char name[RemoteSyncLimits::kNameBytes + 1];
  TransferClock clock(impl_->timeoutMs, impl_->minPace);
  for (;;) {
    LIBSSH2_SFTP_ATTRIBUTES attrs{};
    // libssh2 answers 0 both at the end and for an entry with an empty
    // name; only an entry's name is written (with its NUL), so the marker
    // tells them apart. An empty name is not the end: the scan refuses it.
    name[0] = '\1';
    int n = Await(sftp, [&] { return libssh2_sftp_readdir(dir, name, sizeof name, &attrs); });
    if (n == 0 && name[0] != '\0') break;
    if (n < 0) {
      Fail("Can not list folder " + path);
      return RemoteFolders::FolderState::Failed;
    }
    if (clock.Over(n)) {
      error_ = TooSlow("Can not list folder ", path);
      return RemoteFolders::FolderState::Failed;
    }
    std::string entry(name, size_t(n));
    if (entry == "." || entry == "..") continue;
    if (entries.size() >= RemoteSyncLimits::kEntriesPerFolder) {
      error_ = "The folder " + path + " lists more entries than a synchronisation takes";
      return RemoteFolders::FolderState::Failed;
    }
    RemoteEntry e;
    e.name = rtl::FileNameToUtf16(entry);
    e.directory = (attrs.flags & LIBSSH2_SFTP_ATTR_PERMISSIONS) && LIBSSH2_SFTP_S_ISDIR(attrs.permissions);
    e.sizeKnown = (attrs.flags & LIBSSH2_SFTP_ATTR_SIZE) != 0;
    if (e.sizeKnown) e.size = int64_t(attrs.filesize);
    if (attrs.flags & LIBSSH2_SFTP_ATTR_PERMISSIONS) e.mode = int32_t(attrs.permissions & 07777);
    if (attrs.flags & LIBSSH2_SFTP_ATTR_ACMODTIME) {
      e.lastWrite = ToDateTime(attrs.mtime);
      e.lastAccess = ToDateTime(attrs.atime);
    }
    // Links and devices are neither: only folders and plain files count.
    if (!e.directory && (attrs.flags & LIBSSH2_SFTP_ATTR_PERMISSIONS) && !LIBSSH2_SFTP_S_ISREG(attrs.permissions))
      continue;
    entries.push_back(std::move(e));
  }
  return RemoteFolders::FolderState::Listed;
}

bool SftpSession::MakeFolder(const std::string& path) {
  LIBSSH2_SFTP* sftp = Channel();
  return Await(sftp, [&] { return libssh2_sftp_mkdir(sftp, path.c_str(), 0755); }) == 0 ||
         Fail("Can not make folder " + path);
}

bool SftpSession::RemoveFile(const std::string& path) {
  LIBSSH2_SFTP* sftp = Channel();
  return Await(sftp, [&] { return libssh2_sftp_unlink(sftp, path.c_str()); }) == 0 || Fail("Can not remove " + path);
}

bool SftpSession::RemoveFolder(const std::string& path) {
  LIBSSH2_SFTP* sftp = Channel();
  return Await(sftp, [&] { return libssh2_sftp_rmdir(sftp, path.c_str()); }) == 0 ||
         Fail("Can not remove folder " + path);
}

int64_t SftpSession::Size(const std::string& path, int32_t* mode) {
  LIBSSH2_SFTP* sftp = Channel();
  LIBSSH2_SFTP_ATTRIBUTES attrs{};
  if (mode) *mode = -1;
  if (Await(sftp, [&] { return libssh2_sftp_stat(sftp, path.c_str(), &attrs); }) != 0) {
    Fail("Can not read the attributes of " + path);
    return -1;
  }
  if (mode && (attrs.flags & LIBSSH2_SFTP_ATTR_PERMISSIONS)) *mode = int32_t(attrs.permissions & 07777);
  return (attrs.flags & LIBSSH2_SFTP_ATTR_SIZE) ? int64_t(attrs.filesize) : -1;
}

bool SftpSession::SetTimes(const std::string& path, double lastAccess, double lastWrite) {
  LIBSSH2_SFTP_ATTRIBUTES attrs{};
  attrs.flags = LIBSSH2_SFTP_ATTR_ACMODTIME;
  attrs.atime = ToUnix(lastAccess);
  attrs.mtime = ToUnix(lastWrite);
  LIBSSH2_SFTP* sftp = Channel();
  return Await(sftp, [&] { return libssh2_sftp_setstat(sftp, path.c_str(), &attrs); }) == 0 ||
         Fail("Can not set the times of " + path);
}

bool SftpSession::Download(const std::string& remote, const std::string& localSysPath, int64_t size) {
  LIBSSH2_SFTP* sftp = Channel();
  HandleHolder held(Await(sftp, [&] { return libssh2_sftp_open(sftp, remote.c_str(), LIBSSH2_FXF_READ, 0); }),
                    EndHandle{sftp});
  LIBSSH2_SFTP_HANDLE* file = held.get();
  if (!file) return Fail("Can not open " + remote);
  rtl::UniqueFd out(::open(localSysPath.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW));
  const int fd = out.Get();
  if (fd < 0) {
    error_ = "Can not write " + localSysPath + ": " + std::strerror(errno);
    return false;
  }
  // libssh2 asks ahead for as much as the buffer holds; for a small file
  // most of those requests would only come back empty.
  size_t want = kBlock;
  LIBSSH2_SFTP_ATTRIBUTES attrs{};
  if (size >= 0)
    want = size_t(std::clamp<int64_t>(size + 1, 32 * 1024, int64_t(kBlock)));
  else if (Await(sftp, [&] { return libssh2_sftp_fstat(file, &attrs); }) == 0 && (attrs.flags & LIBSSH2_SFTP_ATTR_SIZE))
    want = size_t(std::clamp<libssh2_uint64_t>(attrs.filesize + 1, 32 * 1024, kBlock));
  std::vector<char> buffer(want);
  bool ok = true;
  TransferClock clock(impl_->timeoutMs, impl_->minPace);
  int64_t total = 0;
  for (;;) {
    ssize_t n = Await(sftp, [&] { return libssh2_sftp_read(file, buffer.data(), buffer.size()); });
    if (n == 0) break;
    if (n < 0) {
      ok = Fail("Can not read " + remote);
      break;
    }
    total += n;
    if (size >= 0 && total > size) {
      error_ = "Can not read " + remote + ": the server sends more than the " + std::to_string(size) +
               " bytes it gave as the file's size";
      ok = false;
      break;
    }
    if (clock.Over(n)) {
      error_ = TooSlow("Can not read ", remote);
      ok = false;
      break;
    }
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(fd, buffer.data() + done, size_t(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        error_ = "Can not write " + localSysPath + ": " + std::strerror(errno);
        ok = false;
        break;
      }
      done += w;
    }
    if (!ok) break;
  }
  // A write the system kept back may fail only now.
  if (::close(out.Release()) != 0 && ok) {
    error_ = "Can not write " + localSysPath + ": " + std::strerror(errno);
    ok = false;
  }
  if (ok && size >= 0 && total != size) {
    error_ = "Can not read " + remote + ": the server sent " + std::to_string(total) + " of the " +
             std::to_string(size) + " bytes it gave as the file's size";
    ok = false;
  }
  return ok;
}

LIBSSH2_SFTP_HANDLE* SftpSession::OpenToWrite(LIBSSH2_SFTP* sftp, const std::string& remote, unsigned mode,
                                              bool& replaced) {
  auto open = [&](unsigned long flags) {
    return Await(sftp, [&] { return libssh2_sftp_open(sftp, remote.c_str(), flags, long(rtl::RightsForCopy(mode))); });
  };
  if (replaced) {
    if (LIBSSH2_SFTP_HANDLE* h = open(kReplace)) return h;
    Fail("Can not open " + remote);
    return nullptr;
  }
  if (LIBSSH2_SFTP_HANDLE* h = open(kCreateNew)) return h;
  if (waited_ != Waited::Answered || libssh2_session_last_errno(impl_->session.get()) != LIBSSH2_ERROR_SFTP_PROTOCOL) {
    Fail("Can not open " + remote);
    return nullptr;
  }
  const unsigned long refused = libssh2_sftp_last_error(sftp);
  LIBSSH2_SFTP_ATTRIBUTES attrs{};
  switch (KindOf(Await(sftp, [&] { return libssh2_sftp_lstat(sftp, remote.c_str(), &attrs); }), attrs)) {
    case Taken::File:
      replaced = true;
      if (LIBSSH2_SFTP_HANDLE* h = open(kReplace)) return h;
      Fail("Can not open " + remote);
      return nullptr;
    case Taken::Link: error_ = LinkRefused(remote); return nullptr;
    default: error_ = Refused(refused, "Can not open " + remote); return nullptr;
  }
}

bool SftpSession::MakeFolderToFill(const std::string& path) {
  if (MakeFolder(path)) return true;
  const std::string refused = error_;
  LIBSSH2_SFTP* sftp = Channel();
  LIBSSH2_SFTP_ATTRIBUTES attrs{};
  if (Await(sftp, [&] { return libssh2_sftp_lstat(sftp, path.c_str(), &attrs); }) == 0 &&
      (attrs.flags & LIBSSH2_SFTP_ATTR_PERMISSIONS)) {
    if (LIBSSH2_SFTP_S_ISDIR(attrs.permissions)) return true;
    if (LIBSSH2_SFTP_S_ISLNK(attrs.permissions)) {
      error_ = "Can not write into " + path + ": the server holds a link by that name, which is never written through";
      return false;
    }
  }
  error_ = refused;
  return false;
}

bool SftpSession::Upload(const std::string& localSysPath, const std::string& remote, int32_t serverMode) {
  rtl::UniqueFd in(::open(localSysPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  const int fd = in.Get();
  if (fd < 0) {
    error_ = "Can not read " + localSysPath + ": " + std::strerror(errno);
    return false;
  }
  struct stat st{};
  if (::fstat(fd, &st) != 0) {
    error_ = "Can not read " + localSysPath + ": " + std::strerror(errno);
    return false;
  }
  LIBSSH2_SFTP* sftp = Channel();
  bool replaced = serverMode >= 0;
  HandleHolder held(OpenToWrite(sftp, remote, st.st_mode, replaced), EndHandle{sftp});
  LIBSSH2_SFTP_HANDLE* file = held.get();
  if (!file) return false;
  LIBSSH2_SFTP_ATTRIBUTES rights = RightsOf(st.st_mode);
  if (!(serverMode >= 0 && unsigned(serverMode) == rights.permissions) &&
      RightsRefused(impl_->session.get(), sftp, Await(sftp, [&] { return libssh2_sftp_fsetstat(file, &rights); })))
    return Fail("Can not set the rights of " + remote);
  std::vector<char> buffer(kBlock);
  bool ok = true;
  TransferClock clock(impl_->timeoutMs, impl_->minPace);
  for (;;) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error_ = "Can not read " + localSysPath + ": " + std::strerror(errno);
      ok = false;
      break;
    }
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      ssize_t w = Await(sftp, [&] { return libssh2_sftp_write(file, buffer.data() + done, size_t(n - done)); });
      if (w < 0) {
        ok = Fail("Can not write " + remote);
        break;
      }
      done += w;
      if (clock.Over(w)) {
        error_ = TooSlow("Can not write ", remote);
        ok = false;
        break;
      }
    }
    if (!ok) break;
  }
  // The server may refuse the file only when it is closed.
  const int closed = ChannelGone(sftp) ? LIBSSH2_ERROR_EAGAIN
                                       : Await(sftp, [&] { return libssh2_sftp_close_handle(file); });
  held.release();  // freed by the close, or by the channel's shutdown
  if (closed != 0 && ok) ok = Fail("Can not write " + remote);
  return ok;
}

}  // namespace scriptlib

namespace scriptlib {

// One file of a batch on its own channel. Each step is repeated while
// libssh2 says it would block.
struct SftpSession::BatchSlot {
  LIBSSH2_SFTP* channel = nullptr;
  size_t job = 0;
  enum Step { Idle, Open, Look, Rights, Move, Close } step = Idle;
  unsigned mode = 0;  // an upload's local rights
  bool rightsDue = false;  // a new file's rights, asked for beside its bytes
  bool replace = false;  // an upload's file is there as a plain file
  unsigned long refused = 0;  // the status an upload's create was refused with
  HandleHolder handle;
  std::string bytes;  // the whole (small) file
  size_t moved = 0;  // bytes sent or received
  TransferClock clock;  // from the file's first byte on, as Download's and Upload's
  bool timesDue = false;  // an upload's times, set beside its close
  std::string timesError;
};

// The session's channels for a batch of `wanted` files (made once, kept),
// a slot on each.
std::vector<SftpSession::BatchSlot> SftpSession::Slots(size_t wanted) {
  wanted = std::min<size_t>(kUploadChannels, wanted);
  Channel();
  for (size_t i = impl_->channels.size(); i-- > 0;)
    if (ChannelGone(impl_->channels[i].get())) Replace(impl_->channels[i].get());
  while (impl_->channels.size() + 1 < wanted) {
    LIBSSH2_SFTP* extra = libssh2_sftp_init(impl_->session.get());
    if (!extra) break;
    impl_->channels.emplace_back(extra);
  }
  std::vector<BatchSlot> slots(impl_->channels.size() + 1);
  slots[0].channel = impl_->sftp.get();
  for (size_t i = 1; i < slots.size(); ++i) slots[i].channel = impl_->channels[i - 1].get();
  return slots;
}

// Runs `count` jobs on the slots without blocking: `start` puts job i on an
// idle slot (false: it ended at once), `step` advances a slot (true when
// it moved). A slot whose job ends goes back to Idle. False when the server
// answered nothing within the time-out: what was running is left as it is.
// A wait ends early at the end of a file whose bytes are moving, for `step`
// to fail it.
bool SftpSession::Pump(std::vector<BatchSlot>& slots, size_t count, const std::function<bool(BatchSlot&, size_t)>& start,
                       const std::function<bool(BatchSlot&)>& step) {
  size_t next = 0;
  for (;;) {
    bool moved = false, busy = false;
    for (BatchSlot& slot : slots) {
      if (!slot.channel) continue;  // its channel closed and no new one came
      while (slot.step == BatchSlot::Idle && next < count) {
        slot.job = next;
        moved = true;
        if (start(slot, next++)) break;
      }
      if (slot.step == BatchSlot::Idle) continue;
      busy = true;
      if (step(slot)) moved = true;
    }
    if (!busy && next == count) return true;
    if (moved) continue;
    // Every slot waits on the server: wait for the socket as libssh2 asks.
    int waitMs = impl_->timeoutMs > 0 ? impl_->timeoutMs : -1;
    bool cut = false;
    for (const BatchSlot& slot : slots) {
      if (slot.step != BatchSlot::Move) continue;
      std::optional<uint64_t> left = slot.clock.LeftMs();
      if (left && (waitMs < 0 || *left < uint64_t(waitMs))) {
        waitMs = int(*left);
        cut = true;
      }
    }
    if (!WaitSocket(waitMs) && !cut) return false;
  }
}

// What a failed step of a slot's channel says, as Fail words it.
std::string SftpSession::SlotError(BatchSlot& slot, const std::string& what) {
  if (ChannelGone(slot.channel)) return what + ": " + kChannelGone;
  if (libssh2_session_last_errno(impl_->session.get()) == LIBSSH2_ERROR_SFTP_PROTOCOL)
    return Refused(libssh2_sftp_last_error(slot.channel), what);
  return what + ": " + impl_->SessionError();
}

// Ends a slot's job; a handle still open is closed waiting, since one left
// open would hold the file on the server. A slot whose channel the server
// closed takes a new one for the jobs still to come.
void SftpSession::EndSlot(BatchSlot& slot) {
  if (ChannelGone(slot.channel)) {
    slot.handle.release();  // freed by the channel's shutdown
    slot.channel = Replace(slot.channel);
  } else if (LIBSSH2_SFTP_HANDLE* h = slot.handle.release()) {
    // libssh2 keeps a call's state with the channel until the call ends.
    LIBSSH2_SFTP_ATTRIBUTES rights = RightsOf(slot.mode);
    if (slot.rightsDue) Await(slot.channel, [&] { return libssh2_sftp_fsetstat(h, &rights); });
    Await(slot.channel, [&] { return libssh2_sftp_close_handle(h); });
  }
  slot.rightsDue = false;
  slot.step = BatchSlot::Idle;
}

namespace {

// Blocking is back when the batch ends, before the slots' handles close.
struct NonBlocking {
  LIBSSH2_SESSION* s;
  explicit NonBlocking(LIBSSH2_SESSION* session) : s(session) { libssh2_session_set_blocking(s, 0); }
  ~NonBlocking() { libssh2_session_set_blocking(s, 1); }
  NonBlocking(const NonBlocking&) = delete;
  NonBlocking& operator=(const NonBlocking&) = delete;
};

bool WouldBlock(LIBSSH2_SESSION* s) { return libssh2_session_last_errno(s) == LIBSSH2_ERROR_EAGAIN; }

}  // namespace

// What both directions' batches share: files `inFlight` picks go through
// `start` and `step` (as Pump takes them, given the slot's job), the others
// one at a time through `alone`, whose failure leaves its reason in error_.
// A step that fails a file says so through FailSlot. While a file's bytes
// move (from its open to its close) it is held to the whole-transfer end of
// Download and Upload, and past it fails alone as they do.
template <class Job, class InFlight, class Alone, class Start, class Step>
void SftpSession::RunBatch(std::vector<Job>& jobs, const char* verb, InFlight inFlight, Alone alone, Start start,
                           Step step) {
  if (!IsOpen()) {
    for (Job& j : jobs) j.error = "Not connected";
    return;
  }
  std::vector<Job*> batch;
  for (Job& j : jobs) {
    if (inFlight(j)) {
      batch.push_back(&j);
      continue;
    }
    j.ok = alone(j);
    if (!j.ok) j.error = error_;
  }
  if (batch.empty()) return;
  std::vector<BatchSlot> slots = Slots(batch.size());
  NonBlocking nonBlocking(impl_->session.get());
  auto timedStep = [&](BatchSlot& slot) {
    Job& job = *batch[slot.job];
    const BatchSlot::Step before = slot.step;
    const size_t movedBefore = slot.moved;
    const bool moved = step(slot, job);
    // A file whose channel the server closed waits for nothing more.
    if (!moved && slot.step != BatchSlot::Idle && ChannelGone(slot.channel)) {
      job.error = SlotError(slot, verb + job.remote);
      EndSlot(slot);
      return true;
    }
    if (slot.step != BatchSlot::Move) return moved;
    if (before != BatchSlot::Move) {
      slot.clock = TransferClock(impl_->timeoutMs, impl_->minPace);
      return moved;
    }
    if (!slot.clock.Over(int64_t(slot.moved - movedBefore))) return moved;
    EndSlot(slot);
    job.error = TooSlow(verb, job.remote);
    return true;
  };
  const bool answered = Pump(
      slots, batch.size(), [&](BatchSlot& slot, size_t i) { return start(slot, *batch[i]); }, timedStep);
  if (!answered)
    for (Job* j : batch)
      if (!j->ok && j->error.empty()) j->error = verb + j->remote + ": the server did not answer in time";
  for (BatchSlot& slot : slots) slot.handle.release();  // the channels' shutdown frees what is left
}

bool SftpSession::FailSlot(BatchSlot& slot, std::string& error, const std::string& what) {
  error = SlotError(slot, what);
  EndSlot(slot);
  return true;
}

void SftpSession::UploadAll(std::vector<UploadJob>& jobs) {
  LIBSSH2_SESSION* session = impl_ ? impl_->session.get() : nullptr;
  // Files too large to read whole go one at a time.
  auto inFlight = [](UploadJob& j) {
    struct stat st{};
    return ::stat(j.localSysPath.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= off_t(kBlock);
  };
  auto alone = [&](UploadJob& j) {
    return Upload(j.localSysPath, j.remote, j.serverMode) &&
           (!j.setTimes || SetTimes(j.remote, j.lastAccess, j.lastWrite));
  };
  auto start = [&](BatchSlot& slot, UploadJob& job) {
    slot.moved = 0;
    slot.bytes.clear();
    slot.replace = job.serverMode >= 0;
    slot.rightsDue = false;
    rtl::UniqueFd in(::open(job.localSysPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    char piece[65536];
    ssize_t n = in.Valid() ? 1 : -1;
    while (in.Valid() && (n = ::read(in.Get(), piece, sizeof piece)) != 0) {
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 || slot.bytes.size() + size_t(n) > kBlock) break;
      slot.bytes.append(piece, size_t(n));
    }
    struct stat st{};
    if (n == 0 && ::fstat(in.Get(), &st) != 0) n = -1;
    if (n != 0) {
      job.error = "Can not read " + job.localSysPath + ": " + std::strerror(errno ? errno : EFBIG);
      return false;
    }
    slot.mode = st.st_mode;
    slot.step = BatchSlot::Open;
    return true;
  };
  auto step = [&](BatchSlot& slot, UploadJob& job) {
    switch (slot.step) {
      case BatchSlot::Open: {
        // As OpenToWrite: created new, else looked at and replaced only
        // when it is a plain file.
        LIBSSH2_SFTP_HANDLE* h = libssh2_sftp_open(slot.channel, job.remote.c_str(), slot.replace ? kReplace : kCreateNew,
                                                   long(rtl::RightsForCopy(slot.mode)));
        if (!h && WouldBlock(session)) return false;
        if (!h && !slot.replace && libssh2_session_last_errno(session) == LIBSSH2_ERROR_SFTP_PROTOCOL) {
          slot.refused = libssh2_sftp_last_error(slot.channel);
          slot.step = BatchSlot::Look;
          return true;
        }
        if (!h) return FailSlot(slot, job.error, "Can not open " + job.remote);
        slot.handle.reset(h);
        // A new file was made with the rights or fewer: what the server's
        // umask took goes back beside its bytes, with no round trip of its
        // own. A file replaced gets them first, unless it has them.
        slot.rightsDue = !slot.replace;
        slot.step = slot.replace && !(job.serverMode >= 0 && unsigned(job.serverMode) == RightsOf(slot.mode).permissions)
                        ? BatchSlot::Rights
                        : BatchSlot::Move;
        return true;
      }
      case BatchSlot::Rights: {
        LIBSSH2_SFTP_ATTRIBUTES rights = RightsOf(slot.mode);
        int r = libssh2_sftp_fsetstat(slot.handle.get(), &rights);
        if (r == LIBSSH2_ERROR_EAGAIN) return false;
        if (RightsRefused(session, slot.channel, r))
          return FailSlot(slot, job.error, "Can not set the rights of " + job.remote);
        slot.step = BatchSlot::Move;
        return true;
      }
      case BatchSlot::Look: {
        LIBSSH2_SFTP_ATTRIBUTES attrs{};
        int r = libssh2_sftp_lstat(slot.channel, job.remote.c_str(), &attrs);
        if (r == LIBSSH2_ERROR_EAGAIN) return false;
        switch (KindOf(r, attrs)) {
          case Taken::File:
            slot.replace = true;
            slot.step = BatchSlot::Open;
            return true;
          case Taken::Link: job.error = LinkRefused(job.remote); break;
          default: job.error = Refused(slot.refused, "Can not open " + job.remote); break;
        }
        EndSlot(slot);
        return true;
      }
      case BatchSlot::Move: {
        // Asked for before the first write, so the server sets them first.
        bool moved = false;
        if (slot.rightsDue) {
          LIBSSH2_SFTP_ATTRIBUTES rights = RightsOf(slot.mode);
          int r = libssh2_sftp_fsetstat(slot.handle.get(), &rights);
          if (r != LIBSSH2_ERROR_EAGAIN) {
            slot.rightsDue = false;
            moved = true;
            if (RightsRefused(session, slot.channel, r))
              return FailSlot(slot, job.error, "Can not set the rights of " + job.remote);
          }
        }
        if (slot.moved == slot.bytes.size()) {
          if (slot.rightsDue) return moved;  // the handle stays until they are answered
          slot.step = BatchSlot::Close;
          slot.timesDue = job.setTimes;
          slot.timesError.clear();
          return true;
        }
        ssize_t w = libssh2_sftp_write(slot.handle.get(), slot.bytes.data() + slot.moved, slot.bytes.size() - slot.moved);
        if (w == LIBSSH2_ERROR_EAGAIN) return moved;
        if (w < 0) return FailSlot(slot, job.error, "Can not write " + job.remote);
        slot.moved += size_t(w);
        return true;
      }
      default: {
        // The times are asked for beside the close, not one round trip
        // after it: every write was answered, so the close changes them no
        // more. Both calls are driven to their end before the slot takes
        // another file, since libssh2 keeps a call's state until then.
        bool moved = false;
        if (slot.handle) {
          int r = libssh2_sftp_close_handle(slot.handle.get());
          if (r != LIBSSH2_ERROR_EAGAIN) {
            slot.handle.release();  // freed by the close, whatever it answered
            if (r != 0) job.error = SlotError(slot, "Can not write " + job.remote);
            moved = true;
          }
        }
        if (slot.timesDue) {
          LIBSSH2_SFTP_ATTRIBUTES attrs{};
          attrs.flags = LIBSSH2_SFTP_ATTR_ACMODTIME;
          attrs.atime = ToUnix(job.lastAccess);
          attrs.mtime = ToUnix(job.lastWrite);
          int r = libssh2_sftp_setstat(slot.channel, job.remote.c_str(), &attrs);
          if (r != LIBSSH2_ERROR_EAGAIN) {
            slot.timesDue = false;
            if (r != 0) slot.timesError = SlotError(slot, "Can not set the times of " + job.remote);
            moved = true;
          }
        }
        if (slot.handle || slot.timesDue) return moved;
        // A file the server refused fails as such, whatever its times.
        if (job.error.empty()) job.error = slot.timesError;
        job.ok = job.error.empty();
        slot.step = BatchSlot::Idle;
        return true;
      }
    }
  };
  RunBatch(jobs, "Can not write ", inFlight, alone, start, step);
}

void SftpSession::DownloadAll(std::vector<DownloadJob>& jobs) {
  LIBSSH2_SESSION* session = impl_ ? impl_->session.get() : nullptr;
  // Files of no known size, or too large to hold whole, go one at a time.
  auto inFlight = [](DownloadJob& j) { return j.size >= 0 && j.size < int64_t(kBlock); };
  auto alone = [&](DownloadJob& j) { return Download(j.remote, j.localSysPath, j.size); };
  auto start = [](BatchSlot& slot, DownloadJob&) {
    slot.moved = 0;
    slot.bytes.clear();
    slot.step = BatchSlot::Open;
    return true;
  };
  auto step = [&](BatchSlot& slot, DownloadJob& job) {
    switch (slot.step) {
      case BatchSlot::Open: {
        LIBSSH2_SFTP_HANDLE* h = libssh2_sftp_open(slot.channel, job.remote.c_str(), LIBSSH2_FXF_READ, 0);
        if (!h && WouldBlock(session)) return false;
        if (!h) return FailSlot(slot, job.error, "Can not open " + job.remote);
        slot.handle.reset(h);
        slot.step = BatchSlot::Move;
        return true;
      }
      case BatchSlot::Move: {
        // One byte more than the size is asked for: a file that goes on
        // past it is not taken as whole. libssh2 asks ahead for four times
        // the buffer in requests of at most kReadRequest bytes; a buffer of
        // more than a quarter of that makes the first ask two requests, the
        // second past the end of a file shorter than one request, so the
        // end of such a file comes back with its bytes instead of one
        // round trip later.
        char piece[32 * 1024];
        const size_t left = size_t(job.size) + 1 - std::min(slot.bytes.size(), size_t(job.size));
        const size_t want = std::clamp(left, kReadRequest / 4 + 1, sizeof piece);
        ssize_t n = libssh2_sftp_read(slot.handle.get(), piece, want);
        if (n == LIBSSH2_ERROR_EAGAIN) return false;
        if (n < 0) return FailSlot(slot, job.error, "Can not read " + job.remote);
        slot.bytes.append(piece, size_t(n));
        slot.moved += size_t(n);
        if (int64_t(slot.bytes.size()) > job.size) {
          EndSlot(slot);
          job.error = "Can not read " + job.remote + ": the server sends more than the " + std::to_string(job.size) +
                      " bytes it gave as the file's size";
          return true;
        }
        if (n == 0) slot.step = BatchSlot::Close;
        return true;
      }
      default: {
        int r = libssh2_sftp_close_handle(slot.handle.get());
        if (r == LIBSSH2_ERROR_EAGAIN) return false;
        slot.handle.release();  // freed by the close, whatever it answered
        slot.step = BatchSlot::Idle;
        if (int64_t(slot.bytes.size()) != job.size) {
          job.error = "Can not read " + job.remote + ": the server sent " + std::to_string(slot.bytes.size()) +
                      " of the " + std::to_string(job.size) + " bytes it gave as the file's size";
          return true;
        }
        // Not emptied on opening: ext4 writes a file emptied by truncation
        // out to the disk when it is closed, which would cost a folder of
        // small files most of its time. Anything the file held past the
        // bytes written is cut off after them.
        rtl::UniqueFd out(::open(job.localSysPath.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW));
        bool written = out.Valid();
        for (size_t done = 0; written && done < slot.bytes.size();) {
          ssize_t w = ::write(out.Get(), slot.bytes.data() + done, slot.bytes.size() - done);
          if (w < 0 && errno == EINTR) continue;
          written = w > 0;
          if (written) done += size_t(w);
        }
        struct stat st{};
        written = written && ::fstat(out.Get(), &st) == 0 &&
                  (st.st_size <= off_t(slot.bytes.size()) || ::ftruncate(out.Get(), off_t(slot.bytes.size())) == 0);
        written = written && ::close(out.Release()) == 0;
        if (!written) job.error = "Can not write " + job.localSysPath + ": " + std::strerror(errno);
        job.ok = written;
        return true;
      }
    }
  };
  RunBatch(jobs, "Can not read ", inFlight, alone, start, step);
}

}  // namespace scriptlib

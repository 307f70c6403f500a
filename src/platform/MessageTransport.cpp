#include "platform/MessageTransport.h"

#include "platform/NamedObjects.h"
#include "platform/PollWait.h"
#include "rtl/UniqueFd.h"

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

namespace platform {

namespace {

constexpr char kMagic[4] = {'C', 'V', 'M', 'F'};
constexpr uint16_t kVersion = 1;
constexpr size_t kHeaderSize = 32;
static_assert(kHeaderSize + kMaxQueueNameBytes + kMaxDataBytes == Messenger::kMaxFrameBytes);
// A served or dropped frame of this size or more has its memory handed back
// to the system at once.
constexpr size_t kGiveBackBytes = 1u << 20;

void PutU16(std::string& out, uint16_t v) {
  out += char(v & 0xFF);
  out += char(v >> 8);
}
void PutU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += char((v >> (8 * i)) & 0xFF);
}
uint16_t GetU16(const char* p) { return uint16_t(uint8_t(p[0]) | uint8_t(p[1]) << 8); }
uint32_t GetU32(const char* p) {
  return uint32_t(uint8_t(p[0])) | uint32_t(uint8_t(p[1])) << 8 | uint32_t(uint8_t(p[2])) << 16 |
         uint32_t(uint8_t(p[3])) << 24;
}

[[noreturn]] void Fail(int code, const std::string& what) { throw EMsgError(code, what); }

std::string ErrnoText(const char* call, int err) { return std::string(call) + ": " + std::strerror(err); }

// A socket address for a path; a path longer than sun_path allows is reached
// through the folder's descriptor ("/proc/self/fd/<n>/<file>"), which must
// stay open while the address is used.
class SocketAddress {
 public:
  explicit SocketAddress(const std::string& path) {
    std::memset(&addr_, 0, sizeof addr_);
    addr_.sun_family = AF_UNIX;
    std::string use = path;
    if (path.size() >= sizeof addr_.sun_path) {
      size_t slash = path.rfind('/');
      std::string dir = path.substr(0, slash);
      dirFd_.Reset(::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
      if (!dirFd_.Valid()) Fail(kMsgErrTransportFailed, ErrnoText("open", errno));
      use = "/proc/self/fd/" + std::to_string(dirFd_.Get()) + path.substr(slash);
      if (use.size() >= sizeof addr_.sun_path) Fail(kMsgErrBadAddress, "Messenger name too long: " + path);
    }
    std::memcpy(addr_.sun_path, use.c_str(), use.size() + 1);
  }
  const sockaddr* Get() const { return reinterpret_cast<const sockaddr*>(&addr_); }
  socklen_t Size() const { return socklen_t(sizeof addr_); }

 private:
  sockaddr_un addr_;
  rtl::UniqueFd dirFd_;
};

// Whether a messenger listens on the socket file: a look connects and
// closes at once. Only a refusal or a missing file says nobody does; a
// listener too busy to accept now (the look never waits for it) still
// counts, and so does a look that could not be made.
bool SocketListens(const SocketAddress& sa) {
  rtl::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.Valid()) return true;
  if (::connect(fd.Get(), sa.Get(), sa.Size()) == 0) return true;
  return errno != ECONNREFUSED && errno != ENOENT;
}

bool PeerIsUs(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == ::geteuid();
}

// Writes bytes to a non-blocking socket within timeoutMs on the clock; false
// when the peer went away or did not take them in time (errno ETIMEDOUT).
bool WriteAllWithin(int fd, std::string_view bytes, uint32_t timeoutMs, rtl::Clock& clock) {
  size_t off = 0;
  PollOutcome o = PollUntil(
      [&] {
        while (off < bytes.size()) {
          ssize_t n = ::send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL | MSG_DONTWAIT);
          if (n < 0 && errno == EINTR) continue;
          if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
          if (n <= 0) return -1;
          off += size_t(n);
        }
        return 1;
      },
      timeoutMs, clock, {}, 2);
  if (o == PollOutcome::Timeout) errno = ETIMEDOUT;
  return o == PollOutcome::Ready;
}

// Collects one frame from a connection without blocking. The header comes
// first; what follows it is read only once the frame is admitted, so a
// listener can bound what frames in progress hold (a reader made with
// admitAtOnce takes every frame).
class FrameReader {
 public:
  explicit FrameReader(bool admitAtOnce) : admitAtOnce_(admitAtOnce) {}

  // 1 a whole frame is there, 0 more is needed or the frame waits to be
  // admitted, -1 the peer closed early, an error, or a frame that breaks the
  // limits.
  int Feed(int fd) {
    char chunk[16384];
    for (;;) {
      std::string* into = nullptr;
      size_t want = 0;
      if (header_.size() < kHeaderSize) {
        into = &header_;
        want = kHeaderSize - header_.size();
      } else if (!admitted_) {
        return 0;
      } else if (queue_.size() < QueueLen()) {
        into = &queue_;
        want = QueueLen() - queue_.size();
      } else if (data_.size() < DataLen()) {
        into = &data_;
        want = DataLen() - data_.size();
      } else {
        return 1;
      }
      ssize_t n = ::recv(fd, chunk, std::min(sizeof chunk, want), MSG_DONTWAIT);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
      if (n <= 0) return -1;
      into->append(chunk, size_t(n));
      if (into == &header_ && header_.size() == kHeaderSize) {
        if (!Check()) return -1;
        if (admitAtOnce_) Admit();
      }
    }
  }
  // The header is read and the rest waits for room.
  bool Waiting() const { return header_.size() == kHeaderSize && !admitted_; }
  // The bytes the frame may come to hold: its whole size once admitted.
  size_t Reserved() const { return admitted_ ? kHeaderSize + QueueLen() + DataLen() : header_.size(); }
  size_t Size() const { return kHeaderSize + QueueLen() + DataLen(); }
  // Storage for the whole frame is taken at once: growing a 16 MiB buffer
  // step by step leaves a trail of freed smaller ones behind.
  void Admit() {
    queue_.reserve(QueueLen());
    data_.reserve(DataLen());
    admitted_ = true;
  }

  FrameKind Kind() const { return FrameKind(GetU16(header_.data() + 6)); }
  const std::string& Queue() const { return queue_; }
  // The message; its data is moved out of the reader.
  Message TakeMsg() {
    Message m;
    m.code = GetU32(header_.data() + 8);
    m.param1 = int32_t(GetU32(header_.data() + 12));
    m.param2 = int32_t(GetU32(header_.data() + 16));
    m.result = int32_t(GetU32(header_.data() + 20));
    m.data = std::move(data_);
    data_.clear();
    return m;
  }

 private:
  uint32_t QueueLen() const { return GetU32(header_.data() + 24); }
  uint32_t DataLen() const { return GetU32(header_.data() + 28); }
  // The header's fields are within the limits.
  bool Check() const {
    if (std::memcmp(header_.data(), kMagic, 4) != 0 || GetU16(header_.data() + 4) != kVersion) return false;
    uint16_t kind = GetU16(header_.data() + 6);
    if (kind < 1 || kind > 3) return false;
    return QueueLen() <= kMaxQueueNameBytes && DataLen() <= kMaxDataBytes;
  }
  bool admitAtOnce_;
  bool admitted_ = false;
  std::string header_, queue_, data_;
};

// Connects to the messenger of the address within timeoutMs and checks that
// its owner is us. A listener whose queue of waiting connections is full
// (it does not accept) is tried again until the time is up.
rtl::UniqueFd ConnectTo(const MsgAddress& addr, uint32_t timeoutMs, rtl::Clock& clock) {
  std::string path;
  try {
    path = MessengerSocketPath(addr.messenger);
  } catch (const rtl::EOSError& e) {
    Fail(kMsgErrTransportFailed, e.MessageUtf8());
  }
  SocketAddress sa(path);
  rtl::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.Valid()) Fail(kMsgErrTransportFailed, ErrnoText("socket", errno));
  int err = 0;
  PollOutcome o = PollUntil(
      [&] {
        if (::connect(fd.Get(), sa.Get(), sa.Size()) == 0 || errno == EISCONN) return 1;
        err = errno;
        if (err == EINTR || err == EAGAIN || err == EINPROGRESS || err == EALREADY) return 0;
        return -1;
      },
      timeoutMs, clock, {}, 2);
  if (o == PollOutcome::Timeout)
    Fail(kMsgErrTransportFailed, "Messenger \"" + addr.messenger + "\" did not take the connection within " +
                                     std::to_string(timeoutMs) + " ms");
  if (o != PollOutcome::Ready)
    Fail(kMsgErrTransportFailed, "No messenger \"" + addr.messenger + "\": " + std::strerror(err));
  if (!PeerIsUs(fd.Get())) Fail(kMsgErrTransportFailed, "Messenger \"" + addr.messenger + "\" belongs to another user");
  return fd;
}

// Connects, writes the frame and, for a send, waits for the reply. The
// whole takes at most timeoutMs: a post is never held by a peer that does
// not accept or does not read.
std::optional<Message> Deliver(std::string_view address, const Message& msg, bool wantReply, uint32_t timeoutMs,
                               rtl::Clock& clock) {
  MsgAddress addr = ParseMsgAddress(address);
  if (msg.data.size() > kMaxDataBytes) Fail(kMsgErrTransportFailed, "Message data too long");
  const uint64_t end = clock.NowMs() + timeoutMs;
  auto left = [&]() -> uint32_t {
    uint64_t now = clock.NowMs();
    return now >= end ? 0 : uint32_t(end - now);
  };
  rtl::UniqueFd fd = ConnectTo(addr, timeoutMs, clock);
  if (!WriteAllWithin(fd.Get(), EncodeFrame(wantReply ? FrameKind::Send : FrameKind::Post, addr.queue, msg), left(),
                      clock)) {
    if (errno == ETIMEDOUT)
      Fail(kMsgErrTransportFailed, "Messenger \"" + addr.messenger + "\" did not take the message within " +
                                       std::to_string(timeoutMs) + " ms");
    Fail(kMsgErrTransportFailed, ErrnoText("send", errno));
  }
  if (!wantReply) return std::nullopt;
  FrameReader reader(true);
  PollOutcome o = PollUntil([&] { return reader.Feed(fd.Get()); }, left(), clock, {}, 2);
  if (o == PollOutcome::Timeout) Fail(kMsgErrTimeout, "Time-out while waiting for a reply from " + addr.messenger);
  if (o != PollOutcome::Ready || reader.Kind() != FrameKind::Reply)
    Fail(kMsgErrTransportFailed, "Messenger \"" + addr.messenger + "\" closed the connection without a reply");
  return reader.TakeMsg();
}

// Hands a complete frame to the handler and answers a send.
void ServeFrame(int fd, FrameReader& reader, const Messenger::Handler& handler, rtl::Clock& clock) {
  if (reader.Kind() == FrameKind::Reply) return;
  Message msg = reader.TakeMsg();
  int32_t result = 0;
  try {
    result = handler ? handler(reader.Queue(), msg) : 0;
  } catch (...) {
    return;  // the sender learns of it as a connection closed without reply
  }
  if (reader.Kind() == FrameKind::Send) {
    Message reply;
    reply.code = msg.code;
    reply.result = result;
    WriteAllWithin(fd, EncodeFrame(FrameKind::Reply, reader.Queue(), reply), Messenger::kReadLimitMs, clock);
  }
}

}  // namespace

Message Message::WithText(uint32_t code, int32_t param1, int32_t param2, std::string_view text) {
  Message m;
  m.code = code;
  m.param1 = param1;
  m.param2 = param2;
  m.data.assign(text);
  m.data += '\0';
  return m;
}

std::string Message::Text() const { return data.substr(0, data.find('\0')); }

MsgAddress ParseMsgAddress(std::string_view address) {
  size_t colon = address.find(':');
  size_t bar = address.find('|', colon == std::string_view::npos ? 0 : colon);
  if (colon == std::string_view::npos || bar == std::string_view::npos)
    Fail(kMsgErrBadAddress, "Invalid message address \"" + std::string(address) + "\"");
  std::string transport(address.substr(0, colon));
  for (char& c : transport) c = char(std::toupper(static_cast<unsigned char>(c)));
  MsgAddress a{std::string(address.substr(colon + 1, bar - colon - 1)), std::string(address.substr(bar + 1))};
  if (transport != "MMF" || a.messenger.empty() || a.queue.size() > kMaxQueueNameBytes)
    Fail(kMsgErrBadAddress, "Invalid message address \"" + std::string(address) + "\"");
  return a;
}

std::string MessengerSocketPath(std::string_view messengerName) {
  return NamedObjectPath("messenger", rtl::AnsiToWide(messengerName));
}

std::string EncodeFrame(FrameKind kind, std::string_view queue, const Message& msg) {
  std::string out;
  out.reserve(kHeaderSize + queue.size() + msg.data.size());
  out.append(kMagic, 4);
  PutU16(out, kVersion);
  PutU16(out, uint16_t(kind));
  PutU32(out, msg.code);
  PutU32(out, uint32_t(msg.param1));
  PutU32(out, uint32_t(msg.param2));
  PutU32(out, uint32_t(msg.result));
  PutU32(out, uint32_t(queue.size()));
  PutU32(out, uint32_t(msg.data.size()));
  out.append(queue);
  out.append(msg.data);
  return out;
}

bool MessengerListens(std::string_view address) {
  try {
    return SocketListens(SocketAddress(MessengerSocketPath(ParseMsgAddress(address).messenger)));
  } catch (const rtl::Exception&) {
    return false;  // no name that a messenger could listen under
  }
}

void PostMsg(std::string_view address, const Message& msg, rtl::Clock& clock) {
  Deliver(address, msg, false, kPostLimitMs, clock);
}

int32_t SendMsg(std::string_view address, const Message& msg, unsigned timeoutMs, rtl::Clock& clock) {
  return Deliver(address, msg, true, timeoutMs, clock)->result;
}

// ---- Messenger ----------------------------------------------------------------------

Messenger::Messenger(std::string name, Handler handler, MainThreadQueue* callbacksTo, rtl::Clock& clock)
    : name_(std::move(name)),
      handler_(std::move(handler)),
      // Taken here, on the thread that makes the messenger: the process's
      // plain queue, when made on first use, belongs to the thread that first
      // asks for it, and that must not be the sender thread.
      callbacksTo_(callbacksTo ? callbacksTo : &MainQueue()),
      clock_(clock) {}

Messenger::~Messenger() { Deactivate(); }

void Messenger::Activate() {
  if (active_) return;
  std::string path;
  try {
    path = MessengerSocketPath(name_);
  } catch (const rtl::Exception& e) {
    Fail(kMsgErrInitFailed, e.MessageUtf8());
  }
  SocketAddress sa(path);
  rtl::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.Valid()) Fail(kMsgErrInitFailed, ErrnoText("socket", errno));
  if (::bind(fd.Get(), sa.Get(), sa.Size()) != 0) {
    if (errno != EADDRINUSE) Fail(kMsgErrInitFailed, ErrnoText("bind", errno));
    // A socket file of that name: a live messenger, or one left by a program
    // that ended without cleaning up. Only the second may be replaced.
    if (SocketListens(sa)) Fail(kMsgErrInitFailed, "A messenger named \"" + name_ + "\" is running");
    ::unlink(path.c_str());
    if (::bind(fd.Get(), sa.Get(), sa.Size()) != 0) Fail(kMsgErrInitFailed, ErrnoText("bind", errno));
  }
  ::chmod(path.c_str(), 0600);
  struct stat bound {};
  boundIno_ = ::stat(path.c_str(), &bound) == 0 ? bound.st_ino : 0;
  if (::listen(fd.Get(), 64) != 0) Fail(kMsgErrInitFailed, ErrnoText("listen", errno));
  if (::pipe2(wakeFds_, O_CLOEXEC) != 0) Fail(kMsgErrInitFailed, ErrnoText("pipe", errno));
  listenFd_ = std::move(fd);
  {
    std::lock_guard<std::mutex> lock(jobsMutex_);
    stopping_ = false;
  }
  active_ = true;
  receiver_ = std::thread([this] { ReceiveLoop(); });
  sender_ = std::thread([this] { SendLoop(); });
}

void Messenger::Deactivate() {
  if (!active_.exchange(false)) return;
  char c = 0;
  (void)!::write(wakeFds_[1], &c, 1);
  {
    std::lock_guard<std::mutex> lock(jobsMutex_);
    stopping_ = true;
  }
  jobsCv_.notify_all();
  if (receiver_.joinable()) receiver_.join();
  if (sender_.joinable()) sender_.join();
  // Remove the socket file only when it is still ours (a later messenger of
  // the same name may have replaced a file it took for stale).
  try {
    std::string path = MessengerSocketPath(name_);
    struct stat onDisk {};
    if (::stat(path.c_str(), &onDisk) == 0 && onDisk.st_ino == boundIno_)
      ::unlink(path.c_str());
  } catch (const rtl::Exception&) {
  }
  listenFd_.Reset();
  ::close(wakeFds_[0]);
  ::close(wakeFds_[1]);
  wakeFds_[0] = wakeFds_[1] = -1;
}

void Messenger::ReceiveLoop() {
  // Every connection is read side by side, each within its own read limit,
  // so peers that connect and stay silent delay nobody; complete frames go
  // to the handler one at a time in the order they complete. A frame is
  // read past its header only when its whole size fits beside the frames
  // already in progress; until then its peer waits in the kernel (the socket
  // is not read), and its read limit counts on.
  struct Conn {
    rtl::UniqueFd fd;
    FrameReader reader;
    uint64_t deadline;
  };
  std::vector<Conn> conns;
  std::vector<pollfd> fds;
  for (;;) {
    fds.clear();
    fds.push_back({wakeFds_[0], POLLIN, 0});
    // At the limit, further peers wait in the listen queue (their senders'
    // own time limits bound that wait).
    fds.push_back({conns.size() < kMaxConnections ? listenFd_.Get() : -1, POLLIN, 0});
    for (const Conn& c : conns) fds.push_back({c.reader.Waiting() ? -1 : c.fd.Get(), POLLIN, 0});
    int waitMs = -1;
    const uint64_t now = clock_.NowMs();
    for (const Conn& c : conns) {
      int left = c.deadline > now ? int(std::min<uint64_t>(c.deadline - now, kReadLimitMs)) : 0;
      waitMs = waitMs < 0 ? left : std::min(waitMs, left);
    }
    int r = ::poll(fds.data(), nfds_t(fds.size()), waitMs);
    if (r < 0 && errno != EINTR) break;
    if (r > 0 && (fds[0].revents & POLLIN)) break;
    if (r > 0 && (fds[1].revents & POLLIN)) {
      int conn = ::accept4(listenFd_.Get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      // Another user's program gets nothing: not read, not answered.
      if (conn >= 0 && !PeerIsUs(conn)) {
        ::close(conn);
      } else if (conn >= 0) {
        conns.push_back(Conn{rtl::UniqueFd(conn), FrameReader(false), clock_.NowMs() + kReadLimitMs});
      }
    }
    const uint64_t after = clock_.NowMs();
    std::vector<Conn> kept;
    kept.reserve(conns.size());
    bool bigGone = false;
    for (Conn& c : conns) {
      // Read whatever is there (also past the deadline: bytes that came in
      // time count).
      int got = c.reader.Feed(c.fd.Get());
      if (got > 0) ServeFrame(c.fd.Get(), c.reader, handler_, clock_);
      if (got == 0 && after < c.deadline) kept.push_back(std::move(c));
      else bigGone = bigGone || c.reader.Reserved() >= kGiveBackBytes;
    }
    conns = std::move(kept);
    // The allocator keeps freed blocks of this size for later use; a burst
    // of large frames would hold the process's memory up long after.
    if (bigGone) ::malloc_trim(0);
    // Waiting frames are let in in the order their peers came, while they fit.
    size_t held = 0;
    for (const Conn& c : conns) held += c.reader.Reserved();
    for (Conn& c : conns) {
      if (!c.reader.Waiting()) continue;
      if (held - c.reader.Reserved() + c.reader.Size() > kMaxBufferedBytes) break;
      held -= c.reader.Reserved();
      c.reader.Admit();
      held += c.reader.Reserved();
    }
    buffered_ = held;
    if (held > peakBuffered_) peakBuffered_ = held;
  }
  conns.clear();
  buffered_ = 0;
}

void Messenger::SendAsync(std::string address, Message msg, unsigned timeoutMs, Callbacks callbacks) {
  {
    std::lock_guard<std::mutex> lock(jobsMutex_);
    jobs_.push_back(Job{std::move(address), std::move(msg), timeoutMs, std::move(callbacks)});
  }
  jobsCv_.notify_all();
}

void Messenger::SendLoop() {
  MainThreadQueue& to = *callbacksTo_;
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> lock(jobsMutex_);
      jobsCv_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    std::function<void()> call;
    try {
      std::optional<Message> reply = Deliver(job.address, job.msg, true, job.timeoutMs, clock_);
      if (job.callbacks.onReply) call = [cb = std::move(job.callbacks.onReply), r = *reply] { cb(r); };
    } catch (const EMsgError& e) {
      if (e.Code() == kMsgErrTimeout) {
        call = std::move(job.callbacks.onTimeout);
      } else if (job.callbacks.onError) {
        call = [cb = std::move(job.callbacks.onError), code = e.Code()] { cb(code); };
      }
    }
    if (call) to.Post(std::move(call));
  }
}

}  // namespace platform

/*
 * Blocking socket operations over POSIX sockets, with errno values mapped to socket error codes
 * and their texts. Each public call resets the error, does its work, records any failure and ends
 * with ExceptCheck, which throws only when RaiseExcept is set. The socket is created lazily by the
 * first call that needs one, and options set before that are queued and applied when it appears.
 * Reads go through LineBuffer, which holds bytes already taken from the socket but not yet handed
 * out, so the line, block and stream readers can mix freely. TTCPBlockSocket adds proxy and
 * HTTP-tunnel routes and a TLS layer by overriding RawSend, RawRecv and RawPending.
 */
#include "scriptlib/net/BlockSocket.h"

#include "scriptlib/net/SocketSupport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
#include <unordered_map>

namespace scriptlib {

using Clock = std::chrono::steady_clock;
using net::IntOption;

namespace {

// One row of the error table. WSAEACCES and WSAECONNRESET each have two rows, so a lookup by errno
// finds either system value, while a lookup by code takes the first row, whose text is the same.
struct ErrorText {
  int code;
  int err;  // the errno it stands for, 0: none
  const char* text;
};

// Socket errors with their texts, and the errno each stands for.
constexpr ErrorText kErrors[] = {
    {sockerr::WSAEINTR, EINTR, "Interrupted system call"},
    {sockerr::WSAEBADF, EBADF, "Bad file number"},
    {sockerr::WSAEACCES, EACCES, "Permission denied"},
    {sockerr::WSAEACCES, EPERM, "Permission denied"},
    {sockerr::WSAEFAULT, EFAULT, "Bad address"},
    {sockerr::WSAEINVAL, EINVAL, "Invalid argument"},
    {sockerr::WSAEMFILE, EMFILE, "Too many open files"},
    {sockerr::WSAEWOULDBLOCK, EWOULDBLOCK, "Operation would block"},
    {sockerr::WSAEINPROGRESS, EINPROGRESS, "Operation now in progress"},
    {sockerr::WSAENOTSOCK, ENOTSOCK, "Socket operation on non-socket"},
    {sockerr::WSAEMSGSIZE, EMSGSIZE, "Message too long"},
    {sockerr::WSAEPROTONOSUPPORT, EPROTONOSUPPORT, "Protocol not supported"},
    {sockerr::WSAESOCKTNOSUPPORT, ESOCKTNOSUPPORT, "Socket type not supported"},
    {sockerr::WSAEOPNOTSUPP, EOPNOTSUPP, "Operation not supported on socket"},
    {sockerr::WSAEAFNOSUPPORT, EAFNOSUPPORT, "Address family not supported by protocol family"},
    {sockerr::WSAEADDRINUSE, EADDRINUSE, "Address already in use"},
    {sockerr::WSAEADDRNOTAVAIL, EADDRNOTAVAIL, "Can't assign requested address"},
    {sockerr::WSAENETDOWN, ENETDOWN, "Network is down"},
    {sockerr::WSAENETUNREACH, ENETUNREACH, "Network is unreachable"},
    {sockerr::WSAECONNABORTED, ECONNABORTED, "Software caused connection abort"},
    {sockerr::WSAECONNRESET, ECONNRESET, "Connection reset by peer"},
    {sockerr::WSAECONNRESET, EPIPE, "Connection reset by peer"},
    {sockerr::WSAENOBUFS, ENOBUFS, "No buffer space available"},
    {sockerr::WSAEISCONN, EISCONN, "Socket is already connected"},
    {sockerr::WSAENOTCONN, ENOTCONN, "Socket is not connected"},
    {sockerr::WSAETIMEDOUT, ETIMEDOUT, "Connection timed out"},
    {sockerr::WSAECONNREFUSED, ECONNREFUSED, "Connection refused"},
    {sockerr::WSAEHOSTUNREACH, EHOSTUNREACH, "No route to host"},
    {sockerr::WSAHOST_NOT_FOUND, 0, "Host not found"},
    {sockerr::WSAEPROTOCOL, 0, "Protocol error"},
    {sockerr::WSAESSL, 0, "TLS error"},
    {sockerr::WSAESTOPPED, 0, "Operation stopped"},
};

std::string AddressText(const sockaddr_storage& a) {
  char text[INET6_ADDRSTRLEN] = {};
  if (a.ss_family == AF_INET)
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(a).sin_addr, text, sizeof text);
  else if (a.ss_family == AF_INET6)
    ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(a).sin6_addr, text, sizeof text);
  else
    return "0.0.0.0";
  // The buffer starts zero-filled, so a failed inet_ntop yields an empty string rather than stray
  // bytes.
  return text;
}

// The port in host byte order, or 0 for a family other than IPv4 and IPv6.
int PortOf(const sockaddr_storage& a) {
  if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
  if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
  return 0;
}

// Any Family other than SF_IP4 or SF_IP6 maps to AF_UNSPEC, which leaves the choice of family to
// the resolver and the PreferIP4 rule.
int FamilyOf(TSocketFamily f) { return f == SF_IP4 ? AF_INET : f == SF_IP6 ? AF_INET6 : AF_UNSPEC; }

// Most significant byte first: 0x00000105 gives the bytes 00 00 01 05.
std::string BigEndian32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[size_t(i)] = char((v >> (24 - 8 * i)) & 0xFF);
  return s;
}
// Reads the first four bytes, so the string must hold at least four; RecvBlock and RecvStream
// check the size before calling.
uint32_t ReadBigEndian32(const std::string& s) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = (v << 8) | uint8_t(s[size_t(i)]);
  return v;
}

// The bytes from the stream's position to its end; a position at or past the end gives an empty
// string, and nothing is read then.
std::string StreamRest(classes::TStream* stream) {
  if (!stream) script::bind::NilObject();
  int64_t rest = stream->Size() - stream->Position();
  std::string data(size_t(std::max<int64_t>(rest, 0)), '\0');
  if (!data.empty()) stream->ReadBuffer(data.data(), int64_t(data.size()));
  return data;
}

}  // namespace

// First matching table row wins. EAGAIN is mapped by hand because the table lists only
// EWOULDBLOCK, and any errno not in the table becomes WSAEINVAL.
int SocketErrorOf(int err) {
  if (err == 0) return 0;
  if (err == EAGAIN) return sockerr::WSAEWOULDBLOCK;
  for (const ErrorText& e : kErrors)
    if (e.err == err) return e.code;
  return sockerr::WSAEINVAL;
}

// ---- TBlockSocket ----------------------------------------------------------------------------

TBlockSocket::~TBlockSocket() = default;

// Text of the first table row with this code; a code not in the table gives its number in the
// text, e.g. 12345 gives "Other Winsock error (12345)".
std::string TBlockSocket::GetErrorDesc(int32_t errorCode) {
  if (errorCode == 0) return "";
  for (const ErrorText& e : kErrors)
    if (e.code == errorCode) return e.text;
  return "Other Winsock error (" + std::to_string(errorCode) + ")";
}

// A nonzero code is also reported to OnStatus as HR_Error with the value "code,text".
void TBlockSocket::SetError(int code) {
  lastError_ = code;
  lastErrorDesc_ = GetErrorDesc(code);
  if (code != 0) Status(HR_Error, std::to_string(code) + "," + lastErrorDesc_);
}

// The thrown ScriptError carries an ESynapseError object with the same code and text, so a
// script's handler can read both.
void TBlockSocket::ExceptCheck() {
  if (lastError_ == 0 || !RaiseExcept) return;
  std::string message = "Socket error " + std::to_string(lastError_) + ": " + lastErrorDesc_;
  auto* error = new ESynapseError(lastError_, lastErrorDesc_);
  error->Message = message;
  throw script::ScriptError{script::ErrCode::erException, message,
                            std::make_shared<script::ExceptionObject>(error->ObjectHandle().Value()), "ESynapseError"};
}

// Returns 0 when the call succeeded, so callers test the result against 0; a result of -1 records
// the current errno.
int32_t TBlockSocket::SockCheck(int32_t sockResult) {
  ResetError();
  if (sockResult == -1) SetErrno(errno);
  return lastError_;
}

void TBlockSocket::Status(THookSocketReason reason, const std::string& value) {
  if (OnStatus.Assigned()) OnStatus(this, reason, value);
}

// The queue is swapped out before it is applied, so each option set while no socket existed is
// applied exactly once, in the order it was set, and the queue is left empty.
void TBlockSocket::Adopt(int fd, int family) {
  fd_.Reset(fd);
  family_ = family;
  std::vector<PendingOption> pending;
  pending.swap(delayed_);
  for (const PendingOption& o : pending) ApplyOption(o);
  Status(HR_SocketCreate, family == AF_INET6 ? "IPv6" : "IPv4");
  if (OnCreateSocket.Assigned()) OnCreateSocket(this);
}

// An open socket is kept as it is, even if its family differs from the one asked for. AF_UNSPEC
// falls back to the Family setting, and to IPv4 when that too is unspecified.
bool TBlockSocket::Ensure(int family) {
  if (fd_.Valid()) return true;
  if (family == AF_UNSPEC) family = FamilyOf(Family) == AF_UNSPEC ? AF_INET : FamilyOf(Family);
  int fd = ::socket(family, SocketType() | SOCK_CLOEXEC, SocketProtocol());
  if (fd < 0) {
    SetErrno(errno);
    ExceptCheck();
    return false;
  }
  Adopt(fd, family);
  return true;
}

void TBlockSocket::CreateSocket() {
  ResetError();
  Ensure(FamilyOf(Family));
}

// Resolves with port "0" only to learn the family, then creates a socket of that family.
void TBlockSocket::CreateSocketByName(const std::string& value) {
  ResetError();
  sockaddr_storage a{};
  socklen_t len = 0;
  if (ResolveAddress(value, "0", SocketType(), a, len)) Ensure(a.ss_family);
}

// Also drops unread buffered bytes and both addresses, so a reused object starts without data from
// the last connection; HR_SocketClose fires only if a socket was open.
void TBlockSocket::CloseSocket() {
  if (fd_.Valid()) {
    fd_.Reset();
    Status(HR_SocketClose, "");
  }
  LineBuffer.clear();
  remoteSet_ = false;
  local_ = {};
  remote_ = {};
}

// Closes any current socket first; a negative fd leaves the object closed. The family is taken
// from the handed socket's own local address.
void TBlockSocket::SetHandle(int fd) {
  CloseSocket();
  if (fd < 0) return;
  sockaddr_storage a{};
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  Adopt(fd, a.ss_family);
  GetSins();
}

// Shutting down both directions before closing ends the connection even where another handle to
// the same socket stays open.
void TBlockSocket::AbortSocket() {
  if (fd_.Valid()) ::shutdown(fd_.Get(), SHUT_RDWR);
  CloseSocket();
}

// The family is the open socket's, else the Family setting. An EAI_SERVICE failure, a bad port,
// becomes WSAEINVAL, and any other failure becomes host not found.
bool TBlockSocket::ResolveAddress(const std::string& ip, const std::string& port, int socktype, sockaddr_storage& out,
                                  socklen_t& len) {
  Status(HR_ResolvingBegin, ip + ":" + port);
  int family = fd_.Valid() ? family_ : FamilyOf(Family);
  net::AddrInfo found;
  std::string host = ip.empty() || ip == "0.0.0.0" ? (family == AF_INET6 ? "::" : "0.0.0.0") : ip;
  int rc = net::Resolve(host, port, family, socktype, found);
  if (rc != 0 || !found.list) {
    SetError(rc == EAI_SERVICE ? sockerr::WSAEINVAL : sockerr::WSAHOST_NOT_FOUND);
    return false;
  }
  addrinfo* pick = found.list;
  // Only with the family unspecified does PreferIP4 pick the first IPv4 entry; otherwise the
  // resolver's first entry is used.
  if (family == AF_UNSPEC && PreferIP4)
    for (addrinfo* a = found.list; a; a = a->ai_next)
      if (a->ai_family == AF_INET) {
        pick = a;
        break;
      }
  // sockaddr_storage is large enough for any address family, so copying ai_addrlen bytes fits.
  std::memcpy(&out, pick->ai_addr, pick->ai_addrlen);
  len = pick->ai_addrlen;
  Status(HR_ResolvingEnd, AddressText(out) + ":" + std::to_string(PortOf(out)));
  return true;
}

// The socket is created to match the resolved address. The local address is read back after
// binding so that a bind to port "0" reports the port the system picked.
void TBlockSocket::Bind(const std::string& ip, const std::string& port) {
  ResetError();
  sockaddr_storage a{};
  socklen_t len = 0;
  if (ResolveAddress(ip, port, SocketType(), a, len) && Ensure(a.ss_family)) {
    if (SockCheck(::bind(fd_.Get(), reinterpret_cast<sockaddr*>(&a), len)) == 0) {
      GetSinLocal();
      Status(HR_Bind, GetLocalSinIP() + ":" + std::to_string(GetLocalSinPort()));
    }
  }
  ExceptCheck();
}

void TBlockSocket::Connect(const std::string& ip, const std::string& port) {
  ResetError();
  sockaddr_storage a{};
  socklen_t len = 0;
  if (ResolveAddress(ip, port, SocketType(), a, len) && Ensure(a.ss_family)) {
    // The connect waits like every other wait: within the send time-out
    // and the deadline, with the main thread's queue serviced meanwhile.
    const int flags = ::fcntl(fd_.Get(), F_GETFL);
    // A socket already in non-blocking mode keeps it; then connect returns EINPROGRESS and that is
    // recorded as the error, without any wait. The flags are restored at the end of the step.
    if (!nonBlock_) ::fcntl(fd_.Get(), F_SETFL, flags | O_NONBLOCK);
    int rc = ::connect(fd_.Get(), reinterpret_cast<sockaddr*>(&a), len);
    int err = rc == 0 ? 0 : errno;
    // An interrupted connect goes on in the background, so EINTR is waited out like EINPROGRESS.
    if ((err == EINTR || err == EINPROGRESS) && !nonBlock_) {
      // A send time-out of 0 waits without limit. The result of FinishConnect is taken as an
      // errno; a failed wait gives -1, which is kept from SetErrno.
      err = WaitReady(POLLOUT, sendTimeout_ > 0 ? sendTimeout_ : -1) ? net::FinishConnect(fd_.Get(), 0) : -1;
    }
    if (err != 0 && !nonBlock_) {
      // A connect that failed while nobody waited for it leaves the socket
      // half-way; dissolving it lets the next Connect start afresh, as
      // after a blocking one.
      sockaddr none{};
      none.sa_family = AF_UNSPEC;
      ::connect(fd_.Get(), &none, sizeof none);
    }
    if (!nonBlock_) ::fcntl(fd_.Get(), F_SETFL, flags);
    if (err >= 0) SetErrno(err);
    if (err == 0) {
      GetSins();
      Status(HR_Connect, ip + ":" + port);
    }
  }
  ExceptCheck();
}

// A limit of 0 or less turns throttling off. A window restarts when empty or older than a second.
// With a limit of 1000 bytes/s, 500 bytes in a fresh window make due 500000 µs after its start, so
// the call sleeps about half a second.
void TBlockSocket::Throttle(int64_t bytes, int32_t limit, Clock::time_point& since, int64_t& count) {
  if (limit <= 0) return;
  auto now = Clock::now();
  if (count == 0 || now - since > std::chrono::seconds(1)) {
    since = now;
    count = 0;
  }
  count += bytes;
  // Sleeps until the bytes of this window fit the rate.
  auto due = since + std::chrono::microseconds(count * 1000000 / limit);
  if (due > now) std::this_thread::sleep_until(due);
}

// With a remote address set on a datagram socket, each datagram goes to it through sendto;
// otherwise the socket must be connected. MSG_NOSIGNAL turns a write to a closed peer into EPIPE,
// which the table reports as a reset, instead of a signal.
int64_t TBlockSocket::RawSend(const char* data, size_t length) {
  for (;;) {
    // Never blocks: SendAll waits for room first, within its limits.
    const int how = MSG_NOSIGNAL | MSG_DONTWAIT;
    ssize_t n = remoteSet_ && IsDatagram()
                    ? ::sendto(fd_.Get(), data, length, how, reinterpret_cast<const sockaddr*>(&remote_), remoteLen_)
                    : ::send(fd_.Get(), data, length, how);
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

// A result of 0 means the peer closed a stream; for a datagram it is an empty datagram.
int64_t TBlockSocket::RawRecv(char* data, size_t length) {
  for (;;) {
    ssize_t n = ::recv(fd_.Get(), data, length, 0);
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

// Bytes the system holds ready to read; 0 when there is no socket or the query fails.
int64_t TBlockSocket::RawPending() {
  int n = 0;
  if (!fd_.Valid() || ::ioctl(fd_.Get(), FIONREAD, &n) != 0) return 0;
  return n;
}

bool TBlockSocket::SendAll(std::string_view data) {
  ResetError();
  if (!fd_.Valid()) {
    SetError(sockerr::WSAENOTSOCK);
    ExceptCheck();
    return false;
  }
  // A datagram goes whole; a stream in chunks of at most SendMaxChunk.
  size_t chunk = IsDatagram() || SendMaxChunk <= 0 ? data.size() : size_t(SendMaxChunk);
  do {
    if (!WaitReady(POLLOUT, sendTimeout_ > 0 ? sendTimeout_ : -1)) break;
    int64_t n = RawSend(data.data(), std::min(chunk, data.size()));
    // The wait can report room that a send then finds gone; such a would-block is retried as long
    // as no error has been recorded.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && lastError_ == 0) continue;
    if (n < 0) {
      // An error already recorded is kept rather than replaced by errno.
      if (lastError_ == 0) SetErrno(errno);
      break;
    }
    sendCounter_ += n;
    Status(HR_WriteCount, std::to_string(n));
    Throttle(n, MaxSendBandwidth, sendSince_, sendWindow_);
    // A partial send leaves the rest of the data for the next round.
    data.remove_prefix(size_t(n));
  } while (!data.empty());
  ExceptCheck();
  return lastError_ == 0;
}

void TBlockSocket::SendByte(uint8_t data) { SendAll(std::string(1, char(data))); }
void TBlockSocket::SendString(const std::string& data) { SendAll(data); }

// Integers go in the byte order of the system's own peers (low byte first).
void TBlockSocket::SendInteger(int32_t data) {
  // 0x01020304 goes out as the bytes 04 03 02 01.
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[size_t(i)] = char((uint32_t(data) >> (8 * i)) & 0xFF);
  SendAll(s);
}

// A block is its length (four bytes, network order) and its bytes.
void TBlockSocket::SendBlock(const std::string& data) { SendAll(BigEndian32(uint32_t(data.size())) + data); }

// No framing: the peer sees only the bytes, while SendStream prefixes them with their length as
// SendBlock does.
void TBlockSocket::SendStreamRaw(classes::TStream* stream) { SendAll(StreamRest(stream)); }
void TBlockSocket::SendStream(classes::TStream* stream) { SendBlock(StreamRest(stream)); }
// The same framing as SendStream; kept for peers written against that name.
void TBlockSocket::SendStreamIndy(classes::TStream* stream) { SendBlock(StreamRest(stream)); }

// One read of at most 64 KiB, handed to OnReadFilter, which may change it, and then appended to
// LineBuffer. The counters count the bytes as they came from the socket. An empty datagram
// succeeds and adds nothing; a closed stream fails as a reset.
bool TBlockSocket::FillBuffer(int32_t timeout) {
  if (!WaitRead(timeout)) return false;
  char chunk[65536];
  int64_t n = RawRecv(chunk, sizeof chunk);
  if (n < 0) {
    if (lastError_ == 0) SetErrno(errno);
    return false;
  }
  if (n == 0 && !IsDatagram()) {
    // The peer closed the connection.
    SetError(sockerr::WSAECONNRESET);
    return false;
  }
  std::string got(chunk, size_t(n));
  if (OnReadFilter.Assigned()) OnReadFilter(this, got);
  recvCounter_ += n;
  Status(HR_ReadCount, std::to_string(n));
  Throttle(n, MaxRecvBandwidth, recvSince_, recvWindow_);
  LineBuffer += got;
  return true;
}

// With InterPacketTimeout off, the timeout is a budget for the whole call: with 1000 ms and 300 ms
// spent, the next wait gets 700 ms. With it on, each wait gets the full timeout. On failure the
// bytes that did arrive are returned, short of length, with the error recorded.
std::string TBlockSocket::RecvBufferStr(int32_t length, int32_t timeout) {
  ResetError();
  std::string out;
  if (length <= 0) return out;
  auto started = Clock::now();
  while (LineBuffer.size() < size_t(length)) {
    int32_t wait = timeout;
    if (!InterPacketTimeout && timeout > 0) {
      auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
      wait = int32_t(std::max<int64_t>(timeout - spent, 0));
    }
    if (!FillBuffer(wait)) break;
  }
  size_t take = std::min(LineBuffer.size(), size_t(length));
  out = LineBuffer.substr(0, take);
  LineBuffer.erase(0, take);
  ExceptCheck();
  return out;
}

// Bytes already buffered are served first, even if fewer than max and more have arrived; only with
// an empty buffer is the socket read, straight into the caller's memory.
size_t TBlockSocket::RecvInto(char* into, size_t max, int32_t timeout) {
  ResetError();
  if (max == 0) return 0;
  // A read filter sees every byte, so it takes the buffered way.
  if (LineBuffer.empty() && OnReadFilter.Assigned() && !FillBuffer(timeout)) {
    ExceptCheck();
    return 0;
  }
  if (LineBuffer.empty()) {
    if (!WaitRead(timeout)) {
      ExceptCheck();
      return 0;
    }
    int64_t n = RawRecv(into, max);
    if (n <= 0) {
      if (n == 0 && !IsDatagram()) SetError(sockerr::WSAECONNRESET);
      else if (lastError_ == 0) SetErrno(errno);
      ExceptCheck();
      return 0;
    }
    recvCounter_ += n;
    Status(HR_ReadCount, std::to_string(n));
    Throttle(n, MaxRecvBandwidth, recvSince_, recvWindow_);
    return size_t(n);
  }
  size_t take = std::min(max, LineBuffer.size());
  std::memcpy(into, LineBuffer.data(), take);
  LineBuffer.erase(0, take);
  return take;
}

// 0 both for a received zero byte and for a failure; only the error state tells them apart.
uint8_t TBlockSocket::RecvByte(int32_t timeout) {
  std::string b = RecvBufferStr(1, timeout);
  return b.empty() ? 0 : uint8_t(b[0]);
}

// The byte order of SendInteger: the bytes 04 03 02 01 give 0x01020304. Fewer than four bytes give
// 0.
int32_t TBlockSocket::RecvInteger(int32_t timeout) {
  std::string b = RecvBufferStr(4, timeout);
  if (b.size() < 4) return 0;
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | uint8_t(b[size_t(i)]);
  return int32_t(v);
}

// The byte stays in LineBuffer, so the next read returns it again.
uint8_t TBlockSocket::PeekByte(int32_t timeout) {
  ResetError();
  if (LineBuffer.empty()) FillBuffer(timeout);
  ExceptCheck();
  return LineBuffer.empty() ? 0 : uint8_t(LineBuffer[0]);
}

// The returned line leaves out the terminator, which is consumed. On failure the buffered bytes
// stay for the next read and "" is returned.
std::string TBlockSocket::RecvTerminated(int32_t timeout, const std::string& terminator) {
  ResetError();
  if (terminator.empty()) return RecvPacket(timeout);
  size_t from = 0;
  auto started = Clock::now();
  for (;;) {
    size_t at = LineBuffer.find(terminator, from);
    if (at != std::string::npos) {
      std::string line = LineBuffer.substr(0, at);
      LineBuffer.erase(0, at + terminator.size());
      return line;
    }
    // A line that outgrew the limit is refused rather than held without end.
    if (MaxLineLength > 0 && LineBuffer.size() > size_t(MaxLineLength)) {
      SetError(sockerr::WSAENOBUFS);
      break;
    }
    // The next search starts where a terminator split across two reads could begin: with 10 bytes
    // buffered and "\r\n", from 9, so a CR at index 9 joined by an LF that arrives next is found.
    from = LineBuffer.size() >= terminator.size() ? LineBuffer.size() - terminator.size() + 1 : 0;
    int32_t wait = timeout;
    if (!InterPacketTimeout && timeout > 0) {
      auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
      wait = int32_t(std::max<int64_t>(timeout - spent, 0));
    }
    if (!FillBuffer(wait)) break;
  }
  ExceptCheck();
  return "";
}

std::string TBlockSocket::RecvString(int32_t timeout) {
  // With ConvertLineEnd off only CR LF ends a line. In the loop below each wait gets the full
  // timeout, rather than a share of a budget for the whole call.
  if (!ConvertLineEnd) return RecvTerminated(timeout, "\r\n");
  // Any of CR LF, LF or CR ends the line; a CR at the end of what came so
  // far waits for a possible LF.
  ResetError();
  for (;;) {
    size_t at = LineBuffer.find_first_of("\r\n");
    // An LF ends a line at once; a CR only once a byte follows, so CR LF can be told from a lone
    // CR. "ab\r\ncd" and "ab\rcd" both give "ab" and leave "cd".
    if (at != std::string::npos && (LineBuffer[at] == '\n' || at + 1 < LineBuffer.size())) {
      size_t end = at + 1;
      if (LineBuffer[at] == '\r' && LineBuffer[end] == '\n') ++end;
      std::string line = LineBuffer.substr(0, at);
      LineBuffer.erase(0, end);
      return line;
    }
    if (MaxLineLength > 0 && LineBuffer.size() > size_t(MaxLineLength)) {
      SetError(sockerr::WSAENOBUFS);
      break;
    }
    if (!FillBuffer(timeout)) {
      if (at != std::string::npos) {
        // A lone CR at the very end still ends a line.
        std::string line = LineBuffer.substr(0, at);
        LineBuffer.erase(0, at + 1);
        // Clears the error of the failed fill, such as a reset when the peer closed, since a line
        // is still returned.
        ResetError();
        return line;
      }
      break;
    }
  }
  ExceptCheck();
  return "";
}

// Reads only when nothing is buffered, then hands out the whole buffer, which is empty if that
// read failed or timed out.
std::string TBlockSocket::RecvPacket(int32_t timeout) {
  ResetError();
  if (LineBuffer.empty()) FillBuffer(timeout);
  std::string out;
  out.swap(LineBuffer);
  ExceptCheck();
  return out;
}

// A block is a four-byte big-endian length and that many bytes. A length of 0 gives "" at once; a
// length above 0x7FFFFFFF does not fit the int32 count of RecvBufferStr and is refused as a
// protocol error.
std::string TBlockSocket::RecvBlock(int32_t timeout) {
  std::string head = RecvBufferStr(4, timeout);
  if (head.size() < 4) return "";
  uint32_t length = ReadBigEndian32(head);
  if (length > 0x7FFFFFFF) {
    SetError(sockerr::WSAEPROTOCOL);
    ExceptCheck();
    return "";
  }
  return RecvBufferStr(int32_t(length), timeout);
}

// Buffered bytes are written first, then each fill goes to the stream until a read fails; a
// timeout or other error is still raised.
void TBlockSocket::RecvStreamRaw(classes::TStream* stream, int32_t timeout) {
  if (!stream) script::bind::NilObject();
  ResetError();
  for (;;) {
    if (!LineBuffer.empty()) {
      stream->WriteBuffer(LineBuffer.data(), int64_t(LineBuffer.size()));
      LineBuffer.clear();
    }
    if (!FillBuffer(timeout)) break;
  }
  // The end of the connection is the end of the stream, not an error.
  if (lastError_ == sockerr::WSAECONNRESET) ResetError();
  ExceptCheck();
}

// Reads in pieces of at most 64 KiB until size bytes are written or a piece fails; RecvBufferStr
// records a failure in lastError_, which ends the loop. A size of 0 or less writes nothing.
void TBlockSocket::RecvStreamSize(classes::TStream* stream, int32_t timeout, int32_t size) {
  if (!stream) script::bind::NilObject();
  int32_t left = size;
  ResetError();
  while (left > 0 && lastError_ == 0) {
    std::string part = RecvBufferStr(std::min<int32_t>(left, 65536), timeout);
    if (!part.empty()) stream->WriteBuffer(part.data(), int64_t(part.size()));
    left -= int32_t(part.size());
  }
}

// Unlike RecvBlock, the top bit of the length is masked off rather than refused.
void TBlockSocket::RecvStream(classes::TStream* stream, int32_t timeout) {
  if (!stream) script::bind::NilObject();
  std::string head = RecvBufferStr(4, timeout);
  if (head.size() == 4) RecvStreamSize(stream, timeout, int32_t(ReadBigEndian32(head) & 0x7FFFFFFF));
}

void TBlockSocket::RecvStreamIndy(classes::TStream* stream, int32_t timeout) { RecvStream(stream, timeout); }

int32_t TBlockSocket::WaitingData() { return int32_t(RawPending()); }
// Adds the bytes already in LineBuffer to those the system holds.
int32_t TBlockSocket::WaitingDataEx() { return int32_t(LineBuffer.size()) + WaitingData(); }

// Drops the buffer, then reads away only what is pending at this moment; it stops when nothing is
// pending or a read fails, without waiting.
void TBlockSocket::Purge() {
  LineBuffer.clear();
  char chunk[4096];
  while (fd_.Valid() && RawPending() > 0 && RawRecv(chunk, sizeof chunk) > 0) {}
}

void TBlockSocket::SetLinger(bool enable, int32_t linger) { DelayedOption(SOT_Linger, enable, linger); }

// Without a socket the option is queued for Adopt, and no error can arise yet; with one it applies
// now and may raise.
void TBlockSocket::DelayedOption(TSynaOptionType type, bool enabled, int32_t value) {
  ResetError();
  if (!fd_.Valid()) {
    delayed_.push_back({type, enabled, value});
    return;
  }
  ApplyOption({type, enabled, value});
  ExceptCheck();
}

// Timeouts and linger arrive in milliseconds. On an IPv6 socket the TTL and multicast options are
// set at the IPv6 level.
void TBlockSocket::ApplyOption(const PendingOption& o) {
  int on = o.enabled ? 1 : 0;
  int value = o.value;
  bool v6 = family_ == AF_INET6;
  int rc = 0;
  switch (o.type) {
    case SOT_Linger: {
      ::linger l{on, std::max(0, value / 1000)};  // milliseconds here, seconds to the system
      rc = ::setsockopt(fd_.Get(), SOL_SOCKET, SO_LINGER, &l, sizeof l);
      break;
    }
    case SOT_RecvBuff: rc = ::setsockopt(fd_.Get(), SOL_SOCKET, SO_RCVBUF, &value, sizeof value); break;
    case SOT_SendBuff: rc = ::setsockopt(fd_.Get(), SOL_SOCKET, SO_SNDBUF, &value, sizeof value); break;
    case SOT_NonBlock: {
      int flags = ::fcntl(fd_.Get(), F_GETFL);
      rc = ::fcntl(fd_.Get(), F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK);
      break;
    }
    case SOT_RecvTimeout:
    case SOT_SendTimeout: {
      // 1500 ms gives a timeval of 1 s and 500000 µs.
      timeval tv{value / 1000, (value % 1000) * 1000};
      rc = ::setsockopt(fd_.Get(), SOL_SOCKET, o.type == SOT_RecvTimeout ? SO_RCVTIMEO : SO_SNDTIMEO, &tv, sizeof tv);
      break;
    }
    case SOT_Reuse: rc = ::setsockopt(fd_.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on); break;
    case SOT_TTL:
      rc = v6 ? ::setsockopt(fd_.Get(), IPPROTO_IPV6, IPV6_UNICAST_HOPS, &value, sizeof value)
              : ::setsockopt(fd_.Get(), IPPROTO_IP, IP_TTL, &value, sizeof value);
      break;
    case SOT_Broadcast: rc = ::setsockopt(fd_.Get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on); break;
    case SOT_MulticastTTL:
      rc = v6 ? ::setsockopt(fd_.Get(), IPPROTO_IPV6, IPV6_MULTICAST_HOPS, &value, sizeof value)
              : ::setsockopt(fd_.Get(), IPPROTO_IP, IP_MULTICAST_TTL, &value, sizeof value);
      break;
    case SOT_MulticastLoop:
      rc = v6 ? ::setsockopt(fd_.Get(), IPPROTO_IPV6, IPV6_MULTICAST_LOOP, &on, sizeof on)
              : ::setsockopt(fd_.Get(), IPPROTO_IP, IP_MULTICAST_LOOP, &on, sizeof on);
      break;
  }
  if (rc != 0) SetErrno(errno);
}

void TBlockSocket::GetSinLocal() {
  socklen_t len = sizeof local_;
  local_ = {};
  if (fd_.Valid()) ::getsockname(fd_.Get(), reinterpret_cast<sockaddr*>(&local_), &len);
}

// Overwrites only on success, so a remote set by SetRemoteSin on an unconnected datagram socket
// survives.
void TBlockSocket::GetSinRemote() {
  socklen_t len = sizeof remote_;
  if (fd_.Valid() && ::getpeername(fd_.Get(), reinterpret_cast<sockaddr*>(&remote_), &len) == 0) {
    remoteLen_ = len;
    remoteSet_ = true;
  }
}

void TBlockSocket::GetSins() {
  GetSinLocal();
  GetSinRemote();
}

// The buffer is zero-filled and the call gets one byte less than its size, so the name always ends
// in a zero.
std::string TBlockSocket::LocalName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return "localhost";
  return name;
}

// Distinct addresses in the resolver's order, each listed once; a failed lookup leaves the list
// empty.
void TBlockSocket::ResolveNameToIP(const std::string& name, classes::TStrings* ipList) {
  if (!ipList) script::bind::NilObject();
  ipList->Clear();
  net::AddrInfo found;
  if (net::Resolve(name, "", FamilyOf(Family), SOCK_STREAM, found) != 0) return;
  std::vector<std::string> seen;
  for (addrinfo* a = found.list; a; a = a->ai_next) {
    sockaddr_storage s{};
    std::memcpy(&s, a->ai_addr, a->ai_addrlen);
    std::string ip = AddressText(s);
    if (std::find(seen.begin(), seen.end(), ip) == seen.end()) seen.push_back(ip);
  }
  for (const std::string& ip : seen) ipList->Add(ip);
}

// The one address Connect would use, under the same PreferIP4 rule; "" with the error recorded on
// failure.
std::string TBlockSocket::ResolveName(const std::string& name) {
  sockaddr_storage a{};
  socklen_t len = 0;
  ResetError();
  if (!ResolveAddress(name, "0", SOCK_STREAM, a, len)) return "";
  return AddressText(a);
}

// NI_NAMEREQD makes an address without a name fail, so the IP comes back unchanged instead of as
// numeric text.
std::string TBlockSocket::ResolveIPToName(const std::string& ip) {
  sockaddr_storage a{};
  socklen_t len = 0;
  if (!ResolveAddress(ip, "0", SOCK_STREAM, a, len)) return ip;
  char host[NI_MAXHOST] = {};
  if (::getnameinfo(reinterpret_cast<sockaddr*>(&a), len, host, sizeof host, nullptr, 0, NI_NAMEREQD) != 0) return ip;
  return host;
}

// A service name or number resolved through the system, e.g. "80" gives 80; 0 when it cannot be
// resolved.
uint16_t TBlockSocket::ResolvePort(const std::string& port) {
  net::AddrInfo found;
  if (net::Resolve("127.0.0.1", port, AF_INET, IsDatagram() ? SOCK_DGRAM : SOCK_STREAM, found) != 0 || !found.list)
    return 0;
  return ntohs(reinterpret_cast<sockaddr_in*>(found.list->ai_addr)->sin_port);
}

// Sets the target of datagrams sent without a connect; on failure the old remote stays.
void TBlockSocket::SetRemoteSin(const std::string& ip, const std::string& port) {
  sockaddr_storage a{};
  socklen_t len = 0;
  ResetError();
  if (ResolveAddress(ip, port, SocketType(), a, len)) {
    remote_ = a;
    remoteLen_ = len;
    remoteSet_ = true;
  }
}

std::string TBlockSocket::GetLocalSinIP() { return AddressText(local_); }
std::string TBlockSocket::GetRemoteSinIP() { return AddressText(remote_); }
int32_t TBlockSocket::GetLocalSinPort() { return PortOf(local_); }
int32_t TBlockSocket::GetRemoteSinPort() { return PortOf(remote_); }

void TBlockSocket::EnableReuse(bool value) { DelayedOption(SOT_Reuse, value, 0); }

void TBlockSocket::SetTimeout(int32_t timeout) {
  SetSendTimeout(timeout);
  SetRecvTimeout(timeout);
}

// Plain writes wait through poll; the system's own send time-out bounds
// what writes the TLS layer makes itself (a handshake, a record).
void TBlockSocket::SetSendTimeout(int32_t timeout) {
  // A negative time-out is taken as 0, which makes the send and connect waits go without limit.
  sendTimeout_ = std::max(0, timeout);
  DelayedOption(SOT_SendTimeout, true, sendTimeout_);
}

// Reads always wait through poll with the timeout of their call; this one
// bounds a read made while data was said to be there.
void TBlockSocket::SetRecvTimeout(int32_t timeout) { DelayedOption(SOT_RecvTimeout, true, std::max(0, timeout)); }

int32_t TBlockSocket::GetSocketType() { return SocketType(); }
int32_t TBlockSocket::GetSocketProtocol() { return SocketProtocol(); }


int32_t TBlockSocket::SizeRecvBuffer() { return IntOption(fd_.Get(), SOL_SOCKET, SO_RCVBUF); }
void TBlockSocket::SetSizeRecvBuffer(int32_t size) { DelayedOption(SOT_RecvBuff, true, size); }
int32_t TBlockSocket::SizeSendBuffer() { return IntOption(fd_.Get(), SOL_SOCKET, SO_SNDBUF); }
void TBlockSocket::SetSizeSendBuffer(int32_t size) { DelayedOption(SOT_SendBuff, true, size); }
void TBlockSocket::SetNonBlockMode(bool value) {
  // Connect reads nonBlock_ to decide whether to wait for the connection itself.
  nonBlock_ = value;
  DelayedOption(SOT_NonBlock, value, 0);
}
int32_t TBlockSocket::TTL() {
  return family_ == AF_INET6 ? IntOption(fd_.Get(), IPPROTO_IPV6, IPV6_UNICAST_HOPS) : IntOption(fd_.Get(), IPPROTO_IP, IP_TTL);
}
void TBlockSocket::SetTTL(int32_t ttl) { DelayedOption(SOT_TTL, true, ttl); }

// ---- TTCPBlockSocket -------------------------------------------------------------------------

TTCPBlockSocket::TTCPBlockSocket() : ssl_(std::make_unique<TCustomSSL>()) {
  // The TLS layer works through this socket and is owned by it.
  ssl_->SetSocket(this);
  ssl_->SetOwnedByParent();
}

// The loop ends only because each SetSocket(nullptr) takes its layer off layers_.
TTCPBlockSocket::~TTCPBlockSocket() {
  // Ours takes itself off the layer list as it goes; the loop lets go of
  // the layers a caller added.
  ssl_.reset();
  while (!layers_.empty()) layers_.back()->SetSocket(nullptr);
}

void TTCPBlockSocket::CloseSocket() {
  // The TLS session is shut down while the socket is still open to carry it.
  if (ssl_->SSLEnabled()) ssl_->Shutdown();
  TSocksBlockSocket::CloseSocket();
  usingSocks_ = false;
}

// An HTTP tunnel, when set, takes precedence over a SOCKS proxy. connectedHost_ keeps the target
// as given, not the proxy. A failed tunnel or proxy exchange closes the socket and is recorded as
// a protocol error unless an error was already recorded.
void TTCPBlockSocket::Connect(const std::string& ip, const std::string& port) {
  connectedHost_ = ip;
  httpTunnel_ = false;
  if (!HTTPTunnelIP.empty()) {
    TSocksBlockSocket::Connect(HTTPTunnelIP, HTTPTunnelPort);
    if (lastError_ != 0) return;
    if (!OpenTunnel(ip, port)) {
      if (lastError_ == 0) SetError(sockerr::WSAEPROTOCOL);
      CloseSocket();
      ExceptCheck();
      return;
    }
    httpTunnel_ = true;
    return;
  }
  if (SocksIP.empty()) {
    TSocksBlockSocket::Connect(ip, port);
    return;
  }
  // Through the proxy: connect to it, then ask it for the target.
  TSocksBlockSocket::Connect(SocksIP, SocksPort);
  if (lastError_ != 0) return;
  if (!SocksOpen() || !SocksRequest(1, ip, port) || !SocksResponse()) {
    if (lastError_ == 0) SetError(sockerr::WSAEPROTOCOL);
    CloseSocket();
    ExceptCheck();
    return;
  }
  usingSocks_ = true;
}

// Creates a socket if none is open yet and reads back the local address, so a socket bound to port
// 0 reports its port.
void TTCPBlockSocket::Listen() {
  ResetError();
  if (Ensure(family_)) {
    if (SockCheck(::listen(fd_.Get(), SOMAXCONN)) == 0) {
      GetSinLocal();
      Status(HR_Listen, "");
    }
  }
  ExceptCheck();
}

int TTCPBlockSocket::Accept() {
  ResetError();
  // The accepted connection comes back as a raw descriptor with close-on-exec set; without a
  // listening socket the call fails as EBADF.
  int fd = !fd_.Valid() ? -1 : ::accept4(fd_.Get(), nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) SetErrno(!fd_.Valid() ? EBADF : errno);
  else Status(HR_Accept, "");
  ExceptCheck();
  return fd;
}

void TTCPBlockSocket::SSLDoConnect() {
  ResetError();
  // Any TLS handshake failure is recorded as the one code WSAESSL.
  if (!ssl_->Connect()) SetError(sockerr::WSAESSL);
  ExceptCheck();
}

void TTCPBlockSocket::SSLDoShutdown() {
  ResetError();
  // The outcome of the shutdown is not recorded and nothing is raised.
  ssl_->BiShutdown();
}

bool TTCPBlockSocket::SSLAcceptConnection() {
  ResetError();
  if (!ssl_->Accept()) SetError(sockerr::WSAESSL);
  ExceptCheck();
  return lastError_ == 0;
}

int64_t TTCPBlockSocket::RawSend(const char* data, size_t length) {
  // One record at a time: a TLS write blocks until it is all out, so it is
  // kept to what the wait for room before it can vouch for.
  return ssl_->SSLEnabled() ? ssl_->Send(data, std::min<size_t>(length, 16384)) : TBlockSocket::RawSend(data, length);
}

// A TLS read failure is recorded here as WSAESSL, so FillBuffer and RecvInto keep it rather than
// replacing it with errno.
int64_t TTCPBlockSocket::RawRecv(char* data, size_t length) {
  if (!ssl_->SSLEnabled()) return TBlockSocket::RawRecv(data, length);
  int64_t n = ssl_->Recv(data, length);
  if (n < 0) SetError(sockerr::WSAESSL);
  return n;
}

// Decrypted bytes the TLS layer holds are counted with those the system holds.
int64_t TTCPBlockSocket::RawPending() { return ssl_->Pending() + TBlockSocket::RawPending(); }

}  // namespace scriptlib

CV_CLASS_INFO(scriptlib::ESynapseError)
CV_CLASS_INFO(scriptlib::TSynaOption)
CV_CLASS_INFO(scriptlib::TBlockSocket)
CV_CLASS_INFO(scriptlib::TSocksBlockSocket)
CV_CLASS_INFO(scriptlib::TTCPBlockSocket)
CV_CLASS_INFO(scriptlib::TRAWBlockSocket)
CV_CLASS_INFO(scriptlib::TSynaClient)

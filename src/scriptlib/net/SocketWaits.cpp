// The waits of block sockets: every read, write and connect waits here for
// its descriptor within the call's timeout and the deadline scope's end,
// seeing the socket's stop flag.
#include "scriptlib/net/BlockSocket.h"

#include "classes/WaitPins.h"
#include "platform/Deadline.h"
#include "platform/MainThreadQueue.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <functional>

namespace scriptlib {

TBlockSocket::DeadlineScope::DeadlineScope(TBlockSocket& socket, int32_t ms, int64_t paceBytesPerSecond,
                                           int64_t mostMs)
    : socket_(socket), before_(socket.deadline_) {
  platform::Deadline mine = platform::Deadline::Paced(uint32_t(std::max(ms, 0)), paceBytesPerSecond,
                                                      socket.recvCounter_ + socket.sendCounter_);
  if (mostMs > 0) mine = mine.NoLaterThan(uint64_t(mostMs));
  if (mine.EndsBefore(socket.DeadlineEnd())) socket_.deadline_ = mine;
}

TBlockSocket::DeadlineScope::~DeadlineScope() { socket_.deadline_ = before_; }

platform::Deadline TBlockSocket::DeadlineEnd() const { return deadline_.At(recvCounter_ + sendCounter_); }

namespace {

enum class Polled { Ready, TimedOut, Stopped, Failed };

// Polls `fd` in slices until it is ready for `events`, `end` passes
// (`stop` may move it) or `stop` says so. A script waiting on the main
// thread still lets the events of other components (timers, serial ports,
// the designer's windows) through, as any wait of the main thread does.
Polled SlicedPoll(int fd, short events, platform::Deadline& end, const std::function<bool()>& stop) {
  platform::MainThreadQueue& queue = platform::MainQueue();
  const bool servicing = queue.IsMainThread();
  for (;;) {
    if (stop && stop()) return Polled::Stopped;
    const unsigned slice = servicing ? 20 : 100;
    // A wait whose time is up still looks once.
    const std::optional<uint64_t> left = end.LeftMs();
    const bool last = left && *left <= slice;
    pollfd p{fd, events, 0};
    int rc = ::poll(&p, 1, int(end.SliceMs(slice)));
    if (rc > 0) return Polled::Ready;
    if (rc < 0 && errno != EINTR) return Polled::Failed;
    if (last) return Polled::TimedOut;
    if (servicing) queue.ProcessMessages();
  }
}

}  // namespace

bool TBlockSocket::WaitReady(short events, int32_t timeout) {
  if (!fd_.Valid()) {
    SetError(sockerr::WSAENOTSOCK);
    return false;
  }
  if (events == POLLIN && RawPending() > 0) return true;
  // The calls the queue runs may not free this socket nor its owner
  // meanwhile; one that closes it ends the wait, which would otherwise
  // poll a number that may be another file's by then.
  classes::TObjectPin pin{classes::TPinReason::Wait, {this, owner_}};
  const int fd = fd_.Get();
  bool closed = false;
  platform::Deadline end = platform::Deadline::In(timeout >= 0 ? uint32_t(timeout) : platform::Deadline::kEndless);
  // The deadline scope's end is read at every slice and the wait ends at
  // the earliest end it has seen: bytes moved meanwhile (by a call the
  // queue ran) never make it later.
  auto stop = [this, &end, fd, &closed] {
    if (fd_.Get() != fd) return closed = true;
    end = end.Earlier(DeadlineEnd());
    return StopFlag;
  };
  switch (SlicedPoll(fd, events, end, stop)) {
    case Polled::Ready: return true;
    case Polled::TimedOut: SetError(sockerr::WSAETIMEDOUT); return false;
    case Polled::Stopped:
      if (closed) {
        SetError(sockerr::WSAECONNABORTED);
        return false;
      }
      StopFlag = false;
      SetError(sockerr::WSAESTOPPED);
      return false;
    case Polled::Failed: SetErrno(errno); return false;
  }
  return false;
}

bool TBlockSocket::WaitRead(int32_t timeout) { return WaitReady(POLLIN, timeout); }

bool TBlockSocket::Ready(short events, int32_t timeout) {
  if (!fd_.Valid()) return false;
  classes::TObjectPin pin{classes::TPinReason::Wait, {this, owner_}};
  const int fd = fd_.Get();
  platform::Deadline end = platform::Deadline::In(timeout >= 0 ? uint32_t(timeout) : platform::Deadline::kEndless);
  return SlicedPoll(fd, events, end, [this, fd] { return fd_.Get() != fd; }) == Polled::Ready;
}

bool TBlockSocket::CanRead(int32_t timeout) {
  bool ready = Ready(POLLIN, timeout);
  if (ready) Status(HR_CanRead, "");
  return ready;
}

bool TBlockSocket::CanReadEx(int32_t timeout) { return !LineBuffer.empty() || CanRead(timeout); }

bool TBlockSocket::CanWrite(int32_t timeout) {
  bool ready = Ready(POLLOUT, timeout);
  if (ready) Status(HR_CanWrite, "");
  return ready;
}

}  // namespace scriptlib

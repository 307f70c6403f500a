// The waits of block sockets: every read, write and connect waits here for
// its descriptor within the call's timeout and the deadline scope's end,
// seeing the socket's stop flag.
#include "scriptlib/net/BlockSocket.h"

#include "platform/MainThreadQueue.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <functional>

namespace scriptlib {

using Clock = std::chrono::steady_clock;

TBlockSocket::DeadlineScope::DeadlineScope(TBlockSocket& socket, int32_t ms, int64_t paceBytesPerSecond)
    : socket_(socket), before_(socket.deadline_) {
  auto end = Clock::now() + std::chrono::milliseconds(std::max(ms, 0));
  std::optional<Clock::time_point> outer = socket.DeadlineEnd();
  if (!outer || end < *outer)
    socket_.deadline_ = Deadline{end, std::max<int64_t>(paceBytesPerSecond, 0),
                                 socket.recvCounter_ + socket.sendCounter_};
}

TBlockSocket::DeadlineScope::~DeadlineScope() { socket_.deadline_ = before_; }

Clock::time_point Deadline::End(int64_t moved) const {
  if (pace <= 0) return base;
  moved -= movedAt;
  // Past a day's worth of credit the end is as good as none; the cap keeps
  // the sum from overflowing.
  const int64_t creditMs = std::min<int64_t>(moved / pace * 1000 + moved % pace * 1000 / pace, int64_t(86400) * 1000);
  return base + std::chrono::milliseconds(creditMs);
}

std::optional<Clock::time_point> TBlockSocket::DeadlineEnd() const {
  if (!deadline_) return std::nullopt;
  return deadline_->End(recvCounter_ + sendCounter_);
}

namespace {

enum class Polled { Ready, TimedOut, Stopped, Failed };

// Polls `fd` in slices until it is ready for `events`, `end` passes (none:
// no end; `stop` may move it) or `stop` says so. A script waiting on the
// main thread still lets the events of other components (timers, serial
// ports, the designer's windows) through, as any wait of the main thread
// does.
Polled SlicedPoll(int fd, short events, std::optional<Clock::time_point>& end, const std::function<bool()>& stop) {
  platform::MainThreadQueue& queue = platform::MainQueue();
  const bool servicing = queue.IsMainThread();
  for (;;) {
    if (stop && stop()) return Polled::Stopped;
    int slice = servicing ? 20 : 100;
    bool last = false;
    if (end) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*end - Clock::now()).count();
      // A wait whose time is up still looks once.
      last = left <= slice;
      slice = int(std::clamp<int64_t>(left, 0, slice));
    }
    pollfd p{fd, events, 0};
    int rc = ::poll(&p, 1, slice);
    if (rc > 0) return Polled::Ready;
    if (rc < 0 && errno != EINTR) return Polled::Failed;
    if (last) return Polled::TimedOut;
    if (servicing) queue.ProcessMessages();
  }
}

}  // namespace

bool TBlockSocket::WaitReady(short events, int32_t timeout) {
  if (fd_ < 0) {
    SetError(sockerr::WSAENOTSOCK);
    return false;
  }
  if (events == POLLIN && RawPending() > 0) return true;
  std::optional<Clock::time_point> end;
  if (timeout >= 0) end = Clock::now() + std::chrono::milliseconds(timeout);
  // The deadline is read at every slice: bytes moved meanwhile (by a call
  // the queue ran) move it.
  auto stop = [this, &end] {
    if (std::optional<Clock::time_point> d = DeadlineEnd(); d && (!end || *d < *end)) end = d;
    return StopFlag;
  };
  switch (SlicedPoll(fd_, events, end, stop)) {
    case Polled::Ready: return true;
    case Polled::TimedOut: SetError(sockerr::WSAETIMEDOUT); return false;
    case Polled::Stopped:
      StopFlag = false;
      SetError(sockerr::WSAESTOPPED);
      return false;
    case Polled::Failed: SetErrno(errno); return false;
  }
  return false;
}

bool TBlockSocket::WaitRead(int32_t timeout) { return WaitReady(POLLIN, timeout); }

namespace {
// Whether `fd` is ready for `events` within the timeout (negative: none).
bool Ready(int fd, short events, int32_t timeout) {
  if (fd < 0) return false;
  std::optional<Clock::time_point> end;
  if (timeout >= 0) end = Clock::now() + std::chrono::milliseconds(timeout);
  return SlicedPoll(fd, events, end, {}) == Polled::Ready;
}
}  // namespace

bool TBlockSocket::CanRead(int32_t timeout) {
  bool ready = Ready(fd_, POLLIN, timeout);
  if (ready) Status(HR_CanRead, "");
  return ready;
}

bool TBlockSocket::CanReadEx(int32_t timeout) { return !LineBuffer.empty() || CanRead(timeout); }

bool TBlockSocket::CanWrite(int32_t timeout) {
  bool ready = Ready(fd_, POLLOUT, timeout);
  if (ready) Status(HR_CanWrite, "");
  return ready;
}

}  // namespace scriptlib

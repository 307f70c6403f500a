// Deadline: the one end in time that waits keep. It is read on an
// injectable clock (rtl/Clock.h), so a wait that keeps one runs instantly
// under a fake clock. A deadline is endless (a wait without end), fixed, or
// paced: moved later by every byte a transfer has moved at so many bytes a
// second, so a transfer that keeps that pace is never cut off while one that
// trickles ends about its time after it began. PollUntil (PollWait.h) waits
// against one.
#pragma once

#include "rtl/Clock.h"

#include <cstdint>
#include <optional>

namespace platform {

class Deadline {
 public:
  // The time-out that means "no end" in the waits that take milliseconds.
  static constexpr uint32_t kEndless = 0xFFFFFFFFu;

  // Endless.
  explicit Deadline(rtl::Clock& clock = rtl::SystemClock()) : clock_(&clock) {}
  // `ms` from now (kEndless: endless).
  static Deadline In(uint32_t ms, rtl::Clock& clock = rtl::SystemClock());
  // `ms` from now, moved later by a second for every `bytesPerSecond` bytes
  // counted past `movedAt` (a pace of 0 or less: fixed).
  static Deadline Paced(uint32_t ms, int64_t bytesPerSecond, int64_t movedAt,
                        rtl::Clock& clock = rtl::SystemClock());

  // This one, but ending `ms` from now at the latest however many bytes
  // move: the upper end of a paced deadline.
  Deadline NoLaterThan(uint64_t ms) const;

  bool Endless() const { return !end_ && !latest_; }
  // The fixed deadline this one is once `moved` bytes have gone in all
  // (counted as `movedAt` was).
  Deadline At(int64_t moved) const;
  // The ends as they are now (a paced one with no more bytes moved) compared:
  // whether this one ends before `other` (an endless one ends never), and
  // the earlier of the two, on this one's clock.
  bool EndsBefore(const Deadline& other) const;
  Deadline Earlier(const Deadline& other) const;
  bool Passed(int64_t moved = 0) const;
  // Milliseconds left (0 once passed); endless: none.
  std::optional<uint64_t> LeftMs(int64_t moved = 0) const;
  // `sliceMs`, or less where the end comes sooner.
  unsigned SliceMs(unsigned sliceMs) const;
  rtl::Clock& Clock() const { return *clock_; }

 private:
  // The end on the clock once `moved` bytes have gone.
  std::optional<uint64_t> EndMs(int64_t moved) const;

  rtl::Clock* clock_;
  std::optional<uint64_t> end_;
  int64_t pace_ = 0;
  int64_t movedAt_ = 0;
  std::optional<uint64_t> latest_;
};

}  // namespace platform

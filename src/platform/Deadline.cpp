/*
 * A deadline keeps an optional fixed end on its clock, a pace with the byte count it starts from,
 * and an optional latest end; EndMs folds these into the one end that Passed, LeftMs, SliceMs, At,
 * EndsBefore and Earlier all read.
 */
#include "platform/Deadline.h"

#include <algorithm>

namespace platform {

Deadline Deadline::In(uint32_t ms, rtl::Clock& clock) {
  Deadline d(clock);
  // A wait of `ms` never ends before `ms` have really passed, however the
  // start's reading was cut.
  if (ms != kEndless) d.end_ = clock.NowMs() + ms + (ms ? clock.ReadingSlackMs() : 0);
  return d;
}

Deadline Deadline::Paced(uint32_t ms, int64_t bytesPerSecond, int64_t movedAt, rtl::Clock& clock) {
  Deadline d = In(ms, clock);
  d.pace_ = std::max<int64_t>(bytesPerSecond, 0);
  d.movedAt_ = movedAt;
  return d;
}

Deadline Deadline::NoLaterThan(uint64_t ms) const {
  Deadline d = *this;
  const uint64_t latest = clock_->NowMs() + ms;
  // Calling it twice keeps the sooner of the two limits, so a later call can only tighten the cap,
  // never loosen it.
  d.latest_ = latest_ ? std::min(*latest_, latest) : latest;
  return d;
}

std::optional<uint64_t> Deadline::EndMs(int64_t moved) const {
  std::optional<uint64_t> end = end_;
  if (end && pace_ > 0) {
    moved = std::max<int64_t>(moved - movedAt_, 0);
    // Past a day's worth of credit the end is as good as none; the cap keeps
    // the sum from overflowing.
    const int64_t creditMs =
        std::min<int64_t>(moved / pace_ * 1000 + moved % pace_ * 1000 / pace_, int64_t(86400) * 1000);
    end = *end + uint64_t(creditMs);
  }
  // The cap applies to an endless deadline too, which then ends at the latest time.
  if (latest_ && (!end || *latest_ < *end)) end = latest_;
  return end;
}

Deadline Deadline::At(int64_t moved) const {
  Deadline d(*clock_);
  d.end_ = EndMs(moved);
  return d;
}

bool Deadline::EndsBefore(const Deadline& other) const {
  std::optional<uint64_t> mine = EndMs(0), theirs = other.EndMs(0);
  return mine && (!theirs || *mine < *theirs);
}

Deadline Deadline::Earlier(const Deadline& other) const {
  Deadline d(*clock_);
  d.end_ = EndsBefore(other) || !other.end_ ? EndMs(0) : other.EndMs(0);
  return d;
}

bool Deadline::Passed(int64_t moved) const {
  std::optional<uint64_t> end = EndMs(moved);
  return end && clock_->NowMs() >= *end;
}

std::optional<uint64_t> Deadline::LeftMs(int64_t moved) const {
  std::optional<uint64_t> end = EndMs(moved);
  if (!end) return std::nullopt;
  const uint64_t now = clock_->NowMs();
  return now >= *end ? 0 : *end - now;
}

unsigned Deadline::SliceMs(unsigned sliceMs) const {
  std::optional<uint64_t> left = LeftMs();
  // With 30 ms left, a 50 ms slice comes back as 30; an endless deadline gives the full slice.
  return left ? unsigned(std::min<uint64_t>(sliceMs, *left)) : sliceMs;
}

}  // namespace platform

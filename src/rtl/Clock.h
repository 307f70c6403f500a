// The clock and sleep that every retry loop and time-out takes, so tests of
// retry counts run instantly with FakeClock.
#pragma once

#include <cstdint>

namespace rtl {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual uint64_t NowMs() = 0;  // monotonic milliseconds
  virtual void SleepMs(unsigned ms) = 0;
  // How much a span measured between two readings can fall short of the
  // time that really passed: a reading cut to whole milliseconds may be
  // taken up to one millisecond after it was made.
  virtual unsigned ReadingSlackMs() const { return 0; }
};

// The real clock (steady_clock and a real sleep).
Clock& SystemClock();

// A clock for tests: sleeping advances time at once and is counted.
class FakeClock : public Clock {
 public:
  uint64_t NowMs() override { return now_; }
  void SleepMs(unsigned ms) override {
    now_ += ms;
    ++sleeps_;
  }
  unsigned Sleeps() const { return sleeps_; }

 private:
  uint64_t now_ = 0;
  unsigned sleeps_ = 0;
};

}  // namespace rtl

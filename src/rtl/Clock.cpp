/*
 * Supplies the real Clock: SystemClock returns one function-local SteadyClock, built on first
 * call, which reads steady_clock in whole milliseconds and sleeps the thread.
 */
#include "rtl/Clock.h"

#include <chrono>
#include <thread>

namespace rtl {

namespace {
class SteadyClock : public Clock {
 public:
  uint64_t NowMs() override {
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
  }
  void SleepMs(unsigned ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
  // Readings are cut to whole milliseconds, so a span can come out one short.
  unsigned ReadingSlackMs() const override { return 1; }
};
}  // namespace

Clock& SystemClock() {
  static SteadyClock clock;
  return clock;
}

}  // namespace rtl

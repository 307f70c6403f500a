/*
 * PollUntil and Retry both call a caller's function that answers 1, 0 or -1, and sleep on the
 * injected clock between calls; PollUntil stops at a deadline or a stop condition, Retry after a
 * count of tries.
 */
#include "platform/PollWait.h"

#include "platform/Deadline.h"

namespace platform {

PollOutcome PollUntil(const std::function<int()>& look, uint32_t timeoutMs, rtl::Clock& clock,
                      const std::function<bool()>& stop, unsigned sliceMs) {
  const Deadline deadline = Deadline::In(timeoutMs, clock);
  if (sliceMs == 0) sliceMs = 1;
  for (;;) {
    // The look comes before the stop and deadline checks, so a ready answer wins even once time is
    // up.
    int r = look();
    if (r > 0) return PollOutcome::Ready;
    if (r < 0) return PollOutcome::Failed;
    if (stop && stop()) return PollOutcome::Stopped;
    if (deadline.Passed()) return PollOutcome::Timeout;
    clock.SleepMs(deadline.SliceMs(sliceMs));
  }
}

PollOutcome Retry(const std::function<int()>& op, int tries, unsigned delayMs, rtl::Clock& clock) {
  for (int attempt = 1;; ++attempt) {
    int r = op();
    if (r > 0) return PollOutcome::Ready;
    if (r < 0) return PollOutcome::Failed;
    // With tries of 0 or 1, op still runs once; 101 tries at 50 ms sleep 100 times, 5000 ms.
    if (attempt >= tries) return PollOutcome::Timeout;
    clock.SleepMs(delayMs);
  }
}

}  // namespace platform

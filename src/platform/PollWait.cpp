#include "platform/PollWait.h"

#include <algorithm>

namespace platform {

PollOutcome PollUntil(const std::function<int()>& look, uint32_t timeoutMs, rtl::Clock& clock,
                      const std::function<bool()>& stop, unsigned sliceMs) {
  const bool infinite = timeoutMs == 0xFFFFFFFFu;
  const uint64_t deadline = clock.NowMs() + timeoutMs;
  if (sliceMs == 0) sliceMs = 1;
  for (;;) {
    int r = look();
    if (r > 0) return PollOutcome::Ready;
    if (r < 0) return PollOutcome::Failed;
    if (stop && stop()) return PollOutcome::Stopped;
    uint64_t now = clock.NowMs();
    if (!infinite && now >= deadline) return PollOutcome::Timeout;
    unsigned slice = infinite ? sliceMs : unsigned(std::min<uint64_t>(sliceMs, deadline - now));
    clock.SleepMs(slice);
  }
}

}  // namespace platform

// PollWait: the one waiting loop of the platform layer. A wait asks "is it
// there yet?" and, between looks, sleeps one slice of the injected clock
// (rtl/Clock.h), so every time-out here runs instantly under a fake clock and
// every wait can also be ended by a stop condition (a peer that exited).
#pragma once

#include "rtl/Clock.h"

#include <cstdint>
#include <functional>

namespace platform {

enum class PollOutcome { Ready, Timeout, Stopped, Failed };

// look() answers 1 (ready), 0 (not yet) or -1 (failed). It is asked at once,
// then after every slice until timeoutMs have passed on the clock
// (Deadline::kEndless: no limit); it is asked once more at the deadline, so a wait
// that times out has looked as late as it could.
PollOutcome PollUntil(const std::function<int()>& look, uint32_t timeoutMs, rtl::Clock& clock,
                      const std::function<bool()>& stop = {}, unsigned sliceMs = 5);

}  // namespace platform

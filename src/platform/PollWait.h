// PollWait: the one waiting loop of the platform layer. A wait asks "is it
// there yet?" and, between looks, sleeps one slice of the injected clock
// (rtl/Clock.h), so every time-out here runs instantly under a fake clock and
// every wait can also be ended by a stop condition (a peer that exited).
// Retry is its sibling for work that is tried a number of times rather than
// for a time: a file another program holds, a busy database.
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

// How long the product waits for a file another of its programs holds:
// 101 tries 50 ms apart, about five seconds in all.
inline constexpr int kFileRetryTries = 101;
inline constexpr unsigned kFileRetryDelayMs = 50;

// Tries op() up to `tries` times, sleeping delayMs on the clock between tries
// (not after the last: nobody waits for it). op answers as look() does:
// 1 done, 0 try again, -1 failed for good. Ready, Failed, or Timeout when
// every try said "again".
PollOutcome Retry(const std::function<int()>& op, int tries, unsigned delayMs, rtl::Clock& clock);

}  // namespace platform
